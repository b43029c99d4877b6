#include "options/OptionsWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Orvane {

QWidget* addControl(QWidget* window, const ControlSpec& spec) {
    const QString text = spec.text ? QString::fromUtf8(spec.text) : QString();
    QWidget* control = nullptr;
    switch (spec.kind) {
    case ControlKind::Label:
        control = new QLabel(text, window);
        break;
    case ControlKind::Button:
        control = new QPushButton(text, window);
        break;
    case ControlKind::CheckBox:
        control = new QCheckBox(text, window);
        break;
    case ControlKind::PasswordBox: {
        auto* box = new QLineEdit(window);
        box->setEchoMode(QLineEdit::Password);
        // The platform's own mask character may be a bullet; these boxes show "*".
        box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        control = box;
        break;
    }
    }
    control->setObjectName(QString::fromLatin1(spec.name));
    control->setGeometry(twipsRect(spec.left, spec.top, spec.width, spec.height));
    return control;
}

OptionsWindow::OptionsWindow(Options& options, const char* name, int widthTwips, int heightTwips)
    : m_options(options) {
    setObjectName(QString::fromLatin1(name));
    setFixedSize(px(widthTwips), px(heightTwips));
}

void OptionsWindow::closeEvent(QCloseEvent* event) {
    event->accept();
}

} // namespace Orvane
