// The effect-parameters object (one per plug-in instance: parameters, state
// chunks, custom data between editor and effect, the values posted to the
// render context) and the editor object, with the host services each of them
// calls. A plug-in derives from EffectParameters and EffectGUI and overrides
// what it supports; the defaults answer as a plug-in without that feature.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/aax/QV_AaxParameters.h"
#include "platform/aax/QV_AaxTypes.h"

namespace qaax {

// What the host offers the effect-parameters object.
class HostController
{
public:
    virtual ~HostController() = default;
    virtual Result setSignalLatency(int32_t samples) = 0;
    // k_success and the rate, or an error when the host has none yet.
    virtual Result getSampleRate(float* rate) = 0;
    // Delivers a value to a data-input field of every context of the instance
    // before its next render call.
    virtual Result postPacket(int32_t field, const void* data, uint32_t size) = 0;
};

// The host's automation system: gestures, value requests, and what it shows.
class AutomationDelegate
{
public:
    virtual ~AutomationDelegate() = default;
    // A change asked for by the plug-in (its editor); the host records it
    // and answers with UpdateParameterNormalizedValue.
    virtual Result requestSetValue(const char* id, double normalized) = 0;
    virtual Result touch(const char* id) = 0;
    virtual Result release(const char* id) = 0;
    // A parameter took a new value; the host updates what it shows.
    virtual void valueChanged(const char* id, double normalized) = 0;
};

enum class UpdateSource { Unspecified, Automation, Chunk, Delay };

class EffectParameters : private ParameterListener
{
public:
    EffectParameters() = default;
    EffectParameters(const EffectParameters&) = delete;
    EffectParameters& operator=(const EffectParameters&) = delete;
    ~EffectParameters() override = default;

    // ---- called by the host ----
    // Keeps the host's services and runs EffectInit.
    Result initialize(HostController* controller, AutomationDelegate* automation);
    virtual Result Uninitialize();
    virtual Result UpdateParameterNormalizedValue(const char* id, double value, UpdateSource source);
    virtual Result GenerateCoefficients() { return k_success; }
    virtual Result ResetFieldData(int32_t field, void* data, uint32_t size);
    virtual int32_t GetNumberOfChunks() { return 0; }
    virtual Result GetChunkIDFromIndex(int32_t index, int32_t* chunkId);
    virtual Result GetChunkSize(int32_t chunkId, uint32_t* size);
    virtual Result GetChunk(int32_t chunkId, Chunk* chunk);
    virtual Result SetChunk(int32_t chunkId, const Chunk* chunk);
    virtual Result CompareActiveChunk(const Chunk* chunk, bool* equal);
    virtual Result GetCustomData(int32_t id, uint32_t size, void* data, uint32_t* written);
    virtual Result SetCustomData(int32_t id, uint32_t size, const void* data);

    // ---- called by the editor (and by the plug-in itself) ----
    // Through the host's automation when there is one, else applied at once.
    Result SetParameterNormalizedValue(const char* id, double value);
    Result GetParameterNormalizedValue(const char* id, double* value) const;
    Result TouchParameter(const char* id);
    Result ReleaseParameter(const char* id);
    int32_t GetNumberOfParameters() const { return parameterManager.count(); }

    ParameterManager& parameters() { return parameterManager; }
    PacketDispatcher& packets() { return packetDispatcher; }
    HostController* controller() const { return hostController; }
    AutomationDelegate* automation() const { return automationDelegate; }
    // Bumped by every accepted host update.
    int32_t changeCounter() const { return changes.load(); }

protected:
    virtual Result EffectInit() { return k_success; }
    // Adds a parameter and listens to it (the host hears of its changes).
    Parameter* addParameter(std::unique_ptr<Parameter> parameter);
    void bumpChangeCounter() { changes.fetch_add(1); }

private:
    void parameterValueChanged(const Parameter& parameter) override;

    ParameterManager parameterManager;
    PacketDispatcher packetDispatcher;
    HostController* hostController = nullptr;
    AutomationDelegate* automationDelegate = nullptr;
    std::atomic<int32_t> changes{0};
};

// Where the host shows the editor.
enum class ViewContainerKind { Empty, NativeWindow, Other };

class ViewContainer
{
public:
    virtual ~ViewContainer() = default;
    virtual ViewContainerKind kind() const = 0;
    // The host's window (an X11 window id for NativeWindow), or 0.
    virtual uint64_t windowHandle() const = 0;
    virtual Result setViewSize(const Point& size) = 0;
    // Modifier keys now held, as the host knows them.
    virtual Result getModifiers(uint32_t* modifiers) = 0;
    // Lets the host handle a press on a parameter's control (its own shortcuts).
    virtual Result handleParameterMouseDown(const char* id, uint32_t modifiers) = 0;
};

class EffectGUI
{
public:
    EffectGUI() = default;
    EffectGUI(const EffectGUI&) = delete;
    EffectGUI& operator=(const EffectGUI&) = delete;
    virtual ~EffectGUI() = default;

    // ---- called by the host ----
    // Keeps the instance's effect-parameters object and calls CreateViewContents.
    Result initialize(EffectParameters* effect);
    // A container opens the view (CreateViewContainer); null closes it
    // (DeleteViewContainer).
    Result setViewContainer(ViewContainer* container);
    // Closes a still open view.
    Result uninitialize();
    virtual Result GetViewSize(Point* size) const;
    virtual Result ParameterUpdated(const char* id);

    EffectParameters* GetEffectParameters() const { return effect; }
    ViewContainer* GetViewContainer() const { return container; }

protected:
    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}

private:
    EffectParameters* effect = nullptr;
    ViewContainer* container = nullptr;
};

} // namespace qaax
