#pragma once

#include <QString>
#include <QStringList>

namespace Orvane {

// Where a database is: a file, or a database on a server. A value: compared,
// copied and passed instead of a path text.
class Location {
public:
    enum class Kind { None, File, Server };

    // A database on a server, as its engine's dialect read the address.
    struct ServerAddress {
        QString text; // what a setting holds: the address without anything refused
        QString host;
        int port = 0;
        QString database;
        QString user;
        QString schema;
        QStringList parameters;
        QString problem;
        bool password = false;
    };

    // No database: what an empty setting gives.
    Location() = default;
    // The file at `path`; no location for an empty path.
    static Location file(const QString& path);
    // The database on a server that `address` names.
    static Location server(const ServerAddress& address);
    // The location a setting or a command line names: an address that one of
    // the engines reads in its own forms (Dialect::locationOf()), a server
    // address that cannot be used (problem()); any other text is a file path;
    // an empty text names no database.
    static Location fromSetting(const QString& text);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::None; }
    // The path as given (empty unless a file).
    QString filePath() const { return m_kind == Kind::File ? m_path : QString(); }
    // The same location with a file's path made absolute, as a setting keeps it
    // whatever the folder a program starts in.
    Location absolute() const;
    // What messages show: the path with the platform's separators, or the
    // server address without any password, refused parameter or fragment; a
    // path that holds what looks like a password shows without it.
    QString displayName() const;
    // The text a setting holds for this location; fromSetting() reads it back.
    QString settingText() const { return m_path; }
    // `text` as a message may show it, whatever it was taken for: a password
    // after a user name ("user:secret@") or in a parameter whose name says it
    // holds one ("password=", "sslpassword=", ...) replaced by ***.
    static QString withoutSecrets(const QString& text);
    // The passwords withoutSecrets() would hide in `text`, as written there.
    static QStringList secretsIn(const QString& text);

    // A server address. Empty host, port 0, empty names: the engine's defaults
    // (environment, service file, local socket, the login name).
    QString host() const { return m_host; }
    int port() const { return m_port; }
    QString databaseName() const { return m_database; }
    QString userName() const { return m_user; }
    // The server's schema that holds the tables (our own `schema` parameter),
    // empty for the database's default search path.
    QString schema() const { return m_schema; }
    // The engine's connection parameters "key=value" (sslmode, service,
    // connect_timeout, application_name, ...), values unquoted.
    QStringList connectParameters() const { return m_parameters; }
    // Why this address cannot be used (a password or another secret in it, a
    // parameter the engine does not know, a fragment, a malformed address);
    // empty when it can. Names a refused parameter, never its value.
    QString problem() const { return m_problem; }
    // The address carries a password or another secret: it is never used nor shown.
    bool carriesPassword() const { return m_password; }

    bool operator==(const Location&) const = default;

private:
    Kind m_kind = Kind::None;
    QString m_path; // the file path, or the setting text of a server address
    QString m_host;
    int m_port = 0;
    QString m_database;
    QString m_user;
    QString m_schema;
    QStringList m_parameters;
    QString m_problem;
    bool m_password = false;
};

} // namespace Orvane
