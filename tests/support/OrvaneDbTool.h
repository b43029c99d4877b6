#pragma once

#include "ProcessOutput.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace Orvane::Testing {

// What a run of the orvane-db tool gave: its exit code (-1 when it crashed or
// did not end within two minutes) and what it printed.
struct ToolRun {
    int code = -1;
    QString out;
    QString err;
    QByteArray bytes; // the output as written, line ends and all
};

// Runs the orvane-db tool built beside the tests (ORVANE_DB_TOOL).
inline ToolRun orvaneDb(const QStringList& args,
                        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("ORVANE_DB_TOOL"), args);
    ToolRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.bytes = process.readAllStandardOutput();
    run.out = outputText(run.bytes);
    run.err = outputText(process.readAllStandardError());
    return run;
}

} // namespace Orvane::Testing
