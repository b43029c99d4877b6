#include "options/OptionsDialog.h"

#include "data/SettingsStore.h"
#include "options/Options.h"
#include "options/SheetBackground.h"
#include "sheets/Workspace.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>

namespace Orvane {

namespace {

using enum OptionsPage;

// One on/off option: its check box with the label beside it on its page, the flag
// it stands for and, for a sheet-use option, the toolbar button it shows or hides.
// The rows are in the order the dialog preparation reads them.
struct FlagBox {
    const char* check;
    const SettingKey& key;
    const char* label;
    const char* caption;
    OptionsPage page;
    int top;
    int labelWidth;
    bool tickedAtCreation;
    const char* toolbarButton; // nullptr: a sheet-name or picture option
};

const FlagBox kFlagBoxes[] = {
    {"Check1", Keys::optionimage, "Label1", "Image de fond d'écran", General, 1920, 4215, false, nullptr},
    {"Check2", Keys::nomfeuillepret, "Label2", "Nom de la feuille de prêt", ReturnsLoansCalls, 1920, 3855,
     false, nullptr},
    {"Check3", Keys::nomfeuilleretour, "Label3", "Nom de la feuille de retour", ReturnsLoansCalls, 2400, 3735,
     false, nullptr},
    {"Check4", Keys::affichepret, "Label4", "Utilisation de la feuille de prêt", ReturnsLoansCalls, 3360,
     3015, false, "Command2"},
    {"Check5", Keys::afficheretour, "Label5", "Utilisation de la feuille de retour", ReturnsLoansCalls, 3840,
     2655, true, "Command3"},
    {"Check6", Keys::nomappels, "Label6", "Nom de la feuille des appels", ReturnsLoansCalls, 2880, 3015,
     false, nullptr},
    {"Check7", Keys::afficheappels, "Label7", "Utilisation de la feuille des appels", ReturnsLoansCalls, 4320,
     3255, true, "Gestionappels"},
    {"Check8", Keys::nomfeuillelocation, "Label8", "Nom de la feuille de location", RentalsSales, 1920, 2535,
     true, nullptr},
    {"Check9", Keys::nomfeuillevente, "Label9", "nom de la feuille de vente", RentalsSales, 2400, 2535, true,
     nullptr},
    {"Check10", Keys::nomlocation, "Label10", "Utilisation de la feuile de location", RentalsSales, 2880,
     2535, true, "location"},
    {"Check11", Keys::nomvente, "Label11", "Utilisation de la feuille de vente", RentalsSales, 3360, 3015,
     true, "vente"},
};
constexpr int kFlagCount = std::size(kFlagBoxes);

// "ok" writes the flags in this order (indices into kFlagBoxes).
constexpr int kWriteOrder[kFlagCount] = {0, 1, 2, 7, 8, 3, 4, 6, 5, 9, 10};

constexpr int kCheckLeft = 1080;
constexpr int kLabelLeft = 1440;
constexpr int kRowHeight = 255;

// The page buttons, each with the page it shows.
struct PageButton {
    ControlSpec spec;
    OptionsPage page;
};
const PageButton kPageButtons[] = {
    {{"optiongeneral", ControlKind::Button, 240, 480, 1575, 615, "Général"}, General},
    {{"option1", ControlKind::Button, 2160, 480, 1575, 615, "Retour - Prêt - Gestion des Appels"},
     ReturnsLoansCalls},
    {{"option2", ControlKind::Button, 4080, 480, 1575, 615, "Location - Vente"}, RentalsSales},
};

// The page "Général" besides its picture option.
const ControlSpec kGeneralControls[] = {
    {"changer", ControlKind::Button, 3840, 2280, 975, 375, "Changer"},
    {"label12", ControlKind::Label, 1440, 2880, 2775, 255, "Changer le mot de passe"},
    {"Command2", ControlKind::Button, 3840, 3120, 975, 375, "Changer"},
    {"Label13", ControlKind::Label, 1440, 3720, 3375, 255, "Ouvrir la base de données appels-pret-retour"},
    {"Command3", ControlKind::Button, 3840, 4080, 975, 375, "Ouvrir"},
    {"Label14", ControlKind::Label, 1440, 4560, 3495, 255, "Ouvrir la base de données location- vente"},
    {"Command4", ControlKind::Button, 3840, 4920, 975, 375, "Ouvrir"},
};

const ControlSpec kOkButton{"Command1", ControlKind::Button, 5400, 5400, 495, 375, "ok"};

// The line under the page buttons, from 120,1560 to 5760,1560.
constexpr int kLineLeft = 120;
constexpr int kLineRight = 5760;
constexpr int kLineTop = 1560;

// The database choosers: the setting each writes and its filter, whose third entry
// (the program's own database file) is preselected.
struct DatabaseChooser {
    const char* button;
    const SettingKey& key;
    const char* filter;
};
const DatabaseChooser kDatabaseChoosers[] = {
    {"Command3", Keys::cheminbase,
     "Tous les fichiers (*.*)|*.*|fichiers Access(*.mdb)|*.mdb|Base Orvane "
     "v3.00(orvane2001v3.mdb)|orvane2001v3.mdb"},
    {"Command4", Keys::cheminbaseb,
     "Tous les fichiers (*.*)|*.*|fichiers Access(*.mdb)|*.mdb|Base Orvane B "
     "v3.00(orvane2001v3b.mdb)|orvane2001v3b.mdb"},
};
constexpr int kDatabasePreselected = 3;

const char* const kPictureFilter =
    "Tous les fichiers (*.*)|*.*|Fichiers jpg(*.jpg)|*.jpg|Fichiers Bitmap (*.bmp)|*.bmp";
constexpr int kPicturePreselected = 2;

QString flagText(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

OptionsDialog::OptionsDialog(Options& options)
    : OptionsWindow(options, "optionorvane", 6000, 5880) {
    setWindowTitle(QStringLiteral("options Orvane v3.00"));

    for (const PageButton& pageButton : kPageButtons) {
        auto* button = static_cast<QPushButton*>(addControl(this, pageButton.spec));
        const OptionsPage page = pageButton.page;
        connect(button, &QPushButton::clicked, this, [this, page] { showPage(page); });
    }
    findChild<QPushButton*>(QStringLiteral("optiongeneral"))->setDefault(true);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setGeometry(px(kLineLeft), px(kLineTop), px(kLineRight) - px(kLineLeft), 1);

    // A new dialog shows no page: only the page buttons, the line and "ok".
    for (const FlagBox& row : kFlagBoxes) {
        QWidget* check = addControl(
            this, {row.check, ControlKind::CheckBox, kCheckLeft, row.top, kRowHeight, kRowHeight, nullptr});
        static_cast<QCheckBox*>(check)->setChecked(row.tickedAtCreation);
        QWidget* label = addControl(this, {row.label, ControlKind::Label, kLabelLeft, row.top, row.labelWidth,
                                           kRowHeight, row.caption});
        check->hide();
        label->hide();
    }
    for (const ControlSpec& spec : kGeneralControls)
        addControl(this, spec)->hide();
    auto* ok = static_cast<QPushButton*>(addControl(this, kOkButton));

    for (const DatabaseChooser& chooser : kDatabaseChoosers)
        connect(findChild<QPushButton*>(QString::fromLatin1(chooser.button)), &QPushButton::clicked, this,
                [this, &chooser] { chooseDatabase(chooser.key, chooser.filter); });
    connect(findChild<QPushButton*>(QStringLiteral("changer")), &QPushButton::clicked, this,
            &OptionsDialog::choosePicture);
    connect(findChild<QPushButton*>(QStringLiteral("Command2")), &QPushButton::clicked, this,
            [this] { m_options.openChangeWindow(); });
    connect(ok, &QPushButton::clicked, this, &OptionsDialog::confirm);
}

QCheckBox* OptionsDialog::checkBox(const char* name) const {
    return findChild<QCheckBox*>(QString::fromLatin1(name));
}

void OptionsDialog::prepareFromSettings() {
    const SettingsStore& settings = m_options.workspace().settings();
    for (const FlagBox& row : kFlagBoxes) {
        // Text that is not a number leaves the box as it is, like any number but 0 and 1.
        if (const std::optional<bool> on = flagValue(settings.flag(row.key), NotANumberMeans::Unchanged))
            checkBox(row.check)->setChecked(*on);
    }
}

void OptionsDialog::showPage(OptionsPage page) {
    for (const FlagBox& row : kFlagBoxes) {
        for (const char* name : {row.check, row.label})
            findChild<QWidget*>(QString::fromLatin1(name))->setVisible(row.page == page);
    }
    for (const ControlSpec& spec : kGeneralControls)
        findChild<QWidget*>(QString::fromLatin1(spec.name))->setVisible(page == General);
}

std::optional<QString> OptionsDialog::chooseFile(const char* filterText, int preselected) {
    m_fileDialog.filterText = QString::fromUtf8(filterText);
    m_fileDialog.preselected = preselected;
    const std::optional<QString> chosen = m_options.workspace().dialogs().openFile(
        this, {m_fileDialog.filterText, m_fileDialog.preselected, m_fileDialog.fileName});
    if (chosen) m_fileDialog.fileName = *chosen;
    return chosen;
}

void OptionsDialog::chooseDatabase(const SettingKey& key, const char* filterText) {
    // A cancel writes nothing; the path is stored at once, without "ok", and is
    // neither opened nor examined here.
    if (const std::optional<QString> path = chooseFile(filterText, kDatabasePreselected))
        m_options.workspace().settings().write(key, *path);
}

void OptionsDialog::choosePicture() {
    SettingsStore& settings = m_options.workspace().settings();
    if (const std::optional<QString> path = chooseFile(kPictureFilter, kPicturePreselected))
        settings.write(Keys::cheminimage, *path);
    // Whatever happened, the path read back is stored: after a cancel with nothing
    // stored, the chooser's default path becomes the stored one.
    settings.write(Keys::cheminimage, settings.read(Reads::pictureChooserPicture));
}

void OptionsDialog::confirm() {
    SettingsStore& settings = m_options.workspace().settings();
    for (int index : kWriteOrder)
        settings.write(kFlagBoxes[index].key, flagText(checkBox(kFlagBoxes[index].check)->isChecked()));
    // Hiding a button leaves its sheet open.
    Workspace& main = m_options.workspace();
    for (const FlagBox& row : kFlagBoxes)
        if (row.toolbarButton) main.setButtonVisible(row.toolbarButton, checkBox(row.check)->isChecked());
    updateActiveSheetBackground(main, checkBox("Check1")->isChecked());
    hideWindow(this);
}

} // namespace Orvane
