// The sockets' link to how cables look: the process-wide wire weight and
// transparency, and the one call that draws a cable directly.
#pragma once

#include <cstdint>

#include "render/QV_Rect.h"

class QV_Colour;
class QV_Context;
class QV_View_WireIn;

inline constexpr int32_t k_numCableWeights = 5;
inline constexpr int32_t k_numCableTransparencies = 4;
inline constexpr int32_t k_cableNatural = 4;
extern const char k_cableWeightNames[10][32];
extern const char k_cableTransparencyNames[10][32];

int32_t cableWeight();
void setCableWeight(int32_t index);
int32_t cableTransparency();
void setCableTransparency(int32_t index);
// The thickness of the current weight.
float cableThickness();
// Draws the part of the cable near the dirty rectangle in the current look.
void drawCable(QV_Context* context, const QV_Rect& dirty, const QV_Point* points, int32_t count, QV_Colour* colour);
// Drops the queued picture requests of the boss's cables.
void dropCablePictures(const QV_View_WireIn* boss);
// Whether the socket's cached picture has been drawn since it was painted.
bool isCablePicturePainted(QV_View_WireIn* socket);
