#include "sheets/SheetWindows.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace Orvane {

SheetWindows::SheetWindows(QObject* owner, QMdiArea* area, Dialogs& dialogs,
                           std::span<const RegisterView> registers)
    : QObject(owner)
    , m_area(area)
    , m_dialogs(dialogs)
    , m_registers(registers)
{
    setObjectName(QStringLiteral("sheetWindows"));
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
    return sheet;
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
}

} // namespace Orvane
