// The row model of an open room: rows follow each rebuild with the smallest change it can tell.
#include "ui/messaging/room_chat_row_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace vandrel;

namespace {

// Checks that the row model of an open room turns each new full list of rows into the smallest
// fitting model signals. A test fills the model through setRows(), attaches signal spies, calls
// setRows() again and compares what the spies caught, then reads the rows back through their
// roles. A row that keeps its key is changed in place; one whose key differs is removed and
// inserted. A QAbstractItemModelTester watches from before the first fill, so signals that
// contradict the rows fail the test too.
RoomChatRow rowModelMessage(qint64 seq, const QString& text)
{
    RoomChatRow row;
    row.seq = seq;
    row.msgId = seq * 10;
    row.text = text;
    row.msgType = QStringLiteral("text");
    return row;
}

// An echo has a client id and no seq, so its key comes out as "echo:" plus that id, for example
// "echo:m-1".
RoomChatRow rowModelEcho(const QString& id, const QString& text)
{
    RoomChatRow row;
    row.clientMsgId = id;
    row.state = RoomRowState::pending;
    row.text = text;
    row.mine = true;
    row.msgType = QStringLiteral("text");
    return row;
}

QStringList rowModelKeys(const RoomChatRowModel& model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys.append(model.data(model.index(i), RoomChatRowModel::KeyRole).toString());
    return keys;
}

} // namespace

// QTest keeps its data columns in QVariant, so the list type needs a metatype. The macro has to
// stand outside every namespace, hence the full name of the row type.
Q_DECLARE_METATYPE(QList<vandrel::RoomChatRow>)

class TstRoomChatRowModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each case gives the list before, the list after, and how many rows the step between them may
    // insert, remove and change. A wasteful update, such as removing and inserting everything,
    // would show the right rows and still fail on these counts.
    void rowsFollowRebuilds_data()
    {
        QTest::addColumn<QList<RoomChatRow>>("before");
        QTest::addColumn<QList<RoomChatRow>>("after");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("changedRows");

        const QList<RoomChatRow> base{rowModelMessage(5, QStringLiteral("a")),
                                      rowModelMessage(6, QStringLiteral("b"))};
        QTest::newRow("a new message below")
            << base << (base + QList<RoomChatRow>{rowModelMessage(7, QStringLiteral("c"))}) << 1 << 0 << 0;
        QTest::newRow("an older page above") << base
                                             << (QList<RoomChatRow>{rowModelMessage(3, QStringLiteral("x")),
                                                                    rowModelMessage(4, QStringLiteral("y"))}
                                                 + base)
                                             << 2 << 0 << 0;
        // The echo and the message that takes its place have different keys, so this counts as one
        // removal and one insertion, not as a change, although the text "c" is the same.
        QTest::newRow("an echo replaced by its message")
            << (base + QList<RoomChatRow>{rowModelEcho(QStringLiteral("m-1"), QStringLiteral("c"))})
            << (base + QList<RoomChatRow>{rowModelMessage(7, QStringLiteral("c"))}) << 1 << 1 << 0;
        // Built with the seq of base's second message, so the key stays the same and the recall
        // has to arrive as one change in place.
        RoomChatRow recalled = rowModelMessage(6, QString());
        recalled.recall = ImRecallInfo{60,
                                       6,
                                       QStringLiteral("staff:o"),
                                       QStringLiteral("老王"),
                                       QStringLiteral("staff:o"),
                                       QStringLiteral("老王")};
        QTest::newRow("a message recalled in place")
            << base << QList<RoomChatRow>{base.first(), recalled} << 0 << 0 << 1;
        QTest::newRow("the room emptied") << base << QList<RoomChatRow>{} << 0 << 2 << 0;
        QTest::newRow("nothing changed") << base << base << 0 << 0 << 0;
    }

    void rowsFollowRebuilds()
    {
        QFETCH(QList<RoomChatRow>, before);
        QFETCH(QList<RoomChatRow>, after);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, changedRows);
        RoomChatRowModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(before);
        // The spies are made after the first setRows(), so they count only the step from before to
        // after.
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        model.setRows(after);

        // One signal can cover a run of rows, so the rows are summed as last - first + 1. The
        // older page of two rows arriving as 0 to 1 gives 1 - 0 + 1 = 2.
        int insertedRows = 0;
        for (const QList<QVariant>& signal : std::as_const(inserts))
            insertedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        int removedRows = 0;
        for (const QList<QVariant>& signal : std::as_const(removes))
            removedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        QCOMPARE(insertedRows, inserted);
        QCOMPARE(removedRows, removed);
        // This counts signals, not rows. The two agree here because no case changes more than one
        // row.
        QCOMPARE(int(changes.size()), changedRows);
        // A reset would leave the counts above at zero and throw away a view's scroll position and
        // selection, so it is ruled out by itself.
        QCOMPARE(resets.size(), 0);
        QStringList expected;
        for (const RoomChatRow& row : after)
            expected.append(RoomChatRowModel::keyOf(row));
        QCOMPARE(rowModelKeys(model), expected);
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(model.data(model.index(i), RoomChatRowModel::TextRole).toString(), after.at(i).text);
    }

    void aChangeNamesExactlyTheRolesThatChanged()
    {
        RoomChatRowModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RoomChatRow echo = rowModelEcho(QStringLiteral("m-1"), QStringLiteral("在吗"));
        model.setRows({echo});
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // The client id is untouched, so the row keeps its key and the model can report the
        // difference role by role.
        echo.state = RoomRowState::failed;
        echo.failureText = QStringLiteral("发送失败");
        model.setRows({echo});

        QCOMPARE(changes.size(), 1);
        QList<int> roles = changes.first().at(2).value<QList<int>>();
        // The order of roles in the signal does not matter, so they are sorted. The expected list
        // must then stand in ascending enum order, StateRole before FailureTextRole.
        std::sort(roles.begin(), roles.end());
        QCOMPARE(roles, (QList<int>{RoomChatRowModel::StateRole, RoomChatRowModel::FailureTextRole}));
        QCOMPARE(model.data(model.index(0), RoomChatRowModel::StateRole).toString(),
                 QStringLiteral("failed"));
        QCOMPARE(model.rowOfKey(QStringLiteral("echo:m-1")), 0);
    }

    void recallLinesAndTerminalRows()
    {
        RoomChatRowModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RoomChatRow recalled = rowModelMessage(6, QString());
        recalled.recall = ImRecallInfo{60,
                                       6,
                                       QStringLiteral("staff:me"),
                                       QStringLiteral("我"),
                                       QStringLiteral("staff:me"),
                                       QStringLiteral("我")};
        recalled.recalledByMe = true;
        // A management event has neither a seq nor a client id. Its key is made from the event id,
        // and its SeqRole must be an invalid QVariant instead of a number that could pass for a
        // real position.
        RoomChatRow terminal;
        terminal.msgType = QStringLiteral("management_event");
        terminal.managementEvent = ImManagementEvent{};
        terminal.managementEvent->eventId = QStringLiteral("term-1");
        terminal.managementEvent->eventType = QStringLiteral("room_disbanded");
        model.setRows({recalled, terminal});

        QCOMPARE(model.data(model.index(0), RoomChatRowModel::RecallTextRole).toString(),
                 QStringLiteral("你撤回了一条消息"));
        QCOMPARE(model.data(model.index(1), RoomChatRowModel::KeyRole).toString(),
                 QStringLiteral("event:term-1"));
        QVERIFY(model.data(model.index(1), RoomChatRowModel::IsManagementEventRole).toBool());
        QVERIFY(!model.data(model.index(1), RoomChatRowModel::SeqRole).isValid());
        QCOMPARE(model.roleNames().value(RoomChatRowModel::RecallTextRole), QByteArray("recallText"));
    }
};

QTEST_GUILESS_MAIN(TstRoomChatRowModel)
#include "tst_room_chat_row_model.moc"
