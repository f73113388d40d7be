// Helpers shared by the AAX tests: the library's descriptions as the fake
// host recorded them, and instances of an edition's mono or stereo component.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editions/EQ_AudioMan.h"
#include "host/aax/QV_AAX_Description.h"
#include "host/aax/QV_AAX_Ids.h"
#include "host/aax/QV_AAX_Parameters.h"
#include "host/common/QV_PlugDef.h"
#include "support/host/FakeAaxHost.h"

namespace aaxtest {

// The collection described once per test program.
inline const fakeaax::Collection& described()
{
    static fakeaax::Collection c;
    static const qaax::Result r = ACFRegisterPlugin(&c);
    EXPECT_EQ(r, qaax::k_success);
    return c;
}

inline const fakeaax::Effect& effectOf(int32_t editionCode)
{
    const QV_PlugDefRecord* rec = qvFindPlugDef(editionCode);
    const fakeaax::Effect* e =
        described().find(std::string("com.tessik.") + (rec ? rec->name : "?") + ".aax.effect.id");
    if (!e) throw std::runtime_error("edition not described");
    return *e;
}

constexpr int32_t k_mono = 0;
constexpr int32_t k_stereo = 1;

inline std::unique_ptr<fakeaax::Instance> makeInstance(int32_t editionCode, int32_t component = k_stereo)
{
    auto i = std::make_unique<fakeaax::Instance>(effectOf(editionCode), component);
    EXPECT_TRUE(i->ok());
    return i;
}

inline QV_AAX_Parameters* paramsOf(fakeaax::Instance& i) { return static_cast<QV_AAX_Parameters*>(i.effect()); }
inline EQ_AudioMan* engineOf(fakeaax::Instance& i) { return paramsOf(i)->getAudioMan(); }

// The first record (plain numbering) that satisfies pred, or null.
template <class P>
const params_Info* findRecord(EQ_AudioMan* engine, P pred)
{
    for (int32_t i = 0; i < engine->getNumParameters(false); ++i)
        if (const params_Info* r = engine->getParameterInfo(i, false); r && pred(*r)) return r;
    return nullptr;
}

} // namespace aaxtest
