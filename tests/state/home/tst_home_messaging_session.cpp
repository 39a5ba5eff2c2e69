// The home page's messaging session over the loopback IM service: its set-up for a CRM identity
// with the IM capability, the first load and the 30 s refresh, the badge count, the tear-down
// with and without purge, a session the service declares invalid, and steps of an old session.

#include "home_messaging_fixture.h"

#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/roomlist/im_room_read_coordinator.h"
#include "state/roomlist/im_store.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::homeim;
using namespace std::chrono_literals;

class TestHomeMessagingSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order the page sees: a clear badge with the identity active in the notification
    // coordinator, the room list asked, its badge, and then the ready gate with messaging ready.
    void setsUpInItsOrder()
    {
        HomeMessagingKit kit;
        kit.enqueueList(
            {ListedRoom{.id = q("r1"), .title = q("一组"), .lastSeq = 9, .unread = 3},
             ListedRoom{.id = q("r2"), .title = q("二组"), .lastSeq = 4, .unread = 4, .hidden = true}});
        const qint64 epoch = kit.identity.identityEpoch;
        kit.wiring->setup();

        // Everything of the session stands at once; the load goes on in the background.
        QVERIFY(kit.wiring->client());
        QVERIFY(kit.wiring->store());
        QVERIFY(kit.wiring->directory());
        QVERIFY(kit.wiring->readCursors());
        QVERIFY(kit.wiring->workspace());
        QVERIFY(kit.wiring->refreshTimerRunning());
        QCOMPARE(kit.wiring->plan()->principalSub, std::optional<QString>(kSelf));
        QVERIFY(!kit.wiring->ready()->isOpen());
        QVERIFY(!kit.wiring->readCoordinator());
        QCOMPARE(kit.notifications->currentEpoch(), std::optional<qint64>(epoch));
        QVERIFY(!kit.notifications->isImReady());

        QVERIFY(waitFor([&kit]() { return kit.wiring->ready()->isOpen(); }));
        QVERIFY(kit.notifications->isImReady());
        // A v2 list with the user's principal reports reads.
        QVERIFY(kit.wiring->readCoordinator());
        QVERIFY(waitFor([&kit]() { return kit.unreadCounts.contains(3); }));
        QStringList order;
        for (const QString& step : kit.trace) {
            if (order.isEmpty() || order.last() != step)
                order.append(step);
        }
        QCOMPARE(order, (QStringList{QStringLiteral("unread=0 imReady=0"), QStringLiteral("GET room.list.v2"),
                                     QStringLiteral("unread=3 imReady=0")}));
        // The user's own name is remembered for the room screens.
        QVERIFY(waitFor([&kit]() { return kit.wiring->directory()->nameOf(kSelf).has_value(); }));
        QCOMPARE(kit.wiring->directory()->nameOf(kSelf), std::optional<QString>(QStringLiteral("张三")));
        // The profile card's avatar came in trimmed; a blank signature is none.
        QVERIFY(waitFor([&kit]() { return kit.wiring->profileAvatarUrl().has_value(); }));
        QCOMPARE(kit.wiring->profileAvatarUrl(),
                 std::optional<QString>(QStringLiteral("https://cdn.example.com/a.png")));
        QCOMPARE(kit.wiring->profileSignature(), std::optional<QString>());
    }

    void refreshesEveryThirtySecondsOnTheClock()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组")}});
        const int loaded = kit.roomListRequests();
        kit.enqueueList({ListedRoom{.id = q("r1"), .title = q("一组"), .lastSeq = 3, .unread = 2}});
        kit.clock.advance(29s);
        drainEvents();
        QCOMPARE(kit.roomListRequests(), loaded);
        kit.clock.advance(1s);
        QVERIFY(waitFor([&kit, loaded]() { return kit.roomListRequests() == loaded + 1; }));
        // The badge follows the list.
        QVERIFY(waitFor([&kit]() { return kit.unreadCounts.last() == 2; }));

        awaitTask(kit.wiring->teardown(false));
        QVERIFY(!kit.wiring->refreshTimerRunning());
        kit.clock.advance(60s);
        drainEvents();
        QCOMPARE(kit.roomListRequests(), loaded + 1);
    }

    void disabledIdentities_data()
    {
        QTest::addColumn<bool>("withIm");
        QTest::addColumn<bool>("withTokens");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no IM capability")
            << false << true << true
            << QStringList{QStringLiteral("I [im] disabled: no authenticated identity")};
        QTest::newRow("no service-token cache")
            << true << false << true
            << QStringList{QStringLiteral("W [im] disabled: v2 identity has no shared token cache")};
        // An identity still being confirmed gets no session and says nothing.
        QTest::newRow("identity not confirmed") << true << true << false << QStringList();
    }

    void disabledIdentities()
    {
        QFETCH(bool, withIm);
        QFETCH(bool, withTokens);
        QFETCH(bool, confirmed);
        HomeMessagingKit kit;
        kit.signIn(QStringLiteral("staff:8"), withIm);
        if (!withTokens)
            kit.identity.serviceTokens.reset();
        if (!confirmed)
            kit.identity.confirmedMe.reset();
        kit.notifications->activateIdentity(kit.identity.identityEpoch);
        kit.wiring->setup();
        QVERIFY(!kit.wiring->client());
        QVERIFY(!kit.wiring->store());
        QVERIFY(!kit.wiring->workspace());
        QVERIFY(!kit.wiring->refreshTimerRunning());
        QCOMPARE(kit.unreadCounts, QList<int>{0});
        QVERIFY(!kit.notifications->isImReady());
        QTEST(kit.imLogLines(), "lines");
        drainEvents();
        QCOMPARE(kit.roomListRequests(), 0);
    }

    // A failed first load still lets the waiting ones go: the notification coordinator is told
    // messaging is ready, and no read coordinator exists for a list that never came.
    void aFailedFirstLoadStillCompletes()
    {
        HomeMessagingKit kit;
        kit.service.http.enqueue(
            "GET", QStringLiteral("/im/room.list.v2"),
            HomeReply::json(503, Json{{"error", "down"}, {"code", "SERVICE_UNAVAILABLE"}}));
        kit.wiring->setup();
        QVERIFY(waitFor([&kit]() { return kit.wiring->ready()->isOpen(); }));
        QVERIFY(kit.notifications->isImReady());
        QVERIFY(kit.wiring->store()->lastError());
        QVERIFY(!kit.wiring->readCoordinator());
    }

    void tearsDownInItsOrder_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::newRow("keeping the identity's data") << false;
        QTest::newRow("purging it") << true;
    }

    void tearsDownInItsOrder()
    {
        QFETCH(bool, purge);
        HomeMessagingKit kit;
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组"), .lastSeq = 9, .unread = 3}});
        awaitTask(kit.wiring->store()->markRead(q("r1"), 9));
        QVERIFY(waitFor([&kit]() { return kit.wiring->directory()->nameOf(kSelf).has_value(); }));
        drainEvents();
        QVERIFY(QFileInfo::exists(kit.cursorFile(kSelf)));
        QVERIFY(waitFor([&kit]() { return QFileInfo::exists(kit.directoryFile(kSelf)); }));
        kit.fence.setImActive(true);
        kit.fence.setDisplayedRoom(q("r1"));
        const std::shared_ptr<ImReadCursorStore> cursors = kit.wiring->readCursors();
        QPointer<ImStore> store = kit.wiring->store();
        QPointer<DesktopImWorkspaceController> workspace = kit.wiring->workspace();
        QPointer<ImRoomReadCoordinator> reads = kit.wiring->readCoordinator();
        kit.trace.clear();

        QVERIFY(kit.notifications->isImReady());
        awaitTask(kit.wiring->teardown(purge));
        // Messaging is unavailable before the badge clears.
        QCOMPARE(kit.trace.mid(0, 1), QStringList{QStringLiteral("unread=0 imReady=0")});
        QVERIFY(!kit.wiring->store());
        QVERIFY(!kit.wiring->client());
        QVERIFY(!kit.wiring->workspace());
        QVERIFY(!kit.wiring->readCoordinator());
        QVERIFY(!kit.wiring->plan());
        QVERIFY(!kit.wiring->refreshTimerRunning());
        QVERIFY(kit.wiring->ready()->isOpen());
        QVERIFY(!kit.fence.state().imActive);
        QVERIFY(!kit.fence.state().displayedRoomId);
        QVERIFY(!kit.wiring->profileAvatarUrl());
        drainEvents();
        QVERIFY(!store);
        QVERIFY(!workspace);
        QVERIFY(!reads);
        // Without purge the cursors stay for the next session of the identity; with it the
        // identity's files go.
        QCOMPARE(kit.wiring->readCursors() == cursors, !purge);
        QCOMPARE(QFileInfo::exists(kit.cursorFile(kSelf)), !purge);
        QCOMPARE(QFileInfo::exists(kit.directoryFile(kSelf)), !purge);
    }

    void readCursorsAreKeptForTheSameIdentityOnly()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组")}});
        const std::shared_ptr<ImReadCursorStore> first = kit.wiring->readCursors();
        awaitTask(kit.wiring->teardown(false));

        kit.signIn(kSelf);
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组")}});
        QCOMPARE(kit.wiring->readCursors(), first);
        awaitTask(kit.wiring->teardown(false));

        kit.signIn(QStringLiteral("staff:9"));
        kit.wiring->forgetForeignReadCursors(*kit.identity.principalNamespace);
        QVERIFY(!kit.wiring->readCursors());
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组")}});
        QVERIFY(kit.wiring->readCursors() != first);
        QCOMPARE(kit.wiring->readCursors()->cacheNamespace(),
                 PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("staff:9")));
    }

    // A purge while no store of the identity is held still deletes its files.
    void purgeWithoutASessionDeletesTheIdentitysFiles()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组"), .lastSeq = 5, .unread = 1}});
        awaitTask(kit.wiring->store()->markRead(q("r1"), 5));
        QVERIFY(waitFor([&kit]() { return QFileInfo::exists(kit.directoryFile(kSelf)); }));
        awaitTask(kit.wiring->teardown(false));
        // Another identity's sign-in let go of the kept cursors.
        kit.wiring->forgetForeignReadCursors(
            PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, q("staff:9")));
        QVERIFY(!kit.wiring->readCursors());
        QVERIFY(QFileInfo::exists(kit.cursorFile(kSelf)));

        awaitTask(kit.wiring->teardown(true));
        QVERIFY(!QFileInfo::exists(kit.cursorFile(kSelf)));
        QVERIFY(!QFileInfo::exists(kit.directoryFile(kSelf)));
    }

    void anInvalidSessionIsDroppedWithANotice()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组")}});
        const std::shared_ptr<ImReadCursorStore> cursors = kit.wiring->readCursors();
        // The service no longer knows the session, whatever token comes.
        kit.service.http.setFallback(
            "GET", QStringLiteral("/im/room.list.v2"),
            HomeReply::json(401, Json{{"error", "session"}, {"code", "SESSION_INVALID"}}));
        kit.clock.advance(30s);
        QVERIFY(waitFor([&kit]() { return !kit.wiring->store(); }));
        QVERIFY(waitFor([&kit]() { return !kit.notices.isEmpty(); }));
        QCOMPARE(kit.notices, (QList<std::pair<QString, std::chrono::milliseconds>>{
                                  {QStringLiteral("消息服务会话已失效，Agent 连接不受影响"),
                                   std::chrono::milliseconds(4000)}}));
        // Torn down without purge: the identity's cursors stay for its next session.
        QCOMPARE(kit.wiring->readCursors(), cursors);
        QVERIFY(!kit.notifications->isImReady());
        QCOMPARE(kit.unreadCounts.last(), 0);
    }

    // The first load of a session that was replaced while the room list was on its way neither
    // opens the new session's gate nor makes the old one ready; its late refusal of the session
    // leaves the new session alone.
    void stepsOfAReplacedSessionChangeNothing()
    {
        HomeMessagingKit kit;
        kit.service.http.enqueue("GET", QStringLiteral("/im/room.list.v2"),
                                 HomeReply::json(401, Json{{"error", "session"}, {"code", "SESSION_INVALID"}})
                                     .withInitialDelay(1s));
        kit.wiring->setup();
        QVERIFY(waitFor([&kit]() { return kit.roomListRequests() == 1; }));
        awaitTask(kit.wiring->teardown(false));
        kit.signIn(kSelf);
        kit.enqueueList({ListedRoom{.id = q("r1"), .title = q("一组")}}, 5s);
        kit.wiring->setup();
        const HomeStepDone ready = kit.wiring->ready();
        QPointer<ImStore> store = kit.wiring->store();
        QVERIFY(waitFor([&kit]() { return kit.roomListRequests() == 2; }));

        kit.clock.advance(1s);
        QVERIFY(waitFor([&kit]() { return kit.fetcher->exchanges >= 1; }));
        drainEvents();
        QVERIFY(!ready->isOpen());
        QVERIFY(!kit.notifications->isImReady());
        QCOMPARE(kit.wiring->store(), store.data());
        QVERIFY(kit.notices.isEmpty());

        kit.clock.advance(4s);
        QVERIFY(waitFor([&ready]() { return ready->isOpen(); }));
        QVERIFY(kit.notifications->isImReady());
        QCOMPARE(kit.wiring->store(), store.data());
    }

    // Sign-out and switch: the push identity goes at once, nothing counts as viewed, the badge
    // is cleared; the caller's tear-down follows.
    void invalidatingThePushIdentity()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组"), .unread = 2}});
        kit.fence.setImActive(true);
        kit.fence.setDisplayedRoom(q("r1"));
        kit.notifications->receive(
            NotificationIntent{.eventId = q("e"), .roomId = q("zz"), .messageId = 1, .roomSeq = 1});
        const qint64 next = ++kit.identity.identityEpoch;
        kit.wiring->invalidatePushIdentity(next);
        QCOMPARE(kit.unreadCounts.last(), 0);
        QVERIFY(!kit.notifications->isActive());
        QVERIFY(!kit.notifications->pendingIntent());
        QVERIFY(!kit.fence.state().imActive);
        QVERIFY(!kit.fence.state().displayedRoomId);
        // The session itself stays until the caller tears it down.
        QVERIFY(kit.wiring->store());
    }
};

QTEST_MAIN(TestHomeMessagingSession)
#include "tst_home_messaging_session.moc"
