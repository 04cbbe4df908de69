#pragma once

#include <QByteArray>
#include <QString>

class QTextStream;

// The admin command "installer sign FILE --signing-key KEY": signs an installer with the
// publisher's Ed25519 private key (unencrypted PEM) and writes the 64-byte signature to
// FILE + ".sig", the name the update server publishes it under. The client checks it against
// the public key of its deployment settings (`[Deployment] UpdatePublicKey`).
class TInstallerSigner
{
public:
    // The signature of `fileName`; empty with `error` set on failure.
    static QByteArray Sign(const QString &keyFile, const QString &fileName, QString *error);
    // The Base64 body of the public half of the key: the value for UpdatePublicKey.
    static QString PublicKeyText(const QString &keyFile, QString *error);
    // Signs and writes FILE.sig atomically; answers the exit code (0 done, 1 failed).
    static int Run(const QString &keyFile, const QString &fileName, QTextStream &out, QTextStream &err);
};
