// The process-wide list of oscillator wave sets: spectra of harmonic
// amplitudes that every instrument in the process shares. The first engine
// that needs them acquires the list (which builds it); the last one to
// release it frees it again.
#pragma once

#include <cstdint>

// One wave set: count spectra of k_waveSetHarmonics floats each; entry h of
// a spectrum is the amplitude of harmonic h + 1.
struct QV_WaveSet
{
    char name[24];
    int32_t count;
    const float* data;
};

constexpr int32_t k_maxWaveSets = 16;
constexpr int32_t k_waveSetHarmonics = 1024;
// Records filled in the list: "Analog Waves", "Cosformant", "SineStacks".
constexpr int32_t k_filledWaveSets = 3;

// Counts one more user; the first call builds the list. Returns the list of
// k_maxWaveSets records (unused records hold count 0 and no data).
QV_WaveSet* acquireWaveSets();
// Counts one user less; the last release frees the list and its spectra.
// A release without a matching acquire is logged and ignored.
void releaseWaveSets();
// The list while at least one user holds it, else null.
QV_WaveSet* currentWaveSets();
// Number of current users (for diagnostics and tests).
int32_t waveSetUsers();
