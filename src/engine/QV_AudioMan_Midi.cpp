// MIDI input of the engine: raw bytes and decoded events from the host
// wrappers (any thread), queued in the double buffer, handed to the MIDI
// receiver chain chunk by chunk on the audio thread, and carried over to the
// next host call when they lie beyond the frames rendered.
#include <atomic>
#include <cstring>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "params/QV_ParameterInterface.h"

namespace {

// Host frame offsets are signed in several plug-in formats; a negative one
// would turn into a huge unsigned timestamp that is carried for ever.
inline uint32_t frameOffset(int32_t offset) { return offset < 0 ? 0u : static_cast<uint32_t>(offset); }

} // namespace

int32_t QV_AudioMan::receiveMidiBytes(const uint8_t* bytes, int32_t length, int32_t timestamp)
{
    if (!bytes || length < 1) return 0;
    const uint8_t status = bytes[0];
    const int32_t channel = status & 0x0F;
    int32_t needed = 0;
    switch (status & 0xF0)
    {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0: needed = 3; break;
    case 0xC0:
    case 0xD0: needed = 2; break;
    default: return 0; // system messages and stray data bytes
    }
    if (length < needed)
    {
        QV_STD::debugPrint("MIDI message 0x%x cut short: %d of %d bytes", static_cast<int32_t>(status), length,
                           needed);
        return 0;
    }
    // Data bytes are 7 bits; a set top bit would push keys and controller
    // numbers out of their 0-127 tables.
    const int32_t d1 = bytes[1] & 0x7F;
    const int32_t d2 = needed > 2 ? (bytes[2] & 0x7F) : 0;

    switch (status & 0xF0)
    {
    case 0x80: receiveMidiEvent(0, channel, static_cast<float>(d1), 0.0f, timestamp); break;
    case 0x90: receiveMidiEvent(0, channel, static_cast<float>(d1), static_cast<float>(d2), timestamp); break;
    case 0xA0:
        receiveMidiEvent(4, channel, static_cast<float>(d1), static_cast<float>(d2) * (1.0f / 127.0f), timestamp);
        break;
    case 0xB0: handleMidiController(channel, d1, d2, frameOffset(timestamp)); break;
    case 0xC0:
        if (setMidiProgram(d1, 0)) callHost(2, 0);
        break;
    case 0xD0: receiveMidiEvent(4, channel, -1.0f, static_cast<float>(d1) * (1.0f / 127.0f), timestamp); break;
    case 0xE0:
        receiveMidiEvent(2, channel, 0.0f, static_cast<float>(((d2 << 7) | d1) - 8192) * (1.0f / 8192.0f),
                         timestamp);
        break;
    default: break;
    }
    return needed;
}

void QV_AudioMan::receiveMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset)
{
    // This host sends offsets that do not belong to the block being rendered.
    if (std::strcmp(getHostName(), "AULab") == 0) offset = 0;
    if (type < 0) return;
    if (type == 7)
    {
        if (parameterInterface)
            parameterInterface->setParameter(id, value1, processBlock_ ? processBlock_->sampleRate : 0.0f, false);
        return;
    }
    if (type == 5 || type > 8) return;
    const bool haveChain = nextReceiver || (processBlock_ && processBlock_->midiChainHead);
    if (haveChain) midiEvents.push(QV_MidiEvent(type, id, value1, value2, frameOffset(offset)));
    // Written by any MIDI thread while the render call decays it.
    std::atomic_ref<float>(midiActivity).store(1.0f, std::memory_order_relaxed);
}

void QV_AudioMan::dispatchMidiEvents(uint32_t first, uint32_t last)
{
    QV_MidiEventChain* head = processBlock_ ? processBlock_->midiChainHead : nullptr;
    if (!head) head = nextReceiver;
    if (!head) return;
    for (const QV_MidiEvent* e = midiEvents.begin(); e != midiEvents.end(); ++e)
    {
        if (e->timestamp < first || e->timestamp >= last) continue;
        head->dispatchMidiEvent(e->type, e->id, e->field1, e->field2, static_cast<int32_t>(e->timestamp - first));
    }
}

void QV_AudioMan::carryMidiEvents(uint32_t rendered) { midiEvents.carry(rendered); }
