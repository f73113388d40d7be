// Construction, initialisation and destruction of the engine; instance
// records; host callback, timer thread and latency; audio preferences; state
// and presets; file set-up and preference loading; pages and MIDI programs.
#include "engine/QV_AudioMan.h"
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

namespace {

// Once it has fired, the render watchdog stays quiet for the process.
std::atomic<bool> g_renderWatchdog{true};

// Program changes in progress in the process; a rebuild of a program list
// waits for 0 before it frees the old list.
std::atomic<int32_t> g_runningProgramChanges{0};

// The host integration's plug-in definition table (records until a zero code).
std::atomic<const PlugDef*> g_plugDefs{nullptr};

const char* const k_presetExtensions = "h2p,aupreset,vstpreset,fxp,fxb";
const char* const k_defaultPluginName = "QV_Plugin";
const char* const k_programFolder = "/patches/MIDI Programs";
const char* const k_bankCachePath = "/patches/MIDI Programs/Midi.Bank.Cache.txt";

void copyText(char* target, size_t capacity, const char* text)
{
    if (capacity == 0) return;
    size_t n = 0;
    if (text)
        while (n + 1 < capacity && text[n]) {
            target[n] = text[n];
            ++n;
        }
    target[n] = 0;
}

char* alignUp16(char* p)
{
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
}

bool extensionIs(const QV_String& path, const char* ext)
{
    QV_String e;
    return path.getExtension(e) && e.equalsIgnoreCase(QV_String(ext));
}

} // namespace

void QV_AudioMan::setPlugDefTable(const PlugDef* table) { g_plugDefs.store(table); }

void QV_AudioMan::rearmRenderWatchdog() { g_renderWatchdog.store(true); }

// ===========================================================================
// Construction and destruction
// ===========================================================================

QV_AudioMan::QV_AudioMan(QV_ObjectHost* host, int32_t numAudioBuffers_, int32_t numMatrixSlots_)
    : QV_Object(), numAudioBuffers(numAudioBuffers_), numMatrixSlots(numMatrixSlots_),
      randomState((uint64_t(5687865u) << 32) | uint64_t(65107134u))
{
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
    nextReceiver = nullptr;

    QV_STD::debugPrint("Win64");
    for (int32_t& p : midiLearnParams) p = -1;

    messageMask = 1;
    if (host) {
        setHost(host);
    } else {
        objectHost = new QV_ObjectHost(100);
        ownsObjectHost = true;
        setHost(objectHost);
        objectHost->setName("AudioHost");
    }
    if (!objectHost) objectHost = host;

    for (QV_PresetAdapter*& a : presetAdapters) a = nullptr;
    fftTimeBuffer = static_cast<float*>(QV_MALLOC(k_fftBufferFloats * sizeof(float), 16));
    fftSpectrumBuffer = static_cast<float*>(QV_MALLOC(k_fftBufferFloats * sizeof(float), 16));
    if (fftSpectrumBuffer) std::memset(fftSpectrumBuffer, 0, k_fftBufferFloats * sizeof(float));
    for (int32_t i = 0; i < 7; ++i) fft[i] = new QV_RealFFT(256 << i);
    fft[7] = new QV_RealFFT(2048);

    std::memset(&pluginInfo, 0, sizeof(pluginInfo));
    copyText(pluginInfo.title, sizeof(pluginInfo.title), k_defaultPluginName);
    copyText(pluginInfo.makerCode, sizeof(pluginInfo.makerCode), "tessik");
    copyText(pluginInfo.componentName, sizeof(pluginInfo.componentName), "QV_PluginComponent");
    copyText(pluginInfo.pluginName, sizeof(pluginInfo.pluginName), k_defaultPluginName);
    pluginInfo.inputsDeclared = 1;
    pluginInfo.outputsDeclared = 1;
    pluginInfo.numChannels = 2;
    pluginInfo.reportedLatency = 16;
    copyText(hostName, sizeof(hostName), "unknown");
    copyText(apiName, sizeof(apiName), "unknown");

    for (int32_t i = 0; i < k_maxHostChannels; ++i) {
        inputRms[i] = inputPeak[i] = outputRms[i] = outputPeak[i] = 0.0f;
        bypassDelays[i] = nullptr;
        inputMap[i] = outputMap[i] = -1;
        channelPan[i] = 0.0f;
    }
    for (int32_t& p : audioPreferences) p = 0;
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
}

QV_AudioMan::~QV_AudioMan()
{
    stopTimerThread();
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());

    delete stopWatch;
    stopWatch = nullptr;
    for (sampleDelay*& d : bypassDelays) {
        delete d;
        d = nullptr;
    }
    delete rootCircuit; // owns every module, the parameter manager and the messenger
    rootCircuit = nullptr;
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

    if (QV_InstanceRec* rec = QV_InstanceRecs::find(editionCode)) {
        const int32_t before = rec->instanceCount;
        if (rec->instanceCount > 0) --rec->instanceCount;
        if (before == 1)
            QV_STD::debugPrint("QV_InstanceRecs[ i ].preferences == NULL: %d", rec->preferences ? 0 : 1);
    }

    for (QV_PresetAdapter*& a : presetAdapters) {
        delete a;
        a = nullptr;
    }
    if (stateInfoCache) QV_FREE(stateInfoCache);
    stateInfoCache = nullptr;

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
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
    if (initState.load() != 0) {
        QV_STD::debugPrint("QV_AudioMan::initialize called twice");
        return;
    }
    initState = 1;

    paraMan = new QV_ParaMan(this, paraManXYAxes, paraManTargetsPerAxis, numMatrixSlots);
    addModule(paraMan);
    parameterInterface = paraMan;

    messenger = new QV_InterComObject(this, "iCom", 64, 512);
    paraMan->addChild(messenger);
    messenger->setHost(objectHost);

    createModules();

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
    processMemorySize = (M + (11 * K + B) * 4) * 64 + R + 68 * S + 8 * T * M + 12 * T + V + P + 256;

    processMemory = QV_MALLOC(static_cast<size_t>(processMemorySize), 16);
    std::memset(processMemory, 0, static_cast<size_t>(processMemorySize));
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
    cursor += static_cast<size_t>(S) * k_modValuesPerBuffer * sizeof(float);
    pb->numModBuffers = numModBuffers;
    pb->numModSources = numModSources;

    const size_t bufferBytes = k_bufferFrames * sizeof(float);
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
    pb->channelPan = channelPan;

    cursor = alignUp16(cursor);
    char* parameterCursor = cursor;
    char* voiceCursor = cursor + (P & ~3);
    rootCircuit->assignProcessMemory(&voiceCursor, &parameterCursor, pb);

    int32_t moduleCount = 0;
    sendMessage(0, k_msgModuleIndex, 0, &moduleCount);
    pb->numModules = moduleCount;
    moduleTableSize = moduleCount;
    moduleTable = static_cast<QV_AudioObject**>(
        QV_MALLOC(static_cast<size_t>(std::max(moduleCount, 1)) * sizeof(QV_AudioObject*), 16));
    std::memset(moduleTable, 0, static_cast<size_t>(std::max(moduleCount, 1)) * sizeof(QV_AudioObject*));
    sendMessage(0, k_msgModuleTable, 0, moduleTable);
    pb->modules = moduleTable;

    QV_MidiEventChain** midiTail = &nextReceiver;
    rootCircuit->collectMidiReceivers(midiTail);
    QV_AudioObject** voiceTail = &voiceEventHead;
    rootCircuit->collectVoiceEventReceivers(voiceTail);
    pb->midiChainHead = nextReceiver;
    pb->voiceEventHead = voiceEventHead;

    numModules = 0;
    sendMessage(k_moduleDefault, k_msgReplyRequest, k_msgModuleCount, nullptr);
    // Message 3 writes each entry at its module index, and indices count
    // every module, so the table holds at least that many entries.
    const int32_t entryCount = std::max(std::max(numModules, moduleCount), 1);
    moduleEntries = static_cast<QV_ModuleEntry*>(QV_MALLOC(static_cast<size_t>(entryCount) * sizeof(QV_ModuleEntry), 16));
    std::memset(moduleEntries, 0, static_cast<size_t>(entryCount) * sizeof(QV_ModuleEntry));
    sendMessage(k_moduleDefault, k_msgModuleEntries, 0, moduleEntries);

    pb->songPosition = 0.0;
    pb->lastHostPosition = 0.0;
    pb->quartersPerBar = 4.0f;
    pb->tempo = 120.0;
    pb->barStart = 0.0;

    sendMessage(k_moduleDefault, k_msgCircuitTable, 0, pb->indexedModules);

    paraMan->buildParameterTable(pb);
    rootCircuit->initializeAll();
    rootCircuit->resetAll();

    if (QV_InstanceRec* rec = getInstanceRec())
        rec->preferences = QV_PreferencesAudio::getPoolInstance(&pluginInfo);

    loadPreferences();

    if (const PlugDef* defs = g_plugDefs.load()) {
        for (const PlugDef* d = defs; d->editionCode != 0; ++d) {
            if (d->pluginName && std::strcmp(d->pluginName, pluginInfo.pluginName) == 0) {
                pluginInfo.isInstrument = d->categoryType == 0;
                break;
            }
        }
    }

    paraMan->resetPatchFileName();
    for (int32_t i = 0; i < k_maxHostChannels; ++i) pb->outputs[i] = pb->inputs[i] = pb->sideChains[i] = nullptr;

    sendMessage(0, k_msgPluginInfo, 0, &pluginInfo);

    stopWatch = new QV_StopWatch(this, "watch: watch", 0, nullptr);

    if (audioTimerThread.joinable())
        QV_STD::debugPrint("There was a thread already");
    else
        audioTimerThread = boost::thread(&QV_AudioMan::timerLoop, this);

    initState = 2;
}

// ===========================================================================
// Messages and small accessors
// ===========================================================================

void QV_AudioMan::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    switch (message) {
    case k_msgInterCom:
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
                if (rec && rec->preferences && text && rec->preferences->getPreferenceText(state, sizeof(state), text))
                    sendInterComMessage(k_viewManAddressee, k_comAudioPrefStateReport, state);
                else
                    QV_STD::debugPrint(
                        "QV_AudioMan received INTERCOM_MESSAGE_REQUEST_AUDIO_PREF but didn't find matching preference");
                return;
            }
        }
        break;
    case k_msgModuleCount:
        ++numModules;
        break;
    case k_msgDiagnostics:
        diagnosticsRequested(data);
        break;
    case k_msgDiagnosticsB:
        diagnosticsRequested(nullptr);
        break;
    case k_msgCustom:
        customMessage(value, data);
        break;
    case k_msgFirstVoiceStarted:
        if (processBlock_ && processBlock_->swingTriggerMode != 0) {
            processBlock_->swingOrigin = processBlock_->songPosition;
            processBlock_->swungPosition = 0.0;
        }
        break;
    default:
        break;
    }
    QV_Object::receiveMessage(sender, message, value, data);
}

const char* QV_AudioMan::getName() const { return "AudioMan"; }

void QV_AudioMan::createModules() { QV_STD::debugPrint("void QV_AudioMan::createModules()"); }
void QV_AudioMan::setupParameters() {}
void QV_AudioMan::connectModules(QV_CircuitObject*, int32_t) {}
void QV_AudioMan::diagnosticsRequested(void*) {}
void QV_AudioMan::customMessage(int32_t, void*) {}

QV_ProcessBlock* QV_AudioMan::getProcessBlock() { return processBlock_; }
QV_PluginInfo* QV_AudioMan::getPluginInfo() { return &pluginInfo; }
int32_t QV_AudioMan::getEditionCode() { return editionCode; }

void QV_AudioMan::setParaManConfig(int32_t xyAxes, int32_t targetsPerAxis)
{
    paraManXYAxes = xyAxes;
    paraManTargetsPerAxis = targetsPerAxis;
}

void QV_AudioMan::sendInterComMessage(const char* addressees, const char* subject, const char* text)
{
    if (messenger) messenger->postMessage(addressees, subject, text);
}

void QV_AudioMan::setEditionCode(int32_t code)
{
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
    editionCode = code;
    QV_InstanceRecs::addInstance(code);
}

QV_InstanceRec* QV_AudioMan::getInstanceRec() { return QV_InstanceRecs::find(editionCode); }

int32_t QV_AudioMan::getInstanceCount()
{
    std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
    QV_InstanceRec* rec = getInstanceRec();
    return rec ? rec->instanceCount : 0;
}

void QV_AudioMan::finishParameterSetup() { setupParameters(); }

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
    if (!moduleTable || moduleIndex < 0 || moduleIndex >= moduleTableSize) return nullptr;
    return moduleTable[moduleIndex];
}

// ===========================================================================
// Host callback, names, latency, timer
// ===========================================================================

void QV_AudioMan::setHostCallback(QV_HostCallback callback, void* userData)
{
    hostCallback = callback;
    hostCallbackData = userData;
}

void QV_AudioMan::callHost(int32_t opcode, int32_t value)
{
    if (hostCallback && initState.load() == 2) hostCallback(opcode, value, hostCallbackData);
}

void QV_AudioMan::setHostName(const char* name)
{
    QV_STD::debugPrint("HOST '%s'", name ? name : "");
    copyText(hostName, sizeof(hostName), name);
    if (std::strncmp(hostName, "Cuba", 4) == 0 || std::strncmp(hostName, "Nuen", 4) == 0) {
        QV_STD::debugPrint("Cubase/Nuendo safe reporting activated");
        latencyReportMode = 3;
    }
}

const char* QV_AudioMan::getHostName() { return hostName; }

void QV_AudioMan::setApiName(const char* name)
{
    QV_STD::debugPrint("API '%s'", name ? name : "");
    copyText(apiName, sizeof(apiName), name);
}

const char* QV_AudioMan::getApiName() { return apiName; }

void QV_AudioMan::changePlugInLatency(int32_t frames)
{
    pluginLatency = frames;
    const int32_t reported = audioPreferences[1] != 0 ? frames + 16 : frames;
    // The timer thread reads the reported latency while it reports.
    std::atomic_ref<int32_t>(pluginInfo.reportedLatency).store(reported);
    QV_STD::debugPrint("QV_AudioMan::changePlugInLatency( %d ) -> %d", frames, reported);
    latencyChanged = true;
}

void QV_AudioMan::reportLatency()
{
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
    if (latencyReportRequested.exchange(0) != 0 && latencyReportMode == 3) QV_AudioMan::reportLatency();
    QV_StopWatch* watch = stopWatch;
    if (watch && g_renderWatchdog.load() && watch->isRunning() && watch->elapsed() > 2000000000LL) {
        if (g_renderWatchdog.exchange(false)) QV_STD::debugPrint("ALERT: Render longer than 2 sec. Crash?");
    }
}

void QV_AudioMan::timerLoop()
{
    try {
        boost::this_thread::sleep(boost::posix_time::milliseconds(100));
        while (!boost::this_thread::interruption_requested()) {
            {
                boost::lock_guard<boost::mutex> lock(timerLock);
                QV_AudioMan::timerTick();
            }
            boost::this_thread::sleep(boost::posix_time::milliseconds(50));
        }
    } catch (const boost::thread_interrupted&) {
    }
}

void QV_AudioMan::setRenderMode(int32_t mode)
{
    if (mode == renderMode) return;
    renderMode = mode;
    QV_STD::debugPrint("QV_Message_RenderModeChanged! %d", mode);
    sendMessage(0, k_msgRenderModeChanged, mode, nullptr);
}

int32_t QV_AudioMan::getRenderMode() { return renderMode; }

void QV_AudioMan::setBypass(bool on)
{
    if (on == bypassState) return;
    bypassState = on;
    bypassed = on;
}

// ===========================================================================
// Audio preferences
// ===========================================================================

void QV_AudioMan::setAudioPreference(int32_t index, int32_t value)
{
    if (index < 0 || index >= k_numAudioPreferences) {
        QV_STD::debugPrint("setAudioPreference: index %d out of range", index);
        return;
    }
    audioPreferences[index] = value;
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
            std::printf("%d: %s:%s:\"%s\"\t\t//%s->%s\n", n, moduleShort, paramShort, name, m ? m->getName() : "",
                        name);
        }
        std::fflush(stdout);
    } else if (index == 4) {
        if (processBlock_) processBlock_->preference4 = value;
    }
}

int32_t QV_AudioMan::getAudioPreference(int32_t index)
{
    if (index < 0 || index >= k_numAudioPreferences) return 0;
    return audioPreferences[index];
}

void QV_AudioMan::setPreference(const char* name, const char* valueText)
{
    QV_InstanceRec* rec = getInstanceRec();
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
    filesystem = buildMountedFilesystem(factory, QV_String(pluginInfo.componentName), QV_String(pluginInfo.pluginName));
}

std::string QV_AudioMan::getMidiAssignPath()
{
    return MidiAssignMap::getFileName(pluginInfo.makerCode, pluginInfo.pluginName);
}

void QV_AudioMan::loadPreferences()
{
    if (std::strcmp(pluginInfo.pluginName, k_defaultPluginName) == 0) return;
    QV_STD::debugPrint("loadPreferences() - %s", pluginInfo.pluginName);
    QV_ASSERT_MSG(filesystem, "Plugin must call createFilesystem() in it's constructor!");

    QV_InstanceRec* rec = getInstanceRec();
    if (getInstanceCount() == 1) {
        createMidiPrograms();
        if (rec && !rec->customParamTable) {
            // The published order is edition-wide: built and read once, kept in the record.
            CustomParamTable* table = new CustomParamTable();
            table->init(this);
            table->load(filesystem.get(), pluginInfo.makerCode, pluginInfo.pluginName, this);
            rec->customParamTable = table;
        }
        const std::string path = getMidiAssignPath();
        QV_STD::debugPrint("getMidiAssignPath(): %s", path.c_str());
        if (rec && rec->preferences) rec->preferences->loadMidiAssignMap(filesystem.get(), path.c_str(), this);
    }

    if (rec && rec->preferences) {
        QV_AudioPrefValues* values = rec->preferences->getCurrentValues();
        AudioPreferenceExtractor extractor(values);
        readPreferences(&pluginInfo, &extractor);
        for (auto& entry : values->entries) {
            const AudioPrefEnum* current = entry.load();
            if (current) setPreference(current->getPreferenceName(), current->getName());
        }
    }

    customParamTable = rec ? rec->customParamTable : nullptr;
    if (!customParamTable)
        QV_STD::debugPrint("NO CParamTable in INSTANCE REC");
    else if (paraMan)
        paraMan->applyCustomParamTable(customParamTable);

    reapplyState();

    if (filesystem->exists(QV_Path("/patches/default.h2p"))) {
        if (paraMan) paraMan->enableDebugSwitches(true);
        loadPreset(QV_String("/patches/default.h2p"));
        if (paraMan) paraMan->enableDebugSwitches(false);
    }
}

// ===========================================================================
// State and presets
// ===========================================================================

char* QV_AudioMan::getStateInfo(int32_t* size, int32_t flag, const char* mark)
{
    if (!parameterInterface) {
        if (size) *size = 0;
        QV_STD::debugPrint("getStateInfo: no parameter interface yet");
        return nullptr;
    }
    return parameterInterface->getState(size, flag, mark);
}

int32_t QV_AudioMan::prepareStateInfo(const char* mark)
{
    if (stateInfoCachePhase != 0) QV_STD::debugPrint("stateInfoCachePhase not 0 during prepare");
    if (stateInfoCache) QV_FREE(stateInfoCache);
    stateInfoCache = nullptr;
    stateInfoCacheSize = 0;
    int32_t size = 0;
    const char* text = getStateInfo(&size, 1, mark);
    if (!text || size < 0) size = 0;
    stateInfoCacheSize = size;
    stateInfoCache = static_cast<char*>(QV_MALLOC(static_cast<size_t>(size) + 1, 16));
    if (size > 0) std::memcpy(stateInfoCache, text, static_cast<size_t>(size));
    stateInfoCache[size] = 0;
    stateInfoCachePhase = 1;
    return stateInfoCacheSize;
}

char* QV_AudioMan::fetchStateInfo(int32_t* size)
{
    if (stateInfoCachePhase != 1) QV_STD::debugPrint("stateInfoCachePhase not 1 during fetch");
    if (stateInfoCache && stateInfoCacheSize != 0) {
        if (size) *size = stateInfoCacheSize;
        stateInfoCachePhase = 0;
        return stateInfoCache;
    }
    QV_STD::debugPrint("stateInfoCache was empty during fetchStateInfo");
    if (size) *size = 0;
    return nullptr;
}

void QV_AudioMan::setStateInfo(const char* text, int32_t length, int32_t mode)
{
    boost::lock_guard<boost::recursive_mutex> lock(renderLock);
    if (inSetStateInfo) QV_STD::debugPrint("ALERT: setStateInfo interrupts setStateInfo");
    inSetStateInfo = true;
    stateChangeCounter.fetch_add(1);
    if (parameterInterface && text && length > 0) parameterInterface->setState(text, length, mode);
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
    // The manager owns that buffer and may reuse it while it reads.
    const std::string copy(text, static_cast<size_t>(size));
    setStateInfo(copy.data(), size, 1);
}

void QV_AudioMan::loadPreset(const QV_String& path)
{
    QV_STD::debugPrint("void QV_AudioMan::loadPreset()");
    QV_ASSERT_MSG(filesystem, "Plugin must call createFilesystem() in it's constructor!");
    QV_VirtualFilePtr file = filesystem->openFile(QV_Path(path), 0);
    if (!file || file->hasError() || !file->prepareRead()) return;
    const char* content = file->getContent();
    const int64_t size = file->getSize();
    if (!content || size <= 0 || size > INT32_MAX) return;
    if (extensionIs(path, "h2p")) {
        setStateInfo(content, static_cast<int32_t>(size), 0);
    } else if (extensionIs(path, "fxp")) {
        if (size <= 60) {
            QV_STD::debugPrint("loadPreset: fxp file without state text (%d bytes)", static_cast<int32_t>(size));
            return;
        }
        setStateInfo(content + 60, static_cast<int32_t>(size - 60), 0);
    }
}

void QV_AudioMan::getPresetName(char* buffer, int32_t length)
{
    if (!buffer || length <= 0) return;
    const params_Info* p = findParameter("PCore", "PFile");
    if (!p) return;
    char work[256] = {};
    if (const char* data = static_cast<const char*>(getModuleParameterData(p->ParamID))) {
        const size_t capacity = std::min<size_t>(sizeof(work), p->maxValue > 0 ? static_cast<size_t>(p->maxValue) : 0);
        size_t n = 0;
        while (n + 1 < sizeof(work) && n < capacity && data[n]) {
            work[n] = data[n];
            ++n;
        }
    }
    QV_STD::removeExtension(work, k_presetExtensions);
    const size_t len = std::strlen(work);
    const bool initial = len == 0 || (work[0] == '.' && work[1] == '.') || (work[0] == '.' && len < 3);
    if (static_cast<int64_t>(len) >= length - 1) work[length - 1] = 0;
    copyText(buffer, static_cast<size_t>(length), initial ? "initialize" : work);
}

void QV_AudioMan::setPresetName(const char* name)
{
    const params_Info* p = findParameter("PCore", "PFile");
    if (!p) return;
    char work[256] = {};
    copyText(work, sizeof(work), name); // longer names are cut to 255 characters
    QV_STD::removeExtension(work, k_presetExtensions);
    const int32_t capacity = static_cast<int32_t>(p->maxValue);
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
        if (!adapter) break;
        if (std::strcmp(adapter->getProductName(), name) == 0) return adapter;
    }
    return nullptr;
}

void QV_AudioMan::importStateInfo() { QV_STD::debugPrint("Call to deprecated method QV_AudioMan::importStateInfo()"); }

// ===========================================================================
// Pages, MIDI learn and programs
// ===========================================================================

int32_t QV_AudioMan::getCurrentPage() { return currentPage; }

void QV_AudioMan::setCurrentPage(int32_t page)
{
    if (page == currentPage) return;
    currentPage = page;
    if (const params_Info* p = findParameter("PCore", "PAGE")) {
        const int32_t id = p->ParamID;
        setParameter(id, static_cast<float>(page), false);
        if (hostCallback) {
            hostCallback(k_hostParameterChanged, id, hostCallbackData);
            hostCallback(k_hostPageChanged, page, hostCallbackData);
        }
    }
}

bool QV_AudioMan::setMidiLearnParameter(int32_t paramID)
{
    if (paramID >= 0) {
        midiLearnParams[0] = paramID;
        numMidiLearnParams = 1;
    } else {
        numMidiLearnParams = 0;
    }
    return numMidiLearnParams > 0;
}

void QV_AudioMan::addMidiLearnParameter(int32_t paramID)
{
    if (paramID >= 0 && numMidiLearnParams < k_maxMidiLearn) midiLearnParams[numMidiLearnParams++] = paramID;
}

void QV_AudioMan::removeMidiAssignment(int32_t paramID)
{
    QV_InstanceRec* rec = getInstanceRec();
    MidiAssignMap* map = (rec && rec->preferences) ? rec->preferences->getMidiAssignMap() : nullptr;
    if (map) map->removeAssignsOfParameter(paramID);
    saveMidiBankCache();
}

void QV_AudioMan::clearMidiAssignments()
{
    QV_InstanceRec* rec = getInstanceRec();
    MidiAssignMap* map = (rec && rec->preferences) ? rec->preferences->getMidiAssignMap() : nullptr;
    if (map) {
        boost::lock_guard<boost::mutex> lock(map->getMutex());
        map->setNumberOfMIDIassigns(0);
    }
    saveMidiBankCache();
}

MidiAssignPage* QV_AudioMan::getPageRecord(int32_t page)
{
    QV_InstanceRec* rec = getInstanceRec();
    MidiAssignMap* map = (rec && rec->preferences) ? rec->preferences->getMidiAssignMap() : nullptr;
    if (map) {
        MidiAssignPage* pages = map->getPageLayout();
        const int32_t n = std::min(map->getNumberOfPages(), MidiAssignMap::k_pageCapacity);
        for (int32_t i = 0; pages && i < n; ++i)
            if (pages[i].number == page) return &pages[i];
    }
    QV_STD::debugPrint("can't find page %d", page);
    return nullptr;
}

void QV_AudioMan::saveMidiBankCache()
{
    if (std::strcmp(pluginInfo.pluginName, k_defaultPluginName) == 0) return;
    QV_ASSERT_MSG(filesystem, "Plugin must call createFilesystem() in it's constructor!");
    if (!filesystem) return;
    QV_InstanceRec* rec = getInstanceRec();
    if (rec && rec->preferences) {
        if (MidiAssignMap* map = rec->preferences->getMidiAssignMap())
            MidiAssignMap::writeFile(filesystem.get(), getMidiAssignPath().c_str(), map, this);
        rec->preferences->sendUpdateMessage(messenger);
    }

    QV_VirtualFilePtr file = filesystem->openFile(k_bankCachePath, 1);
    if (!file || file->hasError() || !file->prepareWrite()) {
        QV_STD::debugPrint("Can't open midiBankCacheFile for writing");
        return;
    }
    QV_STD::debugPrint("WRITING midiBankCache");
    std::string text = "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\n";
    if (rec) {
        int32_t bank = 0;
        for (const QV_String& entry : rec->bankFolders) {
            const QV_Path folder(entry);
            if (!filesystem->isDirectory(folder)) continue;
            const int32_t n = static_cast<int32_t>(filesystem->listDirectory(folder).size());
            char line[1024];
            const int len = QV_STD::Snprintf(line, sizeof(line), "Bank %d: %s (%d)\n", bank, folder.c_str('\\'), n);
            if (len > 0) text.append(line, std::min<size_t>(static_cast<size_t>(len), sizeof(line) - 1));
            ++bank;
        }
    }
    if (file->write(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size()))
        QV_STD::debugPrint("Can't open midiBankCacheFile for writing");
}

namespace {

// Step of an assignment mode ("normal" .. "semitone"); 0 for the others.
float assignStep(int32_t mode)
{
    switch (mode) {
    case k_assignNormal: return 1.0f;
    case k_assignInteger: return 1.0f;
    case k_assignFine: return 0.01f;
    case k_assignOctaves: return 12.0f;
    case k_assignSemitone: return 0.1f;
    default: return 0.0f;
    }
}

constexpr int32_t k_positionRange = 16128; // 14-bit controller positions 0 .. 126 * 128

} // namespace

void QV_AudioMan::handleMidiController(int32_t channel, int32_t controller, int32_t value, uint32_t timestamp)
{
    const int32_t t = static_cast<int32_t>(timestamp);
    if (controller == 0) {
        currentBank = value;
        QV_STD::debugPrint("MidiBankSelect %d", value);
        return;
    }
    if (controller == 64) {
        receiveMidiEvent(8, channel, 64.0f, static_cast<float>(value), t);
        return;
    }
    if (controller == 123) {
        receiveMidiEvent(6, channel, 123.0f, static_cast<float>(value), t);
        return;
    }
    const float normalised = static_cast<float>(value) / 127.0f;
    if (controller == 1) receiveMidiEvent(3, channel, 1.0f, normalised, t);
    receiveMidiEvent(1, channel, static_cast<float>(controller), normalised, t);

    // This runs on the audio thread: the record table and the map are only
    // used when their locks are free; otherwise this message drives no
    // assignment (and an armed learn waits for the next one).
    MidiAssignMap* map = nullptr;
    {
        std::unique_lock<std::recursive_mutex> recordLock(QV_InstanceRecs::processLock(), std::try_to_lock);
        if (!recordLock.owns_lock()) return;
        QV_InstanceRec* rec = getInstanceRec();
        map = (rec && rec->preferences) ? rec->preferences->getMidiAssignMap() : nullptr;
    }
    if (!map) return;

    // ---- learning ----
    if (numMidiLearnParams > 0) {
        bool learnt = true;
        for (int32_t i = 0; i < numMidiLearnParams; ++i) {
            const int32_t P = midiLearnParams[i];
            if (P < 0) continue;
            if (!map->tryLockForAudio()) {
                learnt = false;
                break;
            }
            const params_Info* learnMode = findParameter("PCore", "MidiL");
            QV_STD::debugPrint("Midi Learning %d", P);
            int32_t m = 0;
            if (learnMode) {
                m = static_cast<int32_t>(getParameterValue(learnMode->ParamID, false));
                QV_STD::debugPrint("mode %d", m);
            }
            const params_Info* typeParam = findParameter("PCore", "MidiT");
            if (m != 0 && typeParam) {
                const int32_t type = static_cast<int32_t>(getParameterValue(typeParam->ParamID, false));
                int32_t page = currentPage;
                if (page < 0 || map->getNumberOfPages() <= 0) page = 0;
                QV_STD::debugPrint("ch %d, cc %d, page %d, mode %d, type %d, parameter %d", channel, controller, page,
                                   m, type, P);
                MidiAssign record{};
                record.channel = static_cast<uint8_t>(channel + 1);
                record.controller = static_cast<uint8_t>(controller);
                record.parameter = P;
                record.mode = static_cast<uint8_t>(m);
                record.page = static_cast<uint8_t>(page);
                record.accumulator = 0;
                record.controllerType = static_cast<uint8_t>(type);
                record.pageBound = page > 0 ? 1 : 0;
                bool known = false;
                const MidiAssign* a = map->getAssigns();
                for (int32_t k = 0; k < map->getNumberOfMIDIassigns() && !known; ++k)
                    known = a[k].parsed == 0 && a[k].parameter == P && a[k].page == record.page &&
                            a[k].channel == record.channel && a[k].mode == record.mode &&
                            a[k].controller == record.controller && a[k].controllerType == record.controllerType &&
                            a[k].pageBound == record.pageBound;
                if (!known) map->addAssign(record);
            }
            map->unlock();
            saveMidiBankCache();
            midiLearnParams[i] = -1;
        }
        if (learnt) numMidiLearnParams = 0;
    }

    // ---- assignments ----
    if (!map->tryLockForAudio()) return;
    MidiAssign* assigns = map->getAssigns();
    const int32_t count = map->getNumberOfMIDIassigns();
    for (int32_t k = 0; k < count; ++k) {
        MidiAssign& a = assigns[k];
        if (a.controller != controller) continue;
        if (a.channel != 0 && a.channel != channel + 1) continue;

        if (a.page != 0) {
            if (!a.pageBound) {
                setCurrentPage(a.page);
            } else {
                QV_STD::debugPrint("if page %d selected - it is %d", a.page, currentPage);
                if (a.page != currentPage) continue;
            }
        }

        if (a.mode >= k_assignPageLeft && a.mode <= k_assignPageDown) {
            if (value > 0) {
                // The map's lock is held here: look the page up in it directly.
                MidiAssignPage* here = nullptr;
                MidiAssignPage* pages = map->getPageLayout();
                const int32_t numPages = std::min(map->getNumberOfPages(), MidiAssignMap::k_pageCapacity);
                for (int32_t i = 0; pages && i < numPages && !here; ++i)
                    if (pages[i].number == currentPage) here = &pages[i];
                if (!here) QV_STD::debugPrint("can't find page %d", currentPage);
                int32_t next = 0;
                if (here) {
                    switch (a.mode) {
                    case k_assignPageLeft:
                        next = here->left;
                        QV_STD::debugPrint("we are at page '%s' going LEFT to %d", here->name, next);
                        break;
                    case k_assignPageRight:
                        next = here->right;
                        QV_STD::debugPrint("we are at page '%s' going RIGHT to %d", here->name, next);
                        break;
                    case k_assignPageUp: next = here->up; break;
                    default: next = here->down; break;
                    }
                }
                setCurrentPage(next == 0 ? 1 : next);
            }
            continue;
        }

        int32_t P = a.parameter;
        int32_t m = a.mode;
        if (a.controllerType == k_typeContinuous14bit && controller >= 32 && controller <= 63) {
            QV_STD::debugPrint("rewriting CC to LSB");
            lastSetParameter = P;
            m = k_assignFine;
        } else if (m == k_assignSelected || m == k_assignFineSelected) {
            P = lastSetParameter;
            if (P <= 0) continue;
            const params_Info* selected = getParameterInfo(P, false);
            m = (a.mode == k_assignFineSelected && selected && paramKind(selected->type) != k_int) ? k_assignFine
                                                                                                     : k_assignInteger;
        } else {
            lastSetParameter = P;
        }

        const float E = assignStep(m);
        if (E == 0.0f) continue; // "none" and the page modes change no parameter
        const params_Info* info = getParameterInfo(P, false);
        if (!info) continue;
        const float x = getParameterValue(P, false);
        const float lo = info->minValue;
        const float hi = info->maxValue;
        float v2 = x;

        switch (a.controllerType) {
        case k_typeEncoder127:
        case k_typeEncoder64: {
            const int32_t r = a.controllerType == k_typeEncoder127 ? (value < 64 ? value : value - 128) : value - 64;
            if (E != 1.0f) {
                v2 = x + E * static_cast<float>(r);
            } else {
                a.accumulator += r;
                int32_t T = static_cast<int32_t>(128.0f / std::max(hi - lo, 1.0f));
                T = std::clamp(T, 1, 10);
                v2 = x + static_cast<float>(a.accumulator / T);
                a.accumulator %= T;
            }
            break;
        }
        case k_typeContinuous7bit:
        case k_typeContinuous14bit: {
            const float range = hi - lo;
            const int32_t position =
                range != 0.0f
                    ? static_cast<int32_t>(std::floor((x - lo) / range * static_cast<float>(k_positionRange) + 0.5f))
                    : 0;
            int32_t newPosition;
            if (m == k_assignFine) {
                newPosition = (position & 0x3f80) | value;
            } else {
                const int32_t keep = a.controllerType == k_typeContinuous7bit ? 0 : 127;
                newPosition = (position & keep) | (value * 128);
            }
            v2 = static_cast<float>(newPosition) * range / static_cast<float>(k_positionRange) + lo;
            if (v2 > hi) v2 = hi;
            break;
        }
        default: continue;
        }

        if (m == k_assignInteger) {
            v2 = x + std::floor(v2 - x + 0.5f);
        } else if (m == k_assignOctaves) {
            v2 = (std::floor((v2 + 120.0f) / 12.0f) - std::floor((x + 120.0f) / 12.0f)) * 12.0f + x;
            if (v2 < lo || v2 > hi) v2 = x;
        } else if (m == k_assignSemitone && a.controllerType != k_typeEncoder127) {
            v2 = std::floor((x + 126.0f) / 12.0f) * 12.0f - 126.0f +
                 static_cast<float>(value * 118 / 127 + 1) * 0.1f;
            v2 = std::clamp(v2, lo, hi);
        }

        if (std::isnan(v2)) v2 = lo;
        v2 = std::clamp(v2, lo, hi);
        if (v2 != x) {
            setParameter(P, v2, false);
            if (hostCallback)
                hostCallback(k_hostParameterChanged, P, hostCallbackData);
            else
                QV_STD::debugPrint("No Host-Callback!");
        }
    }
    map->unlock();
}

bool QV_AudioMan::setMidiProgram(int32_t program, char* name)
{
    QV_STD::debugPrint("QV_AudioMan::setMidiProgram( int inProgram, char* outText )");
    g_runningProgramChanges.fetch_add(1);
    midiActivity = 1.0f;
    bool found = false;
    if (QV_InstanceRec* rec = getInstanceRec()) {
        for (QV_MidiProgram* p : rec->midiPrograms) {
            if (p && p->bank == currentBank && p->program == program) {
                if (name) copyText(name, 64, p->name);
                if (parameterInterface && p->chunk) parameterInterface->setParameterChunk(p->chunk);
                found = true;
                break;
            }
        }
    }
    g_runningProgramChanges.fetch_sub(1);
    return found;
}

void QV_AudioMan::createMidiPrograms()
{
    QV_STD::debugPrint("void QV_AudioMan::createMidiPrograms()");
    int32_t size = 0;
    std::string kept;
    if (const char* state = getStateInfo(&size, 0, nullptr); state && size > 0)
        kept.assign(state, static_cast<size_t>(size));

    if (QV_InstanceRec* rec = getInstanceRec()) {
        std::vector<QV_MidiProgram*> list;
        const QV_Path folder(k_programFolder);
        if (filesystem && filesystem->exists(folder)) {
            const std::vector<QV_Path> entries = filesystem->listDirectory(folder);
            rec->bankFolders.assign(entries.begin(), entries.end());
            const bool single = entries.size() == 1 && !filesystem->isDirectory(entries[0]);
            if (!entries.empty() && !single) {
                createMidiBank(entries, 0, list);
                int32_t bank = 1;
                for (const QV_Path& entry : entries)
                    if (filesystem->isDirectory(entry)) createMidiBank(filesystem->listDirectory(entry), bank++, list);
            }
        }
        // A program change may be reading the old list: wait until none runs.
        while (g_runningProgramChanges.load() != 0) std::this_thread::yield();
        std::vector<QV_MidiProgram*> old;
        old.swap(rec->midiPrograms);
        rec->midiPrograms.swap(list);
        for (QV_MidiProgram* p : old) {
            if (!p) continue;
            if (p->chunk) QV_FREE(p->chunk);
            delete p;
        }
    }

    if (!kept.empty()) setStateInfo(kept.data(), static_cast<int32_t>(kept.size()), 1);
}

void QV_AudioMan::createMidiBank(const std::vector<QV_Path>& entries, int32_t bank, std::vector<QV_MidiProgram*>& list)
{
    QV_STD::debugPrint("void QV_AudioMan::createMidiBank()");
    QV_ASSERT_MSG(filesystem, "Plugin must call createFilesystem() in it's constructor!");
    if (!filesystem) return;
    int32_t k = 0;
    for (const QV_Path& entry : entries) {
        if (filesystem->isDirectory(entry)) continue;
        if (!extensionIs(entry, "h2p") && !extensionIs(entry, "fxp")) continue;
        loadPreset(entry);

        const char* full = entry.c_str('\\');
        const char* leaf = std::strrchr(full, '\\');
        leaf = leaf ? leaf + 1 : full;
        char name[256];
        QV_STD::Snprintf(name, sizeof(name), "%d:%d %s", bank, k, leaf);
        setPresetName(name);
        QV_STD::removeExtension(name, k_presetExtensions);

        int32_t chunkSize = 0;
        void* chunk = parameterInterface ? parameterInterface->getParameterChunk(&chunkSize) : nullptr;
        if (chunk && chunkSize > 0) {
            auto* program = new QV_MidiProgram();
            program->path = entry;
            copyText(program->name, sizeof(program->name), name);
            program->bank = bank;
            program->program = k;
            program->chunk = QV_MALLOC(static_cast<size_t>(chunkSize), 16);
            std::memcpy(program->chunk, chunk, static_cast<size_t>(chunkSize));
            program->chunkSize = chunkSize;
            list.push_back(program);
        }
        ++k;
    }
}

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
        if (!in || !out || !d) break;
        d->set(L);
        for (int32_t i = 0; i < pb->blockSize; ++i) out[i] = d->process(in[i]);
        inputRms[k] = inputPeak[k] = outputRms[k] = outputPeak[k] = 0.0f;
    }
    for (; k < k_maxHostChannels; ++k) {
        inputPeak[k] = outputPeak[k] = 0.0f;
        inputRms[k] = outputRms[k] = -1.0f;
    }
}
