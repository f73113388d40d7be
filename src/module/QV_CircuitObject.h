// An audio module that holds other modules as children and runs them in a
// processing order: one entry per child (or per channel group in split
// mode), "Active" switches with a click-free crossfade, an optional routing
// choice, four MIDI controllers as smoothed modulation sources, and the
// modulation matrix around each run.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

// The circuit's per-voice data (72 bytes).
struct QV_CircuitVoiceData
{
    float target[4]; // ModWheel, PitchWheel, BreathCtrl, Expression
    float current[4];
    float step[4];
    int32_t blockCount; // count and start of the last call
    int32_t startBlock;
    int32_t spare[2];
    char* afterVoiceData; // first byte after the circuit's voice data
};
static_assert(sizeof(QV_CircuitVoiceData) == 72);

// One switch: its value and the entry it controls.
struct QV_CircuitSwitch
{
    int32_t value;
    int32_t entryIndex;
};

// Fixed head of the circuit's parameter block (96 bytes); the switch table,
// the entries and the order list follow it.
struct QV_CircuitParams
{
    int32_t entryCount;
    int32_t spare0;
    int32_t orderLength;
    int32_t spare1[3];
    QV_CircuitEntry* entries;
    int32_t* orderList;
    int32_t spare2;
    int32_t circuitIndex;
    int32_t routing;
    int32_t switchCount;
    float output;
    float random;
    int32_t randomizeTrigger;
    int32_t syncTrigger;
    int32_t firstModBuffer;
    int32_t spare3;
    QV_CircuitSwitch* switches;
    int32_t* orderEnd;
};
static_assert(sizeof(QV_CircuitParams) == 96);

class QV_CircuitObject : public QV_AudioObject
{
public:
    // Local parameter indices of the base parameters.
    enum { k_paramOutput = 0, k_paramRandom = 1, k_paramRandomize = 2 };
    // Controller targets.
    enum { k_ctlModWheel = 0, k_ctlPitchWheel = 1, k_ctlBreath = 2, k_ctlExpression = 3 };

    QV_CircuitObject(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t defaultBuffer);
    ~QV_CircuitObject() override;

    // --- overrides ---
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    void addChild(QV_Tree* child) override;
    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    void initProcessData(QV_ProcessBlock* pb) override;
    const params_Info* getParameterInfo(int32_t local) override;
    void* getParameterPointer(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void randomize(float amountPercent) override;
    void parameterChanged(int32_t* local, float* value, float* extra) override;
    void getModSourceName(int32_t n, QV_ModSourceRecord* record) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    bool isEnabled(int32_t moduleIndex) override;
    void receiveMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset) override;

    // --- circuit operations ---
    virtual void setSplitMode(bool on);
    virtual void addSyncTrigger();
    virtual int32_t dropBaseParameters();
    virtual void setRoutingChoices(int32_t n);
    virtual void setRoutingNames(const char (*names)[32]);
    virtual void setOrderCount(int32_t n);
    virtual void setModule(const char* fullName, int32_t inputBuffer, int32_t outputBuffer);
    virtual void* observeModule(QV_AudioObject* module);
    virtual void notifyObservers(QV_AudioObject* module, void* lastObserver);
    virtual void runModule(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    virtual void setProcessChoice(int32_t n);

    // Block process functions: the full one and the simple one.
    static void processOrder(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processOrderSimple(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // --- inspection (tests, engine, editions) ---
    QV_CircuitParams* params() const { return static_cast<QV_CircuitParams*>(parameterBlock); }
    QV_CircuitVoiceData* circuitVoice() const { return reinterpret_cast<QV_CircuitVoiceData*>(voiceData); }
    int32_t getEntryCount() const { return entryCount; }
    int32_t getSwitchCount() const { return switchCount; }
    int32_t getRoutingChoices() const { return routingChoices; }
    int32_t getSyncTriggerIndex() const { return syncTriggerIndex; }
    int32_t getBaseParamCount() const { return baseParamCount; }
    // The entry whose module is m, or null.
    QV_CircuitEntry* findEntry(const QV_AudioObject* m) const;
    // Local index of the first switch parameter.
    int32_t firstSwitchParam() const { return baseParamCount + (routingChoices > 0 ? 1 : 0); }
    int32_t routingParam() const { return routingChoices > 0 ? baseParamCount : -1; }

protected:
    // Controller ramps into the four modulation buffers (full form).
    void rampControllers(int32_t start, int32_t count, QV_ProcessBlock* pb);
    void rampControllersSimple(int32_t start, int32_t count, QV_ProcessBlock* pb);
    void applyMatrix(int32_t start, int32_t count, QV_ProcessBlock* pb);
    void restoreMatrix(QV_ProcessBlock* pb);
    void runEntries(int32_t start, int32_t count, QV_CircuitEntry* own, QV_ProcessBlock* pb);
    // Runs two entries in one pass where their module offers a pair function
    // and allows it; false leaves both to run one after the other.
    bool runPair(int32_t start, int32_t count, QV_CircuitEntry* first, QV_CircuitEntry* second, QV_CircuitEntry* own,
                 QV_ProcessBlock* pb);
    void processCrossfade(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    // Starts (or reverses) the crossfade of entry to the new state d.
    void switchEntry(QV_CircuitEntry* entry, int32_t d);

    int32_t entryCount = 0;
    int32_t circuitChannels = 0;
    int32_t switchCount = 0;
    int32_t routingChoices = 0;
    const char (*routingNames)[32] = nullptr;
    params_Info* paramRecords = nullptr;
    uint32_t splitMode = 0;
    QV_ProcessBlock* processContext = nullptr;
    bool hasSyncTrigger = false;
    int32_t syncTriggerIndex = -1;
    int32_t baseParamCount = 3;
    uint32_t processChoice = 1;
    void* observer = nullptr;
};
