#pragma once

#include "platform/DialogWindow.h"

class QLineEdit;

namespace Orvane {

class App;

// The start-up window `session`: the user types a name and confirms it, which
// opens the session and hands over to the main window.
class SessionWindow final : public DialogWindow {
    Q_OBJECT
public:
    explicit SessionWindow(App& app);

    // What "ok" (or Enter) does.
    void confirm();

protected:
    // Closing the window before a name is confirmed ends the program.
    void closeEvent(QCloseEvent* event) override;

private:
    App& m_app;
    QLineEdit* m_name;
};

} // namespace Orvane
