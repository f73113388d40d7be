// Skins found by fuzzing that once crashed, hung or took gigabytes: each is
// loaded as an edition's main setup (or an image of it), the editor starts
// and draws, and what the skin asked beyond the editor's bounds is refused
// with a skin problem in the log and one error pane. Each case also checks
// that the work stays bounded (files read, panes made, values clamped) and
// that the process grew by less than 256 MB while it ran, whether it runs
// alone or after other tests. Timing is left to the sanitizer runs of CI, not
// checked here.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "render/QV_AGG_Context.h"
#include "render/QV_AGG_Graphic.h"
#include "view/QV_SetupText.h"
#include "PngFixture.h"
#include "view/skin_test_support.h"

using qv_test::GuiLogCapture;

namespace {

constexpr size_t k_memoryBound = size_t(256) << 20;

std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(QV_FIXTURES_DIR) + "/skins/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string repeated(const std::string& line, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// A size field of /proc/self/status ("VmRSS:", "VmHWM:"), in bytes; 0 when
// it cannot be read.
size_t statusBytes(const char* field)
{
    size_t kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, length) == 0) {
                kib = size_t(std::strtoull(line + length, nullptr, 10));
                break;
            }
        std::fclose(f);
    }
    return kib * 1024;
}

// The memory a case takes: how far the process's resident size rose above
// what it was when the watch began. The kernel's record of the peak (VmHWM)
// is brought down to the present size first, so a peak an earlier test of
// the same process reached is not charged to this case (scripts/fuzz.sh runs
// every test in one process); the sanitizers' own memory, their quarantine of
// freed blocks included, counts only as far as it grows meanwhile. Where the
// record cannot be reset the peak is the whole process's, which is right
// when each case runs as a process of its own (CTest).
class MemoryWatch
{
public:
    MemoryWatch()
    {
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        before = statusBytes("VmRSS:");
    }
    size_t growth() const
    {
        const size_t peak = statusBytes("VmHWM:");
        return peak > before ? peak - before : 0;
    }

private:
    size_t before = 0;
};

// Makes size bytes resident, then gives them back to the system.
void touchAndRelease(size_t size)
{
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    std::memset(block, 1, size);
    ::munmap(block, size);
}

class FuzzSkins : public skin_test::SkinFixture
{
protected:
    void SetUp() override
    {
        // The log lines checked here must not meet the log's message budget,
        // whatever ran before in this process.
        QV_STD::debugLogReset();
        SkinFixture::SetUp();
    }

    // Writes the main setup (and the files beside it), starts an editor on
    // it and (unless told not to) draws it twice.
    void start(const std::string& mainText, const std::vector<std::pair<std::string, std::string>>& others = {},
               bool draw = true)
    {
        writeScript(edition + ".txt", mainText);
        for (const auto& [name, text] : others) writeScript(name, text);
        open();
        QV_Rect rect{0, 0, 690, 464};
        viewMan->initialize(&rect);
        editorRect = rect;
        viewMan->stopBackgroundThread();
        if (!draw) return;
        viewMan->redrawAll();
        tickIdle(2);
    }

    // A bundle: the main text up to the first "#==FILE:NAME==" line, then the
    // files beside it.
    void startBundle(const std::string& bundle)
    {
        std::vector<std::pair<std::string, std::string>> files{{"", ""}};
        std::istringstream in(bundle);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("#==FILE:", 0) == 0 && line.size() > 10) {
                files.emplace_back(line.substr(8, line.size() - 10), "");
                continue;
            }
            files.back().second += line + "\n";
        }
        const std::string main = files.front().second;
        files.erase(files.begin());
        start(main, files);
    }

    int count(const char* name)
    {
        int n = 0;
        for (QV_Tree* node = root(); node;) {
            if (std::strcmp(node->getName(), name) == 0) ++n;
            if (node->firstChild)
                node = node->firstChild;
            else {
                while (node && !node->nextSibling) node = node->parent;
                if (node) node = node->nextSibling;
            }
        }
        return n;
    }

    bool hasProblem(const std::string& piece) const
    {
        for (const std::string& problem : viewMan->getSkinProblems())
            if (problem.find(piece) != std::string::npos) return true;
        return false;
    }

    float property(const char* control, const char* name)
    {
        QV_ViewControl* c = find(control);
        if (!c) return -1;
        QV_PropertyDescriptor list[k_maxPropertyDescriptors];
        const int32_t n = c->getPropertyDescriptors(list);
        for (int32_t i = 0; i < n; ++i)
            if (std::strcmp(list[i].name, name) == 0)
                return list[i].type == QV_PROPERTY_FLOAT ? *static_cast<float*>(list[i].value)
                                                         : float(*static_cast<int32_t*>(list[i].value));
        return -1;
    }

    MemoryWatch memory;
    QV_Rect editorRect{};
};

// A case is charged with its own peak only, not with a higher one that an
// earlier test of the same process reached.
TEST(FuzzSkinsMemory, AnEarlierTestsPeakIsNotChargedToTheNextCase)
{
    constexpr size_t k_earlier = size_t(320) << 20, k_own = size_t(32) << 20;
    touchAndRelease(k_earlier);
    MemoryWatch memory;
    touchAndRelease(k_own);
    EXPECT_GE(memory.growth(), k_own * 3 / 4);
    EXPECT_LT(memory.growth(), k_own + (size_t(32) << 20));
}

TEST_F(FuzzSkins, HugeLabelIsRefused)
{
    start(fixture("label-huge-width.txt"));
    EXPECT_EQ(find("L"), nullptr);
    EXPECT_TRUE(hasProblem(edition + ".txt:1: control 'L'")) << GuiLogCapture::text();
    EXPECT_TRUE(GuiLogCapture::has("control 'L': bounds '8 6 47483647 20' have a size beyond 16384"));
    EXPECT_TRUE(viewMan->isErrorPaneShown());
    EXPECT_LT(memory.growth(), k_memoryBound);
}

TEST_F(FuzzSkins, NoiseSettingsAreClampedToTheirRanges)
{
    start(fixture("pnoise-huge-zoom.txt"));
    EXPECT_FLOAT_EQ(property("PN", "zoomX"), 100.0f);
    closeEditor(editor);
    start(fixture("pnoise-octaves-hang.txt"));
    EXPECT_FLOAT_EQ(property("PN", "Octaves"), 9.0f);
    EXPECT_LT(memory.growth(), k_memoryBound);
}

TEST_F(FuzzSkins, FarOrHugePanesAreRefused)
{
    // One number of bounds, then an off-screen pane; a composite view larger
    // than any editor; a graphic control far to the right; a pane taller
    // than any screen.
    const struct
    {
        const char* file;
        const char* refused;
        const char* problem;
    } cases[] = {
        {"offscreen-huge-pane-filter.txt", nullptr, "bounds '3.4e38' are not four numbers"},
        {"compositeview-80000000x1.txt", "V", "a size beyond 16384, control refused"},
        {"fuzz-compositeview-5GB.txt", nullptr, "bounds '336 -42 80000000' are not four numbers"},
        {"graphiccontrol-far-right.txt", "P", "a position beyond 65536, control refused"},
        {"skin-pane-300x1000000.txt", "M", "a size beyond 16384, control refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        GuiLogCapture::clear();
        const std::string text = fixture(c.file);
        if (text.find("#==FILE:") != std::string::npos)
            startBundle(text);
        else
            start(text);
        if (c.refused) {
            EXPECT_EQ(find(c.refused), nullptr);
        }
        EXPECT_TRUE(hasProblem(c.problem)) << GuiLogCapture::text();
        EXPECT_TRUE(GuiLogCapture::has("Skin problem: "));
        EXPECT_TRUE(viewMan->isErrorPaneShown());
        EXPECT_EQ(count("MsgPane"), 1);
        // The editor stays within what a screen can show.
        EXPECT_LE(editorRect.width, k_maxSkinExtent);
        EXPECT_LE(editorRect.height, k_maxSkinExtent);
        closeEditor(editor);
    }
    EXPECT_LT(memory.growth(), k_memoryBound);
}

TEST_F(FuzzSkins, MissingIncludesAndThemesMakeOnePane)
{
    start(repeated("INCLUDE filename='M.txt'\n", 400));
    EXPECT_EQ(count("MsgPane"), 1);
    ASSERT_EQ(viewMan->getSkinProblems().size(), 2u);
    EXPECT_EQ(viewMan->getSkinProblems()[0], edition + ".txt:1: no file 'M.txt' to include");
    EXPECT_EQ(viewMan->getSkinProblems()[1],
              edition + ".txt:257: more than 256 includes: 'M.txt' and further includes skipped");
    EXPECT_EQ(GuiLogCapture::count("Skin problem: "), 2);
    EXPECT_EQ(GuiLogCapture::count("LOADING "), 257);
    closeEditor(editor);

    start("ALTERNATIVE filename='Missing.txt' name='Bee'\n" + repeated("THEME name='Bee'\n", 400));
    EXPECT_EQ(count("MsgPane"), 1);
    EXPECT_TRUE(hasProblem(":2: no file 'Missing.txt' to include"));
    EXPECT_LT(memory.growth(), k_memoryBound);
}

TEST_F(FuzzSkins, IncludesAreCountedPerLoad)
{
    // Six files of twenty includes each: the fan-out stops at the count.
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"F1.txt", "F2.txt", "F3.txt", "F4.txt", "F5.txt"})
        files.emplace_back(name, fixture(std::string("include-fanout-20x6/") + name));
    start(fixture("include-fanout-20x6/Fuzz.txt"), files);
    EXPECT_LE(GuiLogCapture::count("LOADING "), k_maxSetupIncludesPerLoad + 1);
    EXPECT_TRUE(GuiLogCapture::has("one load takes at most 256 includes"));
    EXPECT_TRUE(hasProblem("more than 256 includes"));
    EXPECT_EQ(count("MsgPane"), 1);
    closeEditor(editor);

    // A file that includes itself 600 times, from a main text that includes
    // it 600 times: each include after the first is a cycle.
    GuiLogCapture::clear();
    startBundle(fixture("include-self-600x600.bundle"));
    EXPECT_LE(GuiLogCapture::count("LOADING "), k_maxSetupIncludesPerLoad + 1);
    EXPECT_TRUE(hasProblem("'B.txt' includes itself"));
    EXPECT_EQ(count("MsgPane"), 1);
    EXPECT_LT(memory.growth(), k_memoryBound);
}

TEST_F(FuzzSkins, FortyThousandControlsLoad)
{
    std::string text;
    char line[120];
    for (int k = 0; k < 40000; ++k) {
        std::snprintf(line, sizeof line, "CONTROL type='Pane' name='n%d' bounds='1 1 %d 400' parent='root'\n", k,
                      101 + (k * 7) % 500);
        text += line;
    }
    // Loading is the point: forty thousand overlapping panes take long to draw.
    start(text, {}, false);
    EXPECT_NE(find("n39999"), nullptr);
    EXPECT_EQ(find("root")->getNumChildren(), 40000);
    EXPECT_FALSE(viewMan->isErrorPaneShown());
    EXPECT_LT(memory.growth(), k_memoryBound);
}

TEST_F(FuzzSkins, ImagesBeyondTheBoundsAreRefused)
{
    // A text chunk that claims 2 GB; headers of 23000 x 23000 pixels (beyond
    // a side) and of 10000 x 10000 (beyond 256 MB), checksums repaired.
    const auto sized = [](uint32_t side) {
        std::string png = fixture("tall-1x125.png");
        for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = static_cast<char>(side >> (24 - 8 * i));
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
        for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
        return png;
    };
    const struct
    {
        const char* name;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"text.png", fixture("text-chunk-length-2g.png"), "problem reading"},
        {"wide.png", sized(23000), "exceeds user limit"},
        {"large.png", sized(10000), "image larger than 256 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuiLogCapture::clear();
        const std::string path = images + "/" + c.name;
        ASSERT_TRUE(qv_test::writeBytes(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())));
        QV_AGG_Graphic graphic(nullptr, path.c_str(), c.name, 0);
        EXPECT_FALSE(graphic.load());
        EXPECT_TRUE(graphic.hasLoadFailed());
        EXPECT_TRUE(GuiLogCapture::has(c.line)) << GuiLogCapture::text();
    }

    // A 1 x 125 image drawn 2000 wide: a copy of 2000 x 250000 would take 2 GB.
    const std::string tall = images + "/tall.png";
    const std::string bytes = fixture("tall-1x125.png");
    ASSERT_TRUE(qv_test::writeBytes(tall, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    QV_AGG_Graphic graphic(nullptr, tall.c_str(), "tall.png", 0);
    ASSERT_TRUE(graphic.load());
    QV_AGG_Context context(64, 64);
    graphic.draw(&context, QV_Rect{0, 0, 2000, 250000});
    EXPECT_LT(memory.growth(), k_memoryBound);
}

} // namespace
