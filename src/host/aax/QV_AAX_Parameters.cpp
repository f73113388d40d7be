/*
 * Wraps one engine in the instance's AAX parameter object. EffectInit builds the engine, the host
 * parameter list (master bypass first, then each non-meter published engine parameter under its
 * hexadecimal id) and two delay lines, and installs the engine callback last; Uninitialize removes
 * that callback before freeing the engine and the lines. Automation enters through
 * UpdateParameterNormalizedValue, engine changes return through engineCallback and
 * setHostParameter, and the render context receives the bypass flag, the engine pointer and the
 * delay lines. State moves as the engine's text in one chunk or a k_State block, and the editor
 * reaches the engine only through the custom-data calls.
 */
#include "host/aax/QV_AAX_Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "engine/sampleDelay.h"
#include "host/aax/QV_AAX_EditorLinks.h"
#include "host/common/QV_PlugDef.h"
#include "params/QV_ParaMan.h"

using namespace qaax;

namespace {

// The default clock. g_clock holds the current clock as an atomic function pointer, so a swap
// through setClock and a read in now() never tear.
int64_t wallClock() { return static_cast<int64_t>(std::time(nullptr)); }
std::atomic<QV_AAX_Parameters::Clock> g_clock{&wallClock};
int64_t now() { return g_clock.load()(); }

// Engine name fields are fixed arrays that may be full with no terminator. strnlen stops at N, so
// a full 8-byte field yields all 8 characters and nothing beyond.
template <size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Integer and parameter-reference kinds become Int32 host parameters with integer bounds; every
// other non-meter kind becomes a Float one.
bool isIntegerKind(const params_Info* r)
{
    const int32_t k = paramKind(r->type);
    return k == k_int || k == k_paramRef;
}

} // namespace

void QV_AAX_Parameters::setClock(Clock clock) { g_clock.store(clock ? clock : &wallClock); }

// Without a record the edition code stays 0. The name serves only the debug print.
QV_AAX_Parameters::QV_AAX_Parameters(const QV_PlugDefRecord* record)
{
    if (record) editionCode = record->editionCode;
    const char* name = (record && record->name) ? record->name : "";
    QV_STD::debugPrint("inPlugDef name %s sub %s", name, name);
}

QV_AAX_Parameters::~QV_AAX_Parameters()
{
    // The host normally ends an instance with Uninitialize; one that did not
    // must not leave the engine's threads running.
    try {
        // Either pointer shows that EffectInit got far enough to own something. The call is
        // qualified so this class's version runs, and any exception is swallowed because a
        // destructor must not throw.
        if (engine || delayLines[0]) QV_AAX_Parameters::Uninitialize();
    } catch (...) {}
}

// ---------------------------------------------------------------------------
// Initialisation and tear-down

Result QV_AAX_Parameters::EffectInit()
{
    QV_STD::debugPrint("EffectInit");
    QV_STD::copyText(masterBypassId, sizeof masterBypassId, "MasterBypassID");

    // Added first, so the bypass sits at position 0 of the host list, which UpdateParametersInHost
    // skips.
    auto bypass = std::make_unique<Parameter>(masterBypassId, "Master Bypass", ValueKind::Boolean, 0.0,
                                              std::make_unique<TwoStateTaper>(),
                                              std::make_unique<TwoStateDisplay>("bypass", "on"), true);
    bypass->setNumberOfSteps(2);
    bypass->setStepKind(StepKind::Discrete);
    addParameter(std::move(bypass));

    // The engine's timer thread runs from its initialisation on and reports
    // through the callback: everything a report touches (the host name, the
    // host parameters, the delay lines) is made before the callback goes in,
    // last.
    qvInstallPlugDefs();
    // The unique_ptr frees the engine if initialize throws; engine is assigned only once the
    // engine is fully set up.
    std::unique_ptr<EQ_AudioMan> made(new EQ_AudioMan(editionCode));
    made->setHostName("Pro Tools");
    made->setApiName("AAX");
    made->initialize();
    engine = made.release();

    const QV_PluginInfo* info = engine->getPluginInfo();
    const int32_t published = engine->getNumParameters(true);
    // Walks the published list. Meters are skipped, so host positions after a skipped meter no
    // longer equal published indices, which is why each id carries the published index. With
    // modulePrefixedNames, a module short name "Hi" and parameter "Gain" give "Hi:Gain", and a
    // missing module gives ":Gain".
    for (int32_t i = 0; i < published; ++i) {
        const params_Info* r = engine->getParameterInfo(i, true);
        if (!r || paramKind(r->type) == k_meter) continue;
        std::string name = fieldText(r->name);
        if (info->modulePrefixedNames) {
            const QV_ModuleEntry* m = engine->getModuleEntry(r->moduleID);
            name = (m ? fieldText(m->shortName) : std::string()) + ":" + name;
        }
        // The engine's current value becomes the host's default for the parameter.
        const float def = engine->getParameterValue(i, true);
        const QV_AAX_IdText id = aaxParameterId(r);
        std::unique_ptr<Parameter> p;
        if (isIntegerKind(r)) {
            const int32_t lo = static_cast<int32_t>(r->minValue);
            const int32_t hi = static_cast<int32_t>(r->maxValue);
            p = std::make_unique<Parameter>(
                id.c_str(), name, ValueKind::Int32, static_cast<double>(static_cast<int32_t>(def)),
                std::make_unique<LinearTaper>(lo, hi), std::make_unique<NumberDisplay>(true, 2, false), true);
            // One step per integer in the range: bounds 0 and 10 give 10 steps.
            p->setNumberOfSteps(static_cast<int32_t>(r->maxValue - r->minValue));
        } else {
            p = std::make_unique<Parameter>(id.c_str(), name, ValueKind::Float, def,
                                            std::make_unique<LinearTaper>(r->minValue, r->maxValue),
                                            std::make_unique<NumberDisplay>(false, 2, false), true);
            // Floats get a hundred steps per unit of range: 0 to 1 gives 100, and 20 to 20000
            // gives 1998000.
            p->setNumberOfSteps(static_cast<int32_t>((r->maxValue - r->minValue) * 100.0f));
        }
        addParameter(std::move(p));
    }

    // Ties the bypass parameter to the bypass field of the render context; GenerateCoefficients
    // posts its value there.
    packets().registerPacket(masterBypassId, k_fieldBypass);

    QV_STD::debugPrint("adding sampleDelays");
    // Only slots 0 and 1 are filled here. The other fourteen stay null, and ResetFieldData hands
    // them to the host as null pointers.
    delayLines[0] = new sampleDelay();
    delayLines[1] = new sampleDelay();
    QV_STD::debugPrint("/ adding sampleDelays");

    engine->createBypassDelays();
    // Taken after all set-up, in whole seconds. SetChunk treats a chunk arriving no later than
    // this second as the song's own state.
    creationTime = now();

    engine->setHostCallback(&QV_AAX_Parameters::engineCallback, this);
    // After the callback: a change of latency from here on reaches the host
    // through the timer, so none is lost; the two reports take turns.
    reportLatency(true);
    QV_STD::debugPrint("done EffectInit");
    return k_success;
}

Result QV_AAX_Parameters::Uninitialize()
{
    QV_STD::debugPrint("QV_AAX_Parameters::Uninitialize  1 ");
    if (engine) {
        // First no report reaches this object any more (a report under way
        // ends before this returns), then the engine stops its threads, and
        // only then goes what their reports used.
        engine->setHostCallback(nullptr, nullptr);
        // The MIDI bank cache is saved only by the last instance, judged while this engine still
        // exists.
        if (engine->getInstanceCount() == 1) engine->saveMidiBankCache();
        EQ_AudioMan* gone = engine;
        // engine is cleared before the delete, so anything reading it through this object
        // meanwhile sees null rather than a dying engine.
        engine = nullptr;
        delete gone;
    }
    // Runs over all sixteen slots; deleting a null slot does nothing.
    for (sampleDelay*& d : delayLines) {
        delete d; // frees its buffer when it owns it
        d = nullptr;
    }
    QV_STD::debugPrint("QV_AAX_Parameters::Uninitialize  2 ");
    // The base class's own tear-down runs last, and its result is the one returned.
    const Result r = EffectParameters::Uninitialize();
    QV_STD::debugPrint("QV_AAX_Parameters::Uninitialize  3 ");
    return r;
}

void QV_AAX_Parameters::reportLatency(bool always)
{
    if (!engine) return;
    // The timer thread and EffectInit both report: one at a time, and a
    // latency the host has been told already is not told again.
    std::lock_guard<std::mutex> guard(latencyLock);
    // atomic_ref reads the engine's field without tearing, since reports also come from the timer
    // thread.
    const int32_t latency = std::atomic_ref<int32_t>(engine->getPluginInfo()->reportedLatency).load();
    // reportedLatency starts at -1, so the first report of any real latency gets through. A
    // repeated 64 without always returns here.
    if (!always && latency == reportedLatency) return;
    reportedLatency = latency;
    QV_STD::debugPrint("%s AAX telling %s about %d samples latency", engine->getPluginInfo()->pluginName,
                       engine->getHostName(), latency);
    // Without a controller the host is not told, yet reportedLatency is still updated and the
    // delay lines are still set.
    if (controller()) controller()->setSignalLatency(latency);
    for (sampleDelay* d : delayLines)
        if (d) d->set(latency);
}

// ---------------------------------------------------------------------------
// Engine callback

void QV_AAX_Parameters::engineCallback(int32_t kind, int32_t value, void* userData)
{
    // userData is the object given to setHostCallback. An instance without an engine drops the
    // report.
    auto* self = static_cast<QV_AAX_Parameters*>(userData);
    EQ_AudioMan* engine = self ? self->engine : nullptr;
    if (!engine) return;
    switch (kind) {
    case k_hostParameterChanged: {
        // value indexes the full, unpublished parameter list. Complex parameters go to the
        // ParaMan's notification queue, published ones update their host parameter, and the rest
        // go only to the linked editor.
        if (value < 0 || value >= engine->getNumParameters(false)) return;
        const params_Info* r = engine->getParameterInfo(value, false);
        if (!r) return;
        if (paramKind(r->type) == k_complex) {
            if (QV_ParaMan* pm = engine->getParaMan()) pm->scheduleComplexParamNotification(r->ParamID);
        } else if (r->publishedIndex >= 0) {
            // Read by published index, because host values follow the published list.
            self->setHostParameter(r, engine->getParameterValue(r->publishedIndex, true));
        } else {
            const float v = engine->getParameterValue(r->ParamID, false);
            const int32_t id = r->ParamID;
            QV_AAX_EditorLinks::with(self->editorLink.load(), self,
                                     [&](QV_AAX_EditorSink* sink) { sink->engineParameterChanged(id, v); });
        }
        break;
    }
    case k_hostProgramChanged:
        // A program change may move every value, so all host parameters re-read the engine and the
        // editor is told.
        self->UpdateParametersInHost();
        QV_AAX_EditorLinks::with(self->editorLink.load(), self,
                                 [](QV_AAX_EditorSink* sink) { sink->engineProgramChanged(); });
        break;
    // Timer-driven reports pass always as false, so an unchanged latency is not sent again.
    case k_hostLatencyChanged: self->reportLatency(false); break;
    default: break;
    }
}

void QV_AAX_Parameters::setHostParameter(const params_Info* r, float v)
{
    // Found by id, not by position: the two differ when a published meter
    // was left out of the host's list.
    Parameter* p = parameters().find(aaxParameterId(r).c_str());
    if (!p) return;
    switch (paramKind(r->type)) {
    case k_int:
    // Integer kinds round half up: 2.5 gives 3 and -2.5 gives -2. Any other kind leaves the host
    // parameter as it is.
    case k_paramRef: p->setRealValue(std::floor(static_cast<double>(v) + 0.5)); break;
    case k_float:
    case k_floatTable: p->setRealValue(v); break;
    default: break;
    }
}

void QV_AAX_Parameters::UpdateParametersInHost()
{
    QV_STD::debugPrint("QV_AAX_Parameters::UpdateParametersInHost()");
    if (engine) {
        const int32_t count = parameters().count();
        // Starts at 1 to skip the master bypass. Each host id is read back into its published
        // index, which must lie within the published list.
        for (int32_t p = 1; p < count; ++p) {
            Parameter* hp = parameters().at(p);
            if (!hp) continue;
            const int32_t index = readAaxParameterId(hp->id().c_str());
            if (index >= engine->getNumParameters(true)) continue;
            const params_Info* r = engine->getParameterInfo(index, true);
            if (!r) continue;
            setHostParameter(r, engine->getParameterValue(index, true));
        }
    }
    QV_STD::debugPrint("/ QV_AAX_Parameters::UpdateParametersInHost()");
}

// ---------------------------------------------------------------------------
// Automation and the render context

Result QV_AAX_Parameters::UpdateParameterNormalizedValue(const char* id, double value, UpdateSource)
{
    Parameter* p = parameters().find(id);
    if (!p) return k_errInvalidParameterId;
    p->setNormalizedValue(value);
    // The bypass only raises a flag here; GenerateCoefficients later posts it into the render
    // context.
    if (std::strcmp(id, masterBypassId) == 0) {
        bypassChanged.store(true);
    } else if (engine) {
        const int32_t index = readAaxParameterId(id);
        engine->setParameterNormalized(index, static_cast<float>(value), true);
        // Any automated change makes CompareActiveChunk report the state as different until the
        // next SetChunk.
        changeCount.fetch_add(1);
        if (index < engine->getNumParameters(true)) {
            const params_Info* r = engine->getParameterInfo(index, true);
            // A parameter flagged with the refresh hint may move others, so every host parameter
            // re-reads the engine.
            if (r && (r->flags & k_editorRefreshHint)) UpdateParametersInHost();
        }
    }
    bumpChangeCounter();
    return k_success;
}

Result QV_AAX_Parameters::GenerateCoefficients()
{
    // Does nothing unless the bypass has changed since the last successful post. The posted value
    // is 1 for on and 0 for off.
    if (!bypassChanged.load()) return k_success;
    const Parameter* p = parameters().find(masterBypassId);
    const int32_t on = (p && p->valueAsBool()) ? 1 : 0;
    if (!controller() || controller()->postPacket(k_fieldBypass, &on, sizeof on) != k_success)
        return k_errNullObject; // the flag stays: the next call tries again
    bypassChanged.store(false);
    return k_success;
}

Result QV_AAX_Parameters::ResetFieldData(int32_t field, void* data, uint32_t size)
{
    QV_STD::debugPrint("ResetFieldData");
    // The engine field gets one engine pointer per 8-byte word, so a k_engineFieldSize of 8 holds
    // one pointer.
    if (field == k_fieldEngine) {
        if (!engine) return k_errNullObject;
        QV_STD::debugPrint("QV_AAX_Parameters::ResetFieldData AudioMen: %d", static_cast<int32_t>(size / 8));
        if (data) {
            auto* words = static_cast<QV_AudioMan**>(data);
            for (uint32_t i = 0; i < size / 8; ++i) words[i] = engine;
        }
        float rate = 0.0f;
        // Without a rate from the host the engine keeps the one it has: a
        // rate of 1 would put every filter and time constant far off.
        if (controller() && controller()->getSampleRate(&rate) == k_success && rate > 0.0f && std::isfinite(rate))
            qvSetSampleRate(engine->getProcessBlock(), rate);
        // reset runs whether or not a new rate was set.
        engine->reset();
        return k_success;
    }
    if (field == k_fieldBypassDelays) {
        QV_STD::debugPrint("inFieldIndex == eAlgFieldID_BypassDelays");
        if (data) {
            // At most sixteen pointers are copied: a 128-byte block takes all of them, and a
            // 64-byte one takes the first eight.
            const uint32_t n = std::min<uint32_t>(size / sizeof(sampleDelay*), k_numDelayLines);
            std::memcpy(data, delayLines, n * sizeof(sampleDelay*));
        }
        // Answered as an unknown field all the same; hosts rely on the block
        // being filled, not on the answer.
        return k_errInvalidFieldIndex;
    }
    return k_errInvalidFieldIndex;
}

// ---------------------------------------------------------------------------
// Chunks

Result QV_AAX_Parameters::GetChunkIDFromIndex(int32_t index, int32_t* chunkId)
{
    // Only index 0 exists, matching GetNumberOfChunks.
    if (index != 0) return k_errInvalidChunkIndex;
    if (chunkId) *chunkId = k_aaxChunkId;
    return k_success;
}

Result QV_AAX_Parameters::GetChunkSize(int32_t chunkId, uint32_t* size)
{
    if (!size) return k_errNullObject;
    *size = 0;
    if (chunkId != k_aaxChunkId || !engine) return k_success;
    // prepareStateInfo with null gives only the size. A negative answer becomes 0, as do a foreign
    // chunk id and a missing engine.
    const int32_t n = engine->prepareStateInfo(nullptr);
    *size = n > 0 ? static_cast<uint32_t>(n) : 0;
    return k_success;
}

Result QV_AAX_Parameters::GetChunk(int32_t chunkId, Chunk* chunk)
{
    // A foreign chunk id or a null chunk is answered with success and left untouched.
    if (chunkId != k_aaxChunkId || !chunk) return k_success;
    QV_STD::debugPrint("GetChunk");
    int32_t size = 0;
    const char* text = engine ? engine->fetchStateInfo(&size) : nullptr;
    if (!text || size < 0) size = 0;
    // Refused when the text exceeds the host's capacity, or when there is text but no buffer. An
    // empty state writes only the header fields.
    if (static_cast<uint32_t>(size) > chunk->capacity || (size > 0 && !chunk->data)) {
        QV_STD::debugPrint("GetChunk: %d bytes do not fit the host's %d", size, static_cast<int32_t>(chunk->capacity));
        return k_errIncorrectSize;
    }
    if (size > 0) std::memcpy(chunk->data, text, static_cast<size_t>(size));
    chunk->size = size;
    chunk->version = k_aaxChunkVersion;
    chunk->manufacturerId = k_aaxManufacturerId;
    chunk->productId = k_plugCodeQVEQ; // record 0's code, the same for every edition
    chunk->pluginId = editionCode;
    chunk->chunkId = k_aaxChunkId;
    QV_STD::debugPrint("/ GetChunk");
    return k_success;
}

void QV_AAX_Parameters::applyStateText(const char* data, int32_t size, bool inSong)
{
    // The state reader expects a terminated text; the stored one has none.
    std::vector<char> text(static_cast<size_t>(size) + 4, 0);
    // The vector's four extra zero bytes follow the copied text. Both callers have already checked
    // that size is positive and within k_aaxMaxStateSize.
    std::memcpy(text.data(), data, static_cast<size_t>(size));
    engine->setStateInfo(text.data(), size, inSong ? 1 : 0);
}

Result QV_AAX_Parameters::SetChunk(int32_t chunkId, const Chunk* chunk)
{
    if (chunkId != k_aaxChunkId) return k_success;
    if (!chunk) return k_errNullObject;
    if (!engine) return k_errNullObject;
    // The size comes from outside: it must describe data the host really
    // holds, and not be absurd; otherwise the current state stays.
    if (chunk->size <= 0 || static_cast<uint32_t>(chunk->size) > chunk->capacity || !chunk->data ||
        chunk->size > k_aaxMaxStateSize) {
        QV_STD::debugPrint("SetChunk: chunk of %d bytes (%d held) refused", chunk->size,
                           static_cast<int32_t>(chunk->capacity));
        return k_errIncorrectSize;
    }
    bool inSong = false;
    // A chunk that arrives in the same wall-clock second as the end of EffectInit, or earlier
    // under a replaced clock, is taken as the song's saved state, and the engine's inSong flag is
    // set.
    if (now() <= creationTime) {
        engine->getPluginInfo()->inSong = true;
        QV_STD::debugPrint("IN SONG!");
        inSong = true;
    }
    applyStateText(chunk->data, chunk->size, inSong);
    // Host parameters re-read the restored values, and changeCount returns to 0 so
    // CompareActiveChunk reports equal.
    UpdateParametersInHost();
    changeCount.store(0);
    return k_success;
}

Result QV_AAX_Parameters::CompareActiveChunk(const Chunk* chunk, bool* equal)
{
    // Equal means no automation since the last SetChunk. Other chunk ids leave *equal as it was.
    if (chunk && equal && chunk->chunkId == k_aaxChunkId) *equal = changeCount.load() == 0;
    return k_success;
}

// ---------------------------------------------------------------------------
// Custom data

int32_t QV_AAX_Parameters::getPropertySize(int32_t id)
{
    if (!engine) return 0;
    const int32_t numParams = engine->getNumParameters(false);
    // Ids below the parameter count are parameters. A complex one's block size is its maxValue in
    // bytes, clamped at 0; any other is one 4-byte float.
    if (id >= 0 && id < numParams) {
        const params_Info* r = engine->getParameterInfo(id, false);
        if (r && paramKind(r->type) == k_complex) return std::max(0, static_cast<int32_t>(r->maxValue));
        return 4;
    }
    switch (id) {
    case k_ParamInfoList:
        QV_STD::debugPrint("GetCustomData k_ParamInfoList numParameterInfos %d", numParams);
        return numParams * static_cast<int32_t>(sizeof(params_Info));
    case k_ModuleList:
        QV_STD::debugPrint("GetCustomData k_ModuleList numInfos %d", engine->getNumModules());
        return engine->getNumModules() * static_cast<int32_t>(sizeof(QV_ModuleEntry));
    case k_ValueText: return static_cast<int32_t>(sizeof(QV_AAX_ValueTextBlock));
    case k_ProcessDescription: return static_cast<int32_t>(sizeof(QV_PluginInfo));
    case k_State: {
        int32_t size = 0;
        // The size query takes the snapshot that the following k_State read copies out, so the
        // reported size and the delivered bytes agree.
        const char* text = engine->getStateInfo(&size, 1, nullptr);
        if (!text || size < 0) size = 0;
        std::lock_guard<std::mutex> guard(stateLock);
        stateText.assign(text ? text : "", static_cast<size_t>(size));
        return size;
    }
    default: return 0;
    }
}

Result QV_AAX_Parameters::getParameterData(int32_t paramID, uint32_t size, void* data, uint32_t* written)
{
    // Called only with an engine and an id below the parameter count. An id without a record
    // writes nothing and reports success.
    const params_Info* r = engine->getParameterInfo(paramID, false);
    if (!r) return k_success;
    if (paramKind(r->type) == k_complex) {
        const uint32_t need = static_cast<uint32_t>(std::max(0, static_cast<int32_t>(r->maxValue)));
        if (size < need) return k_errIncorrectSize;
        const void* block = engine->getModuleParameterData(paramID);
        if (block) {
            // A complex block is copied in full, or zeroed when the engine has none, so the caller
            // gets exactly need bytes either way.
            std::memcpy(data, block, need);
        } else {
            QV_STD::debugPrint("comnplex Param %s is NULL", fieldText(r->name).c_str());
            std::memset(data, 0, need);
        }
        *written = need;
        return k_success;
    }
    if (size < 4) return k_errIncorrectSize;
    const float v = engine->getParameterValue(paramID, false);
    std::memcpy(data, &v, 4);
    *written = 4;
    return k_success;
}

Result QV_AAX_Parameters::GetCustomData(int32_t id, uint32_t size, void* data, uint32_t* written)
{
    if (written) *written = 0;
    if (!data || !written) return k_errNullObject;
    if (id == k_PropertySize) {
        QV_STD::debugPrint("k_PropertySize");
        // data carries the queried id in and the size out, in the same four bytes. For example,
        // the id k_ValueText comes back as 40.
        if (size < 4) return k_errIncorrectSize;
        int32_t which = 0;
        std::memcpy(&which, data, 4);
        const int32_t n = getPropertySize(which); // 0 without an engine
        std::memcpy(data, &n, 4);
        *written = 4;
        return k_success;
    }
    // Without an engine, every other request succeeds with nothing written.
    if (!engine) return k_success;
    const int32_t numParams = engine->getNumParameters(false);
    if (id >= 0 && id < numParams) return getParameterData(id, size, data, written);
    switch (id) {
    case k_ParamInfoList: {
        const size_t need = static_cast<size_t>(numParams) * sizeof(params_Info);
        if (size < need) return k_errIncorrectSize;
        auto* out = static_cast<params_Info*>(data);
        // The whole list is copied by value. A missing record becomes a zeroed entry, so each
        // position keeps matching its parameter id.
        for (int32_t i = 0; i < numParams; ++i) {
            const params_Info* r = engine->getParameterInfo(i, false);
            if (r)
                out[i] = *r;
            else
                std::memset(&out[i], 0, sizeof(params_Info));
        }
        *written = static_cast<uint32_t>(need);
        return k_success;
    }
    case k_ModuleList: {
        const int32_t numModules = engine->getNumModules();
        const size_t need = static_cast<size_t>(numModules) * sizeof(QV_ModuleEntry);
        if (size < need) return k_errIncorrectSize;
        auto* out = static_cast<QV_ModuleEntry*>(data);
        for (int32_t i = 0; i < numModules; ++i) {
            const QV_ModuleEntry* m = engine->getModuleEntry(i);
            if (m)
                out[i] = *m;
            else
                std::memset(&out[i], 0, sizeof(QV_ModuleEntry));
        }
        *written = static_cast<uint32_t>(need);
        return k_success;
    }
    case k_ValueText: {
        if (size < sizeof(QV_AAX_ValueTextBlock)) return k_errIncorrectSize;
        auto* block = static_cast<QV_AAX_ValueTextBlock*>(data);
        // Only int-kind parameters get text. For any other kind the block's text is left as it
        // was, while the full block size is still reported as written.
        if (block->paramID >= 0 && block->paramID < numParams) {
            const params_Info* r = engine->getParameterInfo(block->paramID, false);
            if (r && paramKind(r->type) == k_int) {
                const char* names = nullptr;
                const int32_t count = engine->getParameterValueNames(block->paramID, &names, false);
                // Value names are 32-byte entries counted from minValue: minimum 1 and value 3
                // select the entry at byte 64. Truncation means 3.7 picks it too.
                const float offset = block->value - r->minValue;
                if (names && offset >= 0.0f && offset < static_cast<float>(count)) {
                    const char* entry = names + static_cast<size_t>(offset) * 32;
                    const size_t n = strnlen(entry, 31);
                    std::memcpy(block->text, entry, n);
                    block->text[n] = 0;
                } else {
                    const float v = block->value;
                    // Outside the name table the value is printed as an integer, and a value
                    // beyond the int32 range prints as 0.
                    const int32_t i = (v > -2147483648.0f && v < 2147483647.0f) ? static_cast<int32_t>(v) : 0;
                    QV_STD::Snprintf(block->text, sizeof block->text, "%d", i);
                }
            }
        }
        *written = sizeof(QV_AAX_ValueTextBlock);
        return k_success;
    }
    case k_ProcessDescription:
        if (size < sizeof(QV_PluginInfo)) return k_errIncorrectSize;
        std::memcpy(data, engine->getPluginInfo(), sizeof(QV_PluginInfo));
        *written = sizeof(QV_PluginInfo);
        return k_success;
    case k_State: {
        std::lock_guard<std::mutex> guard(stateLock);
        // An empty snapshot means no size query came first, or the state was empty. Nothing is
        // written either way.
        if (stateText.empty()) {
            QV_STD::debugPrint("can not get k_State prior to size query");
            return k_success;
        }
        if (size < stateText.size()) return k_errIncorrectSize;
        std::memcpy(data, stateText.data(), stateText.size());
        *written = static_cast<uint32_t>(stateText.size());
        return k_success;
    }
    default: return k_success;
    }
}

Result QV_AAX_Parameters::setParameterData(int32_t paramID, uint32_t size, const void* data)
{
    const params_Info* r = engine->getParameterInfo(paramID, false);
    if (!r) return k_success;
    if (paramKind(r->type) == k_complex) {
        // The engine reads the whole block: a shorter one would be overrun.
        if (size < static_cast<uint32_t>(std::max(0, static_cast<int32_t>(r->maxValue)))) return k_errIncorrectSize;
        engine->setParameterValueComplex(paramID, data, 0);
        return k_success;
    }
    if (size < 4) return k_errIncorrectSize;
    float v = 0.0f;
    std::memcpy(&v, data, 4);
    // A plain parameter takes one float from the first four bytes, by unpublished id.
    engine->setParameter(paramID, v, false);
    if (r->flags & k_editorRefreshHint) UpdateParametersInHost();
    return k_success;
}

Result QV_AAX_Parameters::SetCustomData(int32_t id, uint32_t size, const void* data)
{
    if (id == k_EditorLink) {
        // An empty block or a zero token clears the link. A nonzero token is kept only if
        // QV_AAX_EditorLinks finds it belongs to this instance.
        if (!data || size == 0) {
            editorLink.store(0);
            return k_success;
        }
        if (size != sizeof(uint64_t)) return k_errIncorrectSize;
        uint64_t token = 0;
        std::memcpy(&token, data, sizeof token);
        if (token != 0 && !QV_AAX_EditorLinks::belongsTo(token, this)) {
            QV_STD::debugPrint("k_EditorLink: no editor of this instance under that link, ignored");
            return k_errNullObject;
        }
        editorLink.store(token);
        return k_success;
    }
    if (!engine) return k_success;
    if (id >= 0 && id < engine->getNumParameters(false)) {
        if (!data) return k_errNullObject;
        return setParameterData(id, size, data);
    }
    if (id == k_MeterHold) {
        // The editor lives apart from the engine: a meter it shows keeps the
        // meter's module running through this.
        int32_t hold[2] = {};
        if (!data || size != sizeof hold) return k_errIncorrectSize;
        std::memcpy(hold, data, sizeof hold);
        // A module index the engine does not know is ignored, and the call still succeeds.
        if (QV_AudioObject* module = engine->getModule(hold[0])) module->holdForView(hold[1] != 0);
        return k_success;
    }
    if (id == k_State) {
        // State from the editor is never treated as song state, and host parameters re-read the
        // engine afterwards. Any other unknown id succeeds without effect.
        if (!data || size == 0 || size > static_cast<uint32_t>(k_aaxMaxStateSize)) return k_errIncorrectSize;
        applyStateText(static_cast<const char*>(data), static_cast<int32_t>(size), false);
        UpdateParametersInHost();
    }
    return k_success;
}
