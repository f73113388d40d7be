// The plug-in side of a VST2 effect: one object per instance that owns the
// binary effect record, turns the host's dispatcher calls into virtual
// operations with defaults, and wraps the host callback in named calls.
// A concrete effect derives from it and overrides what it supports.
#pragma once

#include <cstdint>

#include "platform/vst2/QV_Vst2Abi.h"
#include "platform/vst2/QV_Vst2Editor.h"

namespace qvst2 {

class AudioEffect
{
public:
    AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams);
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;
    virtual ~AudioEffect();

    // The record handed to the host; its object field points back here.
    Effect* getEffect() { return &effect; }
    // The object behind a record made by this class, or null for anything else.
    static AudioEffect* fromEffect(Effect* e);

    // The whole dispatcher: opcodes to virtual operations. effClose deletes
    // the object.
    virtual IntPtr dispatcher(int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt);

    // ---- life cycle ----
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }

    // ---- audio ----
    // The deprecated accumulating call; hosts that still use it get this.
    virtual void process(float** inputs, float** outputs, int32_t frames);
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, int32_t /*frames*/) {}
    virtual int32_t processEvents(Events* /*events*/) { return 0; }

    // ---- parameters ----
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    virtual void getParameterLabel(int32_t /*index*/, char* text) { text[0] = 0; }
    virtual void getParameterDisplay(int32_t /*index*/, char* text) { text[0] = 0; }
    virtual void getParameterName(int32_t /*index*/, char* text) { text[0] = 0; }
    virtual bool canParameterBeAutomated(int32_t index) { return index >= 0 && index < effect.numParams; }

    // ---- programs and state ----
    virtual void setProgram(int32_t program) { currentProgram = program; }
    virtual int32_t getProgram() { return currentProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) { return false; }
    virtual int32_t getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
    virtual int32_t setChunk(void* /*data*/, int32_t /*size*/, bool /*isPreset*/) { return 0; }

    // ---- buses ----
    virtual bool getInputProperties(int32_t /*pin*/, PinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(int32_t /*pin*/, PinProperties* /*properties*/) { return false; }
    virtual bool setSpeakerArrangement(SpeakerArrangement* /*input*/, SpeakerArrangement* /*output*/) { return false; }
    virtual bool getSpeakerArrangement(SpeakerArrangement** input, SpeakerArrangement** output)
    {
        *input = nullptr;
        *output = nullptr;
        return false;
    }

    // ---- identity ----
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual int32_t canDo(char* /*text*/) { return 0; }
    virtual int32_t getPlugCategory() { return k_categoryUnknown; }
    virtual IntPtr vendorSpecific(int32_t /*index*/, IntPtr /*value*/, void* /*ptr*/, float /*opt*/) { return 0; }
    virtual int32_t getVstVersion() { return k_interfaceVersion; }
    virtual int32_t getTailSize() { return 0; }
    virtual bool setBypass(bool /*on*/) { return false; }

    // ---- calls to the host (all answer 0 / false / null without a host) ----
    IntPtr callHost(int32_t opcode, int32_t index = 0, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    int32_t getMasterVersion();
    // Copies the host's product name into text (room for 64 characters + 1).
    bool getHostProductString(char* text);
    // The host's time information for the wanted validity bits, or null.
    TimeInfo* getTimeInfo(int32_t filter);
    int32_t getCurrentProcessLevel();
    bool updateDisplay();
    bool ioChanged();
    // Sets the parameter (through setParameter) and tells the host.
    virtual void setParameterAutomated(int32_t index, float value);
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);
    // 1 yes, 0 don't know, -1 no.
    int32_t canHostDo(const char* text);
    bool sizeWindow(int32_t width, int32_t height);

    // ---- editor ----
    // Takes the editor (owned: deleted with the effect) and declares it to
    // the host; null removes it.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    // ---- the record's fields ----
    void setUniqueID(int32_t id) { effect.uniqueId = id; }
    void setNumInputs(int32_t n) { effect.numInputs = n; }
    void setNumOutputs(int32_t n) { effect.numOutputs = n; }
    void setNumParams(int32_t n) { effect.numParams = n; }
    void setInitialDelay(int32_t frames) { effect.initialDelay = frames; }
    void setVersion(int32_t version) { effect.version = version; }
    void canProcessReplacing(bool on) { setFlag(k_flagCanReplacing, on); }
    void programsAreChunks(bool on) { setFlag(k_flagProgramChunks, on); }
    void isSynth(bool on) { setFlag(k_flagIsSynth, on); }
    void noTail(bool on) { setFlag(k_flagNoSoundInStop, on); }
    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    HostCallback getHostCallback() const { return hostCallback; }

    // ---- speaker arrangements ----
    // A zeroed arrangement with room for channels speakers (at least 8 are
    // always allocated, the declared size); false when channels < 0.
    static bool allocateArrangement(SpeakerArrangement** arrangement, int32_t channels);
    static void deallocateArrangement(SpeakerArrangement** arrangement);
    // Makes *to a copy of from (reallocated for its channel count).
    static bool matchArrangement(SpeakerArrangement** to, const SpeakerArrangement* from);

protected:
    void setFlag(int32_t bit, bool on) { effect.flags = on ? (effect.flags | bit) : (effect.flags & ~bit); }

    Effect effect;
    HostCallback hostCallback = nullptr;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t currentProgram = 0;
    AEffEditor* editor = nullptr;

private:
    static IntPtr dispatchEntry(Effect* e, int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt);
    static void processEntry(Effect* e, float** inputs, float** outputs, int32_t frames);
    static void processReplacingEntry(Effect* e, float** inputs, float** outputs, int32_t frames);
    static void processDoubleReplacingEntry(Effect* e, double** inputs, double** outputs, int32_t frames);
    static void setParameterEntry(Effect* e, int32_t index, float value);
    static float getParameterEntry(Effect* e, int32_t index);
};

} // namespace qvst2
