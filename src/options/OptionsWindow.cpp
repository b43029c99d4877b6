#include "options/OptionsWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace Orvane {

namespace {
// A button whose caption wraps onto more lines when it is wider than the button,
// as the page buttons' long captions need.
class CaptionButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        const QRect inside = rect().adjusted(3, 3, -3, -3);
        painter.drawItemText(inside, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(), caption,
                             QPalette::ButtonText);
    }
};

// The windows of the options use the small sans-serif face of the desk's other windows.
QFont optionsFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}
} // namespace

QWidget* addControl(QWidget* window, const ControlSpec& spec) {
    const QString text = spec.text ? QString::fromUtf8(spec.text) : QString();
    QWidget* control = nullptr;
    switch (spec.kind) {
    case ControlKind::Label:
        control = new QLabel(text, window);
        break;
    case ControlKind::Button:
        control = new CaptionButton(text, window);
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
    setFont(optionsFont());
    setFixedSize(px(widthTwips), px(heightTwips));
}

} // namespace Orvane
