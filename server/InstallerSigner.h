#pragma once

#include <QByteArray>
#include <QString>

class QTextStream;

// The admin command "installer sign FILE --signing-key KEY [--package NAME] [--package-version
// A.B.C.D] [--architecture ARCH]": signs an update with the publisher's Ed25519 private key
// (unencrypted PEM). It writes the update manifest (TUpdateManifest: package, version,
// architecture, FILE's name, size and SHA-256) and its 64-byte signature beside FILE, as
// `update.manifest` and `update.manifest.sig`, and FILE's own signature to FILE + ".sig". The
// package fields come from a Debian package itself (dpkg-deb) unless given. The client checks
// the manifest against the public key of its deployment settings (`UpdatePublicKey`).
class TInstallerSigner
{
public:
    struct TOptions
    {
        QString keyFile;
        QString fileName;
        QString package;
        QString version;
        QString architecture;
    };

    // The signature of `fileName`; empty with `error` set on failure.
    static QByteArray Sign(const QString &keyFile, const QString &fileName, QString *error);
    // The Base64 body of the public half of the key: the value for UpdatePublicKey.
    static QString PublicKeyText(const QString &keyFile, QString *error);
    // The same over bytes at hand.
    static QByteArray SignData(const QString &keyFile, const QByteArray &data, QString *error);
    // Signs and writes the manifest, its signature and FILE.sig, each atomically; answers the
    // exit code (0 done, 1 failed, 2 wrong use).
    static int Run(const TOptions &options, QTextStream &out, QTextStream &err);
};
