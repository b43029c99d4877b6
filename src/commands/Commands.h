#pragma once

#include "sheets/Registers.h"

#include <cstddef>
#include <string_view>

namespace Orvane {

// What a button or menu entry of the main window does. The register buttons
// that open the sheets are not here: each register brings its own
// (sheets/Registers.h), and its page number says which sheet it opens.
enum class Command {
    Quit,
    WholeBase,
    New,
    Delete,
    Save,
    Search,
    OpenItems,
    Print,
    Options,
    List,
    History,
    Overdue,
    Dossier,
    MachineStory,
    Chases,
    Export,
    AbandonEdit,
    FirstSteps,
    About,
    FixedText,
    FirstRecord,
    PreviousRecord,
    NextRecord,
    LastRecord,
};
inline constexpr std::size_t kCommandCount = std::size_t(Command::LastRecord) + 1;

// Where an entry shows: on the toolbar strip or in one of the menus.
enum class CommandPlace { Toolbar, FileMenu, RecordMenu, OptionMenu, ToolsMenu, HelpMenu };

// A menu of the menu bar, left to right.
struct MenuSpec {
    CommandPlace place;
    const char* name;
    const char* caption;
};

inline constexpr MenuSpec kMenus[] = {
    {CommandPlace::FileMenu, "Fichier", "Fichier"},  {CommandPlace::RecordMenu, "fiche", "Fiche"},
    {CommandPlace::OptionMenu, "option2", "option"}, {CommandPlace::ToolsMenu, "outils", "Outils"},
    {CommandPlace::HelpMenu, "apropos", "?"},
};

// One button or menu entry: its object name, caption and place, and the
// command it runs. Two entries may run one command ("Quitter" twice).
struct CommandEntry {
    Command command;
    CommandPlace place;
    // The toolbar's button (left edge and width in twips, tooltip) or, in a
    // menu, only the name and caption.
    ToolbarButton control;
    // A menu entry's key, in QKeySequence's portable form; nullptr: none.
    // Never a key a text box of a sheet takes for typing or moving in its
    // text: the box has the focus while the user types, and its key would win.
    const char* shortcut = nullptr;
};

// Every entry, in the order each menu lists them; the toolbar places its
// buttons, with the registers' own, by their left edges.
inline constexpr CommandEntry kCommands[] = {
    {Command::Quit, CommandPlace::Toolbar, {"quitter", 120, 615, "Quitter", "Quitter le programme"}},
    {Command::WholeBase, CommandPlace::Toolbar, {"Command4", 5040, 855, "Voir", "Accéder à toute la base"}},
    {Command::New, CommandPlace::Toolbar, {"Command1", 6120, 1095, "Nouveau", "Nouvelle entrée"}},
    {Command::Delete,
     CommandPlace::Toolbar,
     {"Command5", 7200, 1095, "Effacer", "Supprimer l'enregistrement en cours"}},
    {Command::Save, CommandPlace::Toolbar, {"Command6", 8280, 1095, "Enregistrer", "Enregistrer la saisie"}},
    {Command::Search,
     CommandPlace::Toolbar,
     {"Command7", 9360, 1095, "Rechercher", "Recherche d'un client par son nom"}},
    {Command::OpenItems,
     CommandPlace::Toolbar,
     {"Command8", 10440, 1095, "En Cours", "Recherche des matériels non retournés"}},
    {Command::Print, CommandPlace::FileMenu, {"Imprimer", 0, 0, "Imprimer", nullptr}, "Ctrl+P"},
    {Command::Quit, CommandPlace::FileMenu, {"quittersur", 0, 0, "Quitter", nullptr}},
    // The record commands again, for the keyboard. The moves take Ctrl+Page
    // up/down (with Shift for the ends), which no text box uses: arrows, Home,
    // End and the page keys alone, and Ctrl with Home and End, move inside a
    // box's text. Ctrl+Suppr, which Qt's boxes do not keep, asks first.
    {Command::New, CommandPlace::RecordMenu, {"ficheNouveau", 0, 0, "Nouveau", nullptr}, "Ctrl+N"},
    {Command::Save, CommandPlace::RecordMenu, {"ficheEnregistrer", 0, 0, "Enregistrer", nullptr}, "Ctrl+S"},
    {Command::Delete, CommandPlace::RecordMenu, {"ficheEffacer", 0, 0, "Effacer…", nullptr}, "Ctrl+Del"},
    {Command::Search, CommandPlace::RecordMenu, {"ficheRechercher", 0, 0, "Rechercher…", nullptr}, "Ctrl+F"},
    {Command::OpenItems, CommandPlace::RecordMenu, {"ficheEnCours", 0, 0, "En Cours", nullptr}},
    {Command::WholeBase, CommandPlace::RecordMenu, {"ficheVoir", 0, 0, "Voir", nullptr}},
    {Command::FirstRecord,
     CommandPlace::RecordMenu,
     {"fichePremiere", 0, 0, "Première fiche", nullptr},
     "Ctrl+Shift+PgUp"},
    {Command::PreviousRecord,
     CommandPlace::RecordMenu,
     {"fichePrecedente", 0, 0, "Fiche précédente", nullptr},
     "Ctrl+PgUp"},
    {Command::NextRecord,
     CommandPlace::RecordMenu,
     {"ficheSuivante", 0, 0, "Fiche suivante", nullptr},
     "Ctrl+PgDown"},
    {Command::LastRecord,
     CommandPlace::RecordMenu,
     {"ficheDerniere", 0, 0, "Dernière fiche", nullptr},
     "Ctrl+Shift+PgDown"},
    {Command::Options, CommandPlace::OptionMenu, {"option", 0, 0, "Option", nullptr}},
    {Command::List, CommandPlace::ToolsMenu, {"liste", 0, 0, "Liste", nullptr}},
    {Command::History, CommandPlace::ToolsMenu, {"historique", 0, 0, "Historique de la fiche", nullptr}},
    {Command::Overdue, CommandPlace::ToolsMenu, {"enretard", 0, 0, "En retard", nullptr}},
    {Command::Dossier,
     CommandPlace::ToolsMenu,
     {"dossiermenu", 0, 0, "Dossier du client…", nullptr},
     "Ctrl+Shift+D"},
    {Command::MachineStory,
     CommandPlace::ToolsMenu,
     {"materielmenu", 0, 0, "Histoire d'un matériel…", nullptr},
     "Ctrl+Shift+M"},
    {Command::Chases, CommandPlace::ToolsMenu, {"relancesmenu", 0, 0, "À relancer", nullptr}},
    {Command::Export, CommandPlace::ToolsMenu, {"exporter", 0, 0, "Exporter…", nullptr}},
    {Command::AbandonEdit,
     CommandPlace::ToolsMenu,
     {"abandonnersaisie", 0, 0, "Abandonner la saisie", nullptr}},
    {Command::FirstSteps, CommandPlace::ToolsMenu, {"premierspasmenu", 0, 0, "Premiers pas…", nullptr}},
    {Command::About, CommandPlace::HelpMenu, {"commentaire", 0, 0, "A propos de", nullptr}},
    {Command::FixedText, CommandPlace::HelpMenu, {"moncv", 0, 0, "Mon cv", nullptr}},
};

namespace CommandTable {

// The checks below make a faulty table a compile error: every command can be
// reached, every name is given once (menus included), and every entry has a
// place that exists.
constexpr bool everyCommandShows()
{
    for (std::size_t command = 0; command < kCommandCount; ++command) {
        bool shown = false;
        for (const CommandEntry& entry : kCommands)
            shown = shown || std::size_t(entry.command) == command;
        if (!shown)
            return false;
    }
    return true;
}

constexpr bool namesAreUnique()
{
    constexpr std::size_t count = std::size(kCommands) + std::size(kMenus);
    std::string_view names[count];
    std::size_t n = 0;
    for (const CommandEntry& entry : kCommands)
        names[n++] = entry.control.name;
    for (const MenuSpec& menu : kMenus)
        names[n++] = menu.name;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            if (names[i].empty() || names[i] == names[j])
                return false;
    return true;
}

constexpr bool placesAreMade()
{
    for (const CommandEntry& entry : kCommands) {
        if (entry.place == CommandPlace::Toolbar) {
            if (entry.control.width <= 0)
                return false;
            continue;
        }
        bool found = false;
        for (const MenuSpec& menu : kMenus)
            found = found || menu.place == entry.place;
        if (!found)
            return false;
    }
    return true;
}

static_assert(everyCommandShows(), "a command has no button or menu entry");
static_assert(namesAreUnique(), "two entries or menus share an object name");
static_assert(placesAreMade(), "an entry shows in no menu, or a toolbar button has no width");

} // namespace CommandTable

} // namespace Orvane
