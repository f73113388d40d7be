// Four-band snapshot equaliser: four filter bands whose settings come from a
// set of snapshots; a running snapshot position (morph, tempo-synced auto
// proceed, modulation) picks two neighbouring snapshots and blends them. Five
// EQ modes choose the band types and how the bands combine.
#pragma once

#include <cstdint>

#include "dsp/QV_SnapshotEq.h"

class QV_FourBand : public QV_SnapshotEq<4>
{
public:
    static constexpr int kBands = 4;
    static constexpr int kGlobalParameters = 43;
    static constexpr int kSnapshotParameters = 31;
    static constexpr int32_t kVoiceDataSize = 528;

    QV_FourBand(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots);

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

    // The one-channel serial modes (shelving, peaks) run voices in lanes.
    QV_LaneProcessFunction getLaneProcessFunction(QV_ProcessFunction scalar) override;

protected:
    QV_ProcessFunction processFunctionFor(int32_t mode) override;
    bool plotsInSeries(int32_t mode) const override;
};
