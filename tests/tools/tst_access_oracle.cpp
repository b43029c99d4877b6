// The Access reader of orvane-db checked against an independent reading of the
// same files: mdbtools' own programs, mdb-export for the values and mdb-count
// for the rows. Every column of every table of every fixture must give the
// value mdb-export prints, after the conversions the import documents (dates
// dd/MM/yyyy [HH:mm[:ss]], yes/no as Oui/Non, currency with two decimals at least).
#include "TestMain.h"
#include "access/AccessReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <numeric>
#include <vector>

using namespace Orvane::Access;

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

// The code page of a Jet 3 file, 0 for later formats. mdb-export reads Jet 3
// text as CP1252 unless told otherwise. It is at 0x3c in the header, whose
// bytes from 0x18 are masked with the RC4 key stream of the key 0x6b39dac7.
int jet3CodePage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(0x40);
    if (header.size() < 0x40 || header[0x14] != 0)
        return 0;
    unsigned char state[256];
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<unsigned char>(i);
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + key[i % 4]) & 0xff;
        std::swap(state[i], state[j]);
    }
    QByteArray clear = header.mid(0x18);
    for (int n = 0, i = 0, j = 0; n < clear.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + state[i]) & 0xff;
        std::swap(state[i], state[j]);
        clear[n] = char(clear[n] ^ state[(state[i] + state[j]) & 0xff]);
    }
    return static_cast<unsigned char>(clear[0x3c - 0x18]) | static_cast<unsigned char>(clear[0x3d - 0x18])
                                                                << 8;
}

// What the reader must give for mdb-export's `field` in a column of `type`;
// nothing when mdb-export cannot show the value (dates outside 1900-2700).
std::optional<QString> expected(const Field& field, ColumnType type)
{
    if (!field.quoted && field.text == kNull)
        return QString(); // a null; mdb-export prints an empty text alike
    switch (type) {
    case ColumnType::Bool:
        return field.text == QLatin1String("1") ? QStringLiteral("Oui") : QStringLiteral("Non");
    case ColumnType::Money: {
        QString text = field.text;
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        while (point >= 0 && text.endsWith(QLatin1Char('0')) && text.size() - point > 3)
            text.chop(1);
        return text;
    }
    case ColumnType::DateTime: {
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
    case ColumnType::Guid: {
        // libmdb 1.0 writes its text, in hexadecimal here, without the dash
        // before the last group: {6F9619FF-8B86-D011-B42D00C04FC964FF}.
        QString text = QString::fromLatin1(QByteArray::fromHex(field.text.toLatin1()));
        return text.size() == 37 ? text.insert(24, QLatin1Char('-')) : text;
    }
    default: return field.text;
    }
}

// The reader's value in mdb-export's form where the two print numbers differently.
QString asExported(const Cell& cell, ColumnType type)
{
    if (!cell)
        return QString();
    switch (type) {
    case ColumnType::Float: return QString::asprintf("%.8g", double(cell->toFloat()));
    case ColumnType::Double: return QString::asprintf("%.16g", cell->toDouble());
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
    static int count(const QString& file, const QString& table);
    QString m_mdbExport;
};

void AccessOracleTest::initTestCase()
{
    m_mdbExport = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    QVERIFY2(!m_mdbExport.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("mdb-count")).isEmpty(),
             "mdb-export and mdb-count (package mdbtools, scripts/deps) are needed");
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
    if (const int codePage = jet3CodePage(file))
        environment.insert(QStringLiteral("MDB_JET3_CHARSET"), QStringLiteral("CP%1").arg(codePage));
    process.setProcessEnvironment(environment);
    const QString format = QStringLiteral("%d/%m/%Y %H:%M:%S");
    // Binary values, GUIDs included, in hexadecimal ("-b hex").
    process.start(m_mdbExport,
                  {QStringLiteral("-0"), kNull, QStringLiteral("-D"), format, QStringLiteral("-T"), format,
                   QStringLiteral("-b"), QStringLiteral("hex"), file, table});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

namespace {

// Where the reader's `row` differs from mdb-export's, the first column that
// does, told; empty when they agree on every column (binary ones in hexadecimal).
QString difference(const SourceTable& table, const CsvRow& exported, const Row& row)
{
    if (size_t(exported.size()) != row.size())
        return QStringLiteral("%1 values, mdb-export %2").arg(row.size()).arg(exported.size());
    for (size_t c = 0; c < table.columns.size(); ++c) {
        const SourceColumn& column = table.columns[c];
        const std::optional<QString> want = expected(exported[qsizetype(c)], column.type);
        const Cell& got = row[c];
        // Out of mdb-export's range, a date is still read in full.
        if (want ? asExported(got, column.type) != *want : !got || got->size() < 10)
            return QStringLiteral("column %1: %2 (mdb-export: %3)")
                .arg(column.name, got.value_or(QStringLiteral("<null>")), want.value_or(QStringLiteral("?")));
    }
    return {};
}

} // namespace

// mdbtools' count of a table's rows, from its definition.
int AccessOracleTest::count(const QString& file, const QString& table)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("mdb-count")), {file, table});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    bool number = false;
    const int rows = process.readAllStandardOutput().trimmed().toInt(&number);
    return number ? rows : -1;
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

        const QList<CsvRow> exported = parseCsv(export_(file, table.name));
        QVERIFY2(!exported.isEmpty(), qPrintable(table.name));
        const CsvRow& header = exported.front();
        QCOMPARE(size_t(header.size()), table.columns.size());
        for (size_t c = 0; c < table.columns.size(); ++c)
            QCOMPARE(table.columns[c].name, header[qsizetype(c)].text);

        // libmdb 1.0 takes the deleted flag of a row for the one of a moved row
        // and the other way round (mdbtools issue #378): mdb-export prints the
        // rows Access deleted too. The reader's rows come in mdb-export's
        // order, each equal to its row there, and the rows set aside are as
        // many as mdb-export printed beyond the table's count.
        QCOMPARE(qsizetype(rows.size()), qsizetype(count(file, table.name)));
        size_t r = 0;
        QString firstAside;
        for (qsizetype e = 1; e < exported.size(); ++e) {
            const QString differs =
                r < rows.size() ? difference(table, exported[e], rows[r]) : QStringLiteral("none");
            if (differs.isEmpty()) {
                compared += int(table.columns.size());
                ++r;
            } else if (firstAside.isEmpty()) {
                firstAside = QStringLiteral("%1, mdb-export's row %2 against the reader's row %3: %4")
                                 .arg(table.name)
                                 .arg(e)
                                 .arg(r + 1)
                                 .arg(differs);
            }
        }
        QVERIFY2(r == rows.size(), qPrintable(firstAside));
    }
    QVERIFY(compared > 0);
}

ORVANE_GUILESS_TEST_MAIN(AccessOracleTest)
#include "tst_access_oracle.moc"
