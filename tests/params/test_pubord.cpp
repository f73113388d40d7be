// Published parameter order: default identity order, file-placed parameters,
// completion of the gaps and the lines that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "files/QV_Filesystem.h"
#include "module/params_Info.h"
#include "params/CustomParamTable.h"
#include "params/QV_IParameterProvider.h"
#include "platform/os/QV_Os.h"

namespace {

std::mutex g_logMutex;
std::string g_log;
void captureLog(const char* text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += text ? text : "";
}

// Module "Eq" (0) with A, B, C and module "Dly" (1) with D, E; ParamIDs are
// 10 + automation index so that ids and indices cannot be mixed up. E is not
// automatable.
class OrderProvider : public QV_IParameterProvider
{
public:
    OrderProvider()
    {
        addModule("Eq", 0);
        addModule("Dly", 1);
        addParam("A", "Alpha", 0, true);
        addParam("B", "Bravo", 0, true);
        addParam("C", "Charlie", 0, true);
        addParam("D", "Delta", 1, true);
        addParam("E", "Echo", 1, false);
    }
    params_Info* getParameterInfo(int32_t index, bool) override
    {
        return index >= 0 && index < static_cast<int32_t>(params.size()) ? &params[index] : nullptr;
    }
    int32_t getNumParameters(bool) override { return static_cast<int32_t>(params.size()); }
    int32_t getNumAllParameters() override { return static_cast<int32_t>(params.size()); }
    int32_t getNumModules() override { return static_cast<int32_t>(modules.size()); }
    QV_ModuleEntry* findModuleEntry(const char* text) override
    {
        for (QV_ModuleEntry& m : modules)
            if (std::strcmp(m.shortName, text) == 0) return &m;
        return nullptr;
    }
    QV_ModuleEntry* getModuleEntry(int32_t i) override
    {
        return i >= 0 && i < static_cast<int32_t>(modules.size()) ? &modules[i] : nullptr;
    }

private:
    void addModule(const char* shortName, int32_t index)
    {
        QV_ModuleEntry m;
        std::memset(&m, 0, sizeof(m));
        std::strncpy(m.shortName, shortName, sizeof(m.shortName) - 1);
        m.moduleIndex = index;
        modules.push_back(m);
    }
    void addParam(const char* shortName, const char* name, int32_t module, bool automatable)
    {
        params_Info p;
        std::memset(&p, 0, sizeof(p));
        initParamInfo(&p, shortName, name, k_float, 0.0f, 1.0f, 0.5f);
        p.ParamID = 10 + static_cast<int32_t>(params.size());
        p.publishedIndex = static_cast<int32_t>(params.size());
        p.moduleID = module;
        p.flags = automatable ? static_cast<uint32_t>(k_automatable) : 0u;
        params.push_back(p);
    }
    std::vector<QV_ModuleEntry> modules;
    std::vector<params_Info> params;
};

class PublishedOrder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        QV_Os::setDebugOutputSink(&captureLog);
        table.init(&provider);
    }
    void TearDown() override { QV_Os::setDebugOutputSink(nullptr); }

    void load(const std::string& text) { table.loadText(text.data(), static_cast<int32_t>(text.size()), &provider); }
    std::vector<int32_t> ids()
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < table.getCount(); ++i) out.push_back(table.getInternalIDFromPublished(i));
        return out;
    }
    bool logged(const std::string& s) { return g_log.find(s) != std::string::npos; }

    OrderProvider provider;
    CustomParamTable table;
};

} // namespace

TEST_F(PublishedOrder, WithoutFileTheOrderIsTheAutomationOrder)
{
    table.complete();
    EXPECT_EQ(ids(), (std::vector<int32_t>{10, 11, 12, 13, 14}));
    EXPECT_STREQ(table.getPublishedName(2), "Charlie");
    EXPECT_STREQ(table.getName(), "CustomParamTable");
}

TEST_F(PublishedOrder, PlacedParametersAndCompletionOfTheGaps)
{
    // D at 0 and B at 2; index 1 takes the first unnamed entry (A), index 3
    // the next one after it (C), index 4 the one after that (E).
    load("0:Dly:D\"Depth\"\n2:Eq:B\"Brilliance\"\n");
    EXPECT_EQ(ids(), (std::vector<int32_t>{13, 10, 11, 12, 14}));
    EXPECT_STREQ(table.getPublishedName(0), "Depth");
    EXPECT_STREQ(table.getPublishedName(1), "Alpha");
    EXPECT_STREQ(table.getPublishedName(2), "Brilliance");
    EXPECT_EQ(table.getEntry(3)->publishedIndex, 0);
    EXPECT_TRUE(logged("Out Of order: Param 2 after 0"));
}

TEST_F(PublishedOrder, RefusedLines)
{
    load("3:Eq:A\"First\"\n"        // out of order, but placed
         "1:Eq:C\"Second\"\n"       // out of order after 3, placed
         "1:Eq:B\"Again\"\n"        // index 1 taken
         "2:Dly:E\"Automate\"\n"    // not automatable
         "9:Eq:B\"Far\"\n"          // beyond the table
         "4:Nope:B\"Who\"\n"        // unknown module
         "4:TooLongModule:B\"X\"\n" // no ':' within 8 characters
         "garbage line\n");
    EXPECT_TRUE(logged("Out Of order: Param 1 after 3"));
    EXPECT_TRUE(logged("double assignemnt to Param 1 - ignored"));
    EXPECT_TRUE(logged("non-automatable parameter Dly E can not be assigned automation slot"));
    // 3 = A, 1 = C; the gaps 0, 2, 4 take B, D, E in entry order.
    EXPECT_EQ(ids(), (std::vector<int32_t>{11, 12, 13, 10, 14}));
    EXPECT_STREQ(table.getPublishedName(1), "Second");
}

// Indices at the ends of the int range are ignored, and the one after them
// is judged without overflowing (the sanitizer build reports the overflow).
TEST_F(PublishedOrder, ExtremeIndicesAreIgnoredWithoutOverflow)
{
    std::ifstream in(std::string(QV_FIXTURES_DIR) + "/readers/pubord-int-overflow.txt", std::ios::binary);
    std::stringstream reproducer;
    reproducer << in.rdbuf();
    load(reproducer.str());
    EXPECT_TRUE(logged("Out Of order: Param 0 after 2147483647"));

    table.init(&provider);
    g_log.clear();
    load("2147483647:Eq:A\"x\"\n0:Eq:B\"y\"\n-2147483648:Eq:C\"z\"\n1:Dly:D\"w\"\n");
    EXPECT_TRUE(logged("Out Of order: Param 0 after 2147483647"));
    EXPECT_TRUE(logged("Out Of order: Param 1 after -2147483648"));
    EXPECT_EQ(ids(), (std::vector<int32_t>{11, 13, 10, 12, 14}));
}

TEST_F(PublishedOrder, LongNamesAreCutAndOutOfRangeQueriesAnswerZeroOrNull)
{
    load("0:Eq:A\"A published name far longer than the field\"\n");
    const char* name = table.getPublishedName(0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::strlen(name), static_cast<size_t>(CustomParamTable::k_nameSize - 1));
    EXPECT_EQ(std::string(name), std::string("A published name far longer").substr(0, 23));

    g_log.clear();
    EXPECT_EQ(table.getInternalIDFromPublished(-1), 0);
    EXPECT_EQ(table.getInternalIDFromPublished(5), 0);
    EXPECT_EQ(table.getPublishedName(5), nullptr);
    EXPECT_TRUE(logged("CustomParamTable::getInternalIDFromPublished out of bounds!"));
}

TEST_F(PublishedOrder, LoadsTheFileFromTheSupportFolder)
{
    char pattern[] = "/tmp/qv_pubord_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    {
        std::ofstream out(dir + "/com.maker.Plug.publicparams.txt", std::ios::binary);
        out << "0:Eq:C\"Cee\"\r\n";
    }
    QV_Filesystem fs;
    fs.mount("/support", QV_FilesystemPtr(new QV_PlatformFilesystem(dir.c_str())));
    table.load(&fs, "maker", "Plug", &provider);
    EXPECT_TRUE(logged("LOADING CUSTOM PARAMS"));
    EXPECT_EQ(ids(), (std::vector<int32_t>{12, 10, 11, 13, 14}));
    EXPECT_STREQ(table.getPublishedName(0), "Cee");

    // No file for another plug-in name: the identity order.
    CustomParamTable other;
    other.init(&provider);
    other.load(&fs, "maker", "Other", &provider);
    EXPECT_EQ(other.getInternalIDFromPublished(0), 10);
    std::filesystem::remove_all(dir);
}
