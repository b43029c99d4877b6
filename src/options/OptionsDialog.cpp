#include "options/OptionsDialog.h"

#include "data/engines/Location.h"
#include "data/registers/Databases.h"
#include "data/settings/SettingsStore.h"
#include "options/Options.h"
#include "options/SheetBackground.h"
#include "platform/Dialogs.h"
#include "sheets/SheetWindows.h"
#include "sheets/Workspace.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>

#include <algorithm>

namespace Orvane {

namespace {

using enum OptionsPage;

// The one option that belongs to no register. Each register brings its two
// rows (sheets/Registers.h), which the dialog places by their numbers.
const OptionRow kPictureOption{1, 0, "Image de fond d'écran", General, 1920, 4215, false};
const char* const kPictureCheck = "Check1";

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

// The database choosers: the database whose setting each writes and its filter,
// whose third entry (the database's own file name) is preselected.
struct DatabaseChooser {
    const char* button;
    DatabaseFile file;
    const char* filter;
};
const DatabaseChooser kDatabaseChoosers[] = {
    {"Command3", DatabaseFile::First,
     "Tous les fichiers (*.*)|*.*|fichiers Access(*.mdb)|*.mdb|Base Orvane "
     "v3.00(orvane2001v3.mdb)|orvane2001v3.mdb"},
    {"Command4", DatabaseFile::Second,
     "Tous les fichiers (*.*)|*.*|fichiers Access(*.mdb)|*.mdb|Base Orvane B "
     "v3.00(orvane2001v3b.mdb)|orvane2001v3b.mdb"},
};
constexpr int kDatabasePreselected = 3;

const char* const kPictureFilter =
    "Tous les fichiers (*.*)|*.*|Fichiers jpg(*.jpg)|*.jpg|Fichiers Bitmap (*.bmp)|*.bmp";
constexpr int kPicturePreselected = 2;

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

OptionsDialog::OptionsDialog(Options& options)
    : OptionsWindow(options, "optionorvane", 6000, 5880)
{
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
    addFlagBoxes();
    for (const ControlSpec& spec : kGeneralControls)
        addControl(this, spec)->hide();
    auto* ok = static_cast<QPushButton*>(addControl(this, kOkButton));

    for (const DatabaseChooser& chooser : kDatabaseChoosers)
        connect(findChild<QPushButton*>(QString::fromLatin1(chooser.button)), &QPushButton::clicked, this,
                [this, &chooser] { chooseDatabase(databaseDef(chooser.file).path, chooser.filter); });
    connect(findChild<QPushButton*>(QStringLiteral("changer")), &QPushButton::clicked, this,
            &OptionsDialog::choosePicture);
    connect(findChild<QPushButton*>(QStringLiteral("Command2")), &QPushButton::clicked, this,
            [this] { m_options.openChangeWindow(); });
    connect(ok, &QPushButton::clicked, this, &OptionsDialog::confirm);

    // Two "Changer" and two "Ouvrir": a screen reader tells them apart by what
    // each does, the caption beside it.
    const std::pair<const char*, const char*> spoken[] = {
        {"changer", "Changer l'image de fond des feuilles"},
        {"Command2", "Changer le mot de passe"},
        {"Command3", "Ouvrir la base de données appels-prêt-retour"},
        {"Command4", "Ouvrir la base de données location-vente"},
    };
    for (const auto& [name, text] : spoken)
        findChild<QWidget*>(QString::fromLatin1(name))->setAccessibleName(QString::fromUtf8(text));
}

void OptionsDialog::addFlagBoxes()
{
    m_flags.push_back({&kPictureOption, &Keys::optionimage, -1});
    const std::span<const RegisterView> registers = m_options.workspace().sheets().registers();
    for (int page = 0; page < int(registers.size()); ++page) {
        const RegisterView& view = registers[size_t(page)];
        m_flags.push_back({&view.titleOption, &view.table.titleKey, -1});
        m_flags.push_back({&view.useOption, &view.table.useKey, page});
    }
    std::sort(m_flags.begin(), m_flags.end(),
              [](const FlagBox& a, const FlagBox& b) { return a.row->number < b.row->number; });
    for (FlagBox& flag : m_flags) {
        const OptionRow& row = *flag.row;
        const QByteArray check = "Check" + QByteArray::number(row.number);
        const QByteArray label = "Label" + QByteArray::number(row.number);
        flag.check =
            static_cast<QCheckBox*>(addControl(this, {check.constData(), ControlKind::CheckBox, kCheckLeft,
                                                      row.top, kRowHeight, kRowHeight, nullptr}));
        flag.check->setChecked(row.tickedAtCreation);
        // The box has no caption of its own: the label beside it names it.
        flag.check->setAccessibleName(QString::fromUtf8(row.caption).simplified());
        QWidget* caption = addControl(this, {label.constData(), ControlKind::Label, kLabelLeft, row.top,
                                             row.labelWidth, kRowHeight, row.caption});
        flag.check->hide();
        caption->hide();
    }
}

QCheckBox* OptionsDialog::checkBox(const char* name) const
{
    return findChild<QCheckBox*>(QString::fromLatin1(name));
}

void OptionsDialog::prepareFromSettings()
{
    const SettingsStore& settings = m_options.workspace().settings();
    for (const FlagBox& flag : m_flags) {
        // Text that is not a number leaves the box as it is, like any number but 0 and 1.
        if (const std::optional<bool> on = flagValue(settings.flag(*flag.key), NotANumberMeans::Unchanged))
            flag.check->setChecked(*on);
    }
}

void OptionsDialog::showPage(OptionsPage page)
{
    for (const FlagBox& flag : m_flags) {
        const QString number = QString::number(flag.row->number);
        for (const QString& name : {QStringLiteral("Check") + number, QStringLiteral("Label") + number})
            findChild<QWidget*>(name)->setVisible(flag.row->page == page);
    }
    for (const ControlSpec& spec : kGeneralControls)
        findChild<QWidget*>(QString::fromLatin1(spec.name))->setVisible(page == General);
}

std::optional<QString> OptionsDialog::chooseFile(const char* filterText, int preselected,
                                                 const QString& folder)
{
    m_fileDialog.filterText = QString::fromUtf8(filterText);
    m_fileDialog.preselected = preselected;
    const std::optional<QString> chosen = m_options.workspace().dialogs().openFile(
        this, {m_fileDialog.filterText, m_fileDialog.preselected, m_fileDialog.fileName, folder});
    if (chosen)
        m_fileDialog.fileName = *chosen;
    return chosen;
}

QString OptionsDialog::databaseFolder(const SettingKey& key)
{
    // The folder of the file in use, else the user's data folder (the demo
    // registers'), which sits in a hidden folder the dialog would not list.
    const QString path = Location::fromSetting(m_options.workspace().settings().read({&key, ""})).filePath();
    if (const QFileInfo file(path); !path.isEmpty() && QFileInfo(file.absolutePath()).isDir())
        return file.absolutePath();
    return userDataFolder();
}

void OptionsDialog::chooseDatabase(const SettingKey& key, const char* filterText)
{
    // A cancel writes nothing; the path is stored at once, without "ok", and is
    // neither opened nor examined here.
    if (const std::optional<QString> path = chooseFile(filterText, kDatabasePreselected, databaseFolder(key)))
        m_options.workspace().settings().write(key, *path);
}

void OptionsDialog::choosePicture()
{
    SettingsStore& settings = m_options.workspace().settings();
    if (const std::optional<QString> path = chooseFile(kPictureFilter, kPicturePreselected))
        settings.write(Keys::cheminimage, *path);
    // Whatever happened, the path read back is stored: after a cancel with nothing
    // stored, the chooser's default path becomes the stored one.
    settings.write(Keys::cheminimage, settings.read(Reads::pictureChooserPicture));
}

void OptionsDialog::confirm()
{
    SettingsStore& settings = m_options.workspace().settings();
    std::vector<const FlagBox*> writes;
    for (const FlagBox& flag : m_flags)
        writes.push_back(&flag);
    std::sort(writes.begin(), writes.end(),
              [](const FlagBox* a, const FlagBox* b) { return a->row->writeSlot < b->row->writeSlot; });
    for (const FlagBox* flag : writes)
        settings.write(*flag->key, flagText(flag->check->isChecked()));
    // Hiding a button leaves its sheet open.
    Workspace& main = m_options.workspace();
    for (const FlagBox& flag : m_flags)
        if (flag.buttonPage >= 0)
            main.setSheetButtonVisible(flag.buttonPage, flag.check->isChecked());
    updateActiveSheetBackground(main, checkBox(kPictureCheck)->isChecked());
    hideWindow(this);
}

} // namespace Orvane
