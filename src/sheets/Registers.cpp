#include "sheets/Registers.h"

namespace Orvane {

namespace {

using enum OptionsPage;

// The table a sheet shows, among the registers'.
const TableDef& tableOf(const SheetSpec& sheet)
{
    return *findTable(QString::fromLatin1(sheet.table));
}

} // namespace

std::span<const RegisterView> registerViews()
{
    // Built at first use, after the tables and sheets they refer to. Option
    // numbers and write slots: the dialog's picture option is number 1, written
    // first; the registers' rows take the others.
    static const RegisterView views[] = {
        {tableOf(kReturnsSheet),
         kReturnsSheet,
         {"Command3", 1680, 735, "Retour", "accès à la feuille de retour"},
         Reads::returnsDatabase,
         {3, 2, &Keys::nomfeuilleretour, "Nom de la feuille de retour", ReturnsLoansCalls, 2400, 3735, false},
         {5, 6, &Keys::afficheretour, "Utilisation de la feuille de retour", ReturnsLoansCalls, 3840, 2655,
          true},
         true},
        {tableOf(kLoansSheet),
         kLoansSheet,
         {"Command2", 960, 735, "Prêt", "accès à la feuille de prêt"},
         Reads::firstDatabase,
         {2, 1, &Keys::nomfeuillepret, "Nom de la feuille de prêt", ReturnsLoansCalls, 1920, 3855, false},
         {4, 5, &Keys::affichepret, "Utilisation de la feuille de prêt", ReturnsLoansCalls, 3360, 3015,
          false},
         true},
        {tableOf(kCallsSheet),
         kCallsSheet,
         {"Gestionappels", 2400, 735, "Appels", "Gestions des appels téléphoniques"},
         Reads::firstDatabase,
         {6, 8, &Keys::nomappels, "Nom de la feuille des appels", ReturnsLoansCalls, 2880, 3015, false},
         {7, 7, &Keys::afficheappels, "Utilisation de la feuille des appels", ReturnsLoansCalls, 4320, 3255,
          true},
         false},
        {tableOf(kRentalsSheet),
         kRentalsSheet,
         {"location", 3120, 855, "Location", nullptr},
         Reads::secondDatabase,
         {8, 3, &Keys::nomfeuillelocation, "Nom de la feuille de location", RentalsSales, 1920, 2535, true},
         {10, 9, &Keys::nomlocation, "Utilisation de la feuile de location", RentalsSales, 2880, 2535, true},
         false},
        {tableOf(kSalesSheet),
         kSalesSheet,
         {"vente", 3960, 735, "Vente", nullptr},
         Reads::secondDatabase,
         {9, 4, &Keys::nomfeuillevente, "nom de la feuille de vente", RentalsSales, 2400, 2535, true},
         {11, 10, &Keys::nomvente, "Utilisation de la feuille de vente", RentalsSales, 3360, 3015, true},
         false},
    };
    return views;
}

int sheetPage(QAnyStringView window)
{
    const std::span<const RegisterView> views = registerViews();
    for (size_t page = 0; page < views.size(); ++page)
        if (window == QLatin1String(views[page].sheet.window))
            return int(page);
    return -1;
}

const SheetSpec* findSheetSpec(QAnyStringView window)
{
    const int page = sheetPage(window);
    return page < 0 ? nullptr : &registerViews()[size_t(page)].sheet;
}

} // namespace Orvane
