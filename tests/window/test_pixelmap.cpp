// The window pixel map and its copy to a headless surface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "WindowTestLog.h"
#include "platform/window/QV_HeadlessSurface.h"
#include "platform/window/QV_PixelMap.h"

namespace {

// Reads pixel (x, y) of the map's top-down buffer as one word in the machine's byte order. The row
// starts at y * rowBytes and each pixel takes 4 bytes, so on a little-endian machine the bytes 11
// 22 33 44 read as 0x44332211.
uint32_t rawAt(const QV_PixelMap& map, int32_t x, int32_t y)
{
    uint32_t w;
    std::memcpy(&w, map.buf() + size_t(y) * map.rowBytes() + size_t(x) * 4, 4);
    return w;
}

// A map whose every pixel is different: red = x, green = y, blue = 7, alpha = 200.
void fillPattern(QV_PixelMap& map)
{
    // Red and green are cut to 8 bits, so pixels stay distinct only in maps up to 256 pixels wide
    // and high, which every map here is.
    for (uint32_t y = 0; y < map.height(); ++y)
        for (uint32_t x = 0; x < map.width(); ++x) {
            uint8_t* p = map.buf() + y * map.rowBytes() + x * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
            p[3] = 200;
        }
}

// Fills each test surface. All four bytes are equal, so the word reads the same in any channel
// layout, and a pixel still holding it was not written by the copy.
constexpr uint32_t kUntouched = 0x5a5a5a5a;

} // namespace

TEST(PixelMap, CreateSizesAndClear)
{
    QV_PixelMap map;
    // A zero size still makes a 1 x 1 map, and the fill byte goes into all four bytes of its one
    // pixel.
    ASSERT_TRUE(map.create(0, 0, 0x7f));
    EXPECT_EQ(map.width(), 1u);
    EXPECT_EQ(map.height(), 1u);
    EXPECT_EQ(rawAt(map, 0, 0), 0x7f7f7f7fu);

    ASSERT_TRUE(map.create(5, 3, 255));
    EXPECT_EQ(map.width(), 5u);
    EXPECT_EQ(map.height(), 3u);
    // Rows have no padding: 5 pixels of 4 bytes make 20, and 3 rows make 60.
    EXPECT_EQ(map.rowBytes(), 20u);
    EXPECT_EQ(map.imageSize(), 60u);
    EXPECT_EQ(map.headerHeight(), -3); // top-down
    EXPECT_EQ(reinterpret_cast<uintptr_t>(map.buf()) % 16, 0u);
    for (uint32_t i = 0; i < map.imageSize(); ++i) ASSERT_EQ(map.buf()[i], 255);
}

// Source rectangles count their rows from the bottom of the map; one-to-one
// copies take the source width and the device height. The map never changes.
TEST(PixelMap, OneToOneCopiesExactlyTheNamedPixels)
{
    struct Case
    {
        const char* what;
        QV_PixelRect device, bitmap;
        QV_PixelRect source; // expected rows and columns read, top-down
        QV_PixelRect target; // expected place on the surface
    };
    // Map 6 x 4.
    const Case cases[] = {
        {"whole map", {0, 0, 6, 4}, {0, 0, 6, 4}, {0, 0, 6, 4}, {0, 0, 6, 4}},
        {"top two rows", {0, 0, 6, 2}, {0, 2, 6, 4}, {0, 0, 6, 2}, {0, 0, 6, 2}},
        {"bottom row, moved", {2, 5, 4, 6}, {1, 0, 3, 1}, {1, 3, 3, 4}, {2, 5, 4, 6}},
        {"device height wins over the bitmap height", {0, 0, 2, 3}, {0, 1, 2, 2}, {0, 0, 2, 3}, {0, 0, 2, 3}},
        {"source left of the map is cut", {3, 0, 7, 1}, {-2, 3, 2, 4}, {0, 0, 2, 1}, {5, 0, 7, 1}},
        {"source above the map is cut", {0, 0, 1, 6}, {0, 0, 1, 6}, {0, 0, 1, 4}, {0, 2, 1, 6}},
    };
    // Each case runs on a fresh 6 x 4 map. For "bottom row, moved", bitmap rows 0 to 1 from the
    // bottom are top-down rows 4 - 1 = 3 to 4 - 0 = 4. For "source above the map is cut", the
    // device height 6 reaches rows 4 - 6 = -2 to 4; the two rows above the map are dropped, and
    // the target starts two rows lower, at 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QV_PixelMap map;
        ASSERT_TRUE(map.create(6, 4));
        fillPattern(map);
        const std::vector<uint8_t> before(map.buf(), map.buf() + map.imageSize());
        // The surface is larger than every target, so the untouched pixels around a target can be
        // checked.
        QV_HeadlessSurface surface(10, 8, QV_ChannelLayout::bgra(), kUntouched);
        ASSERT_TRUE(map.draw(&surface, c.device, c.bitmap));
        ASSERT_EQ(surface.copies().size(), 1u);
        const QV_SurfaceCopy& copy = surface.copies()[0];
        EXPECT_FALSE(copy.stretched);
        EXPECT_EQ(copy.source, c.source);
        EXPECT_EQ(copy.target, c.target);
        for (int32_t y = 0; y < surface.height(); ++y)
            for (int32_t x = 0; x < surface.width(); ++x) {
                const bool inside =
                    x >= c.target.left && x < c.target.right && y >= c.target.top && y < c.target.bottom;
                // Inside the target, rgbaAt turns the surface word back into the map's byte order,
                // so it must equal the raw pixel at the same offset within the source. Outside it,
                // the raw word must still be the fill.
                if (inside)
                    ASSERT_EQ(surface.rgbaAt(x, y),
                              rawAt(map, x - c.target.left + c.source.left, y - c.target.top + c.source.top))
                        << x << "," << y;
                else
                    ASSERT_EQ(surface.wordAt(x, y), kUntouched) << x << "," << y;
            }
        // Drawing only reads the map: its bytes are the same before and after.
        EXPECT_EQ(0, std::memcmp(before.data(), map.buf(), before.size()));
    }
}

TEST(PixelMap, ChannelOrders)
{
    QV_PixelMap map;
    ASSERT_TRUE(map.create(1, 1));
    const uint8_t px[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(map.buf(), px, 4);
    const struct
    {
        // In the third case the four numbers sit where the test expects red, green, blue and
        // alpha: 0x11 at bit 24, 0x22 at 16, 0x33 at 8 and 0x44 at 0 give 0x11223344.
        QV_ChannelLayout layout;
        uint32_t word;
    } cases[] = {
        {QV_ChannelLayout::rgba(), 0x44332211u},
        {QV_ChannelLayout::bgra(), 0x44112233u},
        {QV_ChannelLayout{24, 16, 8, 0}, 0x11223344u},
    };
    for (const auto& c : cases) {
        QV_HeadlessSurface surface(1, 1, c.layout);
        ASSERT_TRUE(map.draw(&surface, {0, 0, 1, 1}, {0, 0, 1, 1}));
        EXPECT_EQ(surface.wordAt(0, 0), c.word);
        // Whatever the layout, rgbaAt gives back the map's own word.
        EXPECT_EQ(surface.rgbaAt(0, 0), 0x44332211u);
    }
}

// Widths alone decide a stretch; it samples the nearest pixel and says so.
TEST(PixelMap, StretchIsNearestAndLogged)
{
    WindowTestLog log;
    QV_PixelMap map;
    ASSERT_TRUE(map.create(2, 2));
    fillPattern(map);
    QV_HeadlessSurface surface(4, 4, QV_ChannelLayout::bgra(), kUntouched);
    ASSERT_TRUE(map.draw(&surface, {0, 0, 4, 4}, {0, 0, 2, 2}));
    EXPECT_TRUE(log.contains("STRETCHED"));
    ASSERT_EQ(surface.copies().size(), 1u);
    EXPECT_TRUE(surface.copies()[0].stretched);
    // A 2 x 2 map drawn to 4 x 4 doubles each pixel, so surface pixel (3, 1) shows map pixel (1,
    // 0).
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(surface.rgbaAt(x, y), rawAt(map, x / 2, y / 2)) << x << "," << y;

    // Equal widths with different heights are no stretch.
    WindowTestLog quiet;
    ASSERT_TRUE(map.draw(&surface, {0, 0, 2, 1}, {0, 0, 2, 2}));
    EXPECT_FALSE(quiet.contains("STRETCHED"));
}

TEST(PixelMap, NothingToCopy)
{
    QV_PixelMap map;
    QV_HeadlessSurface surface(4, 4);
    EXPECT_FALSE(map.draw(&surface, {0, 0, 1, 1}, {0, 0, 1, 1})); // no bits yet
    ASSERT_TRUE(map.create(2, 2));
    EXPECT_FALSE(map.draw(nullptr, {0, 0, 1, 1}, {0, 0, 1, 1}));
    EXPECT_FALSE(map.draw(&surface, {0, 0, 0, 1}, {0, 0, 0, 1}));
    EXPECT_FALSE(map.draw(&surface, {0, 0, 2, 2}, {5, 0, 7, 2})); // wholly right of the map
    EXPECT_FALSE(map.draw(&surface, {0, 0, 4, 4}, {5, 5, 7, 7})); // stretched, wholly outside
    // None of the refused draws leaves a copy on the surface.
    EXPECT_TRUE(surface.copies().empty());
}
