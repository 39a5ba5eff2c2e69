/*
 * Sends one POST to a loopback server through each of two transports and checks how large a reply
 * body each accepts. A row picks the transport, the status and how many bytes the body goes past
 * that transport's own bound. The test queues a body of that length, and outcomeOf turns a thrown
 * exception or a returned result into one string, so both transports share the same comparison.
 */
#include "fake_http_server.h"
#include "net/http/timed_http_exchange.h"
#include "net/im/im_http_transport.h"
#include "records/im/im_errors.h"
#include "test_wait.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

enum class Transport { imService, signInExchange };

qsizetype boundOf(Transport transport)
{
    return transport == Transport::imService ? ImHttpTransport::kMaxReplyBytes
                                             : TimedHttpExchange::kMaxReplyBytes;
}

// What one exchange over `transport` made of a reply: the body length it read, or the name of
// the failure it reported.
QString outcomeOf(Transport transport, const QUrl& url)
{
    // This transport reports failure by throwing, while the exchange below returns it inside its
    // result.
    if (transport == Transport::imService) {
        ImNetworkTransport im;
        try {
            const ImHttpResponse response = awaitTask(im.send("POST", url, {}, QByteArray("{}"), 30s));
            return QString::number(response.body.size());
        } catch (const ImTransportException& error) {
            return error.failureName();
        }
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const TimedHttpExchange::Result result =
        awaitTask(TimedHttpExchange::post(HttpNetwork::create(), request, QByteArray("{}"),
                                          HttpLimits::exchange(30s, 30s, TimedHttpExchange::kMaxReplyBytes)));
    if (result.outcome != TimedHttpExchange::Outcome::replied)
        return result.failure;
    return QString::number(result.body.size());
}

} // namespace

// Lets the enum travel through a QTest data column; the macro specialises a Qt template, so it
// must stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Transport)

class TestReplySizeBounds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }

    void bodiesPastTheBoundFail_data();
    void bodiesPastTheBoundFail();
};

void TestReplySizeBounds::bodiesPastTheBoundFail_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("status");
    QTest::addColumn<qsizetype>("extra");
    QTest::addColumn<QString>("failure");

    const struct {
        const char* name;
        Transport transport;
        const char* failure;
    } transports[] = {{"IM service", Transport::imService, "ReplyTooLargeException"},
                      {"sign-in exchange", Transport::signInExchange, "ReplyTooLargeError"}};
    for (const auto& entry : transports) {
        QTest::addRow("%s, at the bound", entry.name) << entry.transport << 200 << qsizetype(0) << QString();
        QTest::addRow("%s, one byte past", entry.name)
            << entry.transport << 200 << qsizetype(1) << QString::fromLatin1(entry.failure);
        // An error status does not lift the bound: a 500 with one byte too many fails like a 200.
        QTest::addRow("%s, error status past", entry.name)
            << entry.transport << 500 << qsizetype(1) << QString::fromLatin1(entry.failure);
        // Here extra is the bound itself, so the body is bound + bound bytes long.
        QTest::addRow("%s, twice the bound", entry.name)
            << entry.transport << 200 << boundOf(entry.transport) << QString::fromLatin1(entry.failure);
    }
}

void TestReplySizeBounds::bodiesPastTheBoundFail()
{
    QFETCH(Transport, transport);
    QFETCH(int, status);
    QFETCH(qsizetype, extra);
    QFETCH(QString, failure);

    const qsizetype length = boundOf(transport) + extra;
    FakeHttpServer server;
    server.enqueue("POST", QStringLiteral("/big"), Reply::text(status, QByteArray(length, 'a')));

    const QString outcome = outcomeOf(transport, server.url(QStringLiteral("/big")));
    // An empty failure means the body must arrive whole, so the expected text is its length in
    // digits.
    QCOMPARE(outcome, failure.isEmpty() ? QString::number(length) : failure);
}

QTEST_GUILESS_MAIN(TestReplySizeBounds)
#include "tst_reply_size_bounds.moc"
