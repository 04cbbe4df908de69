#pragma once

#include <QByteArray>
#include <QString>

// The check that an installer fetched from the update server is the one its publisher signed:
// an Ed25519 signature (64 bytes, as `openssl pkeyutl -sign -rawin` or the server's
// "installer sign" command writes it) over the whole file, checked against the public key of
// the deployment settings.
class TInstallerSignature
{
public:
    enum class TResult {
        Valid,
        NoKey,      // no public key configured
        BadKey,     // the configured text is no Ed25519 public key
        Mismatch,   // the signature does not belong to this file under this key
        Unreadable, // the file cannot be read
    };

    static constexpr int SignatureSize = 64;
    // The signature is published beside the installer under its name with this suffix.
    static constexpr char SignatureSuffix[] = ".sig";

    // The DER form of the key text: a PEM block (line breaks or blanks allowed anywhere, so that
    // it fits on one line of the settings file) or its Base64 body alone. Empty when it is not
    // Base64 at all.
    static QByteArray KeyDer(const QString &publicKeyText);
    // Whether the text holds an Ed25519 public key.
    static bool IsUsableKey(const QString &publicKeyText);
    static TResult Verify(const QString &publicKeyText, const QString &fileName, const QByteArray &signature);
    // The same over bytes at hand (the update manifest).
    static TResult VerifyData(const QString &publicKeyText, const QByteArray &data, const QByteArray &signature);
};
