/*
 * Implements a container module that runs its child modules as a list of entries, each holding a
 * module, its process function, voice data, input and output buffer indices, and flag bits for
 * enabled state and a fade counter. The build calls addChild, setSplitMode, addSyncTrigger,
 * setRoutingChoices and dropBaseParameters adjust entryCount, switchCount and numParameters.
 * initProcessData then lays out the parameter block's tables from those counts and fills the
 * parameter records, so it must run after them. setSplitMode must precede addChild, which reads
 * it. Each chunk, processOrder or processOrderSimple ramps four controllers into modulation
 * buffers, applies this circuit's matrix slots, runs the entries in order-list order (pairing
 * neighbours or crossfading switched ones), then restores the matrix targets.
 */
#include "module/QV_CircuitObject.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_HotPath.h"
#include "core/QV_STD.h"
#include "module/QV_ModuleOwner.h"

namespace {

// Below this difference a controller counts as having reached its target.
constexpr float k_rampThreshold = 6.103888e-5f;
// Smallest divisor of the SMOOTH step: ((1.05 - |d|) * 0.5)^2 is 0 at
// |d| = 1.05. Near that point the step is far larger than any distance a
// controller can travel, so the ramp lands on its target either way; the
// floor only keeps the arithmetic finite.
constexpr float k_minSmoothDivisor = 1e-12f;

// Static parameter descriptions copied into paramRecords by initProcessData and returned directly
// by getParameterInfo before any records exist; base holds Output, Random and Randomize in that
// order.
struct Templates
{
    params_Info base[3];
    params_Info routing;
    params_Info switchRec;
    params_Info sync;
};

// Built once by the lambda on the first call; as a function-local static its initialization is
// thread-safe, and every later call returns the same object.
const Templates& templates()
{
    static const Templates t = [] {
        Templates r{};
        initParamInfo(&r.base[0], "CcOp", "Output", k_float, 0.0f, 200.0f, 100.0f)->withFlags(0x7, &r.base[0]);
        initParamInfo(&r.base[1], "RnDm", "Random", k_float, 0.0f, 100.0f, 10.0f)->withFlags(0x403, &r.base[1]);
        initParamInfo(&r.base[2], "RnDmB", "Randomize", k_int, 0.0f, 1.0f, 0.0f)->withFlags(0x2480, &r.base[2]);
        initParamInfo(&r.routing, "CrcR", "Circuit Routing", k_int, 0.0f, 1.0f, 0.0f)->withFlags(0x84, &r.routing);
        // The "#" short name and "Active " name are placeholders, overwritten for each switch with
        // a name taken from its child module.
        initParamInfo(&r.switchRec, "#", "Active ", k_int, 0.0f, 1.0f, 1.0f)->withFlags(0x84, &r.switchRec);
        initParamInfo(&r.sync, "CiTr", "Sync Trigger", k_int, 0.0f, 1.0f, 1.0f)->withFlags(0x104, &r.sync);
        return r;
    }();
    return t;
}

// 1 / (16 n) per frame, 1 for n = 0.
inline float perFrame(int32_t n) { return n > 0 ? 1.0f / (16.0f * static_cast<float>(n)) : 1.0f; }

} // namespace

// circuitChannels limits the width of accepted children and the split layout; defaultBuffer
// becomes every entry's buffer index in non-split mode.
QV_CircuitObject::QV_CircuitObject(QV_ModuleOwner* owner_, const char* name_, int32_t channels, int32_t defaultBuf)
    : QV_AudioObject(owner_, name_)
{
    setupCounts(k_moduleCircuit | k_moduleMidiReceiver, 3, channels, 4, 4);
    circuitChannels = channels;
    defaultBuffer = defaultBuf;
}

QV_CircuitObject::~QV_CircuitObject()
{
    // paramRecords is allocated by initProcessData, so an object that never ran it has nothing to
    // free.
    if (paramRecords) QV_FREE(paramRecords);
    paramRecords = nullptr;
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

void QV_CircuitObject::addChild(QV_Tree* node)
{
    // A node that is not an audio object is still attached to the tree, but adds no entry and no
    // switch.
    QV_AudioObject* child = node ? dynamic_cast<QV_AudioObject*>(node) : nullptr;
    // The width check comes before attaching, so a child wider than the circuit is never added at
    // all.
    if (child && child->getNumChannels() > circuitChannels) {
        QV_STD::debugPrint("CIRCUIT ERROR: AudioObject %s needs more Channels than available! %d vs %d",
                           child->getName(), child->getNumChannels(), circuitChannels);
        return;
    }
    QV_AudioObject::addChild(node);
    if (!child) return;
    int32_t childChannels = child->getNumChannels();
    // In split mode an audio child gets one entry per channel slice: with 8 circuit channels and a
    // 2-channel child, b = 4 entries and a block multiplier of 4. Integer division drops a
    // remainder, so a 3-channel child gets 2.
    if (splitMode && child->hasFlag(k_moduleAudio) && childChannels > 0) {
        int32_t b = circuitChannels / childChannels;
        child->setBlockMultiplier(b);
        entryCount += b;
    } else {
        entryCount += 1;
    }
    // A split circuit divides channels, it does not switch modules.
    if (!splitMode && child->hasFlag(k_moduleSwitchable)) {
        // Each counted switch adds one parameter; initProcessData builds at most switchCount
        // switch records from these.
        ++switchCount;
        ++numParameters;
    }
}

// Only affects children added afterwards, since addChild reads splitMode when counting entries and
// switches.
void QV_CircuitObject::setSplitMode(bool on) { splitMode = on ? 1u : 0u; }

void QV_CircuitObject::addSyncTrigger()
{
    // Repeated calls add the parameter only once.
    if (hasSyncTrigger) return;
    hasSyncTrigger = true;
    ++numParameters;
}

// Afterwards indices below baseParamCount no longer exist, so getParameterPointer and
// parameterChanged skip the base branch and randomize forwards to the base class.
int32_t QV_CircuitObject::dropBaseParameters()
{
    int32_t removed = baseParamCount;
    numParameters -= baseParamCount;
    baseParamCount = 0;
    return removed;
}

void QV_CircuitObject::setRoutingChoices(int32_t n)
{
    // Zero or negative counts are ignored; the parameter is counted on the first valid call only,
    // later calls just change the number of choices.
    if (n <= 0) return;
    if (routingChoices == 0) ++numParameters;
    routingChoices = n;
}

// The table is kept by pointer, not copied, so it must stay valid for as long as getValueNames may
// be called.
void QV_CircuitObject::setRoutingNames(const char (*names)[32]) { routingNames = names; }

int32_t QV_CircuitObject::getVoiceDataSize() { return static_cast<int32_t>(sizeof(QV_CircuitVoiceData)); }

// The size grows by 52 bytes per entry and 8 per switch over a fixed 96; initProcessData places
// the switch table, entries and order list after QV_CircuitParams within this block.
int32_t QV_CircuitObject::getParameterDataSize() { return entryCount * 52 + switchCount * 8 + 96; }

void QV_CircuitObject::initProcessData(QV_ProcessBlock* pb)
{
    QV_CircuitParams* p = params();
    processContext = pb;
    // Without a parameter block neither tables nor records are built, and getParameterInfo keeps
    // answering from the templates.
    if (!p) return;

    // Layout of the variable part: switch table, entries, order list.
    char* cursor = reinterpret_cast<char*>(p + 1);
    p->switches = switchCount > 0 ? reinterpret_cast<QV_CircuitSwitch*>(cursor) : nullptr;
    cursor += static_cast<size_t>(switchCount) * sizeof(QV_CircuitSwitch);
    p->entries = reinterpret_cast<QV_CircuitEntry*>(cursor);
    cursor += static_cast<size_t>(entryCount) * sizeof(QV_CircuitEntry);
    p->orderList = reinterpret_cast<int32_t*>(cursor);
    // The order list has room for entryCount indices; orderLength, set below, says how many are in
    // use.
    p->orderEnd = p->orderList + entryCount;
    p->entryCount = entryCount;
    p->firstModBuffer = firstModBuffer;
    p->circuitIndex = circuitIndex;
    // Marks the first byte of voice data past the circuit's own structure.
    if (QV_CircuitVoiceData* vd = circuitVoice())
        vd->afterVoiceData = reinterpret_cast<char*>(voiceData) + sizeof(QV_CircuitVoiceData);

    const Templates& t = templates();
    // Capacity counts every parameter the build calls announced; at least one record is allocated,
    // so the table exists even when nothing was announced.
    const int32_t capacity = baseParamCount + (routingChoices > 0 ? 1 : 0) + switchCount + (hasSyncTrigger ? 1 : 0);
    // Each call rebuilds the table, freeing the previous one.
    if (paramRecords) QV_FREE(paramRecords);
    paramRecords = static_cast<params_Info*>(
        QV_MALLOC(sizeof(params_Info) * static_cast<size_t>(capacity > 0 ? capacity : 1), 16));
    int32_t n = 0;
    for (int32_t i = 0; i < baseParamCount; ++i, ++n) {
        t.base[i].copyTo(&paramRecords[n]);
        paramRecords[n].ParamID = n;
    }
    if (routingChoices > 0) {
        t.routing.copyTo(&paramRecords[n]);
        // Routing values run from 0 to choices - 1: three choices give a range of 0 to 2.
        paramRecords[n].maxValue = static_cast<float>(routingChoices - 1);
        paramRecords[n].ParamID = n;
        ++n;
    }

    int32_t made = 0;
    int32_t switches = 0;
    QV_CircuitEntry* entries = p->entries;
    // Non-split: one entry per child module in sibling order, up to entryCount, with the order
    // list initially the identity.
    if (!splitMode) {
        for (QV_AudioObject* c = firstChildModule(); c && made < entryCount; c = c->nextSiblingModule()) {
            QV_CircuitEntry& e = entries[made];
            p->orderList[made] = made;
            e.module = c;
            e.process = c->getProcessFunction(pb);
            e.voiceData = c->getVoiceData(0);
            e.parameterBlock = c->getParameterBlock();
            // Every entry reads and writes the same buffer, the low 8 bits of defaultBuffer.
            e.inputBuffer = e.outputBuffer = static_cast<uint8_t>(defaultBuffer & 0xFF);
            e.inheritedByte = 0;
            e.voiceIndex = 0;
            e.flags = k_entryEnabled | k_entryCreated;
            // A switch record gets "#" plus up to six characters of the child's name before any
            // ':'; a child named "Filter:1" gives "#Filter" and "Active Filter".
            if (c->hasFlag(k_moduleSwitchable) && switches < switchCount) {
                p->switches[switches].value = 0;
                p->switches[switches].entryIndex = made;
                params_Info& r = paramRecords[n];
                t.switchRec.copyTo(&r);
                std::memset(r.shortName, 0, sizeof(r.shortName));
                std::memset(r.name, 0, sizeof(r.name));
                r.shortName[0] = '#';
                const char* full = c->getName();
                for (int i = 0; i < 6 && full[i] && full[i] != ':'; ++i) r.shortName[1 + i] = full[i];
                std::snprintf(r.name, sizeof(r.name), "Active %s", r.shortName + 1);
                // Unlike the other records, a switch record's ParamID and moduleParamIndex hold
                // the entry index, not its position in the table.
                r.ParamID = made;
                r.moduleParamIndex = made;
                ++n;
                ++switches;
            }
            ++made;
        }
    } else {
        // Split: each child is revisited once per channel slice, its entries taking buffer offsets
        // 0, k, 2k, … and voice data 0, 1, 2, … until the offset reaches circuitChannels; with 8
        // channels and a 2-channel child that gives buffers 0, 2, 4, 6. A non-audio child takes
        // the full width and so one entry.
        QV_AudioObject* c = firstChildModule();
        int32_t offset = 0;
        int32_t sub = 0;
        while (c && made < entryCount) {
            int32_t k = c->hasFlag(k_moduleAudio) ? c->getNumChannels() : circuitChannels;
            // A zero width would never advance the offset and the loop would never reach the next
            // child.
            if (k <= 0) k = circuitChannels > 0 ? circuitChannels : 1;
            QV_CircuitEntry& e = entries[made];
            p->orderList[made] = made;
            e.module = c;
            e.process = c->getProcessFunction(pb);
            e.voiceData = c->getVoiceData(sub);
            e.parameterBlock = c->getParameterBlock();
            e.inputBuffer = e.outputBuffer = static_cast<uint8_t>(offset);
            e.inheritedByte = 0;
            e.voiceIndex = 0;
            e.flags = k_entryEnabled | k_entryCreated;
            ++made;
            ++sub;
            offset += k;
            if (offset >= circuitChannels) {
                offset = 0;
                sub = 0;
                c = c->nextSiblingModule();
            }
        }
        // Fewer entries than counted leaves the rest unused; orderLength below covers only those
        // built.
        if (made < entryCount) QV_STD::debugPrint("ERROR: %d CircuitModules set up, %d expected\n", made, entryCount);
    }
    // From here switchCount is the number actually built; split mode builds none, matching
    // addChild, which counts none there.
    switchCount = switches;
    p->switchCount = switches;
    p->orderLength = made;

    // The sync trigger is always the last record, and its index is kept for getParameterPointer
    // and parameterChanged.
    if (hasSyncTrigger) {
        t.sync.copyTo(&paramRecords[n]);
        paramRecords[n].ParamID = n;
        syncTriggerIndex = n;
        ++n;
    }
    // Replaces the running total kept by the build calls with the number of records actually made.
    numParameters = n;
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

const params_Info* QV_CircuitObject::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= numParameters) return nullptr;
    // With records built, the index maps straight to a record; otherwise the template is chosen by
    // position: base, routing, sync trigger last, and everything else a switch.
    if (paramRecords) return &paramRecords[local];
    const Templates& t = templates();
    if (local < baseParamCount) return &t.base[local];
    if (local == routingParam()) return &t.routing;
    if (hasSyncTrigger && local == numParameters - 1) return &t.sync;
    return &t.switchRec;
}

void* QV_CircuitObject::getParameterPointer(int32_t local)
{
    QV_CircuitParams* p = params();
    if (!p || local < 0 || local >= numParameters) return nullptr;
    // Any base index other than Output or Random maps to the randomize trigger.
    if (local < baseParamCount) {
        switch (local) {
        case k_paramOutput: return &p->output;
        case k_paramRandom: return &p->random;
        default: return &p->randomizeTrigger;
        }
    }
    if (local == routingParam()) return &p->routing;
    if (hasSyncTrigger && local == syncTriggerIndex) return &p->syncTrigger;
    // Switch parameters follow base and routing; their values live in the switch table, not in
    // named fields.
    int32_t s = local - firstSwitchParam();
    if (s >= 0 && s < switchCount && p->switches) return &p->switches[s].value;
    return nullptr;
}

int32_t QV_CircuitObject::getValueNames(int32_t local, const char** names)
{
    // Cleared first, so a caller that gets 0 also sees a null pointer.
    if (names) *names = nullptr;
    // Without a name table there is nothing a caller could read.
    if (local != routingParam() || !routingNames) return 0;
    // Points at the first 32-character row; the caller reads routingChoices rows from there.
    if (names) *names = routingNames[0];
    return routingChoices;
}

// While base parameters exist, this call itself does nothing; randomizing then goes through the
// Randomize trigger in parameterChanged.
void QV_CircuitObject::randomize(float amount)
{
    // Randomize reaches the modules inside, never the switches or the routing.
    if (baseParamCount == 0) QV_AudioObject::randomize(amount);
}

void QV_CircuitObject::parameterChanged(int32_t* localPtr, float* value, float* extra)
{
    (void)extra;
    if (!localPtr) return;
    const int32_t local = *localPtr;
    const float v = value ? *value : 0.0f;
    if (local < baseParamCount) {
        // Only a nonzero Randomize value acts; the amount comes from the Random parameter, or 10
        // when there is no parameter block.
        if (local == k_paramRandomize && v != 0.0f) {
            QV_STD::debugPrint("randomizing...\n");
            const float amount = params() ? params()->random : 10.0f;
            if (QV_AudioObject* c = firstChildModule()) c->randomizeAll(amount);
            randomize(amount);
        }
        return;
    }
    if (local == routingParam()) {
        // Rounded to the nearest choice: 1.4 gives 1, 1.6 gives 2.
        if (owner) owner->connectModules(this, static_cast<int32_t>(std::floor(v + 0.5f)));
        return;
    }
    // The sync trigger needs no reaction here; its value is only stored.
    if (hasSyncTrigger && local == syncTriggerIndex) return;
    const int32_t s = local - firstSwitchParam();
    QV_CircuitParams* p = params();
    if (s < 0 || s >= switchCount || !p || !p->switches) {
        QV_STD::debugPrint("FATAL ERROR: QV_CircuitObject got bypass info for non-existing Module\n");
        return;
    }
    // Any value that rounds to nonzero turns the switch on: 0.4 gives 0, 0.5 gives 1.
    const int32_t d = std::floor(v + 0.5f) != 0.0f ? 1 : 0;
    QV_CircuitEntry* entry = &p->entries[p->switches[s].entryIndex];
    // An unchanged state returns early, so a repeated value does not restart the fade.
    if ((entry->flags & k_entryEnabled) == d) return;
    switchEntry(entry, d);

    // Modules linked to the switched one follow its new state; the first entry and unlisted
    // modules are skipped.
    QV_AudioObject** linked = nullptr;
    const int32_t count = entry->module ? entry->module->getLinkedModules(&linked) : 0;
    for (int32_t i = 0; i < count && linked; ++i) {
        QV_CircuitEntry* e = findEntry(linked[i]);
        if (!e || e == &p->entries[0]) continue;
        if ((e->flags & k_entryEnabled) != d) switchEntry(e, d);
    }
}

void QV_CircuitObject::switchEntry(QV_CircuitEntry* entry, int32_t d)
{
    // Mirroring the count-down lets a reversal mid-fade continue from the
    // gain reached so far.
    const int32_t r = entry->fadeCount();
    // The new count mirrors what is left (k_fadeBlocks - r), so a fresh switch starts a full fade;
    // the enabled bit becomes d and all other flag bits are kept.
    entry->flags = ((k_fadeBlocks - r) << k_entryFadeShift) | (entry->flags & ~(k_entryEnabled | k_entryFadeMask)) | d;
    // Turning on resets the module before its fade-in is first processed.
    if (d == 1 && entry->module) entry->module->reset();
}

QV_CircuitEntry* QV_CircuitObject::findEntry(const QV_AudioObject* m) const
{
    QV_CircuitParams* p = params();
    if (!p || !p->entries || !m) return nullptr;
    // Linear search; with a module in several entries, as in split mode, the first match is
    // returned.
    for (int32_t i = 0; i < p->entryCount; ++i)
        if (p->entries[i].module == m) return &p->entries[i];
    return nullptr;
}

void QV_CircuitObject::getModSourceName(int32_t n, QV_ModSourceRecord* record)
{
    if (!record) return;
    // Sources 0 to 3 get fixed controller names; any other index is named after the circuit plus
    // the index, such as "<name> 5".
    static const char* const names[4] = {"ModWheel", "PitchWheel", "BreathCtrl", "Expression"};
    static const uint32_t flags[4] = {0x60000, 0x50001, 0x70000, 0x70000};
    if (n >= 0 && n < 4) {
        QV_STD::copyText(record->name, sizeof(record->name), names[n]);
        record->flags = flags[n];
    } else {
        char text[64];
        std::snprintf(text, sizeof(text), "%s %d", name, n);
        QV_STD::copyText(record->name, sizeof(record->name), text);
        record->flags = 0xA0000;
    }
    record->bufferCount = 1;
}

// ---------------------------------------------------------------------------
// Order and routing
// ---------------------------------------------------------------------------

void QV_CircuitObject::setOrderCount(int32_t n)
{
    QV_CircuitParams* p = params();
    if (!p) return;
    // Clamped to 0..entryCount; setting 0 and then calling setModule repeatedly rebuilds the order
    // from scratch.
    if (n < 0) n = 0;
    if (n > p->entryCount) n = p->entryCount;
    p->orderLength = n;
}

void QV_CircuitObject::setModule(const char* fullName, int32_t inputBuffer, int32_t outputBuffer)
{
    QV_CircuitParams* p = params();
    QV_AudioObject* first = firstChildModule();
    QV_AudioObject* child = first ? first->findByFullName(fullName) : nullptr;
    QV_CircuitEntry* entry = child ? findEntry(child) : nullptr;
    // Fails when the name resolves to no entry or the order list is already full.
    if (!p || !entry || p->orderLength >= p->entryCount) {
        QV_STD::debugPrint("QV_CircuitObject::setModule( '%s' ) failed\n", fullName ? fullName : "");
        return;
    }
    // Appends the entry's index and overwrites its buffer indices, so the same entry can appear in
    // the order more than once.
    p->orderList[p->orderLength++] = static_cast<int32_t>(entry - p->entries);
    entry->inputBuffer = static_cast<uint8_t>(inputBuffer);
    entry->outputBuffer = static_cast<uint8_t>(outputBuffer);
}

void QV_CircuitObject::setProcessChoice(int32_t n) { processChoice = static_cast<uint32_t>(n); }

QV_HOT_PATH QV_ProcessFunction QV_CircuitObject::getProcessFunction(QV_ProcessBlock*)
{
    // Nonzero choice selects processOrder with its ramp modes; zero selects processOrderSimple.
    return processChoice ? &QV_CircuitObject::processOrder : &QV_CircuitObject::processOrderSimple;
}

bool QV_CircuitObject::isEnabled(int32_t index)
{
    QV_AudioObject* parentM = parentModule();
    // A disabled parent disables everything inside; index 0 or this circuit's own index reports
    // only the parent's answer.
    const bool r = parentM ? parentM->isEnabled(moduleIndex) : true;
    if (!r || index == 0 || index == moduleIndex) return r;
    QV_CircuitParams* p = params();
    if (!p || !p->entries) return false;
    // Only entries in the active order count; a module outside it reports disabled.
    for (int32_t i = 0; i < p->orderLength; ++i) {
        const QV_CircuitEntry& e = p->entries[p->orderList[i]];
        if (e.module && e.module->getModuleIndex() == index) return (e.flags & k_entryEnabled) != 0;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Messages and MIDI
// ---------------------------------------------------------------------------

void QV_CircuitObject::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // Refreshes the process function of every entry, or, when data is given, only of entries whose
    // parameter block is that data; the message is always passed on.
    if (message == k_msgNotifyEditor) {
        QV_CircuitParams* p = params();
        if (p && p->entries)
            for (int32_t i = 0; i < p->entryCount; ++i) {
                QV_CircuitEntry& e = p->entries[i];
                if (e.module && (!data || e.parameterBlock == data))
                    e.process = e.module->getProcessFunction(processContext);
            }
    }
    // Message 19 (observer registration): no observer interface exists in
    // this system, so none is ever kept.
    QV_AudioObject::receiveMessage(sender, message, value, data);
}

void QV_CircuitObject::receiveMidiEvent(int32_t type, int32_t, float value1, float value2, int32_t)
{
    QV_CircuitVoiceData* vd = circuitVoice();
    if (!vd) return;
    int c = -1;
    // Type 1 maps controller numbers 2 and 11 to breath and expression; types 2 and 3 map to pitch
    // wheel and mod wheel; anything else is ignored.
    if (type == 1) {
        if (value1 == 2.0f)
            c = k_ctlBreath;
        else if (value1 == 11.0f)
            c = k_ctlExpression;
    } else if (type == 2) {
        c = k_ctlPitchWheel;
    } else if (type == 3) {
        c = k_ctlModWheel;
    }
    if (c < 0) return;
    vd->target[c] = value2;
    // Zeroing the step makes the next ramp compute a fresh one towards the new target.
    vd->step[c] = 0.0f;
}

// ---------------------------------------------------------------------------
// Processing
// ---------------------------------------------------------------------------

QV_HOT_PATH void* QV_CircuitObject::observeModule(QV_AudioObject*) { return nullptr; }
// Empty, and unreached, since observeModule always returns nullptr.
void QV_CircuitObject::notifyObservers(QV_AudioObject*, void*) {}

QV_HOT_PATH void QV_CircuitObject::rampControllers(int32_t start, int32_t count, QV_ProcessBlock* pb)
{
    QV_CircuitVoiceData* vd = circuitVoice();
    if (!vd || count <= 0) return;
    // The ramp mode is read with a relaxed atomic load, since another thread may change the
    // preference.
    const int32_t mode = std::atomic_ref<int32_t>(pb->preference4).load(std::memory_order_relaxed);
    const float v = pb->secondsPerSampleF;
    // Each block holds four modulation values, so blocks 2 to 4 (start 2, count 3) fill indices 8
    // to 19, with 12 values.
    const int32_t first = start * 4, last = (start + count) * 4;
    const float values = static_cast<float>(4 * count);
    for (int c = 0; c < 4; ++c) {
        const float a = vd->target[c];
        float b = vd->current[c];
        float s = vd->step[c];
        const float d = a - b;
        // Differences below the threshold snap straight to the target with no step.
        if (d == 0.0f || std::fabs(d) < k_rampThreshold) {
            b = a;
            s = 0.0f;
        } else if (mode == 2) {
            float half = (1.05f - std::fabs(d)) * 0.5f;
            float divisor = half * half;
            if (divisor < k_minSmoothDivisor) divisor = k_minSmoothDivisor;
            const float e = 12.0f * v * d / divisor;
            if (!(std::fabs(s) >= std::fabs(e))) s = e;
            const float end = b + values * s;
            if ((d > 0.0f && end > a) || (d < 0.0f && end < a)) {
                s = 0.0f;
                b = a;
            }
        } else if (mode == 1) {
            // Mode 1 covers 30% of the remaining distance per chunk: d = 1 over 8 values gives
            // 0.0375 per value.
            s = 0.3f * d / values;
        } else {
            // Any other mode reaches the target exactly by the end of the chunk.
            s = d / values;
        }

        float* buf = (pb->modBuffers && firstModBuffer > 0) ? qvModBuffer(pb, firstModBuffer + c) : nullptr;
        if (s != 0.0f) {
            float x = b;
            for (int32_t i = first; i < last; ++i) {
                x += s;
                if (buf) buf[i] = x;
            }
            // Ending within the threshold of the target snaps to it and stops the ramp.
            if (std::fabs(a - x) < k_rampThreshold) {
                b = a;
                s = 0.0f;
            } else {
                b = x;
            }
        } else if (buf) {
            // A settled controller still fills its range with the constant value.
            for (int32_t i = first; i < last; ++i) buf[i] = b;
        }
        vd->current[c] = b;
        vd->step[c] = s;
        // Modulation-buffer index 0 or below means no buffers are assigned to this circuit.
        if (pb->latestModValues && firstModBuffer > 0) pb->latestModValues[firstModBuffer + c] = b;
    }
}

QV_HOT_PATH void QV_CircuitObject::rampControllersSimple(int32_t start, int32_t count, QV_ProcessBlock* pb)
{
    QV_CircuitVoiceData* vd = circuitVoice();
    if (!vd || count <= 0) return;
    const float v = pb->secondsPerSampleF;
    const int32_t first = start * 4, last = (start + count) * 4;
    const float values = static_cast<float>(4 * count);
    for (int c = 0; c < 4; ++c) {
        const float a = vd->target[c];
        float b = vd->current[c];
        // An exactly reached controller is skipped, leaving its buffer range untouched.
        if (a == b) continue;
        float s = vd->step[c];
        const float d = a - b;
        // A step is computed only when none is running and is then kept until the target is
        // reached; an overshooting step jumps to the target and fills with it.
        if (s == 0.0f) {
            float half = (1.05f - std::fabs(d)) * 0.5f;
            float divisor = half * half;
            if (divisor < k_minSmoothDivisor) divisor = k_minSmoothDivisor;
            s = 12.0f * v * d / divisor;
        }
        const float end = b + values * s;
        if ((d > 0.0f && end > a) || (d < 0.0f && end < a)) {
            s = 0.0f;
            b = a;
        }
        float* buf = (pb->modBuffers && firstModBuffer > 0) ? qvModBuffer(pb, firstModBuffer + c) : nullptr;
        float x = b;
        for (int32_t i = first; i < last; ++i) {
            x += s;
            if (buf) buf[i] = x;
        }
        vd->current[c] = x;
        vd->step[c] = s;
    }
}

QV_HOT_PATH void QV_CircuitObject::applyMatrix(int32_t start, int32_t count, QV_ProcessBlock* pb)
{
    const int32_t m = pb->numMatrixSlots;
    if (m <= 0 || !pb->matrixSlots || !pb->matrixApplyCount || !pb->matrixApplyList || circuitIndex < 0 ||
        circuitIndex >= pb->numIndexedModules || !pb->modBuffers)
        return;
    // Only the range's last modulation value is used: start 2, count 3 gives index 19.
    const int32_t i = (start + count) * 4 - 1;
    const int32_t n = pb->matrixApplyCount[circuitIndex];
    const int32_t* list = pb->matrixApplyList + static_cast<ptrdiff_t>(circuitIndex) * m;
    for (int32_t k = 0; k < n && k < m; ++k) {
        const int32_t j = list[k];
        if (j < 0 || j >= m) continue;
        QV_MatrixSlot& slot = pb->matrixSlots[j];
        // Slots without a target or with an out-of-range source are skipped; a via source index of
        // 0 or below means none.
        if (!slot.targetValue || slot.source < 0 || slot.source >= pb->numModBuffers) continue;
        const float base = *slot.targetValue;
        slot.saved = base;
        const bool hasVia = slot.viaSource > 0 && slot.viaSource < pb->numModBuffers;
        const float via = hasVia ? slot.viaDepth * 0.01f : 0.0f;
        const float viaValue = hasVia ? qvModBuffer(pb, slot.viaSource)[i] : 0.0f;
        const float src = qvModBuffer(pb, slot.source)[i];
        // With via depth 50%, value = base + depthScale · depth · (0.5 + 0.5 · viaValue) · src; a
        // via value of 1 gives full depth.
        float value = base + slot.depthScale * slot.depth * (1.0f - via + via * viaValue) * src;
        if (value > slot.maxValue) value = slot.maxValue;
        // Written negated so a NaN result also falls back to the minimum.
        if (!(value >= slot.minValue)) value = slot.minValue;
        *slot.targetValue = value;
        // The original, the written value and the marked bit let restoreMatrix undo only its own
        // write.
        slot.written = value;
        slot.marked = 1;
    }
}

QV_HOT_PATH void QV_CircuitObject::restoreMatrix(QV_ProcessBlock* pb)
{
    const int32_t m = pb->numMatrixSlots;
    if (m <= 0 || !pb->matrixSlots || !pb->matrixRestoreCount || !pb->matrixRestoreList || circuitIndex < 0 ||
        circuitIndex >= pb->numIndexedModules)
        return;
    const int32_t n = pb->matrixRestoreCount[circuitIndex];
    const int32_t* list = pb->matrixRestoreList + static_cast<ptrdiff_t>(circuitIndex) * m;
    // Walking in reverse means that when several slots share a target, the earliest saved value is
    // restored last.
    for (int32_t k = (n < m ? n : m) - 1; k >= 0; --k) {
        const int32_t j = list[k];
        if (j < 0 || j >= m) continue;
        QV_MatrixSlot& slot = pb->matrixSlots[j];
        // A target changed since applyMatrix wrote it keeps the new value instead of being
        // restored.
        if (slot.marked && slot.targetValue && *slot.targetValue == slot.written) *slot.targetValue = slot.saved;
        slot.marked = 0;
    }
}


namespace {

// The range's last value of each of a module's modulation sources.
QV_HOT_PATH void publishModValues(int32_t start, int32_t count, QV_AudioObject* m, QV_ProcessBlock* pb)
{
    // Skipped when the module has no assigned first source (index 0 or below) or the block lacks
    // buffers.
    const int32_t sources = m->getNumModSources();
    const int32_t firstSource = m->getFirstModSource();
    if (pb->latestModValues && pb->modBuffers && firstSource > 0) {
        const int32_t idx = (start + count) * 4 - 1;
        for (int32_t n = 0; n < sources; ++n)
            pb->latestModValues[firstSource + n] = qvModBuffer(pb, firstSource + n)[idx];
    }
}

} // namespace

QV_HOT_PATH void QV_CircuitObject::runEntries(int32_t start, int32_t count, QV_CircuitEntry* own, QV_ProcessBlock* pb)
{
    QV_CircuitParams* p = params();
    if (!p || !p->entries) return;
    // Runs entries in order-list order; adjacent entries sharing a process function are offered to
    // runPair, and on success both are consumed.
    for (int32_t i = 0; i < p->orderLength; ++i) {
        QV_CircuitEntry* e = &p->entries[p->orderList[i]];
        // Each entry takes the inherited byte of the circuit's own entry before it runs.
        if (own) e->inheritedByte = own->inheritedByte;
        if (i + 1 < p->orderLength) {
            QV_CircuitEntry* next = &p->entries[p->orderList[i + 1]];
            if (next->process == e->process && runPair(start, count, e, next, own, pb)) {
                ++i;
                continue;
            }
        }
        // Also the fallback when runPair declines: only the first runs here, the second in the
        // next pass.
        runModule(start, count, e, pb);
    }
}

QV_HOT_PATH bool QV_CircuitObject::runPair(int32_t start, int32_t count, QV_CircuitEntry* first,
                                           QV_CircuitEntry* second, QV_CircuitEntry* own, QV_ProcessBlock* pb)
{
    // Two running entries of one block function, neither fading nor watched.
    if (first->process == nullptr || first->process != second->process || !first->module || !second->module)
        return false;
    if ((first->flags & k_entryEnabled) == 0 || (second->flags & k_entryEnabled) == 0) return false;
    if (first->fadeCount() != 0 || second->fadeCount() != 0) return false;
    const QV_PairProcessFunction pair = first->module->getPairProcessFunction(first->process);
    if (pair == nullptr || pair != second->module->getPairProcessFunction(second->process)) return false;
    if (observeModule(first->module) != nullptr || observeModule(second->module) != nullptr) return false;
    if (own) second->inheritedByte = own->inheritedByte;
    // The pair function may decline, and then both entries run singly.
    if (!pair(start, count, first, second, pb)) return false;
    publishModValues(start, count, first->module, pb);
    publishModValues(start, count, second->module, pb);
    return true;
}


// Only a circuit hands out these two functions, and only for its own entry,
// so the entry's module is that circuit: no run-time type check per chunk.
QV_HOT_PATH void QV_CircuitObject::processOrder(int32_t* start, int32_t* count, QV_CircuitEntry* entry,
                                                QV_ProcessBlock* pb)
{
    QV_CircuitObject* self = entry ? static_cast<QV_CircuitObject*>(entry->module) : nullptr;
    if (!self || !pb) return;
    if (QV_CircuitVoiceData* vd = self->circuitVoice()) {
        // Recorded before the ramps so modules run in this chunk can read the current range.
        vd->blockCount = *count;
        vd->startBlock = *start;
    }
    // The matrix is applied after the ramps, which write the modulation values it reads, before
    // entries read their targets, and restored after all of them have run.
    self->rampControllers(*start, *count, pb);
    self->applyMatrix(*start, *count, pb);
    self->runEntries(*start, *count, entry, pb);
    self->restoreMatrix(pb);
}

QV_HOT_PATH void QV_CircuitObject::processOrderSimple(int32_t* start, int32_t* count, QV_CircuitEntry* entry,
                                                      QV_ProcessBlock* pb)
{
    QV_CircuitObject* self = entry ? static_cast<QV_CircuitObject*>(entry->module) : nullptr;
    if (!self || !pb) return;
    // Besides the markers around it, differs from processOrder only in the ramp used and in not
    // recording the range in voice data.
    self->processMarker("in", entry, pb);
    self->rampControllersSimple(*start, *count, pb);
    self->applyMatrix(*start, *count, pb);
    self->runEntries(*start, *count, entry, pb);
    self->restoreMatrix(pb);
    self->processMarker("out", entry, pb);
}

QV_HOT_PATH void QV_CircuitObject::runModule(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    QV_AudioObject* m = entry->module;
    if (!m) return;
    const bool enabled = (entry->flags & k_entryEnabled) != 0;
    void* obs = enabled ? observeModule(m) : nullptr;
    // A fading entry is crossfaded whether or not it is enabled; a disabled, settled entry skips
    // processing but still publishes its modulation values.
    if (entry->fadeCount() != 0) {
        processCrossfade(start, count, entry, pb);
    } else if (enabled && entry->process) {
        int32_t s = start, n = count;
        entry->process(&s, &n, entry, pb);
    }
    publishModValues(start, count, m, pb);
    if (obs) notifyObservers(m, obs);
}

QV_HOT_PATH void QV_CircuitObject::processCrossfade(int32_t start, int32_t count, QV_CircuitEntry* entry,
                                                    QV_ProcessBlock* pb)
{
    QV_AudioObject* m = entry->module;
    const int32_t r = entry->fadeCount();
    const int32_t k = m->getNumChannels();
    // The dry input is saved in scratch buffers, or in the aux buffers when no scratch exists.
    float* scratch = pb->scratchBuffers ? pb->scratchBuffers : pb->auxBuffers;
    const int32_t f0 = start * k_blockFrames;
    const int32_t frames = count * k_blockFrames;
    // Without buffers the module still runs and the fade count still advances, only the blend is
    // skipped.
    const bool haveAudio = pb->audioBuffers && scratch && frames > 0;

    if (haveAudio)
        for (int32_t i = 0; i < k; ++i)
            std::memcpy(scratch + static_cast<ptrdiff_t>(i) * k_bufferFrames + f0,
                        qvAudioBuffer(pb, entry->inputBuffer + i) + f0, sizeof(float) * static_cast<size_t>(frames));

    if (entry->process) {
        int32_t s = start, n = count;
        entry->process(&s, &n, entry, pb);
    }

    // The count never goes below zero: r = 3 with count 4 gives 0, and the ramp then covers only
    // the r blocks left.
    const int32_t rNext = r - count > 0 ? r - count : 0;
    const float e = static_cast<float>(r) / static_cast<float>(k_fadeBlocks);
    // perFrame assumes 16 frames per block, so gain moves by (r - rNext) / k_fadeBlocks across the
    // range when k_blockFrames is 16.
    const float step = (static_cast<float>(rNext) / static_cast<float>(k_fadeBlocks) - e) * perFrame(count);
    const bool enabled = (entry->flags & k_entryEnabled) != 0;
    // Fading in starts at 1 - r/k_fadeBlocks and rises; fading out starts at r/k_fadeBlocks and
    // falls, both reaching their end values at a count of 0.
    float g = enabled ? 1.0f - e : e;
    const float delta = enabled ? -step : step;

    if (haveAudio) {
        for (int32_t f = f0; f < f0 + frames; ++f) {
            for (int32_t i = 0; i < k; ++i) {
                float* out = qvAudioBuffer(pb, entry->outputBuffer + i);
                const float dry = scratch[static_cast<ptrdiff_t>(i) * k_bufferFrames + f];
                // Blends wet into dry: gain 0 gives the saved input, gain 1 the module's output.
                out[f] = (out[f] - dry) * g + dry;
            }
            g += delta;
        }
    }
    // Once the count reaches 0 the fade is over, and runModule then acts on the enabled bit alone.
    entry->flags = (entry->flags & ~k_entryFadeMask) | (rNext << k_entryFadeShift);
}
