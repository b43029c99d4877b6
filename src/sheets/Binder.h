#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace Orvane {

class RecordSource;

// Binds a sheet's boxes and author label to the fields of its record source.
//
// A bound box shows its field as text (empty with no current record) and
// whatever puts text into it (typing, pasting, an input method or an
// assistive tool through the accessibility interface) becomes the field's new
// value. With no current record the boxes are read-only: there is nothing a
// text typed there could be stored in. A box refuses text past
// its field's maximum (from the schema). A label has no typing: code that
// wants its text stored in the field calls setText(), which shows the text and
// edits the field, as the New command does with the author name.
//
// Our own binder rather than QDataWidgetMapper: the mapper works on model rows,
// and the record source has no row numbers (it seeks by key), and the mapper
// has no notion of "no current record" that empties the boxes or of a pending
// new record.
class Binder : public QObject {
    Q_OBJECT
public:
    explicit Binder(RecordSource* source, QObject* parent = nullptr);

    void bind(QLineEdit* box, const QString& field);
    void bind(QPlainTextEdit* box, const QString& field);
    void bind(QLabel* label, const QString& field);

    // Shows `text` in a bound widget and writes it to the widget's field like
    // an edit; for an unbound widget only shows it. Works for every kind bound above.
    void setText(QWidget* widget, const QString& text);
    // Shows `text` in a widget without touching its field; the next load shows the field again.
    void showText(QWidget* widget, const QString& text);

    // The field a widget is bound to, or empty text.
    QString fieldOf(const QWidget* widget) const;

    // Shows every field of the current record again, each box from the
    // beginning of its text.
    void load();

private:
    struct Binding {
        QPointer<QWidget> widget;
        QString field;
    };

    void add(QWidget* widget, const QString& field);
    void show(const Binding& binding, const QString& text);
    void edited(QWidget* widget, const QString& text);
    void showField(const QString& field);
    static QString widgetText(const QWidget* widget);

    RecordSource* m_source;
    QList<Binding> m_bindings;
    bool m_showing = false; // set while the binder itself writes into a widget
};

} // namespace Orvane
