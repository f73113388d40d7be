/*
 * Builds equaliser and filter response curves by adding per-band offsets into an array of n points
 * through Target::add, which skips out-of-range indices and can log them. Scale::of derives n and
 * the x and y factors from the drawing bounds against reference dimensions. A scaled Scale uses
 * constants proportional to n; an unscaled one uses fixed constants such as a mirror top of 100.
 * resetCurve lays the points out at a baseline, then each band's add*Shape call adds its
 * contribution, so the shapes of several bands sum.
 */
#include "editors/QV_EQCurve.h"

#include <cmath>

#include "core/QV_STD.h"

namespace QV_EQCurve {

namespace {

constexpr float k_pi = 3.1415927f;
constexpr float k_halfPi = 1.5707964f;
constexpr float k_third = 0.3333333f;

// trunc() towards zero as an index; a value that is no number (a broken
// preset or host value) counts as 0, and huge ones stay far outside any
// curve without overflowing.
int32_t itrunc(float v)
{
    if (!std::isfinite(v)) return 0;
    if (v > 1.0e6f) return 1000000;
    if (v < -1.0e6f) return -1000000;
    return static_cast<int32_t>(v);
}

// Clamps to 0..n inclusive; n itself is one past the last point and serves only as a loop bound.
int32_t clampIndex(int32_t v, int32_t n) { return v < 0 ? 0 : (v > n ? n : v); }
int32_t minOf(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t maxOf(int32_t a, int32_t b) { return a > b ? a : b; }

// The constants that differ between the variants.
int32_t peakHalfWidth(const Scale& s, float kp)
{
    // Scaled, the half width is 0.5·n/kp. At Q = 0, kp is 1, so the peak spans n/2 points on each
    // side.
    return s.scaled ? itrunc(0.5f * static_cast<float>(s.n) / kp) : itrunc(50.0f / kp);
}
float peakStep(const Scale& s, float kp) { return s.scaled ? 0.02f * kp / s.sx : 0.02f * kp; }
float shelfOffset(const Scale& s, float ks) { return s.scaled ? 0.15f * static_cast<float>(s.n) * ks : 15.0f * ks; }
int32_t shelfWidth(const Scale& s, float ks)
{
    return s.scaled ? itrunc(0.8f * static_cast<float>(s.n) * ks + 5.0f) : itrunc(80.0f * ks + 5.0f);
}
int32_t mirrorTop(const Scale& s) { return s.scaled ? s.n : 100; }
int32_t filterHalfSpan(const Scale& s) { return s.scaled ? itrunc(0.3f * static_cast<float>(s.n)) : 30; }

// Q = 0 gives 1 and Q = 100 gives 1/6, so a higher Q shrinks both the shelf offset and the shelf
// width.
float shelfK(float Q)
{
    const float q = Q / 100.0f;
    return 1.0f / (5.0f * q * q + 1.0f);
}

// The low-pass construction for a centre xi: calls emit(k, dy) for each
// position k of the three regions (the stop band beyond b adds nothing).
template <typename Emit>
void lowPassRegions(const Scale& s, int32_t xi, float G, float Q, Emit emit)
{
    // Below a the level is a flat L0. From a to c a Hermite curve rises from L0 to L1, and from c
    // to b another rises from L1 to 0. A region narrower than two points is skipped, which also
    // avoids a zero divisor. Unscaled, with Q = 50 and xi = 50: w = 13, a = 33, c = 50, b = 67,
    // and L1 = L0 + 6 - 6 = L0.
    const int32_t n = s.n;
    const int32_t D = filterHalfSpan(s);
    const int32_t w = itrunc(0.26f * Q);
    const int32_t a = clampIndex(xi + w - D, n);
    const int32_t b = clampIndex(xi - w + D, n);
    const int32_t c = clampIndex(xi, n);
    const float q = Q / 100.0f;
    const float L0 = -(G + 48.0f);
    const float L1 = L0 + 6.0f - 24.0f * q * q;
    for (int32_t k = 0; k < a; ++k) emit(k, L0 * s.sy);
    if (c - a > 1)
        for (int32_t k = a; k < c; ++k) {
            const float t = static_cast<float>(k - a) / static_cast<float>(c - a);
            emit(k, s.sy * hermite(t, L0, 0.0f, L1, -L0 / 2.0f));
        }
    if (b - c > 1)
        for (int32_t k = c; k < b; ++k) {
            const float t = static_cast<float>(k - c) / static_cast<float>(b - c);
            emit(k, s.sy * hermite(t, L1, -L0 / 2.0f, 0.0f, -L1));
        }
}

} // namespace

// n = trunc(k_resolution · width / k_referenceWidth), so bounds at the reference width give
// exactly k_resolution points.
Scale Scale::of(const QV_Rect& bounds)
{
    Scale s{0, bounds.width / k_referenceWidth, bounds.height / k_referenceHeight, true};
    s.n = itrunc(static_cast<float>(k_resolution) * s.sx);
    return s;
}

// An odd Taylor polynomial of sin up to the m^9 term. ramp and shelfRamp only feed it arguments in
// [-π/2, π/2].
float sinePoly(float m)
{
    const float m2 = m * m;
    return m * (1.0f + m2 * (-0.16666667f + m2 * (0.008333334f + m2 * (-0.0001984127f + m2 * 2.7557319e-6f))));
}

// Maps t in [0, 1] onto 0..1 with zero slope at both ends: t = 0 gives sin(-π/2), hence 0, and t =
// 1 gives 1.
float ramp(float t) { return (1.0f + sinePoly(k_pi * t * t - k_halfPi)) / 2.0f; }

// t(t + 2)/3 also runs from 0 to 1, so the end values match ramp's while the curve in between
// differs.
float shelfRamp(float t) { return (1.0f + sinePoly(k_pi * t * (t + 2.0f) * k_third - k_halfPi)) / 2.0f; }

// A cubic Hermite segment from p0 with slope m0 at t = 0 to p1 with slope m1 at t = 1.
float hermite(float t, float p0, float m0, float p1, float m1)
{
    return p0 + m0 * t + (3.0f * (p1 - p0) - 2.0f * m0 - m1) * t * t + (2.0f * (p0 - p1) + m0 + m1) * t * t * t;
}

void Target::add(int32_t index, float dy) const
{
    if (!points || index < 0 || index >= n) {
        if (logOutOfBounds) QV_STD::debugPrint("SETPOINT OUT OF BOUNDS");
        return;
    }
    points[index].y += dy;
}

void addPeakShape(const Target& target, const Scale& s, float X, float G, float Q)
{
    const int32_t n = s.n;
    // At Q = 50, kp = 4, so unscaled H = 12 and step = 0.08. Points c to c + 11 then follow ramp
    // down from 1 to ramp(0.12), and points c - 12 to c - 1 rise symmetrically.
    const float kp = 1.0f + 0.06f * Q;
    const int32_t H = peakHalfWidth(s, kp);
    const float step = peakStep(s, kp);
    const int32_t c = clampIndex(itrunc(X), n);
    const float height = G * s.sy;
    for (int32_t i = c; i < minOf(n, c + H); ++i)
        target.add(i, -height * ramp(1.0f - static_cast<float>(i - c) * step));
    for (int32_t i = maxOf(0, c - H); i < c; ++i) target.add(i, -height * ramp(static_cast<float>(i - (c - H)) * step));
}

void addLowShelfShape(const Target& target, const Scale& s, float X, float G, float Q)
{
    const int32_t n = s.n;
    const float ks = shelfK(Q);
    const float O = shelfOffset(s, ks);
    const int32_t W = shelfWidth(s, ks);
    // The flat part runs from the left edge to s0, then the shelf eases out over W points.
    // Unscaled at Q = 0: ks = 1, O = 15 and W = 85, so X = 40 gives s0 = 20.
    const int32_t s0 = clampIndex(itrunc(X - 5.0f - O), n);
    const float height = G * s.sy;
    for (int32_t i = 0; i < s0; ++i) target.add(i, -height);
    for (int32_t i = s0; i < minOf(n, s0 + W); ++i)
        target.add(i, -height * shelfRamp(1.0f - static_cast<float>(i - s0) / static_cast<float>(W)));
}

void addHighShelfShape(const Target& target, const Scale& s, float X, float G, float Q)
{
    const int32_t n = s.n;
    const float ks = shelfK(Q);
    const float O = shelfOffset(s, ks);
    const int32_t W = shelfWidth(s, ks);
    // The low shelf mirrored about mirrorTop: the flat part fills the last s0 points and the ramp
    // runs leftward from index n - 1 - s0.
    const int32_t s0 = clampIndex(mirrorTop(s) - itrunc(O + X + 5.0f), n);
    const float height = G * s.sy;
    for (int32_t i = n - 1; i >= n - s0; --i) target.add(i, -height);
    const int32_t span = minOf(n, s0 + W) - s0;
    for (int32_t j = 0; j < span; ++j)
        target.add(n - 1 - s0 - j, -height * shelfRamp(1.0f - static_cast<float>(j) / static_cast<float>(W)));
}

void addLowPassShape(const Target& target, const Scale& s, float X, float G, float Q)
{
    lowPassRegions(s, itrunc(X), G, Q, [&](int32_t k, float dy) { target.add(k, dy); });
}

void addHighPassShape(const Target& target, const Scale& s, float X, float G, float Q)
{
    // The centre is mirrored before the shared low-pass construction, and each emitted position is
    // mirrored again afterwards.
    const int32_t xi = s.scaled ? itrunc(static_cast<float>(s.n) - X) : 100 - itrunc(X);
    const int32_t top = mirrorTop(s);
    lowPassRegions(s, xi, G, Q, [&](int32_t k, float dy) {
        // Mirrored positions that fall off the array are no points.
        const int32_t index = top - k;
        if (index >= 0 && index < s.n) target.add(index, dy);
    });
}

void addBandPassShape(const Target& target, const Scale& s, float X, float G, float Q)
{
    const int32_t n = s.n;
    const int32_t D = filterHalfSpan(s);
    const int32_t xi = itrunc(X);
    // Like the low pass, but with a 0.24·Q width and a single extreme P at the centre. A
    // smoothstep rises from 0 at a to P at c, then falls back to 0 at b.
    const int32_t w = itrunc(0.24f * Q);
    const int32_t a = clampIndex(xi + w - D, n);
    const int32_t b = clampIndex(xi - w + D, n);
    const int32_t c = clampIndex(xi, n);
    const float q = Q / 100.0f;
    const float P = -(G + 48.0f) - 24.0f * q * q;
    if (c - a > 1)
        for (int32_t i = a; i < c; ++i) {
            const float t = static_cast<float>(i - a) / static_cast<float>(c - a);
            target.add(i, s.sy * P * (3.0f * t * t - 2.0f * t * t * t));
        }
    if (b - c > 1)
        for (int32_t i = c; i < b; ++i) {
            const float t = static_cast<float>(i - c) / static_cast<float>(b - c);
            target.add(i, s.sy * P * (1.0f - 3.0f * t * t + 2.0f * t * t * t));
        }
}

void resetCurve(QV_Point* points, int32_t n, float x0, float y0)
{
    // The points sit two x units apart starting at x0, all at y0, ready for the shapes to add
    // onto.
    for (int32_t i = 0; i < n; ++i) points[i] = QV_Point{x0 + 2.0f * static_cast<float>(i), y0};
}

float eqBaseline(const QV_Rect& bounds) { return bounds.y + (bounds.height - 1.0f) / 2.0f; }

float filterBaseline(const QV_Rect& bounds) { return bounds.y + bounds.height - 10.0f; }

float clampTo(float v, float lo, float hi)
{
    if (!(v >= lo)) return lo; // also a value that is no number
    return v > hi ? hi : v;
}

float shownOutputGain(float output)
{
    // Gains beyond ±k_maxGain are shown as ±k_outputShownBeyond; anything within range is shown
    // unchanged.
    if (output > k_maxGain) return k_outputShownBeyond;
    if (output < -k_maxGain) return -k_outputShownBeyond;
    return output;
}

} // namespace QV_EQCurve
