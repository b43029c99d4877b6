/*
 * Checks the two information windows that main-window menu actions open: a parentless top-level
 * one opened by "commentaire", and a fixed-text one opened by "moncv" inside the main window's MDI
 * area. Each test builds a fresh Frame, triggers an action, then finds the window by object name
 * through Frame, which searches both the main window's children and the application's top-level
 * widgets. The tests fix the lifecycle: the window is created at the first choice only, hidden by
 * its own buttons and shown again as the same object, and destroyed by its close box and built
 * afresh at the next choice. Deferred deletions are flushed with destroyPending before a QPointer
 * is checked for deletion. Other tests fix the layout, fonts, text, read-only behaviour and scroll
 * position.
 */
#include "MainWindowFrame.h"
#include "TestMain.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace Orvane;

namespace {

// Adds lookup by object name to the shared main-window test frame; the main and dialogs members
// used throughout come from the base class.
struct Frame : Testing::MainWindowFrame {
    // Every window of that name that exists, top-level or inside the main window.
    QList<QWidget*> windows(const QString& name) const
    {
        // Child windows, including those wrapped in MDI sub-windows, are found under main; a
        // window with no parent is not, hence the second pass over the top-level widgets.
        QList<QWidget*> found = main->findChildren<QWidget*>(name);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name)
                found << w;
        return found;
    }
    QWidget* window(const QString& name) const
    {
        const QList<QWidget*> found = windows(name);
        // Null unless exactly one window matches, so a missing window and a duplicate both fail
        // the QVERIFY that follows.
        return found.size() == 1 ? found.first() : nullptr;
    }
    // The frame the user sees: the MDI sub-window of a child window, or the window itself.
    static QWidget* frame(QWidget* w)
    {
        // An MDI child's parent widget is its QMdiSubWindow, and the inner widget and that frame
        // can differ in visibility, so visibility and close() are checked on what this returns.
        auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
        return sub ? static_cast<QWidget*>(sub) : w;
    }
};

void destroyPending()
{
    // Widgets deleted through deleteLater or close-time deletion go only when their DeferredDelete
    // events are processed; sending them now lets a QPointer show the deletion without running an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// QtTest runs each private slot as one test; a slot with a _data partner runs once for each row
// added there.
class InfoWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void singleHiddenByItsButtonsAndShownAgain_data();
    void singleHiddenByItsButtonsAndShownAgain();
    void closeBoxDestroysAndNextChoiceCreatesAfresh_data();
    void closeBoxDestroysAndNextChoiceCreatesAfresh();
    void aboutWindow();
    void fixedTextWindowLayout();
    void helpSaysQuitterStoresTheEdit();
    void fixedTextCannotBeChangedButCanBeSelected();
    void hidingKeepsTheScrollPosition();
    void fixedTextWindowAtItsOwnSizeOverAMaximizedSheet();
};

// Each row gives the menu action, the window's object name, the button that must hide it, the
// expected title and whether it lives in the MDI area; the fixed-text window is tried with both of
// its buttons.
void InfoWindowsTest::singleHiddenByItsButtonsAndShownAgain_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("child");
    QTest::newRow("about, ok") << "commentaire"
                               << "aproposv2"
                               << "Command1"
                               << "a propos" << false;
    QTest::newRow("fixed text, ok") << "moncv"
                                    << "moncvorv"
                                    << "Command2"
                                    << "CV" << true;
    QTest::newRow("fixed text, Fermer") << "moncv"
                                        << "moncvorv"
                                        << "Command1"
                                        << "CV" << true;
}

void InfoWindowsTest::singleHiddenByItsButtonsAndShownAgain()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(bool, child);
    Frame f;
    QVERIFY(f.windows(name).isEmpty()); // created at the first choice only
    // The action is looked up by its name as Latin-1 bytes taken from the data column.
    QAction* action = f.main->action(entry.toLatin1().constData());

    action->trigger();
    // A QPointer goes null only if the widget is deleted, which lets the later checks tell hiding
    // apart from destruction.
    QPointer<QWidget> window = f.window(name);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), caption);
    if (child) {
        auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
        QVERIFY(sub);
        QCOMPARE(sub->mdiArea(), f.main->mdiArea());
        // The newly shown child must also be the active sub-window, not just visible behind
        // another.
        QCOMPARE(f.main->mdiArea()->activeSubWindow(), sub);
    } else {
        QVERIFY(window->isWindow());
        QVERIFY(!window->parentWidget());
    }

    // Chosen again while shown: still the one window.
    action->trigger();
    QCOMPARE(f.windows(name).size(), 1);
    QCOMPARE(f.window(name), window.data());

    // Pending deletions run before the check, so a button that deleted the window instead of
    // hiding it would show up as a null pointer here.
    QTest::mouseClick(window->findChild<QPushButton*>(button), Qt::LeftButton);
    destroyPending();
    QVERIFY(window); // hidden, not destroyed
    QVERIFY(!window->isVisible());
    // For a child, its MDI frame must hide as well; for the top-level window, frame() is the
    // window itself.
    QVERIFY(!Frame::frame(window)->isVisible());

    action->trigger();
    QCOMPARE(f.window(name), window.data());
    QVERIFY(window->isVisible());
    // No message box may have been asked for along the way.
    QVERIFY(f.dialogs.asked().isEmpty());
}

void InfoWindowsTest::closeBoxDestroysAndNextChoiceCreatesAfresh_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::newRow("about") << "commentaire"
                           << "aproposv2";
    QTest::newRow("fixed text") << "moncv"
                                << "moncvorv";
}

// Unlike its buttons, the frame's close box deletes the window, so the next choice must build a
// new one in its initial state.
void InfoWindowsTest::closeBoxDestroysAndNextChoiceCreatesAfresh()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    Frame f;
    QAction* action = f.main->action(entry.toLatin1().constData());
    action->trigger();
    QPointer<QWidget> first = f.window(name);
    QVERIFY(first);
    // close() returns true only if the close was accepted; the pointer then goes null once the
    // deferred deletion runs.
    QVERIFY(Frame::frame(first)->close());
    destroyPending();
    QVERIFY(!first);
    QVERIFY(f.windows(name).isEmpty());

    action->trigger();
    QWidget* second = f.window(name);
    QVERIFY(second);
    QVERIFY(second->isVisible());
    // Only the fixed-text window has Text1; a rebuilt one must start at the top, unlike a hidden
    // one shown again.
    if (auto* text = second->findChild<QPlainTextEdit*>(QStringLiteral("Text1")))
        QCOMPARE(text->verticalScrollBar()->value(), 0);
}

void InfoWindowsTest::aboutWindow()
{
    Frame f;
    f.main->action("commentaire")->trigger();
    QWidget* about = f.window(QStringLiteral("aproposv2"));
    QVERIFY(about);
    // The labels, centred and stacked in this order, then the button.
    const QStringList order = {"propos", "Label4", "Label1", "Label2", "Label3"};
    // Starts at -1 so the first label, at y 0 or more, passes; each next label must start below
    // the previous one's bottom, which fixes the stacking order.
    int previousBottom = -1;
    for (const QString& name : order) {
        auto* label = about->findChild<QLabel*>(name);
        QVERIFY2(label, qPrintable(name));
        QVERIFY(!label->text().isEmpty());
        QVERIFY(label->alignment() & Qt::AlignHCenter);
        QVERIFY2(label->y() > previousBottom, qPrintable(name));
        previousBottom = label->geometry().bottom();
    }
    auto* ok = about->findChild<QPushButton*>(QStringLiteral("Command1"));
    QCOMPARE(ok->text(), QStringLiteral("ok"));
    QVERIFY(ok->y() > previousBottom);

    auto label = [about](const char* name) { return about->findChild<QLabel*>(QLatin1String(name)); };
    QCOMPARE(label("propos")->text(), QStringLiteral("ORVANE"));
    QCOMPARE(label("Label4")->text(), QStringLiteral("V 3.0"));
    QCOMPARE(label("Label1")->text(), QStringLiteral("développé par"));
    // No real address: the reserved example domain.
    QVERIFY(label("Label3")->text().contains(QStringLiteral("example.")));

    const QFont title = label("propos")->font();
    QCOMPARE(title.pointSizeF(), 24.0);
    QVERIFY(title.bold());
    // QFontInfo reports the family the font database actually resolved, so this checks that a
    // serif font was found, not only requested.
    QVERIFY(QFontInfo(title).family().contains(QStringLiteral("Serif")));
    QCOMPARE(label("propos")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(label("Label4")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // Label4 has no size of its own; it follows the window's font.
    QCOMPARE(label("Label4")->font().pointSizeF(), about->font().pointSizeF());
    const QFont by = label("Label1")->font();
    // 8.25 and 9.75 are exact in binary floating point, so comparing the point sizes with QCOMPARE
    // is exact.
    QCOMPARE(by.pointSizeF(), 8.25);
    QVERIFY(by.bold() && by.underline());
    for (const char* name : {"Label2", "Label3"}) {
        QCOMPARE(label(name)->font().pointSizeF(), 9.75);
        // Monospace: narrow and wide letters take the same room.
        const QFontMetrics metrics(label(name)->font());
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiii")),
                 metrics.horizontalAdvance(QStringLiteral("MMMM")));
    }
}

void InfoWindowsTest::fixedTextWindowLayout()
{
    Frame f;
    f.main->action("moncv")->trigger();
    QWidget* window = f.window(QStringLiteral("moncvorv"));
    QVERIFY(window);
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    QVERIFY(text);
    // 11895 by 6735 twips at the top-left corner.
    QCOMPARE(text->geometry(), QRect(0, 0, 793, 449));
    QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The length is held to a range rather than an exact count, so wording changes pass while a
    // truncated or repeated text fails; the actual size is printed on failure.
    QVERIFY2(text->toPlainText().size() > 1700 && text->toPlainText().size() < 2600,
             qPrintable(QString::number(text->toPlainText().size())));
    QVERIFY(text->toPlainText().contains(QStringLiteral("\n\n"))); // several paragraphs
    // A positive maximum shows that the text overflows the box; the scroll-position test depends
    // on this.
    QVERIFY(text->verticalScrollBar()->maximum() > 0);
    // The text box must carry a non-empty accessible name.
    QVERIFY(!QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name).isEmpty());

    // "ok" then "Fermer", at the right under the box, inside the window.
    auto* ok = window->findChild<QPushButton*>(QStringLiteral("Command2"));
    auto* close = window->findChild<QPushButton*>(QStringLiteral("Command1"));
    QCOMPARE(ok->text(), QStringLiteral("ok"));
    QCOMPARE(close->text(), QStringLiteral("Fermer"));
    QVERIFY(ok->y() > text->geometry().bottom());
    QVERIFY(close->y() > ok->geometry().bottom());
    // Starting past half the text width puts the button in the right half.
    QVERIFY(ok->x() > text->width() / 2);
    QVERIFY(window->rect().contains(close->geometry()));
    // The frame shows the whole window, nothing clipped.
    QVERIFY(Frame::frame(window)->contentsRect().height() >= window->height());
}

// Quitter stores the edits on screen, or keeps one the database refuses for
// the next opening (tests/app/tst_recovery): the help says so, and no longer
// asks the user to save first.
void InfoWindowsTest::helpSaysQuitterStoresTheEdit()
{
    Frame f;
    f.main->action("moncv")->trigger();
    QWidget* window = f.window(QStringLiteral("moncvorv"));
    QVERIFY(window);
    const QString text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText();
    // The search includes the leading newline so that only the help item that starts a line
    // matches, not a mention of Quitter inside a sentence.
    const qsizetype from = text.indexOf(QStringLiteral("\n- Quitter "));
    QVERIFY(from >= 0);
    // The item runs from just after that newline up to the next blank line: for "…\n- Quitter
    // X\n\nY", from is at the newline and mid yields "- Quitter X". With no blank line after it,
    // indexOf gives -1, the length is negative, and mid returns the rest of the text.
    const QString item = text.mid(from + 1, text.indexOf(QStringLiteral("\n\n"), from) - from - 1);
    QVERIFY2(!item.contains(QStringLiteral("enregistrez d'abord")), qPrintable(item));
    QVERIFY2(item.contains(QStringLiteral("enregistré")), qPrintable(item));
    QVERIFY2(item.contains(QStringLiteral("gardée")) && item.contains(QStringLiteral("prochaine ouverture")),
             qPrintable(item));
}

void InfoWindowsTest::fixedTextCannotBeChangedButCanBeSelected()
{
    Frame f;
    f.main->action("moncv")->trigger();
    auto* text = f.window(QStringLiteral("moncvorv"))->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    const QString before = text->toPlainText();
    // The clipboard holds text, so Ctrl+V would insert something if the box accepted pastes.
    QApplication::clipboard()->setText(QStringLiteral("collé"));

    text->setFocus();
    // The click puts the cursor inside the text, so the keys below act at a real position.
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTest::keyClicks(text, QStringLiteral("abc"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClick(text, Qt::Key_Delete);
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    // Typing, Enter, Delete, Backspace, paste, cut and undo must all leave the text exactly as it
    // was.
    QCOMPARE(text->toPlainText(), before);

    // Selecting with the keyboard works.
    QTest::keyClick(text, Qt::Key_End, Qt::ShiftModifier);
    // Shift+End must still extend a selection in the read-only box.
    QVERIFY(text->textCursor().hasSelection());
    QCOMPARE(text->toPlainText(), before);
}

void InfoWindowsTest::hidingKeepsTheScrollPosition()
{
    Frame f;
    QAction* action = f.main->action("moncv");
    action->trigger();
    QWidget* window = f.window(QStringLiteral("moncvorv"));
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    QScrollBar* bar = text->verticalScrollBar();
    // The value is read back because the maximum depends on how the text was laid out.
    bar->setValue(bar->maximum());
    QVERIFY(bar->value() > 0);
    const int position = bar->value();

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    // Fermer hides the same widget, so its scroll bar object and the value it holds must survive
    // until the window is shown again.
    QVERIFY(!window->isVisible());
    action->trigger();
    QVERIFY(window->isVisible());
    QCOMPARE(bar->value(), position);
}

// The fixed text window opens at its own size over a maximized sheet, its
// content filling its frame from the top-left corner; hiding it leaves the
// sheet maximized.
void InfoWindowsTest::fixedTextWindowAtItsOwnSizeOverAMaximizedSheet()
{
    Frame f;
    // Command3 opens the sheet named retour, which must open maximized in the MDI area.
    QTest::mouseClick(f.main->button("Command3"), Qt::LeftButton);
    QWidget* sheet = f.window(QStringLiteral("retour"));
    QVERIFY(sheet);
    QWidget* sheetFrame = Frame::frame(sheet);
    QVERIFY(sheetFrame->isMaximized());

    f.main->action("moncv")->trigger();
    QWidget* window = f.window(QStringLiteral("moncvorv"));
    QVERIFY(window);
    QWidget* frame = Frame::frame(window);
    QVERIFY(!frame->isMaximized());
    // At 15 twips a pixel, 11895 gives 793 and 7785 gives 519, which is 70 more than the text
    // box's 449 and leaves room for the buttons below it.
    QCOMPARE(window->size(), QSize(793, 519)); // 11895 by 7785 twips
    // The window fills its frame's contents rect exactly, with no offset and no margin.
    QCOMPARE(window->geometry(), frame->contentsRect());
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    // The text box's corner maps onto the corner of the frame's contents, so the content starts
    // flush at the top-left.
    QCOMPARE(text->mapTo(frame, QPoint(0, 0)), frame->contentsRect().topLeft());
    // Opening this window at its own size must not take the sheet out of its maximized state.
    QVERIFY(sheetFrame->isMaximized());

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QVERIFY(sheet->isVisible());
    QVERIFY(sheetFrame->isMaximized());
    // After the window hides, the sheet's frame still covers the whole MDI viewport.
    QCOMPARE(sheetFrame->geometry(), f.main->mdiArea()->viewport()->rect());
}

// Defines main() for this test class through the project's test macro.
ORVANE_TEST_MAIN(InfoWindowsTest)
#include "tst_infowindows.moc"
