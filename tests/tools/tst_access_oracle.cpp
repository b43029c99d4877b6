// The Access reader of orvane-db checked against an independent reading of the
// same files: mdbtools' own mdb-export. Every column of every table of every
// fixture must give the value mdb-export prints, after the conversions the
// import documents (dates dd/MM/yyyy [HH:mm[:ss]], yes/no as Oui/Non, currency
// with two decimals at least).
#include "AccessReader.h"

// mdbtools.h wraps glib in extern "C"; glib must be seen first.
#include <glib.h>

#include <mdbtools.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <set>
#include <vector>

using namespace OrvaneDb;

namespace {

// One CSV field as mdb-export writes it: quoted for text, dates and ids.
struct Field {
    QString text;
    bool quoted = false;
};
using CsvRow = QList<Field>;

// mdb-export's CSV: comma-separated, text in double quotes with inner quotes
// doubled, line breaks kept inside quotes.
QList<CsvRow> parseCsv(const QString& csv)
{
    QList<CsvRow> rows;
    CsvRow row;
    Field field;
    bool inQuotes = false;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const QChar c = csv[i];
        if (inQuotes) {
            if (c == QLatin1Char('"') && i + 1 < csv.size() && csv[i + 1] == QLatin1Char('"'))
                field.text += csv[++i];
            else if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                field.text += c;
        } else if (c == QLatin1Char('"')) {
            inQuotes = field.quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << std::exchange(field, Field());
        } else if (c == QLatin1Char('\n')) {
            row << std::exchange(field, Field());
            rows << std::exchange(row, CsvRow());
        } else {
            field.text += c;
        }
    }
    if (!row.isEmpty() || !field.text.isEmpty())
        rows << (row << field);
    return rows;
}

const QString kNull = QStringLiteral("~");

// What the reader must give for mdb-export's `field` in a column of `type`;
// nothing when mdb-export cannot show the value (dates outside 1900-2700).
std::optional<QString> expected(const Field& field, int type)
{
    if (!field.quoted && field.text == kNull)
        return QString(); // a null; mdb-export prints an empty text alike
    switch (type) {
    case MDB_BOOL: return field.text == QLatin1String("1") ? QStringLiteral("Oui") : QStringLiteral("Non");
    case MDB_MONEY: {
        QString text = field.text;
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        while (point >= 0 && text.endsWith(QLatin1Char('0')) && text.size() - point > 3)
            text.chop(1);
        return text;
    }
    case MDB_DATETIME: {
        // libmdb leaves its date empty ("00/01/1900") outside its range.
        if (field.text.startsWith(QLatin1String("00/")))
            return std::nullopt;
        const QDateTime at = QDateTime::fromString(field.text, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        const QTime time = at.time();
        const QString day = at.date().toString(QStringLiteral("dd/MM/yyyy"));
        if (time == QTime(0, 0))
            return day;
        const QString clock =
            time.toString(time.second() ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        return at.date() == QDate(1899, 12, 30) ? clock : day + QLatin1Char(' ') + clock;
    }
    default: return field.text;
    }
}

// The row offsets of a table's data pages, page by page, and where the
// 4-byte pointers left by moved rows (offsets flagged 0x4000) point.
struct Offsets {
    std::vector<std::pair<long, std::vector<int>>> pages;
    std::set<long> movedTo; // page << 8 | row
};

Offsets rowOffsets(const QString& file, const QString& table)
{
    Offsets offsets;
    MdbHandle* mdb = mdb_open(QFile::encodeName(file).constData(), MDB_NOFLAGS);
    if (!mdb)
        return offsets;
    QByteArray name = table.toUtf8();
    if (MdbTableDef* def = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE)) {
        mdb_rewind_table(def);
        const int counted = mdb->fmt->row_count_offset;
        while (mdb_read_next_dpg(def)) {
            std::vector<int> page;
            for (int r = 0; r < mdb_get_int16(mdb->pg_buf, counted); ++r) {
                page.push_back(mdb_get_int16(mdb->pg_buf, counted + 2 + 2 * r));
                if ((page.back() & 0xc000) == 0x4000)
                    offsets.movedTo.insert(mdb_get_int32(mdb->pg_buf, page.back() & 0x1fff));
            }
            offsets.pages.emplace_back(long(def->cur_phys_pg), std::move(page));
        }
        mdb_free_tabledef(def);
    }
    mdb_close(mdb);
    return offsets;
}

// Whether each row mdb-export prints, in its order, is one Access deleted but
// left in the file (0x8000 on the row's offset). libmdb 1.0 takes that flag
// for the one of moved rows and the other way round (mdbtools issue #378): it
// skips the pointers moved rows leave (0x4000) and prints deleted rows and the
// moved rows where they went (flagged deleted so that scans skip them). Our
// reader leaves deleted rows out and follows the pointers.
std::vector<bool> deletedRows(const QString& file, const QString& table)
{
    const Offsets offsets = rowOffsets(file, table);
    std::vector<bool> deleted;
    for (const auto& [page, rows] : offsets.pages)
        for (size_t r = 0; r < rows.size(); ++r)
            if (!(rows[r] & 0x4000))
                deleted.push_back((rows[r] & 0x8000) && !offsets.movedTo.count(page << 8 | long(r)));
    return deleted;
}

// The reader's value in mdb-export's form where the two print numbers differently.
QString asExported(const Cell& cell, int type)
{
    if (!cell)
        return QString();
    switch (type) {
    case MDB_FLOAT: return QString::asprintf("%.8g", double(cell->toFloat()));
    case MDB_DOUBLE: return QString::asprintf("%.16g", cell->toDouble());
    default: return *cell;
    }
}

} // namespace

class AccessOracleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyValueMatchesMdbExport_data();
    void everyValueMatchesMdbExport();

private:
    QString export_(const QString& file, const QString& table);
    QString m_mdbExport;
};

void AccessOracleTest::initTestCase()
{
    m_mdbExport = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    QVERIFY2(!m_mdbExport.isEmpty(), "mdb-export (package mdbtools, scripts/deps) is needed");
}

namespace {

QStringList accessFiles(const QDir& folder)
{
    return folder.entryList({QStringLiteral("*.mdb"), QStringLiteral("*.accdb")}, QDir::Files, QDir::Name);
}

} // namespace

// Our own fixtures, then the public sample files read in place where they are
// (an empty file name when they are not: that row is skipped).
void AccessOracleTest::everyValueMatchesMdbExport_data()
{
    QTest::addColumn<QString>("file");
    const QDir fixtures(qEnvironmentVariable("ORVANE_FIXTURES") + QStringLiteral("/access"));
    const QStringList files = accessFiles(fixtures);
    QVERIFY2(!files.isEmpty(), "no Access fixture in ORVANE_FIXTURES/access");
    for (const QString& name : files)
        QTest::newRow(qPrintable(name)) << fixtures.filePath(name);

    const QString samplesPath = qEnvironmentVariable("ORVANE_ACCESS_SAMPLES");
    const QDir samples(samplesPath);
    const QStringList sampleFiles = samplesPath.isEmpty() ? QStringList() : accessFiles(samples);
    for (const QString& name : sampleFiles)
        QTest::newRow(qPrintable(QStringLiteral("sample ") + name)) << samples.filePath(name);
    if (sampleFiles.isEmpty())
        QTest::newRow("samples") << QString();
}

// mdb-export's CSV of one table, nulls as an unquoted ~ and dates in full.
QString AccessOracleTest::export_(const QString& file, const QString& table)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MDBICONV"), QStringLiteral("UTF-8"));
    process.setProcessEnvironment(environment);
    const QString format = QStringLiteral("%d/%m/%Y %H:%M:%S");
    process.start(m_mdbExport,
                  {QStringLiteral("-0"), kNull, QStringLiteral("-D"), format, QStringLiteral("-T"), format,
                   QStringLiteral("-b"), QStringLiteral("strip"), file, table});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

void AccessOracleTest::everyValueMatchesMdbExport()
{
    QFETCH(QString, file);
    if (file.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no Access sample file in ORVANE_ACCESS_SAMPLES (%1); "
                                        "only our own fixtures are compared")
                             .arg(qEnvironmentVariable("ORVANE_ACCESS_SAMPLES"))));
    AccessReader reader;
    QString error;
    QVERIFY2(reader.open(file, &error), qPrintable(error));
    QVERIFY(!reader.tables().empty());
    int compared = 0;
    for (const SourceTable& table : reader.tables()) {
        std::vector<int> all(table.columns.size());
        std::iota(all.begin(), all.end(), 0);
        std::vector<Row> rows;
        QVERIFY2(reader.read(table, all, rows, {}, &error), qPrintable(error));
        QVERIFY(reader.unreadable().empty());

        QList<CsvRow> exported = parseCsv(export_(file, table.name));
        QVERIFY2(!exported.isEmpty(), qPrintable(table.name));
        // Where mdb-export prints the deleted rows too, they are set aside.
        const std::vector<bool> deleted = deletedRows(file, table.name);
        if (size_t(exported.size() - 1) == deleted.size())
            for (qsizetype r = qsizetype(deleted.size()); r-- > 0;)
                if (deleted[size_t(r)])
                    exported.removeAt(r + 1);
        const CsvRow& header = exported.front();
        QCOMPARE(size_t(header.size()), table.columns.size());
        for (size_t c = 0; c < table.columns.size(); ++c)
            QCOMPARE(table.columns[c].name, header[qsizetype(c)].text);
        QCOMPARE(size_t(exported.size() - 1), rows.size());

        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < table.columns.size(); ++c) {
                const SourceColumn& column = table.columns[c];
                if (!column.text)
                    continue; // pictures and attachments are not carried over
                const std::optional<QString> want =
                    expected(exported[qsizetype(r + 1)][qsizetype(c)], column.type);
                const Cell& got = rows[r][c];
                const QString where = QStringLiteral("%1, row %2, column %3: %4")
                                          .arg(table.name)
                                          .arg(r + 1)
                                          .arg(column.name, got.value_or("<null>"));
                if (!want) {
                    // Out of mdb-export's range: the reader still gives a full date.
                    QVERIFY2(got && got->size() >= 10, qPrintable(where));
                    continue;
                }
                QVERIFY2(asExported(got, column.type) == *want,
                         qPrintable(where + QStringLiteral(" (mdb-export: %1)").arg(*want)));
                ++compared;
            }
        }
    }
    QVERIFY(compared > 0);
}

QTEST_GUILESS_MAIN(AccessOracleTest)
#include "tst_access_oracle.moc"
