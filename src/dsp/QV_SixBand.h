// Six-band snapshot equaliser: the snapshot equaliser with six bands in series
// (low shelf, four peaks, high shelf) and a single EQ mode.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

namespace QV_EqDesign {
struct PlotBuffer;
}

class QV_SixBand : public QV_AudioObject
{
public:
    static constexpr int kBands = 6;
    static constexpr int kGlobalParameters = 57;
    static constexpr int kSnapshotParameters = 45;
    static constexpr int32_t kVoiceDataSize = 792;

    QV_SixBand(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots);
    ~QV_SixBand() override;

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

    // The one block function: two channels, six bands in series.
    static void processStereoShelving(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

private:
    int32_t channelCount = 2;
    int32_t snapshotCount = 1;
    params_Info* table = nullptr;
    QV_EqDesign::PlotBuffer* plot = nullptr;
    float* plotFrequencies = nullptr;
    int32_t lastEqMode = 0;
};
