// The room page as it shows in the desktop's messages pane, 1200 × 760, under both scene
// graphs: entering with 30 unread (the capsule), at the first unread message (the divider
// among the time separators), away from the newest with 2 new messages (the float), an empty
// room, a room whose first page is on its way and one whose first page failed. Each screen is saved and
// looked at.
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "ui/style/theme.h"

#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

const QSize kPaneSize(1200, 760);

const char* const kScreenLines[] = {
    "春季新款的面料样品今天寄出，顺丰单号稍后发群里",
    "好的",
    "这批针织面料的克重是多少？客户要求 220g 以上",
    "收到，我下午去仓库确认一下库存",
    "辅料的拉链颜色要和大货一致，别再用上次那批了",
    "明天上午十点工厂跟单会，大家准时参加",
    "样衣已经打好了，版型比上一版更修身，腰线往上提了两公分，袖口收窄，客户看了应该会满意",
    "报价单我改好了，单价按 38.5 元算",
    "👍",
    "物流那边说周五能到杭州",
};

// 120 messages: the first 40 yesterday afternoon, the rest this morning, a few minutes apart
// with longer pauses, from three colleagues and me.
std::vector<Json> screenHistory()
{
    std::vector<Json> messages;
    const qint64 yesterday = QDateTime(QDate(2026, 3, 13), QTime(15, 10)).toSecsSinceEpoch();
    const qint64 today = QDateTime(QDate(2026, 3, 14), QTime(8, 2)).toSecsSinceEpoch();
    for (qint64 seq = 1; seq <= 120; ++seq) {
        const qint64 base = seq <= 40 ? yesterday + (seq - 1) * 180 : today + (seq - 41) * 40;
        const qint64 time = base + (seq % 13 == 0 ? 420 : 0);
        const std::string sender = seq % 5 == 0 ? "staff:me" : "staff:20" + std::to_string(seq % 3);
        messages.push_back(pageMessageJson(seq, time, sender, "text", kScreenLines[seq % 10]));
    }
    return messages;
}

struct ScreenFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;

    ScreenFixture()
    {
        Log::resetForTesting();
        history.messages = screenHistory();
        room = std::make_unique<PageRoom>(history);
    }
    ~ScreenFixture()
    {
        view.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    RoomPageState* state() const { return view->state; }

    [[nodiscard]] bool open(bool manageAttachment = false)
    {
        view = std::make_unique<PageView>(kPaneSize);
        if (!view->state)
            return false;
        view->scene.root()->setProperty("title", QStringLiteral("面料采购群"));
        view->scene.root()->setProperty("reducedMotion", true);
        view->show(room->controller.get(), manageAttachment);
        return QTest::qWaitForWindowExposed(&view->scene.window());
    }

    // Saves the window as "<name>-<scene graph>.png" once the arrows and spinners are drawn.
    [[nodiscard]] bool save(const QString& name, const QStringList& marked = {})
    {
        for (const QString& mark : marked) {
            if (!SceneGraphRun::waitForMarks(view->scene.window(), view->scene.root(), mark,
                                             Theme::background()))
                return false;
        }
        const QString path = SceneGraphRun::screenshotPath(view->scene.window(), name);
        return !path.isEmpty() && view->scene.window().grabWindow().save(path);
    }
};

} // namespace

class TstRoomPageScreens : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void unreadCapsule();
    void unreadDividerAmongTimeSeparators();
    void newMessagesFloat();
    void emptyRoom();
    void firstPageLoading();
    void firstPageFailed();
    void newerPageComingUnderAWindowShortOfTheEnd();
};

void TstRoomPageScreens::unreadCapsule()
{
    ScreenFixture f;
    f.room->position = RoomReadPosition{.readCursor = 90, .unread = 30};
    f.room->attachAll();
    QVERIFY(f.open());
    QVERIFY(waitFor([&] { return f.state()->capsuleVisible(); }));
    QCOMPARE(f.state()->capsuleLabel(), QStringLiteral("查看 30 条未读"));
    QQuickItem* capsule = f.view->item(QStringLiteral("room-unread-capsule"));
    // 8 from the top of the list and 12 from its right edge, at least 44 high.
    QCOMPARE(capsule->mapToScene(QPointF(capsule->width(), 0)),
             QPointF(kPaneSize.width() - 12, kPageHeaderHeight + 8));
    QVERIFY(capsule->height() >= 44 && capsule->width() >= 44);
    QCOMPARE(capsule->property("accessibleName").toString(), QStringLiteral("查看 30 条未读"));
    QVERIFY(f.save(QStringLiteral("room-page-unread-capsule"), {QStringLiteral("room-pill-arrow")}));
}

void TstRoomPageScreens::unreadDividerAmongTimeSeparators()
{
    ScreenFixture f;
    f.room->position = RoomReadPosition{.readCursor = 90, .unread = 30};
    f.room->attachAll();
    QVERIFY(f.open());
    QVERIFY(waitFor([&] { return f.state()->capsuleVisible(); }));
    f.view->click(QStringLiteral("room-unread-capsule"));
    QVERIFY(waitFor([&] { return f.state()->highlightSeq() == 91; }));
    // Once the flash is over.
    f.clock.advance(2s);
    QVERIFY(!f.state()->highlightSeq());
    QQuickItem* first = f.view->row(91);
    QVERIFY(first);
    QQuickItem* divider = PageView::visibleItem(first, QStringLiteral("room-unread-divider"));
    QVERIFY(divider);
    QVERIFY(f.view->onScreen(divider));
    QCOMPARE(divider->findChildren<QQuickItem*>().size() >= 3, true);
    // The separators of this morning on screen read as times of day.
    bool separatorShown = false;
    for (qint64 seq = 80; seq <= 110; ++seq) {
        if (QQuickItem* row = f.view->row(seq)) {
            if (QQuickItem* stamp = PageView::visibleItem(row, QStringLiteral("room-timestamp"));
                stamp && f.view->onScreen(stamp))
                separatorShown = true;
        }
    }
    QVERIFY(separatorShown);
    QVERIFY(!f.state()->capsuleVisible());
    QVERIFY(f.save(QStringLiteral("room-page-unread-divider"), {QStringLiteral("room-pill-arrow")}));
}

void TstRoomPageScreens::newMessagesFloat()
{
    ScreenFixture f;
    f.room->position = RoomReadPosition{.readCursor = 120, .unread = 0};
    f.room->attachAll();
    QVERIFY(f.open());
    QVERIFY(waitFor([&] { return f.state()->unreadSnapshot().has_value(); }));
    QVERIFY(waitFor([&] { return f.room->controller->connected(); }));
    (void)f.view->scene.window().grabWindow();
    f.view->scrollToOffset(420);
    const qint64 now = QDateTime(QDate(2026, 3, 14), QTime(9, 58)).toSecsSinceEpoch();
    f.history.service.ws.sendText(pageLiveFrame(pageMessageJson(121, now, "staff:201", "text", "到了吗？")));
    f.history.service.ws.sendText(
        pageLiveFrame(pageMessageJson(122, now + 30, "staff:202", "text", "客户在催，麻烦尽快回复一下")));
    QVERIFY(waitFor([&] { return f.state()->pendingNewCount() == 2; }));
    QCOMPARE(f.state()->floatLabel(), QStringLiteral("2 条新消息"));
    QQuickItem* pill = f.view->item(QStringLiteral("room-new-message-float"));
    QVERIFY(pill->isVisible());
    // 12 from the list's right and bottom edges (the composer stands below the list).
    QQuickItem* list = f.view->list;
    QCOMPARE(pill->mapToScene(QPointF(pill->width(), pill->height())),
             list->mapToScene(QPointF(list->width() - 12, list->height() - 12)));
    QCOMPARE(list->mapToScene(QPointF(list->width(), 0)).x(), qreal(kPaneSize.width()));
    QCOMPARE(pill->property("accessibleName").toString(), QStringLiteral("回到最新消息，2 条新消息"));
    QVERIFY(f.save(QStringLiteral("room-page-new-messages"), {QStringLiteral("room-pill-arrow")}));
}

void TstRoomPageScreens::emptyRoom()
{
    ScreenFixture f;
    f.history.messages.clear();
    f.room = std::make_unique<PageRoom>(f.history);
    awaitTask(f.room->controller->attach());
    QVERIFY(f.open());
    QQuickItem* hint = f.view->item(QStringLiteral("room-empty-hint"));
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->property("text").toString(), QStringLiteral("还没有消息，说点什么吧"));
    QVERIFY(f.save(QStringLiteral("room-page-empty")));
}

void TstRoomPageScreens::firstPageLoading()
{
    ScreenFixture f;
    f.history.hangHistory = true;
    QVERIFY(f.open(true));
    QVERIFY(waitFor([&] { return f.state()->loadingFirstPage(); }));
    QQuickItem* spinner = f.view->item(QStringLiteral("room-center-spinner"));
    QVERIFY(spinner->isVisible());
    QCOMPARE(spinner->width(), 22.0);
    QVERIFY(f.save(QStringLiteral("room-page-loading"), {QStringLiteral("room-center-spinner")}));
    f.view.reset();
}

void TstRoomPageScreens::firstPageFailed()
{
    ScreenFixture f;
    // The first page, and the one asked for again when the socket connects, fail.
    f.history.failingPages = 2;
    QVERIFY(f.open(true));
    QVERIFY(waitFor([&] { return f.history.failingPages == 0 && f.state()->historyFailed(); }));
    QQuickItem* hint = f.view->item(QStringLiteral("room-empty-hint"));
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->property("text").toString(), QStringLiteral("消息加载失败"));
    QVERIFY(f.view->item(QStringLiteral("room-history-retry"))->isVisible());
    QVERIFY(f.save(QStringLiteral("room-page-history-failed")));
}

void TstRoomPageScreens::newerPageComingUnderAWindowShortOfTheEnd()
{
    ScreenFixture f;
    constexpr qint64 count = 600;
    f.history.fill(count);
    f.room->position = RoomReadPosition{.readCursor = count, .unread = 0};
    QVERIFY(f.open(true));
    RoomChatController* controller = f.room->controller.get();
    QVERIFY(waitFor([&] { return controller->historyLoaded(); }));
    QQuickItem* list = f.view->list;
    const auto settled = [&] {
        return !controller->loadingOlder() && !controller->loadingNewer() && !controller->loading()
               && !list->property("moving").toBool();
    };
    // The reader at the oldest message: the room lets the pages near the newest go.
    while (!controller->reachedStart())
        awaitTask(controller->loadOlder());
    QMetaObject::invokeMethod(list, "forceLayout");
    f.view->scrollToOffset(f.state()->maxOffset().value_or(0));
    QVERIFY(waitFor([&] { return !controller->holdsEnd() && settled(); }));
    const qint64 heldEnd = controller->maxSeq();
    QVERIFY(heldEnd < count);

    // Back down to the newest message held while the next page is on its way: the grey line
    // stands under it, and no newer message shows before the page comes.
    f.history.hangHistory = true;
    f.view->scrollToOffset(0);
    QVERIFY(waitFor([&] { return controller->loadingNewer(); }));
    // Rows a jump of the whole window made grow as they are laid out, below the row the list
    // keeps in place: the list's end is further down once they have.
    QQuickItem* line = nullptr;
    QVERIFY(waitFor([&] {
        QMetaObject::invokeMethod(list, "forceLayout");
        f.view->scrollToOffset(0);
        QMetaObject::invokeMethod(list, "forceLayout");
        line = f.view->item(QStringLiteral("room-loading-newer"));
        return line && f.view->onScreen(line) && f.state()->offsetFromNewest().value_or(1) == 0;
    }));
    QVERIFY(controller->loadingNewer());
    QCOMPARE(line->property("text").toString(), QStringLiteral("载入更新的消息…"));
    QCOMPARE(line->property("color").value<QColor>(), Theme::textSecondary());
    const QPointF centre = line->mapToScene(QPointF(line->width() / 2, 0));
    const QPointF listCentre = list->mapToScene(QPointF(list->width() / 2, 0));
    QVERIFY(qAbs(centre.x() - listCentre.x()) <= 1);
    QVERIFY(f.view->row(heldEnd) && f.view->onScreen(f.view->row(heldEnd)));
    const QRectF newest = f.view->row(heldEnd)->mapRectToScene(
        QRectF(0, 0, f.view->row(heldEnd)->width(), f.view->row(heldEnd)->height()));
    QVERIFY(line->mapToScene(QPointF(0, 0)).y() >= newest.bottom());
    QVERIFY(!controller->messages().contains(heldEnd + 1));
    QVERIFY(f.save(QStringLiteral("room-page-loading-newer")));
    f.view.reset();
}

QTEST_MAIN(TstRoomPageScreens)
#include "tst_room_page_screens.moc"
