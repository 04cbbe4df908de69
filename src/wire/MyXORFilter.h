#pragma once

#include "wire/WireDefaults.h"

#include <QByteArray>
#include <QString>

// The "MyXOR" transport filter: every payload byte is combined with the complement of a
// 36-byte key, the key starting again at byte 0 for every buffer (one frame). Both
// directions use the same transformation, so applying it twice gives the input back.
//
// This scrambles the traffic; it is not encryption.
class TMyXORFilter
{
public:
    static constexpr int KeySize = 36;

    // Throws TException when the key is not exactly KeySize bytes.
    explicit TMyXORFilter(const QByteArray &key = QByteArray(WireDefaults::TransportKey));

    static QString Id() { return QString::fromLatin1(WireDefaults::TransportFilterId); }
    static bool IsValidKey(const QByteArray &key) { return key.size() == KeySize; }

    QByteArray ProcessInput(const QByteArray &data) const { return Transformed(data); }
    QByteArray ProcessOutput(const QByteArray &data) const { return Transformed(data); }

    // In place, for the frame codec and the benchmarks.
    void Apply(char *data, qsizetype size) const { ApplyTo(data, data, size, 0); }
    void Apply(QByteArray &data) const { Apply(data.data(), data.size()); }
    // Part of a buffer whose first byte is `position` bytes into the frame's payload, written
    // to `to` (which may be `from`): a payload can be scrambled piece by piece as it is
    // written.
    void ApplyTo(char *to, const char *from, qsizetype size, qsizetype position) const;

    // The mask (the complemented key) from payload byte `position` on, BlockSize bytes long,
    // for writers that scramble as they copy.
    const unsigned char *Mask(qsizetype position) const { return m_mask + position % KeySize; }

    // Eight keys: nine whole 32-byte vectors.
    static constexpr int BlockSize = KeySize * 8;

private:
    QByteArray Transformed(QByteArray data) const
    {
        Apply(data);
        return data;
    }

    // The complemented key laid out nine times. A block of eight keys, 288 bytes, is nine
    // whole 32-byte vectors (eighteen 16-byte ones, thirty-six 8-byte words), so ApplyTo can
    // work a vector or word at a time (36 alone is not a multiple of any); the ninth lets the
    // block start at any key byte.
    static constexpr int MaskSize = KeySize * 9;
    unsigned char m_mask[MaskSize];
};
