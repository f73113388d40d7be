// The equaliser views' curve model: band quantities, plotting geometry and
// the six band shapes as pure functions over a point array.
//
// The curve is a picture of the parameter values, computed here and only
// here; it is not the module's true response, and the views never ask the
// engine for one. A point array holds n points (x, y) in view coordinates,
// 2 pixels apart; one dB of gain is 2 pixels. Each shape adds offsets to the
// y coordinates (subtracting raises the curve on the screen) and never
// touches x.
//
// Two variants: the fixed one (101 points whatever the bounds) and the
// scaled one (the curve, its shapes and the handles grow with the bounds
// against the reference size 221 x 117).
#pragma once

#include <cstdint>

#include "render/QV_Rect.h"

namespace QV_EQCurve {

// Band type codes, shared by every view and by the generic view's filter
// configurations.
enum BandType : int32_t {
    k_peak = 0,
    k_bandPass = 1,
    k_lowShelf = 2,
    k_lowPass = 3,
    k_highShelf = 4,
    k_highPass = 5,
};

inline constexpr float k_referenceWidth = 221.0f;
inline constexpr float k_referenceHeight = 117.0f;
inline constexpr float k_margin = 10.0f;
// Curve points per unit of horizontal scale.
inline constexpr int32_t k_resolution = 101;

// Ranges the views clamp to (those of the equaliser modules' parameters).
inline constexpr float k_maxPosition = 100.0f; // frequency position and Q
inline constexpr float k_maxGain = 24.0f;
inline constexpr float k_maxOutput = 36.0f;
// Beyond +-24 dB the fixed views show the output gain at +-28 dB.
inline constexpr float k_outputShownBeyond = 28.0f;

// The geometry a curve is built with.
struct Scale
{
    int32_t n;   // number of points
    float sx;    // horizontal scale
    float sy;    // vertical scale (multiplies every offset)
    bool scaled; // the scaled variant's constants

    static Scale fixed() { return Scale{k_resolution, 1.0f, 1.0f, false}; }
    // The scaled variant for these bounds: n = trunc(101 sx), which is 0 or
    // less for bounds narrower than one curve point.
    static Scale of(const QV_Rect& bounds);
};

// The sine polynomial and the two raised-cosine ramps the shapes use.
float sinePoly(float m);
float ramp(float t);      // R(t)
float shelfRamp(float t); // R2(t)
// The cubic Hermite segment from (0, p0) with slope m0 to (1, p1) with slope m1.
float hermite(float t, float p0, float m0, float p1, float m1);

// Where the shapes write. Every index is tested; one outside the array is
// skipped, and logged ("SETPOINT OUT OF BOUNDS") when logOutOfBounds is on.
// With the clamps of the shapes no index leaves the array, so the test never
// changes the curve.
struct Target
{
    QV_Point* points;
    int32_t n;
    bool logOutOfBounds;

    void add(int32_t index, float dy) const;
};

// X is the band's centre in points (F x sx), G the gain argument in pixels
// (2 x gain in dB), Q 0..100.
void addPeakShape(const Target& target, const Scale& scale, float X, float G, float Q);
void addLowShelfShape(const Target& target, const Scale& scale, float X, float G, float Q);
void addHighShelfShape(const Target& target, const Scale& scale, float X, float G, float Q);
void addLowPassShape(const Target& target, const Scale& scale, float X, float G, float Q);
void addHighPassShape(const Target& target, const Scale& scale, float X, float G, float Q);
void addBandPassShape(const Target& target, const Scale& scale, float X, float G, float Q);

// Every point at x = x0 + 2i, y = y0.
void resetCurve(QV_Point* points, int32_t n, float x0, float y0);

// Baselines: an EQ layout centres the curve, a filter layout (EQ mode 2 or
// more) draws from 10 pixels above the bottom.
float eqBaseline(const QV_Rect& bounds);
float filterBaseline(const QV_Rect& bounds);

float clampTo(float v, float lo, float hi);
// The output gain as the fixed views show it: beyond +-24 dB at +-28 dB.
float shownOutputGain(float output);

} // namespace QV_EQCurve
