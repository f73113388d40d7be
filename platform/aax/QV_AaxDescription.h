// What a plug-in tells the host about its effects: the collection of effect
// descriptions, each with its components (one per stem format and render
// callback), the context fields of a component, property maps, meters and
// the factories of the effect-parameters and editor objects. The host owns
// every object it hands out here; the plug-in only fills them.
#pragma once

#include <cstdint>

#include "platform/aax/QV_AaxTypes.h"

namespace qaax {

class EffectParameters;
class EffectGUI;

using EffectParametersFactory = EffectParameters* (*)();
using EffectGUIFactory = EffectGUI* (*)();

class PropertyMap
{
public:
    virtual ~PropertyMap() = default;
    virtual Result addProperty(int32_t id, int64_t value) = 0;
};

// One component: the fields of its render context, by field index, and the
// render callbacks it registers.
class ComponentDescriptor
{
public:
    virtual ~ComponentDescriptor() = default;
    // Forgets every field, property map and callback added so far.
    virtual Result clear() = 0;
    virtual Result addAudioIn(int32_t field) = 0;
    virtual Result addAudioOut(int32_t field) = 0;
    virtual Result addAudioBufferLength(int32_t field) = 0;
    virtual Result addSideChainIn(int32_t field) = 0;
    virtual Result addMeters(int32_t field, const int32_t* meterIds, int32_t count) = 0;
    // A field the effect-parameters object posts values into (packets).
    virtual Result addDataInPort(int32_t field, uint32_t size, int32_t portType) = 0;
    virtual Result addMidiNode(int32_t field, MidiNodeType type, const char* name, uint32_t channelMask) = 0;
    // A block of size bytes that the effect-parameters object fills through
    // its field reset.
    virtual Result addPrivateData(int32_t field, uint32_t size) = 0;
    // Null when the host cannot make one.
    virtual PropertyMap* newPropertyMap() = 0;
    virtual Result addProcessProc(RenderCallback callback, PropertyMap* properties) = 0;
};

class EffectDescriptor
{
public:
    virtual ~EffectDescriptor() = default;
    // Null when the host cannot make one.
    virtual ComponentDescriptor* newComponentDescriptor() = 0;
    // Takes a copy of what the component holds now.
    virtual Result addComponent(ComponentDescriptor* component) = 0;
    virtual Result addName(const char* name) = 0;
    virtual Result addCategory(uint32_t category) = 0;
    virtual Result setEffectParametersFactory(EffectParametersFactory factory) = 0;
    virtual Result setEffectGUIFactory(EffectGUIFactory factory) = 0;
    virtual PropertyMap* newPropertyMap() = 0;
    virtual Result addMeterDescription(int32_t meterId, const char* name, PropertyMap* properties) = 0;
};

class DescriptionCollection
{
public:
    virtual ~DescriptionCollection() = default;
    // Null when the host cannot make one.
    virtual EffectDescriptor* newDescriptor() = 0;
    virtual Result addEffect(const char* effectId, EffectDescriptor* effect) = 0;
    virtual Result setManufacturerName(const char* name) = 0;
    virtual Result addPackageName(const char* name) = 0;
    virtual Result setPackageVersion(uint32_t version) = 0;
};

} // namespace qaax
