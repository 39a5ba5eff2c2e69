#include "doc_upload_test_rig.h"

#include "net/upload/im_media_upload_client.h"

#include <QDir>
#include <QTest>

#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// What the fake legs and the fake probe saw, and what they answer.
struct MediaLegScript {
    // The length the fake probe reports. The table uses -1 for a file that can no longer be read
    // and 0 for one that is now empty.
    qint64 probedLength = 0;
    int probeCalls = 0;
    // The video leg's answer.
    ImFileStorage videoStorage = ImFileStorage::vod;
    qint64 videoBytes = -1; // -1: the expected size it was given
    // A leg failure instead of an answer.
    bool legFailsAmbiguously = false;

    // Stays empty until a leg runs, so comparing it with an empty string proves that the router
    // refused the upload before any leg was called.
    QString leg; // "doc" or "vod", once called
    QString legMime;
    // Only the video leg is handed an expected size, so this stays -1 after a document upload.
    qint64 legExpectedSize = -1;
    bool legGotToken = false;
    bool legGotProgress = false;
};

// A failure of the kind the VOD leg raises, standing in for it.
class MediaLegFailure : public std::runtime_error, public ImUploadFailure {
public:
    // The what() text carries a signed URL, while safeDiagnostic() below gives the code alone. The
    // two are kept different on purpose, since only the second is free of the URL.
    MediaLegFailure()
        : std::runtime_error("commit of https://vod.example/x?sign=secret failed")
    {
    }
    QString code() const override { return QStringLiteral("vod_commit_timeout"); }
    std::optional<QString> stage() const override { return QStringLiteral("commit"); }
    bool ambiguous() const override { return true; }
    QString safeDiagnostic() const override { return QStringLiteral("code=vod_commit_timeout"); }
};

// A coroutine keeps its own copy of by-value parameters, so the path stays valid across
// suspension. The script is a bare pointer and must outlive the task.
QCoro::Task<qint64> fakeMediaProbe(MediaLegScript* script, QString)
{
    ++script->probeCalls;
    co_return script->probedLength;
}

QCoro::Task<DocUploadResult> fakeMediaDocLeg(MediaLegScript* script, QString, QString, QString mime,
                                             ImUploadProgressCallback onProgress,
                                             std::optional<ImUploadCancelToken> cancelToken)
{
    // The call is recorded before the possible throw, so the script shows which leg ran even when
    // that leg fails.
    script->leg = QStringLiteral("doc");
    script->legMime = mime;
    script->legGotProgress = bool(onProgress);
    script->legGotToken = cancelToken.has_value();
    if (script->legFailsAmbiguously) {
        throw DocUploadException(DocUploadException::Details{
            .code = doc_upload_code::kAmbiguous, .ambiguous = true, .stage = doc_upload_stage::kUpload});
    }
    co_return DocUploadResult{.docId = QStringLiteral("doc-9"),
                              .url = QStringLiteral("https://vdocs.test/9")};
}

QCoro::Task<ImFileUploadResult> fakeMediaVideoLeg(MediaLegScript* script, QString, QString, QString mime,
                                                  qint64 expectedSize, ImUploadProgressCallback onProgress,
                                                  std::optional<ImUploadCancelToken> cancelToken)
{
    script->leg = QStringLiteral("vod");
    script->legMime = mime;
    script->legExpectedSize = expectedSize;
    script->legGotProgress = bool(onProgress);
    script->legGotToken = cancelToken.has_value();
    if (script->legFailsAmbiguously)
        throw MediaLegFailure();
    // With videoBytes at -1 the leg echoes the expected size, for example 500 for 500. With
    // videoBytes at 499 it reports 499 against an expected 500, which is how the table provokes a
    // length drift.
    co_return ImFileUploadResult{.storage = script->videoStorage,
                                 .resourceId = QStringLiteral("vod-5"),
                                 .url = QStringLiteral("https://v.vod.example-cdn.test/5.mp4"),
                                 .uploadedBytes = script->videoBytes < 0 ? expectedSize : script->videoBytes};
}

// The lambdas are plain functions that pass the script pointer on as a coroutine argument; they
// are not coroutines themselves. The running task therefore does not depend on the lambda's
// captures, but the script has to outlive both the router and its tasks.
ImMediaUploadClient scriptedMediaRouter(MediaLegScript* script)
{
    return ImMediaUploadClient(
        [script](QString path, QString name, QString mime, ImUploadProgressCallback progress,
                 std::optional<ImUploadCancelToken> token) {
            return fakeMediaDocLeg(script, std::move(path), std::move(name), std::move(mime),
                                   std::move(progress), std::move(token));
        },
        [script](QString path, QString name, QString mime, qint64 expectedSize,
                 ImUploadProgressCallback progress, std::optional<ImUploadCancelToken> token) {
            return fakeMediaVideoLeg(script, std::move(path), std::move(name), std::move(mime), expectedSize,
                                     std::move(progress), std::move(token));
        },
        [script](QString path) { return fakeMediaProbe(script, std::move(path)); });
}

// Builds a name of exactly count code points, extension included: 255 with ".pdf" gives 251 filler
// characters plus 4. The filler takes one UTF-16 unit, so units and code points agree here. The
// count must not be smaller than the extension's length.
QString nameOfCodePoints(int count, const QString& extension)
{
    return QString(count - int(extension.size()), QChar(0x6587)) + extension; // 文
}

} // namespace

class TestImMediaUploadClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every data row as well as after every plain test function.
    void cleanup() { drainEvents(); }

    void routesChecksAndValidates_data();
    void routesChecksAndValidates();
    void legFailuresPassUnwrapped();
    void failureTexts_data();
    void failureTexts();
    void standardProbeReadsTheDisk();
    void documentLegBindsTheDocumentClient();
};

void TestImMediaUploadClient::routesChecksAndValidates_data()
{
    // Each row below must stream its values in this column order and with these exact types, which
    // is why sizes are wrapped in qint64() while the storage flag is a plain int.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<qint64>("expectedSize");
    QTest::addColumn<qint64>("probedLength");
    QTest::addColumn<int>("videoStorage"); // 0 vod, 1 doc
    QTest::addColumn<qint64>("videoBytes");
    QTest::addColumn<QString>("code"); // empty: uploaded
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("probed");
    QTest::addColumn<QString>("leg");
    QTest::addColumn<QString>("legMime");

    const QString pdf = QStringLiteral("application/pdf");
    QTest::newRow("unsupported video, disk untouched")
        << "clip.m4v"
        << "video/x-m4v" << qint64(10) << qint64(10) << 0 << qint64(-1) << "im_media_unsupported_video"
        << "route" << false << ""
        << "";
    // Both the route and the blank name are wrong here. Getting the route code shows that routing
    // is decided first.
    QTest::newRow("route refusal comes before the name")
        << "   "
        << "video/mp4" << qint64(10) << qint64(10) << 0 << qint64(-1) << "im_media_unsupported_video"
        << "route" << false << ""
        << "";
    // The probe is not expected to run, so name checks come before any disk access.
    QTest::newRow("blank name") << "   " << pdf << qint64(10) << qint64(10) << 0 << qint64(-1)
                                << "im_media_name_empty"
                                << "preflight" << false << ""
                                << "";
    QTest::newRow("255 code points pass") << nameOfCodePoints(255, QStringLiteral(".pdf")) << pdf
                                          << qint64(10) << qint64(10) << 0 << qint64(-1) << ""
                                          << "" << true << "doc" << pdf;
    QTest::newRow("256 code points fail")
        << nameOfCodePoints(256, QStringLiteral(".pdf")) << pdf << qint64(10) << qint64(10) << 0 << qint64(-1)
        << "im_media_name_too_long"
        << "preflight" << false << ""
        << "";
    // 200 characters plus 55 emoji make 255 code points but 310 UTF-16 units, because each emoji
    // is a surrogate pair. A check based on QString::size() would wrongly refuse this name. The
    // name has no extension, so the MIME type leads it to the documents.
    QTest::newRow("astral characters count once")
        << (QString(200, QChar(0x6587)) + QString::fromUcs4(U"\U0001F600").repeated(55)) << pdf << qint64(10)
        << qint64(10) << 0 << qint64(-1) << ""
        << "" << true << "doc" << pdf;
    // A probed -1 also differs from the expected 10, so this row fails if the size comparison runs
    // before the check for a missing file.
    QTest::newRow("deleted since picked")
        << "a.pdf" << pdf << qint64(10) << qint64(-1) << 0 << qint64(-1) << "im_media_missing_file"
        << "preflight" << true << ""
        << "";
    // Likewise 0 differs from 10, yet the empty code must win over the drift code.
    QTest::newRow("emptied since picked")
        << "a.pdf" << pdf << qint64(10) << qint64(0) << 0 << qint64(-1) << "im_media_empty"
        << "preflight" << true << ""
        << "";
    QTest::newRow("grew since picked")
        << "a.pdf" << pdf << qint64(10) << qint64(11) << 0 << qint64(-1) << "im_media_size_drift"
        << "preflight" << true << ""
        << "";
    QTest::newRow("shrank since picked")
        << "a.pdf" << pdf << qint64(10) << qint64(9) << 0 << qint64(-1) << "im_media_size_drift"
        << "preflight" << true << ""
        << "";
    // 104857601 is 100 * 1024 * 1024 + 1. Expected and probed sizes are equal, so drift cannot be
    // what refuses the file.
    QTest::newRow("over the limit") << "a.pdf" << pdf << qint64(104857601) << qint64(104857601) << 0
                                    << qint64(-1) << "im_media_too_large"
                                    << "preflight" << true << ""
                                    << "";
    QTest::newRow("exactly the limit")
        << "a.pdf" << pdf << qint64(104857600) << qint64(104857600) << 0 << qint64(-1) << ""
        << "" << true << "doc" << pdf;
    // The generic MIME type says nothing about video, so the extension picks the route, and the
    // leg receives video/mpeg in place of the type passed in.
    QTest::newRow("mpg goes to VOD as mpeg")
        << "clip.mpg"
        << "application/octet-stream" << qint64(500) << qint64(500) << 0 << qint64(-1) << ""
        << "" << true << "vod"
        << "video/mpeg";
    // Here the extension overrules the video MIME type for routing, but the type itself reaches
    // the document leg unchanged.
    QTest::newRow("m4a under a video type goes to the documents")
        << "song.m4a"
        << "video/mp4" << qint64(500) << qint64(500) << 0 << qint64(-1) << ""
        << "" << true << "doc"
        << "video/mp4";
    // The leg has already run when its answer is rejected, so leg and legMime are filled although
    // the upload fails, and the stage is vod, not preflight.
    QTest::newRow("VOD leg answers for the wrong storage")
        << "clip.mp4"
        << "video/mp4" << qint64(500) << qint64(500) << 1 << qint64(-1) << "im_media_vod_leg_wrong_storage"
        << "vod" << true << "vod"
        << "video/mp4";
    QTest::newRow("VOD leg reports another length")
        << "clip.mp4"
        << "video/mp4" << qint64(500) << qint64(500) << 0 << qint64(499) << "im_media_length_drift"
        << "vod" << true << "vod"
        << "video/mp4";
}

void TestImMediaUploadClient::routesChecksAndValidates()
{
    QFETCH(QString, fileName);
    QFETCH(QString, mime);
    QFETCH(qint64, expectedSize);
    QFETCH(qint64, probedLength);
    QFETCH(int, videoStorage);
    QFETCH(qint64, videoBytes);
    QFETCH(QString, code);
    QFETCH(QString, stage);
    QFETCH(bool, probed);
    QFETCH(QString, leg);
    QFETCH(QString, legMime);

    // Fields left out keep their defaults. Designated initializers must follow the declaration
    // order of the struct.
    MediaLegScript script{.probedLength = probedLength,
                          .videoStorage = videoStorage == 0 ? ImFileStorage::vod : ImFileStorage::doc,
                          .videoBytes = videoBytes};
    const ImMediaUploadClient router = scriptedMediaRouter(&script);
    ImUploadCancelToken token;
    const ImUploadProgressCallback progress = [](qint64, qint64) {};

    // These stay unset unless the matching outcome happens, so the checks after the try block can
    // tell an upload from a refusal.
    std::optional<ImFileUploadResult> result;
    std::optional<QString> failedCode;
    std::optional<QString> failedStage;
    try {
        // Only the router's own exception type is caught. Any other exception escapes and fails
        // the test. If a row expects success but is refused, the diagnostic comparison in the
        // handler already fails, because code and stage are empty there.
        result = awaitTask(router.upload(QStringLiteral("/picked/") + fileName, fileName, mime, expectedSize,
                                         progress, token));
    } catch (const ImMediaUploadException& error) {
        failedCode = error.code();
        failedStage = error.stage();
        QVERIFY(!error.ambiguous());
        QCOMPARE(error.safeDiagnostic(), QStringLiteral("code=%1 stage=%2 ambiguous=false").arg(code, stage));
    }

    // An exact count, so probing twice fails as well as not probing at all.
    QCOMPARE(script.probeCalls, probed ? 1 : 0);
    QCOMPARE(script.leg, leg);
    QCOMPARE(script.legMime, legMime);
    if (!leg.isEmpty()) {
        QVERIFY(script.legGotProgress);
        QVERIFY(script.legGotToken);
    }
    if (leg == QLatin1String("vod"))
        QCOMPARE(script.legExpectedSize, probedLength);
    if (code.isEmpty()) {
        QVERIFY(result);
        QCOMPARE(result->uploadedBytes, probedLength);
        if (leg == QLatin1String("doc")) {
            // Compares the whole result. The document leg returns only an id and a URL, so the
            // router has to add the length itself.
            QCOMPARE(*result, ImFileUploadResult::doc(QStringLiteral("doc-9"), probedLength,
                                                      QStringLiteral("https://vdocs.test/9")));
        } else {
            QCOMPARE(result->storage, ImFileStorage::vod);
            QCOMPARE(result->resourceId, QStringLiteral("vod-5"));
        }
    } else {
        // An upload that wrongly succeeds leaves failedCode unset, which does not equal the
        // expected code.
        QCOMPARE(failedCode, std::optional<QString>(code));
        QCOMPARE(failedStage, std::optional<QString>(stage));
    }
}

void TestImMediaUploadClient::legFailuresPassUnwrapped()
{
    // The probed length equals the size passed below, so both uploads get past the preflight
    // checks and reach their legs.
    MediaLegScript script{.probedLength = 10, .legFailsAmbiguously = true};
    const ImMediaUploadClient router = scriptedMediaRouter(&script);

    try {
        // The MIME type is empty, so the extension alone chooses the leg: .pdf goes to the
        // documents and .mov further down to the video leg.
        awaitTask(router.upload(QStringLiteral("/p/a.pdf"), QStringLiteral("a.pdf"), QString(), 10));
        QFAIL("the document leg's failure did not arrive");
    } catch (const DocUploadException& error) {
        QCOMPARE(error.code(), QStringLiteral("doc_upload_ambiguous"));
        QVERIFY(error.ambiguous());
        // The two legs throw unrelated types with different codes, yet both are ambiguous and must
        // give the same text, which tells the user not to retry at once.
        QCOMPARE(imMediaUploadFailureText(error),
                 QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试"));
    }
    try {
        awaitTask(router.upload(QStringLiteral("/p/c.mov"), QStringLiteral("c.mov"), QString(), 10));
        QFAIL("the video leg's failure did not arrive");
    } catch (const MediaLegFailure& error) {
        QCOMPARE(error.stage(), std::optional<QString>(QStringLiteral("commit")));
        QCOMPARE(imMediaUploadFailureText(error),
                 QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试"));
    }
}

void TestImMediaUploadClient::failureTexts_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");

    namespace codes = im_media_code;
    QTest::newRow("unsupported video") << codes::kUnsupportedVideo << "暂不支持该视频格式";
    QTest::newRow("name empty") << codes::kNameEmpty << "文件名为空，无法发送";
    QTest::newRow("name too long") << codes::kNameTooLong << "文件名过长，请重命名后重试";
    QTest::newRow("missing") << codes::kMissingFile << "本机文件无法读取，请重新选择";
    QTest::newRow("empty") << codes::kEmpty << "文件为空，无法发送";
    QTest::newRow("size drift") << codes::kSizeDrift << "文件在发送前被修改，请重新选择";
    QTest::newRow("too large") << codes::kTooLarge << "文件超过 100MB 限制";
    // A wrong storage or length in the leg's answer is nothing the user can mend, so both codes
    // share the general failure text.
    QTest::newRow("wrong storage") << codes::kVodLegWrongStorage << "上传失败，请稍后重试";
    QTest::newRow("length drift") << codes::kLengthDrift << "上传失败，请稍后重试";
}

void TestImMediaUploadClient::failureTexts()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    const ImMediaUploadException error(code, QStringLiteral("preflight"));
    QCOMPARE(imMediaUploadFailureText(error), text);
    // The overload for an exception_ptr must find the same text as the one taking the failure
    // directly.
    QCOMPARE(imMediaUploadFailureText(std::make_exception_ptr(error)), text);
    QCOMPARE(error.toString(),
             QStringLiteral("ImMediaUploadException(code=%1 stage=preflight ambiguous=false)").arg(code));
}

void TestImMediaUploadClient::standardProbeReadsTheDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seven.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("1234567"), qint64(7));
    // QFile buffers writes, so the file is closed first; otherwise the probe could see fewer than
    // 7 bytes.
    file.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    QCOMPARE(awaitTask(probeImFileLength(path)), qint64(7));
    QCOMPARE(awaitTask(probeImFileLength(dir.filePath(QStringLiteral("gone.bin")))), qint64(-1));
    // A directory exists but is not a file to upload, so it is reported as -1, just like a missing
    // path.
    QCOMPARE(awaitTask(probeImFileLength(dir.filePath(QStringLiteral("folder")))), qint64(-1));
}

void TestImMediaUploadClient::documentLegBindsTheDocumentClient()
{
    DocUploadRig rig;
    rig.server(0).setFallback("POST", kDocUploadPath, docStoredReply("doc-77"));
    rig.server(0).setFallback("GET", kDocResolvePath, docResolvedReply());
    // Declared before the router, so it is destroyed after it and outlives the leg bound to it.
    const DocUploadClient documents(rig.settings());
    // Its video leg should never run; the empty leg field checked at the end proves that.
    MediaLegScript unused;
    const ImMediaUploadClient router(
        ImMediaUploadClient::documentLegOf(documents),
        [&unused](QString path, QString name, QString mime, qint64 expectedSize,
                  ImUploadProgressCallback progress, std::optional<ImUploadCancelToken> token) {
            return fakeMediaVideoLeg(&unused, std::move(path), std::move(name), std::move(mime), expectedSize,
                                     std::move(progress), std::move(token));
        });
    // The fake probe is not passed in this test, so a real file of 1234 bytes is written for the
    // router to measure.
    const QByteArray content(1234, 'd');
    const QString path = rig.writeFile(QStringLiteral("report.pdf"), content);

    const ImFileUploadResult result = awaitTask(
        router.upload(path, QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), content.size()));

    QCOMPARE(result, ImFileUploadResult::doc(QStringLiteral("doc-77"), content.size(), kDocResolvedUrl));
    QVERIFY(unused.leg.isEmpty());
    // The client stores the file with a POST and then resolves its URL with a GET, so the resolve
    // path has to be the last one requested.
    QVERIFY(rig.server(0).lastRequest().path == kDocResolvePath);
}

// The test class uses Q_OBJECT inside a .cpp file, so the moc output has to be included at the
// end, after the class is defined.
QTEST_GUILESS_MAIN(TestImMediaUploadClient)
#include "test_metatypes.h"
#include "tst_im_media_upload_client.moc"
