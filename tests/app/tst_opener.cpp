/*
 * Tests how clicks on the main window's buttons open the register sheets. For each sheet they
 * check which sheet appears, the page number written to the settings, the database path, the title
 * and background flags, the picture file, the maximized or fixed size, and where the focus lands.
 * Every test builds a Session, which owns a temporary environment, scripted dialogs and an App,
 * and shows the main window, optionally after storing a page number first. Session::press clicks a
 * button and looks up the resulting sheet by its page, so repeated presses can compare pointers to
 * tell a reused sheet from a recreated one. Settings written between presses are read at the next
 * opening, except the database path of a sheet that already exists.
 */
#include "ScriptedDialogs.h"
#include "SheetTesting.h"
#include "StoredKeys.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "commands/ActiveSheet.h"
#include "commands/SheetOpener.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"
#include "sheets/Backgrounds.h"
#include "sheets/Sheet.h"
#include "sheets/SheetWindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Orvane;

class OpenerTest : public QObject {
    Q_OBJECT

    // A session: the main window shown, the settings and dialogs of the test.
    struct Session {
        // Declared first, so it is built before `app`, whose initializer takes its settings.
        Testing::TestEnvironment env;
        Testing::ScriptedDialogs dialogs;
        // Members are initialized in declaration order, so `env` and `dialogs` exist before App
        // receives references to them; reordering these fields would hand App unconstructed
        // objects.
        App app{env.settings(), dialogs};
        MainWindow* main = nullptr;

        // With `page` stored as the page number an earlier run left (none: absent).
        explicit Session(const std::optional<QString>& page = std::nullopt)
        {
            // Written before loadMainWindow so that loading already sees the stored page;
            // activePage and commandsCreateTheSheetHidden depend on this order.
            if (page)
                env.settings().write(Keys::page, *page);
            main = app.loadMainWindow();
            main->show();
        }
        Sheet* press(const char* button)
        {
            QTest::mouseClick(main->button(button), Qt::LeftButton);
            // Maps the button to its sheet's window name, that name to its page, and asks
            // SheetWindows for the instance at that page, so it returns whatever that lookup
            // returns after the click.
            return SheetWindows::of(*main).existing(sheetPage(sheetOf(button)));
        }
        static const char* sheetOf(const char* button)
        {
            // Linear search over the register views by button name; an unknown button falls
            // through to nullptr.
            for (const RegisterView& view : registerViews())
                if (qstrcmp(view.button.name, button) == 0)
                    return view.sheet.window;
            return nullptr;
        }
        // The active page as stored after the last opening, compared as a string such as "0" to
        // "4".
        QString page() { return env.settings().read(Reads::activePage); }
    };

private slots:
    // Each `_data` slot supplies the rows that QtTest runs through the slot of the same name
    // without the suffix.
    void eachButtonOpensItsSheet_data();
    void eachButtonOpensItsSheet();
    void firstRunDatabasePaths();
    void flags_data();
    void flags();
    void picture_data();
    void picture();
    void pageWrittenEvenWhenEverythingElseFails();
    void lastOpenedSheetWins();
    void hiddenSheetReopensAsLeft();
    void closeBoxDestroysAndNextOpeningRecreates();
    void activePage_data();
    void activePage();
    void commandsCreateTheSheetHidden();
    void maximizedSheetKeepsItsState();
    void firstControlFocusedAtEachShowing_data();
    void firstControlFocusedAtEachShowing();
};

// Each row gives a button, the page it writes, the sheet's object name, its frame title and
// whether it opens maximized; only the Retour and Prêt sheets open maximized.
void OpenerTest::eachButtonOpensItsSheet_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("maximized");
    QTest::newRow("Retour") << "Command3"
                            << "0"
                            << "retour"
                            << "Retour" << true;
    QTest::newRow("Prêt") << "Command2"
                          << "1"
                          << "Pretmat"
                          << "Pret" << true;
    QTest::newRow("Appels") << "Gestionappels"
                            << "2"
                            << "appels"
                            << "appels" << false;
    QTest::newRow("Location") << "location"
                              << "3"
                              << "locationorv"
                              << "Location" << false;
    QTest::newRow("Vente") << "vente"
                           << "4"
                           << "Venteorv"
                           << "Vente" << false;
}

void OpenerTest::eachButtonOpensItsSheet()
{
    QFETCH(QString, button);
    QFETCH(QString, page);
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(bool, maximized);
    Session s;
    // Two records are made so the record source has a first record to show; its first box is
    // expected to read the table name followed by " 1".
    Testing::makeRegisterFiles(s.env, 2);
    Sheet* sheet = s.press(qPrintable(button));
    QVERIFY(sheet);
    QCOMPARE(sheet->objectName(), window);
    QCOMPARE(s.page(), page);
    auto* frame = qobject_cast<QMdiSubWindow*>(frameOf(sheet));
    QVERIFY(frame);
    QCOMPARE(frame->mdiArea(), s.main->mdiArea());
    QVERIFY(sheet->isVisible());
    QCOMPARE(frame->windowTitle(), caption);
    QCOMPARE(frame->isMaximized(), maximized);
    // A maximized frame takes the size of the MDI area, so only fixed-size sheets can be checked
    // against their designed inner size.
    if (!maximized)
        QCOMPARE(sheet->size(), sheet->spec().innerSize());
    // Its record source opened with the path from the settings and shows the first record.
    QCOMPARE(Testing::firstBoxText(*sheet), QStringLiteral("%1 1").arg(QLatin1String(sheet->spec().table)));
    QVERIFY(!sheet->titleLabel()->isHidden());
    QVERIFY(sheet->backgroundVisible());
    // Its first control has the focus.
    QVERIFY(QTest::qWaitForWindowActive(s.main));
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                 QString::fromLatin1(sheet->spec().focusOrder[0]));
}

// No stored paths and no register files. The returns sheet gets its fixed default database path,
// while the other four get an empty one. They still show with an empty first box, and no dialog is
// raised.
void OpenerTest::firstRunDatabasePaths()
{
    Session s;
    QCOMPARE(s.press("Command3")->recordSource().databaseName(),
             QStringLiteral("c:\\orvanev3\\orvane2001.mdb"));
    for (const char* button : {"Command2", "Gestionappels", "location", "vente"}) {
        Sheet* sheet = s.press(button);
        QCOMPARE(sheet->recordSource().databaseName(), QString());
        QVERIFY(sheet->isVisible());
        QCOMPARE(Testing::firstBoxText(*sheet), QString());
    }
    QVERIFY(s.dialogs.asked().isEmpty());
}

// Each row: what the flag holds before the first opening, then before the second.
void OpenerTest::flags_data()
{
    // An empty optional means nothing is written before that opening, so the value left from the
    // previous opening stays.
    QTest::addColumn<std::optional<QString>>("first");
    QTest::addColumn<std::optional<QString>>("second");
    QTest::addColumn<bool>("shownFirst");
    QTest::addColumn<bool>("shownSecond");
    using T = std::optional<QString>;
    QTest::newRow("absent") << T() << T() << true << true;
    QTest::newRow("0 then 1") << T("0") << T("1") << false << true;
    QTest::newRow("1 then 0") << T("1") << T("0") << true << false;
    // A stored "2" changes nothing: the state from the previous opening stays, and on a first
    // opening the design state, which is shown, applies.
    QTest::newRow("0 then 2 stays off") << T("0") << T("2") << false << false;
    QTest::newRow("1 then 2 stays on") << T("1") << T("2") << true << true;
    QTest::newRow("2 first leaves the design") << T("2") << T("0") << true << false;
    QTest::newRow("letters count as 0") << T("1") << T("oui") << true << false;
    QTest::newRow("stored empty counts as 0") << T("") << T("1") << false << true;
}

void OpenerTest::flags()
{
    QFETCH(std::optional<QString>, first);
    QFETCH(std::optional<QString>, second);
    QFETCH(bool, shownFirst);
    QFETCH(bool, shownSecond);
    Session s;
    for (const RegisterView& view : registerViews()) {
        // Each sheet is opened twice through the same Session; the second press reuses that sheet,
        // so the second value checks a sheet that is shown again.
        for (const auto& [value, shown] : {std::pair(first, shownFirst), std::pair(second, shownSecond)}) {
            if (value) {
                s.env.settings().write(Keys::optionimage, *value);
                // The same value goes to the shared picture flag and to this sheet's own title
                // key, so one expectation covers the title label, the background and any image
                // box.
                s.env.settings().write(view.table.titleKey, *value);
            }
            Sheet* sheet = s.press(view.button.name);
            QCOMPARE(sheet->titleLabel()->isHidden(), !shown);
            QCOMPARE(sheet->backgroundVisible(), shown);
            // Only some sheets have an Image1 label, so it is checked only where it exists.
            if (auto* imageBox = sheet->findChild<QLabel*>(QStringLiteral("Image1")))
                QCOMPARE(imageBox->isHidden(), !shown);
        }
    }
    // The title flag of one sheet does not touch the others.
    Session t;
    t.env.settings().write(Testing::Stored::nomfeuillepret, QStringLiteral("0"));
    QVERIFY(t.press("Command2")->titleLabel()->isHidden());
    QVERIFY(!t.press("Command3")->titleLabel()->isHidden());
}

void OpenerTest::picture_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("builtIn");
    // The designed picture of each sheet: Workshop for the first two, Calls for appels, and none
    // for the last two.
    QTest::newRow("retour") << "Command3" << int(BuiltInPicture::Workshop);
    QTest::newRow("Pretmat") << "Command2" << int(BuiltInPicture::Workshop);
    QTest::newRow("appels") << "Gestionappels" << int(BuiltInPicture::Calls);
    QTest::newRow("locationorv") << "location" << int(BuiltInPicture::None);
    QTest::newRow("Venteorv") << "vente" << int(BuiltInPicture::None);
}

void OpenerTest::picture()
{
    QFETCH(QString, button);
    QFETCH(int, builtIn);
    const QImage designed = builtInPicture(BuiltInPicture(builtIn));
    Session s;
    const QByteArray name = button.toLatin1();

    // The default path names no file here: the designed picture stays.
    Sheet* sheet = s.press(name);
    QCOMPARE(sheet->backgroundPicture(), designed);

    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString file = s.env.path(QStringLiteral("fond.jpg"));
    QVERIFY(red.save(file, "JPG"));
    s.env.settings().write(Keys::cheminimage, file);
    // The same sheet is reused, so `sheet` from the first press still points at it.
    s.press(name);
    QCOMPARE(sheet->backgroundPicture().size(), QSize(64, 48));
    // A carrier in the image box stretches the picture over 800 x 600; the window's own shows it as it is.
    const QImage shown = sheet->image();
    // Row 400 lies outside the 64 x 48 picture. It is red only when the picture is stretched to
    // 800 x 600, which is the image-box case. Row 40 lies inside the picture, so it is red for
    // both kinds of background.
    QCOMPARE(qRed(shown.pixel(5, 400)) > 200, sheet->spec().background == Background::ImageBox);
    QVERIFY(qRed(shown.pixel(5, 40)) > 200);

    // A later failed load keeps the picture of the earlier opening.
    const QString folder = s.env.path(QStringLiteral("folder.jpg"));
    QDir().mkpath(folder);
    const QString notAPicture = s.env.path(QStringLiteral("texte.jpg"));
    QFile text(notAPicture);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // Three paths that cannot load: a missing file, a folder and a text file, each named as a
    // JPEG. Each one leaves the 64 x 48 picture from the earlier opening.
    for (const QString& bad : {s.env.path(QStringLiteral("absent.jpg")), folder, notAPicture}) {
        s.env.settings().write(Keys::cheminimage, bad);
        s.press(name);
        QCOMPARE(sheet->backgroundPicture().size(), QSize(64, 48));
    }

    // A hidden picture takes its new content and stays hidden.
    s.env.settings().write(Keys::optionimage, QStringLiteral("0"));
    s.env.settings().write(Keys::cheminimage, file);
    s.press(name);
    QVERIFY(!sheet->backgroundVisible());
    QVERIFY(!sheet->backgroundPicture().isNull());

    // An empty path removes the picture.
    s.env.settings().write(Keys::optionimage, QStringLiteral("1"));
    // An empty path clears the picture without hiding the sheet.
    s.env.settings().write(Keys::cheminimage, QString());
    s.press(name);
    QVERIFY(sheet->backgroundPicture().isNull());
    QVERIFY(sheet->isVisible());
}

// Every input is made to fail: the database path lies in a missing folder, the picture file is
// missing, and both flags hold letters. The opening still writes page 4 and shows the sheet with a
// closed record source, without asking anything.
void OpenerTest::pageWrittenEvenWhenEverythingElseFails()
{
    Session s;
    s.env.settings().write(Testing::Stored::cheminbaseb, s.env.path(QStringLiteral("missing/none.db")));
    s.env.settings().write(Keys::cheminimage, s.env.path(QStringLiteral("missing.jpg")));
    s.env.settings().write(Keys::optionimage, QStringLiteral("abc"));
    s.env.settings().write(Testing::Stored::nomfeuillevente, QStringLiteral("x"));
    Sheet* sheet = s.press("vente");
    QCOMPARE(s.page(), QStringLiteral("4"));
    QVERIFY(sheet->isVisible());
    QVERIFY(!sheet->recordSource().isOpen());
    QVERIFY(s.dialogs.asked().isEmpty());
}

void OpenerTest::lastOpenedSheetWins()
{
    Session s;
    s.press("Command2");
    QCOMPARE(s.page(), QStringLiteral("1"));
    // Opening another sheet leaves the earlier one open; only the stored page moves to the last
    // one pressed.
    Sheet* returns = s.press("Command3");
    QCOMPARE(s.page(), QStringLiteral("0"));
    QVERIFY(s.press("Command2")->isVisible() && returns->isVisible()); // both stay open
    s.press("Gestionappels");
    s.press("location");
    QCOMPARE(s.page(), QStringLiteral("3"));
    // commandSheet resolves the sheet of the stored page, here 3.
    QCOMPARE(commandSheet(*s.main)->objectName(), QStringLiteral("locationorv"));
    // Hiding the active sheet leaves it active.
    QTest::mouseClick(commandSheet(*s.main)->closeButton(), Qt::LeftButton);
    QCOMPARE(s.page(), QStringLiteral("3"));
    QCOMPARE(commandSheet(*s.main)->objectName(), QStringLiteral("locationorv"));
}

void OpenerTest::hiddenSheetReopensAsLeft()
{
    Session s;
    Testing::makeRegisterFiles(s.env, 3);
    QPointer<Sheet> sheet = s.press("Command3");
    // Moves to record 2 and types into a box, so the reopened sheet can be checked for both.
    QTest::mouseClick(sheet->navButton(Sheet::Move::Next), Qt::LeftButton);
    auto* box = qobject_cast<QLineEdit*>(sheet->box(QStringLiteral("parquiS1")));
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("typed"));
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    // A QPointer becomes null when its object is destroyed, so staying non-null shows the close
    // button hid the sheet rather than deleting it.
    QVERIFY(sheet);
    QVERIFY(!sheet->isVisible());
    QVERIFY(frameOf(sheet)->isHidden());

    // Another database path in between counts only at the next opening of a new sheet.
    s.env.settings().write(Testing::Stored::cheminbase, s.env.path(QStringLiteral("elsewhere.db")));
    QCOMPARE(s.press("Command3"), sheet.data());
    QVERIFY(sheet->isVisible());
    // Still on record 2 of the first path: the existing record source was not reopened with the
    // new path.
    QCOMPARE(Testing::firstBoxText(*sheet), QStringLiteral("orvane2001 2"));
    QCOMPARE(sheet->boxText(QStringLiteral("parquiS1")), QStringLiteral("typed"));
}

void OpenerTest::closeBoxDestroysAndNextOpeningRecreates()
{
    Session s;
    Testing::makeRegisterFiles(s.env, 3);
    QPointer<Sheet> sheet = s.press("Gestionappels");
    QTest::mouseClick(sheet->navButton(Sheet::Move::Last), Qt::LeftButton);
    auto* box = qobject_cast<QLineEdit*>(sheet->box(QStringLiteral("clientg")));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("Saved on close"));
    QPointer<RecordSource> source = &sheet->recordSource();
    // Closing the MDI frame, unlike the close button, destroys the sheet and its record source;
    // QTRY_VERIFY waits for the deletion, which may come later.
    QVERIFY(frameOf(sheet)->close());
    QTRY_VERIFY(!sheet);
    QVERIFY(!source);

    Sheet* again = s.press("Gestionappels");
    QVERIFY(again && again->isVisible());
    QCOMPARE(Testing::firstBoxText(*again),
             QStringLiteral("appels 1")); // in its design state, on the first record
    QTest::mouseClick(again->navButton(Sheet::Move::Last), Qt::LeftButton);
    // With three records, Last is record 3, which holds the text typed before closing, so the edit
    // was stored on close.
    QCOMPARE(Testing::firstBoxText(*again), QStringLiteral("Saved on close"));
}

void OpenerTest::activePage_data()
{
    // The raw page as stored before loading; an empty optional means the key is absent.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<std::optional<int>>("page");
    QTest::addColumn<QString>("commandSheet"); // empty: none
    QTest::addColumn<QString>("printSheet");
    using T = std::optional<QString>;
    using P = std::optional<int>;
    // Absent, empty or non-numeric values give no page, yet the command sheet falls back to retour
    // while no print sheet exists.
    QTest::newRow("absent") << T() << P() << "retour"
                            << "";
    QTest::newRow("empty") << T("") << P() << "retour"
                           << "";
    QTest::newRow("letters") << T("abc") << P() << "retour"
                             << "";
    QTest::newRow("0") << T("0") << P(0) << "retour"
                       << "retour";
    QTest::newRow("2") << T("2") << P(2) << "appels"
                       << "appels";
    QTest::newRow("4") << T("4") << P(4) << "Venteorv"
                       << "Venteorv";
    // Numbers outside 0 to 4, or not integers at all, give -1 and no sheet of either kind.
    QTest::newRow("7") << T("7") << P(-1) << ""
                       << "";
    QTest::newRow("-1") << T("-1") << P(-1) << ""
                        << "";
    QTest::newRow("2.5") << T("2.5") << P(-1) << ""
                         << "";
    QTest::newRow("huge") << T("1e300") << P(-1) << ""
                          << "";
}

void OpenerTest::activePage()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(std::optional<int>, page);
    QFETCH(QString, commandSheet);
    QFETCH(QString, printSheet);
    Session s(stored);
    QCOMPARE(Orvane::activePage(*s.main), page);
    const auto nameOf = [](Sheet* sheet) { return sheet ? sheet->objectName() : QString(); };
    QCOMPARE(nameOf(Orvane::commandSheet(*s.main)), commandSheet);
    QCOMPARE(nameOf(Orvane::printSheet(*s.main)), printSheet);
}

void OpenerTest::commandsCreateTheSheetHidden()
{
    // Page 3 is stored before loading, so commandSheet works on the location sheet from the start.
    Session s(QStringLiteral("3"));
    Testing::makeRegisterFiles(s.env, 1);
    Sheet* sheet = commandSheet(*s.main);
    QVERIFY(sheet);
    QVERIFY(!sheet->isVisible());
    QVERIFY(frameOf(sheet)->isHidden());
    // A sheet made by commandSheet gets no database path.
    QCOMPARE(sheet->recordSource().databaseName(), QString()); // only the opener gives the path
    QCOMPARE(commandSheet(*s.main), sheet);                    // one instance
    // Its image can still be printed, at its designed size.
    QCOMPARE(sheet->image().size(), sheet->spec().innerSize());
    QVERIFY(!sheet->isVisible());
    QCOMPARE(s.page(), QStringLiteral("3"));
}

// Each sheet keeps its own size: opening, hiding or bringing forward another
// never restores a maximized sheet, nor maximizes one shown at its own size.
void OpenerTest::maximizedSheetKeepsItsState()
{
    Session s;
    Testing::makeRegisterFiles(s.env, 2);
    Sheet* returns = s.press("Command3");
    QWidget* frame = frameOf(returns);
    QVERIFY(frame->isMaximized());
    Sheet* loans = s.press("Command2");
    QVERIFY(frameOf(loans)->isMaximized());
    QTest::mouseClick(loans->closeButton(), Qt::LeftButton);
    QVERIFY(returns->isVisible());
    QVERIFY(frame->isMaximized());
    // A maximized frame fills exactly the MDI area's viewport rectangle.
    QCOMPARE(frame->geometry(), s.main->mdiArea()->viewport()->rect());
    QCOMPARE(s.press("Command3"), returns);
    QVERIFY(frame->isMaximized());

    // A sheet of a fixed size opens at it over the maximized one, which stays so.
    Sheet* calls = s.press("Gestionappels");
    QVERIFY(!frameOf(calls)->isMaximized());
    QCOMPARE(calls->size(), calls->spec().innerSize());
    QVERIFY(frame->isMaximized());
    QTest::mouseClick(calls->closeButton(), Qt::LeftButton);
    QVERIFY(frame->isMaximized());
}

void OpenerTest::firstControlFocusedAtEachShowing_data()
{
    QTest::addColumn<QString>("button");
    // True leaves through the close button; false presses Command2 so that another sheet comes in
    // front.
    QTest::addColumn<bool>("hidden"); // else brought forward from behind another sheet
    QTest::newRow("Retour, shown again") << "Command3" << true;
    QTest::newRow("Retour, brought forward") << "Command3" << false;
    QTest::newRow("Appels, shown again") << "Gestionappels" << true;
    QTest::newRow("Appels, brought forward") << "Gestionappels" << false;
}

void OpenerTest::firstControlFocusedAtEachShowing()
{
    QFETCH(QString, button);
    QFETCH(bool, hidden);
    Session s;
    Testing::makeRegisterFiles(s.env, 2);
    const auto focused = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    Sheet* sheet = s.press(qPrintable(button));
    QVERIFY(QTest::qWaitForWindowActive(s.main));
    const QString first = QString::fromLatin1(sheet->spec().focusOrder[0]);
    QTRY_COMPARE(focused(), first);

    // The user works in another box, then leaves the sheet.
    QWidget* box = sheet->box(QLatin1String(sheet->spec().fields[1].box));
    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_COMPARE(focused(), box->objectName());
    if (hidden)
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    else
        s.press("Command2");

    // The same sheet comes back, and the focus returns to its first control rather than to the box
    // last clicked.
    QCOMPARE(s.press(qPrintable(button)), sheet);
    QTRY_COMPARE(focused(), first);
}

ORVANE_TEST_MAIN(OpenerTest)
#include "tst_opener.moc"
