#pragma once

#include <functional>

namespace vandrel {

// Keeps glibc's allocator from holding on to what the media threads free. Each libmpv player
// runs a dozen threads (decoder, demuxer, output), each thread may get an arena of its own (up
// to eight per processor), and glibc raises its mapping threshold to the largest block freed so
// far, so that video frames and demuxer blocks then come from those arenas; what they free
// stays at the arena's top, which not even malloc_trim gives back. A room scrolled through its
// videos kept 4 to 5 MiB for every card that had ever been on screen. Large blocks are mapped
// on their own and unmapped when freed, and the arenas are few. Process-wide and idempotent.
// The limits only hold for arenas made after them, so the program sets them before any thread
// starts: the library's load-time initialiser calls this (app/src/app/process_start.cpp).
// Does nothing where glibc is not the allocator.
void boundHeapRetention();

// How many threads the process had when the limits were first set: 1 when they were set before
// any other thread started, 0 when they never were.
int heapRetentionBoundWithThreads();

// Asks for the memory the allocator keeps free to be given back to the system, on the thread
// pool (malloc_trim walks every arena under its lock). Requests that come while one waits to
// run are served by it. Called when a room's media go and when the last libmpv core is gone.
void requestHeapRelease();

// Replaces what a release does (an empty function restores malloc_trim); the replacement runs
// on the thread pool too.
void setHeapReleaseForTesting(std::function<void()> release);

} // namespace vandrel
