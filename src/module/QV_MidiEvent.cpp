/*
 * Converts a MIDI event to its byte-stream form and back, and to one line of text, and passes
 * events along the receiver chain. getSerializedSize writes the event into a scratch stream and
 * measures it, so its result comes from the same writes serialize makes. dispatchMidiEvent runs
 * receiveMidiEvent on this receiver and then forwardMidiEvent, which calls dispatchMidiEvent on
 * nextReceiver, so one call walks the chain until a receiver has no next.
 */
#include "module/QV_MidiEvent.h"

#include <cstdio>
#include <sstream>

namespace {
constexpr int32_t k_midiEventMarker = 999;
}

int32_t QV_MidiEvent::getSerializedSize() const
{
    std::ostringstream s;
    serialize(s);
    return QV_Serialization::streamSize(s);
}

void QV_MidiEvent::serialize(std::ostream& s) const
{
    QV_Serialization::writeInt32(s, k_midiEventMarker);
    QV_Serialization::writeInt32(s, type);
    QV_Serialization::writeInt32(s, id);
    QV_Serialization::writeFloat(s, field1);
    QV_Serialization::writeFloat(s, field2);
    QV_Serialization::writeUInt32(s, timestamp);
}

void QV_MidiEvent::deserialize(std::istream& s)
{
    int32_t marker = 0;
    QV_Serialization::readInt32(s, marker);
    // A wrong marker returns with every field unchanged, but the marker has already been taken
    // from the stream.
    if (marker != k_midiEventMarker) return;
    // Read into locals and store the type last, as the stored form does.
    int32_t t = 0, i = 0;
    float f1 = 0.0f, f2 = 0.0f;
    uint32_t ts = 0;
    QV_Serialization::readInt32(s, t);
    QV_Serialization::readInt32(s, i);
    QV_Serialization::readFloat(s, f1);
    QV_Serialization::readFloat(s, f2);
    QV_Serialization::readUInt32(s, ts);
    id = i;
    field1 = f1;
    field2 = f2;
    timestamp = ts;
    type = t;
}

int QV_MidiEvent::toText(char* target, int capacity) const
{
    if (!target || capacity <= 0) return 0;
    int n = std::snprintf(target, static_cast<size_t>(capacity),
                          "QV_MidiEvent( type %d, id %d, field1 %f, field2 %f, timestamp %d ) ", type, id,
                          static_cast<double>(field1), static_cast<double>(field2), static_cast<int>(timestamp));
    // snprintf returns the length the whole text would have; when that reaches capacity the text
    // was cut, so the count written is returned instead, e.g. capacity 10 gives 9 characters
    // before the terminator.
    return n < capacity ? n : capacity - 1;
}

// The base receiver ignores events; dispatchMidiEvent still forwards them.
void QV_MidiEventChain::receiveMidiEvent(int32_t, int32_t, float, float, int32_t) {}

void QV_MidiEventChain::dispatchMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset)
{
    receiveMidiEvent(type, id, value1, value2, offset);
    forwardMidiEvent(type, id, value1, value2, offset);
}

void QV_MidiEventChain::forwardMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset)
{
    if (nextReceiver) nextReceiver->dispatchMidiEvent(type, id, value1, value2, offset);
}
