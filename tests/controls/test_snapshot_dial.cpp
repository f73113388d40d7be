// The snapshot dial: ring slots and re-binding, turning, copy and paste,
// interpolation, the setup text and its limits, and one case over the six-band
// edition's real engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineViewInterface.h"
#include "RecordingGraphic.h"
#include "SetupTextOf.h"
#include "WidgetFixture.h"
#include "controls/QV_View_Knob.h"
#include "controls/QV_View_SnapshotDial.h"
#include "editions/EQ_AudioMan.h"
#include "editors/QV_Editors.h"
#include "platform/window/QV_KeyMap.h"
#include "render/QV_AGG_Context.h"
#include "support/EditionHost.h"
#include "support/LogCapture.h"

using namespace qv_test;

namespace {

// This value is passed as the button argument of click to make a right press.
constexpr uint32_t k_rightButton = 3;

// Module "Snap": the dial's position and meter, then eight snapshots of a
// gain, a Q and a text block (three parameters apart).
class SnapshotDialTest : public WidgetFixture
{
protected:
    // Adds a module "Snap": Morph and SMeter come first, then a G, Q and T entry for each of the
    // eight snapshots. Consecutive G entries (and consecutive T entries) therefore lie three
    // indices apart, which is the distance that s_offset derives from G#0 and G#1.
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> table = WidgetFixture::extraParameters();
        table.push_back({"Snap", "Morph", "Snapshot Morph", k_float, 0, 8, 0});
        table.push_back({"Snap", "SMeter", "Snapshot Meter", k_meter, 0, 8, 0, 0});
        for (int k = 0; k < 8; ++k) {
            const std::string s = "#" + std::to_string(k);
            table.push_back({"Snap", "G" + s, "Gain" + s, k_float, -24, 24, 0});
            table.push_back({"Snap", "Q" + s, "Q" + s, k_float, 0, 100, 50});
            table.push_back({"Snap", "T" + s, "Text" + s, k_complexText, 0, 8, 0, 0});
        }
        return table;
    }

    // A dial of 129 x 129 at (100, 100) with gain and text as snapshot
    // parameters (slot 1 three ParamIDs on).
    QV_View_SnapshotDial* makeDial()
    {
        // At (100, 100) with size 129, the ring's centre is at 164.5, which is the centre that
        // ringPoint uses.
        auto* dial = dynamic_cast<QV_View_SnapshotDial*>(addControl("SnapshotDial", {100, 100, 129, 129}));
        EXPECT_NE(dial, nullptr);
        if (!dial) return nullptr;
        dial->setEditMode(false);
        EXPECT_TRUE(bind(dial, "SnapshotDial Value", "Morph", "Snap"));
        // Each id pairs a base parameter (slot 0) with its slot-1 parameter, and the dial derives
        // the step per slot from the pair. Id 0 is the gain and id 1 the text block.
        dial->setProperty("s_parameter", 0, "Snap:G#0");
        dial->setProperty("s_offset", 0, "Snap:G#1");
        dial->setProperty("s_parameter", 1, "Snap:T#0");
        dial->setProperty("s_offset", 1, "Snap:T#1");
        clearRecords();
        return dial;
    }
    int32_t snap(const std::string& shortName) const { return fake->indexOf("Snap", shortName.c_str()); }
    void setSnap(const std::string& shortName, float v) { fake->setFloatSilently(snap(shortName), v); }
    // A point on the ring at the middle of slot k of 8.
    static void ringPoint(int k, int32_t* x, int32_t* y)
    {
        // The angle runs clockwise from the top, one eighth of a turn per slot, on a radius of 55.
        // For example, k = 0 gives (165, 110) after lround rounds 164.5 and 109.5 up.
        const double a = k * 2.0 * 3.14159265358979 / 8.0;
        *x = static_cast<int32_t>(std::lround(164.5 + 55.0 * std::sin(a)));
        *y = static_cast<int32_t>(std::lround(164.5 - 55.0 * std::cos(a)));
    }
    void clickSlot(int k, uint32_t button = 1)
    {
        int32_t x = 0;
        int32_t y = 0;
        ringPoint(k, &x, &y);
        click(x, y, 0, button);
    }
};

TEST_F(SnapshotDialTest, RingSlotsSelectAndRebindTheOtherControls)
{
    QV_View_SnapshotDial* dial = makeDial();
    ASSERT_NE(dial, nullptr);
    // slotCount is a float.
    EXPECT_EQ(dial->slotCount, 8.0f);
    const struct
    {
        QV_Point point;
        int32_t slot;
    } cases[] = {{{164, 104}, 0}, {{225, 164}, 2}, {{164, 225}, 4}, {{104, 164}, 6}, {{120, 120}, 7}};
    for (const auto& c : cases) EXPECT_EQ(dial->ringSlot(c.point), c.slot) << c.point.x << "," << c.point.y;
    EXPECT_FALSE(dial->isOnRing({164, 164}));

    auto* knob = dynamic_cast<QV_View_Knob*>(addControl("Knob", {10, 10, 28, 28}));
    // The knob starts on G#0. Selecting slot 2 rebinds it to G#2, which is why it then shows the
    // 7.5 set here.
    ASSERT_TRUE(bind(knob, "Knob Value", "G#0", "Snap"));
    setSnap("G#2", 7.5f);
    clickSlot(2);
    EXPECT_EQ(dial->currentSlot, 2);
    EXPECT_EQ(knob->getParamInfo(0)->ParamID, snap("G#2"));
    EXPECT_FLOAT_EQ(knob->value, 7.5f);
    EXPECT_TRUE(hostValues(snap("Morph")).empty()) << "a ring click selects, it does not turn";

    // The knob keeps following the selected slot, and back to slot 0.
    clickSlot(2);
    EXPECT_EQ(knob->getParamInfo(0)->ParamID, snap("G#2"));
    clickSlot(0);
    EXPECT_EQ(knob->getParamInfo(0)->ParamID, snap("G#0"));
}

TEST_F(SnapshotDialTest, DragAndWheelTurnAndWrapAFullTurn)
{
    QV_View_SnapshotDial* dial = makeDial();
    ASSERT_NE(dial, nullptr);
    setSnap("Morph", 2.0f);
    float two = 2.0f;
    // Position 2 is set both in the fake host and in the dial, so the drag starts from a known
    // value.
    dial->setParameterValue(0, &two);
    ASSERT_TRUE(dial->mouseDown({164, 164}, 0));
    // The turn is relative to the press, at 42 pixels per slot, so 8 slots make 336 pixels.
    dial->mouseDrag({164, 122}, 0); // 42 pixels: one slot at 8
    EXPECT_FLOAT_EQ(dial->position, 3.0f);
    EXPECT_EQ(dial->currentSlot, 3) << "AutoSelect follows the nearest slot";
    // 164 - (-172) = 336 pixels is a full turn, so 2 + 8 wraps back to 2.
    dial->mouseDrag({164, -172}, 0); // 336 pixels from the press
    EXPECT_NEAR(dial->position, 2.0f, 1e-4f);
    dial->mouseUp({164, -172}, 0);
    EXPECT_NEAR(hostValues(snap("Morph")).back(), 2.0f, 1e-4f);

    wheel(164, 164, 1);
    EXPECT_NEAR(dial->position, 3.0f, 1e-4f) << "one notch is one slot";
    wheel(164, 164, -1, QV_WindowState::k_shift);
    // With shift, one notch moves one pixel's worth, 8/336 of a slot, instead of a whole slot.
    EXPECT_NEAR(dial->position, 3.0f - 8.0f / 336.0f, 1e-4f) << "with shift one pixel";
}

TEST_F(SnapshotDialTest, PasteOnlyAfterCopyAndSkipsComplexParameters)
{
    QV_View_SnapshotDial* dial = makeDial();
    ASSERT_NE(dial, nullptr);
    // With no item wanted, the right press only shows the menu. Before any copy, paste is not
    // offered.
    clickSlot(3, k_rightButton);
    ASSERT_GT(menus.shows, 0);
    EXPECT_NE(menus.find("copy"), nullptr);
    EXPECT_EQ(menus.find("paste"), nullptr);
    EXPECT_NE(menus.find("interpolate <-"), nullptr);

    setSnap("G#3", 5.0f);
    menus.wanted = "copy";
    clickSlot(3, k_rightButton);
    EXPECT_TRUE(dial->scrapbookFilled);
    menus.wanted = "paste";
    // Pasting writes the copied G#3 value of 5 into G#5 exactly once. The text block T#5 gets no
    // set call at all.
    clickSlot(5, k_rightButton);
    EXPECT_EQ(hostValues(snap("G#5")), std::vector<float>{5.0f});
    EXPECT_TRUE(fake->setCallsOf(snap("T#5")).empty()) << "text blocks are not snapshot values";
    EXPECT_NE(menus.find("paste"), nullptr);
}

TEST_F(SnapshotDialTest, InterpolationRunsAcrossSlotZero)
{
    QV_View_SnapshotDial* dial = makeDial();
    ASSERT_NE(dial, nullptr);
    // Slot 1 becomes the current slot, and it is the far end of the interpolation.
    clickSlot(1);
    ASSERT_EQ(dial->currentSlot, 1);
    setSnap("G#6", 0.0f);
    setSnap("G#1", 12.0f);
    menus.wanted = "interpolate ->";
    // Going forward from slot 6 (value 0) to slot 1 (value 12) passes through 7 and 0, in steps of
    // 12 / 3 = 4, so slot 7 gets 4 and slot 0 gets 8. Both ends are left as they are.
    clickSlot(6, k_rightButton);
    EXPECT_EQ(hostValues(snap("G#7")), std::vector<float>{4.0f});
    EXPECT_EQ(hostValues(snap("G#0")), std::vector<float>{8.0f});
    for (int k : {1, 2, 3, 4, 5, 6}) EXPECT_TRUE(hostValues(snap("G#" + std::to_string(k))).empty()) << k;
    EXPECT_TRUE(fake->setCallsOf(snap("T#7")).empty());

    LogCapture log;
    menus.wanted = "interpolate <-";
    // Going backward from slot 2 to the current slot 1 leaves no slot between them, so only the
    // log line appears.
    clickSlot(2, k_rightButton);
    EXPECT_TRUE(log.has("two adjacent steps, nothing to interpolate"));
    EXPECT_TRUE(hostValues(snap("G#2")).empty());
}

TEST_F(SnapshotDialTest, SetupTextRoundTripsAndRefusesWhatDoesNotFit)
{
    QV_View_SnapshotDial* dial = makeDial();
    ASSERT_NE(dial, nullptr);
    const std::string text = setupTextOf(dial);
    EXPECT_NE(text.find("name='s_parameter' id='0' value='Snap:G#0'"), std::string::npos) << text;
    EXPECT_NE(text.find("name='s_offset' id='0' value='Snap:G#1'"), std::string::npos) << text;

    LogCapture log;
    const struct
    {
        int32_t id;
        const char* value;
    } refused[] = {{64, "Snap:G#0"}, {-1, "Snap:G#0"}, {1000000, "Snap:G#0"}};
    // Ids 64, -1 and 1000000 are each refused. Together with the s_offset at 64, that makes four
    // "refused" lines, and the count stays at 2.
    for (const auto& r : refused) dial->setProperty("s_parameter", r.id, r.value);
    dial->setProperty("s_offset", 64, "Snap:G#1");
    EXPECT_EQ(dial->snapshotCount, 2);
    EXPECT_EQ(log.count("refused"), 4);

    // Twenty-character parts are cut to their fields and found nowhere.
    dial->setProperty("s_parameter", 2, "ABCDEFGHIJKLMNOPQRST:ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(dial->snapshotCount, 3);
    EXPECT_EQ(dial->baseIds[2], -1);
    EXPECT_EQ(dial->getSlotParameter(2, 0), 0);

    // The dial is filled up to k_maxSnapshotParameters. Only the next addition fails and logs.
    while (dial->snapshotCount < QV_View_SnapshotDial::k_maxSnapshotParameters)
        EXPECT_TRUE(dial->addSnapshotParameter(snap("Q#0")));
    EXPECT_FALSE(dial->addSnapshotParameter(snap("Q#0")));
    EXPECT_TRUE(log.has("no room for another snapshot parameter"));
}

TEST_F(SnapshotDialTest, AliasArithmeticOutsideTheTableIsNoParameter)
{
    QV_View_SnapshotDial* dial = makeDial();
    ASSERT_NE(dial, nullptr);
    auto* knob = addControl("Knob", {10, 10, 28, 28});
    ASSERT_TRUE(bind(knob, "Knob Value", "G#7", "Snap"));
    // From G#7 towards a parameter far below, slot 7 lies below ParamID 1;
    // from the last text a distance of 21 runs past the table's end.
    dial->setProperty("s_parameter", 0, "Snap:G#7");
    // The offset names a parameter in another module, so the per-slot distance points far below
    // G#7. Slot 0 is still G#7, but slot 7 would fall below ParamID 1 and gives 0.
    dial->setProperty("s_offset", 0, "WMod:Plain");
    EXPECT_EQ(dial->getSlotParameter(0, 0), snap("G#7"));
    EXPECT_EQ(dial->getSlotParameter(0, 7), 0);
    dial->selectSlot(7);
    // Slot 7 yields no parameter, so selecting it leaves the knob on G#7.
    EXPECT_EQ(knob->getParamInfo(0)->ParamID, snap("G#7"));

    dial->setProperty("s_parameter", 0, "Snap:T#7");
    // An alias 21 ids past T#7 makes slot 7 fall beyond the table, which gives 0, while slot 0
    // stays at T#7.
    dial->aliasIds[0] = snap("T#7") + 21;
    EXPECT_EQ(dial->getSlotParameter(0, 7), 0);
    EXPECT_EQ(dial->getSlotParameter(0, 0), snap("T#7"));
}

TEST_F(SnapshotDialTest, OneSlotNeverDividesByZeroAndNoSlotsDrawNothing)
{
    QV_View_SnapshotDial* dial = makeDial();
    ASSERT_NE(dial, nullptr);
    std::vector<RecordingGraphic::Call> calls;
    RecordingGraphic downlite(&calls, "DialDownlite");
    RecordingGraphic circ(&calls, "DialCirc");
    // Recording graphics replace entries 5 and 3, so each draw call's value can be checked.
    dial->graphics[5] = &downlite;
    dial->graphics[3] = &circ;
    QV_Context* context = viewMan->getContext();
    ASSERT_NE(context, nullptr);

    dial->slotCount = 1.0f;
    dial->draw(context);
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) EXPECT_TRUE(std::isfinite(call.value)) << call.graphic;
    // With a single slot the dial still makes two draw calls, both finite, and the first has value
    // 0.
    EXPECT_EQ(calls[0].value, 0.0f);

    calls.clear();
    dial->slotCount = 0.0f;
    dial->draw(context);
    EXPECT_TRUE(calls.empty());
    // The recording graphics are locals of this test, so the dial's entries are cleared before the
    // locals go out of scope.
    dial->graphics[5] = nullptr;
    dial->graphics[3] = nullptr;
}

TEST_F(SnapshotDialTest, MeterIsPolledOnTheIdleTick)
{
    QV_View_SnapshotDial* dial = makeDial();
    ASSERT_NE(dial, nullptr);
    ASSERT_TRUE(bind(dial, "Snapshot Meter", "SMeter", "Snap"));
    setSnap("SMeter", 4.5f);
    // The meter was bound after the dial was set up, so the timer chain is asked to update before
    // the one idle tick polls it.
    viewMan->requestTimerChainUpdate();
    pumpIdle();
    EXPECT_FLOAT_EQ(dial->meterValue, 4.5f);
}

// Over the six-band edition's engine: turning the dial moves the morph in
// the engine, a knob follows the selected snapshot, and the sound follows
// the stored band gains.
TEST(SnapshotDialEngine, TurningMovesTheMorphAndTheSoundFollowsTheSnapshots)
{
    QV_installAllControlTypes();
    // This test uses the six-band edition's engine in place of the fake host, under a 728 x 470
    // view manager with a pane as its root.
    EditionHost host(EQ_AudioMan::k_codeRID9);
    EngineViewInterface vi(&host.engine);
    TestViewMan vm(&vi, 728, 470);
    vm.registerDefaults();
    QV_ViewControl* rootPane = vm.createControl("Pane", nullptr);
    ASSERT_NE(rootPane, nullptr);
    *rootPane->getBounds() = QV_Rect{0, 0, 728, 470};
    vm.registerControl(rootPane, false);
    rootPane->visible = true;
    const QV_Rect dialBounds{100, 100, 129, 129};
    auto* dial = dynamic_cast<QV_View_SnapshotDial*>(vm.createControl("SnapshotDial", &dialBounds));
    const QV_Rect knobBounds{10, 10, 28, 28};
    auto* knob = dynamic_cast<QV_View_Knob*>(vm.createControl("Knob", &knobBounds));
    ASSERT_TRUE(dial && knob);
    rootPane->addChildControl(dial, k_allLayers, false);
    rootPane->addChildControl(knob, k_allLayers, false);
    dial->setEditMode(false);
    ASSERT_TRUE(dial->connectParameter("SnapshotDial Value", "EQ1", "SnMo", "generic"));
    ASSERT_TRUE(dial->connectParameter("Snapshot Meter", "EQ1", "SnpM", "generic"));
    ASSERT_TRUE(knob->connectParameter("Knob Value", "EQ1", "B1G#0", "generic"));
    // Band 1's gain is the snapshot parameter: B1G#0 is slot 0 and B1G#1 gives the step per slot.
    dial->setProperty("s_parameter", 0, "EQ1:B1G#0");
    dial->setProperty("s_offset", 0, "EQ1:B1G#1");
    const params_Info* morph = vi.findParameter("EQ1", "SnMo");
    const params_Info* gain3 = vi.findParameter("EQ1", "B1G#3");
    ASSERT_TRUE(morph && gain3);
    EXPECT_EQ(dial->slotCount, 8.0f);

    // Deterministic noise through the equaliser; the energy of its output.
    std::vector<float> noise(8192);
    // A linear congruential generator with a fixed seed gives the same noise on every run. The top
    // 24 bits, centred, lie in -0.5 to 0.5.
    uint32_t seed = 12345;
    for (float& s : noise) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / float(1 << 24);
    }
    auto energy = [&]() {
        const std::vector<float> out = host.render(noise, {}, {256});
        double e = 0.0;
        // Only the second half of the rendered output is summed.
        for (size_t i = out.size() / 2; i < out.size(); ++i) e += double(out[i]) * out[i];
        return e;
    };
    const double flat = energy();

    // Slot 3 stores +18 dB on band 1; turning to it selects it too.
    float boost = 18.0f;
    // The +18 dB is stored in slot 3 before the turn, so reaching that slot brings it into effect.
    vi.setParameterFromView(gain3->ParamID, &boost);
    ASSERT_TRUE(dial->mouseDown({164, 164}, 0));
    // 3 x 42 pixels up turns the dial by three slots, from 0 to 3.
    dial->mouseDrag({164, 164 - 3 * 42}, 0);
    dial->mouseUp({164, 164 - 3 * 42}, 0);
    EXPECT_NEAR(*static_cast<const float*>(vi.getParameterValue(morph->ParamID)), 3.0f, 1e-3f);
    EXPECT_EQ(dial->currentSlot, 3);
    EXPECT_EQ(knob->getParamInfo(0)->ParamID, gain3->ParamID);
    EXPECT_FLOAT_EQ(knob->value, 18.0f);
    const double boosted = energy();
    // The energy must differ from the flat case by more than 10%.
    EXPECT_GT(std::fabs(boosted / flat - 1.0), 0.1) << "the stored boost of slot 3 is heard";

    // Back at slot 0 the band is flat again; slot 0 boosted the same way
    // sounds as slot 3 did.
    dial->mouseDown({164, 164}, 0);
    // Turning 3 x 42 pixels down brings the position back to slot 0, whose gain has not been
    // changed.
    dial->mouseDrag({164, 164 + 3 * 42}, 0);
    EXPECT_EQ(dial->currentSlot, 0);
    EXPECT_NEAR(energy(), flat, flat * 0.01);
    const params_Info* gain0 = vi.findParameter("EQ1", "B1G#0");
    ASSERT_NE(gain0, nullptr);
    vi.setParameterFromView(gain0->ParamID, &boost);
    // Once slot 0 stores the same +18 dB, the energy must come within 1% of what slot 3 gave.
    EXPECT_NEAR(energy(), boosted, boosted * 0.01);
}

} // namespace
