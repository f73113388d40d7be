// A global operator new that counts the allocations made on a thread while
// counting is switched on there (component-format process calls), and that
// can fail one chosen allocation of a thread (entries that must survive it).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_counting = false;
std::atomic<int64_t> g_count{0};
thread_local int64_t t_failIn = -1;

bool failsNow()
{
    if (t_failIn < 0) return false;
    return t_failIn-- == 0;
}
} // namespace

void* operator new(std::size_t size)
{
    if (t_counting) g_count.fetch_add(1);
    if (failsNow()) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (t_counting) g_count.fetch_add(1);
    if (failsNow()) return nullptr;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

void vst3CountAllocations(bool on)
{
    if (on) g_count = 0;
    t_counting = on;
}

int64_t vst3Allocations() { return g_count.load(); }

void failAllocationIn(int64_t n) { t_failIn = n; }
