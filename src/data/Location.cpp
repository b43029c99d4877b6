#include "data/Location.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstring>

#include <libpq-fe.h>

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
    static const QRegularExpression password(QStringLiteral("(^|\\s)\\w*(password|passwd|secret)\\w*\\s*="),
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

// The parameters libpq knows, as its own list gives them at run time
// (keywords are compared as libpq does, in their case); `secret` holds those
// it hides as passwords.
struct LibpqParameters {
    QSet<QString> known;
    QSet<QString> secret;
};

const LibpqParameters& libpqParameters()
{
    static const LibpqParameters parameters = [] {
        LibpqParameters found;
        if (PQconninfoOption* options = PQconndefaults()) {
            for (const PQconninfoOption* option = options; option->keyword; ++option) {
                const QString keyword = QString::fromLatin1(option->keyword);
                found.known.insert(keyword);
                if (option->dispchar && std::strchr(option->dispchar, '*'))
                    found.secret.insert(keyword);
            }
            PQconninfoFree(options);
        }
        return found;
    }();
    return parameters;
}

// Whether a parameter named `key` carries a secret, in any case: libpq's
// passwords and any name that says it holds one.
bool carriesSecret(const QString& key)
{
    static const QRegularExpression secretName(QStringLiteral("password|passwd|secret"),
                                               QRegularExpression::CaseInsensitiveOption);
    return secretName.match(key).hasMatch() || libpqParameters().secret.contains(key.toLower());
}

// The address as it may be shown and stored: without a password in the user
// part, the parameters refused (whose values may be secrets) or a fragment.
QString withoutRefused(QUrl url, const QList<std::pair<QString, QString>>& kept)
{
    QStringList items;
    for (const auto& [key, value] : kept)
        items << key + QLatin1Char('=') + value;
    url.setQuery(items.isEmpty() ? QString() : items.join(QLatin1Char('&')));
    return url.toString(QUrl::RemovePassword | QUrl::RemoveFragment);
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
    QStringList secrets;
    if (!url.password().isEmpty())
        secrets << QStringLiteral("the password after the user name");
    location.m_host = url.host();
    location.m_port = qMax(0, url.port(0));
    location.m_database = url.path(QUrl::FullyDecoded).mid(1);
    location.m_user = url.userName(QUrl::FullyDecoded);
    // Only libpq's own parameters and ours pass; any other would be refused
    // by libpq, or could be a password misspelt.
    QStringList unknown;
    QList<std::pair<QString, QString>> kept;
    const QUrlQuery query(url);
    const auto decoded = query.queryItems(QUrl::FullyDecoded);
    const auto encoded = query.queryItems(QUrl::FullyEncoded);
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const auto& [key, value] = decoded[i];
        if (carriesSecret(key)) {
            secrets << key;
            continue;
        }
        if (key != QLatin1String("schema") && !libpqParameters().known.contains(key)) {
            unknown << key;
            continue;
        }
        kept << encoded[i];
        if (key == QLatin1String("schema")) {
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
    // libpq reads no fragment; one may hold a password all the same.
    static const QRegularExpression secretWord(QStringLiteral("password|passwd|secret"),
                                               QRegularExpression::CaseInsensitiveOption);
    const bool fragment = url.hasFragment();
    location.m_password = !secrets.isEmpty() || secretWord.match(url.fragment()).hasMatch();
    const QString separator = QStringLiteral(", ");
    if (location.m_password) {
        location.m_problem =
            QStringLiteral("the server address carries a password (%1); keep passwords in "
                           "~/.pgpass (or PGPASSFILE) or a service file instead")
                .arg(secrets.isEmpty() ? QStringLiteral("after #") : secrets.join(separator));
    } else if (fragment) {
        location.m_problem =
            QStringLiteral("the server address has a part after #, which libpq does not read");
    } else if (!unknown.isEmpty()) {
        location.m_problem = QStringLiteral("the server address has parameters libpq does not know: %1")
                                 .arg(unknown.join(separator));
    } else if (!location.m_schema.isEmpty() && !isPlainIdentifier(location.m_schema)) {
        location.m_problem =
            QStringLiteral("the schema must be a lower-case name of letters, digits and underscores");
    }
    // A refused address is never stored or repeated as given.
    if (location.m_password || fragment || !unknown.isEmpty())
        location.m_path = withoutRefused(url, kept);
    location.addDefaults();
    return location;
}

Location Location::keywordConnectionString(const QString& text)
{
    Location location;
    location.m_kind = Kind::Server;
    static const QRegularExpression password(QStringLiteral("(password|passwd|secret)\\w*\\s*="),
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
