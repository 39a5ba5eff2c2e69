// Notifications and window focus of the messaging session: opening the message of a tapped
// notification, the refresh a notification that arrives asks for, and the refresh of a window
// that gains the focus, at most once a second.

#include "state/home/home_messaging_session.h"

#include "base/clock.h"
#include "base/platform/guarded_start.h"
#include "net/im/im_client.h"
#include "records/im/im_errors.h"
#include "records/im/im_history.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/roomlist/im_store.h"

namespace vandrel {

namespace {

// With these kinds the user cannot see the message, so the tap ends as notVisible. Other errors
// may pass and lead to retryLater.
bool isUnviewableMessageFailure(ImErrorKind kind)
{
    return kind == ImErrorKind::notMember || kind == ImErrorKind::notFound
           || kind == ImErrorKind::capabilityDenied;
}

} // namespace

// Compares the store and the client as well as the epoch, so a session rebuilt within the same
// epoch is noticed too. A store destroyed in the meantime arrives as null and fails.
bool HomeMessagingWiring::notificationCurrent(qint64 epoch, const ImStore* store,
                                              const ImClient* client) const
{
    return mounted() && identityEpoch() == epoch && store && m_store == store && client
           && m_client.get() == client;
}

// Checks that the message can be shown before it touches the page. retryLater stands for a session
// that is not ready or has changed and for errors that may pass; notVisible says that the room or
// the message is not there for this user.
QCoro::Task<NotificationOpenResult> HomeMessagingWiring::openNotificationIntent(NotificationIntent intent,
                                                                                qint64 epoch)
{
    if (!mounted() || identityEpoch() != epoch)
        co_return NotificationOpenResult::retryLater;
    const QPointer<HomeMessagingWiring> self(this);
    // A tap can come before store and client exist, so the start of the session is awaited first.
    co_await waitHomeStep(m_ready);
    if (!self || !self->mounted() || self->identityEpoch() != epoch || !self->m_store || !self->m_client)
        co_return NotificationOpenResult::retryLater;
    const QPointer<ImStore> store = self->m_store;
    const std::shared_ptr<ImClient> client = self->m_client;

    co_await store->refresh();
    // A failed refresh is read from lastError(). Without this test, a room missing from an
    // outdated list would wrongly count as notVisible.
    if (!self || !self->notificationCurrent(epoch, store, client.get()) || store->lastError())
        co_return NotificationOpenResult::retryLater;
    const std::optional<ImRoomSummary> room = store->summaryOf(intent.roomId);
    if (!room)
        co_return NotificationOpenResult::notVisible;

    std::optional<ImHistoryPage> page;
    try {
        // Asks for one message below the next sequence number: for roomSeq 41 the call passes 1
        // and 42, and the test below accepts only a single message with roomSeq 41.
        page = co_await client->historyPaginate(intent.roomId, 1, intent.roomSeq + 1);
    } catch (const ImApiException& error) {
        if (isUnviewableMessageFailure(error.kind()))
            co_return NotificationOpenResult::notVisible;
        co_return NotificationOpenResult::retryLater;
    } catch (...) {
        co_return NotificationOpenResult::retryLater;
    }
    if (!self || !self->notificationCurrent(epoch, store, client.get()))
        co_return NotificationOpenResult::retryLater;
    // Only the very message the notification named: a recalled one, or another at its place,
    // is not shown instead.
    if (page->messages.size() != 1 || page->messages.front().roomSeq != intent.roomSeq
        || page->messages.front().msgId != intent.messageId)
        co_return NotificationOpenResult::notVisible;

    const QPointer<DesktopImWorkspaceController> workspace = self->m_workspace;
    if (!workspace)
        co_return NotificationOpenResult::retryLater;
    if (self->m_sources.showMessages)
        self->m_sources.showMessages();
    co_await workspace->setActive(true);
    // Asked after each of the two waits below, since the workspace can be replaced or the identity
    // can change while a room opens.
    const auto workspaceCurrent = [&]() {
        return self && self->mounted() && self->identityEpoch() == epoch && workspace
               && self->m_workspace == workspace;
    };
    if (!workspaceCurrent())
        co_return NotificationOpenResult::retryLater;
    co_await workspace->selectRoom(*room);
    if (!workspaceCurrent())
        co_return NotificationOpenResult::retryLater;
    co_return NotificationOpenResult::opened;
}

void HomeMessagingWiring::refreshRoomList()
{
    if (m_store)
        guardedStart(m_store->refresh(), "home.im-notification-refresh");
}

void HomeMessagingWiring::refreshOnWindowFocus()
{
    if (!m_store || m_focusRefreshInFlight)
        return;
    const QDateTime now = Clock::instance().now();
    // With an interval of one second, focus gained 999 ms after the last refresh began is ignored,
    // and at 1000 ms it refreshes again.
    if (m_lastFocusRefreshAt
        && m_lastFocusRefreshAt->msecsTo(now) < qint64(kFocusRefreshInterval.count()) * 1000)
        return;
    m_lastFocusRefreshAt = now;
    // Set before the start: a refresh that finishes at once clears the flag inside guardedStart(),
    // and setting it afterwards would block later refreshes.
    m_focusRefreshInFlight = true;
    guardedStart(focusRefresh(m_store), "home.im-focus-refresh");
}

QCoro::Task<> HomeMessagingWiring::focusRefresh(QPointer<ImStore> store)
{
    const QPointer<HomeMessagingWiring> self(this);
    // Clears the flag in a destructor, so a refresh that throws does not block the next one. The
    // owner may be gone by then.
    struct ClearOnExit {
        QPointer<HomeMessagingWiring> owner;
        ~ClearOnExit()
        {
            if (owner)
                owner->m_focusRefreshInFlight = false;
        }
    } const clear{self};
    co_await store->refresh();
}

} // namespace vandrel
