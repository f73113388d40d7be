// Envelope follower: turns the level of an audio signal into a modulation
// value 0..1 (one value per 4 frames). The stereo input is summed, attenuated,
// optionally band-limited, rectified and smoothed; then either followed with
// separate attack and release times above a threshold ("Follow") or used to
// drive a linear attack/release ramp ("AR Env"). The result can be mapped on a
// decibel curve.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_EnvelopeFollower : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 12;

    // Local parameter indices.
    enum : int32_t {
        k_pMode = 0,
        k_pAttenuation = 1,
        k_pAttack = 2,
        k_pRelease = 3,
        k_pInputMeter = 4,
        k_pThreshold = 5,
        k_pSmooth = 6,
        k_pLevel = 7,
        k_pFilterType = 8,
        k_pFilterCutoff = 9,
        k_pChannels = 10,
        k_pCurve = 11,
    };

    // The parameter block (56 bytes).
    struct Params
    {
        float attenuation; // dB
        float attack;      // 0..100
        float release;     // 0..100
        float threshold;   // dB
        int32_t unused;
        float smooth;     // 0..100
        float inputMeter; // dB
        int32_t filterType;
        float filterCutoff; // 0..100
        int32_t channels;
        int32_t mode;
        int32_t channelMode; // always 1
        int32_t firstModBuffer;
        int32_t curve;
    };
    static_assert(sizeof(Params) == 56);

    // One voice record (56 bytes).
    struct Voice
    {
        int32_t resetRequest;
        float output;
        float level; // last value written; storage of the "Levl" meter
        float detector;
        float z[4];   // two states per biquad section
        float cutoff; // the cutoff the coefficients were made for
        float b0, b1, b2, a1, a2;
    };
    static_assert(sizeof(Voice) == 56);

    // The per-call factors (gain, threshold, attack, release) and what they
    // were made from: kind of follower, the four settings, the rate. They
    // depend on no voice, so the module keeps one set (audio thread only).
    struct Factors
    {
        int32_t kind = -1;
        float key[4] = {};
        double rate = -1.0; // none yet
        float values[4] = {};
    };
    Factors factors;

    // channelMode: 1 summed stereo (2 behaves as 1 apart from its declared
    // counts), 0 the single-channel RMS follower.
    QV_EnvelopeFollower(QV_ModuleOwner* owner, const char* name, int32_t channelMode);
    ~QV_EnvelopeFollower() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void reset() override;
    void initProcessData(QV_ProcessBlock* pb) override;

    int32_t getChannelMode() const { return channelMode; }
    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v = 0) const;

    // The four block functions, chosen by channel mode and filter type.
    static void processPlain(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processFiltered(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processRms(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processRmsFiltered(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    static QV_ProcessFunction selectProcessFunction(int32_t channelMode, int32_t filterType);

    // Maps values 0..1 onto a decibel curve that runs from 0 at the threshold
    // to 1 at full level; values below the threshold become 0.
    static void applyDbCurve(float* values, int32_t count, float thresholdDb);

    // Biquad coefficients for a filter type (1 band-pass, 2 low-pass,
    // 3 high-pass) and cutoff 0..100. halfOmega selects the single-channel
    // variant (half the angle, band-pass damping for every type).
    static void makeCoefficients(Voice& v, int32_t filterType, float cutoff, double secondsPerSample, bool halfOmega);

private:
    int32_t channelMode = 1;
};
