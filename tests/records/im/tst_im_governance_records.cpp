/*
 * Checks the JSON that group management requests produce and the way replies to them are decoded.
 * Request bodies are compared as text, which pins key names, key order and number values. For
 * replies, each table row carries its own decoding function, which turns the JSON into one line of
 * text, so a single test body can serve unrelated record types. Rename and batch replies are
 * summed up field by field, while final replies are mostly decoded and written out again. A field
 * of the wrong type appears as "type:" and the field name.
 */
#include "records/im/im_governance_requests.h"
#include "records/im/im_governance_results.h"
#include "records/json_input.h"

#include <QTest>

#include <functional>

using namespace vandrel;

namespace {

// Decodes a reply and sums it up as text (or names the field of a type error).
using GovernanceDecode = std::function<QString(const Json&)>;

QString governanceText(const Json& json) { return QString::fromStdString(json.dump()); }

// The parse result is dereferenced at once, so the texts in this file have to be valid JSON, even
// those with wrong field types.
Json governanceJson(const QString& text) { return *parseOutsideJson(text); }

// Writes a missing value as "null", which keeps it apart from a real 0.
QString optionalNumber(std::optional<qint64> value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

// Appends the result part only if the response has one, so an expected text without "result=" also
// asserts that nothing was decoded as a result.
QString renameSummary(const Json& json)
{
    const ImRoomRenameResponse response = ImRoomRenameResponse::fromJson(json);
    // Each arg() call fills the lowest markers still open, so the calls must stay in marker order.
    // Flags come out as 0 or 1.
    QString text = QStringLiteral("%1 %2 %3 applying=%4 finalized=%5 retry=%6")
                       .arg(response.schemaVersion)
                       .arg(response.clientRequestId, response.requestStatus)
                       .arg(response.isApplying())
                       .arg(response.isFinalized())
                       .arg(optionalNumber(response.retryAfterMs));
    if (response.result)
        text += QStringLiteral(" result=%1/%2/%3")
                    .arg(response.result->roomId, response.result->title,
                         QString::number(response.result->roomSeq));
    return text;
}

// Puts the status in quotes so that an empty one stays visible as ''. Unlike the rename summary,
// it leaves out the schema version.
QString batchSummary(const Json& json)
{
    const ImBatchMutationResponse response = ImBatchMutationResponse::fromJson(json);
    QString text = QStringLiteral("%1 '%2' applying=%3 finalized=%4 retry=%5")
                       .arg(response.clientRequestId, response.requestStatus)
                       .arg(response.isApplying())
                       .arg(response.isFinalized())
                       .arg(optionalNumber(response.retryAfterMs));
    if (const auto& result = response.result) {
        // The three counts with slashes are those the reply states, whereas ok and failed are the
        // sizes of the decoded lists. Both are shown because they can differ: a reply may state 3
        // requested and list one success and one failure.
        text += QStringLiteral(" %1 %2/%3/%4 ok=%5 failed=%6 event=%7")
                    .arg(result->operation)
                    .arg(result->summary.requested)
                    .arg(result->summary.succeeded)
                    .arg(result->summary.failed)
                    .arg(result->succeeded.size())
                    .arg(result->failed.size())
                    .arg(result->managementEventId.value_or(QStringLiteral("null")));
        // A success reads "+principal@epoch join=seq" and a failure "-principal:code
        // expected=epoch", so one line covers both lists in their order.
        for (const auto& target : result->succeeded)
            text += QStringLiteral(" +%1@%2 join=%3")
                        .arg(target.principal)
                        .arg(target.membershipEpoch)
                        .arg(optionalNumber(target.joinSeq));
        for (const auto& target : result->failed)
            text += QStringLiteral(" -%1:%2 expected=%3")
                        .arg(target.principal, target.code, optionalNumber(target.expectedMembershipEpoch));
    }
    return text;
}

// Decodes and encodes again. Keys the record does not know disappear and missing ones come back
// with their defaults, so the expected text shows both effects.
template <typename Record> QString roundTripped(const Json& json)
{
    return governanceText(Record::fromJson(json).toJson());
}

} // namespace

// QTest stores column values by metatype, so the alias must be declared before the first addColumn
// that uses it. The macro specializes a Qt template and therefore has to stand outside the
// anonymous namespace.
Q_DECLARE_METATYPE(GovernanceDecode)

class TestImGovernanceRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestBodies_data();
    void requestBodies();
    void replies_data();
    void replies();
    void pendingRepliesWriteFourKeys();
};

// Bodies are encoded while the table is built. The request records are filled by position, so a
// change in the order of their fields changes what these rows send.
void TestImGovernanceRecords::requestBodies_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");

    const QString title = QString::fromUtf8("采购群");
    QTest::newRow("rename") << governanceText(ImRoomRenameRequest{"r1", title, "c1"}.toJson())
                            << QString::fromUtf8(R"({"schema_version":1,"operation":"rename","room_id":"r1",)"
                                                 R"("new_title":"采购群","client_request_id":"c1"})");
    QTest::newRow("batch add") << governanceText(
        ImBatchAddRequest{"r1", "c1", {{"staff:a"}, {"staff:b"}}}.toJson())
                               << R"({"schema_version":1,"room_id":"r1","client_request_id":"c1",)"
                                  R"("targets":[{"principal":"staff:a"},{"principal":"staff:b"}]})";
    // A target to remove carries the epoch the caller expects, whereas a target to add is just a
    // principal.
    QTest::newRow("batch remove") << governanceText(
        ImBatchRemoveRequest{"r1", "c1", {{"staff:a", 3}}}.toJson())
                                  << R"({"schema_version":1,"room_id":"r1","client_request_id":"c1",)"
                                     R"("targets":[{"principal":"staff:a","expected_membership_epoch":3}]})";
    // The two numbers differ, 4 for the target's epoch and 9 for the owner version, so swapping
    // them would show in the text.
    QTest::newRow("owner transfer") << governanceText(
        ImOwnerTransferRequest{"r1", "c1", "staff:b", 4, 9}.toJson())
                                    << R"({"schema_version":1,"room_id":"r1","client_request_id":"c1",)"
                                       R"("target_principal":"staff:b","expected_target_membership_epoch":4,)"
                                       R"("expected_owner_version":9})";
    QTest::newRow("leave") << governanceText(ImMemberLeaveRequest{"r1", "c1", 2}.toJson())
                           << R"({"schema_version":1,"room_id":"r1","client_request_id":"c1",)"
                              R"("expected_membership_epoch":2})";
    QTest::newRow("disband") << governanceText(ImRoomDisbandRequest{"r1", "c1", 9}.toJson())
                             << R"({"schema_version":1,"room_id":"r1","client_request_id":"c1",)"
                                R"("expected_owner_version":9})";
    // The epoch key here is "expected_membership_epoch", without the "target" that the owner
    // transfer puts into its own key.
    QTest::newRow("role set") << governanceText(
        ImMemberRoleSetRequest{"r1", "c1", "staff:b", 4, "admin"}.toJson())
                              << R"({"schema_version":1,"room_id":"r1","client_request_id":"c1",)"
                                 R"("target_principal":"staff:b","expected_membership_epoch":4,)"
                                 R"("new_group_role":"admin"})";
    // The terminal event id comes before the client request id, both in the record and in the
    // body.
    QTest::newRow("terminal ack") << governanceText(ImTerminalAckRequest{"r1", "t1", "c1"}.toJson())
                                  << R"({"schema_version":1,"room_id":"r1","terminal_event_id":"t1",)"
                                     R"("client_request_id":"c1"})";
}

void TestImGovernanceRecords::requestBodies()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(body, expected);
}

// The last column holds either the full summary or "type:" plus a field name, so rows that succeed
// and rows that raise share one table.
void TestImGovernanceRecords::replies_data()
{
    QTest::addColumn<GovernanceDecode>("decode");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("result");

    // QTest wants the exact column type when a value is streamed in, so the plain functions are
    // first wrapped as GovernanceDecode.
    const GovernanceDecode rename = renameSummary;
    const GovernanceDecode batch = batchSummary;
    // Rename: no status, or "finalized", is the finalized result; any other word is pending.
    QTest::newRow("rename {}") << rename << "{}"
                               << "0  finalized applying=0 finalized=1 retry=null result=//0";
    // The fraction in room_seq is cut off, not rounded and not refused: 12.9 becomes 12.
    QTest::newRow("rename finalized")
        << rename
        << R"({"schema_version":1,"client_request_id":"c1","request_status":"finalized","room_id":"r1","title":"T","room_seq":12.9})"
        << "1 c1 finalized applying=0 finalized=1 retry=null result=r1/T/12";
    // The title is ignored while the rename is pending: the summary ends after the retry time.
    QTest::newRow("rename applying")
        << rename
        << R"({"schema_version":1,"client_request_id":"c1","request_status":"applying","retry_after_ms":1500,"title":"T"})"
        << "1 c1 applying applying=1 finalized=0 retry=1500";
    QTest::newRow("rename other word") << rename << R"({"request_status":"queued"})"
                                       << "0  queued applying=0 finalized=0 retry=null";
    // A status that is not text counts as missing, which for a rename means finalized. The title
    // is then read, and the absent room and sequence show as empty and 0.
    QTest::newRow("rename status not text") << rename << R"({"request_status":7,"title":"T"})"
                                            << "0  finalized applying=0 finalized=1 retry=null result=/T/0";
    // Numbers are stricter than texts: "12" in quotes raises and is not converted.
    QTest::newRow("rename room_seq as text") << rename << R"({"room_seq":"12"})"
                                             << "type:room_seq";
    QTest::newRow("rename pending retry as text")
        << rename << R"({"request_status":"applying","retry_after_ms":"1"})"
        << "type:retry_after_ms";
    // Batch: only "finalized" has a result; no status at all is neither applying nor finalized.
    QTest::newRow("batch {}") << batch << "{}"
                              << " '' applying=0 finalized=0 retry=null";
    QTest::newRow("batch applying")
        << batch << R"({"client_request_id":"c1","request_status":"applying","retry_after_ms":1500})"
        << "c1 'applying' applying=1 finalized=0 retry=1500";
    // A missing summary gives zero counts and empty lists. The two spaces before 0/0/0 surround
    // the empty operation.
    QTest::newRow("batch finalized without summary")
        << batch << R"({"client_request_id":"c1","request_status":"finalized"})"
        << "c1 'finalized' applying=0 finalized=1 retry=null  0/0/0 ok=0 "
           "failed=0 event=null";
    // The bare 5 among the successes is skipped, hence ok=1. The requested count stays at the 3
    // the reply states, though only two targets are listed.
    QTest::newRow("batch finalized")
        << batch
        << R"({"schema_version":1,"client_request_id":"c1","operation":"add","request_status":"finalized",)"
           R"("summary":{"requested":3,"succeeded":1,"failed":1},)"
           R"("succeeded":[{"principal":"staff:a","membership_epoch":2,"join_seq":40},5],)"
           R"("failed":[{"principal":"staff:b","expected_membership_epoch":3,"code":"NOT_MEMBER"}],)"
           R"("management_event_id":"e1"})"
        << "c1 'finalized' applying=0 finalized=1 retry=null add 3/1/1 ok=1 failed=1 event=e1 +staff:a@2 "
           "join=40 -staff:b:NOT_MEMBER expected=3";
    // An array as summary and an object as list are both treated as missing, with no error raised.
    QTest::newRow("batch summary not an object")
        << batch << R"({"request_status":"finalized","summary":[1],"succeeded":{}})"
        << " 'finalized' applying=0 finalized=1 retry=null  0/0/0 ok=0 "
           "failed=0 event=null";
    // Leniency ends inside a target: an epoch sent as text raises, and the error names the inner
    // field without its path.
    QTest::newRow("batch target epoch as text")
        << batch << R"({"request_status":"finalized","succeeded":[{"membership_epoch":"2"}]})"
        << "type:membership_epoch";
    // Final replies: a faithful re-encoding, wrong-typed texts degrade, true-only flags.
    QTest::newRow("owner transfer")
        << GovernanceDecode(roundTripped<ImOwnerTransferResult>)
        << R"({"schema_version":1,"owner_principal":"staff:b","owner_version":10,"x":1})"
        << R"({"schema_version":1,"client_request_id":"","room_id":"","owner_principal":"staff:b",)"
           R"("owner_display_name_snapshot":"","owner_version":10,"management_event_id":""})";
    // The numeric room_id turns into an empty text, and the text "true" does not set the flag,
    // since only a JSON true does. The valid leave_seq is kept.
    QTest::newRow("leave") << GovernanceDecode(roundTripped<ImMemberLeaveResult>)
                           << R"({"room_id":5,"leave_seq":41,"hidden_from_room_list":"true"})"
                           << R"({"schema_version":0,"client_request_id":"","room_id":"","leave_seq":41,)"
                              R"("management_event_id":"","hidden_from_room_list":false})";
    QTest::newRow("disband")
        << GovernanceDecode(roundTripped<ImRoomDisbandResult>)
        << R"({"phase":"disbanded","owner_version":11,"terminal_event_id":"t1"})"
        << R"({"schema_version":0,"client_request_id":"","room_id":"","phase":"disbanded",)"
           R"("owner_version":11,"terminal_event_id":"t1"})";
    // The member is written as a nested object, and its missing display name is filled in as an
    // empty text.
    QTest::newRow("role set")
        << GovernanceDecode(roundTripped<ImMemberRoleSetResult>)
        << R"({"member":{"principal":"staff:b","group_role":"admin","membership_epoch":4}})"
        << R"({"schema_version":0,"client_request_id":"","member":{"principal":"staff:b",)"
           R"("display_name_snapshot":"","group_role":"admin","membership_epoch":4},)"
           R"("management_event_id":""})";
    // A member that is plain text gives a full default member, so the written reply keeps its
    // shape.
    QTest::newRow("role set member not an object")
        << GovernanceDecode(roundTripped<ImMemberRoleSetResult>) << R"({"member":"staff:b"})"
        << R"({"schema_version":0,"client_request_id":"","member":{"principal":"",)"
           R"("display_name_snapshot":"","group_role":"","membership_epoch":0},)"
           R"("management_event_id":""})";
    QTest::newRow("terminal ack")
        << GovernanceDecode(roundTripped<ImTerminalAckResult>)
        << R"({"schema_version":1,"terminal_event_id":"t1","acked_at":"2030-01-01T00:00:00Z","hidden_from_room_list":true})"
        << R"({"schema_version":1,"terminal_event_id":"t1","acked_at":"2030-01-01T00:00:00Z",)"
           R"("hidden_from_room_list":true})";
    // Even the schema version, which defaults to 0 when absent, raises when it is text.
    QTest::newRow("terminal ack schema as text")
        << GovernanceDecode(roundTripped<ImTerminalAckResult>) << R"({"schema_version":"1"})"
        << "type:schema_version";
    // A finalized batch writes its result alone, which decodes to the same response.
    QTest::newRow("batch finalized round trip")
        << GovernanceDecode(roundTripped<ImBatchMutationResponse>)
        << R"({"request_status":"finalized","client_request_id":"c1","succeeded":[{"principal":"a","membership_epoch":1}]})"
        << R"({"schema_version":0,"client_request_id":"c1","operation":"","request_status":"finalized",)"
           R"("summary":{"requested":0,"succeeded":0,"failed":0},"succeeded":[{"principal":"a",)"
           R"("display_name_snapshot":"","membership_epoch":1,"join_seq":null,"leave_seq":null}],"failed":[],)"
           R"("management_event_id":null})";
}

// Only ImWireTypeError is turned into text. An exception of another type leaves the function and
// cannot be mistaken for an expected outcome.
void TestImGovernanceRecords::replies()
{
    QFETCH(GovernanceDecode, decode);
    QFETCH(QString, reply);
    QFETCH(QString, result);

    QString outcome;
    try {
        outcome = decode(governanceJson(reply));
    } catch (const ImWireTypeError& error) {
        outcome = QStringLiteral("type:") + QString::fromStdString(error.field());
    }
    QCOMPARE(outcome, result);
}

// Rename and batch replies share one pending form. The retry time is written as an explicit null
// even though the input has no such key.
void TestImGovernanceRecords::pendingRepliesWriteFourKeys()
{
    const Json pending =
        governanceJson(R"({"schema_version":1,"client_request_id":"c1","request_status":"applying"})");
    const QString expected =
        R"({"schema_version":1,"client_request_id":"c1","request_status":"applying","retry_after_ms":null})";
    QCOMPARE(roundTripped<ImRoomRenameResponse>(pending), expected);
    QCOMPARE(roundTripped<ImBatchMutationResponse>(pending), expected);
    // And they read back as the same pending response.
    const ImBatchMutationResponse batch = ImBatchMutationResponse::fromJson(pending);
    // The first decode saw no retry key and the second sees a null. Equality shows that both read
    // as the same absent value.
    QCOMPARE(ImBatchMutationResponse::fromJson(batch.toJson()), batch);
    const ImRoomRenameResponse rename = ImRoomRenameResponse::fromJson(pending);
    QCOMPARE(ImRoomRenameResponse::fromJson(rename.toJson()), rename);
}

QTEST_GUILESS_MAIN(TestImGovernanceRecords)
#include "tst_im_governance_records.moc"
