// Control values: the taper mapping, typed value names, port binding, the
// value road, gestures with their undo steps and keyboard control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TestKnob.h"
#include "ViewManFixture.h"
#include "module/params_Info.h"
#include "support/LogCapture.h"
#include "view/QV_ValueMenu.h"
#include "view/QV_ValueTaper.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_View_Interface.h"

namespace {

params_Info makeParam(int32_t kind, float lo, float hi, float taper)
{
    params_Info p;
    initParamInfo(&p, "P", "Param", kind, lo, hi, lo);
    p.aux = taper;
    return p;
}

// ---------------------------------------------------------------------------
// Taper mapping
// ---------------------------------------------------------------------------

TEST(ValueTaper, LinearTaperIsIdentityRoundedToTwoDecimalsBothWays)
{
    // With taper 0.5 the curve is a straight line, so both directions return the input rounded to
    // hundredths: 1.234 drops to 1.23, 1.235001 rises to 1.24 and its negative to -1.24, so the
    // sign is kept, and 9.999 becomes 10.0.
    const params_Info p = makeParam(k_float, -10.0f, 10.0f, 0.5f);
    const struct
    {
        float in, out;
    } cases[] = {{0.0f, 0.0f},         {1.234f, 1.23f}, {1.235001f, 1.24f},
                 {-1.235001f, -1.24f}, {9.999f, 10.0f}, {-10.0f, -10.0f}};
    for (const auto& c : cases) {
        // Each input is checked in both directions and streamed into the failure message, so a
        // failing case names itself.
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, c.in), c.out) << c.in;
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToPosition, c.in), c.out) << c.in;
    }
}

TEST(ValueTaper, EmptyRangeGivesMinimumAndNoRecordPassesThrough)
{
    // Minimum and maximum are both 3, so there is no span to map across; either direction yields
    // the minimum for any input, even inputs outside the range such as 7 and -7.
    const params_Info p = makeParam(k_float, 3.0f, 3.0f, 0.2f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 7.0f), 3.0f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToPosition, -7.0f), 3.0f);
    // Without a parameter record the input comes back unchanged and unrounded: 1.2345 keeps all
    // four decimals.
    EXPECT_FLOAT_EQ(qvMapTaper(nullptr, k_taperToValue, 1.2345f), 1.2345f);
}

TEST(ValueTaper, IntegerKindsRoundHalvesUp)
{
    // k_paramRef is checked alongside k_int. Halves round up, not away from zero: 2.5 gives 3 but
    // -2.5 gives -2, as floor(x + 0.5) would.
    for (int32_t kind : {k_int, k_paramRef}) {
        const params_Info p = makeParam(kind, -10.0f, 10.0f, 0.5f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 2.5f), 3.0f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 2.51f), 3.0f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 2.49f), 2.0f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, -2.5f), -2.0f);
    }
}

TEST(ValueTaper, TaperPutsItsShareOfTheRangeAtMidTravel)
{
    // The range 100 to 500 is 400 wide with its centre at 300, so taper 0.25 puts 100 + 0.25 x 400
    // = 200 at the centre.
    const params_Info p = makeParam(k_float, 100.0f, 500.0f, 0.25f);
    // Mid-travel (300) gives min + 0.25 x range, and back.
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 300.0f), 200.0f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToPosition, 200.0f), 300.0f);
    // The ends stay put.
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 500.0f), 500.0f);
}

TEST(ValueTaper, DirectionsAreInverseForPositiveAndNegativeTapers)
{
    // Tapers on both sides of 0.5 and negative ones are each round-tripped at seventeen points
    // from 0 to 1000. The step 62.5 is exact in binary floating point, so the loop lands on 1000
    // exactly.
    for (float taper : {0.1f, 0.25f, 0.7f, 0.9f, -0.2f, -0.5f, -0.8f}) {
        const params_Info p = makeParam(k_float, 0.0f, 1000.0f, taper);
        for (float x = 0.0f; x <= 1000.0f; x += 62.5f) {
            const float v = qvMapTaper(&p, k_taperToValue, x);
            // Two-decimal rounding on each way: allow for what a slope can
            // make of a hundredth.
            EXPECT_NEAR(qvMapTaper(&p, k_taperToPosition, v), x, 1.0f) << "taper " << taper << " at " << x;
        }
    }
}

TEST(ValueTaper, NegativeTaperIsSymmetricAroundTheMiddle)
{
    // A negative taper bends the two halves in opposite ways. The middle 50 maps to itself, and
    // the points 25 above and below it land equally far from 50. The 0.011 allowance is a
    // hundredth of rounding plus float slack.
    const params_Info p = makeParam(k_float, 0.0f, 100.0f, -0.25f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 50.0f), 50.0f);
    const float above = qvMapTaper(&p, k_taperToValue, 75.0f);
    const float below = qvMapTaper(&p, k_taperToValue, 25.0f);
    EXPECT_NEAR(above - 50.0f, 50.0f - below, 0.011f);
    // A bent curve: the quarter point is not where a line would put it.
    EXPECT_GT(std::fabs(above - 75.0f), 1.0f);
}

TEST(ValueTaper, DegenerateTapersStayFinite)
{
    // Taper 0 towards the value and taper +-1 towards the position divide by
    // zero in the plain formula; the ends are 0/0.
    const struct
    {
        // The list mixes the cases the overall comment warns of with ordinary ones (taper 1
        // towards the value, 0 towards the position), negative zero, and tapers outside -1..1 such
        // as 4 and -3.
        float taper;
        int32_t direction;
    } cases[] = {{0.0f, k_taperToValue}, {1.0f, k_taperToPosition}, {-1.0f, k_taperToPosition},
                 {1.0f, k_taperToValue}, {0.0f, k_taperToPosition}, {-0.0f, k_taperToValue},
                 {4.0f, k_taperToValue}, {-3.0f, k_taperToPosition}};
    for (const auto& c : cases) {
        const params_Info p = makeParam(k_float, -5.0f, 5.0f, c.taper);
        // The inputs cover both ends, the middle, the quarter points and two points outside the
        // range, -7 and 9, so out-of-range inputs must also come out finite.
        for (float x : {-5.0f, -2.5f, 0.0f, 2.5f, 5.0f, -7.0f, 9.0f}) {
            const float v = qvMapTaper(&p, c.direction, x);
            EXPECT_TRUE(std::isfinite(v)) << "taper " << c.taper << " dir " << c.direction << " at " << x;
        }
        // Whatever the taper or direction, each end of the range must map to itself exactly.
        EXPECT_FLOAT_EQ(qvMapTaper(&p, c.direction, -5.0f), -5.0f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, c.direction, 5.0f), 5.0f);
    }
    // The limit of taper 0: everything below the top falls to the minimum.
    const params_Info zero = makeParam(k_float, 0.0f, 10.0f, 0.0f);
    // With taper 0 over 0 to 10, an input of 9, just below the top, still falls to the minimum 0.
    EXPECT_FLOAT_EQ(qvMapTaper(&zero, k_taperToValue, 9.0f), 0.0f);
    // A NaN input must come out as neither NaN nor infinity.
    EXPECT_TRUE(std::isfinite(qvMapTaper(&zero, k_taperToValue, NAN)));
}

// ---------------------------------------------------------------------------
// Typed value names
// ---------------------------------------------------------------------------

TEST(ValueMenu, BestMatchPrefersTheEarliestSmallestScore)
{
    // Each table in this file ends with an entry whose label is empty.
    static const QV_ValueMenuEntry entries[] = {{0, "Sine"}, {1, "Saw"}, {2, "Square"}, {-1, ""}};
    QV_ValueMenu menu("Waves", entries);
    EXPECT_STREQ(menu.getName(), "Waves");
    const struct
    {
        const char* typed;
        const char* label; // null: no match
    } cases[] = {{"sq", "Square"}, {"s", "Sine"}, {"SQR", "Square"}, {"sw", "Saw"},
                 {"x", nullptr},   {"", nullptr}, {"sinx", nullptr}};
    for (const auto& c : cases) {
        const QV_ValueMenuEntry* e = menu.findBestMatch(c.typed);
        if (!c.label) {
            EXPECT_EQ(e, nullptr) << c.typed;
        } else {
            ASSERT_NE(e, nullptr) << c.typed;
            EXPECT_STREQ(e->label, c.label) << c.typed;
        }
    }
}

TEST(ValueMenu, SteppingSkipsHeadingsAndStopsAtTheEnds)
{
    // The entry with value -1 and label "Heading" sits between Off and On, and stepping must pass
    // over it.
    static const QV_ValueMenuEntry entries[] = {{0, "Off"}, {-1, "Heading"}, {1, "On"}, {-1, ""}};
    QV_ValueMenu menu("Steps", entries);
    const struct
    {
        bool next;
        int32_t from;
        const char* label; // null: none
    } cases[] = {
        {true, 0, "On"},    {false, 1, "Off"},   {true, 1, nullptr}, {false, 0, nullptr},
        {true, 7, nullptr}, {false, 7, nullptr}, {true, -1, "On"}, // a heading's value steps from the heading
    };
    for (const auto& c : cases) {
        const QV_ValueMenuEntry* e = c.next ? menu.getNextEntry(c.from) : menu.getPreviousEntry(c.from);
        if (!c.label) {
            EXPECT_EQ(e, nullptr) << c.next << " " << c.from;
        } else {
            ASSERT_NE(e, nullptr) << c.next << " " << c.from;
            EXPECT_STREQ(e->label, c.label) << c.next << " " << c.from;
        }
    }
}

TEST(ValueMenu, RegistryIsEmptyUntilARootIsSet)
{
    // No root has been set yet in this test, so a lookup by name finds nothing.
    EXPECT_EQ(findValueMenu("ModulationMenu"), nullptr);
    static const QV_ValueMenuEntry entries[] = {{0, "LFO"}, {-1, ""}};
    QV_ValueMenu root("Other", entries);
    QV_ValueMenu modulation("ModulationMenu", entries);
    // The menu looked up is a child of the root, so the search reaches children and not only the
    // root itself.
    root.addChild(&modulation);
    QV_ValueMenu::setRegistryRoot(&root);
    EXPECT_EQ(findValueMenu("ModulationMenu"), &modulation);
    EXPECT_EQ(findValueMenu("Missing"), nullptr);
    // Clearing the root and detaching the child return the registry to empty. The menus are locals
    // that go away when the test ends, so this keeps later lookups from reaching them.
    QV_ValueMenu::setRegistryRoot(nullptr);
    modulation.detach();
    EXPECT_EQ(findValueMenu("ModulationMenu"), nullptr);
}

TEST(ValueMenu, LongLabelsMatchAndAMenuWithoutEntriesFindsNothing)
{
    // The {} initialiser zeroes both entries, so entries[1] has an empty label and ends the table.
    // entries[0] gets 31 characters with 'b' first and 'z' last, so "bz" has to match across the
    // whole label.
    static QV_ValueMenuEntry entries[2] = {};
    entries[0].value = 1;
    std::memset(entries[0].label, 'a', 31);
    entries[0].label[0] = 'b';
    entries[0].label[30] = 'z';
    QV_ValueMenu menu("Long", entries);
    EXPECT_NE(menu.findBestMatch("bz"), nullptr); // score 30
    // A menu given a null table has no entries and finds nothing.
    QV_ValueMenu none("None", nullptr);
    EXPECT_EQ(none.findBestMatch("b"), nullptr);
}

// ---------------------------------------------------------------------------
// Ports and the value road
// ---------------------------------------------------------------------------

class ControlValues : public qv_test::ViewManFixture
{
protected:
    void SetUp() override
    {
        // Edit mode is cleared on the root before the knob is made. The knob sits at 100,100 and
        // is 40 x 40; later tests rely on this for hit points such as 110,110 and for the lock
        // geometry.
        ViewManFixture::SetUp();
        root()->controlFlags &= ~k_ctrlEditMode;
        knob = new qv_test::TestKnob(viewMan, QV_Rect{100, 100, 40, 40});
        adopt(knob);
        knob->visible = true;
    }
    params_Info* param(const char* shortName)
    {
        // Both helpers resolve short names in module TMod of the fake plug-in. The record returned
        // is the same one the knob reads, so tests that change its flags, aux or range restore
        // them afterwards.
        return fake->getParameterInfo(fake->indexOf("TMod", shortName), false);
    }
    int32_t index(const char* shortName) { return fake->indexOf("TMod", shortName); }

    qv_test::TestKnob* knob = nullptr;
};

TEST_F(ControlValues, WrongParameterTypeLeavesThePortUnbound)
{
    // The refusal goes to the log; the host's standard output is not ours.
    qv_test::LogCapture log;
    // Standard output is captured to prove that the refusal prints nothing there.
    testing::internal::CaptureStdout();
    knob->connectParameterPort(2, param("Int1"));
    const std::string out = testing::internal::GetCapturedStdout();
    // Int1 is the wrong type for port 2. The port stays unbound, the message goes to the log only,
    // and no connect call reaches the fake.
    EXPECT_EQ(knob->getParamInfo(2), nullptr);
    EXPECT_TRUE(log.has("trying to connect wrong parameter type!")) << log.text();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fake->connectCalls.empty());
}

TEST_F(ControlValues, BindingRegistersTakesTheValueAndAFormatterForFloats)
{
    // The value is stored on the fake before binding, so reading 0.75 back proves that binding
    // takes the parameter's current value.
    fake->setFloatSilently(index("Flt"), 0.75f);
    knob->connectParameterPort(0, param("Flt"));
    knob->connectParameterPort(1, param("Int2"));
    ASSERT_EQ(knob->getParamInfo(0), param("Flt"));
    EXPECT_FLOAT_EQ(knob->getValue(0), 0.75f);
    // Only the float parameter gets a formatter, named "generic"; the integer on port 1 gets none.
    ASSERT_NE(knob->getPort(0)->formatter, nullptr);
    EXPECT_STREQ(knob->getPort(0)->formatter->getName(), "generic");
    EXPECT_EQ(knob->getPort(1)->formatter, nullptr);
    // Each bind makes one connect call carrying the parameter's index, two in all here.
    ASSERT_EQ(fake->connectCalls.size(), 2u);
    EXPECT_EQ(fake->connectCalls[0].index, index("Flt"));
    EXPECT_TRUE(fake->connectCalls[0].connect);

    // Unbinding disconnects from the plug-in.
    knob->connectParameterPort(0, nullptr);
    EXPECT_EQ(knob->getParamInfo(0), nullptr);
    // An unbind shows up as a connect call with index -1 and connect false.
    EXPECT_EQ(fake->connectCalls.back().index, -1);
    EXPECT_FALSE(fake->connectCalls.back().connect);
}

TEST_F(ControlValues, TheLabelNamesTheLowestBoundPort)
{
    ASSERT_NE(knob->addLabel(3 << 8), nullptr);
    // The label follows the lowest-numbered bound port. Binding port 1 names it Table, then
    // binding port 0 takes it over with Level.
    knob->connectParameterPort(1, param("Tbl"));
    EXPECT_STREQ(knob->getLabelText(), "Table");
    knob->connectParameterPort(0, param("Flt"));
    EXPECT_STREQ(knob->getLabelText(), "Level");
    // A higher port bound later leaves the label alone.
    knob->connectParameterPort(1, param("Int2"));
    EXPECT_STREQ(knob->getLabelText(), "Level");
}

TEST_F(ControlValues, RebindingLeavesTheOldParametersConnections)
{
    auto connected = [this](const char* shortName) {
        // Scans every connection slot of the named parameter for port 0 of the knob.
        for (int32_t k = 0; k < QV_View_Interface::CONNECTIONS_PER_PARAMETER; ++k)
            if (fake->getConnection(index(shortName), k) == knob->getPort(0)) return true;
        return false;
    };
    knob->connectParameterPort(0, param("Flt"));
    EXPECT_TRUE(connected("Flt"));
    // Rebinding port 0 to Tbl drops the port from Flt's slots, and binding it to Mtr then drops it
    // from Tbl's.
    knob->connectParameterPort(0, param("Tbl"));
    EXPECT_TRUE(connected("Tbl"));
    EXPECT_FALSE(connected("Flt"));
    knob->connectParameterPort(0, param("Mtr"));
    EXPECT_FALSE(connected("Tbl"));
    // The old parameter's changes no longer reach the port.
    const float v = 0.9f;
    // shown[0] is marked with -1, so any update that reached the port would overwrite it; it must
    // still read -1 after Flt changes.
    knob->shown[0] = -1;
    fake->extern_setParameter(index("Flt"), &v, false);
    EXPECT_FLOAT_EQ(knob->shown[0], -1);
}

TEST_F(ControlValues, MeterPortIsBoundWithoutRegisteringAndShowsItsValue)
{
    // A meter parameter is bound without any connect call, yet the port still shows the value
    // stored beforehand.
    fake->setFloatSilently(index("Mtr"), 0.4f);
    knob->connectParameterPort(1, param("Mtr"));
    EXPECT_EQ(knob->getParamInfo(1), param("Mtr"));
    EXPECT_TRUE(fake->connectCalls.empty());
    EXPECT_FLOAT_EQ(knob->shown[1], 0.4f);
}

TEST_F(ControlValues, UserEditSendsTheMappedValueAndKeepsTheRawPosition)
{
    params_Info* flt = param("Flt");
    const struct
    {
        const char* shortName;
        float taper;
        float position;
        float sent;
        float portValue;
    } cases[] = {
        {"Int2", 0.5f, 1.5f, 2.0f, 2.0f},    // integers round halves up
        {"Flt", 0.25f, 0.5f, 0.25f, 0.25f},  // the taper's share at mid-travel
        {"Flt", 0.5f, 0.123f, 0.12f, 0.12f}, // two decimals
        {"Tbl", 0.5f, 0.456f, 0.46f, 0.46f},
    };
    for (const auto& c : cases) {
        params_Info* p = param(c.shortName);
        p->aux = c.taper;
        knob->connectParameterPort(0, p);
        fake->clearRecords();
        // The position is passed by pointer. Exactly one set call must go out, under the
        // parameter's ParamID and carrying the mapped value.
        knob->changeParameterValue(0, &c.position);
        ASSERT_EQ(fake->setCalls.size(), 1u) << c.shortName;
        EXPECT_EQ(fake->setCalls[0].index, p->ParamID);
        EXPECT_FLOAT_EQ(fake->setCalls[0].asFloat(), c.sent) << c.shortName << " " << c.position;
        // The port is then set from the raw position, mapped once more.
        EXPECT_FLOAT_EQ(knob->shown[0], c.position) << c.shortName;
        EXPECT_FLOAT_EQ(knob->getValue(0), c.portValue) << c.shortName;
        // Unbinding and restoring aux to 0.5 reset each case, so the next one binds afresh.
        knob->connectParameterPort(0, nullptr);
        p->aux = 0.5f;
    }
    (void)flt;
}

TEST_F(ControlValues, UserEditShowsTheValueTextInFeedbackRecordZero)
{
    knob->connectParameterPort(0, param("Flt"));
    // Feedback record 0 takes the port's label as tag, non-empty value text, the parameter's
    // module as source, and value 1.
    QV_FeedbackRecord* fb = viewMan->getFeedbackRecord(0);
    const float v = 0.3f;
    knob->changeParameterValue(0, &v);
    EXPECT_STREQ(fb->tag, "Level");
    EXPECT_NE(fb->text[0], 0);
    EXPECT_EQ(fb->source, fake->getModuleInfo(param("Flt")->moduleID));
    EXPECT_EQ(fb->value, 1);

    // Not while a refresh of every display is pending.
    fb->tag[0] = 0;
    viewMan->requestRefreshAll();
    knob->changeParameterValue(0, &v);
    EXPECT_STREQ(fb->tag, "");
}

TEST_F(ControlValues, ComplexValuesAreSentUnchangedAndUnboundPortsSendNothing)
{
    knob->connectParameterPort(0, param("Cplx"));
    fake->clearRecords();
    uint8_t block[64];
    // The 64 bytes get a pattern of i x 3, and the first 8 must reach the fake byte for byte.
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i * 3);
    knob->changeParameterValue(0, block);
    ASSERT_EQ(fake->setCalls.size(), 1u);
    EXPECT_EQ(0, std::memcmp(fake->setCalls[0].bytes.data(), block, 8));

    fake->clearRecords();
    const float v = 0.5f;
    // Port 1 is unbound, so nothing is sent, but the port still shows the position.
    knob->changeParameterValue(1, &v);
    EXPECT_TRUE(fake->setCalls.empty());
    EXPECT_FLOAT_EQ(knob->shown[1], 0.5f);
}

TEST_F(ControlValues, PortIndexOutOfRangeIsLogged)
{
    qv_test::LogCapture log;
    // Indices 3, 7 and -1 are outside the ports. The getters return zero or null, and each of the
    // four named here logs its own name and index; getPortData(3) need only return null.
    EXPECT_EQ(knob->getValue(3), 0.0f);
    EXPECT_EQ(knob->getMinValue(7), 0.0f);
    EXPECT_EQ(knob->getMaxValue(3), 0.0f);
    EXPECT_EQ(knob->getParamInfo(-1), nullptr);
    EXPECT_EQ(knob->getPortData(3), nullptr);
    for (const char* line :
         {"QV_ViewControl::getValue( 3 ) exceeds port in", "QV_ViewControl::getMinValue( 7 ) exceeds port in",
          "QV_ViewControl::getMaxValue( 3 ) exceeds port in", "QV_ViewControl::getParamInfo( -1 ) exceeds port in"}) {
        EXPECT_TRUE(log.has(line)) << line;
    }
    // Unbound ports answer the unit range.
    EXPECT_EQ(knob->getMinValue(0), 0.0f);
    EXPECT_EQ(knob->getMaxValue(0), 1.0f);
}

TEST_F(ControlValues, PortOffsetMessageMovesMatchingPorts)
{
    // The message names Int1's index with offset 1. The port bound to Int1 moves on to Int2,
    // records offset 1 and takes Int2's value of 2. Port 1, bound to Flt, does not match and stays
    // put.
    knob->connectParameterPort(0, param("Int1"));
    knob->connectParameterPort(1, param("Flt"));
    fake->setFloatSilently(index("Int2"), 2.0f);
    int32_t offset = 1;
    knob->receiveMessage(nullptr, k_msgPortOffset, index("Int1"), &offset);
    EXPECT_EQ(knob->getParamInfo(0), param("Int2"));
    EXPECT_EQ(knob->getPort(0)->parameterOffset, 1);
    EXPECT_FLOAT_EQ(knob->getValue(0), 2.0f);
    EXPECT_EQ(knob->getParamInfo(1), param("Flt"));
    // The same offset again changes nothing.
    fake->clearRecords();
    // Sending the same offset a second time must make no connect call.
    knob->receiveMessage(nullptr, k_msgPortOffset, index("Int1"), &offset);
    EXPECT_TRUE(fake->connectCalls.empty());
}

// ---------------------------------------------------------------------------
// Gestures
// ---------------------------------------------------------------------------

TEST_F(ControlValues, MouseGestureBracketsAutomatableParameters)
{
    knob->connectParameterPort(0, param("Flt")); // automatable
    knob->connectParameterPort(1, param("Tbl")); // not
    fake->clearRecords();
    // The press at 110,110 lies inside the knob and the drag moves it 0.2 up. Only Flt gets a
    // begin and an end touch, none for Tbl, and set calls reach Flt in between.
    EXPECT_TRUE(knob->beginMouseChange(QV_Point{110, 110}, 0));
    EXPECT_TRUE(knob->mouseChangeActive);
    knob->trackMouseDrag(QV_Point{110, 109.8f}, 0);
    knob->trackMouseUp(QV_Point{110, 109.8f}, 0);
    EXPECT_FALSE(knob->mouseChangeActive);
    ASSERT_EQ(fake->touchCalls.size(), 2u);
    EXPECT_EQ(fake->touchCalls[0].index, index("Flt"));
    EXPECT_TRUE(fake->touchCalls[0].begin);
    EXPECT_FALSE(fake->touchCalls[1].begin);
    ASSERT_FALSE(fake->setCallsOf(index("Flt")).empty());

    // A control that does not take the press closes the gesture at once.
    knob->takesMouse = false;
    fake->clearRecords();
    // A refused press returns false and leaves no active gesture, yet a begin and end pair still
    // goes out, so the gesture is closed at once.
    EXPECT_FALSE(knob->beginMouseChange(QV_Point{110, 110}, 0));
    EXPECT_FALSE(knob->mouseChangeActive);
    ASSERT_EQ(fake->touchCalls.size(), 2u);
    EXPECT_FALSE(fake->touchCalls[1].begin);
}

TEST_F(ControlValues, WheelWithoutGesturesChangesTheValueWithoutBrackets)
{
    knob->connectParameterPort(0, param("Flt"));
    // With gestures off, a wheel turn still sets the value but sends no touch calls, and
    // endParameterEdit clears wheelChangeActive.
    knob->gestures = false;
    fake->clearRecords();
    knob->beginWheelChange();
    knob->mouseWheel(1, 0);
    knob->endParameterEdit();
    EXPECT_TRUE(fake->touchCalls.empty());
    EXPECT_FALSE(fake->setCallsOf(index("Flt")).empty());
    EXPECT_FALSE(knob->wheelChangeActive);
}

// ---------------------------------------------------------------------------
// Undo steps of gestures
// ---------------------------------------------------------------------------

int32_t historySize(QV_ViewMan* vm)
{
    // Counts undo steps by walking undoHistory through nextSibling; an empty history gives 0.
    int32_t n = 0;
    for (QV_Tree* t = vm->undoHistory; t; t = t->nextSibling) ++n;
    return n;
}

TEST_F(ControlValues, MouseGestureRecordsTheStepItsParameterAsksFor)
{
    // These bits are ORed onto Flt's own flags. With neither, the gesture records "Change
    // Parameter"; with k_wholeState it records "preset"; with k_noUndo it records nothing. Every
    // case still sends a touch pair.
    constexpr uint32_t k_wholeState = 0x40000000;
    constexpr uint32_t k_noUndo = 0x20000000;
    const struct
    {
        uint32_t extraFlags;
        const char* step; // null: none
        bool touched;
    } cases[] = {
        {0, "Change Parameter", true},
        {k_wholeState, "preset", true},
        {k_noUndo, nullptr, true},
    };
    params_Info* p = param("Flt");
    const uint32_t original = p->flags;
    for (const auto& c : cases) {
        // Undo is flushed before each case so the history counts only this gesture, and it is read
        // only after validateUndo.
        viewMan->flushUndo();
        p->flags = original | c.extraFlags;
        knob->connectParameterPort(0, p);
        fake->clearRecords();
        ASSERT_TRUE(knob->beginMouseChange(QV_Point{110, 110}, 0));
        knob->trackMouseDrag(QV_Point{110, 109.7f}, 0);
        knob->trackMouseUp(QV_Point{110, 109.7f}, 0);
        viewMan->validateUndo();
        if (c.step) {
            ASSERT_EQ(historySize(viewMan), 1) << c.step;
            EXPECT_STREQ(viewMan->undoHistory->getName(), c.step);
        } else {
            EXPECT_EQ(historySize(viewMan), 0);
        }
        // Automatable parameters get a begin and an end.
        ASSERT_EQ(fake->touchCalls.size(), 2u);
        EXPECT_TRUE(fake->touchCalls[0].begin);
        EXPECT_FALSE(fake->touchCalls[1].begin);
        EXPECT_EQ(viewMan->openUndoStep, nullptr);
    }
    p->flags = original;

    // A whole-state step is taken once, not once per port.
    p->flags = original | k_wholeState;
    // Both ports now share the k_wholeState record. The press must read state from the fake once,
    // not once per port, and the open step must have no children. Mouse up then closes the gesture
    // before the flags are restored.
    knob->connectParameterPort(1, p);
    viewMan->flushUndo();
    fake->clearRecords();
    knob->beginMouseChange(QV_Point{110, 110}, 0);
    EXPECT_EQ(fake->stateGets, 1);
    ASSERT_NE(viewMan->openUndoStep, nullptr);
    EXPECT_EQ(viewMan->openUndoStep->firstChild, nullptr);
    knob->trackMouseUp(QV_Point{110, 110}, 0);
    p->flags = original;
}

TEST_F(ControlValues, KnobDraggedBackToItsStartLeavesNoStep)
{
    knob->connectParameterPort(0, param("Flt"));
    ASSERT_TRUE(knob->beginMouseChange(QV_Point{110, 110}, 0));
    knob->trackMouseDrag(QV_Point{110, 109.7f}, 0);
    // The drag goes away and back to the start. Set calls still went out, but no undo step is
    // left, because the value ends where it began.
    knob->trackMouseDrag(QV_Point{110, 110}, 0);
    knob->trackMouseUp(QV_Point{110, 110}, 0);
    EXPECT_EQ(historySize(viewMan), 0);
    EXPECT_FALSE(fake->setCallsOf(index("Flt")).empty());
}

TEST_F(ControlValues, WheelGestureIsOneStepEndedByTheIdleCountdown)
{
    knob->connectParameterPort(0, param("Flt"));
    fake->clearRecords();
    // Three turns with 5 idle ticks between them stay one gesture: a single touch begin and a step
    // still open. Another 21 ticks after the last 5, 26 in all, end it.
    for (int i = 0; i < 3; ++i) {
        viewMan->handleMouseWheel(QV_Point{110, 110}, 0, 1);
        tickIdle(5);
    }
    EXPECT_EQ(knob->wheels, 3);
    ASSERT_EQ(fake->touchCalls.size(), 1u);
    EXPECT_NE(viewMan->openUndoStep, nullptr);
    tickIdle(21);
    ASSERT_EQ(fake->touchCalls.size(), 2u);
    EXPECT_FALSE(fake->touchCalls[1].begin);
    EXPECT_EQ(viewMan->openUndoStep, nullptr);
    ASSERT_EQ(historySize(viewMan), 1);
    EXPECT_STREQ(viewMan->undoHistory->getName(), "Wheel Parameter");
    // One undo takes back all three turns.
    fake->setFloatSilently(index("Flt"), 0.8f);
    viewMan->undo();
    EXPECT_NEAR(fake->floatValue(index("Flt")), 0.5f, 1e-6f);
}

TEST_F(ControlValues, WheelLeavingTheControlEndsItsStep)
{
    knob->connectParameterPort(0, param("Flt"));
    viewMan->handleMouseWheel(QV_Point{110, 110}, 0, 1);
    viewMan->handleMouseWheel(QV_Point{110, 110}, 0, 1);
    // Point 300,300 lies outside the knob's 100 to 140 span. This third turn clears the wheel
    // control and closes the one step, and the knob never counts it.
    viewMan->handleMouseWheel(QV_Point{300, 300}, 0, 1);
    EXPECT_EQ(viewMan->wheelGestureControl, nullptr);
    EXPECT_EQ(historySize(viewMan), 1);
    EXPECT_EQ(knob->wheels, 2);
}

// ---------------------------------------------------------------------------
// Keyboard control
// ---------------------------------------------------------------------------

class KeyControl : public ControlValues
{
protected:
    void SetUp() override
    {
        ControlValues::SetUp();
        // Key control is switched on for every test in this group. sent() gives the last value
        // set, or -1 when none was set.
        viewMan->setKeyControlEnabled(true);
    }
    float sent() const { return fake->setCalls.empty() ? -1.0f : fake->setCalls.back().asFloat(); }
    void typeKeys(const char* keys)
    {
        // Each character goes to the knob as a key-down with no modifiers.
        for (const char* k = keys; *k; ++k) knob->handleKeyDown(*k, 0);
    }
};

TEST_F(KeyControl, TypedDigitsAndEnterSetTheValue)
{
    params_Info* p = param("Int2");
    // Int2's maximum is raised to 100 and later set back to 2. Digits show in feedback record 0
    // under the tag "Number" but send nothing until Enter (13).
    p->maxValue = 100;
    knob->connectParameterPort(0, p);
    fake->clearRecords();
    typeKeys("12");
    EXPECT_TRUE(fake->setCalls.empty());
    EXPECT_STREQ(viewMan->getFeedbackRecord(0)->tag, "Number");
    EXPECT_STREQ(viewMan->getFeedbackRecord(0)->text, "12");
    EXPECT_TRUE(knob->handleKeyDown(13, 0));
    EXPECT_FLOAT_EQ(sent(), 12.0f);

    // Of eleven digits the first ten count; the result is clamped.
    p->maxValue = 2e9f;
    fake->clearRecords();
    typeKeys("12345678901");
    EXPECT_STREQ(viewMan->getFeedbackRecord(0)->text, "1234567890");
    // Key 3 commits the typed number just as 13 does.
    knob->handleKeyDown(3, 0);
    EXPECT_FLOAT_EQ(sent(), 1234567890.0f);
    p->maxValue = 100;
    typeKeys("999");
    knob->handleKeyDown(13, 0);
    // The typed 999 is clamped to the maximum of 100.
    EXPECT_FLOAT_EQ(sent(), 100.0f);
    p->maxValue = 2;
}

TEST_F(KeyControl, StepKeysMoveAndClampTheValue)
{
    params_Info* flt = param("Flt");
    flt->maxValue = 100;
    knob->connectParameterPort(0, flt);
    const struct
    {
        int32_t key;
        int32_t modifiers;
        float start;
        float expected;
    } cases[] = {
        {'+', 0, 50, 51},
        {'s', 0, 50, 51},
        {'-', 0, 50, 49},
        {'a', k_modControl, 50, 40},
        {'+', k_modShift, 50, 50.01f},
        {'w', 0, 50, 60},
        {'q', 0, 50, 40},
        {'w', k_modShift, 50, 50.01f},
        {'x', 0, 50, 50.01f},
        {'y', 0, 50, 49.99f},
        {'+', k_modControl, 95, 100},
        {'-', k_modControl, 5, 0},
    };
    for (const auto& c : cases) {
        fake->setFloatSilently(index("Flt"), c.start);
        fake->clearRecords();
        EXPECT_TRUE(knob->handleKeyDown(c.key, c.modifiers)) << static_cast<char>(c.key);
        EXPECT_NEAR(sent(), c.expected, 1e-4f) << static_cast<char>(c.key) << " mods " << c.modifiers;
    }
    flt->maxValue = 1;

    // On an integer, shift gives no hundredths: 'x' steps by ten.
    params_Info* integer = param("Int2");
    integer->maxValue = 100;
    knob->connectParameterPort(0, integer);
    fake->setFloatSilently(index("Int2"), 50);
    fake->clearRecords();
    knob->handleKeyDown('x', 0);
    EXPECT_FLOAT_EQ(sent(), 60.0f);
    // Restores the maximum that was raised for this test.
    integer->maxValue = 2;
}

// A value stored as twice the level it applies (an equaliser's output gain)
// is typed and stepped in the level shown: typing what the text reads gives
// the value back, and a step moves the shown level by one.
TEST_F(KeyControl, DoubledDecibelsAreTypedAndSteppedInTheLevelShown)
{
    params_Info* flt = param("Flt");
    // A copy of the record is kept and written back at the end. The stored range of -36 to 36
    // shows as -18 to 18 dB, so typing 6.5 sends 13 and the feedback reads 6.50.
    const params_Info saved = *flt;
    flt->flags |= k_doubledDecibels;
    flt->minValue = -36;
    flt->maxValue = 36;
    knob->connectParameterPort(0, flt);
    fake->clearRecords();
    typeKeys("6.5");
    knob->handleKeyDown(13, 0);
    EXPECT_FLOAT_EQ(sent(), 13.0f);
    EXPECT_STREQ(viewMan->getFeedbackRecord(0)->text, "6.50") << "what was typed reads back";
    typeKeys("20");
    knob->handleKeyDown(13, 0);
    EXPECT_FLOAT_EQ(sent(), 36.0f) << "20 dB lies beyond the 18 dB the value reaches";
    const struct
    {
        int32_t key;
        int32_t modifiers;
        float expected;
    } steps[] = {{'+', 0, 2}, {'-', k_modControl, -20}, {'x', 0, 0.02f}};
    for (const auto& c : steps) {
        fake->setFloatSilently(index("Flt"), 0);
        fake->clearRecords();
        knob->handleKeyDown(c.key, c.modifiers);
        EXPECT_NEAR(sent(), c.expected, 1e-4f) << static_cast<char>(c.key);
    }
    *flt = saved;
}

TEST_F(KeyControl, OnlyOpenParametersTakeKeysAndTheFocus)
{
    knob->connectParameterPort(0, param("Flt"));
    EXPECT_TRUE(knob->acceptsKeyFocus());
    // Flt takes the focus, but 'z' is not a key it handles, so it returns false.
    EXPECT_FALSE(knob->handleKeyDown('z', 0));
    // Display-only parameters, other kinds and a switched-off preference refuse.
    param("Flt")->flags |= k_displayOnly;
    EXPECT_FALSE(knob->acceptsKeyFocus());
    EXPECT_FALSE(knob->handleKeyDown('+', 0));
    param("Flt")->flags &= ~k_displayOnly;
    knob->connectParameterPort(0, param("Tbl"));
    // A table parameter refuses the focus even with key control on.
    EXPECT_FALSE(knob->acceptsKeyFocus());
    knob->connectParameterPort(0, param("Flt"));
    viewMan->setKeyControlEnabled(false);
    EXPECT_FALSE(knob->acceptsKeyFocus());
    EXPECT_FALSE(knob->handleKeyDown('+', 0));
}

TEST_F(KeyControl, TypedNamesPickAnEntryOfTheValueMenu)
{
    // Here the table ends with {0, ""} instead of -1.
    static const QV_ValueMenuEntry entries[] = {{0, "Sine"}, {1, "Saw"}, {2, "Square"}, {0, ""}};
    QV_ValueMenu menu("Waves", entries);
    knob->menu = &menu;
    knob->connectParameterPort(0, param("Int2"));
    fake->clearRecords();
    typeKeys("sq");
    EXPECT_STREQ(viewMan->getFeedbackRecord(0)->tag, "Value");
    EXPECT_STREQ(viewMan->getFeedbackRecord(0)->text, "Square");
    // Typed letters pick the best menu match, shown under the tag "Value", and Enter sends that
    // entry's value, 2 for Square.
    EXPECT_TRUE(knob->handleKeyDown(13, 0));
    EXPECT_FLOAT_EQ(sent(), 2.0f);

    // A character that matches nothing after earlier text starts afresh.
    typeKeys("sq");
    knob->handleKeyDown('s', 0); // "sqs" matches nothing: "s" alone is tried
    EXPECT_STREQ(viewMan->getFeedbackRecord(0)->text, "Sine");
    knob->handleKeyDown(13, 0);
    EXPECT_FLOAT_EQ(sent(), 0.0f);
    typeKeys("z");
    // When nothing matches, the feedback shows "?!?". Enter is still taken, but nothing is sent.
    EXPECT_STREQ(viewMan->getFeedbackRecord(0)->text, "?!?");
    fake->clearRecords();
    EXPECT_TRUE(knob->handleKeyDown(13, 0));
    EXPECT_TRUE(fake->setCalls.empty());
    knob->menu = nullptr;
}

// ---------------------------------------------------------------------------
// Reassigning, the lock indicator and the focus frame
// ---------------------------------------------------------------------------

TEST_F(ControlValues, ReassignFindsTheSameShortNameInAnotherModule)
{
    knob->connectParameterPort(0, param("Int2"));
    qv_test::LogCapture log;
    // The knob is reassigned to Int2's own module. The log names port 0 and TMod:Mode, and the
    // port keeps the same record.
    knob->reassignPort(fake->getParameterInfo(index("Int2"), false)->moduleID, false);
    const std::string out = log.text();
    EXPECT_NE(out.find("port 0 reassigned to TMod:Mode"), std::string::npos) << out;
    EXPECT_EQ(knob->getParamInfo(0), param("Int2"));
    // A module without that short name leaves the port as it was.
    log.clear();
    // Module 0 has no parameter with that short name, so nothing is logged and the port keeps its
    // binding.
    knob->reassignPort(0, false);
    EXPECT_FALSE(log.has("reassigned"));
    EXPECT_EQ(knob->getParamInfo(0), param("Int2"));
}

// A graphic that remembers where it was drawn.
class PlacedGraphic : public QV_Graphic
{
public:
    // No source is given. The graphic is named Lock so that findGraphic locates it, reports a
    // fixed size, and keeps each rectangle and the last opacity it was drawn with.
    PlacedGraphic(float w, float h) : QV_Graphic(nullptr, 0)
    {
        setName("Lock");
        width = w;
        height = h;
    }
    float getWidth() override { return width; }
    float getHeight() override { return height; }
    void drawFrame(QV_Context*, const QV_Rect& rect, float, float, float opacity, QV_Colour*, QV_Colour*) override
    {
        drawn.push_back(rect);
        lastOpacity = opacity;
    }
    std::vector<QV_Rect> drawn;
    float lastOpacity = 0;
};

TEST_F(ControlValues, LockIndicatorFitsTheLockGraphicAtTheBottom)
{
    auto* lock = new PlacedGraphic(20, 80);
    viewMan->addGraphic(lock);
    ASSERT_EQ(viewMan->findGraphic("Lock"), lock);
    QV_AGG_Context* ctx = viewMan->createOffscreenContext(QV_Rect{0, 0, 200, 200});
    knob->connectParameterPort(1, param("Flt"));
    knob->drawLockIndicator(ctx);
    EXPECT_TRUE(lock->drawn.empty()); // not locked
    // Only a locked parameter draws the lock. Two calls give two rectangles, and the graphic's
    // user count stays at 1.
    param("Flt")->flags |= k_locked;
    knob->drawLockIndicator(ctx);
    knob->drawLockIndicator(ctx);
    ASSERT_EQ(lock->drawn.size(), 2u);
    // 20 x 80 into 40 x 40: scaled to 10 x 40, centred, on the bottom edge.
    const QV_Rect r = lock->drawn[0];
    EXPECT_FLOAT_EQ(r.width, 10);
    EXPECT_FLOAT_EQ(r.height, 40);
    // x = 100 + (40 - 10) / 2 = 115. The scaled height of 40 fills the control, so y stays at the
    // control's 100.
    EXPECT_FLOAT_EQ(r.x, 115);
    EXPECT_FLOAT_EQ(r.y, 100);
    EXPECT_FLOAT_EQ(lock->lastOpacity, 1.0f);
    EXPECT_EQ(lock->getUserCount(), 1);
    param("Flt")->flags &= ~k_locked;
    delete ctx;
}

TEST_F(ControlValues, FocusFrameIsDrawnOnlyForTheFocusedKeyControl)
{
    // The context covers 0,0 to 200,200, so control coordinates index its pixels directly.
    QV_AGG_Context* ctx = viewMan->createOffscreenContext(QV_Rect{0, 0, 200, 200});
    knob->connectParameterPort(0, param("Flt"));
    viewMan->setFocusControl(knob);
    knob->drawOverlay(ctx);
    EXPECT_FALSE(knob->isFocusDrawn()); // key control off
    viewMan->setKeyControlEnabled(true);
    knob->drawOverlay(ctx);
    EXPECT_TRUE(knob->isFocusDrawn());
    const uint8_t* px = ctx->getPixels();
    const int stride = ctx->getStride();
    // Pixels are 4 bytes with alpha at offset 3, and the stride is multiplied by 4, so it counts
    // pixels. Row 101 at column 120 lies on the knob's top edge, while row 120, column 120 is its
    // centre and must stay transparent.
    EXPECT_GT(px[(101 * stride + 120) * 4 + 3], 0); // on the frame
    EXPECT_EQ(px[(120 * stride + 120) * 4 + 3], 0); // not filled
    delete ctx;
}

} // namespace
