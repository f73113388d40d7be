// Tempo-synced stereo delay built from two modules that share one delay line.
// QV_SDelay reads the delayed left and right signals (each at its own note
// length) into its output pair; QV_SDelayWriteHead, placed later in the
// circuit, takes those delayed signals as its input, writes the dry signal
// plus feedback and crossfeed into the line through a DC blocker and an
// automatic loop gain, and mixes the delayed signal into the main signal.
// All parameters belong to the delay; the write head has none.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_SDelay : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 6;
    static constexpr int32_t kMaxWriteHeads = 16;
    static constexpr int32_t kSyncNames = 17;
    static constexpr int32_t kMinRate = 44100;
    // Seconds of line per side are 3; the line holds both sides.
    static constexpr int32_t kLineSecondsTimesSides = 6;
    // Reads stay this far behind the end of a half.
    static constexpr int32_t kDelayMargin = 64;

    enum : int32_t {
        k_pSyncLeft = 0,
        k_pSyncRight = 1,
        k_pFeedback = 2,
        k_pCrossfeed = 3,
        k_pMix = 4,
        k_pLed = 5,
    };

    // The parameter block (32 bytes).
    struct Params
    {
        int32_t syncLeft;
        int32_t syncRight;
        float feedback;  // percent
        float crossfeed; // percent
        float mix;       // percent
        int32_t allocatedRate;
        int32_t lineLength; // floats, both halves
        float led;
    };
    static_assert(sizeof(Params) == 32);

    // The voice record, shared with the write head.
    struct Voice
    {
        int32_t resetRequest;
        // Positions written since the loop restarted (0 .. filled-1), at most
        // half the line: the rest still holds an older signal and reads as
        // silence, so a restart never has to clear the line.
        int32_t filled;
        float* line;
        int32_t writePos;
        float dcLeftIn;
        float dcLeftOut;
        float dcRightIn;
        float dcRightOut;
        float level; // level estimate of what was written
        float loopGain;
    };
    static_assert(sizeof(Voice) == 48);

    QV_SDelay(QV_ModuleOwner* owner, const char* name);
    ~QV_SDelay() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void reset() override;
    int32_t getLinkedModules(QV_AudioObject*** list) override;
    void initProcessData(QV_ProcessBlock* pb) override;

    // Registers a write head so that it is switched together with the delay.
    // Returns the count before the call.
    virtual int32_t addWriteHead(QV_AudioObject* module);

    using QV_AudioObject::process;
    static void process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // Delay in samples for a note value at a tempo, limited to halfLength - 64.
    static int32_t delaySamples(int32_t sync, double sampleRate, double tempo, int32_t halfLength);

    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;
    int32_t getWriteHeadCount() const { return writeHeadCount; }

private:
    QV_AudioObject* writeHeads[kMaxWriteHeads] = {};
    int32_t writeHeadCount = 0;
};

class QV_SDelayWriteHead : public QV_AudioObject
{
public:
    struct Voice
    {
        QV_SDelay::Voice* delayVoice;
        int32_t restart; // set by set-up and voice starts; nothing reads it
    };
    struct Params
    {
        QV_SDelay::Params* delayParams;
    };

    QV_SDelayWriteHead(QV_SDelay* delay, QV_ModuleOwner* owner, const char* name);
    ~QV_SDelayWriteHead() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void initProcessData(QV_ProcessBlock* pb) override;

    using QV_AudioObject::process;
    static void process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    QV_SDelay* getDelay() const { return delay; }
    Voice* voice() const { return voiceAs<Voice>(0); }
    Params* params() const { return blockAs<Params>(); }

private:
    QV_SDelay* delay = nullptr;
};
