#include "ArtVellumcrest.h"

#include "SkinImages.h"
#include "render/QV_AGG_Context.h"

namespace {

struct PanelSize
{
    const char* file;
    int32_t width;
    int32_t height;
};

// The pages are 696 x 348: two rows of panes 168 high, or one pane the full
// height; columns of 165 or half pages of 342, 12 apart.
constexpr PanelSize k_panels[] = {
    {"VellumcrestTall.png", 342, 348},       {"VellumcrestWide.png", 342, 168}, {"VellumcrestColumn.png", 165, 348},
    {"VellumcrestSequencers.png", 519, 348}, {"VellumcrestPage.png", 696, 348}, {"VellumcrestBrowser.png", 519, 168},
};

} // namespace

bool drawFaderCell(const std::string& path, int32_t w, int32_t h)
{
    QV_AGG_Context c(w, h);
    c.setColourPacked(0x1a1e23ff);
    c.fillRect(QV_Rect{2, 2, w - 4.0f, h - 4.0f});
    c.setColourPacked(0x3a424dff);
    c.frameRect(QV_Rect{2.5f, 2.5f, w - 5.0f, h - 5.0f}, 1.0f);
    c.setColourPacked(0x4a5562ff);
    c.fillRect(QV_Rect{4, h / 2.0f - 1.0f, w - 8.0f, 2});
    return keepSkinImage(c, path);
}

bool drawXYGrid(const std::string& path, int32_t size)
{
    QV_AGG_Context c(size, size);
    // Quarters in faint lines, the middle a little stronger: the pad reads as
    // a graph of its two values, and the puck's place can be read off it.
    for (int32_t q = 1; q < 4; ++q) {
        c.setColourPacked(q == 2 ? 0x5a6674c0 : 0x4a556280);
        const float at = static_cast<float>(size * q / 4) - 1.0f;
        c.fillRect(QV_Rect{at, 2, 2, size - 4.0f});
        c.fillRect(QV_Rect{2, at, size - 4.0f, 2});
    }
    return keepSkinImage(c, path);
}

bool drawVellumcrestArt(const std::string& folder, uint32_t accent, SkinPanelPainter panel)
{
    bool ok = true;
    for (const PanelSize& p : k_panels) ok = panel(p.width, p.height, accent, folder + p.file) && ok;
    // The filters' pads are 64 units square.
    ok = drawXYGrid(folder + "VellumcrestXYGrid.png", 128) && ok;
    // The sequencers' cells are 21 x 118 units.
    return drawFaderCell(folder + "VellumcrestFaderCell.png", 42, 236) && ok;
}
