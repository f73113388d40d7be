// Helpers shared by the parameter manager's source files (not part of its
// interface): relaxed atomic access to values and flag words that other
// threads read, and the rounding rules of integer parameters.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "module/params_Info.h"

namespace QV_ParaManDetail {

// Values, slot targets, meter storage and usage words are read by the
// editor's thread while the audio thread writes them: every such access in
// the manager is a relaxed atomic one.
inline float loadF(const float* p)
{
    return std::atomic_ref<float>(*const_cast<float*>(p)).load(std::memory_order_relaxed);
}
inline void storeF(float* p, float v) { std::atomic_ref<float>(*p).store(v, std::memory_order_relaxed); }
inline int32_t loadI(const int32_t* p)
{
    return std::atomic_ref<int32_t>(*const_cast<int32_t*>(p)).load(std::memory_order_relaxed);
}
inline void storeI(int32_t* p, int32_t v) { std::atomic_ref<int32_t>(*p).store(v, std::memory_order_relaxed); }
inline void orU(uint32_t* p, uint32_t bits) { std::atomic_ref<uint32_t>(*p).fetch_or(bits, std::memory_order_relaxed); }
inline void andU(uint32_t* p, uint32_t bits)
{
    std::atomic_ref<uint32_t>(*p).fetch_and(bits, std::memory_order_relaxed);
}
inline void storeU(uint32_t* p, uint32_t v) { std::atomic_ref<uint32_t>(*p).store(v, std::memory_order_relaxed); }

constexpr uint32_t k_oneBits = 0x3F800000u; // 1.0f: the usage words carry their bits in the mantissa

// floor(value + 0.5) as a 32-bit integer, saturating instead of overflowing.
inline int32_t roundToInt(float value)
{
    if (std::isnan(value)) return 0;
    double r = std::floor(static_cast<double>(value) + 0.5);
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

inline float roundedF(float value) { return static_cast<float>(std::floor(static_cast<double>(value) + 0.5)); }

inline int32_t truncToInt(float value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

inline void copyText(char* target, const char* text, size_t capacity)
{
    if (capacity == 0) return;
    size_t n = text ? strnlen(text, capacity - 1) : 0;
    if (n) std::memcpy(target, text, n);
    target[n] = 0;
}

// Records of the manager's own parameters (built once, shared by every
// manager of the process).
const params_Info* coreTable();
const params_Info* axisTable();
const params_Info* xyTemplates();
const params_Info* usageTable();
const params_Info* matrixTemplates();

} // namespace QV_ParaManDetail
