#include "sheets/Sheet.h"

#include "data/dates/DateCheck.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/Windows.h"
#include "sheets/Backgrounds.h"
#include "sheets/Binder.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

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
constexpr int kTopMargin = 4;
constexpr int kBottomMargin = 8;
constexpr int kMinRowGap = 8;    // under each row of boxes, and above the buttons' row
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

// A several-lines box. It asks the layout to be as high as it may be; a box one
// line high narrows its viewport to exactly one line.
class TextBox final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    using QPlainTextEdit::setViewportMargins;

    QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), maximumHeight()}; }
};

// The heights of a sheet's rows, from its fonts.
struct Measures {
    int caption;     // a caption or heading
    int line;        // a one-line box
    int lineSpacing; // of the boxes' font
};

Measures measuresOf(const SheetSpec& spec, const QFont& boxFont)
{
    const int lineSpacing = QFontMetrics(boxFont).lineSpacing();
    return {QFontMetrics(fontOf(spec.captionFont)).height() + 2, std::max(22, lineSpacing + 8), lineSpacing};
}

// The text scrolls line by line through a window exactly one line high, so no
// part of a neighbouring line shows; the margins around it take the box's colour.
void showOneLineOnly(TextBox* edit, const Measures& measures)
{
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setBackgroundRole(QPalette::Base);
    edit->setAutoFillBackground(true);
    edit->document()->setDocumentMargin(0);
    const int spare = std::max(0, measures.line - 2 * edit->frameWidth() - measures.lineSpacing);
    edit->setViewportMargins(3, spare / 2, 3, spare - spare / 2);
}

// A layout holding one item, kept `inset` pixels from the left and right of its cell.
QVBoxLayout* insetCell(int inset)
{
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(inset, 0, inset, 0);
    cell->setSpacing(0);
    return cell;
}

} // namespace

Sheet::Sheet(const SheetSpec& spec, Dialogs& dialogs, QWidget* parent)
    : Sheet(spec, *findTable(latin(spec.table)), dialogs, parent)
{
}

Sheet::Sheet(const SheetSpec& spec, const TableDef& table, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_spec(spec)
    , m_table(table)
    , m_dialogs(dialogs)
    , m_source(new RecordSource(this))
    , m_binder(new Binder(m_source, this))
{
    setObjectName(latin(spec.window));
    setWindowTitle(QString::fromUtf8(spec.caption));
    m_source->setObjectName(latin(spec.recordSource));
    m_source->setTables({&table, 1});
    m_source->setQuery(Query::whole(latin(spec.table)));
    build();
    layOut();
    resize(spec.innerSize());
    // Placed now, so that a sheet never shown (printed, pictured) has its look.
    layout()->activate();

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
        // Outside the layout: the picture keeps its designed size, behind everything.
        m_imageBox = new QLabel(this);
        m_imageBox->setObjectName(QStringLiteral("Image1"));
        m_imageBox->setScaledContents(true);
        m_imageBox->setGeometry(0, 0, px(kImageBoxWidth), px(kImageBoxHeight));
    }

    for (const FieldSpec& field : m_spec.fields) {
        QLabel* caption = makeCaption({field.captionLabel, field.caption, m_spec.captionFont,
                                       field.captionColour.value_or(m_spec.captionColour)});
        QWidget* box = makeBox(field);
        caption->setBuddy(box);
        m_boxes.insert(box->objectName(), box);
    }
    for (const HeadingSpec& heading : m_spec.headings)
        makeCaption({heading.name, heading.text, m_spec.captionFont, m_spec.captionColour});

    m_title = makeLabel(m_spec.title);
    m_author = makeLabel(m_spec.author);
    // The author label shows the author the table keeps; the sales table keeps none.
    if (m_table.authorField)
        m_binder->bind(m_author, latin(m_table.authorField));

    makeButtons();
    setFocusOrder();
}

QLabel* Sheet::makeCaption(const LabelSpec& spec)
{
    // As wide as its column, never narrower than its text; one caption high.
    QLabel* label = makeLabel(spec);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()) + 6);
    label->setFixedHeight(measuresOf(m_spec, font()).caption);
    return label;
}

QWidget* Sheet::makeBox(const FieldSpec& field)
{
    const Measures measures = measuresOf(m_spec, font());
    QWidget* box = nullptr;
    if (field.kind == BoxKind::OneLine) {
        auto* edit = new QLineEdit(this);
        m_binder->bind(edit, latin(field.field));
        box = edit;
    } else {
        auto* edit = new TextBox(this);
        edit->setTabChangesFocus(true);
        edit->document()->setDocumentMargin(2);
        if (field.kind == BoxKind::SeveralLinesOneHigh)
            showOneLineOnly(edit, measures);
        m_binder->bind(edit, latin(field.field));
        box = edit;
    }
    box->setObjectName(latin(field.box));
    // The width comes from the row's columns alone; a several-lines box is a
    // few lines high where the rows leave room for it, down to one line.
    if (field.kind == BoxKind::SeveralLines) {
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        box->setMinimumHeight(measures.line);
        box->setMaximumHeight(kMaxLinesHigh * measures.line);
    } else {
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        box->setFixedHeight(measures.line);
    }
    return box;
}

void Sheet::makeButtons()
{
    const char* navNames[4] = {m_spec.nav.first, m_spec.nav.previous, m_spec.nav.next, m_spec.nav.last};
    const char* navCaptions[4] = {"<<", "<", ">", ">>"};
    const bool squares = m_spec.nav.place == NavPlace::TopLeftSquares;
    for (int i = 0; i < 4; ++i) {
        m_nav[i] = new QPushButton(latin(navCaptions[i]), this);
        m_nav[i]->setObjectName(latin(navNames[i]));
        m_nav[i]->setAutoDefault(false);
        m_nav[i]->setFixedSize(squares ? kNavSquare : kNavWidth, squares ? kNavSquare : kButtonHeight);
        const Move move = static_cast<Move>(i);
        connect(m_nav[i], &QPushButton::clicked, this, [this, move] { navigate(move); });
    }
    m_close = new QPushButton(QStringLiteral("Fermer"), this);
    m_close->setObjectName(latin(m_spec.close));
    m_close->setAutoDefault(false);
    m_close->setFixedSize(kCloseWidth, kButtonHeight);
    // Only hides: the record, the typed text and the query stay for the next opening.
    connect(m_close, &QPushButton::clicked, this, [this] { hideWindow(this); });
}

void Sheet::setFocusOrder()
{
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

// From the top: the title row, the navigation squares where the sheet has
// them, the rows of boxes and the buttons' row at the bottom. The rows keep at
// least a small gap under each; what room is left is shared out between those
// gaps, after the several-lines boxes have taken what they need.
void Sheet::layOut()
{
    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, kTopMargin, 0, kBottomMargin);
    sheet->setSpacing(0);
    sheet->addLayout(titleRow());
    if (m_spec.nav.place == NavPlace::TopLeftSquares) {
        sheet->addSpacing(4);
        sheet->addLayout(navSquares());
    }
    sheet->addSpacing(6);
    for (int row = 1; row <= m_spec.rowCount(); ++row) {
        sheet->addLayout(fieldRow(row));
        sheet->addSpacing(kMinRowGap);
        sheet->addStretch(1);
    }
    sheet->addSpacing(kMinRowGap);
    sheet->addLayout(buttonRow());

    if (m_imageBox)
        m_imageBox->lower();
}

QLayout* Sheet::titleRow()
{
    // The title centred over the row, in its middle half; the author in the
    // right quarter, a little lower.
    m_title->setFixedHeight(m_title->fontMetrics().height() + 4);
    m_author->setFixedHeight(m_author->fontMetrics().height() + 4);
    m_author->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QVBoxLayout* author = insetCell(0);
    author->setContentsMargins(0, 2, 0, 0);
    author->addWidget(m_author);
    author->addStretch(1);

    auto* row = new QGridLayout;
    row->setContentsMargins(kMargin, 0, kMargin, 0);
    row->setSpacing(0);
    row->addWidget(m_title, 0, 1);
    row->addLayout(author, 0, 2);
    row->setColumnStretch(0, 1);
    row->setColumnStretch(1, 2);
    row->setColumnStretch(2, 1);
    return row;
}

QLayout* Sheet::navSquares()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kMargin, 0, kMargin, 0);
    row->setSpacing(2);
    for (QPushButton* button : m_nav)
        row->addWidget(button);
    row->addStretch(1);
    return row;
}

QLayout* Sheet::buttonRow()
{
    // The navigation buttons centred, "Fermer" at the right.
    auto* row = new QGridLayout;
    row->setContentsMargins(kMargin, 0, kMargin, 0);
    row->setSpacing(0);
    if (m_spec.nav.place == NavPlace::BottomCentre) {
        auto* nav = new QHBoxLayout;
        nav->setSpacing(4);
        for (QPushButton* button : m_nav)
            nav->addWidget(button);
        row->addLayout(nav, 0, 1);
    }
    row->addWidget(m_close, 0, 2, Qt::AlignRight);
    row->setColumnStretch(0, 1);
    row->setColumnStretch(2, 1);
    return row;
}

// One row of boxes, each under its caption, with any heading over the captions
// of a run of them. The boxes share the row by their widths' weights, or sit
// on twelfths of it where the row places them; a box without a place in such a
// row follows the previous one, its weight in twelfths.
QLayout* Sheet::fieldRow(int row)
{
    const auto inRow = [row](const FieldSpec& field) { return field.row == row; };
    const bool placed = std::ranges::any_of(
        m_spec.fields, [&](const FieldSpec& field) { return inRow(field) && field.place.column >= 0; });
    const bool headed = std::ranges::any_of(m_spec.headings, [&](const HeadingSpec& heading) {
        return inRow(*m_spec.fieldByBox(QLatin1String(heading.firstBox)));
    });

    // On twelfths, every column counts alike, filled or not: the gap between
    // two boxes is kept inside each box's cell rather than between columns.
    const int inset = placed ? kColumnGap / 2 : 0;
    auto* grid = new QGridLayout;
    grid->setContentsMargins(kMargin - inset, 0, kMargin - inset, 0);
    grid->setHorizontalSpacing(placed ? 0 : kColumnGap);
    grid->setVerticalSpacing(0);
    QHash<QString, std::pair<int, int>> columns; // box name: first column, span
    int column = 0;
    for (const FieldSpec& field : m_spec.fields) {
        if (!inRow(field))
            continue;
        int span = 1;
        if (!placed) {
            grid->setColumnStretch(column, weightOf(field.width));
        } else if (field.place.column >= 0) {
            column = field.place.column;
            span = field.place.span;
        } else {
            span = weightOf(field.width);
        }
        grid->addLayout(fieldCell(field, inset), headed ? 1 : 0, column, 1, span);
        columns.insert(latin(field.box), {column, span});
        column += span;
    }
    for (int twelfth = 0; placed && twelfth < 12; ++twelfth)
        grid->setColumnStretch(twelfth, 1);
    addHeadings(grid, columns, inset);
    return grid;
}

void Sheet::addHeadings(QGridLayout* grid, const QHash<QString, std::pair<int, int>>& columns, int inset)
{
    for (const HeadingSpec& heading : m_spec.headings) {
        const auto first = columns.find(latin(heading.firstBox));
        const auto last = columns.find(latin(heading.lastBox));
        if (first == columns.end() || last == columns.end())
            continue;
        QVBoxLayout* cell = insetCell(inset);
        cell->addWidget(findChild<QLabel*>(latin(heading.name), Qt::FindDirectChildrenOnly));
        const int firstColumn = first->first;
        grid->addLayout(cell, 0, firstColumn, 1, last->first + last->second - firstColumn);
    }
}

QLayout* Sheet::fieldCell(const FieldSpec& field, int inset)
{
    QVBoxLayout* cell = insetCell(inset);
    cell->addWidget(findChild<QLabel*>(latin(field.captionLabel), Qt::FindDirectChildrenOnly));
    cell->addSpacing(1);
    cell->addWidget(m_boxes.value(latin(field.box)));
    cell->addStretch(1); // a one-line box stays at the top of a taller row
    return cell;
}

QSize Sheet::sizeHint() const
{
    return m_spec.innerSize();
}

void Sheet::setAuthorName(const QString& name, AuthorName store)
{
    if (store == AuthorName::Store)
        m_binder->setText(m_author, name);
    else
        m_binder->showText(m_author, name);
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
    const BusyCursor busy;
    Status moved;
    switch (move) {
    case Move::First: moved = m_source->moveFirst(); break;
    case Move::Previous: moved = m_source->movePrevious(); break;
    case Move::Next: moved = m_source->moveNext(); break;
    case Move::Last: moved = m_source->moveLast(); break;
    }
    // Held on a record whose edit no later try will store: the user is told
    // the way out rather than left pressing the button.
    if (moved.error() == RecordError::WriteFailed && m_source->isModified() &&
        m_source->writesRefusedForGood())
        emit editStuck(m_source->notice());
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
    // The record source opens at a showing, with the database path and query
    // the opener gave it by then; a first showing without a path (a command
    // that brought the sheet forward before its opener) leaves it to the next.
    m_source->open();
    QWidget::showEvent(event);
    focusFirstControl();
}

void Sheet::focusFirstControl()
{
    if (m_spec.focusOrder.empty())
        return;
    if (auto* first = findChild<QWidget*>(latin(m_spec.focusOrder.front()), Qt::FindDirectChildrenOnly))
        first->setFocus();
}

void Sheet::closeEvent(QCloseEvent* event)
{
    // The close box destroys the sheet: an edited record is stored first, as a
    // move would (the sheets' registry keeps one that cannot be stored).
    const BusyCursor busy;
    emit closing();
    m_source->saveEdits();
    event->accept();
}

} // namespace Orvane
