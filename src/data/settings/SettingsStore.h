#pragma once

#include "data/settings/Settings.h"

#include <QString>

namespace Orvane {

// The per-user settings store: one INI file per application under `folder`
// (<config>/orvane by default), the section as group, the key as key.
// Nothing is cached: every read goes back to the file and every write is
// flushed at once. A damaged or unwritable file never stops the program: reads
// then give their defaults and writes report false, writing nothing.
class SettingsStore {
public:
    explicit SettingsStore(QString folder = defaultFolder());

    // <config>/orvane, where <config> is the platform's per-user configuration folder.
    static QString defaultFolder();

    QString folder() const { return m_folder; }
    QString filePath(const char* application) const;

    // The stored text, or the reader's default (empty text without one) when absent.
    QString read(const SettingRead& read) const;
    // The stored text, or nothing when the key is absent.
    std::optional<QString> stored(const SettingKey& key) const;
    // How a flag read by `read` (default "1") is to be applied.
    Flag flag(const SettingRead& read) const { return flagFromText(this->read(read)); }
    Flag flag(const SettingKey& key) const { return flag(Reads::flag(key)); }

    bool write(const SettingKey& key, const QString& value);

private:
    QString m_folder;
};

} // namespace Orvane
