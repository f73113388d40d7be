// Captures the debug log for the duration of a test.
#pragma once

#include <string>

namespace qv_test {

class GuiLogCapture
{
public:
    GuiLogCapture();
    ~GuiLogCapture();
    GuiLogCapture(const GuiLogCapture&) = delete;
    GuiLogCapture& operator=(const GuiLogCapture&) = delete;

    bool has(const std::string& piece) const;
    std::string text() const;
    void clear();
    // Number of times piece occurs.
    int count(const std::string& piece) const;
};

} // namespace qv_test
