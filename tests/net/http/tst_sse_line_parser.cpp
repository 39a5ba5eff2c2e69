/*
 * Feeds server-sent event bytes to SseLineParser in chosen pieces and checks the events that come
 * out. The table-driven test joins the events of successive feed calls and then compares both the
 * list and the failed flag. A second test runs one stream through two parsers, whole and byte by
 * byte, and expects equal lists.
 */
#include "net/http/sse_line_parser.h"

#include <QTest>

using namespace vandrel;

namespace {

using SseEventList = QList<SseEvent>;

SseEvent sseEventOf(const char* name, const QString& data) { return SseEvent{QString::fromUtf8(name), data}; }

} // namespace

Q_DECLARE_METATYPE(SseEventList)

class TestSseLineParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<SseEventList>("expected");
        QTest::addColumn<bool>("failed");

        // This character takes three bytes in UTF-8, so the split row below can cut it into three
        // reads of one byte each.
        const QByteArray snow = QStringLiteral("雪").toUtf8();
        QTest::newRow("lf") << QList<QByteArray>{"event: ping\ndata: {}\n\n"}
                            << SseEventList{sseEventOf("ping", "{}")} << false;
        // The second CR is the empty line that ends the event, and it must dispatch at once,
        // without waiting to see whether an LF follows.
        QTest::newRow("cr") << QList<QByteArray>{"event: ping\rdata: a\r\r"}
                            << SseEventList{sseEventOf("ping", "a")} << false;
        QTest::newRow("crlf") << QList<QByteArray>{"event: ping\r\ndata: a\r\n\r\n"}
                              << SseEventList{sseEventOf("ping", "a")} << false;
        // A CRLF pair cut between two reads is still one line end, not an extra empty line.
        QTest::newRow("crlf split") << QList<QByteArray>{"data: a\r", "\ndata: b\r", "\n\r", "\n"}
                                    << SseEventList{sseEventOf("message", "a\nb")} << false;
        // The blank line after the first comment dispatches nothing, because no data has been
        // gathered yet.
        QTest::newRow("comments skipped") << QList<QByteArray>{": keep-alive\n\n:x\ndata: a\n\n"}
                                          << SseEventList{sseEventOf("message", "a")} << false;
        QTest::newRow("no event field is message")
            << QList<QByteArray>{"data: x\n\n"} << SseEventList{sseEventOf("message", "x")} << false;
        // An event field with an empty value gives an empty name, unlike a missing field, which
        // gives "message".
        QTest::newRow("empty event name kept")
            << QList<QByteArray>{"event:\ndata: x\n\n"} << SseEventList{sseEventOf("", "x")} << false;
        // The first value has two blanks and keeps one; the second has none to lose. Successive
        // data lines are joined with a line feed.
        QTest::newRow("only one leading blank removed")
            << QList<QByteArray>{"data:  two\ndata:none\n\n"}
            << SseEventList{sseEventOf("message", " two\nnone")} << false;
        // A bare "data" counts as a data line with an empty value, so the event is still
        // dispatched.
        QTest::newRow("field without colon")
            << QList<QByteArray>{"data\n\n"} << SseEventList{sseEventOf("message", "")} << false;
        QTest::newRow("value keeps later colons")
            << QList<QByteArray>{"data: a:b:c\n\n"} << SseEventList{sseEventOf("message", "a:b:c")} << false;
        // The blank line drops the name "lonely" along with the undispatched event, so it cannot
        // leak into the next one.
        QTest::newRow("no data no dispatch, name reset") << QList<QByteArray>{"event: lonely\n\ndata: x\n\n"}
                                                         << SseEventList{sseEventOf("message", "x")} << false;
        QTest::newRow("unknown fields ignored") << QList<QByteArray>{"id: 7\nretry: 10\ndata: x\n\n"}
                                                << SseEventList{sseEventOf("message", "x")} << false;
        QTest::newRow("utf8 split across reads")
            << QList<QByteArray>{"data: " + snow.left(1), snow.mid(1, 1), snow.mid(2) + "\n\n"}
            << SseEventList{sseEventOf("message", QStringLiteral("雪"))} << false;
        // The line holding b is complete, but no blank line follows it, so b stays held back.
        QTest::newRow("unterminated event not dispatched")
            << QList<QByteArray>{"data: a\n\ndata: b\n"} << SseEventList{sseEventOf("message", "a")} << false;
        QTest::newRow("two events one read")
            << QList<QByteArray>{"event: a\ndata: 1\n\nevent: b\ndata: 2\n\n"}
            << SseEventList{sseEventOf("a", "1"), sseEventOf("b", "2")} << false;
        // The byte 0xff cannot occur in UTF-8. The well-formed event after it in the same read is
        // not delivered either.
        QTest::newRow("malformed utf8 fails")
            << QList<QByteArray>{"data: \xff\n\ndata: later\n\n"} << SseEventList{} << true;
        // No line end is ever sent, so the limit has to apply while the line is still incomplete.
        QTest::newRow("endless line fails")
            << QList<QByteArray>{"data: " + QByteArray(SseLineParser::kMaxEventBytes + 1, 'a')}
            << SseEventList{} << true;
    }

    void framing()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(SseEventList, expected);
        QFETCH(bool, failed);

        SseLineParser parser;
        SseEventList events;
        for (const QByteArray& piece : pieces)
            events += parser.feed(piece);
        QCOMPARE(events, expected);
        QCOMPARE(parser.failed(), failed);
    }

    // Byte by byte must give what one read gives: the parser keeps no state in the read size.
    void byteByByteMatchesWhole()
    {
        // Mixes all three line endings, a comment and a multi-byte character; its three events
        // carry the JSON text, 2 and 3.
        const QByteArray stream = "event: message\r\ndata: {\"a\":\"雪\"}\r\n\r\n:c\rdata: 2\r\rdata: 3\n\n";
        SseLineParser whole;
        const SseEventList expected = whole.feed(stream);
        // Without this count, two parsers that both returned nothing would pass as equal.
        QCOMPARE(expected.size(), 3);
        SseLineParser single;
        SseEventList events;
        // The view covers a loop variable that changes with each pass, so the parser must keep its
        // own copy of unfinished bytes.
        for (const char byte : stream)
            events += single.feed(QByteArrayView(&byte, 1));
        QCOMPARE(events, expected);
    }
};

QTEST_GUILESS_MAIN(TestSseLineParser)
#include "tst_sse_line_parser.moc"
