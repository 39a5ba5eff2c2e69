/*
 * Keeps one chat controller installed at a time, matches it to the selected room and attaches it
 * while the workspace is active. Public calls change the selection or the active flag at once and
 * then queue a step for the slow work; steps look at the current state again, as later calls may
 * have overtaken them. How far the viewed room was read is captured before such a change and
 * marked in the store when the controller is detached. Signals from the room, the fence and the
 * room list feed the same state, and shutdown retires the last controller.
 */
#include "state/messaging/desktop_im_workspace_controller.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_errors.h"
#include "records/wire_rules.h"
#include "state/messaging/viewing_fence.h"
#include "state/room/room_chat_controller.h"
#include "state/roomlist/im_store.h"

#include <utility>

namespace vandrel {

namespace {

const QString kWorkspaceLogTag = QStringLiteral("desktop.im.workspace");

QCoro::Task<> workspaceNothing() { co_return; }

bool workspaceGone(const QPointer<DesktopImWorkspaceController>& self) { return !self; }

} // namespace

// Store and fence may both be null: without a store nothing is marked read, and without a fence no
// room counts as viewed. A load already running at this point is noted, so its completion is
// recognised later.
DesktopImWorkspaceController::DesktopImWorkspaceController(RoomControllerFactory factory, ImStore* store,
                                                           ViewingFence* fence, QObject* parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_store(store)
    , m_fence(fence)
    , m_storeWasLoading(store && store->loading())
{
    if (store)
        m_storeConnection = connect(store, &ImStore::changed, this,
                                    guarded([this] { followRoomList(); }, "desktop.im.workspace.store"));
    if (fence)
        m_fenceConnection = connect(fence, &ViewingFence::changed, this,
                                    guarded(
                                        [this] {
                                            // Messages already on display can become viewed
                                            // without any change in the room, for example when the
                                            // window regains focus, so the fence has to trigger
                                            // the check too.
                                            if (m_active)
                                                readCheck();
                                        },
                                        "desktop.im.workspace.fence"));
}

DesktopImWorkspaceController::~DesktopImWorkspaceController()
{
    // The connections are cut before dispose, so a signal raised while the controller closes
    // cannot run a handler on this object during its destruction.
    disconnect(m_storeConnection);
    disconnect(m_fenceConnection);
    disconnect(m_installedConnection);
    // Controllers still held go with their parent; they are closed first so no channel outlives us.
    if (m_installed)
        m_installed->dispose();
}

ImStore* DesktopImWorkspaceController::store() const { return m_store; }

ViewingFence* DesktopImWorkspaceController::fence() const { return m_fence; }

RoomChatController* DesktopImWorkspaceController::roomController() const
{
    // Between selectRoom and the end of its queued step, the installed controller may still belong
    // to the previous room. The id check hides it, so callers get null and not the wrong room.
    if (!m_installed || !m_selected || m_installed->roomId() != m_selected->roomId)
        return nullptr;
    return m_installed;
}

void DesktopImWorkspaceController::notify()
{
    if (!m_notifierDisposed)
        Q_EMIT changed();
}

void DesktopImWorkspaceController::logFailure(const char* label, std::exception_ptr error) const
{
    Log::w(kWorkspaceLogTag,
           QString::fromLatin1(label) + QStringLiteral(" failed type=") + errorTypeName(std::move(error)));
}

QCoro::Task<> DesktopImWorkspaceController::enqueue(std::function<QCoro::Task<>()> step)
{
    const QPointer<DesktopImWorkspaceController> self(this);
    // The steps capture a bare `this`; the guarded pointer handed to loggedOperation is what stops
    // a queued step from starting after this object is gone.
    return m_queue.run<void>([self, step = std::move(step)]() { return loggedOperation(self, step); });
}

// `step` is a by-value parameter because its captures must stay alive in this frame while the task
// it returned is suspended. A failure is logged and goes no further, so the awaiting caller sees a
// normal end.
QCoro::Task<> DesktopImWorkspaceController::loggedOperation(QPointer<DesktopImWorkspaceController> self,
                                                            std::function<QCoro::Task<>()> step)
{
    if (workspaceGone(self))
        co_return;
    try {
        co_await step();
    } catch (...) {
        if (self)
            self->logFailure("operation", std::current_exception());
    }
}

// --- boundaries -----------------------------------------------------------------------------

bool DesktopImWorkspaceController::isViewing(const RoomChatController* controller) const
{
    return m_active && controller && m_fence && m_fence->isViewingRoom(controller->roomId());
}

// Call this before changing m_active, m_selected or the fence: the viewing test reads all three,
// and afterwards the room being left would no longer count as viewed.
std::optional<DesktopImWorkspaceController::Boundary> DesktopImWorkspaceController::capturedBoundary() const
{
    RoomChatController* viewed = roomController();
    if (!isViewing(viewed))
        return std::nullopt;
    return Boundary{viewed, viewed->displayedReadSeq()};
}

// A captured position belongs to one controller. If another is being retired by the time the step
// runs, the position does not apply and nullopt is returned.
std::optional<qint64> DesktopImWorkspaceController::readThroughFor(const std::optional<Boundary>& captured,
                                                                   const RoomChatController* controller)
{
    if (!captured || !controller || captured->controller != controller)
        return std::nullopt;
    return captured->seq;
}

// One slot holds the position of a controller about to be left. The same controller can only raise
// it (40 then 35 stays 40), while a different controller replaces it; positions of zero or less
// are not stored.
void DesktopImWorkspaceController::rememberBoundary(const std::optional<Boundary>& boundary)
{
    if (!boundary || boundary->seq <= 0 || !boundary->controller)
        return;
    if (m_retirement.controller != boundary->controller)
        m_retirement = *boundary;
    else
        m_retirement.seq = std::max(m_retirement.seq, boundary->seq);
}

// Takes the remembered position out of the slot and joins it with the step's own: remembered 40
// and captured 42 give 42, remembered 40 and none captured give 40, and neither gives 0, which
// callers read as nothing to mark. A null controller is refused first, as it would match an empty
// slot.
qint64 DesktopImWorkspaceController::consumeBoundary(const RoomChatController* controller,
                                                     std::optional<qint64> readThrough)
{
    if (!controller || m_retirement.controller != controller)
        return readThrough.value_or(0);
    const qint64 remembered = m_retirement.seq;
    m_retirement = Boundary{};
    if (!readThrough)
        return remembered;
    return remembered > 0 ? std::max(remembered, *readThrough) : *readThrough;
}

void DesktopImWorkspaceController::discardBoundary(const RoomChatController* controller)
{
    if (controller && m_retirement.controller == controller)
        m_retirement = Boundary{};
}

// --- public calls ---------------------------------------------------------------------------

QCoro::Task<> DesktopImWorkspaceController::selectRoom(ImRoomSummary room)
{
    // This is not a coroutine, so a blank room id throws straight from the call and not when the
    // task is awaited. After shutdown the call returns before that check.
    if (m_shutDown)
        return workspaceNothing();
    if (imTrimmed(room.roomId).isEmpty())
        throw ArgumentError(QStringLiteral("room.roomId"), QStringLiteral("must not be empty"));
    const std::optional<Boundary> captured = capturedBoundary();
    // The slot matters when selections outrun the queue. With A viewed at 40, selecting B and then
    // C makes B's step stale, and C's call captures nothing because A no longer matches the
    // selection; the 40 kept here is still found when C's step retires A.
    if ((!m_selected || m_selected->roomId != room.roomId) && captured)
        rememberBoundary(captured);
    m_selected = room;
    // While inactive the fence is not told of the room; setActive publishes the selection when the
    // workspace is activated.
    if (m_active && m_fence)
        m_fence->setDisplayedRoom(room.roomId);
    notify();
    return enqueue([this, room, captured] { return selectStep(room, captured); });
}

QCoro::Task<> DesktopImWorkspaceController::clearSelection()
{
    if (m_shutDown)
        return workspaceNothing();
    const std::optional<Boundary> captured = capturedBoundary();
    rememberBoundary(captured);
    if (m_selected) {
        m_selected.reset();
        if (m_fence)
            m_fence->setDisplayedRoom(std::nullopt);
        notify();
    }
    return enqueue([this, captured] { return clearStep(captured); });
}

QCoro::Task<> DesktopImWorkspaceController::setActive(bool active)
{
    if (m_shutDown)
        return workspaceNothing();
    // Repeating the current value still queues a step. For true it publishes the fence state again
    // and makes another attempt at a controller that an earlier factory failure left uncreated.
    if (active == m_active)
        return enqueue([this, active] { return repeatActiveStep(active); });
    if (active) {
        m_active = true;
        if (m_fence) {
            m_fence->setImActive(true);
            m_fence->setDisplayedRoom(m_selected ? std::optional<QString>(m_selected->roomId) : std::nullopt);
        }
        notify();
        return enqueue([this] { return activateStep(); });
    }
    const std::optional<Boundary> captured = capturedBoundary();
    rememberBoundary(captured);
    m_active = false;
    if (m_fence)
        m_fence->setImActive(false);
    notify();
    return enqueue([this, captured] { return deactivateStep(captured); });
}

QCoro::Task<> DesktopImWorkspaceController::shutdown()
{
    // isRunning is false both before the first call and after the last step, so the flag tells the
    // two apart. A call made while shutdown is under way goes through the same flight.
    if (m_shutdownCalled && !m_shutdownFlight.isRunning())
        return workspaceNothing();
    m_shutdownCalled = true;
    return m_shutdownFlight.run([this] { return beginShutdown(); });
}

QCoro::Task<> DesktopImWorkspaceController::beginShutdown()
{
    // Captured ahead of the resets below. m_shutDown then makes the select, clear and activity
    // steps still in the queue return early, leaving the retirement to shutdownStep.
    const std::optional<Boundary> captured = capturedBoundary();
    m_shutDown = true;
    m_active = false;
    m_selected.reset();
    disconnect(m_storeConnection);
    disconnect(m_fenceConnection);
    if (m_fence) {
        m_fence->setImActive(false);
        m_fence->setDisplayedRoom(std::nullopt);
    }
    notify();
    return enqueue([this, captured] { return shutdownStep(captured); });
}

void DesktopImWorkspaceController::dispose() { guardedStart(shutdown(), "desktop.im.workspace.dispose"); }

// --- queued steps ---------------------------------------------------------------------------

QCoro::Task<> DesktopImWorkspaceController::selectStep(ImRoomSummary room, std::optional<Boundary> captured)
{
    // With B and C selected in quick succession, B's step finds C selected and stops, so no
    // controller is made for a room already left.
    if (m_shutDown || !m_selected || m_selected->roomId != room.roomId)
        co_return;
    if (m_installed && m_installed->roomId() == room.roomId) {
        // The user left this room and came back before its controller was retired. It stays
        // installed, so the position saved for its retirement is dropped and readCheck takes over
        // again.
        discardBoundary(m_installed);
        if (m_active)
            co_await attachController(m_installed);
        co_return;
    }
    const QPointer<DesktopImWorkspaceController> self(this);
    if (m_installed) {
        co_await retire(m_installed, readThroughFor(captured, m_installed));
        if (workspaceGone(self))
            co_return;
    }
    // Retiring suspends, and a public call may have changed the selection meanwhile; that call has
    // queued its own step, so this one gives way.
    if (!m_shutDown && m_selected && m_selected->roomId == room.roomId)
        co_await createFor(room);
}

QCoro::Task<> DesktopImWorkspaceController::clearStep(std::optional<Boundary> captured)
{
    if (m_shutDown || !m_installed)
        co_return;
    co_await retire(m_installed, readThroughFor(captured, m_installed));
}

QCoro::Task<> DesktopImWorkspaceController::repeatActiveStep(bool active)
{
    if (m_shutDown || m_active != active || !active)
        co_return;
    if (m_fence) {
        m_fence->setImActive(true);
        m_fence->setDisplayedRoom(m_selected ? std::optional<QString>(m_selected->roomId) : std::nullopt);
    }
    co_await ensureSelected();
}

QCoro::Task<> DesktopImWorkspaceController::activateStep()
{
    if (m_shutDown || !m_active)
        co_return;
    co_await ensureSelected();
}

QCoro::Task<> DesktopImWorkspaceController::deactivateStep(std::optional<Boundary> captured)
{
    // m_active is deliberately not consulted: after a quick off and on, this step still detaches,
    // and the activation queued after it attaches again. The controller stays installed for that
    // reuse.
    if (m_shutDown || !m_installed)
        co_return;
    co_await deactivate(m_installed, readThroughFor(captured, m_installed));
}

QCoro::Task<> DesktopImWorkspaceController::shutdownStep(std::optional<Boundary> captured)
{
    const QPointer<DesktopImWorkspaceController> self(this);
    if (m_installed) {
        co_await retire(m_installed, readThroughFor(captured, m_installed));
        if (workspaceGone(self))
            co_return;
    }
    // Changes are announced until the last controller is gone; then the receivers of `changed` are
    // disconnected and notify falls silent.
    if (!m_notifierDisposed) {
        m_notifierDisposed = true;
        disconnect(this, &DesktopImWorkspaceController::changed, nullptr, nullptr);
    }
}

QCoro::Task<> DesktopImWorkspaceController::ensureSelected()
{
    if (!m_selected)
        co_return;
    const QString roomId = m_selected->roomId;
    if (m_installed && m_installed->roomId() == roomId) {
        discardBoundary(m_installed);
        if (m_active)
            co_await attachController(m_installed);
        co_return;
    }
    const QPointer<DesktopImWorkspaceController> self(this);
    if (m_installed) {
        co_await retire(m_installed, std::nullopt);
        if (workspaceGone(self))
            co_return;
    }
    if (!m_shutDown && m_selected && m_selected->roomId == roomId)
        co_await createFor(*m_selected);
}

QCoro::Task<> DesktopImWorkspaceController::createFor(ImRoomSummary room)
{
    std::unique_ptr<RoomChatController> made;
    try {
        // A throw, an empty result or a wrong room id is logged and leaves nothing installed, so
        // roomController keeps returning null.
        made = m_factory(room);
    } catch (...) {
        logFailure("create", std::current_exception());
        co_return;
    }
    if (!made) {
        logFailure("create",
                   std::make_exception_ptr(StateError(QStringLiteral("controller factory returned none"))));
        co_return;
    }
    if (made->roomId() != room.roomId) {
        logFailure("create-room-mismatch", std::make_exception_ptr(StateError(QStringLiteral(
                                               "controller factory returned a different room id"))));
        made->dispose();
        co_return;
    }
    // The factory is supplied from outside and may itself have led to a new selection, so the
    // result is checked once more before it is kept.
    if (m_shutDown || !m_selected || m_selected->roomId != room.roomId) {
        made->dispose();
        co_return;
    }
    RoomChatController* controller = made.release();
    install(controller);
    if (m_active)
        co_await attachController(controller);
}

void DesktopImWorkspaceController::install(RoomChatController* controller)
{
    // The released pointer gets its owner here: as a child it is deleted with this object unless
    // retire schedules that earlier.
    controller->setParent(this);
    disconnect(m_installedConnection);
    m_installed = controller;
    m_observed = controller;
    m_markedThrough = 0;
    m_installedConnection = connect(controller, &RoomChatController::changed, this,
                                    guarded([this] { readCheck(); }, "desktop.im.workspace.room"));
    if (!m_shutDown)
        notify();
}

QCoro::Task<> DesktopImWorkspaceController::attachController(QPointer<RoomChatController> controller)
{
    if (m_shutDown || !m_active || !controller || controller != m_installed || !m_selected
        || m_selected->roomId != controller->roomId())
        co_return;
    if (m_attached == controller) {
        readCheck();
        co_return;
    }
    // Set before the await, because readCheck ignores a controller that is not m_attached and the
    // room may signal changes while it is still attaching.
    m_attached = controller;
    const QPointer<DesktopImWorkspaceController> self(this);
    try {
        co_await controller->attach();
    } catch (...) {
        if (self)
            logFailure("attach", std::current_exception());
    }
    if (workspaceGone(self))
        co_return;
    readCheck();
}

QCoro::Task<> DesktopImWorkspaceController::detachController(QPointer<RoomChatController> controller)
{
    const QPointer<DesktopImWorkspaceController> self(this);
    if (controller) {
        try {
            co_await controller->detach();
        } catch (...) {
            if (self)
                logFailure("detach", std::current_exception());
        }
    }
    // Cleared even when detach has thrown, so the next activation attaches again. The comparison
    // leaves the field alone if it holds another controller by now.
    if (self && m_attached == controller)
        m_attached = nullptr;
}

QCoro::Task<> DesktopImWorkspaceController::markRead(QString roomId, qint64 seq)
{
    const QPointer<ImStore> store = m_store;
    if (!store)
        co_return;
    const QPointer<DesktopImWorkspaceController> self(this);
    try {
        co_await store->markRead(roomId, seq);
    } catch (...) {
        if (self)
            logFailure("mark-read", std::current_exception());
    }
}

QCoro::Task<> DesktopImWorkspaceController::deactivate(QPointer<RoomChatController> controller,
                                                       std::optional<qint64> readThrough)
{
    // Taken before the first suspension, so the slot is already empty if a later call stores a new
    // position while this one is detaching.
    const qint64 boundary = consumeBoundary(controller, readThrough);
    const QPointer<DesktopImWorkspaceController> self(this);
    co_await detachController(controller);
    if (workspaceGone(self) || !controller)
        co_return;
    if (boundary > 0) {
        co_await markRead(controller->roomId(), boundary);
        if (workspaceGone(self))
            co_return;
        // Records the mark just sent, so readCheck does not send the same position again when the
        // room is reactivated.
        if (controller && controller == m_observed && m_markedThrough < boundary)
            m_markedThrough = boundary;
    }
}

QCoro::Task<> DesktopImWorkspaceController::retire(QPointer<RoomChatController> controller,
                                                   std::optional<qint64> readThrough)
{
    if (!controller)
        co_return;
    const qint64 boundary = consumeBoundary(controller, readThrough);
    // The id is copied because the controller may be destroyed during the awaits below, while the
    // mark still needs it.
    const QString roomId = controller->roomId();
    const QPointer<DesktopImWorkspaceController> self(this);
    co_await detachController(controller);
    if (workspaceGone(self))
        co_return;
    if (boundary > 0) {
        co_await markRead(roomId, boundary);
        if (workspaceGone(self))
            co_return;
    }
    // The links are dropped before dispose, so a change signalled during closing no longer reaches
    // readCheck and the dying controller is not handed out.
    if (controller == m_installed) {
        disconnect(m_installedConnection);
        m_installed = nullptr;
    }
    if (controller == m_observed) {
        m_observed = nullptr;
        m_markedThrough = 0;
    }
    if (!controller)
        co_return;
    try {
        controller->dispose();
    } catch (...) {
        logFailure("dispose-controller", std::current_exception());
    }
    // Deletion waits for the event loop, since code of the controller may still be on the call
    // stack.
    controller->deleteLater();
}

// --- following the room and the list ---------------------------------------------------------

void DesktopImWorkspaceController::readCheck()
{
    RoomChatController* controller = m_installed;
    // A position counts as read when the installed controller is attached, belongs to the selected
    // room and is being viewed. Anything less leaves the messages unread.
    if (m_shutDown || !m_active || !controller || controller != m_attached || !m_selected
        || m_selected->roomId != controller->roomId() || !isViewing(controller))
        return;
    const qint64 boundary = controller->displayedReadSeq();
    if (boundary <= 0)
        return;
    if (m_observed != controller) {
        m_observed = controller;
        m_markedThrough = 0;
    }
    if (boundary <= m_markedThrough)
        return;
    // Raised before the mark is queued, so repeated signals do not pile up requests: after 12,
    // another 12 is ignored and 15 queues one more.
    m_markedThrough = boundary;
    guardedStart(
        enqueue([this, roomId = controller->roomId(), boundary] { return markRead(roomId, boundary); }),
        "desktop.im.workspace.mark-read");
}

void DesktopImWorkspaceController::followRoomList()
{
    if (m_shutDown || !m_store)
        return;
    if (m_store->loading()) {
        m_storeWasLoading = true;
        return;
    }
    if (!m_selected) {
        m_storeWasLoading = false;
        return;
    }
    const QString roomId = m_selected->roomId;
    const std::optional<ImRoomSummary> listed = m_store->summaryOf(roomId);
    // True once per load that was seen running and ended without an error. After a failed load
    // m_storeWasLoading stays set, so the next successful one still counts.
    const bool loadCompleted = m_storeWasLoading && !m_store->lastError() && m_store->lastRefreshAt();
    if (loadCompleted)
        m_storeWasLoading = false;
    if (listed) {
        // The selection takes over the listed summary, and listeners are told only if something
        // differs. The controller is offered its newer summary either way, as that one is not
        // compared here.
        if (!(*listed == *m_selected)) {
            m_selected = *listed;
            notify();
        }
        if (RoomChatController* controller = roomController()) {
            if (const std::optional<ImRoomSummaryV2> v2 = m_store->summaryV2Of(roomId))
                guardedStart(controller->applyRoomSummary(*v2), "desktop.im.workspace.summary");
        }
        return;
    }
    // Absence from the list means something only after a completed load; before that the room may
    // simply not have arrived. A disbanded chat room stays selected although it is no longer
    // listed.
    if (loadCompleted && !m_selected->isDisbandedChatRoom())
        guardedStart(clearSelection(), "desktop.im.workspace.clear");
}

} // namespace vandrel
