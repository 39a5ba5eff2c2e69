// The room page's list rows: newest first, with the view keys, the time separators, the
// unread divider and the flash, each change applied as the smallest change of the rows.
#include "fake_clock.h"
#include "ui/room/room_message_list_model.h"
#include "ui/room/room_text_bounds.h"
#include "ui/room/room_unread_logic.h"

#include <QAbstractItemModelTester>
#include <QMap>
#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// 2026-03-14 09:00 local, the morning of the fake clock's day.
const qint64 kListMorning = QDateTime(QDate(2026, 3, 14), QTime(9, 0)).toSecsSinceEpoch();

// An empty `text` becomes "m" plus the seq, so seq 2 reads "m2". A test that needs a row with no
// text has to clear it afterwards. The sender follows from the seq too: 100 + 2 % 3 makes seq 2
// come from "staff:102".
RoomChatRow listMessage(qint64 seq, qint64 time, const QString& text = QString())
{
    RoomChatRow row;
    row.seq = seq;
    row.msgId = seq * 10;
    row.text = text.isEmpty() ? QStringLiteral("m%1").arg(seq) : text;
    row.msgType = QStringLiteral("text");
    row.createdAtSeconds = time;
    row.senderPrincipal = QStringLiteral("staff:%1").arg(100 + seq % 3);
    return row;
}

// The row gets no seq and no time. Its client id is what identifies it, and the tests expect the
// key "room-pending-" plus that id. Code that dereferences `seq` must skip such a row.
RoomChatRow listEcho(const QString& id)
{
    RoomChatRow row;
    row.clientMsgId = id;
    row.state = RoomRowState::pending;
    row.text = QStringLiteral("发送中");
    row.mine = true;
    return row;
}

// Messages `first`..`last`, a minute apart from the morning on.
QList<RoomChatRow> listMessages(qint64 first, qint64 last)
{
    // Rows come oldest first, the order the room hands them over in. Seq 100 stands at 10:40.
    // Neighbours are one minute apart, below the five minutes that call for a separator, so only
    // the oldest row shows one.
    QList<RoomChatRow> rows;
    for (qint64 seq = first; seq <= last; ++seq)
        rows.append(listMessage(seq, kListMorning + seq * 60));
    return rows;
}

// Both ends are included: 1 to 50 gives fifty seqs, the form in which a change names a page of
// history.
QList<qint64> listSeqs(qint64 first, qint64 last)
{
    QList<qint64> seqs;
    for (qint64 seq = first; seq <= last; ++seq)
        seqs.append(seq);
    return seqs;
}

// Keys come in model order, newest first, the reverse of the order the rows were given in.
QStringList listKeys(const RoomMessageListModel& model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys.append(model.data(model.index(i), RoomMessageListModel::RowKeyRole).toString());
    return keys;
}

// A room's rows as they stand after `edits` of messages 1..count: "-seq" drops it, "~seq"
// changes its text, "+seq" adds it, "echo" ends the rows with a pending send.
QList<RoomChatRow> listRoomRows(qint64 first, qint64 last, const QStringList& edits)
{
    // The map is keyed by seq, so a message added by an edit takes its place in the order wherever
    // the edit stands in the list.
    QMap<qint64, RoomChatRow> held;
    for (qint64 seq = first; seq <= last; ++seq)
        held.insert(seq, listMessage(seq, kListMorning + seq * 60));
    bool echo = false;
    for (const QString& edit : edits) {
        // The number is parsed before the kind of edit is known. For "echo" the parse fails and
        // gives 0, which that branch does not use. A "~" edit must name a seq that is held, since
        // `held[seq]` would otherwise create a bare row without a seq.
        const qint64 seq = edit.mid(1).toLongLong();
        if (edit == QLatin1String("echo"))
            echo = true;
        else if (edit.startsWith(QLatin1Char('-')))
            held.remove(seq);
        else if (edit.startsWith(QLatin1Char('~')))
            held[seq].text = QStringLiteral("改过 %1").arg(seq);
        else if (edit.startsWith(QLatin1Char('+')))
            held.insert(seq, listMessage(seq, kListMorning + seq * 60));
    }
    // The values come out in ascending seq. The pending send is added after them, so it ends the
    // list even if "echo" was not the last edit.
    QList<RoomChatRow> rows = held.values();
    if (echo)
        rows.append(listEcho(QStringLiteral("c-1")));
    return rows;
}

// Counts the leading rows that have a seq and stops at the first one without. The result is the
// second argument of `syncRows`: messages 51 to 99 with a pending send behind them give 49 of 50
// rows.
qsizetype listMessageRows(const QList<RoomChatRow>& rows)
{
    qsizetype count = 0;
    while (count < rows.size() && rows.at(count).seq)
        ++count;
    return count;
}

// Every row as a view reads it: key, text, separator and its label.
QStringList listShown(const RoomMessageListModel& model)
{
    QStringList shown;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i);
        // The four values go into a single `arg` call, which fills the places in one pass. A "%1"
        // inside a message's text would therefore not be taken for a place to fill. The separator
        // flag prints as "true" or "false", so two models can be compared as plain strings.
        shown.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(model.data(at, RoomMessageListModel::RowKeyRole).toString(),
                              model.data(at, RoomChatRowModel::TextRole).toString(),
                              model.data(at, RoomMessageListModel::ShowTimestampRole).toString(),
                              model.data(at, RoomMessageListModel::TimestampLabelRole).toString()));
    }
    return shown;
}

// Turns a seq into its model row before reading. A seq that is not held gives row -1 and with it
// an invalid index, so callers pass seqs the model holds.
QVariant listValue(const RoomMessageListModel& model, qint64 seq, int role)
{
    return model.data(model.index(model.modelRowOfSeq(seq)), role);
}

// The characters of every text in `value`, through its lists and maps.
qsizetype listTextSize(const QVariant& value)
{
    // Only strings add to the size. Lists and maps are walked recursively, and a value of another
    // type counts 0. Map keys are not counted: a list with one map {text: "ab"} gives 2.
    if (value.typeId() == QMetaType::QString)
        return value.toString().size();
    qsizetype size = 0;
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            size += listTextSize(item);
    } else if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            size += listTextSize(it.value());
    }
    return size;
}

} // namespace

// Qt Test runs the private slots as test cases. A slot ending in `_data` fills the table for the
// slot of the same name, which then runs once for each table row. Each case builds its own model,
// so the cases do not depend on their order.
class TstRoomMessageListModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newestFirstWithKeys()
    {
        FakeClock clock;
        // `scoped` is declared after `clock` and so is destroyed before it; the clock outlives the
        // object that was given it. Keep this order.
        ScopedClock scoped(clock);
        RoomMessageListModel model;
        // The tester watches the model from here on and turns a broken model contract, such as row
        // signals that do not match the row count, into a test failure. It has to be attached
        // before the first rows arrive to cover them.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<RoomChatRow> rows = listMessages(1, 3);
        rows.append(listEcho(QStringLiteral("c-1")));
        model.setRows(rows);

        QCOMPARE(listKeys(model),
                 (QStringList{QStringLiteral("room-pending-c-1"), QStringLiteral("room-msg-3"),
                              QStringLiteral("room-msg-2"), QStringLiteral("room-msg-1")}));
        // The two lookups count from opposite ends. Of the four rows given, seq 3 is at index 2 of
        // the room's order, and 4 - 1 - 2 = 1 is its model row. A seq that is not held gives -1.
        QCOMPARE(model.modelRowOfSeq(3), 1);
        QCOMPARE(model.indexOfSeq(3), 2);
        QCOMPARE(model.modelRowOfSeq(9), -1);
        // Row 0 is the pending send. It has no sender principal and is labelled through `mine`.
        // Seq 2, with no name resolved for it, falls back to the part of "staff:102" after the
        // colon.
        QCOMPARE(model.data(model.index(0), RoomMessageListModel::SenderLabelRole).toString(),
                 QStringLiteral("我"));
        QCOMPARE(listValue(model, 2, RoomMessageListModel::SenderLabelRole).toString(),
                 QStringLiteral("102"));
        QCOMPARE(listValue(model, 2, RoomMessageListModel::PlaceholderTextRole).toString(),
                 QStringLiteral("m2"));
        QCOMPARE(model.roleNames().value(RoomMessageListModel::ShowUnreadDividerRole),
                 QByteArray("showUnreadDivider"));
        QCOMPARE(model.roleNames().value(RoomChatRowModel::SeqRole), QByteArray("seq"));
    }

    void timeSeparators_data()
    {
        // Both lists run oldest first and are matched by position, one separator flag for each
        // entry in `minutes`.
        QTest::addColumn<QList<qint64>>("minutes");
        QTest::addColumn<QList<bool>>("separators");

        // Minutes after the morning; a pending send (time 0) is written as -1.
        QTest::newRow("the first message always") << QList<qint64>{0} << QList<bool>{true};
        QTest::newRow("under 5 minutes apart") << QList<qint64>{0, 4} << QList<bool>{true, false};
        QTest::newRow("5 minutes apart") << QList<qint64>{0, 5} << QList<bool>{true, true};
        // The last message is only two minutes after the first, yet it gets a separator: the row
        // directly before it has no time to measure from.
        QTest::newRow("a pending send has none, the row after it starts again")
            << QList<qint64>{0, -1, 2} << QList<bool>{true, false, true};
        // 14 * 60 + 58 minutes after 09:00 is 23:58, and 15 * 60 + 1 is 00:01 the next day. Three
        // minutes would be too few for a separator, so the change of day alone brings it.
        QTest::newRow("across midnight")
            << QList<qint64>{14 * 60 + 58, 15 * 60 + 1} << QList<bool>{true, true};
    }
    void timeSeparators()
    {
        QFETCH(QList<qint64>, minutes);
        QFETCH(QList<bool>, separators);
        FakeClock clock;
        ScopedClock scoped(clock);
        RoomMessageListModel model;
        QList<RoomChatRow> rows;
        // The seq is the position plus one, and a pending send leaves its number unused: {0, -1,
        // 2} makes seq 1, the echo "c-1" and seq 3.
        for (qsizetype i = 0; i < minutes.size(); ++i) {
            if (minutes.at(i) < 0)
                rows.append(listEcho(QStringLiteral("c-%1").arg(i)));
            else
                rows.append(listMessage(i + 1, kListMorning + minutes.at(i) * 60));
        }
        model.setRows(rows);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Position i of the oldest-first list is model row size - 1 - i, so of three rows the
            // oldest is read at row 2.
            const QModelIndex at = model.index(int(rows.size() - 1 - i));
            QCOMPARE(model.data(at, RoomMessageListModel::ShowTimestampRole).toBool(), separators.at(i));
        }
        const QModelIndex oldest = model.index(model.rowCount() - 1);
        // The expected label is built in local time, as `kListMorning` is. The check below holds
        // for a first message before midnight, 900 minutes after 09:00; the latest first message
        // in the table is at 898 and should read 23:58.
        const QString label = QDateTime::fromSecsSinceEpoch(kListMorning + minutes.first() * 60)
                                  .toLocalTime()
                                  .toString(QStringLiteral("HH:mm"));
        // Today's separators read as the time alone.
        if (minutes.first() < 15 * 60)
            QCOMPARE(model.data(oldest, RoomMessageListModel::TimestampLabelRole).toString(), label);
    }

    // Older history arrives at the far end and a new message at row 0, each as one insertion;
    // the row that was oldest learns that a separator no longer stands above it.
    void changesAreSmallest()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        RoomMessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(listMessages(51, 100));
        // The spies are made after the first load, so its insertion is not counted. They add up
        // signals until cleared, and the checks further down depend on where each spy was cleared.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(listValue(model, 51, RoomMessageListModel::ShowTimestampRole).toBool());

        model.setRows(listMessages(1, 100));
        QCOMPARE(inserted.size(), 1);
        // Fifty rows are held already, so seqs 50 down to 1 take rows 50 to 99 in a single
        // insertion.
        QCOMPARE(inserted.at(0).at(1).toInt(), 50);
        QCOMPARE(inserted.at(0).at(2).toInt(), 99);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(changed.size(), 1);
        // Seq 51 is now at row 100 - 51 = 49. Seq 50 stands one minute before it, so its separator
        // goes, and the signal names just the two roles that depend on the separator.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 49);
        QCOMPARE(
            changed.at(0).at(2).value<QList<int>>(),
            (QList<int>{RoomMessageListModel::ShowTimestampRole, RoomMessageListModel::TimestampLabelRole}));
        QVERIFY(!listValue(model, 51, RoomMessageListModel::ShowTimestampRole).toBool());
        QCOMPARE(listKeys(model).constLast(), QStringLiteral("room-msg-1"));

        inserted.clear();
        changed.clear();
        QList<RoomChatRow> withNew = listMessages(1, 101);
        withNew.append(listEcho(QStringLiteral("c-9")));
        model.setRows(withNew);
        QCOMPARE(inserted.size(), 1);
        // The pending send takes row 0 and seq 101 row 1, together in one insertion. Seq 100 keeps
        // its neighbour on the older side, so no separator changes and no `dataChanged` is
        // expected.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(listKeys(model).mid(0, 2),
                 (QStringList{QStringLiteral("room-pending-c-9"), QStringLiteral("room-msg-101")}));

        // The echo confirmed: one row out, one in, at the newest end.
        inserted.clear();
        model.setRows(listMessages(1, 102));
        // `removed` was not cleared, but it stood at 0 until here, so 1 is this step's own
        // removal: the echo at row 0. Seq 102 then goes in at the same row.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(model.rowCount(), 102);

        // A recall changes one row's content and line only.
        changed.clear();
        QList<RoomChatRow> recalled = listMessages(1, 102);
        // Index 99 in the room's order is seq 100, which stands at model row 102 - 100 = 2. Giving
        // `recall` a value, even one with nothing filled in, is what marks the row as recalled.
        recalled[99].recall = ImRecallInfo{};
        recalled[99].text.clear();
        model.setRows(recalled);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
        // The roles are checked by presence, not as an exact list, since a recall may touch
        // several content roles. The separator role must stay out because the message's time is
        // unchanged.
        const QList<int> roles = changed.at(0).at(2).value<QList<int>>();
        QVERIFY(roles.contains(RoomMessageListModel::PlaceholderTextRole));
        QVERIFY(roles.contains(RoomChatRowModel::RecalledRole));
        QVERIFY(!roles.contains(RoomMessageListModel::ShowTimestampRole));
    }

    // A room's update comes with what it changed: the rows follow by those alone and end as
    // rows taken whole would; a page of history is one insertion at the far end.
    void syncFollowsTheRoomsChanges_data()
    {
        // `before` and `after` each describe a full state built from fresh messages up to 100;
        // `after` is not applied on top of `before`. `seqs` and `tail` are what the room reports
        // as changed. The last two columns count signals, not rows, so a page of fifty messages is
        // one insertion.
        QTest::addColumn<qint64>("first");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<qint64>("firstAfter");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QList<qint64>>("seqs");
        QTest::addColumn<bool>("tail");
        QTest::addColumn<int>("insertions");
        QTest::addColumn<int>("removals");

        QList<qint64> page;
        for (qint64 seq = 1; seq <= 50; ++seq)
            page.append(seq);
        QTest::newRow("an older page")
            << qint64(51) << QStringList{} << qint64(1) << QStringList{} << page << false << 1 << 0;
        // `tail` is reported although the pending send is the same on both sides. The expected
        // counts show that it must stay in place and not be taken out and put back.
        QTest::newRow("an older page under a pending send")
            << qint64(51) << QStringList{QStringLiteral("echo")} << qint64(1)
            << QStringList{QStringLiteral("echo")} << page << true << 1 << 0;
        // Message 100 is missing at first, then comes in between seq 99 and the pending send. The
        // send keeps row 0, so there is one insertion and no removal.
        QTest::newRow("a new message before the pending send")
            << qint64(51) << QStringList{QStringLiteral("-100"), QStringLiteral("echo")} << qint64(51)
            << QStringList{QStringLiteral("echo")} << QList<qint64>{100} << true << 1 << 0;
        QTest::newRow("the pending send confirmed")
            << qint64(51) << QStringList{QStringLiteral("-100"), QStringLiteral("echo")} << qint64(51)
            << QStringList{} << QList<qint64>{100} << true << 1 << 1;
        QTest::newRow("a row changed where it stands")
            << qint64(51) << QStringList{} << qint64(51) << QStringList{QStringLiteral("~70")}
            << QList<qint64>{70} << false << 0 << 0;
        // Seq 60 goes alone, while 80 and 81 are neighbours and go as one range: three rows, two
        // removals.
        QTest::newRow("rows gone, one in the middle and two together")
            << qint64(51) << QStringList{} << qint64(51)
            << QStringList{QStringLiteral("-60"), QStringLiteral("-80"), QStringLiteral("-81")}
            << QList<qint64>{60, 80, 81} << false << 0 << 2;
        // Seq 120 is in neither list, so a reported change may name a seq without a row and must
        // then leave the rows alone.
        QTest::newRow("a seq that draws no row") << qint64(51) << QStringList{} << qint64(51) << QStringList{}
                                                 << QList<qint64>{120} << false << 0 << 0;
        // The change names only seq 90, but messages 41 to 50 have arrived as well. The model must
        // notice that the report does not account for the new rows, and still bring the ten in as
        // one insertion.
        QTest::newRow("a change that does not tell everything: compared whole")
            << qint64(51) << QStringList{} << qint64(41) << QStringList{QStringLiteral("~90")}
            << QList<qint64>{90} << false << 1 << 0;
    }
    void syncFollowsTheRoomsChanges()
    {
        QFETCH(qint64, first);
        QFETCH(QStringList, before);
        QFETCH(qint64, firstAfter);
        QFETCH(QStringList, after);
        QFETCH(QList<qint64>, seqs);
        QFETCH(bool, tail);
        QFETCH(int, insertions);
        QFETCH(int, removals);
        FakeClock clock;
        ScopedClock scoped(clock);
        const QList<RoomChatRow> oldRows = listRoomRows(first, 100, before);
        const QList<RoomChatRow> newRows = listRoomRows(firstAfter, 100, after);

        RoomMessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Without a change to go by (`std::nullopt`), the model takes the rows as they are. This
        // sets the state that the reported change is then applied to.
        model.syncRows(oldRows, listMessageRows(oldRows), std::nullopt);
        // The views have read every row once.
        (void)listShown(model);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.syncRows(newRows, listMessageRows(newRows),
                       RoomRowsChange{.whole = false, .seqs = seqs, .tail = tail});
        QCOMPARE(inserted.size(), insertions);
        QCOMPARE(removed.size(), removals);

        // A second model takes the new rows in one go and serves as the reference. Comparing the
        // two catches a separator, label or row lookup left stale by the incremental path.
        RoomMessageListModel whole;
        whole.setRows(newRows);
        QCOMPARE(listShown(model), listShown(whole));
        QCOMPARE(model.rows(), newRows);
        for (const RoomChatRow& row : newRows) {
            // The pending send has no seq to look up, so it is skipped.
            if (row.seq)
                QCOMPARE(model.modelRowOfSeq(*row.seq), whole.modelRowOfSeq(*row.seq));
        }
        // Seq 74 is held in each case. Among the new rows, only the case that drops 80 and 81 has
        // gaps above it, so the model's answers are also tested where seqs and row distances part.
        // They must agree with the functions that work on the whole list.
        QCOMPARE(model.firstSeqAbove(74), whole.firstSeqAbove(74));
        QCOMPARE(model.rowsAfterFirstSeqAbove(74), firstUnreadDistanceFromBottom(74, newRows));
        QCOMPARE(model.seqsAbove(74), confirmedMessageDelta(74, newRows));
    }

    // The list holds the room's rows without a second copy of their large parts (a file's card,
    // the message answered, a recall): a room of thousands of messages would hold each twice.
    void theListSharesTheRoomsRowParts()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        // Each call builds parts of its own, so two calls for the same seqs give equal rows that
        // share nothing. The seq is dereferenced, so no pending send may be passed. Odd seqs are
        // recalled, and even ones have an empty `recall`.
        const auto withParts = [](QList<RoomChatRow> rows) {
            for (RoomChatRow& row : rows) {
                row.fileMeta = ImFileMeta{};
                row.fileMeta->name = QStringLiteral("报价单%1.xlsx").arg(*row.seq);
                row.reply = ImReplyRef{};
                row.reply->roomSeq = *row.seq - 1;
                if (*row.seq % 2)
                    row.recall = ImRecallInfo{};
            }
            return rows;
        };
        const QList<RoomChatRow> newest = withParts(listMessages(51, 100));
        QList<RoomChatRow> all = withParts(listMessages(1, 50));
        all.append(newest);

        RoomMessageListModel model;
        model.syncRows(newest, newest.size(), std::nullopt);
        // An older page comes, then one row's card changes.
        model.syncRows(all, all.size(),
                       RoomRowsChange{.whole = false, .seqs = listSeqs(1, 50), .tail = false});
        QList<RoomChatRow> changed = all;
        // Index 70 is seq 71. `changed` began as a copy of `all`, so writing the name here must
        // give this row a card of its own; the last check of the test confirms that the card in
        // `all` kept its name.
        changed[70].fileMeta->name = QStringLiteral("改名.xlsx");
        model.syncRows(changed, changed.size(), RoomRowsChange{.whole = false, .seqs = {71}, .tail = false});

        // The room makes every row again (as after a recall): equal rows, parts of their own.
        changed = withParts(listMessages(1, 100));
        // The rebuilt row needs the same new name as before. With the original name it would
        // differ from the row the model holds, and the expected count of no redraws would not
        // hold.
        changed[70].fileMeta->name = QStringLiteral("改名.xlsx");
        QSignalSpy redrawn(&model, &QAbstractItemModel::dataChanged);
        model.syncRows(changed, changed.size(), RoomRowsChange{.whole = true, .seqs = {}, .tail = false});
        QCOMPARE(redrawn.size(), 0);

        QCOMPARE(model.rows(), changed);
        for (qsizetype at = 0; at < changed.size(); ++at) {
            const RoomChatRow& held = model.rows().at(at);
            // Nothing was redrawn, yet the model must now hold the parts of the newest list. If it
            // kept its old equal ones, both sets would stay in memory. `sharesWith` is also
            // expected to hold where `recall` is empty on both sides, as for even seqs.
            QVERIFY2(held.fileMeta.sharesWith(changed.at(at).fileMeta), qPrintable(QString::number(at)));
            QVERIFY(held.reply.sharesWith(changed.at(at).reply));
            QVERIFY(held.recall.sharesWith(changed.at(at).recall));
        }
        // The room's first copy kept its card.
        QCOMPARE(all.at(70).fileMeta->name, QStringLiteral("报价单71.xlsx"));
    }

    // What the page resolves for a row is resolved only for the rows views read, and a new
    // decorator redraws only the rows on screen whose decor it changes.
    void decorsAreResolvedForTheRowsReadAlone()
    {
        RoomMessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        int resolved = 0;
        QString name = QStringLiteral("王经理");
        // `resolved` counts the calls, which is how the test sees when a decor is worked out.
        // `name` is captured by reference, so assigning it later changes what the decorator
        // returns without the model being told.
        model.setDecorator([&resolved, &name](const RoomChatRow& row) {
            ++resolved;
            return RoomRowDecor{.senderName = row.seq == 2 ? name : QStringLiteral("李娜")};
        });
        const QList<RoomChatRow> rows = listRoomRows(1, 10000, {});
        model.syncRows(rows, rows.size(), std::nullopt);
        // Taking ten thousand rows must not call the decorator at all.
        QCOMPARE(resolved, 0);
        QCOMPARE(listValue(model, 2, RoomMessageListModel::SenderNameRole).toString(),
                 QStringLiteral("王经理"));
        QCOMPARE(listValue(model, 2, RoomMessageListModel::NameLineRole).toString(), QStringLiteral("name"));
        // Two roles of the same row were read for one call, so the decor is kept after the first
        // read.
        QCOMPARE(resolved, 1);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        name = QStringLiteral("王总");
        model.setDecorator([&resolved, &name](const RoomChatRow& row) {
            ++resolved;
            return RoomRowDecor{.senderName = row.seq == 2 ? name : QStringLiteral("李娜")};
        });
        // Rows 1 and 3 were never read: they wait for a view.
        model.refreshDecors({model.modelRowOfSeq(1), model.modelRowOfSeq(2), model.modelRowOfSeq(3)});
        // Three rows are named, but only seq 2 had been read, so the count goes from 1 to 2. That
        // one result differs from the kept decor and gives the single `dataChanged`.
        QCOMPARE(resolved, 2);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), model.modelRowOfSeq(2));
        QVERIFY(changed.first().at(2).value<QList<int>>().contains(RoomMessageListModel::SenderNameRole));
        QCOMPARE(listValue(model, 2, RoomMessageListModel::SenderNameRole).toString(),
                 QStringLiteral("王总"));
        QCOMPARE(listValue(model, 9000, RoomMessageListModel::SenderNameRole).toString(),
                 QStringLiteral("李娜"));
        // Reading seq 2 again used the refreshed decor. Seq 9000 was read for the first time and
        // accounts for the third call.
        QCOMPARE(resolved, 3);
    }

    void dividerAndHighlightTouchTheirRowsOnly()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        RoomMessageListModel model;
        model.setRows(listMessages(1, 20));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.setDividerSeq(11);
        QCOMPARE(changed.size(), 1);
        QVERIFY(listValue(model, 11, RoomMessageListModel::ShowUnreadDividerRole).toBool());
        QVERIFY(!listValue(model, 12, RoomMessageListModel::ShowUnreadDividerRole).toBool());
        // Setting the same seq again must send no signal, so the count stays at 1.
        model.setDividerSeq(11);
        QCOMPARE(changed.size(), 1);

        model.setHighlightSeq(5);
        model.setHighlightSeq(7);
        // One signal came from the divider, one from lighting seq 5, and two from the move to seq
        // 7. The move clears the old row first, which is why the entry at index 2 belongs to seq
        // 5.
        QCOMPARE(changed.size(), 4);
        QCOMPARE(changed.at(2).at(0).toModelIndex().row(), model.modelRowOfSeq(5));
        QCOMPARE(changed.at(2).at(2).value<QList<int>>(), QList<int>{RoomMessageListModel::HighlightedRole});
        QVERIFY(!listValue(model, 5, RoomMessageListModel::HighlightedRole).toBool());
        QVERIFY(listValue(model, 7, RoomMessageListModel::HighlightedRole).toBool());

        // A divider seq that is not held touches nothing.
        model.setDividerSeq(40);
        // The fifth signal is for seq 11 losing its divider. Seq 40 has no row, so it adds none.
        QCOMPARE(changed.size(), 5);
        QVERIFY(!listValue(model, 11, RoomMessageListModel::ShowUnreadDividerRole).toBool());
    }

    // What the page resolved for a row (its sender's name, its agent lines) changes only that
    // row, with the roles of the row's view; a row whose decor stayed is not touched.
    void aChangedDecorRedrawsItsRowOnly()
    {
        RoomMessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<RoomChatRow> rows = listMessages(1, 3);
        // Decors pair with rows by position in the room's order, so `decors[1]` belongs to seq 2.
        // They are passed in ready-made here, with no decorator set.
        QList<RoomRowDecor> decors(3);
        decors[0].senderName = QStringLiteral("王经理");
        decors[1].senderName = QStringLiteral("李娜");
        decors[2].senderName = QStringLiteral("陈工");
        model.setRows(rows, decors);
        QCOMPARE(listValue(model, 2, RoomMessageListModel::SenderNameRole).toString(),
                 QStringLiteral("李娜"));

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        decors[1].senderName = QStringLiteral("李娜娜");
        decors[1].agentLines = {RoomAgentLine{QStringLiteral("room-invocation-status:i1"),
                                              QStringLiteral("Agent 正在处理"), true, QString()}};
        model.setRows(rows, decors);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        // The name and the agent lines changed together and must arrive in one signal that carries
        // both roles.
        QCOMPARE(changed.count(), 1);
        const QModelIndex at = changed.first().at(0).toModelIndex();
        QCOMPARE(at.row(), model.modelRowOfSeq(2));
        const QList<int> roles = changed.first().at(2).value<QList<int>>();
        QVERIFY(roles.contains(RoomMessageListModel::SenderNameRole));
        QVERIFY(roles.contains(RoomMessageListModel::AgentLinesRole));
        QCOMPARE(listValue(model, 2, RoomMessageListModel::SenderNameRole).toString(),
                 QStringLiteral("李娜娜"));
        const QVariantList lines = listValue(model, 2, RoomMessageListModel::AgentLinesRole).toList();
        QCOMPARE(lines.size(), 1);
        // The view gets each agent line as a map and reads its line under the key "text".
        QCOMPARE(lines.first().toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Agent 正在处理"));

        // The same rows and decors again: nothing.
        model.setRows(rows, decors);
        QCOMPARE(changed.count(), 1);
        // The layout redraws every row's view.
        model.setLayout(false, true);
        // Three rows are held but the count rises by one, so the layout change is a single signal
        // over the range and not one for each row.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(listValue(model, 2, RoomMessageListModel::BubbleInsetXRole).toReal(), 13.0);
    }

    // A long message reaches the view only as far as its row shows it: every role the row's
    // view reads holds at most the row's cut (the whole text stays with the page, which checks
    // a tapped link against it). A whole text of hundreds of kilobytes in the view's script
    // engine set off its collector several times while the row was made.
    void longMessageStaysOutOfTheView_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("an agent's answer of 5,000 bullets") << "bullets";
        QTest::newRow("300,000 characters of words") << "words";
        QTest::newRow("a notice of 300,000 characters") << "notice";
    }
    void longMessageStaysOutOfTheView()
    {
        QFETCH(QString, shape);
        FakeClock clock;
        ScopedClock scoped(clock);
        QString text;
        if (shape == QLatin1String("bullets")) {
            // Each line has 16 characters besides its number, so 5,000 lines come to about 99,000
            // characters in many short blocks. The other shapes repeat a three-character piece
            // 100,000 times, giving 300,000 characters without a line break.
            for (int i = 0; i < 5000; ++i)
                text += QStringLiteral("- 第%1款：精梳棉，现货两周内发\n").arg(i);
        } else {
            text = QStringLiteral("面料 ").repeated(100000);
        }
        RoomChatRow row = listMessage(1, kListMorning, text);
        // These fields send the same kind of long text down different paths: the agent's formatted
        // answer, the management notice, and the plain message when neither is set.
        if (shape == QLatin1String("bullets")) {
            row.roleKind = RoleKind::agent;
            row.agentText = true;
            row.msgType = QStringLiteral("agent");
        } else if (shape == QLatin1String("notice")) {
            row.managementEvent = ImManagementEvent{.eventId = QStringLiteral("e-1")};
        }
        RoomMessageListModel model;
        model.setRows({row});
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex at = model.index(0);
        // The roles are taken from the model itself, so a role added later falls under the limit
        // without a change here.
        const QHash<int, QByteArray> roles = model.roleNames();
        for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
            // `TextRole` is left out of the limit because it stands for the message's text as a
            // whole.
            if (it.key() == RoomChatRowModel::TextRole)
                continue;
            // The limit holds for each role on its own, with the strings nested in its lists and
            // maps added up. The failure message names the role and its size, since the loop would
            // otherwise not show which one went over.
            QVERIFY2(listTextSize(model.data(at, it.key())) <= 2 * kRoomRowTextChars,
                     qPrintable(QStringLiteral("%1 holds %2 characters")
                                    .arg(QString::fromLatin1(it.value()))
                                    .arg(listTextSize(model.data(at, it.key())))));
        }
    }

    void placeholderLines_data()
    {
        // `kind` picks the change made to the row in the test below, and `line` is the exact text
        // expected for it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");

        QTest::newRow("text") << "text"
                              << "你好";
        QTest::newRow("image") << "image"
                               << "[图片]";
        QTest::newRow("file") << "file"
                              << "[文件] 报价单.xlsx";
        QTest::newRow("bundle") << "bundle"
                                << "[聊天记录]";
        QTest::newRow("restricted") << "restricted"
                                    << "[暂不支持查看的消息]";
        QTest::newRow("empty") << "empty"
                               << "[消息]";
    }
    void placeholderLines()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        // Each kind starts from a row with the text "你好". The image, file, bundle and restricted
        // cases keep that text, so they also show that their line takes precedence over it.
        RoomChatRow row = listMessage(1, kListMorning, QStringLiteral("你好"));
        if (kind == QLatin1String("image")) {
            row.mediaKind = ImMediaPresentationKind::image;
        } else if (kind == QLatin1String("file")) {
            row.mediaKind = ImMediaPresentationKind::file;
            // `fileMeta` is given a value first, because the name is written through it.
            row.fileMeta = ImFileMeta{};
            row.fileMeta->name = QStringLiteral("报价单.xlsx");
        } else if (kind == QLatin1String("bundle")) {
            row.msgType = QStringLiteral("forward_bundle");
        } else if (kind == QLatin1String("restricted")) {
            row.restricted = true;
        } else if (kind == QLatin1String("empty")) {
            // The text is cleared on the finished row, as `listMessage` would replace an empty
            // text with "m1".
            row.text.clear();
        }
        // The function is static and needs only the row, so this test has no model and no clock.
        QCOMPARE(RoomMessageListModel::placeholderTextOf(row), line);
    }
};

// The macro makes a `main` with a core application and no GUI, which is enough for a model. The
// `.moc` include after it is needed because a class with `Q_OBJECT` is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TstRoomMessageListModel)
#include "tst_room_message_list_model.moc"
