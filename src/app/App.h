#pragma once

#include "sheets/Registers.h"

#include <QObject>
#include <QPointer>

#include <span>

namespace Orvane {

class Dialogs;
class SettingsStore;
class SessionWindow;
class MainWindow;

// The running program: what every window reaches for (the settings store and
// the dialog seam) and the two windows that frame a session. The program
// starts on the start-up window; the main window exists once a name is confirmed.
class App : public QObject {
    Q_OBJECT
public:
    // The main window, once made, shows `registers` (every register unless a test gives others).
    App(SettingsStore& settings, Dialogs& dialogs, std::span<const RegisterView> registers = registerViews());
    ~App() override;

    SettingsStore& settings() { return m_settings; }
    Dialogs& dialogs() { return m_dialogs; }

    // Creates and shows the start-up window; nothing else happens at start.
    void start();

    SessionWindow* session() const;
    // The main window, or nullptr before the session is opened.
    MainWindow* mainWindow() const;
    // Creates the main window (hidden) if it does not exist yet.
    MainWindow* loadMainWindow();

    // Ends the program at once, nothing asked: the edits on screen are stored
    // first, and one that cannot be is kept for recovery.
    void quit();

signals:
    void quitRequested();

private:
    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    std::span<const RegisterView> m_registers;
    QPointer<SessionWindow> m_session;
    QPointer<MainWindow> m_mainWindow;
};

} // namespace Orvane
