/*
 * Holds the active page number in memory and writes each change through to the settings store,
 * logging a write the store refuses.
 */
#include "data/ActivePage.h"

#include "data/SettingsStore.h"

#include <QLoggingCategory>

namespace Orvane {

namespace {
Q_LOGGING_CATEGORY(lcActivePage, "orvane.settings")
}

ActivePage::ActivePage(SettingsStore& settings)
    : m_settings(settings)
    , m_number(numberFromText(settings.read(Reads::activePage)))
{
}

bool ActivePage::set(int page)
{
    // Set first, so a refused write still changes this run's page.
    m_number = page;
    if (m_settings.write(Keys::page, QString::number(page)))
        return true;
    qCWarning(lcActivePage) << "the active page" << page << "could not be stored in"
                            << m_settings.filePath(Keys::page.application);
    return false;
}

} // namespace Orvane
