// The five sheets as the user meets them: every caption with its text and the
// box it names, the field each box and author label shows, the title, the
// buttons and the order Tab goes round. The expected rows are written out here
// on their own, not read from the sheet descriptions, so that a slip in those
// descriptions shows.
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"
#include "sheets/Binder.h"
#include "data/RecordSource.h"
#include "sheets/Sheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <vector>

using namespace Orvane;

namespace {

struct Field {
    const char* captionLabel;
    const char* caption;
    const char* box;
    const char* field;
};

struct Label {
    const char* name;
    const char* text;
};

struct Layout {
    const char* window;
    const char* caption;
    const char* recordSource;
    std::vector<Field> fields;
    std::vector<Label> headings; // captions above other captions, naming no box
    const char* authorLabel;
    const char* authorField; // empty: bound to nothing
    Label title;
    const char* nav[4]; // "<<", "<", ">", ">>"
    const char* close;
    std::vector<const char*> focus; // the first one has the focus when the sheet opens
};

const std::vector<Layout>& layouts()
{
    static const std::vector<Layout> all = {
        {
            "retour",
            "Retour",
            "BaseR",
            {
                {"emetteur1", "Emetteur", "emetteurS2", "emetteur"},
                {"accord1", "N° Accord", "accordS1", "naccord"},
                {"dataacc1", "Date accord", "dateaccordS1", "dateaccord"},
                {"client1", "Client", "clientS1", "client"},
                {"materiel1", "Matériel", "materielS1", "materiel"},
                {"motif1", "Motif de retour", "motifretour1", "motif"},
                {"date1", "Date de réception", "datereceptionS1", "daterecp"},
                {"parqui1", "Par qui ?", "parquiS1", "parquirecep"},
                {"dateretour1", "Date de retour client", "dateretourS1", "dateretourclient"},
                {"reparation1", "Interventions effectuées", "reparationS1", "intervention"},
                {"intervqui1", "Par qui ?", "intervquiS1", "parquiinterv"},
            },
            {},
            "utilisateur",
            "nomauteur",
            {"Label1", "RETOUR MATERIEL"},
            {"movefirst", "moveback", "moveforward", "movelast"},
            "Fermer",
            {"Fermer", "emetteurS2", "accordS1", "dateaccordS1", "clientS1", "materielS1", "motifretour1",
             "datereceptionS1", "parquiS1", "dateretourS1", "reparationS1", "intervquiS1", "movefirst",
             "moveback", "moveforward", "movelast"},
        },
        {
            "Pretmat",
            "Pret",
            "BaseR",
            {
                {"emetteur2", "Emetteur", "emetteurS2", "emetteurp"},
                {"numaccord2", "N° accord", "numaccordS2", "naccordp"},
                {"dateaccord2", "Date d'accord", "dateaccordS2", "dateaccordp"},
                {"client2", "Client", "clientS2", "clientp"},
                {"materiel2", "Materiel", "materielS2", "materielp"},
                {"motif2", "Motif du prêt", "motifS2", "motifp"},
                {"daterecep2", "Par qui ?", "parqiuS2", "parquip"},
                {"dateenvoip", "Date d'envoi", "dateenvoiS2", "dateenvoip"},
                {"Label1", "Retour du matériel endommagé ?", "retourmatkcS2", "retourmathsp"},
                {"Label2", "Date retour matériel HS", "dateretourhsS2", "dateretourhsp"},
                {"rdz2", "Rendez-vous pour installation", "rdzS2", "rdzvp"},
            },
            {},
            "utilp",
            "nomauteurp",
            {"Label3", "PRET MATERIEL"},
            {"movefirstP", "movepreviousP", "movenext", "movelastP"},
            "Fermerr",
            {"Fermerr", "emetteurS2", "numaccordS2", "dateaccordS2", "clientS2", "materielS2", "motifS2",
             "parqiuS2", "rdzS2", "dateenvoiS2", "movefirstP", "movepreviousP", "movenext", "movelastP",
             "retourmatkcS2", "dateretourhsS2"},
        },
        {
            "appels",
            "appels",
            "BaseR",
            {
                {"Nomclient", "Nom du client", "clientg", "nomclientAp"},
                {"Adresseclient", "Adresse du client", "adresseclientS", "adresseAp"},
                {"villeclient", "Ville", "villeclientappelS", "VilleAp"},
                {"telephoneappel", "Téléphone", "telephoneappelS", "telephoneAp"},
                {"fax", "Fax", "faxS", "faxAp"},
                {"contact", "Contact", "contaxtAp", "contactap"},
                {"produitAp", "Produit", "produitS", "produitAp"},
                {"version", "Version", "versionS", "versionAp"},
                {"dateappelg", "Date d'appel", "dateappelgS", "dateappelG"},
                {"motifappel", "Motif de l'appel", "motifappelS", "motifAppel"},
                {"destinataireappel", "Destinataire", "destinataireappelS", "destinataireAp"},
                {"dateresoultion", "Date de résolution", "dateresolutionS", "dateresolutiong"},
                {"resolutionpbappel", "Résolution du problème", "resolutionAp", "resolutionAp"},
                {"parquiAp", "Par qui ?", "parquiApS", "parquiresoluAp"},
                {"typemodele", "Type/ Modèle du matériel", "typemodelS", "typemodeleAp"},
                {"numserie", "Numéro de série", "numserieS", "numdeserieAp"},
            },
            {},
            "usernameappel",
            "nomauteurg",
            {"Label3", "GESTIONS DES APPELS"},
            {"Command1", "Command2", "Command3", "Command4"},
            "fermerappels",
            {"clientg",         "adresseclientS", "villeclientappelS",  "telephoneappelS",
             "fermerappels",    "motifappelS",    "destinataireappelS", "faxS",
             "contaxtAp",       "resolutionAp",   "produitS",           "versionS",
             "parquiApS",       "typemodelS",     "numserieS",          "dateappelgS",
             "dateresolutionS", "Command1",       "Command2",           "Command3",
             "Command4"},
        },
        {
            "locationorv",
            "Location",
            "BaseRb",
            {
                {"Label2", "Client", "clientloc", "nomloc"},
                {"Label3", "Adresse", "adresseloc", "adresseloc"},
                {"Label4", "Ville", "Text1", "villeloc"},
                {"Label5", "Téléphone", "Text2", "telloc"},
                {"Label6", "Fax", "Text3", "faxloc"},
                {"Label8", "matériel", "Text4", "materielloc"},
                {"Label9", "Numéro de série", "Text5", "snloc"},
                {"Label10", "Motif de la location", "Text6", "motifloc"},
                {"Label11", "Date de retour du matériel", "Text7", "faitleloc"},
                {"Label15", "Tarif", "Text10", "tarifloc"},
                {"Label13", "Du", "Text8", "dureeduloc"},
                {"Label14", "Au :", "Text9", "dureeauloc"},
            },
            {{"Label12", "durée de la location :"}},
            "Label7",
            "userloc",
            {"Label1", "LOCATION DE MATERIEL"},
            {"Command5", "Command4", "Command3", "Command2"},
            "Command1",
            {"clientloc", "adresseloc", "Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Text7",
             "Text8", "Text9", "Text10", "Command1", "Command2", "Command3", "Command4", "Command5"},
        },
        {
            "Venteorv",
            "Vente",
            "baseRb",
            {
                {"Label2", "Client", "Text1", "nomvente"},
                {"Label3", "Adresse", "Text2", "adressevente"},
                {"Label4", "Ville", "Text3", "villevente"},
                {"Label5", "Téléphone", "Text4", "telvente"},
                {"Label6", "Fax", "Text5", "faxvente"},
                {"Label7", "Matériel vendu", "Text6", "matvendu"},
                {"Label8", "Numéro de série", "Text7", "snvente"},
                {"Label9", "Contrat de maintenance ?", "Text8", "maintenance"},
                {"Label12", "Fait le :", "Text11", "faitlevente"},
                {"Label10", "Date de début", "Text9", "datedebmaintenance"},
                {"Label11", "Date de fin", "Text10", "finmaintenance"},
                {"Label13", "Tarif", "Text12", "tarifvente"},
                {"Label14", "envoyé le :", "Text13", "envoyele"},
            },
            {},
            "Label15",
            "",
            {"Label1", "VENTE DE MATERIEL"},
            {"Command2", "Command3", "Command4", "Command5"},
            "Command1",
            {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Text7", "Text8", "Text9", "Text10",
             "Text11", "Text12", "Text13", "Command1", "Command2", "Command3", "Command4", "Command5"},
        },
    };
    return all;
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

class SheetLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void sheets_data();
    void namesTextsAndFields();
    void namesTextsAndFields_data() { sheets_data(); }
    void focusOrder();
    void focusOrder_data() { sheets_data(); }
};

void SheetLayoutTest::sheets_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(layouts().size()); ++i)
        QTest::newRow(layouts()[i].window) << i;
}

void SheetLayoutTest::namesTextsAndFields()
{
    QFETCH(int, index);
    const Layout& expected = layouts()[index];
    Testing::TestEnvironment env;
    Testing::ScriptedDialogs dialogs;
    const SheetSpec* spec = findSheetSpec(expected.window);
    QVERIFY(spec);
    Sheet sheet(*spec, dialogs);
    QCOMPARE(sheet.objectName(), text(expected.window));
    QCOMPARE(sheet.windowTitle(), text(expected.caption));
    QCOMPARE(sheet.recordSource().objectName(), text(expected.recordSource));
    QCOMPARE(sheet.recordSource().parent(), &sheet);

    // Names are unique on a sheet.
    QStringList names;
    for (QWidget* child : sheet.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->objectName().isEmpty())
            names << child->objectName();
    QCOMPARE(names.removeDuplicates(), 0);

    // Each caption shows its text above the box it names, and the box shows its field.
    const auto label = [&](const char* name) {
        return sheet.findChild<QLabel*>(text(name), Qt::FindDirectChildrenOnly);
    };
    for (const Field& field : expected.fields) {
        QLabel* caption = label(field.captionLabel);
        QVERIFY2(caption, field.captionLabel);
        QCOMPARE(caption->text(), text(field.caption));
        QVERIFY2(caption->buddy(), field.captionLabel);
        QCOMPARE(caption->buddy()->objectName(), text(field.box));
        QCOMPARE(sheet.box(text(field.box)), caption->buddy());
        QCOMPARE(sheet.binder().fieldOf(caption->buddy()), text(field.field));
    }
    // And no box beyond those.
    const auto boxes = sheet.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly).size() +
                       sheet.findChildren<QPlainTextEdit*>(QString(), Qt::FindDirectChildrenOnly).size();
    QCOMPARE(boxes, qsizetype(expected.fields.size()));
    for (const Label& heading : expected.headings) {
        QVERIFY2(label(heading.name), heading.name);
        QCOMPARE(label(heading.name)->text(), text(heading.text));
        QVERIFY(!label(heading.name)->buddy());
    }

    QCOMPARE(sheet.authorLabel()->objectName(), text(expected.authorLabel));
    QCOMPARE(sheet.binder().fieldOf(sheet.authorLabel()), text(expected.authorField));
    QCOMPARE(sheet.titleLabel()->objectName(), text(expected.title.name));
    QCOMPARE(sheet.titleLabel()->text(), text(expected.title.text));

    const char* navCaptions[4] = {"<<", "<", ">", ">>"};
    const Sheet::Move moves[4] = {Sheet::Move::First, Sheet::Move::Previous, Sheet::Move::Next,
                                  Sheet::Move::Last};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(sheet.navButton(moves[i])->objectName(), text(expected.nav[i]));
        QCOMPARE(sheet.navButton(moves[i])->text(), text(navCaptions[i]));
    }
    QCOMPARE(sheet.closeButton()->objectName(), text(expected.close));
    QCOMPARE(sheet.closeButton()->text(), QStringLiteral("Fermer"));
}

// The first control has the focus when the sheet opens, and Tab goes round the
// controls in the designed order, back to the first.
void SheetLayoutTest::focusOrder()
{
    QFETCH(int, index);
    const Layout& expected = layouts()[index];
    Testing::TestEnvironment env;
    Testing::ScriptedDialogs dialogs;
    Sheet sheet(*findSheetSpec(expected.window), dialogs);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (size_t i = 0; i < expected.focus.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QStringList order;
    for (const char* name : expected.focus)
        order << text(name);
    order << order.first();
    QCOMPARE(visited, order);
}

QTEST_MAIN(SheetLayoutTest)
#include "tst_sheetlayout.moc"
