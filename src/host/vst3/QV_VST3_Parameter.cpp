#include "host/vst3/QV_VST3_Parameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "editions/EQ_Readouts.h"
#include "engine/QV_AudioMan.h"
#include "host/common/QV_ParameterNow.h"
#include "module/QV_AudioObject.h"
#include "params/QV_ValueToString.h"

namespace {

// A typed text as 8-bit ASCII in text. Every text written here is short
// ASCII: a longer one, or one with another character, is refused rather than
// read in part. A host's buffer holds 128 units, and a text that fills them
// without a terminator is refused without looking past them.
bool typedAscii(const qvst3::TChar* string, char (&text)[128])
{
    if (!string) return false;
    std::memset(text, 0, sizeof text);
    for (size_t i = 0; string[i]; ++i) {
        if (i + 1 >= sizeof text || string[i] >= 0x80) return false;
        text[i] = static_cast<char>(string[i]);
    }
    return true;
}

// A number with two decimals, written without the process locale: hosts may
// switch it to one with a decimal comma, and the text must read the same
// everywhere.
void twoDecimals(double value, qvst3::String128 string)
{
    char text[40] = {};
    auto res = std::to_chars(text, text + 32, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc()) {
        std::memcpy(text, "---", 4);
        res.ptr = text + 3;
    }
    *res.ptr = 0;
    copyAsciiToUtf16(string, 128, text, 32);
}

} // namespace

void copyAsciiToUtf16(qvst3::TChar* buffer, size_t capacity, const char* text, size_t count)
{
    if (!buffer || capacity == 0) return;
    std::memset(buffer, 0, capacity * sizeof(qvst3::TChar));
    if (!text) return;
    for (size_t i = 0; i < count && i + 1 < capacity && text[i]; ++i)
        buffer[i] = static_cast<qvst3::TChar>(static_cast<uint8_t>(text[i]));
}

qvst3::ParamID tessikParameterId(const params_Info& r)
{
    // An automatable record without a published index would land on the
    // "no parameter" id; it is numbered like any other parameter instead.
    if ((r.flags & k_automatable) && r.publishedIndex >= 0) return static_cast<qvst3::ParamID>(r.publishedIndex);
    return QV_VST3_Ids::k_plainBase + static_cast<qvst3::ParamID>(r.ParamID);
}

TessikParameter::TessikParameter(const params_Info& r, const QV_ValueToStringObject* readoutFormatter)
    : record(r), readout(readoutFormatter)
{
    info.id = tessikParameterId(r);
    int32_t steps = 0;
    int32_t flags = 0;
    switch (paramKind(r.type)) {
    case k_int: steps = static_cast<int32_t>(r.maxValue - r.minValue); break;
    case k_float:
    case k_floatTable: steps = 0; break;
    case k_meter:
        steps = 0;
        flags |= qvst3::kIsReadOnly;
        break;
    default: break;
    }
    if (r.flags & k_automatable) flags |= qvst3::kCanAutomate;
    info.stepCount = steps;
    info.flags = flags;
    info.unitId = r.moduleID + 1;
    info.defaultNormalizedValue = r.maxValue == r.minValue ? 0.0
                                                           : (static_cast<double>(r.defaultValue) - r.minValue) /
                                                                 (static_cast<double>(r.maxValue) - r.minValue);
    copyAsciiToUtf16(info.title, 128, r.name, sizeof r.name);
    copyAsciiToUtf16(info.shortTitle, 128, r.shortName, sizeof r.shortName);
    copyAsciiToUtf16(info.units, 128, "", 0);
    setNormalized(info.defaultNormalizedValue);
}

bool TessikParameter::isStepped() const
{
    const int32_t kind = paramKind(record.type);
    return kind == k_int || kind == k_paramRef;
}

bool TessikParameter::isAutomatable() const { return (record.flags & k_automatable) != 0; }

qvst3::ParamValue TessikParameter::toPlain(qvst3::ParamValue valueNormalized) const
{
    if (record.maxValue == record.minValue) return record.minValue;
    const float n = static_cast<float>(valueNormalized);
    const float plain = record.minValue + (record.maxValue - record.minValue) * n;
    return plain;
}

qvst3::ParamValue TessikParameter::toNormalized(qvst3::ParamValue plainValue) const
{
    if (record.maxValue == record.minValue) return 0.0;
    const float p = static_cast<float>(plainValue);
    const float n = (p - record.minValue) / (record.maxValue - record.minValue);
    return n;
}

qvst3::ParamValue TessikParameter::toShownPlain(qvst3::ParamValue valueNormalized) const
{
    return qvShownValue(&record, toPlain(valueNormalized));
}

qvst3::ParamValue TessikParameter::fromShownPlain(qvst3::ParamValue shownPlain) const
{
    return toNormalized(qvStoredValue(&record, shownPlain));
}

void TessikParameter::toString(qvst3::ParamValue valueNormalized, qvst3::String128 string) const
{
    if (!string) return;
    // The text is the level applied where it differs from the stored number,
    // and for a stepped parameter the step the engine applies.
    double stored = toPlain(valueNormalized);
    if (isStepped()) stored = std::floor(stored + 0.5);
    twoDecimals(qvShownValue(&record, stored), string);
}

bool TessikParameter::fromString(const qvst3::TChar* string, qvst3::ParamValue& valueNormalized) const
{
    // Meters show what the engine measures, and texts and data blocks are no
    // numbers: a value typed for them would be shown but never applied.
    const int32_t kind = paramKind(record.type);
    if (kind == k_meter || kind == k_complex) return false;
    char text[128];
    if (!typedAscii(string, text)) return false;
    double stored = 0.0;
    double shown = 0.0;
    if (qvReadPlainNumber(text, &shown))
        stored = qvStoredValue(&record, shown);
    else if (!readout || !readout->readValue(&record, text, &stored))
        return false;
    // Hosts expect a typed value beyond the range to set its end, and a
    // stepped parameter to land on a step (as the editor's own entry does).
    if (isStepped()) stored = std::floor(stored + 0.5);
    const double lo = std::fmin(record.minValue, record.maxValue);
    const double hi = std::fmax(record.minValue, record.maxValue);
    stored = std::clamp(stored, lo, hi);
    valueNormalized = std::clamp(toNormalized(stored), 0.0, 1.0);
    return true;
}

void FormatLayerParameter::toString(qvst3::ParamValue valueNormalized, qvst3::String128 string) const
{
    if (!string) return;
    if (info.stepCount == 1)
        copyAsciiToUtf16(string, 128, valueNormalized > 0.5 ? "On" : "Off", 4);
    else
        twoDecimals(valueNormalized, string);
}

bool FormatLayerParameter::fromString(const qvst3::TChar* string, qvst3::ParamValue& valueNormalized) const
{
    char text[128];
    if (!typedAscii(string, text)) return false;
    double v = 0.0;
    if (info.stepCount == 1) {
        // Its own words, as a switch of the engine reads them.
        static const params_Info onOff = [] {
            params_Info r{};
            initParamInfo(&r, "Bypass", "Bypass", k_int, 0, 1, 0);
            return r;
        }();
        const QV_ValueToStringObject* words = qvStandardFormatter("onoff");
        if (!(words && words->readValue(&onOff, text, &v)) && !qvReadPlainNumber(text, &v)) return false;
        // The state its text shows (and the processor applies): on above one half.
        valueNormalized = v > 0.5 ? 1.0 : 0.0;
        return true;
    }
    if (!qvReadPlainNumber(text, &v)) return false;
    // Hosts expect a typed value beyond the range to set its end.
    valueNormalized = std::clamp(v, 0.0, 1.0);
    return true;
}

const params_Info* engineRecordOf(QV_AudioMan* engine, qvst3::ParamID id)
{
    if (!engine || id >= QV_VST3_Ids::k_midiBase) return nullptr;
    if (id < QV_VST3_Ids::k_plainBase) {
        if (static_cast<int64_t>(id) >= engine->getNumParameters(true)) return nullptr;
        return engine->getParameterInfo(static_cast<int32_t>(id), true);
    }
    const int64_t paramID = static_cast<int64_t>(id) - QV_VST3_Ids::k_plainBase;
    if (paramID >= engine->getNumParameters(false)) return nullptr;
    return engine->getParameterInfo(static_cast<int32_t>(paramID), false);
}

const QV_ValueToStringObject* readoutFormatterOf(QV_AudioMan* engine, const params_Info& r)
{
    if (!engine) return nullptr;
    const QV_ModuleEntry* module = engine->getModuleEntry(r.moduleID);
    if (!module) return nullptr;
    // Both short names live in fixed fields that need not be terminated.
    char moduleName[sizeof module->shortName + 1] = {};
    std::memcpy(moduleName, module->shortName, sizeof module->shortName);
    char parameterName[sizeof r.shortName + 1] = {};
    std::memcpy(parameterName, r.shortName, sizeof r.shortName);
    const char* name = EQ_readoutFormatterName(moduleName, parameterName);
    return name ? qvStandardFormatter(name) : nullptr;
}

std::optional<TessikParameter> makeTessikParameter(QV_AudioMan* engine, qvst3::ParamID id)
{
    const params_Info* r = engineRecordOf(engine, id);
    if (!r) return std::nullopt;
    return std::optional<TessikParameter>(std::in_place, *r, readoutFormatterOf(engine, *r));
}

float plainValueToSet(QV_AudioMan* engine, const params_Info& record, qvst3::ParamValue value, bool& echo)
{
    const TessikParameter p(record);
    const float current = engine->getParameterValue(record.ParamID, false);
    echo = static_cast<float>(p.toNormalized(current)) == static_cast<float>(value);
    return echo ? current : static_cast<float>(p.toPlain(value));
}

bool applyNormalizedValue(QV_AudioMan* engine, qvst3::ParamID id, qvst3::ParamValue value, bool now)
{
    // The audio thread comes here: no readout look-up, only the record.
    const params_Info* r = engineRecordOf(engine, id);
    if (!r) return false;
    bool echo = false;
    const float plain = plainValueToSet(engine, *r, value, echo);
    if (now)
        qvSetParameterNow(engine, r->ParamID, plain);
    else if (!echo)
        engine->setParameter(r->ParamID, plain, false);
    return true;
}
