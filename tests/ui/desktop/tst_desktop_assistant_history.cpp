// The assistant sidebar's history: the day groups as the sidebar lists them, the tiles' dates,
// rename, archive with its toast, and the archived-conversations dialog's copy and restore.
#include "desktop_history_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::history;

namespace {

// "label:今天", "tile:c_a" … as the sidebar lists them.
QStringList historyRowKeys(const DesktopAssistantHistory& history)
{
    // Label rows are keyed by their title and other rows by conversationId, so one string list
    // pins grouping, order and membership in a single compare. A label left standing over an empty
    // group would show up as an extra entry.
    QStringList keys;
    for (const QVariant& row : history.rows()) {
        const QVariantMap map = row.toMap();
        const QString kind = map.value(QStringLiteral("kind")).toString();
        keys.append(kind + QLatin1Char(':')
                    + map.value(kind == QStringLiteral("label") ? QStringLiteral("title")
                                                                : QStringLiteral("conversationId"))
                          .toString());
    }
    return keys;
}

// An id that isn't listed gives an empty map, whose "selected" reads as false and "title" as an
// empty string. A check for false therefore proves something only once the row list has shown that
// the tile exists.
QVariantMap historyTile(const DesktopAssistantHistory& history, const QString& id)
{
    for (const QVariant& row : history.rows()) {
        if (row.toMap().value(QStringLiteral("conversationId")).toString() == id)
            return row.toMap();
    }
    return {};
}

// Keeps the order of archivedEntries(), so callers can check the sorting as well as the contents.
QStringList historyArchivedIds(const DesktopAssistantHistory& history)
{
    QStringList ids;
    for (const QVariant& entry : history.archivedEntries())
        ids.append(entry.toMap().value(QStringLiteral("conversationId")).toString());
    return ids;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with _data
// supplies the rows for the slot it is named after. Tests that need conversations build their own
// HistoryKit, so nothing one test archives or renames reaches the next.
class TestDesktopAssistantHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The dates are offsets from historyToday(), so the rows hold whatever day that is. Today has
    // its own group, the six days before it share the second, and anything older falls in the
    // third. The rows at 00:00 and 23:59 show that whole calendar days count, not elapsed hours:
    // yesterday at 23:59 is already out of today's group.
    void groupsByLocalDay_data()
    {
        QTest::addColumn<QDateTime>("updated");
        QTest::addColumn<QString>("group");
        const QDate today = historyToday();
        QTest::newRow("start of today") << QDateTime(today, QTime(0, 0)) << QStringLiteral("今天");
        QTest::newRow("yesterday") << QDateTime(today.addDays(-1), QTime(23, 59))
                                   << QStringLiteral("近 7 天");
        QTest::newRow("six days before, last minute")
            << QDateTime(today.addDays(-6), QTime(23, 59)) << QStringLiteral("近 7 天");
        // The earliest minute that still belongs to the seven days, which are today plus six
        // before it. One minute earlier is the 23:59 row below, in the oldest group.
        QTest::newRow("six days before, first minute")
            << QDateTime(today.addDays(-6), QTime(0, 0)) << QStringLiteral("近 7 天");
        QTest::newRow("seven days before, last minute")
            << QDateTime(today.addDays(-7), QTime(23, 59)) << QStringLiteral("更早");
        QTest::newRow("a year before")
            << QDateTime(today.addYears(-1), QTime(9, 0)) << QStringLiteral("更早");
    }
    void groupsByLocalDay()
    {
        QFETCH(QDateTime, updated);
        QFETCH(QString, group);
        HistoryKit kit({historyConversation(QStringLiteral("c_x"), QStringLiteral("面料"), updated)});
        // Only the group that holds a conversation has a label.
        QCOMPARE(historyRowKeys(*kit.history),
                 (QStringList{QStringLiteral("label:") + group, QStringLiteral("tile:c_x")}));
        QVERIFY(!kit.history->loading());
        QVERIFY(!kit.history->empty());
    }

    void listsGroupsInOrderNewestFirst()
    {
        const QDate today = historyToday();
        // The conversations are passed in mixed order on purpose, so the expected list can only
        // come from sorting. Two share today, at 08:00 and 11:00, to test the order inside a
        // group.
        HistoryKit kit({
            historyConversation(QStringLiteral("c_old"), QStringLiteral("去年"),
                                QDateTime(today.addDays(-40), QTime(8, 0))),
            historyConversation(QStringLiteral("c_morning"), QStringLiteral("早上"),
                                QDateTime(today, QTime(8, 0))),
            historyConversation(QStringLiteral("c_week"), QStringLiteral("周一"),
                                QDateTime(today.addDays(-3), QTime(8, 0))),
            historyConversation(QStringLiteral("c_noon"), QStringLiteral("中午"),
                                QDateTime(today, QTime(11, 0))),
            historyConversation(QStringLiteral("c_gone"), QStringLiteral("归档"),
                                QDateTime(today, QTime(9, 0))),
        });
        // Archived through the controller rather than the history object, so the checks below also
        // show that the sidebar follows changes it did not start itself. Left in place, c_gone at
        // 09:00 would sit between c_noon and c_morning.
        kit.run(kit.controller().archiveConversation(QStringLiteral("c_gone")));
        QCOMPARE(historyRowKeys(*kit.history),
                 (QStringList{"label:今天", "tile:c_noon", "tile:c_morning", "label:近 7 天", "tile:c_week",
                              "label:更早", "tile:c_old"}));
        QCOMPARE(kit.history->archivedCount(), 1);
        QVERIFY(kit.controller().selectConversation(QStringLiteral("c_noon")));
        QCOMPARE(historyTile(*kit.history, "c_noon").value("selected").toBool(), true);
        QCOMPARE(historyTile(*kit.history, "c_week").value("selected").toBool(), false);
        // Forty days back can fall in the previous year, and the tile still shows only month and
        // day.
        QCOMPARE(historyTile(*kit.history, "c_old").value("dateText").toString(),
                 QDate(today.addDays(-40)).toString(QStringLiteral("MM-dd")));
    }

    void emptyOnlyOnceLoaded()
    {
        HistoryKit kit({});
        QVERIFY(kit.history->rows().isEmpty());
        QVERIFY(kit.history->empty());
        QCOMPARE(kit.history->archivedCount(), 0);

        // With no controller bound, the history counts as loading and not as empty. Having no rows
        // is thus not enough for empty(), or the empty state would show before the list has
        // arrived.
        DesktopAssistantHistory unbound;
        QVERIFY(unbound.loading());
        QVERIFY(!unbound.empty());
    }

    void formatsTimes()
    {
        // The late hour matters: 23:59 local time is already the next day in UTC for zones west of
        // it, so formatting in UTC would give 03-08 there.
        QCOMPARE(DesktopAssistantHistory::shortTime(
                     historyLocalMicros(QDateTime(QDate(2026, 3, 7), QTime(23, 59)))),
                 QStringLiteral("03-07"));
        // Month and day carry no leading zero here, while hour and minute do: 3月9日 but 08:05.
        // shortTime above pads its month and day.
        QCOMPARE(DesktopAssistantHistory::archiveTime(
                     historyLocalMicros(QDateTime(QDate(2026, 3, 9), QTime(8, 5)))),
                 QStringLiteral("2026年3月9日 08:05"));
        QCOMPARE(DesktopAssistantHistory::archiveTime(
                     historyLocalMicros(QDateTime(QDate(2025, 12, 31), QTime(23, 0)))),
                 QStringLiteral("2025年12月31日 23:00"));
    }

    // From one to five entries the height is 76 per entry less 1: 75 for one, 379 for five. Six
    // would need 455, but the frame stops at 420 and the list scrolls instead. With no entries the
    // frame is 88, taller than with one.
    void archivedFrameHeight_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("none") << 0 << qreal(88) << false;
        QTest::newRow("one") << 1 << qreal(75) << false;
        QTest::newRow("five") << 5 << qreal(379) << false;
        QTest::newRow("six") << 6 << qreal(420) << true;
    }
    void archivedFrameHeight()
    {
        QFETCH(int, count);
        QFETCH(qreal, height);
        QFETCH(bool, scrolls);
        QCOMPARE(DesktopAssistantHistory::archivedFrameHeightFor(count), height);
        QCOMPARE(DesktopAssistantHistory::archivedListScrolls(count), scrolls);
    }

    void renameResult_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        // An empty result means there is nothing to rename to; renamesThroughTheController shows
        // that no request goes out for such input.
        QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
        QTest::newRow("trimmed") << QStringLiteral("  秋季面料  ") << QStringLiteral("秋季面料");
        QTest::newRow("24 whole") << QString(24, QChar(u'布')) << QString(24, QChar(u'布'));
        QTest::newRow("25th dropped") << QString(25, QChar(u'布')) << QString(24, QChar(u'布'));
        // Each of these emoji takes two QChars, so 24 of them have a QString length of 48. The
        // limit of 24 counts whole characters, not QChars.
        QTest::newRow("24 emoji whole")
            << QStringLiteral("\U0001F455").repeated(24) << QStringLiteral("\U0001F455").repeated(24);
        // The leading letter shifts the pairs by one. Cutting at 48 QChars would keep the letter,
        // 23 emoji and half of the next; the right result is 24 characters in 47 QChars.
        QTest::newRow("the 25th emoji dropped, none halved")
            << QStringLiteral("a") + QStringLiteral("\U0001F455").repeated(24)
            << QStringLiteral("a") + QStringLiteral("\U0001F455").repeated(23);
    }
    void renameResult()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QCOMPARE(DesktopAssistantHistory::renameResult(typed), result);
    }

    void renamesThroughTheController()
    {
        HistoryKit kit({historyConversation(QStringLiteral("c_a"), QStringLiteral("旧标题"),
                                            QDateTime(historyToday(), QTime(9, 0)))});
        kit.history->rename(QStringLiteral("c_a"), QStringLiteral("   "));
        kit.assistant.settleFiles();
        // Checked after the same settleFiles() call that makes the real rename below visible, so
        // an empty list here means that nothing was sent.
        QVERIFY(kit.remote->mutations.isEmpty());

        // Only the outer spaces go. The inner one stays, both in the title sent to the remote and
        // in the one on the tile.
        kit.history->rename(QStringLiteral("c_a"), QStringLiteral("  春季 报价  "));
        kit.assistant.settleFiles();
        QCOMPARE(kit.remote->mutations, (QList<QStringList>{{QStringLiteral("rename"), QStringLiteral("c_a"),
                                                             QStringLiteral("春季 报价")}}));
        QCOMPARE(historyTile(*kit.history, "c_a").value("title").toString(), QStringLiteral("春季 报价"));
    }

    void archiveShowsTheToastAndRestoreLeavesTheCopy()
    {
        const QDate today = historyToday();
        HistoryKit kit({
            historyConversation(QStringLiteral("c_a"), QStringLiteral("报价"), QDateTime(today, QTime(9, 0))),
            historyConversation(QStringLiteral("c_b"), QStringLiteral("面料"),
                                QDateTime(today.addDays(-2), QTime(9, 0))),
        });
        // Has to be connected before the first archive, or that toast's signal would be missed.
        QSignalSpy toasts(kit.history.get(), &DesktopAssistantHistory::toastChanged);
        kit.run(kit.history->archiveNow(QStringLiteral("c_b")));
        QCOMPARE(kit.history->toastText(), QStringLiteral("任务已归档"));
        // c_b was alone in its group, so the group's label goes with it.
        QCOMPARE(historyRowKeys(*kit.history), (QStringList{"label:今天", "tile:c_a"}));
        QCOMPARE(kit.history->archivedCount(), 1);

        // A second archive soon after replaces the toast and restarts its time.
        kit.assistant.clock.advance(std::chrono::milliseconds(1500));
        kit.run(kit.history->archiveNow(QStringLiteral("c_a")));
        QVERIFY(kit.history->rows().isEmpty());
        // The clock has now been advanced 3500 ms since the first toast but only 2000 ms since the
        // second. Without a restart the text would be gone here, because the next step shows that
        // a toast is cleared by 2250 ms.
        kit.assistant.clock.advance(std::chrono::milliseconds(2000));
        QCOMPARE(kit.history->toastText(), QStringLiteral("任务已归档"));
        kit.assistant.clock.advance(std::chrono::milliseconds(250));
        QCOMPARE(kit.history->toastText(), QString());
        // A lower bound only: the text has to be announced at least when it appears and when it
        // clears, while the exact number of signals is left open.
        QVERIFY(toasts.size() >= 2);

        // The dialog lists a copy, newest archive first; an archive made while it shows stays out.
        kit.history->openArchivedDialog();
        QCOMPARE(historyArchivedIds(*kit.history), (QStringList{"c_a", "c_b"}));
        // Two entries: 2 × 76 − 1 = 151.
        QCOMPARE(kit.history->archivedFrameHeight(), qreal(151));

        kit.run(kit.history->restoreNow(QStringLiteral("c_b")));
        QCOMPARE(historyArchivedIds(*kit.history), (QStringList{"c_a"}));
        QVERIFY(kit.history->archivedDialogOpen());
        // c_b returns to the group of its last update two days ago, so restoring does not make it
        // count as today's.
        QCOMPARE(historyRowKeys(*kit.history), (QStringList{"label:近 7 天", "tile:c_b"}));
        QCOMPARE(kit.history->archivedCount(), 1);

        kit.run(kit.history->restoreNow(QStringLiteral("c_a")));
        QVERIFY(kit.history->archivedEntries().isEmpty());
        // Restoring the last entry leaves the dialog open on its empty state, hence the height of
        // 88 below.
        QVERIFY(kit.history->archivedDialogOpen());
        QCOMPARE(kit.history->archivedFrameHeight(), qreal(88));
        QCOMPARE(kit.history->archivedCount(), 0);
        // Restoring asks nothing of the server; archiving did.
        QCOMPARE(kit.remote->mutations.size(), 2);
    }

    void failedArchiveStillToastsAndKeepsTheTile()
    {
        HistoryKit kit({historyConversation(QStringLiteral("c_a"), QStringLiteral("报价"),
                                            QDateTime(historyToday(), QTime(9, 0)))});
        // Set before the archive starts, so that its request is the one that fails. The toast
        // appears whatever the outcome, whereas the tile and the archived count change only on
        // success.
        kit.remote->mutationsFail = true;
        kit.run(kit.history->archiveNow(QStringLiteral("c_a")));
        QCOMPARE(kit.history->toastText(), QStringLiteral("任务已归档"));
        QCOMPARE(historyRowKeys(*kit.history), (QStringList{"label:今天", "tile:c_a"}));
        QCOMPARE(kit.history->archivedCount(), 0);
    }

    void archiveAfterTheSidebarWentAwayShowsNothing()
    {
        HistoryKit kit({historyConversation(QStringLiteral("c_a"), QStringLiteral("报价"),
                                            QDateTime(historyToday(), QTime(9, 0)))});
        // The order of steps is the test: the request must still be hanging when the history
        // object is destroyed, and only then may the remote answer again and the controller be
        // disposed. Whatever is left of the archive then has to finish without touching the
        // destroyed object.
        kit.remote->mutationsHang = true;
        // Started with begin and kept in a local, so the unfinished archive outlives the history
        // object.
        auto outcome = kit.assistant.begin(kit.history->archiveNow(QStringLiteral("c_a")));
        kit.history.reset();
        kit.remote->mutationsHang = false;
        kit.controller().dispose();
        kit.assistant.settleFiles();
        Q_UNUSED(outcome);
        QVERIFY(!kit.history);
    }
};

QTEST_GUILESS_MAIN(TestDesktopAssistantHistory)
#include "tst_desktop_assistant_history.moc"
