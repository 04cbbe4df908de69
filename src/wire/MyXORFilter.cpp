#include "wire/MyXORFilter.h"

#include "platform/Exception.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TIKLA_WIRE_SSE2 1
#endif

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
    // Whole repetitions of the mask first; each starts at key byte 0 again.
#ifdef TIKLA_WIRE_SSE2
    __m128i mask[MaskSize / 16];
    for (int v = 0; v < MaskSize / 16; ++v)
        mask[v] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_mask + 16 * v));
    for (; i + MaskSize <= size; i += MaskSize) {
        for (int v = 0; v < MaskSize / 16; ++v) {
            auto *at = reinterpret_cast<__m128i *>(bytes + i + 16 * v);
            _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), mask[v]));
        }
    }
#endif
    for (; i + MaskSize <= size; i += MaskSize) {
        for (int w = 0; w < MaskSize; w += 8) {
            quint64 word, mask;
            std::memcpy(&word, bytes + i + w, 8);
            std::memcpy(&mask, m_mask + w, 8);
            word ^= mask;
            std::memcpy(bytes + i + w, &word, 8);
        }
    }
    // The rest, shorter than the mask, from key byte 0.
    int k = 0;
    for (; i + 8 <= size; i += 8, k += 8) {
        quint64 word, mask;
        std::memcpy(&word, bytes + i, 8);
        std::memcpy(&mask, m_mask + k, 8);
        word ^= mask;
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < size; ++i, ++k)
        bytes[i] ^= m_mask[k];
}
