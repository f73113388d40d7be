// The polyphonic voice circuit: a circuit whose child modules (envelopes,
// LFOs, oscillators, filter, equaliser, voice mixer) run once per sounding
// voice, each voice with its own per-voice data. Notes, pressure, sustain and
// all-notes-off arrive as MIDI events, are queued in a note scheduler and
// mapped onto up to 16 voices by voice mode, note priority and stacking.
//
// The class is defined in several files: configuration, parameters and event
// intake here (QV_VoiceCircuitMin.cpp), voice allocation and rendering
// (QV_VoiceCircuitMin_Render.cpp), the arpeggiator and the worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "module/QV_CircuitObject.h"

class note_scheduler;
class QV_VoiceWorkers;
class QV_ModuleOwner;

class QV_VoiceCircuitMin : public QV_CircuitObject
{
public:
    static constexpr int32_t k_numOwnParams = 132;
    static constexpr int32_t k_numModSources = 9;
    static constexpr int32_t k_maxVoices = 32; // bits of the active-voice set
    static constexpr int32_t k_keys = 128;
    static constexpr int32_t k_arpSteps = 16;
    static constexpr int32_t k_voiceModValues = 32; // saved modulation values per voice
    static constexpr int32_t k_noEvent = 0x7fffffff;
    static constexpr int32_t k_noFade = 1024;

    // Messages sent through the object host: first voice started, last ended.
    static constexpr int32_t k_msgVoicesStarted = 67;
    static constexpr int32_t k_msgVoicesEnded = 68;
    // Message received after a state text was read (value: its revision).
    static constexpr int32_t k_msgStateRead = 74;

    // Voice event kinds sent into the voice-event chain.
    enum : int32_t {
        k_voiceOff = 0,
        k_voiceOn = 1,
        k_voiceSteal = 2,
        k_voiceLegato = 3,
    };

    // Voice states.
    enum : int32_t {
        k_voiceFree = 0,
        k_voiceSounding = 1,
        k_voiceStolen = 2,
    };

    // Effective modes.
    enum : int32_t {
        k_modePoly = 0,
        k_modeRetrigger = 1,
        k_modeLegato = 2,
        k_modeArpeggiator = 3,
        k_modeDuo = 4,
        k_modeUnison = 5,
        k_modePoly2 = 6,
    };

    // Own parameter indices (local index = own index + first own index).
    enum : int32_t {
        k_pVoices = 0,
        k_pVoicing = 1,
        k_pMode = 2,
        k_pPortaMode = 3,
        k_pPorta = 4,
        k_pPorta2 = 5,
        k_pPortaRange = 6,
        k_pBendUp = 7,
        k_pBendDown = 8,
        k_pDrift = 9,
        k_pTuningMode = 10,
        k_pTuningName = 11,
        k_pTuningTable = 12,
        k_pTranspose = 13,
        k_pFineTune = 14,
        k_pDetune1 = 15, // .. 22
        k_pPriority = 23,
        k_pMultiCore = 24,
        k_pContEnv = 25,
        k_pRemoteNote = 26,
        k_pRemoteVel = 27,
        k_pKeyPressed = 28,
        k_pArpSync = 29,
        k_pArpOrder = 30,
        k_pArpLoop = 31,
        k_pArpOctave = 32,
        k_pArpLoopLength = 33,
        k_pArpGlide = 34,
        k_pArpRunning = 35,
        k_pArpStepFirst = 36, // six per step: gate, transpose, voices, duration, control, mod
    };

    struct ArpStep
    {
        int32_t gate;
        int32_t transpose;
        int32_t voices;
        int32_t duration;
        int32_t control;
        float modDepth; // percent
    };

    // The parameter block after the circuit's own block.
    struct Params
    {
        int32_t voices;
        int32_t voicing;
        int32_t effectiveMode;
        int32_t mode;
        int32_t portaMode;
        float porta;      // percent
        float porta2;     // percent
        float portaRange; // percent
        int32_t bendUp;   // semitones
        int32_t bendDown;
        int32_t drift;
        int32_t tuningMode;
        char tuningName[64];       // holds the full capacity of the Tuning text
        float tuningTable[k_keys]; // pitch in semitones per key
        int32_t transpose;
        float fineTune;  // cents
        float detune[8]; // semitones, per stack voice
        int32_t arpSync;
        int32_t arpOrder;
        int32_t arpLoop;
        int32_t arpOctave;
        int32_t arpLoopLength;
        int32_t arpGlide;
        ArpStep steps[k_arpSteps];
        int32_t firstModBuffer;
        note_scheduler* scheduler;
        int32_t voiceCount;
        int32_t childStride; // bytes per voice of the child chain
        int32_t arpRunning;
        int32_t contEnv;
        int32_t priority;
        const float* glideSpread;
        int32_t glideSpreadCount;
        int32_t multiCore;
        int32_t remoteNote;
        int32_t remoteVel;
        uint8_t keyPressed[16]; // key k in bit k % 8 of byte k / 8
    };

    struct ArpNote
    {
        int32_t note;
        int32_t velocity;
        int32_t slot;
    };

    // One voice record.
    struct Voice
    {
        int32_t state;
        int32_t chunksTillNextEvent; // 16-frame blocks; k_noEvent for none
        int32_t retrigger;
        int32_t gate;
        int32_t chunksSinceGateOff;
        int32_t note;
        float pitch1;
        float pitch2;
        float velocity;
        int32_t fadeCountdown; // k_noFade while no fade runs
        float alternate;
        float random;
        float stack;
        float glideProgress1;
        float glideProgress2;
        float glideStart1;
        float glideStart2;
        float gateLevel;
        float gateFadeStep;
        float pressure;
        int32_t nextNoteKey1;
        int32_t nextNoteKey2;
        int32_t nextVelocity; // 0..127, 0 = note-off
        int32_t stackIndex;
        float lastMod[k_voiceModValues];
    };

    // The circuit's state, in its voice data after the circuit's own part.
    struct State
    {
        float arpPhase;
        int32_t arpOctave;
        int32_t arpHeldCount;
        int32_t arpPosition;
        int32_t arpStep;
        int32_t arpStarted;
        ArpNote arpHeld[k_arpSteps];
        float keyPressure[k_keys];
        float channelPressure;
        int32_t* reserved; // records of six words, unused
        Voice* voices;
        uint8_t lastMonoKey;
        float alternate;
        int32_t heldKeyCount;
        int32_t soundingReported;
        int32_t sustain;
        uint8_t inputKeyCount[k_keys]; // note-ons minus note-offs received
    };

    QV_VoiceCircuitMin(QV_ModuleOwner* owner, const char* name, int32_t maxVoices, int32_t reservedRecords,
                       int32_t channels, int32_t inputs);
    ~QV_VoiceCircuitMin() override;

    // --- overrides ---
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    void addChild(QV_Tree* child) override;
    int32_t getVoiceDataSize() override;
    int32_t getParameterDataSize() override;
    const params_Info* getParameterInfo(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void* getParameterPointer(int32_t local) override;
    void parameterChanged(int32_t* local, float* value, float* extra) override;
    void voiceEvent(int32_t* voice, int32_t* kind, float value1, float value2) override;
    QV_ProcessFunction getProcessFunction(QV_ProcessBlock* context) override;
    void reset() override;
    void getModSourceName(int32_t n, QV_ModSourceRecord* record) override;
    void printDiagnostics(void* data) override;
    void initProcessData(QV_ProcessBlock* pb) override;
    void receiveMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset) override;

    // --- own operations ---
    virtual void configureWithoutArpeggiator();
    virtual void useConstantSource(int32_t flag);
    virtual void configureSimple();
    virtual void setContinuousEnvelopeDefault();
    virtual uint32_t* getActiveVoiceBits();
    virtual void setVoiceCountChoices(int32_t flag);
    virtual void setModeNames(const char (*names)[32], int32_t count);
    virtual void setGlideSpread(const float* table, int32_t count);
    virtual void releaseHangingNote(int32_t voice);
    virtual bool isMonoMode();
    virtual bool isPolyMode();
    virtual void mapEventsMono(int32_t* flags, int32_t blockCount);
    virtual void mapEventsPoly(int32_t* flags, int32_t blockCount);
    virtual void clearFlag();
    virtual void dispatchVoiceToWorker(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // --- block process functions ---
    static void processPoly(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processMono(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    static void processArpeggiator(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // --- rendering ---
    // Renders voice entry->voiceIndex over blocks start .. start + count - 1.
    void renderVoice(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);
    // Renders voices[0 .. lanes-1] (2 to k_maxLanes) over the same blocks,
    // each into a private area that is then added to the circuit's output in
    // voice order; modules with a lane function run once for all of them.
    // The caller checks lanesFit first.
    void renderVoiceLanes(const int32_t* voices, int32_t lanes, int32_t start, int32_t count, QV_CircuitEntry* entry,
                          QV_ProcessBlock* pb);
    // Whether voices may render in lanes in this call: every buffer of the
    // voice chain lies in a private area, no matrix slot writes into the
    // shared parameter blocks and no switch crossfade is running.
    bool lanesFit(const QV_CircuitEntry* entry, const QV_ProcessBlock* pb);
    // Lanes on (the default) or every voice rendered alone, to compare the two.
    void enableLanes(bool on) { lanesEnabled = on; }
    void releaseHangingNotes();
    int32_t countPlayingVoices(int32_t voiceCount);

    // --- worker threads (defined with the workers) ---
    // Starts one worker per voice and lays out the private buffers, once.
    void startWorkers();
    // Stops and joins the workers and frees their buffers (destructor).
    void stopWorkers();
    static void voiceWorker(void* job, void* mutex, void* condition, volatile uint8_t* stop);
    void runSharedModules(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    // --- inspection (render, arpeggiator, workers, tests) ---
    Params* vparams() const;
    State* state() const;
    Voice* voice(int32_t v) const;
    note_scheduler* scheduler() const { return noteScheduler; }
    QV_VoiceWorkers* workers() const { return voiceWorkers.load(std::memory_order_acquire); }
    int32_t ownParamBase() const { return numParameters - ownParams; }
    int32_t getMaxVoices() const { return maxVoices; }
    int32_t getInputs() const { return numInputs; }
    int32_t getNumOwnSources() const { return ownSources; }
    int32_t getNumOwnParams() const { return ownParams; }
    bool hasArpeggiator() const { return !withoutArpeggiator; }
    uint32_t activeVoiceBits() const { return activeBits; }
    // The mode a mode value stands for (with a mode-name list: by name).
    int32_t effectiveModeOf(int32_t modeValue) const;
    // Steals voice v: state 2, fast fade, steal event into the chain.
    void stealVoice(int32_t v, int32_t countdown);
    // Sends a voice event into the voice-event chain from this circuit.
    void sendEventToChain(int32_t v, int32_t kind, float velocity, float pitch);
    // The per-voice drift in semitones and the process-wide random value
    // (defined with the rendering).
    static float driftOf(int32_t v);
    static float nextRandom();

private:
    // Steps of one voice's render before and after its module chain
    // (renderVoice and renderVoiceLanes share them); beginVoice answers
    // false when the voice does not render.
    bool beginVoice(int32_t start, int32_t count, int32_t v, QV_ProcessBlock* pb);
    void endVoice(int32_t start, int32_t count, int32_t v, bool finished, QV_ProcessBlock* pb);
    // The pending renders of a poly call, rendered in order: runs of the same
    // range go through the lanes, a run of one renders alone.
    struct PendingRender
    {
        int32_t voice, start, count;
    };
    void flushPending(QV_CircuitEntry* entry, QV_ProcessBlock* pb);

    void reconfigureVoices();
    void writeKeyPressed();
    // Plays RNote with the velocity RVel that was just set.
    void playRemoteNote();
    // Notes that playRemoteNote started and has not released yet (the
    // thread that sets the parameters only).
    uint8_t remoteNotesStarted[128] = {};
    bool engineResetting() const;

    note_scheduler* noteScheduler = nullptr;
    // Made the first time "MultiCore" is switched on (never on the audio
    // thread), kept until the circuit ends.
    std::atomic<QV_VoiceWorkers*> voiceWorkers{nullptr};
    int32_t maxVoices = 16;
    int32_t reservedRecords = 1;
    int32_t numInputs = 0;
    int32_t ownSources = k_numModSources;
    int32_t ownParams = k_numOwnParams;
    int32_t circuitParamBytes = 0; // offset of Params in the parameter block
    int32_t circuitVoiceBytes = 0; // offset of State in the voice data
    uint32_t activeBits = 0;
    int32_t internalFlag = 0;
    bool withoutArpeggiator = false;
    bool constantSource = false;
    bool simple = false;
    bool contEnvDefaultOn = false;
    bool voiceCountChoices = false;
    const char (*modeNames)[32] = nullptr;
    int32_t modeNameCount = 0;
    const float* glideSpread = nullptr;
    int32_t glideSpreadCount = 0;
    // Cached voice configuration (-1000 until the first change).
    int32_t cachedVoices = -1000;
    int32_t cachedVoicing = -1000;
    int32_t cachedMode = -1000;
    int32_t cachedPriority = -1000;
    int32_t cachedContEnv = -1000;
    // Private areas of the lanes (audio buffers, modulation buffers, their
    // flags), made with the circuit so the audio thread never allocates.
    std::vector<float> laneMemory;
    int32_t laneAreaWords = 0;
    bool lanesEnabled = true;
    PendingRender pending[2 * k_maxVoices]{};
    int32_t pendingCount = 0;
    // Answers of getParameterInfo that are built on demand.
    params_Info scratchRecord{};
    params_Info modeRecord{};
};
