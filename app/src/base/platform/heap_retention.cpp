#include "base/platform/heap_retention.h"

#include <QMutex>
#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <dirent.h>

#include <atomic>

namespace vandrel {

namespace {

// glibc's own starting threshold: a decoded frame (a 640 x 360 picture's plane is 225 KiB) or
// a demuxer block lies above it; the many small allocations below it stay in the arenas.
constexpr int kHeapRetentionMapThreshold = 128 * 1024;
// Threads that find every arena busy wait for one instead of making another.
constexpr int kHeapRetentionArenas = 4;

std::atomic<int> g_boundWithThreads{0};
std::atomic<bool> g_releasePending{false};

QMutex& heapReleaseMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void()>& heapReleaseOverride()
{
    static std::function<void()> release;
    return release;
}

// Read straight from /proc: this runs before main, when nothing of Qt is set up yet.
int heapRetentionThreadsNow()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 1;
    int threads = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++threads;
    }
    ::closedir(tasks);
    return threads > 0 ? threads : 1;
}

void releaseFreedHeapNow()
{
    std::function<void()> release;
    {
        const QMutexLocker lock(&heapReleaseMutex());
        release = heapReleaseOverride();
    }
    if (release) {
        release();
        return;
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

void boundHeapRetention()
{
    int expected = 0;
    g_boundWithThreads.compare_exchange_strong(expected, heapRetentionThreadsNow());
#if defined(__GLIBC__)
    // Setting the threshold also ends its dynamic raise, and that of the trim threshold with it.
    mallopt(M_MMAP_THRESHOLD, kHeapRetentionMapThreshold);
    mallopt(M_ARENA_MAX, kHeapRetentionArenas);
#endif
}

int heapRetentionBoundWithThreads() { return g_boundWithThreads.load(); }

void requestHeapRelease()
{
    if (g_releasePending.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        // Cleared first: what is freed while the release runs asks for one more.
        g_releasePending = false;
        releaseFreedHeapNow();
    });
}

void setHeapReleaseForTesting(std::function<void()> release)
{
    const QMutexLocker lock(&heapReleaseMutex());
    heapReleaseOverride() = std::move(release);
}

} // namespace vandrel
