/*
 * Implements parameter values. A taper maps between real and normalised values, and the parameter
 * stores only the normalised value, atomically, deriving its real, bool, integer and float views
 * from it. Each set notifies the listener. The manager owns parameters in insertion order and
 * finds them by a linear id search, and the packet dispatcher keeps one field per parameter id.
 */
#include "platform/aax/QV_AaxParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qaax {

double LinearTaper::normalize(double real) const
{
    // An empty range and non-finite input both give 0. Example: lo 20, hi 20000, real 10010 gives
    // 9990 / 19980 = 0.5.
    if (!(hi != lo) || !std::isfinite(real)) return 0.0;
    return std::clamp((real - lo) / (hi - lo), 0.0, 1.0);
}

double LinearTaper::denormalize(double normalized) const
{
    // NaN and both infinities become 0, which is the minimum, not the nearer end.
    if (!std::isfinite(normalized)) normalized = 0.0;
    return lo + (hi - lo) * std::clamp(normalized, 0.0, 1.0);
}

std::string NumberDisplay::toText(double real) const
{
    char text[64];
    // Integers round half away from zero, so 2.5 prints 3; decimals are held to 0..9, so -1 prints
    // no decimals.
    if (integer)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(std::lround(real)));
    else
        std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 9), real);
    std::string out(text);
    if (space) out += ' ';
    return out;
}

Parameter::Parameter(std::string id, std::string name, ValueKind kind, double defaultReal, std::unique_ptr<Taper> taper,
                     std::unique_ptr<DisplayDelegate> display, bool automatable)
    : id_(std::move(id)), name_(std::move(name)), kind_(kind), taper_(std::move(taper)), display_(std::move(display)),
      automatable_(automatable)
{
    // Without a taper the parameter spans 0..1 linearly.
    if (!taper_) taper_ = std::make_unique<LinearTaper>(0.0, 1.0);
    // Non-float kinds round the default before normalising, the same rule setRealValue uses: an
    // Int32 default of 2.6 on 0..10 stores 0.3.
    defaultNormalized_ = taper_->normalize(kind_ == ValueKind::Float ? defaultReal : std::round(defaultReal));
    normalized_.store(defaultNormalized_);
}

void Parameter::setNormalizedValue(double normalized)
{
    // The listener hears every set, even one that leaves the value unchanged.
    if (!std::isfinite(normalized)) normalized = 0.0;
    normalized_.store(std::clamp(normalized, 0.0, 1.0));
    if (listener_) listener_->parameterValueChanged(*this);
}

double Parameter::realValue() const
{
    const double v = taper_->denormalize(normalized_.load());
    // Non-float values round after denormalising: an Int32 on 0..10 at 0.27 reads 3.
    return kind_ == ValueKind::Float ? v : std::round(v);
}

void Parameter::setRealValue(double real)
{
    setNormalizedValue(taper_->normalize(kind_ == ValueKind::Float ? real : std::round(real)));
}

int32_t Parameter::valueAsInt32() const
{
    const double v = realValue();
    // The negated comparisons send NaN to INT32_MIN; other out-of-range values saturate before the
    // truncating cast.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

Parameter* ParameterManager::add(std::unique_ptr<Parameter> parameter)
{
    if (!parameter) return nullptr;
    // Ids are not checked for duplicates; find returns the first one added.
    list.push_back(std::move(parameter));
    return list.back().get();
}

Parameter* ParameterManager::at(int32_t position) const
{
    if (position < 0 || position >= count()) return nullptr;
    return list[static_cast<size_t>(position)].get();
}

Parameter* ParameterManager::find(const char* id) const
{
    if (!id) return nullptr;
    for (const auto& p : list)
        if (p->id() == id) return p.get();
    return nullptr;
}

void PacketDispatcher::registerPacket(const std::string& parameterId, int32_t field)
{
    // Registering an id again replaces its field, so each id has at most one entry.
    for (auto& e : entries)
        if (e.first == parameterId) {
            e.second = field;
            return;
        }
    entries.emplace_back(parameterId, field);
}

int32_t PacketDispatcher::fieldOf(const std::string& parameterId) const
{
    for (const auto& e : entries)
        if (e.first == parameterId) return e.second;
    return -1;
}

} // namespace qaax
