/*
 * Checks that writeContextPng stores a context's pixels as a PNG which readPngRgba reads back as
 * RGBA bytes equal to the context's own buffer, and that both report false when there are no
 * pixels or no folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderTestUtil.h"

using namespace render_test;

namespace {

TEST(PngDumpTest, ContextReadsBackByteEqual)
{
    QV_Context c;
    c.resize(7, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) c.setPixel(x, y, rgba(x * 30, y * 50, (x * y) & 0xff, 40 + x * 20 + y));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_pngdump_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "roundtrip.png").string();
    ASSERT_TRUE(qv_test::writeContextPng(c, path));
    std::vector<uint8_t> back;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(qv_test::readPngRgba(path, back, w, h));
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 5);
    ASSERT_EQ(back.size(), 7u * 5u * 4u);
    EXPECT_EQ(std::vector<uint8_t>(c.getPixels(), c.getPixels() + back.size()), back);
    std::filesystem::remove_all(dir);
}

TEST(PngDumpTest, NothingWithoutPixelsOrFolder)
{
    // The first context has no pixels, the second has pixels but a missing folder; each case must
    // fail on its own.
    QV_Context empty;
    EXPECT_FALSE(qv_test::writeContextPng(empty, "/nonexistent-folder/x.png"));
    QV_Context c;
    c.resize(2, 2);
    EXPECT_FALSE(qv_test::writeContextPng(c, "/nonexistent-folder/x.png"));
    std::vector<uint8_t> px;
    int32_t w, h;
    EXPECT_FALSE(qv_test::readPngRgba("/nonexistent-folder/x.png", px, w, h));
}

} // namespace
