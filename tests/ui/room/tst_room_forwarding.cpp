/*
 * Checks how messages are forwarded from one room to others, from the rule for a single row up to
 * whole requests against a loopback service. The lower half of that path is tested on plain values
 * and on a selection over rows the test holds itself. The upper half joins a selection, a
 * RoomForwarding and a real room controller: a forward asks for the picker, the picker submits to
 * a target, and the outcome decides whether the selection ends, stays or loses its refused rows.
 * Selection and forwarding share the room's rows, which they read through callbacks, so a test
 * that changes rows by hand calls rowsChanged() when the selection has to catch up. Service
 * replies are queued before the forward that uses them.
 */
#include "records/im/im_history.h"
#include "ui/room/room_forward_rules.h"
#include "ui/room/room_forwarding.h"
#include "ui/room/room_message_actions.h"
#include "ui/room/room_multi_selection.h"

#include "room_page_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

// The message id is ten times the seq, so the two cannot be mistaken for each other in a check:
// seq 3 has id 30. Left as it is, the row is one that can be forwarded.
RoomChatRow forwardRow(qint64 seq, QString type = QStringLiteral("text"))
{
    RoomChatRow row;
    row.seq = seq;
    row.msgId = seq * 10;
    row.msgType = std::move(type);
    row.text = QStringLiteral("消息 %1").arg(seq);
    return row;
}

// A selection over rows the test holds, with the notices and page calls it makes recorded.
struct SelectionRig {
    // The callbacks capture this, so a rig must stay where it was made. selection is the last
    // member: what its callbacks touch is constructed before it and destroyed after it.
    SelectionRig()
        : selection(RoomMultiSelection::Page{
            .rows = [this] { return rows; },
            .showNotice = [this](const QString& text) { notices.append(text); },
            .entered = [this] { ++entered; },
            .left = [this] { ++left; },
        })
    {
    }

    // Seqs start at 1, so rows[4] is seq 5. Meant for one call per rig, as a second would add the
    // same seqs again.
    void fill(qint64 count)
    {
        for (qint64 seq = 1; seq <= count; ++seq)
            rows.append(forwardRow(seq));
        selection.rowsChanged();
    }

    QList<RoomChatRow> rows;
    QStringList notices;
    int entered = 0;
    int left = 0;
    RoomMultiSelection selection;
};

// Both ends are included; from 1 to 100 gives 100 seqs. A from above to gives an empty list.
QList<qint64> seqRange(qint64 from, qint64 to)
{
    QList<qint64> seqs;
    for (qint64 seq = from; seq <= to; ++seq)
        seqs.append(seq);
    return seqs;
}

// A room over the loopback IM service whose rows are forwarded through RoomForwarding; the picker
// is the test: it submits to the targets it is told, in order, and records what it was given.
struct ForwardRig {
    explicit ForwardRig(qint64 count = 6)
    {
        history.fill(count);
        room = std::make_unique<PageRoom>(
            history, QStringLiteral("面料采购群"), RoomUploadLegs{}, [](RoomChatSetup& setup) {
                // The forwarding calls go to the same service object as the room's others, seen
                // through its forwarding interface. Were the cast to give null, the forwarding
                // would not be wired, as the last test shows for a null api.
                setup.apis.forwardApi = std::dynamic_pointer_cast<ImForwardApi>(setup.apis.api);
            });
        room->attachAll();
        selection = std::make_unique<RoomMultiSelection>(RoomMultiSelection::Page{
            .rows = [this] { return room->controller->rows(); },
            .showNotice = [this](const QString& text) { notices.append(text); },
        });
        // The controller's rows were there before the selection was made, so it is told of them
        // once by hand; tests enter a selection right after construction.
        selection->rowsChanged();
        // Each callback reads the rig when it is called, so a test can still change targets or
        // aims after construction. The forwarding holds a plain pointer to the selection, which is
        // declared first and so outlives it.
        forwarding = std::make_unique<RoomForwarding>(
            selection.get(),
            RoomForwarding::Page{
                .roomId = [this] { return room->controller->roomId(); },
                .rows = [this] { return room->controller->rows(); },
                .api = [this] { return room->controller->forwardApi(); },
                .targets = [this] { return targets; },
                .openPicker = [this](RoomPickerOptions request) { return pick(std::move(request)); },
                .showNotice = [this](const QString& text) { notices.append(text); },
            });
    }

    // Submits to each of `aims` in turn, dropping refused messages first when told; completes
    // with true after the first success.
    QCoro::Task<bool> pick(RoomPickerOptions request)
    {
        requests.append(request);
        // The loop walks aims itself across every co_await, so a test may give aims a new value
        // only after the last submission has come back.
        for (const QString& aim : std::as_const(aims)) {
            const RoomForwardOutcome outcome = co_await request.submit(aim);
            outcomes.append(outcome);
            if (outcome.ok)
                co_return true;
            // Both conditions matter: a single forward comes without dropInvalid, and
            // canDropInvalid is false when too few messages would be left to send.
            if (dropBeforeRetry && request.dropInvalid && outcome.canDropInvalid)
                co_await request.dropInvalid(outcome.invalidMessageIds);
        }
        // Out of aims without a success, as when the user closes the picker: the selection is left
        // on.
        co_return false;
    }

    QList<Json> posted(const QString& endpoint) const { return history.service.postedTo(endpoint); }

    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<RoomMultiSelection> selection;
    std::unique_ptr<RoomForwarding> forwarding;
    // An empty optional means that there is no target list to offer, which is not the same as a
    // list with no rooms in it. The default titles are for show; submissions go by room id.
    std::optional<QList<RoomForwardTarget>> targets = QList<RoomForwardTarget>{
        RoomForwardTarget{.roomId = QStringLiteral("r2"), .title = QStringLiteral("样衣群")},
        RoomForwardTarget{.roomId = QStringLiteral("r3"), .title = QStringLiteral("周敏")}};
    QStringList aims{QStringLiteral("r2")};
    bool dropBeforeRetry = false;
    QList<RoomPickerOptions> requests;
    QList<RoomForwardOutcome> outcomes;
    QStringList notices;
};

const QString kBundle = QStringLiteral("/message.forward.bundle");
const QString kBatch = QStringLiteral("/message.forward.batch");
const QString kSingle = QStringLiteral("/message.forward");

Json forwardOk() { return Json{{"target_message_id", 901}, {"room_seq", 77}, {"replayed", false}}; }

// A default Json is null, so without refused items the body has no invalid_items field at all. The
// code is written even when empty, and an empty one leaves the choice of text to the HTTP status.
FakeHttpServer::Reply forwardRefusal(int status, const std::string& code, const Json& invalid = Json())
{
    Json body{{"error", "refused"}, {"code", code}};
    if (!invalid.is_null())
        body["invalid_items"] = invalid;
    return FakeHttpServer::Reply::json(status, body);
}

} // namespace

// Lets the kind travel through a QVariant, as the columns of a data-driven test do.
Q_DECLARE_METATYPE(RoomForwardKind)

class TstRoomForwarding : public QObject {
    Q_OBJECT
private slots:
    void rowRule_data();
    void rowRule();
    void refusalTexts_data();
    void refusalTexts();
    void refusedItemsKeepSelection_data();
    void refusedItemsKeepSelection();
    void requestIds();

    void enteringTakesSelectableRowsInListOrderUpToTheLimit();
    void enteringWithNothingSelectableLeavesSelectionOff();
    void togglingStopsAtTheLimitAndDeselectingClearsTheMark();
    void selectedIdsFollowSeqOrderAndTheRoomsRows();
    void recalledRowsLeaveTheSelection();
    void exitForgetsEverything();

    void bundleSendsIdsInSeqOrderAndEndsSelection();
    void separateAndSingleUseTheirEndpoints();
    void retryOfTheSameForwardReusesTheRequestId();
    void refusedMessagesAreMarkedAndDroppedBeforeRetry();
    void tooFewIdsNeverReachTheService();
    void clientFailureKeepsSelection();
    void noTargetListNoPicker();
};

void TstRoomForwarding::rowRule_data()
{
    QTest::addColumn<RoomChatRow>("row");
    QTest::addColumn<bool>("forwardable");
    // The passing row the later cases start from. Each of them changes one thing about it, so a
    // false has one possible cause.
    RoomChatRow text = forwardRow(1);
    QTest::newRow("text") << text << true;
    QTest::newRow("file") << forwardRow(2, QStringLiteral("file")) << true;
    QTest::newRow("agent") << forwardRow(3, QStringLiteral("agent")) << true;
    QTest::newRow("image") << forwardRow(4, QStringLiteral("image")) << false;
    QTest::newRow("bundle") << forwardRow(5, QStringLiteral("forward_bundle")) << false;
    RoomChatRow pending = text;
    pending.state = RoomRowState::pending;
    QTest::newRow("pending") << pending << false;
    RoomChatRow failed = text;
    failed.state = RoomRowState::failed;
    QTest::newRow("failed") << failed << false;
    RoomChatRow restricted = text;
    restricted.restricted = true;
    QTest::newRow("restricted") << restricted << false;
    RoomChatRow recalled = text;
    // An engaged optional is enough to count as recalled, even with nothing filled in.
    recalled.recall = ImRecallInfo{};
    QTest::newRow("recalled") << recalled << false;
    RoomChatRow noId = text;
    noId.msgId.reset();
    QTest::newRow("no message id") << noId << false;
    RoomChatRow noSeq = text;
    noSeq.seq.reset();
    QTest::newRow("no seq") << noSeq << false;
}

void TstRoomForwarding::rowRule()
{
    QFETCH(RoomChatRow, row);
    QFETCH(bool, forwardable);
    QCOMPARE(roomCanForwardRow(row), forwardable);
}

void TstRoomForwarding::refusalTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // Error kinds travel through the table as int and are cast back in refusalTexts().
    const auto k = [](ImErrorKind kind) { return int(kind); };
    // The code decides before the kind.
    QTest::newRow("too_large") << k(ImErrorKind::conflict) << "too_large"
                               << "选择的消息内容过大，请减少条数后重试";
    QTest::newRow("rate_limited code") << k(ImErrorKind::badRequest) << "rate_limited"
                                       << "操作过于频繁，请稍后再试";
    // The same kind without a code, further down, reads differently: the code names the target's
    // trouble, the kind alone says that the user is not a member.
    QTest::newRow("target_unavailable") << k(ImErrorKind::notMember) << "target_unavailable"
                                        << "目标会话暂时不可用";
    QTest::newRow("rateLimited") << k(ImErrorKind::rateLimited) << ""
                                 << "操作过于频繁，请稍后再试";
    QTest::newRow("conflict") << k(ImErrorKind::conflict) << ""
                              << "这次转发的内容已变化，请重新选择";
    QTest::newRow("notMember") << k(ImErrorKind::notMember) << ""
                               << "你不在目标会话中";
    QTest::newRow("notFound") << k(ImErrorKind::notFound) << ""
                              << "消息不可转发";
    QTest::newRow("network") << k(ImErrorKind::network) << ""
                             << "网络不可用，请重试";
    QTest::newRow("sessionInvalid") << k(ImErrorKind::sessionInvalid) << ""
                                    << "登录已失效，请重新登录";
    QTest::newRow("server") << k(ImErrorKind::server) << ""
                            << "转发失败，请重试";
    // A code with no text of its own is passed over, and the kind decides; badRequest has just the
    // general text.
    QTest::newRow("unknown code") << k(ImErrorKind::badRequest) << "whatever"
                                  << "转发失败，请重试";
}

void TstRoomForwarding::refusalTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, code);
    QFETCH(QString, message);
    // The status is 400 in every case, whatever the kind, so the text can follow from the kind and
    // the code alone. An empty column stands for no code.
    const ImApiException error(ImErrorKind(kind), 400, std::nullopt,
                               code.isEmpty() ? std::nullopt : std::optional(code));
    const RoomForwardOutcome outcome = classifyForwardFailure(error, 3, RoomForwardKind::bundle);
    QCOMPARE(outcome.ok, false);
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.detail, QStringLiteral("已保留当前选择和目标会话。"));
    QVERIFY(outcome.invalidMessageIds.isEmpty());
    // Three messages would be plenty for a bundle, but with none refused by name there is nothing
    // to drop.
    QCOMPARE(outcome.canDropInvalid, false);
}

void TstRoomForwarding::refusedItemsKeepSelection_data()
{
    QTest::addColumn<RoomForwardKind>("kind");
    QTest::addColumn<int>("ids");
    QTest::addColumn<int>("refused");
    QTest::addColumn<bool>("keep");
    // What counts is how many are left after the drop: a bundle needs two, a separate forward one,
    // and a single forward never offers it. So 4 - 2 = 2 keeps a bundle going, while 3 - 2 = 1
    // does not, though it is enough for a separate one.
    QTest::newRow("bundle 3, 2 refused: 1 left") << RoomForwardKind::bundle << 3 << 2 << false;
    QTest::newRow("bundle 4, 2 refused: 2 left") << RoomForwardKind::bundle << 4 << 2 << true;
    QTest::newRow("separate 3, 2 refused") << RoomForwardKind::separate << 3 << 2 << true;
    QTest::newRow("separate 2, 2 refused") << RoomForwardKind::separate << 2 << 2 << false;
    QTest::newRow("single never") << RoomForwardKind::single << 1 << 1 << false;
}

void TstRoomForwarding::refusedItemsKeepSelection()
{
    QFETCH(RoomForwardKind, kind);
    QFETCH(int, ids);
    QFETCH(int, refused);
    QFETCH(bool, keep);
    QList<ImForwardInvalidItem> items;
    QList<qint64> refusedIds;
    for (int i = 0; i < refused; ++i) {
        items.append(
            ImForwardInvalidItem{.sourceMsgId = 10 * (i + 1), .reasonCode = QStringLiteral("recalled")});
        refusedIds.append(10 * (i + 1));
    }
    // The error carries too_large as well, a code with a text of its own, so the check below shows
    // which of the two wins.
    const ImApiException error(ImErrorKind::conflict, 409, std::nullopt, QStringLiteral("too_large"),
                               std::nullopt, std::nullopt, items);
    const RoomForwardOutcome outcome = classifyForwardFailure(error, ids, kind);
    // Refused items win over the code.
    QCOMPARE(outcome.message, QStringLiteral("部分消息不可转发"));
    QCOMPARE(outcome.detail, QStringLiteral("已保留当前选择和目标会话。"));
    QCOMPARE(outcome.invalidMessageIds, refusedIds);
    QCOMPARE(outcome.canDropInvalid, keep);
}

// A request id belongs to a fingerprint, the text that says what is sent where. Asking again with
// the same fingerprint gives the same id, which is how a retry can be told from a new forward.
void TstRoomForwarding::requestIds()
{
    SelectionRig rig;
    const QString first = rig.selection.requestIdFor(QStringLiteral("bundle|r2|10,20"));
    // 32 hex digits are 16 random bytes.
    QVERIFY2(QRegularExpression(QStringLiteral("^mobile-forward-[0-9a-f]{32}$")).match(first).hasMatch(),
             qPrintable(first));
    QCOMPARE(rig.selection.requestIdFor(QStringLiteral("bundle|r2|10,20")), first);
    const QString other = rig.selection.requestIdFor(QStringLiteral("bundle|r3|10,20"));
    QVERIFY(other != first);
    // Only the latest pair is remembered.
    QVERIFY(rig.selection.requestIdFor(QStringLiteral("bundle|r2|10,20")) != first);
    rig.selection.forgetRequestId();
    QVERIFY(rig.selection.requestIdFor(QStringLiteral("bundle|r2|10,20")) != other);

    // Every byte is written as two digits, the extremes included.
    quint8 next = 0;
    // Called once for each byte: the first gives 0 and the other 15 give 255, so the id must read
    // 00 and then ff fifteen times. A byte written without its leading zero would make the id one
    // digit short.
    rig.selection.setRandomBytes([&next] { return next++ == 0 ? quint8(0) : quint8(255); });
    rig.selection.forgetRequestId();
    QCOMPARE(rig.selection.requestIdFor(QStringLiteral("x")),
             QStringLiteral("mobile-forward-00") + QStringLiteral("ff").repeated(15));
    // The ids stay in the order given; sorting them, where it is wanted, happens before this
    // point.
    QCOMPARE(roomForwardFingerprint(RoomForwardKind::separate, QStringLiteral("r9"), {30, 10, 20}),
             QStringLiteral("separate|r9|30,10,20"));
}

void TstRoomForwarding::enteringTakesSelectableRowsInListOrderUpToTheLimit()
{
    SelectionRig rig;
    rig.fill(130);
    // Seq 5 becomes an image, which cannot be selected, so the hundred run from 1 to 101 without
    // it: 101 is in and 102 is out.
    rig.rows[4].msgType = QStringLiteral("image");
    rig.selection.rowsChanged();
    // The candidates come in any order; the first 100 selectable rows in list order are taken.
    QList<qint64> seqs = seqRange(1, 130);
    // Had the candidates' own order counted, 130 down to 31 would be taken and 102 would be
    // selected.
    std::reverse(seqs.begin(), seqs.end());
    QVERIFY(rig.selection.enterWithSeqs(seqs));
    QVERIFY(rig.selection.active());
    QCOMPARE(rig.selection.count(), 100);
    QVERIFY(!rig.selection.isSelected(5));
    QVERIFY(rig.selection.isSelected(101));
    QVERIFY(!rig.selection.isSelected(102));
    QCOMPARE(rig.entered, 1);
}

void TstRoomForwarding::enteringWithNothingSelectableLeavesSelectionOff()
{
    SelectionRig rig;
    rig.fill(3);
    rig.rows[1].state = RoomRowState::failed;
    rig.selection.rowsChanged();
    // Seq 2 has failed and seq 99 is no row at all; neither can be selected, so entering is
    // refused and the entered callback does not run.
    QVERIFY(!rig.selection.enterWithSeqs({2, 99}));
    QVERIFY(!rig.selection.active());
    QCOMPARE(rig.entered, 0);
    // Taps do nothing while selection is off.
    rig.selection.toggle(1);
    QVERIFY(!rig.selection.active());
}

void TstRoomForwarding::togglingStopsAtTheLimitAndDeselectingClearsTheMark()
{
    SelectionRig rig;
    rig.fill(102);
    QVERIFY(rig.selection.enterWithSeqs(seqRange(1, 100)));
    // With 1 to 100 selected the limit is reached, so this tap changes nothing but shows a notice.
    // Once 100 is deselected there is room, and the same tap goes through.
    rig.selection.toggle(101);
    QCOMPARE(rig.notices, QStringList{QStringLiteral("最多选择 100 条消息")});
    QVERIFY(!rig.selection.isSelected(101));
    rig.selection.toggle(100);
    rig.selection.toggle(101);
    QVERIFY(rig.selection.isSelected(101));
    QCOMPARE(rig.selection.count(), 100);

    // Marks are set by message id and asked for by seq: 30 and 40 are the rows 3 and 4.
    // Deselecting 3 clears its mark and leaves that of 4 alone.
    rig.selection.markInvalid(QList<qint64>{30, 40});
    QVERIFY(rig.selection.isInvalid(3));
    rig.selection.toggle(3);
    QVERIFY(!rig.selection.isInvalid(3));
    QVERIFY(rig.selection.isInvalid(4));

    // Emptying the selection keeps it on, with both forwards disabled.
    SelectionRig one;
    one.fill(2);
    QVERIFY(one.selection.enterWithSeqs({1}));
    // One message is enough to forward separately but not to bundle.
    QVERIFY(one.selection.separateEnabled());
    QVERIFY(!one.selection.bundleEnabled());
    one.selection.toggle(1);
    QVERIFY(one.selection.active());
    QCOMPARE(one.selection.count(), 0);
    QVERIFY(!one.selection.separateEnabled());
}

void TstRoomForwarding::selectedIdsFollowSeqOrderAndTheRoomsRows()
{
    SelectionRig rig;
    rig.fill(6);
    // Tapped in the order 5, 2, 4, the ids still come out as 20, 40, 50.
    QVERIFY(rig.selection.enterWithSeqs({5}));
    rig.selection.toggle(2);
    rig.selection.toggle(4);
    QCOMPARE(rig.selection.selectedMsgIds(), (QList<qint64>{20, 40, 50}));
    // Looking seqs up by id follows the order of the rows too, and an id that no row has is left
    // out.
    QCOMPARE(rig.selection.seqsOfMsgIds({50, 20, 999}), (QList<qint64>{2, 5}));
    // A row gone from the room drops out of the ids.
    rig.rows.removeAt(3);
    // rowsChanged() was not called after the removal, so the ids have to be worked out from the
    // room's rows at the moment they are asked for.
    QCOMPARE(rig.selection.selectedMsgIds(), (QList<qint64>{20, 50}));
}

void TstRoomForwarding::recalledRowsLeaveTheSelection()
{
    SelectionRig rig;
    rig.fill(4);
    QVERIFY(rig.selection.enterWithSeqs({1, 2, 3}));
    rig.selection.markInvalid({20});
    // The recalled row stays in the list but can no longer be selected. rowsChanged() takes it out
    // of the selection together with its mark, while the selection itself stays on.
    rig.rows[1].recall = ImRecallInfo{};
    rig.selection.rowsChanged();
    QCOMPARE(rig.selection.selectedSeqs(), (QSet<qint64>{1, 3}));
    QVERIFY(rig.selection.invalidSeqs().isEmpty());
    QVERIFY(!rig.selection.isSelectable(2));
    QVERIFY(rig.selection.active());

    // A row gone from the room leaves the selection and its mark, so the count matches the ids.
    rig.selection.markInvalid({30});
    // Index 2 is still seq 3, because the recalled row keeps its place in the list.
    rig.rows.removeAt(2);
    rig.selection.rowsChanged();
    QCOMPARE(rig.selection.selectedSeqs(), (QSet<qint64>{1}));
    QCOMPARE(rig.selection.count(), 1);
    QVERIFY(rig.selection.invalidSeqs().isEmpty());
}

void TstRoomForwarding::exitForgetsEverything()
{
    SelectionRig rig;
    rig.fill(3);
    QVERIFY(rig.selection.enterWithSeqs({1, 2}));
    rig.selection.markInvalid({10});
    // Kept to show that leaving also forgets the request id: the same fingerprint gets another one
    // afterwards.
    const QString id = rig.selection.requestIdFor(QStringLiteral("f"));
    rig.selection.exit();
    QVERIFY(!rig.selection.active());
    QVERIFY(rig.selection.invalidSeqs().isEmpty());
    QCOMPARE(rig.left, 1);
    QVERIFY(rig.selection.requestIdFor(QStringLiteral("f")) != id);
    // Entering again clears old marks.
    QVERIFY(rig.selection.enterWithSeqs({1}));
    rig.selection.markInvalid({10});
    rig.selection.exit();
    QVERIFY(rig.selection.enterWithSeqs({1}));
    QVERIFY(!rig.selection.isInvalid(1));
}

void TstRoomForwarding::bundleSendsIdsInSeqOrderAndEndsSelection()
{
    ForwardRig rig;
    QVERIFY(rig.forwarding->wired());
    QVERIFY(rig.selection->enterWithSeqs({5}));
    rig.selection->toggle(1);
    rig.selection->toggle(3);
    // Queued first, as the forward posts as soon as the picker submits.
    rig.history.service.enqueuePost(kBundle, forwardOk());
    rig.forwarding->forwardSelected(true);
    // The selection ends when the forward has succeeded, so its end is the sign to wait for.
    QVERIFY(waitFor([&] { return !rig.selection->active(); }));
    QCOMPARE(rig.requests.size(), 1);
    const RoomPickerOptions& request = rig.requests.first();
    QCOMPARE(request.kind, RoomForwardKind::bundle);
    QCOMPARE(request.sourceRoomId, kPageRoom);
    QCOMPARE(request.sourceSummary, QStringLiteral("已选择 3 条消息，将合并为一张聊天记录卡片"));
    QVERIFY(bool(request.dropInvalid));
    QCOMPARE(request.targets.size(), 2);
    const QList<Json> posted = rig.posted(kBundle);
    QCOMPARE(posted.size(), 1);
    // Tapped as 5, 1, 3 but sent in seq order, which is the order the bundle is read in.
    QCOMPARE(posted[0]["source_msg_ids"], (Json{10, 30, 50}));
    QCOMPARE(posted[0]["source_room_id"], Json(kPageRoom.toStdString()));
    QCOMPARE(posted[0]["target_room_id"], Json("r2"));
    QVERIFY(posted[0]["request_id"].get<std::string>().starts_with("mobile-forward-"));
    QCOMPARE(rig.notices, QStringList{QStringLiteral("已转发")});
}

void TstRoomForwarding::separateAndSingleUseTheirEndpoints()
{
    ForwardRig rig;
    QVERIFY(rig.selection->enterWithSeqs({2, 4}));
    rig.history.service.enqueuePost(
        kBatch, Json{{"target_message_ids", {1, 2}}, {"first_room_seq", 8}, {"replayed", false}});
    rig.forwarding->forwardSelected(false);
    // The post alone is not enough to wait for: the next step enters a selection again, which the
    // end of this forward would otherwise close.
    QVERIFY(waitFor([&] { return rig.posted(kBatch).size() == 1 && !rig.selection->active(); }));
    QCOMPARE(rig.posted(kBatch)[0]["source_msg_ids"], (Json{20, 40}));
    QCOMPARE(rig.requests.last().sourceSummary, QStringLiteral("已选择 2 条消息，将按原顺序逐条转发"));

    // A single forward neither needs nor ends multi-selection, and offers no drop.
    QVERIFY(rig.selection->enterWithSeqs({1}));
    rig.history.service.enqueuePost(kSingle, forwardOk());
    // Index 2 is seq 3, with message id 30; its text serves as the summary in the picker.
    rig.forwarding->forwardSingle(rig.room->controller->rows().at(2));
    // The selection does not end here, so the second notice is what tells that the forward is
    // done.
    QVERIFY(waitFor([&] { return rig.notices.size() == 2; }));
    QCOMPARE(rig.posted(kSingle).size(), 1);
    QCOMPARE(rig.posted(kSingle)[0]["source_msg_id"], Json(30));
    QCOMPARE(rig.requests.last().kind, RoomForwardKind::single);
    QCOMPARE(rig.requests.last().sourceSummary, QStringLiteral("消息 3"));
    QVERIFY(!rig.requests.last().dropInvalid);
    QVERIFY(rig.selection->active());

    // A bundle needs two.
    rig.forwarding->forwardSelected(true);
    // Nothing is expected to happen, so there is no condition to wait for; the event loop gets a
    // short while in which a wrongly opened picker would show up. The count stays at the two
    // requests from before.
    QTest::qWait(50);
    QCOMPARE(rig.requests.size(), 2);
}

void TstRoomForwarding::retryOfTheSameForwardReusesTheRequestId()
{
    ForwardRig rig;
    QVERIFY(rig.selection->enterWithSeqs({1, 2}));
    // Two tries for each room. The target is part of the fingerprint, so the first pair shares one
    // id and the second pair another, whichever way the tries before failed.
    rig.aims = {QStringLiteral("r2"), QStringLiteral("r2"), QStringLiteral("r3"), QStringLiteral("r3")};
    rig.history.service.enqueueReply("POST", kBundle, forwardRefusal(503, "unavailable"));
    // No code here, so the text comes from the status, while the 403 after it is read by its code.
    rig.history.service.enqueueReply("POST", kBundle, forwardRefusal(429, ""));
    rig.history.service.enqueueReply("POST", kBundle, forwardRefusal(403, "target_unavailable"));
    rig.history.service.enqueuePost(kBundle, forwardOk());
    rig.forwarding->forwardSelected(true);
    QVERIFY(waitFor([&] { return rig.outcomes.size() == 4; }));
    const QList<Json> posted = rig.posted(kBundle);
    QCOMPARE(posted.size(), 4);
    QCOMPARE(posted[1]["request_id"], posted[0]["request_id"]);
    QVERIFY(posted[2]["request_id"] != posted[1]["request_id"]);
    QCOMPARE(posted[3]["request_id"], posted[2]["request_id"]);
    QCOMPARE(rig.outcomes[1].message, QStringLiteral("操作过于频繁，请稍后再试"));
    QCOMPARE(rig.outcomes[2].message, QStringLiteral("目标会话暂时不可用"));
    QVERIFY(rig.outcomes[3].ok);

    // After success the next forward of the same messages gets a new id.
    QVERIFY(rig.selection->enterWithSeqs({1, 2}));
    rig.aims = {QStringLiteral("r3")};
    rig.history.service.enqueuePost(kBundle, forwardOk());
    rig.forwarding->forwardSelected(true);
    QVERIFY(waitFor([&] { return rig.outcomes.size() == 5; }));
    QCOMPARE(rig.posted(kBundle).size(), 5);
    // Same kind, target and messages as the fourth post, so the fingerprint is equal; the id
    // differs because the success made the selection forget the old one.
    QVERIFY(rig.posted(kBundle)[4]["request_id"] != posted[3]["request_id"]);
}

void TstRoomForwarding::refusedMessagesAreMarkedAndDroppedBeforeRetry()
{
    ForwardRig rig;
    rig.dropBeforeRetry = true;
    rig.aims = {QStringLiteral("r2"), QStringLiteral("r2")};
    QVERIFY(rig.selection->enterWithSeqs({1, 2, 3, 4}));
    // Two of four are refused, which leaves two, just enough for a bundle, so the first outcome
    // allows the drop.
    const Json invalid{{{"source_msg_id", 20}, {"reason_code", "recalled"}},
                       {{"source_msg_id", 40}, {"reason_code", "restricted"}}};
    rig.history.service.enqueueReply("POST", kBundle, forwardRefusal(409, "invalid_items", invalid));
    // The second answer names 20 and 40 again, although the retry sends 10 and 30, to show that
    // marks go by the ids the service names and not by what is selected.
    rig.history.service.enqueueReply("POST", kBundle, forwardRefusal(409, "invalid_items", invalid));
    QSignalSpy changes(rig.selection.get(), &RoomMultiSelection::changed);
    // Hold the second answer back: the picker drops before it submits again.
    rig.forwarding->forwardSelected(true);
    QVERIFY(waitFor([&] { return rig.outcomes.size() == 2; }));
    QCOMPARE(rig.outcomes[0].message, QStringLiteral("部分消息不可转发"));
    QCOMPARE(rig.outcomes[0].invalidMessageIds, (QList<qint64>{20, 40}));
    QVERIFY(rig.outcomes[0].canDropInvalid);
    const QList<Json> posted = rig.posted(kBundle);
    QCOMPARE(posted[0]["source_msg_ids"], (Json{10, 20, 30, 40}));
    // The drop removed the refused rows and their marks; the retry carried other ids and a new id.
    QCOMPARE(posted[1]["source_msg_ids"], (Json{10, 30}));
    QVERIFY(posted[1]["request_id"] != posted[0]["request_id"]);
    QCOMPARE(rig.selection->selectedSeqs(), (QSet<qint64>{1, 3}));
    // The second refusal marks the ids it names that are still rows: 2 and 4 show the tint again.
    QCOMPARE(rig.selection->invalidSeqs(), (QSet<qint64>{2, 4}));
    // The retry sent two and two were refused, which leaves none, so a further drop is not
    // offered. The selection stays on all the same.
    QVERIFY(!rig.outcomes[1].canDropInvalid);
    QVERIFY(rig.selection->active());
}

void TstRoomForwarding::tooFewIdsNeverReachTheService()
{
    ForwardRig rig;
    QVERIFY(rig.selection->enterWithSeqs({1, 2}));
    // The ids come from a function, so each submission asks for them anew; that is how a retry
    // after a drop sends the shorter list. Here it gives one id, too few for a bundle, whatever
    // the selection holds.
    const RoomForwardOutcome outcome = awaitTask(rig.forwarding->submit(
        RoomForwardKind::bundle, [] { return QList<qint64>{10}; }, QStringLiteral("r2")));
    QCOMPARE(outcome.message, QStringLiteral("可转发的消息不足"));
    QCOMPARE(outcome.detail, QStringLiteral("请退出多选后重新选择。"));
    QVERIFY(!outcome.canDropInvalid);
    QVERIFY(rig.posted(kBundle).isEmpty());
}

void TstRoomForwarding::clientFailureKeepsSelection()
{
    ForwardRig rig;
    QVERIFY(rig.selection->enterWithSeqs({1, 2}));
    // An empty target fails the client's own argument check before any request.
    const RoomForwardOutcome outcome = awaitTask(rig.forwarding->submit(
        RoomForwardKind::separate, [&] { return rig.selection->selectedMsgIds(); }, QString()));
    // An error raised on the client ends as an ordinary outcome with the general text, not as an
    // exception for the picker to handle.
    QCOMPARE(outcome.message, QStringLiteral("转发失败，请重试"));
    QCOMPARE(outcome.detail, QStringLiteral("已保留当前选择和目标会话。"));
    QVERIFY(rig.posted(kBatch).isEmpty());
    QCOMPARE(rig.selection->count(), 2);
}

void TstRoomForwarding::noTargetListNoPicker()
{
    ForwardRig rig;
    rig.targets.reset();
    QVERIFY(rig.selection->enterWithSeqs({1}));
    // The service is there and a row is selected; the absent target list alone keeps the picker
    // from opening.
    rig.forwarding->forwardSelected(false);
    QTest::qWait(50);
    QVERIFY(rig.requests.isEmpty());

    // A room without a forwarding service offers no forwarding at all.
    RoomMultiSelection selection(RoomMultiSelection::Page{});
    // The target list is present, though empty, and a picker is given, so the null api is the one
    // reason left for not being wired.
    RoomForwarding forwarding(
        &selection,
        RoomForwarding::Page{.api = [] { return std::shared_ptr<ImForwardApi>(); },
                             .targets = [] { return std::optional(QList<RoomForwardTarget>{}); },
                             .openPicker = [](RoomPickerOptions) -> QCoro::Task<bool> { co_return true; }});
    QVERIFY(!forwarding.wired());
    QVERIFY(rig.forwarding->wired());
}

// These tests open no window, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TstRoomForwarding)
#include "tst_room_forwarding.moc"
