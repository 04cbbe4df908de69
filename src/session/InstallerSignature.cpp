#include "session/InstallerSignature.h"

#include "platform/Trace.h"

#include <QFile>
#include <QLibrary>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/x509.h>

#include <memory>
#include <type_traits>

#if OPENSSL_VERSION_MAJOR < 3
#error "OpenSSL 3 is expected: its libcrypto is opened by its version number"
#endif

namespace {

// libcrypto is opened when a key or a signature is first checked, not linked: mapped and
// relocated at every start it cost about 1.4 MiB of resident memory and a few milliseconds,
// for a check that runs only when an update is downloaded. The headers give the types, so a
// function of another shape does not compile.
struct TCrypto
{
    decltype(&d2i_PUBKEY) D2iPubKey = nullptr;
    decltype(&EVP_PKEY_get_id) KeyId = nullptr;
    decltype(&EVP_PKEY_free) KeyFree = nullptr;
    decltype(&EVP_MD_CTX_new) ContextNew = nullptr;
    decltype(&EVP_MD_CTX_free) ContextFree = nullptr;
    decltype(&EVP_DigestVerifyInit) VerifyInit = nullptr;
    decltype(&EVP_DigestVerify) Verify = nullptr;
    bool Loaded = false;
};

// Null when libcrypto cannot be opened: then no key is usable and nothing is ever Valid.
const TCrypto *Crypto()
{
    static const TCrypto crypto = [] {
        TCrypto c;
        // Never unloaded: the functions stay valid for the rest of the run.
        QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
        if (!library.load()) {
            Trace(QStringLiteral("Signature check unavailable: ") + library.errorString());
            return c;
        }
        auto resolve = [&library](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
            return function != nullptr;
        };
        c.Loaded = resolve(c.D2iPubKey, "d2i_PUBKEY") && resolve(c.KeyId, "EVP_PKEY_get_id")
            && resolve(c.KeyFree, "EVP_PKEY_free") && resolve(c.ContextNew, "EVP_MD_CTX_new")
            && resolve(c.ContextFree, "EVP_MD_CTX_free") && resolve(c.VerifyInit, "EVP_DigestVerifyInit")
            && resolve(c.Verify, "EVP_DigestVerify");
        if (!c.Loaded)
            Trace(QStringLiteral("Signature check unavailable: ") + library.errorString());
        return c;
    }();
    return crypto.Loaded ? &crypto : nullptr;
}

struct TKeyFree
{
    void operator()(EVP_PKEY *key) const { Crypto()->KeyFree(key); }
};
struct TContextFree
{
    void operator()(EVP_MD_CTX *context) const { Crypto()->ContextFree(context); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

TKey ReadKey(const QString &publicKeyText)
{
    const TCrypto *crypto = Crypto();
    if (!crypto)
        return nullptr;
    const QByteArray der = TInstallerSignature::KeyDer(publicKeyText);
    if (der.isEmpty())
        return nullptr;
    const auto *data = reinterpret_cast<const unsigned char *>(der.constData());
    TKey key(crypto->D2iPubKey(nullptr, &data, long(der.size())));
    // Nothing may follow the key, and only Ed25519 is accepted: a key of another kind would
    // need other rules (padding, digest) that a deployment could get wrong unnoticed.
    if (!key || data != reinterpret_cast<const unsigned char *>(der.constData()) + der.size()
        || crypto->KeyId(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

TInstallerSignature::TResult VerifyBytes(EVP_PKEY *key, const uchar *data, qint64 size, const QByteArray &signature)
{
    // A key was read, so libcrypto is there.
    const TCrypto *crypto = Crypto();
    std::unique_ptr<EVP_MD_CTX, TContextFree> context(crypto->ContextNew());
    if (!context || crypto->VerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1)
        return TInstallerSignature::TResult::BadKey;
    static const uchar empty = 0;
    const int rc = crypto->Verify(context.get(), reinterpret_cast<const uchar *>(signature.constData()),
                                  size_t(signature.size()), data && size > 0 ? data : &empty, size_t(size));
    return rc == 1 ? TInstallerSignature::TResult::Valid : TInstallerSignature::TResult::Mismatch;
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
    return VerifyBytes(key.get(), data, size, signature);
}

TInstallerSignature::TResult TInstallerSignature::VerifyData(const QString &publicKeyText, const QByteArray &data,
                                                             const QByteArray &signature)
{
    if (publicKeyText.trimmed().isEmpty())
        return TResult::NoKey;
    const TKey key = ReadKey(publicKeyText);
    if (!key)
        return TResult::BadKey;
    if (signature.size() != SignatureSize)
        return TResult::Mismatch;
    return VerifyBytes(key.get(), reinterpret_cast<const uchar *>(data.constData()), data.size(), signature);
}
