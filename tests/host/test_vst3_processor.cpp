// The component-format processor, driven through the fake host's method-table
// calls: parameter-id decoding, notes and MIDI parameters, transport, buffers,
// component state, the change queue and the engine hand-over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <xmmintrin.h>

#include "vst3_test_support.h"

using namespace vst3test;
using fakevst3::Instance;

namespace {

// Test fixture: each test builds its own instances through make, shares one factory reference, and
// hands the fixture's two channel buffers to the process calls, so a buffer a test fills keeps its
// contents until that test overwrites it.
class Vst3Processor : public ::testing::Test
{
protected:
    // Builds a processor for the given plug-in code, optionally with its controller, and sets it
    // up at 48 kHz with a 1024-sample maximum block; the EXPECT checks record a failure but still
    // return the instance, so the caller goes on with it.
    std::unique_ptr<Instance> make(int32_t code, bool withController = true)
    {
        auto i = std::make_unique<Instance>(factory.get(), processorCid(code).data());
        EXPECT_TRUE(i->ok());
        if (withController) {
            EXPECT_TRUE(i->createController());
        }
        EXPECT_EQ(i->setup(48000.0, 1024), qvst3::kResultOk);
        return i;
    }

    // First record of the engine matching the predicate.
    template <class P>
    const params_Info* findRecord(EQ_AudioMan* engine, P pred)
    {
        // Walks the engine's full list (false), not just the published one, and returns nullptr
        // when no record matches.
        for (int32_t i = 0; i < engine->getNumParameters(false); ++i)
            if (const params_Info* r = engine->getParameterInfo(i, false); r && pred(*r)) return r;
        return nullptr;
    }

    // One factory for every instance a test makes; tests that make two instances, such as the
    // state round trip, share it.
    FactoryRef factory;
    // Both channel buffers are 1024 samples, the maximum block handed to setup, so any block size
    // a test asks for fits.
    std::vector<float> left = std::vector<float>(1024, 0.0f);
    std::vector<float> right = std::vector<float>(1024, 0.0f);
};

// Picks a float record with a real range that is not automatable; the parameter test reaches such
// a record through the 100000-based id rather than a published index.
bool isPlainFloat(const params_Info& r)
{
    // The non-empty range keeps the expected value in the parameter test away from a zero-width
    // interpolation.
    return paramKind(r.type) == k_float && r.maxValue > r.minValue && !(r.flags & k_automatable);
}

} // namespace

// Checks both id schemes: a published index goes to that published record, and 100000 plus an
// engine ParamID goes to that record directly. With a record ranging from 0 to 10, the last point
// 0.25 gives 0 + 10 * 0.25 = 2.5, which an int record must show as floor(2.5 + 0.5) = 3.
TEST_F(Vst3Processor, ParameterIdsReachTheEngineLastPointWins)
{
    auto inst = make(k_plugCodeRID9);
    EQ_AudioMan* engine = processorOf(*inst)->getAudioMan();
    ASSERT_NE(engine, nullptr);
    // Published record 0 is the one the host knows as parameter id 0, the first case below.
    const params_Info* published = engine->getParameterInfo(0, true);
    ASSERT_NE(published, nullptr);
    ASSERT_GT(published->maxValue, published->minValue);
    const params_Info* plain = findRecord(engine, isPlainFloat);
    ASSERT_NE(plain, nullptr);

    struct Case
    {
        uint32_t id;
        const params_Info* record;
    } cases[] = {{0u, published}, {100000u + uint32_t(plain->ParamID), plain}};
    for (const Case& c : cases) {
        qvst3::ParameterChanges changes;
        // Two points: only the last one counts, from the start of the block.
        addPoint(changes, c.id, 0, 0.9);
        addPoint(changes, c.id, 100, 0.25);
        Instance::Call call;
        call.left = &left;
        call.right = &right;
        call.inChanges = &changes;
        ASSERT_EQ(inst->process(call), qvst3::kResultOk);
        // The normalised 0.25 mapped linearly onto the record's range, computed in float like the
        // engine value it is compared with.
        const float expect = c.record->minValue + (c.record->maxValue - c.record->minValue) * 0.25f;
        float got = engine->getParameterValue(c.record->ParamID, false);
        // Integer records are compared after rounding half up; floats get a tolerance of 1e-4
        // scaled by the magnitude, at least 1e-4, so an expected 2.5 allows 2.5e-4.
        if (paramKind(c.record->type) == k_int)
            EXPECT_EQ(got, std::floor(expect + 0.5f)) << c.id;
        else
            EXPECT_NEAR(got, expect, 1e-4f * std::max(1.0f, std::fabs(expect))) << c.id;
    }
}

// Ids in no known range, and a MIDI id whose channel is past the last, must each be logged by
// number while the block still succeeds.
TEST_F(Vst3Processor, UnknownAndProgramIdsAreLoggedAndIgnored)
{
    auto inst = make(k_plugCodeRID9);
    LogCapture log;
    qvst3::ParameterChanges changes;
    // The middle id is 200000 + 2081; with 130 ids per channel, 2081 / 130 gives channel 16 and
    // slot 1, one channel past the 0 to 15 used by the MIDI tests.
    const uint32_t badIds[] = {300000u, 200000u + 130u * 16u + 1u, 500000u};
    for (uint32_t id : badIds) addPoint(changes, id, 0, 1.0);
    // An id beyond the engine's parameters is ignored without touching anything.
    addPoint(changes, 199999u, 0, 1.0);
    Instance::Call call;
    call.left = &left;
    call.right = &right;
    call.inChanges = &changes;
    EXPECT_EQ(inst->process(call), qvst3::kResultOk);
    // The exact message per id shows each bad point was seen on its own and not dropped as a
    // group.
    for (uint32_t id : badIds) EXPECT_TRUE(log.contains("VST3 got bad parameter " + std::to_string(id))) << id;
    // Id 199999 falls in the 100000 range, so it is ignored silently and must not produce the
    // bad-parameter message.
    EXPECT_FALSE(log.contains("VST3 got bad parameter 199999"));
}

// Id 400000 switches bypass only for a normalised value strictly above 0.5: 0.5 keeps processing,
// 0.51 bypasses, and the last case, 0.0, run on the same instance right after 0.51, must turn
// processing back on.
TEST_F(Vst3Processor, BypassAboveOneHalfLeavesTheBuffersAlone)
{
    auto inst = make(k_plugCodeRID9);
    struct Case
    {
        double value;
        bool bypassed;
    } cases[] = {{0.5, false}, {0.51, true}, {0.0, false}};
    for (const Case& c : cases) {
        qvst3::ParameterChanges changes;
        addPoint(changes, 400000u, 0, c.value);
        for (int n = 0; n < 4; ++n) { // a few blocks, so the delayed signal shows
            // The phase uses k + 256 * n, so the sine runs on unbroken across the four blocks.
            for (size_t k = 0; k < 256; ++k) left[k] = right[k] = float(std::sin(0.05 * double(k + 256 * n)));
            // The input is copied before the call because process writes its output into the same
            // left buffer.
            const std::vector<float> input(left.begin(), left.begin() + 256);
            Instance::Call call;
            call.numSamples = 256;
            call.left = &left;
            call.right = &right;
            // The change arrives only with the first block; later blocks carry no changes, so the
            // bypass setting must persist across them.
            call.inChanges = n == 0 ? &changes : nullptr;
            ASSERT_EQ(inst->process(call), qvst3::kResultOk);
            // Only the fourth block is compared with its input: unchanged output means bypassed,
            // and any difference means the effect ran.
            if (n < 3) continue;
            const bool same = std::equal(input.begin(), input.end(), left.begin());
            EXPECT_EQ(same, c.bypassed) << c.value;
        }
    }
}

// The 200000 range maps host parameters to MIDI per channel: offset 128 in a channel becomes a
// type 4 (pressure) event and offset 129 a type 2 (pitch bend) event, with the event id carrying
// the channel.
TEST_F(Vst3Processor, MidiControllerIdsBecomePressureAndPitchBend)
{
    auto inst = make(k_plugCodeDEZE);
    EQ_AudioMan* engine = processorOf(*inst)->getAudioMan();
    qvst3::ParameterChanges changes;
    addPoint(changes, 200000u + 128u, 10, 0.5);               // channel pressure, channel 0
    // 200000 + 130 * 15 + 129 = 202079: channel 15, pitch bend slot.
    addPoint(changes, 200000u + 130u * 15u + 129u, 20, 0.75); // pitch bend, channel 15
    Instance::Call call;
    call.left = &left;
    call.right = &right;
    call.inChanges = &changes;
    ASSERT_EQ(inst->process(call), qvst3::kResultOk);
    bool pressure = false, bend = false;
    for (const QV_MidiEvent& e : lastEvents(engine)) {
        if (e.type == 4 && e.id == 0) {
            pressure = true;
            // Pressure events carry -1 in field1 and the normalised value unchanged in field2.
            EXPECT_FLOAT_EQ(e.field1, -1.0f);
            EXPECT_FLOAT_EQ(e.field2, 0.5f);
        }
        if (e.type == 2 && e.id == 15) {
            bend = true;
            // Pitch bend maps the normalised value v to 2v - 1, so 0.75 arrives as 0.5, with
            // field1 0.
            EXPECT_FLOAT_EQ(e.field1, 0.0f);
            EXPECT_FLOAT_EQ(e.field2, 0.5f);
        }
    }
    EXPECT_TRUE(pressure);
    EXPECT_TRUE(bend);
}

// A host may send any number for a MIDI controller: a NaN is dropped, and
// the rest reaches the engine held to 0..1 (never an undefined conversion of
// a value beyond an integer's range).
TEST_F(Vst3Processor, MidiControllerValuesAreHeldToTheirRange)
{
    // Each case sends the same value to a controller, a pressure slot and a bend slot, then counts
    // which of them reached the engine.
    auto inst = make(k_plugCodeDEZE);
    EQ_AudioMan* engine = processorOf(*inst)->getAudioMan();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value;
        bool arrives;
        float held; // the normalised value that arrives
    } cases[] = {{nan, false, 0}, {inf, true, 1}, {-inf, true, 0}, {1e30, true, 1}, {-5.0, true, 0}, {2.0, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        qvst3::ParameterChanges changes;
        // Offset 7 in channel 0 is controller 7; it arrives as a type 1 event whose field1 holds
        // the controller number.
        addPoint(changes, 200000u + 7u, 0, c.value);               // controller 7, channel 0
        addPoint(changes, 200000u + 130u + 128u, 0, c.value);      // channel pressure, channel 1
        // 200000 + 260 + 129 = 200389: channel 2, pitch bend slot.
        addPoint(changes, 200000u + 130u * 2u + 129u, 0, c.value); // pitch bend, channel 2
        Instance::Call call;
        call.left = &left;
        call.right = &right;
        call.inChanges = &changes;
        ASSERT_EQ(inst->process(call), qvst3::kResultOk);
        int32_t arrived = 0;
        for (const QV_MidiEvent& e : lastEvents(engine)) {
            if (e.type == 1 && e.id == 0 && e.field1 == 7.0f) {
                EXPECT_EQ(e.field2, c.held) << "controller";
                ++arrived;
            }
            if (e.type == 4 && e.id == 1) {
                EXPECT_EQ(e.field2, c.held) << "pressure";
                ++arrived;
            }
            if (e.type == 2 && e.id == 2) {
                // Bend applies 2h - 1 to the clamped value h, so a value held at 1 arrives as 1
                // and one held at 0 arrives as -1.
                EXPECT_EQ(e.field2, 2.0f * c.held - 1.0f) << "pitch bend";
                ++arrived;
            }
        }
        // All three events arrive, or, for NaN, none of them; a partial count means one path
        // clamps differently from the others.
        EXPECT_EQ(arrived, c.arrives ? 3 : 0);
    }
}

// Note events take their channel from the event, clamped to 15, and ignore the host's note id. The
// velocity 0..1 is scaled to 0..127, note-offs arrive as type 0 with velocity 0, poly pressure
// arrives as type 4 with the pitch in field1, and data events are dropped.
TEST_F(Vst3Processor, NotesUseTheEventChannelNotTheNoteId)
{
    auto inst = make(k_plugCodeDEZE);
    EQ_AudioMan* engine = processorOf(*inst)->getAudioMan();
    qvst3::EventList events;
    // The last argument shows up as half a step added to the pitch: 60 arrives as 60.5 in
    // got[0].field1.
    qvst3::Event a = noteOn(3, 60, 1.0f, -1, 0, 50.0f);
    qvst3::Event b = noteOn(20, 64, 0.5f, 77777, 8); // channel out of range, large host note id
    // The note-off carries note id 5, unlike the -1 of its note-on; it must still reach channel 3
    // and pitch 60, because matching uses the event channel.
    qvst3::Event off{};
    off.type = qvst3::kNoteOffEvent;
    off.sampleOffset = 16;
    off.noteOff.channel = 3;
    off.noteOff.pitch = 60;
    off.noteOff.noteId = 5;
    qvst3::Event poly{};
    poly.type = qvst3::kPolyPressureEvent;
    poly.sampleOffset = 24;
    poly.polyPressure.channel = 2;
    poly.polyPressure.pitch = 61;
    poly.polyPressure.pressure = 0.25f;
    qvst3::Event data{};
    data.type = qvst3::kDataEvent; // ignored
    for (qvst3::Event* e : {&a, &b, &off, &poly, &data}) events.addEvent(*e);
    Instance::Call call;
    call.left = &left;
    call.right = &right;
    call.events = &events;
    ASSERT_EQ(inst->process(call), qvst3::kResultOk);
    const std::vector<QV_MidiEvent> got = lastEvents(engine);
    // Five events in, four out: the data event is dropped, and the rest keep the order they were
    // added in.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, 0);
    EXPECT_EQ(got[0].id, 3);
    EXPECT_FLOAT_EQ(got[0].field1, 60.5f);
    EXPECT_FLOAT_EQ(got[0].field2, 127.0f);
    EXPECT_EQ(got[1].id, 15);
    // Velocity 0.5 * 127 = 63.5, kept as a fraction rather than rounded.
    EXPECT_FLOAT_EQ(got[1].field2, 63.5f);
    EXPECT_EQ(got[2].type, 0);
    EXPECT_EQ(got[2].id, 3);
    EXPECT_FLOAT_EQ(got[2].field2, 0.0f);
    EXPECT_EQ(got[3].type, 4);
    EXPECT_EQ(got[3].id, 2);
    EXPECT_FLOAT_EQ(got[3].field1, 61.0f);
    EXPECT_FLOAT_EQ(got[3].field2, 0.25f);
}

// Without a context, or with a tempo of zero or NaN, tempo falls back to 120. Quarters per bar
// come from the signature as numerator * 4 / denominator (6/8 gives 3), and a zero signature gives
// 4. barStart follows the context's bar position, or 0 without a context.
TEST_F(Vst3Processor, TransportFromTheContext)
{
    auto inst = make(k_plugCodeQVEQ);
    QV_ProcessBlock* pb = processorOf(*inst)->getAudioMan()->getProcessBlock();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        bool context;
        double tempo;
        int32_t num, den;
        double position, bar;
        double expectTempo;
        float expectQpb;
    } cases[] = {
        {false, 0, 0, 0, 0, 0, 120.0, 4.0f},        {true, 0.0, 4, 4, 8.0, 8.0, 120.0, 4.0f},
        {true, nan, 4, 4, 8.0, 8.0, 120.0, 4.0f},   {true, 90.0, 6, 8, 9.0, 6.0, 90.0, 3.0f},
        {true, 140.0, 0, 0, 4.0, 4.0, 140.0, 4.0f}, // a broken signature counts as 4/4
    };
    for (const Case& c : cases) {
        qvst3::ProcessContext ctx{};
        ctx.tempo = c.tempo;
        ctx.timeSigNumerator = c.num;
        ctx.timeSigDenominator = c.den;
        ctx.projectTimeMusic = c.position;
        ctx.barPositionMusic = c.bar;
        Instance::Call call;
        // A block of no samples is enough: the transport is read from the context even when
        // nothing renders.
        call.numSamples = 0;
        call.context = c.context ? &ctx : nullptr;
        ASSERT_EQ(inst->process(call), qvst3::kResultOk);
        EXPECT_EQ(pb->tempo, c.expectTempo) << c.tempo;
        EXPECT_EQ(pb->quartersPerBar, c.expectQpb) << c.num << "/" << c.den;
        // Without a context the cases leave bar at 0, so barStart must also read 0.
        EXPECT_EQ(pb->barStart, c.context ? c.bar : 0.0);
    }
}

// Every path here, including those that render nothing, must leave the SSE control word exactly as
// the test set it.
TEST_F(Vst3Processor, BuffersZeroSamplesNoOutputBusMonoAndControlWord)
{
    auto inst = make(k_plugCodeRID9);
    QV_VST3_Processor* proc = processorOf(*inst);
    EQ_AudioMan* engine = proc->getAudioMan();
    const params_Info* rec = engine->getParameterInfo(0, true);
    ASSERT_NE(rec, nullptr);
    // Clears the flush-to-zero (0x8000) and denormals-are-zero (0x40) bits, so a process call that
    // sets them and forgets to restore them fails the later comparisons.
    const unsigned int before = _mm_getcsr() & ~0x8040u;
    _mm_setcsr(before);

    // 0 samples: nothing rendered, the change queue drained into the host's list.
    std::fill(left.begin(), left.end(), 0.5f);
    // Queues a change as if the engine had moved the parameter itself; at its maximum it
    // normalises to 1.0.
    proc->parameterChanged(rec->ParamID, rec->maxValue);
    qvst3::ParameterChanges out;
    Instance::Call zero;
    zero.numSamples = 0;
    zero.left = &left;
    zero.right = &right;
    zero.outChanges = &out;
    EXPECT_EQ(inst->process(zero), qvst3::kResultOk);
    EXPECT_EQ(_mm_getcsr(), before);
    // With no samples the buffer keeps the 0.5 written above, so nothing rendered into it.
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(proc->getQueuedChanges(), 0);
    ASSERT_EQ(out.getParameterCount(), 1);
    // Outgoing changes use the record's published index as the host id, not its engine ParamID.
    EXPECT_EQ(out.getParameterData(0)->getParameterId(), uint32_t(rec->publishedIndex));
    int32_t offset = -1;
    double value = 0;
    ASSERT_EQ(out.getParameterData(0)->getPoint(0, offset, value), qvst3::kResultOk);
    EXPECT_EQ(offset, 0);
    EXPECT_NEAR(value, 1.0, 1e-6);
    // With no samples no output buffer was handed to the engine, so its first output stays null.
    EXPECT_EQ(engine->getProcessBlock()->outputs[0], nullptr);

    // No output bus: ok, no render, the queue kept for the next call.
    proc->parameterChanged(rec->ParamID, rec->minValue);
    Instance::Call none;
    none.left = &left;
    none.right = &right;
    none.numOutputs = 0;
    EXPECT_EQ(inst->process(none), qvst3::kResultOk);
    EXPECT_EQ(_mm_getcsr(), before);
    // One change left: the missing bus stops the call before the queue is drained.
    EXPECT_EQ(proc->getQueuedChanges(), 1);
    none.numOutputs = 1;
    none.outputChannels = 0; // a first output bus without channels
    EXPECT_EQ(inst->process(none), qvst3::kResultOk);
    EXPECT_EQ(_mm_getcsr(), before);

    // Mono output: output 1 is none.
    Instance::Call mono;
    mono.left = &left;
    mono.right = &right;
    mono.outputChannels = 1;
    // A one-channel bus hands only the left buffer to the engine, so the engine sees a null second
    // output.
    EXPECT_EQ(inst->process(mono), qvst3::kResultOk);
    EXPECT_EQ(engine->getProcessBlock()->outputs[0], left.data());
    EXPECT_EQ(engine->getProcessBlock()->outputs[1], nullptr);
    EXPECT_EQ(_mm_getcsr(), before);
}

// The queue holds at most 1024 changes; 1100 changes over only 50 ids still fill it to 1024, so
// repeated ids are not merged, and a call without an output list empties it.
TEST_F(Vst3Processor, ChangeQueueKeepsAtMost1024)
{
    auto inst = make(k_plugCodeRID9);
    QV_VST3_Processor* proc = processorOf(*inst);
    for (int i = 0; i < 1100; ++i) proc->parameterChanged(i % 50, 0.0f);
    EXPECT_EQ(proc->getQueuedChanges(), 1024);
    Instance::Call call;
    call.numSamples = 0;
    // A block of no samples with no output change list still drains the queue; the queued changes
    // are discarded.
    EXPECT_EQ(inst->process(call), qvst3::kResultOk); // no output list: dropped
    EXPECT_EQ(proc->getQueuedChanges(), 0);
}

// A state is a 4-byte little-endian length followed by that many bytes of text starting with
// "#pgm=". Restoring it into a fresh instance must reproduce the parameter value and give back
// identical bytes.
TEST_F(Vst3Processor, StateRoundTripWithExactBytes)
{
    auto a = make(k_plugCodeRID9);
    EQ_AudioMan* engineA = processorOf(*a)->getAudioMan();
    const params_Info* rec = engineA->getParameterInfo(0, true);
    ASSERT_NE(rec, nullptr);
    qvst3::ParameterChanges changes;
    // 0.9 on published id 0 moves the value away from what a fresh instance holds, which the
    // inequality check on the second instance relies on.
    addPoint(changes, 0u, 0, 0.9);
    Instance::Call call;
    call.left = &left;
    call.right = &right;
    call.inChanges = &changes;
    ASSERT_EQ(a->process(call), qvst3::kResultOk);

    const std::vector<uint8_t> bytes = a->getState();
    ASSERT_GT(bytes.size(), 9u);
    // Bytes 0x10 0x02 0x00 0x00 decode to 0x210 = 528, so the whole state must then be 532 bytes.
    const uint32_t size =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    EXPECT_EQ(size + 4u, bytes.size()); // little-endian length, then the text without terminator
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "#pgm=", 5), 0);

    auto b = make(k_plugCodeRID9);
    EQ_AudioMan* engineB = processorOf(*b)->getAudioMan();
    EXPECT_NE(engineB->getParameterValue(rec->ParamID, false), engineA->getParameterValue(rec->ParamID, false));
    EXPECT_EQ(b->setState(bytes), qvst3::kResultOk);
    EXPECT_EQ(engineB->getParameterValue(rec->ParamID, false), engineA->getParameterValue(rec->ParamID, false));
    // Byte-identical output shows that restoring, then saving, neither loses nor adds anything.
    EXPECT_EQ(b->getState(), bytes);
}

// Every malformed state still returns kResultOk but is refused, so the instance keeps its old
// state byte for byte; a state whose first line is not the header is still accepted.
TEST_F(Vst3Processor, BadStatesAreRefusedAndTheOldStateKept)
{
    auto inst = make(k_plugCodeRID9);
    const std::vector<uint8_t> good = inst->getState();
    // Writes the claimed length little-endian into the first four bytes, then the actual number of
    // 'x' bytes, so the claim and the contents can disagree on purpose.
    auto withSize = [](uint32_t size, size_t actual) {
        std::vector<uint8_t> v(4 + actual, uint8_t('x'));
        for (int k = 0; k < 4; ++k) v[size_t(k)] = uint8_t(size >> (8 * k));
        return v;
    };
    LogCapture log;
    const std::vector<std::vector<uint8_t>> bad = {
        withSize(8, 8),                      // 8 bytes or less
        withSize(0, 0),                      // empty
        withSize(0xFFFFFFFFu, 16),           // negative
        withSize(64u * 1024 * 1024 + 1, 16), // beyond the cap: refused before any allocation
        withSize(100, 50),                   // the stream holds less than announced
        {1, 0},                              // not even a size
    };
    for (const auto& b : bad) {
        // Refusal is reported only through the log, which the check after the loop looks for.
        EXPECT_EQ(inst->setState(b), qvst3::kResultOk);
        EXPECT_EQ(inst->getState(), good);
    }
    EXPECT_TRUE(log.contains("refused"));
    // A state without the "#pgm=" header is still applied.
    const std::string text(good.begin() + 4, good.end());
    const size_t eol = text.find('\n');
    ASSERT_NE(eol, std::string::npos);
    const std::string body = text.substr(eol + 1);
    std::vector<uint8_t> noHeader = withSize(uint32_t(body.size()), body.size());
    std::memcpy(noHeader.data() + 4, body.data(), body.size());
    EXPECT_EQ(inst->setState(noHeader), qvst3::kResultOk);
    EXPECT_TRUE(log.contains("hasProgramName false"));
}

namespace {
// The processor asks this function for the time once it is installed through setClock, so each
// case can set the second the engine was made and the second of the restore.
int64_t g_fakeNow = 1000;
int64_t fakeClock() { return g_fakeNow; }
} // namespace

// A restore is the project's load (the editor's page, skin and settings come
// with it) only as the instance's first: before it renders anything,
// activated or not, however late, or once it has rendered, in the second its
// engine was made. A block of no samples renders nothing. A later restore is
// not, rendered since or not.
TEST_F(Vst3Processor, InSongTheFirstRestoreBeforeTheFirstRenderedBlockOrWithinTheCreationSecond)
{
    // Installed before any instance exists, so the creation time of every engine comes from the
    // fake clock; it is removed again at the end.
    QV_VST3_Processor::setClock(&fakeClock);
    g_fakeNow = 1000;
    auto source = make(k_plugCodeRID9);
    const std::vector<uint8_t> state = source->getState();
    struct Case
    {
        int64_t restoreAt;
        bool active;
        int32_t renderedSamples; // one block of this many samples before the restore, none when -1
        bool restoredBefore;     // the state restored once before, right after the engine was made
        bool inSong;
    } cases[] = {{1000, false, -1, false, true}, {1001, false, -1, false, true},  {1001, true, -1, false, true},
                 {1001, true, 0, false, true},   {1001, true, 256, false, false}, {1000, true, 256, false, true},
                 {1000, false, -1, true, false}, {1001, true, -1, true, false},   {1000, true, 256, true, false}};
    for (const Case& c : cases) {
        // Each case makes its engine at second 1000, so a restoreAt of 1000 is the creation second
        // and 1001 is later.
        g_fakeNow = 1000;
        auto inst = make(k_plugCodeRID9);
        // The earlier restore happens at second 1000, before any activation or rendering, so it is
        // the instance's first and the one under test is not.
        if (c.restoredBefore) inst->setState(state);
        if (c.active) {
            ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
            ASSERT_EQ(inst->processing(true), qvst3::kResultOk);
        }
        if (c.renderedSamples >= 0) {
            Instance::Call call;
            call.numSamples = c.renderedSamples;
            call.left = &left;
            call.right = &right;
            ASSERT_EQ(inst->process(call), qvst3::kResultOk);
        }
        g_fakeNow = c.restoreAt;
        // Made just before the restore, so only that restore's messages are checked.
        LogCapture log;
        inst->setState(state);
        const std::string label = std::to_string(c.restoreAt) + (c.active ? " active" : "") + " rendered " +
                                  std::to_string(c.renderedSamples) + (c.restoredBefore ? " restored before" : "");
        EXPECT_EQ(log.contains("IN SONG!"), c.inSong) << label;
        // The engine's record keeps the mark of the earlier restore.
        if (!c.restoredBefore) {
            EXPECT_EQ(processorOf(*inst)->getAudioMan()->getPluginInfo()->inSong, c.inSong) << label;
        }
    }
    QV_VST3_Processor::setClock(nullptr);
}

// The processor sends its engine to the controller once, as an "audioPtr" message. If that message
// cannot be made at activation, process calls do not retry, while setProcessing on the main thread
// does.
TEST_F(Vst3Processor, HandOverAtSetUpRetriedOffTheAudioThread)
{
    // Connected and set up: the controller works on the processor's engine,
    // activated or not.
    {
        auto inst = make(k_plugCodeQVEQ);
        // make creates the controller before setup, so the hand-over has already happened by the
        // time it returns.
        EXPECT_TRUE(processorOf(*inst)->isEngineSent());
        EXPECT_FALSE(controllerOf(*inst)->isEngineTemporary());
        EXPECT_EQ(controllerOf(*inst)->getAudioMan(), processorOf(*inst)->getAudioMan());
    }

    // Set up before the controller is connected, and the host cannot make a
    // message at activation: nothing sent, and process calls do not try
    // again (they would ask the host to allocate).
    auto inst = make(k_plugCodeQVEQ, false);
    // Message creation fails from here on, so the send tried at activation cannot go out.
    inst->app->refuseMessages = true;
    ASSERT_TRUE(inst->createController());
    QV_VST3_Processor* proc = processorOf(*inst);
    QV_VST3_Controller* ctrl = controllerOf(*inst);
    // Until the hand-over the controller works on an engine of its own.
    EXPECT_TRUE(ctrl->isEngineTemporary());
    EXPECT_EQ(inst->activate(true), qvst3::kResultOk);
    EXPECT_FALSE(proc->isEngineSent());
    inst->app->refuseMessages = false;
    // The count of messages made, taken after refusals are lifted: an unchanged count after
    // process shows the call did not even try to make one.
    const int made = inst->app->messagesMade;
    Instance::Call call;
    call.left = &left;
    call.right = &right;
    EXPECT_EQ(inst->process(call), qvst3::kResultOk);
    EXPECT_EQ(inst->app->messagesMade, made);
    EXPECT_FALSE(proc->isEngineSent());

    // setProcessing (main thread) sends it.
    EXPECT_EQ(inst->processing(true), qvst3::kResultOk);
    EXPECT_TRUE(proc->isEngineSent());
    EXPECT_EQ(ctrl->getAudioMan(), proc->getAudioMan());
    EXPECT_FALSE(ctrl->isEngineTemporary());
    ASSERT_FALSE(inst->toController->seen.empty());
    // The newest message to the controller is the hand-over itself.
    EXPECT_EQ(inst->toController->seen.back(), "audioPtr");
    // Sent once only.
    EXPECT_EQ(inst->activate(true), qvst3::kResultOk);
    int handOvers = 0;
    for (const std::string& id : inst->toController->seen) handOvers += id == "audioPtr";
    EXPECT_EQ(handOvers, 1);
}

TEST_F(Vst3Processor, BusesArrangementsAndQueries)
{
    auto inst = make(k_plugCodeQVEQ, false);
    void* comp = inst->component;
    using fakevst3::call;
    namespace slot = fakevst3::slot;
    // Bus counts by media type and direction: one audio input, one audio output, one event input
    // and no event output.
    EXPECT_EQ(call<int32_t>(comp, slot::getBusCount, int32_t(0), int32_t(0)), 1);
    EXPECT_EQ(call<int32_t>(comp, slot::getBusCount, int32_t(0), int32_t(1)), 1);
    EXPECT_EQ(call<int32_t>(comp, slot::getBusCount, int32_t(1), int32_t(0)), 1);
    EXPECT_EQ(call<int32_t>(comp, slot::getBusCount, int32_t(1), int32_t(1)), 0);
    struct Expect
    {
        int32_t type, dir, channels;
        const char* name;
    } buses[] = {{0, 0, 2, "Stereo In"}, {0, 1, 2, "Stereo Out"}, {1, 0, 1, "Midi In"}};
    for (const Expect& e : buses) {
        qvst3::BusInfo info{};
        ASSERT_EQ(call<int32_t>(comp, slot::getBusInfo, e.type, e.dir, int32_t(0), &info), qvst3::kResultOk);
        EXPECT_EQ(info.channelCount, e.channels);
        EXPECT_EQ(fakevst3::narrow(info.name), e.name);
        EXPECT_EQ(info.busType, 0);
        // The lowest flag bit is set on every bus, and every bus reports bus type 0.
        EXPECT_EQ(info.flags & 1u, 1u);
    }
    qvst3::BusInfo info{};
    // Index 5 on a type with a single bus is refused.
    EXPECT_NE(call<int32_t>(comp, slot::getBusInfo, int32_t(0), int32_t(0), int32_t(5), &info), qvst3::kResultOk);

    void* proc = inst->processor;
    // The same two-entry array serves as both the input and the output list; only the counts
    // change.
    uint64_t stereo[2] = {3, 3};
    struct Arr
    {
        int32_t ins, outs;
        int32_t expect;
    } arrs[] = {{1, 1, 0}, {0, 1, 0}, {2, 2, 0}, {1, 0, 1}, {3, 1, 1}, {1, 3, 1}};
    for (const Arr& a : arrs)
        EXPECT_EQ(call<int32_t>(proc, slot::setBusArrangements, stereo, a.ins, stereo, a.outs), a.expect)
            << a.ins << " " << a.outs;
    // The 32-bit sample size (0) is accepted and the 64-bit one (1) is refused.
    EXPECT_EQ(call<int32_t>(proc, slot::canProcessSampleSize, int32_t(0)), qvst3::kResultTrue);
    EXPECT_EQ(call<int32_t>(proc, slot::canProcessSampleSize, int32_t(1)), qvst3::kResultFalse);
    EXPECT_EQ(call<uint32_t>(proc, slot::getTailSamples), 0u);
    // The reported latency is the engine's reportedLatency, read through the same method table the
    // host uses.
    EXPECT_EQ(call<uint32_t>(proc, slot::getLatencySamples),
              uint32_t(processorOf(*inst)->getAudioMan()->getPluginInfo()->reportedLatency));
    void* req = fakevst3::query(comp, fakevst3::iids::IProcessContextRequirements);
    ASSERT_NE(req, nullptr);
    EXPECT_NE(call<uint32_t>(req, slot::getProcessContextRequirements) & (1u << 6), 0u); // tempo
    // The interface returned by query is released once used.
    fakevst3::release(req);
    EXPECT_TRUE(processorOf(*inst)->isTypeOf("AudioEffect"));
    EXPECT_STREQ(processorOf(*inst)->isA(), "QV_VST3_Processor");
}

// Each published parameter, except complex and meter kinds, gets its current value normalised and
// sent back. After a block of no samples the engine must hold every value bit for bit, across all
// three plug-in codes.
TEST_F(Vst3Processor, AnEchoOfTheCurrentValueChangesNothing)
{
    // Hosts send back the normalised values they read from the controller;
    // where normalising and back misses the engine's value by a rounding step,
    // the echo must leave the value exactly as it is.
    for (int32_t code : {k_plugCodeQVEQ, k_plugCodeRID9, k_plugCodeDEZE}) {
        auto inst = make(code);
        EQ_AudioMan* engine = processorOf(*inst)->getAudioMan();
        qvst3::ParameterChanges changes;
        std::vector<std::pair<int32_t, float>> before;
        for (int32_t i = 0; i < engine->getNumParameters(true); ++i) {
            const params_Info* r = engine->getParameterInfo(i, true);
            if (!r || paramKind(r->type) == k_complex || paramKind(r->type) == k_meter) continue;
            const TessikParameter p(*r);
            const float v = engine->getParameterValue(r->ParamID, false);
            // The normalised value is rounded through float, as a host that stores floats would
            // send it back.
            addPoint(changes, uint32_t(i), 0, double(float(p.toNormalized(v))));
            before.emplace_back(r->ParamID, v);
        }
        ASSERT_FALSE(before.empty());
        Instance::Call call;
        call.numSamples = 0;
        call.inChanges = &changes;
        ASSERT_EQ(inst->process(call), qvst3::kResultOk);
        for (const auto& [paramID, v] : before)
            EXPECT_EQ(engine->getParameterValue(paramID, false), v) << code << " " << paramID;
    }
}
