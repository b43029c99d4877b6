#pragma once

namespace Orvane {

class Workspace;
class Sheet;

// Opens the sheet of a register by its page number (its place in the
// workspace's register list): writes the page number first, so that the sheet
// is the active one whatever happens next; then gives its record source the
// register's database path, applies the background picture and title label
// flags, loads the background picture and shows the sheet in the main window.
// No step after the first can keep the sheet from showing. The register's
// sheet description says how it carries its background picture and which
// label is its title. Returns the sheet; nullptr for a page of no register.
Sheet* openSheet(Workspace& main, int page);

} // namespace Orvane
