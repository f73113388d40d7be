// Per-voice filter of the instrument with six types in two families:
//  - "LP I" (12, 24, 36 dB low-pass): cookbook biquad sections at four times
//    the sample rate, a saturation stage, a fixed decimation filter, a DC
//    blocker and an automatic gain that holds the output level near the input;
//  - "II" (low-, band-, high-pass): two cascaded state-variable sections at
//    twice the sample rate with a soft band saturation and a level
//    compensation that grows with the resonance.
// The cutoff is a pitch with two frequency-modulation inputs and key follow;
// the "II" types are also modulated by the audio buffer after the filter's
// input. The module computes a magnitude and phase plot for the editor.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

class QV_RBJs : public QV_AudioObject
{
public:
    static constexpr int32_t kNumParameters = 15;
    static constexpr int32_t kMaxPlotPoints = 64; // the plot block holds at most 520 bytes
    static constexpr int32_t kPlotDataId = 16;

    enum : int32_t {
        k_pType = 0,
        k_pCutoff = 1,
        k_pResonance = 2,
        k_pDrive = 3,
        k_pGain = 4,
        k_pFm1 = 5,
        k_pFm1Source = 6,
        k_pFm2 = 7,
        k_pFm2Source = 8,
        k_pKeySource = 9,
        k_pKeyFollow = 10,
        k_pBias = 11,
        k_pClick = 12,
        k_pOscFm = 13,
        k_pPlot = 14,
    };

    enum : int32_t {
        k_typeLp12 = 0,
        k_typeLp24 = 1,
        k_typeLp36 = 2,
        k_typeLpII = 3,
        k_typeBpII = 4,
        k_typeHpII = 5,
    };

    // The parameter block (56 bytes).
    struct Params
    {
        int32_t type;
        float cutoff;    // pitch 0..150
        float resonance; // 0..100
        float drive;     // 0..100
        float gain;      // -100..100
        float fm1;
        int32_t fm1Source;
        float fm2;
        int32_t fm2Source;
        float keyFollow; // 0..100
        int32_t keySource;
        float bias;  // 0..100
        float click; // 0..100
        float oscFm; // -100..100
    };
    static_assert(sizeof(Params) == 56);

    // States of the "LP I" family (double precision). Sections are direct
    // form I: x1, x2 (previous inputs), y1, y2 (previous outputs).
    struct LpState
    {
        double coef[2][5]; // resonant and plain section: b0, b1, b2, a1, a2 (being interpolated)
        double section[2][4];
        double prevSection[4];   // 12 dB: the previous frame's section outputs
        double prevSaturated[4]; // 12 dB: the previous frame's saturated values
        double decimation[4];
        double dcIn, dcOut;       // DC blocker: previous input and output
        double gains[4];          // auto-gain history p0..p3
        double inLevel, outLevel; // smoothed input and output levels
    };

    // States of the "II" family (single precision).
    struct IIState
    {
        float low1, band1;
        float low2, band2;
        float in2;       // section 2's input: section 1's output of the previous frame
        float fmSmooth;  // smoothed sum of the modulating audio buffer
        float level;     // level follower of section 2's band
        float prevBand2; // section 2's band of the previous frame
    };

    // One voice record.
    struct Voice
    {
        int32_t resetRequest; // 0 none, 1 voice start or engine reset, 2 new process function
        // The biquad the editor plot shows for this voice: b0, b1, b2, a1, a2
        // of the current cutoff and resonance at the plain sample rate, and
        // a count of the calls that stored it (the plot tells a sounding
        // voice by it).
        float plot[5];
        uint32_t plotCalls;
        int32_t spare;
        union
        {
            LpState lp;
            IIState ii;
        };
    };

    // The storage of the "Mag-Phase Plot" parameter.
    struct PlotBlock
    {
        int32_t kind; // 2
        int32_t count;
        float values[2 * kMaxPlotPoints]; // count magnitudes, then count phases
    };
    static_assert(sizeof(PlotBlock) == 520);

    // plotPoints is held to 2..64.
    QV_RBJs(QV_ModuleOwner* owner, const char* name, int32_t plotPoints);
    ~QV_RBJs() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void* getParameterData(int32_t id) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    QV_LaneProcessFunction getLaneProcessFunction(QV_ProcessFunction scalar) override;
    void reset() override;
    void initProcessData(QV_ProcessBlock* pb) override;

    static void processLp12(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processLp24(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processLp36(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processLpII(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processBpII(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processHpII(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    Params* params() const { return blockAs<Params>(); }
    Voice* voice(int32_t v) const;
    int32_t getCurrentType() const { return currentType; }
    int32_t getPlotPoints() const { return plotPoints; }
    const float* getPlotFrequencies() const { return plotFrequencies; }
    const PlotBlock* getPlotBlock() const { return plot; }

private:
    PlotBlock* plot = nullptr;
    float* plotFrequencies = nullptr;
    int32_t plotPoints = kMaxPlotPoints;
    int32_t currentType = 0;
    // The voice and call count the last plot found, and when (steady clock,
    // ms) either last moved: a voice whose count stands still is silent, and
    // the plot shows the parameters instead.
    int32_t plotVoiceSeen = -1;
    uint32_t plotCallsSeen = 0;
    int64_t plotMovedAt = 0;
};
