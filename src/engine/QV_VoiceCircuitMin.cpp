/*
 * Implements a polyphonic voice circuit: note, pressure, all-notes-off and sustain events are fed
 * into a note scheduler, and a fixed array of voice records is kept for the modules below the
 * circuit. Parameter metadata comes from static row tables, which are turned once into params_Info
 * records, with variants picked by configuration flags (no arpeggiator, simple, alternate voice
 * counts, custom mode names). The parameter block and voice data first hold the base circuit's own
 * area, then this class's Params, or its State, reserved records and Voice array, each padded to
 * 16 bytes. The size queries record those offsets, so they must run before vparams, state or voice
 * are used. Changing the voice layout parameters resets the scheduler's slots and steals sounding
 * voices, and getProcessFunction then picks poly, mono or arpeggiator processing from the
 * resulting mode and slot count.
 */
#include "engine/QV_VoiceCircuitMin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "engine/note_scheduler.h"
#include "module/QV_ModuleOwner.h"

namespace {

using Params = QV_VoiceCircuitMin::Params;
using State = QV_VoiceCircuitMin::State;
using Voice = QV_VoiceCircuitMin::Voice;

// Own parameter rows before the arpeggiator step fields begin; the row order matches the k_p
// indices, which are used below to index kMain directly.
constexpr int32_t kMainRows = 36;
// Each arpeggiator step adds this many parameters, so own index 36 + 6*s + f is field f of step s.
constexpr int32_t kStepFields = 6;
// The 29 non-arpeggiator rows of kMain plus the four wheel rows of kVariantTail.
constexpr int32_t kVariantRows = 33;
// Words (4 bytes each) in one reserved record; the reserved area holds reservedRecords of them.
constexpr int32_t kReservedWords = 6;

using Row = params_Row;

const Row kMain[kMainRows] = {
    {"Voices", "Voices", k_int, 0, 2, 1, 0x84},
    {"Voicing", "Voice Stack", k_int, 1, 8, 1, 0x84},
    {"Mode", "Mode", k_int, 0, 4, 0, 0xa4},
    {"PortaM", "GlideMode", k_int, 0, 1, 0, 0xa4},
    {"Porta", "Glide", k_float, 0, 100, 0, 0xf},
    {"Porta2", "Glide2", k_float, -100, 100, 0, 0xf},
    {"PRange", "PortaRange", k_float, 0, 100, 100, 0xf},
    {"PB", "PitchBend Up", k_int, 0, 24, 2, 0},
    {"PBD", "PitchBend Down", k_int, 0, 24, 2, 0},
    {"Drft", "Drift", k_int, 0, 1, 1, 0},
    {"MTunS", "TuningMode", k_int, 0, 1, 0, 0},
    {"MTunN", "Tuning", k_complexText, 0, 64, 0, 0x8000080},
    {"MTunT", "TuningTable", k_complexBinary, 0, 512, 1, 0x80},
    {"Trsp", "Transpose", k_int, -24, 24, -12, 0},
    {"FTun", "FineTuneCents", k_float, -100, 100, 0, 0},
    {"Vc1", "Voice1", k_float, -24, 24, 0, 0},
    {"Vc2", "Voice2", k_float, -24, 24, 0, 0},
    {"Vc3", "Voice3", k_float, -24, 24, 0, 0},
    {"Vc4", "Voice4", k_float, -24, 24, 0, 0},
    {"Vc5", "Voice5", k_float, -24, 24, 0, 0},
    {"Vc6", "Voice6", k_float, -24, 24, 0, 0},
    {"Vc7", "Voice7", k_float, -24, 24, 0, 0},
    {"Vc8", "Voice8", k_float, -24, 24, 0, 0},
    {"Prior", "Note Priority", k_int, 0, 2, 0, 0},
    {"MuCore", "MultiCore", k_int, 0, 1, 0, 0x8080},
    {"ContEn", "ContinuousEnv", k_int, 0, 1, 0, 0x80},
    {"RNote", "RemoteNote", k_int, 0, 127, 0, 0},
    {"RVel", "RemoteVel", k_int, 0, 127, 0, 0x80},
    {"KeyP", "KeyPressed", k_complexBinary, 0, 16, 1, 0x400},
    {"ArSc", "Arp Sync", k_int, 0, 16, 4, 0},
    {"ArOrd", "Arp Order", k_int, 0, 1, 0, 0},
    {"ArLp", "Arp Loop", k_int, 0, 3, 0, 0},
    {"ArOct", "Arp Octave", k_int, 0, 2, 1, 0},
    {"ArLL", "Arp Loop Length", k_int, 1, 16, 16, 0},
    {"ArTr", "Arp Glide", k_int, 0, 1, 0, 0},
    {"ArRun", "Arp Running", k_meter, 0, 15, 0, 0},
};

const Row kStep[kStepFields] = {
    {"Agte", "Arp Gate", k_int, 0, 5, 2, 0},         {"Atrp", "Arp Transpose", k_int, -12, 12, 0, 0},
    {"Avoc", "Arp Voices", k_int, 0, 6, 1, 0},       {"Amul", "Arp Duration", k_int, 1, 4, 1, 0},
    {"Amod", "Arp Step Control", k_int, 0, 3, 0, 0}, {"AMDpt", "Arp Step Mod", k_float, -100, 100, 0, 0x7},
};

const Row kVariantTail[4] = {
    {"PWheel", "Pitch Wheel", k_float, -100, 100, 0, 0x80},
    {"mPWheel", "Pitch Wheel Meter", k_meter, -100, 100, 0, 0},
    {"MWheel", "Mod Wheel", k_float, 0, 100, 0, 0x80},
    {"mMWheel", "Mod Wheel Meter", k_meter, 0, 100, 0, 0},
};

// Converts one row into its params_Info record through the shared table filler.
void fillRecord(params_Info* out, const Row& r) { fillParamTable(out, &r, 1); }

// The records are built once from the rows, so lookups return stable pointers into this object
// rather than building a record per query.
struct Tables
{
    params_Info main[kMainRows];
    params_Info step[kStepFields];
    params_Info variant[kVariantRows];
    params_Info altVoices;
    params_Info simpleMode;
    params_Info contEnvOn;

    Tables()
    {
        for (int32_t i = 0; i < kMainRows; ++i) fillRecord(&main[i], kMain[i]);
        for (int32_t i = 0; i < kStepFields; ++i) fillRecord(&step[i], kStep[i]);
        // The variant table copies the first 29 main rows and changes only the flags or range of
        // the ones named in the switch; here Mode tops out at 3 because the arpeggiator mode is
        // gone.
        for (int32_t i = 0; i < 29; ++i) {
            Row r = kMain[i];
            switch (i) {
            case QV_VoiceCircuitMin::k_pVoices:
            case QV_VoiceCircuitMin::k_pVoicing: r.flags = 0xa4; break;
            case QV_VoiceCircuitMin::k_pMode: r.hi = 3; break;
            case QV_VoiceCircuitMin::k_pBendUp:
            case QV_VoiceCircuitMin::k_pBendDown:
            case QV_VoiceCircuitMin::k_pTranspose:
            case QV_VoiceCircuitMin::k_pFineTune: r.flags = 0x4; break;
            case QV_VoiceCircuitMin::k_pPriority: r.flags = 0xa0; break;
            default: break;
            }
            fillRecord(&variant[i], r);
        }
        // Wheel rows take variant slots 29 to 32, after the copied rows.
        for (int32_t i = 0; i < 4; ++i) fillRecord(&variant[29 + i], kVariantTail[i]);
        Row v = kMain[QV_VoiceCircuitMin::k_pVoices];
        // Eight choices (0..7) index kVoiceCounts; the default of 5 selects 8 voices.
        v.hi = 7;
        v.def = 5;
        fillRecord(&altVoices, v);
        Row m = kMain[QV_VoiceCircuitMin::k_pMode];
        // Three modes: poly, mono and legato.
        m.hi = 2;
        fillRecord(&simpleMode, m);
        Row c = kMain[QV_VoiceCircuitMin::k_pContEnv];
        c.def = 1;
        fillRecord(&contEnvOn, c);
    }
};

// The function-local static is built on first use, and C++ makes that first initialisation
// thread-safe, so parameter queries from any thread share one table.
const Tables& tables()
{
    static const Tables t;
    return t;
}

// Every name list uses rows 32 bytes wide, because getValueNames hands out the first character and
// a count, and the reader steps through fixed-width rows.
const char kVoicesNames[3][32] = {"few", "medium", "many"};
const char kVoiceCountNames[8][32] = {"2", "3", "4", "5", "6", "8", "12", "16"};
const int32_t kVoiceCounts[8] = {2, 3, 4, 5, 6, 8, 12, 16};
const char kModeNamesFull[5][32] = {"poly", "retrigger", "legato", "arpeggiator", "duo"};
const char kModeNamesNoArp[4][32] = {"poly", "mono", "legato", "duo"};
const char kModeNamesSimple[3][32] = {"poly", "mono", "legato"};
const char kPortaModeNames[2][32] = {"time", "rate"};
const char kPriorityNames[3][32] = {"last", "lowest", "highest"};
const char kArpSyncNames[17][32] = {"1/64",      "1/32",     "1/16",     "1/8",      "1/4",     "1/2",
                                    "1/1",       "1/32 dot", "1/16 dot", "1/8 dot",  "1/4 dot", "1/2 dot",
                                    "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip", "1/1 trip"};
const char kArpDirectionNames[4][32] = {"by note", "as played", "F -->", "B <--"};
const char kArpLoopNames[4][32] = {"F -->", "B <--", "FB <->", "BF >-<"};
const char kArpStepControlNames[4][32] = {"next", "same", "first", "last"};

struct TransposeNames
{
    char n[25][32];
    TransposeNames()
    {
        // Names run from "-12" at index 0 to "12" at index 24, matching the step transpose range
        // of -12..12.
        for (int32_t i = 0; i < 25; ++i) std::snprintf(n[i], sizeof n[i], "%d", i - 12);
    }
};

const char* arpTransposeNames()
{
    static const TransposeNames t;
    // Returns the first character of 25 consecutive 32-byte rows, the same shape as the other name
    // lists.
    return t.n[0];
}

struct SourceRow
{
    const char* name;
    uint32_t kind;
};

// Indexed by modulation source number. Entry 7 is renamed to "Constant" by getModSourceName once
// useConstantSource has been called.
const SourceRow kSources[QV_VoiceCircuitMin::k_numModSources] = {
    {"Gate", 0x410000}, {"Velocity", 0x30000}, {"Pressure", 0x40000}, {"KeyFollow", 0x20001},    {"KeyFollow2", 0x1},
    {"Alternate", 0x1}, {"Random", 0xa0000},   {"StackVoice", 0x1},   {"ArpModulator", 0xa0001},
};

// A mode name from a name list, as the mode number it stands for.
int32_t modeFromName(const char* name)
{
    static const struct
    {
        const char* name;
        int32_t mode;
    } known[] = {{"Poly", 0},        {"poly", 0}, {"mono", 1},   {"legato", 2},
                 {"arpeggiator", 3}, {"duo", 4},  {"unison", 5}, {"poly2", 6}};
    // Names are compared over at most 32 characters, the row width of a name list. An unknown name
    // gives mode 0, so for example "unison" gives 5 and "mono" gives 1.
    for (const auto& k : known)
        if (std::strncmp(name, k.name, 32) == 0) return k.mode;
    return 0;
}

// Rounds up to a multiple of 16, for example 52 becomes 64 and 64 stays 64; used for every offset
// in the voice and parameter areas.
int32_t pad16(int32_t bytes) { return (bytes + 15) & ~15; }

} // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

QV_VoiceCircuitMin::QV_VoiceCircuitMin(QV_ModuleOwner* owner_, const char* name_, int32_t maxVoices_,
                                       int32_t reservedRecords_, int32_t channels, int32_t inputs)
    : QV_CircuitObject(owner_, name_, channels, inputs)
{
    // The active-voice set has one bit per voice.
    maxVoices = std::clamp(maxVoices_, 1, k_maxVoices);
    // A count of zero or below becomes one reserved record, so the reserved area is never empty.
    reservedRecords = reservedRecords_ > 0 ? reservedRecords_ : 1;
    numInputs = inputs;
    dropBaseParameters();
    setupCounts(k_moduleCircuit | k_moduleMidiReceiver | k_moduleVoiceEvents, k_numOwnParams, channels, k_numModSources,
                k_numModSources);
    setChildVoiceCount(maxVoices);
    noteScheduler = new note_scheduler();
    // Negative counts count as zero. Each lane holds one buffer of k_bufferFrames floats per
    // channel and input, plus the modulation values.
    const int32_t laneBuffers = std::max(channels, 0) + std::max(inputs, 0);
    laneAreaWords = laneBuffers * k_bufferFrames + k_voiceModValues * k_modValuesPerBuffer + k_voiceModValues;
    // Zero-filled floats for k_maxLanes lanes of laneAreaWords each.
    laneMemory.assign(static_cast<size_t>(laneAreaWords) * k_maxLanes, 0.0f);
    // No real parameter value equals -1000, so the first change of any layout parameter always
    // reaches reconfigureVoices.
    cachedVoices = cachedVoicing = cachedMode = cachedPriority = cachedContEnv = -1000;
}

// Workers are stopped before the scheduler is deleted. The pointer is then nulled, so reset and
// receiveMidiEvent, which both test it, do nothing with it afterwards.
QV_VoiceCircuitMin::~QV_VoiceCircuitMin()
{
    stopWorkers();
    delete noteScheduler;
    noteScheduler = nullptr;
}

// ---------------------------------------------------------------------------
// Configuration after construction
// ---------------------------------------------------------------------------

void QV_VoiceCircuitMin::configureWithoutArpeggiator()
{
    // Each configure call adjusts numParameters by the change in ownParams, so the total stays
    // base parameters plus own ones. With 29, every row from Arp Sync on is dropped.
    withoutArpeggiator = true;
    numParameters += 29 - ownParams;
    ownParams = 29;
    ownSources = numModSources = numModBuffers = 8;
}

void QV_VoiceCircuitMin::useConstantSource(int32_t flag)
{
    // The flag is set even for flag 0, which only renames source 7. A nonzero flag also trims the
    // parameters to the first 15 (through FineTuneCents) and the sources to 5.
    constantSource = true;
    if (flag == 0) return;
    numParameters += 15 - ownParams;
    ownParams = 15;
    ownSources = numModSources = numModBuffers = 5;
}

void QV_VoiceCircuitMin::configureSimple()
{
    // Keeps the first 15 own parameters and 4 modulation sources; getParameterInfo and
    // getValueNames then offer only three modes.
    simple = true;
    numParameters += 15 - ownParams;
    ownParams = 15;
    ownSources = numModSources = numModBuffers = 4;
}

void QV_VoiceCircuitMin::setContinuousEnvelopeDefault() { contEnvDefaultOn = true; }

uint32_t* QV_VoiceCircuitMin::getActiveVoiceBits() { return &activeBits; }

void QV_VoiceCircuitMin::setVoiceCountChoices(int32_t flag) { voiceCountChoices = flag != 0; }

void QV_VoiceCircuitMin::setModeNames(const char (*names)[32], int32_t count)
{
    // The pointer is kept, not copied, so the array must stay valid while this object uses it. A
    // null array or a count of 0 or less turns custom names off.
    modeNames = (names && count > 0) ? names : nullptr;
    modeNameCount = modeNames ? count : 0;
}

void QV_VoiceCircuitMin::setGlideSpread(const float* table, int32_t count)
{
    // As with mode names, the table pointer is kept. reset copies it into the parameter block for
    // the processing to read.
    glideSpread = (table && count > 0) ? table : nullptr;
    glideSpreadCount = glideSpread ? count : 0;
}

bool QV_VoiceCircuitMin::isMonoMode()
{
    // Without a parameter block the mode counts as 0.
    const Params* p = vparams();
    const int32_t m = p ? p->effectiveMode : 0;
    return m >= k_modeRetrigger && m <= k_modeDuo;
}

bool QV_VoiceCircuitMin::isPolyMode()
{
    const Params* p = vparams();
    const int32_t m = p ? p->effectiveMode : 0;
    return m == k_modePoly || m == k_modeUnison || m == k_modePoly2;
}

void QV_VoiceCircuitMin::clearFlag() { internalFlag = 0; }

// With custom mode names, the parameter value is a position in that list and is translated by
// name. For example, a list {"poly", "unison"} with value 1 gives mode 5, and any value outside
// the list gives 0.
int32_t QV_VoiceCircuitMin::effectiveModeOf(int32_t modeValue) const
{
    if (modeNames) {
        if (modeValue < 0 || modeValue >= modeNameCount) return 0;
        return modeFromName(modeNames[modeValue]);
    }
    return modeValue;
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

int32_t QV_VoiceCircuitMin::getVoiceDataSize()
{
    // Also records the padded size of the base circuit's voice area, which state and voice need as
    // their offset. So this must run before they are used, as must getParameterDataSize before
    // vparams.
    circuitVoiceBytes = pad16(QV_CircuitObject::getVoiceDataSize());
    const int32_t stateBytes = pad16(static_cast<int32_t>(sizeof(State)));
    // For example, one reserved record of 6 words is 24 bytes, padded to 32.
    const int32_t reservedBytes = pad16(reservedRecords * kReservedWords * 4);
    return circuitVoiceBytes + stateBytes + reservedBytes + maxVoices * static_cast<int32_t>(sizeof(Voice));
}

int32_t QV_VoiceCircuitMin::getParameterDataSize()
{
    circuitParamBytes = pad16(QV_CircuitObject::getParameterDataSize());
    return circuitParamBytes + static_cast<int32_t>(sizeof(Params));
}

QV_VoiceCircuitMin::Params* QV_VoiceCircuitMin::vparams() const
{
    // The parameter block is allocated after the size queries; before that, every accessor answers
    // null.
    if (!parameterBlock) return nullptr;
    return reinterpret_cast<Params*>(static_cast<char*>(parameterBlock) + circuitParamBytes);
}

QV_VoiceCircuitMin::State* QV_VoiceCircuitMin::state() const
{
    if (!voiceData) return nullptr;
    return reinterpret_cast<State*>(reinterpret_cast<char*>(voiceData) + circuitVoiceBytes);
}

QV_VoiceCircuitMin::Voice* QV_VoiceCircuitMin::voice(int32_t v) const
{
    // An index outside 0..maxVoices-1 gives null. The address repeats the layout summed in
    // getVoiceDataSize.
    if (!voiceData || v < 0 || v >= maxVoices) return nullptr;
    char* base = reinterpret_cast<char*>(voiceData) + circuitVoiceBytes + pad16(static_cast<int32_t>(sizeof(State))) +
                 pad16(reservedRecords * kReservedWords * 4);
    return reinterpret_cast<Voice*>(base) + v;
}

void QV_VoiceCircuitMin::initProcessData(QV_ProcessBlock* pb)
{
    QV_CircuitObject::initProcessData(pb);
    // The circuit recounts its own parameters there; ours follow them.
    if (params()) numParameters += ownParams;
    State* s = state();
    Params* p = vparams();
    if (!s || !p) return;

    std::memset(s, 0, sizeof(State));
    // The reserved records start right after the padded State, as laid out by getVoiceDataSize.
    s->reserved = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + pad16(static_cast<int32_t>(sizeof(State))));
    s->voices = voice(0);
    for (int32_t v = 0; v < maxVoices; ++v) {
        Voice* r = voice(v);
        std::memset(r, 0, sizeof(Voice));
        // A fresh voice has no pending event and sits at pitch 69 (A4) on both pitch slots.
        r->chunksTillNextEvent = k_noEvent;
        r->pitch1 = r->pitch2 = 69.0f;
    }
    for (int32_t k = 0; k < k_keys; ++k) {
        s->keyPressure[k] = 0.0f;
        // Identity tuning: key k plays pitch k until a tuning table is loaded.
        p->tuningTable[k] = static_cast<float>(k);
    }

    p->scheduler = noteScheduler;
    p->firstModBuffer = firstModBuffer;
    p->voiceCount = maxVoices;
    if (QV_AudioObject* c = firstChildModule())
        p->childStride = getChildVoiceCount() > 1 ? c->getVoiceStride() : c->getSubtreeVoiceSize();
    else
        p->childStride = 0;

    // The scheduler gets one slot per voice, capped at its maximum; a maxVoices over that cap also
    // gives the maximum.
    noteScheduler->setSlots(
        maxVoices >= 1 && maxVoices <= note_scheduler::kMaxSlots ? maxVoices : note_scheduler::kMaxSlots, 0);
    noteScheduler->reset();
}

// ---------------------------------------------------------------------------
// Tree and messages
// ---------------------------------------------------------------------------

void QV_VoiceCircuitMin::addChild(QV_Tree* child)
{
    QV_AudioObject* m = child ? dynamic_cast<QV_AudioObject*>(child) : nullptr;
    // A module needing more channels than the circuit has is reported and not added at all.
    if (m && m->getNumChannels() > numChannels) {
        QV_STD::debugPrint("CIRCUIT ERROR: AudioObject %s needs more Channels than available!\n", m->getName());
        return;
    }
    QV_CircuitObject::addChild(child);
}

void QV_VoiceCircuitMin::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    QV_CircuitObject::receiveMessage(sender, message, value, data);
    // Older state texts stored the fine tuning at half its present scale.
    if (message == k_msgStateRead && value >= 1 && value <= 2405 && ownParams > k_pFineTune) {
        const int32_t local = ownParamBase() + k_pFineTune;
        const Params* p = vparams();
        // Without a parameter block, the value is read through the parameter interface instead.
        const float old = p ? p->fineTune : getParameterValue(local);
        QV_STD::debugPrint("QV_VoiceCircuitMin::receiveMessage setting TuningCents to %f", static_cast<double>(old));
        setParameter(local, old * 2.0f, false);
    }
}

void QV_VoiceCircuitMin::printDiagnostics(void* data) { QV_AudioObject::printDiagnostics(data); }

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

const params_Info* QV_VoiceCircuitMin::getParameterInfo(int32_t local)
{
    const int32_t base = ownParamBase();
    if (local < 0 || local >= numParameters) return nullptr;
    if (local < base) return QV_CircuitObject::getParameterInfo(local);
    const int32_t own = local - base;
    const Tables& t = tables();

    const params_Info* record = nullptr;
    // Configuration overrides come first. Then the without-arpeggiator variants, then the main
    // rows, and last the generated step records.
    if (own == k_pVoices && voiceCountChoices)
        record = &t.altVoices;
    else if (own == k_pMode && simple)
        record = &t.simpleMode;
    else if (own == k_pContEnv && contEnvDefaultOn)
        record = &t.contEnvOn;
    else if (withoutArpeggiator && own < kVariantRows)
        record = &t.variant[own];
    else if (own < kMainRows)
        record = &t.main[own];

    if (record) {
        if (own == k_pMode && modeNames) {
            // The mode record is copied into a member so its range can follow the custom list, for
            // example three names give a maximum of 2. The returned pointer stays valid only until
            // the next such call.
            modeRecord = *record;
            modeRecord.maxValue = static_cast<float>(modeNameCount - 1);
            return &modeRecord;
        }
        return record;
    }

    // Step records: one shared scratch record, named with the step number.
    const int32_t field = (own - kMainRows) % kStepFields;
    const int32_t step = (own - kMainRows) / kStepFields + 1;
    scratchRecord = t.step[field];
    char text[64];
    std::snprintf(text, sizeof text, "%s%d", kStep[field].s, step);
    QV_STD::copyText(scratchRecord.shortName, sizeof scratchRecord.shortName, text);
    std::snprintf(text, sizeof text, "%s%d", kStep[field].n, step);
    QV_STD::copyText(scratchRecord.name, sizeof scratchRecord.name, text);
    // The generated record carries the full local index as its ID, since the step table holds only
    // one record per field.
    scratchRecord.ParamID = local;
    return &scratchRecord;
}

int32_t QV_VoiceCircuitMin::getValueNames(int32_t local, const char** names)
{
    const int32_t base = ownParamBase();
    if (local < base) return QV_CircuitObject::getValueNames(local, names);
    const int32_t own = local - base;
    const char* list = nullptr;
    int32_t count = 0;
    // Main rows with no case, such as the floats, offer no names and return a count of 0.
    if (own < kMainRows) {
        switch (own) {
        case k_pVoices:
            if (voiceCountChoices) {
                list = kVoiceCountNames[0];
                count = 8;
            } else {
                list = kVoicesNames[0];
                count = 3;
            }
            break;
        case k_pMode:
            if (modeNames) {
                list = modeNames[0];
                count = modeNameCount;
            } else if (simple) {
                list = kModeNamesSimple[0];
                count = 3;
            } else if (withoutArpeggiator) {
                list = kModeNamesNoArp[0];
                count = 4;
            } else {
                list = kModeNamesFull[0];
                count = 5;
            }
            break;
        case k_pPortaMode:
            list = kPortaModeNames[0];
            count = 2;
            break;
        case k_pPriority:
            list = kPriorityNames[0];
            count = 3;
            break;
        case k_pArpSync:
            list = kArpSyncNames[0];
            count = 17;
            break;
        case k_pArpOrder:
            list = kArpDirectionNames[0];
            count = 2;
            break;
        case k_pArpLoop:
            list = kArpLoopNames[0];
            count = 4;
            break;
        default: break;
        }
    } else if (own < ownParams) {
        // Only the step transpose (field 1) and step control (field 4) have names.
        switch ((own - kMainRows) % kStepFields) {
        case 1:
            list = arpTransposeNames();
            count = 25;
            break;
        case 4:
            list = kArpStepControlNames[0];
            count = 4;
            break;
        default: break;
        }
    }
    // Indices past the configured own parameters never get names, even when a row would match.
    if (own >= ownParams) {
        list = nullptr;
        count = 0;
    }
    // The count is returned even when names is null, so a caller can ask for the count alone.
    if (names) *names = list;
    return count;
}

void* QV_VoiceCircuitMin::getParameterPointer(int32_t local)
{
    const int32_t base = ownParamBase();
    if (local < 0 || local >= numParameters) return nullptr;
    if (local < base) return QV_CircuitObject::getParameterPointer(local);
    Params* p = vparams();
    if (!p) return nullptr;
    const int32_t own = local - base;
    // The eight Voice rows map onto the detune array in order.
    if (own >= k_pDetune1 && own < k_pDetune1 + 8) return &p->detune[own - k_pDetune1];
    if (own >= kMainRows) {
        // Same step and field arithmetic as getParameterInfo, here resolved to the step's field in
        // the parameter block.
        const int32_t step = (own - kMainRows) / kStepFields;
        ArpStep& s = p->steps[step];
        switch ((own - kMainRows) % kStepFields) {
        case 0: return &s.gate;
        case 1: return &s.transpose;
        case 2: return &s.voices;
        case 3: return &s.duration;
        case 4: return &s.control;
        default: return &s.modDepth;
        }
    }
    switch (own) {
    case k_pVoices: return &p->voices;
    case k_pVoicing: return &p->voicing;
    case k_pMode: return &p->mode;
    case k_pPortaMode: return &p->portaMode;
    case k_pPorta: return &p->porta;
    case k_pPorta2: return &p->porta2;
    case k_pPortaRange: return &p->portaRange;
    case k_pBendUp: return &p->bendUp;
    case k_pBendDown: return &p->bendDown;
    case k_pDrift: return &p->drift;
    case k_pTuningMode: return &p->tuningMode;
    // Text and table parameters answer their array itself rather than its address.
    case k_pTuningName: return p->tuningName;
    case k_pTuningTable: return p->tuningTable;
    case k_pTranspose: return &p->transpose;
    case k_pFineTune: return &p->fineTune;
    case k_pPriority: return &p->priority;
    case k_pMultiCore: return &p->multiCore;
    case k_pContEnv: return &p->contEnv;
    case k_pRemoteNote: return &p->remoteNote;
    case k_pRemoteVel: return &p->remoteVel;
    case k_pKeyPressed: return p->keyPressed;
    case k_pArpSync: return &p->arpSync;
    case k_pArpOrder: return &p->arpOrder;
    case k_pArpLoop: return &p->arpLoop;
    case k_pArpOctave: return &p->arpOctave;
    case k_pArpLoopLength: return &p->arpLoopLength;
    case k_pArpGlide: return &p->arpGlide;
    case k_pArpRunning: return &p->arpRunning;
    default: return nullptr;
    }
}

void QV_VoiceCircuitMin::parameterChanged(int32_t* localPtr, float* value, float* extra)
{
    if (!localPtr) return;
    const int32_t base = ownParamBase();
    if (*localPtr < base) {
        QV_CircuitObject::parameterChanged(localPtr, value, extra);
        return;
    }
    const int32_t own = *localPtr - base;
    // RemoteVel is the second of the two writes that play an editor note, so only that write plays
    // it.
    if (own == k_pRemoteVel) {
        playRemoteNote();
        return;
    }
    if (own == k_pMultiCore) {
        const Params* p = vparams();
        // Workers start when the flag turns on; turning it off does nothing here.
        if (p && p->multiCore != 0) startWorkers();
        return;
    }
    // Only these five parameters change the voice layout; any other own parameter needs no work
    // here.
    if (own != k_pVoices && own != k_pVoicing && own != k_pMode && own != k_pPriority && own != k_pContEnv) return;
    const Params* p = vparams();
    if (!p) return;
    // A write that leaves all five values as they were does nothing, so reapplied values do not
    // cut sounding voices.
    if (p->voices == cachedVoices && p->voicing == cachedVoicing && p->mode == cachedMode &&
        p->priority == cachedPriority && p->contEnv == cachedContEnv)
        return;
    cachedVoices = p->voices;
    cachedVoicing = p->voicing;
    cachedMode = p->mode;
    cachedPriority = p->priority;
    cachedContEnv = p->contEnv;
    reconfigureVoices();
}

void QV_VoiceCircuitMin::playRemoteNote()
{
    // The editor's keyboard plays by writing RNote, then RVel (0 releases).
    // The note goes through the engine's MIDI input, which any thread may
    // feed, so it reaches the voices on the audio thread in time order. A
    // state text carries the last RVel too: restoring it must not start a
    // note that nobody will release.
    const Params* p = vparams();
    QV_AudioMan* engine = dynamic_cast<QV_AudioMan*>(owner);
    // Nothing is played while the engine applies a state, or when there is no engine or parameter
    // block.
    if (!p || !engine || engine->isApplyingState()) return;
    if (p->remoteNote < 0 || p->remoteNote > 127) return;
    const int32_t velocity = std::clamp(p->remoteVel, 0, 127);
    // Only notes started here are released here: the parameters' first
    // values (velocity 0) are no key being let go.
    uint8_t& started = remoteNotesStarted[p->remoteNote];
    // For example, RNote 60 and RVel 100 marks key 60 and plays it. RVel 0 then releases it and
    // clears the mark, and a further RVel 0 is ignored.
    if (velocity == 0 && !started) return;
    started = velocity != 0 ? 1 : 0;
    engine->receiveMidiEvent(0, 0, static_cast<float>(p->remoteNote), static_cast<float>(velocity), 0);
}

void QV_VoiceCircuitMin::reconfigureVoices()
{
    Params* p = vparams();
    State* s = state();
    if (!p || !s) return;
    note_scheduler* sch = noteScheduler;

    p->effectiveMode = effectiveModeOf(p->mode);
    // Voicing is a divisor below, so it is kept at 1 or more.
    if (p->voicing < 1) p->voicing = 1;
    const int32_t mv = maxVoices;
    const int32_t mvSlots = std::min(mv, note_scheduler::kMaxSlots);

    switch (p->effectiveMode) {
    case k_modePoly:
    case k_modePoly2: {
        int32_t voices;
        if (voiceCountChoices)
            voices = kVoiceCounts[std::clamp(p->voices, 0, 7)];
        else
            voices = mv >> (2 - std::clamp(p->voices, 0, 2));
        // At least two voices (or all when fewer exist). For example, maxVoices 4 set to "few"
        // gives 1, raised to 2.
        voices = std::clamp(voices, std::min(2, mv), mv);
        p->voiceCount = voices;
        // One slot per stack of voicing voices, for example 8 voices stacked 3 give 2 slots. A
        // single slot uses the scheduler's other setup.
        const int32_t slots = voices / p->voicing;
        if (slots > 1)
            sch->setSlots(std::min(slots, note_scheduler::kMaxSlots), 0);
        else
            sch->setSlots(1, 1);
        break;
    }
    case k_modeRetrigger:
    case k_modeLegato:
        // With last-note priority these modes use a single slot; the other priorities need one
        // slot per voice to choose among held notes.
        if (p->priority != 0)
            sch->setSlots(mvSlots, 0);
        else
            sch->setSlots(1, 1);
        break;
    case k_modeArpeggiator:
        if (!withoutArpeggiator) {
            sch->setSlots(16, 0);
            // Arpeggiator state restarts so the new pattern begins at its first step.
            s->arpPhase = 0.0f;
            s->arpOctave = s->arpHeldCount = s->arpPosition = s->arpStep = s->arpStarted = 0;
        } else {
            sch->setSlots(mvSlots, 1);
        }
        break;
    case k_modeDuo: sch->setSlots(mvSlots, 1); break;
    default: break; // unison keeps its slots
    }
    sch->reset();

    // Every sounding voice is stopped: the new layout starts from silence.
    sch->reset();
    for (int32_t v = 0; v < mv; ++v) {
        Voice* r = voice(v);
        r->gate = 0;
        // Each sounding voice fades out over 31 countdown steps through a steal event sent down
        // the chain.
        if (r->state == k_voiceSounding) stealVoice(v, 31);
    }
    reset();
}

void QV_VoiceCircuitMin::stealVoice(int32_t v, int32_t countdown)
{
    Voice* r = voice(v);
    if (!r) return;
    r->state = k_voiceStolen;
    // The gate fades by 1/127 per step during the steal.
    r->gateFadeStep = 1.0f / 127.0f;
    r->fadeCountdown = countdown;
    sendEventToChain(v, k_voiceSteal, 0.0f, r->pitch1);
}

void QV_VoiceCircuitMin::sendEventToChain(int32_t v, int32_t kind, float velocity, float pitch)
{
    // Without a process block or a chain head the event is dropped.
    QV_ProcessBlock* pb = owner ? owner->getProcessBlock() : nullptr;
    QV_AudioObject* head = pb ? pb->voiceEventHead : nullptr;
    if (!head) return;
    // The chain takes voice and kind by pointer, so local copies are passed.
    int32_t vv = v;
    int32_t k = kind;
    head->sendVoiceEvent(&vv, &k, velocity, pitch);
}

bool QV_VoiceCircuitMin::engineResetting() const
{
    QV_AudioMan* engine = dynamic_cast<QV_AudioMan*>(owner);
    return engine && engine->isResetting();
}

void QV_VoiceCircuitMin::reset()
{
    // While the whole engine resets, voices are only marked to retrigger and the rest of the state
    // is kept.
    if (engineResetting()) {
        for (int32_t v = 0; v < maxVoices; ++v)
            if (Voice* r = voice(v)) r->retrigger = 1;
        return;
    }
    State* s = state();
    Params* p = vparams();
    if (noteScheduler) noteScheduler->reset();
    if (s) {
        s->alternate = 1.0f;
        s->arpPhase = 0.0f;
        s->arpHeldCount = 0;
        s->arpStep = 0;
    }
    for (int32_t v = 0; v < maxVoices; ++v) {
        Voice* r = voice(v);
        if (!r) break;
        r->state = k_voiceFree;
        r->gate = 0;
        r->nextVelocity = 0;
        r->chunksTillNextEvent = k_noEvent;
    }
    if (p) {
        // The glide spread table set by setGlideSpread reaches the processing here.
        p->glideSpread = glideSpread;
        p->glideSpreadCount = glideSpreadCount;
    }
}

QV_ProcessFunction QV_VoiceCircuitMin::getProcessFunction(QV_ProcessBlock*)
{
    const Params* p = vparams();
    // Without a parameter block, poly processing is chosen.
    if (!p) return &QV_VoiceCircuitMin::processPoly;
    const bool priorityLast = p->priority == 0;
    switch (p->effectiveMode) {
    case k_modeRetrigger:
    // Last-note priority runs these modes through the poly path, using the single slot set in
    // reconfigureVoices.
    case k_modeLegato: return priorityLast ? &processPoly : &processMono;
    case k_modeArpeggiator: return withoutArpeggiator ? &processMono : &processArpeggiator;
    case k_modeDuo: return &processMono;
    default:
        // Poly, unison and any other mode use the poly path when there is more than one slot or
        // last-note priority; otherwise the mono path.
        if (noteScheduler->slotCount > 1 || priorityLast) return &processPoly;
        return &processMono;
    }
}

void QV_VoiceCircuitMin::getModSourceName(int32_t n, QV_ModSourceRecord* record)
{
    if (!record) return;
    if (n >= 0 && n < k_numModSources) {
        const char* text = (n == 7 && constantSource) ? "Constant" : kSources[n].name;
        QV_STD::copyText(record->name, sizeof record->name, text);
        record->flags = kSources[n].kind;
    } else {
        char text[64];
        // Sources past the table are named by the circuit's short name and number, for example
        // "name 9".
        std::snprintf(text, sizeof text, "%s %d", shortName, n);
        QV_STD::copyText(record->name, sizeof record->name, text);
        record->flags = 0xa0000;
    }
    record->bufferCount = 1;
}

// ---------------------------------------------------------------------------
// Voice events of the chain
// ---------------------------------------------------------------------------

void QV_VoiceCircuitMin::voiceEvent(int32_t* voicePtr, int32_t* kindPtr, float, float)
{
    if (!voicePtr || !kindPtr) return;
    const Params* p = vparams();
    State* s = state();
    if (!p || !s) return;
    // Arpeggiator mode handles its own voices, so chain events do not touch the bitmask or
    // messages.
    if (p->effectiveMode == k_modeArpeggiator && !withoutArpeggiator) return;
    const int32_t v = *voicePtr;
    // A voice outside the bitmask range gives an empty bit, so it changes no bits but can still
    // start or end the messages.
    const uint32_t bit = (v >= 0 && v < k_maxVoices) ? (1u << v) : 0u;
    if (*kindPtr == k_voiceOn || *kindPtr == k_voiceLegato) {
        // The started message goes out once per stretch of sound, on the first voice that starts
        // after silence.
        if (s->soundingReported == 0) {
            sendMessage(0, k_msgVoicesStarted, 0, nullptr);
            s->soundingReported = 1;
        }
        activeBits |= bit;
        return;
    }
    activeBits &= ~bit;
    if (s->soundingReported == 0) return;
    for (int32_t i = 0; i < maxVoices; ++i) {
        const Voice* r = voice(i);
        // Any voice still in use with a pending velocity means sound continues, so the ended
        // message waits.
        if (r->state != k_voiceFree && r->nextVelocity != 0) return;
    }
    sendMessage(0, k_msgVoicesEnded, 0, nullptr);
    s->soundingReported = 0;
}

// ---------------------------------------------------------------------------
// Event intake
// ---------------------------------------------------------------------------

void QV_VoiceCircuitMin::writeKeyPressed()
{
    Params* p = vparams();
    State* s = state();
    if (!p || !s) return;
    std::memset(p->keyPressed, 0, sizeof p->keyPressed);
    for (int32_t k = 0; k < k_keys; ++k)
        if (s->inputKeyCount[k] != 0) p->keyPressed[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
}

void QV_VoiceCircuitMin::receiveMidiEvent(int32_t type, int32_t, float value1, float value2, int32_t offset)
{
    State* s = state();
    Params* p = vparams();
    if (!s || !p || !noteScheduler) return;
    switch (type) {
    case 0: { // note
        // Non-finite values and keys outside 0..127 are dropped before they can index the per-key
        // arrays.
        if (!std::isfinite(value1) || !std::isfinite(value2) || value1 < 0.0f || value1 >= 128.0f) {
            QV_STD::debugPrint("QV_VoiceCircuitMin: note event out of range ignored");
            return;
        }
        const int32_t key = static_cast<int32_t>(value1);
        // The float is clamped before the cast so an out-of-range velocity cannot overflow the
        // conversion.
        const int32_t velocity = std::clamp(static_cast<int32_t>(std::clamp(value2, 0.0f, 127.0f)), 0, 127);
        noteScheduler->putEvent(key, velocity, offset);
        // Counts overlapping presses of the same key, saturating at 255, so the key stays shown as
        // pressed until every press is released.
        uint8_t& count = s->inputKeyCount[key];
        if (velocity > 0) {
            if (count < 255) ++count;
        } else if (count > 0) {
            --count;
        }
        writeKeyPressed();
        break;
    }
    case 4: {                               // pressure
        if (!std::isfinite(value2)) return; // would spread into every voice's modulation
        s->channelPressure = value2;
        // A key of -1 sets every key's pressure.
        if (value1 == -1.0f) {
            for (float& k : s->keyPressure) k = value2;
        } else if (std::isfinite(value1)) {
            // Key pressure is stored at the transposed key. For example, key 60 with transpose -12
            // lands at 48, and results beyond 0..127 are clamped.
            const float key = std::clamp(value1 + static_cast<float>(p->transpose), 0.0f, 127.0f);
            s->keyPressure[static_cast<int32_t>(key)] = value2;
        }
        break;
    }
    case 6: { // all notes off
        uint8_t counts[k_keys];
        // A snapshot of the dispatched counts, taken before the calls below feed more events into
        // the scheduler.
        std::memcpy(counts, noteScheduler->dispatchedKeyCount, sizeof counts);
        // Sustain goes off first, then each key gets one release per dispatched note. For example,
        // a count of 2 sends two note-offs.
        receiveMidiEvent(8, 0, 0.0f, 0.0f, offset);
        for (int32_t k = 0; k < k_keys; ++k)
            for (int32_t n = 0; n < counts[k]; ++n) receiveMidiEvent(0, 0, static_cast<float>(k), 0.0f, offset);
        s->sustain = 0;
        // Input counts are cleared outright, so keys still held at the source no longer show as
        // pressed.
        std::memset(s->inputKeyCount, 0, sizeof s->inputKeyCount);
        writeKeyPressed();
        break;
    }
    case 8: { // sustain
        // The value is clamped before the cast so a huge value cannot overflow it; a non-finite
        // value counts as 0 (pedal up).
        const int32_t held = std::isfinite(value2) ? static_cast<int32_t>(std::clamp(value2, -1e6f, 1e6f)) : 0;
        noteScheduler->setSustain(held);
        s->sustain = held;
        break;
    }
    default: break;
    }
}
