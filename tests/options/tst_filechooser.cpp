/*
 * Tests the platform file chooser by driving the real QFileDialog that QtDialogs opens. openFile
 * and saveFile block in the dialog's modal loop, so each test first queues a zero-delay timer
 * whose lambda finds the dialog as the active modal widget, reads or operates it, then rejects or
 * accepts it so the blocking call returns. Results are captured by reference into locals and
 * compared only after that call. look wraps this pattern for reading filter entries and per-entry
 * listings; FileRequest is built as filter text, entry index and name, with an optional folder.
 */
#include "TestMain.h"
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Orvane;

namespace {

// Caption and pattern alternate between bars, so these six parts give three entries, and the tests
// expect index 3 to pick the third one.
const QString kFirstDatabaseFilter =
    QStringLiteral("Tous les fichiers (*.*)|*.*|fichiers Access(*.mdb)|*.mdb|Base Orvane "
                   "v3.00(orvane2001v3.mdb)|orvane2001v3.mdb");
const QString kPictureFilter =
    QStringLiteral("Tous les fichiers (*.*)|*.*|Fichiers jpg(*.jpg)|*.jpg|Fichiers Bitmap (*.bmp)|*.bmp");

// What the user sees in the real file dialog: its filter entries, the one shown
// first, the name box, and the files listed under each entry.
struct Seen {
    QStringList entries;
    QString current;
    QString name;
    // One sorted name list per filter entry, in entry order.
    QList<QStringList> listed;
};

// Reads the dialog's internal list view under its root index, column 0 only; with no such view the
// list is empty. Sorting makes the comparisons independent of display order.
QStringList listedFiles(QFileDialog* dialog)
{
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    if (!view)
        return names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

// Opens the platform dialog in `folder`, looks at it under each filter entry, then cancels it.
Seen look(const QString& folder, const FileRequest& request, std::optional<QString>* result)
{
    Seen seen;
    // Runs inside openFile's modal loop, so `seen` is still alive when it is filled by reference.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(combo);
        for (int i = 0; i < combo->count(); ++i)
            seen.entries << combo->itemText(i);
        // Read before any entry is changed, so it reflects the index the request asked for.
        seen.current = combo->currentText();
        seen.name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        dialog->setDirectory(folder);
        for (int i = 0; i < combo->count(); ++i) {
            combo->setCurrentIndex(i);
            // setCurrentIndex does not emit activated, so it is emitted here as a user's pick
            // would.
            combo->activated(i);
            // The folder is read in the background; wait until its listing settles.
            QStringList names;
            // Up to 50 polls of 20 ms, about one second: stops when two readings in a row match
            // and are non-empty, so an entry that lists nothing spends the whole budget.
            for (int tries = 0; tries < 50; ++tries) {
                QTest::qWait(20);
                const QStringList now = listedFiles(dialog);
                if (now == names && !now.isEmpty())
                    break;
                names = now;
            }
            seen.listed << names;
        }
        // Cancelling makes openFile return, with nothing chosen.
        dialog->reject();
    });
    QtDialogs dialogs;
    *result = dialogs.openFile(nullptr, request);
    return seen;
}

} // namespace

class FileChooserTest : public QObject {
    Q_OBJECT
private slots:
    void filterEntriesAsWritten();
    void modalToItsWindowOnly();
    void opensInTheFolderAsked();
    void saveAsksBeforeReplacing();
};

void FileChooserTest::filterEntriesAsWritten()
{
    QTemporaryDir dir;
    for (const char* name : {"orvane2001v3.mdb", "autre.mdb", "LISEZMOI", "fond.jpg", "fond.bmp"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // QStringList::sort is case-sensitive, so "LISEZMOI" sorts before the lowercase names.
    const QStringList all{"LISEZMOI", "autre.mdb", "fond.bmp", "fond.jpg", "orvane2001v3.mdb"};

    std::optional<QString> result;
    Seen seen =
        look(dir.path(), {kFirstDatabaseFilter, 3, dir.filePath(QStringLiteral("autre.mdb"))}, &result);
    QVERIFY(!result);
    QCOMPARE(seen.entries, QStringList({"Tous les fichiers (*.*)", "fichiers Access(*.mdb)",
                                        "Base Orvane v3.00(orvane2001v3.mdb)"}));
    QCOMPARE(seen.current, QStringLiteral("Base Orvane v3.00(orvane2001v3.mdb)"));
    QCOMPARE(seen.name, QStringLiteral("autre.mdb"));
    QCOMPARE(seen.listed.value(0), all);
    QCOMPARE(seen.listed.value(1), QStringList({"autre.mdb", "orvane2001v3.mdb"}));
    // The pattern is a whole file name, so it matches that one file only.
    QCOMPARE(seen.listed.value(2), QStringList({"orvane2001v3.mdb"}));

    // Index 2 picks the jpg entry, the second; the empty name leaves the name box unchecked.
    seen = look(dir.path(), {kPictureFilter, 2, QString()}, &result);
    QCOMPARE(seen.entries,
             QStringList({"Tous les fichiers (*.*)", "Fichiers jpg(*.jpg)", "Fichiers Bitmap (*.bmp)"}));
    QCOMPARE(seen.current, QStringLiteral("Fichiers jpg(*.jpg)"));
    QCOMPARE(seen.listed.value(0), all);
    QCOMPARE(seen.listed.value(1), QStringList({"fond.jpg"}));
    QCOMPARE(seen.listed.value(2), QStringList({"fond.bmp"}));
}

// The folder asked for is shown, a hidden one (the demo registers' under
// ~/.local) included, unless the name given carries its own.
void FileChooserTest::opensInTheFolderAsked()
{
    QTemporaryDir dir;
    // A dot-named folder, so the dialog must show a hidden directory.
    const QString hidden = dir.filePath(QStringLiteral(".local/share/orvane"));
    QVERIFY(QDir().mkpath(hidden));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("autre"))));
    QFile(hidden + QStringLiteral("/orvane2001v3.mdb")).open(QIODevice::WriteOnly);
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QString(), hidden},
        {dir.filePath(QStringLiteral("autre/base.mdb")), dir.filePath(QStringLiteral("autre"))},
    };
    for (const auto& [name, shown] : cases) {
        QString seen;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            seen = dialog->directory().absolutePath();
            dialog->reject();
        });
        QtDialogs dialogs;
        FileRequest request{kFirstDatabaseFilter, 3, name};
        // Set after the brace form, which fills only filter, index and name.
        request.folder = hidden;
        QVERIFY(!dialogs.openFile(nullptr, request));
        // First case: no name, so the requested folder is shown. Second: the name's own folder
        // wins over `request.folder`.
        QCOMPARE(seen, shown);
    }
}

// The chooser blocks the window that opened it (the options dialog) and no
// other: the main window stays usable while it is open.
void FileChooserTest::modalToItsWindowOnly()
{
    // Plays the options dialog: the chooser's parent, holding one button. `elsewhere` is a
    // separate top-level window.
    QWidget options;
    auto* inOptions = new QPushButton(QStringLiteral("dans options"), &options);
    QPushButton elsewhere(QStringLiteral("ailleurs"));
    for (QWidget* w : {&options, static_cast<QWidget*>(&elsewhere)}) {
        w->resize(200, 100);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    QSignalSpy optionsClicked(inOptions, &QPushButton::clicked);
    QSignalSpy elsewhereClicked(&elsewhere, &QPushButton::clicked);
    // A click as the window system delivers it, which a modal window may refuse.
    const auto click = [](QPushButton* button) {
        // Clicks through the window handle at the button's centre, so the event travels the
        // window-system path where modality can block it; a direct widget click would skip that
        // check.
        QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(button->window(), button->rect().center()));
    };

    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        modality = dialog->windowModality();
        parent = dialog->parentWidget();
        // Both clicks land while the chooser is open: the one outside its parent should count, the
        // one inside should not.
        click(&elsewhere);
        click(inOptions);
        dialog->reject();
    });
    QtDialogs dialogs;
    QVERIFY(!dialogs.openFile(&options, {kPictureFilter, 2, QString()}));
    QCOMPARE(modality, Qt::WindowModal);
    QCOMPARE(parent, &options);
    QCOMPARE(elsewhereClicked.size(), 1);
    QCOMPARE(optionsClicked.size(), 0);
}

// What the export window relies on: the save dialog asks before it gives a
// file that exists. No keeps the dialog open; Yes gives the file.
void FileChooserTest::saveAsksBeforeReplacing()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("liste.csv"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QStringList asked;
    // Each answer is queued before the accept that opens the confirmation box, so the timer fires
    // inside that box's own modal loop. The button is captured by value because the timer outlives
    // this call.
    const auto answerNext = [&asked](QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [&asked, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box && box->button(button));
            asked << box->text();
            box->button(button)->click();
        });
    };
    bool openAfterNo = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->setDirectory(dir.path());
        dialog->selectFile(existing);
        answerNext(QMessageBox::No);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, as its Save button does
        // Read after No was answered: the save dialog must still be showing.
        openAfterNo = dialog->isVisible();
        answerNext(QMessageBox::Yes);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, as its Save button does
    });
    QtDialogs dialogs;
    const std::optional<QString> chosen =
        dialogs.saveFile(nullptr, {QStringLiteral("Fichiers CSV|*.csv"), 1, QStringLiteral("liste.csv")});
    QCOMPARE(asked.size(), 2);
    QVERIFY2(asked[0].contains(QStringLiteral("liste.csv")), qPrintable(asked[0]));
    QVERIFY(openAfterNo);
    // Yes gives back the existing file's full path.
    QCOMPARE(chosen, std::optional<QString>(existing));
}

ORVANE_TEST_MAIN(FileChooserTest)
#include "tst_filechooser.moc"
