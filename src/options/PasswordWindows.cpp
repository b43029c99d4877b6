#include "options/PasswordWindows.h"

#include "data/settings/SettingsStore.h"
#include "options/Options.h"
#include "options/OptionsDialog.h"
#include "options/PasswordHash.h"
#include "platform/Dialogs.h"
#include "sheets/Workspace.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <span>

namespace Orvane {

namespace {

// What a password typed through the change window can hold at most.
constexpr int kPasswordMaxLength = 10;

const ControlSpec kPromptControls[] = {
    {"Label1", ControlKind::Label, 240, 360, 2895, 255, "Veuillez entrer le mot de passe :"},
    {"passoption", ControlKind::PasswordBox, 240, 720, 2895, 285, nullptr},
    {"Command1", ControlKind::Button, 1320, 1440, 615, 375, "ok"},
};

const ControlSpec kChangeControls[] = {
    {"Label1", ControlKind::Label, 480, 480, 2415, 255, "Ancien mot de passe :"},
    {"Text1", ControlKind::PasswordBox, 480, 840, 2415, 285, nullptr},
    {"Label2", ControlKind::Label, 480, 1440, 2415, 255, "Nouveau mot de passe :"},
    {"Text2", ControlKind::PasswordBox, 480, 1800, 2415, 285, nullptr},
    {"Label3", ControlKind::Label, 480, 2400, 2655, 255, "Confirmer le nouveau mot de passe"},
    {"Text3", ControlKind::PasswordBox, 480, 2760, 2415, 285, nullptr},
    {"Command1", ControlKind::Button, 1440, 3480, 495, 375, "ok"},
};

// Builds the controls in the order of the table, which is also their tab order,
// and makes "ok" the button that Enter presses.
QPushButton* buildControls(QWidget* window, std::span<const ControlSpec> specs)
{
    QWidget* previous = nullptr;
    QPushButton* ok = nullptr;
    for (const ControlSpec& spec : specs) {
        QWidget* control = addControl(window, spec);
        if (spec.kind == ControlKind::Label)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
        ok = qobject_cast<QPushButton*>(control);
    }
    ok->setDefault(true);
    return ok;
}

void refuse(QWidget* window, Dialogs& dialogs, const char* message)
{
    dialogs.message(window, QString::fromUtf8(message));
}

} // namespace

PasswordPrompt::PasswordPrompt(Options& options)
    : OptionsWindow(options, "optionpassorv", 3420, 2010)
{
    setWindowTitle(QStringLiteral("Mot de passe"));
    QPushButton* ok = buildControls(this, kPromptControls);
    m_entry = findChild<QLineEdit*>(QStringLiteral("passoption"));
    m_entry->setFocus();
    connect(ok, &QPushButton::clicked, this, &PasswordPrompt::confirm);
}

void PasswordPrompt::clear()
{
    m_entry->clear();
}

void PasswordPrompt::confirm()
{
    Workspace& workspace = m_options.workspace();
    const QString typed = m_entry->text();
    if (typed.isEmpty() || !PasswordHash::matches(typed, workspace.settings().read(Reads::promptPassword))) {
        refuse(this, workspace.dialogs(), "mot de passe incorrect, réeesayer !");
        return;
    }
    // A password an older install left in the clear is stored hashed from now on.
    const std::optional<QString> stored = workspace.settings().stored(Keys::pass);
    if (stored && !PasswordHash::isHash(*stored))
        workspace.settings().write(Keys::pass, PasswordHash::make(typed));
    OptionsDialog* dialog = m_options.dialog();
    hideWindow(this);
    dialog->prepareFromSettings();
    showWindow(dialog);
}

PasswordChangeWindow::PasswordChangeWindow(Options& options)
    : OptionsWindow(options, "changepasse", 3255, 4065)
{
    // No caption text; an empty title would make the window system show the
    // program's name instead, so the title is one blank.
    setWindowTitle(QStringLiteral(" "));
    QPushButton* ok = buildControls(this, kChangeControls);
    m_old = findChild<QLineEdit*>(QStringLiteral("Text1"));
    m_new = findChild<QLineEdit*>(QStringLiteral("Text2"));
    m_confirmation = findChild<QLineEdit*>(QStringLiteral("Text3"));
    for (QLineEdit* box : {m_old, m_new, m_confirmation})
        box->setMaxLength(kPasswordMaxLength);
    m_old->setFocus();
    connect(ok, &QPushButton::clicked, this, &PasswordChangeWindow::confirm);
}

void PasswordChangeWindow::confirm()
{
    Workspace& workspace = m_options.workspace();
    // With nothing stored, or empty text stored, the built-in password is the current one.
    QString current = workspace.settings().read(Reads::changePassword);
    if (current.isEmpty())
        current = QString::fromUtf8(Reads::builtInPassword);
    if (!PasswordHash::matches(m_old->text(), current)) {
        refuse(this, workspace.dialogs(), "ancien mot de passe incorrect");
        return;
    }
    if (m_new->text() != m_confirmation->text()) {
        refuse(this, workspace.dialogs(), "Deux saisies différentes !");
        return;
    }
    if (m_new->text().isEmpty()) {
        refuse(this, workspace.dialogs(), "Veuillez vérifier votre saisie");
        return;
    }
    // A password that could not be stored must not be reported as changed:
    // the old one still opens the options, and the window stays as typed.
    if (!workspace.settings().write(Keys::pass, PasswordHash::make(m_new->text()))) {
        refuse(this, workspace.dialogs(), "Le mot de passe n'a pas pu être enregistré");
        return;
    }
    QPointer<PasswordChangeWindow> self(this);
    workspace.dialogs().message(this, QStringLiteral("modification enregistrée"));
    if (!self)
        return;
    OptionsDialog* dialog = m_options.dialog();
    hideWindow(this);
    showWindow(dialog);
}

} // namespace Orvane
