#pragma once

#include <QCoroTask>

#include <type_traits>
#include <utility>

namespace vandrel {

// Remembers that the application went to the background only because a system panel (a file,
// image or avatar picker) was open, so that coming back from the panel does not count as the
// user returning to the application.
class ExternalActivityResumeGuard {
public:
    static ExternalActivityResumeGuard& shared();

    // Runs `action` as an external activity and hands back its result or its failure.
    template <typename T> QCoro::Task<T> run(QCoro::Task<T> action)
    {
        begin();
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(action);
                end();
            } else {
                T result = co_await std::move(action);
                end();
                co_return result;
            }
        } catch (...) {
            end();
            throw;
        }
    }

    // The application went to the background.
    void noteBackgrounded();
    // The application is back; true when this return is the end of an external activity.
    bool consumeResumeSuppression();

    int runningCount() const { return m_running; }

private:
    void begin() { ++m_running; }
    void end();

    int m_running = 0;
    bool m_backgroundedDuringActivity = false;
    bool m_suppressNextResume = false;
};

} // namespace vandrel
