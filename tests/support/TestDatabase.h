#pragma once

#include "SideConnection.h"
#include "data/store/Schema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace Orvane::Testing {

// Direct access to a register file, for preparing fixtures and checking what
// the program wrote: one short-lived connection per call.
class TestDatabase {
public:
    explicit TestDatabase(QString path)
        : m_path(std::move(path))
    {
    }

    // Creates the file with the tables and indexes of `file`.
    bool create(DatabaseFile file) const
    {
        return with([&](QSqlDatabase& db) { return createSchema(db, file); });
    }

    // Adds one row; fields not given stay without value.
    bool insert(const QString& table, const QVariantMap& values) const
    {
        return with([&](QSqlDatabase& db) {
            QStringList names, marks;
            for (auto it = values.begin(); it != values.end(); ++it) {
                names << QLatin1Char('"') + it.key() + QLatin1Char('"');
                marks << QStringLiteral("?");
            }
            QSqlQuery query(db);
            query.prepare(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                              .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            for (const QVariant& value : values)
                query.addBindValue(value);
            return query.exec();
        });
    }

    // Adds `rows` records to `table`, the first field of each reading
    // "<table> <n>" (n from 1) and every other field empty.
    bool fillNumbered(const TableDef& table, int rows) const
    {
        const QString first = QString::fromLatin1(table.fields[0].name);
        for (int n = 1; n <= rows; ++n)
            if (!insert(QString::fromLatin1(table.name),
                        {{first, QStringLiteral("%1 %2").arg(QLatin1String(table.name)).arg(n)}}))
                return false;
        return true;
    }

    // Every row of `table` in insertion order, each as field → value (null for no value).
    QList<QVariantMap> rows(const QString& table) const
    {
        QList<QVariantMap> result;
        with([&](QSqlDatabase& db) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY id").arg(table)))
                return false;
            while (query.next()) {
                QVariantMap row;
                const QSqlRecord record = query.record();
                for (int i = 0; i < record.count(); ++i)
                    row.insert(record.fieldName(i), record.value(i));
                result << row;
            }
            return true;
        });
        return result;
    }

    // One field of every row, in insertion order.
    QStringList column(const QString& table, const QString& field) const
    {
        QStringList values;
        for (const QVariantMap& row : rows(table))
            values << row.value(field).toString();
        return values;
    }

private:
    template <typename F>
    bool with(F&& work) const
    {
        SideConnection side(m_path);
        return side.isOpen() && work(side.db());
    }

    QString m_path;
};

// Another desk holding a register file for writing while it lives: a
// transaction begun with `begin` ("BEGIN EXCLUSIVE" keeps readers out too,
// "BEGIN IMMEDIATE" only writers), rolled back at the end.
class HeldFile {
public:
    explicit HeldFile(const QString& path, const QString& begin = QStringLiteral("BEGIN EXCLUSIVE"))
        : m_side(path)
    {
        if (!m_side.isOpen() || !QSqlQuery(m_side.db()).exec(begin))
            qFatal("cannot hold the file");
    }
    ~HeldFile() { QSqlQuery(m_side.db()).exec(QStringLiteral("ROLLBACK")); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    SideConnection m_side;
};

} // namespace Orvane::Testing
