#include "data/engines/PostgresAddress.h"

#include "data/engines/Location.h"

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
// Kept shorter than the bound a desk's deadline watches (the lock wait and 4 s,
// data/engines/Deadline.h): the connect phase is the one wait the watch cannot
// cut, since libpq hands the driver its connection only at its end, and a
// connection that failed is finished right after; ended first by libpq, it
// is over before the watch looks for a link to cut.
constexpr int kConnectTimeoutSeconds = 5;

// Blanks around it and the scheme's capitals are no part of an address: a
// text that is one is never taken for a file path.
bool isServerAddress(const QString& text)
{
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// The address with its scheme in lower case, as libpq and QUrl read it.
QString lowerScheme(const QString& text)
{
    const qsizetype end = text.indexOf(QLatin1String("://"));
    return text.left(end).toLower() + text.mid(end);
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

using Address = Location::ServerAddress;

// `valid` false: the text is no URI at all, and nothing of it is kept.
Address urlAddress(const QString& text, bool* valid)
{
    Address location;
    location.text = text;
    const QUrl url(text, QUrl::StrictMode);
    *valid = url.isValid();
    if (!url.isValid()) {
        location.problem = QStringLiteral("the server address is not a valid URI");
        location.text = QStringLiteral("postgresql://?"); // never repeat a text that may hold a password
        return location;
    }
    QStringList secrets;
    if (!url.password().isEmpty())
        secrets << QStringLiteral("the password after the user name");
    location.host = url.host();
    location.port = qMax(0, url.port(0));
    location.database = url.path(QUrl::FullyDecoded).mid(1);
    location.user = url.userName(QUrl::FullyDecoded);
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
            location.schema = value;
        } else if (key == QLatin1String("host")) {
            location.host = value;
        } else if (key == QLatin1String("port")) {
            location.port = value.toInt();
        } else if (key == QLatin1String("dbname")) {
            location.database = value;
        } else if (key == QLatin1String("user")) {
            location.user = value;
        } else if (value.contains(QLatin1Char(';'))) {
            location.problem = QStringLiteral("the parameter %1 holds a semicolon").arg(key);
        } else {
            location.parameters << key + QLatin1Char('=') + value;
        }
    }
    // libpq reads no fragment; one may hold a password all the same.
    static const QRegularExpression secretWord(QStringLiteral("password|passwd|secret"),
                                               QRegularExpression::CaseInsensitiveOption);
    const bool fragment = url.hasFragment();
    location.password = !secrets.isEmpty() || secretWord.match(url.fragment()).hasMatch();
    const QString separator = QStringLiteral(", ");
    if (location.password) {
        location.problem = QStringLiteral("the server address carries a password (%1); keep passwords in "
                                          "~/.pgpass (or PGPASSFILE) or a service file instead")
                               .arg(secrets.isEmpty() ? QStringLiteral("after #") : secrets.join(separator));
    } else if (fragment) {
        location.problem = QStringLiteral("the server address has a part after #, which libpq does not read");
    } else if (!unknown.isEmpty()) {
        location.problem = QStringLiteral("the server address has parameters libpq does not know: %1")
                               .arg(unknown.join(separator));
    } else if (!location.schema.isEmpty() && !isPlainIdentifier(location.schema)) {
        location.problem =
            QStringLiteral("the schema must be a lower-case name of letters, digits and underscores");
    }
    // A refused address is never stored or repeated as given.
    if (location.password || fragment || !unknown.isEmpty())
        location.text = withoutRefused(url, kept);
    return location;
}

Address keywordAddress(const QString& text)
{
    Address location;
    static const QRegularExpression password(QStringLiteral("(password|passwd|secret)\\w*\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
    location.password = password.match(text).hasMatch();
    // Never repeated: the text may hold a password.
    location.text = QStringLiteral("host=...");
    location.problem = QStringLiteral(
        "a keyword=value connection string is not an address here: write "
        "postgresql://USER@HOST:PORT/DATABASE?schema=NAME (the password in ~/.pgpass) or service=NAME");
    return location;
}

Address serviceAddress(const QString& text, const QString& name)
{
    Address location;
    location.text = text.trimmed();
    location.parameters << QStringLiteral("service=") + name;
    return location;
}

// A stopped server or a dropped network fails an operation within seconds
// instead of hanging (connecting, sending, or waiting for an answer on an idle
// link), and the server's activity view names the program.
Location withDefaults(Address address)
{
    QStringList& parameters = address.parameters;
    const auto has = [&parameters](QLatin1String key) {
        return std::any_of(parameters.cbegin(), parameters.cend(),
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
            parameters << QLatin1String(key) + QLatin1Char('=') + value;
    return Location::server(address);
}

} // namespace

bool readPostgresAddress(const QString& text, Location* location)
{
    static const QRegularExpression serviceForm(QStringLiteral("^service=([A-Za-z0-9_.-]+)$"));
    bool valid = true;
    if (const QString trimmed = text.trimmed(); isServerAddress(trimmed)) {
        const Address address = urlAddress(lowerScheme(trimmed), &valid);
        *location = valid ? withDefaults(address) : Location::server(address);
    } else if (const QRegularExpressionMatch match = serviceForm.match(text.trimmed()); match.hasMatch())
        *location = withDefaults(serviceAddress(text, match.captured(1)));
    else if (isKeywordConnectionString(text))
        *location = withDefaults(keywordAddress(text));
    else
        return false;
    return true;
}

} // namespace Orvane
