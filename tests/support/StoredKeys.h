#pragma once

#include "data/settings/Settings.h"

// The register and database settings as desks' INI files hold them, written
// out here rather than taken from the descriptors: tests check the program
// against these names and defaults.
namespace Orvane::Testing::Stored {

inline constexpr SettingKey affichepret{"option", "option", "affichepret"};
inline constexpr SettingKey afficheretour{"option", "option", "afficheretour"};
inline constexpr SettingKey afficheappels{"option", "option", "afficheappels"};
inline constexpr SettingKey nomlocation{"option", "option", "nomlocation"};
inline constexpr SettingKey nomvente{"option", "option", "nomvente"};
inline constexpr SettingKey nomfeuillepret{"option", "option", "nomfeuillepret"};
inline constexpr SettingKey nomfeuilleretour{"option", "option", "nomfeuilleretour"};
inline constexpr SettingKey nomappels{"option", "option", "nomappels"};
inline constexpr SettingKey nomfeuillelocation{"option", "option", "nomfeuillelocation"};
inline constexpr SettingKey nomfeuillevente{"option", "option", "nomfeuillevente"};
inline constexpr SettingKey cheminbase{"option", "option", "cheminbase"};
inline constexpr SettingKey cheminbaseb{"option", "option", "cheminbaseb"};

// The returns sheet alone falls back on a database path; the other readers get empty text.
inline constexpr SettingRead returnsDatabase{&cheminbase, "c:\\orvanev3\\orvane2001.mdb"};
inline constexpr SettingRead firstDatabase{&cheminbase, nullptr};
inline constexpr SettingRead secondDatabase{&cheminbaseb, nullptr};

} // namespace Orvane::Testing::Stored
