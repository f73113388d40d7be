#include "host/vst3/QV_VST3_Parameter.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/QV_AudioMan.h"
#include "host/common/QV_ParameterNow.h"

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

TessikParameter::TessikParameter(const params_Info& r) : record(r)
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

void TessikParameter::toString(qvst3::ParamValue valueNormalized, qvst3::String128 string) const
{
    if (!string) return;
    // Formatted without the process locale: hosts may switch it to one with
    // a decimal comma, and the text must read the same everywhere.
    char text[40] = {};
    // Plain values stay the stored numbers (what the processor applies and
    // automation holds); the text is the level applied where the two differ.
    const double plain = qvShownValue(&record, toPlain(valueNormalized));
    auto res = std::to_chars(text, text + 32, plain, std::chars_format::fixed, 2);
    if (res.ec != std::errc()) {
        std::memcpy(text, "---", 4);
        res.ptr = text + 3;
    }
    *res.ptr = 0;
    copyAsciiToUtf16(string, 128, text, 32);
}

bool TessikParameter::fromString(const qvst3::TChar* string, qvst3::ParamValue& valueNormalized) const
{
    if (!string) return false;
    char text[128] = {};
    size_t n = 0;
    for (size_t i = 0; string[i] && n + 1 < sizeof text; ++i) {
        const qvst3::TChar c = string[i];
        text[n++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    const char* p = text;
    const char* end = text + n;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p == '+') ++p;
    double value = 0.0;
    const auto res = std::from_chars(p, end, value, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr == p) return false;
    valueNormalized = toNormalized(qvStoredValue(&record, value));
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

std::optional<TessikParameter> makeTessikParameter(QV_AudioMan* engine, qvst3::ParamID id)
{
    const params_Info* r = engineRecordOf(engine, id);
    if (!r) return std::nullopt;
    return std::optional<TessikParameter>(std::in_place, *r);
}

bool applyNormalizedValue(QV_AudioMan* engine, qvst3::ParamID id, qvst3::ParamValue value, bool now)
{
    std::optional<TessikParameter> p = makeTessikParameter(engine, id);
    if (!p) return false;
    const int32_t paramID = p->getRecord().ParamID;
    const float current = engine->getParameterValue(paramID, false);
    const bool echo = static_cast<float>(p->toNormalized(current)) == static_cast<float>(value);
    if (now)
        qvSetParameterNow(engine, paramID, echo ? current : static_cast<float>(p->toPlain(value)));
    else if (!echo)
        engine->setParameter(paramID, static_cast<float>(p->toPlain(value)), false);
    return true;
}
