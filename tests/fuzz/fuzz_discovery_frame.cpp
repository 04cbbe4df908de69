// The discovery frame reader on any datagram, both forms of check value, and the writer's round
// trip: whatever the bytes, reading stays within them, an accepted frame's check matches, and a
// frame the writer made of the bytes reads back as those bytes.

#include "FuzzCheck.h"
#include "wire/DiscoveryFrame.h"

#include <cstdint>

using namespace DiscoveryFrame;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    for (const TCheckForm form : {TCheckForm::AsItStands, TCheckForm::Escaped}) {
        const QList<TFrame> frames = Scan(input, form);
        qsizetype bytes = 0;
        for (const TFrame &frame : frames) {
            bytes += frame.Raw.size() + 1;
            FUZZ_CHECK(!frame.Raw.isEmpty() && frame.Raw.front() == Start);
            if (frame.Status == TFrame::Ok) {
                FUZZ_CHECK(frame.Received == frame.Computed);
                FUZZ_CHECK(frame.Unescaped.size() < MaxFrameBytes);
            }
            if (const auto reply = ReadReply(frame))
                FUZZ_CHECK(frame.Status == TFrame::Ok && frame.Unescaped.size() >= 9);
            if (const auto request = ReadRequest(frame))
                FUZZ_CHECK(request->size() < frame.Unescaped.size());
        }
        FUZZ_CHECK(bytes <= qMin<qsizetype>(input.size(), MaxDatagramBytes));
    }

    // The writer's frames read back; payloads short enough for the reader's limit.
    const QByteArray payload = input.left(120);
    const QList<TFrame> request = Scan(Encode(payload), TCheckForm::Escaped);
    FUZZ_CHECK(request.size() == 1 && request[0].Status == TFrame::Ok);
    FUZZ_CHECK(request[0].Unescaped == QByteArray(1, Start) + payload);

    if (input.size() >= 6) {
        quint32 address = 0;
        for (int i = 0; i < 4; ++i)
            address = address << 8 | quint8(input[i]);
        const quint16 port = quint16(quint8(input[4]) << 8 | quint8(input[5]));
        const QList<TFrame> reply = Scan(Encode(ReplyPayload(address, port)), TCheckForm::AsItStands);
        FUZZ_CHECK(reply.size() == 1);
        const auto read = ReadReply(reply[0]);
        FUZZ_CHECK(read && read->Address == address && read->Port == port);
    }
    return 0;
}
