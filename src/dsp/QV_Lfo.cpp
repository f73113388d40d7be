/*
 * Low-frequency oscillator module in plain, per-voice and three-output forms, writing control
 * values into the engine's modulation buffers. The module object owns the parameter tables, value
 * names and voice events, and initProcessData copies its settings into Params so the static block
 * functions read only the entry's parameter block and voice record. getProcessFunction picks one
 * of three renders: smoothed computes one target per call and glides to it, perValue computes
 * every value from the phase, and the three-output form of perValue writes triangle, square and
 * random. Voice events and bar starts reset or resync the phase, and the renders send wrap and
 * half-cycle messages.
 */
#include "dsp/QV_Lfo.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "dsp/QV_FastMath.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_NoteValues.h"

namespace {

using Params = QV_Lfo::Params;
using Voice = QV_Lfo::Voice;

// Publish order given to the rows that carry it; every other row keeps 0.
constexpr uint32_t kOrder = 3500;
constexpr double kTwoPi = 6.283185307179586;
// "No shared block computed yet". Block 0 is a real block (the engine's first),
// so a cleared counter of 0 would hand out the stale shared values there.
constexpr uint32_t kNoSharedBlock = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Parameter tables
// ---------------------------------------------------------------------------

struct Row
{
    const char* s;
    const char* n;
    int32_t type;
    float lo, hi, def;
    uint32_t flags;
    uint32_t order;
};

// Row position is the parameter id: getParameterInfo indexes these tables by local id and
// variant() indexes them by the k_p constants, so rows must stay in this order. The plain Restart
// range 0 to 32 matches the 33 bar-restart names.
constexpr Row kPlainRows[6] = {
    {"Sync", "Sync", k_int, -3, 23, 2, 0x4, 0},         {"Trig", "Restart", k_int, 0, 32, 0, 0x0, 0},
    {"Wave", "Waveform", k_int, 0, 7, 1, 0x24, kOrder}, {"Phse", "Phase", k_float, 0, 100, 0, 0xf, 0},
    {"VMet", "ValueMeter", k_meter, -1, 1, 0, 0x0, 0},  {"Polar", "Polarity", k_int, 0, 1, 0, 0x4, kOrder},
};

// The three-output tables put Symmetry in the waveform slot, which getParameterPointer maps to
// p.symmetry. Their Restart range 0 to 3 matches the four voice restart names.
constexpr Row kPlainThreeRows[6] = {
    {"Sync", "Sync", k_int, -3, 23, 2, 0x4, 0},        {"Trig", "Restart", k_int, 0, 3, 1, 0x4, 0},
    {"Sym", "Symmetry", k_float, 0, 100, 50, 0xf, 0},  {"Phse", "Phase", k_float, 0, 100, 0, 0xf, 0},
    {"VMet", "ValueMeter", k_meter, -1, 1, 0, 0x0, 0}, {"Polar", "Polarity", k_int, 0, 1, 0, 0x0, 0},
};

// The plain six rows are followed by delay, one depth-modulation pair, rate and one
// frequency-modulation pair.
constexpr Row kVoiceRows[12] = {
    {"Sync", "Sync", k_int, -3, 23, 2, 0x4, 0},
    {"Trig", "Restart", k_int, 0, 3, 1, 0x4, kOrder},
    {"Wave", "Waveform", k_int, 0, 7, 1, 0x24, kOrder},
    {"Phse", "Phase", k_float, 0, 100, 0, 0xf, kOrder},
    {"VMet", "ValueMeter", k_meter, -1, 1, 0, 0x0, 0},
    {"Polar", "Polarity", k_int, 0, 1, 0, 0x4, kOrder},
    {"Dly", "Delay", k_float, 0, 100, 0, 0xf, 0},
    {"DMS1", "DepthMod Src1", k_int, 0, 0, 0, 0x60010, 0},
    {"DMD1", "DepthMod Dpt1", k_float, 0, 100, 0, 0xf, kOrder},
    {"Rate", "Rate", k_float, -5, 5, 0, 0xf, kOrder},
    {"FMS1", "FreqMod Src1", k_int, 0, 0, 0, 0x10, 0},
    {"FMD1", "FreqMod Dpt", k_float, -5, 5, 0, 0xf, kOrder},
};

// The same rows as kVoiceRows, with no publish order and different source flags; variant()
// overwrites the depth-source flags for the "one" instance.
constexpr Row kVoiceThreeRows[12] = {
    {"Sync", "Sync", k_int, -3, 23, 2, 0x4, 0},
    {"Trig", "Restart", k_int, 0, 3, 1, 0x4, 0},
    {"Sym", "Symmetry", k_float, 0, 100, 50, 0xf, 0},
    {"Phse", "Phase", k_float, 0, 100, 0, 0xf, 0},
    {"VMet", "ValueMeter", k_meter, -1, 1, 0, 0x0, 0},
    {"Polar", "Polarity", k_int, 0, 1, 0, 0x0, 0},
    {"Dly", "Delay", k_float, 0, 100, 0, 0xf, 0},
    {"DMS1", "DepthMod Src1", k_int, 0, 0, 0, 0x60014, 0},
    {"DMD1", "DepthMod Dpt1", k_float, 0, 100, 0, 0xf, 0},
    {"Rate", "Rate", k_float, -5, 5, 0, 0xf, 0},
    {"FMS1", "FreqMod Src1", k_int, 0, 0, 0, 0x14, 0},
    {"FMD1", "FreqMod Dpt", k_float, -5, 5, 0, 0xf, 0},
};

// Table kinds: plain, plain three-output, then the per-voice tables in the
// two instance variants (a name with "1" after its first character: depth
// 100, sync "1/16", plain depth-source flags; any other name: depth 0, "1/1").
enum TableKind { kPlain, kPlainThree, kVoiceOne, kVoiceOther, kVoiceThreeOne, kVoiceThreeOther, kTableKinds };

struct Tables
{
    // Six kinds of twelve rows each; the plain kinds fill only the first six and leave the rest
    // zeroed.
    params_Info t[kTableKinds][12];

    // Converts each Row through fillParamTable one entry at a time, then sets publishOrder from
    // the row.
    static void fill(params_Info* out, const Row* rows, int count)
    {
        for (int i = 0; i < count; ++i) {
            const Row& r = rows[i];
            const params_Row row{r.s, r.n, r.type, r.lo, r.hi, r.def, r.flags};
            fillParamTable(&out[i], &row, 1);
            out[i].publishOrder = rows[i].order;
        }
    }
    // The instance variants differ only in the depth-source flags, depth default and sync default.
    // The "other" variant keeps the source flags its row table gave it, so its two forms still
    // differ there.
    static void variant(params_Info* table, bool one)
    {
        if (one) {
            table[QV_Lfo::k_pDepthModSource].flags = 0x60010;
            table[QV_Lfo::k_pDepthModDepth].defaultValue = 100.0f;
            table[QV_Lfo::k_pSync].defaultValue = 2.0f;
        } else {
            table[QV_Lfo::k_pDepthModDepth].defaultValue = 0.0f;
            table[QV_Lfo::k_pSync].defaultValue = 6.0f;
        }
    }
    Tables()
    {
        // Zeroing first leaves the unused slots, and any fields that fill does not set, at zero.
        std::memset(t, 0, sizeof t);
        fill(t[kPlain], kPlainRows, 6);
        fill(t[kPlainThree], kPlainThreeRows, 6);
        fill(t[kVoiceOne], kVoiceRows, 12);
        fill(t[kVoiceOther], kVoiceRows, 12);
        fill(t[kVoiceThreeOne], kVoiceThreeRows, 12);
        fill(t[kVoiceThreeOther], kVoiceThreeRows, 12);
        // Variants run after fill, so their defaults override the row values.
        variant(t[kVoiceOne], true);
        variant(t[kVoiceOther], false);
        variant(t[kVoiceThreeOne], true);
        variant(t[kVoiceThreeOther], false);
    }
};

// Built on the first call, which C++ makes thread-safe, and shared by all instances.
const Tables& tables()
{
    static const Tables instance;
    return instance;
}

// ---------------------------------------------------------------------------
// Value names (32-byte fields)
// ---------------------------------------------------------------------------

using Name = char[32];

// Sync names are three free-running periods for values -3 to -1, then the note-value names. Their
// 27 entries match the Sync range -3 to 23, so QV_NoteValues::kCount must not exceed 24. The
// bar-restart names cover Restart 0 to 32.
struct NameTables
{
    Name sync[27];
    Name barRestart[33];
    NameTables()
    {
        // Clearing everything leaves every name terminated and every unused tail byte zero.
        std::memset(this, 0, sizeof *this);
        std::strcpy(sync[0], "0.1s");
        std::strcpy(sync[1], "1s");
        std::strcpy(sync[2], "10s");
        for (int i = 0; i < QV_NoteValues::kCount; ++i)
            std::memcpy(sync[3 + i], QV_NoteValues::names()[i], sizeof(Name));
        std::strcpy(barRestart[0], "off");
        std::strcpy(barRestart[1], "each bar");
        for (int i = 2; i <= 32; ++i) std::snprintf(barRestart[i], sizeof(Name), "%d bars", i);
    }
};

const NameTables& nameTables()
{
    static const NameTables instance;
    return instance;
}

// Fixed 32-byte fields, the same layout as NameTables, so getValueNames can hand out the first
// name and a count.
const Name kVoiceRestartNames[4] = {"sync", "gate", "single", "random"};
const Name kWaveNames[8] = {"sine",      "triangle",  "saw up",    "saw down",
                            "sqr hi-lo", "sqr lo-hi", "rand hold", "rand glide"};
const Name kPolarityNames[2] = {"bipolar", "positive"};

// ---------------------------------------------------------------------------
// Render helpers
// ---------------------------------------------------------------------------

// Sample rate and period; a block without a rate (set-up not done yet) runs
// at 44.1 kHz rather than dividing by zero.
struct Rate
{
    double fs;
    double sps;
};

Rate rateOf(const QV_ProcessBlock* pb)
{
    const QV_SampleRate rate = qvSampleRateOf(pb);
    const double fs = rate.fs;
    const double sps = rate.sps;
    return {fs, sps};
}

// A call covers units u to u + n - 1, which must lie inside one buffer. An n of zero or less, a
// negative start, or u + n past k_unitsPerBuffer is refused. Example: u 2 with n 3 needs
// k_unitsPerBuffer of at least 5.
inline bool validRange(int32_t u, int32_t n) { return n > 0 && u >= 0 && u + n <= k_unitsPerBuffer; }

// The last value of a modulation buffer within the call's range; 0 for an
// index the engine does not have.
float lastSourceValue(const QV_ProcessBlock* pb, int32_t source, int32_t u, int32_t n)
{
    // Reads the final value of the call's last unit: with u 2 and n 3 that is index
    // k_modValuesPerUnit * 5 - 1, the last value of unit 4. A null buffer table or an out-of-range
    // source gives 0.
    if (pb->modBuffers == nullptr || source < 0 || source >= pb->numModBuffers) return 0.0f;
    return qvModBuffer(pb, source)[k_modValuesPerUnit * (u + n) - 1];
}

// Destination of the module's values: buffer m and the count following it,
// or null when they lie outside the engine's buffers.
float* outputBuffer(const QV_ProcessBlock* pb, const Params& p, int32_t count)
{
    // Buffer 0 is never an output: m must be positive, and m + count - 1 must still be a valid
    // buffer. Only the first buffer is returned; the three-output render reaches the others at
    // k_modValuesPerBuffer strides from it.
    const int32_t m = p.firstModBuffer;
    if (pb->modBuffers == nullptr || m <= 0 || m + count > pb->numModBuffers) return nullptr;
    return qvModBuffer(pb, m);
}

// Without an owner the draw is always the low bound, so the results are fixed rather than random.
float drawRandom(QV_ModuleOwner* owner, float lo, float hi) { return owner ? owner->getRandom(lo, hi) : lo; }

// Cycles advanced per step of framesPerStep frames, modulated and clamped.
double increment(const Params& p, const QV_ProcessBlock* pb, const Rate& r, double framesPerStep, int32_t u, int32_t n)
{
    const float m = lastSourceValue(pb, p.fmSource, u, n);
    const float factor = QV_STD::fastPow2(p.rate + p.fmDepth * m);
    double inc;
    if (p.sync >= 0)
        inc = framesPerStep * QV_Lfo::syncRate(p.sync) * r.sps * pb->tempo / 60.0;
    else
        inc = framesPerStep * QV_Lfo::syncRate(p.sync) * r.sps;
    inc *= factor;
    if (inc > 0.1) inc = 0.1;
    if (!(inc >= 0.0)) inc = 0.0;
    return inc;
}

// Places the phase where the song position says it would be; true when a
// request was served.
bool serveResync(Voice& v, const QV_ProcessBlock* pb, const Rate& r, double inc, double framesPerStep)
{
    if (!v.resyncRequest) return false;
    v.resyncRequest = 0;
    const double perStep = framesPerStep * r.sps * pb->tempo / 60.0;
    double phase = 0.0;
    if (perStep > 0.0 && std::isfinite(perStep)) {
        const double q = inc * pb->songPosition / perStep;
        if (std::isfinite(q)) phase = q - std::floor(q);
    }
    v.phase = phase;
    return true;
}

// Restart at every r-th bar start (plain LFOs); true when it restarted.
bool barRestart(Voice& v, const Params& p, const QV_ProcessBlock* pb)
{
    // Per-voice LFOs never bar-restart. With restart r, the counter counts bar starts and restarts
    // the phase on the r-th: r 1 restarts every bar, r 4 every fourth bar start.
    if (p.perVoice || p.restart <= 0 || !pb->barStartFlag) return false;
    if (++v.barCounter >= p.restart) {
        v.barCounter = 0;
        v.phase = 0.0;
        return true;
    }
    return false;
}

inline double withOffset(double phase, const Params& p)
{
    // phaseOffset is a percentage, so 50 adds half a cycle: phase 0.8 becomes 1.3 and then 0.3.
    // For offsets from 0 to 100 one subtraction suffices, and exactly 1.0 is kept.
    double q = phase + p.phaseOffset * 0.01;
    if (q > 1.0) q -= 1.0;
    return q;
}

// The new draw becomes current and the old one becomes previous, so the glide wave starts from
// where the last glide ended.
void newRandomPair(Voice& v, QV_ModuleOwner* owner)
{
    v.previousRandom = v.currentRandom;
    v.currentRandom = drawRandom(owner, -1.0f, 1.0f);
}

// The waves that depend on the phase alone (waveforms 0 to 5).
template <int Wave>
float plainWave(double q)
{
    if constexpr (Wave == 0) return static_cast<float>(std::sin(kTwoPi * q));
    if constexpr (Wave == 1) return static_cast<float>(1.0 - 4.0 * std::fabs(q - 0.5));
    if constexpr (Wave == 2) return static_cast<float>(2.0 * q - 1.0);
    if constexpr (Wave == 3) return static_cast<float>(1.0 - 2.0 * q);
    if constexpr (Wave == 4) return q <= 0.5 ? 1.0f : -1.0f;
    return q <= 0.5 ? -1.0f : 1.0f;
}

// The random waves draw a new pair whenever q moves into the other half, so twice per cycle. Hold
// outputs previousRandom; glide moves from previousRandom to currentRandom across each half, with
// (q - h) * 2 going from 0 to 1. Unknown waveforms give 0, which positive polarity turns into 0.5.
float waveValue(Voice& v, const Params& p, QV_ModuleOwner* owner, double q)
{
    float value;
    switch (p.waveform) {
    case 0: value = plainWave<0>(q); break;
    case 1: value = plainWave<1>(q); break;
    case 2: value = plainWave<2>(q); break;
    case 3: value = plainWave<3>(q); break;
    case 4: value = plainWave<4>(q); break;
    case 5: value = plainWave<5>(q); break;
    case 6:
    case 7: {
        const int32_t half = q > 0.5 ? 1 : 0;
        if (half != v.halfFlag) {
            newRandomPair(v, owner);
            v.halfFlag = half;
        }
        if (p.waveform == 6) {
            value = v.previousRandom;
        } else {
            const double h = half ? 0.5 : 0.0;
            value = static_cast<float>((q - h) * 2.0 * (v.currentRandom - v.previousRandom) + v.previousRandom);
        }
        break;
    }
    default: value = 0.0f; break;
    }
    if (p.polarity == 1) value = (value + 1.0f) * 0.5f;
    return value;
}

// Advances the fade of a per-voice LFO by one application (n units' worth);
// true while the voice is still waiting for its delay.
bool updateFade(Voice& v, const Params& p, const Rate& r, int32_t n, bool linearAllowed)
{
    // Once the fade reaches 1, the delay is not checked again until a voice event clears the fade.
    if (v.fade >= 1.0f) return false;
    const double delay = std::clamp(std::isfinite(p.delay) ? static_cast<double>(p.delay) : 0.0, 0.0, 100.0);
    const double t = p.fadeTimeScale * delay * 0.01;
    const double T = (linearAllowed && p.linearFadeTime != 0) ? t : t * t * t;
    const double waitUnits = p.delayTimeScale * r.fs * delay * 0.01 / 16.0;
    const double wait = std::isfinite(waitUnits) ? std::clamp(waitUnits, 0.0, 4294967295.0) : 0.0;
    if (static_cast<double>(v.units) < std::floor(wait)) {
        v.fade = 0.0f;
        return true;
    }
    const double step = 4.0 * n / ((4.0 * T + r.sps) * r.fs);
    double fade = v.fade + (std::isfinite(step) && step > 0.0 ? step : 1.0);
    v.fade = static_cast<float>(std::min(fade, 1.0));
    return false;
}

// The depth factor of a per-voice LFO at the present fade.
float depthFactor(const Voice& v, const Params& p, float a, float b)
{
    const float d = p.depthModDepth * 0.01f;
    const float d2 = p.depth2Depth * 0.01f;
    float fade;
    switch (p.fadeCurve) {
    case 0: fade = v.fade; break;
    case 1: fade = v.fade * v.fade; break;
    default: fade = 1.0f; break;
    }
    return (1.0f - d + d * a) * fade * (1.0f - d2 + d2 * b);
}

// Voice index for per-voice LFOs; -1 for plain ones and for the shared single mode, where one
// computation stands for all voices.
int32_t messageValue(const Params& p, const QV_CircuitEntry* entry, bool single)
{
    return (p.perVoice && !single) ? static_cast<int32_t>(entry->voiceIndex) : -1;
}

// The per-value render of a plain wave (waveforms 0 to 5) whose depth factor
// stands for the whole call: the expressions and their order of the general
// loop (withOffset, waveValue, the factor last), so the values match it bit
// for bit.
struct Settled
{
    // offset and edge are in cycles; edge is the point where the half-cycle message fires.
    double inc, offset, edge;
    float factor;
    bool positive;

    struct Result
    {
        double phase, phaseWithOffset;
        bool wrapped, crossed;
    };

    template <int Wave>
    Result render(double phase, double before, float* out, int32_t values) const
    {
        bool wrapped = false, crossed = false;
        for (int32_t j = 0; j < values; ++j) {
            phase = phase + inc;
            if (phase > 1.0) {
                phase -= 1.0;
                wrapped = true;
            }
            double q = phase + offset;
            if (q > 1.0) q -= 1.0;
            if (before < edge && q >= edge) crossed = true;
            before = q;
            float value = plainWave<Wave>(q);
            if (positive) value = (value + 1.0f) * 0.5f;
            out[j] = value * factor;
        }
        // Returns the last phase and offset phase for the caller to store, so the next call
        // continues from them.
        return {phase, before, wrapped, crossed};
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The three renders
// ---------------------------------------------------------------------------

struct QV_LfoRender
{
    static void smoothed(int32_t u, int32_t n, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    template <bool Three>
    static void perValue(int32_t u, int32_t n, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
};

// Computes one target from the phase at the end of the call and glides to it: a linear ramp from
// the previous target feeds a second-order smoother whose velocity chases the ramp, giving
// k_modValuesPerUnit * n values. The phase advances once per call, by an increment that spans all
// n units' frames.
void QV_LfoRender::smoothed(int32_t u, int32_t n, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    auto* lfo = static_cast<QV_Lfo*>(entry->module);
    Voice& v = qvEntryVoice<Voice>(entry);
    Params& p = qvEntryParams<Params>(entry);
    QV_ModuleOwner* owner = lfo->getOwner();
    const Rate r = rateOf(pb);
    const int32_t values = k_modValuesPerUnit * n;
    const double framesPerStep = static_cast<double>(k_blockFrames) * n;

    v.units += static_cast<uint32_t>(n);
    // Zero means no coefficient has been set yet; reset() also fills it when a block is at hand.
    if (p.smoothing == 0.0f) p.smoothing = static_cast<float>(2.0 * std::sin(251.32741928100586 * r.sps));
    const float c = p.smoothing;

    // from is the phase the step starts from, so phase < from below marks a wrap. A bar restart
    // sets from to 0, so that call sends no wrap, and a resync starts from the new phase.
    double from = v.phase;
    if (barRestart(v, p, pb)) from = 0.0;
    const double inc = increment(p, pb, r, framesPerStep, u, n);
    const bool resynced = serveResync(v, pb, r, inc, framesPerStep);
    if (resynced) from = v.phase;
    double phase = v.phase + inc;
    if (phase > 1.0) phase -= 1.0;
    v.phase = phase;
    v.phaseWithOffset = withOffset(phase, p);

    float target = waveValue(v, p, owner, v.phaseWithOffset);
    if (p.perVoice) {
        // The smoothed render always uses the cubic fade time.
        const bool waiting = updateFade(v, p, r, n, false);
        // delayLogArmed makes the debug print fire once per delay: it is armed while waiting, then
        // printed and disarmed when the fade completes.
        if (waiting) {
            lfo->delayLogArmed = true;
        } else if (lfo->delayLogArmed && v.fade >= 1.0f) {
            lfo->delayLogArmed = false;
            QV_STD::debugPrint("Delay took %f", static_cast<double>(v.units) * k_blockFrames * r.sps);
        }
        target *=
            depthFactor(v, p, lastSourceValue(pb, p.depthModSource, u, n), lastSourceValue(pb, p.depth2Source, u, n));
    }

    // A resync jumps: the ramp starts at the new value instead of gliding
    // from where the old phase left it.
    if (resynced) v.ramp = target;
    float out[k_modValuesPerBuffer];
    // Spreads the jump evenly; values is at least k_modValuesPerUnit because validRange refused
    // any n below 1.
    const float rampStep = (target - v.ramp) / static_cast<float>(values);
    float ramp = v.ramp, vel = v.velocity, y = v.smoothed;
    for (int32_t j = 0; j < values; ++j) {
        ramp += rampStep;
        // y moves by the old velocity before it is output, then the velocity moves a fraction c
        // towards the gap between ramp and y.
        y += c * vel;
        out[j] = y;
        vel += ((ramp - y) - vel) * c;
    }
    // A blown-up smoother restarts from zero, and this call outputs zeros instead of NaN or
    // infinity.
    if (!std::isfinite(y) || !std::isfinite(vel)) {
        ramp = y = vel = 0.0f;
        std::fill(out, out + values, 0.0f);
    }
    v.ramp = ramp;
    v.velocity = vel;
    v.smoothed = y;
    // The value meter is a parameter, read by other threads while this runs.
    std::atomic_ref<float>(p.valueMeter).store(y, std::memory_order_relaxed);
    // Writes at unit u's offset in the first output buffer. Nothing is written when the buffer is
    // out of range, though the state above has still advanced.
    if (float* buffer = outputBuffer(pb, p, 1))
        std::memcpy(buffer + k_modValuesPerUnit * u, out, sizeof(float) * static_cast<size_t>(values));

    // A wrap is recorded and announced; single mode reports -1 as the voice.
    if (phase < from) {
        v.lastWrapBlock = pb->blockCounter;
        const bool single = p.perVoice && p.restart == QV_Lfo::k_restartSingle;
        lfo->sendMessage(0, QV_Lfo::k_msgWrapped, messageValue(p, entry, single), nullptr);
    }
}

template <bool Three>
void QV_LfoRender::perValue(int32_t u, int32_t n, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    constexpr int32_t outputs = Three ? 3 : 1;
    auto* lfo = static_cast<QV_Lfo*>(entry->module);
    Params& p = qvEntryParams<Params>(entry);
    QV_ModuleOwner* owner = lfo->getOwner();
    const Rate r = rateOf(pb);
    const int32_t values = k_modValuesPerUnit * n;
    float* buffer = outputBuffer(pb, p, outputs);

    // "single": every voice runs on voice 0's record, computed once per block.
    const bool single = p.perVoice && p.restart == QV_Lfo::k_restartSingle;
    // Single mode redirects to voice 0's record when it exists. The first call in a block renders
    // and stores whole buffers; any later call with the same block counter just copies them out
    // and returns, so kNoSharedBlock must be set whenever the stored values go stale.
    Voice* record = reinterpret_cast<Voice*>(entry->voiceData);
    if (single) {
        if (Voice* shared = lfo->voice(0)) record = shared;
        const uint32_t block = static_cast<uint32_t>(pb->blockCounter);
        if (p.lastSharedBlock == block) {
            if (buffer)
                for (int32_t o = 0; o < outputs; ++o)
                    std::memcpy(buffer + o * k_modValuesPerBuffer, record->stored + o * k_modValuesPerBuffer,
                                sizeof(float) * k_modValuesPerBuffer);
            return;
        }
        p.lastSharedBlock = block;
    }
    Voice& v = *record;

    // units is 0 only on the first call after a voice event clears it; plain single mode announces
    // a wrap there.
    const bool first = v.units == 0;
    bool wrapRequest = !Three && single && first;
    bool wrapped = false;
    barRestart(v, p, pb);
    // Each value spans four frames, which is why increment and serveResync get 4.0 as frames per
    // step.
    const double inc = increment(p, pb, r, 4.0, u, n);
    // For the one-output form, a resync that lands within 16 steps of the cycle start also counts
    // as a wrap: with inc 0.01, any phase below 0.16.
    if (serveResync(v, pb, r, inc, 4.0) && !Three && v.phase < 16.0 * inc) wrapRequest = true;
    v.units += static_cast<uint32_t>(n);

    float a = 0.0f, b = 0.0f;
    if (p.perVoice) {
        a = lastSourceValue(pb, p.depthModSource, u, n);
        b = lastSourceValue(pb, p.depth2Source, u, n);
    }
    // Symmetry is a percentage clamped to 0 to 1, with NaN giving 0.5. Only the three-output form
    // uses it; the plain form fires its half-cycle message at 0.5.
    const double sym = std::clamp(std::isfinite(p.symmetry) ? p.symmetry * 0.01 : 0.5, 0.0, 1.0);
    const double edge = Three ? sym : 0.5;

    float out[3][k_modValuesPerBuffer];
    bool crossed = false;
    float settled = 1.0f;
    bool settledKnown = false;
    int32_t j = 0;
    if constexpr (!Three) {
        // A plain wave under a standing depth (no fade running, no random
        // draws) computes every value from the phase alone: the phases stay in
        // registers and the wave's expression is chosen once per call.
        if (p.waveform >= 0 && p.waveform <= 5 && (!p.perVoice || v.fade >= 1.0f)) {
            // Per-voice depth sources are read once per call, so once the fade is finished one
            // factor holds for every value.
            const float factor = p.perVoice ? depthFactor(v, p, a, b) : 1.0f;
            const Settled run{inc, p.phaseOffset * 0.01, edge, factor, p.polarity == 1};
            Settled::Result done;
            switch (p.waveform) {
            case 0: done = run.render<0>(v.phase, v.phaseWithOffset, out[0], values); break;
            case 1: done = run.render<1>(v.phase, v.phaseWithOffset, out[0], values); break;
            case 2: done = run.render<2>(v.phase, v.phaseWithOffset, out[0], values); break;
            case 3: done = run.render<3>(v.phase, v.phaseWithOffset, out[0], values); break;
            case 4: done = run.render<4>(v.phase, v.phaseWithOffset, out[0], values); break;
            default: done = run.render<5>(v.phase, v.phaseWithOffset, out[0], values); break;
            }
            v.phase = done.phase;
            v.phaseWithOffset = done.phaseWithOffset;
            wrapped = done.wrapped;
            crossed = done.crossed;
            // Setting j to values skips the general loop below.
            j = values;
        }
    }
    // The general loop steps the phase one value at a time with the same expressions as
    // Settled::render, so both paths give the same values.
    for (; j < values; ++j) {
        double phase = v.phase + inc;
        if (phase > 1.0) {
            phase -= 1.0;
            wrapped = true;
        }
        v.phase = phase;
        const double q = withOffset(phase, p);
        const double before = v.phaseWithOffset;
        v.phaseWithOffset = q;
        if (before < edge && q >= edge) crossed = true;

        float factor = 1.0f;
        if (p.perVoice) {
            if (v.fade >= 1.0f) {
                // A finished fade stands still: one factor serves the rest of the call.
                if (!settledKnown) settled = depthFactor(v, p, a, b);
                settledKnown = true;
                factor = settled;
            } else {
                // The fade advances once per value. The one-output form may use a linear fade
                // time; the three-output form never does.
                updateFade(v, p, r, 4, !Three);
                factor = depthFactor(v, p, a, b);
            }
        }
        if constexpr (Three) {
            // A new random pair starts at each wrap of the offset phase.
            if (q < before) newRandomPair(v, owner);
            float tri, sqr, rnd;
            // The rising part runs from 0 to sym and the falling part from sym to 1. Example: sym
            // 0.25 and q 0.5 is a third of the way down, (0.5 - 0.25) / 0.75, so tri is 1 - 2/3 =
            // 0.333. With sym 0, q < sym is never true, so q / sym is never reached.
            if (q < sym) {
                const double x = q / sym;
                tri = static_cast<float>(2.0 * x - 1.0);
                sqr = -1.0f;
                // The random output glides from previous to current over the rising part and holds
                // current over the falling part.
                rnd = static_cast<float>((v.currentRandom - v.previousRandom) * x + v.previousRandom);
            } else {
                // At full symmetry the falling part has no width: hold the top.
                tri = sym < 1.0 ? static_cast<float>(1.0 - 2.0 * (q - sym) / (1.0 - sym)) : 1.0f;
                sqr = 1.0f;
                rnd = v.currentRandom;
            }
            if (p.polarity == 1) {
                tri = (tri + 1.0f) * 0.5f;
                sqr = (sqr + 1.0f) * 0.5f;
                rnd = (rnd + 1.0f) * 0.5f;
            }
            // The last values stay in the voice record as well as in the buffer.
            v.triangle = tri * factor;
            v.square = sqr * factor;
            v.random = rnd * factor;
            out[0][j] = v.triangle;
            out[1][j] = v.square;
            out[2][j] = v.random;
        } else {
            out[0][j] = waveValue(v, p, owner, q) * factor;
        }
    }

    // Gate restart announces a wrap on the first call after the gate, so receivers see the
    // restart.
    if (!Three && p.restart == QV_Lfo::k_restartGate && first) wrapRequest = true;
    const int32_t value = messageValue(p, entry, single);
    // Both messages carry the same value, and each is sent at most once per call, however many
    // wraps or crossings happened.
    if (wrapped || wrapRequest) {
        v.lastWrapBlock = pb->blockCounter;
        lfo->sendMessage(0, QV_Lfo::k_msgWrapped, value, nullptr);
    }
    if (crossed) {
        v.lastHalfBlock = pb->blockCounter;
        lfo->sendMessage(0, QV_Lfo::k_msgHalfCycle, value, nullptr);
    }
    // The meter shows the last value of the first output.
    std::atomic_ref<float>(p.valueMeter).store(out[0][values - 1], std::memory_order_relaxed); // as in smoothed
    if (buffer) {
        for (int32_t o = 0; o < outputs; ++o)
            std::memcpy(buffer + o * k_modValuesPerBuffer + k_modValuesPerUnit * u, out[o],
                        sizeof(float) * static_cast<size_t>(values));
        // Single mode keeps a full copy of every output buffer, not just this call's range, for
        // the later calls in the same block.
        if (single)
            for (int32_t o = 0; o < outputs; ++o)
                std::memcpy(v.stored + o * k_modValuesPerBuffer, buffer + o * k_modValuesPerBuffer,
                            sizeof(float) * k_modValuesPerBuffer);
    }
}

// ---------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------

QV_Lfo::QV_Lfo(QV_ModuleOwner* owner_, const char* name_, int32_t perVoice_, int32_t threeOutputs_)
    : QV_AudioObject(owner_, name_)
{
    // Flags are normalised to 0 or 1 before Params and the table choice use them.
    perVoice = perVoice_ ? 1 : 0;
    threeOutputs = threeOutputs_ ? 1 : 0;
    // Per-voice modules have twelve parameters and plain ones six; the last two counts are 1 or 3,
    // by output form.
    setupCounts(k_moduleModSource | k_moduleVoiceEvents | k_moduleSwitchable, perVoice ? 12 : 6, 0,
                threeOutputs ? 3 : 1, threeOutputs ? 3 : 1);
}

QV_Lfo::~QV_Lfo() = default;

// Voices starting re-arms single restart, so only the first voice event after it resets the shared
// voice. Voices ending is swallowed here and never reaches the base class.
void QV_Lfo::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgVoicesStarted) {
        if (Params* p = params()) p->singleArmed = 1;
        return;
    }
    if (message == k_msgVoicesEnded) return;
    QV_AudioObject::receiveMessage(sender, message, value, data);
}

// The renders cast the entry's voice data and parameter block to these two types, so the sizes
// reported here must be the structs' own.
int32_t QV_Lfo::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_Lfo::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_Lfo::getParameterInfo(int32_t local)
{
    // Ids outside the module's parameter count give nullptr; plain modules ignore the name.
    if (local < 0 || local >= numParameters) return nullptr;
    int kind;
    if (!perVoice) {
        kind = threeOutputs ? kPlainThree : kPlain;
    } else {
        // Instance defaults follow the name: "LFO1: LFO1" differs from "LFO2: LFO2".
        const bool one = QV_STD::strFind("1", name) > 0;
        if (threeOutputs)
            kind = one ? kVoiceThreeOne : kVoiceThreeOther;
        else
            kind = one ? kVoiceOne : kVoiceOther;
    }
    return &tables().t[kind][local];
}

// Returns the count and, through names, the first of consecutive 32-byte names. Restart lists the
// four voice modes for per-voice or three-output modules and the 33 bar counts otherwise. The
// waveform slot has names only in the one-output form, because in the three-output form it holds
// Symmetry. Unnamed ids give 0 and null.
int32_t QV_Lfo::getValueNames(int32_t local, const char** names)
{
    const char* list = nullptr;
    int32_t count = 0;
    switch (local) {
    case k_pSync:
        list = nameTables().sync[0];
        count = 27;
        break;
    case k_pRestart:
        if (perVoice || threeOutputs) {
            list = kVoiceRestartNames[0];
            count = 4;
        } else {
            list = nameTables().barRestart[0];
            count = 33;
        }
        break;
    case k_pWaveform:
        if (!threeOutputs) {
            list = kWaveNames[0];
            count = 8;
        }
        break;
    case k_pPolarity:
        list = kPolarityNames[0];
        count = 2;
        break;
    default: break;
    }
    if (names) *names = list;
    return count;
}

// Bounds-checked against voiceCount; returns null while no voice data exists.
QV_Lfo::Voice* QV_Lfo::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void* QV_Lfo::getParameterPointer(int32_t local)
{
    Params* p = params();
    if (p == nullptr) return nullptr;
    switch (local) {
    case k_pSync: return &p->sync;
    case k_pRestart: return &p->restart;
    // The waveform id points at symmetry in the three-output form, matching its tables.
    case k_pWaveform: return threeOutputs ? static_cast<void*>(&p->symmetry) : static_cast<void*>(&p->waveform);
    case k_pPhase: return &p->phaseOffset;
    case k_pValueMeter: return &p->valueMeter;
    case k_pPolarity: return &p->polarity;
    case k_pDelay: return &p->delay;
    case k_pDepthModSource: return &p->depthModSource;
    case k_pDepthModDepth: return &p->depthModDepth;
    case k_pRate: return &p->rate;
    case k_pFreqModSource: return &p->fmSource;
    case k_pFreqModDepth: return &p->fmDepth;
    case k_pDepth2Source: return &p->depth2Source;
    case k_pDepth2Depth: return &p->depth2Depth;
    default: return nullptr;
    }
}

// Only kinds 1 and 3 act, and a plain LFO just clears fade and units. Per-voice LFOs act by
// restart mode: sync leaves a request that the next render serves, gate and random restart the
// phase and smoother, and single resets voice 0 only on the first event after voices start,
// marking the shared block stale so the next render recomputes. Every handled mode then redraws
// the random pair and clears the half flag, fade and units; unknown modes return with nothing
// changed.
void QV_Lfo::voiceEvent(int32_t* index, int32_t* kind, float, float)
{
    if (index == nullptr || kind == nullptr || (*kind != 1 && *kind != 3)) return;
    Voice* v = voice(*index);
    Params* p = params();
    if (v == nullptr || p == nullptr) return;
    if (!perVoice) {
        v->fade = 0.0f;
        v->units = 0;
        return;
    }
    switch (p->restart) {
    case k_restartSync: v->resyncRequest = 1; break;
    case k_restartGate:
        v->phase = 0.0;
        v->ramp = v->velocity = v->smoothed = 0.0f;
        break;
    case k_restartSingle:
        if (!p->singleArmed) return;
        p->singleArmed = 0;
        p->lastSharedBlock = kNoSharedBlock;
        // The shared record stands for every voice, so the reset lands on voice 0.
        if (Voice* shared = voice(0)) v = shared;
        v->phase = 0.0;
        v->ramp = v->velocity = v->smoothed = 0.0f;
        break;
    case k_restartRandom:
        v->phase = drawRandom(owner, 0.0f, 1.0f);
        v->ramp = v->velocity = v->smoothed = 0.0f;
        break;
    default: return;
    }
    v->previousRandom = drawRandom(owner, -1.0f, 1.0f);
    v->currentRandom = drawRandom(owner, -1.0f, 1.0f);
    v->halfFlag = 0;
    v->fade = 0.0f;
    v->units = 0;
}

// Three-output modules ignore the render variant; for one output, a nonzero variant selects the
// per-value render.
QV_ProcessFunction QV_Lfo::getProcessFunction(QV_ProcessBlock*)
{
    if (threeOutputs) return &processThreeOutputs;
    return renderVariant != 0 ? &processPerValue : &processSmoothed;
}

// Shared only in single restart; null parameters mean not shared.
bool QV_Lfo::isVoiceShared()
{
    const Params* p = params();
    return p != nullptr && p->restart == k_restartSingle;
}

// Recomputes the smoothing coefficient when a block is available, and restarts every voice's
// phase, bar counter and random pair. Fade and units are left as they are.
void QV_Lfo::reset()
{
    QV_ProcessBlock* pb = owner ? owner->getProcessBlock() : nullptr;
    if (Params* p = params(); p != nullptr && pb != nullptr)
        p->smoothing = static_cast<float>(2.0 * std::sin(251.32741928100586 * rateOf(pb).sps));
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->phase = 0.0;
            v->barCounter = 0;
            v->previousRandom = drawRandom(owner, -1.0f, 1.0f);
            v->currentRandom = drawRandom(owner, -1.0f, 1.0f);
        }
}

// Three-output names append Tri, Sqr or Rnd to the short name, with n clamped to 0 to 2. Both
// branches then OR in the common flags and set a buffer count of 1, and a per-voice module's
// output 0 gets one more flag.
void QV_Lfo::getModSourceName(int32_t n, QV_ModSourceRecord* record)
{
    if (record == nullptr) return;
    if (threeOutputs) {
        static const char* const kSuffix[3] = {"Tri", "Sqr", "Rnd"};
        char text[64];
        std::snprintf(text, sizeof text, "%s %s", shortName, kSuffix[std::clamp(n, 0, 2)]);
        QV_STD::copyText(record->name, sizeof record->name, text);
        record->flags = 0xa0000;
        record->bufferCount = 1;
    } else {
        QV_AudioObject::getModSourceName(n, record);
    }
    record->flags |= 0x80001;
    record->bufferCount = 1;
    if (perVoice && n == 0) record->flags |= 0x800000;
}

// Copies module-side settings into the parameter block, the only state the static renders read,
// and clears the shared block.
void QV_Lfo::initProcessData(QV_ProcessBlock*)
{
    Params* p = params();
    if (p == nullptr) return;
    p->firstModBuffer = firstModBuffer;
    p->lastSharedBlock = kNoSharedBlock;
    p->perVoice = perVoice;
    p->threeOutputs = threeOutputs;
    p->fadeCurve = fadeCurve;
    p->fadeTimeScale = fadeTimeScale;
    p->delayTimeScale = delayTimeScale;
    p->linearFadeTime = linearFadeTime != 0.0f ? 1 : 0;
    // No table reaches the second depth pair; a plain LFO has no rate or
    // frequency modulation of its own.
    p->depth2Depth = 0.0f;
    p->depth2Source = 0;
    if (!perVoice) {
        p->rate = 0.0f;
        p->fmDepth = 0.0f;
        p->fmSource = 0;
    }
}

void QV_Lfo::setRenderVariant(int32_t variant) { renderVariant = variant; }
// The fade and delay settings reach the renders only through the copy made in initProcessData; the
// render variant is read directly by getProcessFunction.
void QV_Lfo::setFadeCurve(int32_t curve) { fadeCurve = curve; }
void QV_Lfo::setFadeTimeScale(float scale) { fadeTimeScale = scale; }
void QV_Lfo::setDelayTimeScale(float scale) { delayTimeScale = scale; }
void QV_Lfo::setLinearFadeTime(float setting) { linearFadeTime = setting; }

// Negative values are free-running rates in cycles per second that match the names: -3 is named
// "0.1s" and runs at 10. Values below -3 also give 10; non-negative values are note values.
double QV_Lfo::syncRate(int32_t sync)
{
    switch (sync) {
    case -1: return 0.1;
    case -2: return 1.0;
    case -3: return 10.0;
    default: return sync < 0 ? 10.0 : QV_NoteValues::cyclesPerQuarter(sync);
    }
}

// Each block function refuses null pointers, a range outside one buffer, and entries without voice
// or parameter data before rendering.
void QV_Lfo::processSmoothed(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (!start || !count || !entry || !pb || !validRange(*start, *count) || !entry->voiceData || !entry->parameterBlock)
        return;
    QV_LfoRender::smoothed(*start, *count, entry, pb);
}

QV_SIMD_CLONES void QV_Lfo::processPerValue(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (!start || !count || !entry || !pb || !validRange(*start, *count) || !entry->voiceData || !entry->parameterBlock)
        return;
    QV_LfoRender::perValue<false>(*start, *count, entry, pb);
}

void QV_Lfo::processThreeOutputs(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (!start || !count || !entry || !pb || !validRange(*start, *count) || !entry->voiceData || !entry->parameterBlock)
        return;
    QV_LfoRender::perValue<true>(*start, *count, entry, pb);
}
