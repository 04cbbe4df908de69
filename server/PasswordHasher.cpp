/*
 * Turns the login digest a client sends into a stored PBKDF2-SHA256 record and checks later
 * digests against it. Derive makes a record with a fresh random salt and this hasher's iteration
 * count. Verify recomputes the key with the record's own salt and iterations, so records made with
 * another count still verify.
 */
#include "PasswordHasher.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

// A zero or negative count falls back to DefaultIterations.
TPasswordHasher::TPasswordHasher(int iterations)
    : m_iterations(iterations > 0 ? iterations : DefaultIterations)
{
}

QString TPasswordHasher::ClientDigest(const QString &saltText, const QString &password)
{
    const QByteArray bytes = (saltText + password).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray TPasswordHasher::Key(const QByteArray &salt, int iterations, const QString &digest)
{
    // Clients write the digest in lower case; accept an upper-case one as the same digest.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, digest.toLower().toUtf8(), salt,
                                              iterations, KeyBytes);
}

TPasswordRecord TPasswordHasher::Derive(const QString &digest) const
{
    TPasswordRecord record;
    record.salt.resize(SaltBytes);
    // Each record gets its own 16 bytes from the system random generator.
    QRandomGenerator::system()->generate(record.salt.begin(), record.salt.end());
    record.iterations = m_iterations;
    record.key = Key(record.salt, record.iterations, digest);
    return record;
}

bool TPasswordHasher::Verify(const TPasswordRecord &record, const QString &digest) const
{
    // An unset record still costs one key derivation through Burn before failing.
    if (!record.IsSet()) {
        Burn(digest);
        return false;
    }
    return ConstantTimeEquals(Key(record.salt, record.iterations, digest), record.key);
}

void TPasswordHasher::Burn(const QString &digest) const
{
    // Burn uses this hasher's iteration count, which matches Verify's work only for records made
    // with the same count.
    static const QByteArray dummySalt(SaltBytes, '\x5a');
    (void)Key(dummySalt, m_iterations, digest);
}

bool TPasswordHasher::ConstantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Only a length mismatch returns early; equal-length keys are scanned in full, OR-ing the byte
    // differences, with no early exit.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}
