// Control values: the taper mapping, typed value names, port binding, the
// value road, gestures with their undo steps and keyboard control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "module/params_Info.h"
#include "view/QV_ValueMenu.h"
#include "view/QV_ValueTaper.h"

namespace {

params_Info makeParam(int32_t kind, float lo, float hi, float taper)
{
    params_Info p;
    initParamInfo(&p, "P", "Param", kind, lo, hi, lo);
    p.aux = taper;
    return p;
}

// ---------------------------------------------------------------------------
// Taper mapping
// ---------------------------------------------------------------------------

TEST(ValueTaper, LinearTaperIsIdentityRoundedToTwoDecimalsBothWays)
{
    const params_Info p = makeParam(k_float, -10.0f, 10.0f, 0.5f);
    const struct
    {
        float in, out;
    } cases[] = {{0.0f, 0.0f}, {1.234f, 1.23f}, {1.235001f, 1.24f}, {-1.235001f, -1.24f}, {9.999f, 10.0f},
                 {-10.0f, -10.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, c.in), c.out) << c.in;
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToPosition, c.in), c.out) << c.in;
    }
}

TEST(ValueTaper, EmptyRangeGivesMinimumAndNoRecordPassesThrough)
{
    const params_Info p = makeParam(k_float, 3.0f, 3.0f, 0.2f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 7.0f), 3.0f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToPosition, -7.0f), 3.0f);
    EXPECT_FLOAT_EQ(qvMapTaper(nullptr, k_taperToValue, 1.2345f), 1.2345f);
}

TEST(ValueTaper, IntegerKindsRoundHalvesUp)
{
    for (int32_t kind : {k_int, k_paramRef}) {
        const params_Info p = makeParam(kind, -10.0f, 10.0f, 0.5f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 2.5f), 3.0f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 2.51f), 3.0f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 2.49f), 2.0f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, -2.5f), -2.0f);
    }
}

TEST(ValueTaper, TaperPutsItsShareOfTheRangeAtMidTravel)
{
    const params_Info p = makeParam(k_float, 100.0f, 500.0f, 0.25f);
    // Mid-travel (300) gives min + 0.25 x range, and back.
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 300.0f), 200.0f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToPosition, 200.0f), 300.0f);
    // The ends stay put.
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 500.0f), 500.0f);
}

TEST(ValueTaper, DirectionsAreInverseForPositiveAndNegativeTapers)
{
    for (float taper : {0.1f, 0.25f, 0.7f, 0.9f, -0.2f, -0.5f, -0.8f}) {
        const params_Info p = makeParam(k_float, 0.0f, 1000.0f, taper);
        for (float x = 0.0f; x <= 1000.0f; x += 62.5f) {
            const float v = qvMapTaper(&p, k_taperToValue, x);
            // Two-decimal rounding on each way: allow for what a slope can
            // make of a hundredth.
            EXPECT_NEAR(qvMapTaper(&p, k_taperToPosition, v), x, 1.0f) << "taper " << taper << " at " << x;
        }
    }
}

TEST(ValueTaper, NegativeTaperIsSymmetricAroundTheMiddle)
{
    const params_Info p = makeParam(k_float, 0.0f, 100.0f, -0.25f);
    EXPECT_FLOAT_EQ(qvMapTaper(&p, k_taperToValue, 50.0f), 50.0f);
    const float above = qvMapTaper(&p, k_taperToValue, 75.0f);
    const float below = qvMapTaper(&p, k_taperToValue, 25.0f);
    EXPECT_NEAR(above - 50.0f, 50.0f - below, 0.011f);
    // A bent curve: the quarter point is not where a line would put it.
    EXPECT_GT(std::fabs(above - 75.0f), 1.0f);
}

TEST(ValueTaper, DegenerateTapersStayFinite)
{
    // Taper 0 towards the value and taper +-1 towards the position divide by
    // zero in the plain formula; the ends are 0/0.
    const struct
    {
        float taper;
        int32_t direction;
    } cases[] = {{0.0f, k_taperToValue}, {1.0f, k_taperToPosition}, {-1.0f, k_taperToPosition},
                 {1.0f, k_taperToValue}, {0.0f, k_taperToPosition}, {-0.0f, k_taperToValue},
                 {4.0f, k_taperToValue}, {-3.0f, k_taperToPosition}};
    for (const auto& c : cases) {
        const params_Info p = makeParam(k_float, -5.0f, 5.0f, c.taper);
        for (float x : {-5.0f, -2.5f, 0.0f, 2.5f, 5.0f, -7.0f, 9.0f}) {
            const float v = qvMapTaper(&p, c.direction, x);
            EXPECT_TRUE(std::isfinite(v)) << "taper " << c.taper << " dir " << c.direction << " at " << x;
        }
        EXPECT_FLOAT_EQ(qvMapTaper(&p, c.direction, -5.0f), -5.0f);
        EXPECT_FLOAT_EQ(qvMapTaper(&p, c.direction, 5.0f), 5.0f);
    }
    // The limit of taper 0: everything below the top falls to the minimum.
    const params_Info zero = makeParam(k_float, 0.0f, 10.0f, 0.0f);
    EXPECT_FLOAT_EQ(qvMapTaper(&zero, k_taperToValue, 9.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(qvMapTaper(&zero, k_taperToValue, NAN)));
}

// ---------------------------------------------------------------------------
// Typed value names
// ---------------------------------------------------------------------------

TEST(ValueMenu, BestMatchPrefersTheEarliestSmallestScore)
{
    static const QV_ValueMenuEntry entries[] = {{0, "Sine"}, {1, "Saw"}, {2, "Square"}, {-1, ""}};
    QV_ValueMenu menu("Waves", entries);
    EXPECT_STREQ(menu.getName(), "Waves");
    const struct
    {
        const char* typed;
        const char* label; // null: no match
    } cases[] = {{"sq", "Square"}, {"s", "Sine"}, {"SQR", "Square"}, {"sw", "Saw"}, {"x", nullptr}, {"", nullptr},
                 {"sinx", nullptr}};
    for (const auto& c : cases) {
        const QV_ValueMenuEntry* e = menu.findBestMatch(c.typed);
        if (!c.label) {
            EXPECT_EQ(e, nullptr) << c.typed;
        } else {
            ASSERT_NE(e, nullptr) << c.typed;
            EXPECT_STREQ(e->label, c.label) << c.typed;
        }
    }
}

TEST(ValueMenu, LongLabelsMatchAndAMenuWithoutEntriesFindsNothing)
{
    static QV_ValueMenuEntry entries[2] = {};
    entries[0].value = 1;
    std::memset(entries[0].label, 'a', 31);
    entries[0].label[0] = 'b';
    entries[0].label[30] = 'z';
    QV_ValueMenu menu("Long", entries);
    EXPECT_NE(menu.findBestMatch("bz"), nullptr); // score 30
    QV_ValueMenu none("None", nullptr);
    EXPECT_EQ(none.findBestMatch("b"), nullptr);
}

} // namespace
