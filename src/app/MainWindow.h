#pragma once

#include "commands/Commands.h"
#include "data/settings/ActivePage.h"
#include "sheets/Registers.h"
#include "sheets/Workspace.h"

#include <QMainWindow>

#include <span>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QPushButton;

namespace Orvane {

class App;
class FirstStepsWindow;
class InfoWindows;
class ListWindows;
class Options;
class Sheet;
class SheetWindows;

// Every toolbar button is 120 twips from the top of the strip and 495 twips high.
inline constexpr int kToolbarButtonTop = 120;
inline constexpr int kToolbarButtonHeight = 495;
inline constexpr int kToolbarHeight = 630;

// The main window `parent`: an MDI frame with the toolbar strip of fixed-position
// buttons, the menus and a status bar showing the date and time. It holds no
// data; each button and menu entry hands over to its own handler. The buttons
// and menus are made from the command table (commands/Commands.h) and its
// registers (every register unless given), which bring their toolbar buttons,
// sheets and options.
//
// It is the composition root: the rooms (openers, record commands, lists,
// options, information windows) see it only as their Workspace; it keeps each
// button and entry it made and runs each command in one place, run().
class MainWindow final : public QMainWindow, public Workspace {
    Q_OBJECT
public:
    // The list outlives the window.
    explicit MainWindow(App& app, std::span<const RegisterView> registers = registerViews());

    App& app() { return m_app; }

    SettingsStore& settings() override;
    Dialogs& dialogs() override;
    SheetWindows& sheets() override { return *m_sheets; }
    QMdiArea* mdiArea() const override { return m_mdi; }
    QWidget* dialogParent() override { return this; }
    ActivePage& activePage() override { return m_activePage; }
    void setSheetButtonVisible(int page, bool visible) override;
    void showNotice(const QString& text) override;
    QString notice() const;
    // The notice panel's button "Abandonner la saisie", shown while a sheet is
    // held on an edit that can never be stored.
    QPushButton* abandonButton() const { return m_abandon; }

    // What F6 (Shift+F6 backwards) does: the focus to the next of the
    // toolbar, the window in front inside the frame and the notice panel.
    void cycleFocus(bool forward);

    // What a button or menu entry does.
    void run(Command command);
    // Once the session is open: "Premiers pas" when no database is chosen yet;
    // otherwise "À relancer" when the desk asked for it at start and a case is due.
    void offerFirstSteps();
    FirstStepsWindow* firstSteps() const { return m_firstSteps; }

    // The toolbar button or menu entry of that object name, nullptr for none:
    // for tests and tools that drive the window as a user would. The program
    // itself holds the buttons and entries it made.
    QPushButton* button(const char* name) const;
    QAction* action(const char* name) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar(std::span<const RegisterView> registers);
    void buildMenus();
    void buildStatusBar();
    void updateClock();
    void showStuckEdit(Sheet* sheet, const QString& why);
    // Where F6 takes the focus, in its order round the frame.
    enum class FocusStop { Toolbar, FrontWindow, NoticePanel };
    // Gives the focus to `stop`; false when it cannot take it now.
    bool focusStop(FocusStop stop);

    App& m_app;
    QMdiArea* m_mdi;
    SheetWindows* m_sheets;
    ActivePage m_activePage;
    // What was made from the command table, in its order, and each register's button, by page.
    std::vector<QPushButton*> m_commandButtons;
    std::vector<QAction*> m_commandActions;
    std::vector<QPushButton*> m_sheetButtons;
    ListWindows* m_lists = nullptr;
    InfoWindows* m_info = nullptr;
    Options* m_options = nullptr;
    FirstStepsWindow* m_firstSteps = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_abandon = nullptr;
    QWidget* m_strip = nullptr;
};

} // namespace Orvane
