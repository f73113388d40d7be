/*
 * Wraps a C++ object around the binary VST2 effect record that the host sees. The constructor
 * fills the record and points its function slots at static entry functions; each entry recovers
 * the object through fromEffect, checked by the magic number, and calls the matching virtual
 * method inside a catch-all. The dispatcher turns opcodes into those virtual methods, and callHost
 * sends requests the other way through the host callback, passing the record so the host knows
 * which instance asks. Static helpers allocate, free and copy variable-length speaker arrangements
 * with calloc and free.
 */
#include "platform/vst2/QV_Vst2Effect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qvst2 {

namespace {

// An arrangement from a host whose channel count lies outside this range is
// not believed (it would make us read or allocate far beyond any real layout).
constexpr int32_t k_maxArrangementChannels = 64;

// Size of an arrangement for a channel count. The record's declared size is the minimum, and only
// channels beyond eight add entries: 10 channels give sizeof(SpeakerArrangement) plus 2
// SpeakerProperties, while 3 channels give just sizeof(SpeakerArrangement).
size_t arrangementBytes(int32_t channels)
{
    const int32_t extra = channels > 8 ? channels - 8 : 0;
    return sizeof(SpeakerArrangement) + static_cast<size_t>(extra) * sizeof(SpeakerProperties);
}

} // namespace

AudioEffect::AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams) : hostCallback(host)
{
    // Zeroing first leaves every field not set below (flags, initialDelay and the rest) at 0 until
    // a setter changes it.
    std::memset(&effect, 0, sizeof(effect));
    effect.magic = k_effectMagic;
    effect.dispatcher = &AudioEffect::dispatchEntry;
    effect.process = &AudioEffect::processEntry;
    effect.setParameter = &AudioEffect::setParameterEntry;
    effect.getParameter = &AudioEffect::getParameterEntry;
    effect.numPrograms = numPrograms;
    effect.numParams = numParams;
    effect.numInputs = 1;
    effect.numOutputs = 2;
    effect.ioRatio = 1.0f;
    // fromEffect reads this back to reach the object from a bare record pointer.
    effect.object = this;
    effect.uniqueId = 0x4E6F4E6F; // replaced by every real effect
    effect.version = 1;
    effect.processReplacing = &AudioEffect::processReplacingEntry;
    effect.processDoubleReplacing = &AudioEffect::processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect()
{
    // The editor is owned through setEditor, so it is deleted here along with the effect.
    delete editor;
    editor = nullptr;
    // A host that still holds the record after effClose finds no object.
    effect.object = nullptr;
    // With magic cleared, fromEffect returns null for this record, so the entry functions do
    // nothing.
    effect.magic = 0;
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    // Returning early when the same editor is handed in again keeps the delete below from
    // destroying the editor being installed.
    if (newEditor == editor) return;
    delete editor;
    editor = newEditor;
    setFlag(k_flagHasEditor, editor != nullptr);
}

AudioEffect* AudioEffect::fromEffect(Effect* e)
{
    // The magic number is checked before object is trusted, so a null record or one not built by
    // this class gives null.
    if (!e || e->magic != k_effectMagic) return nullptr;
    return static_cast<AudioEffect*>(e->object);
}

void AudioEffect::process(float** /*inputs*/, float** /*outputs*/, int32_t /*frames*/) {}

IntPtr AudioEffect::dispatcher(int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case k_effOpen: open(); return 0;
    case k_effClose:
        close();
        // After close() the object destroys itself. Nothing may touch members after this line,
        // which is why it returns at once.
        delete this;
        return 0;
    case k_effSetProgram: setProgram(static_cast<int32_t>(value)); return 0;
    case k_effGetProgram: return getProgram();
    case k_effSetProgramName:
        if (text) setProgramName(text);
        return 0;
    case k_effGetProgramName:
        if (text) getProgramName(text);
        return 0;
    case k_effGetParamLabel:
        if (text) getParameterLabel(index, text);
        return 0;
    case k_effGetParamDisplay:
        if (text) getParameterDisplay(index, text);
        return 0;
    case k_effGetParamName:
        if (text) getParameterName(index, text);
        return 0;
    case k_effSetSampleRate: setSampleRate(opt); return 0;
    case k_effSetBlockSize: setBlockSize(static_cast<int32_t>(value)); return 0;
    case k_effMainsChanged:
        // Any non-zero value means the host switches processing on (resume); zero means suspend.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case k_effEditGetRect:
        // No editor: the host gets no rectangle.
        if (!editor) {
            if (ptr) *static_cast<EditorRect**>(ptr) = nullptr;
            return 0;
        }
        return editor->getRect(static_cast<EditorRect**>(ptr)) ? 1 : 0;
    case k_effEditOpen: return editor && editor->open(ptr) ? 1 : 0;
    case k_effEditClose:
        if (editor) editor->close();
        return 0;
    case k_effEditIdle:
        if (editor) editor->idle();
        return 0;
    case k_effEditKeyDown:
    case k_effEditKeyUp: {
        if (!editor) return 0;
        // Only the low byte of value is kept as the virtual key. opt is truncated to an integer
        // and then to a byte, so 3.0 becomes modifier bits 3.
        KeyCode key{index, static_cast<uint8_t>(value), static_cast<uint8_t>(static_cast<int32_t>(opt))};
        return (opcode == k_effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1 : 0;
    }
    case k_effIdentify: return static_cast<IntPtr>(0x4E764566); // 'NvEf'
    case k_effGetChunk:
        if (!ptr) return 0;
        return getChunk(static_cast<void**>(ptr), index != 0);
    case k_effSetChunk:
        // The host passes the chunk size in the pointer-sized value. Negative sizes or sizes above
        // INT32_MAX answer 0 without calling setChunk, so the int32 cast cannot wrap.
        if (value < 0 || value > std::numeric_limits<int32_t>::max()) return 0;
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    case k_effProcessEvents: return ptr ? processEvents(static_cast<Events*>(ptr)) : 0;
    case k_effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case k_effGetProgramNameIndexed:
        return text ? (getProgramNameIndexed(static_cast<int32_t>(value), index, text) ? 1 : 0) : 0;
    case k_effGetInputProperties:
        return ptr ? (getInputProperties(index, static_cast<PinProperties*>(ptr)) ? 1 : 0) : 0;
    case k_effGetOutputProperties:
        return ptr ? (getOutputProperties(index, static_cast<PinProperties*>(ptr)) ? 1 : 0) : 0;
    case k_effGetPlugCategory: return getPlugCategory();
    case k_effSetSpeakerArrangement:
        // For this opcode the host puts the input arrangement pointer in value and the output one
        // in ptr.
        return setSpeakerArrangement(reinterpret_cast<SpeakerArrangement*>(value),
                                     static_cast<SpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case k_effGetSpeakerArrangement: {
        // Here value and ptr each carry the address of a pointer that getSpeakerArrangement fills;
        // both must be non-null because the default override writes through both.
        auto** in = reinterpret_cast<SpeakerArrangement**>(value);
        auto** out = static_cast<SpeakerArrangement**>(ptr);
        if (!in || !out) return 0;
        return getSpeakerArrangement(in, out) ? 1 : 0;
    }
    case k_effSetBypass: return setBypass(value != 0) ? 1 : 0;
    case k_effGetEffectName: return text ? (getEffectName(text) ? 1 : 0) : 0;
    case k_effGetVendorString: return text ? (getVendorString(text) ? 1 : 0) : 0;
    case k_effGetProductString: return text ? (getProductString(text) ? 1 : 0) : 0;
    case k_effGetVendorVersion: return getVendorVersion();
    case k_effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    case k_effCanDo: return text ? canDo(text) : 0;
    case k_effGetTailSize: return getTailSize();
    case k_effGetVstVersion: return getVstVersion();
    case k_effStartProcess: return startProcess();
    case k_effStopProcess: return stopProcess();
    default: return 0;
    }
}

// ---- entries of the record --------------------------------------------------------

IntPtr AudioEffect::dispatchEntry(Effect* e, int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt)
{
    AudioEffect* self = fromEffect(e);
    if (!self) return 0;
    // Nothing may unwind into the host.
    try {
        return self->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void AudioEffect::processEntry(Effect* e, float** inputs, float** outputs, int32_t frames)
{
    if (AudioEffect* self = fromEffect(e)) try {
            self->process(inputs, outputs, frames);
        } catch (...) {}
}

void AudioEffect::processReplacingEntry(Effect* e, float** inputs, float** outputs, int32_t frames)
{
    if (AudioEffect* self = fromEffect(e)) try {
            self->processReplacing(inputs, outputs, frames);
        } catch (...) {}
}

void AudioEffect::processDoubleReplacingEntry(Effect* e, double** inputs, double** outputs, int32_t frames)
{
    if (AudioEffect* self = fromEffect(e)) try {
            self->processDoubleReplacing(inputs, outputs, frames);
        } catch (...) {}
}

void AudioEffect::setParameterEntry(Effect* e, int32_t index, float value)
{
    if (AudioEffect* self = fromEffect(e)) try {
            self->setParameter(index, value);
        } catch (...) {}
}

float AudioEffect::getParameterEntry(Effect* e, int32_t index)
{
    AudioEffect* self = fromEffect(e);
    if (!self) return 0.0f;
    try {
        return self->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

// ---- host calls ----------------------------------------------------------------------

IntPtr AudioEffect::callHost(int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt)
{
    // Without a host callback every host query answers 0, which the wrappers below turn into
    // false, 0 or null.
    return hostCallback ? hostCallback(&effect, opcode, index, value, ptr, opt) : 0;
}

int32_t AudioEffect::getMasterVersion() { return static_cast<int32_t>(callHost(k_hostVersion)); }

bool AudioEffect::getHostProductString(char* text)
{
    if (!text) return false;
    // Clearing the first character leaves an empty string if the host writes nothing.
    text[0] = 0;
    // Hosts write up to 64 characters; the caller's buffer has room for them.
    const bool ok = callHost(k_hostGetProductString, 0, 0, text) != 0;
    // The result is terminated at k_maxProductLength whatever the host wrote, so the caller always
    // gets a terminated string.
    text[k_maxProductLength] = 0;
    return ok;
}

TimeInfo* AudioEffect::getTimeInfo(int32_t filter)
{
    // The validity filter travels in the value slot, and the host's pointer-sized answer is read
    // as the TimeInfo address; 0 gives null.
    return reinterpret_cast<TimeInfo*>(callHost(k_hostGetTime, 0, filter));
}

int32_t AudioEffect::getCurrentProcessLevel() { return static_cast<int32_t>(callHost(k_hostGetCurrentProcessLevel)); }

bool AudioEffect::updateDisplay() { return callHost(k_hostUpdateDisplay) != 0; }

bool AudioEffect::ioChanged() { return callHost(k_hostIOChanged) != 0; }

void AudioEffect::setParameterAutomated(int32_t index, float value)
{
    // The local value is set first, then the host hears the same value through the opt slot of
    // k_hostAutomate.
    setParameter(index, value);
    callHost(k_hostAutomate, index, 0, nullptr, value);
}

bool AudioEffect::beginEdit(int32_t index) { return callHost(k_hostBeginEdit, index) != 0; }

bool AudioEffect::endEdit(int32_t index) { return callHost(k_hostEndEdit, index) != 0; }

int32_t AudioEffect::canHostDo(const char* text)
{
    return static_cast<int32_t>(callHost(k_hostCanDo, 0, 0, const_cast<char*>(text)));
}

bool AudioEffect::sizeWindow(int32_t width, int32_t height) { return callHost(k_hostSizeWindow, width, height) != 0; }

// ---- speaker arrangements ----------------------------------------------------------------

bool AudioEffect::allocateArrangement(SpeakerArrangement** arrangement, int32_t channels)
{
    // Channel counts outside 0 to 64 are refused before anything is freed, so *arrangement stays
    // as it was.
    if (!arrangement || channels < 0 || channels > k_maxArrangementChannels) return false;
    // The old arrangement is freed before the new one is allocated. If calloc then fails,
    // *arrangement is null, not the old pointer.
    deallocateArrangement(arrangement);
    auto* a = static_cast<SpeakerArrangement*>(std::calloc(1, arrangementBytes(channels)));
    if (!a) return false;
    // calloc zeroes every field, so type and all speaker entries start at 0; only the channel
    // count is set.
    a->numChannels = channels;
    *arrangement = a;
    return true;
}

void AudioEffect::deallocateArrangement(SpeakerArrangement** arrangement)
{
    if (!arrangement || !*arrangement) return;
    std::free(*arrangement);
    *arrangement = nullptr;
}

bool AudioEffect::matchArrangement(SpeakerArrangement** to, const SpeakerArrangement* from)
{
    if (!to || !from || from->numChannels < 0 || from->numChannels > k_maxArrangementChannels) return false;
    if (!allocateArrangement(to, from->numChannels)) return false;
    (*to)->type = from->type;
    // The new allocation was sized for from->numChannels, so copying that many speakers stays
    // within the target; the source must hold that many as well.
    std::memcpy((*to)->speakers, from->speakers, static_cast<size_t>(from->numChannels) * sizeof(SpeakerProperties));
    return true;
}

} // namespace qvst2
