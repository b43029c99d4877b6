// From starting a program to its first window on the screen, under Windows:
// Orvane to its session window beside a bare Qt window (one label), each started
// afresh at every iteration from the same folder (the installed program with the
// bare window copied beside it) and closed as a user closes it. Prints the
// medians and their ratio. scripts/windows --bench runs it under Wine.
//
//   orvane-bench-startup FOLDER [benchmark options]
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Program {
    const char* name;
    const char* file;
    const wchar_t* title;
};

const Program kOrvane{"Orvane", "orvane.exe", L"Ouverture de session Orvane"};
const Program kBareWindow{"BareQtWindow", "orvane-bench-window.exe", L"Qt window"};

struct WindowSearch {
    DWORD processId;
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window))
        return TRUE;
    wchar_t text[128];
    const int length = GetWindowTextW(window, text, 128);
    if (std::wstring(text, size_t(length)) != search->title)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The process's visible top-level window of that title, if it has one yet.
HWND visibleWindow(qint64 processId, const wchar_t* title)
{
    WindowSearch search{DWORD(processId), title, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

QString g_folder;
QProcessEnvironment g_environment;

void startToWindow(benchmark::State& state, const Program& program)
{
    const QString file = QDir(g_folder).filePath(QString::fromLatin1(program.file));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(g_environment);
        QElapsedTimer clock;
        clock.start();
        process.start(file, {});
        if (!process.waitForStarted(30000)) {
            state.SkipWithError("the program did not start");
            return;
        }
        HWND window = nullptr;
        // Polled every millisecond; waitForFinished() is the wait, and says if it ended.
        while (!(window = visibleWindow(process.processId(), program.title))) {
            if (process.waitForFinished(1) || clock.elapsed() > 60000) {
                state.SkipWithError("the window did not appear");
                process.kill();
                process.waitForFinished();
                return;
            }
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Closed as a user closes it, so that the next start finds nothing left behind.
        PostMessageW(window, WM_CLOSE, 0, 0);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
    }
}

// The program's settings and registers in a folder of the benchmark's own, made by
// the administrators' tool as the installer makes them.
bool firstRun(const QString& profile)
{
    g_environment = QProcessEnvironment::systemEnvironment();
    g_environment.insert(QStringLiteral("APPDATA"),
                         QDir::toNativeSeparators(profile + QStringLiteral("/roaming")));
    g_environment.insert(QStringLiteral("LOCALAPPDATA"),
                         QDir::toNativeSeparators(profile + QStringLiteral("/local")));
    QProcess tool;
    tool.setProcessEnvironment(g_environment);
    tool.start(QDir(g_folder).filePath(QStringLiteral("orvane-db.exe")), {QStringLiteral("first-run")});
    return tool.waitForFinished(120000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The medians of both starts and their ratio.
void printRatio(const Orvane::Bench::RatioReporter& measured)
{
    const std::string orvane = std::string("Start/") + kOrvane.name;
    const std::string bare = std::string("Start/") + kBareWindow.name;
    if (!measured.has(orvane, bare) || measured[bare].real == 0)
        return;
    // The target: the program's own start adds at most half a bare Qt start.
    const double ratio = measured[orvane].real / measured[bare].real;
    std::printf("\n%-20s %12s %12s %7s %s\n", "start to its window", "Orvane ms", "bare Qt ms", "ratio",
                "target 1.5x");
    std::printf("%-20s %12.0f %12.0f %6.2fx %s\n", "median of 9", measured[orvane].real, measured[bare].real,
                ratio, ratio <= 1.5 ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane-bench-startup FOLDER [benchmark options]\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir profile;
    if (!profile.isValid() || !firstRun(profile.path())) {
        std::fprintf(stderr, "orvane-db first-run failed in %s\n", qPrintable(profile.path()));
        return 1;
    }
    for (const Program* program : {&kBareWindow, &kOrvane})
        benchmark::RegisterBenchmark((std::string("Start/") + program->name).c_str(),
                                     [program](benchmark::State& s) { startToWindow(s, *program); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);

    Orvane::Bench::RatioReporter reporter(printRatio);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
