#pragma once

#include <QPointer>

namespace vandrel {

class ActivityRegistry;

// One piece of work in progress, open from acquire until close. Closing is idempotent, and a
// lease that goes out of scope closes itself, so an owner that forgets a path (an exception,
// a cancel) cannot hold back a software update for the rest of the run.
class ActivityLease {
public:
    ActivityLease() = default;
    ~ActivityLease();
    ActivityLease(ActivityLease&& other) noexcept;
    ActivityLease& operator=(ActivityLease&& other) noexcept;
    ActivityLease(const ActivityLease&) = delete;
    ActivityLease& operator=(const ActivityLease&) = delete;

    void close();
    bool isClosed() const { return m_closed; }
    qint64 id() const { return m_id; }

private:
    friend class ActivityRegistry;
    ActivityLease(ActivityRegistry* registry, qint64 id);

    QPointer<ActivityRegistry> m_registry;
    qint64 m_id = 0;
    bool m_closed = true;
};

} // namespace vandrel
