// Nothing typed is lost when the program ends or a sheet closes: the edit is
// stored, or, when the file refuses it, kept beside the settings and put back
// on the sheet at its next opening.
#include "FullDisk.h"
#include "Posix.h"
#include "ScriptedDialogs.h"
#include "StoredKeys.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "data/records/RecordSource.h"
#include "data/recovery/EditRecovery.h"
#include "data/store/Notices.h"
#include "data/system/FileSystem.h"
#include "platform/Windows.h"
#include "sheets/Sheet.h"
#include "sheets/SheetWindows.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Orvane;
using Testing::TestDatabase;

namespace {

// One running program over a first file of three returns.
struct Desk {
    Testing::TestEnvironment& env;
    Testing::ScriptedDialogs dialogs;
    App app{env.settings(), dialogs};
    MainWindow* main = nullptr;

    explicit Desk(Testing::TestEnvironment& environment)
        : env(environment)
    {
        env.settings().write(Testing::Stored::cheminbase, path());
        env.settings().write(Keys::util, QStringLiteral("Marie"));
        main = app.loadMainWindow();
        main->show();
    }
    QString path() const { return env.path(QStringLiteral("first.db")); }

    // The returns sheet opened by its button, waiting at most `busyMs` for a busy file.
    Sheet* openReturns(int busyMs = 100)
    {
        Sheet* sheet = main->sheets().sheet(0);
        sheet->recordSource().setBusyTimeout(busyMs);
        QTest::mouseClick(main->button("Command3"), Qt::LeftButton);
        return sheet;
    }
};

void prepare(Testing::TestEnvironment& env)
{
    TestDatabase db(env.path(QStringLiteral("first.db")));
    QVERIFY(db.create(DatabaseFile::First));
    for (const char* client : {"Alpha", "Bravo", "Charlie"})
        QVERIFY(db.insert(QStringLiteral("orvane2001"),
                          {{QStringLiteral("client"), QString::fromLatin1(client)}}));
}

void type(Sheet* sheet, const char* box, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(sheet->box(QLatin1String(box)));
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// A field of the n-th return (from 1) as stored.
QVariant stored(const QString& path, int n, const char* field)
{
    const QList<QVariantMap> rows = TestDatabase(path).rows(QStringLiteral("orvane2001"));
    return n <= rows.size() ? rows[n - 1].value(QLatin1String(field)) : QVariant();
}

QString clientOf(const QString& path, int n)
{
    return stored(path, n, "client").toString();
}

// What stands at a path, without following a link: its type bits, and where a link points.
struct Entry {
    PathKind type = PathKind::Nothing;
    QString target;
    bool operator==(const Entry&) const = default;
};

std::optional<Entry> entryAt(const QString& path)
{
    const PathKind kind = lookAt(path, Links::Keep).kind;
    if (kind == PathKind::Nothing)
        return std::nullopt;
    return Entry{kind, QFileInfo(path).symLinkTarget()};
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens and closes the writing end of a named pipe until stopped: frees a
// reader that waits on it, so that a program that blocks fails the test
// rather than hanging it.
class PipeWriter {
public:
    explicit PipeWriter(const QString& path)
        : m_thread([this, name = QFile::encodeName(path)] {
            for (int n = 0; n < 100 && !m_stop; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
#ifndef Q_OS_WIN
                if (n >= 30)
                    if (const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                        ::close(fd);
#endif
            }
        })
    {
    }
    ~PipeWriter()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace

class RecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void endingStoresTheEditOnScreen_data();
    void endingStoresTheEditOnScreen();
    void editTheFileRefusesComesBackAtTheNextOpening_data();
    void editTheFileRefusesComesBackAtTheNextOpening();
    void recoveryFileKeepsValuesAndIsTheOwnersOnly();
    void anythingButARecoveryFileIsPutAsideUnread_data();
    void anythingButARecoveryFileIsPutAsideUnread();
    void editNeitherStoredNorKeptOnAFullDiskIsSaid();
    void editWaitsWhileItsRecordCannotBeReached();
    void busyCursorWhileStoring_data();
    void busyCursorWhileStoring();
    void editThatCannotBeStoredOffersTheWayOut_data();
    void editThatCannotBeStoredOffersTheWayOut();
};

void RecoveryTest::endingStoresTheEditOnScreen_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Quitter button") << "quitter";
    QTest::newRow("Fichier > Quitter") << "quittersur";
    QTest::newRow("main window closed") << "close";
    QTest::newRow("sheet's close box") << "closebox";
}

void RecoveryTest::endingStoresTheEditOnScreen()
{
    QFETCH(QString, how);
    Testing::TestEnvironment env;
    prepare(env);
    Desk desk(env);
    QSignalSpy ended(&desk.app, &App::quitRequested);
    Sheet* sheet = desk.openReturns();
    type(sheet, "clientS1", QStringLiteral("Alpha SA"));

    if (how == QLatin1String("quitter"))
        QTest::mouseClick(desk.main->button("quitter"), Qt::LeftButton);
    else if (how == QLatin1String("quittersur"))
        desk.main->action("quittersur")->trigger();
    else if (how == QLatin1String("close"))
        desk.main->close();
    else
        frameOf(sheet)->close();

    QCOMPARE(ended.count(), how == QLatin1String("closebox") ? 0 : 1);
    QCOMPARE(clientOf(desk.path(), 1), QStringLiteral("Alpha SA"));
    QVERIFY(!QFileInfo::exists(desk.app.mainWindow()->sheets().recovery().filePath()));
}

void RecoveryTest::editTheFileRefusesComesBackAtTheNextOpening_data()
{
    QTest::addColumn<bool>("newRecord");
    QTest::addColumn<bool>("quit"); // else the sheet's close box
    QTest::newRow("edit, Quitter") << false << true;
    QTest::newRow("edit, close box") << false << false;
    QTest::newRow("new record, Quitter") << true << true;
}

void RecoveryTest::editTheFileRefusesComesBackAtTheNextOpening()
{
    QFETCH(bool, newRecord);
    QFETCH(bool, quit);
    Testing::TestEnvironment env;
    prepare(env);
    {
        Desk desk(env);
        QSignalSpy ended(&desk.app, &App::quitRequested);
        Sheet* sheet = desk.openReturns();
        QVERIFY(sheet->recordSource().moveNext()); // on Bravo
        if (newRecord)
            QTest::mouseClick(desk.main->button("Command1"), Qt::LeftButton);
        type(sheet, "clientS1", QStringLiteral("Typed at the desk"));
        {
            const Testing::HeldFile otherDesk(desk.path());
            if (quit)
                QTest::mouseClick(desk.main->button("quitter"), Qt::LeftButton);
            else
                frameOf(sheet)->close();
        }
        // The program ends (or the sheet goes) all the same, and says where the edit went.
        QCOMPARE(ended.count(), quit ? 1 : 0);
        QVERIFY(desk.main->notice().contains(QStringLiteral("gardée")));
        QCOMPARE(desk.main->sheets().recovery().all().size(), 1);
        QCOMPARE(clientOf(desk.path(), 2), QStringLiteral("Bravo"));
    }

    // The next session: the sheet opens on the record with the edit back, not yet stored.
    Desk desk(env);
    Sheet* sheet = desk.openReturns();
    QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Typed at the desk"));
    QVERIFY(sheet->recordSource().isModified());
    QCOMPARE(sheet->recordSource().isNewPending(), newRecord);
    QVERIFY(desk.main->notice().contains(QStringLiteral("remise sur la fiche")));
    QVERIFY(!QFileInfo::exists(desk.main->sheets().recovery().filePath()));
    QTest::mouseClick(desk.main->button("Command6"), Qt::LeftButton);
    QCOMPARE(clientOf(desk.path(), newRecord ? 4 : 2), QStringLiteral("Typed at the desk"));
    if (newRecord)
        QCOMPARE(stored(desk.path(), 4, "nomauteur"), QVariant(QStringLiteral("Marie")));
}

void RecoveryTest::recoveryFileKeepsValuesAndIsTheOwnersOnly()
{
    Testing::TestEnvironment env;
    EditRecovery recovery(env.path(QStringLiteral("config")));
    RecoveredEdit edit{QStringLiteral("/srv/a b/first.db"),
                       QStringLiteral("tablep"),
                       7,
                       {{QStringLiteral("clientp"), QStringLiteral("Émile \"le\" Grand")},
                        {QStringLiteral("motifp"), QVariant()}},
                       {}};
    QVERIFY(recovery.keep(edit));
    QVERIFY(recovery.keep({QStringLiteral("/srv/a b/first.db"),
                           QStringLiteral("appels"),
                           std::nullopt,
                           {{QStringLiteral("nomclientAp"), QStringLiteral("x")}},
                           {}}));
    QCOMPARE(Testing::othersAccess(recovery.filePath()), QFile::Permissions());

    QVERIFY(!recovery.take(QStringLiteral("/srv/other.db"), QStringLiteral("tablep")));
    const std::optional<RecoveredEdit> back =
        recovery.take(QStringLiteral("/srv/a b/first.db"), QStringLiteral("TABLEP"));
    QVERIFY(back);
    QCOMPARE(back->key, std::optional<qint64>(7));
    QCOMPARE(back->values, edit.values);
    QVERIFY(back->values[1].second.isNull());
    QVERIFY(!back->savedAt.isEmpty());
    QCOMPARE(recovery.all().size(), 1);
    QVERIFY(!recovery.all().first().key);
    QVERIFY(recovery.take(QStringLiteral("/srv/a b/first.db"), QStringLiteral("appels")));
    QVERIFY(!QFileInfo::exists(recovery.filePath()));

    // A damaged file is put aside, never written over.
    QFile damaged(recovery.filePath());
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("[{\"database\": \"/srv/a b/first.db\", \"tab");
    damaged.close();
    QVERIFY(recovery.keep(edit));
    QCOMPARE(recovery.all().size(), 1);
    const QStringList aside =
        QDir(env.path(QStringLiteral("config"))).entryList({QStringLiteral("recovery.json.damaged-*")});
    QCOMPARE(aside.size(), 1);
}

void RecoveryTest::anythingButARecoveryFileIsPutAsideUnread_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("link to a zero device") << "device";
    QTest::newRow("link to a file elsewhere") << "elsewhere";
    QTest::newRow("link loop") << "loop";
    QTest::newRow("folder") << "folder";
    QTest::newRow("far too big") << "big";
}

// A pipe blocked the program for good at a sheet's opening, a link to a zero
// device ran it out of memory, a link elsewhere was read and written through.
// Whatever stands at the name is renamed aside as it is, unread; the sheet
// opens on its records and an edit kept later goes to a new file of its own.
void RecoveryTest::anythingButARecoveryFileIsPutAsideUnread()
{
    QFETCH(QString, what);
    Testing::TestEnvironment env;
    prepare(env);
    const QString folder = env.path(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = EditRecovery(folder).filePath();
    // An edit of Bravo kept in a file elsewhere, which a link points to.
    const QString elsewhere = env.path(QStringLiteral("elsewhere.json"));
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write(QStringLiteral(R"([{"database": "%1", "table": "orvane2001", "key": 2,
                                    "values": [["client", "Read through a link"]], "savedAt": ""}])")
                     .arg(env.path(QStringLiteral("first.db")))
                     .toUtf8());
    target.close();
    QVERIFY(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                 QFile::ReadOther));
    const QByteArray elsewhereBefore = contents(elsewhere);

    if (what == QLatin1String("fifo")) {
        ORVANE_POSIX(Testing::makeFifo(path), "named pipe in a folder");
    } else if (what == QLatin1String("device")) {
        // A zero device of the test's own, never the system's.
        const QString zero = env.path(QStringLiteral("zero"));
        if (!Testing::makeDevice(zero, 1, 5))
            QSKIP("a device node can be made by root only");
        QVERIFY(Testing::makeSymlink(zero, path));
    } else if (what == QLatin1String("elsewhere")) {
        ORVANE_POSIX(Testing::makeSymlink(elsewhere, path), "symbolic link for a test");
    } else if (what == QLatin1String("loop")) {
        ORVANE_POSIX(Testing::makeSymlink(QStringLiteral("recovery.json"), path), "symbolic link for a test");
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(EditRecovery::kMaxBytes + 1));
    }
    const std::optional<Entry> before = entryAt(path);
    QVERIFY(before);

    Desk desk(env);
    Sheet* sheet = nullptr;
    QElapsedTimer opening;
    opening.start();
    {
        const PipeWriter freesABlockedReader(path);
        sheet = desk.openReturns();
    }
    QVERIFY2(opening.elapsed() < 2500, qPrintable(QString::number(opening.elapsed())));
    QVERIFY2(
        desk.main->notice().startsWith(QStringLiteral("Fichier de récupération des saisies mis de côté")),
        qPrintable(desk.main->notice()));
    QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Alpha"));
    QVERIFY(!sheet->recordSource().isModified());
    QVERIFY(!entryAt(path));
    const QStringList aside = QDir(folder).entryList({QStringLiteral("recovery.json.set-aside-*")},
                                                     QDir::AllEntries | QDir::System | QDir::Hidden);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(entryAt(QDir(folder).filePath(aside[0])), before);

    // An edit the file refuses is kept in a new file of the owner's only, the
    // file a link pointed to left as it was.
    type(sheet, "clientS1", QStringLiteral("Alpha SA"));
    {
        const Testing::HeldFile otherDesk(desk.path());
        frameOf(sheet)->close();
    }
    QVERIFY(desk.main->notice().contains(QStringLiteral("gardée")));
    QCOMPARE(entryAt(path)->type, PathKind::File);
    QCOMPARE(Testing::othersAccess(path), QFile::Permissions());
    QCOMPARE(desk.main->sheets().recovery().all().size(), 1);
    QCOMPARE(contents(elsewhere), elsewhereBefore);
    QCOMPARE(QFileInfo(elsewhere).permissions() & QFile::ReadOther, QFile::ReadOther);
}

// The recovery file's last bytes are written as it closes: on a full disk
// they never landed, and the edit was said to be kept in an empty file.
void RecoveryTest::editNeitherStoredNorKeptOnAFullDiskIsSaid()
{
    Testing::TestEnvironment env;
    prepare(env);
    const Testing::FullDisk disk(env.path(QStringLiteral("config")));
    if (!disk.valid())
        QSKIP("a tmpfs can be mounted by root only");
    Desk desk(env);
    Sheet* sheet = desk.openReturns();
    type(sheet, "clientS1", QStringLiteral("Alpha SA"));
    QVERIFY(disk.fill());
    {
        const Testing::HeldFile otherDesk(desk.path());
        frameOf(sheet)->close();
    }
    QVERIFY2(desk.main->notice().startsWith(QStringLiteral("Saisie perdue")),
             qPrintable(desk.main->notice()));
    QVERIFY(!QFileInfo::exists(desk.main->sheets().recovery().filePath()));
    QCOMPARE(QDir(disk.path(QStringLiteral("."))).entryList({QStringLiteral("recovery*")}), QStringList());
}

void RecoveryTest::editWaitsWhileItsRecordCannotBeReached()
{
    Testing::TestEnvironment env;
    prepare(env);
    Desk desk(env);
    Sheet* sheet = desk.openReturns();
    // An edit of Bravo (key 2) kept earlier.
    RecoveredEdit edit{sheet->recordSource().databaseName(),
                       QStringLiteral("orvane2001"),
                       2,
                       {{QStringLiteral("client"), QStringLiteral("Bravo corrected")}},
                       {}};
    QVERIFY(desk.main->sheets().recovery().keep(edit));
    {
        // The file is held at the opening: the edit stays kept, on no other record.
        const Testing::HeldFile otherDesk(desk.path());
        QTest::mouseClick(desk.main->button("Command3"), Qt::LeftButton);
    }
    QVERIFY(!sheet->recordSource().isModified());
    QCOMPARE(desk.main->sheets().recovery().all().size(), 1);
    // The next opening puts it on its record.
    QTest::mouseClick(desk.main->button("Command3"), Qt::LeftButton);
    QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Bravo corrected"));
    QTest::mouseClick(desk.main->button("Command6"), Qt::LeftButton);
    QCOMPARE(clientOf(desk.path(), 2), QStringLiteral("Bravo corrected"));
    QCOMPARE(TestDatabase(desk.path()).rows(QStringLiteral("orvane2001")).size(), 3);
    QVERIFY(desk.main->sheets().recovery().all().isEmpty());
}

void RecoveryTest::busyCursorWhileStoring_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Quitter button") << "quitter";
    QTest::newRow("sheet's close box") << "closebox";
}

// Storing the edit on screen waits on the database: the user sees the busy
// cursor for as long as it lasts, and the usual one afterwards.
void RecoveryTest::busyCursorWhileStoring()
{
    QFETCH(QString, how);
    Testing::TestEnvironment env;
    prepare(env);
    Desk desk(env);
    Sheet* sheet = desk.openReturns();
    // A new record: storing it also reads back the record shown before it,
    // which the sheet shows again.
    QTest::mouseClick(desk.main->button("Command1"), Qt::LeftButton);
    type(sheet, "clientS1", QStringLiteral("Delta SA"));
    QList<Qt::CursorShape> seen;
    connect(&sheet->recordSource(), &RecordSource::currentChanged, this, [&seen] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen << (cursor ? cursor->shape() : Qt::ArrowCursor);
    });

    if (how == QLatin1String("quitter"))
        QTest::mouseClick(desk.main->button("quitter"), Qt::LeftButton);
    else
        frameOf(sheet)->close();

    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen, QList<Qt::CursorShape>(seen.size(), Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(clientOf(desk.path(), 4), QStringLiteral("Delta SA"));
}

void RecoveryTest::editThatCannotBeStoredOffersTheWayOut_data()
{
    QTest::addColumn<bool>("newer"); // else a file this account may not write
    QTest::newRow("read-only file") << false;
    QTest::newRow("register of a newer program") << true;
}

// A move refused because the edit can never be stored says so, with
// "Abandonner la saisie" in the notice panel; the sheet said at its opening
// that the register is read only.
void RecoveryTest::editThatCannotBeStoredOffersTheWayOut()
{
    QFETCH(bool, newer);
    Testing::TestEnvironment env;
    prepare(env);
    const QString path = env.path(QStringLiteral("first.db"));
    std::function<void()> undo = [] {};
    auto undone = qScopeGuard([&] { undo(); });
    if (newer) {
        // Written by the sqlite3 program, as a newer Orvane would leave it.
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {path, QStringLiteral("PRAGMA user_version = 99;")});
        QVERIFY(shell.waitForFinished() && shell.exitCode() == 0);
    }
#ifdef Q_OS_WIN
    if (!newer)
        QSKIP("under Wine a read-only file does not stop this machine's root");
#endif
    const QByteArray before = contents(path);
    {
        Desk desk(env);
        if (!newer) {
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            if (Testing::runsAsRoot()) {
                // Permissions do not stop root: the desk goes on as nobody, who
                // may read the test's folder (its settings included) and no more.
                const QFile::Permissions folder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther;
                QDirIterator entries(env.path(QString()),
                                     QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                     QDirIterator::Subdirectories);
                QFile::setPermissions(env.path(QString()), folder);
                while (entries.hasNext()) {
                    const QFileInfo entry(entries.next());
                    if (entry.isDir())
                        QFile::setPermissions(entry.filePath(), folder);
                    else if (entry.filePath() != QFileInfo(path).filePath())
                        QFile::setPermissions(entry.filePath(), entry.permissions() | QFile::ReadOther);
                }
                QVERIFY(Testing::actAs(65534));
                undo = [] {
                    if (!Testing::actAs(0))
                        qFatal("cannot take root back");
                };
            }
        }
        Sheet* sheet = desk.openReturns();
        const QString location = sheet->recordSource().location().displayName();
        QCOMPARE(desk.main->notice(), newer ? Notices::newerSchema(location) : Notices::readOnly(location));
        QPushButton* abandon = desk.main->abandonButton();
        QVERIFY(!abandon->isVisible());

        type(sheet, "clientS1", QStringLiteral("Typed at the desk"));
        // ">" twice: held on the record, told why and what to do, each time.
        for (int press = 0; press < 2; ++press) {
            QTest::mouseClick(sheet->navButton(Sheet::Move::Next), Qt::LeftButton);
            QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Typed at the desk"));
            QVERIFY2(desk.main->notice().startsWith(QStringLiteral("Fiche non quittée")),
                     qPrintable(desk.main->notice()));
            QVERIFY(desk.main->notice().contains(newer ? QStringLiteral("version plus récente")
                                                       : QStringLiteral("lecture seule")));
            QVERIFY(abandon->isVisible());
            QCOMPARE(abandon->text(), QStringLiteral("Abandonner la saisie"));
        }
        // The way out: the edit goes, the next move is made, the button goes.
        QTest::mouseClick(abandon, Qt::LeftButton);
        QVERIFY(!abandon->isVisible());
        QVERIFY(!sheet->recordSource().isModified());
        QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Alpha"));
        QTest::mouseClick(sheet->navButton(Sheet::Move::Next), Qt::LeftButton);
        QCOMPARE(sheet->boxText(u"clientS1"), QStringLiteral("Bravo"));
        QVERIFY(!abandon->isVisible());
    }
    QCOMPARE(contents(path), before);
}

ORVANE_TEST_MAIN(RecoveryTest)
#include "tst_recovery.moc"
