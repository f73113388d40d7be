// Sanity of every module's parameter table in every edition: what state texts,
// hosts and the parameter manager rely on, checked for each module the
// edition builds (a new module is covered without a test of its own).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "editions/EQ_AudioMan.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "support/EditionHost.h"

namespace {

struct Edition
{
    int32_t code;
    const char* name;
};

class ModuleTables : public ::testing::TestWithParam<Edition>
{};

std::string shortNameOf(const params_Info& info)
{
    return std::string(info.shortName, strnlen(info.shortName, sizeof(info.shortName)));
}

TEST_P(ModuleTables, EveryModuleHasASoundTable)
{
    qv_test::EditionHost host(GetParam().code);
    QV_AudioMan& engine = host.engine;
    const int32_t modules = engine.getNumModules();
    ASSERT_GT(modules, 0);
    int32_t checked = 0;
    for (int32_t m = 0; m < modules; ++m) {
        QV_AudioObject* module = engine.getModule(m);
        if (!module) continue;
        SCOPED_TRACE(std::string("module ") + module->getName());
        ++checked;
        const int32_t count = module->getNumParameters();
        // The meta modules (the parameter manager, the messenger) show values
        // the engine keeps elsewhere; only audio modules own their block.
        const bool ownsBlock = (module->getFlags() & k_moduleMeta) == 0;
        const char* block = static_cast<const char*>(module->getParameterBlock());
        const int32_t blockBytes = module->getParameterDataSize();
        std::set<std::string> shortNames;
        std::set<const void*> pointers;
        for (int32_t i = 0; i < count; ++i) {
            const params_Info* info = module->getParameterInfo(i);
            ASSERT_NE(info, nullptr) << "parameter " << i;
            const std::string shortName = shortNameOf(*info);
            SCOPED_TRACE("parameter " + std::to_string(i) + " \"" + shortName + "\"");
            // Stored state texts name parameters by short name within their module.
            EXPECT_FALSE(shortName.empty());
            EXPECT_LE(shortName.size(), 7u) << "short names are terminated within their 8 bytes";
            EXPECT_TRUE(shortNames.insert(shortName).second) << "short name used twice";
            const int32_t kind = paramKind(info->type);
            if (kind != k_complex) {
                EXPECT_LE(info->minValue, info->defaultValue);
                EXPECT_LE(info->defaultValue, info->maxValue);
            }
            if (info->flags & k_modSource) {
                EXPECT_EQ(kind, k_int) << "modulation sources are whole numbers";
            }
            const void* p = module->getParameterPointer(i);
            // Meters show what the voices measure; complex data lives apart.
            if (!p || !ownsBlock || kind == k_complex || kind == k_meter) continue;
            EXPECT_TRUE(pointers.insert(p).second) << "two parameters share their storage";
            ASSERT_NE(block, nullptr);
            const char* at = static_cast<const char*>(p);
            EXPECT_GE(at, block);
            EXPECT_LE(at + 4, block + blockBytes) << "storage outside the parameter block";
        }
        EXPECT_EQ(module->getParameterInfo(count), nullptr);
        EXPECT_EQ(module->getParameterInfo(-1), nullptr);
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Editions, ModuleTables,
                         ::testing::Values(Edition{EQ_AudioMan::k_codeQVEQ, "QVEQ"},
                                           Edition{EQ_AudioMan::k_codeRID9, "RID9"},
                                           Edition{EQ_AudioMan::k_codeDEZE, "DEZE"}),
                         [](const ::testing::TestParamInfo<Edition>& info) { return std::string(info.param.name); });

} // namespace
