#pragma once

class QAction;
class QString;
class QMdiArea;
class QPushButton;
class QWidget;

namespace Orvane {

class Dialogs;
class SettingsStore;
class SheetWindows;

// What the rooms of the program (openers, record commands, options, the
// information windows) reach for, without knowing the main window that
// provides it: the settings store, the dialog seam, the sheets, the MDI area
// and the toolbar and menu entries they are wired to. The main window is the
// one implementation; it wires the rooms to itself.
class Workspace {
public:
    virtual SettingsStore& settings() = 0;
    virtual Dialogs& dialogs() = 0;
    virtual SheetWindows& sheets() = 0;
    virtual QMdiArea* mdiArea() const = 0;
    // The window dialogs are modal to.
    virtual QWidget* dialogParent() = 0;

    // A toolbar button or menu entry by its name; nullptr for an unknown name.
    virtual QPushButton* button(const char* name) const = 0;
    virtual QAction* action(const char* name) const = 0;
    // Shows or hides a toolbar button; the others never move.
    virtual void setButtonVisible(const char* name, bool visible) = 0;

    // Tells the user, in the status bar and without interrupting them, of a
    // failure that stops nothing; empty text clears it.
    virtual void showNotice(const QString& text) = 0;

protected:
    ~Workspace() = default;
};

} // namespace Orvane
