/*
 * Passes the window's shown and focused state to the viewing fence, once on attach and again on
 * each change the source signals, and calls back when focus is newly gained; bind has to come
 * before attach, which does nothing without a fence.
 */
#include "state/home/home_window_fence.h"

#include "base/platform/guarded_start.h"
#include "state/messaging/viewing_fence.h"
#include "state/messaging/window_activity.h"

namespace vandrel {

HomeWindowFence::HomeWindowFence(QObject* parent)
    : QObject(parent)
{
}

HomeWindowFence::~HomeWindowFence() { unbind(); }

void HomeWindowFence::bind(ViewingFence& fence, std::function<void()> focusGained)
{
    m_fence = &fence;
    m_focusGained = std::move(focusGained);
}

void HomeWindowFence::attach(WindowActivitySource* source)
{
    // unbind does not reset m_attached, so this object takes a source, or the lack of one, just
    // once.
    if (!m_fence || m_attached)
        return;
    m_attached = true;
    if (!source) {
        m_fence->setWindowState(false, false);
        return;
    }
    m_source = source;
    m_sourceConnection = connect(source, &WindowActivitySource::changed, this,
                                 guarded([this]() { apply(); }, "home.window-fence"));
    // The window may have the focus already: that is no focus event of its own.
    m_focused = source->windowVisible() && source->windowFocused();
    m_fence->setWindowState(m_focused, source->windowVisible());
}

void HomeWindowFence::unbind()
{
    disconnect(m_sourceConnection);
    m_source = nullptr;
    m_fence = nullptr;
    m_focusGained = nullptr;
}

void HomeWindowFence::apply()
{
    if (!m_fence || !m_source)
        return;
    const bool visible = m_source->windowVisible();
    const bool focused = visible && m_source->windowFocused();
    // Gaining is a step from false to true: a further change signal while m_focused is already
    // true asks for no second refresh.
    const bool gained = focused && !m_focused;
    m_focused = focused;
    m_fence->setWindowState(focused, visible);
    if (gained && m_focusGained)
        m_focusGained();
}

} // namespace vandrel
