#pragma once

#include <QStringList>
#include <QTextStream>

namespace OrvaneDb {

// Where a command writes: its normal output and its error messages.
struct Output {
    QTextStream& out;
    QTextStream& err;
};

// Each command takes the arguments after its name and returns the exit code.
int create(const QStringList& args, Output& io);
int demo(const QStringList& args, Output& io);
int fill(const QStringList& args, Output& io);
int import(const QStringList& args, Output& io);
int firstRun(const QStringList& args, Output& io);

} // namespace OrvaneDb
