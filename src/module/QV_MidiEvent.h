// The engine's MIDI event record and the receiver chain interface through
// which events reach the modules.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "core/QV_Serialization.h"

// One MIDI event as the engine queues it (32 bytes with its table pointer).
//   type 0 note (off when field2 is 0): id channel, field1 note, field2 velocity 0-127
//   type 1 controller: id channel, field1 controller number, field2 value
//   type 2 pitch bend: id channel, field2 -1.0 .. +1.0
//   type 4 pressure: id channel, field1 note or -1.0 (channel pressure), field2 0..1
//   type 7 immediate parameter change: id parameter index, field1 value
// timestamp is the frame offset within the current host block.
class QV_MidiEvent : public QV_Serializable
{
public:
    QV_MidiEvent() = default;
    QV_MidiEvent(int32_t type_, int32_t id_, float field1_, float field2_, uint32_t timestamp_)
        : type(type_), id(id_), field1(field1_), field2(field2_), timestamp(timestamp_)
    {}
    QV_MidiEvent(const QV_MidiEvent&) = default;
    QV_MidiEvent& operator=(const QV_MidiEvent&) = default;
    virtual ~QV_MidiEvent() = default;

    // Byte-stream form: i32 999 (marker), type, id, field1, field2, timestamp.
    // Reading stops after the marker when it is not 999, leaving the event unchanged.
    int32_t getSerializedSize() const override;
    void serialize(std::ostream& s) const override;
    void deserialize(std::istream& s) override;

    // "QV_MidiEvent( type %d, id %d, field1 %f, field2 %f, timestamp %d ) "
    // into target (at most capacity bytes including the terminator).
    int toText(char* target, int capacity) const;

    int32_t type = 0;
    int32_t id = 0;
    float field1 = 0.0f;
    float field2 = 0.0f;
    uint32_t timestamp = 0;
};

static_assert(sizeof(QV_MidiEvent) == 32, "the MIDI event is a 32-byte record");

// A member of the MIDI receiver chain. dispatchMidiEvent hands an event to
// this receiver and then to every later one.
class QV_MidiEventChain
{
public:
    virtual ~QV_MidiEventChain() = default;
    // Handles one event; the base does nothing.
    virtual void receiveMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset);
    // receiveMidiEvent, then forwardMidiEvent.
    virtual void dispatchMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset);
    // dispatchMidiEvent of nextReceiver when there is one.
    virtual void forwardMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset);

    QV_MidiEventChain* nextReceiver = nullptr;
};
