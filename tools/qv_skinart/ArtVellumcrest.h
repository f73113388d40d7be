// The Vellumcrest editor's own art beyond what every edition gets.
#pragma once

#include <cstdint>
#include <string>

// Draws one module panel of the given size and accent colour into a PNG file.
using SkinPanelPainter = bool (*)(int32_t width, int32_t height, uint32_t accent, const std::string& path);

// The panels of the pages' larger module panes (VellumcrestTall.png,
// VellumcrestWide.png, VellumcrestColumn.png, VellumcrestSequencers.png,
// VellumcrestPage.png, VellumcrestBrowser.png) in the style of the module
// panel, the grid behind the filters' XY pads (VellumcrestXYGrid.png) and the
// slot behind each step of the sequencers' fader boxes (VellumcrestFaderCell.png).
bool drawVellumcrestArt(const std::string& folder, uint32_t accent, SkinPanelPainter panel);

// One step's slot of a fader box: a dark well with a faint line at the zero
// point of the bipolar steps, w x h pixels (twice the cell's size in the
// skin, so that it stays crisp at GUI scale 2.0).
bool drawFaderCell(const std::string& path, int32_t w, int32_t h);

// A pad's grid on a clear ground, size x size pixels (twice the pad's size).
bool drawXYGrid(const std::string& path, int32_t size);
