/*
 * Builds property descriptors and applies the setup-text rules to them. makePropertyDescriptor
 * fills one record. propertyValueFormat, isPropertyToBeWritten and formatPropertyValue serve the
 * writer, applyPropertyText serves the reader, and applyPropertyDefaults is the reset that comes
 * before reading. Each descriptor's value pointer is cast to the field type its type code names,
 * and a text field's size is taken from its maximum. So the type code and the maximum must match
 * the field the pointer addresses. Numbers read from text are clamped into the descriptor's range,
 * non-finite ones fall back to the default, and null pointers give an empty or false answer
 * instead of a write.
 */
#include "render/QV_PropertyDescriptor.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_GuiObject.h"

QV_PropertyDescriptor makePropertyDescriptor(int32_t type, const char* name, void* value, float minimum, float maximum,
                                             float defaultValue, float step, const char (*choiceNames)[32])
{
    // The braces zero the whole record first, so any name bytes that copyNameBounded leaves
    // untouched are zero.
    QV_PropertyDescriptor d{};
    d.type = type;
    copyNameBounded(d.name, sizeof(d.name), name);
    d.choiceNames = choiceNames;
    d.value = value;
    d.minimum = minimum;
    d.maximum = maximum;
    d.defaultValue = defaultValue;
    d.step = step;
    return d;
}

const char* propertyValueFormat(const QV_PropertyDescriptor& d)
{
    switch (d.type) {
    // A step below 0.01 needs more decimals to show a single step: with step 0.001, the value
    // 0.123 prints as "0.12300" here but would print as "0.12" with "%.2f".
    case QV_PROPERTY_FLOAT: return d.step < 0.01f ? "%.5f" : "%.2f";
    // An int with a choice table is shown by its choice name, which formatPropertyValue looks up.
    case QV_PROPERTY_INT: return d.choiceNames ? "%s" : "%d";
    default: return "%s";
    }
}

bool isPropertyToBeWritten(const QV_PropertyDescriptor& d)
{
    if (!d.value) return false;
    switch (d.type) {
    // Floats are compared exactly; an int field is compared with the default truncated to an
    // integer.
    case QV_PROPERTY_FLOAT: return *static_cast<const float*>(d.value) != d.defaultValue;
    case QV_PROPERTY_INT: return *static_cast<const int32_t*>(d.value) != static_cast<int32_t>(d.defaultValue);
    case QV_PROPERTY_TEXT: return true;
    // Any non-zero byte counts as yes, and only a default of exactly 1.0 counts as yes. Byte 0
    // with default 1 gives false != true, so the flag is written.
    case QV_PROPERTY_FLAG: return (*static_cast<const uint8_t*>(d.value) != 0) != (d.defaultValue == 1.0f);
    default: return false;
    }
}

namespace {
// The choice name at index, or null when the index lies outside the table.
const char* choiceAt(const char (*table)[32], int32_t index)
{
    if (!table || index < 0) return nullptr;
    // The scan stops at the first empty name, so an index at or past the end gives null: with
    // three names, index 3 reaches the terminator and returns null.
    for (int32_t i = 0; table[i][0]; ++i)
        if (i == index) return table[i];
    return nullptr;
}

// A text buffer's capacity: the maximum holds it; 0 or less means unknown,
// which is treated as a 32-character field.
size_t textCapacity(const QV_PropertyDescriptor& d) { return d.maximum >= 1.0f ? static_cast<size_t>(d.maximum) : 32; }
} // namespace

int32_t formatPropertyValue(const QV_PropertyDescriptor& d, char* out, size_t capacity)
{
    // Without room for even a terminator, nothing is written and the length is 0.
    if (!out || capacity == 0) return 0;
    // Terminated first, so every early return below leaves an empty string.
    out[0] = 0;
    if (!d.value) return 0;
    switch (d.type) {
    case QV_PROPERTY_FLOAT:
        return QV_STD::Snprintf(out, capacity, propertyValueFormat(d), *static_cast<const float*>(d.value));
    case QV_PROPERTY_INT: {
        const int32_t v = *static_cast<const int32_t*>(d.value);
        if (d.choiceNames) {
            const char* name = choiceAt(d.choiceNames, v);
            // An index outside the choice table prints as empty text.
            return QV_STD::Snprintf(out, capacity, "%s", name ? name : "");
        }
        return QV_STD::Snprintf(out, capacity, "%d", v);
    }
    case QV_PROPERTY_TEXT: {
        // Never read past the field, terminated or not.
        const char* text = static_cast<const char*>(d.value);
        const size_t field = textCapacity(d);
        size_t n = 0;
        // Three limits apply: the source field, its terminator, and one byte kept for out's
        // terminator. With field 32 and capacity 8, at most 7 characters are copied and out[7]
        // gets the 0.
        while (n < field && text[n] && n + 1 < capacity) {
            out[n] = text[n];
            ++n;
        }
        out[n] = 0;
        // The answer counts the characters copied, not the source's full length.
        return static_cast<int32_t>(n);
    }
    case QV_PROPERTY_FLAG:
        return QV_STD::Snprintf(out, capacity, "%s", *static_cast<const uint8_t*>(d.value) ? "YES" : "NO");
    default: return 0;
    }
}

namespace {

// A value read from a setup text kept inside its descriptor's range (when it
// has one): skins are outside input, and the drawing relies on the ranges.
float withinRange(const QV_PropertyDescriptor& d, float v)
{
    // NaN or infinity read from text becomes the default instead of being clamped.
    if (!std::isfinite(v)) return d.defaultValue;
    // A minimum not below the maximum (for example both 0) means no range, and the value passes
    // unchanged.
    if (!(d.minimum < d.maximum)) return v;
    return v < d.minimum ? d.minimum : v > d.maximum ? d.maximum : v;
}

int32_t withinRange(const QV_PropertyDescriptor& d, const char* text, int32_t current)
{
    // Read wide, so that a number beyond 32 bits is clamped, not wrapped.
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return current; // no number: the value stays
    if (!std::isfinite(v)) v = d.defaultValue;
    if (d.minimum < d.maximum) v = v < d.minimum ? d.minimum : v > d.maximum ? d.maximum : v;
    // Saturates at the 32-bit limits: "5000000000" with no range gives INT32_MAX. Values inside
    // the limits are truncated toward zero, so "2.9" gives 2.
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

} // namespace

bool applyPropertyText(const QV_PropertyDescriptor* list, int32_t count, const char* key, const char* text)
{
    // Any null argument reports no match.
    if (!list || !key || !text) return false;
    bool matched = false;
    for (int32_t i = 0; i < count; ++i) {
        const QV_PropertyDescriptor& d = list[i];
        // The name comparison is bounded by the 36-byte name field. Descriptors with no field are
        // skipped and never count as a match.
        if (std::strncmp(d.name, key, sizeof(d.name)) != 0 || !d.value) continue;
        matched = true;
        switch (d.type) {
        case QV_PROPERTY_FLOAT: {
            auto* field = static_cast<float*>(d.value);
            QV_STD::SScanf(text, "%f", field);
            *field = withinRange(d, *field);
            // Float and text matches keep scanning, so every descriptor with this key receives the
            // value. Int and flag matches stop at the first one.
            break; // the search goes on
        }
        case QV_PROPERTY_INT:
            if (d.choiceNames) {
                int32_t index = findNameInTable(d.choiceNames, text);
                // An index outside [minimum, maximum], for a name not in the table or beyond the
                // range, is replaced by the default.
                if (static_cast<float>(index) < d.minimum || static_cast<float>(index) > d.maximum)
                    index = static_cast<int32_t>(d.defaultValue);
                *static_cast<int32_t*>(d.value) = index;
            } else
                *static_cast<int32_t*>(d.value) = withinRange(d, text, *static_cast<int32_t*>(d.value));
            return true;
        case QV_PROPERTY_TEXT:
            // Bounded by the buffer's capacity, which the maximum holds.
            copyNameBounded(static_cast<char*>(d.value), static_cast<int32_t>(textCapacity(d)), text);
            break; // the search goes on
        // Only the exact text "YES" sets the flag; anything else, "yes" included, clears it.
        case QV_PROPERTY_FLAG: *static_cast<uint8_t*>(d.value) = std::strcmp(text, "YES") == 0 ? 1 : 0; return true;
        default: break;
        }
    }
    // True whenever a descriptor with a field matched, even if its text held no number.
    return matched;
}

void applyPropertyDefaults(const QV_PropertyDescriptor* list, int32_t count)
{
    if (!list) return;
    for (int32_t i = 0; i < count; ++i) {
        const QV_PropertyDescriptor& d = list[i];
        if (!d.value) continue;
        switch (d.type) {
        case QV_PROPERTY_FLOAT: *static_cast<float*>(d.value) = d.defaultValue; break;
        case QV_PROPERTY_INT: *static_cast<int32_t*>(d.value) = static_cast<int32_t>(d.defaultValue); break;
        // A flag defaults to yes only when the default is exactly 1.0.
        case QV_PROPERTY_FLAG: *static_cast<uint8_t*>(d.value) = d.defaultValue == 1.0f ? 1 : 0; break;
        default: break; // text has no default
        }
    }
}
