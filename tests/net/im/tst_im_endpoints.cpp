/*
 * Drives the IM client's operations against a fake local HTTP server and checks both what is sent
 * and what is decoded. Two data tables feed two generic tests: one pins the request and result of
 * successful calls, the other pins which bad argument is reported before anything is sent. The
 * remaining tests cover replies that must be refused, revoking a push installation by lease, and
 * revoking with a captured token. Most tests build a fresh Fixture, so request counts, token
 * exchanges and log lines start from zero. Results are turned into text so that calls with
 * different return types fit one table column.
 */
#include "base/errors.h"
#include "fake_clock.h"
#include "fake_http_server.h"
#include "im_test_support.h"
#include "net/im/im_client.h"
#include "records/im/im_agent_records.h"
#include "records/im/im_errors.h"
#include "records/im/im_history.h"
#include "records/im/im_live_frames.h"
#include "records/im/im_member_records.h"
#include "records/im/im_message.h"
#include "records/im/im_room_records.h"
#include "records/im/push_installation.h"

#include <QTest>

#include <functional>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// Runs one operation against the client and sums its result up as text.
using Call = std::function<QString(ImClient&)>;

// Built during static initialisation, before the test main creates its application object, so
// create() has to work without one.
const RoomClientMetadata kMetadata =
    RoomClientMetadata::create(7, {QStringLiteral("managed-file-read-v2")}, QStringLiteral("1.4.2"));

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// dump() without an indent gives compact text. Rows compare that text exactly, so key order
// matters as well as the values.
QString dumped(const Json& json) {
    return QString::fromStdString(json.dump());
}

// Joins the ids in list order, so {7, 8} becomes "7,8" and an empty list becomes an empty string.
QString ids(const QList<qint64>& values) {
    QStringList texts;
    for (qint64 value : values)
        texts.append(QString::number(value));
    return texts.join(QLatin1Char(','));
}

// Counts from 1 up to and including count. The ids are therefore positive and distinct, and
// range(101) is exactly one id over the limit of 100 while range(100) just meets it.
QList<qint64> range(qint64 count) {
    QList<qint64> values;
    for (qint64 i = 1; i <= count; ++i)
        values.append(i);
    return values;
}

// Values are given by position, so their order must follow the struct's. The QString() is the
// package id, which the request still carries as "package_id":"". The lease is 43 letters L, and
// the "push upsert" row builds the same run for its expected body, so the two must change
// together.
PushInstallationUpsert sampleUpsert() {
    return PushInstallationUpsert{q("app-1"), q("macos"), q("apns"), q("device-token"), QString(),
                                  q("production"), true, QString(43, QLatin1Char('L'))};
}

// Member order matters. The client's initialiser needs the server's URL and a raw pointer to the
// cache, so both are declared before it, and reverse destruction lets go of the client before the
// cache and the server.
struct Fixture {
    FakeHttpServer server;
    // Shared with the cache, so a test can still read the exchange count here after the cache has
    // taken its own reference.
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    // The fixture stays the owner: the client is given cache.get(), so the cache must outlive it.
    // Tests also clear it directly to act out a sign-out.
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);
    // The base URL ends in a slash on purpose. The targets expected in the tables, such as
    // "/im/room.list.v2", show that it does not lead to a doubled slash.
    std::shared_ptr<ImClient> client =
        ImClient::bearer(server.url(q("/im/")).toString(), kMetadata, cache.get());

    // Drops lines left by an earlier test, so a check that nothing was logged sees this test's
    // lines alone.
    Fixture() { Log::resetForTesting(); }
    // The body runs before the members are destroyed, so queued events are delivered while the
    // server, cache and client still exist. The log is reset after that, so lines written during
    // the drain do not reach the next test.
    ~Fixture() {
        drainEvents();
        Log::resetForTesting();
    }
};

} // namespace

// Table cells are stored as QVariant, so addColumn and QFETCH need both types registered. The
// macro has to be used at global scope, hence its place outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

class TstImEndpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row.
    // Renaming one of the two without the other breaks the link.
    void operations_data();
    void operations();
    void argumentsAreCheckedFirst_data();
    void argumentsAreCheckedFirst();
    void operationFailures();
    void leaseRevocationNeedsNoIdentity();
    void leaseRevocationFailures();
    void leaseRevocationWaitsFiveSeconds();
    void capturedRevokerKeepsTheToken();
    void capturedRevokerNeedsAFreshEnoughToken();
    void constructors();
};

// Each row gives a call, the canned reply, then the expected method, target, body and result text.
// The values must be streamed in the order the columns are added, because Qt Test matches them by
// position and type. Four of the columns are plain strings, so swapping two of them would go
// unnoticed until the comparison fails.
void TstImEndpoints::operations_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("result");

    // Marks a request without a body. operations() reads an empty body column as a demand that
    // Content-Type be absent too.
    const QString none;

    // Reads.
    QTest::newRow("room.list.v2") << Call([](ImClient& c) {
        // The stray 7 in "rooms" is skipped rather than failing the whole list, so two entries
        // give a size of 1.
        const ImRoomListV2 list = awaitTask(c.roomListV2());
        return QStringLiteral("%1|%2|%3")
            .arg(list.schemaVersion)
            .arg(list.rooms.size())
            .arg(list.rooms[0].roomId);
    }) << Reply::json(200, R"({"schema_version":2,"server_time":"t","rooms":[{"room_id":"r1"},7]})")
                                  << q("GET") << q("/im/room.list.v2") << none << q("2|1|r1");
    // Without a position the before_seq parameter is left out altogether. The flag prints as 1
    // because arg() formats a bool as a number.
    QTest::newRow("history.paginate latest") << Call([](ImClient& c) {
        const ImHistoryPage page = awaitTask(c.historyPaginate(q("r1"), 30));
        return QStringLiteral("%1|%2").arg(page.messages.size()).arg(page.hasMore);
    }) << Reply::json(200, R"({"messages":[{"room_seq":3}],"has_more":true})")
                                             << q("GET") << q("/im/history.paginate?room_id=r1&limit=30")
                                             << none << q("1|1");
    // The space in "r 1" is percent-encoded, so "r%201" is "r", "%20", "1". The optional position
    // comes third in the call but goes before limit in the query. A bare array as the reply reads
    // as a page without messages.
    QTest::newRow("history.paginate before") << Call([](ImClient& c) {
        return QString::number(awaitTask(c.historyPaginate(q("r 1"), 20, 99)).messages.size());
    }) << Reply::json(200, "[]") << q("GET") << q("/im/history.paginate?room_id=r%201&before_seq=99&limit=20")
                                             << none << q("0");
    // This reply is a top-level array, and its non-object entry 3 is dropped without disturbing
    // the order of the others.
    QTest::newRow("member.list") << Call([](ImClient& c) {
        QStringList principals;
        for (const ImMember& member : awaitTask(c.memberList(q("r1"))))
            principals.append(member.principal);
        return principals.join(QLatin1Char(','));
    }) << Reply::json(200, R"([{"principal":"staff:1"},3,{"principal":"agent:a"}])")
                                 << q("GET") << q("/im/member.list?room_id=r1") << none
                                 << q("staff:1,agent:a");
    // An array wrapped in an object is not unwrapped: the member inside is ignored and the list
    // comes back empty, with no error.
    QTest::newRow("member.list object reply")
        << Call([](ImClient& c) { return QString::number(awaitTask(c.memberList(q("r1"))).size()); })
        << Reply::json(200, R"({"members":[{"principal":"staff:1"}]})") << q("GET")
        << q("/im/member.list?room_id=r1") << none << q("0");
    // Decoding normalises: the absent avatar_url is written back as null and "  hi " is trimmed to
    // "hi".
    QTest::newRow("profile.get") << Call([](ImClient& c) {
        return dumped(awaitTask(c.profileGet()).toJson());
    }) << Reply::json(200, R"({"principal":"staff:1","signature":"  hi "})")
                                 << q("GET") << q("/im/profile.get") << none
                                 << q(R"({"principal":"staff:1","avatar_url":null,"signature":"hi"})");
    // The count is taken from the reply's own field, so it stays 2 even though "items" is empty.
    QTest::newRow("bundle detail") << Call([](ImClient& c) {
        const ImBundleDetail detail = awaitTask(c.bundleDetail(77));
        return QStringLiteral("%1|%2").arg(detail.title).arg(detail.count);
    }) << Reply::json(200, R"({"title":"T","count":2,"items":[]})")
                                   << q("GET") << q("/im/message.forward.bundle.detail?message_id=77") << none
                                   << q("T|2");
    // A POST whose argument travels in the query. The body is empty, so this row also checks that
    // a POST may go out without a Content-Type.
    QTest::newRow("ws.ticket") << Call([](ImClient& c) {
        const ImWsTicket ticket = awaitTask(c.wsTicket(q("r1")));
        return QStringLiteral("%1|%2").arg(ticket.ticket).arg(ticket.expiresInSeconds);
    }) << Reply::json(200, R"({"ticket":"tk","expires_in_seconds":30})")
                               << q("POST") << q("/im/ws.ticket?room_id=r1") << none << q("tk|30");

    // Room state.
    QTest::newRow("room.read")
        << Call([](ImClient& c) { return dumped(awaitTask(c.roomRead(q("r1"), 40)).toJson()); })
        << Reply::json(200, "{}") << q("POST") << q("/im/room.read") << q(R"({"room_id":"r1","seq":40})")
        << q(R"({"room_id":"r1","last_read_seq":40,"unread_message_count":0,"mention_me_unread_seq":null,"mention_all_unread_seq":null})");
    // The change's fields are pinned, muted, hidden and observed position, in that order. An unset
    // field is left out of the body, while a false one is sent, so "muted":false differs from not
    // touching it. The reply's missing "hidden" reads as false.
    QTest::newRow("room.setting muted only")
        << Call([](ImClient& c) {
               return dumped(
                   awaitTask(c.roomSetting(q("r1"), ImRoomSettingChange{std::nullopt, false, std::nullopt,
                                                                        std::nullopt}))
                       .toJson());
           })
        << Reply::json(200, R"({"room_id":"r1","pinned_at":null,"muted":false})") << q("POST")
        << q("/im/room.setting") << q(R"({"room_id":"r1","muted":false})")
        << q(R"({"room_id":"r1","pinned_at":null,"muted":false,"hidden":false})");
    // 0 is the lowest observed position accepted together with hidden=true. It has to reach the
    // body and not be mistaken for an unset value.
    QTest::newRow("room.setting hide at 0")
        << Call([](ImClient& c) {
               return QString::number(
                   awaitTask(c.roomSetting(q("r1"), ImRoomSettingChange{true, std::nullopt, true, 0}))
                       .hidden);
           })
        << Reply::json(200, R"({"room_id":"r1","hidden":true})") << q("POST") << q("/im/room.setting")
        << q(R"({"room_id":"r1","pinned":true,"hidden":true,"observed_last_seq":0})") << q("1");
    // Showing a room again sends hidden=false with no position. Adding one here would be refused,
    // as the "position while showing" row checks.
    QTest::newRow("room.setting explicit false hidden") << Call([](ImClient& c) {
        return QString::number(
            awaitTask(
                c.roomSetting(q("r1"), ImRoomSettingChange{std::nullopt, std::nullopt, false, std::nullopt}))
                .hidden);
    }) << Reply::json(200, "{}") << q("POST") << q("/im/room.setting")
                                                        << q(R"({"room_id":"r1","hidden":false})") << q("0");

    // Agents.
    QTest::newRow("agent.list first page") << Call([](ImClient& c) {
        // An unset cursor and an empty query are both left out, so the body holds nothing but the
        // limit.
        const ImAgentPage page = awaitTask(c.agentList(std::nullopt, 20, QString()));
        return QStringLiteral("%1|%2").arg(page.agents[0].agentId,
                                           page.nextCursor.value_or(q("<none>")));
    }) << Reply::json(200, R"({"agents":[{"agent_id":"a1"}],"next_cursor":"n"})")
                                           << q("POST") << q("/im/agent.list") << q(R"({"limit":20})")
                                           << q("a1|n");
    // A cursor that is set but empty is left out like an unset one. The query is dropped only when
    // it is empty, not when it is blank, so " " is sent as it stands. "agents":5 is not a list and
    // reads as no agents.
    QTest::newRow("agent.list blank query, empty cursor") << Call([](ImClient& c) {
        return QString::number(awaitTask(c.agentList(QString(), 20, q(" "))).agents.size());
    }) << Reply::json(200, R"({"agents":5})") << q("POST") << q("/im/agent.list")
                                                          << q(R"({"query":" ","limit":20})") << q("0");
    // The body has query before cursor although the call takes them the other way round. A
    // next_cursor that is a number, not text, counts as absent.
    QTest::newRow("agent.list search page") << Call([](ImClient& c) {
        return awaitTask(c.agentList(q("c9"), 5, q("bot"))).nextCursor.value_or(q("<none>"));
    }) << Reply::json(200, R"({"agents":[],"next_cursor":4})")
                                            << q("POST") << q("/im/agent.list")
                                            << q(R"({"query":"bot","cursor":"c9","limit":5})") << q("<none>");
    // The agent id is trimmed before sending, so " a1 " goes out as "a1".
    QTest::newRow("agent.direct.ensure")
        << Call([](ImClient& c) { return awaitTask(c.agentDirectEnsure(q(" a1 "))).room.roomId; })
        << Reply::json(200, R"({"room":{"room_id":"d1","title":"x"},"agent_membership_epoch":3})")
        << q("POST") << q("/im/agent.direct.ensure") << q(R"({"agent_id":"a1"})") << q("d1");
    // The arguments are agent, request id, room, while the body starts with the room. The result
    // is discarded and "ok" shows that awaiting did not throw. The "{}" reply also shows that no
    // reply field is required.
    QTest::newRow("agent.room.add") << Call([](ImClient& c) {
        awaitTask(c.agentRoomAdd(q("a1"), q("req-1"), q("r1")));
        return q("ok");
    }) << Reply::json(200, "{}") << q("POST")
                                    << q("/im/agent.room.add")
                                    << q(R"({"room_id":"r1","agent_id":"a1","client_request_id":"req-1"})")
                                    << q("ok");
    // The middle argument, 4, is the membership epoch the caller expects, and it is sent as
    // expected_membership_epoch.
    QTest::newRow("agent.room.remove")
        << Call([](ImClient& c) {
               awaitTask(c.agentRoomRemove(q("a1"), 4, q("r1")));
               return q("ok");
           })
        << Reply::json(200, R"({"removed":true,"leave_seq":9})") << q("POST") << q("/im/agent.room.remove")
        << q(R"({"room_id":"r1","agent_id":"a1","expected_membership_epoch":4})") << q("ok");
    // Room, agent and URL are all trimmed. Version 0 is valid here, unlike an expected epoch or
    // attempt, which must be at least 1.
    QTest::newRow("agent.room.avatar.set custom")
        << Call([](ImClient& c) {
               awaitTask(c.agentRoomAvatarSet(q(" a1"), q(" https://cdn/a.png "), q("req"), 0, q("custom"),
                                              q("r1 ")));
               return q("ok");
           })
        << Reply::json(200, R"({"profile_version":3,"system_room_seq":8})") << q("POST")
        << q("/im/agent.room.avatar.set")
        << q(R"({"room_id":"r1","agent_id":"a1","mode":"custom","avatar_url":"https://cdn/a.png","expected_version":0,"client_request_id":"req"})")
        << q("ok");
    // In default mode a blank URL counts as absent, so the call passes and avatar_url is left out.
    // A real URL in this mode is refused, as the "avatar: default with url" row checks.
    QTest::newRow("agent.room.avatar.set default")
        << Call([](ImClient& c) {
               awaitTask(c.agentRoomAvatarSet(q("a1"), q("  "), q("req"), 2, q("default"), q("r1")));
               return q("ok");
           })
        << Reply::json(200, "{}") << q("POST") << q("/im/agent.room.avatar.set")
        << q(R"({"room_id":"r1","agent_id":"a1","mode":"default","expected_version":2,"client_request_id":"req"})")
        << q("ok");
    // The text entry "x" is skipped, and the second invocation is kept although it carries no
    // status.
    QTest::newRow("agent.invocation.status")
        << Call([](ImClient& c) {
               QStringList found;
               for (const ImAgentInvocation& invocation : awaitTask(c.agentInvocationStatus(q("r1"), {5, 6})))
                   found.append(invocation.invocationId);
               return found.join(QLatin1Char(','));
           })
        << Reply::json(
               200,
               R"({"invocations":[{"invocation_id":"i1","status":"running"},"x",{"invocation_id":"i2"}]})")
        << q("POST") << q("/im/agent.invocation.status") << q(R"({"room_id":"r1","trigger_msg_ids":[5,6]})")
        << q("i1,i2");
    // The expected attempt comes first in the call and last in the body.
    QTest::newRow("agent.invocation.retry") << Call([](ImClient& c) {
        return awaitTask(c.agentInvocationRetry(2, q("i1"))).invocation.invocationId;
    }) << Reply::json(200, R"({"applied":true,"invocation":{"invocation_id":"i1"}})")
                                            << q("POST") << q("/im/agent.invocation.retry")
                                            << q(R"({"invocation_id":"i1","expected_attempt":2})") << q("i1");

    // Rooms.
    QTest::newRow("direct.ensure") << Call([](ImClient& c) {
        return dumped(awaitTask(c.directEnsure(q("staff:9"))).toJson());
    }) << Reply::json(200, R"({"room_id":"d9","created":true})")
                                   << q("POST") << q("/im/direct.ensure") << q(R"({"target":"staff:9"})")
                                   << q(R"({"room_id":"d9","created":true})");
    // Members are trimmed first and then de-duplicated, so " staff:1" and "staff:1" become one
    // entry and three members go out as two. The request id is trimmed as well, but the title
    // keeps its spaces. The reply must say "active": operationFailures() shows "pending" being
    // refused.
    QTest::newRow("group.create")
        << Call([](ImClient& c) {
               return awaitTask(c.roomCreateHumanGroup(
                                    q(" req "), {q(" staff:1"), q("staff:1"), q("staff:2 ")}, q(" Team ")))
                   .roomId;
           })
        << Reply::json(200, R"({"room_id":"g1","phase":"active","created_at":"x"})") << q("POST")
        << q("/im/group.create")
        << q(R"({"title":" Team ","members":["staff:1","staff:2"],"client_request_id":"req"})") << q("g1");

    // Messages.
    QTest::newRow("message.forward")
        << Call([](ImClient& c) {
               // A source message id of 0 is accepted and sent, whereas recallMessage() refuses 0
               // before sending.
               return dumped(awaitTask(c.forwardMessage(q("q1"), 0, q("s1"), q("t1"))).toJson());
           })
        << Reply::json(200, R"({"target_message_id":5,"room_seq":6,"replayed":false})") << q("POST")
        << q("/im/message.forward")
        << q(R"({"source_room_id":"s1","source_msg_id":0,"target_room_id":"t1","request_id":"q1"})")
        << q(R"({"target_message_id":5,"room_seq":6,"replayed":false})");
    // Checks that the target ids keep the order of the reply and that the first room position is
    // read beside them.
    QTest::newRow("message.forward.batch")
        << Call([](ImClient& c) {
               const ImForwardBatchResult result =
                   awaitTask(c.forwardBatch(q("q1"), {1, 2}, q("s1"), q("t1")));
               return QStringLiteral("%1|%2").arg(ids(result.targetMessageIds)).arg(result.firstRoomSeq);
           })
        << Reply::json(200, R"({"target_message_ids":[7,8],"first_room_seq":9})") << q("POST")
        << q("/im/message.forward.batch")
        << q(R"({"source_room_id":"s1","source_msg_ids":[1,2],"target_room_id":"t1","request_id":"q1"})")
        << q("7,8|9");
    // bundleId is optional and is dereferenced here, so the canned reply has to carry "bundle_id".
    // Two source ids are the fewest this call takes.
    QTest::newRow("message.forward.bundle")
        << Call([](ImClient& c) {
               return QString::number(
                   *awaitTask(c.forwardBundle(q("q1"), {1, 2}, q("s1"), q("t1"))).bundleId);
           })
        << Reply::json(200, R"({"target_message_id":5,"room_seq":6,"bundle_id":3})") << q("POST")
        << q("/im/message.forward.bundle")
        << q(R"({"source_room_id":"s1","source_msg_ids":[1,2],"target_room_id":"t1","request_id":"q1"})")
        << q("3");
    // The request id is the middle argument but the last key in the body.
    QTest::newRow("message.recall") << Call([](ImClient& c) {
        const ImMessageRecallResult result = awaitTask(c.recallMessage(12, q("rq"), q("r1")));
        return QStringLiteral("%1|%2").arg(result.messageId).arg(result.recalled);
    }) << Reply::json(200, R"({"room_id":"r1","message_id":12,"recalled":true})")
                                    << q("POST") << q("/im/message.recall")
                                    << q(R"({"room_id":"r1","message_id":12,"request_id":"rq"})")
                                    << q("12|1");
    // The key on the wire is msg_id, while a bad id is reported under the argument name messageId.
    QTest::newRow("message.transcript")
        << Call([](ImClient& c) { return dumped(awaitTask(c.voiceTranscript(12)).toJson()); })
        << Reply::json(200, R"({"status":"done","text":"hello"})") << q("POST") << q("/im/message.transcript")
        << q(R"({"msg_id":12})") << q(R"({"status":"done","text":"hello"})");
    QTest::newRow("message.listen") << Call([](ImClient& c) {
        return QString::number(awaitTask(c.markVoiceListened(12)));
    }) << Reply::json(200, R"({"listened":true})")
                                    << q("POST") << q("/im/message.listen") << q(R"({"msg_id":12})")
                                    << q("1");
    // Only a JSON true counts. The text "true" gives false rather than an error.
    QTest::newRow("message.listen text true")
        << Call([](ImClient& c) { return QString::number(awaitTask(c.markVoiceListened(12))); })
        << Reply::json(200, R"({"listened":"true"})") << q("POST") << q("/im/message.listen")
        << q(R"({"msg_id":12})") << q("0");

    // Profile.
    QTest::newRow("signature cleared")
        << Call([](ImClient& c) { return awaitTask(c.profileSignatureSet(q("  "))).value_or(q("<none>")); })
        << Reply::json(200, R"({"signature":null})") << q("POST") << q("/im/profile.signature.set")
        << q(R"({"signature":"  "})") << q("<none>");
    // The returned value is the server's, after trimming: " hi " becomes "hi".
    QTest::newRow("signature normalised")
        << Call([](ImClient& c) { return awaitTask(c.profileSignatureSet(q("hi"))).value_or(q("<none>")); })
        << Reply::json(200, R"({"signature":" hi "})") << q("POST") << q("/im/profile.signature.set")
        << q(R"({"signature":"hi"})") << q("hi");
    // When the reply names a URL, it wins over the one that was sent.
    QTest::newRow("avatar from reply")
        << Call([](ImClient& c) { return awaitTask(c.profileAvatarSet(q("https://a"))); })
        << Reply::json(200, R"({"avatar_url":"https://b"})") << q("POST") << q("/im/profile.avatar.set")
        << q(R"({"avatar_url":"https://a"})") << q("https://b");
    // With an empty reply there is no URL to read, so the one sent is returned.
    QTest::newRow("avatar as sent") << Call([](ImClient& c) {
        return awaitTask(c.profileAvatarSet(q("https://a")));
    }) << Reply::empty(200) << q("POST")
                                    << q("/im/profile.avatar.set") << q(R"({"avatar_url":"https://a"})")
                                    << q("https://a");

    // Push installations.
    QTest::newRow("push upsert")
        << Call([](ImClient& c) {
               // Only the ready flag is compared. The id 3.7 just has to pass the check that
               // refuses 0.9 in operationFailures(): its whole part is 3, not 0.
               return QString::number(awaitTask(c.upsertPushInstallation(sampleUpsert())).providerReady);
           })
        << Reply::json(200, R"({"installation_id":3.7,"provider_ready":true})") << q("POST")
        << q("/im/push.installation.upsert")
        << (q(R"({"app_instance_id":"app-1","platform":"macos","provider":"apns","token":"device-token","package_id":"","environment":"production","notification_sound_enabled":true,"revoke_lease":")") +
            QString(43, QLatin1Char('L')) + q(R"("})"))
        << q("1");
    // The instance id is trimmed, and the reply's flag is returned as the result.
    QTest::newRow("push revoke") << Call([](ImClient& c) {
        return QString::number(awaitTask(c.revokePushInstallation(q(" app-1 "))));
    }) << Reply::json(200, R"({"revoked":true})")
                                 << q("POST") << q("/im/push.installation.revoke")
                                 << q(R"({"app_instance_id":"app-1"})") << q("1");
    // An empty 200 reads as not revoked here. The lease variant treats the same reply as a
    // failure, see leaseRevocationFailures().
    QTest::newRow("push revoke empty reply")
        << Call([](ImClient& c) { return QString::number(awaitTask(c.revokePushInstallation(q("app-1")))); })
        << Reply::empty(200) << q("POST") << q("/im/push.installation.revoke")
        << q(R"({"app_instance_id":"app-1"})") << q("0");
}

// Runs one row from start to finish: a canned reply, a call, then checks on the result and on the
// single request that reached the server.
void TstImEndpoints::operations() {
    // The names given to QFETCH must match the column names, and the types must be the ones the
    // columns were added with.
    QFETCH(Call, call);
    QFETCH(Reply, reply);
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QString, body);
    QFETCH(QString, result);
    // Built anew for each row, which is why a request count of 1 and the token "tok-1" hold for
    // all of them.
    Fixture f;
    // Answers whatever arrives with the row's reply. A wrong method or path therefore shows up in
    // the comparisons below and not as a server error. The reply is captured by value, so the
    // handler does not depend on this function's locals.
    f.server.setHandler([reply](const FakeHttpServer::Request&) { return reply; });

    // The row's call waits for its task inside, so by the time it returns the request has been
    // recorded.
    QCOMPARE(call(*f.client), result);

    // Exactly one request: the operation was neither repeated nor preceded by another call to this
    // server.
    QCOMPARE(f.server.requestCount(), 1);
    const FakeHttpServer::Request request = f.server.lastRequest();
    QCOMPARE(QString::fromLatin1(request.method), method);
    QCOMPARE(QString::fromUtf8(request.target), target);
    QCOMPARE(QString::fromUtf8(request.body), body);
    // "tok-1" is the first token handed out by a fresh fetcher, so the operation used the
    // identity's token without a renewal.
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
    QCOMPARE(request.header("X-Room-Client"), QByteArray("vandrel"));
    // Content-Type must be there exactly when a body is expected, which for the bodyless POST of
    // "ws.ticket" means it is absent.
    QCOMPARE(request.hasHeader("Content-Type"), !body.isEmpty());
}

// Many rows pass several bad arguments at once. The expected name then pins which check comes
// first, so reordering the checks in the client breaks rows even if each check still works. An
// empty name stands for an error not tied to a single argument.
void TstImEndpoints::argumentsAreCheckedFirst_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    // Takes a task of any result type, waits for it and returns an empty string, so that different
    // operations fit the Call column. The rows capture it by copy because they run after this
    // function has returned.
    const auto run = [](auto task) {
        awaitTask(std::move(task));
        return QString();
    };
    using S = ImRoomSettingChange;
    const QString empty = q("must not be empty");
    // Hiding a room needs the last position the caller has seen. The next rows cover a negative
    // one and one given when the room is not being hidden.
    QTest::newRow("hide without position") << Call([run](ImClient& c) {
        return run(c.roomSetting(q("r1"), S{std::nullopt, std::nullopt, true, std::nullopt}));
    }) << q("observedLastSeq") << q("is required when hidden=true");
    QTest::newRow("negative position") << Call([run](ImClient& c) {
        return run(c.roomSetting(q("r1"), S{std::nullopt, std::nullopt, true, -1}));
    }) << q("observedLastSeq") << q("must be non-negative");
    QTest::newRow("position while showing") << Call([run](ImClient& c) {
        return run(c.roomSetting(q("r1"), S{std::nullopt, std::nullopt, false, 5}));
    }) << q("observedLastSeq") << q("is only valid when hidden=true");
    // An unset hidden flag is treated like false: a position is refused even though the change is
    // otherwise valid.
    QTest::newRow("position without hidden") << Call([run](ImClient& c) {
        return run(c.roomSetting(q("r1"), S{true, std::nullopt, std::nullopt, 5}));
    }) << q("observedLastSeq") << q("is only valid when hidden=true");
    QTest::newRow("blank agent") << Call([run](ImClient& c) { return run(c.agentDirectEnsure(q(" \t"))); })
                                 << q("agentId") << empty;
    // All three arguments are empty, and the room is the one reported although it comes last in
    // the call.
    QTest::newRow("add: room first") << Call([run](ImClient& c) {
        return run(c.agentRoomAdd(QString(), QString(), QString()));
    }) << q("roomId") << empty;
    QTest::newRow("add: request id") << Call([run](ImClient& c) {
        return run(c.agentRoomAdd(q("a"), q(" "), q("r")));
    }) << q("clientRequestId") << empty;
    // Here the number is checked before the ids: epoch 0 is reported although both ids are empty.
    QTest::newRow("remove: epoch before ids")
        << Call([run](ImClient& c) { return run(c.agentRoomRemove(QString(), 0, QString())); })
        << q("expectedMembershipEpoch") << q("must be positive");
    // The mode is matched with its case, so "Custom" is not "custom". An unknown mode and a
    // negative version share one message and carry no argument name.
    QTest::newRow("avatar: unknown mode") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), q("u"), q("q"), 0, q("Custom"), q("r")));
    }) << QString() << q("invalid Agent avatar request");
    QTest::newRow("avatar: negative version") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), std::nullopt, q("q"), -1, q("default"), q("r")));
    }) << QString() << q("invalid Agent avatar request");
    // Custom mode needs a URL with something other than spaces in it. This row and the next show
    // that blank and absent give the same error.
    QTest::newRow("avatar: custom blank") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), q("   "), q("q"), 0, q("custom"), q("r")));
    }) << q("avatarUrl") << empty;
    QTest::newRow("avatar: custom absent") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), std::nullopt, q("q"), 0, q("custom"), q("r")));
    }) << q("avatarUrl") << empty;
    QTest::newRow("avatar: default with url") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), q("u"), q("q"), 0, q("default"), q("r")));
    }) << q("avatarUrl") << q("must be absent");
    // Mode, version and URL are fine, while room, agent and request id are all blank. The room is
    // reported, so it is checked ahead of the other two.
    QTest::newRow("avatar: then the room") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(QString(), std::nullopt, QString(), 0, q("default"), q(" ")));
    }) << q("roomId") << empty;
    // The room is empty as well, so this row also pins that the number of ids is checked before
    // the room.
    QTest::newRow("invocations: none")
        << Call([run](ImClient& c) { return run(c.agentInvocationStatus(QString(), {})); })
        << q("triggerMsgIds") << q("must contain 1..100 ids");
    QTest::newRow("invocations: 101")
        << Call([run](ImClient& c) { return run(c.agentInvocationStatus(q("r"), range(101))); })
        << q("triggerMsgIds") << q("must contain 1..100 ids");
    // 100 ids are still within the limit, so the count check passes and the empty room is what
    // gets reported.
    QTest::newRow("invocations: room")
        << Call([run](ImClient& c) { return run(c.agentInvocationStatus(q(""), range(100))); }) << q("roomId")
        << empty;
    // The attempt is checked before the invocation id, which is empty here too. The next row uses
    // attempt 1 so that the id is reached.
    QTest::newRow("retry: attempt") << Call([run](ImClient& c) {
        return run(c.agentInvocationRetry(0, QString()));
    }) << q("expectedAttempt") << q("must be positive");
    QTest::newRow("retry: invocation")
        << Call([run](ImClient& c) { return run(c.agentInvocationRetry(1, q(" "))); }) << q("invocationId")
        << empty;
    QTest::newRow("group: request id")
        << Call([run](ImClient& c) { return run(c.roomCreateHumanGroup(q(" "), {q("a")}, q("t"))); })
        << q("clientRequestId") << empty;
    // One blank member refuses the whole call instead of being dropped. The error names "member",
    // while an empty list is reported as "members".
    QTest::newRow("group: blank member") << Call([run](ImClient& c) {
        return run(c.roomCreateHumanGroup(q("q"), {q("a"), q("  ")}, q("t")));
    }) << q("member") << empty;
    QTest::newRow("group: no members")
        << Call([run](ImClient& c) { return run(c.roomCreateHumanGroup(q("q"), {}, q("t"))); })
        << q("members") << empty;
    // This row and the next two fill in one argument at a time, which pins the order source room,
    // target room, request id.
    QTest::newRow("forward: source room")
        << Call([run](ImClient& c) { return run(c.forwardMessage(QString(), 1, q(" "), QString())); })
        << q("sourceRoomId") << empty;
    QTest::newRow("forward: target room")
        << Call([run](ImClient& c) { return run(c.forwardMessage(QString(), 1, q("s"), QString())); })
        << q("targetRoomId") << empty;
    QTest::newRow("forward: request id")
        << Call([run](ImClient& c) { return run(c.forwardMessage(QString(), 1, q("s"), q("t"))); })
        << q("requestId") << empty;
    // The id list is empty too, yet the source room is reported first.
    QTest::newRow("batch: source room before ids")
        << Call([run](ImClient& c) { return run(c.forwardBatch(q("q"), {}, QString(), q("t"))); })
        << q("sourceRoomId") << empty;
    QTest::newRow("batch: 101 ids") << Call([run](ImClient& c) {
        return run(c.forwardBatch(q("q"), range(101), q("s"), q("t")));
    }) << q("sourceMsgIds") << q("must contain 1..100 ids");
    // One id is enough for a batch, so the check moves on to the target room, which is reported
    // ahead of the equally empty request id.
    QTest::newRow("batch: target after ids")
        << Call([run](ImClient& c) { return run(c.forwardBatch(QString(), range(1), q("s"), QString())); })
        << q("targetRoomId") << empty;
    // A bundle needs at least two ids, so the single id that a batch accepts is refused here.
    QTest::newRow("bundle: one id") << Call([run](ImClient& c) {
        return run(c.forwardBundle(q("q"), range(1), q("s"), q("t")));
    }) << q("sourceMsgIds") << q("must contain 2..100 ids");
    // This row and the next two pin the order for a recall: message id, then room, then request
    // id.
    QTest::newRow("recall: message id")
        << Call([run](ImClient& c) { return run(c.recallMessage(0, QString(), QString())); })
        << q("messageId") << q("must be positive");
    QTest::newRow("recall: room") << Call([run](ImClient& c) {
        return run(c.recallMessage(1, QString(), q(" ")));
    }) << q("roomId") << empty;
    QTest::newRow("recall: request id")
        << Call([run](ImClient& c) { return run(c.recallMessage(1, QString(), q("r"))); }) << q("requestId")
        << empty;
    QTest::newRow("transcript") << Call([run](ImClient& c) { return run(c.voiceTranscript(0)); })
                                << q("messageId") << q("must be positive");
    QTest::newRow("listen") << Call([run](ImClient& c) { return run(c.markVoiceListened(-3)); })
                            << q("messageId") << q("must be positive");
    QTest::newRow("revoke") << Call([run](ImClient& c) { return run(c.revokePushInstallation(q(" "))); })
                            << q("appInstanceId") << empty;
    QTest::newRow("lease revoke: id")
        << Call([run](ImClient& c) { return run(c.revokePushInstallationWithLease(QString(), QString())); })
        << q("appInstanceId") << empty;
    // U+3000, the ideographic space, counts as blank, so trimming is not limited to ASCII spaces.
    // The instance id is valid so that the lease check is reached.
    QTest::newRow("lease revoke: lease")
        << Call([run](ImClient& c) { return run(c.revokePushInstallationWithLease(q("a"), q("\u3000"))); })
        << q("revokeLease") << empty;
}

// Expects the row's call to throw an ArgumentError with the given name and message. It does not
// matter whether the throw happens when the operation is called or when its task is awaited, since
// both take place inside the row's function.
void TstImEndpoints::argumentsAreCheckedFirst() {
    QFETCH(Call, call);
    QFETCH(QString, name);
    QFETCH(QString, message);
    Fixture f;

    try {
        call(*f.client);
        // QFAIL returns from the test, so the counts below are not looked at when no error was
        // thrown. An exception of another type escapes the handler and fails the row as well.
        QFAIL("no argument error");
    } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), name);
        QCOMPARE(error.message(), message);
    }
    // Neither a request nor a token exchange took place, so the arguments are checked even before
    // a token is looked up.
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(f.fetcher->exchanges, 0);
}

// Covers replies that arrive with status 200 but cannot be accepted, and one refusal by the
// server. The kind of exception matters: some operations raise ImApiException with kind unknown,
// others a format or wire type error.
void TstImEndpoints::operationFailures() {
    Fixture f;
    // Queues one reply for one POST path, so each call below needs its own answer() first. The
    // status is fixed at 200, which leaves the body as the sole reason to fail.
    const auto answer = [&f](const char* path, const char* body) {
        f.server.enqueue("POST", QString::fromLatin1(path), Reply::json(200, body));
    };

    answer("/im/group.create", R"({"room_id":"g1","phase":"pending"})");
    std::optional<ImApiException> failure =
        imFailureOf(f.client->roomCreateHumanGroup(q("q"), {q("staff:1")}, q("t")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::unknown);
    // No status is reported although the reply was a 200: the failure comes from the decoded
    // phase, not from HTTP.
    QCOMPARE(failure->status(), std::nullopt);
    QCOMPARE(failure->error(), std::optional<QString>(q("unexpected group phase")));

    answer("/im/message.transcript", R"({"text":"no status"})");
    failure = imFailureOf(f.client->voiceTranscript(3));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::unknown);
    QCOMPARE(failure->error(), std::optional<QString>(q("invalid voice transcript response")));

    // A missing signature key throws, while an explicit null is accepted as "no signature" in the
    // operations table.
    answer("/im/profile.signature.set", "{}");
    QVERIFY_THROWS_EXCEPTION(ImFormatError, awaitTask(f.client->profileSignatureSet(q("x"))));
    answer("/im/profile.signature.set", R"({"signature":5})");
    try {
        awaitTask(f.client->profileSignatureSet(q("x")));
        QFAIL("accepted a numeric signature");
    } catch (const ImFormatError& error) {
        QCOMPARE(error.message(), q("profile.signature.set invalid signature"));
    }

    // 0.9 loses its fraction and becomes 0, which is not a valid id and is reported as missing.
    // Rounding would have made it 1 and let it through.
    answer("/im/push.installation.upsert", R"({"installation_id":0.9,"provider_ready":true})");
    try {
        awaitTask(f.client->upsertPushInstallation(sampleUpsert()));
        QFAIL("accepted installation 0");
    } catch (const ImFormatError& error) {
        QCOMPARE(error.message(), q("push installation_id is missing"));
    }

    // Decoders' type errors pass through unchanged.
    f.server.enqueue("GET", q("/im/room.list.v2"),
                     Reply::json(200, R"({"rooms":[{"room_id":"a","last_seq":"12"}]})"));
    // "last_seq" holds the text "12". It is not converted to a number, and the bad field fails the
    // whole list, unlike a non-object room entry, which is skipped.
    QVERIFY_THROWS_EXCEPTION(ImWireTypeError, awaitTask(f.client->roomListV2()));
    answer("/im/agent.room.add", R"({"join_seq":"x"})");
    QVERIFY_THROWS_EXCEPTION(ImWireTypeError, awaitTask(f.client->agentRoomAdd(q("a"), q("q"), q("r"))));

    // Server refusals arrive as the pipeline made them.
    f.server.enqueue("POST", q("/im/message.recall"),
                     Reply::json(409, R"({"code":"message_not_recallable"})"));
    // The server's "code" text selects the error kind, and this refusal is not marked as
    // retriable.
    failure = imFailureOf(f.client->recallMessage(1, q("q"), q("r")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::messageNotRecallable);
    QVERIFY(!failure->isRetriable());
}

// A client made with leaseOnly() can revoke a push installation by its lease, with no token
// involved. Fixture is not used because it would build a bearer client, so the log is reset by
// hand.
void TstImEndpoints::leaseRevocationNeedsNoIdentity() {
    FakeHttpServer server;
    Log::resetForTesting();
    server.enqueue("POST", q("/im/push.installation.revoke.lease"), Reply::json(200, R"({"revoked":true})"));
    const std::shared_ptr<ImClient> client = ImClient::leaseOnly(server.url(q("/im")).toString(), kMetadata);

    // Both the instance id and the lease are trimmed, as the body below shows.
    QVERIFY(awaitTask(client->revokePushInstallationWithLease(q(" app-1 "), q(" lease "))));

    const FakeHttpServer::Request request = server.lastRequest();
    QCOMPARE(QString::fromUtf8(request.body), q(R"({"app_instance_id":"app-1","revoke_lease":"lease"})"));
    // The lease in the body is the sole proof sent, yet the usual protocol, Accept and
    // Content-Type headers are still expected.
    QVERIFY(!request.hasHeader("Authorization"));
    QCOMPARE(request.header("X-Room-Protocol-Version"), QByteArray("2"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // The ordinary pipeline is not open to a client without credentials.
    QVERIFY_THROWS_EXCEPTION(StateError, awaitTask(client->roomListV2()));
    // Still the one request from above: the refused roomListV2() failed before reaching the
    // server.
    QCOMPARE(server.requestCount(), 1);
    // Lets queued work run first, so a log line still on its way would be seen by the check that
    // follows.
    drainEvents();
    QVERIFY(loggedLines().isEmpty());
}

// Uses a bearer client on purpose: it has a token source, so the test can show that revoking by
// lease leaves it alone.
void TstImEndpoints::leaseRevocationFailures() {
    Fixture f;
    f.server.enqueue("POST", q("/im/push.installation.revoke.lease"), Reply::empty(200));
    std::optional<ImApiException> failure =
        imFailureOf(f.client->revokePushInstallationWithLease(q("a"), q("l")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::unknown);
    // Here the failure keeps the HTTP status 200, unlike the refused group phase in
    // operationFailures().
    QCOMPARE(failure->status(), std::optional<int>(200));

    // Valid JSON that is not an object gives false rather than an error; the true inside the array
    // is not picked up.
    f.server.enqueue("POST", q("/im/push.installation.revoke.lease"), Reply::json(200, "[true]"));
    QCOMPARE(awaitTask(f.client->revokePushInstallationWithLease(q("a"), q("l"))), false);

    f.server.enqueue("POST", q("/im/push.installation.revoke.lease"),
                     Reply::json(401, R"({"error":"lease expired"})").withHeader("Retry-After", "4"));
    // A 401 maps to sessionInvalid even without a token. The error text comes from the body and
    // the delay of 4 seconds from the Retry-After header.
    failure = imFailureOf(f.client->revokePushInstallationWithLease(q("a"), q("l")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::sessionInvalid);
    QCOMPARE(failure->error(), std::optional<QString>(q("lease expired")));
    QCOMPARE(failure->retryAfterSeconds(), std::optional<qint64>(4));

    // Never authorised, never resent, never logged; the identity's tokens are not touched.
    QCOMPARE(f.server.requestCount(), 3);
    QCOMPARE(f.fetcher->exchanges, 0);
    QVERIFY(loggedLines().isEmpty());
}

void TstImEndpoints::leaseRevocationWaitsFiveSeconds() {
    // The fake clock is installed before the fixture is built and, by reverse destruction, removed
    // after it is gone. Every part of the client therefore sees the same clock.
    FakeClock clock;
    ScopedClock scoped(clock);
    Fixture f;
    f.server.enqueue("POST", q("/im/push.installation.revoke.lease"), Reply::hang());

    // A bearer client waits 15 s for its own calls, but this one gives up after 5 s.
    QCoro::Task<bool> task = f.client->revokePushInstallationWithLease(q("a"), q("l"));
    // Time is moved only once the request has reached the server, so the wait being measured is
    // that of a call in flight.
    QVERIFY(f.server.waitForRequests(1));
    // One millisecond short of the limit: 4999 ms must leave the task pending, and the 1 ms added
    // below brings the total to exactly 5000 ms.
    clock.advance(4999ms);
    drainEvents();
    QVERIFY(!task.isReady());
    clock.advance(1ms);

    const std::optional<ImApiException> failure = imFailureOf(std::move(task));
    QVERIFY(failure);
    // Running out of time is reported as a network failure, since no reply ever came.
    QCOMPARE(failure->kind(), ImErrorKind::network);
    // The connection must close as well, which shows that the client drops the request instead of
    // just ceasing to wait for it.
    QVERIFY(waitFor([&] { return f.server.openConnectionCount() == 0; }));
}

// Follows a sign-out: a token is captured while it is cached, the cache is cleared, and the
// revoker still has to work with its own copy.
void TstImEndpoints::capturedRevokerKeepsTheToken() {
    Fixture f;
    // Nothing cached yet: nothing to capture, and nothing is sent to find out.
    QCOMPARE(f.client->capturePushRevoker(), nullptr);
    // Capturing looks at the cache alone. It must not start an exchange to obtain a token.
    QCOMPARE(f.fetcher->exchanges, 0);

    // Any authorised call would do here; its purpose is to bring "tok-1" into the cache.
    f.server.enqueue("GET", q("/im/profile.get"), Reply::json(200, "{}"));
    awaitTask(f.client->profileGet());
    const std::shared_ptr<PushInstallationRevoker> revoker = f.client->capturePushRevoker();
    QVERIFY(revoker);

    // Sign-out clears the identity's tokens; the captured token still revokes.
    f.cache->clear();
    f.server.enqueue("POST", q("/im/push.installation.revoke"), Reply::json(200, R"({"revoked":true})"));
    QVERIFY(awaitTask(revoker->revokePushInstallation(q("app-1"))));
    // Still the first token, although the cache was cleared before this request.
    QCOMPARE(f.server.lastRequest().header("Authorization"), QByteArray("Bearer tok-1"));

    // A rejected captured token is not renewed.
    f.server.setFallback("POST", q("/im/push.installation.revoke"), Reply::json(401, "{}"));
    // The fallback answers every further try with 401, so a repeated request would be counted
    // below rather than fail for want of a reply.
    const std::optional<ImApiException> failure = imFailureOf(revoker->revokePushInstallation(q("app-1")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::sessionInvalid);
    // One profile read, one accepted revocation and one rejected one. A renewal followed by a
    // second try would make it four.
    QCOMPARE(f.server.requestCount(), 3);
}

// Pins how much lifetime a token must have left to be captured, by stepping the fake clock across
// the limit.
void TstImEndpoints::capturedRevokerNeedsAFreshEnoughToken() {
    FakeClock clock;
    ScopedClock scoped(clock);
    Fixture f;
    f.server.setFallback("GET", q("/im/profile.get"), Reply::json(200, "{}"));
    awaitTask(f.client->profileGet()); // tok-1, valid for 3600 s

    // 3600 - 3593 leaves 7 s, which is enough. One second later 6 s remain and the capture is
    // refused, although the token has not expired yet.
    clock.advance(3593s);
    QVERIFY(f.client->capturePushRevoker() != nullptr);
    clock.advance(1s);
    QCOMPARE(f.client->capturePushRevoker(), nullptr);
}

// Checks the defaults and the base URL clean-up of the client's factory functions.
void TstImEndpoints::constructors() {
    Fixture f;
    QCOMPARE(f.client->requestTimeout(), 15s);
    // The fixture passed "/im/", so the trailing slash was removed.
    QCOMPARE(f.client->baseUrl(), f.server.url(q("/im")).toString());
    QCOMPARE(ImClient::leaseOnly(q(" https://im.example.com/im// "), kMetadata)->baseUrl(),
             q("https://im.example.com/im"));
    // The same 5 s that leaseRevocationWaitsFiveSeconds() measures on a bearer client, whose own
    // default is 15 s.
    QCOMPARE(ImClient::leaseOnly(q("https://im.example.com/im"), kMetadata)->requestTimeout(), 5s);
    // The factory itself has to throw; no request is made. The expected message ties this check to
    // builds in which that kind of session is disabled.
    try {
        ImClient::devSession(q("https://im.example.com/im"), kMetadata);
        QFAIL("a development session was built");
    } catch (const StateError& error) {
        QCOMPARE(error.message(), q("legacy IM session auth is disabled in release builds"));
    }
}

// Creates a QCoreApplication rather than a GUI one, which is enough for the event loop the network
// code needs. The .moc include has to follow because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TstImEndpoints)
#include "tst_im_endpoints.moc"
