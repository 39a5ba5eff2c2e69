#include "ui_thread_watchdog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace vandrel::testing {

namespace {

using WatchClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPingInterval{2};
constexpr std::chrono::milliseconds kSampleInterval{1};

pid_t watchdogThreadId() { return pid_t(::syscall(SYS_gettid)); }

qint64 cpuClockNs(clockid_t clock)
{
    timespec now{};
    if (::clock_gettime(clock, &now) != 0)
        return 0;
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Whether thread `tid` of this process sleeps now: state S, a sleep it chose (a timer, a lock, a
// wait for another thread), unlike R (running or waiting for a CPU) and D (waiting for the
// disk or for memory).
bool threadSleeps(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512] = {};
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return false;
    // "tid (name) S ...": the name may hold anything, the state follows its last parenthesis.
    const char* close = std::strrchr(text, ')');
    return close && close[1] == ' ' && close[2] == 'S';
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

} // namespace

struct UiThreadWatchdog::Shared {
    pid_t uiThread = 0;
    // The UI thread's processor-time clock, for the pinger.
    clockid_t uiCpuClock = CLOCK_THREAD_CPUTIME_ID;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool stopped = false;
    // The ping out (posted and not answered): its number, the UI thread's processor time when
    // it went out, and the time the UI thread has slept since.
    bool firstOut = false;
    quint64 posted = 0;
    quint64 answered = 0;
    bool sentMarked = false;
    qint64 sentCpuNs = 0;
    std::chrono::nanoseconds slept{0};
    std::chrono::nanoseconds longest{0};
    int syncs = 0;
    std::thread pinger;
    // Lives on the UI thread; deleted there by stop().
    QObject* receiver = nullptr;

    // The ping out is answered (or the window ends) with the UI thread's processor time at `cpuNs`.
    void settleLocked(qint64 cpuNs)
    {
        if (posted == answered || !sentMarked)
            return;
        answered = posted;
        longest = std::max(longest, std::chrono::nanoseconds(cpuNs - sentCpuNs) + slept);
    }

    void answer(quint64 sequence)
    {
        const qint64 cpu = cpuClockNs(CLOCK_THREAD_CPUTIME_ID);
        const std::lock_guard lock(mutex);
        if (sequence != posted || answered == posted)
            return;
        if (!sentMarked) {
            // Answered before the pinger could even mark it: no wait at all.
            answered = posted;
            return;
        }
        settleLocked(cpu);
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

// Posts one ping at a time, the next once the last was answered, so one long wait is measured
// whole; while a ping is out, samples every millisecond whether the UI thread sleeps.
void runPinger(std::shared_ptr<UiThreadWatchdog::Shared> shared, QObject* receiver)
{
    std::unique_lock lock(shared->mutex);
    WatchClock::time_point sampledAt = WatchClock::now();
    while (!shared->stopping) {
        if (shared->answered == shared->posted) {
            const quint64 sequence = ++shared->posted;
            shared->sentMarked = false;
            shared->slept = {};
            lock.unlock();
            QCoreApplication::postEvent(receiver, new UiThreadPing(sequence));
            // Read after posting: a pinger that is late here only shortens the wait it measures.
            const qint64 cpu = cpuClockNs(shared->uiCpuClock);
            lock.lock();
            if (shared->answered != sequence) {
                shared->sentCpuNs = cpu;
                shared->sentMarked = true;
            }
            shared->firstOut = true;
            sampledAt = WatchClock::now();
            shared->wake.notify_all();
            shared->wake.wait_for(lock, kPingInterval, [&] { return shared->stopping; });
            continue;
        }
        lock.unlock();
        const bool sleeps = threadSleeps(shared->uiThread);
        const WatchClock::time_point now = WatchClock::now();
        lock.lock();
        // A sample stands for its own interval only: a pinger the machine kept waiting does not
        // know what the UI thread did meanwhile.
        if (sleeps && shared->answered != shared->posted)
            shared->slept += std::min<WatchClock::duration>(now - sampledAt, 2 * kSampleInterval);
        sampledAt = now;
        shared->wake.wait_for(lock, kSampleInterval, [&] { return shared->stopping; });
    }
}

} // namespace

UiThreadWatchdog::UiThreadWatchdog()
    : m_shared(std::make_shared<Shared>())
{
    Q_ASSERT(QCoreApplication::instance()
             && QThread::currentThread() == QCoreApplication::instance()->thread());
    m_shared->uiThread = watchdogThreadId();
    if (::pthread_getcpuclockid(::pthread_self(), &m_shared->uiCpuClock) != 0)
        qFatal("UiThreadWatchdog: the UI thread's processor clock is unavailable");
    pid_t idle = 0;
    if (!g_watchedThread.compare_exchange_strong(idle, m_shared->uiThread))
        qFatal("UiThreadWatchdog: one watchdog at a time");
    g_watchedSyncs.store(0);
    m_shared->receiver = new UiThreadPingReceiver(m_shared);
    m_shared->pinger = std::thread(runPinger, m_shared, m_shared->receiver);
    // The window opens with the first ping out, however late the machine starts the pinger.
    std::unique_lock lock(m_shared->mutex);
    m_shared->wake.wait(lock, [&] { return m_shared->firstOut; });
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
        const qint64 cpu = cpuClockNs(CLOCK_THREAD_CPUTIME_ID);
        const std::lock_guard lock(m_shared->mutex);
        m_shared->settleLocked(cpu);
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

namespace vandrel::testing {

void UiThreadWindow::open()
{
    if (m_watchdog)
        qFatal("UiThreadWindow: a run opens its window once");
    m_watchdog.emplace();
}

void UiThreadWindow::close()
{
    if (m_watchdog)
        m_watchdog->stop();
}

UiThreadVerdict measureUiThread(const std::function<void(UiThreadWindow&)>& run)
{
    constexpr int kRuns = 3;
    UiThreadVerdict verdict;
    while (verdict.runs < kRuns) {
        ++verdict.runs;
        UiThreadWindow window;
        run(window);
        window.close();
        if (QTest::currentTestFailed())
            return verdict;
        if (!window.wasOpened()) {
            verdict.report = "the run opened no window";
            return verdict;
        }
        const UiThreadWatchdog& watchdog = *window.watchdog();
        verdict.report += QByteArrayLiteral("run ") + QByteArray::number(verdict.runs)
                          + QByteArrayLiteral(": ") + watchdog.report() + QByteArrayLiteral("; ");
        if (watchdog.uiThreadSyncs() > 0)
            return verdict;
        if (watchdog.stayedFree()) {
            verdict.stayedFree = true;
            return verdict;
        }
    }
    return verdict;
}

} // namespace vandrel::testing
