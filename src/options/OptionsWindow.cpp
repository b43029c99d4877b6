#include "options/OptionsWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace Orvane {

namespace {
// A button whose caption wraps onto more lines when it is wider than the button,
// as the page buttons' long captions need.
class CaptionButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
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
QFont optionsFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

// What a label keeps free between its text and the window's right edge.
constexpr int kRightMarginTwips = 120;
// How far a caption may be condensed, in percent of its face's width, and how
// small it may be drawn, before it is left cut off.
constexpr int kNarrowestStretch = 80;
constexpr qreal kSmallestPointSize = 6.5;

// With another machine's fonts a caption can be wider than the label laid out
// for it, and its end would be cut off. The label keeps its place and grows to
// the right as far as the window allows (no control of these windows stands to
// the right of a label); a caption still too wide is drawn condensed, then
// smaller. A caption that fits keeps its label as laid out.
void fitCaption(QLabel* label)
{
    const auto needed = [label] { return label->sizeHint().width(); };
    if (needed() <= label->width())
        return;
    const int room = label->parentWidget()->width() - px(kRightMarginTwips) - label->x();
    label->resize(std::max(label->width(), std::min(needed(), room)), label->height());
    QFont font = label->font();
    for (int stretch = 95; needed() > label->width() && stretch >= kNarrowestStretch; stretch -= 5) {
        font.setStretch(stretch);
        label->setFont(font);
    }
    while (needed() > label->width() && font.pointSizeF() - 0.5 >= kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        label->setFont(font);
    }
}
} // namespace

QWidget* addControl(QWidget* window, const ControlSpec& spec)
{
    const QString text = spec.text ? QString::fromUtf8(spec.text) : QString();
    QWidget* control = nullptr;
    switch (spec.kind) {
    case ControlKind::Label: control = new QLabel(text, window); break;
    case ControlKind::Button: control = new CaptionButton(text, window); break;
    case ControlKind::CheckBox: control = new QCheckBox(text, window); break;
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
    if (auto* label = qobject_cast<QLabel*>(control))
        fitCaption(label);
    return control;
}

OptionsWindow::OptionsWindow(Options& options, const char* name, int widthTwips, int heightTwips)
    : m_options(options)
{
    setObjectName(QString::fromLatin1(name));
    setFont(optionsFont());
    setFixedSize(px(widthTwips), px(heightTwips));
}

} // namespace Orvane
