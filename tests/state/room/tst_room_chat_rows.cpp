// The rows an open room rebuilds from what it holds, the displayed boundary, and older pages.
#include "base/log/log.h"
#include "fake_clock.h"
#include "room_chat_test_support.h"
#include "state/room/room_chat_controller.h"
#include "state/room/room_chat_rows.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QTest>

#include <limits>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Finishes without suspending, so the flushReadReports hook has a task to hand back that does no
// work and keeps nobody waiting.
QCoro::Task<> rowsFinishedTask() { co_return; }

// The base of the other builders, which overwrite its fields. The message id is ten times the seq,
// so seq 1 has id 10. rowsRecallNotice and rowsReplyTo work out the id of their target by the same
// product, so the factor has to change in all of them together.
Json rowsText(qint64 seq, const std::string& content, const std::string& sender = "staff:other")
{
    return Json{{"room_seq", seq},       {"msg_id", seq * 10},
                {"room_id", "r1"},       {"msg_type", "text"},
                {"sender_role", "team"}, {"sender_principal", sender},
                {"content", content},    {"created_at", "2026-03-14T10:00:00Z"}};
}

// The notice has a seq of its own and names its target by id and by seq. The actor decides whose
// recall it is: pass "staff:me" to get a recall made by the signed-in user.
Json rowsRecallNotice(qint64 seq, qint64 targetSeq, const std::string& actor = "staff:other")
{
    Json message = rowsText(seq, "");
    message["msg_type"] = "system";
    message["system"] = Json{{"v", 1},
                             {"event_type", "system.message_recalled"},
                             {"recall",
                              {{"target_message_id", targetSeq * 10},
                               {"target_room_seq", targetSeq},
                               {"actor_principal", actor},
                               {"actor_display", "老王"},
                               {"sender_principal", "staff:other"},
                               {"sender_display", "老王"}}}};
    return message;
}

// Here seq is where the status itself stands in the room, while trigger is the seq of the message
// the status belongs to. The two are independent, so a status can be placed far from its trigger
// or before it.
Json rowsAgentStatus(qint64 seq, qint64 trigger, const std::string& invocation, qint64 attempt,
                     const std::string& state, bool dismissed = false)
{
    Json message = rowsText(seq, "");
    message["msg_type"] = "system";
    Json status{{"invocation_id", invocation}, {"attempt", attempt},          {"agent_id", "a1"},
                {"trigger_event_id", "ev"},    {"trigger_room_seq", trigger}, {"state", state}};
    // The key is written only when true, so the ordinary cases also cover a status that has no
    // such key.
    if (dismissed)
        status["dismissed"] = true;
    message["system"] = Json{{"v", 1}, {"event_type", "system.agent_status"}, {"agent_status", status}};
    return message;
}

// The count is taken from the targets, so the two agree. Which principal matters depends on the
// type: the tests name the removed member in targets, but the member who left as the actor.
Json rowsManagementEvent(qint64 seq, const std::string& type, const std::string& eventId,
                         const std::string& actor = "staff:owner", const Json& targets = Json::array())
{
    Json message = rowsText(seq, "");
    message["msg_type"] = "management_event";
    message["management_event"] = Json{{"event_id", eventId},
                                       {"event_type", type},
                                       {"actor", {{"principal", actor}, {"display_name_snapshot", "群主"}}},
                                       {"targets", targets},
                                       {"target_count", targets.size()},
                                       {"occurred_at", "2026-03-14T11:00:00Z"},
                                       {"audience_version", 1}};
    return message;
}

// One line per row: its identity, its text and what it shows besides.
QStringList rowsSummary(const QList<RoomChatRow>& rows)
{
    QStringList lines;
    for (const RoomChatRow& row : rows) {
        // A seq goes before a client id, so a row that has both counts as a message. A row with
        // neither can only be named as terminal.
        QString line = row.seq           ? QStringLiteral("seq:%1").arg(*row.seq)
                       : row.clientMsgId ? QStringLiteral("echo:") + *row.clientMsgId
                                         : QStringLiteral("terminal");
        // The space is added even when the text is empty. That is why expected lines such as
        // "seq:1  recalled" have two spaces, and a bare "seq:1 " ends in one.
        line += QLatin1Char(' ') + row.text;
        if (row.mine)
            line += QStringLiteral(" mine");
        if (row.agentText)
            line += QStringLiteral(" agent");
        if (row.recall)
            line += QStringLiteral(" recalled");
        if (row.recalledByMe)
            line += QStringLiteral(" by-me");
        // A recalled excerpt is reported by the mark alone. The excerpt text is not printed in
        // that case, so a test that needs to know what it holds must read the row itself.
        if (row.reply)
            line += row.reply->excerptRecalled ? QStringLiteral(" reply-recalled")
                                               : QStringLiteral(" reply:") + row.reply->excerpt;
        // Carrying an event and being shown as one are two separate marks, so a row where they
        // disagree is visible in the summary.
        if (row.managementEvent)
            line += QStringLiteral(" event:") + row.managementEvent->eventType;
        if (row.isManagementEvent())
            line += QStringLiteral(" shown-event");
        lines.append(line);
    }
    return lines;
}

// One open room over a scripted newest page and scripted channels.
struct RowsFixture {
    // Declared before the scoped clock that takes it by reference, so it is built first and
    // destroyed last.
    FakeClock clock;
    ScopedClock scoped{clock};
    // Shared with the room, so a test can script the next page or a failure, and read the calls
    // made, while the room is using it.
    std::shared_ptr<FakeHistoryApi> api = std::make_shared<FakeHistoryApi>();
    // One record for each channel the room opened, in order. An empty list therefore proves that
    // the room never went live.
    QList<std::shared_ptr<ChannelRecord>> records;
    QList<std::pair<QString, qint64>> displayed;
    std::unique_ptr<ProbeRoomChatController> room;

    RowsFixture() { Log::resetForTesting(); }
    ~RowsFixture()
    {
        // The room goes first, while the lists its hooks write to through the captured fixture
        // still exist. Events still queued are then run before the log is reset.
        room.reset();
        drainEvents();
        Log::resetForTesting();
    }

    // Scripts what the history service answers next. The room learns of it only when it asks, so
    // call this before attach, loadOlder or reload.
    void page(const QList<Json>& messages, bool hasMore = false)
    {
        // Starts from an empty page, so that messages scripted for an earlier request are not
        // answered again.
        api->page = ImHistoryPage{};
        for (const Json& message : messages)
            api->page.messages.append(ImMessage::fromJson(message));
        api->page.hasMore = hasMore;
    }

    // Builds the room without attaching it, which lets a test script a page with more behind it
    // first. The hooks capture this fixture by address, so it has to outlive the room.
    void make(std::optional<QString> me = kMe)
    {
        RoomChatSetup setup;
        setup.apis.api = api;
        setup.roomId = kRoomR1;
        setup.title = QStringLiteral("Room");
        setup.myPrincipal = std::move(me);
        setup.hooks.openChannel = [this](QString roomId, qint64 resumeFromSeq,
                                         ImApi::MessageHandler onMessage, ImApi::FatalHandler onFatal) {
            // The record is shared by the fixture and the fake channel. A test can therefore call
            // the handlers and read the close count even after the room has let go of its channel.
            auto record = std::make_shared<ChannelRecord>();
            record->roomId = roomId;
            record->resumeFromSeq = resumeFromSeq;
            record->onMessage = std::move(onMessage);
            record->onFatal = std::move(onFatal);
            records.append(record);
            return std::unique_ptr<ImRoomChannel>(std::make_unique<FakeRoomChannel>(record, true));
        };
        // Keeps each report in the order it came, so a test can check that a refused step reported
        // nothing as well as where the boundary ended.
        setup.hooks.onDisplayedSeq = [this](const QString& roomId, qint64 seq) {
            displayed.append({roomId, seq});
        };
        setup.hooks.flushReadReports = [] { return rowsFinishedTask(); };
        room = std::make_unique<ProbeRoomChatController>(std::move(setup));
    }

    // The short way to an attached room: the page is scripted before attach asks for it. It leaves
    // hasMore false, so tests that go on to older pages call page, make and attach themselves.
    void open(const QList<Json>& messages, std::optional<QString> me = kMe)
    {
        page(messages);
        make(std::move(me));
        awaitTask(room->attach());
    }

    // Calls the handler of the latest channel directly, so the test can look at the room right
    // afterwards without waiting. It needs a channel to have been opened: with no record there is
    // no last one to take.
    void deliver(const Json& message) { records.last()->onMessage(ImMessage::fromJson(message)); }
};

// The reply carries its own copy of the excerpt, whatever the quoted message says. Only a recall
// of the message at repliedSeq should take that excerpt away.
Json rowsReplyTo(qint64 seq, qint64 repliedSeq)
{
    Json message = rowsText(seq, "收到");
    message["reply"] =
        Json{{"msg_id", repliedSeq * 10}, {"room_seq", repliedSeq}, {"sender_principal", "staff:other"},
             {"sender_display", "老王"},  {"excerpt", "原文"},      {"excerpt_restricted", false}};
    return message;
}

// The content is a JSON envelope, not plain text. The spaces around the inner text are there for
// the trimming that rebuildRules expects.
Json rowsAgentAnswer(qint64 seq)
{
    Json message = rowsText(seq, R"({"text":"  报价已发出  ","chips":[]})", "agent:a1");
    message["msg_type"] = "agent";
    message["sender_role"] = "agent";
    return message;
}

// The text is filled in although the message is restricted, so a row that let it through would
// fail the comparison.
Json rowsRestricted(qint64 seq, const std::string& type)
{
    Json message = rowsText(seq, "机密");
    message["msg_type"] = type;
    message["restricted"] = true;
    return message;
}

// Has the type of a management event but no event object, so there is nothing to parse.
Json rowsOpaqueManagementFrame(qint64 seq)
{
    Json message = rowsText(seq, "");
    message["msg_type"] = "management_event";
    return message;
}

} // namespace

// Qt Test runs a slot once for each entry of the slot with the same name ending in _data, and once
// if there is none. Each run builds its own RowsFixture, so no room, page or record passes from
// one case to the next.
class TstRoomChatRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each entry pairs the messages of the first page with the lines rowsSummary must give for
    // them.
    void rebuildRules_data()
    {
        QTest::addColumn<QList<Json>>("messages");
        QTest::addColumn<QStringList>("rows");

        // The page is given as 2, 1 and the rows must come out as 1, 2. The spaces around the
        // second text must go as well.
        QTest::newRow("messages in seq order, mine by principal")
            << QList<Json>{rowsText(2, " 第二 "), rowsText(1, "第一", "staff:me")}
            << QStringList{QStringLiteral("seq:1 第一 mine"), QStringLiteral("seq:2 第二")};
        // Seq 2 leaves a gap in the rows: the notice acts on seq 1 and is not drawn itself. The
        // recalled row stays in place with empty text.
        QTest::newRow("a recall notice is no row and blanks the recalled message")
            << QList<Json>{rowsText(1, "说错了"), rowsRecallNotice(2, 1), rowsText(3, "更正")}
            << QStringList{QStringLiteral("seq:1  recalled"), QStringLiteral("seq:3 更正")};
        QTest::newRow("a recall by the signed-in user")
            << QList<Json>{rowsText(1, "说错了"), rowsRecallNotice(2, 1, "staff:me")}
            << QStringList{QStringLiteral("seq:1  recalled by-me")};
        QTest::newRow("a reply keeps its excerpt")
            << QList<Json>{rowsText(1, "原文"), rowsReplyTo(2, 1)}
            << QStringList{QStringLiteral("seq:1 原文"), QStringLiteral("seq:2 收到 reply:原文")};
        // Only the quotation is lost. The reply's own text stays, and the reply is not marked as
        // recalled itself.
        QTest::newRow("a reply to a recalled message loses its excerpt")
            << QList<Json>{rowsText(1, "原文"), rowsReplyTo(2, 1), rowsRecallNotice(3, 1)}
            << QStringList{QStringLiteral("seq:1  recalled"), QStringLiteral("seq:2 收到 reply-recalled")};
        QTest::newRow("an agent answer shows its envelope text trimmed")
            << QList<Json>{rowsAgentAnswer(1)} << QStringList{QStringLiteral("seq:1 报价已发出 agent")};
        // The trailing space in the expected line is the separator, followed by no text.
        QTest::newRow("a restricted message shows no text")
            << QList<Json>{rowsRestricted(1, "text")} << QStringList{QStringLiteral("seq:1 ")};
        // Seq 1 has no event object and seq 2 is withheld by its type, so only seq 3 is left. Its
        // double space shows that an event row has no text of its own.
        QTest::newRow("unreadable and withheld management frames are dropped, a parsed event is shown")
            << QList<Json>{rowsOpaqueManagementFrame(1), rowsRestricted(2, "restricted"),
                           rowsManagementEvent(3, "room_renamed", "ev-3")}
            << QStringList{QStringLiteral("seq:3  event:room_renamed shown-event")};
        // A status leaves no trace among the rows. What it says is read through presentations(),
        // which presentationWinners covers.
        QTest::newRow("agent statuses are no rows")
            << QList<Json>{rowsText(1, "@助手 报价"), rowsAgentStatus(2, 1, "inv-1", 1, "thinking")}
            << QStringList{QStringLiteral("seq:1 @助手 报价")};
    }

    void rebuildRules()
    {
        QFETCH(QList<Json>, messages);
        QFETCH(QStringList, rows);
        RowsFixture f;
        f.open(messages);
        QCOMPARE(rowsSummary(f.room->rows()), rows);
    }

    // The rows are updated where messages came or changed, not made again whole: whatever the
    // steps, they end as a room opened on the same messages at once has them, and each step
    // tells what it changed.
    void updatesEndAsARoomOpenedAtOnce_data()
    {
        // The page in first opens the room, older is then fetched by loadOlder, and live is
        // delivered one message at a time. The last column says whether some step is expected to
        // report its change as whole.
        QTest::addColumn<QList<Json>>("first");
        QTest::addColumn<QList<Json>>("older");
        QTest::addColumn<QList<Json>>("live");
        QTest::addColumn<bool>("whole");

        QList<Json> newer;
        QList<Json> page;
        // Every third seq is the user's own, here 51, 54, 57 and 60, so the order and the sender
        // of the rows already held are both checked once the older page is in front.
        for (qint64 seq = 50; seq <= 60; ++seq)
            newer.append(
                rowsText(seq, "新 " + std::to_string(seq), seq % 3 == 0 ? "staff:me" : "staff:other"));
        for (qint64 seq = 40; seq <= 49; ++seq)
            page.append(rowsText(seq, "旧 " + std::to_string(seq)));
        QTest::newRow("an older page goes in front") << newer << page << QList<Json>{} << false;
        // Both statuses belong to the message at 3, which itself comes live. The second attempt
        // replaces the first, and the text at 6 comes after them.
        QTest::newRow("live messages at the end, statuses under their trigger")
            << QList<Json>{rowsText(1, "a"), rowsText(2, "b")} << QList<Json>{}
            << QList<Json>{rowsText(3, "@助手 报价"), rowsAgentStatus(4, 3, "inv-1", 1, "thinking"),
                           rowsAgentStatus(5, 3, "inv-1", 2, "completed"), rowsText(6, "好")}
            << false;
        // Seq 2 is held already and comes again with other text. It must replace the row between 1
        // and 3, not add one at the end.
        QTest::newRow("a message that comes again changes where it stands")
            << QList<Json>{rowsText(1, "a"), rowsText(2, "b"), rowsText(3, "c")} << QList<Json>{}
            << QList<Json>{rowsText(2, "b 改")} << false;
        // Only 11 and 13 give rows here: 10 is a status and 12 cannot be read. All four seqs must
        // still be named as changed. The status at 10 belongs to the message at 20, which the
        // first page already brought.
        QTest::newRow("a page of messages that draw no row")
            << QList<Json>{rowsText(20, "x"), rowsText(21, "y"), rowsText(22, "z")}
            << QList<Json>{rowsAgentStatus(10, 20, "inv-2", 1, "thinking"), rowsText(11, "w"),
                           rowsOpaqueManagementFrame(12), rowsManagementEvent(13, "room_renamed", "ev-13")}
            << QList<Json>{} << false;
        // The one case reported as whole: a single notice at 3 changes both the row at 1 and the
        // reply at 2.
        QTest::newRow("a recall reaches the recalled row and the reply quoting it")
            << QList<Json>{rowsText(1, "原文"), rowsReplyTo(2, 1)} << QList<Json>{}
            << QList<Json>{rowsRecallNotice(3, 1)} << true;
    }

    void updatesEndAsARoomOpenedAtOnce()
    {
        QFETCH(QList<Json>, first);
        QFETCH(QList<Json>, older);
        QFETCH(QList<Json>, live);
        QFETCH(bool, whole);
        RowsFixture f;
        // The first page claims more behind it only when an older page follows, since a room that
        // has reached its start would not ask for one.
        f.page(first, !older.isEmpty());
        f.make();
        awaitTask(f.room->attach());
        QSet<qint64> told;
        bool toldWhole = false;
        if (!older.isEmpty()) {
            // The revision has to be read before the step, because rowsChangeSince tells what
            // changed after the revision it is given.
            const quint64 before = f.room->rowsRevision();
            f.page(older, false);
            awaitTask(f.room->loadOlder());
            const std::optional<RoomRowsChange> change = f.room->rowsChangeSince(before);
            QVERIFY(change);
            toldWhole = toldWhole || change->whole;
            told.unite(QSet<qint64>(change->seqs.cbegin(), change->seqs.cend()));
        }
        for (const Json& message : live) {
            const quint64 before = f.room->rowsRevision();
            f.deliver(message);
            const std::optional<RoomRowsChange> change = f.room->rowsChangeSince(before);
            QVERIFY(change);
            // Each live message must set the tail mark, even one that replaces an earlier row or
            // recalls one.
            QVERIFY(change->tail);
            toldWhole = toldWhole || change->whole;
            // The seqs are gathered over all steps, so the check below compares everything named
            // with everything that came.
            told.unite(QSet<qint64>(change->seqs.cbegin(), change->seqs.cend()));
        }
        QCOMPARE(toldWhole, whole);
        // A whole change is not checked seq by seq, since rows other than those of the new
        // messages have changed too.
        if (!whole) {
            // Exactly the messages that came were named, in no more than they changed.
            QSet<qint64> came;
            for (const Json& message : older + live)
                came.insert(message["room_seq"].get<qint64>());
            QCOMPARE(told, came);
        }

        // The same messages, the last of each seq, taken at once by another room.
        QMap<qint64, Json> held;
        // Inserting in the order of arrival lets a later copy replace an earlier one, as "b 改"
        // does at seq 2. The map then hands the messages over in ascending seq.
        for (const Json& message : first + older + live)
            held.insert(message["room_seq"].get<qint64>(), message);
        RowsFixture fresh;
        fresh.open(held.values());
        // The summaries come first because a difference in them is readable. The full comparison
        // after them also covers the fields a summary leaves out.
        QCOMPARE(rowsSummary(f.room->rows()), rowsSummary(fresh.room->rows()));
        QVERIFY(f.room->rows() == fresh.room->rows());
        QVERIFY(f.room->presentations() == fresh.room->presentations());
        QCOMPARE(f.room->messageRowCount(), fresh.room->messageRowCount());
        // Nothing changed since the latest revision.
        QVERIFY(f.room->rowsChangeSince(f.room->rowsRevision())
                    .value_or(RoomRowsChange{.whole = true})
                    .isEmpty());
    }

    // Unlike the entries of rebuildRules, the notice comes after the rows were built and read
    // once, so an excerpt already shown has to be withdrawn.
    void aLaterRecallReachesTheReplyOnTheNextRebuild()
    {
        RowsFixture f;
        f.open({rowsText(1, "原文"), rowsReplyTo(2, 1)});
        QCOMPARE(rowsSummary(f.room->rows()).last(), QStringLiteral("seq:2 收到 reply:原文"));

        f.deliver(rowsRecallNotice(3, 1));

        QCOMPARE(rowsSummary(f.room->rows()), (QStringList{QStringLiteral("seq:1  recalled"),
                                                           QStringLiteral("seq:2 收到 reply-recalled")}));
        const RoomChatRow& recalled = f.room->rows().first();
        // Blanking the text does not strip the row: it still tells who recalled it and keeps its
        // message id, which is 1 * 10.
        QCOMPARE(recalled.recall->actorDisplay, QStringLiteral("老王"));
        QCOMPARE(recalled.msgId, std::optional<qint64>(10));
    }

    void presentationWinners_data()
    {
        // Each expected line is one trigger, written as "trigger: invocation#attempt state", with
        // its invocations in order.
        QTest::addColumn<QList<Json>>("messages");
        QTest::addColumn<QStringList>("groups");

        // Attempt 2 at seq 5 beats attempt 1 at seq 6: a late report of an earlier attempt must
        // not bring back its state.
        QTest::newRow("the higher attempt wins whatever the seq order")
            << QList<Json>{rowsAgentStatus(5, 1, "inv-1", 2, "thinking"),
                           rowsAgentStatus(6, 1, "inv-1", 1, "failed")}
            << QStringList{QStringLiteral("1: inv-1#2 thinking")};
        QTest::newRow("on an equal attempt the later seq wins")
            << QList<Json>{rowsAgentStatus(5, 1, "inv-1", 1, "thinking"),
                           rowsAgentStatus(6, 1, "inv-1", 1, "done")}
            << QStringList{QStringLiteral("1: inv-1#1 done")};
        // Trigger 3 is met at seq 5 and trigger 1 at seq 6, so 3 goes first although it is the
        // higher seq. The status at 8 updates inv-b but leaves it in the place it took at 5,
        // before inv-c.
        QTest::newRow("invocations in the order first met, triggers too")
            << QList<Json>{rowsAgentStatus(5, 3, "inv-b", 1, "thinking"),
                           rowsAgentStatus(6, 1, "inv-a", 1, "thinking"),
                           rowsAgentStatus(7, 3, "inv-c", 1, "failed"),
                           rowsAgentStatus(8, 3, "inv-b", 1, "done")}
            << QStringList{QStringLiteral("3: inv-b#1 done, inv-c#1 failed"),
                           QStringLiteral("1: inv-a#1 thinking")};
        // Trigger 1 loses its only status and disappears. Trigger 2 loses inv-2 but stays because
        // of inv-3.
        QTest::newRow("a trigger whose statuses are all dismissed has no entry")
            << QList<Json>{rowsAgentStatus(5, 1, "inv-1", 1, "done", true),
                           rowsAgentStatus(6, 2, "inv-2", 1, "done", true),
                           rowsAgentStatus(7, 2, "inv-3", 1, "thinking")}
            << QStringList{QStringLiteral("2: inv-3#1 thinking")};
        // The winner is chosen first and checked for dismissal afterwards. Seq 6 wins the equal
        // attempt and is dismissed, and the earlier status at 5 does not come back in its place.
        QTest::newRow("a dismissed winner hides its invocation")
            << QList<Json>{rowsAgentStatus(5, 1, "inv-1", 1, "done"),
                           rowsAgentStatus(6, 1, "inv-1", 1, "done", true)}
            << QStringList{};
    }

    void presentationWinners()
    {
        QFETCH(QList<Json>, messages);
        QFETCH(QStringList, groups);
        RowsFixture f;
        f.open(messages);
        QStringList shown;
        for (const RoomAgentPresentationGroup& group : f.room->presentations()) {
            QStringList statuses;
            for (const ImAgentPresentationStatus& status : group.statuses)
                statuses.append(QStringLiteral("%1#%2 %3")
                                    .arg(status.invocationId)
                                    .arg(status.attempt)
                                    .arg(status.state));
            shown.append(
                QStringLiteral("%1: %2").arg(group.triggerSeq).arg(statuses.join(QStringLiteral(", "))));
        }
        QCOMPARE(shown, groups);
    }

    // Both echoes are added before the message at 2 arrives, yet they must end up below it:
    // messages go by seq, and echoes follow in the order they were added.
    void pendingEchoesFollowTheMessages()
    {
        RowsFixture f;
        f.open({rowsText(1, "在吗")});
        f.room->addPendingEcho(
            pendingEcho(QStringLiteral("mobile-1-1"), QStringLiteral("https://example.com/a")));
        // A file echo has no text, so its row must get name, size and phase from the local file
        // and the upload state.
        PendingEcho file = pendingEcho(QStringLiteral("mobile-1-2"), QString());
        file.msgType = QStringLiteral("file");
        file.filePhase = ImFileSendPhase::uploading;
        file.localFile = LocalFile{QStringLiteral("/tmp/a.pdf"), QStringLiteral("a.pdf"), 3,
                                   QStringLiteral("application/pdf")};
        f.room->addPendingEcho(std::move(file));

        f.deliver(rowsText(2, "在的"));

        const QList<RoomChatRow>& rows = f.room->rows();
        QCOMPARE(rowsSummary(rows), (QStringList{QStringLiteral("seq:1 在吗"), QStringLiteral("seq:2 在的"),
                                                 QStringLiteral("echo:mobile-1-1 https://example.com/a mine"),
                                                 QStringLiteral("echo:mobile-1-2  mine")}));
        // Rows 0 and 1 are the two messages, so 2 is the link echo and 3 the file echo. An echo
        // has to look like the user's own message, with their principal as sender.
        QCOMPARE(rows[2].state, RoomRowState::pending);
        QCOMPARE(rows[2].senderPrincipal, std::optional<QString>(kMe));
        // The link comes from the echo's text being an address. The file echo, with no text, must
        // have none.
        QVERIFY(rows[2].link.has_value());
        QCOMPARE(rows[3].fileMeta->name, QStringLiteral("a.pdf"));
        QCOMPARE(rows[3].fileMeta->size, qint64(3));
        // The name and size are known from the local file, but there is no document id for it yet.
        QVERIFY(rows[3].fileMeta->docId.isEmpty());
        QCOMPARE(rows[3].filePhase, std::optional<ImFileSendPhase>(ImFileSendPhase::uploading));
        QVERIFY(!rows[3].link);
    }

    void aDisbandingEventTrimsTheRoomAndNeedsNoFallbackRow()
    {
        RowsFixture f;
        f.open({rowsText(38, "a"), rowsText(39, "b"), rowsManagementEvent(40, "room_disbanded", "ev-40"),
                rowsText(41, "c"), rowsText(42, "d")});

        // The event at 40 is the last thing kept. The messages at 41 and 42 came in the same page
        // and are dropped because they lie past the end of the room.
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{38, 39, 40}));
        QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(ImErrorKind::roomDisbanded));
        QCOMPARE(f.room->terminal()->kind, QStringLiteral("disbanded"));
        QCOMPARE(f.room->terminal()->leaveSeq, std::optional<qint64>(40));
        QVERIFY(!f.room->terminal()->acknowledged);
        // The event's own row tells that the room ended, so no line named "terminal" may follow
        // it.
        QCOMPARE(rowsSummary(f.room->rows()),
                 (QStringList{QStringLiteral("seq:38 a"), QStringLiteral("seq:39 b"),
                              QStringLiteral("seq:40  event:room_disbanded shown-event")}));
        // A room that ended on its first page never goes live.
        QVERIFY(f.records.isEmpty());
    }

    // The same ending, reached while the room is live. Besides recording it, the room must close
    // its channel once and drop the echoes that wait to be sent.
    void aLiveDisbandingEventClosesTheChannel()
    {
        RowsFixture f;
        f.open({rowsText(38, "a")});
        f.room->addPendingEcho(pendingEcho(QStringLiteral("mobile-1-1"), QStringLiteral("还在吗")));

        f.deliver(rowsManagementEvent(39, "room_disbanded", "ev-39"));

        QCOMPARE(f.records.last()->closeCalls, 1);
        QVERIFY(f.room->pendingEchoes().empty());
        QCOMPARE(rowsSummary(f.room->rows()),
                 (QStringList{QStringLiteral("seq:38 a"),
                              QStringLiteral("seq:39  event:room_disbanded shown-event")}));
        // A late message of the closed channel is not taken in.
        f.deliver(rowsText(40, "e"));
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{38, 39}));
    }

    // An empty kind means that the event must not end the room for this user. The other columns
    // are then not looked at.
    void terminalEventsOfMessages_data()
    {
        QTest::addColumn<Json>("event");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<std::optional<qint64>>("epoch");

        // The epoch of 4 is what the terminal state must take over when this user is the one
        // removed.
        const Json me = Json::array(
            {Json{{"principal", "staff:me"}, {"display_name_snapshot", "我"}, {"membership_epoch", 4}}});
        const Json other = Json::array(
            {Json{{"principal", "staff:x"}, {"display_name_snapshot", "X"}, {"membership_epoch", 2}}});
        // For a removal the targets decide, not the actor. The user did not do this themselves, so
        // it starts out unacknowledged.
        QTest::newRow("removal of the user")
            << rowsManagementEvent(5, "member_removed", "ev-5", "staff:owner", me) << QStringLiteral("kicked")
            << false << std::optional<qint64>(4);
        QTest::newRow("removal of someone else")
            << rowsManagementEvent(5, "member_removed", "ev-5", "staff:owner", other) << QString() << false
            << std::optional<qint64>();
        // For a departure the actor decides. The event has no targets, so no epoch can be read
        // from it, and it counts as acknowledged because the user did it.
        QTest::newRow("the user left") << rowsManagementEvent(5, "member_left", "ev-5", "staff:me")
                                       << QStringLiteral("left") << true << std::optional<qint64>();
        QTest::newRow("someone else left") << rowsManagementEvent(5, "member_left", "ev-5", "staff:x")
                                           << QString() << false << std::optional<qint64>();
        QTest::newRow("a rename ends nothing") << rowsManagementEvent(5, "room_renamed", "ev-5") << QString()
                                               << false << std::optional<qint64>();
    }

    void terminalEventsOfMessages()
    {
        QFETCH(Json, event);
        QFETCH(QString, kind);
        QFETCH(bool, acknowledged);
        QFETCH(std::optional<qint64>, epoch);
        RowsFixture f;
        f.open({rowsText(4, "a")});

        f.deliver(event);

        // Such an event must leave no trace of an ending: neither a terminal state nor a fatal
        // one.
        if (kind.isEmpty()) {
            QVERIFY(!f.room->terminal());
            QVERIFY(!f.room->isFatal());
            return;
        }
        QCOMPARE(f.room->terminal()->kind, kind);
        QCOMPARE(f.room->terminal()->terminalEventId, QStringLiteral("ev-5"));
        QCOMPARE(f.room->terminal()->acknowledged, acknowledged);
        QCOMPARE(f.room->terminal()->membershipEpoch, epoch);
        // Being removed and leaving both end as notMember, unlike a disbanded room, which has a
        // kind of its own.
        QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(ImErrorKind::notMember));
    }

    void displayedBoundary()
    {
        RowsFixture f;
        // The layout matters: ordinary messages at 1, 3 and 6, a management event at 2, and recall
        // notices at 4, 5 and 7.
        f.open({rowsText(1, "a"), rowsManagementEvent(2, "member_added", "ev-2"), rowsText(3, "b"),
                rowsRecallNotice(4, 1), rowsRecallNotice(5, 1), rowsText(6, "c"), rowsRecallNotice(7, 1)});

        // With the boundary at 0 the next message is the ordinary one at 1, so there is no notice
        // to pass.
        QVERIFY(!f.room->markContiguousDisplayedRecallEvents());
        // Seq 2 is held but is a management event, and 9 is not held at all. Both are refused and
        // the boundary stays at 0.
        QVERIFY(!f.room->markDisplayedOrdinarySeq(2));
        QVERIFY(!f.room->markDisplayedOrdinarySeq(9));
        QCOMPARE(f.room->displayedReadSeq(), qint64(0));
        // An ordinary message moves the boundary straight to its seq, past whatever lies below.
        // After that the lower seq 1 is refused, since the boundary does not go back.
        QVERIFY(f.room->markDisplayedOrdinarySeq(3));
        QVERIFY(!f.room->markDisplayedOrdinarySeq(1));
        // The recall notices at 4 and 5 are passed, the ordinary message at 6 stops the walk.
        QVERIFY(f.room->markContiguousDisplayedRecallEvents());
        QCOMPARE(f.room->displayedReadSeq(), qint64(5));
        // A second walk gets no further: 6 still stands in the way, so the notice at 7 is not
        // reached.
        QVERIFY(!f.room->markContiguousDisplayedRecallEvents());
        // Only the two steps that moved the boundary were reported, each with the seq it reached.
        QCOMPARE(f.displayed, (QList<std::pair<QString, qint64>>{{kRoomR1, 3}, {kRoomR1, 5}}));
    }

    // Attach and the first two older pages make three requests. The second older page says there
    // is nothing more, so the last loadOlder must not ask at all.
    void olderPagesAskBeforeTheLowestSeqUntilTheStart()
    {
        RowsFixture f;
        f.page({rowsText(60, "x"), rowsText(61, "y")}, true);
        f.make();
        awaitTask(f.room->attach());
        QVERIFY(!f.room->reachedStart());

        f.page({rowsText(58, "v"), rowsText(59, "w")}, true);
        awaitTask(f.room->loadOlder());
        f.page({rowsText(57, "u")}, false);
        awaitTask(f.room->loadOlder());
        awaitTask(f.room->loadOlder());

        QCOMPARE(f.api->calls.size(), 3);
        // The newest page is asked for without a bound. Each older page is bounded by the lowest
        // seq held at the time: 60 first, then 58 once 58 and 59 are in.
        QCOMPARE(f.api->calls[0].beforeSeq, std::optional<qint64>());
        QCOMPARE(f.api->calls[1].beforeSeq, std::optional<qint64>(60));
        QCOMPARE(f.api->calls[2].beforeSeq, std::optional<qint64>(58));
        QCOMPARE(f.api->calls[2].limit, qint64(50));
        QVERIFY(f.room->reachedStart());
        QVERIFY(!f.room->loadingOlder());
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{57, 58, 59, 60, 61}));
        QCOMPARE(f.room->rows().first().seq, std::optional<qint64>(57));
    }

    void anOlderPageWithNothingOlderEndsPaging_data()
    {
        // The first column lists the seqs the older page answers with, the second what the room
        // must hold afterwards.
        QTest::addColumn<QList<qint64>>("answered");
        QTest::addColumn<QList<qint64>>("held");
        QTest::newRow("an empty page") << QList<qint64>{} << QList<qint64>{60, 61};
        QTest::newRow("the messages held already") << QList<qint64>{60, 61} << QList<qint64>{60, 61};
        // The newer message is still taken in, although it does nothing to keep paging going.
        QTest::newRow("only a newer message") << QList<qint64>{62} << QList<qint64>{60, 61, 62};
    }

    // The service says there is more, yet its page holds nothing before the oldest message: asking
    // again would bring the same page, so the room stops paging there.
    void anOlderPageWithNothingOlderEndsPaging()
    {
        QFETCH(QList<qint64>, answered);
        QFETCH(QList<qint64>, held);
        RowsFixture f;
        f.page({rowsText(60, "x"), rowsText(61, "y")}, true);
        f.make();
        awaitTask(f.room->attach());

        QList<Json> page;
        for (qint64 seq : answered)
            page.append(rowsText(seq, "p"));
        f.page(page, true);
        awaitTask(f.room->loadOlder());
        QVERIFY(f.room->reachedStart());
        QVERIFY(!f.room->loadingOlder());
        QCOMPARE(heldSeqs(*f.room), held);

        // Attach and the first loadOlder make two requests, and this call must not add a third.
        awaitTask(f.room->loadOlder());
        QCOMPARE(f.api->calls.size(), 2);
    }

    // Seqs run up to the largest the wire carries.
    void theDisplayedBoundaryReachesTheLargestSeq()
    {
        // The builders multiply the seq by ten for the message id, which would overflow this close
        // to the limit. The messages are therefore built with small seqs and given their real
        // room_seq afterwards.
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        Json ordinary = rowsText(1, "a");
        ordinary["room_seq"] = top - 1;
        Json notice = rowsRecallNotice(2, 1);
        notice["room_seq"] = top;
        notice["msg_id"] = 2;
        RowsFixture f;
        f.open({rowsText(1, "first"), ordinary, notice});

        QVERIFY(f.room->markDisplayedOrdinarySeq(top - 1));
        QVERIFY(f.room->markContiguousDisplayedRecallEvents());
        QCOMPARE(f.room->displayedReadSeq(), top);
        // At the largest value there is no next seq. The walk has to end here without working out
        // top + 1, which would overflow.
        QVERIFY(!f.room->markContiguousDisplayedRecallEvents());
        QCOMPARE(f.displayed, (QList<std::pair<QString, qint64>>{{kRoomR1, top - 1}, {kRoomR1, top}}));
    }

    // A network failure shows a text and leaves the room usable. Lost membership is fatal and
    // leaves the error text empty.
    void olderPageFailuresKeepWhatIsHeld_data()
    {
        QTest::addColumn<ImErrorKind>("kind");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("fatal");
        QTest::newRow("network") << ImErrorKind::network << QStringLiteral("网络不可用，请检查网络") << false;
        QTest::newRow("not a member") << ImErrorKind::notMember << QString() << true;
    }

    void olderPageFailuresKeepWhatIsHeld()
    {
        QFETCH(ImErrorKind, kind);
        QFETCH(QString, errorText);
        QFETCH(bool, fatal);
        RowsFixture f;
        f.page({rowsText(60, "x")}, true);
        f.make();
        awaitTask(f.room->attach());

        // Set only after attach, so the first page is held and just the older one fails.
        f.api->failure = std::make_exception_ptr(ImApiException(kind));
        // Nothing is caught here: the failure has to end up in the state of the room, not be
        // thrown at whoever asked for the page.
        awaitTask(f.room->loadOlder());

        QCOMPARE(heldSeqs(*f.room), QList<qint64>{60});
        QCOMPARE(f.room->isFatal(), fatal);
        QCOMPARE(f.room->errorTextOrEmpty(), errorText);
        // The loading mark must be cleared on failure too, and a failed request is no proof that
        // the start was reached.
        QVERIFY(!f.room->loadingOlder());
        QVERIFY(!f.room->reachedStart());
    }

    // Reloading adds to what is held instead of replacing it: 61 joins 60. It also takes over the
    // page's word that nothing older is left.
    void reloadAsksTheNewestPageAgainUnlessTheRoomStopped()
    {
        RowsFixture f;
        f.page({rowsText(60, "x")}, true);
        f.make();
        awaitTask(f.room->attach());
        f.page({rowsText(61, "y")}, false);

        awaitTask(f.room->reload());
        QCOMPARE(f.api->calls.size(), 2);
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{60, 61}));
        QVERIFY(f.room->reachedStart());

        // A fatal report on the channel stops the room. Neither of the next two calls may reach
        // the history service, so the count stays at 2.
        f.records.last()->onFatal(ImErrorKind::notMember);
        awaitTask(f.room->reload());
        awaitTask(f.room->loadOlder());
        QCOMPARE(f.api->calls.size(), 2);
    }
};

// Runs the tests with a core application only, as nothing here needs a window. Because the
// Q_OBJECT class is defined in a source file, the generated moc file has to be included below,
// after the class.
QTEST_GUILESS_MAIN(TstRoomChatRows)
#include "test_metatypes.h"
#include "tst_room_chat_rows.moc"
