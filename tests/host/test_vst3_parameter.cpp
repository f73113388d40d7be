// TessikParameter: ids, steps, flags, units, defaults and the float32
// conversions; text in and out independent of the process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "host/vst3/QV_VST3_Parameter.h"
#include "support/host/FakeVst3Host.h"

namespace {

params_Info record(int32_t paramID, int32_t type, float lo, float hi, float def, uint32_t flags, int32_t published,
                   int32_t module = 2)
{
    params_Info r{};
    initParamInfo(&r, "Gain", "Output Gain", type, lo, hi, def);
    r.ParamID = paramID;
    r.flags = flags;
    r.publishedIndex = published;
    r.moduleID = module;
    return r;
}

std::u16string u16(const char* s)
{
    std::u16string r;
    for (; *s; ++s) r.push_back(char16_t(*s));
    return r;
}

} // namespace

TEST(TessikParameter, IdsStepsFlagsAndUnits)
{
    struct Case
    {
        params_Info r;
        uint32_t id;
        int32_t steps;
        int32_t flags;
        int32_t unit;
    } cases[] = {
        {record(7, k_float, 0, 1, 0.5f, k_automatable, 12), 12u, 0, qvst3::kCanAutomate, 3},
        {record(300, k_float, 0, 1, 0.5f, 0, -1), 100300u, 0, 0, 3},
        {record(5, k_int, 0, 4, 1, k_automatable, 3), 3u, 4, qvst3::kCanAutomate, 3},
        {record(9, k_floatTable, -1, 1, 0, 0, -1, -1), 100009u, 0, 0, 0},
        {record(11, k_meter, -120, 0, -120, 0, -1), 100011u, 0, qvst3::kIsReadOnly, 3},
        {record(12, k_float, 0, 1, 0, k_automatable, -1), 100012u, 0, qvst3::kCanAutomate, 3}, // no published index
    };
    for (const Case& c : cases) {
        const TessikParameter p(c.r);
        EXPECT_EQ(p.getInfo().id, c.id);
        EXPECT_EQ(p.getInfo().stepCount, c.steps) << c.id;
        EXPECT_EQ(p.getInfo().flags, c.flags) << c.id;
        EXPECT_EQ(p.getInfo().unitId, c.unit) << c.id;
        EXPECT_EQ(fakevst3::narrow(p.getInfo().title), "Output Gain");
        EXPECT_EQ(fakevst3::narrow(p.getInfo().shortTitle), "Gain");
        EXPECT_EQ(p.getInfo().units[0], 0);
    }
}

TEST(TessikParameter, ConversionsInFloat32)
{
    const TessikParameter p(record(1, k_float, -24, 24, 6, k_automatable, 0));
    EXPECT_DOUBLE_EQ(p.getInfo().defaultNormalizedValue, 30.0 / 48.0);
    EXPECT_DOUBLE_EQ(p.getNormalized(), 30.0 / 48.0);
    struct Case
    {
        double normalized;
        double plain;
    } cases[] = {{0.0, -24.0}, {1.0, 24.0}, {0.5, 0.0}, {0.1, double(-24.0f + 48.0f * 0.1f)}};
    for (const Case& c : cases) {
        EXPECT_EQ(p.toPlain(c.normalized), c.plain) << c.normalized;
        EXPECT_EQ(p.toNormalized(c.plain), double(float(c.plain + 24.0f) / 48.0f)) << c.plain;
    }
    // No clamping: a plain value beyond the maximum gives more than 1.
    EXPECT_GT(p.toNormalized(48.0), 1.0);
    // Equal minimum and maximum: every normalised value is the minimum, every plain value 0.
    const TessikParameter flat(record(2, k_float, 3, 3, 3, 0, -1));
    EXPECT_EQ(flat.toPlain(0.7), 3.0);
    EXPECT_EQ(flat.toNormalized(99.0), 0.0);
    EXPECT_EQ(flat.getInfo().defaultNormalizedValue, 0.0);
}

TEST(TessikParameter, TextIgnoresTheLocale)
{
    const TessikParameter p(record(1, k_float, 0, 1, 0, 0, -1));
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A decimal-comma locale when the machine has one; the text must not change.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    qvst3::String128 text{};
    p.toString(0.5, text);
    EXPECT_EQ(fakevst3::narrow(text), "0.50");
    double v = -1.0;
    EXPECT_TRUE(p.fromString(u16("0.25").c_str(), v));
    EXPECT_DOUBLE_EQ(v, 0.25);
    EXPECT_TRUE(p.fromString(u16(" +0.75 dB").c_str(), v));
    EXPECT_DOUBLE_EQ(v, 0.75);
    v = -1.0;
    EXPECT_FALSE(p.fromString(u16("loud").c_str(), v));
    EXPECT_FALSE(p.fromString(u16("").c_str(), v));
    EXPECT_EQ(v, -1.0); // untouched
    std::setlocale(LC_NUMERIC, saved.c_str());
    (void)comma;
}

TEST(TessikParameter, CopyAsciiToUtf16ClearsAndBounds)
{
    qvst3::TChar buf[8];
    for (auto& c : buf) c = u'#';
    copyAsciiToUtf16(buf, 8, "abcdefghij", 5);
    EXPECT_EQ(fakevst3::narrow(buf, 8), "abcde");
    for (int i = 5; i < 8; ++i) EXPECT_EQ(buf[i], 0);
    copyAsciiToUtf16(buf, 4, "abcdefghij", 10); // capacity wins, terminator kept
    EXPECT_EQ(fakevst3::narrow(buf, 4), "abc");
}
