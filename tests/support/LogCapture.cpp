/*
 * Routes the debug output into one process-wide string guarded by a mutex. The constructor empties
 * the string and installs the sink, and the destructor removes it. The static readers copy the
 * text under the lock.
 */
#include "support/LogCapture.h"

#include <mutex>

#include "platform/os/QV_Os.h"

namespace qv_test {

namespace {

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

std::string& logText()
{
    static std::string s;
    return s;
}

void sink(const char* text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logText() += text ? text : "";
}

} // namespace

LogCapture::LogCapture()
{
    clear();
    QV_Os::setDebugOutputSink(&sink);
}

LogCapture::~LogCapture() { QV_Os::setDebugOutputSink(nullptr); }

std::string LogCapture::text()
{
    std::lock_guard<std::mutex> lock(logMutex());
    return logText();
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(logMutex());
    logText().clear();
}

bool LogCapture::has(const std::string& piece) { return text().find(piece) != std::string::npos; }

int LogCapture::count(const std::string& piece)
{
    const std::string all = text();
    // An empty piece would match at every position.
    if (piece.empty()) return 0;
    int n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" in "aaa" counts 2.
    for (size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1)) ++n;
    return n;
}

} // namespace qv_test
