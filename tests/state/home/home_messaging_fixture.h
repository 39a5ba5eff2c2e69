/*
 * Wires a home page's messaging session to a loopback server and logs what it asks of the page.
 * The kit's constructor signs an identity in, builds the push registrar and the notification
 * coordinator, and then builds the wiring from a table of callbacks that a test may alter. A test
 * queues a room list, calls `setup` on the wiring or `setUpLoaded`, and reads the counters,
 * `trace` and stored files. The wiring and the notification coordinator reach each other through
 * the kit, so both have to exist before a notification is opened, and teardown runs before either
 * is released.
 */
#pragma once

// The home page's messaging session over the loopback IM service, as the page wires it: a
// signed-in CRM identity with the IM capability, its service tokens, the page's notification
// coordinator, push registrar and viewing fence, and a record of what the session asks of the
// page (badge counts, notices, rebuilds). Every timer runs on a fake clock.
#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_im_service.h"
#include "in_memory_secure_storage.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "net/token/service_token_cache.h"
#include "records/identity/me.h"
#include "state/home/home_messaging_session.h"
#include "state/messaging/im_directory_store.h"
#include "state/messaging/notification_coordinator.h"
#include "state/messaging/viewing_fence.h"
#include "state/push/push_platform_bridge.h"
#include "state/push/push_registrar.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_store_test_support.h"
#include "test_wait.h"

#include <QFileInfo>

#include <chrono>
#include <memory>

namespace vandrel::testing::homeim {

using namespace vandrel::testing::roomlist;
using HomeReply = FakeHttpServer::Reply;

// A host end that never configures push.
class QuietPushBridge final : public PushPlatformBridge {
public:
    // Returns a default snapshot whatever it is asked, without contacting any platform service.
    QCoro::Task<PushDeviceSnapshot> prepare(bool) override { co_return PushDeviceSnapshot{}; }
    QCoro::Task<> dispose() override { co_return; }
};

inline Me homeImMe(const QString& sub, bool withIm = true)
{
    // `mid(6)` drops the six characters of "staff:", so "staff:7" gives staff id 7; a rest that is
    // not a number gives 0. The department name has blanks around it, so a test can tell whether
    // they were trimmed.
    return Me{.principal = Principal{.sub = sub,
                                     .principalType = QStringLiteral("staff"),
                                     .staffId = sub.mid(6).toLongLong(),
                                     .name = QStringLiteral("张三"),
                                     .depName = QStringLiteral(" 销售部 "),
                                     .lumadeckUserId = std::nullopt},
              .roles = {},
              .capabilities = Capabilities{.im = withIm, .lumadeck = false},
              .asrToken = std::nullopt};
}

// Members are destroyed in reverse order, so the clock and the server declared near the top
// outlast the wiring, the coordinator and the registrar.
struct HomeMessagingKit {
    ScratchRoot root;
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC)};
    ScopedClock scopedClock{clock};
    FakeImService service;
    // One fetcher serves every token cache that `signIn` makes, so it sees the token requests of
    // all identities in a test.
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    HomeIdentityMembers identity;
    ViewingFence fence;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::unique_ptr<PushRegistrar> registrar;
    std::unique_ptr<NotificationCoordinator> notifications;
    std::unique_ptr<HomeMessagingWiring> wiring;
    // What the session asked of the page.
    QStringList trace;
    QList<int> unreadCounts;
    QList<std::pair<QString, std::chrono::milliseconds>> notices;
    int notVisibleCalls = 0;
    int showMessagesCalls = 0;
    bool pageMounted = true;

    // `adjust` receives the finished source table and can replace any callback before the wiring
    // takes it over.
    explicit HomeMessagingKit(std::function<void(HomeMessagingSources&)> adjust = {})
    {
        Log::resetForTesting();
        service.http.useClock(clock);
        // These fallbacks answer requests that most tests do not script. The constructor sets none
        // for the room list, which tests queue with `enqueueList`.
        service.http.setFallback("GET", QStringLiteral("/im/history.paginate"),
                                 HomeReply::json(200, R"({"messages":[],"has_more":false})"));
        service.http.setFallback("GET", QStringLiteral("/im/member.list"), HomeReply::json(200, "[]"));
        // The avatar address has blanks around it and the signature is nothing but blanks, which
        // exercises the handling of untidy profile text.
        service.http.setFallback("GET", QStringLiteral("/im/profile.get"),
                                 HomeReply::json(200, Json{{"principal", kSelf.toStdString()},
                                                           {"avatar_url", " https://cdn.example.com/a.png "},
                                                           {"signature", "  "}}));
        // Comes before the wiring is built, so the session finds a complete identity from the
        // start.
        signIn(kSelf);
        registrar = std::make_unique<PushRegistrar>(storage, std::make_unique<QuietPushBridge>());
        // `wiring` is still null here and is looked up only when an intent is opened, which must
        // not happen before the constructor ends.
        notifications = std::make_unique<NotificationCoordinator>(
            [this](NotificationIntent intent, qint64 epoch) {
                return wiring->openNotificationIntent(std::move(intent), epoch);
            },
            [this]() { ++notVisibleCalls; });
        // Only room list requests enter `trace`, where they stand in order with the badge updates
        // and show which came first.
        QObject::connect(&service.http, &FakeHttpServer::requestReceived,
                         [this](const FakeHttpServer::Request& request) {
                             if (request.path.endsWith(QStringLiteral("/room.list.v2")))
                                 trace.append(QStringLiteral("GET room.list.v2"));
                         });
        HomeMessagingSources sources;
        sources.identity = &identity;
        sources.imConfig =
            ImConfig{.baseUrl = service.url(QStringLiteral("/im")).toString(), .devSession = {}};
        sources.notificationCoordinator = [this]() { return notifications.get(); };
        sources.pushRegistrar = [this]() { return registrar.get(); };
        sources.pushLeaseRevoker = [this]() {
            return ImClient::leaseOnly(service.url(QStringLiteral("/im")).toString(),
                                       RoomClientMetadata::fallback());
        };
        sources.viewingFence = [this]() { return &fence; };
        sources.setUnreadCount = [this](int count) {
            unreadCounts.append(count);
            // With what the notification coordinator knows at that moment.
            trace.append(QStringLiteral("unread=%1 imReady=%2").arg(count).arg(notifications->isImReady()));
        };
        sources.showMessages = [this]() { ++showMessagesCalls; };
        sources.mounted = [this]() { return pageMounted; };
        // Does nothing by default; a test interested in rebuilds supplies its own through
        // `adjust`.
        sources.rebuild = []() {};
        sources.showNotice = [this](const QString& text, std::chrono::milliseconds duration) {
            notices.append({text, duration});
        };
        if (adjust)
            adjust(sources);
        wiring = std::make_unique<HomeMessagingWiring>(std::move(sources));
    }

    ~HomeMessagingKit()
    {
        // Awaited while the coordinator, registrar and server still exist, because the session's
        // callbacks reach them. The check allows for a test that released the wiring itself.
        if (wiring)
            awaitTask(wiring->teardown(false));
        wiring.reset();
        notifications.reset();
        registrar.reset();
        // Lets events still queued by the released objects run while the clock and the server are
        // alive.
        drainEvents();
        Log::resetForTesting();
    }

    // The identity the page installed: a confirmed CRM identity with a stored session and its
    // service tokens, in a new epoch.
    void signIn(const QString& sub, bool withIm = true)
    {
        const Me me = homeImMe(sub, withIm);
        // Every sign-in opens a new epoch, even for the same subject, so work begun under the
        // earlier one can be recognized as stale. The constructor has already used one.
        ++identity.identityEpoch;
        identity.selectedProvider = BusinessProviderCode::crm;
        identity.principalNamespace = PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, sub);
        identity.me = me;
        identity.confirmedMe = me;
        identity.storedSession =
            StoredAppSession{.appSession = QStringLiteral("app-session"),
                             .identityApiUrl = service.url(QStringLiteral("/quorlin/api.do")).toString(),
                             .me = me};
        // Replaces and destroys the previous cache, so no token of the earlier identity is carried
        // over. The wiring is not told; the test has to run its setup or teardown itself.
        identity.serviceTokens = std::make_unique<ServiceTokenCache>(fetcher);
    }

    void enqueueList(const QList<ListedRoom>& rooms,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        // Each call queues one reply, so a test that expects a second load has to queue a second
        // list.
        service.http.enqueue("GET", QStringLiteral("/im/room.list.v2"),
                             HomeReply::json(200, roomListJson(rooms)).withInitialDelay(delay));
    }

    // Sets the session up and waits for its first load.
    void setUpLoaded(const QList<ListedRoom>& rooms)
    {
        // Queued first because `setup` begins the loading, and the request needs an answer waiting
        // for it.
        enqueueList(rooms);
        wiring->setup();
        // A failed `QVERIFY` returns from this helper only. The calling test runs on unless it
        // checks for the failure itself.
        QVERIFY(wiring->store());
        QVERIFY(waitFor([this]() { return wiring->ready()->isOpen(); }));
    }

    int roomListRequests() const
    {
        // Counts from the start of the kit, including the first load, so compare with an earlier
        // value to see new requests.
        return int(service.http.requestsTo("GET", QStringLiteral("/im/room.list.v2")).size());
    }

    QString cursorFile(const QString& sub) const
    {
        // The store is made only to ask for its path, so the test follows the same naming rule as
        // the session. `directoryFile` does likewise.
        return ImReadCursorStore(PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, sub))
            .filePath();
    }
    QString directoryFile(const QString& sub) const
    {
        return ImDirectoryStore(PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, sub))
            .filePath();
    }

    QStringList imLogLines() const
    {
        QStringList found;
        for (const QString& line : Log::pendingLinesForTesting()) {
            // Cuts everything up to the first blank, so "a b [im] c" becomes "b [im] c" and tests
            // need not match the leading field.
            if (line.contains(QStringLiteral(" [im] ")))
                found.append(line.mid(line.indexOf(QLatin1Char(' ')) + 1));
        }
        return found;
    }
};

} // namespace vandrel::testing::homeim
