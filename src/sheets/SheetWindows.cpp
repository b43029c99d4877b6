#include "sheets/SheetWindows.h"

#include "data/records/RecordSource.h"
#include "platform/BusyCursor.h"

#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressDialog>

#include <memory>

namespace Orvane {

SheetWindows::SheetWindows(QObject* owner, QMdiArea* area, Dialogs& dialogs,
                           std::span<const RegisterView> registers, const QString& recoveryFolder)
    : QObject(owner)
    , m_area(area)
    , m_dialogs(dialogs)
    , m_registers(registers)
    , m_recovery(recoveryFolder)
{
    setObjectName(QStringLiteral("sheetWindows"));
    m_recovery.setNoticeSink([this](const QString& text) { notice(text); });
    for (int page = 0; page < pageCount(); ++page)
        m_slots.push_back(std::make_unique<SingleWindow<Sheet>>([this, page] { return create(page); }));
}

Sheet* SheetWindows::create(int page)
{
    const RegisterView& view = m_registers[size_t(page)];
    auto* sheet = new Sheet(view.sheet, view.table, m_dialogs);
    QMdiSubWindow* frame = m_area->addSubWindow(sheet);
    frame->setObjectName(sheet->objectName() + QStringLiteral("Frame"));
    frame->adjustSize();
    frame->hide();
    // The close box destroys the sheet: its edit is stored, or kept, first.
    connect(sheet, &Sheet::closing, this, [this, sheet] { storeEdits(sheet); });
    // An opening that folds a large register's search keys shows how far it has come.
    sheet->recordSource().setFillProgress(fillProgress());
    // What the sheet's record source could not do is told in the notice panel.
    connect(&sheet->recordSource(), &RecordSource::noticeChanged, this,
            [this](const QString& text) { notice(text); });
    connect(sheet, &Sheet::editStuck, this, [this, sheet](const QString& why) {
        if (m_stuck)
            m_stuck(sheet, why);
        else
            notice(why);
    });
    return sheet;
}

FillProgress SheetWindows::fillProgress()
{
    // Made at the first of several transactions, gone at the last: a fill of
    // one transaction shows nothing. Modal to the main window, so that it
    // keeps drawing between transactions while no command reaches the sheets.
    auto shown = std::make_shared<QPointer<QProgressDialog>>();
    return [this, shown](const TableDef& table, qint64 done, qint64 total) {
        QPointer<QProgressDialog>& dialog = *shown;
        if (!dialog) {
            if (done >= total)
                return;
            dialog = new QProgressDialog(m_area->window());
            dialog->setObjectName(QStringLiteral("fillProgress"));
            dialog->setWindowTitle(QStringLiteral("Mise à jour de la base"));
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setCancelButton(nullptr);
            dialog->setMinimumDuration(0);
            dialog->setRange(0, 1000);
        }
        QString name = QString::fromLatin1(table.name);
        for (const RegisterView& view : m_registers)
            if (qstrcmp(view.table.name, table.name) == 0)
                name = QString::fromUtf8(view.button.caption);
        dialog->setLabelText(
            QStringLiteral("Préparation de la recherche du registre « %1 » : un moment, s'il vous plaît…")
                .arg(name));
        dialog->setValue(total > 0 ? int(done * 1000 / total) : 1000);
        if (done >= total)
            delete dialog.data();
    };
}

void SheetWindows::notice(const QString& text) const
{
    if (m_notice)
        m_notice(text);
}

bool SheetWindows::storeEdits(Sheet* sheet)
{
    // Storing waits on the database, which another desk may hold for seconds.
    const BusyCursor busy;
    RecordSource& source = sheet->recordSource();
    if (source.saveEdits() || !source.isModified())
        return true;
    RecoveredEdit edit;
    edit.database = source.databaseName();
    edit.table = QString::fromLatin1(sheet->spec().table);
    if (const std::optional<Bookmark> at = source.bookmark())
        edit.key = at->id;
    edit.values = source.edits();
    if (!m_recovery.keep(edit)) {
        qCWarning(lcRecovery) << "an edit of" << edit.table << "could be neither stored nor kept in"
                              << m_recovery.filePath() << ":" << source.lastErrorText();
        notice(
            QStringLiteral("Saisie perdue : ni la base ni le fichier de récupération ne sont accessibles"));
        return false;
    }
    qCInfo(lcRecovery) << "an edit of" << edit.table << "kept in" << m_recovery.filePath() << ":"
                       << source.lastErrorText();
    notice(QStringLiteral(
        "Saisie non enregistrée gardée : elle reviendra à la prochaine ouverture de la fiche"));
    source.revert();
    return false;
}

void SheetWindows::storeAllEdits()
{
    for (int page = 0; page < pageCount(); ++page)
        if (Sheet* sheet = existing(page))
            storeEdits(sheet);
}

bool SheetWindows::offerRecoveredEdit(Sheet* sheet)
{
    RecordSource& source = sheet->recordSource();
    if (!source.isOpen())
        return false;
    const QString table = QString::fromLatin1(sheet->spec().table);
    const std::optional<RecoveredEdit> edit = m_recovery.find(source.databaseName(), table);
    if (!edit)
        return false;
    // The record it was typed on, or a new one when that record is gone. When
    // the record cannot be reached now (the file is busy), the edit stays kept
    // for a later opening rather than landing on a record of its own.
    const Status onRecord = edit->key ? source.setBookmark({*edit->key}) : Status(RecordError::NotFound);
    if (!onRecord && (onRecord.error() != RecordError::NotFound || !source.addNew()))
        return false;
    for (const auto& [field, value] : std::as_const(edit->values))
        source.setValue(field, value.toString());
    // Off the file only once it is on the sheet, where the next move stores it.
    m_recovery.take(source.databaseName(), table);
    qCInfo(lcRecovery) << "an edit of" << edit->table << "kept on" << edit->savedAt << "put back";
    notice(QStringLiteral("Saisie non enregistrée de la dernière fois remise sur la fiche : "
                          "vérifiez-la, puis enregistrez"));
    return true;
}

Sheet* SheetWindows::sheet(int page)
{
    if (page < 0 || page >= pageCount())
        return nullptr;
    return m_slots[size_t(page)]->get();
}

Sheet* SheetWindows::existing(int page) const
{
    if (page < 0 || page >= pageCount())
        return nullptr;
    return m_slots[size_t(page)]->existing();
}

Sheet* sheetForPage(Workspace& workspace, int page)
{
    return workspace.sheets().sheet(page);
}

void showSheet(Sheet* sheet)
{
    // A sheet shown maximized opens so at its first showing; afterwards the user's
    // choice of size stays.
    const bool firstShowing = !sheet->property("orvaneShown").toBool();
    sheet->setProperty("orvaneShown", true);
    if (firstShowing && sheet->spec().maximized) {
        QWidget* frame = frameOf(sheet);
        frame->setWindowState(frame->windowState() | Qt::WindowMaximized);
    }
    showWindow(sheet);
    // After the activation, which gives the focus back to where it last was.
    sheet->focusFirstControl();
}

} // namespace Orvane
