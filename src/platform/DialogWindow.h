#pragma once

#include "platform/Twips.h"

#include <QDialog>

namespace Orvane {

// A small separate window shown not modally, with a default button that Enter
// presses. Escape does nothing: such a window goes away only by its own buttons
// (which hide it) or by its title-bar close box (which destroys it).
class DialogWindow : public QDialog {
    Q_OBJECT
public:
    explicit DialogWindow(QWidget* parent = nullptr);

    void reject() override {}

protected:
    // QDialog turns the close box into reject(), which does nothing here; the
    // close box must still close (and, for a single window, destroy) the window.
    void closeEvent(QCloseEvent* event) override;
};

} // namespace Orvane
