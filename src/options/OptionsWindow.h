#pragma once

#include "platform/DialogWindow.h"

namespace Orvane {

class Options;

// What a control of the options windows is.
enum class ControlKind { Label, PasswordBox, Button, CheckBox };

// One control, placed in twips from the window's inner top-left corner.
struct ControlSpec {
    const char* name;
    ControlKind kind;
    int left;
    int top;
    int width;
    int height;
    const char* text; // UTF-8; nullptr for none
};

// Creates the control on `window` at its place, named and captioned. A password
// box shows every character as "*" and has no length limit of its own. A label
// whose caption the fonts at hand make wider than its place grows to the right,
// within the window, or draws its caption narrower, so that it shows whole; the
// window must have its size already.
QWidget* addControl(QWidget* window, const ControlSpec& spec);

// A top-level window of the options: fixed inner size in twips, hidden by its own
// buttons, destroyed by its title-bar close box.
class OptionsWindow : public DialogWindow {
    Q_OBJECT
public:
    OptionsWindow(Options& options, const char* name, int widthTwips, int heightTwips);

protected:
    Options& m_options;
};

} // namespace Orvane
