// The snapshot command: each built-in skin opens cleanly at its own size, a
// snapshot is reproducible, scales enlarge the picture, and bad arguments are
// refused with a clear message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "Snapshot.h"
#include "controls/QV_View_Label.h"
#include "platform/window/QV_PixelMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "view/QV_AGG_ViewMan.h"
#include "render/QV_AGG_Graphic.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

struct EditionSkin
{
    const char* code;
    int32_t width;
    int32_t height;
    const char* edition; // the skin's folder
};

constexpr EditionSkin k_skins[] = {
    {"QVEQ", 720, 420, "Vellumcrest"}, {"RID9", 912, 548, "VellumcrestR9"}, {"DEZE", 960, 600, "VellumcrestKT"}};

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
    EXPECT_EQ(result.width, 1824);
    EXPECT_EQ(result.height, 1096);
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

// The skins' art reaches the picture: a spot where only the editor's
// background image shows has that image's pixel, at 1.0 and (through the
// scaled copy) at 2.0.
TEST(SnapshotCommand, TheBackgroundArtIsDrawnAtEveryScale)
{
    for (const EditionSkin& skin : k_skins) {
        SCOPED_TRACE(skin.code);
        const std::string art =
            std::string(QV_SKINS_DIR) + "/" + skin.edition + "/Images/" + skin.edition + "Background.png";
        std::unique_ptr<QV_PixelMap> image(decodePngFile(art.c_str(), 2.2));
        ASSERT_TRUE(image);
        // Between the title bar (to y 48) and the first row of modules (from y 60).
        const int32_t x = 100, y = 54;
        const uint8_t* expected = image->buf() + (size_t(y) * image->width() + x) * 4;
        for (const float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(scale);
            SnapshotResult result;
            std::string error;
            ASSERT_TRUE(takeSnapshot(optionsFor(skin.code, scale), result, error)) << error;
            const int32_t px = int32_t(float(x) * scale), py = int32_t(float(y) * scale);
            const uint8_t* got = &result.pixels[(size_t(py) * size_t(result.width) + size_t(px)) * 4];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 3) << "channel " << c;
            // The skin's background colour is not the art's.
            EXPECT_NE(got[0] | got[1] << 8 | got[2] << 16, 0x26211d);
        }
    }
}

namespace {

double luminance(uint32_t rgb) // 0xRRGGBB
{
    auto channel = [](uint32_t v) {
        const double c = double(v & 0xff) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

double contrast(uint32_t a, uint32_t b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void collectLabels(QV_ViewControl* control, std::vector<QV_View_Label*>& out)
{
    for (; control; control = control->getNextSiblingControl()) {
        if (auto* label = dynamic_cast<QV_View_Label*>(control)) out.push_back(label);
        collectLabels(control->getFirstChildControl(), out);
    }
}

std::vector<uint8_t> windowPixels(SnapshotEditor& editor)
{
    QV_AGG_Context* context = editor.getContext();
    if (!context || !context->getPixels()) return {};
    return std::vector<uint8_t>(context->getPixels(),
                                context->getPixels() + size_t(context->stride) * size_t(context->height) * 4);
}

} // namespace

// Every label of the shipped skins takes its text colour from the skin and
// reads against what is drawn behind it (contrast at least 4.5:1); the
// title is larger than the captions.
TEST(SnapshotCommand, LabelsUseTheSkinsTextColoursAndRead)
{
    for (const EditionSkin& skin : k_skins) {
        SCOPED_TRACE(skin.code);
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(optionsFor(skin.code, 1.0f), error)) << error;
        editor.drawAll();
        QV_AGG_Context* context = editor.getContext();
        ASSERT_TRUE(context && context->getPixels());
        std::vector<QV_View_Label*> labels;
        collectLabels(editor.getViewMan()->getRootPane(), labels);
        ASSERT_GE(labels.size(), 3u);
        QV_Colour* text = editor.getViewMan()->findColour("skinText");
        QV_Colour* title = editor.getViewMan()->findColour("skinTitle");
        ASSERT_TRUE(text && title);
        float titleSize = 0, largestOther = 0;
        for (QV_View_Label* label : labels) {
            SCOPED_TRACE(label->getName());
            const bool isTitle = std::string(label->getName()) == "TitleLabel";
            EXPECT_EQ(label->colours[1], isTitle ? title : text);
            // Labels on pages not shown are not drawn: nothing to read.
            if (!label->colours[1] || !label->isVisible(true)) continue;
            if (isTitle)
                titleSize = label->FontSize;
            else
                largestOther = std::max(largestOther, label->FontSize);
            // The background just inside the label's corner, as drawn.
            uint32_t raw = 0;
            context->getPixel(&raw, int32_t(label->bounds.x) + 1, int32_t(label->bounds.y) + 1);
            const uint32_t behind = ((raw & 0xff) << 16) | (raw & 0xff00) | ((raw >> 16) & 0xff);
            EXPECT_GE(contrast(label->colours[1]->getPacked() >> 8, behind), 4.5);
        }
        EXPECT_GT(titleSize, largestOther);
    }
}

// The skin editor's overlay draws its captions at a size of its own: after
// edit mode on and off the editor draws exactly as before.
TEST(SnapshotCommand, EditModeOnAndOffLeavesThePictureAsItWas)
{
    SnapshotEditor editor;
    std::string error;
    ASSERT_TRUE(editor.open(optionsFor("QVEQ", 1.0f), error)) << error;
    editor.drawAll();
    const std::vector<uint8_t> before = windowPixels(editor);
    ASSERT_FALSE(before.empty());
    const float size = editor.getContext()->getFontSize();
    editor.getViewMan()->setEditMode(true);
    editor.drawAll();
    EXPECT_EQ(editor.getContext()->getFontSize(), size);
    EXPECT_FALSE(windowPixels(editor) == before) << "edit mode shows its frames and captions";
    editor.getViewMan()->setEditMode(false);
    editor.drawAll();
    EXPECT_EQ(editor.getContext()->getFontSize(), size);
    EXPECT_TRUE(windowPixels(editor) == before);
}

namespace {

// The paths under a folder with their modification times, but for those
// under `except`.
std::vector<std::string> listing(const std::string& folder, const std::string& except)
{
    std::vector<std::string> out;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().string().rfind(except, 0) != 0) {
            std::error_code timeError;
            const auto when = std::filesystem::last_write_time(it->path(), timeError).time_since_epoch().count();
            out.push_back(it->path().string() + " " + std::to_string(when));
        }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// The command's exit codes and one-line reasons: 2 for wrong arguments, 1
// for a missing or broken skin; a file that is not a PNG is never
// overwritten (an output forgotten on the command line leaves the file
// named last alone); the editor's files stay in the command's own folder.
TEST(SnapshotCommand, ExitCodesAndReasons)
{
    qv_test::TempFolder folder("qv_snapshot_cmd_");
    const std::string skins = QV_SKINS_DIR;
    const std::string victim = folder.file("victim.txt"), fake = folder.file("fake.png");
    ASSERT_TRUE(qv_test::writeTextFile(victim, "CONTROL type='Pane'\n"));
    ASSERT_TRUE(qv_test::writeTextFile(fake, "not a picture"));
    const std::string empty = folder.makeFolder("empty");
    const std::string broken = folder.makeFolder("broken");
    folder.makeFolder("broken/Scripts");
    ASSERT_TRUE(qv_test::writeTextFile(broken + "/Scripts/VellumcrestR9.txt", ""));
    const std::string out = folder.file("out.png");

    struct Case
    {
        std::vector<std::string> args;
        int code;
        const char* reason;
    };
    const Case cases[] = {
        {{"RID9", "1.0", victim}, 2, "must be a .png file"},
        {{"RID9", "1.0", skins, victim}, 2, "must be a .png file"},
        {{"RID9", "1.0"}, 2, "expected an edition code"},
        {{"XXXX", "1.0", out}, 2, "unknown edition code"},
        {{"RID9", "3.0", out}, 2, "must be one of"},
        {{"RID9", "1.25", out}, 2, "must be one of"},
        {{"RID9", "big", out}, 2, "must be one of"},
        {{"RID9", "1.0", skins, fake}, 2, "not overwritten"},
        {{"RID9", "1.0", folder.file("no-such-folder"), out}, 1, "no skin folder"},
        {{"RID9", "1.0", empty, out}, 1, "is missing"},
        {{"RID9", "1.0", broken, out}, 1, "error pane: Installation Issue: GUI Script empty"},
        {{"--presets=Pads/../../Escape", "RID9", "1.0", skins, out}, 2, "without '..'"},
        {{"--presets=/etc/Escape", "RID9", "1.0", skins, out}, 2, "without '..'"},
        {{"--presets=Pads/Warm,Bass/Deep", "QVEQ", "1.0", skins, out}, 0, "out.png: 720 x 420"},
        {{"--show=RecordPane", "QVEQ", "1.0", skins, out}, 0, "out.png: 720 x 420"},
        {{"--show=NoSuchPane", "QVEQ", "1.0", skins, out}, 1, "no control named 'NoSuchPane'"},
        {{"--edit", "DEZE", "1.0", skins, out}, 0, "out.png: 960 x 600"},
        {{"--edit", "RID9", "1.0", broken, out}, 1, "no EditorSetup.txt"},
        {{"RID9", "1.0", skins, out}, 0, "out.png: 912 x 548"},
    };
    const char* rootBefore = std::getenv("QV_FOLDER_ROOT");
    ASSERT_NE(rootBefore, nullptr);
    const std::string root = rootBefore;
    // The temporary folder holds this test's files and the command's own root.
    const std::string temporary = std::filesystem::temp_directory_path().string();
    const std::vector<std::string> before = listing(root, temporary);
    for (const Case& c : cases) {
        std::vector<const char*> argv{"qv_snapshot"};
        std::string line;
        for (const std::string& a : c.args) {
            argv.push_back(a.c_str());
            line += a + " ";
        }
        SCOPED_TRACE(line);
        std::string message;
        EXPECT_EQ(runSnapshotCommand(int(argv.size()), argv.data(), message), c.code);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    }
    EXPECT_EQ(qv_test::readTextFile(victim), "CONTROL type='Pane'\n");
    EXPECT_EQ(qv_test::readTextFile(fake), "not a picture");
    EXPECT_EQ(qv_test::readTextFile(out).substr(1, 3), "PNG");
    EXPECT_STREQ(std::getenv("QV_FOLDER_ROOT"), root.c_str());
    EXPECT_EQ(listing(root, temporary), before) << "the editor wrote into the user's folders";
}

// The picture is put in place only over a PNG picture (or where there is no
// file), looked at when it is written: a document that came to the output's
// name while the editor was drawn stays as it is, and the reason names it.
TEST(SnapshotCommand, APictureReplacesOnlyAPngFoundWhenItIsWritten)
{
    qv_test::TempFolder folder("qv_snapshot_late_");
    const uint8_t pixels[4 * 2 * 2] = {255, 0, 0, 255};
    std::vector<uint8_t> png;
    ASSERT_TRUE(encodeRgbaPng(png, pixels, 2, 2, 8));
    const std::string pngBytes(png.begin(), png.end());
    struct Case
    {
        const char* what;
        const char* before; // null: no file
        bool written;
    };
    const Case cases[] = {
        {"no file", nullptr, true},
        {"an earlier picture", "png", true},
        {"a document", "the user's notes\n", false},
        {"an empty file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file(std::string(c.what) + ".png");
        const std::string before = !c.before ? "" : std::string(c.before) == "png" ? pngBytes.substr(0, 40) : c.before;
        if (c.before) {
            ASSERT_TRUE(qv_test::writeTextFile(path, before));
        }
        std::string reason;
        EXPECT_EQ(writeRgbaPng(path, pixels, 2, 2, 8, &reason), c.written) << reason;
        ASSERT_TRUE(std::filesystem::exists(path));
        const std::string now = qv_test::readTextFile(path);
        if (c.written) {
            EXPECT_EQ(now, pngBytes);
        } else {
            EXPECT_EQ(now, before);
            EXPECT_NE(reason.find("not a PNG picture"), std::string::npos) << reason;
        }
    }
}

// Only the file found when the command started (or none) is replaced: one
// that comes to the output's name at any step of the writing, a document, a
// second run's picture or a link, stays as it is, and the picture is kept
// beside it under the name the reason gives.
TEST(SnapshotCommand, AFileThatComesToTheOutputMeanwhileStaysAndThePictureIsKeptBeside)
{
    using qv_tools::WriteStep;
    const uint8_t pixels[4 * 2 * 2] = {255, 0, 0, 255};
    std::vector<uint8_t> png;
    ASSERT_TRUE(encodeRgbaPng(png, pixels, 2, 2, 8));
    const std::string picture(png.begin(), png.end());
    const std::string secondRun = picture + "second run";
    const struct
    {
        const char* what;
        std::function<void(const std::string& path)> land;
        std::string stays; // what the output holds afterwards (for the link, the file it leads to)
    } landings[] = {
        {"a document saved over it",
         [](const std::string& path) {
             ASSERT_TRUE(qv_test::writeTextFile(path + ".tmp", "the user's notes\n"));
             std::filesystem::rename(path + ".tmp", path);
         },
         "the user's notes\n"},
        {"a second run's picture",
         [&](const std::string& path) {
             ASSERT_TRUE(qv_test::writeTextFile(path + ".tmp", secondRun));
             std::filesystem::rename(path + ".tmp", path);
         },
         secondRun},
        {"a link to another file",
         [](const std::string& path) {
             ASSERT_TRUE(qv_test::writeTextFile(path + ".other", "another file\n"));
             std::filesystem::remove(path);
             std::filesystem::create_symlink("out.png.other", path);
         },
         "another file\n"},
    };
    const struct
    {
        WriteStep step;
        const char* name;
    } steps[] = {{WriteStep::beforeContent, "before it is encoded"},
                 {WriteStep::midWrite, "in the middle of writing"},
                 {WriteStep::beforeSync, "before the sync"},
                 {WriteStep::beforeRename, "right before it is put in place"}};
    for (const bool existed : {false, true})
        for (const auto& step : steps)
            for (const auto& landing : landings) {
                SCOPED_TRACE(std::string(existed ? "over a picture, " : "no file, ") + landing.what + ", " + step.name);
                qv_test::TempFolder folder("qv_snapshot_landed_");
                const std::string out = folder.file("out.png");
                if (existed) {
                    ASSERT_TRUE(qv_test::writeTextFile(out, picture + "old"));
                }
                qv_tools::OutputTarget found;
                std::string reason;
                ASSERT_EQ(qv_tools::checkOutputTarget(out, found, reason), qv_tools::k_targetOk) << reason;
                int landed = 0;
                qv_tools::setWriteStepHook([&](WriteStep at, const std::string& path) {
                    if (at == step.step && path == out && !landed++) landing.land(path);
                });
                const bool written = writeRgbaPng(found, pixels, 2, 2, 8, &reason);
                qv_tools::setWriteStepHook({});
                EXPECT_EQ(landed, 1);
                EXPECT_FALSE(written);
                EXPECT_EQ(reason.rfind("'" + out + "' changed while the command ran", 0), 0u) << reason;
                EXPECT_NE(reason.find("; the picture is kept as '" + folder.file("out.new.png") + "'"),
                          std::string::npos)
                    << reason;
                EXPECT_EQ(qv_test::readTextFile(out), landing.stays);
                EXPECT_EQ(qv_test::readTextFile(folder.file("out.new.png")), picture);
                for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
                    EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
            }
}

// The command looks at its output when it starts: a picture that comes there
// while the editor is drawn is kept as well as a document (exit 1, the reason
// names where the new picture is).
TEST(SnapshotCommand, TheCommandKeepsWhatCameToItsOutputWhileTheEditorWasDrawn)
{
    qv_test::TempFolder folder("qv_snapshot_cmd_landed_");
    const std::string out = folder.file("r9.png");
    const uint8_t pixels[4] = {0, 0, 255, 255};
    std::vector<uint8_t> png;
    ASSERT_TRUE(encodeRgbaPng(png, pixels, 1, 1, 4));
    for (const std::string& landing : {std::string(png.begin(), png.end()), std::string("the user's notes\n")}) {
        SCOPED_TRACE(landing.substr(1, 3) == "PNG" ? "a picture" : "a document");
        std::filesystem::remove(out);
        std::filesystem::remove(folder.file("r9.new.png"));
        qv_tools::setWriteStepHook([&](qv_tools::WriteStep at, const std::string& path) {
            if (at == qv_tools::WriteStep::beforeContent && path == out) qv_test::writeTextFile(out, landing);
        });
        const char* argv[] = {"qv_snapshot", "RID9", "0.7", QV_SKINS_DIR, out.c_str()};
        std::string message;
        const int code = runSnapshotCommand(5, argv, message);
        qv_tools::setWriteStepHook({});
        EXPECT_EQ(code, k_snapshotExitFailed) << message;
        EXPECT_NE(message.find("; the picture is kept as '" + folder.file("r9.new.png") + "'"), std::string::npos)
            << message;
        EXPECT_EQ(qv_test::readTextFile(out), landing);
        EXPECT_EQ(qv_test::readTextFile(folder.file("r9.new.png")).substr(1, 3), "PNG");
    }
}

// With many images that do not load, some found while the skin is read and
// the rest by the image loader after the pane is shown, the pane counts
// every problem the log lists, and lists the first of them.
TEST(SnapshotCommand, TheErrorPaneCountsEveryProblemTheLogLists)
{
    for (const EditionSkin& skin : k_skins) {
        SCOPED_TRACE(skin.code);
        qv_test::TempFolder folder("qv_snapshot_bad_images_");
        const std::string skins = folder.makeFolder("skins");
        std::filesystem::copy(std::string(QV_SKINS_DIR) + "/" + skin.edition, skins + "/" + skin.edition,
                              std::filesystem::copy_options::recursive);
        int damaged = 0;
        for (const auto& image : std::filesystem::directory_iterator(skins + "/" + skin.edition + "/Images"))
            if (image.path().extension() == ".png") {
                ASSERT_TRUE(qv_test::writeTextFile(image.path().string(), "# no picture " + std::to_string(++damaged)));
            }
        ASSERT_GE(damaged, 20);
        qv_test::TempFolderRoot root("qv_snapshot_bad_images_root_");
        qv_test::LogCapture log;
        SnapshotOptions options = optionsFor(skin.code, 1.0f);
        options.skinFolder = skins;
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(options, error)) << error;
        editor.drawAll();
        for (int i = 0; i < 3; ++i) editor.getViewMan()->idle();
        const std::string pane = snapshotErrorPaneText(editor.getViewMan());
        const int listed = qv_test::LogCapture::count("Skin problem: ");
        EXPECT_GE(listed, 5) << qv_test::LogCapture::text();
        EXPECT_EQ(pane.rfind("The skin has " + std::to_string(listed) + " problems (all in the log):", 0), 0u)
            << pane << "\n"
            << qv_test::LogCapture::text();
        // The first problem the log lists is the pane's first line.
        const std::string text = qv_test::LogCapture::text();
        const size_t at = text.find("Skin problem: ") + 14;
        EXPECT_NE(pane.find(text.substr(at, text.find('\n', at) - at)), std::string::npos) << pane;
    }
}
