// The tracked allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_STD.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include "platform/os/QV_Os.h"

namespace {

// g_lines is appended from whichever thread writes debug output, so every access from lineSink
// goes through this mutex.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void lineSink(const char* text)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    // Pieces that are only a newline are not stored, so they never add to the counts that
    // linesContaining returns.
    if (std::strcmp(text, "\n") != 0) g_lines.emplace_back(text);
}

class StdMemory : public testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the sink is installed so messages from earlier tests cannot match this
        // test's expectations.
        g_lines.clear();
        QV_Os::setDebugOutputSink(&lineSink);
        QV_STD::debugLogReset();
    }
    void TearDown() override
    {
        QV_STD::debugLogReset();
        // The sink is removed so output after the test, including from the unfixtured concurrency
        // test, no longer lands in g_lines.
        QV_Os::setDebugOutputSink(nullptr);
    }
    int linesContaining(const std::string& part)
    {
        int n = 0;
        // Counts entries, not occurrences: an entry that holds the part twice still adds one.
        for (const std::string& l : g_lines) n += l.find(part) != std::string::npos;
        return n;
    }
};

TEST_F(StdMemory, AlignmentTagAndUsableSize)
{
    for (size_t alignment : {size_t{1}, size_t{8}, size_t{16}, size_t{64}, size_t{4096}}) {
        // Taken as the line of the malloc call just below, so it matches the line recorded in the
        // block's tag.
        const int line = __LINE__ + 1;
        void* block = QV_STD::malloc(1000, alignment, "some/dir\\file.cpp", line);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        EXPECT_EQ(std::string(QV_STD::blockTag(block)), "file.cpp-" + std::to_string(line));
        std::memset(block, 0xab, 1000); // the whole size is usable (the sanitizer build checks)
        QV_STD::free(block, __FILE__, __LINE__);
    }
    // An alignment of 3 is refused with nullptr rather than rounded up.
    EXPECT_EQ(QV_MALLOC(8, 3), nullptr); // not a power of two
}

// Under the address sanitizer, the bytes behind a block's size (and the gap
// behind its tag) are poisoned, so an overrun into the slack is reported.
TEST_F(StdMemory, SlackIsPoisonedUnderTheAddressSanitizer)
{
#if defined(__SANITIZE_ADDRESS__)
    for (size_t size : {size_t{1}, size_t{13}, size_t{64}}) {
        auto* block = static_cast<char*>(QV_MALLOC(size, 16));
        ASSERT_NE(block, nullptr);
        // __asan_region_is_poisoned returns nullptr only when no byte of the range is poisoned, so
        // all requested bytes are usable.
        EXPECT_EQ(__asan_region_is_poisoned(block, size), nullptr) << size;
        EXPECT_TRUE(__asan_address_is_poisoned(block + size)) << size;
        // Checking 8 bytes past the end shows the poison covers more than the first slack byte.
        EXPECT_TRUE(__asan_address_is_poisoned(block + size + 8)) << size;
        QV_FREE(block);
    }
    // The volatile pointer keeps the one-byte overrun from being optimised away; the sanitizer
    // must abort with a use-after-poison report.
    EXPECT_DEATH(
        {
            auto* block = static_cast<volatile char*>(QV_MALLOC(13, 16));
            block[13] = 1;
        },
        "use-after-poison");
#else
    GTEST_SKIP() << "needs the address sanitizer build";
#endif
}

TEST_F(StdMemory, ZeroSizeNullAndDoubleFree)
{
    // A zero size returns nullptr and logs the caller's file and line.
    EXPECT_EQ(QV_STD::malloc(0, 16, "zero.cpp", 12), nullptr);
    EXPECT_EQ(linesContaining("Allocating 0 bytes in zero.cpp - 12"), 1);
    QV_STD::free(nullptr, "nul.cpp", 7);
    EXPECT_EQ(linesContaining("freeing NULL in nul.cpp 7"), 1);

    void* block = QV_MALLOC(32, 16);
    // The snapshot is taken after the allocation, so the differences below come only from the two
    // frees.
    const QV_STD::MemoryStats before = QV_STD::memoryStats();
    QV_FREE(block);
    QV_FREE(block); // recognised through the record, logged, not released twice
    const QV_STD::MemoryStats after = QV_STD::memoryStats();
    EXPECT_EQ(linesContaining("double free"), 1);
    // Only one of the two frees changes the counters.
    EXPECT_EQ(after.liveBlocks, before.liveBlocks - 1);
    EXPECT_EQ(after.frees, before.frees + 1);
}

TEST_F(StdMemory, FullRecordHandsOutUntrackedBlocks)
{
    const QV_STD::MemoryStats start = QV_STD::memoryStats();
    // The record holds 10000 entries. If start.used is 37, then 9965 blocks are allocated, 9963
    // are recorded and 2 are handed out untracked.
    const int count = 10000 - start.used + 2; // two more than the record holds
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(QV_MALLOC(4, 8));
    // used stays at the capacity instead of growing past it.
    EXPECT_EQ(QV_STD::memoryStats().used, 10000);
    for (void* b : blocks) QV_FREE(b);
    // Only the two untracked blocks are missing from the record, and their free messages name this
    // file.
    EXPECT_EQ(linesContaining("free on non-existant memory block " __FILE__), 2);
    EXPECT_EQ(linesContaining("double free"), 0);
    const QV_STD::MemoryStats end = QV_STD::memoryStats();
    EXPECT_EQ(end.used, start.used);
    EXPECT_EQ(end.liveBlocks, start.liveBlocks);
}

TEST_F(StdMemory, LateFreeAfterUnloadReport)
{
    void* normal = QV_STD::malloc(16, 16, "late.cpp", 5);
    void* marked = QV_STD::malloc(16, 16, "static.cpp", -1);
    const int32_t allocations = QV_STD::memoryStats().allocations;
    const int32_t frees = QV_STD::memoryStats().frees;
    // The report prints the totals and deactivates the record, as the active check below confirms.
    QV_STD::memoryRecordReport();
    EXPECT_EQ(linesContaining("QV_MemoryRecord closing down with " + std::to_string(allocations) + " allocations vs " +
                              std::to_string(frees) + " freed"),
              1);
    EXPECT_FALSE(QV_STD::memoryStats().active);

    // Read after the report, because each late-free message starts with the number of live blocks
    // left after that free.
    const int32_t live = QV_STD::memoryStats().liveBlocks;
    char hex[16];
    // The message prints the low 32 bits of the address in uppercase hex, so the same format is
    // built here.
    QV_STD::Sprintf(hex, "%X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(normal)));
    QV_STD::free(normal, __FILE__, __LINE__);
    EXPECT_EQ(linesContaining(std::to_string(live - 1) + " late free " + hex + " - late.cpp-5"), 1);
    QV_STD::free(marked, __FILE__, __LINE__); // line -1: no late-free line
    EXPECT_EQ(linesContaining("late free"), 1);

    // The next allocation starts a fresh record.
    void* again = QV_MALLOC(8, 8);
    // An allocation after the report starts counting from zero, so allocations and used are both
    // 1.
    const QV_STD::MemoryStats fresh = QV_STD::memoryStats();
    EXPECT_TRUE(fresh.active);
    EXPECT_EQ(fresh.allocations, 1);
    EXPECT_EQ(fresh.used, 1);
    QV_FREE(again);
}

// Not a fixture, so no sink is set and no log reset runs; the global record's counters are
// compared before and after.
TEST(AllocatorConcurrency, ManyThreadsAllocateAndFree)
{
    const QV_STD::MemoryStats start = QV_STD::memoryStats();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            std::vector<void*> mine;
            for (int i = 0; i < 3000; ++i) {
                // Sizes run from 16 to 79, so the 16-byte memset fits every block.
                void* p = QV_MALLOC(static_cast<size_t>(16 + (i % 64)), 16);
                std::memset(p, t, 16);
                mine.push_back(p);
                // Each thread keeps at most 200 blocks and frees the oldest, so frees from all
                // threads mix with allocations.
                if (mine.size() > 200) {
                    QV_FREE(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (void* p : mine) QV_FREE(p);
        });
    for (std::thread& th : threads) th.join();
    const QV_STD::MemoryStats end = QV_STD::memoryStats();
    // Balanced counters after 24000 allocations and frees show that no record update was lost
    // under contention.
    EXPECT_EQ(end.liveBlocks, start.liveBlocks);
    EXPECT_EQ(end.used, start.used);
    EXPECT_EQ(end.allocations - start.allocations, 8 * 3000);
    EXPECT_EQ(end.frees - start.frees, 8 * 3000);
}

} // namespace
