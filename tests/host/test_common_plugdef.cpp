// The plug-in definition table and getPlugName.
#include <gtest/gtest.h>

#include <cstring>

#include "host/common/QV_ModuleEntry.h"
#include "host/common/QV_PlugDef.h"

TEST(PlugDef, GetPlugNameByIndex)
{
    struct Case
    {
        int32_t index;
        const char* name;
    };
    // Indices 0 to 2 name the three editions; 3 is the end record and 4 and -1 lie outside the
    // table, so all three expect a null name.
    const Case cases[] = {
        {0, "Vellumcrest"}, {1, "VellumcrestKT"}, {2, "VellumcrestR9"}, {3, nullptr}, {4, nullptr}, {-1, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = getPlugName(c.index);
        if (!c.name)
            EXPECT_EQ(got, nullptr) << c.index;
        else
            EXPECT_STREQ(got, c.name) << c.index;
    }
}

TEST(PlugDef, TableOrderCodesAndEndRecord)
{
    // The table holds three edition records, in this order, followed by an end record whose code
    // is zero and whose name is null.
    const QV_PlugDefRecord* t = qvPlugDefTable();
    EXPECT_EQ(t[0].editionCode, 0x51564551); // 'QVEQ', first character most significant
    EXPECT_EQ(t[1].editionCode, qvPlugFourCC("DEZE"));
    EXPECT_EQ(t[2].editionCode, qvPlugFourCC("RID9"));
    EXPECT_EQ(t[0].categoryType, 9);
    EXPECT_EQ(t[1].categoryType, 0); // the instrument
    EXPECT_EQ(t[2].categoryType, 5);
    EXPECT_EQ(t[3].editionCode, 0);
    EXPECT_EQ(t[3].name, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i].manufacturerCode, qvPlugFourCC("Tksw"));
        EXPECT_STREQ(t[i].makerName, "tessik");
    }
    // The lookup returns a pointer into the table itself, and a zero code does not match the end
    // record.
    EXPECT_EQ(qvFindPlugDef(qvPlugFourCC("RID9")), &t[2]);
    EXPECT_EQ(qvFindPlugDef(0), nullptr);
    EXPECT_EQ(qvFindPlugDef(qvPlugFourCC("XXXX")), nullptr);
}

TEST(PlugDef, EngineViewMatchesTable)
{
    const PlugDef* e = qvEnginePlugDefs();
    const QV_PlugDefRecord* t = qvPlugDefTable();
    // Going up to 3 includes the end record. The names are compared as pointers, so the engine
    // view must share the table's strings.
    for (int i = 0; i <= 3; ++i) {
        EXPECT_EQ(e[i].categoryType, t[i].categoryType);
        EXPECT_EQ(e[i].editionCode, t[i].editionCode);
        EXPECT_EQ(e[i].pluginName, t[i].name);
    }
}

TEST(PlugDef, ModuleEntryAndExitPair)
{
    // The count is checked against its value before the calls, so earlier entries do not matter;
    // each entry adds one and each exit takes it back.
    const int before = qvModuleEntryCount();
    EXPECT_TRUE(ModuleEntry(nullptr));
    EXPECT_EQ(qvModuleEntryCount(), before + 1);
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(qvModuleEntryCount(), before);
    EXPECT_EQ(getBuildNo(), 3898);
}
