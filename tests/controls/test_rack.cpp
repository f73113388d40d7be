// The rack: layers by mask, the eased layout and its scroll bar, wheel and
// thumb, layer focus, embedding, setup text and the clip its drawing pushes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_Rack.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// A plain child that records the messages of one number it receives and the
// clip its context had when it was drawn.
class Probe : public QV_ViewControl
{
public:
    // With the default watched value of -1, only messages numbered -1 are recorded.
    Probe(QV_ViewMan* vm, const QV_Rect& r, int32_t watched = -1) : QV_ViewControl(vm, r), watched(watched)
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    // Records the value and the text payload (an empty string for null) of watched messages, then
    // forwards to the base class so normal handling still runs.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        if (message == watched) seen.emplace_back(value, data ? static_cast<const char*>(data) : "");
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    // Draws nothing; it only records the clip in force, which the clip tests read back.
    void draw(QV_Context* context) override { clips.push_back(context->getClipRect()); }
    int32_t watched;
    std::vector<std::pair<int32_t, std::string>> seen;
    std::vector<QV_Rect> clips;
};

class RackTest : public WidgetFixture
{
protected:
    // Edit mode is turned off so mouse clicks and menus act as they do in use.
    QV_View_Rack* makeRack(const QV_Rect& r = {100, 50, 200, 100}, QV_ViewControl* parent = nullptr)
    {
        auto* rack = dynamic_cast<QV_View_Rack*>(addControl("Rack", r, parent));
        EXPECT_NE(rack, nullptr);
        if (rack) rack->setEditMode(false);
        return rack;
    }
    // Mask -1 asks the rack to open a new layer for the child; the probe is 100 wide at x 0 and y,
    // before the rack arranges it.
    Probe* child(QV_View_Rack* rack, float height, int32_t mask = -1, float y = 0)
    {
        auto* p = new Probe(viewMan, {0, y, 100, height});
        p->setEditMode(false);
        rack->addChildControl(p, mask, false);
        return p;
    }
};

// Each -1 child opens the next layer: bit 0 then bit 1, named "RackUnit 1" and "RackUnit 2"; index
// 32 is past the last possible layer and gives null.
TEST_F(RackTest, EmptyRackHasNoColumnAndLayersComeFromMinusOneMasks)
{
    QV_View_Rack* rack = makeRack();
    rack->arrangeChildren();
    EXPECT_EQ(rack->contentHeight, 0.0f);
    EXPECT_EQ(rack->scrollOffset, 0.0f);
    EXPECT_EQ(rack->getNumLayers(), 0);

    Probe* a = child(rack, 30);
    Probe* b = child(rack, 30);
    EXPECT_EQ(rack->getNumLayers(), 2);
    EXPECT_EQ(rack->getCurrentLayer(), 1) << "the newest layer is current";
    EXPECT_STREQ(rack->getLayerName(0), "RackUnit 1");
    EXPECT_STREQ(rack->getLayerName(1), "RackUnit 2");
    EXPECT_EQ(a->getLayerMask(), 1);
    EXPECT_EQ(b->getLayerMask(), 2);
    EXPECT_EQ(rack->getLayerName(32), nullptr);
}

// The racks are 100 high: no child or one 60-high child fits, while three (180) need the bar; the
// racks sit at different x so each case reads its own part of the shared context.
TEST_F(RackTest, TheThumbShowsOnlyForAColumnTallerThanTheRack)
{
    QV_Colour thumb(viewMan, "thumb", 0xff0000ffu);
    struct Case
    {
        float x;
        int children;
        bool thumbShown;
    } cases[] = {{0, 0, false}, {200, 1, false}, {400, 3, true}};
    QV_AGG_Context context(690, 464);
    for (const Case& c : cases) {
        QV_View_Rack* rack = makeRack({c.x, 0, 150, 100});
        rack->setColour(&thumb, QV_View_Rack::k_colourScrollBar);
        for (int i = 0; i < c.children; ++i) child(rack, 60);
        rack->arrangeChildren();
        rack->draw(&context);
        rack->drawLockIndicator(&context);
        uint32_t raw = 0;
        // The probe pixel lies 6 units inside the rack's right edge near the top, in the bar
        // strip.
        context.getPixel(&raw, static_cast<int32_t>(c.x) + 150 - 6, 5);
        EXPECT_EQ((raw & 0xffffu) == 0xffu, c.thumbShown) << c.children;
        // The colour is unset before the loop ends so no rack keeps pointing at the local thumb
        // colour.
        rack->setColour(nullptr, QV_View_Rack::k_colourScrollBar);
    }
}

// The rack keeps at most 32 layers: the 33rd -1 child is kept but joins the last layer (bit 31),
// layer names at 32 or -1 are ignored, and setLayer(40) leaves the current layer at 31.
TEST_F(RackTest, LayersBeyondTheThirtySecondAreRefused)
{
    QV_View_Rack* rack = makeRack({100, 50, 200, 100});
    for (int i = 0; i < 32; ++i) child(rack, 1);
    Probe* extra = child(rack, 1);
    EXPECT_EQ(rack->getNumLayers(), 32);
    EXPECT_EQ(static_cast<uint32_t>(extra->getLayerMask()), 1u << 31) << "joins the current (last) layer";
    EXPECT_EQ(extra->getParentControl(), rack) << "the child is kept";

    rack->setProperty("layer", 32, "Beyond");
    rack->setProperty("layer", -1, "Before");
    EXPECT_EQ(rack->getNumLayers(), 32);
    EXPECT_EQ(rack->findLayer("Beyond"), -1);
    rack->setLayer(40);
    EXPECT_EQ(rack->getCurrentLayer(), 31);
}

// The probe starts at y 100, 50 below the rack's top at 50; each arrange step covers three
// quarters of the remaining distance and finishes at once when the rest is small.
TEST_F(RackTest, LongMovesAreEasedShortOnesJumpAndScrollingJumps)
{
    QV_View_Rack* rack = makeRack({100, 50, 200, 100});
    Probe* p = child(rack, 20, -1, 100); // 50 below the rack's top
    // Joining a shown layer runs the first step: 50 * 0.75 -> 37, rest 13;
    // then 13 * 0.75 -> 9, rest 4, which is covered at once.
    EXPECT_EQ(p->bounds.y - 50.0f, 13.0f);
    const std::vector<float> rests = {4, 0, 0};
    for (float rest : rests) {
        rack->arrangeChildren();
        EXPECT_EQ(p->bounds.y - 50.0f, rest);
    }
    EXPECT_EQ(p->bounds.x, 106.0f) << "centred while no bar is needed";

    // A tall column, scrolled by the wheel: the column follows in one step.
    for (int i = 0; i < 9; ++i) child(rack, 20);
    for (int i = 0; i < 20; ++i) rack->arrangeChildren();
    ASSERT_EQ(rack->contentHeight, 200.0f);
    rack->mouseWheel(-1, 0);
    EXPECT_EQ(rack->scrollOffset, -30.0f);
    rack->arrangeChildren();
    EXPECT_EQ(p->bounds.y, 50.0f - 30.0f);
}

// One 60-high child fits the 100-high rack; the second raises the column to 120, which brings the
// bar in, and hiding layer 2 drops it back to 60.
TEST_F(RackTest, TheBarShiftsTheColumnWhenItAppearsAndGoes)
{
    QV_View_Rack* rack = makeRack({100, 50, 200, 100});
    Probe* a = child(rack, 60, -1, 50);
    for (int i = 0; i < 3; ++i) rack->arrangeChildren();
    EXPECT_EQ(a->bounds.x, 106.0f);
    EXPECT_TRUE(rack->barHidden || rack->contentHeight <= 100.0f);

    Probe* b = child(rack, 60, -1, 110);
    rack->arrangeChildren();
    EXPECT_EQ(rack->contentHeight, 120.0f);
    EXPECT_EQ(a->bounds.x, 100.0f) << "6 left as the bar appears";
    EXPECT_EQ(b->bounds.x, 100.0f);
    EXPECT_FALSE(rack->barHidden);

    rack->showLayer("RackUnit 2", QV_View_Rack::k_hideLayer);
    rack->arrangeChildren();
    EXPECT_EQ(rack->contentHeight, 60.0f);
    EXPECT_EQ(a->bounds.x, 106.0f) << "6 right as it goes";
    EXPECT_TRUE(rack->barHidden);
    EXPECT_FALSE(b->visible) << "a hidden layer's child is hidden";
}

// Children stacked 40 apart from y 50 are shown only while their top is within the rack, whose
// bottom is at 150.
TEST_F(RackTest, ChildrenOutOfViewAreHidden)
{
    QV_View_Rack* rack = makeRack({100, 50, 200, 100});
    std::vector<Probe*> kids;
    for (int i = 0; i < 6; ++i) kids.push_back(child(rack, 40, -1, 50 + 40 * i));
    for (int i = 0; i < 5; ++i) rack->arrangeChildren();
    // Tops 50, 90, 130 (touching the bottom at 150 counts), 170...
    const std::vector<bool> shown = {true, true, true, false, false, false};
    for (size_t i = 0; i < kids.size(); ++i) EXPECT_EQ(kids[i]->visible, shown[i]) << i;
}

// A 40-high column fits and must ignore both wheel and bar clicks; a 400-high column must scroll,
// take the wheel gesture and accept clicks in the 12-unit bar strip.
TEST_F(RackTest, WheelAndThumbActOnlyOnAColumnTallerThanTheRack)
{
    struct Case
    {
        float x;
        float childHeight;
        bool scrolls;
    } cases[] = {{20, 40, false}, {300, 400, true}};
    for (const Case& c : cases) {
        QV_View_Rack* rack = makeRack({c.x, 50, 200, 100});
        child(rack, c.childHeight, -1, 50);
        rack->arrangeChildren();
        viewMan->wheelGestureControl = nullptr;
        // The wheel is sent through the fixture at a point inside the rack, so it reaches the rack
        // by hit testing, as in use.
        wheel(static_cast<int32_t>(c.x) + 50, 80, -1);
        EXPECT_EQ(rack->scrollOffset, c.scrolls ? -30.0f : 0.0f) << c.childHeight;
        EXPECT_EQ(viewMan->wheelGestureControl == rack, c.scrolls) << "takes the wheel only when it scrolls";
        // The bar strip is the 12 units at the right edge.
        EXPECT_EQ(rack->mouseDown({c.x + 200 - 11, 80}, 0), c.scrolls);
        EXPECT_FALSE(rack->mouseDown({c.x + 200 - 13, 80}, 0));
    }
}

// Content 400 over view 100 is a ratio of 4, so a 10-unit drag moves 40; the offset stops at -(400
// - 100) = -300.
TEST_F(RackTest, ThumbDragMovesTheColumnByContentOverView)
{
    QV_View_Rack* rack = makeRack({100, 50, 200, 100});
    child(rack, 400, -1, 50);
    rack->arrangeChildren();
    ASSERT_TRUE(rack->mouseDown({295, 60}, 0));
    rack->mouseDrag({295, 70}, 0);
    EXPECT_EQ(rack->scrollOffset, -40.0f) << "10 down on the thumb, 4 times the content";
    rack->mouseDrag({295, 500}, 0);
    EXPECT_EQ(rack->scrollOffset, -300.0f) << "held to the end of the column";
}

// The listener watches k_msgSelectPage: refocusing the same layer sends nothing, a switch sends 0
// for the old layer and then 1 for the new, and an unknown name sends nothing.
TEST_F(RackTest, FocusIsAnnouncedOncePerChange)
{
    QV_View_Rack* rack = makeRack();
    child(rack, 20);
    child(rack, 20);
    auto* listener = new Probe(viewMan, {0, 0, 1, 1}, k_msgSelectPage);
    adopt(listener);
    using Seen = std::vector<std::pair<int32_t, std::string>>;
    rack->showLayer("RackUnit 1", QV_View_Rack::k_focusLayer);
    rack->showLayer("RackUnit 1", QV_View_Rack::k_focusLayer);
    EXPECT_EQ(listener->seen, (Seen{{1, "RackUnit 1"}}));
    rack->showLayer("RackUnit 2", QV_View_Rack::k_focusLayer);
    EXPECT_EQ(listener->seen, (Seen{{1, "RackUnit 1"}, {0, "RackUnit 1"}, {1, "RackUnit 2"}}));
    rack->showLayer("Nothing", QV_View_Rack::k_focusLayer);
    EXPECT_EQ(listener->seen.size(), 3u);
}

// Five 50-high children give a 250-high column; focus modes decide whether the layer is centred or
// moved to the top of the column.
TEST_F(RackTest, FocusScrollsTheLayerIntoViewOrOnTop)
{
    QV_View_Rack* rack = makeRack({100, 50, 200, 100});
    std::vector<Probe*> kids;
    for (int i = 0; i < 5; ++i) kids.push_back(child(rack, 50, -1, 50 + 50 * i));
    for (int i = 0; i < 3; ++i) rack->arrangeChildren();
    ASSERT_EQ(rack->contentHeight, 250.0f);

    // Auto scroll centres the fourth child (top 200): (100 - 50) / 2 + (50 - 200).
    rack->showLayer("RackUnit 4", QV_View_Rack::k_focusLayer);
    EXPECT_EQ(rack->scrollOffset, -125.0f);

    // Another rack's focus reaches this one through message 63.
    rack->autoScrollMode = QV_View_Rack::k_autoScrollSelectedOnTop;
    rack->receiveMessage(nullptr, k_msgSelectPage, 1, const_cast<char*>("RackUnit 5"));
    // In selected-on-top mode the message moves the fifth child to the front of the child list and
    // resets the scroll to 0.
    EXPECT_EQ(rack->getFirstChildControl(), kids[4]);
    EXPECT_EQ(rack->scrollOffset, 0.0f);
    EXPECT_STREQ(rack->focusedLayerName, "RackUnit 4") << "a message reaction announces nothing";

    // The scroll-mode menu switches the modes off and on.
    menus.wanted = "selected on top";
    rack->mouseDown({150, 60}, k_modSecondary);
    EXPECT_EQ(rack->autoScrollMode, QV_View_Rack::k_autoScrollNone);
    menus.wanted = "auto scroll";
    rack->mouseDown({150, 60}, k_modSecondary);
    EXPECT_EQ(rack->autoScrollMode, QV_View_Rack::k_autoScrollIntoView);
}

// Value 0 hides the named layer's bit (~2 for layer 2) and 1 shows it again; an unknown name
// changes nothing, and k_msgJoinNamedLayer moves the sender into that layer's mask.
TEST_F(RackTest, LayerMessagesShowHideAndPlaceChildren)
{
    QV_View_Rack* rack = makeRack();
    child(rack, 20);
    child(rack, 20);
    rack->receiveMessage(nullptr, k_msgRackLayer, 0, const_cast<char*>("RackUnit 2"));
    EXPECT_EQ(rack->shownLayers, ~2u);
    rack->receiveMessage(nullptr, k_msgRackLayer, 1, const_cast<char*>("RackUnit 2"));
    EXPECT_EQ(rack->shownLayers, ~0u);
    rack->receiveMessage(nullptr, k_msgRackLayer, 0, const_cast<char*>("Other"));
    EXPECT_EQ(rack->shownLayers, ~0u);

    auto* member = new Probe(viewMan, {0, 0, 10, 10});
    rack->addChildControl(member, 1, false);
    rack->receiveMessage(member, k_msgJoinNamedLayer, 0, const_cast<char*>("RackUnit 2"));
    EXPECT_EQ(member->getLayerMask(), 2);

    // hideOnInit makes the rack hide itself when it gets k_msgViewInitialized.
    rack->hideOnInit = true;
    rack->receiveMessage(nullptr, k_msgViewInitialized, 0, nullptr);
    EXPECT_FALSE(rack->visible);
}

// An embed request from the rack itself or from its parent pane is refused, which keeps the tree
// free of cycles; any other sender is reparented with the message value as its mask.
TEST_F(RackTest, EmbeddingTakesOthersButNotItselfOrItsAncestors)
{
    QV_ViewControl* pane = addControl("Pane", {0, 0, 400, 300});
    QV_View_Rack* rack = makeRack({100, 50, 200, 100}, pane);
    auto* outsider = new Probe(viewMan, {10, 10, 30, 30});
    adopt(outsider);

    rack->receiveMessage(rack, k_msgEmbedIntoLayer, 1, nullptr);
    rack->receiveMessage(pane, k_msgEmbedIntoLayer, 1, nullptr);
    EXPECT_EQ(rack->getParentControl(), pane);
    EXPECT_EQ(pane->getParentControl(), root());

    rack->receiveMessage(outsider, k_msgEmbedIntoLayer, 4, nullptr);
    EXPECT_EQ(outsider->getParentControl(), rack);
    EXPECT_EQ(outsider->getLayerMask(), 4);
}

// setLayer(0) makes layer 1 current, so the embedded selection gets mask 1; rename reads the new
// name from the dialog the fixture types into.
TEST_F(RackTest, EditMenuEmbedsTheSelectionAndRenamesTheCurrentLayer)
{
    QV_View_Rack* rack = makeRack({100, 50, 200, 100});
    child(rack, 20);
    child(rack, 20);
    rack->setLayer(0);
    auto* a = new Probe(viewMan, {400, 10, 30, 30});
    auto* b = new Probe(viewMan, {400, 50, 30, 30});
    viewMan->createRootView(); // the selection lives there
    adopt(a, viewMan->getRootView());
    adopt(b, viewMan->getRootView());
    viewMan->selectControl(a, true);
    viewMan->selectControl(b, true);

    menus.wanted = "embed to Layer";
    rack->createMenu({150, 60}, true);
    EXPECT_NE(menus.find("Selection"), nullptr);
    for (Probe* p : {a, b}) {
        EXPECT_EQ(p->getParentControl(), rack);
        EXPECT_EQ(p->getLayerMask(), 1) << "the current layer";
    }
    viewMan->selectControl(nullptr, false);

    menus.wanted = "rename RackUnit 1";
    rack->createMenu({150, 60}, true);
    dialogs.type("Filters");
    EXPECT_STREQ(rack->getLayerName(0), "Filters");

    menus.wanted = "hideOnInit";
    rack->createMenu({150, 60}, true);
    EXPECT_TRUE(rack->hideOnInit);
}

// Every layer up to the highest named index is written, including unnamed index 1 with its default
// name; flags left at their defaults are not written at all.
TEST_F(RackTest, SetupTextWritesLayersAndOnlyChangedFlags)
{
    QV_View_Rack* rack = makeRack();
    rack->setName("TheRack");
    rack->setProperty("layer", 0, "Filter");
    rack->setProperty("layer", 2, "Delay");
    std::string text = setupTextOf(rack);
    EXPECT_NE(text.find("name='layer' id='0' value='Filter'"), std::string::npos);
    EXPECT_NE(text.find("name='layer' id='1' value='RackUnit 2'"), std::string::npos);
    EXPECT_NE(text.find("name='layer' id='2' value='Delay'"), std::string::npos);
    for (const char* key : {"movable", "hideOnInit", "allowSwapping"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;

    struct Case
    {
        const char* key;
        const char* value;
        const char* written;
    } cases[] = {{"allowSwapping", "NO", "name='allowSwapping' id='0' value='NO'"},
                 {"movable", "YES", "name='movable' id='0' value='YES'"},
                 {"hideOnInit", "YES", "name='hideOnInit' id='0' value='YES'"}};
    // Each flag needs the exact YES or NO: lowercase "yes" leaves it unchanged and unwritten.
    for (const Case& c : cases) {
        QV_View_Rack* other = makeRack();
        other->setProperty(c.key, 0, "yes");
        EXPECT_EQ(setupTextOf(other).find(c.key), std::string::npos) << c.key << ": only the exact word counts";
        other->setProperty(c.key, 0, c.value);
        EXPECT_NE(setupTextOf(other).find(c.written), std::string::npos) << c.key;
    }
}

// A pane holds an outer rack, an inner rack with one probe, and a later sibling; every drawing
// pass must leave the clip stack as it found it.
TEST_F(RackTest, ClipIsBalancedAfterNestedRacksInAnyPass)
{
    QV_ViewControl* pane = addControl("Pane", {0, 0, 400, 300});
    QV_View_Rack* outer = makeRack({10, 10, 200, 200}, pane);
    QV_View_Rack* inner = makeRack({20, 20, 100, 100}, outer);
    auto* deep = new Probe(viewMan, {30, 30, 20, 20});
    inner->addChildControl(deep, -1, false);
    auto* after = new Probe(viewMan, {300, 10, 50, 50});
    pane->addChildControl(after, k_allLayers, false);
    for (int i = 0; i < 3; ++i) {
        outer->arrangeChildren();
        inner->arrangeChildren();
    }

    QV_AGG_Context context(400, 300);
    const QV_Rect whole{0, 0, 400, 300};
    struct Pass
    {
        QV_Rect dirty;
        bool drawIt;
        bool overlay;
    } passes[] = {
        {whole, true, true},  {{25, 25, 10, 10}, true, true}, {{15, 15, 3, 3}, true, true},
        {whole, true, false}, {whole, false, true},           {{300, 10, 5, 5}, true, true},
    };
    // Each pass pushes and sets a full-size clip first, so the depth and the 400 width below are
    // known baselines.
    for (const Pass& p : passes) {
        context.pushClip();
        context.clipTo(whole);
        const int32_t depth = context.getClipDepth();
        // The sibling's clips are cleared per pass, so the check below only reads a draw made in
        // this pass.
        after->clips.clear();
        pane->drawTree(&context, p.dirty, p.drawIt, p.overlay, false);
        EXPECT_EQ(context.getClipDepth(), depth) << p.dirty.x << " " << p.drawIt << p.overlay;
        EXPECT_EQ(context.getClipRect().width, 400.0f) << "the caller's clip is back";
        if (p.drawIt && !after->clips.empty()) {
            EXPECT_EQ(after->clips.back().width, 400.0f) << "a later sibling is not clipped to the rack";
        }
        context.popClip();
    }
    // drawAll (composite layers) never calls the overlay part.
    const int32_t depth = context.getClipDepth();
    // drawAll must also balance the clip, and the inner rack's child must have been clipped to the
    // inner rack's 100 width.
    pane->drawAll(&context, false);
    EXPECT_EQ(context.getClipDepth(), depth);
    ASSERT_FALSE(deep->clips.empty());
    const QV_Rect& seen = deep->clips.back();
    EXPECT_EQ(seen.width, 100.0f) << "a child of the inner rack is clipped to it";
}

} // namespace
