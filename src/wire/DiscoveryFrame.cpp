#include "wire/DiscoveryFrame.h"

#include <QString>

namespace DiscoveryFrame {

namespace {

bool NeedsEscape(char c)
{
    return c == Escape || c == Start || c == End;
}

// The check value as the wire carries it: low byte first.
QByteArray CheckBytes(quint16 crc)
{
    QByteArray bytes;
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

QByteArray Body(QByteArrayView payload)
{
    QByteArray frame;
    frame.append(Start);
    frame.append(EscapeBytes(payload));
    return frame;
}

} // namespace

quint16 Crc16Modbus(QByteArrayView data)
{
    quint16 crc = 0xFFFF;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray EscapeBytes(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size());
    for (const char c : data) {
        if (NeedsEscape(c)) {
            out.append(Escape);
            out.append(char(quint8(c) & 0x7F));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray UnescapeBytes(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] == Escape) {
            if (++i < data.size())
                out.append(char(quint8(data[i]) | 0x80));
        } else {
            out.append(data[i]);
        }
    }
    return out;
}

QByteArray Encode(QByteArrayView payload, bool escapeCheck)
{
    QByteArray frame = Body(payload);
    const QByteArray check = CheckBytes(Crc16Modbus(frame));
    frame.append(escapeCheck ? EscapeBytes(check) : check);
    frame.append(End);
    return frame;
}

QByteArray RequestPayload(QByteArrayView computerName)
{
    QByteArray payload(RequestKind, 2);
    payload.append(computerName);
    payload.append('\0');
    return payload;
}

QByteArray ReplyPayload(quint32 ipv4, quint16 port)
{
    QByteArray payload(ReplyKind, 2);
    for (int shift = 24; shift >= 0; shift -= 8)
        payload.append(char((ipv4 >> shift) & 0xFF));
    payload.append(char(port >> 8));
    payload.append(char(port & 0xFF));
    // Of the first 256 values at least one leaves both check bytes below 0xFD; try the ones
    // that need no escaping themselves first.
    for (int filler = 0; filler < 256; ++filler) {
        QByteArray candidate = payload;
        candidate.append(char(filler));
        const QByteArray check = CheckBytes(Crc16Modbus(Body(candidate)));
        if (!NeedsEscape(check[0]) && !NeedsEscape(check[1]))
            return candidate;
    }
    return payload; // not reached: a CRC takes every low byte as the filler runs through 256 values
}

namespace {

// Where the check value begins in `buffer` (start byte first): the length of what the CRC
// covers; -1 when there is no room for a check value.
qsizetype CheckOffset(const QByteArray &buffer, TCheckForm form)
{
    if (form == TCheckForm::AsItStands)
        return buffer.size() >= 3 ? buffer.size() - 2 : -1;
    // Escape pairs are read from the front, so that a pair is never split.
    QList<qsizetype> tokens;
    for (qsizetype i = 1; i < buffer.size(); ++i) {
        tokens.append(i);
        if (buffer[i] == Escape)
            ++i;
    }
    return tokens.size() >= 2 ? tokens[tokens.size() - 2] : -1;
}

TFrame ReadFrame(const QByteArray &buffer, TCheckForm form)
{
    TFrame frame;
    frame.Raw = buffer;
    const qsizetype offset = CheckOffset(buffer, form);
    if (offset < 0) {
        frame.Status = TFrame::TooShort;
        return frame;
    }
    const QByteArray check = form == TCheckForm::AsItStands ? buffer.mid(offset) : UnescapeBytes(buffer.mid(offset));
    if (check.size() != 2) { // a dangling escape byte at the end
        frame.Status = TFrame::TooShort;
        return frame;
    }
    frame.Received = quint16(quint8(check[0]) << 8 | quint8(check[1]));
    if (offset >= MaxFrameBytes) {
        frame.Status = TFrame::TooLong;
        return frame;
    }
    const QByteArrayView covered = QByteArrayView(buffer).first(offset);
    const quint16 crc = Crc16Modbus(covered);
    frame.Computed = quint16((crc & 0xFF) << 8 | crc >> 8);
    if (frame.Computed != frame.Received) {
        frame.Status = TFrame::BadCheck;
        return frame;
    }
    frame.Status = TFrame::Ok;
    frame.Unescaped = UnescapeBytes(covered);
    return frame;
}

} // namespace

QList<TFrame> Scan(QByteArrayView datagram, TCheckForm form)
{
    QList<TFrame> frames;
    QByteArray buffer;
    bool inFrame = false;
    for (const char c : datagram.first(qMin<qsizetype>(datagram.size(), MaxDatagramBytes))) {
        if (c == Start) {
            buffer = QByteArray(1, Start);
            inFrame = true;
        } else if (c == End) {
            if (inFrame) // otherwise a byte outside a frame
                frames.append(ReadFrame(buffer, form));
            inFrame = false;
        } else if (inFrame) {
            buffer.append(c);
        }
    }
    return frames;
}

std::optional<TReply> ReadReply(const TFrame &frame)
{
    const QByteArray &u = frame.Unescaped;
    // Positions 1-9.
    if (frame.Status != TFrame::Ok || u.size() < 9)
        return std::nullopt;
    TReply reply;
    for (int i = 3; i <= 6; ++i)
        reply.Address = reply.Address << 8 | quint8(u[i]);
    reply.Port = quint16(quint8(u[7]) << 8 | quint8(u[8]));
    return reply;
}

std::optional<QByteArray> ReadRequest(const TFrame &frame)
{
    const QByteArray &u = frame.Unescaped;
    // Start, kind, at least the terminating 0x00.
    if (frame.Status != TFrame::Ok || u.size() < 1 + 2 + 1 || u[1] != RequestKind[0] || u[2] != RequestKind[1])
        return std::nullopt;
    const QByteArray body = u.mid(3);
    const qsizetype end = body.indexOf('\0');
    if (end < 0)
        return std::nullopt;
    return body.left(end);
}

QString HexBytes(QByteArrayView data)
{
    QStringList parts;
    parts.reserve(data.size());
    for (const char c : data)
        parts.append(QStringLiteral("(0x%1)").arg(quint8(c), 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char(' '));
}

} // namespace DiscoveryFrame
