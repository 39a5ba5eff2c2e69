// The messages mode with a room open, under both scene graphs: choosing a row in the sidebar
// shows the room's page over the workspace's controller (its history, its header, its
// composer), a collapsed sidebar leaves the header's lead for its toggle, another room's
// controller gets a fresh page (while what was typed in a room waits for it until messaging
// ends), and a notification opened from outside ends with the room shown.
#include "../room/room_page_fixture.h"
#include "desktop_shell_test_support.h"
#include "scene_graph_run.h"
#include "state/roomlist/im_store_test_support.h"
#include "ui/room/room_draft_shelf.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include <QPointer>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using namespace vandrel::testing::shell;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// Runs the assistant shell's QML in a real window and checks what its messages pane shows for a
// chosen room. Each test builds one MessagesPaneView, switches the shell to messages mode and then
// clicks items found by name or asks the workspace directly. The workspace calls the factory
// lambda, which builds a room controller over the loopback history service, and the page takes
// that controller. Pages arrive through the event loop, so results are polled with the QTRY
// macros. The sidebar rows are a snapshot that give() takes from the store, so a change in the
// store reaches them when give() runs again.
const QByteArray kMessagesPaneScene = R"(
import QtQuick
import Vandrel
DesktopAssistantShell {
    anchors.fill: parent
}
)";

// Maps the centre through the scene because QTest::mouseClick() on a window takes window
// coordinates. An unscaled item at scene position (100, 40) with size 60 by 20 gives (130, 50).
// The item must not be null.
QPoint messagesPaneCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The room list holds the page's room "r1" and two others; every room the workspace opens is
// a real controller on the loopback IM service, which answers with the same history.
struct MessagesPaneView {
    // Members are built in this order and destroyed in reverse: the scene goes before the kit, and
    // the store and the history service outlast the rooms that use them. Keep the order when
    // adding a member.
    roomlist::StoreKit store;
    PageHistoryService history;
    // Holds what is left of each PageRoom after its controller has moved to the workspace. Entries
    // pile up as rooms are opened and go together in the destructor.
    std::vector<std::unique_ptr<PageRoom>> rooms;
    ShellKit kit{1200, false, false};
    QmlScene scene{kMessagesPaneScene, QSize(1200, 760)};
    // Belongs to the scene and is looked up by name there. It stays null until the constructor
    // finds it, which is why the tests check it before they use the fixture.
    DesktopShellState* state = nullptr;
    // The rooms opened from now on take group management from the service.
    bool governed = false;

    MessagesPaneView()
    {
        // The 24 agrees with lastSeq of the group below, so the list and the history describe the
        // same room. A live message added by a test continues at 25.
        history.fill(24, pageMorning() - 3600);
        roomlist::ListedRoom fabric{.id = kPageRoom,
                                    .title = QStringLiteral("面料采购群"),
                                    .lastSeq = 24,
                                    .updatedAt = QStringLiteral("2026-03-14T01:50:00Z")};
        roomlist::ListedRoom zhou{.id = QStringLiteral("d1"),
                                  .title = QStringLiteral("周敏"),
                                  .unread = 2,
                                  .updatedAt = QStringLiteral("2026-03-14T01:30:00Z")};
        // The one room marked as direct. The other two keep the default type, and the tests expect
        // isGroup() to be true for "r1" and false for "d1".
        zhou.roomType = QStringLiteral("direct");
        roomlist::ListedRoom factory{.id = QStringLiteral("g2"),
                                     .title = QStringLiteral("工厂对接群"),
                                     .updatedAt = QStringLiteral("2026-03-13T09:00:00Z")};
        factory.pinnedAt = QStringLiteral("2026-03-01T00:00:00Z");
        store.refreshWith({fabric, zhou, factory});
        kit.workspace = std::make_unique<DesktopImWorkspaceController>(
            [this](const ImRoomSummary& summary) {
                // The id and the flag are copied into locals so that the setup callback holds its
                // own values, not a reference to the caller's summary. The flag is read when a
                // room is opened, so setting it later leaves rooms already open as they were.
                const QString roomId = summary.roomId;
                const bool withGovernance = governed;
                rooms.push_back(std::make_unique<PageRoom>(
                    history, summary.title, RoomUploadLegs{}, [roomId, withGovernance](RoomChatSetup& setup) {
                        setup.roomId = roomId;
                        if (withGovernance) {
                            // One client object serves both interfaces. The cast shares ownership
                            // with setup.apis.api and gives null if that object is of another
                            // type.
                            const auto client = std::dynamic_pointer_cast<ImClient>(setup.apis.api);
                            setup.apis.groupManagementApi = client;
                            setup.apis.roomStateApi = client;
                        }
                    }));
                // The workspace becomes the owner of the controller. The rest of the PageRoom
                // stays in the vector, so the entry must not be removed while the workspace lives.
                return std::move(rooms.back()->controller);
            },
            store.store.get(), &kit.fence);
        // Drops the state held by the kit; from here on the fixture works with the one that the
        // scene creates.
        kit.state.reset();
        if (!scene.root())
            return;
        state = scene.find<DesktopShellState>("desktop-shell-state");
        // The inputs are filled before the scene receives them, so the shell's first look at them
        // already finds the rows and the workspace.
        give();
        scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
        state->setReducedMotion(true);
    }
    ~MessagesPaneView()
    {
        // Takedown runs against the wiring. The scene lets go of the inputs first, then the
        // workspace goes with the controllers moved into it, and after that the PageRoom objects
        // they came from. Settling in between lets queued work end while the rooms still exist.
        scene.root()->setProperty("inputs", QVariant::fromValue<DesktopShellInputs*>(nullptr));
        kit.workspace.reset();
        kit.settle();
        rooms.clear();
        drainEvents();
    }

    // Starts from the kit's current values and overrides the rows and two flags, so each call
    // passes on the store and the workspace as they are now. After the workspace has been moved
    // out of the kit, the same call gives the shell inputs without one.
    void give()
    {
        DesktopShellInputs::Values given = kit.values();
        given.conversationRows = imConversationRows(*store.store);
        given.roomSettingsAvailable = true;
        given.retryRoomsAvailable = true;
        kit.give(given);
    }
    // Searches below the shell's root and gives null when no visible item has the name, which the
    // tests read as "not shown". Items in popups need shownInWindow() instead.
    QQuickItem* shownItem(const QString& name) const { return PageView::visibleItem(scene.root(), name); }
    // Shown anywhere in the window, the popups over the page included.
    QQuickItem* shownInWindow(const QString& name)
    {
        return PageView::visibleItem(scene.window().contentItem(), name);
    }
    // Sends a real mouse event to the item's centre, so whatever lies on top at that point
    // receives it. The item must already be shown; callers wait for it first. A failed QVERIFY2
    // here leaves this helper and marks the test as failed, but the calling test function runs on.
    void click(const QString& name)
    {
        QQuickItem* target = shownInWindow(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, messagesPaneCentreOf(target));
    }
    // The room's page once its history shows.
    RoomPageState* shownPage() const
    {
        QQuickItem* page = shownItem(QStringLiteral("desktop-messages-room"));
        // A missing page, a page without a state and a state still without rows all give null, so
        // a single QTRY on shownPage() waits for all three.
        auto* pageState = page ? page->property("pageState").value<RoomPageState*>() : nullptr;
        return pageState && pageState->hasRows() ? pageState : nullptr;
    }
    // Waits until the search icon is drawn against the theme's background, then a little longer,
    // before it grabs the window; a grab taken at once could miss content still being rendered.
    // The collapsed sidebar test grabs for itself because it waits for a different icon.
    void save(const QString& stem)
    {
        QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(),
                                            QStringLiteral("desktop-im-search-icon"), Theme::background()));
        QTest::qWait(100);
        QVERIFY(
            scene.window().grabWindow().save(SceneGraphRun::screenshotPath(scene.window(), stem + ".png")));
    }
};

} // namespace

// Each test slot creates its own fixture, so rooms, drafts and the selected mode do not carry over
// from one test to the next.
class TestDesktopMessagesPaneView : public QObject {
    Q_OBJECT

public:
    // Qt Test calls initMain() before it creates the application object, which is the moment for
    // setup that must come before any window exists.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void choosingARowShowsItsRoom();
    void anotherControllerGetsAFreshPage();
    void aDraftWaitsForItsRoomUntilMessagingEnds();
    void anOutsideRequestShowsTheRoom();
    void leavingTheGroupTakesItAway_data();
    void leavingTheGroupTakesItAway();
};

// Looks at the pane at three moments: with no room chosen, with "r1" open beside the sidebar, and
// with the sidebar collapsed. The title's position is measured against the page item and not the
// window, so the sidebar's own width does not enter into the 24 and the 130.
void TestDesktopMessagesPaneView::choosingARowShowsItsRoom()
{
    MessagesPaneView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    view.state->selectMode(QStringLiteral("messages"));
    QTRY_VERIFY(view.shownItem(QStringLiteral("desktop-im-row-im:r1")));
    QVERIFY(view.shownItem(QStringLiteral("desktop-messages-empty")));

    view.click(QStringLiteral("desktop-im-row-im:r1"));
    QTRY_VERIFY_WITH_TIMEOUT(view.shownPage(), 30000);
    RoomPageState* page = view.shownPage();
    // Comparing the pointers shows that the page works on the workspace's controller and has not
    // been given another one.
    QCOMPARE(page->controller(), view.kit.workspace->roomController());
    QVERIFY(page->active());
    QVERIFY(!page->manageAttachment());
    QCOMPARE(page->roomTitle(), QStringLiteral("面料采购群"));
    QVERIFY(page->isGroup());
    QVERIFY(!view.shownItem(QStringLiteral("desktop-messages-empty")));
    QCOMPARE(view.state->selectedMessageRowId(), QStringLiteral("im:r1"));
    QVERIFY(view.shownItem(QStringLiteral("room-composer")));
    // The header's title starts where it always does while the sidebar shows.
    QQuickItem* title = view.shownItem(QStringLiteral("room-title"));
    QVERIFY(title);
    QCOMPARE(title->mapToItem(view.shownItem(QStringLiteral("desktop-messages-room")), QPointF()).x(), 24.0);
    view.save(QStringLiteral("desktop-messages-room-open"));

    // Collapsed, the header keeps its 130-pixel lead with the toggle at its end.
    QTest::keyClick(&view.scene.window(), Qt::Key_B, Qt::ControlModifier);
    QTRY_VERIFY(!view.state->sidebarBuilt());
    QTRY_COMPARE(title->mapToItem(view.shownItem(QStringLiteral("desktop-messages-room")), QPointF()).x(),
                 130.0);
    QQuickItem* toggle = view.shownItem(QStringLiteral("desktop-messages-sidebar-toggle"));
    QVERIFY(toggle);
    // The toggle's right edge falls on the same 130 where the title now begins, so the two meet
    // without overlapping.
    QCOMPARE(toggle->x() + toggle->width(), 130.0);
    QVERIFY(SceneGraphRun::waitForMarks(view.scene.window(), view.scene.root(),
                                        QStringLiteral("desktop-sidebar-panel-icon"), Theme::background()));
    QVERIFY(view.scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
        view.scene.window(), QStringLiteral("desktop-messages-room-collapsed.png"))));
}

void TestDesktopMessagesPaneView::anotherControllerGetsAFreshPage()
{
    MessagesPaneView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    view.state->selectMode(QStringLiteral("messages"));
    QTRY_VERIFY(view.shownItem(QStringLiteral("desktop-im-row-im:r1")));
    view.click(QStringLiteral("desktop-im-row-im:r1"));
    QTRY_VERIFY_WITH_TIMEOUT(view.shownPage(), 30000);
    // A QPointer turns null when its object is destroyed. Waiting for !first below therefore
    // demands that the old page is really gone, where a hidden page would still fail.
    const QPointer<RoomPageState> first = view.shownPage();
    const QPointer<QObject> firstController = first->controller();

    // Another room: its own controller and a page of its own; the first page is gone.
    view.click(QStringLiteral("desktop-im-row-im:d1"));
    // The old page may still be shown right after the click. Without the second condition it would
    // satisfy the wait at once.
    QTRY_VERIFY_WITH_TIMEOUT(view.shownPage() && view.shownPage() != first.data(), 30000);
    QTRY_VERIFY(!first);
    QVERIFY(view.shownPage()->controller() != firstController.data());
    QCOMPARE(view.shownPage()->roomTitle(), QStringLiteral("周敏"));
    QVERIFY(!view.shownPage()->isGroup());
    QCOMPARE(view.state->selectedMessageRowId(), QStringLiteral("im:d1"));
}

// Types in "r1", visits "d1" and comes back, then leaves "r1" again and takes the workspace away.
// The shelf is checked beside the composer's text, so both the keeping and the dropping of a draft
// are seen.
void TestDesktopMessagesPaneView::aDraftWaitsForItsRoomUntilMessagingEnds()
{
    MessagesPaneView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    auto* drafts = view.scene.root()->findChild<RoomDraftShelf*>(QStringLiteral("desktop-room-drafts"));
    QVERIFY(drafts);
    view.state->selectMode(QStringLiteral("messages"));
    QTRY_VERIFY(view.shownItem(QStringLiteral("desktop-im-row-im:r1")));
    // Checks the title as well as the page, because the page of the room just left can still be
    // the shown one for a while.
    const auto shownRoom = [&view](const QString& title) {
        return view.shownPage() && view.shownPage()->roomTitle() == title;
    };
    const auto fieldText = [&view] {
        QQuickItem* field = view.shownItem(QStringLiteral("composer-text-edit"));
        return field ? field->property("text").toString() : QStringLiteral("<none>");
    };

    view.click(QStringLiteral("desktop-im-row-im:r1"));
    QTRY_VERIFY_WITH_TIMEOUT(shownRoom(QStringLiteral("面料采购群")), 30000);
    view.click(QStringLiteral("composer-text-edit"));
    // Key events go to the item with active focus, so typing before the field has it would lose
    // letters.
    QTRY_VERIFY(view.shownItem(QStringLiteral("composer-text-edit"))->hasActiveFocus());
    for (const char key : {'k', 'r', 'a', 'f', 't'})
        QTest::keyClick(&view.scene.window(), key);
    QCOMPARE(fieldText(), QStringLiteral("kraft"));

    // Another room shows an empty composer; the first room's words wait for it.
    view.click(QStringLiteral("desktop-im-row-im:d1"));
    QTRY_VERIFY_WITH_TIMEOUT(shownRoom(QStringLiteral("周敏")), 30000);
    QTRY_COMPARE(fieldText(), QString());
    QTRY_VERIFY(drafts->keeps(kPageRoom));

    view.click(QStringLiteral("desktop-im-row-im:r1"));
    QTRY_VERIFY_WITH_TIMEOUT(shownRoom(QStringLiteral("面料采购群")), 30000);
    QTRY_COMPARE(fieldText(), QStringLiteral("kraft"));
    view.save(QStringLiteral("desktop-messages-draft-back"));

    // Messaging ends (a sign-out, another identity): what waited goes.
    view.click(QStringLiteral("desktop-im-row-im:d1"));
    // Leaving "r1" once more puts its text back on the shelf, so there is something to lose when
    // messaging ends.
    QTRY_VERIFY_WITH_TIMEOUT(shownRoom(QStringLiteral("周敏")), 30000);
    QTRY_VERIFY(drafts->keeps(kPageRoom));
    // As the home page ends a session: the inputs lose the workspace, then it goes.
    std::unique_ptr<DesktopImWorkspaceController> ended = std::move(view.kit.workspace);
    view.give();
    view.kit.settle();
    QTRY_COMPARE(drafts->keptCount(), 0);
    QVERIFY(!drafts->keeps(kPageRoom));
    ended.reset();
}

void TestDesktopMessagesPaneView::anOutsideRequestShowsTheRoom()
{
    MessagesPaneView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QCOMPARE(view.state->mode(), QStringLiteral("assistant"));

    // What an opened notification does: the messages mode is asked for and the room selected.
    view.kit.selection.showMessages();
    // No row is clicked here. The summary is dereferenced directly, which holds because the
    // fixture has put "r1" in the store. Awaiting the task lets the mode be compared at once,
    // while the page still has to be polled for.
    awaitTask(view.kit.workspace->selectRoom(*view.store.store->summaryOf(kPageRoom)));
    QCOMPARE(view.state->mode(), QStringLiteral("messages"));
    QTRY_VERIFY_WITH_TIMEOUT(view.shownPage(), 30000);
    QCOMPARE(view.shownPage()->roomTitle(), QStringLiteral("面料采购群"));
}

// Both rows run the same body and must end in the same state of pane and store; they differ in
// whether the socket event overtakes the HTTP answer.
void TestDesktopMessagesPaneView::leavingTheGroupTakesItAway_data()
{
    QTest::addColumn<bool>("eventFirst");
    QTest::newRow("the answer comes first") << false;
    // The service tells the room's socket of the leave before it answers: the room stops on its
    // own event and the command answers nothing.
    QTest::newRow("the room's event comes first") << true;
}

// Leaving a group from its information panel: the service confirms, the room goes from this
// device's list at once and the pane shows no room, without waiting for the list's next look
// at the service.
void TestDesktopMessagesPaneView::leavingTheGroupTakesItAway()
{
    QFETCH(bool, eventFirst);
    MessagesPaneView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    // Must be set before the row is clicked, since the factory reads it when the room is opened.
    view.governed = true;
    // The membership epoch of 3 is repeated in the caller, the roster row and the event's target,
    // so all of them speak of the same membership. Change them together.
    const Json me{{"principal", kPageMe.toStdString()},
                  {"display_name_snapshot", "林晓"},
                  {"avatar_snapshot", ""},
                  {"group_role", "member"},
                  {"membership_epoch", 3},
                  {"join_seq", 1},
                  {"leave_seq", nullptr},
                  {"actions", Json::object()}};
    const Json group{
        {"schema_version", 1},
        {"room_id", kPageRoom.toStdString()},
        {"room_type", "group"},
        {"phase", "active"},
        {"ownership", {{"owner_principal", "staff:21"}, {"owner_version", 1}}},
        {"caller", {{"principal", kPageMe.toStdString()}, {"group_role", "member"}, {"membership_epoch", 3}}},
        {"capabilities", {{"can_view_members", true}, {"can_leave", true}}},
        {"members", Json::array({me})}};
    view.history.service.answerRosterWith(Json::array({Json{{"principal", kPageMe.toStdString()},
                                                            {"role", "team"},
                                                            {"status", 0},
                                                            {"membership_epoch", 3},
                                                            {"display_name_snapshot", "林晓"}}}),
                                          group);
    FakeHttpServer::Reply leaveAnswer =
        FakeHttpServer::Reply::json(200, Json{{"schema_version", 1},
                                              {"client_request_id", "x"},
                                              {"room_id", kPageRoom.toStdString()},
                                              {"leave_seq", 24},
                                              {"management_event_id", "ev-1"},
                                              {"hidden_from_room_list", true}});
    if (eventFirst) {
        // The frame is sent as soon as the request is received, while the answer is held back for
        // 800 milliseconds. That gap is what puts the event first.
        leaveAnswer.withInitialDelay(std::chrono::milliseconds(800));
        const Json event{{"event_id", "ev-left"},
                         {"event_type", "member_left"},
                         {"actor", {{"principal", kPageMe.toStdString()}, {"display_name_snapshot", "林晓"}}},
                         {"targets", Json::array({Json{{"principal", kPageMe.toStdString()},
                                                       {"display_name_snapshot", "林晓"},
                                                       {"membership_epoch", 3}}})},
                         {"target_count", 1},
                         {"occurred_at", "2026-03-14T02:00:00Z"},
                         {"audience_version", 1}};
        // Number 25 follows directly on the 24 messages of the history, so the event arrives as
        // the next message of the room.
        Json message = pageMessageJson(25, pageMorning(), kPageMe.toStdString(), "management_event", "");
        message["management_event"] = event;
        const QString frame = pageLiveFrame(message);
        // The handler sees all requests, so it picks the leave command by its path. The frame is
        // captured by value because this block ends before the request comes; view is captured by
        // reference and owns the server whose signal is connected.
        connect(&view.history.service.http, &FakeHttpServer::requestReceived, this,
                [&view, frame](const FakeHttpServer::Request& request) {
                    if (request.path == QLatin1String("/im/member.leave"))
                        view.history.service.ws.sendText(frame);
                });
    }
    view.history.service.http.setFallback("POST", QStringLiteral("/im/member.leave"), leaveAnswer);
    view.state->selectMode(QStringLiteral("messages"));
    QTRY_VERIFY(view.shownItem(QStringLiteral("desktop-im-row-im:r1")));
    view.click(QStringLiteral("desktop-im-row-im:r1"));
    QTRY_VERIFY_WITH_TIMEOUT(view.shownPage(), 30000);

    view.click(QStringLiteral("room-info-button"));
    // The information panel's items are looked up in the whole window, since they can lie outside
    // the shell's root.
    QTRY_VERIFY_WITH_TIMEOUT(view.shownInWindow(QStringLiteral("room-leave")), 30000);
    view.click(QStringLiteral("room-leave"));
    QTRY_VERIFY(view.shownInWindow(QStringLiteral("room-info-confirm-yes")));
    view.click(QStringLiteral("room-info-confirm-yes"));
    QTRY_COMPARE_WITH_TIMEOUT(view.history.service.postedTo(QStringLiteral("/member.leave")).size(), 1,
                              30000);

    QTRY_VERIFY_WITH_TIMEOUT(view.shownItem(QStringLiteral("desktop-messages-empty")), 30000);
    QVERIFY(!view.shownItem(QStringLiteral("desktop-messages-room")));
    QVERIFY(view.state->selectedMessageRowId().isEmpty());
    // Checked before give() is called again: the store has dropped the room itself, while the
    // sidebar still works from the older snapshot.
    QVERIFY(!view.store.store->summaryOf(kPageRoom));
    // The list the home page gives from the store has the room no more.
    view.give();
    QTRY_VERIFY(!view.shownItem(QStringLiteral("desktop-im-row-im:r1")));
    // The other room is still listed, so leaving took away one row and did not empty the list.
    QVERIFY(view.shownItem(QStringLiteral("desktop-im-row-im:d1")));
    view.save(QStringLiteral("desktop-messages-group-left"));
}

// The test class is declared in this source file, so the generated moc source has to be included
// after it; the meta-object code would otherwise be missing at link time.
QTEST_MAIN(TestDesktopMessagesPaneView)
#include "tst_desktop_messages_pane_view.moc"
