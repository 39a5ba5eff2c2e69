#pragma once

// Disks that refuse writes, for tests of what the stores do then. Each runs a step in a child
// process of the test, where the fault can be made without privileges and without touching the
// test's own files: the child does nothing but the step (no event loop, no other thread) and
// ends with the step's answer, which the test reads.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vandrel::testing {

// What a child answers when it could not make its disk (the machine does not let a user make
// a mount namespace); a test skips then.
inline constexpr int kDiskFaultUnavailable = 77;

namespace detail {

inline int waitForDiskFaultChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool writeWholeFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

} // namespace detail

// Runs `step` where no file can grow past `maxBytes`: a write beyond it fails with EFBIG, the
// way a write fails on a disk that has filled up (SIGXFSZ is ignored, so the write reports the
// failure rather than ending the process). The step's answer (0 to 255), or -1 when the child
// ended otherwise.
inline int runWithFileSizeLimit(rlim_t maxBytes, const std::function<int()>& step)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{maxBytes, maxBytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(kDiskFaultUnavailable);
        ::_exit(step());
    }
    return detail::waitForDiskFaultChild(pid);
}

// Runs `step` with a small, empty file system of its own at `folder` (an existing, empty folder),
// in a mount namespace of the child alone. `prepare` puts what the step expects there; then the
// file system is filled to the last byte, so the step's writes fail with ENOSPC exactly as on a
// full disk. The step's answer (0 to 255), kDiskFaultUnavailable when the machine does not allow
// it, or -1 when the child ended otherwise.
inline int runOnFullDisk(const QString& folder, const std::function<bool()>& prepare,
                         const std::function<int()>& step)
{
    const QByteArray mountPoint = QFile::encodeName(folder);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The child is the only thread of its process, as a new user namespace requires.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            ::_exit(kDiskFaultUnavailable);
        // The same user and group inside, so the files are owned as outside.
        detail::writeWholeFile("/proc/self/setgroups", "deny");
        if (!detail::writeWholeFile("/proc/self/uid_map",
                                    QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
            || !detail::writeWholeFile("/proc/self/gid_map",
                                       QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            ::_exit(kDiskFaultUnavailable);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("vandrel-full", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "size=256k,mode=0700")
                   != 0)
            ::_exit(kDiskFaultUnavailable);
        if (!prepare())
            ::_exit(kDiskFaultUnavailable + 1);
        const QByteArray filler = mountPoint + "/.filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            ::_exit(kDiskFaultUnavailable + 2);
        const QByteArray block(4096, 'x');
        for (;;) {
            if (::write(fd, block.constData(), size_t(block.size())) < 0) {
                if (errno == ENOSPC)
                    break;
                ::_exit(kDiskFaultUnavailable + 2);
            }
        }
        // Down to the last byte: a page-sized write may leave a smaller tail.
        while (::write(fd, "x", 1) == 1) {
        }
        ::close(fd);
        ::_exit(step());
    }
    return detail::waitForDiskFaultChild(pid);
}

} // namespace vandrel::testing
