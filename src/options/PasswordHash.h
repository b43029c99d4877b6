#pragma once

#include <QByteArray>
#include <QString>

namespace Orvane::PasswordHash {

// The options password is kept as "pbkdf2-sha256$<iterations>$<salt>$<hash>",
// salt and hash in base64: PBKDF2-HMAC-SHA256 over the UTF-8 of the password.
inline constexpr int kIterations = 120000;
inline constexpr int kSaltBytes = 16;
inline constexpr int kHashBytes = 32;

// A new stored form of `password` with a fresh random salt from the system generator.
QString make(const QString& password);
// The stored form for a given salt and iteration count (the salt is raw bytes).
QString make(const QString& password, const QByteArray& salt, int iterations);

// Whether `stored` is a well-formed hash in the form above.
bool isHash(const QString& stored);

// Whether `typed` is the password that `stored` stands for. `stored` is either a
// hash in the form above or, as older installs left it, the password itself,
// which must then be matched exactly (case-sensitive, no trimming). Either way
// the comparison takes the same time wherever the texts differ.
bool matches(const QString& typed, const QString& stored);

// Compares two byte strings of equal length without stopping at the first difference.
bool equalInConstantTime(const QByteArray& a, const QByteArray& b);

} // namespace Orvane::PasswordHash
