// The value display: value texts and menus, presses, drags, wheel, the
// modulation-target menu and beam, panes, setup text and drawing, driven
// through the headless window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_Display.h"
#include "controls/QV_View_Pane.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "view/QV_ValueMenu.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

using namespace qv_test;

namespace {

// Button code the tests pass to click() for a right-button press; the case table below compares it
// with 1, the plain press.
constexpr uint32_t k_right = 3;

// Counts one message number, as any control of the editor would see it.
class MessageCounter : public QV_ViewControl
{
public:
    // A one-pixel control at the origin, so it never overlaps the displays under test, remembering
    // which message number to count.
    MessageCounter(QV_ViewMan* viewMan, int32_t wanted) : QV_ViewControl(viewMan, {0, 0, 1, 1}), wanted(wanted)
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        // Counts before forwarding, so one broadcast adds exactly one.
        if (message == wanted) ++count;
        // Forwarded to the base so the counter still behaves as an ordinary control of the editor.
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    int32_t wanted;
    int32_t count = 0;
};

// Adds a WMod module of integer parameters for the displays, and three modules of float modulation
// targets (flagged automatable and assignable) for the reference and target-menu tests.
class DisplayTest : public WidgetFixture
{
public:
    // Each row reads module, short name, name, type, minimum, maximum, default, flags and step
    // names. Names3 has three named steps 0..2. Hundred and Forty5 give wide and narrow ranges.
    // Hidden has a step named "#hidden". Ref is a parameter reference whose -1 default means none.
    std::vector<FakeParameter> extraParameters() const override
    {
        // The fixture's own rows are kept first, so the indices of Meter, Plain and the others the
        // tests also bind stay valid.
        std::vector<FakeParameter> rows = WidgetFixture::extraParameters();
        const uint32_t target = k_automatable | k_assignable;
        rows.insert(rows.end(),
                    {
                        {"WMod", "Names3", "Shape", k_int, 0, 2, 0, k_automatable, {"Low", "Mid", "High"}},
                        {"WMod", "Hundred", "Amount", k_int, 0, 99, 10},
                        {"WMod", "Forty5", "Steps45", k_int, 0, 45, 0},
                        {"WMod", "Hidden", "Secret", k_int, 0, 2, 0, k_automatable, {"A", "#hidden", "C"}},
                        {"WMod", "NamesB", "Shape B", k_int, 0, 2, 0, k_automatable, {"Low", "Mid", "High"}},
                        {"WMod", "Ref", "Mod Target", k_paramRef, -1, 1000, -1},
                        {"ModA", "Cut", "Cutoff", k_float, 0, 1, 0.5f, target},
                        {"ModA", "Res", "Resonance", k_float, 0, 1, 0, target},
                        {"ModB", "Pan", "Pan", k_float, 0, 1, 0.5f, target},
                        {"ModC", "Off", "Hidden Target", k_float, 0, 1, 0, target},
                        {"ModC", "Freq", "Frequency", k_float, 20, 20000, 1000, target},
                    });
        return rows;
    }

protected:
    // A Display of 64 x 12 at (100, 100) outside edit mode, bound to a WMod
    // parameter at the value given.
    QV_View_Display* makeDisplay(const char* parameter, float start, QV_Rect bounds = {100, 100, 64, 12})
    {
        // A null result fails the test but returns early, so later lines never dereference it.
        auto* display = dynamic_cast<QV_View_Display*>(addControl("Display", bounds));
        EXPECT_NE(display, nullptr);
        if (!display) return nullptr;
        // Leaving edit mode makes presses reach the value logic instead of the layout editor.
        display->setEditMode(false);
        if (parameter) {
            // Set without a notification, so the starting value leaves no host write, feedback or
            // undo record behind.
            fake->setFloatSilently(param(parameter), start);
            EXPECT_TRUE(bind(display, "integer", parameter));
        }
        // Clears anything recorded while binding, so each test's records start empty.
        clearRecords();
        return display;
    }
    int32_t paramOf(const char* module, const char* shortName) const { return fake->indexOf(module, shortName); }
    std::string shown(QV_View_Display* display)
    {
        // Room for 79 characters plus the terminator, which is enough for any step name or
        // formatted value used here.
        char text[80];
        display->getShownText(text, sizeof text);
        return text;
    }
    // Routed through setParameterFromView, so bound displays and panes get the change just as they
    // would from an outside value change.
    void setHost(const char* parameter, float v) { fake->setParameterFromView(param(parameter), &v); }
    std::vector<std::string> itemTexts() const
    {
        std::vector<std::string> texts;
        // Separators become "-" so whole menus can be compared as one vector of strings.
        for (const auto& e : menus.entries()) texts.push_back(e.separator ? "-" : e.text);
        return texts;
    }
    QV_View_Pane* makePane(const char* paneName, int32_t layers, QV_Rect bounds = {400, 300, 100, 100})
    {
        // Layers are added until the wanted count is reached, so a pane that already has one layer
        // gets only the rest.
        auto* pane = dynamic_cast<QV_View_Pane*>(addControl("Pane", bounds));
        EXPECT_NE(pane, nullptr);
        pane->setName(paneName);
        while (pane->getNumLayers() < layers) pane->addLayer();
        return pane;
    }
};

TEST_F(DisplayTest, IsTheRegisteredDisplayType)
{
    QV_View_Display* display = makeDisplay(nullptr, 0);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->getControlTypeInfo(), &QV_View_Display::typeInfo);
    EXPECT_EQ(std::string(display->getName()), "Display " + std::to_string(display->getInstanceNumber()));
    // Displays hold the wheel, which lets WheelStepsWithinTheRangeInOneUndoStep drive them by
    // scrolling.
    EXPECT_TRUE(display->holdsWheel());
    // The meter and target ports accept floats; the integer port only takes integer parameters.
    EXPECT_TRUE(bind(display, "meter", "Meter"));
    EXPECT_TRUE(bind(display, "target", "Plain"));
    EXPECT_FALSE(bind(display, "integer", "Plain")) << "a float is refused on the integer port";
    EXPECT_FALSE(display->mouseDown({110, 105}, 0)) << "unbound: the press is refused";
}

TEST_F(DisplayTest, NamedStepsAreShownAndOfferedWithTheCurrentOneChecked)
{
    QV_View_Display* display = makeDisplay("Names3", 1);
    EXPECT_EQ(shown(display), "Mid");
    // Answer 0 leaves the first show unchosen, which the final check of this block treats as a
    // dismissed menu.
    menus.answer = 0;
    click(110, 105, 0, k_right);
    ASSERT_EQ(menus.shows, 1);
    const auto texts = itemTexts();
    // The first three entries are the steps in order and a separator follows them; anything after
    // that is not checked here.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
              (std::vector<std::string>{"Low", "Mid", "High", "-"}));
    EXPECT_FALSE(menus.entries()[0].checked);
    EXPECT_TRUE(menus.entries()[1].checked);
    EXPECT_EQ(menus.shown.preselected, menus.entries()[1].command) << "the current step opens highlighted";
    EXPECT_TRUE(hostValues(param("Names3")).empty()) << "a dismissed menu sets nothing";

    // The second click uses the plain button and picks the entry by its text; the write is then
    // seen by the host, the display, the feedback line and the undo list.
    menus.wanted = "High";
    click(110, 105);
    EXPECT_EQ(hostValues(param("Names3")), std::vector<float>{2.0f});
    EXPECT_EQ(shown(display), "High");
    EXPECT_EQ(feedbackTag(), "Shape");
    EXPECT_EQ(feedbackText(), "High");
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Parameter"});
}

TEST_F(DisplayTest, WideRangesAreDraggedAndDoubleClickResets)
{
    QV_View_Display* display = makeDisplay("Hundred", 40);
    // Written as 300 - 195 and 300 - 205 to show the press at y 105 and a 10-pixel upward move to
    // y 95. One value step per pixel takes 40 to 50.
    press(110, 300 - 195);
    drag(110, 300 - 205);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Hundred")), 50.0f) << "10 pixels up: +10";
    // A second move to the same spot changes nothing. The press, drags and release still leave a
    // single undo entry.
    drag(110, 300 - 205);
    release(110, 95);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Parameter"});

    // Normed travel: 50 % of a root 400 high is 200 pixels for the range.
    root()->bounds.height = 400;
    // With normed travel set, the drag scales to the root height rather than to single steps: 50 %
    // of 400 is 200 pixels for the 0..99 range. So 100 pixels up gives about 49.5, and 200 pixels
    // gives 99.
    display->normedMouseTravel = 50;
    setHost("Hundred", 0);
    display->bounds = {100, 300, 64, 12};
    press(110, 305);
    drag(110, 205);
    EXPECT_NEAR(fake->floatValue(param("Hundred")), 50.0f, 1.0f);
    drag(110, 105);
    release(110, 105);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Hundred")), 99.0f) << "200 pixels cover the range, clamped";

    // The double click lands on a display that has just been dragged, and it restores Hundred's
    // default of 10.
    doubleClick(110, 305);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Hundred")), 10.0f) << "after a drag press, a double click sets the default";
}

TEST_F(DisplayTest, PressesOnANarrowRangeOpenTheValueMenu)
{
    QV_View_Display* display = makeDisplay("Forty5", 3);
    // Plain press without iterate: a menu listing values. Right press without iterate: a menu
    // without value items. Right press with iterate: value items again. Forty5's small range makes
    // presses open menus instead of dragging.
    const struct
    {
        uint32_t button;
        bool iterate;
        bool valueItems;
    } cases[] = {{1, false, true}, {k_right, false, false}, {k_right, true, true}};
    for (const auto& c : cases) {
        display->iterate = c.iterate;
        // Reset for each case, so every case must open exactly one menu of its own.
        menus.shows = 0;
        if (c.button == 1 && c.iterate) continue;
        click(110, 105, 0, c.button);
        ASSERT_EQ(menus.shows, 1) << c.button << " " << c.iterate;
        // The entry "3" is the current value of Forty5 and stands for all value items.
        EXPECT_EQ(menus.find("3") != nullptr, c.valueItems) << c.button << " " << c.iterate;
    }
}

TEST_F(DisplayTest, IterateStepsAndWrapsAtTheMaximum)
{
    QV_View_Display* display = makeDisplay("Names3", 1);
    // Iterate makes each plain click step up by one: 1 goes to 2, and 2 wraps to the minimum 0.
    // Both steps reach the host, and no menu opens.
    display->iterate = 1;
    click(110, 105);
    EXPECT_EQ(shown(display), "High");
    click(110, 105);
    EXPECT_EQ(shown(display), "Low");
    EXPECT_EQ(hostValues(param("Names3")), (std::vector<float>{2.0f, 0.0f}));
    EXPECT_EQ(menus.shows, 0);
}

TEST_F(DisplayTest, IterateDragPaintsLookalikeDisplays)
{
    // Four displays in a row. The press iterates the source from 0 to 1, and dragging across the
    // others paints that value onto those that look alike.
    QV_View_Display* source = makeDisplay("Names3", 0, {100, 100, 64, 12});
    // Same 64 x 12 size and same 0..2 range as the source.
    QV_View_Display* sameKind = makeDisplay("NamesB", 0, {170, 100, 64, 12});
    QV_View_Display* otherName = makeDisplay("Hidden", 0, {240, 100, 64, 12});
    // Bound to the same NamesB as sameKind but 14 high. Since both share one parameter, the single
    // host write below shows that only sameKind wrote.
    QV_View_Display* otherSize = makeDisplay("NamesB", 0, {310, 100, 64, 14});
    source->iterate = 1;
    clearRecords();
    press(110, 105);
    // The x positions 180, 250 and 320 fall inside the second, third and fourth displays.
    for (int32_t x : {180, 250, 320}) drag(x, 105);
    release(320, 105);
    EXPECT_FLOAT_EQ(source->value, 1.0f);
    EXPECT_FLOAT_EQ(sameKind->value, 1.0f) << "same size, range and first letter: painted";
    EXPECT_FLOAT_EQ(otherName->value, 0.0f);
    EXPECT_EQ(hostValues(param("NamesB")), std::vector<float>{1.0f}) << "a display of another size is left alone";
    EXPECT_NE(otherSize, nullptr);
}

TEST_F(DisplayTest, MeterIsPolledWhileVisible)
{
    QV_View_Display* display = makeDisplay(nullptr, 0);
    ASSERT_TRUE(bind(display, "meter", "Meter"));
    // Binding the meter port starts the display's timer; the idle pumps below let it poll the
    // parameter.
    EXPECT_TRUE(display->isTimerActive());
    fake->setFloatSilently(param("Meter"), 0.5f);
    pumpIdle(1);
    EXPECT_FLOAT_EQ(display->meterValue, 0.5f);
    // Hidden on all layers, the display skips its poll, so 0.75 is never read.
    display->setVisible(false, k_allLayers, false);
    fake->setFloatSilently(param("Meter"), 0.75f);
    pumpIdle(1);
    EXPECT_FLOAT_EQ(display->meterValue, 0.5f) << "a hidden display reads nothing";
}

TEST_F(DisplayTest, HiddenStepsAreShownButNotOffered)
{
    QV_View_Display* display = makeDisplay("Hidden", 1);
    // A hidden step is still shown when it is the current value, but the menu leaves it out.
    EXPECT_EQ(shown(display), "#hidden");
    click(110, 105);
    ASSERT_EQ(menus.shows, 1);
    EXPECT_EQ(itemTexts(), (std::vector<std::string>{"A", "C"}));
    // Upside down reverses the item order for a menu opened above the display.
    display->menuUpsideDown = 1;
    click(110, 105);
    EXPECT_EQ(itemTexts(), (std::vector<std::string>{"C", "A"}));
}

TEST_F(DisplayTest, WheelStepsWithinTheRangeInOneUndoStep)
{
    QV_View_Display* display = makeDisplay("Names3", 0);
    // Three turns up from 0 reach 1, then 2, then stay clamped, so the host sees only two writes.
    for (int32_t turn = 0; turn < 3; ++turn) wheel(110, 105, 1);
    EXPECT_FLOAT_EQ(display->value, 2.0f) << "clamped at the maximum";
    EXPECT_EQ(hostValues(param("Names3")), (std::vector<float>{1.0f, 2.0f}));
    // Idle time lets the wheel gesture end, after which all turns form one undo entry.
    pumpIdle(25);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Parameter"});

    // With a value menu the wheel follows its entries, headings skipped.
    static const QV_ValueMenuEntry entries[] = {{0, "Low"}, {-1, "More"}, {2, "High"}, {-1, ""}};
    QV_ValueMenu menu("ModulationMenu", entries);
    display->valueMenu = &menu;
    setHost("Names3", 0);
    wheel(110, 105, 1);
    EXPECT_FLOAT_EQ(display->value, 2.0f);
    EXPECT_EQ(shown(display), "High") << "the table's text comes first while there is one";
    // Cleared because the menu lives on this test's stack.
    display->valueMenu = nullptr;
}

TEST_F(DisplayTest, OutOfRangeValuesShowNothingAndReadNothing)
{
    QV_View_Display* display = makeDisplay("Names3", 0);
    // Beyond the 0..2 range or not finite: the shown text, drawing and feedback must all cope,
    // with empty text and feedback.
    for (float v : {1000.0f, -3.0f, NAN, INFINITY}) {
        display->setParameterValue(0, &v);
        EXPECT_EQ(shown(display), "") << v;
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 200, 200}));
        display->draw(context.get());
        display->changeParameterValue(0, &v);
        EXPECT_EQ(feedbackText(), "") << v;
    }
}

TEST_F(DisplayTest, InvisibleDefaultDrawsNoPixel)
{
    QV_View_Display* display = makeDisplay("Names3", 0, {0, 0, 40, 12});
    // A non-zero opaque fill, so any drawn background would leave non-zero pixels in the scan.
    QV_Colour fill(nullptr, "fill", 0x202020ffu);
    display->setColour(&fill, 0);
    // The context matches the 40 x 12 display at the origin, so the scan below covers it exactly.
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 40, 12}));
    const auto anyPixel = [&context] {
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                uint32_t raw = 0;
                context->getPixel(&raw, x, y);
                if (raw != 0) return true;
            }
        return false;
    };
    // Names3's default is 0 and the display starts there, so with invisibleDefault nothing at all
    // is drawn.
    display->invisibleDefault = 1;
    context->clear();
    display->draw(context.get());
    EXPECT_FALSE(anyPixel()) << "at the default nothing is drawn, not even the background";
    // At 1 the value is no longer the default, and drawing puts pixels on the same context.
    setHost("Names3", 1);
    display->draw(context.get());
    EXPECT_TRUE(anyPixel());
}

TEST_F(DisplayTest, ReferencesShowTheirTargetAndTheBeamRetargetsThem)
{
    // A reference at -1 shows "none".
    QV_View_Display* display = makeDisplay("Ref", -1);
    EXPECT_EQ(shown(display), "none");
    QV_ViewControl* knob = addControl("Knob", {300, 100, 28, 28});
    knob->setEditMode(false);
    // The knob, bound to a modulation target, and targetDisplay's target port are the two drop
    // places the beam can reach.
    ASSERT_TRUE(bind(knob, "Knob Value", "Cut", "ModA"));
    QV_View_Display* targetDisplay = makeDisplay(nullptr, 0, {300, 200, 64, 12});
    ASSERT_TRUE(bind(targetDisplay, "target", "Pan", "ModB"));
    clearRecords();

    // Each case starts a beam from the Ref display, passes a midpoint, and releases over a drop
    // place. Empty space leaves the value from the previous case.
    const struct
    {
        int32_t x, y;
        float expected;
        const char* what;
    } cases[] = {
        {314, 114, float(paramOf("ModA", "Cut")), "onto a knob of a modulation target"},
        {320, 205, float(paramOf("ModB", "Pan")), "onto a Display's target port"},
        {600, 400, float(paramOf("ModB", "Pan")), "onto empty space: unchanged"},
    };
    for (const auto& c : cases) {
        press(110, 105);
        EXPECT_TRUE(display->beamDrag) << c.what;
        drag(200, 150);
        drag(c.x, c.y);
        // The static beam target is set only while hovering a drop place, and it is cleared again
        // on release.
        EXPECT_EQ(QV_View_Display::beamTarget != nullptr, c.x != 600) << c.what;
        release(c.x, c.y);
        EXPECT_FALSE(display->beamDrag);
        EXPECT_EQ(QV_View_Display::beamTarget, nullptr);
        EXPECT_FLOAT_EQ(fake->floatValue(param("Ref")), c.expected) << c.what;
    }
    // A reference shows its target as "module: name".
    EXPECT_EQ(shown(display), "ModB: Pan");
}

// A knob's value printed beside it: the Display bound only on its float
// "target" port shows that parameter's value in the port's formatter, and
// follows host changes; a bound integer port keeps its own text.
TEST_F(DisplayTest, AFloatOnTheTargetPortIsShownInItsFormatter)
{
    QV_View_Display* display = makeDisplay(nullptr, 0);
    ASSERT_NE(display, nullptr);
    fake->setFloatSilently(paramOf("ModC", "Freq"), 1200.0f);
    // The 1200 stored before connecting shows as 1.20kHz, and a later change to 440 shows as
    // 440Hz.
    ASSERT_TRUE(display->connectParameter("target", "ModC", "Freq", "hertz"));
    EXPECT_EQ(shown(display), "1.20kHz");
    const float changed = 440.0f;
    fake->setParameterFromView(paramOf("ModC", "Freq"), &changed);
    EXPECT_EQ(shown(display), "440Hz");

    QV_View_Display* named = makeDisplay("Names3", 2, {100, 130, 64, 12});
    // A display whose integer port is bound keeps its step name even with a target bound.
    ASSERT_TRUE(named->connectParameter("target", "ModC", "Freq", "hertz"));
    EXPECT_EQ(shown(named), "High") << "the integer port's text wins";
}

TEST_F(DisplayTest, TargetMenuListsEnabledModulesByGroup)
{
    ASSERT_NE(makeDisplay("Ref", -1), nullptr);
    QV_View_Interface* vi = viewMan->getEditorInterface();
    const int32_t modA = fake->getParameterInfo(paramOf("ModA", "Cut"), false)->moduleID;
    const int32_t modB = fake->getParameterInfo(paramOf("ModB", "Pan"), false)->moduleID;
    const int32_t modC = fake->getParameterInfo(paramOf("ModC", "Off"), false)->moduleID;
    // A group is k_moduleEnabled combined with a group number. ModC gets 0 without the flag and is
    // left out, along with its two parameters.
    vi->getModuleInfo(modA)->group = QV_View_Interface::k_moduleEnabled | 1;
    vi->getModuleInfo(modB)->group = QV_View_Interface::k_moduleEnabled | 0;
    vi->getModuleInfo(modC)->group = 0; // disabled

    // Resonance is picked from ModA's submenu, so Ref stores that parameter's index.
    menus.wanted = "Resonance";
    click(110, 105, 0, k_right);
    ASSERT_EQ(menus.shows, 1);
    const auto texts = itemTexts();
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 5),
              (std::vector<std::string>{"none", "-", "ModB", "-", "ModA"}))
        << "group 0 before group 1; the disabled module is missing";
    // With Ref at -1 the "none" entry is the checked one.
    EXPECT_TRUE(menus.find("none")->checked);
    const auto modAItems = menus.submenu("ModA");
    ASSERT_EQ(modAItems.size(), 2u);
    EXPECT_EQ(modAItems[0].text, "Cutoff");
    EXPECT_FLOAT_EQ(fake->floatValue(param("Ref")), float(paramOf("ModA", "Res")));

    // Choosing "none" sets the reference back to -1.
    menus.wanted = "none";
    click(110, 105, 0, k_right);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Ref")), -1.0f);
}

TEST_F(DisplayTest, PaneLayerFollowsTheValueWithOneMessagePerChange)
{
    QV_View_Pane* pane = makePane("Pages", 3);
    QV_View_Display* display = makeDisplay("Names3", 0);
    // The clientpane property finds the pane by name.
    display->setProperty("clientpane", 1, "Pages");
    ASSERT_EQ(display->getClientPane(), pane);
    auto* counter = new MessageCounter(viewMan, k_msgMidiAssignChanged);
    adopt(counter);
    // Layers follow the value: 1 switches, a second 1 changes nothing, 2 switches, and 7 lies
    // outside the three layers 0..2, so it is ignored. That makes two messages and leaves layer 2.
    for (float v : {1.0f, 1.0f, 2.0f, 7.0f}) setHost("Names3", v);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
    EXPECT_EQ(counter->count, 2) << "once per layer change; none out of range";

    // A name that matches no pane keeps the pane already attached.
    display->setProperty("clientpane", 1, "Nowhere");
    EXPECT_EQ(display->getClientPane(), pane) << "a missing pane leaves the old one";
}

TEST_F(DisplayTest, AttachPaneListsOnlyControlsWithLayers)
{
    QV_View_Pane* pages = makePane("Pages", 2);
    // A pane with a single layer is not offered for attaching.
    makePane("Flat", 1, {10, 300, 50, 50});
    QV_View_Display* display = makeDisplay("Names3", 0);
    display->setEditMode(true);
    menus.wanted = "Pages";
    // The edit-mode menu opens with the display's name, and picking Pages from its "Attach Pane"
    // submenu attaches that pane.
    display->createMenu({110, 105}, true);
    std::vector<std::string> listed;
    for (const auto& e : menus.submenu("Attach Pane")) listed.push_back(e.text);
    EXPECT_EQ(listed, std::vector<std::string>{"Pages"});
    EXPECT_EQ(display->getClientPane(), pages);
    EXPECT_EQ(menus.entries().front().text, display->getName());
}

TEST_F(DisplayTest, PropertiesRoundTrip)
{
    makePane("Pages", 2);
    QV_View_Display* display = makeDisplay("Names3", 0);
    // Properties are set by name, id and text; the written lines are then searched as strings.
    display->setProperty("normedMouseTravel", 0, "30");
    display->setProperty("iterate", 1, "no");
    display->setProperty("invisibleDefault", 1, "yes");
    display->setProperty("clientpane", 1, "Pages");
    const std::string lines = propertyLines(display);
    const std::string travel = "name='normedMouseTravel' id='0' value='30'";
    const size_t first = lines.find(travel);
    ASSERT_NE(first, std::string::npos) << lines;
    // The normedMouseTravel line is expected to appear twice in the output.
    EXPECT_NE(lines.find(travel, first + 1), std::string::npos) << "written twice: " << lines;
    // "no" is written back as "yes", since any value given switches iterate on.
    EXPECT_NE(lines.find("name='iterate' id='1' value='yes'"), std::string::npos) << "any value turns iterate on";
    EXPECT_NE(lines.find("name='clientpane' id='1' value='Pages'"), std::string::npos);
    // clientpane is written ahead of iterate.
    EXPECT_LT(lines.find("name='clientpane'"), lines.find("name='iterate'"));

    QV_View_Display* copy = makeDisplay("Names3", 0);
    // Setting the same property twice leaves it at 30.
    for (const char* line : {"normedMouseTravel", "normedMouseTravel"}) copy->setProperty(line, 0, "30");
    EXPECT_EQ(copy->normedMouseTravel, 30);
}

} // namespace
