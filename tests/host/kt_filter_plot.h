// The KT filter's curve as its editor reads it: the plot parameter's block of
// magnitudes (64 points from 20 Hz to 20 kHz).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/QV_AudioMan.h"
#include "module/params_Info.h"

namespace kt_test {

inline std::vector<float> filterCurve(QV_AudioMan* engine)
{
    const params_Info* plot = engine->findParameter("VCF1", "Plot");
    if (!plot) return {};
    const auto* block = static_cast<const int32_t*>(engine->getModuleParameterData(plot->ParamID));
    if (!block || block[1] <= 0) return {};
    const float* values = reinterpret_cast<const float*>(block + 2);
    return std::vector<float>(values, values + block[1]);
}

} // namespace kt_test
