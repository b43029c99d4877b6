#pragma once

#include "options/OptionsWindow.h"

#include <QString>

#include <optional>

class QCheckBox;

namespace Orvane {

struct SettingKey;

// The three pages of the options dialog, each shown by its own page button.
enum class OptionsPage { General, ReturnsLoansCalls, RentalsSales };

// The options dialog `optionorvane`. Ticks are stored only by "ok"; the three file
// choosers and the password change store their result at once.
class OptionsDialog final : public OptionsWindow {
    Q_OBJECT
public:
    explicit OptionsDialog(Options& options);

    // Sets the eleven check boxes from their flags: 1 ticks, 0 unticks, anything
    // else leaves the box as it is. Nothing else of the dialog changes.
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
    // Shows the file-open dialog, modal to this window; the path chosen, or nothing on cancel.
    std::optional<QString> chooseFile(const char* filterText, int preselected);
    void chooseDatabase(const SettingKey& key, const char* filterText);
    void choosePicture();

    FileDialogState m_fileDialog;
};

} // namespace Orvane
