// The base class of every audio module: a node of the engine's module tree
// that declares its counts, answers the set-up broadcasts, receives its blocks
// of the engine's processing allocation, describes its parameters and hands
// its circuit a block process function.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/QV_Tree.h"
#include "module/QV_MidiEvent.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"

class QV_AudioObject;
class QV_ModuleOwner;

// Module flags: bits of the module's message mask.
enum QV_ModuleFlags : int32_t {
    k_moduleDefault = 0x2,
    k_moduleCircuit = 0x4,
    k_moduleMeta = 0x8,
    k_moduleAudio = 0x10,
    k_moduleModSource = 0x20,
    k_moduleMidiReceiver = 0x20000,
    k_moduleVoiceEvents = 0x40000,
    k_moduleSwitchable = 0x1000000,
    k_moduleAlwaysEnabled = 0x2000000,
};

// Numbered set-up messages that modules answer.
enum QV_ModuleMessage : int32_t {
    k_msgPluginInfo = 1,
    k_msgInterCom = 2,
    k_msgModuleEntries = 3,
    k_msgCountModSources = 4,
    k_msgCountModBuffers = 5,
    k_msgModSourceNames = 6,
    k_msgModuleIndex = 7,
    k_msgModuleTable = 8,
    k_msgNotifyEditor = 9,
    k_msgTextA = 10,
    k_msgModuleCount = 16,
    k_msgCountCircuits = 17,
    k_msgCircuitTable = 18,
    k_msgObserver = 19,
    k_msgDiagnostics = 22,
    k_msgTextB = 38,
};

// One allocation shared by several modules, freed by the last one.
struct QV_SharedMemoryRecord
{
    void* data;
    int32_t size;
    QV_AudioObject* owner;
    int32_t refCount;
};

// The module record that message 3 fills.
struct QV_ModuleEntry
{
    char shortName[8]; // not terminated when 8 long
    char longName[24];
    int32_t moduleIndex;
    int32_t group;
};
static_assert(sizeof(QV_ModuleEntry) == 40);

// One named modulation source in the parameter manager's table.
struct QV_ModSourceRecord
{
    char name[24];
    uint32_t flags;
    int32_t bufferCount;
};
static_assert(sizeof(QV_ModSourceRecord) == 32);

struct QV_CircuitEntry;

// What message 2 needs of its sender (the messenger): the delivered subject
// and text, handed to the module's receiveCom.
class QV_InterComSender
{
public:
    virtual const char* getSubject() = 0;
    virtual const char* getText() = 0;

protected:
    ~QV_InterComSender() = default;
};

// Block function: frames 16*start .. 16*(start+count)-1 of the 64-frame buffers.
using QV_ProcessFunction = void (*)(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

// Lane function: renders one block range for two to four voices side by side
// (k_maxLanes), so a module's per-voice loop runs once for all of them.
// entries[k] and pbs[k] are voice k's entry and process block; each voice has
// modulation and audio buffers of its own, the parameter block is shared.
// The result per voice equals what the module's block function gives alone.
constexpr int32_t k_maxLanes = 4;
using QV_LaneProcessFunction = void (*)(int32_t start, int32_t count, QV_CircuitEntry* const* entries,
                                        QV_ProcessBlock* const* pbs, int32_t lanes);

// Pair function: renders one block range of two entries of one module type
// (first, then second, in the circuit's order) in one pass, with the result
// each gives run alone; returns false, rendering nothing, where the two do not
// allow it (the second reads what the first writes, ...), and the circuit then
// runs them one after the other. Two filters whose feedback chains wait on
// each frame's result keep the processor busy when they run side by side.
using QV_PairProcessFunction = bool (*)(int32_t start, int32_t count, QV_CircuitEntry* first, QV_CircuitEntry* second,
                                        QV_ProcessBlock* pb);

// Flag word bits of a circuit entry.
constexpr int32_t k_entryEnabled = 0x1;
constexpr int32_t k_entryCreated = 0x2;
constexpr int32_t k_entryVoiceFinished = 0x20;
constexpr int32_t k_entryFadeShift = 16;
constexpr int32_t k_entryFadeMask = 0xFFF << 16;
constexpr int32_t k_fadeBlocks = 511;

// One entry of a circuit's processing order.
struct QV_CircuitEntry
{
    float* voiceData;
    void* parameterBlock;
    QV_AudioObject* module;
    QV_ProcessFunction process;
    uint8_t inputBuffer;
    uint8_t outputBuffer;
    uint8_t inheritedByte;
    uint8_t voiceIndex;
    int32_t flags; // a new entry holds 3

    int32_t fadeCount() const { return (flags & k_entryFadeMask) >> k_entryFadeShift; }
};

class QV_AudioObject : public QV_Tree, public QV_MidiEventChain
{
public:
    QV_AudioObject(QV_ModuleOwner* owner, const char* name);
    ~QV_AudioObject() override;

    QV_AudioObject(const QV_AudioObject&) = delete;
    QV_AudioObject& operator=(const QV_AudioObject&) = delete;

    // --- object and tree ---
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const char* getName() const override;
    void addChild(QV_Tree* child) override;

    // --- module operations (in the order modules know them) ---
    virtual void processMarker(const char* text, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    virtual int32_t getVoiceDataSize() = 0;     // bytes of per-voice data
    virtual int32_t getParameterDataSize() = 0; // bytes of the parameter block
    virtual void initializeModule();
    virtual void setPublishOrderFloor(uint32_t value);
    virtual uint32_t getPublishOrderFloor();
    virtual void voicesChanged();
    virtual void* allocSharedMemory(int32_t bytes);
    virtual void attachSharedMemory(QV_SharedMemoryRecord* record);
    virtual bool matchesShortName(const char* text);
    virtual const params_Info* getParameterInfo(int32_t local);
    // Count of value names and a table of 32-byte names.
    virtual int32_t getValueNames(int32_t local, const char** names);
    virtual void* getParameterPointer(int32_t local);
    virtual float getParameterAsValue(int32_t local);
    virtual void* getParameterData(int32_t local);
    virtual void parameterChanged(int32_t* local, float* value, float* extra);
    virtual void complexParameterChanged(int32_t* local, void* data);
    virtual void setParameter(int32_t local, float value, bool notifyHost);
    virtual float getParameterValue(int32_t local);
    virtual void* createScriptMethod(const char* name);
    virtual bool writeScriptProperty(const char* name, float value);
    virtual bool readScriptProperty(const char* name, float* value);
    virtual bool callScriptMethod(void* method, float* args, int32_t argCount, float* result);
    virtual int32_t getFirstParameterIndex();
    virtual void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2);
    virtual void setSideChain(int32_t index);
    virtual QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context);
    // The lane function doing what the block function `scalar` (one this
    // module gave) does, or null where there is none (the base).
    virtual QV_LaneProcessFunction getLaneProcessFunction(QV_ProcessFunction scalar);
    // The pair function for two entries of this type whose block function is
    // `scalar`, or null where there is none (the base).
    virtual QV_PairProcessFunction getPairProcessFunction(QV_ProcessFunction scalar);
    virtual void process(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    virtual bool isVoiceShared();
    virtual bool reserved1();
    virtual void reset();
    virtual int32_t getNumModSources();
    virtual int32_t getFirstModSource();
    virtual void getModSourceName(int32_t n, QV_ModSourceRecord* record);
    virtual int32_t reserved2();
    virtual int32_t reserved3();
    virtual void setGroup(int32_t group);
    virtual int32_t getGroup();
    virtual int32_t setActive(bool active);
    virtual bool isActive();
    virtual bool reserved4();
    virtual void printDiagnostics(void* data);
    virtual void setTestPointer(float* address);
    virtual void printTestValue(const char* text);
    virtual void randomize(float amountPercent);
    // Modules whose switch moves with this one: *list gets an array of the
    // returned count (the base sets null and answers 0).
    virtual int32_t getLinkedModules(QV_AudioObject*** list);
    // tail is the address of the last link of the chain so far; each member
    // found is stored there and the tail moves on to its own link, so later
    // siblings append behind the members of earlier subtrees.
    virtual void collectMidiReceivers(QV_MidiEventChain**& tail);
    virtual void collectVoiceEventReceivers(QV_AudioObject**& tail);
    virtual void assignProcessMemory(char** voiceCursor, char** parameterCursor, QV_ProcessBlock* pb);
    virtual void initProcessData(QV_ProcessBlock* pb);
    virtual void initializeAll();
    virtual void setVoiceCount(int32_t count, int32_t stride);
    virtual int32_t getNumParametersInTree(bool withSubtree);
    virtual const params_Info* getParameterInfoPointerInTree(int32_t n);
    // Copies the record of tree parameter n, with moduleID and
    // moduleParamIndex filled; false when there is none.
    virtual bool getParameterInfoInTree(int32_t n, params_Info* out);
    virtual void* getParameterPointerInTree(int32_t n);
    virtual void setFirstParameterIndex(int32_t index);
    virtual float* getVoiceData(int32_t subBlock);
    virtual void* getParameterBlock();
    virtual void reserved5();
    virtual void sendVoiceEvent(int32_t* voice, int32_t* kind, float value1, float value2);
    virtual int32_t getKindWord();
    virtual void setKindWord(int32_t word);
    virtual int32_t getNumChannels();
    virtual int32_t getDefaultBuffer();
    virtual void setDefaultBuffer(int32_t buffer);
    virtual void resetAll();
    virtual void randomizeAll(float amountPercent);
    virtual int32_t getModuleIndex();
    virtual bool isEnabled(int32_t moduleIndex);
    virtual void setAlwaysEnabled(bool on);
    virtual void receiveCom(const char* subject, const char* text);
    virtual bool reserved6();

    // --- non-virtual helpers ---
    // ORs flags into the flag word and stores the four counts.
    void setupCounts(int32_t flags, int32_t numParameters, int32_t numChannels, int32_t numModSources,
                     int32_t numModBuffers);
    // Byte sizes of the subtree (this node, its children and later siblings).
    int32_t getSubtreeVoiceSize();
    int32_t getSubtreeParameterSize();
    QV_AudioObject* findModule(int32_t moduleIndex);
    QV_AudioObject* findByFullName(const char* text);
    void setBlockMultiplier(int32_t n) { blockMultiplier = n; }

    // The flag word is read on the audio thread while an editor may switch
    // k_moduleAlwaysEnabled (setAlwaysEnabled, holdForView): every access after
    // set-up is a relaxed atomic one.
    int32_t getFlags() const { return flagWord(); }
    bool hasFlag(int32_t flag) const { return (flagWord() & flag) != 0; }
    // Keeps the module running while a view shows its meters. Holds are
    // counted, so several meters of one module and their removal balance;
    // a module that idles while nothing uses its output then runs as if always
    // enabled until the last hold goes (editor threads only; the audio thread
    // only reads the flag). A flag set otherwise is left as it is.
    void holdForView(bool on);
    int32_t getViewHolds() const;
    const char* getShortName() const { return shortName; }
    QV_ModuleOwner* getOwner() const { return owner; }
    int32_t getNumParameters() const { return numParameters; }
    int32_t getNumModBuffers() const { return numModBuffers; }
    int32_t getFirstModBuffer() const { return firstModBuffer; }
    int32_t getCircuitIndex() const { return circuitIndex; }
    int32_t getBlockMultiplier() const { return blockMultiplier; }
    int32_t getVoiceBlockSize() const { return voiceBlockSize; }         // floats
    int32_t getParameterBlockSize() const { return parameterBlockSize; } // floats
    int32_t getVoiceCount() const { return voiceCount; }
    int32_t getVoiceStride() const { return voiceStride; }
    int32_t getChildVoiceCount() const { return childVoiceCount; }
    void setChildVoiceCount(int32_t n) { childVoiceCount = n; }
    int32_t getActivationCount() const { return activationCount; }
    const char* getTextA() const { return textA; }
    const char* getTextB() const { return textB; }
    QV_SharedMemoryRecord* getSharedMemory() const { return sharedMemory; }
    QV_AudioObject* getNextVoiceEventReceiver() const { return nextVoiceEventReceiver; }

    QV_AudioObject* firstChildModule() const;
    QV_AudioObject* nextSiblingModule() const;
    QV_AudioObject* parentModule() const;

    // Padded per-voice and parameter sizes in bytes (multiples of 16).
    static int32_t padTo16(int32_t bytes) { return (bytes + 15) & ~15; }

protected:
    // A module whose process functions skip their work while no parameter
    // uses its output sets this, so a view of its meters keeps it running.
    bool idlesWhenUnused = false;

    // The parameter block and voice record v in the module's own layouts.
    template <class P>
    P* blockAs() const
    {
        return static_cast<P*>(parameterBlock);
    }
    template <class V>
    V* voiceAs(int32_t v) const
    {
        return reinterpret_cast<V*>(reinterpret_cast<char*>(voiceData) + static_cast<ptrdiff_t>(v) * voiceStride);
    }

    // Calls process on the entry's module: the base process function.
    static void callProcess(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    // Stores the sizes for the memory layout (called by the size queries).
    void computeBlockSizes();

    float* testPointer = nullptr;
    QV_ModuleOwner* owner = nullptr;
    char name[32];
    char shortName[8];
    char* textA = nullptr;
    int32_t voiceBlockSize = 0;     // floats
    int32_t parameterBlockSize = 0; // floats
    int32_t kindWord = 0;
    int32_t childVoiceCount = 1;
    int32_t voiceStride = 0;
    int32_t voiceCount = 1;
    char* textB = nullptr;
    int32_t numParameters = 0;
    int32_t numChannels = 1;
    int32_t blockMultiplier = 1;
    int32_t numModSources = 0;
    int32_t firstModSource = 0;
    int32_t numModBuffers = 0;
    int32_t firstModBuffer = 0;
    int32_t firstParameterIndex = 0;
    int32_t defaultBuffer = 0;
    int32_t moduleIndex = 0;
    int32_t group = -1;
    int32_t circuitIndex = -1;
    int32_t activationCount = 0;
    uint32_t publishOrderFloor = 0;
    float* voiceData = nullptr;
    void* parameterBlock = nullptr;
    QV_AudioObject* nextVoiceEventReceiver = nullptr;
    QV_SharedMemoryRecord* sharedMemory = nullptr;

private:
    int32_t flagWord() const
    {
        return std::atomic_ref<int32_t>(const_cast<int32_t&>(messageMask)).load(std::memory_order_relaxed);
    }
    int32_t viewHolds = 0;         // holdForView, under its lock
    bool viewHoldSetsFlag = false; // the holds, not the design, set the flag
};

// A circuit entry's voice record and parameter block in the module's own
// layouts, for process functions.
template <class V>
inline V& qvEntryVoice(const QV_CircuitEntry* entry)
{
    return *reinterpret_cast<V*>(entry->voiceData);
}
template <class P>
inline P& qvEntryParams(const QV_CircuitEntry* entry)
{
    return *static_cast<P*>(entry->parameterBlock);
}
