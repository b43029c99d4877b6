#pragma once

#include <QString>

namespace Orvane {

class Location;

// Reads `text` as a PostgreSQL address in libpq's forms into `location`:
// postgresql://..., postgres://... and service=NAME name a server;
// libpq's "host=... dbname=..." form names a server that cannot be used
// (problem()). False for any other text.
bool readPostgresAddress(const QString& text, Location* location);

} // namespace Orvane
