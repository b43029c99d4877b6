/*
 * Keeps bound widgets and a RecordSource in step both ways. Source signals for a new current
 * record or a changed value repaint widgets through show(), and user edits go back through
 * edited() into setValue. m_showing is raised while the binder writes into a widget, so the change
 * signals it causes are not taken as edits. Widgets are found by linear search, and a destroyed
 * widget is skipped through its QPointer.
 */
#include "sheets/Binder.h"

#include "data/records/RecordSource.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace Orvane {

namespace {

// A multi-line box has no maximum of its own: text typed or pasted past the
// field's maximum is taken out again just before the cursor, where it went in.
bool refuseExcess(QPlainTextEdit* box, int max)
{
    const QString text = box->toPlainText();
    if (max <= 0 || text.size() <= max)
        return false;
    const qsizetype excess = text.size() - max;
    const qsizetype cursor = box->textCursor().position();
    // Example: max 10, 13 characters and the cursor at 8 after a paste give excess 3 and cut 5, so
    // characters 5 to 7, the last ones typed, go; with the cursor nearer the start than the
    // excess, the cut starts at 0.
    const qsizetype cut = std::max<qsizetype>(0, cursor - excess);
    QString kept = text.left(cut) + text.mid(cut + excess);
    kept.truncate(max);
    box->setPlainText(kept);
    QTextCursor place = box->textCursor();
    // The cursor goes back to where the removed text began.
    place.setPosition(int(std::min<qsizetype>(cut, kept.size())));
    box->setTextCursor(place);
    return true;
}

void setEditable(QWidget* widget, bool editable)
{
    if (auto* box = qobject_cast<QLineEdit*>(widget))
        box->setReadOnly(!editable);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
        box->setReadOnly(!editable);
}

} // namespace

Binder::Binder(RecordSource* source, QObject* parent)
    : QObject(parent)
    , m_source(source)
{
    connect(source, &RecordSource::currentChanged, this, &Binder::load);
    connect(source, &RecordSource::valueChanged, this, &Binder::showField);
}

void Binder::add(QWidget* widget, const QString& field)
{
    m_bindings.append({widget, field});
    // A new binding shows its field at once and is read-only unless a record is current.
    show(m_bindings.constLast(), m_source->text(field));
    setEditable(widget, m_source->hasCurrent());
}

void Binder::bind(QLineEdit* box, const QString& field)
{
    // Only a positive maximum is set on the box; otherwise the box keeps its current limit.
    if (const int max = m_source->maxLength(field); max > 0)
        box->setMaxLength(max);
    // textChanged, not textEdited: text set through the accessibility interface
    // or by an input method is the user's too, and it emits no textEdited.
    connect(box, &QLineEdit::textChanged, this, [this, box](const QString& text) {
        // Text the binder itself wrote while m_showing is set is not sent back to the source.
        if (!m_showing)
            edited(box, text);
    });
    add(box, field);
}

void Binder::bind(QPlainTextEdit* box, const QString& field)
{
    connect(box, &QPlainTextEdit::textChanged, this, [this, box, field] {
        if (m_showing)
            return;
        // refuseExcess rewrites the box, which emits textChanged again; the raised flag makes that
        // nested call return early, and the trimmed text is stored once.
        m_showing = true;
        refuseExcess(box, m_source->maxLength(field));
        m_showing = false;
        edited(box, box->toPlainText());
    });
    add(box, field);
}

void Binder::bind(QLabel* label, const QString& field)
{
    label->setTextFormat(Qt::PlainText);
    add(label, field);
}

QString Binder::fieldOf(const QWidget* widget) const
{
    for (const Binding& binding : m_bindings)
        if (binding.widget == widget)
            return binding.field;
    return {};
}

void Binder::setText(QWidget* widget, const QString& text)
{
    const QString field = fieldOf(widget);
    show({widget, field}, text);
    // Only a bound widget edits its field, and what is stored is what the widget now holds, which
    // for a line edit may be cut to its maximum length.
    if (!field.isEmpty())
        edited(widget, widgetText(widget));
}

void Binder::showText(QWidget* widget, const QString& text)
{
    show({widget, fieldOf(widget)}, text);
}

void Binder::edited(QWidget* widget, const QString& text)
{
    // The record source keeps what fits; a box shows what was kept.
    m_source->setValue(fieldOf(widget), text);
}

void Binder::load()
{
    const bool editable = m_source->hasCurrent();
    for (const Binding& binding : std::as_const(m_bindings)) {
        show(binding, m_source->text(binding.field));
        setEditable(binding.widget, editable);
        // A text longer than its box is read from its beginning.
        if (auto* box = qobject_cast<QLineEdit*>(binding.widget))
            box->setCursorPosition(0);
    }
}

void Binder::showField(const QString& field)
{
    const QString text = m_source->text(field);
    // Field names match regardless of case, and a widget already showing the source's text is left
    // as it is.
    for (const Binding& binding : std::as_const(m_bindings))
        if (binding.field.compare(field, Qt::CaseInsensitive) == 0 && widgetText(binding.widget) != text)
            show(binding, text);
}

QString Binder::widgetText(const QWidget* widget)
{
    if (auto* box = qobject_cast<const QLineEdit*>(widget))
        return box->text();
    if (auto* box = qobject_cast<const QPlainTextEdit*>(widget))
        return box->toPlainText();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    return {};
}

void Binder::show(const Binding& binding, const QString& text)
{
    QWidget* widget = binding.widget;
    // An unchanged text is not written again, so no change signal fires and the cursor stays where
    // it is.
    if (!widget || widgetText(widget) == text)
        return;
    m_showing = true;
    if (auto* box = qobject_cast<QLineEdit*>(widget))
        box->setText(text);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
        box->setPlainText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    m_showing = false;
}

} // namespace Orvane
