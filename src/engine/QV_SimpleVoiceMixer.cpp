/*
 * Mixes each voice into a stereo output. Every frame of the voice's input is scaled by an
 * amplitude (the VCA value times one plus depth times modulation), then by an equal-power pan gain
 * scaled by volume; the result is added to the output and the input is cleared. getProcessFunction
 * picks the mono or stereo form of processVoice. voiceEvent and reset set each voice's start and
 * release state, and processVoice acts on that state at its next call. The Params block is filled
 * by parameterChanged (the integer source choices) and by initProcessData (output buffer, channel
 * count and link settings). A linked mixer takes its attack-smoothing setting from the mixer it is
 * linked to, and mixers pass the voice-finished state to one another through the entry flags.
 */
#include "engine/QV_SimpleVoiceMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "module/QV_Lanes.h"
#include "module/QV_ModuleOwner.h"

namespace {

using Params = QV_SimpleVoiceMixer::Params;
using Voice = QV_SimpleVoiceMixer::Voice;

// The attack ramp grows by this much each frame, so it goes from 0 to 1 over 64 frames.
constexpr float kAttackStep = 1.0f / 64.0f;

// Built once on first call, as a function-local static.
const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[QV_SimpleVoiceMixer::kNumParameters];
        Table()
        {
            using Row = params_Row;
            // The row order is the local parameter number. getParameterPointer reads Params as
            // int32 slots in this same order for every row except AttS.
            static const Row rows[QV_SimpleVoiceMixer::kNumParameters] = {
                {"Pan", "Pan", k_float, -100, 100, 0, 0xf},
                {"Vol", "Volume", k_float, 0, 100, 30, 0xf},
                {"Gate", "Gate", k_int, 0, 0, 0, 0x10110},
                {"VCA", "VCA", k_int, 0, 0, 0, 0x500010},
                {"ModSrc", "Modulation", k_int, 0, 0, 0, 0x10},
                {"ModDpt", "ModDepth", k_float, -100, 100, 0, 0xf},
                {"PanSrc", "PanModulation", k_int, 0, 0, 0, 0x10},
                {"PanDpt", "PanModDepth", k_float, -100, 100, 0, 0xf},
                {"AttS", "AttackSmooth", k_int, 0, 1, 1, 0x0},
            };
            fillParamTable(r, rows, QV_SimpleVoiceMixer::kNumParameters);
        }
    };
    static const Table table;
    return table.r;
}

// The two value names of AttackSmooth, for values 0 and 1, each in a 32-byte row.
const char kAttackSmoothNames[2][32] = {"off", "on"};

// Stands in for a modulation buffer the engine does not have.
const float kZeros[k_modValuesPerBuffer] = {};

inline const float* modBuffer(const QV_ProcessBlock* pb, int32_t m)
{
    // A missing buffer, or a number out of range, reads as zeros. A zero VCA silences the voice; a
    // zero modulation leaves the amplitude equal to the VCA value.
    if (pb->modBuffers == nullptr || m < 0 || m >= pb->numModBuffers) return kZeros;
    return qvModBuffer(pb, m);
}

// The modulation buffer of the source at position k of the alternate list
// (the list holds positions in the full source list, which are buffer
// numbers); -1 when the list has no such position.
inline int32_t alternateBuffer(const QV_ProcessBlock* pb, int32_t k)
{
    // p.vca and similar values are positions in this list, not buffer numbers; this maps a
    // position to its buffer number.
    if (pb->altSources == nullptr || k < 0 || k >= pb->altSourceCount) return -1;
    return static_cast<const int32_t*>(pb->altSources)[k];
}

inline bool bufferInactive(const QV_ProcessBlock* pb, int32_t m)
{
    if (pb->modBufferInts == nullptr || m < 0 || m >= pb->numModBuffers) return false;
    // A buffer counts as inactive only when its int entry is 0; with no int table, every buffer
    // counts as active.
    return pb->modBufferInts[m] == 0;
}

using QV_Simd::f32x4;
using QV_Simd::load4;
using QV_Simd::store4;

// The mix of a voice past its attack ramp, four frames (one modulation
// value) a step. The amplitude and the two gains step on frame by frame as
// lanes of one vector, each lane the scalar running sum, so the values are
// those of a frame-by-frame loop; a transpose lines them up by frame.
template <bool Stereo>
void mixSettled(float& amp, float& gl, float& gr, float leftStep, float rightStep, float depth, const float* mod,
                const float* vca, int32_t values, float* inL, float* inR, float* outL, float* outR)
{
    // Lane 0 holds the amplitude, lane 1 the left gain and lane 2 the right gain. Lane 3 stays 0,
    // because its start and its step are both 0.
    f32x4 g = {amp, gl, gr, 0.0f};
    f32x4 step = {0.0f, leftStep, rightStep, 0.0f};
    for (int32_t k = 0, f = 0; k < values; ++k, f += 4) {
        const float a = (depth * mod[k] + 1.0f) * vca[k];
        step[0] = (a - g[0]) * 0.25f;
        // Before the transpose each vector is one frame of (amp, left, right, 0): amps is frame 1,
        // lefts frame 2, rights frame 3 and unused frame 4, which also starts the next step. With
        // amp 0 and a target of 1, the amplitudes are 0.25, 0.5, 0.75 and 1.0. After transpose4,
        // amps, lefts and rights each hold one of those quantities across the four frames.
        f32x4 amps = g + step, lefts = amps + step, rights = lefts + step, unused = rights + step;
        g = unused;
        QV_Simd::transpose4(amps, lefts, rights, unused);
        const f32x4 xl = amps * load4(inL + f);
        // In mono, the right channel uses the same scaled input as the left.
        const f32x4 xr = Stereo ? amps * load4(inR + f) : xl;
        store4(outL + f, load4(outL + f) + xl * lefts);
        store4(outR + f, load4(outR + f) + xr * rights);
        // The input is cleared once it has been mixed.
        store4(inL + f, f32x4{});
        if constexpr (Stereo) store4(inR + f, f32x4{});
    }
    amp = g[0];
    gl = g[1];
    gr = g[2];
}

template <bool Stereo>
void processVoice(const int32_t* start, const int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    const int32_t s = *start, n = *count;
    // A bad range or missing data returns at once and leaves all voice state untouched, the start
    // flag included.
    if (n < 0 || s < 0 || s + n > k_unitsPerBuffer || entry->voiceData == nullptr || entry->parameterBlock == nullptr ||
        pb->audioBuffers == nullptr)
        return;
    Voice& v = qvEntryVoice<Voice>(entry);
    const Params& p = qvEntryParams<const Params>(entry);

    // Voice start.
    bool instant = false;
    // A new voice starts with its gains and amplitude at 0, so it fades in from silence unless
    // instant is set.
    if (v.start) {
        entry->flags &= ~k_entryVoiceFinished;
        v.releaseCountdown = 0;
        v.leftGain = v.rightGain = v.amplitude = 0.0f;
        const int32_t smooth =
            entry->module ? static_cast<QV_SimpleVoiceMixer*>(entry->module)->getAttackSmooth() : p.attackSmooth;
        // instant is set when smoothing is off (0). With smoothing on (1), the gains glide from 0
        // and the attack ramp runs over 64 frames.
        instant = (1 - smooth) != 0;
        v.attackRamp = 0.0f;
    }

    // A linked mixer sees whether the mixers before it found the voice done.
    bool test = true;
    // For a linked mixer, the finished flag left by the mixers before it allows this mixer's own
    // inactive-VCA check. The flag is cleared, so it is set again only if this mixer also finds
    // the voice done or its release ends.
    if (p.linkIndex != 0) {
        test = (entry->flags & k_entryVoiceFinished) != 0;
        entry->flags &= ~k_entryVoiceFinished;
    }

    const int32_t vcaBuffer = alternateBuffer(pb, p.vca);
    // s counts units; each unit has k_modValuesPerUnit modulation values.
    const float* vca = modBuffer(pb, vcaBuffer) + k_modValuesPerUnit * s;
    const int32_t values = k_modValuesPerUnit * n;

    // Release fade: the VCA values are scaled by a level falling from 1 to 0
    // over kReleaseBlocks blocks (squared, for a curved fade).
    if (v.releaseCountdown != 0) {
        // The level drops by n / kReleaseBlocks per call. If n is a quarter of kReleaseBlocks, the
        // level goes from 1 to 0.75, which scales the VCA by 0.5625 at the end of the block.
        v.releaseCountdown -= n;
        float target = std::max(v.releaseLevel - static_cast<float>(n) / QV_SimpleVoiceMixer::kReleaseBlocks, 0.0f);
        // The countdown is left at -1 rather than 0, so this branch runs on every later call and
        // keeps the voice silent and marked finished.
        if (v.releaseCountdown <= 0) {
            entry->flags |= k_entryVoiceFinished;
            // Stay released (silent and finished) until the next voice
            // start, however the countdown met its end.
            v.releaseCountdown = -1;
            target = 0.0f;
        }
        if (values > 0) {
            const float step = (target - v.releaseLevel) / static_cast<float>(values);
            for (int32_t k = 0; k < values; ++k) {
                v.releaseLevel += step;
                // The level moves in a straight line to its target across the block's values;
                // squaring it bends the fade. The scaled values go into the voice's own buffer,
                // which then replaces vca.
                v.released[k] = vca[k] * v.releaseLevel * v.releaseLevel;
            }
            v.releaseLevel = target;
            vca = v.released;
        }
    }

    // A voice whose VCA buffer is inactive is marked finished, as long as the earlier mixers
    // allowed it.
    if (test && bufferInactive(pb, vcaBuffer)) entry->flags |= k_entryVoiceFinished;

    if (n > 0) {
        // Target gains: equal-power pan, scaled by the volume.
        float pan = p.panDepth * modBuffer(pb, p.panSource)[k_modValuesPerUnit * s] + p.pan;
        // With depthAsPan set and pan source 0, the pan depth is used directly as the pan
        // position.
        if (p.depthAsPan && p.panSource == 0) pan = p.panDepth;
        pan = std::fmin(std::fmax(pan, -100.0f), 100.0f);
        // Pan -100 gives pos 0: full left, right at 0. Pan 0 gives pos 0.5: each side gets
        // sqrt(0.5), about 0.707, times volume / 100. At the default volume of 30, that is about
        // 0.212.
        const float pos = pan * 0.005f + 0.5f;
        const float targetLeft = std::sqrt(1.0f - pos) * p.volume * 0.01f;
        const float targetRight = std::sqrt(pos) * p.volume * 0.01f;

        const float* mod = modBuffer(pb, p.modSource) + k_modValuesPerUnit * s;
        const float depth = p.modDepth * 0.01f;

        // Smoothing is off: the gains and amplitude jump straight to their targets and the ramp is
        // full, so the settled path is taken.
        if (instant) {
            v.leftGain = targetLeft;
            v.rightGain = targetRight;
            v.amplitude = (depth * mod[0] + 1.0f) * vca[0];
            v.attackRamp = 1.0f;
        }
        // The gains move in a straight line from their current values to the targets across every
        // frame of the call.
        const int32_t frames = k_blockFrames * n;
        const float leftStep = (targetLeft - v.leftGain) / static_cast<float>(frames);
        const float rightStep = (targetRight - v.rightGain) / static_cast<float>(frames);

        // linkIndex moves the input to a later buffer; stereo input uses that buffer and the next
        // one.
        const int32_t in = entry->inputBuffer + p.linkIndex;
        float* inL = qvAudioBuffer(pb, in) + k_blockFrames * s;
        float* inR = Stereo ? qvAudioBuffer(pb, in + 1) + k_blockFrames * s : inL;
        float* outL = qvAudioBuffer(pb, p.outputBuffer) + k_blockFrames * s;
        float* outR = qvAudioBuffer(pb, p.outputBuffer + 1) + k_blockFrames * s;

        float gl = v.leftGain, gr = v.rightGain, amp = v.amplitude, ramp = v.attackRamp;
        // The choice is made once per call: a voice still in its attack uses the scalar loop for
        // the whole call, even after its ramp reaches 1 partway through.
        const bool ramping = ramp < 1.0f;
        int32_t f = 0;
        if (!ramping) {
            mixSettled<Stereo>(amp, gl, gr, leftStep, rightStep, depth, mod, vca, values, inL, inR, outL, outR);
            f = values * 4;
        }
        // Runs only while the ramp was below 1 at the start of the call.
        for (int32_t k = 0; k < values && ramping; ++k) {
            const float a = (depth * mod[k] + 1.0f) * vca[k];
            // Over the four frames of one modulation value, the amplitude moves a quarter of the
            // gap each frame and lands on the new value at the fourth frame.
            const float ampStep = (a - amp) * 0.25f;
            for (int32_t i = 0; i < 4; ++i, ++f) {
                amp += ampStep;
                gl += leftStep;
                gr += rightStep;
                float xl, xr;
                if (ramping) {
                    // The ramp is capped at 1 so that it never pushes the signal above its full
                    // level.
                    ramp = std::min(ramp + kAttackStep, 1.0f);
                    xl = amp * inL[f] * ramp;
                    xr = Stereo ? amp * inR[f] * ramp : xl;
                } else {
                    xl = amp * inL[f];
                    xr = Stereo ? amp * inR[f] : xl;
                }
                outL[f] += xl * gl;
                outR[f] += xr * gr;
                inL[f] = 0.0f;
                if constexpr (Stereo) inR[f] = 0.0f;
            }
        }
        // Land exactly on the targets rather than on a sum of steps.
        v.leftGain = targetLeft;
        v.rightGain = targetRight;
        // The amplitude, unlike the gains, keeps its stepped value, because its next target is
        // only known from the next block's modulation.
        v.amplitude = amp;
        v.attackRamp = ramp;
    }

    // Cleared after every call that gets past the guard, so the start work above runs once for
    // each start.
    v.start = 0;
}

} // namespace

// ---------------------------------------------------------------------------

QV_SimpleVoiceMixer::QV_SimpleVoiceMixer(QV_ModuleOwner* owner, const char* name, int32_t channels,
                                         int32_t outputBuffer_)
    : QV_AudioObject(owner, name), outputBuffer(outputBuffer_)
{
    // Declares audio processing and voice events, the parameter count and the channel count.
    setupCounts(k_moduleAudio | k_moduleVoiceEvents, kNumParameters, channels, 0, 0);
    kindWord = 1;
}

QV_SimpleVoiceMixer::~QV_SimpleVoiceMixer() = default;

int32_t QV_SimpleVoiceMixer::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_SimpleVoiceMixer::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_SimpleVoiceMixer::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

int32_t QV_SimpleVoiceMixer::getValueNames(int32_t local, const char** names)
{
    const bool own = local == k_pAttackSmooth;
    // Only AttackSmooth has value names: there are 2 of them, and names points at the first.
    if (names) *names = own ? kAttackSmoothNames[0] : nullptr;
    return own ? 2 : 0;
}

QV_SimpleVoiceMixer::Voice* QV_SimpleVoiceMixer::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void* QV_SimpleVoiceMixer::getParameterPointer(int32_t local)
{
    Params* p = params();
    if (p == nullptr || local < 0 || local >= kNumParameters) return nullptr;
    // attackSmooth is not in the int32 slot that matches its number, so it is handled on its own.
    if (local == k_pAttackSmooth) return &p->attackSmooth;
    // Every other parameter is the int32 slot at its own number, counted from the start of Params.
    return reinterpret_cast<int32_t*>(p) + local;
}

void QV_SimpleVoiceMixer::parameterChanged(int32_t* local, float* value, float*)
{
    Params* p = params();
    if (p == nullptr || local == nullptr || value == nullptr) return;
    // Rounds half up: 2.5 gives 3, -0.5 gives 0, -1.5 gives -1.
    const int32_t rounded = static_cast<int32_t>(std::floor(*value + 0.5f));
    // Only the three source choices are copied here; other parameters are not written by this
    // method.
    switch (*local) {
    case k_pGate: p->gate = rounded; break;
    case k_pVca: p->vca = rounded; break;
    case k_pModSource: p->modSource = rounded; break;
    default: break;
    }
}

void QV_SimpleVoiceMixer::voiceEvent(int32_t* index, int32_t* kind, float, float)
{
    if (index == nullptr || kind == nullptr) return;
    Voice* v = voice(*index);
    if (v == nullptr) return;
    // Kind 1 starts the voice and cancels any release. Kind 2 starts a release at full level with
    // kReleaseBlocks to run. Any other kind is ignored.
    if (*kind == 1) {
        v->start = 1;
        v->releaseCountdown = 0;
    } else if (*kind == 2) {
        v->releaseCountdown = kReleaseBlocks;
        v->releaseLevel = 1.0f;
    }
}

QV_ProcessFunction QV_SimpleVoiceMixer::getProcessFunction(QV_ProcessBlock*)
{
    // Two channels gets the stereo form; any other count gets mono.
    return numChannels == 2 ? &processStereo : &processMono;
}

void QV_SimpleVoiceMixer::reset()
{
    // Every voice starts over at its next process call, with any release cancelled.
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->start = 1;
            v->releaseCountdown = 0;
        }
}

void QV_SimpleVoiceMixer::initProcessData(QV_ProcessBlock*)
{
    // Copies the module's settings into the block the process function reads. Only voice 0 is
    // flagged to start here.
    if (Params* p = params()) {
        p->outputBuffer = outputBuffer;
        p->channels = numChannels;
        p->linkIndex = linkIndex;
        p->depthAsPan = depthAsPan;
    }
    if (Voice* v = voice(0)) v->start = 1;
}

void QV_SimpleVoiceMixer::link(int32_t index, QV_SimpleVoiceMixer* mixer)
{
    linkIndex = index;
    linkedMixer = mixer;
}

bool QV_SimpleVoiceMixer::isUnlinked() { return linkedMixer == nullptr; }

void* QV_SimpleVoiceMixer::getLinkedParameterBlock()
{
    return linkedMixer ? linkedMixer->getParameterBlock() : nullptr;
}

int32_t QV_SimpleVoiceMixer::getAttackSmooth()
{
    // A linked mixer reads the setting of the mixer it is linked to. With no parameter block,
    // smoothing counts as on (1).
    const Params* p = linkedMixer ? linkedMixer->params() : params();
    return p ? p->attackSmooth : 1;
}

void QV_SimpleVoiceMixer::setDepthAsPan(int32_t on) { depthAsPan = on; }

void QV_SimpleVoiceMixer::processMono(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processVoice<false>(s, c, e, pb);
}

void QV_SimpleVoiceMixer::processStereo(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processVoice<true>(s, c, e, pb);
}
