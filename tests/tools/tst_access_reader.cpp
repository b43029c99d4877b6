// The Access reader of orvane-db on damaged copies of its fixtures
// (tests/fixtures/access): a copy with one structure broken (a chain that
// loops, a count or an offset beyond its page) gives a clear message or a
// named unreadable value, and copies with random bytes changed or cut short
// are read to the end without a crash, a hang or a read past a buffer (which
// the sanitizer build of the tests reports).
#include "TestMain.h"
#include "access/AccessReader.h"
#include "access/JetFormat.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <map>
#include <numeric>

using namespace Orvane::Access;

namespace {

QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

struct Patch {
    qint64 at = 0; // in the file
    QByteArray bytes;
};

// An intact fixture, its structures found through the reader's page layer
// (checked against mdb-export by tst_access_oracle) to know where to break them.
class Fixture {
public:
    explicit Fixture(const QString& path)
    {
        QString error;
        m_valid = m_file.open(path, &error) && readCatalog();
    }

    bool valid() const { return m_valid; }
    int pageSize() const { return m_file.layout().pageSize; }
    qint64 at(quint32 page, int offset) const { return qint64(page) * pageSize() + offset; }
    QByteArray page(quint32 number) const { return m_file.page(number); }

    quint32 tablePage(const QString& name) const { return m_tables.at(name); }
    Jet::TableDef def(const QString& name) const
    {
        Jet::TableDef def;
        QString why;
        Jet::readTableDef(m_file, tablePage(name), def, &why);
        return def;
    }
    // Where the table's usage map lies: its page and offset there.
    std::pair<quint32, int> usageMap(const QString& name) const
    {
        const quint32 pointer = def(name).usedPages;
        Jet::RowSlot slot;
        Jet::findRow(page(pointer >> 8), m_file.layout(), int(pointer & 0xff), slot);
        return {pointer >> 8, slot.start};
    }
    quint32 firstDataPage(const QString& name) const
    {
        std::vector<quint32> pages;
        QString why;
        Jet::usedPages(m_file, def(name).usedPages, pages, &why);
        for (quint32 number : pages)
            if (page(number)[0] == 1 &&
                qFromLittleEndian<quint32>(page(number).constData() + 4) == tablePage(name))
                return number;
        return 0;
    }
    // Row `row` (counted from 1 among the live ones) of a table: its page and slot.
    std::pair<QByteArray, Jet::RowSlot> row(const QString& name, int row, quint32* number = nullptr) const
    {
        std::vector<quint32> pages;
        QString why;
        Jet::usedPages(m_file, def(name).usedPages, pages, &why);
        Jet::RowWalk walk(m_file, tablePage(name), pages);
        QByteArray bytes;
        Jet::RowSlot slot;
        for (int r = 0; r < row && walk.next(bytes, slot); ++r) {
        }
        if (number)
            *number = pageNumber(bytes);
        return {bytes, slot};
    }
    // The number of a page read through this fixture, found by its bytes.
    quint32 pageNumber(const QByteArray& bytes) const
    {
        for (quint32 n = 0; n < m_file.pageCount(); ++n)
            if (page(n) == bytes)
                return n;
        return 0;
    }
    // The field of `column` in a row of `table`.
    Jet::Field field(const QString& table, int row, const QString& column) const
    {
        const Jet::TableDef d = def(table);
        const auto [bytes, slot] = this->row(table, row);
        Jet::CrackedRow cracked;
        QString why;
        Jet::crackRow(m_file.layout(), d, bytes, slot, cracked, &why);
        return cracked.fields[size_t(d.column(column))];
    }

private:
    // The user tables' definition pages, from MSysObjects (page 2).
    bool readCatalog()
    {
        Jet::TableDef catalog;
        std::vector<quint32> pages;
        QString why;
        if (!Jet::readTableDef(m_file, 2, catalog, &why) ||
            !Jet::usedPages(m_file, catalog.usedPages, pages, &why))
            return false;
        const auto id = size_t(catalog.column(u"Id"));
        const auto name = size_t(catalog.column(u"Name"));
        Jet::RowWalk walk(m_file, 2, pages);
        QByteArray bytes;
        Jet::RowSlot slot;
        Jet::CrackedRow cracked;
        while (walk.next(bytes, slot) &&
               Jet::crackRow(m_file.layout(), catalog, bytes, slot, cracked, &why)) {
            const Jet::Field& text = cracked.fields[name];
            QString tableName;
            if (m_file.layout().jet3)
                tableName = Jet::codePageText(bytes.constData() + text.start, text.length, m_file.codePage());
            else
                Jet::unicodeText(bytes.constData() + text.start, text.length, tableName);
            m_tables[tableName] = qFromLittleEndian<quint32>(bytes.constData() + cracked.fields[id].start);
        }
        return !m_tables.empty();
    }

    Jet::PageFile m_file;
    std::map<QString, quint32> m_tables;
    bool m_valid = false;
};

// The damage of kind `kind` to a fixture, as patches of its bytes.
QList<Patch> damage(const Fixture& f, const QString& kind)
{
    const int jet4Rows = 12; // a Jet 4 data page's row count; the row offsets follow
    if (kind == QLatin1String("definition loops on its page"))
        return {{f.at(f.tablePage(QStringLiteral("Memos")), 4), le32(f.tablePage(QStringLiteral("Memos")))}};
    if (kind == QLatin1String("three-page definition loops") ||
        kind == QLatin1String("definition goes past the end")) {
        const quint32 first = f.tablePage(QStringLiteral("Colonnes"));
        const quint32 second = qFromLittleEndian<quint32>(f.page(first).constData() + 4);
        const quint32 third = qFromLittleEndian<quint32>(f.page(second).constData() + 4);
        return {{f.at(third, 4), le32(kind.startsWith(QLatin1String("three")) ? first : 0xfffff0)}};
    }
    if (kind == QLatin1String("catalog not a definition"))
        return {{f.at(2, 0), QByteArray(1, '\x01')}};
    if (kind == QLatin1String("too many columns"))
        return {{f.at(f.tablePage(QStringLiteral("Memos")), 45), le16(300)}};
    if (kind == QLatin1String("catalog entries lost")) {
        const quint32 rows = qFromLittleEndian<quint32>(f.page(2).constData() + 16);
        return {{f.at(2, 16), le32(rows + 5)}};
    }
    if (kind == QLatin1String("usage map not there"))
        return {{f.at(f.tablePage(QStringLiteral("Tarifs")), 55), le32(1 << 8 | 250)}};
    if (kind == QLatin1String("usage map of an unknown kind")) {
        const auto [page, offset] = f.usageMap(QStringLiteral("Tarifs"));
        return {{f.at(page, offset), QByteArray(1, '\x07')}};
    }
    if (kind == QLatin1String("map page that is not one")) {
        const auto [page, offset] = f.usageMap(QStringLiteral("Colonnes"));
        return {{f.at(page, offset + 1), le32(2)}};
    }
    if (kind == QLatin1String("page holding too many rows"))
        return {{f.at(f.firstDataPage(QStringLiteral("Tarifs")), jet4Rows), le16(0x7fff)}};
    if (kind == QLatin1String("row outside its page"))
        return {{f.at(f.firstDataPage(QStringLiteral("Tarifs")), jet4Rows + 2), le16(5)}};
    if (kind.startsWith(QLatin1String("moved row"))) {
        // The third row of Deplaces is a 4-byte pointer left in its place.
        const quint32 page = f.firstDataPage(QStringLiteral("Deplaces"));
        const QByteArray bytes = f.page(page);
        const int offset = qFromLittleEndian<quint16>(bytes.constData() + jet4Rows + 2 + 2 * 2) & 0x1fff;
        if (kind == QLatin1String("moved row points to itself"))
            return {{f.at(page, offset), le32(page << 8 | 2)}};
        if (kind == QLatin1String("moved row points to a row read already"))
            return {{f.at(page, offset), le32(page << 8 | 0)}};
        // Where it went, the row is not flagged deleted: the walk meets it there too.
        const quint32 where = qFromLittleEndian<quint32>(bytes.constData() + offset);
        const int at = jet4Rows + 2 + 2 * int(where & 0xff);
        const quint16 flagged = qFromLittleEndian<quint16>(f.page(where >> 8).constData() + at);
        return {{f.at(where >> 8, at), le16(flagged & 0x7fff)}};
    }
    if (kind == QLatin1String("memo chain loops")) {
        // Row 3's note is on a chain of LVAL rows: the first one names itself as the next.
        quint32 number = 0;
        const auto [bytes, slot] = f.row(QStringLiteral("Memos"), 3, &number);
        const Jet::Field note = f.field(QStringLiteral("Memos"), 3, QStringLiteral("Note"));
        const quint32 first = qFromLittleEndian<quint32>(bytes.constData() + note.start + 4);
        const QByteArray lval = f.page(first >> 8);
        const int offset =
            qFromLittleEndian<quint16>(lval.constData() + jet4Rows + 2 + 2 * (first & 0xff)) & 0x1fff;
        return {{f.at(first >> 8, offset), le32(first)}};
    }
    if (kind == QLatin1String("text offsets past the row")) {
        // Row 1 of Textes: the end of its first variable-length column, read from the row's end.
        quint32 number = 0;
        const auto [bytes, slot] = f.row(QStringLiteral("Textes"), 1, &number);
        const int maskSize = (qFromLittleEndian<quint16>(bytes.constData() + slot.start) + 7) / 8;
        return {{f.at(number, slot.end - maskSize - 4 - 2), le16(4000)}};
    }
    if (kind == QLatin1String("null mask bigger than the row")) {
        quint32 number = 0;
        const auto [bytes, slot] = f.row(QStringLiteral("Textes"), 2, &number);
        return {{f.at(number, slot.start), le16(0xffff)}};
    }
    if (kind == QLatin1String("pages scrambled with another key"))
        return {{0x3e, QByteArray(1, char(f.page(0)[0x3e] ^ 0x01))}};
    return {};
}

QStringList accessFixtures()
{
    const QString folder = qEnvironmentVariable("ORVANE_FIXTURES") + QStringLiteral("/access/");
    QStringList files;
    for (const char* name :
         {"OrvaneJet3.mdb", "OrvaneJet3Cp1250.mdb", "OrvaneJet4.mdb", "OrvaneJet4Cle.mdb", "OrvaneAce.accdb"})
        files << folder + QLatin1String(name);
    return files;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads every table of `path`, every column; the first error, if any.
QString readAll(const QString& path, AccessReader& reader)
{
    QString error;
    if (!reader.open(path, &error))
        return error;
    for (const SourceTable& table : reader.tables()) {
        std::vector<int> all(table.columns.size());
        std::iota(all.begin(), all.end(), 0);
        std::vector<Row> rows;
        if (!reader.read(table, all, rows, {}, &error))
            return error;
        if (rows.size() < table.declaredRows)
            return QStringLiteral("%1 rows read of %2 declared, and no error")
                .arg(rows.size())
                .arg(table.declaredRows);
    }
    return {};
}

} // namespace

class AccessReaderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void brokenStructureIsNamed_data();
    void brokenStructureIsNamed();
    void randomDamageIsReadSafely_data();
    void randomDamageIsReadSafely();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
    int m_files = 0;
};

void AccessReaderTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const QString& file : accessFixtures())
        QVERIFY2(QFile::exists(file), qPrintable(file));
}

QString AccessReaderTest::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("%1-%2").arg(++m_files).arg(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void AccessReaderTest::brokenStructureIsNamed_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("table");      // the table read; empty: the opening fails
    QTest::addColumn<QString>("error");      // what the opening or reading says; empty: it succeeds
    QTest::addColumn<QString>("unreadable"); // "row N, column: why" of the first value left empty

    // A structure that cannot be read whole fails the opening or the table, by name.
    QTest::newRow("definition loops on its page")
        << "OrvaneJet4.mdb"
        << ""
        << "is damaged: table \"Memos\" cannot be read: its definition goes back to its page 4"
        << "";
    QTest::newRow("three-page definition loops")
        << "OrvaneJet4.mdb"
        << ""
        << "table \"Colonnes\" cannot be read: its definition goes back to its page"
        << "";
    QTest::newRow("definition goes past the end")
        << "OrvaneJet4.mdb"
        << ""
        << "table \"Colonnes\" cannot be read: its definition goes on past the end"
        << "";
    QTest::newRow("catalog not a definition")
        << "OrvaneJet4.mdb"
        << ""
        << "its table catalog cannot be read: page 2 is not a table definition"
        << "";
    QTest::newRow("too many columns") << "OrvaneJet4.mdb"
                                      << ""
                                      << "table \"Memos\" cannot be read: its 300 column entries do not fit"
                                      << "";
    QTest::newRow("catalog entries lost") << "OrvaneJet4.mdb"
                                          << ""
                                          << "its table catalog cannot be read: it holds"
                                          << "";
    QTest::newRow("pages scrambled with another key") << "OrvaneJet4Cle.mdb"
                                                      << ""
                                                      << "is damaged: its table catalog cannot be read"
                                                      << "";
    QTest::newRow("usage map not there")
        << "OrvaneJet4.mdb"
        << "Tarifs"
        << "table \"Tarifs\" cannot be read: its usage map (page 1, row 250) is not there"
        << "";
    QTest::newRow("usage map of an unknown kind") << "OrvaneJet4.mdb"
                                                  << "Tarifs"
                                                  << "its usage map is of an unknown kind (7)"
                                                  << "";
    QTest::newRow("map page that is not one") << "OrvaneJet4.mdb"
                                              << "Colonnes"
                                              << "its usage map names page 2 as a map page, which it is not"
                                              << "";
    QTest::newRow("page holding too many rows") << "OrvaneJet4.mdb"
                                                << "Tarifs"
                                                << "lists more rows than it can hold"
                                                << "";
    QTest::newRow("row outside its page") << "OrvaneJet4.mdb"
                                          << "Tarifs"
                                          << "row 0 of its page"
                                          << "";
    // A row that cannot be followed is missed by the table's count.
    QTest::newRow("moved row points to a row read already")
        << "OrvaneJet4.mdb"
        << "Deplaces"
        << "table \"Deplaces\" holds 3 rows but only 2 could be read"
        << "";
    // Read once, through its pointer, when it is not flagged where it went.
    QTest::newRow("moved row not flagged where it went") << "OrvaneJet4.mdb"
                                                         << "Deplaces"
                                                         << ""
                                                         << "";
    QTest::newRow("moved row points to itself") << "OrvaneJet4.mdb"
                                                << "Deplaces"
                                                << "table \"Deplaces\" holds 3 rows but only 2 could be read"
                                                << "";
    // A value, or a row, that cannot be read is named and the rest comes.
    QTest::newRow("memo chain loops")
        << "OrvaneJet4.mdb"
        << "Memos"
        << ""
        << "row 3, Note: its long text of 13200 bytes cannot be followed in the file";
    QTest::newRow("text offsets past the row") << "OrvaneJet4.mdb"
                                               << "Textes"
                                               << ""
                                               << "row 1, Compresse: its value lies outside its row";
    QTest::newRow("null mask bigger than the row")
        << "OrvaneJet4.mdb"
        << "Textes"
        << ""
        << "row 2, : the row cannot be read: its null mask for 65535 columns does not fit in it";
}

void AccessReaderTest::brokenStructureIsNamed()
{
    QFETCH(QString, fixture);
    QFETCH(QString, table);
    QFETCH(QString, error);
    QFETCH(QString, unreadable);
    const QString intact = qEnvironmentVariable("ORVANE_FIXTURES") + QStringLiteral("/access/") + fixture;
    const Fixture layout(intact);
    QVERIFY(layout.valid());
    const QList<Patch> patches = damage(layout, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(!patches.isEmpty());
    QByteArray bytes = contents(intact);
    for (const Patch& patch : patches) {
        QVERIFY(patch.at > 0 && patch.at + patch.bytes.size() <= bytes.size());
        QVERIFY2(bytes.mid(patch.at, patch.bytes.size()) != patch.bytes, "the patch changes nothing");
        bytes.replace(patch.at, patch.bytes.size(), patch.bytes);
    }
    const QString path = write(fixture, bytes);

    AccessReader reader;
    QString said;
    const bool opened = reader.open(path, &said);
    QCOMPARE(opened, !table.isEmpty());
    if (opened) {
        const SourceTable* source = reader.table(table);
        QVERIFY(source);
        std::vector<int> all(source->columns.size());
        std::iota(all.begin(), all.end(), 0);
        std::vector<Row> rows;
        QCOMPARE(reader.read(*source, all, rows, {}, &said), error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(rows.size(), size_t(source->declaredRows));
    }
    if (!error.isEmpty()) {
        QVERIFY2(said.startsWith(path + QStringLiteral(" is damaged: ")), qPrintable(said));
        QVERIFY2(said.contains(error), qPrintable(said));
    }
    QStringList named;
    for (const Unreadable& u : reader.unreadable())
        named << QStringLiteral("row %1, %2: %3").arg(u.row).arg(u.column, u.why);
    QCOMPARE(named.isEmpty() ? QString() : named.first(), unreadable);
}

void AccessReaderTest::randomDamageIsReadSafely_data()
{
    QTest::addColumn<QString>("fixture");
    for (const QString& file : accessFixtures())
        QTest::newRow(qPrintable(file.section(QLatin1Char('/'), -1))) << file;
}

// Bytes changed at random, pages cleared, files cut short after the header:
// each copy opens and reads to its end, or fails with a message naming it.
void AccessReaderTest::randomDamageIsReadSafely()
{
    QFETCH(QString, fixture);
    const QByteArray intact = contents(fixture);
    const int pageSize = intact[0x14] == 0 ? 2048 : 4096;
    const qsizetype pages = intact.size() / pageSize;
    QRandomGenerator random(qHash(fixture.section(QLatin1Char('/'), -1)));
    for (int copy = 0; copy < 200; ++copy) {
        QByteArray bytes = intact;
        const qsizetype page = qsizetype(1 + random.bounded(pages - 1)) * pageSize;
        switch (copy % 4) {
        case 0: // a few bytes of page headers: types, counts, row offsets, definitions' fields
            for (int n = 1 + random.bounded(4); n-- > 0;)
                bytes[page + random.bounded(128)] = char(random.bounded(256));
            break;
        case 1: // a few bytes at a page's end, where its rows are kept
            for (int n = 1 + random.bounded(8); n-- > 0;)
                bytes[page + pageSize - 1 - random.bounded(pageSize / 4)] = char(random.bounded(256));
            break;
        case 2: // a page cleared, or filled with one byte
            bytes.replace(page, pageSize, QByteArray(pageSize, char(random.bounded(2) ? 0xff : 0)));
            break;
        case 3: // cut after a page
            bytes.truncate(qsizetype(3 + random.bounded(pages - 3)) * pageSize);
            break;
        }
        const QString path = write(QStringLiteral("random"), bytes);
        AccessReader reader;
        const QString error = readAll(path, reader);
        QVERIFY2(error.isEmpty() || error.startsWith(path + QLatin1Char(' ')), qPrintable(error));
        QFile::remove(path);
    }
}

ORVANE_GUILESS_TEST_MAIN(AccessReaderTest)
#include "tst_access_reader.moc"
