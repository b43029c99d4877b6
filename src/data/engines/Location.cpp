/*
 * Builds Location values from file paths, server addresses and setting texts, and hides passwords
 * in texts meant for display. A setting text is offered to every dialect's address reader first
 * and becomes a file path only when none accepts it. withoutSecrets() and secretsIn() walk the
 * same two patterns in the same order, so every password one lists is one the other hides.
 */
#include "data/engines/Location.h"

#include "data/engines/Dialect.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace Orvane {

Location Location::file(const QString& path)
{
    Location location;
    // An empty path leaves Kind::None, so isNull() holds and filePath() is empty.
    if (path.isEmpty())
        return location;
    location.m_kind = Kind::File;
    location.m_path = path;
    return location;
}

Location Location::server(const ServerAddress& address)
{
    Location location;
    location.m_kind = Kind::Server;
    location.m_path = address.text;
    location.m_host = address.host;
    location.m_port = address.port;
    location.m_database = address.database;
    location.m_user = address.user;
    location.m_schema = address.schema;
    location.m_parameters = address.parameters;
    location.m_problem = address.problem;
    location.m_password = address.password;
    return location;
}

Location Location::fromSetting(const QString& text)
{
    return Dialect::locationOf(text);
}

Location Location::absolute() const
{
    // A server location keeps its address text unchanged; only a file path depends on the current
    // folder.
    if (m_kind != Kind::File)
        return *this;
    return file(QFileInfo(m_path).absoluteFilePath());
}

namespace {

// "scheme:[//]user:secret@" (the secret is group 2), and "...password...=secret"
// with the value quoted or not (group 2 again).
const QRegularExpression& afterUser()
{
    static const QRegularExpression pattern(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*:/*[^/@\\s:]*:)([^@/\\s]*)@"));
    return pattern;
}

const QRegularExpression& secretParameter()
{
    static const QRegularExpression pattern(
        QStringLiteral("(\\w*(?:password|passwd|secret)\\w*\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'|[^\\s&;#]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QString Location::withoutSecrets(const QString& text)
{
    QString shown = text;
    for (const QRegularExpression* pattern : {&afterUser(), &secretParameter()})
        shown.replace(*pattern,
                      pattern == &afterUser() ? QStringLiteral("\\1***@") : QStringLiteral("\\1***"));
    return shown;
}

QStringList Location::secretsIn(const QString& text)
{
    QStringList secrets;
    for (const QRegularExpression* pattern : {&afterUser(), &secretParameter()})
        for (auto match = pattern->globalMatch(text); match.hasNext();)
            if (const QString secret = match.next().captured(2); !secret.isEmpty())
                secrets << secret;
    return secrets;
}

QString Location::displayName() const
{
    if (m_kind != Kind::Server)
        return QDir::toNativeSeparators(withoutSecrets(m_path));
    // A password was already left out of the text when the address was read.
    return m_path;
}

} // namespace Orvane
