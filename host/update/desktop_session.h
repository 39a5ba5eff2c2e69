#pragma once

#include "host/update/install_gate.h"

namespace vandrel {

// Seconds since the user last touched keyboard or mouse, as the desktop's screen saver service
// counts them; 0 when the desktop does not tell, so nothing is installed unasked.
double desktopSessionIdleSeconds();

// Wakes from sleep as logind announces them (the end of a PrepareForSleep).
class LogindWakeSource final : public WakeSource {
    Q_OBJECT
public:
    explicit LogindWakeSource(QObject* parent = nullptr);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
};

} // namespace vandrel
