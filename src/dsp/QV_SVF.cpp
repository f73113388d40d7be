#include "dsp/QV_SVF.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <cstring>

#include "dsp/QV_FastMath.h"
#include "dsp/QV_Simd.h"
#include "dsp/QV_PanLaws.h"
#include "module/QV_ModuleOwner.h"

namespace {

using Params = QV_SVF::Params;
using Voice = QV_SVF::Voice;

constexpr float kPi = 3.14159265358979f;

const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[QV_SVF::kNumParameters];
        Table()
        {
            using Row = params_Row;
            static const Row rows[QV_SVF::kNumParameters] = {
                {"Angl", "Angle", k_float, 0, 4, 0, 0x20f},         {"Rdus", "Radius", k_float, 0, 50, 50, 0xf},
                {"Cut", "cutoff", k_float, 0, 150, 150, 0xf},       {"Res", "resonance", k_float, 0, 100, 0, 0xf},
                {"Drv", "drive", k_float, 0, 100, 0, 0xf},          {"FM1", "freq mod 1", k_float, -150, 150, 0, 0xf},
                {"FS1", "modsource1", k_int, 0, 0, 0, 0x10},        {"FM2", "freq mod 2", k_float, -150, 150, 0, 0xf},
                {"FS2", "modsource2", k_int, 0, 0, 0, 0x10},        {"KeyS", "key source", k_int, 0, 0, 0, 0x20110},
                {"KeyF", "Key Follow", k_float, 0, 100, 0, 0xb},    {"RM", "Res Mod", k_float, -100, 100, 0, 0xf},
                {"RMSrc", "Res Mod Src", k_int, 0, 0, 0, 0x10},     {"AFM", "AutoFM", k_float, -100, 100, 0, 0xf},
                {"Clk", "Click", k_float, 0, 100, 0, 0xb},          {"LPan", "LP Pan", k_float, -100, 100, 0, 0xf},
                {"BPan", "BP Pan", k_float, -100, 100, 0, 0xf},     {"HPan", "HP Pan", k_float, -100, 100, 0, 0xf},
                {"NPan", "NC Pan", k_float, -100, 100, 0, 0xf},     {"LBase", "LP Base", k_int, 0, 4, 0, 0x0},
                {"BBase", "BP Base", k_int, 0, 4, 0, 0x0},          {"HBase", "HP Base", k_int, 0, 4, 0, 0x0},
                {"NBase", "NC Base", k_int, 0, 4, 0, 0x0},          {"LGain", "LP Gain", k_float, -24, 24, 0, 0xf},
                {"BGain", "BP Gain", k_float, -24, 24, 0, 0xf},     {"HGain", "HP Gain", k_float, -24, 24, 0, 0xf},
                {"NGain", "NC Gain", k_float, -24, 24, 0, 0xf},     {"AngM", "Angle Mod", k_float, -4, 4, 0, 0xf},
                {"AngS", "Angle Src", k_int, 0, 0, 0, 0x10},        {"RadM", "Radius Mod", k_float, -100, 100, 0, 0xf},
                {"RadS", "Radius Src", k_int, 0, 0, 0, 0x10},       {"PnLM", "Pan LP Mod", k_float, -100, 100, 0, 0xf},
                {"PnLS", "Pan LP Src", k_int, 0, 0, 0, 0x10},       {"PnBM", "Pan BP Mod", k_float, -100, 100, 0, 0xf},
                {"PnBS", "Pan BP Src", k_int, 0, 0, 0, 0x10},       {"PnHM", "Pan HP Mod", k_float, -100, 100, 0, 0xf},
                {"PnHS", "Pan HP Src", k_int, 0, 0, 0, 0x10},       {"PnNM", "Pan NC Mod", k_float, -100, 100, 0, 0xf},
                {"PnNS", "Pan NC Src", k_int, 0, 0, 0, 0x10},       {"AnMt", "Angle Meter", k_meter, 0, 4, 0, 0x0},
                {"RdMt", "Radius Meter", k_meter, -50, 50, 0, 0x0}, {"FiTp", "FilterType", k_int, 0, 1, 0, 0x20},
            };
            fillParamTable(r, rows, QV_SVF::kNumParameters);
        }
    };
    static const Table table;
    return table.r;
}

const char kFilterTypeNames[2][32] = {"classic", "Scream"};

inline bool validRange(int32_t u, int32_t n) { return n > 0 && u >= 0 && u + n <= k_unitsPerBuffer; }

// A modulation source's buffer, or null for "none" (0) and for an index the
// engine does not have.
inline const float* sourceBuffer(const QV_ProcessBlock* pb, int32_t source)
{
    if (pb->modBuffers == nullptr || source <= 0 || source >= pb->numModBuffers) return nullptr;
    return qvModBuffer(pb, source);
}

inline float sourceValue(const QV_ProcessBlock* pb, int32_t source, int32_t index)
{
    const float* b = sourceBuffer(pb, source);
    return b ? b[index] : 0.0f;
}

// Brings the angle into 0..4 (4 itself stays: it mixes as 0). Modulated
// values are within a turn or two; a far-off or non-finite value must not
// make the stepping loop run for ever.
inline float wrapAngle(float a)
{
    if (!std::isfinite(a)) return 0.0f;
    if (std::fabs(a) > 64.0f) a = std::fmod(a, 4.0f);
    while (a > 4.0f) a -= 4.0f;
    while (a < 0.0f) a += 4.0f;
    return a;
}

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline void clearFilter(Voice& v)
{
    v.lowL = v.bandL = v.lowR = v.bandR = 0.0f;
    v.follower = 0.0f;
}

inline bool statesFinite(const Voice& v)
{
    return std::isfinite(v.lowL) && std::isfinite(v.bandL) && std::isfinite(v.lowR) && std::isfinite(v.bandR) &&
           std::isfinite(v.follower) && std::isfinite(v.coefficient);
}


} // namespace

// ---------------------------------------------------------------------------

QV_SVF::QV_SVF(QV_ModuleOwner* owner, const char* name) : QV_AudioObject(owner, name)
{
    setupCounts(k_moduleAudio | k_moduleVoiceEvents | k_moduleSwitchable, kNumParameters, 2, 0, 0);
}

QV_SVF::~QV_SVF() = default;

int32_t QV_SVF::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_SVF::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_SVF::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

int32_t QV_SVF::getValueNames(int32_t local, const char** names)
{
    const char* list = nullptr;
    int32_t count = 0;
    if (local >= k_pBase && local < k_pBase + 4) {
        list = QV_PanLaw::names[0];
        count = QV_PanLaw::kCount;
    } else if (local == k_pFilterType) {
        list = kFilterTypeNames[0];
        count = 2;
    }
    if (names) *names = list;
    return count;
}

QV_SVF::Voice* QV_SVF::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void* QV_SVF::getParameterPointer(int32_t local)
{
    Params* p = params();
    if (p == nullptr || local < 0 || local >= kNumParameters) return nullptr;
    if (local >= k_pPan && local < k_pPan + 4) return &p->pan[local - k_pPan];
    if (local >= k_pBase && local < k_pBase + 4) return &p->base[local - k_pBase];
    if (local >= k_pGain && local < k_pGain + 4) return &p->gain[local - k_pGain];
    if (local >= k_pPanMod && local < k_pPanMod + 8) {
        PanMod& m = p->panMod[(local - k_pPanMod) / 2];
        return (local - k_pPanMod) % 2 == 0 ? static_cast<void*>(&m.depth) : static_cast<void*>(&m.source);
    }
    switch (local) {
    case k_pAngle: return &p->angle;
    case k_pRadius: return &p->radius;
    case k_pCutoff: return &p->cutoff;
    case k_pResonance: return &p->resonance;
    case k_pDrive: return &p->drive;
    case k_pFm1: return &p->fm1;
    case k_pFm1Source: return &p->fm1Source;
    case k_pFm2: return &p->fm2;
    case k_pFm2Source: return &p->fm2Source;
    case k_pKeySource: return &p->keySource;
    case k_pKeyFollow: return &p->keyFollow;
    case k_pResMod: return &p->resMod;
    case k_pResModSource: return &p->resModSource;
    case k_pAutoFm: return &p->autoFm;
    case k_pClick: return &p->click;
    case k_pAngleMod: return &p->angleMod;
    case k_pAngleSource: return &p->angleSource;
    case k_pRadiusMod: return &p->radiusMod;
    case k_pRadiusSource: return &p->radiusSource;
    case k_pAngleMeter: return &p->angleMeter;
    case k_pRadiusMeter: return &p->radiusMeter;
    case k_pFilterType: return &p->filterType;
    default: return nullptr;
    }
}

void QV_SVF::voiceEvent(int32_t* index, int32_t* kind, float, float)
{
    if (index == nullptr || kind == nullptr || *kind != 1) return;
    if (Voice* v = voice(*index)) v->resetRequest = 1;
}

QV_ProcessFunction QV_SVF::getProcessFunction(QV_ProcessBlock*) { return &QV_SVF::process; }

void QV_SVF::reset()
{
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) v->resetRequest = 1;
}

void QV_SVF::initProcessData(QV_ProcessBlock*)
{
    if (Voice* v = voice(0)) v->resetRequest = 1;
}

void QV_SVF::circleWeights(float angle, float radius, float weights[4])
{
    const float base = (1.0f - radius) * 0.5f;
    for (int i = 0; i < 4; ++i) weights[i] = base;
    const int32_t whole = static_cast<int32_t>(angle);
    const float f = angle - static_cast<float>(whole);
    const int32_t q = ((whole % 4) + 4) % 4;
    weights[q] += (1.0f - f) * radius;
    weights[(q + 1) % 4] += f * radius;
}

float QV_SVF::damping(float resonance)
{
    float x = resonance * 0.0078f + 0.0001f;
    x = clampf(std::isfinite(x) ? x : 0.01f, 0.01f, 0.78f);
    return 2.0f * (1.0f - std::pow(x, 0.25f));
}

float QV_SVF::coefficientForPitch(float pitch, float secondsPerSample)
{
    const float n = (std::fabs(pitch - 24.0f) + 184.0f - std::fabs(pitch - 160.0f)) * 0.5f;
    const float g = QV_STD::fastNoteToHz(n) * secondsPerSample * (1.0f / 3.0f) * kPi;
    const float g2 = g * g;
    // 2 sin(g) by its Taylor polynomial up to the ninth power.
    const float f =
        2.0f * g * (1.0f - g2 * (0.16666667f - g2 * (0.008333334f - g2 * (0.0001984127f - g2 * 2.7557319e-06f))));
    return f < 0.499f ? f : 0.499f;
}

QV_SIMD_CLONES void QV_SVF::process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (start == nullptr || count == nullptr || entry == nullptr || pb == nullptr) return;
    const int32_t u = *start, n = *count;
    if (!validRange(u, n) || entry->voiceData == nullptr || entry->parameterBlock == nullptr ||
        pb->audioBuffers == nullptr)
        return;
    Voice& v = qvEntryVoice<Voice>(entry);
    Params& p = qvEntryParams<Params>(entry);

    // Set-up not done yet: never a zero or broken rate.
    const float sps = static_cast<float>(qvSampleRateOf(pb).sps);

    const int32_t k = k_modValuesPerUnit * (u + n) - 1; // last modulation value of the range

    // Circle position and the weights of the four responses.
    const float r = clampf((sourceValue(pb, p.radiusSource, k) * p.radiusMod + p.radius) * 0.02f, 0.0f, 1.0f);
    p.radiusMeter = 50.0f * r;
    const float angle = wrapAngle(sourceValue(pb, p.angleSource, k) * p.angleMod + p.angle);
    p.angleMeter = angle;
    float weights[4];
    circleWeights(angle, std::isfinite(r) ? r : 0.0f, weights);

    float target[16];
    for (int x = 0; x < 4; ++x) {
        // 0 dB is a factor of exactly 1.
        if (p.gain[x] != 0.0f) weights[x] *= std::pow(10.0f, p.gain[x] * 0.05f);
        const float pan = (sourceValue(pb, p.panMod[x].source, k) * p.panMod[x].depth + p.pan[x]) * 0.01f;
        QV_PanLaw::gains(p.base[x], pan, target + 4 * x);
        for (int c = 0; c < 4; ++c) target[4 * x + c] *= weights[x];
    }

    const int32_t frames = k_blockFrames * n;
    const bool resetting = v.resetRequest != 0;
    float inc[16];
    if (resetting) {
        v.resetRequest = 0;
        clearFilter(v);
        for (int i = 0; i < 16; ++i) {
            v.gains[i] = target[i];
            inc[i] = 0.0f;
        }
    } else {
        const float perFrame = 1.0f / static_cast<float>(frames);
        for (int i = 0; i < 16; ++i) inc[i] = (target[i] - v.gains[i]) * perFrame;
    }

    const float drive = p.drive * 0.02f + 1.0f;
    const float limit = 1.3f - 0.33f * drive;
    const float d = damping(sourceValue(pb, p.resModSource, k) * p.resMod + p.resonance);

    const float* fm1 = sourceBuffer(pb, p.fm1Source);
    const float* fm2 = sourceBuffer(pb, p.fm2Source);
    const float* key = sourceBuffer(pb, p.keySource);
    const float pitchBase = p.cutoff + 12.0f;
    const float keyScale = p.keyFollow * 0.64f;
    const float autoFm = p.autoFm * 0.12f;

    const float* inL = qvAudioBuffer(pb, entry->inputBuffer) + k_blockFrames * u;
    const float* inR = qvAudioBuffer(pb, entry->inputBuffer + 1) + k_blockFrames * u;
    float* outL = qvAudioBuffer(pb, entry->outputBuffer) + k_blockFrames * u;
    float* outR = qvAudioBuffer(pb, entry->outputBuffer + 1) + k_blockFrames * u;

    // Both channels' filters side by side in lanes 0 (left) and 1 (right).
    // Each channel's filter makes three updates per sample; the responses
    // (low, band, high, notch) are those of the second. The gains sit in
    // four vectors, one per response.
    using QV_Simd::f32x4;
    using QV_Simd::i32x4;
    f32x4 low = {v.lowL, v.lowR, 0.0f, 0.0f}, band = {v.bandL, v.bandR, 0.0f, 0.0f};
    float follower = v.follower;
    float coef = v.coefficient;
    f32x4 gains[4], steps[4];
    for (int i = 0; i < 4; ++i) {
        gains[i] = QV_Simd::load4(v.gains + 4 * i);
        steps[i] = QV_Simd::load4(inc + 4 * i);
    }
    const f32x4 upper = QV_Simd::splat4(limit), lower = QV_Simd::splat4(-limit);
    // Gains at rest stay what the first step makes them (a -0 becomes +0, as
    // every step would make it), so the frames need not step them.
    const bool gainsAtRest = [&] {
        for (int i = 0; i < 16; ++i)
            if (inc[i] != 0.0f) return false;
        return true;
    }();
    if (gainsAtRest)
        for (int i = 0; i < 4; ++i) gains[i] += steps[i];

    const int32_t values = k_modValuesPerUnit * n;
    const int32_t firstValue = k_modValuesPerUnit * u;
    int32_t frame = 0;
    // The pitch mostly stands still (no modulation, no auto FM): the
    // coefficient is worked out again only when it moves.
    float lastPitch = std::numeric_limits<float>::quiet_NaN();
    float lastTarget = 0.0f;
    auto pitchOf = [&](int32_t m, float f) {
        return (fm1 ? p.fm1 * fm1[m] : 0.0f) + pitchBase + (fm2 ? p.fm2 * fm2[m] : 0.0f) +
               ((key ? key[m] : 0.0f) + 1.0f) * keyScale + autoFm * f;
    };
    // Without modulation and auto FM the pitch is that of the first value all
    // call long: a finite follower times a zero adds a zero, and a follower
    // that leaves the finite numbers silences the call in any case.
    const bool pitchStands = !fm1 && !fm2 && !key && autoFm == 0.0f;
    if (pitchStands) {
        lastPitch = pitchOf(firstValue, follower);
        lastTarget = coefficientForPitch(lastPitch, sps);
    }
    // A standing pitch whose coefficient has arrived moves nothing: every
    // sub-step's coefficient is the one it holds (after one step of zero,
    // which turns a -0 into +0, as every step would).
    const bool coefficientStands = pitchStands && (resetting || (lastTarget - coef) * (1.0f / 12.0f) == 0.0f);
    if (coefficientStands) coef = (resetting ? lastTarget : coef) + 0.0f;

    f32x4 restGains[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) restGains[r][c] = QV_Simd::splat4(gains[r][c]);
    float kept[4][8];

    // One frame: the three updates with the sub-steps' coefficients c1, c2,
    // c3, then the mix (or, with gains at rest, the responses kept for the
    // mix of four frames).
    auto frameStep = [&](auto atRest, int s, float c1, float c2, float c3) {
        if constexpr (!decltype(atRest)::value)
            for (int i = 0; i < 4; ++i) gains[i] += steps[i];
        const float a = inL[frame];
        const float b = inR[frame];
        follower += (a + b) * 0.1f;
        const f32x4 x = f32x4{a, b, 0.0f, 0.0f} * drive;
        low += c1 * band;
        band += ((x - d * band) - low) * c1;
        const f32x4 notch = x - d * band;
        low += c2 * band;
        const f32x4 high = notch - low;
        band += high * c2;
        const f32x4 responses[4] = {low, band, high, notch};
        low += c3 * band;
        band = band + ((x - d * band) - low) * c3 - QV_Simd::abs4(band) * band * 0.01f;
        band = band < lower ? lower : (band > upper ? upper : band);

        if constexpr (decltype(atRest)::value) {
            for (int r = 0; r < 4; ++r) std::memcpy(&kept[r][2 * s], &responses[r], 2 * sizeof(float));
        } else {
            // Left and right in lanes 0 and 1: per response the left
            // channel's share, then the right's, in the order of the sum.
            f32x4 sum = {};
            for (int r = 0; r < 4; ++r) {
                const f32x4 both = __builtin_shufflevector(responses[r], responses[r], 0, 0, 1, 1) * gains[r];
                const f32x4 fromRight = __builtin_shufflevector(both, both, 2, 3, 2, 3);
                sum = r == 0 ? both + fromRight : (sum + both) + fromRight;
            }
            outL[frame] = sum[0];
            outR[frame] = sum[1];
        }
    };
    // Gains at rest: the four frames' mix side by side, each lane the sum
    // above in its order.
    auto mixKept = [&] {
        f32x4 mixL = {}, mixR = {};
        for (int r = 0; r < 4; ++r) {
            const f32x4 first = QV_Simd::load4(kept[r]), second = QV_Simd::load4(kept[r] + 4);
            const f32x4 left = __builtin_shufflevector(first, second, 0, 2, 4, 6);
            const f32x4 right = __builtin_shufflevector(first, second, 1, 3, 5, 7);
            const f32x4 ll = left * restGains[r][0], lr = left * restGains[r][1];
            const f32x4 rl = right * restGains[r][2], rr = right * restGains[r][3];
            mixL = r == 0 ? ll + rl : (mixL + ll) + rl;
            mixR = r == 0 ? lr + rr : (mixR + lr) + rr;
        }
        QV_Simd::store4(outL + frame - 4, mixL);
        QV_Simd::store4(outR + frame - 4, mixR);
    };

    // One loop for each of gains at rest or moving, coefficient standing or moving.
    auto render = [&](auto atRest, auto standing) {
        for (int32_t j = 0; j < values; ++j) {
            float e = 0.0f;
            if constexpr (!decltype(standing)::value) {
                if (!pitchStands) {
                    const float pitch = pitchOf(firstValue + j, follower);
                    if (!(pitch == lastPitch)) {
                        lastPitch = pitch;
                        lastTarget = coefficientForPitch(pitch, sps);
                    }
                }
                const float target = lastTarget;
                if (resetting)
                    coef = target;
                else
                    e = (target - coef) * (1.0f / 12.0f);
            }
            follower *= 0.95f;

            for (int s = 0; s < 4; ++s, ++frame) {
                if constexpr (decltype(standing)::value) {
                    frameStep(atRest, s, coef, coef, coef);
                } else {
                    const float c1 = coef + e;
                    const float c2 = c1 + e;
                    const float c3 = c2 + e;
                    frameStep(atRest, s, c1, c2, c3);
                    coef = c3;
                }
            }
            if constexpr (decltype(atRest)::value) mixKept();
        }
    };
    if (gainsAtRest) {
        if (coefficientStands)
            render(std::true_type{}, std::true_type{});
        else
            render(std::true_type{}, std::false_type{});
    } else {
        if (coefficientStands)
            render(std::false_type{}, std::true_type{});
        else
            render(std::false_type{}, std::false_type{});
    }

    v.lowL = low[0];
    v.bandL = band[0];
    v.lowR = low[1];
    v.bandR = band[1];
    v.follower = follower;
    v.coefficient = coef;
    for (int i = 0; i < 4; ++i) QV_Simd::store4(v.gains + 4 * i, gains[i]);

    // A non-finite input sample would otherwise stay in the states for good
    // and keep the output broken through the silence that follows: silence
    // this call and start the next one clean.
    if (!statesFinite(v)) {
        clearFilter(v);
        v.coefficient = 0.0f;
        v.resetRequest = 1;
        for (int32_t i = 0; i < frames; ++i) outL[i] = outR[i] = 0.0f;
    }
}
