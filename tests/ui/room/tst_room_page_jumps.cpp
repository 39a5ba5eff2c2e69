// The room page's jumps over rows of every height a room holds (short and long texts, pictures,
// files, forwarded records, agents' markdown answers): the capsule's jump lands the first unread
// message exactly where a jump places its row, with its divider and flash on screen, however
// far it goes; "回到最新消息" lands exactly at the newest end, so the message that comes next
// shows. Rows also change their height after a jump has begun, as the room's socket tells of
// them: an agent's status line comes under a message (the row grows), a message is recalled
// (the row shrinks to its one-line notice). They change while the jump glides, the moment it
// lands and well after it has landed, below and above its row: the landing holds all the same,
// and lets the list go once the reader moves it or the flash is over. Driven by clicks in the
// window, under each scene graph.
#include "base/platform/serial_chain.h"
#include "net/filecache/im_file_http_client.h"
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "scoped_im_url_allow_lists.h"
#include "ui/room/room_image_cache.h"
#include "ui/style/theme.h"

#include <QAbstractAnimation>
#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

constexpr qint64 kJumpsRoomSize = 160;
// A jump draws a frame for each of its steps; under the sanitizers on a busy machine a frame of
// this window can take a few hundred milliseconds. A bound against a hanging test only.
constexpr std::chrono::milliseconds kJumpsWaitBound{60000};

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
                               {"url", "https://vdocs.test/f/" + std::to_string(seq)},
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

// A message that puts an agent's status line under the row of `trigger`.
Json agentStatusMessage(qint64 seq, qint64 time, qint64 trigger)
{
    Json message = pageMessageJson(seq, time, "agent:a1", "system", " ");
    message["system"] = Json{{"v", 1},
                             {"event_type", "system.agent_status"},
                             {"agent_status",
                              {{"invocation_id", "inv-" + std::to_string(trigger)},
                               {"attempt", 1},
                               {"agent_id", "a1"},
                               {"trigger_event_id", "ev-" + std::to_string(trigger)},
                               {"trigger_room_seq", trigger},
                               {"state", "done"}}}};
    return message;
}

// A message that recalls the message `target`: its row becomes the one-line notice.
Json recallMessage(qint64 seq, qint64 time, qint64 target)
{
    Json message = pageMessageJson(seq, time, "staff:21", "system", " ");
    message["system"] = Json{{"v", 1},
                             {"event_type", "system.message_recalled"},
                             {"recall",
                              {{"target_message_id", target * 10},
                               {"target_room_seq", target},
                               {"actor_principal", "staff:21"},
                               {"actor_display", "老王"},
                               {"sender_principal", "staff:21"},
                               {"sender_display", "老王"}}}};
    return message;
}

// A picture's download whose body comes only once `release` opens: the room's pictures arrive
// when the test says.
class HeldPictureResponse final : public ImFileHttpResponse {
public:
    HeldPictureResponse(QByteArray body, std::shared_ptr<SerialChainGate> release)
        : m_body(std::move(body))
        , m_release(std::move(release))
    {
    }

    int status() const override { return 200; }
    qint64 contentLength() const override { return m_body.size(); }
    QCoro::Task<std::optional<QByteArray>> nextChunk() override
    {
        if (m_sent)
            co_return std::nullopt;
        if (!m_release->isOpen())
            co_await qCoro(m_release.get(), &SerialChainGate::opened);
        m_sent = true;
        co_return m_body;
    }
    void abort() override {}
    void close() override {}

private:
    QByteArray m_body;
    std::shared_ptr<SerialChainGate> m_release;
    bool m_sent = false;
};

QCoro::Task<std::unique_ptr<ImFileHttpResponse>> heldPicture(QByteArray body,
                                                             std::shared_ptr<SerialChainGate> release)
{
    co_return std::make_unique<HeldPictureResponse>(std::move(body), std::move(release));
}

QByteArray pictureBytes()
{
    QImage image(380, 520, QImage::Format_RGB32);
    image.fill(QColor(0x8a, 0x6d, 0x55));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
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
    ScopedImUrlAllowLists lists{ScopedImUrlAllowLists::sample()};
    // The room's pictures come once this opens.
    std::shared_ptr<SerialChainGate> pictures = std::make_shared<SerialChainGate>();
    RoomImageCache images{
        [bytes = pictureBytes(), release = pictures](QUrl, bool) { return heldPicture(bytes, release); }};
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
        RoomImageCache::setInstance(&images);
    }
    ~JumpsFixture()
    {
        view.reset();
        // The downloads still held end before their cache goes.
        pictures->open();
        drainEvents();
        RoomImageCache::setInstance(nullptr);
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
        return waitFor([this] { return state()->unreadTrackingArmed(); }, kJumpsWaitBound);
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
    // Draws `frames` frames, whatever moves meanwhile.
    void draw(int frames) const
    {
        for (int i = 0; i < frames; ++i) {
            (void)view->scene.window().grabWindow();
            drainEvents();
        }
    }
    // A live message from someone else, a minute after the newest, with the next seq.
    [[nodiscard]] bool deliver()
    {
        if (!waitFor([this] { return controller()->connected(); }))
            return false;
        const qint64 seq = ++lastSeq;
        history.service.ws.sendText(pageLiveFrame(pageMessageJson(seq, history.newestTime() + 60)));
        return waitFor([this, seq] { return state()->rows()->modelRowOfSeq(seq) >= 0; });
    }
    // Sends what changes the rows of `seqs` after they were laid out, without waiting for it:
    // "grow" puts an agent's status line under each, "shrink" recalls each.
    void sendChange(const QString& change, const QList<qint64>& seqs)
    {
        if (change == QLatin1String("picture")) {
            pictures->open();
            return;
        }
        for (const qint64 target : seqs) {
            const qint64 seq = ++lastSeq;
            const qint64 time = history.newestTime() + 60;
            history.service.ws.sendText(pageLiveFrame(change == QLatin1String("grow")
                                                          ? agentStatusMessage(seq, time, target)
                                                          : recallMessage(seq, time, target)));
        }
    }
    // The status of the picture in the row of `seq` ("loading", "ready", "failed"); empty while
    // the row has no view.
    QString pictureStatus(qint64 seq) const
    {
        QQuickItem* picture = PageView::visibleItem(view->row(seq), QStringLiteral("room-image"));
        return picture ? picture->property("status").toString() : QString();
    }
    // Whether the rows of `seqs` show the change sent for them.
    bool changed(const QString& change, const QList<qint64>& seqs) const
    {
        if (change == QLatin1String("picture"))
            return std::all_of(seqs.begin(), seqs.end(),
                               [this](qint64 seq) { return pictureStatus(seq) == QLatin1String("ready"); });
        const RoomMessageListModel* model = state()->rows();
        const QHash<int, QByteArray> roles = model->roleNames();
        return std::all_of(seqs.begin(), seqs.end(), [&](qint64 seq) {
            const int at = model->modelRowOfSeq(seq);
            if (at < 0)
                return false;
            const QModelIndex index = model->index(at, 0);
            return change == QLatin1String("grow")
                       ? !model->data(index, roles.key("agentLines")).toList().isEmpty()
                       : model->data(index, roles.key("rowForm")).toString() == QLatin1String("recalled");
        });
    }

    // The newest seq the room's socket has given.
    qint64 lastSeq = kJumpsRoomSize;
};

} // namespace

class TstRoomPageJumps : public QObject {
    Q_OBJECT

public:
    static void initMain() { test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    // A row that changes its kind (a recall) must not bind its new body's properties on the
    // old body on the way.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("QML Binding: Property"))); }
    void capsuleLandsOnTheFirstUnread_data();
    void capsuleLandsOnTheFirstUnread();
    void returnToNewestLandsAtTheNewestEnd_data();
    void returnToNewestLandsAtTheNewestEnd();
    void landingLetsTheListGo_data();
    void landingLetsTheListGo();
};

void TstRoomPageJumps::capsuleLandsOnTheFirstUnread_data()
{
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<QString>("capsule");
    QTest::addColumn<QString>("shot");
    // What changes the height of rows after the jump began: "" (nothing), "grow" (an agent's
    // status line comes under each) or "shrink" (each is recalled); which rows: the two "below"
    // the first unread message (newer, between it and the newest end) or the two "above" it;
    // or "picture": the picture of the row ("itself") or of the one "below" it arrives;
    // and when: while the jump "glide"s to its row, the moment it "land"s, or "later", when the
    // landing has stood still for a while.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("when");

    // The first unread message of each row is of another kind.
    QTest::newRow("42 unread, a picture first")
        << qint64(118) << QStringLiteral("查看 42 条未读") << QStringLiteral("room-jump-unread") << QString()
        << QString() << QString();
    QTest::newRow("a markdown answer first")
        << qint64(99) << QStringLiteral("查看 61 条未读") << QString() << QString() << QString() << QString();
    QTest::newRow("a forwarded record first") << qint64(103) << QStringLiteral("查看 57 条未读") << QString()
                                              << QString() << QString() << QString();
    QTest::newRow("a long text first, far up") << qint64(26) << QStringLiteral("查看 99+ 条未读") << QString()
                                               << QString() << QString() << QString();

    QTest::newRow("rows below grow while it glides")
        << qint64(118) << QStringLiteral("查看 42 条未读") << QString() << QStringLiteral("grow")
        << QStringLiteral("below") << QStringLiteral("glide");
    QTest::newRow("rows below grow as it lands, a markdown answer first")
        << qint64(99) << QStringLiteral("查看 61 条未读") << QString() << QStringLiteral("grow")
        << QStringLiteral("below") << QStringLiteral("land");
    QTest::newRow("rows below shrink as it lands")
        << qint64(103) << QStringLiteral("查看 57 条未读") << QString() << QStringLiteral("shrink")
        << QStringLiteral("below") << QStringLiteral("land");
    QTest::newRow("rows below shrink while it glides far up")
        << qint64(26) << QStringLiteral("查看 99+ 条未读") << QString() << QStringLiteral("shrink")
        << QStringLiteral("below") << QStringLiteral("glide");
    QTest::newRow("rows above grow as it lands")
        << qint64(118) << QStringLiteral("查看 42 条未读") << QString() << QStringLiteral("grow")
        << QStringLiteral("above") << QStringLiteral("land");
    QTest::newRow("rows above shrink while it glides")
        << qint64(99) << QStringLiteral("查看 61 条未读") << QString() << QStringLiteral("shrink")
        << QStringLiteral("above") << QStringLiteral("glide");
    QTest::newRow("rows below grow long after it landed")
        << qint64(118) << QStringLiteral("查看 42 条未读") << QString() << QStringLiteral("grow")
        << QStringLiteral("below") << QStringLiteral("later");
    QTest::newRow("rows below shrink long after it landed")
        << qint64(103) << QStringLiteral("查看 57 条未读") << QString() << QStringLiteral("shrink")
        << QStringLiteral("below") << QStringLiteral("later");
    // A picture keeps the place its message gives it (or the bubble's own) while it loads.
    QTest::newRow("its own picture arrives as it lands")
        << qint64(118) << QStringLiteral("查看 42 条未读") << QString() << QStringLiteral("picture")
        << QStringLiteral("itself") << QStringLiteral("land");
    QTest::newRow("the picture below it arrives long after it landed")
        << qint64(110) << QStringLiteral("查看 50 条未读") << QString() << QStringLiteral("picture")
        << QStringLiteral("below") << QStringLiteral("later");
}

void TstRoomPageJumps::capsuleLandsOnTheFirstUnread()
{
    QFETCH(qint64, cursor);
    QFETCH(QString, capsule);
    QFETCH(QString, shot);
    QFETCH(QString, change);
    QFETCH(QString, where);
    QFETCH(QString, when);
    const qint64 unread = kJumpsRoomSize - cursor;
    JumpsFixture f(RoomReadPosition{.readCursor = cursor, .unread = unread});
    QVERIFY(f.open());
    QVERIFY(f.state()->capsuleVisible());
    QCOMPARE(f.state()->capsuleLabel(), capsule);
    const qint64 first = cursor + 1;
    const QList<qint64> changing = change == QLatin1String("picture")
                                       ? QList<qint64>{where == QLatin1String("itself") ? first : first + 1}
                                   : where == QLatin1String("above") ? QList<qint64>{first - 2, first - 1}
                                                                     : QList<qint64>{first + 1, first + 2};

    // A change sent during the glide goes out after one of its steps, from the event loop.
    bool sent = false;
    JumpsGlideWatch watch([&] {
        const auto* running = f.state()->findChild<QAbstractAnimation*>();
        if (sent || when != QLatin1String("glide") || !running
            || running->state() != QAbstractAnimation::Running)
            return;
        sent = true;
        QTimer::singleShot(0, f.state(), [&f, &change, &changing] { f.sendChange(change, changing); });
    });
    if (!change.isEmpty())
        QObject::connect(f.view->list, SIGNAL(contentYChanged()), &watch, SLOT(step()));
    f.view->click(QStringLiteral("room-unread-capsule"));
    QVERIFY2(waitFor([&] { return f.state()->highlightSeq() == first; }, kJumpsWaitBound),
             qPrintable(f.state()->notice()));
    if (!change.isEmpty()) {
        if (when == QLatin1String("later")) {
            f.settle(first);
            f.draw(12);
        }
        if (!sent) {
            // A picture is still on its way until then.
            if (change == QLatin1String("picture"))
                QCOMPARE(f.pictureStatus(changing.constFirst()), QStringLiteral("loading"));
            sent = true;
            f.sendChange(change, changing);
        }
        QVERIFY(waitFor([&] { return f.changed(change, changing); }));
    }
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
    // What changes the height of the two rows above the newest after the tap: "" (nothing),
    // "grow" (an agent's status line comes under each) or "shrink" (each is recalled); and
    // when: the moment the list "land"s at the newest end, or "later".
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("when");

    QTest::newRow("a screenful up") << qint64(900) << 0 << QStringLiteral("scroll") << QString() << QString();
    QTest::newRow("far up, across pictures and answers")
        << qint64(6000) << 0 << QStringLiteral("scroll") << QString() << QString();
    QTest::newRow("a message came the moment before the tap")
        << qint64(900) << 1 << QStringLiteral("scroll") << QString() << QString();
    QTest::newRow("three came, far up")
        << qint64(6000) << 3 << QStringLiteral("scroll") << QString() << QString();
    QTest::newRow("tapped while the list still glides")
        << qint64(900) << 0 << QStringLiteral("flick") << QString() << QString();
    QTest::newRow("tapped while a jump glides to its row")
        << qint64(0) << 0 << QStringLiteral("capsule") << QString() << QString();

    QTest::newRow("rows near the end grow as it lands, far up")
        << qint64(6000) << 0 << QStringLiteral("scroll") << QStringLiteral("grow") << QStringLiteral("land");
    QTest::newRow("rows near the end shrink as it lands")
        << qint64(900) << 1 << QStringLiteral("scroll") << QStringLiteral("shrink") << QStringLiteral("land");
    QTest::newRow("rows near the end grow long after it landed")
        << qint64(6000) << 0 << QStringLiteral("scroll") << QStringLiteral("grow") << QStringLiteral("later");
    QTest::newRow("rows near the end shrink after a jump's glide was cut short")
        << qint64(0) << 0 << QStringLiteral("capsule") << QStringLiteral("shrink") << QStringLiteral("land");
}

void TstRoomPageJumps::returnToNewestLandsAtTheNewestEnd()
{
    QFETCH(qint64, away);
    QFETCH(int, arrived);
    QFETCH(QString, how);
    QFETCH(QString, change);
    QFETCH(QString, when);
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
        QVERIFY(waitFor([&] { return tapped; }, kJumpsWaitBound));
        drainEvents();
    } else {
        f.view->scrollToOffset(qreal(away));
        f.settle(kJumpsRoomSize - 1, 4);
        QVERIFY(waitFor([&] { return f.state()->floatShown(); }));
    }
    for (int i = 1; i <= arrived; ++i)
        QVERIFY(f.deliver());
    const qint64 newest = f.lastSeq;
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
    if (!change.isEmpty()) {
        if (when == QLatin1String("later")) {
            f.settle(newest);
            f.draw(12);
        }
        const QList<qint64> changing{newest - 2, newest - 1};
        f.sendChange(change, changing);
        QVERIFY(waitFor([&] { return f.changed(change, changing); }));
    }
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
    QVERIFY(f.deliver());
    const qint64 next = f.lastSeq;
    f.settle(next);
    QVERIFY(f.view->row(next));
    QVERIFY(qAbs(*f.rowBottom(next) - (f.view->list->height() - bottomMargin)) < 1);
}

void TstRoomPageJumps::landingLetsTheListGo_data()
{
    // "wheel": the reader turns the wheel after the landing; "flash": the flash is over.
    QTest::addColumn<QString>("after");

    QTest::newRow("the reader scrolls") << QStringLiteral("wheel");
    QTest::newRow("the flash is over") << QStringLiteral("flash");
}

void TstRoomPageJumps::landingLetsTheListGo()
{
    QFETCH(QString, after);
    JumpsFixture f(RoomReadPosition{.readCursor = 118, .unread = 42});
    QVERIFY(f.open());
    const qint64 first = 119;
    f.view->click(QStringLiteral("room-unread-capsule"));
    QVERIFY(waitFor([&] { return f.state()->highlightSeq() == first; }, kJumpsWaitBound));
    f.settle(first);
    QVERIFY(qAbs(*f.rowBottom(first) - f.placedBottom(first)) < 1);

    if (after == QLatin1String("wheel")) {
        QQuickWindow& window = f.view->scene.window();
        const QPointF at = f.view->list->mapToScene(QPointF(f.view->list->width() / 2, 300));
        QWheelEvent wheel(window.mapFromGlobal(window.mapToGlobal(at)), window.mapToGlobal(at),
                          QPoint(0, 120), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(&window, &wheel);
        QVERIFY(waitFor([&] {
            f.draw(1);
            return !f.view->list->property("moving").toBool();
        }));
        QVERIFY(f.rowBottom(first));
        QVERIFY(qAbs(*f.rowBottom(first) - f.placedBottom(first)) > 10);
    } else {
        f.clock.advance(RoomPageState::kHighlightDuration);
        QVERIFY(!f.state()->highlightSeq());
    }
    f.draw(4);
    const qreal contentY = f.view->list->property("contentY").toReal();
    const qreal bottom = *f.rowBottom(first);

    // Rows below it grow: the list is the reader's now, and the row goes where they push it.
    const QList<qint64> changing{first + 1, first + 2};
    f.sendChange(QStringLiteral("grow"), changing);
    QVERIFY(waitFor([&] { return f.changed(QStringLiteral("grow"), changing); }));
    f.settle(first);
    // The list stays where it was (the list itself aligns it to whole pixels).
    QVERIFY(qAbs(f.view->list->property("contentY").toReal() - contentY) < 1);
    QVERIFY(f.rowBottom(first));
    QVERIFY2(*f.rowBottom(first) < bottom - 10, qPrintable(QStringLiteral("row %1 ends at %2 px, %3 before")
                                                               .arg(first)
                                                               .arg(*f.rowBottom(first))
                                                               .arg(bottom)));
}

QTEST_MAIN(TstRoomPageJumps)
#include "tst_room_page_jumps.moc"
