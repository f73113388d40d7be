#include "params/QV_ValueToString.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"

namespace {

// Float to int without undefined behaviour for values outside the int range
// (a broken preset can hold any float); NaN counts as 0.
int32_t toInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

int32_t truncated(float v) { return toInt(static_cast<double>(v)); }

int32_t rounded(double v) { return toInt(std::floor(v + 0.5)); }

// The framework's printf writes "%.0f" with the fraction dropped; a readout
// without decimals shows the nearest whole number (halves away from zero),
// so the value is rounded before it is written.
double nearestWhole(double v) { return std::round(v); }

template <class... A>
void put(char* text, size_t capacity, const char* format, const A&... args)
{
    QV_STD::Snprintf(text, capacity, format, args...);
}

bool isFloatKind(int32_t kind) { return kind == k_float || kind == k_floatTable; }

} // namespace

// ---------------------------------------------------------------------------
// Base
// ---------------------------------------------------------------------------

QV_ValueToStringObject::QV_ValueToStringObject(const char* formatterName)
{
    QV_STD::copyText(name, sizeof(name), formatterName ? formatterName : "noSetATValueToStringObject");
}

const char* QV_ValueToStringObject::getName() const { return name; }

namespace {

QV_ValueToStringObject* findFormatter(QV_Tree* node, const char* wanted)
{
    for (; node; node = node->nextSibling) {
        if (auto* formatter = dynamic_cast<QV_ValueToStringObject*>(node)) {
            const char* own = formatter->getName();
            if (own && std::strcmp(own, wanted) == 0) return formatter;
        }
        if (QV_ValueToStringObject* found = findFormatter(node->firstChild, wanted)) return found;
    }
    return nullptr;
}

} // namespace

QV_ValueToStringObject* QV_ValueToStringObject::findByName(const char* wanted)
{
    if (!wanted) return nullptr;
    return findFormatter(this, wanted);
}

bool QV_ValueToStringObject::isFine(QV_ValueFormatContext* context)
{
    if (!context) return false;
    QV_FocusControl* control = context->getFocusControl();
    return control && (control->getFlagWord() & k_focusFineDisplay) != 0;
}

void QV_ValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value,
                                           char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    formatGeneric(context, info, *value, text, capacity);
}

void QV_ValueToStringObject::formatGeneric(QV_ValueFormatContext* context, const params_Info* info, float v, char* text,
                                           size_t capacity)
{
    switch (paramKind(info->type)) {
    case k_int: put(text, capacity, "%d", truncated(v)); break;
    case k_float:
    case k_floatTable: put(text, capacity, "%.2f", qvShownValue(info, v)); break;
    case k_paramRef: {
        const int32_t index = truncated(v);
        if (index == -1) {
            put(text, capacity, "none");
            break;
        }
        if (!context) break;
        const params_Info* target = context->getParameterInfo(index);
        if (!target) break;
        const QV_ModuleEntry* module = context->getModuleInfo(target->moduleID);
        if (!module) break;
        // Both names live in fixed fields that need not be terminated.
        char moduleName[sizeof(module->shortName) + 1] = {};
        std::memcpy(moduleName, module->shortName, sizeof(module->shortName));
        char parameterName[sizeof(target->name) + 1] = {};
        std::memcpy(parameterName, target->name, sizeof(target->name));
        put(text, capacity, "%s: %s", moduleName, parameterName);
        break;
    }
    case k_meter:
    case k_complex: put(text, capacity, "unknown value"); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Kinds
// ---------------------------------------------------------------------------

void QV_RatioValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const double v = *value;
    const int32_t kind = paramKind(info->type);
    if (kind == k_int)
        put(text, capacity, "%d:1", rounded(v));
    else if (isFloatKind(kind))
        put(text, capacity,
            v >= 10.0  ? "%.0f : 1"
            : v >= 2.0 ? "%.1f : 1"
                       : "%.2f : 1",
            v >= 10.0 ? nearestWhole(v) : v);
    else
        formatGeneric(context, info, *value, text, capacity);
}

namespace {

// Hertz and milliseconds share one shape: whole small units for integers,
// more decimals as a float gets smaller, and the thousand-times unit from 1000 on.
// oneDecimalFrom is where a float drops from one decimal to two. False for
// kinds that are neither integer nor float (the caller formats those).
void formatFloatWithThousands(double v, char* text, size_t capacity, const char* big, const char* const small[3],
                              double oneDecimalFrom)
{
    // Whole small units from 100 on, up to where they would round to 1000.
    if (v >= 999.5)
        put(text, capacity, big, v * 0.001);
    else if (v >= 100.0)
        put(text, capacity, small[0], nearestWhole(v));
    else
        put(text, capacity, v >= oneDecimalFrom ? small[1] : small[2], v);
}

bool formatWithThousands(const params_Info* info, double v, char* text, size_t capacity, const char* intSmall,
                         const char* big, const char* const floatSmall[3], double oneDecimalFrom)
{
    const int32_t kind = paramKind(info->type);
    if (kind == k_int) {
        const int32_t r = rounded(v);
        if (r >= 1000)
            put(text, capacity, big, v * 0.001);
        else
            put(text, capacity, intSmall, r);
        return true;
    }
    if (!isFloatKind(kind)) return false;
    formatFloatWithThousands(v, text, capacity, big, floatSmall, oneDecimalFrom);
    return true;
}

} // namespace

void QV_HertzValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                const float* value, char* text, size_t capacity)
{
    static const char* const small[3] = {"%.0fHz", "%.1fHz", "%.2fHz"};
    if (!info || !value || !text || capacity == 0) return;
    if (!formatWithThousands(info, *value, text, capacity, "%dHz", "%.2fkHz", small, 10.0))
        formatGeneric(context, info, *value, text, capacity);
}

void QV_PitchHertzValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                     const float* value, char* text, size_t capacity)
{
    static const char* const small[3] = {"%.0fHz", "%.1fHz", "%.2fHz"};
    if (!info || !value || !text || capacity == 0) return;
    const int32_t kind = paramKind(info->type);
    if (kind != k_int && !isFloatKind(kind)) {
        formatGeneric(context, info, *value, text, capacity);
        return;
    }
    double pitch = static_cast<double>(*value) + shift;
    if (pitch > top) pitch = top;
    const double hz = 55.0 * std::exp2(pitch / 12.0);
    formatFloatWithThousands(std::isfinite(hz) ? hz : 0.0, text, capacity, "%.2fkHz", small, 10.0);
}

QV_SignedUnitValueToStringObject::QV_SignedUnitValueToStringObject(const char* formatterName, double factor_,
                                                                   const char* unitText)
    : QV_ValueToStringObject(formatterName), factor(factor_)
{
    QV_STD::copyText(unit, sizeof(unit), unitText ? unitText : "");
}

void QV_SignedUnitValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                     const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const int32_t kind = paramKind(info->type);
    if (kind != k_int && !isFloatKind(kind)) {
        formatGeneric(context, info, *value, text, capacity);
        return;
    }
    const double v = factor * static_cast<double>(*value);
    const bool whole = kind == k_int || std::fabs(v) >= 9.95;
    // No amount is written as "+0.0" or "-0.0": 0 moves nothing either way.
    if (!(std::fabs(v) >= (whole ? 0.5 : 0.05)))
        put(text, capacity, whole ? "0%s" : "0.0%s", unit);
    else
        put(text, capacity, whole ? "%s%.0f%s" : "%s%.1f%s", v > 0.0 ? "+" : "", whole ? nearestWhole(v) : v, unit);
}

void QV_MsecValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                               const float* value, char* text, size_t capacity)
{
    static const char* const small[3] = {"%.0fms", "%.1fms", "%.2fms"};
    if (!info || !value || !text || capacity == 0) return;
    if (!formatWithThousands(info, *value, text, capacity, "%dms", "%.2fs", small, 1.0))
        formatGeneric(context, info, *value, text, capacity);
}

void QV_EnvelopeTimeValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                       const float* value, char* text, size_t capacity)
{
    static const char* const small[3] = {"%.0fms", "%.1fms", "%.2fms"};
    if (!info || !value || !text || capacity == 0) return;
    const int32_t kind = paramKind(info->type);
    if (kind != k_int && !isFloatKind(kind)) {
        formatGeneric(context, info, *value, text, capacity);
        return;
    }
    // The envelope holds its setting to 0..100 (NaN counts as 0) before the curve.
    const double v = std::isfinite(*value) ? std::fmin(std::fmax(static_cast<double>(*value), 0.0), 100.0) : 0.0;
    const double x = (v + offset) * 0.01;
    formatFloatWithThousands((8.0 * x * x * x + floorSeconds) * 1000.0, text, capacity, "%.2fs", small, 1.0);
}

void QV_PercentValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                  const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const double v = *value;
    const int32_t kind = paramKind(info->type);
    if (kind == k_int)
        put(text, capacity, "%d%%", rounded(v));
    else if (isFloatKind(kind))
        put(text, capacity,
            isFine(context) ? "%.2f%%"
            : v >= 10.0     ? "%.0f%%"
                            : "%.1f%%",
            !isFine(context) && v >= 10.0 ? nearestWhole(v) : v);
    else
        formatGeneric(context, info, *value, text, capacity);
}

void QV_MixValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                              const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const double v = *value;
    const int32_t kind = paramKind(info->type);
    if (kind == k_int || isFloatKind(kind)) {
        if (isFine(context)) {
            put(text, capacity, "%.2f : %.2f", 100.0 - v, v);
        } else {
            const int32_t r = rounded(v);
            put(text, capacity, "%d : %d", toInt(100.0 - r), r);
        }
    } else {
        formatGeneric(context, info, *value, text, capacity);
    }
}

void QV_BalanceValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                  const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const double v = *value;
    const int32_t kind = paramKind(info->type);
    if (kind == k_int || isFloatKind(kind)) {
        const double right = std::fmin(2.0 * v, 100.0);
        const double left = std::fmin(2.0 * (100.0 - v), 100.0);
        if (isFine(context))
            put(text, capacity, "%.1f : %.1f", left, right);
        else
            put(text, capacity, "%d : %d", rounded(left), rounded(right));
    } else {
        formatGeneric(context, info, *value, text, capacity);
    }
}

void QV_DBValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                             const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    // The level applied, which for an output gain taken over 40 is half the value.
    const double v = qvShownValue(info, *value);
    const int32_t kind = paramKind(info->type);
    if (kind == k_int)
        put(text, capacity, "%ddB", rounded(v));
    else if (isFloatKind(kind))
        put(text, capacity,
            std::fabs(v) >= 99.9999 ? "%.0fdB"
            : std::fabs(v) >= 10.0  ? "%.1fdB"
                                    : "%.2fdB",
            std::fabs(v) >= 99.9999 ? nearestWhole(v) : v);
    else
        formatGeneric(context, info, *value, text, capacity);
}

void QV_IpsValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                              const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const double v = *value;
    const int32_t kind = paramKind(info->type);
    if (kind == k_int)
        put(text, capacity, "%dips", rounded(v));
    else if (isFloatKind(kind))
        put(text, capacity,
            std::fabs(v) >= 50.0   ? "%.0fips"
            : std::fabs(v) >= 10.0 ? "%.1fips"
                                   : "%.2fips",
            std::fabs(v) >= 50.0 ? nearestWhole(v) : v);
    else
        formatGeneric(context, info, *value, text, capacity);
}

QV_BtnValueToStringObject::QV_BtnValueToStringObject(const char* formatterName, const char* off, const char* on)
    : QV_ValueToStringObject(formatterName)
{
    QV_STD::copyText(offText, sizeof(offText), off);
    QV_STD::copyText(onText, sizeof(onText), on);
}

void QV_BtnValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                              const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    if (paramKind(info->type) == k_int)
        put(text, capacity, "%s", truncated(*value) > 0 ? onText : offText);
    else
        formatGeneric(context, info, *value, text, capacity);
}

void QV_EmptyValueToStringObject::valueToString(QV_ValueFormatContext*, const params_Info* info, const float* value,
                                                char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    text[0] = '\0';
}
