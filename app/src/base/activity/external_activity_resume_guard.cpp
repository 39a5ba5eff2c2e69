/*
 * Counts running external activities and remembers a trip to the background made during one, so
 * that the next resume can be suppressed once.
 */
#include "base/activity/external_activity_resume_guard.h"

namespace vandrel {

ExternalActivityResumeGuard& ExternalActivityResumeGuard::shared()
{
    static ExternalActivityResumeGuard guard;
    return guard;
}

void ExternalActivityResumeGuard::end()
{
    if (m_running > 0)
        --m_running;
    // After begin, noteBackgrounded and end, the suppression stays set until
    // consumeResumeSuppression takes it.
    if (m_running == 0 && !m_backgroundedDuringActivity)
        m_suppressNextResume = false;
}

void ExternalActivityResumeGuard::noteBackgrounded()
{
    if (m_running > 0) {
        m_backgroundedDuringActivity = true;
        m_suppressNextResume = true;
    }
}

bool ExternalActivityResumeGuard::consumeResumeSuppression()
{
    if (!m_suppressNextResume)
        return false;
    m_suppressNextResume = false;
    m_backgroundedDuringActivity = false;
    return true;
}

} // namespace vandrel
