/*
 * Runs the sixteen-step modulation source. Each block call reads the parameter block and the
 * single voice record from its circuit entry and may restart at bar starts. It advances the step
 * position by the call's frames at the synced or free rate, and refreshes the current, next and
 * previous step indices when the whole step changes. It then forms a target with optional glide
 * and ramps toward it through a two-pole smoother into one modulation buffer. reset and
 * initProcessData prepare the smoothing coefficient, the buffer index and the step indices that
 * process relies on.
 */
#include "dsp/QV_StepSequencer.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "module/QV_Lanes.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_NoteValues.h"

namespace {

using Params = QV_StepSequencer::Params;
using Voice = QV_StepSequencer::Voice;

// Restart 0 is off, 1 is each bar, and 2..32 name that many bars: 33 entries for the Restart range
// 0..32.
constexpr int kRestartNames = 33;

// Beyond this the position cannot be a real step position: it came from a
// tempo or sample period no host sends. Starting over beats converting it.
constexpr double kMaxPosition = 65536.0;

const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[QV_StepSequencer::kNumParameters];
        Table()
        {
            auto row = [this](int i, const char* s, const char* n, int32_t type, float lo, float hi, float def,
                              uint32_t flags) {
                const params_Row row{s, n, type, lo, hi, def, flags};
                fillParamTable(&r[i], &row, 1);
            };
            row(0, "Sync", "Sync", k_int, 0, 23, 4, 0x4);
            row(1, "Trig", "Restart", k_int, 0, 32, 0, 0x0);
            row(2, "LpSt", "Loop Start", k_int, 1, 16, 1, 0x0);
            row(3, "LpLg", "Loop Length", k_int, 1, 16, 16, 0x0);
            row(4, "VMet", "ValueMeter", k_meter, -1, 1, 0, 0x0);
            // Step records take indices 5..20; the longest short name, "Stp16", needs 6 of its 8
            // bytes.
            for (int s = 0; s < QV_StepSequencer::kNumSteps; ++s) {
                char shortName[8];
                char longName[16];
                std::snprintf(shortName, sizeof shortName, "Stp%d", s + 1);
                std::snprintf(longName, sizeof longName, "Step %d", s + 1);
                row(QV_StepSequencer::k_pStep1 + s, shortName, longName, k_float, -100, 100, 0, 0xf);
            }
            row(21, "Blnd", "Blend", k_float, -100, 100, 0, 0xf);
            row(22, "PhMt", "Phase Meter", k_meter, 0, 16, 0, 0x0);
        }
    };
    static const Table table;
    return table.r;
}

struct RestartNames
{
    char n[kRestartNames][32];
    RestartNames()
    {
        std::memset(n, 0, sizeof n);
        std::snprintf(n[0], 32, "off");
        std::snprintf(n[1], 32, "each bar");
        for (int i = 2; i < kRestartNames; ++i) std::snprintf(n[i], 32, "%d bars", i);
    }
};

const RestartNames& restartNames()
{
    static const RestartNames names;
    return names;
}

// A call must cover at least one unit and end inside the buffer, so a start of 30 with a count of
// 4 needs at least 34 units per buffer.
inline bool validRange(int32_t u, int32_t n) { return n > 0 && u >= 0 && u + n <= k_unitsPerBuffer; }

// Step values are indexed modulo 16: a loop may run past step 16 and wraps
// round to step 1.
inline float stepValue(const Params& p, int32_t index) { return p.steps[index & 15] * 0.01f; }

} // namespace

// ---------------------------------------------------------------------------

QV_StepSequencer::QV_StepSequencer(QV_ModuleOwner* owner_, const char* name_) : QV_AudioObject(owner_, name_)
{
    setupCounts(k_moduleModSource | k_moduleVoiceEvents | k_moduleSwitchable, kNumParameters, 0, 1, 1);
}

QV_StepSequencer::~QV_StepSequencer() = default;

int32_t QV_StepSequencer::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_StepSequencer::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_StepSequencer::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

int32_t QV_StepSequencer::getValueNames(int32_t local, const char** names)
{
    const char* list = nullptr;
    int32_t count = 0;
    if (local == k_pSync) {
        list = QV_NoteValues::names()[0];
        count = QV_NoteValues::kCount;
    } else if (local == k_pRestart) {
        list = restartNames().n[0];
        count = kRestartNames;
    }
    if (names) *names = list;
    return count;
}

void* QV_StepSequencer::getParameterPointer(int32_t local)
{
    Params* p = params();
    if (p == nullptr) return nullptr;
    if (local >= k_pStep1 && local < k_pStep1 + kNumSteps) return &p->steps[local - k_pStep1];
    switch (local) {
    case k_pSync: return &p->sync;
    case k_pRestart: return &p->restart;
    case k_pLoopStart: return &p->loopStart;
    case k_pLoopLength: return &p->loopLength;
    case k_pValueMeter: return &p->valueMeter;
    case k_pBlend: return &p->blend;
    case k_pPhaseMeter: return &p->phaseMeter;
    default: return nullptr;
    }
}

QV_StepSequencer::Voice* QV_StepSequencer::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

QV_ProcessFunction QV_StepSequencer::getProcessFunction(QV_ProcessBlock*) { return &QV_StepSequencer::process; }

double QV_StepSequencer::stepRate(int32_t sync)
{
    static constexpr double kFree[3] = {0.1, 1.0, 10.0}; // -1, -2, -3
    // Any setting below -3 clamps to the fastest free rate: -5 gives min(5, 3) - 1 = index 2, that
    // is 10 steps per second.
    if (sync < 0) return kFree[std::min(-sync, 3) - 1];
    return QV_NoteValues::cyclesPerQuarter(sync);
}

float QV_StepSequencer::smoothingCoefficient(double secondsPerSample)
{
    // The constant is 2 pi times 40, so at 48 kHz the coefficient is 2 sin(0.005236), about
    // 0.01047.
    return static_cast<float>(2.0 * std::sin(251.32741928100586 * secondsPerSample));
}

void QV_StepSequencer::reset()
{
    if (Params* p = params()) {
        const QV_ProcessBlock* pb = owner ? owner->getProcessBlock() : nullptr;
        // Without a process block the coefficient is left as it was; process computes it on first
        // use while it is still 0.
        if (pb) p->smoothing = smoothingCoefficient(pb->secondsPerSample);
    }
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->position = 0.0f;
            v->barCounter = 0;
        }
}

void QV_StepSequencer::initProcessData(QV_ProcessBlock*)
{
    // The buffer index is copied into the block because the static process function sees only the
    // circuit entry and the process block, not this object.
    if (Params* p = params()) p->firstModBuffer = firstModBuffer;
    // A fresh record starts on step 1 as a bar restart leaves it; with its
    // neighbours all 0 the first step could not glide out toward step 2 and
    // would jump instead.
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->current = 0;
            v->next = 1;
            v->previous = 0;
        }
}

QV_LOOP_CLONES void QV_StepSequencer::process(int32_t* start, int32_t* count, QV_CircuitEntry* entry,
                                              QV_ProcessBlock* pb)
{
    const int32_t u = *start, n = *count;
    // An out-of-range call or missing data leaves the voice state and the modulation buffer
    // untouched.
    if (!validRange(u, n) || entry->voiceData == nullptr || entry->parameterBlock == nullptr) return;
    Voice& v = qvEntryVoice<Voice>(entry);
    Params& p = qvEntryParams<Params>(entry);

    // Loop bounds, 0-based and inclusive; the end may pass 15.
    const int32_t loopStart = std::clamp(p.loopStart, 1, 16) - 1;
    const int32_t loopEnd = loopStart + std::clamp(p.loopLength, 1, 16) - 1;
    const float blend = p.blend * 0.01f;
    if (p.smoothing == 0.0f) p.smoothing = smoothingCoefficient(pb->secondsPerSample);
    const float c = p.smoothing;

    // Bar restart. Counting up to the setting (rather than hitting it
    // exactly) keeps re-aligning when the setting is lowered mid-count.
    if (p.restart > 0 && pb->barStartFlag) {
        if (++v.barCounter >= p.restart) {
            v.barCounter = 0;
            v.position = 0.0f;
            v.current = 0;
            v.next = 1;
            v.previous = 0;
        }
    }

    // Advance.
    const double frames = static_cast<double>(k_blockFrames) * n;
    // For example, 480 frames at 4 steps per quarter, 48 kHz and 120 BPM advance 480 * 4 / 48000 *
    // 2 = 0.08 steps; free rates skip the tempo factor.
    double advance = frames * stepRate(p.sync) * pb->secondsPerSample;
    if (!isFreeRate(p.sync)) advance *= pb->tempo / 60.0;
    double pos = static_cast<double>(v.position) + advance;
    // The negated test also catches NaN, which fails both comparisons.
    if (!(pos >= 0.0 && pos < kMaxPosition)) pos = 0.0;
    const auto k = static_cast<int32_t>(pos);

    // Neighbours are recomputed only when the whole step changes, so blocks inside one step keep
    // the indices.
    if (k != v.current) {
        int32_t cur, nxt, prv;
        // Passing the loop end drops the fractional position and lands exactly on the loop start,
        // with the loop end as the previous step for a glide in.
        if (k > loopEnd) {
            cur = loopStart;
            pos = loopStart;
            nxt = loopStart + 1;
            prv = loopEnd;
        } else {
            cur = k;
            nxt = k + 1;
            prv = k - 1;
        }
        // Neighbours wrap inside the loop: at the loop end the next step is the loop start, and at
        // step 0 the previous one is the loop end.
        if (nxt > loopEnd) nxt = loopStart;
        if (prv < 0) prv = loopEnd;
        v.current = cur;
        v.next = nxt;
        v.previous = prv;
    }

    const auto P = static_cast<float>(pos);
    // The meters are parameters, read by other threads while this runs.
    std::atomic_ref<float>(p.phaseMeter).store(P >= 16.0f ? P - 16.0f : P, std::memory_order_relaxed);

    // Target value, with the glide in from the previous step (blend > 0)
    // or out toward the next one (blend < 0).
    float target = stepValue(p, v.current);
    const float d = P - static_cast<float>(v.current);
    // With blend 0 the test d < 0 fails whenever the position is at or past the current step, so
    // the division below is never reached with a zero divisor.
    if (blend >= 0.0f) {
        if (d < blend) {
            const float w = stepValue(p, v.previous);
            // For example, blend 0.25, previous 0, current 1 and d 0.1 give 0.1 / 0.25 = 0.4; the
            // glide is complete once d reaches 0.25.
            target = (target - w) * d / blend + w;
        }
    } else if (d > blend + 1.0f) {
        // For example, blend -0.25, current 0, next 1 and d 0.875 give 0.125 * 4 * 1 = 0.5; the
        // glide starts at d 0.75 and reaches the next value at d 1.
        target = target + (d - (blend + 1.0f)) * (-1.0f / blend) * (stepValue(p, v.next) - target);
    }

    // Linear ramp to the target over the call, through the two-pole smoother.
    const int32_t values = k_modValuesPerUnit * n;
    float out[k_modValuesPerBuffer];
    const float rampStart = v.ramp;
    // Spreading the step over 4 * count values makes the ramp land on the target at the call's
    // last value.
    const float inc = (target - rampStart) / static_cast<float>(values);
    float ramp = rampStart;
    float y = v.output;
    float vel = v.velocity;
    // The output moves by the old velocity before the velocity is pulled toward the ramp, giving a
    // two-pole response that settles on the ramp without hard steps.
    for (int32_t j = 0; j < values; ++j) {
        ramp += inc;
        y += c * vel;
        out[j] = y;
        vel += ((ramp - y) - vel) * c;
    }
    // A non-finite step value must not stick in the smoother for good.
    if (!std::isfinite(y) || !std::isfinite(vel) || !std::isfinite(ramp)) {
        // The whole call's output is zeroed too, so no non-finite value reaches the buffer.
        y = vel = ramp = 0.0f;
        std::fill(out, out + values, 0.0f);
    }

    const int32_t m = p.firstModBuffer;
    // Index 0 and indices past the buffer count are skipped; the state below still advances, so
    // the sequence keeps time without a buffer.
    if (pb->modBuffers != nullptr && m > 0 && m < pb->numModBuffers)
        std::memcpy(qvModBuffer(pb, m) + k_modValuesPerUnit * u, out, sizeof(float) * static_cast<size_t>(values));

    v.velocity = vel;
    v.output = y;
    v.position = P;
    v.ramp = ramp;
    std::atomic_ref<float>(p.valueMeter).store(y, std::memory_order_relaxed);
}
