/*
 * XORs bytes with a mask built from the bitwise complement of a fixed-size key, so applying it
 * twice restores the input. The constructor repeats the complemented key across m_mask. ApplyTo
 * offsets into the mask by the stream position. It then works through whole blocks with AVX2
 * (chosen at run time), SSE2 or 64-bit words, and finishes with 8-byte words and single bytes.
 */
#include "wire/MyXORFilter.h"

#include "platform/Exception.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TIKLA_WIRE_SSE2 1
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// 32 bytes at a time where the processor can, chosen when the program runs.
#include <immintrin.h>
#define TIKLA_WIRE_AVX2 1
#endif
#endif

namespace {

#ifdef TIKLA_WIRE_AVX2
// Whole blocks of `blockSize` bytes (a multiple of 32); answers how many bytes it did.
__attribute__((target("avx2"))) qsizetype ApplyBlocksAvx2(unsigned char *out, const unsigned char *in, qsizetype size,
                                                          const unsigned char *mask, int blockSize)
{
    qsizetype i = 0;
    for (; i + blockSize <= size; i += blockSize) {
        // Each block is done 32 bytes at a time, every block reading the mask from its start.
        for (int v = 0; v < blockSize; v += 32) {
            const __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + v));
            const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(mask + v));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + v), _mm256_xor_si256(data, bits));
        }
    }
    // The caller's later loops continue from this count.
    return i;
}
#endif

} // namespace

TMyXORFilter::TMyXORFilter(const QByteArray &key)
{
    if (!IsValidKey(key))
        throw TException(QStringLiteral("The transport key must be %1 bytes long, not %2.")
                             .arg(KeySize)
                             .arg(key.size()));
    for (int i = 0; i < MaskSize; ++i)
        m_mask[i] = static_cast<unsigned char>(~static_cast<unsigned char>(key[i % KeySize]));
}

void TMyXORFilter::ApplyTo(char *to, const char *from, qsizetype size, qsizetype position) const
{
    auto *out = reinterpret_cast<unsigned char *>(to);
    const auto *in = reinterpret_cast<const unsigned char *>(from);
    // Every block of eight keys starts at the same key byte as the first.
    const unsigned char *mask = m_mask + position % KeySize;
    qsizetype i = 0;
#ifdef TIKLA_WIRE_AVX2
    // The static is set on the first call only, so the processor is queried once per process.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        i = ApplyBlocksAvx2(out, in, size, mask, BlockSize);
#endif
#ifdef TIKLA_WIRE_SSE2
    // Each loop resumes at i, so blocks the AVX2 pass already did are not done again.
    for (; i + BlockSize <= size; i += BlockSize) {
        for (int v = 0; v < BlockSize; v += 16) {
            const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + v));
            const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + v));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + v), _mm_xor_si128(data, bits));
        }
    }
#endif
    // Copying through memcpy lets the 8-byte words be read at any alignment.
    for (; i + BlockSize <= size; i += BlockSize) {
        for (int w = 0; w < BlockSize; w += 8) {
            quint64 word, bits;
            std::memcpy(&word, in + i + w, 8);
            std::memcpy(&bits, mask + w, 8);
            word ^= bits;
            std::memcpy(out + i + w, &word, 8);
        }
    }
    // The rest, shorter than a block, from the block's first key byte.
    int k = 0;
    for (; i + 8 <= size; i += 8, k += 8) {
        quint64 word, bits;
        std::memcpy(&word, in + i, 8);
        std::memcpy(&bits, mask + k, 8);
        word ^= bits;
        std::memcpy(out + i, &word, 8);
    }
    // The trailing bytes, fewer than eight, are done one at a time.
    for (; i < size; ++i, ++k)
        out[i] = in[i] ^ mask[k];
}
