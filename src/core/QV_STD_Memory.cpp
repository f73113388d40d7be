// The tracked allocator: every framework block carries a "file-line" tag and
// is recorded, so that blocks never freed can be reported at unload.
#include "core/QV_STD.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/os/QV_Os.h"

// Under the address sanitizer the slack of a tracked block (the gap behind
// the tag and everything behind the caller's bytes) is poisoned by hand: the
// sanitizer only guards the platform block's ends, so small overruns into
// the slack would go unreported. The sanitizer clears the poison itself when
// the platform block is freed and reused.
#if defined(__SANITIZE_ADDRESS__)
#define QV_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_HAS_ASAN 1
#endif
#endif
#if defined(QV_HAS_ASAN)
#include <sanitizer/asan_interface.h>
#define QV_POISON_SLACK(begin, end) ASAN_POISON_MEMORY_REGION((begin), static_cast<size_t>((end) - (begin)))
#else
#define QV_POISON_SLACK(begin, end) ((void)(begin), (void)(end))
#endif

namespace QV_STD {

namespace {

constexpr int32_t kRecordSlots = 10000;
constexpr size_t kHeaderGap = 24; // bytes between the tag and the caller's block

struct QV_MemoryRecord
{
    void* blocks[kRecordSlots];
    int32_t cursor;
    int32_t used;
    int32_t allocations;
    int32_t frees;
    bool active;
    int32_t liveBlocks;
};

// Zero-initialised at load: a fixed table of 10000 block addresses. The
// lock keeps it consistent when several threads allocate and free.
QV_MemoryRecord g_record;
std::mutex g_recordMutex;

// Every live tracked block, recorded or not: lets a second free of the same
// block be recognised without touching its (released) memory. Never destroyed,
// so frees during unload still find it.
std::unordered_set<const void*>& liveSet()
{
    static auto* set = new std::unordered_set<const void*>();
    return *set;
}

struct Header
{
    void* platformBlock;
    uint64_t size;
    uint32_t staticFlag;
};

Header readHeader(const void* user)
{
    const char* p = static_cast<const char*>(user);
    Header h;
    std::memcpy(&h.platformBlock, p - 20, 8);
    std::memcpy(&h.size, p - 12, 8);
    std::memcpy(&h.staticFlag, p - 4, 4);
    return h;
}

// Unload report when the library goes away.
struct UnloadReporter
{
    ~UnloadReporter() { memoryRecordReport(); }
} g_unloadReporter;

} // namespace

void* malloc(size_t size, size_t alignment, const char* sourceFile, int line)
{
    if (!sourceFile) sourceFile = "";
    if (size == 0) {
        debugPrint("Allocating 0 bytes in %s - %d", sourceFile, line);
        return nullptr;
    }
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        debugPrint("QV_STD::malloc alignment %u is not a power of two in %s - %d", static_cast<uint32_t>(alignment),
                   sourceFile, line);
        return nullptr;
    }

    char tag[300];
    const int tagLength = Snprintf(tag, sizeof tag, "%s-%d", getFileName(sourceFile), line);
    const size_t overhead = static_cast<size_t>(tagLength) + 4 + 2 * alignment + kHeaderGap;
    void* platformBlock = nullptr;
    if (size <= SIZE_MAX - overhead) platformBlock = QV_Os::alignedAlloc(size + overhead, alignment);
    if (!platformBlock) assertFailed("QV_STD", 189, "Out of Memory?");

    char* base = static_cast<char*>(platformBlock);
    std::memcpy(base, tag, static_cast<size_t>(tagLength) + 1);
    const uintptr_t earliest = reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(tagLength) + 1 + kHeaderGap;
    const uintptr_t aligned = (earliest + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    char* user = reinterpret_cast<char*>(aligned);
    const uint64_t size64 = size;
    const uint32_t staticFlag = line == -1 ? 1u : 0u;
    std::memcpy(user - 20, &platformBlock, 8);
    std::memcpy(user - 12, &size64, 8);
    std::memcpy(user - 4, &staticFlag, 4);
    QV_POISON_SLACK(base + tagLength + 1, user - 20);
    QV_POISON_SLACK(user + size, base + size + overhead);

    std::lock_guard<std::mutex> lock(g_recordMutex);
    ++g_record.liveBlocks;
    if (!g_record.active) {
        std::memset(g_record.blocks, 0, sizeof g_record.blocks);
        g_record.cursor = 0;
        g_record.used = 0;
        g_record.allocations = 0;
        g_record.frees = 0;
        g_record.active = true;
    }
    ++g_record.allocations;
    for (int32_t tries = 0; tries < kRecordSlots; ++tries) {
        g_record.cursor = g_record.cursor + 1 >= kRecordSlots ? 0 : g_record.cursor + 1;
        if (!g_record.blocks[g_record.cursor]) {
            g_record.blocks[g_record.cursor] = user;
            ++g_record.used;
            break;
        }
    }
    liveSet().insert(user);
    return user;
}

void free(void* block, const char* sourceFile, int line)
{
    if (!sourceFile) sourceFile = "";
    if (!block) {
        debugPrint("freeing NULL in %s %d", sourceFile, line);
        return;
    }
    std::unique_lock<std::mutex> lock(g_recordMutex);
    if (liveSet().erase(block) == 0) {
        lock.unlock();
        debugPrint("double free of memory block in %s %d: not released again", sourceFile, line);
        return;
    }
    --g_record.liveBlocks;
    const Header header = readHeader(block);
    if (g_record.active) {
        ++g_record.frees;
        bool found = false;
        for (int32_t tries = 0; tries < kRecordSlots; ++tries) {
            if (g_record.blocks[g_record.cursor] == block) {
                g_record.blocks[g_record.cursor] = nullptr;
                --g_record.used;
                found = true;
                break;
            }
            g_record.cursor = g_record.cursor == 0 ? kRecordSlots - 1 : g_record.cursor - 1;
        }
        lock.unlock();
        if (!found) debugPrint("free on non-existant memory block %s", sourceFile);
    } else {
        const int32_t live = g_record.liveBlocks;
        lock.unlock();
        if (header.staticFlag == 0) {
            debugPrint("%d late free %X - %s", live, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)),
                       static_cast<const char*>(header.platformBlock));
        } else if (live < 10 || live % 100 == 0) {
            debugPrint("%d alloCounter", live);
        }
    }
    QV_Os::alignedFree(header.platformBlock);
}

void memoryRecordReport()
{
    int32_t allocations;
    int32_t frees;
    {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        allocations = g_record.allocations;
        frees = g_record.frees;
        g_record.active = false;
    }
    debugPrint("QV_MemoryRecord closing down with %d allocations vs %d freed", allocations, frees);
}

MemoryStats memoryStats()
{
    std::lock_guard<std::mutex> lock(g_recordMutex);
    return MemoryStats{g_record.used, g_record.allocations, g_record.frees, g_record.liveBlocks, g_record.active};
}

const char* blockTag(const void* block)
{
    if (!block) return "";
    return static_cast<const char*>(readHeader(block).platformBlock);
}

} // namespace QV_STD
