#include "InstallerSigner.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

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
    const QByteArray pem = file.read(64 * 1024);
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    // No pass phrase prompt: an encrypted key fails instead of waiting on the terminal.
    TKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char *, int, int, void *) { return -1; }, nullptr));
    if (!key) {
        *error = QStringLiteral("%1 holds no unencrypted PEM private key").arg(keyFile);
        return nullptr;
    }
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        *error = QStringLiteral("%1 is not an Ed25519 key (make one with: openssl genpkey -algorithm ed25519)")
                     .arg(keyFile);
        return nullptr;
    }
    return key;
}

} // namespace

QByteArray TInstallerSigner::Sign(const QString &keyFile, const QString &fileName, QString *error)
{
    const TKey key = ReadPrivateKey(keyFile, error);
    if (!key)
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential()) {
        *error = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return {};
    }
    const qint64 size = file.size();
    QByteArray copy;
    const uchar *data = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !data) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar *>(copy.constData());
    }
    static const uchar empty = 0;
    std::unique_ptr<EVP_MD_CTX, TContextFree> context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, data ? data : &empty, size_t(size)) != 1) {
        *error = QStringLiteral("signing failed");
        return {};
    }
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<uchar *>(signature.data()), &length, data ? data : &empty,
                       size_t(size))
        != 1) {
        *error = QStringLiteral("signing failed");
        return {};
    }
    signature.resize(qsizetype(length));
    return signature;
}

QString TInstallerSigner::PublicKeyText(const QString &keyFile, QString *error)
{
    const TKey key = ReadPrivateKey(keyFile, error);
    if (!key)
        return {};
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0) {
        *error = QStringLiteral("cannot write the public key");
        return {};
    }
    const QString text = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(der), length).toBase64());
    OPENSSL_free(der);
    return text;
}

int TInstallerSigner::Run(const QString &keyFile, const QString &fileName, QTextStream &out, QTextStream &err)
{
    if (keyFile.isEmpty()) {
        err << "tikla-server: installer sign needs --signing-key KEY\n";
        return 2;
    }
    QString error;
    const QByteArray signature = Sign(keyFile, fileName, &error);
    const QString publicKey = signature.isEmpty() ? QString() : PublicKeyText(keyFile, &error);
    if (signature.isEmpty() || publicKey.isEmpty()) {
        err << "tikla-server: " << error << '\n';
        return 1;
    }
    const QString sigName = fileName + QStringLiteral(".sig");
    QSaveFile file(sigName);
    if (!file.open(QIODevice::WriteOnly) || file.write(signature) != signature.size() || !file.commit()) {
        err << "tikla-server: cannot write " << sigName << ": " << file.errorString() << '\n';
        return 1;
    }
    out << "signed " << fileName << ": " << sigName << '\n' << "UpdatePublicKey=" << publicKey << '\n';
    return 0;
}
