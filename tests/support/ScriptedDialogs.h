#pragma once

#include "platform/Dialogs.h"

#include <QList>
#include <QString>

#include <deque>
#include <optional>

namespace Orvane::Testing {

// A dialog that the code under test asked for, as it asked.
struct AskedDialog {
    enum Kind { Message, Input, OpenFile, SaveFile, Printer } kind;
    QString prompt;
    QString title;
    Buttons buttons = Buttons::Ok;
    Answer defaultButton = Answer::Ok;
    FileRequest file;
};

// The test double of the dialog seam: answers from a queue that the test fills
// in the order it expects the dialogs, records every dialog asked, and fails
// the running test on a dialog it did not expect (wrong kind or empty queue).
class ScriptedDialogs final : public Dialogs {
public:
    ~ScriptedDialogs() override;

    // Script the next answers.
    ScriptedDialogs& answerMessage(Answer answer = Answer::Ok);
    ScriptedDialogs& answerInput(const QString& text); // empty text also stands for cancel
    ScriptedDialogs& answerOpenFile(std::optional<QString> path);
    ScriptedDialogs& answerSaveFile(std::optional<QString> path);
    // The printer dialog is confirmed by printing into this PDF file, or cancelled.
    ScriptedDialogs& answerPrinter(std::optional<QString> pdfPath);

    const QList<AskedDialog>& asked() const { return m_asked; }
    // The prompts of the message boxes asked so far, in order.
    QStringList messages() const;
    bool allAnswered() const { return m_script.empty(); }
    void clear();

    Answer message(QWidget* parent, const QString& prompt, const QString& title, Buttons buttons,
                   Answer defaultButton) override;
    QString input(QWidget* parent, const QString& prompt, const QString& title) override;
    std::optional<QString> openFile(QWidget* parent, const FileRequest& request) override;
    std::optional<QString> saveFile(QWidget* parent, const FileRequest& request) override;
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;

private:
    struct Step {
        AskedDialog::Kind kind;
        Answer answer = Answer::Ok;
        QString text;
        std::optional<QString> path;
    };
    std::optional<Step> take(AskedDialog::Kind kind, const QString& what);

    std::deque<Step> m_script;
    QList<AskedDialog> m_asked;
};

} // namespace Orvane::Testing
