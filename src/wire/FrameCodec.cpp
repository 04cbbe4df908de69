#include "wire/FrameCodec.h"

#include "wire/WireErrors.h"

#include <QtEndian>

TFrameCodec::TFrameCodec(qint64 maxFrameSize)
    : m_maxFrameSize(maxFrameSize)
{
}

QByteArray TFrameCodec::Encode(const QByteArray &payload) const
{
    if (payload.size() > m_maxFrameSize)
        throw EWireProtocolError(QStringLiteral("A message of %1 bytes exceeds the frame limit of %2 bytes.")
                                     .arg(payload.size())
                                     .arg(m_maxFrameSize));
    return EncodeUnchecked(payload);
}

QByteArray TFrameCodec::EncodeUnchecked(const QByteArray &payload)
{
    QByteArray frame(WireProtocol::FrameHeaderSize + payload.size(), Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    memcpy(frame.data() + WireProtocol::FrameHeaderSize, payload.constData(), size_t(payload.size()));
    return frame;
}

void TFrameCodec::Feed(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    // Drop what was consumed before growing the buffer, so it never holds more than one
    // incomplete frame plus the newest read.
    if (m_offset > 0 && (m_offset == m_buffer.size() || m_offset >= 64 * 1024)) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(data, size);
}

qint64 TFrameCodec::AnnouncedSize() const
{
    if (m_buffer.size() - m_offset < WireProtocol::FrameHeaderSize)
        return 0;
    return qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
}

TFrameCodec::TStatus TFrameCodec::Next(QByteArray &payload)
{
    const qsizetype available = m_buffer.size() - m_offset;
    if (available < WireProtocol::FrameHeaderSize)
        return TStatus::NeedMore;
    const qint64 size = AnnouncedSize();
    if (size > m_maxFrameSize)
        return TStatus::TooLarge;
    if (available - WireProtocol::FrameHeaderSize < size)
        return TStatus::NeedMore;
    const qsizetype end = m_offset + WireProtocol::FrameHeaderSize + qsizetype(size);
    if (end == m_buffer.size() && size >= 64 * 1024) {
        // The frame is all that is buffered: hand the buffer itself over instead of copying
        // a large payload out of it.
        m_buffer.remove(0, m_offset + WireProtocol::FrameHeaderSize);
        payload = std::move(m_buffer);
        m_buffer = QByteArray();
        m_offset = 0;
        return TStatus::Frame;
    }
    payload = m_buffer.mid(m_offset + WireProtocol::FrameHeaderSize, qsizetype(size));
    m_offset = end;
    if (m_offset == m_buffer.size()) {
        // Keep a small buffer's memory for the next read; give a big one back.
        if (m_buffer.capacity() > 1024 * 1024)
            m_buffer.clear();
        else
            m_buffer.resize(0);
        m_offset = 0;
    }
    return TStatus::Frame;
}

void TFrameCodec::Clear()
{
    m_buffer.clear();
    m_offset = 0;
}
