#pragma once

#include <QString>

class QCoreApplication;

namespace Orvane {

// Where the system has no real locale (C or POSIX, as on a bare server or a
// build machine), Qt's own windows (the file dialog's dates among them, which
// follow the system's time locale rather than the program's) speak French:
// sets the environment's time locale to French. Call before the application
// object exists; a real locale is left as it is.
void preferFrenchWhereNoLocale();

// Qt's own French texts, for every Qt dialog (file, printer, colour, message
// boxes): Qt's translation file, looked for where Qt keeps its translations
// and beside the program (the Windows install), and the few texts that file
// lacks. Installs them into the running application before any window opens;
// false, with a line in the log, when Qt's file was not found.
bool installQtFrench(QCoreApplication& application);

// The folder Qt's translation file was loaded from; empty before, or when none was found.
QString qtFrenchFolder();

} // namespace Orvane
