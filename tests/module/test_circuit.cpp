/*
 * Tests the circuit module, which hosts child modules, through a fake owner and simple test
 * modules. They cover the circuit's own parameter list, how setModule and setOrderCount build and
 * limit the run order, and how split mode spreads channels over entries. They also cover how each
 * smoothing mode ramps MIDI controller values, and the crossfade that follows switching a child on
 * or off. Each test adds its modules first and then calls owner.build() before it renders or sets
 * parameters, because the entries, switches and buffers that the assertions read come from that
 * build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "module/QV_CircuitObject.h"
#include "support/FakeOwner.h"
#include "support/TestModules.h"

namespace {

// A root circuit with one switchable gain module that writes out = 1 on a
// silent input, so the output shows the crossfade's wet gain.
struct FadeRig
{
    FakeOwner owner;
    TestGainModule* g = nullptr;
    int32_t sw = -1;
    std::vector<std::pair<QV_AudioObject*, char>> log;

    FadeRig()
    {
        g = static_cast<TestGainModule*>(owner.addModule(new TestGainModule(&owner, "G1: Gain One")));
        owner.build();
        // The log is attached after build, so it holds only the events from later switches and
        // renders.
        g->eventLog = &log;
        owner.setParameter(owner.findParameter("G1", "Gain"), 0.0f, false);
        owner.setParameter(owner.findParameter("G1", "Bias"), 1.0f, false);
        // The switch parameter lives on the root (named "main") under '#' plus the child's short
        // name.
        sw = owner.findParameter("main", "#G1");
    }
    QV_CircuitEntry* entry() { return owner.root()->findEntry(g); }
    // Renders blocks with a silent input; returns the first channel's frames.
    std::vector<float> render(int32_t blocks)
    {
        // Both channels of the whole buffer (2 * k_bufferFrames floats) are zeroed so the input is
        // silent. Only blocks * k_blockFrames frames of the first channel are returned, which is
        // 16 frames per block, as render(1)[15] below relies on.
        QV_ProcessBlock* pb = owner.getProcessBlock();
        std::memset(pb->audioBuffers, 0, sizeof(float) * 2 * k_bufferFrames);
        owner.render(0, blocks);
        return std::vector<float>(pb->audioBuffers, pb->audioBuffers + blocks * k_blockFrames);
    }
};

struct RampRig
{
    FakeOwner owner;
    RampRig(int32_t mode)
    {
        owner.addModule(new TestGainModule(&owner, "G: Gain"));
        owner.build();
        // preference4 selects the smoothing mode: 0 OFF, 1 LIGHT or 2 SMOOTH, as the ramp test's
        // cases use them.
        owner.getProcessBlock()->preference4 = mode;
    }
    QV_CircuitVoiceData* vd() { return owner.root()->circuitVoice(); }
    // Controller c's modulation buffer is counted from the root's first modulation buffer.
    const float* buffer(int c) { return qvModBuffer(owner.getProcessBlock(), owner.root()->getFirstModBuffer() + c); }
    // One 64-frame chunk; returns its 16 modulation values for controller c.
    std::vector<float> chunk(int c)
    {
        // Four 16-frame blocks make the 64-frame chunk.
        owner.render(0, 4);
        return std::vector<float>(buffer(c), buffer(c) + 16);
    }
};

} // namespace

TEST(Circuit, ParametersSwitchesAndRouting)
{
    FakeOwner owner;
    owner.addModule(new TestParamModule(&owner));                   // not switchable
    owner.addModule(new TestGainModule(&owner, "Chorus1: Chorus")); // switchable, long short name
    owner.addModule(new TestModSourceModule(&owner, "L2: LFO"));
    QV_CircuitObject* root = owner.root();
    root->setRoutingChoices(2);
    root->addSyncTrigger();
    owner.build();

    // The expected order is output, random, randomize and routing, then one switch per switchable
    // child in the order they were added, then the sync trigger. TestParamModule gets no switch,
    // and the switch for "Chorus1" comes out with the shorter short name "#Chorus".
    const char* shortNames[] = {"CcOp", "RnDm", "RnDmB", "CrcR", "#Chorus", "#L2", "CiTr"};
    const char* names[] = {"Output",        "Random",    "Randomize",   "Circuit Routing",
                           "Active Chorus", "Active L2", "Sync Trigger"};
    ASSERT_EQ(root->getNumParameters(), 7);
    for (int i = 0; i < 7; ++i) {
        const params_Info* r = root->getParameterInfo(i);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->shortName, shortNames[i]);
        EXPECT_STREQ(r->name, names[i]);
    }
    // With setRoutingChoices(2) the routing value runs over the two choices 0 and 1.
    EXPECT_EQ(root->getParameterInfo(3)->maxValue, 1.0f);
    // The entries are numbered in the order they were added: TestParamModule is 0, Chorus1 is 1
    // and L2 is 2.
    EXPECT_EQ(root->getParameterInfo(4)->ParamID, 1); // a switch record names its entry
    EXPECT_EQ(root->getParameterInfo(5)->ParamID, 2);
    EXPECT_EQ(root->getSyncTriggerIndex(), 6);
    // The expected size works out to 156 + 16 + 96 = 268 bytes.
    EXPECT_EQ(root->getParameterDataSize(), 3 * 52 + 2 * 8 + 96);
    EXPECT_EQ(owner.getParameterValue(owner.findParameter("main", "CcOp"), false), 100.0f);

    // The routing parameter asks the owner to rebuild the order.
    owner.setParameter(owner.findParameter("main", "CrcR"), 1.0f, false);
    // The call records the circuit that changed and the routing value that was chosen, here the
    // root and 1.
    ASSERT_EQ(owner.connectCalls.size(), 1u);
    EXPECT_EQ(owner.connectCalls[0].first, root);
    EXPECT_EQ(owner.connectCalls[0].second, 1);
}

TEST(Circuit, ChildrenWithTooManyChannelsAreRefused)
{
    FakeOwner owner;
    owner.addModule(new TestGainModule(&owner, "G: Gain", 2));
    // A child with 4 channels is refused: addModule returns nullptr and neither the entry count
    // nor the child count grows.
    EXPECT_EQ(owner.addModule(new TestGainModule(&owner, "W: Wide", 4)), nullptr);
    EXPECT_EQ(owner.root()->getEntryCount(), 1);
    EXPECT_EQ(owner.root()->getNumChildren(), 1);
}

TEST(Circuit, OrderIsRebuiltBySetModule)
{
    FakeOwner owner;
    owner.addModule(new TestGainModule(&owner, "A: A"));
    auto* b = owner.addModule(new TestGainModule(&owner, "B: B"));
    auto* c = owner.addModule(new TestGainModule(&owner, "C: C"));
    owner.build();
    QV_CircuitObject* root = owner.root();
    QV_CircuitParams* p = root->params();
    EXPECT_EQ(p->orderLength, 3);

    // After setOrderCount(1) the order keeps only A, and each accepted setModule call places its
    // module at the next position. The unknown name and the bare short name "B" are ignored, so C
    // lands at position 1 and B at position 2.
    root->setOrderCount(1);
    root->setModule("C: C", 2, 3);
    root->setModule("Nope: Missing", 0, 0);
    root->setModule("B", 0, 0); // the full name is needed
    root->setModule("B: B", 1, 1);
    ASSERT_EQ(p->orderLength, 3);
    EXPECT_EQ(p->entries[p->orderList[1]].module, c);
    EXPECT_EQ(p->entries[p->orderList[2]].module, b);
    EXPECT_EQ(root->findEntry(c)->inputBuffer, 2);
    EXPECT_EQ(root->findEntry(c)->outputBuffer, 3);

    // Only modules in the order run.
    root->setOrderCount(2);
    owner.render(0, 4);
    EXPECT_EQ(static_cast<TestGainModule*>(root->findByFullName("A: A"))->processCalls, 1);
    EXPECT_EQ(static_cast<TestGainModule*>(c)->processCalls, 1);
    EXPECT_EQ(static_cast<TestGainModule*>(b)->processCalls, 0);
    EXPECT_FALSE(root->isEnabled(b->getModuleIndex()));
}

TEST(Circuit, SplitModeDividesChannelsAmongEntries)
{
    FakeOwner owner(4, 4);
    auto* split = static_cast<QV_CircuitObject*>(owner.addModule(new QV_CircuitObject(&owner, "S: Split", 4, 0)));
    split->setSplitMode(true);
    auto* a = new TestGainModule(&owner, "A: A", 2, 32);
    auto* b = new TestGainModule(&owner, "B: B", 2, 32);
    split->addChild(a);
    split->addChild(b);
    // Spreading 4 channels over two 2-channel children gives each child two entries, and split
    // mode creates no switches.
    EXPECT_EQ(split->getEntryCount(), 4);
    EXPECT_EQ(split->getSwitchCount(), 0);
    owner.build();

    QV_CircuitEntry* e = split->params()->entries;
    const struct
    {
        QV_AudioObject* module;
        int buffer;
        int sub;
    } expected[] = {{a, 0, 0}, {a, 2, 1}, {b, 0, 0}, {b, 2, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].module, expected[i].module) << i;
        EXPECT_EQ(e[i].inputBuffer, expected[i].buffer) << i;
        // A child's second entry reads from buffer 2, and its voice data starts 8 places after the
        // first entry's.
        EXPECT_EQ(e[i].voiceData, expected[i].module->getVoiceData(0) + expected[i].sub * 8) << i;
    }
    EXPECT_EQ(a->getBlockMultiplier(), 2);
}

TEST(Circuit, ControllerRampsPerSmoothingMode)
{
    // OFF reaches the target at the chunk's last value; LIGHT moves 30 % of
    // the way; SMOOTH jumps when its step would pass the target.
    struct Case
    {
        int mode;
        float lastValue;
    };
    // Starting from 0 with a target of 1, LIGHT ends the first chunk at 0.3, while OFF and SMOOTH
    // both reach 1.
    const Case cases[] = {{0, 1.0f}, {1, 0.3f}, {2, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RampRig rig(c.mode);
        // Event type 3 sets the mod wheel target, which is controller 0.
        rig.owner.root()->receiveMidiEvent(3, 0, 0.0f, 1.0f, 0); // mod wheel to 1
        std::vector<float> v = rig.chunk(QV_CircuitObject::k_ctlModWheel);
        EXPECT_NEAR(v.back(), c.lastValue, 1e-5f);
        for (size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i], v[i - 1]);
        for (float x : v) EXPECT_LE(x, 1.0f);
    }
    RampRig off(0);
    off.owner.root()->receiveMidiEvent(3, 0, 0.0f, 1.0f, 0);
    off.chunk(0);
    // Exact equality shows that OFF stores the target itself at the chunk's end, not an
    // accumulated sum of steps.
    EXPECT_EQ(off.vd()->current[0], 1.0f); // snapped, not left a rounding error short
    EXPECT_EQ(off.vd()->step[0], 0.0f);
    EXPECT_EQ(off.owner.getProcessBlock()->latestModValues[off.owner.root()->getFirstModBuffer()], 1.0f);
}

TEST(Circuit, SmoothRampNeverOvershootsAndSettles)
{
    struct Case
    {
        float from, to;
        int controller;
    };
    // Small moves ramp over many chunks; pitch bend crosses the |d| = 1.05
    // point where the divisor of the SMOOTH step vanishes.
    const Case cases[] = {{0.0f, 0.1f, 0}, {0.5f, 0.45f, 3}, {-1.0f, 1.0f, 1}, {-0.05f, 1.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        RampRig rig(2);
        rig.vd()->current[c.controller] = c.from;
        rig.vd()->target[c.controller] = c.to;
        const float dir = c.to > c.from ? 1.0f : -1.0f;
        float previous = c.from;
        int chunks = 0;
        // The 100000-chunk cap ends a ramp that never arrives, and the EXPECT_EQ after the loop
        // then fails.
        while (rig.vd()->current[c.controller] != c.to && chunks < 100000) {
            for (float x : rig.chunk(c.controller)) {
                ASSERT_TRUE(std::isfinite(x));
                // Multiplying by dir turns both checks into one-sided bounds for either direction:
                // no sample may pass the target, and none may move back toward the start.
                ASSERT_LE((x - c.to) * dir, 0.0f) << "overshoot at chunk " << chunks;
                ASSERT_GE((x - previous) * dir, 0.0f) << "reversal at chunk " << chunks;
                previous = x;
            }
            ++chunks;
        }
        EXPECT_EQ(rig.vd()->current[c.controller], c.to);
    }
}

TEST(Circuit, ControllerAtTargetWritesItsValueAndKeepsStill)
{
    RampRig rig(2);
    // Controller 11 sets target[3] to 0 here, and the next line then sets both current and target
    // to 0.4.
    rig.owner.root()->receiveMidiEvent(1, 0, 11.0f, 0.0f, 0); // expression to its present value
    rig.vd()->current[3] = rig.vd()->target[3] = 0.4f;
    std::vector<float> v = rig.chunk(3);
    for (float x : v) EXPECT_EQ(x, 0.4f);
    EXPECT_EQ(rig.vd()->step[3], 0.0f);

    // The simple process function writes nothing in that case.
    rig.owner.root()->setProcessChoice(0);
    rig.owner.rootEntry().process = rig.owner.root()->getProcessFunction(rig.owner.getProcessBlock());
    float* buf = const_cast<float*>(rig.buffer(3));
    std::fill(buf, buf + 16, 7.0f);
    rig.owner.render(0, 4);
    EXPECT_EQ(buf[15], 7.0f);
}

TEST(Circuit, MidiControllersSetTheirTargets)
{
    RampRig rig(0);
    QV_CircuitObject* root = rig.owner.root();
    // Type 2 (pitch bend) sets target[1], and type 1 sets target[2] for controller 2 and target[3]
    // for controller 11. Controller 7 is ignored, and type 3 sets target[0].
    root->receiveMidiEvent(2, 0, 0.0f, -0.5f, 0);
    root->receiveMidiEvent(1, 0, 2.0f, 0.25f, 0);
    root->receiveMidiEvent(1, 0, 11.0f, 0.75f, 0);
    root->receiveMidiEvent(1, 0, 7.0f, 0.9f, 0); // other controllers are not sources
    root->receiveMidiEvent(3, 0, 0.0f, 0.6f, 0);
    EXPECT_EQ(rig.vd()->target[0], 0.6f);
    EXPECT_EQ(rig.vd()->target[1], -0.5f);
    EXPECT_EQ(rig.vd()->target[2], 0.25f);
    EXPECT_EQ(rig.vd()->target[3], 0.75f);
}

TEST(Circuit, SwitchingOnResetsBeforeTheFadeAndOffDoesNot)
{
    FadeRig rig;
    rig.owner.setParameter(rig.sw, 0.0f, false);
    // Switching off does not reset the module, so the count stays at the one reset from build.
    EXPECT_EQ(rig.g->resets, 1); // only the build's resetAll
    while (rig.entry()->fadeCount()) rig.render(4);

    rig.log.clear();
    rig.owner.setParameter(rig.sw, 1.0f, false);
    rig.render(4);
    ASSERT_GE(rig.log.size(), 2u);
    // On switch-on the module is reset before its first process call of the new fade.
    EXPECT_EQ(rig.log[0].second, 'r');
    EXPECT_EQ(rig.log[1].second, 'p');
    EXPECT_EQ(rig.g->resets, 2);
}

TEST(Circuit, FullFadeLasts8176FramesAndEndsDry)
{
    FadeRig rig;
    std::vector<float> first = rig.render(1); // before the switch: wet
    EXPECT_EQ(first[0], 1.0f);
    rig.owner.setParameter(rig.sw, 0.0f, false);
    // A full fade counts down from 511, one step per 16-frame block: 511 × 16 = 8176 frames.
    EXPECT_EQ(rig.entry()->fadeCount(), 511);

    int blocks = 0;
    float previous = 1.0f;
    while (rig.entry()->fadeCount() != 0) {
        for (float x : rig.render(1)) {
            // The small tolerance lets the wet gain fall or hold, but never rise.
            ASSERT_LE(x, previous + 1e-6f);
            previous = x;
        }
        ++blocks;
    }
    EXPECT_EQ(blocks * k_blockFrames, 8176);
    EXPECT_NEAR(previous, 0.0f, 1e-3f);
    // Switched off and faded out: skipped, the buffer passes through unchanged.
    const int calls = rig.g->processCalls;
    // Once the fade is over the module is not called, so the output equals the silent input.
    EXPECT_EQ(rig.render(4)[10], 0.0f);
    EXPECT_EQ(rig.g->processCalls, calls);
}

TEST(Circuit, SwitchingBackMidFadeContinuesFromTheSameGain)
{
    FadeRig rig;
    rig.owner.setParameter(rig.sw, 0.0f, false);
    std::vector<float> before;
    for (int i = 0; i < 100; ++i) before = rig.render(1);
    // After 100 of the 511 blocks, the count stands at 411.
    EXPECT_EQ(rig.entry()->fadeCount(), 411);

    rig.owner.setParameter(rig.sw, 1.0f, false);
    // Switching back sets the count to 511 − 411 = 100, so the fade in starts from the gain the
    // fade out had reached.
    EXPECT_EQ(rig.entry()->fadeCount(), 100); // mirrored count-down
    std::vector<float> after = rig.render(1);
    const float perFrameStep = 1.0f / 8176.0f;
    // The gain steps 1/8176 per frame, so a gap of two steps allows for continuity across the
    // switch.
    EXPECT_NEAR(after[0], before.back(), 2 * perFrameStep);
    EXPECT_GT(after[15], after[0]); // now fading back in
}

TEST(Circuit, LinkedModulesFollowASwitch)
{
    FakeOwner owner;
    auto* a = static_cast<TestGainModule*>(owner.addModule(new TestGainModule(&owner, "A: A")));
    auto* b = static_cast<TestGainModule*>(owner.addModule(new TestGainModule(&owner, "B: B")));
    a->linked = {b};
    owner.build();
    // Switching A off also clears B's enabled flag and starts B's own 511-block fade.
    owner.setParameter(owner.findParameter("main", "#A"), 0.0f, false);
    EXPECT_EQ(owner.root()->findEntry(b)->flags & k_entryEnabled, 0);
    EXPECT_EQ(owner.root()->findEntry(b)->fadeCount(), 511);
    EXPECT_FALSE(owner.root()->isEnabled(b->getModuleIndex()));
    EXPECT_TRUE(owner.root()->isEnabled(0));
}

TEST(Circuit, MessageNineRefreshesProcessFunctions)
{
    struct Switching : TestGainModule
    {
        using TestGainModule::TestGainModule;
        bool alt = false;
        static void altProcess(int32_t*, int32_t*, QV_CircuitEntry*, QV_ProcessBlock*) {}
        QV_ProcessFunction getProcessFunction(QV_ProcessBlock* pb) override
        {
            return alt ? &altProcess : TestGainModule::getProcessFunction(pb);
        }
    };
    FakeOwner owner;
    auto* a = static_cast<Switching*>(owner.addModule(new Switching(&owner, "A: A")));
    auto* b = static_cast<Switching*>(owner.addModule(new Switching(&owner, "B: B")));
    owner.build();
    a->alt = b->alt = true;
    // Sent with A's module index and parameter block, the message refreshes A's process function
    // only. Sent with index 0 and a null block, it refreshes B as well.
    owner.root()->receiveMessage(nullptr, k_msgNotifyEditor, a->getModuleIndex(), a->getParameterBlock());
    EXPECT_EQ(owner.root()->findEntry(a)->process, &Switching::altProcess);
    EXPECT_NE(owner.root()->findEntry(b)->process, &Switching::altProcess);
    owner.root()->receiveMessage(nullptr, k_msgNotifyEditor, 0, nullptr);
    EXPECT_EQ(owner.root()->findEntry(b)->process, &Switching::altProcess);
}

TEST(Circuit, SwitchIndexBeyondTheLastSwitchChangesNothing)
{
    FadeRig rig;
    // FadeRig has a single switch, so this index lies past every switch parameter.
    int32_t bogus = rig.owner.root()->firstSwitchParam() + 5;
    float one = 1.0f;
    const int32_t flags = rig.entry()->flags;
    rig.owner.root()->parameterChanged(&bogus, &one, nullptr);
    EXPECT_EQ(rig.entry()->flags, flags);
}
