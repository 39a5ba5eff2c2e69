/*
 * Turns the connected and fatal inputs into one shown flag by way of a delay timer. Both setters
 * end in synchronise(), which either stops the timer and hides the banner or starts the wait; the
 * timer's timeout is what shows it.
 */
#include "ui/room/room_connection_banner_state.h"

#include "base/clock.h"
#include "base/platform/guarded_start.h"

namespace vandrel {

RoomConnectionBannerState::RoomConnectionBannerState(QObject* parent)
    : QObject(parent)
    , m_delay(Clock::instance().createTimer())
{
    // Both inputs are read again when the time is up, so the banner shows only if the loss still
    // holds.
    connect(m_delay.get(), &Timer::timeout, this,
            guarded(
                [this] {
                    if (!m_connected && !m_fatal)
                        setShown(true);
                },
                "room-page.connection-banner"));
    // Both flags start false, so the wait begins at construction.
    synchronise();
}

RoomConnectionBannerState::~RoomConnectionBannerState() = default;

void RoomConnectionBannerState::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    Q_EMIT inputsChanged();
    synchronise();
}

void RoomConnectionBannerState::setFatal(bool fatal)
{
    if (fatal == m_fatal)
        return;
    m_fatal = fatal;
    Q_EMIT inputsChanged();
    synchronise();
}

bool RoomConnectionBannerState::delayRunning() const { return m_delay->isActive(); }

void RoomConnectionBannerState::synchronise()
{
    if (m_connected || m_fatal) {
        m_delay->stop();
        setShown(false);
        return;
    }
    // A wait already running keeps its deadline, and a banner already shown needs none.
    if (!m_delay->isActive() && !m_shown)
        m_delay->start(kDelay);
}

void RoomConnectionBannerState::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

} // namespace vandrel
