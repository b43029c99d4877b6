/*
 * Describes the five registers: each one's field list with its maximum lengths, and a TableDef
 * that binds it to its database file, its search, open-items, author and opening-date fields, its
 * demo records, its settings keys and its desk roles. The three registers of the first file come
 * before the two of the second, and this is the page order registerTables hands out. Lookups by
 * table or field name scan these static arrays without regard to case and return pointers into
 * them, which stay valid for the whole run.
 */
#include "data/registers/RegisterTables.h"

#include "data/registers/DemoRecords.h"

namespace Orvane {

namespace {

// The author field holds the session user name; 255 is the most a text field keeps.
constexpr int kAuthorMax = 255;

// Returns register, 12 fields. Its chase starts at "daterecp", and it is the only register that
// needs that date filled (chaseNeedsFrom) and that falls back on its database's usual path.
constexpr FieldDef kReturns[] = {
    {"emetteur", 50},         {"naccord", 50},       {"dateaccord", 20},    {"client", 255},
    {"materiel", 255},        {"motif", 255},        {"daterecp", 20},      {"parquirecep", 50},
    {"dateretourclient", 20}, {"intervention", 255}, {"parquiinterv", 255}, {"nomauteur", kAuthorMax},
};

// Loans register, 12 fields. Its agreement date "dateaccordp" both opens the case and starts the
// chase, with 30 days by default.
constexpr FieldDef kLoans[] = {
    {"emetteurp", 255},    {"naccordp", 100},     {"dateaccordp", 30}, {"clientp", 255},
    {"materielp", 255},    {"motifp", 255},       {"parquip", 50},     {"dateenvoip", 20},
    {"retourmathsp", 255}, {"dateretourhsp", 20}, {"rdzvp", 255},      {"nomauteurp", kAuthorMax},
};

// Calls register, 17 fields. Among the first file's registers, it alone also fills the address,
// town, phone, fax and serial roles.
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

// Rentals register, 13 fields, kept in the second file. "dureeduloc" opens the case and
// "dureeauloc" starts the chase, with 0 days by default.
constexpr FieldDef kRentals[] = {
    {"nomloc", 255},      {"adresseloc", 255}, {"villeloc", 255},       {"telloc", 20},    {"faxloc", 20},
    {"materielloc", 255}, {"snloc", 255},      {"motifloc", 255},       {"faitleloc", 20}, {"tarifloc", 255},
    {"dureeduloc", 20},   {"dureeauloc", 20},  {"userloc", kAuthorMax},
};

// Sales register, 13 fields. Its TableDef gives no author field and no chase date, so its sheet
// has no author label and its cases are never chased; it is the only register that fills the
// contract roles.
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
     true,
     {.equipment = "materiel",
      .chaseFrom = "daterecp",
      .chaseNeedsFrom = true,
      .chaseDays = optionKey("relanceretour"),
      .chaseDaysDefault = "15"}},
    {"tablep",
     DatabaseFile::First,
     kLoans,
     "clientp",
     "dateenvoip",
     "nomauteurp",
     loansDemo,
     "dateaccordp",
     optionKey("nomfeuillepret"),
     optionKey("affichepret"),
     {},
     false,
     {.equipment = "materielp",
      .chaseFrom = "dateaccordp",
      .chaseDays = optionKey("relancepret"),
      .chaseDaysDefault = "30"}},
    {"appels",
     DatabaseFile::First,
     kCalls,
     "nomclientAp",
     "dateresolutiong",
     "nomauteurg",
     callsDemo,
     "dateappelG",
     optionKey("nomappels"),
     optionKey("afficheappels"),
     {},
     false,
     {.equipment = "produitAp",
      .serial = "numdeserieAp",
      .address = "adresseAp",
      .town = "VilleAp",
      .phone = "telephoneAp",
      .fax = "faxAp",
      .chaseFrom = "dateappelG",
      .chaseDays = optionKey("relanceappels"),
      .chaseDaysDefault = "7"}},
    {"location",
     DatabaseFile::Second,
     kRentals,
     "nomloc",
     "faitleloc",
     "userloc",
     rentalsDemo,
     "dureeduloc",
     optionKey("nomfeuillelocation"),
     optionKey("nomlocation"),
     {},
     false,
     {.equipment = "materielloc",
      .serial = "snloc",
      .address = "adresseloc",
      .town = "villeloc",
      .phone = "telloc",
      .fax = "faxloc",
      // Chased from its last day: the equipment is due back the day after.
      .chaseFrom = "dureeauloc",
      .chaseDays = optionKey("relancelocation"),
      .chaseDaysDefault = "0"}},
    {"vente",
     DatabaseFile::Second,
     kSales,
     "nomvente",
     "envoyele",
     nullptr,
     salesDemo,
     "faitlevente",
     optionKey("nomfeuillevente"),
     optionKey("nomvente"),
     {},
     false,
     {.equipment = "matvendu",
      .serial = "snvente",
      .address = "adressevente",
      .town = "villevente",
      .phone = "telvente",
      .fax = "faxvente",
      .contract = "maintenance",
      .contractStart = "datedebmaintenance",
      .contractEnd = "finmaintenance"}},
};

} // namespace

// Returns the first field whose name matches without regard to case, so "CLIENT" finds "client";
// nullptr when none does.
const FieldDef* TableDef::field(QStringView wanted) const
{
    for (const FieldDef& f : fields)
        if (wanted.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

std::span<const TableDef> registerTables()
{
    return kTables;
}

// Scans in order, and the first name that matches without regard to case wins; nullptr if none
// does.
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

} // namespace Orvane
