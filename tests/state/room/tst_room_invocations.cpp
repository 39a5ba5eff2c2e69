// The agent runs of an open room over the loopback IM service: status requests in slices,
// polling on the fake clock, failures, and the retry of a failed run.
#include "records/im/im_agent_records.h"
#include "room_commands_test_support.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// Drives an open room against scripted service replies and checks what it asks about agent runs,
// what it keeps of the answers and when it polls again. Where a status request is expected on
// opening, its reply is queued first, because opening starts the first refresh; the test then
// waits for that refresh to settle before it reads the room. Polls and held replies move only when
// the test advances the fixture's clock, so timing is checked to the millisecond. The retry tests
// build on the same path: a status answer gives the room a run, and the retry then acts on it.
const QString kInvStatus = QStringLiteral("/agent.invocation.status");
const QString kInvRetry = QStringLiteral("/agent.invocation.retry");

// The room sequence is the message id divided by ten, in step with the fixture's messages, where
// sequence n has id 10n: trigger 30 gives sequence 3. Fields without a value are sent as explicit
// nulls rather than left out.
Json invocationJson(const std::string& id, qint64 triggerMsgId, const std::string& status, qint64 attempt = 1,
                    bool retryable = false)
{
    return Json{{"invocation_id", id},
                {"trigger_msg_id", triggerMsgId},
                {"trigger_room_seq", triggerMsgId / 10},
                {"agent_id", "a1"},
                {"agent_membership_epoch", 2},
                {"status", status},
                {"wait_reason", nullptr},
                {"attempt", attempt},
                {"retryable", retryable},
                {"failure_code", nullptr},
                {"retry_after_at", nullptr},
                {"reply_msg_id", nullptr},
                {"reply_room_seq", nullptr},
                {"updated_at", "2026-03-14T10:00:00Z"}};
}

// Parses the same JSON that the scripted service answers with, so a run handed to a retry agrees
// field by field with the one the room was told about.
ImAgentInvocation invocationOf(const std::string& id, qint64 triggerMsgId, const std::string& status,
                               qint64 attempt = 1, bool retryable = false)
{
    return ImAgentInvocation::fromJson(invocationJson(id, triggerMsgId, status, attempt, retryable));
}

// Keeps the order of the body, so that callers can check ascending order as well as content. A
// body without the key makes at() throw instead of passing for an empty list.
QList<qint64> askedIds(const Json& body)
{
    QList<qint64> ids;
    for (const Json& id : body.at("trigger_msg_ids"))
        ids.append(id.get<qint64>());
    return ids;
}

// Turns runs into lines such as "i2 failed #2", so one comparison covers id, status, attempt, the
// number of runs and their order.
QStringList invocationLines(const QList<ImAgentInvocation>& runs)
{
    QStringList lines;
    for (const ImAgentInvocation& run : runs)
        lines.append(QStringLiteral("%1 %2 #%3").arg(run.invocationId, run.status).arg(run.attempt));
    return lines;
}

// A status answer the fake service holds back until the test moves the clock by kInvHold, so
// the refresh that asked for it is certainly still running meanwhile.
constexpr std::chrono::milliseconds kInvHold{500};

// Has to be queued with enqueueReply, since enqueueInvocations takes just the runs and offers no
// place for a delay.
Reply heldInvocations(const Json& invocations)
{
    Json body = Json::object();
    body["invocations"] = invocations;
    return Reply::json(200, body).withInitialDelay(kInvHold);
}

// Waits until the refresh that attach (or a poll) started has been answered.
[[nodiscard]] bool invocationsSettled(CmdsRoomFixture& f, int requests)
{
    return f.waitForPosts(kInvStatus, requests)
           && waitFor([&] { return !f.room->invocationRefreshInFlight(); });
}

} // namespace

// Each test builds its own fixture, so the clock, the reply queue and the post counts start afresh
// for every test and every data row.
class TstRoomInvocations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows lie on both sides of the slice border: 100 ids just fill one request, 101 push a
    // single id into a second, and 250 leave a remainder of 50.
    void statusIsAskedInAscendingSlicesOfAHundred_data()
    {
        QTest::addColumn<int>("mentioning");
        QTest::addColumn<QList<int>>("sliceSizes");

        QTest::newRow("250 give 100, 100 and 50") << 250 << QList<int>{100, 100, 50};
        QTest::newRow("exactly 100 give one request") << 100 << QList<int>{100};
        QTest::newRow("101 give 100 and 1") << 101 << QList<int>{100, 1};
        QTest::newRow("one") << 1 << QList<int>{1};
    }

    // The ids of all slices are joined before they are compared. That would show an id lost,
    // repeated or out of order where two slices meet, which the sizes alone would not.
    void statusIsAskedInAscendingSlicesOfAHundred()
    {
        QFETCH(int, mentioning);
        QFETCH(QList<int>, sliceSizes);
        CmdsRoomFixture f;
        // Plain messages in between are not asked about; the page comes newest first.
        Json history = Json::array();
        // Even sequence numbers become agent mentions and odd ones plain messages, so 250 mentions
        // need 500 messages, from sequence 500 down to 1.
        for (qint64 seq = 2 * mentioning; seq >= 1; --seq)
            history.push_back(seq % 2 == 0 ? cmdsAgentMention(seq) : cmdsMessage(seq));
        for (qsizetype i = 0; i < sliceSizes.size(); ++i)
            f.service.enqueueInvocations(Json::array());
        f.open(history);

        QVERIFY(invocationsSettled(f, int(sliceSizes.size())));
        const QList<Json> bodies = f.service.postedTo(kInvStatus);
        QCOMPARE(bodies.size(), sliceSizes.size());
        QList<qint64> all;
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            QCOMPARE(bodies[i].at("room_id").get<std::string>(), std::string("r1"));
            QCOMPARE(askedIds(bodies[i]).size(), sliceSizes[i]);
            all.append(askedIds(bodies[i]));
        }
        // Ids are ten times the sequence, so the expected order is 20, 40, 60 and so on, the
        // reverse of the order in which the page was given.
        QList<qint64> expected;
        for (qint64 seq = 2; seq <= 2 * mentioning; seq += 2)
            expected.append(seq * 10);
        QCOMPARE(all, expected);
        QVERIFY(!f.room->invocationError());
    }

    // The refresh is asked for explicitly and awaited, so the count of zero is a result and not
    // just a request that has yet to leave.
    void aRoomWithoutAgentMentionsAsksNothing()
    {
        CmdsRoomFixture f;
        f.open(Json::array({cmdsMessage(2), cmdsMessage(1)}));
        awaitTask(f.room->refreshAgentState());
        QVERIFY(!f.room->invocationRefreshInFlight());
        QCOMPARE(f.posted(kInvStatus), 0);
        QVERIFY(!f.room->invocationPollArmed());
    }

    // The triggers asked about are 10 and 30. Runs i1 and i2 share trigger 10 and are both kept,
    // in the order of the answer; "stray" names trigger 999, which was not asked about, and the
    // third run has a matching trigger but an empty id.
    void answersAreKeptOnlyForAskedTriggersWithAnId()
    {
        CmdsRoomFixture f;
        f.service.enqueueInvocations(
            Json::array({invocationJson("i1", 10, "succeeded"), invocationJson("stray", 999, "queued"),
                         invocationJson("", 10, "queued"), invocationJson("i2", 10, "failed", 2, true),
                         invocationJson("i3", 30, "cancelled")}));
        f.open(Json::array({cmdsAgentMention(3), cmdsMessage(2), cmdsAgentMention(1)}));
        QVERIFY(invocationsSettled(f, 1));

        QCOMPARE(invocationLines(f.room->invocationsFor(10)),
                 (QStringList{QStringLiteral("i1 succeeded #1"), QStringLiteral("i2 failed #2")}));
        QCOMPARE(invocationLines(f.room->invocationsFor(30)), QStringList{QStringLiteral("i3 cancelled #1")});
        QVERIFY(f.room->invocationsFor(999).isEmpty());
        // No trigger id gives an empty list, not every run the room holds.
        QVERIFY(f.room->invocationsFor(std::nullopt).isEmpty());
        // Nothing is queued or running among what was kept: the stray queued run does not poll.
        QVERIFY(!f.room->invocationPollArmed());
    }

    // Replies are used in the order they were queued. The queued and running answers each lead to
    // another poll and the succeeded one ends it, so three requests go out in all.
    void pollingRepeatsEveryTwoSecondsUntilNothingIsQueued()
    {
        CmdsRoomFixture f;
        f.service.enqueueInvocations(Json::array({invocationJson("i1", 10, "queued")}));
        f.service.enqueueInvocations(Json::array({invocationJson("i1", 10, "running")}));
        f.service.enqueueInvocations(Json::array({invocationJson("i1", 10, "succeeded")}));
        f.open(Json::array({cmdsAgentMention(1)}));
        QVERIFY(invocationsSettled(f, 1));
        QVERIFY(f.room->invocationPollArmed());

        // One millisecond short of the interval must send nothing, and the next one completes 2000
        // ms. Checking both sides fixes the interval exactly.
        f.clock.advance(1999ms);
        QVERIFY(!f.room->invocationRefreshInFlight());
        QCOMPARE(f.posted(kInvStatus), 1);
        f.clock.advance(1ms);
        QVERIFY(invocationsSettled(f, 2));
        QCOMPARE(invocationLines(f.room->invocationsFor(10)), QStringList{QStringLiteral("i1 running #1")});
        QVERIFY(f.room->invocationPollArmed());

        f.clock.advance(2000ms);
        QVERIFY(invocationsSettled(f, 3));
        QCOMPARE(invocationLines(f.room->invocationsFor(10)), QStringList{QStringLiteral("i1 succeeded #1")});
        QVERIFY(!f.room->invocationPollArmed());

        // Time for five more polls passes. Events are drained before the count is taken, so that a
        // post still on its way would be seen.
        f.clock.advance(10000ms);
        QVERIFY(!f.room->invocationRefreshInFlight());
        drainEvents();
        QCOMPARE(f.posted(kInvStatus), 3);
    }

    // The first two rows leave the room usable with an error text. The last one leaves the text
    // empty, because a fatal room is judged by its fatal kind instead.
    void aFailedStatusRequestStopsPolling_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("fatal");

        QTest::newRow("server") << 500 << QString() << QStringLiteral("消息加载失败，可重试") << false;
        QTest::newRow("rate limited")
            << 429 << QString() << QStringLiteral("连接太频繁了，稍后再试") << false;
        QTest::newRow("not a member stops the room")
            << 403 << QStringLiteral("NOT_MEMBER") << QString() << true;
    }

    void aFailedStatusRequestStopsPolling()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(bool, fatal);
        CmdsRoomFixture f;
        f.service.enqueueRefusal("POST", kInvStatus, status, code);
        f.open(Json::array({cmdsAgentMention(1)}));
        QVERIFY(invocationsSettled(f, 1));

        QVERIFY(!f.room->invocationPollArmed());
        QCOMPARE(f.room->isFatal(), fatal);
        // The recovery further down applies to a room that stays usable, so the fatal row ends
        // here.
        if (fatal) {
            QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(ImErrorKind::notMember));
            return;
        }
        QCOMPARE(f.room->invocationError(), std::optional<QString>(error));

        // The next refresh that succeeds clears the error and polls again.
        f.service.enqueueInvocations(Json::array({invocationJson("i1", 10, "queued")}));
        // The poll is no longer armed, so this refresh has to be asked for; moving the clock would
        // not bring one.
        awaitTask(f.room->refreshAgentState());
        QVERIFY(!f.room->invocationError());
        QVERIFY(f.room->invocationPollArmed());
    }

    // Four asks end in two requests: the one that opening starts and a single follow-up for the
    // three made while it runs. The answers differ only in their attempt, so "#2" at the end shows
    // that the follow-up's answer replaced the first.
    void asksDuringARefreshCollapseIntoOneMore()
    {
        CmdsRoomFixture f;
        f.service.enqueueReply("POST", kInvStatus,
                               heldInvocations(Json::array({invocationJson("i1", 10, "succeeded")})));
        f.service.enqueueInvocations(Json::array({invocationJson("i1", 10, "succeeded", 2)}));
        f.open(Json::array({cmdsAgentMention(1)}));
        QVERIFY(f.room->invocationRefreshInFlight());
        // These calls have to return while the first answer is still held. The clock has not moved
        // yet, so an ask that waited for the running refresh could not finish here.
        for (int ask = 0; ask < 3; ++ask)
            awaitTask(f.room->refreshAgentState());
        QVERIFY(f.waitForPosts(kInvStatus, 1));
        f.clock.advance(kInvHold);

        QVERIFY(invocationsSettled(f, 2));
        drainEvents();
        QCOMPARE(f.posted(kInvStatus), 2);
        QCOMPARE(invocationLines(f.room->invocationsFor(10)), QStringList{QStringLiteral("i1 succeeded #2")});
    }

    // The held answer carries a queued run, which would both appear in the list and arm the poll
    // if it were applied. Finding neither shows that it was dropped. The second reply serves the
    // refresh that attaching again starts.
    void aDetachDropsTheAnswerInFlight()
    {
        CmdsRoomFixture f;
        f.service.enqueueReply("POST", kInvStatus,
                               heldInvocations(Json::array({invocationJson("i1", 10, "queued")})));
        f.service.enqueueInvocations(Json::array({invocationJson("i1", 10, "running")}));
        f.open(Json::array({cmdsAgentMention(1)}));
        QVERIFY(f.room->invocationRefreshInFlight());
        awaitTask(f.room->detach());
        QVERIFY(f.waitForPosts(kInvStatus, 1));
        f.clock.advance(kInvHold);

        // Settled means here that the old refresh has run to its end, not that its answer was
        // used.
        QVERIFY(invocationsSettled(f, 1));
        QVERIFY(f.room->invocationsFor(10).isEmpty());
        QVERIFY(!f.room->invocationPollArmed());

        awaitTask(f.room->attach());
        QVERIFY(invocationsSettled(f, 2));
        QCOMPARE(invocationLines(f.room->invocationsFor(10)), QStringList{QStringLiteral("i1 running #1")});
        QVERIFY(f.room->invocationPollArmed());

        // A detach also stops the poll.
        awaitTask(f.room->detach());
        QVERIFY(!f.room->invocationPollArmed());
        f.clock.advance(5000ms);
        QVERIFY(!f.room->invocationRefreshInFlight());
    }

    // Every row after the first breaks one condition of the allowed case: the sender, the held
    // trigger, the retryable flag or the status. The running row keeps the flag true, so that the
    // status alone refuses it.
    void onlyTheSenderOfTheTriggerMayRetry_data()
    {
        QTest::addColumn<Json>("history");
        QTest::addColumn<Json>("invocation");
        QTest::addColumn<bool>("allowed");

        const Json mine = Json::array({cmdsAgentMention(1, "staff:me")});
        QTest::newRow("failed and retryable, my message")
            << mine << invocationJson("i1", 10, "failed", 1, true) << true;
        QTest::newRow("another user's message") << Json::array({cmdsAgentMention(1, "staff:other")})
                                                << invocationJson("i1", 10, "failed", 1, true) << false;
        // The history holds only message 10, so for trigger 70 there is no message whose sender
        // could be compared with the user.
        QTest::newRow("trigger not held") << mine << invocationJson("i1", 70, "failed", 1, true) << false;
        QTest::newRow("failed, not retryable")
            << mine << invocationJson("i1", 10, "failed", 1, false) << false;
        QTest::newRow("running") << mine << invocationJson("i1", 10, "running", 1, true) << false;
    }

    // The predicate and the command must agree: where canRetryInvocation says no, retryInvocation
    // gives an empty result and posts nothing. In the allowed row only the predicate is called, so
    // the retry count is zero there as well.
    void onlyTheSenderOfTheTriggerMayRetry()
    {
        QFETCH(Json, history);
        QFETCH(Json, invocation);
        QFETCH(bool, allowed);
        CmdsRoomFixture f;
        f.service.enqueueInvocations(Json::array({invocation}));
        f.open(history);
        QVERIFY(invocationsSettled(f, 1));

        const ImAgentInvocation run = ImAgentInvocation::fromJson(invocation);
        QCOMPARE(f.room->canRetryInvocation(run), allowed);
        if (!allowed)
            QCOMPARE(awaitTask(f.room->retryInvocation(run)), std::optional<ImAgentInvocationRetryResult>());
        QCOMPARE(f.posted(kInvRetry), 0);
    }

    // Three different attempts tell the sources apart: the room holds 2, the caller passes 1 and
    // the service answers 3. The request must carry 2 and the room must end up with 3.
    void aRetrySendsTheHeldAttemptAndPollsTheNewRun()
    {
        CmdsRoomFixture f;
        f.service.enqueueInvocations(Json::array({invocationJson("i1", 10, "failed", 2, true)}));
        f.open(Json::array({cmdsAgentMention(1)}));
        QVERIFY(invocationsSettled(f, 1));
        f.service.enqueuePost(kInvRetry,
                              Json{{"applied", true}, {"invocation", invocationJson("i1", 10, "queued", 3)}});

        // The screen may hold an older copy: the attempt sent is the one the room holds.
        const std::optional<ImAgentInvocationRetryResult> result =
            awaitTask(f.room->retryInvocation(invocationOf("i1", 10, "failed", 1, true)));

        QVERIFY(result.has_value());
        QCOMPARE(result->invocation.attempt, 3);
        const Json body = f.service.postedTo(kInvRetry).first();
        QCOMPARE(body.at("invocation_id").get<std::string>(), std::string("i1"));
        QCOMPARE(body.at("expected_attempt").get<qint64>(), 2);
        // No second status reply was queued, so attempt 3 can only have come from the retry's own
        // answer.
        QCOMPARE(invocationLines(f.room->invocationsFor(10)), QStringList{QStringLiteral("i1 queued #3")});
        QVERIFY(!f.room->invocationError());
        QVERIFY(f.room->invocationPollArmed());
    }

    // After a conflict or a lost answer the room cannot know how the run stands, so it asks again.
    // A denied capability says nothing new about the run and starts no refresh.
    void aRefusedRetryIsRecordedAndThrownOn_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<ImErrorKind>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("refreshes");

        QTest::newRow("conflict refreshes")
            << Reply::json(409, Json{{"error", "attempt moved"}}) << ImErrorKind::conflict
            << QStringLiteral("消息加载失败，可重试") << true;
        QTest::newRow("network refreshes")
            << Reply::hang() << ImErrorKind::network << QStringLiteral("网络不可用，请检查网络") << true;
        QTest::newRow("capability denied does not")
            << Reply::json(403, Json{{"code", "CAPABILITY_DENIED"}}) << ImErrorKind::capabilityDenied
            << QStringLiteral("当前账号无权执行此操作") << false;
    }

    void aRefusedRetryIsRecordedAndThrownOn()
    {
        QFETCH(Reply, reply);
        QFETCH(ImErrorKind, kind);
        QFETCH(QString, error);
        QFETCH(bool, refreshes);
        CmdsRoomFixture f;
        f.service.enqueueInvocations(Json::array({invocationJson("i1", 10, "failed", 1, true)}));
        f.open(Json::array({cmdsAgentMention(1)}));
        QVERIFY(invocationsSettled(f, 1));
        f.service.enqueueReply("POST", kInvRetry, reply);
        // Held back so that the refresh is still running when its flag is read below. The
        // capability row leaves this reply unused.
        f.service.enqueueReply("POST", kInvStatus,
                               heldInvocations(Json::array({invocationJson("i1", 10, "running", 2)})));

        // The task is kept instead of awaited at once, because a hung request ends only when the
        // test expires it; awaiting here would block the network row.
        QCoro::Task<std::optional<ImAgentInvocationRetryResult>> retry =
            f.room->retryInvocation(invocationOf("i1", 10, "failed", 1, true));
        if (reply.fault == FakeHttpServer::Fault::Hang)
            QVERIFY(f.expireHungPost(kInvRetry, 1));
        const std::optional<ImApiException> failure = imFailureOf(std::move(retry));

        QVERIFY(failure.has_value());
        QCOMPARE(failure->kind(), kind);
        // Read before the held refresh is let through, since a refresh that succeeds clears the
        // error.
        QCOMPARE(f.room->invocationError(), std::optional<QString>(error));
        QCOMPARE(f.room->invocationRefreshInFlight(), refreshes);
        if (refreshes) {
            QVERIFY(f.waitForPosts(kInvStatus, 2));
            f.clock.advance(kInvHold);
            QVERIFY(invocationsSettled(f, 2));
            QCOMPARE(invocationLines(f.room->invocationsFor(10)),
                     QStringList{QStringLiteral("i1 running #2")});
        }
    }
};

// The moc file is included below because the Q_OBJECT class is defined in a source file; without
// it the class's meta-object code would not be compiled in.
QTEST_MAIN(TstRoomInvocations)
#include "tst_room_invocations.moc"
