// The six-band edition's built-in editor over a real engine: band knobs
// dragged reach the engine and the host, and the snapshot dial moves the
// snapshot-wise modulation controls to the slot it selects while the
// global ones stay put.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "EngineViewInterface.h"
#include "SkinEditors.h"
#include "Snapshot.h"
#include "controls/QV_View_SnapshotDial.h"
#include "engine/QV_AudioMan.h"
#include "module/params_Info.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

class SixBandSkin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor("RID9"), error)) << error;
        vm = editor.getViewMan();
        vi = editor.getEditorInterface();
        ASSERT_TRUE(vm && vi && vi->getAudioMan());
    }

    QV_ViewControl* control(const char* name)
    {
        auto* found = findInSkin<QV_ViewControl>(vm, name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static std::string boundTo(QV_ViewControl* c)
    {
        const params_Info* p = c ? c->getParamInfo(0) : nullptr;
        return p ? std::string(p->shortName, strnlen(p->shortName, sizeof p->shortName)) : "(none)";
    }

    // Drags a knob upwards from its centre, as a user does.
    static void dragUp(QV_ViewControl* knob, float pixels)
    {
        const QV_Rect at = *knob->getBounds();
        const QV_Point centre{at.x + at.width / 2, at.y + at.height / 2};
        knob->mouseDown(centre, 0);
        knob->mouseDrag({centre.x, centre.y - pixels / 2}, 0);
        knob->mouseDrag({centre.x, centre.y - pixels}, 0);
        knob->mouseUp({centre.x, centre.y - pixels}, 0);
    }

    float engineValue(const params_Info* p) { return vi->getAudioMan()->getParameterValue(p->ParamID, false); }

    qv_test::TempFolderRoot folders{"qv_skin_six_band_"};
    SnapshotEditor editor;
    QV_AGG_ViewMan* vm = nullptr;
    qv_test::EngineViewInterface* vi = nullptr;
};

// Every band knob reaches the engine; the automatable ones (modulation
// amounts, the master output) also reach the host as edits, the snapshot-wise
// band values (not host parameters) do not.
TEST_F(SixBandSkin, DraggedKnobsChangeTheEngineAndTheAutomatableOnesReachTheHost)
{
    struct Case
    {
        const char* knob;
        const char* parameter;
        bool hostEdit;
    };
    for (const Case& c :
         {Case{"B3GainKnob", "B3G#0", false}, Case{"B3GModKnob", "B3GMD", true}, Case{"MasterKnob", "CcOp", true}}) {
        SCOPED_TRACE(c.knob);
        QV_ViewControl* knob = control(c.knob);
        ASSERT_NE(knob, nullptr);
        ASSERT_EQ(boundTo(knob), c.parameter);
        const params_Info* p = knob->getParamInfo(0);
        const float before = engineValue(p);
        vi->hostEdits.clear();

        dragUp(knob, 40);

        const float after = engineValue(p);
        EXPECT_NE(after, before);
        if (!c.hostEdit) {
            EXPECT_TRUE(vi->hostEdits.empty()) << "not a host parameter";
            continue;
        }
        ASSERT_FALSE(vi->hostEdits.empty());
        EXPECT_EQ(vi->hostEdits.back().index, p->ParamID);
        EXPECT_FLOAT_EQ(vi->hostEdits.back().value, after);
    }
}

TEST_F(SixBandSkin, TheSnapshotDialMovesTheSnapshotModulationControlsToItsSlot)
{
    auto* dial = findInSkin<QV_View_SnapshotDial>(vm, "EqSnapshotDial");
    ASSERT_NE(dial, nullptr);
    struct Case
    {
        const char* control;
        const char* slot0;
        const char* slot3; // the same as slot0 for a control outside the dial's list
    };
    const Case cases[] = {
        {"B1FSnapModKnob", "B1FMD#0", "B1FMD#3"},
        {"WireInEQ1B1FMS0", "B1FMS#0", "B1FMS#3"},
        {"B6GSnapModKnob", "B6GMD#0", "B6GMD#3"},
        {"WireInEQ1B6GMS0", "B6GMS#0", "B6GMS#3"},
        {"OutSnapModKnob", "OutMD#0", "OutMD#3"},
        {"WireInEQ1OutMS0", "OutMS#0", "OutMS#3"},
        {"B4QKnob", "B4Q#0", "B4Q#3"},
        {"OutputKnob", "Out#0", "Out#3"},
        {"B1FModKnob", "B1FMD", "B1FMD"},
        {"WireInEQ1B1FMS", "B1FMS", "B1FMS"},
        {"SnapModKnob", "SnMD", "SnMD"},
        {"MasterKnob", "CcOp", "CcOp"},
    };
    for (const Case& c : cases) EXPECT_EQ(boundTo(control(c.control)), c.slot0) << c.control;

    dial->selectSlot(3);
    for (const Case& c : cases) EXPECT_EQ(boundTo(control(c.control)), c.slot3) << c.control;

    // What the knob now edits is the selected snapshot's copy only.
    QV_ViewControl* knob = control("B2GSnapModKnob");
    ASSERT_NE(knob, nullptr);
    ASSERT_EQ(boundTo(knob), "B2GMD#3");
    const params_Info* slot3 = knob->getParamInfo(0);
    const params_Info* slot0 = vi->findParameter("EQ1", "B2GMD#0");
    ASSERT_NE(slot0, nullptr);
    dragUp(knob, 40);
    EXPECT_GT(engineValue(slot3), 0.0f);
    EXPECT_EQ(engineValue(slot0), 0.0f);
}

} // namespace
