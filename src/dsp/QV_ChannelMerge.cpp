#include "dsp/QV_ChannelMerge.h"

#include <cstring>

#include "dsp/QV_PanLaws.h"
#include "dsp/QV_Simd.h"
#include "module/QV_ModuleOwner.h"

namespace {

using Params = QV_ChannelMerge::Params;
using Voice = QV_ChannelMerge::Voice;


const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[QV_ChannelMerge::kNumParameters];
        Table()
        {
            using Row = params_Row;
            static const Row rows[QV_ChannelMerge::kNumParameters] = {
                {"Pan", "Pan", k_float, -100, 100, 0, 0xf},      {"Mix", "Mix", k_float, 0, 100, 50, 0xf},
                {"PnMd", "Pan Mode", k_int, 0, 4, 0, 0x4},       {"PnMD", "PanMod Depth", k_float, -100, 100, 0, 0xf},
                {"PnMS", "PanMod Source", k_int, 0, 0, 0, 0x14},
            };
            fillParamTable(r, rows, QV_ChannelMerge::kNumParameters);
        }
    };
    static const Table table;
    return table.r;
}

// Last value of the call's range in the modulation source buffer; a source
// that names no buffer of this engine reads as 0.
inline float lastSourceValue(const QV_ProcessBlock* pb, int32_t source, int32_t lastIndex)
{
    if (pb->modBuffers == nullptr || source < 0 || source >= pb->numModBuffers) return 0.0f;
    return qvModBuffer(pb, source)[lastIndex];
}

} // namespace

QV_ChannelMerge::QV_ChannelMerge(QV_ModuleOwner* owner, const char* name, int32_t channels)
    : QV_AudioObject(owner, name)
{
    setupCounts(k_moduleAudio, kNumParameters, channels, 0, 0);
}

QV_ChannelMerge::~QV_ChannelMerge() = default;

int32_t QV_ChannelMerge::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_ChannelMerge::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_ChannelMerge::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

int32_t QV_ChannelMerge::getValueNames(int32_t local, const char** names)
{
    if (local != k_pPanMode) {
        if (names) *names = nullptr;
        return 0;
    }
    if (names) *names = QV_PanLaw::names[0];
    return QV_PanLaw::kCount;
}

QV_ChannelMerge::Voice* QV_ChannelMerge::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void* QV_ChannelMerge::getParameterPointer(int32_t local)
{
    Params* p = params();
    if (p == nullptr) return nullptr;
    switch (local) {
    case k_pPan: return &p->pan;
    case k_pMix: return &p->mix;
    case k_pPanMode: return &p->panMode;
    case k_pPanModDepth: return &p->panModDepth;
    case k_pPanModSource: return &p->panModSource;
    default: return nullptr;
    }
}

void QV_ChannelMerge::voiceEvent(int32_t* index, int32_t* kind, float, float)
{
    if (index == nullptr || kind == nullptr || (*kind != 1 && *kind != 3)) return;
    if (Voice* v = voice(*index)) v->restart = 1;
}

QV_ProcessFunction QV_ChannelMerge::getProcessFunction(QV_ProcessBlock*) { return &QV_ChannelMerge::process; }

// The gains keep gliding from where they are: a reset must not make the
// output jump.
void QV_ChannelMerge::reset()
{
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) v->restart = 1;
}

void QV_ChannelMerge::initProcessData(QV_ProcessBlock*)
{
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            // Start from silence: the first call fades both paths in.
            v->restart = 1;
            v->ll = v->lr = v->rl = v->rr = 0.0f;
            v->dry = 0.0f;
        }
    if (Params* p = params()) {
        p->reserved = 0;
        p->channels = numChannels;
    }
}

QV_SIMD_CLONES void QV_ChannelMerge::process(int32_t* start, int32_t* count, QV_CircuitEntry* entry,
                                             QV_ProcessBlock* pb)
{
    if (start == nullptr || count == nullptr || entry == nullptr || pb == nullptr) return;
    const int32_t s = *start, n = *count;
    if (n <= 0 || s < 0 || s + n > k_unitsPerBuffer || entry->voiceData == nullptr || entry->parameterBlock == nullptr)
        return;
    const Params& p = qvEntryParams<const Params>(entry);
    if (p.channels != 2) return;
    Voice& v = qvEntryVoice<Voice>(entry);

    const float m = lastSourceValue(pb, p.panModSource, k_modValuesPerUnit * (s + n) - 1);
    const float pan = (m * p.panModDepth + p.pan) * 0.01f;
    float law[4];
    QV_PanLaw::gains(p.panMode, pan, law);
    const float w = p.mix * 0.01f;

    const float frames = static_cast<float>(k_blockFrames * n);
    const float dLL = (law[QV_PanLaw::k_LL] * w - v.ll) / frames;
    const float dLR = (law[QV_PanLaw::k_LR] * w - v.lr) / frames;
    const float dRL = (law[QV_PanLaw::k_RL] * w - v.rl) / frames;
    const float dRR = (law[QV_PanLaw::k_RR] * w - v.rr) / frames;
    const float dDry = (1.0f - w - v.dry) / frames;

    float ll = v.ll, lr = v.lr, rl = v.rl, rr = v.rr, dry = v.dry;
    int32_t first = k_blockFrames * s;
    const int32_t end = k_blockFrames * (s + n);
    const float* inL = qvAudioBuffer(pb, entry->inputBuffer);
    const float* inR = qvAudioBuffer(pb, entry->inputBuffer + 1);
    float* outL = qvAudioBuffer(pb, entry->outputBuffer);
    float* outR = qvAudioBuffer(pb, entry->outputBuffer + 1);
    // Four frames a step (a frame reads and writes only its own place, so
    // shared buffers read the same): the four gains step frame by frame as
    // lanes of one vector, each lane the scalar running sum, and a transpose
    // lines them up by frame; the same expressions in the same order as the
    // frame loop below, which takes any frames left over.
    {
        using QV_Simd::f32x4;
        using QV_Simd::load4;
        f32x4 g = {ll, lr, rl, rr};
        const f32x4 step = {dLL, dLR, dRL, dRR};
        if (dLL == 0.0f && dLR == 0.0f && dRL == 0.0f && dRR == 0.0f && dDry == 0.0f) {
            // At rest every frame's gains are the same: the first step's
            // (which turns a -0 into +0, as every step would).
            g += step;
            dry += dDry;
            const f32x4 toLL = QV_Simd::splat4(g[0]), toLR = QV_Simd::splat4(g[1]);
            const f32x4 toRL = QV_Simd::splat4(g[2]), toRR = QV_Simd::splat4(g[3]);
            const f32x4 dries = QV_Simd::splat4(dry);
            for (; first + 4 <= end; first += 4) {
                const f32x4 l = load4(inL + first), r = load4(inR + first);
                const f32x4 dl = load4(outL + first), dr = load4(outR + first);
                QV_Simd::store4(outL + first, dries * dl + l * toLL + r * toRL);
                QV_Simd::store4(outR + first, dries * dr + l * toLR + r * toRR);
            }
        }
        for (; first + 4 <= end; first += 4) {
            f32x4 toLL = g + step, toLR = toLL + step, toRL = toLR + step, toRR = toRL + step;
            g = toRR;
            const float d1 = dry + dDry, d2 = d1 + dDry, d3 = d2 + dDry, d4 = d3 + dDry;
            dry = d4;
            QV_Simd::transpose4(toLL, toLR, toRL, toRR);
            const f32x4 dries = {d1, d2, d3, d4};
            const f32x4 l = load4(inL + first), r = load4(inR + first);
            const f32x4 dl = load4(outL + first), dr = load4(outR + first);
            QV_Simd::store4(outL + first, dries * dl + l * toLL + r * toRL);
            QV_Simd::store4(outR + first, dries * dr + l * toLR + r * toRR);
        }
        ll = g[0];
        lr = g[1];
        rl = g[2];
        rr = g[3];
    }
    for (int32_t i = first; i < end; ++i) {
        ll += dLL;
        lr += dLR;
        rl += dRL;
        rr += dRR;
        dry += dDry;
        // Read all four samples first: the pairs may share buffers.
        const float l = inL[i], r = inR[i];
        const float dl = outL[i], dr = outR[i];
        outL[i] = dry * dl + l * ll + r * rl;
        outR[i] = dry * dr + l * lr + r * rr;
    }
    v.ll = ll;
    v.lr = lr;
    v.rl = rl;
    v.rr = rr;
    v.dry = dry;
}
