#pragma once

#include "options/OptionsWindow.h"

class QLineEdit;
class QPushButton;

namespace Orvane {

// The password prompt `optionpassorv`: the right password prepares and shows the
// options dialog, a wrong one is refused with a message and left as typed.
class PasswordPrompt final : public OptionsWindow {
    Q_OBJECT
public:
    explicit PasswordPrompt(Options& options);

    // Empties the entry; the menu entry does it at each opening.
    void clear();
    // What "ok" (or Enter) does.
    void confirm();

private:
    QLineEdit* m_entry;
};

// The password change window `changepasse`: old password, new password and its
// confirmation. The program never empties its boxes; only the close box, which
// destroys the window, loses what was typed.
class PasswordChangeWindow final : public OptionsWindow {
    Q_OBJECT
public:
    explicit PasswordChangeWindow(Options& options);

    // What "ok" (or Enter) does.
    void confirm();

private:
    QLineEdit* m_old;
    QLineEdit* m_new;
    QLineEdit* m_confirmation;
};

} // namespace Orvane
