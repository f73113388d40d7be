// qv_skinart <skins folder>
//
// Draws the images of the three built-in skins into
// <skins folder>/<edition>/Images: the editor background, the title bar and
// the module panel, each in the edition's accent colour; for the editions
// with an equaliser curve editor its background, band handles and gain
// handle (the background drawn at twice its size, crisp at GUI scale 2.0);
// for the instrument also its on-screen keyboard. Every image is drawn and
// every file it replaces checked before the first one is written.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "../OneArgument.h"
#include "../OutputFile.h"
#include "ArtVellumcrest.h"
#include "ArtVellumcrestR9.h"
#include "SkinImages.h"
#include "render/QV_AGG_Context.h"

// The instrument's own art (ArtVellumcrestKT.cpp).
bool drawVellumcrestKTArt(const std::string& folder);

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
    {"VellumcrestR9", 912, 548, 0x7bc96fff, 150, 235},
    {"VellumcrestKT", 960, 600, 0xe07a5fff, 185, 198},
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

bool save(QV_AGG_Context& c, const std::string& path) { return keepSkinImage(c, path); }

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
     246,
     480},
    {"VellumcrestKT", 0xe07a5fff, 4, {0xf2b134ff, 0x7bc96fff, 0x4fc3f7ff, 0xf48fb1ff}, 0, 0},
};

// Art pixels per editor unit: the backdrop is stretched over the view's
// bounds, so it is drawn at twice its size; the handles are drawn at their
// images' own size, one pixel per unit.
constexpr float k_artScale = 2.0f;
constexpr float k_handleScale = 1.0f;

// The curve's backdrop for a 221 x 117 view: a dark well with a line at each
// frequency the skins label under it (50 Hz to 20 kHz) and every 6 dB around
// the centre line. The view puts a band of F semitones above 55 Hz at
// 10 + 2 F units and 2 units per dB; stretched over any bounds, the lines
// keep their place on the curve.
bool drawEqBackground(const EqArt& art, const std::string& folder)
{
    const float s = k_artScale, w = 221 * s, h = 117 * s;
    QV_AGG_Context c{int32_t(w), int32_t(h)};
    gradient(c, 0, 0, w, h, 0x1c2126ff, 0x121518ff);
    const float centre = 58 * s;
    c.setColourPacked(0xffffff16);
    for (const double hz : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        const float f = float(12.0 * std::log2(hz / 55.0));
        c.fillRect(QV_Rect{std::round((10 + 2 * f) * s - 0.5f), 0, 1, h});
    }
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

// The instrument's on-screen keyboard, drawn at twice its size in the skin
// (sharp at GUI scale 2.0): five octaves and the top C (61 keys, the key
// count follows from the background's width), 36 white keys of 24 x 160
// units, black keys of 14 x 104 centred at the keyboard's default positions.
// The background shows the keys at rest; one image per pitch class shows a
// held key, white ones cut away where the neighbouring black keys lie, and
// the lone top key whole.
constexpr int32_t k_keyScale = 2;
constexpr int32_t k_whiteW = 24 * k_keyScale, k_keyH = 160 * k_keyScale;
constexpr int32_t k_blackW = 14 * k_keyScale, k_blackH = 104 * k_keyScale;
constexpr int32_t k_whiteKeys = 36;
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


// The MIDI-assignment table's scroll arrows and delete cross, drawn at twice
// the size of their cells (crisp at GUI scale 2.0), on every skin.
bool drawAssignTableArt(const Edition& e, const std::string& folder)
{
    constexpr int32_t k_side = 28;
    bool ok = true;
    for (int32_t down = 0; down < 2; ++down) {
        QV_AGG_Context c(k_side, k_side);
        const float tip = down ? 18.0f : 10.0f;
        const float base = down ? 11.0f : 17.0f;
        const QV_Point chevron[3] = {{7, base}, {14, tip}, {21, base}};
        c.setColourPacked(e.accent);
        c.drawPolyline(chevron, 3, 3.0f, false);
        ok = save(c, folder + e.name + (down ? "ScrollDown.png" : "ScrollUp.png")) && ok;
    }
    QV_AGG_Context c(k_side, k_side);
    c.setColourPacked(0xe57373ff);
    c.drawLine({8, 8}, {20, 20}, 3);
    c.drawLine({20, 8}, {8, 20}, 3);
    return save(c, folder + e.name + "Delete.png") && ok;
}

// The control link of one skin: a slim bridge laid in the gap between the two
// controls it drives, two chain rings along its length. Drawn at twice its
// size (crisp at GUI scale 2.0): the idle look, and the active look that
// shows while it is in use.
struct LinkArt
{
    const Edition* edition;
    int32_t width; // editor units of the link's bounds in the skin
    int32_t height;
};

bool drawLinkArt(const LinkArt& art, const std::string& folder)
{
    const float s = 2.0f, w = float(art.width) * s, h = float(art.height) * s;
    const bool vertical = h > w;
    const float thick = vertical ? w : h;
    const float r = thick * 0.32f;
    const float along = vertical ? h : w;
    bool ok = true;
    for (int active = 0; active < 2; ++active) {
        QV_AGG_Context c{int32_t(w), int32_t(h)};
        c.setColourPacked(active ? mix(0x16191dff, art.edition->accent, 0.35f) : 0x16191dff);
        c.fillRect(QV_Rect{0, 0, w, h});
        c.setColourPacked(active ? art.edition->accent : 0x4a5562ff);
        c.frameRect(QV_Rect{1, 1, w - 2, h - 2}, 2);
        c.setColourPacked(active ? 0xffffffff : art.edition->accent);
        for (float at : {along / 2 - r * 0.8f, along / 2 + r * 0.8f}) {
            const QV_Point centre = vertical ? QV_Point{w / 2, at} : QV_Point{at, h / 2};
            c.drawArc(centre, r - 2.2f, r, 0, 360, 0);
        }
        ok = save(c, folder + art.edition->name + (active ? "LinkActive.png" : "Link.png")) && ok;
    }
    return ok;
}

constexpr LinkArt k_linkArt[] = {
    {&k_editions[0], 10, 28},
    {&k_editions[1], 28, 8},
    {&k_editions[2], 12, 28},
};

} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "usage: qv_skinart <skins folder>\n"
                              "Draws the built-in skins' images into <skins folder>/<edition>/Images/.\n";
    if (const int rc = qv_tools::checkOneArgument(argc, argv, "qv_skinart", usage); rc >= 0) return rc;
    std::string root = argv[1];
    if (!root.empty() && root.back() != '/') root += '/';
    // A wrong folder is told once, not by every image that cannot be written.
    std::error_code probe;
    if (!std::filesystem::is_directory(root, probe)) {
        std::fprintf(stderr, "qv_skinart: no folder '%s'\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for (const Edition& e : k_editions) {
        const std::string images = root + e.name + "/Images/";
        if (!std::filesystem::is_directory(images, probe)) {
            std::fprintf(stderr, "qv_skinart: no folder '%s'\n", images.c_str());
            ok = false;
        } else if (!qv_tools::mayMakeFilesIn(images)) {
            std::fprintf(stderr, "qv_skinart: cannot write in the folder '%s': %s\n", images.c_str(),
                         std::strerror(errno));
            ok = false;
        }
    }
    if (!ok) return 1;
    for (const Edition& e : k_editions) {
        const std::string folder = root + e.name + "/Images/";
        ok = drawEdition(e, folder) && ok;
        ok = drawSwitchArt(e, folder) && ok;
        ok = drawAssignTableArt(e, folder) && ok;
    }
    for (const EqArt& art : k_eqArt) ok = drawEqArt(art, root + art.edition + "/Images/") && ok;
    ok = drawKeyboard(k_editions[2], root + k_editions[2].name + "/Images/") && ok;
    ok = drawRadiusDialArt(k_editions[0], root + k_editions[0].name + "/Images/") && ok;
    for (const LinkArt& art : k_linkArt) ok = drawLinkArt(art, root + art.edition->name + "/Images/") && ok;
    ok = drawVellumcrestArt(root + k_editions[0].name + "/Images/", k_editions[0].accent, drawPanel) && ok;
    ok = drawVellumcrestR9Art(root + k_editions[1].name + "/Images/", k_editions[1].accent, drawPanel) && ok;
    ok = drawVellumcrestKTArt(root + "VellumcrestKT/Images/") && ok;
    // Every image is drawn before any file is touched: a picture that could
    // not be drawn leaves the skins as they were.
    if (!ok) return 1;
    return writeSkinImages() ? 0 : 1;
}
