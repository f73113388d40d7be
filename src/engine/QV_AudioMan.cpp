// Construction, initialisation and destruction of the engine; instance
// records; host callback, timer thread and latency; audio preferences; state
// and presets; file set-up and preference loading; bypass delay lines.
// Pages, MIDI learn and MIDI programs live in QV_AudioMan_Midi.cpp.
#include "engine/QV_AudioMan.h"
#include "engine/QV_AudioMan_Shared.h"
#include "params/CustomParamTable.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "core/QV_ObjectHost.h"
#include "core/QV_Path.h"
#include "core/QV_STD.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_InterComObject.h"
#include "engine/QV_PreferencesAudio.h"
#include "params/QV_ViewManLink.h"
#include "files/QV_FilesystemFactory.h"
#include "files/QV_PreferencesView.h"
#include "files/QV_VirtualFile.h"
#include "module/QV_CircuitObject.h"
#include "module/QV_RealFFT.h"
#include "module/QV_StopWatch.h"
#include "params/MidiAssignMap.h"
#include "engine/sampleDelay.h"
#include "params/QV_PresetAdapter.h"
#include "params/QV_PresetOrigin.h"
#include "platform/os/QV_OsFiles.h"
#include "core/QV_HotPath.h"

namespace {

// Once it has fired, the render watchdog stays quiet for the process.
std::atomic<bool> g_renderWatchdog{true};

// The host integration's plug-in definition table (records until a zero code).
std::atomic<const PlugDef*> g_plugDefs{nullptr};

// Rounds an address up to the next multiple of 16. Address 35 becomes (35 + 15) & ~15 = 48, and 48
// stays 48.
char* alignUp16(char* p) { return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15)); }


} // namespace

using namespace QV_AudioManShared;

// initialize walks this table to set isInstrument, stopping at the record whose edition code is
// zero.
void QV_AudioMan::setPlugDefTable(const PlugDef* table) { g_plugDefs.store(table); }

// Re-enables the one-shot render alert that timerTick disarms after it fires.
void QV_AudioMan::rearmRenderWatchdog() { g_renderWatchdog.store(true); }

// ===========================================================================
// Construction and destruction
// ===========================================================================

QV_AudioMan::QV_AudioMan(QV_ObjectHost* host, int32_t numAudioBuffers_, int32_t numMatrixSlots_)
    : QV_Object(), numAudioBuffers(numAudioBuffers_), numMatrixSlots(numMatrixSlots_),
      randomState((uint64_t(5687865u) << 32) | uint64_t(65107134u))
{
    // The destructor, initialize and setEditionCode take the same recursive process lock, so the
    // instance records are never changed by two engines at once.
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
    nextReceiver = nullptr;

    QV_STD::debugPrint("Win64");
    for (int32_t& p : midiLearnParams) p = -1;

    messageMask = 1;
    // Without a host, the engine makes its own object host, names it and owns it; the destructor
    // deletes it only in that case.
    if (host) {
        setHost(host);
    } else {
        objectHost = new QV_ObjectHost(100);
        ownsObjectHost = true;
        setHost(objectHost);
        objectHost->setName("AudioHost");
    }
    // When a host was passed, objectHost falls back to it, so addModule and initialize have a host
    // to hand to modules.
    if (!objectHost) objectHost = host;

    for (QV_PresetAdapter*& a : presetAdapters) a = nullptr;
    fftTimeBuffer = static_cast<float*>(QV_MALLOC(k_fftBufferFloats * sizeof(float), 16));
    fftSpectrumBuffer = static_cast<float*>(QV_MALLOC(k_fftBufferFloats * sizeof(float), 16));
    if (fftSpectrumBuffer) std::memset(fftSpectrumBuffer, 0, k_fftBufferFloats * sizeof(float));
    // fft[0] to fft[6] double in size from 256 to 16384 (256 << 6); for example, i = 3 gives 2048,
    // and fft[7] is a second 2048-point transform.
    for (int32_t i = 0; i < 7; ++i) fft[i] = new QV_RealFFT(256 << i);
    fft[7] = new QV_RealFFT(2048);

    // The record is zeroed before the defaults are written, so unnamed fields start at zero; an
    // edition constructor overwrites the names afterwards.
    std::memset(&pluginInfo, 0, sizeof(pluginInfo));
    QV_STD::copyText(pluginInfo.title, sizeof(pluginInfo.title), k_defaultPluginName);
    QV_STD::copyText(pluginInfo.makerCode, sizeof(pluginInfo.makerCode), "tessik");
    QV_STD::copyText(pluginInfo.componentName, sizeof(pluginInfo.componentName), "QV_PluginComponent");
    QV_STD::copyText(pluginInfo.pluginName, sizeof(pluginInfo.pluginName), k_defaultPluginName);
    pluginInfo.inputsDeclared = 1;
    pluginInfo.outputsDeclared = 1;
    pluginInfo.numChannels = 2;
    pluginInfo.reportedLatency = 16;
    QV_STD::copyText(hostName, sizeof(hostName), "unknown");
    QV_STD::copyText(apiName, sizeof(apiName), "unknown");

    // Every host channel starts with silent meters, no bypass delay and an unassigned input and
    // output map (-1).
    for (int32_t i = 0; i < k_maxHostChannels; ++i) {
        inputRms[i] = inputPeak[i] = outputRms[i] = outputPeak[i] = 0.0f;
        bypassDelays[i] = nullptr;
        inputMap[i] = outputMap[i] = -1;
        channelPan[i] = 0.0f;
    }
    for (int32_t& p : audioPreferences) p = 0;
    // The time buffer starts as a unit impulse: every sample is zero except the first, which is 1.
    if (fftTimeBuffer) {
        std::memset(fftTimeBuffer, 0, k_fftBufferFloats * sizeof(float));
        fftTimeBuffer[0] = 1.0f;
    }
}

void QV_AudioMan::stopTimerThread()
{
    // The thread takes timerLock on every tick, so the lock must not be held
    // while waiting for it to end.
    if (audioTimerThread.joinable()) {
        audioTimerThread.interrupt();
        audioTimerThread.join();
        if (audioTimerThread.joinable()) QV_STD::debugPrint("if(audioTimerThread.joinable()) taken");
    } else {
        QV_STD::debugPrint("THREAD WAS DEAD");
    }
    // Marks the thread as handled so that the destructor does not repeat the interrupt and join.
    timerThreadStopped = true;
}

QV_AudioMan::~QV_AudioMan()
{
    // The timer thread calls this object's timerTick, so it must end before any member is freed.
    if (!timerThreadStopped) stopTimerThread();
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());

    delete stopWatch;
    stopWatch = nullptr;
    for (sampleDelay*& d : bypassDelays) {
        delete d;
        d = nullptr;
    }
    delete rootCircuit; // owns every module, the parameter manager and the messenger
    rootCircuit = nullptr;
    // These pointed into the tree just deleted; clearing them keeps later reads from reaching
    // freed modules.
    paraMan = nullptr;
    parameterInterface = nullptr;
    messenger = nullptr;
    nextReceiver = nullptr;

    if (moduleEntries) QV_FREE(moduleEntries);
    if (moduleTable) QV_FREE(moduleTable);
    if (processMemory) QV_FREE(processMemory);
    moduleEntries = nullptr;
    moduleTable = nullptr;
    processMemory = nullptr;
    processBlock_ = nullptr;
    // Only the areas marked as owned are freed, and area 0 is skipped.
    for (int32_t i = 1; i < k_fftWorkAreas; ++i) {
        FFTWorkArea& a = fftAreas[i];
        if (!a.owned) continue;
        delete a.transform;
        if (a.time) QV_FREE(a.time);
        if (a.spectrum) QV_FREE(a.spectrum);
    }
    if (fftTimeBuffer) QV_FREE(fftTimeBuffer);
    if (fftSpectrumBuffer) QV_FREE(fftSpectrumBuffer);
    for (QV_RealFFT*& f : fft) {
        delete f;
        f = nullptr;
    }

    // Lowers the edition's count without going below zero; when the last instance goes (count 1 to
    // 0), it logs whether preferences are still attached to the record.
    if (QV_InstanceRec* rec = QV_InstanceRecs::find(editionCode)) {
        const int32_t before = rec->instanceCount;
        if (rec->instanceCount > 0) --rec->instanceCount;
        if (before == 1) QV_STD::debugPrint("QV_InstanceRecs[ i ].preferences == NULL: %d", rec->preferences ? 0 : 1);
    }

    for (QV_PresetAdapter*& a : presetAdapters) {
        delete a;
        a = nullptr;
    }
    // The object host is released last, after the module tree that used it is gone.
    if (getHost()) getHost()->unregisterObject(this);
    host = nullptr;
    if (ownsObjectHost) delete objectHost;
    objectHost = nullptr;
    filesystem.reset();
}

// ===========================================================================
// Initialisation
// ===========================================================================

void QV_AudioMan::addModule(QV_AudioObject* module)
{
    // A null module is ignored. The root circuit is made on the first call, with
    // pluginInfo.numChannels channels, so the channel count must be set before any module is
    // added.
    if (!module) return;
    if (!rootCircuit) {
        rootCircuit = new QV_CircuitObject(this, "main: Main Loop Circuit", pluginInfo.numChannels, 0);
        rootCircuit->setHost(objectHost);
    }
    rootCircuit->addChild(module);
    module->setHost(objectHost);
}

void QV_AudioMan::initialize()
{
    // Creating an instance reads the edition's files (the MIDI map, the
    // preferences): held elsewhere, they are waited for about
    // QV_OsFiles::kLockWaitMilliseconds in all, not that long per file.
    QV_OsFiles::WaitBudget waitBudget;
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
    // initState moves from 0 to 1 to 2; a second call is logged and returns, and callHost reaches
    // the host only at 2.
    if (initState.load() != 0) {
        QV_STD::debugPrint("QV_AudioMan::initialize called twice");
        return;
    }
    initState = 1;

    // The parameter manager is the root's first child, and the messenger sits under it; both exist
    // before the edition's createModules runs.
    paraMan = new QV_ParaMan(this, paraManXYAxes, paraManTargetsPerAxis, numMatrixSlots);
    addModule(paraMan);
    parameterInterface = paraMan;

    messenger = new QV_InterComObject(this, "iCom", 64, 512);
    paraMan->addChild(messenger);
    messenger->setHost(objectHost);

    createModules();

    // Each counter goes through the module tree by message and comes back filled. Buffers and
    // sources start at 1, indexed modules at 0.
    numModBuffers = 1;
    sendMessage(0, k_msgCountModBuffers, 0, &numModBuffers);
    numModSources = 1;
    sendMessage(0, k_msgCountModSources, 0, &numModSources);
    numIndexedModules = 0;
    sendMessage(0, k_msgCountCircuits, 0, &numIndexedModules);

    const int32_t K = pluginInfo.numChannels;
    const int32_t B = numAudioBuffers;
    const int32_t M = numMatrixSlots;
    const int32_t S = numModBuffers;
    const int32_t T = numIndexedModules;
    const int32_t V = rootCircuit->getSubtreeVoiceSize();
    const int32_t P = rootCircuit->getSubtreeParameterSize();
    const int32_t R = static_cast<int32_t>(sizeof(QV_ProcessBlock));
    // All per-instance process memory comes from one block. With the six-band edition's values
    // (K=2, B=6, M=0, S=1, T=0), it is (0 + 28 * 4) * 64 = 7168 bytes, plus R, 68, V, P and 256.
    processMemorySize = (M + (11 * K + B) * 4) * 64 + R + 68 * S + 8 * T * M + 12 * T + V + P + 256;

    processMemory = QV_MALLOC(static_cast<size_t>(processMemorySize), 16);
    std::memset(processMemory, 0, static_cast<size_t>(processMemorySize));
    // The block record sits at the first 16-byte boundary of the zeroed memory.
    char* cursor = alignUp16(static_cast<char*>(processMemory));
    QV_ProcessBlock* pb = reinterpret_cast<QV_ProcessBlock*>(cursor);
    processBlock_ = pb;
    pb->version = pluginInfo.version;
    pb->preference4 = 2;
    pb->initThree = 3;
    // The record is followed by 16-byte aligned areas; the formula's spare
    // bytes cover the padding.
    cursor = alignUp16(cursor + R);

    pb->modBuffers = reinterpret_cast<float*>(cursor);
    // Each modulation buffer takes k_modValuesPerBuffer floats.
    cursor += static_cast<size_t>(S) * k_modValuesPerBuffer * sizeof(float);
    pb->numModBuffers = numModBuffers;
    pb->numModSources = numModSources;

    const size_t bufferBytes = k_bufferFrames * sizeof(float);
    // The buffer areas follow in order: 3K carry buffers, K+B audio buffers, then 4K auxiliary
    // buffers, each k_bufferFrames floats long.
    carryBase = reinterpret_cast<float*>(cursor);
    cursor += 3 * static_cast<size_t>(K) * bufferBytes;
    pb->audioBuffers = reinterpret_cast<float*>(cursor);
    pb->numAudioBuffers = B;
    cursor += static_cast<size_t>(K + B) * bufferBytes;
    pb->auxBuffers = reinterpret_cast<float*>(cursor);
    cursor += 4 * static_cast<size_t>(K) * bufferBytes;

    pb->matrixSlots = reinterpret_cast<QV_MatrixSlot*>(cursor);
    pb->numMatrixSlots = M;
    cursor += static_cast<size_t>(M) * sizeof(QV_MatrixSlot);
    // Hands out consecutive int arrays from the cursor. The five per-module arrays take 3T + 2TM
    // ints, which are the 12T and 8TM bytes of the size formula.
    auto takeInts = [&cursor](size_t n) {
        int32_t* p = reinterpret_cast<int32_t*>(cursor);
        cursor += n * sizeof(int32_t);
        return p;
    };
    pb->indexedModules = takeInts(static_cast<size_t>(T));
    pb->matrixApplyCount = takeInts(static_cast<size_t>(T));
    pb->matrixApplyList = takeInts(static_cast<size_t>(T) * static_cast<size_t>(M));
    pb->matrixRestoreCount = takeInts(static_cast<size_t>(T));
    pb->matrixRestoreList = takeInts(static_cast<size_t>(T) * static_cast<size_t>(M));
    pb->numIndexedModules = T;
    pb->modBufferInts = takeInts(static_cast<size_t>(S));
    // The latest value of each modulation buffer lives in the room the size
    // formula keeps beyond the carry, audio and second areas (768 bytes per
    // channel); circuits do without it when it does not fit.
    if (static_cast<int64_t>(S) * 4 <= 768 * static_cast<int64_t>(K)) {
        pb->latestModValues = reinterpret_cast<float*>(cursor);
        cursor += static_cast<size_t>(S) * sizeof(float);
    }
    // Points at the engine's own pan array, not into the process memory.
    pb->channelPan = channelPan;

    cursor = alignUp16(cursor);
    char* parameterCursor = cursor;
    // Voice data starts P & ~3 bytes after the parameter data; assignProcessMemory moves both
    // cursors as each module takes its share.
    char* voiceCursor = cursor + (P & ~3);
    rootCircuit->assignProcessMemory(&voiceCursor, &parameterCursor, pb);

    int32_t moduleCount = 0;
    sendMessage(0, k_msgModuleIndex, 0, &moduleCount);
    pb->numModules = moduleCount;
    moduleTableSize = moduleCount;
    // At least one entry is allocated even when no module answers, so the table is never
    // zero-sized.
    moduleTable = static_cast<QV_AudioObject**>(
        QV_MALLOC(static_cast<size_t>(std::max(moduleCount, 1)) * sizeof(QV_AudioObject*), 16));
    std::memset(moduleTable, 0, static_cast<size_t>(std::max(moduleCount, 1)) * sizeof(QV_AudioObject*));
    sendMessage(0, k_msgModuleTable, 0, moduleTable);
    pb->modules = moduleTable;

    // The circuit appends each MIDI receiver through the tail pointer, so the chain starts at
    // nextReceiver, which the block also gets as its head.
    QV_MidiEventChain** midiTail = &nextReceiver;
    rootCircuit->collectMidiReceivers(midiTail);
    QV_AudioObject** voiceTail = &voiceEventHead;
    rootCircuit->collectVoiceEventReceivers(voiceTail);
    pb->midiChainHead = nextReceiver;
    pb->voiceEventHead = voiceEventHead;

    numModules = 0;
    // Each reply arrives in receiveMessage as k_msgModuleCount and raises numModules by one.
    sendMessage(k_moduleDefault, k_msgReplyRequest, k_msgModuleCount, nullptr);
    // Message 3 writes each entry at its module index, and indices count
    // every module, so the table holds at least that many entries.
    const int32_t entryCount = std::max(std::max(numModules, moduleCount), 1);
    moduleEntries =
        static_cast<QV_ModuleEntry*>(QV_MALLOC(static_cast<size_t>(entryCount) * sizeof(QV_ModuleEntry), 16));
    std::memset(moduleEntries, 0, static_cast<size_t>(entryCount) * sizeof(QV_ModuleEntry));
    sendMessage(k_moduleDefault, k_msgModuleEntries, 0, moduleEntries);

    // The transport starts at 120 beats per minute, four quarters per bar, at position zero.
    pb->songPosition = 0.0;
    pb->lastHostPosition = 0.0;
    pb->quartersPerBar = 4.0f;
    pb->tempo = 120.0;
    pb->barStart = 0.0;

    sendMessage(k_moduleDefault, k_msgCircuitTable, 0, pb->indexedModules);

    // The parameter table needs the block, and the modules are initialised and reset only after
    // all memory is assigned.
    paraMan->buildParameterTable(pb);
    rootCircuit->initializeAll();
    rootCircuit->resetAll();

    // The preferences come from a pool keyed by the plug-in identity and are stored in the
    // edition's instance record.
    if (QV_InstanceRec* rec = getInstanceRec()) rec->preferences = QV_PreferencesAudio::getPoolInstance(&pluginInfo);

    loadPreferences();
    if (QV_InstanceRec* rec = getInstanceRec(); rec && rec->preferences)
        assignMapForTimer.store(rec->preferences->getMidiAssignMap(), std::memory_order_release);

    if (const PlugDef* defs = g_plugDefs.load()) {
        // The first record whose plug-in name matches decides instrument or effect; category 0
        // means instrument.
        for (const PlugDef* d = defs; d->editionCode != 0; ++d) {
            if (d->pluginName && std::strcmp(d->pluginName, pluginInfo.pluginName) == 0) {
                pluginInfo.isInstrument = d->categoryType == 0;
                break;
            }
        }
    }

    paraMan->resetPatchFileName();
    // The host's input, output and side-chain pointers stay null until the host supplies them.
    for (int32_t i = 0; i < k_maxHostChannels; ++i) pb->outputs[i] = pb->inputs[i] = pb->sideChains[i] = nullptr;

    sendMessage(0, k_msgPluginInfo, 0, &pluginInfo);

    // Created before the timer thread starts; timerTick reads it for the render watchdog.
    stopWatch = new QV_StopWatch(this, "watch: watch", 0, nullptr);

    if (audioTimerThread.joinable())
        QV_STD::debugPrint("There was a thread already");
    else
        // The thread gets its own copy of the identity, taken here: hosts' calls
        // change other fields of pluginInfo (the latency) while it runs.
        audioTimerThread = boost::thread(&QV_AudioMan::timerLoop, this, pluginInfo);

    initState = 2;
}

// ===========================================================================
// Messages and small accessors
// ===========================================================================

void QV_AudioMan::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    switch (message) {
    case k_msgInterCom:
        // Only the two preference subjects are handled here, and they return without reaching
        // QV_Object::receiveMessage; every other message falls through to it.
        if (QV_InterComSender* com = dynamic_cast<QV_InterComSender*>(sender)) {
            const char* subject = com->getSubject();
            const char* text = com->getText();
            if (subject && std::strcmp(subject, "COM_SET_AUDIO_PREF") == 0) {
                QV_STD::debugPrint("QV_AudioMan received INTERCOM_MESSAGE_SET_AUDIO_PREF %s", text ? text : "");
                char name[128] = {};
                char valueText[128] = {};
                if (QV_PreferencesAudio::decodeIntercomMessage(text, name, valueText, sizeof(name)))
                    setPreference(name, valueText);
                return;
            }
            if (subject && std::strcmp(subject, "COM_REQUEST_AUDIO_PREF") == 0) {
                char state[128] = {};
                QV_InstanceRec* rec = getInstanceRec();
                // A preference file that was found but not read is read again first. While it
                // still cannot be read, nothing is reported, so the editor never gets stale values
                // as the user's.
                if (rec && rec->preferences && rec->preferences->isFileUnread() && !readAudioPreferences()) {
                    QV_STD::debugPrint("QV_AudioMan: audio preference %s not reported: the preference file could "
                                       "not be read yet",
                                       text ? text : "");
                    return;
                }
                // The matching preference's text goes back to the view manager as a state report.
                if (rec && rec->preferences && text && rec->preferences->getPreferenceText(state, sizeof(state), text))
                    sendInterComMessage(k_viewManAddressee, k_comAudioPrefStateReport, state);
                else
                    QV_STD::debugPrint(
                        "QV_AudioMan received INTERCOM_MESSAGE_REQUEST_AUDIO_PREF but didn't find matching preference");
                return;
            }
        }
        break;
    case k_msgModuleCount: ++numModules; break;
    case k_msgDiagnostics: diagnosticsRequested(data); break;
    case k_msgDiagnosticsB: diagnosticsRequested(nullptr); break;
    case k_msgCustom: customMessage(value, data); break;
    case k_msgFirstVoiceStarted:
        // When the first voice starts and a swing trigger mode is set, swing is measured again
        // from the current song position.
        if (processBlock_ && processBlock_->swingTriggerMode != 0) {
            processBlock_->swingOrigin = processBlock_->songPosition;
            processBlock_->swungPosition = 0.0;
        }
        break;
    default: break;
    }
    QV_Object::receiveMessage(sender, message, value, data);
}

const char* QV_AudioMan::getName() const { return "AudioMan"; }

// These are the defaults for an engine without an edition; an edition overrides the ones it needs.
void QV_AudioMan::createModules() { QV_STD::debugPrint("void QV_AudioMan::createModules()"); }
void QV_AudioMan::setupParameters() {}
void QV_AudioMan::connectModules(QV_CircuitObject*, int32_t) {}
void QV_AudioMan::diagnosticsRequested(void*) {}
void QV_AudioMan::customMessage(int32_t, void*) {}

QV_ProcessBlock* QV_AudioMan::getProcessBlock() { return processBlock_; }
QV_PluginInfo* QV_AudioMan::getPluginInfo() { return &pluginInfo; }
int32_t QV_AudioMan::getEditionCode() { return editionCode; }

// Takes effect only before initialize, which builds the parameter manager from these values.
void QV_AudioMan::setParaManConfig(int32_t xyAxes, int32_t targetsPerAxis)
{
    paraManXYAxes = xyAxes;
    paraManTargetsPerAxis = targetsPerAxis;
}

void QV_AudioMan::sendInterComMessage(const char* addressees, const char* subject, const char* text)
{
    // Does nothing before initialize creates the messenger.
    if (messenger) messenger->postMessage(addressees, subject, text);
}

void QV_AudioMan::setEditionCode(int32_t code)
{
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
    editionCode = code;
    // The code is set and registered under the process lock, so the instance record exists before
    // getInstanceRec is used.
    QV_InstanceRecs::addInstance(code);
}

// Null when the edition code has no record.
QV_InstanceRec* QV_AudioMan::getInstanceRec() { return QV_InstanceRecs::find(editionCode); }

int32_t QV_AudioMan::getInstanceCount()
{
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
    QV_InstanceRec* rec = getInstanceRec();
    return rec ? rec->instanceCount : 0;
}

void QV_AudioMan::finishParameterSetup() { setupParameters(); }

// Hands the editor pointers to the engine's display fields; an unknown selector gives null.
float* QV_AudioMan::getDisplayValue(int32_t which)
{
    switch (which) {
    case k_displayMidiActivity: return &midiActivity;
    case k_displayChannelMeter: return &layoutIndicator;
    case k_displayInputRms: return &inputLevelRms;
    case k_displayInputPeak: return &inputLevelPeak;
    case k_displayOutputRms: return &outputLevelRms;
    case k_displayOutputPeak: return &outputLevelPeak;
    default: return nullptr;
    }
}

void QV_AudioMan::deliverToPreferences(const char* subject, const char* text, QV_InterComObject* com)
{
    QV_InstanceRec* rec = getInstanceRec();
    if (rec && rec->preferences) rec->preferences->receiveCom(subject, text, com, this, filesystem.get());
}

QV_AudioObject* QV_AudioMan::getModule(int32_t moduleIndex)
{
    // Null before initialize builds the table and for any index outside it.
    if (!moduleTable || moduleIndex < 0 || moduleIndex >= moduleTableSize) return nullptr;
    return moduleTable[moduleIndex];
}

// ===========================================================================
// Host callback, names, latency, timer
// ===========================================================================

void QV_AudioMan::setHostCallback(QV_HostCallback callback, void* userData)
{
    // The timer thread reports under timerLock, so it never sees half a
    // change. The lock-free readers see the data before the function: the
    // function goes first when it is cleared and last when it is set.
    boost::lock_guard<boost::mutex> lock(timerLock);
    hostCallback.store(nullptr, std::memory_order_release);
    hostCallbackData.store(userData, std::memory_order_release);
    hostCallback.store(callback, std::memory_order_release);
}

bool QV_AudioMan::notifyHost(int32_t opcode, int32_t value)
{
    // The function is read before its data, which matches the order setHostCallback writes them
    // in. Returns false when no callback is set.
    const QV_HostCallback callback = hostCallback.load(std::memory_order_acquire);
    if (!callback) return false;
    callback(opcode, value, hostCallbackData.load(std::memory_order_acquire));
    return true;
}

void QV_AudioMan::callHost(int32_t opcode, int32_t value)
{
    // Reports reach the host only after initialize has finished.
    if (initState.load() == 2) notifyHost(opcode, value);
}

void QV_AudioMan::setHostName(const char* name)
{
    QV_STD::debugPrint("HOST '%s'", name ? name : "");
    QV_STD::copyText(hostName, sizeof(hostName), name);
    // The first four letters of the host name switch latency reporting to mode 3, in which
    // timerTick reports only when a report is requested.
    if (std::strncmp(hostName, "Cuba", 4) == 0 || std::strncmp(hostName, "Nuen", 4) == 0) {
        QV_STD::debugPrint("Cubase/Nuendo safe reporting activated");
        latencyReportMode = 3;
    }
}

const char* QV_AudioMan::getHostName() { return hostName; }

void QV_AudioMan::setApiName(const char* name)
{
    QV_STD::debugPrint("API '%s'", name ? name : "");
    QV_STD::copyText(apiName, sizeof(apiName), name);
}

const char* QV_AudioMan::getApiName() { return apiName; }

void QV_AudioMan::changePlugInLatency(int32_t frames)
{
    pluginLatency = frames;
    // With audio preference 1 on, 16 frames are added: a plug-in latency of 128 is reported as
    // 144.
    const int32_t reported = audioPreferences[1] != 0 ? frames + 16 : frames;
    // The timer thread reads the reported latency while it reports.
    std::atomic_ref<int32_t>(pluginInfo.reportedLatency).store(reported);
    QV_STD::debugPrint("QV_AudioMan::changePlugInLatency( %d ) -> %d", frames, reported);
    // The flag is consumed by reportLatency on the timer thread.
    latencyChanged = true;
}

void QV_AudioMan::reportLatency()
{
    // The exchange clears the flag, so each change is reported at most once.
    if (!latencyChanged.exchange(false)) return;
    const int32_t reported = std::atomic_ref<int32_t>(pluginInfo.reportedLatency).load();
    QV_STD::debugPrint("sending latency to host... %d", reported);
    QV_AudioMan::callHost(k_hostLatencyChanged, reported);
}

void QV_AudioMan::timerTick()
{
    // Called on the timer thread, possibly while a derived engine is being
    // destroyed: only this class's own operations are used here.
    if (latencyReportMode == 0) QV_AudioMan::reportLatency();
    // Emergency frames are taken and zeroed in one step, so one emergency is reported once.
    if (const int32_t frames = latencyEmergencyFrames.exchange(0); frames != 0)
        QV_AudioMan::reportLatencyEmergency(frames);
    QV_AudioMan::applyQueuedMidiProgram();
    // A requested report is consumed in every mode, but it is sent only in mode 3.
    if (latencyReportRequested.exchange(0) != 0 && latencyReportMode == 3) QV_AudioMan::reportLatency();
    QV_StopWatch* watch = stopWatch;
    if (watch && g_renderWatchdog.load() && watch->isRunning() && watch->elapsed() > 2000000000LL) {
        // The exchange lets only one caller log, after which the alert stays off until it is
        // re-armed.
        if (g_renderWatchdog.exchange(false)) QV_STD::debugPrint("ALERT: Render longer than 2 sec. Crash?");
    }
}

void QV_AudioMan::reportLatencyEmergency(int32_t frames)
{
    // The render has switched the carry path on already; this stores the
    // preference for every instance (the timer uses this class's own
    // operations only) and tells the editor.
    const BaseLatency* yes = BaseLatency::YES();
    QV_InstanceRec* rec = QV_AudioMan::getInstanceRec();
    if (rec && rec->preferences) rec->preferences->setPreference(yes->getPreferenceName(), yes->getName());
    QV_AudioMan::setAudioPreference(yes->getPreferenceIndex(), yes->number);
    QV_STD::debugPrint("resetting base latency pref because num samples = %d", frames);
    QV_AudioMan::sendInterComMessage("ViewMan", "COM_LATENCY_EMERGENCY", "reset");
}

void QV_AudioMan::timerLoop(QV_PluginInfo identity)
{
    // Preferences an editor could not store (their file held elsewhere) are
    // stored from here, with the editor open or closed.
    QV_PreferenceStoreRetries preferenceRetries(identity);
    try {
        // The first tick waits 100 ms and later ticks come every 50 ms. An interrupt during a
        // sleep throws, which ends the loop.
        boost::this_thread::sleep(boost::posix_time::milliseconds(100));
        while (!boost::this_thread::interruption_requested()) {
            {
                boost::lock_guard<boost::mutex> lock(timerLock);
                QV_AudioMan::timerTick();
            }
            // Outside timerLock: a host's call that takes it never waits for
            // a file this thread waits for.
            QV_AudioMan::storePendingMidiAssignments();
            preferenceRetries.tick();
            boost::this_thread::sleep(boost::posix_time::milliseconds(50));
        }
    } catch (const boost::thread_interrupted&) {}
}

void QV_AudioMan::setRenderMode(int32_t mode)
{
    // Only a real change is stored and sent to the modules.
    if (mode == renderMode) return;
    renderMode = mode;
    QV_STD::debugPrint("QV_Message_RenderModeChanged! %d", mode);
    sendMessage(0, k_msgRenderModeChanged, mode, nullptr);
}

int32_t QV_AudioMan::getRenderMode() { return renderMode; }

void QV_AudioMan::setBypass(bool on)
{
    // Both fields follow the same value; a repeated call with the same state changes nothing.
    if (on == bypassState) return;
    bypassState = on;
    bypassed = on;
}

// ===========================================================================
// Audio preferences
// ===========================================================================

void QV_AudioMan::setAudioPreference(int32_t index, int32_t value)
{
    // An out-of-range index is logged and nothing is stored.
    if (index < 0 || index >= k_numAudioPreferences) {
        QV_STD::debugPrint("setAudioPreference: index %d out of range", index);
        return;
    }
    // The render reads the preferences while the editor's thread sets them.
    std::atomic_ref<int32_t>(audioPreferences[index]).store(value, std::memory_order_relaxed);
    // Index 1 recomputes the reported latency with the current plug-in latency, so its 16-frame
    // addition takes effect.
    if (index == 1) {
        changePlugInLatency(pluginLatency);
    } else if (index == 2) {
        const int32_t count = paraMan ? paraMan->getNumPublished() : 0;
        for (int32_t n = 0; n < count; ++n) {
            const params_Info* p = getParameterInfo(n, true);
            if (!p) continue;
            if (p->publishedIndex != n) QV_STD::debugPrint("WRONG! %d != %d", p->publishedIndex, n);
            const QV_ModuleEntry* e = getModuleEntry(p->moduleID);
            char moduleShort[9] = {};
            char paramShort[9] = {};
            char name[61] = {};
            if (e) std::memcpy(moduleShort, e->shortName, 8);
            std::memcpy(paramShort, p->shortName, 8);
            std::memcpy(name, p->name, 60);
            QV_AudioObject* m = getModule(p->moduleID);
            QV_STD::debugPrint("%d: %s:%s:\"%s\"\t\t//%s->%s\n", n, moduleShort, paramShort, name,
                               m ? m->getName() : "", name);
        }
    } else if (index == 4) {
        // Index 4 is mirrored into the process block for the render.
        if (processBlock_) std::atomic_ref<int32_t>(processBlock_->preference4).store(value, std::memory_order_relaxed);
    }
}

QV_HOT_PATH int32_t QV_AudioMan::getAudioPreference(int32_t index)
{
    // An out-of-range index reads as 0.
    if (index < 0 || index >= k_numAudioPreferences) return 0;
    return std::atomic_ref<int32_t>(audioPreferences[index]).load(std::memory_order_relaxed);
}

void QV_AudioMan::setPreference(const char* name, const char* valueText)
{
    QV_InstanceRec* rec = getInstanceRec();
    // The preferences map the name and value text to an enum, whose index and number then go to
    // setAudioPreference; a miss logs both texts.
    const AudioPrefEnum* found =
        (rec && rec->preferences && name && valueText) ? rec->preferences->setPreference(name, valueText) : nullptr;
    if (found) {
        setAudioPreference(found->getPreferenceIndex(), found->number);
        return;
    }
    QV_STD::debugPrint("QV_AudioMan::setPreference called but didn't find matching preference value for \"%s\"",
                       valueText ? valueText : "");
    QV_STD::debugPrint("QV_AudioMan setPreference called but didn't find matching preference for \"%s\"",
                       name ? name : "");
}

// ===========================================================================
// File set-up and preference loading
// ===========================================================================

void QV_AudioMan::createFilesystem()
{
    QV_FilesystemFactory factory;
    // Editions call this from their constructors; loadPreset and loadPreferences assert on it.
    filesystem = buildMountedFilesystem(factory, QV_String(pluginInfo.componentName), QV_String(pluginInfo.pluginName));
}

std::string QV_AudioMan::getMidiAssignPath()
{
    return MidiAssignMap::getFileName(pluginInfo.makerCode, pluginInfo.pluginName);
}

void QV_AudioMan::loadPreferences()
{
    // An engine that still has the default plug-in name has no files of its own and loads nothing.
    if (std::strcmp(pluginInfo.pluginName, k_defaultPluginName) == 0) return;
    QV_STD::debugPrint("loadPreferences() - %s", pluginInfo.pluginName);
    QV_ASSERT_MSG(filesystem, "Plugin must call createFilesystem() in it's constructor!");

    QV_InstanceRec* rec = getInstanceRec();
    // Only the edition's first instance builds the MIDI programs and the custom parameter table;
    // later instances reuse the table from the record.
    if (getInstanceCount() == 1) {
        createMidiPrograms();
        if (rec && !rec->customParamTable) {
            // The published order is edition-wide: built and read once, kept in the record.
            CustomParamTable* table = new CustomParamTable();
            table->init(this);
            table->load(filesystem.get(), pluginInfo.makerCode, pluginInfo.pluginName, this);
            rec->customParamTable = table;
        }
    }
    // The edition's first instance reads the map; a later one tries again
    // when that read found the file but could not read it.
    if (rec && rec->preferences && (getInstanceCount() == 1 || rec->preferences->getMidiAssignMap()->isFileUnread())) {
        const std::string path = getMidiAssignPath();
        QV_STD::debugPrint("getMidiAssignPath(): %s", path.c_str());
        rec->preferences->loadMidiAssignMap(filesystem.get(), path.c_str(), this);
    }

    readAudioPreferences();

    // Every instance takes the edition-wide table from the record and applies it to its own
    // parameter manager.
    customParamTable = rec ? rec->customParamTable : nullptr;
    if (!customParamTable)
        QV_STD::debugPrint("NO CParamTable in INSTANCE REC");
    else if (paraMan)
        paraMan->applyCustomParamTable(customParamTable);

    reapplyState();

    // An existing default patch is loaded with the parameter manager's debug switches on for that
    // load only.
    if (filesystem->exists(QV_Path("/patches/default.h2p"))) {
        if (paraMan) paraMan->enableDebugSwitches(true);
        loadPreset(QV_String("/patches/default.h2p"));
        if (paraMan) paraMan->enableDebugSwitches(false);
    }
}

bool QV_AudioMan::readAudioPreferences()
{
    QV_InstanceRec* rec = getInstanceRec();
    // Returns false with no preferences; on success, every stored entry goes through setPreference
    // and so reaches setAudioPreference.
    if (!rec || !rec->preferences) return false;
    QV_AudioPrefValues* values = rec->preferences->getCurrentValues();
    AudioPreferenceExtractor extractor(values);
    QV_PrefsFileRead outcome = k_prefsFileMissing;
    readPreferences(&pluginInfo, &extractor, &outcome);
    // A file that is there but could not be read leaves the values as they
    // were; they are not reported to an editor as the user's (which would
    // store them over the file) until a read succeeds.
    rec->preferences->setFileUnread(outcome == k_prefsFileUnreadable);
    if (outcome == k_prefsFileUnreadable) return false;
    for (auto& entry : values->entries) {
        const AudioPrefEnum* current = entry.load();
        if (current) setPreference(current->getPreferenceName(), current->getName());
    }
    return true;
}

// ===========================================================================
// State and presets
// ===========================================================================

char* QV_AudioMan::handOutState(const char* text, int32_t size)
{
    // A zero behind the text, for readers that look for its end.
    std::vector<char>& copy = stateCopies[std::this_thread::get_id()];
    copy.assign(text, text + std::max(size, 0));
    copy.push_back(0);
    return copy.data();
}

char* QV_AudioMan::getStateInfo(int32_t* size, int32_t flag, const char* mark)
{
    // There is no state before initialize sets the parameter interface; the size reads as 0.
    if (!parameterInterface) {
        if (size) *size = 0;
        QV_STD::debugPrint("getStateInfo: no parameter interface yet");
        return nullptr;
    }
    // The lock is recursive because prepareStateInfo calls this while it holds the lock.
    std::lock_guard<std::recursive_mutex> hold(stateLock);
    int32_t length = 0;
    const char* text = parameterInterface->getState(&length, flag, mark);
    if (size) *size = length;
    return text ? handOutState(text, length) : nullptr;
}

int32_t QV_AudioMan::prepareStateInfo(const char* mark)
{
    std::lock_guard<std::recursive_mutex> hold(stateLock);
    if (stateInfoCachePhase != 0) QV_STD::debugPrint("stateInfoCachePhase not 0 during prepare");
    int32_t size = 0;
    const char* text = getStateInfo(&size, 1, mark);
    if (!text || size < 0) size = 0;
    stateInfoCache.assign(text, text + size);
    stateInfoCachePhase = 1;
    return size;
}

char* QV_AudioMan::fetchStateInfo(int32_t* size)
{
    std::lock_guard<std::recursive_mutex> hold(stateLock);
    if (stateInfoCachePhase != 1) QV_STD::debugPrint("stateInfoCachePhase not 1 during fetch");
    // An empty cache leaves the phase at 1 and answers null with size 0.
    if (!stateInfoCache.empty()) {
        const int32_t n = static_cast<int32_t>(stateInfoCache.size());
        if (size) *size = n;
        stateInfoCachePhase = 0;
        return handOutState(stateInfoCache.data(), n);
    }
    QV_STD::debugPrint("stateInfoCache was empty during fetchStateInfo");
    if (size) *size = 0;
    return nullptr;
}

void QV_AudioMan::setStateInfo(const char* text, int32_t length, int32_t mode)
{
    // The reader shares the writer's members: a load and a save take turns,
    // so a save holds the values before or after the load, never a part.
    std::lock_guard<std::recursive_mutex> hold(stateLock);
    // A whole preset (not one module's settings, not a host's saved state)
    // saved by another edition would set this edition's modules of the same
    // names to values meant for others: it changes nothing.
    const params_Info* selected = mode == 0 ? findParameter("PCore", "SelMod") : nullptr;
    // Mode 0 is a whole preset unless PCore SelMod exists and is at least 1; other modes are never
    // checked for origin.
    const bool wholePreset = mode == 0 && (!selected || getParameterValue(selected->ParamID, false) < 1.0f);
    if (wholePreset && refuseOtherEditionsPreset(text, length)) return;
    // The render lock is taken after the origin check, so a refused preset never holds up audio.
    boost::lock_guard<boost::recursive_mutex> lock(renderLock);
    if (inSetStateInfo) QV_STD::debugPrint("ALERT: setStateInfo interrupts setStateInfo");
    inSetStateInfo = true;
    // Raised before and after the load, so the counter changes twice for each load.
    stateChangeCounter.fetch_add(1);
    if (parameterInterface && text && length > 0) parameterInterface->setState(text, length, mode);
    // The audio buffers are cleared and the engine is reset, so sound from the old state does not
    // carry over.
    if (processBlock_ && processBlock_->audioBuffers)
        std::memset(processBlock_->audioBuffers, 0,
                    static_cast<size_t>(numAudioBuffers) * k_bufferFrames * sizeof(float));
    stateChangeCounter.fetch_add(1);
    inSetStateInfo = false;
    reset();
}

void QV_AudioMan::reapplyState()
{
    int32_t size = 0;
    const char* text = getStateInfo(&size, 0, nullptr);
    if (!text || size <= 0) return;
    // That copy is this thread's until its next state request; the load
    // reads one of its own.
    const std::string copy(text, static_cast<size_t>(size));
    // Mode 1 is not a whole preset, so the origin check is skipped.
    setStateInfo(copy.data(), size, 1);
}

bool QV_AudioMan::loadPreset(const QV_String& path, bool* refused)
{
    if (refused) *refused = false;
    QV_STD::debugPrint("void QV_AudioMan::loadPreset()");
    QV_ASSERT_MSG(filesystem, "Plugin must call createFilesystem() in it's constructor!");
    if (!filesystem) return false;
    QV_VirtualFilePtr file = filesystem->openFile(QV_Path(path), 0);
    const char* content = file && !file->hasError() && file->prepareRead() ? file->getContent() : nullptr;
    const int64_t size = content ? file->getSize() : 0;
    if (!content || size <= 0 || size > INT32_MAX) {
        QV_STD::debugPrint("loadPreset: no preset text in %s", QV_Path(path).c_str('/'));
        return false;
    }
    int64_t offset = 0;
    // A file ending in fxp has a 60-byte header before the state text. A file of 60 bytes or less
    // holds no text and fails; an extension other than fxp or h2p also fails.
    if (extensionIs(path, "fxp")) {
        if (size <= 60) {
            QV_STD::debugPrint("loadPreset: fxp file without state text (%d bytes)", static_cast<int32_t>(size));
            return false;
        }
        offset = 60;
    } else if (!extensionIs(path, "h2p")) {
        return false;
    }
    // refused is set only when another edition's preset is turned away, not for a missing or
    // unreadable file.
    if (refuseOtherEditionsPreset(content + offset, size - offset)) {
        if (refused) *refused = true;
        return false;
    }
    setStateInfo(content + offset, static_cast<int32_t>(size - offset), 0);
    return true;
}

// The base engine treats no name as another edition, so only editions that override this refuse
// presets.
bool QV_AudioMan::isOtherEdition(const char*) const { return false; }

bool QV_AudioMan::isOtherEditionsPreset(const char* text, int64_t length, char* product)
{
    char name[QV_PresetOrigin::k_nameCapacity];
    if (product) product[0] = 0;
    if (!text || length <= 0 || !QV_PresetOrigin::findProduct(text, static_cast<size_t>(length), name)) return false;
    // A preset counts as another edition's only when its product differs from this plug-in, is an
    // edition, and has no registered adapter.
    if (std::strcmp(name, pluginInfo.pluginName) == 0 || !isOtherEdition(name) || findPresetAdapter(name)) return false;
    if (product) QV_STD::copyText(product, QV_PresetOrigin::k_nameCapacity, name);
    return true;
}

bool QV_AudioMan::refuseOtherEditionsPreset(const char* text, int64_t length)
{
    char product[QV_PresetOrigin::k_nameCapacity];
    if (!isOtherEditionsPreset(text, length, product)) return false;
    QV_STD::debugPrint("preset refused: it was saved by %s and is not applied to %s", static_cast<const char*>(product),
                       static_cast<const char*>(pluginInfo.pluginName));
    return true;
}

void QV_AudioMan::getPresetName(char* buffer, int32_t length)
{
    if (!buffer || length <= 0) return;
    const params_Info* p = findParameter("PCore", "PFile");
    if (!p) return;
    char work[256] = {};
    if (const char* data = static_cast<const char*>(getModuleParameterData(p->ParamID))) {
        // At most min(256, maxValue) characters are copied, stopping at a zero and always leaving
        // room for the terminator.
        const size_t capacity = std::min<size_t>(sizeof(work), p->maxValue > 0 ? static_cast<size_t>(p->maxValue) : 0);
        size_t n = 0;
        while (n + 1 < sizeof(work) && n < capacity && data[n]) {
            work[n] = data[n];
            ++n;
        }
    }
    QV_STD::removeExtension(work, k_presetExtensions);
    const size_t len = std::strlen(work);
    // An empty name, one starting with "..", or a dot name shorter than three characters reads as
    // "initialize"; for example, ".x" gives "initialize".
    const bool initial = len == 0 || (work[0] == '.' && work[1] == '.') || (work[0] == '.' && len < 3);
    // A name that does not fit is cut to the caller's length.
    if (static_cast<int64_t>(len) >= length - 1) work[length - 1] = 0;
    QV_STD::copyText(buffer, static_cast<size_t>(length), initial ? "initialize" : work);
}

void QV_AudioMan::setPresetName(const char* name)
{
    const params_Info* p = findParameter("PCore", "PFile");
    if (!p) return;
    char work[256] = {};
    QV_STD::copyText(work, sizeof(work), name); // longer names are cut to 255 characters
    QV_STD::removeExtension(work, k_presetExtensions);
    const int32_t capacity = static_cast<int32_t>(p->maxValue);
    // The stored text is bounded by the parameter's capacity and by the 256-byte work buffer.
    setParameterValueComplex(p->ParamID, work, std::min<int32_t>(capacity, static_cast<int32_t>(sizeof(work))));
}

void QV_AudioMan::registerPresetAdapter(QV_PresetAdapter* adapter)
{
    if (!adapter) return;
    for (QV_PresetAdapter*& place : presetAdapters) {
        if (place == adapter) return; // already held: taking it twice would delete it twice
        if (!place) {
            place = adapter; // the engine owns it from now on
            return;
        }
    }
    // Every place is taken: the adapter is not kept, and the caller still owns it.
    QV_STD::debugPrint("registerPresetAdapter: no free place for '%s'", adapter->getProductName());
}

QV_PresetAdapter* QV_AudioMan::findPresetAdapter(const char* name)
{
    if (!name) return nullptr;
    for (QV_PresetAdapter* adapter : presetAdapters) {
        // Places fill from the front and are freed only by the destructor, so the first empty
        // place ends the search.
        if (!adapter) break;
        if (std::strcmp(adapter->getProductName(), name) == 0) return adapter;
    }
    return nullptr;
}

void QV_AudioMan::importStateInfo() { QV_STD::debugPrint("Call to deprecated method QV_AudioMan::importStateInfo()"); }

// ===========================================================================
// Bypass delay lines
// ===========================================================================

void QV_AudioMan::createBypassDelays()
{
    for (sampleDelay*& d : bypassDelays)
        if (!d) d = new sampleDelay();
}

void QV_AudioMan::feedBypassDelays()
{
    QV_ProcessBlock* pb = processBlock_;
    if (!pb) return;
    const int32_t channels = std::clamp(pluginInfo.numChannels, 0, static_cast<int32_t>(k_maxHostChannels));
    for (int32_t k = 0; k < channels; ++k) {
        const float* in = pb->inputs[k];
        sampleDelay* d = bypassDelays[k];
        if (!in || !d) continue;
        // Every input sample is pushed into that channel's delay line.
        for (int32_t i = 0; i < pb->blockSize; ++i) d->feed(in[i]);
    }
}

void QV_AudioMan::processBypassDelays()
{
    QV_ProcessBlock* pb = processBlock_;
    if (!pb) return;
    const int32_t channels = std::clamp(pluginInfo.numChannels, 0, static_cast<int32_t>(k_maxHostChannels));
    const int32_t L = pluginInfo.reportedLatency;
    int32_t k = 0;
    for (; k < channels; ++k) {
        const float* in = pb->inputs[k];
        float* out = pb->outputs[k];
        sampleDelay* d = bypassDelays[k];
        // Processing stops at the first channel missing an input, an output or a delay line.
        if (!in || !out || !d) break;
        // The delay follows the reported latency each block, so a latency change applies at the
        // next block.
        d->set(L);
        for (int32_t i = 0; i < pb->blockSize; ++i) out[i] = d->process(in[i]);
        inputRms[k] = inputPeak[k] = outputRms[k] = outputPeak[k] = 0.0f;
    }
    // The remaining channels show a peak of 0 and an RMS of -1, while the processed channels read
    // 0 for both.
    for (; k < k_maxHostChannels; ++k) {
        inputPeak[k] = outputPeak[k] = 0.0f;
        inputRms[k] = outputRms[k] = -1.0f;
    }
}
