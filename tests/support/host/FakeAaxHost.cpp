#include "support/host/FakeAaxHost.h"

#include <algorithm>
#include <utility>
#include <cstring>

namespace fakeaax {

using namespace qaax;

const Field* Component::field(int32_t index) const
{
    // Answers the first field with that index, or null when none has it.
    for (const Field& f : fields)
        if (f.index == index) return &f;
    return nullptr;
}

int32_t Component::fieldCount() const
{
    int32_t n = 0;
    // One more than the highest index, not the number of fields: indices 0 and 4 give 5, and no
    // fields give 0.
    for (const Field& f : fields) n = std::max(n, f.index + 1);
    return n;
}

// ---------------------------------------------------------------------------
// Description objects

namespace {

struct PropertyMapImpl final : qaax::PropertyMap
{
    Properties values;
    Result addProperty(int32_t id, int64_t value) override
    {
        // A repeated id keeps the last value.
        values[id] = value;
        return k_success;
    }
};

struct ComponentImpl final : qaax::ComponentDescriptor
{
    Collection* owner;
    Component data;
    std::vector<std::unique_ptr<PropertyMapImpl>> maps;
    explicit ComponentImpl(Collection* c) : owner(c) {}

    Result add(Field f)
    {
        data.fields.push_back(std::move(f));
        return k_success;
    }
    Result clear() override
    {
        // Clears the recorded fields and procs; property maps already handed out stay alive.
        data = Component{};
        return k_success;
    }
    Result addAudioIn(int32_t i) override { return add(Field{Field::AudioIn, i}); }
    Result addAudioOut(int32_t i) override { return add(Field{Field::AudioOut, i}); }
    Result addAudioBufferLength(int32_t i) override { return add(Field{Field::BufferLength, i}); }
    Result addSideChainIn(int32_t i) override { return add(Field{Field::SideChain, i}); }
    Result addMeters(int32_t i, const int32_t* ids, int32_t count) override
    {
        Field f{Field::Meters, i};
        f.meterIds.assign(ids, ids + count);
        return add(std::move(f));
    }
    Result addDataInPort(int32_t i, uint32_t size, int32_t type) override
    {
        Field f{Field::DataIn, i};
        f.size = size;
        f.portType = type;
        return add(std::move(f));
    }
    Result addMidiNode(int32_t i, MidiNodeType type, const char* name, uint32_t mask) override
    {
        Field f{Field::Midi, i};
        f.midiType = type;
        f.name = name ? name : "";
        f.channelMask = mask;
        return add(std::move(f));
    }
    Result addPrivateData(int32_t i, uint32_t size) override
    {
        Field f{Field::Private, i};
        f.size = size;
        return add(std::move(f));
    }
    qaax::PropertyMap* newPropertyMap() override
    {
        // Uses the collection's counter, shared with every other descriptor, so failPropertyMapAt
        // counts requests across all of them.
        if (owner->nextPropertyMapFails()) return nullptr;
        maps.push_back(std::make_unique<PropertyMapImpl>());
        return maps.back().get();
    }
    Result addProcessProc(RenderCallback cb, qaax::PropertyMap* props) override
    {
        // A null or foreign map gives the proc an empty property set. The values are copied, so
        // later additions to the map are not seen.
        auto* p = dynamic_cast<PropertyMapImpl*>(props);
        data.procs.push_back(Component::Proc{cb, p ? p->values : Properties{}});
        return k_success;
    }
};

struct EffectImpl final : qaax::EffectDescriptor
{
    Collection* owner;
    Effect data;
    std::vector<std::unique_ptr<ComponentImpl>> comps;
    std::vector<std::unique_ptr<PropertyMapImpl>> maps;
    explicit EffectImpl(Collection* c) : owner(c) {}

    qaax::ComponentDescriptor* newComponentDescriptor() override
    {
        comps.push_back(std::make_unique<ComponentImpl>(owner));
        return comps.back().get();
    }
    Result addComponent(qaax::ComponentDescriptor* c) override
    {
        auto* impl = dynamic_cast<ComponentImpl*>(c);
        if (!impl) return k_errNullObject;
        // Copies the component as it stands now; calls on its descriptor after this are not
        // reflected in the effect.
        data.components.push_back(impl->data);
        return k_success;
    }
    Result addName(const char* name) override
    {
        data.names.emplace_back(name ? name : "");
        return k_success;
    }
    Result addCategory(uint32_t category) override
    {
        data.categories.push_back(category);
        return k_success;
    }
    Result setEffectParametersFactory(EffectParametersFactory f) override
    {
        data.parametersFactory = f;
        return k_success;
    }
    Result setEffectGUIFactory(EffectGUIFactory f) override
    {
        data.guiFactory = f;
        return k_success;
    }
    qaax::PropertyMap* newPropertyMap() override
    {
        if (owner->nextPropertyMapFails()) return nullptr;
        maps.push_back(std::make_unique<PropertyMapImpl>());
        return maps.back().get();
    }
    Result addMeterDescription(int32_t id, const char* name, qaax::PropertyMap* props) override
    {
        auto* p = dynamic_cast<PropertyMapImpl*>(props);
        data.meters.push_back(Meter{id, name ? name : "", p ? p->values : Properties{}});
        return k_success;
    }
};

} // namespace

Collection::Collection() = default;
Collection::~Collection() = default;

// Counts every request from zero, failed or not: with failPropertyMapAt 1 the second request fails
// and the third succeeds.
bool Collection::nextPropertyMapFails() { return propertyMapRequests++ == failPropertyMapAt; }

qaax::EffectDescriptor* Collection::newDescriptor()
{
    // Same rule as for property maps: the request whose zero-based number equals failDescriptorAt
    // answers null.
    if (descriptorRequests++ == failDescriptorAt) return nullptr;
    // The collection owns every descriptor it makes, so pointers handed out stay valid while it
    // lives.
    made.push_back(std::make_unique<EffectImpl>(this));
    return made.back().get();
}

Result Collection::addEffect(const char* effectId, qaax::EffectDescriptor* effect)
{
    auto* impl = dynamic_cast<EffectImpl*>(effect);
    if (!impl || !effectId) return k_errNullObject;
    // Stores a copy of the effect under the given id; if ids repeat, find answers the first match.
    effects.push_back(impl->data);
    effects.back().id = effectId;
    return k_success;
}

Result Collection::setManufacturerName(const char* name)
{
    manufacturer = name ? name : "";
    return k_success;
}

Result Collection::addPackageName(const char* name)
{
    packages.emplace_back(name ? name : "");
    return k_success;
}

Result Collection::setPackageVersion(uint32_t version)
{
    packageVersion = version;
    return k_success;
}

const Effect* Collection::find(const std::string& id) const
{
    for (const Effect& e : effects)
        if (e.id == id) return &e;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Transport, MIDI, view

Result Transport::getCurrentTempo(double* bpm) const
{
    // With deliverTempo false the call reports itself unimplemented and leaves bpm untouched.
    if (!deliverTempo) return k_errUnimplemented;
    *bpm = tempo;
    return k_success;
}
Result Transport::getCurrentTickPosition(int64_t* t) const
{
    *t = ticks;
    return k_success;
}
Result Transport::getTicksPerQuarter(uint32_t* t) const
{
    *t = ticksPerQuarter;
    return k_success;
}
Result Transport::getCurrentMeter(int32_t* n, int32_t* d) const
{
    *n = numerator;
    *d = denominator;
    return k_success;
}
Result Transport::getCurrentNativeSampleLocation(int64_t* s) const
{
    *s = sampleLocation;
    return k_success;
}
Result Transport::getBarBeatPosition(int32_t* b, int32_t* bt, int64_t* dt, int64_t) const
{
    *b = bars;
    *bt = beats;
    *dt = displayTicks;
    return k_success;
}

qaax::MidiStream* MidiNode::getNodeBuffer()
{
    // The stream points into packets, so it stays valid only until packets changes; an empty list
    // gives a null buffer of size 0.
    stream.bufferSize = static_cast<uint32_t>(packets.size());
    stream.buffer = packets.empty() ? nullptr : packets.data();
    return &stream;
}

Result MidiNode::postMidiPacket(const qaax::MidiPacket& packet)
{
    posted.push_back(packet);
    return k_success;
}

Result ViewContainer::setViewSize(const qaax::Point& size)
{
    sizes.push_back(size);
    return k_success;
}

Result ViewContainer::getModifiers(uint32_t* m)
{
    *m = modifiers;
    return k_success;
}

Result ViewContainer::handleParameterMouseDown(const char* id, uint32_t m)
{
    presses.emplace_back(id ? id : "", m);
    return k_success;
}

// ---------------------------------------------------------------------------
// Instance

Instance::Instance(const Effect& effect, int32_t component, float sampleRate)
    : Instance(effect, component, sampleRate, nullptr)
{}

Instance::Instance(const Effect& effect, int32_t component, float sampleRate, LatencyHook onLatency)
    : desc(effect), rate(sampleRate), latencyHook(std::move(onLatency))
{
    // An index outside the effect's components leaves comp empty, so render later does nothing.
    if (component >= 0 && component < static_cast<int32_t>(effect.components.size()))
        comp = effect.components[static_cast<size_t>(component)];
    // With no factory, or a factory that answers null, params stays empty and no context is built;
    // render and automate then return early.
    if (!effect.parametersFactory) return;
    params.reset(effect.parametersFactory());
    if (!params) return;
    initResult = params->initialize(this, this);
    // Built after initialize because private fields ask the parameters object to fill their
    // blocks.
    buildContext();
}

Instance::~Instance()
{
    // The editor goes before the parameters object it was initialised with.
    closeEditor();
    if (params) params->Uninitialize();
}

int32_t Instance::channels() const
{
    if (comp.procs.empty()) return 0;
    const auto it = comp.procs[0].properties.find(k_propInputStem);
    // A stereo input stem on the first proc means 2 channels. Any other value, or a missing
    // property, means 1, and no procs means 0.
    return (it != comp.procs[0].properties.end() && it->second == k_stemStereo) ? 2 : 1;
}

void Instance::buildContext()
{
    // Slots are indexed by field index, so indices no field uses stay null; there is always at
    // least one slot and one pointer in each channel list.
    slots.assign(static_cast<size_t>(std::max(comp.fieldCount(), 1)), nullptr);
    const int32_t n = std::max(channels(), 1);
    inPtrs.assign(static_cast<size_t>(n), nullptr);
    outPtrs.assign(static_cast<size_t>(n), nullptr);
    for (const Field& f : comp.fields) {
        // Each slot points at storage owned by this instance, which the plug-in reads and writes
        // through the context during render.
        void*& s = slots[static_cast<size_t>(f.index)];
        switch (f.kind) {
        case Field::AudioIn: s = inPtrs.data(); break;
        case Field::AudioOut: s = outPtrs.data(); break;
        case Field::BufferLength: s = &bufferLength; break;
        case Field::SideChain: s = &sideChainIndex; break;
        case Field::Meters:
            // meterPtrs is rebuilt after meterValues is assigned, since its pointers lead into
            // meterValues' storage.
            meterValues.assign(f.meterIds.size(), 0.0f);
            meterPtrs.clear();
            for (float& v : meterValues) meterPtrs.push_back(&v);
            s = meterPtrs.data();
            break;
        // Every data-in field shares bypassValue, the value postPacket writes.
        case Field::DataIn: s = &bypassValue; break;
        case Field::Midi:
            if (f.midiType == k_midiLocalInput)
                s = static_cast<qaax::MidiNode*>(&midiIn);
            else if (f.midiType == k_midiLocalOutput)
                s = static_cast<qaax::MidiNode*>(&midiOut);
            else if (f.midiType == k_midiTransport)
                s = nullptr; // set per render call (the transport may be absent)
            break;
        case Field::Private: {
            // The size is rounded up in steps of eight: 20 bytes gives 3 elements.
            privateBlocks.emplace_back((f.size + 7) / 8, 0);
            s = privateBlocks.back().data();
            if (params) params->ResetFieldData(f.index, s, f.size);
            break;
        }
        }
    }
}

void Instance::render(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs)
{
    if (!params || comp.procs.empty()) return;
    // Coefficients are generated before each callback, so parameter changes since the last render
    // take effect in this one.
    params->GenerateCoefficients();
    const int32_t n = channels();
    int32_t frames = 0;
    for (int32_t c = 0; c < n; ++c) {
        // Channels beyond the vectors given get null pointers. bufferLength ends as the size of
        // the last output channel present, or 0 with no outputs.
        inPtrs[static_cast<size_t>(c)] = c < static_cast<int32_t>(inputs.size()) ? inputs[c].data() : nullptr;
        outPtrs[static_cast<size_t>(c)] = c < static_cast<int32_t>(outputs.size()) ? outputs[c].data() : nullptr;
        if (c < static_cast<int32_t>(outputs.size())) frames = static_cast<int32_t>(outputs[c].size());
    }
    bufferLength = frames;
    // The transport node: a node whose transport is this instance's, or none.
    MidiNode transportNode;
    // The node lives on the stack for this call only, so the transport slots are filled just
    // before the callback and cleared right after it.
    transportNode.transport = transport.present ? &transport : nullptr;
    for (const Field& f : comp.fields)
        if (f.kind == Field::Midi && f.midiType == k_midiTransport)
            slots[static_cast<size_t>(f.index)] =
                transport.present ? static_cast<qaax::MidiNode*>(&transportNode) : nullptr;
    void* const instance = slots.data();
    // The callback takes a range of instance pointers; here it holds one entry, the slot array,
    // which the plug-in reads as its context.
    comp.procs[0].callback(&instance, &instance + 1);
    for (const Field& f : comp.fields)
        if (f.kind == Field::Midi && f.midiType == k_midiTransport) slots[static_cast<size_t>(f.index)] = nullptr;
}

Result Instance::automate(const char* id, double normalized)
{
    if (!params) return k_errNullObject;
    // Touch, update and release follow the order of an automation gesture, and the editor hears of
    // the change after the release.
    touch(id);
    const Result r = params->UpdateParameterNormalizedValue(id, normalized, UpdateSource::Automation);
    release(id);
    if (gui) gui->ParameterUpdated(id);
    return r;
}

Result Instance::saveChunk(qaax::Chunk& header, std::vector<char>& data)
{
    // The header starts zeroed and the first chunk id is used; a failing Result from either query
    // returns before anything is read.
    std::memset(&header, 0, sizeof header);
    int32_t id = 0;
    if (Result r = params->GetChunkIDFromIndex(0, &id); r != k_success) return r;
    uint32_t size = 0;
    if (Result r = params->GetChunkSize(id, &size); r != k_success) return r;
    data.assign(size, 0);
    header.capacity = size;
    header.data = data.data();
    const Result r = params->GetChunk(id, &header);
    // data shrinks to the size GetChunk reported, clamped at 0. header.data is then cleared so the
    // header does not point into data after return.
    data.resize(static_cast<size_t>(std::max(header.size, 0)));
    header.data = nullptr;
    return r;
}

Result Instance::restoreChunk(const std::vector<char>& data, std::optional<int32_t> sizeField, int32_t chunkId)
{
    int32_t id = chunkId;
    // A chunkId of 0 asks for the first chunk id. sizeField lets a test declare a size that
    // differs from the bytes given, while capacity always holds the real byte count.
    if (id == 0) params->GetChunkIDFromIndex(0, &id);
    qaax::Chunk chunk{};
    // The bytes are copied so SetChunk gets a writable buffer while the caller's stays const.
    std::vector<char> copy(data);
    chunk.size = sizeField ? *sizeField : static_cast<int32_t>(copy.size());
    chunk.chunkId = id;
    chunk.capacity = static_cast<uint32_t>(copy.size());
    chunk.data = copy.data();
    return params->SetChunk(id, &chunk);
}

bool Instance::chunkIsCurrent()
{
    int32_t id = 0;
    params->GetChunkIDFromIndex(0, &id);
    qaax::Chunk chunk{};
    chunk.chunkId = id;
    bool equal = false;
    // The chunk carries only its id; equal stays false if the comparison leaves it unset.
    params->CompareActiveChunk(&chunk, &equal);
    return equal;
}

qaax::EffectGUI* Instance::openEditor()
{
    if (!desc.guiFactory || !params) return nullptr;
    // initialize comes before setViewContainer, so the editor has its parameters before it sees
    // the view.
    gui.reset(desc.guiFactory());
    if (!gui) return nullptr;
    gui->initialize(params.get());
    gui->setViewContainer(&view);
    return gui.get();
}

void Instance::closeEditor()
{
    if (!gui) return;
    gui->uninitialize();
    gui.reset();
}

Result Instance::setSignalLatency(int32_t samples)
{
    // The hook runs before the store, so during it latency still holds the previous value.
    if (latencyHook) latencyHook(*this, samples);
    latency.store(samples);
    return k_success;
}

Result Instance::getSampleRate(float* r)
{
    if (!giveSampleRate) return k_errUnimplemented;
    *r = rate;
    return k_success;
}

Result Instance::postPacket(int32_t field, const void* data, uint32_t size)
{
    if (failPackets) return k_errNullObject;
    const Field* f = comp.field(field);
    // Only a data-in field is accepted, and only when its declared size and the packet size are
    // both four bytes (sizeof int32_t); anything else answers k_errInvalidFieldIndex. failPackets
    // makes every call fail before this check.
    if (!f || f->kind != Field::DataIn || size != f->size || size != sizeof(int32_t)) return k_errInvalidFieldIndex;
    std::memcpy(&bypassValue, data, sizeof bypassValue);
    return k_success;
}

Result Instance::requestSetValue(const char* id, double normalized)
{
    {
        // The lock is held only while recording, so the update below can call back into touch,
        // release or valueChanged, which take the same mutex.
        std::lock_guard<std::mutex> g(lock);
        requests.emplace_back(id, normalized);
    }
    // The host records the change and hands it back as its own update,
    // then tells the editor.
    const Result r = params->UpdateParameterNormalizedValue(id, normalized, UpdateSource::Automation);
    if (gui) gui->ParameterUpdated(id);
    return r;
}

Result Instance::touch(const char* id)
{
    std::lock_guard<std::mutex> g(lock);
    touches.emplace_back(id);
    return k_success;
}

Result Instance::release(const char* id)
{
    std::lock_guard<std::mutex> g(lock);
    releases.emplace_back(id);
    return k_success;
}

void Instance::valueChanged(const char* id, double normalized)
{
    std::lock_guard<std::mutex> g(lock);
    // shown keeps the latest value per id, while changedIds keeps every call in order, repeats
    // included.
    shown[id] = normalized;
    changedIds.emplace_back(id);
}

} // namespace fakeaax
