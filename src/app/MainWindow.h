#pragma once

#include "sheets/Registers.h"
#include "sheets/Workspace.h"

#include <QMainWindow>

#include <span>

class QAction;
class QLabel;
class QMdiArea;
class QPushButton;

namespace Orvane {

class App;
class SheetWindows;

// Every toolbar button is 120 twips from the top of the strip and 495 twips high.
inline constexpr int kToolbarButtonTop = 120;
inline constexpr int kToolbarButtonHeight = 495;
inline constexpr int kToolbarHeight = 630;

// The main window `parent`: an MDI frame with the toolbar strip of fixed-position
// buttons, the menus and a status bar showing the date and time. It holds no
// data; each button and menu entry hands over to its own handler. Its registers
// (every register unless given) bring their toolbar buttons, sheets and options.
//
// It is the composition root: the rooms (openers, record commands, options,
// information windows) see it only as their Workspace and are wired here.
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
    QPushButton* button(const char* name) const override;
    QAction* action(const char* name) const override;
    void setButtonVisible(const char* name, bool visible) override;
    void showNotice(const QString& text) override;
    QString notice() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar(std::span<const RegisterView> registers);
    void buildMenus();
    void buildStatusBar();
    void updateClock();

    App& m_app;
    QMdiArea* m_mdi;
    SheetWindows* m_sheets;
    QLabel* m_date = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_notice = nullptr;
};

} // namespace Orvane
