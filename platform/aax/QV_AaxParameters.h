// Host parameters of an effect: typed values over a taper (real value <->
// normalised 0..1), a display delegate that writes the value as text, and
// the manager that holds an effect's parameters in the order they were added.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/aax/QV_AaxTypes.h"

namespace qaax {

// Maps a real value to 0..1 and back.
class Taper
{
public:
    virtual ~Taper() = default;
    virtual double normalize(double real) const = 0;
    virtual double denormalize(double normalized) const = 0;
};

// Straight line from minimum (0) to maximum (1); values outside are clamped.
// An empty range maps everything to the minimum.
class LinearTaper : public Taper
{
public:
    LinearTaper(double minValue, double maxValue) : lo(minValue), hi(maxValue) {}
    double normalize(double real) const override;
    double denormalize(double normalized) const override;

private:
    double lo, hi;
};

// Off below one half, on from one half.
class TwoStateTaper : public Taper
{
public:
    double normalize(double real) const override { return real >= 0.5 ? 1.0 : 0.0; }
    double denormalize(double normalized) const override { return normalized >= 0.5 ? 1.0 : 0.0; }
};

// Writes a real value as the text the host shows.
class DisplayDelegate
{
public:
    virtual ~DisplayDelegate() = default;
    virtual std::string toText(double real) const = 0;
};

// A number with a fixed count of decimals; integers print without them.
class NumberDisplay : public DisplayDelegate
{
public:
    NumberDisplay(bool integer, int32_t decimals, bool spaceBeforeUnit)
        : integer(integer), decimals(decimals), space(spaceBeforeUnit)
    {}
    std::string toText(double real) const override;

private:
    bool integer;
    int32_t decimals;
    bool space;
};

// One text for off, one for on.
class TwoStateDisplay : public DisplayDelegate
{
public:
    TwoStateDisplay(std::string offText, std::string onText) : off(std::move(offText)), on(std::move(onText)) {}
    std::string toText(double real) const override { return real >= 0.5 ? on : off; }

private:
    std::string off, on;
};

enum class ValueKind { Boolean, Int32, Float };
enum class StepKind { Continuous, Discrete };

class Parameter;

// What a parameter tells about itself as its value changes (the host
// listens; set by the effect-parameters object).
class ParameterListener
{
public:
    virtual ~ParameterListener() = default;
    virtual void parameterValueChanged(const Parameter& parameter) = 0;
};

class Parameter
{
public:
    Parameter(std::string id, std::string name, ValueKind kind, double defaultReal, std::unique_ptr<Taper> taper,
              std::unique_ptr<DisplayDelegate> display, bool automatable);

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    ValueKind kind() const { return kind_; }
    bool automatable() const { return automatable_; }
    double defaultNormalized() const { return defaultNormalized_; }

    int32_t numberOfSteps() const { return steps_; }
    void setNumberOfSteps(int32_t steps) { steps_ = steps; }
    StepKind stepKind() const { return stepKind_; }
    void setStepKind(StepKind k) { stepKind_ = k; }

    // The value; safe to read and write from any thread.
    double normalizedValue() const { return normalized_.load(); }
    // Clamped to 0..1; tells the listener.
    void setNormalizedValue(double normalized);
    double realValue() const;
    // Through the taper (integers to the nearest integer first); tells the listener.
    void setRealValue(double real);
    bool valueAsBool() const { return realValue() >= 0.5; }
    int32_t valueAsInt32() const;
    float valueAsFloat() const { return static_cast<float>(realValue()); }
    std::string valueText() const { return display_ ? display_->toText(realValue()) : std::string(); }

    const Taper& taper() const { return *taper_; }
    void setListener(ParameterListener* listener) { listener_ = listener; }

private:
    std::string id_, name_;
    ValueKind kind_;
    std::unique_ptr<Taper> taper_;
    std::unique_ptr<DisplayDelegate> display_;
    bool automatable_;
    double defaultNormalized_;
    int32_t steps_ = 0;
    StepKind stepKind_ = StepKind::Continuous;
    std::atomic<double> normalized_{0.0};
    ParameterListener* listener_ = nullptr;
};

class ParameterManager
{
public:
    // Takes the parameter; its position is the count before the call.
    Parameter* add(std::unique_ptr<Parameter> parameter);
    int32_t count() const { return static_cast<int32_t>(list.size()); }
    Parameter* at(int32_t position) const;
    // The parameter whose id equals the text, or null (null text: null).
    Parameter* find(const char* id) const;
    void removeAll() { list.clear(); }

private:
    std::vector<std::unique_ptr<Parameter>> list;
};

// Which parameter's value goes, as a packet, to which context field.
class PacketDispatcher
{
public:
    void registerPacket(const std::string& parameterId, int32_t field);
    // The field of a parameter id, or -1.
    int32_t fieldOf(const std::string& parameterId) const;
    void clear() { entries.clear(); }

private:
    std::vector<std::pair<std::string, int32_t>> entries;
};

} // namespace qaax
