/*
 * Tests initParamInfo and the params_Info setters on records pre-filled with 0xAB bytes, so each
 * expectation shows a byte the call itself wrote. withFlags and withPublishOrder are expected to
 * change the record they are called on and then copy the whole record to the output. copyTo is
 * expected to reject a mod source of non-integer type by throwing a message text before it writes
 * anything.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "module/params_Info.h"

namespace {

// Every byte becomes 0xAB, so any byte that initParamInfo does not write keeps a pattern that no
// zeroed default could give.
params_Info garbage()
{
    params_Info r;
    std::memset(&r, 0xAB, sizeof(r));
    return r;
}

} // namespace

TEST(ParamsInfo, InitFillsEveryFieldWhateverTheRecordHeld)
{
    params_Info r = garbage();
    initParamInfo(&r, "Abcdefg", "Cutoff Frequency", k_float, 20.0f, 20000.0f, 1000.0f);
    EXPECT_EQ(r.ParamID, 0);
    EXPECT_STREQ(r.shortName, "Abcdefg");
    EXPECT_STREQ(r.name, "Cutoff Frequency");
    EXPECT_EQ(r.type, k_float);
    EXPECT_EQ(r.minValue, 20.0f);
    EXPECT_EQ(r.maxValue, 20000.0f);
    EXPECT_EQ(r.defaultValue, 1000.0f);
    // No argument supplies aux, flags, moduleID or the index fields, so these values come from
    // initParamInfo itself: aux 0.5 and moduleID -1, the others zero.
    EXPECT_EQ(r.aux, 0.5f);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.moduleID, -1);
    EXPECT_EQ(r.moduleParamIndex, 0);
    EXPECT_EQ(r.publishedIndex, 0);
    EXPECT_EQ(r.publishOrder, 0u);
    EXPECT_EQ(r.reserved, 0);
}

TEST(ParamsInfo, NamesAreCopiedUpToTheTerminatorAndNoFurther)
{
    params_Info r = garbage();
    // With empty names only the terminator byte of each field is expected to be written.
    initParamInfo(&r, "", "", k_int, 0, 1, 0);
    EXPECT_EQ(r.shortName[0], 0);
    EXPECT_EQ(static_cast<unsigned char>(r.shortName[1]), 0xAB); // left as it was
    EXPECT_EQ(r.name[0], 0);
    EXPECT_EQ(static_cast<unsigned char>(r.name[1]), 0xAB);

    // A name longer than the field is cut at the field, never written past it.
    char longName[100];
    std::memset(longName, 'x', sizeof(longName) - 1);
    longName[99] = 0;
    r = garbage();
    // An 11-letter short name is compared on its first 8 bytes, and the 99-letter long name must
    // still hold an 'x' at index 59.
    initParamInfo(&r, "ABCDEFGHIJK", longName, k_int, 0, 1, 0);
    EXPECT_EQ(std::memcmp(r.shortName, "ABCDEFGH", 8), 0);
    EXPECT_EQ(r.name[59], 'x');
    EXPECT_EQ(r.type, k_int);
}

TEST(ParamsInfo, FlagsAndPublishOrderAccumulateAndCopy)
{
    params_Info r, out1, out2;
    initParamInfo(&r, "Gain", "Gain", k_float, 0, 1, 0.5f);
    // Flags accumulate on r: the second call ORs k_automatable into the k_smoothed already there,
    // so out2 carries both.
    r.withFlags(k_smoothed, &out1);
    r.withFlags(k_automatable, &out2);
    EXPECT_EQ(out1.flags, static_cast<uint32_t>(k_smoothed));
    EXPECT_EQ(out2.flags, static_cast<uint32_t>(k_smoothed | k_automatable));
    // The setter returns the output pointer, and the memcmp shows that r itself also received the
    // new publish order before it was copied.
    EXPECT_EQ(r.withPublishOrder(0x90000001u, &out1), &out1);
    EXPECT_EQ(out1.publishOrder, 0x90000001u);
    EXPECT_EQ(std::memcmp(&out1, &r, sizeof(r)), 0);
}

TEST(ParamsInfo, CopyToRefusesModSourcesThatAreNotIntegers)
{
    params_Info r, out = garbage();
    // initParamInfo returns the record, so withFlags can be chained and write back into r.
    initParamInfo(&r, "Src", "Source", k_float, 0, 1, 0)->withFlags(k_modSource, &r);
    try {
        r.copyTo(&out);
        FAIL() << "expected the assertion";
    } catch (const char* text) {
        EXPECT_NE(std::strstr(text, "ModSources must be integers!"), nullptr);
    }
    EXPECT_EQ(static_cast<unsigned char>(out.shortName[0]), 0xAB); // nothing written

    // The same mod-source flag on a k_int record copies normally and returns the destination.
    initParamInfo(&r, "Src", "Source", k_int, 0, 1, 0)->withFlags(k_modSource, &r);
    EXPECT_EQ(r.copyTo(&out), &out);
    EXPECT_STREQ(out.shortName, "Src");
}
