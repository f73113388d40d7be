/*
 * Four-band snapshot EQ built on QV_SnapshotEq<4>. The parameter tables are built once from the
 * band layout and passed to the base class along with the five mode names. Each EQ mode maps to a
 * block function that runs the shared processEntry template with a fixed set of band types and a
 * serial, parallel or panned arrangement. The base class asks processFunctionFor for the block
 * function of the current mode, may swap a mono serial one for its lane version through
 * getLaneProcessFunction, and asks plotsInSeries how to draw the response.
 */
#include "dsp/QV_FourBand.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/QV_HotPath.h"
#include "core/QV_STD.h"
#include "dsp/QV_EqDesign.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_NoteValues.h"

using namespace QV_EqDesign;

namespace {

// These asserts tie the header's counts and voice size to the layout template, so a change to
// kBands or the tables fails to compile instead of overrunning records.
constexpr int NB = QV_FourBand::kBands;
using L = Layout<NB>;
static_assert(L::kGlobals == QV_FourBand::kGlobalParameters);
static_assert(L::kSnapStride == QV_FourBand::kSnapshotParameters);
static_assert(sizeof(VoiceRecord<NB>) <= QV_FourBand::kVoiceDataSize);

constexpr TableDefaults<NB> kDefaults = {{20, 40, 60, 80}, {50, 25, 25, 50}, {20, 40, 60, 80}, {50, 25, 25, 50}, 4};

// Filled once, on first use, from the band layout.
struct StaticTables
{
    params_Info globals[L::kGlobals];
    params_Info snapshotTemplate[L::kSnapStride];
    // Both tables are filled from the same defaults, so the global and snapshot records agree.
    StaticTables()
    {
        buildGlobalRecords<NB>(globals, kDefaults);
        buildSnapshotTemplate<NB>(snapshotTemplate, kDefaults);
    }
};

// A function-local static is built on the first call, which C++ makes thread-safe, and is then
// shared by every instance.
const StaticTables& tables()
{
    static const StaticTables t;
    return t;
}

// Five fixed 32-byte names laid end to end; the 5 passed next to them in the constructor is their
// count and must match.
const char* eqModeNames()
{
    static const char names[5][32] = {"LS-Peak-Peak-HS", "4 Peaks", "LP-BP-BP-HP", "4 Bandpasses", "Panned Bandpasses"};
    return names[0];
}

// Band types per mode; each block function below passes one of these into processEntry.
constexpr BandType kShelving[NB] = {BandType::LowShelf, BandType::Peak, BandType::Peak, BandType::HighShelf};
constexpr BandType kPeaks[NB] = {BandType::Peak, BandType::Peak, BandType::Peak, BandType::Peak};
constexpr BandType kLpBpBpHp[NB] = {BandType::LowPass, BandType::BandPass, BandType::BandPass, BandType::HighPass};
constexpr BandType kBandpasses[NB] = {BandType::BandPass, BandType::BandPass, BandType::BandPass, BandType::BandPass};

} // namespace

QV_FourBand::QV_FourBand(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots)
    : QV_SnapshotEq<4>(owner, name, channels, snapshots,
                       {kVoiceDataSize, tables().globals, tables().snapshotTemplate, eqModeNames(), 5,
                        "QV_FourBand::getParameterData ( int id ) wrong id!!!|n"})
{}

// Mono has no panned arrangement, so modes 3 and 4 both use the plain bandpasses, and any mode
// outside 1 to 4 falls back to shelving. Example: channels 1 with mode 4 gives
// processMonoBandpasses.
QV_ProcessFunction QV_FourBand::selectProcessFunction(int32_t channels, int32_t mode)
{
    if (channels == 1) {
        switch (mode) {
        case 1: return &processMonoPeaks;
        case 2: return &processMonoLpBpBpHp;
        case 3:
        case 4: return &processMonoBandpasses;
        default: return &processMonoShelving;
        }
    }
    if (channels == 2) {
        switch (mode) {
        case 1: return &processStereoPeaks;
        case 2: return &processStereoLpBpBpHp;
        case 3: return &processStereoBandpasses;
        case 4: return &processStereoPannedBandpasses;
        default: return &processStereoShelving;
        }
    }
    // Channel counts other than one and two get the stereo shelving function.
    return &processStereoShelving;
}

// Reads the channel count stored in the instance, so the static selector serves both this path and
// callers that have no instance.
QV_HOT_PATH QV_ProcessFunction QV_FourBand::processFunctionFor(int32_t mode)
{
    return selectProcessFunction(channelCount, mode);
}

namespace {

// Lane versions exist only for the two mono serial modes; they hand several voices' entries to the
// lane template with the same band types as the scalar functions.
void processMonoShelvingLanes(int32_t u, int32_t n, QV_CircuitEntry* const* e, QV_ProcessBlock* const* pbs, int32_t k)
{
    processEntryMonoSerialLanes<NB>(u, n, e, pbs, k, kShelving);
}

void processMonoPeaksLanes(int32_t u, int32_t n, QV_CircuitEntry* const* e, QV_ProcessBlock* const* pbs, int32_t k)
{
    processEntryMonoSerialLanes<NB>(u, n, e, pbs, k, kPeaks);
}

} // namespace

// Matches by function identity: only the two mono serial functions have a lane twin. Every other
// mode, including all stereo ones, gets nullptr and stays scalar.
QV_LaneProcessFunction QV_FourBand::getLaneProcessFunction(QV_ProcessFunction scalar)
{
    if (scalar == &processMonoShelving) return &processMonoShelvingLanes;
    if (scalar == &processMonoPeaks) return &processMonoPeaksLanes;
    return nullptr;
}

// Modes 0 and 1 are exactly the ones processed with Arrangement::Serial below.
bool QV_FourBand::plotsInSeries(int32_t mode) const { return mode == 0 || mode == 1; }

QV_HOT_PATH QV_SIMD_CLONES void QV_FourBand::processStereoShelving(int32_t* s, int32_t* c, QV_CircuitEntry* e,
                                                                   QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Serial>(s, c, e, pb, kShelving);
}

QV_HOT_PATH void QV_FourBand::processStereoPeaks(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Serial>(s, c, e, pb, kPeaks);
}

QV_HOT_PATH void QV_FourBand::processStereoLpBpBpHp(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Parallel>(s, c, e, pb, kLpBpBpHp);
}

QV_HOT_PATH void QV_FourBand::processStereoBandpasses(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Parallel>(s, c, e, pb, kBandpasses);
}

QV_HOT_PATH void QV_FourBand::processStereoPannedBandpasses(int32_t* s, int32_t* c, QV_CircuitEntry* e,
                                                            QV_ProcessBlock* pb)
{
    // Panned uses the same band types as the bandpasses and differs only in arrangement, which is
    // why mono maps mode 4 onto plain bandpasses.
    processEntry<NB, 2, Arrangement::Panned>(s, c, e, pb, kBandpasses);
}

// The mono functions mirror the stereo ones, with channel count 1 passed to the template.
QV_HOT_PATH void QV_FourBand::processMonoShelving(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 1, Arrangement::Serial>(s, c, e, pb, kShelving);
}

QV_HOT_PATH void QV_FourBand::processMonoPeaks(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 1, Arrangement::Serial>(s, c, e, pb, kPeaks);
}

QV_HOT_PATH void QV_FourBand::processMonoLpBpBpHp(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 1, Arrangement::Parallel>(s, c, e, pb, kLpBpBpHp);
}

QV_HOT_PATH void QV_FourBand::processMonoBandpasses(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 1, Arrangement::Parallel>(s, c, e, pb, kBandpasses);
}
