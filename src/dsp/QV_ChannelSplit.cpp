/*
 * Copies the two channels of the input buffer pair onto the output pair for the frames of a call,
 * and has no parameters. Voice events and resets only set per-voice start and release flags, which
 * the processing never reads. initProcessData also records the module's channel count in the
 * parameter block, and process does nothing unless that count is 2.
 */
#include "dsp/QV_ChannelSplit.h"

#include <cstring>

#include "module/QV_ModuleOwner.h"

namespace {} // namespace

QV_ChannelSplit::QV_ChannelSplit(QV_ModuleOwner* owner, const char* name, int32_t channels)
    : QV_AudioObject(owner, name)
{
    setupCounts(k_moduleAudio, 0, channels, 0, 0);
}

QV_ChannelSplit::~QV_ChannelSplit() = default;

int32_t QV_ChannelSplit::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_ChannelSplit::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_ChannelSplit::getParameterInfo(int32_t) { return nullptr; }

void* QV_ChannelSplit::getParameterPointer(int32_t) { return nullptr; }

void QV_ChannelSplit::parameterChanged(int32_t*, float*, float*) {}

QV_ChannelSplit::Voice* QV_ChannelSplit::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void QV_ChannelSplit::voiceEvent(int32_t* index, int32_t* kind, float, float)
{
    if (index == nullptr || kind == nullptr) return;
    Voice* v = voice(*index);
    if (v == nullptr) return;
    // Kinds 1 and 3 start a voice and clear release; every other kind, unknown ones included, sets
    // release.
    if (*kind == 1 || *kind == 3) {
        v->start = 1;
        v->release = 0;
    } else {
        v->release = 1;
    }
}

QV_ProcessFunction QV_ChannelSplit::getProcessFunction(QV_ProcessBlock*) { return &QV_ChannelSplit::process; }

void QV_ChannelSplit::reset()
{
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->start = 1;
            v->release = 0;
        }
}

void QV_ChannelSplit::initProcessData(QV_ProcessBlock*)
{
    // The flags first, then the channel count that process checks before copying.
    reset();
    if (Params* p = params()) {
        p->reserved = 0;
        p->channels = numChannels;
    }
}

void QV_ChannelSplit::process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (start == nullptr || count == nullptr || entry == nullptr || pb == nullptr) return;
    const int32_t s = *start, n = *count;
    if (n <= 0 || s < 0 || s + n > k_unitsPerBuffer || entry->parameterBlock == nullptr) return;
    if (static_cast<const Params*>(entry->parameterBlock)->channels != 2) return;
    // The call covers units s to s+n-1 of k_blockFrames frames each, so the copy starts at frame
    // k_blockFrames·s and moves k_blockFrames·n floats per channel.
    const size_t first = static_cast<size_t>(k_blockFrames * s);
    const size_t bytes = sizeof(float) * static_cast<size_t>(k_blockFrames * n);
    for (int c = 0; c < 2; ++c) {
        const float* in = qvAudioBuffer(pb, entry->inputBuffer + c) + first;
        float* out = qvAudioBuffer(pb, entry->outputBuffer + c) + first;
        // memmove tolerates overlapping ranges, and a channel that already reads and writes the
        // same buffer is left alone.
        if (in != out) std::memmove(out, in, bytes);
    }
}
