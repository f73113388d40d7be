// The parameter manager of one engine instance ("PCore: Core"): it gathers
// the parameter records of every module into one table indexed by ParamID,
// lays out the shared parameter memory, sets values (clamping, rounding,
// 50-step smoothing, storage writes, notifications), runs the smoothing and
// XY modulation once per rendered chunk, and owns a small set of global
// parameters of its own (swing, patch bookkeeping, GUI file, channel layout,
// level meters, MIDI-learn commands, CPU load).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "module/QV_AudioObject.h"
#include "module/QV_ModuleOwner.h"
#include "module/params_Info.h"
#include "params/QV_HostInterfaces.h"
#include "params/QV_ParameterInterface.h"

class QV_Filesystem;
class QV_PresetAdapter;
class ParamKeyWords;
struct QV_PluginInfo;

constexpr int32_t k_paraManRevision = 3898;
constexpr int32_t k_paraManGlobalParams = 35; // the core table
constexpr int32_t k_paraManMaxAxes = 8;
constexpr int32_t k_paraManMaxModulated = 65; // bounds axes x targets
constexpr int32_t k_smoothingSteps = 50;
constexpr int32_t k_complexNotifySlots = 32;
constexpr int32_t k_usageSources = 64;
constexpr int32_t k_usageAlways = 255;

// Messages the manager sends or handles.
enum QV_ParaManMessage : int32_t {
    k_msgApplyModuleSetting = 75,
    k_msgModuleSelected = 82,
};

// Local positions of the core table, counted from its first entry.
enum QV_CoreParam : int32_t {
    k_coreSwingBase = 0,
    k_coreSwing,
    k_coreSwingLight,
    k_coreSwingTrigger,
    k_coreSelectModule,
    k_corePatchFormat,
    k_corePatchCompression,
    k_corePatchNamed,
    k_corePatchFolder,
    k_corePatchFileName,
    k_coreGuiFileName,
    k_coreGuiScale,
    k_coreMetaA,
    k_coreMetaD,
    k_coreMetaH,
    k_coreChannelLayout,
    k_coreSurroundOptions,
    k_coreLevels,
    k_coreMidiActivity,
    k_coreChanMet,
    k_coreRevision,
    k_coreLedColour,
    k_corePage,
    k_coreMidiLearn,
    k_coreMidiType,
    k_coreMidiLearnCmd,
    k_coreDisplayPages,
    k_coreInVU,
    k_coreInPeak,
    k_coreOutVU,
    k_coreOutPeak,
    k_coreMidiA,
    k_coreMidiP,
    k_coreUpdateComplex,
    k_coreCpuLoad,
};

// Engine-held display values that the manager publishes as meters.
enum QV_EngineDisplayValue : int32_t {
    k_displayMidiActivity = 0,
    k_displayChannelMeter,
    k_displayInputRms,
    k_displayInputPeak,
    k_displayOutputRms,
    k_displayOutputPeak,
};

// What the manager needs of its engine beyond what every module needs. The
// engine implements it next to QV_ModuleOwner; the manager finds it on its
// owner. Without it the manager still works: engine meters then have no
// storage, module lookups by name fail and MIDI-learn commands do nothing.
class QV_ParaManServices
{
public:
    virtual const char* getHostName() = 0;
    virtual int32_t getNumModules() = 0;
    virtual const QV_ModuleEntry* getModuleEntry(int32_t moduleIndex) = 0; // null outside the table
    // Lets the engine adjust ranges, flags and publish orders once every
    // record is in the table and before the published order is made.
    virtual void finishParameterSetup() = 0;
    // Level of channel n (0-15 RMS; 16-31 peak of channel n - 16), negative
    // for channels that do not exist.
    virtual float getInputMeter(int32_t index) = 0;
    virtual float getOutputMeter(int32_t index) = 0;
    // Storage of an engine display value (QV_EngineDisplayValue), or null.
    virtual float* getDisplayValue(int32_t which) = 0;
    // MIDI-learn operations behind the "MIDI Learn Cmd" block.
    virtual void removeMidiAssignment(int32_t paramID) = 0;
    virtual bool setMidiLearnParameter(int32_t paramID) = 0;
    virtual void addMidiLearnParameter(int32_t paramID) = 0;
    virtual void clearMidiAssignments() = 0;
    // What the state writer reads of its engine: the identity record (the
    // "#QV=" name, the dump's file name), the file system and audio
    // preference 3 (the debug dump of written states). The engine's own
    // operations of these exact signatures take them over; the defaults
    // (none, none, 0) serve engines without them.
    virtual QV_PluginInfo* getPluginInfo();
    virtual boost::shared_ptr<QV_Filesystem> getFilesystem() const;
    virtual int32_t getAudioPreference(int32_t index);
    // What the state reader asks of it: audio preferences set by the "!"
    // switch lines of a text, and the adapter for presets of another
    // product (by product name; null when there is none). Defaults: nothing
    // is set, no adapter.
    virtual void setAudioPreference(int32_t index, int32_t value);
    virtual QV_PresetAdapter* findPresetAdapter(const char* name);

protected:
    ~QV_ParaManServices() = default;
};

// The published order and display names the manager takes over from the
// custom order file (its table class implements this).
class QV_PublishedOrderTable
{
public:
    virtual int32_t getPublishedCount() = 0;
    // ParamID for a published index, -1 when the index has none.
    virtual int32_t getInternalIDFromPublished(int32_t publishedIndex) = 0;
    // Display name for a published index ("" or null keeps the record's name).
    virtual const char* getPublishedName(int32_t publishedIndex) = 0;

protected:
    ~QV_PublishedOrderTable() = default;
};

struct QV_SmoothingSlot
{
    int32_t param;
    float increment; // change per step
    int32_t steps;   // steps still to go; -1 after a ramp ended, 0 idle
    float target;    // where the ramp ends; the value reported for the parameter
};

struct QV_XYTarget
{
    int32_t target; // ParamID of the modulated parameter, -1 for none
    float down;
    float up;
    float offset;
};

// Header of the parameter memory. Its arrays follow it inside the same
// block; only the modulated list lies inside the header.
struct QV_ParamMemory
{
    params_Info* infos;
    int32_t count;
    float* values;
    void** pointers;
    int32_t queueLength; // -1: bypass, every set is immediate until the next step
    int32_t* slotOfParam;
    int32_t* queue;
    QV_SmoothingSlot* slots;
    int32_t numAxes;
    int32_t targetsPerAxis;
    QV_XYTarget* xyTargets;
    int32_t* marks;
    int32_t* touched;
    int32_t numAssignable;
    int32_t* assignable;
    int32_t* published;
    int32_t* axes;
    int32_t modulated[k_paraManMaxModulated];
};

// Byte offsets of the arrays inside the parameter memory.
struct QV_ParamMemoryLayout
{
    size_t values, pointers, slotOfParam, queue, slots, xyTargets, marks, touched, assignable, published, axes,
        sourceFirstBuffer, sourceBufferCount, altSourceList, total;
};

// Bounded lock-free queue of parameter sets on their way to the thread that
// holds the manager. Any number of producers; one consumer at a time (the
// holder of the manager). Never allocates after construction.
class QV_ParamSetQueue
{
public:
    struct Item
    {
        int32_t paramID;
        float value;
        float extra;
        bool immediate;
    };
    static constexpr uint32_t k_capacity = 4096; // a power of two

    QV_ParamSetQueue();
    bool push(const Item& item); // false when full
    bool pop(Item& item);        // false when empty
    bool empty() const;

private:
    struct Cell
    {
        std::atomic<uint32_t> sequence;
        Item item;
    };
    Cell cells[k_capacity];
    alignas(64) std::atomic<uint32_t> enqueuePos{0};
    alignas(64) std::atomic<uint32_t> dequeuePos{0};
};

// Values that a state text written on this thread shows in place of the
// engine's own, while the overlay lives: edits on their way to an engine that
// another thread is processing, and that this thread may therefore not set.
class QV_StateValueOverlay
{
public:
    using Values = std::vector<std::pair<int32_t, float>>; // ParamID, plain value
    explicit QV_StateValueOverlay(const Values& values);
    ~QV_StateValueOverlay();
    QV_StateValueOverlay(const QV_StateValueOverlay&) = delete;
    QV_StateValueOverlay& operator=(const QV_StateValueOverlay&) = delete;
    // The value a state written now on this thread holds for paramID.
    static float shown(int32_t paramID, float engineValue);

private:
    const Values* previous;
};

class QV_ParaMan : public QV_ParameterInterface
{
public:
    // owner: the engine; axes, targetsPerAxis, matrixSlots: 0 in every edition.
    QV_ParaMan(QV_ModuleOwner* owner, int32_t axes, int32_t targetsPerAxis, int32_t matrixSlots);
    ~QV_ParaMan() override;

    // --- module operations ---
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    int32_t getVoiceDataSize() override;     // the parameter-memory size
    int32_t getParameterDataSize() override; // 0
    const params_Info* getParameterInfo(int32_t local) override;
    // Unlike other modules the manager takes a ParamID here: it answers for
    // every parameter (modulation-source lists, other modules' names).
    int32_t getValueNames(int32_t paramID, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    // Takes a ParamID: the "Levels" and "update complex" blocks.
    void* getParameterData(int32_t paramID) override;
    void parameterChanged(int32_t* local, float* value, float* extra) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void receiveCom(const char* subject, const char* text) override;

    // --- parameter interface ---
    using QV_ParameterInterface::setParameter;
    void setParameter(int32_t paramID, float value, float extra, bool immediate) override;
    void setParameterValueComplex(int32_t paramID, const void* data, int32_t length) override;
    char* getState(int32_t* size, int32_t flag, const char* header) override;
    void setState(const char* text, int32_t length, int32_t mode) override;
    void* getParameterChunk(int32_t* size) override;
    void setParameterChunk(const void* chunk) override;

    // --- own operations ---
    virtual void setParam(int32_t paramID, float value, float extra, bool immediate);
    // Ends every running smoothing ramp at its target, as its last step
    // would (values and parameter blocks hold the targets). For a host that
    // stops rendering: no process step would end them. Any thread; on the
    // audio thread it never waits: while another thread holds the manager,
    // that thread ends them as it lets go.
    void endRamps();
    virtual void scheduleComplexParamNotification(int32_t paramID);
    using QV_AudioObject::getParameterValue;
    virtual float getParameterValue(int32_t index, bool byPublishedIndex);
    virtual void* getParameterValuePointer(int32_t paramID);
    virtual int32_t buildParameterTable(QV_ProcessBlock* pb); // returns the meter interval
    virtual void resetPatchFileName();
    virtual void clearXYTargets();
    virtual void setParameterValuePointer(int32_t paramID, void* pointer);
    virtual void setXYTarget(int32_t axis, int32_t slot, int32_t paramID);
    virtual QV_XYTarget* getXYTarget(int32_t axis, int32_t slot);
    virtual int32_t* getPublishedIndexTable();
    virtual void applyCustomParamTable(QV_PublishedOrderTable* table);
    virtual void writeBinaryChunks(char* destination);
    virtual int32_t createSetting(int32_t (*report)(QV_ParaMan*, const char*, void*), void* user);
    // Writes a binary parameter chunk into destination (capacity bytes; null
    // only measures); *size receives the size to hand out. False when a
    // record had to be left out for want of room.
    bool writeParameterChunk(char* destination, int32_t capacity, int32_t* size);
    virtual void markModSourceUsed(int32_t source);
    virtual void countModSourceUse(int32_t source, bool up);
    virtual void updateModSourceUsage(bool resetUnused);
    virtual void selectModule(int32_t moduleIndex, bool quiet);
    virtual int32_t findModule(const char* name);
    virtual int32_t findParameter(int32_t moduleIndex, const char* name);
    // Chunk `chunk` of a binary section (available: its bytes, negative when
    // unknown): the chunk's data and *size, or null. Fixes the byte order of
    // chunks written on a machine of the other order in place.
    void* findBinaryChunk(void* binaryData, int32_t chunk, int32_t* size, bool byteData, int32_t available = -1);
    virtual int32_t getReadPosition();
    virtual void setReadPosition(int32_t position);
    virtual void allocateTextBuffers(int32_t authorBytes, int32_t descriptionBytes, int32_t usageBytes);
    virtual void enableDebugSwitches(bool on);
    virtual int32_t prepareMeters();
    virtual int32_t pollMeters(int32_t samples);
    virtual void setMeterInterval(int32_t samples);
    virtual void setCpuLoad(float load);

    // --- plain accessors ---
    // The resolver through which scripts in state texts reach modules and
    // parameters; made with the manager and deleted with it.
    ParamKeyWords* getKeyWords() { return keyWords; }
    int32_t getNumParams() const { return numParams; }
    int32_t getNumPublished() const { return numPublished; }
    params_Info* getParamInfos() { return paramInfos; }
    const params_Info* getParamInfo(int32_t paramID) const;
    QV_ParamMemory* getParamMemory() { return memory; }
    QV_ModSourceRecord* getModSources() { return modSources; }
    int32_t getNumModSourcesTotal() const { return numModSourcesTotal; }
    QV_ModSourceRecord* getAltSources() { return altSources; }
    int32_t getNumAltSources() const { return numAltSources; }
    int32_t getNumSmoothed() const { return numSmoothed; }
    int32_t getNumAssignable() const { return numAssignable; }
    int32_t getFirstFloatTableParam() const { return firstFloatTableParam; }
    int32_t getSelectedModule() const { return selectedModule; }
    int32_t getCurrentModule() const { return currentModule; }
    void setCurrentModule(int32_t m) { currentModule = m; }
    void setQueueBypass(bool on) { queueBypass = on; }
    int32_t getStateInfoLevel() const { return stateInfoLevel; }
    void setStateInfoLevel(int32_t level) { stateInfoLevel = level; }
    void setMeterListener(QV_ParameterChangeListener* listener) { meterListener = listener; }
    int32_t getMeterInterval() const { return meterInterval; }
    int32_t getUsageCount(int32_t source) const;
    // ParamID of a core parameter (QV_CoreParam), valid once the table exists.
    int32_t getCoreParamID(int32_t core) const { return firstParameterIndex + coreLocalBase() + core; }
    const char* getPatchFileName() const { return patchFileName; }
    const char* getMetaText(int32_t which) const; // 0 author, 1 description, 2 usage
    // Sets that could not be delivered because the pending queue was full.
    uint32_t getDroppedSets() const { return droppedSets.load(std::memory_order_relaxed); }

    // Byte layout of the parameter memory for these counts.
    static QV_ParamMemoryLayout computeLayout(int32_t n, int32_t s, int32_t p, int32_t t, int32_t a, int32_t m);

protected:
    static void processStep(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    void runStep(QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    void applySet(int32_t paramID, float value, float extra, bool immediate);

    // Exclusive access to the values, slots and queue. Re-entrant on the
    // holding thread; the audio thread never waits for it.
    bool tryAcquire();
    void acquireOrWait();
    void release();
    bool isAudioThread() const;
    void drainPending();
    void endRampsHeld(); // endRamps' work, by the holder

    int32_t coreLocalBase() const { return numAxes + 3 * numAxes * targetsPerAxis + 2 + 5 * numMatrixSlots; }
    QV_AudioObject* moduleAt(int32_t moduleIndex);
    QV_ProcessBlock* block();
    void countSizes();
    void orderPublished();
    void setUsageBit(int32_t source, bool on);
    void recountModSourceUsage(bool resetUnused);
    bool isQueued(int32_t slot) const;

    QV_ParaManServices* services = nullptr;
    ParamKeyWords* keyWords = nullptr;
    QV_ProcessBlock* pb = nullptr;

    int32_t numParams = 0;
    params_Info* paramInfos = nullptr;
    int32_t numPublished = 0;
    int32_t numAxes = 0;
    int32_t targetsPerAxis = 0;
    int32_t numMatrixSlots = 0;
    int32_t numSmoothed = 0;
    int32_t numAssignable = 0;
    bool sizesCounted = false;
    QV_ModSourceRecord* modSources = nullptr;
    int32_t numModSourcesTotal = 0; // M
    QV_ModSourceRecord* altSources = nullptr;
    int32_t numAltSources = 0;
    int32_t firstFloatTableParam = 0;
    bool queueBypass = false;
    int32_t stateInfoLevel = 0;
    int32_t currentModule = -1;
    int32_t lastModuleLookup = 0;
    int32_t lastParamLookup = 0;
    QV_ParamMemory* memory = nullptr;
    int32_t* sourceFirstBuffer = nullptr;
    int32_t* sourceBufferCount = nullptr;
    int32_t* altSourceList = nullptr;

    // Storage of the manager-held parameters.
    float xyAxes[k_paraManMaxAxes] = {};
    int32_t selectModuleValue = 0;
    int32_t patchFormat = 1;
    int32_t patchCompression = 0;
    int32_t patchNamed = 1;
    char patchFolder[256] = {};
    char patchFileName[64] = {};
    char guiFileName[64] = {};
    int32_t guiScale = 0;
    char* metaTexts[3] = {};
    int32_t metaSizes[3] = {};
    float ledColour = 0.0f;
    int32_t page = 0;
    int32_t midiLearnMode = 1;
    int32_t midiType = 2;
    int32_t midiLearnCmd[2] = {}; // argument, command
    int32_t displayPages = 0;
    char midiAuthor[256] = {};
    char midiPresetName[128] = {};
    float cpuLoad = 0.0f;
    params_Info scratchInfo = {};

    int32_t selectedModule = 0;
    int32_t usageCount[k_usageSources] = {};
    int32_t complexNotify[k_complexNotifySlots] = {};
    int32_t complexUpdateResult = 0;
    uint8_t levelsData[16] = {};
    std::vector<int32_t> meterParams;
    std::vector<float> meterLastValues;
    int32_t numMeters = 0;
    int32_t meterInterval = 2048;
    int32_t meterCounter = 0;
    QV_ParameterChangeListener* meterListener = nullptr;
    int32_t readPosition = 0;
    bool debugSwitches = false;

    // Cross-thread hand-over of sets.
    QV_ParamSetQueue pending;
    std::atomic<std::thread::id> holder{};
    int32_t holdDepth = 0;
    std::atomic<std::thread::id> audioThread{};
    std::atomic<uint32_t> droppedSets{0};
    uint32_t reportedDrops = 0;
    std::atomic<bool> rampEndRequested{false}; // endRamps left to the holder

    // State texts and binary chunks.
    void* getComplexData(int32_t paramID); // a complex parameter's block, or null
    std::vector<char> stateBuffer;         // the last state text or chunk; only grows
    std::vector<char> binaryBuffers[8];    // one per reading level; level 0 doubles as the writer's chunk buffer
    int32_t chunkBytes = 0;                // chunk bytes of the text being written

    friend class QV_StateReader; // reads a state text into these fields
};
