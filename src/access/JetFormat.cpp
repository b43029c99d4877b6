/*
 * Reads the Jet 3, Jet 4 and ACE page format from a file opened read-only. PageFile::open checks
 * the signature, version and size, unmasks the header and refuses protected files; page() then
 * serves pages through a 64-slot cache, unscrambled with the file's key. A caller reads a table
 * definition with readTableDef, expands the usage map it names with usedPages, and hands those
 * pages to a RowWalk. Each row that next() returns is split by crackRow into field positions; a
 * memo or OLE field's 12-byte header goes to readLongValue. Text is decoded by codePageText for
 * Jet 3 and by unicodeText for Jet 4 and ACE.
 */
#include "access/JetFormat.h"
#include "access/CodePages.h"
#include "data/system/FileSystem.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvane::Access::Jet {

namespace {

// Has no bounds check of its own: both bytes must lie in the caller's buffer.
quint16 u16(const char* at)
{
    return qFromLittleEndian<quint16>(at);
}

// Four little-endian bytes, under the same precondition as u16.
quint32 u32(const char* at)
{
    return qFromLittleEndian<quint32>(at);
}

// Page 0 of every Jet/ACE file: a fixed signature, the format version, and a
// header whose bytes 0x18.. are masked with a fixed RC4 key stream.
constexpr int kVersionOffset = 0x14;
// From here on, open() unmasks 126 header bytes for Jet 3 and 128 for the others, before reading
// the three offsets below.
constexpr int kMaskedStart = 0x18;
constexpr int kCodePageOffset = 0x3c;
constexpr int kKeyOffset = 0x3e;
constexpr int kPasswordOffset = 0x42;
constexpr int kCreationDateOffset = 0x72; // Jet 4 and ACE mask their password with it
// The fixed key for that mask; rc4 uses its little-endian bytes.
constexpr quint32 kHeaderMaskKey = 0x6b39dac7;

// Page kinds, as the byte at offset 0 of each page gives them.
constexpr char kDataPage = 0x01;
constexpr char kTableDefinitionPage = 0x02;
constexpr char kUsageMapPage = 0x05;
// The flags sit in the top three bits: an offset of 0x8123 gives the start 0x0123 and the flag
// kDeletedRow.
constexpr int kOffsetMask = 0x1fff; // a row offset without its flags
// A row of a table definition continued on further pages goes on after their 8-byte header.
constexpr int kContinuationHeader = 8;
// readTableDef refuses a definition that declares more columns than this.
constexpr int kMaxColumns = 255;
// 255 columns with the longest names and every index take some 13 pages.
constexpr size_t kMaxDefinitionPages = 64;

// RC4 with a 4-byte key, XORed in place, so the same call both masks and unmasks.
void rc4(quint32 key32, unsigned char* data, int length)
{
    unsigned char key[4];
    // The key schedule cycles through these four bytes, since key[i % 4] repeats them across all
    // 256 steps.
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

// The database password: 20 bytes in Jet 3; 40 in Jet 4 and ACE, masked
// again with the whole days of the creation date. All zero when unset.
bool hasPassword(const unsigned char* bytes, int version)
{
    const int passwordSize = version == kJet3 ? 20 : 40;
    unsigned char mask[4] = {0, 0, 0, 0};
    if (version != kJet3) {
        const double created = qFromLittleEndian<double>(bytes + kCreationDateOffset);
        // Only the whole days are used: 36526.75 gives 36526. A non-finite or out-of-range value
        // becomes 0, so the cast to qint32 stays defined.
        const qint32 whole =
            std::isfinite(created) && std::fabs(created) < 2e9 ? static_cast<qint32>(created) : 0;
        qToLittleEndian(whole, mask);
    }
    bool password = false;
    // Any byte that is still nonzero after the mask is removed counts as a set password.
    for (int i = 0; i < passwordSize; ++i)
        if ((bytes[kPasswordOffset + i] ^ mask[i % 4]) != 0)
            password = true;
    return password;
}

// The bytes of a fixed-length value of each type; others take the length
// their column declares.
int fixedSize(const ColumnDef& column)
{
    switch (column.type) {
    // A yes/no value takes no bytes: it is its bit in the null mask, and crackRow never gives it a
    // position.
    case ColumnType::Bool: return 0;
    case ColumnType::Byte: return 1;
    case ColumnType::Int: return 2;
    case ColumnType::Long:
    case ColumnType::Float:
    case ColumnType::Complex: return 4;
    case ColumnType::Money:
    case ColumnType::Double:
    case ColumnType::DateTime: return 8;
    case ColumnType::Guid: return 16;
    case ColumnType::Numeric: return 17;
    default: return column.length;
    }
}

// The row of a long-value (LVAL) page that `pointer` (page << 8 | row) names.
bool longValueRow(const PageFile& file, quint32 pointer, QByteArray& page, RowSlot& slot)
{
    // The pointer 0x1203 names row 3 of page 0x12. A page past the end comes back empty and fails
    // the check here.
    page = file.page(pointer >> 8);
    if (page.isEmpty() || page.at(0) != kDataPage || std::memcmp(page.constData() + 4, "LVAL", 4) != 0)
        return false;
    const int row = int(pointer & 0xff);
    // The row count is checked before findRow, which assumes it. A count of -1 makes every row
    // fail this test.
    return row < rowCount(page, file.layout()) && findRow(page, file.layout(), row, slot);
}

} // namespace

Layout Layout::of(int version)
{
    // Every version other than Jet 3 takes the default values of Layout, which are Jet 4's.
    if (version != kJet3)
        return Layout();
    Layout jet3;
    jet3.jet3 = true;
    jet3.pageSize = 2048;
    jet3.rowCountAt = 8;
    jet3.countSize = 1;
    jet3.tableRowsAt = 12;
    jet3.varColumnsAt = 23;
    jet3.columnsAt = 25;
    jet3.realIndexesAt = 31;
    jet3.usedPagesAt = 35;
    jet3.entriesAt = 43;
    jet3.realIndexSize = 8;
    jet3.columnSize = 18;
    jet3.columnNumberAt = 1;
    jet3.varIndexAt = 3;
    jet3.flagsAt = 13;
    jet3.fixedOffsetAt = 14;
    jet3.lengthAt = 16;
    jet3.nameLengthSize = 1;
    return jet3;
}

bool PageFile::open(const QString& path, QString* error)
{
    m_path = path;
    if (const QString why = notRegularFile(path); !why.isEmpty()) {
        *error = why;
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, m_file.errorString());
        return false;
    }

    // A short read gives a shorter array: its mid() then matches neither signature, and the size
    // test fails as well.
    const QByteArray signature = m_file.read(0x20);
    const bool jet = signature.mid(4, 16) == QByteArray("Standard Jet DB\0", 16);
    const bool ace = signature.mid(4, 16) == QByteArray("Standard ACE DB\0", 16);
    if (signature.size() < 0x20 || signature[0] != 0 || (!jet && !ace)) {
        *error = QStringLiteral("%1 is not an Access database (.mdb or .accdb)").arg(path);
        return false;
    }
    m_version = static_cast<unsigned char>(signature[kVersionOffset]);
    // Versions from 0 to kLastVersion are accepted; Layout::of decides the layout from them.
    if (m_version > kLastVersion) {
        *error = QStringLiteral("%1 is in an Access format this tool cannot read (version %2)")
                     .arg(path)
                     .arg(m_version);
        return false;
    }
    m_layout = Layout::of(m_version);

    // Access writes whole pages, and the system catalog sits on page 2.
    const int pageSize = m_layout.pageSize;
    const qint64 size = m_file.size();
    // With Jet 4's 4096-byte pages, anything under 12288 bytes is refused here.
    if (size < 3 * pageSize) {
        *error = QStringLiteral("%1 is truncated: it ends before its table catalog").arg(path);
        return false;
    }
    if (size % pageSize != 0) {
        *error = QStringLiteral("%1 is truncated: %2 bytes is not a whole number of %3-byte pages")
                     .arg(path)
                     .arg(size)
                     .arg(pageSize);
        return false;
    }
    // A page number takes 24 bits where a row points to another.
    m_pages = quint32(std::min<qint64>(size / pageSize, 0xffffff));

    // The header, unmasked: code page, page key and password.
    QByteArray header(pageSize, Qt::Uninitialized);
    // The whole of page 0 is read, since both the masked span and the creation date lie inside it.
    if (!m_file.seek(0) || m_file.read(header.data(), pageSize) != pageSize) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, m_file.errorString());
        return false;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(header.data());
    rc4(kHeaderMaskKey, bytes + kMaskedStart, m_version == kJet3 ? 126 : 128);
    m_codePage = qFromLittleEndian<quint16>(bytes + kCodePageOffset);
    m_key = qFromLittleEndian<quint32>(bytes + kKeyOffset);
    if (hasPassword(bytes, m_version)) {
        *error = QStringLiteral("%1 is password-protected; remove its database password in Access "
                                "(open it exclusively with the password, then unset it) and import the copy")
                     .arg(path);
        return false;
    }
    // Jet 3 and 4 scramble their pages with this key; ACE uses it to mark
    // real encryption, which needs the password.
    if (m_key != 0 && m_version >= kAce2007) {
        *error = QStringLiteral("%1 is encrypted with a password; remove the password in Access "
                                "and import the copy")
                     .arg(path);
        return false;
    }
    // Every slot gets the number ~0. page() never looks up a number that large, because m_pages is
    // capped at 0xffffff.
    m_cache.fill({});
    return true;
}

// The cache is direct-mapped: pages 6 and 70 share slot 6, and reading one evicts the other.
QByteArray PageFile::page(quint32 number) const
{
    if (number >= m_pages)
        return {};
    Cached& cached = m_cache[number % m_cache.size()];
    if (cached.number == number)
        return cached.bytes;
    const int size = m_layout.pageSize;
    QByteArray bytes(size, Qt::Uninitialized);
    // A failed read returns empty and leaves the slot as it was, so a later call tries the disk
    // again.
    if (!m_file.seek(qint64(number) * size) || m_file.read(bytes.data(), size) != size)
        return {};
    // Each page but the header is scrambled with the key and its own number.
    if (m_key != 0 && number != 0)
        rc4(m_key ^ number, reinterpret_cast<unsigned char*>(bytes.data()), size);
    cached.number = number;
    cached.bytes = bytes;
    return bytes;
}

// A linear scan: when two names match, the first one wins.
int TableDef::column(QStringView name) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (name.compare(columns[i].name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool readTableDef(const PageFile& file, quint32 first, TableDef& def, QString* why)
{
    const Layout& layout = file.layout();
    // The definition's pages joined: the first whole, the others after their header.
    QByteArray buffer;
    std::unordered_set<quint32> seen;
    // Each definition page names the next one in bytes 4 to 7; 0 ends the chain. The seen set and
    // the page cap stop cycles and runaway chains.
    for (quint32 number = first; number != 0;) {
        if (!seen.insert(number).second) {
            *why = QStringLiteral("its definition goes back to its page %1").arg(number);
            return false;
        }
        if (seen.size() > kMaxDefinitionPages) {
            *why = QStringLiteral("its definition runs over more than %1 pages").arg(kMaxDefinitionPages);
            return false;
        }
        const QByteArray page = file.page(number);
        if (page.isEmpty()) {
            *why = QStringLiteral("its definition goes on past the end of the file (page %1)").arg(number);
            return false;
        }
        if (page[0] != kTableDefinitionPage) {
            *why = QStringLiteral("page %1 is not a table definition").arg(number);
            return false;
        }
        // Only the first page keeps its header. This is why the Layout offsets, counted from the
        // start of the first page, still hold in the joined buffer.
        buffer += buffer.isEmpty() ? page : page.mid(kContinuationHeader);
        number = u32(page.constData() + 4);
    }

    const char* b = buffer.constData();
    const qint64 size = buffer.size();
    def = TableDef();
    def.page = first;
    // These header fields need no size check: the buffer holds at least one whole page, which is
    // much larger than usedPagesAt + 4.
    def.rows = u32(b + layout.tableRowsAt);
    def.varColumns = u16(b + layout.varColumnsAt);
    def.usedPages = u32(b + layout.usedPagesAt);
    const int columns = u16(b + layout.columnsAt);
    // Column entries start after the real-index entries. On Jet 4 with 2 real indexes they start
    // at 63 + 2 * 12 = 87.
    qint64 at = layout.entriesAt + qint64(u32(b + layout.realIndexesAt)) * layout.realIndexSize;
    // The bound is computed in qint64, so a huge index count cannot overflow and slip past it.
    if (columns > kMaxColumns || at + qint64(columns) * layout.columnSize > size) {
        *why = QStringLiteral("its %1 column entries do not fit in it").arg(columns);
        return false;
    }
    def.columns.resize(size_t(columns));
    for (ColumnDef& column : def.columns) {
        const char* entry = b + at;
        column.type = ColumnType(static_cast<unsigned char>(entry[0]));
        column.number = u16(entry + layout.columnNumberAt);
        column.varIndex = u16(entry + layout.varIndexAt);
        column.precision = static_cast<quint8>(entry[layout.precisionAt]);
        column.scale = static_cast<quint8>(entry[layout.scaleAt]);
        column.fixed = entry[layout.flagsAt] & 0x01;
        column.fixedOffset = u16(entry + layout.fixedOffsetAt);
        column.length = u16(entry + layout.lengthAt);
        at += layout.columnSize;
    }
    // Names follow the entries in the same order. Jet 3 gives a one-byte length and code-page
    // text; the others give a two-byte length and Unicode text.
    for (ColumnDef& column : def.columns) {
        if (at + layout.nameLengthSize > size) {
            *why = QStringLiteral("its column names do not fit in it");
            return false;
        }
        const int length = layout.jet3 ? static_cast<unsigned char>(b[at]) : u16(b + at);
        at += layout.nameLengthSize;
        if (at + length > size) {
            *why = QStringLiteral("its column names do not fit in it");
            return false;
        }
        if (layout.jet3)
            column.name = codePageText(b + at, length, file.codePage());
        else if (!unicodeText(b + at, length, column.name)) {
            *why = QStringLiteral("a column name in it cannot be read");
            return false;
        }
        at += length;
    }
    // Rows know their columns by number, deleted ones counted; so do exports.
    std::stable_sort(def.columns.begin(), def.columns.end(),
                     [](const ColumnDef& a, const ColumnDef& b) { return a.number < b.number; });
    return true;
}

int rowCount(const QByteArray& page, const Layout& layout)
{
    const int count = u16(page.constData() + layout.rowCountAt);
    // On Jet 4, a count of 3 needs 12 + 2 + 6 = 20 bytes, which fits in any page. A count whose
    // offsets overrun the page gives -1.
    return layout.rowCountAt + 2 + 2 * count <= page.size() ? count : -1;
}

bool findRow(const QByteArray& page, const Layout& layout, int row, RowSlot& slot)
{
    // Rows are stored from the end of the page down: each ends where the one before starts.
    const char* offsets = page.constData() + layout.rowCountAt + 2;
    // Each row's end is the start of the row before it. For example, offsets 0x0f80 and 0x0f00
    // give rows [0x0f80, 4096) and [0x0f00, 0x0f80).
    const quint16 offset = u16(offsets + 2 * row);
    slot.flags = offset & (kDeletedRow | kMovedRow);
    slot.start = offset & kOffsetMask;
    slot.end = row == 0 ? int(page.size()) : u16(offsets + 2 * (row - 1)) & kOffsetMask;
    const int headerEnd = layout.rowCountAt + 2 + 2 * u16(page.constData() + layout.rowCountAt);
    // A start inside the offset table, an empty or inverted range, or an end past the page all
    // report the row as outside.
    return slot.start >= headerEnd && slot.start < slot.end && slot.end <= page.size();
}

bool usedPages(const PageFile& file, quint32 pointer, std::vector<quint32>& pages, QString* why)
{
    const Layout& layout = file.layout();
    // The pointer has the same page << 8 | row form as a long-value pointer.
    const quint32 number = pointer >> 8;
    const QByteArray page = file.page(number);
    RowSlot slot;
    if (page.isEmpty() || page[0] != kDataPage || int(pointer & 0xff) >= rowCount(page, layout) ||
        !findRow(page, layout, int(pointer & 0xff), slot)) {
        *why = QStringLiteral("its usage map (page %1, row %2) is not there").arg(number).arg(pointer & 0xff);
        return false;
    }
    // findRow guarantees start < end, so map[0] always exists.
    const char* map = page.constData() + slot.start;
    const int size = slot.end - slot.start;
    pages.clear();
    const auto add = [&](qint64 listed) {
        // A page past the end is skipped: the table's row count tells whether rows went with it.
        if (listed < file.pageCount())
            pages.push_back(quint32(listed));
    };
    if (map[0] == 0) {
        if (size < 5) {
            *why = QStringLiteral("its usage map is cut short");
            return false;
        }
        // The map itself: its first page, then one bit per page.
        const quint32 start = u32(map + 1);
        // With start 100 and byte 5 equal to 0x05, the pages are 100 and 102; bit 0 of byte 6
        // gives 108. A zero byte skips all eight bits.
        for (int byte = 5; byte < size; ++byte)
            for (int bit = 0; bit < 8 && map[byte]; ++bit)
                if (map[byte] & (1 << bit))
                    add(qint64(start) + (byte - 5) * 8 + bit);
        return true;
    }
    if (map[0] == 1) {
        // The numbers of map pages, each a bitmap of its share of the file.
        const qint64 perMapPage = qint64(layout.pageSize - 4) * 8;
        for (int entry = 0; 1 + 4 * entry + 4 <= size; ++entry) {
            const quint32 mapNumber = u32(map + 1 + 4 * entry);
            // An entry of 0 is a share of the file with no map page, and has no pages.
            if (mapNumber == 0)
                continue;
            const QByteArray mapPage = file.page(mapNumber);
            if (mapPage.isEmpty() || mapPage[0] != kUsageMapPage) {
                *why = QStringLiteral("its usage map names page %1 as a map page, which it is not")
                           .arg(mapNumber);
                return false;
            }
            for (int byte = 4; byte < mapPage.size(); ++byte)
                for (int bit = 0; bit < 8 && mapPage[byte]; ++bit)
                    if (mapPage[byte] & (1 << bit))
                        add(entry * perMapPage + (byte - 4) * 8 + bit);
        }
        return true;
    }
    *why = QStringLiteral("its usage map is of an unknown kind (%1)")
               .arg(int(static_cast<unsigned char>(map[0])));
    return false;
}

RowWalk::RowWalk(const PageFile& file, quint32 tablePage, std::vector<quint32> pages)
    : m_file(file)
    , m_table(tablePage)
    , m_pages(std::move(pages))
{
    // Sorted and deduplicated, because follow() looks pages up with binary_search and decides
    // "already passed" by comparing page numbers.
    std::sort(m_pages.begin(), m_pages.end());
    m_pages.erase(std::unique(m_pages.begin(), m_pages.end()), m_pages.end());
}

bool RowWalk::loadPage()
{
    while (m_next < m_pages.size()) {
        // m_next moves on before the read, so a damaged page is not tried again.
        const quint32 number = m_pages[m_next++];
        QByteArray page = m_file.page(number);
        if (page.isEmpty()) {
            m_damage = QStringLiteral("its page %1 cannot be read").arg(number);
            return false;
        }
        // A page the map still lists but the table no longer uses.
        if (page.at(0) != kDataPage || u32(page.constData() + 4) != m_table)
            continue;
        m_rows = rowCount(page, m_file.layout());
        if (m_rows < 0) {
            m_damage = QStringLiteral("its page %1 lists more rows than it can hold").arg(number);
            return false;
        }
        m_page = std::move(page);
        m_pageNumber = number;
        m_row = 0;
        return true;
    }
    // Running out of pages returns false with m_damage left empty, which is how a caller tells the
    // end from damage.
    return false;
}

bool RowWalk::next(QByteArray& page, RowSlot& slot)
{
    for (;;) {
        if (m_row >= m_rows) {
            if (!loadPage())
                return false;
            continue;
        }
        const int row = m_row++;
        RowSlot here;
        const bool fits = findRow(m_page, m_file.layout(), row, here);
        // Deleted rows are skipped before the bounds test, so a deleted row with bad offsets does
        // not fail the walk.
        if (here.flags & kDeletedRow)
            continue;
        if (!fits) {
            m_damage =
                QStringLiteral("row %1 of its page %2 lies outside the page").arg(row).arg(m_pageNumber);
            return false;
        }
        if (here.flags & kMovedRow) {
            // Where it cannot be followed, the row is lost: the table's row count tells.
            if (follow(m_page, here, page, slot))
                return true;
            continue;
        }
        // The key fits in 32 bits because page numbers never reach 2^24.
        if (m_moved.count(m_pageNumber << 8 | quint32(row)))
            continue; // read already through the pointer left in its old place
        page = m_page;
        slot = here;
        return true;
    }
}

bool RowWalk::follow(const QByteArray& from, const RowSlot& pointer, QByteArray& page, RowSlot& slot)
{
    if (pointer.end - pointer.start < 4)
        return false;
    // A moved row's place holds the 4-byte page << 8 | row of where it went.
    const quint32 where = u32(from.constData() + pointer.start);
    const int row = int(where & 0xff);
    QByteArray target = m_file.page(where >> 8);
    // This refuses a target on a foreign or non-data page, a target that moved again, and one
    // already reached by another pointer, so the walk cannot loop.
    if (target.isEmpty() || target.at(0) != kDataPage || u32(target.constData() + 4) != m_table ||
        row >= rowCount(target, m_file.layout()) || !findRow(target, m_file.layout(), row, slot) ||
        (slot.flags & kMovedRow) || !m_moved.insert(where).second)
        return false;
    // Access flags a moved row deleted where it went, so that walks skip it;
    // one that is not and that the walk has passed already was read there.
    const quint32 targetPage = where >> 8;
    // When walking page 40 finds a pointer to page 35, row 0, which is not flagged and whose page
    // is listed, that row was already returned and is skipped.
    const bool passed = targetPage < m_pageNumber || (targetPage == m_pageNumber && row < m_row);
    if (!(slot.flags & kDeletedRow) && passed &&
        std::binary_search(m_pages.begin(), m_pages.end(), targetPage))
        return false;
    page = std::move(target);
    return true;
}

bool crackRow(const Layout& layout, const TableDef& def, const QByteArray& page, const RowSlot& slot,
              CrackedRow& cracked, QString* why)
{
    const auto* p = reinterpret_cast<const unsigned char*>(page.constData());
    const int start = slot.start;
    const int end = slot.end;
    const int dataStart = start + layout.countSize;
    if (dataStart > end) {
        *why = QStringLiteral("it is too short to hold its column count");
        return false;
    }
    const int columns = layout.jet3 ? p[start] : u16(page.constData() + start);
    // Read from the end: the null mask, then the variable-length columns' offsets.
    const int maskStart = end - (columns + 7) / 8;
    if (maskStart < dataStart) {
        *why = QStringLiteral("its null mask for %1 columns does not fit in it").arg(columns);
        return false;
    }
    std::vector<int>& offsets = cracked.offsets;
    offsets.clear();
    int varCount = 0;
    int dataEnd = maskStart;
    if (def.varColumns > 0) {
        if (layout.jet3) {
            varCount = maskStart - 1 >= dataStart ? p[maskStart - 1] : -1;
            // Offsets are one byte: a jump table names the first entry past each 256 bytes.
            // Its size follows the row's length; its last entry may be a dummy.
            int jumps = (end - start - 1) / 256;
            const int first = maskStart - 2 - jumps; // the first offset; the others below it
            dataEnd = first - varCount;
            if (varCount < 0 || dataEnd < dataStart) {
                *why = QStringLiteral("its variable-length offsets do not fit in it");
                return false;
            }
            if ((first - start - varCount) / 256 < jumps)
                --jumps;
            offsets.resize(size_t(varCount) + 1);
            for (int i = 0, used = 0; i <= varCount; ++i) {
                // Each jump entry holds the index of the first offset that lies past the next
                // 256-byte boundary. With the entry 2, offsets 0 and 1 are kept as they are and
                // later ones get 256 added.
                while (used < jumps && i == p[maskStart - 2 - used])
                    ++used;
                offsets[size_t(i)] = p[first - i] + used * 256;
            }
        } else {
            // For end 1000 and 10 columns, maskStart is 998 and the count is at 996. With a count
            // of 2, the offsets are at 994, 992 and 990, and dataEnd is 990.
            varCount = maskStart - 2 >= dataStart ? u16(page.constData() + maskStart - 2) : -1;
            dataEnd = maskStart - 2 - 2 * (varCount + 1);
            if (varCount < 0 || dataEnd < dataStart) {
                *why = QStringLiteral("its variable-length offsets do not fit in it");
                return false;
            }
            offsets.resize(size_t(varCount) + 1);
            for (int i = 0; i <= varCount; ++i)
                offsets[size_t(i)] = u16(page.constData() + maskStart - 4 - 2 * i);
        }
    }

    const unsigned char* mask = p + maskStart;
    cracked.fields.assign(def.columns.size(), Field());
    for (size_t c = 0; c < def.columns.size(); ++c) {
        const ColumnDef& column = def.columns[c];
        Field& field = cracked.fields[c];
        // A column added after the row was written is not in it.
        if (column.number >= columns)
            continue;
        // A set bit means a value is present. For yes/no columns the bit is the value itself.
        field.null = !(mask[column.number / 8] & (1 << (column.number % 8)));
        if (field.null || column.type == ColumnType::Bool)
            continue;
        if (column.fixed) {
            const int at = dataStart + column.fixedOffset;
            field.start = at;
            field.length = fixedSize(column);
            // A field that overruns is flagged, not refused, so the rest of the row can still be
            // read.
            field.outside = at + field.length > dataEnd;
        } else if (column.varIndex < varCount) {
            const int from = offsets[column.varIndex];
            const int to = offsets[column.varIndex + 1];
            // Variable offsets count from the row's start; fixed offsets count from the byte after
            // the column count.
            field.start = start + from;
            field.length = to - from;
            field.outside = from < layout.countSize || to < from || start + to > dataEnd;
        } else {
            // A variable column that has no offset in this row reads as null.
            field.null = true;
        }
    }
    return true;
}

LongValue readLongValue(const PageFile& file, const char* header, int length, QByteArray& value,
                        quint32* declared)
{
    constexpr int kHeaderSize = 12;
    if (length < kHeaderSize)
        return LongValue::BadHeader;
    const quint32 word = u32(header);
    // The top byte gives the kind and the low 24 bits give the length: 0x80000010 means 16 bytes
    // kept inline after the header.
    const quint32 size = word & 0x00ffffff;
    *declared = size;
    value.clear();
    QByteArray page;
    RowSlot slot;
    switch (word >> 24) {
    case 0x80: // kept in the row, after the header
        if (kHeaderSize + qint64(size) > length)
            return LongValue::CannotFollow;
        value = QByteArray(header + kHeaderSize, int(size));
        return LongValue::Read;
    case 0x40: // one row of a long-value page
        if (!longValueRow(file, u32(header + 4), page, slot) || slot.end - slot.start < qint64(size))
            return LongValue::CannotFollow;
        // Only the first `size` bytes of the row are kept; any rest is ignored.
        value = page.mid(slot.start, int(size));
        return LongValue::Read;
    case 0x00: { // a chain of rows, each starting with the pointer to the next
        std::unordered_set<quint32> seen;
        value.reserve(int(size));
        for (quint32 pointer = u32(header + 4);;) {
            // Each chain row starts with the pointer to the next one. A repeated pointer or an
            // overlong total stops the chain before it loops or grows past the declared size.
            if (!seen.insert(pointer).second || !longValueRow(file, pointer, page, slot) ||
                slot.end - slot.start < 4 || value.size() + (slot.end - slot.start - 4) > qint64(size))
                return LongValue::CannotFollow;
            value.append(page.constData() + slot.start + 4, slot.end - slot.start - 4);
            pointer = u32(page.constData() + slot.start);
            // A next pointer with page 0 ends the chain, and the total must then equal the
            // declared size exactly.
            if ((pointer >> 8) == 0)
                break;
        }
        return value.size() == qint64(size) ? LongValue::Read : LongValue::CannotFollow;
    }
    default: return LongValue::CannotFollow;
    }
}

QString codePageText(const char* bytes, int length, quint16 codePage)
{
    const std::array<char16_t, 128>& high = codePageHigh(codePage);
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Bytes below 0x80 map to the same code point, and the rest go through the code page's
        // table, so the length in characters equals the length in bytes.
        out[i] = byte < 0x80 ? QChar(char16_t(byte)) : QChar(high[byte - 0x80]);
    }
    return text;
}

bool unicodeText(const char* bytes, int length, QString& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (length >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        text.clear();
        text.reserve(length);
        bool narrow = true;
        // Decoding starts one byte per character. For example, ff fe 61 00 34 12 gives U+0061,
        // then switches to two bytes and gives U+1234.
        for (int i = 2; i < length;) {
            if (p[i] == 0) {
                narrow = !narrow;
                ++i;
            } else if (narrow) {
                text += QChar(char16_t(p[i++]));
            } else if (i + 1 < length) {
                text += QChar(u16(bytes + i));
                i += 2;
            } else {
                return false;
            }
        }
        return true;
    }
    // Without the mark, the bytes are plain UCS-2 and must come in pairs.
    if (length % 2 != 0)
        return false;
    text.resize(length / 2);
    qFromLittleEndian<quint16>(bytes, length / 2, text.data());
    return true;
}

} // namespace Orvane::Access::Jet
