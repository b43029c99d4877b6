#pragma once

#include <QString>

#include <optional>

namespace Orvane {

// Where a value lives: application (one INI file), section (group) and key.
struct SettingKey {
    const char* application;
    const char* section;
    const char* name;
};

// A key of the program's own options (application and section "option").
inline constexpr SettingKey optionKey(const char* name)
{
    return {"option", "option", name};
}

// One read the program makes: the key and the default that this reader supplies.
// A reader without a default (fallback == nullptr) gets empty text for an absent key.
struct SettingRead {
    const SettingKey* key;
    const char* fallback;
};

// The values the program keeps in the settings store besides each register's
// own (data/registers/RegisterTables.h) and each database's path (data/registers/Databases.h).
namespace Keys {
inline constexpr SettingKey util{"option", "option", "util"};
inline constexpr SettingKey optionimage{"option", "option", "optionimage"};
inline constexpr SettingKey cheminimage{"option", "option", "cheminimage"};
inline constexpr SettingKey pass{"option", "option", "pass"};
// How many days an open case may wait before the overdue list shows it.
inline constexpr SettingKey joursretard{"option", "option", "joursretard"};
// Whether "À relancer" opens after the session window when a case is due ("1"; off unless set).
inline constexpr SettingKey relancesaudemarrage{"option", "option", "relancesaudemarrage"};
// The page number of the active sheet, "0" to "4".
inline constexpr SettingKey page{"pageencours", "pgcours", "page"};
} // namespace Keys

// Every read, with the default its reader gives. Flags are always read with "1".
namespace Reads {
inline constexpr SettingRead flag(const SettingKey& key)
{
    return {&key, "1"};
}

inline constexpr SettingRead sessionUser{&Keys::util, nullptr};
inline constexpr SettingRead activePage{&Keys::page, nullptr};
inline constexpr SettingRead overdueDays{&Keys::joursretard, "30"};
inline constexpr SettingRead chasesAtStart{&Keys::relancesaudemarrage, "0"};

// The background picture path is read with three different defaults.
inline constexpr SettingRead openerPicture{&Keys::cheminimage, "c:\\orvanev3\\orvane2.jpg"};
inline constexpr SettingRead optionsConfirmedPicture{&Keys::cheminimage, "c:\\orvane\\orvane.jpeg"};
inline constexpr SettingRead pictureChooserPicture{&Keys::cheminimage, "c:\\orvane\\orvane2.jpg"};

// The password prompt falls back on the built-in password; the change window reads
// with no default and uses the same built-in password for an empty value.
inline constexpr SettingRead promptPassword{&Keys::pass, "lunorix7"};
inline constexpr SettingRead changePassword{&Keys::pass, nullptr};
inline constexpr const char* builtInPassword = promptPassword.fallback;
} // namespace Reads

// How a reader interprets a flag: 1 turns its element on, 0 off, any other
// number leaves it as it is. Text that is not a number is told apart so that
// each reader can decide (the sheet openers count it as off, the others leave
// the element unchanged).
enum class Flag { On, Off, Unchanged, NotANumber };

Flag flagFromText(const QString& text);

// What text that is not a number means to a reader of a flag.
enum class NotANumberMeans { Off, Unchanged };

// The state a reader gives its element for `flag`: true on, false off,
// nothing to leave the element as it is.
std::optional<bool> flagValue(Flag flag, NotANumberMeans notANumber);

// The page number text converted to a number, or nothing when it is not one.
std::optional<double> numberFromText(const QString& text);

} // namespace Orvane
