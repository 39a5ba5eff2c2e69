/*
 * Drives a HomePageState whose outward-facing parts are replaced by recorders that append short
 * strings to one shared list, then compares that list with the expected order of calls. TracedHome
 * fills an environment with factories for these recorders and builds the page from it. The tests
 * call start() first and then, as needed, firstFrameShown(), setWindow() or dispose(), often
 * clearing the list in between so that a comparison covers one step alone. What leaves no entry in
 * the list is read from the page's own objects, such as the viewing fence, the lease guard and the
 * push registrar. Secure storage lives in memory, and the application root points to a temporary
 * directory.
 */
#include "base/app_paths.h"
#include "base/log/log.h"
#include "base/log/log_store.h"
#include "base/platform/guarded_start.h"
#include "base/platform/serial_chain.h"
#include "net/im/im_client.h"
#include "records/hub/hub_config.h"
#include "state/filecache/im_file_actions.h"
#include "state/garment/garment_login_coordinator.h"
#include "state/home/app_lifecycle_adapter.h"
#include "state/messaging/notification_coordinator.h"
#include "state/messaging/viewing_fence.h"
#include "state/push/push_registrar.h"
#include "state/session/provider_credential_scope.h"
#include "ui/filecache/platform_im_file_desktop.h"
#include "ui/home/home_page_state.h"
#include "ui/shell/desktop_workspace_selection_controller.h"

#include "fake_clock.h"
#include "in_memory_secure_storage.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using HomeTrace = std::shared_ptr<QStringList>;

// Stands in for the device hub. The constructor records too, so the list shows when the page asks
// its factory for a hub: already during page construction, before start().
class TracedDeviceHub final : public HomeDeviceHub {
public:
    explicit TracedDeviceHub(HomeTrace trace)
        : m_trace(std::move(trace))
    {
        m_trace->append(QStringLiteral("hub:truthStore"));
    }
    void openMode() override { m_trace->append(QStringLiteral("hub:openMode")); }
    // The callback is dropped, so this hub never reports a store change back to the page. Only the
    // moment of registration is recorded.
    void listenToStore(std::function<void()>) override { m_trace->append(QStringLiteral("hub:listen")); }
    void stopListening() override { m_trace->append(QStringLiteral("hub:stopListening")); }
    void teardownPraxenChatFeed() override { m_trace->append(QStringLiteral("hub:teardownFeed")); }
    void disposeMode() override { m_trace->append(QStringLiteral("hub:disposeMode")); }

private:
    HomeTrace m_trace;
};

// The methods that return tasks are plain functions that hand over to static coroutines. A
// QCoro::Task starts running when it is called, so the entry is in the list before the caller
// awaits anything, and the order of entries is the order of calls.
class TracedMessaging final : public HomeMessagingSession {
public:
    TracedMessaging(HomeTrace trace, bool withReadCoordinator)
        : m_trace(std::move(trace))
        , m_withReadCoordinator(withReadCoordinator)
    {
    }
    void setup() override { m_trace->append(QStringLiteral("im:setup")); }
    void invalidatePushIdentity(qint64 epoch) override
    {
        // The epoch becomes part of the entry, so a call with epoch 3 reads "im:invalidatePush 3"
        // and a wrong epoch would fail an exact comparison.
        m_trace->append(QStringLiteral("im:invalidatePush %1").arg(epoch));
    }
    void forgetForeignReadCursors(const PrincipalCacheNamespace&) override {}
    QCoro::Task<NotificationOpenResult> openNotificationIntent(NotificationIntent intent, qint64) override
    {
        m_trace->append(QStringLiteral("im:open ") + intent.roomId);
        return later();
    }
    void refreshRoomList() override { m_trace->append(QStringLiteral("im:refresh")); }
    void refreshOnWindowFocus() override { m_trace->append(QStringLiteral("im:focusRefresh")); }
    // Fixed per test through the constructor. The pause test expects flushReadReports() and
    // drainReadReports() to be called when this is true and to be left alone when it is false.
    bool hasReadCoordinator() const override { return m_withReadCoordinator; }
    QCoro::Task<> flushReadReports() override { return note(m_trace, QStringLiteral("im:flushReads")); }
    QCoro::Task<> drainReadReports() override { return note(m_trace, QStringLiteral("im:drainReads")); }
    QCoro::Task<> teardown(bool purgeLocalData) override
    {
        // The purge flag is written into the entry so that a test can tell the two kinds of
        // tear-down apart. Disposing of the page is expected to give "im:teardown keep", which
        // means that local data stays.
        return note(m_trace, purgeLocalData ? QStringLiteral("im:teardown purge")
                                            : QStringLiteral("im:teardown keep"));
    }

private:
    static QCoro::Task<NotificationOpenResult> later() { co_return NotificationOpenResult::retryLater; }
    // Static and with parameters taken by value: the coroutine frame owns its list pointer and
    // text, so it does not depend on the session object, which the page may destroy during
    // disposal.
    static QCoro::Task<> note(HomeTrace trace, QString what)
    {
        trace->append(what);
        co_return;
    }
    HomeTrace m_trace;
    bool m_withReadCoordinator;
};

class TracedStatusBridge final : public DesktopStatusBridge {
public:
    explicit TracedStatusBridge(HomeTrace trace)
        : m_trace(std::move(trace))
    {
    }
    QCoro::Task<> setUnreadCount(int count) override
    {
        // start() is expected to reset the count, which shows up as "status:unread=0".
        m_trace->append(QStringLiteral("status:unread=%1").arg(count));
        co_return;
    }

private:
    HomeTrace m_trace;
};

class TracedWindowBinding final : public HomeWindowBinding {
public:
    explicit TracedWindowBinding(HomeTrace trace)
        : m_trace(std::move(trace))
    {
    }
    // Both the fence and the callback are ignored, so this binding never moves window state into
    // the fence. A test that needs such state calls the fence's setters itself.
    void bind(ViewingFence&, std::function<void()>) override
    {
        m_trace->append(QStringLiteral("window:bind"));
    }
    void attach(WindowActivitySource*) override { m_trace->append(QStringLiteral("window:attach")); }
    void unbind() override { m_trace->append(QStringLiteral("window:unbind")); }

private:
    HomeTrace m_trace;
};

// Answers each lookup with "unauthenticated" at once and touches no lease, so a page using these
// steps selects no provider by itself. The leaseHeld callback lets the recorder look at the page's
// lease guard without knowing the page.
class TracedIdentitySteps final : public HomeIdentitySteps {
public:
    TracedIdentitySteps(HomeTrace trace, std::function<bool()> leaseHeld)
        : m_trace(std::move(trace))
        , m_leaseHeld(std::move(leaseHeld))
    {
    }
    QCoro::Task<ProviderSessionResolution> resolveProviderSession(BusinessProviderCode code) override
    {
        m_trace->append(QStringLiteral("steps:resolve ") + wireCode(code));
        return unauthenticated(code);
    }
    QCoro::Task<> primeDefaultProvider(BusinessProviderCode code) override
    {
        m_trace->append(QStringLiteral("steps:prime ") + wireCode(code));
        return done();
    }
    QCoro::Task<> clearIdentity(ProviderRuntimeLease, AssistantIdentityLossReason) override { return done(); }
    void cancelResume() override
    {
        // The lease is queried at the moment of the call and not when the recorder is built. That
        // turns one entry into an order check: "lease=none" after a lease was activated proves
        // that the lease was given up before the resume was cancelled.
        m_trace->append(QStringLiteral("steps:cancelResume lease=")
                        + (m_leaseHeld() ? QStringLiteral("held") : QStringLiteral("none")));
    }

private:
    static QCoro::Task<ProviderSessionResolution> unauthenticated(BusinessProviderCode code)
    {
        co_return ProviderSessionUnauthenticated{.providerCode = code};
    }
    static QCoro::Task<> done() { co_return; }
    HomeTrace m_trace;
    std::function<bool()> m_leaseHeld;
};

// Records its creation and its disposal. prepare() hands out a default-constructed snapshot and
// leaves no entry, so preparing the device cannot be seen in the list.
class TracedPushBridge final : public PushPlatformBridge {
public:
    explicit TracedPushBridge(HomeTrace trace)
        : m_trace(std::move(trace))
    {
        m_trace->append(QStringLiteral("push:bridge"));
    }
    QCoro::Task<PushDeviceSnapshot> prepare(bool) override { return snapshot(); }
    QCoro::Task<> dispose() override
    {
        m_trace->append(QStringLiteral("push:bridgeDispose"));
        return done();
    }

private:
    static QCoro::Task<PushDeviceSnapshot> snapshot() { co_return PushDeviceSnapshot{}; }
    static QCoro::Task<> done() { co_return; }
    HomeTrace m_trace;
};

// Window activity under the test's control. It starts out active and visible, which the pause test
// relies on when it expects the fence to say "resumed" right after setWindow().
class ScriptedHomeWindowActivity final : public WindowActivitySource {
public:
    using WindowActivitySource::WindowActivitySource;
    bool active = true;
    bool visible = true;
    bool applicationActive() const override { return active; }
    bool windowVisible() const override { return visible; }
    // Derived from the other two flags, so focus cannot contradict them: set(false, true) gives a
    // visible window without focus, and set(true, false) a hidden one, also without focus.
    bool windowFocused() const override { return active && visible; }
    // Both flags are stored before the signal goes out, so a listener reads the new pair and not a
    // mix of old and new. The signal is also emitted when neither value differs from before.
    void set(bool nowActive, bool nowVisible)
    {
        active = nowActive;
        visible = nowVisible;
        Q_EMIT changed();
    }
};

class TracedClickSound final : public ClickSound {
public:
    explicit TracedClickSound(HomeTrace trace)
        : m_trace(std::move(trace))
    {
    }
    void play() override { m_trace->append(QStringLiteral("sound:click")); }

private:
    HomeTrace m_trace;
};

// A home page over recording parts, with a fixed CRM build so nothing is read from disk.
struct TracedHome {
    // Shared and not owned by one recorder: each factory copies the pointer, so entries can still
    // be read after dispose() has destroyed the object that wrote them.
    HomeTrace trace = std::make_shared<QStringList>();
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::unique_ptr<HomePageState> page;
    // The parent given to the factory owns the object; this pointer only observes it and turns
    // null if it is deleted. It is null until the page calls the factory, so a test has to check
    // it before use.
    QPointer<ScriptedHomeWindowActivity> activity;

    // `ownIdentitySteps`: the page's own identity steps instead of the recording ones.
    explicit TracedHome(bool withReadCoordinator = true, QString providerConfig = QStringLiteral("crm"),
                        bool ownIdentitySteps = false)
    {
        HomePageEnvironment environment;
        environment.providerConfigRaw = providerConfig;
        environment.secureStorage = storage;
        environment.makePushBridge = [trace = trace]() { return std::make_unique<TracedPushBridge>(trace); };
        environment.makeDeviceHub = [trace = trace]() { return std::make_unique<TracedDeviceHub>(trace); };
        environment.makeMessagingSession = [trace = trace, withReadCoordinator]() {
            return std::make_unique<TracedMessaging>(trace, withReadCoordinator);
        };
        environment.makeDesktopStatusBridge = [trace = trace]() {
            return std::make_unique<TracedStatusBridge>(trace);
        };
        environment.makeWindowBinding = [trace = trace]() {
            return std::make_unique<TracedWindowBinding>(trace);
        };
        if (!ownIdentitySteps) {
            // Unlike most of the factories, this one captures the TracedHome itself, so the object
            // has to stay at its address while the page lives. The null check on page covers calls
            // made before the unique_ptr has been assigned, for instance from inside the page's
            // constructor.
            environment.makeIdentitySteps = [this]() {
                return std::make_unique<TracedIdentitySteps>(
                    trace, [this]() { return page && page->leaseGuard().currentLease().has_value(); });
            };
        }
        environment.makeClickSound = [trace = trace]() { return std::make_unique<TracedClickSound>(trace); };
        environment.makeWindowActivity = [this](QWindow*, QObject* parent) {
            activity = new ScriptedHomeWindowActivity(parent);
            return activity.data();
        };
        page = std::make_unique<HomePageState>(std::move(environment));
    }

    // Adds an entry when an object dies, for parts that the page creates itself and that have no
    // recorder. The lambda owns a copy of the list pointer, so it does not need the TracedHome at
    // that time. Call it before dispose(), while the object still exists.
    void traceDestroyed(QObject* object, const QString& name)
    {
        QObject::connect(object, &QObject::destroyed, [trace = trace, name]() { trace->append(name); });
    }
};

} // namespace

class TestHomePageState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_root.isValid()); }
    // Qt Test calls this before each data row as well as before each plain test, so the root is
    // set before any page is built and log state does not leak from one row to the next.
    void init()
    {
        AppPaths::setRootOverride(m_root.path());
        Log::resetForTesting();
    }
    void cleanup() { Log::resetForTesting(); }

    // The shell and the rooms share one file desktop, and it has a save dialog: a room's "保存"
    // asks the same dialog as the shell's downloads.
    void oneFileDesktopWithASaveDialogServesTheShellAndTheRooms()
    {
        TracedHome home;
        home.page->start();
        const std::shared_ptr<ImFileDesktop> desktop = home.page->fileDesktop();
        QVERIFY(desktop);
        // Compares the shared pointers, so the shell must hold the very same object; a second
        // desktop with the same abilities would fail.
        QCOMPARE(home.page->shellInputs()->values().fileDesktop, desktop);
        // Without a page to open over, the dialog cannot show and says so; a desktop without a
        // save dialog at all would say the same, so one with the page's dialog is asked too.
        QVERIFY_THROWS_EXCEPTION(
            ImFileDesktopUnavailable,
            awaitTask(desktop->chooseSavePath(QStringLiteral("保存到电脑"), QStringLiteral("a.pdf"))));
        auto* chooser = dynamic_cast<PlatformImFileDesktop*>(desktop.get());
        QVERIFY(chooser);
        QVERIFY(chooser->hasSavePathChooser());
    }

    // Takes one page through its whole life. The recorded order is the contract here: a change
    // that moves a step in start() or dispose() has to be reflected in these lists on purpose.
    void constructionStartAndTearDownInOrder()
    {
        TracedHome home;
        QCOMPARE(*home.trace, QStringList{QStringLiteral("hub:truthStore")});
        QCOMPARE(home.page->leaseGuard().epoch(), 0);
        QVERIFY(!home.page->leaseGuard().currentLease());
        QCOMPARE(home.page->identityEpoch(), 0);
        QCOMPARE(home.page->workspaceSelection()->requestCounter(), 0);

        home.page->start();
        // The comparison is exact, so it also rules things out: "im:setup" and any "steps:" entry
        // are absent, which means that start() neither sets up messaging nor looks up a sign-in.
        QCOMPARE(*home.trace, (QStringList{QStringLiteral("hub:truthStore"), QStringLiteral("push:bridge"),
                                           QStringLiteral("status:unread=0"), QStringLiteral("window:bind"),
                                           QStringLiteral("hub:openMode"), QStringLiteral("hub:listen")}));
        QVERIFY(home.page->garmentLogin());
        QVERIFY(home.page->notificationCoordinator());
        QVERIFY(home.page->pushRegistrar());
        QVERIFY(home.page->pushLeaseRevoker());
        QVERIFY(home.page->providerRegistry());
        QVERIFY(home.page->assistantServiceFactory());
        QVERIFY(home.page->assistantBinding());
        // The binding exists from start() on, but it has no controller while no identity is bound
        // to it.
        QVERIFY(!home.page->assistantBinding()->controller());
        QCOMPARE(home.page->screen(), HomePageState::kLoadingScreen);

        // The bootstrap waits for the first frame.
        QVERIFY(!home.trace->contains(QStringLiteral("steps:resolve crm")));
        home.trace->clear();
        QSignalSpy screens(home.page.get(), &HomePageState::screenChanged);
        home.page->firstFrameShown();
        QVERIFY(waitFor([&home]() { return home.trace->contains(QStringLiteral("steps:resolve crm")); }));
        QCOMPARE(*home.trace, QStringList{QStringLiteral("steps:resolve crm")});
        // The substitute steps begin no provider transition, so no provider is selected yet.
        QCOMPARE(home.page->screen(), HomePageState::kLoadingScreen);
        // A repeated first-frame report must not start a second lookup, so the list still holds
        // the single entry.
        home.page->firstFrameShown();
        QCOMPARE(*home.trace, QStringList{QStringLiteral("steps:resolve crm")});

        // What the tear-down must visibly undo.
        home.page->viewingFence()->setImActive(true);
        // Without a held lease the later "lease=none" entry would prove nothing, since it would
        // read the same if disposal never released one.
        home.page->leaseGuard().activate(
            ProviderCredentialScope::create(BusinessProviderCode::crm, home.storage),
            BusinessProviderCode::crm);
        home.traceDestroyed(home.page->garmentLogin(), QStringLiteral("garment:gone"));
        connect(home.page->notificationCoordinator(), &NotificationCoordinator::changed, this,
                [trace = home.trace]() { trace->append(QStringLiteral("notifications:invalidated")); });
        home.traceDestroyed(home.page->notificationCoordinator(), QStringLiteral("notifications:gone"));
        // The slot does not look at what changed, so the name of the entry is an expectation. As
        // the list below holds it once, the fence must emit changed() exactly once during
        // disposal.
        connect(home.page->viewingFence(), &ViewingFence::changed, this,
                [trace = home.trace]() { trace->append(QStringLiteral("fence:imInactive")); });
        home.traceDestroyed(home.page->workspaceSelection(), QStringLiteral("selection:gone"));
        home.traceDestroyed(home.page->viewingFence(), QStringLiteral("fence:gone"));
        // A QPointer because disposal might delete the registrar. The check further down demands
        // both that it still exists and that it is marked as disposed.
        QPointer<PushRegistrar> registrar = home.page->pushRegistrar();
        // Read after activate(), which may itself move the epoch, so that the later "+ 1" measures
        // the disposal alone.
        const qint64 leaseEpoch = home.page->leaseGuard().epoch();
        home.trace->clear();

        home.page->dispose();
        // Compared directly after dispose() returns, without waiting, so these steps must all have
        // run within the call. Parts that depend on others go first: the coordinators end before
        // the fence, the hub stops listening before its feed is torn down, and the hub mode is
        // disposed of last, after messaging.
        QCOMPARE(
            *home.trace,
            (QStringList{QStringLiteral("garment:gone"), QStringLiteral("notifications:invalidated"),
                         QStringLiteral("fence:imInactive"), QStringLiteral("steps:cancelResume lease=none"),
                         QStringLiteral("window:unbind"), QStringLiteral("push:bridgeDispose"),
                         QStringLiteral("notifications:gone"), QStringLiteral("selection:gone"),
                         QStringLiteral("fence:gone"), QStringLiteral("hub:stopListening"),
                         QStringLiteral("hub:teardownFeed"), QStringLiteral("im:teardown keep"),
                         QStringLiteral("hub:disposeMode")}));
        QCOMPARE(home.page->identityEpoch(), 1);
        QCOMPARE(home.page->leaseGuard().epoch(), leaseEpoch + 1);
        QVERIFY(registrar && registrar->isDisposed());
        QVERIFY(home.page->assistantBinding()->isDisposed());

        // Disposal runs once, also when the page is destroyed afterwards.
        home.trace->clear();
        home.page->dispose();
        home.page.reset();
        QVERIFY(home.trace->isEmpty());
    }

    void aPeoplePickerEndsWithThePage()
    {
        TracedHome home;
        home.page->start();
        PersonPickerPresenter* pickers = home.page->personPickers();
        QVERIFY(pickers);
        // The outer optional tells whether show() has returned, the inner one is its answer. An
        // empty outer value means the picker is still open; a filled outer value with an empty
        // inner one means it ended without a choice.
        std::optional<std::optional<QString>> shown;
        // Captures nothing and takes pointers as parameters, because a coroutine copies its
        // parameters into its frame but reaches captures through the lambda object. The target of
        // "out" must outlive the coroutine, which the wait after dispose() ensures when the test
        // passes.
        auto show = [](PersonPickerPresenter* presenter,
                       std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
            PersonPickerSources sources;
            sources.searchPeople = [](QString) { return readyTask(QList<ImPersonOption>()); };
            *out = co_await presenter->show(PersonPickerOptions{.mode = PersonPickerMode::group}, sources);
        };
        guardedStart(show(pickers, &shown));
        QVERIFY(pickers->current());
        QVERIFY(!shown);
        home.page->dispose();
        // dispose() has to complete the pending show() call. If it only hid the picker, the
        // coroutine would stay suspended and this wait would fail.
        QVERIFY(waitFor([&shown]() { return shown.has_value(); }));
        QCOMPARE(*shown, std::nullopt);
        // The presenter is still used after dispose(), so disposal closes the open picker but must
        // leave the presenter itself alive.
        QCOMPARE(pickers->current(), nullptr);
    }

    // start() must get through with a provider setting that cannot be parsed. It leaves out the
    // registry and the assistant factory, and the error screen is expected after the first frame
    // has been reported.
    void configurationErrorLeavesNoRegistryNorAssistantFactory()
    {
        TracedHome home(true, QStringLiteral("not-a-provider"));
        home.page->start();
        QVERIFY(!home.page->providerRegistry());
        QVERIFY(!home.page->assistantServiceFactory());
        home.page->firstFrameShown();
        QVERIFY(waitFor([&home]() { return home.page->screen() == HomePageState::kConfigErrorScreen; }));
        // The expected text comes from parsing the same raw value, so the test follows changes in
        // the wording and checks only that the page passes the parser's message on.
        QCOMPARE(home.page->configErrorText(),
                 std::get<VandrelProviderConfigError>(
                     VandrelProviderBuildConfig::parseRaw(QStringLiteral("not-a-provider")))
                     .message());
        QVERIFY(!home.trace->contains(QStringLiteral("steps:resolve crm")));
        QVERIFY(!home.trace->contains(QStringLiteral("steps:prime crm")));
        // The assistant cannot bind without a factory.
        QVERIFY_THROWS_EXCEPTION(
            StateError,
            awaitTask(home.page->assistantBinding()->switchPrincipalIdentity(
                AssistantPrincipalIdentity::create(QStringLiteral("s"), QStringLiteral("n"),
                                                   QStringLiteral("a")),
                PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("s")))));
    }

    void pausedFlushesAndResumedDrains_data()
    {
        QTest::addColumn<bool>("withReadCoordinator");
        QTest::newRow("with a read coordinator") << true;
        QTest::newRow("without one") << false;
    }

    // Hiding the window counts as a pause and showing it again as a resume. Each change of the
    // scripted activity should reach the fence and messaging within the signal, so those checks do
    // not wait.
    void pausedFlushesAndResumedDrains()
    {
        QFETCH(bool, withReadCoordinator);
        TracedHome home(withReadCoordinator);
        QWindow window;
        home.page->start();
        home.page->setWindow(&window);
        // Proves that setWindow() made the page call the activity factory; the later set() calls
        // go through this pointer.
        QVERIFY(home.activity);
        QVERIFY(home.page->viewingFence()->state().appResumed);
        home.trace->clear();

        // The clock stands still, so only the pause can write the line before the test ends.
        FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        ScopedClock scopedClock(clock);
        QTemporaryDir logRoot;
        LogStore store(logRoot.path());
        Log::attachStore(store);
        Log::i(QStringLiteral("home-test"), QStringLiteral("written at pause"));
        const QString dayFile = store.dayFilePath(clock.now());
        // A day file that does not exist yet cannot be opened and so counts as not holding the
        // line, which is the usual state before the pause.
        auto dayFileHasLine = [&dayFile]() {
            QFile file(dayFile);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("written at pause");
        };
        // Needed for the wait below to mean anything: a line already on disk would make it pass
        // without any flush.
        QVERIFY(!dayFileHasLine());

        home.activity->set(true, false);
        QVERIFY(!home.page->viewingFence()->state().appResumed);
        QCOMPARE(*home.trace,
                 withReadCoordinator ? QStringList{QStringLiteral("im:flushReads")} : QStringList());
        // The log may reach the disk after the signal has been handled, so this check waits while
        // the one on the list does not.
        QVERIFY(waitFor(dayFileHasLine));

        home.trace->clear();
        home.activity->set(true, true);
        QVERIFY(home.page->viewingFence()->state().appResumed);
        QCOMPARE(*home.trace,
                 withReadCoordinator ? QStringList{QStringLiteral("im:drainReads")} : QStringList());

        // Coming back refreshes nothing: no identity step runs.
        QVERIFY(!home.trace->contains(QStringLiteral("steps:resolve crm")));
        home.trace->clear();
        // The application goes to the back while its window stays visible. Nothing may be
        // recorded, so losing the foreground alone flushes no read reports.
        home.activity->set(false, true);
        QVERIFY(home.trace->isEmpty());
    }

    // The start's lookup of the stored sign-in fails half-way (here the developer's local hub
    // file is broken): the page ends on the login page, and the login page says that something
    // went wrong instead of showing an empty form as if nothing had been stored.
    void aFailedStartLookupShowsWhyOnTheLoginPage()
    {
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        // QVERIFY and QCOMPARE leave the function when they fail, so the variable is put back by a
        // scope guard and not by a last statement. Otherwise later tests would run with a deleted
        // directory as HOME.
        const auto restoreHome = qScopeGuard([&savedHome] { qputenv("HOME", savedHome); });
        const QString hubFile = HubConfig::localFilePath(home.path());
        QVERIFY(QDir().mkpath(QFileInfo(hubFile).path()));
        QFile file(hubFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // write() returns the number of bytes taken, 2 for "[]", so a failed preparation shows
        // here and not as a puzzling result on the login page.
        QCOMPARE(file.write("[]"), 2);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // The last argument selects the page's own identity steps. The recording ones answer
        // "unauthenticated" without reading the hub file, so the failure under test could not
        // occur.
        TracedHome traced(true, QStringLiteral("crm"), true);
        traced.page->start();
        traced.page->firstFrameShown();
        QVERIFY(waitFor([&traced]() { return traced.page->screen() == HomePageState::kLoginScreen; }));
        QVERIFY(traced.page->loginPage());
        QCOMPARE(traced.page->loginPage()->errorMessage(), LoginPageModel::kNetworkErrorText);
    }

    // A notification that arrives while the application runs refreshes the room list; a notice
    // (with the click when the push settings have it) comes only when the application is in front
    // and the user is not looking at that room already.
    void arrivingNotificationRules_data()
    {
        // The test branches on the situation text. "viewing" and "viewing unfocused" share a
        // prefix and differ by suffix, while "other room" matches no branch and so keeps the state
        // that start() left.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("trace");
        QTest::addColumn<bool>("notice");
        QTest::newRow("another room") << "other room" << QStringList{"im:refresh", "sound:click"} << true;
        QTest::newRow("sound off") << "sound off" << QStringList{"im:refresh"} << true;
        QTest::newRow("the room on screen") << "viewing" << QStringList{"im:refresh"} << false;
        QTest::newRow("the room shown, window not focused")
            << "viewing unfocused" << QStringList{"im:refresh", "sound:click"} << true;
        QTest::newRow("application not in front") << "paused" << QStringList{"im:refresh"} << false;
    }

    void arrivingNotificationRules()
    {
        QFETCH(QString, situation);
        TracedHome home;
        home.page->start();
        ViewingFence* fence = home.page->viewingFence();
        if (situation.startsWith(QLatin1String("viewing"))) {
            // Both calls are needed for the user to count as looking at the room: messaging is the
            // active area, and the displayed room is "r1", the same one the event below names.
            fence->setImActive(true);
            fence->setDisplayedRoom(QStringLiteral("r1"));
            if (situation.endsWith(QLatin1String("unfocused")))
                fence->setWindowState(false, true);
        } else if (situation == QLatin1String("paused")) {
            fence->setAppResumed(false);
        } else if (situation == QLatin1String("sound off")) {
            // The user turned the sound of notifications off; the registrar reads it on activation.
            awaitTask(home.storage->write(PushRegistrar::kSoundKey, QStringLiteral("0")));
            awaitTask(home.page->pushRegistrar()->activate(
                ImClient::leaseOnly(QStringLiteral("http://127.0.0.1:9/im"), RoomClientMetadata::fallback()),
                QStringLiteral("staff:7"), nullptr));
            QVERIFY(!home.page->pushRegistrar()->settings().soundEnabled);
        }
        QSignalSpy notices(home.page.get(), &HomePageState::noticeRequested);
        home.trace->clear();
        // Emitting the registrar's signal directly replaces a push from the platform. With opened
        // = false it means that the notification arrived but was not clicked.
        Q_EMIT home.page->pushRegistrar()->notificationEvents(
            PushNotificationEvent{.intent = NotificationIntent{.eventId = QStringLiteral("e1"),
                                                               .roomId = QStringLiteral("r1"),
                                                               .messageId = 11,
                                                               .roomSeq = 3},
                                  .opened = false});
        // Compared right after the signal, so the handling must be synchronous. The order counts
        // as well: the room list is refreshed before the click sounds.
        QTEST(*home.trace, "trace");
        QFETCH(bool, notice);
        QCOMPARE(notices.size(), notice ? 1 : 0);
        if (notice) {
            QCOMPARE(notices.front().at(0).toString(), QStringLiteral("你有一条新消息"));
            QCOMPARE(notices.front().at(1).toInt(), 4000);
        }
        // An arrival alone must not make the page navigate. The next test sends the same intent
        // with opened = true and expects it to be kept.
        QVERIFY(!home.page->notificationCoordinator()->pendingIntent());
    }

    // Only start() has run, so no sign-in lookup has taken place and the room cannot be opened
    // yet. The clicked intent must be held as pending and not dropped.
    void pushOpenedNotificationWaitsInTheCoordinator()
    {
        TracedHome home;
        home.page->start();
        PushNotificationEvent event{.intent = NotificationIntent{.eventId = QStringLiteral("e1"),
                                                                 .roomId = QStringLiteral("r1"),
                                                                 .messageId = 11,
                                                                 .roomSeq = 3},
                                    .opened = true};
        Q_EMIT home.page->pushRegistrar()->notificationEvents(event);
        QVERIFY(home.page->notificationCoordinator()->pendingIntent());
        QCOMPARE(home.page->notificationCoordinator()->pendingIntent()->roomId, QStringLiteral("r1"));
    }

private:
    QTemporaryDir m_root;
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// here, after the class definition.
QTEST_MAIN(TestHomePageState)
#include "tst_home_page_state.moc"
