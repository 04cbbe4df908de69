// The protocol's building blocks: the XOR filter, framing, value kinds, and the byte-exact
// examples of docs/protocol.md.

#include "wire/FrameCodec.h"
#include "wire/MyXORFilter.h"
#include "wire/WireErrors.h"
#include "wire/WireJson.h"
#include "wire/WireTable.h"
#include "wire/WireThread.h"
#include "wire/WireValue.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// Decodes the literal as UTF-8 explicitly, so literals such as Sisään or an emoji become the
// intended characters.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray Pattern(int size)
{
    // Qt::Uninitialized skips the zero fill, because every byte is written just below.
    QByteArray data(size, Qt::Uninitialized);
    // i * 31 + 7 truncated to a byte repeats every 256 bytes, and 31 is odd, so each block of 256
    // holds every byte value once.
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 31 + 7);
    return data;
}

// The filter as the definition reads, byte by byte.
QByteArray ReferenceXor(const QByteArray &data, const QByteArray &key)
{
    QByteArray out = data;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(quint8(data[i]) ^ quint8(~quint8(key[i % 36])));
    return out;
}

QString JsonText(const QJsonValue &value)
{
    return TWireValue::JsonText(value);
}

QJsonValue ParseJson(const QString &text)
{
    // QJsonDocument reads only an array or an object at the top, so a bare value such as "0" or 12
    // is wrapped in brackets and taken back out.
    return QJsonDocument::fromJson(("[" + text + "]").toUtf8()).array().at(0);
}

QByteArray QtJson(const QJsonObject &object)
{
    // Qt's compact text is the reference that the wire writer must match byte for byte.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Qt's reading of a text: the object, or nothing when Qt refuses it.
std::optional<QJsonObject> QtRead(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A parse error and a top level that is not an object both count as a refusal.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonObject> WireRead(const QByteArray &text)
{
    QJsonObject object;
    // A false return from WireJson::ReadObject is a refusal, mapped to nullopt like QtRead's.
    if (!WireJson::ReadObject(text, object))
        return std::nullopt;
    return object;
}

// A reading as text, for comparisons that show what differs.
QByteArray Reading(const std::optional<QJsonObject> &object)
{
    // Compared as text, so a failing QCOMPARE prints both readings; a refusal prints as the marker
    // text.
    return object ? QtJson(*object) : QByteArray("(refused)");
}

// A text long enough to be read past Qt's parser, made of `piece` repeated.
QString Long(const QString &piece, qsizetype atLeast = WireJson::LongText)
{
    QString text;
    // Whole pieces are added until the UTF-8 size reaches atLeast, so the result can exceed it by
    // up to one piece.
    while (text.toUtf8().size() < atLeast)
        text += piece;
    return text;
}

// Random values of every kind JSON has, texts short and long, with the characters that need
// care: escapes, control characters, DEL, UTF-8 of two to four bytes.
QJsonValue RandomValue(QRandomGenerator &random, int depth)
{
    // The pieces include the control characters 1 and 0x1f, DEL, 0xfffd, and the lone surrogates
    // 0xd800 and 0xdc00, which are not valid on their own.
    static const QStringList pieces{S("a"), S("Sisään "), S("\\"), S("\""), S("\n"), QString(QChar(1)),
                                    QString(QChar(0x7f)), S("€"), S("😀"), S("/"), S("\t"), QString(QChar(0x1f)),
                                    QString(QChar(0xfffd)), S("0123456789abcdef"), S("?"),
                                    QString(QChar(0xd800)), QString(QChar(0xdc00))};
    // Beyond depth 3 only kinds 0 to 5 are drawn, all scalars, so arrays and objects nest at most
    // four levels below the top object.
    const int kind = random.bounded(depth > 3 ? 6 : 8);
    switch (kind) {
    case 0:
        return QJsonValue();
    case 1:
        return random.bounded(2) == 1;
    case 2:
        // Shifting a random 64-bit value right by 0 to 63 bits spreads magnitudes from the full
        // 64-bit range down to single digits.
        return qint64(random.generate64()) >> random.bounded(64);
    case 3:
        // A factor in (-0.5, 0.5) times 10^e with e from -320 to 299 reaches subnormals as well as
        // very large doubles.
        return (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-320, 300));
    case 4:
        // One in four kind-4 values is a single repeated letter, between LongText - 2 and 3 *
        // LongText - 1 characters long, so lengths fall on both sides of the threshold.
        if (random.bounded(4) == 0) // a long plain text (a code list, base64), around the threshold
            return QString(int(random.bounded(WireJson::LongText - 2, 3 * WireJson::LongText)),
                           QChar(u'a' + random.bounded(26)));
        Q_FALLTHROUGH();
    case 5: {
        QString text;
        // One text in ten is built from 500 to 2999 pieces; the others from 0 to 7.
        const int pieceCount = random.bounded(10) == 0 ? random.bounded(500, 3000) : random.bounded(8);
        for (int i = 0; i < pieceCount; ++i)
            text += pieces.at(random.bounded(int(pieces.size())));
        return text;
    }
    case 6: {
        QJsonArray array;
        for (int i = random.bounded(5); i > 0; --i)
            array.append(RandomValue(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        for (int i = random.bounded(5); i > 0; --i)
            object.insert(QStringLiteral("k%1").arg(random.bounded(20)), RandomValue(random, depth + 1));
        return object;
    }
    }
}

} // namespace

// Data-driven slots, each *_data slot feeding its namesake; the last three cover socket error
// codes and the shared network thread.
class TWireTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void xorFilter_data();
    void xorFilter();
    void xorKeyRestarts();
    void xorInPieces();
    void xorBadKey_data();
    void xorBadKey();
    void frameCodecPieces_data();
    void frameCodecPieces();
    void frameCodecLimit_data();
    void frameCodecLimit();
    void frameCodecReadsFromDevice();
    void frameCodecKeepsHeldPayloads();
    void jsonWritesAsQt_data();
    void jsonWritesAsQt();
    void jsonReadsAsQt_data();
    void jsonReadsAsQt();
    void jsonRandomValues();
    void docExamples_data();
    void docExamples();
    void int64_data();
    void int64();
    void ids_data();
    void ids();
    void doubles_data();
    void doubles();
    void dates_data();
    void dates();
    void datesRounding_data();
    void datesRounding();
    void tableRoundTrip();
    void tableMalformed_data();
    void tableMalformed();
    void winsockCodes_data();
    void winsockCodes();
    void everySocketErrorHasItsOwnCode();
    void threadStopRunsWhatWasPosted();
};

void TWireTest::xorFilter_data()
{
    QTest::addColumn<int>("size");
    // Sizes sit on and beside multiples of 16 and of 36 (36, 72, 144), along with zero and a long
    // odd size.
    for (int size : {0, 1, 15, 16, 17, 35, 36, 37, 71, 72, 73, 100, 143, 144, 145, 160, 4099})
        QTest::addRow("%d bytes", size) << size;
}

void TWireTest::xorFilter()
{
    QFETCH(int, size);
    const QByteArray key(WireDefaults::TransportKey);
    // A default-constructed filter must agree with ReferenceXor over WireDefaults::TransportKey.
    const TMyXORFilter filter;
    const QByteArray input = Pattern(size);
    const QByteArray output = filter.ProcessOutput(input);
    // Scrambling never changes the length.
    QCOMPARE(output.size(), input.size());
    QCOMPARE(output, ReferenceXor(input, key));
    QCOMPARE(filter.ProcessInput(input), output);  // both directions are the same operation
    QCOMPARE(filter.ProcessInput(output), input);  // twice gives the input back

    // 26 letters plus 10 digits: another 36-byte key, passed to the constructor.
    const QByteArray otherKey = QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QCOMPARE(TMyXORFilter(otherKey).ProcessOutput(input), ReferenceXor(input, otherKey));
}

void TWireTest::xorKeyRestarts()
{
    const TMyXORFilter filter;
    const QByteArray zeros(80, '\0');
    // Scrambling zeros leaves only the complement of each key byte, so the key stream shows
    // directly. Eighty bytes cover two full key periods and 8 bytes more.
    const QByteArray once = filter.ProcessOutput(zeros);
    // Byte 36 is scrambled with key byte 0 again.
    QCOMPARE(once.mid(36, 36), once.left(36));
    QCOMPARE(quint8(once[36]), quint8(~quint8(WireDefaults::TransportKey[0])));
    // Every buffer (frame) starts at key byte 0: the second frame's payload is scrambled like
    // the first, not continued from where the first ended.
    QCOMPARE(filter.ProcessOutput(zeros.left(40)), once.left(40));
    // The same input twice gives the same bytes: nothing carries over from one call to the next.
    QCOMPARE(filter.ProcessOutput(zeros.left(40)), filter.ProcessOutput(zeros.left(40)));
}

void TWireTest::xorInPieces()
{
    // A payload scrambled piece by piece, each piece told where it starts, equals the payload
    // scrambled whole, whatever the pieces' lengths and key positions.
    const TMyXORFilter filter;
    const QByteArray input = Pattern(5000);
    const QByteArray whole = filter.ProcessOutput(input);
    // Piece lengths below, at and above 36 and its multiples 144 and 180, so pieces start at every
    // kind of key offset.
    for (const int piece : {1, 7, 35, 36, 37, 143, 144, 145, 179, 180, 181, 1000}) {
        QByteArray copied(input.size(), '\0');
        QByteArray inPlace = input;
        // at, the piece's offset in the payload, is passed so that the filter starts at key byte
        // at mod 36.
        for (qsizetype at = 0; at < input.size(); at += piece) {
            // The last piece may be shorter than the others.
            const qsizetype size = qMin<qsizetype>(piece, input.size() - at);
            // First into a separate buffer, then with source and destination in the same memory.
            filter.ApplyTo(copied.data() + at, input.constData() + at, size, at);
            filter.ApplyTo(inPlace.data() + at, inPlace.constData() + at, size, at);
        }
        QCOMPARE(copied, whole);
        QCOMPARE(inPlace, whole);
    }
}

void TWireTest::xorBadKey_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("accepted");
    // Only a key of exactly 36 bytes is accepted; one byte fewer or more is refused.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("35 bytes") << QByteArray(35, 'A') << false;
    QTest::newRow("36 bytes") << QByteArray(36, 'A') << true;
    QTest::newRow("37 bytes") << QByteArray(37, 'A') << false;
}

void TWireTest::xorBadKey()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, accepted);
    // Construction alone decides: a refused key throws TException, and its message must name the
    // required length 36.
    bool threw = false;
    try {
        TMyXORFilter filter(key);
    } catch (const TException &e) {
        threw = true;
        QVERIFY(e.Message().contains(QLatin1String("36")));
    }
    QCOMPARE(threw, !accepted);
}

void TWireTest::frameCodecPieces_data()
{
    QTest::addColumn<int>("piece");
    // Pieces of 1 and 3 bytes split even the 4-byte length header, while 4 and 5 end on it and
    // just past it. 1 << 20 is larger than the 70023-byte stream, so everything arrives in one
    // Feed.
    for (int piece : {1, 3, 4, 5, 7, 1000, 4096, 1 << 20})
        QTest::addRow("pieces of %d", piece) << piece;
}

void TWireTest::frameCodecPieces()
{
    QFETCH(int, piece);
    // The empty payload gives a frame that is only its header.
    const QList<QByteArray> payloads{QByteArray(), Pattern(5), Pattern(70000), QByteArray("{}")};
    QByteArray stream;
    for (const QByteArray &payload : payloads)
        stream += TFrameCodec::EncodeUnchecked(payload);

    // However the bytes are split or coalesced, the same frames come out in order.
    TFrameCodec codec;
    QList<QByteArray> received;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        // mid clamps the last piece to the bytes that remain.
        codec.Feed(stream.mid(at, piece));
        QByteArray payload;
        // One Feed can complete several frames or none, so Next is drained until it stops
        // returning Frame.
        while (codec.Next(payload) == TFrameCodec::TStatus::Frame)
            received.append(payload);
    }
    QCOMPARE(received, payloads);
    QVERIFY(!codec.HasPartial());
}

void TWireTest::frameCodecLimit_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("payloadBytes");
    QTest::addColumn<bool>("tooLarge");

    // The header is the payload length in four big-endian bytes: 00 00 00 64 is 100, exactly the
    // codec's limit, and 00 00 00 65 is 101.
    QTest::newRow("at the limit") << QByteArray::fromHex("00000064") << 100 << false;
    QTest::newRow("one above") << QByteArray::fromHex("00000065") << 0 << true;
    QTest::newRow("largest length") << QByteArray::fromHex("ffffffff") << 0 << true;
    // Four ASCII bytes read as a length give a number above a billion, far past the limit, so the
    // text is refused at once.
    QTest::newRow("text instead of a frame") << QByteArray("GET ") << 0 << true;
}

void TWireTest::frameCodecLimit()
{
    QFETCH(QByteArray, header);
    QFETCH(int, payloadBytes);
    QFETCH(bool, tooLarge);

    // 100 is the largest payload this codec accepts.
    TFrameCodec codec(100);
    codec.Feed(header); // an oversized frame is refused from its header, before any payload
    QByteArray payload;
    // An accepted header with no payload behind it yet asks for more.
    QCOMPARE(codec.Next(payload), tooLarge ? TFrameCodec::TStatus::TooLarge : TFrameCodec::TStatus::NeedMore);
    if (!tooLarge) {
        codec.Feed(Pattern(payloadBytes));
        QCOMPARE(codec.Next(payload), TFrameCodec::TStatus::Frame);
        QCOMPARE(payload, Pattern(payloadBytes));
    }
    // The sender side refuses to write what a receiver would refuse.
    QCOMPARE(codec.Encode(Pattern(100)).size(), 104);
    QVERIFY_THROWS_EXCEPTION(EWireProtocolError, codec.Encode(Pattern(101)));
}

namespace {

// A socket as the codec sees it: bytes arrive in portions, and only what arrived is available.
class TArrivals : public QIODevice
{
public:
    // Holds the whole stream from the start; only Arrive makes parts of it readable.
    explicit TArrivals(QByteArray data)
        : m_data(std::move(data))
    {
        // Unbuffered keeps QIODevice from reading ahead into its own buffer, so each read reaches
        // readData and sees only what has arrived.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Clamped to the data size, so a large portion simply delivers the rest.
    void Arrive(qint64 bytes) { m_arrived = qMin<qint64>(m_data.size(), m_arrived + bytes); }
    bool AllArrived() const { return m_arrived == m_data.size(); }
    // Sequential like a socket: there is no size to query and no seeking.
    bool isSequential() const override { return true; }
    // Bytes that have arrived but were not yet read, plus any bytes the base class still holds
    // itself.
    qint64 bytesAvailable() const override { return m_arrived - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Never reads past what has arrived. Returning 0 when nothing new is there means no data
        // yet; -1 would be an error.
        const qint64 size = qMin(maxSize, m_arrived - m_read);
        std::memcpy(data, m_data.constData() + m_read, size_t(size));
        m_read += size;
        return size;
    }
    // Writes are refused with -1, because the device is read-only.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_arrived = 0;
    qint64 m_read = 0;
};

} // namespace

void TWireTest::frameCodecReadsFromDevice()
{
    // Frames larger than the codec's first buffer step (1 MiB) grow as their bytes arrive.
    const QList<QByteArray> payloads{QByteArray(), Pattern(5), Pattern(70000), Pattern(3 << 20), QByteArray("{}")};
    QByteArray stream;
    for (const QByteArray &payload : payloads)
        stream += TFrameCodec::EncodeUnchecked(payload);
    // Portions of 1 and 3 bytes split headers; 1 << 22 (4 MiB) is more than the whole stream, so
    // it all arrives at once.
    for (const qint64 portion : {qint64(1), qint64(3), qint64(4099), qint64(1) << 22}) {
        TArrivals device(stream);
        TFrameCodec codec;
        QList<QByteArray> received;
        // After each arrival every complete frame is read, and the loop must end on NeedMore,
        // never on an error.
        while (!device.AllArrived()) {
            device.Arrive(portion);
            TFrameCodec::TStatus status;
            while ((status = codec.ReadFrom(device)) == TFrameCodec::TStatus::Frame)
                received.append(codec.Payload());
            QCOMPARE(status, TFrameCodec::TStatus::NeedMore);
        }
        QCOMPARE(received, payloads);
        QVERIFY(!codec.HasPartial());
        // Once the last frame has been taken, nothing stays buffered.
        QCOMPARE(codec.BufferedSize(), 0);
    }

    // An oversized frame is refused from its header, and stays refused.
    TArrivals device(TFrameCodec::EncodeUnchecked(Pattern(101)));
    // Only the 4 header bytes are available.
    device.Arrive(4);
    TFrameCodec codec(100);
    QCOMPARE(codec.ReadFrom(device), TFrameCodec::TStatus::TooLarge);
    // The refused length is still reported: 101, as the header gives it.
    QCOMPARE(codec.AnnouncedSize(), 101);
    device.Arrive(101);
    QCOMPARE(codec.ReadFrom(device), TFrameCodec::TStatus::TooLarge);
}

void TWireTest::frameCodecKeepsHeldPayloads()
{
    const QByteArray first = Pattern(1000);
    const QByteArray second(1000, 'b');
    const QByteArray third(1000, 'c');
    TArrivals device(TFrameCodec::EncodeUnchecked(first) + TFrameCodec::EncodeUnchecked(second)
                     + TFrameCodec::EncodeUnchecked(third));
    // 1 << 20 bytes is more than the three 1004-byte frames, so everything is available.
    device.Arrive(1 << 20);
    TFrameCodec codec;

    // A payload somebody still holds is never written over by the next frame...
    QCOMPARE(codec.ReadFrom(device), TFrameCodec::TStatus::Frame);
    // held is an implicitly shared copy of the payload, not a deep copy.
    const QByteArray held = codec.Payload();
    QCOMPARE(codec.ReadFrom(device), TFrameCodec::TStatus::Frame);
    QCOMPARE(held, first);
    QCOMPARE(codec.Payload(), second);

    // ...while a payload nobody holds lends its memory to the next one.
    const char *memory = codec.Payload().constData();
    QCOMPARE(codec.ReadFrom(device), TFrameCodec::TStatus::Frame);
    QCOMPARE(codec.Payload(), third);
    // The same address shows that the third frame was written into the second's memory.
    QCOMPARE(codec.Payload().constData(), memory);
}

void TWireTest::jsonWritesAsQt_data()
{
    QTest::addColumn<QJsonObject>("object");

    QTest::newRow("empty") << QJsonObject();
    QTest::newRow("literals") << QJsonObject{{S("t"), true}, {S("f"), false}, {S("n"), QJsonValue()}};
    // Every character that JSON escapes by name, the control characters 1 and 0x1f, and DEL 0x7f,
    // which JSON does not require to be escaped. The writer must match Qt on each.
    QTest::newRow("escapes") << QJsonObject{{S("t"), QString(S("\"\\/\b\f\n\r\t") + QChar(1) + QChar(0x1f) + QChar(0x7f))}};
    QTest::newRow("UTF-8") << QJsonObject{{S("t"), S("Käyttäjätunnus € 😀")}};
    // Qt writes a lone surrogate as an escape; QCborValue would make it a '?'.
    QTest::newRow("lone surrogate") << QJsonObject{{S("t"), QString(S("a?") + QChar(0xd800) + S("b"))}};
    QTest::newRow("lone surrogate deep") << QJsonObject{
        {S("a"), QJsonArray{1, QJsonObject{{S("b?"), S("?")}, {S("c"), QJsonArray{S("x"), QString(QChar(0xdc00))}}}}}};
    // The lone surrogate sits in a key, next to a key that is a real question mark.
    QTest::newRow("lone surrogate in a key") << QJsonObject{{QString(QChar(0xd800)), 1}, {S("?"), 2}};
    // Genuine question marks in keys and values must come out unchanged.
    QTest::newRow("question marks") << QJsonObject{{S("t?"), S("Onko?")}, {S("a"), QJsonArray{S("?"), S("??")}}};
    QTest::newRow("replacement character") << QJsonObject{{S("t"), QString(QChar(0xfffd))}};
    // Keys with non-ASCII text, a quote, nothing at all, and a newline.
    QTest::newRow("keys") << QJsonObject{{S("ä"), 1}, {S("a\"b"), 2}, {S(""), 3}, {S("k\n"), 4}};
    // The 64-bit extremes, 2^53 + 1 (which a double cannot hold), an integral double and minus
    // zero: the writer must print each number exactly as Qt does.
    QTest::newRow("integers") << QJsonObject{{S("a"), 0},
                                             {S("b"), -1},
                                             {S("max"), std::numeric_limits<qint64>::max()},
                                             {S("min"), std::numeric_limits<qint64>::min()},
                                             {S("2^53+1"), qint64(9007199254740993LL)},
                                             {S("integral double"), 12.0},
                                             {S("minus zero"), -0.0}};
    // Short decimals that need the shortest round-trip form, large and tiny magnitudes, the
    // smallest subnormal and the largest finite double.
    QTest::newRow("doubles") << QJsonObject{{S("a"), 1.5},   {S("b"), 0.1},     {S("c"), 1e300},
                                            {S("d"), 1e21},  {S("e"), 5e-324},  {S("f"), -2.5e-7},
                                            {S("g"), 60.1699}, {S("h"), 45292.375}, {S("i"), 1.7976931348623157e308}};
    // JSON has no NaN or infinity; whatever Qt writes for them, the writer must write too.
    QTest::newRow("not finite") << QJsonObject{{S("nan"), std::numeric_limits<double>::quiet_NaN()},
                                               {S("inf"), std::numeric_limits<double>::infinity()}};
    QTest::newRow("nested") << QJsonObject{
        {S("a"), QJsonArray{QJsonArray(), QJsonObject(), QJsonArray{1, QJsonArray{2, QJsonObject{{S("x"), S("y")}}}}}},
        {S("b"), QJsonObject{{S("c"), QJsonObject{{S("d"), QJsonArray()}}}}}};
    QString quotes;
    // Every 15th of the 5000 characters is a quote (334 in all), and the rest cycle from a to z,
    // so escapes fall at many offsets within one long text.
    for (int i = 0; i < 5000; ++i)
        quotes += i % 15 == 0 ? QChar(u'"') : QChar(u'a' + i % 26);
    QTest::newRow("long text, a quote in every block") << QJsonObject{{S("t"), quotes}};
    // At least 100000 UTF-8 bytes, each piece mixing two-byte and four-byte sequences.
    QTest::newRow("long UTF-8 text") << QJsonObject{{S("t"), Long(S("Sisään 😀"), 100000)}};
    // The table message of the fetch-result example, read by Qt.
    QTest::newRow("protocol example")
        << QJsonDocument::fromJson(
               "{\"id\":4,\"ownerData\":1,\"table\":{\"$table\":{\"fields\":[{\"name\":\"KOODI\",\"size\":0,\"type\":"
               "\"int32\"},{\"name\":\"NIMI\",\"size\":40,\"type\":\"text\"}],\"rows\":[[1,\"Sisään\"]]}},\"type\":"
               "\"result\"}")
               .object();
}

void TWireTest::jsonWritesAsQt()
{
    QFETCH(QJsonObject, object);
    // Qt's compact text is what both the plain write and the frame must contain.
    const QByteArray expected = QtJson(object);
    QCOMPARE(WireJson::Write(object), expected);

    // As a frame: the length, then the same bytes, in whatever the buffer held before; and
    // scrambled as it is written.
    QByteArray frame(100, 'x');
    WireJson::WriteFrame(object, frame);
    QCOMPARE(frame, TFrameCodec::EncodeUnchecked(expected));
    const TMyXORFilter filter;
    // The filter scrambles only the payload; the length header in front of it stays plain.
    WireJson::WriteFrame(object, frame, &filter);
    QCOMPARE(frame, TFrameCodec::EncodeUnchecked(filter.ProcessOutput(expected)));
}

void TWireTest::jsonReadsAsQt_data()
{
    QTest::addColumn<QByteArray>("text");

    // Both texts reach at least WireJson::LongText UTF-8 bytes, so the reader treats each as a
    // long text; the yz piece keeps other different from plain.
    const QByteArray plain = Long(S("x")).toUtf8();
    const QByteArray other = Long(S("yz")).toUtf8();
    const QByteArray q = "\"";
    QTest::newRow("short") << QByteArray("{\"a\":[1,\"b\",{\"c\":null}]}");
    // Long texts inside arrays, deep in objects, several in one row and as keys, so every place a
    // value or key can sit is tried.
    QTest::newRow("long text in an array") << "{\"params\":[" + q + plain + q + "],\"type\":\"call\"}";
    QTest::newRow("long text deep in objects") << "{\"a\":{\"b\":{\"c\":" + q + plain + q + "}},\"d\":1}";
    QTest::newRow("several in arrays") << "{\"rows\":[[" + q + plain + q + ",1," + q + other + q + "],[\"s\"," + q
                                              + other + q + "]],\"z\":[" + q + plain + q + "]}";
    QTest::newRow("long texts in a long array")
        << "{\"a\":[" + QByteArray("1,{\"b\":[]},\"s\",").repeated(100) + q + plain + q + ",2," + q + other + q + "]}";
    QTest::newRow("long key") << "{" + q + plain + q + ":1," + q + other + q + ":" + q + plain + q + "}";
    QTest::newRow("escapes") << "{\"t\":\"" + plain + "\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e4\\ud83d\\ude00\\u0041\"}";
    QTest::newRow("UTF-8") << "{\"t\":\"" + Long(S("Sisään 😀 ")).toUtf8() + "\"}";
    // Bad UTF-8, cut-off UTF-8, a raw control character, a lone surrogate escape and an unknown
    // escape, each after a long text. Whatever Qt decides, the reader must decide the same.
    QTest::newRow("invalid UTF-8") << "{\"t\":\"" + plain + "\xff\xfe\"}";
    QTest::newRow("truncated UTF-8") << "{\"t\":\"" + plain + "\xc3\"}";
    QTest::newRow("raw control character") << "{\"t\":\"" + plain + "\x01\"}";
    QTest::newRow("lone surrogate escape") << "{\"t\":\"" + plain + "\\ud800\"}";
    QTest::newRow("bad escape") << "{\"t\":\"" + plain + "\\x\"}";
    QTest::newRow("unterminated") << "{\"t\":\"" + plain;
    // Qt refuses any top level other than an object, and the reader must refuse it as well.
    QTest::newRow("text at the top") << q + plain + q;
    QTest::newRow("array at the top") << "[" + q + plain + q + "]";
    // Whichever value Qt keeps for a repeated key, the reader must keep the same one, also when
    // the duplicates are objects far apart or the later value is short.
    QTest::newRow("duplicate keys") << "{\"a\":" + q + plain + q + ",\"a\":" + q + other + q + "}";
    QTest::newRow("duplicate keys apart") << "{\"a\":{\"x\":" + q + plain + q + "},\"b\":" + q + other + q
                                                 + ",\"a\":{\"y\":" + q + other + q + "}}";
    QTest::newRow("duplicate key, short text last") << "{\"a\":" + q + plain + q + ",\"a\":\"s\"}";
    // A text that reads like the placeholder the long text leaves behind.
    QTest::newRow("placeholder lookalike") << "{\"a\":" + q + plain + q + ",\"a\":\"\\u00000\",\"b\":\"\\u00001\"}";
    // Syntax errors placed after a long text.
    QTest::newRow("comma after the last") << "{\"a\":" + q + plain + q + ",}";
    QTest::newRow("wrong bracket") << "{\"a\":[" + q + plain + q + "}}";
    QTest::newRow("garbage after") << "{\"a\":" + q + plain + q + "}x";
    QTest::newRow("missing colon") << "{\"a\" " + q + plain + q + "}";
    // 3001 numbers, and then 5000 spaces: long runs that contain no text at all.
    QTest::newRow("long number run") << "{\"n\":[" + QByteArray("1,").repeated(3000) + "1]}";
    QTest::newRow("long white space") << "{\"n\":" + QByteArray(5000, ' ') + "1,\"t\":" + q + plain + q + "}";
}

void TWireTest::jsonReadsAsQt()
{
    QFETCH(QByteArray, text);
    // Qt's reading, acceptance or refusal, is what the wire reader must give.
    const QByteArray expected = Reading(QtRead(text));
    QCOMPARE(Reading(WireRead(text)), expected);

    // The same received scrambled, unscrambled on the way.
    const TMyXORFilter filter;
    // The same text scrambled; ReadObject is given the filter to undo it before parsing.
    QByteArray payload = filter.ProcessOutput(text);
    QJsonObject object;
    const bool read = WireJson::ReadObject(payload, object, &filter);
    // A false return is a refusal and is compared the same way.
    QCOMPARE(Reading(read ? std::optional(object) : std::nullopt), expected);
}

void TWireTest::jsonRandomValues()
{
    // Writing as Qt writes and reading as Qt reads, also for texts with a byte changed (a
    // quote, a backslash or a bracket more or less changes what is a text and what is not).
    QRandomGenerator random(20240611);
    const TMyXORFilter filter;
    for (int round = 0; round < 300; ++round) {
        QJsonObject object;
        // Keys k1 up to k5, with a random count from 1 to 5.
        for (int i = random.bounded(1, 6); i > 0; --i)
            object.insert(QStringLiteral("k%1").arg(i), RandomValue(random, 0));
        const QByteArray text = QtJson(object);
        QCOMPARE(WireJson::Write(object), text);
        QCOMPARE(Reading(WireRead(text)), Reading(QtRead(text)));
        static const char changes[] = {'"', '\\', '{', '}', '[', ']', ',', ':', 'u', '\xc3'};
        for (int m = 0; m < 4; ++m) {
            QByteArray changed = text;
            // The text has at least one key, so it is never empty and the range is positive.
            const qsizetype at = random.bounded(text.size());
            const char c = changes[random.bounded(int(sizeof changes))];
            // The byte at that position is replaced, or the new byte is inserted before it, or it
            // is deleted.
            switch (random.bounded(3)) {
            case 0:
                changed[at] = c;
                break;
            case 1:
                changed.insert(at, c);
                break;
            default:
                changed.remove(at, 1);
                break;
            }
            const QByteArray expected = Reading(QtRead(changed));
            QCOMPARE(Reading(WireRead(changed)), expected);
            QByteArray payload = filter.ProcessOutput(changed);
            QJsonObject read;
            QCOMPARE(Reading(WireJson::ReadObject(payload, read, &filter) ? std::optional(read) : std::nullopt),
                     expected);
        }
    }
}

void TWireTest::docExamples_data()
{
    // Whether the payload goes out scrambled with the default transport key; the 4-byte header
    // never is.
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("hex");

    // The same bytes as in docs/protocol.md, section Examples.
    QTest::newRow("hello") << false << QByteArray("{\"filters\":[\"MyXOR\"],\"protocol\":\"tikla-wire\",\"type\":\"hello\",\"version\":1}")
                       << QByteArray("00 00 00 48 7b 22 66 69 6c 74 65 72 73 22 3a 5b "
                                     "22 4d 79 58 4f 52 22 5d 2c 22 70 72 6f 74 6f 63 "
                                     "6f 6c 22 3a 22 74 69 6b 6c 61 2d 77 69 72 65 22 "
                                     "2c 22 74 79 70 65 22 3a 22 68 65 6c 6c 6f 22 2c "
                                     "22 76 65 72 73 69 6f 6e 22 3a 31 7d");
    QTest::newRow("hello-answer") << false << QByteArray("{\"filters\":[\"MyXOR\"],\"type\":\"hello\",\"version\":1}")
                       << QByteArray("00 00 00 30 7b 22 66 69 6c 74 65 72 73 22 3a 5b "
                                     "22 4d 79 58 4f 52 22 5d 2c 22 74 79 70 65 22 3a "
                                     "22 68 65 6c 6c 6f 22 2c 22 76 65 72 73 69 6f 6e "
                                     "22 3a 31 7d");
    QTest::newRow("open") << true << QByteArray("{\"client\":{\"program\":\"tikla\",\"version\":\"1.0.1025.1\"},\"id\":1,\"password\":\"0c9669ec677a29edba9daea8a68227df\",\"type\":\"open\",\"user\":\"demo@tikla.example\"}")
                       << QByteArray("00 00 00 94 d7 8a cf a4 a2 a9 d9 c9 8a 8b d1 95 "
                                     "cb cc d4 df c3 c9 a4 9e 97 98 c2 d7 ad a3 db 8b "
                                     "9b 92 c1 db c0 bc d8 a8 c2 8a 96 ea fa e2 87 93 "
                                     "99 81 98 82 95 8f 99 c5 9d 8a a0 d8 8f 80 87 92 "
                                     "e4 bf db da c4 c7 d8 cc d6 ed 8b e5 9c cb cf f9 "
                                     "fc f9 d5 84 cb 81 cc 86 d9 88 da 80 82 99 aa 8f "
                                     "94 83 d3 8c f0 f6 8d 9e 85 86 81 8f 90 e3 93 b3 "
                                     "d5 d8 c9 ea f1 ee d8 cd cd df 88 9b 99 cb c8 dd "
                                     "c3 8a f3 9e c9 df db d1 86 bb d3 c2 db d1 99 db "
                                     "ca ae dc b7 c0 cd 8e b5");
    QTest::newRow("opened") << true << QByteArray("{\"id\":1,\"sessionId\":\"5b0f8a52-8c1e-4d7a-9a43-0e6f2c1d3b77\",\"sessionName\":\"demo-1\",\"type\":\"opened\"}")
                       << QByteArray("00 00 00 62 d7 8a c5 ac e9 f6 86 91 8a c2 cf c4 "
                                     "c8 d7 d4 d6 f8 cc eb 86 8f 8f d4 8e a0 f7 db 9c "
                                     "85 9d 8f dd 83 aa 9c f3 c8 9f cd e5 f2 ad 83 8e "
                                     "85 81 cf 81 dd 8c d8 89 d5 9b ab 8b 9a 98 9a 9c "
                                     "b5 aa c9 da de df d9 f0 d3 a2 d4 e5 96 8a c8 ad "
                                     "a6 a3 9a 8c 8a 9d 88 c3 c2 ce de 9a 8b 8a a6 cc "
                                     "c8 d4 d3 da e4 b2");
    QTest::newRow("call-plain") << false << QByteArray("{\"id\":2,\"method\":\"TLeimausServerMethods.GetVersion\",\"params\":[],\"requestId\":\"r-1\",\"type\":\"call\"}")
                       << QByteArray("00 00 00 60 7b 22 69 64 22 3a 32 2c 22 6d 65 74 "
                                     "68 6f 64 22 3a 22 54 4c 65 69 6d 61 75 73 53 65 "
                                     "72 76 65 72 4d 65 74 68 6f 64 73 2e 47 65 74 56 "
                                     "65 72 73 69 6f 6e 22 2c 22 70 61 72 61 6d 73 22 "
                                     "3a 5b 5d 2c 22 72 65 71 75 65 73 74 49 64 22 3a "
                                     "22 72 2d 31 22 2c 22 74 79 70 65 22 3a 22 63 61 "
                                     "6c 6c 22 7d");
    QTest::newRow("call") << true << QByteArray("{\"id\":2,\"method\":\"TLeimausServerMethods.GetVersion\",\"params\":[],\"requestId\":\"r-1\",\"type\":\"call\"}")
                       << QByteArray("00 00 00 60 d7 8a c5 ac e9 f6 85 91 8a dc cf c3 "
                                     "d3 d1 df 9a 8b 8a 9d f0 c8 d3 db df b3 bc e9 cc "
                                     "c5 c6 d2 cc ff aa c5 af c3 cc df e6 8c a9 c3 eb "
                                     "cd c3 d9 de d4 d0 99 94 93 d8 a8 ce cc d7 c5 9c "
                                     "fc 94 e7 85 95 c2 d2 cf c7 aa c2 b3 e5 cc 8e f2 "
                                     "e9 be 9a 8c 8a 9d 88 c3 c2 ce de 9a 8b 8a aa dd "
                                     "c1 d6 94 c3");
    QTest::newRow("result") << true << QByteArray("{\"id\":2,\"type\":\"result\",\"values\":[30]}")
                       << QByteArray("00 00 00 26 d7 8a c5 ac e9 f6 85 91 8a c5 d3 c7 "
                                     "de 9c 81 9a c3 cd ba c9 c1 ce 94 92 e4 b9 db c5 "
                                     "c2 d5 c4 9c 88 94 82 f7 f1 d5");
    QTest::newRow("call-values") << true << QByteArray("{\"id\":3,\"method\":\"TLeimausServerMethods.SignInEx\",\"params\":[12,45292.375,1,\"+0120\",60.1699,24.9384,\"\"],\"requestId\":\"r-2\",\"type\":\"call\"}")
                       << QByteArray("00 00 00 87 d7 8a c5 ac e9 f6 84 91 8a dc cf c3 "
                                     "d3 d1 df 9a 8b 8a 9d f0 c8 d3 db df b3 bc e9 cc "
                                     "c5 c6 d2 cc ff aa c5 af c3 cc df e6 98 a5 d0 d3 "
                                     "e1 df ef cf 99 92 99 c8 d0 da a8 d1 de 98 8c e5 "
                                     "f7 fd 96 9d 82 82 8e 8c 9c fc 86 f2 80 99 80 ea "
                                     "e0 fc 86 8f 98 93 86 81 8b 90 8a 8e 88 91 e5 8e "
                                     "99 94 8f 8d fe fb 96 8b 95 ed 9b 9c c0 aa c0 b2 "
                                     "c9 db d8 81 af ee 8d 9f da 9c 98 95 97 9c cf c1 "
                                     "c1 cd eb 86 8f d9 d7 d2 aa ed c7");
    QTest::newRow("error") << true << QByteArray("{\"code\":12,\"id\":1,\"message\":\"Käyttäjätunnus tai salasana ei kelpaa.\",\"type\":\"error\"}")
                       << QByteArray("00 00 00 57 d7 8a cf a7 af a9 95 87 99 83 86 95 "
                                     "d2 da 99 82 80 84 eb d1 c8 c9 c5 df a1 aa 98 93 "
                                     "95 fb 74 1a cb bb c5 04 08 c2 6f 6c bf b9 d9 d3 "
                                     "dd c2 8a c3 da d7 9b cb d0 c4 a8 cf cc d4 d7 9e "
                                     "a3 a6 9a c2 d2 dc c7 df d3 e1 93 eb 8e dc d5 b8 "
                                     "ae ee 8d 9f cd c3 d8 d8 c9 9c c6");
    QTest::newRow("fetch") << true << QByteArray("{\"id\":4,\"ownerData\":1,\"provider\":\"DSPSyykoodit\",\"requestId\":\"r-3\",\"type\":\"fetch\"}")
                       << QByteArray("00 00 00 51 d7 8a c5 ac e9 f6 83 91 8a de dd d9 "
                                     "de cc ff d9 c5 c9 eb 86 9c 96 94 ce b4 a0 cc c0 "
                                     "d3 d5 c5 9c 88 ed f5 94 fc fb d5 b1 a0 a3 d8 d9 "
                                     "c1 c5 88 9b 99 cc de c9 c4 cd ba c8 e4 de 94 84 "
                                     "e4 bd 97 9a 95 9c 95 ca cb bf d4 e5 96 8a ca ad "
                                     "bf af df 9f d5");
    QTest::newRow("fetch-result") << true << QByteArray("{\"id\":4,\"ownerData\":1,\"table\":{\"$table\":{\"fields\":[{\"name\":\"KOODI\",\"size\":0,\"type\":\"int32\"},{\"name\":\"NIMI\",\"size\":40,\"type\":\"text\"}],\"rows\":[[1,\"Sisään\"]]}},\"type\":\"result\"}")
                       << QByteArray("00 00 00 af d7 8a c5 ac e9 f6 83 91 8a de dd d9 "
                                     "de cc ff d9 c5 c9 eb 86 9c 96 94 ca a7 ad d6 cc "
                                     "95 8a cc 9c 96 bb d0 a5 c0 cd 8e f2 b0 ee d1 d4 "
                                     "cd dd ce c4 99 84 e0 c3 93 c6 a8 d1 c8 98 8c 9c "
                                     "8d 80 f5 ed fe 92 9b 9c c1 a6 cb a2 8e 92 9c e4 "
                                     "e9 b8 ce cd cd 93 90 95 d2 d0 cf 8b 83 8a b4 90 "
                                     "d6 98 d8 df ab aa 98 93 95 fe fe f3 fb ed 9d e5 "
                                     "df c1 d6 ad e9 f6 83 8d 84 93 de ce cb db 99 82 "
                                     "93 dc ac c4 d9 98 cb e3 ea ed c8 c6 c0 c3 95 84 "
                                     "e9 94 80 eb 8e fb c5 bb 08 68 74 19 c6 93 f7 ea "
                                     "c6 c3 97 9a c5 d1 b9 d9 8f 80 94 cc a3 bc cf c5 "
                                     "c3 92 ca");
    QTest::newRow("notify") << true << QByteArray("{\"arg\":\"Hnro=12\",\"callbackId\":\"cb-1\",\"nid\":1,\"type\":\"notify\"}")
                       << QByteArray("00 00 00 3d d7 8a cd ba ac ee 8d 9f e0 df d8 d8 "
                                     "86 8f 89 9a 9d 8a aa dd c1 d6 d4 df a5 a4 f3 cd "
                                     "95 8a 95 dd d0 e2 80 e5 80 8a c2 a1 af ee 8d 8c "
                                     "84 93 de ce cb db 99 82 93 c6 a6 c8 c4 dc cf 9c "
                                     "bb");
    QTest::newRow("notified") << true << QByteArray("{\"nid\":1,\"result\":true,\"type\":\"notified\"}")
                       << QByteArray("00 00 00 29 d7 8a c2 a1 af ee 8d 8c 84 93 d8 d2 "
                                     "c8 cb d7 cc 93 92 bd ce d8 df 9a 9c b2 b6 ca cc "
                                     "95 8a 95 d0 dd bb d8 a1 c5 cd c8 ea b6");
}

void TWireTest::docExamples()
{
    QFETCH(bool, filtered);
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, hex);

    // fromHex skips the spaces between the pairs.
    const QByteArray frame = QByteArray::fromHex(hex);
    const TMyXORFilter filter;

    // Encoding the message as client and server do gives exactly the bytes.
    QJsonObject message;
    // The example text must parse and must not be empty.
    QVERIFY(WireJson::ReadObject(json, message));
    QVERIFY(!message.isEmpty());
    // The example is already in the exact form the writer produces, byte for byte.
    QCOMPARE(WireJson::Write(message), json);
    QByteArray written;
    WireJson::WriteFrame(message, written);
    if (filtered)
        filter.Apply(written.data() + WireProtocol::FrameHeaderSize, written.size() - WireProtocol::FrameHeaderSize);
    // Compared as spaced hex, so a mismatch prints readable bytes.
    QCOMPARE(written.toHex(' '), frame.toHex(' '));

    // Decoding the bytes as they do gives the message.
    TArrivals device(frame);
    // The whole frame is available at once.
    device.Arrive(frame.size());
    TFrameCodec codec;
    QCOMPARE(codec.ReadFrom(device), TFrameCodec::TStatus::Frame);
    // A reference, so the filter unscrambles the codec's own payload in place.
    QByteArray &received = codec.Payload();
    if (filtered)
        filter.Apply(received);
    QJsonObject decoded;
    QVERIFY(WireJson::ReadObject(received, decoded));
    QCOMPARE(decoded, message);

    // And the document shows the same bytes.
    QFile doc(QStringLiteral(TIKLA_PROTOCOL_DOC));
    QVERIFY2(doc.open(QIODevice::ReadOnly), qPrintable(doc.fileName()));
    const QString text = QString::fromUtf8(doc.readAll());
    // Finds the marker comment carrying the row's data tag, followed by a fenced block of only hex
    // digits, spaces and newlines, and captures the block.
    const QRegularExpression block(
        QStringLiteral("<!-- example: %1 -->\\s*```\\n([0-9a-f \\n]*)```").arg(QString::fromLatin1(QTest::currentDataTag())));
    const QRegularExpressionMatch match = block.match(text);
    QVERIFY2(match.hasMatch(), QTest::currentDataTag());
    // Both sides pass through fromHex and toHex, so the document's line breaks and spacing do not
    // matter.
    QCOMPARE(QByteArray::fromHex(match.captured(1).toLatin1()).toHex(' '), frame.toHex(' '));
}

void TWireTest::int64_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("json");

    // An int64 is written as decimal text in quotes.
    QTest::newRow("zero") << qint64(0) << "\"0\"";
    QTest::newRow("negative") << qint64(-42) << "\"-42\"";
    // 2^53 + 1 is the first integer a double cannot hold; a plain JSON number would lose it.
    QTest::newRow("2^53 + 1") << qint64(9007199254740993LL) << "\"9007199254740993\"";
    // Four 16-bit fields holding 1, 2, 3 and 5, packed from the top, as the row name reads.
    QTest::newRow("version 1.2.3.5") << qint64(0x0001000200030005LL) << "\"281483566841861\"";
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "\"9223372036854775807\"";
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "\"-9223372036854775808\"";
}

void TWireTest::int64()
{
    QFETCH(qint64, value);
    QFETCH(QString, json);
    QCOMPARE(JsonText(TWireValue::FromInt64(value)), json);
    bool ok = false;
    QCOMPARE(TWireValue::ToInt64(ParseJson(json), &ok), value);
    QVERIFY(ok);

    // Lenient readers take an integral number within 2^53, nothing else.
    QCOMPARE(TWireValue::ToInt64(QJsonValue(42), &ok), 42);
    QVERIFY(ok);
    // Refused: a fraction, 2^54 (beyond 2^53), text with trailing letters, empty text, a bool and
    // null. Each must clear ok, which the previous call left true.
    for (const QJsonValue &bad : {QJsonValue(1.5), QJsonValue(18014398509481984.0), QJsonValue(S("12x")),
                                  QJsonValue(S("")), QJsonValue(true), QJsonValue()}) {
        TWireValue::ToInt64(bad, &ok);
        QVERIFY2(!ok, qPrintable(JsonText(bad)));
    }
}

void TWireTest::ids_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("id");

    // ToId gives back a non-negative integral number up to 2^53 unchanged, and -1 for anything
    // else.
    QTest::newRow("zero") << QJsonValue(0) << qint64(0);
    QTest::newRow("2^53") << QJsonValue(9007199254740992.0) << qint64(9007199254740992LL);
    // -1 comes back as -1, the same value that every refusal gives.
    QTest::newRow("negative") << QJsonValue(-1) << qint64(-1);
    QTest::newRow("fraction") << QJsonValue(1.5) << qint64(-1);
    QTest::newRow("huge") << QJsonValue(1e300) << qint64(-1);
    // Numeric text is refused here, unlike ToInt64's quoted decimals.
    QTest::newRow("text") << QJsonValue(S("5")) << qint64(-1);
    // Undefined is what QJsonObject::value returns for a missing key.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(-1);
}

void TWireTest::ids()
{
    // Request, stream and notification ids from the network are checked before use.
    QFETCH(QJsonValue, value);
    QFETCH(qint64, id);
    QCOMPARE(TWireValue::ToId(value), id);
}

void TWireTest::doubles_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("json");

    QTest::newRow("fraction") << 60.1699 << "60.1699";
    // An integral double is written without a fraction.
    QTest::newRow("integral") << 12.0 << "12";
    // Values that a JSON number cannot carry go as an object holding a $double text.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "{\"$double\":\"NaN\"}";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "{\"$double\":\"Infinity\"}";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "{\"$double\":\"-Infinity\"}";
}

void TWireTest::doubles()
{
    QFETCH(double, value);
    QFETCH(QString, json);
    QCOMPARE(JsonText(TWireValue::FromDouble(value)), json);
    bool ok = false;
    const double back = TWireValue::ToDouble(ParseJson(json), &ok);
    QVERIFY(ok);
    // NaN never equals itself, so it is checked with isnan.
    if (std::isnan(value))
        QVERIFY(std::isnan(back));
    else
        QCOMPARE(back, value);
    // The spelling must match exactly: lower-case nan is refused.
    TWireValue::ToDouble(ParseJson(S("{\"$double\":\"nan\"}")), &ok);
    QVERIFY(!ok);
}

void TWireTest::dates_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QDateTime>("dateTime");

    const auto at = [](int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0) {
        // The rows are local wall-clock times; the last check repeats them in UTC.
        return QDateTime(QDate(y, m, d), QTime(h, min, s, ms));
    };
    // Day 0 is 1899-12-30 at midnight. The whole part counts days from it, and the fraction is the
    // time of day.
    QTest::newRow("epoch") << 0.0 << at(1899, 12, 30);
    QTest::newRow("day one, noon") << 1.5 << at(1899, 12, 31, 12);
    // Before the epoch the fraction is still the time of day, counted forward.
    QTest::newRow("-1.25") << -1.25 << at(1899, 12, 29, 6);
    // The whole part -2 is 28 December, and 0.75 of a day is 18:00.
    QTest::newRow("-2.75") << -2.75 << at(1899, 12, 28, 18);
    // 1400 days back from the epoch lands on the 1896 leap day; 0.75 is 18:00.
    QTest::newRow("leap day before the epoch") << -1400.75 << at(1896, 2, 29, 18);
    // 31 December is day 1, 1 January 1900 is day 2, and 1 March is 2 + 31 + 28 = 61, because 1900
    // has no 29 February.
    QTest::newRow("1900-03-01") << 61.0 << at(1900, 3, 1);
    // 0.375 of a day is 9 hours.
    QTest::newRow("2024-01-01 09:00") << 45292.375 << at(2024, 1, 1, 9);
    // 49530123 ms is 13:45:30.123.
    QTest::newRow("leap day with milliseconds") << 45351.0 + 49530123.0 / 86400000.0 << at(2024, 2, 29, 13, 45, 30, 123);
    QTest::newRow("last millisecond of a day") << 45351.0 + 86399999.0 / 86400000.0 << at(2024, 2, 29, 23, 59, 59, 999);
    // 693593 days back reach 1 January of year 1.
    QTest::newRow("first day of the calendar") << -693593.0 << at(1, 1, 1);
}

void TWireTest::dates()
{
    QFETCH(double, days);
    QFETCH(QDateTime, dateTime);
    QCOMPARE(TWireValue::DateTimeToDays(dateTime), days);
    QCOMPARE(TWireValue::DaysToDateTime(days), dateTime);
    // Also through JSON text, both ways.
    QCOMPARE(TWireValue::ToDateTime(ParseJson(JsonText(TWireValue::FromDateTime(dateTime)))), dateTime);
    // The number carries no zone: with Qt::UTC the same days give the same wall-clock time in UTC.
    QCOMPARE(TWireValue::DaysToDateTime(days, Qt::UTC), QDateTime(dateTime.date(), dateTime.time(), Qt::UTC));
}

void TWireTest::datesRounding_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QDateTime>("dateTime"); // invalid: no date-time

    // 0.000000004 of a day is about 0.35 ms, which rounds away to 09:00:00.000.
    QTest::newRow("rounds to the millisecond") << 45292.375000004 << QDateTime(QDate(2024, 1, 1), QTime(9, 0));
    // 1e-10 of a day before midnight of day 45351 (29 February) rounds into 1 March.
    QTest::newRow("rounds up into the next day") << 45351.9999999999 << QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    // The whole part -1 is 29 December, and a fraction that rounds to a full day carries it into
    // 30 December.
    QTest::newRow("negative rounds up into the next day") << -1.9999999999 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    // Between -1 and 0 the whole part is 0, the epoch's day, and 0.5 is noon.
    QTest::newRow("between -1 and 0 is the epoch's day") << -0.5 << QDateTime(QDate(1899, 12, 30), QTime(12, 0));
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QDateTime();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QDateTime();
    // Day 2958465 is 31 December 9999, the last day accepted; the day after it is refused.
    QTest::newRow("beyond 9999") << 2958466.0 << QDateTime();
    // About 0.17 ms before the next day: it rounds up into year 10000 and is refused.
    QTest::newRow("rounds up beyond 9999") << 2958465.999999998 << QDateTime();
    // About 0.86 ms before midnight, which rounds to 23:59:59.999.
    QTest::newRow("last millisecond of 9999") << 2958465.99999999 << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
    // The whole part -693594 is the day before 1 January of year 1.
    QTest::newRow("before year 1") << -693594.5 << QDateTime();
}

void TWireTest::datesRounding()
{
    QFETCH(double, days);
    QFETCH(QDateTime, dateTime);
    QCOMPARE(TWireValue::DaysToDateTime(days), dateTime);
    // An invalid QDateTime converts to 0.0, the epoch.
    QCOMPARE(TWireValue::DateTimeToDays(QDateTime()), 0.0);
}

void TWireTest::tableRoundTrip()
{
    TWireTable table;
    // One column of each field kind; only the text column has a size, 40.
    table.fields = {
        {S("I"), TWireFieldType::Int32, 0},    {S("L"), TWireFieldType::Int64, 0},
        {S("D"), TWireFieldType::Double, 0},   {S("B"), TWireFieldType::Bool, 0},
        {S("T"), TWireFieldType::Text, 40},    {S("W"), TWireFieldType::DateTime, 0},
        {S("X"), TWireFieldType::Blob, 0},     {S("M"), TWireFieldType::Memo, 0},
    };
    // 1899-12-29 06:00 is day -1.25, as in the dates rows.
    const QDateTime when(QDate(1899, 12, 29), QTime(6, 0));
    // The second row is all nulls, which must come back null in every kind of column.
    table.rows = {
        {-7, qint64(9007199254740993LL), 0.25, true, S("Sisään"), when, QByteArray("\0\1\2", 3), S("rivi\nrivi")},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
    };
    const QJsonObject json = table.ToJson();
    const QJsonArray row = json.value(S("$table")).toObject().value(S("rows")).toArray().at(0).toArray();
    // The int64 as quoted decimal, the date as days, the bytes 00 01 02 as base64 AAEC, and the
    // memo with its newline escaped.
    QCOMPARE(JsonText(row), S("[-7,\"9007199254740993\",0.25,true,\"Sisään\",-1.25,\"AAEC\",\"rivi\\nrivi\"]"));

    // Through JSON text and back.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    const TWireTable back = TWireTable::FromJson(reread);
    QCOMPARE(back.fields, table.fields);
    QCOMPARE(back.rows.size(), 2);
    for (qsizetype c = 0; c < table.fields.size(); ++c) {
        QCOMPARE(back.rows[0][c], table.rows[0][c]);
        QVERIFY(back.rows[1][c].isNull());
    }
    // Lookup ignores case: t finds column T at index 4.
    QCOMPARE(back.FieldIndex(S("t")), 4);
    QCOMPARE(TWireTable::FromJson(json.value(S("$table")).toObject()).rows.size(), 2); // the inner object too
}

void TWireTest::tableMalformed_data()
{
    QTest::addColumn<QString>("json");
    // Each row is valid JSON but not a valid table.
    QTest::newRow("no rows") << "{\"$table\":{\"fields\":[]}}";
    QTest::newRow("unknown kind") << "{\"$table\":{\"fields\":[{\"name\":\"A\",\"type\":\"money\"}],\"rows\":[]}}";
    QTest::newRow("nameless column") << "{\"$table\":{\"fields\":[{\"type\":\"int32\"}],\"rows\":[]}}";
    // A row with fewer values than there are columns.
    QTest::newRow("short row") << "{\"$table\":{\"fields\":[{\"name\":\"A\",\"type\":\"int32\"}],\"rows\":[[]]}}";
    QTest::newRow("text in an int32 column")
        << "{\"$table\":{\"fields\":[{\"name\":\"A\",\"type\":\"int32\"}],\"rows\":[[\"1\"]]}}";
    QTest::newRow("fraction in an int32 column")
        << "{\"$table\":{\"fields\":[{\"name\":\"A\",\"type\":\"int32\"}],\"rows\":[[1.5]]}}";
    QTest::newRow("bad base64") << "{\"$table\":{\"fields\":[{\"name\":\"A\",\"type\":\"blob\"}],\"rows\":[[\"%%\"]]}}";
}

void TWireTest::tableMalformed()
{
    QFETCH(QString, json);
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    // The JSON text itself must parse, so the exception has to come from FromJson and not from an
    // empty object.
    QVERIFY(!object.isEmpty());
    QVERIFY_THROWS_EXCEPTION(EWireProtocolError, TWireTable::FromJson(object));
}

void TWireTest::winsockCodes_data()
{
    QTest::addColumn<QAbstractSocket::SocketError>("error");
    QTest::addColumn<int>("code");

    // Errors that have a Winsock number map to that number.
    QTest::newRow("host not found") << QAbstractSocket::HostNotFoundError << 11004;
    QTest::newRow("refused") << QAbstractSocket::ConnectionRefusedError << 10061;
    QTest::newRow("timed out") << QAbstractSocket::SocketTimeoutError << 10060;
    QTest::newRow("closed by the peer") << QAbstractSocket::RemoteHostClosedError << 10054;
    QTest::newRow("network unreachable") << QAbstractSocket::NetworkError << 10051;
    // No Winsock number: a code of our own that still says what happened.
    QTest::newRow("TLS handshake") << QAbstractSocket::SslHandshakeFailedError << SocketErrorCodes::TlsHandshakeFailed;
    QTest::newRow("TLS internal") << QAbstractSocket::SslInternalError << SocketErrorCodes::TlsInternal;
    QTest::newRow("proxy refused") << QAbstractSocket::ProxyConnectionRefusedError << SocketErrorCodes::ProxyRefused;
    QTest::newRow("proxy wants credentials")
        << QAbstractSocket::ProxyAuthenticationRequiredError << SocketErrorCodes::ProxyAuthenticationRequired;
    QTest::newRow("unknown") << QAbstractSocket::UnknownSocketError << SocketErrorCodes::Unknown;
}

void TWireTest::winsockCodes()
{
    QFETCH(QAbstractSocket::SocketError, error);
    QFETCH(int, code);
    QCOMPARE(WinsockErrorCode(error), code);
    // The message starts with "Socket Error # " and the code on a line of its own, then the
    // detail.
    const EIdSocketError exception(code, S("detail"));
    QCOMPARE(exception.LastError(), code);
    QVERIFY(exception.Message().startsWith(QStringLiteral("Socket Error # %1\n").arg(code)));
    QVERIFY(exception.Message().contains(S("detail")));
    // Our own codes carry their meaning; Winsock's are left to the error mapping.
    const bool own = code >= SocketErrorCodes::Unknown;
    // SocketErrorText is non-empty exactly for our own codes.
    QCOMPARE(!SocketErrorText(code).isEmpty(), own);
    if (own)
        QVERIFY(exception.Message().contains(SocketErrorText(code)));
}

void TWireTest::everySocketErrorHasItsOwnCode()
{
    // A user must never read "-1", and two failures must not share a code.
    const QMetaEnum errors = QMetaEnum::fromType<QAbstractSocket::SocketError>();
    QMap<int, QString> seen;
    for (int i = 0; i < errors.keyCount(); ++i) {
        const auto error = QAbstractSocket::SocketError(errors.value(i));
        const int code = WinsockErrorCode(error);
        // The code must be positive, including for UnknownSocketError, whose enum value is -1.
        QVERIFY2(code > 0, errors.key(i));
        // On a clash, the message names both errors.
        QVERIFY2(!seen.contains(code), qPrintable(seen.value(code) + S(" and ") + QLatin1String(errors.key(i))));
        seen.insert(code, QLatin1String(errors.key(i)));
    }
    // The map holds key names exactly as the meta-enum spells them.
    QCOMPARE(seen.value(10061), QStringLiteral("ConnectionRefusedError"));
}

void TWireTest::threadStopRunsWhatWasPosted()
{
    // A connection closed just before the application ends posts its shutdown to the network
    // thread, and the shutdown hands the connection to deleteLater; both must still happen
    // when the thread is stopped right after, or the connection and its socket are left over.
    for (int round = 0; round < 20; ++round) {
        // Each round asks for the shared thread again after the previous round's Stop, so Shared
        // must hand back a thread that runs posted work.
        QThread *thread = TWireThread::Shared();
        // Created without a parent, so it can be moved to another thread.
        auto *connection = new QObject;
        std::atomic<bool> shutDown = false;
        std::atomic<bool> deleted = false;
        // A direct connection sets the flag at once, in whichever thread deletes the object; the
        // flags are atomic because they are set there and read here.
        connect(connection, &QObject::destroyed, connection, [&deleted] { deleted = true; }, Qt::DirectConnection);
        connection->moveToThread(thread);
        // Queued, so it runs in the network thread's event loop; deleteLater then posts one more
        // event behind it.
        QMetaObject::invokeMethod(
            connection,
            [connection, &shutDown] {
                shutDown = true;
                connection->deleteLater();
            },
            Qt::QueuedConnection);
        // Stop comes at once, while both the queued call and the deferred delete may still be
        // pending.
        TWireThread::Stop();
        QVERIFY(shutDown);
        QVERIFY(deleted);
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication.
QTEST_GUILESS_MAIN(TWireTest)
#include "tst_wire.moc"
