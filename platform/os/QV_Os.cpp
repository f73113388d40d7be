#include "platform/os/QV_Os.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace QV_Os {

namespace {

std::atomic<DebugOutputSink> g_sink{nullptr};
// Held while a sink runs: sinks are plain functions that append to a buffer,
// and the engine's timer thread, the image loader and the editor's thread all
// log. It also lets setDebugOutputSink wait for a call to the old sink to
// finish, so that its caller may read what the old sink gathered.
std::mutex g_sinkMutex;

void defaultAlert(const char* title, const char* text)
{
    std::string line = "ALERT ";
    line += title ? title : "";
    line += ": ";
    line += text ? text : "";
    line += "\n";
    // The debug output carries the line to whoever listens (a test, a log,
    // standard error when debugging): inside a host the plug-in writes to no
    // stream of the host's own.
    debugOutput(line.c_str());
}

std::atomic<AlertHook> g_alert{&defaultAlert};

// -1 until the environment was read, then 0 or 1.
std::atomic<int> g_stderrDebug{-1};

int stderrDebugFromEnvironment()
{
#ifndef NDEBUG
    return 1;
#else
    const char* v = std::getenv("QV_DEBUG");
    return v && v[0] && std::strcmp(v, "0") != 0 ? 1 : 0;
#endif
}

std::string envText(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string stripTrailingSlashes(std::string s)
{
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string homeFolder() { return stripTrailingSlashes(envText("HOME")); }

// Reads XDG_DESKTOP_DIR from the user-dirs file ("$HOME/Desktop" form).
std::string xdgDesktopFromUserDirs()
{
    std::string config = envText("XDG_CONFIG_HOME");
    if (config.empty()) {
        std::string home = homeFolder();
        if (home.empty()) return {};
        config = home + "/.config";
    }
    std::ifstream in(config + "/user-dirs.dirs");
    if (!in) return {};
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = homeFolder() + value.substr(5);
        if (value.empty() || value[0] != '/') return {};
        return stripTrailingSlashes(value);
    }
    return {};
}

} // namespace

void debugOutput(const char* text)
{
    if (!text) return;
    // Without a sink (a plug-in in a host) no lock is taken.
    if (g_sink.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        if (DebugOutputSink sink = g_sink.load(std::memory_order_acquire)) {
            sink(text);
            return;
        }
    }
    if (debugToStderr()) std::fputs(text, stderr);
}

bool debugToStderr()
{
    int on = g_stderrDebug.load(std::memory_order_acquire);
    if (on < 0) {
        int unknown = -1;
        on = stderrDebugFromEnvironment();
        if (!g_stderrDebug.compare_exchange_strong(unknown, on, std::memory_order_acq_rel)) on = unknown;
    }
    return on == 1;
}

void setDebugToStderr(bool on) { g_stderrDebug.store(on ? 1 : 0, std::memory_order_release); }

void setDebugOutputSink(DebugOutputSink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink.store(sink, std::memory_order_release);
}

std::string getDataRoot()
{
    std::string root = envText("QV_FOLDER_ROOT");
    if (!root.empty()) return stripTrailingSlashes(root);
    root = envText("XDG_DATA_HOME");
    if (!root.empty() && root[0] == '/') return stripTrailingSlashes(root);
    std::string home = homeFolder();
    if (home.empty()) return {};
    return home + "/.local/share";
}

bool getDesktopFolder(std::string& folder)
{
    std::string root = envText("QV_FOLDER_ROOT");
    if (!root.empty()) {
        folder = stripTrailingSlashes(root) + "/Desktop";
        return true;
    }
    std::string desktop = envText("XDG_DESKTOP_DIR");
    if (desktop.empty() || desktop[0] != '/') desktop = xdgDesktopFromUserDirs();
    if (desktop.empty()) desktop = homeFolder();
    if (desktop.empty()) return false;
    folder = stripTrailingSlashes(desktop);
    return true;
}

bool isDebuggerAttached()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
}

void debugBreak()
{
    if (isDebuggerAttached()) std::raise(SIGTRAP);
}

namespace {
std::atomic<TickCountSource> g_tickSource{nullptr};
}

void setTickCountSource(TickCountSource source) { g_tickSource.store(source); }

uint32_t getTickCount()
{
    if (TickCountSource source = g_tickSource.load()) return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

namespace {

// With the rest of the audio path's code (core/QV_HotPath.h; the platform
// layer sees no header above it).
#if defined(__GNUC__) && defined(__ELF__)
#define QV_HOT_PATH __attribute__((section("qv_hot_text")))
#else
#define QV_HOT_PATH
#endif

uint64_t monotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

#if defined(__x86_64__) && defined(__GNUC__)
// An invariant time-stamp counter runs at one rate in every power state and
// on every core (leaf 0x80000007, EDX bit 8).
bool haveInvariantTsc()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000007u) return false;
    if (!__get_cpuid(0x80000007u, &a, &b, &c, &d)) return false;
    return (d & (1u << 8)) != 0;
}

// A (nanoseconds, ticks) pair read as close together as three tries allow:
// the pair whose two counter reads around the clock read lie closest.
struct ClockPair
{
    uint64_t nanos = 0, ticks = 0;
};
ClockPair readPair()
{
    ClockPair best;
    uint64_t bestSpan = ~0ull;
    for (int i = 0; i < 3; ++i) {
        const uint64_t before = __rdtsc();
        const uint64_t nanos = monotonicNanos();
        const uint64_t after = __rdtsc();
        if (after - before < bestSpan) {
            bestSpan = after - before;
            best = {nanos, before + (after - before) / 2};
        }
    }
    return best;
}

// Ticks per second over 2 ms of CLOCK_MONOTONIC; 0 without an invariant counter.
uint64_t measureTscFrequency()
{
    if (!haveInvariantTsc()) return 0;
    const ClockPair first = readPair();
    ClockPair last = first;
    while (last.nanos - first.nanos < 2000000ull) last = readPair();
    const double perSecond = double(last.ticks - first.ticks) * 1e9 / double(last.nanos - first.nanos);
    return perSecond >= 1e6 ? static_cast<uint64_t>(perSecond) : 0;
}

QV_HOT_PATH uint64_t tscFrequency()
{
    static const uint64_t frequency = measureTscFrequency();
    return frequency;
}
#else
QV_HOT_PATH uint64_t tscFrequency() { return 0; }
#endif

} // namespace

QV_HOT_PATH uint64_t getHighResCounter()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (tscFrequency() != 0) return __rdtsc();
#endif
    return monotonicNanos();
}

QV_HOT_PATH uint64_t getHighResFrequency()
{
    const uint64_t tsc = tscFrequency();
    return tsc != 0 ? tsc : 1000000000ull;
}

void* alignedAlloc(size_t size, size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) return nullptr;
    return p;
}

void alignedFree(void* block) { std::free(block); }

void setAlertHook(AlertHook hook) { g_alert.store(hook ? hook : &defaultAlert, std::memory_order_release); }

AlertHook getAlertHook() { return g_alert.load(std::memory_order_acquire); }

void alert(const char* title, const char* text) { getAlertHook()(title, text); }

} // namespace QV_Os
