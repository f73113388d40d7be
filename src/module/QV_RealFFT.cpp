/*
 * Computes a real-input FFT of a power-of-two length and its inverse, using a bit-reversal table,
 * per-pass cosine tables and one work buffer built in the constructor. forward reads the input
 * through the bit-reversal table, runs the first three passes inline and then forwardPass for each
 * larger size, alternating between the caller's output and the work buffer. inverse runs those
 * passes backwards with inversePass and scatters the last stage through the bit-reversal table.
 * The inverse doubles at every pass, so it returns the input times the length. Both share
 * workBuffer, so two calls on one object must not overlap.
 */
#include "module/QV_RealFFT.h"

#include <cmath>
#include <stdexcept>
#include <utility>

QV_RealFFT::QV_RealFFT(int32_t n) : length(n)
{
    // n & (n - 1) clears the lowest set bit, leaving 0 only for a single bit: 8 & 7 is 0, but 12 &
    // 11 is 8.
    if (n < 1 || (n & (n - 1)) != 0) throw std::invalid_argument("QV_RealFFT: length must be a power of two");

    // Rounded log2 of n; the +0.5 before floor keeps a result such as 9.9999999 from truncating to
    // 9 for n = 1024.
    bits = static_cast<int32_t>(std::floor(std::log(static_cast<double>(n)) / std::log(2.0) + 0.5));

    // Bit reversal built incrementally: a "reversed increment" of the running
    // value for each next index.
    bitReversal.assign(static_cast<size_t>(n), 0);
    int32_t value = 0;
    for (int32_t i = 1; i < n; ++i) {
        // Reversed increment: add one at the top bit and carry downward. For n = 8, rev[1] = 4;
        // then 4 loses its top bit and gains 2, so rev[2] = 2; then rev[3] = 6.
        int32_t d = n >> 1;
        value ^= d;
        while ((value & d) == 0) {
            d >>= 1;
            value ^= d;
        }
        bitReversal[static_cast<size_t>(i)] = value;
    }

    if (bits > 3) {
        const float pi = 4.0f * std::atan(1.0f);
        // Tables for passes 3..bits-1 lie back to back: pass p has 2^(p-1) cosines starting at
        // 2^(p-1) - 4, so the sizes 4, 8, ... add up to n/2 - 4. For n = 32, pass 3 uses 0..3 and
        // pass 4 uses 4..11.
        cosineTables.assign(static_cast<size_t>(n / 2 - 4), 0.0f);
        for (int32_t p = 3; p < bits; ++p) {
            const int32_t count = 1 << (p - 1);
            float* table = cosineTables.data() + (count - 4);
            // Entry i is cos(i*pi/2^p), a quarter circle in 2^(p-1) steps; the passes read the
            // sine of the same angle as table[h - i].
            const double step = static_cast<double>(pi) / static_cast<double>(1 << p);
            for (int32_t i = 0; i < count; ++i) table[i] = static_cast<float>(std::cos(static_cast<double>(i) * step));
        }
    }
    // Lengths up to 4 are done without passes in forward and inverse, so they need no work buffer.
    if (bits > 2) workBuffer.assign(static_cast<size_t>(n), 0.0f);
}

QV_RealFFT::~QV_RealFFT() = default;

// One butterfly pass p >= 3 of the forward transform (n = 2^p, groups of 2n).
void QV_RealFFT::forwardPass(float* D, const float* S, int32_t p) const
{
    // Each group of 2n values merges two transforms of length n: positions 0 and n become sum and
    // difference, h and n+h pass through, and each pair i, n-i takes the second half rotated by
    // angle i.
    const int32_t n = 1 << p;
    const int32_t h = n >> 1;
    const float* table = getCosineTable(p);
    for (int32_t g = 0; g < length; g += 2 * n) {
        D[g] = S[g] + S[g + n];
        D[g + n] = S[g] - S[g + n];
        D[g + h] = S[g + h];
        D[g + n + h] = S[g + n + h];
        for (int32_t i = 1; i < h; ++i) {
            const float c = table[i];
            const float s = table[h - i];
            float v = S[g + n + i] * c - S[g + n + h + i] * s;
            D[g + i] = S[g + i] + v;
            D[g + n - i] = S[g + i] - v;
            v = S[g + n + i] * s + S[g + n + h + i] * c;
            D[g + n + i] = v + S[g + h + i];
            D[g + 2 * n - i] = v - S[g + h + i];
        }
    }
}

// Undoes forwardPass(p), doubling the values.
void QV_RealFFT::inversePass(float* D, const float* S, int32_t p) const
{
    const int32_t n = 1 << p;
    const int32_t h = n >> 1;
    const float* table = getCosineTable(p);
    for (int32_t g = 0; g < length; g += 2 * n) {
        D[g] = S[g] + S[g + n];
        D[g + n] = S[g] - S[g + n];
        D[g + h] = 2.0f * S[g + h];
        D[g + n + h] = 2.0f * S[g + n + h];
        for (int32_t i = 1; i < h; ++i) {
            const float c = table[i];
            const float s = table[h - i];
            D[g + i] = S[g + i] + S[g + n - i];
            D[g + h + i] = S[g + n + i] - S[g + 2 * n - i];
            const float vr = S[g + i] - S[g + n - i];
            const float vi = S[g + n + i] + S[g + 2 * n - i];
            D[g + n + i] = vr * c + vi * s;
            D[g + n + h + i] = vi * c - vr * s;
        }
    }
}

void QV_RealFFT::forward(float* out, const float* x)
{
    switch (bits) {
    case 0: out[0] = x[0]; return;
    case 1:
        out[0] = x[0] + x[1];
        out[1] = x[0] - x[1];
        return;
    case 2: {
        const float a = x[0] + x[2];
        const float b = x[1] + x[3];
        out[0] = a + b;
        out[1] = x[0] - x[2];
        out[2] = a - b;
        out[3] = x[1] - x[3];
        return;
    }
    default: break;
    }

    // Passes alternate between the output and the work buffer; the starting
    // buffer is chosen by the parity of the pass count so the last pass lands
    // in the output.
    float* A = (bits & 1) ? workBuffer.data() : out;
    float* B = (bits & 1) ? out : workBuffer.data();
    const int32_t* rev = bitReversal.data();

    // First and second pass together.
    for (int32_t g = 0; g < length; g += 4) {
        // Reading x through rev puts the input in bit-reversed order, so the passes can leave the
        // result in natural order; x itself is only read.
        const float x0 = x[rev[g]], x1 = x[rev[g + 1]], x2 = x[rev[g + 2]], x3 = x[rev[g + 3]];
        const float s01 = x0 + x1, s23 = x2 + x3;
        A[g + 1] = x0 - x1;
        A[g + 3] = x2 - x3;
        A[g] = s01 + s23;
        A[g + 2] = s01 - s23;
    }

    // Third pass.
    for (int32_t g = 0; g < length; g += 8) {
        B[g] = A[g] + A[g + 4];
        B[g + 4] = A[g] - A[g + 4];
        B[g + 2] = A[g + 2];
        B[g + 6] = A[g + 6];
        float v = (A[g + 5] - A[g + 7]) * sqrtHalf;
        B[g + 1] = A[g + 1] + v;
        B[g + 3] = A[g + 1] - v;
        v = (A[g + 5] + A[g + 7]) * sqrtHalf;
        B[g + 5] = v + A[g + 3];
        B[g + 7] = v - A[g + 3];
    }

    float* src = B;
    float* dst = A;
    // Example for n = 16 (bits 4): A is out, the combined first passes write out, the third writes
    // the work buffer, and pass 3 writes out again.
    for (int32_t p = 3; p < bits; ++p) {
        forwardPass(dst, src, p);
        std::swap(src, dst);
    }
}

void QV_RealFFT::inverse(float* out, const float* s)
{
    switch (bits) {
    case 0: out[0] = s[0]; return;
    case 1:
        out[0] = s[0] + s[1];
        out[1] = s[0] - s[1];
        return;
    case 2: {
        const float a = s[0] + s[2];
        const float b = s[0] - s[2];
        out[0] = a + 2.0f * s[1];
        out[1] = b + 2.0f * s[3];
        out[2] = a - 2.0f * s[1];
        out[3] = b - 2.0f * s[3];
        return;
    }
    default: break;
    }

    // The same parity makes the undone third pass land in the work buffer, so the last stage reads
    // it while scattering into out. For n = 16, pass 3 writes out, the third pass undone writes
    // the work buffer, then the scatter fills out.
    float* A = (bits & 1) ? workBuffer.data() : out;
    float* B = (bits & 1) ? out : workBuffer.data();

    // The passes run backwards; the first one reads the caller's spectrum and
    // each later one reads what the one before wrote.
    const float* src = s;
    float* dst = A;
    float* other = B;
    for (int32_t p = bits - 1; p >= 3; --p) {
        inversePass(dst, src, p);
        src = dst;
        std::swap(dst, other);
    }

    // Third pass undone.
    for (int32_t g = 0; g < length; g += 8) {
        const float vr = src[g + 1] - src[g + 3];
        const float vi = src[g + 5] + src[g + 7];
        dst[g] = src[g] + src[g + 4];
        dst[g + 4] = src[g] - src[g + 4];
        dst[g + 2] = 2.0f * src[g + 2];
        dst[g + 6] = 2.0f * src[g + 6];
        dst[g + 1] = src[g + 1] + src[g + 3];
        dst[g + 3] = src[g + 5] - src[g + 7];
        dst[g + 5] = (vr + vi) * sqrtHalf;
        dst[g + 7] = (vi - vr) * sqrtHalf;
    }
    src = dst;

    // First two passes undone, written straight to the bit-reversed places.
    const int32_t* rev = bitReversal.data();
    for (int32_t g = 0; g < length; g += 4) {
        const float b0 = src[g] + src[g + 2];
        const float b2 = src[g] - src[g + 2];
        // Doubled as in inversePass, which gives the factor of length in the inverse.
        const float b1 = 2.0f * src[g + 1];
        const float b3 = 2.0f * src[g + 3];
        out[rev[g]] = b0 + b1;
        out[rev[g + 1]] = b0 - b1;
        out[rev[g + 2]] = b2 + b3;
        out[rev[g + 3]] = b2 - b3;
    }
}
