/*
 * Adapts a live audio engine to the view interface so that an editor can run over it. Parameter
 * records and module entries are copied from the engine on an attachViewMan call that finds the
 * record list empty. Lookups, counts and the automatable index map are then served from those
 * copies. Values still flow through the engine itself: getParameterValue reads from it, and
 * setParameterFromView writes to it before the base class passes the value on. Host-facing calls
 * are appended to public vectors for tests to read, and a static trampoline forwards the engine's
 * parameter-change callbacks to extern_setParameter.
 */
#include "EngineViewInterface.h"

#include <cstring>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"

namespace qv_test {

namespace {

// This bit in params_Info::flags decides automatableCount, the automatable map, host edits and
// touches.
constexpr uint32_t k_flagAutomatable = 0x4;
// When the low byte of params_Info::type has this value, the parameter's value is a block of data
// rather than a float, and it goes through the engine's module data and complex setter.
constexpr int32_t k_complexKind = 4;
// The low byte of this type is 4, so it is also k_complexKind; its length is additionally cut at
// the string's terminator.
constexpr int32_t k_complexTextType = 0x604;


} // namespace

EngineViewInterface::EngineViewInterface(QV_AudioMan* audioMan) : engine(audioMan)
{
    // The engine sets the callback under its timer lock, so a running timer
    // tick has ended when this returns.
    if (!engine) return;
    engine->setHostCallback(&EngineViewInterface::hostCallback, this);
}

EngineViewInterface::~EngineViewInterface()
{
    if (!engine) return;
    // Clears the callback so the engine no longer calls back into this object once it is
    // destroyed.
    engine->setHostCallback(nullptr, nullptr);
}

// userData is the this registered in the constructor. Only opcode 1 is handled, with value taken
// as a parameter index. The current value is read back from the engine rather than received, then
// handed to extern_setParameter.
void EngineViewInterface::hostCallback(int32_t opcode, int32_t value, void* userData)
{
    auto* self = static_cast<EngineViewInterface*>(userData);
    if (!self || opcode != 1 || !self->engine) return;
    // Relaxed ordering is enough because the counter is only a tally and publishes no other data.
    self->parameterCallbacks.fetch_add(1, std::memory_order_relaxed);
    const float current = self->engine->getParameterValue(value, false);
    self->extern_setParameter(value, &current, false);
}

void EngineViewInterface::attachViewMan(QV_ViewMan* manager)
{
    // Copying runs only while records is empty; later attaches go straight to the base class. An
    // engine with no parameters leaves records empty, so the copying repeats on the next attach.
    if (engine && records.empty()) {
        // Module entries (enabled) and parameter records, copied once.
        const int32_t numModules = engine->getNumModules();
        delete[] modules;
        // The trailing () value-initialises the entries, so a slot the engine returns no entry for
        // stays zeroed. A non-positive count leaves modules null and moduleCount at 0.
        modules = numModules > 0 ? new QV_ModuleEntry[static_cast<size_t>(numModules)]() : nullptr;
        moduleCount = numModules > 0 ? numModules : 0;
        for (int32_t m = 0; m < moduleCount; ++m) {
            if (const QV_ModuleEntry* entry = engine->getModuleEntry(m)) modules[m] = *entry;
            // Every copied entry gets k_moduleEnabled set in group, whatever the engine's entry
            // held.
            modules[m].group |= k_moduleEnabled;
        }
        const int32_t n = engine->getNumAllParameters();
        // Negative counts are clamped to 0. Records are indexed by parameter index, so
        // getParameterInfo(i, false) is records[i]. An index without engine info keeps a default
        // record.
        records.resize(static_cast<size_t>(n > 0 ? n : 0));
        int32_t selector = -1;
        for (int32_t i = 0; i < n; ++i) {
            if (const params_Info* p = engine->getParameterInfo(i, false)) records[static_cast<size_t>(i)] = *p;
            const params_Info& r = records[static_cast<size_t>(i)];
            if (r.flags & k_flagAutomatable) ++automatableCount;
            // If several parameters match, the last one wins and becomes the table built at the
            // end.
            if ((r.type & 0xff) == 0 && (r.flags & 0x10)) selector = i;
        }
        QV_View_Interface::attachViewMan(manager);
        if (automatableCount > 0) {
            delete[] automatableMap;
            // The map turns a published automatable index into a ParamID. Slots start at -1, so an
            // unused slot makes getParameterInfo(..., true) return null. For example, ParamID 12
            // with publishedIndex 3 sets automatableMap[3] = 12.
            automatableMap = new int32_t[static_cast<size_t>(automatableCount)];
            for (int32_t a = 0; a < automatableCount; ++a) automatableMap[a] = -1;
            numAutomatable = automatableCount;
            for (const params_Info& r : records)
                if ((r.flags & k_flagAutomatable) && (r.type & 0xff) != k_complexKind && r.publishedIndex >= 0 &&
                    r.publishedIndex < automatableCount)
                    automatableMap[r.publishedIndex] = r.ParamID;
        }
        if (selector >= 0) buildValueTextTable(&records[static_cast<size_t>(selector)]);
        // Returns here so that the base attach is not run a second time.
        return;
    }
    QV_View_Interface::attachViewMan(manager);
}

params_Info* EngineViewInterface::getParameterInfo(int32_t index, bool automatable)
{
    if (automatable) {
        // A -1 slot from the map fails the range check below.
        if (!automatableMap || index < 0 || index >= numAutomatable) return nullptr;
        index = automatableMap[index];
    }
    if (index < 0 || index >= static_cast<int32_t>(records.size())) return nullptr;
    // The pointer points into records, which is resized only in attachViewMan while it is still
    // empty.
    return &records[static_cast<size_t>(index)];
}

int32_t EngineViewInterface::getNumParameters(bool automatableOnly)
{
    // The count covers every record with the automatable flag, including the complex kinds left
    // out of automatableMap.
    return automatableOnly ? automatableCount : static_cast<int32_t>(records.size());
}

int32_t EngineViewInterface::getNumAllParameters() { return static_cast<int32_t>(records.size()); }

int32_t EngineViewInterface::getNumModules() { return moduleCount; }

QV_AudioMan* EngineViewInterface::getAudioMan() { return engine; }

void* EngineViewInterface::getParameterValue(int32_t index)
{
    const params_Info* p = getParameterInfo(index, false);
    if (!engine || !p) return nullptr;
    // Complex parameters return the engine's own data pointer. Floats are copied into valueCache,
    // so the next call overwrites what the returned pointer shows.
    if ((p->type & 0xff) == k_complexKind) return engine->getModuleParameterData(index);
    valueCache = engine->getParameterValue(index, false);
    return &valueCache;
}

void EngineViewInterface::setParameterFromView(int32_t index, const void* value)
{
    const params_Info* p = getParameterInfo(index, false);
    if (engine && p && value) {
        if ((p->type & 0xff) == k_complexKind) {
            // For complex kinds, maxValue holds the data length. For text, the length is cut to
            // the string length plus its terminator: with maxValue 64 and "abc", strnlen gives 3,
            // text is 4, and length becomes 4.
            int32_t length = static_cast<int32_t>(p->maxValue);
            if (p->type == k_complexTextType) {
                const int32_t text = static_cast<int32_t>(strnlen(static_cast<const char*>(value),
                                                                  static_cast<size_t>(length > 0 ? length : 0))) +
                                     1;
                if (text < length) length = text;
            }
            engine->setParameterValueComplex(index, value, length);
        } else {
            float v = 0;
            // memcpy reads the float without requiring value to be aligned for float.
            std::memcpy(&v, value, sizeof v);
            engine->setParameter(index, v, false);
            // Only automatable float parameters are recorded as host edits, and only after the
            // engine has taken the value.
            if (p->flags & k_flagAutomatable) hostEdits.push_back(HostEdit{index, v});
        }
    }
    // The base step runs even when there is no engine or record, or value is null.
    QV_View_Interface::setParameterFromView(index, value);
}

void EngineViewInterface::touchParameter(int32_t index, bool begin)
{
    const params_Info* p = getParameterInfo(index, false);
    // Gestures on unknown or non-automatable parameters are dropped.
    if (p && (p->flags & k_flagAutomatable)) touches.emplace_back(index, begin);
}

void EngineViewInterface::resizeEditor(int32_t width, int32_t height) { resizes.emplace_back(width, height); }

void EngineViewInterface::getPluginInfo(QV_PluginInfo* buffer)
{
    // Nothing is written when the engine has no info.
    if (engine && buffer)
        if (const QV_PluginInfo* info = engine->getPluginInfo()) std::memcpy(buffer, info, sizeof(QV_PluginInfo));
}

void EngineViewInterface::nativePresetChanged(const char*) {}

// Returns a new[] copy of the engine's state text that the caller must delete[]. size gets the
// length without the terminator. The result is null with size 0 when there is no engine or no
// state.
char* EngineViewInterface::getStateInfo(const char*, int32_t* size)
{
    if (size) *size = 0;
    if (!engine) return nullptr;
    int32_t length = 0;
    const char* text = engine->getStateInfo(&length, 1, nullptr);
    if (!text || length <= 0) return nullptr;
    // The extra byte holds a terminator, because the engine's text is taken by its length.
    char* copy = new char[static_cast<size_t>(length) + 1];
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    if (size) *size = length;
    return copy;
}

void EngineViewInterface::setStateInfo(const char* data, int32_t size, const char*, PresetListItem*)
{
    // The module name and preset item are ignored.
    if (engine && data && size > 0) engine->setStateInfo(data, size, 0);
}

} // namespace qv_test
