/*
 * Tests the property descriptor helpers that bind named fields of an object to setup text. A
 * holder's fill builds descriptors pointing at its own fields; isPropertyToBeWritten and
 * formatPropertyValue decide and format what a save writes, applyPropertyText parses one key and
 * text back into the field, and applyPropertyDefaults resets fields to the descriptors' defaults.
 * The cases pin down default comparison, number formats, choice and flag parsing, range clamping
 * and text bounds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/QV_PropertyDescriptor.h"

namespace {

// The table names more choices than the choice descriptor's range 0 to 3 allows, so "four" and
// "five" are found yet rejected.
const char kChoices[][32] = {"zero", "one", "two", "three", "four", "five", ""};

struct Holder
{
    float level = 0.5f;
    float fine = 0.25f;
    int32_t count = 3;
    int32_t choice = 0;
    char label[16] = "";
    uint8_t visible = 1;

    // Writes six entries into list, so the caller's array must hold at least six; the descriptors
    // point into this Holder, which must outlive them.
    int32_t fill(QV_PropertyDescriptor* list)
    {
        list[0] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "level", &level, 0, 1, 0.5f, 0.1f);
        list[1] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "fine", &fine, 0, 1, 0.25f, 0.001f);
        // The default 3.7 still counts as matching the held 3: the writing test expects count not
        // to be written at its initial value.
        list[2] = makePropertyDescriptor(QV_PROPERTY_INT, "count", &count, 0, 10, 3.7f, 1);
        list[3] = makePropertyDescriptor(QV_PROPERTY_INT, "choice", &choice, 0, 3, 0, 1, kChoices);
        list[4] = makePropertyDescriptor(QV_PROPERTY_TEXT, "label", label, 0, sizeof(label), 0, 0);
        list[5] = makePropertyDescriptor(QV_PROPERTY_FLAG, "visible", &visible, 0, 1, 1, 1);
        return 6;
    }
};

// A 64-byte buffer is enough for every value these descriptors format.
std::string valueOf(const QV_PropertyDescriptor& d)
{
    char text[64];
    formatPropertyValue(d, text, sizeof(text));
    return text;
}

TEST(PropertyDescriptorTest, WritingRules)
{
    Holder h;
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    h.fill(list);
    // At their defaults only the text is written (an empty one too).
    const bool atDefaults[] = {false, false, false, false, true, false};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(isPropertyToBeWritten(list[i]), atDefaults[i]) << list[i].name;
    EXPECT_EQ(valueOf(list[4]), "");

    h.level = 0.501f;
    h.fine = 0.251f;
    h.count = 4;
    h.choice = 2;
    h.visible = 0;
    struct Case
    {
        int index;
        const char* text;
    };
    // level 0.501 differs from its default 0.5 and is written, though its format shows only
    // "0.50"; the flag at 0 is written as "NO".
    for (const Case& c : {Case{0, "0.50"}, Case{1, "0.25100"}, Case{2, "4"}, Case{3, "two"}, Case{5, "NO"}}) {
        EXPECT_TRUE(isPropertyToBeWritten(list[c.index])) << list[c.index].name;
        EXPECT_EQ(valueOf(list[c.index]), c.text) << list[c.index].name;
    }
    // The format follows the step: 0.001 gives five decimals, 0.1 gives two.
    EXPECT_STREQ(propertyValueFormat(list[1]), "%.5f");
    EXPECT_STREQ(propertyValueFormat(list[0]), "%.2f");
}

TEST(PropertyDescriptorTest, ReadingRules)
{
    Holder h;
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    const int32_t n = h.fill(list);
    struct Case
    {
        const char* key;
        const char* text;
    };
    applyPropertyText(list, n, "level", "0.75");
    EXPECT_FLOAT_EQ(h.level, 0.75f);
    applyPropertyText(list, n, "level", "abc"); // not a number: unchanged
    EXPECT_FLOAT_EQ(h.level, 0.75f);
    applyPropertyText(list, n, "choice", "two");
    EXPECT_EQ(h.choice, 2);
    h.choice = 1;
    // A name found beyond the maximum, or no name at all, sets the choice to 0 rather than keeping
    // 1.
    applyPropertyText(list, n, "choice", "four"); // above the maximum 3
    EXPECT_EQ(h.choice, 0);
    h.choice = 1;
    applyPropertyText(list, n, "choice", "eleven"); // not in the table
    EXPECT_EQ(h.choice, 0);
    applyPropertyText(list, n, "count", "9");
    EXPECT_EQ(h.count, 9);
    // Flag text is matched by case: "yes" clears it, only "YES" sets it.
    applyPropertyText(list, n, "visible", "yes");
    EXPECT_EQ(h.visible, 0);
    applyPropertyText(list, n, "visible", "YES");
    EXPECT_EQ(h.visible, 1);
    EXPECT_FALSE(applyPropertyText(list, n, "unknown", "1"));
    applyPropertyText(list, n, "label", "hello");
    EXPECT_STREQ(h.label, "hello");
}

TEST(PropertyDescriptorTest, NumbersAreClampedToTheirRange)
{
    // Setup texts are outside input: numbers beyond a descriptor's range, or
    // beyond any number, are kept inside it.
    const struct
    {
        const char* key;
        const char* text;
        float expected;
    } cases[] = {
        {"level", "2147483648", 1.0f},
        {"level", "-7", 0.0f},
        {"level", "1e39", 1.0f},
        {"level", "nan", 0.5f},
        {"level", "0.3", 0.3f},
        {"count", "2147483647", 10.0f},
        {"count", "99999999999", 10.0f},
        {"count", "-2147483649", 0.0f},
        {"count", "7", 7.0f},
        {"count", "", 3.0f}, // no number: unchanged
    };
    // Each case starts from a fresh Holder, so "unchanged" means the field's initial value, 0.5
    // for level and 3 for count.
    for (const auto& c : cases) {
        Holder h;
        QV_PropertyDescriptor list[k_maxPropertyDescriptors];
        const int32_t n = h.fill(list);
        applyPropertyText(list, n, c.key, c.text);
        const float got = std::strcmp(c.key, "level") == 0 ? h.level : float(h.count);
        EXPECT_FLOAT_EQ(got, c.expected) << c.key << " '" << c.text << "'";
    }
}

TEST(PropertyDescriptorTest, TextIsBoundedByTheBufferCapacity)
{
    struct Guarded
    {
        char label[16];
        char guard[16];
    } g;
    // The guard bytes after label catch any write past its 16 bytes; 100 characters must leave 15
    // and the terminator.
    std::memset(&g, 'G', sizeof(g));
    g.label[0] = 0;
    QV_PropertyDescriptor d = makePropertyDescriptor(QV_PROPERTY_TEXT, "label", g.label, 0, sizeof(g.label), 0, 0);
    const std::string longText(100, 'x');
    applyPropertyText(&d, 1, "label", longText.c_str());
    EXPECT_EQ(std::string(g.label), std::string(15, 'x'));
    for (char c : g.guard) EXPECT_EQ(c, 'G');
}

TEST(PropertyDescriptorTest, RoundTripOfAnObjectWhoseConstructorDiffersFromItsDefaults)
{
    // The constructor says 7 and 0.9; the descriptors' defaults are 3 and 0.5.
    struct Odd
    {
        int32_t steps = 7;
        float mix = 0.9f;
        int32_t fill(QV_PropertyDescriptor* list)
        {
            list[0] = makePropertyDescriptor(QV_PROPERTY_INT, "steps", &steps, 0, 10, 3, 1);
            list[1] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "mix", &mix, 0, 1, 0.5f, 0.1f);
            return 2;
        }
    };
    // Edited to the default values, then saved: nothing is written...
    Odd edited;
    edited.steps = 3;
    edited.mix = 0.5f;
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    int32_t n = edited.fill(list);
    std::string saved;
    for (int32_t i = 0; i < n; ++i)
        if (isPropertyToBeWritten(list[i])) saved += std::string(list[i].name) + "=" + valueOf(list[i]) + ";";
    EXPECT_EQ(saved, "");
    // ...and a reload from the setup line takes the defaults first, so the
    // saved values come back instead of the constructor's.
    Odd reloaded;
    n = reloaded.fill(list);
    // Defaults are applied before any setup text, so fields the save left out take the
    // descriptors' 3 and 0.5, not the constructor's 7 and 0.9.
    applyPropertyDefaults(list, n);
    EXPECT_EQ(reloaded.steps, 3);
    EXPECT_FLOAT_EQ(reloaded.mix, 0.5f);
    // An object made in the editor keeps its constructor values.
    Odd fresh;
    EXPECT_EQ(fresh.steps, 7);
}

} // namespace
