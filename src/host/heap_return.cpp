#include "heap_return.h"

#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

std::size_t freeHeapBytes() {
#if defined(__GLIBC__)
    return mallinfo2().fordblks;
#else
    return 0;
#endif
}

void returnFreeHeap() {
#if defined(__GLIBC__)
    // glibc gives back by itself only free space at the top of its heap, and only beyond a
    // threshold that grows with the largest block freed; what was freed below live blocks stays
    // with the process until malloc_trim releases its pages.
    malloc_trim(0);
#endif
}

void keepLargeBlocksInHeap() {
#if defined(__GLIBC__)
    // 32 MiB is the largest block glibc lets come from the heap; the trim threshold keeps a few
    // replies' worth of freed top of the heap (glibc's own choice moves between 128 KiB and
    // twice the largest block freed so far, and sends each large block back on its free).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

std::size_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    if (read != 2) return 0;
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

FreeHeapWatch::FreeHeapWatch(std::size_t threshold)
    : threshold_(threshold), lowFree_(freeHeapBytes()), lowResident_(residentBytes()) {}

bool FreeHeapWatch::check() {
    const std::size_t free = freeHeapBytes();
    const std::size_t resident = residentBytes();
    lowFree_ = std::min(lowFree_, free);
    lowResident_ = std::min(lowResident_, resident);
    if (free <= threshold_) return false;
    if (free - lowFree_ <= threshold_ && resident - lowResident_ <= threshold_) return false;
    returnFreeHeap();
    // The free space stays free (only its pages went back): count both from here.
    lowFree_ = freeHeapBytes();
    lowResident_ = residentBytes();
    return true;
}

void watchFreeHeap(QObject* parent, std::chrono::milliseconds interval, std::size_t threshold) {
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::VeryCoarseTimer);
    auto watch = std::make_shared<FreeHeapWatch>(threshold);
    QObject::connect(timer, &QTimer::timeout, timer, [watch] { watch->check(); });
    timer->start(interval);
}

}  // namespace host
