#include "base/platform/heap_retention.h"

#include <QtTest>

#include <barrier>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_RETENTION_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(HEAP_RETENTION_SANITIZED)
#define HEAP_RETENTION_SANITIZED 1
#endif

using namespace vandrel;

// What several threads free together, in blocks of a decoded video frame's size, as a room's
// players do when their cards scroll away, is handed back rather than kept in the arenas.
class TestHeapRetention : public QObject {
    Q_OBJECT

private slots:
    void threadsFreedBlocksAreGivenBack()
    {
#if !defined(__GLIBC__)
        QSKIP("the bound is glibc's allocator's");
#elif defined(HEAP_RETENTION_SANITIZED)
        QSKIP("the address sanitizer's allocator replaces glibc's here");
#else
        boundHeapRetention();
        // One large block freed: unbounded, glibc would from now on serve blocks up to its size
        // from the arenas and keep twice as much free at each arena's top.
        // (volatile: the compiler may otherwise drop an allocation nobody reads.)
        void* volatile large = std::malloc(16 << 20);
        QVERIFY(large);
        std::memset(large, 1, 16 << 20);
        std::free(large);

        constexpr int threads = 8;
        constexpr int blocks = 32;
        constexpr size_t blockBytes = 256 * 1024;
        const size_t freeBefore = mallinfo2().fordblks;
        // All hold their blocks at once, so that each allocates while the others are busy (an
        // arena of its own where glibc may make one).
        std::barrier holding(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&holding] {
                std::vector<void*> held;
                for (int i = 0; i < blocks; ++i) {
                    void* block = std::malloc(blockBytes);
                    if (block)
                        std::memset(block, 2, blockBytes);
                    held.push_back(block);
                }
                holding.arrive_and_wait();
                for (void* block : held)
                    std::free(block);
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        const size_t freeAfter = mallinfo2().fordblks;
        const size_t kept = freeAfter > freeBefore ? freeAfter - freeBefore : 0;
        // 64 MiB went through; unbounded, nearly all of it stays.
        QVERIFY2(kept < size_t(8) << 20, qPrintable(QStringLiteral("%1 MiB kept").arg(kept >> 20)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestHeapRetention)
#include "tst_heap_retention.moc"
