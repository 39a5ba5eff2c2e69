/*
 * Runs whole video uploads against local fake servers and checks the requests sent, the result and
 * the way failures are reported. An upload passes through four steps: it gets a signature, applies
 * for an upload slot, PUTs the file to storage and commits. The rig supplies the servers, a
 * recording transport, a fake clock and a registry of file leases; a test replaces one server's
 * replies or shifts the time, starts the upload and waits for it to end. Time limits and retry
 * waits run on the fake clock, so a test must let pending events settle before it advances the
 * time.
 */
#include "vod_upload_rig.h"

#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using VodReply = FakeHttpServer::Reply;

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row, so the column names and types there must match the QFETCH lines.
class TestVodUploadClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void uploadsThroughSignApplyPutAndCommit();
    void signatureIsFetchedOnceForSeveralUploads();
    void preflightRefusesBeforeAnyRequest_data();
    void preflightRefusesBeforeAnyRequest();
    void serviceFailures_data();
    void serviceFailures();
    void stepTimeOutsAbortTheRequest_data();
    void stepTimeOutsAbortTheRequest();
    void refusedConnectionsAreRetriedWithinTheDeadline_data();
    void refusedConnectionsAreRetriedWithinTheDeadline();
    void laterStepsGetOnlyWhatIsLeftOfTheDeadline();
    void rejectedCachedSignatureIsFetchedAnewOnce();
    void rejectedFreshSignatureFailsAtOnce();
    void cancellingDuringThePutAbortsIt();
    void cancellingCutsARetryWaitShort();
    void fileChangingDuringThePut_data();
    void fileChangingDuringThePut();
};

void TestVodUploadClient::uploadsThroughSignApplyPutAndCommit()
{
    VodUploadRig rig;
    QList<std::pair<qint64, qint64>> progress;
    const ImFileUploadResult result =
        awaitTask(rig.upload(std::nullopt, [&progress](qint64 sent, qint64 total) {
            // Each report is kept so that the end of the test can check the order as well as the
            // final value.
            progress.append({sent, total});
        }));

    QCOMPARE(result.storage, ImFileStorage::vod);
    QCOMPARE(result.resourceId, QString::fromLatin1(VodUploadRig::kFileId));
    QCOMPARE(result.url, QStringLiteral("https://v.vod.example-cdn.test/f0.mp4"));
    QCOMPARE(result.uploadedBytes, rig.video.size());

    QCOMPARE(rig.signServer.requestCount(), 1);
    const FakeHttpServer::Request sign = rig.signServer.lastRequest();
    QCOMPARE(sign.method, QByteArray("GET"));
    QCOMPARE(sign.target, QByteArray("/api.do?apiKey=test-sign-key"));

    QCOMPARE(int(rig.applies().size()), 1);
    const FakeHttpServer::Request apply = rig.applies().first();
    QCOMPARE(apply.path, QStringLiteral("/v3/index.php"));
    QCOMPARE(apply.header("content-type"), QByteArray("application/json; charset=utf-8"));
    const QByteArray expectedApply = "{\"signature\":\"" + rig.signature().toLatin1()
                                     + "\",\"videoName\":\"我的 clip\",\"videoType\":\"mp4\"}";
    QCOMPARE(apply.body, expectedApply);

    QCOMPARE(rig.cosServer.requestCount(), 1);
    const FakeHttpServer::Request put = rig.cosServer.lastRequest();
    QCOMPARE(put.method, QByteArray("PUT"));
    // The object path must be percent-encoded as UTF-8 with its slashes left alone: the space
    // becomes %20. Other tests register the same object under its decoded path, /vod/视频 1/f0.mp4.
    QCOMPARE(put.target, QByteArray("/vod/%E8%A7%86%E9%A2%91%201/f0.mp4"));
    QCOMPARE(put.header("content-type"), QByteArray("video/mp4"));
    QCOMPARE(put.header("x-cos-security-token"), QByteArray("TOKtemp"));
    QCOMPARE(put.header("content-length"), QByteArray::number(rig.video.size()));
    QVERIFY(!put.chunked);
    QCOMPARE(put.body, rig.video);
    // The authorization depends on the second at which it is made. It can be computed again here
    // because the test never advances the clock between the PUT and this line.
    const qint64 second = rig.clock.nowMs() / 1000;
    const VodApplyOutcome outcome = parseVodApplyResponse(VodUploadRig::applyReply().body);
    QCOMPARE(outcome.cosHost(), QStringLiteral("b0a1c-1250000000.cos.ap-guangzhou.cos-store.test"));
    QCOMPARE(put.header("authorization"), outcome.authorizationAt(second).toLatin1());

    QCOMPARE(int(rig.commits().size()), 1);
    QCOMPARE(rig.commits().first().body,
             "{\"signature\":\"" + rig.signature().toLatin1() + "\",\"vodSessionKey\":\"sess-key-1\"}");

    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), std::make_pair(qint64(rig.video.size()), qint64(rig.video.size())));
    // Strictly greater: a report that repeats the previous byte count would fail, as would one
    // that goes back.
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress.at(i).first > progress.at(i - 1).first);
    // The lease taken on the file must be given back once the upload has ended.
    QCOMPARE(rig.registry.openLeaseCount(), 0);
}

void TestVodUploadClient::signatureIsFetchedOnceForSeveralUploads()
{
    VodUploadRig rig;
    // Two at once share one fetch; a third, later, takes the held signature.
    auto first = VodRunningUpload::start(rig.upload());
    auto second = VodRunningUpload::start(rig.upload());
    QVERIFY(waitFor([&] { return first->done && second->done; }));
    QVERIFY(first->result && second->result);
    // Starts only after both earlier uploads are done, so it can get its signature from the cache
    // but not from a fetch in progress.
    awaitTask(rig.upload());
    QCOMPARE(rig.signServer.requestCount(), 1);
    // Only the signature is shared. Each of the three uploads still applies and commits for
    // itself.
    QCOMPARE(int(rig.applies().size()), 3);
    QCOMPARE(int(rig.commits().size()), 3);
}

void TestVodUploadClient::preflightRefusesBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<qint64>("fileSize"); // -1: no file
    QTest::addColumn<qint64>("expectedSize");
    QTest::addColumn<QString>("signOverride");
    QTest::addColumn<QString>("code");

    const QString mp4 = QStringLiteral("video/mp4");
    QTest::newRow("missing file") << "a.mp4" << mp4 << qint64(-1) << qint64(10) << ""
                                  << "vod_missing_file";
    QTest::newRow("empty file") << "a.mp4" << mp4 << qint64(0) << qint64(0) << ""
                                << "vod_empty_file";
    // The file holds 9 bytes where the caller announced 10, so a file that changed since it was
    // chosen is refused before anything is sent.
    QTest::newRow("shorter than expected") << "a.mp4" << mp4 << qint64(9) << qint64(10) << ""
                                           << "vod_length_drift";
    // 100 MiB is 104857600 bytes, so this is one byte over. The expected size matches the file,
    // which leaves the size limit as the only reason to refuse.
    QTest::newRow("over 100 MiB") << "a.mp4" << mp4 << qint64(104857601) << qint64(104857601) << ""
                                  << "vod_too_large";
    // The MIME type is compared with regard to case: the same type in other letters is refused.
    QTest::newRow("mime in other case") << "a.mp4"
                                        << "Video/MP4" << qint64(10) << qint64(10) << ""
                                        << "vod_mime_untrusted";
    QTest::newRow("unsupported extension") << "a.m4v" << mp4 << qint64(10) << qint64(10) << ""
                                           << "vod_video_type_undetermined";
    QTest::newRow("untrusted signature address")
        << "a.mp4" << mp4 << qint64(10) << qint64(10) << "https://evil.test/api.do"
        << "vod_sign_url_untrusted";
}

void TestVodUploadClient::preflightRefusesBeforeAnyRequest()
{
    QFETCH(QString, fileName);
    QFETCH(QString, mime);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, expectedSize);
    QFETCH(QString, signOverride);
    QFETCH(QString, code);

    VodUploadRig rig;
    VodServiceSettings settings = ScopedVodServiceSettings::sample();
    settings.signatureUrlOverride = signOverride;
    VodServiceSettings::setInstance(&settings);
    const QString path = rig.dir.filePath(QStringLiteral("pre.bin"));
    // With -1 the file is never created, yet its path is still passed on, which gives the missing
    // file case.
    if (fileSize >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(fileSize)); // sparse: no 100 MiB written
    }
    auto running = VodRunningUpload::start(rig.client->upload(path, fileName, mime, expectedSize));
    QVERIFY(waitFor([&] { return running->done; }));

    QVERIFY(running->failure);
    QCOMPARE(running->failure->code(), code);
    QCOMPARE(running->failure->stage(), std::optional<QString>("preflight"));
    QVERIFY(!running->failure->ambiguous());
    // The transport records each call, so zero here covers all the servers at once. A refusal must
    // also leave no file lease open.
    QCOMPARE(int(rig.transport->calls.size()), 0);
    QCOMPARE(rig.registry.openLeaseCount(), 0);
}

void TestVodUploadClient::serviceFailures_data()
{
    QTest::addColumn<QString>("failingStep");
    QTest::addColumn<VodReply>("reply");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<std::optional<int>>("httpStatus");
    QTest::addColumn<bool>("ambiguous");
    QTest::addColumn<QString>("text");

    // A failure is ambiguous when the server may have acted on the request although no clear
    // answer came back. For the PUT and the commit, a 5xx or a reset is ambiguous while a 4xx is a
    // definite refusal. Failures in the sign and apply steps are not ambiguous, since no video
    // data has been sent by then.
    const std::optional<int> none;
    const QString unknown = QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试");
    QTest::newRow("sign 500") << "sign" << VodReply::text(500, "down") << "vod_sign_http_error"
                              << "sign" << std::optional<int>(500) << false << "视频服务暂不可用，请稍后重试";
    // The HTTP status is 200 and the refusal is in the body, so no status is reported and the
    // service's own code, -1, appears in the text instead.
    QTest::newRow("sign refused by the service")
        << "sign" << VodReply::json(200, R"({"code":-1,"message":"no"})") << "vod_sign_envelope_rejected"
        << "sign" << none << false << "视频服务拒绝了本次上传（服务码 -1）";
    QTest::newRow("sign reply not utf-8") << "sign" << VodReply::text(200, "\xff\xfe") << "vod_sign_failed"
                                          << "sign" << none << false << "视频服务暂不可用，请稍后重试";
    QTest::newRow("apply 500, not retried")
        << "apply" << VodReply::text(500, "") << "vod_apply_http_error"
        << "apply" << std::optional<int>(500) << false << "视频服务暂不可用，请稍后重试";
    QTest::newRow("apply reply broken")
        << "apply" << VodReply::text(200, "<html>") << "vod_apply_malformed_response"
        << "apply" << none << false << "视频服务返回异常，请稍后重试";
    QTest::newRow("apply connection reset") << "apply" << VodReply::reset() << "vod_apply_failed"
                                            << "apply" << none << false << "视频服务暂不可用，请稍后重试";
    QTest::newRow("put 403") << "put" << VodReply::empty(403) << "vod_put_http_error"
                             << "put" << std::optional<int>(403) << false << "视频上传被拒绝，请重试";
    QTest::newRow("put 503") << "put" << VodReply::empty(503) << "vod_put_http_error"
                             << "put" << std::optional<int>(503) << true << unknown;
    // The same reset that is a plain failure for apply is ambiguous here: the storage may have
    // received the file before the connection broke.
    QTest::newRow("put connection reset") << "put" << VodReply::reset() << "vod_put_failed"
                                          << "put" << none << true << unknown;
    QTest::newRow("commit 400") << "commit" << VodReply::text(400, "") << "vod_commit_http_error"
                                << "commit" << std::optional<int>(400) << false << "视频上传被拒绝，请重试";
    QTest::newRow("commit 502") << "commit" << VodReply::text(502, "") << "vod_commit_http_error"
                                << "commit" << std::optional<int>(502) << true << unknown;
    // The reply is well formed and reports success, but its video address is on a foreign host.
    // That makes it a definite failure, not an unknown outcome.
    QTest::newRow("commit url elsewhere")
        << "commit"
        << VodReply::json(200,
                          R"({"code":0,"data":{"fileId":"f","video":{"url":"https://evil.test/f.mp4"}}})")
        << "vod_commit_url_untrusted"
        << "commit" << none << false << "视频服务返回异常，请稍后重试";
    QTest::newRow("commit reset") << "commit" << VodReply::reset() << "vod_commit_failed"
                                  << "commit" << none << true << unknown;
}

// Makes one step fail and lets the others succeed. The number of transport calls then shows that
// the flow stopped there without a retry: for a failing PUT the index is 2, so exactly 3 calls are
// expected.
void TestVodUploadClient::serviceFailures()
{
    QFETCH(QString, failingStep);
    QFETCH(VodReply, reply);
    QFETCH(QString, code);
    QFETCH(QString, stage);
    QFETCH(std::optional<int>, httpStatus);
    QFETCH(bool, ambiguous);
    QFETCH(QString, text);

    VodUploadRig rig;
    if (failingStep == QLatin1String("sign"))
        rig.signServer.setFallback("GET", QStringLiteral("/api.do"), reply);
    if (failingStep == QLatin1String("put"))
        rig.cosServer.setFallback("PUT", QStringLiteral("/vod/视频 1/f0.mp4"), reply);
    if (failingStep == QLatin1String("apply") || failingStep == QLatin1String("commit")) {
        // Apply and commit go to the same server and differ only in the Action query value, so one
        // handler has to answer both.
        const QString action = failingStep == QLatin1String("apply") ? QStringLiteral("ApplyUploadUGC")
                                                                     : QStringLiteral("CommitUploadUGC");
        rig.apiServer.setHandler([action, reply](const FakeHttpServer::Request& request) {
            if (request.queryValue(QStringLiteral("Action")) == action)
                return reply;
            // Reached only for the step that is not meant to fail. If the failing action is apply,
            // the other one is commit, and the reverse, hence the swapped replies.
            return action == QLatin1String("ApplyUploadUGC") ? VodUploadRig::commitReply()
                                                             : VodUploadRig::applyReply();
        });
    }

    auto running = VodRunningUpload::start(rig.upload());
    QVERIFY(waitFor([&] { return running->done; }));
    QVERIFY2(running->failure, qPrintable(running->otherFailure));
    QCOMPARE(running->failure->code(), code);
    QCOMPARE(running->failure->stage(), std::optional<QString>(stage));
    QCOMPARE(running->failure->httpStatus(), httpStatus);
    QCOMPARE(running->failure->ambiguous(), ambiguous);
    QCOMPARE(vodUploadFailureText(*running->failure), text);
    // Nothing is tried twice: only a request that never connected is repeated.
    QCOMPARE(int(rig.transport->calls.size()),
             int(QStringList({"sign", "apply", "put", "commit"}).indexOf(failingStep)) + 1);
    QCOMPARE(rig.registry.openLeaseCount(), 0);
}

void TestVodUploadClient::stepTimeOutsAbortTheRequest_data()
{
    QTest::addColumn<QString>("hangingStep");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("ambiguous");

    // Each limit counts from the start of its own step. The PUT, which carries the file, gets 180
    // s where the others get 15 s, and only the PUT and the commit leave the outcome unknown.
    QTest::newRow("sign") << "sign" << 15000 << "vod_sign_timeout" << false;
    QTest::newRow("apply") << "apply" << 15000 << "vod_apply_timeout" << false;
    QTest::newRow("put") << "put" << 180000 << "vod_put_timeout" << true;
    QTest::newRow("commit") << "commit" << 15000 << "vod_commit_timeout" << true;
}

void TestVodUploadClient::stepTimeOutsAbortTheRequest()
{
    QFETCH(QString, hangingStep);
    QFETCH(int, limitMs);
    QFETCH(QString, code);
    QFETCH(bool, ambiguous);

    VodUploadRig rig;
    // Kept so that the end of the test can check the connections of the server that hangs. Apply
    // and commit both fall through to the API server.
    FakeHttpServer* server = hangingStep == QLatin1String("sign")  ? &rig.signServer
                             : hangingStep == QLatin1String("put") ? &rig.cosServer
                                                                   : &rig.apiServer;
    if (hangingStep == QLatin1String("sign"))
        rig.signServer.setFallback("GET", QStringLiteral("/api.do"), VodReply::hang());
    if (hangingStep == QLatin1String("put"))
        rig.cosServer.setFallback("PUT", QStringLiteral("/vod/视频 1/f0.mp4"), VodReply::hang());
    if (hangingStep == QLatin1String("apply") || hangingStep == QLatin1String("commit")) {
        const bool hangApply = hangingStep == QLatin1String("apply");
        rig.apiServer.setHandler([hangApply](const FakeHttpServer::Request& request) {
            const bool isApply =
                request.queryValue(QStringLiteral("Action")) == QLatin1String("ApplyUploadUGC");
            // Picks the hanging step for both cases. With a hanging commit, hangApply is false:
            // the apply request compares true with false and is answered, then the commit compares
            // false with false and hangs.
            if (isApply == hangApply)
                return VodReply::hang();
            return isApply ? VodUploadRig::applyReply() : VodUploadRig::commitReply();
        });
    }

    auto running = VodRunningUpload::start(rig.upload());
    const int stepIndex = int(QStringList({"sign", "apply", "put", "commit"}).indexOf(hangingStep));
    // The hanging request has reached its server (its body too, for the PUT).
    QVERIFY(waitFor([&] {
        // Apply and commit are counted by action because they share a server. By the time a commit
        // hangs, that server has already had two requests, so its total would never equal 1.
        const qsizetype arrived = hangingStep == QLatin1String("apply")    ? rig.applies().size()
                                  : hangingStep == QLatin1String("commit") ? rig.commits().size()
                                                                           : server->requestCount();
        return rig.transport->calls.size() == stepIndex + 1 && arrived == 1;
    }));
    // Lets the client finish what it has pending, so its time-out is armed before the clock moves.
    // Nothing has advanced the clock so far, so one millisecond under the limit must leave the
    // upload running.
    drainEvents();
    rig.clock.advance(std::chrono::milliseconds(limitMs - 1));
    drainEvents();
    QVERIFY(!running->done);
    rig.clock.advance(1ms);
    QVERIFY(waitFor([&] { return running->done; }));

    QVERIFY2(running->failure, qPrintable(running->otherFailure));
    QCOMPARE(running->failure->code(), code);
    QCOMPARE(running->failure->stage(), std::optional<QString>(hangingStep));
    QCOMPARE(running->failure->ambiguous(), ambiguous);
    // The request was aborted, not left to run: its connection closes.
    QVERIFY(waitFor([&] { return server->openConnectionCount() == 0; }));
    // A time-out is not followed by another attempt or by a later step.
    QCOMPARE(int(rig.transport->calls.size()), stepIndex + 1);
}

void TestVodUploadClient::refusedConnectionsAreRetriedWithinTheDeadline_data()
{
    QTest::addColumn<qint64>("usedMs");
    QTest::addColumn<QList<qint64>>("attemptsAtMs");

    // The waits between attempts are 2, 5 and 10 s, which puts the starts at 0, 2, 7 and 17 s.
    QTest::newRow("a fresh upload tries four times") << qint64(0) << QList<qint64>{0, 2000, 7000, 17000};
    // The whole upload has 480 s. The third attempt starts at 465 + 7 = 472 s and leaves 8 s, less
    // than the 10 s wait before a fourth, so the upload gives up at once.
    QTest::newRow("no fourth try with 10 s or less left") << qint64(465000) << QList<qint64>{0, 2000, 7000};
}

void TestVodUploadClient::refusedConnectionsAreRetriedWithinTheDeadline()
{
    QFETCH(qint64, usedMs);
    QFETCH(QList<qint64>, attemptsAtMs);

    VodUploadRig rig;
    // With no port listed for the signature host, the connection attempt itself fails. This is the
    // one kind of failure the client repeats.
    rig.portOfHost.remove(QStringLiteral("sign.vod-maker.test"));
    // The upload has used `usedMs` of its deadline by the time it asks for a signature.
    auto running = VodRunningUpload::start(rig.upload());
    // Set after the start, so that it counts as time this upload has already spent.
    rig.elapsedOffsetMs = usedMs;
    for (qsizetype attempt = 0; attempt < attemptsAtMs.size(); ++attempt) {
        // The attempt must have ended and its events must be handled before the clock moves.
        // Otherwise the advance could come before the client begins its retry wait, and the next
        // attempt would start late or not at all.
        QVERIFY(waitFor([&] { return rig.transport->endedCalls() == attempt + 1; }));
        drainEvents();
        // Advances by the gap to the next attempt, for example 7000 - 2000 = 5000 ms. After the
        // last attempt the clock stays still, so the upload has to fail without a further wait.
        if (attempt + 1 < attemptsAtMs.size()) {
            QVERIFY(!running->done);
            rig.clock.advance(
                std::chrono::milliseconds(attemptsAtMs.at(attempt + 1) - attemptsAtMs.at(attempt)));
        }
    }
    QVERIFY(waitFor([&] { return running->done; }));

    QList<qint64> startedAt;
    // Start times are taken relative to the first call, so the comparison does not depend on where
    // the fake clock begins.
    for (const RecordingVodTransport::Call& call : rig.transport->calls)
        startedAt.append(call.startedMs - rig.transport->calls.first().startedMs);
    QCOMPARE(startedAt, attemptsAtMs);
    QVERIFY(running->failure);
    QCOMPARE(running->failure->code(), QStringLiteral("vod_sign_unreachable"));
    QCOMPARE(running->failure->stage(), std::optional<QString>("sign"));
    QVERIFY(!running->failure->ambiguous());
    QCOMPARE(vodUploadFailureText(*running->failure), QStringLiteral("网络未连通，请检查网络后重试"));
}

void TestVodUploadClient::laterStepsGetOnlyWhatIsLeftOfTheDeadline()
{
    {
        // 475 s are gone when the commit starts: it gets 5 s, not 15.
        VodUploadRig rig;
        rig.apiServer.setHandler([](const FakeHttpServer::Request& request) {
            if (request.queryValue(QStringLiteral("Action")) == QLatin1String("CommitUploadUGC"))
                return VodReply::hang();
            return VodUploadRig::applyReply();
        });
        // The hook runs after a transport call of the given kind, so the time is gone exactly
        // between the PUT and the commit: 480 - 475 leaves 5 s.
        rig.transport->afterCall = [&rig](const QString& kind) {
            if (kind == QLatin1String("put"))
                rig.elapsedOffsetMs = 475000;
        };
        auto running = VodRunningUpload::start(rig.upload());
        QVERIFY(waitFor([&] { return rig.commits().size() == 1; }));
        // One millisecond short of the remaining 5 s the commit must still be waiting; the next
        // one ends it with the step's usual time-out code.
        rig.clock.advance(4999ms);
        drainEvents();
        QVERIFY(!running->done);
        rig.clock.advance(1ms);
        QVERIFY(waitFor([&] { return running->done; }));
        QVERIFY(running->failure);
        QCOMPARE(running->failure->code(), QStringLiteral("vod_commit_timeout"));
        QVERIFY(running->failure->ambiguous());
    }
    {
        // The deadline passed before the PUT: it is never sent.
        VodUploadRig rig;
        rig.transport->afterCall = [&rig](const QString& kind) {
            // The first POST is the apply, so all 480 s are used up when the PUT is due. The
            // commit is also a POST, but this upload never gets that far.
            if (kind == QLatin1String("post"))
                rig.elapsedOffsetMs = 480000;
        };
        auto running = VodRunningUpload::start(rig.upload());
        QVERIFY(waitFor([&] { return running->done; }));
        QVERIFY(running->failure);
        QCOMPARE(running->failure->code(), QStringLiteral("vod_flow_deadline_exceeded"));
        QCOMPARE(running->failure->stage(), std::optional<QString>("put"));
        // Nothing was sent to the storage, so the outcome is certain even though the failure
        // belongs to the PUT step.
        QVERIFY(!running->failure->ambiguous());
        QCOMPARE(rig.cosServer.requestCount(), 0);
    }
}

void TestVodUploadClient::rejectedCachedSignatureIsFetchedAnewOnce()
{
    VodUploadRig rig;
    // Fills the cache, so that the next upload begins with a held signature.
    awaitTask(rig.upload());
    QCOMPARE(rig.signServer.requestCount(), 1);

    // The held signature is refused once; the fresh one is taken.
    const QString fresh = rig.signature(86400, 'f');
    rig.signServer.setFallback("GET", QStringLiteral("/api.do"), VodUploadRig::signReply(fresh));
    // Only an apply with the new signature is accepted; the old one gets code 10009. Commits are
    // accepted with either signature, which is why the one used is checked separately at the end.
    rig.apiServer.setHandler([fresh](const FakeHttpServer::Request& request) {
        if (request.queryValue(QStringLiteral("Action")) == QLatin1String("CommitUploadUGC"))
            return VodUploadRig::commitReply();
        if (request.json()["signature"] == Json(fresh.toStdString()))
            return VodUploadRig::applyReply();
        return VodReply::json(200, R"({"code":10009,"message":"signature expired"})");
    });
    const ImFileUploadResult result = awaitTask(rig.upload());
    QCOMPARE(result.uploadedBytes, rig.video.size());
    QCOMPARE(rig.signServer.requestCount(), 2);
    // One apply from the first upload, one refused with the held signature and one repeated with
    // the new signature.
    QCOMPARE(int(rig.applies().size()), 3);
    QCOMPARE(rig.applies().last().json()["signature"].get<std::string>(), fresh.toStdString());
    // The commit must carry the signature that the apply succeeded with, not the one the upload
    // started with.
    QCOMPARE(rig.commits().last().json()["signature"].get<std::string>(), fresh.toStdString());
}

void TestVodUploadClient::rejectedFreshSignatureFailsAtOnce()
{
    VodUploadRig rig;
    rig.apiServer.setHandler([](const FakeHttpServer::Request&) {
        // The code is a string here and a number in the test before; both forms must be understood
        // as a rejected signature.
        return VodReply::json(200, R"({"code":"10009","message":"signature expired"})");
    });
    auto running = VodRunningUpload::start(rig.upload());
    QVERIFY(waitFor([&] { return running->done; }));
    QVERIFY(running->failure);
    QCOMPARE(running->failure->code(), QStringLiteral("vod_apply_sign_rejected"));
    QCOMPARE(vodUploadFailureText(*running->failure),
             QStringLiteral("视频服务拒绝了本次上传（服务码 10009）"));
    // The rejected signature was fetched for this very upload, so there is no second fetch and no
    // second apply. Only a signature from the cache earns another try.
    QCOMPARE(rig.signServer.requestCount(), 1);
    QCOMPARE(int(rig.applies().size()), 1);
}

void TestVodUploadClient::cancellingDuringThePutAbortsIt()
{
    VodUploadRig rig;
    rig.cosServer.setFallback("PUT", QStringLiteral("/vod/视频 1/f0.mp4"), VodReply::hang());
    ImUploadCancelToken token;
    auto running = VodRunningUpload::start(rig.upload(token));
    QVERIFY(waitFor([&] { return rig.cosServer.requestCount() == 1; }));
    // The file stays leased while the PUT is under way; the count must return to zero after the
    // cancellation.
    QCOMPARE(rig.registry.openLeaseCount(), 1);
    token.cancel();
    // No clock moves: the abort is immediate, not a time-out.
    QVERIFY(waitFor([&] { return running->done; }));
    QVERIFY(running->failure);
    QCOMPARE(running->failure->code(), QStringLiteral("vod_upload_cancelled"));
    QCOMPARE(vodUploadFailureText(*running->failure), QStringLiteral("已取消发送"));
    QVERIFY(waitFor([&] { return rig.cosServer.openConnectionCount() == 0; }));
    QCOMPARE(rig.registry.openLeaseCount(), 0);
    QCOMPARE(int(rig.commits().size()), 0);

    // A token cancelled before the upload starts stops it before anything is sent.
    auto refused = VodRunningUpload::start(rig.upload(token));
    // Checked without waiting: a token that is already cancelled ends the upload during the start
    // call itself.
    QVERIFY(refused->done);
    QCOMPARE(refused->failure->code(), QStringLiteral("vod_upload_cancelled"));
    QVERIFY(!refused->failure->stage());
    // The three calls are the sign, apply and PUT of the first upload. The refused one adds none,
    // and it names no stage because it never entered a step.
    QCOMPARE(int(rig.transport->calls.size()), 3);
}

void TestVodUploadClient::cancellingCutsARetryWaitShort()
{
    VodUploadRig rig;
    rig.portOfHost.remove(QStringLiteral("sign.vod-maker.test"));
    ImUploadCancelToken token;
    auto running = VodRunningUpload::start(rig.upload(token));
    // The first attempt has failed and the client is now in its 2 s retry wait. The clock is never
    // advanced, so only the cancellation can end that wait.
    QVERIFY(waitFor([&] { return rig.transport->endedCalls() == 1; }));
    drainEvents();
    token.cancel();
    QVERIFY(waitFor([&] { return running->done; }));
    QCOMPARE(running->failure->code(), QStringLiteral("vod_upload_cancelled"));
    QCOMPARE(int(rig.transport->calls.size()), 1);
}

void TestVodUploadClient::fileChangingDuringThePut_data()
{
    QTest::addColumn<qint64>("newSize");
    QTest::addColumn<QString>("code");

    // The PUT announces its length up front, and a file cut to 1000 bytes can no longer supply it.
    // Some bytes have already gone out, so the failure counts as ambiguous.
    QTest::newRow("shrinks") << qint64(1000) << "vod_put_length_drift";
    QTest::newRow("grows: the first bytes go") << qint64(9 * 1024 * 1024) << "";
}

void TestVodUploadClient::fileChangingDuringThePut()
{
    QFETCH(qint64, newSize);
    QFETCH(QString, code);

    VodUploadRig rig;
    // 8 MiB leaves plenty still to send when the first progress report arrives, so the change
    // falls in the middle of the transfer.
    rig.video = QByteArray(8 * 1024 * 1024, 'w');
    rig.writeVideo(rig.video);
    bool changed = false;
    // Used as the progress callback and acts on the first report only. It captures the locals by
    // reference, so they must outlive the upload, which the wait for its end ensures.
    const auto change = [&](qint64, qint64) {
        if (changed)
            return;
        changed = true;
        QFile file(rig.videoPath);
        if (file.open(QIODevice::ReadWrite))
            file.resize(newSize);
    };
    auto running = VodRunningUpload::start(rig.upload(std::nullopt, change));
    // Allows up to 30 s because the whole 8 MiB really passes through the local server.
    QVERIFY(waitFor([&] { return running->done; }, 30s));
    if (code.isEmpty()) {
        QVERIFY2(running->result,
                 qPrintable(running->failure ? running->failure->toString() : running->otherFailure));
        // rig.video still has the original 8 MiB, so this shows that the 1 MiB added during the
        // transfer was not sent.
        QCOMPARE(rig.cosServer.lastRequest().body.size(), rig.video.size());
        QCOMPARE(running->result->uploadedBytes, rig.video.size());
    } else {
        QVERIFY2(running->failure, qPrintable(running->otherFailure));
        QCOMPARE(running->failure->code(), code);
        QCOMPARE(running->failure->stage(), std::optional<QString>("put"));
        QVERIFY(running->failure->ambiguous());
        // A file that was cut short must never be committed.
        QCOMPARE(int(rig.commits().size()), 0);
    }
}

QTEST_GUILESS_MAIN(TestVodUploadClient)
#include "tst_vod_upload_client.moc"
