// Two wavetable oscillators, a sub-oscillator and noise, per voice. Each
// oscillator plays a 2048-sample single-cycle table that is rebuilt about 32
// times a second from a spectrum (a wave set's harmonic amplitudes or the
// spectrum of a drawn shape), keeping only the harmonics that fit below the
// playback pitch, and crossfaded from the previous table. An oscillator's
// output is the difference of two reads of its table at two phases, so a saw
// becomes a pulse-like shape; oscillator 2 can be phase-modulated by,
// hard-synced to and ring-modulated with oscillator 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/QV_WaveSets.h"
#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class DualSpectralOsc : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 42;
    static constexpr int32_t kTableSize = 2048;
    static constexpr int32_t kTableStride = 2052; // table plus guard samples
    static constexpr int32_t kTablesPerVoice = 4; // two per oscillator

    // Local parameter indices.
    enum : int32_t {
        k_pWave = 0,
        k_pTune = 1,
        k_pKeySource = 2,
        k_pKeyScale = 3,
        k_pTuneModSource = 4,
        k_pTuneModDepth = 5,
        k_pPhase = 6,
        k_pPhaseModSource = 7,
        k_pPhaseModDepth = 8,
        k_pInverseVolume = 9,
        k_pOsc2 = 10, // rows 10..19 repeat 0..9 for oscillator 2
        k_pDetune = 20,
        k_pVolume1 = 21,
        k_pVolume2 = 22,
        k_pRing = 23,
        k_pHardSync = 24,
        k_pPhaseMod = 25,
        k_pWarp1 = 26,
        k_pWarp2 = 27,
        k_pPMModSource = 28,
        k_pPMModDepth = 29,
        k_pWarpModSource = 30,
        k_pWarpModDepth = 31,
        k_pWarpModSource2 = 32,
        k_pWarpModDepth2 = 33,
        k_pSubVolume = 34,
        k_pSubOctave = 35,
        k_pSubWave = 36,
        k_pNoiseVolume = 37,
        k_pNoiseModSource = 38,
        k_pNoiseModDepth = 39,
        k_pVibratoSource = 40,
        k_pVibrato = 41,
    };

    // The ten settings of one oscillator, in table order.
    struct OscParams
    {
        int32_t wave;
        float tune;
        int32_t keySource;
        float keyScale;
        int32_t tuneModSource;
        float tuneModDepth;
        float phase;
        int32_t phaseModSource;
        float phaseModDepth;
        float inverseVolume;
    };
    static_assert(sizeof(OscParams) == 40);

    // The parameter block: the 42 parameters in table order, then the list.
    struct Params
    {
        OscParams osc[2];
        float detune;
        float volume1;
        float volume2;
        float ring;
        int32_t hardSync;
        float phaseMod;
        float warp1;
        float warp2;
        int32_t pmModSource;
        float pmModDepth;
        int32_t warpModSource;
        float warpModDepth;
        int32_t warpModSource2;
        float warpModDepth2;
        float subVolume;
        int32_t subOctave;
        int32_t subWave;
        float noiseVolume;
        int32_t noiseModSource;
        float noiseModDepth;
        int32_t vibratoSource;
        float vibrato;
        QV_WaveSet* waveSets;
    };
    static_assert(offsetof(Params, vibrato) == 4 * (kNumParameters - 1));

    // One voice record.
    struct Voice
    {
        int32_t resetRequest;
        uint32_t phase1, phase2, subPhase; // 23-bit fractions of a cycle
        int32_t noiseA, noiseB;
        float delay1[4]; // per frame position within a 4-frame value
        float delay2[4];
        float pmAmount;
        float smoothed1;
        float smoothed2;
        float crossfade; // weight of the previous table, 1 to 0
        float crossfadeStep;
        int32_t valuesLeft;    // until the next table rebuild
        int32_t tableSelector; // 0 or 1 current table; 2 after a reset
        float previousMix;
        float dcState;
        float* tables; // kTablesPerVoice tables of kTableStride floats
        // What the current tables were built from: a rebuild that would make
        // the same tables is skipped (and with it the crossfade).
        int32_t builtWave[2];
        float builtWarp[2];
        float builtWidth[2];
        int32_t builtOscs;
    };

    // waveSets: the engine's shared list (may be null: the wave-set
    // waveforms then play silence); waveSetCount and defaultWave are kept.
    DualSpectralOsc(QV_ModuleOwner* owner, const char* name, QV_WaveSet* waveSets, int32_t waveSetCount,
                    const char* defaultWave);
    ~DualSpectralOsc() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void parameterChanged(int32_t* local, float* value, float* extra) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    // Two to four voices of a call side by side.
    QV_LaneProcessFunction getLaneProcessFunction(QV_ProcessFunction scalar) override;
    void reset() override;
    void randomize(float amountPercent) override;
    void initProcessData(QV_ProcessBlock* pb) override;

    static void process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // Table builders: write kTableSize samples plus the guard sample into
    // table, using the owner's shared FFT work buffers. warp is 0..1, width
    // the table samples per output sample.
    static void buildFromWaveSet(QV_ModuleOwner* owner, const QV_WaveSet* set, float warp, float width, float* table);
    static void buildFromShape(QV_ModuleOwner* owner, int32_t waveform, float warp, float width, float* table);
    // Highest harmonic kept plus one, for a table width: clamp(1024 / width, 1, 1023).
    static int32_t harmonicLimit(float width);

    // The three shared ripple tables (null while no oscillator exists).
    static const float* rippleTable(int32_t n);
    static int32_t liveInstances();
    // Sub-oscillator table k (0..10) of shape 0 (saw) or 1 (square).
    static const float* subTable(int32_t shape, int32_t k);

    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;
    QV_WaveSet* getWaveSets() const { return waveSets; }
    int32_t getWaveSetCount() const { return waveSetCount; }
    const char* getDefaultWave() const { return defaultWave; }

private:
    QV_WaveSet* waveSets = nullptr;
    int32_t waveSetCount = 0;
    char defaultWave[32];
    // Table blocks by voice, owned here so they outlive any re-layout of the
    // engine's processing memory.
    std::vector<float*> tableBlocks;
};
