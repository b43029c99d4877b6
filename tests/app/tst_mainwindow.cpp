#include "MainWindowFrame.h"
#include "app/SessionWindow.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <memory>

using namespace Orvane;

struct Frame : Testing::MainWindowFrame {
    QWidget* strip() { return main->findChild<QWidget*>(QStringLiteral("Toolbar1Strip")); }
};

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
    QCOMPARE(f.strip()->height(), 42);
    QCOMPARE(toolbar->width(), f.main->width());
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
    QCOMPARE(button->parentWidget(), f.strip());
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
    QCOMPARE(buttons.size(), 12);
    for (QPushButton* b : buttons)
        before << b->geometry();
    f.main->setSheetButtonVisible(1, false); // "Prêt"
    f.main->setSheetButtonVisible(4, false); // "Vente"
    QVERIFY(!f.main->button("vente")->isVisible());
    QTest::qWait(0);
    QVERIFY(!f.main->button("Command2")->isVisible());
    for (qsizetype i = 0; i < buttons.size(); ++i)
        QCOMPARE(buttons[i]->geometry(), before[i]);
    // Nothing shifts into the gap between "Quitter" and "Retour".
    const QRect quit = f.main->button("quitter")->geometry();
    const QRect retour = f.main->button("Command3")->geometry();
    QCOMPARE(f.strip()->childAt((quit.right() + retour.left()) / 2, quit.center().y()), nullptr);
}

void MainWindowTest::menus()
{
    Frame f;
    // Menu name and caption, then its entries as name=caption.
    const QList<QStringList> expected = {
        {"Fichier", "Fichier", "Imprimer=Imprimer", "quittersur=Quitter"},
        {"option2", "option", "option=Option"},
        {"outils", "Outils", "liste=Liste", "historique=Historique de la fiche", "enretard=En retard",
         "exporter=Exporter…", "abandonnersaisie=Abandonner la saisie", "premierspasmenu=Premiers pas…"},
        {"apropos", "?", "commentaire=A propos de", "moncv=Mon cv"},
    };
    QList<QStringList> actual;
    for (QAction* top : f.main->menuBar()->actions()) {
        QMenu* menu = top->menu();
        QVERIFY(menu);
        QStringList row{menu->objectName(), menu->title()};
        for (QAction* entry : menu->actions())
            row << entry->objectName() + u'=' + entry->text();
        actual << row;
    }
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
        QCOMPARE(panel->width(), 96);
        QVERIFY(panel->font().bold());
        QCOMPARE(panel->font().pointSizeF(), 8.25);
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
    f.app->start();
    QPointer<QWidget> session = f.app->session();
    session->hide();
    f.main->action("commentaire")->trigger();
    f.main->action("moncv")->trigger();
    QPointer<QWidget> about;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("aproposv2"))
            about = w;
    QPointer<QWidget> fixedText = f.main->findChild<QWidget*>(QStringLiteral("moncvorv"));
    QVERIFY(about && about->isVisible());
    QVERIFY(fixedText && fixedText->isVisible());

    QSignalSpy quit(f.app.get(), &App::quitRequested);
    QVERIFY(f.main->close());
    QCOMPARE(quit.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!fixedText); // the child windows are closed with the frame

    // The program then ends: every window of it goes, the hidden start-up window included.
    f.app.reset();
    QVERIFY(!about);
    QVERIFY(!session);
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
