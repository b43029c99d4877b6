#include "ScriptedDialogs.h"
#include "SheetTesting.h"
#include "StoredKeys.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/SessionWindow.h"
#include "data/records/RecordSource.h"
#include "data/registers/Databases.h"
#include "options/FirstSteps.h"
#include "sheets/SheetWindows.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Orvane;

namespace {

// A fresh desk: temporary settings, and a data folder of the test's own (the
// one the program makes registers in, by the platform's variables).
struct FreshDesk {
    Testing::TestEnvironment env;
    Testing::ScriptedDialogs dialogs;
    std::unique_ptr<App> app;

    FreshDesk()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(env.path(QStringLiteral("data"))));
        qputenv("LOCALAPPDATA",
                QFile::encodeName(QDir::toNativeSeparators(env.path(QStringLiteral("data")))));
    }
    QString dataFolder() const { return env.path(QStringLiteral("data/orvane")); }

    void start()
    {
        app = std::make_unique<App>(env.settings(), dialogs);
        app->start();
    }
    void openSession()
    {
        app->session()
            ->findChild<QLineEdit*>(QStringLiteral("entreesaisie"))
            ->setText(QStringLiteral("Marie"));
        QTest::mouseClick(app->session()->findChild<QPushButton*>(QStringLiteral("okutilisateur")),
                          Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow()));
    }
    FirstStepsWindow* window() const { return app->mainWindow()->firstSteps(); }
    void press(const char* name)
    {
        auto* button = window()->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(button && button->isEnabled(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void type(const char* box, const QString& text)
    {
        window()->findChild<QLineEdit*>(QLatin1String(box))->setText(text);
    }
    QString report() const
    {
        return window()->findChild<QPlainTextEdit*>(QStringLiteral("compterendu"))->toPlainText();
    }
    std::optional<QString> stored(const SettingKey& key) { return env.settings().stored(key); }
};

// What the sqlite3 program prints for `sql` on the file, read only.
QString sqlite3(const QString& file, const QString& sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, sql});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(shell.readAllStandardError());
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

} // namespace

class FirstStepsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void offeredOnlyOnceTheSessionOpensAndOnlyWithoutRegisters_data();
    void offeredOnlyOnceTheSessionOpensAndOnlyWithoutRegisters();
    void emptyRegistersAreMadeStoredAndTakeARecord();
    void demoRegistersAreStored();
    void accessImportRefusalIsToldWithTheToolsReason();
    void badAccessFileIsToldAndNothingStored();
    void badServerAddressIsRefusedAndNothingStored_data();
    void badServerAddressIsRefusedAndNothingStored();
};

void FirstStepsTest::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(),
             "the sqlite3 program (package sqlite3, scripts/deps) is needed");
}

void FirstStepsTest::offeredOnlyOnceTheSessionOpensAndOnlyWithoutRegisters_data()
{
    QTest::addColumn<QString>("stored"); // "cheminbase=..." or empty for none
    QTest::addColumn<bool>("usualFile"); // the usual first file exists, relative to the working folder
    QTest::addColumn<bool>("offered");
    QTest::newRow("nothing stored") << QString() << false << true;
    QTest::newRow("first path stored") << QStringLiteral("cheminbase=/somewhere/a.db") << false << false;
    QTest::newRow("second stored empty") << QStringLiteral("cheminbaseb=") << false << false;
    QTest::newRow("usual file there") << QString() << true << false;
}

void FirstStepsTest::offeredOnlyOnceTheSessionOpensAndOnlyWithoutRegisters()
{
    QFETCH(QString, stored);
    QFETCH(bool, usualFile);
    QFETCH(bool, offered);
    FreshDesk desk;
    if (!stored.isEmpty()) {
        const QString key = stored.section(u'=', 0, 0);
        desk.env.settings().write(key == QLatin1String("cheminbase") ? Testing::Stored::cheminbase
                                                                     : Testing::Stored::cheminbaseb,
                                  stored.section(u'=', 1));
    }
    const QString before = QDir::currentPath();
    if (usualFile) {
#ifdef Q_OS_WIN
        QSKIP("the usual path is the real c:\\orvanev3 on Windows");
#endif
        // Elsewhere the usual Windows path is a name in the working folder.
        QVERIFY(QDir::setCurrent(desk.env.path(QString())));
        QFile usual(QLatin1String(databaseDef(DatabaseFile::First).usualPath));
        QVERIFY(usual.open(QIODevice::WriteOnly));
    }
    desk.start();
    // The start-up window alone, until the name is confirmed.
    QVERIFY(!desk.app->mainWindow());
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible() || w == desk.app->session(), qPrintable(w->objectName()));
    desk.openSession();
    QDir::setCurrent(before);

    FirstStepsWindow* window = desk.window();
    QCOMPARE(window->isVisible(), offered);
    QVERIFY(desk.app->mainWindow()->isVisible());
    QVERIFY(desk.app->session()->isHidden());
    // Not modal: the main window stays usable behind it.
    QVERIFY(!window->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(window->parentWidget(), desk.app->mainWindow());
    QCOMPARE(window->windowTitle(), QStringLiteral("Premiers pas"));
    // Closing it changes nothing; "Outils → Premiers pas…" brings it back.
    window->close();
    QVERIFY(!window->isVisible());
    QCOMPARE(desk.stored(Testing::Stored::cheminbase).has_value(), stored.startsWith(u"cheminbase="));
    QAction* entry = desk.app->mainWindow()->action("premierspasmenu");
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Premiers pas…"));
    entry->trigger();
    QVERIFY(window->isVisible());
}

void FirstStepsTest::emptyRegistersAreMadeStoredAndTakeARecord()
{
    FreshDesk desk;
    desk.start();
    desk.openSession();
    // "Retour" before any choice: the usual path, not there.
    MainWindow* main = desk.app->mainWindow();
    QTest::mouseClick(main->button("Command3"), Qt::LeftButton);
    Sheet* sheet = SheetWindows::of(*main).existing(0);
    QVERIFY(sheet && sheet->isVisible() && !sheet->recordSource().isOpen());

    desk.press("registresvides");
    const QString first = QDir(desk.dataFolder()).filePath(QStringLiteral("orvane2001.mdb"));
    const QString second = QDir(desk.dataFolder()).filePath(QStringLiteral("orvane2001b.mdb"));
    QCOMPARE(desk.stored(Testing::Stored::cheminbase), QDir::toNativeSeparators(first));
    QCOMPARE(desk.stored(Testing::Stored::cheminbaseb), QDir::toNativeSeparators(second));
    QCOMPARE(sqlite3(first, QStringLiteral("SELECT count(*) FROM orvane2001")), QStringLiteral("0"));
    QCOMPARE(sqlite3(second, QStringLiteral("SELECT count(*) FROM location")), QStringLiteral("0"));
    QVERIFY2(desk.report().contains(QDir::toNativeSeparators(first)), qPrintable(desk.report()));

    // The sheet on screen that had no database opens on the new one; a record saved lands in the file.
    QVERIFY2(sheet->recordSource().isOpen(), qPrintable(sheet->recordSource().lastErrorText()));
    QTest::mouseClick(main->button("Command1"), Qt::LeftButton);
    Testing::typeInto(*sheet, QStringLiteral("clientS1"), QStringLiteral("Zoe Martin"));
    QTest::mouseClick(main->button("Command6"), Qt::LeftButton);
    QCOMPARE(sqlite3(first, QStringLiteral("SELECT client || '/' || nomauteur FROM orvane2001")),
             QStringLiteral("Zoe Martin/Marie"));

    // Chosen again: new files beside, the first ones left as they are.
    desk.press("registresvides");
    QCOMPARE(desk.stored(Testing::Stored::cheminbase),
             QDir::toNativeSeparators(QDir(desk.dataFolder()).filePath(QStringLiteral("orvane2001-2.mdb"))));
    QCOMPARE(sqlite3(first, QStringLiteral("SELECT count(*) FROM orvane2001")), QStringLiteral("1"));
}

void FirstStepsTest::demoRegistersAreStored()
{
    FreshDesk desk;
    desk.start();
    desk.openSession();
    desk.press("registresdemo");
    for (const DatabaseDef& database : databaseFiles()) {
        const QString path = QDir(desk.dataFolder()).filePath(QLatin1String(database.fileName));
        QCOMPARE(desk.stored(database.path), QDir::toNativeSeparators(path));
    }
    const QString first = QDir(desk.dataFolder()).filePath(QLatin1String(databaseFiles()[0].fileName));
    QVERIFY(sqlite3(first, QStringLiteral("SELECT count(*) FROM orvane2001")).toInt() > 0);
}

void FirstStepsTest::accessImportRefusalIsToldWithTheToolsReason()
{
    // An Access file of ours without the registers' tables: the tool runs,
    // the window waits on it, and its refusal is told with the tool's reason.
    FreshDesk desk;
    desk.start();
    desk.openSession();
    desk.window()->setImportTool(qEnvironmentVariable("ORVANE_DB_TOOL"));
    desk.type("accesspremier",
              qEnvironmentVariable("ORVANE_FIXTURES") + QStringLiteral("/access/OrvaneJet4.mdb"));
    QSignalSpy finished(desk.window(), &FirstStepsWindow::importFinished);
    desk.press("reprendreaccess");
    // The window says it is at work, and takes no second choice meanwhile.
    QVERIFY(desk.window()->importRunning());
    QVERIFY(!desk.window()->findChild<QPushButton*>(QStringLiteral("registresvides"))->isEnabled());
    QVERIFY(finished.wait(120000));
    QVERIFY2(desk.report().contains(QStringLiteral("holds none of the tables")), qPrintable(desk.report()));
    QVERIFY(!desk.stored(Testing::Stored::cheminbase));
    QVERIFY(!QFileInfo::exists(QDir(desk.dataFolder()).filePath(QStringLiteral("orvane2001.mdb"))));
    QVERIFY(desk.window()->findChild<QPushButton*>(QStringLiteral("registresvides"))->isEnabled());
}

void FirstStepsTest::badAccessFileIsToldAndNothingStored()
{
    FreshDesk desk;
    desk.start();
    desk.openSession();
    desk.window()->setImportTool(qEnvironmentVariable("ORVANE_DB_TOOL"));
    const QString notAccess = desk.env.path(QStringLiteral("notes.mdb"));
    QFile file(notAccess);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an Access file, only some words\n");
    file.close();
    desk.type("accesspremier", notAccess);
    QSignalSpy finished(desk.window(), &FirstStepsWindow::importFinished);
    desk.press("reprendreaccess");
    QVERIFY(finished.wait(120000));
    QVERIFY(!desk.stored(Testing::Stored::cheminbase));
    QVERIFY(!desk.stored(Testing::Stored::cheminbaseb));
    QVERIFY2(desk.report().contains(QStringLiteral("La reprise des fichiers Access a échoué")),
             qPrintable(desk.report()));
    QVERIFY(
        desk.app->mainWindow()->notice().contains(QStringLiteral("La reprise des fichiers Access a échoué")));
    QVERIFY(!QFileInfo::exists(QDir(desk.dataFolder()).filePath(QStringLiteral("orvane2001.mdb"))));
}

void FirstStepsTest::badServerAddressIsRefusedAndNothingStored_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("secret"); // what must never be shown
    QTest::newRow("password") << QStringLiteral("postgresql://desk1:hunter2@db.example/orvane")
                              << QStringLiteral("mot de passe") << QStringLiteral("hunter2");
    QTest::newRow("unknown parameter")
        << QStringLiteral("postgresql://desk1@db.example/orvane?pasword=hunter2") << QStringLiteral("pasword")
        << QStringLiteral("hunter2");
    QTest::newRow("a file path") << QStringLiteral("/tmp/orvane.mdb") << QStringLiteral("pas une adresse")
                                 << QString();
    QTest::newRow("empty") << QString() << QStringLiteral("Tapez l'adresse") << QString();
}

void FirstStepsTest::badServerAddressIsRefusedAndNothingStored()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    QFETCH(QString, secret);
    FreshDesk desk;
    desk.start();
    desk.openSession();
    desk.type("adresseserveur", address);
    desk.press("utiliserserveur");
    QVERIFY(!desk.stored(Testing::Stored::cheminbase));
    QVERIFY(!desk.stored(Testing::Stored::cheminbaseb));
    QVERIFY2(desk.report().contains(reason), qPrintable(desk.report()));
    QVERIFY(desk.report().contains(QStringLiteral("Rien n'a été enregistré"), Qt::CaseInsensitive));
    QVERIFY(desk.app->mainWindow()->notice().contains(reason));
    if (!secret.isEmpty())
        QVERIFY(!desk.report().contains(secret));
}

ORVANE_TEST_MAIN(FirstStepsTest)
#include "tst_firststeps.moc"
