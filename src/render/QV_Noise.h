// Procedural textures drawn into a whole context: a fractal gradient noise
// (grey or mapped through a colour gradient) and a cellular noise. Every fill
// keeps the alpha already in the context and scales the texture by it, so a
// transparent area stays transparent.
//
// The gradient noise uses fixed lattice tables (filled once on first use,
// GUI thread only): every gradient points the same way, which makes the
// texture a smooth ramp that repeats once per lattice cell.
#pragma once

#include <cstdint>

class QV_Context;
class QV_Colour;

// One octave of lattice gradient noise at (x, y) (x, y above -4096).
float noise2(float x, float y);

// n octaves; each further octave is divided by alpha more and is beta times
// finer.
double perlinNoise2D(double x, double y, double alpha, double beta, int32_t octaves);

// The squared distance from (x, y) to the nearest feature point of the seeded
// cellular pattern, limited to 0..1.
float worleyNoise(float x, float y, uint32_t seed);

// Grey gradient noise normalised to the range found over the context.
void fillPerlinNoise(QV_Context* context, float zoomX, float zoomY, float alpha, float beta, int32_t octaves);
// The same noise mapped through the colour (or its gradient stops).
void fillPerlinGradient(QV_Context* context, float zoomX, float zoomY, float alpha, float beta, int32_t octaves,
                        const QV_Colour* colour);
// Grey cellular noise; the zoom enters squared.
void fillWorleyNoise(QV_Context* context, uint32_t seed, float zoom);
