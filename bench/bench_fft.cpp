// Cost of one real FFT transform at the lengths the engine and the plots use.
#include "module/QV_RealFFT.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Fixed input of n samples: a sine at 0.37 rad per sample plus a quarter-amplitude cosine at 1.91.
// Every run transforms the same data.
std::vector<float> testSignal(int n)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(std::sin(0.37 * i) + 0.25 * std::cos(1.91 * i));
    return x;
}

// The plan is built once per length outside the loop. Items processed equals iterations, so items
// per second reads as transforms per second.
void BM_RealFFTForward(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QV_RealFFT fft(n);
    const auto x = testSignal(n);
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        fft.forward(out.data(), x.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RealFFTInverse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QV_RealFFT fft(n);
    const auto x = testSignal(n);
    std::vector<float> spec(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    // The spectrum comes from one untimed forward transform. The timed inverse reads spec and
    // writes out.
    fft.forward(spec.data(), x.data());
    for (auto _ : state) {
        fft.inverse(out.data(), spec.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Lengths 256, 2048 and 16384.
BENCHMARK(BM_RealFFTForward)->Arg(256)->Arg(2048)->Arg(16384);
BENCHMARK(BM_RealFFTInverse)->Arg(256)->Arg(2048)->Arg(16384);
