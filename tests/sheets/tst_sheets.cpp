/*
 * Tests how a register sheet behaves over a real file: turning typed dates into sortable keys for
 * a locale, the date check run before each move, moves at both ends and over an empty table,
 * storing a new record on a move, length limits of boxes, the built-in backgrounds, the image of a
 * sheet never shown, saving on close but not on destruction, and when a record source opens. Most
 * tests build a Fixture, type into boxes, click navigation buttons, then read back both the
 * sheet's first box and the file itself through column(). Each message the scripted dialogs must
 * answer is announced before the click that raises it. The tests expect the first box of record n
 * to read the table name, a blank and n.
 */
#include "ScriptedDialogs.h"
#include "SheetTesting.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "data/dates/DateCheck.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"
#include "sheets/Backgrounds.h"
#include "sheets/Binder.h"
#include "sheets/Registers.h"
#include "sheets/Sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Orvane;

using Texts = QList<QPair<QString, QString>>; // box name, text

namespace {

// What a file holds now, read past the record source: field values of every row in order.
QStringList column(const QString& path, const char* table, const char* field)
{
    // Goes straight to the file through TestDatabase, so a value typed in a box shows here only
    // once the sheet has really stored it.
    return Testing::TestDatabase(path).column(QString::fromLatin1(table), QString::fromLatin1(field));
}

// Name of the first field of the sheet's table; the tests count a file's rows by reading this
// column. The table must exist, since findTable's result is used without a check.
const char* firstField(const SheetSpec& spec)
{
    return findTable(QString::fromLatin1(spec.table))->fields[0].name;
}

} // namespace

// Each slot builds its own sheet and file, so no test depends on state left by another, apart from
// the default locale that dateKeyFollowsTheLocale sets and restores.
class SheetsTest : public QObject {
    Q_OBJECT

    // One sheet, on its own, over a file of `rows` records, shown so that its record source opens.
    struct Fixture {
        // Members are destroyed in reverse order, so the sheet goes before the dialogs it was
        // built with and before the environment holding its file.
        Testing::TestEnvironment env;
        Testing::ScriptedDialogs dialogs;
        // Held by pointer so that a test can destroy the sheet early with reset(), without closing
        // it first.
        std::unique_ptr<Sheet> sheet;
        QString path;

        // The window must name a known sheet: a null spec is dereferenced. The file gets `rows`
        // records, possibly none.
        Fixture(const QString& window, int rows)
        {
            const SheetSpec* spec = findSheetSpec(window);
            path = Testing::makeRegisterFile(env, spec->table, rows);
            sheet = std::make_unique<Sheet>(*spec, dialogs);
            // Set before show(), since the record source opens its records when the sheet is first
            // shown.
            sheet->recordSource().setDatabaseName(path);
            sheet->show();
        }
        // The first box's text marks which record is on screen, or is empty when no record is.
        QString first() const { return Testing::firstBoxText(*sheet); }
        // A real mouse click, so the button's own handler runs, date check included.
        void click(Sheet::Move move) { QTest::mouseClick(sheet->navButton(move), Qt::LeftButton); }
    };

private slots:
    void dateKey_data();
    void dateKey();
    void dateKeyFollowsTheLocale();

    void dateCheckBeforeAMove_data();
    void dateCheckBeforeAMove();
    void everyButtonChecksTheDates_data();
    void everyButtonChecksTheDates();

    void navigationAtBothEnds_data();
    void navigationAtBothEnds();
    void emptyTableMovesNothing_data();
    void emptyTableMovesNothing();
    void newRecordOnMove_data();
    void newRecordOnMove();
    void authorLabelFollowsTheRecord();

    void boxesRefuseTextPastTheirMaximum();
    void builtInBackgrounds();
    void imageOfASheetNeverShown_data();
    void imageOfASheetNeverShown();
    void closingSavesButDestroyingDoesNot();
    void opensItsRecordsAtFirstShowOrRefresh();
};

// Rows read the French way, day before month. A two-digit year from 00 to 29 lands in the 2000s
// and from 30 to 99 in the 1900s: "12/05/29" gives 20290512, "12/05/30" gives 19300512. A time
// after a valid date is dropped, but a text that is no valid date, with or without a time, comes
// back as typed; blanks alone give empty.
void SheetsTest::dateKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("short form") << "12/05/2001"
                                << "20010512";
    QTest::newRow("one-digit day and month") << "1/2/2002"
                                             << "20020201";
    QTest::newRow("two-digit year, this century") << "01/02/02"
                                                  << "20020201";
    QTest::newRow("two-digit year 29") << "12/05/29"
                                       << "20290512";
    QTest::newRow("two-digit year 30") << "12/05/30"
                                       << "19300512";
    QTest::newRow("two-digit year 99") << "31/12/99"
                                       << "19991231";
    QTest::newRow("dots") << "12.05.2001"
                          << "20010512";
    QTest::newRow("dashes") << "12-05-2001"
                            << "20010512";
    QTest::newRow("blanks around") << "  12/05/2001 "
                                   << "20010512";
    QTest::newRow("ISO") << "2001-05-12"
                         << "20010512";
    QTest::newRow("leap day") << "29/02/2000"
                              << "20000229";
    QTest::newRow("time of day left out") << "25/03/2004 10:00"
                                          << "20040325";
    QTest::newRow("time with seconds left out") << "25/03/2004 9:05:07"
                                                << "20040325";
    QTest::newRow("time after a two-digit year") << "1/2/02  23:59"
                                                 << "20020201";
    QTest::newRow("time after an ISO date") << "2004-03-25 10:00"
                                            << "20040325";
    QTest::newRow("no such hour kept") << "25/03/2004 24:00"
                                       << "25/03/2004 24:00";
    QTest::newRow("time after no such day kept") << "29/02/2001 10:00"
                                                 << "29/02/2001 10:00";
    QTest::newRow("time alone kept") << "10:00"
                                     << "10:00";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks only") << "   "
                                 << "";
    QTest::newRow("no such day kept") << "29/02/2001"
                                      << "29/02/2001";
    QTest::newRow("month 13 kept") << "12/13/2001"
                                   << "12/13/2001";
    QTest::newRow("words kept") << "demain"
                                << "demain";
    QTest::newRow("three-digit year kept") << "12/05/201"
                                           << "12/05/201";
    QTest::newRow("year zero kept") << "12/05/0000"
                                    << "12/05/0000";
}

// The key is year, month and day as digits, so comparing keys as text orders dates: "31/12/99"
// gives 19991231, which sorts before 20000101 from "01/01/00".
void SheetsTest::dateKey()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(Orvane::dateKey(text, QLocale(QLocale::French, QLocale::France)), key);
}

// With the US locale the month comes first, so "5/12/2001" is the twelfth of May and gives
// 20010512, the same key as French "12/05/2001".
void SheetsTest::dateKeyFollowsTheLocale()
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(Orvane::dateKey(QStringLiteral("5/12/2001"), us), QStringLiteral("20010512"));
    QCOMPARE(Orvane::dateKey(QStringLiteral("5/12/01"), us), QStringLiteral("20010512"));
    const QLocale german(QLocale::German, QLocale::Germany);
    QCOMPARE(Orvane::dateKey(QStringLiteral("12.05.2001"), german), QStringLiteral("20010512"));

    // Without a real locale the program reads dates the French way.
    const QLocale saved;
    // The C locale counts as no real locale, so dateLocale() falls back to French; the saved
    // default is restored at the end so later tests read dates as before.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(dateLocale().language(), QLocale::French);
    QCOMPARE(Orvane::dateKey(QStringLiteral("12/05/2001")), QStringLiteral("20010512"));
    QLocale::setDefault(saved);
}

// Each row: a sheet, the dates typed into its first record, and whether ">" may leave it.
void SheetsTest::dateCheckBeforeAMove_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<Texts>("dates");
    QTest::addColumn<bool>("allowed");
    // Builds one data row; the sheet's name doubles as its window name.
    const auto row = [](const char* name, const char* window, Texts dates, bool allowed) {
        QTest::newRow(name) << QString::fromLatin1(window) << dates << allowed;
    };
    using P = QPair<QString, QString>;
    // Returns: agreement <= reception <= return to the customer.
    row("retour all empty", "retour", {}, true);
    row("retour in order", "retour",
        {P("dateaccordS1", "10/05/2001"), P("datereceptionS1", "12/05/2001"),
         P("dateretourS1", "20/05/2001")},
        true);
    row("retour same day", "retour",
        {P("dateaccordS1", "12/05/2001"), P("datereceptionS1", "12/05/2001"),
         P("dateretourS1", "12/05/2001")},
        true);
    row("retour reception before agreement", "retour",
        {P("dateaccordS1", "12/05/2001"), P("datereceptionS1", "11/05/2001")}, false);
    row("retour return without reception", "retour",
        {P("dateaccordS1", "12/05/2001"), P("dateretourS1", "20/05/2001")}, false);
    row("retour no agreement, others in order", "retour",
        {P("datereceptionS1", "12/05/2001"), P("dateretourS1", "20/05/2001")}, true);
    row("retour return before reception", "retour",
        {P("datereceptionS1", "12/05/2001"), P("dateretourS1", "02/05/2001")}, false);
    // As texts "02/06/2001" sorts after "10/05/2002", but as keys 20010602 is before 20020510, so
    // the move is allowed.
    row("retour compares dates, not texts", "retour",
        {P("dateaccordS1", "02/06/2001"), P("datereceptionS1", "10/05/2002")}, true);
    // 99 becomes 1999 and 00 becomes 2000, so 19991231 is before 20000101 and the order holds.
    row("retour two-digit years across centuries", "retour",
        {P("dateaccordS1", "31/12/99"), P("datereceptionS1", "01/01/00")}, true);
    // Imported date-times: the time of day does not count, the date does.
    row("retour imported times, same day", "retour",
        {P("dateaccordS1", "25/03/2004 10:00"), P("datereceptionS1", "25/03/2004"),
         P("dateretourS1", "26/03/2004 08:15:30")},
        true);
    row("retour imported time, reception the day before", "retour",
        {P("dateaccordS1", "25/03/2004 10:00"), P("datereceptionS1", "24/03/2004 18:00")}, false);
    // A text that is no date compares as typed: letters come after every date.
    row("retour non-date reception", "retour",
        {P("dateaccordS1", "12/05/2001"), P("datereceptionS1", "demain")}, false);
    row("retour non-date return after a reception date", "retour",
        {P("datereceptionS1", "12/05/2001"), P("dateretourS1", "demain")}, true);
    // "hier" is no date, so it is compared as typed and sorts after the key 20010512: the
    // agreement then comes after the reception and the move is refused.
    row("retour non-date agreement counts as typed", "retour",
        {P("dateaccordS1", "hier"), P("datereceptionS1", "12/05/2001")}, false);
    // Loans: both later dates against the agreement date, not each other.
    row("Pretmat dispatch before agreement", "Pretmat",
        {P("dateaccordS2", "12/05/2001"), P("dateenvoiS2", "11/05/2001")}, false);
    row("Pretmat no dispatch, return after agreement", "Pretmat",
        {P("dateaccordS2", "12/05/2001"), P("dateretourhsS2", "13/05/2001")}, true);
    // Dispatch on the 20th and return on the 10th are each only compared with the agreement on the
    // 1st, so their own order does not matter.
    row("Pretmat return before dispatch, after agreement", "Pretmat",
        {P("dateaccordS2", "01/05/2001"), P("dateenvoiS2", "20/05/2001"), P("dateretourhsS2", "10/05/2001")},
        true);
    row("Pretmat return before agreement", "Pretmat",
        {P("dateaccordS2", "12/05/2001"), P("dateretourhsS2", "11/05/2001")}, false);
    row("Pretmat no agreement", "Pretmat", {P("dateenvoiS2", "11/05/2001")}, true);
    // Calls.
    row("appels resolution before call", "appels",
        {P("dateappelgS", "12/05/2001"), P("dateresolutionS", "11/05/2001")}, false);
    row("appels open call", "appels", {P("dateappelgS", "12/05/2001")}, true);
    row("appels open call without date", "appels", {}, true);
    row("appels resolved without call date", "appels", {P("dateresolutionS", "11/05/2001")}, true);
    // Rentals: an empty start counts as after everything.
    row("location all empty", "locationorv", {}, true);
    // Text8 holds the start; with it empty, any return date in Text7 falls before it and the move
    // is refused.
    row("location no start, return date", "locationorv", {P("Text7", "03/02/2002")}, false);
    row("location no start, end date", "locationorv", {P("Text9", "03/02/2002")}, false);
    row("location return before start", "locationorv", {P("Text8", "05/02/2002"), P("Text7", "03/02/2002")},
        false);
    row("location end before start", "locationorv", {P("Text8", "05/02/2002"), P("Text9", "03/02/2002")},
        false);
    // Return and end are each compared only with the start, so an end on the 10th before a return
    // on the 20th passes.
    row("location end before return", "locationorv",
        {P("Text8", "01/02/2002"), P("Text7", "20/02/2002"), P("Text9", "10/02/2002")}, true);
    row("location start only", "locationorv", {P("Text8", "01/02/2002")}, true);
    // Sales: only the maintenance dates; the sale and dispatch dates are free.
    row("Venteorv end before start", "Venteorv", {P("Text9", "12/05/2001"), P("Text10", "11/05/2001")},
        false);
    row("Venteorv no end", "Venteorv", {P("Text9", "12/05/2001")}, true);
    row("Venteorv end without start", "Venteorv", {P("Text10", "11/05/2001")}, true);
    // Text11 and Text13 are out of order yet pass because they are never checked; equal
    // maintenance dates in Text9 and Text10 pass too.
    row("Venteorv sale and dispatch untested", "Venteorv",
        {P("Text11", "31/12/2001"), P("Text13", "01/01/2001"), P("Text9", "01/01/2001"),
         P("Text10", "01/01/2001")},
        true);
}

// Two records, so that Next has somewhere to go when the check lets it.
void SheetsTest::dateCheckBeforeAMove()
{
    QFETCH(QString, window);
    QFETCH(Texts, dates);
    QFETCH(bool, allowed);
    Fixture f(window, 2);
    const SheetSpec& spec = f.sheet->spec();
    const char* table = spec.table;
    for (const auto& [box, text] : dates)
        Testing::typeInto(*f.sheet, box, text);

    // The answer is scripted before the click because the message is raised during it; allAnswered
    // then shows it was used.
    if (!allowed)
        f.dialogs.answerMessage();
    f.click(Sheet::Move::Next);
    QVERIFY(f.dialogs.allAnswered());

    // Every refused row has dates, so dateField is never null where the file is read below.
    const QString boxOfFirstDate = dates.isEmpty() ? QString() : dates.first().first;
    const char* dateField = dates.isEmpty() ? nullptr : spec.fieldByBox(boxOfFirstDate)->field;
    if (allowed) {
        QVERIFY(f.dialogs.asked().isEmpty());
        // Record 2's marker proves the move happened.
        QCOMPARE(f.first(), QStringLiteral("%1 2").arg(QLatin1String(table)));
        // The edited record was stored before the move.
        if (dateField)
            QCOMPARE(column(f.path, table, dateField).value(0), dates.first().second);
    } else {
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Dates non valides !")});
        QCOMPARE(f.dialogs.asked().first().title, QStringLiteral("orvane3"));
        QCOMPARE(f.dialogs.asked().first().buttons, Buttons::Ok);
        // No move, the edits stay on screen, nothing stored.
        QCOMPARE(f.first(), QStringLiteral("%1 1").arg(QLatin1String(table)));
        for (const auto& [box, text] : dates)
            QCOMPARE(f.sheet->boxText(box), text);
        // The first record's date field stays as the file was made, empty, since nothing was
        // stored.
        QCOMPARE(column(f.path, table, dateField).value(0), QString());
    }
}

// Each sheet's first date pair is used, so every register must declare at least one.
void SheetsTest::everyButtonChecksTheDates_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("later");
    for (const RegisterView& view : registerViews())
        QTest::newRow(view.sheet.window)
            << QString::fromLatin1(view.sheet.window) << QString::fromLatin1(view.sheet.dates[0].earlier)
            << QString::fromLatin1(view.sheet.dates[0].later);
}

void SheetsTest::everyButtonChecksTheDates()
{
    QFETCH(QString, window);
    QFETCH(QString, earlier);
    QFETCH(QString, later);
    // Three records; from the middle one every move has a record to go to, so staying put can only
    // come from the check.
    Fixture f(window, 3);
    f.click(Sheet::Move::Next); // on the middle record, so that every move could go somewhere
    const QString middle = f.first();
    Testing::typeInto(*f.sheet, earlier, QStringLiteral("12/05/2001"));
    Testing::typeInto(*f.sheet, later, QStringLiteral("11/05/2001"));
    for (Sheet::Move move :
         {Sheet::Move::First, Sheet::Move::Previous, Sheet::Move::Next, Sheet::Move::Last}) {
        // One scripted answer per click, matching the four messages counted afterwards.
        f.dialogs.answerMessage();
        f.click(move);
        QVERIFY(f.dialogs.allAnswered());
        QCOMPARE(f.first(), middle);
    }
    QCOMPARE(f.dialogs.messages().size(), 4);
    // Once corrected, the record can be left.
    Testing::typeInto(*f.sheet, later, QStringLiteral("13/05/2001"));
    f.click(Sheet::Move::Last);
    QCOMPARE(f.first(), QStringLiteral("%1 3").arg(QLatin1String(f.sheet->spec().table)));
}

void SheetsTest::navigationAtBothEnds_data()
{
    QTest::addColumn<QString>("window");
    for (const RegisterView& view : registerViews())
        QTest::newRow(view.sheet.window) << QString::fromLatin1(view.sheet.window);
}

// Previous from the first record leads to a position with every box empty, and a second Previous
// stays there; Next from it returns to record 1. The same holds past the last record. No dialog is
// raised, and the file still has three rows, so passing an end adds no record.
void SheetsTest::navigationAtBothEnds()
{
    QFETCH(QString, window);
    Fixture f(window, 3);
    const QString table = QString::fromLatin1(f.sheet->spec().table);
    const auto nth = [&](int n) { return QStringLiteral("%1 %2").arg(table).arg(n); };
    QCOMPARE(f.first(), nth(1));

    f.click(Sheet::Move::Previous);
    QCOMPARE(f.first(), QString()); // before the first: every box empty
    f.click(Sheet::Move::Previous);
    QCOMPARE(f.first(), QString());
    f.click(Sheet::Move::Next);
    QCOMPARE(f.first(), nth(1));
    f.click(Sheet::Move::Previous);
    f.click(Sheet::Move::First);
    QCOMPARE(f.first(), nth(1));

    f.click(Sheet::Move::Last);
    QCOMPARE(f.first(), nth(3));
    f.click(Sheet::Move::Next);
    QCOMPARE(f.first(), QString());
    f.click(Sheet::Move::Next);
    QCOMPARE(f.first(), QString());
    f.click(Sheet::Move::Previous);
    QCOMPARE(f.first(), nth(3));
    f.click(Sheet::Move::Next);
    f.click(Sheet::Move::Last);
    QCOMPARE(f.first(), nth(3));
    QVERIFY(f.dialogs.asked().isEmpty());
    QCOMPARE(column(f.path, f.sheet->spec().table, firstField(f.sheet->spec())).size(), 3);
}

void SheetsTest::emptyTableMovesNothing_data()
{
    navigationAtBothEnds_data();
}

// With no records every move leaves all boxes empty and asks nothing.
void SheetsTest::emptyTableMovesNothing()
{
    QFETCH(QString, window);
    Fixture f(window, 0);
    for (Sheet::Move move :
         {Sheet::Move::First, Sheet::Move::Previous, Sheet::Move::Next, Sheet::Move::Last}) {
        f.click(move);
        QCOMPARE(f.first(), QString());
    }
    QVERIFY(f.dialogs.asked().isEmpty());
    // A sheet whose record source has no database moves nothing either, silently.
    Sheet orphan(f.sheet->spec(), f.dialogs);
    orphan.show();
    for (Sheet::Move move : {Sheet::Move::First, Sheet::Move::Next})
        QVERIFY(orphan.navigate(move));
    QVERIFY(f.dialogs.asked().isEmpty());
}

// Each row: a sheet and whether its author label is bound to a field, so that
// a new record with only the author name filled in is stored.
void SheetsTest::newRecordOnMove_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("kept");
    QTest::newRow("retour") << "retour" << true;
    QTest::newRow("Pretmat") << "Pretmat" << true;
    QTest::newRow("appels") << "appels" << true;
    QTest::newRow("locationorv") << "locationorv" << true;
    QTest::newRow("Venteorv") << "Venteorv" << false;
}

// One record; after addNew the boxes are empty. Moving to First stores the new record only where
// the author label feeds a field, giving a second row whose author field reads "Dupont".
void SheetsTest::newRecordOnMove()
{
    QFETCH(QString, window);
    QFETCH(bool, kept);
    Fixture f(window, 1);
    const SheetSpec& spec = f.sheet->spec();
    // What New does: a blank record, and the user's name in the author label.
    QVERIFY(f.sheet->recordSource().addNew());
    // Stands in for what New does besides adding a blank record.
    f.sheet->setAuthorName(QStringLiteral("Dupont"));
    QCOMPARE(f.first(), QString());
    f.click(Sheet::Move::First);
    QCOMPARE(f.first(), QStringLiteral("%1 1").arg(QLatin1String(spec.table)));
    const QStringList rows = column(f.path, spec.table, firstField(spec));
    QCOMPARE(rows.size(), kept ? 2 : 1);
    if (kept)
        QCOMPARE(column(f.path, spec.table, qPrintable(f.sheet->binder().fieldOf(f.sheet->authorLabel())))
                     .value(1),
                 QStringLiteral("Dupont"));
    else
        QCOMPARE(f.sheet->authorLabel()->text(), QStringLiteral("Dupont")); // bound to nothing, it stays
}

// The author label shows each record's own value: record 1 has none, while the new record, stored
// on leaving it and reached with Last, kept "Martin".
void SheetsTest::authorLabelFollowsTheRecord()
{
    Fixture f(QStringLiteral("locationorv"), 2);
    QVERIFY(f.sheet->recordSource().addNew());
    f.sheet->setAuthorName(QStringLiteral("Martin"));
    // clientloc is the first box of this sheet, so it marks the new record.
    Testing::typeInto(*f.sheet, QStringLiteral("clientloc"), QStringLiteral("Durand"));
    f.click(Sheet::Move::First);
    QCOMPARE(f.sheet->authorLabel()->text(), QString());
    f.click(Sheet::Move::Last);
    QCOMPARE(f.first(), QStringLiteral("Durand"));
    QCOMPARE(f.sheet->authorLabel()->text(), QStringLiteral("Martin"));
}

// The trailing numbers are each box's maximum: 20 for the date, 255 for the others. Typing 300
// characters keeps only the maximum.
void SheetsTest::boxesRefuseTextPastTheirMaximum()
{
    Fixture f(QStringLiteral("retour"), 1);
    const QString longText(300, QLatin1Char('x'));
    Testing::typeInto(*f.sheet, QStringLiteral("dateaccordS1"), longText); // 20
    Testing::typeInto(*f.sheet, QStringLiteral("clientS1"), longText);     // 255
    Testing::typeInto(*f.sheet, QStringLiteral("motifretour1"), longText); // 255, several lines
    QCOMPARE(f.sheet->boxText(QStringLiteral("dateaccordS1")).size(), 20);
    QCOMPARE(f.sheet->boxText(QStringLiteral("clientS1")).size(), 255);
    QCOMPARE(f.sheet->boxText(QStringLiteral("motifretour1")).size(), 255);
    // Pasting into a full several-lines box adds nothing either.
    auto* motif = qobject_cast<QPlainTextEdit*>(f.sheet->box(QStringLiteral("motifretour1")));
    // Inserting at the start of a full box is refused too, not just appending at the end.
    motif->moveCursor(QTextCursor::Start);
    motif->insertPlainText(QStringLiteral("abc\ndef"));
    QCOMPARE(motif->toPlainText().size(), 255);
    // Stores the record, so the file shows the cut text; motifretour1 is bound to the motif field
    // of orvane2001.
    f.sheet->recordSource().updateRecord();
    QCOMPARE(column(f.path, "orvane2001", "motif").value(0).size(), 255);
}

// Samples every 25 pixels, a grid of 32 by 24 points, each needing a grey level under 80. None
// gives a null image.
void SheetsTest::builtInBackgrounds()
{
    for (BuiltInPicture which : {BuiltInPicture::Workshop, BuiltInPicture::Calls}) {
        const QImage picture = builtInPicture(which);
        QCOMPARE(picture.size(), QSize(800, 600));
        // Dark all over, so that light captions read anywhere on it.
        for (int y = 0; y < 600; y += 25)
            for (int x = 0; x < 800; x += 25)
                QVERIFY(qGray(picture.pixel(x, y)) < 80);
    }
    QVERIFY(builtInPicture(BuiltInPicture::None).isNull());
}

// Each row: a sheet and the colour of its title.
void SheetsTest::imageOfASheetNeverShown_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QRgb>("titleColour");
    QTest::newRow("retour") << "retour" << qRgb(0xFF, 0xFF, 0xC0);
    QTest::newRow("Pretmat") << "Pretmat" << qRgb(0xC0, 0xFF, 0xC0);
    QTest::newRow("appels") << "appels" << qRgb(0x80, 0xFF, 0xFF);
    QTest::newRow("locationorv") << "locationorv" << qRgb(0xFF, 0x80, 0x80);
    QTest::newRow("Venteorv") << "Venteorv" << qRgb(0x80, 0x80, 0xFF);
}

// image() renders the sheet while it stays hidden, at its designed inner size. Only the title's
// area is searched, and one pixel of exactly the title colour is enough, so edge blending does not
// matter.
void SheetsTest::imageOfASheetNeverShown()
{
    QFETCH(QString, window);
    QFETCH(QRgb, titleColour);
    Testing::ScriptedDialogs dialogs;
    Sheet sheet(*findSheetSpec(window), dialogs);
    const QImage image = sheet.image();
    QVERIFY(!sheet.isVisible());
    QCOMPARE(image.size(), sheet.spec().innerSize());
    // The title shows on it: some pixel has the title's colour.
    const QImage titleArea = image.copy(sheet.titleLabel()->geometry());
    bool found = false;
    for (int y = 0; y < titleArea.height() && !found; ++y)
        for (int x = 0; x < titleArea.width() && !found; ++x)
            found = titleArea.pixel(x, y) == titleColour;
    QVERIFY(found);
}

// close() stores the typed name; destroying the second sheet with reset() without closing leaves
// the file's original row.
void SheetsTest::closingSavesButDestroyingDoesNot()
{
    Fixture f(QStringLiteral("appels"), 1);
    // clientg is bound to the nomclientAp field of the appels table.
    Testing::typeInto(*f.sheet, QStringLiteral("clientg"), QStringLiteral("Closed"));
    f.sheet->close();
    QCOMPARE(column(f.path, "appels", "nomclientAp"), QStringList{QStringLiteral("Closed")});

    Fixture g(QStringLiteral("appels"), 1);
    Testing::typeInto(*g.sheet, QStringLiteral("clientg"), QStringLiteral("Dropped"));
    g.sheet.reset();
    QCOMPARE(column(g.path, "appels", "nomclientAp"), QStringList{QStringLiteral("appels 1")});
}

// Builds the sheet without Fixture, so a query can be set before the first show. Until then the
// source is closed and moveFirst fails with NotOpen.
void SheetsTest::opensItsRecordsAtFirstShowOrRefresh()
{
    Testing::TestEnvironment env;
    Testing::ScriptedDialogs dialogs;
    const SheetSpec& spec = *findSheetSpec(u"Pretmat");
    Sheet sheet(spec, dialogs);
    RecordSource& source = sheet.recordSource();
    source.setDatabaseName(Testing::makeRegisterFile(env, spec.table, 3));
    QVERIFY(!source.isOpen());
    QCOMPARE(source.moveFirst().error(), RecordError::NotOpen);

    // The query held when the sheet is first shown is the one opened.
    source.setQuery(
        {QStringLiteral("tablep"), Filter::equals(QStringLiteral("emetteurp"), QStringLiteral("tablep 2"))});
    // The first show opens the query held at that moment, filtered to the row "tablep 2".
    sheet.show();
    QVERIFY(source.isOpen());
    QCOMPARE(source.text(QStringLiteral("emetteurp")), QStringLiteral("tablep 2"));

    // Later showings do not reopen; Refresh does, on the first row.
    source.setQuery({QStringLiteral("tablep"), std::nullopt});
    // Hiding and showing again keeps the open records; only refresh() applies the unfiltered
    // query, landing on row 1.
    sheet.hide();
    sheet.show();
    QCOMPARE(source.text(QStringLiteral("emetteurp")), QStringLiteral("tablep 2"));
    QVERIFY(source.refresh());
    QCOMPARE(source.text(QStringLiteral("emetteurp")), QStringLiteral("tablep 1"));
}

ORVANE_TEST_MAIN(SheetsTest)
#include "tst_sheets.moc"
