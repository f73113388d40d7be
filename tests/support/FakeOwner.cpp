/*
 * Builds a module tree and runs it the way an engine would, so owner services can be checked
 * without one. addModule gathers modules under a root circuit. build makes one zeroed allocation,
 * lays the process block and its buffers out in it at 16-byte alignment, runs the set-up
 * broadcasts through the registered sender, fills the parameter table and writes defaults. Only
 * then does it initialise and reset the tree. After build, render drives the root entry's process
 * function, and parameter writes pass through applyValue.
 */
#include "FakeOwner.h"

#include <bit>
#include <cmath>
#include <cstring>

// The sender gets this owner and is registered on the object host here, since every set-up
// broadcast in build goes out through it.
FakeOwner::FakeOwner(int32_t numAudioBuffers_, int32_t numChannels_)
    : host(100, "AudioHost"), numAudioBuffers(numAudioBuffers_), numChannels(numChannels_)
{
    sender.owner = this;
    sender.setHost(&host);
}

FakeOwner::~FakeOwner()
{
    // The tree, which owns the adopted modules, is deleted before the allocation that its process
    // memory points into.
    delete rootCircuit;
    rootCircuit = nullptr;
    delete[] processMemory;
}

QV_AudioObject* FakeOwner::addModule(QV_AudioObject* module)
{
    if (!rootCircuit) {
        rootCircuit = new QV_CircuitObject(this, "main: Main Loop Circuit", numChannels, 0);
        rootCircuit->setHost(&host);
    }
    rootCircuit->addChild(module);
    // A refused child is detected because its parent link is not the root; the module is deleted
    // and null returned, so the caller must drop its pointer.
    if (module->parent != rootCircuit) {
        delete module;
        return nullptr;
    }
    return module;
}

void FakeOwner::build()
{
    // Returns at once when there are no modules or when already built, so a second build keeps the
    // first layout.
    if (!rootCircuit || processMemory) return;

    // Counting broadcasts; source and buffer 0 mean "none".
    numModBuffers = 1;
    // The counters start at 1 so that index 0 stays reserved for "none"; each value is passed by
    // address for receivers to raise.
    sender.sendMessage(0, k_msgCountModBuffers, 0, &numModBuffers);
    numModSourcesCounted = 1;
    sender.sendMessage(0, k_msgCountModSources, 0, &numModSourcesCounted);
    numCircuits = 0;
    sender.sendMessage(0, k_msgCountCircuits, 0, &numCircuits);

    const int32_t voiceBytes = rootCircuit->getSubtreeVoiceSize();
    const int32_t paramBytes = rootCircuit->getSubtreeParameterSize();
    const size_t S = static_cast<size_t>(numModBuffers);
    const size_t K = static_cast<size_t>(numChannels);
    const size_t B = static_cast<size_t>(numAudioBuffers);
    // Rounds up to a multiple of 16, e.g. 20 becomes 32, so each region that follows starts
    // aligned.
    auto pad = [](size_t n) { return (n + 15) & ~size_t(15); };
    const size_t pbBytes = pad(sizeof(QV_ProcessBlock));
    const size_t modBytes = pad(S * 16 * sizeof(float));
    // With the defaults K = 2 and B = 4 this is 6 * 64 * 4 = 1536 bytes; the aux region is 4 * 2 *
    // 64 * 4 = 2048.
    const size_t audioBytes = (K + B) * 64 * sizeof(float);
    const size_t auxBytes = 4 * K * 64 * sizeof(float);
    const size_t latestBytes = pad(S * sizeof(float));
    const size_t intBytes = pad(S * sizeof(int32_t));
    const size_t total = pbBytes + modBytes + audioBytes + auxBytes + latestBytes + intBytes +
                         static_cast<size_t>(paramBytes) + static_cast<size_t>(voiceBytes) + 16;
    // The extra 16 bytes leave room to round the start up to a 16-byte boundary without running
    // past the end.
    processMemory = new char[total + 16]();
    char* cursor = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(processMemory) + 15) & ~uintptr_t(15));

    pb = reinterpret_cast<QV_ProcessBlock*>(cursor);
    cursor += pbBytes;
    qvSetSampleRate(pb, 44100.0);
    pb->tempo = 120.0;
    pb->quartersPerBar = 4.0f;
    pb->initThree = 3;
    pb->preference4 = 2;
    pb->version = (1 << 16) | (4 << 8) | 1;
    pb->modUsage[0] = pb->modUsage[1] = 0x3F800000u;
    pb->numModBuffers = numModBuffers;
    pb->numModSources = numModSourcesCounted;
    pb->numAudioBuffers = numAudioBuffers;
    pb->modBuffers = reinterpret_cast<float*>(cursor);
    cursor += modBytes;
    pb->audioBuffers = reinterpret_cast<float*>(cursor);
    cursor += audioBytes;
    pb->auxBuffers = reinterpret_cast<float*>(cursor);
    pb->scratchBuffers = pb->auxBuffers;
    cursor += auxBytes;
    pb->latestModValues = reinterpret_cast<float*>(cursor);
    cursor += latestBytes;
    pb->modBufferInts = reinterpret_cast<int32_t*>(cursor);
    cursor += intBytes;

    // Parameter blocks start after the fixed buffers and voice data starts paramBytes later;
    // assignProcessMemory receives both cursors by address.
    char* paramCursor = cursor;
    char* voiceCursor = cursor + paramBytes;
    rootCircuit->assignProcessMemory(&voiceCursor, &paramCursor, pb);

    // Module indices and table.
    int32_t count = 0;
    // This takes two passes: the first counts the modules, and the table is sized to that count
    // before the second pass fills it.
    sender.sendMessage(0, k_msgModuleIndex, 0, &count);
    moduleTable.assign(static_cast<size_t>(count), nullptr);
    sender.sendMessage(0, k_msgModuleTable, 0, moduleTable.data());
    pb->modules = moduleTable.data();
    pb->numModules = count;

    // Chains.
    QV_MidiEventChain** midiTail = &midiHead;
    rootCircuit->collectMidiReceivers(midiTail);
    QV_AudioObject** voiceTail = &voiceHead;
    rootCircuit->collectVoiceEventReceivers(voiceTail);
    pb->midiChainHead = midiHead;
    pb->voiceEventHead = voiceHead;

    // Module entries, counted by reply.
    sender.answers = 0;
    sender.sendMessage(k_moduleDefault, k_msgReplyRequest, k_msgModuleCount, nullptr);
    // The size is the larger of the reply count and the module count, so neither can overflow a
    // short array.
    entries.assign(static_cast<size_t>(sender.answers > count ? sender.answers : count), QV_ModuleEntry{});
    sender.sendMessage(k_moduleDefault, k_msgModuleEntries, 0, entries.data());
    circuitTable.assign(static_cast<size_t>(numCircuits), -1);
    sender.sendMessage(k_moduleDefault, k_msgCircuitTable, 0, circuitTable.data());

    // Modulation sources and the parameter table.
    QV_ModSourceRecord none{};
    std::strcpy(none.name, "none");
    // Every slot starts as "none". Slot 0 keeps it, and findModSource searches from 1 and answers
    // 0 for an absent name.
    sources.assign(static_cast<size_t>(numModSourcesCounted), none);
    sender.sendMessage(0, k_msgModSourceNames, 1, sources.data());

    const int32_t n = rootCircuit->getNumParametersInTree(true);
    infos.assign(static_cast<size_t>(n), params_Info{});
    storagePtrs.assign(static_cast<size_t>(n), nullptr);
    values.assign(static_cast<size_t>(n), 0.0f);
    int32_t previousModule = -2;
    for (int32_t j = 0; j < n; ++j) {
        params_Info& r = infos[static_cast<size_t>(j)];
        rootCircuit->getParameterInfoInTree(j, &r);
        r.ParamID = j;
        size_t len = strnlen(r.shortName, sizeof(r.shortName));
        // Bytes after the terminator are zeroed, so the fixed-width comparisons see no leftover
        // characters.
        if (len < sizeof(r.shortName)) std::memset(r.shortName + len, 0, sizeof(r.shortName) - len);
        storagePtrs[static_cast<size_t>(j)] = rootCircuit->getParameterPointerInTree(j);
        if (!storagePtrs[static_cast<size_t>(j)]) r.flags &= ~static_cast<uint32_t>(k_smoothed);
        // Reference parameters range over all n parameters and source selectors over every counted
        // source, e.g. n = 10 gives a maximum of 9.
        if (paramKind(r.type) == k_paramRef) r.maxValue = static_cast<float>(n - 1);
        if (r.flags & k_modSource) r.maxValue = static_cast<float>(numModSourcesCounted - 1);
        // Records a module's first parameter index wherever moduleID changes, so moduleIDs 0, 0, 1
        // give module 1 the index 2. Starting from -2 makes the first parameter always count as a
        // change.
        if (r.moduleID != previousModule) {
            previousModule = r.moduleID;
            if (QV_AudioObject* m = getModule(r.moduleID)) m->setFirstParameterIndex(j);
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        const params_Info& r = infos[static_cast<size_t>(j)];
        // Defaults go in without notifying modules; complex and meter parameters are skipped.
        if (paramKind(r.type) != k_complex && paramKind(r.type) != k_meter) applyValue(j, r.defaultValue, false);
    }

    rootCircuit->initializeAll();
    rootCircuit->resetAll();

    rootCircuitEntry = QV_CircuitEntry{};
    rootCircuitEntry.voiceData = rootCircuit->getVoiceData(0);
    rootCircuitEntry.parameterBlock = rootCircuit->getParameterBlock();
    rootCircuitEntry.module = rootCircuit;
    // render does nothing until this process function is set.
    rootCircuitEntry.process = rootCircuit->getProcessFunction(pb);
    rootCircuitEntry.flags = k_entryEnabled | k_entryCreated;
}

void FakeOwner::render(int32_t startBlock, int32_t blockCount)
{
    if (!pb || !rootCircuitEntry.process) return;
    int32_t s = startBlock, n = blockCount;
    rootCircuitEntry.process(&s, &n, &rootCircuitEntry, pb);
}

void FakeOwner::markBufferInUse(int32_t m, bool inUse)
{
    // Buffers 1 to 23 map to bits 0 to 22 of the first word, and 24 onward to bits from 0 of the
    // second. So m = 5 sets bit 4 of word 0, and m = 30 sets bit 6 of word 1. m below 1, m from 47
    // up, and calls made before build are all ignored.
    if (!pb || m < 1 || m - 24 >= 23) return;
    uint32_t& word = m < 24 ? pb->modUsage[0] : pb->modUsage[1];
    const uint32_t bit = m < 24 ? (1u << (m - 1)) : (1u << (m - 24));
    word = inUse ? (word | bit) : (word & ~bit);
}

void FakeOwner::applyValue(int32_t index, float value, bool notify)
{
    const params_Info& r = infos[static_cast<size_t>(index)];
    const int32_t kind = paramKind(r.type);
    float v = value;
    // Integer and reference kinds round half up before clamping, e.g. 2.5 becomes 3 and -0.5
    // becomes 0.
    if (kind == k_int || kind == k_paramRef) v = std::floor(v + 0.5f);
    if (v > r.maxValue) v = r.maxValue;
    if (v < r.minValue) v = r.minValue;
    // The clamped value is recorded even when no storage exists; any kind outside the four below
    // writes nothing.
    values[static_cast<size_t>(index)] = v;
    void* s = storagePtrs[static_cast<size_t>(index)];
    if (s) {
        if (kind == k_int || kind == k_paramRef)
            *static_cast<int32_t*>(s) = static_cast<int32_t>(v);
        else if (kind == k_float || kind == k_meter)
            *static_cast<float*>(s) = v;
    }
    if (notify)
        if (QV_AudioObject* m = getModule(r.moduleID)) {
            int32_t local = r.moduleParamIndex;
            // Modules receive the parameter's index within the module, the clamped value, and the
            // sample rate.
            float extra = pb ? pb->sampleRate : 44100.0f;
            m->parameterChanged(&local, &v, &extra);
        }
}

void FakeOwner::setParameter(int32_t index, float value, bool)
{
    // Every call is logged first, including out-of-range ones and the meter and complex calls that
    // are then ignored.
    setCalls.push_back({index, value});
    if (index < 0 || index >= numParameters()) return;
    const int32_t kind = paramKind(infos[static_cast<size_t>(index)].type);
    if (kind == k_meter || kind == k_complex) return;
    applyValue(index, value, true);
}

float FakeOwner::getParameterValue(int32_t index, bool)
{
    return (index >= 0 && index < numParameters()) ? values[static_cast<size_t>(index)] : 0.0f;
}

const params_Info* FakeOwner::getParameterInfo(int32_t index)
{
    return (index >= 0 && index < numParameters()) ? &infos[static_cast<size_t>(index)] : nullptr;
}

int32_t FakeOwner::findParameterByIds(int32_t moduleID, int32_t moduleParamIndex)
{
    for (int32_t j = 0; j < numParameters(); ++j)
        if (infos[static_cast<size_t>(j)].moduleID == moduleID &&
            infos[static_cast<size_t>(j)].moduleParamIndex == moduleParamIndex)
            return j;
    return -1;
}

int32_t FakeOwner::findParameter(const char* moduleShortName, const char* paramShortName) const
{
    for (const QV_ModuleEntry& e : entries) {
        // Module names compare over the whole short-name field and parameter names over eight
        // characters; the first match in entry order wins.
        if (std::strncmp(e.shortName, moduleShortName, sizeof(e.shortName)) != 0) continue;
        for (int32_t j = 0; j < numParameters(); ++j)
            if (infos[static_cast<size_t>(j)].moduleID == e.moduleIndex &&
                std::strncmp(infos[static_cast<size_t>(j)].shortName, paramShortName, 8) == 0)
                return j;
    }
    return -1;
}

void FakeOwner::callHost(int32_t opcode, int32_t value) { hostCalls.push_back({opcode, value}); }

float FakeOwner::getRandom(float min, float max)
{
    // Scripted values are consumed front to back and scaled, e.g. 0.25 over [-1, 1] gives -0.5.
    if (!scriptedRandom.empty()) {
        float u = scriptedRandom.front();
        scriptedRandom.erase(scriptedRandom.begin());
        return (max - min) * u + min;
    }
    // Two multiply-with-carry generators on signed words.
    int32_t z = static_cast<int32_t>(randomZ), w = static_cast<int32_t>(randomW);
    // Each step multiplies the low 16 bits by a constant and adds the high 16 bits as carry; both
    // states are kept for the next draw.
    z = static_cast<int32_t>(36969u * static_cast<uint32_t>(z & 0xFFFF) + static_cast<uint32_t>(z >> 16));
    w = static_cast<int32_t>(18000u * static_cast<uint32_t>(w & 0xFFFF) + static_cast<uint32_t>(w >> 16));
    randomZ = static_cast<uint32_t>(z);
    randomW = static_cast<uint32_t>(w);
    // The low 23 bits of the combined state become the mantissa of a float in [1, 2); subtracting
    // 1 gives [0, 1), which is then scaled onto the range.
    const uint32_t bits = (((static_cast<uint32_t>(z) << 16) + static_cast<uint32_t>(w)) & 0x7FFFFFu) | 0x3F800000u;
    return (max - min) * (std::bit_cast<float>(bits) - 1.0f) + min;
}

QV_AudioObject* FakeOwner::getModule(int32_t moduleIndex)
{
    return (moduleIndex >= 0 && moduleIndex < static_cast<int32_t>(moduleTable.size()))
               ? moduleTable[static_cast<size_t>(moduleIndex)]
               : nullptr;
}

int32_t FakeOwner::findModSource(const char* name)
{
    for (size_t i = 1; i < sources.size(); ++i)
        if (std::strncmp(sources[i].name, name, sizeof(sources[i].name)) == 0) return static_cast<int32_t>(i);
    return 0;
}

void FakeOwner::connectModules(QV_CircuitObject* circuit, int32_t choice)
{
    connectCalls.push_back({circuit, choice});
    if (onConnect) onConnect(circuit, choice);
}

void FakeOwner::getFFTBuffers(float** timeBuffer, float** realPart, float** imagPart)
{
    // Allocated on the first call: a 2048-sample time buffer holding an impulse at 0, and a
    // 2048-float spectrum whose halves are the real and imaginary parts. Later calls return the
    // same buffers unchanged.
    if (fftTime.empty()) {
        fftTime.assign(2048, 0.0f);
        fftTime[0] = 1.0f;
        fftSpectrum.assign(2048, 0.0f);
    }
    if (timeBuffer) *timeBuffer = fftTime.data();
    if (realPart) *realPart = fftSpectrum.data();
    if (imagPart) *imagPart = fftSpectrum.data() + 1024;
}
