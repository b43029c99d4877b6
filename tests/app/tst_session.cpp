/*
 * Drives the application's start-up name prompt as a user would, by finding its widgets by object
 * name, clicking and typing. Each test then checks what the temporary settings store holds and
 * whether the main window appeared. Every test builds its own Startup, whose constructor starts
 * the App, so the session window exists before the first step. Message boxes go to
 * ScriptedDialogs, which must be given their answers before the action that raises them. Each
 * `_data` slot declares columns and rows that the test slot of the same name reads with QFETCH,
 * and each row runs the body with a new fixture.
 */
#include "ScriptedDialogs.h"
#include "StoredKeys.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/SessionWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Orvane;

// The start-up window over a temporary settings store, driven as a user would.
struct Startup {
    // Declared before `app` so the settings and dialogs exist when App is built from them, and are
    // destroyed after it.
    Testing::TestEnvironment env;
    Testing::ScriptedDialogs dialogs;
    // Held by pointer so closingBeforeANameEndsTheProgram can hand `app.get()` to QSignalSpy.
    std::unique_ptr<App> app = std::make_unique<App>(env.settings(), dialogs);

    // The session window must exist before any test step, since every helper below reaches widgets
    // through it.
    Startup() { app->start(); }
    SessionWindow* session() { return app->session(); }
    // Looks the widget up by object name on each call, so it returns null if no child of the
    // session window carries that name.
    QLineEdit* nameBox() { return session()->findChild<QLineEdit*>(QStringLiteral("entreesaisie")); }
    QPushButton* ok() { return session()->findChild<QPushButton*>(QStringLiteral("okutilisateur")); }
    // Sets the text in one step rather than typing it; typing with Return is checked separately in
    // enterConfirmsAndNameIsStoredUntrimmed.
    void confirm(const QString& name)
    {
        nameBox()->setText(name);
        QTest::mouseClick(ok(), Qt::LeftButton);
    }
};

class SessionTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs these private slots as test functions, and feeds the rows of each `_data` slot
    // to the slot of the same name.
    void designState();
    void emptyNameIsRefusedAndNothingStored();
    void enterConfirmsAndNameIsStoredUntrimmed_data();
    void enterConfirmsAndNameIsStoredUntrimmed();
    void flagsShowOrHideThreeButtons_data();
    void flagsShowOrHideThreeButtons();
    void closingBeforeANameEndsTheProgram();
};

void SessionTest::designState()
{
    Startup s;
    SessionWindow* session = s.session();
    QVERIFY(session->isVisible());
    QVERIFY(session->isWindow());
    QCOMPARE(session->objectName(), QStringLiteral("session"));
    QCOMPARE(session->windowTitle(), QStringLiteral("Ouverture de session Orvane"));
    // QApplication::focusWidget reports focus only for the active window, so the wait must come
    // before the focus check.
    QVERIFY(QTest::qWaitForWindowActive(session));
    QCOMPARE(QApplication::focusWidget(), s.nameBox());
    QVERIFY(s.nameBox()->text().isEmpty());

    auto* label = session->findChild<QLabel*>(QStringLiteral("nomutilisateur"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Nom d'utilisateur :"));
    QCOMPARE(label->font().pointSizeF(), 12.0);
    QVERIFY(label->font().bold());
    // The caption names the box for assistive technologies, and sits above it.
    QCOMPARE(label->buddy(), s.nameBox());
    // A geometry's bottom no lower than the next widget's top stacks caption, box and button from
    // top to bottom.
    QVERIFY(label->geometry().bottom() <= s.nameBox()->geometry().top());
    QVERIFY(s.nameBox()->geometry().bottom() <= s.ok()->geometry().top());
    QCOMPARE(s.ok()->text(), QStringLiteral("ok"));
    QVERIFY(s.ok()->isDefault());
    // Tab from the name box must reach the ok button next.
    QCOMPARE(s.nameBox()->nextInFocusChain(), s.ok());

    // Nothing but the start-up window exists at start.
    QVERIFY(!s.app->mainWindow());
}

void SessionTest::emptyNameIsRefusedAndNothingStored()
{
    Startup s;
    // The answer is queued first because the refusal message is raised inside the click that
    // follows.
    s.dialogs.answerMessage();
    s.confirm(QString());
    QCOMPARE(s.dialogs.messages(), QStringList{QStringLiteral("Veuillez entrer votre nom svp ")});
    // The refusal is the only dialog asked here, so the first entry describes it.
    const Testing::AskedDialog& asked = s.dialogs.asked().constFirst();
    QCOMPARE(asked.title, QStringLiteral("orvane3"));
    QCOMPARE(asked.buttons, Buttons::Ok);
    // `stored` yields an empty optional when the key was never written, so nothing was saved for
    // the refused name.
    QVERIFY(!s.env.settings().stored(Keys::util));
    QVERIFY(!s.app->mainWindow());
    QVERIFY(s.session()->isVisible());

    // The user may type a name and confirm again.
    s.confirm(QStringLiteral("Dupont"));
    QCOMPARE(s.env.settings().stored(Keys::util), std::optional<QString>(QStringLiteral("Dupont")));
    QVERIFY(s.session()->isHidden());
    QVERIFY(s.app->mainWindow() && s.app->mainWindow()->isVisible());
    QVERIFY(s.app->mainWindow()->isMaximized());
    // Every queued answer must have been used, which is true here because the single refusal
    // consumed it.
    QVERIFY(s.dialogs.allAnswered());
}

// A single blank is not an empty name, so it is accepted, and the blanks around "Martin" must
// survive into the store.
void SessionTest::enterConfirmsAndNameIsStoredUntrimmed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("single blank") << QStringLiteral(" ");
    QTest::newRow("blanks around") << QStringLiteral("  Martin ");
    QTest::newRow("plain") << QStringLiteral("Dupont");
}

void SessionTest::enterConfirmsAndNameIsStoredUntrimmed()
{
    QFETCH(QString, name);
    Startup s;
    // A value left by an earlier run is written first, so the comparison proves that this confirm
    // replaced it.
    s.env.settings().write(Keys::util, QStringLiteral("previous run"));
    QVERIFY(QTest::qWaitForWindowActive(s.session()));
    // Types key by key and ends with Return, so no click on ok takes part in confirming.
    QTest::keyClicks(s.nameBox(), name);
    QTest::keyClick(s.nameBox(), Qt::Key_Return);
    QCOMPARE(s.env.settings().stored(Keys::util), std::optional<QString>(name));
    QVERIFY(s.app->mainWindow());
}

void SessionTest::flagsShowOrHideThreeButtons_data()
{
    // A null text stands for a flag that is not stored at all.
    QTest::addColumn<QString>("pret");
    QTest::addColumn<QString>("retour");
    QTest::addColumn<QString>("appels");
    QTest::addColumn<QString>("shown"); // which of "Prêt", "Retour", "Appels" are shown, as P R A

    // A null QString, unlike the empty text in the "stored empty" row: null means the flag is not
    // written, "" means it is written as empty text.
    const QString absent;
    // In these rows only "0" hides a button; "1", "2", letters and empty text leave it shown. For
    // example, "mixed" writes 1, 0 and 2, so Prêt and Appels stay and Retour goes, giving "PA".
    QTest::newRow("first run") << absent << absent << absent << "PRA";
    QTest::newRow("pret off, others absent") << "0" << absent << absent << "RA";
    QTest::newRow("all off") << "0"
                             << "0"
                             << "0"
                             << "";
    QTest::newRow("all on") << "1"
                            << "1"
                            << "1"
                            << "PRA";
    QTest::newRow("all 2 leave as designed") << "2"
                                             << "2"
                                             << "2"
                                             << "PRA";
    QTest::newRow("letters leave as designed") << "oui"
                                               << "x"
                                               << "vrai"
                                               << "PRA";
    QTest::newRow("stored empty leaves as designed") << ""
                                                     << ""
                                                     << ""
                                                     << "PRA";
    QTest::newRow("mixed") << "1"
                           << "0"
                           << "2"
                           << "PA";
}

void SessionTest::flagsShowOrHideThreeButtons()
{
    QFETCH(QString, pret);
    QFETCH(QString, retour);
    QFETCH(QString, appels);
    QFETCH(QString, shown);
    Startup s;
    SettingsStore& settings = s.env.settings();
    // Each key is paired with the value fetched for it, so one loop writes the three flags.
    const std::pair<const SettingKey&, const QString&> flags[] = {{Testing::Stored::affichepret, pret},
                                                                  {Testing::Stored::afficheretour, retour},
                                                                  {Testing::Stored::afficheappels, appels}};
    for (const auto& [key, value] : flags)
        if (!value.isNull())
            settings.write(key, value);
    // The start-up leaves "Location" and "Vente" alone whatever their flags hold.
    settings.write(Testing::Stored::nomlocation, QStringLiteral("0"));
    settings.write(Testing::Stored::nomvente, QStringLiteral("0"));

    s.confirm(QStringLiteral("Dupont"));
    MainWindow* main = s.app->mainWindow();
    QVERIFY(main);
    // `!isHidden()` is compared with the letter's presence, so a button must be shown exactly when
    // its letter is in `shown`.
    QCOMPARE(!main->button("Command2")->isHidden(), shown.contains(u'P'));
    QCOMPARE(!main->button("Command3")->isHidden(), shown.contains(u'R'));
    QCOMPARE(!main->button("Gestionappels")->isHidden(), shown.contains(u'A'));
    QVERIFY(!main->button("location")->isHidden());
    QVERIFY(!main->button("vente")->isHidden());
}

void SessionTest::closingBeforeANameEndsTheProgram()
{
    Startup s;
    // The spy is attached before the close so the single emission is counted.
    QSignalSpy quit(s.app.get(), &App::quitRequested);
    // `close()` returning true means the window accepted being closed.
    QVERIFY(s.session()->close());
    QCOMPARE(quit.count(), 1);
    QVERIFY(!s.app->mainWindow());
    QVERIFY(!s.env.settings().stored(Keys::util));
}

ORVANE_TEST_MAIN(SessionTest)
#include "tst_session.moc"
