// Memory figures: the counting allocator follows allocations exactly, and
// the large-block figure honours its cap.
#include "platform/memory.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

TEST(MemoryHeld, FollowsAllocationsAndReturnsWhenFreed) {
    int64_t before = memory_held();
    auto block = std::make_unique<char[]>(5000);
    int64_t during = memory_held();
    EXPECT_GE(during - before, 5000);
    EXPECT_LT(during - before, 5100);
    block.reset();
    EXPECT_EQ(memory_held(), before);

    // Many small blocks of many sizes, freed again: the C library keeps
    // some of them cached, but the figure comes back exactly.
    {
        std::vector<std::string> v;
        for (int i = 0; i < 500; ++i) v.emplace_back(static_cast<size_t>(20 + i * 3), 'x');
        EXPECT_GT(memory_held(), before + 500 * 20);
    }
    EXPECT_EQ(memory_held(), before);
}

TEST(MemoryHeld, LeakIsSeen) {
    int64_t before = memory_held();
    auto* leak = new std::vector<int>(1000);
    EXPECT_GE(memory_held() - before, 4000);
    delete leak;
    EXPECT_EQ(memory_held(), before);
}

// The nothrow form (the library's sorts take their buffers with it) is
// counted and released like the plain one.
TEST(MemoryHeld, NothrowFormIsCounted) {
    int64_t before = memory_held();
    char* p = new (std::nothrow) char[3000];
    ASSERT_NE(p, nullptr);
    EXPECT_GE(memory_held() - before, 3000);
    delete[] p;
    EXPECT_EQ(memory_held(), before);
    void* q = ::operator new(700, std::nothrow);
    ASSERT_NE(q, nullptr);
    EXPECT_GE(memory_held() - before, 700);
    ::operator delete(q);
    EXPECT_EQ(memory_held(), before);
}

TEST(LargeBlocks, CappedBySetting) {
    ::setenv("DORN_MAX_RESULT_MEMORY", "1M", 1);
    EXPECT_EQ(memory_large_block_cap(), 1 << 20);
    int64_t free_now = memory_free_for_large_blocks();
    EXPECT_GT(free_now, 0);
    EXPECT_LE(free_now, 1 << 20);
    ::setenv("DORN_MAX_RESULT_MEMORY", "12345", 1);
    EXPECT_EQ(memory_large_block_cap(), 12345);
    ::setenv("DORN_MAX_RESULT_MEMORY", "junk", 1);
    EXPECT_EQ(memory_large_block_cap(), int64_t{256} << 20);
    ::unsetenv("DORN_MAX_RESULT_MEMORY");
    EXPECT_EQ(memory_large_block_cap(), int64_t{256} << 20);
    EXPECT_LE(memory_free_for_large_blocks(), int64_t{256} << 20);
}

}  // namespace
