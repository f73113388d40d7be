// The parameter manager's tables: the records of its own parameters, its
// construction, the layout of the parameter memory and the build of the one
// parameter table of every module. Setting values lives in
// QV_ParaMan_Set.cpp, the hand-over of sets between threads in
// QV_ParaMan_Queue.cpp, the own parameters' storage and the other services
// in QV_ParaMan_Services.cpp, state texts in QV_ParaMan_State.cpp and
// QV_StateReader.cpp.
#include "params/QV_ParaMan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/QV_STD.h"
#include "params/QV_ParaManInternal.h"
#include "params/ParamKeyWords.h"

using namespace QV_ParaManDetail;

namespace {

// Rounds up to the next multiple of 8, so 401 becomes 408 and 400 stays 400.
size_t align8(size_t v) { return (v + 7) & ~size_t(7); }

// ----- static tables --------------------------------------------------------

struct Row
{
    // The fields follow the argument order of initParamInfo; flags are applied afterwards by
    // makeRecord, and only when they are nonzero.
    const char* shortName;
    const char* name;
    int32_t type;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
};

// Builds the record in a zeroed temporary, applies the row's flags to that temporary, then copies
// it with copyTo into a second zeroed record. Any bytes that copyTo does not write stay zero in
// the result.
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

// The row order must match QV_CoreParam: getParameterInfo indexes this table by the core position,
// and getValueNames switches on the same positions. A new row therefore needs a new enum entry in
// the same place and a larger k_paraManGlobalParams. The Revision row's range and default all
// equal k_paraManRevision.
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
    {"GScale", "GUI Scale", k_int, -4, 10, 0, 0x20008000},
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

// getParameterInfo hands out the first numAxes rows for locals 0 .. numAxes - 1. The remaining
// rows are never reached.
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

// These two meters sit right after the XY block in the local layout (d 0 and 1 there).
constexpr Row k_usageRows[2] = {
    {"ModU1", "Mod usage1", k_meter, 1, 2, 1, 0},
    {"ModU2", "Mod usage2", k_meter, 1, 2, 1, 0},
};

// Five rows per matrix slot, in the order that getParameterInfo selects with d % 5. The generated
// records replace their names with the slot's number.
constexpr Row k_matrixTemplateRows[5] = {
    {"MMT1", "Matrix1 Target", k_paramRef, -1, 0, -1, 0x10080}, {"MMS1", "Matrix1 Source", k_int, 0, 0, 0, 0x14},
    {"MMD1", "Matrix1 Depth", k_float, -100, 100, 0, 0x7},      {"MMVS1", "Matrix1 Via Src", k_int, 0, 0, 0, 0x14},
    {"MMVD1", "Matrix1 Via", k_float, -100, 100, 0, 0x7},
};

// The array is allocated once and kept for the rest of the program. Each accessor below holds it
// in a function-local static, so it is built on the first call, and C++ makes that first
// initialisation thread-safe.
template <size_t K>
const params_Info* buildTable(const Row (&rows)[K])
{
    static_assert(K > 0);
    auto* t = new params_Info[K];
    for (size_t i = 0; i < K; ++i) t[i] = makeRecord(rows[i]);
    return t;
}

using Name32 = char[32];
// Each name occupies a fixed 32-byte row, so a reader given the first entry steps 32 bytes per
// value. Integer value v maps to entry v, e.g. swing base 0 is "1/64" and 23 is "8/1". Each
// table's count matches its row's range: 24 entries for 0..23, 9 layouts for 0..8, and so on.
constexpr Name32 k_swingBaseNames[] = {"1/64",      "1/32",     "1/16",     "1/8",      "1/4",      "1/2",
                                       "1/1",       "1/32 dot", "1/16 dot", "1/8 dot",  "1/4 dot",  "1/2 dot",
                                       "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip", "1/1 trip", "2/1",
                                       "3/1",       "4/1",      "5/1",      "6/1",      "7/1",      "8/1"};
constexpr Name32 k_patchFormatNames[] = {"native", "h2p", "h2p extended"};
constexpr Name32 k_patchCompressionNames[] = {"all modules", "active only"};
constexpr Name32 k_channelLayoutNames[] = {"auto/surround", "multichannel",    "stereo 1+2",
                                           "stereo 3+4",    "stereo 5+6",      "stereo 7+8",
                                           "mono",          "stereo-surround", "mono-surround"};
constexpr Name32 k_surroundNames[] = {"all channels", "no lfe", "dry c + lfe"};
constexpr Name32 k_midiLearnNames[] = {"none",    "normal",   "integer",  "fine",
                                       "octaves", "semitone", "selected", "fineSelected"};
constexpr Name32 k_midiTypeNames[] = {"Encoder127", "Encoder64", "Continuous7bit", "Continuous14bit"};

// Points out at the first 32-byte row and returns the entry count. A null out only counts.
template <size_t K>
int32_t names(const Name32 (&table)[K], const char** out)
{
    if (out) *out = table[0];
    return static_cast<int32_t>(K);
}

} // namespace

namespace QV_ParaManDetail {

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

} // namespace QV_ParaManDetail

// ===== construction ===========================================================

QV_ParaMan::QV_ParaMan(QV_ModuleOwner* owner_, int32_t axes, int32_t targets, int32_t matrixSlots)
    : QV_ParameterInterface(owner_, "PCore: Core")
{
    // Prints the compiled revision, which is the same number the Revision row carries.
    QV_STD::debugPrint("Starting REVISION %d", k_paraManRevision);
    // The dynamic_cast yields null when the owner does not implement QV_ParaManServices; every
    // later use checks for that.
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
    // The axes > 0 test keeps the division from running with zero. Example: 8 axes with 10 targets
    // asked gives 80 > 65, so targets becomes 65 / 8 = 8, i.e. 64 modulated.
    if (axes > 0 && axes * targets > k_paraManMaxModulated) {
        int32_t t = k_paraManMaxModulated / axes;
        QV_STD::debugPrint("QV_ParaMan: %d targets per axis asked, %d used", targets, t);
        targets = t;
    }
    numAxes = axes;
    targetsPerAxis = targets;
    numMatrixSlots = matrixSlots;

    // The count follows the local layout that getParameterInfo decodes: one record per axis plus
    // three per target, five per matrix slot, two usage meters and the core table. With zero axes
    // and slots that is 2 + 35 = 37; with 2 axes of 4 targets it is 2 * 13 + 2 + 35 = 63.
    setupCounts(k_moduleMeta, numAxes * (3 * targetsPerAxis + 1) + 5 * numMatrixSlots + 2 + k_paraManGlobalParams, 0, 0,
                0);

    // The sizes match the maxValue of the MetaA, MetaD and MetaH rows. When an allocation fails,
    // its pointer stays null and its size stays 0.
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
    // Each pointer is nulled after it is freed.
    for (char*& t : metaTexts) {
        if (t) QV_FREE(t);
        t = nullptr;
    }
}

// ===== helpers ================================================================

QV_ProcessBlock* QV_ParaMan::block()
{
    // Prefers the block handed to buildParameterTable; before that it asks the owner.
    if (pb) return pb;
    return owner ? owner->getProcessBlock() : nullptr;
}

QV_AudioObject* QV_ParaMan::moduleAt(int32_t index)
{
    // The manager's own index resolves to itself without consulting the block. An index inside the
    // block's module array is taken from there; anything else, including -1 from unfilled records,
    // goes to the owner's getModule.
    if (index == moduleIndex) return this;
    QV_ProcessBlock* b = block();
    if (b && b->modules && index >= 0 && index < b->numModules) return b->modules[index];
    return owner ? owner->getModule(index) : nullptr;
}

const params_Info* QV_ParaMan::getParamInfo(int32_t id) const
{
    // Null before the table exists or for an id outside 0 .. numParams - 1.
    return (paramInfos && id >= 0 && id < numParams) ? &paramInfos[id] : nullptr;
}

int32_t QV_ParaMan::getUsageCount(int32_t source) const
{
    // Sources are counted from 1: source 1 reads usageCount[0]. Source 0 ("none") and anything
    // above 64 give 0.
    return (source >= 1 && source <= k_usageSources) ? usageCount[source - 1] : 0;
}

const char* QV_ParaMan::getMetaText(int32_t which) const
{
    return (which >= 0 && which < 3) ? metaTexts[which] : nullptr;
}

bool QV_ParaMan::isQueued(int32_t slot) const
{
    // A bypassed queue has queueLength -1, so the loop does not run and the answer is false.
    for (int32_t i = 0; i < memory->queueLength; ++i)
        if (memory->queue[i] == slot) return true;
    return false;
}
// ===== parameter memory =======================================================

QV_ParamMemoryLayout QV_ParaMan::computeLayout(int32_t n, int32_t s, int32_t p, int32_t t, int32_t a, int32_t m)
{
    // Negative counts are taken as 0. The XY target array is sized by axes times targets per axis.
    const size_t N = static_cast<size_t>(std::max(n, 0)), S = static_cast<size_t>(std::max(s, 0)),
                 PT = static_cast<size_t>(std::max(p, 0)) * static_cast<size_t>(std::max(t, 0)),
                 A = static_cast<size_t>(std::max(a, 0)), P = static_cast<size_t>(std::max(p, 0)),
                 M = static_cast<size_t>(std::max(m, 0));
    QV_ParamMemoryLayout l{};
    // The header gets at least 400 bytes even when the struct is smaller, rounded up to a multiple
    // of 8. The order of arrays below must match the pointer assignments in buildParameterTable
    // step 1, and getVoiceDataSize reports total for the same counts.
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
    // Every array element is made of 4-byte fields, so after the one explicit realignment each
    // following offset stays 4-byte aligned without further rounding.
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
    // Once counted, later calls keep the first counts, so getVoiceDataSize and buildParameterTable
    // size the memory with the same figures.
    if (sizesCounted) return;
    sizesCounted = true;
    QV_AudioObject* root = rootOf(this);
    numParams = root->getNumParametersInTree(true);
    numSmoothed = numAssignable = 0;
    // These counts cap the smoothing slots and the assignable list that buildParameterTable fills.
    for (int32_t j = 0; j < numParams; ++j) {
        const params_Info* r = root->getParameterInfoPointerInTree(j);
        if (!r) continue;
        if (r->flags & k_smoothed) ++numSmoothed;
        if (r->flags & k_assignable) ++numAssignable;
    }
    // Record 0 ("none") always exists. Message 6 lets every module write its
    // records unchecked, so the table is never smaller than the tree needs.
    int32_t treeSources = 1;
    // This is an iterative depth-first walk over first-child and next-sibling links. Negative
    // source counts add nothing.
    std::vector<QV_AudioObject*> stack{root};
    while (!stack.empty()) {
        QV_AudioObject* m = stack.back();
        stack.pop_back();
        treeSources += std::max(m->getNumModSources(), 0);
        if (QV_AudioObject* c = m->firstChildModule()) stack.push_back(c);
        if (QV_AudioObject* s = m->nextSiblingModule()) stack.push_back(s);
    }
    // Takes the largest of the owner's count, the tree's sum and 1. For example, an owner
    // reporting 10 against a tree sum of 1 + 4 = 5 gives 10.
    numModSourcesTotal = std::max({owner ? owner->getNumModSources() : 0, treeSources, 1});
}

int32_t QV_ParaMan::getVoiceDataSize()
{
    countSizes();
    // buildParameterTable lays out voiceData with the same computeLayout arguments, so the block
    // it is given must hold at least this many bytes.
    QV_ParamMemoryLayout l =
        computeLayout(numParams, numSmoothed, numAxes, targetsPerAxis, numAssignable, numModSourcesTotal);
    return static_cast<int32_t>(l.total);
}

int32_t QV_ParaMan::getParameterDataSize() { return 0; }

// ===== table build ============================================================

int32_t QV_ParaMan::buildParameterTable(QV_ProcessBlock* processBlock)
{
    // Stored first so that block() and moduleAt see this block during the whole build.
    pb = processBlock;
    countSizes();
    // Every return after this point must release; the early exit below and step 9 both do.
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
    // At least one record is allocated, so an empty tree still yields a valid zeroed array.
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
    // The source arrays live in the same block but outside the header, so only the process block
    // and these members point at them.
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
    // Passing 1 as the value gives the modules the first free record, after "none".
    sendMessage(k_moduleDefault, k_msgModSourceNames, 1, modSources);
    if (pb) {
        // The always-in-use and usage bits are cleared here and rebuilt below from the fresh
        // records.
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
    // sourceFirstBuffer is a running sum. Buffer counts 0, 2, 3 give first buffers 1, 1, 3 and end
    // the sum at 6. A negative count is stored as it is but adds nothing.
    for (int32_t j = 0; j < M; ++j) {
        const QV_ModSourceRecord& r = modSources[j];
        sourceFirstBuffer[j] = bufferSum;
        sourceBufferCount[j] = r.bufferCount;
        bufferSum += std::max(r.bufferCount, 0);
        // Sources 0..22 map to bits 0..22 of word 0, and sources 23..54 to bits 0..31 of word 1.
        // Source 25, for example, sets bit 2 of word 1; sources from 55 on get no bit.
        if ((r.flags & 0x1u) && pb) {
            if (j < 23)
                orU(&pb->alwaysInUse[0], 1u << j);
            else if (j - 23 < 32)
                orU(&pb->alwaysInUse[1], 1u << (j - 23));
        }
        // Only the first source of each nonzero group is kept; it becomes the default of selector
        // parameters of that group in step 4.
        int32_t g = static_cast<int32_t>((r.flags & k_sourceGroupMask) >> k_sourceGroupShift);
        if (g && groupFirst[g] < 0) groupFirst[g] = j;
        if ((r.flags & k_defaultMarkedSource) && markedDefault < 0) markedDefault = j;
        // altDefault is a position in the alternate list, not a source index. With sources 3 and 7
        // listed and 7 marked, it is 1.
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
    // This sentinel makes the first record always count as a change of module, so
    // setFirstParameterIndex runs for it. A module whose records were not contiguous would be
    // given a later first index.
    int32_t previousModule = std::numeric_limits<int32_t>::min();
    firstFloatTableParam = 0;
    for (int32_t j = 0; j < N; ++j) {
        params_Info& info = paramInfos[j];
        // A record the tree cannot supply stays zeroed, with moduleID -1, so moduleAt finds no
        // module for it.
        if (!root->getParameterInfoInTree(j, &info)) {
            std::memset(&info, 0, sizeof info);
            info.moduleID = -1;
        }
        info.ParamID = j;
        // Clears any bytes after the name's terminator; a name filling the whole field is left as
        // it is.
        size_t len = strnlen(info.shortName, sizeof info.shortName);
        if (len < sizeof info.shortName) std::memset(info.shortName + len, 0, sizeof info.shortName - len);

        void* storage = root->getParameterPointerInTree(j);
        if (!storage) {
            // A parameter without storage cannot be smoothed, so it loses the flag before slots
            // are handed out.
            info.flags &= ~static_cast<uint32_t>(k_smoothed);
        } else {
            // Quadratic check that only reports shared storage; both parameters still keep the
            // same pointer.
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
        // Raises records whose publish order is below their module's floor up to that floor.
        if (module && module->getPublishOrderFloor() > info.publishOrder)
            info.publishOrder = module->getPublishOrderFloor();

        // Selectors get the range 0 .. M - 1 (M = 12 gives 11). On a polyphonic module with
        // sources, the top becomes the module's first source plus the static minimum minus 1:
        // first 8, minimum 3 gives 10. The later overrides win in order: the group default, then
        // the alternate top (4 alternates give 3), the alternate default, and last the marked
        // default.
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

        // The slot < numSmoothed test keeps the slot array from overrunning when more records ask
        // for smoothing than were counted. Records past the cap lose the flag.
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
        // Float tables are the axis records. They are numbered 0, 1, ... in moduleParamIndex and
        // reassigned to the manager's module; only the first P enter memory->axes.
        // firstFloatTableParam ends one past the last of them.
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
        // Only kinds ordered below k_meter, plus parameter references, get their default; meters
        // and the other kinds keep zeroed values.
        if (kind < k_meter || kind == k_paramRef) setParameter(j, paramInfos[j].defaultValue, 44100.0f, true);
    }

    // 8. Sources of always-enabled modules are always in use.
    for (int32_t m = 0; pb && pb->modules && m < pb->numModules; ++m) {
        QV_AudioObject* mod = pb->modules[m];
        if (!mod || !mod->hasFlag(k_moduleAlwaysEnabled)) continue;
        for (int32_t s = 0; s < mod->getNumModSources(); ++s) markModSourceUsed(mod->getFirstModSource() + s);
    }

    // The manager is released before prepareMeters; the build returns the meter interval that
    // prepareMeters gives.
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
        // Unlike step 4, this replaces any order below 1000 by a nonzero floor, even a higher one.
        // With floor 500, order 20 and order 700 both become 500, while order 1200 stays.
        if (floor != 0 && info.publishOrder < 1000u) info.publishOrder = floor;
        if (info.ParamID != i) QV_STD::debugPrint("ALERT! params_Info[ i ].ParamID %d != Param %d", info.ParamID, i);
    }
    std::vector<params_Info> sorted(paramInfos, paramInfos + N);
    // The stable sort keeps ParamID order among equal publish orders. Only automatable records get
    // a published index; all others get -1.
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
    // Needs a built table. Published slots from the table's count on keep the order made by
    // orderPublished.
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
            // An entry naming no parameter leaves its published slot as it was.
            continue;
        }
        memory->published[i] = c;
        paramInfos[c].publishedIndex = i;
        const char* name = table->getPublishedName(i);
        if (name && name[0]) {
            // A display name is cut to 22 bytes plus its terminator, so a 30-character name keeps
            // its first 22.
            size_t n = strnlen(name, 22);
            std::memcpy(paramInfos[c].name, name, n);
            paramInfos[c].name[n] = 0;
        }
    }
}

// Null until buildParameterTable has laid out the memory.
int32_t* QV_ParaMan::getPublishedIndexTable() { return memory ? memory->published : nullptr; }

// ===== own parameters =========================================================

const params_Info* QV_ParaMan::getParameterInfo(int32_t local)
{
    // Locals run axes, then XY triples, then the 2 usage meters, then 5 per matrix slot, then the
    // core table. With P = 2 and T = 4, that is 0-1 axes, 2-25 triples and 26-27 usage. The
    // generated records share scratchInfo, so each call overwrites the record the previous call
    // returned.
    const int32_t P = numAxes, T = targetsPerAxis, R = numMatrixSlots;
    if (local < 0 || local >= numParameters) return nullptr;
    if (local < P) return &axisTable()[local];
    int32_t d = local - P;
    if (d < 3 * P * T) {
        // Example with T = 4 and d = 14: a = 1, t = 0, which = 2, giving "MR21". Axis 1 is odd, so
        // it reads "XY1 Down1": axes pair up as X (even) and Y (odd) under XY number a / 2 + 1.
        const int32_t a = d / (3 * T), t = (d - 3 * T * a) / 3, which = d % 3;
        scratchInfo = xyTemplates()[which];
        const bool even = (a % 2) == 0;
        static const char* const k_names[3][2] = {
            {"XY%d TargetX%d", "XY%d TargetY%d"}, {"XY%d Right%d", "XY%d Up%d"}, {"XY%d Left%d", "XY%d Down%d"}};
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
        // For d = 7: r = 1 and which = 2, giving "MMD2" and "Matrix2 Depth".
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
    // For one specific host name reported by the services, the channel layout defaults to 2
    // ("stereo 1+2") instead of 0.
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
    // For selectors, out points at the source record array, not at 32-byte names, so the caller
    // steps by record size. The count is the top plus 1: a top of 11 gives 12.
    if (info.flags & k_modSource) {
        const bool alt = (info.flags & k_altSourceList) != 0;
        if (out) *out = reinterpret_cast<const char*>(alt ? altSources : modSources);
        return roundToInt(info.maxValue) + 1;
    }
    if (info.type != k_int) return 0;
    // Other modules' integer parameters are answered by their module, with its local index.
    if (info.moduleID != moduleIndex) {
        QV_AudioObject* m = moduleAt(info.moduleID);
        return m ? m->getValueNames(info.moduleParamIndex, out) : 0;
    }
    // Subtracting coreLocalBase turns the manager's local index into the QV_CoreParam position.
    // Integer core parameters not listed here have no names.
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
