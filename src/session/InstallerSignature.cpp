#include "session/InstallerSignature.h"

#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace {

struct TKeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct TContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

TKey ReadKey(const QString &publicKeyText)
{
    const QByteArray der = TInstallerSignature::KeyDer(publicKeyText);
    if (der.isEmpty())
        return nullptr;
    const auto *data = reinterpret_cast<const unsigned char *>(der.constData());
    TKey key(d2i_PUBKEY(nullptr, &data, long(der.size())));
    // Nothing may follow the key, and only Ed25519 is accepted: a key of another kind would
    // need other rules (padding, digest) that a deployment could get wrong unnoticed.
    if (!key || data != reinterpret_cast<const unsigned char *>(der.constData()) + der.size()
        || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

} // namespace

QByteArray TInstallerSignature::KeyDer(const QString &publicKeyText)
{
    QString body = publicKeyText;
    static const QRegularExpression armour(QStringLiteral("-----(BEGIN|END) PUBLIC KEY-----"));
    body.remove(armour);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    body.remove(blanks);
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || body.isEmpty())
        return QByteArray();
    return *decoded;
}

bool TInstallerSignature::IsUsableKey(const QString &publicKeyText)
{
    return ReadKey(publicKeyText) != nullptr;
}

TInstallerSignature::TResult TInstallerSignature::Verify(const QString &publicKeyText, const QString &fileName,
                                                         const QByteArray &signature)
{
    if (publicKeyText.trimmed().isEmpty())
        return TResult::NoKey;
    const TKey key = ReadKey(publicKeyText);
    if (!key)
        return TResult::BadKey;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return TResult::Unreadable;
    if (signature.size() != SignatureSize)
        return TResult::Mismatch;
    // Ed25519 signs the message in one piece; mapping the file keeps a large installer out of
    // the heap.
    const qint64 size = file.size();
    const uchar *data = nullptr;
    QByteArray small;
    if (size > 0) {
        data = file.map(0, size);
        if (!data) {
            small = file.readAll();
            if (small.size() != size)
                return TResult::Unreadable;
            data = reinterpret_cast<const uchar *>(small.constData());
        }
    }
    std::unique_ptr<EVP_MD_CTX, TContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return TResult::BadKey;
    static const uchar empty = 0;
    const int rc = EVP_DigestVerify(context.get(), reinterpret_cast<const uchar *>(signature.constData()),
                                    size_t(signature.size()), data ? data : &empty, size_t(size));
    return rc == 1 ? TResult::Valid : TResult::Mismatch;
}
