// The built plug-in library loaded as a Linux host loads a component-format
// module: dlopen with local, lazy binding, the module entry, the factory, one
// instance of each edition driven through the method tables, the module exit.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/host/FakeVst3Host.h"

#ifdef QV_PLUGIN_LIBRARY

namespace {

fakevst3::Iid classId(bool processor, const char (&code)[5])
{
    const uint32_t word4 = uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
    return fakevst3::iid(0xd39d5b69, 0xd6af42fa, processor ? 0x12345678 : 0x84af4ac8, word4);
}

} // namespace

TEST(Vst3Module, LoadsRunsSavesAndUnloadsEveryEdition)
{
    void* lib = dlopen(QV_PLUGIN_LIBRARY, RTLD_LOCAL | RTLD_LAZY);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(lib, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(lib, "ModuleExit"));
    auto getFactory = reinterpret_cast<void* (*)()>(dlsym(lib, "GetPluginFactory"));
    ASSERT_TRUE(entry && exit && getFactory);
    ASSERT_TRUE(entry(lib));
    void* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    for (const char* code : {"QVEQ", "RID9", "DEZE"}) {
        const char c[5] = {code[0], code[1], code[2], code[3], 0};
        const fakevst3::Iid cid = classId(true, c);
        std::vector<uint8_t> saved;
        std::vector<float> first;
        for (int round = 0; round < 2; ++round) {
            auto inst = std::make_unique<fakevst3::Instance>(factory, cid.data());
            ASSERT_TRUE(inst->ok()) << code;
            ASSERT_TRUE(inst->createController()) << code;
            // The component names its own edition's controller.
            char ctrl[16] = {};
            fakevst3::call<int32_t>(inst->component, fakevst3::slot::getControllerClassId, static_cast<char*>(ctrl));
            EXPECT_EQ(std::memcmp(ctrl, classId(false, c).b, 16), 0);
            ASSERT_EQ(inst->setup(48000.0, 512), 0);
            ASSERT_EQ(inst->activate(true), 0);
            ASSERT_EQ(inst->processing(true), 0);
            // Round 0 moves the first published parameter and saves; round 1
            // restores that state. Both then render one silent block.
            qvst3::ParameterChanges changes;
            if (round == 0) {
                int32_t qi = 0, pi = 0;
                changes.addParameterData(0u, qi)->addPoint(0, 0.8, pi);
            } else {
                EXPECT_EQ(inst->setState(saved), 0);
                EXPECT_EQ(inst->getState(), saved) << code;
            }
            {
                std::vector<float> l(512, 0.0f), r(512, 0.0f);
                fakevst3::Instance::Call call;
                call.numSamples = 512;
                call.left = &l;
                call.right = &r;
                call.inChanges = &changes;
                ASSERT_EQ(inst->process(call), 0);
            }
            if (round == 0) {
                saved = inst->getState();
                ASSERT_GT(saved.size(), 8u);
            }
            // The same signal through the same state renders the same output.
            std::vector<float> l(512), r(512), out;
            for (int block = 0; block < 8; ++block) {
                for (size_t k = 0; k < 512; ++k) l[k] = r[k] = float(0.25 * std::sin(0.01 * double(k + 512 * block)));
                fakevst3::Instance::Call call;
                call.numSamples = 512;
                call.left = &l;
                call.right = &r;
                ASSERT_EQ(inst->process(call), 0);
                out.insert(out.end(), l.begin(), l.end());
            }
            if (round == 0)
                first = out;
            else
                EXPECT_EQ(out, first) << code;
            inst.reset();
        }
    }
    EXPECT_EQ(fakevst3::release(factory), 0u);
    EXPECT_TRUE(exit());
    EXPECT_EQ(dlclose(lib), 0);
}

#endif
