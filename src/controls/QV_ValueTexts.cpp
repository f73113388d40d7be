/*
 * Holds one fixed 32-byte text per integer step of a parameter's range. build fills the table from
 * the editor interface, and textFor looks a value up by rounding it to the nearest step.
 */
#include "controls/QV_ValueTexts.h"

#include <cmath>

#include "core/QV_STD.h"
#include "module/params_Info.h"
#include "view/QV_View_Interface.h"

void QV_ValueTexts::clear()
{
    // Count is reset together with the table, so entry and textFor find nothing after clearing.
    delete[] texts;
    texts = nullptr;
    count = 0;
}

void QV_ValueTexts::build(QV_View_Interface* editorInterface, const params_Info* parameter, float minimum,
                          float maximum)
{
    clear();
    const float span = maximum - minimum;
    if (!parameter || !std::isfinite(span) || span < 0.0f || span >= 65536.0f) return;
    // The fraction of the span is dropped: 0..4 gives 5 texts, and 0..3.5 gives 4.
    count = static_cast<int32_t>(span) + 1;
    // The table is zero-filled, so without an editor interface every text stays empty.
    texts = new char[count][k_textSize]();
    for (int32_t i = 0; i < count && editorInterface; ++i) {
        const float v = minimum + static_cast<float>(i);
        char text[64] = {};
        editorInterface->getParameterText(parameter->ParamID, &v, text);
        QV_STD::copyText(texts[i], k_textSize, text);
    }
}

const char* QV_ValueTexts::textFor(float value, float minimum) const
{
    // Rounds to the nearest step: a value of 2.4 over a minimum of 0 gives floor(2.9) = 2.
    const float offset = std::floor(value - minimum + 0.5f);
    if (!std::isfinite(offset) || offset < 0.0f || offset >= static_cast<float>(count)) return nullptr;
    return texts[static_cast<int32_t>(offset)];
}

void QV_ValueTexts::setEntry(int32_t n, const char* text)
{
    if (n >= 0 && n < count && text) QV_STD::copyText(texts[n], k_textSize, text);
}
