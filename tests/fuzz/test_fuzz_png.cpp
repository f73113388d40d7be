// Fuzzing the skin-image decoder: broken PNG files made by hand, then a
// seeded loop of mutants of well-formed files of every kind (half of them with
// their chunk checksums repaired, so that mutations reach past the first
// check). Every input either loads into a whole image or fails with its log
// line; none crashes or reads or writes out of bounds (sanitizer build).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "FuzzSupport.h"
#include "PngFixture.h"
#include "render/QV_AGG_Graphic.h"
#include "core/QV_STD.h"
#include "support/LogCapture.h"

namespace {

using qv_test::PngKind;
using qv_test::PngSpec;

uint32_t readBig(const std::string& b, size_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

void writeBig(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Recomputes the checksum of every whole chunk.
void repairChecksums(std::string& b)
{
    size_t at = 8;
    while (at + 12 <= b.size()) {
        const uint32_t length = readBig(b, at);
        if (length > b.size() - at - 12) break;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(b.data() + at + 4), static_cast<uInt>(length + 4)));
        writeBig(b, at + 8 + length, crc);
        at += 12 + length;
    }
}

std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class FuzzPng : public testing::Test
{
protected:
    // Loads the bytes as a skin image; false with the reason when the
    // outcome is neither a whole image nor a logged failure.
    bool loadsOrFailsCleanly(const std::string& bytes, std::string& why)
    {
        // A file of its own each time: a failed load is final for a file
        // until it changes, and a rewrite within the clock's resolution with
        // the same size would not count as a change.
        const std::string path = root.path() + "/fuzz" + std::to_string(++files) + ".png";
        if (!qv_test::writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()))) {
            why = "cannot write the input";
            return false;
        }
        struct Remove
        {
            const std::string& path;
            ~Remove() { std::remove(path.c_str()); }
        } remove{path};
        qv_test::LogCapture::clear();
        QV_AGG_Graphic graphic(nullptr, path.c_str(), "fuzz.png", 0);
        const bool loaded = graphic.load();
        lastLoaded = loaded;
        if (!loaded) {
            // The log line is checked while the debug log still takes lines:
            // it stops after its budget of messages in a long run.
            const bool logged =
                !QV_STD::debugLogAccepts() || qv_test::LogCapture::has("problem reading '" + path + "'");
            if (!graphic.hasLoadFailed() || !logged) {
                why = "failed without its log line: " + qv_test::LogCapture::text();
                return false;
            }
            return true;
        }
        QV_ImageView view{};
        if (!graphic.getImage(&view) || !view.bits || view.width <= 0 || view.height <= 0 ||
            view.rowBytes != view.width * 4 || graphic.getWidth() != float(view.width)) {
            why = "loaded without a whole image";
            return false;
        }
        // Every byte of the image is readable.
        unsigned sum = 0;
        for (size_t i = 0; i < size_t(view.rowBytes) * view.height; ++i) sum += view.bits[i];
        (void)sum;
        return true;
    }

    fuzz::QuietRoot root;
    qv_test::LogCapture log;
    int files = 0;
    bool lastLoaded = false;
};

TEST_F(FuzzPng, BrokenFilesFailWithTheirLogLine)
{
    PngSpec spec;
    spec.width = 40;
    spec.height = 30;
    const std::string good = asText(qv_test::makePng(spec));
    ASSERT_GT(good.size(), 60u);
    const size_t ihdrData = 16; // signature, length, "IHDR"

    std::vector<std::pair<std::string, std::string>> broken;
    for (size_t cut : {size_t(0), size_t(4), size_t(8), size_t(20), size_t(33), good.size() / 2, good.size() - 13})
        broken.emplace_back("truncated at " + std::to_string(cut), good.substr(0, cut));
    std::string badCrc = good;
    badCrc[ihdrData + 13] ^= 0x5a; // the header's checksum
    broken.emplace_back("bad header checksum", badCrc);
    std::string badData = good;
    badData[good.size() - 20] ^= 0x11; // inside the image data, checksum left
    broken.emplace_back("bad data checksum", badData);
    std::string widthZero = good;
    writeBig(widthZero, ihdrData, 0);
    repairChecksums(widthZero);
    broken.emplace_back("width 0", widthZero);
    std::string huge = good;
    writeBig(huge, ihdrData, 100000);
    writeBig(huge, ihdrData + 4, 100000);
    repairChecksums(huge);
    broken.emplace_back("100000 x 100000", huge);
    std::string tall = good;
    writeBig(tall, ihdrData + 4, 20000);
    repairChecksums(tall);
    broken.emplace_back("rows missing", tall);
    broken.emplace_back("not a PNG", std::string("GIF89a") + std::string(100, '\0'));

    for (const auto& [what, bytes] : broken) {
        qv_test::LogCapture::clear();
        std::string why;
        EXPECT_TRUE(loadsOrFailsCleanly(bytes, why)) << what << ": " << why;
        EXPECT_TRUE(qv_test::LogCapture::has("problem reading")) << what;
    }
    EXPECT_EQ(getLoadedImageCount(), 0);
}

TEST_F(FuzzPng, MutantsLoadOrFailCleanly)
{
    std::vector<std::string> seeds;
    const struct
    {
        PngKind kind;
        bool interlaced;
        double gamma;
    } kinds[] = {{PngKind::rgba, false, 0.0},   {PngKind::paletteTrns, false, 0.0}, {PngKind::grey4, true, 0.0},
                 {PngKind::rgb16, false, 1.0},  {PngKind::greyAlpha, true, 0.0},    {PngKind::rgbTrns, false, 0.45},
                 {PngKind::grey16, false, 0.0}, {PngKind::palette, true, 0.0}};
    for (const auto& k : kinds) {
        PngSpec spec;
        spec.kind = k.kind;
        spec.interlaced = k.interlaced;
        spec.gamma = k.gamma;
        spec.width = 9;
        spec.height = 6;
        seeds.push_back(asText(qv_test::makePng(spec)));
    }
    // Files fuzzing found to take gigabytes: a text chunk claiming 2 GB, a
    // 1 x 125 image.
    for (const char* name : {"text-chunk-length-2g.png", "tall-1x125.png"})
        if (FILE* f = std::fopen((std::string(QV_FIXTURES_DIR) + "/skins/" + name).c_str(), "rb")) {
            std::string bytes;
            char buffer[256];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
            std::fclose(f);
            seeds.push_back(bytes);
        }
    fuzz::Mutator mutator(fuzz::baseSeed() * 977u,
                          {"IHDR", "IDAT", "IEND", "PLTE", "tRNS", "gAMA", "sRGB", "tEXt", "zTXt", "iTXt", "sPLT",
                           std::string("\x7f\xff\xff\xff", 4), std::string("\0\0\0\0", 4),
                           std::string("\xff\xff\xff\xff", 4), std::string("\0\0\x01\0", 4)},
                          4096);
    fuzz::Session session("png");
    int loaded = 0;
    for (int k = 0, n = fuzz::iterations(3000); k < n; ++k) {
        std::string input;
        if (k % 4 == 1) {
            // One header field of a whole file changed: the decoder meets
            // every pairing of depth, colour type and interlacing with data
            // that does not match it.
            input = seeds[mutator.rng().below(static_cast<uint32_t>(seeds.size()))];
            input[16 + 8 + mutator.rng().below(5)] = static_cast<char>(mutator.rng().below(20));
            repairChecksums(input);
        } else {
            input = mutator.next(seeds);
            if (k % 2 == 0) repairChecksums(input);
        }
        session.run(input, [&](std::string& why) {
            const bool ok = loadsOrFailsCleanly(input, why);
            if (ok && lastLoaded) ++loaded;
            return ok;
        });
    }
    EXPECT_EQ(getLoadedImageCount(), 0);
    RecordProperty("loaded", loaded);
}

} // namespace
