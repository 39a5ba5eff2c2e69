// The IM client's group governance commands: what each sends and how it reads the answer, the
// argument rules checked (in their order) before anything is sent, and the body size limit.
#include "endpoint_test_support.h"
#include "records/im/im_governance_requests.h"
#include "records/im/im_governance_results.h"

using namespace vandrel::testing::endpoints;

namespace {

// Runs the client's group commands against canned HTTP replies and compares the request sent and a
// short text built from the parsed answer. Two data functions fill tables: one pairs a command
// with a reply, method, path, body and outcome text, the other pairs a bad command with the field
// and rule it must be refused for. Two further tests drive a fixture by hand, for cases a single
// row can't express: a command sent twice, and a refusal by the server. Rows share the room and
// request ids below, which the expected JSON bodies spell out literally, so changing either means
// changing those bodies.
const QString kGovRoom = QStringLiteral("r1");
const QString kGovRequestId = QStringLiteral("c1");

// A batch add of one target whose principal pads the encoded body to exactly `bytes`.
ImBatchAddRequest governanceBodyOfSize(qsizetype bytes)
{
    // The one-character principal is a placeholder that gets measured and then replaced.
    ImBatchAddRequest request{kGovRoom, kGovRequestId, {{QStringLiteral("x")}}};
    // Taking off the placeholder's single byte leaves the size of the JSON around the principal,
    // 89 bytes with these ids. For 65536 the principal becomes 65447 letters. This works because
    // "p" takes one byte in UTF-8 and needs no JSON escape; a multi-byte filler would overshoot.
    const qsizetype base = qsizetype(request.toJson().dump().size()) - 1;
    request.targets[0].principal = QString(bytes - base, u'p');
    return request;
}

// Flattens a batch answer to status, finalized flag as 1 or 0, and number of succeeded rows. The
// count is -1 when there is no result at all, which keeps that case apart from a result whose list
// is empty.
QString governanceOutcome(const ImBatchMutationResponse& response)
{
    return QStringLiteral("%1|%2|%3")
        .arg(response.requestStatus)
        .arg(response.isFinalized())
        .arg(response.result ? response.result->succeeded.size() : -1);
}

// Builds rows staff:1 to staff:count. The principals are distinct and the epochs positive, so such
// a list breaks no rule about single rows, and a test can spoil just the part it wants.
QList<ImBatchRemoveTarget> governanceRemoveRows(qsizetype count)
{
    QList<ImBatchRemoveTarget> rows;
    for (qsizetype i = 1; i <= count; ++i)
        rows.append(ImBatchRemoveTarget{QStringLiteral("staff:%1").arg(i), 1});
    return rows;
}

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row
// added there, so the names of a pair must change together.
class TstImGovernanceEndpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void operations() { checkOperation(); }
    void argumentsAreCheckedFirst_data();
    void argumentsAreCheckedFirst() { checkArgumentsFirst(); }
    void repeatedCommandSendsTheSameRequest();
    void staleExpectationFailsWithItsKind();
};

// Values are streamed in column order: the call, the server's reply, then the expected method,
// path, body and outcome text. Rows run after this function has returned, so lambdas must capture
// its locals by value.
void TstImGovernanceEndpoints::operations_data()
{
    addOperationColumns();

    QTest::newRow("terminal.ack")
        << Call([](ImClient& c) {
               const auto result =
                   awaitTask(c.terminalAck(ImTerminalAckRequest{kGovRoom, q("t1"), kGovRequestId}));
               // The two strings go in through one arg call, so a percent sign inside the first
               // could not be taken for a place marker when the second is filled in.
               return QStringLiteral("%1|%2|%3")
                   .arg(result.terminalEventId, result.ackedAt)
                   .arg(result.hiddenFromRoomList);
           })
        << Reply::json(
               200,
               R"({"schema_version":1,"terminal_event_id":"t1","acked_at":"A","hidden_from_room_list":true})")
        << q("POST") << q("/im/terminal.ack")
        << q(R"({"schema_version":1,"room_id":"r1","terminal_event_id":"t1","client_request_id":"c1"})")
        << q("t1|A|1");
    // 80 code points outside the basic plane are 160 UTF-16 units, and still a valid title.
    const QString emojiTitle = QString::fromUtf8("😀").repeated(80);
    // The reply carries no request_status, yet the outcome must read as finalized, with room_seq
    // taken from the top level of the object.
    QTest::newRow("room.rename of 80 emoji")
        << Call([emojiTitle](ImClient& c) {
               const auto response =
                   awaitTask(c.roomRename(ImRoomRenameRequest{kGovRoom, emojiTitle, kGovRequestId}));
               return QStringLiteral("%1|%2|%3")
                   .arg(response.requestStatus)
                   .arg(response.isFinalized())
                   .arg(response.result->roomSeq);
           })
        << Reply::json(200, R"({"schema_version":1,"client_request_id":"c1","room_id":"r1","room_seq":7})")
        << q("POST") << q("/im/room.rename")
        << QString(q(R"({"schema_version":1,"operation":"rename","room_id":"r1","new_title":")") + emojiTitle
                   + q(R"(","client_request_id":"c1"})"))
        << q("finalized|1|7");
    // A 202 is an ordinary answer here, not a failure. The outcome text dereferences the optional
    // retry delay, so the canned reply has to supply it.
    QTest::newRow("room.rename applying")
        << Call([](ImClient& c) {
               const auto response =
                   awaitTask(c.roomRename(ImRoomRenameRequest{kGovRoom, q("T"), kGovRequestId}));
               return QStringLiteral("%1|%2").arg(response.requestStatus).arg(*response.retryAfterMs);
           })
        << Reply::json(202, R"({"request_status":"applying","retry_after_ms":1500})") << q("POST")
        << q("/im/room.rename")
        << q(R"({"schema_version":1,"operation":"rename","room_id":"r1","new_title":"T","client_request_id":"c1"})")
        << q("applying|1500");
    // The trailing 1 counts the single entry in the succeeded list.
    QTest::newRow("member.batch.add")
        << Call([](ImClient& c) {
               return governanceOutcome(
                   awaitTask(c.memberBatchAdd(ImBatchAddRequest{kGovRoom, kGovRequestId, {{q("staff:a")}}})));
           })
        << Reply::json(
               200,
               R"({"request_status":"finalized","succeeded":[{"principal":"staff:a","membership_epoch":1}]})")
        << q("POST") << q("/im/member.batch.add")
        << q(R"({"schema_version":1,"room_id":"r1","client_request_id":"c1","targets":[{"principal":"staff:a"}]})")
        << q("finalized|1|1");
    // Valid JSON of the wrong shape must not pass for success: an array leaves the status empty,
    // the finalized flag 0 and the result unset, hence the -1.
    QTest::newRow("member.batch.remove, reply not an object")
        << Call([](ImClient& c) {
               return governanceOutcome(awaitTask(
                   c.memberBatchRemove(ImBatchRemoveRequest{kGovRoom, kGovRequestId, {{q("staff:a"), 2}}})));
           })
        << Reply::json(200, "[1]") << q("POST") << q("/im/member.batch.remove")
        << q(R"({"schema_version":1,"room_id":"r1","client_request_id":"c1","targets":[{"principal":"staff:a","expected_membership_epoch":2}]})")
        << q("|0|-1");
    // The epoch 4 and the version 9 differ so that swapping these two neighbouring numbers would
    // show up in the body.
    QTest::newRow("room.owner.transfer")
        << Call([](ImClient& c) {
               const auto result = awaitTask(
                   c.roomOwnerTransfer(ImOwnerTransferRequest{kGovRoom, kGovRequestId, q("staff:b"), 4, 9}));
               return QStringLiteral("%1|%2").arg(result.ownerPrincipal).arg(result.ownerVersion);
           })
        << Reply::json(200, R"({"owner_principal":"staff:b","owner_version":10})") << q("POST")
        << q("/im/room.owner.transfer")
        << q(R"({"schema_version":1,"room_id":"r1","client_request_id":"c1","target_principal":"staff:b","expected_target_membership_epoch":4,"expected_owner_version":9})")
        << q("staff:b|10");
    QTest::newRow("member.leave")
        << Call([](ImClient& c) {
               const auto result = awaitTask(c.memberLeave(ImMemberLeaveRequest{kGovRoom, kGovRequestId, 2}));
               return QStringLiteral("%1|%2").arg(result.leaveSeq).arg(result.hiddenFromRoomList);
           })
        << Reply::json(200, R"({"leave_seq":41,"hidden_from_room_list":true})") << q("POST")
        << q("/im/member.leave")
        << q(R"({"schema_version":1,"room_id":"r1","client_request_id":"c1","expected_membership_epoch":2})")
        << q("41|1");
    // The request names the owner version the caller last knew, 9, while the outcome must show the
    // version from the reply, 10.
    QTest::newRow("room.disband")
        << Call([](ImClient& c) {
               const auto result = awaitTask(c.roomDisband(ImRoomDisbandRequest{kGovRoom, kGovRequestId, 9}));
               return QStringLiteral("%1|%2|%3")
                   .arg(result.phase)
                   .arg(result.ownerVersion)
                   .arg(result.terminalEventId);
           })
        << Reply::json(200, R"({"phase":"disbanded","owner_version":10,"terminal_event_id":"t9"})")
        << q("POST") << q("/im/room.disband")
        << q(R"({"schema_version":1,"room_id":"r1","client_request_id":"c1","expected_owner_version":9})")
        << q("disbanded|10|t9");
    // The role and epoch are read from the nested member object, not from the top level of the
    // reply.
    QTest::newRow("member.role.set")
        << Call([](ImClient& c) {
               const auto result = awaitTask(c.memberRoleSet(
                   ImMemberRoleSetRequest{kGovRoom, kGovRequestId, q("staff:b"), 4, q("member")}));
               return QStringLiteral("%1|%2").arg(result.member.groupRole).arg(result.member.membershipEpoch);
           })
        << Reply::json(200,
                       R"({"member":{"principal":"staff:b","group_role":"member","membership_epoch":4}})")
        << q("POST") << q("/im/member.role.set")
        << q(R"({"schema_version":1,"room_id":"r1","client_request_id":"c1","target_principal":"staff:b","expected_membership_epoch":4,"new_group_role":"member"})")
        << q("member|4");
    // 42 three-byte characters are 126 bytes of UTF-8: within the limit.
    const QString chineseId = QString(42, QChar(0x4E2D));
    // One more such character would make 129 bytes, which the other table expects to be refused.
    // The reply also leaves out hidden_from_room_list, and leave_seq must still be read.
    QTest::newRow("client request id of 126 bytes")
        << Call([chineseId](ImClient& c) {
               return QString::number(
                   awaitTask(c.memberLeave(ImMemberLeaveRequest{kGovRoom, chineseId, 2})).leaveSeq);
           })
        << Reply::json(200, R"({"leave_seq":3})") << q("POST") << q("/im/member.leave")
        << QString(q(R"({"schema_version":1,"room_id":"r1","client_request_id":")") + chineseId
                   + q(R"(","expected_membership_epoch":2})"))
        << q("3");
    // The encoded body may be exactly 64 KiB.
    const ImBatchAddRequest largest = governanceBodyOfSize(65536);
    // The status text decides the state, not the HTTP code: a 200 saying applying is not finalized
    // and has no result. The expected body is the request's own dump, so the size measured by the
    // helper is the size sent.
    QTest::newRow("body of 65536 bytes")
        << Call([largest](ImClient& c) { return governanceOutcome(awaitTask(c.memberBatchAdd(largest))); })
        << Reply::json(200, R"({"request_status":"applying"})") << q("POST") << q("/im/member.batch.add")
        << QString::fromStdString(largest.toJson().dump()) << q("applying|0|-1");
}

// Each row gives a call, the field to be blamed and the rule's text. The lambdas return an empty
// string only because the call type needs a value; no outcome text is compared.
void TstImGovernanceEndpoints::argumentsAreCheckedFirst_data()
{
    addArgumentColumns();
    const QString unpadded = q("must be non-empty and unpadded");
    const QString positive = q("must be positive");
    const QString requestIdRule = q("must contain 1..128 UTF-8 bytes");
    const QString titleRule = q("must be trimmed and contain 1 to 80 Unicode characters");
    const QString rowsRule = q("must contain 1..50 rows");

    // Each row breaks the rule it names and, where the order matters, every rule after it too.
    QTest::newRow("ack: room id before event id") << Call([](ImClient& c) {
        // All three arguments are bad, so naming roomId proves it is checked first.
        awaitTask(c.terminalAck(ImTerminalAckRequest{q(" r1"), q(""), q("")}));
        return QString();
    }) << q("roomId") << unpadded;
    QTest::newRow("ack: event id before request id") << Call([](ImClient& c) {
        awaitTask(c.terminalAck(ImTerminalAckRequest{kGovRoom, q("t1 "), q("")}));
        return QString();
    }) << q("terminalEventId") << unpadded;
    QTest::newRow("ack: request id") << Call([](ImClient& c) {
        awaitTask(c.terminalAck(ImTerminalAckRequest{kGovRoom, q("t1"), q("")}));
        return QString();
    }) << q("clientRequestId") << requestIdRule;
    QTest::newRow("rename: empty room id") << Call([](ImClient& c) {
        awaitTask(c.roomRename(ImRoomRenameRequest{q(""), q(""), q("")}));
        return QString();
    }) << q("roomId") << unpadded;
    // Here 129 ASCII characters are 129 bytes, one over the limit. The request id is checked
    // before the title although the title comes first in the struct.
    QTest::newRow("rename: request id of 129 ASCII before title") << Call([](ImClient& c) {
        awaitTask(c.roomRename(ImRoomRenameRequest{kGovRoom, q(""), QString(129, u'c')}));
        return QString();
    }) << q("clientRequestId") << requestIdRule;
    // Only 43 characters, but 129 bytes: the limit counts encoded bytes, so a check on string
    // length would wrongly let this through.
    QTest::newRow("rename: request id of 43 three-byte characters") << Call([](ImClient& c) {
        awaitTask(c.roomRename(ImRoomRenameRequest{kGovRoom, q("T"), QString(43, QChar(0x4E2D))}));
        return QString();
    }) << q("clientRequestId") << requestIdRule;
    QTest::newRow("rename: title with a trailing blank") << Call([](ImClient& c) {
        awaitTask(c.roomRename(ImRoomRenameRequest{kGovRoom, q("T "), kGovRequestId}));
        return QString();
    }) << q("newTitle") << titleRule;
    QTest::newRow("rename: empty title") << Call([](ImClient& c) {
        awaitTask(c.roomRename(ImRoomRenameRequest{kGovRoom, q(""), kGovRequestId}));
        return QString();
    }) << q("newTitle") << titleRule;
    // One code point above the 80 that the other table accepts.
    QTest::newRow("rename: title of 81 code points") << Call([](ImClient& c) {
        awaitTask(
            c.roomRename(ImRoomRenameRequest{kGovRoom, QString::fromUtf8("😀").repeated(81), kGovRequestId}));
        return QString();
    }) << q("newTitle") << titleRule;
    QTest::newRow("add: no rows") << Call([](ImClient& c) {
        awaitTask(c.memberBatchAdd(ImBatchAddRequest{kGovRoom, kGovRequestId, {}}));
        return QString();
    }) << q("targets") << rowsRule;
    QTest::newRow("remove: 51 rows before their principals") << Call([](ImClient& c) {
        QList<ImBatchRemoveTarget> rows = governanceRemoveRows(51);
        // The blank principal breaks a later rule as well, so the row count must be judged before
        // any row is looked at.
        rows[0].principal = q(" ");
        awaitTask(c.memberBatchRemove(ImBatchRemoveRequest{kGovRoom, kGovRequestId, rows}));
        return QString();
    }) << q("targets") << rowsRule;
    // The first row is fine and the second is padded, so the check has to go past the first row.
    // The field name carries no row index.
    QTest::newRow("add: padded principal") << Call([](ImClient& c) {
        awaitTask(
            c.memberBatchAdd(ImBatchAddRequest{kGovRoom, kGovRequestId, {{q("staff:a")}, {q("staff:b ")}}}));
        return QString();
    }) << q("target.principal") << unpadded;
    QTest::newRow("add: repeated principal at the second row") << Call([](ImClient& c) {
        awaitTask(
            c.memberBatchAdd(ImBatchAddRequest{kGovRoom, kGovRequestId, {{q("staff:a")}, {q("staff:a")}}}));
        return QString();
    }) << q("target.principal") << q("must not be duplicated");
    // Both values of the row are bad; within a row the principal is blamed first.
    QTest::newRow("remove: principal checked before its epoch") << Call([](ImClient& c) {
        awaitTask(c.memberBatchRemove(ImBatchRemoveRequest{kGovRoom, kGovRequestId, {{q(""), 0}}}));
        return QString();
    }) << q("target.principal") << unpadded;
    QTest::newRow("remove: epoch 0") << Call([](ImClient& c) {
        awaitTask(c.memberBatchRemove(
            ImBatchRemoveRequest{kGovRoom, kGovRequestId, {{q("staff:a"), 1}, {q("staff:b"), 0}}}));
        return QString();
    }) << q("target.expectedMembershipEpoch")
                                     << positive;
    QTest::newRow("transfer: target before epochs") << Call([](ImClient& c) {
        awaitTask(c.roomOwnerTransfer(ImOwnerTransferRequest{kGovRoom, kGovRequestId, q(""), 0, 0}));
        return QString();
    }) << q("targetPrincipal") << unpadded;
    QTest::newRow("transfer: target epoch before owner version") << Call([](ImClient& c) {
        awaitTask(c.roomOwnerTransfer(ImOwnerTransferRequest{kGovRoom, kGovRequestId, q("staff:b"), 0, 0}));
        return QString();
    }) << q("expectedTargetMembershipEpoch") << positive;
    // A negative version, so the rule can't be a mere comparison with zero.
    QTest::newRow("transfer: owner version") << Call([](ImClient& c) {
        awaitTask(c.roomOwnerTransfer(ImOwnerTransferRequest{kGovRoom, kGovRequestId, q("staff:b"), 1, -1}));
        return QString();
    }) << q("expectedOwnerVersion") << positive;
    QTest::newRow("leave: epoch") << Call([](ImClient& c) {
        awaitTask(c.memberLeave(ImMemberLeaveRequest{kGovRoom, kGovRequestId, 0}));
        return QString();
    }) << q("expectedMembershipEpoch")
                                  << positive;
    QTest::newRow("disband: request id before version") << Call([](ImClient& c) {
        awaitTask(c.roomDisband(ImRoomDisbandRequest{kGovRoom, q(""), 0}));
        return QString();
    }) << q("clientRequestId") << requestIdRule;
    QTest::newRow("disband: version") << Call([](ImClient& c) {
        awaitTask(c.roomDisband(ImRoomDisbandRequest{kGovRoom, kGovRequestId, 0}));
        return QString();
    }) << q("expectedOwnerVersion") << positive;
    // The role owner is not accepted either, so blaming the epoch shows that it is checked
    // earlier.
    QTest::newRow("role: epoch before role") << Call([](ImClient& c) {
        awaitTask(
            c.memberRoleSet(ImMemberRoleSetRequest{kGovRoom, kGovRequestId, q("staff:b"), 0, q("owner")}));
        return QString();
    }) << q("expectedMembershipEpoch") << positive;
    // Role names are case-sensitive: the capital letter alone makes this one invalid.
    QTest::newRow("role: Admin") << Call([](ImClient& c) {
        awaitTask(
            c.memberRoleSet(ImMemberRoleSetRequest{kGovRoom, kGovRequestId, q("staff:b"), 1, q("Admin")}));
        return QString();
    }) << q("newGroupRole") << q("must be admin or member");
    // The size check comes last, after every field passed.
    QTest::newRow("body of 65537 bytes") << Call([](ImClient& c) {
        // One byte over the limit. The blame falls on the whole request rather than on the
        // 65448-letter principal, which passes the field checks.
        awaitTask(c.memberBatchAdd(governanceBodyOfSize(65537)));
        return QString();
    }) << q("request") << q("must not exceed 64 KiB");
}

void TstImGovernanceEndpoints::repeatedCommandSendsTheSameRequest()
{
    Fixture f;
    // Two replies are queued for the same path and are meant to be used in this order: applying
    // first, finalized second.
    f.server.enqueue(
        "POST", q("/im/member.batch.add"),
        Reply::json(202, R"({"client_request_id":"c1","request_status":"applying","retry_after_ms":1500})"));
    f.server.enqueue("POST", q("/im/member.batch.add"),
                     Reply::json(200, R"({"client_request_id":"c1","request_status":"finalized",)"
                                      R"("succeeded":[{"principal":"staff:a","membership_epoch":1}]})"));
    const ImBatchAddRequest request{kGovRoom, kGovRequestId, {{q("staff:a")}}};

    const ImBatchMutationResponse first = awaitTask(f.client->memberBatchAdd(request));
    QVERIFY(first.isApplying());
    QCOMPARE(first.retryAfterMs, std::optional<qint64>(1500));
    // Asking for the outcome is sending the very same command again.
    const ImBatchMutationResponse second = awaitTask(f.client->memberBatchAdd(request));
    QVERIFY(second.isFinalized());
    QCOMPARE(second.result->succeeded.value(0).principal, q("staff:a"));

    const QList<FakeHttpServer::Request> sent = f.server.requests();
    // Checked before the indexing below, since a failed comparison leaves the test at once.
    QCOMPARE(sent.size(), 2);
    // Equal bodies mean the client adds nothing that varies between sends, such as a fresh id.
    QCOMPARE(sent[0].body, sent[1].body);
    // Equality alone would also hold if both bodies had the wrong id, so the caller's own id is
    // checked too.
    QVERIFY(sent[1].json()["client_request_id"] == "c1");
}

// The server, not the argument checks, refuses this command: version 9 is positive and is sent,
// and the 409 must surface as an exception holding both the error kind and the HTTP status.
void TstImGovernanceEndpoints::staleExpectationFailsWithItsKind()
{
    Fixture f;
    f.server.enqueue("POST", q("/im/room.disband"),
                     Reply::json(409, R"({"error":"stale","code":"STALE_OWNER_VERSION"})"));
    const std::optional<ImApiException> failure =
        imFailureOf(f.client->roomDisband(ImRoomDisbandRequest{kGovRoom, kGovRequestId, 9}));
    // The optional is empty when no such failure was caught, so this must come before it is
    // dereferenced.
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::staleState);
    QCOMPARE(failure->status(), std::optional<int>(409));
}

// Supplies the program's main function. The moc output is included after it because the Q_OBJECT
// class is declared in this source file rather than in a header.
QTEST_MAIN(TstImGovernanceEndpoints)
#include "tst_im_governance_endpoints.moc"
