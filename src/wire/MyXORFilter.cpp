#include "wire/MyXORFilter.h"

#include "platform/Exception.h"

#include <cstring>

TMyXORFilter::TMyXORFilter(const QByteArray &key)
{
    if (!IsValidKey(key))
        throw TException(QStringLiteral("The transport key must be %1 bytes long, not %2.")
                             .arg(KeySize)
                             .arg(key.size()));
    for (int i = 0; i < MaskSize; ++i)
        m_mask[i] = static_cast<unsigned char>(~static_cast<unsigned char>(key[i % KeySize]));
}

void TMyXORFilter::Apply(char *data, qsizetype size) const
{
    auto *bytes = reinterpret_cast<unsigned char *>(data);
    qsizetype i = 0;
    for (; i + MaskSize <= size; i += MaskSize) {
        for (int w = 0; w < MaskSize; w += 8) {
            quint64 word, mask;
            std::memcpy(&word, bytes + i + w, 8);
            std::memcpy(&mask, m_mask + w, 8);
            word ^= mask;
            std::memcpy(bytes + i + w, &word, 8);
        }
    }
    for (int k = 0; i < size; ++i, ++k)
        bytes[i] ^= m_mask[k];
}
