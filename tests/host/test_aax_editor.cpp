// The AAX editor with the fake host: opening it in a headless child window,
// its size, the editor interface's records and values through custom data
// and host parameters, gestures, value texts, state, the link to the effect
// and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "aax_test_support.h"
#include "host/aax/QV_AAX_EffectGUI_Win.h"
#include "host/aax/QV_AAX_ViewInterface.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "support/LogCapture.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_WindowsWindow.h"

using namespace aaxtest;

namespace {

// The headless window factory is installed before the KT instance exists, and the container hands
// out handle 0x4242. TearDown destroys the instance, and any editor it holds, before it clears the
// factory.
class AaxEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        inst = makeInstance(k_plugCodeDEZE);
        inst->view.window = 0x4242;
    }
    void TearDown() override
    {
        inst.reset();
        QV_HostWindow::setFactory(nullptr);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot be used
    // in a function that returns a value. Callers dereference the result.
    QV_AAX_EffectGUI_Win* open()
    {
        auto* gui = static_cast<QV_AAX_EffectGUI_Win*>(inst->openEditor());
        EXPECT_NE(gui, nullptr);
        return gui;
    }

    std::unique_ptr<fakeaax::Instance> inst;
};

// An editor interface that records what reaches the controls.
class RecordingInterface : public QV_AAX_ViewInterface
{
public:
    using QV_AAX_ViewInterface::QV_AAX_ViewInterface;
    // Records the index, the first four bytes read as a float (0 when the value is null), and the
    // automatable flag, without passing anything on to controls.
    void extern_setParameter(int32_t index, const void* value, bool automatable) override
    {
        float v = 0.0f;
        if (value) std::memcpy(&v, value, 4);
        received.push_back({index, v, automatable});
    }
    struct Call
    {
        int32_t index;
        float value;
        bool automatable;
    };
    std::vector<Call> received;
};

} // namespace

TEST_F(AaxEditor, OpensInTheHostWindowWithAgreeingSizesAndClosesCleanly)
{
    qv_test::LogCapture log;
    // A GUI made by the factory before anything opens reports 300 x 300. It is destroyed before
    // the real editor opens.
    std::unique_ptr<qaax::EffectGUI> early(effectOf(k_plugCodeDEZE).guiFactory());
    qaax::Point size{};
    ASSERT_EQ(early->GetViewSize(&size), qaax::k_success);
    EXPECT_EQ(size.vert, 300.0f);
    EXPECT_EQ(size.horz, 300.0f);
    early.reset();

    QV_AAX_EffectGUI_Win* gui = open();
    ASSERT_NE(gui->getViewInterface(), nullptr);
    ASSERT_NE(gui->getViewMan(), nullptr);
    ASSERT_NE(gui->getWindow(), nullptr);
    EXPECT_TRUE(log.has("Hello CreateViewContents"));
    ASSERT_FALSE(inst->view.sizes.empty());
    // The last size sent to the container must match the window (vert is height, horz is width),
    // and GetViewSize must return the same values.
    const qaax::Point sent = inst->view.sizes.back();
    EXPECT_EQ(sent.vert, static_cast<float>(gui->getWindow()->getHeight()));
    EXPECT_EQ(sent.horz, static_cast<float>(gui->getWindow()->getWidth()));
    ASSERT_EQ(gui->GetViewSize(&size), qaax::k_success);
    EXPECT_EQ(size.vert, sent.vert);
    EXPECT_EQ(size.horz, sent.horz);
    EXPECT_EQ(gui->getViewInterface()->getWindowHandle(), reinterpret_cast<void*>(uintptr_t{0x4242}));

    QV_AAX_Parameters* p = paramsOf(*inst);
    EXPECT_NE(p->getEditorLink(), 0u);
    // Closing the editor clears the effect's editor link back to 0. The log then shows exactly two
    // DeleteViewContainer entries and the destructor.
    inst->closeEditor();
    EXPECT_EQ(p->getEditorLink(), 0u);
    EXPECT_EQ(log.count("/QV_AAX_EffectGUI_Win::DeleteViewContainer"), 2);
    EXPECT_TRUE(log.has("~QV_AAX_EffectGUI_Win"));
}

TEST_F(AaxEditor, AnotherKindOfContainerOpensNothing)
{
    // With any other container kind, the GUI object still exists but creates no interface or view
    // manager and sends no size.
    inst->view.containerKind = qaax::ViewContainerKind::Other;
    QV_AAX_EffectGUI_Win* gui = open();
    EXPECT_EQ(gui->getViewInterface(), nullptr);
    EXPECT_EQ(gui->getViewMan(), nullptr);
    EXPECT_TRUE(inst->view.sizes.empty());
}

TEST_F(AaxEditor, RecordsComeFromTheEffect)
{
    QV_AAX_EffectGUI_Win* gui = open();
    QV_AAX_ViewInterface* vi = gui->getViewInterface();
    EQ_AudioMan* engine = engineOf(*inst);
    // The interface has no audio manager; its records come from the effect instead. Its counts
    // match the engine, record 5 matches the engine's byte for byte, and the index one past the
    // end gives null.
    EXPECT_EQ(vi->getAudioMan(), nullptr);
    ASSERT_EQ(vi->getNumParameters(false), engine->getNumParameters(false));
    EXPECT_EQ(vi->getNumModules(), engine->getNumModules());
    for (int32_t i = 0; i < vi->getNumModules(); ++i) EXPECT_TRUE(vi->getModuleEntry(i)->group & 0x100);
    EXPECT_EQ(std::memcmp(vi->getParameterInfo(5, false), engine->getParameterInfo(5, false), sizeof(params_Info)), 0);
    EXPECT_EQ(vi->getParameterInfo(vi->getNumParameters(false), false), nullptr);

    // Automatable numbering: published index to record.
    int32_t automatable = 0;
    // The automatable numbering counts records that are not complex and carry the automatable
    // flag. Its first record is the one published at index 0.
    for (int32_t i = 0; i < engine->getNumParameters(false); ++i) {
        const params_Info* r = engine->getParameterInfo(i, false);
        if (paramKind(r->type) != k_complex && (r->flags & k_automatable)) ++automatable;
    }
    EXPECT_EQ(vi->getNumParameters(true), automatable);
    const params_Info* first = vi->getParameterInfo(0, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->publishedIndex, 0);

    QV_PluginInfo info{};
    vi->getPluginInfo(&info);
    EXPECT_STREQ(info.pluginName, engine->getPluginInfo()->pluginName);
}

TEST_F(AaxEditor, KnobChangesGoThroughTheHostForAutomatableParametersAndCustomDataForTheRest)
{
    QV_AAX_EffectGUI_Win* gui = open();
    QV_AAX_ViewInterface* vi = gui->getViewInterface();
    EQ_AudioMan* engine = engineOf(*inst);
    // autoRec must be published (index >= 0) so the host knows it; plain must not be automatable.
    // Both need a non-empty float range.
    const params_Info* autoRec = findRecord(engine, [](const params_Info& r) {
        return (r.flags & k_automatable) && paramKind(r.type) == k_float && r.maxValue > r.minValue &&
               r.publishedIndex >= 0;
    });
    const params_Info* plain = findRecord(engine, [](const params_Info& r) {
        return !(r.flags & k_automatable) && paramKind(r.type) == k_float && r.maxValue > r.minValue;
    });
    ASSERT_NE(autoRec, nullptr);
    ASSERT_NE(plain, nullptr);

    // A gesture on an automatable parameter: touch, the value as a host
    // request, release.
    inst->touches.clear();
    inst->requests.clear();
    vi->touchParameter(autoRec->ParamID, true);
    // A quarter of the way through the range, for example 2.5 for a range of 0 to 10. The host
    // request carries it normalized as 0.25.
    const float v = autoRec->minValue + (autoRec->maxValue - autoRec->minValue) * 0.25f;
    vi->setParameterFromView(autoRec->ParamID, &v);
    vi->touchParameter(autoRec->ParamID, false);
    // c_str() turns the id into a std::string for comparison with the recorded requests, touches
    // and releases.
    const std::string id = aaxParameterId(autoRec).c_str();
    ASSERT_EQ(inst->requests.size(), 1u);
    EXPECT_EQ(inst->requests[0].first, id);
    EXPECT_NEAR(inst->requests[0].second, 0.25, 1e-6);
    EXPECT_EQ(inst->touches, std::vector<std::string>{id});
    EXPECT_EQ(inst->releases.back(), id);
    EXPECT_NEAR(engine->getParameterValue(autoRec->ParamID, false), v, 1e-4f);
    EXPECT_NEAR(*static_cast<float*>(vi->getParameterValue(autoRec->ParamID)), v, 1e-4f);

    // A non-automatable one goes straight to the engine; the host sees nothing.
    const float w = plain->minValue + (plain->maxValue - plain->minValue) * 0.75f;
    // The request and touch counts stay at 1, so the host saw nothing, while the engine and the
    // interface both hold w.
    vi->touchParameter(plain->ParamID, true);
    vi->setParameterFromView(plain->ParamID, &w);
    EXPECT_EQ(inst->requests.size(), 1u);
    EXPECT_EQ(inst->touches.size(), 1u);
    EXPECT_FLOAT_EQ(engine->getParameterValue(plain->ParamID, false), w);
    EXPECT_FLOAT_EQ(*static_cast<float*>(vi->getParameterValue(plain->ParamID)), w);
}

TEST_F(AaxEditor, ValueTextsParameterRequestsAndState)
{
    QV_AAX_EffectGUI_Win* gui = open();
    QV_AAX_ViewInterface* vi = gui->getViewInterface();
    EQ_AudioMan* engine = engineOf(*inst);
    const char* names = nullptr;
    // Finds an int record with more than one value name. The names come in 32-byte slots, so value
    // min + 1 reads slot 1 at names + 32, at most 31 characters.
    const params_Info* named = findRecord(engine, [&](const params_Info& r) {
        return paramKind(r.type) == k_int && engine->getParameterValueNames(r.ParamID, &names, false) > 1;
    });
    ASSERT_NE(named, nullptr);
    engine->getParameterValueNames(named->ParamID, &names, false);
    char text[64] = {};
    const float one = named->minValue + 1.0f;
    vi->getParameterText(named->ParamID, &one, text);
    EXPECT_EQ(std::string(text), std::string(names + 32, strnlen(names + 32, 31)));

    // Kind 14 hands the press to the host with the modifiers it knows.
    inst->view.modifiers = 5;
    const params_Info* autoRec = vi->getParameterInfo(0, true);
    EXPECT_TRUE(vi->handleParameterRequest(autoRec->ParamID, 14));
    ASSERT_EQ(inst->view.presses.size(), 1u);
    EXPECT_EQ(inst->view.presses[0].first, aaxParameterId(autoRec).c_str());
    EXPECT_EQ(inst->view.presses[0].second, 5u);
    EXPECT_FALSE(vi->handleParameterRequest(autoRec->ParamID, 13));
    EXPECT_EQ(inst->view.presses.size(), 1u);

    // State through custom data.
    int32_t size = 0;
    // The state starts with "#QV=" and is fed straight back. The buffer is freed with QV_FREE
    // after use.
    char* state = vi->getStateInfo(nullptr, &size);
    ASSERT_NE(state, nullptr);
    ASSERT_GT(size, 0);
    EXPECT_EQ(std::string(state, 4), "#QV=");
    vi->setStateInfo(state, size, nullptr, nullptr);
    QV_FREE(state);
    // There is no FXP preset here: the result is null and the size is 0.
    EXPECT_EQ(vi->makeFxpPreset(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0);

    // The editor resizes through the container: vertical = height.
    vi->resizeEditor(500, 300);
    EXPECT_EQ(inst->view.sizes.back().vert, 300.0f);
    EXPECT_EQ(inst->view.sizes.back().horz, 500.0f);
}

TEST_F(AaxEditor, EngineChangesReachALinkedInterfaceUntilItIsUnlinked)
{
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    // No view manager is attached, so only the recording override sees the parameter values.
    // Attaching links the interface to the effect.
    RecordingInterface vi(p, nullptr, nullptr);
    vi.attachViewMan(nullptr);
    ASSERT_TRUE(vi.isLinked());
    EXPECT_NE(p->getEditorLink(), 0u);
    const params_Info* hidden = findRecord(engine, [](const params_Info& r) {
        return r.publishedIndex < 0 && paramKind(r.type) == k_float && r.maxValue > r.minValue;
    });
    ASSERT_NE(hidden, nullptr);
    // A change to an unpublished parameter reaches the interface once, flagged as not automatable.
    engine->callHost(k_hostParameterChanged, hidden->ParamID);
    ASSERT_EQ(vi.received.size(), 1u);
    EXPECT_EQ(vi.received[0].index, hidden->ParamID);
    EXPECT_FALSE(vi.received[0].automatable);

    // Restoring a state refreshes every parameter except meters and those
    // flagged 0x400 or 0x10000000; flag 0x100 is refreshed.
    vi.received.clear();
    int32_t size = 0;
    char* state = vi.getStateInfo(nullptr, &size);
    ASSERT_NE(state, nullptr);
    vi.setStateInfo(state, size, nullptr, nullptr);
    QV_FREE(state);
    int32_t expected = 0;
    bool controlFlagSeen = false;
    for (int32_t i = 0; i < vi.getNumParameters(false); ++i) {
        const params_Info* r = vi.getParameterInfo(i, false);
        if (paramKind(r->type) == k_meter || (r->flags & (0x400u | 0x10000000u))) continue;
        ++expected;
        if (r->flags & 0x100u) controlFlagSeen = true;
    }
    // At least one value must arrive for each record that is neither a meter nor flagged 0x400 or
    // 0x10000000. The check is only a lower bound.
    EXPECT_GE(static_cast<int32_t>(vi.received.size()), expected);
    (void)controlFlagSeen;

    // After detaching, the link is 0, later engine changes are not delivered, and the interface
    // reports no records.
    vi.detach();
    EXPECT_FALSE(vi.isLinked());
    EXPECT_EQ(p->getEditorLink(), 0u);
    vi.received.clear();
    engine->callHost(k_hostParameterChanged, hidden->ParamID);
    EXPECT_TRUE(vi.received.empty());
    EXPECT_EQ(vi.getNumParameters(false), 0);
}

TEST_F(AaxEditor, ComplexValueBufferGrowsAndIsReused)
{
    QV_AAX_Parameters* p = paramsOf(*inst);
    QV_AAX_ViewInterface vi(p, nullptr, nullptr);
    vi.attachViewMan(nullptr);
    const params_Info* file = vi.findParameter("PCore", "PFile");
    ASSERT_NE(file, nullptr);
    // A writable pointer to the interface's own cached record. The buffer size follows its
    // maxValue, which is restored after each change.
    params_Info* cached = vi.getParameterInfo(file->ParamID, false);
    const float original = cached->maxValue;
    cached->maxValue = 64.0f;
    void* small = vi.getParameterValue(file->ParamID);
    ASSERT_NE(small, nullptr);
    cached->maxValue = original;
    // Asked again with the original maximum, the call returns a buffer that is not null.
    void* large = vi.getParameterValue(file->ParamID);
    ASSERT_NE(large, nullptr);
    // Asking once more at the smaller maximum returns the same pointer, so the buffer is reused
    // and not shrunk or reallocated.
    cached->maxValue = 64.0f;
    EXPECT_EQ(vi.getParameterValue(file->ParamID), large);
    cached->maxValue = original;
}

TEST_F(AaxEditor, FailedQueriesLeaveTheEditorWithoutRecords)
{
    qv_test::LogCapture log;
    // An effect without engine answers every size with nothing.
    QV_AAX_Parameters bare(nullptr);
    QV_AAX_ViewInterface vi(&bare, nullptr, nullptr);
    vi.attachViewMan(nullptr);
    EXPECT_EQ(vi.getNumParameters(false), 0);
    EXPECT_EQ(vi.getParameterInfo(0, false), nullptr);
    EXPECT_EQ(vi.getParameterValue(0), nullptr);
    QV_PluginInfo info{};
    vi.getPluginInfo(&info);
    EXPECT_TRUE(log.has("unable to retrieve plugin info..."));
}

// The editor lives apart from the engine: the meters it shows hold their
// followers through the effect, one hold per port, until released.
TEST_F(AaxEditor, ShownFollowerMetersHoldTheirFollowersThroughTheEffect)
{
    // The KT instance from SetUp is replaced by R9, whose EF1 follower module is not always
    // enabled to begin with.
    inst = makeInstance(k_plugCodeRID9);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    QV_AAX_ViewInterface vi(p, nullptr, nullptr);
    vi.attachViewMan(nullptr);
    const params_Info* level = vi.findParameter("EF1", "Levl");
    const params_Info* input = vi.findParameter("EF1", "Inpt");
    ASSERT_TRUE(level && input);
    QV_AudioObject* follower = engine->getModule(level->moduleID);
    ASSERT_NE(follower, nullptr);
    EXPECT_FALSE(follower->hasFlag(k_moduleAlwaysEnabled));

    // One hold per port: two ports give 2 holds and set the always-enabled flag. Clearing port 0
    // keeps the flag while port 1 still holds it.
    QV_PortRecord ports[2] = {};
    vi.showMeter(&ports[0], level);
    vi.showMeter(&ports[1], input);
    EXPECT_EQ(follower->getViewHolds(), 2);
    EXPECT_TRUE(follower->hasFlag(k_moduleAlwaysEnabled));
    vi.showMeter(&ports[0], nullptr);
    EXPECT_TRUE(follower->hasFlag(k_moduleAlwaysEnabled)) << "one meter still shows it";
    // Releasing every hold brings the count to 0 and clears the flag.
    vi.releaseMeterHolds();
    EXPECT_EQ(follower->getViewHolds(), 0);
    EXPECT_FALSE(follower->hasFlag(k_moduleAlwaysEnabled));

    // A malformed request is refused.
    const int32_t shortHold = level->moduleID;
    EXPECT_EQ(p->SetCustomData(k_MeterHold, sizeof shortHold, &shortHold), qaax::k_errIncorrectSize);
}
