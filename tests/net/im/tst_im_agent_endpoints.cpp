// The IM client's operations on agents, their rooms and their invocations: what each sends and how it reads
// the answer, and the argument rules checked before anything is sent.
#include "endpoint_test_support.h"

using namespace vandrel::testing::endpoints;

// The first table pairs a call with a scripted reply and lists the expected method, path and body,
// then a text drawn from the decoded result. The second pairs a call with the argument name and
// message its refusal must carry.
class TstImAgentEndpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void operations() { checkOperation(); }
    void argumentsAreCheckedFirst_data();
    void argumentsAreCheckedFirst() { checkArgumentsFirst(); }
};

// A row's lambda reduces the result to text, so the row covers just the fields that lambda reads.
// Rows that return "ok" check the request and that the reply decodes without an exception.
void TstImAgentEndpoints::operations_data()
{
    addOperationColumns();
    const QString none;

    // An absent cursor and an empty query are left out of the body, which leaves the limit alone.
    QTest::newRow("agent.list first page") << Call([](ImClient& c) {
        const ImAgentPage page = awaitTask(c.agentList(std::nullopt, 20, QString()));
        return QStringLiteral("%1|%2").arg(page.agents[0].agentId, page.nextCursor.value_or(q("<none>")));
    }) << Reply::json(200, R"({"agents":[{"agent_id":"a1"}],"next_cursor":"n"})")
                                           << q("POST") << q("/im/agent.list") << q(R"({"limit":20})")
                                           << q("a1|n");
    // An empty cursor counts as none and is dropped, but a query of one space is sent as it
    // stands. The reply's "agents" is a number instead of a list and reads as no agents, not as an
    // error.
    QTest::newRow("agent.list blank query, empty cursor") << Call([](ImClient& c) {
        return QString::number(awaitTask(c.agentList(QString(), 20, q(" "))).agents.size());
    }) << Reply::json(200, R"({"agents":5})") << q("POST") << q("/im/agent.list")
                                                          << q(R"({"query":" ","limit":20})") << q("0");
    QTest::newRow("agent.list search page") << Call([](ImClient& c) {
        return awaitTask(c.agentList(q("c9"), 5, q("bot"))).nextCursor.value_or(q("<none>"));
    }) << Reply::json(200, R"({"agents":[],"next_cursor":4})")
                                            << q("POST") << q("/im/agent.list")
                                            << q(R"({"query":"bot","cursor":"c9","limit":5})") << q("<none>");
    // The padding of " a1 " is stripped before the id goes into the body.
    QTest::newRow("agent.direct.ensure")
        << Call([](ImClient& c) { return awaitTask(c.agentDirectEnsure(q(" a1 "))).room.roomId; })
        << Reply::json(200, R"({"room":{"room_id":"d1","title":"x"},"agent_membership_epoch":3})")
        << q("POST") << q("/im/agent.direct.ensure") << q(R"({"agent_id":"a1"})") << q("d1");
    // The call takes agent, request id and room, while the body begins with the room. All three
    // are strings, so swapped arguments would still compile; the expected body is what reveals
    // them.
    QTest::newRow("agent.room.add") << Call([](ImClient& c) {
        awaitTask(c.agentRoomAdd(q("a1"), q("req-1"), q("r1")));
        return q("ok");
    }) << Reply::json(200, "{}") << q("POST")
                                    << q("/im/agent.room.add")
                                    << q(R"({"room_id":"r1","agent_id":"a1","client_request_id":"req-1"})")
                                    << q("ok");
    QTest::newRow("agent.room.remove")
        << Call([](ImClient& c) {
               awaitTask(c.agentRoomRemove(q("a1"), 4, q("r1")));
               return q("ok");
           })
        << Reply::json(200, R"({"removed":true,"leave_seq":9})") << q("POST") << q("/im/agent.room.remove")
        << q(R"({"room_id":"r1","agent_id":"a1","expected_membership_epoch":4})") << q("ok");
    // Agent, URL and room lose their padding on the way out. Version 0 is accepted here, whereas
    // the membership epoch of agentRoomRemove() must be at least 1.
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
    // In default mode a blank URL counts as absent: avatar_url disappears from the body and the
    // call goes through.
    QTest::newRow("agent.room.avatar.set default")
        << Call([](ImClient& c) {
               awaitTask(c.agentRoomAvatarSet(q("a1"), q("  "), q("req"), 2, q("default"), q("r1")));
               return q("ok");
           })
        << Reply::json(200, "{}") << q("POST") << q("/im/agent.room.avatar.set")
        << q(R"({"room_id":"r1","agent_id":"a1","mode":"default","expected_version":2,"client_request_id":"req"})")
        << q("ok");
    // The entry "x" is not an object and is skipped, while the entry without a status is kept, so
    // three entries yield i1 and i2.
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
    QTest::newRow("agent.invocation.retry") << Call([](ImClient& c) {
        return awaitTask(c.agentInvocationRetry(2, q("i1"))).invocation.invocationId;
    }) << Reply::json(200, R"({"applied":true,"invocation":{"invocation_id":"i1"}})")
                                            << q("POST") << q("/im/agent.invocation.retry")
                                            << q(R"({"invocation_id":"i1","expected_attempt":2})") << q("i1");
}

// Several rows break more than one rule at once. The name they expect then shows which check comes
// first, so reordering checks in the client changes these results.
void TstImAgentEndpoints::argumentsAreCheckedFirst_data()
{
    addArgumentColumns();
    // Generic because the operations return tasks of different types. The result is dropped, since
    // these rows expect an exception, and the empty text only satisfies Call.
    const auto run = [](auto task) {
        awaitTask(std::move(task));
        return QString();
    };
    const QString empty = q("must not be empty");

    QTest::newRow("blank agent") << Call([run](ImClient& c) { return run(c.agentDirectEnsure(q(" \t"))); })
                                 << q("agentId") << empty;
    // All three arguments are empty, and the room is the one reported.
    QTest::newRow("add: room first") << Call([run](ImClient& c) {
        return run(c.agentRoomAdd(QString(), QString(), QString()));
    }) << q("roomId") << empty;
    QTest::newRow("add: request id") << Call([run](ImClient& c) {
        return run(c.agentRoomAdd(q("a"), q(" "), q("r")));
    }) << q("clientRequestId") << empty;
    // The epoch and both ids are wrong here; the number is checked before either id.
    QTest::newRow("remove: epoch before ids")
        << Call([run](ImClient& c) { return run(c.agentRoomRemove(QString(), 0, QString())); })
        << q("expectedMembershipEpoch") << q("must be positive");
    // The mode is matched with regard to case, so "Custom" is unknown. A bad mode and a negative
    // version share one message about the request as a whole.
    QTest::newRow("avatar: unknown mode") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), q("u"), q("q"), 0, q("Custom"), q("r")));
    }) << QString() << q("invalid Agent avatar request");
    QTest::newRow("avatar: negative version") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), std::nullopt, q("q"), -1, q("default"), q("r")));
    }) << QString() << q("invalid Agent avatar request");
    QTest::newRow("avatar: custom blank") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), q("   "), q("q"), 0, q("custom"), q("r")));
    }) << q("avatarUrl") << empty;
    QTest::newRow("avatar: custom absent") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), std::nullopt, q("q"), 0, q("custom"), q("r")));
    }) << q("avatarUrl") << empty;
    // A URL with text in it is refused in default mode; the blank one in the operations table is
    // let through.
    QTest::newRow("avatar: default with url") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(q("a"), q("u"), q("q"), 0, q("default"), q("r")));
    }) << q("avatarUrl") << q("must be absent");
    // Mode and URL agree here, so the checks move on to the ids. Agent, request id and room are
    // all blank, and the room is reported.
    QTest::newRow("avatar: then the room") << Call([run](ImClient& c) {
        return run(c.agentRoomAvatarSet(QString(), std::nullopt, QString(), 0, q("default"), q(" ")));
    }) << q("roomId") << empty;
    // The room is empty as well, which shows that the size of the id list is checked before it.
    QTest::newRow("invocations: none")
        << Call([run](ImClient& c) { return run(c.agentInvocationStatus(QString(), {})); })
        << q("triggerMsgIds") << q("must contain 1..100 ids");
    QTest::newRow("invocations: 101")
        << Call([run](ImClient& c) { return run(c.agentInvocationStatus(q("r"), range(101))); })
        << q("triggerMsgIds") << q("must contain 1..100 ids");
    // Exactly 100 ids pass the size check, so the call gets as far as the empty room.
    QTest::newRow("invocations: room")
        << Call([run](ImClient& c) { return run(c.agentInvocationStatus(q(""), range(100))); }) << q("roomId")
        << empty;
    // Attempt 0 is reported ahead of the empty invocation id. The next row uses 1, the lowest
    // accepted attempt, to reach the id check.
    QTest::newRow("retry: attempt") << Call([run](ImClient& c) {
        return run(c.agentInvocationRetry(0, QString()));
    }) << q("expectedAttempt") << q("must be positive");
    QTest::newRow("retry: invocation")
        << Call([run](ImClient& c) { return run(c.agentInvocationRetry(1, q(" "))); }) << q("invocationId")
        << empty;
}

QTEST_GUILESS_MAIN(TstImAgentEndpoints)
#include "tst_im_agent_endpoints.moc"
