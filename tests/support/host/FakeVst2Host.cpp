/*
 * Implements the VST2 test host. A static callback sends every host call of the effect to the most
 * recently constructed host, which records the opcode and answers from its fields. load, start and
 * close drive the effect's life through dispatcher opcodes, while process, sendMidi and the chunk
 * helpers build the binary structures the effect reads. Each constructor saves the previously
 * current host and the destructor restores it, so hosts should be destroyed in reverse order of
 * creation.
 */
#include "support/host/FakeVst2Host.h"

#include <atomic>
#include <cstring>
#include <mutex>

using namespace qvst2;

namespace {

// The callback carries no host pointer, and an effect calls it while it is
// still being built: the most recently made host answers.
std::atomic<FakeVst2Host*> g_current{nullptr};
// The engine's timer thread may report (latency) while the test thread drives.
std::mutex g_recordLock;

} // namespace

// exchange makes this host current and keeps the host it displaced, which the destructor puts
// back.
FakeVst2Host::FakeVst2Host() : previous(g_current.exchange(this)) {}

FakeVst2Host::~FakeVst2Host()
{
    // Closing first means the effect's host calls during suspend and close still reach this host,
    // not the one restored next.
    close();
    g_current = previous;
}

IntPtr FakeVst2Host::callback(Effect* /*effect*/, int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt)
{
    // The effect pointer is ignored. With no current host, every host call answers 0.
    FakeVst2Host* host = g_current.load();
    return host ? host->answer(opcode, index, value, ptr, opt) : 0;
}

IntPtr FakeVst2Host::answer(int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt)
{
    // The hook runs before the lock is taken and before the opcode is recorded.
    if (onCall) onCall(opcode);
    std::lock_guard<std::mutex> lock(g_recordLock);
    opcodes.push_back(opcode);
    switch (opcode) {
    case k_hostVersion: return version;
    case k_hostAutomate:
        automations.push_back({index, opt});
        edits.push_back({'a', index, opt});
        return 0;
    case k_hostBeginEdit: edits.push_back({'b', index, 0.0f}); return 1;
    case k_hostEndEdit: edits.push_back({'e', index, 0.0f}); return 1;
    // The effect's capability string is compared against each entry of canDo. A null string
    // answers 0.
    case k_hostCanDo:
        if (!ptr) return 0;
        for (const std::string& c : canDo)
            if (c == static_cast<const char*>(ptr)) return 1;
        return 0;
    case k_hostSizeWindow:
        // The request is recorded even when acceptSizeWindow refuses it.
        sizeRequests.push_back({index, static_cast<int32_t>(value)});
        return acceptSizeWindow ? 1 : 0;
    case k_hostGetTime:
        timeRequests.push_back(static_cast<int32_t>(value));
        // The effect gets the address of this host's time field, so it reads whatever the test
        // stored there, valid while the host lives.
        return provideTime ? reinterpret_cast<IntPtr>(&time) : 0;
    case k_hostGetCurrentProcessLevel: return processLevel;
    case k_hostGetProductString:
        // At most 64 bytes are copied and byte 63 is forced to 0: a 70-character product string
        // comes back as its first 63 characters. The effect's buffer must hold at least 64 bytes.
        if (productString.empty() || !ptr) return 0;
        std::strncpy(static_cast<char*>(ptr), productString.c_str(), 64);
        static_cast<char*>(ptr)[63] = 0;
        return 1;
    case k_hostUpdateDisplay: ++updateDisplayCalls; return 1;
    case k_hostIOChanged: ++ioChangedCalls; return 1;
    default: return 0;
    }
}

Effect* FakeVst2Host::load(Entry entry)
{
    close();
    // A null effect, or one whose magic does not match, counts as a refusal and is never opened or
    // closed.
    effect_ = entry(&FakeVst2Host::callback);
    if (!effect_) return nullptr;
    if (effect_->magic != k_effectMagic) {
        effect_ = nullptr;
        return nullptr;
    }
    dispatch(k_effOpen);
    return effect_;
}

IntPtr FakeVst2Host::dispatch(int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt)
{
    // With no effect loaded, every dispatch answers 0 without calling anything.
    return effect_ ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

void FakeVst2Host::start(float rate, int32_t blockSize)
{
    // The sample rate travels in the float argument, the block size in value, and value 1 to
    // mains-changed resumes.
    dispatch(k_effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(k_effSetBlockSize, 0, blockSize);
    dispatch(k_effMainsChanged, 0, 1);
}

void FakeVst2Host::close()
{
    if (!effect_) return;
    // Suspend, then close, then forget the pointer, so a second close does nothing.
    dispatch(k_effMainsChanged, 0, 0);
    dispatch(k_effClose);
    effect_ = nullptr;
}

std::string FakeVst2Host::text(int32_t opcode, int32_t index, size_t capacity)
{
    // One extra zeroed byte keeps the text terminated even if the effect fills all capacity bytes:
    // capacity 256 gives 257 bytes.
    std::vector<char> buffer(capacity + 1, 0);
    dispatch(opcode, index, 0, buffer.data());
    return std::string(buffer.data());
}

void FakeVst2Host::process(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs)
{
    std::vector<float*> in, out;
    for (auto& c : inputs) in.push_back(c.data());
    for (auto& c : outputs) out.push_back(c.data());
    // The frame count comes from the first output channel. With no outputs it is 0.
    const int32_t frames = outputs.empty() ? 0 : static_cast<int32_t>(outputs[0].size());
    effect_->processReplacing(effect_, in.empty() ? nullptr : in.data(), out.data(), frames);
}

IntPtr FakeVst2Host::sendMidi(const std::vector<Midi>& messages)
{
    std::vector<MidiEvent> records(messages.size());
    // The list is a byte buffer sized as the Events header plus one pointer per message. The
    // MidiEvent records live in records, so the pointers are valid only until this function
    // returns.
    std::vector<char> list(sizeof(Events) + messages.size() * sizeof(Event*), 0);
    auto* events = reinterpret_cast<Events*>(list.data());
    events->numEvents = static_cast<int32_t>(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        MidiEvent& e = records[i];
        std::memset(&e, 0, sizeof e);
        e.type = k_eventMidi;
        e.byteSize = sizeof(MidiEvent);
        e.deltaFrames = messages[i].offset;
        e.midiData[0] = messages[i].status;
        e.midiData[1] = messages[i].data1;
        e.midiData[2] = messages[i].data2;
        events->events[i] = reinterpret_cast<Event*>(&e);
    }
    return dispatch(k_effProcessEvents, 0, 0, events);
}

std::vector<char> FakeVst2Host::getChunk(bool program)
{
    void* data = nullptr;
    // Index 1 asks for the program chunk and 0 for the bank. The effect stores a pointer to its
    // own bytes in data, and they are copied out here.
    const IntPtr size = dispatch(k_effGetChunk, program ? 1 : 0, 0, &data);
    if (!data || size <= 0) return {};
    const char* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
}

IntPtr FakeVst2Host::setChunk(const std::vector<char>& bytes, bool program)
{
    // A copy of exactly the chunk's size, so a read past it is caught by the
    // sanitizer build.
    std::vector<char> copy(bytes);
    // The size travels in value, and an empty chunk is passed as a null pointer.
    return dispatch(k_effSetChunk, program ? 1 : 0, static_cast<IntPtr>(copy.size()),
                    copy.empty() ? nullptr : copy.data());
}
