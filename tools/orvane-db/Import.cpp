#include "Commands.h"

namespace OrvaneDb {

int import(const QStringList&, Output& io)
{
    io.err << "orvane-db: import is not built yet\n";
    return 1;
}

} // namespace OrvaneDb
