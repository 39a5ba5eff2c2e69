/*
 * Turns the window source's two flags into one lifecycle state. Each change signal leads to a new
 * reading, and a signal goes out when that differs from the state kept here.
 */
#include "state/home/app_lifecycle_adapter.h"

#include "base/platform/guarded_start.h"

namespace vandrel {

AppLifecycleAdapter::AppLifecycleAdapter(WindowActivitySource* source, QObject* parent)
    : QObject(parent)
    , m_source(source)
{
    if (source)
        connect(source, &WindowActivitySource::changed, this,
                guarded([this]() { refresh(); }, "home.lifecycle"));
    // The first reading is the baseline: the page starts in whatever state the window is in.
    if (source)
        m_state = stateFor(source->applicationActive(), source->windowVisible());
}

AppLifecycleState AppLifecycleAdapter::stateFor(bool applicationActive, bool windowVisible)
{
    // Visibility is tested first, so a hidden window of the active application (true, false) is
    // paused and not resumed.
    if (!windowVisible)
        return AppLifecycleState::paused;
    return applicationActive ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

void AppLifecycleAdapter::refresh()
{
    if (!m_source)
        return;
    const AppLifecycleState next = stateFor(m_source->applicationActive(), m_source->windowVisible());
    if (m_state == next)
        return;
    // Stored before the signal goes out, so a slot that calls refresh() compares against the new
    // state.
    m_state = next;
    Q_EMIT lifecycleStateChanged(next);
}

} // namespace vandrel
