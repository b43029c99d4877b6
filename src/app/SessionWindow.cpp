/*
 * Asks for a user name before the session opens. confirm() refuses an empty name. Otherwise it
 * stores the name in the settings, has App make the main window, and hides itself. It then applies
 * each opted-in register's use flag to that register's toolbar button, shows the main window
 * maximized and lets it offer first steps. Closing this window ends the program only while no main
 * window exists.
 */
#include "app/SessionWindow.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "data/settings/SettingsStore.h"
#include "platform/Dialogs.h"
#include "sheets/SheetWindows.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Orvane {

SessionWindow::SessionWindow(App& app)
    : m_app(app)
{
    setObjectName(QStringLiteral("session"));
    setWindowTitle(QStringLiteral("Ouverture de session Orvane"));

    auto* label = new QLabel(QStringLiteral("Nom d'utilisateur :"), this);
    label->setObjectName(QStringLiteral("nomutilisateur"));
    QFont bold = label->font();
    bold.setPointSizeF(12);
    bold.setBold(true);
    label->setFont(bold);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("entreesaisie"));
    label->setBuddy(m_name);

    auto* ok = new QPushButton(QStringLiteral("ok"), this);
    ok->setObjectName(QStringLiteral("okutilisateur"));
    // As the default button, it is clicked by Enter in the name field, so typing a name and
    // pressing Enter confirms.
    ok->setDefault(true);
    ok->setAutoDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(10);
    layout->addWidget(label);
    layout->addWidget(m_name);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    setMinimumWidth(320);

    setTabOrder(m_name, ok);
    m_name->setFocus();
    connect(ok, &QPushButton::clicked, this, &SessionWindow::confirm);
}

void SessionWindow::confirm()
{
    const QString name = m_name->text();
    // Nothing is stored and the window stays open, so the user can type a name and try again.
    if (name.isEmpty()) {
        m_app.dialogs().message(this, QStringLiteral("Veuillez entrer votre nom svp "));
        return;
    }
    m_app.settings().write(Keys::util, name);
    MainWindow* main = m_app.loadMainWindow();
    // Hidden rather than closed: App still holds and later deletes this window.
    hide();
    // The registers that say so have their button shown or hidden by their use flag.
    const std::span<const RegisterView> registers = main->sheets().registers();
    for (int page = 0; page < int(registers.size()); ++page) {
        const RegisterView& view = registers[size_t(page)];
        if (!view.useAppliedAtStartup)
            continue;
        // Text that is not a number leaves the button as designed, like 2 does.
        if (const std::optional<bool> on =
                flagValue(m_app.settings().flag(view.table.useKey), NotANumberMeans::Unchanged))
            main->setSheetButtonVisible(page, *on);
    }
    main->showMaximized();
    // A desk with no registers yet is offered some, over the main window now shown.
    main->offerFirstSteps();
}

void SessionWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Once confirm() has made the main window, closing this window leaves the program running.
    if (!m_app.mainWindow())
        m_app.quit();
}

} // namespace Orvane
