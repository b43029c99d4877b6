#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;
class QPrinter;

namespace Orvane {

// The caption of every message box and of the input box unless a window gives another.
inline const QString kAppTitle = QStringLiteral("orvane3");

enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

// One entry of a file dialog filter: "Fichiers jpg(*.jpg)" shows "Fichiers jpg(*.jpg)" and lists *.jpg.
struct FileFilterEntry {
    QString description;
    QString pattern;
};

// The filter text "desc|pattern|desc|pattern" read into its entries; an odd trailing
// piece without a pattern is dropped.
QList<FileFilterEntry> parseFileFilter(const QString& filterText);

struct FileRequest {
    QString filterText;         // "desc|pattern|desc|pattern"
    int preselected = 1;        // 1-based entry of the filter shown first
    QString initialName;        // file name the dialog starts with, may be empty
    QString folder = QString(); // the folder it shows first, unless the name has one; may be empty
};

// Everything that blocks on the user goes through this seam, so that tests can
// answer it from a script. Each call is modal and returns the user's answer.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message box without icon. Returns the button pressed (closing the box
    // counts as the default button for Ok boxes, No for Yes/No boxes).
    virtual Answer message(QWidget* parent, const QString& prompt, const QString& title = kAppTitle,
                           Buttons buttons = Buttons::Ok, Answer defaultButton = Answer::Ok) = 0;

    // A one-line input box with no default text; empty text when cancelled.
    virtual QString input(QWidget* parent, const QString& prompt, const QString& title = kAppTitle) = 0;

    // A file-open dialog, modal to `parent` only; the full path chosen, or
    // nothing when cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const FileRequest& request) = 0;

    // A file-save dialog that asks before replacing a file; the full path
    // chosen, or nothing when cancelled.
    virtual std::optional<QString> saveFile(QWidget* parent, const FileRequest& request) = 0;

    // The printer selection dialog on `printer`; false when cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer) = 0;
};

} // namespace Orvane
