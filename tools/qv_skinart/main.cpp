// qv_skinart <skins folder>
//
// Draws the images of the three built-in skins into
// <skins folder>/<edition>/Images: the editor background, the title bar and
// the module panel, each in the edition's accent colour.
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

// The GUI switch: a small square with three bars (a menu), on every skin.
bool drawSwitchArt(const Edition& e, const std::string& folder)
{
    QV_AGG_Context c(16, 16);
    gradient(c, 0, 0, 16, 16, 0x3a414aff, 0x2b3139ff);
    c.setColourPacked(0x4a5562ff);
    c.frameRect(QV_Rect{0.5f, 0.5f, 15, 15}, 1);
    c.setColourPacked(e.accent);
    for (float y : {4.0f, 7.0f, 10.0f}) c.fillRect(QV_Rect{4, y, 8, 2});
    return save(c, folder + e.name + "GSwitch.png");
}

// The radius dial of the filter editions: a round well with rings, the ball
// of the set values and the smaller ball of the engine's values.
bool drawRadiusDialArt(const Edition& e, const std::string& folder)
{
    bool ok = true;
    {
        QV_AGG_Context c(64, 64);
        const QV_Point centre{32, 32};
        c.setColourPacked(0x16191dff);
        c.drawArc(centre, 0, 31, 0, 360, 0);
        c.setColourPacked(0x4a5562ff);
        c.drawArc(centre, 30, 31.5f, 0, 360, 0);
        c.setColourPacked(0x4a556280);
        c.drawArc(centre, 19.5f, 20.5f, 0, 360, 0);
        c.drawArc(centre, 9.5f, 10.5f, 0, 360, 0);
        // The start of the angle: up and to the left.
        c.setColourPacked(e.accent);
        c.drawArc(centre, 24, 31, -47, -43, 0);
        ok = save(c, folder + e.name + "RadiusDial.png") && ok;
    }
    {
        QV_AGG_Context c(12, 12);
        c.setColourPacked(e.accent);
        c.drawArc(QV_Point{6, 6}, 0, 5.5f, 0, 360, 0);
        c.setColourPacked(0xffffffc0);
        c.drawArc(QV_Point{6, 6}, 0, 2, 0, 360, 0);
        ok = save(c, folder + e.name + "RadiusBall.png") && ok;
    }
    {
        QV_AGG_Context c(8, 8);
        c.setColourPacked(0xd5dbe2a0);
        c.drawArc(QV_Point{4, 4}, 2, 3.5f, 0, 360, 0);
        ok = save(c, folder + e.name + "RadiusMeter.png") && ok;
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
    for (const Edition& e : k_editions) {
        const std::string folder = root + e.name + "/Images/";
        ok = drawEdition(e, folder) && ok;
        ok = drawSwitchArt(e, folder) && ok;
    }
    ok = drawRadiusDialArt(k_editions[0], root + k_editions[0].name + "/Images/") && ok;
    return ok ? 0 : 1;
}
