/*
 * Turns parameter values into display texts and reads typed texts back into values. The base
 * formatter handles every kind generically: integers truncated, floats through qvShownValue with
 * two decimals, parameter references as "module: parameter", meters and complex values as a fixed
 * text. Each subclass overrides valueToString and readValue for integer and float kinds and hands
 * any other kind back to the base. All readers share one strict parser: optional spaces, a number,
 * the unit, trailing spaces, and nothing else. Formatters are looked up by name either in a tree
 * through findByName or in a fixed set of 22 that qvStandardFormatter builds once, on first use.
 */
#include "params/QV_ValueToString.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/QV_STD.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"

namespace {

// Float to int without undefined behaviour for values outside the int range
// (a broken preset can hold any float); NaN counts as 0.
int32_t toInt(double v)
{
    // NaN is the only value unequal to itself, and both range tests below are false for it, so
    // without this line NaN would reach the cast.
    if (!(v == v)) return 0;
    // 3e9 gives 2147483647. -2147483648.0 is exact and is caught by the next test; INT_MIN is
    // written as a sum because the literal 2147483648 does not fit an int.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
int32_t truncated(float v) { return toInt(static_cast<double>(v)); }

// Rounds halves upward, not away from zero: 2.5 gives 3, but -2.5 gives floor(-2.0) = -2, unlike
// nearestWhole below.
int32_t rounded(double v) { return toInt(std::floor(v + 0.5)); }

// The framework's printf writes "%.0f" with the fraction dropped; a readout
// without decimals shows the nearest whole number (halves away from zero),
// so the value is rounded before it is written.
double nearestWhole(double v) { return std::round(v); }

// Each formatter writes through this wrapper, with capacity being the full size of the caller's
// buffer.
template <class... A>
void put(char* text, size_t capacity, const char* format, const A&... args)
{
    QV_STD::Snprintf(text, capacity, format, args...);
}

// Table floats are formatted and read exactly like plain floats.
bool isFloatKind(int32_t kind) { return kind == k_float || kind == k_floatTable; }

// Only these kinds have a readable text; the base reader refuses every other kind.
bool isNumberKind(int32_t kind) { return kind == k_int || isFloatKind(kind); }

// ---------------------------------------------------------------------------
// Reading texts back. A reader walks the text once: spaces, a number, spaces,
// the unit, spaces, the end. Anything left over refuses the whole text, so a
// text is never taken in part.

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Only space and tab are skipped, so a trailing newline makes atEnd fail and refuses the text.
void skipSpaces(const char*& p)
{
    while (isSpace(*p)) ++p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A decimal number with an optional sign at p; p moves past it. The number
// must start with a digit or a point and a digit, which keeps out the
// "inf" and "nan" the standard reader would take; a result that is not
// finite (too many digits) is refused too.
bool readNumber(const char*& p, double& out)
{
    // s moves past the sign while p stays put until the whole number is accepted.
    const char* s = p;
    // The sign is handled here because from_chars takes no '+'. "-.5" reads 0.5 from ".5" and
    // returns -0.5.
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    if (!(isDigit(*s) || (*s == '.' && isDigit(s[1])))) return false;
    double v = 0.0;
    // The fixed format takes no exponent: "1e3Hz" stops after "1", and "e3Hz" then fails the unit
    // check. strlen means the text must be zero-terminated.
    const auto res = std::from_chars(s, s + std::strlen(s), v, std::chars_format::fixed);
    if (res.ec != std::errc() || !std::isfinite(v)) return false;
    out = negative ? -v : v;
    p = res.ptr;
    return true;
}

// The unit at p, in any letter case, after optional spaces; p moves past it.
bool readWord(const char*& p, const char* word)
{
    // Works on a copy so p is untouched on failure. An empty word only skips spaces and succeeds,
    // which is how a bare number is read; since spaces are skipped first, "12 Hz" is accepted.
    const char* s = p;
    skipSpaces(s);
    // A text shorter than the word fails here, because its terminating zero never equals a letter
    // of the word.
    for (; *word; ++word, ++s)
        if (lower(*s) != lower(*word)) return false;
    p = s;
    return true;
}

// p is a copy, so the caller's position does not move.
bool atEnd(const char* p)
{
    skipSpaces(p);
    return *p == '\0';
}

// "<number><unit>" and nothing else.
bool readWithUnit(const char* text, const char* unit, double& out)
{
    if (!text) return false;
    const char* p = text;
    skipSpaces(p);
    double v = 0.0;
    // Each step must succeed, so "12Hzx" and "Hz" alone are refused and out keeps its old value.
    if (!readNumber(p, v) || !readWord(p, unit) || !atEnd(p)) return false;
    out = v;
    return true;
}

// A number in the small unit or in its thousand-times unit ("Hz" and "kHz",
// "ms" and "s"), in small units. The big unit is tried first: "ms" must not
// be taken as "m" and "s".
bool readWithThousands(const char* text, const char* small, const char* big, double& out)
{
    double v = 0.0;
    // "1.5kHz" gives 1500 and "0.25 s" gives 250. For "20ms", the big unit "s" fails at the 'm'
    // and the small unit "ms" then gives 20.
    if (readWithUnit(text, big, v)) {
        out = v * 1000.0;
        return true;
    }
    return readWithUnit(text, small, out);
}

// "<number> : <number>" and nothing else.
bool readPair(const char* text, double& left, double& right)
{
    if (!text) return false;
    const char* p = text;
    skipSpaces(p);
    // readWord skips the spaces before the colon, so "4:1" and "4 : 1" are both accepted.
    if (!readNumber(p, left) || !readWord(p, ":")) return false;
    skipSpaces(p);
    return readNumber(p, right) && atEnd(p);
}

} // namespace

// Accepts a number with surrounding spaces only. On failure *value is left as it was.
bool qvReadPlainNumber(const char* text, double* value)
{
    if (!text || !value) return false;
    double v = 0.0;
    if (!readWithUnit(text, "", v)) return false;
    *value = v;
    return true;
}

// ---------------------------------------------------------------------------
// Base
// ---------------------------------------------------------------------------

QV_ValueToStringObject::QV_ValueToStringObject(const char* formatterName)
{
    // The name is copied into a fixed field; a null name gets a placeholder.
    QV_STD::copyText(name, sizeof(name), formatterName ? formatterName : "noSetATValueToStringObject");
}

const char* QV_ValueToStringObject::getName() const { return name; }

namespace {

// Depth-first, in pre-order: each node, then its children, then the next sibling. Siblings are
// walked in a loop and only the children recurse. The first match is returned.
QV_ValueToStringObject* findFormatter(QV_Tree* node, const char* wanted)
{
    for (; node; node = node->nextSibling) {
        // Nodes that are not formatters are skipped, but their children are still searched.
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
    // Starting at this node covers it, its subtree and its later siblings with their subtrees;
    // earlier siblings and parents are not searched.
    return findFormatter(this, wanted);
}

// Fine display applies only when a context has a focus control with the fine flag set; without one
// every formatter uses its coarse text.
bool QV_ValueToStringObject::isFine(QV_ValueFormatContext* context)
{
    if (!context) return false;
    QV_FocusControl* control = context->getFocusControl();
    return control && (control->getFlagWord() & k_focusFineDisplay) != 0;
}

void QV_ValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value,
                                           char* text, size_t capacity)
{
    // If any guard fails, nothing is written and text keeps what it held.
    if (!info || !value || !text || capacity == 0) return;
    formatGeneric(context, info, *value, text, capacity);
}

void QV_ValueToStringObject::formatGeneric(QV_ValueFormatContext* context, const params_Info* info, float v, char* text,
                                           size_t capacity)
{
    switch (paramKind(info->type)) {
    case k_int: put(text, capacity, "%d", truncated(v)); break;
    case k_float:
    // Floats are shown through qvShownValue, while integers above are shown as stored.
    case k_floatTable: put(text, capacity, "%.2f", qvShownValue(info, v)); break;
    case k_paramRef: {
        const int32_t index = truncated(v);
        // An index of -1 means no target.
        if (index == -1) {
            put(text, capacity, "none");
            break;
        }
        // Without a context or a known target and module, nothing is written into text.
        if (!context) break;
        const params_Info* target = context->getParameterInfo(index);
        if (!target) break;
        const QV_ModuleEntry* module = context->getModuleInfo(target->moduleID);
        if (!module) break;
        // Both names live in fixed fields that need not be terminated.
        char moduleName[sizeof(module->shortName) + 1] = {};
        // The whole fixed field is copied into a zeroed buffer one byte longer, so the last byte
        // always ends the string.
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

bool QV_ValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    const int32_t kind = paramKind(info->type);
    double shown = 0.0;
    // readValue always refuses a reference, meter or complex kind, since none of them has a number
    // to read.
    if (!isNumberKind(kind) || !qvReadPlainNumber(text, &shown)) return false;
    *value = kind == k_int ? shown : qvStoredValue(info, shown);
    return true;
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
    // Integers are written as "%d:1" with no spaces, but readPair accepts both that form and the
    // spaced float form.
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

bool QV_RatioValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    // For other kinds the base reader answers, and it refuses them as well.
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    double v = 0.0;
    double one = 0.0;
    // The right side must be exactly 1: "4 : 2" is refused and not reduced to 2. The left number
    // is stored as typed.
    if (!readPair(text, v, one) || one != 1.0) return false;
    *value = v;
    return true;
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

// Integers: 999.6 rounds to 1000 and shows "1.00kHz", printed from the unrounded v; 999.4 shows
// "999Hz".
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
    // The false result makes the caller fall back to formatGeneric.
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
    // For floats: 999.5 shows "1.00kHz", 150.3 shows "150Hz", 42.17 shows "42.2Hz" and 7.123 shows
    // "7.12Hz".
    if (!formatWithThousands(info, *value, text, capacity, "%dHz", "%.2fkHz", small, 10.0))
        formatGeneric(context, info, *value, text, capacity);
}

bool QV_HertzValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    // For integers too, the text is read into a double that may hold a fraction.
    return readWithThousands(text, "Hz", "kHz", *value);
}

void QV_PitchHertzValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                     const float* value, char* text, size_t capacity)
{
    static const char* const small[3] = {"%.0fHz", "%.1fHz", "%.2fHz"};
    if (!info || !value || !text || capacity == 0) return;
    const int32_t kind = paramKind(info->type);
    // Integers skip the integer branch of formatWithThousands and are formatted as float
    // frequencies.
    if (kind != k_int && !isFloatKind(kind)) {
        formatGeneric(context, info, *value, text, capacity);
        return;
    }
    // The value is taken as semitones, shift is added, and the result is capped at top with no
    // lower limit. With cutoffhz (shift -45), a value of 45 gives pitch 0 and 55 Hz, shown as
    // "55.0Hz".
    double pitch = static_cast<double>(*value) + shift;
    if (pitch > top) pitch = top;
    // Each 12 semitones doubles the frequency. Pitch 103 gives about 21094 Hz, shown as
    // "21.09kHz".
    const double hz = 55.0 * std::exp2(pitch / 12.0);
    // A NaN value gives NaN hz, which is shown as "0.00Hz".
    formatFloatWithThousands(std::isfinite(hz) ? hz : 0.0, text, capacity, "%.2fkHz", small, 10.0);
}

bool QV_PitchHertzValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    double hz = 0.0;
    if (!readWithThousands(text, "Hz", "kHz", hz)) return false;
    // No pitch is 0 Hz or below: such a text asks for the lowest there is.
    *value = hz > 0.0 ? 12.0 * std::log2(hz / 55.0) - shift : std::numeric_limits<double>::lowest();
    return true;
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
    // With factor 90 a value of 0.5 shows "+45deg". Whole numbers start at 9.95 because "%.1f"
    // would already print 9.95 as "10.0".
    const double v = factor * static_cast<double>(*value);
    const bool whole = kind == k_int || std::fabs(v) >= 9.95;
    // No amount is written as "+0.0" or "-0.0": 0 moves nothing either way.
    if (!(std::fabs(v) >= (whole ? 0.5 : 0.05)))
        put(text, capacity, whole ? "0%s" : "0.0%s", unit);
    else
        put(text, capacity, whole ? "%s%.0f%s" : "%s%.1f%s", v > 0.0 ? "+" : "", whole ? nearestWhole(v) : v, unit);
}

bool QV_SignedUnitValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    double v = 0.0;
    // readNumber accepts the written '+', so "+45deg" gives 45 / 90 = 0.5. The unit is matched in
    // any letter case.
    if (factor == 0.0 || !readWithUnit(text, unit, v)) return false;
    *value = v / factor;
    return true;
}

void QV_MsecValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                               const float* value, char* text, size_t capacity)
{
    static const char* const small[3] = {"%.0fms", "%.1fms", "%.2fms"};
    if (!info || !value || !text || capacity == 0) return;
    // With the one-decimal boundary at 1 ms: 0.5 shows "0.50ms", 5.27 shows "5.3ms" and 1500 shows
    // "1.50s".
    if (!formatWithThousands(info, *value, text, capacity, "%dms", "%.2fs", small, 1.0))
        formatGeneric(context, info, *value, text, capacity);
}

bool QV_MsecValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    // "1.5s" gives 1500 and "20ms" gives 20.
    return readWithThousands(text, "ms", "s", *value);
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
    // The time in seconds is 8·x³ plus the floor. For envattack, 50 gives x = 0.5 and 1.0002 s,
    // shown as "1.00s", and 0 gives 0.2 ms, shown as "0.20ms". For envrelease (offset 1), 0 gives
    // 2.008 ms, shown as "2.0ms".
    const double x = (v + offset) * 0.01;
    formatFloatWithThousands((8.0 * x * x * x + floorSeconds) * 1000.0, text, capacity, "%.2fs", small, 1.0);
}

bool QV_EnvelopeTimeValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    double ms = 0.0;
    if (!readWithThousands(text, "ms", "s", ms)) return false;
    // The curve turned round; a time below the floor asks for the shortest.
    const double x = std::cbrt((ms * 0.001 - floorSeconds) / 8.0);
    *value = x * 100.0 - offset;
    return true;
}

void QV_PercentValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                  const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const double v = *value;
    const int32_t kind = paramKind(info->type);
    // Integers are rounded: 42.6 gives "43%".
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

bool QV_PercentValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    // Reads into a double, so "12.5%" also gives 12.5 for an integer parameter.
    return readWithUnit(text, "%", *value);
}

void QV_MixValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                              const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const double v = *value;
    const int32_t kind = paramKind(info->type);
    if (kind == k_int || isFloatKind(kind)) {
        if (isFine(context)) {
            // The value is the wet share and dry is its complement, so 37.25 shows "62.75 :
            // 37.25".
            put(text, capacity, "%.2f : %.2f", 100.0 - v, v);
        } else {
            const int32_t r = rounded(v);
            // Wet is rounded first and dry is taken from the rounded number, so the two always add
            // up to 100: 37.6 shows "62 : 38".
            put(text, capacity, "%d : %d", toInt(100.0 - r), r);
        }
    } else {
        formatGeneric(context, info, *value, text, capacity);
    }
}

bool QV_MixValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    // "dry : wet": the two shares must make the whole, as every mix text does.
    double dry = 0.0;
    double wet = 0.0;
    // The tolerance of 0.011 covers the two half-hundredths lost when each share was printed with
    // two decimals. "62 : 38" gives 38; "60 : 30" is refused.
    if (!readPair(text, dry, wet) || std::fabs(dry + wet - 100.0) > 0.011) return false;
    *value = wet;
    return true;
}

void QV_BalanceValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                                  const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const double v = *value;
    const int32_t kind = paramKind(info->type);
    if (kind == k_int || isFloatKind(kind)) {
        // Each side is capped at full level. 50 shows "100 : 100", 25 shows "100 : 50" and 80
        // shows "40 : 100".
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

bool QV_BalanceValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    // "left : right": the side turned down tells the value; the other side
    // is at full level in every balance text.
    double left = 0.0;
    double right = 0.0;
    if (!readPair(text, left, right)) return false;
    // A tie takes this branch: "100 : 100" gives 50, and "100 : 50" gives 25.
    if (right <= left) {
        if (std::fabs(left - 100.0) > 0.5) return false;
        *value = right * 0.5;
    } else {
        // "40 : 100" gives 100 - 20 = 80. The tolerance of 0.5 lets the rounded coarse text
        // through.
        if (std::fabs(right - 100.0) > 0.5) return false;
        *value = 100.0 - left * 0.5;
    }
    return true;
}

void QV_DBValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                             const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    // The level applied, which for an output gain taken over 40 is half the value.
    const double v = qvShownValue(info, *value);
    const int32_t kind = paramKind(info->type);
    // Integers show the shown value rounded, not the stored one.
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

bool QV_DBValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    double shown = 0.0;
    if (!readWithUnit(text, "dB", shown)) return false;
    *value = qvStoredValue(info, shown);
    return true;
}

void QV_IpsValueToStringObject::valueToString(QV_ValueFormatContext* context, const params_Info* info,
                                              const float* value, char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    const double v = *value;
    const int32_t kind = paramKind(info->type);
    // 60 shows "60ips", 15 shows "15.0ips" and 7.5 shows "7.50ips".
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

bool QV_IpsValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (!isNumberKind(paramKind(info->type))) return QV_ValueToStringObject::readValue(info, text, value);
    return readWithUnit(text, "ips", *value);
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
    // Any integer above 0 shows the on text; 0 and negative values show the off text.
    if (paramKind(info->type) == k_int)
        put(text, capacity, "%s", truncated(*value) > 0 ? onText : offText);
    else
        formatGeneric(context, info, *value, text, capacity);
}

bool QV_BtnValueToStringObject::readValue(const params_Info* info, const char* text, double* value) const
{
    if (!info || !text || !value) return false;
    if (paramKind(info->type) != k_int) return QV_ValueToStringObject::readValue(info, text, value);
    // The whole text names one of the two states. The on text is tried
    // first: it wins where both are the same.
    for (int on = 1; on >= 0; --on) {
        const char* p = text;
        skipSpaces(p);
        const char* state = on ? onText : offText;
        // An empty state text is never matched. The match ignores letter case, so "on" reads as 1
        // for "onoff", and "2" reads as 1 for "onetwo".
        if (state[0] != '\0' && readWord(p, state) && atEnd(p)) {
            *value = on;
            return true;
        }
    }
    return false;
}

void QV_EmptyValueToStringObject::valueToString(QV_ValueFormatContext*, const params_Info* info, const float* value,
                                                char* text, size_t capacity)
{
    if (!info || !value || !text || capacity == 0) return;
    // Any value of any kind shows as an empty text, and the reader below refuses every text.
    text[0] = '\0';
}

bool QV_EmptyValueToStringObject::readValue(const params_Info*, const char*, double*) const { return false; }

// ---------------------------------------------------------------------------
// The standard set
// ---------------------------------------------------------------------------

namespace {

// Must equal the number of cases in qvNewStandardFormatter; qvStandardFormatter sizes its array by
// it.
constexpr int32_t k_standardCount = 22;

} // namespace

int32_t qvStandardFormatterCount() { return k_standardCount; }

// Each call makes a new object, which the caller owns; an index outside 0..21 gives nullptr.
QV_ValueToStringObject* qvNewStandardFormatter(int32_t index)
{
    switch (index) {
    case 0: return new QV_ValueToStringObject("generic");
    case 1: return new QV_RatioValueToStringObject();
    case 2: return new QV_HertzValueToStringObject();
    case 3: return new QV_PitchHertzValueToStringObject();
    case 4: return new QV_MsecValueToStringObject();
    case 5: return new QV_PercentValueToStringObject();
    case 6: return new QV_MixValueToStringObject();
    case 7: return new QV_BalanceValueToStringObject();
    case 8: return new QV_DBValueToStringObject();
    case 9: return new QV_IpsValueToStringObject();
    case 10: return new QV_BtnValueToStringObject("onoff", "Off", "On");
    case 11: return new QV_EmptyValueToStringObject();
    // The instrument's fine tunings, LFO rates (octaves of the synced rate) and envelope times.
    case 12: return new QV_SignedUnitValueToStringObject("cents", 1.0, "ct");
    case 13: return new QV_SignedUnitValueToStringObject("octaves", 1.0, "oct");
    case 14: return new QV_EnvelopeTimeValueToStringObject("envattack", 0.0f, 0.0002f);
    case 15: return new QV_EnvelopeTimeValueToStringObject("envdecay", 0.0f, 0.0001f);
    case 16: return new QV_EnvelopeTimeValueToStringObject("envrelease", 1.0f, 0.002f);
    case 17: return new QV_BtnValueToStringObject("onetwo", "1", "2");
    case 18: return new QV_BtnValueToStringObject("bipolarUnipolar", "Bipolar", "Unipolar");
    // The filters' cutoff: semitones above 6.875 Hz, never above 21.1 kHz.
    case 19: return new QV_PitchHertzValueToStringObject("cutoffhz", -45.0, 103.0);
    case 20: return new QV_SignedUnitValueToStringObject("semitones", 1.0, "st");
    // The response circle's angle counts quarter turns.
    case 21: return new QV_SignedUnitValueToStringObject("quarterdeg", 90.0, "deg");
    default: return nullptr;
    }
}

QV_ValueToStringObject* qvStandardFormatter(const char* wanted)
{
    struct Set
    {
        // The set owns its formatters, so the pointers returned below stay valid for as long as
        // the static set exists.
        std::unique_ptr<QV_ValueToStringObject> formatters[k_standardCount];
        Set()
        {
            for (int32_t i = 0; i < k_standardCount; ++i) formatters[i].reset(qvNewStandardFormatter(i));
        }
    };
    // A function-local static is initialised once even with concurrent callers.
    static const Set set; // made once, on first use, by whichever thread comes first
    // This test comes after the set is built, so even a call with null builds it.
    if (!wanted) return nullptr;
    for (const auto& f : set.formatters)
        if (f && std::strcmp(f->getName(), wanted) == 0) return f.get();
    return nullptr;
}
