#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The datagrams of server discovery. A datagram carries one frame:
//   0xFE, the payload escaped, the CRC-16/MODBUS of the start byte and the escaped payload
//   (low byte first), 0xFF.
// Escaping turns 0xFD, 0xFE and 0xFF into 0xFD followed by the byte less 0x80. Everything
// here is a pure function of its input, so that client and server share it and the tests can
// check it as byte tables.
namespace DiscoveryFrame {

constexpr char Start = char(0xFE);
constexpr char End = char(0xFF);
constexpr char Escape = char(0xFD);

// Bytes of a received datagram that are looked at; the rest is ignored.
constexpr int MaxDatagramBytes = 1024;
// A frame of this many bytes or more before its check value is refused (no real frame is
// anywhere near it).
constexpr int MaxFrameBytes = 256;

constexpr char RequestKind[2] = {0x00, 0x75};
constexpr char ReplyKind[2] = {0x00, 0x76};

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR.
quint16 Crc16Modbus(QByteArrayView data);

QByteArray EscapeBytes(QByteArrayView data);
// 0xFD and the byte after it become that byte OR 0x80; a 0xFD at the very end is dropped.
QByteArray UnescapeBytes(QByteArrayView data);

// The frame of `payload`. `escapeCheck` false leaves the check bytes as they are, which only
// a test of a faulty peer wants.
QByteArray Encode(QByteArrayView payload, bool escapeCheck = true);

// 0x00 0x75, the computer name one byte per character, 0x00.
QByteArray RequestPayload(QByteArrayView computerName);
// 0x00 0x76, the IPv4 address and the port (both most significant byte first), then one byte
// chosen so that the frame's check value needs no escaping: a reader that takes the check
// bytes as they stand then accepts the reply.
QByteArray ReplyPayload(quint32 ipv4, quint16 port);

// One frame found in a datagram, as the reader saw it.
struct TFrame
{
    enum TStatus {
        Ok,
        BadCheck, // the check value differs from the CRC
        TooLong,  // MaxFrameBytes or more before the check value
        TooShort, // no room for a check value
    };
    TStatus Status = Ok;
    QByteArray Raw;       // from the start byte to the end byte (both excluded), as received
    QByteArray Unescaped; // start byte and payload, unescaped (Ok only)
    // Both as one number whose high byte is the check byte that comes first on the wire.
    quint16 Received = 0;
    quint16 Computed = 0;
};

// How the check value of a frame is read.
enum class TCheckForm {
    // The last two bytes before the end byte, taken as they stand: the form of replies. A
    // reply whose check bytes were escaped fails the check.
    AsItStands,
    // The last two bytes after unescaping: the form of requests, whose sender escapes them.
    Escaped,
};

// The frames of a datagram: bytes before a start byte are ignored, a start byte begins a
// frame afresh, an end byte closes it. Only the first MaxDatagramBytes bytes are read.
QList<TFrame> Scan(QByteArrayView datagram, TCheckForm form = TCheckForm::AsItStands);

struct TReply
{
    quint32 Address = 0; // IPv4, host order
    quint16 Port = 0;
};
// Address and port of an accepted reply frame (positions 4-7 and 8-9 of the unescaped frame,
// the start byte being position 1); nothing when the frame is too short to hold them.
std::optional<TReply> ReadReply(const TFrame &frame);
// The computer name of an accepted request frame; nothing when it is not a request.
std::optional<QByteArray> ReadRequest(const TFrame &frame);

// "(0xfe) (0x00) ...", for the traces.
QString HexBytes(QByteArrayView data);

} // namespace DiscoveryFrame
