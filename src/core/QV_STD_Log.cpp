// The process-wide debug log and the assertion helper.
#include "core/QV_STD.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"

namespace QV_STD {

namespace {

constexpr int32_t kMessageLimit = 100000; // counts above this are dropped
constexpr int kFlushLimit = 250;

std::atomic<int32_t> g_messageCounter{0};
std::atomic<bool> g_firstCall{true};
// The log file, appended to; kInvalidHandle while the debug output is used.
std::atomic<int> g_logHandle{QV_OsFiles::kInvalidHandle};
std::mutex g_setupMutex;

// Where the log goes is itself debug output: standard error only when asked.
void writeStderr(const char* a)
{
    if (!QV_Os::debugToStderr()) return;
    std::fputs(a, stderr);
    std::fputs(" \n", stderr);
}

// Chooses the log target once per load: the desktop file when it exists.
void chooseTarget()
{
    std::lock_guard<std::mutex> lock(g_setupMutex);
    if (!g_firstCall.load(std::memory_order_acquire)) return;
    if (g_logHandle.load(std::memory_order_acquire) == QV_OsFiles::kInvalidHandle) {
        std::string folder;
        if (QV_Os::getDesktopFolder(folder)) {
            const std::string path = folder + "/Vellumcrest.log";
            writeStderr(path.c_str());
            // Appended to, never truncated at open: the other format's library
            // in the same host, or another host, may be writing it right now.
            // Regular files only: a named pipe would block the load.
            int handle = QV_OsFiles::kInvalidHandle;
            bool cut = false;
            const QV_OsFiles::FileErr err = QV_OsFiles::openForAppend(path, kLogFileCutAboveBytes, handle, cut);
            if (err == QV_OsFiles::kOk) {
                writeStderr("deskTopFile found");
                g_logHandle.store(handle, std::memory_order_release);
            } else if (err == QV_OsFiles::kErrNotFound || err == QV_OsFiles::kErrPathNotFound ||
                       err == QV_OsFiles::kErrNotRegular) {
                writeStderr("no deskTopFile found");
            } else {
                writeStderr("deskTopFile write protected");
            }
        }
    }
    g_firstCall.store(false, std::memory_order_release);
}

bool takeMessageSlot()
{
    int32_t count = g_messageCounter.load(std::memory_order_relaxed);
    while (count <= kMessageLimit) {
        if (g_messageCounter.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

// The line buffer of one message. To the log file each line goes out in one
// write at its '\n' (or the end of the message): the file is opened for
// appending, so every line lands whole after whatever another thread, library
// or process wrote, however the writers interleave. A line longer than the
// buffer gathers in a spill first (the heap, for such rare lines only). The
// debug output receives pieces of at most about 250 characters.
class LogLine
{
public:
    explicit LogLine(int fileHandle) : file(fileHandle) {}

    void ordinary(char c)
    {
        makeRoom(1);
        buffer[length++] = c;
        last = c;
        if (toFile()) {
            if (c == '\n') writeLine();
        } else if (c == '\n' || c == '\r' || length > kFlushLimit) {
            emit();
        }
    }
    // Text of a conversion: written whole, no flush until the next ordinary char.
    void whole(const char* text, int n)
    {
        if (n <= 0) return;
        makeRoom(n + 1); // and one ordinary character after it
        std::memcpy(buffer + length, text, static_cast<size_t>(n));
        length += n;
        last = text[n - 1];
    }
    void finish()
    {
        if (toFile()) {
            if (last != '\n' && last != '\r') {
                makeRoom(1);
                buffer[length++] = '\n';
            }
            if (length > 0 || !spill.empty()) writeLine();
        } else {
            if (length > 0) {
                buffer[length] = 0;
                QV_Os::debugOutput(buffer);
            }
            QV_Os::debugOutput("\n");
        }
        length = 0;
    }

private:
    bool toFile() const { return file != QV_OsFiles::kInvalidHandle; }

    // Keeps room for n characters and the terminator: never overrun.
    void makeRoom(int n)
    {
        if (length + n + 1 <= static_cast<int>(sizeof buffer)) return;
        if (toFile()) {
            spill.append(buffer, static_cast<size_t>(length));
            length = 0;
        } else {
            emit();
        }
    }
    void writeLine()
    {
        size_t done = 0;
        if (spill.empty()) {
            QV_OsFiles::writeBytes(file, buffer, static_cast<size_t>(length), done);
        } else {
            spill.append(buffer, static_cast<size_t>(length));
            QV_OsFiles::writeBytes(file, spill.data(), spill.size(), done);
            spill.clear();
        }
        length = 0;
    }
    void emit()
    {
        buffer[length] = 0;
        QV_Os::debugOutput(buffer);
        length = 0;
    }

    int file;
    int length = 0;
    char last = 0;
    char buffer[kFlushLimit + 1024];
    std::string spill;
};

} // namespace

void debugPrintv(const char* format, ArgTable& table)
{
    if (!takeMessageSlot()) return;
    if (g_firstCall.load(std::memory_order_acquire)) chooseTarget();
    if (!format) return;
    LogLine line(g_logHandle.load(std::memory_order_acquire));
    char number[512];
    const char* p = format;
    while (*p) {
        const char c = *p++;
        if (c != '%') {
            line.ordinary(c);
            continue;
        }
        const char letter = *p;
        if (letter == 0) break;
        ++p;
        switch (letter) {
        case '%': line.whole("%", 1); break;
        case 'd': line.whole(number, writeDecimal(number, getNextInt(table), 0)); break;
        case 'u': line.whole(number, writeUnsigned(number, static_cast<uint32_t>(getNextInt(table)), 0)); break;
        case 'x': line.whole(number, writeHexLower(number, static_cast<uint32_t>(getNextInt(table)))); break;
        case 'X': line.whole(number, ItoX(number, static_cast<uint32_t>(getNextInt(table)))); break;
        case 'c':
            number[0] = static_cast<char>(getNextInt(table));
            line.whole(number, 1);
            break;
        case 'f':
        case '.': {
            int decimals = 2;
            if (letter == '.') {
                const char* q = p;
                bool negative = false;
                if (*q == '-') {
                    negative = true;
                    ++q;
                }
                bool digits = false;
                int n = 0;
                while (*q >= '0' && *q <= '9') {
                    if (n < 1000) n = n * 10 + (*q - '0');
                    digits = true;
                    ++q;
                }
                if (negative || *q != 'f') {
                    debugPrint("format mismatch error");
                    p = q;
                    break;
                }
                if (digits) decimals = n;
                p = q + 1;
            }
            const double value = getNextDouble(table);
            const int kind = test_Float(static_cast<float>(value), "printfdouble");
            if (kind == 1)
                line.whole("inf", 3);
            else if (kind == 2)
                line.whole("NaN", 3);
            else if (kind == 3 || std::fpclassify(static_cast<float>(value)) != FP_SUBNORMAL)
                line.whole(number, writeDouble(number, value, decimals));
            break;
        }
        case 's':
        case 'S': {
            const char* text = nullptr;
            std::unique_ptr<char[]> converted;
            if (letter == 's') {
                text = static_cast<const char*>(getNextPtr(table));
                if (!text) text = "NULL";
            } else {
                const QV_String* string = static_cast<const QV_String*>(getNextPtr(table));
                const size_t capacity = 10000 * 3 + 1;
                converted.reset(new char[capacity]);
                if (stringToAnsi(string, converted.get(), capacity) > 0) text = converted.get();
            }
            if (text)
                for (const char* t = text; *t; ++t) line.ordinary(*t);
            break;
        }
        case 'M':
        case 'm': line.whole(number, writeNoteName(number, getNextInt(table))); break;
        case 'v': {
            const float* values = static_cast<const float*>(getNextPtr(table));
            if (!values) {
                line.whole("NULL", 4);
                break;
            }
            for (int i = 0; i < 4; ++i) {
                if (i) line.whole(" ", 1);
                const int kind = test_Float(values[i], "logging");
                if (kind == 1)
                    line.whole("inf", 3);
                else if (kind == 2)
                    line.whole("NaN", 3);
                else
                    line.whole(number, writeDouble(number, values[i], 2));
            }
            break;
        }
        default:
            // Unknown letter: it and the character after it are skipped.
            if (*p) ++p;
            break;
        }
    }
    line.finish();
}

bool isDebugBreakOnAssert() { return true; }

void debugLogReset()
{
    std::lock_guard<std::mutex> lock(g_setupMutex);
    const int handle = g_logHandle.exchange(QV_OsFiles::kInvalidHandle);
    if (handle != QV_OsFiles::kInvalidHandle) QV_OsFiles::closeHandle(handle);
    g_firstCall.store(true, std::memory_order_release);
    g_messageCounter.store(0, std::memory_order_relaxed);
}

int32_t debugMessageCount() { return g_messageCounter.load(std::memory_order_relaxed); }

bool debugLogAccepts() { return g_messageCounter.load(std::memory_order_relaxed) <= kMessageLimit; }

namespace {
thread_local char t_assertText[4][1024];
thread_local int t_assertIndex = -1;
} // namespace

void assertFailed(const char* file, int line, const char* text)
{
    // Rotate through a few buffers so a text still being handled up the
    // stack is not overwritten by a nested assertion.
    t_assertIndex = (t_assertIndex + 1) & 3;
    char* buffer = t_assertText[t_assertIndex];
    Snprintf(buffer, sizeof t_assertText[0], "Assert failed at %s line %d: \"%s\"", file ? file : "?", line,
             text ? text : "");
    debugPrint("%s", static_cast<const char*>(buffer));
    if (isDebugBreakOnAssert()) QV_Os::debugBreak();
    throw static_cast<const char*>(buffer);
}

const char* lastAssertText() { return t_assertIndex < 0 ? "" : t_assertText[t_assertIndex]; }

} // namespace QV_STD

void debugPrintRelay(const char* format, uint64_t a, uint64_t b, uint64_t c)
{
    QV_STD::Arg args[3];
    const uint64_t values[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        args[i].kind = QV_STD::Arg::Raw;
        args[i].raw = values[i];
    }
    QV_STD::ArgTable table;
    QV_STD::collectArguments(table, format, args, 3);
    QV_STD::debugPrintv(format, table);
}

extern "C" __attribute__((visibility("default"))) void Function1() { QV_STD::debugPrint("HELLO WORLD!"); }
