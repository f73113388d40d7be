// Pan laws shared by the channel merge and the state-variable filter.
//
// A pan law turns one pan value p (-1 full left .. +1 full right) into the
// four gains of a 2 x 2 stereo matrix, in the order left-to-left,
// left-to-right, right-to-left, right-to-right. An output channel is the sum
// of each input channel times its gain to that output:
//   left out  = left in * LL + right in * RL
//   right out = left in * LR + right in * RR
// With a = clamp(1 - p, 0, 1) and b = clamp(1 + p, 0, 1):
//   0 "Bal L-R"   sqrt(a)      0            0            sqrt(b)
//   1 "Pan L-R"   sqrt(a)      sqrt(1 - a)  sqrt(1 - b)  sqrt(b)
//   2 "Bal R-L"   0            sqrt(b)      sqrt(a)      0
//   3 "Pan R-L"   sqrt(1 - b)  sqrt(b)      sqrt(a)      sqrt(1 - a)
//   4 "Pan Mono"  sqrt(a)      sqrt(b)      sqrt(a)      sqrt(b)
// The table is indexed by a pan-mode parameter whose value names are
// QV_PanLaw::names in the same order.
#pragma once

#include <cstdint>

struct QV_PanLaw
{
    static constexpr int32_t kCount = 5;

    // Index of each law (the value of a pan-mode parameter).
    enum : int32_t {
        k_balanceLR = 0,
        k_panLR = 1,
        k_balanceRL = 2,
        k_panRL = 3,
        k_panMono = 4,
    };

    // Positions of the gains in the four-float result.
    enum : int32_t {
        k_LL = 0,
        k_LR = 1,
        k_RL = 2,
        k_RR = 3,
    };

    // Writes the four gains LL, LR, RL, RR for pan p into gains[0..3].
    using Function = void (*)(float p, float* gains);

    // The five laws, by index.
    static const Function table[kCount];

    // Value names of a pan-mode parameter (32-character fields).
    static const char names[kCount][32];

    // Runs law `mode` for pan p. A mode outside 0..4 (a value written past
    // the parameter's range) is held at the nearest law.
    static void gains(int32_t mode, float p, float* out);

    // clamp(x, 0, 1) computed as (|x| + 1 - |x - 1|) / 2.
    static float clamp01(float x);

    static void balanceLR(float p, float* g);
    static void panLR(float p, float* g);
    static void balanceRL(float p, float* g);
    static void panRL(float p, float* g);
    static void panMono(float p, float* g);
};
