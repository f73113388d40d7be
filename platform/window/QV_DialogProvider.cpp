/*
 * Supplies the process-wide dialog provider and, when none is installed, falls back to one that
 * only logs and answers cancel. It also builds a dialog's palette from its four colours, using
 * helpers that work on packed 0xRRGGBBAA words. Those helpers read channels by shift, mix them
 * linearly, and compare them by the contrast ratio of their relative luminances. QV_Dialog runs
 * its handler at most once and tells the provider that showed it when it is destroyed.
 */
#include "platform/window/QV_DialogProvider.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "platform/os/QV_Os.h"

namespace {

class NoDialogs : public QV_DialogProvider
{
public:
    bool show(QV_Dialog& dialog) override
    {
        QV_Os::debugOutput(("no dialog can be shown here: \"" + dialog.title + "\" is cancelled\n").c_str());
        return false;
    }
    int32_t askPresetExists(QV_HostWindow*) override
    {
        QV_Os::debugOutput("no dialog can be shown here: \"Preset exists\" is cancelled\n");
        // -1 is none of 0, 1 or 2, which callers read as the question not having been asked.
        return -1;
    }
};

NoDialogs g_noDialogs;

// Takes the byte at the shift and scales it to 0..1; shifts 24, 16 and 8 give red, green and blue,
// so 0x3b6fd4ff at shift 24 gives 0x3b / 255, about 0.231.
float channel(uint32_t packed, int shift) { return float((packed >> shift) & 0xffu) / 255.0f; }

// Relative luminance of the sRGB colour, alpha ignored.
float luminance(uint32_t packed)
{
    // Undoes the sRGB transfer curve so that the weights below apply to linear light.
    auto linear = [](float c) { return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(channel(packed, 24)) + 0.7152f * linear(channel(packed, 16)) +
           0.0722f * linear(channel(packed, 8));
}

// The minimum contrast ratio that both QV_legibleOn and the selection loop in
// QV_DialogPalette::from accept.
constexpr float k_legible = 4.5f;

// Null means the built-in NoDialogs is current.
std::atomic<QV_DialogProvider*> g_provider{nullptr};

} // namespace

QV_Dialog::QV_Dialog(QV_DialogKind dialogKind, const char* dialogTitle, Handler onAnswer)
    : kind(dialogKind), title(dialogTitle ? dialogTitle : ""), handler(std::move(onAnswer))
{}

QV_Dialog::~QV_Dialog()
{
    // Lets the provider drop its hold on this dialog before the object goes away.
    if (shownBy) shownBy->closed(*this);
}

bool QV_Dialog::answer(bool ok)
{
    // The flag is set before the handler runs, so an answer given from inside the handler returns
    // false.
    if (answered) return false;
    answered = true;
    // The handler may delete this dialog: nothing of it is touched after.
    Handler run = std::move(handler);
    // A moved-from std::function is in a valid but unspecified state, so it is cleared here.
    handler = nullptr;
    if (run) run(*this, ok);
    return true;
}

QV_DialogProvider* QV_DialogProvider::current()
{
    QV_DialogProvider* p = g_provider.load();
    return p ? p : &g_noDialogs;
}

void QV_DialogProvider::install(QV_DialogProvider* provider) { g_provider = provider; }

uint32_t QV_mixColours(uint32_t a, uint32_t b, float amount)
{
    // Starting from 0xff makes the result opaque whatever the inputs' alpha is.
    uint32_t out = 0xffu;
    for (int shift : {24, 16, 8}) {
        // Linear step per channel: mixing 0xec toward 0x10 by 0.08 gives 236 - 220 * 0.08 = 218.4,
        // which rounds to 0xda.
        const float c = channel(a, shift) + (channel(b, shift) - channel(a, shift)) * amount;
        out |= uint32_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)) << shift;
    }
    return out;
}

uint32_t QV_legibleOn(uint32_t fill, uint32_t wanted)
{
    if (QV_contrastRatio(wanted, fill) >= k_legible) return wanted;
    const uint32_t black = 0x000000ffu, white = 0xffffffffu;
    // When the wanted colour fails, this picks whichever extreme contrasts more, and a tie goes to
    // black.
    return QV_contrastRatio(black, fill) >= QV_contrastRatio(white, fill) ? black : white;
}

float QV_contrastRatio(uint32_t a, uint32_t b)
{
    const float la = luminance(a), lb = luminance(b);
    // The 0.05 offsets bound the ratio: white against black gives 1.05 / 0.05 = 21, and equal
    // colours give 1.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

QV_DialogPalette QV_DialogPalette::from(const QV_DialogColours& c)
{
    QV_DialogPalette p{};
    // Forces the alpha byte to 0xff so the background is taken as opaque.
    p.background = c.background | 0xffu;
    p.text = QV_legibleOn(p.background, c.text);
    p.field = QV_mixColours(p.background, c.text, 0.08f);
    p.fieldText = QV_legibleOn(p.field, c.text);
    p.frame = c.border | 0xffu;
    p.focusFrame = c.accent | 0xffu;
    // The selected text keeps the field's text colour: the selection is
    // tinted only as far as that stays legible.
    float tint = 0.35f;
    p.selection = QV_mixColours(p.field, c.accent, tint);
    // Steps the tint down by 0.05 until the field text reads on the selection; once the tint is no
    // longer above 0, the last mix is kept as it is.
    while (tint > 0.0f && QV_contrastRatio(p.fieldText, p.selection) < k_legible)
        p.selection = QV_mixColours(p.field, c.accent, tint -= 0.05f);
    p.button = QV_mixColours(p.background, c.text, 0.14f);
    p.buttonText = QV_legibleOn(p.button, c.text);
    p.buttonDown = QV_mixColours(p.background, c.accent, 0.35f);
    p.buttonDownText = QV_legibleOn(p.buttonDown, c.text);
    return p;
}
