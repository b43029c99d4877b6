#pragma once

#include "platform/Windows.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace Orvane {

// A window that exists at most once. It is created at the first reference to it,
// and creation does not show it; hiding keeps it; its title-bar close box destroys
// it, and the next reference creates it afresh in its design state.
template <typename W>
class SingleWindow {
public:
    using Factory = std::function<W*()>;

    explicit SingleWindow(Factory factory)
        : m_factory(std::move(factory))
    {
    }
    SingleWindow(const SingleWindow&) = delete;
    SingleWindow& operator=(const SingleWindow&) = delete;
    ~SingleWindow()
    {
        // Top-level windows have no owner; child windows belong to their MDI area.
        if (m_window && !m_window->parentWidget())
            delete m_window.data();
    }

    // The window, created (hidden) if it does not exist.
    W* get()
    {
        if (!m_window) {
            m_window = m_factory();
            frameOf(m_window)->setAttribute(Qt::WA_DeleteOnClose);
        }
        return m_window;
    }
    W* operator->() { return get(); }

    // The window if it exists, without creating it.
    W* existing() const { return m_window.data(); }

private:
    Factory m_factory;
    QPointer<W> m_window;
};

} // namespace Orvane
