/*
 * Builds sample records for the registers that come out the same on every run. Each register with
 * its own maker gets thirty records drawn from a generator seeded with that register's number. Any
 * other register gets records made from its field definitions. Because each seed fixes the whole
 * sequence, every maker depends on the exact order and count of its below() calls.
 * SyntheticRecords is separate: it fills any number of rows from their index alone, with no
 * randomness.
 */
#include "data/registers/DemoData.h"

#include <QDate>
#include <QRandomGenerator>

namespace Orvane {

namespace {

// The makers draw from these lists. pick reads each entry as UTF-8, so the accented literals must
// stay UTF-8 in the source.
const char* const kCustomers[] = {
    "Boulangerie Martin", "Garage Lefèvre",       "Pharmacie du Centre",       "Cabinet Dubois",
    "SARL Moreau Frères", "Hôtel des Voyageurs",  "Mairie de Saint-Aubin",     "Clinique Sainte-Anne",
    "Imprimerie Roux",    "Transports Girard",    "Librairie L'Écritoire",     "Café de la Gare",
    "Lycée Jean-Moulin",  "Menuiserie Fournier",  "Agence Lambert Immobilier", "Cave Bonnet",
    "Optique Mercier",    "Fromagerie Chevalier",
};

// A street and town kept together with the phone prefix used there, so that a record's address and
// its phone numbers agree.
struct Place {
    const char* street;
    const char* town;
    const char* phonePrefix;
};
const Place kPlaces[] = {
    {"12 rue de la République", "69002 Lyon", "04 78"},
    {"3 place du Marché", "21000 Dijon", "03 80"},
    {"45 avenue Jean-Jaurès", "31000 Toulouse", "05 61"},
    {"8 boulevard Victor-Hugo", "44000 Nantes", "02 40"},
    {"27 rue Nationale", "37000 Tours", "02 47"},
    {"1 impasse des Lilas", "13100 Aix-en-Provence", "04 42"},
    {"16 quai de la Loire", "45000 Orléans", "02 38"},
    {"5 rue du Général-de-Gaulle", "67000 Strasbourg", "03 88"},
    {"22 cours Gambetta", "33000 Bordeaux", "05 56"},
    {"9 rue des Écoles", "59000 Lille", "03 20"},
};

const char* const kEquipment[] = {
    "Imprimante laser HP LaserJet 4050",   "Caisse enregistreuse Casio TE-2200",
    "Terminal de paiement Ingenico i5100", "Photocopieur Canon iR 2018",
    "Onduleur APC Smart-UPS 1500 VA",      "Scanner Epson GT-15000",
    "Balance Mettler Toledo Tiger",        "Serveur Dell PowerEdge T110",
    "Écran Iiyama ProLite 19 pouces",      "Routeur Cisco 1841",
    "Lecteur de codes-barres Datalogic",   "Imprimante tickets Epson TM-T88",
};

const char* const kStaff[] = {"Sophie Garnier", "Julien Perrin",  "Nathalie Blanc",
                              "Marc Rousseau",  "Isabelle Faure", "Thomas Henry"};
// Short lower-case user names for the author fields, apart from the staff's full names.
const char* const kAuthors[] = {"sophie", "julien", "nathalie", "marc"};

const char* const kFaults[] = {
    "Ne s'allume plus depuis une coupure de courant.",
    "Bourrage papier répété dans le bac 2.",
    "L'écran clignote puis s'éteint après quelques minutes.",
    "Bruit anormal du ventilateur, odeur de chaud.",
    "Le lecteur de carte refuse toutes les cartes.",
    "Message d'erreur E05 au démarrage.",
    "Touches du clavier inopérantes après un dégât des eaux.",
};

const char* const kRepairs[] = {
    "Remplacement de l'alimentation, essais sur 24 h.",
    "Nettoyage complet et remplacement du rouleau d'entraînement.",
    "Changement de la carte mère, mise à jour du micrologiciel.",
    "Remplacement du ventilateur et dépoussiérage.",
    "Réglage et recalibrage, aucune pièce changée.",
    "Échange standard de l'appareil.",
};

const char* const kLoanReasons[] = {
    "Prêt pendant la réparation de l'appareil du client.",
    "Dépannage en attendant la livraison du matériel commandé.",
    "Essai avant achat, deux semaines.",
    "Remplacement temporaire suite à un sinistre.",
};

const char* const kCallReasons[] = {
    "Impossible d'imprimer depuis le nouveau poste.",
    "Le terminal ne se connecte plus au serveur de la banque.",
    "Demande de paramétrage des taux de TVA.",
    "Perte du mot de passe administrateur.",
    "Lenteur importante à l'ouverture de la caisse.",
    "Question sur la sauvegarde de fin de journée.",
};

const char* const kResolutions[] = {
    "Pilote réinstallé à distance.",
    "Paramètres réseau corrigés avec le client par téléphone.",
    "Mot de passe réinitialisé, procédure envoyée par courrier.",
    "Intervention sur site, câble réseau remplacé.",
    "Mise à jour du logiciel de caisse.",
};

const char* const kProducts[] = {"Caisse Orion", "Logiciel GestCom", "Terminal Ingenico",
                                 "Serveur de caisse"};
const char* const kVersions[] = {"2.1", "3.0.4", "3.2", "4.0 bêta", "5.1"};
const char* const kPrices[] = {"45 € HT par mois", "120 € HT par semaine", "300 € HT par mois",
                               "1 250 € HT",       "2 890 € HT",           "680 € HT"};

// The same sequence on every run and every machine.
class Dice {
public:
    // Every draw moves the seeded sequence on. Adding, removing or reordering a draw in a maker
    // therefore changes every later value of that register.
    explicit Dice(quint32 seed)
        : m_generator(seed)
    {
    }
    // A value from 0 to n - 1.
    int below(int n) { return int(m_generator.bounded(quint32(n))); }
    template <typename T, size_t N>
    QString pick(const T (&list)[N])
    {
        // N comes from the array type, so pick works only on real arrays and not on pointers. Each
        // call makes one draw to choose the index.
        return QString::fromUtf8(list[below(int(N))]);
    }
    const Place& place() { return kPlaces[below(int(std::size(kPlaces)))]; }
    QString phone(const Place& place)
    {
        // The place's prefix followed by three two-digit groups, each 10 to 99, because below(90)
        // + 10 spans 10 to 99.
        return QStringLiteral("%1 %2 %3 %4")
            .arg(QString::fromUtf8(place.phonePrefix))
            .arg(below(90) + 10)
            .arg(below(90) + 10)
            .arg(below(90) + 10);
    }
    // "SN", a four-digit number from 1000 to 9999, a dash, then a five-digit number from 10000 to
    // 99999.
    QString serial() { return QStringLiteral("SN%1-%2").arg(below(9000) + 1000).arg(below(90000) + 10000); }

private:
    QRandomGenerator m_generator;
};

QString date(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// The number of records per register; isOpen counts back from it.
constexpr int kRecords = 30;
// The last few records of each register are still open; a few older ones too.
bool isOpen(int index, Dice& dice)
{
    // Indices 24 to 29 (kRecords - 6 onward) are always open and draw nothing, because ||
    // short-circuits. Each earlier index draws once and is open one time in ten. The number of
    // draws therefore depends on the index.
    return index >= kRecords - 6 || dice.below(10) == 0;
}

using Maker = DemoRecord (*)(int index, QDate day, Dice& dice);

DemoRecord returns(int i, QDate day, Dice& dice)
{
    DemoRecord r;
    r[QStringLiteral("emetteur")] = dice.pick(kStaff);
    r[QStringLiteral("naccord")] = QStringLiteral("RA-%1").arg(2300 + i * 7);
    r[QStringLiteral("dateaccord")] = date(day);
    r[QStringLiteral("client")] = dice.pick(kCustomers);
    r[QStringLiteral("materiel")] = dice.pick(kEquipment);
    r[QStringLiteral("motif")] = dice.pick(kFaults);
    // The record is received 2 to 6 days after the agreement. For a closed case, the return to the
    // customer comes 5 to 19 days after receipt.
    const QDate received = day.addDays(2 + dice.below(5));
    r[QStringLiteral("daterecp")] = date(received);
    r[QStringLiteral("parquirecep")] = dice.pick(kStaff);
    // The closing fields are set only for a closed case; open records have no such keys at all.
    if (!isOpen(i, dice)) {
        r[QStringLiteral("dateretourclient")] = date(received.addDays(5 + dice.below(15)));
        r[QStringLiteral("intervention")] = dice.pick(kRepairs);
        r[QStringLiteral("parquiinterv")] = dice.pick(kStaff);
    }
    r[QStringLiteral("nomauteur")] = dice.pick(kAuthors);
    return r;
}

DemoRecord loans(int i, QDate day, Dice& dice)
{
    DemoRecord r;
    r[QStringLiteral("emetteurp")] = dice.pick(kStaff);
    r[QStringLiteral("naccordp")] = QStringLiteral("PR-%1").arg(1100 + i * 3);
    r[QStringLiteral("dateaccordp")] = date(day);
    r[QStringLiteral("clientp")] = dice.pick(kCustomers);
    r[QStringLiteral("materielp")] = dice.pick(kEquipment);
    r[QStringLiteral("motifp")] = dice.pick(kLoanReasons);
    r[QStringLiteral("parquip")] = dice.pick(kStaff);
    if (!isOpen(i, dice)) {
        r[QStringLiteral("dateenvoip")] = date(day.addDays(1 + dice.below(3)));
        // Two times in three the equipment came back, and only then is a return date set, 6 to 15
        // days after the agreement.
        const bool back = dice.below(3) != 0;
        r[QStringLiteral("retourmathsp")] =
            back ? QStringLiteral("Oui") : QStringLiteral("Non, relancer le client");
        if (back)
            r[QStringLiteral("dateretourhsp")] = date(day.addDays(6 + dice.below(10)));
    }
    // Half the loans get an appointment two days after the agreement. This draw is made for open
    // and closed records alike.
    if (dice.below(2) == 0)
        r[QStringLiteral("rdzvp")] = QStringLiteral("Installation prévue le %1 à 9 h, demander %2.")
                                         .arg(date(day.addDays(2)), dice.pick(kStaff));
    r[QStringLiteral("nomauteurp")] = dice.pick(kAuthors);
    return r;
}

DemoRecord calls(int i, QDate day, Dice& dice)
{
    DemoRecord r;
    // One place supplies the address, town and phone prefix. The fax, drawn one time in two, uses
    // the same place.
    const Place& place = dice.place();
    r[QStringLiteral("nomclientAp")] = dice.pick(kCustomers);
    r[QStringLiteral("adresseAp")] = QString::fromUtf8(place.street);
    r[QStringLiteral("VilleAp")] = QString::fromUtf8(place.town);
    r[QStringLiteral("telephoneAp")] = dice.phone(place);
    if (dice.below(2) == 0)
        r[QStringLiteral("faxAp")] = dice.phone(place);
    r[QStringLiteral("contactap")] = dice.pick(kStaff);
    r[QStringLiteral("produitAp")] = dice.pick(kProducts);
    r[QStringLiteral("versionAp")] = dice.pick(kVersions);
    r[QStringLiteral("dateappelG")] = date(day);
    r[QStringLiteral("motifAppel")] = dice.pick(kCallReasons);
    r[QStringLiteral("destinataireAp")] = dice.pick(kStaff);
    if (!isOpen(i, dice)) {
        // Resolved on the day of the call or up to 3 days later.
        r[QStringLiteral("dateresolutiong")] = date(day.addDays(dice.below(4)));
        r[QStringLiteral("resolutionAp")] = dice.pick(kResolutions);
        r[QStringLiteral("parquiresoluAp")] = dice.pick(kStaff);
    }
    r[QStringLiteral("typemodeleAp")] = dice.pick(kEquipment);
    r[QStringLiteral("numdeserieAp")] = dice.serial();
    r[QStringLiteral("nomauteurg")] = dice.pick(kAuthors);
    return r;
}

DemoRecord rentals(int i, QDate day, Dice& dice)
{
    DemoRecord r;
    const Place& place = dice.place();
    r[QStringLiteral("nomloc")] = dice.pick(kCustomers);
    r[QStringLiteral("adresseloc")] = QString::fromUtf8(place.street);
    r[QStringLiteral("villeloc")] = QString::fromUtf8(place.town);
    r[QStringLiteral("telloc")] = dice.phone(place);
    r[QStringLiteral("materielloc")] = dice.pick(kEquipment);
    r[QStringLiteral("snloc")] = dice.serial();
    r[QStringLiteral("motifloc")] = dice.pick(kLoanReasons);
    r[QStringLiteral("tarifloc")] = dice.pick(kPrices);
    // The rental lasts 1 to 4 whole weeks, 7 × (1 + 0..3) days; a draw of 2 gives 21 days. A
    // closed rental ends 0 to 2 days after that end.
    const QDate end = day.addDays(7 * (1 + dice.below(4)));
    r[QStringLiteral("dureeduloc")] = date(day);
    r[QStringLiteral("dureeauloc")] = date(end);
    if (!isOpen(i, dice))
        r[QStringLiteral("faitleloc")] = date(end.addDays(dice.below(3)));
    r[QStringLiteral("userloc")] = dice.pick(kAuthors);
    return r;
}

DemoRecord sales(int i, QDate day, Dice& dice)
{
    DemoRecord r;
    const Place& place = dice.place();
    r[QStringLiteral("nomvente")] = dice.pick(kCustomers);
    r[QStringLiteral("adressevente")] = QString::fromUtf8(place.street);
    r[QStringLiteral("villevente")] = QString::fromUtf8(place.town);
    r[QStringLiteral("telvente")] = dice.phone(place);
    if (dice.below(3) == 0)
        r[QStringLiteral("faxvente")] = dice.phone(place);
    r[QStringLiteral("matvendu")] = dice.pick(kEquipment);
    r[QStringLiteral("snvente")] = dice.serial();
    r[QStringLiteral("faitlevente")] = date(day);
    // Half the sales get a maintenance contract that starts the next day and ends one year after
    // that start.
    const bool maintained = dice.below(2) == 0;
    r[QStringLiteral("maintenance")] =
        maintained ? QStringLiteral("Oui, contrat annuel") : QStringLiteral("Non");
    if (maintained) {
        r[QStringLiteral("datedebmaintenance")] = date(day.addDays(1));
        r[QStringLiteral("finmaintenance")] = date(day.addDays(1).addYears(1));
    }
    r[QStringLiteral("tarifvente")] = dice.pick(kPrices);
    // Only a closed sale gets a sending date, 2 to 6 days after the sale.
    if (!isOpen(i, dice))
        r[QStringLiteral("envoyele")] = date(day.addDays(2 + dice.below(5)));
    return r;
}

// The records of one register: each a few days after the one before.
std::vector<DemoRecord> generate(quint32 seed, Maker make)
{
    std::vector<DemoRecord> records;
    Dice dice(seed);
    // The start is fixed, and the step happens before the first record as well. Record 0 therefore
    // falls between 12 and 20 January 2023 (9 + 3 to 9 + 11). The day's draw comes before the
    // maker's draws.
    QDate day(2023, 1, 9);
    for (int i = 0; i < kRecords; ++i) {
        day = day.addDays(3 + dice.below(9));
        records.push_back(make(i, day, dice));
    }
    return records;
}

bool holdsDate(const TableDef& table, const FieldDef& field)
{
    // A field counts as a date if it is the opened or open-items field, or if its name contains
    // "date" in any case and it holds at most 20 characters, which is room for dd/MM/yyyy.
    const QLatin1String name(field.name);
    return name == QLatin1String(table.openedField) || name == QLatin1String(table.openItemsField) ||
           (field.max <= 20 && name.contains(QLatin1String("date"), Qt::CaseInsensitive));
}

// The records of a register that gives none, made from its fields: the search
// field names a customer, the author field a user; the opened field holds the
// record's day and every other date field a later one, in field order, the
// open-items field last and empty while the case is open; any other field
// holds its name and the record's number. Every value fits its field.
std::vector<DemoRecord> recordsFromFields(const TableDef& table)
{
    std::vector<DemoRecord> records;
    // Every register built from fields shares this seed, so two registers with the same fields get
    // the same records.
    Dice dice(2006);
    QDate day(2023, 1, 9);
    for (int i = 0; i < kRecords; ++i) {
        day = day.addDays(3 + dice.below(9));
        // The open-or-closed draw comes before any field draws, so it happens at the same point
        // whatever fields the table has.
        const bool open = isOpen(i, dice);
        DemoRecord r;
        // next moves forward through the date fields in field order. Each one is 1 to 3 days after
        // the previous date field, starting from the record's day.
        QDate next = day;
        for (const FieldDef& field : table.fields) {
            const QLatin1String name(field.name);
            QString value;
            if (name == QLatin1String(table.searchField))
                value = dice.pick(kCustomers);
            else if (name == QLatin1String(table.authorField))
                value = dice.pick(kAuthors);
            else if (name == QLatin1String(table.openedField))
                value = date(day);
            else if (name == QLatin1String(table.openItemsField))
                continue;
            else if (holdsDate(table, field))
                value = date(next = next.addDays(1 + dice.below(3)));
            else
                value = QStringLiteral("%1 %2").arg(name).arg(i + 1);
            // Every value is cut to the field's maximum length, so a long name plus number never
            // overflows the column.
            r[name] = value.left(field.max);
        }
        // Only a closed record gets a closing date, 1 to 5 days after the last date field. A table
        // with no open-items field, or whose lookup of it finds nothing, gets none.
        if (const FieldDef* closing =
                table.openItemsField ? table.field(QString::fromLatin1(table.openItemsField)) : nullptr;
            closing && !open)
            r[QLatin1String(closing->name)] = date(next.addDays(1 + dice.below(5)));
        records.push_back(std::move(r));
    }
    return records;
}

} // namespace

// Each register has its own seed, so changing one maker leaves the other registers' records as
// they were.
std::vector<DemoRecord> returnsDemo()
{
    return generate(2001, returns);
}

std::vector<DemoRecord> loansDemo()
{
    return generate(2002, loans);
}

std::vector<DemoRecord> callsDemo()
{
    return generate(2003, calls);
}

std::vector<DemoRecord> rentalsDemo()
{
    return generate(2004, rentals);
}

std::vector<DemoRecord> salesDemo()
{
    return generate(2005, sales);
}

std::vector<DemoRecord> demoRecords(const TableDef& table)
{
    // A table's own maker is used if it has one; otherwise records are made from its fields.
    return table.demo ? table.demo() : recordsFromFields(table);
}

SyntheticRecords::SyntheticRecords(const TableDef& table)
{
    // Sets each field's kind once, in field order, so values() only switches on it; the prefix and
    // maximum are stored at the same index. Unlike holdsDate, any field of at most 20 characters
    // counts as a date here, whatever its name.
    for (const FieldDef& field : table.fields) {
        const QLatin1String name(field.name);
        if (name == QLatin1String(table.searchField))
            m_kinds.push_back(Kind::Customer);
        else if (name == QLatin1String(table.openItemsField))
            m_kinds.push_back(Kind::Closing);
        else if (field.max <= 20)
            m_kinds.push_back(Kind::Date);
        else
            m_kinds.push_back(Kind::Text);
        m_prefixes.push_back(name + QLatin1Char(' '));
        m_max.push_back(field.max);
    }
}

void SyntheticRecords::values(qint64 index, QVariantList& out) const
{
    // Gives one value per field for the row index, and the same index always gives the same row.
    // For example, index 12345 gives "Client 345", the date 3345 days after 1 January 2000, a
    // closing date because 12345 % 10 is not 0, and text fields "name 12345". out is resized to
    // the field count, so one list can be reused for every row.
    out.resize(qsizetype(m_kinds.size()));
    const QString number = QString::number(index);
    const QString day = date(QDate(2000, 1, 1).addDays(index % 9000));
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        QVariant& value = out[qsizetype(i)];
        switch (m_kinds[i]) {
        case Kind::Customer: value = QStringLiteral("Client %1").arg(index % 1000); break;
        // One row in ten (index % 10 == 0) is left open, with a null closing value.
        case Kind::Closing: value = index % 10 == 0 ? QVariant() : QVariant(day); break;
        case Kind::Date: value = day; break;
        case Kind::Text: value = (m_prefixes[i] + number).left(m_max[i]); break;
        }
    }
}

} // namespace Orvane
