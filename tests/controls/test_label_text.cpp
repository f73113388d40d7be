// The label's caption as a skin sets and writes it, and its drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ViewManFixture.h"
#include "controls/QV_View_Label.h"
#include "render/QV_AGG_Context.h"

using namespace qv_test;

namespace {

// The fixture adds nothing of its own; the tests use ViewManFixture's addControl, root and
// viewMan.
class LabelText : public ViewManFixture
{};

// Writes the control's property lines into a temporary file and reads them back one character at a
// time. The rewind is needed because the write leaves the position at the end, where the first
// fgetc would give EOF at once.
std::string propertyLinesOf(QV_ViewControl* control)
{
    std::FILE* file = std::tmpfile();
    control->writePropertyLines(file);
    std::string text;
    std::rewind(file);
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file);
    return text;
}

} // namespace

TEST_F(LabelText, SetupPropertySetsTheCaptionUnlessLocked)
{
    auto* label = dynamic_cast<QV_View_Label*>(addControl("Label", {0, 0, 64, 12}));
    ASSERT_NE(label, nullptr);
    label->setProperty("labeltext", 0, "Cutoff");
    EXPECT_STREQ(label->getText(), "Cutoff");
    // Once the caption is locked, a later "labeltext" property is ignored, so the caption stays
    // "Cutoff".
    label->setTextLocked(true);
    label->setProperty("labeltext", 0, "Other");
    EXPECT_STREQ(label->getText(), "Cutoff");

    // The written line names the control, so the name must be set before the lines are taken.
    label->setName("CutoffLabel");
    const std::string lines = propertyLinesOf(label);
    EXPECT_NE(lines.find("PROPERTY control='CutoffLabel' name='labeltext' id='0' value='Cutoff'"), std::string::npos)
        << lines;
}

TEST_F(LabelText, SkinLabelsReadTheirCaption)
{
    const std::string text = "CONTROL type='Label' name='TitleLabel' bounds='10 10 120 16'\n"
                             "PROPERTY control='TitleLabel' name='labeltext' id='0' value='Vellumcrest'\n";
    // The CONTROL line creates the label, and the PROPERTY line then reaches it through its name
    // to set the caption.
    viewMan->parseSetupText(text.c_str(), static_cast<int32_t>(text.size()), 1);
    auto* label = dynamic_cast<QV_View_Label*>(root()->findByName("TitleLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->getText(), "Vellumcrest");
}

TEST_F(LabelText, DrawsItsCaptionInTheTextColour)
{
    auto* label = dynamic_cast<QV_View_Label*>(addControl("Label", {0, 0, 64, 12}));
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label->getColour(1), nullptr); // "defaultText" or "black" of the skin
    label->setText("Text");
    label->draw(viewMan->getContext());
    label->draw(nullptr); // nothing to draw into: nothing happens
}
