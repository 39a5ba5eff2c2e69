/*
 * Forwards what a window activity source reports into a viewing fence, once on construction and
 * again on each change signal.
 */
#include "state/messaging/window_activity.h"

#include "base/platform/guarded_start.h"
#include "state/messaging/viewing_fence.h"

namespace vandrel {

ViewingFenceWindowBinding::ViewingFenceWindowBinding(WindowActivitySource* source, ViewingFence* fence,
                                                     QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_fence(fence)
{
    if (source)
        connect(source, &WindowActivitySource::changed, this,
                guarded([this] { apply(); }, "im.window-activity"));
    // The signal only tells of changes, so the starting values are fetched here.
    apply();
}

void ViewingFenceWindowBinding::apply()
{
    // Both are held through QPointer, so either may be destroyed first and this then does nothing.
    if (!m_source || !m_fence)
        return;
    m_fence->setAppResumed(m_source->applicationActive());
    m_fence->setWindowState(m_source->windowFocused(), m_source->windowVisible());
}

} // namespace vandrel
