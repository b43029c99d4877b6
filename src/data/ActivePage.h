#pragma once

#include <optional>

namespace Orvane {

class SettingsStore;

// The page number of the active sheet (the register opened last from the
// toolbar), held by its one owner for the commands to read, and written
// through to the settings store at each change so that it outlives the
// program and other programs can read it. The number left by the previous
// run is read once, when the owner is made.
class ActivePage {
public:
    explicit ActivePage(SettingsStore& settings);

    // The page number as stored: nothing when it is absent or not a number;
    // any number, even one that names no page (7, -1, 2.5), as it is.
    std::optional<double> number() const { return m_number; }

    // Makes `page` the active one at once, then stores its decimal text.
    // False when the store refused it: this run goes on with `page`, the next
    // one starts from the number stored before.
    bool set(int page);

private:
    SettingsStore& m_settings;
    std::optional<double> m_number;
};

} // namespace Orvane
