// The window of history an open room holds: a real room controller over the loopback IM
// service paging by `before_seq`. Pages far from what the screen shows are released, except
// those holding what the reader acts on; live messages while the newest pages are released show
// once, in order, when newer pages reach them; a send far back holds the end again; a failed
// newer page keeps the window.
#include "room_page_fixture.h"
#include "wait_bounds.h"

#include <QtTest>

#include <algorithm>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

QList<qint64> hwRowSeqs(const QList<RoomChatRow>& rows)
{
    QList<qint64> seqs;
    for (const RoomChatRow& row : rows) {
        if (row.seq)
            seqs.append(*row.seq);
    }
    return seqs;
}

QList<qint64> hwHeldSeqs(const RoomChatController& room)
{
    QList<qint64> seqs;
    for (const auto& entry : room.messages())
        seqs.append(entry.first);
    return seqs;
}

// Every seq once, ascending, none missing between the first and the last.
bool hwRunsWithoutGaps(const QList<qint64>& seqs)
{
    for (qsizetype at = 1; at < seqs.size(); ++at) {
        if (seqs.at(at) != seqs.at(at - 1) + 1)
            return false;
    }
    return true;
}

struct HwFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;

    explicit HwFixture(qint64 count)
    {
        Log::resetForTesting();
        history.fill(count);
        room = std::make_unique<PageRoom>(history);
    }
    ~HwFixture()
    {
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    RoomChatController* controller() const { return room->controller.get(); }
    int pageRequests() const
    {
        return int(history.service.http.requestsTo("GET", QStringLiteral("/im/history.paginate")).size());
    }

    bool settled() const
    {
        return !controller()->loadingOlder() && !controller()->loadingNewer() && !controller()->loading();
    }

    // The live message `seq` from someone else, added to the service's history as well.
    [[nodiscard]] bool deliver(qint64 seq)
    {
        if (!waitFor([this] { return controller()->connected(); }))
            return false;
        const Json message = pageMessageJson(seq, history.newestTime() + 60);
        history.messages.push_back(message);
        history.service.ws.sendText(pageLiveFrame(message));
        return waitFor([this, seq] { return controller()->knownEndSeq() == seq; });
    }
};

} // namespace

class TstRoomHistoryWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void liveMessagesWhileTheEndIsReleasedShowOnce_data();
    void liveMessagesWhileTheEndIsReleasedShowOnce();
    void sendingFarBackReturnsToTheEnd();
    void whatTheReaderActsOnKeepsItsPage_data();
    void whatTheReaderActsOnKeepsItsPage();
    void aFailedNewerPageKeepsTheWindow();
    void releasedPagesComeBackAsTheyWere_data();
    void releasedPagesComeBackAsTheyWere();
};

void TstRoomHistoryWindow::liveMessagesWhileTheEndIsReleasedShowOnce_data()
{
    QTest::addColumn<int>("live");

    QTest::newRow("a few, kept aside until the end is reached") << 3;
    QTest::newRow("more than are kept aside: the oldest come with the history")
        << int(RoomChatController::parkedLiveLimit) + 30;
}

void TstRoomHistoryWindow::liveMessagesWhileTheEndIsReleasedShowOnce()
{
    QFETCH(int, live);
    constexpr qint64 count = 500;
    HwFixture f(count);
    awaitTask(f.controller()->attach());
    while (!f.controller()->reachedStart())
        awaitTask(f.controller()->loadOlder());
    QVERIFY(f.controller()->releaseFarFrom(1, 10));
    QVERIFY(!f.controller()->holdsEnd());
    const qint64 heldEnd = f.controller()->maxSeq();
    QVERIFY(heldEnd < count);

    for (qint64 seq = count + 1; seq <= count + live; ++seq)
        QVERIFY(f.deliver(seq));
    // Not shown while the pages before them are not held.
    QCOMPARE(f.controller()->maxSeq(), heldEnd);
    QCOMPARE(hwRowSeqs(f.controller()->rows()).last(), heldEnd);

    for (int pages = 0; !f.controller()->holdsEnd(); ++pages) {
        QVERIFY(pages < 40);
        awaitTask(f.controller()->loadNewer());
        QVERIFY(hwRunsWithoutGaps(hwRowSeqs(f.controller()->rows())));
    }
    const QList<qint64> held = hwRowSeqs(f.controller()->rows());
    QVERIFY(hwRunsWithoutGaps(held));
    QCOMPARE(held.first(), qint64(1));
    QCOMPARE(held.last(), count + live);
    QCOMPARE(hwHeldSeqs(*f.controller()), held);

    // The next one shows as it comes.
    QVERIFY(f.deliver(count + live + 1));
    QCOMPARE(hwRowSeqs(f.controller()->rows()).last(), count + live + 1);
    QVERIFY(hwRunsWithoutGaps(hwRowSeqs(f.controller()->rows())));
}

void TstRoomHistoryWindow::sendingFarBackReturnsToTheEnd()
{
    constexpr qint64 count = 400;
    HwFixture f(count);
    awaitTask(f.controller()->attach());
    while (!f.controller()->reachedStart())
        awaitTask(f.controller()->loadOlder());
    QVERIFY(f.controller()->releaseFarFrom(1, 10));
    QVERIFY(!f.controller()->holdsEnd());

    f.controller()->send(QStringLiteral("好的，明天发货"));
    QVERIFY(waitFor([&f] { return f.controller()->holdsEnd() && f.settled(); }));
    const QList<qint64> held = hwRowSeqs(f.controller()->rows());
    QVERIFY(hwRunsWithoutGaps(held));
    QCOMPARE(held.last(), count);
    // The pending send stands right after the newest message.
    QCOMPARE(f.controller()->rows().constLast().text, QStringLiteral("好的，明天发货"));
    QVERIFY(!f.controller()->rows().constLast().seq);

    // While it waits, the pages below the reader stay.
    for (int pages = 0; pages < 4; ++pages)
        awaitTask(f.controller()->loadOlder());
    const qint64 oldest = f.controller()->messages().begin()->first;
    QVERIFY(count - oldest > 3 * RoomChatController::historyPageSize);
    QVERIFY(!f.controller()->releaseFarFrom(oldest, oldest + 1));
    QVERIFY(f.controller()->holdsEnd());
    QCOMPARE(f.controller()->maxSeq(), count);
}

void TstRoomHistoryWindow::whatTheReaderActsOnKeepsItsPage_data()
{
    QTest::addColumn<QList<qint64>>("pinned");
    QTest::addColumn<qint64>("oldestHeld");
    QTest::addColumn<qint64>("newestHeld");
    QTest::addColumn<bool>("holdsEnd");

    // Held 1..600; the screen shows 300..310; a hundred messages stay on either side.
    QTest::newRow("nothing pinned") << QList<qint64>{} << qint64(200) << qint64(410) << false;
    QTest::newRow("far above") << QList<qint64>{40} << qint64(40) << qint64(410) << false;
    QTest::newRow("far below") << QList<qint64>{555} << qint64(200) << qint64(555) << false;
    QTest::newRow("both, and one in the window")
        << QList<qint64>{90, 305, 520} << qint64(90) << qint64(520) << false;
    QTest::newRow("the newest") << QList<qint64>{600} << qint64(200) << qint64(600) << true;
    QTest::newRow("not held") << QList<qint64>{9999} << qint64(200) << qint64(410) << false;
}

void TstRoomHistoryWindow::whatTheReaderActsOnKeepsItsPage()
{
    QFETCH(QList<qint64>, pinned);
    QFETCH(qint64, oldestHeld);
    QFETCH(qint64, newestHeld);
    QFETCH(bool, holdsEnd);
    HwFixture f(600);
    awaitTask(f.controller()->attach());
    while (!f.controller()->reachedStart())
        awaitTask(f.controller()->loadOlder());

    QVERIFY(f.controller()->releaseFarFrom(300, 310, pinned));
    QCOMPARE(f.controller()->messages().begin()->first, oldestHeld);
    QCOMPARE(f.controller()->maxSeq(), newestHeld);
    QCOMPARE(f.controller()->holdsEnd(), holdsEnd);
    QVERIFY(!f.controller()->reachedStart());
    const QList<qint64> rows = hwRowSeqs(f.controller()->rows());
    QCOMPARE(rows.size(), qsizetype(newestHeld - oldestHeld + 1));
    QVERIFY(hwRunsWithoutGaps(rows));
    // Within the kept pages nothing more goes.
    QVERIFY(!f.controller()->releaseFarFrom(300, 310, pinned));
}

void TstRoomHistoryWindow::aFailedNewerPageKeepsTheWindow()
{
    HwFixture f(500);
    awaitTask(f.controller()->attach());
    while (!f.controller()->reachedStart())
        awaitTask(f.controller()->loadOlder());
    QVERIFY(f.controller()->releaseFarFrom(1, 10));
    const QList<qint64> held = hwHeldSeqs(*f.controller());
    f.history.failingPages = 1;
    awaitTask(f.controller()->loadNewer());
    QVERIFY(!f.controller()->holdsEnd());
    QVERIFY(!f.controller()->loadingNewer());
    QVERIFY(!f.controller()->errorTextOrEmpty().isEmpty());
    QCOMPARE(hwHeldSeqs(*f.controller()), held);

    awaitTask(f.controller()->loadNewer());
    QCOMPARE(f.controller()->maxSeq(), held.last() + RoomChatController::historyPageSize);
}

void TstRoomHistoryWindow::releasedPagesComeBackAsTheyWere_data()
{
    QTest::addColumn<bool>("readerAtTheOldest");

    QTest::newRow("the newest pages released, asked for again") << true;
    QTest::newRow("the oldest pages released, asked for again") << false;
}

// A reader paging through a long room many times over: what the room keeps follows the window,
// nothing of a released message stays behind, and a page asked for again shows as it did.
void TstRoomHistoryWindow::releasedPagesComeBackAsTheyWere()
{
    QFETCH(bool, readerAtTheOldest);
    constexpr qint64 count = 600;
    HwFixture f(count);
    awaitTask(f.controller()->attach());
    while (!f.controller()->reachedStart())
        awaitTask(f.controller()->loadOlder());
    const QList<RoomChatRow> whole = f.controller()->rows();
    QCOMPARE(whole.size(), qsizetype(count));
    QCOMPARE(hwRowSeqs(whole).size(), qsizetype(count));

    for (int trip = 0; trip < 2; ++trip) {
        if (readerAtTheOldest)
            QVERIFY(f.controller()->releaseFarFrom(1, 10));
        else
            QVERIFY(f.controller()->releaseFarFrom(count - 10, count));
        // Only the held messages have rows, and only those rows are left.
        const QList<qint64> held = hwHeldSeqs(*f.controller());
        QVERIFY(held.size() < count / 2);
        QCOMPARE(hwRowSeqs(f.controller()->rows()), held);
        QCOMPARE(f.controller()->messageRowCount(), held.size());
        for (const RoomChatRow& row : f.controller()->rows())
            QCOMPARE(row, whole.at(qsizetype(*row.seq - 1)));

        for (int pages = 0; readerAtTheOldest ? !f.controller()->holdsEnd() : !f.controller()->reachedStart();
             ++pages) {
            QVERIFY(pages < 40);
            if (readerAtTheOldest)
                awaitTask(f.controller()->loadNewer());
            else
                awaitTask(f.controller()->loadOlder());
        }
        QCOMPARE(f.controller()->rows(), whole);
        QCOMPARE(f.controller()->messageRowCount(), qsizetype(count));
    }
}

QTEST_MAIN(TstRoomHistoryWindow)
#include "tst_room_history_window.moc"
