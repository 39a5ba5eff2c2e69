/*
 * Runs the document upload client against loopback servers and checks what it sends, when it moves
 * to another address and how it fails. An upload passes local file checks, computes an MD5 digest,
 * posts a multipart form and then asks with a GET for the address of the stored document; tests
 * script the answers to both requests. awaitDocOutcome waits for the end and sorts it into a
 * DocOutcome. collectDocOutcome does so in the background, for tests that must move the fake clock
 * while an upload is running. Many tests finish by checking that no lease is left open.
 */
#include "doc_upload_test_rig.h"
#include "fake_https_server.h"

#include "net/upload/doc_upload_body.h"
#include "net/upload/doc_upload_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>
#include <QThread>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// How one upload ended.
struct DocOutcome {
    // awaitDocOutcome sets exactly one of the three: a result, a failure with code and stage, or
    // the kind of an error from the transfer layer.
    std::optional<DocUploadResult> result;
    std::optional<DocUploadException::Details> failure;
    std::optional<UploadTransferError::Kind> transferError;
};

// Exceptions of other types are not caught here and reach the test.
DocOutcome awaitDocOutcome(QCoro::Task<DocUploadResult> task)
{
    DocOutcome outcome;
    try {
        outcome.result = awaitTask(std::move(task));
    } catch (const DocUploadException& error) {
        outcome.failure = error.details();
    } catch (const UploadTransferError& error) {
        outcome.transferError = error.kind();
    }
    return outcome;
}

// Bytes that a careless form writer would damage: line breaks, a line that begins like a boundary,
// and a final byte that is not valid UTF-8. At 28 + 3000 + 1 = 3029 bytes it must arrive
// unchanged.
const QByteArray kDocContent =
    QByteArray("%PDF-1.7\r\n--not a boundary\r\n") + QByteArray(3000, '\x5a') + '\xff';

QString docMd5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

struct DocProgressLog {
    QList<std::pair<qint64, qint64>> calls;
    // When set, the progress callback cancels through this copy. It shares its state with the
    // token given to the upload, so the upload ends as well.
    std::optional<ImUploadCancelToken> cancelOnFirst;
};

// A marker, not a reply: eachStepFailsWithItsCodeAndStage compares the status and gives the server
// no answer for that step. It is needed where an earlier server has no entry but a later one does.
const DocReply kDocUnset = DocReply::empty(599);

// Both parameters are taken by value and so live in the coroutine frame after the caller has moved
// on. The callers drop the returned task and watch the shared outcome, which stays empty until the
// upload ends. Errors of the transfer layer are not recorded here.
QCoro::Task<> collectDocOutcome(QCoro::Task<DocUploadResult> task,
                                std::shared_ptr<std::optional<DocOutcome>> into)
{
    try {
        DocUploadResult result = co_await std::move(task);
        *into = DocOutcome{.result = result};
    } catch (const DocUploadException& error) {
        *into = DocOutcome{.failure = error.details()};
    }
}

} // namespace

// The macro has to stand at global scope, hence the full name. Without it the reply lists could
// not be used as data columns.
Q_DECLARE_METATYPE(QList<vandrel::testing::DocReply>)

class TestDocUploadClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }

    void sendsTheFormStreamedWithItsDigestThenResolves();
    void eachStepFailsWithItsCodeAndStage_data();
    void eachStepFailsWithItsCodeAndStage();
    void noConnectionWithinTheConnectLimitMovesOn();
    void timedOutUploadIsAbortedAndNeverTriedElsewhere();
    void cancellingEndsTheUploadAndItsLease_data();
    void cancellingEndsTheUploadAndItsLease();
    void progressCountsHeadFileAndTail();
    void partNameAndType_data();
    void partNameAndType();
    void localChecksComeBeforeAnyRequest_data();
    void localChecksComeBeforeAnyRequest();
    void tlsHandshakeFailurePassesUnchanged();
    void resolveEncodesTheIdAsAQueryComponent();
};

void TestDocUploadClient::sendsTheFormStreamedWithItsDigestThenResolves()
{
    DocUploadRig rig;
    QStringList sitesWhileUploading;
    rig.server(0).setHandler([&rig, &sitesWhileUploading](const FakeHttpServer::Request& request) {
        if (request.path == kDocUploadPath) {
            // Sampled while the POST is being served, to prove that the lease is open during the
            // transfer and not just closed afterwards.
            sitesWhileUploading = rig.registry.snapshot().activeSiteIds;
            // The blanks around the id must be gone both from the result and from the later
            // resolve request.
            return docStoredReply("  doc-42 ");
        }
        return docResolvedReply();
    });
    const QString path = rig.writeFile(QStringLiteral("q3.bin"), kDocContent);
    const DocUploadClient client(rig.settings());

    // The name contains quotes and a line break, which would break the part header. The expected
    // body below has the name without them.
    const DocOutcome outcome = awaitDocOutcome(client.upload(path, QStringLiteral("报价 \"Q3\"\r\n.xlsx"),
                                                             QStringLiteral("application/vnd.ms-excel")));

    QVERIFY(outcome.result);
    QCOMPARE(outcome.result->docId, QStringLiteral("doc-42"));
    QCOMPARE(outcome.result->url, kDocResolvedUrl);
    QCOMPARE(sitesWhileUploading, QStringList{QStringLiteral("docUpload")});
    QCOMPARE(rig.registry.openLeaseCount(), 0);

    const QList<FakeHttpServer::Request> requests = rig.server(0).requests();
    QCOMPARE(requests.size(), 2);
    const FakeHttpServer::Request& post = requests[0];
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.target, QByteArray("/doc/v3/upload.do?_cid=0"));
    // The length is known before sending, so the body goes out with a Content-Length, checked
    // further down, and not in chunks.
    QVERIFY(!post.chunked);
    QVERIFY(!post.hasHeader("Authorization"));
    // The boundary and the request id come from the application clock.
    const QString micros = QString::number(rig.clock.nowMs() * 1000, 16);
    // The clock's milliseconds become microseconds in hexadecimal: a clock at 1 ms would give
    // 1000, written 3e8. The fake clock stands still, so the boundary and cliReqId contain the
    // same digits.
    const QByteArray boundary = "----lmdk" + micros.toLatin1();
    QCOMPARE(post.header("content-type"), "multipart/form-data; boundary=" + boundary);
    // The whole body is compared byte by byte, so the order of the parts counts as well. The
    // digest is the first part, which means the file has to be read through once before sending
    // starts.
    const QByteArray expectedBody =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"md5\"\r\n\r\n"
        + docMd5(kDocContent).toLatin1() + "\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"bizId\"\r\n\r\nvandrel-im\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"cliReqId\"\r\n\r\nlm-" + micros.toLatin1() + "\r\n--"
        + boundary + "\r\nContent-Disposition: form-data; name=\"sessionId\"\r\n\r\nvandrel-im\r\n--"
        + boundary + "\r\nContent-Disposition: form-data; name=\"" + QStringLiteral("报价 Q3.xlsx").toUtf8()
        + "\"; filename=\"" + QStringLiteral("报价 Q3.xlsx").toUtf8()
        + "\"\r\nContent-Type: application/vnd.ms-excel\r\n\r\n" + kDocContent + "\r\n--" + boundary
        + "--\r\n";
    QCOMPARE(post.body, expectedBody);
    QCOMPARE(post.header("Content-Length"), QByteArray::number(expectedBody.size()));

    QCOMPARE(requests[1].method, QByteArray("GET"));
    QCOMPARE(requests[1].target, QByteArray("/doc/v3/urls.do?_cid=0&id=doc-42"));
}

void TestDocUploadClient::eachStepFailsWithItsCodeAndStage_data()
{
    QTest::addColumn<bool>("firstRefuses");
    // Entry i is the answer of server i to the POST, and resolves does the same for the GET.
    // Servers beyond the end of a list get no scripted answer.
    QTest::addColumn<QList<DocReply>>("uploads");
    QTest::addColumn<QList<DocReply>>("resolves");
    // Selects the kind of end: empty for success, "transfer" for a transfer error, anything else
    // is the expected failure code.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("stage");
    // -1 stands for a failure without an HTTP status.
    QTest::addColumn<int>("status");
    QTest::addColumn<std::optional<QString>>("serviceCode");
    QTest::addColumn<std::optional<QString>>("messageId");
    QTest::addColumn<QString>("docId");
    // Requests expected at servers 0, 1 and 2, which shows both where the client moved on and
    // where it stopped.
    QTest::addColumn<QList<int>>("uploadCounts");
    QTest::addColumn<QList<int>>("resolveCounts");

    const DocReply ok = docStoredReply();
    const DocReply resolved = docResolvedReply();
    const DocReply unset = kDocUnset;
    const std::optional<QString> none;
    const QString upload = QStringLiteral("upload");
    const QString resolve = QStringLiteral("resolve");
    const auto code = [](const char* text) { return std::optional<QString>(QString::fromLatin1(text)); };
    const DocReply refusedResolve = DocReply::json(200, R"({"code":7,"msgId":"r-1"})");

    // The first address is a closed port, so server 0 sees nothing. Both steps have to move on to
    // server 1 by themselves.
    QTest::newRow("refused connection moves on")
        << true << QList<DocReply>{unset, ok} << QList<DocReply>{unset, resolved} << ""
        << "" << -1 << none << none << "doc-1" << QList<int>{0, 1, 0} << QList<int>{0, 1, 0};
    // Server 1 stored the document, but the resolve begins at server 0 again; the counts {1, 1, 0}
    // and {1, 0, 0} show the two separate walks.
    QTest::newRow("server error moves on, resolve starts at the first")
        << false << QList<DocReply>{DocReply::json(503, "{}"), ok} << QList<DocReply>{resolved} << ""
        << "" << -1 << none << none << "doc-1" << QList<int>{1, 1, 0} << QList<int>{1, 0, 0};
    // Servers 1 and 2 would accept the upload. Their counts of 0 prove that a 4xx answer is final.
    QTest::newRow("client error ends at once")
        << false << QList<DocReply>{DocReply::json(404, "{}"), ok, ok} << QList<DocReply>{}
        << "doc_upload_rejected" << upload << 404 << none << none << "" << QList<int>{1, 0, 0}
        << QList<int>{0, 0, 0};
    // The redirect is not followed; it ends the upload as a rejection that carries status 302.
    QTest::newRow("a redirect is an answer")
        << false << QList<DocReply>{DocReply::empty(302).withHeader("Location", "/x"), ok}
        << QList<DocReply>{} << "doc_upload_rejected" << upload << 302 << none << none << ""
        << QList<int>{1, 0, 0} << QList<int>{0, 0, 0};
    const DocReply unavailable = DocReply::json(503, "{}");
    QTest::newRow("every address unavailable")
        << false << QList<DocReply>{unavailable, unavailable, unavailable} << QList<DocReply>{}
        << "doc_upload_unreachable" << upload << 503 << none << none << "" << QList<int>{1, 1, 1}
        << QList<int>{0, 0, 0};
    // The server had the complete request and may have stored the document. Trying another address
    // could store it twice, so the upload ends as ambiguous, without a status.
    QTest::newRow("connection lost after the whole request")
        << false << QList<DocReply>{DocReply::reset(), ok} << QList<DocReply>{} << "doc_upload_ambiguous"
        << upload << -1 << none << none << "" << QList<int>{1, 0, 0} << QList<int>{0, 0, 0};
    QTest::newRow("text zero succeeds")
        << false << QList<DocReply>{DocReply::json(200, R"({"code":"0","data":{"id":"d"}})")}
        << QList<DocReply>{resolved} << ""
        << "" << -1 << none << none << "d" << QList<int>{1, 0, 0} << QList<int>{1, 0, 0};
    // The text "0" counts as success in the row above, but nothing is trimmed: " 0" is a refusal,
    // and it is not reported as a service code either.
    QTest::newRow("text zero with a blank is refused")
        << false << QList<DocReply>{DocReply::json(200, R"({"code":" 0","data":{"id":"d"}})")}
        << QList<DocReply>{} << "doc_upload_rejected" << upload << 200 << none << none << ""
        << QList<int>{1, 0, 0} << QList<int>{0, 0, 0};
    // The numeric code 1 is reported as the text "1", and msgId becomes the message id.
    QTest::newRow("service refusal carries its code")
        << false << QList<DocReply>{DocReply::json(200, R"({"code":1,"msgId":"m-1"})"), ok}
        << QList<DocReply>{} << "doc_upload_rejected" << upload << 200 << code("1") << code("m-1") << ""
        << QList<int>{1, 0, 0} << QList<int>{0, 0, 0};
    QTest::newRow("not JSON") << false << QList<DocReply>{DocReply::text(200, "<html>")} << QList<DocReply>{}
                              << "doc_upload_malformed_response" << upload << 200 << none << none << ""
                              << QList<int>{1, 0, 0} << QList<int>{0, 0, 0};
    // Status 201 gets as far as parsing, so the body and not the status decides here.
    QTest::newRow("JSON but no object")
        << false << QList<DocReply>{DocReply::json(201, "[0]")} << QList<DocReply>{}
        << "doc_upload_malformed_response" << upload << 201 << none << none << "" << QList<int>{1, 0, 0}
        << QList<int>{0, 0, 0};
    // The byte 0xff cannot be decoded as UTF-8. This surfaces as a transfer error instead of a
    // failure with a code, and the next server is not tried.
    QTest::newRow("reply that is not UTF-8 passes as a transfer error")
        << false << QList<DocReply>{DocReply::text(200, "{\"code\":0,\"data\":{\"id\":\"\xff\"}}"), ok}
        << QList<DocReply>{} << "transfer"
        << "" << -1 << none << none << "" << QList<int>{1, 0, 0} << QList<int>{0, 0, 0};
    // Trimming leaves nothing of the id, so there is nothing to resolve and no GET is sent.
    QTest::newRow("blank id") << false
                              << QList<DocReply>{DocReply::json(200, R"({"code":0,"data":{"id":"  "}})")}
                              << QList<DocReply>{} << "doc_upload_missing_id" << upload << 200 << none << none
                              << "" << QList<int>{1, 0, 0} << QList<int>{0, 0, 0};
    QTest::newRow("numeric id") << false
                                << QList<DocReply>{DocReply::json(200, R"({"code":0,"data":{"id":12345}})")}
                                << QList<DocReply>{resolved} << ""
                                << "" << -1 << none << none << "12345" << QList<int>{1, 0, 0}
                                << QList<int>{1, 0, 0};
    // A successful answer whose addresses are all blank is worth no more than a failure, so server
    // 1 is asked too.
    QTest::newRow("blank addresses ask the next")
        << false << QList<DocReply>{ok}
        << QList<DocReply>{DocReply::json(200, R"({"code":0,"data":{"org":["", " "]}})"), resolved} << ""
        << "" << -1 << none << none << "doc-1" << QList<int>{1, 0, 0} << QList<int>{1, 1, 0};
    // Unlike the upload, where a service refusal is final, asking for the address stores nothing
    // and is repeated at each server.
    QTest::newRow("resolve refused everywhere")
        << false << QList<DocReply>{ok} << QList<DocReply>{refusedResolve, refusedResolve, refusedResolve}
        << "doc_resolve_failed" << resolve << 200 << code("7") << code("r-1") << "" << QList<int>{1, 0, 0}
        << QList<int>{1, 1, 1};
    // The first address has the wrong scheme. The second has a host that only begins with the
    // accepted domain, so a plain prefix or substring test would wrongly let it through.
    const DocReply foreignOnly = DocReply::json(
        200, R"({"code":0,"data":{"org":["http://a.vdocs.test/d/1","https://vdocs.test.evil/d/1"]}})");
    QTest::newRow("no address the receivers accept")
        << false << QList<DocReply>{ok} << QList<DocReply>{foreignOnly, foreignOnly, foreignOnly}
        << "doc_resolve_failed" << resolve << 200 << none << none << "" << QList<int>{1, 0, 0}
        << QList<int>{1, 1, 1};
    const DocReply broken = DocReply::json(500, "{}");
    QTest::newRow("resolve server errors")
        << false << QList<DocReply>{ok} << QList<DocReply>{broken, broken, broken} << "doc_resolve_failed"
        << resolve << 500 << none << none << "" << QList<int>{1, 0, 0} << QList<int>{1, 1, 1};
    // Three different failures in a row: code 7, status 500 and undecodable bytes. Only the last
    // may show, so both the status and the service code are absent.
    QTest::newRow("the last resolve failure is reported")
        << false << QList<DocReply>{ok}
        << QList<DocReply>{refusedResolve, broken, DocReply::text(200, "\xff\xfe")} << "doc_resolve_failed"
        << resolve << -1 << none << none << "" << QList<int>{1, 0, 0} << QList<int>{1, 1, 1};
}

void TestDocUploadClient::eachStepFailsWithItsCodeAndStage()
{
    QFETCH(bool, firstRefuses);
    QFETCH(QList<DocReply>, uploads);
    QFETCH(QList<DocReply>, resolves);
    QFETCH(QString, code);
    QFETCH(QString, stage);
    QFETCH(int, status);
    QFETCH(std::optional<QString>, serviceCode);
    QFETCH(std::optional<QString>, messageId);
    QFETCH(QString, docId);
    QFETCH(QList<int>, uploadCounts);
    QFETCH(QList<int>, resolveCounts);

    DocUploadRig rig;
    for (int index = 0; index < 3; ++index) {
        // The size test comes first because the lists may be shorter than three; index 2 of a
        // two-entry list must not be read.
        if (index < uploads.size() && uploads[index].status != kDocUnset.status)
            rig.server(index).setFallback("POST", kDocUploadPath, uploads[index]);
        if (index < resolves.size() && resolves[index].status != kDocUnset.status)
            rig.server(index).setFallback("GET", kDocResolvePath, resolves[index]);
    }
    DocUploadSettings settings = rig.settings();
    // Server 0 still runs but is no longer in the settings, so its counts have to stay 0.
    if (firstRefuses)
        settings.baseUrls[0] = DocUploadRig::refusingBaseUrl();
    const DocUploadClient client(settings);
    const QString path = rig.writeFile(QStringLiteral("a.pdf"), kDocContent);

    const DocOutcome outcome =
        awaitDocOutcome(client.upload(path, QStringLiteral("a.pdf"), QStringLiteral("application/pdf")));

    if (code == QLatin1String("transfer")) {
        QCOMPARE(outcome.transferError, std::optional(UploadTransferError::Kind::replyEncoding));
    } else if (code.isEmpty()) {
        QVERIFY2(outcome.result, outcome.failure ? qPrintable(outcome.failure->code) : "no result");
        QCOMPARE(outcome.result->docId, docId);
        QCOMPARE(outcome.result->url, kDocResolvedUrl);
        // Whichever servers were asked to resolve, each must have received the id in the form that
        // the result reports.
        for (int index = 0; index < 3; ++index) {
            for (const FakeHttpServer::Request& request :
                 rig.server(index).requestsTo("GET", kDocResolvePath))
                QCOMPARE(request.queryValue(QStringLiteral("id")), docId);
        }
    } else {
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->code, code);
        QCOMPARE(outcome.failure->stage, std::optional<QString>(stage));
        QCOMPARE(outcome.failure->httpStatus, status < 0 ? std::nullopt : std::optional<int>(status));
        QCOMPARE(outcome.failure->serviceCode, serviceCode);
        QCOMPARE(outcome.failure->serviceMessageId, messageId);
        // The flag must be true for this one code and false for every other failure in the table.
        QCOMPARE(outcome.failure->ambiguous, code == QLatin1String("doc_upload_ambiguous"));
    }
    // The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE((QList<int>{rig.uploadsTo(0), rig.uploadsTo(1), rig.uploadsTo(2)}), uploadCounts);
    QCOMPARE((QList<int>{rig.resolvesTo(0), rig.resolvesTo(1), rig.resolvesTo(2)}), resolveCounts);
    QCOMPARE(rig.registry.openLeaseCount(), 0);
}

void TestDocUploadClient::noConnectionWithinTheConnectLimitMovesOn()
{
    DocUploadRig rig;
    // Takes the connection and never answers the TLS handshake: the request never goes out.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // Goes to 1 with the upload's attempt and to 2 with the resolve's, which tells the test which
    // step is waiting.
    int connections = 0;
    connect(&silent, &QTcpServer::newConnection, this, [&connections] { ++connections; });
    rig.server(1).setFallback("POST", kDocUploadPath, docStoredReply());
    rig.server(1).setFallback("GET", kDocResolvePath, docResolvedReply());
    DocUploadSettings settings = rig.settings();
    // The https scheme matters: the client must wait for a handshake, so it sends no request
    // before the limit ends. With http it would write the POST at once.
    settings.baseUrls[0] = QStringLiteral("https://127.0.0.1:%1/doc/").arg(silent.serverPort());
    const DocUploadClient client(settings);
    const QString path = rig.writeFile(QStringLiteral("a.pdf"), kDocContent);

    auto outcome = std::make_shared<std::optional<DocOutcome>>();
    collectDocOutcome(client.upload(path, QStringLiteral("a.pdf"), QStringLiteral("application/pdf")),
                      outcome);
    // The upload gives up on the silent address after the connect limit and stores through the
    // next one; the resolve starts again at the silent one and moves on after its own limit.
    QVERIFY(waitFor([&connections] { return connections == 1; }));
    // The connection is awaited before the clock moves, so the limit is already running when the
    // ten seconds pass.
    rig.clock.advance(10s);
    QVERIFY(waitFor([&connections] { return connections == 2; }));
    // The second connection belongs to the resolve, so by now the upload must have been stored by
    // server 1, once.
    QCOMPARE(rig.uploadsTo(1), 1);
    // The resolve gets a full ten seconds of its own instead of what remained from the upload.
    rig.clock.advance(10s);
    QVERIFY(waitFor([&outcome] { return outcome->has_value(); }));
    QVERIFY(outcome->value().result);
    QCOMPARE(outcome->value().result->url, kDocResolvedUrl);
    QCOMPARE(rig.resolvesTo(1), 1);
}

void TestDocUploadClient::timedOutUploadIsAbortedAndNeverTriedElsewhere()
{
    DocUploadRig rig;
    rig.server(0).setFallback("POST", kDocUploadPath, DocReply::hang());
    // Would accept the upload at once, so any attempt to repeat it elsewhere would show in the
    // counts at the end.
    rig.server(1).setFallback("POST", kDocUploadPath, docStoredReply());
    const DocUploadClient client(rig.settings());
    const QString path = rig.writeFile(QStringLiteral("a.pdf"), kDocContent);

    auto outcome = std::make_shared<std::optional<DocOutcome>>();
    collectDocOutcome(client.upload(path, QStringLiteral("a.pdf"), QStringLiteral("application/pdf")),
                      outcome);
    // The request must have arrived before time moves; otherwise a connection problem would be
    // tested instead of a missing answer.
    QVERIFY(rig.server(0).waitForRequests(1));
    drainEvents();
    // One second short of the limit of 180 seconds: the upload has to be waiting still, and the
    // next second ends it.
    rig.clock.advance(179s);
    drainEvents();
    QVERIFY(!outcome->has_value());
    rig.clock.advance(1s);
    QVERIFY(waitFor([&outcome] { return outcome->has_value(); }));

    QVERIFY(outcome->value().failure);
    const DocUploadException::Details failure = *outcome->value().failure;
    QCOMPARE(failure.code, QStringLiteral("doc_upload_ambiguous"));
    QCOMPARE(failure.stage, std::optional<QString>(QStringLiteral("upload")));
    QVERIFY(failure.ambiguous);
    // The text tells the user that the result is unknown, to check in the conversation later and
    // not to retry at once, since the document may already be stored.
    QCOMPARE(docUploadFailureText(DocUploadException(failure)),
             QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试"));
    // Aborted: the hanging connection is closed by the client, and no other address is tried.
    QVERIFY(waitFor([&rig] { return rig.server(0).openConnectionCount() == 0; }));
    QCOMPARE(rig.uploadsTo(1) + rig.uploadsTo(2), 0);
    QCOMPARE(rig.registry.openLeaseCount(), 0);
}

void TestDocUploadClient::cancellingEndsTheUploadAndItsLease_data()
{
    QTest::addColumn<QString>("when");
    // An upper bound and not an exact count: after a cancel during the body, the request may or
    // may not have reached the server.
    QTest::addColumn<int>("requestsAtMost");

    QTest::newRow("before the digest ends") << "digest" << 0;
    QTest::newRow("while the body is written") << "body" << 1;
    QTest::newRow("while the reply is awaited") << "reply" << 1;
}

void TestDocUploadClient::cancellingEndsTheUploadAndItsLease()
{
    QFETCH(QString, when);
    QFETCH(int, requestsAtMost);

    DocUploadRig rig;
    ImUploadCancelToken token;
    // Cancels as soon as the request has arrived and never answers, which is the "reply" row. In
    // the other rows the token has been cancelled earlier.
    rig.server(0).setHandler([&token](const FakeHttpServer::Request&) {
        token.cancel();
        return DocReply::hang();
    });
    // Ready to accept, so a cancelled upload that moved on to the next address would be noticed.
    rig.server(1).setFallback("POST", kDocUploadPath, docStoredReply());
    const DocUploadClient client(rig.settings());
    // Several digest chunks, so the digest loop meets the token between them.
    const QString path = rig.writeFile(QStringLiteral("big.bin"), QByteArray(2 * 1024 * 1024, 'b'));
    // Cancelled before the upload is even started, so no request may go out.
    if (when == QLatin1String("digest"))
        token.cancel();
    DocProgressLog log;
    if (when == QLatin1String("body"))
        log.cancelOnFirst = token;
    // The call is recorded before the cancel, so the log contains the report that triggered it.
    const ImUploadProgressCallback progress = [&log](qint64 sent, qint64 total) {
        log.calls.append({sent, total});
        if (log.cancelOnFirst)
            log.cancelOnFirst->cancel();
    };

    const DocOutcome outcome = awaitDocOutcome(client.upload(
        path, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), progress, token));

    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->code, QStringLiteral("doc_upload_cancelled"));
    // Cancelling is never reported as an unknown result, even when the server already has the
    // request.
    QVERIFY(!outcome.failure->ambiguous);
    QVERIFY(rig.uploadsTo(0) <= requestsAtMost);
    QCOMPARE(rig.uploadsTo(1), 0);
    // The first report cancels, and no further progress may follow it.
    if (when == QLatin1String("body"))
        QCOMPARE(log.calls.size(), 1);
    QCOMPARE(rig.registry.openLeaseCount(), 0);
}

void TestDocUploadClient::progressCountsHeadFileAndTail()
{
    DocUploadRig rig;
    rig.server(0).setFallback("POST", kDocUploadPath, docStoredReply());
    rig.server(0).setFallback("GET", kDocResolvePath, docResolvedReply());
    const DocUploadClient client(rig.settings());
    const QByteArray content(700 * 1024, 'p');
    const QString path = rig.writeFile(QStringLiteral("p.bin"), content);
    DocProgressLog log;
    bool offTheUiThread = false;
    // The flag sticks once set, so a single call on a wrong thread is enough to fail the test.
    const ImUploadProgressCallback progress = [&log, &offTheUiThread](qint64 sent, qint64 total) {
        log.calls.append({sent, total});
        offTheUiThread = offTheUiThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    };

    const DocOutcome outcome =
        awaitDocOutcome(client.upload(path, QStringLiteral("p.bin"), QStringLiteral("x/y"), progress));

    QVERIFY(outcome.result);
    const FakeHttpServer::Request post = rig.server(0).requestsTo("POST", kDocUploadPath).first();
    // Taken from what the server received, so the reported total is checked against the real body
    // and not against the client's own sum.
    const qint64 total = post.body.size();
    // The first run of 64 letters p marks the start of the file. The name p.bin in the head is too
    // short to match.
    const qint64 headLength = post.body.indexOf(content.left(64));
    // Callers touch their own state from the callback: it runs on the UI thread.
    QVERIFY(!offTheUiThread);
    // At least one report each for the head, the file and the tail.
    QVERIFY(log.calls.size() >= 3);
    QCOMPARE(log.calls.first().first, headLength);
    QCOMPARE(log.calls.last().first, total);
    qint64 previous = 0;
    for (const auto& [sent, reportedTotal] : log.calls) {
        QCOMPARE(reportedTotal, total);
        // Strictly greater: a repeated value would fail as well as a falling one.
        QVERIFY(sent > previous);
        previous = sent;
    }
    // The file part ends exactly where the tail begins.
    QCOMPARE(log.calls[log.calls.size() - 2].first, headLength + content.size());
}

void TestDocUploadClient::partNameAndType_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("partName");
    QTest::addColumn<QString>("partMime");

    QTest::newRow("quotes and line breaks removed") << "a\"b\r\nc.pdf"
                                                    << "application/pdf"
                                                    << "abc.pdf"
                                                    << "application/pdf";
    // Trimming has to come last. Trimming first would stop at the quotes, and removing them
    // afterwards would leave a blank on each side of report.pdf.
    QTest::newRow("trimmed after removal") << " \" report.pdf \" "
                                           << "image/svg+xml"
                                           << "report.pdf"
                                           << "image/svg+xml";
    // Nothing is left after removal and trimming, so the name falls back to "file".
    QTest::newRow("nothing left") << " \"\" \r\n"
                                  << "text/plain"
                                  << "file"
                                  << "text/plain";
    // The type is not cut at the semicolon; a value with parameters is replaced as a whole by the
    // general binary type.
    QTest::newRow("parameters refused") << "a.txt"
                                        << "text/plain; charset=utf-8"
                                        << "a.txt"
                                        << "application/octet-stream";
    QTest::newRow("no slash") << "a"
                              << "pdf"
                              << "a"
                              << "application/octet-stream";
    QTest::newRow("empty subtype") << "a"
                                   << "image/"
                                   << "a"
                                   << "application/octet-stream";
    QTest::newRow("blank inside") << "a"
                                  << "image /png"
                                  << "a"
                                  << "application/octet-stream";
    // A line break written into the part would begin a header line of its own, so the whole type
    // is replaced.
    QTest::newRow("header injection") << "a"
                                      << "text/plain\r\nX-Evil: 1"
                                      << "a"
                                      << "application/octet-stream";
}

void TestDocUploadClient::partNameAndType()
{
    QFETCH(QString, fileName);
    QFETCH(QString, mime);
    QFETCH(QString, partName);
    QFETCH(QString, partMime);

    DocUploadRig rig;
    rig.server(0).setFallback("POST", kDocUploadPath, docStoredReply());
    rig.server(0).setFallback("GET", kDocResolvePath, docResolvedReply());
    const DocUploadClient client(rig.settings());
    const QString path = rig.writeFile(QStringLiteral("n.bin"), QByteArray("x"));

    QVERIFY(awaitDocOutcome(client.upload(path, fileName, mime)).result);

    const QByteArray body = rig.server(0).requestsTo("POST", kDocUploadPath).first().body;
    const QByteArray name = partName.toUtf8();
    // The cleaned name must appear in both name and filename, and the one-byte content "x" must
    // follow the blank line directly.
    QVERIFY2(body.contains("Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name
                           + "\"\r\nContent-Type: " + partMime.toUtf8() + "\r\n\r\nx\r\n"),
             body.constData());
}

void TestDocUploadClient::localChecksComeBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("file");
    // Also selects what is created: -1 nothing, -2 a folder, otherwise a file of that many bytes.
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("code");

    QTest::newRow("missing") << "gone.pdf" << qint64(-1) << "doc_upload_missing_file";
    QTest::newRow("a folder") << "folder" << qint64(-2) << "doc_upload_missing_file";
    QTest::newRow("empty") << "empty.pdf" << qint64(0) << "doc_upload_empty";
    // The limit is 100 * 1024 * 1024 = 104857600 bytes; this is one more.
    QTest::newRow("one byte over the limit") << "huge.bin" << qint64(104857601) << "doc_upload_too_large";
}

void TestDocUploadClient::localChecksComeBeforeAnyRequest()
{
    QFETCH(QString, file);
    QFETCH(qint64, length);
    QFETCH(QString, code);

    DocUploadRig rig;
    const QString path = rig.dir.filePath(file);
    if (length == -2) {
        QVERIFY(QDir(rig.dir.path()).mkdir(file));
    } else if (length >= 0) {
        QFile sparse(path);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // Sets the length without writing the content, so the file just over 100 MiB is made
        // quickly.
        QVERIFY(sparse.resize(length));
    }
    const DocUploadClient client(rig.settings());

    const DocOutcome outcome = awaitDocOutcome(client.upload(path, file, QStringLiteral("application/pdf")));

    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->code, code);
    // No stage is named because neither the upload nor the resolve had begun.
    QCOMPARE(outcome.failure->stage, std::nullopt);
    QCOMPARE(rig.server(0).requestCount(), 0);
    QCOMPARE(rig.registry.openLeaseCount(), 0);
}

void TestDocUploadClient::tlsHandshakeFailurePassesUnchanged()
{
    DocUploadRig rig;
    FakeHttpsServer secure;
    secure.setFallback("POST", kDocUploadPath, docStoredReply());
    secure.setFallback("GET", kDocResolvePath, docResolvedReply());
    const QString path = rig.writeFile(QStringLiteral("a.pdf"), kDocContent);
    DocUploadSettings settings = rig.settings();
    // The scheme is forced to https so that the client starts a handshake. Only two addresses are
    // given here.
    settings.baseUrls = {secure.url(QStringLiteral("/doc/"))
                             .toString()
                             .replace(QStringLiteral("http://"), QStringLiteral("https://")),
                         rig.baseUrl(1)};
    // Would accept the upload, so its count of 0 below proves that a failed handshake does not
    // lead to the next address.
    rig.server(1).setFallback("POST", kDocUploadPath, docStoredReply());

    // A certificate the client does not trust: the handshake error reaches the caller as it is.
    const DocOutcome untrusted = awaitDocOutcome(
        DocUploadClient(settings).upload(path, QStringLiteral("a.pdf"), QStringLiteral("application/pdf")));
    QCOMPARE(untrusted.transferError, std::optional(UploadTransferError::Kind::tlsHandshake));
    QCOMPARE(rig.uploadsTo(1), 0);
    // The user sees only the general text asking to try again later; the detail "x" does not
    // appear in it.
    QCOMPARE(docUploadFailureText(
                 UploadTransferError(UploadTransferError::Kind::tlsHandshake, QStringLiteral("x"))),
             QStringLiteral("上传失败，请稍后重试"));

    // The same service behind a trusted certificate.
    settings.tlsConfiguration = secure.clientConfiguration();
    // The temporary client lives until the end of the full expression, and so beyond the upload
    // awaited inside it.
    const DocOutcome trusted = awaitDocOutcome(
        DocUploadClient(settings).upload(path, QStringLiteral("a.pdf"), QStringLiteral("application/pdf")));
    QVERIFY(trusted.result);
    QCOMPARE(trusted.result->url, kDocResolvedUrl);
    QCOMPARE(rig.registry.openLeaseCount(), 0);
}

void TestDocUploadClient::resolveEncodesTheIdAsAQueryComponent()
{
    DocUploadRig rig;
    rig.server(0).setFallback("GET", kDocResolvePath, docResolvedReply());
    // Contains characters that have a meaning of their own in a query, plus one outside ASCII.
    const QString docId = QStringLiteral("a b/&=+?#ü");

    QCOMPARE(awaitTask(DocUploadClient(rig.settings()).resolveUrl(docId)), kDocResolvedUrl);

    const FakeHttpServer::Request request = rig.server(0).lastRequest();
    // A blank becomes %20 and not a plus sign, a real plus sign becomes %2B, and ü is written as
    // its two UTF-8 bytes, C3 and BC. Left bare, the & would end the id and the # would cut off
    // the rest.
    QCOMPARE(request.target, QByteArray("/doc/v3/urls.do?_cid=0&id=a%20b%2F%26%3D%2B%3F%23%C3%BC"));
    QCOMPARE(request.queryValue(QStringLiteral("id")), docId);
}

QTEST_GUILESS_MAIN(TestDocUploadClient)
#include "test_metatypes.h"
#include "tst_doc_upload_client.moc"
