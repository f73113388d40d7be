// The button group: buttons from the set bits of each port's maximum, lamps
// lit from each button's own bit, clicks on the rows as drawn flipping that
// bit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_Radio.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"

using namespace qv_test;

namespace {

// Adds integer ports whose maxima decide the buttons: each set bit of a port's maximum becomes one
// button, and the ports' buttons follow one another in binding order.
class RadioTest : public WidgetFixture
{
public:
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> list = WidgetFixture::extraParameters();
        // Example: 7 gives three buttons, 5 gives two (bits 0 and 2), and 0 gives none; 2147483520
        // is 2^31 - 128, whose bits 7 to 30 give 24 buttons.
        for (const auto& [shortName, maximum] : std::vector<std::pair<std::string, float>>{
                 {"Bits7", 7}, {"Bits3", 3}, {"Bits1", 1}, {"Bits0", 0}, {"Bits5", 5}, {"Bits31", 2147483520.0f}})
            list.push_back({"WMod", shortName, shortName + " Bits", k_int, 0, maximum, 0});
        return list;
    }

protected:
    // A group at (100, 100), 30 wide, `height` high, ports bound in order.
    QV_View_Radio* makeRadio(const std::vector<const char*>& parameters, float height = 90.0f)
    {
        // A failed cast records a test failure and returns null, so callers must assert before
        // use.
        auto* radio = dynamic_cast<QV_View_Radio*>(addControl("Radio/Buttongroup", {100, 100, 30, height}));
        EXPECT_NE(radio, nullptr);
        if (!radio) return nullptr;
        radio->setEditMode(false);
        for (size_t i = 0; i < parameters.size(); ++i) {
            // Ports are named "Radio 1", "Radio 2", … so parameters[i] lands on the (i+1)th port.
            EXPECT_TRUE(bind(radio, ("Radio " + std::to_string(i + 1)).c_str(), parameters[i]));
        }
        // Drops the records made while binding, so checks see only what the test's clicks send.
        clearRecords();
        return radio;
    }
    std::vector<bool> lamps(QV_View_Radio* radio) const
    {
        QV_View_Radio::Button buttons[QV_View_Radio::k_maxButtons];
        // collectButtons fills the fixed array and returns how many buttons it filled; only that
        // many are read.
        const int32_t n = radio->collectButtons(buttons);
        std::vector<bool> lit;
        for (int32_t j = 0; j < n; ++j) lit.push_back(radio->isLit(buttons[j]));
        return lit;
    }
};

TEST_F(RadioTest, ButtonsLightFromTheirOwnBitsAndClicksFlipThem)
{
    const struct
    {
        std::vector<const char*> parameters;
        std::vector<float> values;
        std::vector<bool> lit;
        int32_t clickRow;
        const char* changed;
        float expected;
    } cases[] = {
        {{"Bits7"}, {5}, {true, false, true}, 1, "Bits7", 7},
        {{"Bits3", "Bits1"}, {2, 1}, {false, true, true}, 2, "Bits1", 0},
        {{"Bits3", "Bits1"}, {2, 0}, {false, true, false}, 0, "Bits3", 3},
        // Bits 0 and 2: the value 4 lights the second button, which clears it.
        {{"Bits5", "Bits1"}, {4, 0}, {false, true, false}, 1, "Bits5", 0},
        {{"Bits0", "Bits1"}, {0, 1}, {true}, 0, "Bits1", 0},
    };
    for (const auto& c : cases) {
        // Values are set before the group is made, so the lamps reflect them from the start.
        for (size_t i = 0; i < c.parameters.size(); ++i) fake->setFloatSilently(param(c.parameters[i]), c.values[i]);
        QV_View_Radio* radio = makeRadio(c.parameters);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(lamps(radio), c.lit) << c.parameters[0];
        // Rows share the default 90 pixel height; aiming at clickRow + 0.5 hits the row's middle,
        // e.g. three rows of 30 and row 2 gives y = 175.
        const float rowHeight = 90.0f / static_cast<float>(c.lit.size());
        click(110, 100 + static_cast<int32_t>(rowHeight * (static_cast<float>(c.clickRow) + 0.5f)));
        EXPECT_FLOAT_EQ(fake->floatValue(param(c.changed)), c.expected) << c.parameters[0];
        // Each case's group is removed before the next is built at the same spot.
        radio->deleteControl();
        viewMan->validateUndo();
    }
}

TEST_F(RadioTest, ClicksUseTheDrawnRows)
{
    // Two buttons 20 high each: 36 below the top is the second button.
    QV_View_Radio* radio = makeRadio({"Bits3"}, 40.0f);
    ASSERT_NE(radio, nullptr);
    // With rows 20 high, 36 below the top falls in row 1, bit 1 of "Bits3", so 0 becomes 2.
    click(110, 136);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Bits3")), 2.0f);
    // 140 is the bottom edge and 99 lies above the top; both are outside any row.
    EXPECT_EQ(radio->rowAt({110, 140}), -1);
    EXPECT_EQ(radio->rowAt({110, 99}), -1);
}

TEST_F(RadioTest, ManyWideMaximaStopAtThirtyTwoButtons)
{
    fake->setFloatSilently(param("Bits31"), 2147483520.0f);
    // Eight ports of 24 buttons offer 192, more than the 32 the group keeps.
    QV_View_Radio* radio = makeRadio(std::vector<const char*>(8, "Bits31"), 320.0f);
    ASSERT_NE(radio, nullptr);
    const std::vector<bool> lit = lamps(radio);
    EXPECT_EQ(lit.size(), 32u);
    EXPECT_EQ(lit, std::vector<bool>(32, true));
    QV_Colour text(nullptr, "text", 0xffffffffu);
    QV_Colour hilite(nullptr, "hilite", 0x00ff00ffu);
    radio->setColour(&text, 2);
    radio->setColour(&hilite, 3);
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 200, 500}));
    radio->draw(context.get());
    EXPECT_EQ(radio->numButtons, 32);
    // 320 / 32 gives rows 10 high, so y 105 is row 0; clearing bit 7 subtracts 128.
    click(110, 105); // bit 7 of the first port, its lowest set bit
    EXPECT_FLOAT_EQ(fake->floatValue(param("Bits31")), 2147483520.0f - 128.0f);
}

} // namespace
