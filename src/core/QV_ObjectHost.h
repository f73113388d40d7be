// Registry of live objects and dispatcher of numbered messages. Not
// thread-safe: a host and its objects are used from one thread at a time.
#pragma once

#include <cstdint>

class QV_Object;

struct QV_ObjectHostEntry
{
    QV_Object* object;
    int32_t mask; // the object's messageMask when it registered
};

class QV_ObjectHost
{
public:
    explicit QV_ObjectHost(int32_t capacity);
    QV_ObjectHost(int32_t capacity, const char* name);
    // Sends message 0 (sender null, value 0, data = this host) to every
    // object still registered and logs each one; the objects are not deleted.
    virtual ~QV_ObjectHost();

    QV_ObjectHost(const QV_ObjectHost&) = delete;
    QV_ObjectHost& operator=(const QV_ObjectHost&) = delete;

    // Appends an entry with the object's current mask; an object that
    // registers twice has two entries. Grows the table as needed up to
    // k_maxCapacity entries; beyond that the registration is refused with a
    // log line.
    virtual void registerObject(QV_Object* object);
    // Removes the object's first entry (the last entry takes its place) and,
    // registered or not, clears the object's host pointer.
    virtual void unregisterObject(QV_Object* object);
    // Delivers to every entry in table order except the sender; with a
    // non-zero mask only to entries whose registered mask shares a bit with
    // it. Entries appended during the walk are reached.
    virtual void broadcast(QV_Object* sender, int32_t mask, int32_t message, int32_t value, void* data);

    int32_t getCount() const { return count; }
    int32_t getCapacity() const { return capacity; }
    const QV_ObjectHostEntry& getEntry(int32_t index) const { return entries[index]; }
    const char* getName() const { return name; }
    void setName(const char* newName); // at most 31 characters are kept

    static constexpr int32_t k_maxCapacity = 100000;

    QV_ObjectHostEntry* entries;
    int32_t count;
    int32_t capacity;
    char name[32];
};
