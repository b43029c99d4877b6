#pragma once

#include "sheets/SheetSpec.h"

#include <QHash>
#include <QImage>
#include <QWidget>

class QGridLayout;
class QLabel;
class QLayout;
class QPushButton;

namespace Orvane {

class Binder;
class Dialogs;
class RecordSource;
struct TableDef;

// One register window, built from its description: bound boxes under their
// captions, the title and author labels, the background picture and the
// navigation and close buttons. The record lives in the record source; the
// sheet keeps nothing of its own.
//
// "Fermer" hides the sheet. Closing it (the title-bar close box) saves an
// edited record first; destroying it without closing, as when the program
// quits, stores nothing.
class Sheet : public QWidget {
    Q_OBJECT
public:
    enum class Move { First, Previous, Next, Last };

    // A sheet over `table`, the only table its record source's queries may name.
    Sheet(const SheetSpec& spec, const TableDef& table, Dialogs& dialogs, QWidget* parent = nullptr);
    // A register's sheet, over its table among the registers'.
    Sheet(const SheetSpec& spec, Dialogs& dialogs, QWidget* parent = nullptr);
    ~Sheet() override;

    const SheetSpec& spec() const { return m_spec; }
    const TableDef& table() const { return m_table; }

    // The record source, named as on the sheet (`BaseR`, `BaseRb`, `baseRb`).
    RecordSource& recordSource() { return *m_source; }
    Binder& binder() { return *m_binder; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* authorLabel() const { return m_author; }
    // Shows `name` in the author label and, where the label is bound and
    // `store` is Store, writes it to the author field like an edit (what New
    // does with the user name). ShowOnly leaves the record as it is.
    enum class AuthorName { Store, ShowOnly };
    void setAuthorName(const QString& name, AuthorName store = AuthorName::Store);

    // A box by its object name (a QLineEdit or a QPlainTextEdit), or nullptr.
    QWidget* box(QAnyStringView name) const;
    // The text a box shows now.
    QString boxText(QAnyStringView name) const;
    QPushButton* navButton(Move move) const;
    QPushButton* closeButton() const { return m_close; }

    // The background picture: the image box `Image1` or the window's own picture.
    void setBackgroundVisible(bool visible);
    bool backgroundVisible() const;
    // An empty picture removes it.
    void setBackgroundPicture(const QImage& picture);
    QImage backgroundPicture() const { return m_picture; }

    // Whether the dates of the shown record are in order for a move.
    bool datesInOrder() const;
    // The date check, then the move; "Dates non valides !" and no move when
    // the dates are out of order. Returns whether the move was made (a move
    // that the record source refuses, at an end or on an empty set, counts as made).
    bool navigate(Move move);

    // The window as it looks now, at its present size; also when it is hidden
    // or has never been shown.
    QImage image();

    // Gives the focus to the first control of the focus order: what each
    // showing or bringing forward of the sheet does.
    void focusFirstControl();

    QSize sizeHint() const override;

signals:
    // The close box was pressed; the sheet stores its edit and is destroyed next.
    void closing();
    // A move was refused because the edit of the record can never be stored
    // here (`why`: the record source's notice); abandoning it is the way out.
    void editStuck(const QString& why);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QLabel* makeLabel(const LabelSpec& label);
    QLabel* makeCaption(const LabelSpec& label);
    QWidget* makeBox(const FieldSpec& field);
    void makeButtons();
    void setFocusOrder();

    // The layout, from the description; it follows the sheet's size.
    void layOut();
    QLayout* titleRow();
    QLayout* navSquares();
    QLayout* buttonRow();
    QLayout* fieldRow(int row);
    QLayout* fieldCell(const FieldSpec& field, int inset);
    void addHeadings(QGridLayout* grid, const QHash<QString, std::pair<int, int>>& columns, int inset);

    const SheetSpec& m_spec;
    const TableDef& m_table;
    Dialogs& m_dialogs;
    RecordSource* m_source;
    Binder* m_binder;
    QLabel* m_title = nullptr;
    QLabel* m_author = nullptr;
    QLabel* m_imageBox = nullptr; // `Image1`, on the sheets that carry their picture in one
    QPushButton* m_nav[4] = {};
    QPushButton* m_close = nullptr;
    QHash<QString, QWidget*> m_boxes;
    QImage m_picture;
    bool m_pictureVisible = true;
};

} // namespace Orvane
