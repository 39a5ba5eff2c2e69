// The room page over real room controllers and a loopback IM service, headless: the unread
// snapshot on entering with its divider, capsule and read report; new messages counted only
// away from the newest end; jumps with their page limit and flash; the read scans; a change of
// controller; the application lifecycle and the active flag; the empty, loading and fatal states.
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "ui/room/room_info_state.h"

#include <QtTest>

#include <algorithm>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

// One page over one room of `count` messages.
struct PageFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;

    explicit PageFixture(qint64 count)
    {
        Log::resetForTesting();
        history.fill(count);
        room = std::make_unique<PageRoom>(history);
    }
    ~PageFixture()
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

    // The page on the room, its snapshot applied.
    [[nodiscard]] bool open(bool manageAttachment = false)
    {
        view = std::make_unique<PageView>();
        if (!view->state || !view->list)
            return false;
        view->show(controller(), manageAttachment);
        return waitFor([this] { return state()->unreadSnapshot().has_value(); });
    }

    // A live message from someone else, a minute after the newest.
    [[nodiscard]] bool deliver(qint64 seq)
    {
        if (!waitFor([this] { return controller()->connected(); }))
            return false;
        history.service.ws.sendText(
            pageLiveFrame(pageMessageJson(seq, history.newestTime() + 60 * (seq % 50))));
        return waitFor([this, seq] { return controller()->maxSeq() == seq; });
    }

    // Waits until the window has drawn once more after now.
    void drawOnce() const { (void)view->scene.window().grabWindow(); }
};

} // namespace

class TstRoomPage : public QObject {
    Q_OBJECT

public:
    static void initMain() { test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    void entersWithItsUnreadSnapshot_data();
    void entersWithItsUnreadSnapshot();
    void capsuleTapJumpsToTheFirstUnread();
    void deepUnreadStaysAtTheNewest();
    void noticeStepsAsideForThePreviewShowingIt();
    void newMessagesCountOnlyAwayFromTheNewest();
    void jumpLoadsAtMostTenOlderPages_data();
    void jumpLoadsAtMostTenOlderPages();
    void readScanMarksTheHighestShownFirst_data();
    void readScanMarksTheHighestShownFirst();
    void anotherControllerStartsOver();
    void backgroundFlushesAndResumeRefreshes();
    void inactivePageDoesNotScan();
    void emptyLoadingAndFatalStates();
    void aFailedFirstPageIsNoEmptyRoom();
    void pooledRowsAreHidden();
    void senderCardMessagesThroughThePeopleAccess();
};

void TstRoomPage::entersWithItsUnreadSnapshot_data()
{
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<qint64>("unread");
    // Where the snapshot says the unread messages begin.
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<qint64>("divider");
    QTest::addColumn<QString>("capsule");

    QTest::newRow("3 unread within a screenful: divider, no capsule")
        << qint64(117) << qint64(3) << qint64(117) << qint64(118) << QString();
    QTest::newRow("20 unread beyond it: the capsule")
        << qint64(100) << qint64(20) << qint64(100) << qint64(101) << QStringLiteral("查看 20 条未读");
    QTest::newRow("150 unread, older than the history held")
        << qint64(0) << qint64(150) << qint64(0) << qint64(1) << QStringLiteral("查看 99+ 条未读");
    QTest::newRow("all read") << qint64(120) << qint64(0) << qint64(120) << qint64(0) << QString();
    // A room never read on this device has no cursor: the service's count says where its
    // unread messages begin, not the room's first message.
    QTest::newRow("never read here, 1 unread: the newest")
        << qint64(0) << qint64(1) << qint64(119) << qint64(120) << QString();
    QTest::newRow("never read here, 30 unread: the capsule counts them")
        << qint64(0) << qint64(30) << qint64(90) << qint64(91) << QStringLiteral("查看 30 条未读");
}

void TstRoomPage::entersWithItsUnreadSnapshot()
{
    QFETCH(qint64, cursor);
    QFETCH(qint64, unread);
    QFETCH(qint64, anchor);
    QFETCH(qint64, divider);
    QFETCH(QString, capsule);
    PageFixture f(120);
    f.room->position = RoomReadPosition{.readCursor = cursor, .unread = unread};
    f.room->attachAll();
    QCOMPARE(f.controller()->rows().size(), 120);

    f.view = std::make_unique<PageView>();
    QVERIFY(f.view->state);
    f.view->show(f.controller());
    // The snapshot is taken with the first rows, and applied and reported only after a frame.
    QVERIFY(f.state()->snapshotTaken());
    QCOMPARE(f.room->readPositionCalls, 1);
    QVERIFY(!f.state()->unreadSnapshot());
    QVERIFY(f.room->markedRead.isEmpty());
    QVERIFY(waitFor([&] { return f.state()->unreadSnapshot().has_value(); }));
    QCOMPARE(*f.state()->unreadSnapshot(), snapshotOnEnter(anchor, unread));
    QCOMPARE(f.room->markedRead, QList<qint64>{120});
    QVERIFY(waitFor([&] { return f.state()->unreadTrackingArmed(); }));

    RoomMessageListModel* rows = f.state()->rows();
    for (qint64 seq = 1; seq <= 120; ++seq) {
        const bool above =
            rows->data(rows->index(rows->modelRowOfSeq(seq)), RoomMessageListModel::ShowUnreadDividerRole)
                .toBool();
        QCOMPARE(above, seq == divider);
    }
    QCOMPARE(f.state()->capsuleVisible(), !capsule.isEmpty());
    QCOMPARE(f.view->item(QStringLiteral("room-unread-capsule"))->isVisible(), !capsule.isEmpty());
    if (!capsule.isEmpty())
        QCOMPARE(f.state()->capsuleLabel(), capsule);
    QVERIFY(!f.state()->floatShown());
    // The list stands at its newest end, the newest row on screen.
    QCOMPARE(f.state()->offsetFromNewest().value_or(-1), 0.0);
    QVERIFY(f.view->row(120) && f.view->onScreen(f.view->row(120)));
    if (divider > 0 && divider >= 118)
        QVERIFY(PageView::visibleItem(f.view->row(divider), QStringLiteral("room-unread-divider")));

    // New messages change neither the snapshot nor the read report.
    QVERIFY(f.deliver(121));
    QVERIFY(waitFor([&] { return f.state()->rows()->count() == 121; }));
    QCOMPARE(f.room->readPositionCalls, 1);
    QCOMPARE(f.room->markedRead, QList<qint64>{120});
    QCOMPARE(*f.state()->unreadSnapshot(), snapshotOnEnter(anchor, unread));
}

void TstRoomPage::capsuleTapJumpsToTheFirstUnread()
{
    PageFixture f(120);
    f.room->position = RoomReadPosition{.readCursor = 100, .unread = 20};
    f.room->attachAll();
    QVERIFY(f.open());
    QVERIFY(waitFor([&] { return f.state()->unreadTrackingArmed(); }));
    QVERIFY(f.state()->capsuleVisible());
    QVERIFY(!f.view->row(101));

    f.view->click(QStringLiteral("room-unread-capsule"));
    // The capsule goes at once; the list scrolls (animated) until the first unread row shows.
    QVERIFY(!f.state()->capsuleVisible());
    QVERIFY(f.state()->firstUnreadReached());
    QVERIFY(waitFor([&] { return f.state()->highlightSeq() == 101; }));
    QQuickItem* first = f.view->row(101);
    QVERIFY(first);
    QVERIFY(f.view->onScreen(first));
    QVERIFY(PageView::visibleItem(first, QStringLiteral("room-unread-divider")));
    QVERIFY(PageView::visibleItem(first, QStringLiteral("room-highlight-101")));
    QVERIFY(f.state()->notice().isEmpty());
    // Away from the newest end now, with nothing new: the float without a count.
    QVERIFY(f.state()->floatShown());
    QCOMPARE(f.state()->floatAccessibleName(), QStringLiteral("回到最新消息"));

    // The flash lasts 2 s; a second jump within them starts it again.
    f.clock.advance(1500ms);
    QCOMPARE(f.state()->highlightSeq(), std::optional<qint64>(101));
    awaitTask(f.state()->jumpTo(105, true));
    QCOMPARE(f.state()->highlightSeq(), std::optional<qint64>(105));
    f.clock.advance(1500ms);
    QCOMPARE(f.state()->highlightSeq(), std::optional<qint64>(105));
    f.clock.advance(500ms);
    QVERIFY(!f.state()->highlightSeq());
    QVERIFY(!f.state()
                 ->rows()
                 ->data(f.state()->rows()->index(f.state()->rows()->modelRowOfSeq(105)),
                        RoomMessageListModel::HighlightedRole)
                 .toBool());
}

void TstRoomPage::deepUnreadStaysAtTheNewest()
{
    PageFixture f(120);
    f.room->position = RoomReadPosition{.readCursor = 0, .unread = 600};
    f.room->attachAll();
    QVERIFY(f.open());
    QVERIFY(f.state()->unreadSnapshot()->deepUnread);
    QCOMPARE(f.state()->capsuleLabel(), QStringLiteral("查看 99+ 条未读"));

    f.view->click(QStringLiteral("room-unread-capsule"));
    QVERIFY(!f.state()->capsuleVisible());
    QCOMPARE(f.state()->notice(), QStringLiteral("消息太久远，已为你停在最新"));
    QVERIFY(f.view->item(QStringLiteral("room-notice"))->isVisible());
    f.drawOnce();
    QCOMPARE(f.state()->offsetFromNewest().value_or(-1), 0.0);
    QVERIFY(!f.state()->highlightSeq());
    f.clock.advance(3900ms);
    QVERIFY(!f.state()->notice().isEmpty());
    f.clock.advance(100ms);
    QVERIFY(f.state()->notice().isEmpty());
    QVERIFY(!f.view->item(QStringLiteral("room-notice"))->isVisible());
}

// An open image preview shows the page's notice (how its save went, or any other) above its
// toolbar; the page's own bar would show through the preview's veil as a second copy, so it steps
// aside until the preview closes or goes.
void TstRoomPage::noticeStepsAsideForThePreviewShowingIt()
{
    PageFixture f(120);
    f.room->position = RoomReadPosition{.readCursor = 0, .unread = 600};
    f.room->attachAll();
    QVERIFY(f.open());
    RoomMediaContext* media = f.state()->media();
    QQuickItem* pageNotice = f.view->item(QStringLiteral("room-notice"));
    QVERIFY(pageNotice);
    // A notice of the page's own (the unread lie too deep) stands when the preview opens.
    f.view->click(QStringLiteral("room-unread-capsule"));
    const QString deep = QStringLiteral("消息太久远，已为你停在最新");
    QCOMPARE(f.state()->notice(), deep);
    QVERIFY(pageNotice->isVisible());

    QQmlComponent component(&f.view->scene.engine());
    component.setData(R"qml(
import Vandrel
ImagePreviewDialog { saveOffered: true }
)qml",
                      QUrl(QStringLiteral("qrc:/test/PagePreview.qml")));
    const auto openPreview = [&]() -> QPointer<QObject> {
        QObject* preview =
            component.createWithInitialProperties({{QStringLiteral("media"), QVariant::fromValue(media)}});
        if (!preview)
            return nullptr;
        // As its openers make it, so that it may destroy itself when it closes.
        QQmlEngine::setObjectOwnership(preview, QQmlEngine::JavaScriptOwnership);
        preview->setParent(f.view->scene.root());
        preview->setProperty("parent", QVariant::fromValue(f.view->scene.root()));
        QMetaObject::invokeMethod(preview, "open");
        return preview;
    };
    const auto previewText = [&] {
        QQuickItem* shown = PageView::visibleItem(f.view->scene.window().contentItem(),
                                                  QStringLiteral("image-preview-notice"));
        QQuickItem* text = shown ? PageView::visibleItem(shown, QStringLiteral("room-notice-text")) : nullptr;
        return text ? text->property("text").toString() : QString();
    };

    QPointer<QObject> preview = openPreview();
    QVERIFY2(preview, qPrintable(component.errorString()));
    QVERIFY(waitFor([media] { return media->noticeShownOver(); }));
    QVERIFY(!pageNotice->isVisible());
    QCOMPARE(previewText(), deep);

    // Closed (and so destroyed), the page shows its notice again.
    QVERIFY(QMetaObject::invokeMethod(preview, "close"));
    QVERIFY(waitFor([&] { return preview.isNull(); }));
    QVERIFY(!media->noticeShownOver());
    QVERIFY(pageNotice->isVisible());

    // One destroyed while open (its opener went) hides the page's notice no more.
    preview = openPreview();
    QVERIFY(preview);
    QVERIFY(waitFor([&] { return !pageNotice->isVisible(); }));
    delete preview.data();
    QVERIFY(!media->noticeShownOver());
    QVERIFY(pageNotice->isVisible());
}

void TstRoomPage::newMessagesCountOnlyAwayFromTheNewest()
{
    PageFixture f(120);
    f.room->position = RoomReadPosition{.readCursor = 120, .unread = 0};
    f.room->attachAll();
    QVERIFY(f.open());

    // At the newest end a new message shows and counts for nothing.
    QVERIFY(f.deliver(121));
    QVERIFY(waitFor([&] { return f.view->row(121) != nullptr; }));
    QCOMPARE(f.state()->pendingNewCount(), 0);
    QVERIFY(!f.state()->floatShown());
    QVERIFY(f.view->onScreen(f.view->row(121)));

    // 301 px up: the float shows, without a count.
    f.drawOnce();
    f.view->scrollToOffset(301);
    QVERIFY(!f.state()->atBottom());
    QVERIFY(f.state()->floatShown());
    QVERIFY(f.view->item(QStringLiteral("room-new-message-float"))->isVisible());
    QCOMPARE(f.state()->floatLabel(), QString());
    QVERIFY(f.deliver(122));
    QVERIFY(f.deliver(123));
    QCOMPARE(f.state()->pendingNewCount(), 2);
    QCOMPARE(f.state()->floatLabel(), QStringLiteral("2 条新消息"));
    QCOMPARE(f.state()->floatAccessibleName(), QStringLiteral("回到最新消息，2 条新消息"));

    // Exactly 300 px counts as the newest end: the count goes.
    f.drawOnce();
    f.view->scrollToOffset(300);
    QVERIFY(f.state()->atBottom());
    QCOMPARE(f.state()->pendingNewCount(), 0);
    QVERIFY(!f.state()->floatShown());

    // Away again, one more; the float's tap goes back to the newest and clears the count.
    f.view->scrollToOffset(900);
    QVERIFY(f.deliver(124));
    QCOMPARE(f.state()->floatLabel(), QStringLiteral("1 条新消息"));
    f.view->click(QStringLiteral("room-new-message-float"));
    QCOMPARE(f.state()->pendingNewCount(), 0);
    QVERIFY(waitFor([&] { return f.view->row(124) && f.view->onScreen(f.view->row(124)); }));
    QVERIFY(f.state()->offsetFromNewest().value_or(-1) <= 1);
    QVERIFY(!f.state()->floatShown());
}

void TstRoomPage::jumpLoadsAtMostTenOlderPages_data()
{
    QTest::addColumn<qint64>("target");
    QTest::addColumn<bool>("found");

    // The first page holds 951..1000; ten older pages reach down to 451.
    QTest::newRow("reached by the tenth older page") << qint64(451) << true;
    QTest::newRow("one past the tenth") << qint64(450) << false;
}

void TstRoomPage::jumpLoadsAtMostTenOlderPages()
{
    QFETCH(qint64, target);
    QFETCH(bool, found);
    PageFixture f(1000);
    f.room->position = RoomReadPosition{.readCursor = 1000, .unread = 0};
    awaitTask(f.controller()->attach());
    QCOMPARE(f.controller()->rows().size(), 50);
    QVERIFY(f.open());
    f.view->scene.root()->setProperty("reducedMotion", true);
    // Away from the newest end: older history coming in is no news.
    f.drawOnce();
    f.view->scrollToOffset(400);
    QCOMPARE(f.history.olderPageRequests(), 0);

    awaitTask(f.state()->jumpTo(target, f.state()->reducedMotion()));
    QCOMPARE(f.state()->pendingNewCount(), 0);
    if (!found) {
        QCOMPARE(f.history.olderPageRequests(), 10);
        QCOMPARE(f.controller()->rows().first().seq, std::optional<qint64>(451));
        QCOMPARE(f.state()->notice(), QStringLiteral("原消息太早，未能定位"));
        QVERIFY(!f.state()->highlightSeq());
        return;
    }
    QVERIFY(f.history.olderPageRequests() >= 10);
    QCOMPARE(f.state()->highlightSeq(), std::optional<qint64>(451));
    QVERIFY(f.view->row(451) && f.view->onScreen(f.view->row(451)));
    QVERIFY(f.state()->notice().isEmpty());

    // A seq that is not in the room at all misses after the history ends.
    awaitTask(f.state()->jumpTo(1500, true));
    QCOMPARE(f.state()->notice(), QStringLiteral("原消息太早，未能定位"));
}

void TstRoomPage::readScanMarksTheHighestShownFirst_data()
{
    QTest::addColumn<QString>("newest");
    QTest::addColumn<QList<qint64>>("reported");

    QTest::newRow("the newest counts") << QStringLiteral("text") << QList<qint64>{120};
    QTest::newRow("the newest is a system line that does not count")
        << QStringLiteral("system") << QList<qint64>{119};
    // 119 and 120 recall earlier messages and have no rows: the boundary passes over them.
    QTest::newRow("recall notices after the newest row")
        << QStringLiteral("recalls") << QList<qint64>{118, 120};
}

void TstRoomPage::readScanMarksTheHighestShownFirst()
{
    QFETCH(QString, newest);
    QFETCH(QList<qint64>, reported);
    PageFixture f(120);
    const auto recallOf = [](qint64 seq, qint64 target) {
        Json message = pageMessageJson(seq, pageMorning(), "staff:21", "system", " ");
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
    };
    if (newest == QLatin1String("system")) {
        f.history.messages.back()["msg_type"] = "system";
    } else if (newest == QLatin1String("recalls")) {
        f.history.messages[118] = recallOf(119, 21);
        f.history.messages[119] = recallOf(120, 22);
    }
    f.room->position = RoomReadPosition{.readCursor = 90, .unread = 30};
    f.room->attachAll();
    QVERIFY(f.open());

    QVERIFY(waitFor([&] { return f.room->displayed.size() >= reported.size(); }));
    f.drawOnce();
    QCOMPARE(f.room->displayed, reported);
    QCOMPARE(f.controller()->displayedReadSeq(), reported.last());
    // Rows below the boundary are not reported again.
    f.view->scrollToOffset(200);
    f.state()->scheduleVisibleReadScan();
    f.drawOnce();
    QVERIFY(waitFor([&] { return !f.state()->readScanScheduled(); }));
    QCOMPARE(f.room->displayed, reported);
}

void TstRoomPage::anotherControllerStartsOver()
{
    PageFixture f(120);
    f.room->position = RoomReadPosition{.readCursor = 100, .unread = 20};
    QVERIFY(f.open(true));
    QVERIFY(f.controller()->isAttached());
    QVERIFY(waitFor([&] { return f.state()->unreadTrackingArmed(); }));
    QVERIFY(!f.state()->builtRowSeqs().isEmpty());

    PageRoom other(f.history, QStringLiteral("辅料群"));
    other.position = RoomReadPosition{.readCursor = 115, .unread = 5};
    std::optional<bool> otherAttachedAtDetach;
    f.room->onFlush = [&] { otherAttachedAtDetach = other.controller->isAttached(); };
    f.view->show(other.controller.get(), true);

    // The old room let go first, then the new one started.
    QCOMPARE(otherAttachedAtDetach, std::optional<bool>(false));
    QVERIFY(!f.controller()->isAttached());
    QVERIFY(other.controller->isAttached());
    QVERIFY(!f.state()->unreadSnapshot());
    QVERIFY(!f.state()->snapshotTaken());
    QVERIFY(!f.state()->unreadTrackingArmed());
    QVERIFY(!f.state()->lastConfirmedSeq());
    QCOMPARE(f.state()->pendingNewCount(), 0);
    QVERIFY(f.state()->atBottom());
    QVERIFY(f.state()->builtRowSeqs().isEmpty());
    QVERIFY(!f.state()->capsuleVisible());
    QCOMPARE(f.state()->title(), QStringLiteral("辅料群"));

    // The new room takes its own snapshot.
    QVERIFY(waitFor([&] { return f.state()->unreadSnapshot().has_value(); }));
    QCOMPARE(*f.state()->unreadSnapshot(), snapshotOnEnter(115, 5));
    QCOMPARE(other.readPositionCalls, 1);
    QCOMPARE(other.markedRead, QList<qint64>{120});
    RoomMessageListModel* rows = f.state()->rows();
    QVERIFY(rows->data(rows->index(rows->modelRowOfSeq(116)), RoomMessageListModel::ShowUnreadDividerRole)
                .toBool());
    QVERIFY(!rows->data(rows->index(rows->modelRowOfSeq(101)), RoomMessageListModel::ShowUnreadDividerRole)
                 .toBool());

    // Attachment follows the flag while the controller stays.
    f.view->scene.root()->setProperty("manageAttachment", false);
    QVERIFY(!other.controller->isAttached());
    f.view->scene.root()->setProperty("manageAttachment", true);
    QVERIFY(other.controller->isAttached());

    // The page goes before the room: the room it attached is detached again.
    f.room->onFlush = nullptr;
    f.view.reset();
    QVERIFY(!other.controller->isAttached());
}

void TstRoomPage::backgroundFlushesAndResumeRefreshes()
{
    PageFixture f(120);
    f.room->position = RoomReadPosition{.readCursor = 120, .unread = 0};
    f.room->attachAll();
    PageWindowActivity activity;
    AppLifecycleAdapter lifecycle(&activity);
    lifecycle.refresh();
    f.view = std::make_unique<PageView>();
    f.view->scene.root()->setProperty("lifecycle", QVariant::fromValue(static_cast<QObject*>(&lifecycle)));
    f.view->show(f.controller());
    QVERIFY(waitFor([&] { return f.room->displayed == QList<qint64>{120}; }));
    const int flushes = f.room->flushes;

    // Inactive, then hidden: each change flushes the reads, and nothing is scanned meanwhile.
    activity.set(false, true);
    QCOMPARE(f.room->flushes, flushes + 1);
    QVERIFY(!f.state()->appResumed());
    activity.set(false, false);
    QCOMPARE(f.room->flushes, flushes + 2);
    QVERIFY(f.deliver(121));
    QVERIFY(waitFor([&] { return f.view->row(121) != nullptr; }));
    f.drawOnce();
    QVERIFY(!f.state()->readScanScheduled());
    QCOMPARE(f.room->displayed, QList<qint64>{120});

    // Back: the roster and the agent state are asked for again, the reads flushed, the rows
    // on screen scanned.
    const int rosterReads = f.history.rosterRequests();
    activity.set(true, true);
    QVERIFY(f.state()->appResumed());
    QCOMPARE(f.room->flushes, flushes + 3);
    QVERIFY(waitFor([&] { return f.history.rosterRequests() > rosterReads; }));
    QVERIFY(waitFor([&] { return f.room->displayed == (QList<qint64>{120, 121}); }));
}

void TstRoomPage::inactivePageDoesNotScan()
{
    PageFixture f(120);
    f.room->position = RoomReadPosition{.readCursor = 120, .unread = 0};
    f.room->attachAll();
    QVERIFY(f.open());
    QVERIFY(waitFor([&] { return f.room->displayed == QList<qint64>{120}; }));

    f.view->scene.root()->setProperty("active", false);
    QVERIFY(f.deliver(121));
    QVERIFY(waitFor([&] { return f.view->row(121) != nullptr; }));
    f.drawOnce();
    QCOMPARE(f.room->displayed, QList<qint64>{120});

    f.view->scene.root()->setProperty("active", true);
    QVERIFY(f.state()->readScanScheduled());
    QVERIFY(waitFor([&] { return f.room->displayed == (QList<qint64>{120, 121}); }));
}

void TstRoomPage::emptyLoadingAndFatalStates()
{
    {
        // A room without messages: its hint, and neither a snapshot nor a read report.
        PageFixture f(0);
        awaitTask(f.controller()->attach());
        f.view = std::make_unique<PageView>();
        f.view->show(f.controller());
        f.drawOnce();
        QVERIFY(f.view->item(QStringLiteral("room-empty-hint"))->isVisible());
        QCOMPARE(f.view->item(QStringLiteral("room-empty-hint"))->property("text").toString(),
                 QStringLiteral("还没有消息，说点什么吧"));
        QVERIFY(!f.view->item(QStringLiteral("room-center-spinner"))->isVisible());
        QVERIFY(!f.view->list->isVisible());
        QVERIFY(!f.state()->snapshotTaken());
        QCOMPARE(f.room->readPositionCalls, 0);
        QVERIFY(f.room->markedRead.isEmpty());
    }
    {
        // The first page on its way: the spinner alone.
        PageFixture f(30);
        f.history.hangHistory = true;
        f.view = std::make_unique<PageView>();
        f.view->show(f.controller(), true);
        QVERIFY(waitFor([&] { return f.history.service.http.requestCount() > 0; }));
        QVERIFY(f.state()->loadingFirstPage());
        QVERIFY(f.view->item(QStringLiteral("room-center-spinner"))->isVisible());
        QVERIFY(!f.view->item(QStringLiteral("room-empty-hint"))->isVisible());
        f.view.reset();
    }
    {
        // The user is no longer a member: the room cannot open.
        PageFixture f(30);
        f.history.service.enqueueRefusal("GET", QStringLiteral("/history.paginate"), 403,
                                         QStringLiteral("NOT_MEMBER"));
        f.view = std::make_unique<PageView>();
        f.view->show(f.controller(), true);
        QVERIFY(waitFor([&] { return f.controller()->isFatal(); }));
        QCOMPARE(f.view->item(QStringLiteral("room-empty-hint"))->property("text").toString(),
                 QStringLiteral("这个房间已经打不开了"));
        QVERIFY(f.view->item(QStringLiteral("room-fatal-banner"))->isVisible());
        QCOMPARE(f.view->item(QStringLiteral("room-fatal-banner"))->property("text").toString(),
                 QStringLiteral("你已不在这个房间"));
    }
}

void TstRoomPage::aFailedFirstPageIsNoEmptyRoom()
{
    PageFixture f(30);
    // The first page and the one asked for when the socket first connects both fail.
    f.history.failingPages = 2;
    f.view = std::make_unique<PageView>();
    f.view->show(f.controller(), true);
    QVERIFY(waitFor([&] { return f.history.failingPages == 0 && f.state()->historyFailed(); }));
    f.drawOnce();

    // The room says its messages failed, with a retry, never that it has none.
    QQuickItem* hint = f.view->item(QStringLiteral("room-empty-hint"));
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->property("text").toString(), QStringLiteral("消息加载失败"));
    QVERIFY(f.view->item(QStringLiteral("room-history-retry"))->isVisible());
    QVERIFY(f.view->item(QStringLiteral("room-error-banner"))->isVisible());
    QVERIFY(!f.view->list->isVisible());

    // Its retry loads the page: the rows come and the failure goes.
    f.view->click(QStringLiteral("room-history-retry"));
    QVERIFY(waitFor([&] { return f.controller()->historyLoaded(); }));
    QVERIFY(waitFor([&] { return f.view->row(30) != nullptr; }));
    QVERIFY(!f.state()->historyFailed());
    QVERIFY(!hint->isVisible());
    QVERIFY(!f.view->item(QStringLiteral("room-history-retry"))->isVisible());
    QVERIFY(!f.view->item(QStringLiteral("room-error-banner"))->isVisible());
}

void TstRoomPage::pooledRowsAreHidden()
{
    PageFixture f(120);
    f.room->attachAll();
    QVERIFY(f.open());
    // Scrolled far up and back, the list pools the views of the rows it left.
    f.drawOnce();
    f.view->scrollToOffset(3000);
    f.drawOnce();
    f.view->scrollToOffset(0);
    f.drawOnce();

    // Only the views that show a row are visible (and so in the accessibility tree): exactly
    // the ones the page counts as built.
    auto* content = f.view->list->property("contentItem").value<QQuickItem*>();
    QVERIFY(content);
    QList<qint64> visibleSeqs;
    int pooled = 0;
    for (QQuickItem* item : content->childItems()) {
        if (!item->property("rowKey").isValid())
            continue;
        if (item->isVisible())
            visibleSeqs.append(item->property("seq").toLongLong());
        else
            ++pooled;
    }
    QVERIFY(pooled > 0);
    QList<qint64> built = f.state()->builtRowSeqs();
    std::sort(visibleSeqs.begin(), visibleSeqs.end());
    std::sort(built.begin(), built.end());
    QCOMPARE(visibleSeqs, built);
}

// "发消息" on a sender's card starts the direct chat through the page's people access; without
// one the card offers none.
void TstRoomPage::senderCardMessagesThroughThePeopleAccess()
{
    PageFixture f(3);
    f.room->attachAll();
    QVERIFY(f.open());
    const auto keyOf = [&](qint64 seq) {
        return f.state()
            ->rows()
            ->data(f.state()->rows()->index(f.state()->rows()->modelRowOfSeq(seq)),
                   RoomMessageListModel::IdentityKeyRole)
            .toString();
    };
    const QString key = keyOf(3);
    QVERIFY(!key.isEmpty());
    RoomMemberProfilePresenter* presenter = f.state()->memberProfile();

    f.state()->openSenderProfile(key);
    QVERIFY(waitFor([&] { return presenter->current() != nullptr; }));
    QVERIFY(!presenter->current()->canMessage());
    presenter->current()->dismiss();
    QVERIFY(waitFor([&] { return presenter->current() == nullptr; }));

    QStringList started;
    RoomPeopleAccess people(
        [] { return std::optional<HomePeoplePicker>(); },
        [](PersonPickerOptions, PersonPickerSources) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        });
    people.setDirectChats(
        [&started](QString principal) {
            started.append(principal);
            return PageRoom::roomPageHookDone();
        },
        {});
    f.state()->setPeople(&people);
    QSignalSpy requested(f.state(), &RoomPageState::directChatRequested);
    f.state()->openSenderProfile(key);
    QVERIFY(waitFor([&] { return presenter->current() != nullptr; }));
    QVERIFY(presenter->current()->canMessage());
    presenter->current()->chooseAction(QStringLiteral("message"));
    QVERIFY(waitFor([&] { return started.size() == 1; }));
    QCOMPARE(started, QStringList{QStringLiteral("staff:20")});
    QCOMPARE(requested.size(), 1);
    f.state()->setPeople(nullptr);
}

QTEST_MAIN(TstRoomPage)
#include "tst_room_page.moc"
