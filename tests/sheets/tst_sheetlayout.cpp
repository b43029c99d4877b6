// Every register's sheet as its description makes it: every field a box shows
// exists in its table with the box's maximum, every name a description gives
// is one widget of the built sheet, the fields searched are indexed, and the
// built layout keeps its controls apart, at the designed size and maximized.
#include "ScriptedDialogs.h"
#include "SideConnection.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"
#include "sheets/Binder.h"
#include "sheets/Registers.h"
#include "sheets/Sheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace Orvane;

namespace {

QString latin(const char* text)
{
    return QString::fromLatin1(text);
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const Sheet::Move kMoves[4] = {Sheet::Move::First, Sheet::Move::Previous, Sheet::Move::Next,
                               Sheet::Move::Last};

// Every name a description gives to a control of its sheet.
QStringList namesIn(const SheetSpec& spec)
{
    QStringList names{latin(spec.title.name),   latin(spec.author.name), latin(spec.nav.first),
                      latin(spec.nav.previous), latin(spec.nav.next),    latin(spec.nav.last),
                      latin(spec.close)};
    for (const FieldSpec& field : spec.fields)
        names << latin(field.captionLabel) << latin(field.box);
    for (const HeadingSpec& heading : spec.headings)
        names << latin(heading.name) << latin(heading.firstBox) << latin(heading.lastBox);
    for (const char* name : spec.focusOrder)
        names << latin(name);
    for (const DatePair& pair : spec.dates)
        names << latin(pair.earlier) << latin(pair.later);
    return names;
}

// The most characters a box takes: typed into a one-line box, pasted into a
// several-lines one.
int boxMaximum(QWidget* box)
{
    if (auto* line = qobject_cast<QLineEdit*>(box))
        return line->maxLength();
    auto* edit = qobject_cast<QPlainTextEdit*>(box);
    edit->insertPlainText(QString(10000, QLatin1Char('x')));
    const int taken = int(edit->toPlainText().size());
    edit->clear();
    return taken;
}

QLabel* label(const Sheet& sheet, const char* name)
{
    return sheet.findChild<QLabel*>(latin(name), Qt::FindDirectChildrenOnly);
}

// The controls that must never overlap: boxes, captions, headings, buttons, title and author.
QList<QWidget*> controlsOf(const Sheet& sheet)
{
    QList<QWidget*> controls;
    for (const FieldSpec& field : sheet.spec().fields)
        controls << sheet.box(latin(field.box)) << label(sheet, field.captionLabel);
    for (const HeadingSpec& heading : sheet.spec().headings)
        controls << label(sheet, heading.name);
    for (Sheet::Move move : kMoves)
        controls << sheet.navButton(move);
    controls << sheet.closeButton() << sheet.titleLabel() << sheet.authorLabel();
    return controls;
}

// What is wrong with the sheet's layout at its present size, or empty text.
QString layoutFault(const Sheet& sheet)
{
    const QList<QWidget*> controls = controlsOf(sheet);
    for (QWidget* a : controls) {
        if (!sheet.rect().contains(a->geometry()))
            return a->objectName() + QStringLiteral(" leaves the sheet");
        for (QWidget* b : controls)
            if (a != b && a->geometry().intersects(b->geometry()))
                return a->objectName() + QStringLiteral(" overlaps ") + b->objectName();
        // A caption shows its whole text.
        if (auto* caption = qobject_cast<QLabel*>(a))
            if (caption->fontMetrics().horizontalAdvance(caption->text()) > caption->width())
                return caption->objectName() + QStringLiteral(" cuts its text");
    }
    // Each caption sits right above its box, centred on it.
    for (const FieldSpec& field : sheet.spec().fields) {
        const QRect caption = label(sheet, field.captionLabel)->geometry();
        const QRect box = sheet.box(latin(field.box))->geometry();
        if (caption.bottom() >= box.top() || box.top() - caption.bottom() > 4 ||
            qAbs(caption.center().x() - box.center().x()) > 1)
            return latin(field.captionLabel) + QStringLiteral(" is not above its box");
    }
    // A heading spans the boxes of its run, over their captions.
    for (const HeadingSpec& heading : sheet.spec().headings) {
        const QRect over = label(sheet, heading.name)->geometry();
        const QRect first = sheet.box(latin(heading.firstBox))->geometry();
        const QRect last = sheet.box(latin(heading.lastBox))->geometry();
        const QRect caption =
            label(sheet, sheet.spec().fieldByBox(latin(heading.firstBox))->captionLabel)->geometry();
        if (over.left() != first.left() || over.right() != last.right() || over.bottom() >= caption.top())
            return latin(heading.name) + QStringLiteral(" is not over its boxes");
    }
    return {};
}

} // namespace

class SheetLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void sheets_data();
    void fieldsComeFromTheSchema();
    void fieldsComeFromTheSchema_data() { sheets_data(); }
    void everyNameIsOneWidget();
    void everyNameIsOneWidget_data() { sheets_data(); }
    void namesTextsAndFields();
    void namesTextsAndFields_data() { sheets_data(); }
    void searchedFieldsAreIndexed();
    void controlsStayApart();
    void controlsStayApart_data() { sheets_data(); }
    void maximizedSheetUsesTheRoom();
    void maximizedSheetUsesTheRoom_data() { sheets_data(); }
    void focusOrder();
    void focusOrder_data() { sheets_data(); }
};

void SheetLayoutTest::sheets_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(registerViews().size()); ++i)
        QTest::newRow(registerViews()[i].sheet.window) << i;
}

// Each box shows a field of its sheet's table and takes no more than the field keeps.
void SheetLayoutTest::fieldsComeFromTheSchema()
{
    QFETCH(int, index);
    const SheetSpec& spec = registerViews()[index].sheet;
    const TableDef* table = findTable(latin(spec.table));
    QVERIFY2(table, spec.table);
    Testing::ScriptedDialogs dialogs;
    Sheet sheet(spec, dialogs);
    for (const FieldSpec& field : spec.fields) {
        const FieldDef* def = table->field(latin(field.field));
        QVERIFY2(def, field.field);
        QVERIFY2(def->max > 0, field.field);
        QCOMPARE(boxMaximum(sheet.box(latin(field.box))), def->max);
    }
    if (table->authorField)
        QVERIFY2(table->field(latin(table->authorField)), table->authorField);
}

// Whatever a description names (a box, a caption, a heading, a button, a
// place in the tab order or a date compared) is one widget of its sheet, and
// no two widgets of a sheet share a name.
void SheetLayoutTest::everyNameIsOneWidget()
{
    QFETCH(int, index);
    const SheetSpec& spec = registerViews()[index].sheet;
    Testing::ScriptedDialogs dialogs;
    Sheet sheet(spec, dialogs);
    for (const QString& name : namesIn(spec))
        QVERIFY2(sheet.findChildren<QWidget*>(name).size() == 1, qPrintable(name));
    for (const DatePair& pair : spec.dates)
        QVERIFY(sheet.box(latin(pair.earlier)) && sheet.box(latin(pair.later)));

    QStringList names;
    for (QWidget* child : sheet.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->objectName().isEmpty())
            names << child->objectName();
    QCOMPARE(names.removeDuplicates(), 0);
}

void SheetLayoutTest::namesTextsAndFields()
{
    QFETCH(int, index);
    const SheetSpec& spec = registerViews()[index].sheet;
    Testing::TestEnvironment env;
    Testing::ScriptedDialogs dialogs;
    Sheet sheet(spec, dialogs);
    QCOMPARE(sheet.objectName(), latin(spec.window));
    QCOMPARE(sheet.windowTitle(), text(spec.caption));
    QCOMPARE(sheet.recordSource().objectName(), latin(spec.recordSource));
    QCOMPARE(sheet.recordSource().parent(), &sheet);

    // Each caption shows its text above the box it names, and the box shows its field.
    for (const FieldSpec& field : spec.fields) {
        QLabel* caption = label(sheet, field.captionLabel);
        QVERIFY2(caption, field.captionLabel);
        QCOMPARE(caption->text(), text(field.caption));
        QVERIFY2(caption->buddy(), field.captionLabel);
        QCOMPARE(caption->buddy()->objectName(), latin(field.box));
        QCOMPARE(sheet.box(latin(field.box)), caption->buddy());
        QCOMPARE(sheet.binder().fieldOf(caption->buddy()), latin(field.field));
    }
    // And no box beyond those.
    const auto boxes = sheet.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly).size() +
                       sheet.findChildren<QPlainTextEdit*>(QString(), Qt::FindDirectChildrenOnly).size();
    QCOMPARE(boxes, qsizetype(spec.fields.size()));
    for (const HeadingSpec& heading : spec.headings) {
        QVERIFY2(label(sheet, heading.name), heading.name);
        QCOMPARE(label(sheet, heading.name)->text(), text(heading.text));
        QVERIFY(!label(sheet, heading.name)->buddy());
    }

    const TableDef* table = findTable(latin(spec.table));
    QCOMPARE(sheet.authorLabel()->objectName(), latin(spec.author.name));
    QCOMPARE(sheet.binder().fieldOf(sheet.authorLabel()), latin(table->authorField));
    QCOMPARE(sheet.titleLabel()->objectName(), latin(spec.title.name));
    QCOMPARE(sheet.titleLabel()->text(), text(spec.title.text));

    const char* navNames[4] = {spec.nav.first, spec.nav.previous, spec.nav.next, spec.nav.last};
    const char* navCaptions[4] = {"<<", "<", ">", ">>"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(sheet.navButton(kMoves[i])->objectName(), latin(navNames[i]));
        QCOMPARE(sheet.navButton(kMoves[i])->text(), latin(navCaptions[i]));
    }
    QCOMPARE(sheet.closeButton()->objectName(), latin(spec.close));
    QCOMPARE(sheet.closeButton()->text(), QStringLiteral("Fermer"));
}

// The customer search and the open cases' list seek through an index, on
// every table of both files as the program creates them.
void SheetLayoutTest::searchedFieldsAreIndexed()
{
    Testing::TestEnvironment env;
    for (DatabaseFile file : {DatabaseFile::First, DatabaseFile::Second}) {
        const QString path =
            env.path(file == DatabaseFile::First ? QStringLiteral("a.db") : QStringLiteral("b.db"));
        QVERIFY(Testing::TestDatabase(path).create(file));
        Testing::SideConnection side(path);
        QVERIFY(side.isOpen());
        QSqlDatabase& db = side.db();
        for (const TableDef& table : registerTables()) {
            if (table.file != file)
                continue;
            // The leading column of each index of the table.
            QStringList leading;
            QSqlQuery indexes(QStringLiteral("PRAGMA index_list(\"%1\")").arg(latin(table.name)), db);
            while (indexes.next()) {
                QSqlQuery columns(
                    QStringLiteral("PRAGMA index_info(\"%1\")").arg(indexes.value(1).toString()), db);
                while (columns.next())
                    if (columns.value(0).toInt() == 0)
                        leading << columns.value(2).toString();
            }
            for (const char* field : {table.searchField, table.openItemsField}) {
                QVERIFY2(field && table.field(latin(field)), table.name);
                QVERIFY2(leading.contains(latin(field)), qPrintable(latin(table.name) + u'.' + latin(field)));
            }
        }
    }
}

// At the designed size, as the sheet is made: nothing overlaps or leaves the
// sheet, each caption shows its whole text right above its box.
void SheetLayoutTest::controlsStayApart()
{
    QFETCH(int, index);
    Testing::ScriptedDialogs dialogs;
    Sheet sheet(registerViews()[index].sheet, dialogs);
    QCOMPARE(sheet.size(), sheet.spec().innerSize());
    QCOMPARE(layoutFault(sheet), QString());
    if (sheet.spec().background == Background::ImageBox) {
        auto* image = sheet.findChild<QLabel*>(QStringLiteral("Image1"));
        QCOMPARE(image->geometry(), QRect(0, 0, px(kImageBoxWidth), px(kImageBoxHeight)));
        QCOMPARE(sheet.children().indexOf(image), 0); // behind every control
    }
}

// Given more room, every box widens and the rows spread down, still apart.
void SheetLayoutTest::maximizedSheetUsesTheRoom()
{
    QFETCH(int, index);
    Testing::ScriptedDialogs dialogs;
    Sheet sheet(registerViews()[index].sheet, dialogs);
    QHash<QString, QRect> designed;
    for (const FieldSpec& field : sheet.spec().fields)
        designed.insert(latin(field.box), sheet.box(latin(field.box))->geometry());

    sheet.resize(1600, 1000);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QCOMPARE(sheet.size(), QSize(1600, 1000));
    for (const FieldSpec& field : sheet.spec().fields) {
        const QRect now = sheet.box(latin(field.box))->geometry();
        const QRect before = designed.value(latin(field.box));
        QVERIFY2(now.width() > before.width(), field.box);
        if (field.row > 1)
            QVERIFY2(now.top() > before.top(), field.box);
    }
    QCOMPARE(layoutFault(sheet), QString());
    QCOMPARE(sheet.closeButton()->geometry().bottom(), 1000 - 8 - 1);
}

// The first control has the focus when the sheet opens, and Tab goes round the
// controls in the designed order, back to the first.
void SheetLayoutTest::focusOrder()
{
    QFETCH(int, index);
    const SheetSpec& spec = registerViews()[index].sheet;
    Testing::TestEnvironment env;
    Testing::ScriptedDialogs dialogs;
    Sheet sheet(spec, dialogs);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (size_t i = 0; i < spec.focusOrder.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QStringList order;
    for (const char* name : spec.focusOrder)
        order << latin(name);
    order << order.first();
    QCOMPARE(visited, order);
}

ORVANE_TEST_MAIN(SheetLayoutTest)
#include "tst_sheetlayout.moc"
