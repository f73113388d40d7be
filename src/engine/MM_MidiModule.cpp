/*
 * Turns engine MIDI events into calls along a singly linked chain of modules. receive sorts an
 * event by type into a note, a ControlEvent or a numbered command, and the base versions of those
 * calls hand each one to the next module. An override decides whether to pass its call on. MM_Null
 * ends chains: it answers false and refuses setNext.
 */
#include "engine/MM_MidiModule.h"

#include <sstream>

#include "core/QV_STD.h"

namespace {
constexpr int32_t k_controlEventMarker = 864;
}

ControlEvent ControlEvent::fromMidiEvent(const QV_MidiEvent& e)
{
    // The channel comes from the event id and the value from field2; type 4 with field1 5 gives
    // controller 1105.
    ControlEvent c(e.id, 0, e.field2);
    switch (e.type) {
    case 1: c.controller = static_cast<int32_t>(e.field1); break;
    case 2: c.controller = -1; break;
    case 3: c.controller = 1; break;
    case 4: c.controller = static_cast<int32_t>(e.field1) + 1100; break;
    default:
        QV_STD::debugPrint("ControlEvent fromMidiEvent(QV_MidiEvent e) bad type: %d", e.type);
        c = ControlEvent(-99, 0, 0.0f);
        break;
    }
    return c;
}

// Measured by writing the record to a scratch stream, so the size always matches what serialize
// writes.
int32_t ControlEvent::getSerializedSize() const
{
    std::ostringstream s;
    serialize(s);
    return QV_Serialization::streamSize(s);
}

void ControlEvent::serialize(std::ostream& s) const
{
    QV_Serialization::writeInt32(s, k_controlEventMarker);
    QV_Serialization::writeInt32(s, controller);
    QV_Serialization::writeFloat(s, value);
}

void ControlEvent::deserialize(std::istream& s)
{
    int32_t first = 0;
    QV_Serialization::readInt32(s, first);
    int32_t c = first;
    // When the first integer is not the marker, it is taken as the controller of the unmarked
    // form.
    if (first == k_controlEventMarker) QV_Serialization::readInt32(s, c);
    float v = 0.0f;
    QV_Serialization::readFloat(s, v);
    controller = c;
    value = v;
}

MM_MidiModule* MM_MidiModule::null()
{
    static MM_Null instance;
    return &instance;
}

bool MM_MidiModule::receive(const QV_MidiEvent& e)
{
    switch (e.type) {
    case 0:
        // Keys above 127 are dropped, but the event still counts as handled.
        if (e.field1 <= 127.0f) {
            // The float is floored at -1e6 before the cast so that the conversion stays in int
            // range. For example, -3.0 becomes key -3, which is logged and raised to 0.
            int32_t key = static_cast<int32_t>(e.field1 < -1.0e6f ? -1.0e6f : e.field1);
            if (key < 0 || key > 127) {
                // Receivers index 128-entry key tables with it.
                QV_STD::debugPrint("key %d not in range 0-127", key);
                key = key < 0 ? 0 : 127;
            }
            note(e.id, key, e.field2);
        }
        return true;
    case 1:
    case 2:
    case 3:
    case 4: control(ControlEvent::fromMidiEvent(e)); return true;
    // Runs this module's command5 and also hands the event on down the chain.
    case 6: command5(); return next ? next->receive(e) : false;
    case 8: command6(e.field2); return true;
    case 9: command7(e.field1, e.field2); return true;
    case 10: command8(e.field1, static_cast<int32_t>(e.field2)); return true;
    // Unhandled types are passed on; with no next module the answer is false.
    default: return next ? next->receive(e) : false;
    }
}

void MM_MidiModule::setNext(MM_MidiModule* module) { next = module; }

void MM_MidiModule::note(int32_t channel, int32_t key, float velocity)
{
    if (next) next->note(channel, key, velocity);
}

void MM_MidiModule::control(const ControlEvent& event)
{
    if (next) next->control(event);
}

void MM_MidiModule::command5()
{
    if (next) next->command5();
}

void MM_MidiModule::command6(float value)
{
    if (next) next->command6(value);
}

void MM_MidiModule::command7(float value1, float value2)
{
    if (next) next->command7(value1, value2);
}

void MM_MidiModule::command8(float value, int32_t n)
{
    if (next) next->command8(value, n);
}

void MM_MidiModule::command9()
{
    if (next) next->command9();
}

void MM_MidiModule::command10()
{
    if (next) next->command10();
}

bool MM_Null::receive(const QV_MidiEvent&) { return false; }

// Every chain ends in the one shared instance, so linking it onward is refused.
void MM_Null::setNext(MM_MidiModule*) { QV_STD::assertFailed(__FILE__, __LINE__, "Can't setNext on null object!"); }
