// The snapshot equaliser's common body for NB bands: the parameter table
// (globals, then one group per snapshot), the parameter block and voice
// records, the response plot, voice starts and resets. The four-band and
// six-band modules add their table defaults, their EQ modes and their
// process functions.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ModuleOwner;

namespace QV_EqDesign {
struct PlotBuffer;
}

template <int NB>
class QV_SnapshotEq : public QV_AudioObject
{
public:
    ~QV_SnapshotEq() override;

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

protected:
    // What a band count's module brings.
    struct Variant
    {
        int32_t voiceDataSize;
        const params_Info* globals;          // the global records
        const params_Info* snapshotTemplate; // one snapshot's records
        const char* eqModeNames;             // 32-byte names
        int32_t eqModeCount;
        const char* wrongIdText; // printed for an unknown plot id
    };

    QV_SnapshotEq(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots, const Variant& variant);

    // The block function for an EQ mode (the mode word of the parameter block).
    virtual QV_ProcessFunction processFunctionFor(int32_t mode) = 0;
    // True when the mode's bands work in series, so the plot multiplies their
    // responses; parallel modes sum them.
    virtual bool plotsInSeries(int32_t mode) const = 0;

    int32_t channelCount = 2;
    int32_t snapshotCount = 1;

private:
    Variant variant;
    params_Info* table = nullptr;
    QV_EqDesign::PlotBuffer* plot = nullptr;
    float* plotFrequencies = nullptr;
    int32_t lastEqMode = 0;
};

extern template class QV_SnapshotEq<4>;
extern template class QV_SnapshotEq<6>;
