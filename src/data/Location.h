#pragma once

#include <QString>

namespace Orvane {

// Where a database is: today always a file; a server address may come later.
// A value: compared, copied and passed instead of a path text.
class Location {
public:
    enum class Kind { None, File };

    // No database: what an empty setting gives.
    Location() = default;
    // The file at `path`; no location for an empty path.
    static Location file(const QString& path);
    // The location a setting or a command line names. Every text is a file
    // path today; an empty text names no database.
    static Location fromSetting(const QString& text);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::None; }
    // The path as given (empty unless a file).
    QString filePath() const { return m_path; }
    // What messages show: the path with the platform's separators.
    QString displayName() const;
    // The text a setting holds for this location; fromSetting() reads it back.
    QString settingText() const { return m_path; }

    bool operator==(const Location&) const = default;

private:
    Kind m_kind = Kind::None;
    QString m_path;
};

} // namespace Orvane
