/*
 * Turns a mouse drag over the message list into a multi-selection: press arms the gesture, a move
 * past the slop starts the band, and release hands the seqs it hit to the page. Hits are worked
 * out in content coordinates, made from viewport points and the page's offset from the newest
 * message, so the band's start stays on its message while the list scrolls. A ticker scrolls the
 * list when the pointer is near an edge. Read scans are held from press until cancelWith or the
 * destructor lets them go, and changes in the page, controller or list width end the gesture
 * early.
 */
#include "ui/room/room_marquee.h"

#include "base/clock.h"
#include "base/platform/guarded_start.h"
#include "ui/room/room_forward_rules.h"
#include "ui/room/room_page_state.h"

#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

// Sets only how often the scroll is updated; the distance comes from measured time, so a late tick
// does not slow it.
constexpr std::chrono::milliseconds kMarqueeFrame{16};

} // namespace

RoomMarquee::RoomMarquee(QObject* parent)
    : QObject(parent)
    , m_ticker(Clock::instance().createTimer())
{
    m_ticker->setSingleShot(false);
    // The clock gives milliseconds and tick takes microseconds: 16 ms after m_tickStartMs it is
    // called with 16000.
    connect(
        m_ticker.get(), &Timer::timeout, this,
        guarded([this] { tick((Clock::instance().nowMs() - m_tickStartMs) * 1000); }, "room-marquee.tick"));
}

RoomMarquee::~RoomMarquee()
{
    // Disconnected by hand because the lambdas use members that are gone by the time QObject's own
    // destructor would drop the connections. The read-scan hold is lifted directly, so no signal
    // goes out from here.
    for (const QMetaObject::Connection& connection : std::as_const(m_pageConnections))
        disconnect(connection);
    disconnect(m_widthConnection);
    disconnect(m_controllerConnection);
    if (m_page)
        m_page->holdReadScans(false);
}

void RoomMarquee::setPageState(RoomPageState* page)
{
    if (page == m_page)
        return;
    // Must come before m_page changes: the hold on read scans has to be lifted on the page that
    // was given it. No rescan is asked of a page being left.
    cancelWith(true, false, true);
    disconnect(m_controllerConnection);
    m_page = page;
    watchPage();
    Q_EMIT inputsChanged();
    Q_EMIT enabledChanged();
}

void RoomMarquee::watchPage()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_pageConnections))
        disconnect(connection);
    m_pageConnections.clear();
    if (!m_page)
        return;
    m_pageConnections.append(connect(m_page, &RoomPageState::roomChanged, this, [this] {
        // A room change ends the gesture only if it leaves the marquee disabled, whereas a new
        // controller below ends it in any case.
        if (m_tracking && !enabled())
            cancelWith(true, true, true);
        Q_EMIT enabledChanged();
    }));
    m_pageConnections.append(connect(m_page, &RoomPageState::controllerChanged, this, [this] {
        if (m_tracking)
            cancelWith(true, true, true);
        watchController();
    }));
    watchController();
    m_pageConnections.append(connect(m_page, &RoomPageState::inputsChanged, this, [this] {
        if (m_tracking && !enabled())
            cancelWith(true, true, true);
        Q_EMIT enabledChanged();
    }));
    // A band is drawn only while the user looks at the room: the window hidden or left, or
    // another room shown, ends it.
    m_pageConnections.append(connect(m_page, &RoomPageState::viewingChanged, this, [this] {
        if (m_tracking && !m_page->roomViewed())
            cancelWith(true, true, true);
    }));
}

void RoomMarquee::watchController()
{
    disconnect(m_controllerConnection);
    RoomChatController* controller = m_page ? m_page->controller() : nullptr;
    if (!controller)
        return;
    // Anything the room says while a pointer is down (a message arriving, a recall) may have
    // moved the rows under it.
    m_controllerConnection = connect(controller, &RoomChatController::changed, this, [this] {
        if (m_tracking)
            cancelWith(true, true, true);
    });
}

void RoomMarquee::setViewport(QQuickItem* viewport)
{
    if (viewport == m_viewport)
        return;
    cancelWith(true, false, true);
    disconnect(m_widthConnection);
    m_viewport = viewport;
    // A resize of the list (the sidebar dragged, the window resized) shifts every row.
    if (m_viewport)
        m_widthConnection = connect(m_viewport, &QQuickItem::widthChanged, this, [this] {
            if (m_tracking)
                cancelWith(true, false, false);
        });
    Q_EMIT inputsChanged();
}

void RoomMarquee::setFocusTarget(QQuickItem* item)
{
    if (item == m_focusTarget)
        return;
    m_focusTarget = item;
    Q_EMIT inputsChanged();
}

bool RoomMarquee::enabled() const
{
    // Multi-selection already on rules out a new band, so a release that enters it also turns this
    // false.
    return m_page && m_page->embedded() && m_page->forwardingWired() && !m_page->multiSelecting()
           && !m_page->fatal();
}

std::optional<qreal> RoomMarquee::scrollOffset() const
{
    // Empty without a page or when the page has no offset to give: press then refuses to start,
    // while a running band keeps its last state.
    return m_page ? m_page->offsetFromNewest() : std::nullopt;
}

namespace {

// Every visible item under the point counts, not only the topmost child at each level: a row's
// full-width layers (its recalled line, its bubble column) overlap, and the control the pointer
// is on may sit in one that is not the topmost.
bool marqueeBlockerUnder(const QQuickItem* item, QPointF sceneOfViewport, const QQuickItem* viewport,
                         int depth)
{
    // A hidden item takes its whole subtree out of the search, and below 64 levels the search
    // gives up and reports no blocker.
    if (!item || !item->isVisible() || depth > 64)
        return false;
    const QPointF local = viewport->mapToItem(item, sceneOfViewport);
    // A child lying outside its parent's shape is found only if the parent contains the point too.
    // The viewport itself is exempt, its bounds being checked by startAllowed.
    if (item != viewport && !item->contains(local))
        return false;
    if (item->property("marqueeStartBlocker").toBool())
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](const QQuickItem* child) {
        return marqueeBlockerUnder(child, sceneOfViewport, viewport, depth + 1);
    });
}

} // namespace

bool RoomMarquee::hasBlockerAt(QPointF point) const
{
    return m_viewport && marqueeBlockerUnder(m_viewport, point, m_viewport, 0);
}

bool RoomMarquee::startAllowed(QPointF point, int buttons, bool mouse) const
{
    // Compared for equality, so the left button together with another one does not start a band.
    if (!enabled() || !mouse || buttons != Qt::LeftButton || !m_viewport || !m_page->roomViewed())
        return false;
    const qreal width = m_viewport->width();
    const qreal height = m_viewport->height();
    if (width <= 0 || height <= 0 || point.x() < 0 || point.y() < 0 || point.y() > height)
        return false;
    if (point.x() >= width - RoomMarqueeGeometry::kScrollBarStrip)
        return false;
    return !hasBlockerAt(point);
}

bool RoomMarquee::press(QPointF point, int buttons, bool mouse)
{
    // A second press during a gesture is refused and leaves the running one as it was.
    if (m_tracking || !startAllowed(point, buttons, mouse))
        return false;
    const std::optional<qreal> offset = scrollOffset();
    if (!offset)
        return false;
    m_tracking = true;
    m_page->holdReadScans(true);
    m_start = point;
    m_current = point;
    // The start is pinned to the content here, once; only the current end is converted again with
    // each new offset.
    m_contentStart =
        RoomMarqueeGeometry::viewportPointToContent(axis(), point, *offset, m_viewport->height());
    m_projection.clear();
    m_projectionIndex.clear();
    m_hitSeqs.clear();
    m_band.reset();
    m_active = false;
    m_limitNoticeShown = false;
    m_readRescanPending = false;
    Q_EMIT changed();
    return true;
}

void RoomMarquee::move(QPointF point)
{
    if (!m_tracking)
        return;
    if (!m_viewport || !m_start) {
        cancel();
        return;
    }
    // A pointer dragged outside counts as standing on the edge: in a list 600 high, y = 650
    // becomes 600.
    m_current = QPointF(std::clamp<qreal>(point.x(), 0, m_viewport->width()),
                        std::clamp<qreal>(point.y(), 0, m_viewport->height()));
    if (!m_active) {
        if (!RoomMarqueeGeometry::exceedsActivationSlop(*m_start, *m_current))
            return;
        m_active = true;
        QQuickWindow* window = m_viewport->window();
        QQuickItem* focused = window ? window->activeFocusItem() : nullptr;
        // When the focus target already has the focus nothing is remembered, and ending the
        // gesture simply takes the focus off it.
        if (focused != m_focusTarget)
            m_previousFocus = focused;
        if (m_focusTarget)
            m_focusTarget->forceActiveFocus(Qt::OtherFocusReason);
        // Zero marks that no tick has come yet; the first one only records its time.
        m_lastTickUs = 0;
        m_tickStartMs = Clock::instance().nowMs();
        m_ticker->start(kMarqueeFrame);
    }
    refreshProjection();
}

void RoomMarquee::refreshProjection()
{
    if (!m_active)
        return;
    const std::optional<qreal> offset = scrollOffset();
    if (!offset)
        return;
    if (!m_viewport || !m_contentStart || !m_current) {
        cancel();
        return;
    }
    const qreal extent = m_viewport->height();
    // Bubbles now hidden or unregistered are passed over, but their earlier entries stay in the
    // projection, so rows scrolled out of sight can still be hit by the band.
    for (auto it = m_bubbles.cbegin(); it != m_bubbles.cend(); ++it) {
        QQuickItem* bubble = it.value();
        if (!bubble || !bubble->isVisible() || bubble->width() <= 0 || bubble->height() <= 0)
            continue;
        const QRectF visual =
            bubble->mapRectToItem(m_viewport, QRectF(0, 0, bubble->width(), bubble->height()));
        const QRectF content = RoomMarqueeGeometry::normalizedRect(
            RoomMarqueeGeometry::viewportPointToContent(axis(), visual.topLeft(), *offset, extent),
            RoomMarqueeGeometry::viewportPointToContent(axis(), visual.bottomRight(), *offset, extent));
        const auto known = m_projectionIndex.constFind(it.key());
        if (known != m_projectionIndex.constEnd()) {
            // Scrolling alone leaves a content rectangle in place. If one moved, the layout
            // changed, and the rectangles kept for rows no longer shown cannot be relied on
            // either.
            if (RoomMarqueeGeometry::layoutShifted(m_projection.at(*known).contentRect, content)) {
                cancel();
                return;
            }
            m_projection[*known] = RoomMarqueeTarget{it.key(), content, visual};
        } else {
            m_projectionIndex.insert(it.key(), m_projection.size());
            m_projection.append(RoomMarqueeTarget{it.key(), content, visual});
        }
    }
    const QRectF bandContent = RoomMarqueeGeometry::normalizedRect(
        *m_contentStart, RoomMarqueeGeometry::viewportPointToContent(axis(), *m_current, *offset, extent));
    const QSet<qint64> selectable = m_page ? [this] {
        QSet<qint64> seqs;
        for (const RoomMarqueeTarget& target : std::as_const(m_projection))
            if (m_page->selection()->isSelectable(target.seq))
                seqs.insert(target.seq);
        return seqs;
    }()
                                           : QSet<qint64>();
    const RoomMarqueeHitResult hit = RoomMarqueeGeometry::hitTargets(
        axis(), [&selectable](qint64 seq) { return selectable.contains(seq); }, bandContent, m_projection);
    m_hitSeqs = hit.selectedSeqs();
    m_band = RoomMarqueeGeometry::contentRectToViewport(axis(), bandContent, *offset, extent);
    // Refreshes come with every move and scroll step, so the flag keeps the notice to once per
    // gesture.
    if (hit.truncated && !m_limitNoticeShown && m_page) {
        m_limitNoticeShown = true;
        m_page->showTransientNotice(roomforward::kLimitNotice);
    }
    Q_EMIT changed();
}

void RoomMarquee::tick(qint64 elapsedUs)
{
    if (!m_active || !m_current || !m_viewport || !m_page)
        return;
    const std::optional<qreal> offset = scrollOffset();
    const std::optional<qreal> limit = m_page->maxOffset();
    if (!offset || !limit)
        return;
    // Recorded even if no scroll follows, so time spent away from the edge is not made up in one
    // leap on reaching it.
    const qint64 previous = std::exchange(m_lastTickUs, elapsedUs);
    if (previous == 0)
        return;
    const qreal velocity = RoomMarqueeGeometry::edgeVelocity(axis(), m_current->y(), m_viewport->height());
    if (velocity == 0)
        return;
    const qreal dt = qreal(elapsedUs - previous) / 1e6;
    if (dt <= 0)
        return;
    // At a velocity of 500, ticks at 16000 and 32000 give dt = 0.016 and a step of 8: offset 100
    // becomes 108 and contentY drops by 8. At either end of the range the clamp leaves nothing to
    // move.
    const qreal next = std::clamp(*offset + velocity * dt, qreal(0), *limit);
    if (std::abs(next - *offset) < 0.01)
        return;
    m_readRescanPending = true;
    // The room list grows its offset upwards: contentY moves the other way.
    m_viewport->setProperty("contentY", m_viewport->property("contentY").toReal() + (*offset - next));
    // The pointer may be still while rows pass under it, so no move would come to pick them up.
    refreshProjection();
}

void RoomMarquee::release()
{
    if (!m_tracking)
        return;
    if (m_active) {
        // Copied first, as ending the gesture empties the hits. It ends before multi-selection
        // starts, so the page's signals about that find nothing being tracked.
        const QList<qint64> seqs = m_hitSeqs;
        cancel();
        if (!seqs.isEmpty() && m_page) {
            QVariantList values;
            for (qint64 seq : seqs)
                values.append(seq);
            m_page->enterMultiSelectionWithSeqs(values);
        }
        return;
    }
    cancel();
}

void RoomMarquee::cancelWith(bool notify, bool rescanReads, bool restoreFocus)
{
    if (!m_tracking && !m_active)
        return;
    // Read before the reset below clears it; it is set only when edge scrolling moved the list.
    const bool rescan = m_readRescanPending;
    m_ticker->stop();
    m_lastTickUs = 0;
    m_tracking = false;
    m_active = false;
    m_start.reset();
    m_contentStart.reset();
    m_current.reset();
    m_limitNoticeShown = false;
    m_hitSeqs.clear();
    m_projection.clear();
    m_projectionIndex.clear();
    m_band.reset();
    m_readRescanPending = false;
    // The earlier holder gets the focus back only if it still exists, is visible and is enabled;
    // otherwise the focus target merely gives the focus up.
    QPointer<QQuickItem> previous = std::exchange(m_previousFocus, nullptr);
    if (restoreFocus && previous && previous->isVisible() && previous->isEnabled())
        previous->forceActiveFocus(Qt::OtherFocusReason);
    else if (m_focusTarget && m_focusTarget->hasActiveFocus())
        m_focusTarget->setFocus(false);
    if (notify)
        Q_EMIT changed();
    if (m_page)
        m_page->holdReadScans(false);
    // Comes after the hold is lifted, to cover rows that scrolled by while scans were held.
    if (rescanReads && rescan && m_page)
        m_page->scheduleVisibleReadScan();
}

void RoomMarquee::registerBubble(QQuickItem* bubble, const QVariant& seq)
{
    if (!bubble)
        return;
    // A bubble reused for another message loses its old seq first, even when the new seq turns out
    // to be unusable and it ends up unregistered.
    releaseBubble(bubble);
    bool ok = false;
    const qint64 value = seq.toLongLong(&ok);
    if (!ok || seq.isNull())
        return;
    m_bubbles.insert(value, bubble);
    m_bubbleSeqs.insert(bubble, value);
}

void RoomMarquee::releaseBubble(QQuickItem* bubble)
{
    const auto found = m_bubbleSeqs.constFind(bubble);
    if (found == m_bubbleSeqs.constEnd())
        return;
    const qint64 seq = *found;
    m_bubbleSeqs.erase(found);
    // Another bubble may have taken the seq over: if A and then B registered 7, releasing A must
    // leave B in place.
    if (m_bubbles.value(seq) == bubble)
        m_bubbles.remove(seq);
}

} // namespace vandrel
