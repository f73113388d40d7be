// The small operating-system layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/os/QV_Os.h"

namespace {

// Whatever this program logs goes below a fresh folder, never the real home.
class FolderRootEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        if (std::getenv("QV_FOLDER_ROOT")) return;
        char pattern[] = "/tmp/qv_platform_tests_XXXXXX";
        if (char* dir = mkdtemp(pattern)) {
            root = dir;
            setenv("QV_FOLDER_ROOT", dir, 1);
        }
    }
    void TearDown() override
    {
        if (!root.empty()) std::filesystem::remove_all(root);
    }
    std::string root;
};
testing::Environment* const g_folderRoot = testing::AddGlobalTestEnvironment(new FolderRootEnvironment);

// Sets or clears environment variables for one test and restores them after.
class EnvGuard
{
public:
    void set(const char* name, const char* value)
    {
        if (!saved.count(name)) {
            const char* old = std::getenv(name);
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

TEST(OsFolders, DataRootAndDesktop)
{
    struct Case
    {
        const char* folderRoot;
        const char* xdgData;
        const char* xdgDesktop;
        const char* home;
        const char* dataRoot;
        const char* desktop;
    } cases[] = {
        {"/tmp/qvroot/", "/x/data", "/x/desk", "/home/u", "/tmp/qvroot", "/tmp/qvroot/Desktop"},
        {nullptr, "/x/data", "/x/desk", "/home/u", "/x/data", "/x/desk"},
        {nullptr, nullptr, nullptr, "/nonexistent/u", "/nonexistent/u/.local/share", "/nonexistent/u"},
        {nullptr, "relative", nullptr, "/nonexistent/u", "/nonexistent/u/.local/share", "/nonexistent/u"},
    };
    for (const Case& c : cases) {
        EnvGuard env;
        env.set("QV_FOLDER_ROOT", c.folderRoot);
        env.set("XDG_DATA_HOME", c.xdgData);
        env.set("XDG_DESKTOP_DIR", c.xdgDesktop);
        env.set("XDG_CONFIG_HOME", "/nonexistent/config");
        env.set("HOME", c.home);
        EXPECT_EQ(QV_Os::getDataRoot(), c.dataRoot);
        std::string desktop;
        EXPECT_TRUE(QV_Os::getDesktopFolder(desktop));
        EXPECT_EQ(desktop, c.desktop);
    }
    EnvGuard env;
    env.set("QV_FOLDER_ROOT", nullptr);
    env.set("XDG_DATA_HOME", nullptr);
    env.set("XDG_DESKTOP_DIR", nullptr);
    env.set("XDG_CONFIG_HOME", "/nonexistent/config");
    env.set("HOME", nullptr);
    std::string desktop = "unchanged";
    EXPECT_FALSE(QV_Os::getDesktopFolder(desktop));
    EXPECT_EQ(QV_Os::getDataRoot(), "");
}

TEST(OsMemory, AlignedAllocation)
{
    for (size_t alignment : {size_t{1}, size_t{16}, size_t{256}}) {
        void* p = QV_Os::alignedAlloc(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        QV_Os::alignedFree(p);
    }
    EXPECT_EQ(QV_Os::alignedAlloc(100, 24), nullptr);
    EXPECT_EQ(QV_Os::alignedAlloc(100, 0), nullptr);
}

TEST(OsClock, MonotonicCounters)
{
    // The counter's own frequency turns its ticks into the wall clock's time,
    // whichever counter it is. Each tick-count read lies between two counter
    // reads, so a thread held off between reads (a busy machine) widens the
    // bracket, never breaks it.
    const uint64_t frequency = QV_Os::getHighResFrequency();
    ASSERT_GE(frequency, 1000000u);
    const uint64_t n0 = QV_Os::getHighResCounter();
    const uint32_t t0 = QV_Os::getTickCount();
    const uint64_t n0After = QV_Os::getHighResCounter();
    uint64_t n1 = n0After;
    while (n1 - n0After < frequency / 50) n1 = QV_Os::getHighResCounter(); // 20 ms
    const uint32_t t1 = QV_Os::getTickCount();
    const uint64_t n1After = QV_Os::getHighResCounter();
    const auto ms = [frequency](uint64_t ticks) { return static_cast<double>(ticks) * 1000.0 / double(frequency); };
    const double ticked = static_cast<uint32_t>(t1 - t0);
    // Whole milliseconds on the tick count's side; the counter's rate is
    // measured once, within a few per cent.
    EXPECT_GE(ticked, 0.9 * ms(n1 - n0After) - 2.0);
    EXPECT_LE(ticked, 1.1 * ms(n1After - n0) + 2.0);
}

std::string g_alertSeen;
void recordAlert(const char* title, const char* text) { g_alertSeen = std::string(title) + "|" + text; }

TEST(OsAlert, HookIsReplaceableAndRestorable)
{
    QV_Os::setAlertHook(&recordAlert);
    QV_Os::alert("T", "message");
    EXPECT_EQ(g_alertSeen, "T|message");
    QV_Os::setAlertHook(nullptr);
    EXPECT_NE(QV_Os::getAlertHook(), &recordAlert);
}

TEST(OsDebugger, BreakWithoutDebuggerIsHarmless)
{
    if (QV_Os::isDebuggerAttached()) GTEST_SKIP() << "running under a debugger";
    QV_Os::debugBreak(); // must not raise SIGTRAP
    SUCCEED();
}

// A sink that, once a thread is inside, holds it there until the test lets
// it go, and notes how many threads were inside at once. The waits for what
// must not happen are bounded; what must happen is waited for without end.
struct HeldSink
{
    std::mutex m;
    std::condition_variable changed;
    int inside = 0;
    int most = 0;
    bool release = false;
    bool swapped = false;

    template <class Done>
    bool waitFor(Done done)
    {
        std::unique_lock<std::mutex> lock(m);
        return changed.wait_for(lock, std::chrono::milliseconds(300), done);
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        changed.notify_all();
    }
};
HeldSink* g_held = nullptr;

void holdingSink(const char*)
{
    std::unique_lock<std::mutex> lock(g_held->m);
    g_held->most = std::max(g_held->most, ++g_held->inside);
    g_held->changed.notify_all();
    g_held->changed.wait(lock, [] { return g_held->release; });
    --g_held->inside;
}

// Threads that log while another is inside the sink wait for it (sinks
// append to plain buffers); replacing the sink waits for the call to the
// old one to end, so that the caller may read what it gathered.
TEST(OsDebugOutputConcurrency, SinkRunsOnceAtATimeAndIsReplacedOnlyBetweenCalls)
{
    HeldSink held;
    g_held = &held;
    QV_Os::setDebugOutputSink(&holdingSink);
    std::thread first([] { QV_Os::debugOutput("first"); });
    ASSERT_TRUE(held.waitFor([&] { return held.inside == 1; }));
    std::thread second([] { QV_Os::debugOutput("second"); });
    EXPECT_FALSE(held.waitFor([&] { return held.inside == 2; })) << "two threads inside the sink at once";
    std::thread replace([&] {
        QV_Os::setDebugOutputSink(nullptr);
        std::lock_guard<std::mutex> lock(held.m);
        held.swapped = true;
        held.changed.notify_all();
    });
    EXPECT_FALSE(held.waitFor([&] { return held.swapped; })) << "the sink was replaced during a call to it";
    held.letGo();
    first.join();
    second.join();
    replace.join();
    EXPECT_EQ(held.most, 1);
    EXPECT_TRUE(held.swapped);
    QV_Os::setDebugOutputSink(nullptr);
    g_held = nullptr;
}

} // namespace
