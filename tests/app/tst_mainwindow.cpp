/*
 * Qt Test cases that drive the program's main window the way a user would and check the results:
 * the toolbar's geometry (twips turned into pixels at 15 per pixel), the menu bar, the status bar,
 * quitting and closing, keyboard travel with F6, Tab and Ctrl shortcuts, tool windows staying
 * inside the MDI area, accessible names, Qt's French translations and the locale fallback. Each
 * test builds its own Frame, whose main, app, env and dialogs members come from
 * Testing::MainWindowFrame. Desk extends it with a two-record register, a known user name and a
 * normal, active window of a chosen size. The press and typeText helpers send keys to whatever
 * holds the focus, so shortcuts resolve as they would for a user. The only state shared between
 * tests is the process environment, which the last test restores before it returns.
 */
#include "MainWindowFrame.h"
#include "SheetTesting.h"
#include "TestMain.h"
#include "app/SessionWindow.h"
#include "data/records/RecordSource.h"
#include "data/settings/Settings.h"
#include "desk/ChaseWindow.h"
#include "desk/DossierWindow.h"
#include "desk/MachineWindow.h"
#include "lists/HistoryWindow.h"
#include "lists/ListWindow.h"
#include "lists/OverdueWindow.h"
#include "options/FirstSteps.h"
#include "options/Options.h"
#include "options/OptionsDialog.h"
#include "platform/QtFrench.h"
#include "platform/Windows.h"
#include "sheets/SheetWindows.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <memory>

using namespace Orvane;

// The strip is looked up by object name, so renaming it in the window breaks every test that calls
// strip().
struct Frame : Testing::MainWindowFrame {
    QWidget* strip() { return main->findChild<QWidget*>(QStringLiteral("Toolbar1Strip")); }
};

// Qt Test runs each private slot as a test; a slot ending in _data supplies rows to the test of
// the same name, which then runs once per row.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void frame();
    void toolbarButtons_data();
    void toolbarButtons();
    void hiddenButtonLeavesItsGap();
    void menus();
    void statusBarShowsDateAndTime();
    void bothQuitterEndTheProgramAtOnce();
    void closingTheFrameClosesEverythingAndEnds();
    void aRecordMadeAndSavedByKeysAlone();
    void keysOfTheRecordMenu_data();
    void keysOfTheRecordMenu();
    void f6GoesRoundTheParts();
    void toolsWindowsFitInTheFrame_data();
    void toolsWindowsFitInTheFrame();
    void firstStepsFitsTheFrame();
    void everyInteractiveWidgetIsNamed();
    void qtDialogsSpeakFrench();
    void frenchDatesWhereTheSystemHasNoLocale_data();
    void frenchDatesWhereTheSystemHasNoLocale();
};

void MainWindowTest::frame()
{
    Frame f;
    QCOMPARE(f.main->objectName(), QStringLiteral("parent"));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("Orvane V3.0"));
    QVERIFY(f.main->isMaximized());
    QVERIFY(f.main->mdiArea());
    auto* toolbar = f.main->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    QVERIFY(toolbar);
    // 630 twips high and as wide as the window.
    QCOMPARE(toolbar->height(), 42);
    // The strip is as tall as the toolbar, so the button tops and heights checked later are
    // measured inside the full toolbar band.
    QCOMPARE(f.strip()->height(), 42);
    QCOMPARE(toolbar->width(), f.main->width());
    // The strip starts at x=0 of the window, so button lefts in strip coordinates equal window
    // coordinates.
    QCOMPARE(f.strip()->mapTo(f.main, QPoint(0, 0)).x(), 0);
    QVERIFY(!toolbar->isMovable());
}

void MainWindowTest::toolbarButtons_data()
{
    // Left edge and width in twips; every button is 120 twips from the top and 495 high.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("quitter") << "quitter" << 120 << 615 << "Quitter"
                             << "Quitter le programme";
    QTest::newRow("Command2") << "Command2" << 960 << 735 << "Prêt"
                              << "accès à la feuille de prêt";
    QTest::newRow("Command3") << "Command3" << 1680 << 735 << "Retour"
                              << "accès à la feuille de retour";
    QTest::newRow("Gestionappels") << "Gestionappels" << 2400 << 735 << "Appels"
                                   << "Gestions des appels téléphoniques";
    // An empty toolTip row asserts that the button has no tooltip at all.
    QTest::newRow("location") << "location" << 3120 << 855 << "Location"
                              << "";
    QTest::newRow("vente") << "vente" << 3960 << 735 << "Vente"
                           << "";
    QTest::newRow("Command4") << "Command4" << 5040 << 855 << "Voir"
                              << "Accéder à toute la base";
    QTest::newRow("Command1") << "Command1" << 6120 << 1095 << "Nouveau"
                              << "Nouvelle entrée";
    QTest::newRow("Command5") << "Command5" << 7200 << 1095 << "Effacer"
                              << "Supprimer l'enregistrement en cours";
    QTest::newRow("Command6") << "Command6" << 8280 << 1095 << "Enregistrer"
                              << "Enregistrer la saisie";
    QTest::newRow("Command7") << "Command7" << 9360 << 1095 << "Rechercher"
                              << "Recherche d'un client par son nom";
    QTest::newRow("Command8") << "Command8" << 10440 << 1095 << "En Cours"
                              << "Recherche des matériels non retournés";
}

void MainWindowTest::toolbarButtons()
{
    QFETCH(QString, name);
    QFETCH(int, left);
    QFETCH(int, width);
    QFETCH(QString, caption);
    QFETCH(QString, toolTip);
    Frame f;
    auto* button = f.strip()->findChild<QPushButton*>(name);
    QVERIFY(button);
    // Because the button's parent is the strip, geometry() is relative to the strip, which is
    // where the twip positions apply.
    QCOMPARE(button->parentWidget(), f.strip());
    // Worked example for Command1: left 6120/15 = 408 and width 1095/15 = 73; the fixed top 8 and
    // height 33 are 120 and 495 twips divided by 15.
    QVERIFY(button->isVisible());
    // 15 twips make one pixel.
    QCOMPARE(button->geometry(), QRect(qRound(left / 15.0), 8, qRound(width / 15.0), 33));
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->toolTip(), toolTip);
    // Assistive technologies announce the button by its caption.
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), caption);
}

void MainWindowTest::hiddenButtonLeavesItsGap()
{
    Frame f;
    QList<QRect> before;
    const QList<QPushButton*> buttons = f.strip()->findChildren<QPushButton*>();
    // Twelve buttons, one per row of toolbarButtons_data, so every button's place is recorded
    // before any is hidden.
    QCOMPARE(buttons.size(), 12);
    for (QPushButton* b : buttons)
        before << b->geometry();
    // The first argument is a sheet number, not a place on the strip: 4 hides "vente", which is
    // the sixth button from the left.
    f.main->setSheetButtonVisible(1, false); // "Prêt"
    f.main->setSheetButtonVisible(4, false); // "Vente"
    QVERIFY(!f.main->button("vente")->isVisible());
    // Letting pending events run before the remaining checks ensures that any deferred relayout
    // has already happened when the geometries are compared.
    QTest::qWait(0);
    QVERIFY(!f.main->button("Command2")->isVisible());
    // Each button is compared with its own earlier rectangle through the same pointer list, so the
    // visible buttons must not have moved.
    for (qsizetype i = 0; i < buttons.size(); ++i)
        QCOMPARE(buttons[i]->geometry(), before[i]);
    // Nothing shifts into the gap between "Quitter" and "Retour".
    const QRect quit = f.main->button("quitter")->geometry();
    const QRect retour = f.main->button("Command3")->geometry();
    // Worked example: "Quitter" ends at x 8+41-1 = 48 and "Retour" starts at 112, so the probe at
    // x 80 lands inside the old "Prêt" slot, 64 to 112, which must now be empty.
    QCOMPARE(f.strip()->childAt((quit.right() + retour.left()) / 2, quit.center().y()), nullptr);
}

void MainWindowTest::menus()
{
    Frame f;
    // Menu name and caption, then its entries as name=caption.
    const QList<QStringList> expected = {
        {"Fichier", "Fichier", "Imprimer=Imprimer", "quittersur=Quitter"},
        {"fiche", "Fiche", "ficheNouveau=Nouveau", "ficheEnregistrer=Enregistrer", "ficheEffacer=Effacer…",
         "ficheRechercher=Rechercher…", "ficheEnCours=En Cours", "ficheVoir=Voir",
         "fichePremiere=Première fiche", "fichePrecedente=Fiche précédente", "ficheSuivante=Fiche suivante",
         "ficheDerniere=Dernière fiche"},
        {"option2", "option", "option=Option"},
        {"outils", "Outils", "liste=Liste", "historique=Historique de la fiche", "enretard=En retard",
         "dossiermenu=Dossier du client…", "materielmenu=Histoire d'un matériel…", "relancesmenu=À relancer",
         "exporter=Exporter…", "abandonnersaisie=Abandonner la saisie", "premierspasmenu=Premiers pas…"},
        {"apropos", "?", "commentaire=A propos de", "moncv=Mon cv"},
    };
    QList<QStringList> actual;
    // Every entry on the menu bar must own a menu; a bare action fails the QVERIFY.
    for (QAction* top : f.main->menuBar()->actions()) {
        QMenu* menu = top->menu();
        QVERIFY(menu);
        QStringList row{menu->objectName(), menu->title()};
        // A separator would show up as "=" with an empty name and text, so adding one also changes
        // the comparison.
        for (QAction* entry : menu->actions())
            row << entry->objectName() + u'=' + entry->text();
        actual << row;
    }
    // The comparison covers the whole bar in order, so reordering, renaming or re-captioning any
    // entry makes the test fail.
    QCOMPARE(actual, expected);
}

void MainWindowTest::statusBarShowsDateAndTime()
{
    Frame f;
    QStatusBar* bar = f.main->statusBar();
    QCOMPARE(bar->objectName(), QStringLiteral("StatusBar1"));
    auto* date = bar->findChild<QLabel*>(QStringLiteral("StatusBar1Date"));
    auto* time = bar->findChild<QLabel*>(QStringLiteral("StatusBar1Time"));
    QVERIFY(date && time);
    // The French short date (the test pins the French locale).
    const QRegularExpression shortDate(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"));
    QVERIFY2(shortDate.match(date->text()).hasMatch(), qPrintable(date->text()));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(time->text()).hasMatch(),
             qPrintable(time->text()));
    // Date left of time, from the left edge, each one inch wide.
    QVERIFY(date->x() < time->x());
    QVERIFY(date->x() < 10);
    for (QLabel* panel : {date, time}) {
        // One inch at 1440 twips, turned into pixels at 15 twips each, is 1440/15 = 96.
        QCOMPARE(panel->width(), 96);
        QVERIFY(panel->font().bold());
        QCOMPARE(panel->font().pointSizeF(), 8.25);
        // QFontInfo reports the family actually resolved, so a fallback to a serif or monospace
        // face is caught even when the requested name looks right.
        const QString family = QFontInfo(panel->font()).family();
        QVERIFY2(!family.contains(QStringLiteral("Serif")) && !family.contains(QStringLiteral("Mono")),
                 qPrintable(family));
    }
}

void MainWindowTest::bothQuitterEndTheProgramAtOnce()
{
    Frame f;
    QSignalSpy quit(f.app.get(), &App::quitRequested);
    QTest::mouseClick(f.main->button("quitter"), Qt::LeftButton);
    // Each activation emits quitRequested exactly once, whether it comes from the button or from
    // the menu entry.
    QCOMPARE(quit.count(), 1);
    f.main->action("quittersur")->trigger();
    QCOMPARE(quit.count(), 2);
    // Nothing was asked, and quitting does not close the frame itself.
    QVERIFY(f.dialogs.asked().isEmpty());
    QVERIFY(f.main->isVisible());
}

void MainWindowTest::closingTheFrameClosesEverythingAndEnds()
{
    Frame f;
    // start() creates the session window that is hidden below; hiding it checks that windows which
    // are not shown also go when the program ends.
    f.app->start();
    QPointer<QWidget> session = f.app->session();
    session->hide();
    f.main->action("commentaire")->trigger();
    f.main->action("moncv")->trigger();
    QPointer<QWidget> about;
    // The about box is a top-level window rather than a child of the frame, so it is found among
    // all top-level widgets by its object name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("aproposv2"))
            about = w;
    // QPointer turns null when its widget is deleted, which is how the checks below observe the
    // closing.
    QPointer<QWidget> fixedText = f.main->findChild<QWidget*>(QStringLiteral("moncvorv"));
    QVERIFY(about && about->isVisible());
    QVERIFY(fixedText && fixedText->isVisible());

    QSignalSpy quit(f.app.get(), &App::quitRequested);
    // close() returns true only if the close was accepted, and it must emit quitRequested once.
    QVERIFY(f.main->close());
    QCOMPARE(quit.count(), 1);
    // Deletions queued with deleteLater run only when deferred-delete events are delivered;
    // without this call fixedText would still be alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!fixedText); // the child windows are closed with the frame

    // The program then ends: every window of it goes, the hidden start-up window included.
    f.app.reset();
    QVERIFY(!about);
    QVERIFY(!session);
}

namespace {

// A desk's keyboard: each key goes to the widget that has the focus (the
// main window when none has), shortcuts resolved as the window system does.
void press(MainWindow* main, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : main, key, modifiers);
}

// The focus is re-read before every character, so if a key moves the focus, the following
// characters go to the new widget.
void typeText(MainWindow* main, const QString& text)
{
    for (const QChar c : text) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClicks(focus ? focus : main, QString(c));
    }
}

// The frame shown at `size` (not maximized), active, over register files of two records.
struct Desk : Frame {
    explicit Desk(QSize size = {1024, 700})
    {
        // Two records in the register give the sheets rows to move between; the stored user name
        // is what new records must carry as their author.
        Testing::makeRegisterFiles(env, 2);
        env.settings().write(Keys::util, QStringLiteral("Marie"));
        main->showNormal();
        main->resize(size);
        main->activateWindow();
        // Key presses only reach widgets of the active window, so the desk waits until the frame
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(main));
    }
    // The file read back after saving, to see what was written.
    QString firstFile() { return env.path(QStringLiteral("a.db")); }
};

// The field a box of a register's sheet shows.
QString fieldOfBox(const Sheet& sheet, const QString& box)
{
    // Linear search over the sheet's field specs; an empty result means the widget is not bound to
    // a field, and callers use that to mean "not a box".
    for (const FieldSpec& field : sheet.spec().fields)
        if (QLatin1String(field.box) == box)
            return QLatin1String(field.field);
    return {};
}

// Tab until the focus is in one of the sheet's boxes (its first control is "Fermer").
void tabToABox(MainWindow* main, Sheet* sheet)
{
    // At most five Tabs, stopping as soon as the focus is in a bound box; a widget must already
    // hold the focus, since its name is read on every pass.
    for (int n = 0; n < 5 && fieldOfBox(*sheet, QApplication::focusWidget()->objectName()).isEmpty(); ++n)
        press(main, Qt::Key_Tab);
}

} // namespace

void MainWindowTest::aRecordMadeAndSavedByKeysAlone()
{
    Desk f;
    // F6 reaches the toolbar; Tab walks it to "Retour", Space presses it.
    for (int n = 0; n < 3 && !f.main->button("quitter")->hasFocus(); ++n)
        press(f.main, Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), f.main->button("quitter"));
    // Tab moves along the strip from "Quitter"; the limit of twelve matches the number of buttons.
    for (int n = 0; n < 12 && QApplication::focusWidget() != f.main->button("Command3"); ++n)
        press(f.main, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.main->button("Command3"));
    press(f.main, Qt::Key_Space);
    Sheet* sheet = f.main->sheets().existing(0);
    QVERIFY(sheet && sheet->isVisible());

    // Ctrl+N from the sheet, F6 round to the sheet again, type, Ctrl+S.
    press(f.main, Qt::Key_N, Qt::ControlModifier);
    QVERIFY(sheet->recordSource().isNewPending());
    QCOMPARE(sheet->authorLabel()->text(), QStringLiteral("Marie"));
    // From the sheet, F6 goes to the notice panel, then the toolbar, then back to the sheet, so
    // three presses return to where the focus was.
    press(f.main, Qt::Key_F6);
    press(f.main, Qt::Key_F6);
    press(f.main, Qt::Key_F6);
    QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
    tabToABox(f.main, sheet);
    QWidget* box = QApplication::focusWidget();
    QVERIFY(box && sheet->isAncestorOf(box));
    const QString field = fieldOfBox(*sheet, box->objectName());
    QVERIFY2(!field.isEmpty(), qPrintable(box->objectName()));
    typeText(f.main, QStringLiteral("Saisi au clavier"));
    press(f.main, Qt::Key_S, Qt::ControlModifier);

    // The row is in the file, with the author, and stays on screen.
    const QList<QVariantMap> rows = Testing::TestDatabase(f.firstFile()).rows(QStringLiteral("orvane2001"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.last().value(field).toString(), QStringLiteral("Saisi au clavier"));
    QCOMPARE(rows.last().value(QStringLiteral("nomauteur")).toString(), QStringLiteral("Marie"));
    QVERIFY(!sheet->recordSource().isNewPending());
    QCOMPARE(sheet->boxText(box->objectName()), QStringLiteral("Saisi au clavier"));
}

void MainWindowTest::keysOfTheRecordMenu_data()
{
    // Keys pressed with the focus in a sheet's box; what they must do.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("outcome");
    // The outcome column holds either the first box's expected text ("orvane2001 1" or "2"), an
    // empty string for no current record, or "asked" or "input" to check the dialogs instead.
    const QString first = QStringLiteral("orvane2001 1");
    const QString second = QStringLiteral("orvane2001 2");
    QTest::newRow("Ctrl+Page suiv.: next") << int(Qt::Key_PageDown) << int(Qt::ControlModifier) << second;
    QTest::newRow("Ctrl+Maj+Page suiv.: last")
        << int(Qt::Key_PageDown) << int(Qt::ControlModifier | Qt::ShiftModifier) << second;
    QTest::newRow("Ctrl+Maj+Page préc.: first")
        << int(Qt::Key_PageUp) << int(Qt::ControlModifier | Qt::ShiftModifier) << first;
    // As "<" on the first record: before it, no record current, the boxes empty.
    QTest::newRow("Ctrl+Page préc. at the first")
        << int(Qt::Key_PageUp) << int(Qt::ControlModifier) << QString();
    QTest::newRow("Ctrl+Suppr: the question") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << "asked";
    QTest::newRow("Ctrl+F: the name asked") << int(Qt::Key_F) << int(Qt::ControlModifier) << "input";
    // These keys belong to the box itself, so the record stays on the first one.
    QTest::newRow("Right arrow: the box's own") << int(Qt::Key_Right) << int(Qt::NoModifier) << first;
    QTest::newRow("Page suiv.: the box's own") << int(Qt::Key_PageDown) << int(Qt::NoModifier) << first;
    QTest::newRow("Ctrl+Fin: the box's own") << int(Qt::Key_End) << int(Qt::ControlModifier) << first;
}

void MainWindowTest::keysOfTheRecordMenu()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, outcome);
    Desk f;
    // Opening the returns sheet shows the first record, which is where every row starts.
    QTest::mouseClick(f.main->button("Command3"), Qt::LeftButton);
    Sheet* sheet = f.main->sheets().existing(0);
    QVERIFY(sheet);
    tabToABox(f.main, sheet);
    QVERIFY(!fieldOfBox(*sheet, QApplication::focusWidget()->objectName()).isEmpty());
    // The answers are queued before the press because the dialogs appear while the key is being
    // handled; answering No means nothing is deleted.
    if (outcome == QLatin1String("asked"))
        f.dialogs.answerMessage(Answer::No);
    if (outcome == QLatin1String("input"))
        f.dialogs.answerInput(QStringLiteral("personne"));
    press(f.main, Qt::Key(key), Qt::KeyboardModifiers::fromInt(modifiers));
    if (outcome == QLatin1String("asked")) {
        QCOMPARE(f.dialogs.messages(),
                 QStringList{QStringLiteral("Etes-vous sûr de vouloir effacer cette donnée?")});
    } else if (outcome == QLatin1String("input")) {
        QCOMPARE(f.dialogs.asked().size(), 1);
        QCOMPARE(f.dialogs.asked().first().prompt, QStringLiteral("Tapez le nom du client"));
    } else {
        QVERIFY(f.dialogs.asked().isEmpty());
        QCOMPARE(Testing::firstBoxText(*sheet), outcome);
    }
    // Confirms that every queued answer was used, i.e. the expected dialog was really shown.
    QVERIFY(f.dialogs.allAnswered());
}

void MainWindowTest::f6GoesRoundTheParts()
{
    Desk f;
    QTest::mouseClick(f.main->button("Command2"), Qt::LeftButton);
    // The loan button opens sheet 1, and the focus lands inside it.
    Sheet* sheet = f.main->sheets().existing(1);
    QVERIFY(sheet);
    // Kept so the test can check that F6 brings the focus back to this same widget.
    QWidget* inSheet = QApplication::focusWidget();
    QVERIFY(sheet->isAncestorOf(inSheet));
    QWidget* notice = f.main->statusBar()->findChild<QLabel*>(QStringLiteral("StatusBar1Notice"));
    // Forward: the notice panel, the toolbar, back where the sheet's focus was.
    const QList<QWidget*> round = {notice, f.main->button("quitter"), inSheet};
    for (QWidget* expected : round) {
        press(f.main, Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    // Backward with Shift.
    press(f.main, Qt::Key_F6, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f.main->button("quitter"));
    // A hidden button is passed over: the leftmost one shown takes the focus.
    f.main->button("quitter")->hide();
    press(f.main, Qt::Key_F6);
    press(f.main, Qt::Key_F6);
    press(f.main, Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), f.main->button("Command2"));
}

void MainWindowTest::toolsWindowsFitInTheFrame_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<bool>("sheetMaximized");
    // Six entries times three frame sizes times two sheet states give 36 rows.
    for (const char* entry :
         {"liste", "enretard", "historique", "dossiermenu", "materielmenu", "relancesmenu"})
        for (const QSize size : {QSize(1024, 700), QSize(1280, 1024), QSize(1600, 900)})
            for (const bool maximized : {false, true})
                QTest::addRow("%s, %dx%d%s", entry, size.width(), size.height(),
                              maximized ? ", over a maximized sheet" : "")
                    << QString::fromLatin1(entry) << size << maximized;
}

void MainWindowTest::toolsWindowsFitInTheFrame()
{
    QFETCH(QString, entry);
    QFETCH(QSize, frameSize);
    QFETCH(bool, sheetMaximized);
    Desk f(frameSize);
    // The returns sheet opens maximized; the calls sheet at its own size, at the right.
    QTest::mouseClick(f.main->button(sheetMaximized ? "Command3" : "Gestionappels"), Qt::LeftButton);
    QWidget* sheetFrame = frameOf(f.main->sheets().existing(sheetMaximized ? 0 : 2));
    QCOMPARE(sheetFrame->isMaximized(), sheetMaximized);
    if (!sheetMaximized)
        sheetFrame->move(f.main->mdiArea()->viewport()->width() - 200, 40);
    // Menu actions are looked up by their Latin-1 object names.
    f.main->action(entry.toLatin1().constData())->trigger();

    QMdiSubWindow* front = f.main->mdiArea()->activeSubWindow();
    QVERIFY(front && front->widget());
    QWidget* window = front->widget();
    QVERIFY2(qobject_cast<ListWindow*>(window) || qobject_cast<OverdueWindow*>(window) ||
                 qobject_cast<HistoryWindow*>(window) || qobject_cast<DossierWindow*>(window) ||
                 qobject_cast<MachineWindow*>(window) || qobject_cast<ChaseWindow*>(window),
             qPrintable(window->objectName()));
    // The viewport's rectangle is the visible room; subwindow geometry is expressed in the same
    // coordinates.
    const QRect room = f.main->mdiArea()->viewport()->rect();
    // Whole inside what the frame shows, close box included, and usable.
    QVERIFY2(room.contains(front->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5x%6")
                                                              .arg(front->x())
                                                              .arg(front->y())
                                                              .arg(front->width())
                                                              .arg(front->height())
                                                              .arg(room.width())
                                                              .arg(room.height())));
    QVERIFY(window->width() >= window->minimumSizeHint().width());
    QVERIFY(window->height() >= window->minimumSizeHint().height());
    // Sized to what it shows: unless the room narrowed it (a register's many
    // columns in a small frame), every column is in view without scrolling sideways.
    if (front->width() < room.width()) {
        QTest::qWait(20);
        for (QAbstractItemView* table : window->findChildren<QAbstractItemView*>())
            if (table->isVisible())
                QVERIFY2(!table->horizontalScrollBar()->isVisible(), qPrintable(table->objectName()));
    }
    // Shown again after the frame shrank: inside still.
    front->move(room.width() - 50, room.height() - 50);
    f.main->resize(1024, 700);
    QTest::qWait(10);
    f.main->action(entry.toLatin1().constData())->trigger();
    QVERIFY(f.main->mdiArea()->viewport()->rect().contains(front->geometry()));
}

// "Premiers pas", a window of its own, shows whole over the smallest frame.
void MainWindowTest::firstStepsFitsTheFrame()
{
    Desk f;
    f.main->action("premierspasmenu")->trigger();
    // Found as a child of the main window even though it shows as a window of its own;
    // frameGeometry includes the window decorations on both sides.
    auto* window = f.main->findChild<FirstStepsWindow*>();
    QVERIFY(window && window->isVisible());
    QVERIFY2(f.main->frameGeometry().contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(window->x())
                            .arg(window->y())
                            .arg(window->width())
                            .arg(window->height())));
}

void MainWindowTest::everyInteractiveWidgetIsNamed()
{
    Desk f;
    // Every window a desk meets: the sheets, the "Outils" windows, the options.
    for (const char* button : {"Command2", "Command3", "Gestionappels", "location", "vente"})
        QTest::mouseClick(f.main->button(button), Qt::LeftButton);
    for (const char* entry : {"liste", "enretard", "historique", "moncv"})
        f.main->action(entry)->trigger();
    QList<QWidget*> windows = {f.main};
    // Built directly on the window's Options object and without a parent, so it is deleted by hand
    // at the end.
    auto* options = new OptionsDialog(*f.main->findChild<Options*>());
    windows << options;
    // Each of the three pages is shown once before the scan.
    for (int page = 0; page < 3; ++page)
        options->showPage(OptionsPage(page));

    QStringList unnamed;
    for (QWidget* window : windows) {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const bool interactive =
                qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
                qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget);
            // Only focusable controls count; a widget the keyboard cannot reach needs no name
            // here.
            if (!interactive || widget->focusPolicy() == Qt::NoFocus)
                continue;
            // Qt's own parts (the MDI frames' buttons, the line edits' clear buttons, scroll bars) aside.
            if (widget->objectName().startsWith(QLatin1String("qt_")) || widget->objectName().isEmpty())
                continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            // The name is trimmed, so a name made only of whitespace counts as missing.
            const QString name = face ? face->text(QAccessible::Name).trimmed() : QString();
            if (name.isEmpty())
                unnamed << window->objectName() + u'/' + widget->objectName();
        }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", ")));
    // The option check boxes, by their captions, each its own.
    QStringList captions;
    for (QCheckBox* box : options->findChildren<QCheckBox*>())
        captions << box->accessibleName();
    QCOMPARE(captions.size(), 11);
    // Eleven captions that collapse to eleven distinct values means no two check boxes share a
    // name.
    QCOMPARE(QSet<QString>(captions.begin(), captions.end()).size(), 11);
    QVERIFY(captions.contains(QStringLiteral("Utilisation de la feuile de location")));
    delete options;
}

void MainWindowTest::qtDialogsSpeakFrench()
{
    // installQtFrench reports whether the translation was loaded; the failure message names the
    // file it needs.
    QVERIFY2(installQtFrench(*qApp), "qtbase_fr.qm");
    QVERIFY(!qtFrenchFolder().isEmpty());
    // The file dialog's list (its kind of entry: "Folder" Qt's file lacks) and its buttons.
    // (Windows names a folder's kind itself, in its own language: "Dossier de fichiers".)
    QAbstractFileIconProvider icons;
    QVERIFY2(icons.type(QFileInfo(QDir::tempPath())).startsWith(QStringLiteral("Dossier")),
             qPrintable(icons.type(QFileInfo(QDir::tempPath()))));
    QFileDialog files;
    // Only the non-native dialog is built from Qt widgets, so its labels exist as children and
    // carry Qt's translations.
    files.setOption(QFileDialog::DontUseNativeDialog);
    QStringList texts;
    for (QLabel* label : files.findChildren<QLabel*>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("Voir dans :")) &&
                 texts.contains(QStringLiteral("&Nom de fichier :")),
             qPrintable(texts.join(u'|')));
    // The message boxes' buttons.
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Oui"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Non"));
}

void MainWindowTest::frenchDatesWhereTheSystemHasNoLocale_data()
{
    QTest::addColumn<QByteArray>("all");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QByteArray>("time"); // LC_TIME afterwards
    QTest::addColumn<QByteArray>("langAfter");
    // Columns: LC_ALL and LANG before the call, then LC_TIME and LANG expected after it; the C and
    // POSIX locales count as "no locale", a real one is left alone.
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray("fr_FR.UTF-8") << QByteArray();
    QTest::newRow("LANG=C") << QByteArray() << QByteArray("C") << QByteArray("fr_FR.UTF-8")
                            << QByteArray("C");
    QTest::newRow("LC_ALL=POSIX") << QByteArray("POSIX") << QByteArray("de_DE.UTF-8")
                                  << QByteArray("fr_FR.UTF-8") << QByteArray("POSIX");
    QTest::newRow("LANG=C.UTF-8") << QByteArray() << QByteArray("C.UTF-8") << QByteArray("fr_FR.UTF-8")
                                  << QByteArray("C.UTF-8");
    QTest::newRow("a real locale stays")
        << QByteArray() << QByteArray("en_GB.UTF-8") << QByteArray() << QByteArray("en_GB.UTF-8");
}

void MainWindowTest::frenchDatesWhereTheSystemHasNoLocale()
{
    QFETCH(QByteArray, all);
    QFETCH(QByteArray, lang);
    QFETCH(QByteArray, time);
    QFETCH(QByteArray, langAfter);
    // The scope guard restores all three variables when the test returns, including an early
    // return from a failed QCOMPARE; a variable saved as empty is unset rather than set to an
    // empty value.
    const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_TIME"), qgetenv("LANG")};
    auto restore = qScopeGuard([&] {
        const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
        for (int i = 0; i < 3; ++i)
            saved[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
    });
    auto set = [](const char* name, const QByteArray& value) {
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    };
    set("LC_ALL", all);
    set("LC_TIME", {});
    set("LANG", lang);
    preferFrenchWhereNoLocale();
    QCOMPARE(qgetenv("LC_TIME"), time);
    QCOMPARE(qgetenv("LANG"), langAfter);
    // When French is chosen LC_ALL must be gone, since LC_ALL overrides every LC_* category;
    // otherwise it keeps its original value.
    QCOMPARE(qgetenv("LC_ALL"), time.isEmpty() ? all : QByteArray());
    // What the file dialog's dates follow then reads the French way.
    if (!time.isEmpty())
        QCOMPARE(QLocale(QString::fromLatin1(qgetenv("LC_TIME"))).language(), QLocale::French);
}

// The moc include that follows compiles the meta-object code for the Q_OBJECT class declared in
// this .cpp file.
ORVANE_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
