#include "options/SheetBackground.h"

namespace Orvane {

void updateActiveSheetBackground(MainWindow&, bool) {
    // Waits for the sheets.
}

} // namespace Orvane
