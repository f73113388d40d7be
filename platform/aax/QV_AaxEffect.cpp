/*
 * Supplies the default behaviour of the effect-parameters and editor objects. Parameter calls look
 * the id up in the parameter manager, chunk and field calls answer as a plug-in that has none, and
 * the editor tracks one view container at a time. An editor change goes through
 * SetParameterNormalizedValue to the automation delegate when one is set, and the host answers
 * with UpdateParameterNormalizedValue. The parameter then notifies this object as its listener,
 * and parameterValueChanged reports the value back to the delegate.
 */
#include "platform/aax/QV_AaxEffect.h"

namespace qaax {

Result EffectParameters::initialize(HostController* controller, AutomationDelegate* automation)
{
    hostController = controller;
    automationDelegate = automation;
    // EffectInit runs after both pointers are stored, so a derived EffectInit can already use
    // controller() and automation().
    return EffectInit();
}

Result EffectParameters::Uninitialize()
{
    // Removing the parameters destroys them, so pointers returned earlier by addParameter or find
    // are no longer valid after this.
    parameterManager.removeAll();
    packetDispatcher.clear();
    hostController = nullptr;
    automationDelegate = nullptr;
    return k_success;
}

// The source is ignored, so every source sets the value the same way and counts once in
// changeCounter.
Result EffectParameters::UpdateParameterNormalizedValue(const char* id, double value, UpdateSource)
{
    Parameter* p = parameterManager.find(id);
    if (!p) return k_errInvalidParameterId;
    // setNormalizedValue clamps to 0..1, and for a parameter added through addParameter it calls
    // parameterValueChanged, which reports the new value to the automation delegate.
    p->setNormalizedValue(value);
    bumpChangeCounter();
    return k_success;
}

Result EffectParameters::ResetFieldData(int32_t, void*, uint32_t) { return k_errInvalidFieldIndex; }

// With GetNumberOfChunks at 0, every chunk query answers an invalid index or id; GetChunkSize
// still writes 0 when given a pointer.
Result EffectParameters::GetChunkIDFromIndex(int32_t, int32_t*) { return k_errInvalidChunkIndex; }

Result EffectParameters::GetChunkSize(int32_t, uint32_t* size)
{
    if (size) *size = 0;
    return k_errInvalidChunkId;
}

Result EffectParameters::GetChunk(int32_t, Chunk*) { return k_errInvalidChunkId; }
Result EffectParameters::SetChunk(int32_t, const Chunk*) { return k_errInvalidChunkId; }

// Answers success with equal set to false for any chunk.
Result EffectParameters::CompareActiveChunk(const Chunk*, bool* equal)
{
    if (equal) *equal = false;
    return k_success;
}

// Reports zero bytes written and leaves the buffer untouched; SetCustomData accepts and discards
// any data.
Result EffectParameters::GetCustomData(int32_t, uint32_t, void*, uint32_t* written)
{
    if (written) *written = 0;
    return k_success;
}

Result EffectParameters::SetCustomData(int32_t, uint32_t, const void*) { return k_success; }

// The id is checked first, so an unknown id fails whether or not a delegate exists; with a
// delegate, the value is not applied here but left to the delegate's answer.
Result EffectParameters::SetParameterNormalizedValue(const char* id, double value)
{
    if (!parameterManager.find(id)) return k_errInvalidParameterId;
    if (automationDelegate) return automationDelegate->requestSetValue(id, value);
    return UpdateParameterNormalizedValue(id, value, UpdateSource::Unspecified);
}

Result EffectParameters::GetParameterNormalizedValue(const char* id, double* value) const
{
    const Parameter* p = parameterManager.find(id);
    if (!p) return k_errInvalidParameterId;
    if (value) *value = p->normalizedValue();
    return k_success;
}

Result EffectParameters::TouchParameter(const char* id)
{
    // Without a delegate, touch and release succeed after the id check and do nothing else.
    if (!parameterManager.find(id)) return k_errInvalidParameterId;
    return automationDelegate ? automationDelegate->touch(id) : k_success;
}

Result EffectParameters::ReleaseParameter(const char* id)
{
    if (!parameterManager.find(id)) return k_errInvalidParameterId;
    return automationDelegate ? automationDelegate->release(id) : k_success;
}

Parameter* EffectParameters::addParameter(std::unique_ptr<Parameter> parameter)
{
    // A null parameter comes back null from the manager, and no listener is set.
    Parameter* p = parameterManager.add(std::move(parameter));
    if (p) p->setListener(this);
    return p;
}

void EffectParameters::parameterValueChanged(const Parameter& parameter)
{
    if (automationDelegate) automationDelegate->valueChanged(parameter.id().c_str(), parameter.normalizedValue());
}

Result EffectGUI::initialize(EffectParameters* e)
{
    effect = e;
    // CreateViewContents runs once here, before any container is attached.
    CreateViewContents();
    return k_success;
}

Result EffectGUI::setViewContainer(ViewContainer* c)
{
    // Passing the same container again does nothing; a different one deletes the old view before
    // creating the new one, and null only deletes.
    if (container == c) return k_success;
    if (container) {
        // container still holds the old value during DeleteViewContainer, so the override can
        // reach it through GetViewContainer.
        DeleteViewContainer();
        container = nullptr;
    }
    container = c;
    if (container) CreateViewContainer();
    return k_success;
}

Result EffectGUI::uninitialize() { return setViewContainer(nullptr); }

Result EffectGUI::GetViewSize(Point* size) const
{
    // A null output pointer is the only error; otherwise the size reported is zero in both
    // directions.
    if (!size) return k_errNullObject;
    size->vert = 0.0f;
    size->horz = 0.0f;
    return k_success;
}

Result EffectGUI::ParameterUpdated(const char*) { return k_success; }

} // namespace qaax
