#pragma once

#include "platform/SingleWindow.h"

#include <QObject>

namespace Orvane {

class Workspace;
class OptionsDialog;
class PasswordChangeWindow;
class PasswordPrompt;

// The options of the program and the three windows that guard and set them: the
// password prompt, the password change window and the options dialog. Each of
// them exists at most once; this object, a child of the workspace's window, holds them.
class Options final : public QObject {
    Q_OBJECT
public:
    explicit Options(Workspace& workspace);
    ~Options() override;

    // The options of a workspace, or nullptr before they are made.
    static Options* of(Workspace& workspace);

    Workspace& workspace() { return m_workspace; }

    // Each window, created hidden on first reference.
    PasswordPrompt* prompt();
    PasswordChangeWindow* changeWindow();
    OptionsDialog* dialog();
    // The options dialog if it exists, without creating it.
    OptionsDialog* existingDialog() const;

    // What the menu entry `option` does: an empty prompt, shown.
    void openPrompt();
    // What "Changer" beside "Changer le mot de passe" does.
    void openChangeWindow();

private:
    Workspace& m_workspace;
    SingleWindow<PasswordPrompt> m_prompt;
    SingleWindow<PasswordChangeWindow> m_change;
    SingleWindow<OptionsDialog> m_dialog;
};

} // namespace Orvane
