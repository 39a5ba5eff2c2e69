#pragma once

#include <QByteArray>
#include <QFile>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QString>
#include <QtDebug>

#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vandrel::test {

// Gives a view test the OpenGL scene graph on a machine without a screen (see
// scene_graph_run.h). The offscreen platform reaches OpenGL only through an X display: when
// Xvfb is installed a private virtual display is started for this process (Xvfb picks a
// free number itself, so tests running side by side never clash) and Qt Quick is asked for
// OpenGL. Without Xvfb the scene graph stays the software one.
// Construct it before the application object; the display ends with it, or with the test
// process should that die first.
class VirtualDisplay {
public:
    // `askForOpenGl` false only starts the display, for a test that talks to it as an X client.
    explicit VirtualDisplay(bool askForOpenGl = true)
    {
        if (start() && askForOpenGl) {
            // The offscreen platform does not offer the GPU scene graph unless asked for it.
            QQuickWindow::setSceneGraphBackend(QStringLiteral("rhi"));
            QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        }
    }

    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool isRunning() const { return m_pid > 0; }

    // Keeps the OpenGL driver that the display loaded until the process ends. The driver is
    // unloaded when the application closes the display; what it never freed would then be
    // reported as leaks from an unknown module, out of reach of the driver suppressions.
    // Call it after the tests ran, while the application still exists.
    static void keepGraphicsDriverLoaded()
    {
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void*) {
                if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                    dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
                return 0;
            },
            nullptr);
    }

private:
    bool start()
    {
        const QByteArray xvfb = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
        if (xvfb.isEmpty())
            return false;
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0) {
            // The display must not outlive a test that crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, STDOUT_FILENO);
                dup2(quiet, STDERR_FILENO);
            }
            const QByteArray fd = QByteArray::number(fds[1]);
            execl(xvfb.constData(), "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1600x1200x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_pid = pid;
        const QByteArray number = readDisplayNumber(fds[0]);
        close(fds[0]);
        if (number.isEmpty()) {
            qWarning("Xvfb did not start; staying on the software renderer");
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return false;
        }
        qputenv("DISPLAY", ":" + number);
        return true;
    }

    // Xvfb writes the number of the display it took, then a newline, once it accepts clients.
    static QByteArray readDisplayNumber(int fd)
    {
        QByteArray number;
        pollfd wait{fd, POLLIN, 0};
        while (poll(&wait, 1, 10000) > 0) {
            char c = 0;
            if (read(fd, &c, 1) != 1)
                break;
            if (c == '\n')
                return number;
            number.append(c);
        }
        return {};
    }

    pid_t m_pid = -1;
};

} // namespace vandrel::test
