#pragma once

#include "platform/DialogWindow.h"
#include "platform/SingleWindow.h"

#include <QObject>

class QPlainTextEdit;

namespace Orvane {

class Workspace;

// The about window `aproposv2`: a separate window naming the program, its
// version and who made it. "ok" hides it.
class AboutWindow final : public DialogWindow {
    Q_OBJECT
public:
    AboutWindow();
};

// The fixed text window `moncvorv`: a child window of the main window showing
// a short guide to the program in a box that can be scrolled and selected but
// not changed. "ok" and "Fermer" both hide it.
class FixedTextWindow final : public QWidget {
    Q_OBJECT
public:
    FixedTextWindow();

    static const QString& text();

private:
    QPlainTextEdit* m_text;
};

// The two windows of the "?" menu, one of each at most, owned by the main window.
class InfoWindows final : public QObject {
    Q_OBJECT
public:
    explicit InfoWindows(Workspace& workspace);

    // What "A propos de" and "Mon cv" do: create the window if needed, then show
    // it (or bring it to the front).
    void showAbout();
    void showFixedText();

    SingleWindow<AboutWindow>& about() { return m_about; }
    SingleWindow<FixedTextWindow>& fixedText() { return m_fixedText; }

private:
    SingleWindow<AboutWindow> m_about;
    SingleWindow<FixedTextWindow> m_fixedText;
};

} // namespace Orvane
