// Edits made in the editor of an instance the host keeps switched off (set
// up, but never or no longer activated, so no process call ever comes): the
// value is in the state the host saves and comes back in a reloaded instance,
// and KT's filter curve (the "Plot" of VCF1, which the editor draws from)
// follows the knob meanwhile. Both formats, each through the edit path its
// editor uses; once the host processes again, an edit reaches the engine
// through the host's processing call only, as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kt_filter_plot.h"
#include "kt_headless.h"
#include "engine/QV_AudioMan.h"
#include "host/vst2/QV_VST_Editor.h"
#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "host/vst3/QV_VST3_ViewInterface.h"
#include "support/host/FakeVst2Host.h"
#include "vst3_test_support.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

using namespace vst3test;
using fakevst3::call;

namespace {

void* const k_parent = reinterpret_cast<void*>(uintptr_t{0x4242});
constexpr double k_rate = 48000.0;
constexpr int32_t k_block = 256;
// Resonance values the knob is turned to, in percent.
constexpr float k_turns[] = {22.0f, 62.0f};

std::vector<float> curve(QV_AudioMan* engine) { return kt_test::filterCurve(engine); }

float largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty()) return INFINITY;
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// The engine's resonance (the value its state holds).
float resonance(QV_AudioMan* engine)
{
    return engine->getParameterValue(engine->findParameter("VCF1", "Res")->ParamID, false);
}

using Vst3SwitchedOff = kt_test::HeadlessKtEditors;
using Vst2SwitchedOff = kt_test::HeadlessKtEditors;

// ---- VST3 ----------------------------------------------------------------------------------------------

using kt_test::Vst3Editor;

} // namespace

TEST_F(Vst3SwitchedOff, ValuesSetWhileSwitchedOffAreSavedAndTheCurveFollows)
{
    FactoryRef factory;
    const std::string cid = processorCid(k_plugCodeDEZE);
    // The value comes from the editor's knob (its edit to the host), or from
    // the host's own control of the parameter (set on the controller).
    for (const bool fromEditor : {true, false}) {
        // Never activated, or switched off after it played.
        for (const bool playedBefore : {false, true}) {
            SCOPED_TRACE(testing::Message() << (fromEditor ? "editor" : "host's control") << ", "
                                            << (playedBefore ? "switched off after playing" : "never activated"));
            std::vector<uint8_t> state;
            std::vector<float> shown;
            {
                fakevst3::Instance inst(factory.get(), cid.c_str());
                ASSERT_TRUE(inst.ok() && inst.createController());
                ASSERT_EQ(inst.setup(k_rate, k_block), qvst3::kResultOk);
                QV_AudioMan* engine = controllerOf(inst)->getAudioMan();
                ASSERT_EQ(engine, processorOf(inst)->getAudioMan());
                if (playedBefore) {
                    inst.activate(true);
                    inst.processing(true);
                    std::vector<float> l(k_block), r(k_block);
                    fakevst3::Instance::Call c;
                    c.left = &l;
                    c.right = &r;
                    for (int k = 0; k < 20; ++k) inst.process(c);
                    inst.processing(false);
                    inst.activate(false);
                }
                Vst3Editor editor(inst);
                ASSERT_NE(editor.vi, nullptr);
                const params_Info* res = engine->findParameter("VCF1", "Res");
                ASSERT_NE(res, nullptr);
                std::vector<float> before = curve(engine);
                ASSERT_EQ(before.size(), 64u);
                for (const float value : k_turns) {
                    SCOPED_TRACE(value);
                    if (fromEditor)
                        editor.turn(*res, value);
                    else
                        call<int32_t>(inst.controller, fakevst3::slot::setParamNormalized, tessikParameterId(*res),
                                      TessikParameter(*res).toNormalized(value));
                    EXPECT_NEAR(resonance(engine), value, 1e-3f);
                    shown = curve(engine);
                    EXPECT_GT(largestDifference(shown, before), 1e-3f) << "the curve stays where it was";
                    before = shown;
                }
                state = inst.getState();
                inst.terminate();
            }
            // The project reloaded into an instance the host keeps switched off.
            fakevst3::Instance inst(factory.get(), cid.c_str());
            ASSERT_TRUE(inst.ok());
            ASSERT_EQ(inst.loadProject(state, k_rate, k_block, nullptr, false), qvst3::kResultOk);
            QV_AudioMan* engine = controllerOf(inst)->getAudioMan();
            const params_Info* res = engine->findParameter("VCF1", "Res");
            EXPECT_NEAR(resonance(engine), k_turns[1], 1e-3f);
            EXPECT_NEAR(call<double>(inst.controller, fakevst3::slot::getParamNormalized, tessikParameterId(*res)),
                        TessikParameter(*res).toNormalized(k_turns[1]), 1e-6);
            EXPECT_LT(largestDifference(curve(engine), shown), 1e-4f);
            inst.terminate();
        }
    }
}

TEST_F(Vst3SwitchedOff, EditsOfAProcessingInstanceStillTravelThroughTheProcessCall)
{
    FactoryRef factory;
    fakevst3::Instance inst(factory.get(), processorCid(k_plugCodeDEZE).c_str());
    ASSERT_TRUE(inst.ok() && inst.createController());
    ASSERT_EQ(inst.setup(k_rate, k_block), qvst3::kResultOk);
    Vst3Editor editor(inst);
    ASSERT_NE(editor.vi, nullptr);
    QV_AudioMan* engine = controllerOf(inst)->getAudioMan();
    const params_Info* res = engine->findParameter("VCF1", "Res");
    const qvst3::ParamID id = tessikParameterId(*res);
    editor.turn(*res, 22.0f); // switched off: straight in
    ASSERT_NEAR(resonance(engine), 22.0f, 1e-3f);

    inst.activate(true);
    inst.processing(true);
    // The editor's edit, which the host also sets on the controller.
    editor.turn(*res, 62.0f);
    call<int32_t>(inst.controller, fakevst3::slot::setParamNormalized, id, TessikParameter(*res).toNormalized(62.0f));
    EXPECT_NEAR(resonance(engine), 22.0f, 1e-3f) << "the edit went past the host's processing call";
    // The host's queue: the edit made while switched off comes again, then
    // the new one at its frame.
    qvst3::ParameterChanges changes;
    addPoint(changes, id, 0, TessikParameter(*res).toNormalized(22.0f));
    std::vector<float> l(k_block), r(k_block);
    fakevst3::Instance::Call c;
    c.left = &l;
    c.right = &r;
    c.inChanges = &changes;
    const float before = resonance(engine);
    inst.process(c);
    EXPECT_EQ(resonance(engine), before);
    qvst3::ParameterChanges next;
    addPoint(next, id, 17, TessikParameter(*res).toNormalized(62.0f));
    c.inChanges = &next;
    inst.process(c);
    EXPECT_NEAR(resonance(engine), 62.0f, 1e-3f);

    // Processing stopped, the instance still active: no process call comes.
    inst.processing(false);
    editor.turn(*res, 40.0f);
    EXPECT_NEAR(resonance(engine), 40.0f, 1e-3f);
    inst.terminate();
}

// ---- VST2 ----------------------------------------------------------------------------------------------

TEST_F(Vst2SwitchedOff, ValuesSetWhileSwitchedOffAreSavedAndTheCurveFollows)
{
    for (const bool playedBefore : {false, true}) {
        SCOPED_TRACE(playedBefore ? "switched off after playing" : "never resumed");
        std::vector<char> chunk;
        std::vector<float> shown;
        {
            FakeVst2Host host;
            ASSERT_NE(host.load(&VSTPluginMain), nullptr);
            host.dispatch(qvst2::k_effSetSampleRate, 0, 0, nullptr, static_cast<float>(k_rate));
            host.dispatch(qvst2::k_effSetBlockSize, 0, k_block);
            if (playedBefore) {
                host.dispatch(qvst2::k_effMainsChanged, 0, 1);
                std::vector<std::vector<float>> in(2, std::vector<float>(k_block)), out = in;
                for (int k = 0; k < 20; ++k) host.process(in, out);
                host.dispatch(qvst2::k_effMainsChanged, 0, 0);
            }
            auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()));
            ASSERT_NE(host.dispatch(qvst2::k_effEditOpen, 0, 0, k_parent), 0);
            QV_VST_View_Interface* vi = static_cast<QV_VST_Editor*>(effect->getEditor())->getViewInterface();
            ASSERT_NE(vi, nullptr);
            QV_AudioMan* engine = effect->getAudioMan();
            const params_Info* res = engine->findParameter("VCF1", "Res");
            ASSERT_NE(res, nullptr);
            std::vector<float> before = curve(engine);
            ASSERT_EQ(before.size(), 64u);
            for (const float value : k_turns) {
                SCOPED_TRACE(value);
                host.automations.clear();
                vi->touchParameter(res->ParamID, true);
                vi->setParameterFromView(res->ParamID, &value);
                vi->touchParameter(res->ParamID, false);
                ASSERT_EQ(host.automations.size(), 1u);
                EXPECT_NEAR(resonance(engine), value, 1e-3f);
                shown = curve(engine);
                EXPECT_GT(largestDifference(shown, before), 1e-3f) << "the curve stays where it was";
                before = shown;
            }
            host.dispatch(qvst2::k_effEditClose);
            chunk = host.getChunk();
        }
        FakeVst2Host host;
        ASSERT_NE(host.load(&VSTPluginMain), nullptr);
        host.dispatch(qvst2::k_effSetSampleRate, 0, 0, nullptr, static_cast<float>(k_rate));
        host.dispatch(qvst2::k_effSetBlockSize, 0, k_block);
        host.setChunk(chunk);
        QV_AudioMan* engine = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()))->getAudioMan();
        EXPECT_NEAR(resonance(engine), k_turns[1], 1e-3f);
        EXPECT_LT(largestDifference(curve(engine), shown), 1e-4f);
    }
}

// ---- A switch-off while a value still ramps --------------------------------------------------------------

// An edit arrives while the host still renders, and the host switches the
// instance off before the value's smoothing ramp has ended: the engine shows
// the value set (KT's curve as for the value set while off), not a point on
// the way to it.

namespace {

constexpr float k_rampFrom = 10.0f; // resonance before the edit, in percent
constexpr float k_rampTo = 80.0f;   // the edit

// The curve of the resonance set in a fresh VST2 instance the host never
// switched on.
std::vector<float> curveOfValueSetWhileOff(float value)
{
    FakeVst2Host host;
    if (!host.load(&VSTPluginMain)) return {};
    host.dispatch(qvst2::k_effSetSampleRate, 0, 0, nullptr, static_cast<float>(k_rate));
    host.dispatch(qvst2::k_effSetBlockSize, 0, k_block);
    QV_AudioMan* engine = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()))->getAudioMan();
    const params_Info* res = engine->findParameter("VCF1", "Res");
    host.setParameter(10000 + res->ParamID, TessikParameter(*res).toNormalized(value));
    return curve(engine);
}

} // namespace

TEST_F(Vst2SwitchedOff, ASwitchOffDuringARampShowsTheValueSet)
{
    const std::vector<float> expected = curveOfValueSetWhileOff(k_rampTo);
    ASSERT_EQ(expected.size(), 64u);
    ASSERT_GT(largestDifference(curveOfValueSetWhileOff(k_rampFrom), expected), 0.1f);
    // Blocks the host renders between the edit and the suspend.
    for (const int blocks : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << blocks << " blocks after the edit");
        FakeVst2Host host;
        ASSERT_NE(host.load(&VSTPluginMain), nullptr);
        host.dispatch(qvst2::k_effSetSampleRate, 0, 0, nullptr, static_cast<float>(k_rate));
        host.dispatch(qvst2::k_effSetBlockSize, 0, k_block);
        QV_AudioMan* engine = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()))->getAudioMan();
        const params_Info* res = engine->findParameter("VCF1", "Res");
        const int32_t index = 10000 + res->ParamID;
        host.setParameter(index, TessikParameter(*res).toNormalized(k_rampFrom));
        host.dispatch(qvst2::k_effMainsChanged, 0, 1);
        std::vector<std::vector<float>> in(2, std::vector<float>(k_block)), out = in;
        for (int k = 0; k < 20; ++k) host.process(in, out);
        host.setParameter(index, TessikParameter(*res).toNormalized(k_rampTo));
        for (int k = 0; k < blocks; ++k) host.process(in, out);
        host.dispatch(qvst2::k_effMainsChanged, 0, 0);
        EXPECT_NEAR(resonance(engine), k_rampTo, 1e-3f);
        EXPECT_LT(largestDifference(curve(engine), expected), 1e-4f);
    }
}

TEST_F(Vst3SwitchedOff, ASwitchOffDuringARampShowsTheValueSet)
{
    const std::vector<float> expected = curveOfValueSetWhileOff(k_rampTo);
    ASSERT_EQ(expected.size(), 64u);
    FactoryRef factory;
    const std::string cid = processorCid(k_plugCodeDEZE);
    // How the host switches the instance off after the process call that
    // brought the edit.
    struct Case
    {
        const char* name;
        bool stopProcessing; // setProcessing(false)
        bool deactivate;     // setActive(false)
    };
    const Case cases[] = {
        {"processing stopped", true, false},
        {"processing stopped, then deactivated", true, true},
        {"deactivated", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakevst3::Instance inst(factory.get(), cid.c_str());
        ASSERT_TRUE(inst.ok() && inst.createController());
        ASSERT_EQ(inst.setup(k_rate, k_block), qvst3::kResultOk);
        QV_AudioMan* engine = processorOf(inst)->getAudioMan();
        const params_Info* res = engine->findParameter("VCF1", "Res");
        const TessikParameter parameter(*res);
        inst.activate(true);
        inst.processing(true);
        std::vector<float> l(k_block), r(k_block);
        fakevst3::Instance::Call call;
        call.left = &l;
        call.right = &r;
        for (const float value : {k_rampFrom, k_rampTo}) {
            // The value arrives in a call; the first one's ramp ends in the calls after it.
            qvst3::ParameterChanges changes;
            addPoint(changes, tessikParameterId(*res), 0, parameter.toNormalized(value));
            call.inChanges = &changes;
            inst.process(call);
            call.inChanges = nullptr;
            if (value == k_rampFrom)
                for (int k = 0; k < 20; ++k) inst.process(call);
        }
        if (c.stopProcessing) inst.processing(false);
        if (c.deactivate) inst.activate(false);
        EXPECT_NEAR(resonance(engine), k_rampTo, 1e-3f);
        EXPECT_LT(largestDifference(curve(controllerOf(inst)->getAudioMan()), expected), 1e-4f);
        inst.terminate();
    }
}

// ---- An editor's edit the host has not passed on yet ------------------------------------------------------

// The editor's edit of a processing instance travels through the host, which
// brings it in its next process call. The host switches the instance off (or
// saves it) before that call: the engine, the curve and the state hold the
// edit all the same.

namespace {

constexpr float k_shownBefore = 15.0f; // resonance before the edit, in percent
constexpr float k_edited = 25.0f;      // the editor's edit

// A processing KT instance with its editor open, the resonance at
// k_shownBefore, which the host has rendered with.
struct ProcessingWithEditor
{
    explicit ProcessingWithEditor(void* factory) : inst(factory, processorCid(k_plugCodeDEZE).c_str())
    {
        if (!inst.ok() || !inst.createController() || inst.setup(k_rate, k_block) != qvst3::kResultOk) return;
        editor = std::make_unique<Vst3Editor>(inst);
        engine = controllerOf(inst)->getAudioMan();
        res = engine->findParameter("VCF1", "Res");
        if (!editor->vi || !res) return;
        editor->turn(*res, k_shownBefore);
        inst.activate(true);
        inst.processing(true);
        call.left = &l;
        call.right = &r;
        for (int k = 0; k < 20; ++k) inst.process(call);
    }
    ~ProcessingWithEditor()
    {
        editor.reset();
        inst.terminate();
    }
    bool ok() const { return editor && editor->vi && res; }
    // One process call that brings these values from the host, in order.
    void bring(std::initializer_list<float> values)
    {
        qvst3::ParameterChanges changes;
        int32_t frame = 0;
        for (const float v : values) addPoint(changes, tessikParameterId(*res), frame++, normalized(v));
        call.inChanges = &changes;
        inst.process(call);
        call.inChanges = nullptr;
    }
    double normalized(float value) const { return TessikParameter(*res).toNormalized(value); }

    fakevst3::Instance inst;
    std::unique_ptr<Vst3Editor> editor;
    QV_AudioMan* engine = nullptr;
    const params_Info* res = nullptr;
    std::vector<float> l = std::vector<float>(k_block), r = std::vector<float>(k_block);
    fakevst3::Instance::Call call;
};

} // namespace

TEST_F(Vst3SwitchedOff, AnEditTheHostHasNotBroughtReachesTheEngineAndTheState)
{
    const std::vector<float> expected = curveOfValueSetWhileOff(k_edited);
    ASSERT_EQ(expected.size(), 64u);
    ASSERT_GT(largestDifference(curveOfValueSetWhileOff(k_shownBefore), expected), 1e-3f);
    FactoryRef factory;
    // What the host does right after the edit, with no process call between.
    struct Case
    {
        const char* name;
        bool stopProcessing; // setProcessing(false)
        bool deactivate;     // setActive(false)
    };
    const Case cases[] = {
        {"processing stopped", true, false},
        {"deactivated", false, true},
        {"processing stopped, then deactivated", true, true},
        {"saved while still processing", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> state;
        {
            ProcessingWithEditor p(factory.get());
            ASSERT_TRUE(p.ok());
            p.editor->turn(*p.res, k_edited);
            ASSERT_NEAR(resonance(p.engine), k_shownBefore, 1e-3f) << "the edit did not wait for the host";
            if (c.stopProcessing) p.inst.processing(false);
            if (c.deactivate) p.inst.activate(false);
            if (c.stopProcessing || c.deactivate) {
                EXPECT_NEAR(resonance(p.engine), k_edited, 1e-3f);
                EXPECT_LT(largestDifference(curve(p.engine), expected), 1e-4f);
            }
            state = p.inst.getState();
            // A save while the host processes leaves setting the engine to
            // the audio thread: the host's call brings the edit.
            const bool processing = !c.stopProcessing && !c.deactivate;
            EXPECT_NEAR(resonance(p.engine), processing ? k_shownBefore : k_edited, 1e-3f);
            if (processing) {
                p.bring({k_edited});
                EXPECT_NEAR(resonance(p.engine), k_edited, 1e-3f);
            }
        }
        // The saved project reopened, the instance kept switched off.
        fakevst3::Instance inst(factory.get(), processorCid(k_plugCodeDEZE).c_str());
        ASSERT_TRUE(inst.ok());
        ASSERT_EQ(inst.loadProject(state, k_rate, k_block, nullptr, false), qvst3::kResultOk);
        QV_AudioMan* engine = controllerOf(inst)->getAudioMan();
        const params_Info* res = engine->findParameter("VCF1", "Res");
        EXPECT_NEAR(resonance(engine), k_edited, 1e-3f);
        EXPECT_NEAR(call<double>(inst.controller, fakevst3::slot::getParamNormalized, tessikParameterId(*res)),
                    TessikParameter(*res).toNormalized(k_edited), 1e-6);
        EXPECT_LT(largestDifference(curve(engine), expected), 1e-4f);
        inst.terminate();
    }
}

namespace {

// The resonance a saved state holds (its "Res" line in the VCF1 section).
float savedResonance(const std::vector<uint8_t>& state)
{
    const std::string text(state.begin() + std::min<size_t>(4, state.size()), state.end());
    const size_t section = text.find("#cm=VCF1\n");
    const size_t line = section == std::string::npos ? section : text.find("\nRes=", section);
    if (line == std::string::npos) return NAN;
    return std::strtof(text.c_str() + line + 5, nullptr);
}

// One step of what the editor and the host do.
struct Step
{
    enum Kind { Edit, Bring, Save, SwitchOff, SwitchOffElsewhere, Restore } kind;
    std::vector<float> values; // Edit: the value; Bring: the points of one process call, in order
    float saved = NAN;         // Save: the value the saved state must hold
};

Step edit(float v) { return {Step::Edit, {v}}; }
Step bring(std::initializer_list<float> points) { return {Step::Bring, points}; }
Step save(float expected) { return {Step::Save, {}, expected}; }
Step switchOff() { return {Step::SwitchOff, {}}; }
// The host switches off on a thread of its own, not the editor's.
Step switchOffElsewhere() { return {Step::SwitchOffElsewhere, {}}; }
// The host restores the state saved before the first step.
Step restore() { return {Step::Restore, {}}; }
// An edit of each whole percent from..to, in that order.
std::vector<Step> edits(int from, int to)
{
    std::vector<Step> steps;
    for (int v = from; v <= to; ++v) steps.push_back(edit(static_cast<float>(v)));
    return steps;
}
// One process call that brings the whole percents from..to, in order.
Step bringRange(int from, int to)
{
    Step step{Step::Bring, {}};
    for (int v = from; v <= to; ++v) step.values.push_back(static_cast<float>(v));
    return step;
}
std::vector<Step> steps(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const std::vector<Step>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST_F(Vst3SwitchedOff, TheLatestOfAnEditAndAHostValueIsInEffectAndSaved)
{
    FactoryRef factory;
    // k_shownBefore is in effect and rendered when the steps begin.
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        float expected; // in effect after the steps, and in a state saved then
    };
    const Case cases[] = {
        {"the edit, then a value of the host's own in the next call",
         {edit(62), bring({62}), bring({30}), switchOff()},
         30},
        {"the edit, then the host's value after it in the same call", {edit(62), bring({62, 30}), switchOff()}, 30},
        {"the host's value, then the edit in the same call", {edit(62), bring({30, 62}), switchOff()}, 62},
        {"a value of the host's own; the edit never brought", {edit(62), bring({30}), switchOff()}, 30},
        {"a value of the host's own, saved while playing", {edit(62), bring({30}), save(30), switchOff()}, 30},
        {"an older edit the host had queued", {edit(22), edit(k_edited), bring({22}), switchOff()}, k_edited},
        {"saved while playing, then an older queued edit",
         {edit(30), edit(70), save(70), bring({30}), switchOff()},
         70},
        {"saved while playing, then the edit brought", {edit(70), save(70), bring({70}), switchOff()}, 70},
        {"saved twice while playing", {edit(70), save(70), save(70), switchOff()}, 70},
        {"the host's value after the save", {edit(70), save(70), bring({30}), switchOff()}, 30},
        {"an older queued edit, switched off on another thread",
         {edit(30), edit(70), save(70), bring({30}), switchOffElsewhere()},
         70},
        {"a value of the host's own, switched off on another thread",
         {edit(62), bring({62, 30}), switchOffElsewhere()},
         30},
        {"a state saved before the edit", {edit(k_edited), restore(), switchOff()}, k_shownBefore},
        // More edits wait than the record's ring holds (seven): the host
        // brings the older ones, which it no longer recognises.
        {"seven edits, the oldest brought", steps({edits(11, 17), {bring({11}), switchOff()}}), 17},
        {"eight edits, the oldest brought", steps({edits(11, 18), {bring({11}), switchOff()}}), 18},
        {"nine edits, the oldest brought", steps({edits(11, 19), {bring({11}), switchOff()}}), 19},
        {"eight edits, the host brings all but the last one", steps({edits(11, 18), {bringRange(11, 17), switchOff()}}),
         18},
        {"sixteen edits, the first two brought", steps({edits(11, 26), {bring({11, 12}), switchOff()}}), 26},
        {"ten edits, the first eight brought over two calls",
         steps({edits(11, 20), {bringRange(11, 14), bringRange(15, 18), switchOff()}}), 20},
        {"nine edits, the oldest brought, saved while playing",
         steps({edits(11, 19), {bring({11}), save(19), switchOff()}}), 19},
        {"nine edits, the oldest brought, switched off on another thread",
         steps({edits(11, 19), {bring({11}), switchOffElsewhere()}}), 19},
        {"twelve edits all brought, then a value of the host's own",
         steps({edits(11, 22), {bringRange(11, 22), bring({30}), switchOff()}}), 30},
        {"twelve edits, the host brings only the last, then a value of its own",
         steps({edits(11, 22), {bring({22}), bring({30}), switchOff()}}), 30},
        {"a drag back over a value, the host brings the first two edits",
         {edit(30), edit(70), edit(30), bring({30}), bring({70}), switchOff()},
         30},
        {"seven edits never brought, then a value of the host's own",
         steps({edits(11, 17), {bring({30}), switchOff()}}), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingWithEditor p(factory.get());
        ASSERT_TRUE(p.ok());
        const std::vector<uint8_t> before = p.inst.getState();
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Edit: p.editor->turn(*p.res, step.values[0]); break;
            case Step::Bring: {
                qvst3::ParameterChanges changes;
                int32_t frame = 0;
                for (const float v : step.values)
                    addPoint(changes, tessikParameterId(*p.res), frame += 16, p.normalized(v));
                p.call.inChanges = &changes;
                p.inst.process(p.call);
                p.call.inChanges = nullptr;
                break;
            }
            case Step::Save: {
                const float inEffect = resonance(p.engine);
                EXPECT_NEAR(savedResonance(p.inst.getState()), step.saved, 0.006f);
                EXPECT_EQ(resonance(p.engine), inEffect) << "a save while playing set the engine";
                break;
            }
            case Step::SwitchOff:
                p.inst.processing(false);
                p.inst.activate(false);
                break;
            case Step::SwitchOffElsewhere:
                std::thread([&] {
                    p.inst.processing(false);
                    p.inst.activate(false);
                }).join();
                break;
            case Step::Restore: ASSERT_EQ(p.inst.setState(before), qvst3::kResultOk); break;
            }
        }
        EXPECT_NEAR(resonance(p.engine), c.expected, 1e-3f);
        EXPECT_NEAR(savedResonance(p.inst.getState()), c.expected, 0.006f);
    }
}

// The editor turns a knob on its own thread while the host plays, saves and
// switches off on others: once the editor stops, its last edit is in effect
// and saved, never one it made before. The host brings the editor's edits
// back as a host does: never, each call all that came, or a few a call (so
// that many more wait than the edit record's ring holds).
TEST_F(Vst3SwitchedOff, EditsSavesAndSwitchOffsOnThreadsOfTheirOwn)
{
    FactoryRef factory;
    ProcessingWithEditor p(factory.get());
    ASSERT_TRUE(p.ok());
    const qvst3::ParamID id = tessikParameterId(*p.res);
    constexpr int k_rounds = 150;
    constexpr int k_edits = 40;
    for (int round = 0; round < k_rounds; ++round) {
        // 0: the host brings nothing back; 1: every edit that came, each
        // call; 2: one to three of them a call.
        const int bringing = round % 3;
        std::mutex queueLock;
        std::deque<double> queue; // what the editor sent the host, not brought yet
        p.inst.activate(true);
        p.inst.processing(true);
        std::atomic<bool> playing{true};
        std::thread audio([&] {
            for (int call = 0; playing.load(); ++call) {
                qvst3::ParameterChanges changes;
                {
                    std::lock_guard<std::mutex> lock(queueLock);
                    const size_t n = bringing == 1 ? queue.size() : bringing == 2 ? 1 + call % 3 : 0;
                    for (int32_t frame = 0; !queue.empty() && static_cast<size_t>(frame) < n; ++frame) {
                        addPoint(changes, id, frame, queue.front());
                        queue.pop_front();
                    }
                }
                p.call.inChanges = &changes;
                p.inst.process(p.call);
                p.call.inChanges = nullptr;
            }
        });
        // A drag: half percents, all different within a round, and the last
        // one different from one round to the next.
        const float first = 0.5f + static_cast<float>((round * 7) % 60);
        auto value = [&](int k) { return first + 0.5f * static_cast<float>(k); };
        std::thread editor([&] {
            for (int k = 0; k < k_edits; ++k) {
                p.editor->turn(*p.res, value(k));
                std::lock_guard<std::mutex> lock(queueLock);
                queue.push_back(p.normalized(value(k)));
            }
        });
        for (int k = 0; k < round % 4; ++k) (void)p.inst.getState();
        playing.store(false);
        audio.join();
        p.inst.processing(false);
        p.inst.activate(false);
        editor.join();
        const float last = value(k_edits - 1);
        ASSERT_NEAR(resonance(p.engine), last, 1e-3f) << "round " << round << ", bringing " << bringing;
        ASSERT_NEAR(savedResonance(p.inst.getState()), last, 0.006f) << "round " << round << ", bringing " << bringing;
    }
}
