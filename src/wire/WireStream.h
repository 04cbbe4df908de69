#pragma once

#include <QByteArray>
#include <QJsonValue>

#include <memory>

struct TWireShared;

// A stream result read from the server in chunks, so that a download can show real
// progress. Created by TWireClient::OpenStream; usable from any thread, one at a time.
class TWireStream
{
public:
    TWireStream(std::shared_ptr<TWireShared> shared, qint64 streamId, qint64 size);
    ~TWireStream(); // releases the server's copy when not read to the end

    TWireStream(const TWireStream &) = delete;
    TWireStream &operator=(const TWireStream &) = delete;

    qint64 Size() const { return m_size; }
    qint64 Position() const { return m_position; }
    bool AtEnd() const { return m_eof; }

    // The next chunk of at most `max` bytes (the server may send fewer); empty at the end.
    // Throws like TWireClient::Call.
    QByteArray Read(qint64 max);
    // Everything that is left.
    QByteArray ReadAll(qint64 chunkSize = 256 * 1024);

private:
    std::shared_ptr<TWireShared> m_shared;
    qint64 m_id;
    qint64 m_size;
    qint64 m_position = 0;
    bool m_eof = false;
};
