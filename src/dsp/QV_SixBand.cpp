#include "dsp/QV_SixBand.h"

#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "dsp/QV_EqDesign.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_NoteValues.h"

using namespace QV_EqDesign;

namespace {

constexpr int NB = QV_SixBand::kBands;
using L = Layout<NB>;
static_assert(L::kGlobals == QV_SixBand::kGlobalParameters);
static_assert(L::kSnapStride == QV_SixBand::kSnapshotParameters);
static_assert(sizeof(VoiceRecord<NB>) <= QV_SixBand::kVoiceDataSize);

constexpr TableDefaults<NB> kDefaults = {
    {0, 20, 40, 60, 80, 100}, {50, 25, 25, 50, 25, 50}, {10, 20, 40, 60, 80, 90}, {50, 25, 25, 25, 25, 50}, 0};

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

constexpr BandType kShelving[NB] = {BandType::LowShelf, BandType::Peak, BandType::Peak,
                                    BandType::Peak,     BandType::Peak, BandType::HighShelf};

} // namespace

QV_SixBand::QV_SixBand(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots)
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

QV_SixBand::~QV_SixBand()
{
    QV_FREE(plot);
    QV_FREE(plotFrequencies);
    QV_FREE(table);
}

int32_t QV_SixBand::getVoiceDataSize() { return kVoiceDataSize; }

int32_t QV_SixBand::getParameterDataSize() { return 4 * (L::kGlobals + L::kSnapStride * snapshotCount); }

const params_Info* QV_SixBand::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= numParameters)
        return nullptr;
    return &table[local];
}

int32_t QV_SixBand::getValueNames(int32_t local, const char** names)
{
    static const char eqModeNames[1][32] = {"LS-Peak-Peak-HS"};
    const char* list = nullptr;
    int32_t count = 0;
    switch (local) {
    case L::kGlobals - 9: list = autoProceedModeNames(); count = 3; break;                      // 48
    case L::kGlobals - 8: list = QV_NoteValues::names()[0]; count = QV_NoteValues::kCount; break; // 49
    case L::kGlobals - 5: list = triggerNames(); count = 33; break;                              // 52
    case L::kGlobals - 1: list = eqModeNames[0]; count = 1; break;                               // 56
    default: return 0;
    }
    if (names)
        *names = list;
    return count;
}

void* QV_SixBand::getParameterPointer(int32_t local)
{
    const int word = L::wordOfParameter(local, snapshotCount);
    if (word == -2)
        return plot;
    if (word < 0 || parameterBlock == nullptr)
        return nullptr;
    return static_cast<float*>(parameterBlock) + word;
}

void* QV_SixBand::getParameterData(int32_t id)
{
    if (id != 1) {
        std::printf("QV_SixBand::getParameterData ( int id ) wrong id!!!|n");
        std::fflush(stdout);
        return nullptr;
    }
    return computePlot<NB>(*plot, plotFrequencies, owner, voiceData, voiceCount, voiceStride, true);
}

void QV_SixBand::voiceEvent(int32_t* voice, int32_t* kind, float, float)
{
    if (voice == nullptr || kind == nullptr || *kind != 1)
        return;
    startVoice<NB>(voiceData, voiceCount, voiceStride, *voice, static_cast<const float*>(parameterBlock));
}

QV_ProcessFunction QV_SixBand::getProcessFunction(QV_ProcessBlock*)
{
    const float* words = static_cast<const float*>(parameterBlock);
    const int32_t mode = words ? wordInt(words, L::kEqMode) : 0;
    if (mode != lastEqMode)
        requestRecompute<NB>(voiceData, voiceCount, voiceStride);
    lastEqMode = mode;
    return &processStereoShelving;
}

void QV_SixBand::reset() { resetVoices<NB>(voiceData, voiceCount, voiceStride); }

void QV_SixBand::initProcessData(QV_ProcessBlock*)
{
    if (voiceData)
        voiceRecord<NB>(voiceData, 0, 0)->h.recompute = 1;
    if (parameterBlock)
        static_cast<int32_t*>(parameterBlock)[L::kSnapshotCount] = snapshotCount;
}

void QV_SixBand::processStereoShelving(int32_t* s, int32_t* c, QV_CircuitEntry* e, QV_ProcessBlock* pb)
{
    processEntry<NB, 2, Arrangement::Serial>(s, c, e, pb, kShelving);
}
