/*
 * Implements the part of the snapshot equaliser that does not depend on the band count,
 * instantiated for four and six bands. The constructor sizes the parameter table as the globals
 * plus one stride per snapshot, then allocates the table, the plot buffer and its frequency axis;
 * the destructor frees all three. The mode word of the parameter block drives two calls:
 * getProcessFunction, which asks the derived class for the block function, and getParameterData,
 * which chooses series or parallel plotting. Voice starts, resets and the plot are handed to the
 * design helpers.
 */
#include "dsp/QV_SnapshotEq.h"

#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "dsp/QV_EqDesign.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_NoteValues.h"

using namespace QV_EqDesign;

template <int NB>
QV_SnapshotEq<NB>::QV_SnapshotEq(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t snapshots,
                                 const Variant& variant_)
    : QV_AudioObject(owner, name), variant(variant_)
{
    using L = Layout<NB>;
    channelCount = channels;
    // At least one snapshot is kept. For example, six bands with 3 snapshots give 57 + 45 * 3 =
    // 192 parameters, while a count of 0 gives 57 + 45 = 102.
    snapshotCount = snapshots < 1 ? 1 : snapshots;
    const int32_t count = L::kGlobals + L::kSnapStride * snapshotCount;
    setupCounts(k_moduleAudio | k_moduleVoiceEvents | k_moduleSwitchable, count, channelCount, 0, 0);
    kindWord = 1;

    table = static_cast<params_Info*>(QV_MALLOC(sizeof(params_Info) * count, 16));
    buildModuleTable<NB>(table, snapshotCount, variant.globals, variant.snapshotTemplate);

    plot = static_cast<PlotBuffer*>(QV_MALLOC(sizeof(PlotBuffer), 16));
    std::memset(static_cast<void*>(plot), 0, sizeof(PlotBuffer));
    plot->kind = 2;
    plot->count = kPlotPoints;
    plotFrequencies = static_cast<float*>(QV_MALLOC(sizeof(float) * kPlotPoints, 16));
    fillPlotFrequencies(plotFrequencies);
}

template <int NB>
QV_SnapshotEq<NB>::~QV_SnapshotEq()
{
    QV_FREE(plot);
    QV_FREE(plotFrequencies);
    QV_FREE(table);
}

template <int NB>
int32_t QV_SnapshotEq<NB>::getVoiceDataSize()
{
    return variant.voiceDataSize;
}

template <int NB>
int32_t QV_SnapshotEq<NB>::getParameterDataSize()
{
    using L = Layout<NB>;
    // The size is four bytes per parameter word, matching the count given to setupCounts; the
    // six-band, three-snapshot case is 192 * 4 = 768 bytes.
    return 4 * (L::kGlobals + L::kSnapStride * snapshotCount);
}

template <int NB>
const params_Info* QV_SnapshotEq<NB>::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= numParameters) return nullptr;
    return &table[local];
}

template <int NB>
int32_t QV_SnapshotEq<NB>::getValueNames(int32_t local, const char** names)
{
    using L = Layout<NB>;
    const char* list = nullptr;
    int32_t count = 0;
    switch (local) {
    // The value lists sit at fixed offsets back from the end of the global section, so the same
    // cases hold for either band count.
    case L::kGlobals - 9:
        list = autoProceedModeNames();
        count = 3;
        break;
    case L::kGlobals - 8:
        list = QV_NoteValues::names()[0];
        count = QV_NoteValues::kCount;
        break;
    case L::kGlobals - 5:
        list = triggerNames();
        count = 33;
        break;
    case L::kGlobals - 1:
        list = variant.eqModeNames;
        count = variant.eqModeCount;
        break;
    default: return 0;
    }
    if (names) *names = list;
    return count;
}

template <int NB>
void* QV_SnapshotEq<NB>::getParameterPointer(int32_t local)
{
    const int word = Layout<NB>::wordOfParameter(local, snapshotCount);
    // A word of -2 is answered with the plot buffer instead of a word of the block; any other
    // negative word, or a missing block, gives null.
    if (word == -2) return plot;
    if (word < 0 || parameterBlock == nullptr) return nullptr;
    return static_cast<float*>(parameterBlock) + word;
}

template <int NB>
void* QV_SnapshotEq<NB>::getParameterData(int32_t id)
{
    if (id != 1) {
        QV_STD::debugPrint("%s", variant.wrongIdText);
        return nullptr;
    }
    const float* words = static_cast<const float*>(parameterBlock);
    const int32_t mode = words ? wordInt(words, Layout<NB>::kEqMode) : 0;
    return computePlot<NB>(*plot, plotFrequencies, owner, voiceData, voiceCount, voiceStride, plotsInSeries(mode));
}

template <int NB>
void QV_SnapshotEq<NB>::voiceEvent(int32_t* voice, int32_t* kind, float, float)
{
    if (voice == nullptr || kind == nullptr || *kind != 1) return;
    startVoice<NB>(voiceData, voiceCount, voiceStride, *voice, static_cast<const float*>(parameterBlock));
}

template <int NB>
QV_ProcessFunction QV_SnapshotEq<NB>::getProcessFunction(QV_ProcessBlock*)
{
    const float* words = static_cast<const float*>(parameterBlock);
    const int32_t mode = words ? wordInt(words, Layout<NB>::kEqMode) : 0;
    // Comparing with the last mode seen means a mode change asks the voices to recompute once, not
    // on every call.
    if (mode != lastEqMode) requestRecompute<NB>(voiceData, voiceCount, voiceStride);
    lastEqMode = mode;
    return processFunctionFor(mode);
}

template <int NB>
void QV_SnapshotEq<NB>::reset()
{
    resetVoices<NB>(voiceData, voiceCount, voiceStride);
}

template <int NB>
void QV_SnapshotEq<NB>::initProcessData(QV_ProcessBlock*)
{
    if (voiceData) voiceRecord<NB>(voiceData, 0, 0)->h.recompute = 1;
    // The snapshot count is stored as an integer word inside the parameter block, so code that
    // sees only the block also has the count.
    if (parameterBlock) static_cast<int32_t*>(parameterBlock)[Layout<NB>::kSnapshotCount] = snapshotCount;
}

template class QV_SnapshotEq<4>;
template class QV_SnapshotEq<6>;
