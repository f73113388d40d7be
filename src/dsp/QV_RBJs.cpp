#include "dsp/QV_RBJs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstring>

#include "core/QV_STD.h"
#include "dsp/QV_FastMath.h"
#include "dsp/QV_Simd.h"
#include "module/QV_ModuleOwner.h"

namespace {

using Params = QV_RBJs::Params;
using Voice = QV_RBJs::Voice;
using LpState = QV_RBJs::LpState;
using IIState = QV_RBJs::IIState;

constexpr int kFftLength = 2048;
constexpr double kPi = 3.14159265358979323846;

const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[QV_RBJs::kNumParameters];
        Table()
        {
            using Row = params_Row;
            static const Row rows[QV_RBJs::kNumParameters] = {
                {"Typ", "Type", k_int, 0, 5, 0, 0x24},
                {"Cut", "Cutoff", k_float, 0, 150, 150, 0xf},
                {"Res", "Resonance", k_float, 0, 100, 0, 0xf},
                {"Drv", "Drive", k_float, 0, 100, 0, 0xf},
                {"Gain", "Gain", k_float, -100, 100, 0, 0xf},
                {"FM1", "Freq mod 1", k_float, -150, 150, 0, 0xf},
                {"FS1", "Modsource1", k_int, 0, 0, 0, 0x10},
                {"FM2", "Freq mod 2", k_float, -150, 150, 0, 0xf},
                {"FS2", "Modsource2", k_int, 0, 0, 0, 0x10},
                {"KeySrc", "key source", k_int, 0, 0, 0, 0x20110},
                {"KeyScl", "KeyFollow", k_float, 0, 100, 0, 0xf},
                {"DrF", "Bias", k_float, 0, 100, 0, 0xf},
                {"Clk", "Click", k_float, 0, 100, 0, 0xf},
                {"QMod", "Osc1-FM", k_float, -100, 100, 0, 0xf},
                {"Plot", "Mag-Phase Plot", k_complexBinary, 0, 520, 2, 0x400},
            };
            fillParamTable(r, rows, QV_RBJs::kNumParameters);
        }
    };
    static const Table table;
    return table.r;
}

const char kTypeNames[6][32] = {"LP I 12dB", "LP I 24dB", "LP I 36dB", "LP II", "BP II", "HP II"};

inline bool validRange(int32_t u, int32_t n) { return n > 0 && u >= 0 && u + n <= k_unitsPerBuffer; }

inline double secondsPerSample(const QV_ProcessBlock* pb)
{
    return qvSampleRateOf(pb).sps; // no rate yet: never divide by zero
}

// Value j of a modulation source's buffer; source 0 ("none") and indices the
// engine does not have read as 0.
inline float sourceValue(const QV_ProcessBlock* pb, int32_t source, int32_t j)
{
    if (pb->modBuffers == nullptr || source <= 0 || source >= pb->numModBuffers) return 0.0f;
    return qvModBuffer(pb, source)[j];
}

// Clamp written without branches, as the pitch path has always done it.
inline float clampPitch(float n, float lo)
{
    return (std::fabs(n - lo) + (160.0f + lo) - std::fabs(n - 160.0f)) * 0.5f;
}

// The modulated cutoff pitch of value j before clamping.
inline float pitchOf(const Params& p, const QV_ProcessBlock* pb, int32_t j)
{
    return p.fm1 * sourceValue(pb, p.fm1Source, j) + p.cutoff + 12.0f + p.fm2 * sourceValue(pb, p.fm2Source, j) +
           (sourceValue(pb, p.keySource, j) + 1.0f) * p.keyFollow * 0.64f;
}

// Cookbook biquad at the plain sample rate for the editor plot (shape 0
// low-pass, 1 band-pass, 2 high-pass; alpha relative to sin w): b0, b1, b2,
// a1, a2.
void plotBiquad(int shape, float hz, double sps, double alphaPerSin, float* c)
{
    double w = 2.0 * kPi * static_cast<double>(hz) * sps;
    w = std::clamp(w, 1e-6, 0.995 * kPi);
    const double sn = std::sin(w), cs = std::cos(w);
    const double alpha = sn * alphaPerSin;
    const double norm = 1.0 / (1.0 + alpha);
    double b0, b1, b2;
    switch (shape) {
    case 1:
        b0 = alpha;
        b1 = 0.0;
        b2 = -alpha;
        break;
    case 2:
        b0 = b2 = (1.0 + cs) * 0.5;
        b1 = -(1.0 + cs);
        break;
    default:
        b0 = b2 = (1.0 - cs) * 0.5;
        b1 = 1.0 - cs;
        break;
    }
    c[0] = static_cast<float>(b0 * norm);
    c[1] = static_cast<float>(b1 * norm);
    c[2] = static_cast<float>(b2 * norm);
    c[3] = static_cast<float>(-2.0 * cs * norm);
    c[4] = static_cast<float>((1.0 - alpha) * norm);
}

// The editor reads the plot words from its own thread while voices render:
// they are stored and read as relaxed atomics.
void storePlotBiquad(Voice& v, int shape, float hz, double sps, double alphaPerSin)
{
    float c[5];
    plotBiquad(shape, hz, sps, alphaPerSin, c);
    for (int i = 0; i < 5; ++i) std::atomic_ref<float>(v.plot[i]).store(c[i], std::memory_order_relaxed);
    std::atomic_ref<uint32_t> calls(v.plotCalls);
    calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// "LP I" family
// ---------------------------------------------------------------------------

// Low-pass section coefficients for angle w; alpha = sin w / alphaDiv.
inline void lowPassCoefficients(double w, double alphaDiv, double* c)
{
    const double w2 = w * w;
    const double sn =
        w * (1.0 - w2 * (0.1666666716337204 -
                         w2 * (0.008333333767950535 - w2 * (0.00019841270113829523 - w2 * 2.7557318844628753e-06))));
    const double cs =
        1.0 - w2 * (0.4999999963 - w2 * (0.0416666418 - w2 * (0.0013888397 - w2 * (2.47609e-05 - w2 * 2.605e-07))));
    const double alpha = sn / alphaDiv;
    const double norm = 1.0 / (1.0 + alpha);
    c[0] = (1.0 - cs) * 0.5 * norm;
    c[1] = (1.0 - cs) * norm;
    c[2] = c[0];
    c[3] = -2.0 * cs * norm;
    c[4] = (1.0 - alpha) * norm;
}

// Direct form I step on states x1, x2, y1, y2.
inline double biquad(const double* c, double* s, double x)
{
    const double y = c[0] * x + c[1] * s[0] + c[2] * s[1] - c[3] * s[2] - c[4] * s[3];
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return y;
}

constexpr double kDecimator[5] = {0.08578644148917823, 0.17157288297835646, 0.08578644148917823, -0.8284270990524096,
                                  0.1715728650091225};

// The drive stage on a gained section output vg (no drive: vg itself).
inline double saturate(double vg, double b, double P, double Q, double d, bool driven)
{
    if (!driven) return vg; // the blend would be vg + 0 * finite
    const double uu = std::clamp(P * vg + b, -1.0972, 1.0972);
    const double sv = ((1.6 - 0.2 * uu * uu - 0.4 * std::fabs(uu)) * uu - b) * Q;
    return vg + (sv - vg) * d;
}

// The 12 dB loop. The state lives in registers for the whole call, and the
// feedback terms are added last so that each step waits only for one multiply
// and one subtraction on the previous output (the filter is bound by that
// chain). Within a frame the coefficients hold still and the input is held
// for four steps, so the feed-forward sums of steps 2 to 4 share their terms.
// The decimator runs on the previous frame's saturated values, a chain of its
// own that overlaps the filter's.
template <typename AnglesOf>
void runLp12(LpState& s, int32_t values, AnglesOf& anglesOf, double resDiv, const float* in, float* out, double dt,
             double gc1, double gc2, double gc3, double gp1, double b, double P, double Q, double d, bool driven,
             double dcFactor, double& inEnergyOut, double& outEnergyOut, float& lastHz)
{
    double inEnergy = inEnergyOut, outEnergy = outEnergyOut; // kept in registers
    using QV_Simd::f64x2;
    using QV_Simd::splat2;
    double k0 = s.coef[0][0], k1 = s.coef[0][1], k2 = s.coef[0][2], k3 = s.coef[0][3], k4 = s.coef[0][4];
    double x1 = s.section[0][0], x2 = s.section[0][1], y1 = s.section[0][2], y2 = s.section[0][3];
    f64x2 prevSecA = {s.prevSection[0], s.prevSection[1]}, prevSecB = {s.prevSection[2], s.prevSection[3]};
    f64x2 prevSatA = {s.prevSaturated[0], s.prevSaturated[1]}, prevSatB = {s.prevSaturated[2], s.prevSaturated[3]};
    double dx1 = s.decimation[0], dx2 = s.decimation[1], dy1 = s.decimation[2], dy2 = s.decimation[3];
    double dcIn = s.dcIn, dcOut = s.dcOut;
    constexpr double e0 = kDecimator[0], e1 = kDecimator[1], e2 = kDecimator[2], e3 = kDecimator[3], e4 = kDecimator[4];
    const f64x2 E0 = splat2(e0), E1 = splat2(e1), E2 = splat2(e2);

    // The cutoff angles of all values first: a chain of its own, off the
    // frame loop's.
    double angles[k_modValuesPerBuffer];
    lastHz = anglesOf(angles);

    double lastW = std::numeric_limits<double>::quiet_NaN();
    double t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    int32_t frame = 0;
    for (int32_t j = 0; j < values; ++j) {
        const double w = angles[j];
        if (!(w == lastW)) {
            lastW = w;
            double c[5];
            lowPassCoefficients(w, resDiv, c);
            t0 = c[0];
            t1 = c[1];
            t2 = c[2];
            t3 = c[3];
            t4 = c[4];
        }
        const double d0 = (t0 - k0) * 0.25, d1 = (t1 - k1) * 0.25, d2 = (t2 - k2) * 0.25, d3 = (t3 - k3) * 0.25,
                     d4 = (t4 - k4) * 0.25;

        for (int f = 0; f < 4; ++f, ++frame) {
            const double x = in[frame];
            inEnergy += x * x;
            const double t = frame * dt;
            const double g = ((t * gc3 + gc2) * t + gc1) * t + gp1;
            const double h = x * 0.25;

            k0 += d0;
            k1 += d1;
            k2 += d2;
            k3 += d3;
            k4 += d4;
            const double a01 = k0 * h + k1 * h;
            const double A0 = k0 * h + k1 * x1 + k2 * x2;
            const double A1 = a01 + k2 * x1;
            const double A2 = a01 + k2 * h;
            const double s0 = (A0 - k4 * y2) - k3 * y1;
            const double s1 = (A1 - k4 * y1) - k3 * s0;
            const double s2 = (A2 - k4 * s0) - k3 * s1;
            const double s3 = (A2 - k4 * s1) - k3 * s2;
            x1 = x2 = h;
            y2 = s2;
            y1 = s3;
            const double sum = ((s0 + s1) + s2) + s3;
            outEnergy += sum * sum;

            // Saturate the previous frame's section outputs.
            f64x2 satA, satB;
            if (driven) {
                double v[4] = {prevSecA[0], prevSecA[1], prevSecB[0], prevSecB[1]};
                for (double& e : v) e = saturate(e * g, b, P, Q, d, true);
                satA = f64x2{v[0], v[1]};
                satB = f64x2{v[2], v[3]};
            } else {
                satA = prevSecA * splat2(g);
                satB = prevSecB * splat2(g);
            }

            // Decimate the previous frame's saturated values: the feed-forward
            // sums two at a time, then the feedback chain.
            const f64x2 ffA = E0 * prevSatA + E1 * f64x2{dx1, prevSatA[0]} + E2 * f64x2{dx2, dx1};
            const f64x2 ffB = E0 * prevSatB + E1 * f64x2{prevSatA[1], prevSatB[0]} + E2 * prevSatA;
            const double q0 = (ffA[0] - e4 * dy2) - e3 * dy1;
            const double q1 = (ffA[1] - e4 * dy1) - e3 * q0;
            const double q2 = (ffB[0] - e4 * q0) - e3 * q1;
            const double q3 = (ffB[1] - e4 * q1) - e3 * q2;
            dx1 = prevSatB[1];
            dx2 = prevSatB[0];
            dy1 = q3;
            dy2 = q2;

            prevSecA = f64x2{s0, s1};
            prevSecB = f64x2{s2, s3};
            prevSatA = satA;
            prevSatB = satB;

            const double vv = q3 * 4.0;
            const double o = vv - dcIn + dcFactor * dcOut;
            dcIn = vv;
            dcOut = o;
            out[frame] = static_cast<float>(o);
        }
    }
    s.coef[0][0] = k0;
    s.coef[0][1] = k1;
    s.coef[0][2] = k2;
    s.coef[0][3] = k3;
    s.coef[0][4] = k4;
    s.section[0][0] = x1;
    s.section[0][1] = x2;
    s.section[0][2] = y1;
    s.section[0][3] = y2;
    s.prevSection[0] = prevSecA[0];
    s.prevSection[1] = prevSecA[1];
    s.prevSection[2] = prevSecB[0];
    s.prevSection[3] = prevSecB[1];
    s.prevSaturated[0] = prevSatA[0];
    s.prevSaturated[1] = prevSatA[1];
    s.prevSaturated[2] = prevSatB[0];
    s.prevSaturated[3] = prevSatB[1];
    s.decimation[0] = dx1;
    s.decimation[1] = dx2;
    s.decimation[2] = dy1;
    s.decimation[3] = dy2;
    s.dcIn = dcIn;
    s.dcOut = dcOut;
    inEnergyOut = inEnergy;
    outEnergyOut = outEnergy;
}

// What one call of the "LP I" family takes from the parameters and the
// rate: the same for every voice of the call.
struct LpCall
{
    double sps, resDiv, b, P, Q, d, dt, dcFactor;
    bool driven;
    int32_t firstValue, values, frames;
};

LpCall lpCallOf(const Params& p, const QV_ProcessBlock* pb, int32_t u, int32_t n)
{
    LpCall k{};
    k.sps = secondsPerSample(pb);
    // Per call: resonance, saturation shape and drive.
    const double r = std::clamp(static_cast<double>(p.resonance) * 0.01, 0.0, 0.98);
    k.resDiv = 200.0 * r * r * r * r + 1.0;
    const double G = static_cast<double>(p.gain) * 0.02;
    k.b = std::min(1.0, (G + 1.0) * static_cast<double>(p.bias) * 0.01);
    k.d = static_cast<double>(p.drive) * 0.01;
    k.P = (k.b + 1.0 + k.d) * (G + 3.0);
    // P is 0 only with no drive, where the saturated value is not used:
    // keep Q finite so the blend stays a plain 0 * finite.
    k.Q = k.P > 0.0 ? (k.b + 1.3) / k.P : 0.0;
    k.driven = k.d != 0.0;
    k.firstValue = k_modValuesPerUnit * u;
    k.values = k_modValuesPerUnit * n;
    k.frames = k_blockFrames * n;
    k.dt = 1.0 / static_cast<double>(k.frames);
    k.dcFactor = 1.0 - 126.0 * k.sps;
    return k;
}

// The cutoff angle of value j of the call, for the voice whose buffers pb holds.
inline double lpAngle(const Params& p, const QV_ProcessBlock* pb, const LpCall& k, int32_t j, float* hz)
{
    const float f = QV_STD::fastNoteToHz(clampPitch(pitchOf(p, pb, k.firstValue + j), 36.0f));
    *hz = f;
    return kPi * static_cast<double>(f) * k.sps * 0.5;
}

const float kZeros[k_modValuesPerBuffer] = {};

// A modulation source's values over the call; "none" (0) and unknown
// indices read zeros, as sourceValue does.
inline const float* sourceValues(const QV_ProcessBlock* pb, int32_t source, const LpCall& k)
{
    if (pb->modBuffers == nullptr || source <= 0 || source >= pb->numModBuffers) return kZeros;
    return qvModBuffer(pb, source) + k.firstValue;
}

// lpAngle of every value of the call, the pitches four at a time; answers
// the last value's cutoff in hertz.
float lpAngles(const Params& p, const QV_ProcessBlock* pb, const LpCall& k, double* angles)
{
    using QV_Simd::f32x4;
    using QV_Simd::load4;
    const float* fm1 = sourceValues(pb, p.fm1Source, k);
    const float* fm2 = sourceValues(pb, p.fm2Source, k);
    const float* key = sourceValues(pb, p.keySource, k);
    float hz[k_modValuesPerBuffer];
    for (int32_t j = 0; j < k.values; j += 4) {
        const f32x4 pitch = p.fm1 * load4(fm1 + j) + p.cutoff + 12.0f + p.fm2 * load4(fm2 + j) +
                            (load4(key + j) + 1.0f) * p.keyFollow * 0.64f;
        const f32x4 n = (QV_Simd::abs4(pitch - 36.0f) + (160.0f + 36.0f) - QV_Simd::abs4(pitch - 160.0f)) * 0.5f;
        QV_Simd::store4(hz + j, QV_STD::fastNoteToHzx4(n));
    }
    for (int32_t j = 0; j < k.values; ++j) angles[j] = kPi * static_cast<double>(hz[j]) * k.sps * 0.5;
    return hz[k.values - 1];
}

// A voice's start: cleared states, the click, and the first value's
// coefficients rather than a glide in from zero.
template <int Stages>
void lpBegin(Voice& v, const Params& p, const QV_ProcessBlock* pb, const LpCall& k)
{
    if (v.resetRequest == 0) return;
    LpState& s = v.lp;
    std::memset(&s, 0, sizeof s);
    for (double& g : s.gains) g = 1.0;
    s.inLevel = s.outLevel = 1.0;
    const double click = 0.02 * static_cast<double>(p.click);
    if (Stages == 1) {
        s.section[0][2] = click;
    } else {
        s.section[0][2] = s.section[0][3] = click;
        s.section[0][0] = -click;
    }
    float hz;
    const double w = lpAngle(p, pb, k, 0, &hz);
    lowPassCoefficients(w, k.resDiv, s.coef[0]);
    lowPassCoefficients(w, 1.0, s.coef[1]);
    v.resetRequest = 0;
}

// The auto-gain curve over the call, from the gain history p0..p3.
struct GainCurve
{
    double c1, c2, c3, p1;
};

GainCurve gainCurveOf(const LpState& s)
{
    const double p0 = s.gains[0], p1 = s.gains[1], p2 = s.gains[2], p3 = s.gains[3];
    const double c1 = (p2 - p0) * 0.5;
    const double c3 = 2.0 * (p1 - p2) + c1 + (p3 - p1) * 0.5;
    const double c2 = -(c3 + (p1 - p2) + c1);
    return {c1, c2, c3, p1};
}

// Levels, the next auto-gain target and the plot after a call; a non-finite
// input sample would stay in the states for good: start again silently on
// the next call and drop what this call made.
template <int Stages>
void lpEnd(Voice& v, const LpCall& k, double inEnergy, double outEnergy, float lastHz, float* out)
{
    LpState& s = v.lp;
    const double frameCount = static_cast<double>(k.frames);
    s.outLevel = ((std::sqrt(outEnergy / frameCount) - s.outLevel) * 0.01 + s.outLevel) * 0.999;
    s.inLevel = ((std::sqrt(inEnergy / frameCount) - s.inLevel) * 0.01 + s.inLevel) * 0.999;
    double targetGain;
    if (Stages == 1)
        targetGain = (s.inLevel == 0.0 || s.outLevel == 0.0) ? 1.0 : std::min(1.0, s.inLevel / s.outLevel);
    else
        targetGain = (s.inLevel < 0.01 || s.outLevel < 0.01) ? 1.0 : std::min(1.0, s.inLevel / s.outLevel);
    s.gains[0] = s.gains[1];
    s.gains[1] = s.gains[2];
    s.gains[2] = s.gains[3];
    s.gains[3] = targetGain;

    storePlotBiquad(v, 0, lastHz, k.sps, 1.0 / k.resDiv);

    if (!std::isfinite(s.dcOut) || !std::isfinite(s.outLevel) || !std::isfinite(s.inLevel) ||
        !std::isfinite(s.section[Stages > 1 ? 1 : 0][2])) {
        v.resetRequest = 2;
        std::fill(out, out + k.frames, 0.0f);
    }
}

// The 12 dB loop of runLp12 for four voices side by side, lane k with voice
// k's states, input and output, the per-call values of the call shared. Every
// lane computes the scalar loop's expressions in the same order, so each voice
// gets the bits it would get alone.
struct Lp12Lane
{
    LpState* s;
    const float* in;
    float* out;
    const double* angles; // the call's cutoff angles
    GainCurve gain;
    double inEnergy, outEnergy;
};

// The lane helpers pass vectors of four doubles by value only inside the
// loops they are built into, never across a library's interface, so the
// compiler's note on how such values are passed without AVX does not apply
// (it comes at the end of the file, where the loops are built).
#pragma GCC diagnostic ignored "-Wpsabi"
// V holds L doubles, one voice in each lane.
template <class V, int L>
inline V loadLanes(const double* x)
{
    V v;
    std::memcpy(&v, x, sizeof v);
    return v;
}

template <class V, int L>
QV_SIMD_CLONES void runLp12Lanes(Lp12Lane* lanes, const LpCall& k)
{
    auto gather = [&](auto field) {
        double x[L];
        for (int l = 0; l < L; ++l) x[l] = field(*lanes[l].s);
        return loadLanes<V, L>(x);
    };
    V K[5], prevSec[4], prevSat[4];
    for (int c = 0; c < 5; ++c) K[c] = gather([c](const LpState& x) { return x.coef[0][c]; });
    V X1 = gather([](const LpState& x) { return x.section[0][0]; });
    V X2 = gather([](const LpState& x) { return x.section[0][1]; });
    V Y1 = gather([](const LpState& x) { return x.section[0][2]; });
    V Y2 = gather([](const LpState& x) { return x.section[0][3]; });
    for (int i = 0; i < 4; ++i) {
        prevSec[i] = gather([i](const LpState& x) { return x.prevSection[i]; });
        prevSat[i] = gather([i](const LpState& x) { return x.prevSaturated[i]; });
    }
    V DX1 = gather([](const LpState& x) { return x.decimation[0]; });
    V DX2 = gather([](const LpState& x) { return x.decimation[1]; });
    V DY1 = gather([](const LpState& x) { return x.decimation[2]; });
    V DY2 = gather([](const LpState& x) { return x.decimation[3]; });
    V dcIn = gather([](const LpState& x) { return x.dcIn; });
    V dcOut = gather([](const LpState& x) { return x.dcOut; });
    double gc[4][L];
    for (int l = 0; l < L; ++l) {
        gc[0][l] = lanes[l].gain.c1;
        gc[1][l] = lanes[l].gain.c2;
        gc[2][l] = lanes[l].gain.c3;
        gc[3][l] = lanes[l].gain.p1;
    }
    const V GC1 = loadLanes<V, L>(gc[0]), GC2 = loadLanes<V, L>(gc[1]), GC3 = loadLanes<V, L>(gc[2]),
            GP1 = loadLanes<V, L>(gc[3]);
    const double e0 = kDecimator[0], e1 = kDecimator[1], e2 = kDecimator[2], e3 = kDecimator[3], e4 = kDecimator[4];
    V inEnergy = V{} + 0.0, outEnergy = V{} + 0.0;

    double lastW[L], target[5][L] = {};
    for (int l = 0; l < L; ++l) lastW[l] = std::numeric_limits<double>::quiet_NaN();
    int32_t frame = 0;
    for (int32_t j = 0; j < k.values; ++j) {
        for (int l = 0; l < L; ++l) {
            const double w = lanes[l].angles[j];
            if (!(w == lastW[l])) {
                lastW[l] = w;
                double c[5];
                lowPassCoefficients(w, k.resDiv, c);
                for (int i = 0; i < 5; ++i) target[i][l] = c[i];
            }
        }
        V D[5];
        for (int i = 0; i < 5; ++i) D[i] = (loadLanes<V, L>(target[i]) - K[i]) * 0.25;

        for (int f = 0; f < 4; ++f, ++frame) {
            double xs[L];
            for (int l = 0; l < L; ++l) xs[l] = lanes[l].in[frame];
            const V x = loadLanes<V, L>(xs);
            inEnergy += x * x;
            const double t = frame * k.dt;
            const V g = ((GC3 * t + GC2) * t + GC1) * t + GP1;
            const V h = x * 0.25;

            for (int i = 0; i < 5; ++i) K[i] += D[i];
            const V a01 = K[0] * h + K[1] * h;
            const V A0 = K[0] * h + K[1] * X1 + K[2] * X2;
            const V A1 = a01 + K[2] * X1;
            const V A2 = a01 + K[2] * h;
            const V s0 = (A0 - K[4] * Y2) - K[3] * Y1;
            const V s1 = (A1 - K[4] * Y1) - K[3] * s0;
            const V s2 = (A2 - K[4] * s0) - K[3] * s1;
            const V s3 = (A2 - K[4] * s1) - K[3] * s2;
            X1 = X2 = h;
            Y2 = s2;
            Y1 = s3;
            const V sum = ((s0 + s1) + s2) + s3;
            outEnergy += sum * sum;

            // Saturate the previous frame's section outputs.
            V sat[4];
            for (int i = 0; i < 4; ++i) sat[i] = prevSec[i] * g;
            if (k.driven)
                for (int i = 0; i < 4; ++i)
                    for (int l = 0; l < L; ++l) sat[i][l] = saturate(sat[i][l], k.b, k.P, k.Q, k.d, true);

            // Decimate the previous frame's saturated values.
            const V ff0 = prevSat[0] * e0 + DX1 * e1 + DX2 * e2;
            const V ff1 = prevSat[1] * e0 + prevSat[0] * e1 + DX1 * e2;
            const V ff2 = prevSat[2] * e0 + prevSat[1] * e1 + prevSat[0] * e2;
            const V ff3 = prevSat[3] * e0 + prevSat[2] * e1 + prevSat[1] * e2;
            const V q0 = (ff0 - DY2 * e4) - DY1 * e3;
            const V q1 = (ff1 - DY1 * e4) - q0 * e3;
            const V q2 = (ff2 - q0 * e4) - q1 * e3;
            const V q3 = (ff3 - q1 * e4) - q2 * e3;
            DX1 = prevSat[3];
            DX2 = prevSat[2];
            DY1 = q3;
            DY2 = q2;

            prevSec[0] = s0;
            prevSec[1] = s1;
            prevSec[2] = s2;
            prevSec[3] = s3;
            for (int i = 0; i < 4; ++i) prevSat[i] = sat[i];

            const V vv = q3 * 4.0;
            const V o = (vv - dcIn) + dcOut * k.dcFactor;
            dcIn = vv;
            dcOut = o;
            for (int l = 0; l < L; ++l) lanes[l].out[frame] = static_cast<float>(o[l]);
        }
    }
    for (int l = 0; l < L; ++l) {
        LpState& s = *lanes[l].s;
        for (int c = 0; c < 5; ++c) s.coef[0][c] = K[c][l];
        s.section[0][0] = X1[l];
        s.section[0][1] = X2[l];
        s.section[0][2] = Y1[l];
        s.section[0][3] = Y2[l];
        for (int i = 0; i < 4; ++i) {
            s.prevSection[i] = prevSec[i][l];
            s.prevSaturated[i] = prevSat[i][l];
        }
        s.decimation[0] = DX1[l];
        s.decimation[1] = DX2[l];
        s.decimation[2] = DY1[l];
        s.decimation[3] = DY2[l];
        s.dcIn = dcIn[l];
        s.dcOut = dcOut[l];
        lanes[l].inEnergy = inEnergy[l];
        lanes[l].outEnergy = outEnergy[l];
    }
}

template <int Stages>
void processLpI(const int32_t* start, const int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (start == nullptr || count == nullptr || entry == nullptr || pb == nullptr || pb->audioBuffers == nullptr)
        return;
    const int32_t u = *start, n = *count;
    if (!validRange(u, n) || entry->voiceData == nullptr || entry->parameterBlock == nullptr) return;
    Voice& v = qvEntryVoice<Voice>(entry);
    const Params& p = qvEntryParams<const Params>(entry);
    LpState& s = v.lp;
    const LpCall k = lpCallOf(p, pb, u, n);
    const int32_t values = k.values;
    const double resDiv = k.resDiv, b = k.b, P = k.P, Q = k.Q, d = k.d, dt = k.dt, dcFactor = k.dcFactor;
    const bool driven = k.driven;
    auto angleOf = [&](int32_t j, float* hz) { return lpAngle(p, pb, k, j, hz); };
    auto anglesOf = [&](double* angles) { return lpAngles(p, pb, k, angles); };

    lpBegin<Stages>(v, p, pb, k);

    const float* in = qvAudioBuffer(pb, entry->inputBuffer) + k_blockFrames * u;
    float* out = qvAudioBuffer(pb, entry->outputBuffer) + k_blockFrames * u;

    const GainCurve gc = gainCurveOf(s);
    const double c1 = gc.c1, c2 = gc.c2, c3 = gc.c3, p1 = gc.p1;

    double inEnergy = 0.0, outEnergy = 0.0;
    float lastHz = 0.0f;
    // Without modulation the angle stands still: design only when it moves.
    double lastW = std::numeric_limits<double>::quiet_NaN();
    double target[2][5] = {};
    if constexpr (Stages == 1)
        runLp12(s, values, anglesOf, resDiv, in, out, dt, c1, c2, c3, p1, b, P, Q, d, driven, dcFactor, inEnergy,
                outEnergy, lastHz);
    else
        for (int32_t j = 0, frame = 0; j < values; ++j) {
            double step[2][5];
            const double w = angleOf(j, &lastHz);
            if (!(w == lastW)) {
                lastW = w;
                lowPassCoefficients(w, resDiv, target[0]);
                lowPassCoefficients(w, 1.0, target[1]);
            }
            for (int kk = 0; kk < 2; ++kk)
                for (int c = 0; c < 5; ++c) step[kk][c] = (target[kk][c] - s.coef[kk][c]) * 0.125;

            for (int f = 0; f < 4; ++f, ++frame) {
                const double x = in[frame];
                inEnergy += x * x;
                const double t = frame * dt;
                const double g = ((t * c3 + c2) * t + c1) * t + p1;
                const double held = x * 0.25;

                double sec[4];
                double sum = 0.0;
                for (int kk = 0; kk < 4; ++kk) {
                    if (kk == 0 || kk == 2) {
                        for (int st = 0; st < 2; ++st)
                            for (int c = 0; c < 5; ++c) s.coef[st][c] += step[st][c];
                    }
                    double y = biquad(s.coef[0], s.section[0], held);
                    y = biquad(s.coef[1], s.section[1], y);
                    sec[kk] = y;
                    sum += y;
                }
                outEnergy += sum * sum;

                double sat[4];
                for (int kk = 0; kk < 4; ++kk) sat[kk] = saturate(sec[kk] * g, b, P, Q, d, driven);
                const double* decCoef = Stages == 3 ? s.coef[1] : kDecimator;
                double dec = 0.0;
                for (int kk = 0; kk < 4; ++kk) dec = biquad(decCoef, s.decimation, sat[kk]);
                const double vv = dec * 4.0;
                const double o = vv - s.dcIn + dcFactor * s.dcOut;
                s.dcIn = vv;
                s.dcOut = o;
                out[frame] = static_cast<float>(o);
            }
        }

    lpEnd<Stages>(v, k, inEnergy, outEnergy, lastHz, out);
}

// "LP I 12dB" for up to four voices in lanes; a call whose voices do not share
// one parameter block or lack their buffers renders voice by voice.
void processLp12Lanes(int32_t u, int32_t n, QV_CircuitEntry* const* entries, QV_ProcessBlock* const* pbs, int32_t count)
{
    bool together = count >= 2 && count <= 4 && validRange(u, n);
    for (int32_t l = 0; l < count && together; ++l)
        together = entries[l] && pbs[l] && pbs[l]->audioBuffers && entries[l]->voiceData &&
                   entries[l]->parameterBlock == entries[0]->parameterBlock && entries[0]->parameterBlock;
    if (!together) {
        for (int32_t l = 0; l < count; ++l) {
            int32_t s = u, c = n;
            processLpI<1>(&s, &c, entries[l], pbs[l]);
        }
        return;
    }
    const Params& p = qvEntryParams<const Params>(entries[0]);
    const LpCall k = lpCallOf(p, pbs[0], u, n);

    // A third voice's pass partner runs on a copy of the first voice's states,
    // into a scratch output.
    Voice spare;
    float spareOut[k_bufferFrames];
    double angles[4][k_modValuesPerBuffer];
    float lastHz[4] = {};
    Lp12Lane lanes[4];
    for (int32_t l = 0; l < count; ++l) {
        Voice& v = qvEntryVoice<Voice>(entries[l]);
        lpBegin<1>(v, p, pbs[l], k);
        lastHz[l] = lpAngles(p, pbs[l], k, angles[l]);
        lanes[l] = {&v.lp,
                    qvAudioBuffer(pbs[l], entries[l]->inputBuffer) + k_blockFrames * u,
                    qvAudioBuffer(pbs[l], entries[l]->outputBuffer) + k_blockFrames * u,
                    angles[l],
                    gainCurveOf(v.lp),
                    0.0,
                    0.0};
    }
    if (count == 3) {
        std::memcpy(static_cast<void*>(&spare), &qvEntryVoice<Voice>(entries[0]), sizeof spare);
        for (int32_t l = count; l < 4; ++l) {
            lanes[l] = lanes[0];
            lanes[l].s = &spare.lp;
            lanes[l].out = spareOut;
        }
    }
    // Two voices per pass with 16-byte vectors: four would need more registers
    // than there are; 32-byte vectors hold four in as many.
#ifdef QV_SIMD_WIDE
    if (count > 2 && QV_Simd::haveWide())
        runLp12Lanes<QV_Simd::f64x4, 4>(lanes, k);
    else
#endif
    {
        runLp12Lanes<QV_Simd::f64x2, 2>(lanes, k);
        if (count > 2) runLp12Lanes<QV_Simd::f64x2, 2>(lanes + 2, k);
    }
    for (int32_t l = 0; l < count; ++l)
        lpEnd<1>(qvEntryVoice<Voice>(entries[l]), k, lanes[l].inEnergy, lanes[l].outEnergy, lastHz[l], lanes[l].out);
}

// ---------------------------------------------------------------------------
// "II" family
// ---------------------------------------------------------------------------

inline float taylorSinF(float x)
{
    const float x2 = x * x;
    return x * (1.0f - x2 * (0.16666667f - x2 * (0.008333334f - x2 * (0.0001984127f - x2 * 2.7557319e-06f))));
}

// Tap 0 low, 1 band, 2 high.
template <int Tap>
void processII(const int32_t* start, const int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (start == nullptr || count == nullptr || entry == nullptr || pb == nullptr || pb->audioBuffers == nullptr)
        return;
    const int32_t u = *start, n = *count;
    if (!validRange(u, n) || entry->voiceData == nullptr || entry->parameterBlock == nullptr) return;
    Voice& v = qvEntryVoice<Voice>(entry);
    const Params& p = qvEntryParams<const Params>(entry);
    IIState& s = v.ii;
    const double sps = secondsPerSample(pb);

    const float x = std::clamp(p.resonance * 0.0075f, 1e-08f, 0.75f);
    const float D = std::min(1.0f - std::sqrt(x), 2.0f); // 1 - (x^2)^(1/4)
    const float c = p.resonance * 0.00999f + 1e-05f;

    if (v.resetRequest != 0) {
        std::memset(&s, 0, sizeof s);
        if (v.resetRequest == 1) {
            const float click = 0.02f * p.click;
            s.low1 = click;
            s.in2 = -click;
        }
        v.resetRequest = 0;
    }

    const float* in = qvAudioBuffer(pb, entry->inputBuffer) + k_blockFrames * u;
    const float* fmIn = qvAudioBuffer(pb, entry->inputBuffer + 1) + k_blockFrames * u;
    float* out = qvAudioBuffer(pb, entry->outputBuffer) + k_blockFrames * u;

    const int32_t firstValue = k_modValuesPerUnit * u;
    const int32_t values = k_modValuesPerUnit * n;
    const float spsF = static_cast<float>(sps);
    constexpr float kPiF = 3.14159265358979f;
    float lastHz = 0.0f, lastQ = 1.0f;
    int32_t frame = 0;
    for (int32_t j = 0; j < values; ++j) {
        const float N = clampPitch(pitchOf(p, pb, firstValue + j) + p.oscFm * 0.07f * s.fmSmooth, 24.0f);
        const float hz = QV_STD::fastNoteToHz(N);
        const float w = kPiF * hz * spsF * 0.5f;
        const float F = std::min(2.0f * taylorSinF(w), 0.499999f);
        const float q = std::min(2.0f / F - F * 0.5f, D);
        lastHz = hz;
        lastQ = q;

        float fmSum = 0.0f;
        for (int f = 0; f < 4; ++f, ++frame) {
            fmSum += fmIn[frame];
            const float xin = 0.1f * in[frame];

            float tap1 = 0.0f;
            for (int h = 0; h < 2; ++h) {
                s.low1 += F * s.band1;
                const float high = xin - q * s.band1 - s.low1;
                s.band1 += high * F;
                tap1 += Tap == 0 ? s.low1 : (Tap == 1 ? s.band1 : high);
            }
            s.band1 -= 0.0001f * s.band1 * s.band1 * s.band1;

            const float in2 = s.in2;
            float tap2 = 0.0f;
            for (int h = 0; h < 2; ++h) {
                s.low2 += F * s.band2;
                const float high = in2 - q * s.band2 - s.low2;
                s.band2 += high * F;
                tap2 += Tap == 0 ? s.low2 : (Tap == 1 ? s.band2 : high);
            }
            s.band2 -= 0.0001f * s.band2 * s.band2 * s.band2;

            s.level = 0.9f * s.level + 0.1f * s.prevBand2;
            s.prevBand2 = s.band2;
            s.in2 = tap1 * 0.5f;
            out[frame] = (tap2 * 0.5f / (std::fabs(s.level) * c * 5.0f + 1.0f)) * 10.0f;
        }
        s.fmSmooth = 0.9f * s.fmSmooth + 0.1f * fmSum;
    }

    storePlotBiquad(v, Tap, lastHz, sps, 0.5 * static_cast<double>(lastQ));

    if (!std::isfinite(s.low2) || !std::isfinite(s.band2) || !std::isfinite(s.in2) || !std::isfinite(s.level) ||
        !std::isfinite(s.fmSmooth)) {
        v.resetRequest = 2;
        std::fill(out, out + k_blockFrames * n, 0.0f);
    }
}

// The plot biquad of the parameters alone, as the type's process function
// stores it for a voice without modulation (key follow at the middle key):
// the plot of a silent instrument follows the knobs.
void parameterPlotBiquad(const Params& p, double sps, float* c)
{
    const float pitch = p.cutoff + 12.0f + p.keyFollow * 0.64f;
    const int32_t type = std::clamp(p.type, 0, 5);
    if (type < QV_RBJs::k_typeLpII) {
        const double r = std::clamp(static_cast<double>(p.resonance) * 0.01, 0.0, 0.98);
        const double resDiv = 200.0 * r * r * r * r + 1.0;
        plotBiquad(0, QV_STD::fastNoteToHz(clampPitch(pitch, 36.0f)), sps, 1.0 / resDiv, c);
        return;
    }
    const float x = std::clamp(p.resonance * 0.0075f, 1e-08f, 0.75f);
    const float D = std::min(1.0f - std::sqrt(x), 2.0f);
    const float hz = QV_STD::fastNoteToHz(clampPitch(pitch, 24.0f));
    const float w = 3.14159265358979f * hz * static_cast<float>(sps) * 0.5f;
    const float F = std::min(2.0f * taylorSinF(w), 0.499999f);
    const float q = std::min(2.0f / F - F * 0.5f, D);
    plotBiquad(type - QV_RBJs::k_typeLpII, hz, sps, 0.5 * static_cast<double>(q), c);
}

// The parameter manager writes the parameter block from the audio thread as
// relaxed atomic words; the editor's plot reads it the same way, a word at a
// time (a value may be one block newer than its neighbour, which the plot
// shows for one frame at most).
Params loadParams(const Params& p)
{
    const auto f = [](const float& v) {
        return std::atomic_ref<float>(const_cast<float&>(v)).load(std::memory_order_relaxed);
    };
    const auto i = [](const int32_t& v) {
        return std::atomic_ref<int32_t>(const_cast<int32_t&>(v)).load(std::memory_order_relaxed);
    };
    Params out{};
    out.type = i(p.type);
    out.cutoff = f(p.cutoff);
    out.resonance = f(p.resonance);
    out.drive = f(p.drive);
    out.gain = f(p.gain);
    out.fm1 = f(p.fm1);
    out.fm1Source = i(p.fm1Source);
    out.fm2 = f(p.fm2);
    out.fm2Source = i(p.fm2Source);
    out.keyFollow = f(p.keyFollow);
    out.keySource = i(p.keySource);
    out.bias = f(p.bias);
    out.click = f(p.click);
    out.oscFm = f(p.oscFm);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

QV_RBJs::QV_RBJs(QV_ModuleOwner* owner_, const char* name_, int32_t points) : QV_AudioObject(owner_, name_)
{
    setupCounts(k_moduleAudio | k_moduleVoiceEvents | k_moduleSwitchable, kNumParameters, 1, 0, 0);
    plotPoints = std::clamp(points, 2, kMaxPlotPoints);

    plot = static_cast<PlotBlock*>(QV_MALLOC(sizeof(PlotBlock), 16));
    std::memset(static_cast<void*>(plot), 0, sizeof(PlotBlock));
    plot->kind = 2;
    plot->count = plotPoints;

    plotFrequencies = static_cast<float*>(QV_MALLOC(sizeof(float) * static_cast<size_t>(plotPoints), 16));
    const double step = std::log(1000.0) / (std::log(2.0) * static_cast<double>(plotPoints - 1));
    for (int32_t i = 0; i < plotPoints; ++i)
        plotFrequencies[i] = static_cast<float>(20.0 * std::pow(2.0, static_cast<double>(i) * step));
}

QV_RBJs::~QV_RBJs()
{
    QV_FREE(plot);
    QV_FREE(plotFrequencies);
}

int32_t QV_RBJs::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_RBJs::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_RBJs::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

int32_t QV_RBJs::getValueNames(int32_t local, const char** names)
{
    if (local != k_pType) return 0;
    if (names) *names = kTypeNames[0];
    return 6;
}

void* QV_RBJs::getParameterPointer(int32_t local)
{
    if (local == k_pPlot) return plot;
    Params* p = params();
    if (p == nullptr) return nullptr;
    switch (local) {
    case k_pType: return &p->type;
    case k_pCutoff: return &p->cutoff;
    case k_pResonance: return &p->resonance;
    case k_pDrive: return &p->drive;
    case k_pGain: return &p->gain;
    case k_pFm1: return &p->fm1;
    case k_pFm1Source: return &p->fm1Source;
    case k_pFm2: return &p->fm2;
    case k_pFm2Source: return &p->fm2Source;
    case k_pKeySource: return &p->keySource;
    case k_pKeyFollow: return &p->keyFollow;
    case k_pBias: return &p->bias;
    case k_pClick: return &p->click;
    case k_pOscFm: return &p->oscFm;
    default: return nullptr;
    }
}

QV_RBJs::Voice* QV_RBJs::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void* QV_RBJs::getParameterData(int32_t id)
{
    if (id != kPlotDataId) {
        QV_STD::debugPrint("QV_RBJs::getParameterData ( int id ) wrong id!!!|n");
        return nullptr;
    }
    QV_ProcessBlock* pb = owner ? owner->getProcessBlock() : nullptr;
    // The voice circuit moves the current voice on the audio thread.
    int32_t current = pb ? std::atomic_ref<int32_t>(pb->currentVoice).load(std::memory_order_relaxed) : 0;
    if (current < 0 || current >= voiceCount) current = 0;
    Voice* v = voice(current);
    float* time = nullptr;
    float* re = nullptr;
    float* im = nullptr;
    if (owner) owner->getFFTBuffers(&time, &re, &im);
    if (v == nullptr || time == nullptr || re == nullptr || im == nullptr) return plot;
    const double sps = qvSampleRateOf(pb).sps;

    // The current voice's biquad while it sounds, else the parameters'. A
    // voice sounds when its call count moved within the last 100 ms (readers
    // may ask several times between two audio blocks) or the plot has not
    // looked at it before.
    float c[5];
    const uint32_t calls = std::atomic_ref<uint32_t>(v->plotCalls).load(std::memory_order_relaxed);
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (current != plotVoiceSeen || calls != plotCallsSeen) plotMovedAt = now;
    const bool sounding = calls != 0 && now - plotMovedAt < 100;
    plotVoiceSeen = current;
    plotCallsSeen = calls;
    if (sounding) {
        for (int i = 0; i < 5; ++i) c[i] = std::atomic_ref<float>(v->plot[i]).load(std::memory_order_relaxed);
    } else if (const Params* p = params()) {
        parameterPlotBiquad(loadParams(*p), sps, c);
    } else {
        return plot;
    }

    // Impulse response of the biquad (direct form I, double).
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (int i = 0; i < kFftLength; ++i) {
        const double x = i == 0 ? 1.0 : 0.0;
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (!std::isfinite(y)) y = 0.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        time[i] = static_cast<float>(y);
    }
    owner->transformFFTBuffer(0);

    float* mag = plot->values;
    float* phase = plot->values + plotPoints;
    float largest = 0.0f;
    for (int32_t i = 0; i < plotPoints; ++i) {
        // Bins above the last one the spectrum has (low sample rates) show the last.
        const int k = std::clamp(static_cast<int>(plotFrequencies[i] * sps * kFftLength), 1, kFftLength / 2 - 1);
        const float r = re[k], m = im[k];
        mag[i] = std::sqrt(r * r + m * m);
        phase[i] = std::atan2(m, r) / (2.0f * 3.14159265358979f) + 0.5f;
        largest = std::max(largest, mag[i]);
    }
    if (largest > 0.0f) {
        const float scale = 1.0f / (1.05f * largest);
        for (int32_t i = 0; i < plotPoints; ++i) mag[i] *= scale;
    }
    plot->kind = 2;
    plot->count = plotPoints;
    return plot;
}

void QV_RBJs::voiceEvent(int32_t* index, int32_t* kind, float, float)
{
    if (index == nullptr || kind == nullptr || *kind != 1) return;
    if (Voice* v = voice(*index)) v->resetRequest = 1;
}

QV_LaneProcessFunction QV_RBJs::getLaneProcessFunction(QV_ProcessFunction scalar)
{
    return scalar == &processLp12 ? &processLp12Lanes : nullptr;
}

QV_ProcessFunction QV_RBJs::getProcessFunction(QV_ProcessBlock*)
{
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) v->resetRequest = 2;
    const Params* p = params();
    // A type written past the parameter manager is held to the six there are.
    currentType = std::clamp(p ? p->type : 0, 0, 5);
    switch (currentType) {
    case k_typeLp24: return &processLp24;
    case k_typeLp36: return &processLp36;
    case k_typeLpII: return &processLpII;
    case k_typeBpII: return &processBpII;
    case k_typeHpII: return &processHpII;
    default: return &processLp12;
    }
}

void QV_RBJs::reset()
{
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) v->resetRequest = 1;
}

void QV_RBJs::initProcessData(QV_ProcessBlock*)
{
    if (Voice* v = voice(0)) v->resetRequest = 1;
}

void QV_RBJs::processLp12(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processLpI<1>(s, c, e, pb);
}
void QV_RBJs::processLp24(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processLpI<2>(s, c, e, pb);
}
void QV_RBJs::processLp36(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processLpI<3>(s, c, e, pb);
}
void QV_RBJs::processLpII(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processII<0>(s, c, e, pb);
}
void QV_RBJs::processBpII(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processII<1>(s, c, e, pb);
}
void QV_RBJs::processHpII(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processII<2>(s, c, e, pb);
}
