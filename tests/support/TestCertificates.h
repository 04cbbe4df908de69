#pragma once

#include <QString>

// Test certificates for the HTTPS peers, made with the openssl command at test time.
namespace TestSupport {

struct TTestCertificates
{
    QString caCertificate;     // PEM certificate of the test CA (ca.pem)
    QString serverCertificate; // PEM server certificate signed by the CA (server.pem)
    QString serverKey;         // its unencrypted PEM private key (server.key)
    QString error;             // why they could not be made; empty on success

    bool IsValid() const { return error.isEmpty(); }
};

// Makes a fresh CA and a server certificate for `serverName` (subjectAltName DNS:serverName and
// IP:127.0.0.1) in `dir`. Both are valid for ten years from now. Check for the program with
// TIKLA_REQUIRE_PROGRAM(openssl, "openssl") first.
TTestCertificates MakeTestCa(const QString &dir, const QString &serverName = QStringLiteral("localhost"));

} // namespace TestSupport
