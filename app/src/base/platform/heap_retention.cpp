#include "base/platform/heap_retention.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vandrel {

namespace {

// glibc's own starting threshold: a decoded frame (a 640 x 360 picture's plane is 225 KiB) or
// a demuxer block lies above it; the many small allocations below it stay in the arenas.
constexpr int kHeapRetentionMapThreshold = 128 * 1024;
// Threads that find every arena busy wait for one instead of making another.
constexpr int kHeapRetentionArenas = 4;

} // namespace

void boundHeapRetention()
{
#if defined(__GLIBC__)
    // Setting the threshold also ends its dynamic raise, and that of the trim threshold with it.
    mallopt(M_MMAP_THRESHOLD, kHeapRetentionMapThreshold);
    mallopt(M_ARENA_MAX, kHeapRetentionArenas);
#endif
}

} // namespace vandrel
