/*
 * Ties the device hub link to the identity on the home page. openMode() gives the mode controller
 * a maker that ends in makeClient(). The client's callbacks come back here: snapshot frames go to
 * the truth store and from there to the offline cache, and refused credentials close the link or
 * clear what was stored. Each callback first checks that its identity is still current. Store
 * changes drive the chat feed through syncPraxenController(), for which listenToStore() has to be
 * called. The feed hangs on the mode's client, so it is taken down before the mode.
 */
#include "state/home/home_device_hub_wiring.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/serial_chain.h"
#include "net/token/service_ticket_providers.h"
#include "net/token/service_token_cache.h"
#include "state/devicehub/offline_cache_store.h"
#include "state/devicehub/praxen_chat_controller.h"
#include "state/devicehub/transcript_cache.h"
#include "state/session/lumadeck_legacy_credential_store.h"
#include "state/session/provider_credential_scope.h"

namespace vandrel {

namespace {

const QString kDeviceWiringLogTag = QStringLiteral("home.devicehub");
const QString kLumadeckHubAudience = QStringLiteral("lumadeck-hub");

// The projection id of a frame's payload when it is a whole number.
std::optional<qint64> wiringProjectionId(const Envelope& envelope)
{
    const Json* value = envelope.payloadField("projection_id");
    // A payload with 7 gives 7, while "7" or 7.5 gives nothing, and the caller then skips its
    // offline projection step.
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<qint64>();
}

// Each call reads the page's cache anew: a sign-out or a refresh replaces it under a live link.
QCoro::Task<std::optional<HubTicket>> wiringHubTicket(std::function<ServiceTokenCache*()> serviceTokens,
                                                      LumadeckModeCollaborators::StillCurrent stillCurrent)
{
    ServiceTokenCache* cache = serviceTokens ? serviceTokens() : nullptr;
    if (!cache)
        co_return std::nullopt;
    // The provider is a temporary that lives until the awaited expression ends, so the task it
    // returned can still use it.
    co_return co_await lumadeckHubTicketProvider(std::move(stillCurrent), cache)();
}

} // namespace

HomeDeviceHubWiring::HomeDeviceHubWiring(HomeDeviceHubSources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_truthStore(new TruthStore(this))
{
}

HomeDeviceHubWiring::~HomeDeviceHubWiring()
{
    // The store and the mode are children that QObject deletes after this body, when the members
    // are already gone. The connection is cut first so that no change signal runs into them, and
    // the feed is disposed while the mode still exists.
    stopListening();
    teardownPraxenChatFeed();
}

void HomeDeviceHubWiring::openMode()
{
    // A second call changes nothing while a mode exists; after disposeMode() it makes a new one.
    if (m_mode)
        return;
    LumadeckModeCollaborators collaborators = m_sources.modeCollaborators;
    const QPointer<HomeDeviceHubWiring> self(this);
    // Replaces any client maker the page put into the collaborators, as the truth store is
    // replaced below.
    collaborators.createHubClient = [self](const HubConfig& config,
                                           LumadeckModeCollaborators::StillCurrent current) {
        if (!self)
            throw StateError(QStringLiteral("Hub client cannot start without a provider lease"));
        return self->makeClient(config, std::move(current));
    };
    collaborators.truthStore = m_truthStore;
    m_mode = new LumadeckModeController(std::move(collaborators), this);
    // A purge an earlier run could not finish is finished before anything reads those folders.
    guardedStart(m_mode->finishPendingPurges(), "home.devicehub-pending-purges");
}

void HomeDeviceHubWiring::listenToStore(std::function<void()> changed)
{
    // Dropping the former connection first keeps a repeated call from reporting each change twice.
    stopListening();
    m_storeChanged = std::move(changed);
    m_storeSubscription = connect(m_truthStore, &TruthStore::changed, this,
                                  guarded([this]() { onStoreChanged(); }, "home.truth-store"));
}

void HomeDeviceHubWiring::stopListening()
{
    disconnect(m_storeSubscription);
    m_storeSubscription = {};
    m_storeChanged = nullptr;
}

void HomeDeviceHubWiring::disposeMode()
{
    teardownPraxenChatFeed();
    if (!m_mode)
        return;
    // Disposed first and then deleted at once, not on a later event loop turn, so a following
    // openMode() starts from nothing.
    m_mode->dispose();
    delete m_mode.data();
}

OfflineCacheStore* HomeDeviceHubWiring::offlineStore() const
{
    // Null without an active mode. Callers test for it and then skip the offline step, while the
    // truth store is still updated.
    return m_mode && m_mode->isActive() ? m_mode->offlineStore() : nullptr;
}

std::unique_ptr<HubClient>
HomeDeviceHubWiring::makeClient(const HubConfig& config, LumadeckModeCollaborators::StillCurrent stillCurrent)
{
    const std::optional<ProviderRuntimeLease> lease =
        m_sources.leaseGuard ? m_sources.leaseGuard->currentLease() : std::nullopt;
    if (!lease)
        throw StateError(QStringLiteral("Hub client cannot start without a provider lease"));
    // Freezes the identity this client is made for. isClientStepCurrent() later compares each part
    // with the present one before a rejection may change anything.
    ClientStep step{.epoch = m_sources.identityEpoch ? m_sources.identityEpoch() : 0,
                    .lease = *lease,
                    .principalNamespace =
                        m_sources.principalNamespace ? m_sources.principalNamespace() : std::nullopt,
                    .config = config,
                    .stillCurrent = stillCurrent,
                    .hasTicketProvider = false};

    // Without a token cache now, the link says hello with the configuration's own token.
    HubTicketProvider tickets;
    if (m_sources.serviceTokens && m_sources.serviceTokens()) {
        // Records which kind of credential the link started with. onAuthRejected() uses it to tell
        // a refused ticket from a refused configuration token.
        step.hasTicketProvider = true;
        tickets = [serviceTokens = m_sources.serviceTokens, stillCurrent]() {
            return wiringHubTicket(serviceTokens, stillCurrent);
        };
    }
    const QPointer<TruthStore> truth(m_truthStore);
    // Once the store is gone the answer is false, so a client that outlives it can neither control
    // nor observe a device.
    DeviceCheck canControl = [truth](const QString& deviceId) {
        return truth && truth->canControlDevice(deviceId);
    };
    DeviceCheck canObserve = [truth](const QString& deviceId) {
        return truth && truth->canObserveDevice(deviceId);
    };
    std::unique_ptr<HubClient> client =
        m_sources.makeHubClient ? m_sources.makeHubClient(config, std::move(canControl),
                                                          std::move(canObserve), std::move(tickets))
                                : std::make_unique<HubClient>(config, std::move(canControl),
                                                              std::move(canObserve), std::move(tickets));

    const QPointer<HomeDeviceHubWiring> self(this);
    // The callback is held by the client itself, so it refers to the client weakly and does not
    // extend its life.
    const QPointer<HubClient> clientRef(client.get());
    client->connect(
        [self, step, clientRef]() {
            if (!self || !self->mounted() || !step.stillCurrent())
                return;
            guardedStart(self->onAuthRejected(step, clientRef), "home.devicehub-auth-rejected");
        },
        [self, stillCurrent](const Envelope& envelope) {
            if (self)
                self->onSnapshotFrame(stillCurrent, envelope);
        },
        [self, stillCurrent](const QString& token) {
            if (self)
                self->onTokenInvalid(stillCurrent, token);
        });
    return client;
}

QCoro::Task<> HomeDeviceHubWiring::leaveIdentity(std::optional<PrincipalCacheNamespace> principalNamespace)
{
    teardownPraxenChatFeed();
    const QPointer<LumadeckModeController> mode(m_mode);
    if (!mode)
        co_return;
    // A namespace names whose data the mode has to purge. Without one there is nothing to name, so
    // the mode is only suspended.
    if (principalNamespace)
        co_await mode->purgeAll(std::move(*principalNamespace));
    else
        co_await mode->suspend();
}

void HomeDeviceHubWiring::onSnapshotFrame(const LumadeckModeCollaborators::StillCurrent& stillCurrent,
                                          const Envelope& envelope)
{
    if (!mounted() || !stillCurrent())
        return;
    // Only a begin frame without a device id opens a projection of the whole device list. An id of
    // 0 or below, or none, leaves offline cache and transcripts as they are.
    if (envelope.kind == QLatin1String("projection_begin") && envelope.deviceId.isEmpty()) {
        const std::optional<qint64> projectionId = wiringProjectionId(envelope);
        if (projectionId && *projectionId > 0) {
            if (OfflineCacheStore* offline = offlineStore())
                offline->beginProjection(*projectionId);
            TranscriptCache::shared().retainProjectedDevices({});
        }
    }
    // The store decides first: a frame it does not accept is neither drawn nor saved.
    if (!m_truthStore->applyFullSnapshot(envelope))
        return;
    // If applying the frame emits changed, the listeners run inside that call and may end the
    // identity. It is asked again so that nothing is saved for one that has left.
    if (!stillCurrent())
        return;
    rebuild();
    if (envelope.kind == QLatin1String("full_snapshot") && envelope.payload) {
        if (OfflineCacheStore* offline = offlineStore())
            guardedStart(offline->saveSnapshot(envelope.deviceId, *envelope.payload),
                         "home.devicehub-save-snapshot");
        return;
    }
    if (envelope.kind == QLatin1String("projection_end")) {
        // Read after the store has taken the end frame. If it then names devices A and B, a frame
        // with id 12 commits projection 12 with exactly A and B.
        const QSet<QString> projected = m_truthStore->projectedDeviceIds();
        TranscriptCache::shared().retainProjectedDevices(projected);
        if (const std::optional<qint64> projectionId = wiringProjectionId(envelope)) {
            if (OfflineCacheStore* offline = offlineStore())
                guardedStart(offline->commitProjection(*projectionId, projected), "home.devicehub-commit");
        }
    }
}

void HomeDeviceHubWiring::onTokenInvalid(const LumadeckModeCollaborators::StillCurrent& stillCurrent,
                                         const QString& token)
{
    if (!stillCurrent())
        return;
    // The refused token goes along, so the cache can tell it from a newer one fetched in the
    // meantime.
    if (ServiceTokenCache* cache = m_sources.serviceTokens ? m_sources.serviceTokens() : nullptr)
        cache->invalidateIfCurrent(kLumadeckHubAudience, token);
}

bool HomeDeviceHubWiring::isClientStepCurrent(const ClientStep& step, HubClient* client) const
{
    if (!mounted() || !step.stillCurrent() || !m_sources.leaseGuard)
        return false;
    const std::optional<ProviderRuntimeLease>& current = m_sources.leaseGuard->currentLease();
    // Besides being unchanged, the lease must belong to the CRM; for another provider the step
    // never counts as current.
    if (!current || current->epoch() != step.lease.epoch()
        || current->providerCode() != step.lease.providerCode()
        || current->credentialScope() != step.lease.credentialScope()
        || current->providerCode() != BusinessProviderCode::crm)
        return false;
    if (!m_sources.identityEpoch || m_sources.identityEpoch() != step.epoch)
        return false;
    const std::optional<PrincipalCacheNamespace> principalNamespace =
        m_sources.principalNamespace ? m_sources.principalNamespace() : std::nullopt;
    // Two missing namespaces compare as equal, so a client made without one stays current as long
    // as there is still none.
    if (principalNamespace != step.principalNamespace)
        return false;
    // The client must also be the one the mode holds now. A late rejection from a replaced client
    // therefore cannot close its successor.
    return client && m_mode && m_mode->isActive() && m_mode->client() == client;
}

QCoro::Task<> HomeDeviceHubWiring::onAuthRejected(ClientStep step, QPointer<HubClient> client)
{
    if (!isClientStepCurrent(step, client))
        co_return;
    teardownPraxenChatFeed();
    // The link ran on tickets, so the stored credential was not what the hub refused and is left
    // untouched.
    if (step.hasTicketProvider) {
        closeRejectedClient();
        co_return;
    }
    const std::optional<CredSource> source =
        m_sources.credentialSource ? m_sources.credentialSource() : std::nullopt;
    if (source == CredSource::store) {
        const QPointer<HomeDeviceHubWiring> self(this);
        // Holding the shared pointer keeps the credential scope alive across the wait, even if the
        // sign-out drops its lease.
        const std::shared_ptr<ProviderCredentialScope> scope = step.lease.credentialScope();
        // The configuration of the refused link is passed, so the store can compare it with what
        // it holds now.
        if (scope->providerCode() == BusinessProviderCode::crm)
            co_await scope->crmLegacyStore().clearIfCurrent(step.config);
        // The wiring may be destroyed or the identity changed during the wait. self is tested
        // before any member is touched.
        if (!self || !self->isClientStepCurrent(step, client))
            co_return;
        self->closeRejectedClient();
        co_return;
    }
    // A development credential: the link stays as it is (it no longer reconnects) so the
    // developer sees why, and nothing stored is touched.
    if (mounted())
        notice(kDevChannelRejectedNotice);
}

void HomeDeviceHubWiring::closeRejectedClient()
{
    Log::w(kDeviceWiringLogTag, QStringLiteral("hub credential rejected; device hub off for this identity"));
    // Uses m_mode without a test: callers come here straight after isClientStepCurrent(), which
    // requires an active mode.
    m_mode->closeClient();
    if (mounted()) {
        rebuild();
        notice(kRejectedNotice);
    }
}

void HomeDeviceHubWiring::onStoreChanged()
{
    // The feed is brought in line before the listener runs, so the page never draws a store change
    // with the former feed. This happens even while the page is not mounted.
    syncPraxenController();
    if (mounted() && m_storeChanged)
        m_storeChanged();
}

void HomeDeviceHubWiring::syncPraxenController()
{
    const std::optional<DeviceState> host = m_truthStore->praxenHost();
    HubClient* client = m_mode && m_mode->isActive() ? m_mode->client() : nullptr;
    // A feed needs a host device with praxen data and an active client. When one of them is lost,
    // the existing feed goes too.
    if (!host || !client || !host->praxen) {
        teardownPraxenChatFeed();
        return;
    }
    // The feed is fixed to one device and one staff id. When the same device reports staff id 15
    // instead of 12, the old feed is removed and a new one is made below.
    if (m_praxen && (m_praxen->hostDeviceId() != host->deviceId || m_praxenStaffId != host->praxen->staffId))
        teardownPraxenChatFeed();
    if (m_praxen)
        return;
    // The feed's three functions hold the client weakly. After the client is gone, adding a
    // listener gives a default id, removing does nothing, and a command answers with no envelope.
    const QPointer<HubClient> link(client);
    auto* feed = new PraxenChatController(
        [link](EnvelopeListener listener) -> EnvelopeListenerId {
            return link ? link->addEnvelopeListener(std::move(listener)) : EnvelopeListenerId{};
        },
        host->deviceId,
        [link](EnvelopeListenerId id) {
            if (link)
                link->removeEnvelopeListener(id);
        },
        [link](QString kind, Json payload, QString deviceId) -> QCoro::Task<std::optional<Envelope>> {
            if (!link)
                return readyTask<std::optional<Envelope>>(std::nullopt);
            return link->sendCommandForResult(std::move(kind), std::move(payload), std::move(deviceId));
        },
        host->praxen->staffId, this);
    m_praxen = feed;
    m_praxenStaffId = host->praxen->staffId;
    connect(feed, &PraxenChatController::changed, this,
            guarded([this]() { rebuild(); }, "home.praxen-changed"));
}

void HomeDeviceHubWiring::teardownPraxenChatFeed()
{
    if (!m_praxen)
        return;
    PraxenChatController* feed = m_praxen;
    // Cleared before the feed is disposed, so code that runs during the disposal sees no feed and
    // a nested teardown returns at once.
    m_praxen = nullptr;
    m_praxenStaffId.clear();
    // Cut before dispose(), so a last change signal from the feed does not cause a rebuild.
    disconnect(feed, nullptr, this, nullptr);
    feed->dispose();
    delete feed;
}

void HomeDeviceHubWiring::rebuild()
{
    if (mounted() && m_sources.rebuild)
        m_sources.rebuild();
}

void HomeDeviceHubWiring::notice(const QString& text)
{
    // Does not check whether the page is mounted; the callers do that before they come here.
    if (m_sources.showNotice)
        m_sources.showNotice(text, kNoticeDuration);
}

} // namespace vandrel
