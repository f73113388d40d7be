// The record knob: its plain knob gestures and setup on the fake interface,
// and recording into a step sequencer's steps on a real 'QVEQ' engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineViewInterface.h"
#include "WidgetFixture.h"
#include "controls/QV_View_DefaultControls.h"
#include "controls/QV_View_Rec_Knob.h"
#include "editions/EQ_AudioMan.h"
#include "module/QV_AudioObject.h"
#include "platform/window/QV_KeyMap.h"
#include "support/EditionHost.h"
#include "support/LogCapture.h"

using namespace qv_test;

namespace {

constexpr uint32_t k_control = QV_WindowState::k_control;

class RecKnobTest : public WidgetFixture
{
protected:
    QV_View_Rec_Knob* makeKnob()
    {
        auto* knob = dynamic_cast<QV_View_Rec_Knob*>(addControl("Rec_Knob", {100, 100, 28, 28}));
        EXPECT_NE(knob, nullptr);
        if (!knob) return nullptr;
        knob->setEditMode(false);
        EXPECT_TRUE(bind(knob, "Value", "Plain"));
        clearRecords();
        return knob;
    }
};

TEST_F(RecKnobTest, PlainKnobWithoutAlt)
{
    QV_View_Rec_Knob* knob = makeKnob();
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getControlTypeInfo(), &QV_View_Rec_Knob::typeInfo);
    EXPECT_FALSE(bind(knob, "RecStep", "Plain")) << "the step port takes meters only";
    EXPECT_TRUE(bind(knob, "RecStep", "Meter"));
    // Range 100 gives one unit per 2 pixels.
    press(114, 114);
    drag(114, 94);
    release(114, 94);
    EXPECT_EQ(hostValues(param("Plain")).back(), 60.0f);
    click(114, 114, k_control);
    EXPECT_EQ(hostValues(param("Plain")).back(), 50.0f);
    // A right press without a menu parameter is not taken.
    clearRecords();
    click(114, 114, 0, 3);
    EXPECT_TRUE(hostValues(param("Plain")).empty());
    EXPECT_EQ(knob->recordState, QV_View_Rec_Knob::k_idle);

    // A menu parameter names what the knob controls; "none" makes it inactive.
    ASSERT_TRUE(bind(knob, "Menu", "Menu"));
    const float resonance = 1.0f;
    const float none = 2.0f;
    knob->setParameterValue(1, &resonance);
    EXPECT_STREQ(knob->getCurrentMenuName(), "Resonance");
    EXPECT_TRUE(knob->active);
    knob->setParameterValue(1, &none);
    EXPECT_FALSE(knob->active);
}

TEST_F(RecKnobTest, OffsetMenuAndSetupText)
{
    QV_View_Rec_Knob* knob = makeKnob();
    ASSERT_NE(knob, nullptr);
    EXPECT_NE(propertyLines(knob).find("name='recParamOffset' id='0' value='0'"), std::string::npos)
        << "written even at its default";
    menus.wanted = "Param +3";
    knob->createMenu({114, 114}, true);
    EXPECT_EQ(knob->recParamOffset, 3);
    const auto offsets = menus.submenu("Rec Param Offset");
    ASSERT_EQ(offsets.size(), 16u);
    EXPECT_EQ(offsets[15].text, "Param +16");
    menus.wanted.clear();
    knob->createMenu({114, 114}, true);
    EXPECT_TRUE(menus.submenu("Rec Param Offset")[2].checked);
    knob->setProperty("recParamOffset", 0, "7");
    EXPECT_NE(propertyLines(knob).find("value='7'"), std::string::npos);
}

// ---------------------------------------------------------------------------
// On a 'QVEQ' engine: "RecParam" the first step of "Seq1", "RecStep" its
// phase meter.
// ---------------------------------------------------------------------------

class RecordIntoSequencer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QV_View_installDefaultControls();
        viewMan = std::make_unique<TestViewMan>(&vi);
        viewMan->registerDefaults();
        QV_ViewControl* pane = viewMan->createControl("Pane", nullptr);
        ASSERT_NE(pane, nullptr);
        *pane->getBounds() = QV_Rect{0, 0, 200, 200};
        viewMan->registerControl(pane, false);
        pane->visible = true;
        knob = dynamic_cast<QV_View_Rec_Knob*>(viewMan->createControl("Rec_Knob", nullptr));
        ASSERT_NE(knob, nullptr);
        *knob->getBounds() = QV_Rect{10, 10, 28, 28};
        pane->addChildControl(knob, k_allLayers, false);
        knob->setEditMode(false);
        knob->visible = true;
        first = vi.findParameter("Seq1", "Stp1");
        meter = vi.findParameter("Seq1", "PhMt");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(meter, nullptr);
        knob->connectParameterPort(QV_View_Rec_Knob::k_portRecParam, first);
        knob->connectParameterPort(QV_View_Rec_Knob::k_portRecStep, meter);
        ASSERT_EQ(knob->ports[2].parameter, first);
        ASSERT_EQ(knob->ports[3].parameter, meter);
        knob->recParamOffset = 1;
    }
    void TearDown() override { viewMan.reset(); }

    // The sequencer's phase meter as its processing leaves it.
    void setPhase(float phase)
    {
        QV_AudioObject* module = host.engine.getModule(meter->moduleID);
        ASSERT_NE(module, nullptr);
        auto* cell = static_cast<float*>(module->getParameterPointer(meter->moduleParamIndex));
        ASSERT_NE(cell, nullptr);
        *cell = phase;
    }
    // The step parameters written, as (step number from 0, value).
    std::vector<std::pair<int32_t, float>> writes() const
    {
        std::vector<std::pair<int32_t, float>> out;
        for (const auto& edit : vi.hostEdits) out.emplace_back(edit.index - first->ParamID, edit.value);
        return out;
    }
    // An alt press and a drag 20 pixels up: the record value is 10.
    void armAndDrag()
    {
        ASSERT_TRUE(knob->beginMouseChange({24, 24}, k_modAlt));
        knob->trackMouseDrag({24, 4}, k_modAlt);
    }

    EditionHost host{EQ_AudioMan::k_codeQVEQ};
    EngineViewInterface vi{&host.engine};
    std::unique_ptr<TestViewMan> viewMan;
    QV_View_Rec_Knob* knob = nullptr;
    params_Info* first = nullptr;
    params_Info* meter = nullptr;
};

TEST_F(RecordIntoSequencer, WritesEachNewStepOnceFromTheFirstTick)
{
    setPhase(2.5f);
    ASSERT_FLOAT_EQ(host.engine.getParameterValue(meter->ParamID, false), 2.5f);
    armAndDrag();
    EXPECT_TRUE(writes().empty()) << "nothing before the first tick";
    knob->timer();
    EXPECT_EQ(writes(), (std::vector<std::pair<int32_t, float>>{{3, 10.0f}}));
    EXPECT_FLOAT_EQ(host.engine.getParameterValue(first->ParamID + 3, false), 10.0f);
    // Holding still: the same step again writes nothing; a new step once.
    knob->timer();
    knob->timer();
    setPhase(3.2f);
    knob->timer();
    knob->timer();
    EXPECT_EQ(writes(), (std::vector<std::pair<int32_t, float>>{{3, 10.0f}, {4, 10.0f}}));
    // The release ends recording: later ticks write nothing.
    knob->trackMouseUp({24, 4}, k_modAlt);
    setPhase(7.0f);
    knob->timer();
    EXPECT_EQ(writes().size(), 2u);
    EXPECT_EQ(knob->recordState, QV_View_Rec_Knob::k_idle);
}

TEST_F(RecordIntoSequencer, StepAndOffsetChooseTheTarget)
{
    const struct
    {
        float phase;
        int32_t offset;
        int32_t writtenStep; // -1: nothing written
    } cases[] = {
        {16.0f, 1, 0},  // the meter at its maximum wraps to the first step
        {15.0f, 1, 0},  // so does the last step's start: 16 is past the steps
        {14.9f, 1, 15}, // the last step
        {5.0f, 0, 0},   // offset 0 writes into "RecParam" itself
        {1.0f, 16, -1}, // step 2 at offset 16 lies past the module
        {5.0f, 4, -1},  // step 6 at offset 4 reaches the next module
    };
    for (const auto& c : cases) {
        vi.hostEdits.clear();
        setPhase(c.phase);
        knob->recParamOffset = c.offset;
        LogCapture log;
        armAndDrag();
        knob->timer();
        knob->trackMouseUp({24, 4}, k_modAlt);
        viewMan->validateUndo();
        if (c.writtenStep < 0) {
            EXPECT_TRUE(writes().empty()) << c.phase << " " << c.offset;
            EXPECT_TRUE(log.has("nothing written")) << c.phase << " " << c.offset;
        } else {
            EXPECT_EQ(writes(), (std::vector<std::pair<int32_t, float>>{{c.writtenStep, 10.0f}}))
                << c.phase << " " << c.offset;
        }
    }
}

} // namespace
