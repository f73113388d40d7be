/*
 * Routes the platform debug output into one process-wide string guarded by a mutex while a capture
 * object lives. The constructor empties the text and installs the sink, the destructor removes it,
 * and queries copy the text under the lock.
 */
#include "GuiLogCapture.h"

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
    static std::string t;
    return t;
}
void sink(const char* text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logText() += text ? text : "";
}
} // namespace

GuiLogCapture::GuiLogCapture()
{
    clear();
    QV_Os::setDebugOutputSink(sink);
}

GuiLogCapture::~GuiLogCapture() { QV_Os::setDebugOutputSink(nullptr); }

bool GuiLogCapture::has(const std::string& piece) const { return text().find(piece) != std::string::npos; }

std::string GuiLogCapture::text() const
{
    std::lock_guard<std::mutex> lock(logMutex());
    return logText();
}

void GuiLogCapture::clear()
{
    std::lock_guard<std::mutex> lock(logMutex());
    logText().clear();
}

int GuiLogCapture::count(const std::string& piece) const
{
    const std::string t = text();
    int n = 0;
    // Matches do not overlap, because the search resumes after each match, so "aa" is counted
    // twice in "aaaaa".
    for (size_t pos = t.find(piece); pos != std::string::npos; pos = t.find(piece, pos + piece.size())) ++n;
    return n;
}

} // namespace qv_test
