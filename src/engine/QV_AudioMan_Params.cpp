// The engine's parameter services: values by index or published index,
// record and module look-ups, the edition set-up helpers, modulation sources
// and the matrix rebuild, the random generator and the FFT work areas.
//
// Indices come from hosts, editors and files: every look-up checks them and
// answers a neutral value (null, -1, 0) with a log line instead of reading
// past a table.
#include <bit>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "module/QV_CircuitObject.h"
#include "module/QV_RealFFT.h"

namespace {

// Fixed-width name fields are not terminated when full.
bool fieldEquals(const char* field, size_t width, const char* text)
{
    if (!text) return false;
    // strnlen stops at width + 1, so a text longer than the field is rejected without being
    // scanned to its end. With width 8 and text "Osc1", n is 4: the first four bytes must agree
    // and field[4] must be 0, so a field holding "Osc12" does not match. A text of exactly width
    // characters matches a full, unterminated field.
    const size_t n = strnlen(text, width + 1);
    if (n > width) return false;
    if (std::strncmp(field, text, n) != 0) return false;
    return n == width || field[n] == 0;
}

} // namespace

// ===========================================================================
// Values
// ===========================================================================

void QV_AudioMan::setParameter(int32_t index, float value, bool published)
{
    // A published index is turned into a record index first; -1 means the mapping failed and has
    // already logged why.
    if (published) {
        index = mapPublishedIndex(index);
        if (index < 0) return;
    }
    const params_Info* info = getParameterInfo(index, false);
    if (!info || !parameterInterface) return;
    const int32_t kind = paramKind(info->type);
    // Meter parameters are refused here with a log line, before any value is rounded or forwarded.
    if (kind == k_meter) {
        QV_STD::debugPrint("type = k_meter!");
        return;
    }
    // Integer and reference kinds are rounded to the nearest whole value: 2.5 becomes floor(3.0) =
    // 3, and -0.6 becomes floor(-0.1) = -1.
    if (kind == k_int || kind == k_paramRef) value = std::floor(value + 0.5f);
    // Recorded before the comparison below, so it names the last index set even when the value did
    // not change.
    lastSetParameter = index;
    // Only a changed value reaches the interface; without a process block the sample rate passed
    // is 0.
    if (getParameterValue(index, false) != value)
        parameterInterface->setParameter(index, value, processBlock_ ? processBlock_->sampleRate : 0.0f, false);
}

void QV_AudioMan::setParameterNormalized(int32_t index, float value, bool published)
{
    // The record supplies the range for scaling; setParameter is then given the same index and
    // flag, so a published index is mapped again there.
    const params_Info* info = getParameterInfo(index, published);
    if (!info) return;
    float v = info->minValue;
    // A linear map with no clamping: min 20, max 20000 and value 0.5 give 10010. Values outside
    // 0..1 land outside the range. When min equals max, the result is always min.
    if (info->maxValue != info->minValue) v = (info->maxValue - info->minValue) * value + info->minValue;
    setParameter(index, v, published);
}

float QV_AudioMan::getParameterValue(int32_t index, bool published)
{
    // Without a parameter manager every value reads as 0.
    return paraMan ? paraMan->getParameterValue(index, published) : 0.0f;
}

void* QV_AudioMan::getModuleParameterData(int32_t index)
{
    const params_Info* info = getParameterInfo(index, false);
    // Only complex parameters have a data block; every other kind answers null.
    if (!info || paramKind(info->type) != k_complex) return nullptr;
    QV_AudioObject* module = getModule(info->moduleID);
    if (!module) return nullptr;
    if (void* p = module->getParameterPointer(info->moduleParamIndex)) return p;
    // The parameter manager answers its data blocks ("Levels", "updCplx") by
    // parameter id, not by its own index: asked by index it handed out the
    // meter bytes for the update poll.
    if (module == static_cast<QV_AudioObject*>(paraMan)) return module->getParameterData(index);
    // Every other module is asked by the parameter's index within that module.
    return module->getParameterData(info->moduleParamIndex);
}

void QV_AudioMan::setParameterValueComplex(int32_t index, const void* data, int32_t length)
{
    // Only the index is checked here; data and length go to the interface unchanged.
    if (!getParameterInfo(index, false) || !parameterInterface) return;
    parameterInterface->setParameterValueComplex(index, data, length);
}

int32_t QV_AudioMan::getParameterValueNames(int32_t index, const char** names, bool published)
{
    if (!paraMan) return 0;
    // A failed mapping yields -1, which getParameterInfo then rejects, so the answer is 0 names.
    if (published) index = mapPublishedIndex(index);
    if (!getParameterInfo(index, false)) return 0;
    return paraMan->getValueNames(index, names);
}

int32_t QV_AudioMan::getPublishedIndex(int32_t index)
{
    if (!paraMan) return -1;
    const params_Info* info = getParameterInfo(index, false);
    // Returns -1 both when there is no manager and when the index has no record.
    return info ? info->publishedIndex : -1;
}

int32_t QV_AudioMan::mapPublishedIndex(int32_t publishedIndex)
{
    if (!paraMan) return -1;
    const int32_t* table = paraMan->getPublishedIndexTable();
    // The published table is bounded by the published count. The record index read from it is not
    // checked here; callers pass it on to getParameterInfo, which checks it.
    if (!table || publishedIndex < 0 || publishedIndex >= paraMan->getNumPublished()) {
        QV_STD::debugPrint("mapPublishedIndex: published index %d out of range (%d)", publishedIndex,
                           paraMan->getNumPublished());
        return -1;
    }
    return table[publishedIndex];
}

// ===========================================================================
// Records and look-ups
// ===========================================================================

params_Info* QV_AudioMan::getParameterInfo(int32_t index, bool published)
{
    // Unlike the one-argument overload, this overload logs out-of-range indices and accepts
    // published indices.
    if (!paraMan || !paraMan->getParamInfos()) return nullptr;
    if (published) {
        index = mapPublishedIndex(index);
        if (index < 0) return nullptr;
    }
    if (index < 0 || index >= paraMan->getNumParams()) {
        QV_STD::debugPrint("getParameterInfo: index %d out of range (%d)", index, paraMan->getNumParams());
        return nullptr;
    }
    return &paraMan->getParamInfos()[index];
}

// Modules probe with indices of their own; an index without record is a
// plain "none" for them, not an error worth a log line.
const params_Info* QV_AudioMan::getParameterInfo(int32_t index)
{
    if (!paraMan || !paraMan->getParamInfos() || index < 0 || index >= paraMan->getNumParams()) return nullptr;
    return &paraMan->getParamInfos()[index];
}

int32_t QV_AudioMan::getNumParameters(bool published)
{
    if (!paraMan) return 0;
    return published ? paraMan->getNumPublished() : paraMan->getNumParams();
}

int32_t QV_AudioMan::getNumAllParameters() { return paraMan ? paraMan->getNumParams() : 0; }

int32_t QV_AudioMan::getNumModules() { return numModules; }

QV_ModuleEntry* QV_AudioMan::getModuleEntry(int32_t moduleIndex)
{
    // Out-of-range indices answer null without a log line.
    if (!moduleEntries || moduleIndex < 0 || moduleIndex >= numModules) return nullptr;
    return &moduleEntries[moduleIndex];
}

QV_ModuleEntry* QV_AudioMan::findModuleEntry(const char* text)
{
    if (!moduleEntries || !text) return nullptr;
    // A linear scan where the first match wins, so a later entry with a duplicate short name is
    // never found.
    for (int32_t i = 0; i < numModules; ++i)
        if (fieldEquals(moduleEntries[i].shortName, sizeof(moduleEntries[i].shortName), text)) return &moduleEntries[i];
    return nullptr;
}

params_Info* QV_AudioMan::findParameterByShortName(const char* text)
{
    if (!paraMan || !paraMan->getParamInfos() || !text) return nullptr;
    params_Info* infos = paraMan->getParamInfos();
    for (int32_t i = 0; i < paraMan->getNumParams(); ++i)
        if (fieldEquals(infos[i].shortName, sizeof(infos[i].shortName), text)) return &infos[i];
    return nullptr;
}

// Answers the record's position in the table rather than a pointer; -1 when no record pairs these
// two ids.
int32_t QV_AudioMan::findParameterByIds(int32_t moduleID, int32_t moduleParamIndex)
{
    if (!paraMan || !paraMan->getParamInfos()) return -1;
    const params_Info* infos = paraMan->getParamInfos();
    for (int32_t i = 0; i < paraMan->getNumParams(); ++i)
        if (infos[i].moduleID == moduleID && infos[i].moduleParamIndex == moduleParamIndex) return i;
    return -1;
}

int32_t QV_AudioMan::findModuleIndex(const char* module)
{
    QV_ModuleEntry* e = findModuleEntry(module);
    return e ? e->moduleIndex : -1;
}

params_Info* QV_AudioMan::findParameter(const char* module, const char* parameter)
{
    const int32_t m = findModuleIndex(module);
    // The module entry's moduleIndex is compared with each record's moduleID, so a parameter name
    // only matches within that one module.
    if (m < 0 || !paraMan || !paraMan->getParamInfos() || !parameter) return nullptr;
    params_Info* infos = paraMan->getParamInfos();
    for (int32_t i = 0; i < paraMan->getNumParams(); ++i)
        if (infos[i].moduleID == m && fieldEquals(infos[i].shortName, sizeof(infos[i].shortName), parameter))
            return &infos[i];
    return nullptr;
}

QV_AudioObject* QV_AudioMan::findModule(const char* name)
{
    if (!moduleEntries || !name || !rootCircuit) return nullptr;
    for (int32_t i = 0; i < numModules; ++i) {
        const QV_ModuleEntry& e = moduleEntries[i];
        // Either the long or the short name may match. The first matching entry decides the
        // result: if its module is not found in the tree, later entries are not tried.
        if (!fieldEquals(e.longName, sizeof(e.longName), name) && !fieldEquals(e.shortName, sizeof(e.shortName), name))
            continue;
        // The root circuit is checked directly; any other module is searched for from the root's
        // first child.
        if (rootCircuit->getModuleIndex() == e.moduleIndex) return rootCircuit;
        QV_AudioObject* first = rootCircuit->firstChildModule();
        return first ? first->findModule(e.moduleIndex) : nullptr;
    }
    return nullptr;
}

QV_AudioObject* QV_AudioMan::findModuleOfParameter(int32_t moduleIndex)
{
    const QV_ModuleEntry* e = getModuleEntry(moduleIndex);
    if (!e) return nullptr;
    // The buffer is one byte longer than the field and zero-filled, so a full, unterminated long
    // name still ends with a terminator before it reaches findModule.
    char longName[sizeof(e->longName) + 1] = {};
    std::memcpy(longName, e->longName, sizeof(e->longName));
    return findModule(longName);
}

const char* QV_AudioMan::callModule(int32_t moduleIndex)
{
    QV_AudioObject* m = getModule(moduleIndex);
    if (!m) {
        QV_STD::debugPrint("callModule: no module with index %d", moduleIndex);
        // An unknown index answers an empty string rather than null, so callers can print the
        // result directly.
        return "";
    }
    return m->getName();
}

void QV_AudioMan::setParameterInterface(QV_ParameterInterface* pi) { parameterInterface = pi; }

QV_ParaMan* QV_AudioMan::getParaMan() { return paraMan; }

// ===========================================================================
// Edition set-up
// ===========================================================================

void QV_AudioMan::hideParameter(const char* module, const char* parameter)
{
    params_Info* p = findParameter(module, parameter);
    if (!p) {
        QV_STD::debugPrint("couldn't hide %s %s", module ? module : "", parameter ? parameter : "");
        return;
    }
    // Clears flags 0x4 and 0x8 and sets 0x100. setParameterPublishOrder sets 0x4 again, so the
    // order of these two calls decides which bits remain.
    p->flags = (p->flags & ~uint32_t(0x4 | 0x8)) | 0x100;
}

void QV_AudioMan::hideModuleParameters(const char* module)
{
    const int32_t m = findModuleIndex(module);
    if (m < 0 || !paraMan || !paraMan->getParamInfos()) return;
    params_Info* infos = paraMan->getParamInfos();
    for (int32_t i = 0; i < paraMan->getNumParams(); ++i)
        if (infos[i].moduleID == m) infos[i].flags = (infos[i].flags & ~uint32_t(0x4 | 0x8)) | 0x100;
}

void QV_AudioMan::setParameterRange(const char* module, const char* parameter, float minValue, float maxValue,
                                    float defaultValue)
{
    params_Info* p = findParameter(module, parameter);
    // An unknown name is ignored silently here. The three values are stored exactly as given, with
    // no check that min ≤ default ≤ max.
    if (!p) return;
    p->minValue = minValue;
    p->maxValue = maxValue;
    p->defaultValue = defaultValue;
}

void QV_AudioMan::setParameterPublishOrder(const char* module, const char* parameter, uint32_t order)
{
    params_Info* p = findParameter(module, parameter);
    if (!p) {
        QV_STD::debugPrint("Couldn't find param object %s %s", module ? module : "", parameter ? parameter : "");
        return;
    }
    // Sets 0x4 without touching 0x100, so a hidden parameter stays hidden.
    p->flags |= 0x4;
    p->publishOrder = order;
}

void QV_AudioMan::setDefaultModSource(const char* module, const char* parameter, const char* sourceName)
{
    params_Info* p = findParameter(module, parameter);
    if (!p) {
        QV_STD::debugPrint("Couldn't find param object %s %s", module ? module : "", parameter ? parameter : "");
        return;
    }
    // The source's index is stored as the default value. An unknown source yields 0, the same as
    // the first source.
    p->defaultValue = static_cast<float>(findModSource(sourceName));
}

void QV_AudioMan::extendParameterRange(const char* module, const char* parameter, float n)
{
    params_Info* p = findParameter(module, parameter);
    if (!p) {
        QV_STD::debugPrint("Couldn't find param object %s %s", module ? module : "", parameter ? parameter : "");
        return;
    }
    // Only the maximum moves, and repeated calls add up. The minimum and the default are left as
    // they are.
    p->maxValue += n;
}

void QV_AudioMan::setParameterDefault(const char* module, const char* parameter, float value)
{
    params_Info* p = findParameter(module, parameter);
    if (!p) {
        QV_STD::debugPrint("Couldn't find param object");
        return;
    }
    p->defaultValue = value;
}

// ===========================================================================
// Modulation sources and matrix
// ===========================================================================

int32_t QV_AudioMan::getNumModSources() { return numModSources; }

int32_t QV_AudioMan::findModSource(const char* name)
{
    // Before the manager has a source list, every name answers 0.
    const QV_ModSourceRecord* list = paraMan ? paraMan->getModSources() : nullptr;
    if (!list) {
        QV_STD::debugPrint("can't not find modSource %s yet", name ? name : "");
        return 0;
    }
    if (!name) return 0;
    // The search never reads past either count.
    const int32_t count = std::min(numModSources, paraMan->getNumModSourcesTotal());
    auto search = [&](const char* text) -> int32_t {
        for (int32_t i = 0; i < count; ++i)
            if (fieldEquals(list[i].name, sizeof(list[i].name), text)) return i;
        return -1;
    };
    int32_t found = search(name);
    if (found >= 0) return found;

    // Each pair is tried in both directions. An exact miss on "Pressure" retries as "ATouch", and
    // a miss on "Env1" retries as "ADSR1". After one swap, no later pair matches the new text.
    static const char* const aliases[][2] = {
        {"ArpModulator", "ArpMod"}, {"Pressure", "ATouch"}, {"KeyFollow", "KeyFol"}, {"Voice", "StackVoice"},
        {"ADSR1", "Env1"},          {"ADSR2", "Env2"},      {"ADSR3", "Env3"},       {"ADSR4", "Env4"},
    };
    char buffer[32];
    // Longer names are cut to 31 characters. Every alias is shorter than the buffer, so the strcpy
    // calls below fit.
    std::strncpy(buffer, name, sizeof(buffer) - 1); // names are at most 31 characters
    buffer[sizeof(buffer) - 1] = 0;
    for (const auto& pair : aliases) {
        if (std::strcmp(buffer, pair[0]) == 0)
            std::strcpy(buffer, pair[1]);
        else if (std::strcmp(buffer, pair[1]) == 0)
            std::strcpy(buffer, pair[0]);
    }
    found = search(buffer);
    // When neither spelling is found, the answer is 0, which is also the first source.
    return found >= 0 ? found : 0;
}

// Only raises the flag; rebuildModulationMatrix clears it.
void QV_AudioMan::requestMatrixRebuild() { matrixRebuildRequested = true; }

void QV_AudioMan::rebuildModulationMatrix()
{
    QV_ProcessBlock* pb = processBlock_;
    // Without a process block the request flag stays raised, so a later rebuild still runs.
    if (!pb) return;
    const int32_t T = pb->numIndexedModules;
    const int32_t M = pb->numMatrixSlots;
    // Each indexed module's apply and restore lists start empty. Every slot is added at most once
    // per list, so a row never exceeds M entries.
    for (int32_t t = 0; t < T; ++t) pb->matrixApplyCount[t] = pb->matrixRestoreCount[t] = 0;

    // Without a manager no slot is placed, yet the request flag is still cleared.
    for (int32_t j = 0; j < M && paraMan; ++j) {
        QV_MatrixSlot& slot = pb->matrixSlots[j];
        const int32_t target = slot.targetIndex;
        // A target of -1 marks an unused slot.
        if (target == -1) continue;
        const params_Info* info = getParameterInfo(target, false);
        if (!info) continue;
        float* value = static_cast<float*>(paraMan->getParameterValuePointer(target));
        // Slots that target non-float parameters are skipped and their fields are left unchanged.
        if (paramKind(info->type) != k_float) continue;

        // The circuit around the target restores it; the last indexed module
        // that runs no later than the target applies it.
        int32_t restoreList = -1;
        // Walks outward from the target's module; the first ancestor whose circuit index lies in
        // 0..T-1 owns the restore entry.
        for (QV_AudioObject* m = getModule(info->moduleID); m; m = m->parentModule()) {
            const int32_t ci = m->getCircuitIndex();
            if (ci >= 0 && ci < T) {
                restoreList = ci;
                break;
            }
        }
        int32_t applyList = -1;
        // Keeps the last position in list order whose module id is ≤ the target's. With
        // indexedModules {0, 5, 12} and moduleID 7, the slot is applied by list 1.
        for (int32_t t = 0; t < T; ++t)
            if (pb->indexedModules[t] <= info->moduleID) applyList = t;
        // A target with no such module is dropped entirely, restore entry included.
        if (applyList < 0) continue;

        // The lists are stored as rows of M slots, one row per indexed module.
        pb->matrixApplyList[applyList * M + pb->matrixApplyCount[applyList]++] = j;
        if (restoreList >= 0) pb->matrixRestoreList[restoreList * M + pb->matrixRestoreCount[restoreList]++] = j;
        slot.targetValue = value;
        slot.minValue = info->minValue;
        slot.maxValue = info->maxValue;
        // One hundred depth units span the whole range: min -24 and max 24 give 0.48 per unit.
        slot.depthScale = (info->maxValue - info->minValue) * 0.01f;
    }
    matrixRebuildRequested = false;
}

// ===========================================================================
// Random numbers
// ===========================================================================

namespace {

// One multiply-with-carry step on a signed 32-bit word held as unsigned:
// factor * (x & 0xFFFF) + (x >> 16), the shift carrying the sign bit.
uint32_t mwcStep(uint32_t x, uint32_t factor)
{
    // Fills the top half with copies of the sign bit, as an arithmetic shift would. For x =
    // 0x80000000, high is 0xFFFF8000.
    const uint32_t high = (x >> 16) | ((x & 0x80000000u) ? 0xFFFF0000u : 0u);
    return factor * (x & 0xFFFFu) + high;
}

} // namespace

float QV_AudioMan::getRandom(float min, float max)
{
    // z is kept in the high 32 bits and w in the low 32, so both generators advance in one atomic
    // exchange.
    uint64_t state = randomState.load(std::memory_order_relaxed);
    uint32_t z = 0;
    uint32_t w = 0;
    uint64_t next = 0;
    do {
        z = mwcStep(static_cast<uint32_t>(state >> 32), 36969u);
        w = mwcStep(static_cast<uint32_t>(state), 18000u);
        next = (uint64_t(z) << 32) | w;
    } while (!randomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    // 23 mixed bits become the mantissa of a float in [1, 2). Subtracting 1 leaves u in [0, 1),
    // and the result is (max - min) * u + min. All-zero mantissa bits give exactly min.
    const uint32_t bits = (((z << 16) + w) & 0x7FFFFFu) | 0x3F800000u;
    return (max - min) * (std::bit_cast<float>(bits) - 1.0f) + min;
}

// ===========================================================================
// FFT work areas
// ===========================================================================

QV_AudioMan::FFTWorkArea* QV_AudioMan::fftWorkArea()
{
    const std::thread::id me = std::this_thread::get_id();
    // A thread that already holds an area always gets that area back, or null if that area's
    // set-up failed; a claim is never retried.
    for (FFTWorkArea& a : fftAreas)
        if (a.owner.load(std::memory_order_acquire) == me)
            return a.ready.load(std::memory_order_acquire) ? &a : nullptr;

    for (int32_t i = 0; i < k_fftWorkAreas; ++i) {
        FFTWorkArea& a = fftAreas[i];
        std::thread::id none;
        // A default-constructed thread id marks a free area; the exchange claims it for this
        // thread only.
        if (!a.owner.compare_exchange_strong(none, me, std::memory_order_acq_rel)) continue;
        if (i == 0) {
            // Area 0 shares the engine's own transform and buffers, so it allocates nothing and
            // owned stays unset.
            a.transform = fft[7];
            a.time = fftTimeBuffer;
            a.spectrum = fftSpectrumBuffer;
        } else {
            a.transform = new QV_RealFFT(k_fftBufferFloats);
            // The other areas allocate 16-byte-aligned buffers of their own and mark them as
            // owned.
            a.time = static_cast<float*>(QV_MALLOC(k_fftBufferFloats * sizeof(float), 16));
            a.spectrum = static_cast<float*>(QV_MALLOC(k_fftBufferFloats * sizeof(float), 16));
            std::memset(a.time, 0, k_fftBufferFloats * sizeof(float));
            std::memset(a.spectrum, 0, k_fftBufferFloats * sizeof(float));
            a.time[0] = 1.0f;
            a.owned = true;
        }
        // The area is ready only when the transform and both buffers exist. Ownership stays with
        // this thread even when it is not ready.
        a.ready.store(a.transform && a.time && a.spectrum, std::memory_order_release);
        return a.ready.load(std::memory_order_relaxed) ? &a : nullptr;
    }
    // Reached once every area has been claimed by some other thread.
    QV_STD::debugPrint("getFFTBuffers: no FFT work area left for this thread");
    return nullptr;
}

void QV_AudioMan::getFFTBuffers(float** timeBuffer, float** realPart, float** imagPart)
{
    FFTWorkArea* a = fftWorkArea();
    if (timeBuffer) *timeBuffer = a ? a->time : nullptr;
    if (realPart) *realPart = a ? a->spectrum : nullptr;
    // The spectrum buffer holds the real part in its first half and the imaginary part in its
    // second half. If k_fftBufferFloats were 1024, the imaginary part would start at element 512.
    if (imagPart) *imagPart = a ? a->spectrum + k_fftBufferFloats / 2 : nullptr;
}

void QV_AudioMan::transformFFTBuffer(int32_t direction)
{
    FFTWorkArea* a = fftWorkArea();
    if (!a) return;
    // Works on the calling thread's own area. 0 runs the forward transform and 1 the inverse; any
    // other value does nothing.
    if (direction == 0)
        a->transform->forward(a->spectrum, a->time);
    else if (direction == 1)
        a->transform->inverse(a->time, a->spectrum);
}
