#include "host/vst3/QV_VST3_Processor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#define QV_VST3_HAVE_MXCSR 1
#endif

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "host/common/QV_ParameterNow.h"
#include "host/common/QV_PlugDef.h"
#include "host/vst3/QV_VST3_ClassIds.h"
#include "host/vst3/QV_VST3_Guard.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "params/QV_ParaMan.h"

using namespace qvst3;

namespace {

// Seconds of a clock that setting the system's time leaves alone: a clock set
// back after the instance was made would otherwise stretch its first second.
int64_t steadySeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<QV_VST3_Processor::Clock> g_clock{&steadySeconds};

int64_t now() { return g_clock.load()(); }

// Flush-to-zero and denormals-are-zero for the whole call; the caller's word
// comes back on every return.
class ScopedDenormalFlush
{
public:
    ScopedDenormalFlush()
    {
#ifdef QV_VST3_HAVE_MXCSR
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u);
#endif
    }
    ~ScopedDenormalFlush()
    {
#ifdef QV_VST3_HAVE_MXCSR
        _mm_setcsr(saved);
#endif
    }
    ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

private:
    unsigned int saved = 0;
};

// The host's name: the executable's file name, cut before ".exe".
bool readHostName(std::string& name)
{
    char path[512] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    std::string text(path, static_cast<size_t>(n));
    const size_t slash = text.find_last_of("\\/");
    if (slash != std::string::npos) text = text.substr(slash + 1);
    const size_t exe = text.find(".exe");
    if (exe != std::string::npos) text = text.substr(0, exe);
    name = text;
    return true;
}

// The text of parameter PCore/PFile (the current preset file), or "".
std::string presetFileText(EQ_AudioMan* engine)
{
    const params_Info* p = engine->findParameter("PCore", "PFile");
    if (!p) return std::string();
    const char* data = static_cast<const char*>(engine->getModuleParameterData(p->ParamID));
    if (!data) return std::string();
    const size_t capacity = p->maxValue > 0 ? std::min<size_t>(static_cast<size_t>(p->maxValue), 256) : 0;
    return std::string(data, strnlen(data, capacity));
}

bool readAll(IBStream* stream, void* buffer, int32 size)
{
    auto* bytes = static_cast<char*>(buffer);
    int32 done = 0;
    while (done < size) {
        int32 got = 0;
        if (stream->read(bytes + done, size - done, &got) != kResultOk || got <= 0) return false;
        done += got;
    }
    return true;
}

bool writeAll(IBStream* stream, const void* buffer, int32 size)
{
    auto* bytes = static_cast<char*>(const_cast<void*>(buffer));
    int32 done = 0;
    while (done < size) {
        int32 wrote = 0;
        if (stream->write(bytes + done, size - done, &wrote) != kResultOk || wrote <= 0) return false;
        done += wrote;
    }
    return true;
}

} // namespace

void QV_VST3_Processor::setClock(Clock clock) { g_clock.store(clock ? clock : &steadySeconds); }

QV_VST3_Processor::QV_VST3_Processor(int32_t code) : editionCode(code)
{
    std::memset(changes, 0, sizeof changes);
    setControllerClass(QV_VST3_ClassIds::controller(code));
}

QV_VST3_Processor::~QV_VST3_Processor()
{
    try {
        QV_STD::debugPrint("QV_VST3_Processor::~QV_VST3_Processor");
        releaseEngine();
    } catch (...) {}
}

bool QV_VST3_Processor::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "QV_VST3_Processor") == 0) || AudioEffect::isTypeOf(name);
}

// ---------------------------------------------------------------------------
// Engine life

void QV_VST3_Processor::createEngine()
{
    QV_STD::debugPrint("INIT AudioProcessor %d", static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
    qvInstallPlugDefs();
    std::unique_ptr<EQ_AudioMan> made(new EQ_AudioMan(editionCode));
    std::string host;
    if (readHostName(host)) {
        made->setHostName(host.c_str());
        made->setApiName("VST3");
    }
    made->initialize();
    engine = made.get();
    engineRef = QV_VST3_Engines::adopt(made.release());
    if (QV_ParaMan* pm = engine->getParaMan()) pm->setMeterListener(this);

    const std::string file = presetFileText(engine);
    if (file == "default.h2p" || file == "...") {
        if (const params_Info* p = engine->findParameter("PCore", "PFile")) {
            char text[64] = "initialize";
            engine->setParameterValueComplex(p->ParamID, text,
                                             std::min<int32_t>(static_cast<int32_t>(p->maxValue), sizeof text));
        }
    }
    creationTime = now();
    QV_STD::debugPrint("Created AudioMan at %d", static_cast<int32_t>(creationTime));
    QV_STD::debugPrint("/ INIT AudioProcessor %d", static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
}

void QV_VST3_Processor::releaseEngine()
{
    if (!engine) return;
    // The controller may still hold the engine; it must not call back into
    // this processor any more.
    if (QV_ParaMan* pm = engine->getParaMan()) pm->setMeterListener(nullptr);
    // No process call reaches the engine any more: the controller's edits go
    // to it directly.
    engineRef->setHostProcessing(false);
    QV_VST3_Engines::withdraw(engineRef);
    engine = nullptr;
    engineRef.reset(); // deletes the engine unless its controller still holds it
    engineSent = false;
    rendered.store(false, std::memory_order_relaxed);
    projectLoad.reset();
    numChanges = 0;
}

void QV_VST3_Processor::handOverEngine()
{
    if (engineSent || !engine) return;
    QV_STD::debugPrint("Sending pointer to GUI message via VST3... %X",
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(engine)));
    IMessage* message = allocateMessage();
    if (!message) {
        QV_STD::debugPrint("allocateMessage() doesn't deliver!");
        return;
    }
    message->setMessageID("audioPtr");
    if (IAttributeList* attributes = message->getAttributes())
        attributes->setInt("ptr", static_cast<int64>(reinterpret_cast<uintptr_t>(engine)));
    if (!getPeer()) {
        QV_STD::debugPrint("peerConnection is NULL, can not notify");
        message->release();
        return;
    }
    sendMessage(message);
    engineSent = true;
    message->release();
}

// ---------------------------------------------------------------------------
// Component

tresult QV_VST3_Processor::initialize(FUnknown* context)
{
    QV_VST3_GUARD_BEGIN
    const tresult r = AudioEffect::initialize(context);
    if (r != kResultOk) return r;
    if (!engine) createEngine();
    removeAllBuses();
    addAudioInput("Stereo In", SpeakerArr::kStereo);
    addAudioOutput("Stereo Out", SpeakerArr::kStereo);
    addEventInput("Midi In", 1);
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Processor::initialize", kInternalError)
}

tresult QV_VST3_Processor::terminate()
{
    QV_VST3_GUARD_BEGIN
    QV_STD::debugPrint("QV_VST3_Processor::terminate");
    releaseEngine();
    return AudioEffect::terminate();
    QV_VST3_GUARD_END("QV_VST3_Processor::terminate", kInternalError)
}

tresult QV_VST3_Processor::setActive(TBool state)
{
    QV_VST3_GUARD_BEGIN
    sendTextMessage(state ? "QV_VST3_Processor::setActive (true)" : "QV_VST3_Processor::setActive (false)");
    if (state) handOverEngine();
    // An active instance gets process calls (also from hosts that never call
    // setProcessing); an inactive one none.
    active = state != 0;
    if (engineRef) engineRef->setHostProcessing(active);
    // No process call brings the editor's last edits or ends the ramps of
    // edits from the last calls any more.
    if (!active) {
        takeInEditorEdits(false);
        qvEndParameterRamps(engine);
    }
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Processor::setActive", kInternalError)
}

tresult QV_VST3_Processor::setProcessing(TBool state)
{
    QV_VST3_GUARD_BEGIN
    // A hand-over that failed earlier is retried here, on the host's main
    // thread, never from the audio thread.
    if (state) handOverEngine();
    if (engineRef) engineRef->setHostProcessing(state && active);
    if (!state) {
        takeInEditorEdits(false);
        qvEndParameterRamps(engine);
    }
    return AudioEffect::setProcessing(state);
    QV_VST3_GUARD_END("QV_VST3_Processor::setProcessing", kInternalError)
}

void QV_VST3_Processor::takeInEditorEdits(bool now)
{
    if (!engine || !engineRef) return;
    engineRef->takeEditorEdits([&](int32_t paramID, double normalized) {
        if (const params_Info* r = engine->getParameterInfo(paramID, false))
            applyNormalizedValue(engine, tessikParameterId(*r), normalized, now);
    });
}

QV_StateValueOverlay::Values QV_VST3_Processor::waitingEditorEdits() const
{
    QV_StateValueOverlay::Values values;
    if (!engine || !engineRef) return values;
    const int32_t count = engine->getNumParameters(false);
    for (int32_t paramID = 0; paramID < count; ++paramID) {
        double normalized = 0.0;
        if (!engineRef->newestWaitingEdit(paramID, normalized)) continue;
        const params_Info* r = engine->getParameterInfo(paramID, false);
        if (!r) continue;
        // As the process call will set it; the engine rounds a whole-numbered
        // parameter to the nearest whole number.
        bool echo = false;
        float value = plainValueToSet(engine, *r, normalized, echo);
        const int32_t kind = paramKind(r->type);
        if (kind == k_int || kind == k_paramRef) value = std::floor(value + 0.5f);
        values.emplace_back(paramID, value);
    }
    return values;
}

void QV_VST3_Processor::receiveText(const char* text)
{
    QV_STD::debugPrint("[QV_VST3_Processor] received: %s", text ? text : "");
}

tresult QV_VST3_Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                              int32 numOuts)
{
    QV_VST3_GUARD_BEGIN(void) inputs;
    (void)outputs;
    QV_STD::debugPrint("QV_VST3_Processor::setBusArrangements %d %d", numIns, numOuts);
    if (!engine) {
        QV_STD::debugPrint("AudioMan == NULL in QV_VST3_Processor::setBusArrangements");
        return kResultFalse;
    }
    const QV_PluginInfo* info = engine->getPluginInfo();
    if (info->outputsDeclared != 0 && (numOuts < 1 || numOuts > 2)) return kResultFalse;
    if (info->inputsDeclared != 0) {
        if (numIns < 0 || numIns > 2) return kResultFalse;
    } else if (numIns != 0) {
        return kResultFalse;
    }
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Processor::setBusArrangements", kInternalError)
}

uint32 QV_VST3_Processor::getLatencySamples()
{
    QV_VST3_GUARD_BEGIN
    if (!engine) return 0;
    const int32_t latency = std::atomic_ref<int32_t>(engine->getPluginInfo()->reportedLatency).load();
    return latency > 0 ? static_cast<uint32>(latency) : 0;
    QV_VST3_GUARD_END("QV_VST3_Processor::getLatencySamples", 0)
}

tresult QV_VST3_Processor::setupProcessing(ProcessSetup& setup)
{
    QV_VST3_GUARD_BEGIN
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate)) return kInvalidArgument;
    if (engine) {
        qvSetSampleRate(engine->getProcessBlock(), setup.sampleRate);
        engine->reset();
    }
    const tresult r = AudioEffect::setupProcessing(setup);
    // The controller works on this engine from the set-up on, not only from
    // the activation: a host may set up an instance, restore its state and
    // show its editor without ever activating it (Ardour 7 restores a
    // deactivated plug-in so), and the editor would otherwise show the
    // temporary engine, with neither the state nor the host's rate.
    if (r == kResultOk) handOverEngine();
    return r;
    QV_VST3_GUARD_END("QV_VST3_Processor::setupProcessing", kInternalError)
}

// ---------------------------------------------------------------------------
// State

tresult QV_VST3_Processor::getState(IBStream* stream)
{
    QV_VST3_GUARD_BEGIN
    QV_STD::debugPrint("getState called on processor");
    if (!stream) return kInvalidArgument;
    if (!engine) return kNotInitialized;
    // The state holds what the editor shows, an edit the host has not
    // brought to the engine yet included. While the host processes, only the
    // audio thread sets the engine's values: the state shows such edits
    // without setting them, and they wait on for the host's call or the
    // switch-off. Otherwise they are set now (this is the main thread; no
    // process call would end a ramp).
    QV_StateValueOverlay::Values waiting;
    if (engineRef->isHostProcessing())
        waiting = waitingEditorEdits();
    else
        takeInEditorEdits(true);
    // The header names the preset file the text goes with: read in turn with
    // loads, as the text is.
    const auto hold = engine->holdStateWriting();
    char header[300];
    QV_STD::Sprintf(header, "#pgm=%s", presetFileText(engine).c_str());
    QV_STD::debugPrint("Save preset with chunk-header %s", static_cast<const char*>(header));
    int32_t size = 0;
    const char* text = nullptr;
    {
        const QV_StateValueOverlay shown(waiting);
        text = engine->getStateInfo(&size, 1, header);
    }
    if (!text || size < 0) size = 0;
    const uint8_t le[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    if (!writeAll(stream, le, 4) || !writeAll(stream, text, size)) {
        QV_STD::debugPrint("getState: the host stream refused the state");
        return kResultFalse;
    }
    QV_STD::debugPrint("done with getState on processor");
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Processor::getState", kInternalError)
}

tresult QV_VST3_Processor::setState(IBStream* stream)
{
    QV_VST3_GUARD_BEGIN
    QV_STD::debugPrint("setState called on processor");
    if (!stream || !engine) return kResultOk;
    uint8_t le[4] = {};
    if (!readAll(stream, le, 4)) {
        QV_STD::debugPrint("setState: no size in the stream");
        return kResultOk;
    }
    const int32_t size =
        static_cast<int32_t>(static_cast<uint32_t>(le[0]) | (static_cast<uint32_t>(le[1]) << 8) |
                             (static_cast<uint32_t>(le[2]) << 16) | (static_cast<uint32_t>(le[3]) << 24));
    // The size comes from outside: it is checked before anything is allocated.
    if (size <= 8 || size > k_maxStateSize) {
        QV_STD::debugPrint("setState: state size %d refused", size);
        return kResultOk;
    }
    // The state reader needs a terminating zero; the stored text has none.
    std::vector<char> text(static_cast<size_t>(size) + 4, 0);
    if (!readAll(stream, text.data(), size)) {
        QV_STD::debugPrint("setState: the stream holds less than %d bytes", size);
        return kResultOk;
    }
    // The project's load, or a later restore that keeps the editor's skin
    // and the whole-state settings (QV_ProjectLoad); "the second the engine
    // was made" is the same whole second of the steady clock.
    bool inSong = false;
    if (projectLoad.restore(rendered.load(std::memory_order_relaxed), now() <= creationTime)) {
        engine->getPluginInfo()->inSong = true;
        QV_STD::debugPrint("IN SONG!");
        inSong = true;
    }
    if (std::strncmp(text.data(), "#pgm=", 5) == 0) {
        char name[29] = {};
        for (int i = 0; i < 28; ++i) {
            const char c = text[static_cast<size_t>(5 + i)];
            if (c == 0 || c == '\n' || c == '\r') break;
            name[i] = c;
        }
        QV_STD::debugPrint("hasProgramName %s", static_cast<const char*>(name));
    } else {
        QV_STD::debugPrint("hasProgramName false");
    }
    // The state replaces every value, edits on their way included.
    if (engineRef) engineRef->dropEditorEdits();
    engine->setStateInfo(text.data(), size, inSong ? 1 : 0);
    QV_STD::debugPrint("done with setState on processor");
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Processor::setState", kInternalError)
}

// ---------------------------------------------------------------------------
// Processing

void QV_VST3_Processor::parameterChanged(int32_t paramID, float value)
{
    if (numChanges >= k_changeQueueSize) return;
    changes[numChanges++] = Change{paramID, value};
}

tresult QV_VST3_Processor::process(ProcessData& data) { return process3898(data); }

void QV_VST3_Processor::applyParameterChange(ParamID id, double value, int32_t sampleOffset)
{
    using namespace QV_VST3_Ids;
    if (id < k_midiBase) {
        applyNormalizedValue(engine, id, value, false);
        return;
    }
    if (id < k_midiEnd) {
        const int32_t o = static_cast<int32_t>(id - k_midiBase);
        const int32_t channel = o / k_controllersPerChannel;
        const int32_t n = o % k_controllersPerChannel;
        if (channel >= k_midiChannels) {
            QV_STD::debugPrint("VST3 got bad parameter %d", static_cast<int32_t>(id));
            return;
        }
        // A host may send any number: a NaN is no value, the rest is held to
        // 0..1 before it becomes a whole controller value.
        if (std::isnan(value)) return;
        value = std::clamp(value, 0.0, 1.0);
        const float v = std::floor(static_cast<float>(value) * 127.0f + 0.5f);
        const uint32_t offset = sampleOffset > 0 ? static_cast<uint32_t>(sampleOffset) : 0u;
        if (n < 128)
            engine->handleMidiController(channel, n, static_cast<int32_t>(v), offset);
        else if (n == 128)
            engine->receiveMidiEvent(4, channel, -1.0f, static_cast<float>(value), sampleOffset);
        else
            engine->receiveMidiEvent(2, channel, 0.0f, 2.0f * static_cast<float>(value) - 1.0f, sampleOffset);
        return;
    }
    if (id == k_bypass) {
        engine->setBypass(value > 0.5);
        return;
    }
    QV_STD::debugPrint("VST3 got bad parameter %d", static_cast<int32_t>(id));
}

void QV_VST3_Processor::tellEditRecord(ParamID id, IParamValueQueue& queue, int32 points)
{
    const params_Info* r = engineRecordOf(engine, id);
    if (!r || !engineRef) return;
    for (int32 k = 0; k < points; ++k) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue.getPoint(k, offset, value) == kResultOk) engineRef->hostValueArrived(r->ParamID, value);
    }
}

void QV_VST3_Processor::applyEvents(IEventList* events)
{
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e;
        std::memset(&e, 0, sizeof e);
        if (events->getEvent(i, e) != kResultOk) continue;
        switch (e.type) {
        case kNoteOnEvent: {
            // The host's note id is any 32-bit number; the engine's id is the
            // MIDI channel, so the event's channel is used, kept within 0..15.
            const int32_t channel = std::clamp<int32_t>(e.noteOn.channel, 0, 15);
            engine->receiveMidiEvent(0, channel, static_cast<float>(e.noteOn.pitch) + e.noteOn.tuning * 0.01f,
                                     e.noteOn.velocity * 127.0f, e.sampleOffset);
            break;
        }
        case kNoteOffEvent: {
            const int32_t channel = std::clamp<int32_t>(e.noteOff.channel, 0, 15);
            engine->receiveMidiEvent(0, channel, static_cast<float>(e.noteOff.pitch) + e.noteOff.tuning * 0.01f, 0.0f,
                                     e.sampleOffset);
            break;
        }
        case kPolyPressureEvent: {
            const int32_t channel = std::clamp<int32_t>(e.polyPressure.channel, 0, 15);
            engine->receiveMidiEvent(4, channel, static_cast<float>(e.polyPressure.pitch), e.polyPressure.pressure,
                                     e.sampleOffset);
            break;
        }
        default: break;
        }
    }
}

void QV_VST3_Processor::applyTransport(const ProcessContext* ctx)
{
    QV_ProcessBlock* pb = engine->getProcessBlock();
    double tempo = 120.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double position = 0.0;
    double barStart = 0.0;
    if (ctx) {
        tempo = ctx->tempo;
        if (!(tempo > 0.0) || !std::isfinite(tempo)) tempo = 120.0;
        // A broken signature (0 or negative) would divide by zero: 4/4 instead.
        if (ctx->timeSigNumerator > 0 && ctx->timeSigDenominator > 0) {
            numerator = ctx->timeSigNumerator;
            denominator = ctx->timeSigDenominator;
        }
        position = std::isfinite(ctx->projectTimeMusic) ? ctx->projectTimeMusic : 0.0;
        barStart = std::isfinite(ctx->barPositionMusic) ? ctx->barPositionMusic : 0.0;
    }
    pb->tempo = tempo;
    pb->quartersPerBar = 4.0f * static_cast<float>(numerator) / static_cast<float>(denominator);
    setCurrentQuarter(pb, position, barStart);
    pb->barStart = barStart;
}

void QV_VST3_Processor::reportChanges(IParameterChanges* out)
{
    if (out) {
        for (int32_t i = 0; i < numChanges; ++i) {
            const Change& c = changes[i];
            if (c.paramID < 0 || c.paramID >= engine->getNumParameters(false)) continue;
            const params_Info* r = engine->getParameterInfo(c.paramID, false);
            if (!r) continue;
            const TessikParameter p(*r);
            int32 queueIndex = 0;
            const ParamID id = p.getId();
            IParamValueQueue* q = out->addParameterData(id, queueIndex);
            if (!q) continue;
            int32 pointIndex = 0;
            q->addPoint(0, p.toNormalized(c.value), pointIndex);
        }
    }
    numChanges = 0;
    reportEngineChanges(out);
}

void QV_VST3_Processor::reportEngineChanges(IParameterChanges* out)
{
    if (!engineRef) return;
    // Values the engine changed on its own (a learned controller, a program,
    // a restored state): hosts take an output change of a parameter they list
    // as its new value, the one way they hear of it while the controller has
    // no main-thread time (no editor open). The value sent is the engine's
    // current one, so several changes in one block are one report.
    bool full = false;
    engineRef->takeProcessorMarks([&](int32_t paramID) {
        if (!out) return;
        const params_Info* r = engine->getParameterInfo(paramID, false);
        if (!r || !(r->flags & k_automatable) || paramKind(r->type) == k_complex || paramKind(r->type) == k_meter)
            return;
        const TessikParameter p(*r);
        int32 queueIndex = 0;
        IParamValueQueue* q = full ? nullptr : out->addParameterData(p.getId(), queueIndex);
        int32 pointIndex = 0;
        if (!q || q->addPoint(0, p.toNormalized(engine->getParameterValue(paramID, false)), pointIndex) != kResultOk) {
            // The host's list is full: the next call reports it.
            full = true;
            engineRef->remarkForProcessor(paramID);
        }
    });
}

int32_t QV_VST3_Processor::process3898(ProcessData& data)
{
    ScopedDenormalFlush flush;
    QV_VST3_GUARD_BEGIN
    if (!engine) return kNotInitialized;

    if (IParameterChanges* in = data.inputParameterChanges) {
        const int32 queues = in->getParameterCount();
        for (int32 i = 0; i < queues; ++i) {
            IParamValueQueue* q = in->getParameterData(i);
            if (!q) continue;
            const int32 points = q->getPointCount();
            if (points <= 0) continue;
            int32 offset = 0;
            ParamValue value = 0.0;
            if (q->getPoint(points - 1, offset, value) != kResultOk) continue;
            const ParamID id = q->getParameterId();
            // The engine takes the last point; the edit record hears every
            // point, in order, so an edit the host brings before a value of
            // its own in the same block counts as arrived.
            if (id < QV_VST3_Ids::k_midiBase) tellEditRecord(id, *q, points);
            applyParameterChange(id, value, offset);
        }
    }
    if (data.inputEvents) applyEvents(data.inputEvents);

    QV_ProcessBlock* pb = engine->getProcessBlock();
    pb->blockSize = data.numSamples > 0 ? data.numSamples : 0;
    applyTransport(data.processContext);

    // Channel pointers of an earlier call never survive into this one.
    for (int c = 0; c < k_maxHostChannels; ++c) pb->inputs[c] = pb->outputs[c] = nullptr;
    if (data.numSamples > 0) {
        const bool have32 = data.symbolicSampleSize == kSample32;
        const AudioBusBuffers* out = (have32 && data.numOutputs > 0) ? data.outputs : nullptr;
        if (!out || out->numChannels <= 0 || !out->channelBuffers32 || !out->channelBuffers32[0])
            return kResultOk; // nothing to render into; queued changes wait for the next call
        const QV_PluginInfo* info = engine->getPluginInfo();
        const AudioBusBuffers* in = (have32 && data.numInputs > 0) ? data.inputs : nullptr;
        if (info->inputsDeclared != 0 && in && in->numChannels > 0 && in->channelBuffers32) {
            pb->inputs[0] = in->channelBuffers32[0];
            pb->inputs[1] = in->numChannels >= 2 ? in->channelBuffers32[1] : nullptr;
        }
        pb->outputs[0] = out->channelBuffers32[0];
        pb->outputs[1] = out->numChannels >= 2 ? out->channelBuffers32[1] : nullptr;
    }
    engine->processBlock();
    if (data.numSamples > 0) rendered.store(true, std::memory_order_relaxed);
    reportChanges(data.outputParameterChanges);
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Processor::process", kInternalError)
}

QV_VST3_Processor_QVEQ::QV_VST3_Processor_QVEQ() : QV_VST3_Processor(k_plugCodeQVEQ) {}
QV_VST3_Processor_RID9::QV_VST3_Processor_RID9() : QV_VST3_Processor(k_plugCodeRID9) {}
QV_VST3_Processor_DEZE::QV_VST3_Processor_DEZE() : QV_VST3_Processor(k_plugCodeDEZE) {}
