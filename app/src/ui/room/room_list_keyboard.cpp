#include "ui/room/room_list_keyboard.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include <climits>
#include <cstdlib>

namespace vandrel {

namespace {

// Far more stops than a list's made rows ever offer; only a broken chain gets this far.
constexpr int kMaxFocusSteps = 4096;
// The ring drawn round a focused control stands this far out of it.
constexpr qreal kRingMargin = 4;

bool roomListHolds(const QQuickItem* holder, const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at == holder)
            return true;
    }
    return false;
}

// 1 for Tab, -1 for Shift+Tab, 0 for any other key (Ctrl+Tab belongs to whatever holds tabs).
int roomListTabDirection(const QKeyEvent* key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return 0;
    if (key->key() == Qt::Key_Backtab
        || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))
        return -1;
    return key->key() == Qt::Key_Tab ? 1 : 0;
}

} // namespace

RoomListKeyboard::~RoomListKeyboard()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void RoomListKeyboard::setList(QQuickItem* list)
{
    if (list == m_list)
        return;
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (m_list) {
        connect(m_list, &QQuickItem::windowChanged, this, &RoomListKeyboard::attachWindow);
        connect(m_list, &QQuickItem::heightChanged, this, &RoomListKeyboard::listScrolled);
        // The view's own signals, by name: its class is not part of Qt's public interface.
        connect(m_list, SIGNAL(contentYChanged()), this, SLOT(listScrolled()));
        connect(m_list, SIGNAL(currentItemChanged()), this, SLOT(currentMoved()));
    }
    attachWindow(m_list ? m_list->window() : nullptr);
    Q_EMIT listChanged();
}

void RoomListKeyboard::attachWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_focusConnection);
    }
    m_window = window;
    m_tabDirection = 0;
    if (!m_window)
        return;
    m_window->installEventFilter(this);
    m_focusConnection =
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &RoomListKeyboard::focusMoved);
}

bool RoomListKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    if (event->type() != QEvent::KeyPress) {
        if (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonPress)
            m_tabDirection = 0;
        return false;
    }
    m_tabDirection = 0;
    const int direction = roomListTabDirection(static_cast<QKeyEvent*>(event));
    if (direction == 0 || !m_list || !m_list->isVisible())
        return false;
    QQuickItem* focus = m_window->activeFocusItem();
    if (focus && direction > 0 && !roomListHolds(m_list, focus)
        && focus->nextItemInFocusChain(true) == m_list) {
        // Into the list from the control before it: straight to the row the ring marks. Left to
        // Qt the list itself took the focus first, and a screen reader told the list, not the
        // message the keyboard stands on.
        focusList(Qt::TabFocusReason);
        return true;
    }
    if (!focus || !roomListHolds(m_list, focus)) {
        // Where the focus lands is seen as it lands: what holds it now may take Tab itself.
        m_tabDirection = direction;
        return false;
    }
    // Shift+Tab on the list leaves it for what stands before it. The view hands the focus it
    // takes to its current row, which is not in the Tab order itself: from there Qt would go
    // back through the rows made before it.
    QQuickItem* target = direction < 0 && isListStop(focus) ? m_list->nextItemInFocusChain(false)
                                                            : nextStop(focus, direction > 0);
    if (!target)
        return false;
    moveFocusTo(target, direction > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void RoomListKeyboard::focusMoved()
{
    QQuickItem* focus = m_window ? m_window->activeFocusItem() : nullptr;
    const bool entered = !m_focusInside;
    m_focusInside = m_list && focus && roomListHolds(m_list, focus);
    if (!m_focusInside)
        return;
    if (isListStop(focus)) {
        // Taking the keyboard, the list shows the row its ring is on. The arrows moving the
        // ring hand the focus on to the new row before the view scrolls to it.
        if (entered)
            bringCurrentIntoView();
        // The list itself holds it when the row it had is forgotten (the focus went elsewhere
        // meanwhile) and the current row stayed where it was: the row takes it, as it does
        // when the current row moves, so what is told is the message, not the list.
        QQuickItem* current = currentRow();
        if (focus == m_list && current && current->isVisible())
            current->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    if (reachable(focus)) {
        scrollIntoView(focus);
        return;
    }
    if (m_tabDirection > 0) {
        // Into the list from before it: the list itself is the first stop.
        focusList(Qt::TabFocusReason);
        return;
    }
    if (m_tabDirection < 0) {
        // Back into it from after it: the last control of the row shown as current.
        bringCurrentIntoView();
        QQuickItem* last = lastStopInside();
        moveFocusTo(last ? last : m_list.data(), Qt::BacktabFocusReason);
        return;
    }
    // Given by the program to a control of another row: that row becomes the current one, and
    // in view, once the focus change has settled.
    const QQuickItem* row = rowOf(focus);
    if (!row || !isRow(row))
        return;
    const int index = row->property("index").toInt();
    QPointer<QQuickItem> focused(focus);
    QMetaObject::invokeMethod(
        this,
        [this, index, focused]() {
            if (!m_list || !focused || !focused->hasActiveFocus())
                return;
            m_list->setProperty("currentIndex", index);
            // The view hands the focus to the row it makes current: it goes back to the control.
            if (!focused->hasActiveFocus())
                focused->forceActiveFocus(Qt::OtherFocusReason);
            scrollIntoView(focused);
        },
        Qt::QueuedConnection);
}

void RoomListKeyboard::currentMoved()
{
    // The arrows pressed on a row's control reach the list and move its current row: the focus
    // follows the ring back to the list rather than stay on a row it no longer marks.
    if (!m_list || !m_list->hasActiveFocus())
        return;
    // The arrows pressed in a row move the view's current row at once and scroll to it once
    // the view lays itself out: until then the row is not shown, and is not traded for one shown.
    // A row the view leaves cut at its edge (it scrolls only to rows wholly out of sight) is
    // brought in whole too.
    const QQuickItem* current = currentRow();
    if (current && !shows(current, true) && !m_currentPending) {
        m_currentPending = true;
        QMetaObject::invokeMethod(this, &RoomListKeyboard::settleCurrent, Qt::QueuedConnection);
    }
    QQuickItem* focus = m_window ? m_window->activeFocusItem() : nullptr;
    if (!focus || isListStop(focus) || !roomListHolds(m_list, focus))
        return;
    const QQuickItem* row = rowOf(focus);
    if (row && isRow(row) && row != currentRow())
        focusList(Qt::OtherFocusReason);
}

void RoomListKeyboard::settleCurrent()
{
    m_currentPending = false;
    const QQuickItem* current = currentRow();
    if (!m_list || !current || shows(current, true))
        return;
    // ListView.Contain: the least scroll that shows the row.
    constexpr int kContain = 4;
    QMetaObject::invokeMethod(m_list, "positionViewAtIndex",
                              Q_ARG(int, m_list->property("currentIndex").toInt()), Q_ARG(int, kContain));
}

void RoomListKeyboard::listScrolled()
{
    // Checked once the view has laid itself out: it scrolls in the middle of its layout too.
    if (m_checkQueued || !m_list || !m_list->hasActiveFocus())
        return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, &RoomListKeyboard::keepInView, Qt::QueuedConnection);
}

void RoomListKeyboard::keepInView()
{
    m_checkQueued = false;
    if (!m_list || !m_list->hasActiveFocus() || m_currentPending)
        return;
    const QQuickItem* current = currentRow();
    if (current && shows(current, false))
        return;
    QQuickItem* focus = m_window ? m_window->activeFocusItem() : nullptr;
    if (focus && !isListStop(focus))
        focusList(Qt::OtherFocusReason);
    bringCurrentIntoView();
}

QQuickItem* RoomListKeyboard::content() const
{
    return m_list ? m_list->property("contentItem").value<QQuickItem*>() : nullptr;
}

QQuickItem* RoomListKeyboard::currentRow() const
{
    return m_list ? m_list->property("currentItem").value<QQuickItem*>() : nullptr;
}

bool RoomListKeyboard::isListStop(const QQuickItem* item) const
{
    return item && (item == m_list || item == currentRow());
}

QQuickItem* RoomListKeyboard::rowOf(const QQuickItem* item) const
{
    const QQuickItem* holder = content();
    if (!holder)
        return nullptr;
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->parentItem() == holder)
            return const_cast<QQuickItem*>(at);
    }
    return nullptr;
}

bool RoomListKeyboard::isRow(const QQuickItem* row) const
{
    if (!row || !m_list)
        return false;
    if (row == m_list->property("headerItem").value<QQuickItem*>()
        || row == m_list->property("footerItem").value<QQuickItem*>())
        return false;
    bool numbered = false;
    row->property("index").toInt(&numbered);
    return numbered;
}

bool RoomListKeyboard::reachable(const QQuickItem* item) const
{
    const QQuickItem* row = rowOf(item);
    // The list's own parts beside its rows, and what stands above or below them while shown.
    if (!row)
        return true;
    if (!isRow(row))
        return shows(row, false);
    return row == currentRow() && shows(row, false);
}

bool RoomListKeyboard::shows(const QQuickItem* item, bool whole) const
{
    if (!m_list || !item || !item->isVisible() || item->height() <= 0)
        return false;
    const QRectF area(0, 0, m_list->width(), m_list->height());
    const QRectF shape = item->mapRectToItem(m_list, QRectF(0, 0, item->width(), item->height()));
    if (whole)
        return shape.top() >= area.top() - 0.5 && shape.bottom() <= area.bottom() + 0.5;
    return shape.bottom() > area.top() + 1 && shape.top() < area.bottom() - 1;
}

QQuickItem* RoomListKeyboard::nextStop(QQuickItem* from, bool forward) const
{
    QQuickItem* at = from;
    for (int step = 0; step < kMaxFocusSteps; ++step) {
        at = at->nextItemInFocusChain(forward);
        if (!at || at == from)
            return nullptr;
        if (at == m_list)
            return at;
        // Qt's way back passes over the list itself, a focus scope, for what stands before it.
        if (!roomListHolds(m_list, at))
            return !forward && roomListHolds(m_list, from) && from != m_list ? m_list.data() : at;
        if (reachable(at))
            return at;
    }
    return nullptr;
}

QQuickItem* RoomListKeyboard::lastStopInside() const
{
    QQuickItem* last = nullptr;
    QQuickItem* at = m_list;
    for (int step = 0; at && step < kMaxFocusSteps; ++step) {
        at = at->nextItemInFocusChain(true);
        if (!at || at == m_list || !roomListHolds(m_list, at))
            break;
        if (reachable(at))
            last = at;
    }
    return last;
}

void RoomListKeyboard::focusList(Qt::FocusReason reason)
{
    if (!m_list)
        return;
    // The list is a focus scope that keeps its focus on its current row, as the view does
    // whenever the row changes; taking the focus, it would hand it on to whatever in it had it
    // last. Its current row may stand far from the screen (the view carries it along as pages
    // go and come while the reader scrolls by other means), and focused there the view would
    // scroll to it: the row shown nearest it becomes current first.
    bringCurrentIntoView();
    if (QQuickItem* current = currentRow()) {
        current->forceActiveFocus(reason);
        return;
    }
    if (QQuickItem* remembered = m_list->scopedFocusItem())
        remembered->setFocus(false, reason);
    m_list->forceActiveFocus(reason);
}

void RoomListKeyboard::moveFocusTo(QQuickItem* target, Qt::FocusReason reason)
{
    if (isListStop(target))
        focusList(reason);
    else if (target)
        target->forceActiveFocus(reason);
}

void RoomListKeyboard::bringCurrentIntoView()
{
    const QQuickItem* current = currentRow();
    const QQuickItem* holder = content();
    if (!holder || (current && shows(current, false)))
        return;
    const int currentIndex = m_list->property("currentIndex").toInt();
    int best = -1;
    bool bestWhole = false;
    int bestDistance = INT_MAX;
    // The nearest row shown to the one the ring was on, a whole one before a cut one.
    for (const QQuickItem* child : holder->childItems()) {
        if (!isRow(child) || !shows(child, false))
            continue;
        const int index = child->property("index").toInt();
        const bool whole = shows(child, true);
        const int distance = currentIndex < 0 ? index : std::abs(index - currentIndex);
        if (best < 0 || (whole && !bestWhole) || (whole == bestWhole && distance < bestDistance)) {
            best = index;
            bestWhole = whole;
            bestDistance = distance;
        }
    }
    if (best >= 0)
        m_list->setProperty("currentIndex", best);
}

void RoomListKeyboard::scrollIntoView(const QQuickItem* item)
{
    if (!m_list || !item || !rowOf(item))
        return;
    const QRectF shape = item->mapRectToItem(m_list, QRectF(0, 0, item->width(), item->height()))
                             .adjusted(0, -kRingMargin, 0, kRingMargin);
    const qreal height = m_list->height();
    qreal by = 0;
    if (shape.top() < 0 || shape.height() >= height)
        by = shape.top();
    else if (shape.bottom() > height)
        by = shape.bottom() - height;
    if (by != 0)
        m_list->setProperty("contentY", m_list->property("contentY").toReal() + by);
}

} // namespace vandrel
