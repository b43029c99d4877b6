#include "app/SessionWindow.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "data/SettingsStore.h"
#include "platform/Dialogs.h"
#include "sheets/SheetWindows.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Orvane {

namespace {
// The use flags that the start-up reads, in that order: each shows or hides
// the toolbar button of the register whose use option it is.
const SettingKey* const kStartupFlags[] = {&Keys::affichepret, &Keys::afficheretour, &Keys::afficheappels};
} // namespace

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
    if (name.isEmpty()) {
        m_app.dialogs().message(this, QStringLiteral("Veuillez entrer votre nom svp "));
        return;
    }
    m_app.settings().write(Keys::util, name);
    MainWindow* main = m_app.loadMainWindow();
    hide();
    const std::span<const RegisterView> registers = main->sheets().registers();
    for (const SettingKey* key : kStartupFlags) {
        // Text that is not a number leaves the button as designed, like 2 does.
        const std::optional<bool> on = flagValue(m_app.settings().flag(*key), NotANumberMeans::Unchanged);
        for (int page = 0; on && page < int(registers.size()); ++page)
            if (registers[size_t(page)].useOption.key == key)
                main->setSheetButtonVisible(page, *on);
    }
    main->showMaximized();
}

void SessionWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (!m_app.mainWindow())
        m_app.quit();
}

} // namespace Orvane
