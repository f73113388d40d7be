// Four-band snapshot equaliser: four filter bands whose settings come from a
// set of snapshots; a running snapshot position (morph, tempo-synced auto
// proceed, modulation) picks two neighbouring snapshots and blends them. Five
// EQ modes choose the band types and how the bands combine.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

namespace QV_EqDesign {
struct PlotBuffer;
}

class QV_FourBand : public QV_AudioObject
{
public:
    static constexpr int kBands = 4;
    static constexpr int kGlobalParameters = 43;
    static constexpr int kSnapshotParameters = 31;
    static constexpr int32_t kVoiceDataSize = 528;

    QV_FourBand(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots);
    ~QV_FourBand() override;

    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void* getParameterData(int32_t id) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void reset() override;
    void initProcessData(QV_ProcessBlock* pb) override;

    int32_t getChannelCount() const { return channelCount; }
    int32_t getSnapshotCount() const { return snapshotCount; }
    const float* getPlotFrequencies() const { return plotFrequencies; }

    // The nine block functions, chosen by channel count and EQ mode.
    static void processStereoShelving(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processStereoPeaks(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processStereoLpBpBpHp(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processStereoBandpasses(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processStereoPannedBandpasses(int32_t* start, int32_t* count, QV_CircuitEntry* entry,
                                              QV_ProcessBlock* pb);
    static void processMonoShelving(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processMonoPeaks(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processMonoLpBpBpHp(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processMonoBandpasses(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // The process function for a channel count and EQ mode.
    static QV_ProcessFunction selectProcessFunction(int32_t channels, int32_t mode);

private:
    int32_t channelCount = 2;
    int32_t snapshotCount = 1;
    params_Info* table = nullptr;
    QV_EqDesign::PlotBuffer* plot = nullptr;
    float* plotFrequencies = nullptr;
    int32_t lastEqMode = 0;
};
