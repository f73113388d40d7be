#include "dsp/QV_SVF.h"

#include <atomic>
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

QV_PairProcessFunction QV_SVF::getPairProcessFunction(QV_ProcessFunction scalar)
{
    if (scalar != static_cast<QV_ProcessFunction>(&QV_SVF::process)) return nullptr;
    return &QV_SVF::processPair;
}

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

namespace {

// What one call of the filter works with, set up before its frames run and
// stored back after them.
struct Call
{
    QV_SVF::Voice* v;
    QV_SVF::Params* p;
    float sps;
    bool resetting;
    float inc[16];
    float drive, limit, d;
    const float *fm1, *fm2, *key;
    float pitchBase, keyScale, autoFm;
    const float *inL, *inR;
    float *outL, *outR;
    int32_t frames, values, firstValue;
    // The pitch mostly stands still (no modulation, no auto FM): the
    // coefficient is worked out again only when it moves.
    float lastPitch, lastTarget;
    bool pitchStands;

    float pitchOf(int32_t m, float f) const
    {
        return (fm1 ? p->fm1 * fm1[m] : 0.0f) + pitchBase + (fm2 ? p->fm2 * fm2[m] : 0.0f) +
               ((key ? key[m] : 0.0f) + 1.0f) * keyScale + autoFm * f;
    }
    // The coefficient a value moves toward (its pitch's, worked out again
    // when the pitch moves).
    float targetFor(int32_t j, float follower)
    {
        if (!pitchStands) {
            const float pitch = pitchOf(firstValue + j, follower);
            if (!(pitch == lastPitch)) {
                lastPitch = pitch;
                lastTarget = QV_SVF::coefficientForPitch(pitch, sps);
            }
        }
        return lastTarget;
    }
};

bool usable(const QV_CircuitEntry* entry, const QV_ProcessBlock* pb, int32_t u, int32_t n)
{
    return validRange(u, n) && entry->voiceData != nullptr && entry->parameterBlock != nullptr &&
           pb->audioBuffers != nullptr;
}

// The call's set-up: meters, gains and their steps, the filter's values.
inline void prepare(Call& c, QV_CircuitEntry* entry, QV_ProcessBlock* pb, int32_t u, int32_t n)
{
    QV_SVF::Voice& v = qvEntryVoice<QV_SVF::Voice>(entry);
    QV_SVF::Params& p = qvEntryParams<QV_SVF::Params>(entry);
    c.v = &v;
    c.p = &p;

    // Set-up not done yet: never a zero or broken rate.
    const float sps = static_cast<float>(qvSampleRateOf(pb).sps);
    c.sps = sps;

    const int32_t k = k_modValuesPerUnit * (u + n) - 1; // last modulation value of the range

    // Circle position and the weights of the four responses.
    const float r = clampf((sourceValue(pb, p.radiusSource, k) * p.radiusMod + p.radius) * 0.02f, 0.0f, 1.0f);
    // Both meters are parameters, read by other threads while this runs.
    std::atomic_ref<float>(p.radiusMeter).store(50.0f * r, std::memory_order_relaxed);
    const float angle = wrapAngle(sourceValue(pb, p.angleSource, k) * p.angleMod + p.angle);
    std::atomic_ref<float>(p.angleMeter).store(angle, std::memory_order_relaxed);
    float weights[4];
    QV_SVF::circleWeights(angle, std::isfinite(r) ? r : 0.0f, weights);

    float target[16];
    for (int x = 0; x < 4; ++x) {
        // 0 dB is a factor of exactly 1.
        if (p.gain[x] != 0.0f) weights[x] *= std::pow(10.0f, p.gain[x] * 0.05f);
        const float pan = (sourceValue(pb, p.panMod[x].source, k) * p.panMod[x].depth + p.pan[x]) * 0.01f;
        QV_PanLaw::gains(p.base[x], pan, target + 4 * x);
        for (int i = 0; i < 4; ++i) target[4 * x + i] *= weights[x];
    }

    c.frames = k_blockFrames * n;
    c.resetting = v.resetRequest != 0;
    if (c.resetting) {
        v.resetRequest = 0;
        clearFilter(v);
        for (int i = 0; i < 16; ++i) {
            v.gains[i] = target[i];
            c.inc[i] = 0.0f;
        }
    } else {
        const float perFrame = 1.0f / static_cast<float>(c.frames);
        for (int i = 0; i < 16; ++i) c.inc[i] = (target[i] - v.gains[i]) * perFrame;
    }

    c.drive = p.drive * 0.02f + 1.0f;
    c.limit = 1.3f - 0.33f * c.drive;
    c.d = QV_SVF::damping(sourceValue(pb, p.resModSource, k) * p.resMod + p.resonance);

    c.fm1 = sourceBuffer(pb, p.fm1Source);
    c.fm2 = sourceBuffer(pb, p.fm2Source);
    c.key = sourceBuffer(pb, p.keySource);
    c.pitchBase = p.cutoff + 12.0f;
    c.keyScale = p.keyFollow * 0.64f;
    c.autoFm = p.autoFm * 0.12f;

    c.inL = qvAudioBuffer(pb, entry->inputBuffer) + k_blockFrames * u;
    c.inR = qvAudioBuffer(pb, entry->inputBuffer + 1) + k_blockFrames * u;
    c.outL = qvAudioBuffer(pb, entry->outputBuffer) + k_blockFrames * u;
    c.outR = qvAudioBuffer(pb, entry->outputBuffer + 1) + k_blockFrames * u;

    c.values = k_modValuesPerUnit * n;
    c.firstValue = k_modValuesPerUnit * u;
    c.lastPitch = std::numeric_limits<float>::quiet_NaN();
    c.lastTarget = 0.0f;
    // Without modulation and auto FM the pitch is that of the first value all
    // call long: a finite follower times a zero adds a zero, and a follower
    // that leaves the finite numbers silences the call in any case.
    c.pitchStands = !c.fm1 && !c.fm2 && !c.key && c.autoFm == 0.0f;
    if (c.pitchStands) {
        c.lastPitch = c.pitchOf(c.firstValue, v.follower);
        c.lastTarget = QV_SVF::coefficientForPitch(c.lastPitch, sps);
    }
}

// One frame of a filter in lanes: its three updates with the sub-steps'
// coefficients c1, c2, c3 on the driven input x; the responses (low, band,
// high, notch) are those of the second update.
inline void filterFrame(QV_Simd::f32x4& low, QV_Simd::f32x4& band, QV_Simd::f32x4 x, QV_Simd::f32x4 d,
                        QV_Simd::f32x4 c1, QV_Simd::f32x4 c2, QV_Simd::f32x4 c3, QV_Simd::f32x4 lower,
                        QV_Simd::f32x4 upper, QV_Simd::f32x4 (&responses)[4])
{
    low += c1 * band;
    band += ((x - d * band) - low) * c1;
    const QV_Simd::f32x4 notch = x - d * band;
    low += c2 * band;
    const QV_Simd::f32x4 high = notch - low;
    band += high * c2;
    responses[0] = low;
    responses[1] = band;
    responses[2] = high;
    responses[3] = notch;
    low += c3 * band;
    band = band + ((x - d * band) - low) * c3 - QV_Simd::abs4(band) * band * 0.01f;
    band = band < lower ? lower : (band > upper ? upper : band);
}

// The states back into the voice record. A non-finite input sample would
// otherwise stay in the states for good and keep the output broken through
// the silence that follows: silence this call and start the next one clean.
inline void finish(const Call& c, float lowL, float lowR, float bandL, float bandR, float follower, float coef,
                   const QV_Simd::f32x4 (&gains)[4])
{
    QV_SVF::Voice& v = *c.v;
    v.lowL = lowL;
    v.bandL = bandL;
    v.lowR = lowR;
    v.bandR = bandR;
    v.follower = follower;
    v.coefficient = coef;
    for (int i = 0; i < 4; ++i) QV_Simd::store4(v.gains + 4 * i, gains[i]);
    if (!statesFinite(v)) {
        clearFilter(v);
        v.coefficient = 0.0f;
        v.resetRequest = 1;
        for (int32_t i = 0; i < c.frames; ++i) c.outL[i] = c.outR[i] = 0.0f;
    }
}

} // namespace

QV_SIMD_CLONES void QV_SVF::process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (start == nullptr || count == nullptr || entry == nullptr || pb == nullptr) return;
    const int32_t u = *start, n = *count;
    if (!usable(entry, pb, u, n)) return;
    Call call;
    prepare(call, entry, pb, u, n);
    Voice& v = *call.v;
    const bool resetting = call.resetting;
    const float* const inc = call.inc;
    const float drive = call.drive, limit = call.limit, d = call.d;
    const float* inL = call.inL;
    const float* inR = call.inR;
    float* outL = call.outL;
    float* outR = call.outR;
    const int32_t values = call.values;
    const bool pitchStands = call.pitchStands;
    const float lastTarget = call.lastTarget;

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

    int32_t frame = 0;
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
        f32x4 responses[4];
        filterFrame(low, band, f32x4{a, b, 0.0f, 0.0f} * drive, QV_Simd::splat4(d), QV_Simd::splat4(c1),
                    QV_Simd::splat4(c2), QV_Simd::splat4(c3), lower, upper, responses);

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
                const float target = call.targetFor(j, follower);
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

    finish(call, low[0], low[1], band[0], band[1], follower, coef, gains);
}

QV_SIMD_CLONES bool QV_SVF::processPair(int32_t u, int32_t n, QV_CircuitEntry* first, QV_CircuitEntry* second,
                                        QV_ProcessBlock* pb)
{
    if (first == nullptr || second == nullptr || pb == nullptr || !usable(first, pb, u, n) ||
        !usable(second, pb, u, n) || first->voiceData == second->voiceData ||
        first->parameterBlock == second->parameterBlock)
        return false;
    // The second must not read the first's output, and the outputs must not
    // meet (the first's silencing of a broken call would reach the second's).
    auto meets = [](int32_t a, int32_t b) { return a == b || a == b + 1 || a + 1 == b; };
    if (meets(second->inputBuffer, first->outputBuffer) || meets(first->outputBuffer, second->outputBuffer))
        return false;

    Call a, b;
    prepare(a, first, pb, u, n);
    prepare(b, second, pb, u, n);

    // Lanes 0 and 1: the first filter's left and right; lanes 2 and 3 the
    // second's. Each lane runs the one-filter loop's expressions for moving
    // gains and coefficients, whose zero steps leave settled values as the
    // other loops hold them, so each filter's result is the one it gives alone.
    using QV_Simd::f32x4;
    const Voice& va = *a.v;
    const Voice& vb = *b.v;
    f32x4 low = {va.lowL, va.lowR, vb.lowL, vb.lowR}, band = {va.bandL, va.bandR, vb.bandL, vb.bandR};
    const f32x4 drive = {a.drive, a.drive, b.drive, b.drive}, d = {a.d, a.d, b.d, b.d};
    const f32x4 upper = {a.limit, a.limit, b.limit, b.limit}, lower = {-a.limit, -a.limit, -b.limit, -b.limit};
    float followerA = va.follower, followerB = vb.follower;
    float coefA = va.coefficient, coefB = vb.coefficient;
    f32x4 gainsA[4], stepsA[4], gainsB[4], stepsB[4];
    for (int i = 0; i < 4; ++i) {
        gainsA[i] = QV_Simd::load4(va.gains + 4 * i);
        stepsA[i] = QV_Simd::load4(a.inc + 4 * i);
        gainsB[i] = QV_Simd::load4(vb.gains + 4 * i);
        stepsB[i] = QV_Simd::load4(b.inc + 4 * i);
    }
    // Per response the left channel's share, then the right's, in the order of the sum.
    auto mix = [](const f32x4(&responses)[4], const f32x4(&gains)[4], auto lanes) {
        f32x4 sum = {};
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            f32x4 both;
            if constexpr (decltype(lanes)::value == 0)
                both = __builtin_shufflevector(responses[r], responses[r], 0, 0, 1, 1) * gains[r];
            else
                both = __builtin_shufflevector(responses[r], responses[r], 2, 2, 3, 3) * gains[r];
            const f32x4 fromRight = __builtin_shufflevector(both, both, 2, 3, 2, 3);
            sum = r == 0 ? both + fromRight : (sum + both) + fromRight;
        }
        return sum;
    };

    int32_t frame = 0;
    for (int32_t j = 0; j < a.values; ++j) {
        float eA = 0.0f, eB = 0.0f;
        const float targetA = a.targetFor(j, followerA), targetB = b.targetFor(j, followerB);
        if (a.resetting)
            coefA = targetA;
        else
            eA = (targetA - coefA) * (1.0f / 12.0f);
        if (b.resetting)
            coefB = targetB;
        else
            eB = (targetB - coefB) * (1.0f / 12.0f);
        followerA *= 0.95f;
        followerB *= 0.95f;
        const f32x4 e = {eA, eA, eB, eB};
        f32x4 coef = {coefA, coefA, coefB, coefB};

        for (int s = 0; s < 4; ++s, ++frame) {
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                gainsA[i] += stepsA[i];
                gainsB[i] += stepsB[i];
            }
            const float inA0 = a.inL[frame], inA1 = a.inR[frame];
            const float inB0 = b.inL[frame], inB1 = b.inR[frame];
            const f32x4 c1 = coef + e;
            followerA += (inA0 + inA1) * 0.1f;
            followerB += (inB0 + inB1) * 0.1f;
            const f32x4 c2 = c1 + e;
            const f32x4 c3 = c2 + e;
            f32x4 responses[4];
            filterFrame(low, band, f32x4{inA0, inA1, inB0, inB1} * drive, d, c1, c2, c3, lower, upper, responses);

            const f32x4 sumA = mix(responses, gainsA, std::integral_constant<int, 0>{});
            const f32x4 sumB = mix(responses, gainsB, std::integral_constant<int, 1>{});
            a.outL[frame] = sumA[0];
            a.outR[frame] = sumA[1];
            b.outL[frame] = sumB[0];
            b.outR[frame] = sumB[1];
            coef = c3;
        }
        coefA = coef[0];
        coefB = coef[2];
    }
    finish(a, low[0], low[1], band[0], band[1], followerA, coefA, gainsA);
    finish(b, low[2], low[3], band[2], band[3], followerB, coefB, gainsB);
    return true;
}
