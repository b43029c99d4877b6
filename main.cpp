// Orvane V3.0: the service desk's registers of returns, loans, calls, rentals and sales.
#include "app/App.h"
#include "data/dates/Locale.h"
#include "data/settings/SettingsStore.h"
#include "platform/QtDialogs.h"
#include "platform/QtFrench.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>

int main(int argc, char** argv)
{
    // Before the application reads the system's locale.
    Orvane::preferFrenchWhereNoLocale();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane"));
    // Every window, the sheets inside the main one included, shows Orvane's own icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvane.png")));

    // The program speaks French: where the system has no real locale (C/POSIX),
    // dates and Qt's own buttons follow the French one.
    QLocale::setDefault(Orvane::programLocale(QLocale::system()));
    Orvane::installQtFrench(application);

    Orvane::SettingsStore settings;
    Orvane::QtDialogs dialogs;
    Orvane::App app(settings, dialogs);
    // Quitting ends the event loop at once. QApplication::quit() would first send
    // every window a close request (and a window may refuse it); exit() does not.
    QObject::connect(&app, &Orvane::App::quitRequested, &application, [] { QApplication::exit(0); });
    app.start();
    return application.exec();
}
