#pragma once

#include <QByteArray>
#include <QString>

// What the database keeps of a password: a PBKDF2-SHA256 key derived from the salted digest
// that the client sends at login, never the digest or the password itself.
struct TPasswordRecord
{
    QByteArray salt;
    QByteArray key;
    int iterations = 0;

    bool IsSet() const { return !salt.isEmpty() && !key.isEmpty() && iterations > 0; }
};

class TPasswordHasher
{
public:
    static constexpr int DefaultIterations = 100000;
    static constexpr int SaltBytes = 16;
    static constexpr int KeyBytes = 32;

    explicit TPasswordHasher(int iterations = DefaultIterations);

    int Iterations() const { return m_iterations; }

    // The login digest of a password as the client computes it: MD5 of the UTF-8 bytes of
    // the salt text followed by the password, 32 lower-case hexadecimal digits.
    static QString ClientDigest(const QString &saltText, const QString &password);

    // A fresh record with a random salt for the given login digest.
    TPasswordRecord Derive(const QString &digest) const;

    // Compares in constant time; an unset record never matches.
    bool Verify(const TPasswordRecord &record, const QString &digest) const;

    // Spends the same work as a verification, so that an unknown user name cannot be told
    // from a wrong password by the answer's delay.
    void Burn(const QString &digest) const;

    static bool ConstantTimeEquals(const QByteArray &a, const QByteArray &b);

private:
    static QByteArray Key(const QByteArray &salt, int iterations, const QString &digest);

    int m_iterations;
};
