#include "platform/QtDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace Orvane {

Answer QtDialogs::message(QWidget* parent, const QString& prompt, const QString& title, Buttons buttons,
                          Answer defaultButton)
{
    QMessageBox box(QMessageBox::NoIcon, title, prompt, QMessageBox::NoButton, parent);
    if (buttons == Buttons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        return Answer::Ok;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(defaultButton == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QString QtDialogs::input(QWidget* parent, const QString& prompt, const QString& title)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
    return ok ? text : QString();
}

std::optional<QString> QtDialogs::openFile(QWidget* parent, const FileRequest& request)
{
    QFileDialog dialog(parent);
    // The chosen file need not exist yet: its path is only stored.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The descriptions are shown exactly as written, so Qt must not read patterns
    // out of them: each entry becomes "description (pattern)" only in the list that
    // Qt parses, and "*.*" is widened to "*" so names without a dot are listed too.
    const QList<FileFilterEntry> entries = parseFileFilter(request.filterText);
    QStringList filters;
    for (const FileFilterEntry& entry : entries) {
        QString pattern = entry.pattern == QLatin1String("*.*") ? QStringLiteral("*") : entry.pattern;
        filters << QStringLiteral("%1 (%2)").arg(entry.description, pattern);
    }
    // The platform dialog shows these strings; Qt needs the pattern in brackets at
    // the end to filter. The non-native dialog keeps them as given.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(filters);
    if (request.preselected >= 1 && request.preselected <= filters.size())
        dialog.selectNameFilter(filters[request.preselected - 1]);
    if (!request.folder.isEmpty() && QFileInfo(request.folder).isDir())
        dialog.setDirectory(request.folder);
    if (!request.initialName.isEmpty())
        dialog.selectFile(request.initialName);
    // Modal to the window that asks only: the other windows stay usable. exec()
    // keeps a modality set before it and still waits for the answer.
    if (parent)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::saveFile(QWidget* parent, const FileRequest& request)
{
    QStringList filters;
    for (const FileFilterEntry& entry : parseFileFilter(request.filterText))
        filters << QStringLiteral("%1 (%2)").arg(entry.description, entry.pattern);
    const QString selected = request.preselected >= 1 && request.preselected <= filters.size()
                                 ? filters[request.preselected - 1]
                                 : QString();
    QString chosenFilter = selected;
    // The dialog asks before replacing an existing file.
    const QString path = QFileDialog::getSaveFileName(parent, QString(), request.initialName,
                                                      filters.join(QStringLiteral(";;")), &chosenFilter,
                                                      QFileDialog::DontUseNativeDialog);
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

bool QtDialogs::choosePrinter(QWidget* parent, QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace Orvane
