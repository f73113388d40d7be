// Value formatters: turn a parameter value into the short text an editor shows
// next to a control ("2.50kHz", "35 : 65", "On"), and read such a text back.
// Each formatter is a named tree node; the editor registers one instance of
// each kind under its name and a control names the formatter it uses.
// Formatters keep no state: they read the parameter's record and the value and
// write a terminated text, or read a text and give the value it names.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/QV_Tree.h"
#include "params/QV_ViewManLink.h"

struct params_Info;
struct QV_ModuleEntry;

// What a formatter asks of the editor that calls it (the view manager): the
// control with the keyboard focus (its fine-display flag selects more
// decimals) and, through the editor interface, the records a parameter
// reference points to.
class QV_ValueFormatContext
{
public:
    virtual QV_FocusControl* getFocusControl() = 0;
    // The record of parameter `index`, or null.
    virtual const params_Info* getParameterInfo(int32_t index) = 0;
    // The record of module `moduleIndex`, or null.
    virtual const QV_ModuleEntry* getModuleInfo(int32_t moduleIndex) = 0;

protected:
    ~QV_ValueFormatContext() = default;
};

class QV_ValueToStringObject : public QV_Tree
{
public:
    static constexpr int32_t k_nameCapacity = 32;

    // Without a name the formatter is called "noSetATValueToStringObject".
    explicit QV_ValueToStringObject(const char* name = nullptr);

    const char* getName() const override;
    // Depth first: this node, its children, its later siblings; exact name.
    QV_ValueToStringObject* findByName(const char* name) override;
    virtual bool isValueToStringObject() const { return true; }
    // Writes the text of *value for the parameter `info` into text (at most
    // capacity bytes with the terminator). Without a record, a value or a
    // buffer nothing is written. context may be null: then no control has
    // the focus and parameter references cannot be looked up.
    virtual void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                               size_t capacity);
    // Reads a text this formatter writes for the parameter `info` (the unit
    // and its prefix written as here, in any letter case, with or without
    // spaces around the number) and gives the stored value it names, not yet
    // held to the parameter's range. False for any other text, including a
    // plain number where this formatter writes a unit, a foreign unit,
    // trailing characters and numbers that are not finite. The base reads
    // the generic texts: a plain number for integers and floats.
    virtual bool readValue(const params_Info* info, const char* text, double* value) const;

protected:
    // The base formatting of every kind.
    void formatGeneric(QV_ValueFormatContext* context, const params_Info* info, float v, char* text, size_t capacity);
    static bool isFine(QV_ValueFormatContext* context);

private:
    char name[k_nameCapacity];
};

class QV_RatioValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_RatioValueToStringObject(const char* name = "ratio") : QV_ValueToStringObject(name) {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
};

class QV_HertzValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_HertzValueToStringObject(const char* name = "hertz") : QV_ValueToStringObject(name) {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
};

// A pitch in semitones above 55 Hz (the equaliser bands' and the followers'
// frequency scale) shown in hertz as the "hertz" formatter shows them. Other
// pitch scales name how far their 0 lies from that one (shift, in semitones)
// and the highest shifted pitch their modules reach (top).
class QV_PitchHertzValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_PitchHertzValueToStringObject(const char* name = "pitchhz", double shiftBy = 0.0,
                                              double highest = HUGE_VAL)
        : QV_ValueToStringObject(name), shift(shiftBy), top(highest)
    {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;

private:
    double shift;
    double top;
};

// A signed amount shown as factor times the value with its unit and sign
// ("+12.0st"): modulation depths, where the sign says which way they move.
class QV_SignedUnitValueToStringObject : public QV_ValueToStringObject
{
public:
    static constexpr int32_t k_unitCapacity = 8;

    QV_SignedUnitValueToStringObject(const char* name, double factor, const char* unit);
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;

private:
    double factor;
    char unit[k_unitCapacity];
};

class QV_MsecValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_MsecValueToStringObject(const char* name = "msec") : QV_ValueToStringObject(name) {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
};

// An envelope stage's time: the value v (0..100) sets 8 ((v + offset) / 100)^3
// seconds plus a floor, shown as the "msec" formatter shows milliseconds.
class QV_EnvelopeTimeValueToStringObject : public QV_ValueToStringObject
{
public:
    QV_EnvelopeTimeValueToStringObject(const char* name, float offset, float floorSeconds)
        : QV_ValueToStringObject(name), offset(offset), floorSeconds(floorSeconds)
    {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;

private:
    float offset;
    float floorSeconds;
};

class QV_PercentValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_PercentValueToStringObject(const char* name = "percent") : QV_ValueToStringObject(name) {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
};

class QV_MixValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_MixValueToStringObject(const char* name = "mix") : QV_ValueToStringObject(name) {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
};

class QV_BalanceValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_BalanceValueToStringObject(const char* name = "balance") : QV_ValueToStringObject(name) {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
};

class QV_DBValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_DBValueToStringObject(const char* name = "dbval") : QV_ValueToStringObject(name) {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
};

class QV_IpsValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_IpsValueToStringObject(const char* name = "ips") : QV_ValueToStringObject(name) {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
};

// Integer parameters show the on text when above 0, else the off text.
class QV_BtnValueToStringObject : public QV_ValueToStringObject
{
public:
    static constexpr int32_t k_textCapacity = 32;

    QV_BtnValueToStringObject(const char* name, const char* offText, const char* onText);
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
    const char* getOffText() const { return offText; }
    const char* getOnText() const { return onText; }

private:
    char offText[k_textCapacity];
    char onText[k_textCapacity];
};

// Writes the empty text for every kind, and reads none.
class QV_EmptyValueToStringObject : public QV_ValueToStringObject
{
public:
    explicit QV_EmptyValueToStringObject(const char* name = "empty") : QV_ValueToStringObject(name) {}
    void valueToString(QV_ValueFormatContext* context, const params_Info* info, const float* value, char* text,
                       size_t capacity) override;
    bool readValue(const params_Info* info, const char* text, double* value) const override;
};

// Reads a plain decimal number (an optional sign, digits with an optional
// point), with spaces around it and nothing else, independent of the process
// locale. False for anything else, an empty text and numbers that are not
// finite.
bool qvReadPlainNumber(const char* text, double* value);

// The formatters every editor offers, in the order it registers them. Each
// call of qvNewStandardFormatter makes a new instance (index below
// qvStandardFormatterCount, else null) for the caller to own.
int32_t qvStandardFormatterCount();
QV_ValueToStringObject* qvNewStandardFormatter(int32_t index);
// One shared instance of the standard formatter of that name, made on first
// use and kept for the process, or null. Formatters keep no state, so any
// thread may use it.
QV_ValueToStringObject* qvStandardFormatter(const char* name);
