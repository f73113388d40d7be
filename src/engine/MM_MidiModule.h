// Controller events and the chain of MIDI modules that turn engine MIDI
// events into note and controller calls.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "core/QV_Serialization.h"
#include "module/QV_MidiEvent.h"

// A controller-like event: controller number by event type (controllers keep
// their number, pitch bend -1, type 3 gives 1, pressure number + 1100, so
// channel pressure is 1099).
class ControlEvent : public QV_Serializable
{
public:
    ControlEvent() = default;
    ControlEvent(int32_t channel_, int32_t controller_, float value_)
        : channel(channel_), controller(controller_), value(value_)
    {}
    virtual ~ControlEvent() = default;
    ControlEvent(const ControlEvent&) = default;
    ControlEvent& operator=(const ControlEvent&) = default;

    // Built from an engine event of type 1 to 4; other types are logged and
    // give channel -99.
    static ControlEvent fromMidiEvent(const QV_MidiEvent& e);

    // Byte-stream form: i32 864 (marker), controller, value; the channel is
    // not stored. Reading also accepts the form without the marker.
    int32_t getSerializedSize() const override;
    void serialize(std::ostream& s) const override;
    void deserialize(std::istream& s) override;

    int32_t channel = 0;
    int32_t controller = 0;
    float value = 0.0f;
    int32_t spare = 0;
};

// One link in a chain of MIDI modules. The base forwards everything to next.
class MM_MidiModule
{
public:
    MM_MidiModule() = default;
    MM_MidiModule(const MM_MidiModule&) = delete;
    MM_MidiModule& operator=(const MM_MidiModule&) = delete;
    virtual ~MM_MidiModule() = default;

    // Dispatches an event by type; false only where the event was passed on
    // and the rest of the chain answered false.
    virtual bool receive(const QV_MidiEvent& event);
    virtual void setNext(MM_MidiModule* module);
    virtual void note(int32_t channel, int32_t key, float velocity);
    virtual void control(const ControlEvent& event);
    // Module commands; the base only forwards them.
    virtual void command5();
    virtual void command6(float value);
    virtual void command7(float value1, float value2);
    virtual void command8(float value, int32_t n);
    virtual void command9();
    virtual void command10();

    // The end of every chain (one for the whole process).
    static MM_MidiModule* null();

    MM_MidiModule* getNext() const { return next; }

protected:
    MM_MidiModule* next = nullptr;
};

// Chain end: answers false to every event and does nothing else.
class MM_Null : public MM_MidiModule
{
public:
    bool receive(const QV_MidiEvent& event) override;
    void setNext(MM_MidiModule* module) override;
    void note(int32_t, int32_t, float) override {}
    void control(const ControlEvent&) override {}
    void command5() override {}
    void command6(float) override {}
    void command7(float, float) override {}
    void command8(float, int32_t) override {}
    void command9() override {}
    void command10() override {}
};
