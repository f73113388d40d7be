#include "view/QV_ValueTaper.h"

#include <cmath>

#include "module/params_Info.h"

namespace {

// One half of the taper curve on [0, 1] with bend f = 1 - 1/q.
// q == 0 is the limit f -> -infinity: everything short of the top end falls
// to 0. The ends 0 and 1 are fixed points for every bend (the plain formula
// is 0/0 at 0 when f is 0).
double bend(double g, double q)
{
    if (g == 0.0 || g == 1.0) return g;
    if (q == 0.0) return 0.0;
    const double f = 1.0 - 1.0 / q;
    const double d = f * (g - 1.0) + g;
    if (d == 0.0) return g;
    const double r = g / d;
    return std::isfinite(r) ? r : g;
}

} // namespace

double qvRoundTwoDecimals(double h)
{
    const double m = std::floor(std::fabs(h) * 100.0 + 0.5) / 100.0;
    return h < 0.0 ? -m : m;
}

float qvMapTaper(const params_Info* info, int32_t direction, float value)
{
    if (!info) return value;
    const double lo = info->minValue;
    const double hi = info->maxValue;
    double h = lo;
    if (hi != lo && std::isfinite(value)) {
        double e = (static_cast<double>(value) - lo) / (hi - lo);
        const double s = info->aux;
        // A taper beyond +-1 has no meaning on a unit range and would put a
        // pole inside it; it bends as far as 1 does.
        const double a = std::fmin(std::fabs(s), 1.0);
        const double q = direction == k_taperToValue ? a : 1.0 - a;
        if (!(s < 0.0)) {
            e = bend(e, q);
        } else if (e > 0.5) {
            e = bend(2.0 * e - 1.0, q) / 2.0 + 0.5;
        } else {
            e = (1.0 - bend(1.0 - 2.0 * e, q)) / 2.0;
        }
        h = lo + (hi - lo) * e;
        if (!std::isfinite(h)) h = value;
    }
    const int32_t kind = paramKind(info->type);
    if (kind == k_int || kind == k_paramRef) h = std::floor(h + 0.5);
    return static_cast<float>(qvRoundTwoDecimals(h));
}
