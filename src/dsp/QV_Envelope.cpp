#include "dsp/QV_Envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "module/QV_ModuleOwner.h"

namespace {

using Params = QV_Envelope::Params;
using Voice = QV_Envelope::Voice;


const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[QV_Envelope::kNumParameters];
        Table()
        {
            using Row = params_Row;
            static const Row rows[QV_Envelope::kNumParameters] = {
                {"Mode", "Mode", k_int, 0, 3, 0, 0x20},
                {"Atk", "Attack", k_float, 0, 100, 1, 0xf},
                {"Dec", "Decay", k_float, 0, 100, 50, 0xf},
                {"Sus", "Sustain", k_float, 0, 100, 80, 0xf},
                {"SusT", "Fall - Rise", k_float, -100, 100, 0, 0xf},
                {"Rel", "Release", k_float, 0, 100, 10, 0xf},
                {"Vel", "Velocity", k_float, 0, 100, 25, 0xf},
                {"VSrc", "VelocitySource", k_int, 0, 0, 0, 0x30110},
            };
            fillParamTable(r, rows, QV_Envelope::kNumParameters);
        }
    };
    static const Table table;
    return table.r;
}

const char kModeNames[4][32] = {"adsr exp", "adsr lin", "hdsr exp", "hdsr lin"};

// A setting held inside its range; a value that is not a number counts as lo.
// Settings only leave their range when written past the parameter manager,
// and a stage time must never become zero or negative.
inline float setting(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

inline double sampleRateOf(const QV_ProcessBlock* pb) { return qvSampleRateOf(pb).fs; }

// Starts a stage of the given duration.
inline void beginStage(Voice& v, int32_t stage, double seconds, double fs)
{
    v.stage = stage;
    v.time = 0.0f;
    v.rate = static_cast<float>(1.0 / seconds);
    v.valuesLeft = QV_Envelope::valueCount(seconds, fs);
}

// Level values of one call: V is the velocity-scaled peak, S the sustain
// fraction and L the sustain output.
struct Levels
{
    float V, S, L, fallRise;
};

// The value of one stage at x = time * rate of the stage.
template <bool Linear, int Stage>
inline float stageValue(const Levels& lv, float releaseStart, float time, float rate, float x)
{
    const float y = 1.0f - x;
    if constexpr (Stage == QV_Envelope::k_stageAttack) return Linear ? lv.V * x : lv.V * (1.0f - y * y);
    if constexpr (Stage == QV_Envelope::k_stageDecay)
        return Linear ? lv.V * (y * (1.0f - lv.S) + lv.S) : lv.V * (y * y * (1.0f - lv.S) + lv.S);
    if constexpr (Stage == QV_Envelope::k_stageRelease) return Linear ? releaseStart * y : releaseStart * y * y;
    if constexpr (Stage == QV_Envelope::k_stageHold) return lv.V;
    if constexpr (Stage == QV_Envelope::k_stageSustain) return std::clamp(time * rate + lv.L, 0.0f, 1.0f);
    return 0.0f;
}

template <bool Linear>
inline float shape(const Voice& v, const Levels& lv, float x)
{
    const float r = v.releaseStart, t = v.time, rate = v.rate;
    switch (v.stage) {
    case QV_Envelope::k_stageAttack: return stageValue<Linear, QV_Envelope::k_stageAttack>(lv, r, t, rate, x);
    case QV_Envelope::k_stageDecay: return stageValue<Linear, QV_Envelope::k_stageDecay>(lv, r, t, rate, x);
    case QV_Envelope::k_stageRelease: return stageValue<Linear, QV_Envelope::k_stageRelease>(lv, r, t, rate, x);
    case QV_Envelope::k_stageHold: return stageValue<Linear, QV_Envelope::k_stageHold>(lv, r, t, rate, x);
    case QV_Envelope::k_stageSustain: return stageValue<Linear, QV_Envelope::k_stageSustain>(lv, r, t, rate, x);
    default: return 0.0f;
    }
}

// The values of a stage that outlasts the call, with the stage chosen once:
// the time runs on in a register. Returns the time after the last value.
template <bool Linear, int Stage>
float runStage(const Voice& v, const Levels& lv, float* out, int32_t values, float k)
{
    const float rate = v.rate, r = v.releaseStart;
    float t = v.time;
    for (int32_t j = 0; j < values; ++j) {
        out[j] = stageValue<Linear, Stage>(lv, r, t, rate, t * rate);
        t += k;
    }
    return t;
}

// The stage has run its course: writes its last value and moves on.
float endStage(Voice& v, const Params& p, const Levels& lv, double fs)
{
    switch (v.stage) {
    case QV_Envelope::k_stageAttack:
    case QV_Envelope::k_stageHold: {
        const double d = setting(p.decay, 0.0f, 100.0f) * 0.01;
        beginStage(v, QV_Envelope::k_stageDecay, 8.0 * d * d * d + 0.0001, fs);
        return lv.V;
    }
    case QV_Envelope::k_stageDecay: {
        v.stage = QV_Envelope::k_stageSustain;
        v.time = 0.0f;
        v.valuesLeft = 0;
        const float f = lv.fallRise * 0.00999f;
        if (std::fabs(f) < 0.00999f) {
            v.rate = 0.0f; // the level holds
        } else {
            // Rises toward 1 for positive f, falls toward 0 for negative f;
            // the nearer |f| is to 1, the faster.
            const double s = f > 0.0f ? 1.0 : -1.0;
            const double w = s - static_cast<double>(f);
            const double T = 16.0 * w * w * w;
            v.rate = static_cast<float>(1.0 / T);
            v.valuesLeft = QV_Envelope::valueCount(std::fabs(T), fs);
        }
        return lv.L;
    }
    default: // release
        v.stage = QV_Envelope::k_stageOff;
        return 0.0f;
    }
}

template <bool Linear>
void run(const int32_t* start, const int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (start == nullptr || count == nullptr || entry == nullptr || pb == nullptr) return;
    const int32_t u = *start, n = *count;
    if (n <= 0 || u < 0 || u + n > k_unitsPerBuffer || entry->voiceData == nullptr || entry->parameterBlock == nullptr)
        return;
    Voice& v = qvEntryVoice<Voice>(entry);
    const Params& p = qvEntryParams<const Params>(entry);

    const int32_t m = p.firstModBuffer;
    const bool bufferValid = m > 0 && m < pb->numModBuffers;
    int32_t* active = (bufferValid && pb->modBufferInts) ? &pb->modBufferInts[m] : nullptr;
    float scratch[k_modValuesPerBuffer];
    float* out = (bufferValid && pb->modBuffers) ? qvModBuffer(pb, m) + k_modValuesPerUnit * u : scratch;
    const int32_t values = k_modValuesPerUnit * n;

    if (active) *active = 1;

    const double fs = sampleRateOf(pb);
    const float k = static_cast<float>(4.0 / fs);
    const float vel = setting(p.velocity, 0.0f, 100.0f) * 0.01f;
    Levels lv;
    lv.V = vel * v.velocity + (1.0f - vel);
    lv.S = setting(p.sustain, 0.0f, 100.0f) * 0.01f;
    lv.L = lv.V * lv.S;
    lv.fallRise = setting(p.fallRise, -100.0f, 100.0f);

    if (v.stage == QV_Envelope::k_stageOff) {
        std::fill(out, out + values, 0.0f);
        v.lastOutput = 0.0f;
        if (active) *active = 0;
        return;
    }

    if (v.valuesLeft > values) {
        // The stage outlasts this call: no end checks needed.
        switch (v.stage) {
        case QV_Envelope::k_stageAttack:
            v.time = runStage<Linear, QV_Envelope::k_stageAttack>(v, lv, out, values, k);
            break;
        case QV_Envelope::k_stageDecay:
            v.time = runStage<Linear, QV_Envelope::k_stageDecay>(v, lv, out, values, k);
            break;
        case QV_Envelope::k_stageRelease:
            v.time = runStage<Linear, QV_Envelope::k_stageRelease>(v, lv, out, values, k);
            break;
        case QV_Envelope::k_stageHold:
            v.time = runStage<Linear, QV_Envelope::k_stageHold>(v, lv, out, values, k);
            break;
        case QV_Envelope::k_stageSustain:
            v.time = runStage<Linear, QV_Envelope::k_stageSustain>(v, lv, out, values, k);
            break;
        default: v.time = runStage<Linear, -1>(v, lv, out, values, k); break;
        }
        v.valuesLeft -= values;
    } else if (v.stage == QV_Envelope::k_stageSustain && v.rate == 0.0f && v.valuesLeft == 0) {
        // A held sustain level: only a note end (between calls) moves it on,
        // and time times a zero rate adds nothing, so every value is the first.
        const float y = shape<Linear>(v, lv, 0.0f);
        for (int32_t j = 0; j < values; ++j) {
            out[j] = y;
            v.time += k;
        }
    } else {
        for (int32_t j = 0; j < values; ++j) {
            float y;
            if (v.stage == QV_Envelope::k_stageOff) {
                y = 0.0f;
                if (active) *active = 0;
            } else if (v.stage == QV_Envelope::k_stageSustain) {
                y = shape<Linear>(v, lv, 0.0f); // ends only by a note end
            } else {
                const float x = v.time * v.rate;
                y = x >= 1.0f ? endStage(v, p, lv, fs) : shape<Linear>(v, lv, x);
            }
            out[j] = y;
            v.time += k;
            if (v.valuesLeft > 0) --v.valuesLeft;
        }
    }
    v.lastOutput = out[values - 1];
}

} // namespace

// ---------------------------------------------------------------------------

QV_Envelope::QV_Envelope(QV_ModuleOwner* owner_, const char* name_) : QV_AudioObject(owner_, name_)
{
    setupCounts(k_moduleModSource | k_moduleVoiceEvents, kNumParameters, 0, 1, 1);
}

QV_Envelope::~QV_Envelope() = default;

int32_t QV_Envelope::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_Envelope::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_Envelope::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

int32_t QV_Envelope::getValueNames(int32_t local, const char** names)
{
    const bool mode = local == k_pMode;
    if (names) *names = mode ? kModeNames[0] : nullptr;
    return mode ? 4 : 0;
}

QV_Envelope::Voice* QV_Envelope::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void* QV_Envelope::getParameterPointer(int32_t local)
{
    Params* p = params();
    if (p == nullptr) return nullptr;
    switch (local) {
    case k_pMode: return &p->mode;
    case k_pAttack: return &p->attack;
    case k_pDecay: return &p->decay;
    case k_pSustain: return &p->sustain;
    case k_pFallRise: return &p->fallRise;
    case k_pRelease: return &p->release;
    case k_pVelocity: return &p->velocity;
    case k_pVelocitySource: return &p->velocitySource;
    default: return nullptr;
    }
}

// Every parameter has storage and none asks for module notification, so the
// values are read where they are stored.
void QV_Envelope::parameterChanged(int32_t*, float*, float*) {}

int32_t QV_Envelope::valueCount(double seconds, double sampleRate)
{
    const double frames = seconds * sampleRate;
    if (!(frames > 0.0)) return 0;
    const double capped = std::min(frames, static_cast<double>(INT32_MAX));
    return std::min(static_cast<int32_t>(capped) / 4, 0x3FFFFFFF);
}

void QV_Envelope::voiceEvent(int32_t* index, int32_t* kind, float value1, float value2)
{
    if (index == nullptr || kind == nullptr) return;
    Voice* v = voice(*index);
    const Params* p = params();
    if (v == nullptr || p == nullptr) return;
    const double fs = owner ? owner->getSampleRate() : k_fallbackSampleRate;

    if (*kind == k_eventNoteStart) {
        v->velocityA = value1;
        v->key = value2;
        v->velocity = value1;
        double x = std::isfinite(p->attack) ? p->attack * 0.01 : 0.0;
        if (x < 0.0) {
            QV_STD::debugPrint("ooops %f\n", x);
            x = 0.0;
        }
        x = std::min(x, 1.0);
        const bool hold = p->mode == 2 || p->mode == 3;
        beginStage(*v, hold ? k_stageHold : k_stageAttack, 8.0 * x * x * x + 0.0002, fs);
    } else if (*kind == k_eventNoteEnd) {
        // A voice already at rest stays there: only a note start revives it,
        // so a late or repeated note end cannot keep a finished voice alive.
        if (v->stage == k_stageOff) return;
        v->releaseStart = v->lastOutput;
        const double x = (setting(p->release, 0.0f, 100.0f) + 1.0) * 0.01;
        beginStage(*v, k_stageRelease, 8.0 * x * x * x + 0.002, fs);
    }
}

QV_ProcessFunction QV_Envelope::getProcessFunction(QV_ProcessBlock*)
{
    const Params* p = params();
    const int32_t mode = p ? p->mode : 0;
    return (mode & 1) ? &processLinear : &processCurved;
}

void QV_Envelope::getModSourceName(int32_t n, QV_ModSourceRecord* record)
{
    if (record == nullptr) return;
    QV_AudioObject::getModSourceName(n, record);
    record->flags = 0x590000;
    record->bufferCount = 1;
}

void QV_Envelope::initProcessData(QV_ProcessBlock*)
{
    if (Params* p = params()) {
        for (float& a : p->amounts) a = 0.0f;
        p->mode = 0;
        p->firstModBuffer = firstModBuffer;
    }
    // Fresh voice records rest until their first note start.
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->stage = k_stageOff;
            v->lastOutput = 0.0f;
            v->valuesLeft = 0;
        }
}

void QV_Envelope::processCurved(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    run<false>(s, c, e, pb);
}

void QV_Envelope::processLinear(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    run<true>(s, c, e, pb);
}
