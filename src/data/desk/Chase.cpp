/*
 * Finds the overdue open cases of several registers, gives them their last chase and a borrowed
 * telephone, records new chases and formats cases for export. findChases goes through the sources
 * in order and shares one Connections cache between its two passes. readCases adds each register's
 * due and undated cases to the report, and readLastChases then attaches their last chase.
 * Customers of registers without a telephone field are then looked up by lookUpPhones in the
 * registers that have one. A register that cannot be read adds a "table: message" line to the
 * failures and the walk goes on. recordChase uses its own connection and checks the schema
 * version, the history table and the right to write it before storing through TableStore.
 */
#include "data/desk/Chase.h"

#include "data/records/Overdue.h"
#include "data/records/RegisterList.h"
#include "data/registers/RegisterTables.h"
#include "data/registers/SearchKey.h"
#include "data/store/History.h"
#include "data/store/Notices.h"
#include "data/store/SchemaVersion.h"
#include "data/store/SearchKeyColumn.h"
#include "data/store/TableStore.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <memory>

namespace Orvane {

namespace {

Q_LOGGING_CATEGORY(lcChase, "orvane.chase")

// One connection per database, opened on first use; a database that cannot
// be opened keeps its message.
class Connections {
public:
    // Searches the cache by location first, so a database that failed once returns null with its
    // stored message and is not tried again. `error` is always written, and is empty when a
    // connection comes back.
    ReadConnection* of(const Location& location, QString* error)
    {
        for (Database& d : m_databases)
            if (d.location == location) {
                *error = d.error;
                return d.error.isEmpty() ? d.connection.get() : nullptr;
            }
        // The entry is kept even when opening fails, which is what makes the failure stick for
        // later calls.
        Database& d = m_databases.emplace_back();
        d.location = location;
        if (location.isNull()) {
            d.error = QStringLiteral("aucune base indiquée");
        } else {
            d.connection = std::make_unique<ReadConnection>(location);
            if (!d.connection->open(&d.error) && d.error.isEmpty())
                d.error = QStringLiteral("base inaccessible");
        }
        *error = d.error;
        return d.error.isEmpty() ? d.connection.get() : nullptr;
    }

private:
    struct Database {
        Location location;
        std::unique_ptr<ReadConnection> connection;
        QString error;
    };
    // Each connection lives behind a unique_ptr, so pointers already handed out stay valid when
    // emplace_back grows the vector.
    std::vector<Database> m_databases;
};

QString escapedField(const QSqlDatabase& db, const QString& name)
{
    return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

QString escapedTable(const QSqlDatabase& db, const TableDef& table)
{
    return db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName);
}

// The fields read of a chased register, by role (-1: none kept).
struct Columns {
    QStringList names;
    int equipment = -1, phone = -1, address = -1, town = -1;

    // Places 0, 1 and 2 are always the key, the search field and the chase-from field, which
    // readCases reads by position. The optional fields follow in a fixed order, and each records
    // its index. For example, a table with only phone and town gets phone = 3 and town = 4, while
    // equipment and address stay -1.
    explicit Columns(const TableDef& table)
    {
        names << QLatin1String(kIdColumn) << QLatin1String(table.searchField)
              << QLatin1String(table.desk.chaseFrom);
        const auto add = [this](const char* field, int& place) {
            if (!field)
                return;
            place = int(names.size());
            names << QLatin1String(field);
        };
        add(table.desk.equipment, equipment);
        add(table.desk.phone, phone);
        add(table.desk.address, address);
        add(table.desk.town, town);
    }
};

// A role that is not kept (-1) yields an empty string, so the case's field stays blank.
QString valueAt(const QSqlQuery& query, int place)
{
    return place < 0 ? QString() : query.value(place).toString();
}

// The open cases of one register, sorted into `report`; the engine's message on failure.
QString readCases(ReadConnection& connection, const ChaseSource& source, int index, QDate today,
                  ChaseReport& report)
{
    const TableDef& table = *source.table;
    QSqlDatabase& db = connection.database();
    const Columns c(table);
    QStringList fields;
    for (const QString& name : c.names)
        fields << escapedField(db, name);
    // The deadline object stays in scope until return, so the bound covers the query and every
    // next() call.
    const StatementDeadline deadline = connection.bounded();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Through the open-items index, in key order: the open cases only.
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NULL ORDER BY %4")
                        .arg(fields.join(QStringLiteral(", ")), escapedTable(db, table),
                             escapedField(db, QLatin1String(table.openItemsField)), fields.first())))
        return query.lastError().text();
    // Cases gather in local vectors and reach the report only after the whole read succeeds, so a
    // failed register adds no cases.
    std::vector<ChaseCase> due, undated;
    while (query.next()) {
        ChaseCase found;
        found.source = index;
        found.id = query.value(0).toLongLong();
        found.customer = query.value(1).toString();
        found.fromText = query.value(2).toString();
        found.equipment = valueAt(query, c.equipment);
        found.phone = valueAt(query, c.phone).trimmed();
        found.address = valueAt(query, c.address).trimmed();
        found.town = valueAt(query, c.town).trimmed();
        // A blank from-date drops the case entirely when the register requires one; otherwise the
        // text goes on to the date read.
        if (found.fromText.trimmed().isEmpty() && table.desk.chaseNeedsFrom)
            continue;
        found.from = readSheetDate(found.fromText);
        // Text that is no date lands in undated whatever the register's days.
        if (!found.from) {
            undated.push_back(std::move(found));
            continue;
        }
        // For example, a case from 1 March checked on 15 March with days = 10 gives 14 - 10 = 4,
        // so it is due. At exactly 10 days late is 0 and the case is not listed.
        found.late = found.from->daysTo(today) - source.days;
        if (found.late > 0)
            due.push_back(std::move(found));
    }
    // A read that fails part way is no shorter list.
    if (query.lastError().isValid())
        return query.lastError().text();
    std::move(due.begin(), due.end(), std::back_inserter(report.due));
    std::move(undated.begin(), undated.end(), std::back_inserter(report.undated));
    return {};
}

// The last chase of each record of `table`, by key; none when the database
// keeps no history yet. The engine's message on failure.
QString readLastChases(ReadConnection& connection, const TableDef& table, QHash<qint64, LastChase>& chases)
{
    QSqlDatabase& db = connection.database();
    const StatementDeadline deadline = connection.bounded();
    // A database without a history table is no error: its cases simply have no last chase.
    if (!hasHistoryTable(db))
        return {};
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The action written out, not bound: the engine may then read the chases' own index.
    query.prepare(QStringLiteral("SELECT \"fiche\", \"nouveau\", \"utilisateur\", \"moment\" FROM %1 "
                                 "WHERE \"registre\" = ? AND \"action\" = '%2' ORDER BY id")
                      .arg(db.driver()->escapeIdentifier(QLatin1String(kHistoryTable), QSqlDriver::TableName),
                           historyActionToken(HistoryAction::Chased)));
    query.addBindValue(QString::fromLatin1(table.name));
    if (!query.exec())
        return query.lastError().text();
    // Rows come in ascending id order and insert replaces the value, so each record keeps its
    // chase with the highest id. The columns map in reverse: value 3 is the moment (ISO with
    // milliseconds, turned to UTC), 2 the user and 1 the note.
    while (query.next())
        chases.insert(query.value(0).toLongLong(),
                      {QDateTime::fromString(query.value(3).toString(), Qt::ISODateWithMs).toUTC(),
                       query.value(2).toString(), query.value(1).toString()});
    return query.lastError().isValid() ? query.lastError().text() : QString();
}

// A telephone found for a name, with the date of the record it comes from.
struct Found {
    QString phone, address, town;
    std::optional<QDate> opened;
    // Marks an entry filled by keep, since found[name] creates an empty entry first.
    bool any = false;
};

// Looks the telephones of `names` up in one register that keeps them: per
// name, the newest record (by key) of that name with a telephone, one seek on
// the folded name's index. Each kept in `found` where newer (by its opening
// date) than what another register gave.
QString lookUpPhones(ReadConnection& connection, const TableDef& table, const QStringList& names,
                     QHash<QString, Found>& found)
{
    QSqlDatabase& db = connection.database();
    const StatementDeadline deadline = connection.bounded();
    // Rows an older program wrote lack their folded key: then the register's
    // rows with a telephone are read once, newest first, and folded here.
    const bool keyed = searchKeyComplete(db, table);
    const QString phone = escapedField(db, QLatin1String(table.desk.phone));
    const auto fieldOrNull = [&db](const char* field) {
        return field ? escapedField(db, QLatin1String(field)) : QStringLiteral("NULL");
    };
    // Columns are always phone, opened, address, town, search field, in that order; a missing
    // field is selected as NULL so the positions hold. SQL drops null or empty telephones, but
    // blanks-only values pass and are dropped in keep.
    const QString select =
        QStringLiteral("SELECT %1, %2, %3, %4, %5 FROM %6 WHERE %1 IS NOT NULL AND %1 <> '' ")
            .arg(phone, fieldOrNull(table.openedField), fieldOrNull(table.desk.address),
                 fieldOrNull(table.desk.town), escapedField(db, QLatin1String(table.searchField)),
                 escapedTable(db, table));
    const QString newest =
        QStringLiteral(" ORDER BY %1 DESC").arg(escapedField(db, QLatin1String(kIdColumn)));
    // Replaces the kept entry when there is none yet, or when this row has an opening date and the
    // kept one has none or an older one. For example, a kept entry opened 05/01/2020 gives way to
    // one opened 01/03/2022, but not to one with no date.
    const auto keep = [&found](const QString& name, const QSqlQuery& row) {
        Found here{row.value(0).toString().trimmed(), row.value(2).toString().trimmed(),
                   row.value(3).toString().trimmed(), readSheetDate(row.value(1).toString()), true};
        if (here.phone.isEmpty())
            return;
        Found& kept = found[name];
        if (!kept.any || (here.opened && (!kept.opened || *here.opened > *kept.opened)))
            kept = here;
    };
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Without a complete folded key, the whole register is scanned newest id first. seen makes
    // only the newest matching row per folded name count within this register.
    if (!keyed) {
        QHash<QString, QString> byFolded;
        for (const QString& name : names)
            byFolded.insert(foldForSearch(name), name);
        QSet<QString> seen;
        if (!query.exec(select + newest))
            return query.lastError().text();
        while (query.next()) {
            const QString folded = foldForSearch(query.value(4).toString());
            if (const auto name = byFolded.constFind(folded);
                name != byFolded.constEnd() && !seen.contains(folded)) {
                seen.insert(folded);
                keep(*name, query);
            }
        }
        return query.lastError().isValid() ? query.lastError().text() : QString();
    }
    // One prepared seek, newest first with LIMIT 1, is reused for every name.
    if (!query.prepare(select + QStringLiteral("AND %1 = ?").arg(escapedField(db, searchKeyColumn(table))) +
                       newest + QStringLiteral(" LIMIT 1")))
        return query.lastError().text();
    for (const QString& name : names) {
        query.addBindValue(foldForSearch(name));
        if (!query.exec())
            return query.lastError().text();
        if (query.next())
            keep(name, query);
        // Releases the current result before the statement runs again with the next name.
        query.finish();
    }
    return {};
}

} // namespace

SettingRead chaseDaysRead(const TableDef& table)
{
    return {&table.desk.chaseDays, table.desk.chaseDaysDefault};
}

ChaseReport findChases(std::span<const ChaseSource> sources, QDate today)
{
    ChaseReport report;
    Connections connections;
    // Each failure becomes a "table: why" line in the report; the caller decides how to show them.
    const auto fail = [&report](const TableDef& table, const QString& why) {
        report.failures << QStringLiteral("%1: %2").arg(QLatin1String(table.name), why);
    };
    for (int i = 0; i < int(sources.size()); ++i) {
        const ChaseSource& source = sources[size_t(i)];
        const TableDef& table = *source.table;
        // Only registers with a chase-from field are chased; the others can still lend telephones
        // later.
        if (!table.desk.chaseFrom)
            continue;
        QString error;
        // Sources with the same location share one connection, here and in the telephone pass.
        ReadConnection* connection = connections.of(source.location, &error);
        if (!connection) {
            fail(table, error);
            continue;
        }
        // The sizes before the read mark where this register's cases start, so the last chases and
        // the today filter touch only them.
        const size_t dueBefore = report.due.size(), undatedBefore = report.undated.size();
        if (error = readCases(*connection, source, i, today, report); !error.isEmpty()) {
            fail(table, error);
            continue;
        }
        // When the register gave no cases, its history is not read.
        if (report.due.size() == dueBefore && report.undated.size() == undatedBefore)
            continue;
        QHash<qint64, LastChase> chases;
        // A history read failure is reported, but the cases stay listed without a last chase.
        if (error = readLastChases(*connection, table, chases); !error.isEmpty())
            fail(table, QStringLiteral("relances illisibles : ") + error);
        const auto withLast = [&](std::vector<ChaseCase>& cases, size_t from) {
            for (size_t at = from; at < cases.size(); ++at)
                if (const auto last = chases.constFind(cases[at].id); last != chases.constEnd())
                    cases[at].last = *last;
            // Chased today: off the list until tomorrow.
            cases.erase(std::remove_if(cases.begin() + qsizetype(from), cases.end(),
                                       [today](const ChaseCase& c) {
                                           // The chase moment is turned to local time before its
                                           // date is compared with today.
                                           return c.last && c.last->when.toLocalTime().date() == today;
                                       }),
                        cases.end());
        };
        withLast(report.due, dueBefore);
        withLast(report.undated, undatedBefore);
    }

    // The telephone of the registers that keep none, from those that do.
    QStringList names;
    // Names are gathered only from cases whose register has no telephone field. Blank names are
    // skipped, and each name is kept once.
    for (const auto* cases : {&report.due, &report.undated})
        for (const ChaseCase& c : *cases)
            if (!sources[size_t(c.source)].table->desk.phone && !c.customer.trimmed().isEmpty() &&
                !names.contains(c.customer))
                names << c.customer;
    if (!names.isEmpty()) {
        QHash<QString, Found> found;
        // Every source with a telephone field is searched, whether chased or not, and later
        // registers can replace earlier finds by opening date.
        for (const ChaseSource& source : sources) {
            if (!source.table->desk.phone)
                continue;
            QString error;
            ReadConnection* connection = connections.of(source.location, &error);
            if (!connection) {
                // Already named when it was read, if it is chased.
                if (!source.table->desk.chaseFrom)
                    fail(*source.table, error);
                continue;
            }
            if (error = lookUpPhones(*connection, *source.table, names, found); !error.isEmpty())
                fail(*source.table, QStringLiteral("téléphones illisibles : ") + error);
        }
        // Phone, address and town are taken together from the same found record, replacing the
        // case's own address and town.
        for (auto* cases : {&report.due, &report.undated})
            for (ChaseCase& c : *cases)
                if (!sources[size_t(c.source)].table->desk.phone)
                    if (const auto at = found.constFind(c.customer); at != found.constEnd()) {
                        c.phone = at->phone;
                        c.address = at->address;
                        c.town = at->town;
                    }
    }
    // The stable sort keeps source and key order among cases equally late. undated is not sorted.
    std::stable_sort(report.due.begin(), report.due.end(),
                     [](const ChaseCase& a, const ChaseCase& b) { return a.late > b.late; });
    return report;
}

QString recordChase(const Location& location, const TableDef& table, qint64 id, const QString& note,
                    const HistoryAuthor& author)
{
    if (location.isNull())
        return QStringLiteral("Relance non enregistrée : aucune base indiquée");
    // A connection of its own, separate from any findChases cache, closed when the function
    // returns.
    ReadConnection connection(location);
    QString error;
    if (!connection.open(&error)) {
        qCWarning(lcChase) << "chase of" << table.name << id << "not stored:" << error;
        return QStringLiteral("Relance non enregistrée : la base n'est pas accessible (%1)")
            .arg(location.displayName());
    }
    const StatementDeadline deadline = connection.bounded();
    QSqlDatabase& db = connection.database();
    // A newer program's database is never written; neither is one whose version cannot be read.
    const std::optional<int> version = schemaVersion(db, &error);
    if (!version || *version > kNewestSchemaVersion) {
        qCWarning(lcChase) << "chase of" << table.name << id << "not stored: schema version"
                           << version.value_or(-1) << error;
        return version ? Notices::refusedNewerSchema(Notices::Action::Chase)
                       : QStringLiteral("Relance non enregistrée : la version de la base est illisible");
    }
    // The refusal is classified from the database's last error.
    if (!ensureHistoryTable(db, &error)) {
        qCWarning(lcChase) << "chase of" << table.name << id << "not stored: no history table:" << error;
        return Notices::refused(Notices::Action::Chase, Dialect::of(db).classify(db.lastError())) +
               QStringLiteral(" (la base n'a pas de table historique)");
    }
    // A login may write the registers yet not add to their history: said as such.
    if (QString why; historyRefused(db, true, &why)) {
        qCWarning(lcChase) << "chase of" << table.name << id << "not stored:" << why;
        return QStringLiteral("Relance non enregistrée : ce poste n'a pas le droit d'écrire dans la table "
                              "historique");
    }
    TableStore store(db, table);
    store.keepHistory(author);
    // 1 means stored and 0 means no record has this id. Any other count is treated as a failure,
    // and the store's error is classified.
    const int written = store.recordChase(id, note);
    if (written == 1)
        return {};
    if (written == 0)
        return QStringLiteral("Relance non enregistrée : la fiche n° %1 a été supprimée").arg(id);
    qCWarning(lcChase) << "chase of" << table.name << id << "not stored:" << store.lastError().text();
    return Notices::refused(Notices::Action::Chase, Dialect::of(db).classify(store.lastError()));
}

// Eight headings, in the same order as the values chaseRow gives.
QStringList chaseColumns()
{
    return {QStringLiteral("registre"),  QStringLiteral("fiche"),           QStringLiteral("client"),
            QStringLiteral("téléphone"), QStringLiteral("matériel"),        QStringLiteral("depuis le"),
            QStringLiteral("retard"),    QStringLiteral("dernière relance")};
}

QStringList chaseRow(const ChaseCase& c, const QString& registerName)
{
    // The lateness is left blank for undated cases, whose late value was never computed.
    return {registerName,
            QString::number(c.id),
            c.customer,
            c.phone,
            c.equipment,
            c.fromText,
            c.from ? QString::number(c.late) : QString(),
            lastChaseText(c.last)};
}

// The moment is shown in local time; the user and note parts are added only when not empty. For
// example, no user and note "absent" gives "dd/MM/yyyy HH:mm : absent".
QString lastChaseText(const std::optional<LastChase>& last)
{
    if (!last)
        return {};
    QString text = last->when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    if (!last->user.isEmpty())
        text += QStringLiteral(", ") + last->user;
    if (!last->note.isEmpty())
        text += QStringLiteral(" : ") + last->note;
    return text;
}

} // namespace Orvane
