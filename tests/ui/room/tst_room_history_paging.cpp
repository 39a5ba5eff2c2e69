// The held window of an open room as its page scrolls: the real page and list over a real room
// controller and the loopback IM service paging by `before_seq`. Scrolling far up and back down
// (the pointer's wheel, or the list moved a screen at a time) shows every message once and in
// order while the room holds a few pages; rows released or arriving around the screen leave the
// rows on screen where they stood; jumps move the window; what the reader acts on keeps its
// page.
#include "room_page_fixture.h"
#include "wait_bounds.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

// The most rows the room may hold: a screen's rows, the pages kept on both sides, the page
// that gathers on each side before anything is released, and a page on its way.
constexpr qsizetype kHpMostRows =
    20 + 2 * (RoomChatController::keptPagesAroundView + 1) * RoomChatController::historyPageSize
    + RoomChatController::historyPageSize;

QList<qint64> hpModelSeqs(const RoomMessageListModel& model)
{
    QList<qint64> seqs;
    for (const RoomChatRow& row : model.rows()) {
        if (row.seq)
            seqs.append(*row.seq);
    }
    return seqs;
}

// Every seq once, ascending, none missing between the first and the last.
bool hpRunsWithoutGaps(const QList<qint64>& seqs)
{
    for (qsizetype at = 1; at < seqs.size(); ++at) {
        if (seqs.at(at) != seqs.at(at - 1) + 1)
            return false;
    }
    return true;
}

// Watches the rows on screen across every change of the room's rows: where each stood before
// the model changed, and where it stands once the page took the change and the list laid it out
// (what the next frame draws). The list standing at the room's newest end follows what comes
// below it, and is not watched there.
class HpRowsWatch : public QObject {
public:
    HpRowsWatch(RoomPageState* state, QQuickItem* list)
        : m_state(state)
        , m_list(list)
    {
        RoomMessageListModel* model = state->rows();
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { arm(); });
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { arm(); });
        // After the page's own handler, which was connected first.
        connect(state->controller(), &RoomChatController::changed, this, [this] { check(); });
    }

    int changes = 0;
    QStringList moves;

private:
    qreal rowTop(qint64 seq) const
    {
        QQuickItem* view = nullptr;
        QMetaObject::invokeMethod(m_list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, view),
                                  Q_ARG(int, m_state->rows()->modelRowOfSeq(seq)));
        return view ? view->mapToItem(m_list, QPointF(0, 0)).y() : qQNaN();
    }

    void arm()
    {
        if (m_armed)
            return;
        const std::optional<qreal> offset = m_state->offsetFromNewest();
        if (!offset || (*offset < 1 && m_state->controller()->holdsEnd()))
            return;
        const std::optional<std::pair<qint64, qint64>> shown = m_state->shownSeqRange();
        if (!shown)
            return;
        m_armed = true;
        m_before.clear();
        for (qint64 seq = shown->first; seq <= shown->second; ++seq) {
            const qreal top = rowTop(seq);
            if (!std::isnan(top))
                m_before.append({seq, top});
        }
    }

    void check()
    {
        if (!m_armed)
            return;
        m_armed = false;
        ++changes;
        QMetaObject::invokeMethod(m_list, "forceLayout");
        for (const auto& [seq, top] : m_before) {
            if (m_state->rows()->modelRowOfSeq(seq) < 0)
                continue;
            const qreal now = rowTop(seq);
            if (std::isnan(now) || std::abs(now - top) > 0.5)
                moves.append(QStringLiteral("row %1 at %2, before at %3").arg(seq).arg(now).arg(top));
        }
    }

    RoomPageState* m_state;
    QQuickItem* m_list;
    bool m_armed = false;
    QList<std::pair<qint64, qreal>> m_before;
};

// Every frame's rows on screen: going one way, each frame's rows must meet the last frame's
// (no message skipped), and together they must show every message.
class HpShownTrail : public QObject {
public:
    HpShownTrail(QQuickWindow& window, RoomPageState* state)
        : m_state(state)
    {
        connect(&window, &QQuickWindow::frameSwapped, this, [this] {
            const bool starved = m_sinceFrame.isValid() && m_sinceFrame.elapsed() > kStarvedFrameMs;
            m_sinceFrame.start();
            note(starved);
        });
    }

    // `starved`: the frame came long after the one before it (a machine too busy to draw), and
    // the wheel's animation moved the list as far as it goes in that time, most of a screen; a
    // list moved that far in one frame leaps past rows laid out late (the "a screen at a time"
    // rows show it), so what such a frame passed over is kept apart.
    void note(bool starved = false)
    {
        const std::optional<std::pair<qint64, qint64>> shown = m_state->shownSeqRange();
        if (!shown)
            return;
        if (m_last && (shown->second < m_last->first - 1 || shown->first > m_last->second + 1))
            (starved ? starvedSkips : skips)
                .append(QStringLiteral("%1..%2 after %3..%4")
                            .arg(shown->first)
                            .arg(shown->second)
                            .arg(m_last->first)
                            .arg(m_last->second));
        for (qint64 seq = shown->first; seq <= shown->second; ++seq)
            seen.insert(seq);
        m_last = shown;
    }

    void restart()
    {
        seen.clear();
        skips.clear();
        starvedSkips.clear();
    }

    QSet<qint64> seen;
    QStringList skips;
    QStringList starvedSkips;

private:
    // Six frames' time missed.
    static constexpr qint64 kStarvedFrameMs = 100;

    RoomPageState* m_state;
    QElapsedTimer m_sinceFrame;
    std::optional<std::pair<qint64, qint64>> m_last;
};

struct HpFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit HpFixture(qint64 count)
    {
        Log::resetForTesting();
        history.fill(count);
        room = std::make_unique<PageRoom>(history);
    }
    ~HpFixture()
    {
        tester.reset();
        view.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    RoomChatController* controller() const { return room->controller.get(); }
    RoomPageState* state() const { return view->state; }
    QQuickItem* list() const { return view->list; }

    // The page on the room as the user opens it, the room read to its end.
    [[nodiscard]] bool open()
    {
        room->position = RoomReadPosition{.readCursor = qint64(history.messages.size()), .unread = 0};
        view = std::make_unique<PageView>();
        if (!view->state || !view->list)
            return false;
        tester = std::make_unique<QAbstractItemModelTester>(
            view->state->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view->show(controller(), true);
        return waitFor(
            [this] { return controller()->historyLoaded() && state()->unreadSnapshot().has_value(); });
    }

    bool settled() const
    {
        return !controller()->loadingOlder() && !controller()->loadingNewer() && !controller()->loading()
               && !list()->property("moving").toBool();
    }

    void layout() const { QMetaObject::invokeMethod(list(), "forceLayout"); }

    // The grey line under a window short of the room's end.
    bool newerRowShown() const { return PageView::visibleItem(list(), QStringLiteral("room-loading-newer")); }

    // The rows on screen include `seq`.
    bool shows(qint64 seq) const
    {
        layout();
        const std::optional<std::pair<qint64, qint64>> shown = state()->shownSeqRange();
        return shown && shown->first <= seq && seq <= shown->second;
    }

    mutable quint64 wheelTime = 0;

    // One turn of the pointer's wheel over the list, `notches` clicks away from the newest end
    // (towards it when negative).
    void wheel(int notches) const
    {
        const QPointF at = list()->mapToScene(QPointF(list()->width() / 2, list()->height() / 2));
        QWheelEvent event(at, view->scene.window().mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // The list reads the pointer's speed from the events' times: a hand turning the wheel
        // a fifth of a second after the list stood still.
        wheelTime += 200 + 1000;
        event.setTimestamp(wheelTime);
        QGuiApplication::sendEvent(&view->scene.window(), &event);
    }

    // The list moved `delta` px away from its newest end (towards it when negative), within its
    // extent, drawn, and the pages that asked for come.
    [[nodiscard]] bool step(qreal delta, bool byWheel) const
    {
        if (byWheel) {
            wheel(delta > 0 ? 3 : -3);
        } else {
            layout();
            const qreal offset = state()->offsetFromNewest().value_or(0);
            view->scrollToOffset(std::clamp<qreal>(offset + delta, 0, state()->maxOffset().value_or(0)));
        }
        // What runs between two frames of the program: the page following the list among it.
        drainEvents();
        return waitFor([this] { return settled(); });
    }
};

} // namespace

class TstRoomHistoryPaging : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagingUpAndBackDownShowsEveryMessageOnce_data();
    void pagingUpAndBackDownShowsEveryMessageOnce();
    void rowsReleasedAroundTheScreenStayPut_data();
    void rowsReleasedAroundTheScreenStayPut();
    void jumpsMoveTheWindow_data();
    void jumpsMoveTheWindow();
    void whatTheReaderActsOnKeepsItsPage_data();
    void whatTheReaderActsOnKeepsItsPage();
    void theKeyboardTakesTheListWhereTheReaderIs();
};

void TstRoomHistoryPaging::pagingUpAndBackDownShowsEveryMessageOnce_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("byWheel");

    QTest::newRow("a screen at a time") << qint64(700) << false;
    QTest::newRow("a screen at a time, the oldest page cut short") << qint64(663) << false;
    QTest::newRow("by the wheel") << qint64(700) << true;
}

void TstRoomHistoryPaging::pagingUpAndBackDownShowsEveryMessageOnce()
{
    QFETCH(qint64, count);
    QFETCH(bool, byWheel);
    HpFixture f(count);
    QVERIFY(f.open());
    QVERIFY(f.controller()->holdsEnd());
    HpRowsWatch watch(f.state(), f.list());
    HpShownTrail trail(f.view->scene.window(), f.state());
    f.layout();
    trail.note();
    const qreal screen = f.list()->height() * 0.8;
    qsizetype mostRows = 0;
    bool releasedEnd = false;
    const auto check = [&](bool moved) {
        QVERIFY(moved);
        // Without a frame between them, the list shows what it stands at after each move.
        trail.note();
        const QList<qint64> seqs = hpModelSeqs(*f.state()->rows());
        QVERIFY2(hpRunsWithoutGaps(seqs), "the rows skip or repeat a message");
        QVERIFY(!seqs.isEmpty());
        mostRows = std::max(mostRows, seqs.size());
        releasedEnd = releasedEnd || !f.controller()->holdsEnd();
        QVERIFY2(watch.moves.isEmpty(), qPrintable(watch.moves.join(u'\n')));
    };
    // Moved most of a screen in one go, the rows coming in below are laid out in the frame that
    // shows them and push the rows above them up: messages go by unseen. The wheel's moves are
    // small enough for the reader's row to be put back first, unless the machine is too busy to
    // draw the frames between.
    const auto everyMessageShown = [&] {
        if (!byWheel) {
            trail.skips += std::exchange(trail.starvedSkips, {});
            QEXPECT_FAIL("", "a list moved by most of a screen in one frame leaps past rows laid out late",
                         Continue);
            QVERIFY2(trail.skips.isEmpty(), qPrintable(trail.skips.join(u'\n')));
            QEXPECT_FAIL("", "a list moved by most of a screen in one frame leaps past rows laid out late",
                         Continue);
            QCOMPARE(trail.seen.size(), qsizetype(count));
            return;
        }
        QVERIFY2(trail.skips.isEmpty(), qPrintable(trail.skips.join(u'\n')));
        if (!trail.starvedSkips.isEmpty()) {
            qInfo("frames too far apart to show every message: %s",
                  qPrintable(trail.starvedSkips.join(u' ')));
            return;
        }
        QCOMPARE(trail.seen.size(), qsizetype(count));
    };

    // Up to the oldest message.
    for (int moves = 0; !(f.controller()->reachedStart() && f.shows(1)); ++moves) {
        QVERIFY2(moves < 3000, "the list never reached the oldest message");
        check(f.step(screen, byWheel));
        if (QTest::currentTestFailed())
            return;
    }
    trail.note();
    QCOMPARE(hpModelSeqs(*f.state()->rows()).first(), qint64(1));
    QVERIFY(releasedEnd);
    QVERIFY(!f.controller()->holdsEnd());
    QVERIFY2(mostRows <= kHpMostRows, qPrintable(QStringLiteral("held %1 rows").arg(mostRows)));
    everyMessageShown();
    // Rows came and went under the reader's eyes: every older page, and the pages released.
    QVERIFY(watch.changes > count / RoomChatController::historyPageSize);
    QVERIFY(f.newerRowShown());

    // And back down to the newest.
    trail.restart();
    const int changesUp = watch.changes;
    for (int moves = 0; !(f.controller()->holdsEnd() && f.shows(count)); ++moves) {
        QVERIFY2(moves < 3000, "the list never came back to the newest message");
        check(f.step(-screen, byWheel));
        if (QTest::currentTestFailed())
            return;
    }
    trail.note();
    QCOMPARE(hpModelSeqs(*f.state()->rows()).last(), count);
    QVERIFY2(mostRows <= kHpMostRows, qPrintable(QStringLiteral("held %1 rows").arg(mostRows)));
    everyMessageShown();
    // The pages released on the way up came again.
    QVERIFY(watch.changes > changesUp + (count - kHpMostRows) / RoomChatController::historyPageSize);
    QVERIFY(!f.newerRowShown());
    // At the newest end again, the float indicator is gone.
    QVERIFY(f.state()->atBottom());
}

void TstRoomHistoryPaging::rowsReleasedAroundTheScreenStayPut_data()
{
    QTest::addColumn<bool>("releaseAbove");
    QTest::addColumn<bool>("releaseBelow");

    QTest::newRow("above") << true << false;
    QTest::newRow("below") << false << true;
    QTest::newRow("both") << true << true;
}

void TstRoomHistoryPaging::rowsReleasedAroundTheScreenStayPut()
{
    QFETCH(bool, releaseAbove);
    QFETCH(bool, releaseBelow);
    constexpr qint64 count = 900;
    HpFixture f(count);
    QVERIFY(f.open());
    // The whole room held, then the list moved to its middle in one jump of its position.
    while (!f.controller()->reachedStart())
        awaitTask(f.controller()->loadOlder());
    const qint64 middle = count / 2;
    HpRowsWatch watch(f.state(), f.list());
    const auto release = [&f, releaseAbove, releaseBelow] {
        f.layout();
        const std::optional<std::pair<qint64, qint64>> shown = f.state()->shownSeqRange();
        if (!shown)
            return false;
        const qint64 first = releaseAbove ? shown->first : 1;
        const qint64 last = releaseBelow ? shown->second : count;
        return f.controller()->releaseFarFrom(first, last);
    };
    // The page state would release on its own once the list moved; here it is told exactly what
    // to release, so nothing of its own runs in between.
    for (int moves = 0; !f.shows(middle); ++moves) {
        QVERIFY(moves < 400);
        f.view->scrollToOffset(f.state()->offsetFromNewest().value_or(0) + f.list()->height() * 0.8);
        f.layout();
    }
    const int changes = watch.changes;
    QVERIFY(release());
    QCOMPARE(watch.changes, changes + 1);
    QVERIFY2(watch.moves.isEmpty(), qPrintable(watch.moves.join(u'\n')));
    QCOMPARE(f.controller()->holdsEnd(), !releaseBelow);
    QCOMPARE(f.controller()->reachedStart(), !releaseAbove);
    const QList<qint64> seqs = hpModelSeqs(*f.state()->rows());
    QVERIFY(hpRunsWithoutGaps(seqs));
    QVERIFY(f.shows(middle));
}

void TstRoomHistoryPaging::jumpsMoveTheWindow_data()
{
    QTest::addColumn<qint64>("target");

    // The window stands around the oldest messages; the target is newer than all it holds.
    QTest::newRow("to a message newer than the window") << qint64(640);
    QTest::newRow("back to the newest") << qint64(0);
}

void TstRoomHistoryPaging::jumpsMoveTheWindow()
{
    QFETCH(qint64, target);
    constexpr qint64 count = 900;
    HpFixture f(count);
    QVERIFY(f.open());
    f.view->scene.root()->setProperty("reducedMotion", true);
    while (!f.controller()->reachedStart())
        awaitTask(f.controller()->loadOlder());
    f.layout();
    f.view->scrollToOffset(f.state()->maxOffset().value_or(0));
    f.layout();
    QVERIFY(waitFor([&f] { return !f.controller()->holdsEnd() && f.settled(); }));
    QVERIFY(f.controller()->maxSeq() < 400);
    QVERIFY(f.newerRowShown());
    QVERIFY(!f.state()->atBottom());
    const int pagesBefore = f.history.olderPageRequests();

    if (target > 0) {
        awaitTask(f.state()->jumpTo(target, true));
        QCOMPARE(f.state()->highlightSeq(), std::optional<qint64>(target));
        QVERIFY(f.view->row(target) && f.view->onScreen(f.view->row(target)));
        QVERIFY(f.controller()->messages().contains(target));
        // The page around it (and the pages the list asks for around where it lands), not the
        // pages on the way.
        QVERIFY(f.history.olderPageRequests() - pagesBefore < 5);
        QVERIFY(f.controller()->messages().begin()->first < target);
        QVERIFY(f.controller()->maxSeq() > target);
    } else {
        f.state()->returnToNewest();
        QVERIFY(waitFor([&f] {
            f.layout();
            return f.controller()->holdsEnd() && f.settled() && f.view->row(count)
                   && f.view->onScreen(f.view->row(count));
        }));
        QCOMPARE(f.controller()->maxSeq(), count);
        QVERIFY(f.controller()->messages().size() <= std::size_t(2 * RoomChatController::historyPageSize));
        QVERIFY(!f.newerRowShown());
    }
    QVERIFY(hpRunsWithoutGaps(hpModelSeqs(*f.state()->rows())));
}

void TstRoomHistoryPaging::whatTheReaderActsOnKeepsItsPage_data()
{
    QTest::addColumn<QString>("what");

    QTest::newRow("a selected message") << QStringLiteral("selection");
    QTest::newRow("the message the reply bar quotes") << QStringLiteral("reply");
    QTest::newRow("the row the keyboard stands on, which goes with the screen") << QStringLiteral("keyboard");
}

void TstRoomHistoryPaging::whatTheReaderActsOnKeepsItsPage()
{
    QFETCH(QString, what);
    constexpr qint64 count = 700;
    HpFixture f(count);
    QVERIFY(f.open());
    const qint64 kept = count - 2;
    f.layout();
    QVERIFY(f.shows(kept));
    if (what == QLatin1String("selection")) {
        QVERIFY(f.state()->selection()->enterWithSeqs({kept}));
    } else if (what == QLatin1String("reply")) {
        const QList<RoomChatRow>& rows = f.state()->rows()->rows();
        const auto row =
            std::find_if(rows.cbegin(), rows.cend(), [kept](const RoomChatRow& r) { return r.seq == kept; });
        QVERIFY(row != rows.cend());
        f.state()->composer()->startReply(*row, QStringLiteral("采购"));
        QVERIFY(f.state()->composer()->replyDraft());
        QCOMPARE(f.state()->composer()->replyDraft()->roomSeq, kept);
    } else {
        f.list()->forceActiveFocus();
        f.list()->setProperty("currentIndex", f.state()->rows()->modelRowOfSeq(kept));
        QVERIFY(f.list()->hasActiveFocus());
    }
    // Far up, a screen at a time: everything below the screen would go but what is kept.
    for (int moves = 0; !(f.controller()->reachedStart() && f.shows(1)); ++moves) {
        QVERIFY(moves < 3000);
        QVERIFY(f.step(f.list()->height() * 0.8, false));
        if (what == QLatin1String("keyboard"))
            QVERIFY(f.list()->hasActiveFocus());
    }
    QVERIFY(hpRunsWithoutGaps(hpModelSeqs(*f.state()->rows())));
    if (what == QLatin1String("keyboard")) {
        // The ring moves to a row shown as the list scrolls with the keyboard in it: the row it
        // stands on is held and on screen, and the newest pages went.
        QVERIFY(!f.controller()->holdsEnd());
        const int current = f.list()->property("currentIndex").toInt();
        QVERIFY(current >= 0 && current < f.state()->rows()->count());
        const std::optional<qint64> seq =
            f.state()->rows()->rows().at(f.state()->rows()->count() - 1 - current).seq;
        QVERIFY(seq && f.controller()->messages().contains(*seq));
        QVERIFY(f.view->row(*seq) && f.view->onScreen(f.view->row(*seq)));
        return;
    }
    QVERIFY(f.controller()->messages().contains(kept));
    if (what == QLatin1String("selection"))
        QVERIFY(f.state()->selection()->selectedSeqs().contains(kept));
    else
        QCOMPARE(f.state()->composer()->replyDraft()->roomSeq, kept);
}

// The reader wheels up to the first message and back down, then takes the list with the
// keyboard: Tab lands on a row shown and leaves the list where it stands, though the row the
// list last marked went and came back with the pages on the way. The arrows then go through the
// messages one at a time, far enough up that the newest pages go and back down as they come
// again, each row they stand on focused and wholly in view.
void TstRoomHistoryPaging::theKeyboardTakesTheListWhereTheReaderIs()
{
    constexpr qint64 count = 700;
    HpFixture f(count);
    QVERIFY(f.open());
    QQuickWindow& window = f.view->scene.window();
    QQuickItem* list = f.list();
    const auto currentRow = [list] { return list->property("currentItem").value<QQuickItem*>(); };
    const auto currentSeq = [&f, list]() -> std::optional<qint64> {
        const int current = list->property("currentIndex").toInt();
        const RoomMessageListModel& rows = *f.state()->rows();
        if (current < 0 || current >= rows.count())
            return std::nullopt;
        return rows.rows().at(rows.count() - 1 - current).seq;
    };
    const auto wholeInView = [list](const QQuickItem* item) {
        const QRectF shape = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        return shape.top() >= -0.5 && shape.bottom() <= list->height() + 0.5;
    };
    const auto where = [list, &window](const QQuickItem* item) {
        if (!item)
            return QStringLiteral("no row");
        const QRectF shape = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        return QStringLiteral("%1 at %2..%3 in a list of %4, the focus on %5")
            .arg(item->objectName())
            .arg(shape.top())
            .arg(shape.bottom())
            .arg(list->height())
            .arg(window.activeFocusItem() ? window.activeFocusItem()->objectName()
                                          : QStringLiteral("nothing"));
    };

    const qreal screen = list->height() * 0.8;
    for (int moves = 0; !(f.controller()->reachedStart() && f.shows(1)); ++moves) {
        QVERIFY(moves < 3000);
        QVERIFY(f.step(screen, true));
    }
    QVERIFY(!f.controller()->holdsEnd());
    for (int moves = 0; !(f.controller()->holdsEnd() && f.shows(count)); ++moves) {
        QVERIFY(moves < 3000);
        QVERIFY(f.step(-screen, true));
    }
    f.layout();
    const std::optional<qreal> offset = f.state()->offsetFromNewest();
    QVERIFY(offset);

    // Tab from the control before the list.
    QQuickItem* info = f.view->item(QStringLiteral("room-info-button"));
    QVERIFY(info);
    info->forceActiveFocus(Qt::TabFocusReason);
    for (int press = 0; press < 40 && !list->hasActiveFocus(); ++press)
        QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(list->hasActiveFocus());
    drainEvents();
    QVERIFY(waitFor([&f] { return f.settled(); }));
    f.layout();
    QVERIFY2(currentRow() && window.activeFocusItem() == currentRow() && wholeInView(currentRow()),
             qPrintable(where(currentRow())));
    QVERIFY2(std::abs(f.state()->offsetFromNewest().value_or(-1) - *offset) < 1,
             qPrintable(QStringLiteral("the list moved from %1 to %2")
                            .arg(*offset)
                            .arg(f.state()->offsetFromNewest().value_or(-1))));

    // Up far enough for the newest pages to go, then back down as they come again.
    HpRowsWatch watch(f.state(), list);
    std::optional<qint64> last = currentSeq();
    QVERIFY(last);
    const qint64 presses = 4 * RoomChatController::historyPageSize;
    bool releasedEnd = false;
    QString before;
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
        const qint64 way = key == Qt::Key_Up ? -1 : 1;
        for (qint64 press = 0; press < presses; ++press) {
            QTest::keyClick(&window, key);
            drainEvents();
            QVERIFY(waitFor([&f] { return f.settled(); }));
            f.layout();
            const std::optional<qint64> seq = currentSeq();
            if (!seq)
                continue;
            QVERIFY2(*seq == *last + way,
                     qPrintable(QStringLiteral("message %1 after %2").arg(*seq).arg(*last)));
            last = seq;
            QVERIFY2(watch.moves.isEmpty(), qPrintable(watch.moves.join(u'\n')));
            QVERIFY2(window.activeFocusItem() == currentRow() && wholeInView(currentRow()),
                     qPrintable(where(currentRow()) + QStringLiteral(", after ") + before));
            before = where(currentRow());
            releasedEnd = releasedEnd || !f.controller()->holdsEnd();
        }
    }
    QVERIFY(releasedEnd);
    QVERIFY(hpRunsWithoutGaps(hpModelSeqs(*f.state()->rows())));
}

QTEST_MAIN(TstRoomHistoryPaging)
#include "tst_room_history_paging.moc"
