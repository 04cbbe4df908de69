/*
 * Reads one server-side stream in chunks. Each Read sends a "read" request with the stream id and
 * a bounded size through m_shared->Exchange. It accepts only a "chunk" answer whose base64 data
 * decodes to no more than was asked, makes progress unless it is the end, and stays within the
 * announced size. ReadAll repeats Read until the end. The destructor sends "release" when the
 * stream was not read to its end.
 */
#include "wire/WireStream.h"

#include "wire/WireConnection.h"
#include "wire/WireErrors.h"

TWireStream::TWireStream(std::shared_ptr<TWireShared> shared, qint64 streamId, qint64 size)
    : m_shared(std::move(shared))
    , m_id(streamId)
    , m_size(size)
{
}

TWireStream::~TWireStream()
{
    // Nothing is released once the end was reached or when there is no shared state to post
    // through.
    if (m_eof || !m_shared)
        return;
    // A destructor must not throw, so a failed post is swallowed.
    try {
        m_shared->Post(QJsonObject{{QStringLiteral("type"), QStringLiteral("release")},
                                   {QStringLiteral("stream"), double(m_id)}});
    } catch (...) {
        // The connection is gone, and the server's copy with it.
    }
}

QByteArray TWireStream::Read(qint64 max)
{
    if (m_eof)
        return QByteArray();
    // Example: max 0 asks for 1 byte, and max 5 MiB asks for 1 MiB.
    const qint64 ask = qBound<qint64>(1, max, WireProtocol::DefaultMaxChunkSize);
    const QJsonObject answer = m_shared->Exchange(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("read")},
        {QStringLiteral("stream"), double(m_id)},
        {QStringLiteral("max"), double(ask)},
    });
    const QJsonValue data = answer.value(QStringLiteral("data"));
    const auto decoded =
        QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Any other answer type, missing or non-string data, invalid base64, or more bytes than asked
    // throws.
    if (answer.value(QStringLiteral("type")).toString() != QLatin1String("chunk") || !data.isString() || !decoded
        || decoded.decoded.size() > ask)
        throw EWireProtocolError(QStringLiteral("Bad chunk of stream %1.").arg(m_id));
    m_position += decoded.decoded.size();
    m_eof = answer.value(QStringLiteral("eof")).toBool();
    // An empty chunk without eof would make ReadAll loop forever.
    if (decoded.decoded.isEmpty() && !m_eof)
        throw EWireProtocolError(QStringLiteral("Stream %1 stalls.").arg(m_id));
    if (m_position > m_size)
        throw EWireProtocolError(QStringLiteral("Stream %1 is longer than announced.").arg(m_id));
    return *decoded;
}

QByteArray TWireStream::ReadAll(qint64 chunkSize)
{
    QByteArray result;
    // Reserves what is left, capped at 256 MiB. Example: size 10 at position 4 reserves 6 bytes.
    result.reserve(qsizetype(qBound<qint64>(0, m_size - m_position, qint64(256) * 1024 * 1024)));
    while (!m_eof)
        result.append(Read(chunkSize));
    return result;
}
