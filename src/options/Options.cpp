#include "options/Options.h"

#include "app/MainWindow.h"
#include "options/OptionsDialog.h"
#include "options/PasswordWindows.h"

#include <QAction>

namespace Orvane {

namespace {
const QString kObjectName = QStringLiteral("orvaneOptions");
}

Options::Options(MainWindow& main)
    : QObject(&main)
    , m_main(main)
    , m_prompt([this] { return new PasswordPrompt(*this); })
    , m_change([this] { return new PasswordChangeWindow(*this); })
    , m_dialog([this] { return new OptionsDialog(*this); })
{
    setObjectName(kObjectName);
}

// The three windows are top-level windows without an owner; their slots delete them.
Options::~Options() = default;

Options* Options::of(const MainWindow& main)
{
    return main.findChild<Options*>(kObjectName, Qt::FindDirectChildrenOnly);
}

App& Options::app()
{
    return m_main.app();
}

PasswordPrompt* Options::prompt()
{
    return m_prompt.get();
}

PasswordChangeWindow* Options::changeWindow()
{
    return m_change.get();
}

OptionsDialog* Options::dialog()
{
    return m_dialog.get();
}

OptionsDialog* Options::existingDialog() const
{
    return m_dialog.existing();
}

void Options::openPrompt()
{
    PasswordPrompt* window = prompt();
    window->clear();
    showWindow(window);
}

void Options::openChangeWindow()
{
    // The boxes keep what was typed at the previous use of the window.
    showWindow(changeWindow());
}

void installOptions(MainWindow& main)
{
    if (Options::of(main))
        return;
    auto* options = new Options(main);
    if (QAction* entry = main.action("option"))
        QObject::connect(entry, &QAction::triggered, options, &Options::openPrompt);
}

} // namespace Orvane
