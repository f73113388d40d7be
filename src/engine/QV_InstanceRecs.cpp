/*
 * Keeps a fixed table of 32 process-wide records, created on first use. Engines claim a record by
 * edition code through addInstance and look it up with find; both scan the table while holding
 * processLock. at indexes the table directly, without the lock.
 */
#include "engine/QV_InstanceRecs.h"
#include "params/CustomParamTable.h"

#include "core/QV_STD.h"

namespace {

struct InstanceTable
{
    QV_InstanceRec records[QV_InstanceRecs::k_count];
};

// The function-local static builds the table on first call and destroys it when the library
// unloads, which runs each record's destructor.
InstanceTable& table()
{
    static InstanceTable t;
    return t;
}

} // namespace

QV_InstanceRec::~QV_InstanceRec()
{
    clearPrograms();
    // The pooled preferences belong to their pool, which may already be gone
    // when the library unloads; the record only forgets them.
    preferences = nullptr;
    delete customParamTable;
    customParamTable = nullptr;
}

void QV_InstanceRec::clearPrograms()
{
    for (QV_MidiProgram* p : midiPrograms) {
        if (!p) continue;
        // Chunks come from the tracked allocator, so they go back through QV_FREE before their
        // program is deleted.
        if (p->chunk) QV_FREE(p->chunk);
        delete p;
    }
    midiPrograms.clear();
    bankFolders.clear();
}

QV_InstanceRec& QV_InstanceRecs::at(int32_t i)
{
    // An index outside 0 .. 31 falls back to record 0 rather than failing.
    if (i < 0 || i >= k_count) i = 0;
    return table().records[i];
}

QV_InstanceRec* QV_InstanceRecs::find(int32_t code)
{
    if (code == 0) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(processLock());
    for (QV_InstanceRec& r : table().records)
        if (r.code == code) return &r;
    return nullptr;
}

QV_InstanceRec* QV_InstanceRecs::addInstance(int32_t code)
{
    if (code == 0) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(processLock());
    // Scans in order: a record already holding the code wins if it comes before the first free
    // record; otherwise that first free record (code 0) is claimed with a count of 1.
    for (QV_InstanceRec& r : table().records) {
        if (r.code == code) {
            ++r.instanceCount;
            return &r;
        }
        if (r.code == 0) {
            r.code = code;
            r.instanceCount = 1;
            return &r;
        }
    }
    return nullptr;
}

std::recursive_mutex& QV_InstanceRecs::processLock()
{
    static std::recursive_mutex m;
    return m;
}
