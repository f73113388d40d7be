// Value formatters: the text each kind writes for integer and float
// parameters, fine display, parameter references and bounded output, and the
// texts each reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// A readout as a reader compares it: its numbers, and the text around them
// with each number replaced by '#'. "100.0Hz" and "100Hz" name one value.
struct Shape
{
    std::vector<double> numbers;
    std::string rest;
};

Shape shapeOf(const std::string& text)
{
    Shape s;
    for (size_t i = 0; i < text.size();) {
        if ((text[i] >= '0' && text[i] <= '9') || text[i] == '.') {
            size_t used = 0;
            s.numbers.push_back(std::stod(text.substr(i), &used));
            s.rest += '#';
            i += used;
        } else {
            s.rest += text[i++];
        }
    }
    return s;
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

// Every standard formatter reads back what it writes, for both number kinds
// and values across and beyond its range: the value read shows the same
// numbers in the same unit (the count of decimals may change where the text
// sits on a unit's edge, "100.0Hz" reading back as 100 Hz).
TEST(ValueFormatters, EveryStandardFormatterReadsBackItsTexts)
{
    const float values[] = {-150.0f, -12.34f, -0.3f,  0.0f,   0.004f, 0.5f,   3.33f,   9.96f,
                            12.5f,   55.93f,  99.96f, 150.5f, 999.4f, 999.6f, 2500.0f, 12345.0f};
    ASSERT_GT(qvStandardFormatterCount(), 0);
    for (int32_t i = 0; i < qvStandardFormatterCount(); ++i) {
        std::unique_ptr<QV_ValueToStringObject> f(qvNewStandardFormatter(i));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(qvStandardFormatter(f->getName()) != nullptr, true) << f->getName();
        if (std::strcmp(f->getName(), "empty") == 0) continue; // writes nothing to read
        for (int32_t kind : {k_int, k_float}) {
            const params_Info p = record(kind);
            for (float v : values) {
                // No pitch parameter spans more than a few hundred semitones;
                // far beyond, the hertz no longer fit a readout.
                const bool pitch = std::strstr(f->getName(), "hz") != nullptr;
                if (pitch && std::fabs(v) > 500.0f) continue;
                const std::string text = format(*f, kind, v);
                double read = 0.0;
                ASSERT_TRUE(f->readValue(&p, text.c_str(), &read))
                    << f->getName() << " kind " << kind << " refused '" << text << "'";
                const std::string again = format(*f, kind, static_cast<float>(read));
                const Shape a = shapeOf(text);
                const Shape b = shapeOf(again);
                EXPECT_EQ(a.rest, b.rest)
                    << f->getName() << " '" << text << "' read " << read << " shows '" << again << "'";
                ASSERT_EQ(a.numbers.size(), b.numbers.size());
                for (size_t n = 0; n < a.numbers.size(); ++n)
                    EXPECT_NEAR(a.numbers[n], b.numbers[n], 1e-9 * std::fabs(a.numbers[n]))
                        << f->getName() << " '" << text << "' read " << read << " shows '" << again << "'";
            }
        }
    }
    EXPECT_EQ(qvNewStandardFormatter(qvStandardFormatterCount()), nullptr);
    EXPECT_EQ(qvStandardFormatter("nosuch"), nullptr);
}

// What a reader takes: its unit and prefix in any case, spaces around the
// number and before the unit; and what it refuses as a whole.
TEST(ValueFormatters, ReadersTakeTheirUnitsAndRefuseEverythingElse)
{
    struct Case
    {
        const char* formatter;
        int32_t kind;
        const char* text;
        bool ok;
        double value; // the stored value read
    } cases[] = {
        {"hertz", k_float, "1.02kHz", true, 1020.0},
        {"hertz", k_float, " 1.02 khz ", true, 1020.0},
        {"hertz", k_float, "12hz", true, 12.0},
        {"hertz", k_int, "2.50KHZ", true, 2500.0},
        {"hertz", k_float, "1020", false, 0}, // the readout always has its unit
        {"hertz", k_float, "1.02 ms", false, 0},
        {"hertz", k_float, "1.02 k Hz", false, 0},
        {"hertz", k_float, "1.02kHz!", false, 0},
        {"hertz", k_float, "1.02kHz 5", false, 0},
        {"hertz", k_float, "nan Hz", false, 0},
        {"hertz", k_float, "inf Hz", false, 0},
        {"hertz", k_float, "1e3Hz", false, 0},
        {"hertz", k_float, "Hz", false, 0},
        {"hertz", k_float, "", false, 0},
        {"msec", k_float, "1.00s", true, 1000.0},
        {"msec", k_float, "250 MS", true, 250.0},
        {"msec", k_float, "12 Hz", false, 0},
        {"msec", k_float, "12 m s", false, 0},
        {"pitchhz", k_float, "220Hz", true, 24.0},
        {"pitchhz", k_float, "1.00kHz", true, 12.0 * std::log2(1000.0 / 55.0)},
        {"cutoffhz", k_float, "440Hz", true, 81.0},
        {"quarterdeg", k_float, "-90deg", true, -1.0},
        {"quarterdeg", k_float, "+45 DEG", true, 0.5},
        {"quarterdeg", k_float, "-90", false, 0},
        {"semitones", k_float, "+12st", true, 12.0},
        {"semitones", k_float, "-3.5 st", true, -3.5},
        {"semitones", k_float, "+12 ct", false, 0},
        {"cents", k_float, "-7ct", true, -7.0},
        {"octaves", k_float, "+1.5oct", true, 1.5},
        {"percent", k_float, "56%", true, 56.0},
        {"percent", k_float, "-55.9 %", true, -55.9},
        {"percent", k_float, "56", false, 0},
        {"percent", k_float, "56%%", false, 0},
        {"percent", k_float, "100 : 0", false, 0},
        {"mix", k_float, "100 : 0", true, 0.0},
        {"mix", k_float, "25:75", true, 75.0},
        {"mix", k_float, "75.00 : 25.00", true, 25.0},
        {"mix", k_float, "30 : 30", false, 0}, // not a whole
        {"mix", k_float, "100 :", false, 0},
        {"mix", k_float, "100 : 0 : 0", false, 0},
        {"balance", k_float, "100 : 50", true, 25.0},
        {"balance", k_float, "40 : 100", true, 80.0},
        {"balance", k_float, "100.0 : 100.0", true, 50.0},
        {"balance", k_float, "50 : 50", false, 0},
        {"ratio", k_float, "4:1", true, 4.0},
        {"ratio", k_float, "1.50 : 1", true, 1.5},
        {"ratio", k_float, "2 : 3", false, 0},
        {"dbval", k_float, "-3.00dB", true, -3.0},
        {"dbval", k_float, "-3 d B", false, 0},
        {"ips", k_float, "7.50IPS", true, 7.5},
        {"onoff", k_int, "on", true, 1.0},
        {"onoff", k_int, " OFF ", true, 0.0},
        {"onoff", k_int, "Onn", false, 0},
        {"onoff", k_int, "1", false, 0},
        {"onoff", k_float, "0.70", true, 0.7}, // floats show and read the generic text
        {"onetwo", k_int, "2", true, 1.0},
        {"onetwo", k_int, "1", true, 0.0},
        {"bipolarUnipolar", k_int, "unipolar", true, 1.0},
        {"envattack", k_float, "1.00s", true, 100.0 * std::cbrt((1.0 - 0.0002) / 8.0)},
        {"envattack", k_float, "1.00 Hz", false, 0},
        {"generic", k_float, "-3.7", true, -3.7},
        {"generic", k_float, "+.5", true, 0.5},
        {"generic", k_float, "1.0.0", false, 0},
        {"generic", k_float, "1,5", false, 0},
        {"generic", k_float, "--1", false, 0},
        {"generic", k_float, "+-1", false, 0},
        {"generic", k_float, "nan", false, 0},
        {"generic", k_float, "-inf", false, 0},
        {"generic", k_float, "1e999", false, 0},
        {"generic", k_meter, "1.00", false, 0},
        {"empty", k_float, "", false, 0},
        {"empty", k_float, "1.00", false, 0},
    };
    for (const Case& c : cases) {
        const QV_ValueToStringObject* f = qvStandardFormatter(c.formatter);
        ASSERT_NE(f, nullptr) << c.formatter;
        const params_Info p = record(c.kind);
        double v = -12345.0;
        EXPECT_EQ(f->readValue(&p, c.text, &v), c.ok) << c.formatter << " '" << c.text << "'";
        if (c.ok)
            EXPECT_NEAR(v, c.value, 1e-9) << c.formatter << " '" << c.text << "'";
        else
            EXPECT_EQ(v, -12345.0) << c.formatter << " '" << c.text << "' changed the value";
    }
    // A number too long to be finite is refused, not read as infinity.
    const std::string huge = "1" + std::string(400, '0') + "Hz";
    const params_Info p = record(k_float);
    double v = 0.0;
    EXPECT_FALSE(qvStandardFormatter("hertz")->readValue(&p, huge.c_str(), &v));
}
