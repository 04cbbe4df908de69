/*
 * Builds a throwaway certificate authority and a server certificate by running the openssl command
 * three times in the given folder. It writes an extension file first, then makes a self-signed CA,
 * then a server key and signing request, and finally has the CA sign that request with the
 * extensions. The result's paths are set before any step runs, so callers must go by the error
 * (IsValid), not by the paths. The chain stops at the first failing step and keeps its message.
 */
#include "TestCertificates.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace TestSupport {

namespace {

bool RunOpenssl(const QString &program, const QString &dir, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Merged channels let readAll below report both the standard output and the error output of
    // openssl.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Stdin is closed so that openssl can never sit waiting for input.
    process.closeWriteChannel();
    // A timeout, a crash or a non-zero exit all count as failure. The message names the subcommand
    // (the first argument, "req" or "x509"), the tool's output and QProcess's error string.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("openssl ") + arguments.first() + QStringLiteral(" failed: ")
                 + QString::fromLocal8Bit(process.readAll()) + process.errorString();
        return false;
    }
    return true;
}

} // namespace

TTestCertificates MakeTestCa(const QString &dir, const QString &serverName)
{
    TTestCertificates result;
    // /usr/bin is searched only when the lookup through PATH finds nothing.
    const QString openssl = FindProgram(QStringLiteral("openssl"), {QStringLiteral("/usr/bin")});
    if (openssl.isEmpty()) {
        result.error = QStringLiteral("openssl is not installed");
        return result;
    }
    const QDir folder(dir);
    const QString caKey = folder.filePath(QStringLiteral("ca.key"));
    const QString request = folder.filePath(QStringLiteral("server.csr"));
    const QString extensions = folder.filePath(QStringLiteral("server.ext"));
    result.caCertificate = folder.filePath(QStringLiteral("ca.pem"));
    result.serverCertificate = folder.filePath(QStringLiteral("server.pem"));
    result.serverKey = folder.filePath(QStringLiteral("server.key"));

    QFile extensionFile(extensions);
    if (!extensionFile.open(QIODevice::WriteOnly)
        || extensionFile.write("subjectAltName=DNS:" + serverName.toUtf8() + ",IP:127.0.0.1\n"
                               "basicConstraints=critical,CA:FALSE\n"
                               "keyUsage=critical,digitalSignature,keyEncipherment\n"
                               "extendedKeyUsage=serverAuth\n")
               < 0) {
        result.error = QStringLiteral("cannot write ") + extensions;
        return result;
    }
    extensionFile.close();

    // P-256 keys: quick to make, and every TLS backend speaks them.
    const QStringList newKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QString days = QStringLiteral("3650");
    // One req -x509 call writes both the CA key and its self-signed certificate, marked CA:TRUE
    // with certificate- and CRL-signing usage.
    const QStringList makeCa = QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey
                               + QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"),
                                             result.caCertificate, QStringLiteral("-days"), days,
                                             QStringLiteral("-subj"), QStringLiteral("/CN=Tikla Test CA"),
                                             QStringLiteral("-addext"),
                                             QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                             QStringLiteral("-addext"),
                                             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")};
    // Without -x509, req writes a signing request with a fresh key and subject CN set to
    // serverName.
    const QStringList makeRequest = QStringList{QStringLiteral("req")} + newKey
                                    + QStringList{QStringLiteral("-keyout"), result.serverKey, QStringLiteral("-out"),
                                                  request, QStringLiteral("-subj"),
                                                  QStringLiteral("/CN=") + serverName};
    // -CAcreateserial lets openssl create the serial-number file it needs on the first signing.
    const QStringList sign{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                           QStringLiteral("-CA"), result.caCertificate, QStringLiteral("-CAkey"), caKey,
                           QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), result.serverCertificate,
                           QStringLiteral("-days"), days, QStringLiteral("-extfile"), extensions};
    // The order matters: signing needs the CA from the first step and the request from the second.
    // The break keeps the first failure's message in result.error.
    for (const QStringList &arguments : {makeCa, makeRequest, sign}) {
        if (!RunOpenssl(openssl, dir, arguments, &result.error))
            break;
    }
    return result;
}

} // namespace TestSupport
