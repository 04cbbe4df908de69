#pragma once

#include "wire/WireProtocol.h"

#include <QByteArray>

// Frames: a 4-byte big-endian payload length, then the payload. The codec knows nothing of
// filters or JSON; the connection filters each payload as a whole.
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

    // Incremental decoding: feed whatever the socket delivered (split or coalesced frames),
    // then take frames out with Next until it answers NeedMore.
    void Feed(const char *data, qsizetype size);
    void Feed(const QByteArray &data) { Feed(data.constData(), data.size()); }
    TStatus Next(QByteArray &payload);

    // Bytes of an incomplete frame are waiting for the rest.
    bool HasPartial() const { return m_buffer.size() > m_offset; }
    // Length the next frame announces (0 while its header is incomplete).
    qint64 AnnouncedSize() const;
    qint64 MaxFrameSize() const { return m_maxFrameSize; }
    // Takes effect from the next frame's header on (a server raises it after the login).
    void SetMaxFrameSize(qint64 maxFrameSize) { m_maxFrameSize = maxFrameSize; }
    // Bytes fed and not yet taken out as frames.
    qint64 BufferedSize() const { return m_buffer.size() - m_offset; }
    void Clear();

private:
    qint64 m_maxFrameSize;
    QByteArray m_buffer;
    qsizetype m_offset = 0; // start of the unconsumed bytes in m_buffer
};
