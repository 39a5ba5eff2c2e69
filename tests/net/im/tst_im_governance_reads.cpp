// The IM client's governance reads: what each sends, how it reads the answer, and the argument
// rules checked before anything is sent.
#include "endpoint_test_support.h"
#include "records/im/im_group_records.h"
#include "records/im/im_system_records.h"

using namespace vandrel::testing::endpoints;

// Rows in operations_data pair a client call with a canned reply, the request expected on the wire
// and the text expected back. Both reads are GETs, so their arguments travel in the query and the
// body column holds a null string.
class TstImGovernanceReads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operations_data()
    {
        addOperationColumns();
        const QString none;
        // The space inside "r 1" is legal and goes out as %20, unlike the outer padding refused in
        // argumentsAreCheckedFirst_data. The result staff:a|4|1 joins the owner, the caller's
        // epoch 4 and a count of one member.
        QTest::newRow("group.management.get")
            << Call([](ImClient& c) {
                   const ImGroupManagementView view = awaitTask(c.groupManagementGet(q("r 1")));
                   return QStringLiteral("%1|%2|%3")
                       .arg(view.ownership.ownerPrincipal)
                       .arg(view.caller.membershipEpoch)
                       .arg(view.members.size());
               })
            << Reply::json(
                   200,
                   R"({"schema_version":1,"room_id":"r 1","ownership":{"owner_principal":"staff:a","owner_version":2},"caller":{"principal":"staff:me","group_role":"member","membership_epoch":4},"members":[{"principal":"staff:a"}]})")
            << q("GET") << q("/im/group.management.get?room_id=r%201") << none << q("staff:a|4|1");
        // An array is valid JSON but has no named fields, so the view comes back with an empty
        // roomId and no exception. The id that was sent, r1, is not copied in to fill the gap.
        QTest::newRow("group.management.get not an object")
            << Call([](ImClient& c) { return awaitTask(c.groupManagementGet(q("r1"))).roomId; })
            << Reply::json(200, "[1]") << q("GET") << q("/im/group.management.get?room_id=r1") << none
            << QString();
        // A null acked_at leaves ackedAt without a value, which the row prints as a dash.
        QTest::newRow("terminal.get")
            << Call([](ImClient& c) {
                   const ImTerminalReceipt receipt = awaitTask(c.terminalGet(q("term-1")));
                   return QStringLiteral("%1|%2|%3|%4")
                       .arg(receipt.kind)
                       .arg(receipt.leaveSeq)
                       .arg(receipt.actor.principal)
                       .arg(receipt.ackedAt.value_or(q("-")));
               })
            << Reply::json(
                   200,
                   R"({"terminal_event_id":"term-1","room_id":"r1","kind":"disbanded","membership_epoch":3,"actor":{"principal":"staff:a"},"leave_seq":40,"acked_at":null})")
            << q("GET") << q("/im/terminal.get?terminal_event_id=term-1") << none
            << q("disbanded|40|staff:a|-");
    }
    void operations() { checkOperation(); }

    void argumentsAreCheckedFirst_data()
    {
        addArgumentColumns();
        QTest::newRow("empty room") << Call([](ImClient& c) {
            return awaitTask(c.groupManagementGet(QString())).roomId;
        }) << q("roomId") << q("must be non-empty and unpadded");
        // Padding is refused, not trimmed: a leading space here, a trailing one in the event row
        // below.
        QTest::newRow("padded room") << Call([](ImClient& c) {
            return awaitTask(c.groupManagementGet(q(" r1"))).roomId;
        }) << q("roomId") << q("must be non-empty and unpadded");
        QTest::newRow("padded event")
            << Call([](ImClient& c) { return awaitTask(c.terminalGet(q("t1 "))).kind; })
            << q("terminalEventId") << q("must be non-empty and unpadded");
    }
    void argumentsAreCheckedFirst() { checkArgumentsFirst(); }

    void aSupersededReceiptIsItsOwnKind()
    {
        Fixture f;
        // The status alone does not settle the kind: a 409 with REQUEST_PAYLOAD_CONFLICT maps to
        // requestPayloadConflict, so the code in the body has to be read.
        f.server.setHandler([](const FakeHttpServer::Request&) {
            return Reply::json(409, R"({"error":"stale","code":"STALE_TERMINAL_RECEIPT"})");
        });
        // QFAIL leaves the method, so a call that returns normally cannot slip past the check in
        // the catch block.
        try {
            awaitTask(f.client->terminalGet(q("term-1")));
            QFAIL("no failure");
        } catch (const ImApiException& error) {
            QCOMPARE(error.kind(), ImErrorKind::staleTerminalReceipt);
        }
    }
};

QTEST_GUILESS_MAIN(TstImGovernanceReads)
#include "tst_im_governance_reads.moc"
