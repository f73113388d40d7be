/*
 * The base behaviour of every audio module in the engine's module tree. Set-up arrives as numbered
 * broadcasts through receiveMessage. Counting messages hand each module a running total in data;
 * the module keeps the current total as its own first index and advances it by its count, so
 * sources, buffers, module indices and circuits are numbered in broadcast order, and later table
 * messages write into arrays at those indices. Processing memory, parameter numbering, reset,
 * randomize and the look-ups are recursive walks over a node, its child modules and its later
 * siblings, and memory walks advance shared cursors through one allocation, repeating a child
 * subtree once per child voice. The flag word is read and changed atomically, and view holds are
 * counted under one lock shared by every module.
 */
#include "module/QV_AudioObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/QV_STD.h"
#include "module/QV_ModuleOwner.h"
#include "core/QV_HotPath.h"

namespace {

// Byte size of each text buffer made by storeText for textA and textB; since the copy is always
// terminated, at most 127 characters of a text are kept.
constexpr int k_textBufferSize = 128;

// A null link or a tree node that is not an audio module gives null, so the first-child,
// next-sibling and parent walks below stop at such a node.
QV_AudioObject* asModule(QV_Tree* node) { return node ? dynamic_cast<QV_AudioObject*>(node) : nullptr; }

// The long name: the text after the first ':' and the blank behind it; the
// whole name when there is no ':'.
const char* longNameOf(const char* fullName)
{
    const char* colon = std::strchr(fullName, ':');
    if (!colon) return fullName;
    const char* p = colon + 1;
    // Only one blank is skipped: "OSC1: Saw" and "OSC1:Saw" both give "Saw", while "A:  B" gives "
    // B".
    if (*p == ' ') ++p;
    return p;
}

// The buffer is made on first use, 16-byte aligned, and reused for every later text; the module
// owns it and frees it in its destructor. When the allocation fails, the text is dropped and the
// pointer stays null.
void storeText(char*& buffer, const void* data)
{
    if (!buffer) {
        buffer = static_cast<char*>(QV_MALLOC(k_textBufferSize, 16));
        if (!buffer) return;
        buffer[0] = 0;
    }
    // Outside text: bounded to the buffer, always terminated.
    QV_STD::copyText(buffer, k_textBufferSize, static_cast<const char*>(data));
}

} // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

QV_AudioObject::QV_AudioObject(QV_ModuleOwner* owner_, const char* name_) : owner(owner_)
{
    // The default flag is set first; setupCounts then ORs its flags into this word, so flags from
    // later calls add to it rather than replace it.
    messageMask = k_moduleDefault;
    // A null or empty name becomes "untitled", and the copy is bounded to the 32-byte field.
    QV_STD::copyText(name, sizeof(name), (name_ && name_[0]) ? name_ : "untitled");
    int i = 0;
    // shortName takes at most the first 7 characters before any ':', and the memset zero-fills the
    // rest, so the 8-byte field always ends in a terminator. Example: "Filter1: Lowpass" gives
    // "Filter1", and "Envelope" gives "Envelop".
    for (; i < 7 && name[i] && name[i] != ':'; ++i) shortName[i] = name[i];
    std::memset(shortName + i, 0, sizeof(shortName) - static_cast<size_t>(i));
}

QV_AudioObject::~QV_AudioObject()
{
    if (textA) QV_FREE(textA);
    if (textB) QV_FREE(textB);
    textA = textB = nullptr;
    // The shared record is counted: the module that created it and each module attached to it hold
    // one reference. Only the module that drops the count to zero frees the data and the record;
    // any other module just lets go of its pointer.
    if (sharedMemory) {
        QV_SharedMemoryRecord* rec = sharedMemory;
        sharedMemory = nullptr;
        if (--rec->refCount <= 0) {
            QV_STD::debugPrint("%s deletes sharedMemoryRec of size %d", name, rec->size);
            if (rec->data) QV_FREE(rec->data);
            QV_FREE(rec);
        }
    }
}

void QV_AudioObject::setupCounts(int32_t flags, int32_t numParameters_, int32_t numChannels_, int32_t numModSources_,
                                 int32_t numModBuffers_)
{
    // Flags are only ORed in, never cleared, while each of the four counts takes the value of the
    // latest call.
    messageMask |= flags;
    numParameters = numParameters_;
    numChannels = numChannels_;
    numModSources = numModSources_;
    numModBuffers = numModBuffers_;
}

const char* QV_AudioObject::getName() const { return name; }

void QV_AudioObject::addChild(QV_Tree* child)
{
    QV_Tree::addChild(child);
    // A child module takes this node's group as it is at the time of adding. setGroup changes only
    // its own node, so children added earlier keep the group they were given.
    if (QV_AudioObject* m = asModule(child)) m->setGroup(group);
}

QV_AudioObject* QV_AudioObject::firstChildModule() const { return asModule(firstChild); }
QV_AudioObject* QV_AudioObject::nextSiblingModule() const { return asModule(nextSibling); }
QV_AudioObject* QV_AudioObject::parentModule() const { return asModule(parent); }

// ---------------------------------------------------------------------------
// Set-up broadcasts
// ---------------------------------------------------------------------------

void QV_AudioObject::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // Every message, handled here or not, is passed on to QV_Tree::receiveMessage after the
    // switch, so the module's own handling always comes before the base handling.
    switch (message) {
    case k_msgInterCom:
        // Only a sender that is a QV_InterComSender delivers a subject and text; message 2 from
        // any other sender is ignored here.
        if (QV_InterComSender* com = dynamic_cast<QV_InterComSender*>(sender))
            receiveCom(com->getSubject(), com->getText());
        break;
    case k_msgModuleEntries:
        if (data) {
            // data is the whole entry array indexed by moduleIndex, so message 7 must have
            // numbered the modules before this message is sent.
            QV_ModuleEntry& e = static_cast<QV_ModuleEntry*>(data)[moduleIndex];
            e.moduleIndex = moduleIndex;
            bool colon = false;
            int i = 0;
            // Copies up to 8 characters that come before a ':' and writes a terminator behind each
            // copied character while there is room. Example: "LFO1: Rate" gives "LFO1", finds the
            // colon and gives the long name "Rate".
            for (; i < 8 && name[i]; ++i) {
                if (name[i] == ':') {
                    colon = true;
                    break;
                }
                e.shortName[i] = name[i];
                if (i + 1 < 8) e.shortName[i + 1] = 0;
            }
            // A name that starts with ':' leaves the short name empty.
            if (i == 0) e.shortName[0] = 0;
            // When no colon turns up within the first 8 characters, the long name is the whole
            // name, any later colon included.
            QV_STD::copyText(e.longName, sizeof(e.longName), colon ? longNameOf(name) : name);
            e.group = group;
        }
        break;
    case k_msgCountModSources:
        // data points at a running total: the module keeps the current total as its first source
        // and advances the total by its count. Example: with a total of 0, a module with 3 sources
        // gets 0 and leaves 3 for the next one. A module without sources leaves both untouched.
        if (numModSources && data) {
            firstModSource = *static_cast<int32_t*>(data);
            *static_cast<int32_t*>(data) += numModSources;
        }
        break;
    case k_msgCountModBuffers:
        // The same counting scheme, for mod buffers; isEnabled later maps firstModBuffer onto the
        // usage bits.
        if (numModBuffers && data) {
            firstModBuffer = *static_cast<int32_t*>(data);
            *static_cast<int32_t*>(data) += numModBuffers;
        }
        break;
    case k_msgModSourceNames:
        if (data) {
            QV_ModSourceRecord* table = static_cast<QV_ModSourceRecord*>(data);
            // Fills the slots this module reserved with message 4, so message 4 must come first
            // for firstModSource to be valid.
            for (int32_t n = 0; n < numModSources; ++n) getModSourceName(n, &table[firstModSource + n]);
        }
        break;
    case k_msgModuleIndex:
        if (data) {
            // Gives each module in turn the next consecutive index.
            moduleIndex = *static_cast<int32_t*>(data);
            *static_cast<int32_t*>(data) += 1;
        }
        break;
    case k_msgModuleTable:
        if (data) static_cast<QV_AudioObject**>(data)[moduleIndex] = this;
        break;
    case k_msgTextA: storeText(textA, data); break;
    case k_msgTextB: storeText(textB, data); break;
    case k_msgCountCircuits:
        // Only circuit modules take a circuit index; all others keep -1, which message 18 uses to
        // skip them.
        if ((flagWord() & k_moduleCircuit) && data) {
            circuitIndex = *static_cast<int32_t*>(data);
            *static_cast<int32_t*>(data) += 1;
        }
        break;
    case k_msgCircuitTable:
        // Maps circuit index to module index, so messages 7 and 17 must both come first.
        if (circuitIndex >= 0 && data) static_cast<int32_t*>(data)[circuitIndex] = moduleIndex;
        break;
    case k_msgDiagnostics: printDiagnostics(data); break;
    default: break;
    }
    QV_Tree::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Simple operations
// ---------------------------------------------------------------------------

QV_HOT_PATH void QV_AudioObject::processMarker(const char*, QV_CircuitEntry*, QV_ProcessBlock*) {}
void QV_AudioObject::initializeModule() {}

void QV_AudioObject::setPublishOrderFloor(uint32_t value)
{
    publishOrderFloor = value;
    // Passes the value down the first-child chain only: each first child recurses to its own first
    // child, and no sibling is visited.
    if (QV_AudioObject* c = firstChildModule()) c->setPublishOrderFloor(value);
}

uint32_t QV_AudioObject::getPublishOrderFloor() { return publishOrderFloor; }
void QV_AudioObject::voicesChanged() {}
const params_Info* QV_AudioObject::getParameterInfo(int32_t) { return nullptr; }

int32_t QV_AudioObject::getValueNames(int32_t, const char** names)
{
    // The base has no value names: it clears *names when given a place to store it and reports
    // zero names.
    if (names) *names = nullptr;
    return 0;
}

void* QV_AudioObject::getParameterPointer(int32_t) { return nullptr; }

// An int-typed parameter is stored as an int32 and converted; every other parameter, including one
// without info, is read as a float. With no parameter pointer the value is 0.
float QV_AudioObject::getParameterAsValue(int32_t local)
{
    void* p = getParameterPointer(local);
    if (!p) return 0.0f;
    const params_Info* info = getParameterInfo(local);
    if (info && info->type == k_int) return static_cast<float>(*static_cast<int32_t*>(p));
    return *static_cast<float*>(p);
}

void* QV_AudioObject::getParameterData(int32_t) { return nullptr; }
void QV_AudioObject::parameterChanged(int32_t*, float*, float*) {}
void QV_AudioObject::complexParameterChanged(int32_t*, void*) {}

void QV_AudioObject::setParameter(int32_t local, float value, bool notifyHost)
{
    // Local numbers are offset by firstParameterIndex into the owner's numbering. The host is
    // called, with code 1 and the owner-wide number, only when notifyHost is set.
    if (!owner) return;
    owner->setParameter(firstParameterIndex + local, value, false);
    if (notifyHost) owner->callHost(1, firstParameterIndex + local);
}

float QV_AudioObject::getParameterValue(int32_t local)
{
    return owner ? owner->getParameterValue(firstParameterIndex + local, false) : 0.0f;
}

void* QV_AudioObject::createScriptMethod(const char*) { return nullptr; }
bool QV_AudioObject::writeScriptProperty(const char*, float) { return false; }
bool QV_AudioObject::readScriptProperty(const char*, float*) { return false; }
bool QV_AudioObject::callScriptMethod(void*, float*, int32_t, float*) { return false; }
int32_t QV_AudioObject::getFirstParameterIndex() { return firstParameterIndex; }
void QV_AudioObject::voiceEvent(int32_t*, int32_t*, float, float) {}

void QV_AudioObject::setSideChain(int32_t index) { QV_STD::debugPrint("%s SideChain: %d\n", name, index); }

void QV_AudioObject::callProcess(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    // The base block function reads start and count through their pointers and forwards them to
    // the entry module's virtual process, so a module that overrides only process still runs. An
    // entry without a module does nothing.
    if (entry && entry->module) entry->module->process(*start, *count, entry, pb);
}

// Every module gets callProcess unless it overrides this; the process block argument is not read.
QV_ProcessFunction QV_AudioObject::getProcessFunction(QV_ProcessBlock*) { return &QV_AudioObject::callProcess; }

QV_HOT_PATH QV_LaneProcessFunction QV_AudioObject::getLaneProcessFunction(QV_ProcessFunction) { return nullptr; }
QV_HOT_PATH QV_PairProcessFunction QV_AudioObject::getPairProcessFunction(QV_ProcessFunction) { return nullptr; }
void QV_AudioObject::process(int32_t, int32_t, QV_CircuitEntry*, QV_ProcessBlock*) {}
bool QV_AudioObject::isVoiceShared() { return false; }
bool QV_AudioObject::reserved1() { return true; }
void QV_AudioObject::reset() {}
QV_HOT_PATH int32_t QV_AudioObject::getNumModSources() { return numModSources; }
QV_HOT_PATH int32_t QV_AudioObject::getFirstModSource() { return firstModSource; }

void QV_AudioObject::getModSourceName(int32_t n, QV_ModSourceRecord* record)
{
    if (!record) return;
    const char* longName = longNameOf(name);
    // With one source the record gets the long name; with several, each source gets the long name
    // and its number. Example: "LFO1: Rate" with 2 sources gives "Rate 0" and "Rate 1", each cut
    // to the 24-byte field.
    if (numModSources <= 1)
        QV_STD::copyText(record->name, sizeof(record->name), longName);
    else {
        char text[64];
        std::snprintf(text, sizeof(text), "%s %d", longName, n);
        QV_STD::copyText(record->name, sizeof(record->name), text);
    }
    record->flags = 0xA0000;
    record->bufferCount = 1;
}

int32_t QV_AudioObject::reserved2() { return 0; }
int32_t QV_AudioObject::reserved3() { return 0; }
void QV_AudioObject::setGroup(int32_t group_) { group = group_; }
int32_t QV_AudioObject::getGroup() { return group; }

int32_t QV_AudioObject::setActive(bool active)
{
    // Activations are counted, so matching on and off calls bring the count back to where it
    // began; the return value is the step just applied.
    activationCount += active ? 1 : -1;
    return active ? 1 : -1;
}

bool QV_AudioObject::isActive()
{
    QV_AudioObject* child = firstChildModule();
    // A module without child modules, or a circuit module, answers by its own count alone.
    if (!child || (flagWord() & k_moduleCircuit)) return activationCount != 0;
    // The walk follows raw sibling links, so a non-module node between modules is skipped instead
    // of ending the walk; any active child module makes this one active.
    for (QV_Tree* c = firstChild; c; c = c->nextSibling)
        if (QV_AudioObject* m = asModule(c); m && m->isActive()) return true;
    return activationCount != 0;
}

bool QV_AudioObject::reserved4() { return true; }

void QV_AudioObject::printDiagnostics(void*)
{
    static const char dashes[] = "--------------------------------------------------------------------";
    static_assert(sizeof(dashes) == 69);
    QV_STD::debugPrint("\n%s\n", dashes);
    QV_STD::debugPrint("DataDiagnostics Object %s:\n", name);
    QV_STD::debugPrint("%s\n\n", dashes);
}

void QV_AudioObject::setTestPointer(float* address) { testPointer = address; }

void QV_AudioObject::printTestValue(const char* text)
{
    // An unset pointer is always reported, a set one only while its value is non-zero, so a quiet
    // test point prints nothing.
    if (!testPointer)
        QV_STD::debugPrint("#TEST# NULL @ %s - (%s)\n", text ? text : "", name);
    else if (*testPointer != 0.0f)
        QV_STD::debugPrint("#TEST# %f @ %s - (%s)\n", static_cast<double>(*testPointer), text ? text : "", name);
}

void QV_AudioObject::randomize(float amount)
{
    if (!owner) return;
    // Each local parameter is looked up by module index and local number. Unknown ones, control or
    // display-only ones, and types other than float and int are left alone.
    for (int32_t local = 0; local < numParameters; ++local) {
        int32_t id = owner->findParameterByIds(moduleIndex, local);
        if (id < 0) continue;
        const params_Info* info = owner->getParameterInfo(id);
        if (!info) continue;
        if (info->flags & (k_control | k_displayOnly)) continue;
        float current = owner->getParameterValue(id, false);
        float value;
        if (info->type == k_float) {
            float r = owner->getRandom(info->minValue, info->maxValue);
            // A float moves amount percent of the way toward a random target. Example: current
            // 0.2, target 0.8 and amount 50 give 0.2 + 0.5 * 0.6 = 0.5.
            value = current + amount * 0.01f * (r - current);
        } else if (info->type == k_int) {
            // One draw t in 0..150 decides for an int: above 100 it returns to its default, below
            // amount it takes a new random value rounded to the nearest integer, otherwise it
            // stays. Example: amount 30 with t = 20 picks a new value, t = 120 resets it, t = 60
            // keeps it. Above 100 both tests can hold, and the random value wins.
            float t = owner->getRandom(0.0f, 150.0f);
            value = current;
            if (t > 100.0f) value = info->defaultValue;
            if (t < amount) value = std::floor(owner->getRandom(info->minValue, info->maxValue) + 0.5f);
        } else {
            continue;
        }
        owner->setParameter(id, value, false);
    }
}

int32_t QV_AudioObject::getLinkedModules(QV_AudioObject*** list)
{
    if (list) *list = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Chains
// ---------------------------------------------------------------------------

void QV_AudioObject::collectMidiReceivers(QV_MidiEventChain**& tail)
{
    // Preorder: a receiver links itself in before its children. Its own link is cleared, so it
    // ends the chain until a later member is appended behind it.
    if (flagWord() & k_moduleMidiReceiver) {
        // The tail holds pointers of the chain's base type, so the module is converted to that
        // base before it is stored.
        QV_MidiEventChain* self = this;
        nextReceiver = nullptr;
        *tail = self;
        tail = &nextReceiver;
    }
    if (QV_AudioObject* c = firstChildModule()) c->collectMidiReceivers(tail);
    if (QV_AudioObject* s = nextSiblingModule()) s->collectMidiReceivers(tail);
}

void QV_AudioObject::collectVoiceEventReceivers(QV_AudioObject**& tail)
{
    if (flagWord() & k_moduleVoiceEvents) {
        nextVoiceEventReceiver = nullptr;
        *tail = this;
        tail = &nextVoiceEventReceiver;
    }
    if (QV_AudioObject* c = firstChildModule()) c->collectVoiceEventReceivers(tail);
    if (QV_AudioObject* s = nextSiblingModule()) s->collectVoiceEventReceivers(tail);
}

void QV_AudioObject::sendVoiceEvent(int32_t* voice, int32_t* kind, float value1, float value2)
{
    // Delivers to this module first and then recurses along the chain built by
    // collectVoiceEventReceivers, so a call on the head reaches every member in collection order.
    voiceEvent(voice, kind, value1, value2);
    if (nextVoiceEventReceiver) nextVoiceEventReceiver->sendVoiceEvent(voice, kind, value1, value2);
}

// ---------------------------------------------------------------------------
// Processing memory
// ---------------------------------------------------------------------------

void QV_AudioObject::computeBlockSizes()
{
    // Byte sizes are padded to 16 and stored in floats, and the voice size is scaled by
    // blockMultiplier. Example: 50 voice bytes with multiplier 2 pad to 64, make 128 bytes and
    // give voiceBlockSize 32.
    int32_t voicePadded = padTo16(getVoiceDataSize());
    voiceBlockSize = voicePadded * blockMultiplier / 4;
    parameterBlockSize = padTo16(getParameterDataSize()) / 4;
}

int32_t QV_AudioObject::getSubtreeVoiceSize()
{
    computeBlockSizes();
    // Counts this node's voice bytes, the child subtree once per child voice and the rest of the
    // sibling chain once. Example: own 64 bytes, child subtree 32 bytes, 4 child voices and no
    // siblings give 64 + 128 = 192.
    int32_t size = padTo16(getVoiceDataSize()) * blockMultiplier;
    if (QV_AudioObject* c = firstChildModule()) size += c->getSubtreeVoiceSize() * childVoiceCount;
    if (QV_AudioObject* s = nextSiblingModule()) size += s->getSubtreeVoiceSize();
    return size;
}

int32_t QV_AudioObject::getSubtreeParameterSize()
{
    computeBlockSizes();
    // Parameter blocks are not repeated per voice; each module of the subtree and the sibling
    // chain counts once.
    int32_t size = padTo16(getParameterDataSize());
    if (QV_AudioObject* c = firstChildModule()) size += c->getSubtreeParameterSize();
    if (QV_AudioObject* s = nextSiblingModule()) size += s->getSubtreeParameterSize();
    return size;
}

void QV_AudioObject::assignProcessMemory(char** voiceCursor, char** parameterCursor, QV_ProcessBlock* pb)
{
    computeBlockSizes();
    // This node takes its slices first, then the child subtree, then the later siblings, the same
    // order in which getSubtreeVoiceSize and getSubtreeParameterSize add up their sizes.
    voiceData = reinterpret_cast<float*>(*voiceCursor);
    parameterBlock = *parameterCursor;
    *voiceCursor += static_cast<ptrdiff_t>(voiceBlockSize) * 4;
    *parameterCursor += static_cast<ptrdiff_t>(parameterBlockSize) * 4;

    if (QV_AudioObject* c = firstChildModule()) {
        c->assignProcessMemory(voiceCursor, parameterCursor, pb);
        // The call above has laid out the first copy of the child subtree; the other copies follow
        // at stride bytes each, and setVoiceCount fills them from the first. Example: stride 192
        // with 4 child voices moves the cursor on by 576 bytes.
        if (childVoiceCount > 1) {
            int32_t stride = c->getSubtreeVoiceSize();
            c->setVoiceCount(childVoiceCount, stride);
            ptrdiff_t advance = static_cast<ptrdiff_t>(stride) * (childVoiceCount - 1);
            *voiceCursor += advance & ~static_cast<ptrdiff_t>(3);
        }
    }
    if (QV_AudioObject* s = nextSiblingModule()) s->assignProcessMemory(voiceCursor, parameterCursor, pb);
    // Runs after the children and the later siblings got their memory. A child's own data is set
    // up inside its call, before setVoiceCount copies it into the other voices.
    initProcessData(pb);
}

void QV_AudioObject::initProcessData(QV_ProcessBlock*) {}

void QV_AudioObject::initializeAll()
{
    // Post-order: the children and the later siblings are initialised before this module.
    if (QV_AudioObject* c = firstChildModule()) c->initializeAll();
    if (QV_AudioObject* s = nextSiblingModule()) s->initializeAll();
    initializeModule();
}

void QV_AudioObject::setVoiceCount(int32_t count, int32_t stride)
{
    voiceCount = count;
    voiceStride = stride;
    if (voiceData) {
        char* base = reinterpret_cast<char*>(voiceData);
        size_t bytes = static_cast<size_t>(voiceBlockSize) * 4;
        // Voice 0 is copied into voices 1 to count-1, each stride bytes further on. Each module of
        // the subtree copies only its own slice, so every slice lands at the same offset in every
        // voice copy.
        for (int32_t v = 1; v < count; ++v) std::memcpy(base + static_cast<ptrdiff_t>(v) * stride, base, bytes);
    }
    // The child subtree and the later siblings get the same count and stride, because they are
    // repeated together.
    if (QV_AudioObject* c = firstChildModule()) c->setVoiceCount(count, stride);
    if (QV_AudioObject* s = nextSiblingModule()) s->setVoiceCount(count, stride);
    voicesChanged();
}

QV_HOT_PATH float* QV_AudioObject::getVoiceData(int32_t subBlock)
{
    if (!voiceData) return nullptr;
    // Sub-blocks split the voice block into blockMultiplier equal parts, counted in floats.
    // Example: voiceBlockSize 32 with multiplier 2 puts sub-block 1 at 16 floats in.
    int32_t per = blockMultiplier > 0 ? voiceBlockSize / blockMultiplier : voiceBlockSize;
    return voiceData + static_cast<ptrdiff_t>(subBlock) * per;
}

QV_HOT_PATH void* QV_AudioObject::getParameterBlock() { return parameterBlock; }
void QV_AudioObject::reserved5() {}
int32_t QV_AudioObject::getKindWord() { return kindWord; }
void QV_AudioObject::setKindWord(int32_t word) { kindWord = word; }
int32_t QV_AudioObject::getNumChannels() { return numChannels; }
int32_t QV_AudioObject::getDefaultBuffer() { return defaultBuffer; }
void QV_AudioObject::setDefaultBuffer(int32_t buffer) { defaultBuffer = buffer; }

// ---------------------------------------------------------------------------
// Tree parameter numbering
// ---------------------------------------------------------------------------

int32_t QV_AudioObject::getNumParametersInTree(bool withSubtree)
{
    // With the subtree, this counts this node, its child subtree and every later sibling, the same
    // span resolveTreeParameter walks.
    if (!withSubtree) return numParameters;
    int32_t n = numParameters;
    if (QV_AudioObject* c = firstChildModule()) n += c->getNumParametersInTree(true);
    if (QV_AudioObject* s = nextSiblingModule()) n += s->getNumParametersInTree(true);
    return n;
}

namespace {

// The module that holds tree parameter n counted from m, and its local index.
QV_AudioObject* resolveTreeParameter(QV_AudioObject* m, int32_t n, int32_t* local)
{
    // Example: this module owns 3 parameters, its child subtree 5 and its next sibling 2. Then n 2
    // is local 2 here, n 4 is local 1 inside the child subtree, and n 9 is local 1 of the sibling.
    // A negative n, or an n past the end, gives null.
    while (m && n >= 0) {
        int32_t own = m->getNumParametersInTree(false);
        if (n < own) {
            *local = n;
            return m;
        }
        n -= own;
        if (QV_AudioObject* c = m->firstChildModule()) {
            int32_t total = c->getNumParametersInTree(true);
            if (n < total) return resolveTreeParameter(c, n, local);
            n -= total;
        }
        m = m->nextSiblingModule();
    }
    return nullptr;
}

} // namespace

const params_Info* QV_AudioObject::getParameterInfoPointerInTree(int32_t n)
{
    int32_t local = 0;
    QV_AudioObject* m = resolveTreeParameter(this, n, &local);
    return m ? m->getParameterInfo(local) : nullptr;
}

bool QV_AudioObject::getParameterInfoInTree(int32_t n, params_Info* out)
{
    int32_t local = 0;
    QV_AudioObject* m = resolveTreeParameter(this, n, &local);
    if (!m || !out) return false;
    const params_Info* info = m->getParameterInfo(local);
    if (!info) return false;
    // The whole record is copied first, then its two identity fields are overwritten with the
    // module index and the local number.
    std::memcpy(out, info, sizeof(params_Info));
    out->moduleID = m->moduleIndex;
    out->moduleParamIndex = local;
    return true;
}

void* QV_AudioObject::getParameterPointerInTree(int32_t n)
{
    int32_t local = 0;
    QV_AudioObject* m = resolveTreeParameter(this, n, &local);
    return m ? m->getParameterPointer(local) : nullptr;
}

void QV_AudioObject::setFirstParameterIndex(int32_t index) { firstParameterIndex = index; }

// ---------------------------------------------------------------------------
// Enabling, reset, randomize
// ---------------------------------------------------------------------------

void QV_AudioObject::resetAll()
{
    // The children are reset only while this module is enabled, the later siblings always, and
    // this module last.
    if (firstChild && isEnabled(0))
        if (QV_AudioObject* c = firstChildModule()) c->resetAll();
    if (QV_AudioObject* s = nextSiblingModule()) s->resetAll();
    reset();
}

void QV_AudioObject::randomizeAll(float amount)
{
    // Post-order over the children and the later siblings, each randomizing its own parameters
    // with the same amount.
    if (QV_AudioObject* c = firstChildModule()) c->randomizeAll(amount);
    if (QV_AudioObject* s = nextSiblingModule()) s->randomizeAll(amount);
    randomize(amount);
}

int32_t QV_AudioObject::getModuleIndex() { return moduleIndex; }

bool QV_AudioObject::isEnabled(int32_t)
{
    // Decides in this order: always-enabled wins, a disabled parent disables, a module that is no
    // modulation source is enabled, and a modulation source is enabled only while one of its
    // buffers is marked as used.
    const int32_t flags = flagWord();
    if (flags & k_moduleAlwaysEnabled) return true;
    if (QV_AudioObject* p = parentModule())
        if (!p->isEnabled(moduleIndex)) return false;
    if (!(flags & k_moduleModSource)) return true;

    const QV_ProcessBlock* pb = owner ? owner->getProcessBlock() : nullptr;
    for (int32_t i = 0; i < numModBuffers; ++i) {
        int32_t m = firstModBuffer + i;
        QV_ASSERT_MSG(m > 0, "ModBuffer > 0");
        // Without a process block no usage can be read, so that buffer counts as unused.
        if (!pb) continue;
        // Buffers 1 to 23 test bits 0 to 22 of the first usage word, buffers 24 to 46 bits 0 to 22
        // of the second. Example: buffer 5 tests bit 4 of word 0, and buffer 30 tests bit 6 of
        // word 1.
        if (m < 24) {
            if (pb->modUsage[0] & (1u << (m - 1))) return true;
        } else if (m - 24 < 23) {
            if (pb->modUsage[1] & (1u << (m - 24))) return true;
        } else {
            // Past the 23 usage bits there is no usage record: keep the
            // source running rather than reading the float's exponent bits
            // (or shifting by 32 and more).
            return true;
        }
    }
    // Also the answer for a modulation source that has no mod buffers.
    return false;
}

void QV_AudioObject::setAlwaysEnabled(bool on)
{
    // One atomic change of the one bit: the audio thread reads the word
    // meanwhile, and no other bit may be lost to a stale copy.
    std::atomic_ref<int32_t> word(messageMask);
    if (on)
        word.fetch_or(k_moduleAlwaysEnabled, std::memory_order_relaxed);
    else
        word.fetch_and(~k_moduleAlwaysEnabled, std::memory_order_relaxed);
}

namespace {
// Orders the view holds of every module: editors of several instances may
// bind and unbind meters at once. Never taken on the audio thread.
std::mutex& viewHoldLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

void QV_AudioObject::holdForView(bool on)
{
    std::lock_guard<std::mutex> guard(viewHoldLock());
    if (on) {
        // Only the first hold can set the flag, and only on a module that idles while unused;
        // every later hold just counts.
        if (viewHolds++ > 0 || !idlesWhenUnused) return;
        // A module kept on by design stays so when the last view goes.
        viewHoldSetsFlag = !hasFlag(k_moduleAlwaysEnabled);
        if (viewHoldSetsFlag) setAlwaysEnabled(true);
        return;
    }
    // A release without a hold is ignored. The flag is cleared only when the last hold goes and
    // the holds were what set it.
    if (viewHolds <= 0) return;
    if (--viewHolds > 0 || !viewHoldSetsFlag) return;
    viewHoldSetsFlag = false;
    setAlwaysEnabled(false);
}

int32_t QV_AudioObject::getViewHolds() const
{
    // Takes the same lock as holdForView, so the count is never read in the middle of a change.
    std::lock_guard<std::mutex> guard(viewHoldLock());
    return viewHolds;
}

void QV_AudioObject::receiveCom(const char*, const char*) {}
bool QV_AudioObject::reserved6() { return false; }

// ---------------------------------------------------------------------------
// Naming and look-ups
// ---------------------------------------------------------------------------

bool QV_AudioObject::matchesShortName(const char* text)
{
    if (!text) return false;
    // A prefix match: text as long as the short name has its last character ignored, and longer
    // text never matches. Example: with "LFO1", both "LFO" and "LFO2" match and "LFO12" does not;
    // empty text matches any module.
    size_t l = std::strlen(text);
    size_t own = std::strlen(shortName);
    if (l == own && l > 0) l -= 1;
    if (l > own) return false;
    return std::strncmp(text, shortName, l) == 0;
}

QV_AudioObject* QV_AudioObject::findModule(int32_t index)
{
    // Preorder over this node, its subtree and its later siblings; the first match wins, so a
    // repeated index finds the earliest module in that order.
    if (moduleIndex == index) return this;
    if (QV_AudioObject* c = firstChildModule())
        if (QV_AudioObject* r = c->findModule(index)) return r;
    if (QV_AudioObject* s = nextSiblingModule()) return s->findModule(index);
    return nullptr;
}

QV_AudioObject* QV_AudioObject::findByFullName(const char* text)
{
    // Compares the whole name. A null text matches nothing, yet the walk still visits the whole
    // span.
    if (text && std::strcmp(name, text) == 0) return this;
    if (QV_AudioObject* c = firstChildModule())
        if (QV_AudioObject* r = c->findByFullName(text)) return r;
    if (QV_AudioObject* s = nextSiblingModule()) return s->findByFullName(text);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Shared memory
// ---------------------------------------------------------------------------

void* QV_AudioObject::allocSharedMemory(int32_t bytes)
{
    // The first call makes this module's record, holding one reference.
    if (!sharedMemory) {
        sharedMemory = static_cast<QV_SharedMemoryRecord*>(QV_MALLOC(sizeof(QV_SharedMemoryRecord), 16));
        if (!sharedMemory) return nullptr;
        sharedMemory->data = nullptr;
        sharedMemory->size = 0;
        sharedMemory->owner = this;
        sharedMemory->refCount = 1;
    }
    // Data at least this large is returned as it is, contents kept. Otherwise the old block is
    // freed and a new zeroed one is made, so growing loses the old contents, and a size of zero or
    // less leaves the record empty and returns null.
    if (sharedMemory->data && sharedMemory->size >= bytes) return sharedMemory->data;
    if (sharedMemory->data) QV_FREE(sharedMemory->data);
    sharedMemory->data = nullptr;
    sharedMemory->size = 0;
    if (bytes <= 0) return nullptr;
    void* data = QV_MALLOC(static_cast<size_t>(bytes), 16);
    if (!data) return nullptr;
    std::memset(data, 0, static_cast<size_t>(bytes));
    sharedMemory->data = data;
    sharedMemory->size = bytes;
    QV_STD::debugPrint("size: %d %s", bytes, name);
    return data;
}

void QV_AudioObject::attachSharedMemory(QV_SharedMemoryRecord* record)
{
    // Only a module without a record can attach: it joins by taking a reference, which its
    // destructor gives back. A module that already has a record keeps it and only logs the
    // duplicate.
    if (!sharedMemory) {
        if (record) {
            sharedMemory = record;
            ++record->refCount;
        }
        return;
    }
    if (record) QV_STD::debugPrint("Duplicate Shared Memory Pointer ERROR in %s", name);
}
