/*
 * Writes a bus configuration into a temporary directory, runs dbus-daemon on it as a child process
 * and keeps the address the daemon prints. A constructor that gives up early leaves the address
 * empty, and the destructor stops the daemon before its directory goes.
 */
#include "private_session_bus.h"

#include "wait_bounds.h"

#include <QFile>

namespace vandrel::testing {

namespace {

const char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// Bounds against a daemon that hangs, not measurements.
constexpr int kStartBoundMs = 30000;

} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    if (!m_dir.isValid())
        return;
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write(QString::fromLatin1(kBusConfig).arg(m_dir.path()).toUtf8());
    // Closing flushes the text, so the daemon started next finds the file complete.
    config.close();
    // The configuration names only a directory for the socket, so the printed address is how its
    // name becomes known. --nofork keeps the daemon the very process that the destructor
    // terminates.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--print-address"),
                    QStringLiteral("--nofork")});
    if (m_daemon.waitForStarted(scaledMs(kStartBoundMs))
        && m_daemon.waitForReadyRead(scaledMs(kStartBoundMs)))
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // A daemon that does not end when asked is killed, and the second wait collects it.
        if (!m_daemon.waitForFinished(scaledMs(kStartBoundMs)))
            m_daemon.kill();
        m_daemon.waitForFinished(scaledMs(kStartBoundMs));
    }
}

} // namespace vandrel::testing
