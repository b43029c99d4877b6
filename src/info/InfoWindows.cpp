/*
 * Builds the two windows of the "?" menu. AboutWindow stacks one centred label for each entry of
 * kAboutLabels above an "ok" button, in a layout whose fixed size follows its contents.
 * FixedTextWindow places a read-only text box and two buttons at fixed positions given in twips,
 * and fills the box with the static guide from text(). InfoWindows holds one SingleWindow of each,
 * built from a factory. The about window is made without a parent argument, while the guide window
 * is added to the workspace's MDI area as a subwindow. Both show methods pass the window from
 * get() to showWindow.
 */
#include "info/InfoWindows.h"

#include "sheets/Workspace.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Orvane {

namespace {

// One label of the about window, top to bottom.
struct AboutLabel {
    // Becomes the label's object name, read as Latin-1.
    const char* name;
    // The label's text, read as UTF-8 so accented letters survive.
    const char* text;
    const char* family; // nullptr: the window's default font
    // Used only when family is set; it lets Qt pick a matching font when the named family is not
    // installed.
    QFont::StyleHint hint;
    qreal pointSize; // 0: the default size
    bool bold;
    bool underline;
    // When true, the label's WindowText colour is set to blue.
    bool blue;
};

// Each entry becomes one label, in this order from top to bottom.
const AboutLabel kAboutLabels[] = {
    {"propos", "ORVANE", "Serif", QFont::Serif, 24, true, false, true},
    {"Label4", "V 3.0", nullptr, QFont::AnyStyle, 0, false, false, true},
    {"Label1", "développé par", "Sans Serif", QFont::SansSerif, 8.25, true, true, false},
    {"Label2", "le service informatique du SAV", "Monospace", QFont::Monospace, 9.75, false, false, false},
    {"Label3", "www.example.org/orvane", "Monospace", QFont::Monospace, 9.75, false, false, false},
};

// The text box and its two buttons, in twips from the window's top-left corner.
constexpr int kTextWidth = 11895;
// The positions fit together. The buttons end at 10680 + 1215 = 11895, the text's right edge. "ok"
// starts 105 twips below the text (6735 to 6840). "Fermer" starts 75 twips below "ok" (6840 + 375
// = 7215, then 7290). The window ends 120 twips below "Fermer" (7665 to 7785).
constexpr int kTextHeight = 6735;
constexpr int kButtonLeft = 10680;
constexpr int kButtonWidth = 1215;
constexpr int kButtonHeight = 375;
constexpr int kOkTop = 6840;
constexpr int kCloseTop = 7290;
constexpr int kWindowHeight = 7785;

} // namespace

AboutWindow::AboutWindow()
{
    setObjectName(QStringLiteral("aproposv2"));
    setWindowTitle(QStringLiteral("a propos"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 16);
    layout->setSpacing(8);
    for (const AboutLabel& spec : kAboutLabels) {
        auto* label = new QLabel(QString::fromUtf8(spec.text), this);
        label->setObjectName(QString::fromLatin1(spec.name));
        label->setAlignment(Qt::AlignCenter);
        // Starting from the label's own font keeps the default for every property an entry leaves
        // unset.
        QFont font = label->font();
        if (spec.family) {
            font.setFamily(QString::fromLatin1(spec.family));
            font.setStyleHint(spec.hint);
        }
        // A size of 0 keeps the font's default size.
        if (spec.pointSize > 0)
            font.setPointSizeF(spec.pointSize);
        // Bold and underline are set both ways, so an entry's false clears any default.
        font.setBold(spec.bold);
        font.setUnderline(spec.underline);
        label->setFont(font);
        if (spec.blue) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, Qt::blue);
            label->setPalette(palette);
        }
        layout->addWidget(label);
    }
    layout->addSpacing(8);
    auto* ok = new QPushButton(QStringLiteral("ok"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setDefault(true);
    // At least 1215 twips wide, the same width as the guide window's buttons.
    ok->setMinimumWidth(px(1215));
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, [this] { hideWindow(this); });
    // The window takes its layout's size hint, widened to at least 4800 twips. Expanding against a
    // height of 0 keeps the hint's height.
    setFixedSize(sizeHint().expandedTo(QSize(px(4800), 0)));
}

FixedTextWindow::FixedTextWindow()
    : m_text(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("moncvorv"));
    setWindowTitle(QStringLiteral("CV"));

    m_text->setObjectName(QStringLiteral("Text1"));
    m_text->setAccessibleName(QStringLiteral("CV"));
    // The box fills the whole width and sits above the two buttons.
    m_text->setGeometry(twipsRect(0, 0, kTextWidth, kTextHeight));
    // With NoWrap, long lines scroll sideways; both scroll bars are always shown.
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setPlainText(text());
    // Locked: the user scrolls and selects (and may copy) but never changes the text.
    m_text->setReadOnly(true);
    // Keyboard selection is allowed alongside the mouse, so the text can be selected and copied
    // without a mouse.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* ok = new QPushButton(QStringLiteral("ok"), this);
    ok->setObjectName(QStringLiteral("Command2"));
    ok->setGeometry(twipsRect(kButtonLeft, kOkTop, kButtonWidth, kButtonHeight));
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("Command1"));
    close->setGeometry(twipsRect(kButtonLeft, kCloseTop, kButtonWidth, kButtonHeight));
    // Both buttons do the same thing.
    for (QPushButton* button : {ok, close})
        connect(button, &QPushButton::clicked, this, [this] { hideWindow(this); });

    // Fixed at the text's width and the full window height, matching the twip layout above.
    setFixedSize(px(kTextWidth), px(kWindowHeight));
}

// The guide is a function-local static: it is built once on first use, and the returned reference
// stays valid until the program ends.
const QString& FixedTextWindow::text()
{
    // Lines are broken by hand: the box scrolls sideways rather than wrapping.
    static const QString guide = QStringLiteral(
        "ORVANE V3.0 - le registre du service après-vente\n"
        "\n"
        "Orvane tient cinq registres du service : les retours, les prêts, les appels, les locations et les\n"
        "ventes. Chaque registre s'ouvre dans une feuille qui montre une fiche à la fois ; les boutons << < "
        "> >>\n"
        "vont à la première, à la précédente, à la suivante et à la dernière fiche. Une fiche dont les "
        "dates\n"
        "ne se suivent pas n'est pas quittée tant qu'elles ne sont pas corrigées.\n"
        "\n"
        "Les registres\n"
        "- Retour : le matériel renvoyé par un client pour réparation, de son arrivée à son départ.\n"
        "- Prêt : le matériel prêté à un client pendant la réparation du sien, et son retour.\n"
        "- Appels : les appels téléphoniques de l'assistance, la question posée et la suite donnée.\n"
        "- Location : le matériel loué, avec ses dates de sortie et de retour.\n"
        "- Vente : le matériel vendu et son suivi.\n"
        "Les trois premiers registres vivent dans la première base, les deux derniers dans la seconde.\n"
        "\n"
        "La barre d'outils\n"
        "Les boutons de feuille ouvrent un registre ; la dernière feuille ouverte est la feuille active, "
        "sur\n"
        "laquelle agissent les autres boutons :\n"
        "- Nouveau commence une fiche et y inscrit le nom donné à l'ouverture de la session.\n"
        "- Enregistrer écrit la fiche et la garde à l'écran.\n"
        "- Effacer supprime la fiche en cours, après confirmation.\n"
        "- Rechercher ne montre que les fiches d'un client, cherché par son nom.\n"
        "- En Cours ne montre que les fiches dont la date de clôture est encore vide.\n"
        "- Voir montre de nouveau tout le registre.\n"
        "- Quitter ferme le programme sans rien demander, après avoir enregistré les fiches en cours ; une\n"
        "saisie que la base refuse alors est gardée et revient à la prochaine ouverture de sa feuille.\n"
        "\n"
        "Les menus\n"
        "Fichier / Imprimer imprime l'image de la feuille active. Le menu option, protégé par un mot de "
        "passe,\n"
        "choisit les boutons proposés, les titres et l'image de fond des feuilles, et l'emplacement des "
        "deux\n"
        "bases. Le menu ? montre cette aide et la fenêtre « a propos ».\n"
        "\n"
        "Le menu Outils montre la liste du registre actif (filtrée par nom), l'historique de la fiche,\n"
        "les dossiers en retard de tous les registres, le dossier d'un client (Ctrl+Maj+D), l'histoire\n"
        "d'un matériel par son numéro de série (Ctrl+Maj+M), exporte une liste en CSV et abandonne une\n"
        "saisie que la base refuse. Le menu Fiche donne les commandes au clavier (Ctrl+N, Ctrl+S...) ;\n"
        "F6 passe de la barre d'outils à la feuille et à l'avis en bas.\n"
        "\n"
        "Les dates s'écrivent sous la forme courte du poste, par exemple 31/12/2024.\n");
    return guide;
}

// The object is parented to the workspace's dialog parent, which deletes it. The guide window's
// factory keeps a reference to main, so the workspace must outlive any call that creates that
// window.
InfoWindows::InfoWindows(Workspace& main)
    : QObject(main.dialogParent())
    , m_about([] { return new AboutWindow; })
    , m_fixedText([&main] {
        auto* window = new FixedTextWindow;
        // addSubWindow wraps the window in an MDI frame; adjustSize fits the frame around the
        // window's fixed size.
        QMdiSubWindow* frame = main.mdiArea()->addSubWindow(window);
        frame->adjustSize();
        return window;
    })
{
    setObjectName(QStringLiteral("infoWindows"));
}

void InfoWindows::showAbout()
{
    showWindow(m_about.get());
}

void InfoWindows::showFixedText()
{
    showWindow(m_fixedText.get());
}

} // namespace Orvane
