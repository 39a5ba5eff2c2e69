/*
 * Runs a real QNetworkAccessManager against a local HTTPS server to check which TLS configurations
 * get through and what the server records. Each test that needs a server builds its own on the
 * stack, while the certificate checks read the shared TestCa. The accepting tests take their TLS
 * settings from the server's clientConfiguration(); the refusal test substitutes settings that
 * lack its CA. initTestCase() has to pass first, because Qt Test skips the remaining tests when it
 * fails.
 */
#include "fake_https_server.h"
#include "wait_bounds.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTest>

#include <memory>

using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// Blocks until the reply finishes or waitFor() gives up. In the latter case abort() ends the
// request with an error, so a caller comparing error() fails instead of hanging. The manager is
// also the reply's QObject parent, so callers declare it before the returned pointer: the reply is
// then destroyed first and not deleted twice.
std::unique_ptr<QNetworkReply> getWith(QNetworkAccessManager& nam, const QUrl& url,
                                       const QSslConfiguration& tls)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    if (!waitFor([&] { return reply->isFinished(); }))
        reply->abort();
    return reply;
}

} // namespace

class TestFakeHttpsServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void trustedClientTalksToTheServer();
    void clientConfigurationTrustsOnlyTheTestCa();
    void untrustedClientsAreRefused_data();
    void untrustedClientsAreRefused();
    void streamedRepliesWorkOverTls();
};

void TestFakeHttpsServer::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY2(TestCa::shared()->isValid(), qPrintable(TestCa::shared()->errorString()));
}

void TestFakeHttpsServer::trustedClientTalksToTheServer()
{
    FakeHttpsServer server;
    QVERIFY(server.isListening());
    QCOMPARE(server.url("/me").toString(), QStringLiteral("https://127.0.0.1:%1/me").arg(server.port()));
    server.enqueue("POST", "/me", Reply::json(200, R"({"name":"王"})"));

    QNetworkAccessManager nam;
    QNetworkRequest request(server.url("/me"));
    request.setSslConfiguration(server.clientConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer secret");
    std::unique_ptr<QNetworkReply> reply(nam.post(request, QByteArray(R"({"q":1})")));
    QVERIFY(waitFor([&] { return reply->isFinished(); }));

    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray(R"({"name":"王"})"));
    // Ties the connection to the certificate held by the server's CA object; a successful reply
    // alone would not show which certificate was presented.
    QCOMPARE(reply->sslConfiguration().peerCertificate(), server.ca().serverCertificate());
    QCOMPARE(server.requestCount(), 1);
    // The header was sent as "Authorization" and is looked up in lower case.
    QCOMPARE(server.lastRequest().header("authorization"), QByteArray("Bearer secret"));
    QCOMPARE(server.lastRequest().body, QByteArray(R"({"q":1})"));
    QCOMPARE(server.handshakeFailureCount(), 0);
}

void TestFakeHttpsServer::clientConfigurationTrustsOnlyTheTestCa()
{
    const QSslConfiguration client = TestCa::shared()->clientConfiguration();
    // Comparing the whole list means one additional root, such as a system one, fails the test.
    QCOMPARE(client.caCertificates(), QList<QSslCertificate>{TestCa::shared()->caCertificate()});
    QCOMPARE(client.peerVerifyMode(), QSslSocket::VerifyPeer);

    // The server certificate is issued by the CA for the loopback address and localhost.
    const QSslCertificate server = TestCa::shared()->serverCertificate();
    QCOMPARE(server.issuerDisplayName(), TestCa::shared()->caCertificate().subjectDisplayName());
    const auto names = server.subjectAlternativeNames();
    QVERIFY(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
    QVERIFY(names.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
}

void TestFakeHttpsServer::untrustedClientsAreRefused_data()
{
    QTest::addColumn<std::shared_ptr<const TestCa>>("clientCa");
    // The null pointer makes the test body fall back to Qt's default TLS configuration.
    QTest::newRow("system store only") << std::shared_ptr<const TestCa>();
    QTest::newRow("another test CA") << std::make_shared<const TestCa>();
}

void TestFakeHttpsServer::untrustedClientsAreRefused()
{
    QFETCH(std::shared_ptr<const TestCa>, clientCa);
    if (clientCa)
        QVERIFY(clientCa->isValid());
    const QSslConfiguration tls =
        clientCa ? clientCa->clientConfiguration() : QSslConfiguration::defaultConfiguration();

    FakeHttpsServer server;
    // With a 200 ready for /x, a request that slipped past the handshake would succeed visibly and
    // fail the error check below.
    server.setFallback("GET", "/x", Reply::text(200, "must not be read"));
    QNetworkAccessManager nam;
    QList<QSslError> reported;
    // The handler only collects errors. Since it does not call ignoreSslErrors(), Qt still ends
    // the handshake.
    connect(&nam, &QNetworkAccessManager::sslErrors, this,
            [&](QNetworkReply*, const QList<QSslError>& errors) { reported += errors; });
    const std::unique_ptr<QNetworkReply> reply = getWith(nam, server.url("/x"), tls);

    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    QVERIFY(!reported.isEmpty());
    // The server may notice the failure later than the client, so the test waits for its count
    // instead of reading it at once.
    QVERIFY(server.waitForHandshakeFailures(1));
    QCOMPARE(server.requestCount(), 0);
    // A refused handshake does not count as a connection, even though the client reached the port.
    QCOMPARE(server.connectionCount(), 0);
}

void TestFakeHttpsServer::streamedRepliesWorkOverTls()
{
    FakeHttpsServer server;
    server.enqueue(
        "GET", "/events",
        Reply::sse({Reply::sseEvent("one"), Reply::sseEvent("two"), Reply::sseEvent("[DONE]")}, 10ms));
    QNetworkAccessManager nam;
    const std::unique_ptr<QNetworkReply> reply =
        getWith(nam, server.url("/events"), server.clientConfiguration());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    // getWith() returns after the stream has ended, so one readAll() holds all three events.
    // "[DONE]" arrives as ordinary data, framed like "one" and "two".
    QCOMPARE(reply->readAll(), QByteArray("data: one\n\ndata: two\n\ndata: [DONE]\n\n"));
}

QTEST_GUILESS_MAIN(TestFakeHttpsServer)
#include "tst_fake_https_server.moc"
