#include <gtest/gtest.h>

#include <csignal>
#include <new>

#include "main/program.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#endif
#ifdef UNDER_ASAN
// AddressSanitizer writes a warning line of its own before handing back null.
constexpr const char* kReport = "\nmemory allocation of 1125899906842624 bytes failed\n$";
#else
constexpr const char* kReport = "^memory allocation of 1125899906842624 bytes failed\n$";
#endif

TEST(AllocationFailureDeathTest, OneLineWithTheSizeThenAnAbnormalEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    volatile std::size_t size = std::size_t(1) << 50;  // far beyond any machine
    EXPECT_EXIT(
        {
            tovek::installAllocationFailureReport();
            char* volatile p = new char[size];  // used, so the compiler cannot leave it out
            p[0] = 1;
        },
        ::testing::KilledBySignal(SIGABRT),
        kReport);
    // The same without the handler installed: the replacement reports it too.
    EXPECT_EXIT(
        {
            std::set_new_handler(nullptr);
            void* p = ::operator new(size);
            ::operator delete(p);
        },
        ::testing::KilledBySignal(SIGABRT),
        kReport);
}

}  // namespace
