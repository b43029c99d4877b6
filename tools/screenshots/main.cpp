// Takes the screenshots of docs/: the start-up window, the main window once a
// name is typed, and the two information windows over it. Everything runs on a
// settings folder of its own, so the user's settings are left alone.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/SessionWindow.h"
#include "app/SettingsStore.h"
#include "platform/QtDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace {

// Lets the windows paint, then saves what the screen shows (or the part of it
// around one window).
bool snap(const QString& path, const QRect& area = {})
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    const QPixmap screen = area.isNull() ? QGuiApplication::primaryScreen()->grabWindow(0)
                                         : QGuiApplication::primaryScreen()->grabWindow(
                                               0, area.x(), area.y(), area.width(), area.height());
    const bool saved = screen.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTranslator qtFrench;
    if (qtFrench.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtFrench);

    QTemporaryDir config;
    Orvane::SettingsStore settings(config.path());
    Orvane::QtDialogs dialogs;
    Orvane::App app(settings, dialogs);
    bool ok = true;

    QTimer::singleShot(0, [&] {
        app.start();
        Orvane::SessionWindow* session = app.session();
        auto* name = session->findChild<QLineEdit*>(QStringLiteral("entreesaisie"));
        name->setText(QStringLiteral("Dupont"));
        ok &= snap(out + QStringLiteral("/session.png"), session->frameGeometry().adjusted(-40, -30, 40, 30));

        session->findChild<QPushButton*>(QStringLiteral("okutilisateur"))->click();
        Orvane::MainWindow* main = app.mainWindow();
        // Without a window manager nothing maximizes: fill the screen as one would.
        main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        ok &= snap(out + QStringLiteral("/main.png"));

        main->action("moncv")->trigger();
        main->action("commentaire")->trigger();
        ok &= snap(out + QStringLiteral("/info.png"));
        QApplication::exit(ok ? 0 : 1);
    });
    return application.exec();
}
