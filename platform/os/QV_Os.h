// Small operating-system layer for the core: debug output, the desktop and
// per-user data folders, debugger detection, clocks, aligned memory and the
// replaceable alert hook that stands in for message boxes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV_Os {

// ---- debug output -------------------------------------------------------
// Writes one piece of text to the debug output, without adding anything.
// Safe from any thread. Without a sink the text goes to standard error only
// when that was asked for (debugToStderr); a plug-in in a host stays quiet.
void debugOutput(const char* text);

// Replaces where debugOutput goes (tests capture it, tools' verbose modes
// print it); null restores the default. A sink is called from any thread
// but never from two at once, and must not log itself. When this returns,
// no call to the old sink is still running.
using DebugOutputSink = void (*)(const char* text);
void setDebugOutputSink(DebugOutputSink sink);

// Whether debug output without a sink reaches standard error: when the
// environment variable QV_DEBUG is set to anything but "" or "0" (read at the
// first question), and always in a debug build (no NDEBUG).
bool debugToStderr();
// Overrides that choice for the rest of the process (tests).
void setDebugToStderr(bool on);

// ---- folders --------------------------------------------------------------
// The per-user data root under which every special folder lives:
// $QV_FOLDER_ROOT when set, else $XDG_DATA_HOME, else $HOME/.local/share.
// Native form, no trailing '/'. Empty when nothing can be found.
std::string getDataRoot();

// The desktop folder (where the debug log file lives): $QV_FOLDER_ROOT/Desktop
// when QV_FOLDER_ROOT is set, else the XDG desktop folder, else $HOME.
// Native form, no trailing '/'. False when no folder can be named.
bool getDesktopFolder(std::string& folder);

// ---- debugger -------------------------------------------------------------
bool isDebuggerAttached();
// Raises SIGTRAP only when a debugger is attached; otherwise does nothing.
void debugBreak();

// ---- clocks ---------------------------------------------------------------
// Milliseconds of CLOCK_MONOTONIC, 32-bit (wraps; compare differences).
uint32_t getTickCount();
// Replaces the clock of getTickCount (tests that step time themselves);
// null restores CLOCK_MONOTONIC.
using TickCountSource = uint32_t (*)();
void setTickCountSource(TickCountSource source);
// A monotonic counter for timing short spans on the audio thread: the
// processor's time-stamp counter where it runs at a constant rate on every
// core, else nanoseconds of CLOCK_MONOTONIC. Reading the time-stamp counter
// touches no memory; the system clock reads shared pages that a thread
// woken every few milliseconds finds cold (microseconds per read).
uint64_t getHighResCounter();
// Ticks of getHighResCounter per second: measured against CLOCK_MONOTONIC
// once per process (about 2 ms, on the first call of either function), or
// 1e9 for the system clock.
uint64_t getHighResFrequency();

// ---- memory ---------------------------------------------------------------
// Aligned allocation; alignment must be a power of two (rounded up to at
// least sizeof(void*)). Null on failure or a bad alignment.
void* alignedAlloc(size_t size, size_t alignment);
void alignedFree(void* block);

// ---- alerts (message boxes) -------------------------------------------------
// Never blocks. The default writes the line "ALERT <title>: <text>" to the
// debug output only: inside a host the plug-in writes to no standard stream.
using AlertHook = void (*)(const char* title, const char* text);
void setAlertHook(AlertHook hook); // null restores the default
AlertHook getAlertHook();
void alert(const char* title, const char* text);

} // namespace QV_Os
