#include "dsp/QV_EnvelopeFollower.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/QV_HotPath.h"
#include "dsp/QV_FastMath.h"
#include "module/QV_ModuleOwner.h"

namespace {

using Params = QV_EnvelopeFollower::Params;
using Voice = QV_EnvelopeFollower::Voice;

constexpr float kNoCutoff = -1.0f; // never a valid cutoff: forces new coefficients

const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[QV_EnvelopeFollower::kNumParameters];
        Table()
        {
            using Row = params_Row;
            static const Row rows[QV_EnvelopeFollower::kNumParameters] = {
                {"Mode", "Mode", k_int, 0, 1, 0, 0x24},          {"Attn", "Attenuation", k_float, -36, 36, 0, 0xf},
                {"Atk", "Attack", k_float, 0, 100, 10, 0xf},     {"Rel", "Release", k_float, 0, 100, 50, 0xf},
                {"Inpt", "InputMeter", k_meter, -96, 0, 0, 0x0}, {"Thrs", "Threshold", k_float, -96, 0, -96, 0xf},
                {"Smth", "Smooth", k_float, 0, 100, 50, 0xf},    {"Levl", "Level", k_meter, 0, 1, 0, 0x0},
                {"FTyp", "FilterType", k_int, 0, 3, 0, 0x24},    {"FCut", "FilterCutoff", k_float, 0, 100, 50, 0xf},
                {"Chan", "Channels", k_int, 0, 1, 0, 0x20},      {"Exp", "Curve", k_int, 0, 1, 0, 0x20},
            };
            fillParamTable(r, rows, QV_EnvelopeFollower::kNumParameters);
        }
    };
    static const Table table;
    return table.r;
}

const char kModeNames[2][32] = {"Follow", "AR Env"};
const char kFilterNames[4][32] = {"signal", "bandpass", "lowpass", "highpass"};
const char kChannelNames[2][32] = {"summed", "stereo"};
const char kCurveNames[2][32] = {"linear", "exponential"};

// Clamp to 0..1 without branches, as the detector has always done it.
inline float clamp01(float v) { return (std::fabs(v) + 1.0f - std::fabs(v - 1.0f)) * 0.5f; }

// Odd Taylor polynomial of the sine up to the ninth power.
inline float taylorSin(float x)
{
    const float x2 = x * x;
    return x * (1.0f - x2 * (1.0f / 6.0f - x2 * (1.0f / 120.0f - x2 * (1.0f / 5040.0f - x2 * (1.0f / 362880.0f)))));
}

// Transposed direct-form biquad on the state pair z.
inline float biquad(const Voice& v, float* z, float x)
{
    const float out = v.b0 * x + z[0];
    z[0] = v.b1 * x - v.a1 * out + z[1];
    z[1] = v.b2 * x - v.a2 * out;
    return out;
}

// Sample rate and sample period of the block; a block without a rate (set-up
// not done yet) runs at 44.1 kHz rather than dividing by zero.
struct Rate
{
    double fs;
    double sps;
};

inline Rate rateOf(const QV_ProcessBlock* pb)
{
    const QV_SampleRate rate = qvSampleRateOf(pb);
    const double fs = rate.fs;
    const double sps = rate.sps;
    return {fs, sps};
}

// Attack and release settings are 0..100; anything outside (a value written
// past the parameter manager) is held inside so the time constants stay positive.
inline double timeSetting(float v) { return std::clamp(static_cast<double>(std::isfinite(v) ? v : 0.0f), 0.0, 100.0); }

// exp(ln 0.01 / (rate * seconds)): the factor that leaves 1% after seconds.
inline float decayFactor(double rate, double seconds)
{
    return static_cast<float>(std::exp(std::log(0.01) / (rate * seconds)));
}

inline void clearStates(Voice& v)
{
    v.output = 0.0f;
    v.detector = 0.0f;
    for (float& z : v.z) z = 0.0f;
    v.cutoff = kNoCutoff;
}

// The factors of a call, made again only when the kind of follower, a
// setting or the rate changed: otherwise a call would spend library powers,
// exponentials and logarithms on the same numbers.
template <class Make>
void cachedFactors(const QV_CircuitEntry* entry, int32_t kind, const Params& p, double rate, Make make, float (&out)[4])
{
    // The process functions are the follower's own, so the entry's module is one.
    QV_EnvelopeFollower::Factors none;
    QV_EnvelopeFollower::Factors& f = entry->module ? static_cast<QV_EnvelopeFollower*>(entry->module)->factors : none;
    const float key[4] = {p.attenuation, p.threshold, p.attack, p.release};
    if (f.kind != kind || !(f.rate == rate) || std::memcmp(f.key, key, sizeof key) != 0) {
        make(f.values);
        f.kind = kind;
        f.rate = rate;
        std::memcpy(f.key, key, sizeof key);
    }
    std::memcpy(out, f.values, sizeof out);
}

inline bool validRange(int32_t u, int32_t n) { return n > 0 && u >= 0 && u + n <= k_unitsPerBuffer; }

// A non-finite sample from outside would otherwise stay in the states for
// good and keep the output NaN through the silence that follows.
inline bool statesFinite(const Voice& v)
{
    return std::isfinite(v.output) && std::isfinite(v.detector) && std::isfinite(v.z[0]) && std::isfinite(v.z[1]) &&
           std::isfinite(v.z[2]) && std::isfinite(v.z[3]);
}

// Writes the values to the module's first modulation buffer at unit u.
inline void writeValues(QV_ProcessBlock* pb, const Params& p, int32_t u, const float* values, int32_t count)
{
    const int32_t m = p.firstModBuffer;
    if (pb->modBuffers == nullptr || m <= 0 || m >= pb->numModBuffers) return;
    float* out = qvModBuffer(pb, m) + k_modValuesPerUnit * u;
    std::memcpy(out, values, sizeof(float) * static_cast<size_t>(count));
}

// A follower whose output no parameter reads is left idle: its work is a
// serial recursion per frame and nothing would hear it. The engine's usage
// record of the modulation buffers decides, the same rule it applies when it
// saves states; an editor that shows the meters keeps the module running
// (holdForView sets k_moduleAlwaysEnabled, read here once per call). Without a usage record (the words lack their 1.0 marker)
// or outside the buffers it covers, the follower always runs.
inline bool outputUnused(const QV_CircuitEntry* entry, const QV_ProcessBlock* pb, const Params& p)
{
    constexpr uint32_t kMarker = 0x3F800000u, kExponent = 0x7F800000u;
    const int32_t m = p.firstModBuffer;
    if (m <= 0 || entry->module == nullptr || entry->module->hasFlag(k_moduleAlwaysEnabled)) return false;
    if ((pb->modUsage[0] & kExponent) != kMarker || (pb->modUsage[1] & kExponent) != kMarker) return false;
    if (m < 24) return (pb->modUsage[0] & (1u << (m - 1))) == 0;
    if (m - 24 < 23) return (pb->modUsage[1] & (1u << (m - 24))) == 0;
    return false;
}

template <bool Filtered>
QV_HOT_PATH void processSummed(const int32_t* start, const int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    const int32_t u = *start, n = *count;
    if (!validRange(u, n) || entry->voiceData == nullptr || entry->parameterBlock == nullptr) return;
    if (outputUnused(entry, pb, qvEntryParams<const Params>(entry))) return;
    Voice& v = qvEntryVoice<Voice>(entry);
    Params& p = qvEntryParams<Params>(entry);
    const Rate rate = rateOf(pb);

    const float k = p.smooth * 0.0001999f + 0.98f;
    const bool follow = p.mode != 1;

    if (v.resetRequest) {
        clearStates(v);
        v.resetRequest = 0;
    }
    float factors[4];
    cachedFactors(
        entry, follow ? 0 : 1, p, rate.fs,
        [&](float* f) {
            f[0] = std::pow(10.0f, p.attenuation * 0.05f);
            f[1] = std::pow(10.0f, p.threshold * 0.05f);
            if (follow) {
                f[2] = decayFactor(rate.fs, (timeSetting(p.attack) + 0.01) * 0.0035);
                f[3] = decayFactor(rate.fs, (timeSetting(p.release) + 0.01) * 0.0065);
            } else {
                const double fs = rate.fs;
                f[2] = static_cast<float>(1.0 / (((timeSetting(p.attack) + 0.01) * 0.0035 + rate.sps) * fs));
                f[3] = static_cast<float>(-1.0 / (((timeSetting(p.release) + 0.01) * 0.0065 + rate.sps) * fs));
            }
        },
        factors);
    const float g = factors[0];
    const float t = factors[1];
    if (Filtered && v.cutoff != p.filterCutoff)
        QV_EnvelopeFollower::makeCoefficients(v, p.filterType, p.filterCutoff, rate.sps, false);

    const float* left = qvAudioBuffer(pb, entry->inputBuffer) + k_blockFrames * u;
    const float* right = qvAudioBuffer(pb, entry->inputBuffer + 1) + k_blockFrames * u;
    const int32_t values = k_modValuesPerUnit * n;
    float out[k_modValuesPerBuffer];

    float y = v.detector;
    float state = v.output;
    int32_t frame = 0;

    // Rectified, smoothed detector sample of the next input frame.
    auto detect = [&]() {
        float x = (left[frame] + right[frame]) * 0.5f * g;
        if constexpr (Filtered) {
            x = biquad(v, v.z, x);
            if (follow) x = biquad(v, v.z + 2, x);
            x *= g; // the attenuation counts a second time on the filtered path
        }
        ++frame;
        const float ax = std::fabs(x);
        y = (y - ax) * k + ax;
        return y;
    };

    if (follow) {
        const float attack = factors[2];
        const float release = factors[3];
        const float tc = std::min(t, 0.99f);
        for (int32_t j = 0; j < values; ++j) {
            float e = (1.0f - tc) * state + tc;
            for (int s = 0; s < 4; ++s) {
                const float d = detect();
                e = (e - d) * (d < e ? release : attack) + d;
            }
            state = clamp01((e - tc) / (1.0f - tc));
            out[j] = state;
        }
    } else {
        const float up = factors[2];
        const float down = factors[3];
        for (int32_t j = 0; j < values; ++j) {
            float sum = 0.0f;
            for (int s = 0; s < 4; ++s) sum += detect() < t ? down : up;
            state = clamp01(state + sum);
            out[j] = state;
        }
    }

    v.detector = y;
    v.output = state;
    if (!statesFinite(v)) {
        const int32_t keepRequest = v.resetRequest;
        clearStates(v);
        v.resetRequest = keepRequest;
        y = 0.0f;
        std::fill(out, out + values, 0.0f);
    }

    if (p.curve == 1) QV_EnvelopeFollower::applyDbCurve(out, values, p.threshold);
    writeValues(pb, p, u, out, values);
    // An open editor reads both meters while this runs.
    std::atomic_ref<float>(p.inputMeter)
        .store(20.0f * std::log10(std::clamp(y, 1.6e-05f, 1.0f)), std::memory_order_relaxed);
    std::atomic_ref<float>(v.level).store(out[values - 1], std::memory_order_relaxed);
}

template <bool Filtered>
void processSingle(const int32_t* start, const int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    const int32_t u = *start, n = *count;
    if (!validRange(u, n) || entry->voiceData == nullptr || entry->parameterBlock == nullptr) return;
    if (outputUnused(entry, pb, qvEntryParams<const Params>(entry))) return;
    Voice& v = qvEntryVoice<Voice>(entry);
    Params& p = qvEntryParams<Params>(entry);
    const Rate rate = rateOf(pb);

    if (v.resetRequest) {
        clearStates(v);
        v.resetRequest = 0;
    }
    // One output value per 4 frames: the time constants count at that rate.
    const double valueRate = rate.fs / 4.0;
    const double atkScale = Filtered ? 0.001 : 0.035;
    const double relScale = Filtered ? 0.001 : 0.06;
    float factors[4];
    cachedFactors(
        entry, Filtered ? 2 : 3, p, rate.fs,
        [&](float* f) {
            f[0] = std::pow(10.0f, p.attenuation * 0.05f);
            f[1] = 0.0f;
            f[2] = decayFactor(valueRate, (timeSetting(p.attack) + 0.01) * atkScale);
            f[3] = decayFactor(valueRate, (timeSetting(p.release) + 0.01) * relScale);
        },
        factors);
    const float g = factors[0];
    if (Filtered && v.cutoff != p.filterCutoff)
        QV_EnvelopeFollower::makeCoefficients(v, p.filterType, p.filterCutoff, rate.sps, true);

    const float attack = factors[2];
    const float release = factors[3];

    const float* in = qvAudioBuffer(pb, entry->inputBuffer) + k_blockFrames * u;
    const int32_t values = k_modValuesPerUnit * n;
    float out[k_modValuesPerBuffer];
    float state = v.output;
    for (int32_t j = 0; j < values; ++j) {
        float sum = 0.0f;
        for (int s = 0; s < 4; ++s) {
            float x = in[4 * j + s];
            if constexpr (Filtered) x = biquad(v, v.z, x);
            sum += x * x;
        }
        float r;
        if constexpr (Filtered)
            r = std::sqrt(sum * 0.33333f) * g;
        else
            r = std::sqrt(sum * g * g * 0.33333f);
        state = clamp01((state - r) * (r < state ? release : attack) + r);
        out[j] = state;
    }
    v.output = state;
    if (!statesFinite(v)) {
        const int32_t keepRequest = v.resetRequest;
        clearStates(v);
        v.resetRequest = keepRequest;
        std::fill(out, out + values, 0.0f);
    }
    writeValues(pb, p, u, out, values);
}

} // namespace

// ---------------------------------------------------------------------------

QV_EnvelopeFollower::QV_EnvelopeFollower(QV_ModuleOwner* owner, const char* name, int32_t channelMode_)
    : QV_AudioObject(owner, name)
{
    setupCounts(k_moduleModSource | k_moduleSwitchable, kNumParameters, channelMode_, 1, channelMode_ == 2 ? 2 : 1);
    idlesWhenUnused = true;
    channelMode = channelMode_ == 2 ? 1 : channelMode_;
}

QV_EnvelopeFollower::~QV_EnvelopeFollower() = default;

int32_t QV_EnvelopeFollower::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_EnvelopeFollower::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_EnvelopeFollower::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

int32_t QV_EnvelopeFollower::getValueNames(int32_t local, const char** names)
{
    const char* list = nullptr;
    int32_t count = 0;
    switch (local) {
    case k_pMode:
        list = kModeNames[0];
        count = 2;
        break;
    case k_pFilterType:
        list = kFilterNames[0];
        count = 4;
        break;
    case k_pChannels:
        list = kChannelNames[0];
        count = 2;
        break;
    case k_pCurve:
        list = kCurveNames[0];
        count = 2;
        break;
    default: break;
    }
    if (names) *names = list;
    return count;
}

QV_EnvelopeFollower::Voice* QV_EnvelopeFollower::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void* QV_EnvelopeFollower::getParameterPointer(int32_t local)
{
    if (local == k_pLevel) {
        Voice* v = voice(0);
        return v ? &v->level : nullptr;
    }
    Params* p = params();
    if (p == nullptr) return nullptr;
    switch (local) {
    case k_pMode: return &p->mode;
    case k_pAttenuation: return &p->attenuation;
    case k_pAttack: return &p->attack;
    case k_pRelease: return &p->release;
    case k_pInputMeter: return &p->inputMeter;
    case k_pThreshold: return &p->threshold;
    case k_pSmooth: return &p->smooth;
    case k_pFilterType: return &p->filterType;
    case k_pFilterCutoff: return &p->filterCutoff;
    case k_pChannels: return &p->channels;
    case k_pCurve: return &p->curve;
    default: return nullptr;
    }
}

void QV_EnvelopeFollower::voiceEvent(int32_t* index, int32_t*, float, float)
{
    if (index == nullptr) return;
    if (Voice* v = voice(*index)) v->resetRequest = 1;
}

void QV_EnvelopeFollower::reset()
{
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->resetRequest = 1;
            v->output = 0.0f;
        }
}

QV_ProcessFunction QV_EnvelopeFollower::selectProcessFunction(int32_t mode, int32_t filterType)
{
    if (mode == 0) return filterType == 0 ? &processRms : &processRmsFiltered;
    return filterType == 0 ? &processPlain : &processFiltered;
}

QV_ProcessFunction QV_EnvelopeFollower::getProcessFunction(QV_ProcessBlock*)
{
    // Every change of filter type, mode, channels or curve comes through here:
    // start the follower afresh with the new choice.
    reset();
    const Params* p = params();
    return selectProcessFunction(channelMode, p ? p->filterType : 0);
}

void QV_EnvelopeFollower::initProcessData(QV_ProcessBlock*)
{
    if (Voice* v = voice(0)) {
        v->output = 0.0f;
        v->resetRequest = 1;
    }
    if (Params* p = params()) {
        p->channels = 0;
        p->channelMode = 1;
        p->firstModBuffer = firstModBuffer;
        // Nothing measured yet reads as silence, not as a full 0 dB, on the
        // input meter of an editor opened before any audio ran.
        p->inputMeter = 20.0f * std::log10(1.6e-05f);
    }
}

QV_HOT_PATH void QV_EnvelopeFollower::processPlain(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processSummed<false>(s, c, e, pb);
}

QV_HOT_PATH void QV_EnvelopeFollower::processFiltered(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processSummed<true>(s, c, e, pb);
}

void QV_EnvelopeFollower::processRms(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processSingle<false>(s, c, e, pb);
}

void QV_EnvelopeFollower::processRmsFiltered(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processSingle<true>(s, c, e, pb);
}

void QV_EnvelopeFollower::makeCoefficients(Voice& v, int32_t filterType, float cutoff, double secondsPerSample,
                                           bool halfOmega)
{
    constexpr float kPi = 3.14159265358979f;
    float note = cutoff + 57.0f;
    note = (std::fabs(note - 24.0f) + 184.0f - std::fabs(note - 160.0f)) * 0.5f;
    const float f = QV_STD::fastNoteToHz(note);
    const float omega = (halfOmega ? kPi : 2.0f * kPi) * f * static_cast<float>(secondsPerSample);
    const float sn = taylorSin(omega);
    const float cs = 1.0f - std::fabs(1.0f - taylorSin(kPi * 0.5f - omega));

    float alpha = sn;
    float b0, b1, b2;
    switch (filterType) {
    case 2:
        b0 = b2 = (1.0f - cs) * 0.5f;
        b1 = 1.0f - cs;
        break;
    case 3:
        b0 = b2 = (1.0f + cs) * 0.5f;
        b1 = -(1.0f + cs);
        break;
    default: // band-pass
        alpha = 0.35460994f * sn;
        b0 = sn * 0.5f;
        b1 = 0.0f;
        b2 = -sn * 0.5f;
        break;
    }
    if (halfOmega) alpha = 0.35460994f * sn;
    const float norm = 1.0f / (1.0f + alpha);
    v.b0 = b0 * norm;
    v.b1 = b1 * norm;
    v.b2 = b2 * norm;
    v.a1 = -2.0f * cs * norm;
    v.a2 = (1.0f - alpha) * norm;
    v.cutoff = cutoff;
}

void QV_EnvelopeFollower::applyDbCurve(float* values, int32_t count, float thresholdDb)
{
    const float floorGain = QV_STD::fastDbToGain(thresholdDb);
    for (int32_t i = 0; i < count; ++i) {
        const float v = values[i];
        float d;
        if (v < 1e-5f) {
            d = -120.0f;
        } else {
            // Fast base-2 logarithm: exponent plus a quadratic in the mantissa.
            const uint32_t bits = std::bit_cast<uint32_t>(v);
            const float exponent = static_cast<float>((bits >> 23) & 0xFFu);
            const float m = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
            const float l = exponent - 128.0f + (2.0f - m / 3.0f) * m - 2.0f / 3.0f;
            d = 6.0377364f * l;
        }
        if (v >= floorGain)
            values[i] = thresholdDb != 0.0f ? 1.0f - d / thresholdDb : d;
        else
            values[i] = 0.0f;
    }
}
