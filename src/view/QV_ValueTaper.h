// The taper mapping between a control's linear position and a parameter's
// value. A taper s puts the value min + s (max - min) at the middle of the
// control's travel; 0.5 is linear. A negative taper bends both halves
// symmetrically around the middle.
#pragma once

#include <cstdint>

struct params_Info;

enum : int32_t {
    // Control position (in the parameter's range) to parameter value.
    k_taperToValue = 0,
    // Parameter value to control position.
    k_taperToPosition = 1,
};

// Maps value through the parameter's taper in the given direction. Integer
// and parameter-reference kinds round to whole numbers (halves up); every
// result is rounded to two decimals away from zero. A range of zero width
// gives min. The ends of the range map to themselves and the result is
// always finite. Without a record the value comes back unchanged.
float qvMapTaper(const params_Info* info, int32_t direction, float value);

// Two-decimal rounding away from zero: sign(h) floor(|h| 100 + 0.5) / 100.
double qvRoundTwoDecimals(double h);
