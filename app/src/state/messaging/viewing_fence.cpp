/*
 * Combines application, window and messaging state with the displayed room to tell whether the
 * user is looking at a given room. Each setter compares the new value with the stored one and
 * emits changed only on a difference. isViewingRoom needs all the conditions at once.
 */
#include "state/messaging/viewing_fence.h"

#include "records/wire_rules.h"

namespace vandrel {

bool ViewingFenceState::isViewingRoom(const QString& roomId) const
{
    return !roomId.isEmpty() && appResumed && windowVisible && windowFocused && imActive
           && displayedRoomId == roomId;
}

void ViewingFence::setAppResumed(bool resumed)
{
    if (m_state.appResumed == resumed)
        return;
    m_state.appResumed = resumed;
    Q_EMIT changed();
}

void ViewingFence::setWindowState(bool focused, bool visible)
{
    // While the window is hidden, a focus report is stored as unfocused, so a change in focus
    // alone emits nothing.
    const bool effectiveFocus = visible && focused;
    if (m_state.windowFocused == effectiveFocus && m_state.windowVisible == visible)
        return;
    m_state.windowFocused = effectiveFocus;
    m_state.windowVisible = visible;
    Q_EMIT changed();
}

void ViewingFence::setImActive(bool active)
{
    if (m_state.imActive == active)
        return;
    m_state.imActive = active;
    Q_EMIT changed();
}

void ViewingFence::setDisplayedRoom(const std::optional<QString>& roomId)
{
    std::optional<QString> trimmed;
    if (roomId) {
        const QString text = imTrimmed(*roomId);
        if (!text.isEmpty())
            trimmed = text;
    }
    // Compared after trimming: " r1 " over a stored "r1" is no change.
    if (m_state.displayedRoomId == trimmed)
        return;
    m_state.displayedRoomId = std::move(trimmed);
    Q_EMIT changed();
}

} // namespace vandrel
