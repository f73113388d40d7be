/*
 * Checks the fixed GUI preference records and the record offering a default skin: each default is
 * among its offered values, some preferences carry set sections and types, and the skin record
 * follows the names it is given.
 */
#include "files/QV_GuiPreferences.h"

#include <gtest/gtest.h>

#include <string>

TEST(GuiPreferenceDefinitions, EveryDefaultIsOneOfItsOfferedValues)
{
    int32_t count = 0;
    const QV_PreferenceDefinition* records = getFixedGuiPreferenceDefinitions(&count);
    ASSERT_EQ(count, 7);
    for (int32_t i = 0; i < count; ++i) {
        // Names the record in any failure, since one loop covers every record.
        SCOPED_TRACE(records[i].name);
        EXPECT_GE(findPreferenceValueIndex(&records[i], records[i].defaultValue), 0);
        EXPECT_EQ(records[i].id, 0);
    }
    // The wheel raster is read under "All" by the controls; the audio
    // preferences are the ones forwarded to the engine.
    EXPECT_STREQ(findGuiPreferenceDefinition("MouseWheel Raster")->section, "All");
    EXPECT_EQ(findGuiPreferenceDefinition("SmoothMidiCtrls")->type, 3);
    EXPECT_EQ(findGuiPreferenceDefinition("BaseLatencyBuffer16")->type, 3);
    EXPECT_EQ(findPreferenceValueIndex(findGuiPreferenceDefinition("Graphics Gamma"), "neutral"), 2);
    // Value positions are fixed (gamma's "neutral" at 2, "200%" at 13), so reordering a value list
    // breaks these.
    EXPECT_EQ(findPreferenceValueIndex(findGuiPreferenceDefinition("DefaultUISize"), "200%"), 13);
    // The skin record is not among the fixed ones; only getDefaultSkinDefinition makes it.
    EXPECT_EQ(findGuiPreferenceDefinition("DefaultSkin"), nullptr);
}

TEST(GuiPreferenceDefinitions, DefaultSkinOfferedFromTwoSkinsAndAtMostTen)
{
    const char* one[] = {"Main"};
    // A single skin offers no choice, so no record.
    EXPECT_EQ(getDefaultSkinDefinition(one, 1), nullptr);

    const char* three[] = {"Main", "Dark", "Large"};
    const QV_PreferenceDefinition* d = getDefaultSkinDefinition(three, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->section, "AllViews");
    EXPECT_EQ(d->valueCount, 3);
    EXPECT_STREQ(d->defaultValue, "Main");
    EXPECT_STREQ(d->valueNames[2], "Large");

    // Another editor with the same number of skins sees its own names.
    const char* other[] = {"Blue", "Red", "Green"};
    // Names and default follow this call's list, not an earlier list of equal size.
    d = getDefaultSkinDefinition(other, 3);
    EXPECT_STREQ(d->valueNames[0], "Blue");
    EXPECT_STREQ(d->defaultValue, "Blue");

    std::string names[12];
    const char* many[12];
    for (int i = 0; i < 12; ++i) {
        names[i] = "Skin" + std::to_string(i);
        many[i] = names[i].c_str();
    }
    // Twelve names give ten values: only the first ten are offered.
    d = getDefaultSkinDefinition(many, 12);
    EXPECT_EQ(d->valueCount, 10);
    EXPECT_STREQ(d->valueNames[9], "Skin9");
}
