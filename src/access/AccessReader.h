#pragma once

#include "access/SourceTables.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Orvane::Access {

// Reads the user tables of an Access file (Jet 3/4 .mdb, ACE .accdb), strictly
// read-only, with Qt's file I/O alone. Every offset, length, page number and
// chain in the file is checked before it is followed: a damaged file gives a
// message or an unreadable value, never a read past a buffer or a loop.
class AccessReader {
public:
    AccessReader();
    ~AccessReader();
    AccessReader(const AccessReader&) = delete;
    AccessReader& operator=(const AccessReader&) = delete;

    // Opens `path`; on failure `error` says what is wrong with the file.
    bool open(const QString& path, QString* error);

    // "Access 2000-2003 (Jet 4)" and the like.
    const QString& format() const { return m_format; }
    const std::vector<SourceTable>& tables() const { return m_tables; }
    // Tables that only link to a table of another Access file.
    const QStringList& linkedTables() const { return m_linked; }
    const SourceTable* table(QStringView name) const; // case-insensitive

    // Reads every row of `table`, keeping the columns of `columns` (indexes into
    // its columns; -1 gives null) in that order. `progress` hears (rows read,
    // rows declared). A value that cannot be read is left null and listed in
    // unreadable(), a row that cannot be split into its values too; a table
    // whose rows cannot all be found fails. Binary values (columns without
    // text) come in hexadecimal, an ACE complex column's as the number tying
    // the row to its values.
    using Progress = std::function<void(unsigned, unsigned)>;
    bool read(const SourceTable& table, const std::vector<int>& columns, std::vector<Row>& rows,
              const Progress& progress, QString* error);

    // The values `read` could not read, in the order met.
    const std::vector<Unreadable>& unreadable() const { return m_unreadable; }

    // The text an Access date/time value takes: "dd/MM/yyyy", then " HH:mm"
    // (":ss" when the seconds are not zero) unless the time is midnight; a
    // value with no day part (a bare time) gives the time alone.
    static QString dateText(double days);

private:
    // Lists the user and linked tables of the catalog; false with `error` set
    // when it cannot be read.
    bool readCatalog(QString* error);
    // "PATH is damaged: WHAT" into `error`; returns false.
    bool damaged(const QString& what, QString* error) const;

    struct File;
    std::unique_ptr<File> m_file;
    QString m_path;
    QString m_format;
    QStringList m_linked;
    std::vector<SourceTable> m_tables;
    std::vector<Unreadable> m_unreadable;
};

} // namespace Orvane::Access
