// The messaging session's life: its set-up for the installed identity, the first load and the
// 30 s refresh, the room list's unread count for the host, push, the session the service
// declares invalid, and the tear-down in its order.

#include "state/home/home_messaging_session.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/im/im_client.h"
#include "net/token/service_token_cache.h"
#include "records/identity/me.h"
#include "state/home/home_messaging_client.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/messaging/im_directory_store.h"
#include "state/messaging/notification_coordinator.h"
#include "state/messaging/viewing_fence.h"
#include "state/push/push_registrar.h"
#include "state/room/room_chat_controller.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_room_read_coordinator.h"
#include "state/roomlist/im_store.h"

#include <QMetaObject>

#include <algorithm>
#include <limits>

namespace vandrel {

HomeMessagingWiring::HomeMessagingWiring(HomeMessagingSources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_ready(doneHomeStep())
{
}

HomeMessagingWiring::~HomeMessagingWiring()
{
    // The page tears the session down before it goes; whatever is left stops here.
    disconnect(m_storeListener);
    if (m_refreshTimer)
        m_refreshTimer->stop();
    if (m_workspace)
        m_workspace->dispose();
    if (m_readCoordinator)
        m_readCoordinator->dispose();
    if (m_store)
        m_store->dispose();
    if (m_ready && !m_ready->isOpen())
        m_ready->open();
}

// --- What the session reads of the page ---------------------------------------------------------

qint64 HomeMessagingWiring::identityEpoch() const
{
    return m_sources.identity ? m_sources.identity->identityEpoch : -1;
}

std::optional<PrincipalCacheNamespace> HomeMessagingWiring::principalNamespace() const
{
    return m_sources.identity ? m_sources.identity->principalNamespace : std::nullopt;
}

NotificationCoordinator* HomeMessagingWiring::notifications() const
{
    return m_sources.notificationCoordinator ? m_sources.notificationCoordinator() : nullptr;
}

ViewingFence* HomeMessagingWiring::fence() const
{
    return m_sources.viewingFence ? m_sources.viewingFence() : nullptr;
}

bool HomeMessagingWiring::mounted() const { return m_sources.mounted && m_sources.mounted(); }

void HomeMessagingWiring::rebuild()
{
    Q_EMIT changed();
    if (mounted() && m_sources.rebuild)
        m_sources.rebuild();
}

void HomeMessagingWiring::notice(const QString& text)
{
    if (mounted() && m_sources.showNotice)
        m_sources.showNotice(text, kNoticeDuration);
}

void HomeMessagingWiring::sendUnreadCount(int count)
{
    if (m_sources.setUnreadCount)
        m_sources.setUnreadCount(count);
}

void HomeMessagingWiring::resetProfile()
{
    m_profileAvatarUrl.reset();
    m_profileSignature.reset();
    m_profileAvatarUploading = false;
}

void HomeMessagingWiring::markImUnavailable(qint64 epoch)
{
    if (NotificationCoordinator* coordinator = notifications())
        coordinator->markImUnavailable(epoch);
}

std::optional<QString> HomeMessagingWiring::selfPrincipal() const
{
    return m_plan ? m_plan->principalSub : std::nullopt;
}

bool HomeMessagingWiring::isCurrent(const ImStore* store, qint64 epoch) const
{
    return store && m_store == store && identityEpoch() == epoch;
}

bool HomeMessagingWiring::refreshTimerRunning() const { return m_refreshTimer && m_refreshTimer->isActive(); }

QList<ConversationRow> HomeMessagingWiring::conversationRows() const
{
    return m_store ? imConversationRows(*m_store) : QList<ConversationRow>();
}

// --- Set-up -------------------------------------------------------------------------------------

void HomeMessagingWiring::setup()
{
    sendUnreadCount(0);
    HomeIdentityMembers* identity = m_sources.identity;
    if (!identity || !identity->confirmedMe || !identity->principalNamespace) {
        markImUnavailable(identityEpoch());
        return;
    }
    const qint64 epoch = identity->identityEpoch;
    const PrincipalCacheNamespace principalNamespace = *identity->principalNamespace;

    const ImBootstrapPlan plan = ImBootstrapPlan::resolve(m_sources.imConfig, identity->storedSession);
    m_plan = plan;
    const HomeMessagingClient made =
        makeHomeMessagingClient(plan, m_sources.imConfig, m_sources.metadata, identity->serviceTokens.get());
    if (!made.isAvailable()) {
        markImUnavailable(epoch);
        return;
    }
    const std::shared_ptr<ImClient> client = made.client;
    const std::optional<QString> self = plan.principalSub;

    m_directory = std::make_shared<ImDirectoryStore>(principalNamespace);
    resetProfile();
    guardedStart(rememberSelf(m_directory, epoch), "home.im-directory-load");

    if (m_sources.imFileCache) {
        if (ImFileCache* cache = m_sources.imFileCache())
            m_fileCacheAccess = ImFileCacheAccess(cache);
    }

    if (!m_readCursors || !(m_readCursors->cacheNamespace() == principalNamespace))
        m_readCursors = std::make_shared<ImReadCursorStore>(principalNamespace);

    // The store's session-invalid callback names the store it belongs to, known once it is made.
    const QPointer<HomeMessagingWiring> me(this);
    auto madeStore = std::make_shared<QPointer<ImStore>>();
    auto* store = new ImStore(
        client, m_readCursors, self,
        [me, madeStore, epoch]() {
            if (me)
                me->onSessionInvalid(*madeStore, epoch);
        },
        client, this);
    *madeStore = store;
    const QPointer<ImStore> storeRef(store);
    m_client = client;
    m_store = store;
    // A new session draws its own line under what is old news.
    m_announcer = NewMessageAnnouncer();

    if (self)
        guardedStart(loadProfile(client, epoch, *self), "home.im-profile-load");

    m_ready = std::make_shared<SerialChainGate>();
    if (NotificationCoordinator* coordinator = notifications())
        coordinator->activateIdentity(epoch);

    m_storeListener = connect(store, &ImStore::changed, this,
                              guarded(
                                  [me, storeRef, epoch]() {
                                      if (me)
                                          me->onImChanged(storeRef, epoch);
                                  },
                                  "home.im-changed"));

    if (self) {
        m_workspace = new DesktopImWorkspaceController(
            [me, client, storeRef](const ImRoomSummary& summary) -> std::unique_ptr<RoomChatController> {
                if (!me || !storeRef)
                    throw StateError(QStringLiteral("the messaging session is gone"));
                return me->createRoomController(client, summary, storeRef);
            },
            store, fence(), this);
    }

    guardedStart(firstLoad(storeRef, client, epoch, principalNamespace, m_ready), "home.im-first-load");

    m_refreshTimer = Clock::instance().createTimer();
    m_refreshTimer->setSingleShot(false);
    connect(m_refreshTimer.get(), &Timer::timeout, this,
            guarded(
                [me, storeRef, epoch]() {
                    if (me)
                        me->onRefreshTick(storeRef, epoch);
                },
                "home.im-refresh-timer"));
    m_refreshTimer->start(kRefreshInterval);
    rebuild();
}

QCoro::Task<> HomeMessagingWiring::rememberSelf(std::shared_ptr<ImDirectoryStore> directory, qint64 epoch)
{
    const QPointer<HomeMessagingWiring> self(this);
    co_await directory->load();
    if (!self || self->m_directory != directory || self->identityEpoch() != epoch)
        co_return;
    const std::optional<Me>& me = self->m_sources.identity->confirmedMe;
    if (!me)
        co_return;
    const QString subject = me->principal.sub;
    const QString name = me->principal.name.value_or(QString()).trimmed();
    if (subject.isEmpty() || name.isEmpty())
        co_return;
    co_await directory->remember({{subject, name}});
    if (self && self->mounted() && self->m_directory == directory && self->identityEpoch() == epoch)
        self->rebuild();
}

QCoro::Task<> HomeMessagingWiring::firstLoad(QPointer<ImStore> store, std::shared_ptr<ImClient> client,
                                             qint64 epoch, PrincipalCacheNamespace principalNamespace,
                                             HomeStepDone ready)
{
    const QPointer<HomeMessagingWiring> self(this);
    std::exception_ptr failure;
    try {
        co_await store->loadCursors();
        if (self && self->isCurrent(store, epoch)) {
            co_await store->refresh();
            if (self && self->isCurrent(store, epoch)) {
                const std::optional<QString> principal = self->selfPrincipal();
                if (store->listMode() == ImRoomListMode::v2 && principal) {
                    auto* coordinator = new ImRoomReadCoordinator(
                        client,
                        [store](const QString& roomId) {
                            return store ? store->mentionRevisionOf(roomId) : 0;
                        },
                        [store](const ImRoomReadResult& result, qint64 revision) {
                            if (store)
                                store->applyRoomReadResult(result, revision);
                        },
                        [self, store, epoch]() {
                            if (self)
                                self->onSessionInvalid(store, epoch);
                        },
                        *principal, self->m_readCursors, self);
                    self->m_readCoordinator = coordinator;
                    guardedStart(coordinator->start(), "home.im-read-coordinator-start");
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever happened, the ones waiting for messaging are let go.
    if (self && self->isCurrent(store, epoch) && self->m_ready == ready) {
        if (!ready->isOpen())
            ready->open();
        if (NotificationCoordinator* coordinator = self->notifications())
            coordinator->markImReady(epoch);
        guardedStart(self->activatePush(client, epoch, principalNamespace), "home.im-push-activate");
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> HomeMessagingWiring::activatePush(std::shared_ptr<ImClient> client, qint64 epoch,
                                                PrincipalCacheNamespace principalNamespace)
{
    if (m_client != client || identityEpoch() != epoch || principalNamespace != this->principalNamespace())
        co_return;
    PushRegistrar* registrar = m_sources.pushRegistrar ? m_sources.pushRegistrar() : nullptr;
    if (!registrar)
        co_return;
    std::shared_ptr<ImClient> revoker = m_sources.pushLeaseRevoker ? m_sources.pushLeaseRevoker() : nullptr;
    co_await registrar->activate(std::move(client), principalNamespace.subject(), std::move(revoker));
}

void HomeMessagingWiring::onRefreshTick(const QPointer<ImStore>& store, qint64 epoch)
{
    if (isCurrent(store, epoch))
        guardedStart(store->refresh(), "home.im-refresh");
}

void HomeMessagingWiring::onImChanged(const QPointer<ImStore>& store, qint64 epoch)
{
    if (!isCurrent(store, epoch))
        return;
    const QList<ConversationRow> rows = imConversationRows(*store);
    const qint64 unread = unreadMessageCount(rows);
    sendUnreadCount(int(std::min<qint64>(unread, std::numeric_limits<int>::max())));
    announceNewMessages(*store, rows);
    rebuild();
}

void HomeMessagingWiring::announceNewMessages(const ImStore& store, const QList<ConversationRow>& rows)
{
    if (!m_sources.announceMessage)
        return;
    // The rows are one per listed room, in the list's order, disbanded rooms left out.
    QHash<QString, qsizetype> rowOf;
    rowOf.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        rowOf.insert(rows[i].id, i);
    QList<AnnouncedRoomHead> heads;
    heads.reserve(rows.size());
    const ViewingFence* viewing = fence();
    for (const ImRoomSummary& room : store.rooms()) {
        const auto row = rowOf.constFind(conversationRowId(room.roomId));
        if (row == rowOf.cend())
            continue;
        const ConversationRow& shown = rows[*row];
        const auto preview = store.previews().constFind(room.roomId);
        const bool hasPreview = preview != store.previews().cend();
        const std::optional<ImRoomSummaryV2> counted = store.summaryV2Of(room.roomId);
        heads.append(AnnouncedRoomHead{.roomId = room.roomId,
                                       .lastSeq = room.lastSeq,
                                       .newestSeq = hasPreview ? preview->messageSeq : 0,
                                       .newestMessageId = hasPreview ? preview->messageId : 0,
                                       .newestSender = hasPreview ? preview->senderPrincipal : std::nullopt,
                                       .unread = shown.unread,
                                       .countedSeq = counted ? counted->lastSeq : 0,
                                       .readCursor = store.readCursorOf(room.roomId),
                                       .viewed = viewing && viewing->isViewingRoom(room.roomId),
                                       .muted = shown.muted,
                                       .hidden = shown.hidden,
                                       .title = shown.title,
                                       .preview = shown.preview});
    }
    const QList<NewMessageAnnouncement> announcements =
        m_announcer.update(heads, store.listMode() == ImRoomListMode::v2, selfPrincipal());
    for (const NewMessageAnnouncement& announcement : announcements)
        m_sources.announceMessage(announcement);
}

// --- Session loss -------------------------------------------------------------------------------

void HomeMessagingWiring::onSessionInvalid(const QPointer<ImStore>& store, qint64 epoch)
{
    // Not inside the store's own call: the tear-down disposes that store.
    const QPointer<HomeMessagingWiring> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, store, epoch]() {
            if (self)
                guardedStart(self->dropInvalidSession(store, epoch), "home.im-session-invalid");
        },
        Qt::QueuedConnection);
}

QCoro::Task<> HomeMessagingWiring::dropInvalidSession(QPointer<ImStore> store, qint64 epoch)
{
    if (!isCurrent(store, epoch))
        co_return;
    const QPointer<HomeMessagingWiring> self(this);
    co_await teardown(false);
    if (!self || !self->mounted())
        co_return;
    // Only messaging went: the device hub and the assistant stay connected.
    self->rebuild();
    self->notice(kSessionInvalidNotice);
}

// --- Tear-down ----------------------------------------------------------------------------------

QCoro::Task<> HomeMessagingWiring::teardown(bool purgeLocalData)
{
    markImUnavailable(identityEpoch());
    sendUnreadCount(0);

    const QPointer<ImStore> store = m_store;
    m_store = nullptr;
    disconnect(m_storeListener);

    if (ViewingFence* viewing = fence()) {
        viewing->setImActive(false);
        viewing->setDisplayedRoom(std::nullopt);
    }

    if (HomeStepDone ready = std::exchange(m_ready, doneHomeStep()); ready && !ready->isOpen())
        ready->open();

    const std::optional<PrincipalCacheNamespace> principalNamespace = this->principalNamespace();
    std::shared_ptr<ImReadCursorStore> cursorsToClear = m_readCursors;
    if (!cursorsToClear && purgeLocalData && principalNamespace)
        cursorsToClear = std::make_shared<ImReadCursorStore>(*principalNamespace);
    std::shared_ptr<ImDirectoryStore> directoryToClear = m_directory;
    if (!directoryToClear && purgeLocalData && principalNamespace)
        directoryToClear = std::make_shared<ImDirectoryStore>(*principalNamespace);

    if (purgeLocalData)
        m_directory.reset();
    resetProfile();
    if (purgeLocalData)
        m_readCursors.reset();

    if (m_refreshTimer) {
        m_refreshTimer->stop();
        m_refreshTimer.reset();
    }

    const QPointer<HomeMessagingWiring> self(this);
    if (const QPointer<DesktopImWorkspaceController> workspace = std::exchange(m_workspace, nullptr)) {
        co_await workspace->shutdown();
        if (workspace) {
            workspace->dispose();
            workspace->deleteLater();
        }
    }

    if (self) {
        if (const QPointer<ImRoomReadCoordinator> coordinator =
                std::exchange(self->m_readCoordinator, nullptr)) {
            coordinator->dispose();
            coordinator->deleteLater();
        }
        if (store) {
            store->dispose();
            store->deleteLater();
        }
        self->m_client.reset();
        self->m_fileCacheAccess.reset();
        self->m_plan.reset();
        self->m_uploadClients.reset();
        self->rebuild();
    } else if (store) {
        store->dispose();
    }

    if (purgeLocalData) {
        if (cursorsToClear)
            co_await cursorsToClear->clear();
        if (directoryToClear)
            co_await directoryToClear->clear();
    }
}

void HomeMessagingWiring::forgetForeignReadCursors(const PrincipalCacheNamespace& current)
{
    if (m_readCursors && !(m_readCursors->cacheNamespace() == current))
        m_readCursors.reset();
}

void HomeMessagingWiring::invalidatePushIdentity(qint64 epoch)
{
    const std::shared_ptr<ImClient> client = m_client;
    sendUnreadCount(0);
    // Captured now, while the identity's token is still held: the revoke runs after it is gone.
    std::shared_ptr<PushInstallationRevoker> revoker = client ? client->capturePushRevoker() : nullptr;
    if (NotificationCoordinator* coordinator = notifications())
        coordinator->invalidateIdentity(epoch);
    if (ViewingFence* viewing = fence()) {
        viewing->setImActive(false);
        viewing->setDisplayedRoom(std::nullopt);
    }
    PushRegistrar* registrar = m_sources.pushRegistrar ? m_sources.pushRegistrar() : nullptr;
    if (registrar) {
        std::shared_ptr<ImClient> leaseRevoker =
            m_sources.pushLeaseRevoker ? m_sources.pushLeaseRevoker() : nullptr;
        guardedStart(registrar->deactivate(std::move(revoker), std::move(leaseRevoker)),
                     "home.push-deactivate");
    }
}

QCoro::Task<> HomeMessagingWiring::flushReadReports()
{
    const QPointer<ImRoomReadCoordinator> coordinator = m_readCoordinator;
    if (coordinator)
        co_await coordinator->flush();
}

QCoro::Task<> HomeMessagingWiring::drainReadReports()
{
    const QPointer<ImRoomReadCoordinator> coordinator = m_readCoordinator;
    if (coordinator)
        co_await coordinator->drain();
}

} // namespace vandrel
