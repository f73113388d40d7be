// When host automation takes effect through the effect format: a value the
// host sets before processReplacing reaches the engine before that block
// renders (the wrapper adds no delay of its own), and the master "Output"
// follows the render loop's gain ramp, which takes its target once per host
// block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editions/EQ_AudioMan.h"
#include "host/vst2/QV_VST_base.h"
#include "module/params_Info.h"
#include "support/host/FakeVst2Host.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

using namespace qvst2;

namespace {

std::string g_path;
std::string libraryPath() { return g_path; }

// Records the engine's value of one parameter as each block starts.
class BlockSpy : public EQ_AudioMan
{
public:
    explicit BlockSpy(int32_t code) : EQ_AudioMan(code) {}
    void processBlock() override
    {
        if (watched >= 0) atBlockStart.push_back(getParameterValue(watched, false));
        EQ_AudioMan::processBlock();
    }
    int32_t watched = -1;
    std::vector<float> atBlockStart;
};

BlockSpy* g_spy = nullptr;
QV_AudioMan* makeSpy(int32_t code) { return g_spy = new BlockSpy(code); }

class Vst2AutomationTiming : public ::testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        g_path = "/usr/lib/vst/VellumcrestR9.so";
        QV_VST_base::setLibraryPathSource(&libraryPath);
        QV_VST_base::setEngineFactory(&makeSpy);
        effect = host.load(&VSTPluginMain);
        ASSERT_NE(effect, nullptr);
        host.start(48000.0f, GetParam());
        // Host index 0 is the master "Output" (0 .. 200 %, default 100).
        ASSERT_NE(host.text(k_effGetParamName, 0).find("Output"), std::string::npos);
    }
    void TearDown() override
    {
        host.close();
        QV_VST_base::setEngineFactory(nullptr);
        QV_VST_base::setLibraryPathSource(nullptr);
        g_spy = nullptr;
    }
    // Renders one block of a constant 0.5 and answers the left output.
    std::vector<float> block()
    {
        std::vector<std::vector<float>> in(effect->numInputs, std::vector<float>(GetParam(), 0.5f));
        std::vector<std::vector<float>> out(effect->numOutputs, std::vector<float>(GetParam()));
        host.process(in, out);
        return out[0];
    }

    FakeVst2Host host;
    Effect* effect = nullptr;
};

} // namespace

// 256 frames as hosts play live, 8192 as Ardour's bounce renders.
INSTANTIATE_TEST_SUITE_P(BlockSizes, Vst2AutomationTiming, ::testing::Values(256, 8192));

TEST_P(Vst2AutomationTiming, ValueSetBeforeABlockReachesTheEngineBeforeItRenders)
{
    const params_Info* info = g_spy->getParameterInfo(0, true);
    ASSERT_NE(info, nullptr);
    g_spy->watched = info->ParamID;
    host.setParameter(0, 0.0f);
    for (int b = 0; b < 4; ++b) block();
    g_spy->atBlockStart.clear();
    host.setParameter(0, 0.25f); // 50 %
    block();
    ASSERT_EQ(g_spy->atBlockStart.size(), 1u);
    EXPECT_FLOAT_EQ(g_spy->atBlockStart[0], 50.0f);
}

TEST_P(Vst2AutomationTiming, OutputGainTakesItsTargetAtTheNextBlockStart)
{
    host.setParameter(0, 0.0f);
    for (int b = 0; b < 40; ++b) block();
    EXPECT_EQ(block().back(), 0.0f);
    host.setParameter(0, 0.5f);
    // The block in which the value arrives still ends at the old gain: the
    // render loop ramps each host block towards the Output value as it stood
    // when the block began, and the value's own smoothing starts inside it.
    const std::vector<float> first = block();
    EXPECT_EQ(first.front(), 0.0f);
    EXPECT_EQ(first.back(), 0.0f);
    // The next block ramps from there.
    const std::vector<float> second = block();
    EXPECT_GT(second.back(), second.front());
}
