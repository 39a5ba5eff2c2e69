/*
 * Carries one open room from construction to disposal. Construction only seeds state; attach then
 * applies the stored summary, loads the newest page, opens the live channel and refreshes the
 * roster, in that order. Detach undoes the live part and keeps the messages, while dispose is
 * final. Work that resumes after a wait tests a QPointer first and the state flags next, since the
 * room may be gone or closed by then. Changes reach the screen through publish, which remakes the
 * rows before signalling, or through notify, which only signals.
 */
#include "state/room/room_chat_controller.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_history.h"
#include "state/room/transient_notice.h"

#include <QPointer>

#include <utility>

namespace vandrel {

RoomChatController::RoomChatController(RoomChatSetup setup, QObject* parent)
    : QObject(parent)
    , m_api(std::move(setup.apis.api))
    , m_agentApi(std::move(setup.apis.agentApi))
    , m_agentProfileApi(std::move(setup.apis.agentProfileApi))
    , m_groupManagementApi(std::move(setup.apis.groupManagementApi))
    , m_recallApi(std::move(setup.apis.recallApi))
    , m_roomStateApi(std::move(setup.apis.roomStateApi))
    , m_forwardApi(std::move(setup.apis.forwardApi))
    , m_pendingSummary(std::move(setup.summaryV2))
    , m_hooks(std::move(setup.hooks))
    , m_roomId(std::move(setup.roomId))
    , m_myPrincipal(std::move(setup.myPrincipal))
    , m_initialLastSeq(setup.lastSeq)
{
    // A title of blanks counts as none, so the summary's title is used. The summary is read from
    // m_pendingSummary because the initializer list has already moved it out of `setup`.
    const QString givenTitle = setup.title.trimmed();
    if (!givenTitle.isEmpty())
        m_title = givenTitle;
    else if (m_pendingSummary)
        m_title = m_pendingSummary->title.trimmed();
    // The list entry's seq wins whenever it is at least 1: with 7 there and 42 in the summary the
    // title seq is 7, and with 0 there it is 42.
    if (setup.lastSeq >= 1)
        m_titleSeq = setup.lastSeq;
    else if (m_pendingSummary)
        m_titleSeq = m_pendingSummary->lastSeq;
    // Copied, not consumed: attach still needs the whole summary.
    if (m_pendingSummary) {
        m_directPeerPrincipal = m_pendingSummary->directPeerPrincipal;
        m_directPeerSignature = m_pendingSummary->directPeerSignature;
    }

    m_uploads.setLegs(std::move(setup.uploads));

    m_managementSuccessNotice = new TransientNotice(managementNoticeDuration, this);
    m_noticeSubscription =
        connect(m_managementSuccessNotice, &TransientNotice::changed, this,
                guarded([this] { onManagementSuccessNoticeChanged(); }, "im.room.management-notice"));
}

RoomChatController::~RoomChatController() { dispose(); }

// The map is ordered by seq, so its last key is the greatest.
qint64 RoomChatController::maxSeq() const { return m_messages.empty() ? 0 : m_messages.rbegin()->first; }

QString RoomChatController::fatalText() const
{
    return m_fatalKind ? roomErrorText(*m_fatalKind) : QString();
}

QString RoomChatController::managementSuccessPrompt() const { return m_managementSuccessNotice->text(); }

RoomReadPosition RoomChatController::readPosition() const
{
    return m_hooks.readPosition ? m_hooks.readPosition() : RoomReadPosition{};
}

QCoro::Task<> RoomChatController::markReadUpTo(qint64 seq)
{
    if (m_hooks.markReadUpTo)
        co_await m_hooks.markReadUpTo(seq);
}

QCoro::Task<> RoomChatController::flushReadReports()
{
    if (m_hooks.flushReadReports)
        co_await m_hooks.flushReadReports();
}

void RoomChatController::addPendingEcho(PendingEcho echo)
{
    // dispose has already walked the pending list, so an echo added later would never have its
    // timer or upload stopped.
    if (m_disposed)
        return;
    m_pendingEchoes.push_back(std::move(echo));
}

// --- attach, detach, dispose ---------------------------------------------------------------

QCoro::Task<> RoomChatController::attach()
{
    if (m_disposed || m_attached)
        co_return;
    // Set before the first wait, so a second attach arriving meanwhile returns at once.
    m_attached = true;
    QPointer<RoomChatController> self(this);

    // Emptied as it is taken, so a later attach does not apply an old summary again.
    std::optional<ImRoomSummaryV2> summary = std::exchange(m_pendingSummary, std::nullopt);
    if (summary) {
        co_await applyRoomSummary(std::move(*summary));
        if (!self || m_disposed || !m_attached)
            co_return;
        if (m_fatalKind) {
            // A stopped room still shows what it had; it only stays off the live channel.
            if (!m_initialLoaded)
                co_await loadInitial();
            co_return;
        }
    }

    // A failed load leaves m_initialLoaded false and does not by itself end the attach; the next
    // attach tries the page again.
    if (!m_initialLoaded) {
        co_await loadInitial();
        if (!self || m_disposed || !m_attached)
            co_return;
    }

    openLiveChannel();
    co_await refreshRoster();
    if (!self || m_disposed || !m_attached)
        co_return;
    // Not awaited: attach completes once the roster is done.
    guardedStart(refreshAgentState(), "im.room.agent-state");
}

QCoro::Task<> RoomChatController::detach()
{
    if (m_disposed || !m_attached)
        co_return;
    // Cleared first, so an attach still waiting stops at its next check.
    m_attached = false;
    stopInvocationPolling(true);
    // The acknowledgement has to come before closeChannel, while there is still a channel to send
    // it on.
    maybeAck(true);
    if (m_hooks.flushReadReports)
        guardedCall([this] { return m_hooks.flushReadReports(); }, "im.room.flush-read-reports");
    clearReEditDrafts();

    QPointer<RoomChatController> self(this);
    co_await closeChannel();
    if (!self || m_disposed)
        co_return;
    m_connected = false;
    notify();
}

void RoomChatController::dispose()
{
    if (m_disposed)
        return;
    // Raised before the teardown: publish and notify then do nothing, and a nested or repeated
    // dispose, such as the destructor's, returns at once.
    m_disposed = true;
    stopInvocationPolling(true);

    disconnect(m_noticeSubscription);
    m_managementSuccessNotice->dispose();
    m_retryManagementCommand = nullptr;

    // The echoes stay in the list; only their timers, uploads and owned source files are let go.
    for (PendingEcho& echo : m_pendingEchoes) {
        cancelEchoTimer(echo);
        if (echo.cancelToken)
            echo.cancelToken->cancel();
        retireOwnedSource(echo.localFile);
    }
    m_uploadSlots.clear();
    clearReEditDrafts();
    m_recallsInFlight.clear();

    // Started without waiting, because dispose is a plain function that the destructor calls too.
    guardedStart(closeChannel(), "im.room.close");
    disconnect(this, &RoomChatController::changed, nullptr, nullptr);
}

// --- publishing and failures ---------------------------------------------------------------

void RoomChatController::publish()
{
    if (m_disposed)
        return;
    rebuild();
    notify();
}

void RoomChatController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

void RoomChatController::noteFailure(ImErrorKind kind)
{
    // Only a fatal kind publishes from here. For the others the error text is merely set, and the
    // caller has to publish it.
    Log::w(kLogTag, QStringLiteral("api failed room=%1 kind=%2").arg(m_roomId, imErrorKindText(kind)));
    if (kind == ImErrorKind::sessionInvalid || kind == ImErrorKind::notMember)
        onFatal(kind);
    else
        m_errorText = roomErrorText(kind);
}

void RoomChatController::onFatal(ImErrorKind kind)
{
    if (m_disposed)
        return;
    invalidateRosterRequests();
    m_fatalKind = kind;
    // The fatal text takes over from the retryable error.
    m_errorText.reset();
    m_connected = false;

    for (PendingEcho& echo : m_pendingEchoes) {
        cancelEchoTimer(echo);
        if (echo.cancelToken)
            echo.cancelToken->cancel();
        echo.state = RoomRowState::failed;
        if (!echo.isFile())
            continue;
        // A file send that already has an outcome keeps it: one at `ambiguous` keeps its phase and
        // failure text, while one in another phase, or with none, becomes `failed` with the
        // disconnected text.
        const bool settled =
            echo.filePhase
            && (*echo.filePhase == ImFileSendPhase::sent || *echo.filePhase == ImFileSendPhase::failed
                || *echo.filePhase == ImFileSendPhase::ambiguous
                || *echo.filePhase == ImFileSendPhase::cancelled);
        if (!settled) {
            echo.filePhase = ImFileSendPhase::failed;
            echo.failureText = kRoomEchoDisconnectedText;
        }
    }

    Log::w(kLogTag, QStringLiteral("fatal room=%1 kind=%2").arg(m_roomId, imErrorKindText(kind)));
    guardedStart(closeChannel(), "im.room.close");
    publish();
}

// --- the newest history page ---------------------------------------------------------------

QCoro::Task<> RoomChatController::loadInitial()
{
    m_loading = true;
    m_errorText.reset();
    notify();

    QPointer<RoomChatController> self(this);
    // The fetch gets its own copies of the id and the service, so it does not depend on the room
    // outliving it.
    const QString roomId = m_roomId;
    std::shared_ptr<ImApi> api = m_api;
    auto [page, failure, otherFailure] = co_await fetchHistoryPage(api, roomId, std::nullopt);
    // Being detached is no reason to stop here: a page that arrives after detach is still kept for
    // the next attach.
    if (!self || m_disposed)
        co_return;

    if (page) {
        // A retry while the reader was far back: the newest page takes the window's place.
        const bool heldEnd = m_holdsEnd;
        // The held seqs must stay one unbroken run. With 1 to 100 held and a newest page of 451 to
        // 500, merging would hide the gap from 101 to 450, so the old window goes first. The
        // raised generation marks older or newer pages still on their way as belonging to a lost
        // window. When the end is held, the page is merged instead.
        if (!heldEnd) {
            ++m_windowGeneration;
            m_loadingOlder = false;
            m_loadingNewer = false;
            dropHeld(m_messages.begin(), m_messages.end());
        }
        for (const ImMessage& message : page->messages)
            ingest(message);
        // Live messages parked while the end was not held join after the page they follow.
        if (!heldEnd)
            takeParked();
        m_reachedStart = !page->hasMore;
        m_initialLoaded = true;
        Log::d(kLogTag, QStringLiteral("history room=%1 n=%2 max=%3")
                            .arg(m_roomId)
                            .arg(page->messages.size())
                            .arg(maxSeq()));
    } else if (failure) {
        // A fatal kind publishes inside this call, while m_loading is still true; the publish at
        // the end then shows loading as finished.
        noteFailure(*failure);
    } else {
        // The failure's type name goes to the log only; the user sees the general text.
        m_errorText = roomErrorText(ImErrorKind::unknown);
        Log::w(kLogTag, QStringLiteral("history failed room=%1 err=%2").arg(m_roomId, otherFailure));
    }
    m_loading = false;
    publish();
}

} // namespace vandrel
