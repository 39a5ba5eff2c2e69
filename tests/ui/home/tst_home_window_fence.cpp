// The home page's viewing fence on a real Qt Quick window (offscreen): shown and focused, blurred,
// minimised, restored and hidden to the tray, and the room-list refresh of a window that gains
// the focus.

#include "base/app_paths.h"
#include "state/messaging/viewing_fence.h"
#include "ui/home/home_page_state.h"

#include "in_memory_secure_storage.h"
#include "test_wait.h"

#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Records the focus refreshes the page asks of messaging.
class FocusCountingMessaging final : public HomeMessagingSession {
public:
    explicit FocusCountingMessaging(int* focusRefreshes)
        : m_focusRefreshes(focusRefreshes)
    {
    }
    void setup() override {}
    QCoro::Task<> teardown(bool) override { co_return; }
    void invalidatePushIdentity(qint64) override {}
    void forgetForeignReadCursors(const PrincipalCacheNamespace&) override {}
    bool hasReadCoordinator() const override { return false; }
    QCoro::Task<> flushReadReports() override { co_return; }
    QCoro::Task<> drainReadReports() override { co_return; }
    QCoro::Task<NotificationOpenResult> openNotificationIntent(NotificationIntent, qint64) override
    {
        co_return NotificationOpenResult::retryLater;
    }
    void refreshRoomList() override {}
    void refreshOnWindowFocus() override { ++*m_focusRefreshes; }

private:
    int* m_focusRefreshes;
};

class QuietWindowPushBridge final : public PushPlatformBridge {
public:
    QCoro::Task<PushDeviceSnapshot> prepare(bool) override { co_return PushDeviceSnapshot{}; }
    QCoro::Task<> dispose() override { co_return; }
};

} // namespace

class TestHomeWindowFence : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppPaths::setRootOverride(m_root.path()); }
    void cleanupTestCase() { AppPaths::setRootOverride({}); }

    void followsTheRealWindow()
    {
        int focusRefreshes = 0;
        HomePageEnvironment environment;
        environment.providerConfigRaw = QStringLiteral("crm");
        environment.secureStorage = std::make_shared<InMemorySecureStorage>();
        environment.makePushBridge = []() { return std::make_unique<QuietWindowPushBridge>(); };
        environment.makeDeviceHub = []() { return std::make_unique<InertHomeDeviceHub>(); };
        environment.makeIdentitySteps = []() { return std::make_unique<InertHomeIdentitySteps>(); };
        environment.makeMessagingSession = [&focusRefreshes]() {
            return std::make_unique<FocusCountingMessaging>(&focusRefreshes);
        };
        HomePageState page(std::move(environment));
        ViewingFence* fence = page.viewingFence();
        fence->setImActive(true);
        fence->setDisplayedRoom(QStringLiteral("r1"));

        QQuickWindow window;
        window.resize(640, 480);
        page.start();
        // Before the page knows its window the fence keeps its first values.
        QVERIFY(fence->isViewingRoom(QStringLiteral("r1")));
        page.setWindow(&window);
        // A window not shown yet is neither visible nor focused.
        QVERIFY(!fence->state().windowVisible);
        QVERIFY(!fence->isViewingRoom(QStringLiteral("r1")));

        window.show();
        window.requestActivate();
        QVERIFY(waitFor([fence]() { return fence->state().windowVisible && fence->state().windowFocused; }));
        QVERIFY(fence->isViewingRoom(QStringLiteral("r1")));
        QCOMPARE(focusRefreshes, 1);

        // Minimised: no room counts as viewed.
        window.showMinimized();
        QVERIFY(waitFor([fence]() { return !fence->state().windowVisible; }));
        QVERIFY(!fence->state().windowFocused);
        QVERIFY(!fence->isViewingRoom(QStringLiteral("r1")));

        // Restored: visibility and focus are read again, and the focus refreshes once more.
        window.showNormal();
        window.requestActivate();
        QVERIFY(waitFor([fence]() { return fence->state().windowVisible && fence->state().windowFocused; }));
        QVERIFY(fence->isViewingRoom(QStringLiteral("r1")));
        QCOMPARE(focusRefreshes, 2);

        // Hidden to the tray.
        window.hide();
        QVERIFY(waitFor([fence]() { return !fence->state().windowVisible; }));
        QVERIFY(!fence->state().windowFocused);
        QVERIFY(!fence->isViewingRoom(QStringLiteral("r1")));
        QCOMPARE(focusRefreshes, 2);
        page.dispose();
    }

private:
    QTemporaryDir m_root;
};

QTEST_MAIN(TestHomeWindowFence)
#include "tst_home_window_fence.moc"
