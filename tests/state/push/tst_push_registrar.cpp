// The push registrar against the loopback IM service and its push registry, with the host's
// answers scripted, secure storage in memory and its timers on the fake clock.

#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_im_service.h"
#include "in_memory_secure_storage.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "records/im/push_lease_journal.h"
#include "records/im/room_client_metadata.h"
#include "state/push/push_platform_bridge.h"
#include "state/push/push_registrar.h"
#include "test_wait.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using State = PushRegistrationState;

namespace {

const RoomClientMetadata kPushMetadata = RoomClientMetadata::create(7, {}, QStringLiteral("1.4.2"));
const QString kIdentityA = QStringLiteral("ns-alice");
const QString kIdentityB = QStringLiteral("ns-bob");
const QString kUpsertPath = QStringLiteral("/im/push.installation.upsert");
const QString kLeaseRevokePath = QStringLiteral("/im/push.installation.revoke.lease");

// The host end, scripted: answers prepare with `snapshot` at once.
class ScriptedPushBridge final : public PushPlatformBridge {
public:
    PushDeviceSnapshot snapshot;
    // Counts how often the registrar asked the host; the tests read it to tell whether a retry
    // ran.
    int prepares = 0;
    bool disposed = false;
    QList<qint64> presented;

    QCoro::Task<PushDeviceSnapshot> prepare(bool) override
    {
        ++prepares;
        return readyTask(snapshot);
    }
    QCoro::Task<> dispose() override
    {
        disposed = true;
        co_return;
    }
    QCoro::Task<> presentNotification(LocalMessageNotification notification) override
    {
        presented.append(notification.messageId);
        co_return;
    }
};

// The defaults describe a device that can register: configured, permission granted and a token at
// hand. Passing std::nullopt gives one that stays in the retry state, which several tests use to
// keep the service out of play.
PushDeviceSnapshot readyDevice(std::optional<QString> token = QStringLiteral("tok-device"))
{
    PushDeviceSnapshot snapshot;
    snapshot.packageId = QStringLiteral("com.tolbrine.vandrel");
    snapshot.permission = PushPermissionState::granted;
    snapshot.configured = true;
    snapshot.token = std::move(token);
    return snapshot;
}

// Events made with one id differ only in `opened`, which lets a test show that repeats are
// recognised by id alone.
PushNotificationEvent pushEvent(const QString& eventId, bool opened)
{
    return PushNotificationEvent{.intent = NotificationIntent{.eventId = eventId,
                                                              .roomId = QStringLiteral("r1"),
                                                              .messageId = 1,
                                                              .roomSeq = 1},
                                 .opened = opened};
}

// Members are built from top to bottom, and later ones lean on earlier ones: the bearer client is
// given a plain pointer to the token cache, and both clients take their address from the service.
// The storage is held by the fixture as well as by the registrar, so a restart finds what was
// written before.
struct RegistrarFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    FakeImService service;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    std::unique_ptr<ServiceTokenCache> tokens = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client =
        ImClient::bearer(service.url(QStringLiteral("/im")).toString(), kPushMetadata, tokens.get());
    std::shared_ptr<ImClient> leaseClient =
        ImClient::leaseOnly(service.url(QStringLiteral("/im")).toString(), kPushMetadata);
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    // Not owned: the registrar owns the bridge, so this pointer is only good until the registrar
    // is reset, and restart sets it anew.
    ScriptedPushBridge* bridge = nullptr;
    std::unique_ptr<PushRegistrar> registrar;
    QList<PushNotificationEvent> forwarded;

    RegistrarFixture()
    {
        Log::resetForTesting();
        service.servePushRegistry();
        restart();
    }
    ~RegistrarFixture()
    {
        // The registrar goes first and the queue is drained after it, so work it left behind still
        // finds the service, the storage and `forwarded`. That list is declared after the
        // registrar and would otherwise be destroyed before it.
        registrar.reset();
        drainEvents();
        Log::resetForTesting();
    }

    // A new registrar over the same secure storage, as after a restart of the application.
    void restart(PushDeviceSnapshot device = readyDevice())
    {
        registrar.reset();
        auto made = std::make_unique<ScriptedPushBridge>();
        bridge = made.get();
        bridge->snapshot = std::move(device);
        registrar = std::make_unique<PushRegistrar>(storage, std::move(made));
        // The registrar is also the context object, so the connection ends with it and a restart
        // does not double the events.
        QObject::connect(registrar.get(), &PushRegistrar::notificationEvents, registrar.get(),
                         [this](const PushNotificationEvent& event) { forwarded.append(event); });
    }

    // Returning from here does not mean registered: the exchange with the service may still be
    // running, so tests wait for the state.
    void activate(const QString& identity) { awaitTask(registrar->activate(client, identity, leaseClient)); }
    bool waitForState(State state)
    {
        return waitFor([&] { return registrar->registrationState() == state; });
    }
    int upserts() const { return int(service.http.requestsTo("POST", kUpsertPath).size()); }
    // Parsed anew from the stored text at each call, so it shows what a restart would find. A
    // missing value is read as empty text.
    PushLeaseJournal journal() const
    {
        return PushLeaseJournal::fromStoredText(
            storage->value(PushRegistrar::kJournalKey).value_or(QString()));
    }
    QString instanceId() const { return storage->value(PushRegistrar::kInstanceIdKey).value_or(QString()); }
};

} // namespace

class TestPushRegistrar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registersTheSignedInInstallation();
    void hostAnswersDecideTheOutcome_data();
    void hostAnswersDecideTheOutcome();
    void retriesBackOffOnTheClock();
    void serviceRefusalsRetryOrRest_data();
    void serviceRefusalsRetryOrRest();
    void tokenChangesRegisterAgainOnlyWhenNew();
    void notificationsAreForwardedOncePerEvent();
    void ownNotificationsOnlyForTheActiveIdentity();
    void signOutRevokesTheInstallation_data();
    void signOutRevokesTheInstallation();
    void earlierIdentitiesAreRevokedAfterARestart();
    void unavailableSecureStorageRetriesWithoutSending();
    void disposeStopsEverything();
};

void TestPushRegistrar::registersTheSignedInInstallation()
{
    RegistrarFixture f;
    // The fixture has already built the registrar, so this passes only if the setting is read at
    // activation or later.
    f.storage->setValue(PushRegistrar::kSoundKey, QStringLiteral("0"));
    // The spaces must not change the hash: the journal below is expected under the plain identity.
    f.activate(QStringLiteral("  ") + kIdentityA + QStringLiteral(" "));
    QVERIFY(f.waitForState(State::registered));
    QCOMPARE(f.upserts(), 1);
    const Json body = f.service.http.requestsTo("POST", kUpsertPath).constFirst().json();
    QCOMPARE(QString::fromStdString(body["app_instance_id"].get<std::string>()), f.instanceId());
    QVERIFY(f.instanceId().contains(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))));
    Json rest = body;
    // The id and the lease have no fixed value here and are checked apart. The rest is compared as
    // text, so the order of the keys counts too.
    rest.erase("app_instance_id");
    rest.erase("revoke_lease");
    QCOMPARE(QString::fromStdString(rest.dump()),
             QStringLiteral(R"({"platform":"macos","provider":"apns","token":"tok-device",)"
                            R"("package_id":"com.tolbrine.vandrel","environment":"production",)"
                            R"("notification_sound_enabled":false})"));
    QCOMPARE(f.registrar->settings().soundEnabled, false);

    // The journal names the identity by hash only and holds the one confirmed lease.
    const QString lease = QString::fromStdString(body["revoke_lease"].get<std::string>());
    QVERIFY(isPushRevokeLease(lease));
    PushLeaseJournal expected;
    // Equality with a whole journal also rules out a second identity, a second lease or a pending
    // revoke.
    expected.put(pushIdentityHash(kIdentityA), PushLeaseJournalEntry{.candidateLeases = {lease}});
    QCOMPARE(f.journal(), expected);
    QVERIFY(!f.storage->value(PushRegistrar::kJournalKey)->contains(kIdentityA));
    QCOMPARE(f.registrar->providerReady(), std::optional<bool>(true));
}

// Enum values travel as int and are cast back in the test. The last column separates outcomes
// reached before anything was sent (0) from those that follow an answer of the service (1).
void TestPushRegistrar::hostAnswersDecideTheOutcome_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<int>("permission");
    QTest::addColumn<std::optional<QString>>("token");
    QTest::addColumn<bool>("providerReady");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("upserts");
    using P = PushPermissionState;
    const std::optional<QString> token = QStringLiteral("tok");
    QTest::newRow("not configured") << false << int(P::granted) << token << true
                                    << int(State::platformUnconfigured) << 0;
    // A token does not help here: of the permission values tried, only a denial keeps the
    // registrar from sending, as the next two rows show.
    QTest::newRow("denied") << true << int(P::denied) << token << true << int(State::permissionDenied) << 0;
    QTest::newRow("not determined with token")
        << true << int(P::notDetermined) << token << true << int(State::registered) << 1;
    QTest::newRow("unavailable with token")
        << true << int(P::unavailable) << token << true << int(State::registered) << 1;
    // Ends in the same state as the first row by another way: here the upsert is sent, and the
    // service's own answer says the provider is not ready.
    QTest::newRow("provider not ready")
        << true << int(P::granted) << token << false << int(State::platformUnconfigured) << 1;
    QTest::newRow("blank token") << true << int(P::granted) << std::optional<QString>(QStringLiteral(" "))
                                 << true << int(State::retryScheduled) << 0;
}

void TestPushRegistrar::hostAnswersDecideTheOutcome()
{
    QFETCH(bool, configured);
    QFETCH(int, permission);
    QFETCH(std::optional<QString>, token);
    QFETCH(bool, providerReady);
    QFETCH(int, state);
    RegistrarFixture f;
    PushDeviceSnapshot device = readyDevice(token);
    device.configured = configured;
    device.permission = PushPermissionState(permission);
    f.restart(device);
    f.service.setPushProviderReady(providerReady);
    f.activate(kIdentityA);
    QVERIFY(f.waitForState(State(state)));
    QTEST(f.upserts(), "upserts");
    // Resting states stay put: no timer brings the registrar back by itself.
    const int prepares = f.bridge->prepares;
    if (State(state) != State::retryScheduled) {
        // 300 s is more than the longest retry delay of 120 s, so a timer left running would have
        // fired.
        f.clock.advance(300s);
        drainEvents();
        QCOMPARE(f.bridge->prepares, prepares);
    }
}

void TestPushRegistrar::retriesBackOffOnTheClock()
{
    RegistrarFixture f;
    f.restart(readyDevice(std::nullopt));
    f.activate(kIdentityA);
    QCOMPARE(f.registrar->registrationState(), State::retryScheduled);
    QCOMPARE(f.bridge->prepares, 1);
    // The delay doubles from 2 s: 2, 4, 8, 16, 32, 64. The next would be 128 s and is cut to 120
    // s, where it stays.
    const QList<std::chrono::milliseconds> delays = {2s, 4s, 8s, 16s, 32s, 64s, 120s, 120s, 120s};
    for (const std::chrono::milliseconds delay : delays) {
        const int before = f.bridge->prepares;
        f.clock.advance(delay - 1ms);
        QCOMPARE(f.bridge->prepares, before);
        f.clock.advance(1ms);
        QCOMPARE(f.bridge->prepares, before + 1);
    }
    // A token at last: the next retry registers, and no timer is left behind.
    f.bridge->snapshot = readyDevice();
    f.clock.advance(120s);
    QVERIFY(f.waitForState(State::registered));
    QCOMPARE(PushRegistrar::retryDelay(0), 2000ms);
    // Doubling 2000 ms thirty times gives about 2.1 million million, far beyond 32 bits. A large
    // retry count must still end at the cap and not wrap.
    QCOMPARE(PushRegistrar::retryDelay(30), 120000ms);
}

void TestPushRegistrar::serviceRefusalsRetryOrRest_data()
{
    QTest::addColumn<Reply>("refusal");
    QTest::addColumn<int>("afterRefusal");
    QTest::addColumn<int>("upsertsAfterTwoSeconds");
    QTest::newRow("rate limited") << Reply::json(429, R"({"error":"slow down","code":"RATE_LIMITED"})")
                                  << int(State::retryScheduled) << 2;
    QTest::newRow("server error") << Reply::json(503, R"({"error":"down"})") << int(State::retryScheduled)
                                  << 2;
    QTest::newRow("bad request") << Reply::json(400, R"({"error":"bad","code":"BAD_REQUEST"})")
                                 << int(State::platformUnconfigured) << 1;
    // Status 200 alone is not enough: an answer without an installation id is treated as a failed
    // attempt and retried.
    QTest::newRow("no installation id")
        << Reply::json(200, R"({"provider_ready":true})") << int(State::retryScheduled) << 2;
}

void TestPushRegistrar::serviceRefusalsRetryOrRest()
{
    QFETCH(Reply, refusal);
    QFETCH(int, afterRefusal);
    RegistrarFixture f;
    // The queued reply serves one request. The retry then gets the registry's normal answer, which
    // is why it can reach registered.
    f.service.http.enqueue("POST", kUpsertPath, refusal);
    f.activate(kIdentityA);
    QVERIFY(f.waitForState(State(afterRefusal)));
    QCOMPARE(f.upserts(), 1);
    f.clock.advance(2s);
    // An expected retry is waited for. In the resting case there is nothing to wait for, so the
    // queue is drained to let an unwanted request show up.
    if (State(afterRefusal) == State::retryScheduled)
        QVERIFY(f.waitForState(State::registered));
    else
        drainEvents();
    QTEST(f.upserts(), "upsertsAfterTwoSeconds");
    // The retry sent the lease the refused attempt had prepared: the service may hold it.
    const QList<FakeHttpServer::Request> sent = f.service.http.requestsTo("POST", kUpsertPath);
    QCOMPARE(sent.constLast().json()["revoke_lease"].dump(), sent.constFirst().json()["revoke_lease"].dump());
}

void TestPushRegistrar::tokenChangesRegisterAgainOnlyWhenNew()
{
    RegistrarFixture f;
    Q_EMIT f.bridge->tokenChanged(QStringLiteral("tok-early"));
    drainEvents();
    QCOMPARE(f.bridge->prepares, 0);
    f.activate(kIdentityA);
    QVERIFY(f.waitForState(State::registered));
    Q_EMIT f.bridge->tokenChanged(QStringLiteral(" tok-device "));
    drainEvents();
    QCOMPARE(f.bridge->prepares, 1);
    // The snapshot changes before the signal, because the registrar asks the host again and
    // prepare answers from it.
    f.bridge->snapshot = readyDevice(QStringLiteral("tok-new"));
    Q_EMIT f.bridge->tokenChanged(QStringLiteral("tok-new"));
    // Both conditions are needed: the state may still read registered from the first round, and
    // the count can reach two before the answer is in.
    QVERIFY(
        waitFor([&] { return f.upserts() == 2 && f.registrar->registrationState() == State::registered; }));
    QCOMPARE(f.service.pushInstallation(f.instanceId())->token, QStringLiteral("tok-new"));
    // Unlike a repeated token, a change of the host's state registers again even though the token
    // is the same.
    Q_EMIT f.bridge->stateChanged();
    QVERIFY(
        waitFor([&] { return f.upserts() == 3 && f.registrar->registrationState() == State::registered; }));
}

void TestPushRegistrar::notificationsAreForwardedOncePerEvent()
{
    RegistrarFixture f;
    // Without a token there is no traffic with the service; forwarding needs an active identity,
    // not a finished registration.
    f.restart(readyDevice(std::nullopt));
    f.activate(kIdentityA);
    Q_EMIT f.bridge->notificationEvent(pushEvent(QStringLiteral("ev-1"), false));
    Q_EMIT f.bridge->notificationEvent(pushEvent(QStringLiteral("ev-1"), true));
    Q_EMIT f.bridge->notificationEvent(pushEvent(QStringLiteral("ev-2"), true));
    // The second ev-1 is dropped although it says `opened` and the first did not: the id alone
    // decides, and the first event wins.
    QCOMPARE(f.forwarded.size(), 2);
    QCOMPARE(f.forwarded[0], pushEvent(QStringLiteral("ev-1"), false));
    QCOMPARE(f.forwarded[1], pushEvent(QStringLiteral("ev-2"), true));
    // Fills the memory of seen ids with new ones, which pushes out ev-1. It is then forwarded
    // again as if new.
    for (int index = 0; index < PushRegistrar::kRememberedEventLimit; ++index)
        Q_EMIT f.bridge->notificationEvent(pushEvent(QStringLiteral("other-%1").arg(index), false));
    QCOMPARE(f.forwarded.size(), 2 + PushRegistrar::kRememberedEventLimit);
    Q_EMIT f.bridge->notificationEvent(pushEvent(QStringLiteral("ev-1"), true));
    QCOMPARE(f.forwarded.size(), 3 + PushRegistrar::kRememberedEventLimit);
    // This id must come from the loop, so the limit has to be at least 256. Lowering it below that
    // breaks this step, as other-255 would be new.
    Q_EMIT f.bridge->notificationEvent(pushEvent(QStringLiteral("other-255"), true));
    QCOMPARE(f.forwarded.size(), 3 + PushRegistrar::kRememberedEventLimit);

    awaitTask(f.registrar->deactivate(nullptr, f.leaseClient));
    Q_EMIT f.bridge->notificationEvent(pushEvent(QStringLiteral("ev-new"), true));
    QCOMPARE(f.forwarded.size(), 3 + PushRegistrar::kRememberedEventLimit);
}

// The library's own notifications reach the host only while an identity is active, as pushed
// ones reach only it.
void TestPushRegistrar::ownNotificationsOnlyForTheActiveIdentity()
{
    RegistrarFixture f;
    f.restart(readyDevice(std::nullopt));
    const auto present = [&](qint64 messageId) {
        awaitTask(f.registrar->presentNotification(LocalMessageNotification{.title = QStringLiteral("设计部"),
                                                                            .roomId = QStringLiteral("r1"),
                                                                            .messageId = messageId,
                                                                            .roomSeq = messageId}));
    };
    // Messages 1, 2 and 3 go out before, during and after the active time, and just 2 reaches the
    // host. Nothing is kept back for later: 1 does not appear after activation.
    present(1);
    f.activate(kIdentityA);
    present(2);
    awaitTask(f.registrar->deactivate(nullptr, f.leaseClient));
    present(3);
    QCOMPARE(f.bridge->presented, QList<qint64>{2});
}

void TestPushRegistrar::signOutRevokesTheInstallation_data()
{
    QTest::addColumn<bool>("activated");
    QTest::addColumn<bool>("withBearer");
    QTest::addColumn<QString>("revokePath");
    QTest::newRow("by lease") << true << false << kLeaseRevokePath;
    QTest::newRow("by bearer when the lease is refused")
        << true << true << QStringLiteral("/im/push.installation.revoke");
    QTest::newRow("never activated") << false << false << QString();
}

void TestPushRegistrar::signOutRevokesTheInstallation()
{
    QFETCH(bool, activated);
    QFETCH(bool, withBearer);
    QFETCH(QString, revokePath);
    RegistrarFixture f;
    if (activated) {
        f.activate(kIdentityA);
        QVERIFY(f.waitForState(State::registered));
    }
    // A 200 with `revoked` false is a refusal. The registrar must read the body, not just the
    // status, to go on to the bearer revoke.
    if (withBearer)
        f.service.http.enqueue("POST", kLeaseRevokePath, Reply::json(200, R"({"revoked":false})"));
    f.service.http.clearRequests();
    QList<State> states;
    // Connected after the registration, so the list starts with the sign-out. Both steps are
    // expected even when nothing was ever activated.
    QObject::connect(f.registrar.get(), &PushRegistrar::changed, f.registrar.get(),
                     [&] { states.append(f.registrar->registrationState()); });
    std::shared_ptr<PushInstallationRevoker> bearer = withBearer ? f.client->capturePushRevoker() : nullptr;
    awaitTask(f.registrar->deactivate(bearer, f.leaseClient));
    QCOMPARE(states, (QList<State>{State::revoking, State::idle}));
    if (!activated) {
        QCOMPARE(f.service.http.requestCount(), 0);
        return;
    }
    QVERIFY(f.service.pushInstallation(f.instanceId())->revoked);
    QCOMPARE(f.service.http.requests().constLast().path, revokePath);
    // The revoke is settled; the leases stay so the identity's next registration adds beside them.
    const std::optional<PushLeaseJournalEntry> entry = f.journal().entry(pushIdentityHash(kIdentityA));
    QVERIFY(entry.has_value());
    QVERIFY(!entry->pendingGeneration);
    QCOMPARE(entry->candidateLeases.size(), 1);
}

void TestPushRegistrar::earlierIdentitiesAreRevokedAfterARestart()
{
    RegistrarFixture f;
    f.activate(kIdentityA);
    QVERIFY(f.waitForState(State::registered));
    const QString instance = f.instanceId();

    // Sign-out while the service cannot be reached: the revoke stays owed in the journal and
    // a lease sweep is scheduled.
    f.service.http.enqueue("POST", kLeaseRevokePath, Reply::json(503, R"({"error":"down"})"));
    // No bearer is given, so the failed lease revoke has no second way and stays open in the
    // journal.
    awaitTask(f.registrar->deactivate(nullptr, f.leaseClient));
    QVERIFY(!f.service.pushInstallation(instance)->revoked);
    QVERIFY(f.journal().entry(pushIdentityHash(kIdentityA))->pendingGeneration.has_value());

    // The application restarts over the same secure storage; the next identity signs in.
    f.restart();
    QCOMPARE(f.journal().entry(pushIdentityHash(kIdentityA))->pendingGeneration.has_value(), true);
    f.activate(kIdentityB);
    QVERIFY(f.waitForState(State::registered));
    QCOMPARE(f.instanceId(), instance);
    const QList<FakeHttpServer::Request> revokes = f.service.http.requestsTo("POST", kLeaseRevokePath);
    // One failed revoke at sign-out and one after the restart. The clock has not moved, so the
    // second comes from the activation of B and not from a timer.
    QCOMPARE(revokes.size(), 2);
    // The owed revoke went out before the new identity's registration.
    const QList<FakeHttpServer::Request> sent = f.service.http.requests();
    // -1 stands for not seen. The expected order is upsert A, failed revoke, revoke, upsert B;
    // counting these four alone, lastRevoke is 2 and lastUpsert is 3.
    qsizetype lastRevoke = -1;
    qsizetype lastUpsert = -1;
    for (qsizetype index = 0; index < sent.size(); ++index) {
        if (sent[index].path == kLeaseRevokePath)
            lastRevoke = index;
        if (sent[index].path == kUpsertPath)
            lastUpsert = index;
    }
    QVERIFY(lastRevoke >= 0 && lastRevoke < lastUpsert);

    // Only the new identity is left in the journal.
    const PushLeaseJournal journal = f.journal();
    QCOMPARE(journal.entries.size(), 1);
    QCOMPARE(journal.entries.constFirst().first, pushIdentityHash(kIdentityB));
    // Both identities share this one installation, which is why the order above matters: B's
    // upsert comes after A's revoke and leaves it live.
    QCOMPARE(f.service.pushInstallation(instance)->revoked, false);
}

void TestPushRegistrar::unavailableSecureStorageRetriesWithoutSending()
{
    RegistrarFixture f;
    // Just the journal fails. The lease has to be on record there before it is sent, or the
    // service could hold a lease that a later sign-out knows nothing of; so nothing may go out.
    f.storage->failKey(PushRegistrar::kJournalKey, InMemorySecureStorage::Kind::unavailable);
    f.activate(kIdentityA);
    QVERIFY(f.waitForState(State::retryScheduled));
    QCOMPARE(f.upserts(), 0);
    f.storage->clearFailures();
    f.clock.advance(2s);
    QVERIFY(f.waitForState(State::registered));
    QCOMPARE(f.upserts(), 1);
}

void TestPushRegistrar::disposeStopsEverything()
{
    RegistrarFixture f;
    f.restart(readyDevice(std::nullopt));
    f.activate(kIdentityA);
    QCOMPARE(f.registrar->registrationState(), State::retryScheduled);
    f.registrar->dispose();
    // Nothing is awaited here, so the queue is drained to let the bridge's own dispose run.
    drainEvents();
    QVERIFY(f.bridge->disposed);
    const int prepares = f.bridge->prepares;
    // The registrar object lives on and still owns the bridge, so these signals can be sent; they
    // must have no effect.
    Q_EMIT f.bridge->tokenChanged(QStringLiteral("tok-late"));
    Q_EMIT f.bridge->notificationEvent(pushEvent(QStringLiteral("ev-late"), true));
    f.clock.advance(300s);
    drainEvents();
    QCOMPARE(f.bridge->prepares, prepares);
    QVERIFY(f.forwarded.isEmpty());
    // Disposal leaves the state as it was, and activating afterwards neither changes it nor
    // reaches the service.
    QCOMPARE(f.registrar->registrationState(), State::retryScheduled);
    awaitTask(f.registrar->activate(f.client, kIdentityB, f.leaseClient));
    QCOMPARE(f.registrar->registrationState(), State::retryScheduled);
    QCOMPARE(f.service.http.requestCount(), 0);
}

QTEST_MAIN(TestPushRegistrar)
#include "tst_push_registrar.moc"
