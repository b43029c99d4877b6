/*
 * Drives the options dialog through an OptionsSession and checks its layout, its page switching,
 * how stored flags set its check boxes, what "ok" and the close box write and show, and the file
 * choosers it opens. Each test builds its own session, opens the dialog through it and clicks
 * controls by object name. It then reads back the settings store, the main window's sheet buttons,
 * the sheet windows and the requests recorded on session.dialogs. The tables at the top tie each
 * page to its controls and each stored flag to its box, so shownControls and storedFlags can
 * compare whole sets at once. File-dialog answers must be queued on session.dialogs before the
 * click that asks for them.
 */
#include "OptionsSession.h"
#include "StoredKeys.h"
#include "TestMain.h"
#include "data/registers/Databases.h"
#include "sheets/Sheet.h"
#include "sheets/SheetWindows.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPointer>

using namespace Orvane;
using Testing::AskedDialog;
using Testing::OptionsSession;

namespace {

// Visible whatever page is chosen, and also before any page is chosen; every page list below is
// added to this one before it is compared with shownControls.
const QStringList kAlwaysShown{"optiongeneral", "option1", "option2", "Line1", "Command1"};
// What a click on "optiongeneral" adds to kAlwaysShown, as pageSwitching checks.
const QStringList kGeneralPage{"Check1",  "Label1",   "changer", "Command2", "label12",
                               "Label13", "Command3", "Label14", "Command4"};
// What "option1" adds: a check box and its label for each of the six flags of that page.
const QStringList kReturnsLoansCallsPage{"Check2", "Check3", "Check6", "Check4", "Check5", "Check7",
                                         "Label2", "Label3", "Label6", "Label4", "Label5", "Label7"};
// What "option2" adds: the four rental and sale flags with their labels.
const QStringList kRentalsSalesPage{"Check8", "Check9", "Check10", "Check11",
                                    "Label8", "Label9", "Label10", "Label11"};

// The eleven flags with their check boxes, in the order "ok" writes them.
struct FlagRow {
    // The setting the flag is read from when the dialog is prepared and written to by "ok".
    const SettingKey* key;
    // Object name of the flag's box, looked up with dialog->checkBox.
    const char* check;
};
// storedFlags and pageSwitching walk this table in order, and several tests expect exactly eleven
// entries, so adding or removing a row changes those expected counts too.
const FlagRow kFlags[] = {
    {&Keys::optionimage, "Check1"},
    {&Testing::Stored::nomfeuillepret, "Check2"},
    {&Testing::Stored::nomfeuilleretour, "Check3"},
    {&Testing::Stored::nomfeuillelocation, "Check8"},
    {&Testing::Stored::nomfeuillevente, "Check9"},
    {&Testing::Stored::affichepret, "Check4"},
    {&Testing::Stored::afficheretour, "Check5"},
    {&Testing::Stored::afficheappels, "Check7"},
    {&Testing::Stored::nomappels, "Check6"},
    {&Testing::Stored::nomlocation, "Check10"},
    {&Testing::Stored::nomvente, "Check11"},
};
// okOnAFirstRunStoresEveryFlagOn passes each array index to setSheetButtonVisible as the page
// number, then looks up the same buttons by name, so the test only passes if index and name reach
// the same button.
const char* const kSheetButtons[] = {"Command2", "Command3", "Gestionappels", "location", "vente"};

// Description and pattern pairs separated by pipes, three pairs per filter; the tests compare the
// whole text verbatim, so a change of spacing or accent in the dialog must be made here too.
const QString kFirstDatabaseFilter =
    QStringLiteral("Tous les fichiers (*.*)|*.*|fichiers Access(*.mdb)|*.mdb|Base Orvane "
                   "v3.00(orvane2001v3.mdb)|orvane2001v3.mdb");
const QString kSecondDatabaseFilter =
    QStringLiteral("Tous les fichiers (*.*)|*.*|fichiers Access(*.mdb)|*.mdb|Base Orvane B "
                   "v3.00(orvane2001v3b.mdb)|orvane2001v3b.mdb");
const QString kPictureFilter =
    QStringLiteral("Tous les fichiers (*.*)|*.*|Fichiers jpg(*.jpg)|*.jpg|Fichiers Bitmap (*.bmp)|*.bmp");

// The named controls of the dialog that are shown, sorted.
QStringList shownControls(QWidget* dialog)
{
    // Only direct children are gathered, so a control nested inside another widget would never
    // appear in the list.
    QStringList names;
    // isVisibleTo(dialog) instead of isVisible, so the result reflects the page shown even while
    // the dialog window itself is hidden.
    for (QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->objectName().isEmpty() && w->isVisibleTo(dialog))
            names << w->objectName();
    // Sorted so that the order in which the dialog created its controls plays no part in the
    // comparison.
    names.sort();
    return names;
}

QStringList sorted(QStringList names)
{
    // Sorts a copy of an expected list, so it compares equal to shownControls however it was
    // declared or concatenated.
    names.sort();
    return names;
}

QStringList storedFlags(SettingsStore& settings)
{
    // One entry per kFlags row, in table order; a missing key becomes "<absent>", which keeps it
    // apart from an empty stored text.
    QStringList values;
    for (const FlagRow& row : kFlags)
        values << settings.stored(*row.key).value_or(QStringLiteral("<absent>"));
    return values;
}

} // namespace

// Each slot is a Qt Test function, and a slot ending in _data fills the table of rows that the
// slot of the same name runs once per row.
class OptionsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void newDialogShowsOnlyThePageButtons();
    void pageSwitching_data();
    void pageSwitching();
    void preparation_data();
    void preparation();
    void preparationResetsUnconfirmedTicks();

    void okOnAFirstRunStoresEveryFlagOn();
    void untickingASheetUseHidesItsButtonAtOnce();
    void okKeepsThePageAndCloseBoxStoresNothing();
    void okUpdatesTheActiveSheetBackground_data();
    void okUpdatesTheActiveSheetBackground();
    void loansPictureFollowsOkWhileTheSheetIsHidden();

    void databaseChooser_data();
    void databaseChooser();
    void databaseChooserOpensWhereTheFileIs_data();
    void databaseChooserOpensWhereTheFileIs();
    void pictureChooser_data();
    void pictureChooser();
    void choosersShareTheLastName();
};

// Each row gives a control's expected rectangle in twips and its caption; controls on different
// pages share places, for example Check1, Check2 and Check8 all sit at 1080, 1920, since only one
// page is shown at a time.
void OptionsDialogTest::layout_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    // The row is named after the control, and captions are read as UTF-8 because several carry
    // accents.
    const auto row = [](const char* control, QRect twips, const char* text) {
        QTest::newRow(control) << QString::fromLatin1(control) << twips << QString::fromUtf8(text);
    };
    row("optiongeneral", {240, 480, 1575, 615}, "Général");
    row("option1", {2160, 480, 1575, 615}, "Retour - Prêt - Gestion des Appels");
    row("option2", {4080, 480, 1575, 615}, "Location - Vente");
    row("Command1", {5400, 5400, 495, 375}, "ok");
    // Check boxes carry no text of their own; their captions come from the label placed to their
    // right.
    row("Check1", {1080, 1920, 255, 255}, "");
    row("Label1", {1440, 1920, 4215, 255}, "Image de fond d'écran");
    row("changer", {3840, 2280, 975, 375}, "Changer");
    row("label12", {1440, 2880, 2775, 255}, "Changer le mot de passe");
    row("Command2", {3840, 3120, 975, 375}, "Changer");
    row("Label13", {1440, 3720, 3375, 255}, "Ouvrir la base de données appels-pret-retour");
    row("Command3", {3840, 4080, 975, 375}, "Ouvrir");
    row("Label14", {1440, 4560, 3495, 255}, "Ouvrir la base de données location- vente");
    row("Command4", {3840, 4920, 975, 375}, "Ouvrir");
    row("Check2", {1080, 1920, 255, 255}, "");
    row("Label2", {1440, 1920, 3855, 255}, "Nom de la feuille de prêt");
    row("Check3", {1080, 2400, 255, 255}, "");
    row("Label3", {1440, 2400, 3735, 255}, "Nom de la feuille de retour");
    row("Check6", {1080, 2880, 255, 255}, "");
    row("Label6", {1440, 2880, 3015, 255}, "Nom de la feuille des appels");
    row("Check4", {1080, 3360, 255, 255}, "");
    row("Label4", {1440, 3360, 3015, 255}, "Utilisation de la feuille de prêt");
    row("Check5", {1080, 3840, 255, 255}, "");
    row("Label5", {1440, 3840, 2655, 255}, "Utilisation de la feuille de retour");
    row("Check7", {1080, 4320, 255, 255}, "");
    row("Label7", {1440, 4320, 3255, 255}, "Utilisation de la feuille des appels");
    row("Check8", {1080, 1920, 255, 255}, "");
    row("Label8", {1440, 1920, 2535, 255}, "Nom de la feuille de location");
    row("Check9", {1080, 2400, 255, 255}, "");
    row("Label9", {1440, 2400, 2535, 255}, "nom de la feuille de vente");
    row("Check10", {1080, 2880, 255, 255}, "");
    row("Label10", {1440, 2880, 2535, 255}, "Utilisation de la feuile de location");
    row("Check11", {1080, 3360, 255, 255}, "");
    row("Label11", {1440, 3360, 3015, 255}, "Utilisation de la feuille de vente");
}

void OptionsDialogTest::layout()
{
    QFETCH(QString, control);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    OptionsSession session;
    // The dialog is taken from session.options().dialog(), not from openDialog, so placement and
    // text are checked on every control whichever page would be shown.
    OptionsDialog* dialog = session.options().dialog();
    QWidget* c = OptionsSession::control(dialog, qPrintable(control));
    QVERIFY(c);
    OptionsSession::verifyPlace(c, twips);
    // verifyPlace reports a mismatch without leaving this function, so stop here rather than also
    // compare the text of a misplaced control.
    if (QTest::currentTestFailed())
        return;
    // A check box is a QAbstractButton, so its empty caption is compared on the second branch.
    if (auto* label = qobject_cast<QLabel*>(c))
        QCOMPARE(label->text(), text);
    else if (auto* button = qobject_cast<QAbstractButton*>(c))
        QCOMPARE(button->text(), text);
}

void OptionsDialogTest::newDialogShowsOnlyThePageButtons()
{
    // A newly opened dialog is a top-level window with no parent, shows no page yet, and makes the
    // General page button its default.
    OptionsSession session;
    OptionsDialog* dialog = session.openDialog();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->isWindow() && !dialog->parentWidget());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("options Orvane v3.00"));
    QCOMPARE(dialog->size(), QSize(px(6000), px(5880)));
    QCOMPARE(shownControls(dialog), sorted(kAlwaysShown));
    auto* line = OptionsSession::control<QFrame>(dialog, "Line1");
    QCOMPARE(line->frameShape(), QFrame::HLine);
    // The line is one pixel high, and its width is the difference of the two px values of its
    // edges.
    QCOMPARE(line->geometry(), QRect(px(120), px(1560), px(5760) - px(120), 1));
    QVERIFY(OptionsSession::control<QPushButton>(dialog, "optiongeneral")->isDefault());
}

void OptionsDialogTest::pageSwitching_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("page");
    QTest::newRow("Général") << QStringList{"optiongeneral"} << kGeneralPage;
    QTest::newRow("Retour - Prêt") << QStringList{"option1"} << kReturnsLoansCallsPage;
    QTest::newRow("Location - Vente") << QStringList{"option2"} << kRentalsSalesPage;
    QTest::newRow("Général then Location") << QStringList{"optiongeneral", "option2"} << kRentalsSalesPage;
    QTest::newRow("Location then Retour") << QStringList{"option2", "option1"} << kReturnsLoansCallsPage;
    QTest::newRow("Retour then Général") << QStringList{"option1", "optiongeneral"} << kGeneralPage;
    QTest::newRow("same page twice") << QStringList{"option1", "option1"} << kReturnsLoansCallsPage;
}

void OptionsDialogTest::pageSwitching()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, page);
    OptionsSession session;
    OptionsDialog* dialog = session.openDialog();
    // The ticks are recorded before any click so that the comparison at the end shows that
    // switching pages never changes a box.
    QList<bool> ticks;
    for (const FlagRow& row : kFlags)
        ticks << dialog->checkBox(row.check)->isChecked();
    // The last click decides the page; the "same page twice" row shows that a repeated click
    // leaves it unchanged.
    for (const QString& name : clicks)
        session.click(dialog, qPrintable(name));
    QCOMPARE(shownControls(dialog), sorted(kAlwaysShown + page));
    QList<bool> after;
    for (const FlagRow& row : kFlags)
        after << dialog->checkBox(row.check)->isChecked();
    QCOMPARE(after, ticks);
}

void OptionsDialogTest::preparation_data()
{
    QTest::addColumn<QString>("stored");
    // The ticks, Check1 to Check11, after the preparation of a new dialog.
    QTest::addColumn<QString>("ticks");
    // With no flag stored every box is prepared ticked, the same as a stored "1".
    QTest::newRow("nothing stored") << QString() << QStringLiteral("11111111111");
    QTest::newRow("all 0") << QStringLiteral("0") << QStringLiteral("00000000000");
    QTest::newRow("all 1") << QStringLiteral("1") << QStringLiteral("11111111111");
    // Other numbers and letters leave the boxes as created: Check5, Check7, Check8 to Check11 ticked.
    QTest::newRow("all 2") << QStringLiteral("2") << QStringLiteral("00001011111");
    QTest::newRow("all -1") << QStringLiteral("-1") << QStringLiteral("00001011111");
    QTest::newRow("all letters") << QStringLiteral("oui") << QStringLiteral("00001011111");
    // "<empty>" is a marker that preparation turns into an empty stored text, because an empty
    // column in this table means that nothing is written at all.
    QTest::newRow("all empty text") << QStringLiteral("<empty>") << QStringLiteral("00001011111");
}

void OptionsDialogTest::preparation()
{
    QFETCH(QString, stored);
    QFETCH(QString, ticks);
    OptionsSession session;
    // An empty column writes no key at all, which is the "nothing stored" case.
    if (!stored.isEmpty())
        for (const FlagRow& row : kFlags)
            session.settings().write(*row.key, stored == QLatin1String("<empty>") ? QString() : stored);
    OptionsDialog* dialog = session.openDialog();
    QString actual;
    // The boxes are read by number, Check1 to Check11, not in kFlags order, so that character i of
    // ticks is Check(i).
    for (int i = 1; i <= 11; ++i)
        actual += dialog->checkBox(qPrintable(QStringLiteral("Check%1").arg(i)))->isChecked() ? u'1' : u'0';
    QCOMPARE(actual, ticks);
}

void OptionsDialogTest::preparationResetsUnconfirmedTicks()
{
    // Opening the dialog again while it is still open prepares it again from the store, without
    // saving what was clicked.
    OptionsSession session;
    // Check4 is prepared unticked from the stored "0"; the user ticks it, and preparation unticks
    // it again.
    session.settings().write(Testing::Stored::affichepret, QStringLiteral("0"));
    // Check5 is created ticked and "2" leaves it so; the user unticks it, and the second
    // preparation keeps it unticked.
    session.settings().write(Testing::Stored::afficheretour, QStringLiteral("2"));
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "option1");
    session.click(dialog, "Check4");
    session.click(dialog, "Check5");
    // Check2 has nothing stored, so it is prepared ticked; the user unticks it, and preparation
    // ticks it again.
    session.click(dialog, "Check2");
    QVERIFY(dialog->checkBox("Check4")->isChecked());
    QVERIFY(!dialog->checkBox("Check5")->isChecked());
    QVERIFY(!dialog->checkBox("Check2")->isChecked());
    // The dialog is still open when the password is passed again.
    QCOMPARE(session.openDialog(), dialog);
    QVERIFY(!dialog->checkBox("Check4")->isChecked());
    QVERIFY(dialog->checkBox("Check2")->isChecked());
    // "2" leaves the box as the user left it.
    QVERIFY(!dialog->checkBox("Check5")->isChecked());
    QCOMPARE(shownControls(dialog), sorted(kAlwaysShown + kReturnsLoansCallsPage));
    // Clicking boxes writes nothing: only "ok" stores the flags.
    QVERIFY(!session.settings().stored(Testing::Stored::nomfeuillepret));
}

void OptionsDialogTest::okOnAFirstRunStoresEveryFlagOn()
{
    // On a first run no flag is stored, so preparation ticks all eleven boxes and "ok" writes "1"
    // for each of them.
    OptionsSession session;
    for (int page = 0; page < int(std::size(kSheetButtons)); ++page)
        session.main->setSheetButtonVisible(page, false);
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "Command1");
    QCOMPARE(storedFlags(session.settings()), QStringList(11, QStringLiteral("1")));
    for (const char* name : kSheetButtons)
        QVERIFY2(session.main->button(name)->isVisible(), name);
    QVERIFY(!dialog->isVisible());
    // "ok" hides the dialog without asking any message or file question.
    QVERIFY(session.dialogs.asked().isEmpty());
}

void OptionsDialogTest::untickingASheetUseHidesItsButtonAtOnce()
{
    // Unticking Check10 hides the "location" button as soon as "ok" is pressed, while its already
    // open rentals sheet stays on screen.
    OptionsSession session;
    // A "2" stays as the box had it, and "ok" replaces it by the tick.
    session.settings().write(Testing::Stored::afficheretour, QStringLiteral("2"));
    // Check2 is created unticked and "2" leaves it so, so "ok" writes "0" here; Check5 is created
    // ticked, so afficheretour goes from "2" to "1".
    session.settings().write(Testing::Stored::nomfeuillepret, QStringLiteral("2"));
    QTest::mouseClick(session.main->button("location"), Qt::LeftButton);
    // existing(3) only looks the sheet up; it was created by the click on "location" just before.
    Sheet* rentals = SheetWindows::of(*session.main).existing(3);
    QVERIFY(rentals && rentals->isVisible());
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "option2");
    session.click(dialog, "Check10");
    session.click(dialog, "Command1");
    QVERIFY(!session.main->button("location")->isVisible());
    QVERIFY(rentals->isVisible());
    QVERIFY(session.main->button("vente")->isVisible());
    QCOMPARE(session.settings().stored(Testing::Stored::nomlocation), QStringLiteral("0"));
    QCOMPARE(session.settings().stored(Testing::Stored::afficheretour), QStringLiteral("1"));
    QCOMPARE(session.settings().stored(Testing::Stored::nomfeuillepret), QStringLiteral("0"));
    // Prepared again, the option shows as stored.
    session.openDialog();
    QVERIFY(!dialog->checkBox("Check10")->isChecked());
}

void OptionsDialogTest::okKeepsThePageAndCloseBoxStoresNothing()
{
    // "ok" only hides the dialog, so it comes back as the same object still showing the rentals
    // and sales page; the close box destroys it instead.
    OptionsSession session;
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "option2");
    session.click(dialog, "Command1");
    QCOMPARE(session.openDialog(), dialog);
    QCOMPARE(shownControls(dialog), sorted(kAlwaysShown + kRentalsSalesPage));

    // Written after the dialog was prepared, so the test can show that the close box does not
    // overwrite it and that the next preparation leaves Check11 as it was created.
    session.settings().write(Testing::Stored::nomvente, QStringLiteral("2"));
    session.click(dialog, "Check11");
    // QPointer becomes null once the dialog object is deleted, which proves that the close box
    // destroys it rather than hides it.
    QPointer<OptionsDialog> closed = dialog;
    OptionsSession::closeByBox(dialog);
    QVERIFY(!closed);
    QCOMPARE(session.settings().stored(Testing::Stored::nomvente), QStringLiteral("2"));
    QVERIFY(session.main->button("vente")->isVisible());
    // Created afresh: no page, the ticks of a new dialog where the flags leave them.
    OptionsDialog* fresh = session.openDialog();
    QCOMPARE(shownControls(fresh), sorted(kAlwaysShown));
    QVERIFY(fresh->checkBox("Check11")->isChecked());
}

// A small picture that no sheet carries by design.
QImage writePicture(Testing::TestEnvironment& env, const QString& name, QColor colour)
{
    // A 7 by 5 solid picture, so carries can recognise it from its size and one pixel.
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(colour);
    // qFatal stops the whole run, since none of the background checks would mean anything without
    // the file.
    if (!picture.save(env.path(name)))
        qFatal("cannot write the picture");
    return picture;
}

bool carries(Sheet* sheet, QColor colour)
{
    const QImage picture = sheet->backgroundPicture();
    // Pixel 3, 2 is the centre of the 7 by 5 picture; a different size or colour means another
    // picture is shown.
    return picture.size() == QSize(7, 5) && picture.pixelColor(3, 2) == colour;
}

void OptionsDialogTest::okUpdatesTheActiveSheetBackground_data()
{
    // page is the page an earlier run left, handed to the OptionsSession constructor; sheet is the
    // page expected to be created by "ok", and -1 means no page is created.
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("pictureShown");
    QTest::addColumn<int>("sheet");
    QTest::newRow("no page: returns, shown") << QStringLiteral("<absent>") << true << 0;
    QTest::newRow("no page: returns, hidden") << QStringLiteral("<absent>") << false << 0;
    // Text that is not a number selects the same sheet as "0" and as no page stored.
    QTest::newRow("letters count as returns") << QStringLiteral("abc") << false << 0;
    QTest::newRow("returns, shown") << QStringLiteral("0") << true << 0;
    QTest::newRow("loans, hidden") << QStringLiteral("1") << false << 1;
    QTest::newRow("loans, shown") << QStringLiteral("1") << true << 1;
    // Pages "2", "4" and "7" create no sheet, whether or not the picture is shown.
    QTest::newRow("calls: no sheet touched") << QStringLiteral("2") << false << -1;
    QTest::newRow("sales: no sheet touched") << QStringLiteral("4") << true << -1;
    QTest::newRow("a page of no sheet") << QStringLiteral("7") << false << -1;
}

void OptionsDialogTest::okUpdatesTheActiveSheetBackground()
{
    QFETCH(QString, page);
    QFETCH(bool, pictureShown);
    QFETCH(int, sheet);
    // The page left by an earlier run.
    OptionsSession session(page == QLatin1String("<absent>") ? QString() : page);
    // A red picture is stored as cheminimage before the dialog opens, so "ok" has a file to load.
    writePicture(session.env, QStringLiteral("fond.png"), Qt::red);
    session.settings().write(Keys::cheminimage, session.env.path(QStringLiteral("fond.png")));
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "optiongeneral");
    // Check1 is prepared ticked with nothing stored, so one click gives the unticked case.
    if (!pictureShown)
        session.click(dialog, "Check1");
    QCOMPARE(dialog->checkBox("Check1")->isChecked(), pictureShown);
    session.click(dialog, "Command1");

    SheetWindows& sheets = SheetWindows::of(*session.main);
    // existing(p) does not create a page, so every page other than the expected one must still be
    // null.
    for (int p = 0; p < sheets.pageCount(); ++p) {
        Sheet* s = sheets.existing(p);
        if (p != sheet) {
            QVERIFY2(!s, qPrintable(QStringLiteral("page %1 created").arg(p)));
            continue;
        }
        // Created for the picture, not shown.
        QVERIFY(s);
        // The page is created to carry the picture, but "ok" does not show it.
        QVERIFY(!s->isVisible());
        QCOMPARE(s->backgroundVisible(), pictureShown);
        QCOMPARE(s->findChild<QWidget*>(QStringLiteral("Image1"))->isVisibleTo(s), pictureShown);
        // When the picture is off, the red file is not loaded onto the sheet either.
        QCOMPARE(carries(s, Qt::red), pictureShown);
    }
}

void OptionsDialogTest::loansPictureFollowsOkWhileTheSheetIsHidden()
{
    OptionsSession session;
    writePicture(session.env, QStringLiteral("bleu.png"), Qt::blue);
    session.settings().write(Keys::cheminimage, session.env.path(QStringLiteral("bleu.png")));
    // Clicking "Command2" opens the loans sheet, page 1, which shows the blue background stored at
    // that moment.
    QTest::mouseClick(session.main->button("Command2"), Qt::LeftButton);
    Sheet* loans = SheetWindows::of(*session.main).existing(1);
    QVERIFY(loans && loans->isVisible());
    QVERIFY(carries(loans, Qt::blue));
    // The pointer is still used after this, so the close button only hides the sheet.
    QTest::mouseClick(loans->closeButton(), Qt::LeftButton);
    QVERIFY(!loans->isVisible());

    const QImage green = writePicture(session.env, QStringLiteral("vert.png"), Qt::green);
    session.settings().write(Keys::cheminimage, session.env.path(QStringLiteral("vert.png")));
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "optiongeneral");
    // Check1 was prepared ticked, so this click unticks it and "ok" turns the background off.
    session.click(dialog, "Check1");
    session.click(dialog, "Command1");
    QVERIFY(!loans->isVisible());
    QVERIFY(!loans->backgroundVisible());
    // Hidden, the picture stays as it was.
    QVERIFY(carries(loans, Qt::blue));

    // Prepared again from the "0" that "ok" stored for Check1, the box is unticked, so one click
    // ticks it.
    session.openDialog();
    session.click(dialog, "Check1");
    session.click(dialog, "Command1");
    QVERIFY(!loans->isVisible());
    QVERIFY(loans->backgroundVisible());
    QVERIFY(carries(loans, Qt::green));

    // A picture that does not load leaves the one in place.
    session.settings().write(Keys::cheminimage, session.env.path(QStringLiteral("absente.jpg")));
    // Check1 is now prepared ticked from the stored "1", so only "ok" is pressed, with a path to a
    // file that does not exist.
    session.openDialog();
    session.click(dialog, "Command1");
    QVERIFY(loans->backgroundVisible());
    QVERIFY(carries(loans, Qt::green));
    // The loans sheet was the one "ok" updated, so page 0 was never created.
    QVERIFY(!SheetWindows::of(*session.main).existing(0));
}

void OptionsDialogTest::databaseChooser_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("filter");
    // Command3 writes cheminbase with the first filter; Command4 writes cheminbaseb with the
    // second.
    QTest::newRow("appels-pret-retour") << QStringLiteral("Command3") << kFirstDatabaseFilter;
    QTest::newRow("location-vente") << QStringLiteral("Command4") << kSecondDatabaseFilter;
}

void OptionsDialogTest::databaseChooser()
{
    QFETCH(QString, button);
    QFETCH(QString, filter);
    // The key this button writes, while other must stay untouched.
    const SettingKey& key =
        button == QLatin1String("Command3") ? Testing::Stored::cheminbase : Testing::Stored::cheminbaseb;
    const SettingKey& other =
        button == QLatin1String("Command3") ? Testing::Stored::cheminbaseb : Testing::Stored::cheminbase;
    OptionsSession session;
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "optiongeneral");

    // Cancelled: nothing is written, nothing is said.
    session.dialogs.answerOpenFile(std::nullopt);
    session.click(dialog, qPrintable(button));
    QVERIFY(!session.settings().stored(key));

    // Chosen: stored at once, a file that does not exist is not examined.
    const QString path = session.env.path(QStringLiteral("ailleurs/base.mdb"));
    session.dialogs.answerOpenFile(path);
    session.click(dialog, qPrintable(button));
    QVERIFY(session.dialogs.allAnswered());
    // The cancelled and the chosen click each recorded one request, both with the same filter and
    // preselected pair.
    QCOMPARE(session.dialogs.asked().size(), 2);
    for (const AskedDialog& asked : session.dialogs.asked()) {
        QCOMPARE(asked.kind, AskedDialog::OpenFile);
        QCOMPARE(asked.file.filterText, filter);
        QCOMPARE(asked.file.preselected, 3);
    }
    QCOMPARE(session.settings().stored(key), path);
    QVERIFY(!session.settings().stored(other));

    // The close box does not undo it, and stores no flag.
    OptionsSession::closeByBox(dialog);
    QCOMPARE(session.settings().stored(key), path);
    // The close box writes none of the eleven flags, so every one still reads "<absent>".
    QCOMPARE(storedFlags(session.settings()), QStringList(11, QStringLiteral("<absent>")));
}

void OptionsDialogTest::databaseChooserOpensWhereTheFileIs_data()
{
    QTest::addColumn<QString>("stored"); // relative to the test folder; empty: none
    QTest::addColumn<QString>("folder"); // where the chooser opens; empty: the user's data folder
    // An empty folder column means that the chooser opens in userDataFolder().
    QTest::newRow("none stored: the demo registers' folder") << QString() << QString();
    QTest::newRow("a file in use: its folder") << "registres/a.db"
                                               << "registres";
    QTest::newRow("a file gone with its folder: the data folder") << "parti/a.db" << QString();
}

void OptionsDialogTest::databaseChooserOpensWhereTheFileIs()
{
    QFETCH(QString, stored);
    QFETCH(QString, folder);
    OptionsSession session;
    // "registres" exists but no file is written in it, so the row for it opens there, while
    // "parti" is never created and falls back to the data folder.
    QVERIFY(QDir().mkpath(session.env.path(QStringLiteral("registres"))));
    if (!stored.isEmpty())
        session.env.settings().write(Testing::Stored::cheminbase, session.env.path(stored));
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "optiongeneral");
    // Only the folder of the request matters, so the chooser is cancelled.
    session.dialogs.answerOpenFile(std::nullopt);
    session.click(dialog, "Command3");
    QCOMPARE(session.dialogs.asked().size(), 1);
    QCOMPARE(session.dialogs.asked().constFirst().file.folder,
             folder.isEmpty() ? userDataFolder() : session.env.path(folder));
}

void OptionsDialogTest::pictureChooser_data()
{
    QTest::addColumn<std::optional<QString>>("before");
    QTest::addColumn<std::optional<QString>>("chosen");
    QTest::addColumn<QString>("after");
    const QString stored = QStringLiteral("c:\\images\\fond.jpg");
    // Cancelling with nothing stored reads back a default picture path.
    QTest::newRow("cancel, nothing stored")
        << std::optional<QString>() << std::optional<QString>() << QStringLiteral("c:\\orvane\\orvane2.jpg");
    QTest::newRow("cancel, a path stored")
        << std::optional<QString>(stored) << std::optional<QString>() << stored;
    // An empty stored text is kept as it is by a cancel, unlike a missing key.
    QTest::newRow("cancel, empty text stored")
        << std::optional<QString>(QString()) << std::optional<QString>() << QString();
    // A chosen path is stored exactly as the file dialog returned it.
    QTest::newRow("chosen") << std::optional<QString>(stored)
                            << std::optional<QString>(QStringLiteral("/images/neuf.bmp"))
                            << QStringLiteral("/images/neuf.bmp");
}

void OptionsDialogTest::pictureChooser()
{
    QFETCH(std::optional<QString>, before);
    QFETCH(std::optional<QString>, chosen);
    QFETCH(QString, after);
    OptionsSession session;
    if (before)
        session.settings().write(Keys::cheminimage, *before);
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "optiongeneral");
    session.dialogs.answerOpenFile(chosen);
    session.click(dialog, "changer");
    QVERIFY(session.dialogs.allAnswered());
    QCOMPARE(session.dialogs.asked().size(), 1);
    QCOMPARE(session.dialogs.asked().constFirst().file.filterText, kPictureFilter);
    // The picture filter preselects its second pair, where the database filters preselect their
    // third.
    QCOMPARE(session.dialogs.asked().constFirst().file.preselected, 2);
    QCOMPARE(session.settings().stored(Keys::cheminimage), after);
}

void OptionsDialogTest::choosersShareTheLastName()
{
    OptionsSession session;
    // The database and picture choosers share one file dialog state: each request starts from the
    // last chosen name, and a cancel keeps it.
    OptionsDialog* dialog = session.openDialog();
    session.click(dialog, "optiongeneral");
    const QString base = QStringLiteral("/donnees/orvane2001v3.mdb");
    const QString picture = QStringLiteral("/images/fond.jpg");
    session.dialogs.answerOpenFile(base)
        .answerOpenFile(std::nullopt)
        .answerOpenFile(picture)
        .answerOpenFile(std::nullopt);
    // Starts with no name and chooses base; the two "changer" clicks then start from base, the
    // first cancels and the second chooses picture; Command4 starts from picture and cancels.
    session.click(dialog, "Command3");
    session.click(dialog, "changer");
    session.click(dialog, "changer");
    session.click(dialog, "Command4");
    QVERIFY(session.dialogs.allAnswered());
    QStringList initialNames;
    for (const AskedDialog& asked : session.dialogs.asked())
        initialNames << asked.file.initialName;
    // A cancel keeps the name; a choice replaces it.
    QCOMPARE(initialNames, QStringList({QString(), base, base, picture}));
    QCOMPARE(dialog->fileDialog().fileName, picture);

    // "ok" keeps the file dialog as it is; the close box ends it.
    session.click(dialog, "Command1");
    // Earlier requests are dropped so that constFirst below is the next request.
    session.dialogs.clear();
    session.openDialog();
    session.dialogs.answerOpenFile(std::nullopt);
    session.click(dialog, "Command3");
    QCOMPARE(session.dialogs.asked().constFirst().file.initialName, picture);
    OptionsSession::closeByBox(dialog);
    // The close box destroyed the old dialog together with its file dialog state, so the fresh one
    // starts with no name.
    OptionsDialog* fresh = session.openDialog();
    // A fresh dialog shows no page, so General is chosen before its Command4 is clicked.
    session.click(fresh, "optiongeneral");
    session.dialogs.clear();
    session.dialogs.answerOpenFile(std::nullopt);
    session.click(fresh, "Command4");
    QCOMPARE(session.dialogs.asked().constFirst().file.initialName, QString());
}

ORVANE_TEST_MAIN(OptionsDialogTest)
#include "tst_optionsdialog.moc"
