/*
 * Keeps a script program's variables. Named float and int scalars and arrays get slots in fixed
 * tables, and their records are found through buckets indexed by name length. declareVariable
 * gives each new variable the next free slot of its kind and pushes its record onto its bucket,
 * and findVariable walks that bucket. pushScope and popScope move scope depth and count, and
 * popScope parks the records of the closing depth on releasedVariables. releaseAll frees records,
 * array storage, scopes and the resolver's contents; dumped_ makes dumpVariables (logging) and the
 * destructor (silent) release at most once between them.
 */
#include "script/QV_PScript.h"

#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"

// The name buffer is cleared before at most QVS_MaxNameLength characters are copied, so bytes past
// the name stay zero; a null name leaves it all zero.
void initScriptVariable(ScriptVariable& variable, const char* name, int32_t slot, int32_t kind, int32_t size,
                        int32_t reserved)
{
    std::memset(variable.name, 0, sizeof(variable.name));
    if (name) std::strncpy(variable.name, name, QVS_MaxNameLength);
    variable.slot = slot;
    variable.kind = kind;
    variable.size = size;
    variable.reserved = reserved;
    variable.depth = 0;
    variable.next = nullptr;
}

// ---------------------------------------------------------------------------
// ExpScope

ExpScope::ExpScope(QV_PScript* owner_, ExpScope* next_, int32_t depth_) : next(next_), depth(depth_), owner(owner_) {}

ExpScope::~ExpScope() = default;

int32_t ExpScope::getKind() { return kind; }

// Each enter must be matched by a leave; see leave for when a scope dies.
bool ExpScope::enter()
{
    ++depth;
    return true;
}

// Returns false once depth reaches zero, which popScope takes as the signal to unlink and delete
// this scope. The base scope starts at depth 1, a pushScope makes it 2, and two popScopes bring it
// to 0.
bool ExpScope::leave()
{
    --depth;
    return depth > 0;
}

bool ExpScope::hasReturned() { return returned != 0; }

// ---------------------------------------------------------------------------
// QV_PScript

QV_PScript::QV_PScript(KeyWordMan* resolver) : keyWords(resolver)
{
    // The code and operand lists are large; clear them whole so that no
    // instruction ever carries a stale handler.
    std::memset(code, 0, sizeof(code));
    std::memset(preCode, 0, sizeof(preCode));
    // Entered once so that the base scope survives one leave beyond the pushes.
    scopes = new ExpScope(this, nullptr, 0);
    scopes->enter();
    scopeCount = 0;
}

QV_PScript::~QV_PScript()
{
    // Skipped after dumpVariables so storage is never freed twice.
    if (!dumped_) releaseAll(false);
}

ScriptVariable* QV_PScript::declareVariable(const char* name, int32_t type, int32_t arraySize, int32_t reserved)
{
    if (!name) return nullptr;
    const size_t length = std::strlen(name);
    if (length < 1 || length > static_cast<size_t>(QVS_MaxNameLength)) {
        QV_STD::debugPrint("ERROR can't create variable %s of type %d", name, type);
        return nullptr;
    }
    // A negative size is treated as a scalar, and a positive size shifts type by two before the
    // range check below.
    if (arraySize < 0) arraySize = 0;
    if (arraySize > 0) type += 2;

    // A matching earlier declaration is returned unchanged, so declaring twice is harmless. Any
    // difference in kind, size or reserved fails, and this check runs before the kind range check.
    if (ScriptVariable* existing = findVariable(name, static_cast<int32_t>(length))) {
        if (existing->kind == type && existing->size == arraySize && existing->reserved == reserved) return existing;
        QV_STD::debugPrint("ERROR can't redeclare variable %s", name);
        return nullptr;
    }
    if (type > QVS_KindIntArray || type < 0) {
        QV_STD::debugPrint("ERROR can't create variable %s of type %d", name, type);
        return nullptr;
    }

    int32_t slot = 0;
    switch (type) {
    case QVS_KindFloat:
        if (numFloats >= QVS_NumScalars) {
            QV_STD::debugPrint("OUT OF MEMORY ERROR: can't create float %s", name);
            return nullptr;
        }
        slot = numFloats;
        floatValues[slot] = 0.0f;
        break;
    case QVS_KindInt:
        if (numInts >= QVS_NumScalars) {
            QV_STD::debugPrint("OUT OF MEMORY ERROR: can't create int %s", name);
            return nullptr;
        }
        slot = numInts;
        intValues[slot] = 0;
        break;
    case QVS_KindFloatArray: {
        if (numFloatArrays >= QVS_NumArrays) {
            QV_STD::debugPrint("OUT OF MEMORY ERROR: can't create float array %s", name);
            return nullptr;
        }
        // Computed in 64 bits so that a huge element count cannot wrap. The request must fit in
        // what is left of QVS_MaxArrayBytes, otherwise it fails as out of memory.
        const int64_t bytes = static_cast<int64_t>(arraySize) * static_cast<int64_t>(sizeof(float));
        auto* storage = bytes <= QVS_MaxArrayBytes - arrayBytes
                            ? static_cast<float*>(QV_MALLOC(static_cast<size_t>(bytes), 16))
                            : nullptr;
        if (!storage) {
            QV_STD::debugPrint("OUT OF MEMORY ERROR: can't create float array %s[ %d ]", name, arraySize);
            return nullptr;
        }
        std::memset(storage, 0, static_cast<size_t>(arraySize) * sizeof(float));
        slot = numFloatArrays;
        floatArrays[slot] = storage;
        floatArraySizes[slot] = arraySize;
        arrayBytes += bytes;
        break;
    }
    default: {
        if (numIntArrays >= QVS_NumArrays) {
            QV_STD::debugPrint("OUT OF MEMORY ERROR: can't create int array %s", name);
            return nullptr;
        }
        const int64_t bytes = static_cast<int64_t>(arraySize) * static_cast<int64_t>(sizeof(int32_t));
        auto* storage = bytes <= QVS_MaxArrayBytes - arrayBytes
                            ? static_cast<int32_t*>(QV_MALLOC(static_cast<size_t>(bytes), 16))
                            : nullptr;
        if (!storage) {
            QV_STD::debugPrint("OUT OF MEMORY ERROR: can't create int array %s[ %d ]", name, arraySize);
            return nullptr;
        }
        std::memset(storage, 0, static_cast<size_t>(arraySize) * sizeof(int32_t));
        slot = numIntArrays;
        intArrays[slot] = storage;
        intArraySizes[slot] = arraySize;
        arrayBytes += bytes;
        break;
    }
    }

    auto* record = new ScriptVariable;
    initScriptVariable(*record, name, slot, type, arraySize, reserved);
    // Bucket index is length minus one: "ab" lands in bucket 1. Records are pushed at the head.
    ScriptVariable*& bucket = variableBuckets[length - 1];
    record->next = bucket;
    bucket = record;
    // Counts rise only after the record is linked, and the slot taken is the old count.
    switch (type) {
    case QVS_KindFloat: ++numFloats; break;
    case QVS_KindInt: ++numInts; break;
    case QVS_KindFloatArray: ++numFloatArrays; break;
    default: ++numIntArrays; break;
    }
    return record;
}

ScriptVariable* QV_PScript::findVariable(const char* name, int32_t length)
{
    if (!name || length < 1 || length > QVS_MaxNameLength) return nullptr;
    for (ScriptVariable* v = variableBuckets[length - 1]; v; v = v->next) {
        // Only length characters of name are compared, so name need not be zero-terminated. The
        // zero test on the stored name makes the match exact.
        if (std::strncmp(v->name, name, static_cast<size_t>(length)) == 0 && v->name[length] == 0) return v;
    }
    return nullptr;
}

void QV_PScript::pushScope()
{
    // scopeCount is the depth that popScope matches against record depths, kept apart from the
    // scope object's own depth.
    ++scopeCount;
    if (!scopes) scopes = new ExpScope(this, nullptr, 0);
    scopes->enter();
}

void QV_PScript::popScope()
{
    if (scopes && !scopes->leave()) {
        ExpScope* top = scopes;
        scopes = top->next;
        delete top;
    }
    // Only the run of matching records at each bucket's head is moved, stopping at the first
    // record of another depth. Moved records keep their slots and values, so a later dump still
    // lists them.
    for (ScriptVariable*& bucket : variableBuckets) {
        while (bucket && bucket->depth == scopeCount) {
            ScriptVariable* v = bucket;
            bucket = v->next;
            v->next = releasedVariables;
            releasedVariables = v;
        }
    }
    --scopeCount;
}

namespace {

// Prints one scalar, or each element of an array until the log stops accepting messages.
void logVariable(const QV_PScript& p, const ScriptVariable& v)
{
    switch (v.kind) {
    case QVS_KindFloat: QV_STD::debugPrint("%s = %.2f", v.name, static_cast<double>(p.floatValues[v.slot])); break;
    case QVS_KindInt: QV_STD::debugPrint("%s = %d", v.name, p.intValues[v.slot]); break;
    case QVS_KindFloatArray: {
        const float* storage = p.floatArrays[v.slot];
        if (!storage) {
            QV_STD::debugPrint("Aaargh! %s is NULL", v.name);
            break;
        }
        // Formatting stops once the log takes no more messages: a large
        // array would otherwise cost seconds for lines nobody sees.
        for (int32_t i = 0; i < p.floatArraySizes[v.slot] && QV_STD::debugLogAccepts(); ++i) {
            // The framework printer has no space flag; the C library's
            // formatting gives the element line its intended form.
            char line[96];
            std::snprintf(line, sizeof(line), "%s[ % d ] = %f", v.name, i, static_cast<double>(storage[i]));
            QV_STD::debugPrint("%s", line);
        }
        break;
    }
    case QVS_KindIntArray: {
        const int32_t* storage = p.intArrays[v.slot];
        if (!storage) {
            QV_STD::debugPrint("Aaargh! %s is NULL", v.name);
            break;
        }
        for (int32_t i = 0; i < p.intArraySizes[v.slot] && QV_STD::debugLogAccepts(); ++i) {
            char line[96];
            std::snprintf(line, sizeof(line), "%s[ % d ] = %d", v.name, i, storage[i]);
            QV_STD::debugPrint("%s", line);
        }
        break;
    }
    default: break;
    }
}

// Empties the list through head, logging each record first when log is set.
void freeList(const QV_PScript& p, ScriptVariable*& head, bool log)
{
    while (head) {
        ScriptVariable* v = head;
        head = v->next;
        if (log) logVariable(p, *v);
        delete v;
    }
}

} // namespace

void QV_PScript::releaseAll(bool log)
{
    for (ScriptVariable*& bucket : variableBuckets) freeList(*this, bucket, log);
    freeList(*this, releasedVariables, log);
    // Only slots below the declared count, capped at the table size, are freed and cleared.
    for (int32_t i = 0; i < numFloatArrays && i < QVS_NumArrays; ++i) {
        if (floatArrays[i]) QV_FREE(floatArrays[i]);
        floatArrays[i] = nullptr;
    }
    for (int32_t i = 0; i < numIntArrays && i < QVS_NumArrays; ++i) {
        if (intArrays[i]) QV_FREE(intArrays[i]);
        intArrays[i] = nullptr;
    }
    // Deletes every scope left, including the base, so the next pushScope creates a new one.
    while (scopes) {
        ExpScope* top = scopes;
        scopes = top->next;
        delete top;
    }
    // The resolver outlives the program; the accessors and symbols this
    // program created must not leak into the next text.
    if (keyWords) keyWords->clear();
    // Set last so that both dumpVariables and the destructor skip a second release.
    dumped_ = true;
}

void QV_PScript::dumpVariables()
{
    // A second dump prints nothing, since the variables are already gone.
    if (dumped_) return;
    releaseAll(true);
}
