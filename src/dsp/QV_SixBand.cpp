/*
 * Binds the generic snapshot equaliser to six bands. It builds the global and per-snapshot
 * parameter records once from a fixed default table. It passes them, the voice size and the single
 * mode name to the base constructor. Every block then goes through one stereo function that runs
 * the bands in series: a low shelf, four peaks, then a high shelf.
 */
#include "dsp/QV_SixBand.h"

#include <cstdio>
#include <cstring>

#include "core/QV_HotPath.h"
#include "core/QV_STD.h"
#include "dsp/QV_EqDesign.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_NoteValues.h"

using namespace QV_EqDesign;

namespace {

constexpr int NB = QV_SixBand::kBands;
using L = Layout<NB>;
// These checks tie the header's published counts and voice size to the layout the design helpers
// compute for six bands, so a mismatch on either side fails to compile instead of misplacing
// parameter words.
static_assert(L::kGlobals == QV_SixBand::kGlobalParameters);
static_assert(L::kSnapStride == QV_SixBand::kSnapshotParameters);
static_assert(sizeof(VoiceRecord<NB>) <= QV_SixBand::kVoiceDataSize);

constexpr TableDefaults<NB> kDefaults = {
    {0, 20, 40, 60, 80, 100}, {50, 25, 25, 50, 25, 50}, {10, 20, 40, 60, 80, 90}, {50, 25, 25, 25, 25, 50}, 0};

struct StaticTables
{
    params_Info globals[L::kGlobals];
    params_Info snapshotTemplate[L::kSnapStride];
    StaticTables()
    {
        buildGlobalRecords<NB>(globals, kDefaults);
        buildSnapshotTemplate<NB>(snapshotTemplate, kDefaults);
    }
};

// The tables come from a function-local static built on first use, so they exist before the
// constructor's initialiser list reads them, whatever order other statics are built in.
const StaticTables& tables()
{
    static const StaticTables t;
    return t;
}

const char eqModeNames[1][32] = {"LS-Peak-Peak-HS"};

constexpr BandType kShelving[NB] = {BandType::LowShelf, BandType::Peak, BandType::Peak,
                                    BandType::Peak,     BandType::Peak, BandType::HighShelf};

} // namespace

QV_SixBand::QV_SixBand(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots)
    : QV_SnapshotEq<6>(owner, name, channels, snapshots,
                       {kVoiceDataSize, tables().globals, tables().snapshotTemplate, eqModeNames[0], 1,
                        "QV_SixBand::getParameterData ( int id ) wrong id!!!|n"})
{}

// One EQ mode: the bands always work in series.
QV_ProcessFunction QV_SixBand::processFunctionFor(int32_t) { return &processStereoShelving; }

bool QV_SixBand::plotsInSeries(int32_t) const { return true; }

QV_HOT_PATH void QV_SixBand::processStereoShelving(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Serial>(s, c, e, pb, kShelving);
}
