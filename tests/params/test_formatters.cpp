// Value formatters: the text each kind writes for integer and float
// parameters, fine display, parameter references and bounded output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "params/QV_ValueToString.h"

namespace {

struct Focus : QV_FocusControl
{
    uint32_t flags = 0;
    uint32_t getFlagWord() const override { return flags; }
};

// The editor as a formatter sees it: one focus control, one parameter (index
// 7, module 3) and its module.
struct Context : QV_ValueFormatContext
{
    Focus focus;
    bool hasFocus = false;
    params_Info target{};
    QV_ModuleEntry module{};
    bool hasModule = true;

    Context()
    {
        initParamInfo(&target, "Freq", "Cutoff Frequency", k_float, 0, 1, 0);
        target.moduleID = 3;
        std::memcpy(module.shortName, "Filter01", 8); // full field, no terminator
        std::strcpy(module.longName, "Filter");
    }
    QV_FocusControl* getFocusControl() override { return hasFocus ? &focus : nullptr; }
    const params_Info* getParameterInfo(int32_t index) override { return index == 7 ? &target : nullptr; }
    const QV_ModuleEntry* getModuleInfo(int32_t index) override { return hasModule && index == 3 ? &module : nullptr; }
};

params_Info record(int32_t kind)
{
    params_Info p{};
    initParamInfo(&p, "P", "Param", kind, 0, 100, 0);
    return p;
}

std::string format(QV_ValueToStringObject& f, int32_t kind, float v, QV_ValueFormatContext* context = nullptr)
{
    const params_Info p = record(kind);
    char text[64];
    std::memset(text, '#', sizeof(text));
    text[63] = '\0';
    f.valueToString(context, &p, &v, text, sizeof(text));
    return text;
}

} // namespace

TEST(ValueFormatters, KindsWriteTheirTexts)
{
    QV_ValueToStringObject generic("generic");
    QV_RatioValueToStringObject ratio;
    QV_HertzValueToStringObject hertz;
    QV_PitchHertzValueToStringObject pitch;
    QV_PitchHertzValueToStringObject cutoff("cutoffhz", -45.0, 103.0);
    QV_SignedUnitValueToStringObject semitones("semitones", 1.0, "st");
    QV_SignedUnitValueToStringObject degrees("quarterdeg", 90.0, "deg");
    QV_MsecValueToStringObject msec;
    QV_PercentValueToStringObject percent;
    QV_MixValueToStringObject mix;
    QV_BalanceValueToStringObject balance;
    QV_DBValueToStringObject db;
    QV_IpsValueToStringObject ips;
    QV_BtnValueToStringObject onoff("onoff", "Off", "On");
    QV_EmptyValueToStringObject empty;
    QV_EnvelopeTimeValueToStringObject attack("envattack", 0.0f, 0.0002f);
    QV_EnvelopeTimeValueToStringObject release("envrelease", 1.0f, 0.002f);

    struct Case
    {
        QV_ValueToStringObject* f;
        int32_t kind;
        float v;
        const char* expected;
    } cases[] = {
        {&generic, k_int, -3.7f, "-3"},
        {&generic, k_float, 1.005f, "1.00"},
        {&generic, k_floatTable, 2.5f, "2.50"},
        {&generic, k_meter, 1.0f, "unknown value"},
        {&generic, k_complex, 1.0f, "unknown value"},
        {&generic, k_paramRef, -1.0f, "none"},
        {&ratio, k_int, 3.5f, "4:1"},
        {&ratio, k_float, 12.4f, "12 : 1"},
        {&ratio, k_float, 2.0f, "2.0 : 1"},
        {&ratio, k_float, 1.5f, "1.50 : 1"},
        {&hertz, k_float, 2500.0f, "2.50kHz"},
        {&hertz, k_float, 250.0f, "250Hz"},
        {&hertz, k_float, 12.5f, "12.5Hz"},
        {&hertz, k_float, 0.5f, "0.50Hz"},
        {&hertz, k_int, 999.6f, "1.00kHz"},
        {&hertz, k_int, 440.4f, "440Hz"},
        {&hertz, k_meter, 1.0f, "unknown value"}, // other kinds fall back to the base
        // Semitones above 55 Hz: an octave doubles, 12 below 1 kHz is 500 Hz.
        {&pitch, k_float, 0.0f, "55.0Hz"},
        {&pitch, k_float, 24.0f, "220Hz"},
        {&pitch, k_float, 50.22f, "1.00kHz"},
        {&pitch, k_float, 38.22f, "500Hz"},
        {&pitch, k_float, -36.0f, "6.88Hz"},
        {&pitch, k_meter, 1.0f, "unknown value"},
        // The filters' scale: note 69 (440 Hz) is 81; the top stops at 21.1 kHz.
        {&cutoff, k_float, 81.0f, "440Hz"},
        {&cutoff, k_float, 12.0f, "8.18Hz"},
        {&cutoff, k_float, 148.0f, "21.10kHz"},
        {&cutoff, k_float, 150.0f, "21.10kHz"},
        {&cutoff, k_float, std::nanf(""), "0.00Hz"},
        // Signed amounts: a sign except at 0, whole units from 10 on.
        {&semitones, k_float, 12.0f, "+12st"},
        {&semitones, k_float, -3.5f, "-3.5st"},
        {&semitones, k_float, -0.01f, "0.0st"},
        {&semitones, k_float, std::nanf(""), "0.0st"},
        {&semitones, k_int, -150.0f, "-150st"},
        {&semitones, k_meter, 1.0f, "unknown value"},
        {&degrees, k_float, 1.0f, "+90deg"},
        {&degrees, k_float, -0.05f, "-4.5deg"},
        {&degrees, k_float, 0.0f, "0.0deg"},
        {&msec, k_float, 0.5f, "0.50ms"},
        {&msec, k_float, 5.0f, "5.0ms"},
        {&msec, k_float, 150.0f, "150ms"},
        {&msec, k_float, 1500.0f, "1.50s"},
        {&msec, k_int, 20.0f, "20ms"},
        {&msec, k_int, 2000.0f, "2.00s"},
        {&percent, k_int, 49.5f, "50%"},
        {&percent, k_float, 33.3f, "33%"},
        {&percent, k_float, 3.33f, "3.3%"},
        {&mix, k_int, 25.0f, "75 : 25"},
        {&mix, k_float, 25.0f, "75 : 25"},
        {&balance, k_float, 25.0f, "100 : 50"},
        {&balance, k_float, 50.0f, "100 : 100"},
        {&balance, k_int, 80.0f, "40 : 100"},
        {&db, k_float, -12.34f, "-12.3dB"},
        {&db, k_float, -100.0f, "-100dB"},
        {&db, k_float, 3.0f, "3.00dB"},
        {&db, k_int, -6.4f, "-6dB"},
        {&ips, k_float, 60.0f, "60ips"},
        {&ips, k_float, -15.0f, "-15.0ips"},
        {&ips, k_float, 7.5f, "7.50ips"},
        {&ips, k_int, 30.0f, "30ips"},
        {&onoff, k_int, 1.0f, "On"},
        {&onoff, k_int, 0.0f, "Off"},
        {&onoff, k_int, 0.7f, "Off"}, // truncated, not rounded
        {&onoff, k_int, -1.0f, "Off"},
        {&onoff, k_float, 0.7f, "0.70"},
        {&empty, k_int, 5.0f, ""},
        {&empty, k_float, 5.0f, ""},
        {&empty, k_paramRef, -1.0f, ""},
        // Envelope times: 8 (v / 100)^3 seconds and a floor; release counts from v + 1.
        {&attack, k_float, 1.0f, "0.21ms"},
        {&attack, k_float, 50.0f, "1.00s"},
        {&attack, k_float, 100.0f, "8.00s"},
        {&attack, k_float, 250.0f, "8.00s"}, // held to 0..100 as the envelope holds it
        {&attack, k_float, std::nanf(""), "0.20ms"},
        {&attack, k_meter, 1.0f, "unknown value"},
        {&release, k_float, 10.0f, "12.6ms"},
        {&release, k_float, 0.0f, "2.0ms"},
        {&release, k_int, 25.0f, "143ms"}, // 142.6 ms
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(*c.f, c.kind, c.v), c.expected) << c.f->getName() << " kind " << c.kind << " value " << c.v;
}

// A readout without decimals shows the nearest whole number (halves away
// from zero), as the ones with decimals round their last digit; the unit
// changes where the rounded number reaches the next unit's thousand.
TEST(ValueFormatters, ReadoutsWithoutDecimalsRoundToTheNearest)
{
    QV_PercentValueToStringObject percent;
    QV_RatioValueToStringObject ratio;
    QV_HertzValueToStringObject hertz;
    QV_PitchHertzValueToStringObject pitch;
    QV_MsecValueToStringObject msec;
    QV_SignedUnitValueToStringObject semitones("semitones", 1.0, "st");
    QV_DBValueToStringObject db;
    QV_IpsValueToStringObject ips;
    struct Case
    {
        QV_ValueToStringObject* f;
        float v;
        const char* expected;
    } cases[] = {
        {&percent, 55.93f, "56%"},     {&percent, 55.49f, "55%"},     {&percent, 99.5f, "100%"},
        {&percent, 10.0f, "10%"},      {&percent, 9.94f, "9.9%"}, // one decimal below 10
        {&percent, -55.93f, "-55.9%"},                            // negative amounts keep their decimal
        {&ratio, 12.6f, "13 : 1"},     {&ratio, 12.4f, "12 : 1"},     {&hertz, 250.7f, "251Hz"},
        {&hertz, 999.4f, "999Hz"},     {&hertz, 999.6f, "1.00kHz"}, // 1000 Hz is written in kilohertz
        {&pitch, 38.5f, "508Hz"},                                   // 507.8 Hz
        {&msec, 150.5f, "151ms"},      {&msec, 999.7f, "1.00s"},      {&semitones, 12.7f, "+13st"},
        {&semitones, -12.7f, "-13st"}, {&semitones, -12.5f, "-13st"}, {&semitones, -12.2f, "-12st"},
        {&semitones, 9.97f, "+10st"}, // whole from 9.95 on
        {&semitones, 9.94f, "+9.9st"}, {&db, -100.6f, "-101dB"},      {&db, -100.4f, "-100dB"},
        {&ips, -55.6f, "-56ips"},      {&ips, 50.5f, "51ips"},
    };
    for (const Case& c : cases) EXPECT_EQ(format(*c.f, k_float, c.v), c.expected) << c.f->getName() << " " << c.v;
}

TEST(ValueFormatters, FineDisplayOfTheFocusControlAddsDecimals)
{
    QV_PercentValueToStringObject percent;
    QV_MixValueToStringObject mix;
    QV_BalanceValueToStringObject balance;
    QV_HertzValueToStringObject hertz;
    Context context;
    context.hasFocus = true;
    context.focus.flags = 0x2; // another flag: still coarse
    EXPECT_EQ(format(mix, k_float, 25.0f, &context), "75 : 25");
    context.focus.flags = 0x3;
    EXPECT_EQ(format(percent, k_float, 33.333f, &context), "33.33%");
    EXPECT_EQ(format(percent, k_int, 33.333f, &context), "33%");
    EXPECT_EQ(format(mix, k_float, 25.0f, &context), "75.00 : 25.00");
    EXPECT_EQ(format(mix, k_int, 25.0f, &context), "75.00 : 25.00");
    EXPECT_EQ(format(balance, k_float, 25.0f, &context), "100.0 : 50.0");
    EXPECT_EQ(format(hertz, k_float, 12.5f, &context), "12.5Hz"); // hertz has no fine form
}

TEST(ValueFormatters, ParameterReferenceNamesModuleAndParameter)
{
    QV_ValueToStringObject generic("generic");
    Context context;
    EXPECT_EQ(format(generic, k_paramRef, 7.0f, &context), "Filter01: Cutoff Frequency");
    EXPECT_EQ(format(generic, k_paramRef, -1.0f, &context), "none");

    // Unknown parameter, missing module or no editor: nothing is written.
    const std::string untouched(63, '#');
    EXPECT_EQ(format(generic, k_paramRef, 8.0f, &context), untouched);
    context.hasModule = false;
    EXPECT_EQ(format(generic, k_paramRef, 7.0f, &context), untouched);
    EXPECT_EQ(format(generic, k_paramRef, 7.0f, nullptr), untouched);
}

TEST(ValueFormatters, BadInputWritesNothingOrStaysInTheBuffer)
{
    QV_HertzValueToStringObject hertz;
    QV_ValueToStringObject generic;
    float v = 1.0f;
    char text[8] = "keep";
    hertz.valueToString(nullptr, nullptr, &v, text, sizeof(text)); // no record
    EXPECT_STREQ(text, "keep");
    const params_Info p = record(k_float);
    hertz.valueToString(nullptr, &p, nullptr, text, sizeof(text)); // no value
    EXPECT_STREQ(text, "keep");

    // A huge value from a broken preset is cut to the buffer, and the integer
    // kinds do not overflow on it.
    struct Guarded
    {
        char text[8];
        char guard[8];
    } g;
    std::memset(&g, 'G', sizeof(g));
    v = 3.0e38f;
    generic.valueToString(nullptr, &p, &v, g.text, sizeof(g.text));
    EXPECT_EQ(std::strlen(g.text), 7u);
    EXPECT_EQ(std::string(g.guard, 8), std::string(8, 'G'));
    EXPECT_EQ(format(generic, k_int, 3.0e38f), "2147483647");
    EXPECT_EQ(format(generic, k_int, std::nanf("")), "0");
}

TEST(ValueFormatters, NamesAndLookupInAChain)
{
    QV_ValueToStringObject unnamed;
    EXPECT_STREQ(unnamed.getName(), "noSetATValueToStringObject");
    EXPECT_TRUE(unnamed.isValueToStringObject());

    QV_BtnValueToStringObject long_("bipolarUnipolar", "Bipolar", "Unipolar");
    EXPECT_EQ(format(long_, k_int, 1.0f), "Unipolar");
    EXPECT_EQ(format(long_, k_int, 0.0f), "Bipolar");

    // A registry-like chain: siblings with a child; the tree owns them all.
    auto* head = new QV_ValueToStringObject("generic");
    auto* hertz = new QV_HertzValueToStringObject();
    auto* onetwo = new QV_BtnValueToStringObject("onetwo", "1", "2");
    auto* child = new QV_DBValueToStringObject();
    head->addSibling(hertz);
    head->addSibling(onetwo);
    hertz->addChild(child);
    EXPECT_EQ(head->findByName("generic"), head);
    EXPECT_EQ(head->findByName("dbval"), child);
    EXPECT_EQ(head->findByName("onetwo"), onetwo);
    EXPECT_EQ(head->findByName("oneTwo"), nullptr);
    EXPECT_EQ(head->findByName("hert"), nullptr);
    EXPECT_EQ(hertz->findByName("generic"), nullptr); // earlier siblings are not searched
    EXPECT_EQ(format(*head->findByName("onetwo"), k_int, 2.0f), "2");
    delete head;
}
