// The unread rules of the room page's message list: the first unread row and its distance from
// the newest, the divider, the confirmed-message delta, the snapshot taken on entering, the
// float indicator's state, the capsule's decision and the two labels.
#include "ui/room/room_unread_logic.h"

#include <QtTest>

#include <optional>

using namespace vandrel;

namespace {

using OptSeq = std::optional<qint64>;

// Rows of the given seqs in order; 0 stands for a row without a seq (a pending send).
QList<RoomChatRow> unreadRowsOf(const QList<qint64>& seqs)
{
    QList<RoomChatRow> rows;
    for (const qint64 seq : seqs) {
        RoomChatRow row;
        if (seq != 0)
            row.seq = seq;
        else
            row.clientMsgId = QStringLiteral("pending-%1").arg(rows.size());
        rows.append(row);
    }
    return rows;
}

// Messages first..last as the room holds them: ordinary texts, but agent statuses at
// `statuses`, management events at `events` and recall notices at `recalls`.
std::map<qint64, ImMessage> unreadHeldMessages(qint64 first, qint64 last, const QList<qint64>& statuses,
                                               const QList<qint64>& events, const QList<qint64>& recalls)
{
    std::map<qint64, ImMessage> held;
    for (qint64 seq = first; seq <= last; ++seq) {
        ImMessage message{.roomSeq = seq, .msgType = QStringLiteral("text")};
        if (statuses.contains(seq)) {
            message.msgType = QStringLiteral("system");
            message.system.agentStatus = ImAgentPresentationStatus{};
        } else if (events.contains(seq)) {
            message.msgType = QStringLiteral("management_event");
        } else if (recalls.contains(seq)) {
            message.msgType = QStringLiteral("system");
            message.system.recall = ImRecallInfo{.targetMessageId = seq - 1};
        }
        held.emplace(seq, message);
    }
    return held;
}

QList<qint64> unreadRange(qint64 first, qint64 last)
{
    QList<qint64> seqs;
    for (qint64 seq = first; seq <= last; ++seq)
        seqs.append(seq);
    return seqs;
}

} // namespace

class TstRoomUnreadLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstUnreadAndDistance_data()
    {
        QTest::addColumn<QList<qint64>>("seqs");
        QTest::addColumn<qint64>("anchor");
        QTest::addColumn<OptSeq>("first");
        QTest::addColumn<OptSeq>("distance");

        QTest::newRow("3 unread of 103, all held")
            << unreadRange(1, 103) << qint64(100) << OptSeq(101) << OptSeq(2);
        QTest::newRow("the newest is the first unread")
            << unreadRange(1, 10) << qint64(9) << OptSeq(10) << OptSeq(0);
        QTest::newRow("nothing above the anchor") << unreadRange(1, 10) << qint64(10) << OptSeq() << OptSeq();
        QTest::newRow("anchor older than the held history: the first held row")
            << unreadRange(51, 100) << qint64(20) << OptSeq(51) << OptSeq(49);
        QTest::newRow("pending sends are passed over and not counted")
            << QList<qint64>{5, 0, 6, 7, 0, 0} << qint64(5) << OptSeq(6) << OptSeq(1);
        QTest::newRow("a pending send before the first unread")
            << QList<qint64>{0, 8, 9} << qint64(7) << OptSeq(8) << OptSeq(1);
        QTest::newRow("only pending sends") << QList<qint64>{0, 0} << qint64(0) << OptSeq() << OptSeq();
        QTest::newRow("no rows") << QList<qint64>{} << qint64(0) << OptSeq() << OptSeq();
        QTest::newRow("list order rules, not the smallest seq")
            << QList<qint64>{40, 30, 50} << qint64(35) << OptSeq(40) << OptSeq(2);
    }
    void firstUnreadAndDistance()
    {
        QFETCH(QList<qint64>, seqs);
        QFETCH(qint64, anchor);
        QFETCH(OptSeq, first);
        QFETCH(OptSeq, distance);
        const QList<RoomChatRow> rows = unreadRowsOf(seqs);
        QCOMPARE(firstUnreadSeq(anchor, rows), first);
        QCOMPARE(firstUnreadDistanceFromBottom(anchor, rows), distance);
    }

    void dividerSeq_data()
    {
        QTest::addColumn<QList<qint64>>("seqs");
        QTest::addColumn<bool>("hasSnapshot");
        QTest::addColumn<qint64>("anchor");
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<OptSeq>("divider");

        QTest::newRow("above the first row past the anchor")
            << unreadRange(1, 103) << true << qint64(100) << qint64(3) << OptSeq(101);
        QTest::newRow("no snapshot yet")
            << unreadRange(1, 103) << false << qint64(0) << qint64(0) << OptSeq();
        QTest::newRow("a snapshot that counted nothing unread")
            << unreadRange(1, 103) << true << qint64(100) << qint64(0) << OptSeq();
        QTest::newRow("counted unread but nothing held past the anchor")
            << unreadRange(1, 100) << true << qint64(100) << qint64(4) << OptSeq();
        QTest::newRow("anchor before the held history")
            << unreadRange(61, 90) << true << qint64(10) << qint64(80) << OptSeq(61);
    }
    void dividerSeq()
    {
        QFETCH(QList<qint64>, seqs);
        QFETCH(bool, hasSnapshot);
        QFETCH(qint64, anchor);
        QFETCH(qint64, unread);
        QFETCH(OptSeq, divider);
        const std::optional<UnreadSnapshot> snapshot =
            hasSnapshot ? std::optional<UnreadSnapshot>(snapshotOnEnter(anchor, unread)) : std::nullopt;
        QCOMPARE(unreadDividerSeq(unreadRowsOf(seqs), snapshot), divider);
    }

    void confirmedDelta_data()
    {
        QTest::addColumn<QList<qint64>>("seqs");
        QTest::addColumn<qint64>("anchor");
        QTest::addColumn<qint64>("highest");
        QTest::addColumn<qint64>("count");

        QTest::newRow("the first build: everything above 0")
            << unreadRange(1, 120) << qint64(0) << qint64(120) << qint64(120);
        QTest::newRow("two new confirmed") << unreadRange(1, 122) << qint64(120) << qint64(122) << qint64(2);
        QTest::newRow("older history adds nothing")
            << unreadRange(1, 120) << qint64(120) << qint64(120) << qint64(0);
        QTest::newRow("pending sends do not count until confirmed")
            << QList<qint64>{119, 120, 0, 0} << qint64(120) << qint64(120) << qint64(0);
        QTest::newRow("a confirmed send counts once")
            << QList<qint64>{120, 121, 0} << qint64(120) << qint64(121) << qint64(1);
        QTest::newRow("a seq listed twice counts once")
            << QList<qint64>{120, 121, 121, 122} << qint64(120) << qint64(122) << qint64(2);
        QTest::newRow("no rows keep the anchor") << QList<qint64>{} << qint64(40) << qint64(40) << qint64(0);
    }
    void confirmedDelta()
    {
        QFETCH(QList<qint64>, seqs);
        QFETCH(qint64, anchor);
        QFETCH(qint64, highest);
        QFETCH(qint64, count);
        QCOMPARE(confirmedMessageDelta(anchor, unreadRowsOf(seqs)), (ConfirmedMessageDelta{highest, count}));
    }

    void snapshot_data()
    {
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<bool>("deep");

        QTest::newRow("none") << qint64(0) << false;
        QTest::newRow("500 is not deep") << qint64(500) << false;
        QTest::newRow("501 is deep") << qint64(501) << true;
    }
    void snapshot()
    {
        QFETCH(qint64, unread);
        QFETCH(bool, deep);
        const UnreadSnapshot taken = snapshotOnEnter(77, unread);
        QCOMPARE(taken, (UnreadSnapshot{.anchor = 77, .unreadCount = unread, .deepUnread = deep}));
        QCOMPARE(taken.toString(),
                 QStringLiteral("UnreadSnapshot(anchor: 77, unreadCount: %1, deepUnread: %2)")
                     .arg(unread)
                     .arg(deep ? QStringLiteral("true") : QStringLiteral("false")));
    }

    void anchorOnEnter_data()
    {
        QTest::addColumn<qint64>("cursor");
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<QList<qint64>>("statuses");
        QTest::addColumn<QList<qint64>>("events");
        QTest::addColumn<QList<qint64>>("recalls");
        QTest::addColumn<qint64>("anchor");

        const QList<qint64> none;
        QTest::newRow("the device's cursor wins")
            << qint64(90) << qint64(3) << qint64(51) << qint64(100) << none << none << none << qint64(90);
        QTest::newRow("never read here, one unread: just below the newest")
            << qint64(0) << qint64(1) << qint64(51) << qint64(100) << none << none << none << qint64(99);
        QTest::newRow("agent statuses at the end do not count")
            << qint64(0) << qint64(3) << qint64(51) << qint64(100) << QList<qint64>{99, 100} << none << none
            << qint64(95);
        QTest::newRow("a management event is passed over")
            << qint64(0) << qint64(3) << qint64(51) << qint64(100) << none << QList<qint64>{98} << none
            << qint64(96);
        QTest::newRow("a recall notice counts") << qint64(0) << qint64(2) << qint64(51) << qint64(100) << none
                                                << none << QList<qint64>{100} << qint64(98);
        QTest::newRow("more unread than held: that many below the oldest held")
            << qint64(0) << qint64(80) << qint64(51) << qint64(100) << none << none << none << qint64(20);
        QTest::newRow("more unread than the room ever had: its start")
            << qint64(0) << qint64(70) << qint64(1) << qint64(50) << none << none << none << qint64(0);
        QTest::newRow("never read here, nothing unread: the newest")
            << qint64(0) << qint64(0) << qint64(51) << qint64(100) << none << none << none << qint64(100);
        QTest::newRow("nothing held")
            << qint64(0) << qint64(5) << qint64(1) << qint64(0) << none << none << none << qint64(0);
    }
    void anchorOnEnter()
    {
        QFETCH(qint64, cursor);
        QFETCH(qint64, unread);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(QList<qint64>, statuses);
        QFETCH(QList<qint64>, events);
        QFETCH(QList<qint64>, recalls);
        QFETCH(qint64, anchor);
        QCOMPARE(
            unreadAnchorOnEnter(cursor, unread, unreadHeldMessages(first, last, statuses, events, recalls)),
            anchor);
    }

    void floatIndicator_data()
    {
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<bool>("capsule");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<qint64>("count");

        QTest::newRow("the capsule wins, away from the bottom")
            << false << true << qint64(3) << false << qint64(0);
        QTest::newRow("the capsule wins at the bottom") << true << true << qint64(3) << false << qint64(0);
        QTest::newRow("at the bottom: hidden, count kept")
            << true << false << qint64(2) << false << qint64(2);
        QTest::newRow("away with new messages") << false << false << qint64(2) << true << qint64(2);
        QTest::newRow("away without new messages") << false << false << qint64(0) << true << qint64(0);
    }
    void floatIndicator()
    {
        QFETCH(bool, atBottom);
        QFETCH(bool, capsule);
        QFETCH(qint64, pending);
        QFETCH(bool, shown);
        QFETCH(qint64, count);
        QCOMPARE(floatState(atBottom, capsule, pending), (FloatIndicatorState{shown, count}));
    }

    void labels_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("capsule");
        QTest::addColumn<QString>("floatLabel");

        QTest::newRow("0") << qint64(0) << QStringLiteral("查看 0 条未读") << QString();
        QTest::newRow("1") << qint64(1) << QStringLiteral("查看 1 条未读") << QStringLiteral("1 条新消息");
        QTest::newRow("30") << qint64(30) << QStringLiteral("查看 30 条未读")
                            << QStringLiteral("30 条新消息");
        QTest::newRow("99") << qint64(99) << QStringLiteral("查看 99 条未读")
                            << QStringLiteral("99 条新消息");
        QTest::newRow("100") << qint64(100) << QStringLiteral("查看 99+ 条未读")
                             << QStringLiteral("100 条新消息");
        QTest::newRow("150") << qint64(150) << QStringLiteral("查看 99+ 条未读")
                             << QStringLiteral("150 条新消息");
        QTest::newRow("negative") << qint64(-2) << QStringLiteral("查看 -2 条未读") << QString();
    }
    void labels()
    {
        QFETCH(qint64, count);
        QFETCH(QString, capsule);
        QFETCH(QString, floatLabel);
        QCOMPARE(unreadCapsuleLabel(count), capsule);
        const std::optional<QString> label = newMessageFloatLabel(count);
        QCOMPARE(label.has_value(), !floatLabel.isNull());
        if (label)
            QCOMPARE(*label, floatLabel);
    }

    void capsuleDecision_data()
    {
        QTest::addColumn<bool>("hasSnapshot");
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<bool>("reached");
        QTest::addColumn<OptSeq>("distance");
        QTest::addColumn<QVariant>("viewport");
        QTest::addColumn<bool>("visible");

        // A 720 px viewport holds 10 rows of the assumed 72 px.
        QTest::newRow("3 unread within a screenful")
            << true << qint64(3) << false << OptSeq(2) << QVariant(720.0) << false;
        QTest::newRow("30 unread beyond it")
            << true << qint64(30) << false << OptSeq(29) << QVariant(720.0) << true;
        QTest::newRow("exactly a screenful stays hidden")
            << true << qint64(11) << false << OptSeq(10) << QVariant(720.0) << false;
        QTest::newRow("one more than a screenful")
            << true << qint64(12) << false << OptSeq(11) << QVariant(720.0) << true;
        QTest::newRow("before a position: 8 rows")
            << true << qint64(10) << false << OptSeq(9) << QVariant() << true;
        QTest::newRow("before a position, 8 rows away")
            << true << qint64(9) << false << OptSeq(8) << QVariant() << false;
        QTest::newRow("reached") << true << qint64(30) << true << OptSeq(29) << QVariant(720.0) << false;
        QTest::newRow("no snapshot") << false << qint64(0) << false << OptSeq(29) << QVariant(720.0) << false;
        QTest::newRow("nothing unread counted")
            << true << qint64(0) << false << OptSeq(29) << QVariant(720.0) << false;
        QTest::newRow("no unread row held")
            << true << qint64(30) << false << OptSeq() << QVariant(720.0) << false;
    }
    void capsuleDecision()
    {
        QFETCH(bool, hasSnapshot);
        QFETCH(qint64, unread);
        QFETCH(bool, reached);
        QFETCH(OptSeq, distance);
        QFETCH(QVariant, viewport);
        QFETCH(bool, visible);
        const std::optional<UnreadSnapshot> snapshot =
            hasSnapshot ? std::optional<UnreadSnapshot>(snapshotOnEnter(100, unread)) : std::nullopt;
        const std::optional<qreal> height =
            viewport.isValid() ? std::optional<qreal>(viewport.toReal()) : std::nullopt;
        QCOMPARE(unreadCapsuleVisibility(snapshot, reached, distance, roomRowsPerViewport(height)),
                 visible ? CapsuleVisibility::visible : CapsuleVisibility::hidden);
    }

    void atBottom_data()
    {
        QTest::addColumn<QVariant>("offset");
        QTest::addColumn<bool>("atBottom");

        QTest::newRow("no position") << QVariant() << true;
        QTest::newRow("0") << QVariant(0.0) << true;
        QTest::newRow("exactly 300") << QVariant(300.0) << true;
        QTest::newRow("301") << QVariant(301.0) << false;
        QTest::newRow("undefined") << QVariant(qQNaN()) << false;
    }
    void atBottom()
    {
        QFETCH(QVariant, offset);
        QFETCH(bool, atBottom);
        const std::optional<qreal> value =
            offset.isValid() ? std::optional<qreal>(offset.toReal()) : std::nullopt;
        QCOMPARE(roomListAtBottom(value), atBottom);
    }
};

QTEST_GUILESS_MAIN(TstRoomUnreadLogic)
#include "tst_room_unread_logic.moc"
