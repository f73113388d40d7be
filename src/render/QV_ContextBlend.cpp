#include "render/QV_Context.h"

const char g_blendModeNames[QV_BLEND_COUNT + 1][32] = {
    "selected", "normal", "multiply", "screen", "overlay", "darken", "lighten",
    "colourdodge", "colourburn", "difference", "colour", "",
};

void blendPixel(uint32_t*, uint32_t, int32_t) {}
void QV_Context::drawContext(QV_Context*, const QV_Rect&, int32_t) {}
void QV_Context::blendContext(QV_Context*, const QV_Rect&, int32_t) {}
void QV_Context::blendContextScaled(QV_Context*, const QV_Rect&, int32_t) {}
