// Six-band snapshot equaliser: the snapshot equaliser with six bands in series
// (low shelf, four peaks, high shelf) and a single EQ mode.
#pragma once

#include <cstdint>

#include "dsp/QV_SnapshotEq.h"

class QV_SixBand : public QV_SnapshotEq<6>
{
public:
    static constexpr int kBands = 6;
    static constexpr int kGlobalParameters = 57;
    static constexpr int kSnapshotParameters = 45;
    static constexpr int32_t kVoiceDataSize = 792;

    QV_SixBand(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots);

    // The one block function: two channels, six bands in series.
    static void processStereoShelving(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

protected:
    QV_ProcessFunction processFunctionFor(int32_t mode) override;
    bool plotsInSeries(int32_t mode) const override;
};
