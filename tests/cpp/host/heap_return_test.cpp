#include "host/heap_return.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

std::vector<void*> allocate(std::size_t bytes) {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < bytes / 4096; ++i) {
        void* p = std::malloc(4000);
        std::memset(p, 1, 4000);
        blocks.push_back(p);
    }
    return blocks;
}

// A peak of small blocks, freed except every 64th: the free space lies between live blocks,
// where the C library does not give it back by itself.
std::vector<void*> fragmentedPeak(std::size_t bytes) {
    std::vector<void*> blocks = allocate(bytes);
    std::vector<void*> kept;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i % 64 == 63)
            kept.push_back(blocks[i]);
        else
            std::free(blocks[i]);
    }
    return kept;
}

TEST(FreeHeapWatch, HandsBackEachFragmentedPeakOnce) {
    host::FreeHeapWatch watch(16 * kMiB);
    EXPECT_FALSE(watch.check());
    std::vector<void*> kept;
    for (int peak = 0; peak < 2; ++peak) {
        // The second peak reuses the free space of the first, then frees it again.
        std::vector<void*> more = fragmentedPeak(128 * kMiB);
        kept.insert(kept.end(), more.begin(), more.end());
        const std::size_t atPeak = host::residentBytes();
        ASSERT_GT(atPeak, 0u);
        EXPECT_TRUE(watch.check()) << "peak " << peak;
        const std::size_t after = host::residentBytes();
        EXPECT_LT(after + 64 * kMiB, atPeak) << "peak " << peak << ": resident " << atPeak / kMiB
                                             << " -> " << after / kMiB << " MiB";
        // Nothing freed since: no second walk.
        EXPECT_FALSE(watch.check()) << "peak " << peak;
    }
    for (void* p : kept) std::free(p);
}

// The watch the program starts, on the event loop: a peak freed while the loop runs is handed
// back without anyone asking.
TEST(FreeHeapWatch, TheStartedWatchHandsBackAPeakFromTheEventLoop) {
    using namespace std::chrono_literals;
    int argc = 1;
    char name[] = "host_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QObject owner;
    host::watchFreeHeap(&owner, 10ms, 16 * kMiB);

    std::vector<void*> kept = fragmentedPeak(128 * kMiB);
    const std::size_t atPeak = host::residentBytes();
    ASSERT_GT(atPeak, 0u);
    const auto fallen = [&] { return host::residentBytes() + 64 * kMiB < atPeak; };
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (fallen()) loop.quit();
    });
    poll.start(20ms);
    // A generous bound for a loaded machine: only a watch that never runs gets there.
    QTimer::singleShot(30s, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(fallen()) << "resident " << atPeak / kMiB << " -> " << host::residentBytes() / kMiB
                          << " MiB";
    for (void* p : kept) std::free(p);
}

TEST(FreeHeapWatch, LiveMemoryIsNotFreeHeapUntilItIsFreed) {
    host::FreeHeapWatch watch(16 * kMiB);
    std::vector<void*> live = allocate(128 * kMiB);
    EXPECT_FALSE(watch.check());
    std::vector<void*> kept;
    for (std::size_t i = 0; i < live.size(); ++i) {
        if (i % 64 == 63)
            kept.push_back(live[i]);
        else
            std::free(live[i]);
    }
    const std::size_t atPeak = host::residentBytes();
    EXPECT_TRUE(watch.check());
    EXPECT_LT(host::residentBytes() + 64 * kMiB, atPeak);
    for (void* p : kept) std::free(p);
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The blocks a full-screen picture passes through on its way to a page (picture, PNG, Base64,
// its text, the answer's JSON, ...): all alive at once, then freed.
long largeReply() {
    const long before = minorFaults();
    std::vector<void*> blocks;
    for (std::size_t mib : {8, 5, 6, 12, 6, 12, 6}) {
        void* p = std::malloc(mib * kMiB);
        std::memset(p, 1, mib * kMiB);
        blocks.push_back(p);
    }
    for (void* p : blocks) std::free(p);
    return minorFaults() - before;
}

TEST(LargeBlocks, ALargeReplyReusesThePagesOfTheOneBeforeUntilTheWatchHandsThemBack) {
    host::keepLargeBlocksInHeap();
    host::FreeHeapWatch watch(16 * kMiB);
    const long pages = long(55 * kMiB / 4096);
    EXPECT_GT(largeReply(), pages / 2) << "the first reply's pages are new";
    for (int reply = 0; reply < 3; ++reply)
        EXPECT_LT(largeReply(), pages / 20) << "reply " << reply << " faulted its pages in again";
    // Freed, they stay with the process only until the watch looks.
    const std::size_t atPeak = host::residentBytes();
    EXPECT_TRUE(watch.check());
    EXPECT_LT(host::residentBytes() + 32 * kMiB, atPeak);
}

}  // namespace
