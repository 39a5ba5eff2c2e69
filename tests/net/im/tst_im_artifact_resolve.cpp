// The IM client as the artifact access of rooms: its contract, and the resolution of a room's
// managed files against the loopback IM service.
#include "fake_im_service.h"
#include "im_test_support.h"
#include "net/im/im_client.h"
#include "records/im/room_client_metadata.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using ImReply = FakeHttpServer::Reply;

namespace {

// The two sets of metadata differ only in their capability list, so any difference between clients
// built from them comes from this capability.
const RoomClientMetadata kResolveReader =
    RoomClientMetadata::create(7, {QStringLiteral("managed-file-read-v2")}, QStringLiteral("1.4.2"));
const RoomClientMetadata kResolveLegacy = RoomClientMetadata::create(7, {}, QStringLiteral("1.4.2"));

// The order of the members matters. The client is built from the service's URL and a raw pointer
// to the cache, and the cache from the fetcher. Destruction runs in reverse, so the client
// releases its hold before the cache goes, and the service goes last.
struct ResolveFixture {
    FakeImService service;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client;

    explicit ResolveFixture(const RoomClientMetadata& metadata)
        : client(ImClient::bearer(service.url(QStringLiteral("/im")).toString(), metadata, cache.get()))
    {
        // Clears the log of earlier tests, then registers art_1 in room r1 as the fixture's one
        // managed file. A request for art_2 therefore meets the service's own refusal.
        Log::resetForTesting();
        service.serveManagedFiles(QStringLiteral("/im"));
        service.addManagedFile(QStringLiteral("r1"), QStringLiteral("art_1"),
                               QStringLiteral("application/pdf"), 2048);
    }
    ~ResolveFixture()
    {
        // Pending events run while client and service still exist. The log is cleared afterwards,
        // so lines written by those events do not reach the next test.
        drainEvents();
        Log::resetForTesting();
    }
};

// "ready <url> <type> <length>", or the failure's text.
QString resolveOutcome(ArtifactAccess& access, const ArtifactResolveRequestV1& request)
{
    // Three endings become one comparable text: a ready result, another state by its name, or an
    // access failure by its toString(). Only the URL's path is kept, so the expected text need not
    // know the port. A missing length shows as -1.
    try {
        const ResolveResultV1 result = awaitTask(access.resolve(request));
        const ResolvedArtifactAccess* ready = result.ready();
        if (!ready)
            return artifactEnumNameText(result.state());
        return QStringLiteral("ready %1 %2 %3")
            .arg(ready->accessUrl.path(), ready->contentType)
            .arg(ready->contentLength.value_or(-1));
    } catch (const ArtifactAccessException& e) {
        return e.toString();
    }
}

// Spells out the text of ArtifactAccessException::toString(), so that kind and retriable flag are
// compared in one string. It has to follow that wording exactly.
QString accessFailure(const char* kind, bool retriable)
{
    return QStringLiteral("ArtifactAccessException(kind: ArtifactTransportErrorKind.%1, retriable: %2)")
        .arg(QString::fromLatin1(kind), retriable ? QStringLiteral("true") : QStringLiteral("false"));
}

ArtifactResolveRequestV1 roomFileRequest(const QString& artifactId)
{
    return ArtifactResolveRequestV1{ArtifactScope::room(QStringLiteral("r1")), artifactId,
                                    ArtifactPurpose::preview};
}

} // namespace

class TstImArtifactResolve : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contract();
    void resolves_data();
    void resolves();
    void readyResultCarriesTheCallsHeaders();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
};

// With the capability the client can present artifacts but not upload them. Without it the
// contract equals the empty one.
void TstImArtifactResolve::contract()
{
    ResolveFixture reader(kResolveReader);
    QCOMPARE(reader.client->contract(), ArtifactContractSnapshot::create(1, std::nullopt));
    QVERIFY(reader.client->contract().canPresentArtifacts());
    QVERIFY(!reader.client->contract().canUpload());
    ResolveFixture legacy(kResolveLegacy);
    QCOMPARE(legacy.client->contract(), ArtifactContractSnapshot::empty());
}

void TstImArtifactResolve::resolves_data()
{
    QTest::addColumn<QString>("artifactId");
    QTest::addColumn<bool>("scripted");
    QTest::addColumn<ImReply>("reply");
    QTest::addColumn<QString>("result");

    // Fills the reply column of rows whose "scripted" is false. It is not installed there, and the
    // service's own handler answers.
    const ImReply served = ImReply::empty(500);
    QTest::newRow("a file of the room")
        << "art_1" << false << served << "ready /im/artifact/content/art_1 application/pdf 2048";
    QTest::newRow("a file the service does not know")
        << "art_2" << false << served << accessFailure("unavailable", false);
    // Status 426 means upgradeRequired whatever the code says.
    QTest::newRow("426") << "art_1" << true
                         << ImReply::json(426, R"({"error":"old","code":"ARTIFACT_REVOKED"})")
                         << accessFailure("upgradeRequired", false);
    // The code picks the kind while the status decides about retrying: ARTIFACT_REVOKED gives
    // revoked, and 503 still makes it retriable.
    QTest::newRow("503 revoked") << "art_1" << true
                                 << ImReply::json(503, R"({"error":"gone","code":"ARTIFACT_REVOKED"})")
                                 << accessFailure("revoked", true);
    // Without a code the kind falls back to unavailable, and the status alone separates 429, which
    // may be retried, from the 404 of the next row, which may not.
    QTest::newRow("429 without code") << "art_1" << true << ImReply::json(429, R"({"error":"slow down"})")
                                      << accessFailure("unavailable", true);
    QTest::newRow("404 without code")
        << "art_1" << true << ImReply::json(404, R"({"error":"no"})") << accessFailure("unavailable", false);
    // The code is recognised despite its padding and lower case.
    QTest::newRow("409 conflict code")
        << "art_1" << true << ImReply::json(409, R"({"error":"x","code":" artifact_conflict "})")
        << accessFailure("conflict", false);
    // No status arrives at all, and the failure counts as retriable.
    QTest::newRow("connection reset")
        << "art_1" << true << ImReply::reset() << accessFailure("unavailable", true);
    // A state other than ready is a result and not a failure, so the expected text is the bare
    // name of the state.
    QTest::newRow("converting") << "art_1" << true
                                << ImReply::json(
                                       200,
                                       R"({"schema_version":1,"state":"converting","artifact_id":"art_1",)"
                                       R"("purpose":"preview","retry_after_ms":500,"preview_job_version":2})")
                                << "converting";
    // The access URL must be on the IM service's own host.
    QTest::newRow("access URL on another host")
        << "art_1" << true
        << ImReply::json(
               200,
               R"({"schema_version":1,"state":"ready","artifact_id":"art_1","purpose":"preview",)"
               R"("access_url":"https://cdn.example.com/artifact/content/art_1",)"
               R"("expires_at":"2030-01-01T00:00:00Z","representation":"original",)"
               R"("content_type":"application/pdf","content_length":1,"etag":null,"supports_range":false})")
        << accessFailure("unavailable", false);
    // The status is 200 but the body is an array. Such an answer is final: unavailable and not
    // retriable.
    QTest::newRow("answer not an object")
        << "art_1" << true << ImReply::json(200, "[1]") << accessFailure("unavailable", false);
}

void TstImArtifactResolve::resolves()
{
    QFETCH(QString, artifactId);
    QFETCH(bool, scripted);
    QFETCH(ImReply, reply);
    QFETCH(QString, result);

    ResolveFixture f(kResolveReader);
    // A fallback, not a queued reply: Qt's network stack resends a request once when the
    // connection is reset before any answer, and the resend must meet the same reply.
    if (scripted)
        f.service.http.setFallback("POST", QStringLiteral("/im/artifact.resolve"), reply);

    QCOMPARE(resolveOutcome(*f.client, roomFileRequest(artifactId)), result);
    // At least one and not exactly one, because the row with the connection reset may send its
    // request twice.
    QVERIFY(f.service.http.requestCount() >= 1);
    const FakeHttpServer::Request sent = f.service.http.lastRequest();
    QCOMPARE(sent.path, QStringLiteral("/im/artifact.resolve"));
    // The body is compared as text, so the order of its keys counts too.
    QCOMPARE(QString::fromUtf8(sent.body),
             QStringLiteral(R"({"room_id":"r1","artifact_id":"%1","purpose":"preview"})").arg(artifactId));
}

void TstImArtifactResolve::readyResultCarriesTheCallsHeaders()
{
    ResolveFixture f(kResolveReader);
    const ResolveResultV1 result = awaitTask(f.client->resolve(roomFileRequest(QStringLiteral("art_1"))));
    QVERIFY(result.ready());
    QCOMPARE(result.ready()->accessUrl.host(), QStringLiteral("127.0.0.1"));

    // A ready result hands over the headers its content is to be fetched with: those of the
    // metadata, followed by the authorisation. The lists are compared in order, so Authorization
    // has to come last. A size of 6 means the metadata contributes five.
    ArtifactTransportHeaders expected = kResolveReader.headers();
    expected.append({QStringLiteral("Authorization"), QStringLiteral("Bearer tok-1")});
    QCOMPARE(expected.size(), 6);
    QCOMPARE(result.ready()->transportHeaders, expected);
}

void TstImArtifactResolve::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<bool>("capable");
    QTest::addColumn<bool>("roomScope");
    QTest::addColumn<QString>("result");

    QTest::newRow("no managed-file capability") << false << true << accessFailure("upgradeRequired", false);
    // The capability is checked first.
    QTest::newRow("no capability, conversation") << false << false << accessFailure("upgradeRequired", false);
    QTest::newRow("conversation scope") << true << false << accessFailure("conflict", false);
}

void TstImArtifactResolve::refusedBeforeAnythingIsSent()
{
    QFETCH(bool, capable);
    QFETCH(bool, roomScope);
    QFETCH(QString, result);

    // The two flags choose the client and the scope independently, which allows the row where both
    // are wrong and the order of the checks shows.
    ResolveFixture f(capable ? kResolveReader : kResolveLegacy);
    const ArtifactScope scope = roomScope ? ArtifactScope::room(QStringLiteral("r1"))
                                          : ArtifactScope::conversation(QStringLiteral("c1"));
    QCOMPARE(resolveOutcome(*f.client, ArtifactResolveRequestV1{scope, QStringLiteral("art_1"),
                                                                ArtifactPurpose::download}),
             result);
    // Both counters are needed: no request reached the service, and no token was fetched for one
    // either, so the refusal comes before authorisation.
    QCOMPARE(f.service.http.requestCount(), 0);
    QCOMPARE(f.fetcher->exchanges, 0);
}

QTEST_MAIN(TstImArtifactResolve)
#include "tst_im_artifact_resolve.moc"
