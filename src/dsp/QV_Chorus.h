// Stereo chorus: each channel is delayed by a short time that sweeps as a
// triangle around a centre delay, the two channels in opposite phase, with
// feedback and a wet/dry mix. The sweep needs no oscillator: one channel's
// read position runs a sample faster, the other's a sample slower, each time
// a fractional accumulator wraps, and the channels exchange roles when the
// offset passes the depth.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_Chorus : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 5;
    static constexpr int32_t kMinRate = 44100;

    enum : int32_t {
        k_pCenter = 0,
        k_pSpeed = 1,
        k_pDepth = 2,
        k_pFeedback = 3,
        k_pMix = 4,
    };

    // The parameter block (28 bytes).
    struct Params
    {
        float center;   // percent
        float speed;    // percent
        float depth;    // percent
        float feedback; // percent
        float mix;      // percent
        int32_t allocatedRate;
        int32_t lineLength; // floats, both halves
    };
    static_assert(sizeof(Params) == 28);

    // The voice record (32 bytes).
    struct Voice
    {
        int32_t resetRequest;
        // Frames written since the write position restarted, up to the wrap
        // (then every position holds this run's signal): a restart never has
        // to clear the line, the part not yet written reads as silence.
        int32_t written;
        float* line;
        int32_t writePos;
        float fraction;    // 0..1
        int32_t offset;    // samples
        int32_t exchanged; // 0 or 1
    };
    static_assert(sizeof(Voice) == 32);

    QV_Chorus(QV_ModuleOwner* owner, const char* name);
    ~QV_Chorus() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    void* getParameterPointer(int32_t local) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void reset() override;
    void initProcessData(QV_ProcessBlock* pb) override;

    static void process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;
};
