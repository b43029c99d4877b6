#include "app/MainWindow.h"

#include "app/App.h"
#include "commands/ActiveSheet.h"
#include "commands/RecordCommands.h"
#include "commands/SheetOpener.h"
#include "data/settings/SettingsStore.h"
#include "data/store/Notices.h"
#include "info/InfoWindows.h"
#include "lists/Lists.h"
#include "options/FirstSteps.h"
#include "options/Options.h"
#include "sheets/SheetWindows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <string_view>
#include <vector>

namespace Orvane {

namespace {

// A button of the toolbar: a command table entry (index) or a register's button (page).
struct StripButton {
    const ToolbarButton* spec;
    int entry;
    int page;
};

// All the toolbar's buttons, left to right.
std::vector<StripButton> toolbarButtons(std::span<const RegisterView> registers)
{
    std::vector<StripButton> buttons;
    for (int entry = 0; entry < int(std::size(kCommands)); ++entry)
        if (kCommands[entry].place == CommandPlace::Toolbar)
            buttons.push_back({&kCommands[entry].control, entry, -1});
    for (int page = 0; page < int(registers.size()); ++page)
        buttons.push_back({&registers[size_t(page)].button, -1, page});
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](const StripButton& a, const StripButton& b) { return a.spec->left < b.spec->left; });
    return buttons;
}

// A register's button named like another button or entry would be found in
// its place by whoever drives the window by names: a fault of the register
// list, stopped at start.
void checkNames(std::span<const RegisterView> registers)
{
    std::vector<std::string_view> names;
    for (const CommandEntry& entry : kCommands)
        names.push_back(entry.control.name);
    for (const MenuSpec& menu : kMenus)
        names.push_back(menu.name);
    for (const RegisterView& view : registers) {
        const std::string_view name = view.button.name ? view.button.name : "";
        if (name.empty() || std::find(names.begin(), names.end(), name) != names.end())
            qFatal("The toolbar button \"%s\" of a register is nameless or named twice",
                   view.button.name ? view.button.name : "");
        names.push_back(name);
    }
}

// The empty area of the frame takes the colour of an active window border.
const QColor kActiveBorder(180, 180, 180);
// One inch at 96 dots per inch.
constexpr int kPanelWidth = 96;
} // namespace

MainWindow::MainWindow(App& app, std::span<const RegisterView> registers)
    : m_app(app)
    , m_mdi(new QMdiArea(this))
    , m_sheets(new SheetWindows(this, m_mdi, app.dialogs(), registers, app.settings().folder()))
    , m_activePage(app.settings())
{
    checkNames(registers);
    setObjectName(QStringLiteral("parent"));
    setWindowTitle(QStringLiteral("Orvane V3.0"));
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setBackground(kActiveBorder);
    // Each child window keeps its own size: activating or hiding one never
    // maximizes or restores another (the information windows and the sheets
    // of a fixed size open at it, over a maximized sheet that stays so).
    m_mdi->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    setCentralWidget(m_mdi);
    buildToolbar(registers);
    buildMenus();
    buildStatusBar();
    resize(1024, 720);
    m_sheets->setNoticeSink([this](const QString& text) { showNotice(text); });
    m_sheets->setStuckEditSink([this](Sheet* sheet, const QString& why) { showStuckEdit(sheet, why); });

    // F6 goes round the toolbar, the window in front and the notice panel, as in most programs.
    auto* nextPart = new QAction(this);
    nextPart->setObjectName(QStringLiteral("partieSuivante"));
    nextPart->setShortcut(QKeySequence(Qt::Key_F6));
    connect(nextPart, &QAction::triggered, this, [this] { cycleFocus(true); });
    auto* previousPart = new QAction(this);
    previousPart->setObjectName(QStringLiteral("partiePrecedente"));
    previousPart->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
    connect(previousPart, &QAction::triggered, this, [this] { cycleFocus(false); });
    addActions({nextPart, previousPart});

    // The rooms whose windows the commands show; each is a child of this window.
    m_info = new InfoWindows(*this);
    m_options = new Options(*this);
    m_lists = new ListWindows(*this);
    m_firstSteps = new FirstStepsWindow(*this, this);
}

void MainWindow::offerFirstSteps()
{
    if (m_firstSteps->offerIfNeeded())
        return;
    if (chasesDueAtStart(sheets().registers(), settings()))
        m_lists->showChases();
}

void MainWindow::run(Command command)
{
    // Quitting is handled here; every other command by its own part. No
    // default: a command without its case here is a compile error.
    switch (command) {
    case Command::Quit: m_app.quit(); return;
    case Command::WholeBase: wholeBase(*this); return;
    case Command::New: newRecord(*this); return;
    case Command::Delete: deleteRecord(*this); return;
    case Command::Save: saveRecord(*this); return;
    case Command::Search: searchCustomer(*this); return;
    case Command::OpenItems: openItems(*this); return;
    case Command::Print: printActiveSheet(*this); return;
    case Command::Options: m_options->openPrompt(); return;
    case Command::List: m_lists->showList(); return;
    case Command::History: m_lists->showHistory(); return;
    case Command::Overdue: m_lists->showOverdue(); return;
    case Command::Dossier: m_lists->showDossier(); return;
    case Command::MachineStory: m_lists->showMachine(); return;
    case Command::Chases: m_lists->showChases(); return;
    case Command::Export: m_lists->exportList(); return;
    case Command::AbandonEdit: abandonEdit(*this); return;
    case Command::FirstSteps: m_firstSteps->present(); return;
    case Command::About: m_info->showAbout(); return;
    case Command::FixedText: m_info->showFixedText(); return;
    case Command::FirstRecord: moveRecord(*this, Sheet::Move::First); return;
    case Command::PreviousRecord: moveRecord(*this, Sheet::Move::Previous); return;
    case Command::NextRecord: moveRecord(*this, Sheet::Move::Next); return;
    case Command::LastRecord: moveRecord(*this, Sheet::Move::Last); return;
    }
}

void MainWindow::buildToolbar(std::span<const RegisterView> registers)
{
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("Toolbar1"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->toggleViewAction()->setEnabled(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setContentsMargins(0, 0, 0, 0);
    toolbar->layout()->setContentsMargins(0, 0, 0, 0);
    toolbar->layout()->setSpacing(0);

    // The buttons sit at fixed places on the strip: hiding one leaves its gap.
    auto* strip = new QWidget(toolbar);
    strip->setObjectName(QStringLiteral("Toolbar1Strip"));
    strip->setFixedHeight(px(kToolbarHeight));
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The captions fit the buttons' fixed widths at the classic 8.25-point size.
    QFont font = strip->font();
    font.setPointSizeF(8.25);
    strip->setFont(font);
    m_commandButtons.assign(std::size(kCommands), nullptr);
    m_sheetButtons.assign(registers.size(), nullptr);
    int right = 0;
    for (const StripButton& button : toolbarButtons(registers)) {
        const ToolbarButton* spec = button.spec;
        auto* b = new QPushButton(QString::fromUtf8(spec->caption), strip);
        b->setObjectName(QString::fromLatin1(spec->name));
        if (spec->toolTip)
            b->setToolTip(QString::fromUtf8(spec->toolTip));
        b->setFocusPolicy(Qt::TabFocus);
        b->setGeometry(twipsRect(spec->left, kToolbarButtonTop, spec->width, kToolbarButtonHeight));
        right = std::max(right, spec->left + spec->width);
        if (button.entry >= 0) {
            m_commandButtons[size_t(button.entry)] = b;
            const Command command = kCommands[button.entry].command;
            connect(b, &QPushButton::clicked, this, [this, command] { run(command); });
        } else {
            m_sheetButtons[size_t(button.page)] = b;
            const int page = button.page;
            connect(b, &QPushButton::clicked, this, [this, page] { openSheet(*this, page); });
        }
    }
    strip->setMinimumWidth(px(right + 120));
    m_strip = strip;
    toolbar->addWidget(strip);
    addToolBar(Qt::TopToolBarArea, toolbar);
}

void MainWindow::buildMenus()
{
    m_commandActions.assign(std::size(kCommands), nullptr);
    for (const MenuSpec& spec : kMenus) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(spec.caption));
        menu->setObjectName(QString::fromLatin1(spec.name));
        for (size_t entry = 0; entry < std::size(kCommands); ++entry) {
            const CommandEntry& command = kCommands[entry];
            if (command.place != spec.place)
                continue;
            QAction* a = menu->addAction(QString::fromUtf8(command.control.caption));
            a->setObjectName(QString::fromLatin1(command.control.name));
            if (command.shortcut) {
                a->setShortcut(
                    QKeySequence(QString::fromLatin1(command.shortcut), QKeySequence::PortableText));
                // Also while a sheet or a list inside the frame has the focus.
                a->setShortcutContext(Qt::WindowShortcut);
            }
            connect(a, &QAction::triggered, this, [this, id = command.command] { run(id); });
            m_commandActions[entry] = a;
        }
    }
}

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(true);
    m_date = new QLabel(bar);
    m_date->setObjectName(QStringLiteral("StatusBar1Date"));
    m_time = new QLabel(bar);
    m_time->setObjectName(QStringLiteral("StatusBar1Time"));
    for (QLabel* panel : {m_date, m_time}) {
        panel->setFont(font);
        panel->setFixedWidth(kPanelWidth);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(panel);
    }
    // The third panel tells of failures that stop nothing (a save the file
    // refused, a database not found); the next success clears it.
    m_notice = new QLabel(bar);
    m_notice->setObjectName(QStringLiteral("StatusBar1Notice"));
    m_notice->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setMinimumWidth(0);
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_notice, 1);
    // Read by a screen reader when F6 brings the focus here.
    m_notice->setFocusPolicy(Qt::ClickFocus);
    m_notice->setAccessibleName(QStringLiteral("Avis"));
    // The way out of an edit that cannot be stored, beside the notice telling of it.
    m_abandon = new QPushButton(QStringLiteral("Abandonner la saisie"), bar);
    m_abandon->setObjectName(QStringLiteral("StatusBar1Abandon"));
    m_abandon->setToolTip(QStringLiteral("Ce que fait Outils > Abandonner la saisie : la saisie de la "
                                         "feuille est effacée, la fiche revient telle qu'enregistrée"));
    m_abandon->hide();
    bar->addWidget(m_abandon);
    connect(m_abandon, &QPushButton::clicked, this, [this] { run(Command::AbandonEdit); });
    updateClock();
    // The date and time panels keep themselves up to date.
    auto* clock = new QTimer(this);
    clock->setObjectName(QStringLiteral("StatusBar1Clock"));
    connect(clock, &QTimer::timeout, this, &MainWindow::updateClock);
    clock->start(1000);
}

void MainWindow::updateClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    const QString date = locale.toString(now.date(), QLocale::ShortFormat);
    const QString time = now.time().toString(QStringLiteral("HH:mm"));
    if (m_date->text() != date)
        m_date->setText(date);
    if (m_time->text() != time)
        m_time->setText(time);
}

SettingsStore& MainWindow::settings()
{
    return m_app.settings();
}

Dialogs& MainWindow::dialogs()
{
    return m_app.dialogs();
}

void MainWindow::showNotice(const QString& text)
{
    // Any later notice tells of something else: the way out goes with its own.
    if (m_abandon->isVisible() && m_abandon->hasFocus())
        m_notice->setFocus();
    m_abandon->hide();
    m_notice->setText(text);
    // The whole text stays readable when the panel is too narrow for it.
    m_notice->setToolTip(text);
}

void MainWindow::showStuckEdit(Sheet* sheet, const QString& why)
{
    // The command abandons the active sheet's edit: offered only for that
    // sheet, so that no other sheet's edit is thrown away.
    const bool active = sheet == m_sheets->existing(Orvane::activePage(*this).value_or(0));
    if (active) {
        showNotice(Notices::editStuck(why));
        m_abandon->show();
        return;
    }
    showNotice(Notices::editStuck(why) +
               QStringLiteral(" (rouvrez la feuille par son bouton, puis Outils > Abandonner la saisie)"));
}

void MainWindow::cycleFocus(bool forward)
{
    QWidget* focus = QApplication::focusWidget();
    int current = -1;
    if (focus && m_strip->isAncestorOf(focus))
        current = 0;
    else if (focus && m_mdi->isAncestorOf(focus))
        current = 1;
    else if (focus && statusBar()->isAncestorOf(focus))
        current = 2;
    // From outside the three, forward starts at the toolbar, backward at the panel.
    const int start = current >= 0 ? current : (forward ? 2 : 0);
    for (int step = 1; step <= 3; ++step) {
        const int stop = (start + (forward ? step : 3 - step)) % 3;
        if (focusStop(FocusStop(stop)))
            return;
    }
}

bool MainWindow::focusStop(FocusStop stop)
{
    switch (stop) {
    case FocusStop::Toolbar: {
        // The leftmost button shown.
        QPushButton* first = nullptr;
        for (QPushButton* b : m_strip->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            if (b->isVisible() && (!first || b->x() < first->x()))
                first = b;
        if (first)
            first->setFocus(Qt::ShortcutFocusReason);
        return first;
    }
    case FocusStop::FrontWindow: {
        // The window in front, where its focus last was (a sheet: its first control).
        QMdiSubWindow* front = m_mdi->activeSubWindow();
        if (!front || !front->isVisible() || !front->widget())
            return false;
        QWidget* window = front->widget();
        if (QWidget* last = window->focusWidget()) {
            last->setFocus(Qt::ShortcutFocusReason);
        } else if (auto* sheet = qobject_cast<Sheet*>(window)) {
            sheet->focusFirstControl();
        } else {
            // Its first control that Tab reaches, else the window itself.
            QWidget* first = window;
            for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
                if (window->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                    (w->focusPolicy() & Qt::TabFocus)) {
                    first = w;
                    break;
                }
            }
            first->setFocus(Qt::ShortcutFocusReason);
        }
        return true;
    }
    case FocusStop::NoticePanel:
        (m_abandon->isVisible() ? static_cast<QWidget*>(m_abandon) : m_notice)
            ->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return false;
}

QString MainWindow::notice() const
{
    return m_notice->text();
}

QPushButton* MainWindow::button(const char* name) const
{
    // Only the toolbar's own buttons: the sheets inside have buttons of the same names.
    const std::string_view wanted = name;
    for (size_t entry = 0; entry < std::size(kCommands); ++entry)
        if (m_commandButtons[entry] && kCommands[entry].control.name == wanted)
            return m_commandButtons[entry];
    const std::span<const RegisterView> registers = m_sheets->registers();
    for (size_t page = 0; page < registers.size(); ++page)
        if (registers[page].button.name == wanted)
            return m_sheetButtons[page];
    return nullptr;
}

QAction* MainWindow::action(const char* name) const
{
    const std::string_view wanted = name;
    for (size_t entry = 0; entry < std::size(kCommands); ++entry)
        if (m_commandActions[entry] && kCommands[entry].control.name == wanted)
            return m_commandActions[entry];
    return nullptr;
}

void MainWindow::setSheetButtonVisible(int page, bool visible)
{
    // The pages come from this window's own register list: one out of it is a
    // fault of the caller, told in the log rather than ignored.
    if (page < 0 || page >= int(m_sheetButtons.size())) {
        qWarning("No register button for page %d", page);
        return;
    }
    m_sheetButtons[size_t(page)]->setVisible(visible);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the frame closes the windows inside it, then ends the program.
    m_mdi->closeAllSubWindows();
    event->accept();
    m_app.quit();
}

} // namespace Orvane
