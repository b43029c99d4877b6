#include "sheets/Sheet.h"

#include "platform/Dialogs.h"
#include "platform/Windows.h"
#include "sheets/Backgrounds.h"
#include "sheets/Binder.h"
#include "data/DateCheck.h"
#include "data/RecordSource.h"
#include "data/Schema.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace Orvane {

namespace {

// Pixel measures of the sheet's layout (the descriptions give sizes in twips
// and rows; the rest is here).
constexpr int kMargin = 12;    // left and right edges
constexpr int kColumnGap = 12; // between two boxes of a row
constexpr int kButtonHeight = 25;
constexpr int kNavWidth = 40;
constexpr int kNavSquare = 24;
constexpr int kCloseWidth = 90;
constexpr int kBottomMargin = 8;
constexpr int kMaxLinesHigh = 4; // a several-lines box is at most this many lines high

// A label that may lay a pale backing behind its text, so that a dark colour
// reads on the dark sheet; an empty label shows nothing.
class SheetLabel final : public QLabel {
public:
    using QLabel::QLabel;
    std::optional<QColor> backing;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (backing && !text().isEmpty()) {
            QPainter p(this);
            const int width = std::min(this->width(), fontMetrics().horizontalAdvance(text()) + 8);
            QRect r(0, 0, width, height());
            if (alignment() & Qt::AlignRight)
                r.moveRight(this->width() - 1);
            else if (alignment() & Qt::AlignHCenter)
                r.moveLeft((this->width() - width) / 2);
            p.fillRect(r, *backing);
        }
        QLabel::paintEvent(event);
    }
};

// A several-lines box one line high: the text scrolls line by line through a
// window exactly one line high, so no part of a neighbouring line shows.
class OneLineHighBox final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    using QPlainTextEdit::setViewportMargins;
};

QFont fontOf(const FontSpec& spec)
{
    QFont font(QString::fromLatin1(spec.family));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(spec.points);
    font.setWeight(spec.black ? QFont::Black : QFont::Bold);
    return font;
}

Qt::Alignment alignmentOf(Align align)
{
    switch (align) {
    case Align::Left: return Qt::AlignLeft | Qt::AlignVCenter;
    case Align::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case Align::Centre: break;
    }
    return Qt::AlignCenter;
}

int weightOf(BoxWidth width)
{
    switch (width) {
    case BoxWidth::Narrow: return 1;
    case BoxWidth::Wide: return 3;
    case BoxWidth::Normal: break;
    }
    return 2;
}

QString latin(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

Sheet::Sheet(const SheetSpec& spec, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_spec(spec)
    , m_dialogs(dialogs)
    , m_source(new RecordSource(this))
    , m_binder(new Binder(m_source, this))
{
    setObjectName(latin(spec.window));
    setWindowTitle(QString::fromUtf8(spec.caption));
    m_source->setObjectName(latin(spec.recordSource));
    m_source->setQuery(Query::whole(latin(spec.table)));
    build();
    resize(spec.innerSize());
    layOut();

    m_picture = builtInPicture(spec.builtInPicture);
    setBackgroundPicture(m_picture);

    // The returns sheet puts its whole-table query in place as it is created; without
    // a database path yet, the refresh fails, which is of no matter: the record
    // source opens with this query when the sheet is first shown.
    if (spec.queryOnCreate) {
        m_source->setQuery(*spec.queryOnCreate);
        m_source->refresh();
    }
}

Sheet::~Sheet() = default;

QLabel* Sheet::makeLabel(const LabelSpec& spec)
{
    auto* label = new SheetLabel(this);
    label->setObjectName(latin(spec.name));
    if (spec.text)
        label->setText(QString::fromUtf8(spec.text));
    label->setFont(fontOf(spec.font));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(spec.colour));
    label->setPalette(palette);
    label->setAlignment(alignmentOf(spec.align));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setTextFormat(Qt::PlainText);
    if (spec.backing) {
        label->backing = QColor::fromRgb(*spec.backing);
        label->setIndent(4);
    }
    return label;
}

void Sheet::build()
{
    if (m_spec.background == Background::ImageBox) {
        m_imageBox = new QLabel(this);
        m_imageBox->setObjectName(QStringLiteral("Image1"));
        m_imageBox->setScaledContents(true);
        m_imageBox->setGeometry(0, 0, px(kImageBoxWidth), px(kImageBoxHeight));
    }

    for (const FieldSpec& field : m_spec.fields) {
        LabelSpec caption{field.captionLabel, field.caption, m_spec.captionFont,
                          field.captionColour.value_or(m_spec.captionColour)};
        QLabel* label = makeLabel(caption);

        const QString name = latin(field.box);
        const QString fieldName = latin(field.field);
        QWidget* box = nullptr;
        if (field.kind == BoxKind::OneLine) {
            auto* edit = new QLineEdit(this);
            m_binder->bind(edit, fieldName);
            box = edit;
        } else {
            auto* edit = field.kind == BoxKind::SeveralLinesOneHigh ? new OneLineHighBox(this)
                                                                    : new QPlainTextEdit(this);
            edit->setTabChangesFocus(true);
            edit->document()->setDocumentMargin(2);
            if (field.kind == BoxKind::SeveralLinesOneHigh) {
                edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                // The margins around the one-line window take the box's colour.
                edit->setBackgroundRole(QPalette::Base);
                edit->setAutoFillBackground(true);
            }
            m_binder->bind(edit, fieldName);
            box = edit;
        }
        box->setObjectName(name);
        label->setBuddy(box);
        m_boxes.insert(name, box);
    }
    for (const HeadingSpec& heading : m_spec.headings) {
        makeLabel({heading.name, heading.text, m_spec.captionFont, m_spec.captionColour});
    }

    m_title = makeLabel(m_spec.title);
    m_author = makeLabel(m_spec.author);
    // The author label shows the author the table keeps; the sales table keeps none.
    if (const TableDef* table = findTable(latin(m_spec.table)); table && table->authorField)
        m_binder->bind(m_author, latin(table->authorField));

    const char* navNames[4] = {m_spec.nav.first, m_spec.nav.previous, m_spec.nav.next, m_spec.nav.last};
    const char* navCaptions[4] = {"<<", "<", ">", ">>"};
    for (int i = 0; i < 4; ++i) {
        m_nav[i] = new QPushButton(latin(navCaptions[i]), this);
        m_nav[i]->setObjectName(latin(navNames[i]));
        m_nav[i]->setAutoDefault(false);
        const Move move = static_cast<Move>(i);
        connect(m_nav[i], &QPushButton::clicked, this, [this, move] { navigate(move); });
    }
    m_close = new QPushButton(QStringLiteral("Fermer"), this);
    m_close->setObjectName(latin(m_spec.close));
    m_close->setAutoDefault(false);
    // Only hides: the record, the typed text and the query stay for the next opening.
    connect(m_close, &QPushButton::clicked, this, [this] { hideWindow(this); });

    QWidget* previous = nullptr;
    for (const char* name : m_spec.focusOrder) {
        auto* widget = findChild<QWidget*>(latin(name), Qt::FindDirectChildrenOnly);
        if (!widget)
            continue;
        if (previous)
            setTabOrder(previous, widget);
        previous = widget;
    }
}

void Sheet::layOut()
{
    const QSize inner = m_spec.innerSize();
    const int width = inner.width();
    const int rowWidth = width - 2 * kMargin;

    const QFontMetrics titleMetrics(m_title->font());
    const int titleHeight = titleMetrics.height() + 4;
    m_title->setGeometry(kMargin, 4, rowWidth, titleHeight);
    const QFontMetrics authorMetrics(m_author->font());
    const int authorWidth = std::min(rowWidth / 4, 200);
    m_author->setGeometry(width - kMargin - authorWidth, 6, authorWidth, authorMetrics.height() + 4);

    int rowsTop = 4 + titleHeight + 6;
    const int buttonsTop = inner.height() - kBottomMargin - kButtonHeight;
    m_close->setGeometry(width - kMargin - kCloseWidth, buttonsTop, kCloseWidth, kButtonHeight);
    if (m_spec.nav.place == NavPlace::TopLeftSquares) {
        for (int i = 0; i < 4; ++i)
            m_nav[i]->setGeometry(kMargin + i * (kNavSquare + 2), rowsTop - 2, kNavSquare, kNavSquare);
        rowsTop += kNavSquare + 4;
    } else {
        const int navWidth = 4 * kNavWidth + 3 * 4;
        const int left = (width - navWidth) / 2;
        for (int i = 0; i < 4; ++i)
            m_nav[i]->setGeometry(left + i * (kNavWidth + 4), buttonsTop, kNavWidth, kButtonHeight);
    }

    const QFontMetrics captionMetrics(fontOf(m_spec.captionFont));
    const int captionHeight = captionMetrics.height() + 2;
    const int lineSpacing = QFontMetrics(font()).lineSpacing();
    const int lineHeight = std::max(22, lineSpacing + 8);
    const int rows = std::max(1, m_spec.rowCount());

    // Each row is as high as its content (a heading, the captions, the boxes); a
    // several-lines box is a few lines high unless the rows would not fit. What
    // is left is shared out as gaps under the rows.
    struct Row {
        bool headed = false;
        bool severalLines = false;
    };
    std::vector<Row> rowInfo(rows + 1);
    for (const FieldSpec& field : m_spec.fields)
        rowInfo[field.row].severalLines |= field.kind == BoxKind::SeveralLines;
    for (const HeadingSpec& heading : m_spec.headings)
        rowInfo[m_spec.fieldByBox(QLatin1String(heading.firstBox))->row].headed = true;
    const int available = buttonsTop - 8 - rowsTop;
    const auto heightOf = [&](const Row& r, int multiHeight) {
        return (r.headed ? captionHeight : 0) + captionHeight + 1 +
               (r.severalLines ? multiHeight : lineHeight);
    };
    const auto totalHeight = [&](int multiHeight) {
        int total = 0;
        for (int row = 1; row <= rows; ++row)
            total += heightOf(rowInfo[row], multiHeight);
        return total;
    };
    constexpr int kMinGap = 8;
    int multiHeight = kMaxLinesHigh * lineHeight;
    while (multiHeight > lineHeight && totalHeight(multiHeight) + rows * kMinGap > available)
        --multiHeight;
    const int gap = std::max(kMinGap, (available - totalHeight(multiHeight)) / rows);

    int top = rowsTop;
    for (int row = 1; row <= rows; ++row) {
        const int captionTop = top + (rowInfo[row].headed ? captionHeight : 0);
        const int boxTop = captionTop + captionHeight + 1;
        top += heightOf(rowInfo[row], multiHeight) + gap;

        int totalWeight = 0, count = 0;
        for (const FieldSpec& field : m_spec.fields)
            if (field.row == row) {
                totalWeight += weightOf(field.width);
                ++count;
            }
        const double unit = double(rowWidth + kColumnGap) / 12;
        const double perWeight = double(rowWidth - (count - 1) * kColumnGap) / std::max(1, totalWeight);
        double x = kMargin;
        for (const FieldSpec& field : m_spec.fields) {
            if (field.row != row)
                continue;
            double left = x, boxWidth = perWeight * weightOf(field.width);
            if (field.place.column >= 0) {
                left = kMargin + unit * field.place.column;
                boxWidth = unit * field.place.span - kColumnGap;
            }
            x = left + boxWidth + kColumnGap;
            QWidget* box = m_boxes.value(latin(field.box));
            const int height = field.kind == BoxKind::SeveralLines ? multiHeight : lineHeight;
            box->setGeometry(int(left), boxTop, int(boxWidth), height);
            if (field.kind == BoxKind::SeveralLinesOneHigh) {
                auto* edit = static_cast<OneLineHighBox*>(box);
                const int spare = std::max(0, lineHeight - 2 * edit->frameWidth() - lineSpacing);
                edit->document()->setDocumentMargin(0);
                edit->setViewportMargins(3, spare / 2, 3, spare - spare / 2);
            }

            // A caption wider than its box overflows evenly on both sides.
            auto* caption = findChild<QLabel*>(latin(field.captionLabel), Qt::FindDirectChildrenOnly);
            const int textWidth = captionMetrics.horizontalAdvance(caption->text()) + 6;
            const int captionWidth = std::max(int(boxWidth), textWidth);
            const int captionLeft = std::clamp(int(left + boxWidth / 2 - captionWidth / 2.0), 0,
                                               std::max(0, width - captionWidth));
            caption->setGeometry(captionLeft, captionTop, captionWidth, captionHeight);
        }
    }

    for (const HeadingSpec& heading : m_spec.headings) {
        const QRect first = m_boxes.value(latin(heading.firstBox))->geometry();
        const QRect last = m_boxes.value(latin(heading.lastBox))->geometry();
        const int top = first.top() - 1 - 2 * captionHeight;
        findChild<QLabel*>(latin(heading.name), Qt::FindDirectChildrenOnly)
            ->setGeometry(first.left(), top, last.right() - first.left() + 1, captionHeight);
    }

    if (m_imageBox)
        m_imageBox->lower();
}

QSize Sheet::sizeHint() const
{
    return m_spec.innerSize();
}

void Sheet::setAuthorName(const QString& name)
{
    m_binder->setText(m_author, name);
}

QWidget* Sheet::box(QAnyStringView name) const
{
    return m_boxes.value(name.toString());
}

QString Sheet::boxText(QAnyStringView name) const
{
    QWidget* widget = box(name);
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
        return text->toPlainText();
    return {};
}

QPushButton* Sheet::navButton(Move move) const
{
    return m_nav[static_cast<int>(move)];
}

void Sheet::setBackgroundVisible(bool visible)
{
    m_pictureVisible = visible;
    if (m_imageBox)
        m_imageBox->setVisible(visible);
    update();
}

bool Sheet::backgroundVisible() const
{
    return m_pictureVisible;
}

void Sheet::setBackgroundPicture(const QImage& picture)
{
    m_picture = picture;
    if (m_imageBox)
        m_imageBox->setPixmap(QPixmap::fromImage(picture));
    update();
}

bool Sheet::datesInOrder() const
{
    return Orvane::datesInOrder(m_spec.dates,
                                [this](const char* name) { return boxText(QLatin1String(name)); });
}

bool Sheet::navigate(Move move)
{
    if (!datesInOrder()) {
        m_dialogs.message(this, QStringLiteral("Dates non valides !"));
        return false;
    }
    // The record source saves an edited record before it moves; a refused move
    // (at an end, on an empty set, with no database) leaves the sheet as it is.
    switch (move) {
    case Move::First: m_source->moveFirst(); break;
    case Move::Previous: m_source->movePrevious(); break;
    case Move::Next: m_source->moveNext(); break;
    case Move::Last: m_source->moveLast(); break;
    }
    return true;
}

QImage Sheet::image()
{
    ensurePolished();
    QImage image(size(), QImage::Format_RGB32);
    image.fill(QColor::fromRgb(m_spec.windowColour));
    render(&image);
    return image;
}

void Sheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(m_spec.windowColour));
    if (!m_imageBox && m_pictureVisible && !m_picture.isNull())
        p.drawImage(0, 0, m_picture);
}

void Sheet::showEvent(QShowEvent* event)
{
    // The record source opens when the sheet is first shown, with the
    // database path and query the opener gave it by then.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_source->open();
    }
    QWidget::showEvent(event);
    if (!m_focusGiven && !m_spec.focusOrder.empty()) {
        m_focusGiven = true;
        if (auto* first = findChild<QWidget*>(latin(m_spec.focusOrder.front()), Qt::FindDirectChildrenOnly))
            first->setFocus();
    }
}

void Sheet::closeEvent(QCloseEvent* event)
{
    // The close box destroys the sheet: an edited record is stored first, as a
    // move would. Quitting destroys it without this and stores nothing.
    m_source->saveEdits();
    event->accept();
}

} // namespace Orvane
