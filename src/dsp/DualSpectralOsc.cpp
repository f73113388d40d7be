/*
 * Renders a two-oscillator voice from wavetables that are re-synthesised through the owner's FFT
 * buffers. A call of process, or of processLanes for two to four voices that share parameters,
 * runs in stages. oscCallOf takes what the whole call shares and oscBegin works out each voice's
 * pitches and tap spreads. For each value, oscRebuildIfDue builds new tables into the spare slot
 * and starts a crossfade, and oscValue renders four frames from them. oscEnd then adds the
 * sub-oscillator and noise and stores the running state back in the Voice. The ripple tables are
 * shared by all instances and counted under instanceMutex, the sub-oscillator tables are built
 * once per process, and reset must give a voice its tables before it sounds.
 */
#include "dsp/DualSpectralOsc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/QV_STD.h"
#include "dsp/QV_FastMath.h"
#include "dsp/QV_Simd.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_RealFFT.h"

namespace {

using Params = DualSpectralOsc::Params;
using OscParams = DualSpectralOsc::OscParams;
using Voice = DualSpectralOsc::Voice;

constexpr int32_t kN = DualSpectralOsc::kTableSize;
// Phases are 23-bit fractions of a cycle, so adding an increment and masking wraps them; readTable
// takes the top 11 bits as the table index.
constexpr uint32_t kPhaseMask = 0x7FFFFFu;     // 2^23 is one cycle
constexpr float kInvTableLast = 0.0004885198f; // 1 / 2047
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPi = 3.14159265358979323846f;

// A function-local static builds the rows once on the first call, so fillParamTable has filled
// them before any caller sees the table.
const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[DualSpectralOsc::kNumParameters];
        Table()
        {
            using Row = params_Row;
            static const Row rows[DualSpectralOsc::kNumParameters] = {
                {"Wave", "WaveForm", k_int, 0, 8, 0, 0x4},
                {"Tune", "Tune", k_float, -24, 24, 0, 0xf},
                {"KeySrc", "key source", k_int, 0, 0, 0, 0x20110},
                {"KeyScl", "key scale", k_float, -200, 200, 100, 0xf},
                {"TMSrc", "TuneModSrc", k_int, 0, 0, 0, 0x10},
                {"TMDpt", "TuneModDepth", k_float, -24, 24, 0, 0xf},
                {"Phse", "Phase", k_float, 0, 100, 50, 0xf},
                {"PhsMSrc", "PhaseModSrc", k_int, 0, 0, 0, 0x10},
                {"PhsMDpt", "PhaseModDepth", k_float, -50, 50, 0, 0xf},
                {"InvVol", "Inverse Volume", k_float, -100, 100, -100, 0xf},
                {"Wav2", "WaveForm 2", k_int, 0, 8, 0, 0x4},
                {"Tun2", "Tune 2", k_float, -24, 24, 0, 0xf},
                {"KeySr2", "key source 2", k_int, 0, 0, 0, 0x20110},
                {"KeySc2", "key scale 2", k_float, -200, 200, 100, 0xf},
                {"TMSrc2", "TuneModSrc 2", k_int, 0, 0, 0, 0x10},
                {"TMDpt2", "TuneModDepth 2", k_float, -24, 24, 0, 0xf},
                {"Phse2", "Phase 2", k_float, 0, 100, 50, 0xf},
                {"PhsMSr2", "PhaseModSrc 2", k_int, 0, 0, 0, 0x10},
                {"PhsMDp2", "PhaseModDepth 2", k_float, -50, 50, 0, 0xf},
                {"InvVol2", "Inverse Volume 2", k_float, -100, 100, -100, 0xf},
                {"Detn", "Detune", k_float, 0, 100, 0, 0xf},
                {"Vol1", "Volume 1", k_float, 0, 100, 100, 0xf},
                {"Vol2", "Volume 2", k_float, 0, 100, 100, 0xf},
                {"Ring", "RingMod", k_float, 0, 100, 0, 0xf},
                {"Hsnc", "Hard Sync", k_int, 0, 1, 0, 0x0},
                {"PM", "PhaseMod", k_float, 0, 100, 0, 0xf},
                {"Sym1", "Warp", k_float, 0, 100, 50, 0xf},
                {"Sym2", "Warp2", k_float, 0, 100, 50, 0xf},
                {"PMSrc", "PMModSrc", k_int, 0, 0, 0, 0x10},
                {"PMDpt", "PMModDepth", k_float, 0, 100, 0, 0xf},
                {"WPSrc", "WarpModSrc", k_int, 0, 0, 0, 0x10},
                {"WPDpt", "WarpModDepth", k_float, -100, 100, 0, 0xf},
                {"WPSrc2", "WarpModSrc 2", k_int, 0, 0, 0, 0x10},
                {"WPDpt2", "WarpModDepth 2", k_float, -100, 100, 0, 0xf},
                {"SOVol", "SubOsc Vol", k_float, 0, 100, 0, 0xf},
                {"SOOct", "SubOSc Oct", k_int, -2, 0, 0, 0x0},
                {"SOWve", "SubOsc Wave", k_int, 0, 2, 0, 0x4},
                {"NVol", "Noise Vol", k_float, 0, 100, 0, 0xf},
                {"NMSrc", "Noise ModSrc", k_int, 0, 0, 0, 0x10},
                {"NMDpt", "Noise ModDepth", k_float, -100, 100, 0, 0xf},
                {"VtoS", "Vibrato Src", k_int, 0, 0, 0, 0x800110},
                {"VtoD", "Vibrato", k_float, 0, 100, 0, 0xf},
            };
            fillParamTable(r, rows, DualSpectralOsc::kNumParameters);
        }
    };
    static const Table table;
    return table.r;
}

// Each name sits in its own 32-byte row; getValueNames hands out the first row together with the
// count.
const char kWaveNames[9][32] = {"V Analog", "Glassy",    "Sine Stacks", "Odd Peak", "Bright Air",
                                "Ripple 8", "Ripple 14", "Ripple 20",   "Feedback"};
const char kOctaveNames[3][32] = {"minus 2", "minus 1", "note"};
const char kSubWaveNames[3][32] = {"Saw", "Square", "Sine"};

// --- shared tables -----------------------------------------------------------

std::mutex instanceMutex;
// Counts the live instances: the first one builds the ripple tables and the last one frees them,
// both under instanceMutex.
int32_t instanceCount = 0;
float* rippleTables[3] = {nullptr, nullptr, nullptr};

void buildRippleTables()
{
    // Each table is a sine that cycles faster along the table as k grows, faded linearly to zero
    // at the last sample.
    static const float k[3] = {0.0029311187f, 0.0058622374f, 0.009770396f};
    for (int t = 0; t < 3; ++t) {
        float* r = static_cast<float*>(QV_MALLOC(sizeof(float) * kN, 16));
        // A failed allocation leaves that slot null, and buildFromShape then starts from a zero
        // base for that waveform.
        if (r)
            for (int32_t i = 0; i < kN; ++i) {
                const float fi = static_cast<float>(i);
                r[i] = std::sin(kPi * fi * k[t]) * (1.0f - kInvTableLast * fi);
            }
        rippleTables[t] = r;
    }
}

void freeRippleTables()
{
    for (float*& r : rippleTables) {
        if (r) QV_FREE(r);
        r = nullptr;
    }
}

// Band-limited saw and square tables for the sub-oscillator: table k holds
// harmonics up to 2^k - 1 (at most 1022), amplitudes 1/h in sine phase.
struct SubTables
{
    static constexpr int32_t kCount = 11;
    static constexpr int32_t kStride = kN + 1;
    std::vector<float> data; // [shape][k][kStride]

    // Every table is rendered here by an inverse real FFT, so reading a table never runs a
    // transform.
    SubTables() : data(static_cast<size_t>(2 * kCount * kStride), 0.0f)
    {
        QV_RealFFT fft(kN);
        std::vector<float> spectrum(kN), samples(kN);
        for (int shape = 0; shape < 2; ++shape)
            for (int32_t k = 0; k < kCount; ++k) {
                // For example, k = 0 and k = 1 give only the fundamental, k = 4 gives harmonics up
                // to 15, and k = 10 would give 1023 but is capped at 1022.
                const int32_t top = std::min<int32_t>(k <= 1 ? 1 : (1 << k) - 1, 1022);
                std::fill(spectrum.begin(), spectrum.end(), 0.0f);
                // Shape 0 (saw) takes every harmonic and shape 1 (square) only the odd ones, each
                // at 1/h.
                for (int32_t h = 1; h <= top; ++h)
                    if (shape == 0 || (h & 1))
                        spectrum[kN / 2 + h] = 0.5f / static_cast<float>(h); // inverse doubles it
                fft.inverse(samples.data(), spectrum.data());
                float* t = &data[static_cast<size_t>((shape * kCount + k) * kStride)];
                std::copy(samples.begin(), samples.end(), t);
                // The guard sample repeats the first one, so the read of i + 1 at the last index
                // wraps round the cycle.
                t[kN] = t[0];
            }
    }
    const float* table(int32_t shape, int32_t k) const
    {
        return &data[static_cast<size_t>((shape * kCount + k) * kStride)];
    }
};

const SubTables& subTables()
{
    // A function-local static, built on the first call and shared by every instance for the rest
    // of the process.
    static const SubTables tables;
    return tables;
}

// Sub-table of each octave of the sub-oscillator's pitch range.
constexpr int32_t kOctaveTable[17] = {10, 10, 10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0};

// --- small helpers -----------------------------------------------------------

// A fraction of a cycle as 23-bit phase: the mantissa of 1 + x.
inline uint32_t frac23(float x) { return std::bit_cast<uint32_t>(1.0f + x) & kPhaseMask; }

// Limits x to [0, 1] without branches: x = -0.5 gives (0.5 + 1 - 1.5) / 2 = 0, x = 0.3 gives 0.3,
// and x = 2 gives (2 + 1 - 1) / 2 = 1. A NaN stays NaN, which is why finiteOr0 comes first
// wherever the input can be broken.
inline float clamp01(float x) { return (std::fabs(x) + 1.0f - std::fabs(x - 1.0f)) * 0.5f; }

// Limits x to [0.001, 0.999] by the same construction: 0.5 stays 0.5, 1.2 gives (1.199 + 1 -
// 0.201) / 2 = 0.999, and 0 gives 0.001.
inline float clampSpread(float x) { return (std::fabs(x - 0.001f) + 1.0f - std::fabs(x - 0.999f)) * 0.5f; }

// Linear read of a table (with its guard sample) at a 23-bit phase.
inline float readTable(const float* t, uint32_t p)
{
    // Bits 12 to 22 of the phase pick one of 2048 samples and bits 6 to 11 give the blend weight
    // in 64ths. The mask also drops any bits above the cycle, so a sum that has not been masked
    // still reads the right place. For example, p = 0x400000 (half a cycle) gives i = 1024 and w =
    // 0.
    const uint32_t i = (p >> 12) & 2047u;
    const float w = static_cast<float>((p >> 6) & 63u) * (1.0f / 64.0f);
    // i + 1 can reach the guard sample at index 2048, which every table builder here writes.
    return t[i] + (t[i + 1] - t[i]) * w;
}

// One shared all-zero buffer, read in place of any source that is not connected.
const float kZeros[k_modValuesPerBuffer] = {};

// A modulation source's buffer; "none" (0) and unknown indices read zeros.
inline const float* sourceBuffer(const QV_ProcessBlock* pb, int32_t source)
{
    if (pb->modBuffers == nullptr || source <= 0 || source >= pb->numModBuffers) return kZeros;
    return qvModBuffer(pb, source);
}

// The units u to u + n - 1 must lie inside one buffer; n = 0 is rejected.
inline bool validRange(int32_t u, int32_t n) { return n > 0 && u >= 0 && u + n <= k_unitsPerBuffer; }

struct Rate
{
    int64_t fsInt;
    float sps;
};

inline Rate rateOf(const QV_ProcessBlock* pb)
{
    const QV_SampleRate rate = qvSampleRateOf(pb);
    const double fs = rate.fs;
    const double sps = rate.sps;
    // The integer rate spaces the table rebuilds; when the block gives none, it falls back to the
    // truncated floating rate.
    int64_t fsInt = pb->sampleRateInt > 0 ? pb->sampleRateInt : static_cast<int64_t>(fs);
    return {fsInt, static_cast<float>(sps)};
}

inline float* tableOf(Voice& v, int osc, int slot)
{
    // A voice's block holds tables 0 to 3: oscillator 0's slots 0 and 1, then oscillator 1's. The
    // two slots of an oscillator are its current table and its spare one.
    return v.tables + static_cast<ptrdiff_t>(2 * osc + slot) * DualSpectralOsc::kTableStride;
}

void buildTable(QV_ModuleOwner* owner, const Params& p, int32_t waveform, float warp, float width, float* table)
{
    // An out-of-range waveform plays as the nearest valid one; 0 to 2 come from the wave sets and
    // 3 to 8 from computed shapes.
    waveform = std::clamp(waveform, 0, 8);
    if (waveform <= 2) {
        const QV_WaveSet* set = p.waveSets ? &p.waveSets[waveform] : nullptr;
        DualSpectralOsc::buildFromWaveSet(owner, set, warp, width, table);
    } else {
        DualSpectralOsc::buildFromShape(owner, waveform, warp, width, table);
    }
}

inline float finiteOr0(float x) { return std::isfinite(x) ? x : 0.0f; }

} // namespace

// ---------------------------------------------------------------------------

DualSpectralOsc::DualSpectralOsc(QV_ModuleOwner* owner_, const char* name_, QV_WaveSet* waveSets_,
                                 int32_t waveSetCount_, const char* defaultWave_)
    : QV_AudioObject(owner_, name_), waveSets(waveSets_), waveSetCount(waveSetCount_)
{
    setupCounts(k_moduleAudio | k_moduleVoiceEvents, kNumParameters, 1, 0, 0);
    QV_STD::copyText(defaultWave, sizeof defaultWave, defaultWave_ ? defaultWave_ : "");
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        // The count and the ripple tables change together under the lock, so two instances created
        // at the same time cannot both build the tables.
        if (instanceCount == 0) buildRippleTables();
        ++instanceCount;
    }
    subTables(); // built here, never first on the audio thread
}

DualSpectralOsc::~DualSpectralOsc()
{
    // Frees the per-voice table blocks that reset allocated.
    for (float*& block : tableBlocks) {
        if (block) QV_FREE(block);
        block = nullptr;
    }
    std::lock_guard<std::mutex> lock(instanceMutex);
    // The last instance to go frees the ripple tables.
    if (--instanceCount == 0) freeRippleTables();
}

int32_t DualSpectralOsc::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t DualSpectralOsc::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* DualSpectralOsc::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

int32_t DualSpectralOsc::getValueNames(int32_t local, const char** names)
{
    const char* list = nullptr;
    int32_t count = 0;
    switch (local) {
    case k_pWave:
    case k_pOsc2 + k_pWave:
        list = kWaveNames[0];
        count = 9;
        break;
    case k_pSubOctave:
        list = kOctaveNames[0];
        count = 3;
        break;
    case k_pSubWave:
        list = kSubWaveNames[0];
        count = 3;
        break;
    default: break;
    }
    // names may be null when only the count is wanted; a parameter without a name list gives 0 and
    // a null list.
    if (names) *names = list;
    return count;
}

void* DualSpectralOsc::getParameterPointer(int32_t local)
{
    Params* p = params();
    if (p == nullptr || local < 0 || local >= kNumParameters) return nullptr;
    // The block holds the parameters in table order, four bytes each.
    return reinterpret_cast<char*>(p) + 4 * local;
}

void DualSpectralOsc::parameterChanged(int32_t*, float*, float*) {}

DualSpectralOsc::Voice* DualSpectralOsc::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    // A stride of zero or less falls back to a packed array of Voice.
    const ptrdiff_t stride = voiceStride > 0 ? voiceStride : static_cast<ptrdiff_t>(sizeof(Voice));
    return reinterpret_cast<Voice*>(reinterpret_cast<char*>(voiceData) + static_cast<ptrdiff_t>(v) * stride);
}

void DualSpectralOsc::voiceEvent(int32_t* index, int32_t* kind, float, float)
{
    // A new note starts from fresh tables built for its own pitch; a legato
    // note (kind 3) and releases carry on.
    if (index == nullptr || kind == nullptr || *kind != 1) return;
    // Only the phases are zeroed here; the rest of the voice's state is set through resetRequest
    // in oscBegin on the next call.
    if (Voice* v = voice(*index)) {
        v->resetRequest = 1;
        v->phase1 = v->phase2 = v->subPhase = 0;
        // A re-layout of the voices copies voice 0 over the others: make
        // sure each voice plays from its own tables again.
        if (*index < static_cast<int32_t>(tableBlocks.size()) && tableBlocks[*index] != nullptr)
            v->tables = tableBlocks[*index];
    }
}

QV_ProcessFunction DualSpectralOsc::getProcessFunction(QV_ProcessBlock*) { return &DualSpectralOsc::process; }


void DualSpectralOsc::reset()
{
    if (voiceData == nullptr) return;
    // tableBlocks grows to the voice count and keeps the blocks of earlier resets, so a repeated
    // reset allocates only for new voices.
    if (static_cast<int32_t>(tableBlocks.size()) < voiceCount)
        tableBlocks.resize(static_cast<size_t>(voiceCount), nullptr);
    constexpr size_t bytes = sizeof(float) * kTablesPerVoice * kTableStride;
    for (int32_t i = 0; i < voiceCount; ++i) {
        Voice* v = voice(i);
        if (v == nullptr) continue;
        v->resetRequest = 1;
        v->phase1 = v->phase2 = v->subPhase = 0;
        if (tableBlocks[i] == nullptr) {
            tableBlocks[i] = static_cast<float*>(QV_MALLOC(bytes, 16));
            // If the allocation fails, the voice has no tables and oscBegin passes its input
            // through.
            if (tableBlocks[i]) std::memset(tableBlocks[i], 0, bytes);
        }
        v->tables = tableBlocks[i];
    }
}

void DualSpectralOsc::randomize(float amount)
{
    if (owner == nullptr) return;
    for (int32_t local = 0; local < numParameters; ++local) {
        // Tuning and key tracking stay: a random patch should still play in tune.
        if (local == k_pTune || local == k_pKeyScale || local == k_pOsc2 + k_pTune || local == k_pOsc2 + k_pKeyScale)
            continue;
        // Left alone are parameters without a global id, control or display-only ones, and any
        // type other than float and int.
        const int32_t id = owner->findParameterByIds(moduleIndex, local);
        if (id < 0) continue;
        const params_Info* info = owner->getParameterInfo(id);
        if (info == nullptr || (info->flags & (k_control | k_displayOnly))) continue;
        const float current = owner->getParameterValue(id, false);
        float value = current;
        if (paramKind(info->type) == k_float) {
            const float r = owner->getRandom(info->minValue, info->maxValue);
            // A float moves amount percent of the way toward a random value in its range: amount
            // 50, current 0 and a draw of 80 give 40.
            value = current + amount * 0.01f * (r - current);
        } else if (paramKind(info->type) == k_int) {
            // For an int, a draw above 100 (a third of the time) first restores the default. When
            // amount exceeds the draw, the value becomes a random integer in range instead, so
            // amount 100 picks a random value whenever the draw is below 100.
            const float d = owner->getRandom(0.0f, 150.0f);
            if (d > 100.0f) value = info->defaultValue;
            if (amount > d)
                value =
                    static_cast<float>(static_cast<int32_t>(owner->getRandom(info->minValue, info->maxValue) + 0.5f));
        } else {
            continue;
        }
        owner->setParameter(id, value, false);
    }
}

void DualSpectralOsc::initProcessData(QV_ProcessBlock*)
{
    // The wave sets reach the parameter block here, because process sees only the block and builds
    // its tables from it.
    if (Params* p = params()) p->waveSets = waveSets;
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->resetRequest = 1;
            v->phase1 = v->phase2 = v->subPhase = 0;
            // The tables are dropped, so the voice passes its input through until reset, or a new
            // note on a voice that has a block, gives them back.
            v->tables = nullptr;
        }
}

int32_t DualSpectralOsc::harmonicLimit(float width)
{
    // width is in table samples per frame, so 1024 / width harmonics fit below half the rate: an
    // increment of 0.01 cycles gives a width of 20.48 and 50 harmonics.
    const float h = 1024.0f / width;
    if (!(h < 1023.0f)) return 1023; // also a zero width (no pitch)
    return std::max(1, static_cast<int32_t>(h));
}

void DualSpectralOsc::buildFromWaveSet(QV_ModuleOwner* owner, const QV_WaveSet* set, float warp, float width,
                                       float* table)
{
    float *time = nullptr, *re = nullptr, *im = nullptr;
    if (owner) owner->getFFTBuffers(&time, &re, &im);
    // Missing wave data or missing FFT buffers give a silent table.
    if (set == nullptr || set->data == nullptr || set->count <= 0 || time == nullptr || re == nullptr ||
        im == nullptr) {
        std::memset(table, 0, sizeof(float) * (kN + 1));
        return;
    }
    // warp picks a fractional position among the set's waves: with 5 waves and warp 0.6, c = 2.4,
    // so waves 2 and 3 blend 60 to 40.
    const float c = static_cast<float>(set->count - 1) * clamp01(finiteOr0(warp));
    const int32_t i0 = std::min(static_cast<int32_t>(c), set->count - 1);
    const int32_t i1 = std::min(i0 + 1, set->count - 1);
    const float frac = c - static_cast<float>(i0);
    const float* a0 = set->data + static_cast<ptrdiff_t>(i0) * k_waveSetHarmonics;
    const float* a1 = set->data + static_cast<ptrdiff_t>(i1) * k_waveSetHarmonics;
    const int32_t H = harmonicLimit(width);

    re[0] = im[0] = 0.0f;
    for (int32_t h = 1; h < kN / 2; ++h) {
        re[h] = 0.0f;
        // Each harmonic's amplitude goes negated into the imaginary part and the real parts stay
        // zero. Harmonics from H up are dropped, so the table carries nothing above half the rate
        // at this pitch.
        im[h] = h < H ? -(a0[h - 1] + (a1[h - 1] - a0[h - 1]) * frac) : 0.0f;
    }
    // Argument 1 turns the re/im bins back into the time buffer, which is the order buildFromShape
    // relies on as well.
    owner->transformFFTBuffer(1);
    std::memcpy(table, time, sizeof(float) * kN);
    table[kN] = table[0];
}

void DualSpectralOsc::buildFromShape(QV_ModuleOwner* owner, int32_t waveform, float warp, float width, float* table)
{
    float *time = nullptr, *re = nullptr, *im = nullptr;
    if (owner) owner->getFFTBuffers(&time, &re, &im);
    if (time == nullptr || re == nullptr || im == nullptr) {
        std::memset(table, 0, sizeof(float) * (kN + 1));
        return;
    }
    const float w = clamp01(finiteOr0(warp));
    // One table on the stack, holding the shape before it is warped.
    float base[kN];
    switch (waveform) {
    case 3: // odd peak
        for (int32_t i = 0; i < 512; ++i) {
            // g runs from -1 to 255/256, and g |g| keeps its sign while bending it into a
            // parabola. Mirroring it and negating the second half makes the cycle odd-symmetric.
            const float g = -1.0f + static_cast<float>(i) / 256.0f;
            base[i] = g * std::fabs(g);
        }
        for (int32_t i = 0; i < 512; ++i) base[512 + i] = base[511 - i];
        for (int32_t i = 0; i < 1024; ++i) base[1024 + i] = -base[1023 - i];
        break;
    case 4: // bright air
        std::fill(base, base + kN, 0.0f);
        // Two short opposite pulses of 16 samples each, about a quarter of a cycle apart.
        std::fill(base, base + 16, 2.0f);
        std::fill(base + 500, base + 516, -2.0f);
        break;
    case 5:
    case 6:
    case 7:
        if (const float* r = rippleTables[waveform - 5])
            std::memcpy(base, r, sizeof base);
        else
            std::fill(base, base + kN, 0.0f);
        break;
    default: { // feedback: the warp is the feedback amount
        float x = 0.0f;
        for (int32_t i = 0; i < kN; ++i) {
            // Each sample feeds the previous one back into the sine's phase, so warp 0 gives a
            // plain sine.
            x = std::sin((x * w + static_cast<float>(i) * kInvTableLast) * kTwoPi);
            base[i] = x;
        }
        break;
    }
    }

    // The feedback shape is used as it is; every other shape is warped by the cubic below.
    if (waveform == 8) {
        std::memcpy(time, base, sizeof base);
    } else {
        // pos = (d t^3 - c t^2 + e t) * 2046 maps t = 0 to 0 and t = 1 to 2046 for any warp,
        // because d - c + e = 1. Warp 0 gives e = 1, d = 0 and c = 0, which is the identity; a
        // larger warp changes how fast the cycle is read along its length.
        const float e = (2.0f + 7.0f * w) * 0.5f;
        const float d = (2.0f - w) * 0.5f + e - 2.0f;
        const float c = e - 1.0f + d;
        for (int32_t i = 0; i < kN; ++i) {
            const float t = static_cast<float>(i) * kInvTableLast;
            float pos = (((d * t - c) * t + e) * t) * 2046.0f;
            // The clamp and the min keep k + 1 within base's 2048 samples.
            pos = std::clamp(pos, 0.0f, 2046.0f);
            const int32_t k = std::min(static_cast<int32_t>(pos), 2045);
            const float f = pos - static_cast<float>(k);
            time[i] = base[k] + (base[k + 1] - base[k]) * f;
        }
    }

    // Argument 0 turns the time buffer into the re/im bins.
    owner->transformFFTBuffer(0);
    const int32_t H = harmonicLimit(width);
    // Bins from H up are cleared to limit the band, as in buildFromWaveSet.
    for (int32_t h = H; h < kN / 2; ++h) re[h] = im[h] = 0.0f;
    im[0] = 0.0f; // the Nyquist bin
    re[0] = 0.0f;
    // DC is removed and the fundamental is overwritten: it always gets the same fixed imaginary
    // amplitude, whatever the shape.
    re[1] = 0.0f;
    im[1] = -1304.0f;
    owner->transformFFTBuffer(1);
    constexpr float kScale = 1.0f / 4096.0f;
    for (int32_t i = 0; i < kN; ++i) table[i] = time[i] * kScale;
    table[kN] = table[0];
}

const float* DualSpectralOsc::rippleTable(int32_t n)
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    // The lock orders this read against the building and freeing done in the constructor and
    // destructor.
    return n >= 0 && n < 3 ? rippleTables[n] : nullptr;
}

int32_t DualSpectralOsc::liveInstances()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    return instanceCount;
}

const float* DualSpectralOsc::subTable(int32_t shape, int32_t k)
{
    // Shape 0 (saw) or 1 (square) with k from 0 to 10; anything else gives null.
    if (shape < 0 || shape > 1 || k < 0 || k >= SubTables::kCount) return nullptr;
    return subTables().table(shape, k);
}

// ---------------------------------------------------------------------------

namespace {

// What one call takes from the parameters and the rate: the same for every
// voice of the call.
struct OscCall
{
    Rate rate;
    // first and last index the call's modulation values and values counts them, while frames
    // counts the audio frames over which the phase-mod amount slides.
    int32_t first, last, values, frames;
    bool osc2On, sync;
    // vol1 and vol2 map the volumes 0..100 to 0..0.4, ring maps the ring-mod depth to 0..2, a1 and
    // a2 map the inverse volumes -100..100 to 0..1, and dcKeep is the DC blocker's pole.
    float vol1, vol2, ring, a1, a2, dcKeep;
};

OscCall oscCallOf(const Params& p, const QV_ProcessBlock* pb, int32_t u, int32_t n)
{
    OscCall k{};
    k.rate = rateOf(pb);
    k.frames = k_blockFrames * n;
    k.values = k_modValuesPerUnit * n;
    k.first = k_modValuesPerUnit * u; // first value of the range
    k.last = k.first + k.values - 1;  // last value of the range
    // Oscillator 2 runs only when it can be heard, through its own volume or through the ring
    // modulation.
    k.osc2On = p.ring * 0.02f + p.volume2 * 0.004f > 0.0f;
    k.sync = p.hardSync != 0;
    k.vol1 = p.volume1 * 0.004f;
    k.vol2 = p.volume2 * 0.004f;
    k.ring = p.ring * 0.02f;
    // The default inverse volume of -100 gives a = 0, so only the first tap is heard; 100 gives a
    // = 1, the second tap negated; 0 gives half the difference of the two taps.
    k.a1 = p.osc[0].inverseVolume * 0.005f + 0.5f;
    k.a2 = p.osc[1].inverseVolume * 0.005f + 0.5f;
    // freq * sps is a fraction of a cycle per frame, so this is 1 - 126 / rate: at 44100 Hz it is
    // about 0.99714, a time constant near 8 ms.
    k.dcKeep = 1.0f - 126.0f * k.rate.sps;
    return k;
}

// A voice's running values through a call, and what it computes ahead.
struct OscRun
{
    uint32_t ph1, ph2;
    // c is the old table's crossfade weight, s1 and s2 are the oscillators' smoothers, prev and dc
    // are the DC blocker's state, and amount is the phase-mod depth, which slides by amountStep
    // per frame.
    float c, s1, s2, prev, dc, amount, amountStep;
    float warpPos[2];
    int32_t voiceIndex;
    const float* in;
    float* out;
    float* osc1Out;
    // Pitch and spread of every value of the call.
    float incFs[k_modValuesPerBuffer][2];
    // incs are the increments as 23-bit phase, and spreads are each oscillator's tap offset, also
    // as phase.
    uint32_t incs[k_modValuesPerBuffer][2], spreads[k_modValuesPerBuffer][2];
};

inline float pmTarget(const Params& p, const float* pmSrc, int32_t j)
{
    // phaseMod and its modulation each map 0..100 to 0..0.49, and their sum is limited to [0, 1].
    return clamp01(p.pmModDepth * 0.0049f * pmSrc[j] + p.phaseMod * 0.0049f);
}

// The start of a call for one voice; false when the voice has no tables (it
// was never reset), which passes its input through.
bool oscBegin(Voice& v, const Params& p, const QV_ProcessBlock* pb, const QV_CircuitEntry* entry, int32_t u,
              const OscCall& k, OscRun& r)
{
    r.voiceIndex = entry->voiceIndex;
    r.in = qvAudioBuffer(pb, entry->inputBuffer) + k_blockFrames * u;
    r.out = qvAudioBuffer(pb, entry->outputBuffer) + k_blockFrames * u;
    r.osc1Out = qvAudioBuffer(pb, entry->outputBuffer + 1) + k_blockFrames * u;
    // A voice without tables copies its input across so the chain still carries it; the copy is
    // skipped when both buffers are the same.
    if (v.tables == nullptr) {
        if (r.out != r.in) std::memmove(r.out, r.in, sizeof(float) * static_cast<size_t>(k.frames));
        return false;
    }
    const float* pmSrc = sourceBuffer(pb, p.pmModSource);
    if (v.resetRequest) {
        v.resetRequest = 0;
        // Fixed seeds make a restarted voice's noise repeat from the same point.
        v.noiseA = 0xfffff;
        v.noiseB = 3601250;
        // Selector 2 means no table has been built yet, and valuesLeft 0 makes the call's first
        // value rebuild.
        v.tableSelector = 2;
        v.valuesLeft = 0;
        v.crossfade = 1.0f;
        v.crossfadeStep = 0.0f;
        std::fill(v.delay1, v.delay1 + 4, 0.0f);
        std::fill(v.delay2, v.delay2 + 4, 0.0f);
        v.previousMix = 0.0f;
        v.dcState = 0.0f;
        // Starting at the call's first target avoids a slide from an outdated amount.
        v.pmAmount = pmTarget(p, pmSrc, k.first);
    }
    r.amount = v.pmAmount;
    // The amount slides linearly, one step per frame, to the target at the call's last value.
    r.amountStep = (pmTarget(p, pmSrc, k.last) - r.amount) / static_cast<float>(k.frames);
    // Warp and its modulation are read once per call, at the last value.
    r.warpPos[0] = clamp01(p.warpModDepth * 0.01f * sourceBuffer(pb, p.warpModSource)[k.last] + p.warp1 * 0.01f);
    r.warpPos[1] = clamp01(p.warpModDepth2 * 0.01f * sourceBuffer(pb, p.warpModSource2)[k.last] + p.warp2 * 0.01f);
    r.ph1 = v.phase1 & kPhaseMask;
    r.ph2 = v.phase2 & kPhaseMask;
    r.c = v.crossfade;
    r.s1 = v.smoothed1;
    r.s2 = v.smoothed2;
    r.prev = v.previousMix;
    r.dc = v.dcState;

    // Pitch and spread of every value of the call first, four values at a
    // time (no value depends on another), then the frames.
    using QV_Simd::f32x4;
    using QV_Simd::load4;
    using QV_Simd::u32x4;
    const float* vib = sourceBuffer(pb, p.vibratoSource) + k.first;
    const float vibrato = p.vibrato * 0.005f;
    for (int kk = 0; kk < 2; ++kk) {
        const OscParams& o = p.osc[kk];
        const float* key = sourceBuffer(pb, o.keySource) + k.first;
        const float* tm = sourceBuffer(pb, o.tuneModSource) + k.first;
        const float* pm = sourceBuffer(pb, o.phaseModSource) + k.first;
        const float detune = (kk == 0 ? 1.0f : -1.0f) * p.detune * 0.01f;
        const float keyScale = o.keyScale * 0.64f, spreadDepth = o.phaseModDepth * 0.01f, phase = o.phase * 0.005f;
        for (int32_t j = 0; j < k.values; j += 4) {
            // The note is 76 plus the tune, the key times the key scale (100 % gives 64 per unit
            // of key), the tune modulation and the vibrato. Up to one unit of detune is added to
            // oscillator 1 and subtracted from oscillator 2.
            const f32x4 note = vibrato * load4(vib + j) + o.tune + 76.0f + keyScale * load4(key + j) +
                               o.tuneModDepth * load4(tm + j) + detune;
            const f32x4 incF = QV_STD::fastNoteToHzx4(note) * k.rate.sps;
            // The same trick as frac23: the mantissa of 1 + incF is the increment as 23-bit phase,
            // so incF = 0.009977 gives about 83,700.
            const u32x4 inc = reinterpret_cast<u32x4>(1.0f + incF) & kPhaseMask;
            const f32x4 x = spreadDepth * load4(pm + j) + phase;
            // clampSpread in lanes keeps the tap offset within [0.001, 0.999] of a cycle; the
            // default phase of 50 gives 0.25, so the two taps sit half a cycle apart.
            const f32x4 spread = (QV_Simd::abs4(x - 0.001f) + 1.0f - QV_Simd::abs4(x - 0.999f)) * 0.5f;
            const u32x4 spreadBits = reinterpret_cast<u32x4>(1.0f + spread) & kPhaseMask;
            for (int l = 0; l < 4; ++l) {
                r.incFs[j + l][kk] = incF[l];
                r.incs[j + l][kk] = inc[l];
                r.spreads[j + l][kk] = spreadBits[l];
            }
        }
    }
    return true;
}

// Rebuilds the voice's tables when due (about 128 times a second), from the
// value's widths; c is the crossfade weight of the old table.
void oscRebuildIfDue(Voice& v, const Params& p, const OscCall& k, QV_ModuleOwner* owner, const OscRun& r, int32_t j,
                     float& c)
{
    // Counts down once per value and rebuilds only on reaching zero.
    if (--v.valuesLeft > 0) return;
    const float* incF = r.incFs[j];
    // The next rebuild comes fsInt / 128 values later, at least one, and the fade spans that whole
    // interval in frames: 44100 gives 344 values and a step of -1/1376.
    v.valuesLeft = std::max<int32_t>(1, static_cast<int32_t>(k.rate.fsInt / 128));
    c = 1.0f;
    v.crossfadeStep = -1.0f / static_cast<float>(4 * v.valuesLeft);
    // Widths are in table samples per frame, the input of harmonicLimit. Phase modulation widens
    // oscillator 2 up to fivefold with the amount, and under sync the excess over oscillator 1 is
    // added once more: b1 = 10 and b2 = 15 give 20.
    const float b1 = incF[0] * 2048.0f;
    float b2 = incF[1] * 2048.0f * (4.0f * r.amount + 1.0f);
    if (k.sync && b2 > b1) b2 = 2.0f * b2 - b1;
    const float width[2] = {b1, b2};
    const int oscs = k.osc2On ? 2 : 1;
    // Selector 2 never counts as unchanged, and neither does a second oscillator that was not
    // built last time.
    bool same = v.tableSelector != 2 && oscs <= v.builtOscs;
    for (int kk = 0; kk < oscs && same; ++kk)
        same = p.osc[kk].wave == v.builtWave[kk] && r.warpPos[kk] == v.builtWarp[kk] && width[kk] == v.builtWidth[kk];
    // The new settings are stored only when something changed, and then for every oscillator in
    // use.
    for (int kk = 0; kk < oscs && !same; ++kk) {
        v.builtWave[kk] = p.osc[kk].wave;
        v.builtWarp[kk] = r.warpPos[kk];
        v.builtWidth[kk] = width[kk];
    }
    if (same) {
        // Nothing changed: keep playing the current tables, no fade.
        c = 0.0f;
        v.crossfadeStep = 0.0f;
    } else if (v.tableSelector == 2) {
        // After a reset there is no previous table to fade from: both
        // slots get the new one.
        for (int kk = 0; kk < oscs; ++kk) {
            buildTable(owner, p, p.osc[kk].wave, r.warpPos[kk], width[kk], tableOf(v, kk, 0));
            std::memcpy(tableOf(v, kk, 1), tableOf(v, kk, 0), sizeof(float) * DualSpectralOsc::kTableStride);
        }
        v.tableSelector = 0;
        // Voices of a chord start together and would rebuild together ever
        // after, all in one block: the first wait is longer by an eighth of
        // the interval per voice, so each rebuilds in a block of its own. It
        // fades between two equal tables, so the longer fade changes nothing.
        v.valuesLeft += (r.voiceIndex % 8) * v.valuesLeft / 8;
    } else {
        // The spare slot, which held the old table of the last fade, receives the new tables and
        // becomes current. The former current table is then the old one that c fades out from 1.
        const int spare = 1 - v.tableSelector;
        for (int kk = 0; kk < oscs; ++kk)
            buildTable(owner, p, p.osc[kk].wave, r.warpPos[kk], width[kk], tableOf(v, kk, spare));
        v.tableSelector = spare;
    }
    if (!same) v.builtOscs = oscs;
}

// The crossfade weights of the four frames of a value; false when the
// fade neither runs through all four nor stays off in all four (it ends
// inside the value), which only the frame-by-frame loop handles.
inline bool fadeOfValue(float c, float step, float (&cv)[4], bool& fadeAll)
{
    // Works out the value's four fade steps ahead of time: frame f gets c plus (f + 1) steps.
    float cc = c;
    for (int f = 0; f < 4; ++f) {
        cc += step;
        cv[f] = cc;
    }
    // With c = 0 and a zero step, as after an unchanged rebuild, all four weights are zero and no
    // old table is read.
    fadeAll = cv[0] != 0.0f && cv[1] != 0.0f && cv[2] != 0.0f && cv[3] != 0.0f;
    const bool fadeNone = cv[0] == 0.0f && cv[1] == 0.0f && cv[2] == 0.0f && cv[3] == 0.0f;
    return fadeAll || fadeNone;
}

// The four frames of value j for one voice.
void oscValue(Voice& v, const OscCall& k, OscRun& r, int32_t j)
{
    const uint32_t* inc = r.incs[j];
    const uint32_t* spread = r.spreads[j];
    const float step = v.crossfadeStep;
    // The low bit of the selector picks the current slot; the other slot holds the old table that
    // fades out.
    const int cur = v.tableSelector & 1;
    const float* new1 = tableOf(v, 0, cur);
    const float* old1 = tableOf(v, 0, 1 - cur);
    const float* new2 = tableOf(v, 1, cur);
    const float* old2 = tableOf(v, 1, 1 - cur);
    const uint32_t i1 = inc[0], i2 = inc[1], o1 = spread[0], o2 = spread[1];
    const float a1 = k.a1, a2 = k.a2, vol1 = k.vol1, vol2 = k.vol2, ring = k.ring, dcKeep = k.dcKeep;
    const float amountStep = r.amountStep;
    uint32_t ph1 = r.ph1, ph2 = r.ph2;
    float c = r.c, s1 = r.s1, s2 = r.s2, prev = r.prev, dc = r.dc, amount = r.amount;
    const float* in = r.in;
    float* out = r.out;
    float* osc1Out = r.osc1Out;

    // The four frames of the value in stages: the table reads (which do
    // not depend on each other) for all four frames first, then the
    // smoothers and the DC blocker in frame order, each with the scalar
    // expressions of the frame-by-frame loop below, which hard sync and a
    // fade ending inside the value still take.
    float cv[4];
    bool fadeAll;
    if (!(k.osc2On && k.sync) && fadeOfValue(c, step, cv, fadeAll)) {
        // c takes the last frame's weight, as the frame loop would leave it.
        c = cv[3];
        auto read = [&](const float* oldT, const float* newT, uint32_t ph, int f) {
            return fadeAll ? readTable(oldT, ph) * cv[f] + readTable(newT, ph) * (1.0f - cv[f]) : readTable(newT, ph);
        };
        float y1[4], m[4];
        for (int f = 0; f < 4; ++f) {
            const uint32_t ph = ph1 + static_cast<uint32_t>(f) * i1;
            // Two taps at o1 either side of the phase, mixed by a1. Frame f's phase is ph1 plus f
            // increments, and readTable's own mask wraps it.
            y1[f] = read(old1, new1, ph - o1, f) * (1.0f - a1) - read(old1, new1, ph + o1, f) * a1;
        }
        ph1 = (ph1 + 4u * i1) & kPhaseMask;
        if (k.osc2On) {
            float s1v[4], y2[4];
            uint32_t q[4];
            for (int f = 0; f < 4; ++f) {
                // q for frame f uses s1 before that frame's smoothing step, as in the frame loop.
                const float x = 0.4f * s1 * amount;
                // Phase modulation from oscillator 1's smoothed output. For x in [-0.5, 0.5), the
                // mantissa of 1.5 + x times 4, less 2^24 - 4, is 4x cycles plus 4 units, since
                // 2^25 units make four cycles; x = 0.1 shifts oscillator 2 by 0.4 of a cycle.
                q[f] = (std::bit_cast<uint32_t>(1.5f + x) & kPhaseMask) * 4u - (0x1000000u - 4u);
                amount += amountStep;
                s1 += (y1[f] - s1) * 0.2f;
                s1v[f] = s1;
            }
            for (int f = 0; f < 4; ++f) {
                const uint32_t ph = ph2 + static_cast<uint32_t>(f) * i2 + q[f];
                y2[f] = read(old2, new2, ph - o2, f) * (1.0f - a2) - read(old2, new2, ph + o2, f) * a2;
            }
            ph2 = (ph2 + 4u * i2) & kPhaseMask;
            for (int f = 0; f < 4; ++f) {
                s2 += (y2[f] - s2) * 0.3f;
                // The mix is the ring product of the smoothed oscillators plus both oscillators'
                // outputs from the same frame of the previous value. delay1 and delay2 hold four
                // frames, which makes a one-value delay.
                m[f] = s2 * s1v[f] * ring + v.delay2[f] + v.delay1[f];
                v.delay2[f] = y2[f] * vol2;
            }
        } else {
            for (int f = 0; f < 4; ++f) {
                amount += amountStep;
                s1 += (y1[f] - s1) * 0.2f;
                m[f] = v.delay1[f];
            }
        }
        for (int f = 0; f < 4; ++f) {
            const int32_t fi = 4 * j + f;
            // osc1Out gets oscillator 1 delayed by one value, the same signal the mix uses.
            osc1Out[fi] = v.delay1[f];
            v.delay1[f] = y1[f] * vol1;
            // A one-pole DC blocker: the change in the mix plus the decayed state, with the result
            // added onto the input.
            dc = (m[f] - prev) + dc * dcKeep;
            prev = m[f];
            out[fi] = in[fi] + dc;
        }
    } else {
        for (int32_t f = 0; f < 4; ++f) {
            const int32_t fi = 4 * j + f;
            c += step;
            const float cn = 1.0f - c;
            // With the fade over (weight 0 on the old table) only the new one is read.
            const bool fading = c != 0.0f;
            auto read1 = [&](uint32_t ph) {
                return fading ? readTable(old1, ph & kPhaseMask) * c + readTable(new1, ph & kPhaseMask) * cn
                              : readTable(new1, ph & kPhaseMask);
            };
            auto read2 = [&](uint32_t ph) {
                return fading ? readTable(old2, ph & kPhaseMask) * c + readTable(new2, ph & kPhaseMask) * cn
                              : readTable(new2, ph & kPhaseMask);
            };

            const float d1 = v.delay1[f];
            float d2 = v.delay2[f];
            osc1Out[fi] = d1;

            const float y1 = read1(ph1 - o1) * (1.0f - a1) - read1(ph1 + o1) * a1;
            const uint32_t next1 = ph1 + i1;
            // Bit 23 set means the increment carried past the end of the cycle, so oscillator 1
            // wrapped in this frame.
            const bool wrapped = (next1 & 0x800000u) != 0;
            ph1 = next1 & kPhaseMask;

            float m;
            if (k.osc2On) {
                const float x = 0.4f * s1 * amount;
                const uint32_t q = (std::bit_cast<uint32_t>(1.5f + x) & kPhaseMask) * 4u - (0x1000000u - 4u);
                auto y2At = [&](uint32_t ph) { return read2(ph + q - o2) * (1.0f - a2) - read2(ph + q + o2) * a2; };
                amount += amountStep;
                s1 += (y1 - s1) * 0.2f;
                if (k.sync && wrapped) {
                    // On a wrap, oscillator 2 restarts where oscillator 1 now is. The next four
                    // delay2 slots are pulled toward oscillator 2 played from four, three, two and
                    // one increments before the restart, with weights 0.2, 0.4, 0.6 and 0.8, which
                    // blends the jump. d2 then takes this frame's updated slot.
                    const uint32_t restart = ph1 - 4u * i2;
                    for (uint32_t kk = 0; kk < 4; ++kk) {
                        float& e = v.delay2[(f + kk) & 3];
                        e += (y2At(restart + kk * i2) * vol2 - e) * 0.2f * static_cast<float>(kk + 1);
                    }
                    ph2 = ph1;
                    d2 = v.delay2[f];
                }
                const float y2 = y2At(ph2);
                ph2 = (ph2 + i2) & kPhaseMask;
                s2 += (y2 - s2) * 0.3f;
                v.delay2[f] = y2 * vol2;
                m = s2 * s1 * ring + d2 + d1;
            } else {
                amount += amountStep;
                s1 += (y1 - s1) * 0.2f;
                m = d1;
            }
            v.delay1[f] = y1 * vol1;
            dc = (m - prev) + dc * dcKeep;
            prev = m;
            out[fi] = in[fi] + dc;
        }
    }
    // The running values go back to the run for the next value, and oscEnd stores them in the
    // voice.
    r.ph1 = ph1;
    r.ph2 = ph2;
    r.c = c;
    r.s1 = s1;
    r.s2 = s2;
    r.prev = prev;
    r.dc = dc;
    r.amount = amount;
}

// The end of a call for one voice: the sub-oscillator and the noise, then the
// running values back into the voice.
void oscEnd(Voice& v, const Params& p, const QV_ProcessBlock* pb, const OscCall& k, const OscRun& r)
{
    float* out = r.out;
    const int32_t first = k.first, values = k.values;
    const float* vib = sourceBuffer(pb, p.vibratoSource);

    // Sub-oscillator: a band-limited saw, square or sine an octave or two
    // below the key, following oscillator 1's key source.
    if (p.subVolume > 0.0f) {
        // The sub-oscillator takes the key at the call's first value only, while vibrato is read
        // per value.
        const float key = sourceBuffer(pb, p.osc[0].keySource)[first];
        // subWave 0 reads the saw tables, 1 the square tables, and 2 a sine from table 0 of shape
        // 0, which holds only the fundamental.
        const int32_t shape = p.subWave == 1 ? 1 : 0;
        const bool sine = p.subWave == 2;
        const float level = p.subVolume * 0.004f;
        uint32_t sp = v.subPhase & kPhaseMask;
        for (int32_t j = 0; j < values; ++j) {
            float note =
                p.vibrato * 0.005f * vib[first + j] + 12.0f * static_cast<float>(p.subOctave) + 76.0f + 64.0f * key;
            // The clamp keeps the octave index inside the 17 entries of kOctaveTable: note 191.99
            // gives o = 15 and also reads entry 16.
            note = std::clamp(finiteOr0(note), 0.0f, 191.99f);
            // Note 84 plays at 261.63 Hz, with twelve notes per octave.
            const float freq = 261.6255798f * QV_STD::fastPow2((note - 84.0f) * (1.0f / 12.0f));
            const uint32_t inc = frac23(freq * k.rate.sps);
            // o is the octave and rr the position within it, and the read blends this octave's
            // table toward the next one's, which has fewer harmonics. Note 84 gives o = 7, rr = 0
            // and tables 6 and 5.
            const int32_t o = std::min(static_cast<int32_t>(note / 12.0f), 15);
            const float rr = note / 12.0f - static_cast<float>(o);
            const float* A = DualSpectralOsc::subTable(shape, sine ? 0 : kOctaveTable[o]);
            const float* B = DualSpectralOsc::subTable(shape, sine ? 0 : kOctaveTable[o + 1]);
            for (int32_t f = 0; f < 4; ++f) {
                const int32_t fi = 4 * j + f;
                const float a = readTable(A, sp);
                out[fi] += (a + (readTable(B, sp) - a) * rr) * level;
                sp = (sp + inc) & kPhaseMask;
            }
        }
        v.subPhase = sp;
    }

    // Noise: a cheap two-word generator, shaped |v| v for a softer spectrum.
    if (p.noiseModDepth * 0.01f + p.noiseVolume * 0.01f != 0.0f) {
        // This block runs when either level is non-zero, so a modulation depth alone can still
        // make noise.
        const float* nmod = sourceBuffer(pb, p.noiseModSource);
        uint32_t A = static_cast<uint32_t>(v.noiseA), B = static_cast<uint32_t>(v.noiseB);
        for (int32_t j = 0; j < values; ++j) {
            const float level = clamp01(p.noiseModDepth * 0.01f * nmod[first + j] + p.noiseVolume * 0.01f);
            for (int32_t f = 0; f < 4; ++f) {
                B += 0x6a4c3u;
                A = (A ^ 0x8c52fu) + B;
                // The low 23 bits of A under a 1.0 exponent give a float in [1, 2). Less 1.5 and
                // times 1.2, that is [-0.6, 0.6), and |x| x is then at most 0.36 in size.
                const float x = 1.2f * (std::bit_cast<float>((A & kPhaseMask) | 0x3F800000u) - 1.5f);
                out[4 * j + f] += std::fabs(x) * x * level;
            }
        }
        v.noiseA = static_cast<int32_t>(A);
        v.noiseB = static_cast<int32_t>(B);
    }

    v.phase1 = r.ph1;
    v.phase2 = r.ph2;
    v.pmAmount = r.amount;
    v.smoothed1 = r.s1;
    v.smoothed2 = r.s2;
    v.crossfade = r.c;
    v.previousMix = r.prev;
    v.dcState = r.dc;
    // A non-finite value (from a broken modulation input) would stay in the
    // smoothers and the DC blocker for good: start the voice afresh instead.
    if (!std::isfinite(r.dc) || !std::isfinite(r.s1) || !std::isfinite(r.s2) || !std::isfinite(r.amount)) {
        v.resetRequest = 1;
        // The smoothers are zeroed here; the rest is reset on the next call through the reset
        // request.
        v.smoothed1 = v.smoothed2 = 0.0f;
    }
}

// --- voices in lanes --------------------------------------------------------

using QV_Simd::f32x4;
using QV_Simd::i32x4;
using QV_Simd::u32x4;

// readTable for four voices, lane l reading table t[l].
inline f32x4 readLanes(const float* const (&t)[4], u32x4 p)
{
    const u32x4 i = (p >> 12) & 2047u;
    // The weight bits are at most 63, so converting their signed view is exact.
    const f32x4 w = __builtin_convertvector(reinterpret_cast<i32x4>((p >> 6) & 63u), f32x4) * (1.0f / 64.0f);
    // A gather: each lane reads its own table at its own index.
    const f32x4 a = {t[0][i[0]], t[1][i[1]], t[2][i[2]], t[3][i[3]]};
    const f32x4 b = {t[0][i[0] + 1], t[1][i[1] + 1], t[2][i[2] + 1], t[3][i[3] + 1]};
    return a + (b - a) * w;
}

// The running values of four voices, one per lane.
struct OscLanes
{
    u32x4 ph1, ph2;
    f32x4 c, s1, s2, prev, dc, amount, amountStep;
    f32x4 d1[4], d2[4]; // the voices' delay1 and delay2, by frame
};

// toLanes and fromLane move state between four run/voice pairs and the lane vectors. fromLane
// leaves amountStep alone, because it is fixed for the call.
void toLanes(OscLanes& x, const OscRun* const (&r)[4], Voice* const (&v)[4])
{
    for (int l = 0; l < 4; ++l) {
        x.ph1[l] = r[l]->ph1;
        x.ph2[l] = r[l]->ph2;
        x.c[l] = r[l]->c;
        x.s1[l] = r[l]->s1;
        x.s2[l] = r[l]->s2;
        x.prev[l] = r[l]->prev;
        x.dc[l] = r[l]->dc;
        x.amount[l] = r[l]->amount;
        x.amountStep[l] = r[l]->amountStep;
        for (int f = 0; f < 4; ++f) {
            x.d1[f][l] = v[l]->delay1[f];
            x.d2[f][l] = v[l]->delay2[f];
        }
    }
}

void fromLane(const OscLanes& x, int l, OscRun& r, Voice& v)
{
    r.ph1 = x.ph1[l];
    r.ph2 = x.ph2[l];
    r.c = x.c[l];
    r.s1 = x.s1[l];
    r.s2 = x.s2[l];
    r.prev = x.prev[l];
    r.dc = x.dc[l];
    r.amount = x.amount[l];
    for (int f = 0; f < 4; ++f) {
        v.delay1[f] = x.d1[f][l];
        v.delay2[f] = x.d2[f][l];
    }
}

// The staged four frames of value j for four voices whose fades run through
// the value or stay off (fading marks the lanes that fade, cv their weights):
// the expressions of oscValue's staged path, lane by lane.
void oscValueLanes(OscLanes& x, const OscCall& k, const OscRun* const (&r)[4], Voice* const (&v)[4],
                   const f32x4 (&cv)[4], i32x4 fading, bool anyFading, int32_t j)
{
    const float* new1[4];
    const float* old1[4];
    const float* new2[4];
    const float* old2[4];
    u32x4 i1, i2, o1, o2;
    for (int l = 0; l < 4; ++l) {
        Voice& vl = *v[l];
        const int cur = vl.tableSelector & 1;
        new1[l] = tableOf(vl, 0, cur);
        old1[l] = tableOf(vl, 0, 1 - cur);
        new2[l] = tableOf(vl, 1, cur);
        old2[l] = tableOf(vl, 1, 1 - cur);
        i1[l] = r[l]->incs[j][0];
        i2[l] = r[l]->incs[j][1];
        o1[l] = r[l]->spreads[j][0];
        o2[l] = r[l]->spreads[j][1];
    }
    auto read = [&](const float* const(&oldT)[4], const float* const(&newT)[4], u32x4 ph, int f) {
        const f32x4 fresh = readLanes(newT, ph);
        if (!anyFading) return fresh;
        const f32x4 faded = readLanes(oldT, ph) * cv[f] + fresh * (1.0f - cv[f]);
        // Lanes whose fade runs take the blended read and the others take the new table alone,
        // chosen by the all-ones mask in fading.
        return reinterpret_cast<f32x4>((reinterpret_cast<i32x4>(faded) & fading) |
                                       (reinterpret_cast<i32x4>(fresh) & ~fading));
    };
    const float a1 = k.a1, a2 = k.a2;
    f32x4 y1[4], m[4];
    u32x4 ph = x.ph1;
    for (int f = 0; f < 4; ++f) {
        y1[f] = read(old1, new1, ph - o1, f) * (1.0f - a1) - read(old1, new1, ph + o1, f) * a1;
        ph += i1;
    }
    // i1 << 2 is four increments, which gives the phase after the value's four frames.
    x.ph1 = (x.ph1 + (i1 << 2)) & kPhaseMask;
    if (k.osc2On) {
        f32x4 s1v[4], y2[4];
        u32x4 q[4];
        for (int f = 0; f < 4; ++f) {
            const f32x4 xx = 0.4f * x.s1 * x.amount;
            q[f] = ((reinterpret_cast<u32x4>(1.5f + xx) & kPhaseMask) << 2) - (0x1000000u - 4u);
            x.amount += x.amountStep;
            x.s1 += (y1[f] - x.s1) * 0.2f;
            s1v[f] = x.s1;
        }
        u32x4 ph2 = x.ph2;
        for (int f = 0; f < 4; ++f) {
            const u32x4 at = ph2 + q[f];
            y2[f] = read(old2, new2, at - o2, f) * (1.0f - a2) - read(old2, new2, at + o2, f) * a2;
            ph2 += i2;
        }
        x.ph2 = (x.ph2 + (i2 << 2)) & kPhaseMask;
        for (int f = 0; f < 4; ++f) {
            x.s2 += (y2[f] - x.s2) * 0.3f;
            m[f] = x.s2 * s1v[f] * k.ring + x.d2[f] + x.d1[f];
            x.d2[f] = y2[f] * k.vol2;
        }
    } else {
        for (int f = 0; f < 4; ++f) {
            x.amount += x.amountStep;
            x.s1 += (y1[f] - x.s1) * 0.2f;
            m[f] = x.d1[f];
        }
    }
    for (int f = 0; f < 4; ++f) {
        const int32_t fi = 4 * j + f;
        // Each lane's output from the previous value is written to that voice's buffers; spare
        // lanes write into scratch.
        for (int l = 0; l < 4; ++l) r[l]->osc1Out[fi] = x.d1[f][l];
        x.d1[f] = y1[f] * k.vol1;
        x.dc = (m[f] - x.prev) + x.dc * k.dcKeep;
        x.prev = m[f];
        for (int l = 0; l < 4; ++l) r[l]->out[fi] = r[l]->in[fi] + x.dc[l];
    }
}

// The oscillators of two to four voices of one call (a lane function). A
// value in which some voice's fade ends, or hard sync, renders voice by voice.
QV_SIMD_CLONES void processLanes(int32_t u, int32_t n, QV_CircuitEntry* const* entries, QV_ProcessBlock* const* pbs,
                                 int32_t count)
{
    if (!validRange(u, n) || count < 1 || count > 4) return;
    // The lanes share one OscCall only when every entry has voice data and all of them use the
    // same parameter block; otherwise each entry goes through process on its own.
    bool shared = true;
    for (int32_t l = 0; l < count && shared; ++l)
        shared = entries[l]->voiceData != nullptr && entries[l]->parameterBlock == entries[0]->parameterBlock &&
                 entries[0]->parameterBlock != nullptr;
    if (!shared) {
        for (int32_t l = 0; l < count; ++l) {
            int32_t s = u, c = n;
            DualSpectralOsc::process(&s, &c, entries[l], pbs[l]);
        }
        return;
    }
    const Params& p = qvEntryParams<const Params>(entries[0]);
    QV_ModuleOwner* owner = entries[0]->module ? entries[0]->module->getOwner() : nullptr;
    const OscCall k = oscCallOf(p, pbs[0], u, n);

    OscRun runs[4];
    Voice* voices[4];
    int32_t from[4]; // the entry of each live lane
    int32_t live = 0;
    for (int32_t l = 0; l < count; ++l) {
        Voice& v = qvEntryVoice<Voice>(entries[l]);
        // A voice without tables passes its input through in oscBegin and takes no lane. Runs fill
        // from the front, so the live lanes are contiguous.
        if (oscBegin(v, p, pbs[l], entries[l], u, k, runs[live])) {
            voices[live] = &v;
            from[live++] = l;
        }
    }
    if (live == 0) return;
    // A single live voice takes the scalar path, just as process would.
    if (live == 1) {
        OscRun& r = runs[0];
        Voice& v = *voices[0];
        for (int32_t j = 0; j < k.values; ++j) {
            oscRebuildIfDue(v, p, k, owner, r, j, r.c);
            oscValue(v, k, r, j);
        }
        oscEnd(v, p, pbs[from[0]], k, r);
        return;
    }

    // Lanes beyond the live voices repeat the first one's values and tables
    // into a scratch output; nothing of them is kept.
    float scratch[2][k_bufferFrames];
    OscRun spareRun;
    const OscRun* r[4];
    Voice* v[4];
    for (int l = 0; l < 4; ++l) {
        r[l] = l < live ? &runs[l] : &spareRun;
        // Spare lanes read voice 0's tables and write through spareRun; their state in x is never
        // written back.
        v[l] = l < live ? voices[l] : voices[0];
    }
    if (live < 4) {
        spareRun = runs[0];
        spareRun.out = scratch[0];
        spareRun.osc1Out = scratch[1];
    }
    OscLanes x;
    toLanes(x, r, v);
    for (int32_t j = 0; j < k.values; ++j) {
        float cv[4][4];
        bool fadeAll[4];
        bool staged = !(k.osc2On && k.sync);
        for (int l = 0; l < live; ++l) {
            Voice& vl = *voices[l];
            // At most one rebuild happens per value: when valuesLeft would not reach zero, a
            // decrement here is all that oscRebuildIfDue would do. The lane's current amount goes
            // into its run first, because the rebuild widens oscillator 2 by it.
            if (vl.valuesLeft <= 1) {
                runs[l].amount = x.amount[l];
                float c = x.c[l];
                oscRebuildIfDue(vl, p, k, owner, runs[l], j, c);
                x.c[l] = c;
            } else {
                --vl.valuesLeft;
            }
            float w[4];
            // The vector path needs every live lane to be staged and sync to be off.
            staged = fadeOfValue(x.c[l], vl.crossfadeStep, w, fadeAll[l]) && staged;
            for (int f = 0; f < 4; ++f) cv[f][l] = w[f];
        }
        if (staged) {
            f32x4 weights[4];
            i32x4 fading;
            bool anyFading = false;
            for (int l = 0; l < 4; ++l) {
                const int src = l < live ? l : 0;
                for (int f = 0; f < 4; ++f) weights[f][l] = cv[f][src];
                // Spare lanes copy lane 0's weights and fading, so they do the same work.
                fading[l] = fadeAll[src] ? -1 : 0;
                anyFading = anyFading || fadeAll[src];
            }
            // The lanes' crossfade weight becomes the last frame's, as in oscValue's staged path.
            x.c = weights[3];
            oscValueLanes(x, k, r, v, weights, fading, anyFading, j);
        } else {
            for (int l = 0; l < live; ++l) {
                // The fallback writes the lane state back, renders each voice with oscValue, and
                // then reloads the lanes from the updated runs.
                fromLane(x, l, runs[l], *voices[l]);
                oscValue(*voices[l], k, runs[l], j);
            }
            if (live < 4) {
                // The spare lanes take the first voice's values again.
                OscRun keep = spareRun;
                // keep holds on to the scratch outputs across the copy.
                spareRun = runs[0];
                spareRun.out = keep.out;
                spareRun.osc1Out = keep.osc1Out;
            }
            toLanes(x, r, v);
        }
    }
    // Only live lanes return their state and get the sub-oscillator and the noise.
    for (int l = 0; l < live; ++l) {
        fromLane(x, l, runs[l], *voices[l]);
        oscEnd(*voices[l], p, pbs[from[l]], k, runs[l]);
    }
}

} // namespace

void DualSpectralOsc::process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    const int32_t u = *start, n = *count;
    // A call outside one buffer, or without voice or parameter data, does nothing and leaves the
    // output unwritten.
    if (!validRange(u, n) || entry->voiceData == nullptr || entry->parameterBlock == nullptr) return;
    Voice& v = qvEntryVoice<Voice>(entry);
    const Params& p = qvEntryParams<const Params>(entry);
    QV_ModuleOwner* owner = entry->module ? entry->module->getOwner() : nullptr;
    const OscCall k = oscCallOf(p, pb, u, n);
    OscRun r;
    if (!oscBegin(v, p, pb, entry, u, k, r)) return;
    for (int32_t j = 0; j < k.values; ++j) {
        oscRebuildIfDue(v, p, k, owner, r, j, r.c);
        oscValue(v, k, r, j);
    }
    oscEnd(v, p, pb, k, r);
}

QV_LaneProcessFunction DualSpectralOsc::getLaneProcessFunction(QV_ProcessFunction scalar)
{
    // Only this module's own scalar function has a lane version; any other function gets null.
    return scalar == &DualSpectralOsc::process ? &processLanes : nullptr;
}
