// Channel split: copies a stereo pair of the circuit's buffers onto another
// pair, opening a parallel path that a channel merge later mixes back.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_ChannelSplit : public QV_AudioObject
{
public:
    // The parameter block (32 bytes): no parameter fills the first six words.
    struct Params
    {
        int32_t unused[6];
        int32_t reserved; // 0
        int32_t channels; // copied from the module at set-up
    };
    static_assert(sizeof(Params) == 32);

    // The voice record (8 bytes); the processing ignores both flags.
    struct Voice
    {
        int32_t start;
        int32_t release;
    };
    static_assert(sizeof(Voice) == 8);

    QV_ChannelSplit(QV_ModuleOwner* owner, const char* name, int32_t channels);
    ~QV_ChannelSplit() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    void* getParameterPointer(int32_t local) override;
    void parameterChanged(int32_t* local, float* value, float* extra) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void reset() override;
    void initProcessData(QV_ProcessBlock* pb) override;

    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;

    using QV_AudioObject::process;
    static void process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
};
