// orvane-sheet-shots: pictures of the five sheets for the documentation.
// Opens each sheet from the toolbar of a main window over the given database
// files, as a user would, and saves the main window as a PNG.
//
// Usage: orvane-sheet-shots FIRST_DB SECOND_DB OUT_DIR   (run under a display, e.g. xvfb-run)
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "app/SheetOpener.h"
#include "app/SheetWindows.h"
#include "platform/QtDialogs.h"
#include "sheets/RecordSource.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

using namespace Orvane;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QStringList args = application.arguments().mid(1);
    if (args.size() != 3) {
        QTextStream(stderr) << "Usage: orvane-sheet-shots FIRST_DB SECOND_DB OUT_DIR\n";
        return 2;
    }
    QTemporaryDir config;
    SettingsStore settings(config.path());
    settings.write(Keys::util, QStringLiteral("Démo"));
    settings.write(Keys::cheminbase, args[0]);
    settings.write(Keys::cheminbaseb, args[1]);
    QDir().mkpath(args[2]);

    QtDialogs dialogs;
    App app(settings, dialogs);
    MainWindow* main = app.loadMainWindow();
    main->resize(1024, 720);
    main->show();

    for (const SheetOpenerRow& row : sheetOpeners()) {
        for (int page = 0; page < SheetWindows::kPageCount; ++page)
            if (Sheet* other = SheetWindows::of(*main).existing(page))
                hideWindow(other);
        main->button(row.button)->click();
        Sheet* sheet = SheetWindows::of(*main).existing(sheetPage(row.sheet));
        // Show a record from the middle, with its author, as in daily use.
        sheet->navigate(Sheet::Move::Next);
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        const QString file =
            QDir(args[2]).filePath(QStringLiteral("sheet-%1.png").arg(QLatin1String(row.sheet)));
        if (!main->grab().save(file)) {
            QTextStream(stderr) << "cannot write " << file << "\n";
            return 1;
        }
        QTextStream(stdout) << file << "\n";
    }
    return 0;
}
