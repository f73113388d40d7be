// Patch cables: the cable path, the sockets' gestures, menus and messages,
// and the wire boss with its chain text and colour map.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "editors/QV_View_Wires.h"
#include "editors/QV_WireDraw.h"
#include "editors/QV_WirePaint.h"
#include "render/QV_Colour.h"
#include "support/LogCapture.h"
#include "support/view/WidgetFixture.h"
#include "view/QV_ViewMan.h"

namespace {

using qv_test::FakeParameter;

// ---------------------------------------------------------------------------
// Cable path
// ---------------------------------------------------------------------------

TEST(CablePath, PointCountFollowsLength)
{
    QV_Point out[64];
    EXPECT_EQ(sampleCablePath({100, 0}, {100, 50}, out), 16); // straight, short
    EXPECT_EQ(sampleCablePath({0, 0}, {300, 400}, out), 50);  // 500 apart
    EXPECT_EQ(sampleCablePath({0, 0}, {600, 800}, out), 64);  // 1000 apart
    EXPECT_EQ(out[0].y, 0.0f);
    EXPECT_FLOAT_EQ(out[63].x, 600.0f);
    // A straight cable thins to its two ends.
    EXPECT_EQ(buildCablePath({100, 0}, {100, 50}, out), 2);
    // The same point twice is a single point, not a path of NaNs.
    EXPECT_EQ(buildCablePath({5, 5}, {5, 5}, out), 1);
}

TEST(CablePath, SagsAtMostSixtyBelowTheLowerEnd)
{
    QV_Point out[64];
    // Same height, 300 apart: control point 60 below, lowest point 30 below.
    EXPECT_FLOAT_EQ(cableControlPoint({0, 100}, {300, 100}).y, 160.0f);
    const int32_t n = sampleCablePath({0, 100}, {300, 100}, out);
    float lowest = 0;
    for (int32_t i = 0; i < n; ++i) lowest = std::max(lowest, out[i].y);
    EXPECT_NEAR(lowest, 130.0f, 0.1f);
    // 300 above and 100 aside: the distance (316) sets the sag, 16 below the target.
    const QV_Point c = cableControlPoint({0, 0}, {100, 300});
    EXPECT_NEAR(c.y, 316.2f, 0.1f);
    EXPECT_FLOAT_EQ(c.x, 50.0f);
}

// ---------------------------------------------------------------------------
// Sockets on the widget fixture
// ---------------------------------------------------------------------------

// Selectors "Src", "Src2", "Src3" (values 0..3: "off", "LFO", "Env", "Seq"),
// "Big" (0..21), the boss's texts and small and huge variants of them.
class WireTest : public qv_test::WidgetFixture
{
public:
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> rows = WidgetFixture::extraParameters();
        const std::vector<std::string> names{"off", "LFO", "Env", "Seq"};
        rows.push_back({"WMod", "Src", "Source A", k_int, 0, 3, 0, k_automatable | k_modSource, names});
        rows.push_back({"WMod", "Src2", "Source B", k_int, 0, 3, 0, k_automatable | k_modSource, names});
        rows.push_back({"WMod", "Src3", "Source C", k_int, 0, 3, 0, k_automatable | k_modSource, names});
        rows.push_back({"WMod", "Src4", "Source D", k_int, 0, 3, 0, k_automatable | k_modSource, names});
        rows.push_back({"WMod", "Big", "Big Source", k_int, 0, 21, 0, k_automatable | k_modSource});
        rows.push_back({"WMod", "Seq", "WireSequence", k_complexText, 0, 256, 0, 0});
        rows.push_back({"WMod", "Map", "WireColorMap", k_complexText, 0, 256, 0, 0});
        rows.push_back({"WMod", "SeqS", "Small Sequence", k_complexText, 0, 12, 0, 0});
        rows.push_back({"WMod", "MapS", "Small Map", k_complexText, 0, 10, 0, 0});
        rows.push_back({"WMod", "SeqH", "Huge Sequence", k_complexText, 0, 12000, 0, 0});
        return rows;
    }

protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        resetWireDrawing();
        wireGlobals() = QV_WireGlobals{};
        setWireColourSeed(0);
        QV_View_WireIn::clockSource = &clock;
        s_now = 1000;
        // Sources in a row at the top, targets in a row below.
        const char* texts[] = {"LFO", "Env", "Seq"};
        for (int32_t i = 0; i < 3; ++i) {
            QV_ViewControl* out = addControl("Wire Out", {float(40 + 60 * i), 20, 24, 24});
            out->setName((std::string("Wire@") + texts[i]).c_str());
            out->setEditMode(false);
            sources.push_back(static_cast<QV_View_WireOut*>(out));
        }
        const char* selectors[] = {"Src", "Src2", "Src3"};
        for (int32_t i = 0; i < 3; ++i) {
            auto* in = static_cast<QV_View_WireIn*>(addControl("Wire In", {float(40 + 60 * i), 200, 24, 24}));
            bind(in, "Wire Param", selectors[i]);
            in->setEditMode(false);
            targets.push_back(in);
        }
    }
    void TearDown() override
    {
        QV_View_WireIn::clockSource = saved;
        WidgetFixture::TearDown();
    }

    static uint64_t clock() { return s_now; }

    void setFromHost(const char* shortName, float v)
    {
        fake->setFloatSilently(param(shortName), v);
        fake->extern_setParameter(param(shortName), &v, false);
    }
    void setTextFromHost(const char* shortName, const std::string& text)
    {
        auto* block = static_cast<char*>(fake->getParameterValue(param(shortName)));
        const size_t size = size_t(info(shortName)->maxValue);
        std::memset(block, 0, size);
        std::memcpy(block, text.data(), std::min(text.size(), size - 1));
        fake->extern_setParameter(param(shortName), block, false);
    }
    int32_t valueOf(const char* shortName) { return int32_t(fake->floatValue(param(shortName))); }
    bool onTopLayer(QV_ViewControl* control) { return viewMan->getTopLayerIndex(control) >= 0; }
    void initialized() { root()->sendMessage(0, k_msgViewInitialized, 0, nullptr); }
    QV_View_WireIn* addTarget(const QV_Rect& bounds, const char* selector)
    {
        auto* in = static_cast<QV_View_WireIn*>(addControl("Wire In", bounds));
        if (selector) bind(in, "Wire Param", selector);
        in->setEditMode(false);
        return in;
    }
    QV_View_WireIn* makeBoss(const char* seq = "Seq", const char* map = "Map")
    {
        auto* boss = addTarget({400, 300, 24, 24}, nullptr);
        bind(boss, "WireSeqText", seq);
        if (map) bind(boss, "WireColourText", map);
        return boss;
    }
    // A boss, the first socket on "LFO", the second chained to it with the
    // mouse and the third to the second.
    void chainThree()
    {
        makeBoss();
        initialized();
        setFromHost("Src", 1);
        dragFromTo(112, 212, 52, 212);
        dragFromTo(172, 212, 112, 212);
    }
    // A drag with the mouse from one point to another.
    void dragFromTo(float x0, float y0, float x1, float y1, uint32_t state = 0)
    {
        press(int32_t(x0), int32_t(y0), state);
        drag(int32_t((x0 + x1) / 2), int32_t((y0 + y1) / 2), state);
        drag(int32_t(x1), int32_t(y1), state);
        release(int32_t(x1), int32_t(y1), state);
    }

    std::vector<QV_View_WireOut*> sources;
    std::vector<QV_View_WireIn*> targets;
    static uint64_t s_now;
    uint64_t (*saved)() = QV_View_WireIn::clockSource;
};

uint64_t WireTest::s_now = 0;

TEST_F(WireTest, ValueConnectsToItsSourceAndZeroUnregisters)
{
    QV_View_WireIn* in = targets[0];
    setFromHost("Src", 2);
    EXPECT_EQ(in->getSource(), sources[1]);
    EXPECT_TRUE(onTopLayer(in));
    int32_t count = 0;
    const QV_Point* path = in->getPath(&count);
    ASSERT_GE(count, 2);
    EXPECT_FLOAT_EQ(path[count - 1].y, 212.0f); // hangs from the source down to the target
    EXPECT_EQ(sources[1]->getWireColour(), in->getColour(QV_View_WireIn::k_wire));

    setFromHost("Src", 0);
    EXPECT_FALSE(onTopLayer(in));
    // Values the selector cannot hold name no source.
    setFromHost("Src", 7);
    EXPECT_EQ(in->getSource(), nullptr);
    EXPECT_FALSE(onTopLayer(in));
}

TEST_F(WireTest, MissingSourceIsRetriedWhenTheEditorIsInitialised)
{
    qv_test::LogCapture log;
    sources[0]->setName("Wire@Nothing");
    setFromHost("Src", 1);
    EXPECT_EQ(targets[0]->getSource(), nullptr);
    initialized();
    EXPECT_TRUE(log.has("oopsie, still no Wiresource: WireIn"));
    sources[0]->setName("Wire@LFO");
    initialized();
    EXPECT_EQ(targets[0]->getSource(), sources[0]);
    EXPECT_TRUE(onTopLayer(targets[0]));
}

TEST_F(WireTest, DrawingFromASourceConnectsTheTargetAsOneUndoStep)
{
    dragFromTo(52, 32, 52, 212);
    EXPECT_EQ(valueOf("Src"), 1);
    EXPECT_EQ(targets[0]->getSource(), sources[0]);
    EXPECT_FALSE(onTopLayer(sources[0]));
    EXPECT_EQ(targets[0]->getColourIndex(), sources[0]->colourIndex);
    viewMan->undo();
    EXPECT_EQ(valueOf("Src"), 0);

    // From an empty target onto a source does the same.
    dragFromTo(112, 212, 112, 32);
    EXPECT_EQ(valueOf("Src2"), 2);
}

TEST_F(WireTest, MovingACableTakesItsChainsAlong)
{
    setFromHost("Src", 1);
    // The second target chains to the first: from the empty one onto it.
    dragFromTo(112, 212, 52, 212);
    EXPECT_EQ(valueOf("Src2"), 1);
    EXPECT_EQ(targets[1]->getProxy(), targets[0]);
    EXPECT_EQ(targets[1]->getColourIndex(), targets[0]->getColourIndex());

    // The first cable's end goes to the third target.
    dragFromTo(52, 212, 172, 212);
    EXPECT_EQ(valueOf("Src"), 0);
    EXPECT_EQ(valueOf("Src3"), 1);
    EXPECT_EQ(targets[1]->getProxy(), targets[2]);
    EXPECT_EQ(targets[1]->getSource(), sources[0]);

    // Dropped on empty space, the cable and its chain go.
    dragFromTo(172, 212, 300, 400);
    EXPECT_EQ(valueOf("Src3"), 0);
    EXPECT_EQ(valueOf("Src2"), 0);
}

TEST_F(WireTest, RightDragOnASourceMovesAllItsCables)
{
    qv_test::LogCapture log;
    setFromHost("Src", 1);
    setFromHost("Src2", 1);
    setFromHost("Src3", 2);
    press(52, 32, 0, 3);
    drag(90, 32);
    drag(112, 32);
    release(112, 32, 0, 3);
    EXPECT_TRUE(log.has("numWires: 2"));
    EXPECT_EQ(valueOf("Src"), 2);
    EXPECT_EQ(valueOf("Src2"), 2);
    EXPECT_EQ(targets[0]->getSource(), sources[1]);
    // Dropped on nothing, the cables go.
    press(112, 32, 0, 3);
    release(300, 400, 0, 3);
    EXPECT_EQ(valueOf("Src"), 0);
    EXPECT_EQ(valueOf("Src3"), 0);
}

TEST_F(WireTest, DeletedSourceLeavesNoPointerBehindAndUndoBringsTheCableBack)
{
    setFromHost("Src", 1);
    sources[0]->deleteControl();
    viewMan->validateUndo();
    EXPECT_EQ(targets[0]->getSource(), nullptr);
    EXPECT_FALSE(onTopLayer(targets[0]));
    viewMan->redrawAll();
    pumpIdle();
    viewMan->undo();
    EXPECT_EQ(targets[0]->getSource(), sources[0]);
    EXPECT_TRUE(onTopLayer(targets[0]));
}

TEST_F(WireTest, ChainingNeedsAConnectedTargetAndCircularMovesRemoveTheCable)
{
    qv_test::LogCapture log;
    dragFromTo(112, 212, 172, 212); // empty onto empty: nothing
    EXPECT_EQ(valueOf("Src2"), 0);
    EXPECT_FALSE(onTopLayer(targets[1]));

    setFromHost("Src", 1);
    setFromHost("Src3", 1);
    dragFromTo(52, 212, 172, 212);
    EXPECT_TRUE(log.has("circular, eh?"));
    EXPECT_EQ(valueOf("Src"), 0);
    EXPECT_EQ(valueOf("Src3"), 1);
}

TEST_F(WireTest, ShortClickCyclesTheColourLongPressDoesNot)
{
    setFromHost("Src", 1);
    const int32_t before = targets[0]->getColourIndex();
    press(52, 212);
    s_now += 400;
    release(52, 212);
    EXPECT_EQ(targets[0]->getColourIndex(), before);
    press(52, 212);
    s_now += 100;
    release(52, 212);
    EXPECT_NE(targets[0]->getColourIndex(), before);
    EXPECT_EQ(sources[0]->colourIndex, targets[0]->getColourIndex());
    EXPECT_EQ(valueOf("Src"), 1);
}

TEST_F(WireTest, DoubleClickRemovesTheCable)
{
    setFromHost("Src", 2);
    viewMan->detectDoubleClicks = true;
    doubleClick(52, 212);
    EXPECT_EQ(valueOf("Src"), 0);
    EXPECT_FALSE(onTopLayer(targets[0]));
}

TEST_F(WireTest, SourceMenuListsValuesWeightsAndTransparencies)
{
    setFromHost("Src", 2);
    menus.wanted = "Seq";
    press(52, 212, 0, 3);
    release(52, 212, 0, 3);
    EXPECT_EQ(valueOf("Src"), 3);
    const auto* env = menus.find("Env");
    ASSERT_NE(env, nullptr);
    EXPECT_NE(menus.find("natural"), nullptr);
    EXPECT_NE(menus.find("ghosted"), nullptr);

    menus.wanted = "x-ray";
    press(52, 212, 0, 3);
    release(52, 212, 0, 3);
    EXPECT_EQ(getWireTransparency(), 2);
    const char* stored = viewMan->getPreference("Wire In", "WireTransparency", 1);
    EXPECT_STREQ(stored ? stored : "", "x-ray");

    // 22 values: no source entries.
    addTarget({300, 300, 24, 24}, "Big");
    menus.wanted = "";
    press(312, 312, 0, 3);
    release(312, 312, 0, 3);
    EXPECT_EQ(menus.entries().front().text, "thick");
}

TEST_F(WireTest, TransparencyCommandsStopAtTheFourChoices)
{
    QV_MenuItem item{"", 0, (64 << 16) | 5, nullptr, nullptr};
    setWireTransparency(1);
    targets[0]->performMenu({0, 0}, 0, 1, &item);
    EXPECT_EQ(getWireTransparency(), 1);
    item.id = (63 << 16) | 5;
    targets[0]->performMenu({0, 0}, 0, 1, &item);
    EXPECT_EQ(getWireTransparency(), 3);
}

TEST_F(WireTest, NegativeColourIndexWrapsIntoTheSixColours)
{
    targets[0]->setProperty("WireColor", 0, "-1");
    EXPECT_EQ(targets[0]->getColourIndex(), 5);
    EXPECT_EQ(targets[0]->getColour(QV_View_WireIn::k_wire), viewMan->findColour("WireC6"));
}

TEST_F(WireTest, SourceClonesForAllValuesButTheLast)
{
    setFromHost("Src", 1);
    // Without "Env" and "Seq" sources, the clones add "off", "Env" but not "Seq".
    sources[1]->setName("Other1");
    sources[2]->setName("Other2");
    menus.wanted = "Create WireSource clones";
    targets[0]->createMenu({52, 212}, true);
    EXPECT_NE(root()->findByName("Wire@off"), nullptr);
    EXPECT_NE(root()->findByName("Wire@Env"), nullptr);
    EXPECT_EQ(root()->findByName("Wire@Seq"), nullptr);
}

TEST_F(WireTest, ACableEndingOnAnotherRaisesThatOneToTheFront)
{
    setFromHost("Src", 3); // a curved cable from the third source
    int32_t count = 0;
    const QV_Point* path = targets[0]->getPath(&count);
    ASSERT_GT(count, 4);
    const QV_Point middle = path[count / 2];
    QV_View_WireIn* crossing = addTarget({middle.x - 12, middle.y - 12, 24, 24}, "Src4");
    setFromHost("Src4", 1);
    // The crossing cable was listed last; the one it ends on moved behind it.
    EXPECT_GT(viewMan->getTopLayerIndex(targets[0]), viewMan->getTopLayerIndex(crossing));
    // Taking it off again leaves the guard list empty for the next one.
    setFromHost("Src4", 0);
    EXPECT_EQ(viewMan->getTopLayerIndex(crossing), -1);
}

// ---------------------------------------------------------------------------
// Wire boss
// ---------------------------------------------------------------------------

uint32_t keyHash(const char* parameterName, const char* moduleLongName)
{
    uint32_t h = 0;
    for (const char* c = parameterName; *c; ++c) h = h * 37u + uint32_t(int32_t(static_cast<signed char>(*c)));
    for (const char* c = moduleLongName; *c; ++c) h = h * 37u + uint32_t(int32_t(static_cast<signed char>(*c)));
    return h;
}

std::string keyOf(uint32_t h)
{
    std::string k;
    for (int i = 0; i < 3; ++i, h /= 62) {
        const uint32_t d = h % 62;
        k += d < 10 ? char('0' + d) : d < 36 ? char('a' + d - 10) : char('A' + d - 36);
    }
    return k;
}

TEST_F(WireTest, BossKeysHashTheSelectorAndStepPastClashes)
{
    QV_View_WireIn* boss = makeBoss();
    // Two more sockets on the first selector: hash, hash + 1, hash + 2.
    auto* twin1 = addTarget({300, 300, 24, 24}, "Src");
    auto* twin2 = addTarget({340, 300, 24, 24}, "Src");
    initialized();
    EXPECT_EQ(boss->getTableSize(), 6);
    const uint32_t h = keyHash("Source A", "WMod");
    EXPECT_EQ(targets[0]->getKey(), keyOf(h));
    EXPECT_EQ(twin1->getKey(), keyOf(h + 1));
    EXPECT_EQ(twin2->getKey(), keyOf(h + 2));
    EXPECT_EQ(boss->getKey(), keyOf(0)); // no selector: hash 0
    for (QV_View_WireIn* in : targets) EXPECT_EQ(in->getBoss(), boss);
    EXPECT_EQ(boss->findWireByKey(targets[1]->getKey()), targets[1]);
    EXPECT_EQ(boss->findWireByKey("zzz"), nullptr);
}

TEST_F(WireTest, ChainTextChainsSocketsOfEqualValueOnTheNextTick)
{
    QV_View_WireIn* boss = makeBoss();
    initialized();
    setFromHost("Src", 1);
    setFromHost("Src2", 1);
    setFromHost("Src3", 2);
    const std::string a = targets[0]->getKey(), b = targets[1]->getKey(), c = targets[2]->getKey();
    setTextFromHost("Seq", b + ">" + a + ":" + c + ">" + a + ":");
    EXPECT_EQ(targets[1]->getProxy(), nullptr);
    pumpIdle();
    EXPECT_EQ(targets[1]->getProxy(), targets[0]);
    EXPECT_EQ(targets[2]->getProxy(), nullptr); // other value

    // An empty text unchains at the next tick.
    qv_test::LogCapture log;
    setTextFromHost("Seq", "");
    EXPECT_TRUE(log.has("empty wire sequence set"));
    pumpIdle();
    EXPECT_EQ(targets[1]->getProxy(), nullptr);
    (void)boss;
}

TEST_F(WireTest, ColourMapEntriesSetColoursModuloSix)
{
    QV_View_WireIn* boss = makeBoss();
    initialized();
    setFromHost("Src", 1);
    setTextFromHost("Map", std::string(targets[0]->getKey()) + ">7");
    pumpIdle();
    EXPECT_EQ(targets[0]->getColourIndex(), 1);
    EXPECT_EQ(targets[0]->getColour(QV_View_WireIn::k_wire), viewMan->findColour("WireC2"));
    // Every socket is in the map afterwards.
    for (QV_View_WireIn* in : targets) EXPECT_TRUE(boss->getColourMap()->contains(in->getKey()));
}

TEST_F(WireTest, GestureWritesChainTextAndColourMap)
{
    QV_View_WireIn* boss = makeBoss();
    initialized();
    setFromHost("Src", 1);
    dragFromTo(112, 212, 52, 212);
    const std::string expected = std::string(targets[1]->getKey()) + ">" + targets[0]->getKey() + ":";
    EXPECT_EQ(std::string(boss->getChainText()), expected);
    EXPECT_EQ(std::string(static_cast<const char*>(fake->getParameterValue(param("Seq")))), expected);
    const std::string map(static_cast<const char*>(fake->getParameterValue(param("Map"))));
    EXPECT_NE(map.find(std::string(targets[1]->getKey()) + ">"), std::string::npos);
}

TEST_F(WireTest, OrphansCutDuringADragAreOneUndoStep)
{
    chainThree();
    ASSERT_EQ(targets[2]->getProxy(), targets[1]);
    clearRecords();
    // The first cable is dropped on empty space: both chains lose their cables.
    dragFromTo(52, 212, 300, 420);
    EXPECT_EQ(valueOf("Src"), 0);
    EXPECT_EQ(valueOf("Src2"), 0);
    EXPECT_EQ(valueOf("Src3"), 0);
    EXPECT_EQ(undoNames().size(), 1u);
    viewMan->undo();
    EXPECT_EQ(valueOf("Src"), 1);
    EXPECT_EQ(valueOf("Src2"), 1);
    EXPECT_EQ(valueOf("Src3"), 1);
}

TEST_F(WireTest, OverlongChainTextIsNotApplied)
{
    qv_test::LogCapture log;
    makeBoss("SeqH", "Map");
    initialized();
    setFromHost("Src", 1);
    setFromHost("Src2", 1);
    const std::string chain = std::string(targets[1]->getKey()) + ">" + targets[0]->getKey() + ":";
    setTextFromHost("SeqH", chain + std::string(10001 - chain.size(), 'x'));
    pumpIdle();
    EXPECT_TRUE(log.has("exceeds max length of 10kB"));
    EXPECT_EQ(targets[1]->getProxy(), nullptr);
}

TEST_F(WireTest, SmallBuffersDropWhatDoesNotFit)
{
    qv_test::LogCapture log;
    QV_View_WireIn* boss = makeBoss("SeqS", "MapS");
    initialized();
    setFromHost("Src", 1);
    dragFromTo(112, 212, 52, 212);
    dragFromTo(172, 212, 52, 212);
    EXPECT_EQ(std::strlen(boss->getChainText()), 8u); // one entry of 8 fits into 12 bytes
    EXPECT_TRUE(log.has("WireSequence full (12 bytes)"));
    EXPECT_LT(std::strlen(static_cast<const char*>(fake->getParameterValue(param("MapS")))), 10u);
}

// Every socket's chain ends (no socket is reached twice on the way).
bool chainsEnd(const std::vector<QV_View_WireIn*>& sockets)
{
    for (QV_View_WireIn* s : sockets) {
        int32_t steps = 0;
        for (QV_View_WireIn* p = s->getProxy(); p; p = p->getProxy())
            if (p == s || ++steps > 8) return false;
    }
    return true;
}

TEST_F(WireTest, DoubleClickUnchainsTheSocketsChainedToTheEmptiedOne)
{
    QV_View_WireIn* boss = makeBoss();
    initialized();
    setFromHost("Src", 1);
    dragFromTo(112, 212, 52, 212); // second chained to first
    ASSERT_EQ(targets[1]->getProxy(), targets[0]);
    doubleClick(52, 212);
    EXPECT_EQ(valueOf("Src"), 0);
    // The chained cable keeps its source and hangs from it, not from the empty socket.
    EXPECT_EQ(targets[1]->getProxy(), nullptr);
    EXPECT_EQ(valueOf("Src2"), 1);
    int32_t count = 0;
    const QV_Point* path = targets[1]->getPath(&count);
    ASSERT_GE(count, 2);
    EXPECT_FLOAT_EQ(path[0].y, 32.0f);
    EXPECT_FLOAT_EQ(path[0].x, 52.0f);
    EXPECT_EQ(std::string(boss->getChainText()), "");

    // Drawing from the emptied socket onto the once chained one chains it
    // there, without chaining back.
    dragFromTo(52, 212, 112, 212);
    EXPECT_EQ(targets[0]->getProxy(), targets[1]);
    EXPECT_EQ(targets[1]->getProxy(), nullptr);
    EXPECT_EQ(valueOf("Src"), 1);
    EXPECT_TRUE(chainsEnd(targets));
}

TEST_F(WireTest, SelectorChangedFromOutsideUnchainsBothEndsOfTheChain)
{
    chainThree();
    ASSERT_EQ(targets[2]->getProxy(), targets[1]);
    // Automation moves the middle socket to another source: it leaves its
    // proxy, and the third socket (still on the first source) leaves it.
    setFromHost("Src2", 2);
    EXPECT_EQ(targets[1]->getProxy(), nullptr);
    EXPECT_EQ(targets[1]->getSource(), sources[1]);
    int32_t count = 0;
    const QV_Point* path = targets[1]->getPath(&count);
    ASSERT_GE(count, 2);
    EXPECT_FLOAT_EQ(path[0].x, 112.0f); // from "Env", not from the first socket
    EXPECT_EQ(targets[2]->getProxy(), nullptr);
    EXPECT_EQ(targets[2]->getSource(), sources[0]);
    path = targets[2]->getPath(&count);
    EXPECT_FLOAT_EQ(path[0].x, 52.0f);
}

// Chain texts from presets: what is sound is applied, the rest dropped with
// a line; the editor stays usable (a gesture afterwards writes the texts).
TEST_F(WireTest, HostileChainTextsAreAppliedAsFarAsTheyAreSound)
{
    struct Case
    {
        const char* text; // A, B, C stand for the three sockets' keys
        const char* logged;
        int32_t proxyOfB; // index of B's proxy, -1 for none
        int32_t proxyOfC;
    };
    const Case cases[] = {
        {"zzz>yyy:", "unknown key", -1, -1},   {"B>zzz:C>A:", "unknown key", -1, 0},
        {"A>B:B>A:", "closes a loop", -1, -1}, {"A>B:B>C:C>A:", "closes a loop", 2, -1},
        {"B>B:", "closes a loop", -1, -1},     {"B>A:B>C:", "socket already chained", 0, -1},
        {"B>A:C>", "cut short", 0, -1},        {"B>A:C>A", "cut short", 0, -1},
        {">>::>:", "unknown key", -1, -1},
    };
    QV_View_WireIn* boss = makeBoss();
    initialized();
    setFromHost("Src", 1);
    setFromHost("Src2", 1);
    setFromHost("Src3", 1);
    for (const Case& c : cases) {
        std::string text;
        for (const char* p = c.text; *p; ++p)
            text += *p == 'A' || *p == 'B' || *p == 'C' ? std::string(targets[size_t(*p - 'A')]->getKey())
                                                        : std::string(1, *p);
        SCOPED_TRACE(c.text);
        qv_test::LogCapture log;
        setTextFromHost("Seq", text);
        pumpIdle();
        EXPECT_TRUE(log.has(c.logged));
        EXPECT_TRUE(chainsEnd(targets));
        EXPECT_EQ(targets[1]->getProxy(), c.proxyOfB < 0 ? nullptr : targets[size_t(c.proxyOfB)]);
        EXPECT_EQ(targets[2]->getProxy(), c.proxyOfC < 0 ? nullptr : targets[size_t(c.proxyOfC)]);
        // A click on a socket is a gesture: the boss rewrites the texts.
        press(52, 212);
        release(52, 212);
        EXPECT_EQ(valueOf("Src"), 1);
    }
    // A long text of garbage logs a few lines, not one per piece.
    qv_test::LogCapture log;
    std::string garbage;
    for (int32_t i = 0; i < 20; ++i) garbage += "q" + std::to_string(i) + ">r:";
    setTextFromHost("Seq", garbage);
    pumpIdle();
    EXPECT_TRUE(log.has("wire chain: 12 more entries dropped"));
    (void)boss;
}

TEST_F(WireTest, SocketElectsItselfBossFromTheParameterTable)
{
    qv_test::LogCapture log;
    targets[0]->setProperty("WireColor", 0, "2");
    EXPECT_TRUE(log.has("nope, none here"));
    EXPECT_EQ(targets[0]->getBoss(), targets[0]);
    EXPECT_EQ(targets[1]->getBoss(), targets[0]);
    EXPECT_TRUE(log.has("You, WireIn"));
}

// ---------------------------------------------------------------------------
// Cached pictures with the painting thread (run under the thread sanitizer)
// ---------------------------------------------------------------------------

class WireConcurrency : public WireTest
{
protected:
    void TearDown() override
    {
        stopWirePaintWorker(nullptr);
        WireTest::TearDown();
        resetWireDrawing();
    }
    template <typename F>
    static bool waitUntil(F done)
    {
        for (int i = 0; i < 12000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }
    static int32_t queuedJobsOf(const WirePaintState* state)
    {
        boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
        int32_t found = 0;
        for (int32_t n = getSizeOfPaintWireJobQueue(); n > 0; --n) {
            WirePaintJob job = popPaintWireJob();
            if (job.state == state) ++found;
            pushPaintWireJob(job.state, job);
        }
        return found;
    }
};

TEST_F(WireConcurrency, NaturalCableIsDrawnFlatUntilItsPictureIsReadyThenTheBossShowsIt)
{
    makeBoss();
    initialized();
    setWireWeight(k_wireNatural);
    // Another cable's job goes first in the queue and the painting thread
    // waits on it, so the first redraw surely comes before this cable's
    // picture is painted.
    WirePaintState held;
    boost::mutex::scoped_lock holdThePainter(held.lock);
    {
        const QV_Point heldPath[2] = {{0, 0}, {20, 20}};
        boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
        pushPaintWireJob(
            &held, makeWirePaintJob(&held, nullptr, heldPath, 2, targets[0]->getColour(QV_View_WireIn::k_wire), 1));
    }
    setFromHost("Src", 3);
    WirePaintState& paint = targets[0]->getPaintState();
    viewMan->redrawAll();
    pumpIdle();
    // The first redraw found no picture: the cable is drawn flat and its
    // picture is asked for.
    EXPECT_TRUE(paint.isRepaintPending());
    EXPECT_FALSE(paint.isPictureWaiting());
    holdThePainter.unlock();
    ASSERT_TRUE(waitUntil([&] { return !paint.isRepaintPending(); }));
    EXPECT_TRUE(paint.isPictureWaiting());
    // The boss's tick marks the cable's area; the redraw stamps the picture.
    pumpIdle(2);
    EXPECT_FALSE(paint.isPictureWaiting());
}

TEST_F(WireConcurrency, ColourMapFromOutsideDropsTheQueuedJobsOfTheBossCables)
{
    QV_View_WireIn* boss = makeBoss();
    initialized();
    setFromHost("Src", 1);
    setFromHost("Src2", 2);
    stopWirePaintWorker(nullptr);
    {
        boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
        for (QV_View_WireIn* in : {targets[0], targets[1]}) {
            int32_t count = 0;
            const QV_Point* path = in->getPath(&count);
            pushPaintWireJob(&in->getPaintState(), makeWirePaintJob(&in->getPaintState(), boss, path, count,
                                                                    in->getColour(QV_View_WireIn::k_wire), 1));
        }
        ASSERT_EQ(getSizeOfPaintWireJobQueue(), 2);
    }
    setTextFromHost("Map", std::string(targets[0]->getKey()) + ">3");
    boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
    EXPECT_EQ(getSizeOfPaintWireJobQueue(), 0);
}

TEST_F(WireConcurrency, ClosingAnEditorWithQueuedJobsLeavesNoneOfItsCables)
{
    qv_test::LogCapture log;
    Editor* second = openEditor(pluginInfo);
    const QV_Rect rootBounds{0, 0, 690, 464}, outBounds{40, 20, 24, 24}, inBounds{100, 200, 24, 24};
    QV_ViewControl* secondRoot = second->viewMan->createControl("Pane", &rootBounds);
    second->viewMan->registerControl(secondRoot, false);
    QV_ViewControl* out = adopt(second->viewMan->createControl("Wire Out", &outBounds), secondRoot);
    out->setName("Wire@LFO");
    auto* in = static_cast<QV_View_WireIn*>(adopt(second->viewMan->createControl("Wire In", &inBounds), secondRoot));
    in->connectParameterPort(0, second->fake->findParameter("WMod", "Src"));
    const float one = 1;
    second->fake->extern_setParameter(second->fake->indexOf("WMod", "Src"), &one, false);
    ASSERT_EQ(in->getSource(), out);

    // Jobs of both editors wait in the queue while the thread runs.
    setFromHost("Src", 1);
    in->startWireCacheUpdater();
    targets[0]->startWireCacheUpdater();
    const WirePaintState* gone = &in->getPaintState();
    closeEditor(second);
    EXPECT_TRUE(log.has("killing wirePaintWorker thread"));
    EXPECT_EQ(queuedJobsOf(gone), 0);
    // This editor's cables go on being painted by a new thread.
    log.clear();
    targets[0]->startWireCacheUpdater();
    EXPECT_TRUE(log.has("start new WireCacheUpdater thread"));
    EXPECT_TRUE(waitUntil([&] { return !targets[0]->isRepaintPending(); }));
}

} // namespace
