// The per-instance audio engine. The host wrappers create one per plug-in
// instance (through the edition engine) and the editor creates a plain one for
// look-ups. It owns the object host, the parameter manager, the root circuit
// with every module, the messenger, the one processing allocation, the MIDI
// event buffer, the render lock, the timer thread and the CPU stop watch, and
// it is the only way by which wrappers and editor reach parameters, state,
// presets and MIDI.
//
// The operations are defined in several files: QV_AudioMan.cpp (construction,
// initialisation, destruction, instance records, state, timer, host and file
// set-up, bypass delays), QV_AudioMan_Params.cpp (parameter services),
// QV_AudioMan_Render.cpp (processBlock, processAligned, processCarry,
// finishRender, buildRoutingTables, reset, isResetting, updateMeters,
// getInputMeter, getOutputMeter, flushDenormals) and QV_AudioMan_Midi.cpp
// (receiveMidiBytes, receiveMidiEvent, dispatchMidiEvents, carryMidiEvents,
// pages, MIDI learn and controllers, MIDI programs).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "core/QV_Object.h"
#include "core/QV_Path.h"
#include "core/QV_String.h"
#include "engine/QV_InterComObject.h"
#include "engine/QV_MidiEventBuffer.h"
#include "files/QV_Filesystem.h"
#include "files/QV_PluginInfo.h"
#include "module/QV_AudioObject.h"
#include "module/QV_MidiEvent.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_ProcessBlock.h"
#include "params/QV_HostInterfaces.h"
#include "params/QV_IParameterProvider.h"
#include "params/QV_ParaMan.h"

class CustomParamTable;
struct MidiAssignPage;
class MidiAssignMap;
class QV_CircuitObject;
class QV_ObjectHost;
class QV_ParameterInterface;
class QV_PresetAdapter;
class QV_RealFFT;
class QV_StopWatch;
class sampleDelay;
struct QV_InstanceRec;
struct QV_MidiProgram;

// Four-character edition code held in an i32 ('QVEQ' etc.).
constexpr int32_t qvFourCC(char a, char b, char c, char d)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// Messages the engine handles or sends beyond the module set-up ones.
enum QV_EngineMessage : int32_t {
    k_msgCustom = 45,
    k_msgDiagnosticsB = 53,
    k_msgFirstVoiceStarted = 67,
    k_msgRenderModeChanged = 94,
};

// Set every float that is not a normal number (zero, denormal, infinity, NaN)
// to 0; the second form works on 16-byte aligned groups of four.
void flushDenormals(float* data, int32_t count);
void flushDenormals4(float* data, int32_t groups);

class QV_AudioMan : public QV_Object,
                    public QV_MidiEventChain,
                    public QV_IParameterProvider,
                    public QV_ModuleOwner,
                    public QV_ParaManServices,
                    public QV_InterComDelivery
{
public:
    static constexpr int32_t k_numFFTs = 8;
    static constexpr int32_t k_fftBufferFloats = 2048;
    static constexpr int32_t k_numPresetAdapters = 16;
    static constexpr int32_t k_numAudioPreferences = 6;
    static constexpr int32_t k_maxMidiLearn = 8;
    static constexpr int32_t k_nameCapacity = 128;

    // host may be null: the engine then creates "AudioHost" of its own.
    QV_AudioMan(QV_ObjectHost* host, int32_t numAudioBuffers, int32_t numMatrixSlots);
    QV_AudioMan(const QV_AudioMan&) = delete;
    QV_AudioMan& operator=(const QV_AudioMan&) = delete;

    // ---- 1: object ----
    ~QV_AudioMan() override;
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const char* getName() const override; // "AudioMan"

    // ---- 2: host callback ----
    virtual void setHostCallback(QV_HostCallback callback, void* userData);
    void callHost(int32_t opcode, int32_t value) override;

    // ---- 3: pages and MIDI learn ----
    virtual int32_t getCurrentPage();
    virtual void setCurrentPage(int32_t page);
    bool setMidiLearnParameter(int32_t paramID) override;
    // Removing and clearing (which may arrive on the audio thread as
    // parameter commands) only change the map and note it: the timer thread
    // stores it (storePendingMidiAssignments).
    void removeMidiAssignment(int32_t paramID) override;
    void addMidiLearnParameter(int32_t paramID) override;
    void clearMidiAssignments() override;
    virtual MidiAssignPage* getPageRecord(int32_t page);

    // ---- 4: modules of the edition ----
    virtual void createModules();

    // ---- 5: edition set-up of parameter records ----
    virtual void hideParameter(const char* module, const char* parameter);
    virtual void hideModuleParameters(const char* module);
    virtual void setParameterRange(const char* module, const char* parameter, float minValue, float maxValue,
                                   float defaultValue);
    virtual void setParameterPublishOrder(const char* module, const char* parameter, uint32_t order);
    virtual void setDefaultModSource(const char* module, const char* parameter, const char* sourceName);
    virtual void extendParameterRange(const char* module, const char* parameter, float n);
    virtual void setParameterDefault(const char* module, const char* parameter, float value);

    // ---- 6 ----
    virtual void setupParameters();

    // ---- 7 ----
    virtual void reapplyState();

    // ---- 8: preferences ----
    virtual void setAudioPreference(int32_t index, int32_t value);
    virtual void setPreference(const char* name, const char* valueText);
    virtual int32_t getAudioPreference(int32_t index);
    virtual QV_InstanceRec* getInstanceRec();

    // ---- 9 ----
    virtual void loadPreferences();
    // Stores the user's changes of the MIDI map (merged into the file) and
    // writes the bank cache; a host's call (the last instance going) waits
    // for held files about QV_OsFiles::kLockWaitMilliseconds in all.
    virtual void saveMidiBankCache();
    // What the timer thread does after each tick: when the map has changes
    // not stored (a learn on the audio thread, a removal), stores them and
    // writes the bank cache, waiting for a held file k_timerFileWaitMs at
    // most and trying again k_midiStoreRetryMs after a store that failed.
    // Never called on the audio thread.
    void storePendingMidiAssignments();
    static constexpr int32_t k_timerFileWaitMs = 250;
    static constexpr int32_t k_midiStoreRetryMs = 2000;
    // Reads the edition's audio preferences from its preference file and
    // applies them; false (values untouched) when the file is there but
    // could not be read.
    bool readAudioPreferences();

    // ---- 10: building ----
    virtual void addModule(QV_AudioObject* module);
    virtual void initialize();
    void connectModules(QV_CircuitObject* circuit, int32_t choice) override;

    // ---- 11 ----
    QV_ProcessBlock* getProcessBlock() override;
    virtual QV_PluginInfo* getPluginInfo();
    virtual void changePlugInLatency(int32_t frames);

    // ---- 12: edition ----
    virtual int32_t getInstanceCount();
    virtual void setEditionCode(int32_t code);
    virtual int32_t getEditionCode();

    // ---- 13: host identity ----
    virtual void setHostName(const char* name);
    const char* getHostName() override;
    virtual void setApiName(const char* name);
    virtual const char* getApiName();
    virtual void setParaManConfig(int32_t xyAxes, int32_t targetsPerAxis);

    // ---- 14 ----
    virtual void reset();
    virtual int32_t receiveMidiBytes(const uint8_t* bytes, int32_t length, int32_t timestamp);
    virtual void handleMidiController(int32_t channel, int32_t controller, int32_t value, uint32_t timestamp);

    // ---- 15 ----
    virtual void setRenderMode(int32_t mode);
    virtual int32_t getRenderMode();
    virtual bool isResetting();
    // True while a state text is being applied (the state-change counter is
    // odd): values arriving then are the state's, not someone playing.
    bool isApplyingState() const { return (stateChangeCounter.load(std::memory_order_acquire) & 1u) != 0; }

    // ---- 16: render ----
    virtual void processBlock();
    virtual void processAligned();

    // ---- 17: values ----
    void setParameter(int32_t index, float value, bool published) override;
    virtual void setParameterNormalized(int32_t index, float value, bool published);
    float getParameterValue(int32_t index, bool published) override;
    virtual void* getModuleParameterData(int32_t index);
    virtual void setParameterValueComplex(int32_t index, const void* data, int32_t length);
    virtual int32_t getParameterValueNames(int32_t index, const char** names, bool published);
    virtual int32_t getPublishedIndex(int32_t index);
    virtual int32_t mapPublishedIndex(int32_t publishedIndex);

    // ---- 18: state ----
    virtual void getPresetName(char* buffer, int32_t length);
    virtual void setPresetName(const char* name);
    // The state text in the calling thread's own copy, valid until that
    // thread's next state request of this engine (a host copies it after the
    // call returns). Writers on any threads take turns under the state lock;
    // the audio thread writes no state.
    virtual char* getStateInfo(int32_t* size, int32_t flag, const char* mark);
    // A save asked for in two calls (its size, then its text): the text
    // fetched is the one prepared last, in the fetching thread's own copy.
    virtual int32_t prepareStateInfo(const char* mark);
    virtual char* fetchStateInfo(int32_t* size);
    // Held across a save or a load that takes more than the one call: the
    // editor's module selection around a module preset, the VST3 header's
    // preset name; no other save or load comes between.
    std::unique_lock<std::recursive_mutex> holdStateWriting()
    {
        return std::unique_lock<std::recursive_mutex>(stateLock);
    }
    virtual void setStateInfo(const char* text, int32_t length, int32_t mode);

    // ---- 19 ----
    void requestMatrixRebuild() override;
    virtual void sendInterComMessage(const char* addressees, const char* subject, const char* text);

    // ---- 20: preset adapters ----
    virtual void registerPresetAdapter(QV_PresetAdapter* adapter);
    virtual QV_PresetAdapter* findPresetAdapter(const char* name);
    virtual void importStateInfo();
    // The editions share one presets folder; a preset records the edition that
    // saved it. True when productName is another edition of this plug-in
    // (the edition engine knows its siblings).
    virtual bool isOtherEdition(const char* productName) const;
    // True when the text (a state text or a whole preset file) was saved by
    // another edition of this plug-in and no adapter takes it: such a preset
    // is never applied. product (room for 36 characters, may be null) then
    // names that edition.
    bool isOtherEditionsPreset(const char* text, int64_t length, char* product = nullptr);
    // The same, with the log line that says why nothing was applied.
    bool refuseOtherEditionsPreset(const char* text, int64_t length);

    // ---- 21: look-ups ----
    int32_t findParameterByIds(int32_t moduleID, int32_t moduleParamIndex) override;
    virtual params_Info* findParameterByShortName(const char* text);
    virtual params_Info* findParameter(const char* module, const char* parameter);
    virtual int32_t findModuleIndex(const char* module);
    virtual void setParameterInterface(QV_ParameterInterface* pi);
    virtual QV_ParaMan* getParaMan();
    int32_t findModSource(const char* name) override;
    int32_t getNumModSources() override;
    virtual const char* callModule(int32_t moduleIndex);
    QV_AudioObject* findModule(const char* name) override;
    virtual QV_AudioObject* findModuleOfParameter(int32_t moduleIndex);

    // ---- 22 ----
    virtual void diagnosticsRequested(void* data);

    // ---- 23: programs and presets ----
    // name: null or room for 64 characters (the program's name).
    virtual bool setMidiProgram(int32_t program, char* name);
    // A program change from the audio thread: remembered with the current
    // bank (the newest one wins) and applied by the timer thread, which then
    // calls the host with k_hostProgramChanged and the value 1; the applied
    // program's name is then getMidiProgramName(). Loading a program parses
    // a chunk and takes the process-wide lock, which the render never does.
    void queueMidiProgram(int32_t program);
    // Applies a queued program change, if any (the timer tick calls it).
    void applyQueuedMidiProgram();
    const char* getMidiProgramName() const { return midiProgramName; }
    virtual void createMidiPrograms();
    // False when the file did not open, is not a preset or is another
    // edition's (then nothing changed, and *refused, when given, is true).
    virtual bool loadPreset(const QV_String& path, bool* refused = nullptr);
    // Appends the programs of one bank (its folder's entries) to list.
    virtual void createMidiBank(const std::vector<QV_Path>& entries, int32_t bank, std::vector<QV_MidiProgram*>& list);

    // ---- 24 ----
    virtual void customMessage(int32_t value, void* data);

    // ---- 25: timer, matrix, files ----
    virtual void timerTick();
    virtual void reportLatency();
    virtual void rebuildModulationMatrix();
    virtual void createFilesystem();

    // ---- MIDI chain part ----
    void receiveMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset) override;

    // ---- parameter provider part ----
    params_Info* getParameterInfo(int32_t index, bool published) override;
    int32_t getNumParameters(bool published) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override;
    QV_ModuleEntry* findModuleEntry(const char* text) override;
    QV_ModuleEntry* getModuleEntry(int32_t moduleIndex) override;

    // ---- module owner part (what modules ask of their engine) ----
    const params_Info* getParameterInfo(int32_t index) override;
    float getRandom(float min, float max) override;
    QV_AudioObject* getModule(int32_t moduleIndex) override;
    // The calling thread's FFT work area: each thread gets its own buffers
    // and 2048-point transform, so editor plots, the audio thread and voice
    // workers never share one. Null pointers when no area is left.
    void getFFTBuffers(float** timeBuffer, float** realPart, float** imagPart) override;
    void transformFFTBuffer(int32_t direction) override;

    // ---- parameter-manager services part ----
    void finishParameterSetup() override;
    float getInputMeter(int32_t index) override;
    float getOutputMeter(int32_t index) override;
    float* getDisplayValue(int32_t which) override;

    // ---- messenger delivery part: texts addressed to "Preferences" ----
    void deliverToPreferences(const char* subject, const char* text, QV_InterComObject* messenger) override;

    // ---- non-virtual operations ----
    // Host bypass switch: while on, render calls leave the host buffers alone.
    void setBypass(bool on);
    bool hasBypassParameter() const { return false; }
    // Delay lines (one per channel) that keep bypassed audio aligned with
    // the processed signal: created once, fed with the host input while
    // processing, and played back with reportedLatency frames while bypassed.
    void createBypassDelays();
    void feedBypassDelays();
    void processBypassDelays();
    // The block a render call plays while a state load holds the engine.
    void renderBypassWhileLoading();
    sampleDelay* getBypassDelay(int32_t channel) const
    {
        return (channel >= 0 && channel < k_maxHostChannels) ? bypassDelays[channel] : nullptr;
    }
    // Meters of kind 0 (input) or 1 (output) over channels x frames.
    void updateMeters(int32_t kind, int32_t channels, int32_t frames);
    // Hands the read half's events with first <= timestamp < last to the chain.
    void dispatchMidiEvents(uint32_t first, uint32_t last);
    // Re-queues the events at or after rendered frames for the next call.
    void carryMidiEvents(uint32_t rendered);
    // The MIDI-assignment file of this edition.
    std::string getMidiAssignPath();

    QV_ObjectHost* getObjectHost() const { return objectHost; }
    QV_CircuitObject* getRootCircuit() const { return rootCircuit; }
    QV_InterComObject* getMessenger() const { return messenger; }
    QV_StopWatch* getStopWatch() const { return stopWatch; }
    QV_ParameterInterface* getParameterInterface() const { return parameterInterface; }
    boost::shared_ptr<QV_Filesystem> getFilesystem() const { return filesystem; }
    int32_t getInitState() const { return initState; }
    int32_t getProcessMemorySize() const { return processMemorySize; }
    int32_t getNumModBuffers() const { return numModBuffers; }
    int32_t getNumIndexedModules() const { return numIndexedModules; }
    int32_t getNumAudioBuffers() const { return numAudioBuffers; }
    int32_t getNumMatrixSlots() const { return numMatrixSlots; }
    int32_t getLastSetParameter() const { return lastSetParameter; }
    int32_t getLatencyReportMode() const { return latencyReportMode; }
    bool isTimerRunning() const { return audioTimerThread.joinable(); }
    QV_MidiEventBuffer& getMidiEvents() { return midiEvents; }

    // Turns the process-wide render watchdog back on (tests).
    static void rearmRenderWatchdog();
    // The host integration's plug-in definition table (records until one with
    // edition code 0); initialize reads the instrument flag from it.
    static void setPlugDefTable(const PlugDef* table);

protected:
    // The carry path of processBlock (block sizes that are not multiples of 16).
    void processCarry();
    // The common end of both render paths (see QV_AudioMan_Render.cpp).
    void finishRender(int32_t frames, uint32_t counterCopy, size_t carryFloatsToClear);
    // Input and output maps, pans and layout indicator of the aligned path.
    void buildRoutingTables();
    // The timer thread's loop: 100 ms start, then a tick every 50 ms, each
    // followed by storePendingMidiAssignments (outside timerLock) and the
    // retry of the edition's unstored preferences (identity names them).
    void timerLoop(QV_PluginInfo identity);
    // The bank cache and the map store, within the caller's wait budget.
    void writeMidiFiles();
    void writeBankCache(QV_InstanceRec* rec);
    // Stops and joins the timer thread without holding timerLock (the thread
    // takes it every tick). Once is enough: a derived engine stops it first,
    // before its own part goes, and this destructor then leaves it.
    void stopTimerThread();
    // Calls the host callback once with its own user data; false without one.
    bool notifyHost(int32_t opcode, int32_t value);
    // The calling thread's FFT work area (see getFFTBuffers).
    struct FFTWorkArea;
    FFTWorkArea* fftWorkArea();

    // --- fields, in declaration order ---
    QV_CircuitObject* rootCircuit = nullptr;
    QV_ModuleEntry* moduleEntries = nullptr;
    QV_ParaMan* paraMan = nullptr;
    QV_ParameterInterface* parameterInterface = nullptr;
    QV_AudioObject* voiceEventHead = nullptr;
    QV_ProcessBlock* processBlock_ = nullptr; // 16-byte-aligned start of processMemory
    void* processMemory = nullptr;
    boost::thread audioTimerThread;
    bool timerThreadStopped = false;
    boost::mutex timerLock;
    std::atomic<int32_t> initState{0};
    std::atomic<int32_t> latencyReportRequested{0};
    // Set by the wrapper while the timer thread may report (under timerLock);
    // read without a lock by the audio and MIDI paths.
    std::atomic<QV_HostCallback> hostCallback{nullptr};
    std::atomic<void*> hostCallbackData{nullptr};
    std::atomic<bool> latencyChanged{false};
    int32_t pluginLatency = 0;
    int32_t latencyReportMode = 0;
    int32_t currentPage = -1;
    int32_t lastSetParameter = -1;
    int32_t currentBank = -1;
    int32_t midiLearnParams[k_maxMidiLearn];
    int32_t numMidiLearnParams = 0;
    int32_t numModules = 0;
    int32_t numAudioBuffers = 0;
    int32_t numMatrixSlots = 0;
    int32_t numIndexedModules = 0;
    int32_t paraManXYAxes = 0;
    int32_t paraManTargetsPerAxis = 0;
    int32_t numModBuffers = 1;
    int32_t numModSources = 1;
    int32_t processMemorySize = 0;
    float* carryBase = nullptr;
    int32_t outputCarry = 0;
    int32_t inputCarry = 0;
    bool matrixRebuildRequested = false;
    int32_t renderMode = -1;
    QV_ObjectHost* objectHost = nullptr;
    bool ownsObjectHost = false;
    QV_PresetAdapter* presetAdapters[k_numPresetAdapters];
    QV_RealFFT* fft[k_numFFTs];
    int32_t resetDepth = 0;
    int64_t resetRate = 0; // the process block's rate at the last reset that did the work
    // Requests the render leaves for the timer thread: a program change
    // (bank * 128 + program, -1 for none) and the block size that switched
    // the base latency on (0 for none).
    std::atomic<int32_t> queuedMidiProgram{-1};
    std::atomic<int32_t> latencyEmergencyFrames{0};
    char midiProgramName[64] = {};
    // The edition's map, for the timer thread (set once the engine started).
    std::atomic<MidiAssignMap*> assignMapForTimer{nullptr};
    // Steady-clock nanoseconds before which the timer does not try a failed
    // map store again.
    std::atomic<int64_t> nextMidiStoreAttempt{0};
    void reportLatencyEmergency(int32_t frames);
    bool applyMidiProgram(int32_t bank, int32_t program, char* name);
    float outputGain = 0.0f;
    float* fftTimeBuffer = nullptr;
    float* fftSpectrumBuffer = nullptr;
    QV_PluginInfo pluginInfo;
    int32_t editionCode = 0;
    CustomParamTable* customParamTable = nullptr;
    char hostName[k_nameCapacity];
    char apiName[k_nameCapacity];
    float inputLevelRms = -120.0f;
    float inputLevelPeak = -120.0f;
    float outputLevelRms = -120.0f;
    float outputLevelPeak = -120.0f;
    float midiActivity = 0.0f;
    float layoutIndicator = 0.0f;
    int32_t inputMap[k_maxHostChannels];
    int32_t outputMap[k_maxHostChannels];
    float channelPan[k_maxHostChannels];
    int32_t audioPreferences[k_numAudioPreferences];
    QV_MidiEventBuffer midiEvents;
    boost::shared_ptr<QV_Filesystem> filesystem;
    QV_InterComObject* messenger = nullptr;
    QV_StopWatch* stopWatch = nullptr;
    // The two multiply-with-carry words (z high, w low) of getRandom, kept in
    // one atomic so that concurrent callers each take a distinct step.
    std::atomic<uint64_t> randomState;
    float inputRms[k_maxHostChannels];
    float inputPeak[k_maxHostChannels];
    float outputRms[k_maxHostChannels];
    float outputPeak[k_maxHostChannels];
    bool bypassState = false;
    bool bypassed = false;
    // Every writer of a state text or parameter chunk takes turns under
    // stateLock: the manager writes in shared members and one buffer. Each
    // thread is handed a copy of its own, which only it reads once the lock
    // is let go (a map keeps its elements where they are).
    std::recursive_mutex stateLock;
    std::map<std::thread::id, std::vector<char>> stateCopies;
    std::vector<char> stateInfoCache; // prepareStateInfo's text
    int32_t stateInfoCachePhase = 0;
    char* handOutState(const char* text, int32_t size); // under stateLock
    bool rendering = false;
    bool inSetStateInfo = false;
    std::atomic<uint32_t> stateChangeCounter{0};
    bool resetting = false;
    boost::recursive_mutex renderLock;
    sampleDelay* bypassDelays[k_maxHostChannels];

    // Module pointer table of the processing allocation (tracked).
    QV_AudioObject** moduleTable = nullptr;
    int32_t moduleTableSize = 0;

    // Per-thread FFT work areas; area 0 is the engine's own buffers and its
    // second 2048-point transform.
    static constexpr int32_t k_fftWorkAreas = 8;
    struct FFTWorkArea
    {
        std::atomic<std::thread::id> owner{};
        std::atomic<bool> ready{false};
        QV_RealFFT* transform = nullptr;
        float* time = nullptr;
        float* spectrum = nullptr;
        bool owned = false;
    };
    FFTWorkArea fftAreas[k_fftWorkAreas];
};
