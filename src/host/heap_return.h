// Freed heap that the C library keeps after a peak (a burst of requests, a large reply body)
// is handed back to the system, so that a long-running program does not stay at its peak.
#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>

namespace host {

// Bytes the heap holds free for later allocations (0 where the C library does not tell).
std::size_t freeHeapBytes();

// Hands the pages of the heap's free space back to the system. Walks the free lists.
void returnFreeHeap();

// Large blocks (up to 32 MiB: a screen's picture, its PNG, its Base64 text and the JSON around
// it) come from the heap, and freed space stays mapped until a FreeHeapWatch hands it back: a
// large reply then reuses the pages of the one before instead of faulting in fresh ones, which
// cost more than copying the reply (a full-screen picture goes through ~90 MiB of such blocks).
// Without the watch, the free space of the busiest moment would stay.
void keepLargeBlocksInHeap();

// The process's resident memory in bytes (0 when it cannot be read).
std::size_t residentBytes();

// Decides when handing back is worth its walk: while more than `threshold` of the heap is free
// and, since the last hand-back, either the free space or the resident memory has risen more
// than `threshold` above its lowest (something big was freed, or free space was used and
// freed again).
class FreeHeapWatch {
  public:
    explicit FreeHeapWatch(std::size_t threshold);
    // One look; true when it handed memory back.
    bool check();

  private:
    std::size_t threshold_;
    std::size_t lowFree_;
    std::size_t lowResident_;
};

// Runs a FreeHeapWatch on the calling thread's event loop every `interval` for as long as
// `parent` lives.
void watchFreeHeap(QObject* parent, std::chrono::milliseconds interval = std::chrono::seconds(5),
                   std::size_t threshold = std::size_t(16) << 20);

}  // namespace host
