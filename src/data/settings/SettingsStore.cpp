#include "data/settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace Orvane {

namespace {
QString address(const SettingKey& key)
{
    return QString::fromLatin1(key.section) + QLatin1Char('/') + QString::fromLatin1(key.name);
}
} // namespace

SettingsStore::SettingsStore(QString folder)
    : m_folder(std::move(folder))
{
}

QString SettingsStore::defaultFolder()
{
#ifdef Q_OS_WIN
    // The roaming profile (%APPDATA%), which follows the user from desk to desk;
    // Qt's generic configuration folder there is the local one.
    if (const QString roaming = qEnvironmentVariable("APPDATA"); !roaming.isEmpty())
        return QDir::fromNativeSeparators(roaming) + QStringLiteral("/orvane");
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orvane");
}

QString SettingsStore::filePath(const char* application) const
{
    return m_folder + QLatin1Char('/') + QString::fromLatin1(application) + QStringLiteral(".ini");
}

std::optional<QString> SettingsStore::stored(const SettingKey& key) const
{
    QSettings file(filePath(key.application), QSettings::IniFormat);
    const QVariant value = file.value(address(key));
    if (!value.isValid())
        return std::nullopt;
    // A value that a hand-edited file turned into a list reads back as its text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

QString SettingsStore::read(const SettingRead& read) const
{
    if (std::optional<QString> value = stored(*read.key))
        return *value;
    return read.fallback ? QString::fromUtf8(read.fallback) : QString();
}

bool SettingsStore::write(const SettingKey& key, const QString& value)
{
    QDir().mkpath(m_folder);
    QSettings file(filePath(key.application), QSettings::IniFormat);
    // A file that does not read back whole is left as it is: written over, it
    // would lose what could not be read, and the write would be told failed
    // all the same. (Its sections are read only as their keys are asked for.)
    file.allKeys();
    if (file.status() != QSettings::NoError)
        return false;
    file.setValue(address(key), value);
    file.sync();
    // The options file holds the password's hash: for its owner's eyes only.
    QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.status() == QSettings::NoError;
}

} // namespace Orvane
