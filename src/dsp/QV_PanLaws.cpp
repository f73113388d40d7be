/*
 * Implements the five pan laws behind a mode-indexed table, with gains() holding the mode in range
 * before dispatch. Each law derives a and b from p through clamp01 and writes square-root gains
 * into the four-float matrix.
 */
#include "dsp/QV_PanLaws.h"

#include <cmath>

// The order must match names and the k_ index enum, because gains() indexes this table directly by
// the mode value.
const QV_PanLaw::Function QV_PanLaw::table[QV_PanLaw::kCount] = {
    &QV_PanLaw::balanceLR, &QV_PanLaw::panLR, &QV_PanLaw::balanceRL, &QV_PanLaw::panRL, &QV_PanLaw::panMono,
};

const char QV_PanLaw::names[QV_PanLaw::kCount][32] = {"Bal L-R", "Pan L-R", "Bal R-L", "Pan R-L", "Pan Mono"};

// Example: x = 1.5 gives (1.5 + 1 - 0.5) / 2 = 1, x = -0.5 gives 0, and x = 0.3 gives 0.3.
float QV_PanLaw::clamp01(float x) { return (std::fabs(x) + 1.0f - std::fabs(x - 1.0f)) * 0.5f; }

void QV_PanLaw::gains(int32_t mode, float p, float* out)
{
    if (mode < 0)
        mode = 0;
    else if (mode >= kCount)
        mode = kCount - 1;
    table[mode](p, out);
}

void QV_PanLaw::balanceLR(float p, float* g)
{
    // At p = 0 both a and b are 1, so both gains are 1. At p = 0.5, a = 0.5, which gives a left
    // gain of about 0.707 while the right gain stays at 1.
    const float a = clamp01(1.0f - p), b = clamp01(1.0f + p);
    g[k_LL] = std::sqrt(a);
    g[k_LR] = 0.0f;
    g[k_RL] = 0.0f;
    g[k_RR] = std::sqrt(b);
}

void QV_PanLaw::panLR(float p, float* g)
{
    // The squares of sqrt(a) and sqrt(1 - a) sum to one, so a channel's total power is kept. At p
    // = 0, LR and RL are 0.
    const float a = clamp01(1.0f - p), b = clamp01(1.0f + p);
    g[k_LL] = std::sqrt(a);
    g[k_LR] = std::sqrt(1.0f - a);
    g[k_RL] = std::sqrt(1.0f - b);
    g[k_RR] = std::sqrt(b);
}

void QV_PanLaw::balanceRL(float p, float* g)
{
    const float a = clamp01(1.0f - p), b = clamp01(1.0f + p);
    g[k_LL] = 0.0f;
    g[k_LR] = std::sqrt(b);
    g[k_RL] = std::sqrt(a);
    g[k_RR] = 0.0f;
}

void QV_PanLaw::panRL(float p, float* g)
{
    const float a = clamp01(1.0f - p), b = clamp01(1.0f + p);
    g[k_LL] = std::sqrt(1.0f - b);
    g[k_LR] = std::sqrt(b);
    g[k_RL] = std::sqrt(a);
    g[k_RR] = std::sqrt(1.0f - a);
}

void QV_PanLaw::panMono(float p, float* g)
{
    const float a = clamp01(1.0f - p), b = clamp01(1.0f + p);
    g[k_LL] = std::sqrt(a);
    g[k_LR] = std::sqrt(b);
    g[k_RL] = std::sqrt(a);
    g[k_RR] = std::sqrt(b);
}
