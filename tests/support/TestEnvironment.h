#pragma once

#include "data/settings/SettingsStore.h"

#include <QLocale>
#include <QString>
#include <QTemporaryDir>

namespace Orvane::Testing {

// A temporary folder for one test: the settings store lives in it, and so do
// any database files the test creates. Also pins the French locale, so dates
// read the same on every machine.
class TestEnvironment {
public:
    TestEnvironment()
        : m_settings(m_dir.path() + QStringLiteral("/config"))
    {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    SettingsStore& settings() { return m_settings; }
    bool valid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    SettingsStore m_settings;
};

} // namespace Orvane::Testing
