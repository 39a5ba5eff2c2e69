#include "fake_clock.h"
#include "fake_https_server.h"
#include "http_client_rows.h"
#include "test_wait.h"

#include <QTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// How the server meets a request in a stall row.
enum class StallKind {
    afterHead, // the head and the first bytes of the body go out, then nothing for a day
    unanswered // the request is read whole and never answered
};

Reply stalledReply(StallKind kind)
{
    if (kind == StallKind::unanswered)
        return Reply::hang();
    Reply reply =
        Reply::stream({QByteArray("{\"a"), QByteArray("\":1}")}, 24h, FakeHttpServer::Framing::ContentLength);
    reply.withHeader("Content-Type", "application/json");
    return reply;
}

struct ClientLimitsRig {
    FakeClock clock;
    ScopedClock scoped{clock};
    HttpClientRowKit kit;
    std::unique_ptr<FakeHttpServer> server;

    explicit ClientLimitsRig(HttpClientRow row)
    {
        if (httpClientRowNeedsTls(row)) {
            auto https = std::make_unique<FakeHttpsServer>();
            kit.tls = https->clientConfiguration();
            server = std::move(https);
        } else {
            server = std::make_unique<FakeHttpServer>();
        }
    }
};

QCoro::Task<> collectRowOutcome(QCoro::Task<QString> call, std::shared_ptr<std::optional<QString>> into)
{
    *into = co_await std::move(call);
}

} // namespace

Q_DECLARE_METATYPE(StallKind)

class TstHttpClientLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { drainEvents(); }

    void everyClientEndsAStalledExchange_data();
    void everyClientEndsAStalledExchange();
    void unsafeRequestsGoOutOnce_data();
    void unsafeRequestsGoOutOnce();
    void streamedBodiesHaveABound_data();
    void streamedBodiesHaveABound();
    void everyTransferEndsATrickle_data();
    void everyTransferEndsATrickle();
};

// A server that answers and then falls silent, or never answers, must not hold any client for
// longer than its limit. Nothing ends the call a millisecond early; the call has ended, with the
// client's own time-out or offline failure, once the limit has passed (a limit that starts with
// the reply head may start a little late on the fake clock when the head comes in late, hence
// the last second of leeway).
void TstHttpClientLimits::everyClientEndsAStalledExchange_data()
{
    QTest::addColumn<HttpClientRow>("row");
    QTest::addColumn<StallKind>("stall");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("outcome");

    const auto add = [](const char* name, HttpClientRow row, StallKind stall, int limitMs,
                        const char* outcome) {
        QTest::newRow(name) << row << stall << limitMs << QString::fromUtf8(outcome);
    };
    const StallKind head = StallKind::afterHead;
    add("CRM sign-in: send code", HttpClientRow::crmSendCode, head, 30000, "CrmSignInException(0)");
    add("CRM sign-in: sign in", HttpClientRow::crmSignIn, head, 30000, "CrmSignInException(0)");
    add("identity", HttpClientRow::identityMe, head, 15000, "IdentityApiException(network)");
    add("configuration-centre form", HttpClientRow::confcForm, head, 30000, "other: no whole reply");
    add("Pellum sign-in", HttpClientRow::pellumSendCode, head, 30000,
        "PellumConfcException(kind: unavailable, code: null)");
    add("user centre", HttpClientRow::userCentreSendCode, head, 30000,
        "CustomerApiException(kind: unavailable, code: null, msgId: null)");
    add("Dovetta sign-in", HttpClientRow::dovettaSignIn, head, 30000, "DovettaSimException(unavailable)");
    add("Dovetta question", HttpClientRow::dovettaQuestion, head, 20000, "DovettaTransport(timeout)");
    add("Dovetta conversation list", HttpClientRow::dovettaConversations, head, 20000,
        "DovettaTransport(timeout)");
    add("Dovetta event stream", HttpClientRow::dovettaEventStream, head, 60000,
        "other: event stream broke off");
    add("IM command", HttpClientRow::imCommand, head, 15000, "ImTransport(TimeoutException)");
    add("IM byte upload", HttpClientRow::imPutBytes, head, 15000, "ImTransport(TimeoutException)");
    add("IM file download", HttpClientRow::imFileDownload, head, 60000, "ImFileTransfer(stalled)");
    add("VOD sign", HttpClientRow::vodSign, head, 15000, "VodTransportTimeout");
    add("VOD apply", HttpClientRow::vodApply, head, 15000, "VodTransportTimeout");
    add("VOD put", HttpClientRow::vodPut, head, 60000, "VodTransportTimeout");
    add("document upload", HttpClientRow::docUpload, head, 60000, "DocUpload(doc_upload_ambiguous)");
    add("document address", HttpClientRow::docResolve, head, 10000, "DocUpload(doc_resolve_failed)");
    add("assistant document download", HttpClientRow::assistantDocDownload, head, 60000,
        "AssistantDoc(offline)");
    add("artifact download", HttpClientRow::artifactDownload, head, 60000, "ArtifactContentIoError");
    add("artifact upload, answer stalls", HttpClientRow::artifactUpload, head, 60000,
        "ArtifactAccess(unavailable, retriable)");
    add("artifact upload, never answered", HttpClientRow::artifactUpload, StallKind::unanswered, 60000,
        "ArtifactAccess(unavailable, retriable)");
    add("Pellum question", HttpClientRow::pellumQuestion, head, 120000, "PellumAiTransport(timeout)");
    add("Pellum history", HttpClientRow::pellumHistory, head, 10000, "PellumAiTransport(timeout)");
}

void TstHttpClientLimits::everyClientEndsAStalledExchange()
{
    QFETCH(HttpClientRow, row);
    QFETCH(StallKind, stall);
    QFETCH(int, limitMs);
    QFETCH(QString, outcome);

    ClientLimitsRig rig(row);
    rig.server->setHandler([stall](const FakeHttpServer::Request&) { return stalledReply(stall); });
    auto ended = std::make_shared<std::optional<QString>>();
    collectRowOutcome(runHttpClientRow(row, *rig.server, rig.kit), ended);
    QVERIFY(rig.server->waitForRequests(1));
    // The server's bytes reach the client through the kernel and Qt's network thread; they are
    // given a moment of real time before the fake clock moves.
    (void)waitFor([&ended] { return ended->has_value(); }, 500ms);

    rig.clock.advance(std::chrono::milliseconds(limitMs - 1));
    drainEvents();
    QVERIFY2(!ended->has_value(), qPrintable(ended->value_or(QString())));
    rig.clock.advance(1ms);
    for (int step = 0; step <= 10 && !waitFor([&ended] { return ended->has_value(); }, 1s); ++step)
        rig.clock.advance(100ms);
    QVERIFY(ended->has_value());
    QCOMPARE(**ended, outcome);
    QCOMPARE(rig.server->requestCount(), 1);
}

// A connection that breaks after the server read the whole request makes Qt send the request
// again on its own. A request that may already have taken effect must not: the server sees it
// once, and the call fails. A safe GET may go out again, as the last row shows.
void TstHttpClientLimits::unsafeRequestsGoOutOnce_data()
{
    QTest::addColumn<HttpClientRow>("row");
    QTest::addColumn<int>("requests");

    QTest::newRow("CRM sign-in: send code") << HttpClientRow::crmSendCode << 1;
    QTest::newRow("CRM sign-in: sign in") << HttpClientRow::crmSignIn << 1;
    QTest::newRow("identity token exchange") << HttpClientRow::identityTokenExchange << 1;
    QTest::newRow("configuration-centre form") << HttpClientRow::confcForm << 1;
    QTest::newRow("Pellum sign-in: send code") << HttpClientRow::pellumSendCode << 1;
    QTest::newRow("user centre: send code") << HttpClientRow::userCentreSendCode << 1;
    QTest::newRow("Dovetta sign-in") << HttpClientRow::dovettaSignIn << 1;
    QTest::newRow("Dovetta question") << HttpClientRow::dovettaQuestion << 1;
    QTest::newRow("IM command") << HttpClientRow::imCommand << 1;
    QTest::newRow("IM byte upload") << HttpClientRow::imPutBytes << 1;
    QTest::newRow("VOD apply") << HttpClientRow::vodApply << 1;
    QTest::newRow("VOD put") << HttpClientRow::vodPut << 1;
    QTest::newRow("document upload") << HttpClientRow::docUpload << 1;
    QTest::newRow("artifact upload") << HttpClientRow::artifactUpload << 1;
    QTest::newRow("Pellum question") << HttpClientRow::pellumQuestion << 1;
    QTest::newRow("IM read (GET, may go again)") << HttpClientRow::imRead << 2;
}

void TstHttpClientLimits::unsafeRequestsGoOutOnce()
{
    QFETCH(HttpClientRow, row);
    QFETCH(int, requests);

    ClientLimitsRig rig(row);
    rig.server->setHandler([](const FakeHttpServer::Request&) { return Reply::reset(); });
    const QString outcome = awaitTask(runHttpClientRow(row, *rig.server, rig.kit));
    QVERIFY2(outcome != QLatin1String("ok"), qPrintable(outcome));
    // A resend would already be on its way: Qt sends again before it reports a failure.
    drainEvents();
    QCOMPARE(rig.server->requestCount(), requests);
}

// A streamed body is read as it comes, so nothing the server sends can pile up in memory; and
// it still ends at a size no honest answer reaches.
void TstHttpClientLimits::streamedBodiesHaveABound_data()
{
    QTest::addColumn<HttpClientRow>("row");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("Pellum question") << HttpClientRow::pellumQuestion << IoPellumAiTransport::kMaxStreamBytes
                                     << QStringLiteral("PellumAiTransport(other)");
    QTest::newRow("assistant document download")
        << HttpClientRow::assistantDocDownload << qint64(AssistantDocFileV1::kMaxBytes)
        << QStringLiteral("AssistantDoc(offline)");
    QTest::newRow("Dovetta question")
        << HttpClientRow::dovettaQuestion << qint64(IoDovettaAssistantTransport::kMaxRestReplyBytes)
        << QStringLiteral("DovettaTransport(failed)");
    QTest::newRow("VOD put") << HttpClientRow::vodPut << qint64(QtVodHttpTransport::kMaxControlReplyBytes)
                             << QStringLiteral("other: ReplyTooLargeError");
    QTest::newRow("artifact upload") << HttpClientRow::artifactUpload
                                     << IoArtifactUploadByteTransport::kMaxReplyBytes
                                     << QStringLiteral("ArtifactAccess(unavailable, retriable)");
}

void TstHttpClientLimits::streamedBodiesHaveABound()
{
    QFETCH(HttpClientRow, row);
    QFETCH(qint64, bound);
    QFETCH(QString, outcome);

    ClientLimitsRig rig(row);
    // Sent as it is made, in pieces, with no length stated up front.
    QList<QByteArray> pieces;
    for (qint64 sent = 0; sent <= bound; sent += 1024 * 1024)
        pieces.append(QByteArray(int(std::min<qint64>(1024 * 1024, bound + 1 - sent)), 'x'));
    rig.server->setHandler([pieces](const FakeHttpServer::Request&) { return Reply::stream(pieces, 0ms); });
    QCOMPARE(awaitTask(runHttpClientRow(row, *rig.server, rig.kit), 60s), outcome);
}

// A server that answers and then trickles its body a byte every 5 s is never silent for long;
// every call that brings a body down or sends one up still ends, by the total deadline that
// follows the size of what it moves (120 s and a second for the 2,000 bytes declared here) or by
// its exchange's own total, and not a millisecond early.
void TstHttpClientLimits::everyTransferEndsATrickle_data()
{
    QTest::addColumn<HttpClientRow>("row");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("IM file download")
        << HttpClientRow::imFileDownload << 121000 << QStringLiteral("ImFileTransfer(timed out)");
    QTest::newRow("room picture or avatar photo")
        << HttpClientRow::imFileInMemory << 121000 << QStringLiteral("ImFileTransfer(timed out)");
    QTest::newRow("assistant document download")
        << HttpClientRow::assistantDocDownload << 121000 << QStringLiteral("AssistantDoc(offline)");
    QTest::newRow("artifact download")
        << HttpClientRow::artifactDownload << 121000 << QStringLiteral("ArtifactContentIoError");
    QTest::newRow("artifact upload's answer") << HttpClientRow::artifactUpload << 121000
                                              << QStringLiteral("ArtifactAccess(unavailable, retriable)");
    QTest::newRow("VOD put's answer")
        << HttpClientRow::vodPut << 180000 << QStringLiteral("VodTransportTimeout");
    QTest::newRow("document upload's answer")
        << HttpClientRow::docUpload << 180000 << QStringLiteral("DocUpload(doc_upload_ambiguous)");
    QTest::newRow("IM byte upload's answer")
        << HttpClientRow::imPutBytes << 15000 << QStringLiteral("ImTransport(TimeoutException)");
}

void TstHttpClientLimits::everyTransferEndsATrickle()
{
    QFETCH(HttpClientRow, row);
    QFETCH(int, limitMs);
    QFETCH(QString, outcome);

    ClientLimitsRig rig(row);
    rig.server->useClock(rig.clock);
    const QList<QByteArray> bytes(2000, QByteArray("x"));
    rig.server->setHandler([bytes](const FakeHttpServer::Request&) {
        return Reply::stream(bytes, 5s, FakeHttpServer::Framing::ContentLength);
    });
    auto ended = std::make_shared<std::optional<QString>>();
    collectRowOutcome(runHttpClientRow(row, *rig.server, rig.kit), ended);
    QVERIFY(rig.server->waitForRequests(1));
    (void)waitFor([&ended] { return ended->has_value(); }, 500ms);

    // In steps of the server's gap, each byte given the real time to arrive before the clock
    // moves on (the client is not silent for long, so its silence limit never ends it).
    const qint64 end = rig.clock.nowMs() + limitMs - 1;
    while (!ended->has_value() && rig.clock.nowMs() < end) {
        rig.clock.advance(std::chrono::milliseconds(std::min<qint64>(5000, end - rig.clock.nowMs())));
        (void)waitFor([&ended] { return ended->has_value(); }, 30ms);
    }
    QVERIFY2(!ended->has_value(), qPrintable(ended->value_or(QString())));
    rig.clock.advance(1ms);
    QVERIFY(waitFor([&ended] { return ended->has_value(); }));
    QCOMPARE(**ended, outcome);
    QCOMPARE(rig.server->requestCount(), 1);
}

QTEST_GUILESS_MAIN(TstHttpClientLimits)
#include "tst_http_client_limits.moc"
