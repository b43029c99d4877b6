#include "options/PasswordHash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

#include <optional>

namespace Orvane::PasswordHash {

namespace {

const QLatin1String kScheme("pbkdf2-sha256");
// A stored iteration count above this is taken as damage rather than a hash: it
// would keep the user waiting for minutes at each try.
constexpr int kMaxIterations = 10'000'000;

struct Parsed {
    int iterations;
    QByteArray salt;
    QByteArray hash;
};

std::optional<QByteArray> fromBase64(const QString& text)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

std::optional<Parsed> parse(const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return std::nullopt;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations || parts[1] != QString::number(iterations))
        return std::nullopt;
    const std::optional<QByteArray> salt = fromBase64(parts[2]);
    const std::optional<QByteArray> hash = fromBase64(parts[3]);
    if (!salt || !hash || hash->size() != kHashBytes)
        return std::nullopt;
    return Parsed{iterations, *salt, *hash};
}

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kHashBytes);
}

} // namespace

QString make(const QString& password, const QByteArray& salt, int iterations)
{
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(derive(password, salt, iterations).toBase64()));
}

QString make(const QString& password)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return make(password, salt, kIterations);
}

bool isHash(const QString& stored)
{
    return parse(stored).has_value();
}

bool equalInConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool matches(const QString& typed, const QString& stored)
{
    if (const std::optional<Parsed> hash = parse(stored))
        return equalInConstantTime(derive(typed, hash->salt, hash->iterations), hash->hash);
    // A password left in the clear by an older install: compare digests of equal
    // length so that neither the length nor the first difference shows in the time taken.
    const QByteArray typedDigest = QCryptographicHash::hash(typed.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray storedDigest = QCryptographicHash::hash(stored.toUtf8(), QCryptographicHash::Sha256);
    // The digests stand in for the texts; the texts themselves settle the (never
    // seen) case of two texts whose UTF-8 forms agree.
    return equalInConstantTime(typedDigest, storedDigest) && typed == stored;
}

} // namespace Orvane::PasswordHash
