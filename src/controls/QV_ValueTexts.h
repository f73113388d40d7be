// The texts of an integer parameter's steps, one of 32 characters per step
// from its minimum to its maximum, as the editor interface names them (the
// engine's value names, else the number). Controls that show a step by its
// name keep one; a value outside the range has no text, and nothing is read
// outside the table.
#pragma once

#include <cstdint>

struct params_Info;
class QV_View_Interface;

class QV_ValueTexts
{
public:
    static constexpr int32_t k_textSize = 32;

    QV_ValueTexts() = default;
    ~QV_ValueTexts() { clear(); }
    QV_ValueTexts(const QV_ValueTexts&) = delete;
    QV_ValueTexts& operator=(const QV_ValueTexts&) = delete;

    // One text per step of [minimum, maximum]; a broken or huge range (65536
    // steps or more) gets no table.
    void build(QV_View_Interface* editorInterface, const params_Info* parameter, float minimum, float maximum);
    void clear();

    bool empty() const { return count == 0; }
    int32_t size() const { return count; }
    // The text of step n (0 = the minimum), null outside the table.
    const char* entry(int32_t n) const { return n >= 0 && n < count ? texts[n] : nullptr; }
    // Replaces the text of step n (cut to the text size); nothing outside.
    void setEntry(int32_t n, const char* text);
    // The text of the step nearest to value − minimum, null outside.
    const char* textFor(float value, float minimum) const;

private:
    char (*texts)[k_textSize] = nullptr;
    int32_t count = 0;
};
