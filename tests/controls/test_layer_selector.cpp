// The layer selector: tabs from a client pane or from a parameter's value
// texts, presses in both directions, the stored default layer, attaching
// and losing client panes, setup text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_LayerSelector.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/LogCapture.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

class SelectorTest : public WidgetFixture
{
public:
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> rows = WidgetFixture::extraParameters();
        rows.push_back({"WMod", "Pages", "Pages", k_int, -1, 7, -1});
        rows.push_back({"WMod", "OneFour", "One to Four", k_int, 1, 4, 1});
        rows.push_back({"WMod", "Three", "Three Pages", k_int, 0, 2, 0});
        return rows;
    }

protected:
    // A pane with these layer names at (10, 100).
    QV_ViewControl* makePane(const std::vector<const char*>& layers, QV_ViewControl* parent = nullptr,
                             const char* name = "Pages")
    {
        QV_ViewControl* pane = addControl("Pane", {10, 100, 200, 100}, parent);
        pane->setName(name);
        for (size_t i = 0; i < layers.size(); ++i) pane->setProperty("layer", static_cast<int32_t>(i), layers[i]);
        return pane;
    }
    // A selector of 4 x 200 units per tab row at (10, 10), outside edit mode.
    QV_View_LayerSelector* makeSelector(const QV_Rect& r = {10, 10, 202, 18})
    {
        auto* selector = dynamic_cast<QV_View_LayerSelector*>(addControl("LayerSelector", r));
        EXPECT_NE(selector, nullptr);
        if (selector) {
            selector->setEditMode(false);
            selector->setName("PageSel");
        }
        return selector;
    }
};

TEST_F(SelectorTest, PressesPickTabsOfTheFirstPaneAndSwitchEveryPane)
{
    QV_ViewControl* pane = makePane({"Amp", "Filter", "Delay"});
    QV_ViewControl* other = makePane({"a", "b", "c"}, nullptr, "Other");
    QV_View_LayerSelector* selector = makeSelector();
    selector->setClientPane(pane, 0);
    selector->setClientPane(other, 1);
    pane->setLayer(0);
    other->setLayer(0);

    struct Case
    {
        bool skip;
        int32_t x;
        int32_t layer;
    } cases[] = {
        {false, 15, 0},
        {false, 80, 1},
        {false, 200, 2},
        // Two tabs while layer 0 is current: the second tab is layer 2.
        {true, 150, 2},
    };
    for (const Case& c : cases) {
        selector->skipSelected = c.skip;
        pane->setLayer(0);
        other->setLayer(0);
        click(c.x, 15);
        EXPECT_EQ(pane->getCurrentLayer(), c.layer) << c.x;
        EXPECT_EQ(other->getCurrentLayer(), c.layer) << c.x;
    }

    // In edit mode the press still switches the panes.
    selector->setEditMode(true);
    pane->setLayer(0);
    selector->beginMouseChange({80, 15}, 0);
    selector->endMouseChange({80, 15}, 0);
    EXPECT_EQ(pane->getCurrentLayer(), 1);
}

TEST_F(SelectorTest, SkippingTheCurrentTabPicksTheSameLayerWithAParameterBound)
{
    // Tabs "B" and "C" while "A" is current: the second tab is layer 2,
    // for the panes and for the parameter that follows them.
    QV_ViewControl* pane = makePane({"A", "B", "C"});
    QV_View_LayerSelector* selector = makeSelector();
    selector->setClientPane(pane, 0);
    selector->skipSelected = true;
    ASSERT_TRUE(bind(selector, "integer", "Three"));
    pane->setLayer(0);
    click(120, 15);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
    EXPECT_EQ(fake->floatValue(param("Three")), 2.0f);
    click(20, 15); // now "A" and "B" are shown
    EXPECT_EQ(pane->getCurrentLayer(), 0);
    EXPECT_EQ(fake->floatValue(param("Three")), 0.0f);

    // Without panes the row is the parameter's steps, the current one left
    // out as it is drawn.
    selector->setClientPane(nullptr, -1);
    click(120, 15);
    EXPECT_EQ(fake->floatValue(param("Three")), 2.0f);
    click(120, 15);
    EXPECT_EQ(fake->floatValue(param("Three")), 1.0f);
}

TEST_F(SelectorTest, ParameterRangesGiveValueTextsAndPressesSetValues)
{
    struct Case
    {
        const char* parameter;
        bool verticalRow;
        int32_t count;
        bool noneIsMinusOne;
        int32_t along; // offset of the press from the start of the row
        float sent;
    } cases[] = {
        {"Pages", false, 8, true, 3, 0},    // -1..7, default -1: texts for 0..7
        {"OneFour", false, 4, false, 3, 1}, // the first tab is 1
        {"OneFour", false, 4, false, 199, 4},
        {"OneFour", true, 4, false, 150, 4}, // a vertical row: hit areas top to bottom
    };
    for (const Case& c : cases) {
        const QV_Rect r = c.verticalRow ? QV_Rect{400, 10, 30, 202} : QV_Rect{10, 10, 202, 18};
        QV_View_LayerSelector* selector = makeSelector(r);
        selector->vertical = c.verticalRow;
        ASSERT_TRUE(bind(selector, "integer", c.parameter));
        EXPECT_EQ(selector->valueTextCount, c.count) << c.parameter;
        EXPECT_EQ(selector->noneIsMinusOne, c.noneIsMinusOne);
        EXPECT_STREQ(selector->valueTexts[0], c.noneIsMinusOne ? "0" : "1");
        fake->clearRecords();
        const int32_t x = c.verticalRow ? 415 : 11 + c.along;
        const int32_t y = c.verticalRow ? 11 + c.along : 15;
        click(x, y);
        const auto calls = fake->setCallsOf(param(c.parameter));
        ASSERT_EQ(calls.size(), 1u) << c.parameter << " " << c.along;
        EXPECT_EQ(calls[0].asFloat(), c.sent);
        selector->setVisible(false, k_allLayers, false);
    }
}

TEST_F(SelectorTest, TheCurrentValueTabIsHighlightedAlongTheRow)
{
    struct Case
    {
        bool vertical;
        QV_Rect bounds;
        int32_t firstX, firstY, secondX, secondY;
    } cases[] = {{false, {0, 0, 42, 10}, 6, 5, 16, 5}, {true, {0, 0, 10, 42}, 5, 6, 5, 16}};
    QV_Colour hilite(viewMan, "hilite", 0xff0000ffu);
    for (const Case& c : cases) {
        QV_View_LayerSelector* selector = makeSelector(c.bounds);
        selector->vertical = c.vertical;
        ASSERT_TRUE(bind(selector, "integer", "OneFour"));
        selector->setColour(&hilite, QV_View_LayerSelector::k_colourBackgroundHilite);
        const float one = 1;
        selector->setParameterValue(0, &one);
        QV_AGG_Context context(42, 42);
        selector->draw(&context);
        uint32_t first = 0, second = 0;
        context.getPixel(&first, c.firstX, c.firstY);
        context.getPixel(&second, c.secondX, c.secondY);
        EXPECT_EQ(first & 0xffffu, 0xffu) << "first tab red, vertical " << c.vertical;
        EXPECT_NE(second & 0xffffu, 0xffu) << "second tab not, vertical " << c.vertical;
        selector->setColour(nullptr, QV_View_LayerSelector::k_colourBackgroundHilite);
        selector->setVisible(false, k_allLayers, false);
    }
}

TEST_F(SelectorTest, TheStoredDefaultIsSetByMenuAndAppliedAtTheNextStart)
{
    QV_ViewControl* pane = makePane({"Amp", "Filter", "Delay"});
    QV_View_LayerSelector* selector = makeSelector();
    selector->setClientPane(pane, 0);
    pane->setLayer(2);

    menus.wanted = "set current as default";
    press(20, 15, 0, 3);
    release(20, 15, 0, 3);
    ASSERT_EQ(menus.entries().size(), 1u) << "only the default entry";
    EXPECT_STREQ(viewMan->getPreference("PageSel", "default", 0), "Delay");

    // A second editor of the same edition: the stored layer wins at start.
    Editor* second = openEditor(pluginInfo);
    TestViewMan* vm2 = second->viewMan;
    const QV_Rect paneRect{10, 100, 200, 100}, selectorRect{10, 10, 202, 18};
    QV_ViewControl* pane2 = adopt(vm2->createControl("Pane", &paneRect));
    for (int i = 0; i < 3; ++i) pane2->setProperty("layer", i, i == 2 ? "Delay" : "x");
    pane2->setLayer(0);
    auto* selector2 = dynamic_cast<QV_View_LayerSelector*>(vm2->createControl("LayerSelector", &selectorRect));
    ASSERT_NE(selector2, nullptr);
    adopt(selector2);
    selector2->setName("PageSel");
    selector2->setClientPane(pane2, 0);
    selector2->receiveMessage(nullptr, k_msgViewInitialized, 0, nullptr);
    EXPECT_EQ(pane2->getCurrentLayer(), 2);

    // A bound parameter at -1 asks for the stored layer too.
    pane->setLayer(0);
    ASSERT_TRUE(bind(selector, "integer", "Pages"));
    const float none = -1;
    selector->setParameterValue(0, &none);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
    closeEditor(second);
}

// A skin's selector name longer than the name field is cut before the
// character the bound falls in, and its default is refused (a log line), not
// stored under the cut name, where another selector whose name begins alike
// would take it.
TEST_F(SelectorTest, ASkinNameLongerThanTheFieldNeverSharesADefault)
{
    LogCapture log;
    const std::string start = std::string(30, 'P') + "\xC3\xA9"; // the field's bound falls inside the é
    const std::string text = "CONTROL type='LayerSelector' name='" + start + "A' bounds='10 10 202 18'\n";
    viewMan->parseSetupText(text.c_str(), static_cast<int32_t>(text.size()), 1);
    auto* first = dynamic_cast<QV_View_LayerSelector*>(root()->findByName(std::string(30, 'P').c_str()));
    ASSERT_NE(first, nullptr) << "cut before the character";
    first->setEditMode(false);
    QV_ViewControl* pane = makePane({"Amp", "Filter", "Delay"});
    first->setClientPane(pane, 0);
    pane->setLayer(2);
    menus.wanted = "set current as default";
    press(20, 15, 0, 3);
    release(20, 15, 0, 3);
    EXPECT_EQ(LogCapture::count("not set: its section is 33 bytes long"), 1) << LogCapture::text();
    EXPECT_EQ(viewMan->getPreference(first->getName(), "default", 0), nullptr);

    QV_View_LayerSelector* second = makeSelector({10, 40, 202, 18});
    second->setName((start + "B").c_str());
    QV_ViewControl* otherPane = makePane({"Amp", "Filter", "Delay"}, nullptr, "Other");
    second->setClientPane(otherPane, 0);
    otherPane->setLayer(0);
    second->receiveMessage(nullptr, k_msgViewInitialized, 0, nullptr);
    EXPECT_EQ(otherPane->getCurrentLayer(), 0);
}

TEST_F(SelectorTest, AttachingTogglesAndALostPaneIsForgotten)
{
    QV_ViewControl* pane = makePane({"Amp", "Filter"});
    QV_ViewControl* other = makePane({"a", "b"}, nullptr, "Other");
    QV_View_LayerSelector* selector = makeSelector();
    selector->setName("Sel");
    selector->setClientPane(pane, -1);
    selector->setClientPane(other, -1);
    EXPECT_EQ(selector->clientPanes[1], other);
    selector->setClientPane(other, -1);
    EXPECT_EQ(selector->clientPanes[1], nullptr) << "attached twice: removed";
    selector->setClientPane(other, 3);
    selector->skipSelected = true;
    std::string text = propertyLinesOf(selector);
    EXPECT_NE(text.find("name='clientpane' id='0' value='Pages'"), std::string::npos);
    EXPECT_NE(text.find("name='clientpane' id='3' value='Other'"), std::string::npos);
    EXPECT_NE(text.find("name='skipselected' id='1' value='yes'"), std::string::npos);

    // The pane leaves the tree (the skin editor deleted it).
    pane->setDisposed(true, false);
    pane->detach();
    delete pane;
    EXPECT_EQ(selector->clientPanes[0], nullptr);
    click(80, 15);
    QV_AGG_Context context(300, 40);
    selector->draw(&context);

    selector->setProperty("clientpane", 0, "Missing");
    EXPECT_EQ(selector->clientPanes[0], nullptr);
}

} // namespace
