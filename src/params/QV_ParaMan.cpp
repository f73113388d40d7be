#include "params/QV_ParaMan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/QV_STD.h"
#include "params/ParamKeyWords.h"

namespace {

// Values, slot targets, meter storage and usage words are read by the
// editor's thread while the audio thread writes them: every such access in
// the manager is a relaxed atomic one.
inline float loadF(const float* p)
{
    return std::atomic_ref<float>(*const_cast<float*>(p)).load(std::memory_order_relaxed);
}
inline void storeF(float* p, float v) { std::atomic_ref<float>(*p).store(v, std::memory_order_relaxed); }
inline int32_t loadI(const int32_t* p)
{
    return std::atomic_ref<int32_t>(*const_cast<int32_t*>(p)).load(std::memory_order_relaxed);
}
inline void storeI(int32_t* p, int32_t v) { std::atomic_ref<int32_t>(*p).store(v, std::memory_order_relaxed); }
inline void orU(uint32_t* p, uint32_t bits) { std::atomic_ref<uint32_t>(*p).fetch_or(bits, std::memory_order_relaxed); }
inline void andU(uint32_t* p, uint32_t bits) { std::atomic_ref<uint32_t>(*p).fetch_and(bits, std::memory_order_relaxed); }
inline void storeU(uint32_t* p, uint32_t v) { std::atomic_ref<uint32_t>(*p).store(v, std::memory_order_relaxed); }

constexpr uint32_t k_oneBits = 0x3F800000u; // 1.0f: the usage words carry their bits in the mantissa

// floor(value + 0.5) as a 32-bit integer, saturating instead of overflowing.
int32_t roundToInt(float value)
{
    if (std::isnan(value)) return 0;
    double r = std::floor(static_cast<double>(value) + 0.5);
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

float roundedF(float value) { return static_cast<float>(std::floor(static_cast<double>(value) + 0.5)); }

int32_t truncToInt(float value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

size_t align8(size_t v) { return (v + 7) & ~size_t(7); }

// ----- static tables --------------------------------------------------------

struct Row
{
    const char* shortName;
    const char* name;
    int32_t type;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
};

params_Info makeRecord(const Row& r)
{
    params_Info temp;
    std::memset(&temp, 0, sizeof temp);
    params_Info out;
    std::memset(&out, 0, sizeof out);
    initParamInfo(&temp, r.shortName, r.name, r.type, r.minValue, r.maxValue, r.defaultValue);
    if (r.flags) temp.withFlags(r.flags, &temp);
    temp.copyTo(&out);
    return out;
}

constexpr Row k_coreRows[k_paraManGlobalParams] = {
    {"SBase", "SwingBase", k_int, 0, 23, 4, 0},
    {"Swing", "Swing", k_float, 0, 100, 0, 0xB},
    {"SLite", "Swing Light", k_meter, 0, 1, 0, 0},
    {"STrig", "SwingTrigger", k_int, 0, 1, 1, 0},
    {"SelMod", "SelectModule", k_int, 0, 1000, 0, 0x100},
    {"PForm", "PatchFormat", k_int, 0, 2, 1, 0x100},
    {"PComp", "PatchCompression", k_int, 0, 1, 0, 0x100},
    {"PName", "PatchNamed", k_int, 0, 1, 1, 0x100},
    {"PFold", "PatchFolder", k_complexText, 0, 256, 0, 0x8000000},
    {"PFile", "PatchFileName", k_complexText, 0, 64, 0, 0x8000080},
    {"GFile", "GUI FileName", k_complexText, 0, 64, 0, 0x28008000},
    {"GScale", "GUI Scale", k_int, -3, 10, 0, 0x20008000},
    {"MetaA", "MetaA", k_complexText, 0, 128, 0, 0x100},
    {"MetaD", "MetaD", k_complexText, 0, 512, 0, 0x100},
    {"MetaH", "MetaH", k_complexText, 0, 512, 0, 0x100},
    {"ChLay", "Channel Layout", k_int, 0, 8, 0, 0x8000},
    {"SurrO", "Surround Options", k_int, 0, 2, 1, 0x8000},
    {"Levels", "Levels", k_complexBinary, 0, 16, 1, 0x400},
    {"MidiLed", "Midi Activity", k_meter, 0, 1, 0, 0},
    {"ChanMet", "ChanMet", k_meter, 0, 9, 0, 0},
    {"Rev", "Revision", k_int, 3898, 3898, 3898, 0},
    {"LED", "LED Colour", k_float, 0, 1, 0, 0x1},
    {"PAGE", "PAGE", k_int, 0, 128, 0, 0x8080},
    {"MidiL", "MIDI Learn", k_int, 0, 7, 1, 0x100},
    {"MidiT", "MIDI Type", k_int, 0, 3, 2, 0x100},
    {"MidiC", "MIDI Learn Cmd", k_complexPlain, 0, 8, 1, 0x1180},
    {"PagesOn", "Display PAGES", k_int, 0, 1, 0, 0x8000},
    {"inVU", "input VU", k_meter, -100, 6, 0, 0},
    {"inPeak", "input Peak", k_meter, -100, 6, 0, 0},
    {"outVU", "output VU", k_meter, -100, 6, 0, 0},
    {"outPeak", "output Peak", k_meter, -100, 6, 0, 0},
    {"MidiA", "Midi A param", k_complexText, 0, 256, 0, 0},
    {"MidiP", "Midi P param", k_complexText, 0, 128, 0, 0},
    {"updCplx", "update complex", k_complexPlain, 0, 4, 0, 0x100},
    {"CPU", "CPU Load", k_meter, 0, 100, 0, 0},
};

constexpr Row k_axisRows[k_paraManMaxAxes] = {
    {"X_1", "X1", k_floatTable, -100, 100, 0, 0x7}, {"Y_1", "Y1", k_floatTable, -100, 100, 0, 0x7},
    {"X_2", "X2", k_floatTable, -100, 100, 0, 0x7}, {"Y_2", "Y2", k_floatTable, -100, 100, 0, 0x7},
    {"X_3", "X3", k_floatTable, -100, 100, 0, 0x7}, {"Y_3", "Y3", k_floatTable, -100, 100, 0, 0x7},
    {"X_4", "X4", k_floatTable, -100, 100, 0, 0x7}, {"Y_4", "Y4", k_floatTable, -100, 100, 0, 0x7},
};

// Templates; generated records replace their names. The target range's top
// is set to N - 1 when the table is built.
constexpr Row k_xyTemplateRows[3] = {
    {"MT00", "Meta1 Target", k_paramRef, -1, 0, -1, 0x10080},
    {"ML00", "MetaUp00", k_float, -100, 100, 50, 0x81},
    {"MR00", "MetaDown00", k_float, -100, 100, -50, 0x81},
};

constexpr Row k_usageRows[2] = {
    {"ModU1", "Mod usage1", k_meter, 1, 2, 1, 0},
    {"ModU2", "Mod usage2", k_meter, 1, 2, 1, 0},
};

constexpr Row k_matrixTemplateRows[5] = {
    {"MMT1", "Matrix1 Target", k_paramRef, -1, 0, -1, 0x10080},
    {"MMS1", "Matrix1 Source", k_int, 0, 0, 0, 0x14},
    {"MMD1", "Matrix1 Depth", k_float, -100, 100, 0, 0x7},
    {"MMVS1", "Matrix1 Via Src", k_int, 0, 0, 0, 0x14},
    {"MMVD1", "Matrix1 Via", k_float, -100, 100, 0, 0x7},
};

template <size_t K>
const params_Info* buildTable(const Row (&rows)[K])
{
    static_assert(K > 0);
    auto* t = new params_Info[K];
    for (size_t i = 0; i < K; ++i) t[i] = makeRecord(rows[i]);
    return t;
}

const params_Info* coreTable()
{
    static const params_Info* t = buildTable(k_coreRows);
    return t;
}
const params_Info* axisTable()
{
    static const params_Info* t = buildTable(k_axisRows);
    return t;
}
const params_Info* xyTemplates()
{
    static const params_Info* t = buildTable(k_xyTemplateRows);
    return t;
}
const params_Info* usageTable()
{
    static const params_Info* t = buildTable(k_usageRows);
    return t;
}
const params_Info* matrixTemplates()
{
    static const params_Info* t = buildTable(k_matrixTemplateRows);
    return t;
}

using Name32 = char[32];
constexpr Name32 k_swingBaseNames[] = {"1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1", "1/32 dot",
                                       "1/16 dot", "1/8 dot", "1/4 dot", "1/2 dot", "1/16 trip", "1/8 trip",
                                       "1/4 trip", "1/2 trip", "1/1 trip", "2/1", "3/1", "4/1", "5/1", "6/1",
                                       "7/1", "8/1"};
constexpr Name32 k_patchFormatNames[] = {"native", "h2p", "h2p extended"};
constexpr Name32 k_patchCompressionNames[] = {"all modules", "active only"};
constexpr Name32 k_channelLayoutNames[] = {"auto/surround", "multichannel", "stereo 1+2",
                                           "stereo 3+4", "stereo 5+6", "stereo 7+8",
                                           "mono", "stereo-surround", "mono-surround"};
constexpr Name32 k_surroundNames[] = {"all channels", "no lfe", "dry c + lfe"};
constexpr Name32 k_midiLearnNames[] = {"none", "normal", "integer", "fine",
                                       "octaves", "semitone", "selected", "fineSelected"};
constexpr Name32 k_midiTypeNames[] = {"Encoder127", "Encoder64", "Continuous7bit", "Continuous14bit"};

template <size_t K>
int32_t names(const Name32 (&table)[K], const char** out)
{
    if (out) *out = table[0];
    return static_cast<int32_t>(K);
}

// 4-bit code of a level for the "Levels" block.
uint8_t levelCode(float level)
{
    if (!(level >= 0.0f)) return 0; // no such channel
    if (level > 1.0f) return 15;
    if (level >= 0.001f) return static_cast<uint8_t>(std::floor(level * 13.0f) + 2.0f);
    return 1;
}

void copyText(char* target, const char* text, size_t capacity)
{
    if (capacity == 0) return;
    size_t n = text ? strnlen(text, capacity - 1) : 0;
    if (n) std::memcpy(target, text, n);
    target[n] = 0;
}

} // namespace

// ===== pending-set queue ======================================================

QV_ParamSetQueue::QV_ParamSetQueue()
{
    for (uint32_t i = 0; i < k_capacity; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
}

bool QV_ParamSetQueue::push(const Item& item)
{
    uint32_t pos = enqueuePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells[pos & (k_capacity - 1)];
        uint32_t seq = cell.sequence.load(std::memory_order_acquire);
        int32_t diff = static_cast<int32_t>(seq - pos);
        if (diff == 0) {
            if (enqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_seq_cst)) {
                cell.item = item;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false; // full
        } else {
            pos = enqueuePos.load(std::memory_order_relaxed);
        }
    }
}

bool QV_ParamSetQueue::pop(Item& item)
{
    uint32_t pos = dequeuePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells[pos & (k_capacity - 1)];
        uint32_t seq = cell.sequence.load(std::memory_order_acquire);
        int32_t diff = static_cast<int32_t>(seq - (pos + 1));
        if (diff == 0) {
            if (dequeuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                item = cell.item;
                cell.sequence.store(pos + k_capacity, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false; // empty (or the next item is still being written)
        } else {
            pos = dequeuePos.load(std::memory_order_relaxed);
        }
    }
}

bool QV_ParamSetQueue::empty() const
{
    return dequeuePos.load(std::memory_order_seq_cst) == enqueuePos.load(std::memory_order_seq_cst);
}

// ===== construction ===========================================================

QV_ParaMan::QV_ParaMan(QV_ModuleOwner* owner_, int32_t axes, int32_t targets, int32_t matrixSlots)
    : QV_ParameterInterface(owner_, "PCore: Core")
{
    QV_STD::debugPrint("Starting REVISION %d", k_paraManRevision);
    services = dynamic_cast<QV_ParaManServices*>(owner_);
    keyWords = new ParamKeyWords(this);

    // The XY tables hold 8 axes and the per-step list 65 modulated targets.
    if (axes < 0) axes = 0;
    if (targets < 0) targets = 0;
    if (matrixSlots < 0) matrixSlots = 0;
    if (axes > k_paraManMaxAxes) {
        QV_STD::debugPrint("QV_ParaMan: %d XY axes asked, %d used", axes, k_paraManMaxAxes);
        axes = k_paraManMaxAxes;
    }
    if (axes > 0 && axes * targets > k_paraManMaxModulated) {
        int32_t t = k_paraManMaxModulated / axes;
        QV_STD::debugPrint("QV_ParaMan: %d targets per axis asked, %d used", targets, t);
        targets = t;
    }
    numAxes = axes;
    targetsPerAxis = targets;
    numMatrixSlots = matrixSlots;

    setupCounts(k_moduleMeta, numAxes * (3 * targetsPerAxis + 1) + 5 * numMatrixSlots + 2 + k_paraManGlobalParams,
                0, 0, 0);

    const int32_t sizes[3] = {128, 512, 512};
    for (int i = 0; i < 3; ++i) {
        metaTexts[i] = static_cast<char*>(QV_MALLOC(static_cast<size_t>(sizes[i]), 16));
        if (metaTexts[i]) {
            std::memset(metaTexts[i], 0, static_cast<size_t>(sizes[i]));
            metaSizes[i] = sizes[i];
        }
    }
    resetPatchFileName();
}

QV_ParaMan::~QV_ParaMan()
{
    delete keyWords;
    delete[] paramInfos;
    delete[] modSources;
    delete[] altSources;
    for (char*& t : metaTexts) {
        if (t) QV_FREE(t);
        t = nullptr;
    }
}

// ===== helpers ================================================================

QV_ProcessBlock* QV_ParaMan::block()
{
    if (pb) return pb;
    return owner ? owner->getProcessBlock() : nullptr;
}

QV_AudioObject* QV_ParaMan::moduleAt(int32_t index)
{
    if (index == moduleIndex) return this;
    QV_ProcessBlock* b = block();
    if (b && b->modules && index >= 0 && index < b->numModules) return b->modules[index];
    return owner ? owner->getModule(index) : nullptr;
}

const params_Info* QV_ParaMan::getParamInfo(int32_t id) const
{
    return (paramInfos && id >= 0 && id < numParams) ? &paramInfos[id] : nullptr;
}

int32_t QV_ParaMan::getUsageCount(int32_t source) const
{
    return (source >= 1 && source <= k_usageSources) ? usageCount[source - 1] : 0;
}

const char* QV_ParaMan::getMetaText(int32_t which) const
{
    return (which >= 0 && which < 3) ? metaTexts[which] : nullptr;
}

bool QV_ParaMan::isQueued(int32_t slot) const
{
    for (int32_t i = 0; i < memory->queueLength; ++i)
        if (memory->queue[i] == slot) return true;
    return false;
}

// ===== exclusive access =======================================================
//
// The values, slots and queue belong to whichever thread holds the manager.
// A thread other than the audio thread waits for it; the audio thread never
// does: its sets go into the pending queue, which the holder drains before it
// lets go, and its process step simply runs one chunk later.

bool QV_ParaMan::tryAcquire()
{
    const std::thread::id me = std::this_thread::get_id();
    if (holder.load(std::memory_order_relaxed) == me) {
        ++holdDepth;
        return true;
    }
    std::thread::id none{};
    if (holder.compare_exchange_strong(none, me, std::memory_order_seq_cst)) {
        holdDepth = 1;
        return true;
    }
    return false;
}

void QV_ParaMan::acquireOrWait()
{
    while (!tryAcquire()) std::this_thread::yield();
}

void QV_ParaMan::release()
{
    // A set pushed while we held the manager is ours to apply; the bounded
    // retry keeps an audio-thread holder from lingering here.
    for (int round = 0;; ++round) {
        if (--holdDepth > 0) return;
        holder.store(std::thread::id{}, std::memory_order_seq_cst);
        if (round >= 4 || pending.empty()) return;
        if (!tryAcquire()) return;
        drainPending();
    }
}

bool QV_ParaMan::isAudioThread() const
{
    return audioThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void QV_ParaMan::drainPending()
{
    // At most one queue's worth per call, so a busy producer cannot keep the
    // holder here.
    QV_ParamSetQueue::Item item;
    for (uint32_t n = 0; n < QV_ParamSetQueue::k_capacity && pending.pop(item); ++n)
        applySet(item.paramID, item.value, item.extra, item.immediate);
    const uint32_t dropped = droppedSets.load(std::memory_order_relaxed);
    if (dropped != reportedDrops && !isAudioThread()) {
        QV_STD::debugPrint("QV_ParaMan: %d parameter sets lost while the manager was busy",
                           static_cast<int32_t>(dropped - reportedDrops));
        reportedDrops = dropped;
    }
}

// ===== parameter memory =======================================================

QV_ParamMemoryLayout QV_ParaMan::computeLayout(int32_t n, int32_t s, int32_t p, int32_t t, int32_t a, int32_t m)
{
    const size_t N = static_cast<size_t>(std::max(n, 0)), S = static_cast<size_t>(std::max(s, 0)),
                 PT = static_cast<size_t>(std::max(p, 0)) * static_cast<size_t>(std::max(t, 0)),
                 A = static_cast<size_t>(std::max(a, 0)), P = static_cast<size_t>(std::max(p, 0)),
                 M = static_cast<size_t>(std::max(m, 0));
    QV_ParamMemoryLayout l{};
    size_t off = align8(std::max<size_t>(400, sizeof(QV_ParamMemory)));
    l.values = off;
    off += 4 * N;
    off = align8(off); // the pointer array must be 8-byte aligned
    l.pointers = off;
    off += sizeof(void*) * N;
    l.slotOfParam = off;
    off += 4 * N;
    l.queue = off;
    off += 4 * S;
    l.slots = off;
    off += sizeof(QV_SmoothingSlot) * S;
    l.xyTargets = off;
    off += sizeof(QV_XYTarget) * PT;
    l.marks = off;
    off += 4 * N;
    l.touched = off;
    off += 4 * N;
    l.assignable = off;
    off += 4 * A;
    l.published = off;
    off += 4 * N;
    l.axes = off;
    off += 4 * P;
    l.sourceFirstBuffer = off;
    off += 4 * M;
    l.sourceBufferCount = off;
    off += 4 * M;
    l.altSourceList = off;
    off += 4 * M;
    l.total = off;
    return l;
}

static QV_AudioObject* rootOf(QV_AudioObject* node)
{
    while (node->parentModule()) node = node->parentModule();
    return node;
}

void QV_ParaMan::countSizes()
{
    if (sizesCounted) return;
    sizesCounted = true;
    QV_AudioObject* root = rootOf(this);
    numParams = root->getNumParametersInTree(true);
    numSmoothed = numAssignable = 0;
    for (int32_t j = 0; j < numParams; ++j) {
        const params_Info* r = root->getParameterInfoPointerInTree(j);
        if (!r) continue;
        if (r->flags & k_smoothed) ++numSmoothed;
        if (r->flags & k_assignable) ++numAssignable;
    }
    // Record 0 ("none") always exists. Message 6 lets every module write its
    // records unchecked, so the table is never smaller than the tree needs.
    int32_t treeSources = 1;
    std::vector<QV_AudioObject*> stack{root};
    while (!stack.empty()) {
        QV_AudioObject* m = stack.back();
        stack.pop_back();
        treeSources += std::max(m->getNumModSources(), 0);
        if (QV_AudioObject* c = m->firstChildModule()) stack.push_back(c);
        if (QV_AudioObject* s = m->nextSiblingModule()) stack.push_back(s);
    }
    numModSourcesTotal = std::max({owner ? owner->getNumModSources() : 0, treeSources, 1});
}

int32_t QV_ParaMan::getVoiceDataSize()
{
    countSizes();
    QV_ParamMemoryLayout l =
        computeLayout(numParams, numSmoothed, numAxes, targetsPerAxis, numAssignable, numModSourcesTotal);
    return static_cast<int32_t>(l.total);
}

int32_t QV_ParaMan::getParameterDataSize() { return 0; }

// ===== table build ============================================================

int32_t QV_ParaMan::buildParameterTable(QV_ProcessBlock* processBlock)
{
    pb = processBlock;
    countSizes();
    acquireOrWait();

    const int32_t N = numParams, M = numModSourcesTotal;
    const int32_t P = numAxes, T = targetsPerAxis;
    QV_AudioObject* root = rootOf(this);

    // 1. Lay out the parameter memory.
    char* base = reinterpret_cast<char*>(voiceData);
    if (!base) {
        QV_STD::debugPrint("QV_ParaMan::buildParameterTable without parameter memory");
        release();
        return 0;
    }
    QV_ParamMemoryLayout l = computeLayout(N, numSmoothed, P, T, numAssignable, M);
    delete[] paramInfos;
    paramInfos = new params_Info[static_cast<size_t>(std::max(N, 1))];
    std::memset(paramInfos, 0, sizeof(params_Info) * static_cast<size_t>(std::max(N, 1)));
    memory = reinterpret_cast<QV_ParamMemory*>(base);
    memory->infos = paramInfos;
    memory->count = N;
    memory->values = reinterpret_cast<float*>(base + l.values);
    memory->pointers = reinterpret_cast<void**>(base + l.pointers);
    memory->queueLength = 0;
    memory->slotOfParam = reinterpret_cast<int32_t*>(base + l.slotOfParam);
    memory->queue = reinterpret_cast<int32_t*>(base + l.queue);
    memory->slots = reinterpret_cast<QV_SmoothingSlot*>(base + l.slots);
    memory->numAxes = P;
    memory->targetsPerAxis = T;
    memory->xyTargets = reinterpret_cast<QV_XYTarget*>(base + l.xyTargets);
    memory->marks = reinterpret_cast<int32_t*>(base + l.marks);
    memory->touched = reinterpret_cast<int32_t*>(base + l.touched);
    memory->numAssignable = 0;
    memory->assignable = reinterpret_cast<int32_t*>(base + l.assignable);
    memory->published = reinterpret_cast<int32_t*>(base + l.published);
    memory->axes = reinterpret_cast<int32_t*>(base + l.axes);
    sourceFirstBuffer = reinterpret_cast<int32_t*>(base + l.sourceFirstBuffer);
    sourceBufferCount = reinterpret_cast<int32_t*>(base + l.sourceBufferCount);
    altSourceList = reinterpret_cast<int32_t*>(base + l.altSourceList);
    if (pb) {
        pb->paramValues = memory->values;
        pb->sourceFirstBuffer = sourceFirstBuffer;
        pb->sourceBufferCount = sourceBufferCount;
        pb->altSources = altSourceList;
    }

    // 2. Modulation-source records, filled by the modules.
    delete[] modSources;
    modSources = new QV_ModSourceRecord[static_cast<size_t>(M)];
    std::memset(modSources, 0, sizeof(QV_ModSourceRecord) * static_cast<size_t>(M));
    copyText(modSources[0].name, "none", sizeof modSources[0].name);
    sendMessage(k_moduleDefault, k_msgModSourceNames, 1, modSources);
    if (pb) {
        storeU(&pb->alwaysInUse[0], 0);
        storeU(&pb->alwaysInUse[1], 0);
        storeU(&pb->modUsage[0], 0);
        storeU(&pb->modUsage[1], 0);
    }

    // 3. Source tables, groups, defaults and the alternate list. Buffer 0
    // means "none", so buffers are counted from 1.
    int32_t groupFirst[16];
    std::fill(std::begin(groupFirst), std::end(groupFirst), -1);
    int32_t markedDefault = -1, altDefault = 0;
    bool altDefaultFound = false;
    int32_t bufferSum = 1;
    numAltSources = 0;
    for (int32_t j = 0; j < M; ++j) {
        const QV_ModSourceRecord& r = modSources[j];
        sourceFirstBuffer[j] = bufferSum;
        sourceBufferCount[j] = r.bufferCount;
        bufferSum += std::max(r.bufferCount, 0);
        if ((r.flags & 0x1u) && pb) {
            if (j < 23) orU(&pb->alwaysInUse[0], 1u << j);
            else if (j - 23 < 32) orU(&pb->alwaysInUse[1], 1u << (j - 23));
        }
        int32_t g = static_cast<int32_t>((r.flags & k_sourceGroupMask) >> k_sourceGroupShift);
        if (g && groupFirst[g] < 0) groupFirst[g] = j;
        if ((r.flags & k_defaultMarkedSource) && markedDefault < 0) markedDefault = j;
        if (r.flags & k_altSourceList) {
            if ((r.flags & k_defaultAltSource) && !altDefaultFound) {
                altDefault = numAltSources;
                altDefaultFound = true;
            }
            altSourceList[numAltSources++] = j;
        }
    }
    if (pb) pb->altSourceCount = numAltSources;
    delete[] altSources;
    altSources = new QV_ModSourceRecord[static_cast<size_t>(std::max(numAltSources, 1))];
    std::memset(altSources, 0, sizeof(QV_ModSourceRecord) * static_cast<size_t>(std::max(numAltSources, 1)));
    for (int32_t k = 0; k < numAltSources; ++k) altSources[k] = modSources[altSourceList[k]];

    // 4. One record per parameter.
    int32_t slot = 0, floatTables = 0;
    int32_t previousModule = std::numeric_limits<int32_t>::min();
    firstFloatTableParam = 0;
    for (int32_t j = 0; j < N; ++j) {
        params_Info& info = paramInfos[j];
        if (!root->getParameterInfoInTree(j, &info)) {
            std::memset(&info, 0, sizeof info);
            info.moduleID = -1;
        }
        info.ParamID = j;
        size_t len = strnlen(info.shortName, sizeof info.shortName);
        if (len < sizeof info.shortName) std::memset(info.shortName + len, 0, sizeof info.shortName - len);

        void* storage = root->getParameterPointerInTree(j);
        if (!storage) {
            info.flags &= ~static_cast<uint32_t>(k_smoothed);
        } else {
            for (int32_t k = 0; k < j; ++k)
                if (memory->pointers[k] == storage)
                    QV_STD::debugPrint("Parm %d %s same ptr as param %d %s", j, info.name, k, paramInfos[k].name);
        }
        memory->pointers[j] = storage;
        memory->marks[j] = -1;

        QV_AudioObject* module = moduleAt(info.moduleID);
        if (info.moduleID != previousModule) {
            previousModule = info.moduleID;
            if (module) module->setFirstParameterIndex(j);
        }
        if (module && module->getPublishOrderFloor() > info.publishOrder)
            info.publishOrder = module->getPublishOrderFloor();

        if (info.flags & k_modSource) {
            float staticMin = info.minValue;
            info.maxValue = static_cast<float>(M - 1);
            if (module && module->getNumModSources() > 0 && module->getVoiceCount() > 1)
                info.maxValue = static_cast<float>(module->getFirstModSource()) + staticMin - 1.0f;
            info.minValue = 0.0f;
            int32_t g = static_cast<int32_t>((info.flags & k_sourceGroupMask) >> k_sourceGroupShift);
            if (g && groupFirst[g] >= 0) info.defaultValue = static_cast<float>(groupFirst[g]);
            if (info.flags & k_altSourceList) info.maxValue = static_cast<float>(numAltSources - 1);
            if (info.flags & k_defaultAltSource) info.defaultValue = static_cast<float>(altDefault);
            if ((info.flags & k_defaultMarkedSource) && markedDefault >= 0)
                info.defaultValue = static_cast<float>(markedDefault);
        }

        if ((info.flags & k_smoothed) && slot < numSmoothed) {
            memory->slotOfParam[j] = slot;
            memory->slots[slot].param = j;
            memory->slots[slot].steps = -1;
            ++slot;
        } else {
            info.flags &= ~static_cast<uint32_t>(k_smoothed);
            memory->slotOfParam[j] = -1;
        }

        if (info.type == k_float && (info.flags & k_assignable) && memory->numAssignable < numAssignable)
            memory->assignable[memory->numAssignable++] = j;
        if (info.type == k_floatTable) {
            if (floatTables < P) memory->axes[floatTables] = j;
            info.moduleParamIndex = floatTables++;
            info.moduleID = moduleIndex;
            firstFloatTableParam = j + 1;
        }
        if (info.type == k_paramRef) info.maxValue = static_cast<float>(N - 1);
    }
    if (numAssignable != memory->numAssignable) numAssignable = memory->numAssignable;

    // 5. The engine's own adjustments, then the published order.
    if (services) services->finishParameterSetup();
    orderPublished();

    // 6. No XY target yet.
    for (int32_t k = 0; k < P * T; ++k) memory->xyTargets[k].target = -1;

    // 7. Defaults.
    for (int32_t j = 0; j < N; ++j) {
        int32_t kind = paramKind(paramInfos[j].type);
        if (kind < k_meter || kind == k_paramRef) setParameter(j, paramInfos[j].defaultValue, 44100.0f, true);
    }

    // 8. Sources of always-enabled modules are always in use.
    for (int32_t m = 0; pb && pb->modules && m < pb->numModules; ++m) {
        QV_AudioObject* mod = pb->modules[m];
        if (!mod || !mod->hasFlag(k_moduleAlwaysEnabled)) continue;
        for (int32_t s = 0; s < mod->getNumModSources(); ++s) markModSourceUsed(mod->getFirstModSource() + s);
    }

    release();
    // 9. Meters.
    return prepareMeters();
}

void QV_ParaMan::orderPublished()
{
    const int32_t N = numParams;
    for (int32_t i = 0; i < N; ++i) {
        params_Info& info = paramInfos[i];
        QV_AudioObject* module = moduleAt(info.moduleID);
        uint32_t floor = module ? module->getPublishOrderFloor() : 0;
        if (floor != 0 && info.publishOrder < 1000u) info.publishOrder = floor;
        if (info.ParamID != i) QV_STD::debugPrint("ALERT! params_Info[ i ].ParamID %d != Param %d", info.ParamID, i);
    }
    std::vector<params_Info> sorted(paramInfos, paramInfos + N);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const params_Info& a, const params_Info& b) { return a.publishOrder < b.publishOrder; });
    int32_t p = 0;
    for (const params_Info& r : sorted) {
        if (r.ParamID < 0 || r.ParamID >= N) continue;
        if (r.flags & k_automatable) {
            memory->published[p] = r.ParamID;
            paramInfos[r.ParamID].publishedIndex = p++;
        } else {
            paramInfos[r.ParamID].publishedIndex = -1;
        }
    }
    numPublished = p;
}

void QV_ParaMan::applyCustomParamTable(QV_PublishedOrderTable* table)
{
    if (!table || !memory) return;
    const int32_t count = table->getPublishedCount();
    for (int32_t i = 0; i < numPublished; ++i) {
        if (i >= count) {
            QV_STD::debugPrint("applyCustomParamTable: published index %d beyond the table (%d)", i, count);
            break;
        }
        int32_t c = table->getInternalIDFromPublished(i);
        if (c < 0 || c >= numParams) {
            QV_STD::debugPrint("applyCustomParamTable: published index %d names no parameter (%d)", i, c);
            continue;
        }
        memory->published[i] = c;
        paramInfos[c].publishedIndex = i;
        const char* name = table->getPublishedName(i);
        if (name && name[0]) {
            size_t n = strnlen(name, 22);
            std::memcpy(paramInfos[c].name, name, n);
            paramInfos[c].name[n] = 0;
        }
    }
}

int32_t* QV_ParaMan::getPublishedIndexTable() { return memory ? memory->published : nullptr; }

// ===== setting ================================================================

void QV_ParaMan::setParameter(int32_t paramID, float value, float extra, bool immediate)
{
    setParam(paramID, value, extra, immediate);
}

void QV_ParaMan::setParam(int32_t paramID, float value, float extra, bool immediate)
{
    if (tryAcquire()) {
        drainPending();
        applySet(paramID, value, extra, immediate);
        release();
        return;
    }
    if (!isAudioThread()) {
        acquireOrWait();
        drainPending();
        applySet(paramID, value, extra, immediate);
        release();
        return;
    }
    // The audio thread hands the set over instead of waiting.
    if (!pending.push({paramID, value, extra, immediate})) {
        droppedSets.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (tryAcquire()) {
        drainPending();
        release();
    }
}

void QV_ParaMan::applySet(int32_t id, float value, float extra, bool immediate)
{
    QV_ParamMemory* mem = memory;
    if (mem && (stateInfoLevel > 0 || queueBypass || mem->queueLength == -1)) immediate = true;
    if (!mem || id < 0 || id >= numParams) {
        QV_STD::debugPrint("Can't set Parmeter with ID %d\n", id);
        return;
    }
    params_Info& info = paramInfos[id];
    const int32_t kind = paramKind(info.type);
    if (kind == k_complex) return;
    if (kind == k_meter) {
        QV_STD::debugPrint("QV_ParaMan::setParam k_meter %d %s\n", id, info.name);
        return;
    }
    if (value > info.maxValue) {
        QV_STD::debugPrint("value > params_Info[ id ].maxValue id=%d value=%f", id, static_cast<double>(value));
        value = info.maxValue;
    } else if (!(value >= info.minValue)) {
        if (std::strcmp(info.name, "Revision") == 0)
            QV_STD::debugPrint("Preset for rev %d loaded into rev %d", truncToInt(value), truncToInt(info.minValue));
        else
            QV_STD::debugPrint("value < params_Info[ id ].minValue %s %f < %f", info.name, static_cast<double>(value),
                               static_cast<double>(info.minValue));
        value = info.minValue;
    }

    float* values = mem->values;
    void* storage = mem->pointers[id];
    const int32_t s = mem->slotOfParam[id];
    bool deferred = false;

    if ((info.flags & k_smoothed) && s >= 0) {
        QV_SmoothingSlot& slot = mem->slots[s];
        const bool queued = isQueued(s);
        if (!queued && slot.steps > 0) {
            slot.steps = 0;
            slot.increment = 0.0f;
            storeF(&slot.target, value);
            storeF(&values[id], value);
        }
        int32_t rampLength = k_smoothingSteps;
        float factor = 1.0f / k_smoothingSteps;
        if (immediate) {
            storeF(&values[id], value);
            for (int32_t q = 0; q < mem->queueLength; ++q)
                if (mem->slots[mem->queue[q]].param == id)
                    QV_STD::debugPrint("Param %d - %s already queued in slot %d", id, info.name, mem->queue[q]);
            rampLength = 1;
            factor = 1.0f;
        }
        const bool sameTarget = (value == slot.target);
        storeF(&slot.target, value);
        float d = value - values[id];
        if ((d == 0.0f || std::isnan(d)) && !queued) immediate = true;
        if (info.flags & k_wrapAround) {
            float alt = d >= 0.0f ? d - info.maxValue : info.maxValue + d;
            if (std::fabs(alt) < std::fabs(d)) d = alt;
        }
        const int32_t stepsBefore = slot.steps;
        // An immediate set always ends a running ramp: carrying on with the
        // old increment from the new value would overshoot the target.
        if (!sameTarget || immediate) {
            slot.increment = d * factor;
            slot.steps = rampLength;
        }
        if (stepsBefore <= 0) {
            if (immediate) {
                slot.steps = 0;
                slot.increment = 0.0f;
                storeF(&values[id], value);
                if (storage) storeF(static_cast<float*>(storage), value);
            } else {
                if (mem->queueLength < 0) mem->queueLength = 0;
                if (mem->queueLength < numSmoothed) mem->queue[mem->queueLength++] = s;
            }
        }
        deferred = !immediate;
    }

    if (!deferred) {
        const bool integral = (kind == k_int || kind == k_paramRef);
        storeF(&values[id], integral ? roundedF(value) : value);
        if (storage) {
            if (kind == k_float) {
                storeF(static_cast<float*>(storage), value);
            } else if (integral) {
                storeI(static_cast<int32_t*>(storage), roundToInt(value));
                if (info.flags & k_modSource) {
                    QV_AudioObject* m = moduleAt(info.moduleID);
                    if (m && m->isEnabled(info.moduleID)) updateModSourceUsage(false);
                }
            }
        }
    }

    QV_AudioObject* module = moduleAt(info.moduleID);
    if (module && (!storage || (info.flags & k_notifyModule))) {
        int32_t local = info.moduleParamIndex;
        float v = (kind == k_int || kind == k_paramRef) ? roundedF(value) : value;
        float before = v;
        float x = extra;
        module->parameterChanged(&local, &v, &x);
        if (kind == k_paramRef && v != before) storeF(&values[id], v);
    }
    if (info.flags & k_notifyEditor)
        sendMessage(0, k_msgNotifyEditor, info.moduleID, module ? module->getParameterBlock() : nullptr);
}

float QV_ParaMan::getParameterValue(int32_t index, bool byPublishedIndex)
{
    QV_ParamMemory* mem = memory;
    if (!mem || !paramInfos) return 0.0f;
    if (byPublishedIndex) {
        if (index < 0 || index >= numPublished) return 0.0f;
        index = mem->published[index];
    }
    if (index < 0 || index >= numParams) return 0.0f;
    const params_Info& info = paramInfos[index];
    const int32_t s = mem->slotOfParam[index];
    void* storage = mem->pointers[index];
    if ((info.flags & k_smoothed) && s >= 0) return loadF(&mem->slots[s].target);
    const int32_t kind = paramKind(info.type);
    if (kind == k_meter && storage) return loadF(static_cast<float*>(storage));
    if (kind == k_int && storage) return static_cast<float>(loadI(static_cast<int32_t*>(storage)));
    return loadF(&mem->values[index]);
}

void* QV_ParaMan::getParameterValuePointer(int32_t id)
{
    return (memory && id >= 0 && id < numParams) ? memory->pointers[id] : nullptr;
}

void QV_ParaMan::setParameterValuePointer(int32_t id, void* pointer)
{
    if (memory && id >= 0 && id < numParams) memory->pointers[id] = pointer;
}

// ===== process step ===========================================================

QV_ProcessFunction QV_ParaMan::getProcessFunction(QV_ProcessBlock*) { return &QV_ParaMan::processStep; }

void QV_ParaMan::processStep(int32_t*, int32_t*, QV_CircuitEntry* entry, QV_ProcessBlock* processBlock)
{
    if (entry && entry->module) static_cast<QV_ParaMan*>(entry->module)->runStep(entry, processBlock);
}

void QV_ParaMan::runStep(QV_CircuitEntry* entry, QV_ProcessBlock* processBlock)
{
    audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    processMarker("in", entry, processBlock);
    QV_ParamMemory* mem = memory;
    if (mem && tryAcquire()) {
        drainPending();
        if (mem->queueLength == -1) mem->queueLength = 0;
        float* values = mem->values;
        int32_t touchedCount = 0;
        for (int32_t q = 0; q < mem->queueLength;) {
            QV_SmoothingSlot& slot = mem->slots[mem->queue[q]];
            const int32_t id = slot.param;
            const params_Info& info = paramInfos[id];
            if (--slot.steps > 0) {
                float v = values[id] + slot.increment;
                if (info.flags & k_wrapAround) {
                    const float range = info.maxValue - info.minValue;
                    if (v < info.minValue) v += range;
                    else if (v > info.maxValue) v -= range;
                }
                storeF(&values[id], v);
                ++q;
            } else {
                slot.steps = -1;
                storeF(&values[id], slot.target);
                mem->queue[q] = mem->queue[--mem->queueLength];
            }
            if (touchedCount < numParams) mem->touched[touchedCount++] = id;
        }
        for (int32_t k = touchedCount - 1; k >= 0; --k) {
            const int32_t id = mem->touched[k];
            void* storage = mem->pointers[id];
            if (!storage) continue;
            if (paramKind(paramInfos[id].type) == k_int)
                storeI(static_cast<int32_t*>(storage), roundToInt(values[id]));
            else
                storeF(static_cast<float*>(storage), values[id]);
        }

        // XY modulation.
        int32_t modulatedCount = 0;
        for (int32_t a = 0; a < numAxes; ++a) {
            const float v = values[mem->axes[a]];
            for (int32_t t = 0; t < targetsPerAxis; ++t) {
                QV_XYTarget& rec = mem->xyTargets[a * targetsPerAxis + t];
                if (rec.target < 0 || rec.target >= numParams) continue;
                const float offset = v > 0.0f ? v * rec.up * 0.01f : v * rec.down * -0.01f;
                rec.offset = offset;
                if (modulatedCount < k_paraManMaxModulated) mem->modulated[modulatedCount++] = rec.target;
                float* st = static_cast<float*>(mem->pointers[rec.target]);
                if (!st) continue;
                if (mem->marks[rec.target] != -3) {
                    storeF(st, values[rec.target] + offset);
                    mem->marks[rec.target] = -3;
                } else {
                    storeF(st, *st + offset);
                }
            }
        }
        for (int32_t k = 0; k < modulatedCount; ++k) {
            const int32_t id = mem->modulated[k];
            if (mem->marks[id] == -1) continue;
            mem->marks[id] = -1;
            float* st = static_cast<float*>(mem->pointers[id]);
            if (st) storeF(st, std::clamp(*st, paramInfos[id].minValue, paramInfos[id].maxValue));
        }
        release();
    }
    processMarker("out", entry, processBlock);
}

// ===== complex parameters =====================================================

void QV_ParaMan::setParameterValueComplex(int32_t id, const void* data, int32_t length)
{
    if (!data) {
        QV_STD::debugPrint("QV_ParaMan::setParameterValueComplex with NULL data");
        return;
    }
    if (!memory || id < 0 || id >= numParams) {
        QV_STD::debugPrint("WTF? QV_ParaMan::setParameterValueComplex Param %d is NULL", id);
        return;
    }
    const params_Info& info = paramInfos[id];
    if (paramKind(info.type) != k_complex) return;
    const int32_t capacity = truncToInt(info.maxValue);
    if (length > capacity || length < 0) {
        QV_STD::debugPrint("COMPLEX PARAM TOO BIG");
        return;
    }
    const bool isText = info.type == k_complexText;
    const auto* bytes = static_cast<const char*>(data);
    size_t n = static_cast<size_t>(length);
    bool padText = false;
    if (length == 0) {
        n = static_cast<size_t>(std::max(capacity, 0));
        if (isText) {
            // Read the caller's text only up to its terminator: "full
            // capacity" must not walk past a shorter string.
            size_t len = strnlen(bytes, n);
            if (len < n) {
                n = len + 1;
                padText = true;
            }
        }
    }
    if (isText && std::memchr(bytes, 0, n) == nullptr) {
        QV_STD::debugPrint("ALERT! QV_AudioMan::setParameterValueComplex text too long for %s (%d)", info.name,
                           static_cast<int32_t>(n));
        return;
    }
    QV_AudioObject* module = moduleAt(info.moduleID);
    if (!module) return;
    int32_t local = info.moduleParamIndex;
    void* storage = module->getParameterPointer(local);
    if (storage && n) {
        std::memcpy(storage, bytes, n);
        if (padText && static_cast<size_t>(capacity) > n)
            std::memset(static_cast<char*>(storage) + n, 0, static_cast<size_t>(capacity) - n);
    }
    if (!storage || (info.flags & k_notifyModule)) module->complexParameterChanged(&local, const_cast<void*>(data));
    if (info.flags & k_notifyModule) {
        float zero = 0.0f, extra = 0.0f;
        module->parameterChanged(&local, &zero, &extra);
    }
}

void QV_ParaMan::scheduleComplexParamNotification(int32_t id)
{
    for (int32_t& e : complexNotify)
        if (loadI(&e) == id) return;
    int32_t freeIndex = -1;
    for (int32_t i = k_complexNotifySlots - 1; i >= 0; --i)
        if (loadI(&complexNotify[i]) == 0) freeIndex = i;
    storeI(&complexNotify[freeIndex >= 0 ? freeIndex : 0], id);
    QV_STD::debugPrint("QV_ParaMan::scheduleComplexParamNotification( %d )", id);
}

// ===== locks and lookups ======================================================

void QV_ParaMan::receiveCom(const char* subject, const char* text)
{
    if (!subject || !text || !paramInfos) return;
    const bool lock = std::strcmp(subject, "lock Parameter") == 0;
    const bool unlock = std::strcmp(subject, "unlock Parameter") == 0;
    if (!lock && !unlock) return;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    if (*p < '0' || *p > '9') return;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9' && v <= numParams) v = v * 10 + (*p++ - '0');
    if (negative || v >= numParams) return;
    params_Info& info = paramInfos[v];
    if (lock) {
        orU(&info.flags, k_locked);
        QV_STD::debugPrint("locked %s", info.name);
    } else {
        andU(&info.flags, ~static_cast<uint32_t>(k_locked));
        QV_STD::debugPrint("unlocked %s", info.name);
    }
}

int32_t QV_ParaMan::findModule(const char* name)
{
    if (!name) return -1;
    if (std::strcmp(name, "Current") == 0) return currentModule;
    if (std::strcmp(name, "Selected") == 0) return selectModuleValue > 0 ? selectModuleValue : currentModule;
    if (!services) return -1;
    const int32_t count = services->getNumModules();
    if (lastModuleLookup < 0 || lastModuleLookup >= count) lastModuleLookup = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = (lastModuleLookup + k) % count;
        const QV_ModuleEntry* e = services->getModuleEntry(i);
        if (e && std::strncmp(e->longName, name, sizeof e->longName) == 0) {
            lastModuleLookup = i;
            return i;
        }
    }
    return -1;
}

int32_t QV_ParaMan::findParameter(int32_t moduleIdx, const char* name)
{
    QV_AudioObject* module = moduleAt(moduleIdx);
    if (!module || !name || !paramInfos) return -1;
    const int32_t b = module->getFirstParameterIndex();
    const int32_t c = module->getNumParameters();
    if (b < 0 || c <= 0 || b + c > numParams) return -1;
    if (lastParamLookup < b || lastParamLookup >= b + c) lastParamLookup = b;
    // The start moves past every record compared, so a walk through a
    // module's parameters in table order hits each at the first try.
    for (int32_t k = 0; k < c; ++k) {
        const int32_t i = lastParamLookup;
        lastParamLookup = (i + 1 < b + c) ? i + 1 : b;
        if (std::strncmp(paramInfos[i].name, name, sizeof paramInfos[i].name) == 0) return i;
    }
    return -1;
}

// ===== own parameters =========================================================

const params_Info* QV_ParaMan::getParameterInfo(int32_t local)
{
    const int32_t P = numAxes, T = targetsPerAxis, R = numMatrixSlots;
    if (local < 0 || local >= numParameters) return nullptr;
    if (local < P) return &axisTable()[local];
    int32_t d = local - P;
    if (d < 3 * P * T) {
        const int32_t a = d / (3 * T), t = (d - 3 * T * a) / 3, which = d % 3;
        scratchInfo = xyTemplates()[which];
        const bool even = (a % 2) == 0;
        static const char* const k_names[3][2] = {{"XY%d TargetX%d", "XY%d TargetY%d"},
                                                  {"XY%d Right%d", "XY%d Up%d"},
                                                  {"XY%d Left%d", "XY%d Down%d"}};
        static const char* const k_short[3] = {"MT%d%d", "ML%d%d", "MR%d%d"};
        QV_STD::Snprintf(scratchInfo.shortName, sizeof scratchInfo.shortName, k_short[which], a + 1, t + 1);
        QV_STD::Snprintf(scratchInfo.name, sizeof scratchInfo.name, k_names[which][even ? 0 : 1], a / 2 + 1, t + 1);
        scratchInfo.ParamID = local;
        scratchInfo.moduleParamIndex = local;
        return &scratchInfo;
    }
    d -= 3 * P * T;
    if (d < 2) return &usageTable()[d];
    d -= 2;
    if (d < 5 * R) {
        const int32_t r = d / 5, which = d % 5;
        scratchInfo = matrixTemplates()[which];
        static const char* const k_short[5] = {"MMT%d", "MMS%d", "MMD%d", "MMVS%d", "MMVD%d"};
        static const char* const k_names[5] = {"Matrix%d Target", "Matrix%d Source", "Matrix%d Depth",
                                               "Matrix%d ViaSrc", "Matrix%d Via"};
        QV_STD::Snprintf(scratchInfo.shortName, sizeof scratchInfo.shortName, k_short[which], r + 1);
        QV_STD::Snprintf(scratchInfo.name, sizeof scratchInfo.name, k_names[which], r + 1);
        scratchInfo.ParamID = local;
        scratchInfo.moduleParamIndex = local;
        return &scratchInfo;
    }
    d -= 5 * R;
    if (d == k_coreChannelLayout && services) {
        const char* host = services->getHostName();
        if (host && std::strcmp(host, "Live") == 0) {
            scratchInfo = coreTable()[d];
            scratchInfo.defaultValue = 2.0f;
            return &scratchInfo;
        }
    }
    return &coreTable()[d];
}

int32_t QV_ParaMan::getValueNames(int32_t id, const char** out)
{
    if (!paramInfos || id < 0 || id >= numParams) return 0;
    const params_Info& info = paramInfos[id];
    if (info.flags & k_modSource) {
        const bool alt = (info.flags & k_altSourceList) != 0;
        if (out) *out = reinterpret_cast<const char*>(alt ? altSources : modSources);
        return roundToInt(info.maxValue) + 1;
    }
    if (info.type != k_int) return 0;
    if (info.moduleID != moduleIndex) {
        QV_AudioObject* m = moduleAt(info.moduleID);
        return m ? m->getValueNames(info.moduleParamIndex, out) : 0;
    }
    switch (info.moduleParamIndex - coreLocalBase()) {
    case k_coreSwingBase: return names(k_swingBaseNames, out);
    case k_corePatchFormat: return names(k_patchFormatNames, out);
    case k_corePatchCompression: return names(k_patchCompressionNames, out);
    case k_coreChannelLayout: return names(k_channelLayoutNames, out);
    case k_coreSurroundOptions: return names(k_surroundNames, out);
    case k_coreMidiLearn: return names(k_midiLearnNames, out);
    case k_coreMidiType: return names(k_midiTypeNames, out);
    default: return 0;
    }
}

void* QV_ParaMan::getParameterPointer(int32_t local)
{
    const int32_t P = numAxes, T = targetsPerAxis, R = numMatrixSlots;
    if (local < 0 || local >= numParameters) return nullptr;
    if (local < P) return &xyAxes[local];
    int32_t d = local - P;
    if (d < 3 * P * T) {
        const int32_t a = d / (3 * T), t = (d - 3 * T * a) / 3, which = d % 3;
        if (which == 0 || !memory) return nullptr;
        QV_XYTarget& rec = memory->xyTargets[a * T + t];
        return which == 1 ? static_cast<void*>(&rec.up) : static_cast<void*>(&rec.down);
    }
    d -= 3 * P * T;
    QV_ProcessBlock* b = block();
    if (d < 2) return b ? static_cast<void*>(&b->modUsage[d]) : nullptr;
    d -= 2;
    if (d < 5 * R) {
        const int32_t r = d / 5, which = d % 5;
        if (!b || !b->matrixSlots || r >= b->numMatrixSlots) return nullptr;
        QV_MatrixSlot& slot = b->matrixSlots[r];
        switch (which) {
        case 1: return &slot.source;
        case 2: return &slot.depth;
        case 3: return &slot.viaSource;
        case 4: return &slot.viaDepth;
        default: return nullptr;
        }
    }
    d -= 5 * R;
    auto engine = [this](int32_t which) -> void* { return services ? services->getDisplayValue(which) : nullptr; };
    switch (d) {
    case k_coreSwingBase: return b ? &b->swingBase : nullptr;
    case k_coreSwing: return b ? &b->swingAmount : nullptr;
    case k_coreSwingLight: return b ? &b->swingLight : nullptr;
    case k_coreSwingTrigger: return b ? &b->swingTriggerMode : nullptr;
    case k_coreSelectModule: return &selectModuleValue;
    case k_corePatchFormat: return &patchFormat;
    case k_corePatchCompression: return &patchCompression;
    case k_corePatchNamed: return &patchNamed;
    case k_corePatchFolder: return patchFolder;
    case k_corePatchFileName: return patchFileName;
    case k_coreGuiFileName: return guiFileName;
    case k_coreGuiScale: return &guiScale;
    case k_coreMetaA: return metaTexts[0];
    case k_coreMetaD: return metaTexts[1];
    case k_coreMetaH: return metaTexts[2];
    case k_coreChannelLayout: return b ? &b->channelLayout : nullptr;
    case k_coreSurroundOptions: return b ? &b->surroundOptions : nullptr;
    case k_coreMidiActivity: return engine(k_displayMidiActivity);
    case k_coreChanMet: return engine(k_displayChannelMeter);
    case k_coreLedColour: return &ledColour;
    case k_corePage: return &page;
    case k_coreMidiLearn: return &midiLearnMode;
    case k_coreMidiType: return &midiType;
    case k_coreMidiLearnCmd: return midiLearnCmd;
    case k_coreDisplayPages: return &displayPages;
    case k_coreInVU: return engine(k_displayInputRms);
    case k_coreInPeak: return engine(k_displayInputPeak);
    case k_coreOutVU: return engine(k_displayOutputRms);
    case k_coreOutPeak: return engine(k_displayOutputPeak);
    case k_coreMidiA: return midiAuthor;
    case k_coreMidiP: return midiPresetName;
    case k_coreCpuLoad: return &cpuLoad;
    default: return nullptr; // Levels, Revision, update complex
    }
}

void* QV_ParaMan::getParameterData(int32_t id)
{
    if (id == getCoreParamID(k_coreLevels)) {
        for (int32_t i = 0; i < 16; ++i) {
            float x = services ? services->getInputMeter(i) : -1.0f;
            float y = services ? services->getOutputMeter(i) : -1.0f;
            levelsData[i] = static_cast<uint8_t>((levelCode(x) << 4) | levelCode(y));
        }
        return levelsData;
    }
    if (id == getCoreParamID(k_coreUpdateComplex)) {
        int32_t result = 0;
        for (int32_t& e : complexNotify) {
            if (loadI(&e) == 0) continue;
            result = std::atomic_ref<int32_t>(e).exchange(0, std::memory_order_relaxed);
            if (result != 0) break;
        }
        complexUpdateResult = result;
        if (result > 0) QV_STD::debugPrint("QV_ParaMan::getParameterData complexParamUpdateResult %d", result);
        return &complexUpdateResult;
    }
    QV_STD::debugPrint("QV_ParaMan::getParameterData ( int id ) wrong id!!!|n");
    return nullptr;
}

void QV_ParaMan::parameterChanged(int32_t* localPtr, float* value, float*)
{
    if (!localPtr || !value) return;
    const int32_t local = *localPtr;
    const int32_t P = numAxes, T = targetsPerAxis, R = numMatrixSlots;
    int32_t d = local - P;
    if (local >= P && d < 3 * P * T) {
        const int32_t a = d / (3 * T), t = (d - 3 * T * a) / 3, which = d % 3;
        if (which == 0) {
            int32_t v = roundToInt(*value);
            const bool ok = v == -1 || (v >= 3 * P * T && v < numParams && paramInfos &&
                                        paramInfos[v].type == k_float);
            if (!ok) {
                v = -1;
                *value = -1.0f;
            }
            setXYTarget(a, t, v);
        } else if (memory) {
            setXYTarget(a, t, memory->xyTargets[a * T + t].target);
        }
        return;
    }
    d -= 3 * P * T + 2;
    if (d >= 0 && d < 5 * R) {
        if (d % 5 != 0) return;
        const int32_t r = d / 5;
        int32_t v = roundToInt(*value);
        bool ok = v == -1;
        if (!ok && v >= local && v < numParams && paramInfos && paramInfos[v].type == k_float && services) {
            const QV_ModuleEntry* e = services->getModuleEntry(paramInfos[v].moduleID);
            ok = e && e->group >= 0;
        }
        if (!ok) {
            v = -1;
            *value = -1.0f;
        }
        QV_ProcessBlock* b = block();
        if (b && b->matrixSlots && r < b->numMatrixSlots) b->matrixSlots[r].targetIndex = v;
        if (owner) owner->requestMatrixRebuild();
        return;
    }
    d -= 5 * R;
    if (d == k_corePatchFileName) {
        if (owner) owner->callHost(k_hostProgramChanged, 0);
    } else if (d == k_coreMidiLearnCmd && services) {
        const int32_t argument = midiLearnCmd[0], command = midiLearnCmd[1];
        switch (command) {
        case 0: services->removeMidiAssignment(argument); break;
        case 1: services->setMidiLearnParameter(argument); break;
        case 3: services->addMidiLearnParameter(argument); break;
        case 4: services->clearMidiAssignments(); break;
        default: break;
        }
    }
}

void QV_ParaMan::resetPatchFileName() { copyText(patchFileName, "initialize.h2p", sizeof patchFileName); }

// ===== XY targets =============================================================

QV_XYTarget* QV_ParaMan::getXYTarget(int32_t axis, int32_t slot)
{
    if (!memory || axis < 0 || axis >= numAxes || slot < 0 || slot >= targetsPerAxis) return nullptr;
    return &memory->xyTargets[axis * targetsPerAxis + slot];
}

void QV_ParaMan::setXYTarget(int32_t a, int32_t t, int32_t x)
{
    QV_XYTarget* rec = getXYTarget(a, t);
    if (!rec) return;
    bool held = tryAcquire();
    if (!held && !isAudioThread()) {
        acquireOrWait();
        held = true;
    }
    const int32_t axisID = memory->axes[a];
    const int32_t s = memory->slotOfParam[axisID];
    const float v = s >= 0 ? memory->slots[s].target : memory->values[axisID];
    if (x != -2) {
        if (x < 0) x = -1;
        if (x >= numParams) x = -1;
        if (x >= 0) {
            setParam(x, getParameterValue(x, false), 44100.0f, false);
            const float w = paramInfos[x].maxValue - paramInfos[x].minValue;
            const int32_t depthBase = firstParameterIndex + numAxes + 3 * (a * targetsPerAxis + t);
            for (int32_t k = 1; k <= 2; ++k) {
                if (depthBase + k < numParams) {
                    paramInfos[depthBase + k].minValue = -w;
                    paramInfos[depthBase + k].maxValue = w;
                }
            }
            rec->up = std::clamp(rec->up, -w, w);
            rec->down = std::clamp(rec->down, -w, w);
        }
        if (x != rec->target) {
            const int32_t old = rec->target;
            rec->target = x;
            if (old >= 0 && old < numParams) setParam(old, getParameterValue(old, false), 44100.0f, false);
        }
    }
    rec->offset = v > 0.0f ? v * 0.01f * rec->up : v * -0.01f * rec->down;
    setParam(axisID, v, 44100.0f, false);
    if (held) release();
}

void QV_ParaMan::clearXYTargets()
{
    for (int32_t a = 0; a < numAxes; ++a)
        for (int32_t t = 0; t < targetsPerAxis; ++t) setXYTarget(a, t, -1);
}

// ===== modulation-source usage ================================================

void QV_ParaMan::setUsageBit(int32_t s, bool on)
{
    QV_ProcessBlock* b = block();
    if (!b || s < 1 || s > 46) return;
    uint32_t* word = s <= 23 ? &b->modUsage[0] : &b->modUsage[1];
    const uint32_t bit = s <= 23 ? (1u << (s - 1)) : (1u << (s - 24));
    if (on) orU(word, bit | k_oneBits);
    else {
        andU(word, ~bit);
        orU(word, k_oneBits);
    }
}

void QV_ParaMan::markModSourceUsed(int32_t s)
{
    if (s < 1 || s > k_usageSources) return;
    usageCount[s - 1] = k_usageAlways;
    setUsageBit(s, true);
}

void QV_ParaMan::countModSourceUse(int32_t s, bool up)
{
    if (s < 1 || s > k_usageSources) return;
    int32_t& c = usageCount[s - 1];
    if (c == k_usageAlways) {
        setUsageBit(s, true);
        return;
    }
    if (up) {
        if (c++ == 0) setUsageBit(s, true);
    } else if (c <= 1) {
        c = 0;
        setUsageBit(s, false);
    } else {
        --c;
    }
}

void QV_ParaMan::updateModSourceUsage(bool resetUnused)
{
    bool held = tryAcquire();
    if (!held && !isAudioThread()) {
        acquireOrWait();
        held = true;
    }
    recountModSourceUsage(resetUnused);
    if (held) release();
}

void QV_ParaMan::recountModSourceUsage(bool resetUnused)
{
    QV_ProcessBlock* b = block();
    if (b) {
        storeU(&b->modUsage[0], k_oneBits);
        storeU(&b->modUsage[1], k_oneBits);
    }
    for (int32_t s = 1; s <= k_usageSources; ++s) {
        if (usageCount[s - 1] == k_usageAlways) setUsageBit(s, true);
        else usageCount[s - 1] = 0;
    }
    if (!memory || !paramInfos) return;
    int32_t lastModule = std::numeric_limits<int32_t>::min();
    bool enabled = true;
    for (int32_t j = 0; j < numParams; ++j) {
        const params_Info& info = paramInfos[j];
        if (!(info.flags & k_modSource)) continue;
        if (info.moduleID != lastModule) {
            lastModule = info.moduleID;
            QV_AudioObject* m = moduleAt(info.moduleID);
            enabled = m ? m->isEnabled(info.moduleID) : true;
        }
        auto* storage = static_cast<int32_t*>(memory->pointers[j]);
        if (!storage) continue;
        const int32_t i = loadI(storage);
        if (i == 0) continue;
        if (enabled) {
            int32_t source = i;
            if (info.flags & k_altSourceList) source = (i > 0 && i < numAltSources) ? altSourceList[i] : 0;
            countModSourceUse(source, true);
        } else if (resetUnused) {
            storeF(&memory->values[j], info.defaultValue);
            storeI(storage, roundToInt(info.defaultValue));
        }
    }
}

// ===== meters =================================================================

int32_t QV_ParaMan::prepareMeters()
{
    meterParams.clear();
    for (int32_t j = 0; paramInfos && j < numParams; ++j)
        if (paramKind(paramInfos[j].type) == k_meter) meterParams.push_back(j);
    numMeters = static_cast<int32_t>(meterParams.size());
    meterLastValues.assign(meterParams.size(), 0.0f);
    if (meterInterval <= 0) meterInterval = 2048;
    meterCounter = 0;
    return meterInterval;
}

int32_t QV_ParaMan::pollMeters(int32_t samples)
{
    meterCounter += samples;
    if (meterCounter < meterInterval || !memory) return meterCounter;
    for (int32_t k = 0; k < numMeters; ++k) {
        const int32_t id = meterParams[static_cast<size_t>(k)];
        auto* storage = static_cast<float*>(memory->pointers[id]);
        const float v = storage ? loadF(storage) : loadF(&memory->values[id]);
        if (v != meterLastValues[static_cast<size_t>(k)]) {
            if (meterListener) meterListener->parameterChanged(id, v);
            meterLastValues[static_cast<size_t>(k)] = v;
        }
    }
    while (meterCounter >= meterInterval) meterCounter -= meterInterval;
    return meterCounter;
}

void QV_ParaMan::setMeterInterval(int32_t samples) { meterInterval = samples; }

void QV_ParaMan::setCpuLoad(float load) { storeF(&cpuLoad, load); }

// ===== selection and messages =================================================

void QV_ParaMan::selectModule(int32_t index, bool quiet)
{
    QV_ProcessBlock* b = block();
    if (!quiet && (!b || index != b->version)) sendMessage(0, k_msgModuleSelected, index, nullptr);
    selectedModule = index;
    if (b) b->version = index;
}

void QV_ParaMan::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgApplyModuleSetting && data && memory) {
        const char* text = static_cast<const char*>(data);
        const int32_t id = getCoreParamID(k_coreSelectModule);
        const float previous = getParameterValue(id, false);
        setParam(id, static_cast<float>(value), 44100.0f, true);
        setState(text, static_cast<int32_t>(std::strlen(text)), 2);
        setParam(id, previous, 44100.0f, true);
    } else if (message == k_msgModuleSelected) {
        selectModule(value, true);
    }
    QV_ParameterInterface::receiveMessage(sender, message, value, data);
}

// ===== small accessors ========================================================

int32_t QV_ParaMan::getReadPosition() { return readPosition; }
void QV_ParaMan::setReadPosition(int32_t position) { readPosition = position; }
void QV_ParaMan::enableDebugSwitches(bool on) { debugSwitches = on; }

void QV_ParaMan::allocateTextBuffers(int32_t authorBytes, int32_t descriptionBytes, int32_t usageBytes)
{
    const int32_t wanted[3] = {std::max(authorBytes, 128), std::max(descriptionBytes, 512),
                               std::max(usageBytes, 512)};
    for (int i = 0; i < 3; ++i) {
        if (metaTexts[i] && metaSizes[i] >= wanted[i]) continue;
        char* grown = static_cast<char*>(QV_MALLOC(static_cast<size_t>(wanted[i]), 16));
        if (!grown) continue;
        std::memset(grown, 0, static_cast<size_t>(wanted[i]));
        if (metaTexts[i]) {
            std::memcpy(grown, metaTexts[i], static_cast<size_t>(metaSizes[i]));
            QV_FREE(metaTexts[i]);
        }
        metaTexts[i] = grown;
        metaSizes[i] = wanted[i];
        if (memory) setParameterValuePointer(getCoreParamID(k_coreMetaA + i), grown);
    }
}
