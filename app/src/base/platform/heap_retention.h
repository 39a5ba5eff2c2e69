#pragma once

namespace vandrel {

// Keeps glibc's allocator from holding on to what the media threads free. Each libmpv player
// runs a dozen threads (decoder, demuxer, output), each thread may get an arena of its own (up
// to eight per processor), and glibc raises its mapping threshold to the largest block freed so
// far, so that video frames and demuxer blocks then come from those arenas; what they free
// stays at the arena's top, which not even malloc_trim gives back. A room scrolled through its
// videos kept 4 to 5 MiB for every card that had ever been on screen. Large blocks are mapped
// on their own and unmapped when freed, and the arenas are few. Process-wide and idempotent;
// call before the first player starts. Does nothing where glibc is not the allocator.
void boundHeapRetention();

} // namespace vandrel
