/*
 * Captures the program's debug log into one process-wide string for the tests, and points
 * QV_FOLDER_ROOT at a fresh temporary folder while a LogCapture lives. Constructing one clears the
 * text, installs logSink as the debug output sink and resets the debug log. Destruction undoes
 * this, restores or removes the variable, and deletes the folder.
 */
#pragma once
// Captures debug-log lines for the script tests: the log goes to the output
// sink (no desktop log file exists under the temporary folder root).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"

namespace scriptlang_test {

inline std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}
inline std::string& logText()
{
    static std::string text;
    return text;
}
// Set QV_SCRIPT_TEST_LOG to also see the captured log on standard error.
inline void logSink(const char* piece)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logText() += piece;
    // Read once per process, so changing the variable after the first piece has no effect.
    static const bool echo = std::getenv("QV_SCRIPT_TEST_LOG") != nullptr;
    if (echo) std::fputs(piece, stderr);
}

class LogCapture
{
public:
    LogCapture()
    {
        // Must be a writable array because mkdtemp fills in the X characters in place.
        char pattern[] = "/tmp/qv_scriptlang_XXXXXX";
        if (const char* dir = mkdtemp(pattern)) root_ = dir;
        if (const char* old = std::getenv("QV_FOLDER_ROOT")) saved_ = old;
        setenv("QV_FOLDER_ROOT", root_.c_str(), 1);
        logText().clear();
        QV_Os::setDebugOutputSink(&logSink);
        QV_STD::debugLogReset();
    }
    ~LogCapture()
    {
        QV_STD::debugLogReset();
        QV_Os::setDebugOutputSink(nullptr);
        // An empty saved value, whether the variable was unset or empty, is treated as unset.
        if (saved_.empty())
            unsetenv("QV_FOLDER_ROOT");
        else
            setenv("QV_FOLDER_ROOT", saved_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::string current;
        for (char c : logText()) {
            if (c == '\n') {
                out.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        // A last piece without a newline still counts: "a\n\nb" gives "a", "" and "b".
        if (!current.empty()) out.push_back(current);
        return out;
    }
    bool has(const std::string& line) const
    {
        // Whole lines must match exactly; a substring does not count.
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }
    void clear() { logText().clear(); }

private:
    std::string root_;
    std::string saved_;
};

} // namespace scriptlang_test
