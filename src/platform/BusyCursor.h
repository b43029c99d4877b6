#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace Orvane {

// The busy cursor for as long as this object lives: what a user sees while the
// program waits on a database (another desk may hold the file for seconds).
// Nests: each object restores what it set.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace Orvane
