// The shell's sidebar: its width resolved on every layout, the drag and keyboard changes of the
// preferred width with their saves, the reset, and the collapse and expand transition.

#include "ui/desktop/desktop_shell_state.h"

#include "base/clock.h"
#include "base/platform/guarded_start.h"

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

// Widths closer together than this count as equal, so rounding noise in the sums causes neither a
// relayout nor a save.
constexpr qreal kSidebarWidthEpsilon = 0.01;
// The step used by the wider and narrower texts only. adjustSidebarWidth takes its step from the
// caller, so the texts match the real change only when the caller passes the same amount.
constexpr qreal kSidebarAccessibleStep = 10;

} // namespace

void DesktopShellState::setAvailableWidth(qreal width)
{
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    relayoutSidebar();
}

void DesktopShellState::relayoutSidebar()
{
    // The resolved width goes into m_resolution and is not written back to m_preferredWidth, so a
    // narrow window does not lose the user's choice. The signal goes out even when the result is
    // the same as before.
    const DesktopSidebarWidthResolution next =
        resolveDesktopSidebarWidth(m_preferredWidth, reservedWidth(), m_availableWidth);
    m_resolution = next;
    Q_EMIT sidebarChanged();
}

void DesktopShellState::setHandleHovered(bool hovered)
{
    if (hovered == m_handleHovered)
        return;
    m_handleHovered = hovered;
    Q_EMIT sidebarChanged();
}

void DesktopShellState::setHandleFocused(bool focused)
{
    if (focused == m_handleFocused)
        return;
    m_handleFocused = focused;
    Q_EMIT sidebarChanged();
}

void DesktopShellState::setReducedMotion(bool reduced)
{
    // A value set directly ends the following of ReducedMotionSetting even when it equals the
    // current one, so the disconnect comes before the comparison.
    disconnect(m_motionConnection);
    if (reduced == m_reducedMotion)
        return;
    m_reducedMotion = reduced;
    Q_EMIT reducedMotionChanged();
}

void DesktopShellState::followMotionSetting(ReducedMotionSetting* setting)
{
    disconnect(m_motionConnection);
    if (!setting)
        return;
    // Also called once right after connecting, so the present setting is taken at once and not
    // only at its next change. The raw pointer is good for that long, as the connection ends with
    // its sender.
    const auto follow = [this, setting] {
        if (setting->reduced() == m_reducedMotion)
            return;
        m_reducedMotion = setting->reduced();
        Q_EMIT reducedMotionChanged();
    };
    m_motionConnection = connect(setting, &ReducedMotionSetting::changed, this, follow);
    follow();
}

QString DesktopShellState::widthText(double width) const
{
    return QString::number(qRound(width)) + QStringLiteral(" logical px");
}

QString DesktopShellState::sidebarWidthText() const { return widthText(m_resolution.width); }

QString DesktopShellState::sidebarWiderText() const
{
    // Rounded first, then stepped, then clamped: a width of 279.6 with a maximum of 285 becomes
    // 280, then 290, then 285.
    return widthText(std::clamp<double>(qRound(m_resolution.width) + kSidebarAccessibleStep,
                                        m_resolution.minimum, m_resolution.maximum));
}

QString DesktopShellState::sidebarNarrowerText() const
{
    return widthText(std::clamp<double>(qRound(m_resolution.width) - kSidebarAccessibleStep,
                                        m_resolution.minimum, m_resolution.maximum));
}

// Stops the delayed keyboard save and raises the generation, which makes a width load still in
// flight drop its result. The caller gets the new generation to tie its own work to.
int DesktopShellState::invalidateSidebarAsyncWork()
{
    if (m_widthSaveTimer)
        m_widthSaveTimer->stop();
    m_keyboardWidthPending = false;
    m_keyboardWidthGeneration.reset();
    return ++m_sidebarGeneration;
}

void DesktopShellState::loadSidebarWidthPreference()
{
    if (m_widthStore)
        guardedStart(loadSidebarWidth(QPointer(this), m_widthStore, m_sidebarGeneration),
                     "DesktopShellState.loadSidebarWidth");
}

// The shell may be destroyed during either wait, so self is tested again after each one. Comparing
// the store with m_widthStore drops the answers of a store that has been replaced since.
QCoro::Task<> DesktopShellState::loadSidebarWidth(QPointer<DesktopShellState> self,
                                                  std::shared_ptr<DesktopSidebarWidthPersistence> store,
                                                  int generation)
{
    const std::optional<double> stored = co_await store->load();
    if (!self || self->m_ended || self->m_widthStore != store)
        co_return;
    // Set even when the stored width is not applied: resetSidebarWidth uses it to tell "no
    // preference" from "not known yet".
    self->m_widthLoaded = true;
    if (!self->m_widthTouched && self->m_sidebarGeneration == generation) {
        self->m_preferredWidth = stored;
        self->relayoutSidebar();
    }
    const std::optional<bool> collapsed = co_await store->loadCollapsed();
    // The collapse has its own touched flag and ignores the generation, so a drag during the load
    // discards the stored width but not the stored collapse.
    if (!self || self->m_ended || self->m_widthStore != store || self->m_collapseTouched || !collapsed)
        co_return;
    self->m_collapsePreference = *collapsed;
    if (*collapsed != self->m_sidebarCollapsed)
        self->showSidebarCollapsedAtOnce(*collapsed);
}

void DesktopShellState::showSidebarCollapsedAtOnce(bool collapsed)
{
    // Nothing to watch move: the sidebar is simply as the user left it.
    if (collapsed) {
        cancelSidebarDragRedrawing(false);
        Q_EMIT handleFocusReleased();
    }
    // Built and settled go straight to their end values, so finishSidebarTransition finds nothing
    // left to do.
    m_sidebarCollapsed = collapsed;
    m_sidebarBuilt = !collapsed;
    m_sidebarExpandSettled = !collapsed;
    Q_EMIT sidebarChanged();
}

void DesktopShellState::saveSidebarWidth(double width)
{
    if (m_widthStore)
        guardedStart(m_widthStore->save(width), "DesktopShellState.saveSidebarWidth");
}

void DesktopShellState::applySidebarKeyboardWidth(double width)
{
    // Read before the invalidation clears it. A run of key presses thus raises the layout revision
    // once, on its first step.
    const bool wasPending = m_keyboardWidthPending;
    const int generation = invalidateSidebarAsyncWork();
    m_widthTouched = true;
    if (!wasPending)
        ++m_sidebarLayoutRevision;
    m_keyboardWidthPending = true;
    m_keyboardWidthGeneration = generation;
    m_preferredWidth = width;
    relayoutSidebar();
    // The timer is made on first use and started again on each change, so a quick run of steps
    // ends in one save after the last of them.
    if (!m_widthSaveTimer) {
        m_widthSaveTimer = Clock::instance().createTimer();
        m_widthSaveTimer->setSingleShot(true);
        connect(m_widthSaveTimer.get(), &Timer::timeout, this,
                guarded([this] { onKeyboardSaveTimer(); }, "DesktopShellState.keyboardSave"));
    }
    m_widthSaveTimer->start(kKeyboardSaveDelay);
}

void DesktopShellState::onKeyboardSaveTimer()
{
    if (m_ended || m_keyboardWidthGeneration != m_sidebarGeneration || !m_keyboardWidthPending)
        return;
    m_keyboardWidthPending = false;
    m_keyboardWidthGeneration.reset();
    if (m_preferredWidth)
        saveSidebarWidth(*m_preferredWidth);
}

// Does the timer's work now instead of after the delay. With nothing pending it returns at once.
void DesktopShellState::flushPendingSidebarKeyboardWidth()
{
    if (!m_keyboardWidthPending || m_keyboardWidthGeneration != m_sidebarGeneration)
        return;
    if (m_widthSaveTimer)
        m_widthSaveTimer->stop();
    m_keyboardWidthPending = false;
    m_keyboardWidthGeneration.reset();
    if (m_preferredWidth)
        saveSidebarWidth(*m_preferredWidth);
}

void DesktopShellState::adjustSidebarWidth(qreal step)
{
    if (m_sidebarCollapsed || !sidebarResizable() || m_dragging)
        return;
    // While a keyboard width waits to be saved, steps add to that width; otherwise they start from
    // the width shown. From 280 with a step of 10 and a maximum of 285 the target is 285, and a
    // further step changes nothing.
    const double base = m_keyboardWidthPending && m_preferredWidth ? *m_preferredWidth : m_resolution.width;
    const double target = std::clamp<double>(base + step, m_resolution.minimum, m_resolution.maximum);
    if (std::abs(target - base) >= kSidebarWidthEpsilon)
        applySidebarKeyboardWidth(target);
}

void DesktopShellState::setSidebarWidthToBoundary(bool maximum)
{
    if (m_sidebarCollapsed || !sidebarResizable() || m_dragging)
        return;
    const double target = maximum ? m_resolution.maximum : m_resolution.minimum;
    if (std::abs(target - m_resolution.width) >= kSidebarWidthEpsilon)
        applySidebarKeyboardWidth(target);
}

void DesktopShellState::beginSidebarDrag()
{
    if (m_sidebarCollapsed || !sidebarResizable() || m_dragging)
        return;
    // The flush must come before the invalidation, which clears the pending flag and would lose
    // the unsaved keyboard width.
    flushPendingSidebarKeyboardWidth();
    invalidateSidebarAsyncWork();
    m_widthTouched = true;
    // Kept for a drag that is cancelled or ends where it began. Empty means there was no
    // preference, and it is restored as empty.
    m_widthBeforeDrag = m_preferredWidth;
    // The drag starts from the width shown, which can differ from the preferred one when space is
    // short.
    m_dragStartWidth = m_resolution.width;
    m_dragDelta = 0;
    m_dragMoved = false;
    ++m_sidebarLayoutRevision;
    m_dragging = true;
    Q_EMIT sidebarChanged();
}

void DesktopShellState::updateSidebarDrag(qreal dx)
{
    if (!m_dragging)
        return;
    // The sum itself is not clamped, so movement past a limit has to be taken back first. From 280
    // with a maximum of 320, moves of +60 and then -10 leave a delta of 50 and the width still at
    // 320.
    m_dragDelta += dx;
    const double candidate =
        std::clamp<double>(m_dragStartWidth + m_dragDelta, m_resolution.minimum, m_resolution.maximum);
    const double current = m_dragMoved && m_preferredWidth ? *m_preferredWidth : m_resolution.width;
    if (std::abs(candidate - current) < kSidebarWidthEpsilon)
        return;
    // Turns false again when the pointer comes back to the start, and the commit then saves
    // nothing.
    m_dragMoved = std::abs(candidate - m_dragStartWidth) >= kSidebarWidthEpsilon;
    m_preferredWidth = candidate;
    relayoutSidebar();
}

void DesktopShellState::commitSidebarDrag()
{
    if (!m_dragging)
        return;
    const bool moved = m_dragMoved;
    const std::optional<double> width = m_preferredWidth;
    invalidateSidebarAsyncWork();
    m_dragging = false;
    m_dragMoved = false;
    m_dragDelta = 0;
    // The preferred width may hold the start width by now, so the earlier preference, possibly
    // none, is put back.
    if (!moved)
        m_preferredWidth = m_widthBeforeDrag;
    m_widthBeforeDrag.reset();
    relayoutSidebar();
    if (moved && width)
        saveSidebarWidth(*width);
}

void DesktopShellState::cancelSidebarDragRedrawing(bool redraw)
{
    if (!m_dragging)
        return;
    invalidateSidebarAsyncWork();
    m_preferredWidth = m_widthBeforeDrag;
    m_widthBeforeDrag.reset();
    m_dragDelta = 0;
    m_dragMoved = false;
    m_dragging = false;
    // Always laid out again, so the limits stay true; the collapse that asks for no redraw
    // notifies once itself.
    m_resolution = resolveDesktopSidebarWidth(m_preferredWidth, reservedWidth(), m_availableWidth);
    if (redraw && !m_ended)
        Q_EMIT sidebarChanged();
}

void DesktopShellState::resetSidebarWidth()
{
    // With the load finished and no preference there is nothing to clear. Before that the reset
    // goes on, since the store may hold a width that has not arrived; the touched flag then keeps
    // it from being applied.
    if (m_sidebarCollapsed || (!m_preferredWidth && m_widthLoaded))
        return;
    invalidateSidebarAsyncWork();
    m_widthTouched = true;
    ++m_sidebarLayoutRevision;
    m_preferredWidth.reset();
    relayoutSidebar();
    if (m_widthStore)
        guardedStart(m_widthStore->clear(), "DesktopShellState.clearSidebarWidth");
}

void DesktopShellState::toggleSidebar()
{
    const bool reduced = m_reducedMotion;
    if (!m_sidebarCollapsed) {
        cancelSidebarDragRedrawing(false);
        Q_EMIT handleFocusReleased();
    }
    m_sidebarCollapsed = !m_sidebarCollapsed;
    // With reduced motion the end state is reached here. Otherwise an expanding sidebar is built
    // but not settled, and a collapsing one stays built until finishSidebarTransition.
    m_sidebarExpandSettled = m_sidebarCollapsed ? false : reduced;
    if (!m_sidebarCollapsed)
        m_sidebarBuilt = true;
    else if (reduced)
        m_sidebarBuilt = false;
    // Keeps a collapse state still being loaded from overriding this choice.
    m_collapseTouched = true;
    m_collapsePreference = m_sidebarCollapsed;
    if (m_widthStore)
        guardedStart(m_widthStore->saveCollapsed(m_sidebarCollapsed),
                     "DesktopShellState.saveSidebarCollapse");
    Q_EMIT sidebarChanged();
}

void DesktopShellState::finishSidebarTransition()
{
    if (m_ended)
        return;
    bool changed = false;
    // At most one of the two branches applies, by the direction the sidebar has now. A repeated
    // call finds nothing to change and emits nothing.
    if (m_sidebarCollapsed && m_sidebarBuilt) {
        m_sidebarBuilt = false;
        changed = true;
    }
    if (!m_sidebarCollapsed && !m_sidebarExpandSettled) {
        m_sidebarExpandSettled = true;
        changed = true;
    }
    if (changed)
        Q_EMIT sidebarChanged();
}

void DesktopShellState::resetSidebarForStore()
{
    // The generation has to rise before the new load starts, because the load captures it. With
    // the touched flags cleared, what the new store holds is applied.
    invalidateSidebarAsyncWork();
    m_collapseTouched = false;
    m_preferredWidth.reset();
    m_widthTouched = false;
    m_widthLoaded = false;
    m_dragging = false;
    m_dragMoved = false;
    relayoutSidebar();
    loadSidebarWidthPreference();
}

void DesktopShellState::resetSidebarForController(bool replacesAnother)
{
    // Another account or provider gets a fresh shell with the sidebar out, which is then what
    // the user left; the first controller finds the sidebar as the user left it last time.
    if (replacesAnother && m_collapsePreference) {
        m_collapsePreference = false;
        m_collapseTouched = true;
        if (m_widthStore)
            guardedStart(m_widthStore->saveCollapsed(false), "DesktopShellState.saveSidebarCollapse");
    }
    // A collapsed sidebar cannot be dragged, so a drag under way is undone. The signal at the end
    // covers the redraw.
    if (m_collapsePreference)
        cancelSidebarDragRedrawing(false);
    m_sidebarCollapsed = m_collapsePreference;
    m_sidebarBuilt = !m_collapsePreference;
    m_sidebarExpandSettled = !m_collapsePreference;
    Q_EMIT sidebarChanged();
}

} // namespace vandrel
