#pragma once

#include <QByteArray>
#include <QJsonObject>

class TMyXORFilter;

// The JSON text of the wire messages: byte for byte what QJsonDocument writes in its compact
// form, and read with the same results as QJsonDocument::fromJson. Qt handles texts one
// character at a time; a large message is mostly one long text or many texts (a code list, a
// base64 chunk), so these copy texts in blocks instead (docs/benchmarks.md, "Wire protocol").
namespace WireJson {

// Appends the compact JSON text of `message` to `out`.
void Append(const QJsonObject &message, QByteArray &out);

inline QByteArray Write(const QJsonObject &message)
{
    QByteArray out;
    Append(message, out);
    return out;
}

// `message` as a whole frame in `frame`, whose memory is reused: the 4-byte length, then the
// payload (docs/protocol.md, "Frames"), scrambled by `filter` when there is one.
void WriteFrame(const QJsonObject &message, QByteArray &frame, const TMyXORFilter *filter = nullptr);

// Reads a JSON object; false when `text` is not valid JSON or not an object.
bool ReadObject(const QByteArray &text, QJsonObject &message);
// The same of a received payload scrambled by `filter` (when there is one); its bytes are
// undefined afterwards (unscrambled in place, or not).
bool ReadObject(QByteArray &payload, QJsonObject &message, const TMyXORFilter *filter);

// Texts of at least this many bytes are read past Qt's parser; below it the parser is faster
// than taking them out and putting them back.
inline constexpr qsizetype LongText = 4096;

} // namespace WireJson
