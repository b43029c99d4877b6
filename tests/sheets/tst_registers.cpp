// The registers come from one list of descriptors: a register that is not
// among the five, described once, gets its toolbar button, its sheet over its
// own file, its page number and its options like the others.
#include "ScriptedDialogs.h"
#include "SideConnection.h"
#include "StoredKeys.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/SessionWindow.h"
#include "commands/SheetOpener.h"
#include "data/engines/Dialect.h"
#include "data/records/RecordSource.h"
#include "data/registers/DemoData.h"
#include "options/Options.h"
#include "options/OptionsDialog.h"
#include "platform/Windows.h"
#include "sheets/Registers.h"
#include "sheets/Sheet.h"
#include "sheets/SheetWindows.h"

#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <memory>
#include <set>

using namespace Orvane;
using Testing::TestDatabase;
namespace Stored = Testing::Stored;

namespace {

// ---- the sixth register: repairs done in the workshop -------------------------

constexpr FieldDef kRepairFields[] = {
    {"clientrep", 40}, {"materielrep", 255}, {"dateentree", 20}, {"datesortie", 20}, {"auteurrep", 255},
};

DemoRecord repair(const char* client, const char* equipment, const char* in, const char* out,
                  const char* author)
{
    DemoRecord r{{QStringLiteral("clientrep"), QString::fromUtf8(client)},
                 {QStringLiteral("materielrep"), QString::fromUtf8(equipment)},
                 {QStringLiteral("dateentree"), QString::fromLatin1(in)},
                 {QStringLiteral("auteurrep"), QString::fromLatin1(author)}};
    if (out)
        r.insert(QStringLiteral("datesortie"), QString::fromLatin1(out));
    return r;
}

std::vector<DemoRecord> repairsDemo()
{
    return {
        repair("Garage Lefèvre", "Imprimante", "02/01/2024", "09/01/2024", "sophie"),
        repair("Cave Bonnet", "Balance", "05/01/2024", nullptr, "marc"),
        repair("Garage Lefèvre", "Scanner", "08/01/2024", "10/01/2024", "julien"),
    };
}

constexpr FieldSpec kRepairBoxes[] = {
    {1, "Label2", "Client", "Text1", "clientrep"},
    {1, "Label3", "Matériel", "Text2", "materielrep", BoxKind::OneLine, BoxWidth::Wide},
    {2, "Label4", "Entrée", "Text3", "dateentree"},
    {2, "Label5", "Sortie", "Text4", "datesortie"},
};
constexpr const char* kRepairFocus[] = {"Text1", "Text2", "Text3", "Text4", "Command1"};
constexpr DatePair kRepairDates[] = {{"Text3", "Text4", false, true}};
constexpr FontSpec kFont{"MS Sans Serif", 8.25};

const SheetSpec kRepairsSheet{
    .window = "reparationsorv",
    .caption = "Réparations",
    .innerWidth = 9000,
    .innerHeight = 4500,
    .maximized = false,
    .recordSource = "BaseRc",
    .table = "reparations",
    .queryOnCreate = std::nullopt,
    .background = Background::WindowPicture,
    .builtInPicture = BuiltInPicture::None,
    .windowColour = 0x202830,
    .title = {"Label1", "REPARATIONS", {"MS Sans Serif", 18}, 0xFFFF80},
    .author = {"Label6", nullptr, kFont, 0xFFFFFF, Align::Right},
    .captionFont = kFont,
    .captionColour = 0xFFFF80,
    .fields = kRepairBoxes,
    .headings = {},
    .nav = {"Command2", "Command3", "Command4", "Command5"},
    .close = "Command1",
    .focusOrder = kRepairFocus,
    .dates = kRepairDates,
};

// The sixth register, described in this one place: its data (table, file,
// fields, search, open-items and author fields, demo records and its own
// settings, the path of a file of its own among them) and its windows (sheet,
// toolbar button, option rows), the one referring to the other.
const TableDef kRepairsTable{
    .name = "reparations",
    .file = DatabaseFile::Second,
    .fields = kRepairFields,
    .searchField = "clientrep",
    .openItemsField = "datesortie",
    .authorField = "auteurrep",
    .demo = repairsDemo,
    .titleKey = optionKey("nomfeuillereparation"),
    .useKey = optionKey("affichereparation"),
    .databaseKey = optionKey("cheminbasec"),
};
const RegisterView kRepairs{
    .table = kRepairsTable,
    .sheet = kRepairsSheet,
    .button = {"reparation", 11640, 1095, "Réparations", "accès à la feuille des réparations"},
    .titleOption = {15, 11, "Nom de la feuille des réparations", OptionsPage::RentalsSales, 3840, 3015, true},
    .useOption = {16, 12, "Utilisation de la feuille des réparations", OptionsPage::RentalsSales, 4320, 3015,
                  true},
    .pictureOnConfirm = false,
    .useAppliedAtStartup = true,
};
// The same keys as a desk's INI file names them.
constexpr SettingKey kRepairsBase{"option", "option", "cheminbasec"};
constexpr SettingKey kRepairsTitle{"option", "option", "nomfeuillereparation"};
constexpr SettingKey kRepairsUse{"option", "option", "affichereparation"};
constexpr int kRepairsPage = 5;

// The register's file, made from its table's statements and filled with its demo records.
void createRepairsFile(const QString& path)
{
    {
        Testing::SideConnection side(path);
        QVERIFY(side.isOpen());
        QSqlQuery query(side.db());
        for (const QString& statement : tableStatements(Dialect::of(side.db()), kRepairsTable))
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }
    for (const DemoRecord& record : demoRecords(kRepairsTable)) {
        QVariantMap values;
        for (auto it = record.begin(); it != record.end(); ++it)
            values.insert(it.key(), it.value());
        QVERIFY(TestDatabase(path).insert(QLatin1String(kRepairsTable.name), values));
    }
}

std::vector<RegisterView> sixRegisters()
{
    std::vector<RegisterView> registers(registerViews().begin(), registerViews().end());
    registers.push_back(kRepairs);
    return registers;
}

// A main window over the five registers and the repairs, the repairs' file
// filled with its demo records; made by opening a session when `session`.
struct SixRegisters {
    Testing::TestEnvironment env;
    Testing::ScriptedDialogs dialogs;
    std::vector<RegisterView> registers;
    App app;
    QString path = env.path(QStringLiteral("reparations.db"));
    MainWindow* main = nullptr;
    std::unique_ptr<MainWindow> owned;

    explicit SixRegisters(const std::function<void(SettingsStore&)>& before = {}, bool session = false)
        : registers(sixRegisters())
        , app(env.settings(), dialogs, registers)
    {
        createRepairsFile(path);
        env.settings().write(kRepairsBase, path);
        env.settings().write(Keys::util, QStringLiteral("Marie"));
        if (before)
            before(env.settings());
        if (session) {
            app.start();
            app.session()
                ->findChild<QLineEdit*>(QStringLiteral("entreesaisie"))
                ->setText(QStringLiteral("Marie"));
            QTest::mouseClick(app.session()->findChild<QPushButton*>(QStringLiteral("okutilisateur")),
                              Qt::LeftButton);
            main = app.mainWindow();
            return;
        }
        owned = std::make_unique<MainWindow>(app, registers);
        main = owned.get();
        main->show();
    }
    void click(const char* button) { QTest::mouseClick(main->button(button), Qt::LeftButton); }
    Sheet* repairs() { return SheetWindows::of(*main).existing(kRepairsPage); }
    QString box(const char* name) { return repairs()->boxText(QString::fromLatin1(name)); }
    QStringList stored(const char* field)
    {
        return TestDatabase(path).column(QStringLiteral("reparations"), field);
    }
};

} // namespace

class RegistersTest : public QObject {
    Q_OBJECT
private slots:
    void theFiveInPageOrder();
    void sixthRegisterToolbarButton();
    void sixthRegisterSheetOverItsFile();
    void sixthRegisterCommands();
    void sixthRegisterOptions();
    void sixthRegisterOwnSettings();
    void demoRecordsFromFields();
};

void RegistersTest::theFiveInPageOrder()
{
    const std::span<const RegisterView> views = registerViews();
    const QStringList windows{"retour", "Pretmat", "appels", "locationorv", "Venteorv"};
    QCOMPARE(qsizetype(views.size()), windows.size());
    QCOMPARE(views.size(), registerTables().size());
    // Each register's settings keep the names and defaults desks' INI files hold.
    const SettingKey* const titles[] = {&Stored::nomfeuilleretour, &Stored::nomfeuillepret,
                                        &Stored::nomappels, &Stored::nomfeuillelocation,
                                        &Stored::nomfeuillevente};
    const SettingKey* const uses[] = {&Stored::afficheretour, &Stored::affichepret, &Stored::afficheappels,
                                      &Stored::nomlocation, &Stored::nomvente};
    const SettingRead paths[] = {Stored::returnsDatabase, Stored::firstDatabase, Stored::firstDatabase,
                                 Stored::secondDatabase, Stored::secondDatabase};
    const auto sameKey = [](const SettingKey& a, const SettingKey& b) {
        return qstrcmp(a.application, b.application) == 0 && qstrcmp(a.section, b.section) == 0 &&
               qstrcmp(a.name, b.name) == 0;
    };
    std::set<int> numbers{1}, writeSlots{0}; // the picture option's
    for (size_t page = 0; page < views.size(); ++page) {
        const RegisterView& view = views[page];
        QCOMPARE(QString::fromLatin1(view.sheet.window), windows[qsizetype(page)]);
        QCOMPARE(sheetPage(view.sheet.window), int(page));
        // The tools list the tables in the same order; the sheet queries its own table.
        QCOMPARE(&view.table, &registerTables()[page]);
        QCOMPARE(QString::fromLatin1(view.sheet.table), QString::fromLatin1(view.table.name));
        QCOMPARE(view.titleOption.page, view.useOption.page);
        QVERIFY2(sameKey(view.table.titleKey, *titles[page]), view.table.titleKey.name);
        QVERIFY2(sameKey(view.table.useKey, *uses[page]), view.table.useKey.name);
        const SettingRead path = view.databasePath();
        QVERIFY2(sameKey(*path.key, *paths[page].key), path.key->name);
        QCOMPARE(QString::fromLatin1(path.fallback), QString::fromLatin1(paths[page].fallback));
        // The start-up window applies the use flags of the first file's three.
        QCOMPARE(view.useAppliedAtStartup, view.table.file == DatabaseFile::First);
        for (const OptionRow* row : {&view.titleOption, &view.useOption}) {
            QVERIFY2(numbers.insert(row->number).second, view.sheet.window);
            QVERIFY2(writeSlots.insert(row->writeSlot).second, view.sheet.window);
        }
    }
}

void RegistersTest::sixthRegisterToolbarButton()
{
    SixRegisters six;
    auto* strip = six.main->findChild<QWidget*>(QStringLiteral("Toolbar1Strip"));
    QStringList names;
    for (QPushButton* b : strip->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        names << b->objectName();
    // Left to right, the new button after the fixed ones.
    QCOMPARE(names,
             (QStringList{"quitter", "Command2", "Command3", "Gestionappels", "location", "vente", "Command4",
                          "Command1", "Command5", "Command6", "Command7", "Command8", "reparation"}));
    QPushButton* button = six.main->button("reparation");
    QCOMPARE(button->geometry(), QRect(qRound(11640 / 15.0), 8, qRound(1095 / 15.0), 33));
    QCOMPARE(button->text(), QStringLiteral("Réparations"));
    QCOMPARE(button->toolTip(), QStringLiteral("accès à la feuille des réparations"));
    QVERIFY(strip->minimumWidth() >= px(11640 + 1095));
}

void RegistersTest::sixthRegisterSheetOverItsFile()
{
    SixRegisters six;
    six.click("reparation");
    Sheet* sheet = six.repairs();
    QVERIFY(sheet && sheet->isVisible());
    QCOMPARE(sheet->objectName(), QStringLiteral("reparationsorv"));
    QCOMPARE(frameOf(sheet)->windowTitle(), QStringLiteral("Réparations"));
    QCOMPARE(six.env.settings().read(Reads::activePage), QStringLiteral("5"));
    QCOMPARE(sheet->recordSource().databaseName(), six.path);
    // Its demo records, in order, with their authors; the boxes take the field maxima.
    QCOMPARE(six.box("Text1"), QStringLiteral("Garage Lefèvre"));
    QCOMPARE(sheet->authorLabel()->text(), QStringLiteral("sophie"));
    QCOMPARE(qobject_cast<QLineEdit*>(sheet->box(QStringLiteral("Text1")))->maxLength(), 40);
    QVERIFY(sheet->navigate(Sheet::Move::Next));
    QCOMPARE(six.box("Text2"), QStringLiteral("Balance"));
    QVERIFY(sheet->navigate(Sheet::Move::Last));
    QCOMPARE(six.box("Text2"), QStringLiteral("Scanner"));
    QCOMPARE(sheet->authorLabel()->text(), QStringLiteral("julien"));

    // An edit is saved to the file as the record is left.
    auto* box = qobject_cast<QLineEdit*>(sheet->box(QStringLiteral("Text2")));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("Scanner A3"));
    QVERIFY(sheet->navigate(Sheet::Move::First));
    QCOMPARE(six.stored("materielrep"), (QStringList{"Imprimante", "Balance", "Scanner A3"}));

    // Its date pair is checked like any sheet's.
    six.dialogs.answerMessage();
    box = qobject_cast<QLineEdit*>(sheet->box(QStringLiteral("Text4")));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("01/01/2024"));
    QVERIFY(!sheet->navigate(Sheet::Move::Next));
    QCOMPARE(six.dialogs.messages(), QStringList{"Dates non valides !"});
}

void RegistersTest::sixthRegisterCommands()
{
    SixRegisters six;
    six.click("reparation");
    Sheet* sheet = six.repairs();
    QVERIFY(sheet);

    // New and Save act on it as the active sheet: the record goes into its file with the author.
    six.click("Command1");
    QCOMPARE(sheet->authorLabel()->text(), QStringLiteral("Marie"));
    auto* box = qobject_cast<QLineEdit*>(sheet->box(QStringLiteral("Text1")));
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("Imprimerie Roux"));
    six.click("Command6");
    QCOMPARE(six.box("Text1"), QStringLiteral("Imprimerie Roux"));
    QCOMPARE(six.stored("clientrep"),
             (QStringList{"Garage Lefèvre", "Cave Bonnet", "Garage Lefèvre", "Imprimerie Roux"}));
    QCOMPARE(six.stored("auteurrep").last(), QStringLiteral("Marie"));

    // Search compares its search field; open items look for an empty closing field.
    six.dialogs.answerInput(QStringLiteral("Garage Lefèvre"));
    six.click("Command7");
    QCOMPARE(six.box("Text2"), QStringLiteral("Imprimante"));
    QVERIFY(sheet->navigate(Sheet::Move::Next));
    QCOMPARE(six.box("Text2"), QStringLiteral("Scanner"));
    six.click("Command8");
    QCOMPARE(six.box("Text1"), QStringLiteral("Cave Bonnet"));
    QVERIFY(sheet->navigate(Sheet::Move::Next));
    QCOMPARE(six.box("Text1"), QStringLiteral("Imprimerie Roux"));
    QVERIFY(six.dialogs.allAnswered());

    // Delete removes its record from its file.
    six.dialogs.answerMessage(Answer::Yes);
    six.click("Command5");
    QCOMPARE(six.stored("clientrep"), (QStringList{"Garage Lefèvre", "Cave Bonnet", "Garage Lefèvre"}));
}

void RegistersTest::sixthRegisterOptions()
{
    SixRegisters six;
    // Its title flag is read as it opens.
    six.env.settings().write(kRepairsTitle, QStringLiteral("0"));
    six.click("reparation");
    QVERIFY(six.repairs()->titleLabel()->isHidden());

    OptionsDialog* dialog = Options::of(*six.main)->dialog();
    dialog->prepareFromSettings();
    QVERIFY(!dialog->checkBox("Check15")->isChecked());
    QVERIFY(dialog->checkBox("Check16")->isChecked());
    dialog->showPage(OptionsPage::RentalsSales);
    QVERIFY(dialog->checkBox("Check16")->isVisibleTo(dialog));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("Label16"))->text(),
             QStringLiteral("Utilisation de la feuille des réparations"));
    dialog->showPage(OptionsPage::General);
    QVERIFY(!dialog->checkBox("Check16")->isVisibleTo(dialog));

    // Unticking its use hides its button at "ok" and stores its flag with the others.
    dialog->checkBox("Check16")->setChecked(false);
    dialog->confirm();
    QCOMPARE(six.env.settings().stored(kRepairsUse), QStringLiteral("0"));
    QCOMPARE(six.env.settings().stored(kRepairsTitle), QStringLiteral("0"));
    QCOMPARE(six.env.settings().stored(Testing::Stored::nomvente), QStringLiteral("1"));
    QVERIFY(!six.main->button("reparation")->isVisible());
    QVERIFY(six.main->button("vente")->isVisible());
}

void RegistersTest::sixthRegisterOwnSettings()
{
    // Its use flag, stored as "0", hides its button as the session opens, like
    // the first file's registers; its title flag hides the title of its sheet.
    SixRegisters six(
        [](SettingsStore& settings) {
            settings.write(kRepairsUse, QStringLiteral("0"));
            settings.write(kRepairsTitle, QStringLiteral("0"));
        },
        true);
    QVERIFY(six.main);
    QVERIFY(six.main->button("reparation")->isHidden());
    QVERIFY(!six.main->button("Command3")->isHidden());
    Sheet* sheet = openSheet(*six.main, kRepairsPage);
    QVERIFY(sheet);
    QVERIFY(sheet->titleLabel()->isHidden());
    QCOMPARE(sheet->recordSource().databaseName(), six.path);
    QCOMPARE(sheet->boxText(QStringLiteral("Text1")), QStringLiteral("Garage Lefèvre"));

    // The options dialog reads both and writes them back under its own names.
    OptionsDialog* dialog = Options::of(*six.main)->dialog();
    dialog->prepareFromSettings();
    QVERIFY(!dialog->checkBox("Check15")->isChecked());
    QVERIFY(!dialog->checkBox("Check16")->isChecked());
    dialog->checkBox("Check15")->setChecked(true);
    dialog->checkBox("Check16")->setChecked(true);
    dialog->confirm();
    QCOMPARE(six.env.settings().stored(kRepairsUse), QStringLiteral("1"));
    QCOMPARE(six.env.settings().stored(kRepairsTitle), QStringLiteral("1"));
    QVERIFY(!six.main->button("reparation")->isHidden());

    // A path stored under its own key takes it to another file at its next opening;
    // the second file's key is not read for it.
    six.env.settings().write(Testing::Stored::cheminbaseb, six.env.path(QStringLiteral("b.db")));
    const QString moved = six.env.path(QStringLiteral("moved.db"));
    QVERIFY(QFile::copy(six.path, moved));
    six.env.settings().write(kRepairsBase, moved);
    frameOf(sheet)->close();
    sheet = openSheet(*six.main, kRepairsPage);
    QVERIFY(sheet);
    QCOMPARE(sheet->recordSource().databaseName(), moved);
    QCOMPARE(sheet->boxText(QStringLiteral("Text1")), QStringLiteral("Garage Lefèvre"));
    QVERIFY(!sheet->titleLabel()->isHidden());
}

void RegistersTest::demoRecordsFromFields()
{
    // The repairs without rows of their own, a field too short for most values.
    constexpr FieldDef fields[] = {
        {"clientrep", 40}, {"materielrep", 6}, {"dateentree", 20}, {"datesortie", 20}, {"auteurrep", 255},
    };
    TableDef table = kRepairsTable;
    table.fields = fields;
    table.demo = nullptr;
    table.openedField = "dateentree";
    const std::vector<DemoRecord> records = demoRecords(table);
    QCOMPARE(records.size(), size_t(30));
    QCOMPARE(demoRecords(table), records); // the same on every run
    const auto day = [](const QVariant& value) {
        return QDate::fromString(value.toString(), QStringLiteral("dd/MM/yyyy"));
    };
    QDate previous;
    int open = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const DemoRecord& r = records[i];
        QVERIFY(!r.value(QStringLiteral("clientrep")).toString().isEmpty());
        QVERIFY(!r.value(QStringLiteral("auteurrep")).toString().isEmpty());
        QCOMPARE(r.value(QStringLiteral("materielrep")).toString().size(), 6);
        // Cases open one after the other; each closes after it opened, the latest still open.
        const QDate in = day(r.value(QStringLiteral("dateentree")));
        QVERIFY(in.isValid() && (!previous.isValid() || in > previous));
        previous = in;
        if (!r.contains(QStringLiteral("datesortie"))) {
            ++open;
            continue;
        }
        QVERIFY(i < records.size() - 6);
        QVERIFY(day(r.value(QStringLiteral("datesortie"))) > in);
    }
    QVERIFY(open >= 6 && open < 30);
}

ORVANE_TEST_MAIN(RegistersTest)
#include "tst_registers.moc"
