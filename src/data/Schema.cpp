/*
 * Describes the five register tables as constant data: each table's fields, the database file it
 * belongs to, its search and open-items fields, demo data and option keys. tableStatements turns
 * one definition into a CREATE TABLE with a dialect-specific key column and its indexes.
 * schemaStatements gathers those for one file and appends the history statements. createSchema
 * checks the stored schema version, then runs everything in a single transaction and records the
 * newest version.
 */
#include "data/Schema.h"

#include "data/DemoData.h"
#include "data/Dialect.h"
#include "data/History.h"
#include "data/SchemaVersion.h"
#include "data/SearchKey.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace Orvane {

namespace {

// The author field holds the session user name; 255 is the most a text field keeps.
constexpr int kAuthorMax = 255;

// Name and length pairs; tableStatements creates every field as a TEXT column whatever its length.
constexpr FieldDef kReturns[] = {
    {"emetteur", 50},         {"naccord", 50},       {"dateaccord", 20},    {"client", 255},
    {"materiel", 255},        {"motif", 255},        {"daterecp", 20},      {"parquirecep", 50},
    {"dateretourclient", 20}, {"intervention", 255}, {"parquiinterv", 255}, {"nomauteur", kAuthorMax},
};

constexpr FieldDef kLoans[] = {
    {"emetteurp", 255},    {"naccordp", 100},     {"dateaccordp", 30}, {"clientp", 255},
    {"materielp", 255},    {"motifp", 255},       {"parquip", 50},     {"dateenvoip", 20},
    {"retourmathsp", 255}, {"dateretourhsp", 20}, {"rdzvp", 255},      {"nomauteurp", kAuthorMax},
};

constexpr FieldDef kCalls[] = {
    {"nomclientAp", 255},
    {"adresseAp", 255},
    {"VilleAp", 255},
    {"telephoneAp", 20},
    {"faxAp", 20},
    {"contactap", 50},
    {"produitAp", 50},
    {"versionAp", 50},
    {"dateappelG", 20},
    {"motifAppel", 255},
    {"destinataireAp", 255},
    {"dateresolutiong", 20},
    {"resolutionAp", 255},
    {"parquiresoluAp", 255},
    {"typemodeleAp", 255},
    {"numdeserieAp", 255},
    {"nomauteurg", kAuthorMax},
};

constexpr FieldDef kRentals[] = {
    {"nomloc", 255},      {"adresseloc", 255}, {"villeloc", 255},       {"telloc", 20},    {"faxloc", 20},
    {"materielloc", 255}, {"snloc", 255},      {"motifloc", 255},       {"faitleloc", 20}, {"tarifloc", 255},
    {"dureeduloc", 20},   {"dureeauloc", 20},  {"userloc", kAuthorMax},
};

constexpr FieldDef kSales[] = {
    {"nomvente", 255},   {"adressevente", 255},      {"villevente", 255},    {"telvente", 50},
    {"faxvente", 50},    {"matvendu", 255},          {"snvente", 255},       {"maintenance", 255},
    {"faitlevente", 50}, {"datedebmaintenance", 20}, {"finmaintenance", 20}, {"tarifvente", 255},
    {"envoyele", 50},
};

// Each register's settings keep the names desks have always stored.
const TableDef kTables[] = {
    {"orvane2001",
     DatabaseFile::First,
     kReturns,
     "client",
     "dateretourclient",
     "nomauteur",
     returnsDemo,
     "dateaccord",
     optionKey("nomfeuilleretour"),
     optionKey("afficheretour"),
     {},
     true},
    {"tablep", DatabaseFile::First, kLoans, "clientp", "dateenvoip", "nomauteurp", loansDemo, "dateaccordp",
     optionKey("nomfeuillepret"), optionKey("affichepret")},
    {"appels", DatabaseFile::First, kCalls, "nomclientAp", "dateresolutiong", "nomauteurg", callsDemo,
     "dateappelG", optionKey("nomappels"), optionKey("afficheappels")},
    {"location", DatabaseFile::Second, kRentals, "nomloc", "faitleloc", "userloc", rentalsDemo, "dureeduloc",
     optionKey("nomfeuillelocation"), optionKey("nomlocation")},
    {"vente", DatabaseFile::Second, kSales, "nomvente", "envoyele", nullptr, salesDemo, "faitlevente",
     optionKey("nomfeuillevente"), optionKey("nomvente")},
};

} // namespace

// Linear, case-insensitive search, so "CLIENT" finds "client"; returns a pointer into the table's
// field list, or null when no name matches.
const FieldDef* TableDef::field(QStringView wanted) const
{
    for (const FieldDef& f : fields)
        if (wanted.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

std::span<const TableDef> registerTables()
{
    // The definitions have static storage, so the span stays valid for the whole run.
    return kTables;
}

// Case-insensitive; the first table with that name is returned, null if none matches.
const TableDef* findTable(std::span<const TableDef> tables, QStringView name)
{
    for (const TableDef& table : tables)
        if (name.compare(QLatin1String(table.name), Qt::CaseInsensitive) == 0)
            return &table;
    return nullptr;
}

const TableDef* findTable(QStringView name)
{
    return findTable(kTables, name);
}

QStringList tableStatements(const Dialect& dialect, const TableDef& table)
{
    // The key column's type and constraints come from the dialect; every register field follows as
    // a quoted TEXT column in declared order.
    QStringList columns{dialect.keyColumnDefinition(QLatin1String(kIdColumn))};
    for (const FieldDef& f : table.fields)
        columns << QStringLiteral("\"%1\" TEXT").arg(QLatin1String(f.name));
    // The folded customer name, kept by the table store, that the search seeks on.
    if (table.searchField)
        columns << QStringLiteral("\"%1\" TEXT").arg(searchKeyColumn(table));
    // Example: a table "t" with fields a and b gives CREATE TABLE "t" (key definition, "a" TEXT,
    // "b" TEXT), listed before its indexes so they find the table.
    QStringList statements{QStringLiteral("CREATE TABLE \"%1\" (%2)")
                               .arg(QLatin1String(table.name), columns.join(QStringLiteral(", ")))};
    // The name search and the open-items list each seek on their field, then on id.
    for (const char* indexed : {table.searchField, table.openItemsField})
        statements << QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\" (\"%2\", %3)")
                          .arg(QLatin1String(table.name), QLatin1String(indexed), QLatin1String(kIdColumn));
    if (table.searchField)
        statements << searchKeyIndexStatement(table);
    // The list's prefix filter, where the engine's collation is not code point order.
    if (const QString order = searchKeyOrderIndexStatement(dialect, table); !order.isEmpty())
        statements << order;
    return statements;
}

QStringList schemaStatements(const Dialect& dialect, DatabaseFile file)
{
    QStringList statements;
    // Only tables of the given file are created, so each database gets its own registers; history
    // statements are added for either file.
    for (const TableDef& table : kTables)
        if (table.file == file)
            statements << tableStatements(dialect, table);
    return statements << historyStatements(dialect);
}

bool createSchema(QSqlDatabase& db, DatabaseFile file, QString* error)
{
    // The other database's registers may share a server schema: their version stays theirs.
    const std::optional<int> version = schemaVersion(db, error);
    if (!version)
        return false;
    // A database newer than this program is refused before anything is written.
    if (*version > kNewestSchemaVersion) {
        if (error)
            *error = QStringLiteral("the database is at schema version %1, newer than this program's %2")
                         .arg(*version)
                         .arg(kNewestSchemaVersion);
        return false;
    }
    // A stored version of 0 counts as no tables yet; storeNewestVersion is told which case holds.
    const bool hadTables = *version != 0;
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // Dialect preparation, every statement and the version store all run inside one transaction,
    // and any failure rolls it back, so no half-built schema remains.
    if (QString why; !Dialect::of(db).prepareSchema(db, &why)) {
        if (error)
            *error = why;
        db.rollback();
        return false;
    }
    QSqlQuery query(db);
    // Statements run in list order on one query object, each table's CREATE TABLE before its
    // indexes.
    for (const QString& statement : schemaStatements(Dialect::of(db), file)) {
        if (!query.exec(statement)) {
            if (error)
                *error = query.lastError().text();
            db.rollback();
            return false;
        }
    }
    if (!storeNewestVersion(db, hadTables, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    return true;
}

} // namespace Orvane
