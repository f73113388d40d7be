// The shared wave-set list: its three spectra families and its lifetime
// across several users.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dsp/QV_WaveSets.h"

namespace {

// Holds the list for one test and gives it back at the end.
struct Held
{
    QV_WaveSet* list = acquireWaveSets();
    ~Held() { releaseWaveSets(); }
    float amp(int set, int wave, int harmonic) const
    {
        return list[set].data[wave * k_waveSetHarmonics + harmonic - 1];
    }
};

TEST(WaveSets, RecordsNamesAndCounts)
{
    Held h;
    ASSERT_NE(h.list, nullptr);
    const struct
    {
        const char* name;
        int32_t count;
    } expected[] = {{"Analog Waves", 5}, {"Cosformant", 31}, {"SineStacks", 15}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(h.list[i].name, expected[i].name);
        EXPECT_EQ(h.list[i].count, expected[i].count);
        EXPECT_NE(h.list[i].data, nullptr);
    }
    for (int i = 3; i < k_maxWaveSets; ++i) {
        EXPECT_EQ(h.list[i].count, 0);
        EXPECT_EQ(h.list[i].data, nullptr);
    }
}

TEST(WaveSets, SpectraValues)
{
    Held h;
    ASSERT_NE(h.list, nullptr);
    const struct
    {
        int set, wave, harmonic;
        float value;
    } cases[] = {
        // Analog: wave 0 keeps 1 and n = 2 mod 3.
        {0, 0, 1, 0.5f},
        {0, 0, 2, 0.5f / 4.0f}, // (3/3 + 1)^2
        {0, 0, 5, 0.5f / 9.0f}, // (6/3 + 1)^2
        {0, 0, 3, 0.0f},
        {0, 0, 1022, 0.5f / (342.0f * 342.0f)},
        {0, 1, 2, 0.25f}, // 1 / (n + 2)
        {0, 1, 3, 0.0f},
        {0, 1, 1024, 0.0f}, // even harmonics stop at 1022
        {0, 2, 7, 0.5f / 7.0f},
        {0, 3, 3, 0.5f / 9.0f},
        {0, 3, 4, 0.0f},
        {0, 4, 1, 0.5f},
        {0, 4, 2, 0.0f},
        // Cosformant: harmonic 1 has log2 = 0, so c = 1 for every spectrum.
        {1, 0, 1, 0.5f},
        {1, 30, 1, 0.5f},
        // k = 3 (index 2): cos(2 pi log2 n) = 1 at powers of two, full 0.5 / n.
        {1, 2, 2, 0.25f},
        {1, 2, 4, 0.125f},
        {1, 2, 8, 0.0625f},
        // SineStacks.
        {2, 0, 1, 0.5f},
        {2, 7, 6, 0.2f},
        {2, 7, 5, 0.1f},
        {2, 7, 2, 0.0f},
        {2, 14, 10, 0.2f},
        {2, 14, 11, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(h.amp(c.set, c.wave, c.harmonic), c.value, 1e-6f)
            << "set " << c.set << " wave " << c.wave << " harmonic " << c.harmonic;

    // An in-between value: k = 1 at n = 3.
    const double c = (std::cos(2.0 * 3.14159265358979323846 / 3.0 * std::log2(3.0)) + 1.0) / 2.0;
    EXPECT_NEAR(h.amp(1, 0, 3), static_cast<float>(c * c * c * c * 0.5 / 3.0), 1e-6f);
}

TEST(WaveSets, SharedUntilLastRelease)
{
    const int32_t before = waveSetUsers();
    QV_WaveSet* a = acquireWaveSets();
    QV_WaveSet* b = acquireWaveSets();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(waveSetUsers(), before + 2);
    releaseWaveSets();
    EXPECT_EQ(currentWaveSets(), a); // one user left: still there
    EXPECT_STREQ(a[1].name, "Cosformant");
    releaseWaveSets();
    EXPECT_EQ(waveSetUsers(), before);
    if (before == 0) {
        EXPECT_EQ(currentWaveSets(), nullptr);
    }

    // A release too many is ignored and does not push the count below zero.
    if (before == 0) {
        releaseWaveSets();
        EXPECT_EQ(waveSetUsers(), 0);
        // A new first user builds the list afresh.
        QV_WaveSet* c = acquireWaveSets();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c[0].count, 5);
        EXPECT_FLOAT_EQ(c[0].data[0], 0.5f);
        releaseWaveSets();
    }
}

} // namespace
