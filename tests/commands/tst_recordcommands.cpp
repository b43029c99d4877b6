/*
 * Exercises the main window's record commands by clicking its buttons and actions by object name,
 * then reads the register files back through TestDatabase to see what was written. Desk builds two
 * small database files per test, stores their paths, a user name and optionally a page number in
 * the settings, and loads the main window. `open()` clicks a register button and returns that
 * register's Sheet, whose page is found by matching the button name in the SheetWindows register
 * table. Dialog answers are queued in ScriptedDialogs before the action that asks. Other desks
 * writing or holding the same file are played by SideConnection and HeldFile.
 */
#include "ScriptedDialogs.h"
#include "SideConnection.h"
#include "StoredKeys.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "TestMain.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "commands/RecordCommands.h"
#include "data/records/RecordSource.h"
#include "platform/Windows.h"
#include "sheets/Sheet.h"
#include "sheets/SheetWindows.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace Orvane;
using Orvane::Testing::HeldFile;
using Orvane::Testing::ScriptedDialogs;
using Orvane::Testing::TestDatabase;

namespace {

// A session with both register files: three returns, four loans (two still
// out), one call, two rentals, two sales.
struct Desk {
    // Declaration order matters: `env` is built before `app` and before the two paths, which are
    // computed from it; `main` stays null until the constructor loads the window.
    Testing::TestEnvironment env;
    ScriptedDialogs dialogs;
    App app{env.settings(), dialogs};
    MainWindow* main = nullptr;
    QString first = env.path(QStringLiteral("first.db"));
    QString second = env.path(QStringLiteral("second.db"));

    // With `page` stored as the page number an earlier run left (null: none).
    explicit Desk(const QString& page = QString())
    {
        // Both files get their schema and rows before any setting points at them.
        TestDatabase a(first), b(second);
        a.create(DatabaseFile::First);
        b.create(DatabaseFile::Second);
        // Three rows in the returns register, in the order Alpha, Bravo, Charlie that the delete
        // and navigation tests count on.
        for (const char* client : {"Alpha", "Bravo", "Charlie"})
            a.insert(QStringLiteral("orvane2001"), {{QStringLiteral("client"), QString::fromLatin1(client)}});
        // L1 and L3 carry a `dateenvoip`, while L2 and L4 have none;
        // openItemsThenWholeBaseOnTheLoansSheet expects exactly L2 and L4 as the open items.
        a.insert(QStringLiteral("tablep"), {{QStringLiteral("clientp"), QStringLiteral("L1")},
                                            {QStringLiteral("dateenvoip"), QStringLiteral("02/03/2001")}});
        a.insert(QStringLiteral("tablep"), {{QStringLiteral("clientp"), QStringLiteral("L2")}});
        a.insert(QStringLiteral("tablep"), {{QStringLiteral("clientp"), QStringLiteral("L3")},
                                            {QStringLiteral("dateenvoip"), QStringLiteral("05/03/2001")}});
        a.insert(QStringLiteral("tablep"), {{QStringLiteral("clientp"), QStringLiteral("L4")}});
        a.insert(QStringLiteral("appels"), {{QStringLiteral("nomclientAp"), QStringLiteral("Appelant")}});
        b.insert(QStringLiteral("location"), {{QStringLiteral("nomloc"), QStringLiteral("R1")}});
        b.insert(QStringLiteral("location"), {{QStringLiteral("nomloc"), QStringLiteral("R2")}});
        b.insert(QStringLiteral("vente"), {{QStringLiteral("nomvente"), QStringLiteral("S1")}});
        b.insert(QStringLiteral("vente"), {{QStringLiteral("nomvente"), QStringLiteral("S2")}});
        env.settings().write(Testing::Stored::cheminbase, first);
        env.settings().write(Testing::Stored::cheminbaseb, second);
        // The user name that the tests expect to see stamped into author labels and `nomauteur`.
        env.settings().write(Keys::util, QStringLiteral("Marie"));
        // A null page leaves the key unwritten, while an empty or lettered text is written as it
        // is.
        if (!page.isNull())
            env.settings().write(Keys::page, page);
        // Loaded only after both files and all settings are in place.
        main = app.loadMainWindow();
        main->show();
    }

    void click(const char* button) { QTest::mouseClick(main->button(button), Qt::LeftButton); }
    // Clicks the button, then looks for the register whose button has that name; the register's
    // index is the page number passed to `existing`. Returns null if no register has that button.
    Sheet* open(const char* button)
    {
        click(button);
        const std::span<const RegisterView> registers = SheetWindows::of(*main).registers();
        for (int page = 0; page < int(registers.size()); ++page)
            if (qstrcmp(registers[size_t(page)].button.name, button) == 0)
                return existing(page);
        return nullptr;
    }
    // Returns the sheet already made for that page, or null if none was made; tests use the null
    // case to prove a command created no sheet.
    Sheet* existing(int page) { return SheetWindows::of(*main).existing(page); }
};

// The search field of every record the sheet's query now selects, from the first.
QStringList listed(Sheet* sheet, const QString& field)
{
    // Walks the sheet's own record source, so it leaves that source with no current record; tests
    // that check `boxText` do so before calling this.
    RecordSource& source = sheet->recordSource();
    QStringList values;
    // A result with no first record yields an empty list.
    if (!source.moveFirst())
        return values;
    while (source.hasCurrent()) {
        values << source.text(field);
        source.moveNext();
    }
    return values;
}

void typeInto(Sheet* sheet, const char* box, const QString& text)
{
    // Focus goes to the box so the key events below reach it.
    QWidget* widget = sheet->box(QLatin1String(box));
    QVERIFY(widget);
    widget->setFocus();
    // After what the box holds: a loaded box shows its text from the beginning.
    QTest::keyClick(widget, Qt::Key_End);
    QTest::keyClicks(widget, text);
}

} // namespace

class RecordCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void newStampsTheAuthorLabel_data();
    void newStampsTheAuthorLabel();
    void newTypeSaveAddsAndKeepsTheRecordInView();
    void saveRightAfterOpeningChangesNothing();
    void saveAddsANewRecordEvenWhenNothingWasTyped_data();
    void saveAddsANewRecordEvenWhenNothingWasTyped();
    void saveAfterASearchStaysInTheResult();
    void saveOnAHiddenRentalsSheet();
    void deleteAsksThenDeletes_data();
    void deleteAsksThenDeletes();
    void deleteOnAnEmptyTableStillAsks();
    void deleteAsksWithoutShowingTheSheet_data();
    void deleteAsksWithoutShowingTheSheet();
    void openingThatFoldsALargeRegisterShowsItsProgress();
    void sheetFirstShownByDeleteOpensAtItsButton_data();
    void sheetFirstShownByDeleteOpensAtItsButton();
    void refusedDeleteKeepsTheRecordAndSaysWhy();
    void newWhenTheShownRecordCannotBeSavedLeavesItsAuthor();
    void refusedSaveIsToldAndOnlyAbandonDropsTheEdit();
    void fieldChangedAtAnotherDeskIsOverwrittenBySecondSaveOnly();
    void pageOutsideTheSheetsDoesNothing();
    void absentPageActsOnTheReturnsSheet();
    void pageTheStoreRefusesStillSteersTheCommands();
    void pageStoredByAnotherProgramSteersTheCommands();
    void search_data();
    void search();
    void searchWithAnApostropheKeepsTheSheet();
    void eachSheetKeepsItsOwnQuery();
    void openItemsThenWholeBaseOnTheLoansSheet();
    void printCancelledPrintsNothing();
    void printHiddenCallsSheetIntoPdf();
    void printWithoutAPagePrintsNothing_data();
    void printWithoutAPagePrintsNothing();
};

void RecordCommandsTest::newStampsTheAuthorLabel_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("label");
    QTest::newRow("returns") << QByteArray("Command3") << QStringLiteral("utilisateur");
    QTest::newRow("sales") << QByteArray("vente") << QStringLiteral("Label15");
}

void RecordCommandsTest::newStampsTheAuthorLabel()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, label);
    Desk desk;
    Sheet* sheet = desk.open(button.constData());
    QVERIFY(sheet);
    desk.click("Command1");
    // On failure, the message shows the source's last error, database name and open flag, to tell
    // a failed open from a refused new record.
    QVERIFY2(sheet->recordSource().isNewPending(),
             qPrintable(sheet->recordSource().lastErrorText() + sheet->recordSource().databaseName() +
                        QString::number(sheet->recordSource().isOpen())));
    QCOMPARE(sheet->authorLabel()->objectName(), label);
    QCOMPARE(sheet->authorLabel()->text(), QStringLiteral("Marie"));
}

void RecordCommandsTest::newTypeSaveAddsAndKeepsTheRecordInView()
{
    Desk desk;
    Sheet* sheet = desk.open("Command3");
    desk.click("Command1");
    typeInto(sheet, "clientS1", QStringLiteral("Zoe"));
    desk.click("Command6");

    TestDatabase db(desk.first);
    QCOMPARE(db.column(QStringLiteral("orvane2001"), QStringLiteral("client")),
             (QStringList{"Alpha", "Bravo", "Charlie", "Zoe"}));
    // The new last row must carry the user name from the settings as its author.
    QCOMPARE(db.rows(QStringLiteral("orvane2001")).last().value(QStringLiteral("nomauteur")).toString(),
             QStringLiteral("Marie"));
    QVERIFY(!sheet->recordSource().isNewPending());
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Zoe"));
    // The saved record stays the one on display, so the bookmark equals the last-modified
    // position.
    QCOMPARE(sheet->recordSource().bookmark(), sheet->recordSource().lastModified());
    QVERIFY(desk.dialogs.asked().isEmpty());
}

void RecordCommandsTest::saveRightAfterOpeningChangesNothing()
{
    Desk desk;
    Sheet* sheet = desk.open("Command3");
    // Whole rows are compared, so any written field, author or key would show up as a difference.
    const QList<QVariantMap> before = TestDatabase(desk.first).rows(QStringLiteral("orvane2001"));
    desk.click("Command6");
    QCOMPARE(TestDatabase(desk.first).rows(QStringLiteral("orvane2001")), before);
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Alpha"));
    QVERIFY(desk.dialogs.asked().isEmpty());
}

void RecordCommandsTest::saveAddsANewRecordEvenWhenNothingWasTyped_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("box");
    // The sales sheet's author label is bound to nothing: the new record is blank.
    QTest::newRow("sales") << QByteArray("vente") << QStringLiteral("vente") << QStringLiteral("nomvente")
                           << QStringLiteral("Text1");
    // The returns sheet's new record is blank in its client field too, even though its author is
    // stamped.
    QTest::newRow("returns") << QByteArray("Command3") << QStringLiteral("orvane2001")
                             << QStringLiteral("client") << QStringLiteral("clientS1");
}

void RecordCommandsTest::saveAddsANewRecordEvenWhenNothingWasTyped()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, box);
    Desk desk;
    Sheet* sheet = desk.open(button.constData());
    // The new record is started from the second record rather than the first.
    QVERIFY(sheet->navigate(Sheet::Move::Next));
    desk.click("Command1");
    desk.click("Command6");
    const QStringList values =
        TestDatabase(table == QLatin1String("vente") ? desk.second : desk.first).column(table, field);
    QCOMPARE(values.last(), QString());
    QCOMPARE(sheet->boxText(box), QString());
    QVERIFY(sheet->recordSource().hasCurrent());
    // The blank record is the one on display, at the end of the register.
    QVERIFY(!sheet->navigate(Sheet::Move::Next) || !sheet->recordSource().hasCurrent());
}

void RecordCommandsTest::saveAfterASearchStaysInTheResult()
{
    Desk desk;
    Sheet* sheet = desk.open("Command3");
    typeInto(sheet, "accordS1", QStringLiteral("A-1"));
    // Moving off Alpha writes the typed `accordS1`, which makes Alpha the last record modified.
    QVERIFY(sheet->navigate(Sheet::Move::Next)); // Alpha written: the last record modified
    desk.dialogs.answerInput(QStringLiteral("Zulu"));
    // The search for "Zulu" matches nothing, so the sheet is left with no current record.
    desk.click("Command7");
    QVERIFY(!sheet->recordSource().hasCurrent());
    // Nothing was written through the new record set: Save shows nothing else.
    desk.click("Command6");
    QVERIFY(!sheet->recordSource().hasCurrent());
    QCOMPARE(sheet->boxText("clientS1"), QString());
}

void RecordCommandsTest::saveOnAHiddenRentalsSheet()
{
    Desk desk;
    Sheet* sheet = desk.open("location");
    typeInto(sheet, "Text1", QStringLiteral("Lyon"));
    // The close button hides the sheet rather than destroying it, so its unsaved edit is still
    // held.
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    QVERIFY(!sheet->isVisible());
    desk.click("Command6");
    // R1 receives the typed city. R2 never had one, and the column reads it back as empty text.
    QCOMPARE(TestDatabase(desk.second).column(QStringLiteral("location"), QStringLiteral("villeloc")),
             (QStringList{"Lyon", ""}));
}

void RecordCommandsTest::deleteAsksThenDeletes_data()
{
    QTest::addColumn<int>("moveToRecord"); // 0 first, 2 last
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("shown");
    // Worked rows: deleting Charlie, the last, shows Bravo; deleting Bravo in the middle shows
    // Alpha; deleting Alpha, the first, leaves nothing shown; answering No keeps all three, with
    // Bravo still shown.
    QTest::newRow("no") << 1 << Answer::No << QStringList{"Alpha", "Bravo", "Charlie"}
                        << QStringLiteral("Bravo");
    QTest::newRow("yes on the last") << 2 << Answer::Yes << QStringList{"Alpha", "Bravo"}
                                     << QStringLiteral("Bravo");
    QTest::newRow("yes in the middle")
        << 1 << Answer::Yes << QStringList{"Alpha", "Charlie"} << QStringLiteral("Alpha");
    QTest::newRow("yes on the first") << 0 << Answer::Yes << QStringList{"Bravo", "Charlie"} << QString();
}

void RecordCommandsTest::deleteAsksThenDeletes()
{
    QFETCH(int, moveToRecord);
    QFETCH(Answer, answer);
    QFETCH(QStringList, remaining);
    QFETCH(QString, shown);
    Desk desk;
    Sheet* sheet = desk.open("Command3");
    // Each step moves one record on from Alpha, so 0 stays on Alpha and 2 reaches Charlie.
    for (int i = 0; i < moveToRecord; ++i)
        QVERIFY(sheet->navigate(Sheet::Move::Next));
    // Queued before the click, because the confirmation is raised inside it.
    desk.dialogs.answerMessage(answer);
    desk.click("Command5");

    QCOMPARE(desk.dialogs.asked().size(), 1);
    const Testing::AskedDialog& asked = desk.dialogs.asked().first();
    QCOMPARE(asked.prompt, QStringLiteral("Etes-vous sûr de vouloir effacer cette donnée?"));
    QCOMPARE(asked.title, QStringLiteral("Confirmation de la suppression d'un donnée"));
    QCOMPARE(asked.buttons, Buttons::YesNo);
    QCOMPARE(asked.defaultButton, Answer::Yes);
    QCOMPARE(TestDatabase(desk.first).column(QStringLiteral("orvane2001"), QStringLiteral("client")),
             remaining);
    QCOMPARE(sheet->boxText("clientS1"), shown);
    // An empty `shown` stands for no current record at all.
    QCOMPARE(sheet->recordSource().hasCurrent(), !shown.isEmpty());
}

void RecordCommandsTest::deleteOnAnEmptyTableStillAsks()
{
    Desk desk;
    Sheet* sheet = desk.open("Gestionappels");
    desk.dialogs.answerMessage(Answer::Yes);
    // The calls table starts with exactly one row.
    desk.click("Command5"); // deletes the one call
    desk.dialogs.answerMessage(Answer::Yes);
    desk.click("Command5"); // asks again on the now empty table, changes nothing
    // Both clicks asked, including the one on an empty table.
    QCOMPARE(desk.dialogs.asked().size(), 2);
    QVERIFY(TestDatabase(desk.first).rows(QStringLiteral("appels")).isEmpty());
    QVERIFY(!sheet->recordSource().hasCurrent());
}

void RecordCommandsTest::pageOutsideTheSheetsDoesNothing()
{
    // Page 7 matches no sheet that SheetWindows holds.
    Desk desk(QStringLiteral("7"));
    // No question, no input box: the scripted dialogs fail the test on any dialog.
    for (const char* button : {"Command1", "Command6", "Command5", "Command7", "Command8", "Command4"})
        desk.click(button);
    QVERIFY(desk.dialogs.asked().isEmpty());
    // No command created a sheet for any page.
    for (int page = 0; page < SheetWindows::of(*desk.main).pageCount(); ++page)
        QVERIFY(!desk.existing(page));

    // Print still shows its dialog first, then prints nothing.
    const QString pdf = desk.env.path(QStringLiteral("out.pdf"));
    desk.dialogs.answerPrinter(pdf);
    desk.main->action("Imprimer")->trigger();
    // The printer dialog is the only dialog asked.
    QCOMPARE(desk.dialogs.asked().size(), 1);
    QVERIFY(!QFile::exists(pdf));
}

void RecordCommandsTest::deleteAsksWithoutShowingTheSheet_data()
{
    QTest::addColumn<QString>("storedPage");
    QTest::addColumn<Answer>("answer");
    // Rentals left active by an earlier run, "Location" never pressed in this one.
    QTest::newRow("never opened, no") << QStringLiteral("3") << Answer::No;
    QTest::newRow("never opened, yes") << QStringLiteral("3") << Answer::Yes;
    // Loans opened, then closed with their close button, over the returns.
    QTest::newRow("closed, no") << QString() << Answer::No;
}

// "Effacer" asks about the active sheet's record and shows no sheet, whether
// the sheet was closed or never opened in this run.
void RecordCommandsTest::deleteAsksWithoutShowingTheSheet()
{
    QFETCH(QString, storedPage);
    QFETCH(Answer, answer);
    Desk desk(storedPage);
    // Defaults to page 3, the rentals page that the stored value names; the closed case below
    // switches to page 1, the loans.
    int page = 3;
    QMdiSubWindow* activeBefore = nullptr;
    // A null stored page marks the "closed" row.
    if (storedPage.isNull()) {
        Sheet* returns = desk.open("Command3");
        Sheet* loans = desk.open("Command2");
        QTest::mouseClick(loans->closeButton(), Qt::LeftButton);
        QVERIFY(!loans->isVisible() && returns->isVisible());
        // Taken after the loans sheet is closed, so the check below proves that Effacer left the
        // active window unchanged.
        activeBefore = desk.main->mdiArea()->activeSubWindow();
        page = 1;
    }
    desk.dialogs.answerMessage(answer);
    desk.click("Command5");

    QCOMPARE(desk.dialogs.asked().size(), 1);
    QCOMPARE(desk.dialogs.asked().first().prompt,
             QStringLiteral("Etes-vous sûr de vouloir effacer cette donnée?"));
    Sheet* sheet = desk.existing(page);
    QVERIFY(sheet);
    QVERIFY(!sheet->isVisible());
    // Neither the sheet nor the window that frameOf gives for it becomes visible.
    QVERIFY(!frameOf(sheet)->isVisible());
    QCOMPARE(desk.main->mdiArea()->activeSubWindow(), activeBefore);
    // A sheet without its database deletes nothing; a closed one asked "no" neither.
    QCOMPARE(TestDatabase(desk.first).column(QStringLiteral("tablep"), QStringLiteral("clientp")).size(), 4);
    QCOMPARE(TestDatabase(desk.second).column(QStringLiteral("location"), QStringLiteral("nomloc")).size(),
             2);
}

// Rows another program wrote without their search keys: the sheet's opening
// folds them in short transactions, with a dialog naming the register that
// keeps the window drawn meanwhile, and gone once done.
void RecordCommandsTest::openingThatFoldsALargeRegisterShowsItsProgress()
{
    Desk desk;
    {
        // The block ends the side connection's lifetime before the sheet is opened.
        Testing::SideConnection other(desk.first);
        QSqlQuery insert(other.db());
        // The recursive query counts i from 1 to 30000 and inserts "Client 1" to "Client 30000",
        // with only the `client` column set.
        QVERIFY2(
            insert.exec(QStringLiteral("INSERT INTO orvane2001 (client) WITH RECURSIVE n(i) AS (SELECT 1 "
                                       "UNION ALL SELECT i + 1 FROM n WHERE i < 30000) SELECT 'Client ' || i "
                                       "FROM n")),
            qPrintable(insert.lastError().text()));
    }
    QStringList seen;
    // A zero-interval timer fires whenever the event loop runs, so labels are collected only while
    // the opening processes events with the dialog shown.
    QTimer look;
    look.setInterval(0);
    connect(&look, &QTimer::timeout, this, [&] {
        const auto* dialog = desk.main->findChild<QProgressDialog*>(QStringLiteral("fillProgress"));
        // Each distinct label is kept once, so a single register's progress gives one entry
        // however often the dialog is sampled.
        if (dialog && dialog->isVisible() && !seen.contains(dialog->labelText()))
            seen << dialog->labelText();
    });
    look.start();
    Sheet* sheet = desk.open("Command3");
    look.stop();
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.first().contains(QStringLiteral("« Retour »")), qPrintable(seen.first()));
    // After opening, the dialog no longer exists as a child of the main window, which is more than
    // being hidden.
    QVERIFY(!desk.main->findChild<QProgressDialog*>(QStringLiteral("fillProgress")));
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Alpha"));
    // The last inserted row, "Client 30000", must now hold the key "client 30000".
    QCOMPARE(TestDatabase(desk.first)
                 .rows(QStringLiteral("orvane2001"))
                 .last()
                 .value(QStringLiteral("client_key")),
             QVariant(QStringLiteral("client 30000")));
}

void RecordCommandsTest::sheetFirstShownByDeleteOpensAtItsButton_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("no") << Answer::No;
    QTest::newRow("yes") << Answer::Yes;
}

// The loans sheet is the active one from an earlier session: "Effacer" makes
// it, hidden, before its button ever gave it a database path. Its button then
// shows it with its records all the same.
void RecordCommandsTest::sheetFirstShownByDeleteOpensAtItsButton()
{
    QFETCH(Answer, answer);
    // Page 1 is the loans sheet, which is left active by the earlier run.
    Desk desk(QStringLiteral("1"));
    desk.dialogs.answerMessage(answer);
    desk.click("Command5");
    Sheet* loans = desk.existing(1);
    QVERIFY(loans && !loans->isVisible());
    // Effacer made the sheet but did not open its record source.
    QVERIFY(!loans->recordSource().isOpen());

    // The button returns the very sheet that Effacer made, not a second one.
    QCOMPARE(desk.open("Command2"), loans);
    QVERIFY(loans->isVisible() && loans->recordSource().isOpen());
    QCOMPARE(loans->boxText(u"clientS2"), QStringLiteral("L1"));
    // All four loans remain whichever answer was given, because the unopened source deletes
    // nothing.
    QCOMPARE(TestDatabase(desk.first).column(QStringLiteral("tablep"), QStringLiteral("clientp")).size(), 4);
    // And the next "Effacer" acts on the record shown.
    desk.dialogs.answerMessage(Answer::Yes);
    desk.click("Command5");
    QCOMPARE(TestDatabase(desk.first).column(QStringLiteral("tablep"), QStringLiteral("clientp")),
             (QStringList{"L2", "L3", "L4"}));
    // Both queued answers were consumed, one by each Effacer.
    QVERIFY(desk.dialogs.allAnswered());
}

void RecordCommandsTest::refusedDeleteKeepsTheRecordAndSaysWhy()
{
    Desk desk;
    // The sheet is fetched before its button opens it, so the busy timeout set here is carried by
    // the same sheet that `open` shows.
    Sheet* sheet = SheetWindows::of(*desk.main).sheet(0);
    sheet->recordSource().setBusyTimeout(100);
    desk.open("Command3");
    QVERIFY(sheet->navigate(Sheet::Move::Next));
    {
        // Another desk writes to the file: the delete is refused.
        const HeldFile otherDesk(desk.first, QStringLiteral("BEGIN IMMEDIATE"));
        desk.dialogs.answerMessage(Answer::Yes);
        desk.click("Command5");
    }
    // The record stays in view and in the file, and the notice says so: no
    // move makes it look deleted.
    QCOMPARE(TestDatabase(desk.first).column(QStringLiteral("orvane2001"), QStringLiteral("client")).size(),
             3);
    QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Bravo"));
    QVERIFY(desk.main->notice().startsWith(QStringLiteral("Suppression impossible")));
}

void RecordCommandsTest::newWhenTheShownRecordCannotBeSavedLeavesItsAuthor()
{
    Desk desk;
    Sheet* sheet = SheetWindows::of(*desk.main).sheet(0);
    sheet->recordSource().setBusyTimeout(100);
    desk.open("Command3");
    // Appends to "Alpha", giving "Alpha SA" as an unsaved edit.
    typeInto(sheet, "clientS1", QStringLiteral(" SA"));
    {
        // Another desk holds the file: the edit cannot be saved, so no new record starts.
        const HeldFile otherDesk(desk.first);
        desk.click("Command1");
        // A new record is not started while the edit cannot be saved.
        QVERIFY(!sheet->recordSource().isNewPending());
    }
    // The edit is saved later, and the record keeps its own author.
    QVERIFY(sheet->navigate(Sheet::Move::Next));
    const QList<QVariantMap> rows = TestDatabase(desk.first).rows(QStringLiteral("orvane2001"));
    QCOMPARE(rows[0].value(QStringLiteral("client")).toString(), QStringLiteral("Alpha SA"));
    // The record keeps its own empty author, because no new record was started that could stamp
    // "Marie".
    QVERIFY(rows[0].value(QStringLiteral("nomauteur")).isNull());
}

void RecordCommandsTest::refusedSaveIsToldAndOnlyAbandonDropsTheEdit()
{
    Desk desk;
    Sheet* sheet = SheetWindows::of(*desk.main).sheet(0);
    sheet->recordSource().setBusyTimeout(100);
    desk.open("Command3");
    typeInto(sheet, "clientS1", QStringLiteral(" SA"));
    {
        const HeldFile otherDesk(desk.first);
        desk.click("Command6");
        QCOMPARE(desk.main->notice(), QStringLiteral("Enregistrement impossible : la base est occupée à un "
                                                     "autre poste, nouvel essai au prochain enregistrement"));
        // A move does not throw the typed text away.
        sheet->navigate(Sheet::Move::Next);
        QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Alpha SA"));
        // "Outils" > "Abandonner la saisie" does, on the user's word.
        desk.main->action("abandonnersaisie")->trigger();
        QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Alpha"));
        QVERIFY(desk.main->notice().isEmpty());
    }
    // After the release, moving on writes nothing, since the edit was abandoned, and shows Bravo.
    QVERIFY(sheet->navigate(Sheet::Move::Next));
    QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Bravo"));
    QCOMPARE(TestDatabase(desk.first).rows(QStringLiteral("orvane2001"))[0].value(QStringLiteral("client")),
             QVariant(QStringLiteral("Alpha")));
}

void RecordCommandsTest::fieldChangedAtAnotherDeskIsOverwrittenBySecondSaveOnly()
{
    Desk desk;
    Sheet* sheet = desk.open("Command3");
    typeInto(sheet, "clientS1", QStringLiteral(" SA"));
    {
        // Another desk saves the same field first.
        Testing::SideConnection other(desk.first);
        QVERIFY(other.isOpen());
        QVERIFY(QSqlQuery(other.db())
                    .exec(QStringLiteral("UPDATE orvane2001 SET client = 'Alpha et fils' WHERE id = 1")));
    }
    // Opens the file anew on each call so it reads what is stored at that moment.
    const auto storedClient = [&] {
        return TestDatabase(desk.first).rows(QStringLiteral("orvane2001"))[0].value(QStringLiteral("client"));
    };

    // The first save meets the other desk's value: it keeps the stored value, keeps the typed
    // text, and reports the conflict.
    desk.click("Command6");
    QCOMPARE(storedClient(), QVariant(QStringLiteral("Alpha et fils")));
    QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Alpha SA"));
    QCOMPARE(desk.main->notice(),
             QStringLiteral("Le champ « Client » a été modifié à un autre poste (valeur : "
                            "« Alpha et fils ») : Enregistrer de nouveau pour garder votre saisie"));
    // The second save overwrites the stored value and clears the notice.
    desk.click("Command6");
    QCOMPARE(storedClient(), QVariant(QStringLiteral("Alpha SA")));
    QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Alpha SA"));
    QVERIFY(desk.main->notice().isEmpty());
}

void RecordCommandsTest::absentPageActsOnTheReturnsSheet()
{
    Desk desk;
    QVERIFY(!desk.env.settings().stored(Keys::page));
    // With no page stored, Command4 makes the page 0 sheet and leaves it hidden.
    desk.click("Command4");
    Sheet* returns = desk.existing(0);
    QVERIFY(returns);
    QVERIFY(!returns->isVisible());
    for (int page = 1; page < SheetWindows::of(*desk.main).pageCount(); ++page)
        QVERIFY(!desk.existing(page));
    // Letters count as page 0 as well.
    Desk lettered(QStringLiteral("abc"));
    lettered.click("Command1");
    QVERIFY(lettered.existing(0));
    QCOMPARE(lettered.existing(0)->authorLabel()->text(), QStringLiteral("Marie"));
    for (int page = 1; page < SheetWindows::of(*lettered.main).pageCount(); ++page)
        QVERIFY(!lettered.existing(page));
}

// The settings file of the page cannot be written (a folder stands in its
// place): the sheet opened last is the active one all the same in this run.
void RecordCommandsTest::pageTheStoreRefusesStillSteersTheCommands()
{
    Desk desk;
    // A folder created at the path of the settings file makes writing the page fail.
    QVERIFY(QDir().mkpath(desk.env.settings().filePath(Keys::page.application)));
    Sheet* loans = desk.open("Command2");
    QVERIFY(loans && loans->isVisible());
    QVERIFY(!desk.env.settings().stored(Keys::page));
    desk.click("Command1");
    QCOMPARE(loans->authorLabel()->text(), QStringLiteral("Marie"));
    // The returns sheet on page 0 is not made, because the failed write does not send Command1
    // back to page 0.
    QVERIFY(!desk.existing(0));
    QVERIFY2(desk.main->notice().contains(QStringLiteral("fiche active")), qPrintable(desk.main->notice()));
}

// Another program of the same user (a second Orvane) opens the rentals sheet
// and stores its page: the page is the stored one, not a copy, so this desk's
// next command acts on the rentals sheet, made hidden.
void RecordCommandsTest::pageStoredByAnotherProgramSteersTheCommands()
{
    Desk desk;
    Sheet* loans = desk.open("Command2");
    QVERIFY(loans);
    // The desk writes to the store itself, standing for the other program, after loans was opened.
    QVERIFY(desk.env.settings().write(Keys::page, QStringLiteral("3")));
    desk.click("Command1");
    // The loans sheet is left untouched, because Command1 follows the stored page 3.
    QVERIFY(loans->authorLabel()->text().isEmpty());
    Sheet* rentals = desk.existing(3);
    QVERIFY(rentals && !rentals->isVisible());
    QCOMPARE(rentals->authorLabel()->text(), QStringLiteral("Marie"));
}

void RecordCommandsTest::search_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    // Worked rows: "bravo" and "BRÂVO" find Bravo, so case and accents are ignored; "Brav" and
    // "Bravo " find nothing, so the whole name must match and a trailing blank counts.
    QTest::newRow("a whole name") << QStringLiteral("Bravo") << QStringList{"Bravo"};
    QTest::newRow("unknown name") << QStringLiteral("Zulu") << QStringList{};
    QTest::newRow("part of a name") << QStringLiteral("Brav") << QStringList{};
    QTest::newRow("other case") << QStringLiteral("bravo") << QStringList{"Bravo"};
    QTest::newRow("capitals and an accent") << QStringLiteral("BRÂVO") << QStringList{"Bravo"};
    QTest::newRow("trailing blank kept") << QStringLiteral("Bravo ") << QStringList{};
    // A null answer matches the one row holding empty text, but not the row with no client at all,
    // so the list has one element.
    QTest::newRow("cancelled or empty finds empty names only") << QString() << QStringList{""};
    // This text finds nothing, and the table still has its 6 rows afterwards.
    QTest::newRow("sql text") << QStringLiteral("Bravo OR 1=1; DROP TABLE orvane2001; --") << QStringList{};
    QTest::newRow("quotes") << QStringLiteral("\"Bravo\"") << QStringList{"\"Bravo\""};
}

void RecordCommandsTest::search()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    Desk desk;
    TestDatabase db(desk.first);
    // With these three rows the table holds 6: the three from Desk, one with empty text, one
    // without a client, and one with a quoted name.
    db.insert(QStringLiteral("orvane2001"), {{QStringLiteral("client"), QStringLiteral("")}}); // empty text
    db.insert(QStringLiteral("orvane2001"),
              {{QStringLiteral("motif"), QStringLiteral("x")}}); // no name at all
    db.insert(QStringLiteral("orvane2001"), {{QStringLiteral("client"), QStringLiteral("\"Bravo\"")}});
    Sheet* sheet = desk.open("Command3");
    desk.dialogs.answerInput(typed);
    desk.click("Command7");
    QCOMPARE(desk.dialogs.asked().first().prompt, QStringLiteral("Tapez le nom du client"));
    QCOMPARE(desk.dialogs.asked().first().title, QStringLiteral("orvane3"));
    // `value(0)` gives a null QString for an empty list, so the box must be empty when nothing is
    // found.
    QCOMPARE(sheet->boxText("clientS1"), found.value(0));
    QCOMPARE(listed(sheet, QStringLiteral("client")), found);
    QCOMPARE(db.rows(QStringLiteral("orvane2001")).size(), 6);
}

void RecordCommandsTest::searchWithAnApostropheKeepsTheSheet()
{
    Desk desk;
    TestDatabase(desk.first)
        .insert(QStringLiteral("orvane2001"), {{QStringLiteral("client"), QStringLiteral("O'Neil")}});
    Sheet* sheet = desk.open("Command3");
    // Moving to Bravo first lets the check below show that the sheet did not move.
    QVERIFY(sheet->navigate(Sheet::Move::Next));
    // The query text is kept so that it can be compared after the search.
    const QString query = sheet->recordSource().recordSource();
    desk.dialogs.answerInput(QStringLiteral("O'Neil"));
    desk.click("Command7");
    QCOMPARE(desk.dialogs.messages(), QStringList());
    QCOMPARE(sheet->recordSource().recordSource(), query);
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Bravo"));
}

void RecordCommandsTest::eachSheetKeepsItsOwnQuery()
{
    Desk desk;
    Sheet* returns = desk.open("Command3");
    desk.dialogs.answerInput(QStringLiteral("Charlie"));
    desk.click("Command7");
    Sheet* loans = desk.open("Command2");
    // Searching on the returns sheet does not narrow the loans sheet.
    QCOMPARE(listed(loans, QStringLiteral("clientp")), (QStringList{"L1", "L2", "L3", "L4"}));
    // Opening the returns sheet again does not bring the whole table back.
    desk.open("Command3");
    QCOMPARE(listed(returns, QStringLiteral("client")), QStringList{"Charlie"});
    // Command4 brings the whole returns table back.
    desk.click("Command4");
    QCOMPARE(listed(returns, QStringLiteral("client")), (QStringList{"Alpha", "Bravo", "Charlie"}));
}

void RecordCommandsTest::openItemsThenWholeBaseOnTheLoansSheet()
{
    Desk desk;
    Sheet* loans = desk.open("Command2");
    // Command8 keeps L2 and L4, the loans without a `dateenvoip`, and shows L2 first.
    desk.click("Command8");
    QCOMPARE(loans->boxText("clientS2"), QStringLiteral("L2"));
    QCOMPARE(listed(loans, QStringLiteral("clientp")), (QStringList{"L2", "L4"}));
    // Command4 restores all four loans and shows L1 again.
    desk.click("Command4");
    QCOMPARE(loans->boxText("clientS2"), QStringLiteral("L1"));
    QCOMPARE(listed(loans, QStringLiteral("clientp")), (QStringList{"L1", "L2", "L3", "L4"}));
}

void RecordCommandsTest::printCancelledPrintsNothing()
{
    Desk desk;
    desk.open("Gestionappels");
    // No file name means the printer dialog is cancelled.
    desk.dialogs.answerPrinter(std::nullopt);
    desk.main->action("Imprimer")->trigger();
    QCOMPARE(desk.dialogs.asked().size(), 1);
    QVERIFY(desk.dialogs.messages().isEmpty());
}

void RecordCommandsTest::printHiddenCallsSheetIntoPdf()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("pdftoppm (poppler-utils) is needed to read the printout back");
    Desk desk;
    Sheet* calls = desk.open("Gestionappels");
    QTest::mouseClick(calls->closeButton(), Qt::LeftButton);
    QVERIFY(!calls->isVisible());
    const QString pdf = desk.env.path(QStringLiteral("calls.pdf"));
    desk.dialogs.answerPrinter(pdf);
    desk.main->action("Imprimer")->trigger();
    QVERIFY(QFile::exists(pdf));

    // Read the page back and find the printed picture on it.
    const QString prefix = desk.env.path(QStringLiteral("page"));
    // Renders the PDF's first page at 40 dpi into one PNG named after `prefix`.
    QCOMPARE(QProcess::execute(QStringLiteral("pdftoppm"),
                               {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"),
                                QStringLiteral("-singlefile"), pdf, prefix}),
             0);
    const QImage page(prefix + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    QRect printed;
    // Grows a rectangle over every pixel darker than gray 245, which gives the bounding box of
    // what was printed.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 245)
                printed |= QRect(x, y, 1, 1);
    QVERIFY2(printed.width() > page.width() / 2, "the sheet fills the page's width");

    // The printout is the sheet's own image: same proportions, same picture.
    const QImage sheet = calls->image();
    // The ratios must agree within 5 percent: a 1.333 sheet accepts a printed ratio between about
    // 1.267 and 1.400.
    const double printedRatio = double(printed.width()) / printed.height();
    const double sheetRatio = double(sheet.width()) / sheet.height();
    QVERIFY2(qAbs(printedRatio - sheetRatio) < 0.05 * sheetRatio, "proportions kept");
    // Both images are scaled to 40 by 30, ignoring proportions, so they can be compared pixel by
    // pixel.
    const QImage a = page.copy(printed).scaled(40, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = sheet.scaled(40, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qint64 difference = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            difference += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    // The summed gray difference over the 1200 pixels is averaged, and the mean must stay under
    // 40.
    QVERIFY2(difference / (40 * 30) < 40, "the page shows the sheet");
}

void RecordCommandsTest::printWithoutAPagePrintsNothing_data()
{
    QTest::addColumn<QString>("page");
    // Unlike Command4 in absentPageActsOnTheReturnsSheet, which acts on page 0 when no page is
    // stored, Print does nothing for these rows.
    QTest::newRow("absent") << QString();
    QTest::newRow("letters") << QStringLiteral("x");
    QTest::newRow("negative") << QStringLiteral("-1");
}

void RecordCommandsTest::printWithoutAPagePrintsNothing()
{
    QFETCH(QString, page);
    Desk desk(page);
    const QString pdf = desk.env.path(QStringLiteral("out.pdf"));
    desk.dialogs.answerPrinter(pdf);
    desk.main->action("Imprimer")->trigger();
    // The printer dialog is still asked, but no file is written and no sheet is made for page 0.
    QCOMPARE(desk.dialogs.asked().size(), 1);
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(!desk.existing(0));
}

ORVANE_TEST_MAIN(RecordCommandsTest)
#include "tst_recordcommands.moc"
