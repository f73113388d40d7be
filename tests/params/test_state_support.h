// Helpers shared by the codec and state-text tests: a capture of the debug
// log and the checksum rule of the binary section, for hand-made texts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"

namespace statetest {

inline std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}
inline std::string& logText()
{
    static std::string s;
    return s;
}
inline void logSink(const char* text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logText() += text;
}

// Collects the debug log while it lives.
struct LogCapture
{
    LogCapture()
    {
        clear();
        QV_Os::setDebugOutputSink(logSink);
    }
    ~LogCapture() { QV_Os::setDebugOutputSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static void clear()
    {
        std::lock_guard<std::mutex> lock(logMutex());
        logText().clear();
    }
    static bool has(const std::string& piece)
    {
        std::lock_guard<std::mutex> lock(logMutex());
        return logText().find(piece) != std::string::npos;
    }
    static std::string text()
    {
        std::lock_guard<std::mutex> lock(logMutex());
        return logText();
    }
};

// Closes a hand-made section body ("?" ... last data character): appends "="
// and the checksum (the 32-bit sum of every character code above 32).
inline std::string withChecksum(const std::string& body)
{
    uint32_t sum = 0;
    for (char c : body)
        if (static_cast<unsigned char>(c) > 32) sum += static_cast<unsigned char>(c);
    return body + "=" + std::to_string(static_cast<int32_t>(sum));
}

} // namespace statetest
