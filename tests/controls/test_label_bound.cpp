// The label as part of other controls and of the plug-in: parent labels,
// bound text parameters, the preset's meta text, click-through, growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "WidgetFixture.h"
#include "controls/QV_View_Knob.h"
#include "controls/QV_View_Label.h"
#include "render/QV_AGG_Context.h"

using namespace qv_test;

namespace {

// Labels bound to fake parameters; setText writes a text block as raw bytes, the way the engine
// holds it.
class LabelBound : public WidgetFixture
{
protected:
    QV_View_Label* makeLabel(const QV_Rect& bounds = {10, 10, 200, 40}, QV_ViewControl* parent = nullptr)
    {
        auto* label = dynamic_cast<QV_View_Label*>(addControl("Label", bounds, parent));
        EXPECT_NE(label, nullptr);
        // Outside edit mode, so presses act as they do at run time.
        if (label) label->setEditMode(false);
        return label;
    }
    // Writes a text block's bytes as the engine would hold them.
    void setText(const char* module, const char* parameter, const std::string& bytes)
    {
        params_Info* p = fake->findParameter(module, parameter);
        ASSERT_NE(p, nullptr);
        // The block has the parameter's maxValue bytes and starts zeroed: longer text is cut to
        // it, shorter text is padded with zeros, and a text of full length has no terminator.
        std::string block(static_cast<size_t>(p->maxValue), '\0');
        std::memcpy(block.data(), bytes.data(), std::min(block.size(), bytes.size()));
        fake->setParameterFromView(p->ParamID, block.data());
    }
};

TEST_F(LabelBound, SkinEditorKnobGetsACentredLabelRenamedOnBinding)
{
    QV_ViewControl* knob = addControl("Knob", {100, 100, 28, 28});
    auto* label = dynamic_cast<QV_View_Label*>(knob->addLabel(QV_View_Knob::typeInfo.flags));
    ASSERT_NE(label, nullptr);
    // A new parent label shows the knob's name until binding renames it.
    EXPECT_STREQ(label->getText(), knob->getName());
    EXPECT_TRUE(label->isParentLabel());
    // Centre 114 is the knob's x of 100 plus half its width of 28.
    const float labelCentre = label->bounds.x + label->bounds.width / 2.0f;
    EXPECT_FLOAT_EQ(labelCentre, 114.0f) << "centred below the knob";
    EXPECT_GE(label->bounds.y, 128.0f);

    // Binding renames the label to the parameter's display name.
    ASSERT_TRUE(bind(knob, "Knob Value", "Plain"));
    EXPECT_STREQ(label->getText(), "Plain Level");
}

TEST_F(LabelBound, BoundTextsAreCopiedWithinTheirBuffers)
{
    QV_View_Label* shortLabel = makeLabel();
    ASSERT_TRUE(bind(shortLabel, "Text", "Text8"));
    setText("WMod", "Text8", "ABCDEFGH"); // all 8 bytes, no terminator
    EXPECT_STREQ(shortLabel->getText(), "ABCDEFGH");
    // An 8-byte text fits the label's own buffer, so no longText is made; the 64-byte parameter
    // below gets one.
    EXPECT_EQ(shortLabel->longText, nullptr);

    QV_View_Label* longLabel = makeLabel({10, 60, 200, 40});
    ASSERT_TRUE(bind(longLabel, "Text", "Text64"));
    ASSERT_NE(longLabel->longText, nullptr);
    setText("WMod", "Text64", std::string(64, 'w'));
    EXPECT_EQ(std::strlen(longLabel->longText), 64u) << "a full block, terminated";

    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 690, 464}));
    // Wrapping is worked out while drawing, so the height is read after draw.
    setText("WMod", "Text64", "one two three four five six seven eight nine ten eleven twelve");
    longLabel->draw(context.get());
    EXPECT_GT(longLabel->wantedHeight, 10.0f + 12.0f) << "word-wrapped onto more than one line";
}

TEST_F(LabelBound, LongCaptionsAreCut)
{
    QV_View_Label* label = makeLabel();
    // A 400-character caption is cut to 254.
    label->setProperty("labeltext", 0, std::string(400, 'c').c_str());
    EXPECT_EQ(std::strlen(label->getText()), 254u);
    label->setProperty("parentLabel", 0, "YES");
    EXPECT_FALSE(label->isParentLabel()) << "only 'yes' reads as on";
    label->setProperty("parentLabel", 0, "yes");
    EXPECT_TRUE(label->isParentLabel());
}

TEST_F(LabelBound, DotsStayInsideShortTexts)
{
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 100, 100}));
    // A label 2 units wide has no room for text, so each character shows as a dot, up to three.
    QV_View_Label* label = makeLabel({10, 10, 2, 12});
    ASSERT_TRUE(bind(label, "Text", "Text8"));
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {{"", ""}, {"a", "."}, {"ab", ".."}, {"abc", "..."}, {"abcdefg", "..."}};
    for (const auto& c : cases) {
        setText("WMod", "Text8", c.text);
        char shown[QV_View_Label::k_textSize];
        // Filling with 'z' first proves the label writes its terminator, even for an empty text.
        std::memset(shown, 'z', sizeof shown);
        label->fitBoundText(context.get(), shown);
        EXPECT_STREQ(shown, c.shown) << c.text;
    }
}

TEST_F(LabelBound, MetaTextJoinsDescriptionUsageAndAuthor)
{
    QV_View_Label* label = makeLabel();
    // metaDisplay makes the label show the preset's meta text.
    label->setProperty("metaDisplay", 0, "yes");
    const struct
    {
        const char* author;
        const char* description;
        const char* usage;
        const char* expected;
    } cases[] = {
        {"Ann", "Warm pad", "Play slowly", "Warm pad\nPlay slowly\nAnn"},
        {"", "Warm pad", "", "Warm pad"},
        {"Ann", "", "", "Ann"},
        {"", "", "", "- no information available -"},
    };
    for (const auto& c : cases) {
        setText("PCore", "MetaA", c.author);
        setText("PCore", "MetaD", c.description);
        setText("PCore", "MetaH", c.usage);
        // The preset-loaded message makes the label read MetaA, MetaD and MetaH again; empty parts
        // are skipped, and if all are empty the placeholder is shown.
        label->receiveMessage(viewMan, k_msgPresetLoaded, 0, nullptr);
        ASSERT_NE(label->longText, nullptr);
        EXPECT_STREQ(label->longText, c.expected);
    }
}

// MetaA is the last parameter of the table here: its neighbours are missing.
class LabelLoneAuthor : public LabelBound
{
public:
    // The table gains only MetaA, holding Ann, with MetaD and MetaH absent.
    std::vector<FakeParameter> extraParameters() const override
    {
        return {{"PCore", "MetaA", "Author", k_complexText, 0, 128, 0, 0, {}, 0.5f, "Ann"}};
    }
};

TEST_F(LabelLoneAuthor, MissingNeighboursReadAsEmpty)
{
    QV_View_Label* label = makeLabel();
    label->setProperty("metaDisplay", 0, "yes");
    // Turning metaDisplay on reads the text at once; the absent parameters count as empty, leaving
    // the author alone.
    ASSERT_NE(label->longText, nullptr);
    EXPECT_STREQ(label->longText, "Ann");
}

TEST_F(LabelBound, MetaLabelGrowsBySixteenPerTick)
{
    QV_ViewControl* pane = addControl("Pane", {0, 0, 300, 200});
    QV_View_Label* label = makeLabel({10, 10, 200, 40}, pane);
    // From a height of 40 toward a wanted 100, each timer tick adds 16 and the last is held at
    // 100, after which the timer stops.
    label->metaDisplay = 1;
    label->wantedHeight = 100.0f;
    label->setTimerActive(true);
    std::vector<float> heights;
    // At most five ticks, ending early once the timer stops.
    for (int i = 0; i < 5 && label->isTimerActive(); ++i) {
        label->timer();
        heights.push_back(label->bounds.height);
    }
    EXPECT_EQ(heights, (std::vector<float>{56, 72, 88, 100}));
    EXPECT_FALSE(label->isTimerActive());
    // The pane's 200 grows by the label's 60, to 260.
    EXPECT_FLOAT_EQ(pane->bounds.height, 260.0f) << "the parent grows with it";
}

TEST_F(LabelBound, ClickThroughReachesTheControlBelow)
{
    QV_ViewControl* knob = addControl("Knob", {100, 100, 28, 28});
    knob->setEditMode(false);
    ASSERT_TRUE(bind(knob, "Knob Value", "Plain"));
    QV_View_Label* label = makeLabel({100, 100, 28, 28});
    // Without clickThrough the label is hit at the centre; with it the hit test passes on to the
    // knob.
    EXPECT_EQ(root()->getFirstChildControl()->getControlInPoint({114, 114}, false, nullptr), label);
    label->setProperty("clickThrough", 0, "yes");
    EXPECT_EQ(root()->getFirstChildControl()->getControlInPoint({114, 114}, false, nullptr), knob);
    clearRecords();
    press(114, 114);
    drag(114, 104);
    release(114, 104);
    EXPECT_FALSE(hostValues(param("Plain")).empty()) << "the drag moved the knob";
}

TEST_F(LabelBound, ParentLabelPassesPressesToItsControl)
{
    QV_ViewControl* knob = addControl("Knob", {100, 100, 28, 28});
    knob->setEditMode(false);
    ASSERT_TRUE(bind(knob, "Knob Value", "Plain"));
    QV_ViewControl* label = knob->addLabel(QV_View_Knob::typeInfo.flags);
    label->setEditMode(false);
    clearRecords();
    // The view manager's hit test reaches a child below its control only
    // in edit mode, so the label is pressed directly.
    const QV_Point at{label->bounds.x + 4, label->bounds.y + 4};
    EXPECT_TRUE(label->mouseDown(at, 0));
    label->mouseDrag({at.x, at.y - 10}, 0);
    label->mouseUp({at.x, at.y - 10}, 0);
    // Ten units up at half a step each add 5, taking the knob from 50 to 55.
    EXPECT_FLOAT_EQ(hostValues(param("Plain")).back(), 55.0f);
    EXPECT_FALSE(label->mouseDown(at, k_modSecondary)) << "a press the knob refuses is refused";
}

} // namespace
