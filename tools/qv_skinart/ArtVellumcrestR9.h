// The Vellumcrest R9 editor's own art beyond what every edition gets.
#pragma once

#include <cstdint>
#include <string>

// Draws one module panel of the given size and accent colour into a PNG file.
using SkinPanelPainter = bool (*)(int32_t width, int32_t height, uint32_t accent, const std::string& path);

// The wide panels of the envelope followers and the setup page
// (VellumcrestR9Wide.png) and the page-wide panel of the setup page's levels
// (VellumcrestR9Full.png), in the style of the band panels.
bool drawVellumcrestR9Art(const std::string& folder, uint32_t accent, SkinPanelPainter panel);
