#include "state/room/transient_notice.h"

#include "base/clock.h"
#include "base/platform/guarded_start.h"

namespace vandrel {

TransientNotice::TransientNotice(std::chrono::milliseconds duration, QObject* parent)
    : QObject(parent)
    , m_duration(duration)
{
}

TransientNotice::~TransientNotice() = default;

void TransientNotice::show(const QString& message)
{
    if (m_disposed)
        return;
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty()) {
        clear();
        return;
    }
    const quint64 generation = ++m_generation;
    dropTimer();
    m_message = trimmed;
    Q_EMIT changed();
    // A listener may have shown, cleared or disposed meanwhile; that call owns the state now.
    if (m_disposed || generation != m_generation)
        return;
    m_timer = Clock::instance().createTimer();
    connect(m_timer.get(), &Timer::timeout, this,
            guarded([this, generation] { expire(generation); }, "transient-notice.expire"));
    m_timer->setSingleShot(true);
    m_timer->start(m_duration);
}

void TransientNotice::clear()
{
    if (m_disposed)
        return;
    ++m_generation;
    dropTimer();
    if (!m_message)
        return;
    m_message.reset();
    Q_EMIT changed();
}

void TransientNotice::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    dropTimer();
    m_message.reset();
    disconnect(this, &TransientNotice::changed, nullptr, nullptr);
}

void TransientNotice::expire(quint64 generation)
{
    if (m_disposed || generation != m_generation)
        return;
    dropTimer();
    m_message.reset();
    Q_EMIT changed();
}

void TransientNotice::dropTimer()
{
    // The timer may be the one whose signal is running: let it go once the event loop is back.
    if (m_timer) {
        m_timer->stop();
        m_timer.release()->deleteLater();
    }
}

} // namespace vandrel
