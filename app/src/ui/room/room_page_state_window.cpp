// The held window of the room page: the room keeps only the pages around what the list shows.
// As the reader goes through thousands of messages the pages far from the screen are released
// (the room forgets them, the list drops their rows) and, short of the newest end, the next
// newer page is asked for before the reader reaches the bottom of what is held. What the reader
// acts on is never released: the selected messages, the message the reply bar quotes, the row
// the keyboard stands on and the row a jump just flashed.
//
// Rows dropped or arriving far from the screen leave what shows in place: the row under the
// reader is measured before the room's rows change and put back, before the frame is drawn,
// should the list's layout have moved it.
#include "base/platform/guarded_start.h"
#include "state/room/room_chat_controller.h"
#include "ui/room/room_page_state.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

// How near the bottom of a window short of the newest end the next page is asked for, in
// screens: it lands before the reader gets there.
constexpr qreal kWindowNewerLead = 1.5;

// Less than this is no move a reader sees.
constexpr qreal kWindowDriftSlack = 0.5;

// Lays out now what waits for the polish pass within a row view (its columns and rows measure
// their children there): the row's height is then its own before the rows are placed.
void roomSettleRowView(QQuickItem* item)
{
    item->ensurePolished();
    for (QQuickItem* child : item->childItems())
        roomSettleRowView(child);
}

// How far the list must move (as its contentY does) to show the whole of a row that stands
// from `top` to `bottom` in a list `height` high: none for a row taller than the list.
qreal roomWholeRowShift(qreal top, qreal bottom, qreal height)
{
    if (bottom - top > height)
        return 0;
    if (top < 0)
        return top;
    return bottom > height ? bottom - height : 0;
}

} // namespace

template <typename Visit> void RoomPageState::forEachRowOnScreen(Visit&& visit) const
{
    if (!m_list || !m_list->window() || m_list->height() <= 0)
        return;
    for (auto it = m_rowViews.cbegin(); it != m_rowViews.cend(); ++it) {
        const QQuickItem* view = it.value();
        if (!view || !view->window() || !view->isVisible())
            continue;
        const qreal top = view->mapToItem(m_list, QPointF(0, 0)).y();
        if (top + view->height() <= 0 || top >= m_list->height())
            continue;
        visit(it.key(), top, view->height());
    }
}

std::optional<std::pair<qint64, qint64>> RoomPageState::shownSeqRange() const
{
    std::optional<std::pair<qint64, qint64>> shown;
    forEachRowOnScreen([&shown](qint64 seq, qreal, qreal) {
        shown = shown ? std::pair<qint64, qint64>(std::min(shown->first, seq), std::max(shown->second, seq))
                      : std::pair<qint64, qint64>(seq, seq);
    });
    return shown;
}

QList<qint64> RoomPageState::pinnedSeqs() const
{
    QList<qint64> pinned;
    const QSet<qint64> selected = m_selection->selectedSeqs();
    pinned.append(QList<qint64>(selected.cbegin(), selected.cend()));
    if (const std::optional<ImReplyDraft>& reply = composer()->replyDraft(); reply && reply->roomSeq > 0)
        pinned.append(reply->roomSeq);
    if (m_highlightSeq)
        pinned.append(*m_highlightSeq);
    if (const std::optional<qint64> keyboard = keyboardSeq())
        pinned.append(*keyboard);
    return pinned;
}

std::optional<qint64> RoomPageState::keyboardSeq() const
{
    const int current = m_list ? m_list->property("currentIndex").toInt() : -1;
    if (!m_list || !m_list->hasActiveFocus() || current < 0 || current >= m_rows->count())
        return std::nullopt;
    return m_rows->rows().at(m_rows->count() - 1 - current).seq;
}

void RoomPageState::scheduleFollow()
{
    if (m_followScheduled)
        return;
    m_followScheduled = true;
    // Rows released from inside the list's own layout would change its model under it.
    QMetaObject::invokeMethod(this,
                              guarded(
                                  [this] {
                                      m_followScheduled = false;
                                      followList();
                                  },
                                  "room-page.window-follow"),
                              Qt::QueuedConnection);
}

void RoomPageState::followList()
{
    if (m_disposed || !m_controller || m_controller->isDisposed() || !m_list)
        return;
    RoomChatController* room = m_controller;
    if (const std::optional<std::pair<qint64, qint64>> shown = shownSeqRange())
        room->releaseFarFrom(shown->first, shown->second, pinnedSeqs());
    if (room->holdsEnd() || room->loadingNewer())
        return;
    const std::optional<qreal> offset = offsetFromNewest();
    if (offset && *offset <= kWindowNewerLead * m_list->height())
        guardedStart(room->loadNewer(), "room-page.load-newer");
}

std::optional<RoomPageState::ListAnchor> RoomPageState::listAnchor() const
{
    std::optional<ListAnchor> best;
    if (!m_list)
        return best;
    const qreal middle = m_list->height() / 2;
    // The row the keyboard stands on is what the reader looks at: rows that come, go or grow
    // around it leave it where the arrows put it.
    const std::optional<qint64> keyboard = keyboardSeq();
    qreal bestDistance = 0;
    forEachRowOnScreen([&](qint64 seq, qreal top, qreal height) {
        const qreal distance = seq == keyboard ? -1
                               : top > middle  ? top - middle
                                               : std::max<qreal>(0, middle - top - height);
        if (!best || distance < bestDistance) {
            best = ListAnchor{.seq = seq,
                              .y = top + height,
                              .keepWhole = seq == keyboard && top >= -kWindowDriftSlack
                                           && top + height <= m_list->height() + kWindowDriftSlack};
            bestDistance = distance;
        }
    });
    return best;
}

bool RoomPageState::keepAnchor(const ListAnchor& anchor)
{
    if (!m_list)
        return false;
    // The list applies the model's changes when it next lays out, after this event: laid out
    // now, the correction lands before the frame is drawn.
    QMetaObject::invokeMethod(m_list, "forceLayout");
    QQuickItem* view = builtRowView(anchor.seq);
    if (!view)
        return false;
    qreal drift = view->mapToItem(m_list, QPointF(0, view->height())).y() - anchor.y;
    // The row the arrows just reached is often made by that press, placed at the height it has
    // before its first layout, and grows upwards past the list's edge once laid out.
    if (anchor.keepWhole)
        drift += roomWholeRowShift(anchor.y - view->height(), anchor.y, m_list->height());
    return moveListBy(drift);
}

bool RoomPageState::moveListBy(qreal drift)
{
    if (std::abs(drift) < kWindowDriftSlack)
        return false;
    m_correctingList = true;
    m_list->setProperty("contentY", m_list->property("contentY").toReal() + drift);
    QMetaObject::invokeMethod(m_list, "forceLayout");
    m_correctingList = false;
    return true;
}

QCoro::Task<> RoomPageState::recentreOnNewest(quint64 generation, quint64 jump)
{
    QPointer<RoomPageState> self(this);
    QPointer<RoomChatController> room = m_controller;
    co_await room->recentreOn(std::nullopt);
    if (!self || !self->currentRoom(generation) || self->m_jumpGeneration != jump
        || !self->offsetFromNewest())
        co_return;
    self->jumpToOffset(0);
    guardedStart(self->holdLanding(std::nullopt, generation, jump), "room-page.newest-landing");
}

bool RoomPageState::unreadWithinWindow() const
{
    if (!m_unreadSnapshot || !m_controller || m_controller->reachedStart()
        || m_controller->messages().empty())
        return true;
    return m_controller->messages().begin()->first <= m_unreadSnapshot->anchor;
}

std::optional<qint64> RoomPageState::heldFirstUnread() const
{
    if (!m_unreadSnapshot || !unreadWithinWindow())
        return std::nullopt;
    return m_rows->firstSeqAbove(m_unreadSnapshot->anchor);
}

QCoro::Task<> RoomPageState::jumpToReleasedFirstUnread(quint64 generation)
{
    QPointer<RoomPageState> self(this);
    for (int page = 0; page < kJumpOlderPages && !unreadWithinWindow(); ++page) {
        QPointer<RoomChatController> room = m_controller;
        co_await room->loadOlder();
        if (!self || !self->currentRoom(generation))
            co_return;
    }
    const std::optional<qint64> first = self->heldFirstUnread();
    if (!first) {
        self->showNotice(kUnreadTooDeepNotice);
        co_return;
    }
    co_await self->jumpTo(*first, self->m_reducedMotion);
}

void RoomPageState::noteReaderRow()
{
    const std::optional<qreal> offset = offsetFromNewest();
    // At the newest end the list follows what comes below by itself; a jump keeps its own row.
    const bool atNewestEnd = offset && *offset < 1 && m_rowsHeldEnd;
    m_readerRow = !atNewestEnd && !m_scrollAnimation && m_landingsHeld == 0 ? listAnchor() : std::nullopt;
}

void RoomPageState::rowResized(QQuickItem* view)
{
    if (m_readerRow && !m_correctingList && m_listAnchor && m_freshRowViews.contains(view))
        m_listAnchor->rowsResized();
}

void RoomPageState::holdReaderRow()
{
    if (!m_readerRow || m_disposed || !m_list)
        return;
    if (m_readerRowHeld) {
        // Put back once in this frame, the rows the correction brought in are laid out anew and
        // a second correction would chase them. The keyboard's row alone, laid out in steps and
        // grown past the list's edge again, is brought in whole: that moves the list only while
        // the row is cut, so it settles.
        if (QQuickItem* view = m_readerRow->keepWhole ? builtRowView(m_readerRow->seq) : nullptr) {
            roomSettleRowView(view);
            QMetaObject::invokeMethod(m_list, "forceLayout");
            const qreal top = view->mapToItem(m_list, QPointF(0, 0)).y();
            if (moveListBy(roomWholeRowShift(top, top + view->height(), m_list->height())))
                noteReaderRow();
        }
        return;
    }
    const ListAnchor row = *m_readerRow;
    // Every row laid out first, so one correction covers all that grew in this frame.
    for (const QPointer<QQuickItem>& view : std::as_const(m_rowViews)) {
        if (view)
            roomSettleRowView(view);
    }
    m_readerRowHeld = keepAnchor(row);
    if (m_readerRowHeld)
        requestFrame();
    noteReaderRow();
}

} // namespace vandrel
