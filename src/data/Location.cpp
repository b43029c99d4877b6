#include "data/Location.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace Orvane {

namespace {

// Seconds a connection attempt may take before the operation fails with a notice.
constexpr int kConnectTimeoutSeconds = 5;

bool isServerAddress(const QString& text)
{
    return text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"));
}

// libpq's other form, "host=... dbname=... password=...", as pg_dump's --dbname
// takes it: never a file name, and it may hold a password.
bool isKeywordConnectionString(const QString& text)
{
    // Pairs only, one of them a connection's keyword, in any case (libpq refuses
    // a misspelt keyword, but its password is no less one); a value may be
    // quoted, or hold a space after a backslash.
    static const QString pair = QStringLiteral("\\w+\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|(?:[^\\s\\\\]|\\\\.)*)");
    static const QRegularExpression pairs(QStringLiteral("^\\s*%1(\\s+%1)*\\s*$").arg(pair));
    static const QRegularExpression keyword(
        QStringLiteral("(^|\\s)(host|hostaddr|port|dbname|user|password|passfile|service|sslmode)\\s*="),
        QRegularExpression::CaseInsensitiveOption);
    // A text begun as a pair that names a password is never a file name,
    // however its values are written (libpq refuses an unescaped space, but
    // the password is no less one).
    static const QRegularExpression startsAsPair(QStringLiteral("^\\s*\\w+\\s*="));
    static const QRegularExpression password(QStringLiteral("(^|\\s)password\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!startsAsPair.match(text).hasMatch())
        return false;
    return password.match(text).hasMatch() ||
           (pairs.match(text).hasMatch() && keyword.match(text).hasMatch());
}

// A schema is put into the search path unquoted: a plain lower-case identifier only.
bool isPlainIdentifier(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return plain.match(name).hasMatch();
}

// The address with any password left out, in the user part or as a parameter.
QString withoutPassword(QUrl url)
{
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString(QUrl::RemovePassword);
}

} // namespace

Location Location::file(const QString& path)
{
    Location location;
    if (path.isEmpty())
        return location;
    location.m_kind = Kind::File;
    location.m_path = path;
    return location;
}

Location Location::fromSetting(const QString& text)
{
    if (isServerAddress(text))
        return server(text);
    static const QRegularExpression serviceForm(QStringLiteral("^service=([A-Za-z0-9_.-]+)$"));
    if (const QRegularExpressionMatch match = serviceForm.match(text.trimmed()); match.hasMatch())
        return service(text, match.captured(1));
    if (isKeywordConnectionString(text))
        return keywordConnectionString(text);
    return file(text);
}

Location Location::server(const QString& text)
{
    Location location;
    location.m_kind = Kind::Server;
    location.m_path = text;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        location.m_problem = QStringLiteral("the server address is not a valid URI");
        location.m_path = QStringLiteral("postgresql://?"); // never repeat a text that may hold a password
        return location;
    }
    location.m_password = !url.password().isEmpty();
    location.m_host = url.host();
    location.m_port = qMax(0, url.port(0));
    location.m_database = url.path(QUrl::FullyDecoded).mid(1);
    location.m_user = url.userName(QUrl::FullyDecoded);
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("password")) {
            location.m_password = true;
        } else if (key == QLatin1String("schema")) {
            location.m_schema = value;
        } else if (key == QLatin1String("host")) {
            location.m_host = value;
        } else if (key == QLatin1String("port")) {
            location.m_port = value.toInt();
        } else if (key == QLatin1String("dbname")) {
            location.m_database = value;
        } else if (key == QLatin1String("user")) {
            location.m_user = value;
        } else if (value.contains(QLatin1Char(';'))) {
            location.m_problem = QStringLiteral("the parameter %1 holds a semicolon").arg(key);
        } else {
            location.m_parameters << key + QLatin1Char('=') + value;
        }
    }
    if (location.m_password) {
        location.m_problem = QStringLiteral("the server address carries a password; keep passwords in "
                                            "~/.pgpass (or PGPASSFILE) or a service file instead");
        location.m_path = withoutPassword(url);
    } else if (!location.m_schema.isEmpty() && !isPlainIdentifier(location.m_schema)) {
        location.m_problem =
            QStringLiteral("the schema must be a lower-case name of letters, digits and underscores");
    }
    location.addDefaults();
    return location;
}

Location Location::keywordConnectionString(const QString& text)
{
    Location location;
    location.m_kind = Kind::Server;
    static const QRegularExpression password(QStringLiteral("\\bpassword\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
    location.m_password = password.match(text).hasMatch();
    // Never repeated: the text may hold a password.
    location.m_path = QStringLiteral("host=...");
    location.m_problem = QStringLiteral(
        "a keyword=value connection string is not an address here: write "
        "postgresql://USER@HOST:PORT/DATABASE?schema=NAME (the password in ~/.pgpass) or service=NAME");
    location.addDefaults();
    return location;
}

Location Location::service(const QString& text, const QString& name)
{
    Location location;
    location.m_kind = Kind::Server;
    location.m_path = text.trimmed();
    location.m_parameters << QStringLiteral("service=") + name;
    location.addDefaults();
    return location;
}

// A stopped server or a dropped network fails an operation within seconds
// instead of hanging (connecting, sending, or waiting for an answer on an idle
// link), and the server's activity view names the program.
void Location::addDefaults()
{
    const auto has = [this](QLatin1String key) {
        return std::any_of(m_parameters.cbegin(), m_parameters.cend(),
                           [&](const QString& p) { return p.startsWith(key + QLatin1Char('=')); });
    };
    const std::pair<const char*, QString> defaults[] = {
        {"connect_timeout", QString::number(kConnectTimeoutSeconds)},
        {"application_name", QStringLiteral("orvane")},
        {"tcp_user_timeout", QString::number(kConnectTimeoutSeconds * 1000)},
        {"keepalives_idle", QString::number(kConnectTimeoutSeconds)},
        {"keepalives_interval", QStringLiteral("2")},
        {"keepalives_count", QStringLiteral("2")},
    };
    for (const auto& [key, value] : defaults)
        if (!has(QLatin1String(key)))
            m_parameters << QLatin1String(key) + QLatin1Char('=') + value;
}

QString Location::displayName() const
{
    if (m_kind != Kind::Server)
        return QDir::toNativeSeparators(m_path);
    // A password was already left out of the text when the address was read.
    return m_path;
}

} // namespace Orvane
