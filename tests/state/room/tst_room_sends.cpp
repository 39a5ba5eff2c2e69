/*
 * Tests how a room sends texts, replies and inline documents over a loopback IM service and a
 * scripted upload service. A text becomes a pending echo at once and a frame on the socket; the
 * server's copy, carrying the same corr_id, then removes the echo. A document uploads its images
 * first and puts its segments on the wire only when those uploads have succeeded. Tests call
 * goLive before they expect frames, and drive timeouts by moving the fixture's fake clock.
 */
#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_im_service.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "records/im/room_client_metadata.h"
#include "room_chat_test_support.h"
#include "room_sends_test_support.h"
#include "state/room/room_chat_controller.h"
#include "test_wait.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

const RoomClientMetadata kSendsMetadata = RoomClientMetadata::create(7, {}, QStringLiteral("1.4.2"));

// One live room over the loopback IM service, its images uploaded by a scripted document service.
struct SendsFixture {
    // Member order matters here: the clock comes before the guard that refers to it, and members
    // are destroyed in reverse order.
    FakeClock clock;
    ScopedClock scoped{clock};
    FakeImService service;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    // The client receives this cache as a raw pointer, so the cache is declared before it and must
    // outlive it.
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client =
        ImClient::bearer(service.url(QStringLiteral("/im")).toString(), kSendsMetadata, cache.get());
    SendsUploadScript docs;
    // Counts calls of the outgoing hook. A document of several segments adds one, while a retry
    // adds one more to the failed send before it.
    int outgoing = 0;
    // Declared last because its hooks reach back into the fixture: one captures this and the
    // upload leg holds a pointer to docs.
    std::unique_ptr<ProbeRoomChatController> room;

    SendsFixture()
    {
        Log::resetForTesting();
        RoomChatSetup setup;
        setup.apis.api = client;
        setup.roomId = kRoomR1;
        setup.myPrincipal = kMe;
        // The channel hook captures its own shared pointer, so the client stays alive for as long
        // as the room holds the hook.
        std::shared_ptr<ImClient> opener = client;
        setup.hooks.openChannel = [opener](QString roomId, qint64 resumeFromSeq,
                                           ImApi::MessageHandler onMessage, ImApi::FatalHandler onFatal) {
            return opener->openRoom(std::move(roomId), resumeFromSeq, std::move(onMessage),
                                    std::move(onFatal));
        };
        setup.hooks.onOutgoingMessage = [this] { ++outgoing; };
        setup.uploads.docUpload = sendsDocLeg(&docs);
        room = std::make_unique<ProbeRoomChatController>(std::move(setup));
    }
    // The room goes first, which lets its connections close. Then the destructor waits for each
    // connection the server saw and drains queued events while the other members still exist. The
    // log is reset last, so that nothing logged during teardown carries over into the next test.
    ~SendsFixture()
    {
        room.reset();
        for (int connection = 0; connection < service.ws.connectionCount(); ++connection)
            (void)service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    // Attached and connected, with an empty history.
    void goLive()
    {
        // Queued before attach, which loads the history; has_more is false, so the empty page is
        // also the last one.
        service.http.enqueue("GET", QStringLiteral("/im/history.paginate"),
                             Reply::json(200, Json{{"messages", Json::array()}, {"has_more", false}}));
        // The channel may reconnect while a test moves the clock on.
        service.http.setFallback("POST", QStringLiteral("/im/ws.ticket"),
                                 Reply::json(200, Json{{"ticket", "t-1"}, {"expires_in_seconds", 60}}));
        awaitTask(room->attach());
        // Attaching can finish before the socket is up, so the connection is awaited separately.
        QVERIFY(waitFor([&] { return room->connected(); }));
    }

    // Parses the frames received so far into a new list; a later frame needs another call.
    QList<Json> frames() const
    {
        QList<Json> list;
        for (const QString& text : service.sendFrames())
            list.append(sendsFrameJson(text));
        return list;
    }

    // Waits for at least this many frames and returns false if they do not come. A test that cares
    // about surplus frames has to check the number itself.
    bool framesArrive(int count)
    {
        return waitFor([&] { return service.sendFrames().size() >= count; });
    }
};

// Only the message id of this draft reaches the wire, as reply_to with msg_id 770; the frames
// checked below carry neither the sender nor the excerpt.
ImReplyDraft sendsReply()
{
    return ImReplyDraft{.messageId = 770,
                        .roomSeq = 77,
                        .senderPrincipal = QStringLiteral("staff:other"),
                        .senderDisplayName = QStringLiteral("老王"),
                        .excerpt = QStringLiteral("货到了吗")};
}

InlineSegment sendsText(const QString& text) { return InlineTextSegment{.text = text}; }

// Each call makes a new attachment with its own identity, even for the same name. A test that
// sends again must reuse its segments, or finished uploads would not be recognised. The size 2048
// and the type image/png come back in the file frame.
InlineSegment sendsImage(const QString& name)
{
    return InlineImageSegment{.attachment =
                                  InlineAttachment::of(sendsFile(name, 2048, QStringLiteral("image/png")))};
}

} // namespace

// Covers single texts first, then documents with images, and ends with the mention filter and the
// text forms of segments, which need no room.
class TstRoomSends : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A null msgType means that no type is passed at all, while the empty string is passed as a
    // type. Both, and the explicit text type, leave msg_type out of the frame; only card adds it.
    void aSendGoesOutAsAFrameAndTheServersCopyReplacesItsEcho_data()
    {
        QTest::addColumn<QString>("msgType");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<Json>("expectedExtra");
        QTest::newRow("plain") << QString() << false << Json::object();
        QTest::newRow("text type") << QStringLiteral("text") << false << Json::object();
        QTest::newRow("empty type") << QStringLiteral("") << false << Json::object();
        QTest::newRow("other type") << QStringLiteral("card") << false << Json{{"msg_type", "card"}};
        QTest::newRow("reply") << QString() << true << Json{{"reply_to", {{"msg_id", 770}}}};
    }

    // Follows one send from its echo, through the frame, to the server's copy. The checks up to
    // the frame run without waiting, so the hook and the echo must be in place when send returns.
    void aSendGoesOutAsAFrameAndTheServersCopyReplacesItsEcho()
    {
        QFETCH(QString, msgType);
        QFETCH(bool, reply);
        QFETCH(Json, expectedExtra);
        SendsFixture f;
        f.goLive();
        const ImMention person{.kind = QStringLiteral("user"), .id = QStringLiteral("staff:li")};
        const ImMention agent{.kind = QStringLiteral("agent"), .id = QStringLiteral("a1")};

        // The text has spaces around it on purpose: both the echo and the frame must hold it
        // trimmed.
        f.room->send(QStringLiteral("  发货了吗 "), {person, agent},
                     msgType.isNull() ? std::nullopt : std::optional<QString>(msgType),
                     reply ? std::optional<ImReplyDraft>(sendsReply()) : std::nullopt);

        QCOMPARE(f.outgoing, 1);
        QCOMPARE(f.room->pendingEchoes().size(), std::size_t(1));
        const PendingEcho& echo = f.room->pendingEchoes().front();
        // The id holds the clock's milliseconds and a number of one to four digits. The fake clock
        // has not moved since the send, so the time part can be matched exactly.
        QVERIFY(QRegularExpression(QStringLiteral("^mobile-%1-\\d{1,4}$").arg(f.clock.nowMs()))
                    .match(echo.clientMsgId)
                    .hasMatch());
        QCOMPARE(echo.text, QStringLiteral("发货了吗"));
        QCOMPARE(echo.state, RoomRowState::pending);
        // An absent, empty or text type all give an echo of type text, so an echo has a type even
        // where the frame names none.
        QCOMPARE(echo.msgType,
                 msgType == QLatin1String("card") ? QStringLiteral("card") : QStringLiteral("text"));
        // The member list has not loaded: no agent can be vouched for.
        QCOMPARE(echo.mentions, QList<ImMention>{person});

        QVERIFY(f.framesArrive(1));
        // The frame's corr_id is the echo's own id, which is what links the server's copy to it
        // later.
        Json expected{{"type", "send"}, {"text", "发货了吗"}, {"corr_id", echo.clientMsgId.toStdString()}};
        // Adds what the row expects beyond a plain text, such as msg_type for card or reply_to for
        // the reply.
        for (const auto& [key, value] : expectedExtra.items())
            expected[key] = value;
        expected["mentions"] = Json::array({person.toJson()});
        QVERIFY(sendsJsonEqual(f.frames().first(), expected));

        // Copied because echo refers to an element of the pending list, which is removed when the
        // server's copy arrives.
        const QString id = echo.clientMsgId;
        // The copy is of type text in all rows, including the one sent as card, so the echo is
        // replaced without the types having to agree.
        f.service.ws.sendText(QString::fromStdString(Json{
            {"type", "message"},
            {"block",
             {{"room_seq", 12},
              {"msg_id", 120},
              {"room_id", "r1"},
              {"sender_principal", "staff:me"},
              {"msg_type", "text"},
              {"content", "发货了吗"},
              {"corr_id", id.toStdString()}}}}.dump()));
        QVERIFY(waitFor([&] { return f.room->pendingEchoes().empty(); }));
        // The sequence comes from the copy's room_seq; the echo had none of its own.
        QVERIFY(f.room->mySeqs().contains(12));
        awaitTask(f.room->detach());
    }

    // Checks both sides of the two-minute limit, then that failure is not final: the id still
    // matches when the server's copy comes late.
    void anUnansweredEchoFailsAfterTwoMinutesAndALateCopyStillReplacesIt()
    {
        SendsFixture f;
        f.goLive();
        f.room->send(QStringLiteral("在吗"));
        QVERIFY(f.framesArrive(1));
        const QString id = f.room->pendingEchoes().front().clientMsgId;

        // At 119,999 ms the echo is still pending and the next millisecond fails it, so the limit
        // is exactly 120 s.
        f.clock.advance(120s - 1ms);
        QCOMPARE(f.room->pendingEchoes().front().state, RoomRowState::pending);
        f.clock.advance(1ms);
        QCOMPARE(f.room->pendingEchoes().front().state, RoomRowState::failed);

        // The jump in time may have made the channel reconnect. Both the room and the server must
        // see a live socket, or the copy would be written to a closed one.
        QVERIFY(waitFor([&] { return f.room->connected() && f.service.ws.isConnected(); }));
        f.service.ws.sendText(QString::fromStdString(Json{
            {"type", "message"},
            {"block",
             {{"room_seq", 39},
              {"msg_id", 390},
              {"room_id", "r1"},
              {"sender_principal", "staff:me"},
              {"msg_type", "text"},
              {"content", "在吗"},
              {"corr_id", id.toStdString()}}}}.dump()));
        QVERIFY(waitFor([&] { return f.room->pendingEchoes().empty(); }));
        awaitTask(f.room->detach());
    }

    // The room is never attached here. Blank text leaves no trace, neither echo nor hook call,
    // while real text leaves a failed echo that the user can retry.
    void withoutALiveChannelAnEchoFailsAtOnceAndBlankTextSendsNothing()
    {
        SendsFixture f;
        f.room->send(QStringLiteral(" \n\t "));
        QVERIFY(f.room->pendingEchoes().empty());
        QCOMPARE(f.outgoing, 0);

        f.room->send(QStringLiteral("在吗"));
        QCOMPARE(f.room->pendingEchoes().size(), std::size_t(1));
        QCOMPARE(f.room->pendingEchoes().front().state, RoomRowState::failed);
        // The echo has already failed, so there is nothing left for a timeout to do.
        QVERIFY(!f.room->pendingEchoes().front().echoTimer);
    }

    // The first send fails because the room is not live yet; the retry then goes out over the open
    // channel and still carries the reply.
    void retryOfATextSendsItAgainUnderANewId()
    {
        SendsFixture f;
        f.room->send(QStringLiteral("在吗"), {}, std::nullopt, sendsReply());
        const QString failedId = f.room->pendingEchoes().front().clientMsgId;
        f.goLive();
        // From here the service answers sends by itself, giving the first one sequence 50.
        f.service.echoSends(kRoomR1, 50, kMe);
        // Ids contain the clock's milliseconds, so moving on by one makes the retry's id differ in
        // its time part as well.
        f.clock.advance(1ms);

        f.room->retry(failedId);

        QVERIFY(f.framesArrive(1));
        const Json frame = f.frames().first();
        QVERIFY(QString::fromStdString(frame.at("corr_id").get<std::string>()) != failedId);
        QVERIFY(sendsJsonEqual(frame.at("reply_to"), (Json{{"msg_id", 770}})));
        // One call for the send that failed and one for the retry.
        QCOMPARE(f.outgoing, 2);
        QVERIFY(waitFor([&] { return f.room->pendingEchoes().empty(); }));
        QVERIFY(f.room->mySeqs().contains(50));
        awaitTask(f.room->detach());
    }

    // Sends text, image, text. The leading text could go out at once but must wait for the upload,
    // so that a failed image leaves no half-sent document behind.
    void aDocumentGoesOutInOrderWithTheReplyOnTheFirstSegmentOnly()
    {
        SendsFixture f;
        f.goLive();
        f.service.echoSends(kRoomR1, 60, kMe);
        auto uploaded = std::make_shared<InlineUploadedImages>();
        const std::vector<InlineSegment> segments{sendsText(QStringLiteral("看图")),
                                                  sendsImage(QStringLiteral("p.png")),
                                                  sendsText(QStringLiteral("对吗"))};

        // Kept as a running task, because the upload finishes only when the test completes it by
        // hand.
        QCoro::Task<ImInlineSendOutcome> sending =
            f.room->sendInlineSegments(segments, sendsReply(), uploaded);
        QCOMPARE(f.docs.calls.size(), 1);
        QVERIFY(f.service.sendFrames().isEmpty());
        f.docs.calls.first()->succeedDoc(
            InlineImageUpload{QStringLiteral("d-1"), QStringLiteral("https://d/1")});
        const ImInlineSendOutcome outcome = awaitTask(std::move(sending));

        QCOMPARE(outcome, ImInlineSendOutcome::success());
        QCOMPARE(uploaded->size(), std::size_t(1));
        // Three segments count as one outgoing message.
        QCOMPARE(f.outgoing, 1);
        QVERIFY(f.framesArrive(3));
        const QList<Json> frames = f.frames();
        QVERIFY(sendsJsonEqual(frames[0].at("text"), Json("看图")));
        QVERIFY(sendsJsonEqual(frames[0].at("reply_to"), (Json{{"msg_id", 770}})));
        QVERIFY(sendsJsonEqual(frames[1].at("msg_type"), Json("file")));
        // An image travels as a message of type file whose text is itself a JSON string, hence the
        // second parse. The id and address come from the upload; the name, size and type come from
        // the local file.
        QVERIFY(
            sendsJsonEqual(sendsFrameJson(QString::fromStdString(frames[1].at("text").get<std::string>())),
                           (Json{{"doc_id", "d-1"},
                                 {"url", "https://d/1"},
                                 {"name", "p.png"},
                                 {"size", 2048},
                                 {"mime", "image/png"}})));
        QVERIFY(sendsJsonEqual(frames[2].at("text"), Json("对吗")));
        for (const Json& frame : {frames[1], frames[2]})
            QVERIFY(!frame.contains("reply_to"));
        QVERIFY(waitFor([&] { return f.room->pendingEchoes().empty(); }));
        awaitTask(f.room->detach());
    }

    // With three images only two uploads start. The first success does not start the third within
    // that call, and once the second has failed the third is not started at all.
    void imagesUploadTwoAtATimeAndAFailureSendsNothing()
    {
        SendsFixture f;
        f.goLive();
        auto uploaded = std::make_shared<InlineUploadedImages>();
        const std::vector<InlineSegment> segments{sendsImage(QStringLiteral("1.png")),
                                                  sendsImage(QStringLiteral("2.png")),
                                                  sendsImage(QStringLiteral("3.png"))};

        QCoro::Task<ImInlineSendOutcome> sending =
            f.room->sendInlineSegments(segments, std::nullopt, uploaded);
        QCOMPARE(f.docs.calls.size(), 2);
        f.docs.calls[0]->succeedDoc(InlineImageUpload{QStringLiteral("d-1"), QStringLiteral("https://d/1")});
        QCOMPARE(f.docs.calls.size(), 2);
        f.docs.calls[1]->fail(std::make_exception_ptr(std::runtime_error("boom")));
        const ImInlineSendOutcome outcome = awaitTask(std::move(sending));

        // The number counts images from 1, so 2.png is image 2.
        QCOMPARE(outcome, ImInlineSendOutcome::imageFailed(2, QStringLiteral("上传失败，请稍后重试")));
        QCOMPARE(f.docs.calls.size(), 2);
        // The finished upload is kept in the caller's map under the attachment's identity, which
        // is how the next attempt can skip it.
        QCOMPARE(uploaded->size(), std::size_t(1));
        QVERIFY(uploaded->contains(std::get<InlineImageSegment>(segments[0]).attachment.identity));
        QVERIFY(f.room->pendingEchoes().empty());

        // Sent again: only the images without a result upload.
        f.service.echoSends(kRoomR1, 70, kMe);
        QCoro::Task<ImInlineSendOutcome> again = f.room->sendInlineSegments(segments, std::nullopt, uploaded);
        // Two uploads from the first attempt plus 2.png and 3.png make four; 1.png is not uploaded
        // again.
        QCOMPARE(f.docs.calls.size(), 4);
        QCOMPARE(f.docs.calls[2]->fileName, QStringLiteral("2.png"));
        QCOMPARE(f.docs.calls[3]->fileName, QStringLiteral("3.png"));
        // The third image finishes before the second on purpose: the frames must follow the order
        // of the segments and not that of the uploads.
        f.docs.calls[3]->succeedDoc(InlineImageUpload{QStringLiteral("d-3"), QStringLiteral("https://d/3")});
        f.docs.calls[2]->succeedDoc(InlineImageUpload{QStringLiteral("d-2"), QStringLiteral("https://d/2")});
        QCOMPARE(awaitTask(std::move(again)), ImInlineSendOutcome::success());
        QVERIFY(f.framesArrive(3));
        QStringList names;
        for (const Json& frame : f.frames())
            names.append(QString::fromStdString(
                sendsFrameJson(QString::fromStdString(frame.at("text").get<std::string>()))
                    .at("name")
                    .get<std::string>()));
        QCOMPARE(names,
                 (QStringList{QStringLiteral("1.png"), QStringLiteral("2.png"), QStringLiteral("3.png")}));
        awaitTask(f.room->detach());
    }

    // The number picks the way the second image fails in the test body: 0 for a name that is too
    // long, 1 for no answer in time, 2 for an upload whose outcome is unknown. The last two show
    // the same warning, since in both the file may have arrived.
    void anImageThatCannotGoOutStopsTheWholeDocument_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("metadata too long") << 0 << QStringLiteral("文件名过长，无法发送");
        QTest::newRow("upload timed out")
            << 1 << QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试");
        QTest::newRow("ambiguous failure")
            << 2 << QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试");
    }

    void anImageThatCannotGoOutStopsTheWholeDocument()
    {
        QFETCH(int, failure);
        QFETCH(QString, message);
        SendsFixture f;
        f.goLive();
        // In the timeout case the scripted upload must stay open after its cancellation, so that
        // it can still deliver a late result below.
        f.docs.deafToCancel = failure == 1;
        // 1400 characters of three bytes each and the ending make 4204 bytes in UTF-8.
        const QString longName = QString(1400, QChar(0x56fe)) + QStringLiteral(".png");
        const std::vector<InlineSegment> segments{
            sendsText(QStringLiteral("先说")), sendsImage(QStringLiteral("ok.png")),
            sendsImage(failure == 0 ? longName : QStringLiteral("x.png"))};

        QCoro::Task<ImInlineSendOutcome> sending =
            f.room->sendInlineSegments(segments, std::nullopt, std::make_shared<InlineUploadedImages>());
        f.docs.calls[0]->succeedDoc(InlineImageUpload{QStringLiteral("d-1"), QStringLiteral("https://d/1")});
        // The long name fails although its upload succeeds, so a finished upload is not enough for
        // the image to go out. For the timeout the clock moves 190 s, enough for the room to give
        // up on the upload.
        if (failure == 0)
            f.docs.calls[1]->succeedDoc(
                InlineImageUpload{QStringLiteral("d-2"), QStringLiteral("https://d/2")});
        else if (failure == 1)
            f.clock.advance(190s);
        else
            f.docs.calls[1]->fail(
                std::make_exception_ptr(SendsUploadFailure(QStringLiteral("doc_upload_ambiguous"), true)));
        const ImInlineSendOutcome outcome = awaitTask(std::move(sending));

        // The failing image is the third segment but the second image, and the outcome reports 2.
        QCOMPARE(outcome, ImInlineSendOutcome::imageFailed(2, message));
        QVERIFY(f.room->pendingEchoes().empty());
        // Lets queued work run first, so that a frame still on its way would show up in the check
        // that follows.
        drainEvents();
        QVERIFY(f.service.sendFrames().isEmpty());
        if (failure == 1) {
            // Giving up also cancels the upload. The result that comes after it belongs to a
            // finished send, and the room must get through it to the detach.
            QVERIFY(f.docs.calls[1]->token->isCancelled());
            f.docs.calls[1]->succeedDoc(
                InlineImageUpload{QStringLiteral("late"), QStringLiteral("https://d/late")});
        }
        awaitTask(f.room->detach());
    }

    // Takes one room through two states: first stopped for good by the refused ticket, then
    // disposed. The outcomes differ, refused with a reason against closed.
    void aStoppedOrClosedRoomRefusesADocument()
    {
        SendsFixture f;
        f.goLive();
        const std::vector<InlineSegment> segments{sendsImage(QStringLiteral("p.png")),
                                                  sendsText(QStringLiteral("看"))};

        // The room stops while the image uploads: the channel loses its socket and the next
        // ticket is refused.
        f.service.http.setFallback("POST", QStringLiteral("/im/ws.ticket"), Reply::json(403, "{}"));
        // The upload is left open, so the room changes state in the middle of the send.
        QCoro::Task<ImInlineSendOutcome> sending =
            f.room->sendInlineSegments(segments, std::nullopt, std::make_shared<InlineUploadedImages>());
        f.service.ws.drop();
        QVERIFY(waitFor([&] { return !f.room->connected(); }));
        // Passes the wait before the reconnect, whose ticket request then gets the 403 and makes
        // the room fatal.
        f.clock.advance(1s);
        QVERIFY(waitFor([&] { return f.room->isFatal(); }));
        // The upload itself succeeds, so the refusal shows that the room's state is checked again
        // after uploading.
        f.docs.calls[0]->succeedDoc(InlineImageUpload{QStringLiteral("d-1"), QStringLiteral("https://d/1")});
        QCOMPARE(awaitTask(std::move(sending)),
                 ImInlineSendOutcome::refused(QStringLiteral("你已不在这个房间")));
        // A send begun after the stop gets the same reason. No result map is passed, as nothing is
        // to be uploaded.
        QCOMPARE(awaitTask(f.room->sendInlineSegments(segments, std::nullopt, nullptr)),
                 ImInlineSendOutcome::refused(QStringLiteral("你已不在这个房间")));
        QVERIFY(f.room->pendingEchoes().empty());

        // The room is still fatal at this point, so being disposed takes precedence over the
        // earlier refusal.
        f.room->dispose();
        QCOMPARE(awaitTask(f.room->sendInlineSegments(segments, std::nullopt, nullptr)),
                 ImInlineSendOutcome::closed());
        QVERIFY(f.service.sendFrames().isEmpty());
    }

    // Without a member list the agent a1 is dropped, as nothing confirms that it belongs to the
    // room. The user mention and the agent mention with an empty id stay in both rows.
    void agentMentionsAreKeptOnlyForMemberAgents_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("member list not loaded") << false << QStringList{"user:staff:li", "agent:"};
        QTest::newRow("member list loaded") << true << QStringList{"user:staff:li", "agent:a1", "agent:"};
    }

    // Calls the filter directly, with a null list standing for members that have not loaded.
    void agentMentionsAreKeptOnlyForMemberAgents()
    {
        QFETCH(bool, loaded);
        QFETCH(QStringList, kept);
        const auto member = [](const char* principal, const char* role, Json status,
                               std::optional<qint64> epoch) {
            ImMember m;
            m.principal = QString::fromLatin1(principal);
            m.role = QString::fromLatin1(role);
            m.status = std::move(status);
            m.membershipEpoch = epoch;
            return m;
        };
        // Of the three agents only a1 can be kept: a2 has status 1 and a3 has membership epoch 0.
        const QList<ImMember> members{member("agent:a1", "agent", 0, 3), member("agent:a2", "agent", 1, 3),
                                      member("agent:a3", "agent", 0, 0), member("staff:li", "member", 0, 1)};
        const auto mention = [](const char* kind, const char* id) {
            return ImMention{.kind = QString::fromLatin1(kind), .id = QString::fromLatin1(id)};
        };
        // Agent a1 is named twice and must come out once; a9 is not among the members and is
        // dropped.
        const QList<ImMention> mentions{mention("user", "staff:li"), mention("agent", "a1"),
                                        mention("agent", "a1"),      mention("agent", "a2"),
                                        mention("agent", "a3"),      mention("agent", "a9"),
                                        mention("agent", "")};

        QStringList result;
        for (const ImMention& m : authorizeAgentMentions(mentions, loaded ? &members : nullptr))
            result.append(m.kind + QLatin1Char(':') + m.id);
        QCOMPARE(result, kept);
    }

    // Two attachments of the same file must have different identities, because upload results are
    // stored by identity. The text forms show the default aspect of 1.6, the offset after the @
    // sign, and the number of mentions instead of their content.
    void segmentsDescribeThemselvesAndAttachmentsAreDistinct()
    {
        const LocalFile file = sendsFile(QStringLiteral("p.png"), 5, QStringLiteral("image/png"));
        const InlineAttachment first = InlineAttachment::of(file);
        const InlineAttachment second = InlineAttachment::of(file, 0.5);
        QVERIFY(first.identity != second.identity);
        QCOMPARE(first.toString(), QStringLiteral("InlineAttachment(p.png, aspect=1.6)"));
        QCOMPARE(inlineSegmentText(InlineImageSegment{.attachment = second, .offset = 1}),
                 QStringLiteral("InlineImageSegment(p.png @1)"));
        QCOMPARE(
            inlineSegmentText(InlineTextSegment{.text = QStringLiteral("b"),
                                                .offset = 2,
                                                .mentions = {ImMention{.kind = QStringLiteral("user")}}}),
            QStringLiteral("InlineTextSegment(\"b\" @2, 1 mentions)"));
    }
};

// These tests need an event loop for sockets and timers but no GUI, so the generated main creates
// a QCoreApplication.
QTEST_GUILESS_MAIN(TstRoomSends)
#include "test_metatypes.h"
#include "tst_room_sends.moc"
