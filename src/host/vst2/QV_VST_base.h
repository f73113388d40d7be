// The VST2 effect: one library serves all three editions, so the effect
// reads its edition from the library's own file name, creates that edition's
// engine and then feeds it audio, transport, MIDI and parameter changes from
// the host, and hands the engine's state text to the host as its chunk.
//
// Threads: the host calls processReplacing, processEvents, setParameter and
// getParameter from its audio or automation threads and everything else from
// its GUI thread; the engine's render lock guards rendering and state loads.
//
// A switched-off effect (suspended, or never resumed) renders nothing, so
// nothing would move a smoothed value from its target into the modules'
// parameter blocks, which the editor's curves draw from: values set then are
// set at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/common/QV_ProjectLoad.h"
#include "platform/vst2/QV_Vst2Effect.h"

class QV_AudioMan;
class QV_Base_View_Interface;
struct params_Info;

#ifndef QV_PACKAGE_NAME
#define QV_PACKAGE_NAME "Vellumcrest"
#endif

// Visible from the library (it is one of the exported entry points).
#define QV_VST2_EXPORT __attribute__((visibility("default")))

class QV_VST_base : public qvst2::AudioEffect
{
public:
    // Published host indices lie below this; at and above it a host index
    // names the engine parameter index - k_directIndexBase.
    static constexpr int32_t k_directIndexBase = 10000;
    static constexpr int32_t k_programNameCapacity = 24; // 23 characters + terminator
    static constexpr int32_t k_libraryPathCapacity = 4096;
    static constexpr int32_t k_editorWidth = 690;
    static constexpr int32_t k_editorHeight = 464;
    // The second after construction in which a chunk counts as the project's
    // load even after a rendered block (QV_ProjectLoad).
    static constexpr uint32_t k_inSongWindowMs = 1000;

    QV_VST_base(qvst2::HostCallback host, int32_t defaultCode);
    ~QV_VST_base() override;

    // ---- the host's operations ----
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool getInputProperties(int32_t pin, qvst2::PinProperties* properties) override;
    bool getOutputProperties(int32_t pin, qvst2::PinProperties* properties) override;
    bool setSpeakerArrangement(qvst2::SpeakerArrangement* input, qvst2::SpeakerArrangement* output) override;
    bool getSpeakerArrangement(qvst2::SpeakerArrangement** input, qvst2::SpeakerArrangement** output) override;
    int32_t processEvents(qvst2::Events* events) override;
    int32_t startProcess() override;
    int32_t stopProcess() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;
    int32_t canDo(char* text) override;
    int32_t getPlugCategory() override;

    // ---- own operations ----
    // The engine's reports: kind 1 parameter changed (index), 2 program
    // changed, 3 latency changed (frames); other kinds are ignored.
    virtual void audioManCallback(int32_t kind, int32_t index, void* data);
    void process(float** inputs, float** outputs, int32_t frames) override;
    // Keeps at most 23 characters and asks the host to refresh its display.
    virtual void setProgramNameInternal(const char* name);
    virtual int32_t getEditorWidth() { return k_editorWidth; }
    virtual int32_t getEditorHeight() { return k_editorHeight; }
    virtual int32_t getSizedWidth();
    virtual int32_t getSizedHeight();
    // Copies the library's folder (ending in '/') into text (capacity bytes).
    virtual void getDllPath(char* text, int32_t capacity);
    // Fills the library path buffer from the library's file name; answers
    // the rest of the file name (from its second character on) that the
    // edition tags are looked for in.
    virtual const char* getDllFolder();

    // The open editor's interface, which parameter changes from any thread
    // reach (off the editor's thread they wait in its queue for the next
    // idle tick). Unlinking waits until no caller is inside, so the editor
    // may delete the interface right after it.
    void linkEditorInterface(QV_Base_View_Interface* editorInterface);
    void unlinkEditorInterface();

    // The audio entry; exported under this name.
    QV_VST2_EXPORT void processReplacing3898(float** inputs, float** outputs, int32_t frames);

    QV_AudioMan* getAudioMan() const { return engine; }
    // True while the host renders nothing: before the first resume (or
    // process call) and after a suspend.
    bool isSwitchedOff() const { return !rendering.load(std::memory_order_acquire); }
    bool isInstrument() const { return instrument; }
    bool isForcedStereo() const { return forceStereo; }
    int32_t getEditionCode() const { return effect.uniqueId; }
    const char* getProgramNameText() const { return programName; }

    // ---- what tests replace ----
    // Where the library's path comes from (default: dladdr on this code).
    using LibraryPathSource = std::string (*)();
    static void setLibraryPathSource(LibraryPathSource source);
    // The millisecond clock of the project-load rule (default: the tick count).
    using ClockSource = uint32_t (*)();
    static void setClockSource(ClockSource source);
    // Creates the engine of an edition (default: the edition engine).
    using EngineFactory = QV_AudioMan* (*)(int32_t editionCode);
    static void setEngineFactory(EngineFactory factory);

    // The edition that a library file name selects: T is the file name from
    // its second character on. Sets instrument and answers the code.
    static int32_t editionFromName(const char* rest, int32_t defaultCode, bool& instrument);
    // Speaker-arrangement type of n channels (user-defined outside 1 to 12).
    static int32_t arrangementTypeForChannels(int32_t channels);

protected:
    // The record of a host index, or null when the index names no parameter.
    // Range-checked before any record is looked up.
    params_Info* resolveHostIndex(int32_t index);
    void setupBuses();
    double gScaleFactor();

    static void audioManCallbackEntry(int32_t kind, int32_t value, void* user);
    // From here on no engine report reaches this effect; one under way on the
    // timer thread has ended when this returns. The first thing every
    // destructor does, so that no report meets an effect half taken down.
    void stopEngineReports();
    // Runs tell with the open editor's interface while it cannot go away
    // (nothing when the editor is closed).
    template <class F>
    void withEditor(F tell);
    // The host or the engine named a new program: the open editor shows it,
    // at once on its own thread, else at its next idle tick.
    void tellEditorProgramName(const char* name);
    // A program was loaded: the open editor takes the program name and the
    // loaded state's preset file, on its thread as above.
    void tellEditorPresetChanged();

    // --- fields, in declaration order ---
    char programName[k_programNameCapacity];
    QV_AudioMan* engine = nullptr;
    uint8_t transportArmed = 1;
    std::atomic<bool> hostArrangementSet{false};
    std::atomic<int32_t> processLevelCheckPending{1};
    std::atomic<bool> rendering{false};
    // Set by the first block rendered (audio thread), read by a chunk load
    // (GUI thread): whether a chunk can still be the project's load.
    std::atomic<bool> renderedAudio{false};
    QV_ProjectLoad projectLoad;
    qvst2::SpeakerArrangement* inputArrangement = nullptr;
    qvst2::SpeakerArrangement* outputArrangement = nullptr;
    // Channel counts of the two arrangements, read by the audio thread
    // instead of the arrangement records (which the GUI thread replaces).
    std::atomic<int32_t> inputArrangementChannels{0};
    std::atomic<int32_t> outputArrangementChannels{0};
    int32_t editorWidth = k_editorWidth;
    int32_t editorHeight = k_editorHeight;
    bool instrument = false;
    bool forceStereo = false;
    char libraryPath[k_libraryPathCapacity];
    const char* fileNameRest = nullptr;
    uint32_t constructionTime = 0;
    std::atomic<bool> closing{false};
    std::atomic<QV_Base_View_Interface*> editorLink{nullptr};
    std::atomic<int32_t> editorLinkUsers{0};
};

// The concrete effect the entry point creates.
class QV_VST_Edit : public QV_VST_base
{
public:
    QV_VST_Edit(qvst2::HostCallback host, int32_t defaultCode);
    // The editor goes before the engine it works with.
    ~QV_VST_Edit() override;
    // The host's mouse-wheel message ('stCA', 'Whee') goes to the editor;
    // without an editor there is nothing to take it.
    qvst2::IntPtr vendorSpecific(int32_t index, qvst2::IntPtr value, void* ptr, float opt) override;
};

// Creates the effect the host asked for; null on failure.
qvst2::AudioEffect* createEffectInstance(qvst2::HostCallback host);
