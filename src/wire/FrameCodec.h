#pragma once

#include "wire/WireProtocol.h"

#include <QByteArray>

class QIODevice;

// Frames: a 4-byte big-endian payload length, then the payload. The codec knows nothing of
// filters or JSON; the connection filters each payload as a whole.
//
// A frame is read into a buffer of its announced size as soon as its length is known, and the
// buffer is used again for the next frame, so that large messages neither grow a buffer piece
// by piece nor take fresh memory from the system every time.
class TFrameCodec
{
public:
    enum class TStatus {
        NeedMore, // no complete frame buffered yet
        Frame,    // one payload taken out
        TooLarge, // the next frame announces more than the limit; the stream is unusable
    };

    explicit TFrameCodec(qint64 maxFrameSize = WireProtocol::DefaultMaxFrameSize);

    // Length prefix + payload. Throws EWireProtocolError when the payload exceeds the limit.
    QByteArray Encode(const QByteArray &payload) const;
    static QByteArray EncodeUnchecked(const QByteArray &payload);

    // Reads from `device` no more than the frame in progress still needs, and only what the
    // device has at hand (its read must not wait). On Frame, Payload() holds the payload until
    // the next call.
    TStatus ReadFrom(QIODevice &device);
    QByteArray &Payload() { return m_payload; }

    // Incremental decoding of bytes from elsewhere: feed whatever arrived (split or coalesced
    // frames), then take frames out with Next until it answers NeedMore.
    void Feed(const char *data, qsizetype size);
    void Feed(const QByteArray &data) { Feed(data.constData(), data.size()); }
    TStatus Next(QByteArray &payload);

    // Bytes of an incomplete frame are waiting for the rest.
    bool HasPartial() const { return m_headerFill > 0 || m_input.size() > m_inputOffset; }
    // Length the next frame announces (0 while its header is incomplete).
    qint64 AnnouncedSize() const { return m_headerFill == WireProtocol::FrameHeaderSize ? m_announced : 0; }
    qint64 MaxFrameSize() const { return m_maxFrameSize; }
    // Takes effect from the next frame's header on (a server raises it after the login).
    void SetMaxFrameSize(qint64 maxFrameSize) { m_maxFrameSize = maxFrameSize; }
    // Bytes received and not yet taken out as frames.
    qint64 BufferedSize() const { return m_headerFill + m_fill + (m_input.size() - m_inputOffset); }
    // Payload buffers up to this size are kept for the next frame; larger ones are given back.
    void SetKeptCapacity(qsizetype bytes) { m_keptCapacity = bytes; }
    void Clear();

private:
    template <typename Read>
    TStatus Pump(Read read);

    qint64 m_maxFrameSize;
    qsizetype m_keptCapacity = qsizetype(1) << 20;
    char m_header[WireProtocol::FrameHeaderSize] = {};
    int m_headerFill = 0;
    qint64 m_announced = 0;
    QByteArray m_payload; // the frame in progress, or the last one taken out
    qint64 m_fill = 0;    // payload bytes of the frame in progress
    // Fed bytes not yet taken into a frame.
    QByteArray m_input;
    qsizetype m_inputOffset = 0;
};
