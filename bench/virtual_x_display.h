#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

// What the start-up and scrolling measurements share: a private X server, and children that
// end with the measuring program.
namespace vandrel::bench {

// Children end with us, even when we are interrupted: no Xvfb or program is left behind.
inline void endWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// A virtual X server of our own. -displayfd lets it pick a free display number itself and
// tells us the number once it accepts connections, so nothing races another server.
class VirtualDisplay {
public:
    ~VirtualDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    bool start()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_server.setStandardErrorFile(QProcess::nullDevice());
        endWithParent(m_server);
        m_server.start();
        if (!m_server.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start Xvfb (scripts/install-deps.sh installs it): %s\n",
                         qPrintable(m_server.errorString()));
            return false;
        }
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains('\n') && waited.elapsed() < 10000 && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "Xvfb did not report its display\n");
            return false;
        }
        m_display = QStringLiteral(":%1").arg(number);
        return true;
    }

    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

} // namespace vandrel::bench
