// Recalls and re-edit drafts of an open room over the loopback IM service.
#include "records/im/im_history.h"
#include "room_commands_test_support.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// Replies are queued and posts are counted under this one path, so a count taken with it covers
// recalls and leaves out the room's other traffic.
const QString kRecallEndpoint = QStringLiteral("/message.recall");

// Builds the success answer through the record's own toJson, so its field names follow the record.
// The systemRoomSeq of 99 differs from the sequences the tests use, which shows up a mix-up with
// roomSeq.
Json recallAnswer(qint64 messageId, qint64 roomSeq)
{
    return ImMessageRecallResult{.roomId = QStringLiteral("r1"),
                                 .messageId = messageId,
                                 .roomSeq = roomSeq,
                                 .recalled = true,
                                 .replayed = false,
                                 .systemRoomSeq = 99,
                                 .message = std::nullopt}
        .toJson();
}

// The caller is an admin whatever the argument, and only can_recall_others changes. A room that
// took the right from the role instead would fail the row where it is false.
Json recallView(bool canRecallOthers)
{
    return Json{{"schema_version", 1},
                {"room_id", "r1"},
                {"room_type", "group"},
                {"phase", "active"},
                {"ownership", {{"owner_principal", "staff:a"}, {"owner_version", 2}}},
                {"caller", {{"principal", "staff:me"}, {"group_role", "admin"}, {"membership_epoch", 3}}},
                {"capabilities", {{"can_view_members", true}, {"can_recall_others", canRecallOthers}}},
                {"members", Json::array()}};
}

QString recallRequestIdOf(const Json& body)
{
    return QString::fromStdString(body.at("request_id").get<std::string>());
}

// Looks a row up by message id and gives null when none matches, so callers check the pointer
// before using it. It points into the room's rows; look it up again after a step that may change
// them.
const RoomChatRow* recallRowOf(const RoomChatController& room, qint64 msgId)
{
    for (const RoomChatRow& row : room.rows()) {
        if (row.msgId == msgId)
            return &row;
    }
    return nullptr;
}

} // namespace

// Each test opens a room on its own CmdsRoomFixture and queues the server's answers before it
// recalls. In these tests cmdsMessage(2, ...) is the message with id 20 and cmdsMessage(3, ...)
// the one with id 30.
class TstRoomRecall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows split failures by whether the outcome of the request may change on a repeat. Status
    // alone does not decide the message: both 409 rows drop the id, but the code
    // message_not_recallable has its own text and a 409 without a code reads as a conflict.
    void aRetryKeepsTheRequestIdOnlyAfterATransientFailure_data()
    {
        QTest::addColumn<Reply>("failure");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("sameId");

        // No answer comes at all here, so the test itself has to let the request expire.
        QTest::newRow("network") << Reply::hang() << QStringLiteral("网络不可用，请重试") << true;
        QTest::newRow("server") << Reply::json(500, Json{{"error", "boom"}})
                                << QStringLiteral("撤回失败，请重试") << true;
        QTest::newRow("rate limited") << Reply::json(429, Json{{"error", "slow"}})
                                      << QStringLiteral("操作过于频繁，请稍后再试") << true;
        QTest::newRow("capability denied") << Reply::json(403, Json{{"code", "CAPABILITY_DENIED"}})
                                           << QStringLiteral("你没有撤回这条消息的权限") << false;
        QTest::newRow("not recallable") << Reply::json(409, Json{{"code", "message_not_recallable"}})
                                        << QStringLiteral("该消息不支持撤回") << false;
        QTest::newRow("conflict") << Reply::json(409, Json{{"error", "moved"}})
                                  << QStringLiteral("这次撤回的目标已变化，请重新操作") << false;
    }

    // Runs one failing recall and one successful retry of message 20, then compares the request
    // ids of the two posts. Keeping the id lets a repeat be known as the same request; after a
    // final refusal the next try counts as a new one.
    void aRetryKeepsTheRequestIdOnlyAfterATransientFailure()
    {
        QFETCH(Reply, failure);
        QFETCH(QString, error);
        QFETCH(bool, sameId);
        CmdsRoomFixture f;
        f.open(Json::array({cmdsMessage(2, "staff:me", "你好")}));
        // The order matters: the first post takes the failure and the second takes the success.
        f.service.enqueueReply("POST", kRecallEndpoint, failure);
        f.service.enqueuePost(kRecallEndpoint, recallAnswer(20, 2));

        // The task is kept rather than awaited, because in the hanging case the test must expire
        // the post while the recall is still running.
        QCoro::Task<bool> first = f.room->recallMessage(20);
        if (failure.fault == FakeHttpServer::Fault::Hang)
            QVERIFY(f.expireHungPost(kRecallEndpoint, 1));
        QVERIFY(!awaitTask(std::move(first)));
        QCOMPARE(f.room->recallError(), std::optional<QString>(error));
        // The in-flight mark has to be gone after a failure, since a recall of a message still in
        // flight returns false and the retry below would never be posted.
        QVERIFY(!f.room->isRecallInFlight(20));
        QVERIFY(!f.room->isMessageRecalled(20));

        QVERIFY(awaitTask(f.room->recallMessage(20)));
        // A successful retry also clears the error left by the first attempt.
        QVERIFY(!f.room->recallError());
        const QList<Json> bodies = f.service.postedTo(kRecallEndpoint);
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies[0].at("room_id").get<std::string>(), std::string("r1"));
        QCOMPARE(bodies[0].at("message_id").get<qint64>(), 20);
        QVERIFY(recallRequestIdOf(bodies[0]).startsWith(QStringLiteral("mobile-recall-")));
        // One comparison serves both kinds of row: with sameId true the ids must be equal, with
        // false they must differ.
        QCOMPARE(recallRequestIdOf(bodies[0]) == recallRequestIdOf(bodies[1]), sameId);

        QVERIFY(f.room->isMessageRecalled(20));
        const RoomChatRow* row = recallRowOf(*f.room, 20);
        // The recalled message keeps its row, which now carries the recall details instead of
        // vanishing from the list.
        QVERIFY(row && row->recall);
        QVERIFY(row->recalledByMe);
        QCOMPARE(row->recall->actorPrincipal, kMe);
        // The target is the sequence of the recalled message, 2, and not its id 20 or the system
        // sequence 99 from the answer.
        QCOMPARE(row->recall->targetRoomSeq, 2);
    }

    // A repeat on a recalled message reports true without asking the server, while id 0 reports
    // false. Only one answer is queued and one post counted, so neither of the later calls reached
    // the service.
    void aRecalledMessageIsNotAskedForAgain()
    {
        CmdsRoomFixture f;
        f.open(Json::array({cmdsMessage(2, "staff:me")}));
        f.service.enqueuePost(kRecallEndpoint, recallAnswer(20, 2));
        QVERIFY(awaitTask(f.room->recallMessage(20)));

        QVERIFY(awaitTask(f.room->recallMessage(20)));
        QVERIFY(!awaitTask(f.room->recallMessage(0)));
        QCOMPARE(f.posted(kRecallEndpoint), 1);
    }

    void aSecondRecallOfTheSameMessageWaitsForTheFirst()
    {
        CmdsRoomFixture f;
        f.open(Json::array({cmdsMessage(2, "staff:me")}));
        // The answer is held back for 500 ms of the fixture's clock, which keeps the first recall
        // open while the second is tried.
        f.service.enqueueReply("POST", kRecallEndpoint,
                               Reply::json(200, recallAnswer(20, 2)).withInitialDelay(500ms));
        QCoro::Task<bool> first = f.room->recallMessage(20);
        // The mark is already set when the call returns its task, before the test has awaited
        // anything.
        QVERIFY(f.room->isRecallInFlight(20));

        // The second call ends with false while the first is still held; it neither shares the
        // first one's result nor posts again.
        QVERIFY(!awaitTask(f.room->recallMessage(20)));
        // The clock moves only once the post has arrived, so that the delay is already running
        // when the 500 ms pass.
        QVERIFY(f.waitForPosts(kRecallEndpoint, 1));
        f.clock.advance(500ms);
        QVERIFY(awaitTask(std::move(first)));
        QCOMPARE(f.posted(kRecallEndpoint), 1);
        QVERIFY(!f.room->isRecallInFlight(20));
    }

    // recalledByMe is true in every row, even for another sender's text, because it tells who
    // recalled the message and not who wrote it. Only the draft depends on the author and the
    // content.
    void onlyMyPlainTextsBecomeReEditDrafts_data()
    {
        QTest::addColumn<Json>("message");
        QTest::addColumn<std::optional<QString>>("draft");
        QTest::addColumn<bool>("recalledByMe");

        QTest::newRow("my text keeps its spaces")
            << cmdsMessage(2, "staff:me", "  改一下  ")
            << std::optional<QString>(QStringLiteral("  改一下  ")) << true;
        // The text alone would qualify, so the mention is the one thing that rules out a draft
        // here; the reply row below works the same way.
        Json mention = cmdsMessage(2, "staff:me", "@助手 你好");
        mention["mentions"] = Json::array({Json{{"kind", "person"}, {"id", "staff:b"}}});
        QTest::newRow("with a mention") << mention << std::optional<QString>() << true;
        Json reply = cmdsMessage(2, "staff:me", "回复");
        reply["reply"] =
            Json{{"msg_id", 10}, {"room_seq", 1}, {"sender_principal", "staff:b"}, {"excerpt", "原文"}};
        QTest::newRow("with a reply") << reply << std::optional<QString>() << true;
        Json file = cmdsMessage(2, "staff:me", "{}");
        file["msg_type"] = "file";
        QTest::newRow("a file") << file << std::optional<QString>() << true;
        // The sender is still the caller, but the content is a JSON envelope and not words the
        // user typed.
        Json agent = cmdsMessage(2, "staff:me", R"({"text":"答复"})");
        agent["msg_type"] = "agent";
        QTest::newRow("an agent envelope") << agent << std::optional<QString>() << true;
        QTest::newRow("blank text") << cmdsMessage(2, "staff:me", "   ") << std::optional<QString>() << true;
        QTest::newRow("somebody else's text")
            << cmdsMessage(2, "staff:other", "别人的") << std::optional<QString>() << true;
    }

    // Recalls the one message and checks the draft both ways: the text from reEditDraftOf and the
    // flag on the row must agree.
    void onlyMyPlainTextsBecomeReEditDrafts()
    {
        QFETCH(Json, message);
        QFETCH(std::optional<QString>, draft);
        QFETCH(bool, recalledByMe);
        CmdsRoomFixture f;
        f.open(Json::array({message}));
        f.service.enqueuePost(kRecallEndpoint, recallAnswer(20, 2));

        QVERIFY(awaitTask(f.room->recallMessage(20)));

        QCOMPARE(f.room->reEditDraftOf(20), draft);
        const RoomChatRow* row = recallRowOf(*f.room, 20);
        QVERIFY(row);
        QCOMPARE(row->recalledByMe, recalledByMe);
        QCOMPARE(row->hasReEditDraft, draft.has_value());
    }

    // Clearing one draft must leave the other alone, and a detach followed by an attach must drop
    // what remains.
    void draftsLastWhileTheRoomIsAttached()
    {
        CmdsRoomFixture f;
        f.open(Json::array({cmdsMessage(3, "staff:me", "第二"), cmdsMessage(2, "staff:me", "第一")}));
        f.service.enqueuePost(kRecallEndpoint, recallAnswer(20, 2));
        f.service.enqueuePost(kRecallEndpoint, recallAnswer(30, 3));
        QVERIFY(awaitTask(f.room->recallMessage(20)));
        QVERIFY(awaitTask(f.room->recallMessage(30)));

        // The test asks for more changes than before, not for an exact number, so extra
        // notifications do not break it.
        const int before = f.changes;
        f.room->clearReEditDraft(20);
        QVERIFY(!f.room->reEditDraftOf(20));
        QCOMPARE(f.room->reEditDraftOf(30), std::optional<QString>(QStringLiteral("第二")));
        QVERIFY(f.changes > before);

        // The draft of message 30 was still there just above, so its loss comes from this pair of
        // calls.
        awaitTask(f.room->detach());
        awaitTask(f.room->attach());
        QVERIFY(!f.room->reEditDraftOf(30));
    }

    void canRecallRowFollowsTheRowAndTheGroupRights_data()
    {
        QTest::addColumn<Json>("message");
        QTest::addColumn<bool>("canRecallOthers");
        QTest::addColumn<bool>("allowed");

        QTest::newRow("my message") << cmdsMessage(2, "staff:me") << false << true;
        QTest::newRow("another member's, without the right") << cmdsMessage(2, "staff:b") << false << false;
        QTest::newRow("another member's, with the right") << cmdsMessage(2, "staff:b") << true << true;
        // The strongest case against a recall: the row is the caller's own and the right is
        // granted, yet the system type still forbids it.
        Json system = cmdsMessage(2, "staff:me");
        system["msg_type"] = "system";
        QTest::newRow("a system message") << system << true << false;
    }

    void canRecallRowFollowsTheRowAndTheGroupRights()
    {
        QFETCH(Json, message);
        QFETCH(bool, canRecallOthers);
        QFETCH(bool, allowed);
        CmdsRoomFixture f;
        f.open(Json::array({message}), Json::array(), true, recallView(canRecallOthers));

        // Checks first that the room read the right from the view, so a failure there is not
        // mistaken for a wrong decision about the row.
        QCOMPARE(f.room->canRecallOthers(), canRecallOthers);
        const RoomChatRow* row = recallRowOf(*f.room, 20);
        QVERIFY(row);
        QCOMPARE(f.room->canRecallRow(*row), allowed);
    }

    void echoesAndRecalledRowsAreNeverRecallable()
    {
        CmdsRoomFixture f;
        f.open(Json::array({cmdsMessage(2, "staff:me")}));
        // These rows are built by hand and never enter the room, since canRecallRow judges the row
        // it is given. They are the caller's own texts, but have no server message id yet.
        for (RoomRowState state : {RoomRowState::pending, RoomRowState::failed}) {
            RoomChatRow echo;
            echo.clientMsgId = QStringLiteral("mobile-1-1");
            echo.state = state;
            echo.mine = true;
            echo.msgType = QStringLiteral("text");
            QVERIFY(!f.room->canRecallRow(echo));
        }
        f.service.enqueuePost(kRecallEndpoint, recallAnswer(20, 2));
        QVERIFY(awaitTask(f.room->recallMessage(20)));
        // Looked up after the recall, so this is the row in its recalled state: the caller's own
        // text, which was recallable a moment ago.
        const RoomChatRow* row = recallRowOf(*f.room, 20);
        QVERIFY(row);
        QVERIFY(!f.room->canRecallRow(*row));
    }
};

QTEST_MAIN(TstRoomRecall)
#include "tst_room_recall.moc"
