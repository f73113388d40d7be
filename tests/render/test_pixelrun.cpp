/*
 * Tests QV_ViewCompressedImageData, which scans a context row by row into runs of pixels with
 * non-zero alpha, each run holding its row, start, length and pixel values. The data can then be
 * drawn into another context at an offset, clipped to that context's bounds, which also marks it
 * painted. Building again appends runs, and clear drops the runs but keeps the painted mark.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "GuiLogCapture.h"
#include "RenderTestUtil.h"
#include "render/QV_ViewPixelRun.h"

using namespace render_test;

namespace {

TEST(PixelRunTest, TransparentContextBuildsNoRunsButHasData)
{
    QV_Context c;
    c.resize(5, 3);
    QV_ViewCompressedImageData data;
    EXPECT_FALSE(data.hasData());
    // A context with only transparent pixels gives no runs, yet building still marks the data as
    // present.
    data.build(&c);
    EXPECT_TRUE(data.hasData());
    EXPECT_EQ(data.getNumRuns(), 0);
}

TEST(PixelRunTest, RunsOfOneRow)
{
    QV_Context c;
    c.resize(8, 1);
    // Pixels with alpha 0 split the row, and any non-zero alpha, even 10, starts a run; the red
    // channel holds x, so run pixel 1 of the first run is pixel x = 2.
    const uint32_t alphas[] = {0, 255, 255, 0, 0, 10, 10, 10};
    for (int32_t x = 0; x < 8; ++x) c.setPixel(x, 0, rgba(static_cast<uint32_t>(x), 0, 0, alphas[x]));
    QV_ViewCompressedImageData data;
    data.build(&c);
    ASSERT_EQ(data.getNumRuns(), 2);
    EXPECT_EQ(data.getRun(0)->x, 1);
    EXPECT_EQ(data.getRun(0)->length, 2);
    EXPECT_EQ(data.getRun(0)->pixels[1], rgba(2, 0, 0, 255));
    EXPECT_EQ(data.getRun(1)->x, 5);
    EXPECT_EQ(data.getRun(1)->length, 3);
}

TEST(PixelRunTest, RunsWhereverTheyStartAndEndInLongRows)
{
    // '#' a pixel with alpha, '.' a transparent one; long gaps, runs at both
    // ends and runs of one pixel.
    struct Case
    {
        const char* row;
        std::vector<std::pair<int32_t, int32_t>> runs; // x, length
    };
    const Case cases[] = {
        {".........#.........", {{9, 1}}},
        {"#...........######", {{0, 1}, {12, 6}}},
        {"....####....#.#...#", {{4, 4}, {12, 1}, {14, 1}, {18, 1}}},
        {"###################", {{0, 19}}},
        {"...................", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        const int32_t w = static_cast<int32_t>(std::strlen(k.row));
        QV_Context c;
        c.resize(w, 2);
        for (int32_t x = 0; x < w; ++x)
            if (k.row[x] == '#') c.setPixel(x, 1, rgba(static_cast<uint32_t>(x), 0, 0, 1));
        QV_ViewCompressedImageData data;
        data.build(&c);
        ASSERT_EQ(data.getNumRuns(), static_cast<int32_t>(k.runs.size()));
        for (size_t i = 0; i < k.runs.size(); ++i) {
            const QV_ViewPixelRun* run = data.getRun(static_cast<int32_t>(i));
            EXPECT_EQ(run->y, 1);
            EXPECT_EQ(run->x, k.runs[i].first);
            EXPECT_EQ(run->length, k.runs[i].second);
            EXPECT_EQ(run->pixels[run->length - 1], rgba(static_cast<uint32_t>(run->x + run->length - 1), 0, 0, 1));
        }
    }
}

TEST(PixelRunTest, DrawAtOffsetAndClipped)
{
    QV_Context src;
    src.resize(3, 2);
    fillAll(src, rgba(1, 2, 3, 255));
    QV_ViewCompressedImageData data;
    data.build(&src);
    // A fully opaque 3 × 2 source gives one run per row.
    ASSERT_EQ(data.getNumRuns(), 2);
    EXPECT_EQ(data.getRun(1)->y, 1);
    QV_Context target;
    target.resize(24, 24);
    fillAll(target, rgba(9, 9, 9, 9));
    data.draw(&target, 10, 20);
    EXPECT_TRUE(data.isPainted());
    for (int32_t y = 19; y <= 22; ++y)
        for (int32_t x = 9; x <= 13; ++x) {
            const bool inside = x >= 10 && x <= 12 && y >= 20 && y <= 21;
            // The drawn pixels replace the target's pixels rather than blending with them, and the
            // pixels around the 3 × 2 area stay unchanged.
            EXPECT_EQ(pixelAt(target, x, y), inside ? rgba(1, 2, 3, 255) : rgba(9, 9, 9, 9)) << x << "," << y;
        }
    // At (22, 23) only x = 22 and 23 of the first row fall inside the 24 × 24 target.
    data.draw(&target, 22, 23); // partly outside: only the inside part
    EXPECT_EQ(pixelAt(target, 23, 23), rgba(1, 2, 3, 255));
}

TEST(PixelRunTest, BuildingTwiceAccumulatesAndClearKeepsPainted)
{
    QV_Context src;
    src.resize(2, 1);
    fillAll(src, rgba(5, 5, 5, 255));
    QV_ViewCompressedImageData data;
    data.build(&src);
    data.build(&src);
    // The second build appends to the first, so a 2 × 1 source gives two runs.
    EXPECT_EQ(data.getNumRuns(), 2);
    QV_Context target;
    target.resize(4, 1);
    data.draw(&target, 0, 0);
    data.clear();
    EXPECT_EQ(data.getNumRuns(), 0);
    EXPECT_FALSE(data.hasData());
    // clear leaves no runs and no data but keeps the painted mark from the earlier draw.
    EXPECT_TRUE(data.isPainted());
    qv_test::GuiLogCapture log;
    // A run with no pixels logs a warning.
    QV_ViewPixelRun empty(0, 0, nullptr, 0);
    EXPECT_TRUE(log.has("dataLengthInPixels == 0"));
}

} // namespace
