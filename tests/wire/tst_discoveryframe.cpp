/*
 * Exercises the discovery datagram codec from both ends: the CRC, escaping of the reserved bytes,
 * building request and reply frames, scanning a datagram for frames, and reading a request or a
 * reply out of a scanned frame. Data goes from RequestPayload or ReplyPayload through Encode into
 * bytes, and from bytes through Scan into TFrame records that ReadRequest and ReadReply interpret.
 * As the rows show, a frame is the start byte fe, the escaped payload, two check bytes with the
 * CRC's low byte first, and the end byte ff. The CRC covers the start byte and the payload.
 * Requests are scanned with TCheckForm::Escaped, replies with Scan's default form.
 */
#include "wire/DiscoveryFrame.h"

#include <QHostAddress>
#include <QTest>

using namespace DiscoveryFrame;

// Registers TCheckForm as a meta-type so it can be a column type in the scan table.
Q_DECLARE_METATYPE(DiscoveryFrame::TCheckForm)

// The discovery datagrams byte for byte, both ways.
class TestDiscoveryFrame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each *_data slot fills the rows that its namesake then runs once per row.
    void crc_data();
    void crc();
    void escaping_data();
    void escaping();
    void encode_data();
    void encode();
    void replyNeedsNoEscapedCheck();
    void scan_data();
    void scan();
    void readReply_data();
    void readReply();
    void readRequest_data();
    void readRequest();
    void hexBytes();
};

void TestDiscoveryFrame::crc_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // An empty input leaves the register at its start value 0xFFFF, since no byte is folded in.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37; // the published check value
    QTest::newRow("start byte") << QByteArray::fromHex("fe") << 0xC03E;
    // The start byte plus the payload of the PC1 request: the encoded request row carries these
    // same bytes followed by 7c 40, so the check goes out low byte first.
    QTest::newRow("request PC1") << QByteArray::fromHex("fe0075504331 00") << 0x407C;
}

void TestDiscoveryFrame::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(Crc16Modbus(data), quint16(crc));
}

void TestDiscoveryFrame::escaping_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("escaped");
    // Bytes below fd, 00 and 7f included, pass through unchanged.
    QTest::newRow("nothing to escape") << QByteArray::fromHex("00017ffc") << QByteArray::fromHex("00017ffc");
    // Each of fd, fe and ff becomes fd followed by that byte with its top bit cleared: 7d, 7e, 7f.
    QTest::newRow("fd fe ff") << QByteArray::fromHex("fdfeff") << QByteArray::fromHex("fd7dfd7efd7f");
    QTest::newRow("between others") << QByteArray::fromHex("41ff42") << QByteArray::fromHex("41fd7f42");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestDiscoveryFrame::escaping()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, escaped);
    // Both directions use the same rows, so unescaping must exactly undo escaping, the empty input
    // included.
    QCOMPARE(EscapeBytes(plain), escaped);
    QCOMPARE(UnescapeBytes(escaped), plain);
}

void TestDiscoveryFrame::encode_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    // RequestPayload puts 00 75 before the name and a zero byte after it; these are the bytes
    // between fe and the check.
    QTest::newRow("request PC1") << RequestPayload("PC1") << QByteArray::fromHex("fe0075504331007c40ff");
    // A name made only of reserved bytes: each is escaped inside the frame, while the check 31 f4
    // needs no escaping.
    QTest::newRow("request escaped body")
        << RequestPayload("\xfd\xfe\xff") << QByteArray::fromHex("fe0075fd7dfd7efd7f0031f4ff");
    // CRC 0x4efe: its low byte goes out escaped.
    QTest::newRow("request escaped check") << RequestPayload("LA") << QByteArray::fromHex("fe00754c4100fd7e4eff");
    // The reply payload is 00 76, the address as four bytes and the port as two, each most
    // significant first (3678 is 0x0e5e), then a zero byte.
    QTest::newRow("reply 192.168.1.10:3678")
        << ReplyPayload(0xC0A8010A, 3678) << QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff");
    // Address byte fd and both port bytes ff are escaped here, as fd 7d and two fd 7f pairs.
    QTest::newRow("reply 10.0.0.253:65535")
        << ReplyPayload(0x0A0000FD, 65535) << QByteArray::fromHex("fe00760a0000fd7dfd7ffd7f0022dfff");
}

void TestDiscoveryFrame::encode()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    QCOMPARE(Encode(payload), frame);
}

void TestDiscoveryFrame::replyNeedsNoEscapedCheck()
{
    // Whatever the address and port, the reply's check bytes are sent as they are, so a reader
    // that takes them unescaped accepts every reply.
    const quint32 addresses[] = {0, 0x7F000001, 0xC0A8010A, 0xFDFEFFFD, 0xFFFFFFFF};
    // Five addresses, some made of reserved bytes, each with the ports 0, 97, 194 up to 65475,
    // which is 676 ports per address.
    for (const quint32 address : addresses) {
        for (int port = 0; port <= 65535; port += 97) {
            const QByteArray frame = Encode(ReplyPayload(address, quint16(port)));
            // Scan runs with its default check form, the same one readReply uses.
            const QList<TFrame> frames = Scan(frame);
            QCOMPARE(frames.size(), 1);
            QCOMPARE(frames[0].Status, TFrame::Ok);
            const std::optional<TReply> reply = ReadReply(frames[0]);
            QVERIFY(reply);
            QCOMPARE(reply->Address, address);
            QCOMPARE(reply->Port, quint16(port));
        }
    }
}

void TestDiscoveryFrame::scan_data()
{
    QTest::addColumn<QByteArray>("datagram");
    // How Scan reads the two check bytes: escaped, or as they stand.
    QTest::addColumn<TCheckForm>("form");
    // One letter per frame found: O ok, C bad check, L too long, S too short.
    QTest::addColumn<QString>("statuses");
    // Both checks hold the first wire byte in the high half, so the wire bytes 2d 60 read as
    // 0x2d60.
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("computed");

    const QByteArray reply = QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff");
    QTest::newRow("reply") << reply << TCheckForm::AsItStands << "O" << 0x2d60 << 0x2d60;
    // Bytes before the first start byte, a stray ff among them, are dropped, and so are bytes
    // after the frame's end.
    QTest::newRow("bytes outside frames ignored")
        << QByteArray::fromHex("0102ff03") + reply + QByteArray::fromHex("0405") << TCheckForm::AsItStands << "O"
        << 0x2d60 << 0x2d60;
    // The run fe 41 42 43 never reaches an end byte; the reply's own fe starts over, so that run
    // yields no frame.
    QTest::newRow("a start byte begins afresh")
        << QByteArray::fromHex("fe414243") + reply << TCheckForm::AsItStands << "O" << 0x2d60 << 0x2d60;
    // Two frames back to back give two entries in datagram order.
    QTest::newRow("two frames") << reply + reply << TCheckForm::AsItStands << "OO" << 0x2d60 << 0x2d60;
    // The last address byte 0a becomes 0b: the received check stays 0x2d60 while the computed one
    // becomes 0x2c9c.
    QTest::newRow("one bit changed")
        << QByteArray::fromHex("fe0076c0a8010b0e5e002d60ff") << TCheckForm::AsItStands << "C" << 0x2d60 << 0x2c9c;
    // CRC 0xfdc1: a server that escapes the check sends c1 fd 7d; the check bytes are then
    // taken as fd 7d, with c1 counted into the CRC.
    QTest::newRow("reply with escaped check fails")
        << QByteArray::fromHex("fe0076c0a8010a0e61c1fd7dff") << TCheckForm::AsItStands << "C" << 0xfd7d << 0xfd00;
    // The same CRC 0xfdc1 sent raw as c1 fd: read as it stands, it matches.
    QTest::newRow("reply with the same check unescaped")
        << QByteArray::fromHex("fe0076c0a8010a0e61c1fdff") << TCheckForm::AsItStands << "O" << 0xc1fd << 0xc1fd;
    // The check's low byte fe travels as fd 7e; the Escaped form turns that back into fe, giving
    // 0xfe4e on both sides.
    QTest::newRow("request with escaped check")
        << QByteArray::fromHex("fe00754c4100fd7e4eff") << TCheckForm::Escaped << "O" << 0xfe4e << 0xfe4e;
    // Read as it stands, the last two bytes 7e 4e become the check and fd is counted into the CRC,
    // so the two differ.
    QTest::newRow("request with escaped check, read as a reply")
        << QByteArray::fromHex("fe00754c4100fd7e4eff") << TCheckForm::AsItStands << "C" << 0x7e4e << 0x0e01;
    // Nothing between start and end, then a single byte: both count as too short.
    QTest::newRow("empty frame") << QByteArray::fromHex("feff") << TCheckForm::AsItStands << "S" << 0 << 0;
    QTest::newRow("one byte frame") << QByteArray::fromHex("fe01ff") << TCheckForm::AsItStands << "S" << 0 << 0;
    // An fd just before the end byte has nothing to escape, and the Escaped form reports the frame
    // as too short.
    QTest::newRow("dangling escape") << QByteArray::fromHex("fe0102fdff") << TCheckForm::Escaped << "S" << 0 << 0;
    // Without an end byte there is no frame at all, not even a short one, so the statuses string
    // is empty.
    QTest::newRow("no end byte") << QByteArray::fromHex("fe0076c0a8010a0e5e002d60") << TCheckForm::AsItStands
                                 << "" << 0 << 0;
    QTest::newRow("empty datagram") << QByteArray() << TCheckForm::AsItStands << "" << 0 << 0;

    // 255 bytes before the check value are read, 256 are refused.
    for (const int size : {255, 256}) {
        // The request adds three bytes to the name and Encode adds the start byte, so size - 4
        // letters leave size bytes before the check; for 255 that is 251 letters. The size check
        // confirms nothing was escaped.
        QByteArray frame = Encode(RequestPayload(QByteArray(size - 4, 'A')));
        QCOMPARE(frame.size(), size + 3);
        // The CRC over exactly the bytes before the check, start byte included.
        const quint16 crc = Crc16Modbus(QByteArrayView(frame).first(size));
        // Swapped into the form that received and computed use: the CRC's low byte, the first one
        // on the wire, goes in the high half.
        const int swapped = (crc & 0xFF) << 8 | crc >> 8;
        // A frame that is too long still reports the check it received, but its computed check
        // stays 0.
        QTest::addRow("%d bytes before the check", size)
            << frame << TCheckForm::Escaped << (size < MaxFrameBytes ? "O" : "L") << swapped
            << (size < MaxFrameBytes ? swapped : 0);
    }
    // Only the first 1024 bytes count: a frame that ends beyond them is not seen.
    QTest::newRow("frame beyond 1024 bytes")
        << QByteArray(MaxDatagramBytes - 5, 'x') + reply << TCheckForm::AsItStands << "" << 0 << 0;
    // With MaxDatagramBytes - 5 filler bytes, the 13-byte reply in the row above ends 8 bytes past
    // the limit. Here the filler leaves exactly enough room, so the end byte is the last byte
    // read.
    QTest::newRow("frame ending at 1024 bytes")
        << QByteArray(MaxDatagramBytes - reply.size(), 'x') + reply << TCheckForm::AsItStands << "O" << 0x2d60
        << 0x2d60;
    // 65507 bytes is the largest UDP payload over IPv4. Each fe starts a frame afresh and none
    // ever ends, so nothing comes out.
    QTest::newRow("64 KiB of start bytes") << QByteArray(65507, char(0xFE)) << TCheckForm::AsItStands << "" << 0 << 0;
    QByteArray garbage(65507, '\0');
    // A fixed linear congruential sequence, so the expected check values stay the same on every
    // run.
    quint32 x = 1;
    for (char &c : garbage) {
        x = x * 1103515245u + 12345u;
        // The generator's top eight bits are kept, because the low bits of such a generator repeat
        // with short periods.
        c = char(x >> 24);
    }
    // Its first 1024 bytes hold one frame, with a wrong check.
    QTest::newRow("64 KiB of garbage") << garbage << TCheckForm::AsItStands << "C" << 0xee57 << 0xe977;
}

void TestDiscoveryFrame::scan()
{
    QFETCH(QByteArray, datagram);
    QFETCH(TCheckForm, form);
    QFETCH(QString, statuses);
    QFETCH(int, received);
    QFETCH(int, computed);

    const QList<TFrame> frames = Scan(datagram, form);
    QString seen;
    // Indexing "OCLS" ties the order of TFrame's status values to letters: Ok is 0, then bad
    // check, too long and too short.
    for (const TFrame &frame : frames)
        seen += QLatin1Char("OCLS"[frame.Status]);
    QCOMPARE(seen, statuses);
    // When no frame was found, only the empty statuses string is compared.
    if (frames.isEmpty() || received < 0)
        return;
    QCOMPARE(frames[0].Received, quint16(received));
    QCOMPARE(frames[0].Computed, quint16(computed));
    // Raw keeps the frame's bytes from its start byte onward.
    QCOMPARE(frames[0].Raw.front(), Start);
}

void TestDiscoveryFrame::readReply_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("plain") << QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff") << true << "192.168.1.10" << 3678;
    QTest::newRow("escaped address and port")
        << QByteArray::fromHex("fe00760a0000fd7dfd7ffd7f0022dfff") << true << "10.0.0.253" << 65535;
    // Positions 2-3 and after 9 are not read.
    QTest::newRow("other kind bytes, no filler") << Encode(QByteArray::fromHex("4142c0a8010a0e5e")) << true
                                                 << "192.168.1.10" << 3678;
    // The frame itself scans fine, but it stops after the port's first byte.
    QTest::newRow("too short for the port") << Encode(QByteArray::fromHex("0076c0a8010a0e")) << false << "" << 0;
    // Only the last check byte differs from the plain row: 60 became 61.
    QTest::newRow("bad check") << QByteArray::fromHex("fe0076c0a8010a0e5e002d61ff") << false << "" << 0;
}

void TestDiscoveryFrame::readReply()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, valid);
    QFETCH(QString, address);
    QFETCH(int, port);
    const QList<TFrame> frames = Scan(datagram);
    QCOMPARE(frames.size(), 1);
    const std::optional<TReply> reply = ReadReply(frames[0]);
    QCOMPARE(bool(reply), valid);
    if (!reply)
        return;
    QCOMPARE(QHostAddress(reply->Address).toString(), address);
    QCOMPARE(reply->Port, quint16(port));
}

void TestDiscoveryFrame::readRequest_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("PC1") << QByteArray::fromHex("fe0075504331007c40ff") << true << QByteArray("PC1");
    QTest::newRow("escaped check") << QByteArray::fromHex("fe00754c4100fd7e4eff") << true << QByteArray("LA");
    QTest::newRow("escaped name") << Encode(RequestPayload("\xfd\xfe\xff")) << true << QByteArray("\xfd\xfe\xff");
    // The payload is just 00 75 00, and the name read back is empty.
    QTest::newRow("empty name") << Encode(RequestPayload("")) << true << QByteArray();
    QTest::newRow("no terminating zero") << Encode(QByteArray::fromHex("0075504331")) << false << QByteArray();
    // This reply payload also ends in a zero byte, so its refusal does not come from a missing
    // terminator.
    QTest::newRow("a reply") << QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff") << false << QByteArray();
    QTest::newRow("kind only") << Encode(QByteArray::fromHex("0075")) << false << QByteArray();
}

void TestDiscoveryFrame::readRequest()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, valid);
    QFETCH(QByteArray, name);
    // Requests are scanned with their check read in escaped form.
    const QList<TFrame> frames = Scan(datagram, TCheckForm::Escaped);
    QCOMPARE(frames.size(), 1);
    const std::optional<QByteArray> request = ReadRequest(frames[0]);
    QCOMPARE(bool(request), valid);
    if (request)
        QCOMPARE(*request, name);
}

void TestDiscoveryFrame::hexBytes()
{
    // Each byte is written in lower-case hex with 0x, inside parentheses, separated by single
    // spaces with none at the end.
    QCOMPARE(HexBytes(QByteArray::fromHex("fe0075ff")), QStringLiteral("(0xfe) (0x00) (0x75) (0xff)"));
    QCOMPARE(HexBytes(QByteArray()), QString());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication.
QTEST_GUILESS_MAIN(TestDiscoveryFrame)
#include "tst_discoveryframe.moc"
