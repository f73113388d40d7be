// The component format's parameter object built from one engine parameter
// record, and the numbering of component-format parameter ids shared by the
// processor and the controller:
//   0 .. 99999          published index of an automatable parameter
//   100000 + ParamID    any other engine parameter
//   200000 + 130 x channel + n   MIDI controller n (128 pressure, 129 pitch bend)
//   300000              program change (declared by the controller only)
//   400000              bypass
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "module/params_Info.h"
#include "platform/vst3/QV_Vst3Component.h"

class QV_AudioMan;
class QV_ValueToStringObject;

namespace QV_VST3_Ids {
constexpr uint32_t k_published = 0;
constexpr uint32_t k_plainBase = 100000;
constexpr uint32_t k_midiBase = 200000;
constexpr uint32_t k_midiEnd = 300000;
constexpr uint32_t k_programChange = 300000;
constexpr uint32_t k_bypass = 400000;
constexpr int32_t k_controllersPerChannel = 130;
constexpr int32_t k_midiChannels = 16;
} // namespace QV_VST3_Ids

// Its text is the value as the user reads it (the level applied where that
// differs from the stored number) with two decimals and no unit. It reads
// back that text, any plain number in the same unit, and the text of the
// editor's readout of the parameter (readout, the formatter the built-in skin
// shows it with; null when it has none) with its unit. Anything else is
// refused as a whole, and so is every text for a meter or a text or data
// parameter, which no typed number sets. A value read is held to the
// parameter's range, and a stepped parameter takes the nearest step, as its
// text shows the step the engine applies.
//
// toPlain and toNormalized convert the stored number, which the engine, the
// processor and automation use. The plain value a host edits is in the unit
// of the text instead (toShownPlain, fromShownPlain): a host typing -6 for a
// level stored doubled sets the value whose text reads -6.00, while the
// normalised value stays the stored number's.
class TessikParameter : public qvst3::Parameter
{
public:
    explicit TessikParameter(const params_Info& record, const QV_ValueToStringObject* readout = nullptr);

    const char* isA() const override { return "Parameter"; }

    void toString(qvst3::ParamValue valueNormalized, qvst3::String128 string) const override;
    bool fromString(const qvst3::TChar* string, qvst3::ParamValue& valueNormalized) const override;
    qvst3::ParamValue toPlain(qvst3::ParamValue valueNormalized) const override;
    qvst3::ParamValue toNormalized(qvst3::ParamValue plainValue) const override;
    qvst3::ParamValue toShownPlain(qvst3::ParamValue valueNormalized) const;
    qvst3::ParamValue fromShownPlain(qvst3::ParamValue shownPlain) const;
    virtual bool isAutomatable() const;

    const params_Info& getRecord() const { return record; }
    qvst3::ParamID getId() const { return info.id; }

private:
    // Integer parameters: the engine rounds their values to whole numbers.
    bool isStepped() const;

    params_Info record;
    const QV_ValueToStringObject* readout;
};

// One of the format layer's own parameters (MIDI controllers, program change,
// bypass), whose plain value is the normalised one. Its text is that value
// with two decimals, or "On" and "Off" for a parameter of one step (bypass),
// written without the process locale. It reads back that text, or a plain
// number held to 0..1 (a parameter of one step takes the state its text
// would show); anything else is refused as a whole, as for the engine's
// parameters.
class FormatLayerParameter : public qvst3::Parameter
{
public:
    using qvst3::Parameter::Parameter;

    void toString(qvst3::ParamValue valueNormalized, qvst3::String128 string) const override;
    bool fromString(const qvst3::TChar* string, qvst3::ParamValue& valueNormalized) const override;
};

// The engine's record of a component-format id below 200000, or null when
// the id names no existing parameter. Any thread; it allocates nothing.
const params_Info* engineRecordOf(QV_AudioMan* engine, qvst3::ParamID id);

// The parameter of a component-format id below 200000, built from the
// engine's record with its readout; empty when the id names no existing
// parameter.
std::optional<TessikParameter> makeTessikParameter(QV_AudioMan* engine, qvst3::ParamID id);

// The formatter of the readout the built-in skin shows for the engine's
// parameter record (one instance shared for the process), or null.
const QV_ValueToStringObject* readoutFormatterOf(QV_AudioMan* engine, const params_Info& record);

// Sets the engine parameter of a component-format id below 200000 from a
// normalised value, as a host's change arrives. Hosts send back the values
// they read from the controller, and converting such an echo back to a plain
// value may miss the engine's value by a rounding step, so a value that
// normalises to the current one changes nothing. With now (no process call
// will follow), the value is set without a ramp (qvSetParameterNow), an echo
// included: a ramp left unfinished ends at its target. False when the id
// names no parameter of the engine.
bool applyNormalizedValue(QV_AudioMan* engine, qvst3::ParamID id, qvst3::ParamValue value, bool now);
// The plain value that applying a host's normalised value sets: the engine's
// own when the value is an echo of it (echo true), else the value converted.
float plainValueToSet(QV_AudioMan* engine, const params_Info& record, qvst3::ParamValue value, bool& echo);

// The component-format id of an engine record.
qvst3::ParamID tessikParameterId(const params_Info& record);

// Clears the UTF-16 buffer (capacity units), then copies at most count
// characters of the 8-bit text (stopping at its terminator), always leaving a
// terminator in the buffer.
void copyAsciiToUtf16(qvst3::TChar* buffer, size_t capacity, const char* text, size_t count);
