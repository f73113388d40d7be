// The AAX effect descriptions as a host records them, and the render
// callbacks driven through the fake host's contexts: MIDI, channels,
// transport and the bypass path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <xmmintrin.h>

#include "aax_test_support.h"
#include "engine/sampleDelay.h"
#include "support/LogCapture.h"

using namespace aaxtest;
using qaax::fourCC;

// Checks the three editions in table order. Each has an id built from its name, one name, one
// category, both factories and two components, mono then stereo. Each component has exactly one
// render procedure, and its properties, fields and meter ids follow the stem.
TEST(AaxDescription, EffectsInTableOrderWithCategoriesStemsAndFactories)
{
    const fakeaax::Collection& c = described();
    ASSERT_EQ(c.effects.size(), 3u);
    // Expected values by position: row i is compared with c.effects[i], so the rows must stay in
    // the order the collection records the effects.
    struct Row
    {
        const char* name;
        int32_t code;
        uint32_t category;
    } rows[] = {{"Vellumcrest", k_plugCodeQVEQ, qaax::k_categoryNone},
                {"VellumcrestKT", k_plugCodeDEZE, qaax::k_categorySoftwareGenerator},
                {"VellumcrestR9", k_plugCodeRID9, qaax::k_categoryEq}};
    for (size_t i = 0; i < 3; ++i) {
        const fakeaax::Effect& e = c.effects[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(e.id, std::string("com.tessik.") + rows[i].name + ".aax.effect.id");
        EXPECT_EQ(e.names, std::vector<std::string>{rows[i].name});
        EXPECT_EQ(e.categories, std::vector<uint32_t>{rows[i].category});
        EXPECT_NE(e.parametersFactory, nullptr);
        EXPECT_NE(e.guiFactory, nullptr);
        ASSERT_EQ(e.components.size(), 2u);
        // Index s names both the component and its stem: component 0 is mono and component 1 is
        // stereo. The same index also picks the callback and the meter ids below.
        const int32_t stems[] = {qaax::k_stemMono, qaax::k_stemStereo};
        for (int s = 0; s < 2; ++s) {
            const fakeaax::Component& comp = e.components[static_cast<size_t>(s)];
            ASSERT_EQ(comp.procs.size(), 1u);
            const fakeaax::Properties& p = comp.procs[0].properties;
            EXPECT_EQ(p.at(qaax::k_propManufacturerId), fourCC("Tksw"));
            EXPECT_EQ(p.at(qaax::k_propProductId), fourCC("QVEQ"));
            EXPECT_EQ(p.at(qaax::k_propInputStem), stems[s]);
            EXPECT_EQ(p.at(qaax::k_propOutputStem), stems[s]);
            EXPECT_EQ(p.at(qaax::k_propCanBypass), 1);
            // The native id is the plug code plus 8 times the stem value. The sum is taken in
            // uint32_t so it wraps modulo 2^32 instead of overflowing a signed int, and is then
            // cast back to int32_t.
            EXPECT_EQ(p.at(qaax::k_propNativeId),
                      static_cast<int32_t>(static_cast<uint32_t>(rows[i].code) + 8u * static_cast<uint32_t>(stems[s])));
            // No record has side-chain kind 2.
            EXPECT_EQ(p.count(qaax::k_propSideChainStem), 0u);
            // The side chain is absent in both places: there is no stem property and no side-chain
            // field.
            EXPECT_EQ(comp.field(k_fieldSideChain), nullptr);
            EXPECT_EQ(comp.procs[0].callback, s == 0 ? &qvAaxRenderMono : &qvAaxRenderStereo);

            const fakeaax::Field* meters = comp.field(k_fieldMeters);
            ASSERT_NE(meters, nullptr);
            // Mono meters two signals and stereo meters four, left before right; EXPECT_EQ on the
            // vectors checks their order as well.
            const std::vector<int32_t> want =
                s == 0 ? std::vector<int32_t>{fourCC("Min "), fourCC("MdsO")}
                       : std::vector<int32_t>{fourCC("MinL"), fourCC("MinR"), fourCC("MdsL"), fourCC("MdsR")};
            EXPECT_EQ(meters->meterIds, want);
            const fakeaax::Field* bypass = comp.field(k_fieldBypass);
            ASSERT_NE(bypass, nullptr);
            EXPECT_EQ(bypass->kind, fakeaax::Field::DataIn);
            EXPECT_EQ(bypass->size, 4u);
            // The MIDI port names are the edition name plus a suffix. The input takes all 16
            // channels (mask 0xffff), and the transport field asks for the transport MIDI type.
            EXPECT_EQ(comp.field(k_fieldMidiIn)->name, std::string(rows[i].name) + " MIDI In");
            EXPECT_EQ(comp.field(k_fieldMidiOut)->name, std::string(rows[i].name) + " MIDI Out");
            EXPECT_EQ(comp.field(k_fieldTransport)->midiType, qaax::k_midiTransport);
            EXPECT_EQ(comp.field(k_fieldMidiIn)->channelMask, 0xffffu);
            // Fixed byte sizes of the engine field and the bypass-delay field, checked for both
            // stems.
            EXPECT_EQ(comp.field(k_fieldEngine)->size, 8u);
            EXPECT_EQ(comp.field(k_fieldBypassDelays)->size, 128u);
        }
        // Six meters per effect, described once per effect rather than per component. Positions 0
        // and 5 are checked by name, and 1 and 3 by meter type (input and output).
        ASSERT_EQ(e.meters.size(), 6u);
        EXPECT_EQ(e.meters[0].name, "Input");
        EXPECT_EQ(e.meters[5].name, "RightOut");
        EXPECT_EQ(e.meters[3].properties.at(qaax::k_propMeterType), qaax::k_meterOutput);
        EXPECT_EQ(e.meters[1].properties.at(qaax::k_propMeterType), qaax::k_meterInput);
    }
    // Collection-wide values, checked once after the per-effect loop.
    EXPECT_EQ(c.manufacturer, "tessik");
    EXPECT_EQ(c.packages, std::vector<std::string>{"QV_PACKAGE_NAME"});
    EXPECT_EQ(c.packageVersion, 1u);
}

// Each case injects one failure at a given call index, with -1 leaving that kind of call alone.
// The call still returns k_errNullObject, but only the failing edition is dropped: two effects
// remain and the last one recorded is R9.
TEST(AaxDescription, FirstFailureIsReportedAndTheOtherEditionsStillDescribed)
{
    qv_test::LogCapture log;
    struct Case
    {
        int32_t failDescriptor, failMap;
        size_t effects;
    } cases[] = {
        {0, -1, 2}, // the first edition gets no descriptor
        {-1, 2, 2}, // the first edition's first meter gets no property map
        {-1, 0, 2}, // the first edition's mono stem gets no property map
    };
    for (const Case& k : cases) {
        // A fresh collection per case, so the failure counters and the effect list start empty
        // each time.
        fakeaax::Collection c;
        c.failDescriptorAt = k.failDescriptor;
        c.failPropertyMapAt = k.failMap;
        EXPECT_EQ(GetEffectDescriptions(&c), qaax::k_errNullObject);
        ASSERT_EQ(c.effects.size(), k.effects);
        EXPECT_EQ(c.effects.back().names[0], "VellumcrestR9"); // the last one succeeded
    }
    // A null collection gives the same error.
    EXPECT_EQ(GetEffectDescriptions(nullptr), qaax::k_errNullObject);
}

// Factory numbers index the record table. 16 lies outside it, so it returns record 0's factory and
// logs the number; record 1 gets a factory of its own.
TEST(AaxDescription, FactoryNumbersOutsideTheTableFallBackToRecordZero)
{
    qv_test::LogCapture log;
    EXPECT_EQ(qvAaxParametersFactory(16), qvAaxParametersFactory(0));
    EXPECT_TRUE(log.has("AAX: Invalid indexInPlugDef 16"));
    EXPECT_NE(qvAaxParametersFactory(1), qvAaxParametersFactory(0));
    // Record 5 does not exist: its object has no edition, and logs its number.
    std::unique_ptr<qaax::EffectParameters> p(qvAaxParametersFactory(5)());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<QV_AAX_Parameters*>(p.get())->getEditionCode(), 0);
    EXPECT_TRUE(log.has("Create 5"));
}

// ---------------------------------------------------------------------------
// Render callbacks

class AaxRender : public ::testing::Test
{
protected:
    // 256 frames per render. Two input and two output channels start at zero, and tests fill them
    // as they need; the same buffers are reused for every render within a test.
    static constexpr int32_t k_frames = 256;
    std::vector<std::vector<float>> in = {std::vector<float>(k_frames), std::vector<float>(k_frames)};
    std::vector<std::vector<float>> out = {std::vector<float>(k_frames), std::vector<float>(k_frames)};
};

// Each case sets the fake transport, renders once, and reads tempo and quarters per bar from the
// engine's process block. The fallback is 120 even right after a block at 140, so an invalid or
// missing tempo does not keep the previous block's value. Quarters per bar is numerator x 4 /
// denominator: 3/4 gives 3, and 6 over 0 becomes 6/1, giving 24.
TEST_F(AaxRender, TransportDefaultsAndBarStart)
{
    auto inst = makeInstance(k_plugCodeRID9);
    QV_ProcessBlock* pb = engineOf(*inst)->getProcessBlock();
    fakeaax::Transport& t = inst->transport;
    struct Case
    {
        bool present, deliver;
        double tempo;
        uint32_t tpq;
        int32_t num, den;
        double wantTempo;
        float wantQpb;
    } cases[] = {
        {true, true, 140.0, 960000, 3, 4, 140.0, 3.0f},
        {true, true, 5.0, 960000, 4, 4, 120.0, 4.0f},                                      // below 10
        {true, true, std::numeric_limits<double>::quiet_NaN(), 960000, 4, 4, 120.0, 4.0f}, // not a number
        {true, false, 90.0, 960000, 4, 4, 120.0, 4.0f},                                    // not delivered
        {true, true, 100.0, 960000, 6, 0, 100.0, 24.0f},                                   // denominator 0 -> 1
        {false, true, 90.0, 960000, 7, 8, 120.0, 4.0f},                                    // no transport: 4/4
    };
    for (const Case& c : cases) {
        t.present = c.present;
        t.deliverTempo = c.deliver;
        t.tempo = c.tempo;
        t.ticksPerQuarter = c.tpq;
        t.numerator = c.num;
        t.denominator = c.den;
        inst->render(in, out);
        EXPECT_EQ(pb->tempo, c.wantTempo);
        EXPECT_EQ(pb->quartersPerBar, c.wantQpb);
    }
    // Ticks per quarter reported as 0 count as 192; the bar starts at the
    // position minus (beats - 1) x 4 / denominator and the display ticks.
    t = fakeaax::Transport{};
    t.ticksPerQuarter = 0;
    // With 0 reported ticks per quarter counted as 192, 192 x 9 ticks is position 9. The bar term
    // (2 - 1) x 4 / denominator comes to 1.0, and 96 display ticks at 192 per quarter come to 0.5,
    // so the bar starts at 7.5.
    t.ticks = 192 * 9;
    t.beats = 2;
    t.displayTicks = 96;
    inst->render(in, out);
    EXPECT_DOUBLE_EQ(pb->lastHostPosition, 9.0);
    EXPECT_DOUBLE_EQ(pb->barStart, 9.0 - (1.0 + 0.5));
}

TEST_F(AaxRender, MidiIsPostedToTheOutputAndReachesTheEngine)
{
    auto inst = makeInstance(k_plugCodeDEZE);
    // A note-on at timestamp 0 and a controller at timestamp 17, both three bytes long.
    inst->midiIn.packets = {qaax::MidiPacket{0, 3, {0x90, 60, 100, 0}, false},
                            qaax::MidiPacket{17, 3, {0xB0, 7, 64, 0}, false}};
    inst->render(in, out);
    ASSERT_EQ(inst->midiOut.posted.size(), 2u);
    EXPECT_EQ(inst->midiOut.posted[0].data[0], 0x90);
    EXPECT_EQ(inst->midiOut.posted[1].timestamp, 17u);
    // Cleared so the following renders deliver no repeat of the packets. The peak is then taken
    // over the left channel across eight blocks, long enough for the note to sound.
    inst->midiIn.packets.clear();
    // The note sounds: the instrument's output is no longer silent.
    float peak = 0.0f;
    for (int b = 0; b < 8; ++b) {
        inst->render(in, out);
        for (float v : out[0]) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.0f);
}

TEST_F(AaxRender, MonoFeedsBothEngineInputsAndTakesBothOutputsIntoOneChannel)
{
    // Same edition in both layouts, so the mono instance's buffer wiring can be checked against a
    // channel count of 2.
    auto mono = makeInstance(k_plugCodeQVEQ, k_mono);
    auto stereo = makeInstance(k_plugCodeQVEQ, k_stereo);
    ASSERT_EQ(mono->channels(), 1);
    ASSERT_EQ(stereo->channels(), 2);
    std::vector<std::vector<float>> monoIn = {std::vector<float>(k_frames)};
    // Prefilled with 7.0 as a marker: any frame the render leaves unwritten still holds it and
    // fails the check below.
    std::vector<std::vector<float>> monoOut = {std::vector<float>(k_frames, 7.0f)};
    // One chained assignment writes the same sine, 0.5 sin(0.05 i), to the mono input and to both
    // stereo inputs.
    for (int32_t i = 0; i < k_frames; ++i)
        monoIn[0][static_cast<size_t>(i)] = in[0][static_cast<size_t>(i)] = in[1][static_cast<size_t>(i)] =
            0.5f * std::sin(0.05f * static_cast<float>(i));
    mono->render(monoIn, monoOut);
    stereo->render(in, out);
    QV_ProcessBlock* pb = engineOf(*mono)->getProcessBlock();
    // The single mono buffer serves as both engine inputs and both engine outputs. The third input
    // pointer stays null.
    EXPECT_EQ(pb->inputs[0], monoIn[0].data());
    EXPECT_EQ(pb->inputs[1], monoIn[0].data());
    EXPECT_EQ(pb->outputs[0], monoOut[0].data());
    EXPECT_EQ(pb->outputs[1], monoOut[0].data());
    EXPECT_EQ(pb->inputs[2], nullptr);
    float peak = 0.0f;
    for (float v : monoOut[0]) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_NE(v, 7.0f); // every frame written
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.0f);
}

TEST_F(AaxRender, BypassPlaysTheDelayedInputWithoutRendering)
{
    // While bypassed, the output must be the input delayed, with the engine's block counter
    // unchanged.
    auto inst = makeInstance(k_plugCodeRID9);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    ASSERT_EQ(inst->automate(p->getMasterBypassId(), 1.0), qaax::k_success);
    EXPECT_EQ(inst->postedBypass(), 0); // posted only with the next coefficients
    // A boost on a band would change the sound if the engine rendered.
    const params_Info* gain = findRecord(engine, [](const params_Info& r) {
        return (r.flags & k_automatable) && paramKind(r.type) == k_float && r.minValue < 0.0f && r.maxValue > 0.0f;
    });
    ASSERT_NE(gain, nullptr);
    engine->setParameter(gain->ParamID, gain->maxValue, false);
    for (int32_t i = 0; i < k_frames; ++i)
        in[0][static_cast<size_t>(i)] = in[1][static_cast<size_t>(i)] = 0.25f * std::sin(0.1f * i);
    const uint64_t before = engine->getProcessBlock()->blockCounter;
    inst->render(in, out);
    EXPECT_EQ(inst->postedBypass(), 1);
    EXPECT_EQ(engine->getProcessBlock()->blockCounter, before); // not rendered
    // The engine's delay lines hold back by the latency plus the frame being written.
    const int32_t delay = engine->getPluginInfo()->reportedLatency + 1;
    for (int32_t i = 0; i < k_frames; i += 13)
        EXPECT_EQ(out[0][static_cast<size_t>(i)], i < delay ? 0.0f : in[0][static_cast<size_t>(i - delay)]);

    // Back on: the engine renders again.
    inst->automate(p->getMasterBypassId(), 0.0);
    // After bypass is turned off and the block is rendered, the posted bypass is 0 again and the
    // block counter has moved.
    inst->render(in, out);
    EXPECT_EQ(inst->postedBypass(), 0);
    EXPECT_NE(engine->getProcessBlock()->blockCounter, before);
}

// While packet posting fails, GenerateCoefficients returns k_errNullObject and posts nothing. The
// pending bypass value is kept, so the next successful call posts 1.
TEST_F(AaxRender, AFailedPacketPostIsRetriedWithTheNextCoefficients)
{
    auto inst = makeInstance(k_plugCodeQVEQ);
    QV_AAX_Parameters* p = paramsOf(*inst);
    inst->automate(p->getMasterBypassId(), 1.0);
    inst->failPackets = true;
    EXPECT_EQ(p->GenerateCoefficients(), qaax::k_errNullObject);
    EXPECT_EQ(inst->postedBypass(), 0);
    inst->failPackets = false;
    EXPECT_EQ(p->GenerateCoefficients(), qaax::k_success);
    EXPECT_EQ(inst->postedBypass(), 1);
}

TEST_F(AaxRender, RenderRestoresTheCallersFloatingPointMode)
{
    auto inst = makeInstance(k_plugCodeQVEQ);
    // Clears the MXCSR bits in 0x8040, renders, and expects them still clear. Render must leave
    // the caller's mode as it found it; the saved register is restored so later tests run with the
    // original mode.
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved & ~0x8040u);
    inst->render(in, out);
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
    _mm_setcsr(saved);
}
