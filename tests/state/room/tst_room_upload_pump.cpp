/*
 * Drives a room chat controller's file sends through preflight, upload and the file frame on the
 * channel, with time, upload services and server under the test's control. A send becomes a
 * pending echo, then a scripted upload call once a slot is free. A successful call turns into a
 * recorded frame, and the server's copy of that frame removes the echo. The tests read the outcome
 * from the echo's phase and failure text and from the number of upload calls and frames. Because
 * nothing settles by itself, a test has to end calls or advance the clock before it checks, and
 * drain events after timeouts, cancels and fatal errors.
 */
#include "base/errors.h"
#include "base/log/log.h"
#include "fake_clock.h"
#include "records/im/vod_records.h"
#include "room_chat_test_support.h"
#include "room_sends_test_support.h"
#include "state/home/room_upload_binding.h"
#include "state/room/room_chat_controller.h"
#include "state/room/room_upload_pump.h"
#include "test_wait.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// Says that the upload result is unknown and the user should check the conversation before
// retrying. The outer timeout, an ambiguous document failure and an ambiguous video failure must
// all end with exactly this text.
const QString kPumpAmbiguous = QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试");

// One attached room whose file sends go to scripted upload services and whose frames go to a
// recording channel.
struct PumpFixture {
    // The scoped clock holds a reference to this one. Members are destroyed in reverse order, so
    // the declaration order keeps the clock alive until the scope has ended.
    FakeClock clock;
    ScopedClock scoped{clock};
    std::shared_ptr<FakeHistoryApi> api = std::make_shared<FakeHistoryApi>();
    // The room's upload leg gets a raw pointer to this script, so the script has to outlive the
    // room.
    SendsUploadScript media;
    // Shared by the fixture, the open hook and the recording channel, so frames can still be read
    // whatever happens to the channel object.
    std::shared_ptr<SendsChannelLog> channel = std::make_shared<SendsChannelLog>();
    // Counts runs of the outgoing message hook. A queued file counts once, a refused one not at
    // all.
    int outgoing = 0;
    // Counts change signals from construction on, attach included, so a test compares against a
    // value it took earlier rather than against zero.
    int changes = 0;
    std::unique_ptr<ProbeRoomChatController> room;

    // The default is an empty function, which leaves the room with no text of the service's own to
    // show for a failed upload.
    explicit PumpFixture(RoomUploadLegs::FailureText serviceText = {})
    {
        Log::resetForTesting();
        RoomChatSetup setup;
        setup.apis.api = api;
        setup.roomId = kRoomR1;
        setup.myPrincipal = kMe;
        // The hook captures this copy of the shared pointer instead of the fixture, so it owns a
        // share of the log.
        std::shared_ptr<SendsChannelLog> log = channel;
        setup.hooks.openChannel = [log](QString, qint64, ImApi::MessageHandler onMessage,
                                        ImApi::FatalHandler onFatal) -> std::unique_ptr<ImRoomChannel> {
            // Keeping the two handlers lets a test play the server: answer() delivers a message
            // through the first, and a direct call to the second stops the room.
            log->onMessage = std::move(onMessage);
            log->onFatal = std::move(onFatal);
            return std::make_unique<SendsRecordingChannel>(log);
        };
        setup.hooks.onOutgoingMessage = [this] { ++outgoing; };
        setup.uploads.mediaUpload = sendsMediaLeg(&media);
        setup.uploads.serviceFailureText = std::move(serviceText);
        room = std::make_unique<ProbeRoomChatController>(std::move(setup));
        // Connected before attach so that changes during attach are counted too. The lambda uses
        // the fixture through a raw pointer, which the destructor allows for by dropping the room
        // first.
        QObject::connect(room.get(), &RoomChatController::changed, [this] { ++changes; });
        // Waits for attach to finish, so each test starts with a room that is ready to send.
        awaitTask(room->attach());
    }
    ~PumpFixture()
    {
        // The room goes first, while the counters, script and clock that its hooks point to still
        // exist. Events it left behind are then drained, and the log is reset last so that
        // anything logged on the way out does not reach the next test.
        room.reset();
        drainEvents();
        Log::resetForTesting();
    }

    // The index is a position in the current list, so it shifts when an earlier row goes away. A
    // missing row makes at() throw instead of reading past the end.
    const PendingEcho& echo(int index = 0) const { return room->pendingEchoes().at(std::size_t(index)); }
    std::optional<ImFileSendPhase> phase(int index = 0) const { return echo(index).filePhase; }

    // The server's copy of a file frame.
    void answer(const Json& frame, qint64 seq)
    {
        // Text and correlation id are taken from the sent frame itself. The id ties the copy to
        // its echo, so the room can replace the echo instead of showing a second row.
        ImMessage message = roomText(seq, QString::fromStdString(frame.at("text").get<std::string>()), kMe,
                                     QString::fromStdString(frame.at("corr_id").get<std::string>()));
        // roomText builds a text message, so the type is overwritten to match what was sent.
        message.msgType = QStringLiteral("file");
        channel->onMessage(message);
    }
};

// The URL is built from the id, so a test can predict both from one string. The default of 10
// bytes matches the size most tests give their files.
ImFileUploadResult docResult(const QString& id, qint64 bytes = 10)
{
    return ImFileUploadResult::doc(id, bytes, QStringLiteral("https://docs.example.com/f/") + id);
}

} // namespace

class TstRoomUploadPump : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty refusal means that the file must be queued. Otherwise the column holds the exact
    // error the room must show.
    void preflightRefusesOrQueuesAFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<std::optional<QString>>("kind");
        QTest::addColumn<std::optional<qint64>>("durationMs");
        QTest::addColumn<QString>("refusal");

        const std::optional<QString> none;
        const std::optional<qint64> noDuration;
        const std::optional<QString> voice = QStringLiteral("voice");
        // 100 x 1024 x 1024 = 104857600 bytes, so the limit itself is still accepted and the next
        // row, one byte larger, is refused.
        QTest::newRow("exactly 100 MiB")
            << "a.pdf" << qint64(104857600) << "application/pdf" << none << noDuration << "";
        QTest::newRow("one byte more") << "a.pdf" << qint64(104857601) << "application/pdf" << none
                                       << noDuration << "文件超过 100MB 限制";
        QTest::newRow("empty") << "a.pdf" << qint64(0) << "application/pdf" << none << noDuration
                               << "文件为空，无法发送";
        QTest::newRow("dot dot") << ".." << qint64(5) << "" << none << noDuration
                                 << "文件名无效，请重命名后重试";
        QTest::newRow("path in name")
            << "a/b.pdf" << qint64(5) << "" << none << noDuration << "文件名无效，请重命名后重试";
        // The longest voice file allowed is 60000 ms, inclusive. The next row goes one millisecond
        // over and gets the general voice error.
        QTest::newRow("voice ok") << "v.m4a" << qint64(5) << "audio/mp4" << voice
                                  << std::optional<qint64>(60000) << "";
        QTest::newRow("voice too long") << "v.m4a" << qint64(5) << "audio/mp4" << voice
                                        << std::optional<qint64>(60001) << "语音文件无效，请重新录制";
        // The length is fine here, so the refusal comes from the type: audio/aac is not accepted
        // for a voice file even under an .m4a name.
        QTest::newRow("voice wrong type") << "v.m4a" << qint64(5) << "audio/aac" << voice
                                          << std::optional<qint64>(10) << "语音文件无效，请重新录制";
        QTest::newRow("m4v video") << "clip.m4v" << qint64(5) << "video/mp4" << none << noDuration
                                   << "暂不支持该视频格式";
        // The type has stray spaces and capitals and must still be recognised as video. With no
        // extension to go by, the file is refused like the .m4v one.
        QTest::newRow("video without extension")
            << "movie" << qint64(5) << " Video/MP4 " << none << noDuration << "暂不支持该视频格式";
        // An upper-case extension must match as well as a lower-case one.
        QTest::newRow("mp4 to video service")
            << "Clip.MP4" << qint64(5) << "video/mp4" << none << noDuration << "";
        // Same type as the refused .m4v row, but the .m4a name lets this file through, so the
        // declared type alone does not decide.
        QTest::newRow("m4a called video")
            << "song.m4a" << qint64(5) << "video/mp4" << none << noDuration << "";
        QTest::newRow("csv") << "data.csv" << qint64(5) << "text/csv" << none << noDuration
                             << "文档服务暂不支持 .CSV 文件，请压缩为 ZIP 后上传";
        // The message shows the extension in capitals whatever the case in the name, so .Md is
        // reported as .MD.
        QTest::newRow("mixed case md") << "notes.Md" << qint64(5) << "text/markdown" << none << noDuration
                                       << "文档服务暂不支持 .MD 文件，请压缩为 ZIP 后上传";
    }

    void preflightRefusesOrQueuesAFile()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, mime);
        QFETCH(std::optional<QString>, kind);
        QFETCH(std::optional<qint64>, durationMs);
        QFETCH(QString, refusal);
        PumpFixture f;

        const bool queued = f.room->sendFile(sendsFile(name, size, mime, kind, durationMs));

        QCOMPARE(queued, refusal.isEmpty());
        // An accepted file must leave no error at all, not an empty string, hence the comparison
        // with an empty optional.
        QCOMPARE(f.room->fileError(),
                 refusal.isEmpty() ? std::optional<QString>() : std::optional<QString>(refusal));
        QCOMPARE(f.room->pendingEchoes().size(), std::size_t(queued ? 1 : 0));
        QCOMPARE(f.outgoing, queued ? 1 : 0);
        // No events are drained before this check: with a free slot, the upload has to start
        // inside sendFile itself.
        QCOMPARE(f.media.calls.size(), queued ? 1 : 0);
        if (queued) {
            QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase::uploading));
            QCOMPARE(f.media.calls.first()->expectedSize, size);
        }
    }

    // A source file marked as owned is the room's to remove, so a refusal must delete it from
    // disk. A real file is written here because the deletion is checked on disk.
    void aRefusedOwnedFileIsDeletedAndTheNextAcceptedOneClearsTheError()
    {
        PumpFixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.m4a"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("x");
        out.close();
        // Type, name and size would all pass. The duration of 0 is what makes the recording
        // invalid, the lower counterpart of the 60000 ms bound.
        LocalFile recording =
            sendsFile(QStringLiteral("rec.m4a"), 1, QStringLiteral("audio/mp4"), QStringLiteral("voice"), 0);
        recording.path = path;
        recording.ownedSource = true;

        QVERIFY(!f.room->sendFile(recording));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(f.room->fileError(), std::optional<QString>(QStringLiteral("语音文件无效，请重新录制")));

        // The error belongs to the last attempt, so an accepted file has to clear the text left by
        // the refused one.
        QVERIFY(f.room->sendFile(sendsFile(QStringLiteral("a.pdf"), 3, QStringLiteral("application/pdf"))));
        QVERIFY(!f.room->fileError());
    }

    // Follows three files through two slots and ends them out of order, so a pump that relied on
    // the first upload ending first would fail here.
    void twoUploadsRunAtATimeAndEachEndsAsAFileFrame()
    {
        PumpFixture f;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
            QVERIFY(f.room->sendFile(
                sendsFile(QString::fromLatin1(name), 10, QStringLiteral("application/pdf"))));

        // Two calls exist and the third file waits as a queued echo, with no upload call of its
        // own yet.
        QCOMPARE(f.media.calls.size(), 2);
        QCOMPARE(f.phase(2), std::optional<ImFileSendPhase>(ImFileSendPhase::queued));

        // The second ends first: its frame goes out, and the third takes the free slot.
        f.media.callFor(QStringLiteral("b.pdf"))->succeedMedia(docResult(QStringLiteral("d-b")));
        QCOMPARE(f.media.calls.size(), 3);
        QCOMPARE(f.media.calls.last()->fileName, QStringLiteral("c.pdf"));
        QCOMPARE(f.channel->frames.size(), 1);
        // Copied because the frame is replayed later as the server's answer.
        const Json frame = f.channel->frames.first();
        QVERIFY(sendsJsonEqual(frame.at("msg_type"), Json("file")));
        QCOMPARE(QString::fromStdString(frame.at("corr_id").get<std::string>()), f.echo(1).clientMsgId);
        // The frame's text is itself a JSON document in a string, so it is decoded before the
        // comparison. Id, URL and size are what the upload result carried; name and type come from
        // the picked file.
        QVERIFY(sendsJsonEqual(sendsFrameJson(QString::fromStdString(frame.at("text").get<std::string>())),
                               (Json{{"doc_id", "d-b"},
                                     {"url", "https://docs.example.com/f/d-b"},
                                     {"name", "b.pdf"},
                                     {"size", 10},
                                     {"mime", "application/pdf"}})));
        QCOMPARE(f.phase(1), std::optional<ImFileSendPhase>(ImFileSendPhase::sending));
        QCOMPARE(f.echo(1).uploadedResourceId, std::optional<QString>(QStringLiteral("d-b")));

        // The server's copy replaces the echo.
        f.answer(frame, 31);
        // Three echoes minus the answered one leaves a.pdf and c.pdf, so index 1 now means c.pdf.
        QCOMPARE(f.room->pendingEchoes().size(), std::size_t(2));
        QVERIFY(f.room->mySeqs().contains(31));

        f.media.callFor(QStringLiteral("a.pdf"))->succeedMedia(docResult(QStringLiteral("d-a")));
        f.media.callFor(QStringLiteral("c.pdf"))->succeedMedia(docResult(QStringLiteral("d-c")));
        // One frame per file and still three calls: ending the last two uploads must not start
        // another.
        QCOMPARE(f.channel->frames.size(), 3);
        QCOMPARE(f.media.calls.size(), 3);
    }

    // The outer limit depends on the kind of file: 190 seconds for the document and 490 for the
    // video.
    void anUploadPastItsOuterTimeOutEndsAmbiguous_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<int>("limitSeconds");
        QTest::newRow("document") << "a.pdf"
                                  << "application/pdf" << 190;
        QTest::newRow("video") << "clip.mov"
                               << "video/quicktime" << 490;
    }

    void anUploadPastItsOuterTimeOutEndsAmbiguous()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(int, limitSeconds);
        PumpFixture f;
        // A cancelled call normally settles by itself, which would hide what the timeout does.
        // Here it stays open, so the timeout alone has to end the echo and a late success can
        // still be delivered below.
        f.media.deafToCancel = true;
        QVERIFY(f.room->sendFile(sendsFile(name, 10, mime)));

        // For the document this stops at 189.999 seconds, where the upload must still be running.
        // One more millisecond reaches the limit, so the pair pins the exact moment.
        f.clock.advance(std::chrono::seconds(limitSeconds) - 1ms);
        QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase::uploading));
        f.clock.advance(1ms);
        drainEvents();

        QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase::ambiguous));
        QCOMPARE(f.echo().failureText, std::optional<QString>(kPumpAmbiguous));
        QCOMPARE(f.echo().state, RoomRowState::failed);
        // The timeout also asks the upload to stop, although the script ignores the request.
        QVERIFY(f.media.calls.first()->token->isCancelled());

        // What the upload says afterwards is dropped; nothing retries it, not even the user's retry.
        f.media.calls.first()->succeedMedia(docResult(QStringLiteral("late")));
        // Copied by value, since the echo it comes from is removed at the end of the test.
        const QString id = f.echo().clientMsgId;
        f.room->retry(id);
        // Ten minutes leave room for any delayed retry to fire. The single call and the empty
        // frame list then show that none did.
        f.clock.advance(10min);
        QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase::ambiguous));
        QCOMPARE(f.media.calls.size(), 1);
        QVERIFY(f.channel->frames.isEmpty());

        // Only the user's cancel takes it away.
        f.room->cancelFileSend(id);
        QVERIFY(f.room->pendingEchoes().empty());
    }

    // An empty code stands for an ordinary runtime_error, as opposed to an upload failure with a
    // code of its own.
    void aFailedUploadSettlesTheEcho_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("ambiguous");
        QTest::addColumn<bool>("bindServiceText");
        // -1: the echo is gone.
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("text");
        // The phase column is a plain int so that it can also hold -1, which is no phase. The
        // lambda keeps the casts out of the rows.
        const auto P = [](ImFileSendPhase phase) { return int(phase); };
        QTest::newRow("router refusal") << "im_media_size_drift" << false << false
                                        << P(ImFileSendPhase::failed) << "文件在发送前被修改，请重新选择";
        // Differs from the code above by one word and must fall back to the general text, so codes
        // are matched whole and not by prefix.
        QTest::newRow("router unknown code") << "im_media_length_drift" << false << false
                                             << P(ImFileSendPhase::failed) << "上传失败，请稍后重试";
        QTest::newRow("ambiguous service failure")
            << "doc_upload_ambiguous" << true << false << P(ImFileSendPhase::ambiguous) << kPumpAmbiguous;
        // Shows the bound function's text. The next row has a service failure with nothing bound
        // and gets the general text instead.
        QTest::newRow("service text")
            << "doc_upload_too_large" << false << true << P(ImFileSendPhase::failed) << "服务说明";
        QTest::newRow("unbound service") << "doc_upload_rejected" << false << false
                                         << P(ImFileSendPhase::failed) << "上传失败，请稍后重试";
        QTest::newRow("other error") << "" << false << false << P(ImFileSendPhase::failed)
                                     << "上传失败，请稍后重试";
        // A cancel reported by the service is not a failure to show: the row disappears, with no
        // text and no failed state.
        QTest::newRow("cancelled by the service") << "doc_upload_cancelled" << false << false << -1 << "";
    }

    void aFailedUploadSettlesTheEcho()
    {
        QFETCH(QString, code);
        QFETCH(bool, ambiguous);
        QFETCH(bool, bindServiceText);
        QFETCH(int, phase);
        QFETCH(QString, text);
        // Left empty unless the row binds a text, which is how the room sees a service without its
        // own wording.
        RoomUploadLegs::FailureText serviceText;
        if (bindServiceText)
            serviceText = [](const std::exception&) {
                return std::optional<QString>(QStringLiteral("服务说明"));
            };
        PumpFixture f(serviceText);
        // Three files fill both slots and leave one waiting, so the failure of the first can be
        // seen to start the third.
        QVERIFY(f.room->sendFile(sendsFile(QStringLiteral("a.pdf"), 10, QStringLiteral("application/pdf"))));
        QVERIFY(f.room->sendFile(sendsFile(QStringLiteral("b.pdf"), 10, QStringLiteral("application/pdf"))));
        QVERIFY(f.room->sendFile(sendsFile(QStringLiteral("c.pdf"), 10, QStringLiteral("application/pdf"))));

        f.media.calls.first()->fail(code.isEmpty()
                                        ? std::make_exception_ptr(std::runtime_error("boom"))
                                        : std::make_exception_ptr(SendsUploadFailure(code, ambiguous)));

        // The slot is free again whatever happened.
        QCOMPARE(f.media.calls.size(), 3);
        if (phase < 0) {
            QCOMPARE(f.room->pendingEchoes().size(), std::size_t(2));
            // With the first echo gone, b.pdf has moved up to index 0.
            QCOMPARE(f.echo(0).localFile->name, QStringLiteral("b.pdf"));
        } else {
            QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase(phase)));
            QCOMPARE(f.echo().state, RoomRowState::failed);
            QCOMPARE(f.echo().failureText, std::optional<QString>(text));
        }
        // Ends the two remaining uploads so that no call is still open when the fixture is torn
        // down.
        f.media.calls[1]->succeedMedia(docResult(QStringLiteral("d-1")));
        f.media.calls[2]->succeedMedia(docResult(QStringLiteral("d-2")));
    }

    // What retry does depends on whether the file was uploaded. With a resource id the frame is
    // sent again; without one the file goes through the whole send as a new echo.
    void retryResendsTheSameMetadataOrUploadsAgain()
    {
        PumpFixture f;
        QVERIFY(f.room->sendFile(sendsFile(QStringLiteral("a.pdf"), 10, QStringLiteral("application/pdf"))));
        QVERIFY(f.room->sendFile(sendsFile(QStringLiteral("b.pdf"), 10, QStringLiteral("application/pdf"))));
        // Taken now because the second echo gets a different id when it is retried.
        const QString uploadedId = f.echo(0).clientMsgId;
        const QString failedId = f.echo(1).clientMsgId;
        f.media.calls[0]->succeedMedia(docResult(QStringLiteral("d-a")));
        f.media.calls[1]->fail(
            std::make_exception_ptr(SendsUploadFailure(QStringLiteral("doc_upload_rejected"))));

        // No answer within 120 s: the file frame fails and may be sent again.
        f.clock.advance(120s);
        QCOMPARE(f.phase(0), std::optional<ImFileSendPhase>(ImFileSendPhase::failed));
        QCOMPARE(f.echo(0).failureText, std::optional<QString>(QStringLiteral("发送失败，可重发")));

        // Uploaded already: the same metadata again under the same correlation id.
        f.room->retry(uploadedId);
        // Still two calls: the stored upload is reused and the bytes are not sent a second time.
        QCOMPARE(f.media.calls.size(), 2);
        QCOMPARE(f.channel->frames.size(), 2);
        // The whole frame must match, so a server that did receive the first one can recognise the
        // second by its correlation id.
        QVERIFY(sendsJsonEqual(f.channel->frames[0], f.channel->frames[1]));
        QCOMPARE(QString::fromStdString(f.channel->frames[1].at("corr_id").get<std::string>()), uploadedId);
        QCOMPARE(f.phase(0), std::optional<ImFileSendPhase>(ImFileSendPhase::sending));

        // Never uploaded: a new echo, queued and uploaded again.
        f.room->retry(failedId);
        QCOMPARE(f.room->pendingEchoes().size(), std::size_t(2));
        // The new echo takes the place of the old one, so the list still holds two, but the id
        // must differ from that of the failed attempt.
        QVERIFY(f.echo(1).clientMsgId != failedId);
        QCOMPARE(f.media.calls.size(), 3);
        QCOMPARE(f.media.calls.last()->fileName, QStringLiteral("b.pdf"));
        f.media.calls.last()->succeedMedia(docResult(QStringLiteral("d-b")));
        // Two sends and two retries make four. Finished uploads, failures and frames do not add to
        // the count.
        QCOMPARE(f.outgoing, 4);
    }

    // The name passes preflight and the upload succeeds. The send fails afterwards, when the
    // metadata for the frame turns out too long.
    void metadataPastTheLimitFailsForGood()
    {
        PumpFixture f;
        // U+6587 takes three bytes in UTF-8, so the name alone comes to 1400 x 3 + 4 = 4204 bytes.
        const QString longName = QString(1400, QChar(0x6587)) + QStringLiteral(".pdf");
        QVERIFY(f.room->sendFile(sendsFile(longName, 10, QStringLiteral("application/pdf"))));
        f.media.calls.first()->succeedMedia(docResult(QStringLiteral("d-long")));

        QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase::failed));
        QCOMPARE(f.echo().failureText, std::optional<QString>(QStringLiteral("文件名过长，无法发送")));
        // A retry would build the same metadata and fail again, so the echo is marked permanent
        // and the retry below must neither upload nor send.
        QVERIFY(f.echo().permanent);
        f.room->retry(f.echo().clientMsgId);
        QCOMPARE(f.media.calls.size(), 1);
        QVERIFY(f.channel->frames.isEmpty());
    }

    // An empty expectation means that building the metadata must throw. The "vod" column picks
    // which service's result is passed in.
    void mediaMetadataDescribesTheStoredFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<bool>("vod");
        QTest::addColumn<QString>("expected");
        QTest::newRow("voice on documents")
            << "v.m4a"
            << "audio/mp4" << true << false
            << R"({"doc_id":"r1","url":"https://x.example.com/r1","name":"v.m4a","size":7,"mime":"audio/mp4",)"
               R"("kind":"voice","duration_ms":3000})";
        // The picked type is generic, so the type in the metadata has to come from the extension:
        // .MPG gives video/mpeg, whatever its case.
        QTest::newRow("video with the canonical type")
            << "Clip.MPG"
            << "application/octet-stream" << false << true
            << R"({"vod_file_id":"r1","url":"https://x.example.com/r1","name":"Clip.MPG","size":7,)"
               R"("mime":"video/mpeg"})";
        // A voice file cannot be described by a video result, and neither can the PDF in the next
        // row, which has no video type. Both must throw instead of producing metadata.
        QTest::newRow("voice on the video service") << "v.m4a"
                                                    << "audio/mp4" << true << true << "";
        QTest::newRow("no video type for the video service") << "a.pdf"
                                                             << "application/pdf" << false << true << "";
    }

    void mediaMetadataDescribesTheStoredFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(bool, voice);
        QFETCH(bool, vod);
        QFETCH(QString, expected);
        // The picked size is 5 while the result below reports 7. The expected metadata has 7, so
        // the stored size wins over the local one.
        const LocalFile file =
            voice ? sendsFile(name, 5, mime, QStringLiteral("voice"), 3000) : sendsFile(name, 5, mime);
        const QString url = QStringLiteral("https://x.example.com/r1");
        const ImFileUploadResult result = vod ? ImFileUploadResult::vod(QStringLiteral("r1"), 7, url)
                                              : ImFileUploadResult::doc(QStringLiteral("r1"), 7, url);
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(StateError, buildMediaFileMetaEncoded(file, result));
            return;
        }
        // Both sides are parsed before they are compared, so spacing in the encoded text does not
        // matter.
        QVERIFY(sendsJsonEqual(sendsFrameJson(buildMediaFileMetaEncoded(file, result)),
                               Json::parse(expected.toStdString())));
    }

    void progressShowsWholePercentsAndTheServiceStep()
    {
        PumpFixture f;
        QVERIFY(
            f.room->sendFile(sendsFile(QStringLiteral("a.pdf"), 1000, QStringLiteral("application/pdf"))));
        // The callback is copied so that it can still be called after the upload has ended.
        const RoomUploadLegs::Progress report = f.media.calls.first()->onProgress;
        const int before = f.changes;

        // 1 and 5 of 1000 are 0.1 and 0.5 percent, both still zero whole percents, so neither may
        // signal a change. 10 of 1000 reaches one percent and signals once.
        report(1, 1000);
        report(5, 1000);
        QCOMPARE(f.changes, before);
        report(10, 1000);
        QCOMPARE(f.changes, before + 1);
        QCOMPARE(f.echo().progress, 0.01);
        // A total of zero gives no percentage and must be ignored. The count rises by just one
        // over this call and the next, and that one belongs to the full report.
        report(0, 0);
        report(1000, 1000);
        QCOMPARE(f.changes, before + 2);
        // All bytes are sent but the service has not answered yet, so the echo moves to a phase of
        // its own instead of staying in uploading at 100 percent.
        QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase::resolving));
        QCOMPARE(f.echo().progress, 1.0);
        f.media.calls.first()->succeedMedia(docResult(QStringLiteral("d")));
        // Reports after the upload ended change nothing.
        const int after = f.changes;
        report(5, 1000);
        QCOMPARE(f.changes, after);
        QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase::sending));
    }

    void cancelRemovesTheRowAndFreesTheSlot()
    {
        PumpFixture f;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
            QVERIFY(f.room->sendFile(
                sendsFile(QString::fromLatin1(name), 10, QStringLiteral("application/pdf"))));
        // Held by shared pointer so that the call's token can be checked after its row is gone.
        const std::shared_ptr<SendsUploadCall> first = f.media.calls.first();

        f.room->cancelFileSend(f.echo(0).clientMsgId);
        drainEvents();

        QVERIFY(first->token->isCancelled());
        // The cancelled row disappears instead of showing a failure. That leaves b.pdf at index 0
        // and c.pdf at index 1, now uploading in the freed slot.
        QCOMPARE(f.room->pendingEchoes().size(), std::size_t(2));
        QCOMPARE(f.echo(0).localFile->name, QStringLiteral("b.pdf"));
        QCOMPARE(f.media.calls.size(), 3);
        QCOMPARE(f.phase(1), std::optional<ImFileSendPhase>(ImFileSendPhase::uploading));
        f.media.calls[1]->succeedMedia(docResult(QStringLiteral("d-1")));
        f.media.calls[2]->succeedMedia(docResult(QStringLiteral("d-2")));
    }

    void aStalledUploadIsFailedByTheSweep()
    {
        PumpFixture f;
        // Put straight into the list, so it claims to be uploading while no upload call stands
        // behind it. No call can ever end it, which is the case the sweep exists for.
        PendingEcho stalled = pendingEcho(QStringLiteral("mobile-9-9"), QString());
        stalled.msgType = QStringLiteral("file");
        stalled.filePhase = ImFileSendPhase::uploading;
        stalled.localFile = sendsFile(QStringLiteral("a.pdf"), 10, QStringLiteral("application/pdf"));
        f.room->addPendingEcho(std::move(stalled));

        f.room->sweepStalledUploads();

        QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase::failed));
        QCOMPARE(f.echo().state, RoomRowState::failed);
        // This text offers a resend, unlike the ambiguous one, which warns against it.
        QCOMPARE(f.echo().failureText, std::optional<QString>(QStringLiteral("上传中断，可重发")));
    }

    // A stopped room cannot send what it would upload: the file is refused before any byte goes.
    void aStoppedRoomRefusesANewFileAtOnce_data()
    {
        // The refusal text depends on why the room stopped, so each kind of fatal error is paired
        // with its own wording.
        QTest::addColumn<ImErrorKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("no longer a member") << ImErrorKind::notMember << QStringLiteral("你已不在这个房间");
        QTest::newRow("session ended")
            << ImErrorKind::sessionInvalid << QStringLiteral("登录已失效，请重新登录");
    }

    void aStoppedRoomRefusesANewFileAtOnce()
    {
        QFETCH(ImErrorKind, kind);
        QFETCH(QString, text);
        PumpFixture f;
        // Stops the room as the channel would. Events are drained next so that the stop has taken
        // full effect before the file is offered.
        f.channel->onFatal(kind);
        drainEvents();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("png");
        out.close();
        // Name, size and type would pass preflight, so only the stopped room can be the reason for
        // the refusal.
        LocalFile shot = sendsFile(QStringLiteral("shot.png"), 3, QStringLiteral("image/png"));
        shot.path = path;
        shot.ownedSource = true;

        QVERIFY(!f.room->sendFile(shot));
        QCOMPARE(f.room->fileError(), std::optional<QString>(text));
        QVERIFY(f.room->pendingEchoes().empty());
        QVERIFY(f.media.calls.isEmpty());
        QCOMPARE(f.outgoing, 0);
        // The owned file is deleted here too, as after a preflight refusal.
        QVERIFY(!QFile::exists(path));
    }

    // Picked together, many files get their ids within one millisecond: each still gets an id
    // of its own (two echoes sharing an id make the pump upload one file again and again).
    void filesPickedInOneMillisecondGetIdsOfTheirOwn()
    {
        PumpFixture f;
        constexpr int kFiles = 600;
        // The fake clock does not move during the loop, so all 600 ids are made at the same
        // millisecond and have to differ in their last part.
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(f.room->sendFile(
                sendsFile(QStringLiteral("f%1.pdf").arg(i), 10, QStringLiteral("application/pdf"))));

        // Captures the millisecond and the number after it, which has at most four digits.
        static const QRegularExpression form(QStringLiteral("^mobile-(\\d+)-(\\d{1,4})$"));
        QSet<QString> ids;
        for (const PendingEcho& echo : f.room->pendingEchoes()) {
            const QRegularExpressionMatch match = form.match(echo.clientMsgId);
            QVERIFY2(match.hasMatch(), qPrintable(echo.clientMsgId));
            QCOMPARE(match.captured(1).toLongLong(), f.clock.nowMs());
            // The pattern alone would allow 9999; the highest value accepted here is 9998.
            QVERIFY(match.captured(2).toInt() <= 9998);
            ids.insert(echo.clientMsgId);
        }
        // A set drops duplicates, so 600 entries prove that no two echoes share an id.
        QCOMPARE(ids.size(), kFiles);
        // The pump takes the files in the order picked, each once (the whole queue would take
        // too long to drive here).
        constexpr int kDriven = 40;
        // Two calls exist at the start and each success starts one more, so call k is there when
        // the loop reaches it.
        for (int k = 0; k < kDriven; ++k) {
            const std::shared_ptr<SendsUploadCall> call = f.media.calls.at(k);
            QCOMPARE(call->fileName, QStringLiteral("f%1.pdf").arg(k));
            call->succeedMedia(docResult(QStringLiteral("d-%1").arg(k)));
        }
        // 40 finished uploads plus the two now running make 42 calls. A file uploaded twice would
        // already have broken the name check in the loop.
        QCOMPARE(f.media.calls.size(), kDriven + 2);
        QCOMPARE(f.channel->frames.size(), kDriven);
    }

    // A video the video service could not take shows that service's own reason.
    void aFailedVideoUploadShowsTheVideoServiceText_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<std::optional<QString>>("serviceCode");
        QTest::addColumn<bool>("ambiguous");
        QTest::addColumn<bool>("bindSessionText");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("text");
        const auto P = [](ImFileSendPhase phase) { return int(phase); };
        const std::optional<QString> none;
        QTest::newRow("unreachable") << "vod_put_unreachable" << none << false << true
                                     << P(ImFileSendPhase::failed) << "网络未连通，请检查网络后重试";
        QTest::newRow("flow deadline") << "vod_flow_deadline_exceeded" << none << false << true
                                       << P(ImFileSendPhase::failed) << "上传超时，请检查网络后重试";
        // The service's own code has to appear inside the message, here 4000.
        QTest::newRow("refused with a service code")
            << "vod_apply_sign_rejected" << std::optional<QString>(QStringLiteral("4000")) << false << true
            << P(ImFileSendPhase::failed) << "视频服务拒绝了本次上传（服务码 4000）";
        // No text function is bound in this row, yet the wording is still specific to video, while
        // an unbound document failure gets the general text.
        QTest::newRow("service unavailable, no session text")
            << "vod_apply_http_error" << none << false << false << P(ImFileSendPhase::failed)
            << "视频服务暂不可用，请稍后重试";
        QTest::newRow("ambiguous") << "vod_commit_unreachable" << none << true << true
                                   << P(ImFileSendPhase::ambiguous) << kPumpAmbiguous;
    }

    void aFailedVideoUploadShowsTheVideoServiceText()
    {
        QFETCH(QString, code);
        QFETCH(std::optional<QString>, serviceCode);
        QFETCH(bool, ambiguous);
        QFETCH(bool, bindSessionText);
        QFETCH(int, phase);
        QFETCH(QString, text);
        // The real binding is called with empty clients because its text function is all that is
        // used. The uploads themselves still go to the script.
        PumpFixture f(bindSessionText ? bindRoomUploadLegs(RoomUploadClients{}).serviceFailureText
                                      : RoomUploadLegs::FailureText());
        QVERIFY(f.room->sendFile(sendsFile(QStringLiteral("clip.mp4"), 10, QStringLiteral("video/mp4"))));
        QCOMPARE(f.media.calls.size(), 1);

        // Throws the video service's real exception type, since the text is chosen from its code,
        // service code and ambiguous flag.
        f.media.calls.first()->fail(std::make_exception_ptr(
            VodUploadException(code, QStringLiteral("put"), std::nullopt, serviceCode, ambiguous)));

        QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase(phase)));
        QCOMPARE(f.echo().state, RoomRowState::failed);
        QCOMPARE(f.echo().failureText, std::optional<QString>(text));
    }

    void aStoppedRoomFailsItsUploadsAndKeepsThem()
    {
        PumpFixture f;
        QVERIFY(f.room->sendFile(sendsFile(QStringLiteral("a.pdf"), 10, QStringLiteral("application/pdf"))));

        f.channel->onFatal(ImErrorKind::notMember);
        drainEvents();

        // The upload's own "cancelled" answer does not take the failed row away.
        QVERIFY(f.media.calls.first()->settled);
        QCOMPARE(f.room->pendingEchoes().size(), std::size_t(1));
        QCOMPARE(f.phase(), std::optional<ImFileSendPhase>(ImFileSendPhase::failed));
        // The text blames the lost connection and offers a resend, so the user keeps the file
        // instead of having to pick it again.
        QCOMPARE(f.echo().failureText, std::optional<QString>(QStringLiteral("连接已断开，可重发")));
    }
};

// Supplies a main with a QCoreApplication, which is enough for the event loop and needs no
// display. The generated moc file is included after it because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TstRoomUploadPump)
#include "test_metatypes.h"
#include "tst_room_upload_pump.moc"
