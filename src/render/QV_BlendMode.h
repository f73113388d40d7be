// Blend modes of the compositing and their per-pixel formulas on
// premultiplied pixels.
#pragma once

#include <cstdint>

enum QV_BlendMode : int32_t {
    QV_BLEND_SELECTED = 0, // the target context's own mode
    QV_BLEND_NORMAL = 1,
    QV_BLEND_MULTIPLY = 2,
    QV_BLEND_SCREEN = 3,
    QV_BLEND_OVERLAY = 4,
    QV_BLEND_DARKEN = 5,
    QV_BLEND_LIGHTEN = 6,
    QV_BLEND_COLOURDODGE = 7,
    QV_BLEND_COLOURBURN = 8,
    QV_BLEND_DIFFERENCE = 9,
    QV_BLEND_COLOUR = 10,
    QV_BLEND_COUNT = 11,
};

// Choice names indexed by code, ended by an empty name (property tables).
extern const char g_blendModeNames[QV_BLEND_COUNT + 1][32];

// Combines one source pixel into one destination pixel. Both are raw pixels
// (red in the low byte), premultiplied. Codes above 10 change nothing.
void blendPixel(uint32_t* destination, uint32_t source, int32_t mode);
