// The allocator as the program has it, measured where the sanitizers do not replace it: this
// program is built without them, from the program's own sources for the bound (heap_retention
// and the load-time initialiser process_start), and does what a start and a room's media do to
// the heap in that order:
//   1. threads start and allocate before any media runtime exists (Qt's X and D-Bus threads,
//      the QML loader, the thread pool), each while the others are busy;
//   2. decoder threads allocate frames and demuxer blocks together and free them, as a room's
//      players do when their cards scroll away; and threads allocate many small blocks and
//      free all but a few, which pin the pages around them (what a room's views and a player's
//      bookkeeping leave behind);
//   3. the room's media go: requestHeapRelease().
// It prints the allocator's arenas, the freed memory of the frames the allocator kept after
// step 2, and the resident memory step 3 gave back, in bytes:
//   arenas <n> kept <bytes> released <bytes>
#include "base/platform/heap_retention.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int probeArenas()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    if (!stream)
        return -1;
    malloc_info(0, stream);
    std::fclose(stream);
    const int arenas = int(QByteArray(text, qsizetype(size)).count("<heap nr="));
    std::free(text);
    return arenas;
}

qint64 probeResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// `threads` threads that each allocate `blocks` of `bytes` while all the others hold theirs,
// then free them but every `keepEvery`th (none with 0, all with 1), which go to `kept`.
void probeThreads(int threads, int blocks, size_t bytes, int keepEvery, std::vector<void*>* kept)
{
    std::barrier holding(threads);
    std::mutex keptMutex;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            std::vector<void*> held;
            for (int i = 0; i < blocks; ++i) {
                void* block = std::malloc(bytes);
                if (block)
                    std::memset(block, 7, bytes);
                held.push_back(block);
            }
            holding.arrive_and_wait();
            const std::lock_guard lock(keptMutex);
            for (int i = 0; i < int(held.size()); ++i) {
                if (keepEvery > 0 && i % keepEvery == 0)
                    kept->push_back(held[i]);
                else
                    std::free(held[i]);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace

int main(int argc, char** argv)
{
    // 1. Threads of the start: they stay, with what they allocated.
    std::vector<void*> kept;
    probeThreads(6, 64, 4096, 1, &kept);
    QCoreApplication application(argc, argv);

    // 2. The media threads.
    void* volatile large = std::malloc(16 << 20);
    std::memset(large, 1, 16 << 20);
    std::free(large);
    const size_t freeBefore = mallinfo2().fordblks;
    probeThreads(8, 32, 256 * 1024, 0, &kept);
    const size_t freeAfter = mallinfo2().fordblks;
    const qint64 framesKept = freeAfter > freeBefore ? qint64(freeAfter - freeBefore) : 0;
    probeThreads(8, 4000, 2048, 64, &kept);

    // 3. The room goes.
    const qint64 before = probeResidentBytes();
    vandrel::requestHeapRelease();
    QThreadPool::globalInstance()->waitForDone(10'000);
    const qint64 after = probeResidentBytes();

    std::printf("arenas %d kept %lld released %lld\n", probeArenas(), static_cast<long long>(framesKept),
                static_cast<long long>(before > after ? before - after : 0));
    for (void* block : kept)
        std::free(block);
    return 0;
}
