// orvane-screenshots: takes the pictures of docs/ by driving the real windows
// as a user would: the start-up window, the main window once a name is typed,
// every register's sheet over the given database files and one of them maximized,
// the options windows reached through the menu and the password, and the two
// information windows, the list, overdue and history windows of the "Outils"
// menu where the program places them, and "Premiers pas".
// Everything runs on a settings folder of its own, so the user's settings are
// left alone.
//
// Usage: orvane-screenshots OUT_DIR FIRST_DB SECOND_DB   (run under a display, e.g. xvfb-run;
// scripts/screenshots prepares the demo databases and does both)
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/SessionWindow.h"
#include "data/records/RecordSource.h"
#include "data/registers/Databases.h"
#include "data/settings/SettingsStore.h"
#include "options/FirstSteps.h"
#include "platform/Dialogs.h"
#include "platform/QtFrench.h"
#include "platform/Windows.h"
#include "sheets/Sheet.h"
#include "sheets/SheetSpec.h"
#include "sheets/SheetWindows.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>

using namespace Orvane;

namespace {

// The options password of a settings folder where none was ever changed.
const QString kBuiltInPassword = QStringLiteral("lunorix7");

// Nothing shown here should ask the user anything: a message box would wait
// for a click that never comes. Any such question is answered at once and
// makes the run fail, so a broken picture is never taken silently.
class NoDialogs final : public Dialogs {
public:
    bool asked = false;

    Answer message(QWidget*, const QString& prompt, const QString&, Buttons, Answer defaultButton) override
    {
        complain(QStringLiteral("message \"%1\"").arg(prompt));
        return defaultButton;
    }
    QString input(QWidget*, const QString& prompt, const QString&) override
    {
        complain(QStringLiteral("input box \"%1\"").arg(prompt));
        return {};
    }
    std::optional<QString> openFile(QWidget*, const FileRequest&) override
    {
        complain(QStringLiteral("file dialog"));
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const FileRequest&) override
    {
        complain(QStringLiteral("save dialog"));
        return std::nullopt;
    }
    bool choosePrinter(QWidget*, QPrinter&) override
    {
        complain(QStringLiteral("printer dialog"));
        return false;
    }

private:
    void complain(const QString& what)
    {
        asked = true;
        QTextStream(stderr) << "unexpected " << what << "\n";
    }
};

// Lets the windows lay themselves out and paint.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

class Camera {
public:
    explicit Camera(QString folder)
        : m_folder(std::move(folder))
    {
    }

    // What the screen shows, or the part of it around one area.
    void screen(const QString& name, const QRect& area = {})
    {
        settle();
        QScreen* screen = QGuiApplication::primaryScreen();
        save(name, area.isNull() ? screen->grabWindow(0)
                                 : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()));
    }
    // One window as it paints itself, whatever lies over it on the screen.
    void window(const QString& name, QWidget* window)
    {
        settle();
        save(name, window->grab());
    }
    bool ok() const { return m_ok; }
    // A picture that cannot be taken as a user would see it.
    void fail(const QString& why)
    {
        QTextStream(stderr) << why << "\n";
        m_ok = false;
    }

private:
    void save(const QString& name, const QPixmap& picture)
    {
        const QString path = QDir(m_folder).filePath(name);
        const bool saved = picture.save(path);
        QTextStream(saved ? stdout : stderr) << (saved ? "wrote " : "could not write ") << path << "\n";
        m_ok &= saved;
    }

    QString m_folder;
    bool m_ok = true;
};

// A control the windows are known to have; without it there is nothing to drive.
template <typename T = QWidget>
T* find(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s in %s", name, qPrintable(window->objectName()));
    return found;
}

// The top-level window of that name, if it is shown.
QWidget* shownWindow(Camera& camera, const char* name)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == QLatin1String(name))
            return window;
    camera.fail(QStringLiteral("window %1 is not shown").arg(QLatin1String(name)));
    return nullptr;
}

void shootSession(App& app, Camera& camera)
{
    SessionWindow* session = app.session();
    QTest::keyClicks(find<QLineEdit>(session, "entreesaisie"), QStringLiteral("Dupont"));
    camera.screen(QStringLiteral("session.png"), session->frameGeometry().adjusted(-40, -30, 40, 30));
    QTest::mouseClick(find<QPushButton>(session, "okutilisateur"), Qt::LeftButton);
}

// Each sheet opened from its toolbar button, alone in a main window of a
// laptop's size, on a record from the middle of its register.
void shootSheets(MainWindow& main, Camera& camera)
{
    const QRect screen = main.geometry();
    main.setGeometry(screen.x(), screen.y(), 1024, 720);
    SheetWindows& sheets = SheetWindows::of(main);
    for (int page = 0; page < sheets.pageCount(); ++page) {
        const RegisterView& view = sheets.registers()[size_t(page)];
        QTest::mouseClick(main.button(view.button.name), Qt::LeftButton);
        Sheet* sheet = sheets.existing(page);
        if (!sheet || !sheet->isVisible()) {
            camera.fail(QStringLiteral("sheet %1 did not open").arg(QLatin1String(view.sheet.window)));
            continue;
        }
        sheet->navigate(Sheet::Move::Next);
        camera.window(QStringLiteral("sheet-%1.png").arg(QLatin1String(view.sheet.window)), &main);
        hideWindow(sheet);
    }
    main.setGeometry(screen);
}

// The rentals sheet maximized in the main window the size of the whole screen:
// the boxes widen and the rows spread over the room.
void shootMaximizedSheet(MainWindow& main, Camera& camera)
{
    const QRect screen = main.geometry();
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    QTest::mouseClick(main.button("location"), Qt::LeftButton);
    Sheet* sheet = SheetWindows::of(main).existing(sheetPage("locationorv"));
    if (!sheet || !sheet->isVisible()) {
        camera.fail(QStringLiteral("sheet locationorv did not open"));
    } else {
        QWidget* frame = frameOf(sheet);
        frame->showMaximized();
        camera.window(QStringLiteral("sheet-maximized.png"), &main);
        frame->showNormal();
        hideWindow(sheet);
    }
    main.setGeometry(screen);
}

// The password prompt from the menu, the options dialog on each of its pages
// and the password change window opened from the dialog.
void shootOptions(MainWindow& main, Camera& camera)
{
    main.action("option")->trigger();
    QWidget* prompt = shownWindow(camera, "optionpassorv");
    if (!prompt)
        return;
    QTest::keyClicks(find<QLineEdit>(prompt, "passoption"), kBuiltInPassword);
    camera.window(QStringLiteral("options-optionpassorv.png"), prompt);
    QTest::keyClick(find<QLineEdit>(prompt, "passoption"), Qt::Key_Return);

    QWidget* dialog = shownWindow(camera, "optionorvane");
    if (!dialog)
        return;
    const struct {
        const char* pageButton;
        const char* file;
    } pages[] = {
        {"option1", "options-retour-pret-appels.png"},
        {"option2", "options-location-vente.png"},
        {"optiongeneral", "options-general.png"},
    };
    for (const auto& page : pages) {
        QTest::mouseClick(find<QPushButton>(dialog, page.pageButton), Qt::LeftButton);
        camera.window(QString::fromLatin1(page.file), dialog);
    }

    // "Changer" beside "Changer le mot de passe", on the page shown last.
    QTest::mouseClick(find<QPushButton>(dialog, "Command2"), Qt::LeftButton);
    QWidget* change = shownWindow(camera, "changepasse");
    if (!change)
        return;
    QTest::keyClicks(find<QLineEdit>(change, "Text1"), kBuiltInPassword);
    camera.window(QStringLiteral("options-changepasse.png"), change);
    for (QWidget* window : {prompt, dialog, change})
        hideWindow(window);
}

// The "Outils" menu's windows over the demo registers: the returns list
// filtered on part of a name, the overdue cases, a customer's dossier, what to chase.
void shootLists(MainWindow& main, Camera& camera)
{
    const QRect screen = main.geometry();
    main.setGeometry(screen.x(), screen.y(), 1024, 720);
    QTest::mouseClick(main.button("Command3"), Qt::LeftButton);
    if (Sheet* sheet = SheetWindows::of(main).existing(0))
        hideWindow(sheet);
    main.action("liste")->trigger();
    QWidget* list = main.findChild<QWidget*>(QStringLiteral("listeretour"));
    if (!list || !list->isVisible()) {
        camera.fail(QStringLiteral("the list did not open"));
    } else {
        QTest::keyClicks(find<QLineEdit>(list, "filtre"), QStringLiteral("CA"));
        QTest::keyClick(find<QLineEdit>(list, "filtre"), Qt::Key_Return);
        camera.window(QStringLiteral("list.png"), &main);
        hideWindow(list);
    }
    main.action("enretard")->trigger();
    QWidget* overdue = main.findChild<QWidget*>(QStringLiteral("enretardorv"));
    if (!overdue || !overdue->isVisible()) {
        camera.fail(QStringLiteral("the overdue list did not open"));
    } else {
        camera.window(QStringLiteral("overdue.png"), &main);
        hideWindow(overdue);
    }
    // A customer's dossier, sought by part of the name.
    main.action("dossiermenu")->trigger();
    QWidget* dossier = main.findChild<QWidget*>(QStringLiteral("dossierclient"));
    if (!dossier || !dossier->isVisible()) {
        camera.fail(QStringLiteral("the dossier did not open"));
    } else {
        QTest::keyClicks(find<QLineEdit>(dossier, "nomdossier"), QStringLiteral("garage"));
        QTest::keyClick(find<QLineEdit>(dossier, "nomdossier"), Qt::Key_Return);
        // The names that only contain the text come once the first are shown.
        QTest::qWait(100);
        camera.window(QStringLiteral("dossier.png"), &main);
        hideWindow(dossier);
    }
    // A machine's story, from the calls sheet's first record.
    QTest::mouseClick(main.button("Gestionappels"), Qt::LeftButton);
    if (Sheet* calls = SheetWindows::of(main).existing(2))
        hideWindow(calls);
    main.action("materielmenu")->trigger();
    QWidget* machine = main.findChild<QWidget*>(QStringLiteral("histoiremateriel"));
    if (!machine || !machine->isVisible()) {
        camera.fail(QStringLiteral("the machine's story did not open"));
    } else {
        camera.window(QStringLiteral("machine.png"), &main);
        hideWindow(machine);
    }
    // What to chase today, across the registers.
    main.action("relancesmenu")->trigger();
    QWidget* chases = main.findChild<QWidget*>(QStringLiteral("arelancer"));
    if (!chases || !chases->isVisible()) {
        camera.fail(QStringLiteral("the chase list did not open"));
    } else {
        camera.window(QStringLiteral("relances.png"), &main);
        hideWindow(chases);
    }
    main.setGeometry(screen);
}

// "Premiers pas" over the main window, as a first start shows it (the
// window placed by the program itself, whole inside the main window).
void shootFirstSteps(MainWindow& main, Camera& camera)
{
    main.action("premierspasmenu")->trigger();
    auto* window = main.findChild<FirstStepsWindow*>();
    if (!window || !window->isVisible()) {
        camera.fail(QStringLiteral("Premiers pas did not open"));
        return;
    }
    camera.screen(QStringLiteral("first-steps.png"), main.frameGeometry());
    hideWindow(window);
}

// "Historique de la fiche" after two saves and a delete on the returns sheet.
void shootHistory(MainWindow& main, Camera& camera)
{
    const QRect screen = main.geometry();
    main.setGeometry(screen.x(), screen.y(), 1024, 720);
    QTest::mouseClick(main.button("Command3"), Qt::LeftButton);
    Sheet* sheet = SheetWindows::of(main).existing(0);
    if (!sheet) {
        camera.fail(QStringLiteral("the returns sheet did not open"));
        return;
    }
    // Two desks' users, as two sessions would name them.
    sheet->recordSource().setHistoryAuthor(HistoryAuthor::ofSession(QStringLiteral("Agnès")));
    sheet->navigate(Sheet::Move::Next);
    RecordSource& source = sheet->recordSource();
    source.setValue(QStringLiteral("motif"), QStringLiteral("Écran noir au démarrage"));
    source.updateRecord();
    source.setHistoryAuthor(HistoryAuthor::ofSession(QStringLiteral("Bruno")));
    source.setValue(QStringLiteral("motif"), QStringLiteral("Écran noir, carte graphique à changer"));
    source.setValue(QStringLiteral("materiel"), QStringLiteral("Portable 15 pouces"));
    source.updateRecord();
    const std::optional<Bookmark> edited = source.lastModified();
    sheet->navigate(Sheet::Move::Next);
    source.deleteCurrent();
    if (edited)
        source.setBookmark(*edited);
    hideWindow(sheet);
    main.action("historique")->trigger();
    QWidget* history = main.findChild<QWidget*>(QStringLiteral("historique"));
    if (!history || !history->isVisible()) {
        camera.fail(QStringLiteral("the history did not open"));
    } else {
        camera.window(QStringLiteral("history.png"), &main);
        hideWindow(history);
    }
    main.setGeometry(screen);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    if (args.size() != 3) {
        QTextStream(stderr) << "Usage: orvane-screenshots OUT_DIR FIRST_DB SECOND_DB\n";
        return 2;
    }
    QDir().mkpath(args[0]);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    installQtFrench(application);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvane.png")));

    // A fresh settings folder: the built-in password applies and the sheets
    // read the demo databases.
    QTemporaryDir config;
    SettingsStore settings(config.path());
    settings.write(databaseDef(DatabaseFile::First).path, args[1]);
    settings.write(databaseDef(DatabaseFile::Second).path, args[2]);
    NoDialogs dialogs;
    App app(settings, dialogs);
    Camera camera(args[0]);

    QTimer::singleShot(0, [&] {
        app.start();
        shootSession(app, camera);
        MainWindow* main = app.mainWindow();
        if (!main) {
            QTextStream(stderr) << "the main window did not open\n";
            QApplication::exit(1);
            return;
        }
        // Without a window manager nothing maximizes: fill the screen as one would.
        main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        camera.screen(QStringLiteral("main.png"));

        shootSheets(*main, camera);
        shootMaximizedSheet(*main, camera);
        shootOptions(*main, camera);
        shootLists(*main, camera);
        shootHistory(*main, camera);
        shootFirstSteps(*main, camera);

        main->action("moncv")->trigger();
        main->action("commentaire")->trigger();
        camera.screen(QStringLiteral("info.png"));
        QApplication::exit(camera.ok() && !dialogs.asked ? 0 : 1);
    });
    return application.exec();
}
