#include "ArtVellumcrestR9.h"

namespace {

// Two band columns and their gap wide, so that every page keeps the
// equaliser page's grid: the followers and the setup page's panes one band
// row high; the setup page's levels span the page's width below them.
constexpr int32_t k_wideWidth = 310;
constexpr int32_t k_wideHeight = 235;
constexpr int32_t k_fullWidth = 630;

} // namespace

bool drawVellumcrestR9Art(const std::string& folder, uint32_t accent, SkinPanelPainter panel)
{
    const bool wide = panel(k_wideWidth, k_wideHeight, accent, folder + "VellumcrestR9Wide.png");
    return panel(k_fullWidth, k_wideHeight, accent, folder + "VellumcrestR9Full.png") && wide;
}
