/*
 * Implements host-side VST3 helper objects: text copy helpers for TChar and char buffers, a
 * reference-counted FObject base, a growable in-memory byte stream, fixed-capacity
 * parameter-change queues and event lists, and a typed attribute map that Message wraps. Each
 * COM-style class answers queryInterface through the queryAs and queryUnknown helpers and sets
 * *obj to null when neither matches. Queue, point and event capacities are fixed at construction,
 * with at least one slot each, so add calls fail with kResultFalse or nullptr instead of growing.
 * Message holds one AttributeList for its lifetime and releases it when destroyed.
 */
#include "platform/vst3/QV_Vst3Objects.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qvst3 {

// ---------------------------------------------------------------------------
// Text helpers

void copyAsciiToTChar(TChar* target, size_t capacity, const char* text)
{
    // Each byte is widened through uint8 so high-bit characters do not sign-extend. At most
    // capacity-1 characters are copied and every remaining slot is zeroed; for example, capacity 4
    // with "hello" gives 'h','e','l',0.
    if (!target || capacity == 0) return;
    size_t n = 0;
    if (text)
        for (; n + 1 < capacity && text[n]; ++n) target[n] = static_cast<TChar>(static_cast<uint8_t>(text[n]));
    for (size_t i = n; i < capacity; ++i) target[i] = 0;
}

// Unlike copyAsciiToTChar, this writes a single terminator after the copied text and leaves any
// later slots untouched.
void copyTChar(TChar* target, size_t capacity, const TChar* text)
{
    if (!target || capacity == 0) return;
    size_t n = 0;
    if (text)
        for (; n + 1 < capacity && text[n]; ++n) target[n] = text[n];
    target[n] = 0;
}

// Returns limit when no terminator appears within limit characters, and 0 for a null pointer.
size_t tcharLength(const TChar* text, size_t limit)
{
    size_t n = 0;
    if (text)
        while (n < limit && text[n]) ++n;
    return n;
}

void copyCString(char* target, size_t capacity, const char* text)
{
    // n stops at capacity-1 or less, so the memset below always clears at least the terminator
    // byte plus the rest of the buffer.
    if (!target || capacity == 0) return;
    size_t n = 0;
    if (text)
        for (; n + 1 < capacity && text[n]; ++n) target[n] = text[n];
    std::memset(target + n, 0, capacity - n);
}

// ---------------------------------------------------------------------------
// FObject

bool FObject::isTypeOf(const char* name) const { return name && std::strcmp(name, isA()) == 0; }

// fetch_add returns the previous value, so adding 1 gives the new count.
uint32 FObject::addRefImpl() { return count.fetch_add(1) + 1; }

uint32 FObject::releaseImpl()
{
    const uint32 n = count.fetch_sub(1) - 1;
    // The local n is returned because members must not be read after delete this.
    if (n == 0) delete this;
    return n;
}

// Increments only while the count is nonzero, so an object already released to zero cannot be
// revived. compare_exchange_weak reloads n on failure and may fail spuriously, which is why it
// loops.
bool FObject::tryAddRef()
{
    uint32 n = count.load();
    while (n != 0)
        if (count.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// MemoryStream

MemoryStream::MemoryStream(const void* bytes, size_t size)
    : data(static_cast<const uint8*>(bytes), static_cast<const uint8*>(bytes) + size)
{}

tresult MemoryStream::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    if (queryAs<IBStream>(this, iid, obj) || queryUnknown<IBStream>(this, iid, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead) *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
    // A seek may leave cursor past the end, so available is clamped to 0. Example: 10 bytes,
    // cursor 7, request 5 gives n=3 and cursor 10.
    const int64 available = std::max<int64>(0, static_cast<int64>(data.size()) - cursor);
    const int32 n = static_cast<int32>(std::min<int64>(available, numBytes));
    if (n > 0) std::memcpy(buffer, data.data() + cursor, static_cast<size_t>(n));
    // cursor advances only by the bytes actually copied, so a short read still returns kResultOk.
    cursor += n;
    if (numBytesRead) *numBytesRead = n;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten) *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
    // Writing past the end grows the vector. If a seek left cursor beyond the end, resize
    // zero-fills the gap; for example, with 4 bytes, cursor 6 and a 2-byte write, the size becomes
    // 8 and bytes 4 and 5 are zero.
    const int64 end = cursor + numBytes;
    if (end > static_cast<int64>(data.size())) data.resize(static_cast<size_t>(end));
    if (numBytes > 0) std::memcpy(data.data() + cursor, buffer, static_cast<size_t>(numBytes));
    cursor = end;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode) {
    case kIBSeekSet: base = 0; break;
    case kIBSeekCur: base = cursor; break;
    case kIBSeekEnd: base = static_cast<int64>(data.size()); break;
    default: return kInvalidArgument;
    }
    // Only negative targets are rejected, so seeking past the end is allowed. Example: kIBSeekEnd
    // with pos -3 on 10 bytes gives 7.
    const int64 target = base + pos;
    if (target < 0) return kInvalidArgument;
    cursor = target;
    if (result) *result = cursor;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos)
{
    if (!pos) return kInvalidArgument;
    *pos = cursor;
    return kResultOk;
}

// ---------------------------------------------------------------------------
// Parameter changes

ParamValueQueue::ParamValueQueue(int32 maxPoints) : points(static_cast<size_t>(std::max(maxPoints, 1))) {}

tresult ParamValueQueue::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    if (queryAs<IParamValueQueue>(this, iid, obj) || queryUnknown<IParamValueQueue>(this, iid, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    // Only the first count slots hold points; later slots are preallocated capacity.
    if (index < 0 || index >= count) return kResultFalse;
    sampleOffset = points[static_cast<size_t>(index)].offset;
    value = points[static_cast<size_t>(index)].value;
    return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // A point at an offset already present replaces it; points stay sorted.
    int32 at = 0;
    while (at < count && points[static_cast<size_t>(at)].offset < sampleOffset) ++at;
    // Example: offsets {0, 64} with 32 added gives at=1; 64 shifts to slot 2 and 32 lands in slot
    // 1.
    if (at < count && points[static_cast<size_t>(at)].offset == sampleOffset) {
        points[static_cast<size_t>(at)].value = value;
        index = at;
        return kResultOk;
    }
    // A full queue rejects new offsets, but replacing an existing offset still succeeds because
    // that case returns earlier.
    if (count >= static_cast<int32>(points.size())) return kResultFalse;
    for (int32 i = count; i > at; --i) points[static_cast<size_t>(i)] = points[static_cast<size_t>(i - 1)];
    points[static_cast<size_t>(at)] = Point{sampleOffset, value};
    ++count;
    index = at;
    return kResultOk;
}

ParameterChanges::ParameterChanges(int32 maxQueues, int32 maxPointsPerQueue)
{
    // All queues are built up front and the vector is never resized afterwards, so the queue
    // pointers handed out stay valid for the object's lifetime.
    queues.reserve(static_cast<size_t>(std::max(maxQueues, 1)));
    for (int32 i = 0; i < std::max(maxQueues, 1); ++i) queues.emplace_back(maxPointsPerQueue);
}

tresult ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    if (queryAs<IParameterChanges>(this, iid, obj) || queryUnknown<IParameterChanges>(this, iid, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index)
{
    // Only queues claimed by addParameterData are visible.
    if (index < 0 || index >= used) return nullptr;
    return &queues[static_cast<size_t>(index)];
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // The linear search keeps a single queue per parameter id; a repeated id returns the existing
    // queue and its index.
    for (int32 i = 0; i < used; ++i)
        if (queues[static_cast<size_t>(i)].getParameterId() == id) {
            index = i;
            return &queues[static_cast<size_t>(i)];
        }
    if (used >= static_cast<int32>(queues.size())) return nullptr;
    // The next preallocated queue is reset with the id before it is handed out, so no queue is
    // created at this point.
    queues[static_cast<size_t>(used)].reset(id);
    index = used;
    return &queues[static_cast<size_t>(used++)];
}

// ---------------------------------------------------------------------------
// EventList

EventList::EventList(int32 maxEvents) : events(static_cast<size_t>(std::max(maxEvents, 1))) {}

tresult EventList::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    if (queryAs<IEventList>(this, iid, obj) || queryUnknown<IEventList>(this, iid, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult EventList::getEvent(int32 index, Event& e)
{
    // An out-of-range index gives kInvalidArgument here, whereas ParamValueQueue::getPoint returns
    // kResultFalse.
    if (index < 0 || index >= used) return kInvalidArgument;
    e = events[static_cast<size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event& e)
{
    // Events are stored by copy in arrival order, with no sorting by offset.
    if (used >= static_cast<int32>(events.size())) return kResultFalse;
    events[static_cast<size_t>(used++)] = e;
    return kResultOk;
}

// ---------------------------------------------------------------------------
// AttributeList and Message

tresult AttributeList::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    if (queryAs<IAttributeList>(this, iid, obj) || queryUnknown<IAttributeList>(this, iid, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult AttributeList::setInt(AttrID id, int64 value)
{
    if (!id) return kInvalidArgument;
    // operator[] creates the entry if it is missing. Assigning Value{} drops any payload from a
    // previous kind, so an id that changes type keeps only its new value. kind codes used here: 1
    // int, 2 float, 3 string, 4 binary.
    Value& v = values[id];
    v = Value{};
    v.kind = 1;
    v.i = value;
    return kResultOk;
}

tresult AttributeList::getInt(AttrID id, int64& value)
{
    if (!id) return kInvalidArgument;
    auto it = values.find(id);
    // A stored value of another kind counts as absent.
    if (it == values.end() || it->second.kind != 1) return kResultFalse;
    value = it->second.i;
    return kResultOk;
}

tresult AttributeList::setFloat(AttrID id, double value)
{
    if (!id) return kInvalidArgument;
    Value& v = values[id];
    v = Value{};
    v.kind = 2;
    v.f = value;
    return kResultOk;
}

tresult AttributeList::getFloat(AttrID id, double& value)
{
    if (!id) return kInvalidArgument;
    auto it = values.find(id);
    if (it == values.end() || it->second.kind != 2) return kResultFalse;
    value = it->second.f;
    return kResultOk;
}

tresult AttributeList::setString(AttrID id, const TChar* string)
{
    if (!id || !string) return kInvalidArgument;
    Value& v = values[id];
    v = Value{};
    v.kind = 3;
    // The stored length is capped at 1<<20 characters even if no terminator is found within that
    // limit.
    v.s.assign(string, tcharLength(string, 1u << 20));
    return kResultOk;
}

tresult AttributeList::getString(AttrID id, TChar* string, uint32 size)
{
    if (!id || !string || size < 2) return kInvalidArgument;
    auto it = values.find(id);
    if (it == values.end() || it->second.kind != 3) return kResultFalse;
    // size is halved into a count of two-byte characters, with one slot kept for the terminator.
    // Example: size 10 gives room 5, so at most 4 characters plus 0. Since size is at least 2,
    // room is at least 1.
    const size_t room = size / 2;
    const size_t n = std::min(it->second.s.size(), room - 1);
    std::memcpy(string, it->second.s.data(), n * sizeof(TChar));
    string[n] = 0;
    return kResultOk;
}

tresult AttributeList::setBinary(AttrID id, const void* data, uint32 size)
{
    // Zero-length binary data may be passed with a null pointer and is stored as empty.
    if (!id || (size > 0 && !data)) return kInvalidArgument;
    Value& v = values[id];
    v = Value{};
    v.kind = 4;
    v.b.assign(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size);
    return kResultOk;
}

tresult AttributeList::getBinary(AttrID id, const void*& data, uint32& size)
{
    if (!id) return kInvalidArgument;
    auto it = values.find(id);
    if (it == values.end() || it->second.kind != 4) return kResultFalse;
    // data points into the stored vector and becomes invalid once this id is set again or the list
    // is destroyed.
    data = it->second.b.data();
    size = static_cast<uint32>(it->second.b.size());
    return kResultOk;
}

Message::Message() : attributes(new AttributeList) {}

// Releases the reference that Message took on the list it created in its constructor.
Message::~Message() { attributes->release(); }

tresult Message::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    if (queryAs<IMessage>(this, iid, obj) || queryUnknown<IMessage>(this, iid, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

} // namespace qvst3
