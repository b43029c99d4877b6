#include "app/MainWindow.h"

#include "app/App.h"
#include "commands/RecordCommands.h"
#include "commands/SheetOpener.h"
#include "data/SettingsStore.h"
#include "info/InfoWindows.h"
#include "lists/Lists.h"
#include "options/Options.h"
#include "sheets/SheetWindows.h"

#include <QAction>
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
#include <vector>

namespace Orvane {

namespace {

// The buttons that belong to no register; each register brings its own.
const ToolbarButton kFixedButtons[] = {
    {"quitter", 120, 615, "Quitter", "Quitter le programme"},
    {"Command4", 5040, 855, "Voir", "Accéder à toute la base"},
    {"Command1", 6120, 1095, "Nouveau", "Nouvelle entrée"},
    {"Command5", 7200, 1095, "Effacer", "Supprimer l'enregistrement en cours"},
    {"Command6", 8280, 1095, "Enregistrer", "Enregistrer la saisie"},
    {"Command7", 9360, 1095, "Rechercher", "Recherche d'un client par son nom"},
    {"Command8", 10440, 1095, "En Cours", "Recherche des matériels non retournés"},
};

// All the toolbar's buttons, left to right.
std::vector<const ToolbarButton*> toolbarButtons(std::span<const RegisterView> registers)
{
    std::vector<const ToolbarButton*> buttons;
    for (const ToolbarButton& button : kFixedButtons)
        buttons.push_back(&button);
    for (const RegisterView& view : registers)
        buttons.push_back(&view.button);
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](const ToolbarButton* a, const ToolbarButton* b) { return a->left < b->left; });
    return buttons;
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
{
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

    // Quitting is handled here; every other button and menu entry by its own part.
    connect(button("quitter"), &QPushButton::clicked, &m_app, &App::quit);
    connect(action("quittersur"), &QAction::triggered, &m_app, &App::quit);
    installSheetOpeners(*this);
    installRecordCommands(*this);
    installInfoWindows(*this);
    installOptions(*this);
    installLists(*this);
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
    int right = 0;
    for (const ToolbarButton* spec : toolbarButtons(registers)) {
        auto* b = new QPushButton(QString::fromUtf8(spec->caption), strip);
        b->setObjectName(QString::fromLatin1(spec->name));
        if (spec->toolTip)
            b->setToolTip(QString::fromUtf8(spec->toolTip));
        b->setFocusPolicy(Qt::TabFocus);
        b->setGeometry(twipsRect(spec->left, kToolbarButtonTop, spec->width, kToolbarButtonHeight));
        right = std::max(right, spec->left + spec->width);
    }
    strip->setMinimumWidth(px(right + 120));
    toolbar->addWidget(strip);
    addToolBar(Qt::TopToolBarArea, toolbar);
}

void MainWindow::buildMenus()
{
    struct Entry {
        const char* name;
        const char* caption;
    };
    struct Menu {
        const char* name;
        const char* caption;
        std::initializer_list<Entry> entries;
    };
    const Menu menus[] = {
        {"Fichier", "Fichier", {{"Imprimer", "Imprimer"}, {"quittersur", "Quitter"}}},
        {"option2", "option", {{"option", "Option"}}},
        {"outils",
         "Outils",
         {{"liste", "Liste"},
          {"historique", "Historique de la fiche"},
          {"enretard", "En retard"},
          {"exporter", "Exporter…"},
          {"abandonnersaisie", "Abandonner la saisie"}}},
        {"apropos", "?", {{"commentaire", "A propos de"}, {"moncv", "Mon cv"}}},
    };
    for (const Menu& spec : menus) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(spec.caption));
        menu->setObjectName(QString::fromLatin1(spec.name));
        for (const Entry& entry : spec.entries) {
            QAction* a = menu->addAction(QString::fromUtf8(entry.caption));
            a->setObjectName(QString::fromLatin1(entry.name));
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
    m_notice->setText(text);
    // The whole text stays readable when the panel is too narrow for it.
    m_notice->setToolTip(text);
}

QString MainWindow::notice() const
{
    return m_notice->text();
}

QPushButton* MainWindow::button(const char* name) const
{
    // Only the toolbar's own buttons: the sheets inside have buttons of the same names.
    const auto* toolbar = findChild<QToolBar*>(QStringLiteral("Toolbar1"), Qt::FindDirectChildrenOnly);
    return toolbar ? toolbar->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

QAction* MainWindow::action(const char* name) const
{
    return menuBar()->findChild<QAction*>(QString::fromLatin1(name));
}

void MainWindow::setButtonVisible(const char* name, bool visible)
{
    if (QPushButton* b = button(name))
        b->setVisible(visible);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the frame closes the windows inside it, then ends the program.
    m_mdi->closeAllSubWindows();
    event->accept();
    m_app.quit();
}

} // namespace Orvane
