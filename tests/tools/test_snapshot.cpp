// The snapshot command: each built-in skin opens cleanly at its own size, a
// snapshot is reproducible, scales enlarge the picture, and bad arguments are
// refused with a clear message.
#include <gtest/gtest.h>

#include <string>

#include "Snapshot.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

struct EditionSkin
{
    const char* code;
    int32_t width;
    int32_t height;
};

constexpr EditionSkin k_skins[] = {{"QVEQ", 720, 420}, {"RID9", 720, 360}, {"DEZE", 800, 480}};

SnapshotOptions optionsFor(const char* code, float scale)
{
    SnapshotOptions options;
    options.edition = code;
    options.scale = scale;
    options.skinFolder = QV_SKINS_DIR;
    return options;
}

} // namespace

TEST(SnapshotCommand, EachBuiltInSkinOpensCleanlyAndTwiceAlike)
{
    for (const EditionSkin& skin : k_skins) {
        SCOPED_TRACE(skin.code);
        qv_test::LogCapture log;
        SnapshotResult first, second;
        std::string error;
        ASSERT_TRUE(takeSnapshot(optionsFor(skin.code, 1.0f), first, error)) << error;
        EXPECT_EQ(first.width, skin.width);
        EXPECT_EQ(first.height, skin.height);
        EXPECT_FALSE(qv_test::LogCapture::has("Installation Issue"));
        EXPECT_FALSE(qv_test::LogCapture::has("CONSISTENCY ERROR"));
        EXPECT_FALSE(qv_test::LogCapture::has("Crazy Bounds"));
        ASSERT_TRUE(takeSnapshot(optionsFor(skin.code, 1.0f), second, error)) << error;
        EXPECT_TRUE(first.pixels == second.pixels);
    }
}

TEST(SnapshotCommand, ScaleEnlargesThePictureAndThePngIsWritten)
{
    qv_test::TempFolder folder("qv_snapshot_");
    SnapshotOptions options = optionsFor("RID9", 2.0f);
    options.output = folder.file("r9.png");
    SnapshotResult result;
    std::string error;
    ASSERT_TRUE(takeSnapshot(options, result, error)) << error;
    EXPECT_EQ(result.width, 1440);
    EXPECT_EQ(result.height, 720);
    const std::string png = qv_test::readTextFile(options.output);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST(SnapshotCommand, RefusesBadArguments)
{
    struct Case
    {
        SnapshotOptions options;
        const char* expect;
    };
    SnapshotOptions badCode = optionsFor("XXXX", 1.0f);
    SnapshotOptions tooSmall = optionsFor("QVEQ", 0.5f);
    SnapshotOptions between = optionsFor("QVEQ", 1.25f);
    SnapshotOptions badPath = optionsFor("QVEQ", 1.0f);
    badPath.output = "/nonexistent-folder/x.png";
    const Case cases[] = {{badCode, "unknown edition code"},
                          {tooSmall, "scale must be"},
                          {between, "scale must be"},
                          {badPath, "cannot write"}};
    for (const Case& c : cases) {
        SnapshotResult result;
        std::string error;
        EXPECT_FALSE(takeSnapshot(c.options, result, error));
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}
