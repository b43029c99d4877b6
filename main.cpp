// Orvane V3.0: the service desk's registers of returns, loans, calls, rentals and sales.
#include "app/App.h"
#include "data/dates/Locale.h"
#include "data/settings/SettingsStore.h"
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane"));
    // Every window, the sheets inside the main one included, shows Orvane's own icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvane.png")));

    // The program speaks French: where the system has no real locale (C/POSIX),
    // dates and Qt's own buttons follow the French one.
    QLocale::setDefault(Orvane::programLocale(QLocale::system()));
    QTranslator qtFrench;
    if (qtFrench.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtFrench);

    Orvane::SettingsStore settings;
    Orvane::QtDialogs dialogs;
    Orvane::App app(settings, dialogs);
    // Quitting ends the event loop at once. QApplication::quit() would first send
    // every window a close request (and a window may refuse it); exit() does not.
    QObject::connect(&app, &Orvane::App::quitRequested, &application, [] { QApplication::exit(0); });
    app.start();
    return application.exec();
}
