#include "wire/WireJson.h"

#include "wire/MyXORFilter.h"
#include "wire/WireProtocol.h"

#include <QCborMap>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>
#include <QVariant>
#include <QVarLengthArray>
#include <QtEndian>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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

// Scratch buffers of a thread are kept for its next message up to this size.
constexpr qsizetype KeepScratch = qsizetype(4) * 1024 * 1024;

// Qt nests at most this deep too; anything deeper is left to Qt.
constexpr int MaxDepth = 1024;

void ReleaseIfLarge(QByteArray &scratch)
{
    if (scratch.capacity() > KeepScratch)
        scratch = QByteArray();
}

#ifdef TIKLA_WIRE_AVX2
__attribute__((target("avx2"))) qsizetype PlainRunAvx2(const uchar *s, qsizetype n)
{
    const __m256i space = _mm256_set1_epi8(0x20);
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    qsizetype i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        const __m256i special = _mm256_or_si256(
            _mm256_cmpgt_epi8(space, v), _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)));
        const uint mask = uint(_mm256_movemask_epi8(special));
        if (mask != 0)
            return i + qCountTrailingZeroBits(mask);
    }
    return i;
}
#endif

// Length of the leading run of bytes that go into a JSON text as they are and need no second
// look: printable ASCII other than '"' and '\'. Stops at control characters and at bytes from
// 0x80 up (parts of UTF-8 sequences).
qsizetype PlainRun(const uchar *s, qsizetype n)
{
    qsizetype i = 0;
#ifdef TIKLA_WIRE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (n >= 64 && avx2)
        i = PlainRunAvx2(s, n); // where it stopped: the steps below go on from there
#endif
#ifdef TIKLA_WIRE_SSE2
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        // A signed comparison: bytes from 0x80 up are negative, so "below 0x20" takes them too.
        const __m128i special = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0)
            return i + qCountTrailingZeroBits(uint(mask));
    }
#else
    // Eight bytes at a time: a word without any byte of interest is skipped whole.
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, s + i, 8);
        const quint64 q = w ^ (ones * '"');
        const quint64 b = w ^ (ones * '\\');
        const quint64 special =
            (w & highs) | ((w - ones * 0x20) & ~w & highs) | ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs);
        if (special != 0)
            break;
    }
#endif
    for (; i < n; ++i) {
        const uchar c = s[i];
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            break;
    }
    return i;
}

#ifdef TIKLA_WIRE_AVX2
__attribute__((target("avx2"))) qsizetype WidenAvx2(char16_t *to, const uchar *from, qsizetype n)
{
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), _mm256_cvtepu8_epi16(bytes));
    }
    return i;
}
#endif

// Latin-1 to UTF-16.
void Widen(char16_t *to, const uchar *from, qsizetype n)
{
    qsizetype i = 0;
#ifdef TIKLA_WIRE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        i = WidenAvx2(to, from, n);
#endif
#ifdef TIKLA_WIRE_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < n; ++i)
        to[i] = from[i];
}

// The filter's mask repeats every 36 bytes, vectors are 16 or 32 bytes: nine vectors make a
// whole number of repetitions (144 or 288 bytes). The loops below take nine vectors at a
// time with the same nine mask vectors, so that no running key position holds them up.
constexpr int MaskRing = 9;

// Copies the leading run of plain bytes (see PlainRun) of `from` to `to`, scrambled with
// `mask` from key byte `k` on when there is a mask, in one pass; answers the run's length.
// Stops at a '?' too, which the writer checks (TCborToJson). Writes up to a vector more than
// the run: the caller has room and writes over it.
#ifdef TIKLA_WIRE_AVX2
// One vector of CopyPlainAvx2: copied (scrambled), and the mask of its bytes that are not plain.
__attribute__((target("avx2"), always_inline)) inline int CopyPlainStepAvx2(uchar *to, const uchar *from, __m256i bits)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
    const __m256i special = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('?'))),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), _mm256_xor_si256(v, bits));
    return _mm256_movemask_epi8(special);
}

__attribute__((target("avx2"))) qsizetype CopyPlainAvx2(uchar *to, const uchar *from, qsizetype n, const uchar *mask,
                                                        int k)
{
    __m256i ring[MaskRing];
    for (int j = 0; j < MaskRing; ++j)
        ring[j] = mask ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(mask + (k + 32 * j) % TMyXORFilter::KeySize))
                       : _mm256_setzero_si256();
    qsizetype i = 0;
    for (; i + 32 * MaskRing <= n; i += 32 * MaskRing) {
        for (int j = 0; j < MaskRing; ++j) {
            if (const int bits = CopyPlainStepAvx2(to + i + 32 * j, from + i + 32 * j, ring[j]))
                return i + 32 * j + qCountTrailingZeroBits(uint(bits));
        }
    }
    for (int j = 0; i + 32 <= n; i += 32, ++j) {
        if (const int bits = CopyPlainStepAvx2(to + i, from + i, ring[j]))
            return i + qCountTrailingZeroBits(uint(bits));
    }
    return i;
}
#endif

qsizetype CopyPlain(uchar *to, const uchar *from, qsizetype n, const uchar *mask, int k)
{
    qsizetype i = 0;
#ifdef TIKLA_WIRE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        i = CopyPlainAvx2(to, from, n, mask, k);
        if (i + 32 <= n)
            return i; // stopped at a byte that is not plain
        k = int((k + i) % TMyXORFilter::KeySize);
    }
#endif
#ifdef TIKLA_WIRE_SSE2
    if (n - i >= 16) {
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i question = _mm_set1_epi8('?');
        __m128i ring[MaskRing];
        for (int j = 0; j < MaskRing; ++j)
            ring[j] = mask ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + (k + 16 * j) % TMyXORFilter::KeySize))
                           : _mm_setzero_si128();
        const qsizetype begin = i;
        for (int j = 0; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
            const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, question)),
                                                 _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_xor_si128(v, ring[j]));
            if (const int bits = _mm_movemask_epi8(special))
                return i + qCountTrailingZeroBits(uint(bits));
            if (++j == MaskRing)
                j = 0;
        }
        k = int((k + i - begin) % TMyXORFilter::KeySize);
    }
#endif
    for (; i < n; ++i) {
        const uchar c = from[i];
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '?')
            break;
        to[i] = mask ? uchar(c ^ mask[k]) : c;
        if (++k == TMyXORFilter::KeySize)
            k = 0;
    }
    return i;
}

// ---------------------------------------------------------------------------------------------
// Writing

// Appends to a QByteArray through a cursor, growing it geometrically; Finish() trims it.
// With a filter, what is written is scrambled as a payload starting where writing started:
// long runs on their way in, the small pieces between them in batches.
class TOut
{
public:
    TOut(QByteArray &out, const TMyXORFilter *filter)
        : m_out(out)
        , m_filter(filter)
        , m_start(out.size())
        , m_size(m_start)
        , m_scrambled(m_start)
    {
    }

    void Put(char c) { *Reserve(1) = c, ++m_size; }
    void Put(const char *data, qsizetype size)
    {
        char *to = Reserve(size);
        if (m_filter && size >= 64) {
            Scramble();
            m_filter->ApplyTo(to, data, size, m_size - m_start);
            m_scrambled = m_size + size;
        } else {
            std::memcpy(to, data, size_t(size));
        }
        m_size += size;
    }
    void Put(QByteArrayView text) { Put(text.data(), text.size()); }
    // The leading run of plain bytes of [data, data + size) (see CopyPlain); answers its
    // length. A long run is scrambled as it is copied, short ones later in a batch.
    qsizetype PutPlainRun(const uchar *data, qsizetype size)
    {
        // Room for the whole rest: the copy may write a little beyond the run.
        auto *to = reinterpret_cast<uchar *>(Reserve(size));
        if (!m_filter || size < 64) {
            const qsizetype run = CopyPlain(to, data, size, nullptr, 0);
            m_size += run;
            return run;
        }
        Scramble();
        const qsizetype position = m_size - m_start;
        const qsizetype run = CopyPlain(to, data, size, m_filter->Mask(0), int(position % TMyXORFilter::KeySize));
        m_size += run;
        m_scrambled = m_size;
        return run;
    }
    void Finish()
    {
        Scramble();
        m_out.resize(m_size);
    }

private:
    char *Reserve(qsizetype size)
    {
        if (m_out.size() - m_size < size)
            m_out.resize(qMax(m_size + size, 2 * m_out.size() + 64));
        return m_out.data() + m_size;
    }

    void Scramble()
    {
        if (m_filter && m_scrambled < m_size) {
            char *from = m_out.data() + m_scrambled;
            m_filter->ApplyTo(from, from, m_size - m_scrambled, m_scrambled - m_start);
            m_scrambled = m_size;
        }
    }

    QByteArray &m_out;
    const TMyXORFilter *m_filter;
    qsizetype m_start;
    qsizetype m_size;
    qsizetype m_scrambled; // bytes before this are scrambled
};

char HexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// Writes the CBOR that QCborValue::toCbor makes of a JSON object as the JSON text that
// QJsonDocument would write of that object. CBOR keeps every text as the bytes of the
// container, or its UTF-8, and every number as the container's own kind (integer or double),
// so the two agree byte for byte, with one exception: a text with a lone surrogate, which Qt
// writes as \uXXXX and QCborValue as '?'. Texts with a '?' are therefore compared with the
// object's own. Anything that QCborValue does not make of JSON values is refused, and the
// caller lets Qt write the message.
class TCborToJson
{
public:
    TCborToJson(const QJsonObject &object, const QByteArray &cbor, TOut &out)
        : m_object(object)
        , m_begin(reinterpret_cast<const uchar *>(cbor.constData()))
        , m_at(m_begin)
        , m_end(m_begin + cbor.size())
        , m_out(out)
    {
    }

    bool Document() { return Value(0) && m_at == m_end; }

private:
    struct THead
    {
        int major = 0;
        int info = 0;
        quint64 argument = 0;
    };

    // Where the value being written sits, for finding it in the object.
    struct TStep
    {
        bool object = false;
        qsizetype key = 0; // the key's bytes in the CBOR
        qsizetype keySize = 0;
        quint64 index = 0;
    };

    bool Head(THead &head)
    {
        if (m_at == m_end)
            return false;
        const uchar initial = *m_at++;
        head.major = initial >> 5;
        head.info = initial & 0x1f;
        if (head.info < 24) {
            head.argument = quint64(head.info);
            return true;
        }
        if (head.info > 27)
            return false; // indefinite lengths and reserved values: not from QCborValue
        const int bytes = 1 << (head.info - 24);
        if (m_end - m_at < bytes)
            return false;
        head.argument = 0;
        for (int i = 0; i < bytes; ++i)
            head.argument = head.argument << 8 | *m_at++;
        return true;
    }

    bool Value(int depth)
    {
        THead head;
        if (!Head(head))
            return false;
        switch (head.major) {
        case 0: // unsigned integer
            if (head.argument > quint64(std::numeric_limits<qint64>::max()))
                return false;
            return Integer(qint64(head.argument));
        case 1: // negative integer, -1 - argument
            if (head.argument > quint64(std::numeric_limits<qint64>::max()))
                return false;
            return Integer(-1 - qint64(head.argument));
        case 3:
            return Text(head.argument, false);
        case 4: {
            if (depth >= MaxDepth || head.argument > quint64(m_end - m_at))
                return false;
            m_out.Put('[');
            m_path.append(TStep{false});
            for (quint64 i = 0; i < head.argument; ++i) {
                if (i > 0)
                    m_out.Put(',');
                m_path.last().index = i;
                if (!Value(depth + 1))
                    return false;
            }
            m_path.removeLast();
            m_out.Put(']');
            return true;
        }
        case 5: {
            if (depth >= MaxDepth || head.argument > quint64(m_end - m_at))
                return false;
            m_out.Put('{');
            m_path.append(TStep{true});
            for (quint64 i = 0; i < head.argument; ++i) {
                if (i > 0)
                    m_out.Put(',');
                THead key;
                if (!Head(key) || key.major != 3 || key.argument > quint64(m_end - m_at))
                    return false;
                m_path.last().key = m_at - m_begin;
                m_path.last().keySize = qsizetype(key.argument);
                if (!Text(key.argument, true))
                    return false;
                m_out.Put(':');
                if (!Value(depth + 1))
                    return false;
            }
            m_path.removeLast();
            m_out.Put('}');
            return true;
        }
        case 7:
            return Simple(head);
        default: // byte arrays and tags: not JSON values
            return false;
        }
    }

    bool Simple(const THead &head)
    {
        switch (head.info) {
        case 20:
            m_out.Put(QByteArrayView("false"));
            return true;
        case 21:
            m_out.Put(QByteArrayView("true"));
            return true;
        case 22: // null
        case 23: // undefined, written as null like Qt does
            m_out.Put(QByteArrayView("null"));
            return true;
        case 27: {
            double value;
            const quint64 bits = head.argument;
            std::memcpy(&value, &bits, sizeof value);
            if (std::isfinite(value))
                m_out.Put(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
            else
                m_out.Put(QByteArrayView("null"));
            return true;
        }
        default: // half and single precision, other simple values: not from QJsonValue
            return false;
        }
    }

    bool Integer(qint64 value)
    {
        char digits[24];
        const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
        m_out.Put(digits, result.ptr - digits);
        return true;
    }

    // Whether a text with a '?' has it from the object rather than from a lone surrogate.
    bool TextIsExact(bool key) const
    {
        if (key)
            return false; // keys with '?' are left to Qt
        QJsonValue value(m_object);
        for (const TStep &step : m_path) {
            if (step.object) {
                const auto *key = reinterpret_cast<const char *>(m_begin + step.key);
                value = value.toObject().value(QString::fromUtf8(key, step.keySize));
            } else {
                value = value.toArray().at(qsizetype(step.index));
            }
        }
        return value.isString() && value.toString().isValidUtf16();
    }

    bool Text(quint64 length, bool key)
    {
        if (length > quint64(m_end - m_at))
            return false;
        const uchar *s = m_at;
        const qsizetype n = qsizetype(length);
        m_at += n;
        m_out.Put('"');
        bool questionChecked = false;
        qsizetype i = 0;
        while (i < n) {
            i += m_out.PutPlainRun(s + i, n - i);
            if (i == n)
                break;
            const uchar c = s[i];
            if (c == '?') {
                if (!std::exchange(questionChecked, true) && !TextIsExact(key))
                    return false;
                m_out.Put('?');
                ++i;
                continue;
            }
            if (c >= 0x80) { // UTF-8 goes as it is
                m_out.Put(char(c));
                ++i;
                continue;
            }
            char escape[6] = {'\\', 0, 0, 0, 0, 0};
            qsizetype size = 2;
            switch (c) {
            case '"':
                escape[1] = '"';
                break;
            case '\\':
                escape[1] = '\\';
                break;
            case '\b':
                escape[1] = 'b';
                break;
            case '\f':
                escape[1] = 'f';
                break;
            case '\n':
                escape[1] = 'n';
                break;
            case '\r':
                escape[1] = 'r';
                break;
            case '\t':
                escape[1] = 't';
                break;
            default:
                escape[1] = 'u';
                escape[2] = '0';
                escape[3] = '0';
                escape[4] = HexDigit(c >> 4);
                escape[5] = HexDigit(c & 0xf);
                size = 6;
                break;
            }
            m_out.Put(escape, size);
            ++i;
        }
        m_out.Put('"');
        return true;
    }

    const QJsonObject &m_object;
    const uchar *m_begin;
    const uchar *m_at;
    const uchar *m_end;
    TOut &m_out;
    QVarLengthArray<TStep, 16> m_path;
};

// ---------------------------------------------------------------------------------------------
// Reading

// Scrambled bytes seen through the filter's mask, from key byte `k` on (0 <= k < KeySize):
// the helpers below unscramble in registers only.
#ifdef TIKLA_WIRE_AVX2
// One vector of ScrambledPlainRunAvx2: the mask of its bytes that are not plain.
__attribute__((target("avx2"), always_inline)) inline int ScrambledPlainStepAvx2(const uchar *s, __m256i bits)
{
    const __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)), bits);
    return _mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')),
                                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')))));
}

__attribute__((target("avx2"))) qsizetype ScrambledPlainRunAvx2(const uchar *s, qsizetype n, const uchar *mask, int k)
{
    __m256i ring[MaskRing];
    for (int j = 0; j < MaskRing; ++j)
        ring[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(mask + (k + 32 * j) % TMyXORFilter::KeySize));
    qsizetype i = 0;
    for (; i + 32 * MaskRing <= n; i += 32 * MaskRing) {
        for (int j = 0; j < MaskRing; ++j) {
            if (const int bits = ScrambledPlainStepAvx2(s + i + 32 * j, ring[j]))
                return i + 32 * j + qCountTrailingZeroBits(uint(bits));
        }
    }
    for (int j = 0; i + 32 <= n; i += 32, ++j) {
        if (const int bits = ScrambledPlainStepAvx2(s + i, ring[j]))
            return i + qCountTrailingZeroBits(uint(bits));
    }
    return i;
}

__attribute__((target("avx2"), always_inline)) inline void ScrambledWidenStepAvx2(char16_t *to, const uchar *from,
                                                                                 __m128i bits)
{
    const __m128i bytes = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)), bits);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), _mm256_cvtepu8_epi16(bytes));
}

__attribute__((target("avx2"))) qsizetype ScrambledWidenAvx2(char16_t *to, const uchar *from, qsizetype n,
                                                             const uchar *mask, int k)
{
    __m128i ring[MaskRing];
    for (int j = 0; j < MaskRing; ++j)
        ring[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + (k + 16 * j) % TMyXORFilter::KeySize));
    qsizetype i = 0;
    for (; i + 16 * MaskRing <= n; i += 16 * MaskRing) {
        for (int j = 0; j < MaskRing; ++j)
            ScrambledWidenStepAvx2(to + i + 16 * j, from + i + 16 * j, ring[j]);
    }
    for (int j = 0; i + 16 <= n; i += 16, ++j)
        ScrambledWidenStepAvx2(to + i, from + i, ring[j]);
    return i;
}
#endif

qsizetype ScrambledPlainRun(const uchar *s, qsizetype n, const uchar *mask, int k)
{
    qsizetype i = 0;
#ifdef TIKLA_WIRE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        i = ScrambledPlainRunAvx2(s, n, mask, k);
        if (i + 32 <= n)
            return i;
        k = int((k + i) % TMyXORFilter::KeySize);
    }
#endif
    for (; i < n; ++i) {
        const uchar c = s[i] ^ mask[k];
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            break;
        if (++k == TMyXORFilter::KeySize)
            k = 0;
    }
    return i;
}

void ScrambledWiden(char16_t *to, const uchar *from, qsizetype n, const uchar *mask, int k)
{
    qsizetype i = 0;
#ifdef TIKLA_WIRE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        i = ScrambledWidenAvx2(to, from, n, mask, k);
        k = int((k + i) % TMyXORFilter::KeySize);
    }
#endif
#ifdef TIKLA_WIRE_SSE2
    if (n - i >= 16) {
        const __m128i zero = _mm_setzero_si128();
        __m128i ring[MaskRing];
        for (int j = 0; j < MaskRing; ++j)
            ring[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + (k + 16 * j) % TMyXORFilter::KeySize));
        const qsizetype begin = i;
        for (int j = 0; i + 16 <= n; i += 16) {
            const __m128i bytes = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)), ring[j]);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 8), _mm_unpackhi_epi8(bytes, zero));
            if (++j == MaskRing)
                j = 0;
        }
        k = int((k + i - begin) % TMyXORFilter::KeySize);
    }
#endif
    for (; i < n; ++i) {
        to[i] = char16_t(from[i] ^ mask[k]);
        if (++k == TMyXORFilter::KeySize)
            k = 0;
    }
}

// The payload being read, as it came: scrambled by the transport filter when there is one.
// Reading unscrambles on the way, and a long string only where it goes (into its QString), so
// that its bytes are not unscrambled in place first and read again after.
class TSource
{
public:
    TSource(const QByteArray &payload, const TMyXORFilter *filter)
        : m_s(reinterpret_cast<const uchar *>(payload.constData()))
        , m_n(payload.size())
        , m_filter(filter)
        , m_mask(filter ? filter->Mask(0) : nullptr)
    {
    }

    qsizetype Size() const { return m_n; }
    uchar At(qsizetype i) const { return m_mask ? m_s[i] ^ m_mask[i % TMyXORFilter::KeySize] : m_s[i]; }

    // How many bytes from `i` on are printable ASCII other than '"' and '\' (see PlainRun).
    qsizetype PlainRun(qsizetype i) const
    {
        if (!m_mask)
            return ::PlainRun(m_s + i, m_n - i);
        return ScrambledPlainRun(m_s + i, m_n - i, m_mask, int(i % TMyXORFilter::KeySize));
    }

    // Whether the payload may hold a string of LongText bytes or more: a run that long without
    // a quote. A run of other bytes (digits, white space) only costs a closer look.
    bool MayHoldLongText() const
    {
        qsizetype i = 0;
        qsizetype lastQuote = -1;
#ifdef TIKLA_WIRE_SSE2
        // Whole blocks of 16 without a quote: a run of LongText bytes covers at least
        // LongText / 16 - 1 of them.
        const __m128i quote = _mm_set1_epi8('"');
        constexpr qsizetype blocksNeeded = WireJson::LongText / 16 - 1;
        qsizetype blocks = 0;
        __m128i ring[MaskRing];
        for (int j = 0; j < MaskRing; ++j)
            ring[j] = m_mask ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_mask + 16 * j % TMyXORFilter::KeySize))
                             : _mm_setzero_si128();
        for (int j = 0; i + 16 <= m_n; i += 16) {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m_s + i)), ring[j]);
            if (++j == MaskRing)
                j = 0;
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)) == 0) {
                if (++blocks >= blocksNeeded)
                    return true;
            } else {
                blocks = 0;
                lastQuote = i; // near enough: the bytes after it are counted below
            }
        }
#endif
        for (; i < m_n; ++i) {
            if (At(i) == '"')
                lastQuote = i;
            else if (i - lastQuote >= WireJson::LongText)
                return true;
        }
        return false;
    }

    // The bytes [i, i + size) unscrambled.
    QByteArray Plain(qsizetype i, qsizetype size) const
    {
        if (!m_mask)
            return QByteArray::fromRawData(reinterpret_cast<const char *>(m_s + i), size);
        QByteArray bytes(size, Qt::Uninitialized);
        Unscramble(bytes.data(), i, size);
        return bytes;
    }
    void AppendPlain(QByteArray &to, qsizetype i, qsizetype size) const
    {
        const qsizetype at = to.size();
        to.resize(at + size);
        Unscramble(to.data() + at, i, size);
    }

    // The bytes [i, i + size), which are ASCII, as a QString: in the thread's scratch string
    // when that is free. The string is copied on its way into a container anyway, and the
    // scratch is in the cache where fresh memory is not.
    QString Latin1(qsizetype i, qsizetype size) const
    {
        thread_local QString scratch;
        QString fresh;
        const bool useScratch = size <= KeepScratch / 2 && (scratch.isDetached() || scratch.isNull());
        QString &text = useScratch ? scratch : fresh;
        text.resize(size);
        auto *to = reinterpret_cast<char16_t *>(text.data());
        if (m_mask)
            ScrambledWiden(to, m_s + i, size, m_mask, int(i % TMyXORFilter::KeySize));
        else
            Widen(to, m_s + i, size);
        return text;
    }

private:
    void Unscramble(char *to, qsizetype i, qsizetype size) const
    {
        const auto *from = reinterpret_cast<const char *>(m_s + i);
        if (m_filter)
            m_filter->ApplyTo(to, from, size, i);
        else
            std::memcpy(to, from, size_t(size));
    }

    const uchar *m_s;
    qsizetype m_n;
    const TMyXORFilter *m_filter;
    const uchar *m_mask; // the filter's, from key byte 0; none without a filter
};

struct TTextScan
{
    qsizetype end = -1; // the closing quote; -1: none
    bool escaped = false;
    bool plain = true; // printable ASCII without escapes: the bytes are the text
};

// A JSON string from just after its opening quote.
TTextScan ScanText(const TSource &source, qsizetype i)
{
    TTextScan scan;
    const qsizetype n = source.Size();
    while (i < n) {
        i += source.PlainRun(i);
        if (i >= n)
            break;
        const uchar c = source.At(i);
        if (c == '"') {
            scan.end = i;
            return scan;
        }
        scan.plain = false;
        if (c == '\\') {
            scan.escaped = true;
            i += 2;
        } else {
            ++i;
        }
    }
    return scan;
}

// Where a value sits: the key in an object, the index in an array.
struct TStep
{
    bool object = false;
    qsizetype key = -1; // the key's bytes in the text Qt reads
    qsizetype keyEnd = -1;
    qsizetype index = 0;
};

// A long string taken out of the payload, to be put back after Qt has read the rest.
struct TGraft
{
    qsizetype begin = 0; // the string's bytes in the payload, without the quotes
    qsizetype end = 0;
    bool plain = true;
    QVarLengthArray<TStep, 6> path;
};

// The payload, unscrambled, with every long string replaced by a short placeholder, and where
// they were. False when the structure is not what a JSON object looks like (Qt then reads the
// payload and says what is wrong with it).
bool TakeOutLongTexts(const TSource &source, QByteArray &rest, std::vector<TGraft> &grafts)
{
    const qsizetype n = source.Size();
    QVarLengthArray<TStep, 16> stack;
    bool expectKey = false;
    qsizetype copied = 0; // the payload before this is in `rest`
    rest.resize(0);
    for (qsizetype i = 0; i < n;) {
        switch (source.At(i)) {
        case '{':
            if (stack.size() >= MaxDepth)
                return false;
            stack.append(TStep{true});
            expectKey = true;
            ++i;
            break;
        case '[':
            if (stack.size() >= MaxDepth)
                return false;
            stack.append(TStep{false});
            expectKey = false;
            ++i;
            break;
        case '}':
        case ']':
            if (stack.isEmpty())
                return false;
            stack.removeLast();
            expectKey = false;
            ++i;
            break;
        case ',':
            if (stack.isEmpty())
                return false;
            if (stack.last().object)
                expectKey = true;
            else
                ++stack.last().index;
            ++i;
            break;
        case ':':
            expectKey = false;
            ++i;
            break;
        case '"': {
            const TTextScan scan = ScanText(source, i + 1);
            if (scan.end < 0)
                return false;
            if (expectKey) {
                // A key is looked up by its text: keys with escapes are left to Qt. Up to the
                // next long string the payload goes into `rest` as it is, shifted.
                if (stack.isEmpty() || !stack.last().object || scan.escaped)
                    return false;
                const qsizetype shift = rest.size() - copied;
                stack.last().key = i + 1 + shift;
                stack.last().keyEnd = scan.end + shift;
            } else if (scan.end - (i + 1) < WireJson::LongText) {
                // No text of the message may read like a placeholder, which begins with NUL.
                if (scan.escaped && source.Plain(i + 1, scan.end - i - 1).contains("\\u0000"))
                    return false;
            } else {
                if (stack.isEmpty())
                    return false;
                TGraft graft;
                graft.begin = i + 1;
                graft.end = scan.end;
                graft.plain = scan.plain;
                graft.path.append(stack.constData(), stack.size());
                // The placeholder is a NUL and the graft's number: no other text reads so.
                source.AppendPlain(rest, copied, i + 1 - copied);
                char number[24];
                const std::to_chars_result written =
                    std::to_chars(number, number + sizeof number, qulonglong(grafts.size()));
                rest.append("\\u0000", 6);
                rest.append(number, written.ptr - number);
                copied = scan.end;
                grafts.push_back(std::move(graft));
            }
            i = scan.end + 1;
            break;
        }
        default: // white space, numbers, literals: Qt checks them
            ++i;
            break;
        }
    }
    source.AppendPlain(rest, copied, n - copied);
    return true;
}

QString Placeholder(qsizetype number)
{
    return QChar(u'\0') + QString::number(number);
}

// The text of a long string.
bool LongText(const TSource &source, const TGraft &graft, QString &text)
{
    if (graft.plain) {
        text = source.Latin1(graft.begin, graft.end - graft.begin);
        return true;
    }
    // Escapes or UTF-8: Qt reads the string alone, with its own checks and results.
    const QByteArray array = '[' + source.Plain(graft.begin - 1, graft.end - graft.begin + 2) + ']';
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(array, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || !document.array().at(0).isString())
        return false;
    text = document.array().at(0).toString();
    return true;
}

// Arrays up to this size get their long strings by being built anew (Rebuild).
constexpr qsizetype RebuildLimit = 256;

// `array` with its long strings [leaves] in place of their placeholders. Qt copies a string
// three times on its way into an array (through a QString and a value of its own), but an
// array of strings made from a QStringList takes each straight into its own storage; the other
// elements are put in between, containers by reference.
bool Rebuild(QJsonArray &array, const TSource &source, const std::vector<TGraft> &grafts,
             const QVarLengthArray<size_t, 8> &leaves)
{
    QStringList strings;
    QVarLengthArray<qsizetype, 16> others;
    qsizetype next = 0; // the next of the leaves
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (next < leaves.size() && grafts[leaves[next]].path.last().index == i) {
            QString text;
            if (!LongText(source, grafts[leaves[next++]], text))
                return false;
            strings.append(std::move(text));
            continue;
        }
        const QJsonValue value = array.at(i);
        if (value.isString())
            strings.append(value.toString());
        else
            others.append(i);
    }
    QJsonArray built = QJsonDocument::fromVariant(QVariant(strings)).array();
    strings.clear();
    // In ascending order: everything before an index is in place when it is inserted.
    for (const qsizetype i : others)
        built.insert(i, array.at(i));
    array = built;
    return true;
}

QString KeyOf(const QByteArray &rest, const TStep &step)
{
    return QString::fromUtf8(rest.constData() + step.key, step.keyEnd - step.key);
}

bool SameStep(const QByteArray &rest, const TStep &a, const TStep &b)
{
    if (a.object != b.object)
        return false;
    if (!a.object)
        return a.index == b.index;
    return a.keyEnd - a.key == b.keyEnd - b.key
        && std::memcmp(rest.constData() + a.key, rest.constData() + b.key, size_t(a.keyEnd - a.key)) == 0;
}

// What PutBack works with.
struct TLongTexts
{
    const TSource &source;
    const QByteArray &rest; // the text Qt read; the keys are in it
    const std::vector<TGraft> &grafts;
};

// Puts the long strings [first, last) back into `node`, which is what their paths lead to up
// to `depth`. Each container on the way is taken out of its parent while it is changed, so
// that it is changed in place instead of copied. False when a placeholder is not where its
// path says (duplicate keys, say): the caller then lets Qt read the payload.
bool PutBack(QJsonValue &node, const TLongTexts &texts, size_t first, size_t last, int depth)
{
    const std::vector<TGraft> &grafts = texts.grafts;
    if (node.isObject()) {
        QJsonObject object = node.toObject();
        node = QJsonValue();
        for (size_t g = first; g < last;) {
            const TStep &step = grafts[g].path[depth];
            if (!step.object || step.key < 0)
                return false;
            size_t groupEnd = g + 1;
            while (groupEnd < last && SameStep(texts.rest, grafts[groupEnd].path[depth], step))
                ++groupEnd;
            const QString key = KeyOf(texts.rest, step);
            if (grafts[g].path.size() == depth + 1) {
                QString text;
                if (groupEnd != g + 1 || object.value(key) != QJsonValue(Placeholder(qsizetype(g)))
                    || !LongText(texts.source, grafts[g], text))
                    return false;
                object.insert(key, text);
            } else {
                QJsonValue child = object.take(key);
                if (!PutBack(child, texts, g, groupEnd, depth + 1))
                    return false;
                object.insert(key, child);
            }
            g = groupEnd;
        }
        node = object;
        return true;
    }
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        node = QJsonValue();
        QVarLengthArray<size_t, 8> leaves; // the long strings of this array itself
        for (size_t g = first; g < last;) {
            const TStep &step = grafts[g].path[depth];
            if (step.object || step.index >= array.size())
                return false;
            size_t groupEnd = g + 1;
            while (groupEnd < last && SameStep(texts.rest, grafts[groupEnd].path[depth], step))
                ++groupEnd;
            const qsizetype index = step.index;
            if (grafts[g].path.size() == depth + 1) {
                if (groupEnd != g + 1 || array.at(index) != QJsonValue(Placeholder(qsizetype(g))))
                    return false;
                leaves.append(g);
            } else {
                QJsonValue child = array.at(index);
                array.replace(index, QJsonValue());
                if (!PutBack(child, texts, g, groupEnd, depth + 1))
                    return false;
                array.replace(index, child);
            }
            g = groupEnd;
        }
        if (!leaves.isEmpty() && array.size() <= RebuildLimit) {
            if (!Rebuild(array, texts.source, grafts, leaves))
                return false;
        } else {
            for (const size_t g : leaves) {
                QString text;
                if (!LongText(texts.source, grafts[g], text))
                    return false;
                array.replace(grafts[g].path[depth].index, text);
            }
        }
        node = array;
        return true;
    }
    return false;
}

// Qt reads the payload without its long strings, which are then put back as they are.
bool ReadWithLongTexts(const TSource &source, QJsonObject &message)
{
    thread_local QByteArray rest;
    std::vector<TGraft> grafts;
    bool read = false;
    if (TakeOutLongTexts(source, rest, grafts) && !grafts.empty()) {
        QJsonParseError error;
        QJsonDocument document = QJsonDocument::fromJson(rest, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            QJsonValue root(document.object());
            document = QJsonDocument();
            if (PutBack(root, TLongTexts{source, rest, grafts}, 0, grafts.size(), 0)) {
                message = root.toObject();
                read = true;
            }
        }
    }
    ReleaseIfLarge(rest);
    return read;
}

// Appends `message` to `out`, scrambled by `filter` when there is one.
void WriteText(const QJsonObject &message, QByteArray &out, const TMyXORFilter *filter)
{
    // QCborValue shares the object's data and writes its texts with memcpy.
    thread_local QByteArray cbor;
    cbor.resize(0);
    {
        QCborStreamWriter writer(&cbor);
        QCborValue(QCborMap::fromJsonObject(message)).toCbor(writer);
    }
    const qsizetype start = out.size();
    TOut sink(out, filter);
    TCborToJson json(message, cbor, sink);
    const bool written = json.Document();
    sink.Finish();
    ReleaseIfLarge(cbor);
    if (!written) {
        out.resize(start);
        out += QJsonDocument(message).toJson(QJsonDocument::Compact);
        if (filter)
            filter->Apply(out.data() + start, out.size() - start);
    }
}

} // namespace

namespace WireJson {

void Append(const QJsonObject &message, QByteArray &out)
{
    WriteText(message, out, nullptr);
}

void WriteFrame(const QJsonObject &message, QByteArray &frame, const TMyXORFilter *filter)
{
    frame.resize(WireProtocol::FrameHeaderSize);
    WriteText(message, frame, filter);
    qToBigEndian<quint32>(quint32(frame.size() - WireProtocol::FrameHeaderSize), frame.data());
}

bool ReadObject(const QByteArray &text, QJsonObject &message)
{
    QByteArray copy = text; // not copied: nothing is unscrambled
    return ReadObject(copy, message, nullptr);
}

bool ReadObject(QByteArray &payload, QJsonObject &message, const TMyXORFilter *filter)
{
    const TSource source(payload, filter);
    if (payload.size() >= LongText && source.MayHoldLongText() && ReadWithLongTexts(source, message))
        return true;
    // Qt reads it whole, unscrambled in place.
    if (filter)
        filter->Apply(payload);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    message = document.object();
    return true;
}

} // namespace WireJson
