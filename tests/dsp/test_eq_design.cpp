// The equalisers' pure DSP: fast exponentials, the F scale, the band designs,
// the ramped cascade, snapshot positions and the plot's spectrum sampling.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/QV_EqDesign.h"
#include "dsp/QV_FastMath.h"
#include "module/QV_RealFFT.h"

using namespace QV_EqDesign;

namespace {

// Pi in double precision, used for the reference designs and for the expected angular frequencies.
constexpr double kPi = 3.14159265358979323846;

// Checks fastDbToGain against a table: exactly 1 at 0 dB, a tiny positive gain still at -120 dB,
// exactly 0 from -120.5 dB down and for NaN, and at +24 dB the same base-2 curve with factor
// 0.16562499 that the low end follows.
TEST(EqFastMath, DbToGainTable)
{
    // One row of the table: the dB input, the expected gain and an absolute tolerance, where a
    // tolerance of 0 demands an exact result.
    struct Case
    {
        float dB;
        float gain;
        float tol;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1e-6f},
        {-6.0377f, 0.5f, 1e-4f},
        {-20.0f, 0.1007f, 2e-4f},
        {-60.0f, 0.00102f, 1e-5f},
        {-120.0f, 1.04e-6f, 1e-8f},
        {-120.5f, 0.0f, 0.0f},
        {-1000.0f, 0.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
        {24.0f, std::exp2(0.16562499f * 24.0f), 2e-3f},
    };
    // Every row is checked, and the failing dB value goes into the message so a bad row can be
    // found.
    for (const Case& c : cases) EXPECT_NEAR(QV_STD::fastDbToGain(c.dB), c.gain, c.tol) << "dB " << c.dB;
    // The factor is 0.16562499, not log2(10)/20: -20 dB is not exactly 0.1.
    EXPECT_GT(QV_STD::fastDbToGain(-20.0f), 0.1005f);
}

// Compares fastPow2 with the library exp2 as a ratio, so the 1.5e-4 bound is a relative error that
// holds at both 2^-30 and 2^30.
TEST(EqFastMath, Pow2FollowsExp2AndSaturates)
{
    // A step of 0.037 lands on few exact integers, so the fractional part of the exponent is
    // exercised across the whole range.
    for (float x = -30.0f; x <= 30.0f; x += 0.037f) {
        const double exact = std::exp2(static_cast<double>(x));
        EXPECT_NEAR(QV_STD::fastPow2(x) / exact, 1.0, 1.5e-4) << "x " << x;
    }
    // Integer powers come out exact.
    EXPECT_EQ(QV_STD::fastPow2(4.0f), 16.0f);
    // The integer cases return exact powers of two and are compared with ==, not with a tolerance.
    EXPECT_EQ(QV_STD::fastPow2(-2.0f), 0.25f);
    // Past the float exponent range the result saturates instead of wrapping.
    EXPECT_EQ(QV_STD::fastPow2(-200.0f), 0.0f);
    // Below the float exponent range the result is 0 and above it infinity, rather than a wrapped
    // exponent giving some unrelated finite value.
    EXPECT_TRUE(std::isinf(QV_STD::fastPow2(200.0f)));
    // NaN gives 0, the same as a very low input.
    EXPECT_EQ(QV_STD::fastPow2(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// The four-lane forms give each lane the scalar result bit for bit, at the
// saturation edges too: the voices in lanes rely on it.
TEST(EqFastMath, FourLaneFormsMatchScalarBits)
{
    // The hand-picked inputs sit on the exponent limits (-126, -127, 128) and just inside them,
    // with signed zero, NaN and infinity added, because those are where a vector path can differ
    // from the scalar one.
    std::vector<float> xs = {-126.0f,
                             -125.99f,
                             -127.0f,
                             127.99f,
                             128.0f,
                             500.0f,
                             -0.0f,
                             0.5f,
                             -0.5f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    // The sweep covers both saturation sides; the vector is then padded with 1.0 up to a multiple
    // of four so every group fills all lanes.
    for (float x = -140.0f; x <= 140.0f; x += 0.3711f) xs.push_back(x);
    while (xs.size() % 4) xs.push_back(1.0f);
    // Each group of four inputs goes through the four-lane forms once and then through the scalar
    // forms lane by lane.
    for (size_t i = 0; i < xs.size(); i += 4) {
        const QV_Simd::f32x4 x = {xs[i], xs[i + 1], xs[i + 2], xs[i + 3]};
        const QV_Simd::f32x4 pow = QV_STD::fastPow2x4(x);
        const QV_Simd::f32x4 hz = QV_STD::fastNoteToHzx4(x);
        for (int l = 0; l < 4; ++l) {
            // The results are compared as raw bits, because == would fail NaN against NaN and
            // would not tell +0 from -0.
            EXPECT_EQ(std::bit_cast<uint32_t>(pow[l]), std::bit_cast<uint32_t>(QV_STD::fastPow2(xs[i + l])))
                << "x " << xs[i + l];
            EXPECT_EQ(std::bit_cast<uint32_t>(hz[l]), std::bit_cast<uint32_t>(QV_STD::fastNoteToHz(xs[i + l])))
                << "note " << xs[i + l];
        }
    }
}

// F maps to Hz at 12 F per octave from 55 Hz: F 12 gives 110, and F 60 gives 55 * 2^5 = 1760
// exactly. F is clamped to 0..100, so -20 and NaN give 55 Hz.
TEST(EqDesign, FrequencyScaleTable)
{
    struct Case
    {
        float F;
        float hz;
        float tol;
    };
    const Case cases[] = {
        {0.0f, 55.0f, 1e-3f},
        {60.0f, 1760.0f, 0.0f},
        {100.0f, 17739.5f, 1.0f},
        {-20.0f, 55.0f, 1e-3f},
        {130.0f, 17739.5f, 1.0f},
        {12.0f, 110.0f, 0.02f},
        {std::numeric_limits<float>::quiet_NaN(), 55.0f, 1e-3f},
    };
    // Tolerances grow with the frequency, up to 1 Hz near 17.7 kHz.
    for (const Case& c : cases) EXPECT_NEAR(bandFrequencyHz(c.F), c.hz, c.tol) << "F " << c.F;
    // Exact equality here shows that F is clamped before the conversion, not only the resulting
    // frequency.
    EXPECT_EQ(bandFrequencyHz(130.0f), bandFrequencyHz(100.0f));
}

// The cookbook formulas in double precision with the library cosine and sine.
Coeffs referenceDesign(BandType type, double hz, double G, double Q, double rate)
{
    // w is the band's angular frequency in radians per sample.
    const double w = 2 * kPi * hz / rate, cw = std::cos(w), sw = std::sin(w);
    // A is the square root of the linear gain, 10^(G/40), with G clamped to +-24 dB just as the
    // design under test clamps it.
    const double A = std::pow(10.0, std::clamp(G, -24.0, 24.0) / 40.0);
    // The 0..100 Q parameter is scaled to 0..1 before it enters any of the formulas.
    const double q = Q * 0.01;
    double a0, a1, a2, b0, b1, b2;
    if (type == BandType::LowShelf || type == BandType::HighShelf) {
        // Shelf slope S runs from 0.41 at Q 0 to 1.41 at Q 100.
        const double S = q * q + 0.41;
        const double alpha = sw / 2 * std::sqrt((A + 1 / A) * (1 / S - 1) + 2);
        const double k = 2 * std::sqrt(A) * alpha;
        // One set of formulas serves both shelves: sgn flips the sign of the cosine and (A - 1)
        // terms, turning the low shelf into the high shelf.
        const double sgn = type == BandType::LowShelf ? 1.0 : -1.0;
        b0 = A * ((A + 1) - sgn * (A - 1) * cw + k);
        b1 = sgn * 2 * A * ((A - 1) - sgn * (A + 1) * cw);
        b2 = A * ((A + 1) - sgn * (A - 1) * cw - k);
        a0 = (A + 1) + sgn * (A - 1) * cw + k;
        a1 = -sgn * 2 * ((A - 1) + sgn * (A + 1) * cw);
        a2 = (A + 1) + sgn * (A - 1) * cw - k;
    } else if (type == BandType::Peak) {
        // The peak's bandwidth term is 6q^3 + 0.3535, so Q 0 gives 0.3535 and Q 100 gives 6.3535.
        const double alpha = sw / (2 * (6 * q * q * q + 0.3535));
        b0 = 1 + alpha * A;
        b1 = -2 * cw;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cw;
        a2 = 1 - alpha / A;
    } else {
        // The pass and band-pass filters use a steeper curve, 50q^3 + 0.3535, reaching 50.3535 at
        // Q 100.
        const double alpha = sw / (2 * (50 * q * q * q + 0.3535));
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
        if (type == BandType::LowPass) {
            // For the pass and band-pass types A scales only the numerator, so their gain setting
            // acts as a plain level change.
            b0 = b2 = A * (1 - cw) / 2;
            b1 = A * (1 - cw);
        } else if (type == BandType::HighPass) {
            b0 = b2 = A * (1 + cw) / 2;
            b1 = -A * (1 + cw);
        } else {
            b0 = A * sw / 2;
            b1 = 0;
            b2 = -b0;
        }
    }
    // Every coefficient is divided by a0, and a0 itself is not returned.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Runs thirteen hand-picked bands, covering all six types, at 44.1 kHz. The float design must
// match the double reference to a relative 1e-6, and to an absolute 1e-6 when a coefficient is
// below 1.
TEST(EqDesign, CoefficientsMatchDoublePrecisionReference)
{
    struct Case
    {
        BandType type;
        float F;
        float G;
        float Q;
    };
    const Case cases[] = {
        {BandType::LowShelf, 20, 9, 50},   {BandType::LowShelf, 45, -18, 0}, {BandType::HighShelf, 80, 12, 100},
        {BandType::HighShelf, 70, -6, 30}, {BandType::Peak, 40, 24, 25},     {BandType::Peak, 75, -24, 100},
        {BandType::Peak, 10, 3, 0},        {BandType::LowPass, 50, 0, 50},   {BandType::LowPass, 80, 6, 10},
        {BandType::BandPass, 30, -12, 80}, {BandType::BandPass, 65, 24, 25}, {BandType::HighPass, 55, 0, 40},
        {BandType::HighPass, 20, -3, 90},
    };
    const float rate = 44100.0f;
    for (const Case& c : cases) {
        // The design takes seconds per sample rather than the rate, and the reference takes the
        // rate together with the converted frequency.
        const Coeffs got = design(c.type, c.F, c.G, c.Q, 1.0f / rate);
        const Coeffs ref = referenceDesign(c.type, bandFrequencyHz(c.F), c.G, c.Q, rate);
        const double g[5] = {got.b0, got.b1, got.b2, got.a1, got.a2};
        const double r[5] = {ref.b0, ref.b1, ref.b2, ref.a1, ref.a2};
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(g[k], r[k], 1e-6 * std::max(1.0, std::fabs(r[k])))
                << "type " << int(c.type) << " F " << c.F << " coefficient " << k;
    }
}

// With 0 dB, A is 1, so the numerator equals the denominator. After dividing by a0 this leaves b0
// = 1, b1 = a1 and b2 = a2, for any F and for the arbitrary Q of 37.
TEST(EqDesign, ZeroGainShelvesAndPeaksAreIdentity)
{
    for (BandType t : {BandType::LowShelf, BandType::Peak, BandType::HighShelf})
        for (float F : {0.0f, 50.0f, 100.0f}) {
            const Coeffs c = design(t, F, 0.0f, 37.0f, 1.0f / 44100.0f);
            EXPECT_NEAR(c.b0, 1.0, 1e-12);
            EXPECT_NEAR(c.b1, c.a1, 1e-12);
            EXPECT_NEAR(c.b2, c.a2, 1e-12);
        }
    // Gains past +-24 dB (reachable through modulation) are designed as 24.
    const Coeffs hot = design(BandType::Peak, 50, 30, 50, 1.0f / 44100.0f);
    const Coeffs top = design(BandType::Peak, 50, 24, 50, 1.0f / 44100.0f);
    // The two designs are compared byte for byte, so the clamp must make 30 dB produce exactly the
    // 24 dB coefficients.
    EXPECT_EQ(std::memcmp(&hot, &top, sizeof hot), 0);
}

// Below about 35.5 kHz the top of the F scale lies past Nyquist; the design
// keeps the frequency under 0.49 of the rate so every band stays stable.
TEST(EqDesign, EveryBandStableAt32kHz)
{
    // All six band types are swept over the whole F range in steps of 2.5, at extreme and middle
    // gains and at four Q values.
    const BandType types[] = {BandType::LowShelf, BandType::Peak,     BandType::HighShelf,
                              BandType::LowPass,  BandType::BandPass, BandType::HighPass};
    for (BandType t : types)
        for (float F = 0; F <= 100; F += 2.5f)
            for (float G : {-24.0f, -6.0f, 0.0f, 12.0f, 24.0f})
                for (float Q : {0.0f, 25.0f, 50.0f, 100.0f}) {
                    // At 32 kHz the top of the F scale, 17739.5 Hz, lies above Nyquist at 16 kHz.
                    const Coeffs c = design(t, F, G, Q, 1.0f / 32000.0f);
                    // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
                    EXPECT_LT(std::fabs(c.a2), 1.0) << int(t) << " F " << F << " G " << G << " Q " << Q;
                    // Together with |a2| < 1, this is the stability triangle for a second-order
                    // denominator 1 + a1 z^-1 + a2 z^-2.
                    EXPECT_LT(std::fabs(c.a1), 1.0 + c.a2) << int(t) << " F " << F << " G " << G << " Q " << Q;
                }
    // At 44.1 kHz the top of the scale is untouched by the limit.
    EXPECT_NEAR(angularFrequency(100, 1.0f / 44100.0f), 2 * kPi * 17739.5 / 44100.0, 1e-4);
    // At 32 kHz the limit is 0.49 * 32000 = 15680 Hz, so F 100 comes out as 2 pi * 0.49 rad. At
    // 44.1 kHz the limit, 21609 Hz, lies above the scale's top.
    EXPECT_NEAR(angularFrequency(100, 1.0f / 32000.0f), 2 * kPi * 0.49, 1e-6);
}

// A band that only scales: b0 = k, everything else 0.
Coeffs gainOnly(double k) { return {k, 0, 0, 0, 0}; }

// The voice starts as four identity bands with output gain 1. Only band 0 is retargeted, to a gain
// of 2.
TEST(EqCascade, RampsCoefficientsPerFourFramesAndGainPerFrame)
{
    VoiceRecord<4> v{};
    for (BandRecord& b : v.bands) {
        b.b0 = 1.0;
        b.state[0][kY1] = 0.0;
    }
    v.h.outputGain = 1.0f;
    // Band 0 ramps from b0 = 1 to b0 = 2, and the other three bands stay at 1.
    const Coeffs target[4] = {gainOnly(2.0), gainOnly(1.0), gainOnly(1.0), gainOnly(1.0)};
    std::vector<float> in(16, 1.0f), out(16, 0.0f);
    const float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};

    // Sixteen frames of ones run through one channel in the serial arrangement, with output gain
    // target 1.
    runCascade<4, 1, Arrangement::Serial>(v, target, 1.0f, ins, outs, 16);
    // b0 moves a quarter of the distance every four frames, and the first group already takes a
    // step: frames 0-3 give 1.25, 4-7 give 1.5, 8-11 give 1.75 and 12-15 give 2.0.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], 1.0 + 0.25 * (i / 4 + 1), 1e-6) << "frame " << i;
    // At the end of the call the stored coefficient equals the target exactly, with no rounding
    // drift left from the steps.
    EXPECT_EQ(v.bands[0].b0, 2.0);

    // Output gain 1 -> 2 over one unit moves in 16 steps.
    const Coeffs flat[4] = {gainOnly(1.0), gainOnly(1.0), gainOnly(1.0), gainOnly(1.0)};
    // b0 is put back to 1 so that the flat target set causes no coefficient ramp and only the
    // output gain moves.
    v.bands[0].b0 = 1.0;
    runCascade<4, 1, Arrangement::Serial>(v, flat, 2.0f, ins, outs, 16);
    // The gain moves by 1/16 every frame, starting at frame 0: frame 0 gives 1.0625 and frame 15
    // gives 2.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], 1.0 + (i + 1) / 16.0, 1e-5) << "frame " << i;
    // The stored output gain lands on the target exactly.
    EXPECT_EQ(v.h.outputGain, 2.0f);
}

// Every band starts with wrong coefficients, a low gain and states of 3.0, as if the filters were
// ringing. The recompute flag is set on the voice header.
TEST(EqCascade, RecomputeSnapsAndClearsStates)
{
    VoiceRecord<4> v{};
    for (BandRecord& b : v.bands) {
        b.b0 = 0.5;
        b.a1 = -0.9;
        for (auto& ch : b.state)
            for (double& s : ch) s = 3.0; // a ringing filter
    }
    v.h.outputGain = 0.1f;
    v.h.recompute = 1;
    // Band 0's target is 1 / (1 - 0.5 z^-1), since a1 = -0.5. The other three bands are unity
    // gain.
    const Coeffs target[4] = {{1, 0, 0, -0.5, 0}, gainOnly(1), gainOnly(1), gainOnly(1)};
    std::vector<float> l(16, 0.0f), r(16, 0.0f);
    l[0] = 1.0f;
    const float* ins[2] = {l.data(), r.data()};
    // Output is written over the input buffers, so the cascade must read each frame before it
    // overwrites it.
    float* outs[2] = {l.data(), r.data()}; // in place
    // The call is stereo with output gain target 2, and the recompute flag makes both the
    // coefficients and the gain jump straight to their targets.
    runCascade<4, 2, Arrangement::Serial>(v, target, 2.0f, ins, outs, 16);
    // The flag is consumed by the call, so the following calls ramp as usual.
    EXPECT_EQ(v.h.recompute, 0);
    // Impulse response of 1 / (1 - 0.5 z^-1), times the snapped gain 2, from silence.
    for (int i = 0; i < 16; ++i) {
        // An impulse through the pole at 0.5 gives 1, 0.5, 0.25 and so on, times the gain of 2,
        // with nothing left over from the old states of 3.0.
        EXPECT_NEAR(l[i], 2.0 * std::pow(0.5, i), 1e-6) << "frame " << i;
        // The right input is silent and its states were cleared, so its output is exactly zero
        // rather than a decaying tail.
        EXPECT_EQ(r[i], 0.0f);
    }
    // The second channel's states were cleared as well.
    for (const BandRecord& b : v.bands)
        for (double s : b.state[1]) EXPECT_EQ(s, 0.0);
}

// A parameter block with one snapshot layout filled in by hand.
struct Block4
{
    using L = Layout<4>;
    // The parameter words, globals first and then one stride of words per snapshot, all
    // initialised to zero.
    std::vector<float> w;
    explicit Block4(int snapshots) : w(L::kGlobals + L::kSnapStride * snapshots, 0.0f)
    {
        // The snapshot count is an integer stored bit for bit in a float word.
        setInt(L::kSnapshotCount, snapshots);
        // A gain scale of 100 leaves gains unchanged; ModulationAndGainScale shows that -100
        // negates them.
        w[L::kGainScale] = 100.0f;
        setInt(L::kLoopStart, 1);
        setInt(L::kLoopLength, 8);
        setInt(L::kAutoTime, 4);
    }
    // memcpy writes the integer's bit pattern into the float slot without breaking aliasing rules.
    void setInt(int word, int32_t v) { std::memcpy(&w[word], &v, 4); }
    // Returns a reference to word offset within snapshot s, so tests can write snapshot values in
    // place.
    float& snap(int s, int offset) { return w[L::snapshotBase(s) + offset]; }
};

// Snapshot s holds band-1 frequency 10s, gain s, Q 5s and output -s, so any blend can be checked
// against simple linear arithmetic.
TEST(EqSnapshots, MorphBlendsNeighboursAndWrapsAtEight)
{
    Block4 blk(8);
    for (int s = 0; s < 8; ++s) {
        blk.snap(s, Layout<4>::sFreq + 1) = 10.0f * s;
        blk.snap(s, Layout<4>::sGain + 1) = static_cast<float>(s);
        blk.snap(s, Layout<4>::sQ + 1) = 5.0f * s;
        blk.snap(s, Layout<4>::sOut) = -static_cast<float>(s);
    }
    struct Case
    {
        float morph;
        float freq;
        float gain;
        float q;
        float out;
    };
    const Case cases[] = {
        {2.5f, 25.0f, 2.5f, 12.5f, -2.5f},
        {7.5f, 35.0f, 3.5f, 17.5f, -3.5f}, // halfway between snapshot 7 and 0
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {8.0f, 0.0f, 0.0f, 0.0f, 0.0f}, // 8 is 0
    };
    // A default transport gives no modulation buffers, so only the morph position decides the
    // values.
    Transport t;
    for (const Case& c : cases) {
        blk.w[Layout<4>::kMorph] = c.morph;
        VoiceHeader v{};
        // The last argument is the call length in units of 16 frames, so 4 means 64 frames. That
        // is the unit the auto-proceed tests use for their timing.
        const BandValues<4> bv = computeBandValues<4>(v, blk.w.data(), t, 4);
        // Morph 2.5 blends snapshots 2 and 3 half and half, giving frequency 25. Morph 7.5 blends
        // 7 with snapshot 0, giving (70 + 0) / 2 = 35.
        EXPECT_FLOAT_EQ(bv.freq[1], c.freq) << "morph " << c.morph;
        EXPECT_FLOAT_EQ(bv.gain[1], c.gain) << "morph " << c.morph;
        EXPECT_FLOAT_EQ(bv.q[1], c.q) << "morph " << c.morph;
        EXPECT_FLOAT_EQ(bv.out, c.out) << "morph " << c.morph;
        // Meters show the running values.
        EXPECT_FLOAT_EQ(blk.w[Layout<4>::kFreqMeter + 1], c.freq);
        EXPECT_FLOAT_EQ(blk.w[Layout<4>::kQMeter + 1], c.q);
        // The snapshot meter shows the position wrapped into 0..8, so morph 8 reads 0.
        EXPECT_FLOAT_EQ(blk.w[Layout<4>::kSnapMeter], std::fmod(c.morph, 8.0f));
    }
}

// Combines per-snapshot and global modulation, clamping of the output and the sign of the gain
// scale.
TEST(EqSnapshots, ModulationAndGainScale)
{
    using L = Layout<4>;
    Block4 blk(2);
    // Four modulation buffers of 16 slots each, laid out one after the other.
    std::vector<float> mods(16 * 4, 0.0f);
    for (int i = 0; i < 16; ++i) {
        // Only slot 15 of buffer 1 holds the real value. The 99s in the other slots would show up
        // in the result if any slot but modSlot were read.
        mods[16 * 1 + i] = i == 15 ? 0.5f : 99.0f; // only the call's last slot counts
        mods[16 * 2 + i] = 1.0f;
    }
    Transport t;
    t.modBuffers = mods.data();
    t.numModBuffers = 4;
    // modSlot picks which of the 16 slots of each buffer is read.
    t.modSlot = 15;
    blk.snap(0, L::sFreq) = 40.0f;
    blk.snap(0, L::sGain) = 20.0f;
    // The snapshot-0 gain modulation adds 0.5 * 10 from buffer 1, giving 20 + 5 = 25.
    blk.snap(0, L::sGainModDepth) = 10.0f; // + 0.5 * 10 from buffer 1
    blk.setInt(L::snapshotBase(0) + L::sGainModSource, 1);
    // The global frequency modulation adds 1 * 8 from buffer 2, giving 40 + 8 = 48.
    blk.w[L::kFreqModDepth] = 8.0f; // + 1 * 8 from buffer 2
    blk.setInt(L::kFreqModSource, 2);
    blk.snap(0, L::sOut) = 30.0f;
    blk.w[L::kOutModDepth] = 20.0f;
    // The output becomes 30 + 1 * 20 = 50 and is then clamped to 36.
    blk.setInt(L::kOutModSource, 2);  // 50 before the clamp to 36
    blk.setInt(L::kSnapModSource, 3); // buffer 3 is silent

    VoiceHeader v{};
    BandValues<4> bv = computeBandValues<4>(v, blk.w.data(), t, 4);
    EXPECT_FLOAT_EQ(bv.freq[0], 48.0f);
    // The band gain is not clamped at this stage, so the value and the meter both read 25. The
    // clamp to 24 is applied only when the band is designed.
    EXPECT_FLOAT_EQ(bv.gain[0], 25.0f); // meter shows 25; design clamps to 24
    EXPECT_FLOAT_EQ(blk.w[L::kGainMeter], 25.0f);
    EXPECT_FLOAT_EQ(bv.out, 36.0f);

    // A gain scale of -100 negates both the band gains and the output after clamping, so the
    // output becomes -36.
    blk.w[L::kGainScale] = -100.0f; // mirrors gains and output
    bv = computeBandValues<4>(v, blk.w.data(), t, 4);
    EXPECT_FLOAT_EQ(bv.gain[0], -25.0f);
    EXPECT_FLOAT_EQ(bv.out, -36.0f);

    // A source number past the buffers reads as silence, and a non-finite
    // position falls back to 0.
    blk.setInt(L::kSnapModSource, 40);
    // A morph position of infinity is replaced by 0 instead of carrying a non-finite position into
    // the blend.
    blk.w[L::kMorph] = std::numeric_limits<float>::infinity();
    bv = computeBandValues<4>(v, blk.w.data(), t, 4);
    EXPECT_EQ(bv.position, 0.0f);
}

// Each row starts at the morph value and lists the snapshot meter after each call of one unit (16
// frames), with mode 0 off, 1 looping forward and 2 going back and forth.
TEST(EqSnapshots, AutoProceedTable)
{
    using L = Layout<4>;
    // Calls of one unit at 30 bpm, 1/16 s per sample and "1/4": 0.5 snapshots a call.
    Transport t;
    // Sixteen samples of 1/16 s make one second per call. At 30 bpm a quarter lasts 2 s, so the
    // position advances 0.5 per call.
    t.secondsPerSample = 1.0 / 16.0;
    t.tempo = 30.0;
    struct Case
    {
        const char* what;
        int mode, loopStart, loopLength, trigger;
        float morph;
        std::vector<float> positions; // snapshot meter after each call
    };
    // With start 3 and length 2 the position covers 2.0 up to 4.0. Forward mode jumps back to 2.0,
    // and back-and-forth turns at 4.0 and at 2.0, staying on 2.0 for a second call at the lower
    // turn.
    const Case cases[] = {
        {"loop --> 3+2", 1, 3, 2, 0, 2.0f, {2.5f, 3.0f, 3.5f, 4.0f, 2.0f, 2.5f}},
        {"loop <-> 3+2", 2, 3, 2, 0, 2.0f, {2.5f, 3.0f, 3.5f, 4.0f, 3.5f, 3.0f, 2.5f, 2.0f, 2.0f, 2.5f}},
        {"trigger past loop end",
         1,
         1,
         4,
         1,
         6.0f,
         {6.5f, 7.0f, 7.5f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 0.0f, 0.5f}},
        {"off follows morph", 0, 1, 8, 0, 5.25f, {5.25f, 5.25f}},
    };
    for (const Case& c : cases) {
        Block4 blk(8);
        blk.setInt(L::kAutoMode, c.mode);
        blk.setInt(L::kLoopStart, c.loopStart);
        blk.setInt(L::kLoopLength, c.loopLength);
        blk.setInt(L::kTrigger, c.trigger);
        blk.w[L::kMorph] = c.morph;
        VoiceHeader v{};
        // The voice's automatic position starts where the morph knob stands.
        v.autoPosition = c.morph;
        for (size_t i = 0; i < c.positions.size(); ++i) {
            // The bar-start flag is raised on the first call only.
            t.barStartFlag = i == 0 ? 1 : 0;
            computeBandValues<4>(v, blk.w.data(), t, 1);
            EXPECT_FLOAT_EQ(blk.w[L::kSnapMeter], c.positions[i]) << c.what << " call " << i;
        }
    }
}

TEST(EqSnapshots, QuarterAt120BpmAdvancesTwoSnapshotsPerSecond)
{
    using L = Layout<4>;
    Block4 blk(8);
    blk.setInt(L::kAutoMode, 1);
    Transport t;
    t.secondsPerSample = 1.0 / 48000.0;
    t.tempo = 120.0;
    VoiceHeader v{};
    for (int call = 0; call < 750; ++call) // 750 calls of 64 frames = 1 s
        computeBandValues<4>(v, blk.w.data(), t, 4);
    EXPECT_NEAR(blk.w[L::kSnapMeter], 2.0f, 1e-4f);
}

TEST(EqPlot, FlatAndSilentResponses)
{
    // A 2048-point real FFT. Its output is read below as 1024 real parts followed by 1024
    // imaginary parts.
    QV_RealFFT fft(2048);
    std::vector<float> time(2048), spectrum(2048);
    float freq[kPlotPoints];
    fillPlotFrequencies(freq);
    // The 64 plot points are spaced by a constant ratio of about 1.0464 from 50 Hz, which puts
    // point 63 near 50 * 1.0464^63, about 20030 Hz.
    EXPECT_FLOAT_EQ(freq[0], 50.0f);
    EXPECT_NEAR(freq[1], 52.32f, 0.01f);
    EXPECT_NEAR(freq[63], 20030.0f, 0.1f);

    VoiceRecord<4> v{};
    // Four unity bands: the voice as a whole passes a flat response.
    for (BandRecord& b : v.bands) b.b0 = 1.0;
    for (bool serial : {true, false}) {
        impulseResponse<4>(v, serial, time.data());
        fft.forward(spectrum.data(), time.data());
        PlotBuffer plot{};
        // The plot is scaled so its largest magnitude becomes 1/1.05, and zero phase maps to 0.5.
        // A flat response therefore gives 1/1.05 and 0.5 at every point.
        spectrumToPlot(spectrum.data(), spectrum.data() + 1024, freq, 1.0 / 44100.0, plot);
        // kind 2 and count 64 describe the plot buffer to whatever draws it.
        EXPECT_EQ(plot.kind, 2);
        EXPECT_EQ(plot.count, 64);
        for (int j = 0; j < kPlotPoints; ++j) {
            EXPECT_NEAR(plot.magnitude[j], 1.0 / 1.05, 1e-6);
            EXPECT_NEAR(plot.phase[j], 0.5, 1e-6);
        }
    }

    // An all-zero voice record has every coefficient at zero, so its impulse response is silent.
    VoiceRecord<4> silent{};
    impulseResponse<4>(silent, true, time.data());
    fft.forward(spectrum.data(), time.data());
    PlotBuffer plot{};
    spectrumToPlot(spectrum.data(), spectrum.data() + 1024, freq, 1.0 / 44100.0, plot);
    for (int j = 0; j < kPlotPoints; ++j) {
        // A silent spectrum is not divided up to 1/1.05: every magnitude stays exactly 0 and every
        // phase reads 0.5.
        EXPECT_EQ(plot.magnitude[j], 0.0f);
        EXPECT_EQ(plot.phase[j], 0.5f);
    }
}

// At 32 kHz the grid's top points lie past the last bin; they read bin 1023.
TEST(EqPlot, BinIndexStaysInsideTheSpectrum)
{
    // Every bin reads 1 except the last, which reads 4.
    std::vector<float> re(1024, 1.0f), im(1024, 0.0f);
    re[1023] = 4.0f;
    float freq[kPlotPoints];
    fillPlotFrequencies(freq);
    PlotBuffer plot{};
    // At 32 kHz bin 1023 sits just below 16 kHz, so the grid points above that frequency are read
    // from bin 1023.
    spectrumToPlot(re.data(), im.data(), freq, 1.0 / 32000.0, plot);
    // The top point reads bin 1023 (4), which becomes the largest value and is scaled to 1/1.05. A
    // point reading any other bin, like the lowest, gets 1/4 of that.
    EXPECT_NEAR(plot.magnitude[63], 1.0 / 1.05, 1e-6);
    EXPECT_NEAR(plot.magnitude[0], 0.25 / 1.05, 1e-6);
}

} // namespace

// The chained serial cascades (two states per band) against the general loops
// they stand in for: outputs and stored states equal bit for bit, with
// coefficients that ramp and coefficients that stand still, stereo and mono.
// A record of NB low-pass bands whose inputs are the band before's outputs,
// with states from the seed.
template <int NB>
VoiceRecord<NB> chainedRecord(uint32_t seed)
{
    // All fields start at zero and are then filled band by band.
    VoiceRecord<NB> v{};
    // A linear congruential generator gives values that repeat for the same seed, so two records
    // built from one seed are identical.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 of the 32 bits are centred around zero and scaled, giving values in [-1, 1).
        return double(int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
    };
    for (int b = 0; b < NB; ++b) {
        // Each band gets its own corner frequency and Q, rising with the band index, so no two
        // bands share coefficients.
        const double w = 0.05 + 0.4 * b / double(NB), q = 0.7 + 0.3 * b;
        // These are the standard low-pass formulas, normalised by a0 in the lines that follow.
        const double alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        BandRecord& r = v.bands[b];
        r.b0 = (1.0 - std::cos(w)) * 0.5 / a0;
        r.b1 = (1.0 - std::cos(w)) / a0;
        r.b2 = r.b0;
        r.a1 = -2.0 * std::cos(w) / a0;
        r.a2 = (1.0 - alpha) / a0;
        for (int ch = 0; ch < 2; ++ch) {
            r.state[ch][kY1] = next() * 0.1;
            r.state[ch][kY2] = next() * 0.1;
            // From band 1 on, a band's input history is the previous band's output history. This
            // is the condition statesChained checks.
            r.state[ch][kX1] = b == 0 ? next() * 0.1 : v.bands[b - 1].state[ch][kY1];
            r.state[ch][kX2] = b == 0 ? next() * 0.1 : v.bands[b - 1].state[ch][kY2];
        }
    }
    // An output gain below 1, so a gain bug cannot cancel out.
    v.h.outputGain = 0.8f;
    return v;
}

TEST(EqCascadeChained, BitIdenticalToTheGeneralLoop)
{
    auto record = [](uint32_t seed) { return chainedRecord<6>(seed); };
    // The runs below count in groups of four frames, so 16 groups are 64 frames.
    const int groups = 16;
    std::vector<float> inL(groups * 4), inR(groups * 4);
    for (size_t i = 0; i < inL.size(); ++i) {
        inL[i] = float(std::sin(0.3 * double(i)));
        inR[i] = float(std::cos(0.17 * double(i))) * 0.5f;
    }
    for (bool ramp : {false, true}) {
        SCOPED_TRACE(ramp ? "ramping" : "settled");
        VoiceRecord<6> a = record(7), b = record(7);
        // The chained loops rely on each band's input history equalling the previous band's output
        // history, so the record must satisfy that before the comparison means anything.
        ASSERT_TRUE(statesChained(a));
        // c holds each band's current coefficients. d holds per-group increments: zero when
        // settled, or small amounts proportional to each coefficient when ramping.
        double c[6][5], d[6][5];
        for (int k = 0; k < 6; ++k) {
            const BandRecord& r = a.bands[k];
            const double cur[5] = {r.b0, r.b1, r.b2, r.a1, r.a2};
            for (int j = 0; j < 5; ++j) {
                c[k][j] = cur[j];
                d[k][j] = ramp ? cur[j] * 1e-3 * (j + 1) : 0.0;
            }
        }
        // Both runs advance their coefficient arrays in place, so each run needs its own copy of
        // the same start.
        double c2[6][5];
        std::memcpy(c2, c, sizeof c);
        std::vector<float> outA(inL.size() * 2), outB(inL.size() * 2);
        const float* in[2] = {inL.data(), inR.data()};
        float* oa[2] = {outA.data(), outA.data() + inL.size()};
        float* ob[2] = {outB.data(), outB.data() + inL.size()};
        // The chained and general loops get identical records, coefficients, increments, output
        // gain step and input.
        runStereoChained<6>(a, c, d, 0.8f, ramp ? 1e-3f : 0.0f, in, oa, groups);
        runStereo<6, Arrangement::Serial>(b, c2, d, 0.8f, ramp ? 1e-3f : 0.0f, in, ob, groups);
        // memcmp compares bits, so even a rounding difference from a changed order of operations
        // fails.
        EXPECT_EQ(std::memcmp(outA.data(), outB.data(), outA.size() * sizeof(float)), 0);
        // The stored band records must also match, since the next call starts from them.
        EXPECT_EQ(std::memcmp(a.bands, b.bands, sizeof a.bands), 0);

        VoiceRecord<6> m = record(11), n = record(11);
        // After this copy and the next one, c and c2 are the same again, so the mono pair also
        // starts from equal coefficients.
        std::memcpy(c, c2, sizeof c); // the stereo runs moved them; any start will do
        std::memcpy(c2, c, sizeof c);
        runMonoChained<6>(m, c, d, 0.8f, 0.0f, inL.data(), outA.data(), groups);
        runMono<6, Arrangement::Serial>(n, c2, d, 0.8f, 0.0f, inL.data(), outB.data(), groups);
        EXPECT_EQ(std::memcmp(outA.data(), outB.data(), inL.size() * sizeof(float)), 0);
        // Only channel 0 is compared because a mono run uses only that channel's states.
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(std::memcmp(m.bands[k].state[0], n.bands[k].state[0], sizeof m.bands[k].state[0]), 0) << k;
    }
    // A record whose inputs were not the previous band's outputs is not chained.
    VoiceRecord<6> broken = record(3);
    // A tiny change to band 2's second channel breaks the chain.
    broken.bands[2].state[1][kX1] += 1e-9;
    EXPECT_FALSE(statesChained(broken));
    // Checking a single channel passes, because only the second channel's states were changed.
    EXPECT_TRUE(statesChained(broken, 1));
}

#ifdef QV_SIMD_WIDE
// The settled stereo cascade with its bands skewed in time against the
// chained loop: outputs (also written over the input) and stored states
// equal bit for bit, for call lengths with an even and an odd number of
// skewed steps, four and six bands, a settled and a ramping output gain.
template <int NB>
void checkSkewed(int frames, float gainInc)
{
    // Two identical chained records: one for the skewed loop and one for the reference.
    VoiceRecord<NB> a = chainedRecord<NB>(5), b = chainedRecord<NB>(5);
    // The skewed loop takes no coefficient increments, so the reference runs with zero increments
    // to match.
    double c[NB][5], zero[NB][5] = {};
    for (int k = 0; k < NB; ++k) {
        const BandRecord& r = a.bands[k];
        const double cur[5] = {r.b0, r.b1, r.b2, r.a1, r.a2};
        for (int j = 0; j < 5; ++j) c[k][j] = cur[j];
    }
    double c2[NB][5];
    std::memcpy(c2, c, sizeof c);
    std::vector<float> inL(static_cast<size_t>(frames)), inR(static_cast<size_t>(frames));
    for (size_t i = 0; i < inL.size(); ++i) {
        inL[i] = float(std::sin(0.3 * double(i)));
        inR[i] = float(std::cos(0.17 * double(i))) * 0.5f;
    }
    // The skewed run works in place, reading and writing the same buffers.
    std::vector<float> outL = inL, outR = inR; // in place, as the engine runs it
    std::vector<float> refL(inL.size()), refR(inR.size());
    const float* in[2] = {inL.data(), inR.data()};
    float* ref[2] = {refL.data(), refR.data()};
    float* const inPlace[2] = {outL.data(), outR.data()};
    const float* inPlaceIn[2] = {outL.data(), outR.data()};
    // The reference is the chained loop and counts in four-frame groups, so it gets frames / 4.
    runStereoChained<NB>(b, c2, zero, 0.8f, gainInc, in, ref, frames / 4);
    // The skewed loop takes its length in frames.
    runStereoSkewed<NB>(a, c, 0.8f, gainInc, inPlaceIn, inPlace, frames);
    EXPECT_EQ(std::memcmp(outL.data(), refL.data(), refL.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(outR.data(), refR.data(), refR.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.bands, b.bands, sizeof a.bands), 0);
}

// 8, 16, 20 and 64 frames give 2, 4, 5 and 16 groups. The gain step of 0 or 1e-3 gives a settled
// or a ramping output gain.
TEST(EqCascadeSkewed, BitIdenticalToTheChainedLoop)
{
    for (int frames : {8, 16, 20, 64})
        for (float gainInc : {0.0f, 1e-3f}) {
            SCOPED_TRACE(testing::Message() << frames << " frames, gain step " << gainInc);
            checkSkewed<6>(frames, gainInc);
            checkSkewed<4>(frames, gainInc);
        }
}
#endif
