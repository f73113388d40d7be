// Four-float vectors for the loops of the engine and the audio modules (GCC
// vector extensions: SSE2 on x86-64, plain scalar code elsewhere). The
// element-wise operators evaluate exactly as the scalar expressions would,
// so a loop written the same way gives the same bits. dsp/QV_Simd.h adds the
// modules' wider types.
#pragma once

#include <cstdint>
#include <cstring>

// Loops of the engine built twice, for AVX and for plain x86-64 (the loader
// picks one), as dsp/QV_Simd.h's QV_SIMD_CLONES does for the modules, but
// without inlining what they call: the same IEEE operations in the same
// order, so the same bits, with AVX's three-operand forms sparing the
// register copies. Not under the thread sanitizer (see QV_SIMD_CLONES).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QV_LOOP_CLONES __attribute__((target_clones("avx", "default")))
#else
#define QV_LOOP_CLONES
#endif

namespace QV_Simd {

using f32x4 = float __attribute__((vector_size(16)));
using i32x4 = int32_t __attribute__((vector_size(16)));
using u32x4 = uint32_t __attribute__((vector_size(16)));

inline f32x4 splat4(float x) { return f32x4{x, x, x, x}; }

inline f32x4 load4(const float* p)
{
    f32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, f32x4 v) { std::memcpy(p, &v, sizeof v); }
inline f32x4 abs4(f32x4 v) { return reinterpret_cast<f32x4>(reinterpret_cast<i32x4>(v) & 0x7fffffff); }

// Four vectors turned by a quarter: lane k of row i becomes lane i of row k
// (four values that stepped frame by frame as lanes of one vector, lined up
// by frame).
inline void transpose4(f32x4& a, f32x4& b, f32x4& c, f32x4& d)
{
    const f32x4 ab0 = __builtin_shuffle(a, b, i32x4{0, 4, 1, 5});
    const f32x4 cd0 = __builtin_shuffle(c, d, i32x4{0, 4, 1, 5});
    const f32x4 ab1 = __builtin_shuffle(a, b, i32x4{2, 6, 3, 7});
    const f32x4 cd1 = __builtin_shuffle(c, d, i32x4{2, 6, 3, 7});
    a = __builtin_shuffle(ab0, cd0, i32x4{0, 1, 4, 5});
    b = __builtin_shuffle(ab0, cd0, i32x4{2, 3, 6, 7});
    c = __builtin_shuffle(ab1, cd1, i32x4{0, 1, 4, 5});
    d = __builtin_shuffle(ab1, cd1, i32x4{2, 3, 6, 7});
}

} // namespace QV_Simd
