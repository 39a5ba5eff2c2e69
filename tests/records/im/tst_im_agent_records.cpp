/*
 * Checks how agent, invocation and room replies are decoded from JSON and, where a record can be
 * written back, how it is encoded. Two kinds of bad input are kept apart throughout: a missing,
 * null or wrongly typed optional or text member falls back to a default, whereas text in a numeric
 * member throws ImWireTypeError and fails the entire reply. List decoders skip entries that are no
 * objects. Data slots supply the JSON and expected results, and the matching slots decode and
 * compare; no state is shared between tests.
 */
#include "records/im/im_agent_records.h"
#include "records/im/im_room_records.h"

#include "im_record_test_support.h"

#include <QTest>

#include <functional>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using ShapeCheck = std::function<void(const Json&)>;

} // namespace

// Lets the test columns carry these types, since row values travel through Qt's meta-type system.
// The macro specialises a Qt template and so has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(ImAgentInvocationStatusKind)
Q_DECLARE_METATYPE(ShapeCheck)

class TestImAgentRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void invocationStatus_data();
    void invocationStatus();
    void invocationEncoding_data();
    void invocationEncoding();
    void invocationStatusReply();
    void retryResult();
    void agentEncoding_data();
    void agentEncoding();
    void agentPage_data();
    void agentPage();
    void roomReplies();
    void shapeOnlyReplies_data();
    void shapeOnlyReplies();
};

// Polling depends on the status alone: queued and running need it whatever the retryable flag
// says. Retrying needs both, a failed status and retryable true, so the flag on a cancelled,
// succeeded or running invocation has no effect.
void TestImAgentRecords::invocationStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("retryable");
    QTest::addColumn<ImAgentInvocationStatusKind>("kind");
    QTest::addColumn<bool>("needsPolling");
    QTest::addColumn<bool>("canRetry");

    using K = ImAgentInvocationStatusKind;
    QTest::newRow("failed, retryable") << "failed" << true << K::failed << false << true;
    QTest::newRow("failed, not retryable") << "failed" << false << K::failed << false << false;
    QTest::newRow("cancelled, retryable") << "cancelled" << true << K::cancelled << false << false;
    QTest::newRow("succeeded, retryable") << "succeeded" << true << K::succeeded << false << false;
    QTest::newRow("queued") << "queued" << false << K::queued << true << false;
    QTest::newRow("running") << "running" << true << K::running << true << false;
    // Status text is matched exactly. Another case, padding or empty text gives unknown, which is
    // neither polled nor retried, even with retryable true as in the next row.
    QTest::newRow("capitalised running") << "Running" << false << K::unknown << false << false;
    QTest::newRow("capitalised failed") << "FAILED" << true << K::unknown << false << false;
    QTest::newRow("padded") << " queued" << false << K::unknown << false << false;
    QTest::newRow("empty") << "" << true << K::unknown << false << false;
}

void TestImAgentRecords::invocationStatus()
{
    QFETCH(QString, status);
    QFETCH(bool, retryable);
    QFETCH(ImAgentInvocationStatusKind, kind);
    QFETCH(bool, needsPolling);
    QFETCH(bool, canRetry);

    // Only the two members under test are set; the numeric ones are absent, which decodes without
    // an error.
    Json object = Json::object();
    object["status"] = status.toStdString();
    object["retryable"] = retryable;
    const ImAgentInvocation invocation = ImAgentInvocation::fromJson(object);
    QCOMPARE(invocation.statusKind(), kind);
    QCOMPARE(invocation.needsPolling(), needsPolling);
    QCOMPARE(invocation.canRetry(), canRetry);
}

// Members such as wait_reason, failure_code, retry_after_at and the reply numbers are written only
// when they hold a value, while the basic members are always written. The first four inputs
// already list their keys in the encoder's order, so they can serve as their own expected output.
void TestImAgentRecords::invocationEncoding_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("encoded"); // empty: exactly the input

    QTest::newRow("running, nothing optional")
        << R"({"invocation_id":"inv-1","trigger_msg_id":100,"trigger_room_seq":20,"agent_id":"a1","agent_membership_epoch":2,"status":"running","attempt":1,"retryable":false,"updated_at":"2024-05-01T00:00:00Z"})"
        << "";
    // updated_at is empty text here and must still be written: for a basic member, empty is a
    // value and not a reason to leave the key out.
    QTest::newRow("queued with wait reason")
        << R"({"invocation_id":"inv-2","trigger_msg_id":1,"trigger_room_seq":2,"agent_id":"a1","agent_membership_epoch":1,"status":"queued","wait_reason":"busy","attempt":1,"retryable":false,"updated_at":""})"
        << "";
    QTest::newRow("failed with code and retry time")
        << R"({"invocation_id":"inv-3","trigger_msg_id":1,"trigger_room_seq":2,"agent_id":"a1","agent_membership_epoch":1,"status":"failed","attempt":2,"retryable":true,"failure_code":"timeout","retry_after_at":"2024-05-01T00:01:00Z","updated_at":"x"})"
        << "";
    QTest::newRow("succeeded with reply")
        << R"({"invocation_id":"inv-4","trigger_msg_id":1,"trigger_room_seq":2,"agent_id":"a1","agent_membership_epoch":1,"status":"succeeded","attempt":1,"retryable":false,"reply_msg_id":101,"reply_room_seq":21,"updated_at":"x"})"
        << "";
    // Shows the lenient side in one row: the number 7 is no failure code and is dropped, "true" as
    // text is not true, 1.9 is cut to 1, and absent basic members come out as empty text or 0.
    QTest::newRow("nulls and wrong types are omitted")
        << R"({"updated_at":"x","reply_msg_id":null,"failure_code":7,"wait_reason":null,"retryable":"true","attempt":1.9})"
        << R"({"invocation_id":"","trigger_msg_id":0,"trigger_room_seq":0,"agent_id":"","agent_membership_epoch":0,"status":"","attempt":1,"retryable":false,"updated_at":"x"})";
}

void TestImAgentRecords::invocationEncoding()
{
    QFETCH(QString, json);
    QFETCH(QString, encoded);
    const ImAgentInvocation invocation = ImAgentInvocation::fromJson(js(json));
    // An empty expectation stands for the input itself, which is parsed and dumped again first so
    // that both sides have the same formatting.
    checkReencodes(invocation, encoded.isEmpty() ? dumped(js(json)) : encoded);
}

// The "x" between the two objects is skipped without an error, so "b" is at index 1 in the decoded
// list but still at index 2 in the raw JSON.
void TestImAgentRecords::invocationStatusReply()
{
    const Json reply = js(R"({"invocations":[{"invocation_id":"a","status":"queued"},"x",
                                             {"invocation_id":"b","status":"succeeded"}]})");
    const QList<ImAgentInvocation> invocations = ImAgentInvocation::listFromStatusReply(reply);
    QCOMPARE(invocations.size(), 2);
    QCOMPARE(invocations.at(0).invocationId, QStringLiteral("a"));
    QVERIFY(invocations.at(0).needsPolling());
    QCOMPARE(invocations.at(1).invocationId, QStringLiteral("b"));

    // A reply of the wrong shape, whether in the member or at the top level, reads as an empty
    // list and does not throw.
    QVERIFY(ImAgentInvocation::listFromStatusReply(js(R"({"invocations":{}})")).isEmpty());
    QVERIFY(ImAgentInvocation::listFromStatusReply(js(R"([{"invocation_id":"a"}])")).isEmpty());
    for (const char* key : {"trigger_msg_id", "trigger_room_seq", "agent_membership_epoch", "attempt",
                            "reply_msg_id", "reply_room_seq"}) {
        // A fresh copy for each key keeps exactly one member broken at a time, so no key can pass
        // on the strength of another. Index 2 is the raw position of "b"; one bad entry must fail
        // the list, not just drop out of it.
        Json broken = reply;
        broken["invocations"][2][key] = "1";
        QVERIFY_THROWS_EXCEPTION(ImWireTypeError, ImAgentInvocation::listFromStatusReply(broken));
    }
}

void TestImAgentRecords::retryResult()
{
    // Without an invocation object the result still holds a default invocation. Its unknown status
    // matters: it keeps callers from polling or retrying something that has no id.
    for (const char* reply : {"{}", R"({"applied":true})", R"({"applied":false,"invocation":"x"})"}) {
        const ImAgentInvocation invocation = ImAgentInvocationRetryResult::fromJson(js(reply)).invocation;
        QCOMPARE(invocation.statusKind(), ImAgentInvocationStatusKind::unknown);
        QVERIFY(!invocation.needsPolling());
        QVERIFY(!invocation.canRetry());
        QCOMPARE(invocation.invocationId, QString());
    }
    const ImAgentInvocationRetryResult applied = ImAgentInvocationRetryResult::fromJson(
        js(R"({"applied":true,"invocation":{"invocation_id":"inv-9","status":"queued","attempt":3}})"));
    QCOMPARE(applied.invocation.invocationId, QStringLiteral("inv-9"));
    QCOMPARE(applied.invocation.attempt, qint64(3));
    QVERIFY(applied.invocation.needsPolling());
    // A number sent as text is not forgiven inside the nested invocation either; the error passes
    // through the outer decoder.
    QVERIFY_THROWS_EXCEPTION(ImWireTypeError,
                             ImAgentInvocationRetryResult::fromJson(js(R"({"invocation":{"attempt":"3"}})")));
}

void TestImAgentRecords::agentEncoding_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("full")
        << R"({"agent_id":"a1","display_name":"报价助手","avatar_url":"cdn.example/a1.png","runtime_kind":"hosted","shared":true,"visibility_version":3})"
        << R"({"agent_id":"a1","display_name":"报价助手","avatar_url":"cdn.example/a1.png","runtime_kind":"hosted","shared":true,"visibility_version":3})";
    // avatar_url is the one optional member: null removes the key, leaving five. runtime_kind is
    // kept although it is empty, and the version 2.5 is cut to 2.
    QTest::newRow("no avatar: five keys")
        << R"({"agent_id":"a2","display_name":"跟单","avatar_url":null,"runtime_kind":"","shared":"true","visibility_version":2.5})"
        << R"({"agent_id":"a2","display_name":"跟单","runtime_kind":"","shared":false,"visibility_version":2})";
    QTest::newRow("empty")
        << "{}"
        << R"({"agent_id":"","display_name":"","runtime_kind":"","shared":false,"visibility_version":0})";
}

void TestImAgentRecords::agentEncoding()
{
    QFETCH(QString, json);
    QFETCH(QString, encoded);
    const ImAgent agent = ImAgent::fromJson(js(json));
    checkReencodes(agent, encoded);
}

void TestImAgentRecords::agentPage_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("agentIds");
    // The marker tells a missing cursor from an empty one, which a plain empty string in this
    // column could not.
    QTest::addColumn<QString>("cursor"); // "<null>" for none
    QTest::addColumn<bool>("fails");

    // The 3 in the list is no object and is skipped, leaving a1 and a2.
    QTest::newRow("page with cursor")
        << R"({"agents":[{"agent_id":"a1"},3,{"agent_id":"a2"}],"next_cursor":"c2"})"
        << QStringList{"a1", "a2"} << "c2" << false;
    QTest::newRow("last page") << R"({"agents":[{"agent_id":"a1"}],"next_cursor":null})" << QStringList{"a1"}
                               << "<null>" << false;
    // Both members have the wrong type, yet the page decodes: no agents and no cursor, which reads
    // like an empty last page.
    QTest::newRow("agents not an array, numeric cursor")
        << R"({"agents":{"agent_id":"a1"},"next_cursor":5})" << QStringList() << "<null>" << false;
    // The first agent is fine, but no partial page is returned once the second fails. The id and
    // cursor columns are fillers here, as the test returns before reading them.
    QTest::newRow("text version fails the page")
        << R"({"agents":[{"agent_id":"a1"},{"agent_id":"a2","visibility_version":"1"}],"next_cursor":"c"})"
        << QStringList() << "" << true;
}

void TestImAgentRecords::agentPage()
{
    QFETCH(QString, json);
    QFETCH(QStringList, agentIds);
    QFETCH(QString, cursor);
    QFETCH(bool, fails);
    // Failing rows must leave here; decoding once more below, outside the macro, would let the
    // exception escape the test.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(ImWireTypeError, ImAgentPage::fromJson(js(json)));
        return;
    }
    const ImAgentPage page = ImAgentPage::fromJson(js(json));
    QStringList ids;
    for (const ImAgent& agent : page.agents)
        ids << agent.agentId;
    QCOMPARE(ids, agentIds);
    QCOMPARE(page.nextCursor.value_or(QStringLiteral("<null>")), cursor);
}

void TestImAgentRecords::roomReplies()
{
    // Unknown members such as "extra" are not carried along, so encoding gives only the known
    // keys.
    const ImDirectRoom direct = ImDirectRoom::fromJson(js(R"({"room_id":"d1","created":true,"extra":1})"));
    QCOMPARE(dumped(direct.toJson()), QStringLiteral(R"({"room_id":"d1","created":true})"));
    QCOMPARE(dumped(ImDirectRoom::fromJson(js(R"({"room_id":1,"created":"yes"})")).toJson()),
             QStringLiteral(R"({"room_id":"","created":false})"));

    // The input keys are in another order than the expected output, which shows that the encoder
    // sets the order and does not echo the reply.
    const ImCreatedRoom group = ImCreatedRoom::fromJson(
        js(R"({"created_at":"2024-05-01T00:00:00Z","phase":"active","room_id":"g1"})"));
    QCOMPARE(dumped(group.toJson()),
             QStringLiteral(R"({"room_id":"g1","phase":"active","created_at":"2024-05-01T00:00:00Z"})"));

    const ImAgentDirectResult agentRoom = ImAgentDirectResult::fromJson(js(
        R"({"room":{"room_id":"ar1","title":"助手","room_type":"direct","scene":"chat","phase":"active"},"agent_membership_epoch":1})"));
    QCOMPARE(agentRoom.room.roomId, QStringLiteral("ar1"));
    // A null epoch and a missing or non-object room are tolerated and give an empty room id, so
    // callers have to check the id before they open the room.
    QCOMPARE(ImAgentDirectResult::fromJson(js(R"({"agent_membership_epoch":null})")).room.roomId, QString());
    QCOMPARE(ImAgentDirectResult::fromJson(js(R"({"room":"ar1"})")).room.roomId, QString());
    // The room is usable here, but the text epoch still fails the reply: the number is checked
    // even though the tests read nothing but the room.
    QVERIFY_THROWS_EXCEPTION(
        ImWireTypeError,
        ImAgentDirectResult::fromJson(js(R"({"room":{"room_id":"ar1"},"agent_membership_epoch":"1"})")));
}

// These decoders are judged only by whether they throw; the decoded values are discarded. Wrapping
// them in one function type lets a single column choose the decoder and a single test drive all
// three.
void TestImAgentRecords::shapeOnlyReplies_data()
{
    QTest::addColumn<ShapeCheck>("decode");
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("fails");

    const ShapeCheck add = [](const Json& j) { ImAgentRoomAddResult::fromJson(j); };
    const ShapeCheck remove = [](const Json& j) { ImAgentRoomRemoveResult::fromJson(j); };
    const ShapeCheck avatar = [](const Json& j) { ImAgentRoomAvatarResult::fromJson(j); };

    QTest::newRow("add: empty") << add << "{}" << false;
    // Numbers pass, and so do absent members in the row above. The same join_seq as text, "30",
    // fails in the next row, as does a boolean epoch.
    QTest::newRow("add: numbers") << add << R"({"agent_membership_epoch":2,"join_seq":30})" << false;
    QTest::newRow("add: text join seq") << add << R"({"agent_membership_epoch":2,"join_seq":"30"})" << true;
    QTest::newRow("add: bool epoch") << add << R"({"agent_membership_epoch":true})" << true;
    // "removed" is not checked at all, so text passes where a boolean would be expected; a null
    // leave_seq counts as absent.
    QTest::newRow("remove: removed flag of any type")
        << remove << R"({"removed":"yes","leave_seq":null})" << false;
    QTest::newRow("remove: text leave seq") << remove << R"({"removed":true,"leave_seq":"9"})" << true;
    QTest::newRow("avatar: full")
        << avatar
        << R"({"room_id":"r1","agent_id":"a1","effective_avatar_url":"u","customized":true,"profile_version":3,"system_room_seq":40,"replayed":false})"
        << false;
    QTest::newRow("avatar: text version") << avatar << R"({"profile_version":"3"})" << true;
    QTest::newRow("avatar: object seq") << avatar << R"({"system_room_seq":{}})" << true;
}

void TestImAgentRecords::shapeOnlyReplies()
{
    QFETCH(ShapeCheck, decode);
    QFETCH(QString, json);
    QFETCH(bool, fails);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(ImWireTypeError, decode(js(json)));
        return;
    }
    // Turns an unexpected decoding error into a test failure that shows the decoder's own message.
    try {
        decode(js(json));
    } catch (const ImWireTypeError& e) {
        QFAIL(e.what());
    }
}

// No window system is needed, as only a QCoreApplication is created.
QTEST_GUILESS_MAIN(TestImAgentRecords)
#include "tst_im_agent_records.moc"
