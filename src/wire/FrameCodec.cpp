#include "wire/FrameCodec.h"

#include "wire/WireErrors.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace {

// A frame announced larger than this gets its buffer in steps as its bytes arrive, so that a
// peer cannot make the receiver reserve the whole limit with four bytes.
constexpr qint64 FirstPayloadStep = qint64(1) << 20;

} // namespace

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

template <typename Read>
TFrameCodec::TStatus TFrameCodec::Pump(Read read)
{
    for (;;) {
        if (m_headerFill < WireProtocol::FrameHeaderSize) {
            const qint64 got = read(m_header + m_headerFill, WireProtocol::FrameHeaderSize - m_headerFill);
            if (got <= 0)
                return TStatus::NeedMore;
            m_headerFill += int(got);
            if (m_headerFill < WireProtocol::FrameHeaderSize)
                continue;
            m_announced = qFromBigEndian<quint32>(m_header);
            if (m_announced > m_maxFrameSize)
                return TStatus::TooLarge;
            // The last frame's buffer, unless it is big or somebody still holds it.
            if (m_payload.capacity() > m_keptCapacity || !m_payload.isDetached())
                m_payload = QByteArray();
            m_payload.resize(qsizetype(qMin(m_announced, FirstPayloadStep)));
            m_fill = 0;
        }
        if (m_announced > m_maxFrameSize)
            return TStatus::TooLarge; // stays so: the stream is unusable
        if (m_fill == m_announced) {
            m_headerFill = 0;
            m_fill = 0;
            return TStatus::Frame;
        }
        if (m_fill == m_payload.size())
            m_payload.resize(qsizetype(qMin(m_announced, 2 * m_fill)));
        const qint64 got = read(m_payload.data() + m_fill, m_payload.size() - m_fill);
        if (got <= 0)
            return TStatus::NeedMore;
        m_fill += got;
    }
}

TFrameCodec::TStatus TFrameCodec::ReadFrom(QIODevice &device)
{
    // A read answers what the device has, up to `size`, without waiting; an unbuffered socket
    // would ask the system for bytesAvailable() on every call.
    return Pump([&device](char *to, qint64 size) -> qint64 { return device.read(to, size); });
}

void TFrameCodec::Feed(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    // Drop what was consumed before growing the buffer.
    if (m_inputOffset > 0 && (m_inputOffset == m_input.size() || m_inputOffset >= 64 * 1024)) {
        m_input.remove(0, m_inputOffset);
        m_inputOffset = 0;
    }
    m_input.append(data, size);
}

TFrameCodec::TStatus TFrameCodec::Next(QByteArray &payload)
{
    const TStatus status = Pump([this](char *to, qint64 size) -> qint64 {
        const qint64 got = qMin<qint64>(size, m_input.size() - m_inputOffset);
        std::memcpy(to, m_input.constData() + m_inputOffset, size_t(got));
        m_inputOffset += qsizetype(got);
        return got;
    });
    if (status == TStatus::Frame)
        payload = std::move(m_payload);
    if (m_inputOffset == m_input.size()) {
        // Keep a small buffer's memory for the next feed; give a big one back.
        if (m_input.capacity() > m_keptCapacity)
            m_input = QByteArray();
        else
            m_input.resize(0);
        m_inputOffset = 0;
    }
    return status;
}

void TFrameCodec::Clear()
{
    m_headerFill = 0;
    m_announced = 0;
    m_fill = 0;
    m_payload = QByteArray();
    m_input = QByteArray();
    m_inputOffset = 0;
}
