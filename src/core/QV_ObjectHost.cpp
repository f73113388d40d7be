#include "core/QV_ObjectHost.h"

#include <cstdio>
#include <cstring>

#include "core/QV_Object.h"
#include "core/QV_STD.h"

namespace {

// Growth step by the table's present size; the largest tables do not grow.
// Tables below 1000 entries grow by 10 (a host of 100 goes to 110, then 120),
// larger ones by 1000 below 10000 and by 10000 below 100000.
int32_t growthStep(int32_t capacity)
{
    if (capacity < 1000) return 10;
    if (capacity < 10000) return 1000;
    if (capacity < 100000) return 10000;
    return 0;
}

QV_ObjectHostEntry* allocateEntries(int32_t capacity)
{
    if (capacity <= 0) return nullptr;
    const size_t bytes = sizeof(QV_ObjectHostEntry) * static_cast<size_t>(capacity);
    auto* table =
        static_cast<QV_ObjectHostEntry*>(QV_STD::malloc(bytes, alignof(QV_ObjectHostEntry), __FILE__, __LINE__));
    if (table) std::memset(table, 0, bytes);
    return table;
}

} // namespace

QV_ObjectHost::QV_ObjectHost(int32_t initialCapacity)
    : entries(nullptr), count(0), capacity(initialCapacity > 0 ? initialCapacity : 0), name{}
{
    entries = allocateEntries(capacity);
    setName("ObjectHost");
}

QV_ObjectHost::QV_ObjectHost(int32_t initialCapacity, const char* hostName) : QV_ObjectHost(initialCapacity)
{
    setName(hostName);
}

QV_ObjectHost::~QV_ObjectHost()
{
    for (int32_t i = 0; i < count; ++i) {
        QV_Object* object = entries[i].object;
        if (!object) continue;
        object->receiveMessage(nullptr, k_msgHostGone, 0, this);
        QV_STD::debugPrint("Object still alive while shutting down: %s", object->getName());
    }
    if (entries) QV_STD::free(entries, __FILE__, __LINE__);
    entries = nullptr;
    count = 0;
}

void QV_ObjectHost::setName(const char* newName)
{
    std::memset(name, 0, sizeof(name));
    if (newName) std::strncpy(name, newName, sizeof(name) - 1);
}

void QV_ObjectHost::registerObject(QV_Object* object)
{
    if (!object) return;
    // Warn while one free entry is left, so the table is already larger when
    // the entry that would fill it arrives.
    if (count >= capacity - 1) {
        QV_STD::debugPrint("Number of Objects exceeded %d. Please increase initial size in QV_Host!\n", capacity);
        const int32_t newCapacity = capacity + growthStep(capacity);
        if (newCapacity != capacity) {
            QV_ObjectHostEntry* grown = allocateEntries(newCapacity);
            if (grown) {
                if (count > 0) std::memcpy(grown, entries, sizeof(QV_ObjectHostEntry) * static_cast<size_t>(count));
                if (entries) QV_STD::free(entries, __FILE__, __LINE__);
                entries = grown;
                capacity = newCapacity;
            }
        }
    }
    if (count >= capacity) {
        // The table is at its largest and full: writing on would run past it.
        QV_STD::debugPrint("QV_ObjectHost %s full (%d objects): %s not registered", name, count, object->getName());
        object->host = nullptr;
        return;
    }
    entries[count].object = object;
    entries[count].mask = object->messageMask;
    object->hostIndex = count;
    ++count;
}

void QV_ObjectHost::unregisterObject(QV_Object* object)
{
    // The object's own index first (checked: it may be another host's);
    // otherwise the search.
    int32_t found = -1;
    if (object && object->hostIndex >= 0 && object->hostIndex < count && entries[object->hostIndex].object == object)
        found = object->hostIndex;
    for (int32_t i = 0; found < 0 && i < count; ++i)
        if (entries[i].object == object) found = i;
    if (found >= 0) {
        --count;
        entries[found] = entries[count];
        if (entries[found].object) entries[found].object->hostIndex = found;
        entries[count].object = nullptr;
        entries[count].mask = 0;
    }
    if (object) {
        object->host = nullptr;
        object->hostIndex = -1;
    }
}

void QV_ObjectHost::broadcast(QV_Object* sender, int32_t mask, int32_t message, int32_t value, void* data)
{
    // count is read on every step: receivers may register new objects, and
    // those are reached in the same walk.
    for (int32_t i = 0; i < count; ++i) {
        const QV_ObjectHostEntry entry = entries[i];
        if (entry.object == sender) continue;
        if (mask != 0 && (entry.mask & mask) == 0) continue;
        entry.object->receiveMessage(sender, message, value, data);
    }
}
