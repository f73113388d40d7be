// Captures the debug output of one test.
#pragma once

#include <mutex>
#include <string>

#include "platform/os/QV_Os.h"

// Every instance shares one static buffer and the sink is one global slot, so only one log should
// be live at a time: any destructor clears the slot even while another log exists.
class WindowTestLog
{
public:
    WindowTestLog()
    {
        text().clear();
        QV_Os::setDebugOutputSink(&sink);
    }
    ~WindowTestLog() { QV_Os::setDebugOutputSink(nullptr); }
    std::string get() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return text();
    }
    bool contains(const std::string& piece) const { return get().find(piece) != std::string::npos; }
    size_t count(const std::string& piece) const
    {
        const std::string all = get();
        size_t n = 0;
        // Each search restarts one character past the last match, so overlapping matches count:
        // "aa" in "aaa" gives 2.
        for (size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1)) ++n;
        return n;
    }

private:
    static std::string& text()
    {
        static std::string s;
        return s;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static void sink(const char* piece)
    {
        std::lock_guard<std::mutex> lock(mutex());
        text() += piece;
        text() += '\n';
    }
};
