#pragma once

#include "SideConnection.h"
#include "TestEnvironment.h"
#include "TestServer.h"
#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/registers/SearchKey.h"
#include "data/store/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>

#include <memory>

namespace Orvane::Testing {

// The engine of this run: a file (SQLite), or the PostgreSQL test server when
// ORVANE_TEST_ENGINE=server (the ctest cases named *_server).
inline bool serverEngine()
{
    return qEnvironmentVariable("ORVANE_TEST_ENGINE") == QLatin1String("server");
}

// One database of the registers on the engine of this run: a file in `env`'s
// folder, or a schema of its own on the test server. Made with the tables and
// indexes of `file`; rows are written by plain SQL, one short-lived connection per call.
class EngineDatabase {
public:
    EngineDatabase(const TestEnvironment& env, DatabaseFile file, const QString& name)
        : m_location(Location::file(env.path(name + QStringLiteral(".db"))))
    {
        if (serverEngine()) {
            m_schema = std::make_unique<ServerSchema>();
            m_location = Location::fromSetting(m_schema->address());
        }
        m_made = with([file](QSqlDatabase& db) { return createSchema(db, file); });
    }

    bool made() const { return m_made; }
    const Location& location() const { return m_location; }
    // What names the database in the settings and on orvane-db's command line.
    QString address() const { return m_schema ? m_schema->address() : m_location.filePath(); }

    // Adds one row; fields not given stay without value. `keyed`: with the
    // folded search key the table store writes, else without (an older program's row).
    bool insert(const TableDef& table, QVariantMap values, bool keyed = true) const
    {
        if (keyed && table.searchField)
            values.insert(searchKeyColumn(table),
                          foldForSearch(values.value(QLatin1String(table.searchField)).toString()));
        QStringList names, marks;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            names << QLatin1Char('"') + it.key() + QLatin1Char('"');
            marks << QStringLiteral("?");
        }
        return with([&](QSqlDatabase& db) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                              .arg(QLatin1String(table.name), names.join(QLatin1Char(',')),
                                   marks.join(QLatin1Char(','))));
            for (const QVariant& value : values)
                query.addBindValue(value);
            return query.exec() || failed(query);
        });
    }

    // Runs `statements` in one transaction.
    bool execute(const QStringList& statements) const
    {
        return with([&](QSqlDatabase& db) {
            QSqlQuery query(db);
            if (!db.transaction())
                return false;
            for (const QString& statement : statements)
                if (!query.exec(statement)) {
                    failed(query);
                    db.rollback();
                    return false;
                }
            return db.commit();
        });
    }

    // The query plan of `statement` (its values written in), one line per step.
    QStringList plan(const QString& statement) const
    {
        QStringList lines;
        with([&](QSqlDatabase& db) {
            QSqlQuery query(db);
            const bool server = m_schema != nullptr;
            if (!query.exec((server ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) +
                            statement))
                return failed(query);
            while (query.next())
                lines << query.value(server ? 0 : 3).toString();
            return true;
        });
        return lines;
    }

    // Runs `work` on a connection of its own, opened as the program opens it.
    template <typename Work>
    bool with(Work&& work) const
    {
        SideConnection side = SideConnection::maker(m_location);
        if (!side.isOpen())
            qWarning() << side.db().lastError().text();
        return side.isOpen() && work(side.db());
    }

private:
    static bool failed(const QSqlQuery& query)
    {
        qWarning() << query.lastQuery() << query.lastError().text();
        return false;
    }

    std::unique_ptr<ServerSchema> m_schema;
    Location m_location;
    bool m_made = false;
};

} // namespace Orvane::Testing
