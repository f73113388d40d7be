// Collects what reaches the debug output (the debug log without a log file)
// while it lives; the output goes back to standard error afterwards. The
// output sink is process-wide: one capture at a time.
#pragma once

#include <string>

namespace qv_test {

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::string text();
    static void clear();
    static bool has(const std::string& piece);
    // How often piece occurs in the text so far.
    static int count(const std::string& piece);
};

} // namespace qv_test
