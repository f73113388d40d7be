// Stereo state-variable filter. Its four responses (low-pass, band-pass,
// high-pass, notch) are mixed into the stereo output by a point on a circle:
// the angle picks which neighbouring responses sound (0 LP, 1 BP, 2 HP, 3 NC,
// 4 LP again), the radius how exclusively. Every response has its own gain,
// pan and pan law. The cutoff is an exponential pitch with two FM inputs, key
// follow and an input-driven auto FM; the filter runs three updates per
// sample with a soft nonlinearity and a drive.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_SVF : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 42;

    // Local parameter indices.
    enum : int32_t {
        k_pAngle = 0,
        k_pRadius = 1,
        k_pCutoff = 2,
        k_pResonance = 3,
        k_pDrive = 4,
        k_pFm1 = 5,
        k_pFm1Source = 6,
        k_pFm2 = 7,
        k_pFm2Source = 8,
        k_pKeySource = 9,
        k_pKeyFollow = 10,
        k_pResMod = 11,
        k_pResModSource = 12,
        k_pAutoFm = 13,
        k_pClick = 14,
        k_pPan = 15,  // 15..18: LP, BP, HP, NC
        k_pBase = 19, // 19..22: pan law of LP, BP, HP, NC
        k_pGain = 23, // 23..26: dB of LP, BP, HP, NC
        k_pAngleMod = 27,
        k_pAngleSource = 28,
        k_pRadiusMod = 29,
        k_pRadiusSource = 30,
        k_pPanMod = 31, // 31, 33, 35, 37: depth; the source follows each
        k_pAngleMeter = 39,
        k_pRadiusMeter = 40,
        k_pFilterType = 41,
    };

    // Response order used by every per-response array.
    static constexpr int32_t k_lp = 0;
    static constexpr int32_t k_bp = 1;
    static constexpr int32_t k_hp = 2;
    static constexpr int32_t k_nc = 3;

    struct PanMod
    {
        float depth;
        int32_t source;
    };

    // The parameter block (168 bytes).
    struct Params
    {
        float angle;
        float radius;
        float cutoff;
        float resonance;
        float drive;
        float fm1;
        int32_t fm1Source;
        float fm2;
        int32_t fm2Source;
        float resMod;
        int32_t resModSource;
        float keyFollow;
        int32_t keySource;
        float autoFm;
        float click;
        float pan[4];
        int32_t base[4];
        float gain[4];
        float angleMod;
        int32_t angleSource;
        float radiusMod;
        int32_t radiusSource;
        PanMod panMod[4];
        float angleMeter;
        float radiusMeter;
        int32_t filterType;
    };
    static_assert(sizeof(Params) == 168);

    // The one voice record (100 bytes).
    struct Voice
    {
        float lowL, bandL, lowR, bandR;
        float follower;
        float coefficient;
        float gains[16]; // per response: left-to-left, left-to-right, right-to-left, right-to-right
        float spare[2];
        int32_t resetRequest;
    };
    static_assert(sizeof(Voice) == 100);

    QV_SVF(QV_ModuleOwner* owner, const char* name);
    ~QV_SVF() override;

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

    // The block process function (the base's per-module call stays visible).
    using QV_AudioObject::process;
    static void process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    // Two filters in one pass, each in two lanes of one vector (their feedback
    // chains overlap), when the second reads nothing the first writes and
    // their outputs are apart.
    static bool processPair(int32_t start, int32_t count, QV_CircuitEntry* first, QV_CircuitEntry* second,
                            QV_ProcessBlock* pb);
    QV_PairProcessFunction getPairProcessFunction(QV_ProcessFunction scalar) override;

    // Mixing weight of each response for angle A (0..4) and radius r (0..1),
    // before the response gains.
    static void circleWeights(float angle, float radius, float weights[4]);
    // Damping from the resonance value (resonance plus its modulation).
    static float damping(float resonance);
    // Filter coefficient for pitch N (clamped to 24..160) at the given period.
    static float coefficientForPitch(float pitch, float secondsPerSample);
};
