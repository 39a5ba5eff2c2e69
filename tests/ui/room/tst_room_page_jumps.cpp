// The room page's jumps over rows of every height a room holds (short and long texts, pictures,
// files, forwarded records, agents' markdown answers): the capsule's jump lands the first unread
// message exactly where a jump places its row, with its divider and flash on screen, however
// far it goes; "回到最新消息" lands exactly at the newest end, so the message that comes next
// shows. Driven by clicks in the window, under each scene graph.
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "ui/style/theme.h"

#include <QAbstractAnimation>
#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

constexpr qint64 kJumpsRoomSize = 160;

// A message of one of the kinds a room holds, by its seq; the kinds differ in height.
Json jumpsMessage(qint64 seq, qint64 time)
{
    const std::string sender = seq % 4 == 0 ? "staff:me" : "staff:2" + std::to_string(seq % 3);
    if (seq % 5 == 0) {
        Json answer = pageMessageJson(
            seq, time, "agent:a1", "agent",
            Json{{"text", "### 第" + std::to_string(seq)
                              + "条报价\n- 针织面料 220g，现货 3 卷\n- 辅料拉链与大货同色\n- 交期：下周一\n\n"
                                "| 款号 | 单价 |\n| --- | --- |\n| A12 | 38.5 |\n| B07 | 42 |"}}
                .dump());
        answer["sender_role"] = "agent";
        return answer;
    }
    if (seq % 7 == 0 || seq % 11 == 0) {
        const bool image = seq % 7 == 0;
        Json file = pageMessageJson(seq, time, sender, "file", "");
        file["content"] = Json{{"doc_id", "d" + std::to_string(seq)},
                               {"url", "https://doc.vandrel.invalid/f/" + std::to_string(seq)},
                               {"name", image ? "样衣照片.jpg" : "春季报价单.xlsx"},
                               {"size", 48213 + seq},
                               {"mime", image ? "image/jpeg" : "application/vnd.ms-excel"}}
                              .dump();
        return file;
    }
    if (seq % 13 == 0) {
        Json bundle = pageMessageJson(seq, time, sender, "forward_bundle", "聊天记录");
        bundle["bundle_preview"] =
            Json::array({Json{{"sender_display_name", "王经理"}, {"summary", "面料到了吗"}},
                         Json{{"sender_display_name", "李娜"}, {"summary", "明天到"}}});
        return bundle;
    }
    if (seq % 3 == 0)
        return pageMessageJson(
            seq, time, sender, "text",
            "样衣已经打好了，版型比上一版更修身，腰线往上提了两公分，袖口收窄，领口也按客户的"
            "意见改小了一点，明天上午寄过去给客户确认，如果没问题下周一就可以安排大货生产。第"
                + std::to_string(seq) + "条");
    return pageMessageJson(seq, time, sender);
}

// Calls `onStep` at every step of the list's position.
class JumpsGlideWatch : public QObject {
    Q_OBJECT

public:
    explicit JumpsGlideWatch(std::function<void()> onStep)
        : m_onStep(std::move(onStep))
    {
    }

public Q_SLOTS:
    void step() { m_onStep(); }

private:
    std::function<void()> m_onStep;
};

struct JumpsFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;

    explicit JumpsFixture(RoomReadPosition position)
    {
        Log::resetForTesting();
        qint64 time = pageMorning() - 4 * 3600;
        for (qint64 seq = 1; seq <= kJumpsRoomSize; ++seq) {
            time += seq % 10 == 0 ? 600 : 60;
            history.messages.push_back(jumpsMessage(seq, time));
        }
        room = std::make_unique<PageRoom>(history);
        room->position = position;
        room->attachAll();
    }
    ~JumpsFixture()
    {
        view.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    RoomChatController* controller() const { return room->controller.get(); }
    RoomPageState* state() const { return view->state; }

    [[nodiscard]] bool open()
    {
        view = std::make_unique<PageView>();
        if (!view->state || !view->list)
            return false;
        view->scene.root()->setProperty("reducedMotion", false);
        view->show(controller());
        return waitFor([this] { return state()->unreadTrackingArmed(); });
    }

    // Where the bottom edge of the row of `seq` stands below the list's top, or none while it
    // has no view.
    std::optional<qreal> rowBottom(qint64 seq) const
    {
        QQuickItem* row = view->row(seq);
        if (!row)
            return std::nullopt;
        return row->mapToItem(view->list, QPointF(0, row->height())).y();
    }
    // Where a jump places the row of `seq`: its bottom edge 0.35 of the free height above the
    // list's bottom edge.
    qreal placedBottom(qint64 seq) const
    {
        const qreal height = view->row(seq)->height();
        return view->list->height() - RoomPageState::kJumpAlignment * (view->list->height() - height);
    }
    // Draws frames until the row of `seq` stands still where it is (pictures and answers may
    // finish their layout after the jump), at most `frames` of them.
    void settle(qint64 seq, int frames = 10) const
    {
        std::optional<qreal> last;
        for (int i = 0; i < frames; ++i) {
            (void)view->scene.window().grabWindow();
            drainEvents();
            const std::optional<qreal> now = rowBottom(seq);
            if (now && last && qAbs(*now - *last) < 0.5)
                return;
            last = now;
        }
    }
    // A live message from someone else, a minute after the newest.
    [[nodiscard]] bool deliver(qint64 seq)
    {
        if (!waitFor([this] { return controller()->connected(); }))
            return false;
        history.service.ws.sendText(pageLiveFrame(pageMessageJson(seq, history.newestTime() + 60)));
        return waitFor([this, seq] { return state()->rows()->modelRowOfSeq(seq) >= 0; });
    }
};

} // namespace

class TstRoomPageJumps : public QObject {
    Q_OBJECT

public:
    static void initMain() { test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    void capsuleLandsOnTheFirstUnread_data();
    void capsuleLandsOnTheFirstUnread();
    void returnToNewestLandsAtTheNewestEnd_data();
    void returnToNewestLandsAtTheNewestEnd();
};

void TstRoomPageJumps::capsuleLandsOnTheFirstUnread_data()
{
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<QString>("capsule");
    QTest::addColumn<QString>("shot");

    // The first unread message of each row is of another kind.
    QTest::newRow("42 unread, a picture first")
        << qint64(118) << QStringLiteral("查看 42 条未读") << QStringLiteral("room-jump-unread");
    QTest::newRow("a markdown answer first") << qint64(99) << QStringLiteral("查看 61 条未读") << QString();
    QTest::newRow("a forwarded record first") << qint64(103) << QStringLiteral("查看 57 条未读") << QString();
    QTest::newRow("a long text first, far up")
        << qint64(26) << QStringLiteral("查看 99+ 条未读") << QString();
}

void TstRoomPageJumps::capsuleLandsOnTheFirstUnread()
{
    QFETCH(qint64, cursor);
    QFETCH(QString, capsule);
    QFETCH(QString, shot);
    const qint64 unread = kJumpsRoomSize - cursor;
    JumpsFixture f(RoomReadPosition{.readCursor = cursor, .unread = unread});
    QVERIFY(f.open());
    QVERIFY(f.state()->capsuleVisible());
    QCOMPARE(f.state()->capsuleLabel(), capsule);
    const qint64 first = cursor + 1;

    f.view->click(QStringLiteral("room-unread-capsule"));
    QVERIFY(waitFor([&] { return f.state()->highlightSeq() == first; }));
    f.settle(first);

    // The row stands exactly where a jump places it, its divider and flash on screen.
    QQuickItem* row = f.view->row(first);
    QVERIFY(row);
    QVERIFY2(qAbs(*f.rowBottom(first) - f.placedBottom(first)) < 1,
             qPrintable(QStringLiteral("row %1 ends %2 px below the list's top, not %3")
                            .arg(first)
                            .arg(*f.rowBottom(first))
                            .arg(f.placedBottom(first))));
    QQuickItem* divider = PageView::visibleItem(row, QStringLiteral("room-unread-divider"));
    QVERIFY(divider);
    QVERIFY(f.view->onScreen(divider));
    QQuickItem* flash = PageView::visibleItem(row, QStringLiteral("room-highlight-%1").arg(first));
    QVERIFY(flash);
    QVERIFY(f.view->onScreen(flash));
    QVERIFY(f.state()->notice().isEmpty());
    if (!shot.isEmpty()) {
        const QString path = test::SceneGraphRun::screenshotPath(f.view->scene.window(), shot);
        QVERIFY(!path.isEmpty() && f.view->scene.window().grabWindow().save(path));
    }
}

void TstRoomPageJumps::returnToNewestLandsAtTheNewestEnd_data()
{
    QTest::addColumn<qint64>("away");
    // Messages that came while the reader was away, the last of them just before the tap.
    QTest::addColumn<int>("arrived");
    // What moved the list away: "scroll" (to `away`), "flick" (a quick drag it still glides
    // on from) or "capsule" (the unread capsule's jump, still gliding to its row).
    QTest::addColumn<QString>("how");

    QTest::newRow("a screenful up") << qint64(900) << 0 << QStringLiteral("scroll");
    QTest::newRow("far up, across pictures and answers") << qint64(6000) << 0 << QStringLiteral("scroll");
    QTest::newRow("a message came the moment before the tap") << qint64(900) << 1 << QStringLiteral("scroll");
    QTest::newRow("three came, far up") << qint64(6000) << 3 << QStringLiteral("scroll");
    QTest::newRow("tapped while the list still glides") << qint64(900) << 0 << QStringLiteral("flick");
    QTest::newRow("tapped while a jump glides to its row") << qint64(0) << 0 << QStringLiteral("capsule");
}

void TstRoomPageJumps::returnToNewestLandsAtTheNewestEnd()
{
    QFETCH(qint64, away);
    QFETCH(int, arrived);
    QFETCH(QString, how);
    const bool capsule = how == QLatin1String("capsule");
    JumpsFixture f(capsule ? RoomReadPosition{.readCursor = 100, .unread = 60}
                           : RoomReadPosition{.readCursor = kJumpsRoomSize, .unread = 0});
    QVERIFY(f.open());
    if (capsule) {
        // The float shows once the jump has left the newest end; the tap comes while the jump's
        // glide to its row is under way: after one of its steps, from the event loop.
        bool tapped = false;
        JumpsGlideWatch watch([&] {
            const auto* running = f.state()->findChild<QAbstractAnimation*>();
            if (tapped || !running || running->state() != QAbstractAnimation::Running
                || !f.state()->floatShown())
                return;
            tapped = true;
            QTimer::singleShot(0, f.state(),
                               [&f] { f.view->click(QStringLiteral("room-new-message-float")); });
        });
        QObject::connect(f.view->list, SIGNAL(contentYChanged()), &watch, SLOT(step()));
        f.view->click(QStringLiteral("room-unread-capsule"));
        QVERIFY(waitFor([&] { return tapped; }));
        drainEvents();
    } else {
        f.view->scrollToOffset(qreal(away));
        f.settle(kJumpsRoomSize - 1, 4);
        QVERIFY(waitFor([&] { return f.state()->floatShown(); }));
    }
    for (int i = 1; i <= arrived; ++i)
        QVERIFY(f.deliver(kJumpsRoomSize + i));
    const qint64 newest = kJumpsRoomSize + arrived;
    if (how == QLatin1String("flick")) {
        // A quick drag down the list: it glides on towards older messages once let go.
        QQuickWindow& window = f.view->scene.window();
        const QPointF centre = f.view->list->mapToScene(QPointF(f.view->list->width() / 3, 200));
        QTest::mousePress(&window, Qt::LeftButton, {}, centre.toPoint());
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(&window, (centre + QPointF(0, step * 60)).toPoint(), 8);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, (centre + QPointF(0, 360)).toPoint(), 8);
        QVERIFY(f.view->list->property("flicking").toBool());
    }

    if (!capsule)
        f.view->click(QStringLiteral("room-new-message-float"));
    f.settle(newest);
    QVERIFY(f.view->row(newest));
    QCOMPARE(f.state()->offsetFromNewest().value_or(-1), 0.0);
    const qreal bottomMargin = f.view->list->property("bottomMargin").toReal();
    QVERIFY2(qAbs(*f.rowBottom(newest) - (f.view->list->height() - bottomMargin)) < 1,
             qPrintable(QStringLiteral("the newest row ends %1 px below the list's top, not %2")
                            .arg(*f.rowBottom(newest))
                            .arg(f.view->list->height() - bottomMargin)));
    QVERIFY(waitFor([&] { return !f.state()->floatShown(); }));
    // A jump left behind flashes nothing.
    QVERIFY(!f.state()->highlightSeq());

    // The next message shows whole at the newest end, the list following it.
    QVERIFY(f.deliver(newest + 1));
    f.settle(newest + 1);
    QVERIFY(f.view->row(newest + 1));
    QVERIFY(qAbs(*f.rowBottom(newest + 1) - (f.view->list->height() - bottomMargin)) < 1);
}

QTEST_MAIN(TstRoomPageJumps)
#include "tst_room_page_jumps.moc"
