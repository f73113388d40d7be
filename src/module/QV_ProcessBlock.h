// The record every process function receives: transport, sample rate, the
// host's channel pointers and the engine's buffer areas and tables. It lies at
// the start of the engine's one processing allocation, 16-byte aligned. The
// host wrappers fill the transport and channel fields; the engine the rest.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

class QV_AudioObject;
class QV_MidiEventChain;

// Internal audio buffers hold 64 frames; modulation buffers hold one value
// per 4 frames, 16 values per buffer. Modules work in units of 16 frames.
constexpr int k_bufferFrames = 64;
constexpr int k_blockFrames = 16;
constexpr int k_modValuesPerBuffer = 16;
// A 16-frame unit: four per buffer, four modulation values each.
constexpr int k_unitsPerBuffer = k_bufferFrames / k_blockFrames;
constexpr int k_modValuesPerUnit = k_blockFrames / 4;
constexpr int k_maxHostChannels = 16;

// One modulation-matrix slot (64 bytes). The engine's matrix rebuild fills the
// target fields; the parameter manager's matrix parameters store source,
// depth, via source and via depth; the circuit keeps saved/written/marked
// while it applies the slot around a run.
struct QV_MatrixSlot
{
    int32_t targetIndex; // ParamID of the target, -1 for none
    int32_t spare0;
    float* targetValue; // the target's value storage
    float depthScale;   // (max - min) * 0.01
    float minValue;
    float maxValue;
    int32_t source; // modulation source (= buffer) index
    float depth;
    int32_t viaSource; // 0: no via
    float viaDepth;
    float saved;   // value before the circuit applied the slot
    float written; // value the circuit wrote
    int32_t marked;
    int32_t spare[2];
};
static_assert(sizeof(QV_MatrixSlot) == 64, "matrix slot records are 64 bytes");

struct QV_ProcessBlock
{
    float sampleRate;
    float secondsPerSampleF;
    uint8_t reservedHost[8]; // written and read only by the host wrappers
    double sampleRateD;
    double secondsPerSample;
    int64_t sampleRateInt;
    double tempo;
    double songPosition;
    double lastHostPosition;
    int32_t swingBase;
    float swingAmount;
    double swungTempo;
    double swungPosition;
    float swingLight;
    int32_t swingTriggerMode;
    double swingOrigin;
    double swingPhase;
    double swingWarpedPhase;
    float quartersPerBar;
    double barStart;
    int32_t barStartFlag;
    int32_t positionChanged;
    uint64_t blockCounter;
    int32_t blocksRemaining;
    int32_t version; // also the selection word of the parameter manager
    float* outputs[k_maxHostChannels];
    float* inputs[k_maxHostChannels];
    float* sideChains[k_maxHostChannels];
    float* audioBuffers; // numChannels + numAudioBuffers buffers of 64 frames
    float* auxBuffers;   // 4 x numChannels buffers of 64 frames
    float* channelPan;
    float* modBuffers; // numModBuffers buffers of 16 values
    QV_AudioObject** modules;
    QV_MidiEventChain* midiChainHead;
    QV_AudioObject* voiceEventHead;
    int32_t numModBuffers;
    int32_t numAudioBuffers;
    int32_t numModules;
    int32_t numModSources;
    int32_t* modBufferInts; // per modulation buffer: 1 while it carries a live signal
    // The two modulation-usage words ("ModU1", "ModU2"): 0x3F800000 ORed
    // with the bits of the buffers in use, so each reads as a float in [1, 2).
    // Buffers 1..23 are bits 0..22 of the first, 24.. bits (m - 24) of the second.
    uint32_t modUsage[2];
    int32_t blockSize;
    int32_t initThree; // set to 3 at initialisation
    int32_t currentVoice;
    int32_t preference4; // controller smoothing: 0 OFF, 1 LIGHT, 2 SMOOTH
    int32_t numMatrixSlots;
    int32_t numIndexedModules;
    QV_MatrixSlot* matrixSlots;
    // Indexed-module tables (T = numIndexedModules, M = numMatrixSlots):
    int32_t* indexedModules;     // module index per indexed module (T)
    int32_t* matrixApplyCount;   // slots to apply per indexed module (T)
    int32_t* matrixApplyList;    // T x M slot indices
    int32_t* matrixRestoreCount; // slots to restore per indexed module (T)
    int32_t* matrixRestoreList;  // T x M slot indices
    int32_t channelLayout;
    int32_t surroundOptions;

    // --- engine-published tables and work areas beyond the record above ---
    // Sources always in use: bit j of the first word for j < 23, else bit j - 23.
    uint32_t alwaysInUse[2];
    float* paramValues;         // the parameter manager's value table
    int32_t* sourceFirstBuffer; // per modulation source: its first buffer
    int32_t* sourceBufferCount; // per modulation source: buffers it fills
    void* altSources;           // the alternate source list
    int32_t altSourceCount;
    int32_t spare0;
    // Latest value of each modulation buffer (numModBuffers floats; null
    // until the engine provides it). Written by circuits after each module.
    float* latestModValues;
    // Work area for the dry copy of a crossfading module (at least
    // numChannels x 64 floats; when null the circuit uses auxBuffers).
    float* scratchBuffers;
};

static_assert(offsetof(QV_ProcessBlock, sampleRateD) == 16);
static_assert(alignof(QV_ProcessBlock) <= 16);

// Address of audio buffer n (64 frames each, buffer n following buffer n-1).
inline float* qvAudioBuffer(const QV_ProcessBlock* pb, int n)
{
    return pb->audioBuffers + static_cast<ptrdiff_t>(n) * k_bufferFrames;
}

// Address of modulation buffer n (16 values each).
inline float* qvModBuffer(const QV_ProcessBlock* pb, int n)
{
    return pb->modBuffers + static_cast<ptrdiff_t>(n) * k_modValuesPerBuffer;
}

// Writes the five sample-rate fields, as the host integration does before it
// resets the engine for processing.
inline void qvSetSampleRate(QV_ProcessBlock* pb, double rate)
{
    pb->sampleRate = static_cast<float>(rate);
    pb->secondsPerSampleF = static_cast<float>(1.0 / rate);
    pb->sampleRateD = rate;
    pb->secondsPerSample = 1.0 / rate;
    pb->sampleRateInt = static_cast<int64_t>(rate);
}

// The rate the modules assume until the host has given one.
constexpr double k_fallbackSampleRate = 44100.0;

// The block's rate and seconds per sample as the modules use them: a missing
// block or a zero, negative or non-finite rate reads as the fallback rate, and
// a broken seconds-per-sample as 1 / that rate, so nothing divides by zero
// before set-up.
struct QV_SampleRate
{
    double fs;
    double sps;
};

inline QV_SampleRate qvSampleRateOf(const QV_ProcessBlock* pb)
{
    double fs = pb ? pb->sampleRateD : 0.0;
    if (!(fs > 0.0) || !std::isfinite(fs)) fs = k_fallbackSampleRate;
    double sps = pb ? pb->secondsPerSample : 0.0;
    if (!(sps > 0.0) || !std::isfinite(sps)) sps = 1.0 / fs;
    return {fs, sps};
}
