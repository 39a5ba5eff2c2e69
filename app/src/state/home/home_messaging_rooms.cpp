// Rooms of the messaging session: the controller of every room the workspace opens, wired to the
// session's room list, read reports and uploads, with the room's resources; rooms a server call
// has just ensured; the agent direct chat of a member card; and the forward targets.

#include "state/home/home_messaging_session.h"

#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/im/im_client.h"
#include "records/artifact/artifact_format.h"
#include "records/im/im_message.h"
#include "state/home/home_room_resources.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/room/room_chat_controller.h"
#include "state/roomlist/im_room_read_coordinator.h"
#include "state/roomlist/im_store.h"

namespace vandrel {

namespace {

// Builds the controller for a room the workspace opens, and opens rooms that a server call has
// ensured. createRoomController() gathers interfaces, hooks and uploads into one setup, moves it
// into the controller and then attaches the room's resources. The hooks can run long after that
// call, so they reach the store and the wiring through QPointers tested on each use.
// prepareAgentDirectChat() ensures a room first and returns an open callback, which leads to
// openEnsuredImRoom() to unhide, refresh and select it.
QCoro::Task<> roomHookDone() { co_return; }

} // namespace

// The clients are created on first use and kept, so rooms opened later bind to the same set.
RoomUploadLegs HomeMessagingWiring::uploadLegs()
{
    if (!m_uploadClients) {
        m_uploadClients =
            m_sources.makeUploadClients
                ? m_sources.makeUploadClients()
                : RoomUploadClients::production(m_sources.activityRegistry ? *m_sources.activityRegistry
                                                                           : ActivityRegistry::instance());
    }
    return bindRoomUploadLegs(*m_uploadClients);
}

// Returns nullptr when the client, the selected provider, the principal namespace or the contract
// revision is missing. The room then simply has no preview controller.
std::unique_ptr<ArtifactPreviewController>
HomeMessagingWiring::makeRoomPreview(const std::shared_ptr<ImClient>& client, const QString& roomId) const
{
    const HomeIdentityMembers* identity = m_sources.identity;
    if (!client || !identity || !identity->selectedProvider || !identity->principalNamespace
        || !client->contract().revision)
        return nullptr;
    std::optional<ArtifactTransferContext> context;
    try {
        context = ArtifactTransferContext::create(
            *identity->selectedProvider, identity->principalNamespace->id(), ArtifactScope::room(roomId));
    } catch (const ArtifactFormatException&) {
        // A room id the artifact scopes cannot name has no managed files to show.
        return nullptr;
    }
    std::shared_ptr<ArtifactAccess> access = client;
    // Both lambdas own copies, so the preview keeps the client alive and stays with the provider
    // and namespace it was created for, even if the identity members change later.
    return std::make_unique<ArtifactPreviewController>(
        [access]() { return access; }, [context]() { return context; }, m_sources.artifactCacheOpener,
        m_sources.artifactTransferFactory);
}

std::unique_ptr<RoomChatController>
HomeMessagingWiring::createRoomController(std::shared_ptr<ImClient> client, const ImRoomSummary& summary,
                                          ImStore* store)
{
    if (!client || !store)
        throw StateError(QStringLiteral("the messaging session is gone"));
    // Read once: a controller keeps the interfaces and hooks of the list mode that held when it
    // was created.
    const bool v2 = store->listMode() == ImRoomListMode::v2;
    // Both values must match. A "group" room with another scene gets no group management, even in
    // v2.
    const bool groupChat =
        summary.roomType == QLatin1String("group") && summary.scene == QLatin1String("chat");
    const QString roomId = summary.roomId;
    const QPointer<ImStore> roomStore(store);
    const QPointer<HomeMessagingWiring> self(this);

    RoomChatSetup setup;
    setup.apis = RoomChatApis{.api = client,
                              .agentApi = client,
                              .agentProfileApi = client,
                              .groupManagementApi = groupChat && v2 ? client : nullptr,
                              .recallApi = client,
                              .roomStateApi = v2 ? client : nullptr,
                              .forwardApi = client};
    if (v2)
        setup.summaryV2 = store->summaryV2Of(roomId);
    setup.roomId = roomId;
    setup.title = summary.title;
    setup.lastSeq = summary.lastSeq;
    setup.myPrincipal = selfPrincipal();

    RoomChatHooks& hooks = setup.hooks;
    // This hook holds the client strongly, so a channel can still be opened through the same
    // client the room was created with.
    hooks.openChannel = [client](QString id, qint64 resumeFromSeq, ImApi::MessageHandler onMessage,
                                 ImApi::FatalHandler onFatal) {
        return client->openRoom(std::move(id), resumeFromSeq, std::move(onMessage), std::move(onFatal));
    };
    hooks.onAuthoritativeTitle = [roomStore](const QString& id, const QString& title, qint64 titleSeq) {
        if (roomStore)
            roomStore->applyAuthoritativeRoomTitle(id, title, titleSeq);
    };
    // Outside v2 these three hooks stay unset, just as the room state interface stays null.
    if (v2) {
        hooks.onHideRoom = [roomStore](const QString& id) {
            if (roomStore)
                roomStore->hideRoomLocally(id);
        };
        hooks.flushReadReports = [self]() -> QCoro::Task<> {
            // The lambda is a plain function that passes on a task, not a coroutine, so its
            // captures are not needed after it returns. With no coordinator it must still return
            // something awaitable, hence the finished task.
            if (!self || !self->m_readCoordinator)
                return roomHookDone();
            return self->m_readCoordinator->flush();
        };
        hooks.onDisplayedSeq = [self](const QString& id, qint64 seq) {
            if (self && self->m_readCoordinator)
                guardedStart(self->m_readCoordinator->enqueueVisible(id, seq), "home.room-visible-read");
        };
    }
    // Sending into a hidden room brings it back to the list. The task is started without waiting,
    // so the send isn't held up by it.
    hooks.onOutgoingMessage = [self, roomStore, roomId]() {
        if (self)
            guardedStart(self->restoreRoomVisibilityWithFeedback(roomStore, roomId), "home.room-unhide");
    };
    // Cursor and unread count are read from the store at call time, not frozen at creation. A
    // store that is gone yields a default position.
    hooks.readPosition = [roomStore, roomId]() {
        if (!roomStore)
            return RoomReadPosition{};
        return RoomReadPosition{.readCursor = roomStore->readCursorOf(roomId),
                                .unread = roomStore->unreadOf(roomId)};
    };
    hooks.markReadUpTo = [roomStore, roomId](qint64 seq) -> QCoro::Task<> {
        if (!roomStore)
            return roomHookDone();
        return roomStore->markRead(roomId, seq);
    };
    // The hook keeps its own copy, because setup is moved into the controller below.
    const std::optional<QString> myPrincipal = setup.myPrincipal;
    hooks.liveMessageSink = [roomStore, roomId, myPrincipal](const ImMessage& message) {
        if (!roomStore)
            return;
        // The list takes in the message first, whoever sent it. The read mark then follows only
        // for the user's own numbered messages: one with roomSeq 42 marks the room read up to 42,
        // one with 0 marks nothing.
        roomStore->applyLiveMessage(roomId, message);
        // What the user sent from anywhere is read up to there.
        if (myPrincipal && message.senderPrincipal == myPrincipal && message.roomSeq > 0)
            guardedStart(roomStore->markRead(roomId, message.roomSeq), "home.room-own-read");
    };
    setup.uploads = uploadLegs();

    // The setup is spent after this line, and so is the hooks reference into it. Further wiring
    // has to go through the controller or its resources.
    auto controller = std::make_unique<RoomChatController>(std::move(setup));
    auto* resources = new HomeRoomResources(controller.get(), m_fileCacheAccess,
                                            makeRoomPreview(client, roomId), m_sources.fileDesktop,
                                            [self](const QString& text, std::chrono::milliseconds duration) {
                                                if (self && self->mounted() && self->m_sources.showNotice)
                                                    self->m_sources.showNotice(text, duration);
                                            });
    resources->setVoiceApi(client);
    resources->setLargeTextReader(m_sources.showLargeText);
    return controller;
}

// Failures end here as a log line and a notice, so openEnsuredImRoom() goes on to its refresh even
// if the unhide failed.
QCoro::Task<> HomeMessagingWiring::restoreRoomVisibilityWithFeedback(QPointer<ImStore> store, QString roomId)
{
    if (!store)
        co_return;
    const QPointer<HomeMessagingWiring> self(this);
    try {
        co_await store->restoreRoomVisibility(roomId);
    } catch (...) {
        Log::w(kLogTag,
               QStringLiteral("room unhide failed exception=") + exceptionTypeName(std::current_exception()));
        if (self)
            self->notice(kOperationFailedNotice);
    }
}

// Returns true only once the workspace has selected the room. A lost session, an unlisted room or
// a missing workspace gives false.
QCoro::Task<bool> HomeMessagingWiring::openEnsuredImRoom(std::shared_ptr<ImClient> client,
                                                         QPointer<DesktopImWorkspaceController> workspace,
                                                         qint64 epoch, QString roomId,
                                                         QPointer<ImStore> store)
{
    if (!store)
        co_return false;
    const QPointer<HomeMessagingWiring> self(this);
    // Noted before the first await, because a QPointer turns null when its object is destroyed.
    // This tells a workspace that was never there from one lost on the way, which current()
    // rejects.
    const bool hadWorkspace = workspace != nullptr;
    if (store->isRoomEffectivelyHidden(roomId))
        co_await restoreRoomVisibilityWithFeedback(store, roomId);
    // The unhide may have suspended, so both pointers are tested again before the store is used.
    if (!self || !store)
        co_return false;
    // A room the server has just ensured may not be in the local list yet, and the summary needed
    // below is looked up there.
    co_await store->refresh();
    const auto current = [&]() {
        return self && self->mounted() && self->identityEpoch() == epoch && self->m_client == client && store
               && self->m_store == store && (!hadWorkspace || (workspace && self->m_workspace == workspace));
    };
    if (!current())
        co_return false;
    const std::optional<ImRoomSummary> summary = store->summaryOf(roomId);
    if (!summary) {
        self->notice(kRoomNotListedNotice);
        co_return false;
    }
    // This desktop always has its workspace for a session with a client: the room opens there,
    // and a second open of the same room keeps the controller it already has.
    if (!hadWorkspace)
        co_return false;
    co_await workspace->selectRoom(*summary);
    co_return true;
}

// Throws StateError for a blank agent id, a missing client or store, a blank room id in the
// answer, or a session that changed during the call. Nothing is opened yet: that waits for the
// returned callback.
QCoro::Task<RoomAgentDirectPrepared> HomeMessagingWiring::prepareAgentDirectChat(QString agentId)
{
    const QString id = agentId.trimmed();
    const std::shared_ptr<ImClient> client = m_client;
    const QPointer<ImStore> store = m_store;
    const qint64 epoch = identityEpoch();
    const QPointer<DesktopImWorkspaceController> workspace = m_workspace;
    if (id.isEmpty() || !client || !store)
        throw StateError(QStringLiteral("agent direct is unavailable"));
    const QPointer<HomeMessagingWiring> self(this);
    const ImAgentDirectResult ensured = co_await client->agentDirectEnsure(id);
    const QString roomId = ensured.room.roomId.trimmed();
    if (roomId.isEmpty())
        throw StateError(QStringLiteral("agent.direct.ensure returned no room id"));
    // Captures by value, unlike current() above, because the copy inside prepared.open outlives
    // this coroutine.
    const auto identityIsCurrent = [self, client, store, epoch, workspace]() {
        return self && self->mounted() && self->identityEpoch() == epoch && self->m_client == client && store
               && self->m_store == store && self->m_workspace == workspace;
    };
    if (!identityIsCurrent())
        throw StateError(QStringLiteral("identity changed while preparing agent direct"));
    RoomAgentDirectPrepared prepared;
    prepared.roomId = roomId;
    prepared.open = [self, client, store, epoch, workspace, roomId,
                     identityIsCurrent]() -> QCoro::Task<bool> {
        // Any amount of time may pass before the callback runs, so the session is compared again.
        // A stale one answers false instead of throwing.
        if (!identityIsCurrent())
            return readyTask(false);
        return self->openEnsuredImRoom(client, workspace, epoch, roomId, store);
    };
    co_return prepared;
}

// Yields an empty list for a store that is not the session's present one, so targets never come
// from an earlier session.
QList<RoomForwardTarget> HomeMessagingWiring::forwardTargetsFromStore(const ImStore* store) const
{
    QList<RoomForwardTarget> targets;
    if (!store || store != m_store)
        return targets;
    // Rows carry a row id, while forwarding needs the room id. The map leads back from one to the
    // other.
    QHash<QString, QString> roomIdsByRow;
    for (const ImRoomSummary& room : store->rooms())
        roomIdsByRow.insert(conversationRowId(room.roomId), room.roomId);
    for (const ConversationRow& row : imConversationRows(*store)) {
        // A row with no room behind it is skipped. The rest keep the order of the conversation
        // rows.
        const auto found = roomIdsByRow.constFind(row.id);
        if (found == roomIdsByRow.constEnd())
            continue;
        targets.append(RoomForwardTarget{.roomId = *found,
                                         .title = row.title,
                                         .preview = row.preview,
                                         .isGroup = row.isGroup,
                                         .avatarLabels = row.avatarLabels,
                                         .photoUrl = row.photoUrl,
                                         .avatarTiles = row.avatarTiles});
    }
    return targets;
}

} // namespace vandrel
