// Step sequencer: a tempo-synced modulation source of 16 steps. It walks a
// loop of steps at a note-length rate and writes the current step's value
// (percent / 100), optionally gliding in from the previous step or out toward
// the next one, into one modulation buffer (one value per 4 frames). The
// output passes a two-pole smoother so hard steps do not click.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_StepSequencer : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 23;
    static constexpr int32_t kNumSteps = 16;

    // Local parameter indices.
    enum : int32_t {
        k_pSync = 0,
        k_pRestart = 1,
        k_pLoopStart = 2,
        k_pLoopLength = 3,
        k_pValueMeter = 4,
        k_pStep1 = 5, // .. k_pStep1 + 15
        k_pBlend = 21,
        k_pPhaseMeter = 22,
    };

    // The parameter block.
    struct Params
    {
        int32_t sync;       // note-value index
        int32_t restart;    // 0 off, r: re-align every r bar starts
        int32_t loopStart;  // 1..16
        int32_t loopLength; // 1..16
        int32_t firstModBuffer;
        float valueMeter;       // last value written
        float smoothing;        // two-pole coefficient, 0 until computed
        float steps[kNumSteps]; // percent
        float blend;            // percent; > 0 glide in, < 0 glide out
        float phaseMeter;       // position in steps, 0..16
    };
    static_assert(sizeof(Params) == 100);

    // The voice record (one).
    struct Voice
    {
        float position; // in steps
        int32_t barCounter;
        float ramp;
        float velocity;
        float output;
        int32_t current;
        int32_t next;
        int32_t previous;
    };
    static_assert(sizeof(Voice) == 32);

    QV_StepSequencer(QV_ModuleOwner* owner, const char* name);
    ~QV_StepSequencer() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void reset() override;
    void initProcessData(QV_ProcessBlock* pb) override;

    // The block function: 4 * count values from index 4 * start.
    using QV_AudioObject::process;
    static void process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // Steps per quarter note for sync indices 0..23; -1, -2, -3 are free
    // rates of 0.1, 1 and 10 steps per second (see isFreeRate).
    static double stepRate(int32_t sync);
    static bool isFreeRate(int32_t sync) { return sync < 0; }
    // 2 sin(2 pi 40 Hz * seconds per sample).
    static float smoothingCoefficient(double secondsPerSample);

    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;
};
