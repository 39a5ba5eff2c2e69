// Multi-selection on the desktop room page, 1200 × 760, under both scene graphs: the selection
// bar with the marks and the tint of a refused message, the rubber band during a drag and what
// its release selects, and the forwarding picker that ends the selection. Each screen is saved
// and looked at.
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "state/messaging/viewing_fence.h"
#include "ui/room/room_marquee.h"

#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

// The drags start and end on rows 23 and 19 without scrolling, so the pane has to show at least
// that stretch of the list.
const QSize kSelectionPaneSize(1200, 760);

// Chosen by seq % 6, so there must be at least six entries; seq 24 takes the first one and seq 23
// the last.
const char* const kSelectionLines[] = {
    "春季新款的面料样品今天寄出，顺丰单号稍后发群里",
    "好的",
    "这批针织面料的克重是多少？客户要求 220g 以上",
    "收到，我下午去仓库确认一下库存",
    "辅料的拉链颜色要和大货一致",
    "明天上午十点工厂跟单会，大家准时参加",
};

// Makes messages 1 to 24, 40 s apart, so the last one stands 960 s, or 16 minutes, after 08:02.
// Ids are ten times the seq in the tests below: seq 21 is message 210.
std::vector<Json> selectionHistory()
{
    std::vector<Json> messages;
    const qint64 start = QDateTime(QDate(2026, 3, 14), QTime(8, 2)).toSecsSinceEpoch();
    for (qint64 seq = 1; seq <= 24; ++seq) {
        // Every fourth message is mine, the others rotate by seq % 3: seq 22 comes from staff:201,
        // seq 23 from staff:202 and seq 24 from me.
        const std::string sender = seq % 4 == 0 ? "staff:me" : "staff:20" + std::to_string(seq % 3);
        // Seq 20 is the single image. It sits between the rows the band crosses, so the tests can
        // show that a message of this type is left out.
        messages.push_back(pageMessageJson(seq, start + seq * 40, sender, seq == 20 ? "image" : "text",
                                           kSelectionLines[seq % 6]));
    }
    return messages;
}

// Holds what each test needs: a fake clock, the service, the room and its page. Construction
// attaches the room, open() shows it, and the destructor takes things down in reverse. The state,
// marquee and item helpers read the view and need a successful open() first.
struct SelectionScreen {
    FakeClock clock;
    ScopedClock scoped{clock};
    PageHistoryService history;
    // Pointers rather than plain members: the room is made once the history is filled, the page in
    // open(), and the destructor can drop both before the service.
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;

    SelectionScreen()
    {
        Log::resetForTesting();
        history.messages = selectionHistory();
        // The messages are set before this, so the room finds them when it attaches.
        room = std::make_unique<PageRoom>(
            history, QStringLiteral("面料采购群"), RoomUploadLegs{}, [](RoomChatSetup& setup) {
                // Forwarding uses the same API object through another interface; the cast gives
                // null if that object does not implement it. A test checks forwardingWired() for
                // this reason.
                setup.apis.forwardApi = std::dynamic_pointer_cast<ImForwardApi>(setup.apis.api);
            });
        room->attachAll();
    }
    // The page goes before the room whose controller it shows. Then each socket is waited for
    // until it has closed, and the remaining events run while the service and the clock still
    // exist; those two are destroyed last, as members.
    ~SelectionScreen()
    {
        view.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    RoomPageState* state() const { return view->state; }

    // Reports by its return value because QVERIFY can be used just in functions returning void;
    // callers wrap it in a QVERIFY of their own.
    [[nodiscard]] bool open()
    {
        view = std::make_unique<PageView>(kSelectionPaneSize);
        if (!view->state)
            return false;
        // The current room is among the targets on purpose, so that the picker test can see it
        // left out. The list is built anew at each call, and the optional is filled, which tells
        // it apart from having no list.
        view->state->setForwardTargets([] {
            return std::optional(QList<RoomForwardTarget>{
                RoomForwardTarget{
                    .roomId = kPageRoom, .title = QStringLiteral("面料采购群"), .isGroup = true},
                RoomForwardTarget{.roomId = QStringLiteral("r2"),
                                  .title = QStringLiteral("样衣打版群"),
                                  .preview = QStringLiteral("周敏：版型改好了"),
                                  .isGroup = true},
                RoomForwardTarget{.roomId = QStringLiteral("r3"), .title = QStringLiteral("周敏")}});
        });
        // These properties are set before the controller is shown, so the first rows already
        // appear with reduced motion.
        view->scene.root()->setProperty("title", QStringLiteral("面料采购群"));
        view->scene.root()->setProperty("reducedMotion", true);
        view->show(room->controller.get());
        // The room goes live once its channel connects, and that notification cancels a band
        // that is down: the drags start after it.
        return QTest::qWaitForWindowExposed(&view->scene.window())
               && waitFor([this] { return room->controller->connected(); });
    }

    [[nodiscard]] bool save(const QString& name)
    {
        // Real time, not the fake clock: the event loop runs for 50 ms so that the window can
        // settle. A band being dragged has to survive this wait.
        QTest::qWait(50);
        const QString path = SceneGraphRun::screenshotPath(view->scene.window(), name);
        return !path.isEmpty() && view->scene.window().grabWindow().save(path);
    }

    // The visible item called `name` anywhere in the window (dialogs live in its overlay).
    QQuickItem* shown(const QString& name) const
    {
        return PageView::visibleItem(view->scene.window().contentItem(), name);
    }
    // Clicks the centre of the item in window coordinates. QVERIFY2 returns from this helper
    // alone: a missing item marks the test as failed, but the calling test carries on.
    void clickShown(const QString& name)
    {
        QQuickItem* target = shown(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(&view->scene.window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    // Null when the message area is missing or its property holds no marquee, so callers verify
    // the pointer before using it.
    RoomMarquee* marquee() const
    {
        QQuickItem* area = view->item(QStringLiteral("room-message-area"));
        return area ? area->property("marquee").value<RoomMarquee*>() : nullptr;
    }

    // The centre of the list's empty middle at the height of the row of `seq`, in the window.
    QPoint besideRow(qint64 seq) const
    {
        // A row the list has not built gives the point (0, 0), which is no place to drag from. The
        // tests therefore wait for their rows before asking.
        QQuickItem* row = view->row(seq);
        if (!row)
            return {};
        return row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    }
};

} // namespace

class TstRoomSelectionScreens : public QObject {
    Q_OBJECT

public:
    // Has to happen before QTEST_MAIN constructs the application, which is when Qt Test calls it.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void selectionBarWithMarksAndTint();
    void marqueeBandSelectsWhatItPasses();
    void marqueeStartsOnlyOnEmptySpaceWithThePrimaryButton();
    void marqueeOnlyWhileTheRoomIsInFront_data();
    void marqueeOnlyWhileTheRoomIsInFront();
    void pickerForwardsAndEndsSelection();
};

// Walks through one selection: entered, partly refused, changed by taps, emptied and left by
// Escape. Emptying it and leaving it are separate states, and each is checked.
void TstRoomSelectionScreens::selectionBarWithMarksAndTint()
{
    SelectionScreen f;
    QVERIFY(f.open());
    QVERIFY(waitFor([&] { return f.view->row(24) != nullptr; }));
    QVERIFY(f.state()->forwardingWired());
    // This call takes a message id, 240 for seq 24, while toggleSelected() takes seqs.
    f.state()->enterMultiSelection(240);
    QVERIFY(f.state()->multiSelecting());
    f.state()->toggleSelected(22);
    f.state()->toggleSelected(21);
    // Ids again: 210 is seq 21, which is why the tint is looked up as room-invalid-21. A refused
    // message stays selected, so the count below is 24, 22 and 21, three in all.
    f.state()->selection()->markInvalid({210});
    QVERIFY(waitFor([&] { return f.view->item(QStringLiteral("room-multi-bar")) != nullptr; }));
    QQuickItem* bar = f.view->item(QStringLiteral("room-multi-bar"));
    QVERIFY(bar->isVisible());
    QVERIFY(!f.view->item(QStringLiteral("room-composer"))->isVisible());
    QCOMPARE(f.view->item(QStringLiteral("room-multi-count"))->property("text").toString(),
             QStringLiteral("已选 3 条"));
    QVERIFY(f.view->item(QStringLiteral("room-multi-limit-hint"))->isVisible());
    // One refused message among the selected ones does not disable forwarding.
    QVERIFY(f.view->item(QStringLiteral("room-forward-bundle"))->property("actionEnabled").toBool());
    QVERIFY(f.view->item(QStringLiteral("room-selection-guide"))->isVisible());
    QQuickItem* check = f.view->item(QStringLiteral("room-select-check-22"));
    QVERIFY(check);
    QCOMPARE(check->property("selected").toBool(), true);
    // Row 23 can be selected but is not; row 20, the image, cannot be selected at all. The two
    // states are separate properties of the check mark.
    QCOMPARE(f.view->item(QStringLiteral("room-select-check-23"))->property("selected").toBool(), false);
    QCOMPARE(f.view->item(QStringLiteral("room-select-check-20"))->property("selectable").toBool(), false);
    QVERIFY(f.view->item(QStringLiteral("room-invalid-21")));
    QVERIFY(f.save(QStringLiteral("room-selection-bar")));

    // A tap on a row toggles it; an image row does not react.
    f.view->click(QStringLiteral("room-select-tap-23"));
    // With this tap the selection is 21 to 24, so toggling each of the four once below empties it.
    QVERIFY(f.state()->selection()->isSelected(23));
    f.view->click(QStringLiteral("room-select-tap-20"));
    QVERIFY(!f.state()->selection()->isSelected(20));
    // Emptied, the bar stays with both forwards disabled.
    for (qint64 seq : {21, 22, 23, 24})
        f.state()->toggleSelected(seq);
    QCOMPARE(f.state()->selection()->count(), 0);
    QVERIFY(!f.view->item(QStringLiteral("room-forward-separate"))->property("actionEnabled").toBool());
    QVERIFY(!f.view->item(QStringLiteral("room-forward-bundle"))->property("actionEnabled").toBool());
    QVERIFY(f.save(QStringLiteral("room-selection-bar-empty")));

    // Escape leaves it.
    QTest::keyClick(&f.view->scene.window(), Qt::Key_Escape);
    QVERIFY(!f.state()->multiSelecting());
    QVERIFY(f.view->item(QStringLiteral("room-composer"))->isVisible());
}

// Drags upwards from row 23 to row 19 and follows the marquee through its stages: tracking after
// the press, active past the slop, and a selection after the release.
void TstRoomSelectionScreens::marqueeBandSelectsWhatItPasses()
{
    SelectionScreen f;
    QVERIFY(f.open());
    // Both ends of the drag are measured from their rows, so both have to be built first.
    QVERIFY(waitFor([&] { return f.view->row(24) != nullptr && f.view->row(19) != nullptr; }));
    RoomMarquee* marquee = f.marquee();
    QVERIFY(marquee);
    QVERIFY(marquee->enabled());
    QQuickWindow& window = f.view->scene.window();
    // Starts 4 px above the centre of row 23, so an upward band leaves row 24 out. The end lies 40
    // px to the side, which gives the band some width.
    const QPoint from = f.besideRow(23) + QPoint(0, -4);
    const QPoint to = f.besideRow(19) + QPoint(40, 0);
    QTest::mousePress(&window, Qt::LeftButton, {}, from);
    QVERIFY(marquee->tracking());
    // Within the slop nothing is drawn.
    QTest::mouseMove(&window, from + QPoint(6, 0));
    QVERIFY(!marquee->active());
    // Moves in quarters of the way, as a hand would; step 4 lands exactly on the end point.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(&window, from + (to - from) * step / 4);
    QVERIFY(marquee->active());
    QVERIFY(f.view->item(QStringLiteral("room-marquee-overlay"))->isVisible());
    // The image message 20 in the band cannot be selected.
    QCOMPARE(marquee->hitSeqs(), (QList<qint64>{19, 21, 22, 23}));
    QVERIFY(f.save(QStringLiteral("room-marquee-band")));
    // The screenshot ran the event loop for a while, so this confirms that the band is still being
    // drawn before the button is released.
    QVERIFY(marquee->active());
    QTest::mouseRelease(&window, Qt::LeftButton, {}, to);
    QVERIFY(!marquee->tracking());
    QVERIFY(f.state()->multiSelecting());
    QCOMPARE(f.state()->selection()->selectedSeqs(), (QSet<qint64>{19, 21, 22, 23}));
    // While selecting no band starts.
    QVERIFY(!marquee->enabled());
    QVERIFY(f.save(QStringLiteral("room-marquee-selected")));
}

// Each row breaks the front condition in another way: the first hides the window and takes its
// focus, the second takes the focus alone, the third keeps the window in front but shows room r2.
void TstRoomSelectionScreens::marqueeOnlyWhileTheRoomIsInFront_data()
{
    QTest::addColumn<bool>("windowVisible");
    QTest::addColumn<bool>("windowFocused");
    QTest::addColumn<QString>("displayedRoom");
    QTest::newRow("window hidden") << false << false << kPageRoom;
    QTest::newRow("another program in front") << true << false << kPageRoom;
    QTest::newRow("another room shown") << true << true << QStringLiteral("r2");
}

// The band follows the viewing fence: no band starts while the room is not in front of the
// user, and one being drawn ends when the room leaves the front.
void TstRoomSelectionScreens::marqueeOnlyWhileTheRoomIsInFront()
{
    QFETCH(bool, windowVisible);
    QFETCH(bool, windowFocused);
    QFETCH(QString, displayedRoom);
    // Declared before the screen, so it outlives the page that holds a bare pointer to it.
    ViewingFence fence;
    fence.setImActive(true);
    fence.setDisplayedRoom(kPageRoom);
    SelectionScreen f;
    QVERIFY(f.open());
    // Passed as a QObject pointer inside the variant, since the page is reached through its
    // dynamic property here and not through a typed setter.
    f.view->scene.root()->setProperty("viewingFence", QVariant::fromValue(static_cast<QObject*>(&fence)));
    QVERIFY(waitFor([&] { return f.view->row(24) != nullptr && f.view->row(19) != nullptr; }));
    RoomMarquee* marquee = f.marquee();
    QVERIFY(marquee && marquee->enabled());
    QQuickWindow& window = f.view->scene.window();
    const QPoint from = f.besideRow(23) + QPoint(0, -4);
    const QPoint to = f.besideRow(19) + QPoint(40, 0);
    // Presses and moves but does not release, so each caller has to release the button itself.
    // Steps are quarters of the way: 4 reaches the end point, 3 stops short with the band still
    // open.
    const auto drag = [&](int steps) {
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= steps; ++step)
            QTest::mouseMove(&window, from + (to - from) * step / 4);
    };

    // Not in front: the press starts nothing.
    fence.setWindowState(windowFocused, windowVisible);
    fence.setDisplayedRoom(displayedRoom);
    drag(4);
    QVERIFY(!marquee->tracking());
    QVERIFY(!marquee->active());
    // Balances the press of the refused drag, so that the next one starts with the button up.
    QTest::mouseRelease(&window, Qt::LeftButton, {}, to);
    QVERIFY(!f.state()->multiSelecting());

    // In front again: a band is drawn, and ends when the room leaves the front.
    fence.setWindowState(true, true);
    fence.setDisplayedRoom(kPageRoom);
    drag(3);
    QVERIFY(marquee->active());
    QVERIFY(f.view->item(QStringLiteral("room-marquee-overlay"))->isVisible());
    // The same values as before, this time in the middle of a drag. In the row with another room
    // this call changes nothing, and the next one ends the band.
    fence.setWindowState(windowFocused, windowVisible);
    fence.setDisplayedRoom(displayedRoom);
    // Checked without waiting: the band has to end within the fence's setters, not at some later
    // event.
    QVERIFY(!marquee->tracking());
    QVERIFY(!marquee->active());
    QVERIFY(!f.shown(QStringLiteral("room-marquee-overlay")));
    // The button is still down after the band has ended. Neither the further move nor the release
    // may bring it back or select something.
    QTest::mouseMove(&window, to);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, to);
    QVERIFY(!f.state()->multiSelecting());
}

// Asks startAllowed() about single points first, then makes real drags that have to end without a
// selection. Each drag is released before the next one begins.
void TstRoomSelectionScreens::marqueeStartsOnlyOnEmptySpaceWithThePrimaryButton()
{
    SelectionScreen f;
    QVERIFY(f.open());
    QVERIFY(waitFor([&] { return f.view->row(24) != nullptr; }));
    RoomMarquee* marquee = f.marquee();
    QQuickWindow& window = f.view->scene.window();
    QQuickItem* list = f.view->list;
    QPoint empty = f.besideRow(23);
    // startAllowed() takes points in the list's coordinates, while the mouse events use the
    // window's, so the same spot is kept in both.
    const QPointF inList = list->mapFromScene(QPointF(empty));

    // A bubble, the scroll bar strip and the secondary button start nothing.
    QQuickItem* bubbleRow = f.view->row(22);
    QQuickItem* bubble = f.view->visibleItem(bubbleRow, QStringLiteral("room-bubble-background"));
    // Row 22 is someone else's message, with its avatar at the left: 16 + 10 = 26 px from the
    // row's edge falls on it.
    const QPointF onAvatar = list->mapFromItem(bubbleRow, QPointF(16 + 10, bubbleRow->height() / 2));
    QVERIFY(!marquee->startAllowed(onAvatar, Qt::LeftButton, true));
    if (bubble) {
        const QPointF onBubble =
            list->mapFromItem(bubble, QPointF(bubble->width() / 2, bubble->height() / 2));
        QVERIFY(!marquee->startAllowed(onBubble, Qt::LeftButton, true));
    }
    // The refused strip ends between 10 and 17 px from the right edge: the first point is turned
    // down, the second at the same height is accepted.
    QVERIFY(!marquee->startAllowed(QPointF(list->width() - 10, inList.y()), Qt::LeftButton, true));
    QVERIFY(marquee->startAllowed(QPointF(list->width() - 17, inList.y()), Qt::LeftButton, true));
    QVERIFY(!marquee->startAllowed(inList, Qt::RightButton, true));
    QVERIFY(!marquee->startAllowed(inList, Qt::LeftButton, false));
    // The same point with the primary button and the last argument true is accepted, which shows
    // that the two refusals above came from the one argument each had changed.
    QVERIFY(marquee->startAllowed(inList, Qt::LeftButton, true));

    // A press moved 6 px and released selects nothing.
    QTest::mousePress(&window, Qt::LeftButton, {}, empty);
    // 6 px stays within the slop, so the release counts as the end of a press and not of a band.
    QTest::mouseMove(&window, empty + QPoint(6, 0));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, empty + QPoint(6, 0));
    QVERIFY(!f.state()->multiSelecting());

    // Escape cancels a band; so does a message arriving.
    QTest::mousePress(&window, Qt::LeftButton, {}, empty);
    // One move of 60 px up and 10 px across is past the slop, so the band is active at once.
    QTest::mouseMove(&window, empty + QPoint(10, -60));
    QVERIFY(marquee->active());
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!marquee->active());
    // The release after a cancelled band must not select what the band had covered.
    QTest::mouseRelease(&window, Qt::LeftButton, {}, empty + QPoint(10, -60));
    QVERIFY(!f.state()->multiSelecting());

    QTest::mousePress(&window, Qt::LeftButton, {}, empty);
    QTest::mouseMove(&window, empty + QPoint(10, -60));
    QVERIFY(marquee->active());
    // The message comes through the fake socket, so its effect needs a wait, unlike the key press
    // above.
    f.history.service.ws.sendText(pageLiveFrame(pageMessageJson(25, pageMorning(), "staff:201")));
    QVERIFY(waitFor([&] { return !marquee->active(); }));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, empty + QPoint(10, -60));
    QVERIFY(!f.state()->multiSelecting());

    // A resize of the list under the band (the sidebar dragged) cancels it without a selection.
    QVERIFY(waitFor([&] { return f.view->row(25) != nullptr; }));
    // Message 25 has joined the list and moved the rows, so the empty spot is measured again.
    empty = f.besideRow(23);
    QTest::mousePress(&window, Qt::LeftButton, {}, empty);
    QTest::mouseMove(&window, empty + QPoint(10, -60));
    QVERIFY(marquee->active());
    // Sets the list's width directly, 40 px narrower, in place of dragging a sidebar.
    f.view->list->setWidth(f.view->list->width() - 40);
    QVERIFY(waitFor([&] { return !marquee->active(); }));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, empty + QPoint(10, -60));
    QVERIFY(!f.state()->multiSelecting());

    // Without forwarding no band starts.
    f.state()->setForwardTargets({});
    // An empty target provider takes forwarding away, and the marquee is disabled at once with it.
    QVERIFY(!marquee->enabled());
}

// Sends a bundle that is refused because of one message, then sends it again without that message.
// The selection has to survive the refusal, since the second attempt is made from it, and ends
// after the success.
void TstRoomSelectionScreens::pickerForwardsAndEndsSelection()
{
    SelectionScreen f;
    QVERIFY(f.open());
    QVERIFY(waitFor([&] { return f.view->row(24) != nullptr; }));
    // This call takes seqs, unlike enterMultiSelection(), which takes a message id.
    QVERIFY(f.state()->enterMultiSelectionWithSeqs({21, 23, 24}));
    f.view->click(QStringLiteral("room-forward-bundle"));
    // A current picker exists while the dialog is open; its rows appear a little later and are
    // waited for separately.
    QVERIFY(waitFor([&] { return f.state()->roomPicker()->current() != nullptr; }));
    // The source room is not offered.
    QVERIFY(waitFor([&] { return f.shown(QStringLiteral("room-picker-row:r2")) != nullptr; }));
    QVERIFY(!f.shown(QStringLiteral("room-picker-row:") + kPageRoom));
    f.clickShown(QStringLiteral("room-picker-row:r2"));
    QCOMPARE(f.state()->roomPicker()->current()->selectedRoomId(), QStringLiteral("r2"));
    // Queued before the confirming click, so the request meets this answer. The refusal names
    // message 210, which is seq 21 and gets marked as invalid below.
    f.history.service.enqueueReply(
        "POST", QStringLiteral("/message.forward.bundle"),
        FakeHttpServer::Reply::json(
            409, Json{{"error", "refused"},
                      {"code", "invalid_items"},
                      {"invalid_items", {{{"source_msg_id", 210}, {"reason_code", "recalled"}}}}}));
    f.clickShown(QStringLiteral("room-picker-confirm"));
    QVERIFY(waitFor([&] { return f.state()->roomPicker()->current()->errorShown(); }));
    // The refusal reaches the page's selection as well as the dialog: the id from the reply is
    // translated back into a seq.
    QVERIFY(f.state()->selection()->isInvalid(21));
    QVERIFY(f.save(QStringLiteral("room-forward-picker-refused")));

    // The second answer has to be in place before the click, because dropping the refused message
    // sends the request again without another confirmation.
    f.history.service.enqueuePost(QStringLiteral("/message.forward.bundle"),
                                  Json{{"target_message_id", 9}, {"room_seq", 3}, {"replayed", false}});
    f.clickShown(QStringLiteral("room-picker-drop-invalid"));
    // The picker closes by itself after the success, and the selection mode ends with it.
    QVERIFY(waitFor([&] { return f.state()->roomPicker()->current() == nullptr; }));
    QVERIFY(!f.state()->multiSelecting());
    QCOMPARE(f.state()->notice(), QStringLiteral("已转发"));
    const QList<Json> posted = f.history.service.postedTo(QStringLiteral("/message.forward.bundle"));
    // Two requests: the refused one and the repeated one. The second holds 230 and 240, seqs 23
    // and 24, with 210 gone.
    QCOMPARE(posted.size(), 2);
    QCOMPARE(posted[1]["source_msg_ids"], (Json{230, 240}));
}

QTEST_MAIN(TstRoomSelectionScreens)
#include "tst_room_selection_screens.moc"
