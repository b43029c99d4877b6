// Every register's windows, described as data: its sheet, then its place in
// the register list (toolbar button, option rows) over its table.
#include "sheets/Registers.h"
#include "sheets/SheetSpec.h"

#include <algorithm>

namespace Orvane {

namespace {

// Sheet's fontOf turns this into a bold face with a sans-serif style hint. Its fractional size is
// kept through setPointSizeF. A caption row is this font's height plus 2 pixels high.
constexpr FontSpec kSmall{"MS Sans Serif", 8.25};
// The author label's font on the returns and loans sheets. The other sheets give their author
// label the small caption font.
constexpr FontSpec kAuthorLarge{"MS Sans Serif", 9.75};
// black set to true makes fontOf pick the Black weight rather than Bold; only the returns and
// loans titles use it.
constexpr FontSpec kArialBlack{"Arial Black", 15.75, true};

using enum BoxKind;
using enum BoxWidth;

// A pale backing behind an author name written in a dark colour.
constexpr QRgb kAuthorBacking = 0xF0F0F0;

// ---- retour: returns for repair -------------------------------------------

constexpr FieldSpec kReturnsFields[] = {
    {1, "emetteur1", "Emetteur", "emetteurS2", "emetteur"},
    {1, "accord1", "N° Accord", "accordS1", "naccord"},
    {1, "dataacc1", "Date accord", "dateaccordS1", "dateaccord"},
    {1, "client1", "Client", "clientS1", "client", OneLine, Wide},
    {2, "materiel1", "Matériel", "materielS1", "materiel"},
    {2, "motif1", "Motif de retour", "motifretour1", "motif", SeveralLines},
    {2, "date1", "Date de réception", "datereceptionS1", "daterecp"},
    {2, "parqui1", "Par qui ?", "parquiS1", "parquirecep"},
    {3, "dateretour1", "Date de retour client", "dateretourS1", "dateretourclient"},
    {3, "reparation1", "Interventions effectuées", "reparationS1", "intervention", SeveralLines},
    {3, "intervqui1", "Par qui ?", "intervquiS1", "parquiinterv"},
};

// setFocusOrder chains these names with setTabOrder in this order, skipping any name no direct
// child of the sheet carries. On the returns sheet the first name is the "Fermer" button, so each
// showing gives the focus to the close button rather than to a box.
constexpr const char* kReturnsFocus[] = {
    "Fermer",       "emetteurS2",      "accordS1",    "dateaccordS1", "clientS1",     "materielS1",
    "motifretour1", "datereceptionS1", "parquiS1",    "dateretourS1", "reparationS1", "intervquiS1",
    "movefirst",    "moveback",        "moveforward", "movelast",
};

// Each pair names two boxes by object name. datesInOrder reads their shown text through boxText,
// and navigate refuses every move with "Dates non valides !" while the check fails. A name
// matching no box reads as empty text.
constexpr DatePair kReturnsDates[] = {
    {"dateaccordS1", "datereceptionS1", false, true},
    {"datereceptionS1", "dateretourS1", true, true},
};

// ---- Pretmat: equipment loans ----------------------------------------------

constexpr FieldSpec kLoansFields[] = {
    {1, "emetteur2", "Emetteur", "emetteurS2", "emetteurp"},
    {1, "numaccord2", "N° accord", "numaccordS2", "naccordp"},
    {1, "dateaccord2", "Date d'accord", "dateaccordS2", "dateaccordp", OneLine, Normal, {}, 0x80FF80},
    {1, "client2", "Client", "clientS2", "clientp", SeveralLinesOneHigh, Wide},
    {2, "materiel2", "Materiel", "materielS2", "materielp", SeveralLinesOneHigh},
    {2, "motif2", "Motif du prêt", "motifS2", "motifp", SeveralLines},
    {2, "daterecep2", "Par qui ?", "parqiuS2", "parquip"},
    {2, "dateenvoip", "Date d'envoi", "dateenvoiS2", "dateenvoip"},
    {3, "Label1", "Retour du matériel endommagé ?", "retourmatkcS2", "retourmathsp"},
    {3, "Label2", "Date retour matériel HS", "dateretourhsS2", "dateretourhsp"},
    {3, "rdz2", "Rendez-vous pour installation", "rdzS2", "rdzvp", SeveralLinesOneHigh},
};

// The names must match the object names exactly, "parqiuS2" included, as spelled in kLoansFields.
// A misspelt name is silently left out of the chain rather than failing. "Fermerr" is this sheet's
// close button, so it takes the focus first.
constexpr const char* kLoansFocus[] = {
    "Fermerr",  "emetteurS2", "numaccordS2",   "dateaccordS2",   "clientS2",   "materielS2",
    "motifS2",  "parqiuS2",   "rdzS2",         "dateenvoiS2",    "movefirstP", "movepreviousP",
    "movenext", "movelastP",  "retourmatkcS2", "dateretourhsS2",
};

// Both pairs start from the agreement date: it is checked against the send date and against the
// damaged-equipment return date.
constexpr DatePair kLoansDates[] = {
    {"dateaccordS2", "dateenvoiS2", false, true},
    {"dateaccordS2", "dateretourhsS2", false, true},
};

// ---- appels: telephone support calls ---------------------------------------

constexpr FieldSpec kCallsFields[] = {
    {1, "Nomclient", "Nom du client", "clientg", "nomclientAp"},
    {1, "Adresseclient", "Adresse du client", "adresseclientS", "adresseAp", OneLine, Wide},
    {1, "villeclient", "Ville", "villeclientappelS", "VilleAp"},
    {2, "telephoneappel", "Téléphone", "telephoneappelS", "telephoneAp"},
    {2, "fax", "Fax", "faxS", "faxAp"},
    {2, "contact", "Contact", "contaxtAp", "contactap"},
    {2, "produitAp", "Produit", "produitS", "produitAp"},
    {2, "version", "Version", "versionS", "versionAp", OneLine, Narrow},
    {3, "dateappelg", "Date d'appel", "dateappelgS", "dateappelG"},
    {3, "motifappel", "Motif de l'appel", "motifappelS", "motifAppel", SeveralLines, Wide},
    {3, "destinataireappel", "Destinataire", "destinataireappelS", "destinataireAp"},
    {4, "dateresoultion", "Date de résolution", "dateresolutionS", "dateresolutiong"},
    {4, "resolutionpbappel", "Résolution du problème", "resolutionAp", "resolutionAp", SeveralLines, Wide},
    {4, "parquiAp", "Par qui ?", "parquiApS", "parquiresoluAp"},
    {5, "typemodele", "Type/ Modèle du matériel", "typemodelS", "typemodeleAp"},
    {5, "numserie", "Numéro de série", "numserieS", "numdeserieAp"},
};

// "Command1" to "Command4" are this sheet's navigation squares and "fermerappels" its close
// button. Tab therefore passes through the close button between the address boxes and the call
// boxes.
constexpr const char* kCallsFocus[] = {
    "clientg",         "adresseclientS", "villeclientappelS",  "telephoneappelS",
    "fermerappels",    "motifappelS",    "destinataireappelS", "faxS",
    "contaxtAp",       "resolutionAp",   "produitS",           "versionS",
    "parquiApS",       "typemodelS",     "numserieS",          "dateappelgS",
    "dateresolutionS", "Command1",       "Command2",           "Command3",
    "Command4",
};

// The call date is checked against the resolution date.
constexpr DatePair kCallsDates[] = {
    {"dateappelgS", "dateresolutionS", false, true},
};

// ---- locationorv: rentals ---------------------------------------------------

constexpr FieldSpec kRentalsFields[] = {
    {1, "Label2", "Client", "clientloc", "nomloc"},
    {1, "Label3", "Adresse", "adresseloc", "adresseloc", OneLine, Wide},
    {1, "Label4", "Ville", "Text1", "villeloc"},
    {2, "Label5", "Téléphone", "Text2", "telloc"},
    {2, "Label6", "Fax", "Text3", "faxloc"},
    {2, "Label8", "matériel", "Text4", "materielloc"},
    {2, "Label9", "Numéro de série", "Text5", "snloc"},
    {3, "Label10", "Motif de la location", "Text6", "motifloc", SeveralLines, Wide},
    {3, "Label11", "Date de retour du matériel", "Text7", "faitleloc"},
    {4, "Label15", "Tarif", "Text10", "tarifloc", OneLine, Wide},
    {4, "Label13", "Du", "Text8", "dureeduloc"},
    {4, "Label14", "Au :", "Text9", "dureeauloc"},
};

// Row 4 has no placed boxes, so it takes columns Text10 at 0, Text8 at 1 and Text9 at 2. Because
// the row has a heading, fieldRow puts those boxes on grid row 1. addHeadings then lays this label
// on row 0, from column 1 across 2 + 1 - 1 = 2 columns, over the "Du" and "Au :" captions.
constexpr HeadingSpec kRentalsHeadings[] = {
    {"Label12", "durée de la location :", "Text8", "Text9"},
};

// Command1 is the close button. Command2 to Command5 are last, next, previous and first in that
// order, as kRentalsSheet's nav assigns them. Tab after Text10 therefore reaches "Fermer" and then
// the moves from last to first.
constexpr const char* kRentalsFocus[] = {
    "clientloc", "adresseloc", "Text1",  "Text2",    "Text3",    "Text4",    "Text5",    "Text6",    "Text7",
    "Text8",     "Text9",      "Text10", "Command1", "Command2", "Command3", "Command4", "Command5",
};

// The only sheet where an empty start date ("Du") counts as after every date:
// with no start, neither the return date nor the end date may be given.
constexpr DatePair kRentalsDates[] = {
    {"Text8", "Text7", true, true},
    {"Text8", "Text9", true, true},
};

// ---- Venteorv: sales --------------------------------------------------------

constexpr FieldSpec kSalesFields[] = {
    {1, "Label2", "Client", "Text1", "nomvente"},
    {1, "Label3", "Adresse", "Text2", "adressevente", OneLine, Wide},
    {1, "Label4", "Ville", "Text3", "villevente"},
    {2, "Label5", "Téléphone", "Text4", "telvente"},
    {2, "Label6", "Fax", "Text5", "faxvente"},
    {2, "Label7", "Matériel vendu", "Text6", "matvendu"},
    {2, "Label8", "Numéro de série", "Text7", "snvente"},
    {3, "Label9", "Contrat de maintenance ?", "Text8", "maintenance", OneLine, Normal, {0, 6}},
    {3, "Label12", "Fait le :", "Text11", "faitlevente", OneLine, Normal, {9, 3}},
    {4, "Label10", "Date de début", "Text9", "datedebmaintenance", OneLine, Normal, {0, 3}},
    {4, "Label11", "Date de fin", "Text10", "finmaintenance", OneLine, Normal, {3, 3}},
    {5, "Label13", "Tarif", "Text12", "tarifvente"},
    {5, "Label14", "envoyé le :", "Text13", "envoyele"},
};

// Here Command2 to Command5 run first, previous, next and last. Tab thus meets the close button
// and then the moves in their natural order.
constexpr const char* kSalesFocus[] = {
    "Text1",  "Text2",  "Text3",  "Text4",  "Text5",    "Text6",    "Text7",    "Text8",    "Text9",
    "Text10", "Text11", "Text12", "Text13", "Command1", "Command2", "Command3", "Command4", "Command5",
};

// The maintenance start date is checked against its end date.
constexpr DatePair kSalesDates[] = {
    {"Text9", "Text10", false, true},
};

} // namespace

// This is the only sheet with a query on creation. The constructor sets and refreshes this
// whole-table query at once, besides the one every sheet gets. Its image box is 12000 x 9000
// twips, larger than the 11565 x 7380 inner size, so the stretched picture runs past the window's
// edges. In row 1 the weights 2, 2, 2 and 3 give the client box 3/9 of the width left after the
// gaps.
const SheetSpec kReturnsSheet{
    .window = "retour",
    .caption = "Retour",
    .innerWidth = 11565,
    .innerHeight = 7380,
    .maximized = true,
    .recordSource = "BaseR",
    .table = "orvane2001",
    .queryOnCreate = Query::whole(QStringLiteral("orvane2001")),
    .background = Background::ImageBox,
    .builtInPicture = BuiltInPicture::Workshop,
    .windowColour = 0x0B0E15,
    .title = {"Label1", "RETOUR MATERIEL", kArialBlack, 0xFFFFC0},
    .author = {"utilisateur", nullptr, kAuthorLarge, 0xE0E0E0, Align::Right},
    .captionFont = kSmall,
    .captionColour = 0xFFFF00,
    .fields = kReturnsFields,
    .headings = {},
    .nav = {"movefirst", "moveback", "moveforward", "movelast"},
    .close = "Fermer",
    .focusOrder = kReturnsFocus,
    .dates = kReturnsDates,
};

// This sheet shares the record source name "BaseR" with the returns sheet. With no query on
// creation, the whole-table query set in the constructor is opened at the first showing. The
// agreement date's caption alone overrides the green caption colour.
const SheetSpec kLoansSheet{
    .window = "Pretmat",
    .caption = "Pret",
    .innerWidth = 11550,
    .innerHeight = 7515,
    .maximized = true,
    .recordSource = "BaseR",
    .table = "tablep",
    .queryOnCreate = std::nullopt,
    .background = Background::ImageBox,
    .builtInPicture = BuiltInPicture::Workshop,
    .windowColour = 0x0B0E15,
    .title = {"Label3", "PRET MATERIEL", kArialBlack, 0xC0FFC0},
    .author = {"utilp", nullptr, kAuthorLarge, 0xE0E0E0, Align::Right},
    .captionFont = kSmall,
    .captionColour = 0x00FF00,
    .fields = kLoansFields,
    .headings = {},
    .nav = {"movefirstP", "movepreviousP", "movenext", "movelastP"},
    .close = "Fermerr",
    .focusOrder = kLoansFocus,
    .dates = kLoansDates,
};

// With WindowPicture, paintEvent draws the picture at its natural size from the top-left corner
// over the window colour. TopLeftSquares makes each move button 24 x 24 instead of 40 x 25 and
// puts them in a row under the title. The five field rows come from rowCount.
const SheetSpec kCallsSheet{
    .window = "appels",
    .caption = "appels",
    .innerWidth = 11880,
    .innerHeight = 7350,
    .maximized = false,
    .recordSource = "BaseR",
    .table = "appels",
    .queryOnCreate = std::nullopt,
    .background = Background::WindowPicture,
    .builtInPicture = BuiltInPicture::Calls,
    .windowColour = 0x14262B,
    .title = {"Label3", "GESTIONS DES APPELS", {"MS Sans Serif", 13.5}, 0x80FFFF},
    .author = {"usernameappel", nullptr, kSmall, 0x8080FF, Align::Right},
    .captionFont = kSmall,
    .captionColour = 0x80FFFF,
    .fields = kCallsFields,
    .headings = {},
    .nav = {"Command1", "Command2", "Command3", "Command4", NavPlace::TopLeftSquares},
    .close = "fermerappels",
    .focusOrder = kCallsFocus,
    .dates = kCallsDates,
};

// The red author name sits on kAuthorBacking. SheetLabel fills a rectangle as wide as the text
// plus 8 pixels, moved to the label's right edge because of Align::Right. The record source is
// named "BaseRb".
const SheetSpec kRentalsSheet{
    .window = "locationorv",
    .caption = "Location",
    .innerWidth = 11880,
    .innerHeight = 7425,
    .maximized = false,
    .recordSource = "BaseRb",
    .table = "location",
    .queryOnCreate = std::nullopt,
    .background = Background::WindowPicture,
    .builtInPicture = BuiltInPicture::None,
    .windowColour = 0x2A2024,
    .title = {"Label1", "LOCATION DE MATERIEL", {"MS Sans Serif", 18}, 0xFF8080},
    .author = {"Label7", nullptr, kSmall, 0xFF0000, Align::Right, kAuthorBacking},
    .captionFont = kSmall,
    .captionColour = 0xFF8080,
    .fields = kRentalsFields,
    .headings = kRentalsHeadings,
    .nav = {"Command5", "Command4", "Command3", "Command2"},
    .close = "Command1",
    .focusOrder = kRentalsFocus,
    .dates = kRentalsDates,
};

// Rows 3 and 4 place their boxes on twelfths, and fieldRow gives all twelve columns a stretch of
// 1. Text8 therefore fills columns 0 to 5, half the width. Text11 fills the last quarter, and
// columns 6 to 8 stay empty. In row 4 the two dates fill the left half. The author backing starts
// at the left here, following Align::Left.
const SheetSpec kSalesSheet{
    .window = "Venteorv",
    .caption = "Vente",
    .innerWidth = 11880,
    .innerHeight = 7410,
    .maximized = false,
    .recordSource = "baseRb",
    .table = "vente",
    .queryOnCreate = std::nullopt,
    .background = Background::WindowPicture,
    .builtInPicture = BuiltInPicture::None,
    .windowColour = 0x1E2034,
    .title = {"Label1", "VENTE DE MATERIEL", {"MS Sans Serif", 18}, 0x8080FF},
    .author = {"Label15", nullptr, kSmall, 0x0000FF, Align::Left, kAuthorBacking},
    .captionFont = kSmall,
    .captionColour = 0x8080FF,
    .fields = kSalesFields,
    .headings = {},
    .nav = {"Command2", "Command3", "Command4", "Command5"},
    .close = "Command1",
    .focusOrder = kSalesFocus,
    .dates = kSalesDates,
};

namespace {

using enum OptionsPage;

// The table a sheet shows, among the registers'.
const TableDef& tableOf(const SheetSpec& sheet)
{
    // The result of findTable is dereferenced, so each sheet's table name must be one of the
    // registers' tables.
    return *findTable(QString::fromLatin1(sheet.table));
}

} // namespace

// The entries keep the order returns, loans, calls, rentals, sales; sheetPage gives each sheet its
// page number from its place in this list. Each view refers to a sheet description at namespace
// scope, so these references last as long as the program.
std::span<const RegisterView> registerViews()
{
    // Built at first use, after the tables and sheets they refer to. Option
    // numbers and write slots: the dialog's picture option is number 1, written
    // first; the registers' rows take the others. Opening the session applies
    // the use flags of the first file's three registers.
    static const RegisterView views[] = {
        {tableOf(kReturnsSheet),
         kReturnsSheet,
         {"Command3", 1680, 735, "Retour", "accès à la feuille de retour"},
         {3, 2, "Nom de la feuille de retour", ReturnsLoansCalls, 2400, 3735, false},
         {5, 6, "Utilisation de la feuille de retour", ReturnsLoansCalls, 3840, 2655, true},
         true,
         true},
        {tableOf(kLoansSheet),
         kLoansSheet,
         {"Command2", 960, 735, "Prêt", "accès à la feuille de prêt"},
         {2, 1, "Nom de la feuille de prêt", ReturnsLoansCalls, 1920, 3855, false},
         {4, 5, "Utilisation de la feuille de prêt", ReturnsLoansCalls, 3360, 3015, false},
         true,
         true},
        {tableOf(kCallsSheet),
         kCallsSheet,
         {"Gestionappels", 2400, 735, "Appels", "Gestions des appels téléphoniques"},
         {6, 8, "Nom de la feuille des appels", ReturnsLoansCalls, 2880, 3015, false},
         {7, 7, "Utilisation de la feuille des appels", ReturnsLoansCalls, 4320, 3255, true},
         false,
         true},
        {tableOf(kRentalsSheet),
         kRentalsSheet,
         {"location", 3120, 855, "Location", nullptr},
         {8, 3, "Nom de la feuille de location", RentalsSales, 1920, 2535, true},
         {10, 9, "Utilisation de la feuile de location", RentalsSales, 2880, 2535, true},
         false},
        {tableOf(kSalesSheet),
         kSalesSheet,
         {"vente", 3960, 735, "Vente", nullptr},
         {9, 4, "nom de la feuille de vente", RentalsSales, 2400, 2535, true},
         {11, 10, "Utilisation de la feuille de vente", RentalsSales, 3360, 3015, true},
         false},
    };
    // Every call returns a span over the same five entries; they are never rebuilt.
    return views;
}

// The count is the largest row number among the fields, not the number of distinct rows. layOut
// builds rows 1 to this count, so a skipped number still gets an empty row with its gaps. For the
// calls sheet the count is 5; with no fields it is 0 and only the title and button rows remain.
int SheetSpec::rowCount() const
{
    int rows = 0;
    // Row numbers are expected from 1 upward; a row of 0 or less never raises the count.
    for (const FieldSpec& field : fields)
        rows = std::max(rows, field.row);
    return rows;
}

// The search is linear and compares the view with each Latin-1 box name. When two fields share a
// box name, the earliest one is returned.
const FieldSpec* SheetSpec::fieldByBox(QAnyStringView box) const
{
    for (const FieldSpec& field : fields)
        if (box == QLatin1String(field.box))
            return &field;
    // No field carries that box name; fieldRow needs a heading's first box to be found here.
    return nullptr;
}

} // namespace Orvane
