/*
 * Checks WebSocketFrameReader without a socket, on byte streams put together here, some correct
 * and some broken in one chosen way. The helpers write frames, cut a text into fragments and turn
 * the events that feed() returns into strings that can be compared. The message and fault streams
 * are each read twice, once whole and once byte by byte, and must give the same result. A fresh
 * reader is used for each pass, since a reader carries its unfinished message and its failure from
 * one call to the next. The remaining tests cover the size bound and the list of close codes.
 */
#include "net/websocket/web_socket_frame_reader.h"

#include <QTest>

using namespace vandrel;

namespace {

using Event = WebSocketFrameReader::Event;
using Kind = Event::Kind;

// Opcodes of RFC 6455. Those from 0x8 up are control frames, which may not be fragmented or carry
// more than 125 bytes.
enum Op : quint8 { kCont = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA };

// The defaults describe a correct frame, so a row names only what it breaks, as in {.fin = false}.
struct FrameShape {
    bool fin = true;
    quint8 firstBits = 0; // reserved bits to set (0x70 mask)
    bool masked = false;  // servers must not mask
    int lengthForm = 0;   // 0: shortest; 126 or 127: that form whatever the length
};

// One frame as a server writes it.
QByteArray frame(quint8 opcode, const QByteArray& payload, FrameShape shape = {})
{
    QByteArray out;
    // A final text frame starts with 0x81 and an unfinished one with 0x01; firstBits 0x40 turns
    // 0x81 into 0xC1.
    out.append(char((shape.fin ? 0x80 : 0) | shape.firstBits | opcode));
    const quint64 length = quint64(payload.size());
    // Unless a form is forced, the shortest one is taken, as the protocol demands: 125 bytes fit
    // the short form, 200 need form 126 and 70000 need form 127.
    const int form = shape.lengthForm != 0 ? shape.lengthForm
                     : length < 126        ? 0
                     : length <= 0xFFFF    ? 126
                                           : 127;
    const char maskBit = shape.masked ? char(0x80) : char(0);
    if (form == 0) {
        // The length is below 126 here, so it fits in seven bits and leaves the top one to the
        // mask flag.
        out.append(char(maskBit | char(length)));
    } else if (form == 126) {
        out.append(char(maskBit | 126));
        // Lengths go most significant byte first: 200 is written 00 C8.
        out.append(char(length >> 8));
        out.append(char(length & 0xFF));
    } else {
        out.append(char(maskBit | 127));
        // Always eight bytes, most significant first: 70000 is five zero bytes and then 01 11 70.
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((length >> shift) & 0xFF));
    }
    // A set mask bit announces four key bytes between the length and the payload.
    if (shape.masked)
        out.append(QByteArray(4, '\0'));
    out.append(payload);
    return out;
}

// A text cut into frames at the given byte offsets: the first a text frame, the rest continuations.
QByteArray fragments(const QByteArray& utf8, const QList<qsizetype>& cuts)
{
    QByteArray out;
    qsizetype from = 0;
    // There is one frame more than there are cuts, and only the last is marked final: the cut {1}
    // on 12 bytes gives frames of 1 and 11. Without cuts the whole text is one final frame.
    // Offsets must not decrease; a repeated one gives an empty frame.
    for (qsizetype i = 0; i <= cuts.size(); ++i) {
        const qsizetype to = i < cuts.size() ? cuts[i] : utf8.size();
        out += frame(i == 0 ? kText : kCont, utf8.mid(from, to - from), FrameShape{.fin = i == cuts.size()});
        from = to;
    }
    return out;
}

QByteArray closePayload(int code, const QByteArray& reason = {})
{
    QByteArray out;
    // The code comes first, in two bytes with the high one leading: 1000 is 03 E8. The reason
    // follows as UTF-8.
    out.append(char(code >> 8));
    out.append(char(code & 0xFF));
    return out + reason;
}

// What a stream of events comes to, in one comparable line per event.
QStringList describe(const QList<Event>& events)
{
    QStringList out;
    for (const Event& event : events) {
        switch (event.kind) {
        case Kind::text:
            out << QStringLiteral("text:") + event.text;
            break;
        case Kind::binary:
            // Binary data need not be readable, so it is compared as hex digits.
            out << QStringLiteral("binary:") + QString::fromLatin1(event.data.toHex());
            break;
        case Kind::ping:
            out << QStringLiteral("ping:") + QString::fromLatin1(event.data);
            break;
        case Kind::pong:
            out << QStringLiteral("pong:") + QString::fromLatin1(event.data);
            break;
        case Kind::close:
            // Printed as a number because codes such as 4321 have no name in Qt's enumeration.
            out << QStringLiteral("close:%1:%2").arg(int(event.closeCode)).arg(event.closeReason);
            break;
        }
    }
    return out;
}

const QByteArray kChinese = QStringLiteral("面料到货").toUtf8(); // 12 bytes, 3 a character

} // namespace

class TestWebSocketFrameReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Streams that read without fault, fed whole and a byte at a time.
    void readsMessages_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("one text frame") << frame(kText, "hello") << QStringList{"text:hello"};
        QTest::newRow("empty text") << frame(kText, {}) << QStringList{"text:"};
        // The size is given because the zero byte would otherwise end the string before it began.
        QTest::newRow("binary") << frame(kBinary, QByteArray("\x00\xff", 2)) << QStringList{"binary:00ff"};
        // A frame may end inside a character; the message is read once it is whole.
        QTest::newRow("cut after a character's first byte")
            << fragments(kChinese, {1}) << QStringList{"text:面料到货"};
        QTest::newRow("cut after a character's second byte")
            << fragments(kChinese, {2}) << QStringList{"text:面料到货"};
        QTest::newRow("cut at every byte")
            << fragments(kChinese, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) << QStringList{"text:面料到货"};
        // The emoji takes bytes 1 to 4, between the two letters. The frames hold the letter a with
        // its first byte, then its two middle bytes, then its last byte with the letter b.
        QTest::newRow("four-byte character cut in three")
            << fragments(QStringLiteral("a😀b").toUtf8(), {2, 4}) << QStringList{"text:a😀b"};
        // These cuts give frames of 0, 0, 4, 0 and 8 bytes. The empty first frame still opens the
        // message, and the empty fourth one falls inside the second character.
        QTest::newRow("empty fragments") << fragments(kChinese, {0, 0, 4, 4}) << QStringList{"text:面料到货"};
        // Control frames may come between the fragments of a message.
        QTest::newRow("ping inside a fragmented message")
            << frame(kText, kChinese.first(4), {.fin = false}) + frame(kPing, "p")
                   + frame(kCont, kChinese.sliced(4))
            << QStringList{"ping:p", "text:面料到货"};
        QTest::newRow("pong") << frame(kPong, "x") << QStringList{"pong:x"};
        // A byte order mark is a character of the message, not a marker to drop.
        QTest::newRow("byte order mark kept") << frame(kText, "\xEF\xBB\xBFz") << QStringList{"text:\uFEFFz"};
        // The two extended length forms: two bytes serve lengths from 126 to 65535, and eight
        // bytes serve anything longer, as in the next row.
        QTest::newRow("126-byte form") << frame(kText, QByteArray(200, 'a'))
                                       << QStringList{QStringLiteral("text:") + QString(200, u'a')};
        QTest::newRow("127-byte form") << frame(kText, QByteArray(70000, 'b'))
                                       << QStringList{QStringLiteral("text:") + QString(70000, u'b')};
        QTest::newRow("close with code and reason")
            << frame(kClose, closePayload(1001, "重启")) << QStringList{"close:1001:重启"};
        // Codes for applications, which Qt's enumeration of close codes does not name.
        QTest::newRow("close with an application's code")
            << frame(kClose, closePayload(4321, "会话结束")) << QStringList{"close:4321:会话结束"};
        // 1005 is what the reader reports when the close frame has no payload. It stands for a
        // missing code and may not itself be sent, so a frame that carries it is a fault in
        // failsTheConnection_data().
        QTest::newRow("close without code") << frame(kClose, {}) << QStringList{"close:1005:"};
        // What follows a close is dropped quietly: no event comes of it, and no failure either.
        QTest::newRow("nothing read after the close")
            << frame(kClose, closePayload(1000)) + frame(kText, "late") << QStringList{"close:1000:"};
        QTest::newRow("two messages")
            << frame(kText, "a") + frame(kText, "b") << QStringList{"text:a", "text:b"};
    }

    void readsMessages()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, expected);

        // The bound is far above the longest stream, about 70000 bytes, so it plays no part here.
        WebSocketFrameReader whole(1024 * 1024);
        QCOMPARE(describe(whole.feed(stream)), expected);
        QVERIFY(!whole.failure());

        WebSocketFrameReader single(1024 * 1024);
        QList<Event> events;
        // Puts a break at each possible place, also inside the length bytes and inside characters.
        // The view points at the loop variable and is good only during the call, so the reader has
        // to copy what it keeps.
        for (const char byte : stream)
            events += single.feed(QByteArrayView(&byte, 1));
        QCOMPARE(describe(events), expected);
        QVERIFY(!single.failure());
    }

    // Streams that break the protocol: the code this side closes with, and what was read before.
    void failsTheConnection_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("before");

        const int protocol = QWebSocketProtocol::CloseCodeProtocolError;
        const int wrongData = QWebSocketProtocol::CloseCodeWrongDatatype;
        QTest::newRow("reserved bit") << frame(kText, "a", {.firstBits = 0x40}) << protocol << QStringList{};
        QTest::newRow("masked by the server")
            << frame(kText, "a", {.masked = true}) << protocol << QStringList{};
        QTest::newRow("unknown opcode") << frame(0x3, "a") << protocol << QStringList{};
        QTest::newRow("continuation with no message") << frame(kCont, "a") << protocol << QStringList{};
        QTest::newRow("new message inside a fragmented one")
            << frame(kText, "a", {.fin = false}) + frame(kText, "b") << protocol << QStringList{};
        QTest::newRow("fragmented ping") << frame(kPing, "a", {.fin = false}) << protocol << QStringList{};
        // One byte more than a control frame may carry.
        QTest::newRow("ping of 126 bytes") << frame(kPing, QByteArray(126, 'p')) << protocol << QStringList{};
        // Three bytes written as 7E 00 03. The protocol demands the shortest form, so a longer one
        // is a fault even though the length can be read.
        QTest::newRow("short length in the 126 form")
            << frame(kText, "abc", {.lengthForm = 126}) << protocol << QStringList{};
        QTest::newRow("short length in the 127 form")
            << frame(kText, "abc", {.lengthForm = 127}) << protocol << QStringList{};
        // Written by hand because frame() takes the length from the payload. 0x7F announces eight
        // length bytes, and 0x80 as the first of them sets the bit that must be zero. The size of
        // 10 is given because of the zero bytes.
        QTest::newRow("length with its top bit set")
            << QByteArray("\x81\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10) << protocol << QStringList{};
        // A close payload is either empty or starts with a code of two bytes; a single byte can be
        // neither.
        QTest::newRow("close of one byte") << frame(kClose, "\x03") << protocol << QStringList{};
        QTest::newRow("close code 1005") << frame(kClose, closePayload(1005)) << protocol << QStringList{};
        QTest::newRow("close code 999") << frame(kClose, closePayload(999)) << protocol << QStringList{};
        QTest::newRow("close reason not UTF-8")
            << frame(kClose, closePayload(1000, "\xff")) << wrongData << QStringList{};
        // The two bytes after the first letter begin a character of three, and the letter b cannot
        // be its third.
        QTest::newRow("text not UTF-8")
            << frame(kText, "a" + kChinese.first(2) + "b") << wrongData << QStringList{};
        // The bytes are valid as far as they go; only the end of the final frame shows that the
        // last character lacks its third byte. The reader therefore has to check for an unfinished
        // character when a message ends.
        QTest::newRow("message ends inside a character")
            << fragments(kChinese.first(11), {5}) << wrongData << QStringList{};
        // These bytes would decode to U+D800, half of a surrogate pair, which UTF-8 may not
        // encode.
        QTest::newRow("surrogate encoded") << frame(kText, "\xED\xA0\x80") << wrongData << QStringList{};
        // A two-byte spelling of the slash, which fits in one byte; UTF-8 allows only the shortest
        // spelling.
        QTest::newRow("overlong") << frame(kText, "\xC0\xAF") << wrongData << QStringList{};
        // Would decode to U+110000, the first value past the end of Unicode.
        QTest::newRow("past U+10FFFF") << frame(kText, "\xF4\x90\x80\x80") << wrongData << QStringList{};
        QTest::newRow("messages before the fault are read")
            << frame(kText, "ok") + frame(kCont, "x") << protocol << QStringList{"text:ok"};
    }

    void failsTheConnection()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, code);
        QFETCH(QStringList, before);

        WebSocketFrameReader whole(1024 * 1024);
        // Events read before the fault are still returned by the very call that meets it, so a
        // caller has to handle them and then ask for failure().
        QCOMPARE(describe(whole.feed(stream)), before);
        QVERIFY(whole.failure());
        QCOMPARE(int(whole.failure()->code), code);
        QVERIFY(!whole.failure()->reason.isEmpty());
        // A failure is final: even a correct frame gives no event afterwards.
        QVERIFY(whole.feed(frame(kText, "after")).isEmpty());

        WebSocketFrameReader single(1024 * 1024);
        QList<Event> events;
        for (const char byte : stream)
            events += single.feed(QByteArrayView(&byte, 1));
        // Events and code must not depend on how the stream was cut up on arrival.
        QCOMPARE(describe(events), before);
        QVERIFY(single.failure());
        QCOMPARE(int(single.failure()->code), code);
    }

    // The bound counts a message's bytes over all its frames, and refuses at the head of the
    // frame that would pass it, before any of its payload arrived.
    void boundsTheMessage_data()
    {
        QTest::addColumn<QList<qsizetype>>("cuts");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("taken");
        // The bound in these rows is 120 bytes. Sizes are multiples of three because the text is
        // made of whole three-byte characters, so 123 is the first size past it.
        QTest::newRow("one frame at the bound") << QList<qsizetype>{} << qsizetype(120) << true;
        QTest::newRow("one frame past the bound") << QList<qsizetype>{} << qsizetype(123) << false;
        QTest::newRow("fragments at the bound") << QList<qsizetype>{30, 60, 90} << qsizetype(120) << true;
        // The first three frames bring 90 bytes and the last announces 33, so no frame passes the
        // bound alone, but the sum of 123 does.
        QTest::newRow("fragments past the bound") << QList<qsizetype>{30, 60, 90} << qsizetype(123) << false;
        QTest::newRow("cut inside characters, past the bound")
            << QList<qsizetype>{31, 62, 94} << qsizetype(123) << false;
    }

    void boundsTheMessage()
    {
        QFETCH(QList<qsizetype>, cuts);
        QFETCH(qsizetype, size);
        QFETCH(bool, taken);
        QByteArray text;
        // Adds whole characters until the size is reached: 120 bytes are 40 of them.
        while (text.size() < size)
            text += kChinese.first(3);
        const QByteArray stream = fragments(text, cuts);

        WebSocketFrameReader reader(120);
        const QList<Event> events = reader.feed(stream);
        if (taken) {
            QCOMPARE(describe(events), QStringList{QStringLiteral("text:") + QString::fromUtf8(text)});
            QVERIFY(!reader.failure());
            return;
        }
        // The frames that still fitted give no event, since a message is told only when it is
        // complete.
        QVERIFY(events.isEmpty());
        QVERIFY(reader.failure());
        QCOMPARE(reader.failure()->code, QWebSocketProtocol::CloseCodeTooMuchData);

        // Only the head of the frame that passes the bound is needed to refuse it.
        const qsizetype lastHead = stream.lastIndexOf(frame(cuts.isEmpty() ? kText : kCont, {}).first(1));
        WebSocketFrameReader early(120);
        // Two bytes are the whole head, as the lengths here are below 126. The search looked for
        // the first byte of a final frame, 0x81 for a lone text frame or 0x80 for a continuation;
        // neither occurs in the repeated character (E9 9D A2), so the last match is the head. With
        // cuts at 30, 60 and 90 it lies at 96, after three frames of 32 bytes.
        QVERIFY(early.feed(stream.first(lastHead + 2)).isEmpty());
        QCOMPARE(early.failure()->code, QWebSocketProtocol::CloseCodeTooMuchData);
    }

    void closeCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("valid");
        // 3000 and 4999 are the two ends of the range left to libraries and applications; 2999 and
        // 5000 in the next list lie just outside it.
        for (int code : {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 3000, 4999})
            QTest::addRow("%d", code) << code << true;
        // 1004, 1005, 1006 and 1015 are reserved by RFC 6455 and may not appear in a close frame,
        // although they lie among the valid codes.
        for (int code : {0, 999, 1004, 1005, 1006, 1015, 2999, 5000})
            QTest::addRow("%d", code) << code << false;
    }

    void closeCodes()
    {
        QFETCH(int, code);
        QFETCH(bool, valid);
        QCOMPARE(WebSocketFrameReader::isValidCloseCode(code), valid);
    }
};

QTEST_GUILESS_MAIN(TestWebSocketFrameReader)
#include "tst_web_socket_frame_reader.moc"
