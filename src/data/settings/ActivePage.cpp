/*
 * Reads the active page from the settings store and writes it there, keeping a page locally only
 * while the store has refused it.
 */
#include "data/settings/ActivePage.h"

#include "data/settings/SettingsStore.h"

#include <QLoggingCategory>

namespace Orvane {

namespace {
Q_LOGGING_CATEGORY(lcActivePage, "orvane.settings")
}

ActivePage::ActivePage(SettingsStore& settings)
    : m_settings(settings)
{
}

std::optional<double> ActivePage::number() const
{
    // A refused page outranks whatever the store still holds.
    if (m_refused)
        return *m_refused;
    return numberFromText(m_settings.read(Reads::activePage));
}

bool ActivePage::set(int page)
{
    if (m_settings.write(Keys::page, QString::number(page))) {
        // Once a write succeeds, the stored value is read again.
        m_refused.reset();
        return true;
    }
    m_refused = page;
    qCWarning(lcActivePage) << "the active page" << page << "could not be stored in"
                            << m_settings.filePath(Keys::page.application);
    return false;
}

} // namespace Orvane
