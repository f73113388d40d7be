// Render cost of each edition through the plug-in entry points, as a host
// drives them every block: the VST2 record's processReplacing (after the
// block's events) and the VST3 processor's process, each with one parameter
// change per block, time info of a playing transport and, for the
// instrument, a held chord and a controller move per block. "Engine" runs the
// same traffic straight into the engine: the difference is the wrapper's
// glue (time info, channel pointers, denormal mode, the parameter and event
// translation, the output-change queue). Same counters as bench_edition; the
// "Fixed" variants run a set number of blocks for bench/callgrind_blocks.sh,
// the "Paced" ones space the blocks as a host does (qv_bench::runPaced).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchCallgrind.h"
#include "BenchTiming.h"
#include "editions/EQ_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "host/common/QV_PlugDef.h"
#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_ClassIds.h"
#include "host/vst3/QV_VST3_Factory.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "host/vst3/QV_VST3_Processor.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"
#include "platform/vst2/QV_Vst2Abi.h"
#include "support/EditionHost.h"
#include "support/host/FakeVst2Host.h"
#include "support/host/FakeVst3Host.h"

// Entry point linked into this binary. BM_Vst2 passes it to the fake host's load.
extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

namespace {

constexpr int k_rate = 48000;
// Blocks of 256 frames at 48 kHz. range(0) picks how many of the 16 chord notes to play; it must
// stay at or below 16, because the chord vectors and the event list hold 16.
constexpr int k_block = 256;
const uint8_t k_chord[16] = {48, 52, 55, 59, 60, 64, 67, 71, 36, 40, 43, 47, 72, 76, 79, 83};

using qv_bench::BlockTimes;
using qv_bench::pinIfAsked;

// Library path reported for each code. Any code other than the two named ones gets the last path.
const char* libraryName(int32_t code)
{
    if (code == k_plugCodeDEZE) return "/usr/lib/vst/VellumcrestKT.so";
    if (code == k_plugCodeRID9) return "/usr/lib/vst/VellumcrestR9.so";
    return "/usr/lib/vst/Vellumcrest.so";
}
// Held in a global because setLibraryPathSource takes a plain function pointer, libraryPath, which
// reads it back.
std::string g_library;
std::string libraryPath() { return g_library; }

// The signal, the automated parameter's two values and the transport, shared
// by the three ways in.
struct Traffic
{
    std::vector<float> inL, inR, outL, outR;
    double quarters = 0.0;
    int64_t block = 0;
    // Each buffer holds one block.
    Traffic() : inL(k_block), inR(k_block), outL(k_block), outR(k_block) {}
    void fillInput(bool instrument)
    {
        for (int i = 0; i < k_block; ++i) {
            // The instrument gets silent input; the other editions get a sine on the left and a
            // cosine on the right, both at 0.25 amplitude.
            inL[size_t(i)] = instrument ? 0.0f : 0.25f * float(std::sin(0.05 * i));
            inR[size_t(i)] = instrument ? 0.0f : 0.25f * float(std::cos(0.031 * i));
        }
    }
    // Normalised value of the automated parameter in this block.
    float automation() const { return (block & 1) ? 0.4f : 0.6f; }
    // Cycles 0 to 127 with the block number, so it always fits a 7-bit MIDI data byte.
    int controller() const { return int(block % 128); }
    void advance()
    {
        // At 120 bpm each block advances 256 * 2 / 48000, about 0.0107 quarters.
        quarters += double(k_block) * 120.0 / 60.0 / k_rate;
        ++block;
    }
};

// Every equaliser band working, as in bench_edition.
void setBands(QV_AudioMan& engine)
{
    // Gains alternate +6, -6, +6 and so on across the bands. A band the edition lacks is skipped
    // by the null check.
    const char* gains[] = {"B1G#0", "B2G#0", "B3G#0", "B4G#0", "B5G#0", "B6G#0"};
    float g = 6.0f;
    for (const char* name : gains) {
        if (const params_Info* p = engine.findParameter("EQ1", name)) engine.setParameter(p->ParamID, g, false);
        g = -g;
    }
}

template <class Block>
void run(benchmark::State& state, bool paced, Block&& block)
{
    // Twenty untimed warm-up blocks run before either timing path. The paced path returns before
    // the counters below are set.
    for (int i = 0; i < 20; ++i) block();
    if (paced) {
        qv_bench::runPaced(state, block);
        return;
    }
    BlockTimes times;
    QV_BENCH_COUNT_START();
    for (auto _ : state) times.time(block);
    QV_BENCH_COUNT_STOP();
    times.report(state);
    // Iterations times 256 frames, as an inverted rate, gives seconds per frame.
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * k_block,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- the engine alone ----

void BM_Engine(benchmark::State& state, int32_t code, bool paced = false)
{
    pinIfAsked();
    const bool instrument = code == k_plugCodeDEZE;
    qv_test::EditionHost host(code, k_rate, "bench");
    QV_AudioMan& engine = host.engine;
    setBands(engine);
    // Parameter 0 is the automated one. If it is absent, no automation is sent.
    const params_Info* automated = engine.getParameterInfo(0, true);
    Traffic t;
    t.fillInput(instrument);
    // The note-ons go in once before timing and are never released, so the chord sounds for the
    // whole run.
    if (instrument)
        for (int k = 0; k < int(state.range(0)); ++k) {
            const uint8_t on[3] = {0x90, k_chord[k], 100};
            engine.receiveMidiBytes(on, 3, 0);
        }
    QV_ProcessBlock* pb = engine.getProcessBlock();
    run(state, paced, [&] {
        // Maps the normalised 0.6 or 0.4 into the parameter's range: with min 0 and max 10 it
        // alternates 6 and 4.
        if (automated)
            engine.setParameter(automated->ParamID,
                                automated->minValue + (automated->maxValue - automated->minValue) * t.automation(),
                                false);
        if (instrument) {
            // One controller-1 message per block, its value taken from the block counter.
            const uint8_t cc[3] = {0xB0, 1, uint8_t(t.controller())};
            engine.receiveMidiBytes(cc, 3, 0);
        }
        pb->blockSize = k_block;
        pb->tempo = 120.0;
        pb->quartersPerBar = 4.0f;
        // The bar start is the quarter position floored to a multiple of four: 5.3 quarters gives
        // 4.0.
        setCurrentQuarter(pb, t.quarters, std::floor(t.quarters / 4.0) * 4.0);
        pb->lastHostPosition = std::floor(t.quarters / 4.0) * 4.0;
        // The instrument gets null inputs.
        pb->inputs[0] = instrument ? nullptr : t.inL.data();
        pb->inputs[1] = instrument ? nullptr : t.inR.data();
        pb->outputs[0] = t.outL.data();
        pb->outputs[1] = t.outR.data();
        engine.processBlock();
        t.advance();
    });
}

// ---- VST2: processEvents, setParameter, processReplacing ----

void BM_Vst2(benchmark::State& state, int32_t code, bool paced = false)
{
    pinIfAsked();
    const bool instrument = code == k_plugCodeDEZE;
    // The path must be set before load, so the library path source returns it during loading.
    g_library = libraryName(code);
    QV_VST_base::setLibraryPathSource(&libraryPath);
    auto host = std::make_unique<FakeVst2Host>();
    host->provideTime = true;
    qvst2::Effect* e = host->load(&VSTPluginMain);
    // A failed load skips the benchmark before any host state is used.
    if (!e) {
        state.SkipWithError("the effect did not load");
        return;
    }
    host->start(float(k_rate), k_block);
    // The engine is reached through the effect object so the same bands are set as in BM_Engine.
    setBands(*static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(e))->getAudioMan());
    Traffic t;
    t.fillInput(instrument);

    // One MIDI record per block (the chord first), built once as hosts keep theirs.
    qvst2::MidiEvent midi{};
    midi.type = qvst2::k_eventMidi;
    midi.byteSize = sizeof(qvst2::MidiEvent);
    // Zeroed buffer sized for the Events header plus 16 event pointers.
    std::vector<char> list(sizeof(qvst2::Events) + 16 * sizeof(qvst2::Event*), 0);
    auto* events = reinterpret_cast<qvst2::Events*>(list.data());
    std::vector<qvst2::MidiEvent> chord(16, midi);
    if (instrument) {
        events->numEvents = int32_t(state.range(0));
        for (int k = 0; k < events->numEvents; ++k) {
            chord[size_t(k)].midiData[0] = char(0x90);
            chord[size_t(k)].midiData[1] = char(k_chord[k]);
            chord[size_t(k)].midiData[2] = 100;
            events->events[k] = reinterpret_cast<qvst2::Event*>(&chord[size_t(k)]);
        }
        // The chord is dispatched once, untimed.
        host->dispatch(qvst2::k_effProcessEvents, 0, 0, events);
    }
    // The same list is then reused for one controller event pointing at midi. Only its value byte
    // changes per block.
    midi.midiData[0] = char(0xB0);
    midi.midiData[1] = 1;
    events->numEvents = 1;
    events->events[0] = reinterpret_cast<qvst2::Event*>(&midi);

    float* ins[2] = {t.inL.data(), t.inR.data()};
    float* outs[2] = {t.outL.data(), t.outR.data()};
    qvst2::TimeInfo& time = host->time;
    time.sampleRate = k_rate;
    time.tempo = 120.0;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    // Transport playing, 4/4 at 120 bpm, with position, bar and signature marked valid.
    time.flags = qvst2::k_timeTransportPlaying | qvst2::k_timePpqPosValid | qvst2::k_timeTempoValid |
                 qvst2::k_timeBarsValid | qvst2::k_timeTimeSigValid;
    run(state, paced, [&] {
        time.samplePos = double(t.block) * k_block;
        time.ppqPos = t.quarters;
        time.barStartPos = std::floor(t.quarters / 4.0) * 4.0;
        if (instrument) {
            midi.midiData[2] = char(t.controller());
            host->dispatch(qvst2::k_effProcessEvents, 0, 0, events);
        }
        // Parameter 0 receives the same normalised values the other paths use.
        e->setParameter(e, 0, t.automation());
        e->processReplacing(e, instrument ? nullptr : ins, outs, k_block);
        t.advance();
        // The fake host records every request; a real one keeps nothing.
        if (host->timeRequests.size() > 4096) {
            host->timeRequests.clear();
            host->opcodes.clear();
        }
    });
    // The host is released before the path source is cleared.
    host.reset();
    QV_VST_base::setLibraryPathSource(nullptr);
}

// ---- VST3: process with parameter changes, events and a context ----

void BM_Vst3(benchmark::State& state, int32_t code, bool paced = false)
{
    pinIfAsked();
    const bool instrument = code == k_plugCodeDEZE;
    void* factory = GetPluginFactory();
    const qvst3::Uid uid = QV_VST3_ClassIds::processor(code);
    // The 16 uid bytes serve as the class id string.
    const std::string cid(reinterpret_cast<const char*>(uid.bytes), 16);
    {
        fakevst3::Instance inst(factory, cid.data());
        // Any failure in creation, controller creation or setup skips the benchmark, but still
        // releases the factory.
        if (!inst.ok() || !inst.createController() || inst.setup(k_rate, k_block) != qvst3::kResultOk) {
            state.SkipWithError("the processor did not set up");
            fakevst3::release(factory);
            return;
        }
        inst.activate(true);
        inst.processing(true);
        EQ_AudioMan* engine =
            static_cast<QV_VST3_Processor*>(static_cast<qvst3::IAudioProcessor*>(inst.processor))->getAudioMan();
        setBands(*engine);
        Traffic t;
        t.fillInput(instrument);
        // Two prepared change lists, one per automated value, as hosts reuse theirs.
        qvst3::ParameterChanges changes[2];
        for (int k = 0; k < 2; ++k) {
            int32_t index = 0, point = 0;
            if (qvst3::IParamValueQueue* q = changes[k].addParameterData(0u, index))
                q->addPoint(0, k ? 0.4 : 0.6, point);
            if (instrument) // the modulation wheel, through its controller id
                if (qvst3::IParamValueQueue* q = changes[k].addParameterData(200000u + 1u, index))
                    q->addPoint(0, k ? 0.3 : 0.7, point);
        }
        // out is cleared before each call, so it holds only that block's output changes.
        qvst3::ParameterChanges out;
        qvst3::EventList noEvents, chord;
        for (int k = 0; instrument && k < int(state.range(0)); ++k) {
            qvst3::Event on{};
            on.type = qvst3::kNoteOnEvent;
            on.noteOn.pitch = k_chord[k];
            on.noteOn.velocity = 0.8f;
            on.noteOn.noteId = -1;
            chord.addEvent(on);
        }
        qvst3::ProcessContext ctx{};
        ctx.state = qvst3::kPlaying | qvst3::kProjectTimeMusicValid | qvst3::kTempoValid | qvst3::kBarPositionValid |
                    qvst3::kTimeSigValid;
        ctx.sampleRate = k_rate;
        ctx.tempo = 120.0;
        ctx.timeSigNumerator = 4;
        ctx.timeSigDenominator = 4;
        // In place, as hosts commonly process.
        std::copy(t.inL.begin(), t.inL.end(), t.outL.begin());
        std::copy(t.inR.begin(), t.inR.end(), t.outR.begin());
        fakevst3::Instance::Call call;
        call.numSamples = k_block;
        call.left = &t.outL;
        call.right = &t.outR;
        call.outChanges = &out;
        call.context = &ctx;
        call.numInputs = instrument ? 0 : 1;
        call.events = &chord;
        // One untimed call delivers the chord. The timed calls then get an empty event list.
        inst.process(call);
        call.events = &noEvents;
        run(state, paced, [&] {
            ctx.projectTimeSamples = t.block * k_block;
            ctx.projectTimeMusic = t.quarters;
            ctx.barPositionMusic = std::floor(t.quarters / 4.0) * 4.0;
            call.inChanges = &changes[t.block & 1];
            out.clear();
            inst.process(call);
            t.advance();
        });
        // Teardown runs in the reverse order of setup.
        inst.processing(false);
        inst.activate(false);
        inst.terminate();
    }
    fakevst3::release(factory);
}

} // namespace

// Three registrations per function and edition, each with eight chord notes: plain, Fixed at 400
// iterations, and Paced at 600 iterations with manual time and paced set.
#define QV_HOST_BENCH(fn, name, code)                                                                                  \
    BENCHMARK_CAPTURE(fn, name, code)->Arg(8)->Unit(benchmark::kMicrosecond);                                          \
    BENCHMARK_CAPTURE(fn, name##Fixed, code)->Arg(8)->Iterations(400)->Unit(benchmark::kMicrosecond);                  \
    BENCHMARK_CAPTURE(fn, name##Paced, code, true)                                                                     \
        ->Arg(8)                                                                                                       \
        ->Iterations(600)                                                                                              \
        ->UseManualTime()                                                                                              \
        ->Unit(benchmark::kMicrosecond)

QV_HOST_BENCH(BM_Engine, RID9, k_plugCodeRID9);
QV_HOST_BENCH(BM_Vst2, RID9, k_plugCodeRID9);
QV_HOST_BENCH(BM_Vst3, RID9, k_plugCodeRID9);
QV_HOST_BENCH(BM_Engine, QVEQ, k_plugCodeQVEQ);
QV_HOST_BENCH(BM_Vst2, QVEQ, k_plugCodeQVEQ);
QV_HOST_BENCH(BM_Vst3, QVEQ, k_plugCodeQVEQ);
QV_HOST_BENCH(BM_Engine, DEZE, k_plugCodeDEZE);
QV_HOST_BENCH(BM_Vst2, DEZE, k_plugCodeDEZE);
QV_HOST_BENCH(BM_Vst3, DEZE, k_plugCodeDEZE);
