#pragma once

#include "host/update/install_gate.h"

#include <QDBusConnection>

#include <QCoroTask>

namespace vandrel {

// Seconds since the user last touched keyboard or mouse, as the screen saver service on `bus`
// counts them; 0 when the desktop does not tell within `deadlineMs`, so nothing is installed
// unasked. The caller's thread goes on meanwhile.
QCoro::Task<double> desktopSessionIdleSeconds(QDBusConnection bus, int deadlineMs);

// The same on the session bus, with a deadline of 2 s.
QCoro::Task<double> desktopSessionIdleSeconds();

// Wakes from sleep as logind announces them (the end of a PrepareForSleep).
class LogindWakeSource final : public WakeSource {
    Q_OBJECT
public:
    explicit LogindWakeSource(QObject* parent = nullptr);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
};

} // namespace vandrel
