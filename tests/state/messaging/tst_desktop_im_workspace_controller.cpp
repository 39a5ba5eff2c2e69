// The desktop messaging pane over a real room list store (on the loopback IM service and its
// cursor file), a real viewing fence, and room controllers made by a test factory over scripted
// history and channels: selection, showing and hiding the pane, retiring rooms with their last
// read, following the room list, and shutting down.
#include "base/errors.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/messaging/viewing_fence.h"
#include "state/room/room_chat_test_support.h"
#include "state/roomlist/im_store_test_support.h"

#include <QPointer>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

namespace {

ListedRoom workspaceRoom(const char* id, qint64 lastSeq, const char* phase = "active")
{
    return ListedRoom{.id = q(id), .title = q(id), .lastSeq = lastSeq, .phase = q(phase)};
}

struct WorkspaceKit {
    StoreKit storeKit;
    ViewingFence fence;
    QStringList factoryCalls;
    QList<QPointer<RoomChatController>> made;
    QList<std::shared_ptr<ChannelRecord>> channels;
    QList<std::shared_ptr<FakeHistoryApi>> histories;
    // The id the next controller claims, when a test wants the factory to misbehave.
    std::optional<QString> forcedRoomId;
    // How long each room's first history page takes, on the fake clock.
    std::chrono::milliseconds historyDelay{0};
    std::unique_ptr<DesktopImWorkspaceController> workspace;

    WorkspaceKit()
    {
        storeKit.refreshWith({workspaceRoom("A", 40), workspaceRoom("B", 12)});
        workspace = std::make_unique<DesktopImWorkspaceController>(
            [this](const ImRoomSummary& room) { return makeController(room); }, storeKit.store.get(), &fence);
    }
    ~WorkspaceKit()
    {
        if (workspace)
            awaitTask(workspace->shutdown());
        workspace.reset();
        drainEvents();
    }

    std::unique_ptr<RoomChatController> makeController(const ImRoomSummary& room)
    {
        factoryCalls.append(room.roomId);
        auto api = std::make_shared<FakeHistoryApi>();
        api->delay = historyDelay;
        histories.append(api);
        for (qint64 seq = std::max<qint64>(1, room.lastSeq - 9); seq <= room.lastSeq; ++seq)
            api->page.messages.append(
                roomText(seq, QStringLiteral("m%1").arg(seq), QStringLiteral("staff:other")));
        RoomChatSetup setup;
        setup.apis.api = api;
        setup.roomId = forcedRoomId.value_or(room.roomId);
        setup.title = room.title;
        setup.lastSeq = room.lastSeq;
        setup.myPrincipal = kSelf;
        // Wired as the home page wires an open room to the room list.
        setup.summaryV2 = storeKit.store->summaryV2Of(setup.roomId);
        setup.hooks.liveMessageSink = [this, roomId = setup.roomId](const ImMessage& message) {
            storeKit.store->applyLiveMessage(roomId, message);
        };
        setup.hooks.openChannel = [this](QString roomId, qint64 resumeFromSeq,
                                         ImApi::MessageHandler onMessage, ImApi::FatalHandler onFatal) {
            auto record = std::make_shared<ChannelRecord>();
            record->roomId = roomId;
            record->resumeFromSeq = resumeFromSeq;
            record->onMessage = std::move(onMessage);
            record->onFatal = std::move(onFatal);
            channels.append(record);
            return std::unique_ptr<ImRoomChannel>(std::make_unique<FakeRoomChannel>(record, true));
        };
        auto controller = std::make_unique<RoomChatController>(std::move(setup));
        made.append(controller.get());
        return controller;
    }

    ImRoomSummary summary(const char* id) const { return *storeKit.store->summaryOf(q(id)); }
    void select(const char* id) { awaitTask(workspace->selectRoom(summary(id))); }
    // Runs a step through the queue, so everything queued before it has ended.
    void settle() { awaitTask(workspace->setActive(workspace->isActive())); }
    // The user looked at the room's messages up to `seq`.
    void show(qint64 seq, bool tell = true)
    {
        RoomChatController* room = workspace->roomController();
        QVERIFY(room);
        room->markDisplayedOrdinarySeq(seq);
        if (tell)
            Q_EMIT room->changed();
    }
    QList<qint64> postedReads(const QString& roomId) const
    {
        QList<qint64> seqs;
        for (const FakeHttpServer::Request& request : storeKit.readRequests()) {
            const Json body = request.json();
            if (body.value("room_id", std::string()) == roomId.toStdString())
                seqs.append(body.value("seq", qint64(0)));
        }
        return seqs;
    }
};

// The live message at `seq` of room A that ends the user's membership: `type` is a management
// event's type, with the user as the actor of a leave and the target of a removal.
ImMessage endingMessage(qint64 seq, const QString& type)
{
    Json event{{"event_id", "ev-end"},
               {"event_type", type.toStdString()},
               {"actor", Json{{"principal", "staff:1"}, {"display_name_snapshot", "群主"}}},
               {"targets", Json::array()},
               {"target_count", 0},
               {"occurred_at", "2026-03-14T10:05:00Z"},
               {"audience_version", 1}};
    if (type == ImManagementEvent::kMemberLeft)
        event["actor"] = Json{{"principal", kSelf.toStdString()}, {"display_name_snapshot", "我"}};
    if (type == ImManagementEvent::kMemberRemoved) {
        event["targets"] = Json::array({Json{
            {"principal", kSelf.toStdString()}, {"display_name_snapshot", "我"}, {"membership_epoch", 3}}});
        event["target_count"] = 1;
    }
    ImMessage message = liveMessage(seq, QStringLiteral("system:room"),
                                    Json{{"msg_type", "management_event"}, {"management_event", event}});
    message.roomId = QStringLiteral("A");
    return message;
}

} // namespace

class TestDesktopImWorkspaceController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectingAnotherRoomRetiresTheViewedOneWithItsRead();
    void selectingTheSameRoomKeepsItsController();
    void aQuickABASelectionMakesOnlyA();
    void aFactoryAnsweringAnotherRoomIsRefused();
    void risingBoundariesAreMarkedOnce();
    void readsWaitForTheFenceToShowTheRoom();
    void hidingThePaneDetachesAndMarksButKeepsTheRoom();
    void aRefreshWithoutTheSelectedRoomClearsIt_data();
    void aRefreshWithoutTheSelectedRoomClearsIt();
    void aLiveEndOutlastsTheListEntryFromBeforeIt_data();
    void aLiveEndOutlastsTheListEntryFromBeforeIt();
    void blankRoomIdIsRefused();
    void shutdownRetiresAndLaterCallsDoNothing();
};

void TestDesktopImWorkspaceController::selectingAnotherRoomRetiresTheViewedOneWithItsRead()
{
    WorkspaceKit kit;
    awaitTask(kit.workspace->setActive(true));
    kit.select("A");
    QPointer<RoomChatController> roomA = kit.workspace->roomController();
    QVERIFY(roomA && roomA->isAttached());
    QCOMPARE(kit.fence.state().displayedRoomId, std::optional<QString>(q("A")));
    // Shown but not yet reported: the retirement carries the boundary.
    kit.show(40, false);

    kit.select("B");
    QCOMPARE(kit.storeKit.store->readCursorOf(q("A")), 40);
    QVERIFY(!roomA || roomA->isDisposed());
    QCOMPARE(kit.factoryCalls, (QStringList{q("A"), q("B")}));
    RoomChatController* roomB = kit.workspace->roomController();
    QVERIFY(roomB && roomB->isAttached());
    QCOMPARE(roomB->roomId(), q("B"));
    QCOMPARE(kit.fence.state().displayedRoomId, std::optional<QString>(q("B")));
    QVERIFY(waitFor([&kit] { return kit.postedReads(q("A")) == QList<qint64>{40}; }));
    drainEvents();
    QVERIFY(!roomA);
}

void TestDesktopImWorkspaceController::selectingTheSameRoomKeepsItsController()
{
    WorkspaceKit kit;
    awaitTask(kit.workspace->setActive(true));
    kit.select("A");
    RoomChatController* first = kit.workspace->roomController();
    kit.select("A");
    QCOMPARE(kit.workspace->roomController(), first);
    QCOMPARE(kit.factoryCalls, QStringList{q("A")});
    QVERIFY(first->isAttached());
}

void TestDesktopImWorkspaceController::aQuickABASelectionMakesOnlyA()
{
    WorkspaceKit kit;
    awaitTask(kit.workspace->setActive(true));
    // A's controller is still attaching while B and then A again are chosen.
    kit.historyDelay = 1s;
    QCoro::Task<> toA = kit.workspace->selectRoom(kit.summary("A"));
    QCoro::Task<> toB = kit.workspace->selectRoom(kit.summary("B"));
    QCoro::Task<> backToA = kit.workspace->selectRoom(kit.summary("A"));
    kit.storeKit.clock.advance(1s);
    awaitTask(std::move(toA));
    awaitTask(std::move(toB));
    awaitTask(std::move(backToA));
    QCOMPARE(kit.factoryCalls, QStringList{q("A")});
    QVERIFY(kit.workspace->roomController() && kit.workspace->roomController()->isAttached());
}

void TestDesktopImWorkspaceController::aFactoryAnsweringAnotherRoomIsRefused()
{
    WorkspaceKit kit;
    awaitTask(kit.workspace->setActive(true));
    kit.forcedRoomId = q("Z");
    kit.select("A");
    QVERIFY(!kit.workspace->roomController());
    QCOMPARE(kit.made.size(), 1);
    QVERIFY(!kit.made.first() || kit.made.first()->isDisposed());
    QVERIFY(Log::pendingLinesForTesting().join(u'\n').contains(
        q("[desktop.im.workspace] create-room-mismatch failed type=StateError")));
}

void TestDesktopImWorkspaceController::risingBoundariesAreMarkedOnce()
{
    WorkspaceKit kit;
    awaitTask(kit.workspace->setActive(true));
    kit.select("A");
    for (qint64 seq : {34, 36, 36, 39}) {
        kit.show(seq);
        kit.settle();
    }
    QVERIFY(waitFor([&kit] { return kit.postedReads(q("A")).size() == 3; }));
    QCOMPARE(kit.postedReads(q("A")), (QList<qint64>{34, 36, 39}));
    QCOMPARE(kit.storeKit.store->readCursorOf(q("A")), 39);
}

void TestDesktopImWorkspaceController::readsWaitForTheFenceToShowTheRoom()
{
    WorkspaceKit kit;
    awaitTask(kit.workspace->setActive(true));
    kit.select("A");
    // The window lost the focus: the room is on the pane, but nobody looks at it.
    kit.fence.setWindowState(false, true);
    kit.show(38);
    kit.settle();
    QCOMPARE(kit.storeKit.store->readCursorOf(q("A")), 0);
    // The focus comes back: the boundary shown meanwhile is read now.
    kit.fence.setWindowState(true, true);
    kit.settle();
    QCOMPARE(kit.storeKit.store->readCursorOf(q("A")), 38);
}

void TestDesktopImWorkspaceController::hidingThePaneDetachesAndMarksButKeepsTheRoom()
{
    WorkspaceKit kit;
    awaitTask(kit.workspace->setActive(true));
    kit.select("A");
    RoomChatController* room = kit.workspace->roomController();
    kit.show(37, false);
    awaitTask(kit.workspace->setActive(false));
    QVERIFY(!room->isAttached());
    QCOMPARE(kit.workspace->roomController(), room);
    QCOMPARE(kit.storeKit.store->readCursorOf(q("A")), 37);
    QVERIFY(!kit.fence.state().imActive);
    // A repeated hide changes nothing; showing again attaches the same room.
    awaitTask(kit.workspace->setActive(false));
    awaitTask(kit.workspace->setActive(true));
    QCOMPARE(kit.workspace->roomController(), room);
    QVERIFY(room->isAttached());
    QCOMPARE(kit.factoryCalls, QStringList{q("A")});
    QVERIFY(kit.fence.isViewingRoom(q("A")));
}

void TestDesktopImWorkspaceController::aRefreshWithoutTheSelectedRoomClearsIt_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("kept");
    QTest::newRow("active room left the list") << q("active") << false;
    QTest::newRow("disbanded chat stays") << q("disbanded") << true;
}

void TestDesktopImWorkspaceController::aRefreshWithoutTheSelectedRoomClearsIt()
{
    QFETCH(QString, phase);
    QFETCH(bool, kept);
    WorkspaceKit kit;
    kit.storeKit.refreshWith({workspaceRoom("A", 40, phase.toUtf8().constData()), workspaceRoom("B", 12)});
    awaitTask(kit.workspace->setActive(true));
    kit.select("A");
    kit.storeKit.refreshWith({workspaceRoom("B", 12)});
    kit.settle();
    QCOMPARE(kit.workspace->selected().has_value(), kept);
    QCOMPARE(kit.workspace->roomController() != nullptr, kept);
    QCOMPARE(kit.fence.state().displayedRoomId.has_value(), kept);
}

void TestDesktopImWorkspaceController::aLiveEndOutlastsTheListEntryFromBeforeIt_data()
{
    QTest::addColumn<QString>("eventType");
    QTest::addColumn<QString>("terminalKind");
    QTest::addColumn<ImErrorKind>("fatalKind");
    QTest::newRow("disbanded") << ImManagementEvent::kRoomDisbanded << q("disbanded")
                               << ImErrorKind::roomDisbanded;
    QTest::newRow("removed") << ImManagementEvent::kMemberRemoved << q("kicked") << ImErrorKind::notMember;
    QTest::newRow("left") << ImManagementEvent::kMemberLeft << q("left") << ImErrorKind::notMember;
}

// The room ends on its live channel while the room list still holds the entry it read before:
// that entry says "active", yet it is no news to the ended room, so every store change that
// hands it over leaves the room ended. Only an entry from after the end (the user is back in
// the room) starts it over.
void TestDesktopImWorkspaceController::aLiveEndOutlastsTheListEntryFromBeforeIt()
{
    QFETCH(QString, eventType);
    QFETCH(QString, terminalKind);
    QFETCH(ImErrorKind, fatalKind);
    WorkspaceKit kit;
    awaitTask(kit.workspace->setActive(true));
    kit.select("A");
    RoomChatController* room = kit.workspace->roomController();
    QVERIFY(room && room->isAttached());
    QCOMPARE(kit.histories.first()->calls.size(), 1);
    QCOMPARE(kit.channels.size(), 1);

    // The sink folds the message into the list, whose change hands the old entry to the room.
    const int notified = kit.storeKit.notifications;
    kit.channels.last()->onMessage(endingMessage(41, eventType));
    kit.settle();
    QVERIFY(kit.storeKit.notifications > notified);
    QCOMPARE(kit.storeKit.store->summaryV2Of(q("A"))->phase, q("active"));
    QCOMPARE(kit.workspace->roomController(), room);
    QVERIFY(room->terminal());
    QCOMPARE(room->terminal()->kind, terminalKind);
    QCOMPARE(room->fatalKind(), std::optional<ImErrorKind>(fatalKind));
    QCOMPARE(heldSeqs(*room).last(), 41);

    // A list that still shows the room active at its old head changes nothing either.
    kit.storeKit.refreshWith({workspaceRoom("A", 40), workspaceRoom("B", 12)});
    kit.settle();
    QVERIFY(room->terminal());
    QCOMPARE(room->fatalKind(), std::optional<ImErrorKind>(fatalKind));
    QCOMPARE(kit.histories.first()->calls.size(), 1);
    QCOMPARE(kit.channels.size(), 1);

    // Back in the room: the list shows it active past the end, and the room starts over.
    kit.storeKit.refreshWith({workspaceRoom("A", 45), workspaceRoom("B", 12)});
    kit.settle();
    QVERIFY(waitFor([&kit] { return kit.channels.size() == 2; }));
    QCOMPARE(kit.workspace->roomController(), room);
    QVERIFY(!room->terminal());
    QVERIFY(!room->isFatal());
    QCOMPARE(kit.histories.first()->calls.size(), 2);
    QCOMPARE(kit.factoryCalls, QStringList{q("A")});
}

void TestDesktopImWorkspaceController::blankRoomIdIsRefused()
{
    WorkspaceKit kit;
    ImRoomSummary blank = kit.summary("A");
    blank.roomId = q("  ");
    QVERIFY_THROWS_EXCEPTION(ArgumentError, kit.workspace->selectRoom(blank));
    QVERIFY(!kit.workspace->selected());
}

void TestDesktopImWorkspaceController::shutdownRetiresAndLaterCallsDoNothing()
{
    WorkspaceKit kit;
    awaitTask(kit.workspace->setActive(true));
    kit.select("A");
    QPointer<RoomChatController> room = kit.workspace->roomController();
    kit.show(35, false);
    awaitTask(kit.workspace->shutdown());
    QVERIFY(!room || room->isDisposed());
    QCOMPARE(kit.storeKit.store->readCursorOf(q("A")), 35);
    QVERIFY(!kit.fence.state().imActive);
    QVERIFY(!kit.fence.state().displayedRoomId);

    awaitTask(kit.workspace->selectRoom(kit.summary("B")));
    awaitTask(kit.workspace->setActive(true));
    awaitTask(kit.workspace->clearSelection());
    awaitTask(kit.workspace->shutdown());
    QCOMPARE(kit.factoryCalls, QStringList{q("A")});
    QVERIFY(!kit.workspace->selected());
    QVERIFY(!kit.workspace->isActive());
    QVERIFY(!kit.fence.state().imActive);
}

QTEST_MAIN(TestDesktopImWorkspaceController)
#include "tst_desktop_im_workspace_controller.moc"
