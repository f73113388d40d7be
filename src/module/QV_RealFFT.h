// Radix-2 decimation-in-time real FFT with a bit-reversal table and per-pass
// cosine tables. All memory is made in the constructor; a transform allocates
// nothing.
//
// Spectrum layout for length N (index k):
//   out[k]       = sum x[n] * cos(2*pi*k*n/N)   for k = 0 .. N/2
//   out[N/2 + k] = sum x[n] * sin(2*pi*k*n/N)   for k = 1 .. N/2 - 1
// so the second half holds the imaginary parts of the usual e^(-i...) DFT with
// the opposite sign. inverse(forward(x)) == N * x: the caller scales by 1/N.
#pragma once

#include <cstdint>
#include <vector>

class QV_RealFFT
{
public:
    // length must be a power of two (1, 2, 4, ...); anything else throws
    // std::invalid_argument, since the tables would be meaningless.
    explicit QV_RealFFT(int32_t length);
    ~QV_RealFFT();

    QV_RealFFT(const QV_RealFFT&) = delete;
    QV_RealFFT& operator=(const QV_RealFFT&) = delete;

    // out and in are different arrays of length() floats. One transform at a
    // time per object (it has one work buffer).
    void forward(float* spectrumOut, const float* samplesIn);
    void inverse(float* samplesOut, const float* spectrumIn);

    int32_t getLength() const { return length; }
    int32_t getBits() const { return bits; }
    const int32_t* getBitReversal() const { return bitReversal.data(); }
    // cos(i*pi/2^p) for i = 0 .. 2^(p-1)-1, p = 3 .. bits-1.
    const float* getCosineTable(int32_t pass) const { return cosineTables.data() + ((1 << (pass - 1)) - 4); }

private:
    void forwardPass(float* dst, const float* src, int32_t pass) const;
    void inversePass(float* dst, const float* src, int32_t pass) const;

    std::vector<int32_t> bitReversal;
    std::vector<float> cosineTables;
    float sqrtHalf = 0.70710677f;
    int32_t length = 0;
    int32_t bits = 0;
    std::vector<float> workBuffer;
};
