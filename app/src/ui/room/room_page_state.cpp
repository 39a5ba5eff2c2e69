#include "ui/room/room_page_state.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/serial_chain.h"
#include "state/home/app_lifecycle_adapter.h"
#include "state/messaging/viewing_fence.h"
#include "state/room/room_chat_controller.h"
#include "state/room/transient_notice.h"
#include "ui/room/room_info_state.h"

#include <QCoroSignal>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QQuickWindow>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

const QString kRoomPageLogTag = QStringLiteral("RoomPage");

qreal roomListNumber(const QQuickItem* list, const char* name) { return list->property(name).toReal(); }

} // namespace

RoomPageState::RoomPageState(QObject* parent)
    : QObject(parent)
    , m_rows(new RoomMessageListModel(this))
    , m_highlightTimer(Clock::instance().createTimer())
    , m_notice(new TransientNotice(kNoticeDuration, this))
{
    m_composer = new RoomComposerSession([this](const QString& text) { showNotice(text); },
                                         std::make_unique<ComposerHeightStore>(), this);
    m_links = new RoomLinkActions(
        RoomLinkActions::Page{
            .rows = [this] { return m_rows->rows(); },
            .freshRow = [this](const RoomChatRow& row) { return freshRow(row); },
            .staffId = [this] { return m_staffId.isEmpty() ? std::nullopt : std::optional(m_staffId); },
            .multiSelecting = [this] { return m_multiSelecting; },
            .showNotice = [this](const QString& text) { showNotice(text); },
        },
        this);
    m_media = new RoomMediaContext(this);
    m_media->setShowNotice([this](const QString& text, bool error) { showNotice(text, error); });
    connect(this, &RoomPageState::noticeChanged, m_media,
            [this] { m_media->setPageNotice(notice(), noticeError()); });
    // The video player forwards its message as the row's own "转发" does.
    m_media->setForwarding(
        [this](const RoomChatRow& row) {
            return forwardingWired() && !m_multiSelecting && roomCanForwardRow(row);
        },
        [this](const RoomChatRow& row) { m_forwarding->forwardSingle(row); });
    m_roomPicker = new RoomPickerPresenter(this);
    m_bundleViewer = new RoomBundleDetailPresenter(this);
    m_memberProfile = new RoomMemberProfilePresenter(this);
    setUpSelection();
    m_completed = true;
    connect(m_notice, &TransientNotice::changed, this, &RoomPageState::noticeChanged);
    connect(m_highlightTimer.get(), &Timer::timeout, this,
            guarded(
                [this] {
                    m_highlightSeq.reset();
                    m_rows->setHighlightSeq(std::nullopt);
                },
                "room-page.highlight-end"));
}

RoomPageState::~RoomPageState()
{
    m_disposed = true;
    disconnect(m_lifecycleSubscription);
    disconnect(m_controllerSubscription);
    disconnect(m_controllerGone);
    disconnect(m_frameSubscription);
    disconnect(m_windowSubscription);
    m_appResumed = false;
    if (m_started && m_controller) {
        flushReads(m_controller);
        if (m_manageAttachment)
            detachController(m_controller);
    }
    m_highlightTimer->stop();
    m_unreadSnapshot.reset();
    m_firstUnreadReached = false;
    m_notice->dispose();
    m_links->dispose();
    giveBackComposer();
    m_composer->dispose();
    RoomMediaContext::stopActiveVoice();
    if (m_scrollAnimation)
        delete m_scrollAnimation.data();
    // Steps still waiting resume from the event loop, find the state gone and end.
    m_frameWork.clear();
    openGates(m_frameGates);
    openGates(m_roomGates);
    openGates(m_scrollGates);
    openGates(m_layoutGates);
}

void RoomPageState::classBegin() { m_completed = false; }

void RoomPageState::componentComplete()
{
    m_completed = true;
    start();
}

void RoomPageState::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    RoomChatController* controller = m_controller;
    m_controller.clear();
    setController(controller);
    // A composer borrowed from the drafts loaded its height as it came.
    if (composer() == m_composer)
        guardedStart(m_composer->loadDesktopHeight(), "room-page.composer-height");
}

// --- inputs --------------------------------------------------------------------------------

QObject* RoomPageState::controllerObject() const { return m_controller; }

void RoomPageState::setControllerObject(QObject* controller)
{
    auto* room = qobject_cast<RoomChatController*>(controller);
    if (controller && !room)
        Log::w(kRoomPageLogTag, QStringLiteral("page given something other than a room controller"));
    setController(room);
}

void RoomPageState::setController(RoomChatController* controller)
{
    if (!m_completed || !m_started) {
        // Before the page starts only the input is kept; start() takes it up.
        if (m_controller != controller) {
            m_controller = controller;
            Q_EMIT controllerChanged();
        }
        if (m_completed)
            start();
        return;
    }
    if (m_controller == controller && m_controllerSubscription)
        return;

    RoomChatController* old = m_controller;
    disconnect(m_controllerSubscription);
    disconnect(m_controllerGone);
    ++m_generation;
    openGates(m_roomGates);

    // A new room starts over: no snapshot, nothing pending, at the newest end, no row views,
    // nothing of the old room's open over the page.
    m_roomPicker->dismiss();
    m_bundleViewer->dismiss();
    m_memberProfile->dismiss();
    resetUnreadState();
    m_highlightTimer->stop();
    m_highlightSeq.reset();
    m_rows->setHighlightSeq(std::nullopt);
    m_rows->setDividerSeq(std::nullopt);
    if (old != controller) {
        m_rows->syncRows({}, 0, std::nullopt);
        m_syncedRowsRevision.reset();
    }

    // The old room lets go before the new one starts, so the two never hold a channel at once.
    if (old && old != controller && m_manageAttachment)
        detachController(old);
    m_controller = controller;
    chooseComposer();
    bindMedia(controller);
    if (m_infoOpen) {
        m_infoOpen = false;
        Q_EMIT infoOpenChanged();
    }
    if (controller) {
        m_controllerSubscription =
            connect(controller, &RoomChatController::changed, this,
                    guarded([this] { onControllerChanged(); }, "room-page.room-changed"));
        m_controllerGone = connect(controller, &QObject::destroyed, this,
                                   guarded([this] { onControllerGone(); }, "room-page.room-gone"));
        if (m_manageAttachment)
            attachController(controller);
    }
    if (old != controller)
        Q_EMIT controllerChanged();
    onControllerChanged();
}

void RoomPageState::onControllerGone()
{
    disconnect(m_controllerSubscription);
    disconnect(m_controllerGone);
    ++m_generation;
    openGates(m_roomGates);
    resetUnreadState();
    m_rows->syncRows({}, 0, std::nullopt);
    m_syncedRowsRevision.reset();
    bindMedia(nullptr);
    Q_EMIT controllerChanged();
    Q_EMIT roomChanged();
    updateIndicators();
}

void RoomPageState::setDrafts(RoomDraftShelf* drafts)
{
    if (drafts == m_drafts)
        return;
    RoomComposerSession* before = composer();
    // The draft borrowed from the old shelf goes back to it.
    giveBackComposer();
    m_drafts = drafts;
    Q_EMIT inputsChanged();
    chooseComposer();
    if (before != m_composer && composer() == m_composer)
        Q_EMIT composerChanged();
}

void RoomPageState::chooseComposer()
{
    RoomComposerSession* before = composer();
    const bool fromDrafts = m_drafts && m_controller && m_started && !m_disposed;
    if (!fromDrafts || (m_borrowedComposer && m_borrowedComposer->roomId() != m_controller->roomId()))
        giveBackComposer();
    if (fromDrafts && !m_borrowedComposer) {
        m_borrowedComposer =
            m_drafts->borrow(m_controller->roomId(), m_controller->myPrincipal().value_or(QString()), this);
        if (m_borrowedComposer) {
            m_borrowedComposer->setNoticeSink([this](const QString& text) { showNotice(text); });
            // The drafts ended it (they were cleared while it showed): the page's own takes over.
            m_borrowedGone = connect(m_borrowedComposer, &QObject::destroyed, this, [this] {
                disconnect(m_borrowedGone);
                if (m_disposed)
                    return;
                m_composer->setController(m_controller);
                Q_EMIT composerChanged();
            });
        }
    }
    RoomComposerSession* current = composer();
    current->setController(m_controller);
    current->setRoomKind(m_isGroup, true);
    if (current == before)
        return;
    if (m_started && current != m_composer)
        guardedStart(current->loadDesktopHeight(), "room-page.composer-height");
    Q_EMIT composerChanged();
}

void RoomPageState::giveBackComposer()
{
    disconnect(m_borrowedGone);
    const QPointer<RoomComposerSession> session = std::exchange(m_borrowedComposer, nullptr);
    if (!session)
        return;
    if (m_drafts) {
        m_drafts->giveBack(session, this);
        return;
    }
    // The drafts ended first and left the composer to the page: it ends with the page.
    session->leavePage();
    session->dispose();
}

void RoomPageState::setManageAttachment(bool manage)
{
    if (manage == m_manageAttachment)
        return;
    m_manageAttachment = manage;
    Q_EMIT inputsChanged();
    if (!m_started || !m_controller)
        return;
    if (manage)
        attachController(m_controller);
    else
        detachController(m_controller);
}

void RoomPageState::setActive(bool active)
{
    if (active == m_active)
        return;
    const bool cameOn = !m_active && active;
    if (m_active && !active)
        RoomMediaContext::stopActiveVoice();
    m_active = active;
    Q_EMIT inputsChanged();
    if (m_started && cameOn)
        scheduleVisibleReadScan();
}

void RoomPageState::setEmbedded(bool embedded)
{
    if (embedded == m_embedded)
        return;
    m_embedded = embedded;
    Q_EMIT inputsChanged();
    m_rows->setLayout(m_embedded, m_isGroup);
}

void RoomPageState::setIsGroup(bool isGroup)
{
    if (isGroup == m_isGroup)
        return;
    m_isGroup = isGroup;
    composer()->setRoomKind(isGroup, true);
    Q_EMIT inputsChanged();
    onControllerChanged();
}

void RoomPageState::setRoomTitle(const QString& title)
{
    if (title == m_roomTitle)
        return;
    m_roomTitle = title;
    Q_EMIT inputsChanged();
    onControllerChanged();
}

void RoomPageState::setNameLookup(std::function<std::optional<QString>(const QString&)> lookup)
{
    m_nameLookup = std::move(lookup);
    onControllerChanged();
}

void RoomPageState::setReducedMotion(bool reduced)
{
    if (reduced == m_reducedMotion)
        return;
    m_reducedMotion = reduced;
    Q_EMIT inputsChanged();
}

void RoomPageState::setLifecycle(QObject* lifecycle)
{
    if (lifecycle == m_lifecycle)
        return;
    disconnect(m_lifecycleSubscription);
    m_lifecycle = lifecycle;
    if (auto* adapter = qobject_cast<AppLifecycleAdapter*>(lifecycle)) {
        m_lifecycleSubscription = connect(
            adapter, &AppLifecycleAdapter::lifecycleStateChanged, this,
            guarded([this](AppLifecycleState state) { onLifecycleState(state); }, "room-page.lifecycle"));
    }
    Q_EMIT lifecycleChanged();
}

QObject* RoomPageState::viewingFence() const { return m_viewingFence; }

void RoomPageState::setViewingFence(QObject* fence)
{
    auto* given = qobject_cast<ViewingFence*>(fence);
    if (given == m_viewingFence)
        return;
    disconnect(m_viewingSubscription);
    m_viewingFence = given;
    if (given)
        m_viewingSubscription = connect(given, &ViewingFence::changed, this, &RoomPageState::viewingChanged);
    Q_EMIT viewingChanged();
}

bool RoomPageState::roomViewed() const
{
    if (!m_viewingFence)
        return true;
    return m_controller && m_viewingFence->isViewingRoom(m_controller->roomId());
}

void RoomPageState::setList(QQuickItem* list)
{
    if (list == m_list)
        return;
    disconnect(m_windowSubscription);
    for (const QMetaObject::Connection& subscription : std::exchange(m_listLayoutSubscriptions, {}))
        disconnect(subscription);
    m_list = list;
    delete m_listAnchor.data();
    m_readerRow.reset();
    if (list) {
        m_listAnchor = new RoomListAnchor(guarded([this] { holdReaderRow(); }, "room-page.reader-row"), list);
        m_windowSubscription = connect(list, &QQuickItem::windowChanged, this,
                                       guarded([this] { watchWindow(); }, "room-page.list-window"));
        // The list's own signals, known here only by name.
        for (const char* signal :
             {SIGNAL(contentHeightChanged()), SIGNAL(originYChanged()), SIGNAL(contentYChanged())})
            m_listLayoutSubscriptions.append(connect(list, signal, this, SLOT(listLaidOut())));
    }
    watchWindow();
    Q_EMIT listChanged();
    updateIndicators();
}

// --- what the page shows -------------------------------------------------------------------

QString RoomPageState::title() const { return m_controller ? m_controller->title() : QString(); }

bool RoomPageState::loadingFirstPage() const { return m_controller && m_controller->loading(); }

bool RoomPageState::loadingOlder() const { return m_controller && m_controller->loadingOlder(); }

bool RoomPageState::historyExhausted() const { return !m_controller || m_controller->reachedStart(); }

bool RoomPageState::newestReleased() const
{
    return m_controller && !m_controller->isDisposed() && !m_controller->holdsEnd();
}

QString RoomPageState::emptyHint() const
{
    if (m_controller && m_controller->isFatal())
        return kFatalEmptyHint;
    // A room whose messages could not be read is not a room without messages.
    return historyFailed() ? kHistoryFailedHint : kEmptyHint;
}

bool RoomPageState::historyFailed() const
{
    return m_controller && !m_controller->isFatal() && !m_controller->loading()
           && !m_controller->historyLoaded() && m_controller->errorText().has_value();
}

QString RoomPageState::errorText() const
{
    return m_controller ? m_controller->errorTextOrEmpty() : QString();
}

QString RoomPageState::fatalText() const
{
    // A room that ended for the user shows its terminal bar instead.
    if (!m_controller || m_controller->terminal())
        return QString();
    return m_controller->fatalText();
}

QString RoomPageState::agentErrorText() const
{
    return m_controller ? m_controller->invocationError().value_or(QString()) : QString();
}

QString RoomPageState::capsuleLabel() const
{
    return m_unreadSnapshot ? unreadCapsuleLabel(m_unreadSnapshot->unreadCount) : QString();
}

QString RoomPageState::floatLabel() const { return newMessageFloatLabel(m_float.count).value_or(QString()); }

QString RoomPageState::floatAccessibleName() const
{
    const std::optional<QString> label = newMessageFloatLabel(m_float.count);
    return label ? QStringLiteral("回到最新消息，") + *label : QStringLiteral("回到最新消息");
}

QString RoomPageState::notice() const { return m_notice->text(); }

QList<qint64> RoomPageState::builtRowSeqs() const
{
    QList<qint64> seqs;
    for (auto it = m_rowViews.cbegin(); it != m_rowViews.cend(); ++it) {
        if (it.value())
            seqs.append(it.key());
    }
    std::sort(seqs.begin(), seqs.end());
    return seqs;
}

// --- controller and lifecycle --------------------------------------------------------------

void RoomPageState::attachController(RoomChatController* controller)
{
    guardedStart(controller->attach(), "room-page.attach");
}

void RoomPageState::detachController(RoomChatController* controller)
{
    guardedStart(controller->detach(), "room-page.detach");
}

void RoomPageState::flushReads(RoomChatController* controller)
{
    guardedStart(controller->flushReadReports(), "room-page.flush-reads");
}

void RoomPageState::onLifecycleState(AppLifecycleState state)
{
    if (m_disposed)
        return;
    if (state == AppLifecycleState::resumed) {
        m_appResumed = true;
        if (m_controller) {
            guardedStart(m_controller->refreshRoster(), "room-page.resume-roster");
            guardedStart(m_controller->refreshAgentState(), "room-page.resume-agents");
            flushReads(m_controller);
        }
        scheduleVisibleReadScan();
        return;
    }
    m_appResumed = false;
    RoomMediaContext::stopActiveVoice();
    if (m_controller)
        flushReads(m_controller);
}

void RoomPageState::resetUnreadState()
{
    m_unreadSnapshot.reset();
    m_snapshotTaken = false;
    m_unreadTrackingArmed = false;
    m_firstUnreadReached = false;
    m_pendingNewCount = 0;
    m_lastConfirmedSeq.reset();
    m_atBottom = true;
    m_rowViews.clear();
    m_viewSeqs.clear();
}

void RoomPageState::onControllerChanged()
{
    if (m_disposed)
        return;
    m_rows->setLayout(m_embedded, m_isGroup);
    // A list standing at its newest end stays there when a message comes below: the list keeps
    // its rows in place by itself, which leaves the new one under the edge. The bottom of a
    // window short of the room's end is no newest end: the page that lands under it goes on
    // below the reader.
    const std::optional<qreal> offset = offsetFromNewest();
    const bool atNewestEnd =
        offset && *offset < 1 && !m_scrollAnimation && !readerMovesList() && m_rowsHeldEnd;
    const QString newestBefore =
        m_rows->count() > 0 ? RoomMessageListModel::rowKeyOf(m_rows->rows().constLast()) : QString();
    // Anywhere else, the row under the reader stands where it stood whatever the room dropped or
    // added around it.
    const std::optional<ListAnchor> anchor =
        !atNewestEnd && !m_scrollAnimation && m_rows->count() > 0 ? listAnchor() : std::nullopt;
    syncRows();
    m_rowsHeldEnd = !m_controller || m_controller->holdsEnd();
    if (anchor)
        keepAnchor(*anchor);
    noteReaderRow();
    // A page that came may leave others far from the screen, or the window still short below it.
    if (m_list)
        scheduleFollow();
    // The first rows of a room start at its newest end by themselves.
    if (atNewestEnd && !newestBefore.isEmpty() && m_rows->count() > 0
        && RoomMessageListModel::rowKeyOf(m_rows->rows().constLast()) != newestBefore) {
        jumpToOffset(0);
        guardedStart(holdLanding(std::nullopt, m_generation, m_jumpGeneration), "room-page.newest-follow");
    }
    m_selection->rowsChanged();
    // A reply to a message that has since been recalled has nothing left to quote.
    if (const std::optional<ImReplyDraft>& reply = composer()->replyDraft();
        reply && m_controller && m_controller->isMessageRecalled(reply->messageId))
        composer()->dropReplyTo(reply->messageId);
    composer()->roomChanged();
    m_media->roomChanged();
    if (m_infoOpen && hasTerminal()) {
        m_infoOpen = false;
        Q_EMIT infoOpenChanged();
    }
    Q_EMIT roomChanged();
    openGates(m_roomGates);
    rebuildArea();
}

// --- the message area ----------------------------------------------------------------------

void RoomPageState::rebuildArea()
{
    if (m_disposed)
        return;
    scheduleVisibleReadScan();
    if (m_controller && m_rows->count() > 0) {
        maybeTakeUnreadSnapshot();
        maybeUpdatePendingNew();
    }
    // The rows' seqs ascend: the divider is found by halving, not by walking every row.
    m_rows->setDividerSeq(m_unreadSnapshot && m_unreadSnapshot->unreadCount >= 1 ? heldFirstUnread()
                                                                                 : std::nullopt);
    updateIndicators();
}

void RoomPageState::maybeTakeUnreadSnapshot()
{
    if (m_snapshotTaken)
        return;
    m_snapshotTaken = true;
    const RoomReadPosition position = m_controller->readPosition();
    const UnreadSnapshot snapshot = snapshotOnEnter(
        unreadAnchorOnEnter(position.readCursor, position.unread, m_controller->messages()), position.unread);
    const quint64 generation = m_generation;
    afterNextFrame([this, generation, snapshot] {
        if (!currentRoom(generation))
            return;
        m_unreadSnapshot = snapshot;
        Log::d(kRoomPageLogTag,
               QStringLiteral("unread room=%1 %2").arg(m_controller->roomId(), snapshot.toString()));
        rebuildArea();
        // The room list counts the room read from here on; the divider and the capsule go on
        // telling what was unread on entering.
        if (const qint64 newest = m_controller->maxSeq(); newest > 0)
            guardedStart(m_controller->markReadUpTo(newest), "room-page.mark-read");
        afterNextFrame([this, generation] {
            if (currentRoom(generation))
                m_unreadTrackingArmed = true;
        });
    });
}

void RoomPageState::maybeUpdatePendingNew()
{
    const std::optional<qint64> previous = m_lastConfirmedSeq;
    const ConfirmedMessageDelta delta = m_rows->seqsAbove(previous.value_or(0));
    m_lastConfirmedSeq = delta.highestSeq;
    const bool atNewest = roomListAtBottom(offsetFromNewest());
    if (previous && delta.count > 0 && !atNewest)
        m_pendingNewCount += delta.count;
    if (atNewest)
        m_pendingNewCount = 0;
}

void RoomPageState::updateIndicators()
{
    const std::optional<qreal> offset = offsetFromNewest();
    const qint64 anchor = m_unreadSnapshot ? m_unreadSnapshot->anchor : 0;
    // Without a snapshot the capsule cannot show, so the rows are not walked for it.
    const std::optional<qint64> distance =
        !m_unreadSnapshot   ? std::nullopt
        : heldFirstUnread() ? m_rows->rowsAfterFirstSeqAbove(anchor)
                            // Released with the pages before the window: every row held is after it.
                            : std::optional<qint64>(m_rows->count());
    const std::optional<qreal> viewport =
        offset && m_list ? std::optional<qreal>(m_list->height()) : std::nullopt;
    const bool capsule = unreadCapsuleVisibility(m_unreadSnapshot, m_firstUnreadReached, distance,
                                                 roomRowsPerViewport(viewport))
                         == CapsuleVisibility::visible;
    const FloatIndicatorState floating = floatState(roomListAtBottom(offset), capsule, m_pendingNewCount);
    // Called on every move of the list: the views hear of it only when something they show
    // changed.
    const bool changed = capsule != m_capsuleVisible || floating != m_float
                         || m_atBottom != m_announcedAtBottom || m_pendingNewCount != m_announcedPendingNew
                         || m_unreadSnapshot != m_announcedSnapshot;
    m_capsuleVisible = capsule;
    m_float = floating;
    m_announcedAtBottom = m_atBottom;
    m_announcedPendingNew = m_pendingNewCount;
    m_announcedSnapshot = m_unreadSnapshot;
    if (changed)
        Q_EMIT unreadChanged();
}

std::optional<qreal> RoomPageState::offsetFromNewest() const
{
    if (!m_list || !m_list->window() || m_list->height() <= 0)
        return std::nullopt;
    // Measured from the content's bottom edge, which is where the newest row ends in a list
    // that runs from its bottom up.
    const qreal contentBottom = roomListNumber(m_list, "originY") + roomListNumber(m_list, "contentHeight")
                                + roomListNumber(m_list, "bottomMargin");
    return contentBottom - (roomListNumber(m_list, "contentY") + m_list->height());
}

std::optional<qreal> RoomPageState::maxOffset() const
{
    if (!offsetFromNewest())
        return std::nullopt;
    const qreal extent = roomListNumber(m_list, "contentHeight") + roomListNumber(m_list, "topMargin")
                         + roomListNumber(m_list, "bottomMargin");
    return std::max<qreal>(0, extent - m_list->height());
}

void RoomPageState::listMoved()
{
    if (m_disposed)
        return;
    // The list put back under the reader after its rows changed: the reader did not move it.
    if (m_correctingList)
        return;
    noteReaderRow();
    const std::optional<qreal> offset = offsetFromNewest();
    if (offset) {
        if (m_controller && *offset >= *maxOffset() - kRoomAtBottomSlack)
            guardedStart(m_controller->loadOlder(), "room-page.load-older");
        scheduleFollow();
        // The bottom of a window short of the room's end is not its newest message.
        const bool atNewest = *offset <= kRoomAtBottomSlack && m_rowsHeldEnd;
        if (atNewest != m_atBottom) {
            m_atBottom = atNewest;
            if (atNewest)
                m_pendingNewCount = 0;
        }
        checkFirstUnreadReached();
    }
    updateIndicators();
    scheduleVisibleReadScan();
}

void RoomPageState::checkFirstUnreadReached()
{
    if (!m_unreadTrackingArmed || m_firstUnreadReached || !m_unreadSnapshot)
        return;
    const std::optional<qint64> first = heldFirstUnread();
    if (first && builtRowView(*first))
        m_firstUnreadReached = true;
}

void RoomPageState::rowViewShown(QQuickItem* view, const QVariant& seq)
{
    if (!view)
        return;
    rowViewReleased(view);
    m_rowResizes.insert(view,
                        connect(view, &QQuickItem::heightChanged, this, [this, view] { rowResized(view); }));
    m_freshRowViews.insert(view, 0);
    bool ok = false;
    const qint64 value = seq.toLongLong(&ok);
    if (!seq.isValid() || !ok || value <= 0)
        return;
    m_rowViews.insert(value, view);
    m_viewSeqs.insert(view, value);
}

void RoomPageState::rowViewReleased(QQuickItem* view)
{
    m_freshRowViews.remove(view);
    if (const auto resize = m_rowResizes.find(view); resize != m_rowResizes.end()) {
        disconnect(resize.value());
        m_rowResizes.erase(resize);
    }
    const auto at = m_viewSeqs.find(view);
    if (at == m_viewSeqs.end())
        return;
    const qint64 seq = at.value();
    m_viewSeqs.erase(at);
    if (m_rowViews.value(seq) == view)
        m_rowViews.remove(seq);
}

QQuickItem* RoomPageState::builtRowView(qint64 seq) const
{
    QQuickItem* view = m_rowViews.value(seq);
    return view && view->window() ? view : nullptr;
}

// --- taps ----------------------------------------------------------------------------------

void RoomPageState::loadOlder()
{
    if (m_controller)
        guardedStart(m_controller->loadOlder(), "room-page.load-older-tap");
}

void RoomPageState::openFirstUnread()
{
    if (!m_unreadSnapshot)
        return;
    m_firstUnreadReached = true;
    updateIndicators();
    if (m_unreadSnapshot->deepUnread) {
        showNotice(kUnreadTooDeepNotice);
        return;
    }
    if (!unreadWithinWindow()) {
        guardedStart(jumpToReleasedFirstUnread(m_generation), "room-page.jump-unread-released");
        return;
    }
    const std::optional<qint64> first = heldFirstUnread();
    if (!first) {
        showNotice(kUnreadTooDeepNotice);
        return;
    }
    guardedStart(jumpTo(*first, m_reducedMotion), "room-page.jump-unread");
}

void RoomPageState::returnToNewest()
{
    // A jump still gliding towards its row would carry the list away again.
    const quint64 jump = ++m_jumpGeneration;
    stopScrollAnimation();
    if (m_controller && !m_controller->holdsEnd()) {
        guardedStart(recentreOnNewest(m_generation, jump), "room-page.newest-recentre");
    } else if (offsetFromNewest()) {
        jumpToOffset(0);
        guardedStart(holdLanding(std::nullopt, m_generation, jump), "room-page.newest-landing");
    }
    m_pendingNewCount = 0;
    updateIndicators();
}

void RoomPageState::jumpToSeq(const QVariant& seq)
{
    bool ok = false;
    const qint64 value = seq.toLongLong(&ok);
    if (ok)
        guardedStart(jumpTo(value, m_reducedMotion), "room-page.jump");
}

void RoomPageState::retryLoad()
{
    if (m_controller)
        guardedStart(m_controller->reload(), "room-page.reload");
}

void RoomPageState::retryAgentState()
{
    if (m_controller)
        guardedStart(m_controller->refreshAgentState(), "room-page.agent-state");
}

void RoomPageState::setStaffId(const QString& staffId)
{
    if (staffId == m_staffId)
        return;
    m_staffId = staffId;
    Q_EMIT inputsChanged();
}

RoomPeopleAccess* RoomPageState::people() const { return m_people; }

void RoomPageState::setPeople(RoomPeopleAccess* people)
{
    if (people == m_people)
        return;
    m_people = people;
    Q_EMIT inputsChanged();
}

void RoomPageState::setMultiSelecting(bool selecting)
{
    if (selecting == m_multiSelecting)
        return;
    m_multiSelecting = selecting;
    Q_EMIT inputsChanged();
}

void RoomPageState::showNotice(const QString& text, bool error)
{
    if (m_disposed)
        return;
    m_noticeError = error;
    m_notice->show(text);
}

void RoomPageState::flashHighlight(qint64 seq)
{
    m_highlightTimer->stop();
    m_highlightSeq = seq;
    m_rows->setHighlightSeq(seq);
    m_highlightTimer->start(kHighlightDuration);
}

// --- read scans ----------------------------------------------------------------------------

void RoomPageState::scheduleVisibleReadScan()
{
    if (m_readScanScheduled || !m_appResumed || !m_active || m_disposed)
        return;
    m_readScanScheduled = true;
    afterNextFrame([this] { runVisibleReadScan(); });
}

void RoomPageState::runVisibleReadScan()
{
    m_readScanScheduled = false;
    if (m_disposed || !m_appResumed || !m_active || !m_controller)
        return;
    // Reads reported during a rubber-band drag would change the room under the band (and
    // cancel it): they wait until the drag is over.
    if (m_readScansHeld) {
        m_readScanDeferred = true;
        return;
    }
    QQuickItem* list = m_list;
    if (!list || !list->window() || !list->isVisible() || list->width() <= 0 || list->height() <= 0)
        return;
    const QRectF listRect = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    QList<qint64> seen;
    for (auto it = m_rowViews.cbegin(); it != m_rowViews.cend(); ++it) {
        const QQuickItem* view = it.value();
        if (!view || view->window() != list->window() || !view->isVisible() || view->width() <= 0
            || view->height() <= 0)
            continue;
        // Touching edges make an empty intersection: such a row is not on screen.
        if (!view->mapRectToScene(QRectF(0, 0, view->width(), view->height()))
                 .intersected(listRect)
                 .isEmpty())
            seen.append(it.key());
    }
    std::sort(seen.begin(), seen.end(), std::greater<>());
    // The highest row seen that counts becomes the read position; lower ones only matter while
    // the higher ones do not count (management rows, rows read already).
    bool stopped = false;
    for (const qint64 seq : std::as_const(seen)) {
        if (m_controller->markDisplayedOrdinarySeq(seq) || m_controller->displayedReadSeq() >= seq) {
            stopped = true;
            break;
        }
    }
    if (stopped)
        m_controller->markContiguousDisplayedRecallEvents();
}

// --- frames and waits ----------------------------------------------------------------------

void RoomPageState::watchWindow()
{
    QQuickWindow* window = m_list ? m_list->window() : nullptr;
    if (window == m_window && (m_frameSubscription || !window))
        return;
    disconnect(m_frameSubscription);
    m_window = window;
    if (!window)
        return;
    // frameSwapped comes from the render thread where there is one; queued, the work runs on
    // the UI thread once the frame is out.
    m_frameSubscription =
        connect(window, &QQuickWindow::frameSwapped, this,
                guarded([this] { onFrameSwapped(); }, "room-page.frame"), Qt::QueuedConnection);
    if (!m_frameWork.empty() || !m_frameGates.empty())
        requestFrame();
}

void RoomPageState::requestFrame()
{
    if (m_window)
        m_window->update();
}

void RoomPageState::onFrameSwapped()
{
    m_readerRowHeld = false;
    for (auto fresh = m_freshRowViews.begin(); fresh != m_freshRowViews.end();)
        fresh = ++fresh.value() > kFreshRowFrames ? m_freshRowViews.erase(fresh) : std::next(fresh);
    if (m_disposed)
        return;
    std::vector<std::function<void()>> work = std::exchange(m_frameWork, {});
    openGates(m_frameGates);
    for (const std::function<void()>& step : work) {
        if (m_disposed)
            return;
        guardedCall(step, "room-page.after-frame");
    }
}

void RoomPageState::afterNextFrame(std::function<void()> work)
{
    m_frameWork.push_back(std::move(work));
    requestFrame();
}

std::shared_ptr<SerialChainGate> RoomPageState::newGate(std::vector<std::shared_ptr<SerialChainGate>>& into)
{
    auto gate = std::make_shared<SerialChainGate>();
    into.push_back(gate);
    return gate;
}

void RoomPageState::openGates(std::vector<std::shared_ptr<SerialChainGate>>& gates)
{
    for (const std::shared_ptr<SerialChainGate>& gate : std::exchange(gates, {}))
        gate->open();
}

QCoro::Task<> RoomPageState::waitGate(std::shared_ptr<SerialChainGate> gate)
{
    if (!gate->isOpen())
        co_await qCoro(gate.get(), &SerialChainGate::opened);
}

QCoro::Task<> RoomPageState::nextFrame()
{
    if (!m_window)
        co_return;
    std::shared_ptr<SerialChainGate> gate = newGate(m_frameGates);
    requestFrame();
    co_await waitGate(std::move(gate));
}

QCoro::Task<> RoomPageState::waitForRoomChange() { return waitGate(newGate(m_roomGates)); }

bool RoomPageState::currentRoom(quint64 generation) const
{
    return !m_disposed && generation == m_generation && m_controller;
}

// --- jumps ---------------------------------------------------------------------------------

void RoomPageState::jumpToOffset(qreal offset)
{
    if (!offsetFromNewest())
        return;
    // Far from the newest end the content's extent is the list's estimate from the rows it
    // built; the newest row itself is placed exactly, and the margin below it then added.
    if (offset <= 0)
        QMetaObject::invokeMethod(m_list, "positionViewAtBeginning");
    const qreal current = offsetFromNewest().value_or(0);
    m_list->setProperty("contentY", roomListNumber(m_list, "contentY") + (current - offset));
}

QCoro::Task<> RoomPageState::scrollTo(qreal offset, bool animate)
{
    const std::optional<qreal> current = offsetFromNewest();
    if (!current)
        co_return;
    stopScrollAnimation();
    if (!animate) {
        jumpToOffset(offset);
        co_return;
    }
    auto* animation = new QPropertyAnimation(m_list, "contentY", this);
    animation->setDuration(int(kJumpScrollDuration.count()));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(roomListNumber(m_list, "contentY") + (*current - offset));
    std::shared_ptr<SerialChainGate> gate = newGate(m_scrollGates);
    connect(animation, &QAbstractAnimation::finished, gate.get(), &SerialChainGate::open);
    m_scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    co_await waitGate(std::move(gate));
}

QCoro::Task<bool> RoomPageState::loadUntilSeq(qint64 seq, quint64 generation)
{
    QPointer<RoomPageState> self(this);
    for (int page = 0; page < kJumpOlderPages; ++page) {
        if (!self || !self->currentRoom(generation))
            co_return false;
        RoomChatController* controller = self->m_controller;
        if (roomRowIndexOfSeq(controller->rows(), seq) >= 0)
            co_return true;
        if (controller->isDisposed() || controller->reachedStart())
            break;
        // A page the list asked for is on its way: that one counts, none is asked twice.
        while (self && self->currentRoom(generation) && self->m_controller->loadingOlder())
            co_await self->waitForRoomChange();
        if (!self || !self->currentRoom(generation))
            co_return false;
        controller = self->m_controller;
        if (roomRowIndexOfSeq(controller->rows(), seq) >= 0)
            co_return true;
        if (controller->reachedStart())
            break;
        co_await controller->loadOlder();
    }
    if (!self || !self->currentRoom(generation))
        co_return false;
    co_return roomRowIndexOfSeq(self->m_controller->rows(), seq) >= 0;
}

std::optional<qreal> RoomPageState::landingError(qint64 seq) const
{
    QQuickItem* view = builtRowView(seq);
    if (!view || !m_list || !offsetFromNewest())
        return std::nullopt;
    // The row's bottom edge goes to 0.35 of the free height above the newest end: the list's
    // leading edge, since it runs from its bottom up.
    const qreal viewport = m_list->height();
    const qreal bottom = view->mapToItem(m_list, QPointF(0, view->height())).y();
    return viewport - kJumpAlignment * (viewport - view->height()) - bottom;
}

void RoomPageState::stopScrollAnimation()
{
    if (m_scrollAnimation)
        delete m_scrollAnimation.data();
    // The jump that waited for it goes on, and finds itself superseded where it was.
    openGates(m_scrollGates);
}

bool RoomPageState::readerMovesList() const
{
    return m_list && (m_list->property("dragging").toBool() || m_list->property("flicking").toBool());
}

QCoro::Task<> RoomPageState::holdLanding(std::optional<qint64> seq, quint64 generation, quint64 jump)
{
    QPointer<RoomPageState> self(this);
    ++m_landingsHeld;
    const auto released = qScopeGuard([self] {
        if (self)
            --self->m_landingsHeld;
    });
    // The reader looks at the landing as long as a jump's flash lasts; a row that changes its
    // layout meanwhile (an agent's status line, a recall, a picture or an answer laid out late)
    // would carry it off again.
    const std::unique_ptr<Timer> watch = Clock::instance().createTimer();
    watch->start(kLandingWatch);
    int still = 0;
    int frames = 0;
    int refinds = 0;
    // Where the landing left the list: a list found elsewhere was moved by someone else.
    qreal placed = m_list ? roomListNumber(m_list, "contentY") : 0;
    for (;;) {
        if (still >= 2 || frames >= kLandingFrames) {
            // The rows stand still: no frame is asked for until something moves.
            if (!watch->isActive())
                co_return;
            co_await waitForLayoutChange(seq, watch.get());
            if (!self || !watch->isActive())
                co_return;
            still = 0;
            frames = 0;
        }
        co_await self->nextFrame();
        ++frames;
        if (!self || !self->currentRoom(generation) || self->m_jumpGeneration != jump
            || self->readerMovesList() || !self->m_window || !self->m_list
            || qAbs(roomListNumber(self->m_list, "contentY") - placed) > 0.5)
            co_return;
        const std::optional<qreal> offset = self->offsetFromNewest();
        if (!offset)
            co_return;
        qreal wanted = 0;
        if (seq) {
            const std::optional<qreal> error = self->landingError(*seq);
            if (!error) {
                // Rows that shrink by much make the list re-estimate the rows far from its
                // newest end and lay them out anew, and the row can drop out of the list with
                // the smallest move: find it again.
                if (refinds >= kLandingRefinds || !co_await self->placeRow(*seq, generation, jump, false))
                    co_return;
                ++refinds;
                still = 0;
                placed = roomListNumber(self->m_list, "contentY");
                continue;
            }
            wanted = std::clamp<qreal>(*offset + *error, 0, self->maxOffset().value_or(0));
        }
        if (qAbs(wanted - *offset) < 0.5) {
            ++still;
            continue;
        }
        still = 0;
        self->jumpToOffset(wanted);
        placed = roomListNumber(self->m_list, "contentY");
    }
}

QCoro::Task<> RoomPageState::waitForLayoutChange(std::optional<qint64> seq, Timer* watch)
{
    // The list's extent and position open it (rows laid out anew, the reader scrolling), and so
    // do a change of the room's rows, the room's end and the page's.
    const std::shared_ptr<SerialChainGate> gate = newGate(m_layoutGates);
    m_roomGates.push_back(gate);
    const auto open = [opening = gate.get()] { opening->open(); };
    connect(watch, &Timer::timeout, gate.get(), open);
    if (QQuickItem* view = seq ? builtRowView(*seq) : nullptr) {
        connect(view, &QQuickItem::yChanged, gate.get(), open);
        connect(view, &QQuickItem::heightChanged, gate.get(), open);
    }
    co_await waitGate(gate);
}

void RoomPageState::listLaidOut() { openGates(m_layoutGates); }

QCoro::Task<> RoomPageState::jumpTo(qint64 seq, bool instant)
{
    if (seq <= 0 || !m_controller || m_disposed)
        co_return;
    QPointer<RoomPageState> self(this);
    const quint64 generation = m_generation;
    const quint64 jump = ++m_jumpGeneration;
    // Newer than what the room holds after it released its newest pages: older pages would never
    // reach it, the page around it takes the window's place.
    if (RoomChatController* room = m_controller; !room->holdsEnd() && seq > room->maxSeq()) {
        co_await room->recentreOn(seq);
        if (!self || !self->currentRoom(generation))
            co_return;
    }
    const bool held = co_await self->loadUntilSeq(seq, generation);
    if (!self || !self->currentRoom(generation))
        co_return;
    if (!held) {
        self->showNotice(kJumpMissNotice);
        co_return;
    }
    const bool placed = co_await self->placeRow(seq, generation, jump, !instant);
    if (!self || !self->currentRoom(generation) || self->m_jumpGeneration != jump)
        co_return;
    if (!placed) {
        self->showNotice(kJumpMissNotice);
        co_return;
    }
    self->flashHighlight(seq);
    // The jump is done once it lands; the hold keeps it there for as long as the flash shows,
    // on its own, so a caller that waits for the jump is not held for the flash.
    guardedStart(self->holdLanding(seq, generation, jump), "room-page.landing");
}

QCoro::Task<bool> RoomPageState::placeRow(qint64 seq, quint64 generation, quint64 jump, bool animate)
{
    QPointer<RoomPageState> self(this);
    for (int attempt = 0; attempt < kJumpAttempts; ++attempt) {
        const std::optional<qreal> offset = self->offsetFromNewest();
        if (const std::optional<qreal> error = self->landingError(seq); error && offset) {
            const qreal target = std::clamp<qreal>(*offset + *error, 0, self->maxOffset().value_or(0));
            co_await self->scrollTo(target, animate);
            co_return self && self->currentRoom(generation) && self->m_jumpGeneration == jump;
        }
        if (!offset)
            co_return false;
        const QList<RoomChatRow>& rows = self->m_controller->rows();
        const qsizetype at = roomRowIndexOfSeq(rows, seq);
        if (at < 0)
            co_return false;
        const QList<qint64> built = self->builtRowSeqs();
        qreal target = 0;
        if (attempt == 0 || built.isEmpty()) {
            target = qreal(rows.size() - at - 1) * kRoomEstimatedRowHeight;
        } else {
            const qreal viewport = self->m_list->height();
            target = seq < built.first() ? *offset + viewport : *offset - viewport;
        }
        self->jumpToOffset(std::clamp<qreal>(target, 0, self->maxOffset().value_or(0)));
        co_await self->nextFrame();
        if (!self || !self->currentRoom(generation) || self->m_jumpGeneration != jump)
            co_return false;
    }
    co_return false;
}

} // namespace vandrel
