// Fast exponentials shared by the audio modules: a power of two good to about
// 1e-4 relative, used wherever pitch or decibels become factors on the audio
// thread. The results are bit-exact across machines (plain float arithmetic,
// the floor taken through the 1.5 * 2^23 rounding trick).
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/QV_Simd.h"

namespace QV_STD {

// Largest integer not above x, for |x| < 2^22: x - 0.5 rounded to nearest by
// adding 1.5 * 2^23 as a float and reading the low mantissa bits.
inline int32_t fastFloorToInt(float x)
{
    const float magic = 12582912.0f;
    const float t = (x - 0.5f) + magic;
    return static_cast<int32_t>(std::bit_cast<uint32_t>(t) - std::bit_cast<uint32_t>(magic));
}

// 2^x for -126 <= x < 128: a cubic for the fraction, the integer part added to
// the exponent field. Outside that range the exponent field would wrap, so the
// result saturates at 0 and infinity instead.
inline float fastPow2(float x)
{
    if (!(x > -126.0f)) return 0.0f; // also catches NaN
    if (x >= 128.0f) return std::bit_cast<float>(0x7f800000u);
    const int32_t i = fastFloorToInt(x);
    const float f = x - static_cast<float>(i);
    const float p = ((0.079440236f * f + 0.22449434f) * f + 0.69606566f) * f + 1.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(p) + (static_cast<uint32_t>(i) << 23);
    return std::bit_cast<float>(bits);
}

// Note number N to hertz: 110 * 2^((N - 69) / 12).
inline float fastNoteToHz(float note) { return 110.0f * fastPow2((note - 69.0f) * 0.0833333358f); }

// fastPow2 and fastNoteToHz of four values at once, each lane bit for bit the
// scalar result.
inline QV_Simd::f32x4 fastPow2x4(QV_Simd::f32x4 x)
{
    using QV_Simd::f32x4;
    using QV_Simd::i32x4;
    using QV_Simd::u32x4;
    const f32x4 magic = QV_Simd::splat4(12582912.0f);
    const f32x4 t = (x - 0.5f) + magic;
    // Integer parts in unsigned arithmetic, which wraps as the scalar form's does.
    const u32x4 iu = reinterpret_cast<u32x4>(t) - reinterpret_cast<u32x4>(magic);
    const f32x4 f = x - __builtin_convertvector(reinterpret_cast<i32x4>(iu), f32x4);
    const f32x4 p = ((0.079440236f * f + 0.22449434f) * f + 0.69606566f) * f + 1.0f;
    const i32x4 bits = reinterpret_cast<i32x4>(reinterpret_cast<u32x4>(p) + (iu << 23));
    const i32x4 inRange = x > -126.0f; // also false for NaN
    const i32x4 high = x >= 128.0f;
    const i32x4 infinity = QV_Simd::i32x4{0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
    return reinterpret_cast<f32x4>(inRange & ((high & infinity) | (~high & bits)));
}

inline QV_Simd::f32x4 fastNoteToHzx4(QV_Simd::f32x4 note)
{
    return 110.0f * fastPow2x4((note - 69.0f) * 0.0833333358f);
}

// Decibels to a linear factor, about 2^(0.16562499 * dB). The factor is a little
// below log2(10)/20 on purpose: stored settings were tuned against it.
// Below -120 dB (and for NaN) the result is 0.
float fastDbToGain(float dB);

} // namespace QV_STD
