// Shared machinery of the snapshot equalisers: the band-value computation from
// snapshots, the biquad design, the ramped biquad cascade and the impulse
// response of the response plot. Written once over the band count NB, the
// channel count NC and the arrangement of the bands, so that the four-band and
// six-band modules differ only in their tables and their mode choice.
//
// Everything here works on plain memory (the module's parameter block as 32-bit
// words, the per-voice record, float buffers) and is free of the engine, so it
// can be driven directly by tests and benchmarks.
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "core/QV_HotPath.h"
#include "dsp/QV_FastMath.h"
#include "dsp/QV_Simd.h"
#include "module/QV_NoteValues.h"
#include "module/QV_AudioObject.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"

namespace QV_EqDesign {

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

enum class BandType : int32_t { LowShelf, Peak, HighShelf, LowPass, BandPass, HighPass };

// How the bands combine: in series, in parallel summed, or in parallel with
// per-channel weights (band 1 leans left, band 4 right).
enum class Arrangement : int32_t { Serial, Parallel, Panned };

struct Coeffs
{
    double b0, b1, b2, a1, a2;
};

enum StateIndex { kY1 = 0, kY2 = 1, kX1 = 2, kX2 = 3 };

// One band of the voice record: current coefficients (divided by a0) and for
// each of two channels the last two outputs and inputs.
struct BandRecord
{
    double b0, b1, b2, a1, a2;
    double state[2][4];
};

struct VoiceHeader
{
    int32_t recompute;   // next call snaps coefficients and gain, clears states
    float outputGain;    // current linear output factor
    float autoPosition;  // auto-proceed position in snapshots
    int32_t wrapPending; // a trigger restarted the position past the loop end
    int32_t barCounter;  // bar starts counted toward the trigger interval
    int32_t reserved;
};

// What a band's coefficients were last designed from. A call whose band
// values, type and rate match designs nothing: the band's coefficients are
// that design already (each call ends on its targets).
struct DesignKey
{
    float freq, gain, q;
    int32_t type;
};

template <int NB>
struct VoiceRecord
{
    VoiceHeader h;
    BandRecord bands[NB];
    DesignKey designed[NB];
    float designedSps;
    int32_t designValid; // 0 after a reset, which clears the coefficients
};

static_assert(sizeof(VoiceRecord<4>) <= 528);
static_assert(sizeof(VoiceRecord<6>) <= 792);
static_assert(offsetof(VoiceRecord<4>, bands) % 8 == 0);

// Word positions of the parameter block: like values of the NB bands lie
// together in groups of NB.
template <int NB>
struct Layout
{
    static constexpr int kSnapshotCount = 0;
    static constexpr int kGainScale = 1;
    static constexpr int kMorph = 2;
    static constexpr int kFreqMeter = 3;
    static constexpr int kGainMeter = 3 + NB;
    static constexpr int kQMeter = 3 + 2 * NB;
    static constexpr int kOutMeter = 3 + 3 * NB;
    static constexpr int kFreqModDepth = 4 + 3 * NB;
    static constexpr int kGainModDepth = 4 + 4 * NB;
    static constexpr int kOutModDepth = 4 + 5 * NB;
    static constexpr int kFreqModSource = 5 + 5 * NB;
    static constexpr int kGainModSource = 5 + 6 * NB;
    static constexpr int kOutModSource = 5 + 7 * NB;
    static constexpr int kAutoTime = 6 + 7 * NB;
    static constexpr int kLoopStart = 7 + 7 * NB;
    static constexpr int kLoopLength = 8 + 7 * NB;
    static constexpr int kTrigger = 9 + 7 * NB;
    static constexpr int kSnapModSource = 10 + 7 * NB;
    static constexpr int kSnapModDepth = 11 + 7 * NB;
    static constexpr int kSnapMeter = 12 + 7 * NB;
    static constexpr int kAutoMode = 13 + 7 * NB;
    static constexpr int kEqMode = 14 + 7 * NB;
    static constexpr int kGlobals = 15 + 7 * NB;   // global words and global parameters
    static constexpr int kSnapStride = 3 + 7 * NB; // words and parameters per snapshot

    // Offsets inside one snapshot group.
    static constexpr int sFreq = 0;
    static constexpr int sGain = NB;
    static constexpr int sQ = 2 * NB;
    static constexpr int sOut = 3 * NB;
    static constexpr int sFreqModDepth = 3 * NB + 1;
    static constexpr int sGainModDepth = 4 * NB + 1;
    static constexpr int sOutModDepth = 5 * NB + 1;
    static constexpr int sFreqModSource = 5 * NB + 2;
    static constexpr int sGainModSource = 6 * NB + 2;
    static constexpr int sOutModSource = 7 * NB + 2;

    static constexpr int snapshotBase(int s) { return kGlobals + kSnapStride * s; }

    // Module parameter index -> word of the parameter block; -1 for none, and
    // -2 for the plot parameter, whose storage is the plot buffer.
    static constexpr int wordOfParameter(int index, int snapshots)
    {
        if (index < 0 || index >= kGlobals + kSnapStride * snapshots) return -1;
        if (index >= kGlobals) {
            const int s = (index - kGlobals) / kSnapStride;
            const int k = (index - kGlobals) % kSnapStride;
            return snapshotBase(s) + wordInGroup(k);
        }
        if (index == 0) return kGainScale;
        if (index == 1) return -2;
        if (index == 2) return kMorph;
        if (index < 3 + 3 * NB) { // meters: frequency, gain, Q per band
            const int b = (index - 3) / 3, t = (index - 3) % 3;
            return 3 + NB * t + b;
        }
        if (index == 3 + 3 * NB) return kOutMeter;
        if (index < 4 + 5 * NB) { // global modulation depths
            const int b = (index - 4 - 3 * NB) / 2, t = (index - 4 - 3 * NB) % 2;
            return kFreqModDepth + NB * t + b;
        }
        if (index == 4 + 5 * NB) return kOutModDepth;
        if (index < 5 + 7 * NB) { // global modulation sources
            const int b = (index - 5 - 5 * NB) / 2, t = (index - 5 - 5 * NB) % 2;
            return kFreqModSource + NB * t + b;
        }
        if (index == 5 + 7 * NB) return kOutModSource;
        if (index == 6 + 7 * NB) // "Auto Proceed Mode" sits after the others
            return kAutoMode;
        if (index < 14 + 7 * NB) return index - 1;
        return kEqMode;
    }

    // Template row k of a snapshot -> word inside its group.
    static constexpr int wordInGroup(int k)
    {
        if (k < 3 * NB) return NB * (k % 3) + k / 3;
        if (k == 3 * NB) return sOut;
        if (k < 5 * NB + 1) {
            const int j = k - 3 * NB - 1;
            return sFreqModDepth + NB * (j % 2) + j / 2;
        }
        if (k == 5 * NB + 1) return sOutModDepth;
        if (k < 7 * NB + 2) {
            const int j = k - 5 * NB - 2;
            return sFreqModSource + NB * (j % 2) + j / 2;
        }
        return sOutModSource;
    }
};

// What the process functions need of the process block.
struct Transport
{
    double secondsPerSample = 1.0 / k_fallbackSampleRate;
    float secondsPerSampleF = 1.0f / static_cast<float>(k_fallbackSampleRate);
    double tempo = 120.0;
    int32_t barStartFlag = 0;
    const float* modBuffers = nullptr; // 16 values per buffer
    int32_t numModBuffers = 0;
    int32_t modSlot = 0; // value index read in this call: 4(u + n) - 1
};

inline int32_t wordInt(const float* words, int i) { return std::bit_cast<int32_t>(words[i]); }

QV_HOT_PATH inline float modValue(const Transport& t, int32_t source)
{
    if (source <= 0 || source >= t.numModBuffers || t.modBuffers == nullptr) return 0.0f;
    return t.modBuffers[source * 16 + t.modSlot];
}

// ---------------------------------------------------------------------------
// Snapshot position and band values
// ---------------------------------------------------------------------------

template <int NB>
struct BandValues
{
    float freq[NB];
    float gain[NB];
    float q[NB];
    float out;
    float position;
};

// Advances the voice's auto-proceed position (when on) by a call of n units of
// 16 frames and returns the snapshot position before modulation and wrapping.
template <int NB>
QV_HOT_PATH float autoProceed(VoiceHeader& v, const float* words, const Transport& t, int n)
{
    using L = Layout<NB>;
    const float morph = words[L::kMorph];
    const int32_t mode = wordInt(words, L::kAutoMode);
    if (mode != 1 && mode != 2) return morph;

    const double g = wordInt(words, L::kLoopStart) - 1;
    const double f = wordInt(words, L::kLoopLength);
    const double h = g + f;
    const int32_t trigger = wordInt(words, L::kTrigger);
    if (trigger > 0 && t.barStartFlag) {
        // ">=" rather than "==": a Trigger lowered below the running count
        // restarts at the next bar instead of never again.
        if (++v.barCounter >= trigger) {
            v.wrapPending = morph > h ? 1 : 0;
            v.barCounter = 0;
            v.autoPosition = morph;
        }
    }
    const double steps = QV_NoteValues::cyclesPerQuarter(wordInt(words, L::kAutoTime));
    double l = v.autoPosition + 16.0 * n * steps * t.secondsPerSample * t.tempo / 60.0;
    double outPos;
    if (mode == 1) {
        if (v.wrapPending) {
            if (l > h + 8.0) {
                v.wrapPending = 0;
                l = g;
            }
        } else if (l > h) {
            l = g;
        }
        outPos = l;
    } else {
        if (v.wrapPending) {
            if (l > g + 8.0 + 2.0 * f) {
                v.wrapPending = 0;
                l = g;
            }
            outPos = (h + 8.0) - std::fabs(l - (h + 8.0));
        } else {
            if (l > g + 2.0 * f) l = g;
            outPos = h - std::fabs(l - h);
        }
    }
    v.autoPosition = static_cast<float>(l);
    return static_cast<float>(outPos);
}

// Wraps a snapshot position into 0 <= p < 8; a non-finite one becomes 0.
inline float wrapPosition(float p)
{
    if (!std::isfinite(p)) return 0.0f;
    if (p >= 8.0f || p < 0.0f) {
        p -= 8.0f * std::floor(p * 0.125f);
        if (p >= 8.0f || p < 0.0f) // rounding at the edges
            p = 0.0f;
    }
    return p;
}

inline float clampF(float x, float lo, float hi)
{
    if (!(x > lo)) // NaN goes low
        return lo;
    return x > hi ? hi : x;
}

// Snapshot position, interpolated band values and output gain of one call;
// writes the meters. Gain Scale scales band gains before their clamp (at design)
// and the output gain after its clamp.
template <int NB>
QV_HOT_PATH BandValues<NB> computeBandValues(VoiceHeader& v, float* words, const Transport& t, int n)
{
    using L = Layout<NB>;
    // The meters are parameters: the editor's and the host's threads read them
    // while this runs.
    auto setMeter = [words](int index, float value) {
        std::atomic_ref<float>(words[index]).store(value, std::memory_order_relaxed);
    };
    BandValues<NB> r;
    float p = autoProceed<NB>(v, words, t, n);
    p += modValue(t, wordInt(words, L::kSnapModSource)) * words[L::kSnapModDepth];
    p = wrapPosition(p);
    setMeter(L::kSnapMeter, p);
    r.position = p;

    int32_t snapshots = wordInt(words, L::kSnapshotCount);
    if (snapshots < 1) snapshots = 1;
    const int i = static_cast<int>(p);
    const float x = p - static_cast<float>(i);
    const float* A = words + L::snapshotBase(i % snapshots);
    const float* B = words + L::snapshotBase((i + 1) % snapshots);
    const float scale = words[L::kGainScale] * 0.01f;

    auto blend = [&](int value, int depth, int source) {
        const float a = A[value] + modValue(t, wordInt(A, source)) * A[depth];
        const float b = B[value] + modValue(t, wordInt(B, source)) * B[depth];
        return (1.0f - x) * a + x * b;
    };
    for (int b = 0; b < NB; ++b) {
        const float fr = blend(L::sFreq + b, L::sFreqModDepth + b, L::sFreqModSource + b) +
                         modValue(t, wordInt(words, L::kFreqModSource + b)) * words[L::kFreqModDepth + b];
        const float ga = (blend(L::sGain + b, L::sGainModDepth + b, L::sGainModSource + b) +
                          modValue(t, wordInt(words, L::kGainModSource + b)) * words[L::kGainModDepth + b]) *
                         scale;
        const float q = (1.0f - x) * A[L::sQ + b] + x * B[L::sQ + b];
        r.freq[b] = fr;
        r.gain[b] = ga;
        r.q[b] = q;
        setMeter(L::kFreqMeter + b, fr);
        setMeter(L::kGainMeter + b, ga);
        setMeter(L::kQMeter + b, q);
    }
    const float o = blend(L::sOut, L::sOutModDepth, L::sOutModSource) +
                    modValue(t, wordInt(words, L::kOutModSource)) * words[L::kOutModDepth];
    r.out = clampF(o, -36.0f, 36.0f) * scale;
    setMeter(L::kOutMeter, r.out);
    return r;
}

// ---------------------------------------------------------------------------
// Filter design
// ---------------------------------------------------------------------------

// Designed frequencies stay below this fraction of the sample rate. The F scale
// tops out near 17.7 kHz, which passes Nyquist below about 35.5 kHz, where the
// polynomials below stop approximating cos and sin and a filter can go unstable.
constexpr float kMaxNormalisedFrequency = 0.49f;

// F (0..100, semitones above 55 Hz) to hertz.
inline float bandFrequencyHz(float F)
{
    const float note = clampF(F, 0.0f, 100.0f) + 57.0f;
    return 110.0f * QV_STD::fastPow2((note - 69.0f) * 0.0833333358f);
}

// Angular frequency of F at the given seconds per sample.
inline double angularFrequency(float F, float secondsPerSample)
{
    const float note = clampF(F, 0.0f, 100.0f) + 57.0f;
    float normalised = QV_STD::fastPow2((note - 69.0f) * 0.0833333358f) * 110.0f * secondsPerSample;
    if (normalised > kMaxNormalisedFrequency) normalised = kMaxNormalisedFrequency;
    return static_cast<double>(normalised) * 2.0 * 3.1415927410125732;
}

// Polynomial cosine and sine, accurate to a few 1e-3 up to pi.
inline double polyCos(double w)
{
    const double w2 = w * w;
    return 1.0 +
           w2 * (-0.4999999963 + w2 * (0.0416666418 + w2 * (-0.0013888397 + w2 * (2.47609e-5 + w2 * (-2.605e-7)))));
}

inline double polySin(double w)
{
    const double w2 = w * w;
    return w * (1.0 + w2 * (-0.1666666716337204 +
                            w2 * (0.008333333767950535 + w2 * (-0.00019841270113829523 + w2 * 2.7557318844628753e-6))));
}

// One band from F (0..100), gain G (dB, clamped to +-24, taken over 40) and
// width Q (0..100). Shelves and peaks are the cookbook's; low-, band- and
// high-pass use the gain as a plain factor on the numerator.
QV_HOT_PATH inline Coeffs design(BandType type, float F, float G, float Q, float secondsPerSample)
{
    const double w = angularFrequency(F, secondsPerSample);
    const double cw = polyCos(w);
    const double sw = polySin(w);
    const float Af = std::pow(10.0f, clampF(G, -24.0f, 24.0f) * 0.025f);
    const double A = Af;
    const float q = Q * 0.01f;
    double a0, b0, b1, b2, a1, a2;
    switch (type) {
    case BandType::LowShelf:
    case BandType::HighShelf: {
        const float slope = q * q + 0.41f;
        const float rootA = std::sqrt(Af);
        const float rootT = std::sqrt((1.0f / slope - 1.0f) * (Af + 1.0f / Af) + 2.0f);
        const double beta = static_cast<double>(rootA) * sw * static_cast<double>(rootT);
        if (type == BandType::LowShelf) {
            a0 = (A + 1) + (A - 1) * cw + beta;
            b0 = A * ((A + 1) - (A - 1) * cw + beta);
            b1 = 2 * A * ((A - 1) - (A + 1) * cw);
            b2 = A * ((A + 1) - (A - 1) * cw - beta);
            a1 = -2 * ((A - 1) + (A + 1) * cw);
            a2 = (A + 1) + (A - 1) * cw - beta;
        } else {
            a0 = (A + 1) - (A - 1) * cw + beta;
            b0 = A * ((A + 1) + (A - 1) * cw + beta);
            b1 = -2 * A * ((A - 1) + (A + 1) * cw);
            b2 = A * ((A + 1) + (A - 1) * cw - beta);
            a1 = 2 * ((A - 1) - (A + 1) * cw);
            a2 = (A + 1) - (A - 1) * cw - beta;
        }
        break;
    }
    case BandType::Peak: {
        const float q3 = 12.0f * q * q * q;
        const double alpha = sw / (static_cast<double>(q3) + 0.707);
        a0 = 1 + alpha / A;
        b0 = 1 + alpha * A;
        b1 = a1 = -2 * cw;
        b2 = 1 - alpha * A;
        a2 = 1 - alpha / A;
        break;
    }
    default: {
        const float q3 = 100.0f * q * q * q;
        const double alpha = sw / (static_cast<double>(q3) + 0.707);
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
        if (type == BandType::LowPass) {
            b0 = b2 = A * (1 - cw) / 2;
            b1 = A * (1 - cw);
        } else if (type == BandType::HighPass) {
            b0 = b2 = A * (1 + cw) / 2;
            b1 = -A * (1 + cw);
        } else {
            b0 = A * sw / 2;
            b1 = 0;
            b2 = -A * sw / 2;
        }
        break;
    }
    }
    const double inv = 1.0 / a0;
    return Coeffs{b0 * inv, b1 * inv, b2 * inv, a1 * inv, a2 * inv};
}

// Output factor from the output gain O, taken over 40: O lowers or raises the
// level by O / 2 dB. Presets and states hold O, so the law stays; the records
// of O, its modulation depths and its meter carry k_doubledDecibels, which
// makes every text show and take O / 2. The parallel arrangements sit 6 (that
// is 3 dB) lower.
inline float outputFactor(float O, Arrangement arrangement)
{
    const float dB = arrangement == Arrangement::Serial ? O : O - 6.0f;
    return std::pow(10.0f, dB / 40.0f);
}

// Channel weights of the panned band-passes.
inline constexpr double kPanWeights[2][4] = {
    {1.97, 1.5, 0.5, 0.03},
    {0.03, 0.5, 1.5, 1.97},
};

// ---------------------------------------------------------------------------
// The ramped cascade
// ---------------------------------------------------------------------------

// In a serial cascade a band's previous inputs are the previous outputs of the
// band before it; when the record holds them so (bit for bit), they need not
// be kept twice. True when every band from the second on does.
template <int NB>
QV_HOT_PATH bool statesChained(const VoiceRecord<NB>& v, int channels = 2)
{
    for (int b = 1; b < NB; ++b)
        for (int ch = 0; ch < channels; ++ch) {
            const double* st = v.bands[b].state[ch];
            const double* prev = v.bands[b - 1].state[ch];
            if (std::memcmp(&st[kX1], &prev[kY1], sizeof(double)) != 0 ||
                std::memcmp(&st[kX2], &prev[kY2], sizeof(double)) != 0)
                return false;
        }
    return true;
}

// Both channels' four states of every band out of the record, lane 0 the
// left channel.
template <int NB>
QV_HOT_PATH void loadStereoStates(const VoiceRecord<NB>& v, QV_Simd::f64x2 (&y1)[NB], QV_Simd::f64x2 (&y2)[NB],
                                  QV_Simd::f64x2 (&x1)[NB], QV_Simd::f64x2 (&x2)[NB])
{
    for (int b = 0; b < NB; ++b) {
        const BandRecord& r = v.bands[b];
        y1[b] = QV_Simd::f64x2{r.state[0][kY1], r.state[1][kY1]};
        y2[b] = QV_Simd::f64x2{r.state[0][kY2], r.state[1][kY2]};
        x1[b] = QV_Simd::f64x2{r.state[0][kX1], r.state[1][kX1]};
        x2[b] = QV_Simd::f64x2{r.state[0][kX2], r.state[1][kX2]};
    }
}

// Both channels' four states of every band back into the record.
template <int NB>
QV_HOT_PATH void storeStereoStates(VoiceRecord<NB>& v, const QV_Simd::f64x2 (&y1)[NB], const QV_Simd::f64x2 (&y2)[NB],
                                   const QV_Simd::f64x2 (&x1)[NB], const QV_Simd::f64x2 (&x2)[NB])
{
    for (int b = 0; b < NB; ++b) {
        BandRecord& r = v.bands[b];
        for (int ch = 0; ch < 2; ++ch) {
            r.state[ch][kY1] = y1[b][ch];
            r.state[ch][kY2] = y2[b][ch];
            r.state[ch][kX1] = x1[b][ch];
            r.state[ch][kX2] = x2[b][ch];
        }
    }
}

// True when no coefficient moves during the call.
template <int NB>
QV_HOT_PATH bool coefficientsSettled(const double (&d)[NB][5])
{
    for (int b = 0; b < NB; ++b)
        for (int j = 0; j < 5; ++j)
            if (d[b][j] != 0.0) return false;
    return true;
}

// Steps the coefficients (`step`) once per group of 4 frames and runs the
// group (`frames(from, to)`); when no step moves them, steps once and runs
// all frames in one go: after the first step (which turns a -0 into +0, as
// every step would) adding the zero steps changes no bit.
template <int NB, class Step, class Frames>
QV_HOT_PATH void stepAndRun(const double (&d)[NB][5], int groups, Step& step, Frames& frames)
{
    if (coefficientsSettled(d)) {
        step();
        frames(0, groups * 4);
        return;
    }
    for (int g = 0; g < groups; ++g) {
        step();
        frames(g * 4, g * 4 + 4);
    }
}

// The serial stereo cascade over chained states: two registers of state per
// band (and the first band's two inputs) instead of four, so all of them stay
// in registers. Each band computes the same expression in the same order as
// runStereo below, so the output is bit-identical.
template <int NB>
QV_HOT_PATH QV_SIMD_CLONES void runStereoChained(VoiceRecord<NB>& v, double (&c)[NB][5], const double (&d)[NB][5],
                                                 float gain, float gainInc, const float* const (&in)[2],
                                                 float* const (&out)[2], int groups)
{
    using QV_Simd::f64x2;
    using QV_Simd::splat2;
    f64x2 y1[NB], y2[NB];
    for (int b = 0; b < NB; ++b) {
        const BandRecord& r = v.bands[b];
        y1[b] = f64x2{r.state[0][kY1], r.state[1][kY1]};
        y2[b] = f64x2{r.state[0][kY2], r.state[1][kY2]};
    }
    const BandRecord& first = v.bands[0];
    f64x2 in1 = {first.state[0][kX1], first.state[1][kX1]};
    f64x2 in2 = {first.state[0][kX2], first.state[1][kX2]};
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];

    f64x2 k[NB][5];
    auto step = [&] {
        for (int b = 0; b < NB; ++b)
            for (int j = 0; j < 5; ++j) {
                c[b][j] += d[b][j];
                k[b][j] = splat2(c[b][j]);
            }
    };
    auto frames = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            gain += gainInc;
            f64x2 x = {double(inL[i]), double(inR[i])};
            f64x2 px1 = in1, px2 = in2;
            in2 = in1;
            in1 = x;
            // Unrolled, so that the states are registers rather than array slots.
#pragma GCC unroll 8
            for (int b = 0; b < NB; ++b) {
                const f64x2 y = k[b][0] * x + k[b][1] * px1 + k[b][2] * px2 - k[b][3] * y1[b] - k[b][4] * y2[b];
                px1 = y1[b];
                px2 = y2[b];
                y2[b] = y1[b];
                y1[b] = y;
                x = y;
            }
            const f64x2 result = x * splat2(double(gain));
            outL[i] = static_cast<float>(result[0]);
            outR[i] = static_cast<float>(result[1]);
        }
    };
    stepAndRun(d, groups, step, frames);
    for (int b = 0; b < NB; ++b) {
        BandRecord& r = v.bands[b];
        for (int ch = 0; ch < 2; ++ch) {
            r.state[ch][kY1] = y1[b][ch];
            r.state[ch][kY2] = y2[b][ch];
            r.state[ch][kX1] = b == 0 ? in1[ch] : y1[b - 1][ch];
            r.state[ch][kX2] = b == 0 ? in2[ch] : y2[b - 1][ch];
        }
    }
}

#ifdef QV_SIMD_WIDE
// The settled serial stereo cascade with the bands skewed in time: at step t
// band b filters frame t - b, so the bands no longer wait for each other and
// two bands of both channels share one four-double register (lanes: band 2p
// left, right, band 2p+1 left, right). A band's input at step t is what the
// band before it made at step t - 1. The first NB - 1 steps of the later
// bands (the ramp into the skew) and the last steps (out of it) run band by
// band. Every band computes runStereoChained's expression in its order, so
// the output is bit-identical; only the order between bands changes.
// Needs an even NB, settled coefficients and NB to k_maxSkewedFrames frames, a multiple of 4.
constexpr int k_maxSkewedFrames = 64;
template <int NB>
QV_HOT_PATH QV_SIMD_CLONES void runStereoSkewed(VoiceRecord<NB>& v, double (&c)[NB][5], float gain, float gainInc,
                                                const float* const (&in)[2], float* const (&out)[2], int frames)
{
    static_assert(NB % 2 == 0);
    using QV_Simd::f64x2;
    using QV_Simd::f64x4;
    using QV_Simd::splat2;
    constexpr int P = NB / 2;
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];

    // Band by band: states, coefficients, one step.
    f64x2 y1[NB], y2[NB], x1[NB], x2[NB], k[NB][5];
    loadStereoStates(v, y1, y2, x1, x2);
    for (int b = 0; b < NB; ++b)
        for (int j = 0; j < 5; ++j) k[b][j] = splat2(c[b][j]);
    auto bandStep = [&](int b, f64x2 x) {
        const f64x2 y = k[b][0] * x + k[b][1] * x1[b] + k[b][2] * x2[b] - k[b][3] * y1[b] - k[b][4] * y2[b];
        x2[b] = x1[b];
        x1[b] = x;
        y2[b] = y1[b];
        y1[b] = y;
        return y;
    };
    // The frames in doubles first and the last band's outputs kept, so that
    // the skewed loop holds only the filter arithmetic (in and out may be the
    // same buffers: all of the input is read before any output is written).
    // Both arrays hold left and right of a frame side by side, four frames
    // converted a step (frames is a multiple of 4); one spare pair lets a
    // frame be read as the lower half of four doubles.
    using QV_Simd::f32x4;
    alignas(32) double wideIn[2 * k_maxSkewedFrames + 2];
    alignas(32) double made[2 * k_maxSkewedFrames];
    for (int i = 0; i < frames; i += 4) {
        const f64x4 l = __builtin_convertvector(QV_Simd::load4(inL + i), f64x4);
        const f64x4 r = __builtin_convertvector(QV_Simd::load4(inR + i), f64x4);
        const f64x4 first = __builtin_shufflevector(l, r, 0, 4, 1, 5),
                    second = __builtin_shufflevector(l, r, 2, 6, 3, 7);
        std::memcpy(wideIn + 2 * i, &first, sizeof first);
        std::memcpy(wideIn + 2 * i + 4, &second, sizeof second);
    }
    wideIn[2 * frames] = wideIn[2 * frames + 1] = 0.0;
    auto input = [&](int i) { return f64x2{wideIn[2 * i], wideIn[2 * i + 1]}; };
    auto emit = [&](int i, f64x2 y) { std::memcpy(made + 2 * i, &y, sizeof y); };

    // Into the skew: band b filters frames 0 .. NB - 2 - b.
    {
        f64x2 feed[NB];
        for (int i = 0; i < NB - 1; ++i) feed[i] = input(i);
        for (int b = 0; b < NB - 1; ++b)
            for (int i = 0; i < NB - 1 - b; ++i) feed[i] = bandStep(b, feed[i]);
    }

    auto join = [](f64x4& to, f64x2 lo, f64x2 hi) { to = f64x4{lo[0], lo[1], hi[0], hi[1]}; };
    f64x4 Y1[P], Y2[P], X1[P], X2[P], K[P][5];
    for (int p = 0; p < P; ++p) {
        join(Y1[p], y1[2 * p], y1[2 * p + 1]);
        join(Y2[p], y2[2 * p], y2[2 * p + 1]);
        join(X1[p], x1[2 * p], x1[2 * p + 1]);
        join(X2[p], x2[2 * p], x2[2 * p + 1]);
        for (int j = 0; j < 5; ++j) join(K[p][j], k[2 * p][j], k[2 * p + 1][j]);
    }
    // One step of all bands; xa, ya are the last input and output, xb, yb the
    // ones before, which the new input and output replace (two steps swap the
    // roles back, so no state is copied).
    auto skewStep = [&](int t, f64x4(&xa)[P], f64x4(&xb)[P], f64x4(&ya)[P], f64x4(&yb)[P]) {
        f64x4 x[P];
        f64x4 fresh;
        std::memcpy(&fresh, wideIn + 2 * t, sizeof fresh);
        x[0] = __builtin_shufflevector(fresh, ya[0], 0, 1, 4, 5);
#pragma GCC unroll 4
        for (int p = 1; p < P; ++p) x[p] = __builtin_shufflevector(ya[p - 1], ya[p], 2, 3, 4, 5);
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p) {
            yb[p] = K[p][0] * x[p] + K[p][1] * xa[p] + K[p][2] * xb[p] - K[p][3] * ya[p] - K[p][4] * yb[p];
            xb[p] = x[p];
        }
        emit(t - (NB - 1), f64x2{yb[P - 1][2], yb[P - 1][3]});
    };
    int t = NB - 1;
    for (; t + 1 < frames; t += 2) {
        skewStep(t, X1, X2, Y1, Y2);
        skewStep(t + 1, X2, X1, Y2, Y1);
    }
    if (t < frames) {
        skewStep(t, X1, X2, Y1, Y2);
        for (int p = 0; p < P; ++p) {
            std::swap(X1[p], X2[p]);
            std::swap(Y1[p], Y2[p]);
        }
    }
    for (int p = 0; p < P; ++p)
        for (int h = 0; h < 2; ++h) {
            const int b = 2 * p + h;
            y1[b] = f64x2{Y1[p][2 * h], Y1[p][2 * h + 1]};
            y2[b] = f64x2{Y2[p][2 * h], Y2[p][2 * h + 1]};
            x1[b] = f64x2{X1[p][2 * h], X1[p][2 * h + 1]};
            x2[b] = f64x2{X2[p][2 * h], X2[p][2 * h + 1]};
        }

    // Out of the skew: band b has filtered up to frame frames - 1 - b; its
    // last b frames take the band before's output at frames - b (from the
    // skewed loop) and then what that band made here.
    {
        f64x2 last[NB], feed[NB];
        for (int b = 0; b < NB; ++b) last[b] = y1[b];
        for (int b = 1; b < NB; ++b) {
            f64x2 made[NB];
            made[0] = bandStep(b, last[b - 1]);
            for (int i = 1; i < b; ++i) made[i] = bandStep(b, feed[i - 1]);
            for (int i = 0; i < b; ++i) feed[i] = made[i];
        }
        for (int i = 0; i < NB - 1; ++i) emit(frames - (NB - 1) + i, feed[i]);
    }

    // The output gain frame by frame, as the chained loop steps it (a settled
    // gain after one step, which turns a -0 into +0, stays as it is).
    if (gainInc == 0.0f) {
        gain += gainInc;
        const double g = double(gain);
        const f64x4 gains = {g, g, g, g};
        for (int i = 0; i < frames; i += 4) {
            f64x4 first, second;
            std::memcpy(&first, made + 2 * i, sizeof first);
            std::memcpy(&second, made + 2 * i + 4, sizeof second);
            const f32x4 a = __builtin_convertvector(first * gains, f32x4);
            const f32x4 b = __builtin_convertvector(second * gains, f32x4);
            QV_Simd::store4(outL + i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
            QV_Simd::store4(outR + i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
        }
    } else {
        for (int i = 0; i < frames; ++i) {
            gain += gainInc;
            const f64x2 result = f64x2{made[2 * i], made[2 * i + 1]} * splat2(double(gain));
            outL[i] = static_cast<float>(result[0]);
            outR[i] = static_cast<float>(result[1]);
        }
    }

    storeStereoStates<NB>(v, y1, y2, x1, x2);
}
#endif

// The cascade for two channels, both in one register: lane 0 is the left
// channel, lane 1 the right. Every lane runs the scalar expression of the
// one-channel loop in the same order, so the result is bit-identical to it.
template <int NB, Arrangement ARR>
QV_HOT_PATH void runStereo(VoiceRecord<NB>& v, double (&c)[NB][5], const double (&d)[NB][5], float gain, float gainInc,
                           const float* const (&in)[2], float* const (&out)[2], int groups)
{
    using QV_Simd::f64x2;
    using QV_Simd::splat2;
    f64x2 y1[NB], y2[NB], x1[NB], x2[NB], w[NB];
    loadStereoStates(v, y1, y2, x1, x2);
    if constexpr (ARR == Arrangement::Panned)
        for (int b = 0; b < NB; ++b) w[b] = f64x2{kPanWeights[0][b], kPanWeights[1][b]};
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    for (int g = 0; g < groups; ++g) {
        f64x2 c0[NB], c1[NB], c2[NB], c3[NB], c4[NB];
        for (int b = 0; b < NB; ++b) {
            for (int k = 0; k < 5; ++k) c[b][k] += d[b][k];
            c0[b] = splat2(c[b][0]);
            c1[b] = splat2(c[b][1]);
            c2[b] = splat2(c[b][2]);
            c3[b] = splat2(c[b][3]);
            c4[b] = splat2(c[b][4]);
        }
        for (int f = 0; f < 4; ++f) {
            const int i = g * 4 + f;
            gain += gainInc;
            const f64x2 x0 = {double(inL[i]), double(inR[i])};
            f64x2 x = x0;
            f64x2 acc = {0.0, 0.0};
            for (int b = 0; b < NB; ++b) {
                const f64x2 xin = ARR == Arrangement::Serial ? x : x0;
                const f64x2 y = c0[b] * xin + c1[b] * x1[b] + c2[b] * x2[b] - c3[b] * y1[b] - c4[b] * y2[b];
                x2[b] = x1[b];
                x1[b] = xin;
                y2[b] = y1[b];
                y1[b] = y;
                if constexpr (ARR == Arrangement::Serial)
                    x = y;
                else if constexpr (ARR == Arrangement::Parallel)
                    acc += y;
                else
                    acc += w[b] * y;
            }
            const f64x2 result = (ARR == Arrangement::Serial ? x : acc) * splat2(double(gain));
            outL[i] = static_cast<float>(result[0]);
            outR[i] = static_cast<float>(result[1]);
        }
    }
    storeStereoStates<NB>(v, y1, y2, x1, x2);
}

// The cascade for one channel (the per-voice equaliser), its states in
// registers. The input and the last output are added last: a frame passes a
// band in one multiply and two additions, and each step waits only for one
// multiply and one subtraction on the band's previous output.
template <int NB, Arrangement ARR>
QV_HOT_PATH void runMono(VoiceRecord<NB>& v, double (&c)[NB][5], const double (&d)[NB][5], float gain, float gainInc,
                         const float* in, float* out, int groups)
{
    double s[NB][4];
    for (int b = 0; b < NB; ++b)
        for (int k = 0; k < 4; ++k) s[b][k] = v.bands[b].state[0][k];
    for (int g = 0; g < groups; ++g) {
        for (int b = 0; b < NB; ++b)
            for (int k = 0; k < 5; ++k) c[b][k] += d[b][k];
        for (int f = 0; f < 4; ++f) {
            const int i = g * 4 + f;
            gain += gainInc;
            const double x0 = in[i];
            double acc = 0.0;
            double x = x0;
            for (int b = 0; b < NB; ++b) {
                double* st = s[b];
                const double xin = ARR == Arrangement::Serial ? x : x0;
                const double y =
                    ((c[b][1] * st[kX1] + c[b][2] * st[kX2] - c[b][4] * st[kY2]) + c[b][0] * xin) - c[b][3] * st[kY1];
                st[kX2] = st[kX1];
                st[kX1] = xin;
                st[kY2] = st[kY1];
                st[kY1] = y;
                if constexpr (ARR == Arrangement::Serial)
                    x = y;
                else if constexpr (ARR == Arrangement::Parallel)
                    acc += y;
                else
                    acc += kPanWeights[0][b] * y;
            }
            const double result = ARR == Arrangement::Serial ? x : acc;
            out[i] = static_cast<float>(result * gain);
        }
    }
    for (int b = 0; b < NB; ++b)
        for (int k = 0; k < 4; ++k) v.bands[b].state[0][k] = s[b][k];
}

// The serial one-channel cascade over chained states (see statesChained):
// the expression and its order are runMono's, so the output is bit-identical;
// the states and the coefficients of settled bands stay in registers.
template <int NB>
QV_HOT_PATH QV_SIMD_CLONES void runMonoChained(VoiceRecord<NB>& v, double (&c)[NB][5], const double (&d)[NB][5],
                                               float gain, float gainInc, const float* in, float* out, int groups)
{
    double y1[NB], y2[NB];
    for (int b = 0; b < NB; ++b) {
        y1[b] = v.bands[b].state[0][kY1];
        y2[b] = v.bands[b].state[0][kY2];
    }
    double in1 = v.bands[0].state[0][kX1], in2 = v.bands[0].state[0][kX2];
    auto step = [&] {
        for (int b = 0; b < NB; ++b)
            for (int j = 0; j < 5; ++j) c[b][j] += d[b][j];
    };
    auto frames = [&](int from, int to) {
        double k[NB][5];
        for (int b = 0; b < NB; ++b)
            for (int j = 0; j < 5; ++j) k[b][j] = c[b][j];
        for (int i = from; i < to; ++i) {
            gain += gainInc;
            double x = in[i];
            double px1 = in1, px2 = in2;
            in2 = in1;
            in1 = x;
#pragma GCC unroll 8
            for (int b = 0; b < NB; ++b) {
                const double y = ((k[b][1] * px1 + k[b][2] * px2 - k[b][4] * y2[b]) + k[b][0] * x) - k[b][3] * y1[b];
                px1 = y1[b];
                px2 = y2[b];
                y2[b] = y1[b];
                y1[b] = y;
                x = y;
            }
            out[i] = static_cast<float>(x * gain);
        }
    };
    stepAndRun(d, groups, step, frames);
    for (int b = 0; b < NB; ++b) {
        double* st = v.bands[b].state[0];
        st[kY1] = y1[b];
        st[kY2] = y2[b];
        st[kX1] = b == 0 ? in1 : y1[b - 1];
        st[kX2] = b == 0 ? in2 : y2[b - 1];
    }
}

// Runs frames (a multiple of 4) of NC channels through the NB bands of the voice
// record, moving the coefficients linearly to `target` in steps of 4 frames and
// the output gain to `gainTarget` per frame. A pending recompute request snaps
// both and clears the filter states first. Each frame is read before it is
// written, so in and out may be the same buffers.
// The start of a cascade call: coefficients `c` and their per-group steps
// `d` toward `target`, the output gain and its per-frame step. A pending
// recompute request snaps both and clears the filter states.
template <int NB>
QV_HOT_PATH void prepareCascade(VoiceRecord<NB>& v, const Coeffs (&target)[NB], float gainTarget, int frames,
                                double (&c)[NB][5], double (&d)[NB][5], float& gain, float& gainInc)
{
    const int groups = frames >> 2;
    gain = v.h.outputGain;
    gainInc = 0.0f;
    if (v.h.recompute) {
        v.h.recompute = 0;
        for (int b = 0; b < NB; ++b) {
            const double t[5] = {target[b].b0, target[b].b1, target[b].b2, target[b].a1, target[b].a2};
            for (int k = 0; k < 5; ++k) {
                c[b][k] = t[k];
                d[b][k] = 0.0;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 4; ++k) v.bands[b].state[ch][k] = 0.0;
        }
        gain = gainTarget;
    } else {
        const double perGroup = 1.0 / groups;
        for (int b = 0; b < NB; ++b) {
            const BandRecord& r = v.bands[b];
            const double cur[5] = {r.b0, r.b1, r.b2, r.a1, r.a2};
            const double t[5] = {target[b].b0, target[b].b1, target[b].b2, target[b].a1, target[b].a2};
            for (int k = 0; k < 5; ++k) {
                c[b][k] = cur[k];
                d[b][k] = (t[k] - cur[k]) * perGroup;
            }
        }
        gainInc = (gainTarget - gain) / static_cast<float>(frames);
    }
}

// The ramp ends on the targets; store them exactly so no rounding drift
// accumulates from call to call.
template <int NB>
QV_HOT_PATH void finishCascade(VoiceRecord<NB>& v, const Coeffs (&target)[NB], float gainTarget)
{
    for (int b = 0; b < NB; ++b) {
        BandRecord& r = v.bands[b];
        r.b0 = target[b].b0;
        r.b1 = target[b].b1;
        r.b2 = target[b].b2;
        r.a1 = target[b].a1;
        r.a2 = target[b].a2;
    }
    v.h.outputGain = gainTarget;
}

// Runs frames (a multiple of 4) of NC channels through the NB bands of the voice
// record, moving the coefficients linearly to `target` in steps of 4 frames and
// the output gain to `gainTarget` per frame. A pending recompute request snaps
// both and clears the filter states first. Each frame is read before it is
// written, so in and out may be the same buffers.
template <int NB, int NC, Arrangement ARR>
QV_HOT_PATH void runCascade(VoiceRecord<NB>& v, const Coeffs (&target)[NB], float gainTarget,
                            const float* const (&in)[NC], float* const (&out)[NC], int frames)
{
    static_assert(NC == 1 || NC == 2);
    static_assert(ARR != Arrangement::Panned || (NB == 4 && NC == 2));
    const int groups = frames >> 2;
    if (groups <= 0) return;

    double c[NB][5], d[NB][5];
    float gain, gainInc;
    prepareCascade<NB>(v, target, gainTarget, frames, c, d, gain, gainInc);
    if constexpr (NC == 2 && ARR == Arrangement::Serial) {
        if (!statesChained(v)) runStereo<NB, ARR>(v, c, d, gain, gainInc, in, out, groups);
#ifdef QV_SIMD_WIDE
        else if (groups * 4 >= NB && groups * 4 <= k_maxSkewedFrames && coefficientsSettled(d) && QV_Simd::haveWide()) {
            // A settled step leaves every coefficient as it is, except a -0 (which becomes +0).
            for (int b = 0; b < NB; ++b)
                for (int j = 0; j < 5; ++j) c[b][j] += d[b][j];
            runStereoSkewed<NB>(v, c, gain, gainInc, in, out, groups * 4);
        }
#endif
        else
            runStereoChained<NB>(v, c, d, gain, gainInc, in, out, groups);
    } else if constexpr (NC == 2)
        runStereo<NB, ARR>(v, c, d, gain, gainInc, in, out, groups);
    else if constexpr (ARR == Arrangement::Serial) {
        if (statesChained(v, 1))
            runMonoChained<NB>(v, c, d, gain, gainInc, in[0], out[0], groups);
        else
            runMono<NB, ARR>(v, c, d, gain, gainInc, in[0], out[0], groups);
    } else
        runMono<NB, ARR>(v, c, d, gain, gainInc, in[0], out[0], groups);
    finishCascade<NB>(v, target, gainTarget);
}

// One whole call for one voice: band values and meters, design, cascade.
// `in` and `out` point at the first frame of the call; n is the number of
// 16-frame units.
// The band values of a call and the coefficients they make; returns the
// output gain's target.
template <int NB>
QV_HOT_PATH float designVoice(VoiceRecord<NB>& v, float* words, const BandType (&types)[NB], const Transport& t, int n,
                              Arrangement arrangement, Coeffs (&target)[NB])
{
    const BandValues<NB> bv = computeBandValues<NB>(v.h, words, t, n);
    const bool valid = v.designValid != 0 && v.designedSps == t.secondsPerSampleF;
    for (int b = 0; b < NB; ++b) {
        DesignKey& key = v.designed[b];
        const int32_t type = static_cast<int32_t>(types[b]);
        if (valid && key.freq == bv.freq[b] && key.gain == bv.gain[b] && key.q == bv.q[b] && key.type == type) {
            const BandRecord& r = v.bands[b];
            target[b] = Coeffs{r.b0, r.b1, r.b2, r.a1, r.a2};
        } else {
            target[b] = design(types[b], bv.freq[b], bv.gain[b], bv.q[b], t.secondsPerSampleF);
            key = DesignKey{bv.freq[b], bv.gain[b], bv.q[b], type};
        }
    }
    v.designedSps = t.secondsPerSampleF;
    v.designValid = 1;
    return outputFactor(bv.out, arrangement);
}

template <int NB, int NC, Arrangement ARR>
QV_HOT_PATH void processVoice(VoiceRecord<NB>& v, float* words, const BandType (&types)[NB], const Transport& t, int n,
                              const float* const (&in)[NC], float* const (&out)[NC])
{
    Coeffs target[NB];
    const float gainTarget = designVoice<NB>(v, words, types, t, n, ARR, target);
    runCascade<NB, NC, ARR>(v, target, gainTarget, in, out, 16 * n);
}

// ---------------------------------------------------------------------------
// Response plot
// ---------------------------------------------------------------------------

constexpr int kPlotPoints = 64;
constexpr int kImpulseLength = 2048;

struct PlotBuffer
{
    int32_t kind;
    int32_t count;
    float magnitude[kPlotPoints];
    float phase[kPlotPoints];
};

// 20 * 1000^(j/63) + 30 Hz: 50 Hz to 20030 Hz on a logarithmic grid.
inline void fillPlotFrequencies(float* freq)
{
    const float exponentStep = std::log(1000.0f) / (std::log(2.0f) * 63.0f);
    for (int j = 0; j < kPlotPoints; ++j)
        freq[j] = 20.0f * std::pow(2.0f, static_cast<float>(j) * exponentStep) + 30.0f;
}

// Impulse response of the record's current coefficients in double precision,
// from silent states; serial runs the bands in turn, otherwise their outputs
// are summed (channel weights are not applied). The output gain is left out.
template <int NB>
void impulseResponse(const VoiceRecord<NB>& v, bool serial, float* out, int length = kImpulseLength)
{
    double c[NB][5];
    double s[NB][4] = {};
    for (int b = 0; b < NB; ++b) {
        const BandRecord& r = v.bands[b];
        c[b][0] = r.b0;
        c[b][1] = r.b1;
        c[b][2] = r.b2;
        c[b][3] = r.a1;
        c[b][4] = r.a2;
    }
    for (int i = 0; i < length; ++i) {
        const double x0 = i == 0 ? 1.0 : 0.0;
        double x = x0, acc = 0.0;
        for (int b = 0; b < NB; ++b) {
            const double xin = serial ? x : x0;
            double* st = s[b];
            const double y =
                c[b][0] * xin + c[b][1] * st[kX1] + c[b][2] * st[kX2] - c[b][3] * st[kY1] - c[b][4] * st[kY2];
            st[kX2] = st[kX1];
            st[kX1] = xin;
            st[kY2] = st[kY1];
            st[kY1] = y;
            x = y;
            acc += y;
        }
        out[i] = static_cast<float>(serial ? x : acc);
    }
}

// Magnitude and phase at the grid frequencies from a 2048-point spectrum (re and
// im 1024 bins each). The magnitudes are scaled so that the largest is 1/1.05;
// phase 0.5 means 0. Bins past the last one (grid points above Nyquist at low
// sample rates) read the last bin.
inline void spectrumToPlot(const float* re, const float* im, const float* freq, double secondsPerSample,
                           PlotBuffer& plot)
{
    plot.kind = 2;
    plot.count = kPlotPoints;
    const double binsPerHz = kImpulseLength * secondsPerSample;
    float largest = 0.0f;
    for (int j = 0; j < kPlotPoints; ++j) {
        const double pos = binsPerHz * freq[j];
        int k = pos >= 1023.0 || !(pos >= 0.0) ? (pos >= 1023.0 ? 1023 : 0) : static_cast<int>(pos);
        if (k == 0) k = 1;
        const float r = re[k], m = im[k];
        const float mag = std::sqrt(r * r + m * m);
        plot.magnitude[j] = mag;
        plot.phase[j] = std::atan2(m, r) * 0.15915494f + 0.5f;
        if (mag > largest) largest = mag;
    }
    if (largest > 0.0f) {
        const float scale = 1.0f / (1.05f * largest);
        for (int j = 0; j < kPlotPoints; ++j) plot.magnitude[j] *= scale;
    }
}

// ---------------------------------------------------------------------------
// Parameter description tables
// ---------------------------------------------------------------------------

// Band defaults of one equaliser: meter defaults and per-snapshot defaults of
// frequency and Q, and the highest EQ mode.
template <int NB>
struct TableDefaults
{
    float meterFreq[NB];
    float meterQ[NB];
    float snapFreq[NB];
    float snapQ[NB];
    float maxEqMode;
};

namespace detail {
inline void putRecord(params_Info* dest, const char* shortName, const char* name, int32_t type, float lo, float hi,
                      float def, uint32_t flags)
{
    params_Info tmp;
    initParamInfo(&tmp, shortName, name, type, lo, hi, def);
    tmp.withFlags(flags, dest);
}
} // namespace detail

// The global records (Layout<NB>::kGlobals of them), in module parameter order.
template <int NB>
void buildGlobalRecords(params_Info* out, const TableDefaults<NB>& d)
{
    using detail::putRecord;
    char s[16], n[64];
    int i = 0;
    putRecord(&out[i++], "GnSc", "Gain Scale", k_float, -100, 100, 100, 0xf);
    putRecord(&out[i++], "Plot", "Mag-Phase Plot", k_complexBinary, 0, 128, 2, 0x400);
    putRecord(&out[i++], "SnMo", "Snapshot Morph", k_float, 0, 8, 0, 0x20f);
    for (int b = 0; b < NB; ++b) {
        std::snprintf(s, sizeof s, "B%dFM", b + 1);
        std::snprintf(n, sizeof n, "Band%d FreqM", b + 1);
        putRecord(&out[i++], s, n, k_meter, 0, 100, d.meterFreq[b], 0);
        std::snprintf(s, sizeof s, "B%dGM", b + 1);
        std::snprintf(n, sizeof n, "Band%d GainM", b + 1);
        putRecord(&out[i++], s, n, k_meter, -24, 24, 0, 0);
        std::snprintf(s, sizeof s, "B%dQM", b + 1);
        std::snprintf(n, sizeof n, "Band%d QM", b + 1);
        putRecord(&out[i++], s, n, k_meter, 0, 100, d.meterQ[b], 0);
    }
    putRecord(&out[i++], "OutM", "Output GainM", k_meter, -36, 36, 0, k_doubledDecibels);
    for (int b = 0; b < NB; ++b) {
        std::snprintf(s, sizeof s, "B%dFMD", b + 1);
        std::snprintf(n, sizeof n, "Mod: Band%d FM", b + 1);
        putRecord(&out[i++], s, n, k_float, -100, 100, 0, 0xf);
        std::snprintf(s, sizeof s, "B%dGMD", b + 1);
        std::snprintf(n, sizeof n, "Mod: Band%d GM", b + 1);
        putRecord(&out[i++], s, n, k_float, -36, 36, 0, 0xf);
    }
    putRecord(&out[i++], "OutMD", "Mod: Output M", k_float, -36, 36, 0, 0xf | k_doubledDecibels);
    for (int b = 0; b < NB; ++b) {
        std::snprintf(s, sizeof s, "B%dFMS", b + 1);
        std::snprintf(n, sizeof n, "Mod: Band%d FMS", b + 1);
        putRecord(&out[i++], s, n, k_int, 0, 0, 0, 0x14);
        std::snprintf(s, sizeof s, "B%dGMS", b + 1);
        std::snprintf(n, sizeof n, "Mod: Band%d GMS", b + 1);
        putRecord(&out[i++], s, n, k_int, 0, 0, 0, 0x14);
    }
    putRecord(&out[i++], "OutMS", "Mod: Output MS", k_int, 0, 0, 0, 0x14);
    putRecord(&out[i++], "AuPM", "Auto Proceed Mode", k_int, 0, 2, 0, 0x4);
    putRecord(&out[i++], "AuPr", "Auto Proceed Time", k_int, 0, 23, 4, 0x4);
    putRecord(&out[i++], "LopS", "Loop Start", k_int, 1, 8, 1, 0);
    putRecord(&out[i++], "LopL", "Loop Length", k_int, 1, 8, 8, 0);
    putRecord(&out[i++], "APTr", "Trigger", k_int, 0, 32, 0, 0);
    putRecord(&out[i++], "SnMS", "Mod: Snapshot S", k_int, 0, 0, 0, 0x14);
    putRecord(&out[i++], "SnMD", "Mod: Snapshot D", k_float, -8, 8, 0, 0xf);
    putRecord(&out[i++], "SnpM", "Snapshot Meter", k_meter, 0, 8, 0, 0);
    putRecord(&out[i++], "EQMd", "EQ Mode", k_int, 0, d.maxEqMode, 0, 0x20);
    for (int k = 0; k < Layout<NB>::kGlobals; ++k) {
        out[k].ParamID = k;
        out[k].moduleParamIndex = k;
    }
}

// The per-snapshot template (Layout<NB>::kSnapStride records); names hold one
// "%s" for the snapshot suffix.
template <int NB>
void buildSnapshotTemplate(params_Info* out, const TableDefaults<NB>& d)
{
    using detail::putRecord;
    char s[16], n[64];
    int i = 0;
    for (int b = 0; b < NB; ++b) {
        std::snprintf(s, sizeof s, "B%dF%%s", b + 1);
        std::snprintf(n, sizeof n, "S%%s: Band%d Freq", b + 1);
        putRecord(&out[i++], s, n, k_float, 0, 100, d.snapFreq[b], 0xb);
        std::snprintf(s, sizeof s, "B%dG%%s", b + 1);
        std::snprintf(n, sizeof n, "S%%s: Band%d Gain", b + 1);
        putRecord(&out[i++], s, n, k_float, -24, 24, 0, 0xb);
        std::snprintf(s, sizeof s, "B%dQ%%s", b + 1);
        std::snprintf(n, sizeof n, "S%%s: Band%d Q", b + 1);
        putRecord(&out[i++], s, n, k_float, 0, 100, d.snapQ[b], 0xb);
    }
    putRecord(&out[i++], "Out%s", "S%s: Output Gain", k_float, -36, 36, 0, 0xb | k_doubledDecibels);
    for (int b = 0; b < NB; ++b) {
        std::snprintf(s, sizeof s, "B%dFMD%%s", b + 1);
        std::snprintf(n, sizeof n, "S%%s: Band%d FM", b + 1);
        putRecord(&out[i++], s, n, k_float, -100, 100, 0, 0xb);
        std::snprintf(s, sizeof s, "B%dGMD%%s", b + 1);
        std::snprintf(n, sizeof n, "S%%s: Band%d GM", b + 1);
        putRecord(&out[i++], s, n, k_float, -36, 36, 0, 0xb);
    }
    putRecord(&out[i++], "OutMD%s", "S%s: Output M", k_float, -36, 36, 0, 0xb | k_doubledDecibels);
    for (int b = 0; b < NB; ++b) {
        std::snprintf(s, sizeof s, "B%dFMS%%s", b + 1);
        std::snprintf(n, sizeof n, "S%%s: Band%d FMS", b + 1);
        putRecord(&out[i++], s, n, k_int, 0, 0, 0, 0x10);
        std::snprintf(s, sizeof s, "B%dGMS%%s", b + 1);
        std::snprintf(n, sizeof n, "S%%s: Band%d GMS", b + 1);
        putRecord(&out[i++], s, n, k_int, 0, 0, 0, 0x10);
    }
    putRecord(&out[i++], "OutMS%s", "S%s: Output MS", k_int, 0, 0, 0, 0x10);
}

// Fills a module's description table: the globals, then for each snapshot s
// the template with "%s" replaced by "#s", identified by its index.
template <int NB>
void buildModuleTable(params_Info* table, int snapshots, const params_Info* globals,
                      const params_Info* snapshotTemplate)
{
    using L = Layout<NB>;
    for (int k = 0; k < L::kGlobals; ++k) globals[k].copyTo(&table[k]);
    table[2].maxValue = static_cast<float>(snapshots); // "Snapshot Morph"
    for (int s = 0; s < snapshots; ++s) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "#%d", s);
        for (int k = 0; k < L::kSnapStride; ++k) {
            const int index = L::kGlobals + L::kSnapStride * s + k;
            params_Info& e = table[index];
            snapshotTemplate[k].copyTo(&e);
            std::snprintf(e.name, sizeof e.name, snapshotTemplate[k].name, suffix);
            // Short names past 7 characters (from snapshot 10 on) are cut.
            std::snprintf(e.shortName, sizeof e.shortName, snapshotTemplate[k].shortName, suffix);
            e.ParamID = index;
            e.moduleParamIndex = index;
        }
    }
}

// Value names shared by both equalisers, as tables of 32-byte fields.
inline const char* autoProceedModeNames()
{
    static const char names[3][32] = {"off", "loop -->", "loop <->"};
    return names[0];
}

inline const char* triggerNames()
{
    struct Table
    {
        char names[33][32];
        Table()
        {
            std::snprintf(names[0], 32, "off");
            std::snprintf(names[1], 32, "each bar");
            for (int i = 2; i <= 32; ++i) std::snprintf(names[i], 32, "%d bars", i);
        }
    };
    static const Table table;
    return table.names[0];
}

// ---------------------------------------------------------------------------
// Module operations shared by both equalisers
// ---------------------------------------------------------------------------

template <int NB>
VoiceRecord<NB>* voiceRecord(float* voiceData, int32_t stride, int32_t voice)
{
    return reinterpret_cast<VoiceRecord<NB>*>(reinterpret_cast<char*>(voiceData) +
                                              static_cast<ptrdiff_t>(voice) * stride);
}

// Every voice's next call snaps to its targets with cleared states.
template <int NB>
void requestRecompute(float* voiceData, int32_t voices, int32_t stride)
{
    if (voiceData == nullptr) return;
    for (int32_t v = 0; v < voices; ++v) voiceRecord<NB>(voiceData, stride, v)->h.recompute = 1;
}

// Reset of every voice: recompute requested, auto proceed and bar count back to
// 0, coefficients and states cleared; output gain and wrap flag are kept.
template <int NB>
void resetVoices(float* voiceData, int32_t voices, int32_t stride)
{
    if (voiceData == nullptr) return;
    for (int32_t v = 0; v < voices; ++v) {
        VoiceRecord<NB>* r = voiceRecord<NB>(voiceData, stride, v);
        r->h.recompute = 1;
        r->h.autoPosition = 0.0f;
        r->h.barCounter = 0;
        for (BandRecord& b : r->bands) b = BandRecord{};
        r->designValid = 0;
    }
}

// A voice start restarts that voice at the current Snapshot Morph value.
template <int NB>
void startVoice(float* voiceData, int32_t voices, int32_t stride, int32_t voice, const float* words)
{
    if (voiceData == nullptr || words == nullptr || voice < 0 || voice >= voices) return;
    VoiceRecord<NB>* r = voiceRecord<NB>(voiceData, stride, voice);
    r->h.recompute = 1;
    r->h.autoPosition = words[Layout<NB>::kMorph];
    r->h.barCounter = 0;
}

// One process call for the entry's voice: frames 16*start .. 16*(start+count)-1.
QV_HOT_PATH inline Transport transportOf(const QV_ProcessBlock* pb, int32_t u, int32_t n)
{
    Transport t;
    t.secondsPerSample = pb->secondsPerSample;
    t.secondsPerSampleF = pb->secondsPerSampleF;
    t.tempo = pb->tempo;
    t.barStartFlag = pb->barStartFlag;
    t.modBuffers = pb->modBuffers;
    t.numModBuffers = pb->numModBuffers;
    t.modSlot = 4 * (u + n) - 1;
    return t;
}

template <int NB, int NC, Arrangement ARR>
QV_HOT_PATH void processEntry(const int32_t* start, const int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb,
                              const BandType (&types)[NB])
{
    const int32_t u = *start, n = *count;
    // A range outside the 64-frame buffers would read past the buffers and the
    // modulation values; the circuits never ask for one.
    if (n <= 0 || u < 0 || u + n > k_bufferFrames / k_blockFrames) return;
    auto* v = reinterpret_cast<VoiceRecord<NB>*>(entry->voiceData);
    auto* words = static_cast<float*>(entry->parameterBlock);
    const Transport t = transportOf(pb, u, n);
    const float* in[NC];
    float* out[NC];
    for (int ch = 0; ch < NC; ++ch) {
        in[ch] = qvAudioBuffer(pb, entry->inputBuffer + ch) + k_blockFrames * u;
        out[ch] = qvAudioBuffer(pb, entry->outputBuffer + ch) + k_blockFrames * u;
    }
    processVoice<NB, NC, ARR>(*v, words, types, t, n, in, out);
}

// One voice of a serial one-channel cascade run in lanes.
template <int NB>
struct MonoLane
{
    VoiceRecord<NB>* v;
    const float* in;
    float* out;
    double c[NB][5], d[NB][5];
    float gain, gainInc;
};

// The lane helpers pass vectors of four doubles by value only inside the
// loops they are built into, never across a library's interface, so the
// compiler's note on how such values are passed without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// runMonoChained for L voices side by side (V holds L doubles, one voice per
// lane): the same expressions in the same order per lane, so each voice gets
// the bits it would get alone. A voice whose coefficients stand still steps
// with the others by zero, which changes no bit after its first step.
template <int NB, class V, int L>
QV_HOT_PATH QV_SIMD_CLONES void runMonoChainedLanes(MonoLane<NB>* lanes, int groups)
{
    auto gather = [&](auto field) {
        double x[L];
        for (int l = 0; l < L; ++l) x[l] = field(lanes[l]);
        V r;
        std::memcpy(&r, x, sizeof r);
        return r;
    };
    V y1[NB], y2[NB], c[NB][5], d[NB][5];
    bool steady = true;
    for (int b = 0; b < NB; ++b) {
        y1[b] = gather([b](const MonoLane<NB>& x) { return x.v->bands[b].state[0][kY1]; });
        y2[b] = gather([b](const MonoLane<NB>& x) { return x.v->bands[b].state[0][kY2]; });
        for (int j = 0; j < 5; ++j) {
            c[b][j] = gather([b, j](const MonoLane<NB>& x) { return x.c[b][j]; });
            d[b][j] = gather([b, j](const MonoLane<NB>& x) { return x.d[b][j]; });
            for (int l = 0; l < L; ++l) steady = steady && lanes[l].d[b][j] == 0.0;
        }
    }
    V in1 = gather([](const MonoLane<NB>& x) { return x.v->bands[0].state[0][kX1]; });
    V in2 = gather([](const MonoLane<NB>& x) { return x.v->bands[0].state[0][kX2]; });
    float gain[L], gainInc[L];
    for (int l = 0; l < L; ++l) {
        gain[l] = lanes[l].gain;
        gainInc[l] = lanes[l].gainInc;
    }
    auto step = [&] {
        for (int b = 0; b < NB; ++b)
            for (int j = 0; j < 5; ++j) c[b][j] += d[b][j];
    };
    auto frames = [&](int from, int to) {
        V k[NB][5];
        for (int b = 0; b < NB; ++b)
            for (int j = 0; j < 5; ++j) k[b][j] = c[b][j];
        for (int i = from; i < to; ++i) {
            double xs[L], gs[L];
            for (int l = 0; l < L; ++l) {
                gain[l] += gainInc[l];
                gs[l] = gain[l];
                xs[l] = lanes[l].in[i];
            }
            V x, g;
            std::memcpy(&x, xs, sizeof x);
            std::memcpy(&g, gs, sizeof g);
            V px1 = in1, px2 = in2;
            in2 = in1;
            in1 = x;
#pragma GCC unroll 8
            for (int b = 0; b < NB; ++b) {
                const V y = ((k[b][1] * px1 + k[b][2] * px2 - k[b][4] * y2[b]) + k[b][0] * x) - k[b][3] * y1[b];
                px1 = y1[b];
                px2 = y2[b];
                y2[b] = y1[b];
                y1[b] = y;
                x = y;
            }
            const V o = x * g;
            for (int l = 0; l < L; ++l) lanes[l].out[i] = static_cast<float>(o[l]);
        }
    };
    if (steady) {
        step();
        frames(0, groups * 4);
    } else {
        for (int g = 0; g < groups; ++g) {
            step();
            frames(g * 4, g * 4 + 4);
        }
    }
    for (int l = 0; l < L; ++l) {
        VoiceRecord<NB>& v = *lanes[l].v;
        for (int b = 0; b < NB; ++b) {
            double* st = v.bands[b].state[0];
            st[kY1] = y1[b][l];
            st[kY2] = y2[b][l];
            st[kX1] = b == 0 ? in1[l] : y1[b - 1][l];
            st[kX2] = b == 0 ? in2[l] : y2[b - 1][l];
        }
    }
}

#pragma GCC diagnostic pop

// The serial one-channel equaliser for two to four voices of one call (a
// lane function): each voice designs alone, voices with chained states run
// their cascades two side by side, any other voice alone.
template <int NB>
QV_HOT_PATH void processEntryMonoSerialLanes(int32_t u, int32_t n, QV_CircuitEntry* const* entries,
                                             QV_ProcessBlock* const* pbs, int32_t count, const BandType (&types)[NB])
{
    if (n <= 0 || u < 0 || u + n > k_bufferFrames / k_blockFrames || count < 1 || count > 4) return;
    const int frames = 16 * n;
    const int groups = frames >> 2;
    MonoLane<NB> lanes[4];
    Coeffs target[4][NB];
    float gainTarget[4];
    MonoLane<NB>* paired[4];
    int pairs = 0;
    for (int32_t l = 0; l < count; ++l) {
        MonoLane<NB>& lane = lanes[l];
        lane.v = reinterpret_cast<VoiceRecord<NB>*>(entries[l]->voiceData);
        lane.in = qvAudioBuffer(pbs[l], entries[l]->inputBuffer) + k_blockFrames * u;
        lane.out = qvAudioBuffer(pbs[l], entries[l]->outputBuffer) + k_blockFrames * u;
        auto* words = static_cast<float*>(entries[l]->parameterBlock);
        gainTarget[l] =
            designVoice<NB>(*lane.v, words, types, transportOf(pbs[l], u, n), n, Arrangement::Serial, target[l]);
        prepareCascade<NB>(*lane.v, target[l], gainTarget[l], frames, lane.c, lane.d, lane.gain, lane.gainInc);
        if (statesChained(*lane.v, 1))
            paired[pairs++] = &lane;
        else
            runMono<NB, Arrangement::Serial>(*lane.v, lane.c, lane.d, lane.gain, lane.gainInc, lane.in, lane.out,
                                             groups);
    }
#ifdef QV_SIMD_WIDE
    if (pairs >= 3 && QV_Simd::haveWide()) {
        // Four voices a pass; a third voice's partner runs on a copy of the
        // first voice's record, into a scratch output.
        MonoLane<NB> four[4] = {*paired[0], *paired[1], *paired[2], *paired[pairs - 1]};
        VoiceRecord<NB> spare;
        float spareOut[k_bufferFrames];
        if (pairs == 3) {
            std::memcpy(static_cast<void*>(&spare), paired[0]->v, sizeof spare);
            four[3] = *paired[0];
            four[3].v = &spare;
            four[3].out = spareOut;
        }
        runMonoChainedLanes<NB, QV_Simd::f64x4, 4>(four, groups);
        pairs = 0;
    }
#endif
    for (int i = 0; i + 1 < pairs; i += 2) {
        MonoLane<NB> two[2] = {*paired[i], *paired[i + 1]};
        runMonoChainedLanes<NB, QV_Simd::f64x2, 2>(two, groups);
    }
    if (pairs & 1) {
        MonoLane<NB>& lane = *paired[pairs - 1];
        runMonoChained<NB>(*lane.v, lane.c, lane.d, lane.gain, lane.gainInc, lane.in, lane.out, groups);
    }
    for (int32_t l = 0; l < count; ++l) finishCascade<NB>(*lanes[l].v, target[l], gainTarget[l]);
}

// The response plot: impulse response of the current coefficients of the voice
// record (voice 0, or the current voice of the voice circuit), transformed with
// the engine's 2048-point FFT, sampled at the 64 grid frequencies.
template <int NB>
PlotBuffer* computePlot(PlotBuffer& plot, const float* freq, QV_ModuleOwner* owner, float* voiceData, int32_t voices,
                        int32_t stride, bool serial)
{
    if (owner == nullptr || voiceData == nullptr) return &plot;
    QV_ProcessBlock* pb = owner->getProcessBlock();
    int32_t voice = 0;
    if (voices >= 2 && pb != nullptr) {
        voice = std::atomic_ref<int32_t>(pb->currentVoice).load(std::memory_order_relaxed);
        if (voice < 0 || voice >= voices) voice = 0;
    }
    float* time = nullptr;
    float* re = nullptr;
    float* im = nullptr;
    owner->getFFTBuffers(&time, &re, &im);
    if (time == nullptr || re == nullptr || im == nullptr) return &plot;
    impulseResponse<NB>(*voiceRecord<NB>(voiceData, stride, voice), serial, time);
    owner->transformFFTBuffer(0);
    const double sps = qvSampleRateOf(pb).sps;
    spectrumToPlot(re, im, freq, sps, plot);
    return &plot;
}

} // namespace QV_EqDesign
