#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vandrel::testing {

// A D-Bus session bus of the test's own, run by dbus-daemon with no service directory: nothing
// on it is ever started on demand, and nothing of the machine's own desktop (keyring, screen
// saver) is reached. Stopped when the object goes.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty where dbus-daemon could not be started (not installed, or refused to run).
    QString address() const { return m_address; }
    bool isRunning() const { return !m_address.isEmpty() && m_daemon.state() == QProcess::Running; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace vandrel::testing
