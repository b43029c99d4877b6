// The "Outils" menu: the register list read a window at a time, its filter,
// the overdue list and the export to CSV, in their windows. The reader's
// filter, the overdue cases and the export's rows on both engines are in
// tests/data/tst_registerlist.cpp.
#include "CsvReading.h"
#include "MainWindowFrame.h"
#include "Posix.h"
#include "SideConnection.h"
#include "StoredKeys.h"
#include "TestDatabase.h"
#include "TestMain.h"
#include "commands/SheetOpener.h"
#include "data/exchange/Csv.h"
#include "data/records/Overdue.h"
#include "data/records/RecordSource.h"
#include "data/records/RegisterList.h"
#include "data/store/SearchKeyColumn.h"
#include "data/system/FileSystem.h"
#include "desk/ChaseWindow.h"
#include "desk/DossierWindow.h"
#include "desk/MachineWindow.h"
#include "lists/HistoryWindow.h"
#include "lists/ListWindow.h"
#include "lists/Lists.h"
#include "lists/OverdueWindow.h"
#include "lists/RegisterListModel.h"
#include "sheets/SheetWindows.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace Orvane;
using namespace Orvane::Testing;

namespace {

constexpr int kMillion = 1000000;

const TableDef& returnsTable()
{
    return registerTables()[0];
}

// Runs statements on the file at `path` in one transaction.
bool execute(const QString& path, const QStringList& statements)
{
    Testing::SideConnection side(path);
    bool ok = side.isOpen() && side.db().transaction();
    QSqlQuery query(side.db());
    for (const QString& statement : statements)
        if (ok && !query.exec(statement)) {
            qWarning() << query.lastError().text();
            ok = false;
        }
    return ok && side.db().commit();
}

// Gives the returns of the file at `path` their folded search key, as a record source opening it does.
bool completeKeys(const QString& path)
{
    Testing::SideConnection side(path);
    return side.isOpen() && completeSearchKey(side.db(), returnsTable());
}

// The query plan of `statement` with its two values bound, one line per step.
QStringList queryPlan(const QString& path, const QString& statement)
{
    QStringList plan;
    Testing::SideConnection side(path);
    if (side.isOpen()) {
        QSqlQuery query(side.db());
        query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + statement);
        query.addBindValue(0);
        query.addBindValue(200);
        if (query.exec())
            while (query.next())
                plan << query.value(3).toString();
    }
    return plan;
}

// The text of the PDF file at `path` as poppler's pdftotext reads it; none
// when the file is no PDF or cannot be read. Under Windows, where pdftotext
// does not run, a null text once the file is seen to be a PDF.
std::optional<QString> pdfText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.read(5).startsWith("%PDF-"))
        return std::nullopt;
#ifdef Q_OS_WIN
    return QString();
#else
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!text.waitForFinished(30000) || text.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(text.readAllStandardOutput());
#endif
}

QString daysAgo(int days)
{
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

class ListsTest : public QObject {
    Q_OBJECT
private slots:
    void millionRowsFirstScreenWithoutScan();
    void listWindowFiltersAndOpensTheRecord();
    void overdueWindowOpensTheCase();
    void dossierOfTheSheetsCustomerOpensItsRecords();
    void machineStoryOfTheSheetsSerialOpensItsRecords();
    void chasesRecordedThenPrintedAsLetters();
    void exportQuotesAndNeutralisesFormulas();
    void exportWritesOnlyAFileOrANewName_data();
    void exportWritesOnlyAFileOrANewName();
    void historyWindowShowsChangesAndDeletedRecords();

private:
    // A first file with the returns `clients` (customer name, then date of agreement, closed date).
    QString firstFile(TestEnvironment& env, const QList<QStringList>& returns);
};

QString ListsTest::firstFile(TestEnvironment& env, const QList<QStringList>& returns)
{
    const QString path = env.path(QStringLiteral("first.mdb"));
    const TestDatabase db(path);
    if (!db.create(DatabaseFile::First))
        return {};
    for (const QStringList& r : returns) {
        QVariantMap values{{"client", r.value(0)}, {"materiel", r.value(3)}};
        if (!r.value(1).isEmpty())
            values.insert("dateaccord", r.value(1));
        if (!r.value(2).isEmpty())
            values.insert("dateretourclient", r.value(2));
        if (!db.insert(QStringLiteral("orvane2001"), values))
            return {};
    }
    return path;
}

void ListsTest::millionRowsFirstScreenWithoutScan()
{
    TestEnvironment env;
    const QString path = env.path(QStringLiteral("big.mdb"));
    QVERIFY(TestDatabase(path).create(DatabaseFile::First));
    QVERIFY(execute(
        path,
        {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                        "INSERT INTO orvane2001 (client, materiel, emetteur, naccord, dateaccord, motif, "
                        "daterecp, parquirecep, intervention, parquiinterv) "
                        "SELECT 'Client ' || i, 'Imprimante ' || i, 'Sophie Garnier', 'RA-' || i, "
                        "'12/03/2024', 'Bourrage papier répété dans le bac 2, ne s''allume plus.', "
                        "'14/03/2024', 'Julien Perrin', 'Remplacement du rouleau d''entraînement.', "
                        "'Marc Rousseau' FROM n")
             .arg(kMillion)}));

    QElapsedTimer timer;
    timer.start();
    // Every field of the returns sheet, the customer first.
    const QStringList columns{"client",       "materiel",     "emetteur",        "naccord",
                              "dateaccord",   "motif",        "daterecp",        "parquirecep",
                              "intervention", "parquiinterv", "dateretourclient"};
    auto reader = std::make_unique<RegisterReader>(Location::file(path), returnsTable(), columns);
    RegisterListModel model(std::move(reader), columns);
    const qint64 firstScreenMs = timer.elapsed();
    qInfo("first screen of %d rows: %lld ms", kMillion, firstScreenMs);
    QCOMPARE(model.rowCount(), RegisterReader::kWindowRows);
    QCOMPARE(model.reader().rowsRead(), qint64(RegisterReader::kWindowRows));
    QVERIFY2(firstScreenMs < 1000, qPrintable(QString::number(firstScreenMs)));

    // One window is one seek on the key: no step of the plan scans the table.
    const QStringList plan = queryPlan(path, model.reader().windowStatement());
    QVERIFY2(plan.size() == 1 && plan[0].startsWith("SEARCH") && plan[0].contains("PRIMARY KEY"),
             qPrintable(plan.join(" / ")));

    // More rows continue along the key where the last window stopped.
    QVERIFY(model.canFetchMore({}));
    QCOMPARE(model.idAt(199), 200);
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 2 * RegisterReader::kWindowRows);
    QCOMPARE(model.idAt(200), 201);
    QCOMPARE(model.data(model.index(399, 0)).toString(), QStringLiteral("Client 400"));

    // Rows written without their folded search key (an older program's): the
    // filter is tested here, row by row. One matching nowhere reads every row.
    timer.restart();
    model.setFilter(QStringLiteral("introuvable"));
    const qint64 scanMs = timer.elapsed();
    qInfo("substring filter over %d rows: %lld ms", kMillion, scanMs);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.reader().rowsRead(), qint64(kMillion));
    QVERIFY(!model.canFetchMore({}));
    // One matching early fills its window after reading a first batch only.
    // ("Client 5", 50 to 59, 500 to 599, 5000 to 5088.)
    model.setFilter(QStringLiteral("CLIENT 5"));
    QCOMPARE(model.rowCount(), RegisterReader::kWindowRows);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("Client 5"));
    QCOMPARE(model.data(model.index(199, 0)).toString(), QStringLiteral("Client 5088"));
    QCOMPARE(model.reader().rowsRead(), qint64(5088));
}

void ListsTest::listWindowFiltersAndOpensTheRecord()
{
    MainWindowFrame f;
    const QString path =
        firstFile(f.env, {{"Dupont"}, {"Durand"}, {"Hélène Dupré", "", "", "Scanner"}, {"Martin"}});
    QVERIFY(!path.isEmpty());
    // The folded names a record source writes on first opening the file: the filter seeks on them.
    QVERIFY(completeKeys(path));
    f.env.settings().write(Testing::Stored::cheminbase, path);
    f.env.settings().write(Keys::page, QStringLiteral("0"));

    f.main->action("liste")->trigger();
    auto* list = f.main->mdiArea()->findChild<ListWindow*>(QStringLiteral("listeretour"));
    QVERIFY(list && list->isVisible());
    QTableView* table = list->table();
    QCOMPARE(table->model()->rowCount(), 4);
    // The sheet's fields in the sheet's order, under the sheet's captions.
    QCOMPARE(table->model()->columnCount(), int(registerViews()[0].sheet.fields.size()));
    QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Emetteur"));
    QCOMPARE(table->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Client"));

    auto* filter = list->findChild<QLineEdit*>(QStringLiteral("filtre"));
    QVERIFY(filter);
    QTest::keyClicks(filter, QStringLiteral("DUPRE"));
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->index(0, 3).data().toString(), QStringLiteral("Hélène Dupré"));
    auto* count = list->findChild<QLabel*>(QStringLiteral("compte"));
    QVERIFY(count);
    QCOMPARE(count->text(), QStringLiteral("1 fiche(s)"));
    // A name that starts with the text shows at once; the read of the others
    // that follows finds none, and the count says the list is complete.
    filter->clear();
    QTest::keyClicks(filter, QStringLiteral("dur"));
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(table->model()->rowCount(), 1);
    QTRY_COMPARE(count->text(), QStringLiteral("1 fiche(s)"));
    // Typing alone applies the filter once typing pauses. The names that start
    // with it first, in name order; then the one that contains it.
    filter->clear();
    QTest::keyClicks(filter, QStringLiteral("du"));
    QTRY_COMPARE(table->model()->rowCount(), 3);
    QCOMPARE(table->model()->index(0, 3).data().toString(), QStringLiteral("Dupont"));
    QCOMPARE(table->model()->index(2, 3).data().toString(), QStringLiteral("Hélène Dupré"));
    QTRY_COMPARE(count->text(), QStringLiteral("3 fiche(s)"));

    // A double-click shows the record on its sheet, the sheet opened as its button opens it.
    const QRect cell = table->visualRect(table->model()->index(1, 3));
    // (The press of a double-click comes first, as from a real mouse.)
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    Sheet* sheet = SheetWindows::of(*f.main).existing(0);
    QVERIFY(sheet && sheet->isVisible());
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Durand"));

    // Enter on a row does the same.
    table->setFocus();
    table->setCurrentIndex(table->model()->index(2, 0));
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Hélène Dupré"));
    QCOMPARE(sheet->boxText("materielS1"), QStringLiteral("Scanner"));

    // A record deleted meanwhile is not shown; the status bar says why.
    QVERIFY(execute(path, {QStringLiteral("DELETE FROM orvane2001 WHERE client = 'Dupont'")}));
    auto* windows = f.main->findChild<ListWindows*>(QStringLiteral("listWindows"));
    QVERIFY(windows);
    QVERIFY(!windows->openRecord(0, 1));
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Hélène Dupré"));
    QVERIFY(f.main->notice().contains(QStringLiteral("n'existe plus")));
    QVERIFY(f.dialogs.allAnswered());
}

void ListsTest::overdueWindowOpensTheCase()
{
    MainWindowFrame f;
    const QString first =
        firstFile(f.env, {{"Ancien", daysAgo(40)}, {"Récent", daysAgo(5)}, {"Illisible", "hier"}});
    QVERIFY(!first.isEmpty());
    QVERIFY(
        TestDatabase(first).insert("appels", {{"nomclientAp", "Très ancien"}, {"dateappelG", daysAgo(400)}}));
    f.env.settings().write(Testing::Stored::cheminbase, first);

    f.main->action("enretard")->trigger();
    auto* window = f.main->mdiArea()->findChild<OverdueWindow*>(QStringLiteral("enretardorv"));
    QVERIFY(window && window->isVisible());
    // 30 days unless set.
    QCOMPARE(window->daysBox()->value(), 30);
    QTableWidget* overdue = window->overdueTable();
    QCOMPARE(overdue->rowCount(), 2);
    QCOMPARE(overdue->item(0, 0)->text(), QStringLiteral("Appels"));
    QCOMPARE(overdue->item(0, 1)->text(), QStringLiteral("Très ancien"));
    QCOMPARE(overdue->item(0, 3)->text(), QStringLiteral("400"));
    QCOMPARE(overdue->item(1, 2)->text(), daysAgo(40));
    QCOMPARE(window->unreadableTable()->rowCount(), 1);
    QCOMPARE(window->unreadableTable()->item(0, 2)->text(), QStringLiteral("hier"));

    // A new number of days is kept in the settings and applies at once.
    window->daysBox()->setValue(4);
    emit window->daysBox()->editingFinished();
    QCOMPARE(f.env.settings().read(Reads::overdueDays), QStringLiteral("4"));
    QCOMPARE(overdue->rowCount(), 3);

    const QRect cell = overdue->visualItemRect(overdue->item(1, 1));
    QTest::mouseClick(overdue->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(overdue->viewport(), Qt::LeftButton, {}, cell.center());
    Sheet* sheet = SheetWindows::of(*f.main).existing(0);
    QVERIFY(sheet && sheet->isVisible());
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Ancien"));
    QCOMPARE(f.env.settings().read(Reads::activePage), QStringLiteral("0"));
}

// "À relancer": the loan past its days with the telephone of the customer's
// call, chased with a note (off the list for the day, its line in the
// history window), then a letter per case printed to PDF, the address escaped.
void ListsTest::chasesRecordedThenPrintedAsLetters()
{
    MainWindowFrame f;
    const QString first = firstFile(f.env, {});
    QVERIFY(!first.isEmpty());
    const TestDatabase db(first);
    QVERIFY(db.insert("tablep",
                      {{"clientp", "Dupont SA"}, {"dateaccordp", daysAgo(40)}, {"materielp", "Portable"}}));
    QVERIFY(db.insert("appels", {{"nomclientAp", "DUPONT SA"},
                                 {"dateappelG", daysAgo(50)},
                                 {"dateresolutiong", daysAgo(45)},
                                 {"telephoneAp", "04 00 00 00 01"},
                                 {"adresseAp", "1 rue <Neuve> & fils"},
                                 {"VilleAp", "Lyon"}}));
    QVERIFY(db.insert("appels",
                      {{"nomclientAp", "Martin"}, {"dateappelG", daysAgo(10)}, {"produitAp", "Traceur"}}));
    f.env.settings().write(Testing::Stored::cheminbase, first);
    f.env.settings().write(Keys::util, QStringLiteral("Marie"));
    // The second file's registers are not in use at this desk.
    for (const char* table : {"location", "vente"})
        f.env.settings().write(findTable(QString::fromLatin1(table))->useKey, QStringLiteral("0"));

    f.main->action("relancesmenu")->trigger();
    auto* window = f.main->mdiArea()->findChild<ChaseWindow*>(QStringLiteral("arelancer"));
    QVERIFY(window && window->isVisible());
    QTableWidget* cases = window->caseTable();
    QCOMPARE(cases->rowCount(), 2);
    QCOMPARE(cases->item(0, 1)->text(), QStringLiteral("Dupont SA"));
    QCOMPARE(cases->item(0, 2)->text(), QStringLiteral("04 00 00 00 01"));
    QCOMPARE(cases->item(0, 5)->text(), QStringLiteral("10"));
    QCOMPARE(cases->item(1, 1)->text(), QStringLiteral("Martin"));
    QVERIFY2(window->messageLabel()->text().contains(QStringLiteral("laissés de côté")),
             qPrintable(window->messageLabel()->text()));

    // Nothing chosen: nothing written, the note stays.
    window->noteBox()->setText(QStringLiteral("message laissé"));
    window->findChild<QPushButton*>(QStringLiteral("relancer"))->click();
    QCOMPARE(window->noteBox()->text(), QStringLiteral("message laissé"));
    cases->selectRow(0);
    window->findChild<QPushButton*>(QStringLiteral("relancer"))->click();
    QVERIFY2(window->messageLabel()->text().startsWith(QStringLiteral("1 relance(s) enregistrée(s).")),
             qPrintable(window->messageLabel()->text()));
    QVERIFY(window->noteBox()->text().isEmpty());
    QCOMPARE(cases->rowCount(), 1);
    const QList<QVariantMap> lines = db.rows(QStringLiteral("historique"));
    QVERIFY(lines.size() == 1);
    QCOMPARE(lines[0].value(QStringLiteral("action")).toString(), QStringLiteral("relance"));
    QCOMPARE(lines[0].value(QStringLiteral("nouveau")).toString(), QStringLiteral("message laissé"));
    QCOMPARE(lines[0].value(QStringLiteral("utilisateur")).toString(), QStringLiteral("Marie"));

    // Shown in the record's history.
    QVERIFY(f.main->findChild<ListWindows*>(QStringLiteral("listWindows"))->openRecord(1, 1));
    f.main->action("historique")->trigger();
    auto* history = f.main->mdiArea()->findChild<QTableWidget*>(QStringLiteral("historiqueLignes"));
    QVERIFY(history && history->rowCount() == 1);
    QCOMPARE(history->item(0, 3)->text(), QStringLiteral("Relance"));
    QCOMPARE(history->item(0, 6)->text(), QStringLiteral("message laissé"));

    // A letter per case, one page each, the name escaped.
    QVERIFY(db.insert("tablep", {{"clientp", "Roux <SA>"}, {"dateaccordp", daysAgo(35)}}));
    window->refresh();
    QCOMPARE(cases->rowCount(), 2);
    const QString pdf = f.env.path(QStringLiteral("lettres.pdf"));
    f.dialogs.answerPrinter(pdf);
    window->findChild<QPushButton*>(QStringLiteral("lettrerelance"))->click();
    const std::optional<QString> printed = pdfText(pdf);
    QVERIFY(printed);
    if (!printed->isNull())
        QVERIFY2(printed->contains(QStringLiteral("Roux <SA>")) &&
                     printed->contains(QStringLiteral("Traceur")) &&
                     printed->count(QStringLiteral("Objet :")) == 2 && printed->count(u'\f') >= 2,
                 qPrintable(*printed));
}

// From a sheet, the dossier of the customer on screen: every spelling of the
// name across the registers in use, the records of those ticked, opened on
// their sheet by a double-click, written as CSV and printed.
void ListsTest::dossierOfTheSheetsCustomerOpensItsRecords()
{
    MainWindowFrame f;
    const QString first = firstFile(
        f.env, {{"Dupont SA", daysAgo(40), "", "Imprimante"}, {"Martin", daysAgo(3), "", "Souris"}});
    QVERIFY(!first.isEmpty());
    const TestDatabase db(first);
    QVERIFY(db.insert("appels", {{"nomclientAp", "DUPONT SA"},
                                 {"dateappelG", daysAgo(2)},
                                 {"produitAp", "Traceur"},
                                 {"numdeserieAp", "SN-77"},
                                 {"telephoneAp", "04 00 00 00 01"}}));
    QVERIFY(db.insert(
        "appels",
        {{"nomclientAp", "Dupont Sàrl"}, {"dateappelG", daysAgo(9)}, {"dateresolutiong", daysAgo(8)}}));
    QVERIFY(db.insert("tablep", {{"clientp", "Dupont SA"}, {"dateaccordp", daysAgo(10)}}));
    f.env.settings().write(Testing::Stored::cheminbase, first);
    f.env.settings().write(Keys::page, QStringLiteral("0"));
    // The loans' register is not in use at this desk.
    f.env.settings().write(findTable(u"tablep")->useKey, QStringLiteral("0"));

    Sheet* sheet = openSheet(*f.main, 0);
    QVERIFY(sheet);
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Dupont SA"));
    f.main->action("dossiermenu")->trigger();
    auto* window = f.main->mdiArea()->findChild<DossierWindow*>(QStringLiteral("dossierclient"));
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->nameBox()->text(), QStringLiteral("Dupont SA"));
    window->finishSearch();
    QListWidget* spellings = window->spellingList();
    QCOMPARE(spellings->count(), 3);
    QCOMPARE(spellings->item(0)->text(), QStringLiteral("DUPONT SA (1)"));
    QCOMPARE(spellings->item(0)->checkState(), Qt::Checked);
    QCOMPARE(spellings->item(1)->checkState(), Qt::Checked);
    // Another name that holds the text is offered, not ticked.
    QCOMPARE(spellings->item(2)->text(), QStringLiteral("Dupont Sàrl (1)"));
    QCOMPARE(spellings->item(2)->checkState(), Qt::Unchecked);
    QTableWidget* records = window->recordTable();
    QCOMPARE(records->rowCount(), 2);
    // Open cases first, newest first; the return is overdue.
    QCOMPARE(records->item(0, 0)->text(), QStringLiteral("Appels"));
    QCOMPARE(records->item(0, 4)->text(), QStringLiteral("SN-77"));
    QCOMPARE(records->item(1, 5)->text(), QStringLiteral("En retard"));
    QVERIFY(window->contactLabel()->text().contains(QStringLiteral("04 00 00 00 01")));
    QVERIFY2(window->messageLabel()->text().contains(QStringLiteral("laissés de côté : Prêt")),
             qPrintable(window->messageLabel()->text()));

    // A name unticked leaves the records.
    spellings->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(records->rowCount(), 1);
    spellings->item(0)->setCheckState(Qt::Checked);

    const QString csv = f.env.path(QStringLiteral("dossier.csv"));
    f.dialogs.answerSaveFile(csv);
    window->findChild<QPushButton*>(QStringLiteral("exporterdossier"))->click();
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<QList<QStringList>> rows = readCsvFile(file.readAll());
    QVERIFY(rows && rows->size() == 3);
    QCOMPARE(rows->at(1).mid(0, 3), (QStringList{"Appels", "1", "DUPONT SA"}));

    const QString pdf = f.env.path(QStringLiteral("dossier.pdf"));
    f.dialogs.answerPrinter(pdf);
    window->findChild<QPushButton*>(QStringLiteral("imprimerdossier"))->click();
    const std::optional<QString> printed = pdfText(pdf);
    QVERIFY(printed);
    if (!printed->isNull())
        QVERIFY2(printed->contains(QStringLiteral("Dossier du client")) &&
                     printed->contains(QStringLiteral("SN-77")),
                 qPrintable(*printed));

    // Blanks and punctuation ask for more.
    window->search(QStringLiteral(" - "));
    QCOMPARE(spellings->count(), 0);
    QVERIFY(window->messageLabel()->text().startsWith(QStringLiteral("Tapez au moins")));

    // Enter on a record shows it on its sheet.
    window->search(QStringLiteral("dupont"));
    window->finishSearch();
    QCOMPARE(records->item(0, 0)->text(), QStringLiteral("Appels"));
    const QRect cell = records->visualItemRect(records->item(0, 1));
    QTest::mouseClick(records->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(records->viewport(), Qt::LeftButton, {}, cell.center());
    Sheet* calls = SheetWindows::of(*f.main).existing(2);
    QVERIFY(calls && calls->isVisible());
    QCOMPARE(calls->recordSource().text(QStringLiteral("numdeserieAp")), QStringLiteral("SN-77"));
}

// From the calls sheet, the story of the machine the call is about: its sale
// and contract, its rental, the return whose equipment text holds the number.
void ListsTest::machineStoryOfTheSheetsSerialOpensItsRecords()
{
    MainWindowFrame f;
    const QString first = firstFile(f.env, {{"Dupont SA", daysAgo(3), "", "Copieur cp 912, bourrage"}});
    QVERIFY(!first.isEmpty());
    QVERIFY(TestDatabase(first).insert(
        "appels", {{"nomclientAp", "Dupont"}, {"dateappelG", daysAgo(2)}, {"numdeserieAp", "CP-912"}}));
    const QString second = f.env.path(QStringLiteral("second.mdb"));
    const TestDatabase sales(second);
    QVERIFY(sales.create(DatabaseFile::Second));
    QVERIFY(sales.insert("vente", {{"nomvente", "Dupont SA"},
                                   {"faitlevente", "01/06/2023"},
                                   {"envoyele", "02/06/2023"},
                                   {"snvente", "cp912"},
                                   {"maintenance", "Non"}}));
    QVERIFY(sales.insert("location", {{"nomloc", "Garage Roux"},
                                      {"dureeduloc", daysAgo(400)},
                                      {"faitleloc", daysAgo(390)},
                                      {"snloc", "CP 912"}}));
    f.env.settings().write(Testing::Stored::cheminbase, first);
    f.env.settings().write(Testing::Stored::cheminbaseb, second);

    Sheet* calls = openSheet(*f.main, 2);
    QVERIFY(calls);
    f.main->action("materielmenu")->trigger();
    auto* window = f.main->mdiArea()->findChild<MachineWindow*>(QStringLiteral("histoiremateriel"));
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->serialBox()->text(), QStringLiteral("CP-912"));
    QTableWidget* records = window->recordTable();
    QStringList shown;
    for (int row = 0; row < records->rowCount(); ++row)
        shown << records->item(row, 0)->text() + QLatin1Char(' ') + records->item(row, 5)->text();
    QCOMPARE(shown, (QStringList{"Appels Ouvert", "Retour Ouvert", "Location Clos", "Vente Clos"}));
    QCOMPARE(window->saleLabel()->text(),
             QStringLiteral("Vendu le 01/06/2023 à Dupont SA. Sans contrat de maintenance."));

    // A number nobody wrote; then only separators.
    window->search(QStringLiteral("XZ-1"));
    QCOMPARE(records->rowCount(), 0);
    QCOMPARE(window->messageLabel()->text(), QStringLiteral("Aucune fiche pour le numéro « XZ-1 »."));
    window->search(QStringLiteral(" -/ "));
    QCOMPARE(window->messageLabel()->text(), QStringLiteral("Tapez le numéro de série du matériel."));

    // Enter on the sale shows it on its sheet.
    window->search(QStringLiteral("cp 912"));
    records->setCurrentCell(3, 1);
    QTest::keyClick(records, Qt::Key_Return);
    Sheet* sale = SheetWindows::of(*f.main).existing(4);
    QVERIFY(sale && sale->isVisible());
    QCOMPARE(sale->recordSource().text(QStringLiteral("snvente")), QStringLiteral("cp912"));
}

void ListsTest::exportQuotesAndNeutralisesFormulas()
{
    MainWindowFrame f;
    const QStringList awkward{"=SOMME(A1:A9)",  "+33 1 23 45", "-12",          "@cmd",
                              "\tTab",          "\rRetour",    "Durand; fils", "Le \"Grand\" garage",
                              "deux\r\nlignes", "une\nligne",  "Éloïse"};
    QList<QStringList> returns;
    for (const QString& name : awkward)
        returns << QStringList{name, "", "", QStringLiteral("mat ") + name};
    returns << QStringList{"Autre client"};
    const QString path = firstFile(f.env, returns);
    QVERIFY(!path.isEmpty());
    f.env.settings().write(Testing::Stored::cheminbase, path);
    f.env.settings().write(Keys::page, QStringLiteral("0"));

    // The whole register when no list is open.
    const QString whole = f.env.path(QStringLiteral("whole.csv"));
    f.dialogs.answerSaveFile(whole);
    f.main->action("exporter")->trigger();
    QCOMPARE(f.dialogs.asked().constLast().kind, AskedDialog::SaveFile);
    QCOMPARE(f.dialogs.asked().constLast().file.initialName, QStringLiteral("orvane2001.csv"));
    QFile wholeFile(whole);
    QVERIFY(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = wholeFile.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const std::optional<QList<QStringList>> records = readCsvFile(bytes);
    QVERIFY(records);
    QCOMPARE(records->size(), awkward.size() + 2);
    QCOMPARE(records->at(0),
             (QStringList{"emetteur", "naccord", "dateaccord", "client", "materiel", "motif", "daterecp",
                          "parquirecep", "dateretourclient", "intervention", "parquiinterv"}));
    for (int i = 0; i < awkward.size(); ++i) {
        const QString& name = awkward[i];
        const bool formula = QStringLiteral("=+-@\t\r").contains(name.front());
        QCOMPARE(records->at(i + 1).value(3), formula ? QLatin1Char('\'') + name : name);
        QCOMPARE(records->at(i + 1).value(4), QStringLiteral("mat ") + name);
        QCOMPARE(records->at(i + 1).size(), 11);
    }
    QVERIFY(f.main->notice().contains(QStringLiteral("12 fiche(s)")));

    // Python's csv module reads the same, where it is installed.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!python.isEmpty()) {
        QProcess process;
        process.start(python, {"-c",
                               "import csv, json, sys\n"
                               "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                               "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n",
                               whole});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), records->size());
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].toVariant().toStringList(), records->at(i));
    }

    // The list in front, as filtered.
    f.main->action("liste")->trigger();
    auto* list = f.main->mdiArea()->findChild<ListWindow*>(QStringLiteral("listeretour"));
    QVERIFY(list);
    QTest::keyClicks(list->findChild<QLineEdit*>(QStringLiteral("filtre")), QStringLiteral("GARAGE"));
    list->applyFilter();
    const QString filtered = f.env.path(QStringLiteral("filtered.csv"));
    f.dialogs.answerSaveFile(filtered);
    f.main->action("exporter")->trigger();
    QFile filteredFile(filtered);
    QVERIFY(filteredFile.open(QIODevice::ReadOnly));
    const std::optional<QList<QStringList>> some = readCsvFile(filteredFile.readAll());
    QVERIFY(some && some->size() == 2);
    QCOMPARE(some->at(1).value(3), QStringLiteral("Le \"Grand\" garage"));

    // Cancelled: nothing written. A folder that does not exist: said, nothing written.
    f.dialogs.answerSaveFile(std::nullopt);
    f.main->action("exporter")->trigger();
    const QString nowhere = f.env.path(QStringLiteral("nowhere/x.csv"));
    f.dialogs.answerSaveFile(nowhere).answerMessage();
    f.main->action("exporter")->trigger();
    QVERIFY(f.dialogs.messages().constLast().startsWith(QStringLiteral("Exportation impossible")));
    QVERIFY(!QFile::exists(nowhere));
    QVERIFY(f.dialogs.allAnswered());
}

void ListsTest::exportWritesOnlyAFileOrANewName_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe") << "fifo"
                                << "est un tube nommé, pas un fichier";
    QTest::newRow("link to a null device") << "device"
                                           << "est un périphérique, pas un fichier";
    QTest::newRow("link loop") << "loop"
                               << "est un lien qui mène à lui-même";
    QTest::newRow("folder") << "folder"
                            << "est un dossier";
    QTest::newRow("existing file") << "file" << QString();
}

// The save dialog asks before a file is replaced (tests/options/tst_filechooser),
// so an existing file is replaced; anything else that stands at the name is
// refused in a message and left as it was.
void ListsTest::exportWritesOnlyAFileOrANewName()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);
    MainWindowFrame f;
    const QString db = firstFile(f.env, {{"Dupont"}, {"=1+1"}});
    QVERIFY(!db.isEmpty());
    f.env.settings().write(Testing::Stored::cheminbase, db);
    f.env.settings().write(Keys::page, QStringLiteral("0"));
    const QString out = f.env.path(QStringLiteral("out.csv"));
    if (what == QLatin1String("fifo")) {
        ORVANE_POSIX(Testing::makeFifo(out), "named pipe in a folder");
    } else if (what == QLatin1String("device")) {
        // A null device of the test's own, never the system's.
        const QString null = f.env.path(QStringLiteral("null"));
        if (!Testing::makeDevice(null, 1, 3))
            QSKIP("a device node can be made by root only");
        QVERIFY(Testing::makeSymlink(null, out));
    } else if (what == QLatin1String("loop")) {
        ORVANE_POSIX(Testing::makeSymlink(QStringLiteral("out.csv"), out), "symbolic link for a test");
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(out));
    } else {
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("replaced\n");
    }
    const FileStatus before = lookAt(out, Links::Keep);
    QVERIFY(before.kind != PathKind::Nothing);
    const QStringList entries = QDir(f.env.path(".")).entryList(QDir::AllEntries | QDir::System);

    f.dialogs.answerSaveFile(out);
    if (!reason.isEmpty())
        f.dialogs.answerMessage();
    f.main->action("exporter")->trigger();
    QVERIFY(f.dialogs.allAnswered());
    const FileStatus after = lookAt(out, Links::Keep);
    if (reason.isEmpty()) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<QList<QStringList>> records = readCsvFile(file.readAll());
        QVERIFY(records && records->size() == 3);
        QCOMPARE(records->at(2).value(3), QStringLiteral("'=1+1"));
        QVERIFY(f.main->notice().contains(QStringLiteral("2 fiche(s)")));
        return;
    }
    QCOMPARE(f.dialogs.messages().constLast(),
             QStringLiteral("Exportation impossible :\n%1 %2 : rien n'y a été écrit.")
                 .arg(QDir::toNativeSeparators(out), reason));
    QVERIFY(after.identity == before.identity);
    QCOMPARE(after.kind, before.kind);
    QCOMPARE(QDir(f.env.path(".")).entryList(QDir::AllEntries | QDir::System), entries);
    if (what == QLatin1String("device")) {
        QCOMPARE(lookAt(f.env.path(QStringLiteral("null")), Links::Keep).kind, PathKind::Device);
    }
}

void ListsTest::historyWindowShowsChangesAndDeletedRecords()
{
    MainWindowFrame f;
    const QString path = firstFile(f.env, {{"Dupont"}, {"Durand"}});
    QVERIFY(!path.isEmpty());
    f.env.settings().write(Testing::Stored::cheminbase, path);
    f.env.settings().write(Keys::util, QStringLiteral("Agnès"));
    auto* windows = f.main->findChild<ListWindows*>(QStringLiteral("listWindows"));
    QVERIFY(windows && windows->openRecord(0, 2));
    Sheet* sheet = SheetWindows::of(*f.main).existing(0);
    auto* box = sheet->findChild<QLineEdit*>(QStringLiteral("materielS1"));
    QVERIFY(box);
    QTest::keyClicks(box, QStringLiteral("Imprimante"));
    f.main->button("Command6")->click();

    f.main->action("historique")->trigger();
    HistoryWindow* history = windows->existingHistory();
    QVERIFY(history && history->isVisible());
    QCOMPARE(history->windowTitle(), QStringLiteral("Historique de la fiche"));
    QCOMPARE(history->pages()->currentIndex(), 0);
    QTableWidget* lines = history->entriesTable();
    QCOMPARE(lines->rowCount(), 1);
    QCOMPARE(lines->item(0, 1)->text(), QStringLiteral("Agnès"));
    QCOMPARE(lines->item(0, 3)->text(), QStringLiteral("Modification"));
    QVERIFY(lines->item(0, 4)->text().contains(QStringLiteral("materiel")));
    QCOMPARE(lines->item(0, 5)->text(), QString());
    QCOMPARE(lines->item(0, 6)->text(), QStringLiteral("Imprimante"));
    // Read-only, and the time shown is local.
    QCOMPARE(lines->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(lines->item(0, 0)->text().left(10), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));

    // Deleted (the sheet then shows the record before it), the record keeps
    // its history, reached through the register's deleted records.
    f.dialogs.answerMessage(Answer::Yes);
    f.main->button("Command5")->click();
    QCOMPARE(sheet->boxText("clientS1"), QStringLiteral("Dupont"));
    f.main->action("historique")->trigger();
    QVERIFY(history->recordLabel()->text().contains(QStringLiteral("n° 1")));
    QVERIFY(history->recordLabel()->text().contains(QStringLiteral("aucune modification")));
    QCOMPARE(lines->rowCount(), 0);
    QTableWidget* deleted = history->deletedTable();
    QCOMPARE(deleted->rowCount(), 1);
    QCOMPARE(deleted->item(0, 1)->text(), QStringLiteral("Agnès"));
    QCOMPARE(deleted->item(0, 2)->text(), QStringLiteral("Durand"));
    history->pages()->setCurrentIndex(1);
    const QRect cell = deleted->visualItemRect(deleted->item(0, 2));
    QTest::mouseClick(deleted->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(deleted->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(history->pages()->currentIndex(), 0);
    QCOMPARE(lines->rowCount(), 3);
    QCOMPARE(lines->item(0, 3)->text(), QStringLiteral("Suppression"));
    QCOMPARE(lines->item(0, 5)->text(), QStringLiteral("Durand"));
    QCOMPARE(lines->item(1, 5)->text(), QStringLiteral("Imprimante"));
    QCOMPARE(lines->item(2, 3)->text(), QStringLiteral("Modification"));
    QVERIFY(history->recordLabel()->text().contains(QStringLiteral("n° 2")));
    QVERIFY(f.dialogs.allAnswered());
}

ORVANE_TEST_MAIN(ListsTest)
#include "tst_lists.moc"
