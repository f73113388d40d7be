// Small fixed-width vectors for the signal paths that run several channels or
// voices side by side. GCC vector extensions: the compiler maps them to SSE2
// on x86-64 (always present there) and to plain scalar code elsewhere, and the
// element-wise operators evaluate exactly as the scalar expressions would, so
// code written the same way stays bit-identical to its scalar form (the build
// keeps -ffp-contract=off, so no fused multiply-add changes the rounding).
// The four-float vectors, which the engine uses too, come from module/QV_Lanes.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "module/QV_Lanes.h"

// The hot loops of the signal paths are built twice: for the AVX instruction
// set (its three-operand forms spare the register copies that two-operand
// SSE2 needs around every multiply) and for plain x86-64; the loader picks
// the one the processor runs. The operations are the same IEEE operations in
// the same order (no contraction into fused multiply-adds), so both give the
// same bits. Whatever they call is built into each of them.
//
// Not under the thread sanitizer: its instrumented resolvers would run while
// the loader relocates the program, before the sanitizer's runtime is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QV_SIMD_CLONES __attribute__((target_clones("avx", "default"), flatten))
#define QV_SIMD_WIDE 1
#else
#define QV_SIMD_CLONES
#endif

namespace QV_Simd {

using f64x2 = double __attribute__((vector_size(16)));

#ifdef QV_SIMD_WIDE
// Four doubles: loops that hold several voices' states run four voices per
// vector where the processor has AVX (haveWide), instead of two.
using f64x4 = double __attribute__((vector_size(32)));
inline bool haveWide() { return __builtin_cpu_supports("avx"); }
#endif

inline f64x2 splat2(double x) { return f64x2{x, x}; }

} // namespace QV_Simd
