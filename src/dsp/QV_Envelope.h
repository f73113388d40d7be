// Per-voice envelope generator of the instrument: a modulation source writing
// one value per 4 frames. Attack (or hold), decay, a sustain level that may
// keep falling or rising, and release, with curved or straight segments and
// velocity scaling. Note starts and ends arrive as voice events from the voice
// circuit. The envelope also reports through the activity flag of its
// modulation buffer whether it is still running, so that a voice whose
// envelope has finished can be ended.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_Envelope : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 8;

    // Local parameter indices.
    enum : int32_t {
        k_pMode = 0,
        k_pAttack = 1,
        k_pDecay = 2,
        k_pSustain = 3,
        k_pFallRise = 4,
        k_pRelease = 5,
        k_pVelocity = 6,
        k_pVelocitySource = 7,
    };

    // Stages of a voice.
    enum : int32_t {
        k_stageAttack = 0,
        k_stageDecay = 1,
        k_stageSustain = 2,
        k_stageRelease = 3,
        k_stageOff = 4,
        k_stageHold = 6,
    };

    // Voice event kinds the envelope answers.
    static constexpr int32_t k_eventNoteEnd = 0;
    static constexpr int32_t k_eventNoteStart = 1;

    // The parameter block (68 bytes).
    struct Params
    {
        float attack;   // 0..100
        float decay;    // 0..100
        float sustain;  // 0..100
        float fallRise; // -100..100
        float release;  // 0..100
        float velocity; // 0..100
        // Velocity and key scaling amounts of the times and the sustain. No
        // parameter reaches them; they are cleared at set-up.
        float amounts[8];
        int32_t mode;
        int32_t velocitySource;
        int32_t firstModBuffer;
    };
    static_assert(sizeof(Params) == 68);

    // One voice record (40 bytes).
    struct Voice
    {
        float velocityA; // note velocity, from the note start
        float key;       // note key value, from the note start
        float velocity;  // note velocity again: the one the level scaling reads
        float lastOutput;
        float time; // seconds into the stage
        float rate; // 1 / stage duration
        int32_t valuesLeft;
        int32_t stage;
        int32_t spare;
        float releaseStart;
    };
    static_assert(sizeof(Voice) == 40);

    QV_Envelope(QV_ModuleOwner* owner, const char* name);
    ~QV_Envelope() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void parameterChanged(int32_t* local, float* value, float* extra) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void getModSourceName(int32_t n, QV_ModSourceRecord* record) override;
    void initProcessData(QV_ProcessBlock* pb) override;

    static void processCurved(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processLinear(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // Values (one per 4 frames) a stage of the given seconds lasts, kept to 30 bits.
    static int32_t valueCount(double seconds, double sampleRate);

    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;
};
