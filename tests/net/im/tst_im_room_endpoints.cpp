// The IM client's operations on rooms, their history, members, live tickets, read positions and settings,
// group creation: what each sends and how it reads the answer, and the argument rules checked before anything
// is sent.
#include "endpoint_test_support.h"

using namespace vandrel::testing::endpoints;

// Qt Test pairs a slot with the data function of the same name plus "_data" and runs the slot once
// per row. Both slots hand their work to a shared check from the support header, so the rows below
// are where these cases differ from one another. Renaming a slot without its data function would
// leave the check without rows.
class TstImRoomEndpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void operations() { checkOperation(); }
    void argumentsAreCheckedFirst_data();
    void argumentsAreCheckedFirst() { checkArgumentsFirst(); }
};

// Each row gives a call that boils its result down to text, the canned reply, the expected method,
// target and body, and the text the call should produce. The values must follow the column order
// set by addOperationColumns().
void TstImRoomEndpoints::operations_data()
{
    addOperationColumns();
    // Stands in the body column of rows whose request should carry no body, the POST for a ticket
    // among them.
    const QString none;

    // The bare 7 among the rooms is not an object and is dropped without failing the reply, so the
    // result reads version 2, one room, id r1.
    QTest::newRow("room.list.v2") << Call([](ImClient& c) {
        const ImRoomListV2 list = awaitTask(c.roomListV2());
        return QStringLiteral("%1|%2|%3")
            .arg(list.schemaVersion)
            .arg(list.rooms.size())
            .arg(list.rooms[0].roomId);
    }) << Reply::json(200, R"({"schema_version":2,"server_time":"t","rooms":[{"room_id":"r1"},7]})")
                                  << q("GET") << q("/im/room.list.v2") << none << q("2|1|r1");
    // No earlier position is passed, so before_seq stays out of the query altogether. The flag
    // prints as 1, which gives "1|1" for one message with more to come.
    QTest::newRow("history.paginate latest") << Call([](ImClient& c) {
        const ImHistoryPage page = awaitTask(c.historyPaginate(q("r1"), 30));
        return QStringLiteral("%1|%2").arg(page.messages.size()).arg(page.hasMore);
    }) << Reply::json(200, R"({"messages":[{"room_seq":3}],"has_more":true})")
                                             << q("GET") << q("/im/history.paginate?room_id=r1&limit=30")
                                             << none << q("1|1");
    // The space in the room id must be percent-encoded, and the third argument, 99, becomes
    // before_seq ahead of the limit. A reply that is an array instead of an object reads as a page
    // without messages, not as a failure.
    QTest::newRow("history.paginate before") << Call([](ImClient& c) {
        return QString::number(awaitTask(c.historyPaginate(q("r 1"), 20, 99)).messages.size());
    }) << Reply::json(200, "[]") << q("GET") << q("/im/history.paginate?room_id=r%201&before_seq=99&limit=20")
                                             << none << q("0");
    // The reply is a bare array here. The stray 3 is skipped and the members around it keep their
    // order.
    QTest::newRow("member.list") << Call([](ImClient& c) {
        QStringList principals;
        for (const ImMember& member : awaitTask(c.memberList(q("r1"))))
            principals.append(member.principal);
        return principals.join(QLatin1Char(','));
    }) << Reply::json(200, R"([{"principal":"staff:1"},3,{"principal":"agent:a"}])")
                                 << q("GET") << q("/im/member.list?room_id=r1") << none
                                 << q("staff:1,agent:a");
    // Members wrapped in an object are not looked for: the result is an empty list, and no
    // exception is thrown.
    QTest::newRow("member.list object reply")
        << Call([](ImClient& c) { return QString::number(awaitTask(c.memberList(q("r1"))).size()); })
        << Reply::json(200, R"({"members":[{"principal":"staff:1"}]})") << q("GET")
        << q("/im/member.list?room_id=r1") << none << q("0");
    QTest::newRow("bundle detail") << Call([](ImClient& c) {
        const ImBundleDetail detail = awaitTask(c.bundleDetail(77));
        return QStringLiteral("%1|%2").arg(detail.title).arg(detail.count);
    }) << Reply::json(200, R"({"title":"T","count":2,"items":[]})")
                                   << q("GET") << q("/im/message.forward.bundle.detail?message_id=77") << none
                                   << q("T|2");
    // The room id travels in the query although this is a POST, and no body goes with it.
    QTest::newRow("ws.ticket") << Call([](ImClient& c) {
        const ImWsTicket ticket = awaitTask(c.wsTicket(q("r1")));
        return QStringLiteral("%1|%2").arg(ticket.ticket).arg(ticket.expiresInSeconds);
    }) << Reply::json(200, R"({"ticket":"tk","expires_in_seconds":30})")
                               << q("POST") << q("/im/ws.ticket?room_id=r1") << none << q("tk|30");
    // The reply holds no fields at all, so the room id and the read position in the result come
    // from the arguments, r1 and 40. The unread count falls back to 0 and the two mention
    // positions to null.
    QTest::newRow("room.read")
        << Call([](ImClient& c) { return dumped(awaitTask(c.roomRead(q("r1"), 40)).toJson()); })
        << Reply::json(200, "{}") << q("POST") << q("/im/room.read") << q(R"({"room_id":"r1","seq":40})")
        << q(R"({"room_id":"r1","last_read_seq":40,"unread_message_count":0,"mention_me_unread_seq":null,"mention_all_unread_seq":null})");
    // The change is filled by position: pinned, muted, hidden, observed position. An unset field
    // is left out of the body, while an explicit false is sent, so the server can tell "leave as
    // is" from "switch off". The reply names no hidden flag, which then reads as false.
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
    // Position 0 is a real value and must be sent: testing it for truth instead of presence would
    // lose it. It is also the lowest one accepted, as -1 is refused in the argument rows below.
    QTest::newRow("room.setting hide at 0")
        << Call([](ImClient& c) {
               return QString::number(
                   awaitTask(c.roomSetting(q("r1"), ImRoomSettingChange{true, std::nullopt, true, 0}))
                       .hidden);
           })
        << Reply::json(200, R"({"room_id":"r1","hidden":true})") << q("POST") << q("/im/room.setting")
        << q(R"({"room_id":"r1","pinned":true,"hidden":true,"observed_last_seq":0})") << q("1");
    // Showing a room again needs no position, unlike hiding it. The empty reply leaves the flag at
    // false, printed as 0.
    QTest::newRow("room.setting explicit false hidden") << Call([](ImClient& c) {
        return QString::number(
            awaitTask(
                c.roomSetting(q("r1"), ImRoomSettingChange{std::nullopt, std::nullopt, false, std::nullopt}))
                .hidden);
    }) << Reply::json(200, "{}") << q("POST") << q("/im/room.setting")
                                                        << q(R"({"room_id":"r1","hidden":false})") << q("0");
    QTest::newRow("direct.ensure") << Call([](ImClient& c) {
        return dumped(awaitTask(c.directEnsure(q("staff:9"))).toJson());
    }) << Reply::json(200, R"({"room_id":"d9","created":true})")
                                   << q("POST") << q("/im/direct.ensure") << q(R"({"target":"staff:9"})")
                                   << q(R"({"room_id":"d9","created":true})");
    // The request id and the members are trimmed, but the title keeps its spaces. Duplicates are
    // judged on the trimmed text: " staff:1" and "staff:1" become one entry, and "staff:2 "
    // follows as "staff:2".
    QTest::newRow("group.create")
        << Call([](ImClient& c) {
               return awaitTask(c.roomCreateHumanGroup(
                                    q(" req "), {q(" staff:1"), q("staff:1"), q("staff:2 ")}, q(" Team ")))
                   .roomId;
           })
        << Reply::json(200, R"({"room_id":"g1","phase":"active","created_at":"x"})") << q("POST")
        << q("/im/group.create")
        << q(R"({"title":" Team ","members":["staff:1","staff:2"],"client_request_id":"req"})") << q("g1");
}

// Each row gives a call that must be refused, the argument the error names and the error's
// message. There is no reply column, since nothing should reach the server.
void TstImRoomEndpoints::argumentsAreCheckedFirst_data()
{
    addArgumentColumns();
    // Awaits a task of whatever result type and returns a string only to fit Call. A refused call
    // throws out of awaitTask, so the return is not reached. The rows capture this lambda by copy
    // because they run after this function has returned.
    const auto run = [](auto task) {
        awaitTask(std::move(task));
        return QString();
    };
    using S = ImRoomSettingChange;
    const QString empty = q("must not be empty");

    QTest::newRow("hide without position") << Call([run](ImClient& c) {
        return run(c.roomSetting(q("r1"), S{std::nullopt, std::nullopt, true, std::nullopt}));
    }) << q("observedLastSeq") << q("is required when hidden=true");
    QTest::newRow("negative position") << Call([run](ImClient& c) {
        return run(c.roomSetting(q("r1"), S{std::nullopt, std::nullopt, true, -1}));
    }) << q("observedLastSeq") << q("must be non-negative");
    QTest::newRow("position while showing") << Call([run](ImClient& c) {
        return run(c.roomSetting(q("r1"), S{std::nullopt, std::nullopt, false, 5}));
    }) << q("observedLastSeq") << q("is only valid when hidden=true");
    // Pinning alone does not justify a position: an unset hidden is treated like false, so the
    // message is the same as in the row above.
    QTest::newRow("position without hidden") << Call([run](ImClient& c) {
        return run(c.roomSetting(q("r1"), S{true, std::nullopt, std::nullopt, 5}));
    }) << q("observedLastSeq") << q("is only valid when hidden=true");
    // A single space counts as empty because the id is trimmed first. The error uses the
    // argument's name, not the client_request_id key of the request body.
    QTest::newRow("group: request id")
        << Call([run](ImClient& c) { return run(c.roomCreateHumanGroup(q(" "), {q("a")}, q("t"))); })
        << q("clientRequestId") << empty;
    // One blank entry refuses the whole call, even beside a valid "a"; it is not silently dropped.
    // The error names "member" for a bad entry and "members" for an empty list.
    QTest::newRow("group: blank member") << Call([run](ImClient& c) {
        return run(c.roomCreateHumanGroup(q("q"), {q("a"), q("  ")}, q("t")));
    }) << q("member") << empty;
    QTest::newRow("group: no members")
        << Call([run](ImClient& c) { return run(c.roomCreateHumanGroup(q("q"), {}, q("t"))); })
        << q("members") << empty;
}

// Starts the tests on a QCoreApplication, which supplies an event loop without needing a display.
// The moc output is included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstImRoomEndpoints)
#include "tst_im_room_endpoints.moc"
