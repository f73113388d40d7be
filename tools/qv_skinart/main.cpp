// qv_skinart <skins folder>
//
// Draws the images of the three built-in skins into
// <skins folder>/<edition>/Images: the editor background, the title bar and
// the module panel, each in the edition's accent colour; for the editions
// with an equaliser curve editor its background, band handles and gain
// handle (the background drawn at twice its size, crisp at GUI scale 2.0).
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
    {"VellumcrestR9", 720, 360, 0x7bc96fff, 139, 142},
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

// A module panel: a gradient with a frame and an accent line on top.
bool drawPanel(int32_t mw, int32_t mh, uint32_t accent, const std::string& path)
{
    QV_AGG_Context c(mw, mh);
    gradient(c, 0, 0, float(mw), float(mh), 0x323941ff, 0x262b32ff);
    c.setColourPacked(0x4a5562ff);
    c.fillRect(QV_Rect{0, 0, float(mw), 1});
    c.fillRect(QV_Rect{0, float(mh) - 1, float(mw), 1});
    c.fillRect(QV_Rect{0, 0, 1, float(mh)});
    c.fillRect(QV_Rect{float(mw) - 1, 0, 1, float(mh)});
    c.setColourPacked(accent);
    c.fillRect(QV_Rect{0, 0, float(mw), 3});
    return save(c, path);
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
    return drawPanel(e.moduleWidth, e.moduleHeight, e.accent, folder + e.name + "Module.png") && ok;
}

// The equaliser view's art of one edition: the handles' colours, one per band.
// A panel of its own around the view when the skin gives it one (0: none).
struct EqArt
{
    const char* edition;
    uint32_t accent;
    int32_t bands;
    uint32_t bandColours[6];
    int32_t panelWidth;
    int32_t panelHeight;
};

constexpr EqArt k_eqArt[] = {
    {"Vellumcrest", 0x3fa7d6ff, 4, {0xf2b134ff, 0x7bc96fff, 0x4fc3f7ff, 0xf48fb1ff}, 0, 0},
    {"VellumcrestR9",
     0x7bc96fff,
     6,
     {0xf2b134ff, 0x9ccc65ff, 0x4fc3f7ff, 0xb39ddbff, 0xf48fb1ff, 0xff8a65ff},
     245,
     292},
};

// Art pixels per editor unit: the backdrop is stretched over the view's
// bounds, so it is drawn at twice its size; the handles are drawn at their
// images' own size, one pixel per unit.
constexpr float k_artScale = 2.0f;
constexpr float k_handleScale = 1.0f;

// The curve's backdrop for a 221 x 117 view: a dark well with a grid every
// 10 frequency units and every 6 dB around the centre line (the view draws
// points 2 units apart from 10 units in, and 2 units per dB).
bool drawEqBackground(const EqArt& art, const std::string& folder)
{
    const float s = k_artScale, w = 221 * s, h = 117 * s;
    QV_AGG_Context c{int32_t(w), int32_t(h)};
    gradient(c, 0, 0, w, h, 0x1c2126ff, 0x121518ff);
    const float centre = 58 * s;
    c.setColourPacked(0xffffff12);
    for (int f = 0; f <= 100; f += 10) c.fillRect(QV_Rect{(10 + 2 * float(f)) * s, 0, 1, h});
    for (int db = 6; db <= 24; db += 6) {
        c.fillRect(QV_Rect{0, centre - 2 * float(db) * s, w, 1});
        c.fillRect(QV_Rect{0, centre + 2 * float(db) * s, w, 1});
    }
    c.setColourPacked(mix(art.accent & 0xffffff00u, art.accent, 0.35f));
    c.fillRect(QV_Rect{0, centre, w, s});
    c.setColourPacked(0x4a5562ff);
    c.frameRect(QV_Rect{0.5f, 0.5f, w - 1, h - 1}, s);
    return save(c, folder + art.edition + "EQBackground.png");
}

// A band handle: a 12-unit disc in the band's colour with a darker rim and
// a small highlight, on a transparent square.
bool drawEqHandle(const EqArt& art, int32_t band, const std::string& folder)
{
    const float s = k_handleScale, size = 12 * s, r = 5.5f * s;
    QV_AGG_Context c{int32_t(size), int32_t(size)};
    c.clear();
    const QV_Point centre{size / 2, size / 2};
    const uint32_t colour = art.bandColours[band];
    c.setColourPacked(0x000000a0);
    c.drawArc(centre, 0, r + 0.5f * s, 0, 360, 0);
    c.setColourPacked(colour);
    c.drawArc(centre, 0, r, 0, 360, 0);
    c.setColourPacked(mix(colour, 0x000000ffu, 0.35f));
    c.drawArc(centre, r - 1.2f * s, r, 0, 360, 0);
    c.setColourPacked(0xffffff60);
    c.drawArc(QV_Point{centre.x - 1.6f * s, centre.y - 1.6f * s}, 0, 1.6f * s, 0, 360, 0);
    return save(c, folder + art.edition + "EQHandle" + std::to_string(band + 1) + ".png");
}

// The output gain's handle: a wedge pointing left, 14 x 20 units, in the
// edition's accent colour; the view puts it against its right edge.
bool drawEqGainHandle(const EqArt& art, const std::string& folder)
{
    const float s = k_handleScale, w = 14 * s, h = 20 * s;
    QV_AGG_Context c{int32_t(w), int32_t(h)};
    c.clear();
    const QV_Point shadow[3] = {{0, h / 2}, {w, 0}, {w, h}};
    c.setColourPacked(0x000000a0);
    c.fillPolygon(shadow, 3, nullptr);
    const QV_Point wedge[3] = {{1.5f * s, h / 2}, {w, 1.2f * s}, {w, h - 1.2f * s}};
    c.setColourPacked(art.accent);
    c.fillPolygon(wedge, 3, nullptr);
    return save(c, folder + art.edition + "EQGain.png");
}

bool drawEqArt(const EqArt& art, const std::string& folder)
{
    bool ok = drawEqBackground(art, folder);
    if (art.panelWidth > 0)
        ok = drawPanel(art.panelWidth, art.panelHeight, art.accent, folder + art.edition + "EQPanel.png") && ok;
    for (int32_t band = 0; band < art.bands; ++band) ok = drawEqHandle(art, band, folder) && ok;
    return drawEqGainHandle(art, folder) && ok;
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
    for (const EqArt& art : k_eqArt) ok = drawEqArt(art, root + art.edition + "/Images/") && ok;
    return ok ? 0 : 1;
}
