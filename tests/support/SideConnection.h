#pragma once

#include "data/engines/Dialect.h"
#include "data/engines/Location.h"

#include <QSqlDatabase>
#include <QString>
#include <QUuid>

namespace Orvane::Testing {

// A connection of a test's own to a register, beside the program's: another
// desk, the maker of a fixture, a reader that checks what was written. Opened
// when made; closed and taken out of Qt's connections when it goes out of
// scope, so a check that fails in between leaves no connection behind.
// Queries on it must end before it does (declare them after it).
class SideConnection {
public:
    // The SQLite file at `path`, opened by the driver alone: a missing file is
    // made, and any file opens whatever the program would think of it.
    // `connectOptions`: the driver's, e.g. "QSQLITE_OPEN_READONLY".
    explicit SideConnection(const QString& path, const QString& connectOptions = {})
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        if (!connectOptions.isEmpty())
            m_db.setConnectOptions(connectOptions);
        m_db.open();
    }
    // `location` (a file or a server) opened as the program opens it, through
    // its engine's dialect: an existing database only, a busy one waited for
    // up to `busyTimeoutMs`.
    explicit SideConnection(const Location& location, int busyTimeoutMs = 3000)
    {
        m_db = Dialect::forLocation(location).addExisting(m_name, location, busyTimeoutMs);
        m_db.open();
    }
    // One that makes the database at `location`: a file by the driver alone (made
    // if missing), a server's schema as the program opens it (its tables make it).
    static SideConnection maker(const Location& location)
    {
        return location.kind() == Location::Kind::Server ? SideConnection(location)
                                                         : SideConnection(location.filePath());
    }
    ~SideConnection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    SideConnection(const SideConnection&) = delete;
    SideConnection& operator=(const SideConnection&) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QSqlDatabase& db() { return m_db; }

private:
    const QString m_name = QUuid::createUuid().toString();
    QSqlDatabase m_db;
};

} // namespace Orvane::Testing
