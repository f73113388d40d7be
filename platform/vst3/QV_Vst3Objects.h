// Reference-counted implementations of the component format's small data
// interfaces: a memory stream, parameter changes with their value queues, an
// event list, and a message with its attribute list. Hosts pass their own
// versions of these to a plug-in; the plug-in side uses these where it makes
// its own (state saved by tests, messages when the host offers none).
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/vst3/QV_Vst3Interfaces.h"

namespace qvst3 {

// The counting part of every object here: one atomic count that starts at 1
// (the creator's reference); the last release deletes the object.
class FObject
{
public:
    FObject() = default;
    FObject(const FObject&) = delete;
    FObject& operator=(const FObject&) = delete;
    virtual ~FObject() = default;

    // Class-name queries: the most derived class's name, and whether the
    // object is of a class of that name (its own or a base's).
    virtual const char* isA() const { return "FObject"; }
    virtual bool isTypeOf(const char* name) const;

    uint32 refCount() const { return count.load(); }

protected:
    uint32 addRefImpl();
    // The last release deletes the object (through the virtual destructor).
    uint32 releaseImpl();
    // Adds a reference only while the object is still alive (count above 0).
    bool tryAddRef();

private:
    std::atomic<uint32> count{1};
};

// Stores `self` as interface I in *obj (with a reference) when iid names I.
template <class I, class T>
bool queryAs(T* self, const TUID iid, void** obj)
{
    if (!I::iid.matches(iid)) return false;
    *obj = static_cast<I*>(self);
    static_cast<I*>(self)->addRef();
    return true;
}

// Same for FUnknown, reached through one chosen interface path.
template <class Path, class T>
bool queryUnknown(T* self, const TUID iid, void** obj)
{
    if (!FUnknown::iid.matches(iid)) return false;
    *obj = static_cast<FUnknown*>(static_cast<Path*>(self));
    static_cast<Path*>(self)->addRef();
    return true;
}

#define QV_VST3_REFCOUNT_METHODS                                                                                       \
    ::qvst3::uint32 addRef() override { return addRefImpl(); }                                                         \
    ::qvst3::uint32 release() override { return releaseImpl(); }

// Queries an interface of a host object, with the answer's pointer checked:
// some hosts answer ok with a null pointer.
template <class I>
I* queryHost(FUnknown* unknown)
{
    if (!unknown) return nullptr;
    void* obj = nullptr;
    if (unknown->queryInterface(I::iid.data(), &obj) != kResultOk || !obj) return nullptr;
    return static_cast<I*>(obj);
}

// ---------------------------------------------------------------------------
// A growing byte stream in memory.
class MemoryStream : public IBStream, public FObject
{
public:
    MemoryStream() = default;
    MemoryStream(const void* data, size_t size);

    tresult queryInterface(const TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;
    const char* isA() const override { return "MemoryStream"; }

    const std::vector<uint8>& bytes() const { return data; }
    std::vector<uint8>& bytes() { return data; }
    int64 position() const { return cursor; }

private:
    std::vector<uint8> data;
    int64 cursor = 0;
};

// ---------------------------------------------------------------------------
// Parameter changes. Queues and points are kept in storage reserved up front
// so that a host (or a processor reporting changes) adds them without
// allocating while it processes.
class ParamValueQueue : public IParamValueQueue
{
public:
    explicit ParamValueQueue(int32 maxPoints = 64);

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; } // owned by its ParameterChanges
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return count; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    void reset(ParamID newId)
    {
        id = newId;
        count = 0;
    }

private:
    struct Point
    {
        int32 offset;
        ParamValue value;
    };
    ParamID id = kNoParamId;
    std::vector<Point> points;
    int32 count = 0;
};

class ParameterChanges : public IParameterChanges, public FObject
{
public:
    explicit ParameterChanges(int32 maxQueues = 2048, int32 maxPointsPerQueue = 64);

    tresult queryInterface(const TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS
    int32 getParameterCount() override { return used; }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;
    const char* isA() const override { return "ParameterChanges"; }

    void clear() { used = 0; }

private:
    std::vector<ParamValueQueue> queues;
    int32 used = 0;
};

// ---------------------------------------------------------------------------
class EventList : public IEventList, public FObject
{
public:
    explicit EventList(int32 maxEvents = 1024);

    tresult queryInterface(const TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS
    int32 getEventCount() override { return used; }
    tresult getEvent(int32 index, Event& e) override;
    tresult addEvent(Event& e) override;
    const char* isA() const override { return "EventList"; }

    void clear() { used = 0; }

private:
    std::vector<Event> events;
    int32 used = 0;
};

// ---------------------------------------------------------------------------
class AttributeList : public IAttributeList, public FObject
{
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS
    tresult setInt(AttrID id, int64 value) override;
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    // size: the room of the buffer. Hosts disagree on whether it counts bytes
    // or characters; the text is cut to size / 2 characters, which fits both.
    tresult getString(AttrID id, TChar* string, uint32 size) override;
    tresult setBinary(AttrID id, const void* data, uint32 size) override;
    tresult getBinary(AttrID id, const void*& data, uint32& size) override;
    const char* isA() const override { return "AttributeList"; }

private:
    struct Value
    {
        int kind = 0; // 1 int, 2 float, 3 string, 4 binary
        int64 i = 0;
        double f = 0.0;
        std::u16string s;
        std::vector<uint8> b;
    };
    std::map<std::string, Value> values;
};

class Message : public IMessage, public FObject
{
public:
    Message();
    ~Message() override;

    tresult queryInterface(const TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS
    FIDString getMessageID() override { return id.c_str(); }
    void setMessageID(FIDString newId) override { id = newId ? newId : ""; }
    IAttributeList* getAttributes() override { return attributes; }
    const char* isA() const override { return "Message"; }

private:
    std::string id;
    AttributeList* attributes;
};

} // namespace qvst3
