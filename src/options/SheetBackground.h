#pragma once

namespace Orvane {

class Workspace;

// The last step of confirming the options: the background picture of the active
// sheet, when its register takes the picture at once (the returns and the loans
// sheets), is shown with the picture of the stored path, or hidden. A missing or
// non-numeric page number names the first register's (returns) sheet; a sheet not
// created yet is created hidden and left hidden; a picture that does not load
// leaves the one in place.
void updateActiveSheetBackground(Workspace& main, bool pictureShown);

} // namespace Orvane
