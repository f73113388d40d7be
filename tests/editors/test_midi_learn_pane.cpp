// The MIDI-learn overlay over a headless editor: what a press, double click,
// drag and wheel turn on it do to the controls beneath and to "MidiC", the
// cut-outs of its background, the map reloads and its showing and hiding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_ContextPlacement.h"
#include "controls/QV_View_Knob.h"
#include "controls/QV_View_LayerSelector.h"
#include "controls/QV_View_Rack.h"
#include "editors/QV_View_ControlLink.h"
#include "editors/QV_View_MidiLearnPane.h"
#include "files/QV_PreferencesView.h"
#include "params/MidiAssignMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"

using namespace qv_test;

namespace {

// A rack that records the presses, drags and wheel turns it gets, and takes
// every press.
class RecordingRack : public QV_View_Rack
{
public:
    using QV_View_Rack::QV_View_Rack;
    // Stores the point and returns true, so the press counts as taken;
    // PressesOnSelectorsAndRacksPassThrough then expects the overlay to report this rack as its
    // pass-through target.
    bool mouseDown(const QV_Point& point, int32_t) override
    {
        presses.push_back(point);
        return true;
    }
    void mouseDrag(const QV_Point& point, int32_t) override { drags.push_back(point); }
    // Releases are only counted, so a test can check that the target was sent no release at all.
    void mouseUp(const QV_Point&, int32_t) override { ++releases; }
    void mouseWheel(int32_t direction, int32_t) override { wheelTurns.push_back(direction); }
    std::vector<QV_Point> presses;
    std::vector<QV_Point> drags;
    int32_t releases = 0;
    std::vector<int32_t> wheelTurns;
};

// Each test gets a headless editor from WidgetFixture; midiC is the index of the fake's "PCore"
// parameter "MidiC", whose writes are the overlay's commands, and background is the colour every
// overlay built here is given.
class MidiLearnPaneTest : public WidgetFixture
{
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        // midiCWrites filters the fake's recorded set calls by this index, so it must be found
        // before any overlay is built.
        midiC = fake->indexOf("PCore", "MidiC");
        background.setRgba(40, 40, 200, 255);
    }
    // Clearing the map's assigns after each test keeps assigns from the "assigned" change or
    // writeMapWith out of later tests; it runs before the base TearDown.
    void TearDown() override
    {
        // The editor's map is shared by every editor of the edition.
        if (MidiAssignMap* map = viewMan->getPreferencesView()->getMidiAssign()) map->setNumberOfMIDIassigns(0);
        WidgetFixture::TearDown();
    }

    // Edit mode is turned off so presses act as in play. The result is null both when the control
    // could not be made (a failed expectation names the type) and when it is not a T.
    template <typename T = QV_ViewControl>
    T* add(const char* type, const QV_Rect& bounds, QV_ViewControl* parent = nullptr)
    {
        QV_ViewControl* c = addControl(type, bounds, parent);
        EXPECT_NE(c, nullptr) << type;
        if (c) c->setEditMode(false);
        return dynamic_cast<T*>(c);
    }
    // A failed bind is recorded as a failed expectation, but the knob is still returned so the
    // test can go on.
    QV_View_Knob* knob(const QV_Rect& bounds, const char* parameter)
    {
        auto* k = add<QV_View_Knob>("Knob", bounds);
        EXPECT_TRUE(bind(k, "Knob Value", parameter));
        return k;
    }
    // The overlay over the whole editor, added last (on top), named as the
    // engine addresses it.
    QV_View_MidiLearnPane* overlay()
    {
        // The bounds 690 by 464 match the AGG contexts the tests draw into, so pixel positions in
        // the pane and in the picture are the same.
        auto* pane = add<QV_View_MidiLearnPane>("MidiLearnPane", {0, 0, 690, 464});
        pane->setName("MidiLearnPane");
        pane->setColour(&background, QV_View_Pane::k_colourBackground);
        // Collecting happens after the colour is set; records are then cleared so the writes and
        // host values made while building the editor do not show up in a test's checks.
        pane->collectCoveredControls();
        clearRecords();
        fake->clearRecords();
        return pane;
    }
    // The {ParamID, command} pairs written into "MidiC".
    std::vector<std::pair<int32_t, int32_t>> midiCWrites() const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        // Writes keep their order. asInt(0) is the ParamID and asInt(1) the command; for example,
        // a press on an empty spot is expected to give the single pair {-1, 1}.
        for (const auto& call : fake->setCallsOf(midiC)) out.emplace_back(call.asInt(0), call.asInt(1));
        return out;
    }
    // Returns the top byte of the 32-bit pixel, so a raw value of 0x80102030 gives 128.
    static int32_t alphaAt(const QV_AGG_Context& context, int32_t x, int32_t y)
    {
        uint32_t raw = 0;
        context.getPixel(&raw, x, y);
        return static_cast<int32_t>(raw >> 24);
    }

    // Stays -1 until SetUp finds the parameter.
    int32_t midiC = -1;
    QV_Colour background;
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(MidiLearnPaneTest, CutsOutPassThroughSelectorsBelowAnAlphaOfOne)
{
    auto* selector = add<QV_View_LayerSelector>("LayerSelector", {100, 100, 200, 40});
    auto* plain = add<QV_View_LayerSelector>("LayerSelector", {100, 300, 200, 40});
    // Only the first selector gets the property; the second stays covered but uncut, so the two
    // differ only in this flag.
    selector->setProperty("throughMidiLearn", 0, "yes");
    QV_View_MidiLearnPane* pane = overlay();
    const auto& covered = pane->getCoveredControls();
    // Both selectors must be among the covered controls, so a difference in the picture comes from
    // the flag and not from coverage.
    ASSERT_NE(std::find(covered.begin(), covered.end(), selector), covered.end());
    ASSERT_NE(std::find(covered.begin(), covered.end(), plain), covered.end());

    struct Case
    {
        float alpha;
        bool cutOut;
    };
    for (const Case& c : {Case{1.0f, false}, Case{1.5f, false}, Case{0.5f, true}, Case{0.0f, true}}) {
        SCOPED_TRACE(c.alpha);
        pane->setClickThroughAlpha(c.alpha);
        // A fresh context for each case keeps pixels of the previous alpha out of the check.
        QV_AGG_Context picture(690, 464);
        pane->draw(&picture);
        // (The softened mask loses a step of alpha to rounding.)
        EXPECT_GE(alphaAt(picture, 400, 200), 253) << "away from the selectors";
        EXPECT_GE(alphaAt(picture, 200, 320), 253) << "a selector without throughMidiLearn";
        // (200, 120) is the selector's centre: 100 + 200/2 across and 100 + 40/2 down. At alpha
        // 0.5 it is expected near 127.5, within 8.
        const int32_t centre = alphaAt(picture, 200, 120);
        if (c.cutOut) {
            EXPECT_NEAR(centre, c.alpha * 255, 8);
        } else {
            EXPECT_GE(centre, 253);
        }
    }
}

// The tinted background as one softening of a whole mask gives it: white,
// the cut-outs at the level, alpha from red, softened, and the background
// masked by it; without cut-outs the background alone.
std::vector<uint32_t> wholeMaskPicture(QV_ViewMan* vm, const QV_Rect& bounds, float scale, QV_Colour* background,
                                       const std::vector<QV_Rect>& cutOuts, float alpha)
{
    // Builds the reference from scratch at the same bounds and scale the pane uses. This function
    // owns both contexts and deletes them before returning.
    QV_Context* mask = vm->createOffscreenContext(bounds);
    QV_Context* picture = vm->createOffscreenContext(bounds);
    qvPlaceImage(mask, bounds, scale);
    qvPlaceImage(picture, bounds, scale);
    picture->clear();
    picture->setPaintColour(background);
    picture->fillRect(bounds);
    // Without cut-outs the mask is never applied, so the result is the background fill alone.
    if (!cutOuts.empty()) {
        mask->clear();
        // Uses the editor's "white" colour when it has one, otherwise setColour(1, 1, 1, 1).
        if (QV_Colour* white = vm->findColour("white"))
            mask->setPaintColour(white);
        else
            mask->setColour(1, 1, 1, 1);
        mask->fillRect(bounds);
        // The cast truncates: alpha 0.5 gives level 127, 0.2 gives 51 and 0.0 gives 0. The
        // cut-outs are painted in that grey over white, so after alphaFromRed the holes carry that
        // alpha and the rest stays opaque.
        const auto level = static_cast<int32_t>(alpha * 255.0f);
        QV_Colour cut;
        cut.setRgba(level, level, level, 255);
        mask->setPaintColour(&cut);
        for (const QV_Rect& r : cutOuts) mask->fillRect(r);
        mask->alphaFromRed();
        // The comparison is byte for byte, so these softening weights and the mask strength of 1.0
        // are exactly what the pane's remade picture is held to.
        mask->smoothGraded(0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f);
        picture->maskWith(mask, 1.0f, false);
    }
    // Copies row by row because a row of the picture is getStride() pixels (4 bytes each) apart,
    // while the returned vector is packed width by height.
    std::vector<uint32_t> out(static_cast<size_t>(picture->getWidth()) * picture->getHeight());
    for (int32_t y = 0; y < picture->getHeight(); ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * picture->getWidth(),
                    picture->getPixels() + static_cast<size_t>(y) * picture->getStride() * 4,
                    static_cast<size_t>(picture->getWidth()) * 4);
    delete mask;
    delete picture;
    return out;
}

// Moving, adding and removing cut-outs remakes only the rows they reach; the
// picture must stay what softening the whole mask anew gives, byte for byte:
// cut-outs on the overlay's edges and corners, overlapping ones, none at all
// and back, a new alpha, a small move within the old rows, a new colour (the
// picture made whole again, rows away from cut-outs and edges copied), at
// three scales.
TEST_F(MidiLearnPaneTest, RemadeCutOutsGiveTheWholeMasksPicture)
{
    const QV_Rect away{0, 0, 0, 0}; // hidden
    std::vector<QV_View_LayerSelector*> selectors;
    // Three selectors, one for each place of a step, all starting hidden at the zero rectangle.
    for (int i = 0; i < 3; ++i) {
        selectors.push_back(add<QV_View_LayerSelector>("LayerSelector", away));
        selectors.back()->setProperty("throughMidiLearn", 0, "yes");
    }
    background.setRgba(11, 13, 16, 168); // a veil, as skins give it
    QV_View_MidiLearnPane* pane = overlay();
    struct Step
    {
        const char* name;
        QV_Rect a, b, c;
        float alpha;
        // Another veil colour: the whole picture made anew.
        bool newColour = false;
    };
    // Steps run in order, and each starts from the picture the previous one left. "moved a
    // little", for instance, only shifts y from 250 to 262, keeping size and alpha.
    const Step steps[] = {
        {"one", {100, 100, 200, 40}, away, away, 0.5f},
        {"corner and bottom edge", {0, 0, 150, 30}, {560, 430, 130, 34}, away, 0.5f},
        {"overlapping", {300, 200, 120, 40}, {380, 215, 120, 40}, {330, 230, 40, 60}, 0.5f},
        {"none", away, away, away, 0.5f},
        {"back, other alpha", {100, 250, 200, 40}, away, away, 0.2f},
        {"moved a little", {100, 262, 200, 40}, away, away, 0.2f},
        {"new colour, away from the edges", {250, 200, 100, 30}, away, away, 0.5f, true},
        {"right edge, near the first rows", {610, 3, 80, 20}, {100, 262, 200, 40}, away, 0.0f},
    };
    int32_t colourChanges = 0;
    // All eight steps are repeated at each scale, in the order 1, 2, 1.5, so each new scale starts
    // from the last step of the one before.
    for (float scale : {1.0f, 2.0f, 1.5f}) {
        viewMan->setScale(scale);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + " at " + std::to_string(scale));
            const QV_Rect places[3] = {step.a, step.b, step.c};
            for (int i = 0; i < 3; ++i) {
                *selectors[i]->getBounds() = places[i];
                // A place is shown only when its width is above zero, so the zero rectangle both
                // hides a selector and keeps it out of the cut-outs.
                selectors[i]->setVisible(places[i].width > 0, k_allLayers, false);
            }
            pane->setClickThroughAlpha(step.alpha);
            // The prefix increment binds before %, so the blue goes 17, 16, 17 across the three
            // scales; each newColour step therefore really changes the colour, starting from 16.
            if (step.newColour) background.setRgba(11, 13, 16 + ++colourChanges % 2, 168);
            // A redraw tick collects the controls beneath and remakes.
            pane->receiveMessage(nullptr, k_msgMidiAssignChanged, 0, nullptr);
            pane->timer();
            std::vector<QV_Rect> cutOuts;
            // Cut-outs are taken from what the pane collected, not from the step's places; the
            // count check below then ties the two together.
            for (QV_ViewControl* c : pane->getCoveredControls())
                if (std::find(selectors.begin(), selectors.end(), c) != selectors.end()) cutOuts.push_back(c->bounds);
            QV_AGG_Context target(690, 464);
            pane->draw(&target);
            const QV_Context* picture = pane->getBackgroundPicture();
            ASSERT_NE(picture, nullptr);
            const std::vector<uint32_t> expected =
                wholeMaskPicture(viewMan, pane->bounds, scale, &background, cutOuts, step.alpha);
            // Sizes are compared first, so indexing expected inside the loop stays in range.
            ASSERT_EQ(static_cast<size_t>(picture->getWidth()) * picture->getHeight(), expected.size());
            int32_t differing = 0, firstX = -1, firstY = -1;
            for (int32_t y = 0; y < picture->getHeight(); ++y)
                for (int32_t x = 0; x < picture->getWidth(); ++x) {
                    uint32_t got = 0;
                    picture->getPixel(&got, x, y);
                    if (got == expected[static_cast<size_t>(y) * picture->getWidth() + x]) continue;
                    // Every differing pixel is counted, but only the position of the first is kept
                    // for the message.
                    if (differing++ == 0) firstX = x, firstY = y;
                }
            EXPECT_EQ(differing, 0) << "first at " << firstX << ", " << firstY;
            EXPECT_EQ(cutOuts.size(),
                      static_cast<size_t>((step.a.width > 0) + (step.b.width > 0) + (step.c.width > 0)));
        }
    }
    // The loop leaves the scale at 1.5; it is set back to 1.
    viewMan->setScale(1.0f);
}

// The marks are blended again from what a target remembers of the last
// redraw: after a mark changes (armed, assigned, moved) the redraw must
// match the overlay drawn into a fresh target, and show the change.
TEST_F(MidiLearnPaneTest, RedrawAfterAMarkChangesMatchesAFreshTarget)
{
    // The first knob is kept so the "moved" change can shift it; the second is only there to be
    // assigned.
    QV_View_Knob* first = knob({100, 100, 28, 28}, "Plain");
    knob({200, 100, 28, 28}, "Curved");
    QV_View_MidiLearnPane* pane = overlay();
    // Reads every pixel through getPixel, so the stride of the context plays no part.
    const auto pixelsOf = [](const QV_AGG_Context& c) {
        std::vector<uint32_t> out(static_cast<size_t>(c.getWidth()) * c.getHeight());
        for (int32_t y = 0; y < c.getHeight(); ++y)
            for (int32_t x = 0; x < c.getWidth(); ++x)
                c.getPixel(&out[static_cast<size_t>(y) * c.getWidth() + x], x, y);
        return out;
    };
    // One target is drawn into again and again; the fresh targets below give the picture it must
    // match.
    QV_AGG_Context kept(690, 464);
    pane->draw(&kept);
    std::vector<uint32_t> before = pixelsOf(kept);
    // The changes run in order. Each compares with the picture left by the previous one, because
    // before is replaced at the end of each pass.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"armed", [&] { viewMan->addMidiLearn(info("Plain")->ParamID); }},
        {"assigned",
         [&] {
             // Channel 1, controller 7, mode 1 on "Curved"; the reset in TearDown removes this
             // assign.
             MidiAssign a{};
             a.channel = 1;
             a.controller = 7;
             a.parameter = info("Curved")->ParamID;
             a.mode = 1;
             viewMan->getPreferencesView()->getMidiAssign()->addAssign(a);
         }},
        {"moved",
         [&] {
             *first->getBounds() = QV_Rect{130, 160, 28, 28};
             // The bounds are changed in place, so collecting again is what gives the overlay the
             // knob's new position.
             pane->collectCoveredControls();
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        // Clearing the pixels first makes the kept target's result rest on the redraw, not on
        // pixels left from the last draw.
        kept.clear();
        pane->draw(&kept);
        QV_AGG_Context fresh(690, 464);
        pane->draw(&fresh);
        const std::vector<uint32_t> after = pixelsOf(kept);
        EXPECT_TRUE(after == pixelsOf(fresh));
        // Each change must also show in the picture, not just leave the redraw consistent.
        EXPECT_FALSE(after == before);
        before = after;
    }
}

TEST_F(MidiLearnPaneTest, PressesArmTheControlBeneathOrCancel)
{
    knob({100, 100, 28, 28}, "Plain");
    auto* link = add<QV_View_ControlLink>("ControlLink", {300, 100, 28, 28});
    // The link joins two knobs, so one press on it is expected to write one pair for each linked
    // parameter, in link order.
    link->setLinkedControl(0, knob({200, 100, 28, 28}, "Curved"));
    link->setLinkedControl(1, knob({400, 100, 28, 28}, "Small"));
    auto* selector = add<QV_View_LayerSelector>("LayerSelector", {100, 300, 200, 16});
    ASSERT_NE(selector, nullptr);
    QV_View_MidiLearnPane* pane = overlay();
    // A knob after the overlay in the tree is found beneath it all the same.
    QV_View_Knob* late = knob({500, 200, 28, 28}, "Wide");
    const int32_t plainID = info("Plain")->ParamID;

    struct Case
    {
        const char* what;
        int32_t x, y;
        Pairs writes;
    };
    // A selector without throughMidiLearn gives the same {-1, 1} as an empty spot.
    const Case cases[] = {
        {"knob", 114, 114, {{plainID, 1}}},
        {"link over two knobs", 314, 114, {{info("Curved")->ParamID, 1}, {info("Small")->ParamID, 3}}},
        {"selector without throughMidiLearn", 150, 308, {{-1, 1}}},
        {"nothing", 600, 400, {{-1, 1}}},
        {"knob after the overlay", 514, 214, {{info("Wide")->ParamID, 1}}},
    };
    ASSERT_NE(late, nullptr);
    // Records are cleared before each click, so each expected list holds only that click's writes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake->clearRecords();
        click(c.x, c.y);
        EXPECT_EQ(midiCWrites(), c.writes);
    }
    // The learn marks: only the press on the link left parameters armed.
    click(314, 114);
    EXPECT_TRUE(viewMan->isInMidiLearnSelection(info("Curved")->ParamID));
    EXPECT_TRUE(viewMan->isInMidiLearnSelection(info("Small")->ParamID));
    EXPECT_FALSE(viewMan->isInMidiLearnSelection(plainID));
    // None of these controls is a rack or a selector that lets presses through, so no press leaves
    // a pass-through target.
    EXPECT_EQ(pane->getPassThroughTarget(), nullptr);
    // Presses never reached the knobs: no value was sent, no gesture begun.
    EXPECT_TRUE(hostValues(param("Plain")).empty());
    EXPECT_TRUE(gestures().empty());
}

// Only the tail of the writes is compared, since the clicks of a double click may write more
// before it. For the knob, the tail is unlearning Plain with command 0 and then {-1, 1}.
TEST_F(MidiLearnPaneTest, DoubleClickUnlearnsThenCancels)
{
    knob({100, 100, 28, 28}, "Plain");
    auto* link = add<QV_View_ControlLink>("ControlLink", {300, 100, 28, 28});
    link->setLinkedControl(0, knob({200, 100, 28, 28}, "Curved"));
    link->setLinkedControl(1, knob({400, 100, 28, 28}, "Small"));
    overlay();

    struct Case
    {
        const char* what;
        int32_t x, y;
        Pairs tail;
    };
    const Case cases[] = {
        {"knob", 114, 114, {{info("Plain")->ParamID, 0}, {-1, 1}}},
        {"link", 314, 114, {{info("Curved")->ParamID, 0}, {info("Small")->ParamID, 0}, {-1, 1}}},
        {"nothing", 600, 400, {{-1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake->clearRecords();
        doubleClick(c.x, c.y);
        const Pairs writes = midiCWrites();
        // Keeps the slice that starts at end minus the tail's size inside the vector.
        ASSERT_GE(writes.size(), c.tail.size());
        EXPECT_EQ(Pairs(writes.end() - static_cast<std::ptrdiff_t>(c.tail.size()), writes.end()), c.tail);
    }
    // After all three double clicks, nothing is left armed.
    EXPECT_EQ(viewMan->getMidiLearnSelectionCount(), 0);
}

TEST_F(MidiLearnPaneTest, PressesOnSelectorsAndRacksPassThrough)
{
    // A page pane of three layers, switched by a selector that lets presses
    // through the overlay.
    QV_ViewControl* pages = add("Pane", {20, 200, 200, 100});
    // Sets the "layer" property at index 2, giving the selector a layer 2 that it can switch the
    // pane to.
    pages->setProperty("layer", 2, "Third");
    auto* selector = add<QV_View_LayerSelector>("LayerSelector", {20, 180, 300, 16});
    selector->setClientPane(pages, -1);
    selector->setProperty("throughMidiLearn", 0, "yes");
    // The recording rack is made directly and adopted into the tree; the cast checks that adopt
    // returns that same rack.
    auto* rack = dynamic_cast<RecordingRack*>(adopt(new RecordingRack(viewMan, QV_Rect{400, 100, 200, 300})));
    ASSERT_NE(rack, nullptr);
    rack->setEditMode(false);
    QV_View_MidiLearnPane* pane = overlay();

    // The press is near the right end of the 300-wide selector, and the check expects it to switch
    // the pane to layer 2.
    click(300, 188);
    EXPECT_EQ(pages->getCurrentLayer(), 2) << "the press reached the selector";
    EXPECT_EQ(pane->getPassThroughTarget(), nullptr) << "a selector never takes the press";
    // (Idle ticks run while events are handled.)
    EXPECT_GT(pane->getRedrawCountdown(), QV_View_MidiLearnPane::k_passThroughTicks - 3);

    // Press, drag and release are sent separately, so the target can be checked between them and
    // after the release.
    press(500, 200);
    EXPECT_EQ(pane->getPassThroughTarget(), rack);
    drag(500, 240);
    release(500, 240);
    ASSERT_EQ(rack->presses.size(), 1u);
    ASSERT_FALSE(rack->drags.empty());
    // The first drag the rack got is the one to y 240, so the drag passed through at the pointer's
    // own coordinates.
    EXPECT_EQ(rack->drags.front().y, 240);
    EXPECT_EQ(rack->releases, 0) << "the target gets no release";
    EXPECT_EQ(pane->getPassThroughTarget(), nullptr);
    // Neither press armed or cancelled anything.
    EXPECT_TRUE(midiCWrites().empty());
}

TEST_F(MidiLearnPaneTest, WheelReachesTheRackUnderTheCentreWhereverThePointerIs)
{
    // The overlay's centre, (345, 232), falls inside this rack, which spans 300 to 400 across and
    // 200 to 300 down.
    auto* rack = dynamic_cast<RecordingRack*>(adopt(new RecordingRack(viewMan, QV_Rect{300, 200, 100, 100})));
    ASSERT_NE(rack, nullptr);
    rack->setEditMode(false);
    knob({10, 10, 28, 28}, "Plain");
    QV_View_MidiLearnPane* pane = overlay();

    // Turns at two opposite corners both reach the rack, and the knob under the first pointer is
    // left alone.
    wheel(24, 24, 1);
    wheel(650, 430, -1);
    EXPECT_EQ(rack->wheelTurns, (std::vector<int32_t>{1, -1}));
    EXPECT_TRUE(hostValues(param("Plain")).empty()) << "the knob under the pointer keeps its value";
    EXPECT_GT(pane->getRedrawCountdown(), QV_View_MidiLearnPane::k_passThroughTicks - 3);

    // With no rack under the centre the turn goes nowhere.
    rack->moveTo({0, 380}, false);
    wheel(24, 24, 1);
    EXPECT_EQ(rack->wheelTurns.size(), 2u);
}

TEST_F(MidiLearnPaneTest, SeveralParametersOfOneControlAreOfferedInAPopup)
{
    // One control bound to two parameters, so a press offers both in a popup instead of arming
    // directly.
    QV_ViewControl* pad = add("XY", {100, 100, 100, 100});
    ASSERT_TRUE(bind(pad, "X Value", "Plain"));
    ASSERT_TRUE(bind(pad, "Y Value", "Curved"));
    overlay();

    // The fake menu picks the item with this text, so only Curved is armed; the unlearn submenu
    // also lists both parameters.
    menus.wanted = "Curved Level";
    click(150, 150);
    ASSERT_EQ(menus.shows, 1);
    const auto learn = menus.submenu("MidiLearn");
    ASSERT_EQ(learn.size(), 2u);
    EXPECT_EQ(learn[0].text, "Plain Level");
    EXPECT_EQ(learn[1].text, "Curved Level");
    EXPECT_EQ(menus.submenu("MidiUnLearn").size(), 2u);
    EXPECT_EQ(midiCWrites(), (Pairs{{info("Curved")->ParamID, 1}}));
}

TEST_F(MidiLearnPaneTest, ReloadsTheMapOnlyForANewWriteCount)
{
    QV_View_MidiLearnPane* pane = overlay();
    MidiAssignMap* map = viewMan->getPreferencesView()->getMidiAssign();
    ASSERT_NE(map, nullptr);
    const std::string file =
        MidiAssignMap::getFileName(viewMan->getPluginInfo().makerCode, viewMan->getPluginInfo().pluginName);
    // Writes a separate map to the file the editor's map is read from; the lock covers the add and
    // the noted change for each assign.
    auto writeMapWith = [&](int32_t assigns) {
        MidiAssignMap written;
        for (int32_t i = 0; i < assigns; ++i) {
            MidiAssign a{};
            a.channel = 1;
            // Controllers 20, 21, 22 keep the assigns distinct, so the reloaded count equals the
            // argument.
            a.controller = static_cast<uint8_t>(20 + i);
            a.parameter = info("Plain")->ParamID;
            a.mode = 1;
            // Learned in another copy: the store writes its changes.
            std::lock_guard<boost::mutex> lock(written.getMutex());
            written.addAssign(a);
            MidiAssignChange change{};
            change.kind = MidiAssignChange::k_added;
            change.record = a;
            written.noteChange(change);
        }
        // A failed assertion here returns only from the lambda; the test goes on and the count
        // checks then fail.
        ASSERT_TRUE(MidiAssignMap::writeFile(viewMan->getFilesystem().get(), file.c_str(), &written, fake));
    };

    writeMapWith(1);
    // The body is read as the write count; 7 is new, so the file with one assign is loaded and 7
    // is kept.
    pane->receiveCom("MIDI_ASSIGN_MAP_CHANGED", "7");
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1);
    EXPECT_EQ(pane->getLastWriteCount(), 7);

    writeMapWith(2);
    // "7" equals the kept count, while "seven" and the empty body do not parse; none of them
    // should reload the two-assign file.
    for (const char* body : {"7", "seven", ""}) pane->receiveCom("MIDI_ASSIGN_MAP_CHANGED", body);
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1) << "an equal count or a broken body reloads nothing";
    pane->receiveCom("SOMETHING_ELSE", "8");
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1);
    // 8 is new, so the reload now finds the two assigns.
    pane->receiveCom("MIDI_ASSIGN_MAP_CHANGED", "8");
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 2);

    // The poll: every 25 ticks the process-wide count is compared; the
    // write above raised it.
    writeMapWith(3);
    // Exactly k_pollTicks ticks are run, enough for one poll, after which the kept count matches
    // the process-wide write count.
    for (int i = 0; i < QV_View_MidiLearnPane::k_pollTicks; ++i) pane->timer();
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 3);
    EXPECT_EQ(pane->getLastWriteCount(), static_cast<int32_t>(MidiAssignMap::getWriteCount()));
}

TEST_F(MidiLearnPaneTest, ShowingHidesTheBrowserAndLinkOverlaysHidingRestoresTheLink)
{
    QV_ViewControl* browser = add("Pane", {0, 0, 100, 100});
    browser->setName("PresetBrowserOVL");
    QV_ViewControl* link = add("Pane", {100, 0, 100, 100});
    link->setName("GeneralLinkOVL");
    knob({300, 100, 28, 28}, "Plain");
    QV_View_MidiLearnPane* pane = overlay();
    // The overlay is hidden first and the other two overlays shown, so it is the showing below
    // that hides them.
    pane->setVisible(false, k_allLayers, false);
    browser->setVisible(true, k_allLayers, false);
    link->setVisible(true, k_allLayers, false);
    EXPECT_FALSE(viewMan->isMidiLearnPaneOpen()) << "a hidden overlay leaves the learn entries in the menus";
    fake->clearRecords();

    pane->setVisible(true, k_allLayers, false);
    EXPECT_TRUE(viewMan->isMidiLearnPaneOpen());
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(link->isVisible());
    const auto& covered = pane->getCoveredControls();
    // Of the covered controls, only the knob can be learned; the two panes cannot.
    EXPECT_EQ(std::count_if(covered.begin(), covered.end(), [](QV_ViewControl* c) { return c->isMidiLearnable(); }), 1);
    // Showing writes {-1, 1} once; hiding below writes it again.
    EXPECT_EQ(midiCWrites(), (Pairs{{-1, 1}}));

    pane->setVisible(false, k_allLayers, false);
    EXPECT_FALSE(browser->isVisible());
    // Hiding brings back the link overlay, but the preset browser stays hidden.
    EXPECT_TRUE(link->isVisible());
    EXPECT_EQ(midiCWrites(), (Pairs{{-1, 1}, {-1, 1}}));
}

TEST_F(MidiLearnPaneTest, FollowsMessagesAndForgetsControlsThatGo)
{
    QV_View_Knob* k = knob({100, 100, 28, 28}, "Plain");
    QV_View_MidiLearnPane* pane = overlay();
    ASSERT_NE(std::find(pane->getCoveredControls().begin(), pane->getCoveredControls().end(), k),
              pane->getCoveredControls().end());

    pane->receiveMessage(nullptr, k_msgMidiAssignChanged, 0, nullptr);
    // The message restarts the redraw countdown at k_assignChangedTicks, and the test expects ten
    // ticks to bring it to zero.
    EXPECT_EQ(pane->getRedrawCountdown(), QV_View_MidiLearnPane::k_assignChangedTicks);
    for (int i = 0; i < 10; ++i) pane->timer();
    EXPECT_EQ(pane->getRedrawCountdown(), 0);

    // A going message naming the knob removes it from the covered list, so the pane keeps no
    // pointer to it.
    pane->receiveMessage(k, k_msgControlGoing, 0, nullptr);
    EXPECT_EQ(std::find(pane->getCoveredControls().begin(), pane->getCoveredControls().end(), k),
              pane->getCoveredControls().end());
}

TEST_F(MidiLearnPaneTest, OffersOnlyTheClickThroughAlpha)
{
    QV_View_MidiLearnPane* pane = overlay();
    // The list is given room for 64 descriptors. clickThroughAlpha must come last, and no
    // descriptor may be "Z Layer", since the z layer is fixed at k_zLayer.
    QV_PropertyDescriptor list[64];
    const int32_t count = pane->getPropertyDescriptors(list);
    ASSERT_GE(count, 1);
    EXPECT_STREQ(list[count - 1].name, "clickThroughAlpha");
    for (int32_t i = 0; i < count; ++i) EXPECT_STRNE(list[i].name, "Z Layer");
    EXPECT_EQ(pane->getZLayer(), QV_View_MidiLearnPane::k_zLayer);

    // Before any alpha is set, the property lines leave clickThroughAlpha out.
    EXPECT_EQ(propertyLines(pane).find("clickThroughAlpha"), std::string::npos)
        << "the pane's own starting alpha is not written";

    // Every alpha comes back through a save and a reload into a fresh pane.
    for (const float alpha : {0.2f, 0.5f, 1.0f, 0.0f}) {
        pane->setProperty("clickThroughAlpha", 0, std::to_string(alpha).c_str());
        const std::string lines = propertyLines(pane);
        // Each alpha is loaded into a new pane, so a value left from an earlier alpha cannot pass
        // the check.
        auto* fresh = add<QV_View_MidiLearnPane>("MidiLearnPane", {0, 0, 10, 10});
        const std::string key = "name='clickThroughAlpha' id='0' value='";
        if (const size_t at = lines.find(key); at != std::string::npos)
            fresh->setProperty("clickThroughAlpha", 0, lines.substr(at + key.size(), 4).c_str());
        EXPECT_FLOAT_EQ(fresh->getClickThroughAlpha(), alpha) << lines;
    }
}

} // namespace
