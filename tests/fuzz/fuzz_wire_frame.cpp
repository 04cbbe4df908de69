// The frame decoder against a straightforward model of the framing: whatever the bytes and
// however the socket splits them, the codec must hand out the frames the model finds, in
// order, and stop at the same point (an incomplete frame, or one above the limit).
//
// Input: one control byte, then the stream. The control byte picks the frame limit, how the
// stream is cut into reads, and whether a frame of more than 64 KiB goes first (the codec has
// paths of its own for those; a fuzzer's inputs are small).

#include "FuzzCheck.h"
#include "wire/FrameCodec.h"
#include "wire/WireErrors.h"

#include <QtEndian>

#include <cstdint>
#include <vector>

namespace {

struct TModel
{
    std::vector<QByteArray> frames;
    bool tooLarge = false;
    qsizetype rest = 0; // bytes after the last whole frame
};

TModel Decode(const QByteArray &stream, qint64 limit)
{
    TModel model;
    qsizetype pos = 0;
    while (stream.size() - pos >= 4) {
        const qint64 size = qFromBigEndian<quint32>(stream.constData() + pos);
        if (size > limit) {
            model.tooLarge = true;
            break;
        }
        if (stream.size() - pos - 4 < size)
            break;
        model.frames.push_back(stream.mid(pos + 4, qsizetype(size)));
        pos += 4 + qsizetype(size);
    }
    model.rest = stream.size() - pos;
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    static constexpr qint64 Limits[] = {0, 16, 70000, WireProtocol::DefaultMaxFrameSize};
    const qint64 limit = Limits[control & 3];

    QByteArray stream;
    if (control & 4) {
        const quint32 large = 64 * 1024 + (size > 1 ? data[1] : 0);
        char header[4];
        qToBigEndian<quint32>(large, header);
        stream.append(header, 4);
        stream.append(QByteArray(large, 'x'));
    }
    stream.append(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const TModel model = Decode(stream, limit);

    TFrameCodec codec(limit);
    std::vector<QByteArray> frames;
    bool tooLarge = false;
    uint32_t cut = control >> 3; // a small generator for the read sizes
    qsizetype pos = 0;
    while (pos < stream.size() && !tooLarge) {
        cut = cut * 1103515245u + 12345u;
        qsizetype chunk = 0;
        switch ((cut >> 16) % 4) {
        case 0:
            chunk = 1;
            break;
        case 1:
            chunk = 1 + qsizetype((cut >> 8) % 7);
            break;
        case 2:
            chunk = 1 + qsizetype((cut >> 4) % 100000);
            break;
        default:
            chunk = stream.size() - pos;
            break;
        }
        chunk = qMin(chunk, stream.size() - pos);
        codec.Feed(stream.constData() + pos, chunk);
        pos += chunk;
        for (;;) {
            QByteArray payload;
            const TFrameCodec::TStatus status = codec.Next(payload);
            if (status == TFrameCodec::TStatus::NeedMore)
                break;
            if (status == TFrameCodec::TStatus::TooLarge) {
                FUZZ_CHECK(codec.AnnouncedSize() > limit);
                tooLarge = true;
                break;
            }
            FUZZ_CHECK(payload.size() <= limit);
            frames.push_back(payload);
        }
    }

    FUZZ_CHECK(tooLarge == model.tooLarge);
    FUZZ_CHECK(frames == model.frames);
    if (!tooLarge) {
        FUZZ_CHECK(codec.HasPartial() == (model.rest > 0));
        // Asking again changes nothing.
        QByteArray payload;
        FUZZ_CHECK(codec.Next(payload) == TFrameCodec::TStatus::NeedMore);
    }

    // What comes out encodes back to the same bytes.
    for (const QByteArray &frame : frames) {
        const QByteArray encoded = codec.Encode(frame);
        FUZZ_CHECK(encoded.size() == frame.size() + 4);
        FUZZ_CHECK(qFromBigEndian<quint32>(encoded.constData()) == quint32(frame.size()));
        FUZZ_CHECK(encoded.mid(4) == frame);
    }
    if (!model.frames.empty() && limit > 0) {
        const QByteArray over(qsizetype(qMin<qint64>(limit + 1, 70001)), 'y');
        if (over.size() > limit) {
            bool thrown = false;
            try {
                codec.Encode(over);
            } catch (const EWireProtocolError &) {
                thrown = true;
            }
            FUZZ_CHECK(thrown);
        }
    }

    codec.Clear();
    FUZZ_CHECK(!codec.HasPartial());
    return 0;
}
