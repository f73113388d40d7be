// Low-frequency oscillator: a modulation source writing one value per 4 frames.
// Tempo-synced (note lengths) or free (three fixed periods), eight waveforms,
// phase offset, polarity, bar/note restarts and exponential frequency
// modulation. The per-voice form adds a delayed fade-in and depth modulation;
// the three-output form writes triangle, square and random outputs shaped by
// a symmetry control.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_Lfo : public QV_AudioObject
{
public:
    // Messages sent through the object host (value: voice index or -1).
    static constexpr int32_t k_msgWrapped = 65;
    static constexpr int32_t k_msgHalfCycle = 66;
    // Messages from the voice circuit: first voice started, last voice ended.
    static constexpr int32_t k_msgVoicesStarted = 67;
    static constexpr int32_t k_msgVoicesEnded = 68;

    // Local parameter indices.
    enum : int32_t {
        k_pSync = 0,
        k_pRestart = 1,
        k_pWaveform = 2, // symmetry for the three-output form
        k_pPhase = 3,
        k_pValueMeter = 4,
        k_pPolarity = 5,
        k_pDelay = 6,
        k_pDepthModSource = 7,
        k_pDepthModDepth = 8,
        k_pRate = 9,
        k_pFreqModSource = 10,
        k_pFreqModDepth = 11,
        k_pDepth2Source = 12, // reachable, but in no table
        k_pDepth2Depth = 13,
    };

    // Restart modes of the per-voice and three-output forms.
    enum : int32_t {
        k_restartSync = 0,
        k_restartGate = 1,
        k_restartSingle = 2,
        k_restartRandom = 3,
    };

    // The parameter block.
    struct Params
    {
        int32_t sync;
        int32_t restart;
        int32_t waveform;
        float symmetry;    // percent
        float phaseOffset; // percent
        int32_t firstModBuffer;
        float valueMeter;
        int32_t polarity; // 0 bipolar, 1 positive
        float smoothing;  // 0 until computed
        uint8_t perVoice;
        uint8_t threeOutputs;
        uint8_t pad[2];
        float delay;         // percent
        float depthModDepth; // percent
        int32_t depthModSource;
        float rate;    // octaves
        float fmDepth; // octaves per unit
        int32_t fmSource;
        float depth2Depth;
        int32_t depth2Source;
        uint32_t lastSharedBlock;
        int32_t singleArmed;
        int32_t fadeCurve;
        float fadeTimeScale;
        float delayTimeScale;
        int32_t linearFadeTime;
    };

    // One voice record.
    struct Voice
    {
        double phase;
        float fade;
        uint32_t units; // 16-frame units since the voice started
        int32_t barCounter;
        float ramp;
        float velocity;
        float smoothed;
        float previousRandom;
        float currentRandom;
        int32_t halfFlag;
        int32_t resyncRequest;
        double phaseWithOffset;
        float triangle, square, random;
        float stored[48]; // the module's output values, shared in "single" mode
        uint64_t lastWrapBlock;
        uint64_t lastHalfBlock;
    };

    QV_Lfo(QV_ModuleOwner* owner, const char* name, int32_t perVoice, int32_t threeOutputs);
    ~QV_Lfo() override;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    bool isVoiceShared() override;
    void reset() override;
    void getModSourceName(int32_t n, QV_ModSourceRecord* record) override;
    void initProcessData(QV_ProcessBlock* pb) override;

    virtual void setRenderVariant(int32_t variant);
    virtual void setFadeCurve(int32_t curve);
    virtual void setFadeTimeScale(float scale);
    virtual void setDelayTimeScale(float scale);
    virtual void setLinearFadeTime(float setting);

    static void processSmoothed(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processPerValue(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processThreeOutputs(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // Cycles per quarter note of sync index 0..23; for negative indices the
    // free rate in hertz (-1 0.1 Hz, -2 1 Hz, -3 10 Hz).
    static double syncRate(int32_t sync);

    bool isPerVoice() const { return perVoice != 0; }
    bool hasThreeOutputs() const { return threeOutputs != 0; }
    int32_t getRenderVariant() const { return renderVariant; }
    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;

private:
    uint8_t perVoice = 0;
    uint8_t threeOutputs = 0;
    int32_t renderVariant = 0;
    int32_t fadeCurve = 0;
    float linearFadeTime = 0.0f;
    float fadeTimeScale = 1.0f;
    float delayTimeScale = 0.0f;
    // "Delay took" is logged once per completed fade after a wait.
    bool delayLogArmed = false;

    friend struct QV_LfoRender;
};
