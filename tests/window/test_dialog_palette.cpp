// The colours a drawn dialog or popup menu is painted with: taken from the
// colours it is given, and every text legible (contrast at least 4.5:1) on
// the fill it is drawn on, whatever those colours are.
#include <gtest/gtest.h>

#include "platform/window/QV_DialogProvider.h"
#include "platform/window/QV_MenuPresenter.h"

namespace {

// The ratio is symmetric in its arguments. Black and white give the maximum of 21, and equal
// colours give 1. 0x767676 on white lands at 4.54, just over the 4.5 floor the palette tests below
// demand. Every value here ends in the byte ff.
TEST(DialogPalette, ContrastRatioMatchesKnownPairs)
{
    EXPECT_NEAR(QV_contrastRatio(0x000000ffu, 0xffffffffu), 21.0f, 0.01f);
    EXPECT_NEAR(QV_contrastRatio(0xffffffffu, 0x000000ffu), 21.0f, 0.01f);
    EXPECT_NEAR(QV_contrastRatio(0x777777ffu, 0x777777ffu), 1.0f, 1e-5f);
    EXPECT_NEAR(QV_contrastRatio(0x767676ffu, 0xffffffffu), 4.54f, 0.01f);
}

TEST(DialogPalette, EveryTextIsLegibleOnItsFill)
{
    const struct
    {
        const char* what;
        QV_DialogColours colours;
        // When false, the palette may replace the given text colour to reach 4.5:1, so only the
        // contrast checks below apply to it.
        bool keepsText; // the given text colour reads well and is kept
    } cases[] = {
        {"dark skin", {0x1d2126ffu, 0xd5dbe2ffu, 0x4a5562ffu, 0xe8c36affu}, true},
        {"light default", QV_DialogColours{}, true},
        {"text as dark as the background", {0x1d2126ffu, 0x2b3139ffu, 0x4a5562ffu, 0xe8c36affu}, false},
        {"mid grey text on mid grey", {0x808080ffu, 0x909090ffu, 0x606060ffu, 0xffff00ffu}, false},
        {"accent equal to the text", {0x202020ffu, 0xf0f0f0ffu, 0x505050ffu, 0xf0f0f0ffu}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Background, border and accent pass through unchanged as background, frame and
        // focusFrame. Only the text colours and the fills that from() computes are free to differ
        // from the input.
        const QV_DialogPalette p = QV_DialogPalette::from(c.colours);
        EXPECT_EQ(p.background, c.colours.background);
        EXPECT_EQ(p.frame, c.colours.border);
        EXPECT_EQ(p.focusFrame, c.colours.accent);
        if (c.keepsText) {
            EXPECT_EQ(p.text, c.colours.text);
        }
        // Each text is paired with the one fill it is drawn on, including field text on the
        // selection, so every pair must clear 4.5:1 whatever colours went in.
        const struct
        {
            uint32_t text, fill;
            const char* where;
        } pairs[] = {{p.text, p.background, "label"},
                     {p.fieldText, p.field, "field"},
                     {p.fieldText, p.selection, "selection"},
                     {p.buttonText, p.button, "button"},
                     {p.buttonDownText, p.buttonDown, "pressed button"}};
        for (const auto& pair : pairs)
            EXPECT_GE(QV_contrastRatio(pair.text, pair.fill), 4.5f)
                << pair.where << std::hex << " " << pair.text << " on " << pair.fill;
        // Fields and buttons stand apart from the background.
        EXPECT_NE(p.field, p.background);
        EXPECT_NE(p.button, p.background);
    }
}

TEST(MenuPalette, EveryEntryReadsOnItsFillAndSeparatorsAndDimEntriesShow)
{
    const struct
    {
        const char* what;
        QV_DialogColours colours;
    } cases[] = {
        {"dark skin, light accent", {0x1d2126ffu, 0xd5dbe2ffu, 0x4a5562ffu, 0xe8c36affu}},
        {"dark skin, dark accent", {0x1d2126ffu, 0xd5dbe2ffu, 0x4a5562ffu, 0x2a3f8cffu}},
        {"light default", QV_DialogColours{}},
        {"text as dark as the background", {0x1d2126ffu, 0x2b3139ffu, 0x4a5562ffu, 0xe8c36affu}},
        {"mid grey on mid grey", {0x808080ffu, 0x909090ffu, 0x606060ffu, 0x7f7f7fffu}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike the dialog palette, no case here demands that the given text colour be kept.
        // Background, border and accent still pass through as background, frame and highlight.
        const QV_MenuPalette p = QV_MenuPalette::from(c.colours);
        EXPECT_EQ(p.background, c.colours.background);
        EXPECT_EQ(p.frame, c.colours.border);
        EXPECT_EQ(p.highlight, c.colours.accent);
        EXPECT_GE(QV_contrastRatio(p.text, p.background), 4.5f);
        EXPECT_GE(QV_contrastRatio(p.highlightText, p.highlight), 4.5f) << "the entry under the pointer";
        // Lower floors apply to marks that are not normal text: a separator needs only 1.6:1 and
        // dimmed text 3:1. Dimmed text must still stay strictly below the normal text's ratio.
        EXPECT_GE(QV_contrastRatio(p.separator, p.background), 1.6f) << "separators show";
        EXPECT_GE(QV_contrastRatio(p.dimText, p.background), 3.0f) << "dimmed entries still read";
        EXPECT_LT(QV_contrastRatio(p.dimText, p.background), QV_contrastRatio(p.text, p.background))
            << "and are told from the others";
    }
    // A light accent on a dark skin carries the dark background colour.
    EXPECT_EQ(QV_MenuPalette::from(cases[0].colours).highlightText, cases[0].colours.background);
}
} // namespace
