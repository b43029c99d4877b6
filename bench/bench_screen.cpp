// What the user feels, from a click to the screen: the program's start to the
// start-up window painted; a sheet opened by its toolbar button, ">", ">>" and
// "Rechercher", each up to the boxes painted, on returns registers of 10^3 and
// 10^6 rows. Beside each, its floor: the same widgets with their texts set and
// painted and no database (a bare window for the start). The table at the end
// gives each with its floor and the ratio.
#include "RatioReporter.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/SessionWindow.h"
#include "data/records/RecordSource.h"
#include "data/registers/Databases.h"
#include "data/settings/Settings.h"
#include "data/settings/SettingsStore.h"
#include "platform/Dialogs.h"
#include "platform/Windows.h"
#include "sheets/Binder.h"
#include "sheets/Sheet.h"
#include "sheets/SheetWindows.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

constexpr int kReturns = 0; // the page of the returns sheet
const QString kSearched = QStringLiteral("Client 500");

// Answers the search's input box at once; no other dialog is expected.
class BenchDialogs final : public Dialogs {
public:
    Answer message(QWidget*, const QString&, const QString&, Buttons, Answer) override { return Answer::Ok; }
    QString input(QWidget*, const QString&, const QString&) override { return kSearched; }
    std::optional<QString> openFile(QWidget*, const FileRequest&) override { return std::nullopt; }
    std::optional<QString> saveFile(QWidget*, const FileRequest&) override { return std::nullopt; }
    bool choosePrinter(QWidget*, QPrinter&) override { return false; }
};

struct Files {
    QTemporaryDir dir;
    std::map<qint64, QString> paths;
};
Files* g_files = nullptr;

// A first database file whose returns table holds `rows` records, made by the
// administrators' tool; 0 rows: no file at all (the floors).
QString registerOf(qint64 rows)
{
    if (rows == 0)
        return {};
    QString& path = g_files->paths[rows];
    if (!path.isEmpty())
        return path;
    path = g_files->dir.filePath(QStringLiteral("first-%1.mdb").arg(rows));
    const QString tool = QStringLiteral(ORVANE_DB_TOOL);
    if (QProcess::execute(tool, {QStringLiteral("create"), QStringLiteral("first"), path}) != 0 ||
        QProcess::execute(
            tool, {QStringLiteral("fill"), path, QStringLiteral("orvane2001"), QString::number(rows)}) != 0) {
        std::fprintf(stderr, "cannot make the register of %lld rows\n", rows);
        std::abort();
    }
    return path;
}

// One running program past its start-up: the main window shown, its settings
// naming the register (or nothing).
struct Desk {
    QTemporaryDir folder;
    SettingsStore settings{folder.path()};
    BenchDialogs dialogs;
    std::unique_ptr<App> app;
    MainWindow* main = nullptr;

    explicit Desk(const QString& database)
    {
        settings.write(databaseDef(DatabaseFile::First).path, database);
        app = std::make_unique<App>(settings, dialogs);
        main = app->loadMainWindow();
        main->showMaximized();
        QApplication::processEvents();
    }
    void click(const char* button) { QTest::mouseClick(main->button(button), Qt::LeftButton); }
    Sheet* returns() { return main->sheets().existing(kReturns); }
    // The sheet as the user sees it next: painted now, not at the next event loop turn.
    void paint() { frameOf(returns())->repaint(); }
};

// What the boxes of the returns sheet show on the first two records of a
// register, by box name, for the floors to set without a database.
using BoxTexts = std::vector<std::pair<QString, QString>>;
struct Texts {
    BoxTexts first, second;
};

BoxTexts boxTexts(const Sheet& sheet)
{
    BoxTexts texts;
    for (const FieldSpec& field : sheet.spec().fields)
        texts.emplace_back(QLatin1String(field.box), sheet.boxText(QLatin1String(field.box)));
    return texts;
}

const Texts& textsOf(qint64 rows)
{
    static std::map<qint64, Texts> cache;
    auto it = cache.find(rows);
    if (it == cache.end()) {
        Desk desk(registerOf(rows));
        desk.click("Command3");
        Texts texts{boxTexts(*desk.returns()), {}};
        desk.returns()->recordSource().moveNext();
        texts.second = boxTexts(*desk.returns());
        it = cache.emplace(rows, std::move(texts)).first;
    }
    return it->second;
}

void showTexts(Sheet& sheet, const BoxTexts& texts)
{
    for (const auto& [box, text] : texts)
        sheet.binder().showText(sheet.box(box), text);
}

void check(bool ok, benchmark::State& state)
{
    if (!ok)
        state.SkipWithError("the sheet did not show what was measured");
}

// ---------------------------------------------------------------------------
// Start: the program's start-up window, from nothing to painted.

void startUp(benchmark::State& state)
{
    const QString folder = g_files->dir.filePath(QStringLiteral("start"));
    for (auto _ : state) {
        {
            SettingsStore settings(folder);
            BenchDialogs dialogs;
            App app(settings, dialogs);
            app.start();
            // Rendered now, whether or not the window system has shown it yet.
            benchmark::DoNotOptimize(app.session()->grab());
            state.PauseTiming();
        }
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void startUpFloor(benchmark::State& state)
{
    for (auto _ : state) {
        {
            QWidget window;
            window.resize(400, 200);
            window.show();
            benchmark::DoNotOptimize(window.grab());
            state.PauseTiming();
        }
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// ---------------------------------------------------------------------------
// Opening: the returns sheet by its toolbar button, to its first record
// painted; the floor opens it without a database and sets the record's texts.

void openSheet(benchmark::State& state)
{
    const qint64 rows = state.range(0);
    const QString path = registerOf(rows);
    const Texts& expected = textsOf(rows);
    for (auto _ : state) {
        state.PauseTiming();
        auto desk = std::make_unique<Desk>(path);
        state.ResumeTiming();
        desk->click("Command3");
        desk->paint();
        state.PauseTiming();
        check(boxTexts(*desk->returns()) == expected.first, state);
        desk.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void openSheetFloor(benchmark::State& state)
{
    const Texts& texts = textsOf(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto desk = std::make_unique<Desk>(QString());
        state.ResumeTiming();
        desk->click("Command3");
        showTexts(*desk->returns(), texts.first);
        desk->paint();
        state.PauseTiming();
        desk.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// ---------------------------------------------------------------------------
// ">", ">>" and "Rechercher", from the click to the boxes painted, on a sheet
// already open. Between clicks, outside the timing, the sheet goes back where
// the click has something to do.

struct Step {
    const char* button; // clicked on the sheet, else on the toolbar
    bool onToolbar;
    void (*before)(RecordSource&); // outside the timing, before each click
};

const Step kNext{"moveforward", false, [](RecordSource& source) {
                     if (source.isAfterLast() || source.isBeforeFirst())
                         source.moveFirst();
                 }};
const Step kLast{"movelast", false, [](RecordSource& source) { source.moveFirst(); }};
const Step kSearch{"Command7", true, [](RecordSource& source) { source.moveNext(); }};

void clickStep(benchmark::State& state, const Step& step)
{
    Desk desk(registerOf(state.range(0)));
    desk.click("Command3");
    Sheet& sheet = *desk.returns();
    QPushButton* button =
        step.onToolbar ? desk.main->button(step.button) : sheet.findChild<QPushButton*>(step.button);
    for (auto _ : state) {
        state.PauseTiming();
        step.before(sheet.recordSource());
        // The screen settled before the click, as the user sees it.
        QApplication::processEvents();
        state.ResumeTiming();
        QTest::mouseClick(button, Qt::LeftButton);
        desk.paint();
    }
    check(sheet.recordSource().hasCurrent(), state);
}

// The floor of a step: the same sheet, no database, the texts of one record
// then of the other set and painted.
void stepFloor(benchmark::State& state)
{
    const Texts& texts = textsOf(state.range(0));
    Desk desk{QString()};
    desk.click("Command3");
    Sheet& sheet = *desk.returns();
    bool second = false;
    for (auto _ : state) {
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
        second = !second;
        showTexts(sheet, second ? texts.second : texts.first);
        desk.paint();
    }
}

void next(benchmark::State& state)
{
    clickStep(state, kNext);
}
void last(benchmark::State& state)
{
    clickStep(state, kLast);
}
void search(benchmark::State& state)
{
    clickStep(state, kSearch);
}

struct Measure {
    const char* name;
    void (*program)(benchmark::State&);
    void (*floor)(benchmark::State&);
};

const Measure kMeasures[] = {
    {"OpenSheet", openSheet, openSheetFloor},
    {"Next", next, stepFloor},
    {"Last", last, stepFloor},
    {"Search", search, stepFloor},
};

// One line of a measure: the program, its floor, their ratio, and whether it
// meets the target (1.5x its floor and one 16 ms frame). Wall-clock times; the
// CPU-time ratio beside it is less disturbed by other work on the machine.
void printLine(const Bench::RatioReporter& measured, const char* measure, const char* rows,
               const std::string& program, const std::string& floor)
{
    if (!measured.has(program, floor))
        return;
    const Bench::Measure& p = measured[program];
    const Bench::Measure& f = measured[floor];
    const double ratio = p.realMs() / f.realMs();
    const double cpu = p.cpuMs() / f.cpuMs();
    const bool met = std::min(ratio, cpu) <= 1.5 && p.realMs() < 16.0;
    std::printf("%-10s %8s %12.2f %12.2f %6.2fx %9.2f %9.2f %6.2fx %s\n", measure, rows, p.realMs(),
                f.realMs(), ratio, p.cpuMs(), f.cpuMs(), cpu, met ? "met" : "missed");
}

// One line per measure and size.
void printRatios(const Bench::RatioReporter& measured)
{
    std::printf("\n%-10s %8s %12s %12s %7s %9s %9s %7s %s\n", "measure", "rows", "program ms", "floor ms",
                "ratio", "cpu ms", "floor cpu", "cpu", "target");
    printLine(measured, "Start", "-", "Start", "Start/floor");
    for (const Measure& m : kMeasures)
        for (const char* rows : {"1000", "1000000"})
            printLine(measured, m.name, rows, std::string(m.name) + "/" + rows,
                      std::string(m.name) + "/floor/" + rows);
}

} // namespace

namespace {

QtMessageHandler g_defaultHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!text.contains(QLatin1String("propagateSizeHints")))
        g_defaultHandler(type, context, text);
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen: nothing reaches a display, and the painting is the same.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The offscreen platform says so at every window shown; nothing to learn from it.
    g_defaultHandler = qInstallMessageHandler(quietHandler);
    Files files;
    g_files = &files;
    benchmark::Initialize(&argc, argv);

    benchmark::RegisterBenchmark("Start", startUp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Start/floor", startUpFloor)->Unit(benchmark::kMillisecond);
    for (const Measure& m : kMeasures) {
        for (const auto& [name, run] :
             {std::pair{std::string(m.name), m.program}, std::pair{std::string(m.name) + "/floor", m.floor}})
            benchmark::RegisterBenchmark(name.c_str(), run)
                ->Arg(1000)
                ->Arg(1000000)
                ->Unit(benchmark::kMillisecond);
    }
    Bench::RatioReporter reporter(printRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
