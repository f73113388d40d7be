#include "dsp/QV_FourBand.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/QV_STD.h"
#include "dsp/QV_EqDesign.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_NoteValues.h"

using namespace QV_EqDesign;

namespace {

constexpr int NB = QV_FourBand::kBands;
using L = Layout<NB>;
static_assert(L::kGlobals == QV_FourBand::kGlobalParameters);
static_assert(L::kSnapStride == QV_FourBand::kSnapshotParameters);
static_assert(sizeof(VoiceRecord<NB>) <= QV_FourBand::kVoiceDataSize);

constexpr TableDefaults<NB> kDefaults = {
    {20, 40, 60, 80}, {50, 25, 25, 50}, {20, 40, 60, 80}, {50, 25, 25, 50}, 4};

// Filled once, on first use, from the band layout.
struct StaticTables {
    params_Info globals[L::kGlobals];
    params_Info snapshotTemplate[L::kSnapStride];
    StaticTables()
    {
        buildGlobalRecords<NB>(globals, kDefaults);
        buildSnapshotTemplate<NB>(snapshotTemplate, kDefaults);
    }
};

const StaticTables& tables()
{
    static const StaticTables t;
    return t;
}

const char* eqModeNames()
{
    static const char names[5][32] = {"LS-Peak-Peak-HS", "4 Peaks", "LP-BP-BP-HP", "4 Bandpasses",
                                      "Panned Bandpasses"};
    return names[0];
}

constexpr BandType kShelving[NB] = {BandType::LowShelf, BandType::Peak, BandType::Peak, BandType::HighShelf};
constexpr BandType kPeaks[NB] = {BandType::Peak, BandType::Peak, BandType::Peak, BandType::Peak};
constexpr BandType kLpBpBpHp[NB] = {BandType::LowPass, BandType::BandPass, BandType::BandPass, BandType::HighPass};
constexpr BandType kBandpasses[NB] = {BandType::BandPass, BandType::BandPass, BandType::BandPass,
                                      BandType::BandPass};

} // namespace

QV_FourBand::QV_FourBand(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots)
    : QV_AudioObject(owner, name)
{
    channelCount = channels;
    snapshotCount = snapshots < 1 ? 1 : snapshots;
    const int32_t count = L::kGlobals + L::kSnapStride * snapshotCount;
    setupCounts(0x1040010, count, channelCount, 0, 0);
    kindWord = 1;

    table = static_cast<params_Info*>(QV_MALLOC(sizeof(params_Info) * count, 16));
    buildModuleTable<NB>(table, snapshotCount, tables().globals, tables().snapshotTemplate);

    plot = static_cast<PlotBuffer*>(QV_MALLOC(sizeof(PlotBuffer), 16));
    std::memset(static_cast<void*>(plot), 0, sizeof(PlotBuffer));
    plot->kind = 2;
    plot->count = kPlotPoints;
    plotFrequencies = static_cast<float*>(QV_MALLOC(sizeof(float) * kPlotPoints, 16));
    fillPlotFrequencies(plotFrequencies);
}

QV_FourBand::~QV_FourBand()
{
    QV_FREE(plot);
    QV_FREE(plotFrequencies);
    QV_FREE(table);
}

int32_t QV_FourBand::getVoiceDataSize() { return kVoiceDataSize; }

int32_t QV_FourBand::getParameterDataSize() { return 4 * (L::kGlobals + L::kSnapStride * snapshotCount); }

const params_Info* QV_FourBand::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= numParameters)
        return nullptr;
    return &table[local];
}

int32_t QV_FourBand::getValueNames(int32_t local, const char** names)
{
    const char* list = nullptr;
    int32_t count = 0;
    switch (local) {
    case L::kGlobals - 9: list = autoProceedModeNames(); count = 3; break;                      // 34
    case L::kGlobals - 8: list = QV_NoteValues::names()[0]; count = QV_NoteValues::kCount; break; // 35
    case L::kGlobals - 5: list = triggerNames(); count = 33; break;                              // 38
    case L::kGlobals - 1: list = eqModeNames(); count = 5; break;                                // 42
    default: return 0;
    }
    if (names)
        *names = list;
    return count;
}

void* QV_FourBand::getParameterPointer(int32_t local)
{
    const int word = L::wordOfParameter(local, snapshotCount);
    if (word == -2)
        return plot;
    if (word < 0 || parameterBlock == nullptr)
        return nullptr;
    return static_cast<float*>(parameterBlock) + word;
}

void* QV_FourBand::getParameterData(int32_t id)
{
    if (id != 1) {
        std::printf("QV_FourBand::getParameterData ( int id ) wrong id!!!|n");
        std::fflush(stdout);
        return nullptr;
    }
    const float* words = static_cast<const float*>(parameterBlock);
    const int32_t mode = words ? wordInt(words, L::kEqMode) : 0;
    return computePlot<NB>(*plot, plotFrequencies, owner, voiceData, voiceCount, voiceStride, mode == 0 || mode == 1);
}

void QV_FourBand::voiceEvent(int32_t* voice, int32_t* kind, float, float)
{
    if (voice == nullptr || kind == nullptr || *kind != 1)
        return;
    startVoice<NB>(voiceData, voiceCount, voiceStride, *voice, static_cast<const float*>(parameterBlock));
}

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
    return &processStereoShelving;
}

QV_ProcessFunction QV_FourBand::getProcessFunction(QV_ProcessBlock*)
{
    const float* words = static_cast<const float*>(parameterBlock);
    const int32_t mode = words ? wordInt(words, L::kEqMode) : 0;
    if (mode != lastEqMode)
        requestRecompute<NB>(voiceData, voiceCount, voiceStride);
    lastEqMode = mode;
    return selectProcessFunction(channelCount, mode);
}

void QV_FourBand::reset() { resetVoices<NB>(voiceData, voiceCount, voiceStride); }

void QV_FourBand::initProcessData(QV_ProcessBlock*)
{
    if (voiceData)
        voiceRecord<NB>(voiceData, 0, 0)->h.recompute = 1;
    if (parameterBlock)
        static_cast<int32_t*>(parameterBlock)[L::kSnapshotCount] = snapshotCount;
}

void QV_FourBand::processStereoShelving(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Serial>(s, c, e, pb, kShelving);
}

void QV_FourBand::processStereoPeaks(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Serial>(s, c, e, pb, kPeaks);
}

void QV_FourBand::processStereoLpBpBpHp(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Parallel>(s, c, e, pb, kLpBpBpHp);
}

void QV_FourBand::processStereoBandpasses(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Parallel>(s, c, e, pb, kBandpasses);
}

void QV_FourBand::processStereoPannedBandpasses(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Panned>(s, c, e, pb, kBandpasses);
}

void QV_FourBand::processMonoShelving(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 1, Arrangement::Serial>(s, c, e, pb, kShelving);
}

void QV_FourBand::processMonoPeaks(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 1, Arrangement::Serial>(s, c, e, pb, kPeaks);
}

void QV_FourBand::processMonoLpBpBpHp(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 1, Arrangement::Parallel>(s, c, e, pb, kLpBpBpHp);
}

void QV_FourBand::processMonoBandpasses(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 1, Arrangement::Parallel>(s, c, e, pb, kBandpasses);
}
