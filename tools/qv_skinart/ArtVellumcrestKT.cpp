// The instrument's own art: the track and handle of its arpeggiator's step
// sliders and the grid of its filter pad, drawn at twice their size in the
// skin so that they stay sharp at GUI scale 2.0. The handle marks the value on any range (a value bar from
// zero says nothing for a value at zero and runs out of a range above zero).
#include <cmath>
#include <string>

#include "ArtVellumcrest.h"

#include "SkinImages.h"
#include "render/QV_AGG_Context.h"

namespace {

constexpr float k_scale = 2.0f;
constexpr uint32_t k_accent = 0xe8c36aff;

bool saveArt(QV_AGG_Context& c, const std::string& path) { return keepSkinImage(c, path); }

// The voice filter's response graph, w x h units: a line at each frequency
// the skin labels under it and at each level it labels beside it. The graph
// spreads its points from 20 Hz to 20 kHz evenly on a logarithmic scale over
// the width less one unit (half a unit in from each side) and plots the
// magnitude on a linear scale, the largest at 1 / 1.05 of the height less one
// unit from the bottom: a level of L dB below the peak sits at
// 0.5 + (1 - 10^(L / 20) / 1.05) (h - 1). Stretched over the graph, the lines
// keep their place on the curve at every GUI scale; a unit wide, they stay
// visible at 1.0.
bool drawFilterGrid(const std::string& path, float wUnits, float hUnits)
{
    const float w = wUnits * k_scale, h = hUnits * k_scale;
    QV_AGG_Context c{int32_t(w), int32_t(h)};
    // Opaque, the skin's background colour: the picture's pixels are stored
    // as they are, and a faint line on a clear picture would vanish.
    c.setColourPacked(0x1d2126ff);
    c.fillRect(QV_Rect{0, 0, w, h});
    c.setColourPacked(0x3a424cff);
    for (const double hz : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
        const double x = 0.5 + (wUnits - 1.0) * std::log10(hz / 20.0) / 3.0;
        c.fillRect(QV_Rect{std::round(float(x) * k_scale - 0.5f * k_scale), 0, k_scale, h});
    }
    for (const double db : {0.0, -3.0, -6.0, -12.0, -24.0}) {
        const double y = 0.5 + (1.0 - std::pow(10.0, db / 20.0) / 1.05) * (hUnits - 1.0);
        c.setColourPacked(db == 0.0 ? 0x5a5540ffu : 0x3a424cffu);
        c.fillRect(QV_Rect{0, std::round(float(y) * k_scale - 0.5f * k_scale), w, k_scale});
    }
    return saveArt(c, path);
}

// A 12 x 50 unit track: a dark well with a centre groove, stretched over the
// slider's bounds.
bool drawSliderTrack(const std::string& path)
{
    const float w = 12 * k_scale, h = 50 * k_scale;
    QV_AGG_Context c{int32_t(w), int32_t(h)};
    c.setColourPacked(0x1d2126ff);
    c.fillRect(QV_Rect{0, 0, w, h});
    c.setColourPacked(0x3a424cff);
    c.fillRect(QV_Rect{w / 2 - k_scale / 2, 2 * k_scale, k_scale, h - 4 * k_scale});
    return saveArt(c, path);
}

// A 12 x 6 unit handle in the accent colour with a dark centre line; the
// slider keeps its aspect ratio, so it is 6 units long on a 12-unit slider.
bool drawSliderHandle(const std::string& path)
{
    const float w = 12 * k_scale, h = 6 * k_scale;
    QV_AGG_Context c{int32_t(w), int32_t(h)};
    c.clear();
    c.setColourPacked(k_accent);
    c.fillRect(QV_Rect{k_scale, k_scale, w - 2 * k_scale, h - 2 * k_scale});
    c.setColourPacked(0x1d2126ff);
    c.fillRect(QV_Rect{2 * k_scale, h / 2 - k_scale / 2, w - 4 * k_scale, k_scale});
    return saveArt(c, path);
}

// The filter pad's grid, 176 units square: faint lines at the quarters and
// firmer ones through the middle, clear between them so that the pad's own
// fill shows, and kept a unit off the edges, where the pad draws its frame.
bool drawPadGrid(const std::string& path)
{
    const float s = 176 * k_scale;
    QV_AGG_Context c{int32_t(s), int32_t(s)};
    c.clear();
    for (int32_t quarter = 1; quarter < 4; ++quarter) {
        c.setColourPacked(quarter == 2 ? 0x4a5562ff : 0x3a424cff);
        // On an even pixel, so that at GUI scale 1.0 each line is one whole pixel.
        const float at = s * float(quarter) / 4.0f;
        c.fillRect(QV_Rect{at, k_scale, k_scale, s - 2 * k_scale});
        c.fillRect(QV_Rect{k_scale, at, s - 2 * k_scale, k_scale});
    }
    return saveArt(c, path);
}

} // namespace

bool drawVellumcrestKTArt(const std::string& folder)
{
    bool ok = drawSliderTrack(folder + "VellumcrestKTSliderTrack.png");
    ok = drawPadGrid(folder + "VellumcrestKTPadGrid.png") && ok;
    ok = drawSliderHandle(folder + "VellumcrestKTSliderHandle.png") && ok;
    // The arpeggiator's step modulation: 16 cells of 50 x 96 units.
    ok = drawFaderCell(folder + "VellumcrestKTFaderCell.png", 100, 192) && ok;
    // The filter response graph on the sound page: 150 x 194 units.
    return drawFilterGrid(folder + "VellumcrestKTFilterGrid.png", 150, 194) && ok;
}
