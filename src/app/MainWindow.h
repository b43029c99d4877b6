#pragma once

#include "sheets/Workspace.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QMdiArea;
class QPushButton;

namespace Orvane {

class App;
class SheetWindows;

// One button of the toolbar strip, positioned in twips from the strip's top-left corner.
struct ToolbarButton {
    const char* name;
    int left;
    int width;
    const char* caption;
    const char* toolTip; // nullptr: none
};

// The twelve buttons, left to right, all 120 twips from the top and 495 twips high.
extern const ToolbarButton kToolbarButtons[12];
inline constexpr int kToolbarButtonTop = 120;
inline constexpr int kToolbarButtonHeight = 495;
inline constexpr int kToolbarHeight = 630;

// The main window `parent`: an MDI frame with the toolbar strip of fixed-position
// buttons, the menus and a status bar showing the date and time. It holds no
// data; each button and menu entry hands over to its own handler.
//
// It is the composition root: the rooms (openers, record commands, options,
// information windows) see it only as their Workspace and are wired here.
class MainWindow final : public QMainWindow, public Workspace {
    Q_OBJECT
public:
    explicit MainWindow(App& app);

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
    void buildToolbar();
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
