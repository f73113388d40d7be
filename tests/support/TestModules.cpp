/*
 * Three test modules built on QV_AudioObject. Each serves its parameters from a static table
 * filled once, maps a local parameter index to a field in the object's parameterBlock, and counts
 * or logs the calls made to it. getParameterInfo and getParameterPointer agree on indices, so one
 * local index names the same parameter in both. Both answer null outside the table, and
 * getParameterPointer also answers null while no parameter block is attached. The gain module
 * writes out = in * gain + bias across its channels' buffers, and the modulation source fills its
 * buffers with its Level value.
 */
#include "TestModules.h"

#include <cstring>

#include "module/QV_ProcessBlock.h"

// ---------------------------------------------------------------------------
// TestParamModule
// ---------------------------------------------------------------------------

const params_Info* TestParamModule::table()
{
    // The entries are written once, by the lambda whose result initialises the static flag below.
    // The language runs that initialiser only on the first call, so later calls just return t.
    static params_Info t[k_count];
    static const bool filled = [] {
        params_Info r;
        // r is a scratch record: initParamInfo fills it, and the chained call writes it, with any
        // extra flags, into the slot of its index, so each line's slot must match the enum.
        initParamInfo(&r, "Int", "Integer", k_int, 0, 10, 3)->withFlags(k_automatable, &t[k_pInt]);
        initParamInfo(&r, "Flt", "Float", k_float, -1, 1, 0)->withFlags(k_automatable | k_assignable, &t[k_pFlt]);
        initParamInfo(&r, "Smo", "Smoothed", k_float, 0, 100, 50)->withFlags(k_smoothed | k_automatable, &t[k_pSmo]);
        initParamInfo(&r, "Wrap", "Wrapped", k_float, 0, 360, 0)->withFlags(k_smoothed | k_wrapAround, &t[k_pWrap]);
        initParamInfo(&r, "Text", "Text", k_complexText, 0, 64, 0)->copyTo(&t[k_pText]);
        initParamInfo(&r, "Ref", "Reference", k_paramRef, -1, 0, -1)->copyTo(&t[k_pRef]);
        initParamInfo(&r, "Src", "Source", k_int, 0, 0, 0)->withFlags(k_modSource, &t[k_pSrc]);
        initParamInfo(&r, "Ctl", "Control", k_int, 0, 1, 0)->withFlags(k_control, &t[k_pCtl]);
        initParamInfo(&r, "Disp", "Display", k_float, 0, 1, 0)->withFlags(k_displayOnly, &t[k_pDisp]);
        initParamInfo(&r, "Meter", "Meter", k_meter, 0, 1, 0)->copyTo(&t[k_pMeter]);
        initParamInfo(&r, "Mode", "Mode", k_int, 0, 2, 1)->withFlags(k_saveByName | k_automatable, &t[k_pMode]);
        initParamInfo(&r, "Bin", "Binary", k_complexBinary, 0, 16, 0)->withFlags(k_byteData, &t[k_pBin]);
        return true;
    }();
    (void)filled;
    return t;
}

TestParamModule::TestParamModule(QV_ModuleOwner* owner, const char* name, int32_t voiceBytes_)
    : QV_AudioObject(owner, name), voiceBytes(voiceBytes_)
{
    // The second argument equals the number of entries getParameterInfo serves (k_count here, 2
    // and 1 in the other modules).
    setupCounts(k_moduleAudio, k_count, 2, 0, 0);
    setKindWord(1);
}

const params_Info* TestParamModule::getParameterInfo(int32_t local)
{
    return (local >= 0 && local < k_count) ? &table()[local] : nullptr;
}

void* TestParamModule::getParameterPointer(int32_t local)
{
    // Null while the object has no parameter block, so callers get no pointer for any index then.
    Params* s = p();
    if (!s) return nullptr;
    switch (local) {
    case k_pInt: return &s->i;
    case k_pFlt: return &s->f;
    case k_pSmo: return &s->smo;
    case k_pWrap: return &s->wrap;
    // Text and Bin are arrays, so their pointer is the first byte of the block rather than the
    // address of a scalar.
    case k_pText: return s->text;
    case k_pRef: return &s->ref;
    case k_pSrc: return &s->src;
    case k_pCtl: return &s->ctl;
    case k_pDisp: return &s->disp;
    case k_pMeter: return &s->meter;
    case k_pMode: return &s->mode;
    case k_pBin: return s->bin;
    default: return nullptr;
    }
}

int32_t TestParamModule::getValueNames(int32_t local, const char** names)
{
    // The three names sit in rows of 32 bytes, so from the pointer handed out the next name starts
    // 32 bytes further on.
    static const char modeNames[3][32] = {"Low", "Mid", "High"};
    if (local != k_pMode) return QV_AudioObject::getValueNames(local, names);
    if (names) *names = modeNames[0];
    return 3;
}

void TestParamModule::parameterChanged(int32_t* local, float*, float*)
{
    // Indices are appended in call order, duplicates included; a null index records nothing.
    if (local) changed.push_back(*local);
}

void TestParamModule::complexParameterChanged(int32_t* local, void*)
{
    if (local) changed.push_back(*local);
}

void TestParamModule::initProcessData(QV_ProcessBlock*)
{
    // Each call counts. With the default 24 voice bytes the loop below writes six floats, 1
    // through 6.
    ++initCalls;
    // Mark the voice data so tests can see which copies were initialised.
    if (voiceData)
        for (int32_t i = 0; i < getVoiceDataSize() / 4; ++i) voiceData[i] = static_cast<float>(i + 1);
}

void TestParamModule::process(int32_t, int32_t, QV_CircuitEntry*, QV_ProcessBlock*) { ++processCalls; }

// ---------------------------------------------------------------------------
// TestGainModule
// ---------------------------------------------------------------------------

namespace {
// Same fill-once pattern as TestParamModule::table; these two tables serve TestGainModule and
// TestModSourceModule.
const params_Info* gainTable()
{
    static params_Info t[2];
    static const bool filled = [] {
        params_Info r;
        initParamInfo(&r, "Gain", "Gain", k_float, 0, 2, 1)->withFlags(k_smoothed | k_automatable, &t[0]);
        initParamInfo(&r, "Bias", "Bias", k_float, -1, 1, 0)->copyTo(&t[1]);
        return true;
    }();
    (void)filled;
    return t;
}

const params_Info* sourceTable()
{
    static params_Info t[1];
    static const bool filled = [] {
        params_Info r;
        initParamInfo(&r, "Level", "Level", k_float, 0, 1, 0.5f)->copyTo(&t[0]);
        return true;
    }();
    (void)filled;
    return t;
}
} // namespace

TestGainModule::TestGainModule(QV_ModuleOwner* owner, const char* name, int32_t channels, int32_t voiceBytes_)
    : QV_AudioObject(owner, name), voiceBytes(voiceBytes_)
{
    setupCounts(k_moduleAudio | k_moduleSwitchable, 2, channels, 0, 0);
    setKindWord(1);
}

const params_Info* TestGainModule::getParameterInfo(int32_t local)
{
    return (local >= 0 && local < 2) ? &gainTable()[local] : nullptr;
}

void* TestGainModule::getParameterPointer(int32_t local)
{
    Params* s = p();
    if (!s) return nullptr;
    return local == 0 ? static_cast<void*>(&s->gain) : local == 1 ? static_cast<void*>(&s->bias) : nullptr;
}

void TestGainModule::initProcessData(QV_ProcessBlock*)
{
    // Puts the table defaults (Gain 1, Bias 0) into the block when one is attached.
    if (Params* s = p()) {
        s->gain = 1.0f;
        s->bias = 0.0f;
    }
}

void TestGainModule::reset()
{
    ++resets;
    if (eventLog) eventLog->push_back({this, 'r'});
}

void TestGainModule::process(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    ++processCalls;
    if (eventLog) eventLog->push_back({this, 'p'});
    Params* s = p();
    // The call was counted and logged before this check, so a call with no parameters or buffers
    // still shows in processCalls and eventLog.
    if (!s || !pb || !pb->audioBuffers) return;
    // Channel c reads buffer index inputBuffer + c and writes outputBuffer + c. The frame range
    // covers whole blocks: start 1, count 2 processes frames k_blockFrames to 3 * k_blockFrames -
    // 1.
    for (int32_t c = 0; c < numChannels; ++c) {
        const float* in = qvAudioBuffer(pb, entry->inputBuffer + c);
        float* out = qvAudioBuffer(pb, entry->outputBuffer + c);
        for (int32_t f = start * k_blockFrames; f < (start + count) * k_blockFrames; ++f)
            out[f] = in[f] * s->gain + s->bias;
    }
}

int32_t TestGainModule::getLinkedModules(QV_AudioObject*** list)
{
    // Without linked modules the base answer stands; otherwise list points into linked and stays
    // valid until that vector changes.
    if (linked.empty()) return QV_AudioObject::getLinkedModules(list);
    if (list) *list = linked.data();
    return static_cast<int32_t>(linked.size());
}

// ---------------------------------------------------------------------------
// TestModSourceModule
// ---------------------------------------------------------------------------

TestModSourceModule::TestModSourceModule(QV_ModuleOwner* owner, const char* name, int32_t sources)
    : QV_AudioObject(owner, name)
{
    setupCounts(k_moduleModSource | k_moduleSwitchable, 1, 1, sources, sources);
    setKindWord(1);
}

const params_Info* TestModSourceModule::getParameterInfo(int32_t local)
{
    return local == 0 ? &sourceTable()[0] : nullptr;
}

// Level is the first float of the parameter block, so this is null before a block is attached.
void* TestModSourceModule::getParameterPointer(int32_t local) { return local == 0 ? level() : nullptr; }

void TestModSourceModule::initProcessData(QV_ProcessBlock*)
{
    if (float* l = level()) *l = 0.5f;
}

void TestModSourceModule::process(int32_t start, int32_t count, QV_CircuitEntry*, QV_ProcessBlock* pb)
{
    ++processCalls;
    // A firstModBuffer of zero or below leaves the buffers untouched.
    if (!pb || !pb->modBuffers || firstModBuffer <= 0) return;
    for (int32_t n = 0; n < numModBuffers; ++n) {
        float* buf = qvModBuffer(pb, firstModBuffer + n);
        // Four values per step: start 2, count 1 writes entries 8 to 11 of each buffer from
        // firstModBuffer to firstModBuffer + numModBuffers - 1.
        for (int32_t i = start * 4; i < (start + count) * 4; ++i) buf[i] = *level();
    }
}
