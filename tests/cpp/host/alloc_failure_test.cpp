#include <gtest/gtest.h>

#include <csignal>
#include <new>

#include "main/program.h"

namespace {

TEST(AllocationFailureDeathTest, OneLineWithTheSizeThenAnAbnormalEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    volatile std::size_t size = std::size_t(1) << 50;  // far beyond any machine
    EXPECT_EXIT(
        {
            tovek::installAllocationFailureReport();
            char* p = new char[size];
            p[0] = 1;
        },
        ::testing::KilledBySignal(SIGABRT),
        "^memory allocation of 1125899906842624 bytes failed\n$");
    // The same without the handler installed: the replacement reports it too.
    EXPECT_EXIT(
        {
            std::set_new_handler(nullptr);
            void* p = ::operator new(size);
            ::operator delete(p);
        },
        ::testing::KilledBySignal(SIGABRT),
        "^memory allocation of 1125899906842624 bytes failed\n$");
}

}  // namespace
