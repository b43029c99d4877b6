#pragma once

#include "options/OptionsWindow.h"
#include "sheets/Registers.h"

#include <QString>

#include <optional>
#include <vector>

class QCheckBox;

namespace Orvane {

// The options dialog `optionorvane`: the background picture option on the
// general page, and each register's two options (the use of its sheet, the
// name of its sheet) on the register's page. Ticks are stored only by "ok";
// the three file choosers and the password change store their result at once.
class OptionsDialog final : public OptionsWindow {
    Q_OBJECT
public:
    explicit OptionsDialog(Options& options);

    // Sets the check boxes from their flags, by number: 1 ticks, 0 unticks,
    // anything else leaves the box as it is. Nothing else of the dialog changes.
    void prepareFromSettings();

    // What the page buttons do: the page's controls shown, the other pages' hidden.
    void showPage(OptionsPage page);
    // What "ok" does: stores and applies the flags, then hides the dialog.
    void confirm();

    QCheckBox* checkBox(const char* name) const;

    // The one file dialog of the window, shared by its three choosers: what each
    // chooser sets stays for the next, so the last name chosen is the next initial name.
    struct FileDialogState {
        QString filterText;
        int preselected = 1;
        QString fileName;
    };
    const FileDialogState& fileDialog() const { return m_fileDialog; }

private:
    // One on/off option with its check box and, for a sheet-use option, the
    // page of the register whose toolbar button it shows or hides (-1: none).
    struct FlagBox {
        const OptionRow* row;
        const SettingKey* key;
        int buttonPage;
        QCheckBox* check = nullptr;
    };

    void addFlagBoxes();
    // Shows the file-open dialog, modal to this window; the path chosen, or nothing on cancel.
    std::optional<QString> chooseFile(const char* filterText, int preselected, const QString& folder = {});
    void chooseDatabase(const SettingKey& key, const char* filterText);
    // The folder a database chooser opens in.
    QString databaseFolder(const SettingKey& key);
    void choosePicture();

    FileDialogState m_fileDialog;
    std::vector<FlagBox> m_flags; // by number
};

} // namespace Orvane
