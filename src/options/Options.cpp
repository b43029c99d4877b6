#include "options/Options.h"

#include "options/OptionsDialog.h"
#include "options/PasswordWindows.h"
#include "sheets/Workspace.h"

namespace Orvane {

namespace {
const QString kObjectName = QStringLiteral("orvaneOptions");
}

Options::Options(Workspace& workspace)
    : QObject(workspace.dialogParent())
    , m_workspace(workspace)
    , m_prompt([this] { return new PasswordPrompt(*this); })
    , m_change([this] { return new PasswordChangeWindow(*this); })
    , m_dialog([this] { return new OptionsDialog(*this); })
{
    setObjectName(kObjectName);
}

// The three windows are top-level windows without an owner; their slots delete them.
Options::~Options() = default;

Options* Options::of(Workspace& workspace)
{
    return workspace.dialogParent()->findChild<Options*>(kObjectName, Qt::FindDirectChildrenOnly);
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

} // namespace Orvane
