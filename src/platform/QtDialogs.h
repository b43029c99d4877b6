/*
 * Declares the Dialogs implementation backed by Qt: each override waits on a Qt dialog and maps
 * its outcome to the interface's return type, a cancel giving No, empty text, nullopt or false.
 */
#pragma once

#include "platform/Dialogs.h"

namespace Orvane {

// The seam over Qt's own dialogs: QMessageBox, QInputDialog, QFileDialog, QPrintDialog.
class QtDialogs final : public Dialogs {
public:
    Answer message(QWidget* parent, const QString& prompt, const QString& title, Buttons buttons,
                   Answer defaultButton) override;
    QString input(QWidget* parent, const QString& prompt, const QString& title) override;
    std::optional<QString> openFile(QWidget* parent, const FileRequest& request) override;
    std::optional<QString> saveFile(QWidget* parent, const FileRequest& request) override;
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;
};

} // namespace Orvane
