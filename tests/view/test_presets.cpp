// Reading preset files: which bytes of an ".fxp" and of a ".vstpreset" are
// the state, and which files are refused (short, oversized, offsets or sizes
// outside the file).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "view/QV_View_Interface.h"

namespace {

void put64(std::vector<uint8_t>& b, size_t at, int64_t v)
{
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
void put32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// A .vstpreset: header, one "Cont" chunk, a component chunk of the given
// bytes, then the chunk list.
std::vector<uint8_t> vstPreset(const std::vector<uint8_t>& component)
{
    std::vector<uint8_t> b(48, 0);
    std::memcpy(b.data(), "VST3", 4);
    b.resize(52, 'x'); // controller chunk at 48, 4 bytes
    const size_t comp = b.size();
    b.insert(b.end(), component.begin(), component.end());
    const size_t list = b.size();
    b.resize(list + 8 + 2 * 20, 0);
    std::memcpy(&b[list], "List", 4);
    put32(b, list + 4, 2);
    std::memcpy(&b[list + 8], "Cont", 4);
    put64(b, list + 12, 48);
    put64(b, list + 20, 4);
    std::memcpy(&b[list + 28], "Comp", 4);
    put64(b, list + 32, static_cast<int64_t>(comp));
    put64(b, list + 40, static_cast<int64_t>(component.size()));
    put64(b, 40, static_cast<int64_t>(list));
    return b;
}

} // namespace

TEST(PresetFiles, FxpStateStartsAtSixtyAndShortFilesAreRefused)
{
    std::vector<uint8_t> f(60 + 1000, 'a');
    std::memcpy(f.data(), "CcnK", 4);
    f[56] = 0, f[57] = 0, f[58] = 0x03, f[59] = 0xE8; // 1000
    int64_t offset = -1, length = -1;
    ASSERT_TRUE(QV_View_Interface::fxpStateRange(f.data(), int64_t(f.size()), &offset, &length));
    EXPECT_EQ(offset, 60);
    EXPECT_EQ(length, 1000);
    // A chunk size beyond the file is cut to the file.
    f[58] = 0xFF;
    ASSERT_TRUE(QV_View_Interface::fxpStateRange(f.data(), int64_t(f.size()), &offset, &length));
    EXPECT_EQ(length, 1000);

    EXPECT_FALSE(QV_View_Interface::fxpStateRange(f.data(), 59, &offset, &length));
    EXPECT_FALSE(
        QV_View_Interface::fxpStateRange(f.data(), QV_View_Interface::k_maxPresetFileSize + 1, &offset, &length));
    f[0] = 'X';
    EXPECT_FALSE(QV_View_Interface::fxpStateRange(f.data(), int64_t(f.size()), &offset, &length));
}

TEST(PresetFiles, VstPresetAppliesExactlyTheComponentChunksRange)
{
    std::vector<uint8_t> plain = {'S', 'K', 'I', 'P', 't', 'e', 'x', 't'};
    std::vector<uint8_t> b = vstPreset(plain);
    int64_t offset = -1, length = -1;
    ASSERT_TRUE(QV_View_Interface::vstPresetStateRange(b.data(), int64_t(b.size()), &offset, &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[offset]), size_t(length)), "text");

    std::vector<uint8_t> wrapped(176 + 5, 'w');
    std::memcpy(wrapped.data(), "VstW", 4);
    std::memcpy(&wrapped[176], "state", 5);
    b = vstPreset(wrapped);
    ASSERT_TRUE(QV_View_Interface::vstPresetStateRange(b.data(), int64_t(b.size()), &offset, &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[offset]), size_t(length)), "state");
}

TEST(PresetFiles, VstPresetWithOffsetsOrSizesOutsideTheFileIsRefused)
{
    const std::vector<uint8_t> good = vstPreset({'S', 'K', 'I', 'P', 'x'});
    const size_t list = size_t(good.size()) - 48;
    struct Case
    {
        const char* what;
        size_t at;
        int64_t value;
    };
    const Case cases[] = {
        {"list offset past the end", 40, int64_t(good.size())},
        {"list offset negative", 40, -8},
        {"component offset past the end", list + 32, int64_t(good.size()) + 10},
        {"component size past the end", list + 40, int64_t(good.size())},
        {"component size negative", list + 40, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        put64(b, c.at, c.value);
        int64_t offset = -1, length = -1;
        EXPECT_FALSE(QV_View_Interface::vstPresetStateRange(b.data(), int64_t(b.size()), &offset, &length)) << c.what;
    }
    int64_t offset = -1, length = -1;
    EXPECT_FALSE(QV_View_Interface::vstPresetStateRange(good.data(), 47, &offset, &length));
}
