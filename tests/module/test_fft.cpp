/*
 * Tests a real-input FFT whose forward output holds cosine sums in bins [0, N/2] and positive sine
 * sums in bins [N/2 + 1, N − 1]. For every power of two from 1 to 16384, the forward result is
 * checked against a double-precision naive DFT in that layout. The inverse of the forward result
 * must equal N times the input and must leave its input array unchanged. Further tests pin exact
 * small cases, where an impulse and a one-cycle sine land, the bit-reversal and cosine tables, and
 * the rejection of lengths that are not powers of two.
 */
#include "module/QV_RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

std::vector<float> randomSignal(int n, unsigned seed)
{
    // A fixed seed makes every run use the same signal.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x) v = dist(gen);
    return x;
}

// Reference in double precision, in the transform's own layout: cosine sums
// in [0, N/2], positive sine sums in [N/2 + 1, N - 1].
std::vector<double> naiveSpectrum(const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<double> c(n), s(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        c[i] = std::cos(a);
        s[i] = std::sin(a);
    }
    std::vector<double> out(n, 0.0);
    for (size_t k = 0; k <= n / 2; ++k) {
        double re = 0.0, im = 0.0;
        size_t idx = 0;
        for (size_t j = 0; j < n; ++j) {
            // idx advances by k modulo n, so c[idx] equals cos(2πjk/n) without calling cos again.
            // For example, with n = 8 and k = 3, idx goes 0, 3, 6, 1, and so on.
            re += x[j] * c[idx];
            im += x[j] * s[idx];
            idx += k;
            if (idx >= n) idx -= n;
        }
        out[k] = re;
        // The sine sums are zero at k = 0 and k = N/2, so the layout stores no sine sum for those
        // bins.
        if (k >= 1 && k < n / 2) out[n / 2 + k] = im;
    }
    return out;
}

} // namespace

class RealFFTSizes : public ::testing::TestWithParam<int>
{};

TEST_P(RealFFTSizes, ForwardMatchesNaiveDftLayoutAndSign)
{
    const int n = GetParam();
    QV_RealFFT fft(n);
    const auto x = randomSignal(n, 1234u + static_cast<unsigned>(n));
    // Filling with −99 makes any bin the forward transform fails to write show up as a large
    // error.
    std::vector<float> out(static_cast<size_t>(n), -99.0f);
    fft.forward(out.data(), x.data());
    const auto ref = naiveSpectrum(x);
    // Float rounding grows with sqrt(N) (signal magnitude) and log N (passes).
    const double tol = 1e-5 * std::sqrt(static_cast<double>(n)) * (fft.getBits() + 1);
    double worst = 0.0;
    int worstIndex = -1;
    for (int k = 0; k < n; ++k) {
        const double err = std::fabs(out[static_cast<size_t>(k)] - ref[static_cast<size_t>(k)]);
        if (err > worst) {
            worst = err;
            worstIndex = k;
        }
    }
    EXPECT_LT(worst, tol) << "N=" << n << " worst bin " << worstIndex;
}

TEST_P(RealFFTSizes, InverseOfForwardIsNTimesInput)
{
    const int n = GetParam();
    QV_RealFFT fft(n);
    const auto x = randomSignal(n, 99u + static_cast<unsigned>(n));
    std::vector<float> spec(static_cast<size_t>(n)), back(static_cast<size_t>(n));
    fft.forward(spec.data(), x.data());
    const std::vector<float> specCopy = spec;
    fft.inverse(back.data(), spec.data());
    EXPECT_EQ(spec, specCopy) << "inverse must not modify its input";
    // For N = 16384 (14 bits) the tolerance is 2e-6 × 16384 × 15 ≈ 0.49.
    const double tol = 2e-6 * n * (fft.getBits() + 1);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(back[static_cast<size_t>(i)], n * x[static_cast<size_t>(i)], tol) << "N=" << n << " i=" << i;
}

// Both parities of the bit count, the small special cases and the largest size.
INSTANTIATE_TEST_SUITE_P(Lengths, RealFFTSizes,
                         ::testing::Values(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384));

TEST(RealFFT, SmallLengthsExact)
{
    struct Case
    {
        int n;
        std::vector<float> in, fwd;
    };
    // These sums are exact in float, so EXPECT_EQ can be used. For N = 4 the last bin is the sine
    // sum x1·sin(π/2) + x3·sin(3π/2) = 2 − 8 = −6.
    const Case cases[] = {
        {1, {3.0f}, {3.0f}},
        {2, {1.0f, 4.0f}, {5.0f, -3.0f}},
        // (x0+x2)+(x1+x3), x0-x2, (x0+x2)-(x1+x3), x1-x3
        {4, {1.0f, 2.0f, 4.0f, 8.0f}, {15.0f, -3.0f, -5.0f, -6.0f}},
    };
    for (const auto& c : cases) {
        QV_RealFFT fft(c.n);
        std::vector<float> out(c.in.size()), back(c.in.size());
        fft.forward(out.data(), c.in.data());
        EXPECT_EQ(out, c.fwd) << "N=" << c.n;
        fft.inverse(back.data(), out.data());
        for (size_t i = 0; i < c.in.size(); ++i) EXPECT_EQ(back[i], c.n * c.in[i]) << "N=" << c.n;
    }
}

TEST(RealFFT, ImpulseAndSineLandWhereTheLayoutSays)
{
    const int n = 64;
    QV_RealFFT fft(n);
    std::vector<float> x(n, 0.0f), out(n);
    x[0] = 1.0f;
    fft.forward(out.data(), x.data());
    // An impulse at 0 gives 1 in every cosine bin and 0 in every sine bin.
    for (int k = 0; k < n; ++k) EXPECT_FLOAT_EQ(out[k], k <= n / 2 ? 1.0f : 0.0f) << k;

    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(2.0 * M_PI * i / n));
    fft.forward(out.data(), x.data());
    // One cycle of sin(2πi/N) has a sine sum of N/2 = 32 at frequency 1, which the layout stores
    // at index N/2 + 1.
    for (int k = 0; k < n; ++k) EXPECT_NEAR(out[k], k == n / 2 + 1 ? n / 2.0 : 0.0, 1e-4) << k;
}

TEST(RealFFT, TablesFollowBitReversalAndCosinePerPass)
{
    QV_RealFFT fft(16);
    // Each entry reverses the 4 bits of its index, so 1 (0001) maps to 8 (1000) and 3 (0011) maps
    // to 12 (1100).
    const int expected[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fft.getBitReversal()[i], expected[i]);
    EXPECT_EQ(fft.getBits(), 4);
    // The table for pass 3 holds cos(iπ/8) for i from 0 to 3.
    const float* t = fft.getCosineTable(3);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(t[i], std::cos(i * M_PI / 8), 1e-7);
}

TEST(RealFFT, RejectsLengthsThatAreNotPowersOfTwo)
{
    // Zero, a negative length and lengths that are not powers of two all throw
    // std::invalid_argument from the constructor.
    for (int n : {0, -8, 3, 12, 1000}) EXPECT_THROW(QV_RealFFT{n}, std::invalid_argument) << n;
}
