#pragma once

#include <optional>

namespace Orvane {

class SettingsStore;

// The page number of the active sheet (the register opened last from the
// toolbar). It lives in the settings store, not here: every command reads it
// afresh, so it outlives the program and a page stored by another program of
// the same user steers this one too. Held here only while the store refuses
// this desk's page, so that the sheet just opened is the one the commands act
// on for the rest of the run rather than a page it no longer is.
class ActivePage {
public:
    explicit ActivePage(SettingsStore& settings);

    // The page number as stored: nothing when it is absent or not a number;
    // any number, even one that names no page (7, -1, 2.5), as it is.
    std::optional<double> number() const;

    // Stores `page`'s decimal text. False when the store refused it: this run
    // goes on with `page` until a later page is stored, the next one starts
    // from the number stored before.
    bool set(int page);

private:
    SettingsStore& m_settings;
    std::optional<int> m_refused; // the page the store refused last
};

} // namespace Orvane
