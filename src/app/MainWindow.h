#pragma once

#include <QMainWindow>

class QAction;
class QLabel;
class QMdiArea;
class QPushButton;

namespace Orvane {

class App;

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
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(App& app);

    App& app() { return m_app; }
    QMdiArea* mdiArea() const { return m_mdi; }

    // A toolbar button or menu entry by its name; nullptr for an unknown name.
    QPushButton* button(const char* name) const;
    QAction* action(const char* name) const;
    // Shows or hides a toolbar button; the others never move.
    void setButtonVisible(const char* name, bool visible);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();
    void buildMenus();
    void buildStatusBar();
    void updateClock();

    App& m_app;
    QMdiArea* m_mdi;
    QLabel* m_date = nullptr;
    QLabel* m_time = nullptr;
};

} // namespace Orvane
