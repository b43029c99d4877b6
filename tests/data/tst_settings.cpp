/*
 * Checks the settings store, which keeps keyed text values in one ini file per application inside
 * a folder. Each test builds its own test environment and takes its store from it, so no test sees
 * another's files. Written values are checked in three ways: by reading them back, by reading the
 * raw file bytes, and through a second store opened on the same folder. Separate tests cover
 * defaults for absent keys, stored empty text, the flag rule, and damaged or blocked files.
 */
#include "Posix.h"
#include "StoredKeys.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "data/registers/Databases.h"
#include "data/settings/SettingsStore.h"

#include <QFile>
#include <QTest>

using namespace Orvane;

// QtTest runs each private slot as one test; a slot with a _data twin runs once per row that the
// twin adds.
class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void absentGivesEachReadersDefault();
    void storedEmptyTextIsNotAbsent();
    void valuesLandInTheirApplicationFile();
    void textRoundTrips_data();
    void textRoundTrips();
    void flagRule_data();
    void flagRule();
    void damagedOrUnwritableFileNeverStopsTheProgram();
};

// Nothing is stored yet, so every read gives its reader's own default. The same database path read
// gives a path for one table but a null QString for two others, so the default belongs to the read
// and not to the key.
void SettingsTest::absentGivesEachReadersDefault()
{
    Testing::TestEnvironment env;
    SettingsStore& store = env.settings();
    QCOMPARE(store.read(databasePathRead(*findTable(u"orvane2001"))),
             QStringLiteral("c:\\orvanev3\\orvane2001.mdb"));
    QCOMPARE(store.read(databasePathRead(*findTable(u"tablep"))), QString());
    QCOMPARE(store.read(databasePathRead(*findTable(u"location"))), QString());
    QCOMPARE(store.read(Reads::openerPicture), QStringLiteral("c:\\orvanev3\\orvane2.jpg"));
    QCOMPARE(store.read(Reads::optionsConfirmedPicture), QStringLiteral("c:\\orvane\\orvane.jpeg"));
    QCOMPARE(store.read(Reads::pictureChooserPicture), QStringLiteral("c:\\orvane\\orvane2.jpg"));
    QCOMPARE(store.read(Reads::promptPassword), QStringLiteral("lunorix7"));
    QCOMPARE(store.read(Reads::changePassword), QString());
    QCOMPARE(store.read(Reads::activePage), QString());
    QCOMPARE(store.read(Reads::sessionUser), QString());
    // A flag whose key was never stored comes out On, not Unchanged or NotANumber.
    QCOMPARE(store.flag(Testing::Stored::affichepret), Flag::On);
    // stored() reports raw presence: an absent key is an empty optional, which is distinct from
    // any text, even empty text.
    QVERIFY(!store.stored(Keys::page).has_value());
}

void SettingsTest::storedEmptyTextIsNotAbsent()
{
    Testing::TestEnvironment env;
    SettingsStore& store = env.settings();
    // An empty QString is stored as a value. The read then gives empty text instead of the table's
    // default path, and stored() holds an empty string rather than nothing.
    QVERIFY(store.write(Testing::Stored::cheminbase, QString()));
    QCOMPARE(store.read(databasePathRead(*findTable(u"orvane2001"))), QString());
    QCOMPARE(store.stored(Testing::Stored::cheminbase), std::optional<QString>(QString()));
    // The same rule holds for the password key, whose default when absent is non-empty text.
    QVERIFY(store.write(Keys::pass, QString()));
    QCOMPARE(store.read(Reads::promptPassword), QString());
}

void SettingsTest::valuesLandInTheirApplicationFile()
{
    Testing::TestEnvironment env;
    SettingsStore& store = env.settings();
    // util and page go to different files: util to option.ini under [option], page to
    // pageencours.ini under [pgcours].
    QVERIFY(store.write(Keys::util, QStringLiteral("Dupont")));
    QVERIFY(store.write(Keys::page, QStringLiteral("3")));
    QFile option(store.folder() + QStringLiteral("/option.ini"));
    QVERIFY(option.open(QIODevice::ReadOnly));
    // Reading the raw bytes makes the check cover the layout on disk, not only what the store
    // reads back.
    const QByteArray optionText = option.readAll();
    QVERIFY(optionText.contains("[option]"));
    QVERIFY(optionText.contains("util=Dupont"));
    // It holds the password's hash: nobody but its owner reads it.
    QCOMPARE(Testing::othersAccess(option.fileName()), QFileDevice::Permissions());
    QFile page(store.folder() + QStringLiteral("/pageencours.ini"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray pageText = page.readAll();
    QVERIFY(pageText.contains("[pgcours]"));
    QVERIFY(pageText.contains("page=3"));
    // Windows replaces no file that is open.
    page.close();
    // Another store over the same folder sees the value at once: nothing is cached.
    SettingsStore other(store.folder());
    QCOMPARE(other.read(Reads::activePage), QStringLiteral("3"));
    // A write through the second store is seen by the first store too, so nothing is cached in
    // either direction.
    QVERIFY(other.write(Keys::page, QStringLiteral("1")));
    QCOMPARE(store.read(Reads::activePage), QStringLiteral("1"));
}

void SettingsTest::textRoundTrips_data()
{
    // Each row is a text that ini encoding could alter: a lone blank, non-ASCII letters, a comma,
    // backslashes, quotes and '=', text shaped like a serialized-variant marker, and blanks at
    // both ends.
    QTest::addColumn<QString>("text");
    QTest::newRow("one blank") << QStringLiteral(" ");
    QTest::newRow("accents") << QStringLiteral("Hélène Müller");
    QTest::newRow("comma") << QStringLiteral("Dupont, Jean");
    QTest::newRow("windows path") << QStringLiteral("c:\\orvane\\orvane2.jpg");
    QTest::newRow("quotes and equals") << QStringLiteral("a=\"b\"; c");
    QTest::newRow("variant lookalike") << QStringLiteral("@Variant(x)");
    QTest::newRow("leading and trailing blanks") << QStringLiteral("  x  ");
}

void SettingsTest::textRoundTrips()
{
    QFETCH(QString, text);
    Testing::TestEnvironment env;
    // The text is written under util and read back through sessionUser, so both name the same
    // stored value; the read must equal the written text exactly.
    QVERIFY(env.settings().write(Keys::util, text));
    QCOMPARE(env.settings().read(Reads::sessionUser), text);
}

void SettingsTest::flagRule_data()
{
    // Only the exact texts 1 and 0 give On and Off. Other numbers, such as 2, -1 and 1.5, give
    // Unchanged. Text that is no number, and the null string, give NotANumber.
    QTest::addColumn<QString>("text");
    QTest::addColumn<Flag>("flag");
    // What the sheet openers and the other readers (options dialog, start-up
    // window) make of it: 1 on, 0 off, -1 leave the element as it is.
    QTest::addColumn<int>("opener");
    QTest::addColumn<int>("others");
    QTest::newRow("1") << QStringLiteral("1") << Flag::On << 1 << 1;
    QTest::newRow("0") << QStringLiteral("0") << Flag::Off << 0 << 0;
    QTest::newRow("2") << QStringLiteral("2") << Flag::Unchanged << -1 << -1;
    QTest::newRow("-1") << QStringLiteral("-1") << Flag::Unchanged << -1 << -1;
    QTest::newRow("1.5") << QStringLiteral("1.5") << Flag::Unchanged << -1 << -1;
    // NotANumber is the one case where the two readers differ: the sheet opener turns the element
    // off, while the others leave it as it is.
    QTest::newRow("letters") << QStringLiteral("oui") << Flag::NotANumber << 0 << -1;
    QTest::newRow("empty") << QString() << Flag::NotANumber << 0 << -1;
}

void SettingsTest::flagRule()
{
    QFETCH(QString, text);
    QFETCH(Flag, flag);
    QFETCH(int, opener);
    QFETCH(int, others);
    QCOMPARE(flagFromText(text), flag);
    // Maps the optional result to 1, 0 or -1 so it can be compared with the columns. For example,
    // 'oui' gives NotANumber: with NotANumberMeans::Off that becomes false, so 0, and with
    // Unchanged it becomes an empty optional, so -1.
    const auto state = [](std::optional<bool> on) { return on ? int(*on) : -1; };
    QCOMPARE(state(flagValue(flag, NotANumberMeans::Off)), opener);
    QCOMPARE(state(flagValue(flag, NotANumberMeans::Unchanged)), others);
}

void SettingsTest::damagedOrUnwritableFileNeverStopsTheProgram()
{
    Testing::TestEnvironment env;
    SettingsStore& store = env.settings();
    // The write comes first so that option.ini exists, and is then overwritten with bytes that are
    // no valid ini.
    QVERIFY(store.write(Keys::util, QStringLiteral("x")));
    QFile file(store.folder() + QStringLiteral("/option.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The length is given explicitly because the literal contains a NUL byte, which would
    // otherwise end it early.
    file.write("\x01\xff[[[option\nutil\n=\n\0garbage", 24);
    file.close();
    store.read(Reads::sessionUser); // must not crash; whatever it reads
    // The password read still gives non-null text, whether it comes from the damaged file or from
    // the default.
    QCOMPARE(store.read(Reads::promptPassword).isNull(), false);

    // A folder where a file should be: writes fail and report it, reads give defaults.
    SettingsStore blocked(env.path(QStringLiteral("blocked")));
    // A directory made at option.ini's path leaves no way to create or replace that file.
    QDir().mkpath(env.path(QStringLiteral("blocked/option.ini")));
    QVERIFY(!blocked.write(Keys::util, QStringLiteral("x")));
    // A read from the blocked folder falls back to the table's default path.
    QCOMPARE(blocked.read(databasePathRead(*findTable(u"orvane2001"))),
             QStringLiteral("c:\\orvanev3\\orvane2001.mdb"));
}

ORVANE_GUILESS_TEST_MAIN(SettingsTest)
#include "tst_settings.moc"
