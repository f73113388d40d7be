// A small in-process AAX host for tests, speaking only our own AAX layer
// (platform/aax). It asks a registration entry to describe its effects and
// records every description, instantiates an effect through the factory the
// description registered, builds the render contexts of a component from the
// fields it declared, posts packets and resets private data as the effect
// asks, runs automation (requests come back as host updates), saves and
// restores chunks, and opens the editor in a view container whose size
// requests and parameter presses it records.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/aax/QV_AaxDescription.h"
#include "platform/aax/QV_AaxEffect.h"

namespace fakeaax {

using qaax::Result;

// ---------------------------------------------------------------------------
// Descriptions as recorded.

struct Field
{
    enum Kind { AudioIn, AudioOut, BufferLength, SideChain, Meters, DataIn, Midi, Private } kind;
    Field(Kind k, int32_t i) : kind(k), index(i) {}
    int32_t index = -1;
    uint32_t size = 0;             // data-in ports and private data
    int32_t portType = 0;          // data-in ports
    qaax::MidiNodeType midiType{}; // MIDI nodes
    std::string name;              // MIDI nodes
    uint32_t channelMask = 0;      // MIDI nodes
    std::vector<int32_t> meterIds; // meters
};

using Properties = std::map<int32_t, int64_t>;

struct Component
{
    std::vector<Field> fields;
    struct Proc
    {
        qaax::RenderCallback callback;
        Properties properties;
    };
    std::vector<Proc> procs;

    const Field* field(int32_t index) const;
    int32_t fieldCount() const; // highest index + 1
};

struct Meter
{
    int32_t id;
    std::string name;
    Properties properties;
};

struct Effect
{
    std::string id; // empty until added to the collection
    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::vector<Component> components;
    qaax::EffectParametersFactory parametersFactory = nullptr;
    qaax::EffectGUIFactory guiFactory = nullptr;
    std::vector<Meter> meters;
};

class Collection;

// ---------------------------------------------------------------------------
// The host's side of description: it records, and can refuse to make
// objects (to test the plug-in's failure paths).
class Collection : public qaax::DescriptionCollection
{
public:
    Collection();
    ~Collection() override;

    qaax::EffectDescriptor* newDescriptor() override;
    Result addEffect(const char* effectId, qaax::EffectDescriptor* effect) override;
    Result setManufacturerName(const char* name) override;
    Result addPackageName(const char* name) override;
    Result setPackageVersion(uint32_t version) override;

    // The effects added, in order.
    std::vector<Effect> effects;
    std::string manufacturer;
    std::vector<std::string> packages;
    uint32_t packageVersion = 0;

    // Failure injection: the n-th (0-based) request for a descriptor, or for
    // a property map (over all descriptors), answers null; -1 never.
    int32_t failDescriptorAt = -1;
    int32_t failPropertyMapAt = -1;

    const Effect* find(const std::string& id) const;

    // Used by the descriptors.
    bool nextPropertyMapFails();

private:
    struct Impl;
    std::vector<std::unique_ptr<qaax::EffectDescriptor>> made;
    int32_t descriptorRequests = 0;
    int32_t propertyMapRequests = 0;
};

// ---------------------------------------------------------------------------
// Transport and MIDI of one render call.

struct Transport final : qaax::Transport
{
    bool present = true; // false: the context has no transport node
    bool deliverTempo = true;
    double tempo = 120.0;
    int64_t ticks = 0;
    uint32_t ticksPerQuarter = 960000;
    int32_t numerator = 4, denominator = 4;
    int32_t bars = 1, beats = 1;
    int64_t displayTicks = 0;
    int64_t sampleLocation = 0;

    Result getCurrentTempo(double* bpm) const override;
    Result getCurrentTickPosition(int64_t* t) const override;
    Result getTicksPerQuarter(uint32_t* t) const override;
    Result getCurrentMeter(int32_t* n, int32_t* d) const override;
    Result getCurrentNativeSampleLocation(int64_t* s) const override;
    Result getBarBeatPosition(int32_t* b, int32_t* bt, int64_t* dt, int64_t sample) const override;
};

struct MidiNode final : qaax::MidiNode
{
    std::vector<qaax::MidiPacket> packets; // the input node's packets
    std::vector<qaax::MidiPacket> posted;  // what the plug-in posted to this node
    qaax::MidiStream stream{};
    const qaax::Transport* transport = nullptr;

    qaax::MidiStream* getNodeBuffer() override;
    Result postMidiPacket(const qaax::MidiPacket& packet) override;
    const qaax::Transport* getTransport() override { return transport; }
};

// ---------------------------------------------------------------------------
// The editor's host view.
struct ViewContainer final : qaax::ViewContainer
{
    qaax::ViewContainerKind containerKind = qaax::ViewContainerKind::NativeWindow;
    uint64_t window = 0;
    uint32_t modifiers = 0;
    std::vector<qaax::Point> sizes;                        // every size request
    std::vector<std::pair<std::string, uint32_t>> presses; // parameter presses handed to the host

    qaax::ViewContainerKind kind() const override { return containerKind; }
    uint64_t windowHandle() const override { return window; }
    Result setViewSize(const qaax::Point& size) override;
    Result getModifiers(uint32_t* m) override;
    Result handleParameterMouseDown(const char* id, uint32_t m) override;
};

// ---------------------------------------------------------------------------
// One instance of an effect: its effect-parameters object, one component's
// render context, automation, chunks and the editor.
class Instance : public qaax::HostController, public qaax::AutomationDelegate
{
public:
    // Creates the effect-parameters object through the effect's factory and
    // initialises it; ok() tells whether that worked. component: index into
    // the effect's components (0 mono, 1 stereo as described).
    Instance(const Effect& effect, int32_t component, float sampleRate = 48000.0f);
    // Called at the start of every setSignalLatency, on the thread that
    // reports (the effect's initialisation, the engine's timer); given here
    // so that it already hears the reports of the initialisation.
    using LatencyHook = std::function<void(Instance& instance, int32_t samples)>;
    Instance(const Effect& effect, int32_t component, float sampleRate, LatencyHook onLatency);
    ~Instance() override;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return params != nullptr && initResult == qaax::k_success; }
    qaax::EffectParameters* effect() const { return params.get(); }
    const Component& component() const { return comp; }
    Result initResult = -1;

    // ---- render ----
    int32_t channels() const; // 1 for a mono component, 2 for stereo
    MidiNode midiIn, midiOut;
    Transport transport;
    // Generates coefficients (posting pending packets) and runs the
    // component's render callback once over frames frames; inputs and
    // outputs hold one vector per channel.
    void render(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs);
    int32_t postedBypass() const { return bypassValue; }
    // The context the render callback sees (slot per field).
    void** contextSlots() { return slots.data(); }

    // ---- automation ----
    // What a user does with a host control: touch, set, release.
    Result automate(const char* id, double normalized);
    std::vector<std::pair<std::string, double>> requests; // requestSetValue, in order
    std::vector<std::string> touches, releases;
    std::map<std::string, double> shown; // the last value the host shows per id
    std::vector<std::string> changedIds; // valueChanged, in order
    std::atomic<int32_t> latency{-1};    // last signal latency (the timer thread reports too)
    bool failPackets = false;            // postPacket answers an error
    bool giveSampleRate = true;

    // ---- state ----
    // GetChunkSize then GetChunk; the chunk's header and data.
    Result saveChunk(qaax::Chunk& header, std::vector<char>& data);
    // SetChunk with the bytes; the size field is the data's size unless given.
    Result restoreChunk(const std::vector<char>& data, std::optional<int32_t> sizeField = std::nullopt,
                        int32_t chunkId = 0);
    bool chunkIsCurrent(); // CompareActiveChunk on a chunk of the effect's id

    // ---- editor ----
    // Creates the editor through the effect's GUI factory and opens it in
    // the container; closeEditor deletes it.
    qaax::EffectGUI* openEditor();
    void closeEditor();
    qaax::EffectGUI* editor() const { return gui.get(); }
    ViewContainer view;

    // ---- host controller and automation delegate ----
    Result setSignalLatency(int32_t samples) override;
    Result getSampleRate(float* rate) override;
    Result postPacket(int32_t field, const void* data, uint32_t size) override;
    Result requestSetValue(const char* id, double normalized) override;
    Result touch(const char* id) override;
    Result release(const char* id) override;
    void valueChanged(const char* id, double normalized) override;

private:
    void buildContext();

    const Effect& desc;
    Component comp;
    float rate;
    std::unique_ptr<qaax::EffectParameters> params;
    std::unique_ptr<qaax::EffectGUI> gui;
    std::vector<void*> slots;
    int32_t bypassValue = 0;
    int32_t bufferLength = 0;
    int32_t sideChainIndex = 0;
    std::vector<float*> inPtrs, outPtrs;
    std::vector<float*> meterPtrs;
    std::vector<float> meterValues;
    std::vector<std::vector<uint64_t>> privateBlocks;
    LatencyHook latencyHook;
    std::mutex lock;
};

} // namespace fakeaax
