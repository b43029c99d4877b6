/*
 * Checks the password hashing helper and the two password windows: the prompt that leads to the
 * options dialog, and the change window opened from its General page. Hash tests fix the salt and
 * iteration count to compare exact strings, and the matches table covers stored hashes, plain
 * values left by older installs and malformed values. Window tests type into boxes by object name,
 * queue a message answer on session.dialogs before any action that should warn, then compare the
 * messages, the value stored under Keys::pass and which windows are visible. A plain stored value
 * is rehashed once it has opened the options, and a change is reported as saved only when the
 * write succeeds.
 */
#include "OptionsSession.h"
#include "StoredKeys.h"
#include "TestMain.h"
#include "options/PasswordHash.h"
#include "options/PasswordWindows.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>

using namespace Orvane;
using Testing::OptionsSession;

namespace {
// Message texts are compared verbatim, accents and spacing included.
const QString kIncorrect = QStringLiteral("mot de passe incorrect, réeesayer !");
const QString kOldIncorrect = QStringLiteral("ancien mot de passe incorrect");
const QString kDiffering = QStringLiteral("Deux saisies différentes !");
const QString kCheckInput = QStringLiteral("Veuillez vérifier votre saisie");
const QString kSaved = QStringLiteral("modification enregistrée");
// A fixed 16-byte salt, so make gives the same string on every run and the table rows can hold
// exact expected values.
const QByteArray kSalt("0123456789abcdef");

// A stored value of the table rows: nothing stored, or this text.
using Stored = std::optional<QString>;

// An empty optional writes nothing, while an empty QString stores empty text; a failed QVERIFY
// only returns from this helper, and the calling test goes on with the failure already recorded.
void store(SettingsStore& settings, const Stored& value)
{
    if (value)
        QVERIFY(settings.write(Keys::pass, *value));
}

// The control names of a window in focus order, starting from its first control.
QStringList focusChain(QWidget* first, int count)
{
    // Widgets that cannot take focus, such as labels, are skipped, so only boxes and buttons are
    // named.
    QStringList names;
    QWidget* w = first;
    for (int i = 0; i < count; ++i, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        names << w->objectName();
    }
    return names;
}
} // namespace

// Lets std::optional<QString> serve as a QTest column type through the Stored alias.
Q_DECLARE_METATYPE(Stored)

class PasswordTest : public QObject {
    Q_OBJECT
private slots:
    void hashForm_data();
    void hashForm();
    void freshHashIsSaltedAndSlow();
    void matches_data();
    void matches();

    void windowLayout_data();
    void windowLayout();
    void boxesMaskAndLimit();

    void prompt_data();
    void prompt();
    void wrongEntryStaysUntilTheMenuEmptiesIt();
    void promptCloseBoxDestroysIt();

    void change_data();
    void change();
    void afterAChangeOnlyTheNewPasswordOpens();
    void changeWindowCloseBoxLosesTheBoxes();
    void aPasswordThatCannotBeStoredIsNotReportedAsChanged();
    void changeAfterTheDialogWasClosedShowsItAsCreated();
};

// Known vectors of PBKDF2-HMAC-SHA256 over the UTF-8 of the password.
void PasswordTest::hashForm_data()
{
    // The expected text has four fields separated by '$': the scheme, the iteration count, the
    // salt and the derived key.
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QStringLiteral("lunorix7")
                           << QStringLiteral("pbkdf2-sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$"
                                             "YkagrLo5sSHNDKKTls32NfkferY7jhndAR/b14988GE=");
    QTest::newRow("accents") << QStringLiteral("Hélène")
                             << QStringLiteral("pbkdf2-sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$"
                                               "xngBuXUTxgV6MdVCjmWM28Q8CeDobxeJI541FSrYoo0=");
}

void PasswordTest::hashForm()
{
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(PasswordHash::make(password, kSalt, 1000), expected);
    QVERIFY(PasswordHash::isHash(expected));
}

void PasswordTest::freshHashIsSaltedAndSlow()
{
    // Without salt or count, make draws a new salt each time, so two hashes of the same password
    // differ.
    const QString first = PasswordHash::make(QStringLiteral("secret"));
    const QString second = PasswordHash::make(QStringLiteral("secret"));
    QVERIFY(first != second);
    const QStringList parts = first.split(QLatin1Char('$'));
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[0], QStringLiteral("pbkdf2-sha256"));
    // A fresh hash uses at least 100000 iterations and a 16-byte salt, and its text never contains
    // the password.
    QVERIFY(parts[1].toInt() >= 100000);
    QCOMPARE(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
    QVERIFY(!first.contains(QStringLiteral("secret")));
    QVERIFY(PasswordHash::matches(QStringLiteral("secret"), first));
    // Comparison is case-sensitive: the capital S fails against a hash of the same letters.
    QVERIFY(!PasswordHash::matches(QStringLiteral("Secret"), second));
}

void PasswordTest::matches_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("expected");
    // Built with the fixed salt and a low count so the rows stay fast.
    const QString hashed = PasswordHash::make(QStringLiteral("neuf"), kSalt, 1000);
    QTest::newRow("hash, right") << QStringLiteral("neuf") << hashed << true;
    QTest::newRow("hash, wrong") << QStringLiteral("neuf ") << hashed << false;
    // Typing the stored hash text does not match it: a valid hash is only compared through
    // derivation.
    QTest::newRow("hash text typed as such") << hashed << hashed << false;
    // Plain stored values are compared exactly, with no trimming or case folding.
    QTest::newRow("plain, exact") << QStringLiteral("Ancien") << QStringLiteral("Ancien") << true;
    QTest::newRow("plain, other case") << QStringLiteral("ancien") << QStringLiteral("Ancien") << false;
    QTest::newRow("plain, trailing blank") << QStringLiteral("Ancien ") << QStringLiteral("Ancien") << false;
    QTest::newRow("plain, prefix") << QStringLiteral("Anci") << QStringLiteral("Ancien") << false;
    // An empty stored text matches no typed password.
    QTest::newRow("plain, empty stored") << QStringLiteral("x") << QString() << false;
    // A value that only looks like a hash is an older install's password like any other.
    const QString damaged = QStringLiteral("pbkdf2-sha256$zz$MDEy$YWJj");
    QTest::newRow("damaged hash, typed as is") << damaged << damaged << true;
    QTest::newRow("damaged hash, other text") << QStringLiteral("neuf") << damaged << false;
    const QString endless = QStringLiteral("pbkdf2-sha256$999999999$MDEyMzQ1Njc4OWFiY2RlZg==$"
                                           "YkagrLo5sSHNDKKTls32NfkferY7jhndAR/b14988GE=");
    // With this count the value is not treated as a hash, and compared as plain text it does not
    // match either.
    QTest::newRow("absurd iteration count is no hash") << QStringLiteral("lunorix7") << endless << false;
}

void PasswordTest::matches()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, expected);
    QCOMPARE(PasswordHash::matches(typed, stored), expected);
}

void PasswordTest::windowLayout_data()
{
    // optionpassorv is the prompt window and changepasse the change window; each row name joins
    // window and control.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* window, const char* control, QRect twips, const char* text) {
        QTest::addRow("%s %s", window, control) << QString::fromLatin1(window) << QString::fromLatin1(control)
                                                << twips << QString::fromUtf8(text);
    };
    row("optionpassorv", "Label1", {240, 360, 2895, 255}, "Veuillez entrer le mot de passe :");
    row("optionpassorv", "passoption", {240, 720, 2895, 285}, "");
    row("optionpassorv", "Command1", {1320, 1440, 615, 375}, "ok");
    row("changepasse", "Label1", {480, 480, 2415, 255}, "Ancien mot de passe :");
    row("changepasse", "Text1", {480, 840, 2415, 285}, "");
    row("changepasse", "Label2", {480, 1440, 2415, 255}, "Nouveau mot de passe :");
    row("changepasse", "Text2", {480, 1800, 2415, 285}, "");
    row("changepasse", "Label3", {480, 2400, 2655, 255}, "Confirmer le nouveau mot de passe");
    row("changepasse", "Text3", {480, 2760, 2415, 285}, "");
    row("changepasse", "Command1", {1440, 3480, 495, 375}, "ok");
}

void PasswordTest::windowLayout()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    OptionsSession session;
    // The cast gives both branches of the conditional the same type.
    QWidget* w = window == QLatin1String("optionpassorv") ? static_cast<QWidget*>(session.options().prompt())
                                                          : session.options().changeWindow();
    QWidget* c = OptionsSession::control(w, qPrintable(control));
    QVERIFY(c);
    OptionsSession::verifyPlace(c, twips);
    if (QTest::currentTestFailed())
        return;
    if (auto* label = qobject_cast<QLabel*>(c))
        QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(c)) {
        QCOMPARE(button->text(), text);
        // Every push button in these windows must be the default button.
        QVERIFY(button->isDefault());
    }
}

void PasswordTest::boxesMaskAndLimit()
{
    OptionsSession session;
    QWidget* prompt = session.options().prompt();
    QWidget* change = session.options().changeWindow();
    // Free windows of their own, created hidden, with their inner sizes and captions.
    for (QWidget* w : {prompt, change}) {
        QVERIFY(w->isWindow());
        QVERIFY(!w->parentWidget());
        QVERIFY(!w->isVisible());
    }
    QCOMPARE(prompt->size(), QSize(px(3420), px(2010)));
    QCOMPARE(change->size(), QSize(px(3255), px(4065)));
    QCOMPARE(prompt->windowTitle(), QStringLiteral("Mot de passe"));
    // The change window's title is blank once trimmed.
    QCOMPARE(change->windowTitle().trimmed(), QString());

    auto* entry = OptionsSession::control<QLineEdit>(prompt, "passoption");
    // The prompt entry accepts 24 characters, while the change boxes keep only the first ten.
    QTest::keyClicks(entry, QStringLiteral("unmotdepassebienpluslong"));
    QCOMPARE(entry->text(), QStringLiteral("unmotdepassebienpluslong"));
    QCOMPARE(entry->displayText(), QString(24, QLatin1Char('*')));
    for (const char* name : {"Text1", "Text2", "Text3"}) {
        auto* box = OptionsSession::control<QLineEdit>(change, name);
        QTest::keyClicks(box, QStringLiteral("abcdefghijkl"));
        QCOMPARE(box->text(), QStringLiteral("abcdefghij"));
        QCOMPARE(box->displayText(), QStringLiteral("**********"));
    }
    // Focus starts at the first box and reaches the ok button last.
    QCOMPARE(focusChain(entry, 2), QStringList({"passoption", "Command1"}));
    QCOMPARE(focusChain(OptionsSession::control(change, "Text1"), 4),
             QStringList({"Text1", "Text2", "Text3", "Command1"}));
}

void PasswordTest::prompt_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("opens");
    // With nothing stored, the built-in password opens, compared exactly.
    QTest::newRow("built-in, exact") << Stored() << QStringLiteral("lunorix7") << true;
    QTest::newRow("built-in, other case") << Stored() << QStringLiteral("Lunorix7") << false;
    QTest::newRow("built-in, trailing blank") << Stored() << QStringLiteral("lunorix7 ") << false;
    QTest::newRow("empty entry") << Stored() << QString() << false;
    // A stored empty text replaces the built-in password, and it refuses an empty entry as well.
    QTest::newRow("stored empty text refuses the built-in")
        << Stored(QString()) << QStringLiteral("lunorix7") << false;
    QTest::newRow("stored empty text refuses an empty entry") << Stored(QString()) << QString() << false;
    QTest::newRow("older install's plain value")
        << Stored(QStringLiteral("Vieux")) << QStringLiteral("Vieux") << true;
    QTest::newRow("plain value replaces the built-in")
        << Stored(QStringLiteral("Vieux")) << QStringLiteral("lunorix7") << false;
    QTest::newRow("hash") << Stored(PasswordHash::make(QStringLiteral("neuf"), kSalt, 1000))
                          << QStringLiteral("neuf") << true;
    QTest::newRow("hash, wrong") << Stored(PasswordHash::make(QStringLiteral("neuf"), kSalt, 1000))
                                 << QStringLiteral("lunorix7") << false;
}

void PasswordTest::prompt()
{
    QFETCH(Stored, stored);
    QFETCH(QString, typed);
    QFETCH(bool, opens);
    OptionsSession session;
    store(session.settings(), stored);
    QWidget* prompt = session.openPrompt();
    QVERIFY(prompt && prompt->isVisible());
    // A message answer is queued only when a refusal is expected, and allAnswered then shows that
    // it was used.
    if (!opens)
        session.dialogs.answerMessage();
    OptionsSession::typeAndEnter(prompt, "passoption", typed);
    QVERIFY(session.dialogs.allAnswered());
    if (opens) {
        QVERIFY(session.dialogs.asked().isEmpty());
        QVERIFY(!prompt->isVisible());
        // On success no message is shown, the prompt hides, and the options dialog is created and
        // shown.
        QVERIFY(session.options().existingDialog() && session.options().existingDialog()->isVisible());
        // The entry stays until the prompt is next opened.
        QCOMPARE(OptionsSession::control<QLineEdit>(prompt, "passoption")->text(), typed);
    } else {
        // On failure exactly one message appears, with the title "orvane3", and the prompt stays
        // open.
        QCOMPARE(session.dialogs.messages(), QStringList{kIncorrect});
        QCOMPARE(session.dialogs.asked().constFirst().title, QStringLiteral("orvane3"));
        QVERIFY(prompt->isVisible());
        QCOMPARE(OptionsSession::control<QLineEdit>(prompt, "passoption")->text(), typed);
        QVERIFY(!session.options().existingDialog());
    }
    // The prompt writes no password, except that a plain value an older install
    // left is stored hashed once it has opened the options.
    const std::optional<QString> after = session.settings().stored(Keys::pass);
    // Only a plain stored value that actually opened the options is rewritten as a hash; every
    // other case leaves the store as it was.
    if (opens && stored && !PasswordHash::isHash(*stored)) {
        QVERIFY(after && PasswordHash::isHash(*after));
        QVERIFY(!after->contains(*stored));
        QVERIFY(PasswordHash::matches(typed, *after));
    } else {
        QCOMPARE(after, stored);
    }
}

void PasswordTest::wrongEntryStaysUntilTheMenuEmptiesIt()
{
    OptionsSession session;
    QWidget* prompt = session.openPrompt();
    // The answer for the warning that the wrong entry raises.
    session.dialogs.answerMessage();
    OptionsSession::typeAndEnter(prompt, "passoption", QStringLiteral("faux"));
    auto* entry = OptionsSession::control<QLineEdit>(prompt, "passoption");
    QCOMPARE(entry->displayText(), QStringLiteral("****"));
    // Opening the prompt again returns the same window with its entry emptied.
    QCOMPARE(session.openPrompt(), prompt);
    QVERIFY(prompt->isVisible());
    QCOMPARE(entry->text(), QString());
    // A right password after a wrong one opens the dialog.
    OptionsSession::typeAndEnter(prompt, "passoption", QStringLiteral("lunorix7"));
    QVERIFY(session.options().existingDialog()->isVisible());
}

void PasswordTest::promptCloseBoxDestroysIt()
{
    OptionsSession session;
    QPointer<QWidget> prompt = session.openPrompt();
    QTest::keyClicks(OptionsSession::control(prompt, "passoption"), QStringLiteral("abc"));
    // Escape does nothing to it.
    QTest::keyClick(prompt, Qt::Key_Escape);
    QVERIFY(prompt && prompt->isVisible());
    // The close box destroys the prompt, so the next open builds a new one with an empty entry.
    OptionsSession::closeByBox(prompt);
    QVERIFY(!prompt);
    QWidget* fresh = session.openPrompt();
    QVERIFY(fresh && fresh->isVisible());
    QCOMPARE(OptionsSession::control<QLineEdit>(fresh, "passoption")->text(), QString());
}

void PasswordTest::change_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    const QString builtIn = QStringLiteral("lunorix7");
    const QString neuf = QStringLiteral("neuf");
    // The old password is checked first: a wrong one is reported even when the new entries differ.
    QTest::newRow("old wrong") << Stored() << QStringLiteral("Lunorix7") << neuf << neuf << kOldIncorrect;
    QTest::newRow("old wrong comes before differing")
        << Stored() << QString() << neuf << QStringLiteral("nef") << kOldIncorrect;
    QTest::newRow("differing in one character")
        << Stored() << builtIn << QStringLiteral("abcd") << QStringLiteral("abce") << kDiffering;
    // Differing entries are reported before empty ones; only when both new entries are empty does
    // the "check your input" message appear.
    QTest::newRow("new empty, confirmation not") << Stored() << builtIn << QString() << neuf << kDiffering;
    QTest::newRow("both empty") << Stored() << builtIn << QString() << QString() << kCheckInput;
    QTest::newRow("nothing stored") << Stored() << builtIn << neuf << neuf << kSaved;
    // Here a stored empty text still lets the built-in password through, unlike the prompt, where
    // it refuses it.
    QTest::newRow("stored empty text takes the built-in")
        << Stored(QString()) << builtIn << neuf << neuf << kSaved;
    QTest::newRow("older install's plain value")
        << Stored(QStringLiteral("Vieux")) << QStringLiteral("Vieux") << neuf << neuf << kSaved;
    // The old box keeps ten characters, so a stored plain value of twelve can never match what is
    // typed.
    QTest::newRow("plain value longer than ten cannot be typed")
        << Stored(QStringLiteral("motdepasse12")) << QStringLiteral("motdepasse12") << neuf << neuf
        << kOldIncorrect;
    // A new password of exactly ten characters fits in the box whole.
    QTest::newRow("hash") << Stored(PasswordHash::make(QStringLiteral("ancien"), kSalt, 1000))
                          << QStringLiteral("ancien") << QStringLiteral("dixcaracts")
                          << QStringLiteral("dixcaracts") << kSaved;
}

void PasswordTest::change()
{
    QFETCH(Stored, stored);
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    OptionsSession session;
    OptionsDialog* dialog = session.openDialog();
    QVERIFY(dialog);
    session.click(dialog, "optiongeneral");
    session.click(dialog, "Command2");
    QWidget* change = OptionsSession::window("changepasse");
    QVERIFY(change && change->isVisible());
    QVERIFY(dialog->isVisible());
    // The value as it may have been written to the store from outside.
    store(session.settings(), stored);

    QTest::keyClicks(OptionsSession::control(change, "Text1"), oldPassword);
    QTest::keyClicks(OptionsSession::control(change, "Text2"), newPassword);
    session.dialogs.answerMessage();
    // Return in the confirmation box presses "ok".
    OptionsSession::typeAndEnter(change, "Text3", confirmation);
    QVERIFY(session.dialogs.allAnswered());
    QCOMPARE(session.dialogs.messages(), QStringList{message});
    QCOMPARE(session.dialogs.asked().constFirst().title, QStringLiteral("orvane3"));

    // The program never empties the boxes.
    const QStringList typed{oldPassword.left(10), newPassword, confirmation};
    QStringList boxes;
    for (const char* name : {"Text1", "Text2", "Text3"})
        boxes << OptionsSession::control<QLineEdit>(change, name)->text();
    QCOMPARE(boxes, typed);

    // On success the hash of the new password is stored and the change window hides while the
    // dialog stays; otherwise the store is unchanged and the window stays open.
    if (message == kSaved) {
        const QString written = session.settings().stored(Keys::pass).value_or(QString());
        QVERIFY(PasswordHash::isHash(written));
        QVERIFY(!written.contains(newPassword));
        QVERIFY(PasswordHash::matches(newPassword, written));
        QVERIFY(!change->isVisible());
        QVERIFY(dialog->isVisible());
    } else {
        QCOMPARE(session.settings().stored(Keys::pass), stored);
        QVERIFY(change->isVisible());
    }
}

void PasswordTest::afterAChangeOnlyTheNewPasswordOpens()
{
    OptionsSession session;
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "optiongeneral");
    session.click(dialog, "Command2");
    QWidget* change = OptionsSession::window("changepasse");
    QTest::keyClicks(OptionsSession::control(change, "Text1"), QStringLiteral("lunorix7"));
    QTest::keyClicks(OptionsSession::control(change, "Text2"), QStringLiteral("Neuf"));
    session.dialogs.answerMessage();
    // The new password is "Neuf" with a capital N, so the lowercase form must be refused below.
    OptionsSession::typeAndEnter(change, "Text3", QStringLiteral("Neuf"));
    QCOMPARE(session.dialogs.messages(), QStringList{kSaved});
    QVERIFY(!change->isVisible());
    QVERIFY(dialog->isVisible());

    session.dialogs.clear();
    session.dialogs.answerMessage();
    // openDialog with a text types it into the prompt; a refusal leaves the prompt visible.
    session.openDialog(QStringLiteral("lunorix7"));
    QCOMPARE(session.dialogs.messages(), QStringList{kIncorrect});
    QVERIFY(OptionsSession::window("optionpassorv")->isVisible());
    session.dialogs.clear();
    session.dialogs.answerMessage();
    session.openDialog(QStringLiteral("neuf"));
    QCOMPARE(session.dialogs.messages(), QStringList{kIncorrect});
    session.dialogs.clear();
    // Only the new password opens, and it returns the same dialog without any message.
    QCOMPARE(session.openDialog(QStringLiteral("Neuf")), dialog);
    QVERIFY(session.dialogs.asked().isEmpty());
    QVERIFY(!OptionsSession::window("optionpassorv")->isVisible());

    // Reopened, the change window shows what was typed at the last change.
    session.click(dialog, "Command2");
    // The change window was only hidden after the save, so the same object comes back.
    QCOMPARE(OptionsSession::window("changepasse"), change);
    QVERIFY(change->isVisible());
    QCOMPARE(OptionsSession::control<QLineEdit>(change, "Text1")->text(), QStringLiteral("lunorix7"));
    QCOMPARE(OptionsSession::control<QLineEdit>(change, "Text3")->text(), QStringLiteral("Neuf"));
}

void PasswordTest::changeWindowCloseBoxLosesTheBoxes()
{
    OptionsSession session;
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "optiongeneral");
    session.click(dialog, "Command2");
    QPointer<QWidget> change = OptionsSession::window("changepasse");
    QTest::keyClicks(OptionsSession::control(change, "Text1"), QStringLiteral("lunorix7"));
    QTest::keyClicks(OptionsSession::control(change, "Text2"), QStringLiteral("neuf"));
    QTest::keyClicks(OptionsSession::control(change, "Text3"), QStringLiteral("neuf"));
    // The close box destroys the change window without saving anything, and the options dialog
    // stays open.
    OptionsSession::closeByBox(change);
    QVERIFY(!change);
    QVERIFY(!session.settings().stored(Keys::pass));
    QVERIFY(dialog->isVisible());
    // A new change window is built with empty boxes.
    session.click(dialog, "Command2");
    QWidget* fresh = OptionsSession::window("changepasse");
    QVERIFY(fresh && fresh->isVisible());
    for (const char* name : {"Text1", "Text2", "Text3"})
        QCOMPARE(OptionsSession::control<QLineEdit>(fresh, name)->text(), QString());
}

void PasswordTest::aPasswordThatCannotBeStoredIsNotReportedAsChanged()
{
    OptionsSession session;
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "optiongeneral");
    session.click(dialog, "Command2");
    QWidget* change = OptionsSession::window("changepasse");
    // A folder where the options file should be: every write fails.
    const QString file = session.settings().filePath("option");
    QFile::remove(file);
    QVERIFY(QDir().mkpath(file));
    QTest::keyClicks(OptionsSession::control(change, "Text1"), QStringLiteral("lunorix7"));
    QTest::keyClicks(OptionsSession::control(change, "Text2"), QStringLiteral("neuf"));
    QTest::keyClicks(OptionsSession::control(change, "Text3"), QStringLiteral("neuf"));
    session.dialogs.answerMessage();
    // Text3 already holds the confirmation, so only Return is pressed.
    QTest::keyClick(OptionsSession::control(change, "Text3"), Qt::Key_Return);
    // The failure message comes last, the saved message is never shown, and the window keeps its
    // boxes.
    QCOMPARE(session.dialogs.messages().last(), QStringLiteral("Le mot de passe n'a pas pu être enregistré"));
    QVERIFY(!session.dialogs.messages().contains(kSaved));
    QVERIFY(change->isVisible());
    QCOMPARE(OptionsSession::control<QLineEdit>(change, "Text2")->text(), QStringLiteral("neuf"));
}

void PasswordTest::changeAfterTheDialogWasClosedShowsItAsCreated()
{
    OptionsSession session;
    // Every sheet-use flag stored off: a prepared dialog would show them unticked.
    for (const SettingKey* key :
         {&Testing::Stored::affichepret, &Testing::Stored::afficheretour, &Testing::Stored::afficheappels,
          &Testing::Stored::nomlocation, &Testing::Stored::nomvente})
        session.settings().write(*key, QStringLiteral("0"));
    QPointer<OptionsDialog> dialog = session.openDialog();
    // The first dialog was prepared from the stored "0", so Check5 is unticked.
    QVERIFY(!dialog->checkBox("Check5")->isChecked());
    session.click(dialog, "optiongeneral");
    session.click(dialog, "Command2");
    QWidget* change = OptionsSession::window("changepasse");
    // Closing the dialog by its box destroys it, while the change window stays on screen.
    OptionsSession::closeByBox(dialog);
    QVERIFY(!dialog);
    QVERIFY(change->isVisible());

    QTest::keyClicks(OptionsSession::control(change, "Text1"), QStringLiteral("lunorix7"));
    QTest::keyClicks(OptionsSession::control(change, "Text2"), QStringLiteral("neuf"));
    session.dialogs.answerMessage();
    OptionsSession::typeAndEnter(change, "Text3", QStringLiteral("neuf"));
    // A successful change shows a dialog again; the old one is gone, so a new one is created.
    OptionsDialog* fresh = session.options().existingDialog();
    QVERIFY(fresh && fresh->isVisible());
    // Not prepared: the ticks of a new dialog, and no page shown.
    QVERIFY(fresh->checkBox("Check5")->isChecked());
    QVERIFY(fresh->checkBox("Check11")->isChecked());
    QVERIFY(!fresh->checkBox("Check5")->isVisibleTo(fresh));
    QVERIFY(!OptionsSession::control(fresh, "changer")->isVisibleTo(fresh));
}

ORVANE_TEST_MAIN(PasswordTest)
#include "tst_password.moc"
