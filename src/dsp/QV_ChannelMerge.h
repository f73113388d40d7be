// Channel merge: mixes a stereo pair of the circuit's buffers back into
// another pair. The output pair's previous content is the dry path; the input
// pair is panned through one of the five pan laws and added with the mix
// amount. Gains glide linearly across each call so that changes of pan, mix,
// law or modulation never jump.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_ChannelMerge : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 5;

    // Local parameter indices.
    enum : int32_t {
        k_pPan = 0,
        k_pMix = 1,
        k_pPanMode = 2,
        k_pPanModDepth = 3,
        k_pPanModSource = 4,
    };

    // The parameter block (28 bytes).
    struct Params
    {
        float pan;         // -100..100
        float mix;         // percent
        int32_t panMode;   // pan law 0..4
        float panModDepth; // -100..100
        int32_t panModSource;
        int32_t reserved; // 0
        int32_t channels; // copied from the module at set-up
    };
    static_assert(sizeof(Params) == 28);

    // The voice record (24 bytes): current gains of the glide.
    struct Voice
    {
        int32_t restart; // set at set-up and by voice starts; the processing ignores it
        float ll, lr, rl, rr;
        float dry;
    };
    static_assert(sizeof(Voice) == 24);

    QV_ChannelMerge(QV_ModuleOwner* owner, const char* name, int32_t channels);
    ~QV_ChannelMerge() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void reset() override;
    void initProcessData(QV_ProcessBlock* pb) override;

    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;

    // The block function: input pair = entry's input buffer and the next,
    // output pair = entry's output buffer and the next.
    using QV_AudioObject::process;
    static void process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
};
