/*
 * Implements the update-signing command with OpenSSL. ReadPrivateKey loads an unencrypted Ed25519
 * PEM key, and SignBytes makes a one-shot signature; Sign, SignData and PublicKeyText each load
 * the key again for their single job. Run fills missing package fields from dpkg-deb for a .deb
 * file, builds and re-parses the TUpdateManifest text, and hashes the file with SHA-256. It then
 * signs the file and the manifest text, writes FILE.sig, the manifest and the manifest's signature
 * in that order, and prints the public key for the client settings.
 */
#include "InstallerSigner.h"

#include "wire/UpdateManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// Deleters that let std::unique_ptr own OpenSSL objects, so every early return frees the key, the
// memory buffer and the signing context.
struct TKeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct TBioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct TContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

TKey ReadPrivateKey(const QString &keyFile, QString *error)
{
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key %1: %2").arg(keyFile, file.errorString());
        return nullptr;
    }
    // Reads at most 64 KiB, which bounds memory when the path names some large file by mistake.
    const QByteArray pem = file.read(64 * 1024);
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    // No pass phrase prompt: an encrypted key fails instead of waiting on the terminal.
    TKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char *, int, int, void *) { return -1; }, nullptr));
    if (!key) {
        *error = QStringLiteral("%1 holds no unencrypted PEM private key").arg(keyFile);
        return nullptr;
    }
    // Other key types are refused because SignBytes signs with no separate digest, the one-shot
    // way Ed25519 is used.
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        *error = QStringLiteral("%1 is not an Ed25519 key (make one with: openssl genpkey -algorithm ed25519)")
                     .arg(keyFile);
        return nullptr;
    }
    return key;
}

QByteArray SignBytes(EVP_PKEY *key, const uchar *data, qint64 size, QString *error)
{
    // OpenSSL still gets a non-null pointer for empty input: a null pointer or a non-positive size
    // becomes a zero-length message at a static byte.
    static const uchar empty = 0;
    if (!data || size <= 0) {
        data = &empty;
        size = 0;
    }
    std::unique_ptr<EVP_MD_CTX, TContextFree> context(EVP_MD_CTX_new());
    size_t length = 0;
    // Ed25519 signs in one pass, so the digest argument is null. The first EVP_DigestSign, with a
    // null buffer, only reports the length, which sizes `signature` for the second call that
    // writes it.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, data, size_t(size)) != 1) {
        *error = QStringLiteral("signing failed");
        return {};
    }
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<uchar *>(signature.data()), &length, data, size_t(size)) != 1) {
        *error = QStringLiteral("signing failed");
        return {};
    }
    signature.resize(qsizetype(length));
    return signature;
}

// Package, Version and Architecture of a Debian package, where the options leave them open.
bool ReadDebFields(TInstallerSigner::TOptions &fields, QString *error)
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), fields.fileName, QStringLiteral("Package"),
                                            QStringLiteral("Version"), QStringLiteral("Architecture")});
    // Waits at most a minute. If dpkg-deb fails to start, the error carries Qt's text; any other
    // failure carries dpkg-deb's standard error.
    if (!dpkg.waitForFinished(60000) || dpkg.exitStatus() != QProcess::NormalExit || dpkg.exitCode() != 0) {
        *error = QStringLiteral("cannot read the package fields of %1 with dpkg-deb: %2")
                     .arg(fields.fileName,
                          dpkg.error() == QProcess::FailedToStart
                              ? dpkg.errorString()
                              : QString::fromLocal8Bit(dpkg.readAllStandardError()).trimmed());
        return false;
    }
    // dpkg-deb prints each asked field as a "Name: value" line. A line without a colon has colon
    // -1 and is skipped by the colon > 0 test. A field the options already hold is kept, so given
    // options override the package's own.
    for (const QByteArray &line : dpkg.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed();
        const QString value = QString::fromUtf8(line.mid(colon + 1).trimmed());
        QString *target = name == "Package"        ? &fields.package
                          : name == "Version"      ? &fields.version
                          : name == "Architecture" ? &fields.architecture
                                                   : nullptr;
        if (colon > 0 && target && target->isEmpty())
            *target = value;
    }
    return true;
}

} // namespace

QByteArray TInstallerSigner::Sign(const QString &keyFile, const QString &fileName, QString *error)
{
    const TKey key = ReadPrivateKey(keyFile, error);
    if (!key)
        return {};
    QFile file(fileName);
    // A sequential device such as a pipe has no size to map, so it is refused.
    if (!file.open(QIODevice::ReadOnly) || file.isSequential()) {
        *error = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return {};
    }
    const qint64 size = file.size();
    QByteArray copy;
    // Maps the file to avoid a copy. Where mapping fails, the whole file is read into `copy`,
    // which lives until SignBytes returns. An empty file is signed as empty input.
    const uchar *data = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !data) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar *>(copy.constData());
    }
    return SignBytes(key.get(), data, size, error);
}

QString TInstallerSigner::PublicKeyText(const QString &keyFile, QString *error)
{
    const TKey key = ReadPrivateKey(keyFile, error);
    if (!key)
        return {};
    unsigned char *der = nullptr;
    // i2d_PUBKEY writes the DER public-key structure of the public half into a buffer it
    // allocates; OPENSSL_free releases it after the Base64 copy.
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0) {
        *error = QStringLiteral("cannot write the public key");
        return {};
    }
    const QString text = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(der), length).toBase64());
    OPENSSL_free(der);
    return text;
}

QByteArray TInstallerSigner::SignData(const QString &keyFile, const QByteArray &data, QString *error)
{
    const TKey key = ReadPrivateKey(keyFile, error);
    if (!key)
        return {};
    return SignBytes(key.get(), reinterpret_cast<const uchar *>(data.constData()), data.size(), error);
}

int TInstallerSigner::Run(const TOptions &options, QTextStream &out, QTextStream &err)
{
    if (options.keyFile.isEmpty()) {
        err << "tikla-server: installer sign needs --signing-key KEY\n";
        return 2;
    }
    TOptions fields = options;
    QString error;
    // dpkg-deb runs only when some field is missing and the name ends in .deb. For other files,
    // missing fields are a usage error (exit 2) just below.
    if ((fields.package.isEmpty() || fields.version.isEmpty() || fields.architecture.isEmpty())
        && options.fileName.endsWith(QLatin1String(".deb")) && !ReadDebFields(fields, &error)) {
        err << "tikla-server: " << error << '\n';
        return 1;
    }
    if (fields.package.isEmpty() || fields.version.isEmpty() || fields.architecture.isEmpty()) {
        err << "tikla-server: installer sign needs --package, --package-version and --architecture for a file "
               "that is not a Debian package\n";
        return 2;
    }
    TUpdateManifest manifest;
    manifest.Package = fields.package;
    manifest.Architecture = fields.architecture;
    manifest.File = QFileInfo(options.fileName).fileName();
    const std::optional<quint64> version = TUpdateManifest::ParseVersion(fields.version);
    if (!version) {
        err << "tikla-server: the version " << fields.version
            << " is not four numbers 0-65535 joined by points, as the client compares versions\n";
        return 1;
    }
    manifest.Version = *version;
    if (!TUpdateManifest::IsPlainFileName(manifest.File)) {
        err << "tikla-server: " << manifest.File << " is no name the update server can publish\n";
        return 1;
    }
    QFile file(options.fileName);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    // The hash reads the file through the device in pieces, so a large file need not fit in
    // memory.
    if (!file.open(QIODevice::ReadOnly) || file.isSequential() || !sha.addData(&file)) {
        err << "tikla-server: cannot read " << options.fileName << ": " << file.errorString() << '\n';
        return 1;
    }
    manifest.Size = file.size();
    manifest.Sha256 = sha.result();
    file.close();
    const QByteArray text = manifest.Text();
    // The text is parsed back before anything is signed, so a manifest its own parser refuses is
    // never written.
    if (!TUpdateManifest::Parse(text, &error)) {
        err << "tikla-server: " << error << '\n';
        return 1;
    }

    // Each step runs only if the one before it produced something, so `error` holds the first
    // failure. An empty publicKey therefore means that one of the three steps failed, and nothing
    // has been written yet.
    const QByteArray signature = Sign(options.keyFile, options.fileName, &error);
    const QByteArray manifestSignature = signature.isEmpty() ? QByteArray() : SignData(options.keyFile, text, &error);
    const QString publicKey = manifestSignature.isEmpty() ? QString() : PublicKeyText(options.keyFile, &error);
    if (publicKey.isEmpty()) {
        err << "tikla-server: " << error << '\n';
        return 1;
    }
    const QDir folder = QFileInfo(options.fileName).absoluteDir();
    const QString sigName = options.fileName + QStringLiteral(".sig");
    const QString manifestName = folder.filePath(QLatin1String(TUpdateManifest::FileName));
    // The manifest's signature last: until it is there, clients refuse the new manifest rather
    // than take a half-published update.
    const QList<QPair<QString, QByteArray>> writes = {
        {sigName, signature},
        {manifestName, text},
        {folder.filePath(QLatin1String(TUpdateManifest::SignatureFileName)), manifestSignature}};
    // QSaveFile replaces the target only on commit, so each file is either the old one or the
    // complete new one. A failure stops before the later files are written.
    for (const auto &[name, data] : writes) {
        QSaveFile target(name);
        if (!target.open(QIODevice::WriteOnly) || target.write(data) != data.size() || !target.commit()) {
            err << "tikla-server: cannot write " << name << ": " << target.errorString() << '\n';
            return 1;
        }
    }
    out << "signed " << options.fileName << ": " << sigName << '\n'
        << "manifest " << manifestName << ": " << manifest.Package << ' ' << fields.version << ' '
        << manifest.Architecture << ' ' << manifest.Size << " bytes\n"
        << "UpdatePublicKey=" << publicKey << '\n';
    return 0;
}
