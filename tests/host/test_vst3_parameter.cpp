// TessikParameter: ids, steps, flags, units, defaults and the float32
// conversions; text in and out independent of the process locale; typed
// texts with their units, and every edition's texts read back to their value;
// the format layer's own parameters' texts; host plain values in the unit of
// the text.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "editions/EQ_Readouts.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "params/QV_ValueToString.h"
#include "support/host/FakeVst3Host.h"
#include "vst3_test_support.h"

using fakevst3::call;
namespace slot = fakevst3::slot;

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
    const TessikParameter p(record(1, k_float, 0, 1, 0, 0, -1), qvStandardFormatter("dbval"));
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

namespace {

// A readout as a reader compares it: its numbers, and the text around them
// with each number replaced by '#'. "100.0Hz" and "100Hz" name one value.
std::pair<std::vector<double>, std::string> shapeOf(const std::string& text)
{
    std::pair<std::vector<double>, std::string> s;
    for (size_t i = 0; i < text.size();) {
        if ((text[i] >= '0' && text[i] <= '9') || text[i] == '.') {
            size_t used = 0;
            s.first.push_back(std::stod(text.substr(i), &used));
            s.second += '#';
            i += used;
        } else {
            s.second += text[i++];
        }
    }
    return s;
}

std::string readoutOf(const QV_ValueToStringObject* readout, const params_Info& r, float stored)
{
    char text[64] = {};
    const_cast<QV_ValueToStringObject*>(readout)->valueToString(nullptr, &r, &stored, text, sizeof text);
    return text;
}

} // namespace

// A text typed into the host's field: the host's own text or a plain number
// (in the unit the host's text shows), or the editor's readout with its unit
// in any case; anything else is refused as a whole. What is read is held to
// the range, and a stepped parameter takes the nearest step.
TEST(TessikParameter, TypedTextsReadWithTheirUnitOrAreRefused)
{
    params_Info hertz = record(1, k_float, 20, 20000, 1000, k_automatable, 0);
    params_Info band = record(2, k_float, 0, 110, 40, k_automatable, 1); // semitones above 55 Hz
    params_Info time = record(3, k_float, 0, 5000, 100, k_automatable, 2);
    params_Info attack = record(4, k_float, 0, 100, 10, k_automatable, 3);
    params_Info angle = record(5, k_float, -2, 2, 0, k_automatable, 4);
    params_Info mix = record(6, k_float, 0, 100, 50, k_automatable, 5);
    params_Info level = record(7, k_float, 0, 100, 50, k_automatable, 6);
    params_Info out = record(8, k_float, -40, 40, 0, k_automatable | k_doubledDecibels, 7);
    params_Info mode = record(9, k_int, 0, 4, 0, k_automatable, 8);
    params_Info power = record(10, k_int, 0, 1, 0, k_automatable, 9);
    struct Case
    {
        const params_Info* r;
        const char* readout;
        const char* text;
        bool ok;
        double stored; // the value set
    } cases[] = {
        {&hertz, "hertz", "1.02kHz", true, 1020.0},
        {&hertz, "hertz", "1.02 khz", true, 1020.0},
        {&hertz, "hertz", "1020", true, 1020.0},
        {&hertz, "hertz", "1020.00", true, 1020.0},
        {&hertz, "hertz", "12 Hz", true, 20.0},    // below the range: its lowest
        {&hertz, "hertz", "99kHz", true, 20000.0}, // above: its highest
        {&hertz, "hertz", "1.02 s", false, 0},     // a foreign unit
        {&hertz, nullptr, "1.02kHz", false, 0},    // no readout: only numbers
        {&band, "pitchhz", "1.02kHz", true, 12.0 * std::log2(1020.0 / 55.0)},
        {&band, "pitchhz", "40", true, 40.0}, // the host shows semitones
        {&time, "msec", "1.00s", true, 1000.0},
        {&time, "msec", "12 Hz", false, 0},
        {&attack, "envattack", "1.00s", true, 100.0 * std::cbrt((1.0 - 0.0002) / 8.0)},
        {&angle, "quarterdeg", "-90deg", true, -1.0},
        {&angle, "quarterdeg", "-90", true, -2.0}, // a plain number is the stored one, held to the range
        {&mix, "mix", "100 : 0", true, 0.0},
        {&mix, "mix", "35 : 65", true, 65.0},
        {&level, "percent", "100 : 0", false, 0},
        {&level, "percent", "56%", true, 56.0},
        {&out, "dbval", "6.00dB", true, 12.0}, // shown and typed as the level applied
        {&out, "dbval", "6.00", true, 12.0},
        {&mode, nullptr, "2.4", true, 2.0}, // the nearest step
        {&mode, nullptr, "2.6", true, 3.0},
        {&power, "onoff", "On", true, 1.0},
        {&power, "onoff", "off", true, 0.0},
        {&power, "onoff", "maybe", false, 0},
        {&level, "percent", "abc", false, 0},
        {&level, "percent", "", false, 0},
        {&level, "percent", "   ", false, 0},
        {&level, "percent", "nan", false, 0},
        {&level, "percent", "inf", false, 0},
        {&level, "percent", "12abc", false, 0}, // never taken in part
        {&level, "percent", "12 34", false, 0},
    };
    for (const Case& c : cases) {
        const TessikParameter p(*c.r, c.readout ? qvStandardFormatter(c.readout) : nullptr);
        double v = -1.0;
        EXPECT_EQ(p.fromString(u16(c.text).c_str(), v), c.ok) << c.r->ParamID << " '" << c.text << "'";
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, p.toNormalized(c.stored)) << c.r->ParamID << " '" << c.text << "'";
        else
            EXPECT_EQ(v, -1.0) << "'" << c.text << "' changed the value";
    }
    // A text longer than any written here, or with characters beyond ASCII.
    const TessikParameter p(level, qvStandardFormatter("percent"));
    double v = -1.0;
    EXPECT_FALSE(p.fromString(u16(("5" + std::string(200, ' ')).c_str()).c_str(), v));
    EXPECT_FALSE(p.fromString(u"56\u00a0%", v));
    EXPECT_EQ(v, -1.0);
}

namespace {

class Vst3ParameterTexts : public ::testing::Test
{
protected:
    std::unique_ptr<fakevst3::Instance> make(int32_t code)
    {
        auto i = std::make_unique<fakevst3::Instance>(factory.get(), vst3test::processorCid(code).data());
        EXPECT_TRUE(i->ok());
        EXPECT_TRUE(i->createController());
        EXPECT_EQ(i->setup(48000.0, 512), qvst3::kResultOk);
        return i;
    }
    vst3test::FactoryRef factory;
};

} // namespace

// For every parameter of every edition, across its range and at each step of
// a stepped one: the host's text reads back to a value with the same text
// (and, stepped, the same normalised value), and the editor's readout reads
// back to a value that shows the same numbers.
TEST_F(Vst3ParameterTexts, EveryEditionsTextsReadBackToTheirValue)
{
    for (int32_t code : {k_plugCodeRID9, k_plugCodeQVEQ, k_plugCodeDEZE}) {
        auto inst = make(code);
        ASSERT_TRUE(inst);
        void* ctrl = inst->controller;
        EQ_AudioMan* engine = vst3test::processorOf(*inst)->getAudioMan();
        int32_t hostTexts = 0;
        int32_t readouts = 0;
        int32_t refused = 0;
        for (int32_t i = 0; i < engine->getNumParameters(false); ++i) {
            const params_Info& r = *engine->getParameterInfo(i, false);
            const TessikParameter p(r);
            const uint32_t id = p.getId();
            const int32_t kind = paramKind(r.type);
            if (kind == k_meter || kind == k_complex) {
                // Nothing applies a number typed for a meter or a text or data
                // parameter: its own text and a plain number are refused.
                qvst3::String128 text{};
                call<int32_t>(ctrl, slot::getParamStringByValue, id, 0.5, static_cast<char16_t*>(text));
                for (std::u16string typed : {std::u16string(text), std::u16string(u"0"), std::u16string(u"-6")}) {
                    double v = -1.0;
                    EXPECT_EQ(call<int32_t>(ctrl, slot::getParamValueByString, id, typed.data(), &v),
                              qvst3::kResultFalse)
                        << r.shortName << " '" << fakevst3::narrow(typed.c_str()) << "'";
                    EXPECT_EQ(v, -1.0);
                }
                ++refused;
                continue;
            }
            const QV_ValueToStringObject* readout = readoutFormatterOf(engine, r);
            std::vector<double> spread;
            for (int k = 0; k <= 10; ++k) spread.push_back(k / 10.0);
            const int32_t steps = p.getInfo().stepCount;
            for (int32_t k = 0; steps > 0 && steps <= 1000 && k <= steps; ++k) spread.push_back(double(k) / steps);
            for (double n : spread) {
                SCOPED_TRACE(std::string(r.shortName, strnlen(r.shortName, 8)) + " of module " +
                             std::to_string(r.moduleID) + " at " + std::to_string(n));
                qvst3::String128 text{};
                ASSERT_EQ(call<int32_t>(ctrl, slot::getParamStringByValue, id, n, static_cast<char16_t*>(text)),
                          qvst3::kResultOk);
                double back = -1.0;
                ASSERT_EQ(call<int32_t>(ctrl, slot::getParamValueByString, id, static_cast<char16_t*>(text), &back),
                          qvst3::kResultOk)
                    << fakevst3::narrow(text);
                qvst3::String128 again{};
                call<int32_t>(ctrl, slot::getParamStringByValue, id, back, static_cast<char16_t*>(again));
                EXPECT_EQ(fakevst3::narrow(again), fakevst3::narrow(text));
                if (steps > 0) {
                    EXPECT_EQ(back, p.toNormalized(std::round(p.toPlain(n))));
                }
                ++hostTexts;

                if (!readout) continue;
                const std::string shown = readoutOf(readout, r, float(p.toPlain(n)));
                const std::u16string typed = u16(shown.c_str());
                ASSERT_EQ(
                    call<int32_t>(ctrl, slot::getParamValueByString, id, const_cast<char16_t*>(typed.c_str()), &back),
                    qvst3::kResultOk)
                    << "readout '" << shown << "'";
                const std::string reread = readoutOf(readout, r, float(p.toPlain(back)));
                const auto a = shapeOf(shown);
                const auto b = shapeOf(reread);
                EXPECT_EQ(a.second, b.second) << "readout '" << shown << "' read back shows '" << reread << "'";
                ASSERT_EQ(a.first.size(), b.first.size());
                for (size_t k = 0; k < a.first.size(); ++k)
                    EXPECT_NEAR(a.first[k], b.first[k], 1e-9 * std::fabs(a.first[k]))
                        << "readout '" << shown << "' read back shows '" << reread << "'";
                ++readouts;
            }
        }
        EXPECT_GT(hostTexts, 0);
        EXPECT_GT(readouts, 0) << code;
        EXPECT_GT(refused, 0) << code;
    }
}

// The format layer's own parameters (MIDI controllers with pressure and pitch
// bend, program change, bypass) read the text they show or a plain number,
// held to 0..1. Anything else is refused as a whole and leaves the value
// alone: a host passes what it reads to the processor.
TEST_F(Vst3ParameterTexts, FormatLayerParametersReadTheirTextsOrRefuse)
{
    auto inst = make(k_plugCodeRID9);
    ASSERT_TRUE(inst);
    void* ctrl = inst->controller;
    const uint32_t cc = 200000u + 130u * 3u + 7u, bend = 200000u + 130u * 15u + 129u, program = 300000u;
    // No edition declares its bypass today; it is made as the controller would.
    const FormatLayerParameter bypass("Bypass", 400000u, "", 0.0, 1, qvst3::kIsBypass, 0);
    auto read = [&](uint32_t id, const char16_t* text, double& v) {
        if (id == 400000u) return bypass.fromString(text, v);
        return call<int32_t>(ctrl, slot::getParamValueByString, id, const_cast<char16_t*>(text), &v) ==
               qvst3::kResultOk;
    };
    auto show = [&](uint32_t id, double v) {
        qvst3::String128 text{};
        if (id == 400000u)
            bypass.toString(v, text);
        else
            call<int32_t>(ctrl, slot::getParamStringByValue, id, v, static_cast<char16_t*>(text));
        return std::u16string(text);
    };
    struct Case
    {
        uint32_t id;
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {cc, "0.50", true, 0.5},      {cc, " +0.25 ", true, 0.25},   {cc, "1", true, 1.0},
        {cc, "64", true, 1.0}, // beyond the range: its end
        {cc, "-3", true, 0.0},        {cc, "1e999", false, 0},       {cc, "nan", false, 0},
        {cc, "inf", false, 0},        {cc, "-inf", false, 0},        {cc, "0x1p-1", false, 0},
        {cc, "0x40", false, 0},       {cc, "0.5abc", false, 0}, // never taken in part
        {cc, "0,50", false, 0},       {cc, "1e-1", false, 0},        {cc, "", false, 0},
        {cc, "   ", false, 0},        {bend, "0.75", true, 0.75},    {bend, "NAN", false, 0},
        {program, "0.50", true, 0.5}, {program, "2", true, 1.0},     {program, "infinity", false, 0},
        {400000u, "On", true, 1.0},   {400000u, " off ", true, 0.0}, {400000u, "ON", true, 1.0},
        {400000u, "1", true, 1.0},    {400000u, "0.5", true, 0.0}, // the state its text shows
        {400000u, "7", true, 1.0},    {400000u, "Onn", false, 0},    {400000u, "nan", false, 0},
        {400000u, "-inf", false, 0},
    };
    for (const Case& c : cases) {
        double v = -1.0;
        EXPECT_EQ(read(c.id, u16(c.text).c_str(), v), c.ok) << c.id << " '" << c.text << "'";
        EXPECT_EQ(v, c.ok ? c.value : -1.0) << c.id << " '" << c.text << "'";
    }
    for (uint32_t id : {cc, bend, program, 400000u}) {
        SCOPED_TRACE(id);
        // A host buffer of 128 units without a terminator: refused, and
        // nothing past its end is read (the sanitizer build checks that).
        std::vector<char16_t> full(128, u' ');
        full[0] = u'0';
        full[1] = u'.';
        full[2] = u'5';
        double v = -1.0;
        EXPECT_FALSE(read(id, full.data(), v));
        EXPECT_EQ(v, -1.0);
        // Every text they show reads back to a value with that text.
        for (double n : {0.0, 0.1, 0.25, 0.5, 0.51, 0.75, 1.0}) {
            const std::u16string text = show(id, n);
            ASSERT_TRUE(read(id, text.c_str(), v)) << fakevst3::narrow(text.c_str());
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
            EXPECT_EQ(show(id, v), text);
        }
    }
}

// Where the stored number and the level applied differ (the equalisers'
// output levels, stored doubled), the plain value a host edits is in the
// unit of the text: a host typing -6 into its entry sets the value whose text
// reads -6.00. The normalised value, which automation and states hold, stays
// the stored number's, so the engine gets -12 as before.
TEST_F(Vst3ParameterTexts, HostPlainValuesAreInTheUnitOfTheText)
{
    for (int32_t code : {k_plugCodeRID9, k_plugCodeQVEQ}) {
        auto inst = make(code);
        ASSERT_TRUE(inst);
        void* ctrl = inst->controller;
        EQ_AudioMan* engine = vst3test::processorOf(*inst)->getAudioMan();
        const params_Info* ordinary = engine->getParameterInfo(0, true);
        ASSERT_NE(ordinary, nullptr);
        ASSERT_FALSE(ordinary->flags & k_doubledDecibels);
        for (const char* name : {"OutMD", "OutMD#0"}) {
            SCOPED_TRACE(std::to_string(code) + " " + name);
            const params_Info* r = engine->findParameter("EQ1", name);
            ASSERT_NE(r, nullptr);
            ASSERT_TRUE(r->flags & k_doubledDecibels);
            const uint32_t id = tessikParameterId(*r);
            const double n = call<double>(ctrl, slot::plainParamToNormalized, id, -6.0);
            qvst3::String128 text{};
            call<int32_t>(ctrl, slot::getParamStringByValue, id, n, static_cast<char16_t*>(text));
            EXPECT_EQ(fakevst3::narrow(text), "-6.00");
            EXPECT_DOUBLE_EQ(call<double>(ctrl, slot::normalizedParamToPlain, id, n), -6.0);
            std::u16string typed = u"-6";
            double fromText = -1.0;
            ASSERT_EQ(call<int32_t>(ctrl, slot::getParamValueByString, id, typed.data(), &fromText), qvst3::kResultOk);
            EXPECT_EQ(fromText, n);
            EXPECT_EQ(n, TessikParameter(*r).toNormalized(-12.0));

            qvst3::ParameterChanges changes;
            vst3test::addPoint(changes, id, 0, n);
            std::vector<float> left(512, 0.0f), right(512, 0.0f);
            fakevst3::Instance::Call process;
            process.numSamples = 512;
            process.left = &left;
            process.right = &right;
            process.inChanges = &changes;
            ASSERT_EQ(inst->process(process), qvst3::kResultOk);
            EXPECT_FLOAT_EQ(engine->getParameterValue(r->ParamID, false), -12.0f);
        }
        // Elsewhere the host's plain value is the stored number, as before.
        const TessikParameter p(*ordinary);
        EXPECT_EQ(call<double>(ctrl, slot::normalizedParamToPlain, p.getId(), 0.25), p.toPlain(0.25));
        EXPECT_EQ(call<double>(ctrl, slot::plainParamToNormalized, p.getId(), p.toPlain(0.25)),
                  p.toNormalized(p.toPlain(0.25)));
        EXPECT_EQ(call<double>(ctrl, slot::normalizedParamToPlain, 200007u, 0.3), 0.3);
    }
}

// The readout formatters the hosts read with are the ones the built-in skins
// show: every readout of every skin names a parameter of its edition, read
// with the formatter the skin names.
TEST_F(Vst3ParameterTexts, ReadoutsAreTheBuiltInSkinsReadouts)
{
    struct Edition
    {
        int32_t code;
        const char* skin;
    } editions[] = {
        {k_plugCodeRID9, "VellumcrestR9"}, {k_plugCodeQVEQ, "Vellumcrest"}, {k_plugCodeDEZE, "VellumcrestKT"}};
    const std::regex line("^PARAMETER .* module='([^']*)' parameter='([^']*)' valuestring='([^']*)'");
    for (const Edition& e : editions) {
        SCOPED_TRACE(e.skin);
        auto inst = make(e.code);
        EQ_AudioMan* engine = vst3test::processorOf(*inst)->getAudioMan();
        const std::filesystem::path script = std::filesystem::path(QV_FIXTURES_DIR) / ".." / ".." / "skins" / e.skin /
                                             "Scripts" / (std::string(e.skin) + ".txt");
        std::ifstream in(script);
        ASSERT_TRUE(in) << script;
        int32_t seen = 0;
        for (std::string text; std::getline(in, text);) {
            std::smatch m;
            if (!std::regex_search(text, m, line)) continue;
            const std::string module = m[1], parameter = m[2], formatter = m[3];
            SCOPED_TRACE(module + " " + parameter);
            const params_Info* r = engine->findParameter(module.c_str(), parameter.c_str());
            ASSERT_NE(r, nullptr);
            const char* listed = EQ_readoutFormatterName(module.c_str(), parameter.c_str());
            ASSERT_NE(listed, nullptr);
            EXPECT_EQ(std::string(listed), formatter);
            EXPECT_EQ(readoutFormatterOf(engine, *r), qvStandardFormatter(formatter.c_str()));
            ++seen;
        }
        EXPECT_GT(seen, 0);
    }
    EXPECT_EQ(EQ_readoutFormatterName("EQ1", "NoSuch"), nullptr);
    EXPECT_EQ(EQ_readoutFormatterName("EQ1", "B1F"), nullptr); // whole names only
}
