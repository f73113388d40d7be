/*
 * Builds, shares and frees one process-wide table of wave-set spectra under a reference count.
 * acquireWaveSets builds the list on the first call. buildList allocates sixteen records and one
 * block of 51 spectra of k_waveSetHarmonics floats. It fills three consecutive regions of that
 * block with the analog, cosformant and sine-stack generators and points records 0 to 2 at them.
 * Each acquire increments users and each matching release decrements it. The release that reaches
 * zero frees both blocks and nulls the globals, and all four entry points hold listMutex while
 * they work.
 */
#include "dsp/QV_WaveSets.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "core/QV_STD.h"

namespace {

constexpr int32_t kAnalogCount = 5;
constexpr int32_t kCosformantCount = 31;
constexpr int32_t kSineStackCount = 15;
// 51 spectra in all, which buildList lays out in this order inside one allocation.
constexpr int32_t kTotalSpectra = kAnalogCount + kCosformantCount + kSineStackCount;

// Shared state guarded by listMutex: the list, its spectra block and the reference count; both
// pointers are null whenever users is 0.
std::mutex listMutex;
QV_WaveSet* waveSetList = nullptr;
float* spectra = nullptr;
int32_t users = 0;

// Harmonic n goes to index n - 1. Waves 0 and 1 keep the fundamental at 0.5 and otherwise take
// only every third harmonic (n = 2, 5, 8 ...) or every even one, up to 1022. Wave 2 falls as
// 0.5/n, wave 3 has odd harmonics at 0.5/n², and wave 4 is the fundamental alone.
void fillAnalog(float* s)
{
    constexpr int32_t H = k_waveSetHarmonics;
    for (int32_t w = 0; w < kAnalogCount; ++w) {
        float* a = s + w * H;
        for (int32_t n = 1; n <= H; ++n) {
            const float fn = static_cast<float>(n);
            float v = 0.0f;
            switch (w) {
            case 0:
                if (n == 1)
                    v = 0.5f;
                else if (n % 3 == 2 && n <= 1022) {
                    // For n = 2: q = 3/3 + 1 = 2, so v = 0.5 / 4 = 0.125.
                    const float q = (fn + 1.0f) / 3.0f + 1.0f;
                    v = 0.5f / (q * q);
                }
                break;
            case 1:
                if (n == 1)
                    v = 0.5f;
                else if (n % 2 == 0 && n <= 1022)
                    v = 1.0f / (fn + 2.0f);
                break;
            case 2: v = 0.5f / fn; break;
            case 3:
                if (n % 2 == 1) v = 0.5f / (fn * fn);
                break;
            default: v = n == 1 ? 0.5f : 0.0f; break;
            }
            a[n - 1] = v;
        }
    }
}

// Spectrum k weights a 0.5/n rolloff by the fourth power of a raised cosine of log2(n), with k/3
// cycles per octave. For k = 3, n = 2: l = 1 and c = 1, so a[1] = 0.25. Because n = 1 gives l = 0,
// every spectrum has 0.5 at its fundamental.
void fillCosformant(float* s)
{
    constexpr int32_t H = k_waveSetHarmonics;
    const float twoPi = 6.28318530717958647692f;
    const float ln2 = std::log(2.0f);
    for (int32_t k = 1; k <= kCosformantCount; ++k) {
        float* a = s + (k - 1) * H;
        const float kk = static_cast<float>(k) / 3.0f;
        for (int32_t n = 1; n <= H; ++n) {
            const float fn = static_cast<float>(n);
            const float l = std::log(fn) / ln2;
            const float c = (std::cos(twoPi * kk * l) + 1.0f) * 0.5f;
            const float c2 = c * c;
            a[n - 1] = c2 * c2 * 0.5f / fn;
        }
    }
}

// The region is zeroed first, then each row sets up to four harmonics. Entries a row leaves out
// are value-initialised to harmonic 0 and are skipped by the > 0 test.
void fillSineStacks(float* s)
{
    struct Entry
    {
        int32_t harmonic;
        float amplitude;
    };
    struct Row
    {
        Entry e[4];
    };
    static const Row rows[kSineStackCount] = {
        {{{1, 0.5f}}},
        {{{1, 0.4f}, {2, 0.3f}}},
        {{{1, 0.3f}, {2, 0.3f}, {3, 0.2f}}},
        {{{1, 0.4f}, {3, 0.3f}, {4, 0.2f}}},
        {{{1, 0.5f}, {3, 0.4f}}},
        {{{1, 0.5f}, {3, 0.3f}, {5, 0.2f}}},
        {{{1, 0.5f}, {4, 0.3f}, {5, 0.2f}}},
        {{{1, 0.5f}, {4, 0.3f}, {5, 0.1f}, {6, 0.2f}}},
        {{{1, 0.5f}, {2, 0.3f}, {6, 0.1f}, {7, 0.2f}}},
        {{{1, 0.5f}, {3, 0.3f}, {6, 0.1f}, {8, 0.2f}}},
        {{{1, 0.5f}, {5, 0.3f}, {6, 0.1f}, {8, 0.2f}}},
        {{{1, 0.5f}, {2, 0.3f}, {7, 0.1f}, {8, 0.2f}}},
        {{{1, 0.5f}, {7, 0.3f}, {8, 0.1f}, {9, 0.2f}}},
        {{{1, 0.5f}, {3, 0.3f}, {8, 0.1f}, {10, 0.2f}}},
        {{{1, 0.5f}, {2, 0.3f}, {6, 0.1f}, {10, 0.2f}}},
    };
    std::memset(s, 0, sizeof(float) * kSineStackCount * k_waveSetHarmonics);
    for (int32_t w = 0; w < kSineStackCount; ++w)
        for (const Entry& e : rows[w].e)
            if (e.harmonic > 0) s[w * k_waveSetHarmonics + e.harmonic - 1] = e.amplitude;
}

// The name is zero-filled and strncpy copies one byte less than the field, so a name of 23 or more
// characters is cut and still ends in a terminator.
void setRecord(QV_WaveSet& r, const char* name, int32_t count, const float* data)
{
    std::memset(r.name, 0, sizeof r.name);
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.count = count;
    r.data = data;
}

// If either allocation fails, whichever one succeeded is freed and the globals stay untouched, so
// the caller counts no user. Records 3 to 15 stay zeroed, with count 0 and null data.
bool buildList()
{
    auto* list = static_cast<QV_WaveSet*>(QV_MALLOC(sizeof(QV_WaveSet) * k_maxWaveSets, 16));
    auto* data = static_cast<float*>(QV_MALLOC(sizeof(float) * kTotalSpectra * k_waveSetHarmonics, 16));
    if (list == nullptr || data == nullptr) {
        if (list) QV_FREE(list);
        if (data) QV_FREE(data);
        QV_STD::debugPrint("Wave sets: out of memory");
        return false;
    }
    std::memset(list, 0, sizeof(QV_WaveSet) * k_maxWaveSets);
    float* analog = data;
    float* cosformant = analog + kAnalogCount * k_waveSetHarmonics;
    float* stacks = cosformant + kCosformantCount * k_waveSetHarmonics;
    fillAnalog(analog);
    fillCosformant(cosformant);
    fillSineStacks(stacks);
    setRecord(list[0], "Analog Waves", kAnalogCount, analog);
    setRecord(list[1], "Cosformant", kCosformantCount, cosformant);
    setRecord(list[2], "SineStacks", kSineStackCount, stacks);
    waveSetList = list;
    spectra = data;
    return true;
}

} // namespace

QV_WaveSet* acquireWaveSets()
{
    std::lock_guard<std::mutex> lock(listMutex);
    // Only the first user builds the list. A failed build returns before the increment, so the
    // next acquire tries again from users == 0.
    if (users == 0 && !buildList()) return nullptr;
    ++users;
    return waveSetList;
}

void releaseWaveSets()
{
    std::lock_guard<std::mutex> lock(listMutex);
    if (users <= 0) {
        QV_STD::debugPrint("Wave sets: release without a user");
        return;
    }
    // Both blocks are freed together, under the lock, only when the count reaches zero.
    if (--users == 0) {
        QV_FREE(waveSetList);
        QV_FREE(spectra);
        waveSetList = nullptr;
        spectra = nullptr;
    }
}

QV_WaveSet* currentWaveSets()
{
    std::lock_guard<std::mutex> lock(listMutex);
    return waveSetList;
}

int32_t waveSetUsers()
{
    std::lock_guard<std::mutex> lock(listMutex);
    return users;
}
