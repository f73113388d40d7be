// The built plug-in library as an AAX host of our own layer sees it: its
// registration entry describes the three editions.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "support/host/FakeAaxHost.h"

#ifdef QV_PLUGIN_LIBRARY

TEST(AaxLibrary, TheRegistrationEntryDescribesEveryEdition)
{
    void* handle = ::dlopen(QV_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using Entry = qaax::Result (*)(qaax::DescriptionCollection*);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "ACFRegisterPlugin"));
    ASSERT_NE(entry, nullptr);
    {
        fakeaax::Collection c;
        EXPECT_EQ(entry(&c), qaax::k_success);
        ASSERT_EQ(c.effects.size(), 3u);
        EXPECT_EQ(c.effects[0].id, "com.tessik.Vellumcrest.aax.effect.id");
        EXPECT_EQ(c.effects[1].id, "com.tessik.VellumcrestKT.aax.effect.id");
        EXPECT_EQ(c.effects[2].id, "com.tessik.VellumcrestR9.aax.effect.id");
    }
    ::dlclose(handle);
}

#endif
