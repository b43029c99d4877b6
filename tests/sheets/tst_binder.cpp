/*
 * Tests how Binder ties widgets to the fields of a RecordSource. The boxes show the current
 * record. Text that arrives by typing, by code, through accessibility or through an input method
 * reaches the record and is saved when the record is left. Text is cut to the field's maximum.
 * Boxes turn read-only when there is no current record, and a freshly loaded one-line box shows
 * its text from the start. Each test builds its own Sheet, so no state passes from one test to the
 * next.
 */
#include "SideConnection.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "data/records/RecordSource.h"
#include "data/store/Schema.h"
#include "sheets/Binder.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QVBoxLayout>

using namespace Orvane;

namespace {

// A returns sheet in miniature: three boxes and an author label over a file of two records.
class Sheet {
public:
    Sheet()
    {
        const QString path = m_env.path(QStringLiteral("first.db"));
        {
            // The inner scope closes the side connection that creates and fills the file before
            // the record source opens the same file.
            Testing::SideConnection maker(path);
            QVERIFY(maker.isOpen());
            QVERIFY(createSchema(maker.db(), DatabaseFile::First));
            QSqlQuery q(maker.db());
            // The second record's motif is NULL, which the motif box must show as empty text;
            // emetteur is left unset in both records.
            QVERIFY(q.exec(
                QStringLiteral("INSERT INTO orvane2001 (client, motif, nomauteur) "
                               "VALUES ('Martin', 'Ecran noir', 'sophie'), ('Dubois', NULL, 'marc')")));
        }

        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{&client, &emetteur, &motif, &author})
            layout->addWidget(w);
        source.setDatabaseName(path);
        source.setQuery(Query::whole(QStringLiteral("orvane2001")));
        binder.bind(&client, QStringLiteral("client"));
        binder.bind(&emetteur, QStringLiteral("emetteur"));
        binder.bind(&motif, QStringLiteral("motif"));
        binder.bind(&author, QStringLiteral("nomauteur"));
        window.show();
        // The source opens only after every widget is bound and shown, so the first record's
        // values land in boxes that are already bound.
        source.open();
    }

    // Members are destroyed in reverse order: binder, then source, then the widgets and window,
    // and the environment with the file last.
    Testing::TestEnvironment m_env;
    QWidget window;
    QLineEdit client;
    QLineEdit emetteur;
    QPlainTextEdit motif;
    QLabel author;
    // The source is declared after the window, so it is destroyed before its parent and removes
    // itself from the window's children first.
    RecordSource source{&window};
    Binder binder{&source};
};

} // namespace

class BinderTest : public QObject {
    Q_OBJECT
private slots:
    void boxesShowTheCurrentRecord();
    void typingEditsTheField();
    void labelSetByCodeIsAnEdit();
    void boxesRefuseTextPastTheMaximum();
    void textPutInOtherwiseThanByTypingIsSaved_data();
    void textPutInOtherwiseThanByTypingIsSaved();
    void boxesAreReadOnlyWithoutACurrentRecord();
    void loadedRecordShowsTheBeginningOfEachBox();
};

void BinderTest::boxesShowTheCurrentRecord()
{
    Sheet sheet;
    QCOMPARE(sheet.client.text(), QStringLiteral("Martin"));
    QCOMPARE(sheet.motif.toPlainText(), QStringLiteral("Ecran noir"));
    QCOMPARE(sheet.author.text(), QStringLiteral("sophie"));
    QVERIFY(sheet.source.moveNext());
    QCOMPARE(sheet.client.text(), QStringLiteral("Dubois"));
    QCOMPARE(sheet.motif.toPlainText(), QString());
    QCOMPARE(sheet.author.text(), QStringLiteral("marc"));
    // No current record: every box empty.
    QVERIFY(sheet.source.moveNext());
    QCOMPARE(sheet.client.text(), QString());
    QCOMPARE(sheet.author.text(), QString());
    QVERIFY(sheet.source.addNew());
    // For a bound widget, fieldOf returns the field name; for an unbound one, like the window, it
    // returns an empty string.
    QCOMPARE(sheet.binder.fieldOf(&sheet.client), QStringLiteral("client"));
    QVERIFY(sheet.binder.fieldOf(&sheet.window).isEmpty());
}

void BinderTest::typingEditsTheField()
{
    Sheet sheet;
    sheet.client.setFocus();
    sheet.client.selectAll();
    QTest::keyClicks(&sheet.client, QStringLiteral("Martin SA"));
    QCOMPARE(sheet.source.text(QStringLiteral("client")), QStringLiteral("Martin SA"));
    sheet.motif.setFocus();
    sheet.motif.selectAll();
    // Deleting all the text stores NULL, not an empty string, as the check below shows.
    QTest::keyClick(&sheet.motif, Qt::Key_Delete);
    QVERIFY(sheet.source.value(QStringLiteral("motif")).isNull());

    // The move saves what was typed; going back shows it again.
    QVERIFY(sheet.source.moveNext());
    QCOMPARE(sheet.client.text(), QStringLiteral("Dubois"));
    // Coming back reloads the stored values, so the NULL motif shows as an empty box.
    QVERIFY(sheet.source.moveFirst());
    QCOMPARE(sheet.client.text(), QStringLiteral("Martin SA"));
    QCOMPARE(sheet.motif.toPlainText(), QString());
    QVERIFY(sheet.source.value(QStringLiteral("motif")).isNull());
}

void BinderTest::labelSetByCodeIsAnEdit()
{
    Sheet sheet;
    QVERIFY(sheet.source.addNew());
    QCOMPARE(sheet.author.text(), QString());
    // As the New command does: the author name goes into the label, and so into the record.
    sheet.binder.setText(&sheet.author, QStringLiteral("nathalie"));
    QCOMPARE(sheet.author.text(), QStringLiteral("nathalie"));
    QVERIFY(sheet.source.isModified());
    // Leaving the new record saves it, and moveLast then lands on it as the third record; its
    // client stays empty because nothing was typed there.
    QVERIFY(sheet.source.moveFirst());
    QVERIFY(sheet.source.moveLast());
    QCOMPARE(sheet.author.text(), QStringLiteral("nathalie"));
    QCOMPARE(sheet.client.text(), QString());

    // An unbound label only shows the text.
    QLabel loose;
    sheet.binder.setText(&loose, QStringLiteral("julien"));
    QCOMPARE(loose.text(), QStringLiteral("julien"));
    // Text put in an unbound label touches no record, so the source stays unmodified.
    QVERIFY(!sheet.source.isModified());
}

void BinderTest::boxesRefuseTextPastTheMaximum()
{
    Sheet sheet;
    // The binder gives the box emetteur's maximum of 50. Of 60 typed keys, the last 10 are
    // refused, both in the box and in the field.
    QCOMPARE(sheet.emetteur.maxLength(), 50);
    sheet.emetteur.setFocus();
    QTest::keyClicks(&sheet.emetteur, QString(60, u'x'));
    QCOMPARE(sheet.emetteur.text().size(), 50);
    QCOMPARE(sheet.source.text(QStringLiteral("emetteur")).size(), 50);

    // A multi-line box drops what goes past its maximum where it was typed.
    sheet.motif.setPlainText(QString(250, u'a'));
    QTextCursor cursor = sheet.motif.textCursor();
    cursor.setPosition(10);
    sheet.motif.setTextCursor(cursor);
    sheet.motif.setFocus();
    QTest::keyClicks(&sheet.motif, QStringLiteral("bcdefghij"));
    // The motif field's maximum is 255. The box starts with 250 characters and the cursor at 10,
    // so only 5 of the 9 typed letters fit: 10 + 5 + 240 = 255, and "ghij" are dropped.
    const QString expected = QString(10, u'a') + QStringLiteral("bcdef") + QString(240, u'a');
    QCOMPARE(sheet.motif.toPlainText(), expected);
    QCOMPARE(sheet.source.text(QStringLiteral("motif")), expected);

    // Text put by code is cut to the field's maximum as well.
    sheet.binder.setText(&sheet.author, QString(300, u'z'));
    // The 300 characters given through the binder are cut to nomauteur's 255 before they reach
    // both the record and the label.
    QCOMPARE(sheet.source.text(QStringLiteral("nomauteur")).size(), 255);
    QCOMPARE(sheet.author.text().size(), 255);
}

void BinderTest::textPutInOtherwiseThanByTypingIsSaved_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("accessibility, one-line box") << "accessible-line";
    QTest::newRow("accessibility, several-lines box") << "accessible-text";
    QTest::newRow("input method commit") << "input-method";
}

void BinderTest::textPutInOtherwiseThanByTypingIsSaved()
{
    QFETCH(QString, how);
    Sheet sheet;
    // Only the accessible-text row uses the multi-line motif box; the other two rows use the
    // one-line client box.
    QWidget* box =
        how == QLatin1String("accessible-text") ? static_cast<QWidget*>(&sheet.motif) : &sheet.client;
    const QString field = box == &sheet.client ? QStringLiteral("client") : QStringLiteral("motif");
    const QString text = QStringLiteral("Dicté à voix haute");
    if (how.startsWith(QLatin1String("accessible"))) {
        // What a screen reader or dictation tool does: it sets the value, nothing is typed.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible);
        accessible->setText(QAccessible::Value, text);
    } else {
        box->setFocus();
        // This cast holds because the input-method row always picks the client QLineEdit.
        static_cast<QLineEdit*>(box)->selectAll();
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(box, &event);
    }
    QCOMPARE(sheet.source.text(field), text);
    // Leaving and returning shows the text was saved to the record, not only shown in the box.
    QVERIFY(sheet.source.moveNext());
    QVERIFY(sheet.source.moveFirst());
    QCOMPARE(sheet.source.text(field), text);
}

void BinderTest::boxesAreReadOnlyWithoutACurrentRecord()
{
    Sheet sheet;
    QVERIFY(!sheet.client.isReadOnly());
    QVERIFY(sheet.source.moveLast());
    QVERIFY(sheet.source.moveNext()); // past the last: no current record
    QVERIFY(sheet.client.isReadOnly());
    QVERIFY(sheet.motif.isReadOnly());
    sheet.client.setFocus();
    // The read-only box refuses these keys, so its text stays empty and nothing is marked
    // modified.
    QTest::keyClicks(&sheet.client, QStringLiteral("lost"));
    QCOMPARE(sheet.client.text(), QString());
    QVERIFY(!sheet.source.isModified());
    // A new record, or a record again, can be typed into.
    QVERIFY(sheet.source.addNew());
    QVERIFY(!sheet.client.isReadOnly());
    QVERIFY(!sheet.motif.isReadOnly());
}

// A text longer than its one-line box is read from its beginning once a
// record is loaded, wherever the cursor was left while typing.
void BinderTest::loadedRecordShowsTheBeginningOfEachBox()
{
    Sheet sheet;
    const QString text = QStringLiteral("Terminal de paiement Ingenico i5100");
    // At 80 pixels wide, the 35-character text overflows the box, which scrolls as the cursor ends
    // up at the far right.
    sheet.client.setFixedWidth(80);
    sheet.client.setFocus();
    sheet.client.selectAll();
    QTest::keyClicks(&sheet.client, text);
    QCOMPARE(sheet.client.cursorPosition(), text.size());
    QVERIFY(sheet.source.moveNext());
    // Typing at the end of the second record leaves that box scrolled and the cursor at its end
    // before moving back.
    QTest::keyClick(&sheet.client, Qt::Key_End);
    QTest::keyClicks(&sheet.client, QStringLiteral(" et fils"));
    QVERIFY(sheet.source.movePrevious());

    QCOMPARE(sheet.client.text(), text);
    QCOMPARE(sheet.client.cursorPosition(), 0);
    QVERIFY(!sheet.client.hasSelectedText());
    // What shows is the first word: once painted, the cursor stands at the box's left edge.
    sheet.client.repaint();
    // A cursor rectangle within 10 pixels of the left edge means the box has scrolled back to the
    // first word.
    QVERIFY(sheet.client.inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < 10);
    QVERIFY(sheet.source.moveNext());
    QCOMPARE(sheet.client.text(), QStringLiteral("Dubois et fils"));
    // The text typed onto "Dubois" was saved on the move, and loading it again also puts the
    // cursor at 0.
    QCOMPARE(sheet.client.cursorPosition(), 0);
}

ORVANE_TEST_MAIN(BinderTest)
#include "tst_binder.moc"
