// qv_skinart <skins folder>
//
// Draws the images of the three built-in skins into
// <skins folder>/<edition>/Images: the editor background, the title bar and
// the module panel, each in the edition's accent colour; for the instrument
// also its on-screen keyboard.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Snapshot.h"
#include "render/QV_AGG_Context.h"

namespace {

struct Edition
{
    const char* name;
    int32_t width;
    int32_t height;
    uint32_t accent;      // 0xRRGGBBAA
    int32_t moduleWidth;  // the module panes' size in the skin: the art is
    int32_t moduleHeight; // drawn one to one at GUI scale 1.0
};

constexpr Edition k_editions[] = {
    {"Vellumcrest", 720, 420, 0x3fa7d6ff, 165, 168},
    {"VellumcrestR9", 720, 360, 0x7bc96fff, 224, 138},
    {"VellumcrestKT", 800, 480, 0xe07a5fff, 185, 198},
};

uint32_t mix(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float x = float((a >> shift) & 0xff), y = float((b >> shift) & 0xff);
        out |= uint32_t(std::lround(x + (y - x) * t)) << shift;
    }
    return out;
}

// A vertical gradient from top to bottom colour.
void gradient(QV_AGG_Context& c, float x, float y, float w, float h, uint32_t top, uint32_t bottom)
{
    for (int32_t row = 0; row < int32_t(h); ++row) {
        c.setColourPacked(mix(top, bottom, h > 1 ? float(row) / (h - 1) : 0));
        c.fillRect(QV_Rect{x, y + float(row), w, 1});
    }
}

bool save(QV_AGG_Context& c, const std::string& path)
{
    if (!writeRgbaPng(path, c.pixels, c.width, c.height, c.stride * 4)) {
        std::fprintf(stderr, "qv_skinart: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

bool drawEdition(const Edition& e, const std::string& folder)
{
    const float w = float(e.width), h = float(e.height);
    bool ok = true;
    {
        QV_AGG_Context c(e.width, e.height);
        gradient(c, 0, 0, w, h, 0x262b31ff, 0x16191dff);
        // A faint grid: the editor's working surface.
        c.setColourPacked(0xffffff0c);
        for (float x = 24; x < w; x += 24) c.fillRect(QV_Rect{x, 48, 1, h - 48});
        for (float y = 72; y < h; y += 24) c.fillRect(QV_Rect{0, y, w, 1});
        ok = save(c, folder + e.name + "Background.png") && ok;
    }
    {
        QV_AGG_Context c(e.width, 48);
        gradient(c, 0, 0, w, 48, 0x3a414aff, 0x23282eff);
        c.setColourPacked(e.accent);
        c.fillRect(QV_Rect{0, 45, w, 3});
        ok = save(c, folder + e.name + "Title.png") && ok;
    }
    {
        const int32_t mw = e.moduleWidth, mh = e.moduleHeight;
        QV_AGG_Context c(mw, mh);
        gradient(c, 0, 0, float(mw), float(mh), 0x323941ff, 0x262b32ff);
        c.setColourPacked(0x4a5562ff);
        c.fillRect(QV_Rect{0, 0, float(mw), 1});
        c.fillRect(QV_Rect{0, float(mh) - 1, float(mw), 1});
        c.fillRect(QV_Rect{0, 0, 1, float(mh)});
        c.fillRect(QV_Rect{float(mw) - 1, 0, 1, float(mh)});
        c.setColourPacked(e.accent);
        c.fillRect(QV_Rect{0, 0, float(mw), 3});
        ok = save(c, folder + e.name + "Module.png") && ok;
    }
    return ok;
}

// The instrument's on-screen keyboard, drawn at twice its size in the skin
// (sharp at GUI scale 2.0): 15 white keys of 12 x 80 units, black keys of
// 7 x 52 centred at the keyboard's default positions. The background shows
// the keys at rest; one image per pitch class shows a held key, white ones
// cut away where the neighbouring black keys lie, and the lone top key whole.
constexpr int32_t k_keyScale = 2;
constexpr int32_t k_whiteW = 12 * k_keyScale, k_keyH = 80 * k_keyScale;
constexpr int32_t k_blackW = 7 * k_keyScale, k_blackH = 52 * k_keyScale;
constexpr int32_t k_whiteKeys = 15;
constexpr float k_blackCentre[12] = {0, 0.13f, 0, 0.3f, 0, 0, 0.55f, 0, 0.71f, 0, 0.87f, 0};
constexpr int32_t k_whiteClass[7] = {0, 2, 4, 5, 7, 9, 11};

bool isBlack(int32_t pc) { return k_blackCentre[pc] > 0.0f; }

// Left edge of a black key within its octave, in pixels.
float blackLeft(int32_t pc) { return k_blackCentre[pc] * 7.0f * k_whiteW - k_blackW / 2.0f; }

void whiteKey(QV_AGG_Context& c, float x, float from, float to, uint32_t top, uint32_t bottom)
{
    // The key's face between two x positions, its lower edge rounded off by a darker band.
    gradient(c, x + from, 0, to - from, k_keyH - 6, top, bottom);
    c.setColourPacked(mix(bottom, 0x000000ff, 0.25f));
    c.fillRect(QV_Rect{x + from, float(k_keyH - 6), to - from, 6});
}

void blackKey(QV_AGG_Context& c, float x, uint32_t top, uint32_t bottom)
{
    gradient(c, x, 0, k_blackW, k_blackH, top, bottom);
    c.setColourPacked(0xffffff30);
    c.fillRect(QV_Rect{x + 2, 2, 2, float(k_blackH - 10)});
}

bool drawKeyboard(const Edition& e, const std::string& folder)
{
    const uint32_t restTop = 0xf4f1ebff, restBottom = 0xd8d4ccff;
    const uint32_t heldTop = mix(0xffffffff, e.accent, 0.45f), heldBottom = mix(0xffffffff, e.accent, 0.75f);
    const uint32_t blackTop = 0x3a3f46ff, blackBottom = 0x15181cff;
    const uint32_t blackHeldTop = mix(e.accent, 0xffffffff, 0.2f), blackHeldBottom = mix(e.accent, 0x000000ff, 0.3f);
    bool ok = true;
    {
        QV_AGG_Context c(k_whiteKeys * k_whiteW, k_keyH);
        c.setColourPacked(0x0e1013ff);
        c.fillRect(QV_Rect{0, 0, float(k_whiteKeys * k_whiteW), float(k_keyH)});
        for (int32_t k = 0; k < k_whiteKeys; ++k)
            whiteKey(c, float(k * k_whiteW), 1, k_whiteW - 1, restTop, restBottom);
        for (int32_t octave = 0; octave * 7 + 7 < k_whiteKeys; ++octave)
            for (int32_t pc = 0; pc < 12; ++pc)
                if (isBlack(pc)) blackKey(c, float(octave * 7 * k_whiteW) + blackLeft(pc), blackTop, blackBottom);
        ok = save(c, folder + e.name + "Keyboard.png") && ok;
    }
    static const char* const k_names[12] = {"C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"};
    for (int32_t pc = 0; pc < 12; ++pc) {
        if (isBlack(pc)) {
            QV_AGG_Context c(k_blackW, k_blackH);
            blackKey(c, 0, blackHeldTop, blackHeldBottom);
            ok = save(c, folder + e.name + "Key" + k_names[pc] + ".png") && ok;
            continue;
        }
        int32_t index = 0;
        while (k_whiteClass[index] != pc) ++index;
        const float left = float(index * k_whiteW);
        // The parts of the key that its black neighbours cover stay clear.
        const float cutLeft = pc > 0 && isBlack(pc - 1) ? blackLeft(pc - 1) + k_blackW - left : 1.0f;
        const float cutRight = pc < 11 && isBlack(pc + 1) ? blackLeft(pc + 1) - left : float(k_whiteW - 1);
        QV_AGG_Context c(k_whiteW, k_keyH);
        for (int32_t row = 0; row < k_keyH; ++row) {
            const bool upper = row <= k_blackH;
            const float from = upper ? std::max(cutLeft, 1.0f) : 1.0f;
            const float to = upper ? std::min(cutRight, float(k_whiteW - 1)) : float(k_whiteW - 1);
            const bool edge = row >= k_keyH - 6;
            c.setColourPacked(edge ? mix(heldBottom, 0x000000ff, 0.25f)
                                   : mix(heldTop, heldBottom, float(row) / float(k_keyH - 7)));
            c.fillRect(QV_Rect{from, float(row), to - from, 1});
        }
        ok = save(c, folder + e.name + "Key" + k_names[pc] + ".png") && ok;
    }
    {
        QV_AGG_Context c(k_whiteW, k_keyH);
        whiteKey(c, 0, 1, k_whiteW - 1, heldTop, heldBottom);
        ok = save(c, folder + e.name + "KeyTop.png") && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv_skinart <skins folder>\n");
        return 2;
    }
    std::string root = argv[1];
    if (!root.empty() && root.back() != '/') root += '/';
    bool ok = true;
    for (const Edition& e : k_editions) ok = drawEdition(e, root + e.name + "/Images/") && ok;
    ok = drawKeyboard(k_editions[2], root + k_editions[2].name + "/Images/") && ok;
    return ok ? 0 : 1;
}
