#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What an update server publishes about one client package, signed by its publisher: the
// package's name, version and architecture, and the file's name, size and SHA-256. The client
// verifies the manifest's signature (Ed25519 over its exact bytes, published beside it as
// `update.manifest.sig`), refuses a manifest for another package, another architecture or a
// version that is not newer than its own, and then checks the file it downloads against the
// size and the digest. So a genuine but older package, or another genuine file, cannot be
// passed off as the update.
//
// The text is UTF-8 lines "Name: value", in this order, each once:
//
//     Tikla-Update: 1
//     Package: tikla
//     Version: 1.0.1025.2
//     Architecture: amd64
//     File: tikla_1.0.1025.2_amd64.deb
//     Size: 1234567
//     SHA256: <64 lower-case hexadecimal digits>
struct TUpdateManifest {
    static constexpr char FileName[] = "update.manifest";
    static constexpr char SignatureFileName[] = "update.manifest.sig";
    // Larger manifests are refused unread.
    static constexpr int MaxSize = 4096;

    QString Package;
    quint64 Version = 0; // as the client compares versions: (major << 48) | ... | build
    QString Architecture;
    QString File;
    qint64 Size = -1;
    QByteArray Sha256; // 32 bytes

    // Nothing else may stand in the text; a missing, repeated or malformed line refuses it all.
    static std::optional<TUpdateManifest> Parse(const QByteArray &text, QString *error = nullptr);
    QByteArray Text() const;

    // "1.2.3.4", each part 0..65535.
    static std::optional<quint64> ParseVersion(const QString &text);
    static QString VersionString(quint64 version);
    // A file name the server can publish and the client can store: no folders, no hidden file.
    static bool IsPlainFileName(const QString &name);
    // The Debian package file name: <package>_<version>_<architecture>.deb.
    static QString PackageFileName(const QString &package, quint64 version, const QString &architecture);
    // The Debian architecture this program was built for ("amd64").
    static QString BuildArchitecture();
};
