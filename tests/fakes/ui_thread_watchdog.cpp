#include "ui_thread_watchdog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vandrel::testing {

namespace {

using WatchClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPingInterval{2};

pid_t watchdogThreadId() { return pid_t(::syscall(SYS_gettid)); }

// The nanoseconds thread `tid` of this process has spent ready to run but waiting for a CPU
// (the second field of its schedstat); 0 where the kernel does not keep the figure, so the
// watchdog then counts plain waits.
qint64 runQueueWaitNs(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] = {};
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return 0;
    char* rest = nullptr;
    std::strtoull(text, &rest, 10);
    return qint64(std::strtoull(rest, nullptr, 10));
}

// The watched thread and its sync count, global so that the replaced sync calls of any thread
// can read them without touching a watchdog that may be going away.
std::atomic<pid_t> g_watchedThread{0};
std::atomic<int> g_watchedSyncs{0};

void noteSync()
{
    const pid_t watched = g_watchedThread.load(std::memory_order_acquire);
    if (watched != 0 && watched == watchdogThreadId())
        g_watchedSyncs.fetch_add(1, std::memory_order_relaxed);
}

template <typename Function> Function nextDefinition(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

struct PingMark {
    quint64 sequence = 0;
    WatchClock::time_point at;
    qint64 runQueueWaitNs = 0;
};

} // namespace

struct UiThreadWatchdog::Shared {
    pid_t uiThread = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    quint64 posted = 0;
    PingMark sent;
    PingMark answered;
    quint64 settled = 0;
    std::chrono::nanoseconds longest{0};
    int syncs = 0;
    bool stopped = false;
    std::thread pinger;
    // Lives on the UI thread; deleted there by stop().
    QObject* receiver = nullptr;

    // Both ends of a ping are known: its wait, less the UI thread's time in the run queue.
    void settleLocked()
    {
        if (sent.sequence == 0 || sent.sequence != answered.sequence || settled == sent.sequence)
            return;
        settled = sent.sequence;
        const std::chrono::nanoseconds waited =
            (answered.at - sent.at) - std::chrono::nanoseconds(answered.runQueueWaitNs - sent.runQueueWaitNs);
        longest = std::max(longest, waited);
    }

    void answer(quint64 sequence)
    {
        const WatchClock::time_point now = WatchClock::now();
        const qint64 queued = runQueueWaitNs(uiThread);
        const std::lock_guard lock(mutex);
        answered = PingMark{sequence, now, queued};
        settleLocked();
    }
};

namespace {

class UiThreadPing : public QEvent {
public:
    explicit UiThreadPing(quint64 sequence)
        : QEvent(type())
        , sequence(sequence)
    {
    }
    static QEvent::Type type()
    {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    const quint64 sequence;
};

class UiThreadPingReceiver : public QObject {
public:
    explicit UiThreadPingReceiver(std::shared_ptr<UiThreadWatchdog::Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    bool event(QEvent* event) override
    {
        if (event->type() != UiThreadPing::type())
            return QObject::event(event);
        m_shared->answer(static_cast<UiThreadPing*>(event)->sequence);
        return true;
    }

private:
    std::shared_ptr<UiThreadWatchdog::Shared> m_shared;
};

// Posts one ping at a time: the next only once the last was answered, so one long wait is
// measured whole rather than as many short ones.
void runPinger(std::shared_ptr<UiThreadWatchdog::Shared> shared, QObject* receiver)
{
    std::unique_lock lock(shared->mutex);
    while (!shared->stopping) {
        if (shared->answered.sequence == shared->posted) {
            const quint64 sequence = ++shared->posted;
            lock.unlock();
            QCoreApplication::postEvent(receiver, new UiThreadPing(sequence));
            // Marked after posting: a pinger that is late here only shortens the wait it measures.
            const WatchClock::time_point at = WatchClock::now();
            const qint64 queued = runQueueWaitNs(shared->uiThread);
            lock.lock();
            shared->sent = PingMark{sequence, at, queued};
            shared->settleLocked();
            shared->wake.notify_all();
        }
        shared->wake.wait_for(lock, kPingInterval, [&] { return shared->stopping; });
    }
}

} // namespace

UiThreadWatchdog::UiThreadWatchdog()
    : m_shared(std::make_shared<Shared>())
{
    Q_ASSERT(QCoreApplication::instance()
             && QThread::currentThread() == QCoreApplication::instance()->thread());
    m_shared->uiThread = watchdogThreadId();
    pid_t idle = 0;
    if (!g_watchedThread.compare_exchange_strong(idle, m_shared->uiThread))
        qFatal("UiThreadWatchdog: one watchdog at a time");
    g_watchedSyncs.store(0);
    m_shared->receiver = new UiThreadPingReceiver(m_shared);
    m_shared->pinger = std::thread(runPinger, m_shared, m_shared->receiver);
    // The window opens with the first ping out, however late the machine starts the pinger.
    std::unique_lock lock(m_shared->mutex);
    m_shared->wake.wait(lock, [&] { return m_shared->sent.sequence != 0; });
}

UiThreadWatchdog::~UiThreadWatchdog() { stop(); }

void UiThreadWatchdog::stop()
{
    if (m_shared->stopped)
        return;
    m_shared->stopped = true;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
    m_shared->pinger.join();
    {
        // The UI thread is here now: a ping it has not answered waited until now.
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->posted != 0 && m_shared->answered.sequence != m_shared->posted) {
            m_shared->answered =
                PingMark{m_shared->posted, WatchClock::now(), runQueueWaitNs(m_shared->uiThread)};
            m_shared->settleLocked();
        }
    }
    // Deleting the receiver drops a ping still queued for it.
    delete m_shared->receiver;
    m_shared->receiver = nullptr;
    m_shared->syncs = g_watchedSyncs.exchange(0);
    g_watchedThread.store(0, std::memory_order_release);
}

std::chrono::milliseconds UiThreadWatchdog::longestStall() const
{
    const std::lock_guard lock(m_shared->mutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_shared->longest);
}

int UiThreadWatchdog::uiThreadSyncs() const
{
    return m_shared->stopped ? m_shared->syncs : g_watchedSyncs.load();
}

bool UiThreadWatchdog::stayedFree() const { return longestStall() < kStallLimit && uiThreadSyncs() == 0; }

QByteArray UiThreadWatchdog::report() const
{
    return QByteArrayLiteral("the UI thread's longest stall was ")
           + QByteArray::number(qint64(longestStall().count())) + QByteArrayLiteral(" ms (limit ")
           + QByteArray::number(qint64(kStallLimit.count())) + QByteArrayLiteral(" ms) and it made ")
           + QByteArray::number(uiThreadSyncs()) + QByteArrayLiteral(" fsync/fdatasync calls (limit 0)");
}

} // namespace vandrel::testing

// The sync calls of the test program: counted when the watched thread makes them, then passed
// on to the C library's own.
extern "C" int fsync(int fd)
{
    vandrel::testing::noteSync();
    static const auto next = vandrel::testing::nextDefinition<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int fdatasync(int fd)
{
    vandrel::testing::noteSync();
    static const auto next = vandrel::testing::nextDefinition<int (*)(int)>("fdatasync");
    return next(fd);
}
