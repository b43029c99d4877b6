/*
 * Answers dialogs from a queue of scripted steps. The answer* methods append steps, and each
 * dialog method first records the request in the asked list, then takes the next step through
 * take(). take() fails the running test when the queue is empty or its head is another kind of
 * dialog. On that failure the dialog gives a cancel-like answer, so the code under test carries
 * on. clear() empties both the queue and the record.
 */
#include "ScriptedDialogs.h"

#include <QPrinter>
#include <QTest>

namespace Orvane::Testing {

namespace {
// Names a kind for take's failure message; the final return covers a value outside the enum.
const char* kindName(AskedDialog::Kind kind)
{
    switch (kind) {
    case AskedDialog::Message: return "message box";
    case AskedDialog::Input: return "input box";
    case AskedDialog::OpenFile: return "file dialog";
    case AskedDialog::SaveFile: return "save dialog";
    case AskedDialog::Printer: return "printer dialog";
    }
    return "dialog";
}
} // namespace

ScriptedDialogs::~ScriptedDialogs() = default;

ScriptedDialogs& ScriptedDialogs::answerMessage(Answer answer)
{
    // A message step carries only its answer; text and path stay empty.
    m_script.push_back({AskedDialog::Message, answer, {}, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerInput(const QString& text)
{
    // An input step always answers Ok: the reply is in the text.
    m_script.push_back({AskedDialog::Input, Answer::Ok, text, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerOpenFile(std::optional<QString> path)
{
    // A std::nullopt path stands for a cancelled dialog and is returned as it is.
    m_script.push_back({AskedDialog::OpenFile, Answer::Ok, {}, std::move(path)});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerSaveFile(std::optional<QString> path)
{
    m_script.push_back({AskedDialog::SaveFile, Answer::Ok, {}, std::move(path)});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerPrinter(std::optional<QString> pdfPath)
{
    // A std::nullopt path makes choosePrinter return false, leaving the printer untouched.
    m_script.push_back({AskedDialog::Printer, Answer::Ok, {}, std::move(pdfPath)});
    return *this;
}

QStringList ScriptedDialogs::messages() const
{
    QStringList prompts;
    for (const AskedDialog& asked : m_asked)
        if (asked.kind == AskedDialog::Message)
            prompts << asked.prompt;
    return prompts;
}

void ScriptedDialogs::clear()
{
    m_script.clear();
    m_asked.clear();
}

// Only the kind of the head step is checked; `what` only names the dialog in the failure. E.g. a
// save step at the head and a message box "Delete?" asked fails with: unexpected message box
// "Delete?" (script expected save dialog).
std::optional<ScriptedDialogs::Step> ScriptedDialogs::take(AskedDialog::Kind kind, const QString& what)
{
    if (m_script.empty() || m_script.front().kind != kind) {
        const QString expected = m_script.empty() ? QStringLiteral("nothing")
                                                  : QString::fromLatin1(kindName(m_script.front().kind));
        QTest::qFail(qPrintable(QStringLiteral("unexpected %1 \"%2\" (script expected %3)")
                                    .arg(QLatin1String(kindName(kind)), what, expected)),
                     __FILE__, __LINE__);
        // Nothing is popped on a mismatch, so the step stays queued and allAnswered() stays false.
        return std::nullopt;
    }
    Step step = m_script.front();
    m_script.pop_front();
    return step;
}

Answer ScriptedDialogs::message(QWidget*, const QString& prompt, const QString& title, Buttons buttons,
                                Answer defaultButton)
{
    // Recorded before take(), so asked() lists even an unexpected dialog.
    m_asked.append({AskedDialog::Message, prompt, title, buttons, defaultButton, {}});
    const std::optional<Step> step = take(AskedDialog::Message, prompt);
    // The unscripted fallback is Ok when Ok is the only button, otherwise No.
    if (!step)
        return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    return step->answer;
}

QString ScriptedDialogs::input(QWidget*, const QString& prompt, const QString& title)
{
    m_asked.append({AskedDialog::Input, prompt, title, Buttons::Ok, Answer::Ok, {}});
    const std::optional<Step> step = take(AskedDialog::Input, prompt);
    return step ? step->text : QString();
}

std::optional<QString> ScriptedDialogs::openFile(QWidget*, const FileRequest& request)
{
    m_asked.append({AskedDialog::OpenFile, request.filterText, QString(), Buttons::Ok, Answer::Ok, request});
    const std::optional<Step> step = take(AskedDialog::OpenFile, request.filterText);
    return step ? step->path : std::nullopt;
}

std::optional<QString> ScriptedDialogs::saveFile(QWidget*, const FileRequest& request)
{
    m_asked.append({AskedDialog::SaveFile, request.filterText, QString(), Buttons::Ok, Answer::Ok, request});
    const std::optional<Step> step = take(AskedDialog::SaveFile, request.filterText);
    return step ? step->path : std::nullopt;
}

bool ScriptedDialogs::choosePrinter(QWidget*, QPrinter& printer)
{
    m_asked.append({AskedDialog::Printer, QString(), QString(), Buttons::Ok, Answer::Ok, {}});
    const std::optional<Step> step = take(AskedDialog::Printer, QString());
    if (!step)
        return false;
    const std::optional<QString>& pdf = step->path;
    if (!pdf)
        return false;
    // A confirmed print goes into the scripted PDF file instead of a device.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*pdf);
    return true;
}

} // namespace Orvane::Testing
