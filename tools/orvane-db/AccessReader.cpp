#include "AccessReader.h"
#include "FileKind.h"
#include "Visible.h"

// mdbtools.h wraps glib and the C library in extern "C"; they must be seen
// first, outside it, or their C++ parts fail to compile.
#include <glib.h>
#include <iconv.h>
#include <locale.h>

#include <mdbtools.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace OrvaneDb {

namespace {

constexpr int kOffsetMask = 0x1fff; // a row offset without its deleted/lookup flags
constexpr int kDeletedRow = 0x8000; // on a row offset: Access deleted the row
constexpr int kMovedRow = 0x4000;   // on a row offset: the row moved; a pointer to it is there

// Page 0 of every Jet/ACE file: a fixed signature, the format version, and a
// header whose bytes 0x18.. are masked with a fixed RC4 key stream.
constexpr int kVersionOffset = 0x14;
constexpr int kMaskedStart = 0x18;
constexpr int kCodePageOffset = 0x3c;
constexpr int kKeyOffset = 0x3e;
constexpr int kPasswordOffset = 0x42;
constexpr int kCreationDateOffset = 0x72; // Jet 4 and ACE mask their password with it
constexpr quint32 kHeaderMaskKey = 0x6b39dac7;

struct Header {
    int version = 0; // MDB_VER_JET3 .. MDB_VER_ACCDB_2016
    int pageSize = 0;
    quint16 codePage = 0;
    quint32 key = 0;
    bool password = false;
};

void rc4(quint32 key32, unsigned char* data, int length)
{
    unsigned char key[4];
    qToLittleEndian(key32, key);
    std::array<unsigned char, 256> state;
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + key[i % 4]) & 0xff;
        std::swap(state[i], state[j]);
    }
    for (int n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        j = (j + state[i]) & 0xff;
        std::swap(state[i], state[j]);
        data[n] ^= state[(state[i] + state[j]) & 0xff];
    }
}

QString formatName(int version)
{
    switch (version) {
    case MDB_VER_JET3: return QStringLiteral("Access 97 (Jet 3)");
    case MDB_VER_JET4: return QStringLiteral("Access 2000-2003 (Jet 4)");
    default: return QStringLiteral("Access 2007 or later (ACE)");
    }
}

bool openFile(QFile& file, QString* error)
{
    const QString path = file.fileName();
    if (const QString why = notRegularFile(path); !why.isEmpty()) {
        *error = why;
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The signature and format version at the start of page 0.
bool readSignature(QFile& file, Header& header, QString* error)
{
    const QByteArray signature = file.read(0x20);
    const bool jet = signature.mid(4, 16) == QByteArray("Standard Jet DB\0", 16);
    const bool ace = signature.mid(4, 16) == QByteArray("Standard ACE DB\0", 16);
    if (signature.size() < 0x20 || signature[0] != 0 || (!jet && !ace)) {
        *error = QStringLiteral("%1 is not an Access database (.mdb or .accdb)").arg(file.fileName());
        return false;
    }
    header.version = static_cast<unsigned char>(signature[kVersionOffset]);
    if (header.version > MDB_VER_ACCDB_2016) {
        *error = QStringLiteral("%1 is in an Access format this tool cannot read (version %2)")
                     .arg(file.fileName())
                     .arg(header.version);
        return false;
    }
    header.pageSize = header.version == MDB_VER_JET3 ? 2048 : 4096;
    return true;
}

// Access writes whole pages, and the system catalog sits on page 2.
bool countPages(const QFile& file, const Header& header, qint64& pages, QString* error)
{
    const qint64 size = file.size();
    if (size < 3 * header.pageSize) {
        *error = QStringLiteral("%1 is truncated: it ends before its table catalog").arg(file.fileName());
        return false;
    }
    if (size % header.pageSize != 0) {
        *error = QStringLiteral("%1 is truncated: %2 bytes is not a whole number of %3-byte pages")
                     .arg(file.fileName())
                     .arg(size)
                     .arg(header.pageSize);
        return false;
    }
    pages = size / header.pageSize;
    return true;
}

// The database password: 20 bytes in Jet 3; 40 in Jet 4 and ACE, masked
// again with the whole days of the creation date. All zero when unset.
bool hasPassword(const unsigned char* bytes, int version)
{
    const int passwordSize = version == MDB_VER_JET3 ? 20 : 40;
    unsigned char mask[4] = {0, 0, 0, 0};
    if (version != MDB_VER_JET3) {
        const double created = qFromLittleEndian<double>(bytes + kCreationDateOffset);
        const qint32 whole =
            std::isfinite(created) && std::fabs(created) < 2e9 ? static_cast<qint32>(created) : 0;
        qToLittleEndian(whole, mask);
    }
    bool password = false;
    for (int i = 0; i < passwordSize; ++i)
        if ((bytes[kPasswordOffset + i] ^ mask[i % 4]) != 0)
            password = true;
    return password;
}

// Unmasks page 0 and takes the code page, encoding key and password from it.
bool readMaskedHeader(QFile& file, Header& header, QString* error)
{
    file.seek(0);
    QByteArray page = file.read(header.pageSize);
    if (page.size() != header.pageSize) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(page.data());
    rc4(kHeaderMaskKey, bytes + kMaskedStart, header.version == MDB_VER_JET3 ? 126 : 128);
    header.codePage = qFromLittleEndian<quint16>(bytes + kCodePageOffset);
    header.key = qFromLittleEndian<quint32>(bytes + kKeyOffset);
    header.password = hasPassword(bytes, header.version);
    return true;
}

// Checks page 0 and the file size before libmdb reads anything.
bool probeHeader(const QString& path, Header& header, qint64& pages, QString* error)
{
    QFile file(path);
    return openFile(file, error) && readSignature(file, header, error) &&
           countPages(file, header, pages, error) && readMaskedHeader(file, header, error);
}

// A password or ACE encryption keeps libmdb out of the file.
bool checkUnlocked(const QString& path, const Header& header, QString* error)
{
    if (header.password) {
        *error = QStringLiteral("%1 is password-protected; remove its database password in Access "
                                "(open it exclusively with the password, then unset it) and import the copy")
                     .arg(path);
        return false;
    }
    // Jet 3 and 4 scramble pages with this key and libmdb unscrambles them;
    // ACE uses it to mark real encryption, which libmdb cannot undo.
    if (header.key != 0 && header.version >= MDB_VER_ACCDB_2007) {
        *error = QStringLiteral("%1 is encrypted with a password; remove the password in Access "
                                "and import the copy")
                     .arg(path);
        return false;
    }
    return true;
}

// Text comes out as UTF-8 whatever the file's code page: Jet 4 and ACE
// store UCS-2; Jet 3 stores its code page, read from page 0.
void useUtf8Text(const Header& header)
{
    qputenv("MDBICONV", "UTF-8");
    if (header.version != MDB_VER_JET3)
        return;
    QByteArray charset = "CP" + QByteArray::number(header.codePage);
    iconv_t probe = iconv_open("UTF-8", charset.constData());
    if (probe == iconv_t(-1))
        charset = "CP1252";
    else
        iconv_close(probe);
    qputenv("MDB_JET3_CHARSET", charset);
}

// What libmdb says while it reads goes into a scratch file rather than the
// terminal: a reading that made it speak is a damaged file. A crash inside it,
// or a loop (no row for a long while, or endless chatter), ends the tool with
// a message; nothing has been written by then.
char g_crashMessage[1024];
char g_stallMessage[1024];
int g_crashFd = -1;
int g_scratchFd = -1;
volatile sig_atomic_t g_heartbeat = 0;
sig_atomic_t g_lastBeat = 0;
int g_stillSeconds = 0;
constexpr int kStallSeconds = 30;
constexpr off_t kMaxChatter = 1 << 20;
// Room for the crash handler when libmdb has used up the stack.
constexpr size_t kSignalStackSize = 64 * 1024;

// Async-signal-safe: only write() and _exit().
void leaveWith(const char* message)
{
    if (g_crashFd >= 0) {
        const ssize_t written = ::write(g_crashFd, message, std::strlen(message));
        (void)written;
    }
    _exit(1);
}

extern "C" void onReaderCrash(int)
{
    leaveWith(g_crashMessage);
}

extern "C" void onReaderTick(int)
{
    struct stat scratch;
    if (g_scratchFd >= 0 && ::fstat(g_scratchFd, &scratch) == 0 && scratch.st_size > kMaxChatter)
        leaveWith(g_crashMessage);
    if (g_heartbeat != g_lastBeat) {
        g_lastBeat = g_heartbeat;
        g_stillSeconds = 0;
    } else if (++g_stillSeconds >= kStallSeconds) {
        leaveWith(g_stallMessage);
    }
}

class ReaderGuard {
public:
    explicit ReaderGuard(const QString& path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = ::dup(1);
        m_err = ::dup(2);
        m_scratch = std::tmpfile();
        if (m_scratch) {
            ::dup2(fileno(m_scratch), 1);
            ::dup2(fileno(m_scratch), 2);
        }
        const auto keep = [](char* into, size_t size, const QString& text) {
            std::snprintf(into, size, "%s", visible(text).toLocal8Bit().constData());
        };
        keep(g_crashMessage, sizeof g_crashMessage,
             QStringLiteral("orvane-db: %1 is damaged: the Access reader failed on it; nothing was written\n")
                 .arg(path));
        keep(g_stallMessage, sizeof g_stallMessage,
             QStringLiteral("orvane-db: reading %1 stalled: the Access reader read no row for %2 seconds and "
                            "was stopped; the file is probably damaged; nothing was written\n")
                 .arg(path)
                 .arg(kStallSeconds));
        g_crashFd = m_err;
        g_scratchFd = m_scratch ? fileno(m_scratch) : -1;
        g_stillSeconds = 0;

        // A stack overflow leaves no stack for the handler: it gets one of its own.
        m_signalStack.resize(std::max<size_t>(SIGSTKSZ, kSignalStackSize));
        stack_t stack = {};
        stack.ss_sp = m_signalStack.data();
        stack.ss_size = m_signalStack.size();
        m_stackSet = sigaltstack(&stack, &m_previousStack) == 0;
        struct sigaction action = {};
        action.sa_handler = onReaderCrash;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &action, &m_previous[i]);
        struct sigaction tick = {};
        tick.sa_handler = onReaderTick;
        tick.sa_flags = SA_RESTART;
        sigemptyset(&tick.sa_mask);
        sigaction(SIGALRM, &tick, &m_previousTick);
        const struct itimerval second = {{1, 0}, {1, 0}};
        setitimer(ITIMER_REAL, &second, nullptr);
    }

    ~ReaderGuard()
    {
        const struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &m_previousTick, nullptr);
        g_scratchFd = -1;
        for (size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &m_previous[i], nullptr);
        if (m_stackSet)
            sigaltstack(&m_previousStack, nullptr);
        g_crashFd = -1;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_out, 1);
        ::dup2(m_err, 2);
        ::close(m_out);
        ::close(m_err);
        if (m_scratch)
            std::fclose(m_scratch);
    }

    ReaderGuard(const ReaderGuard&) = delete;
    ReaderGuard& operator=(const ReaderGuard&) = delete;

    // How much libmdb has said so far.
    off_t chatter() const
    {
        struct stat scratch;
        std::fflush(stdout);
        std::fflush(stderr);
        return m_scratch && ::fstat(fileno(m_scratch), &scratch) == 0 ? scratch.st_size : 0;
    }

    // The first (or last) thing libmdb said, if anything.
    QString said(bool last = false) const
    {
        if (!m_scratch)
            return {};
        std::fflush(stdout);
        std::fflush(stderr);
        QFile scratch;
        if (!scratch.open(fileno(m_scratch), QIODevice::ReadOnly))
            return {};
        scratch.seek(0);
        QStringList lines = QString::fromLocal8Bit(scratch.readAll()).split(QLatin1Char('\n'));
        lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
        if (lines.isEmpty())
            return {};
        return (last ? lines.last() : lines.first()).trimmed();
    }

private:
    static constexpr std::array<int, 5> kSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    int m_out = -1;
    int m_err = -1;
    FILE* m_scratch = nullptr;
    std::array<struct sigaction, 5> m_previous{};
    struct sigaction m_previousTick = {};
    std::vector<char> m_signalStack;
    stack_t m_previousStack = {};
    bool m_stackSet = false;
};

QString shortest(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, result.ptr - text);
}

QString shortest(float value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, result.ptr - text);
}

bool copyableType(int type)
{
    switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_DATETIME:
    case MDB_TEXT:
    case MDB_MEMO:
    case MDB_REPID:
    case MDB_NUMERIC: return true;
    default: return false;
    }
}

// libmdb writes each bound value as text into a buffer of this size; a memo of
// 65,535 characters (the most Access lets a user type) fits in UTF-8.
constexpr size_t kBindSize = 256 * 1024;

// "PATH is damaged: WHAT", with the first thing libmdb said, if it said anything.
QString damageText(const ReaderGuard& guard, const QString& path, const QString& what)
{
    const QString said = guard.said();
    QString text = QStringLiteral("%1 is damaged: %2").arg(path, what);
    if (!said.isEmpty())
        text += QStringLiteral(" (the Access reader said: %1)").arg(said);
    return text;
}

// The name, declared row count and columns of a user table; empty on
// success, else what cannot be read.
QString readLayout(MdbCatalogEntry* entry, SourceTable& table)
{
    const QString name = QString::fromUtf8(entry->object_name);
    MdbTableDef* def = mdb_read_table(entry);
    if (!def)
        return QStringLiteral("table \"%1\" cannot be read").arg(name);
    if (!mdb_read_columns(def)) {
        mdb_free_tabledef(def);
        return QStringLiteral("the columns of table \"%1\" cannot be read").arg(name);
    }
    table.name = name;
    table.declaredRows = def->num_rows;
    for (unsigned c = 0; c < def->num_cols; ++c) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
        table.columns.push_back(
            {QString::fromUtf8(column->name), copyableType(column->col_type), column->col_type});
    }
    mdb_free_tabledef(def);
    return {};
}

// The columns of a table bound the way mdb-export binds them: libmdb finds
// each value in the row, whatever gaps deleted columns left and wherever
// inserted ones went, follows memos over their LVAL pages and converts text
// from the file's encoding into each column's buffer.
class BoundRow {
public:
    BoundRow(MdbHandle* mdb, MdbTableDef* def)
        : m_mdb(mdb)
        , m_def(def)
        , m_lengths(def->num_cols, 0)
        , m_buffers(def->num_cols)
    {
        mdb_set_bind_size(mdb, kBindSize);
        mdb_set_boolean_fmt_numbers(mdb);
        for (unsigned c = 0; c < def->num_cols; ++c) {
            if (!copyableType(column(c).col_type))
                continue; // pictures and attachments are not read at all
            // Left uninitialised: libmdb writes each value before it is read.
            m_buffers[c] = std::make_unique_for_overwrite<char[]>(kBindSize);
            m_buffers[c][0] = '\0';
            mdb_bind_column(def, int(c) + 1, m_buffers[c].get(), &m_lengths[c]);
        }
    }

    const MdbColumn& column(unsigned c) const
    {
        return *static_cast<const MdbColumn*>(g_ptr_array_index(m_def->columns, c));
    }

    // The value of column `c` in the row just fetched; `problem` says why a
    // value that is there cannot be read (the cell is then null).
    Cell cell(unsigned c, QString* problem)
    {
        const MdbColumn& col = column(c);
        const int length = m_lengths[c];
        const char* text = m_buffers[c].get();
        if (col.col_type == MDB_BOOL)
            return text[0] == '1' ? QStringLiteral("Oui") : QStringLiteral("Non");
        if (col.cur_value_len == 0)
            return col.col_type == MDB_TEXT && !textIsNull(c) ? Cell(QLatin1String("")) : Cell();
        switch (col.col_type) {
        case MDB_FLOAT: return fixed<float>(col, problem);
        case MDB_DOUBLE: return fixed<double>(col, problem);
        case MDB_DATETIME: return fixed<double>(col, problem, true);
        case MDB_MONEY: return moneyText(QString::fromLatin1(text, length));
        case MDB_MEMO:
            if (length == 0 && declaredMemoLength(col) > 0) {
                // libmdb gives an empty text for a memo whose pages it cannot follow.
                *problem = QStringLiteral("its long text of %1 bytes cannot be followed in the file")
                               .arg(declaredMemoLength(col));
                return {};
            }
            [[fallthrough]];
        case MDB_TEXT:
            if (size_t(length) + 1 >= kBindSize) {
                *problem = QStringLiteral("longer than %1 bytes").arg(kBindSize - 1);
                return {};
            }
            return QString::fromUtf8(text, length);
        default: return QString::fromUtf8(text, length);
        }
    }

    void nextRow() { m_cracked = false; }

private:
    // Single, double and date/time values are taken from the file's own bytes
    // where libmdb found them: its text would round them and cannot show
    // dates before 1900.
    template <typename Number>
    Cell fixed(const MdbColumn& col, QString* problem, bool date = false) const
    {
        const int start = col.cur_value_start;
        if (start < 0 || start + int(sizeof(Number)) > int(m_mdb->fmt->pg_size)) {
            *problem = QStringLiteral("its value lies outside its page");
            return {};
        }
        const Number value = qFromLittleEndian<Number>(m_mdb->pg_buf + start);
        return date ? AccessReader::dateText(double(value)) : shortest(value);
    }

    // The length a memo's header announces, in the 12 bytes libmdb found in the row.
    quint32 declaredMemoLength(const MdbColumn& col) const
    {
        const int start = col.cur_value_start;
        if (col.cur_value_len < MDB_MEMO_OVERHEAD || start < 0 ||
            start + MDB_MEMO_OVERHEAD > int(m_mdb->fmt->pg_size))
            return 0;
        return qFromLittleEndian<quint32>(m_mdb->pg_buf + start) & 0x00ffffff;
    }

    // libmdb gives an empty text and a null alike; the row's null flags tell
    // them apart, read once per row from the row libmdb has just fetched.
    bool textIsNull(unsigned c)
    {
        if (!m_cracked) {
            m_cracked = true;
            m_fields.resize(m_def->num_cols);
            m_nulls.assign(m_def->num_cols, true);
            int start = 0;
            size_t length = 0;
            if (m_def->cur_row == 0 || mdb_find_row(m_mdb, int(m_def->cur_row) - 1, &start, &length) != 0)
                return true;
            const int count = mdb_crack_row(m_def, start & kOffsetMask, length, m_fields.data());
            for (int f = 0; f >= 0 && f < count && unsigned(f) < m_def->num_cols; ++f)
                if (m_fields[f].colnum >= 0 && unsigned(m_fields[f].colnum) < m_def->num_cols)
                    m_nulls[m_fields[f].colnum] = m_fields[f].is_null;
        }
        return m_nulls[c];
    }

    static QString moneyText(QString text)
    {
        // libmdb writes four decimals; the registers show at least two.
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        if (point < 0)
            return text + QStringLiteral(".00");
        while (text.endsWith(QLatin1Char('0')) && text.size() - point > 3)
            text.chop(1);
        return text;
    }

    MdbHandle* m_mdb;
    MdbTableDef* m_def;
    std::vector<int> m_lengths;
    std::vector<std::unique_ptr<char[]>> m_buffers;
    std::vector<MdbField> m_fields;
    std::vector<bool> m_nulls;
    bool m_cracked = false;
};

// The rows of a table, page by page in the order of its usage map. libmdb's
// own scan (mdb_fetch_row) takes the deleted flag for the moved one and the
// other way round (mdbtools 1.0, issue #378): it gives back the rows Access
// deleted (their bytes stay until the file is compacted) and loses the rows
// that an update moved to another page, where they are flagged deleted so
// that scans skip them, with a pointer to them left in their place.
class RowScan {
public:
    RowScan(MdbHandle* mdb, MdbTableDef* def)
        : m_mdb(mdb)
        , m_def(def)
    {
        mdb_rewind_table(def);
        def->noskip_del = 1; // which rows to skip is decided here
    }

    // Binds the next live row; false at the end of the table.
    bool next()
    {
        const int counted = m_mdb->fmt->row_count_offset;
        for (;;) {
            if (m_row >= m_count) {
                if (!mdb_read_next_dpg(m_def))
                    return false;
                m_page = m_def->cur_phys_pg;
                m_count = mdb_get_int16(m_mdb->pg_buf, counted);
                m_row = 0;
            }
            g_heartbeat = g_heartbeat + 1;
            // Back on the scanned page after a moved row was read from another.
            if (mdb_read_pg(m_mdb, m_page) != ssize_t(m_mdb->fmt->pg_size))
                return false;
            const int row = m_row++;
            const int offset = mdb_get_int16(m_mdb->pg_buf, counted + 2 + 2 * row);
            if (offset & kDeletedRow)
                continue;
            quint32 where = m_page << 8 | quint32(row);
            if ((offset & kMovedRow) && !follow(offset & kOffsetMask, where))
                continue;
            if (!m_read.insert(where).second)
                continue; // a moved row met a second time
            // BoundRow finds the row libmdb read through cur_row.
            m_def->cur_row = (where & 0xff) + 1;
            if (mdb_read_row(m_def, where & 0xff))
                return true;
        }
    }

private:
    // Loads the page the pointer at `at` names; `where` becomes the row it names.
    bool follow(int at, quint32& where)
    {
        if (at + 4 > int(m_mdb->fmt->pg_size))
            return false;
        where = quint32(mdb_get_int32(m_mdb->pg_buf, at));
        return mdb_read_pg(m_mdb, where >> 8) == ssize_t(m_mdb->fmt->pg_size) &&
               m_mdb->pg_buf[0] == MDB_PAGE_DATA;
    }

    MdbHandle* m_mdb;
    MdbTableDef* m_def;
    quint32 m_page = 0;
    int m_count = 0;
    int m_row = 0;
    std::set<quint32> m_read; // page << 8 | row of the rows read
};

// Reads every row of the table, keeping the `wanted` columns; `rowRead` is
// told of each row, `unreadable` of each value that cannot be read (row
// counted from 1, column index).
void readRows(MdbHandle* mdb, MdbTableDef* def, const std::vector<int>& wanted, std::vector<Row>& rows,
              const std::function<void()>& rowRead,
              const std::function<void(size_t, int, const QString&)>& unreadable)
{
    BoundRow bound(mdb, def);
    RowScan scan(mdb, def);
    while (scan.next()) {
        Row row;
        row.reserve(wanted.size());
        for (int c : wanted) {
            QString problem;
            row.push_back(c < 0 ? Cell() : bound.cell(unsigned(c), &problem));
            if (!problem.isEmpty())
                unreadable(rows.size() + 1, c, problem);
        }
        bound.nextRow();
        rows.push_back(std::move(row));
        g_heartbeat = g_heartbeat + 1;
        rowRead();
    }
}

} // namespace

struct AccessReader::Library {
    MdbHandle* mdb = nullptr;
    std::vector<MdbCatalogEntry*> entries; // parallel to m_tables

    ~Library()
    {
        if (mdb)
            mdb_close(mdb);
    }
};

int SourceTable::column(const QString& wanted) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (wanted.compare(columns[i].name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

AccessReader::AccessReader() = default;
AccessReader::~AccessReader() = default;

const SourceTable* AccessReader::table(QStringView name) const
{
    for (const SourceTable& t : m_tables)
        if (name.compare(t.name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

bool AccessReader::open(const QString& path, QString* error)
{
    m_path = path;
    Header header;
    qint64 pages = 0;
    if (!probeHeader(path, header, pages, error) || !checkUnlocked(path, header, error))
        return false;
    useUtf8Text(header);

    m_format = formatName(header.version);
    ReaderGuard guard(path);
    m_library = std::make_unique<Library>();
    const QByteArray name = QFile::encodeName(path);
    m_library->mdb = mdb_open(name.constData(), MDB_NOFLAGS);
    const Damaged damaged = [&](const QString& what) {
        *error = damageText(guard, path, what);
        return false;
    };
    if (!m_library->mdb)
        return damaged(QStringLiteral("its header cannot be read"));
    if (!mdb_read_catalog(m_library->mdb, MDB_ANY))
        return damaged(QStringLiteral("its table catalog cannot be read"));
    if (!readCatalog(pages, damaged, error))
        return false;
    if (!guard.said().isEmpty())
        return damaged(QStringLiteral("its catalog is inconsistent"));
    return true;
}

bool AccessReader::readCatalog(qint64 pages, const Damaged& damaged, QString* error)
{
    MdbHandle* mdb = m_library->mdb;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_LINKED_TABLE)
            m_linked << QString::fromUtf8(entry->object_name);
        if (entry->object_type != MDB_TABLE)
            continue;
        // A table's catalog id is the page of its definition.
        if (static_cast<qint64>(entry->table_pg) >= pages) {
            *error = QStringLiteral(
                         "%1 is truncated: table \"%2\" starts on page %3 but the file ends after page %4")
                         .arg(m_path, QString::fromUtf8(entry->object_name))
                         .arg(entry->table_pg)
                         .arg(pages - 1);
            return false;
        }
        if (mdb_is_system_table(entry))
            continue;
        SourceTable table;
        if (const QString what = readLayout(entry, table); !what.isEmpty())
            return damaged(what);
        m_tables.push_back(std::move(table));
        m_library->entries.push_back(entry);
    }
    return true;
}

bool AccessReader::read(const SourceTable& source, const std::vector<int>& wanted, std::vector<Row>& rows,
                        const Progress& progress, QString* error)
{
    const auto index = static_cast<size_t>(&source - m_tables.data());
    if (!m_library || index >= m_tables.size()) {
        *error = QStringLiteral("table \"%1\" is not open").arg(source.name);
        return false;
    }
    ReaderGuard guard(m_path);
    const Damaged damaged = [&](const QString& what) {
        *error = damageText(guard, m_path, QStringLiteral("table \"%1\" %2").arg(source.name, what));
        return false;
    };

    MdbTableDef* def = mdb_read_table(m_library->entries[index]);
    if (!def)
        return damaged(QStringLiteral("cannot be read"));
    std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> owner(def, mdb_free_tabledef);
    if (!mdb_read_columns(def) || def->num_cols != source.columns.size())
        return damaged(QStringLiteral("has unreadable columns"));
    off_t heard = guard.chatter();
    const auto rowRead = [&] {
        // What libmdb says while it fetches a row is about that row.
        if (const off_t now = guard.chatter(); now != heard) {
            heard = now;
            const QString said = QStringLiteral("the Access reader said: %1").arg(guard.said(true));
            if (!m_unreadable.empty() && m_unreadable.back().table == source.name &&
                m_unreadable.back().row == rows.size())
                m_unreadable.back().why += QStringLiteral(" (%1)").arg(said);
            else
                m_unreadable.push_back({source.name, rows.size(), QString(), said});
        }
        if (progress && rows.size() % 256 == 0)
            progress(static_cast<unsigned>(rows.size()), source.declaredRows);
    };
    const auto unreadable = [&](size_t row, int column, const QString& why) {
        m_unreadable.push_back({source.name, row, source.columns[size_t(column)].name, why});
    };
    readRows(m_library->mdb, def, wanted, rows, rowRead, unreadable);

    if (rows.size() < source.declaredRows)
        return damaged(QStringLiteral("holds %1 rows but only %2 could be read")
                           .arg(source.declaredRows)
                           .arg(rows.size()));
    if (progress)
        progress(static_cast<unsigned>(rows.size()), source.declaredRows);
    return true;
}

QString AccessReader::dateText(double days)
{
    // Access keeps dates as days since 30/12/1899, from 01/01/100 to 31/12/9999;
    // before 1899 the whole days count back while the fraction still runs forward.
    constexpr double kFirstDay = -657434.0;
    constexpr double kPastLastDay = 2958466.0;
    if (!std::isfinite(days) || days < kFirstDay || days >= kPastLastDay)
        return shortest(days);
    const double whole = std::trunc(days);
    qint64 seconds = std::llround(std::fabs(days - whole) * 86400.0);
    qint64 dayNumber = static_cast<qint64>(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        dayNumber += 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(dayNumber);
    if (seconds == 0)
        return date.toString(QStringLiteral("dd/MM/yyyy"));
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    const QString timeText =
        time.toString(seconds % 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    if (dayNumber == 0)
        return timeText;
    return date.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + timeText;
}

} // namespace OrvaneDb
