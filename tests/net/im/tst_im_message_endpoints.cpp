// The IM client's operations on forwarding, recalling and voice messages: what each sends and how it reads
// the answer, and the argument rules checked before anything is sent.
#include "endpoint_test_support.h"

using namespace vandrel::testing::endpoints;

// The operations here are all POSTs with a JSON body, even the transcript lookup. The second table
// also fixes the order in which arguments are checked, by passing several bad ones at once and
// naming the one that must be reported.
class TstImMessageEndpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void operations() { checkOperation(); }
    void argumentsAreCheckedFirst_data();
    void argumentsAreCheckedFirst() { checkArgumentsFirst(); }
};

void TstImMessageEndpoints::operations_data()
{
    addOperationColumns();

    // The request id comes first in the call but last in the body. Source message id 0 is accepted
    // and sent as it is, although recall, transcript and listen demand a positive id. Turning the
    // result back into JSON shows that the three reply fields survive the round trip.
    QTest::newRow("message.forward")
        << Call([](ImClient& c) {
               return dumped(awaitTask(c.forwardMessage(q("q1"), 0, q("s1"), q("t1"))).toJson());
           })
        << Reply::json(200, R"({"target_message_id":5,"room_seq":6,"replayed":false})") << q("POST")
        << q("/im/message.forward")
        << q(R"({"source_room_id":"s1","source_msg_id":0,"target_room_id":"t1","request_id":"q1"})")
        << q(R"({"target_message_id":5,"room_seq":6,"replayed":false})");
    // The ids {1, 2} go out as one array in the order given. The reply's two new ids and its first
    // sequence number are joined into 7,8|9.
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
    // bundleId is dereferenced without a check, so the canned reply has to carry bundle_id.
    QTest::newRow("message.forward.bundle")
        << Call([](ImClient& c) {
               return QString::number(
                   *awaitTask(c.forwardBundle(q("q1"), {1, 2}, q("s1"), q("t1"))).bundleId);
           })
        << Reply::json(200, R"({"target_message_id":5,"room_seq":6,"bundle_id":3})") << q("POST")
        << q("/im/message.forward.bundle")
        << q(R"({"source_room_id":"s1","source_msg_ids":[1,2],"target_room_id":"t1","request_id":"q1"})")
        << q("3");
    // The call takes the request id before the room id. The boolean recalled prints as 1, which
    // gives 12|1.
    QTest::newRow("message.recall") << Call([](ImClient& c) {
        const ImMessageRecallResult result = awaitTask(c.recallMessage(12, q("rq"), q("r1")));
        return QStringLiteral("%1|%2").arg(result.messageId).arg(result.recalled);
    }) << Reply::json(200, R"({"room_id":"r1","message_id":12,"recalled":true})")
                                    << q("POST") << q("/im/message.recall")
                                    << q(R"({"room_id":"r1","message_id":12,"request_id":"rq"})")
                                    << q("12|1");
    QTest::newRow("message.transcript")
        << Call([](ImClient& c) { return dumped(awaitTask(c.voiceTranscript(12)).toJson()); })
        << Reply::json(200, R"({"status":"done","text":"hello"})") << q("POST") << q("/im/message.transcript")
        << q(R"({"msg_id":12})") << q(R"({"status":"done","text":"hello"})");
    QTest::newRow("message.listen") << Call(
        [](ImClient& c) { return QString::number(awaitTask(c.markVoiceListened(12))); })
                                    << Reply::json(200, R"({"listened":true})") << q("POST")
                                    << q("/im/message.listen") << q(R"({"msg_id":12})") << q("1");
    // The text "true" is not the JSON boolean true, so it reads as false and prints 0. The row
    // above differs from this one in that value alone and gives 1.
    QTest::newRow("message.listen text true")
        << Call([](ImClient& c) { return QString::number(awaitTask(c.markVoiceListened(12))); })
        << Reply::json(200, R"({"listened":"true"})") << q("POST") << q("/im/message.listen")
        << q(R"({"msg_id":12})") << q("0");
}

void TstImMessageEndpoints::argumentsAreCheckedFirst_data()
{
    addArgumentColumns();
    // The parameter is auto because the operations return tasks of different types, and the task
    // is moved because QCoro tasks cannot be copied. The empty string is reached only if the call
    // did not throw; it exists to give every lambda the result type Call needs.
    const auto run = [](auto task) {
        awaitTask(std::move(task));
        return QString();
    };
    const QString empty = q("must not be empty");

    // All three strings are bad here, so the name reported shows that the source room is checked
    // first. A single space counts as empty. The next two rows repair one argument at a time,
    // which puts the target room second and the request id last.
    QTest::newRow("forward: source room")
        << Call([run](ImClient& c) { return run(c.forwardMessage(QString(), 1, q(" "), QString())); })
        << q("sourceRoomId") << empty;
    QTest::newRow("forward: target room")
        << Call([run](ImClient& c) { return run(c.forwardMessage(QString(), 1, q("s"), QString())); })
        << q("targetRoomId") << empty;
    QTest::newRow("forward: request id")
        << Call([run](ImClient& c) { return run(c.forwardMessage(QString(), 1, q("s"), q("t"))); })
        << q("requestId") << empty;
    // An empty id list would fail too, so this row puts the source room ahead of the ids.
    QTest::newRow("batch: source room before ids")
        << Call([run](ImClient& c) { return run(c.forwardBatch(q("q"), {}, QString(), q("t"))); })
        << q("sourceRoomId") << empty;
    // One id above the upper limit of 100.
    QTest::newRow("batch: 101 ids") << Call([run](ImClient& c) {
        return run(c.forwardBatch(q("q"), range(101), q("s"), q("t")));
    }) << q("sourceMsgIds") << q("must contain 1..100 ids");
    // A single id is enough for a batch, so the check moves on to the target room and stops there,
    // before the empty request id.
    QTest::newRow("batch: target after ids")
        << Call([run](ImClient& c) { return run(c.forwardBatch(QString(), range(1), q("s"), QString())); })
        << q("targetRoomId") << empty;
    // A bundle needs at least two ids, so the one-id list that a batch accepts is refused here.
    QTest::newRow("bundle: one id") << Call([run](ImClient& c) {
        return run(c.forwardBundle(q("q"), range(1), q("s"), q("t")));
    }) << q("sourceMsgIds") << q("must contain 2..100 ids");
    // Zero is the nearest value below the valid range. Both strings are empty as well, so the
    // message id must be checked before them.
    QTest::newRow("recall: message id")
        << Call([run](ImClient& c) { return run(c.recallMessage(0, QString(), QString())); })
        << q("messageId") << q("must be positive");
    // The blank room is the third argument and the empty request id the second, yet the room is
    // reported: checks do not follow parameter order.
    QTest::newRow("recall: room") << Call([run](ImClient& c) {
        return run(c.recallMessage(1, QString(), q(" ")));
    }) << q("roomId") << empty;
    QTest::newRow("recall: request id")
        << Call([run](ImClient& c) { return run(c.recallMessage(1, QString(), q("r"))); }) << q("requestId")
        << empty;
    QTest::newRow("transcript") << Call([run](ImClient& c) { return run(c.voiceTranscript(0)); })
                                << q("messageId") << q("must be positive");
    // A negative id gets the same message as zero.
    QTest::newRow("listen") << Call([run](ImClient& c) { return run(c.markVoiceListened(-3)); })
                            << q("messageId") << q("must be positive");
}

QTEST_GUILESS_MAIN(TstImMessageEndpoints)
#include "tst_im_message_endpoints.moc"
