// A host loading a preset while it plays: the component and the controller
// are given a state on the main thread while another thread renders. The
// controller reads every parameter of the engine then, meters and transport
// values that the render writes among them; under the thread sanitizer any
// plain access on either side shows up as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "vst3_test_support.h"

using namespace vst3test;
using fakevst3::Instance;

TEST(Vst3RestoreConcurrency, StatesRestoredWhileABlockRendersEveryEdition)
{
    constexpr int32_t k_block = 256;
    constexpr int k_restores = 8;
    FactoryRef factory;
    for (int32_t code : {k_plugCodeQVEQ, k_plugCodeRID9, k_plugCodeDEZE}) {
        SCOPED_TRACE(code);
        Instance inst(factory.get(), processorCid(code).data());
        ASSERT_TRUE(inst.ok());
        ASSERT_TRUE(inst.createController());
        ASSERT_EQ(inst.setup(48000.0, k_block), qvst3::kResultOk);
        ASSERT_EQ(inst.activate(true), qvst3::kResultOk);
        ASSERT_EQ(inst.processing(true), qvst3::kResultOk);
        const std::vector<uint8_t> state = inst.getState();
        ASSERT_FALSE(state.empty());

        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0};
        std::atomic<bool> sound{true};
        std::thread audio([&] {
            std::vector<float> left(k_block), right(k_block);
            qvst3::ProcessContext context{};
            context.state = qvst3::kPlaying | qvst3::kTempoValid | qvst3::kProjectTimeMusicValid;
            context.sampleRate = 48000.0;
            context.tempo = 120.0;
            for (int n = 0; !stop.load(); ++n) {
                // A steady sine: the meters have something to measure.
                for (int i = 0; i < k_block; ++i)
                    left[size_t(i)] = right[size_t(i)] = 0.25f * std::sin(0.05f * float(n * k_block + i));
                context.projectTimeMusic = double(n) * k_block / 48000.0 * 2.0;
                Instance::Call call;
                call.numSamples = k_block;
                call.left = &left;
                call.right = &right;
                call.context = &context;
                if (inst.process(call) != qvst3::kResultOk) sound = false;
                for (int i = 0; i < k_block; ++i)
                    if (!std::isfinite(left[size_t(i)]) || !std::isfinite(right[size_t(i)])) sound = false;
                blocks.fetch_add(1);
            }
        });
        while (blocks.load() == 0) std::this_thread::yield();
        for (int r = 0; r < k_restores; ++r) EXPECT_EQ(inst.setState(state), qvst3::kResultOk);
        const int before = blocks.load();
        while (blocks.load() < before + 4) std::this_thread::yield();
        stop = true;
        audio.join();
        EXPECT_TRUE(sound.load()) << "a block failed or held a non-finite sample";
        inst.processing(false);
        inst.activate(false);
    }
}
