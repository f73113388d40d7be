// Skin-editable settings of controls and graphics: one descriptor per
// property names it, types it, points at its field and gives range, default
// and step. One writer turns a list into setup-text values, one reader applies
// a value back.
#pragma once

#include <cstddef>
#include <cstdint>

enum QV_PropertyType : int32_t {
    QV_PROPERTY_FLOAT = 0,
    QV_PROPERTY_INT = 1,  // plain, or an index into the choice names
    QV_PROPERTY_TEXT = 2, // maximum = capacity of the text buffer in bytes
    QV_PROPERTY_FLAG = 3, // 8-bit yes/no; default 1 means yes
};

struct QV_PropertyDescriptor
{
    int32_t type;
    char name[36];
    const char (*choiceNames)[32]; // ended by an empty name, or null
    void* value;                   // float, int32_t, char buffer or uint8_t
    float minimum;
    float maximum;
    float defaultValue;
    float step;
};

inline constexpr int32_t k_maxPropertyDescriptors = 100;

// Fills a descriptor (name cut to 35 characters).
QV_PropertyDescriptor makePropertyDescriptor(int32_t type, const char* name, void* value, float minimum, float maximum,
                                             float defaultValue, float step, const char (*choiceNames)[32] = nullptr);

// The printf format of the descriptor's value within a setup line ("%.5f"
// for floats with a step below 0.01, "%.2f" other floats, "%d", "%s").
const char* propertyValueFormat(const QV_PropertyDescriptor& d);

// Whether the writing rule puts the value into the setup text (values at
// their default are left out; text is always written).
bool isPropertyToBeWritten(const QV_PropertyDescriptor& d);

// The value as the setup text writes it; answers the length.
int32_t formatPropertyValue(const QV_PropertyDescriptor& d, char* out, size_t capacity);

// The reading rule: searches the list for the key and applies the text.
// Answers whether any descriptor matched.
bool applyPropertyText(const QV_PropertyDescriptor* list, int32_t count, const char* key, const char* text);

// Sets every field of the list to its descriptor default (text fields are
// left alone). An object made from a setup line calls this before the line's
// properties are applied, so that values left out as defaults come back as
// defaults; objects made in the editor keep their constructor values.
void applyPropertyDefaults(const QV_PropertyDescriptor* list, int32_t count);
