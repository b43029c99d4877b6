#include "app/App.h"

#include "app/MainWindow.h"
#include "app/SessionWindow.h"
#include "sheets/SheetWindows.h"

namespace Orvane {

App::App(SettingsStore& settings, Dialogs& dialogs, std::span<const RegisterView> registers)
    : m_settings(settings)
    , m_dialogs(dialogs)
    , m_registers(registers)
{
}

App::~App()
{
    // Top-level windows have no owner but the running program.
    delete m_mainWindow.data();
    delete m_session.data();
}

SessionWindow* App::session() const
{
    return m_session.data();
}

MainWindow* App::mainWindow() const
{
    return m_mainWindow.data();
}

void App::start()
{
    if (!m_session)
        m_session = new SessionWindow(*this);
    m_session->show();
}

MainWindow* App::loadMainWindow()
{
    if (!m_mainWindow)
        m_mainWindow = new MainWindow(*this, m_registers);
    return m_mainWindow;
}

void App::quit()
{
    // The edits on screen are stored first; one that cannot be is kept for
    // recovery. Nothing is asked: the program ends all the same.
    if (m_mainWindow)
        m_mainWindow->sheets().storeAllEdits();
    emit quitRequested();
}

} // namespace Orvane
