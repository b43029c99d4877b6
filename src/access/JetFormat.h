#pragma once

// The page format of Access files (Jet 3, Jet 4 and ACE): the file and its
// pages, table definitions, usage maps, rows and long values. Everything read
// from the file is checked against the page or buffer it lies in before use.

#include "access/SourceTables.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <unordered_set>
#include <vector>

namespace Orvane::Access::Jet {

// Format versions, the byte at 0x14 of page 0.
constexpr int kJet3 = 0;
constexpr int kJet4 = 1;
constexpr int kAce2007 = 2;
constexpr int kLastVersion = 5; // Access 2016

// Where things are in the two page layouts: Jet 3 (2 KiB pages) and Jet 4,
// which ACE keeps (4 KiB pages).
struct Layout {
    bool jet3 = false;
    int pageSize = 4096;
    int rowCountAt = 12; // data page: the row count; the row offsets follow it
    int countSize = 2;   // a row's column count and variable offsets
    // Table definition: the header's fields, then the column entries.
    int tableRowsAt = 16;
    int varColumnsAt = 43;
    int columnsAt = 45;
    int realIndexesAt = 51;
    int usedPagesAt = 55;
    int entriesAt = 63;
    int realIndexSize = 12;
    int columnSize = 25;
    int columnNumberAt = 5;
    int varIndexAt = 7;
    int precisionAt = 11;
    int scaleAt = 12;
    int flagsAt = 15;
    int fixedOffsetAt = 21;
    int lengthAt = 23;
    int nameLengthSize = 2;

    static Layout of(int version);
};

// An Access file opened for reading: its header checked, its pages read
// through a small cache and unscrambled when the file has a key.
class PageFile {
public:
    // Opens `path`; on failure `error` says what is wrong with the file
    // (not an Access file, truncated, locked by a password, ...).
    bool open(const QString& path, QString* error);

    const QString& path() const { return m_path; }
    int version() const { return m_version; }
    const Layout& layout() const { return m_layout; }
    quint32 pageCount() const { return m_pages; }
    quint16 codePage() const { return m_codePage; }

    // Page `number`, unscrambled; empty when it is past the end of the file
    // or cannot be read. The bytes stay valid as long as the copy is kept.
    QByteArray page(quint32 number) const;

private:
    struct Cached {
        quint32 number = ~quint32(0);
        QByteArray bytes;
    };

    QString m_path;
    mutable QFile m_file;
    int m_version = 0;
    Layout m_layout;
    quint32 m_pages = 0;
    quint16 m_codePage = 0;
    quint32 m_key = 0;
    mutable std::array<Cached, 64> m_cache;
};

// A column as its table definition describes it.
struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Text;
    quint16 number = 0;   // counts deleted columns too; its bit in the null mask
    quint16 varIndex = 0; // its entry in a row's variable offsets
    quint16 fixedOffset = 0;
    quint16 length = 0;
    quint8 precision = 0;
    quint8 scale = 0;
    bool fixed = false;
};

// A table definition, read from its page and those it continues on.
struct TableDef {
    quint32 page = 0;
    quint32 rows = 0; // as the definition declares them
    quint16 varColumns = 0;
    std::vector<ColumnDef> columns; // in the order of their numbers
    quint32 usedPages = 0;          // page << 8 | row of its usage map

    int column(QStringView name) const; // case-insensitive; -1 when absent
};

// Reads the table definition on page `page`; false with `why` set when it
// cannot be read.
bool readTableDef(const PageFile& file, quint32 page, TableDef& def, QString* why);

// Where a row lies on a data page: bytes [start, end) and the flags of its offset.
struct RowSlot {
    int start = 0;
    int end = 0;
    quint16 flags = 0;
};
constexpr quint16 kDeletedRow = 0x8000; // Access deleted the row
constexpr quint16 kMovedRow = 0x4000;   // the row moved: a pointer to it is there

// The number of rows on a data page; -1 when their offsets do not fit it.
int rowCount(const QByteArray& page, const Layout& layout);
// Row `row` of a data page whose row count is checked; false when its bytes
// are outside the page.
bool findRow(const QByteArray& page, const Layout& layout, int row, RowSlot& slot);

// The pages a table's usage map lists, in increasing order; false with `why`
// set when the map cannot be read.
bool usedPages(const PageFile& file, quint32 pointer, std::vector<quint32>& pages, QString* why);

// The live rows of a table, page by page in the order of its usage map: rows
// Access deleted are left out, a row moved to another page is read through
// the pointer left in its place (and not a second time where it went).
class RowWalk {
public:
    RowWalk(const PageFile& file, quint32 tablePage, std::vector<quint32> pages);

    // The next live row: the page it is on and where; false at the end, or
    // when a page of the table is damaged (damage() then says how).
    bool next(QByteArray& page, RowSlot& slot);
    const QString& damage() const { return m_damage; }

private:
    bool loadPage();
    bool follow(const QByteArray& from, const RowSlot& pointer, QByteArray& page, RowSlot& slot);

    const PageFile& m_file;
    quint32 m_table;
    std::vector<quint32> m_pages;
    size_t m_next = 0; // index into m_pages of the next page to load
    QByteArray m_page;
    quint32 m_pageNumber = 0;
    int m_rows = 0;
    int m_row = 0;
    std::unordered_set<quint32> m_moved; // page << 8 | row of the moved rows read
    QString m_damage;
};

// Where each column's value lies in a row.
struct Field {
    int start = 0; // in the page
    int length = 0;
    bool null = true;     // for a yes/no column: false when yes
    bool outside = false; // its offsets point outside the row
};

// A row split into its columns' fields, in the order of the definition's columns.
struct CrackedRow {
    std::vector<Field> fields;
    std::vector<int> offsets; // of the variable-length columns, from the row's start
};

// Splits a row into its columns' fields; false with `why` set when the row's
// own layout (column count, null mask, offsets) does not fit its bytes.
bool crackRow(const Layout& layout, const TableDef& def, const QByteArray& page, const RowSlot& slot,
              CrackedRow& cracked, QString* why);

// A memo or OLE value: the 12 bytes in the row say how long it is and where,
// in the row, on one long-value (LVAL) page or on a chain of them.
enum class LongValue { Read, BadHeader, CannotFollow };
LongValue readLongValue(const PageFile& file, const char* header, int length, QByteArray& value,
                        quint32* declared);

// Text as Jet 3 stores it, in the file's code page.
QString codePageText(const char* bytes, int length, quint16 codePage);
// Text as Jet 4 and ACE store it: UCS-2, or its compressed form (a 0xff 0xfe
// mark, then one byte per character, a zero byte switching to and from two
// bytes per character); false when the bytes cannot be such text.
bool unicodeText(const char* bytes, int length, QString& text);

} // namespace Orvane::Access::Jet
