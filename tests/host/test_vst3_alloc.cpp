// A process call of the component-format processor allocates nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "vst3_test_support.h"

// Defined in test_vst3_alloc_counter.cpp, a file of its own so that no test
// code is inlined against the replaced operators.
void vst3CountAllocations(bool on);
int64_t vst3Allocations();

using namespace vst3test;
using fakevst3::Instance;

// Counting is per thread and covers only the window between the two switch calls, each switch-on
// resetting the count to zero.
TEST(Vst3ProcessAllocation, AProcessCallAllocatesNothing)
{
    // The counter sees an allocation made while counting.
    vst3CountAllocations(true);
    // One allocation inside the window must be seen first; volatile keeps the call from being
    // optimised away, and the assert below stops the test if the counter is blind, so the later
    // zeros cannot pass for nothing.
    void* volatile probe = ::operator new(16);
    vst3CountAllocations(false);
    ::operator delete(probe);
    ASSERT_EQ(vst3Allocations(), 1);

    FactoryRef factory;
    // Each of the three plug-in codes gets its own instance, set up for 512-sample blocks at 48
    // kHz and activated before any counting.
    for (int32_t code : {k_plugCodeQVEQ, k_plugCodeRID9, k_plugCodeDEZE}) {
        auto inst = std::make_unique<Instance>(factory.get(), processorCid(code).data());
        ASSERT_TRUE(inst->createController());
        ASSERT_EQ(inst->setup(48000.0, 512), qvst3::kResultOk);
        ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
        QV_VST3_Processor* proc = processorOf(*inst);
        EQ_AudioMan* engine = proc->getAudioMan();
        const params_Info* rec = engine->getParameterInfo(0, true);
        ASSERT_NE(rec, nullptr);

        // Buffers, change lists and the event list are all built before counting, so only what
        // process itself does is measured.
        std::vector<float> l(512, 0.1f), r(512, 0.1f);
        qvst3::ParameterChanges in, out;
        qvst3::EventList events;
        qvst3::ProcessContext ctx{};
        ctx.tempo = 128.0;
        ctx.timeSigNumerator = 3;
        ctx.timeSigDenominator = 4;
        Instance::Call call;
        call.numSamples = 512;
        call.left = &l;
        call.right = &r;
        call.inChanges = &in;
        call.outChanges = &out;
        call.events = &events;
        call.context = &ctx;
        for (int block = 0; block < 4; ++block) {
            in.clear();
            out.clear();
            events.clear();
            // The ids cover each kind the processor decodes: 0 a published parameter, 100000 plus
            // ParamID an unpublished one, 200000 plus 7 and plus 129 a controller and pitch bend
            // of channel 0, 400000 the bypass.
            addPoint(in, 0u, 0, block % 2 ? 0.2 : 0.7);
            addPoint(in, 100000u + uint32_t(rec->ParamID), 10, 0.5);
            addPoint(in, 200000u + 7u, 20, 0.5);   // a controller
            addPoint(in, 200000u + 129u, 30, 0.6); // pitch bend
            addPoint(in, 400000u, 0, 0.0);
            qvst3::Event e = noteOn(0, int16_t(60 + block), 0.9f, -1, 40);
            events.addEvent(e);
            // Twenty parameterChanged calls come before the counted call, so whatever they leave
            // for process to handle falls inside the window.
            for (int i = 0; i < 20; ++i) proc->parameterChanged(rec->ParamID, rec->minValue);
            ctx.projectTimeMusic = block * 1.0;
            vst3CountAllocations(true);
            const int32_t result = inst->process(call);
            vst3CountAllocations(false);
            EXPECT_EQ(result, qvst3::kResultOk);
            EXPECT_EQ(vst3Allocations(), 0) << code << " block " << block;
        }
        // Output changes must appear, showing the counted calls did real work rather than
        // returning early.
        EXPECT_GT(out.getParameterCount(), 0);
    }
}
