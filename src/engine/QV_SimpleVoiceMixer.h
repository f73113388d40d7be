// The last module of a polyphonic voice chain. For each voice it takes the
// voice's audio from an internal buffer, shapes it with an amplitude source
// (VCA, usually an envelope), an optional amplitude modulation and an
// equal-power pan, adds it into a stereo pair of internal buffers that all
// voices share, clears its input, and marks the voice finished once it has
// gone silent so the voice circuit can free it.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_SimpleVoiceMixer : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 9;
    // A release fades over this many 16-frame blocks.
    static constexpr int32_t kReleaseBlocks = 28;

    // Local parameter indices.
    enum : int32_t {
        k_pPan = 0,
        k_pVolume = 1,
        k_pGate = 2,
        k_pVca = 3,
        k_pModSource = 4,
        k_pModDepth = 5,
        k_pPanSource = 6,
        k_pPanDepth = 7,
        k_pAttackSmooth = 8,
    };

    // The parameter block (13 words, 52 bytes).
    struct Params
    {
        float pan;         // -100..100
        float volume;      // 0..100
        int32_t gate;      // selector, not read by the processing
        int32_t vca;       // position in the alternate source list
        int32_t modSource; // modulation buffer
        float modDepth;    // -100..100
        int32_t panSource; // modulation buffer
        float panDepth;    // -100..100
        int32_t outputBuffer;
        int32_t channels;
        int32_t linkIndex;
        int32_t attackSmooth;
        int32_t depthAsPan;
    };
    static_assert(sizeof(Params) == 52);

    // One voice record (92 bytes).
    struct Voice
    {
        int32_t start; // set by a voice start; cleared after the next call
        float leftGain;
        float rightGain;
        float amplitude;
        int32_t releaseCountdown; // 16-frame blocks; 0 while no release runs
        float releaseLevel;
        float attackRamp;
        float released[16]; // VCA values after the release fade
    };
    static_assert(sizeof(Voice) == 92);

    QV_SimpleVoiceMixer(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t outputBuffer);
    ~QV_SimpleVoiceMixer() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void parameterChanged(int32_t* local, float* value, float* extra) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void reset() override;
    void initProcessData(QV_ProcessBlock* pb) override;

    // --- operations of its own ---
    // Reads the input at (entry's input buffer + index) and follows the
    // linked mixer's AttackSmooth; both reach the parameter block at the
    // next initProcessData.
    virtual void link(int32_t index, QV_SimpleVoiceMixer* mixer);
    virtual bool isUnlinked();
    virtual void* getLinkedParameterBlock();
    virtual int32_t getAttackSmooth();
    // With the flag set and no pan source, PanModDepth is the pan itself.
    virtual void setDepthAsPan(int32_t on);

    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;
    int32_t getOutputBuffer() const { return outputBuffer; }
    int32_t getLinkIndex() const { return linkIndex; }

    static void processMono(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processStereo(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

private:
    int32_t outputBuffer = 0;
    int32_t linkIndex = 0;
    QV_SimpleVoiceMixer* linkedMixer = nullptr;
    int32_t depthAsPan = 0;
};
