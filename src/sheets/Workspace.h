#pragma once

class QString;
class QMdiArea;
class QWidget;

namespace Orvane {

class ActivePage;
class Dialogs;
class SettingsStore;
class SheetWindows;

// What the rooms of the program (openers, record commands, options, the
// information windows) reach for, without knowing the main window that
// provides it: the settings store, the dialog seam, the sheets, the MDI area,
// the active page and the registers' toolbar buttons. The main window is the
// one implementation; it runs the rooms' commands from its command table
// (commands/Commands.h), so no room looks a button or menu entry up.
class Workspace {
public:
    virtual SettingsStore& settings() = 0;
    virtual Dialogs& dialogs() = 0;
    virtual SheetWindows& sheets() = 0;
    virtual QMdiArea* mdiArea() const = 0;
    // The window dialogs are modal to.
    virtual QWidget* dialogParent() = 0;

    // The page number of the active sheet, kept in the settings store (data/settings/ActivePage.h).
    virtual ActivePage& activePage() = 0;

    // Shows or hides the toolbar button of the register of `page` (its place
    // in sheets().registers()); the other buttons never move.
    virtual void setSheetButtonVisible(int page, bool visible) = 0;

    // Tells the user, in the status bar and without interrupting them, of a
    // failure that stops nothing; empty text clears it.
    virtual void showNotice(const QString& text) = 0;

protected:
    ~Workspace() = default;
};

} // namespace Orvane
