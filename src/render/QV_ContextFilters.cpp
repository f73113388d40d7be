// Whole-buffer image filters. They work in place on the premultiplied
// buffer and keep it premultiplied: colour bytes stay within their alpha and
// transparent pixels stay (0, 0, 0, 0).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "render/QV_Context.h"
#include "render/QV_ContextWork.h"

using std::ptrdiff_t;

namespace {

// The generator of addRandomNoise, shared by all contexts (GUI thread only).
uint32_t s_noiseU = 0x32b4c;
uint32_t s_noiseV = 0x32b12;

inline float noiseStep(uint32_t& u, uint32_t& v)
{
    u += 859219139u;
    v = (v ^ 0x8c52fu) + u;
    return std::bit_cast<float>((v & 0x7fffffu) | 0x3f800000u);
}

inline uint8_t* pixelBytes(uint8_t* pixels, int32_t stride, int32_t x, int32_t y)
{
    return pixels + (static_cast<size_t>(y) * stride + x) * 4;
}

// The per-pixel colour work runs on four pixels at a time in GCC vector
// lanes. Every lane performs the same float operations, in the same order,
// as the scalar QV_Colour path (setRgba, unpremultiply, computeHsv,
// shiftHsv, applyHsv, then re-premultiplying), so the bytes are identical;
// branches become per-lane selects.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t IntLanes __attribute__((vector_size(16)));
constexpr int32_t k_lanes = 4;

inline Lanes splat(float v) { return Lanes{v, v, v, v}; }
inline Lanes maxOf(Lanes a, Lanes b) { return a > b ? a : b; }
inline Lanes minOf(Lanes a, Lanes b) { return a < b ? a : b; }
inline Lanes clampUnit(Lanes v) { return v < 0.0f ? splat(0.0f) : (v > 1.0f ? splat(1.0f) : v); }

struct StraightLanes
{
    Lanes red, green, blue, alpha;
};

struct HsvLanes
{
    Lanes hue, saturation, value;
};

// The divisions of un-premultiplying depend on one byte each: byte / 255
// (QV_Colour::setRgba) and 1 / (alpha / 255) (QV_Colour::unpremultiply) are
// looked up, computed once by the same expressions, so the values are the
// same floats.
struct UnitTables
{
    float unit[256];
    float inverse[256];
    UnitTables()
    {
        for (int32_t i = 0; i < 256; ++i) {
            unit[i] = static_cast<float>(i) / 255.0f;
            inverse[i] = 1.0f / unit[i]; // inf for 0: those pixels are never stored
        }
    }
};

const UnitTables& unitTables()
{
    static const UnitTables tables;
    return tables;
}

// Four premultiplied pixels as straight colours (alpha 0 lanes are unused).
inline StraightLanes loadStraight(const uint8_t* p)
{
    const UnitTables& t = unitTables();
    StraightLanes c;
    Lanes k;
    for (int32_t i = 0; i < k_lanes; ++i) {
        c.red[i] = t.unit[p[i * 4]];
        c.green[i] = t.unit[p[i * 4 + 1]];
        c.blue[i] = t.unit[p[i * 4 + 2]];
        c.alpha[i] = t.unit[p[i * 4 + 3]];
        k[i] = t.inverse[p[i * 4 + 3]];
    }
    c.red *= k;
    c.green *= k;
    c.blue *= k;
    return c;
}

// Stores the lanes premultiplied again, only where the pixel was visible.
inline void storePremultiplied(const StraightLanes& c, uint8_t* p)
{
    const Lanes A = __builtin_convertvector(__builtin_convertvector(clampUnit(c.alpha) * 255.0f, IntLanes), Lanes);
    const IntLanes r = __builtin_convertvector(clampUnit(c.red) * A, IntLanes);
    const IntLanes g = __builtin_convertvector(clampUnit(c.green) * A, IntLanes);
    const IntLanes b = __builtin_convertvector(clampUnit(c.blue) * A, IntLanes);
    const IntLanes a = __builtin_convertvector(A, IntLanes);
    for (int32_t i = 0; i < k_lanes; ++i) {
        uint8_t* q = p + i * 4;
        if (q[3] == 0) continue;
        q[0] = static_cast<uint8_t>(r[i]);
        q[1] = static_cast<uint8_t>(g[i]);
        q[2] = static_cast<uint8_t>(b[i]);
        q[3] = static_cast<uint8_t>(a[i]);
    }
}

inline HsvLanes toHsv(const StraightLanes& c)
{
    const Lanes mx = maxOf(c.red, maxOf(c.green, c.blue));
    const Lanes mn = minOf(c.red, minOf(c.green, c.blue));
    const Lanes delta = mx - mn;
    const auto lit = mx > 0.0f;
    HsvLanes out;
    out.value = mx;
    out.saturation = lit ? delta / mx : splat(0.0f);
    // One division per lane: the numerator of the lane's case first.
    const auto redMax = c.red == mx, greenMax = c.green == mx;
    const Lanes numerator = redMax ? c.green - c.blue : (greenMax ? c.blue - c.red : c.red - c.green);
    const Lanes part = numerator / delta;
    const Lanes sector = redMax ? part : part + (greenMax ? splat(2.0f) : splat(4.0f));
    Lanes h = delta == 0.0f ? splat(0.0f) : sector;
    h *= 60.0f;
    h = h < 0.0f ? h + 360.0f : h;
    out.hue = lit ? h : splat(0.0f);
    return out;
}

inline void fromHsv(HsvLanes v, StraightLanes& c)
{
    const Lanes s = v.saturation < 0.0f ? splat(0.0f) : v.saturation, val = v.value;
    const Lanes h = (v.hue >= 360.0f ? splat(0.0f) : v.hue) * 0.016666668f;
    const IntLanes i = __builtin_convertvector(h, IntLanes);
    const Lanes f = h - __builtin_convertvector(i, Lanes);
    const Lanes p = (1.0f - s) * val;
    const Lanes q = (1.0f - s * f) * val;
    const Lanes t = (1.0f - s * (1.0f - f)) * val;
    c.red = i == 0 ? val : (i == 1 ? q : (i == 2 ? p : (i == 3 ? p : (i == 4 ? t : val))));
    c.green = i == 0 ? t : (i == 1 ? val : (i == 2 ? val : (i == 3 ? q : p)));
    c.blue = i == 0 ? p : (i == 1 ? p : (i == 2 ? t : (i == 3 ? val : (i == 4 ? val : q))));
}

// Runs `change` on the straight-alpha colours of the visible pixels, four
// at a time, and stores them premultiplied again; transparent pixels stay
// untouched.
template <typename Change>
void recolourVisiblePixels(uint8_t* pixels, size_t count, Change change)
{
    // Flat areas repeat the same block of pixels: its result is copied.
    uint8_t lastIn[k_lanes * 4] = {}, lastOut[k_lanes * 4] = {};
    bool haveLast = false;
    auto block = [&](uint8_t* p) {
        uint32_t visible = 0;
        for (int32_t i = 0; i < k_lanes; ++i) visible |= p[i * 4 + 3];
        if (!visible) return;
        if (haveLast && std::memcmp(p, lastIn, sizeof(lastIn)) == 0) {
            std::memcpy(p, lastOut, sizeof(lastOut));
            return;
        }
        std::memcpy(lastIn, p, sizeof(lastIn));
        StraightLanes c = loadStraight(p);
        change(c);
        storePremultiplied(c, p);
        std::memcpy(lastOut, p, sizeof(lastOut));
        haveLast = true;
    };
    size_t i = 0;
    for (; i + k_lanes <= count; i += k_lanes) block(pixels + i * 4);
    if (i < count) {
        uint8_t tail[k_lanes * 4] = {}; // the lanes past the end stay transparent
        std::memcpy(tail, pixels + i * 4, (count - i) * 4);
        block(tail);
        std::memcpy(pixels + i * 4, tail, (count - i) * 4);
    }
}

// A chain of the one-pole filter decays through ever smaller and denormal
// values long after its bytes have reached 0. A running value below the
// floor is set to 0, which lets runs of empty pixels be skipped: a later
// input byte p >= 1 adds p * k, more than twice the floor's ulp above it,
// so the sum rounds to the same float, and a zero input keeps both below
// one (byte 0). Every byte stays as the unflushed chain makes it. The floor
// holds only for k within [2^-20, 1] (running values then stay >= 0);
// other filters get no floor.
float chainFloor(const float* k, int32_t count)
{
    float lowest = 1.0f, highest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        lowest = std::min(lowest, k[i]);
        highest = std::max(highest, k[i]);
    }
    if (!(lowest >= 0x1p-20f && highest <= 1.0f)) return 0.0f;
    return lowest * 0x1p-26f;
}

// One step of the one-pole filter on the four channels of one pixel, in
// vector lanes, then the floor (chainFloor): per channel
// s += (p - s) * k, stored as the byte of s held to 0..255.
inline Lanes onePoleStep(uint8_t* p, Lanes running, float k, float floor)
{
    typedef uint8_t ByteLanes __attribute__((vector_size(4)));
    ByteLanes bytes;
    std::memcpy(&bytes, p, 4);
    running += (__builtin_convertvector(bytes, Lanes) - running) * k;
    const Lanes zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
    running = running < floor && running > -floor ? zero : running;
    Lanes clamped = running < zero ? zero : running;
    clamped = clamped > top ? top : clamped;
    bytes = __builtin_convertvector(__builtin_convertvector(clamped, IntLanes), ByteLanes);
    std::memcpy(p, &bytes, 4);
    return running;
}

// A chain rests at a pixel when each channel's running value is exactly
// that pixel's byte: a step on it adds (p - s) * k = 0 and stores the same
// byte, so with a finite k (the floor's range) it changes nothing and may be
// skipped. Flat areas of any level (not only empty ones) come to rest so,
// once the chain has converged onto them.
inline bool restsAt(const uint8_t* p, Lanes running)
{
    typedef uint8_t ByteLanes __attribute__((vector_size(4)));
    ByteLanes bytes;
    std::memcpy(&bytes, p, 4);
    const IntLanes same = __builtin_convertvector(bytes, Lanes) == running;
    return (same[0] & same[1] & same[2] & same[3]) != 0;
}

// The one-pole pass along every row (forward from the left, or backward from
// the right), four rows side by side: each row's chain is onePoleStep with
// k[i] for its i-th pixel, but four independent chains keep
// the processor busy while each waits on its own. Where the four chains rest
// at the pixels they meet (restsAt), nothing changes and the step is skipped.
void rowsOnePole(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool forward, const float* k)
{
    if (width <= 0) return;
    const float floor = chainFloor(k, width);
    constexpr int32_t rows = 4;
    int32_t y = 0;
    for (; y + rows <= height; y += rows) {
        uint8_t* line[rows];
        for (int32_t r = 0; r < rows; ++r) line[r] = pixels + static_cast<size_t>(y + r) * stride * 4;
        Lanes s[rows] = {};
        // The words the chains rest at (all 0 at the start).
        uint32_t rest[rows] = {};
        bool resting = floor > 0.0f;
        for (int32_t i = 0; i < width; ++i) {
            const size_t x = static_cast<size_t>(forward ? i : width - 1 - i) * 4;
            uint32_t differ = 0;
            for (int32_t r = 0; r < rows; ++r) {
                uint32_t word;
                std::memcpy(&word, line[r] + x, 4);
                differ |= word ^ rest[r];
            }
            if (differ == 0 && resting) continue;
            resting = floor > 0.0f;
            for (int32_t r = 0; r < rows; ++r) {
                s[r] = onePoleStep(line[r] + x, s[r], k[i], floor);
                std::memcpy(&rest[r], line[r] + x, 4);
                resting = resting && restsAt(line[r] + x, s[r]);
            }
        }
    }
    for (; y < height; ++y) {
        uint8_t* line = pixels + static_cast<size_t>(y) * stride * 4;
        Lanes s = {};
        for (int32_t i = 0; i < width; ++i)
            s = onePoleStep(line + static_cast<size_t>(forward ? i : width - 1 - i) * 4, s, k[i], floor);
    }
}

// The words a column pass's chains rest at, with a flag per four columns,
// for the calling thread.
std::vector<uint32_t>& columnRest()
{
    thread_local std::vector<uint32_t> rest;
    return rest;
}

// The one-pole pass down (or up) every column at once, row by row, in the
// buffer's memory order; k[i] for the i-th row visited. Four columns whose
// chains rest at the pixels they meet (restsAt) are skipped.
void columnsOnePole(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool downwards, const float* k,
                    float* running)
{
    if (height <= 0) return;
    const float floor = chainFloor(k, height);
    std::fill(running, running + static_cast<size_t>(width) * 4, 0.0f);
    const int32_t groups = floor > 0.0f ? width / 4 : 0;
    // Per group of four columns: the four words its chains rest at, then
    // (after all groups) whether they rest. All chains start at 0.
    std::vector<uint32_t>& restStore = columnRest();
    restStore.assign(static_cast<size_t>(groups) * 5, 0u);
    uint32_t* restWords = restStore.data();
    uint32_t* resting = restWords + static_cast<size_t>(groups) * 4;
    std::fill(resting, resting + groups, 1u);
    for (int32_t i = 0; i < height; ++i) {
        const int32_t y = downwards ? i : height - 1 - i;
        uint8_t* p = pixels + static_cast<size_t>(y) * stride * 4;
        const float ki = k[i];
        const auto step = [&](int32_t j) {
            Lanes r;
            std::memcpy(&r, running + j, sizeof r);
            r = onePoleStep(p + j, r, ki, floor);
            std::memcpy(running + j, &r, sizeof r);
            return r;
        };
        for (int32_t g = 0; g < groups; ++g) {
            const int32_t j = g * 16;
            uint32_t* rest = restWords + static_cast<size_t>(g) * 4;
            if (resting[g] && std::memcmp(p + j, rest, 16) == 0) continue;
            bool rests = true;
            for (int32_t c = 0; c < 16; c += 4) rests = restsAt(p + j + c, step(j + c)) && rests;
            std::memcpy(rest, p + j, 16);
            resting[g] = rests ? 1u : 0u;
        }
        for (int32_t j = groups * 16; j < width * 4; j += 4) step(j);
    }
}

// The filter factors of one pass, pixel by pixel, for the calling thread.
std::vector<float>& kFactors()
{
    thread_local std::vector<float> factors;
    return factors;
}

// k of each of `count` pixels of a graded pass: k, then k + kStep added
// pixel by pixel.
const float* gradedK(std::vector<float>& storage, int32_t count, float k, float kStep)
{
    float* table = QV_ContextWork::reserve(storage, static_cast<size_t>(std::max(count, 1)));
    for (int32_t i = 0; i < count; ++i, k += kStep) table[i] = k;
    return table;
}

} // namespace

void QV_Context::getRandomNoiseState(uint32_t* u, uint32_t* v)
{
    if (u) *u = s_noiseU;
    if (v) *v = s_noiseV;
}

void QV_Context::setRandomNoiseState(uint32_t u, uint32_t v)
{
    s_noiseU = u;
    s_noiseV = v;
}

float QV_Context::nextRandomNoise() { return noiseStep(s_noiseU, s_noiseV) - 1.0f; }

void QV_Context::multiplyAlpha(float opacity)
{
    if (!pixels) return;
    const int32_t k = static_cast<int32_t>(std::clamp(opacity, -1.0f, 2.0f) * 255.0f); // NaN clears
    if (k <= 0) {
        clear();
        return;
    }
    if (k > 254) return;
    const size_t n = static_cast<size_t>(stride) * height * 4;
    for (size_t i = 0; i < n; ++i) pixels[i] = static_cast<uint8_t>((pixels[i] * k) >> 8);
}

void QV_Context::maskWith(QV_Context* mask, float amount, bool invert)
{
    maskRowsWith(mask, amount, invert, 0, height, 0);
}

void QV_Context::maskRowsWith(QV_Context* mask, float amount, bool invert, int32_t firstRow, int32_t rowCount,
                              int32_t maskFirstRow)
{
    if (!pixels || !mask || !mask->getPixels() || firstRow < 0 || maskFirstRow < 0) return;
    const uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(amount * 255.0f)) & 0xffu;
    const int32_t w = std::min(width, mask->getWidth());
    const int32_t rows = std::min({rowCount, height - firstRow, mask->getHeight() - maskFirstRow});
    const uint8_t* maskPixels = mask->getPixels();
    const int32_t maskStride = mask->getStride();
    const uint32_t flip = invert ? 255u : 0u; // 255 - a for a byte a
    // Each pixel's result depends on its own word and the mask's byte only;
    // flat areas (a veil under a soft mask) repeat the pair, which is then
    // worked out once.
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* m = maskPixels + static_cast<size_t>(maskFirstRow + y) * maskStride * 4;
        uint8_t* p = pixelBytes(pixels, stride, 0, firstRow + y);
        uint32_t before = 0, after = 0, lastMask = 256;
        for (int32_t x = 0; x < w; ++x, m += 4, p += 4) {
            uint32_t word;
            std::memcpy(&word, p, 4);
            if (word == before && m[3] == lastMask) {
                std::memcpy(p, &after, 4);
                continue;
            }
            before = word;
            lastMask = m[3];
            const uint32_t f = (m[3] ^ flip) * k + 255;
            p[0] = static_cast<uint8_t>((p[0] * f + 255) >> 16);
            p[1] = static_cast<uint8_t>((p[1] * f + 255) >> 16);
            p[2] = static_cast<uint8_t>((p[2] * f + 255) >> 16);
            p[3] = static_cast<uint8_t>((p[3] * f + 255) >> 16);
            std::memcpy(&after, p, 4);
        }
    }
}

void QV_Context::alphaToGrey(QV_Context* source)
{
    if (!pixels || !source || !source->getPixels()) return;
    const int32_t w = std::min(width, source->getWidth()), h = std::min(height, source->getHeight());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t sp = 0;
            source->getPixel(&sp, x, y);
            const uint8_t a = static_cast<uint8_t>(sp >> 24);
            uint8_t* p = pixelBytes(pixels, stride, x, y);
            p[0] = p[1] = p[2] = p[3] = a;
        }
}

void QV_Context::toGrey()
{
    if (!pixels) return;
    const size_t n = static_cast<size_t>(stride) * height;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = pixels + i * 4;
        if (p[3] == 0) continue;
        const double m = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
        // Bright pixels reach 441: the grey stays within the alpha.
        const uint8_t g = static_cast<uint8_t>(std::min(m, static_cast<double>(p[3])));
        p[0] = p[1] = p[2] = g;
    }
}

void QV_Context::alphaFromRed()
{
    if (!pixels) return;
    const size_t n = static_cast<size_t>(stride) * height;
    for (size_t i = 0; i < n; ++i)
        if (pixels[i * 4 + 3] != 0) pixels[i * 4 + 3] = pixels[i * 4];
}

void QV_Context::smooth(float a, float b, float c, float d) { smoothGraded(a, b, c, d, a, b, c, d); }

void QV_Context::smoothGraded(float a, float b, float c, float d, float a2, float b2, float c2, float d2)
{
    if (!pixels || width <= 0 || height <= 0) return;
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    QV_ContextWork& w = getWork();
    if (a > 0.0f || a2 > 0.0f)
        rowsOnePole(pixels, width, height, stride, true,
                    gradedK(kFactors(), width, 1.0f - a, ((1.0f - a2) - (1.0f - a)) / fw));
    if (b > 0.0f || b2 > 0.0f)
        rowsOnePole(pixels, width, height, stride, false,
                    gradedK(kFactors(), width, 1.0f - b, ((1.0f - b2) - (1.0f - b)) / fw));
    float* running = QV_ContextWork::reserve(w.rowFloats, static_cast<size_t>(width) * 4);
    if (c > 0.0f || c2 > 0.0f)
        columnsOnePole(pixels, width, height, stride, true,
                       gradedK(kFactors(), height, 1.0f - c, ((1.0f - c2) - (1.0f - c)) / fh), running);
    if (d > 0.0f || d2 > 0.0f)
        columnsOnePole(pixels, width, height, stride, false,
                       gradedK(kFactors(), height, 1.0f - d, ((1.0f - d2) - (1.0f - d)) / fh), running);
}

void QV_Context::blur(float amount, float direction)
{
    if (!pixels) return;
    const float k = 1.0f - amount;
    int32_t m = static_cast<int32_t>(direction * 3.0f);
    if (m == 3) m = 2;
    QV_ContextWork& w = getWork();
    if ((m == 0 || m == 2) && width > 0) {
        const float* table = gradedK(kFactors(), width, k, 0.0f);
        rowsOnePole(pixels, width, height, stride, true, table);
        rowsOnePole(pixels, width, height, stride, false, table);
    }
    if ((m == 0 || m == 1) && width > 0 && height > 0) {
        float* running = QV_ContextWork::reserve(w.rowFloats, static_cast<size_t>(width) * 4);
        const float* table = gradedK(kFactors(), height, k, 0.0f);
        columnsOnePole(pixels, width, height, stride, true, table, running);
        columnsOnePole(pixels, width, height, stride, false, table, running);
    }
}

void QV_Context::adjustBrightnessContrast(float brightness, float contrast)
{
    if (!pixels) return;
    const float gain = 1.0f + contrast;
    auto adjust = [&](Lanes x) { return clampUnit((x - 0.5f) * gain + 0.5f + brightness); };
    recolourVisiblePixels(pixels, static_cast<size_t>(stride) * height, [&](StraightLanes& c) {
        c.red = adjust(c.red);
        c.green = adjust(c.green);
        c.blue = adjust(c.blue);
    });
}

void QV_Context::applyGamma(float gamma)
{
    if (!pixels || !(gamma > 0.0f)) return; // no gamma curve for 0, negative or NaN
    uint8_t table[256];
    for (int32_t i = 0; i < 256; ++i) {
        const double v = std::trunc(std::pow(i / 255.0, 1.0 / static_cast<double>(gamma)) * 255.0 + 0.5);
        table[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    // n / a for n < 2^16 and a < 256 as (n * reciprocal[a]) >> 32: with the
    // reciprocal rounded up the error stays below 2^-16, less than the 1/a
    // gap to the next whole quotient, so the quotient is exact.
    uint64_t reciprocal[256];
    reciprocal[0] = 0;
    for (uint64_t a = 1; a < 256; ++a) reciprocal[a] = ((uint64_t{1} << 32) + a - 1) / a;
    const size_t n = static_cast<size_t>(stride) * height;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = pixels + i * 4;
        const uint32_t a = p[3];
        if (a == 0 || a == 255) {
            for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint8_t>((table[p[ch]] * a + 255) >> 8);
            continue;
        }
        for (int ch = 0; ch < 3; ++ch) {
            const uint64_t numerator = a / 2 + p[ch] * 255u;
            // A colour above its alpha stays in the table.
            const uint32_t index = std::min(static_cast<uint32_t>((numerator * reciprocal[a]) >> 32), 255u);
            p[ch] = static_cast<uint8_t>((table[index] * a + 255) >> 8);
        }
    }
}

void QV_Context::gaussianBlur(float radius)
{
    if (!pixels || width <= 0 || height <= 0) return;
    // The kernel holds 31 taps at most.
    float r = radius < 1.0f || std::isnan(radius) ? 1.0f : std::min(radius, 15.0f);
    const int32_t a = static_cast<int32_t>(r + 0.5f);
    const float sigma = r / 3.0f;
    float weights[32];
    float sum = 0.0f;
    for (int32_t i = -a; i <= a; ++i) {
        const float wgt = std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma)) /
                          std::sqrt(2.0f * 3.14159265f * sigma * sigma);
        weights[i + a] = wgt;
        sum += wgt;
    }
    for (int32_t i = 0; i <= 2 * a; ++i) weights[i] /= sum;

    QV_ContextWork& w = getWork();
    const int32_t taps = 2 * a + 1;
    const size_t lineFloats = static_cast<size_t>(std::max(width, height) + 2 * a) * 4;
    // Lines as floats, four per pixel: the row being blurred (with a
    // transparent margin of a pixels on each side), or for the vertical pass
    // a ring of the taps' source rows, each converted once as it enters.
    float* lines = QV_ContextWork::reserve(w.rowFloats, lineFloats * taps);
    auto toFloats = [](const uint32_t* from, int32_t n, float* to) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(from);
        for (size_t i = 0; i < static_cast<size_t>(n) * 4; ++i) to[i] = static_cast<float>(bytes[i]);
    };
    // One pixel's four channels are one vector. For each pixel the taps are
    // added in order, starting from 0; a transparent tap adds 0, so a tap
    // outside the image may be left out.
    auto load = [](const float* at) {
        Lanes v;
        std::memcpy(&v, at, sizeof(v));
        return v;
    };
    auto store = [&](uint32_t* line, int32_t x, Lanes sum) {
        const float alpha = std::min(sum[3], 255.0f);
        const Lanes limited = sum < alpha ? sum : splat(alpha);
        const IntLanes bytes = __builtin_convertvector(limited, IntLanes);
        line[x] = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                  (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(alpha) << 24);
    };
    uint32_t* px = reinterpret_cast<uint32_t*>(pixels);
    float* padded = lines;
    std::fill(padded, padded + static_cast<size_t>(a) * 4, 0.0f);
    std::fill(padded + static_cast<size_t>(a + width) * 4, padded + static_cast<size_t>(2 * a + width) * 4, 0.0f);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* line = px + static_cast<size_t>(y) * stride;
        toFloats(line, width, padded + static_cast<size_t>(a) * 4);
        for (int32_t x = 0; x < width; ++x) {
            const float* first = padded + static_cast<size_t>(x) * 4;
            Lanes sum = splat(0.0f);
            for (int32_t t = 0; t < taps; ++t) sum += load(first + static_cast<size_t>(t) * 4) * weights[t];
            store(line, x, sum);
        }
    }

    // Vertical pass: row y of the result needs rows y - a .. y + a of the
    // horizontal result; each is converted before it is overwritten.
    auto ringRow = [&](int32_t sy) { return lines + static_cast<size_t>(sy % taps) * lineFloats; };
    for (int32_t sy = 0; sy < std::min(a, height); ++sy)
        toFloats(px + static_cast<size_t>(sy) * stride, width, ringRow(sy));
    for (int32_t y = 0; y < height; ++y) {
        if (y + a < height) toFloats(px + static_cast<size_t>(y + a) * stride, width, ringRow(y + a));
        const float* source[32];
        float weight[32];
        int32_t used = 0;
        for (int32_t t = 0; t < taps; ++t) {
            const int32_t sy = y + t - a;
            if (sy < 0 || sy >= height) continue; // outside: transparent
            source[used] = ringRow(sy);
            weight[used++] = weights[t];
        }
        uint32_t* line = px + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            Lanes sum = splat(0.0f);
            for (int32_t t = 0; t < used; ++t) sum += load(source[t] + static_cast<size_t>(x) * 4) * weight[t];
            store(line, x, sum);
        }
    }
}

void QV_Context::sharpen(float k)
{
    if (!pixels) return;
    auto pass = [&](uint8_t* first, int32_t count, ptrdiff_t step) {
        float y[3] = {0, 0, 0};
        uint8_t* p = first;
        for (int32_t i = 0; i < count; ++i, p += step * 4)
            for (int ch = 0; ch < 3; ++ch) {
                y[ch] = static_cast<float>(p[ch]) * (1.0f - k) - y[ch] * k;
                // Stored within 0..alpha; the running value goes on unclamped.
                p[ch] = static_cast<uint8_t>(std::clamp(y[ch], 0.0f, static_cast<float>(p[3])));
            }
    };
    for (int32_t row = 0; row < height; ++row) {
        pass(pixelBytes(pixels, stride, 0, row), width, 1);
        pass(pixelBytes(pixels, stride, width - 1, row), width, -1);
    }
    if (width <= 0) return;
    // The column passes run row by row in memory order, one running value
    // per column and channel: the same arithmetic as a pass down each column.
    float* running = QV_ContextWork::reserve(getWork().rowFloats, static_cast<size_t>(width) * 4);
    for (int down = 1; down >= 0; --down) {
        std::fill(running, running + static_cast<size_t>(width) * 4, 0.0f);
        for (int32_t i = 0; i < height; ++i) {
            uint8_t* p = pixelBytes(pixels, stride, 0, down ? i : height - 1 - i);
            for (int32_t x = 0; x < width; ++x, p += 4)
                for (int ch = 0; ch < 3; ++ch) {
                    float& y = running[x * 4 + ch];
                    y = static_cast<float>(p[ch]) * (1.0f - k) - y * k;
                    p[ch] = static_cast<uint8_t>(std::clamp(y, 0.0f, static_cast<float>(p[3])));
                }
        }
    }
}

namespace {
// One generator step per pixel in row order; noiseOf(r) times the alpha is
// added to each colour byte. The generator runs ahead over a row into a
// buffer (its steps depend on each other), then the row is changed in one
// independent sweep.
template <class NoiseOf>
void applyNoise(uint8_t* pixels, size_t n, uint32_t& u, uint32_t& v, float* row, size_t rowLength, NoiseOf noiseOf)
{
    for (size_t start = 0; start < n; start += rowLength) {
        const size_t count = std::min(rowLength, n - start);
        for (size_t i = 0; i < count; ++i) row[i] = noiseOf(noiseStep(u, v));
        uint8_t* p = pixels + start * 4;
        for (size_t i = 0; i < count; ++i, p += 4) {
            const float noise = row[i] * static_cast<float>(p[3]);
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = static_cast<uint8_t>(std::clamp(static_cast<float>(p[ch]) + noise, 0.0f, 255.0f));
        }
    }
}
} // namespace

void QV_Context::addNoise(float amount, float seed)
{
    if (!pixels) return;
    const float q = (0.6f * amount) * (0.6f * amount);
    const float whole = std::isfinite(seed) ? std::clamp(seed, -2147483520.0f, 2147483520.0f) : 0.0f;
    uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(whole)) * 286734u;
    uint32_t v = 0;
    const size_t rowLength = static_cast<size_t>(std::max(stride, 1));
    float* row = QV_ContextWork::reserve(getWork().rowFloats, rowLength);
    applyNoise(pixels, static_cast<size_t>(stride) * height, u, v, row, rowLength,
               [q](float r) { return (r - 1.5f) * q; });
}

void QV_Context::addRandomNoise(float amount)
{
    if (!pixels) return;
    const size_t rowLength = static_cast<size_t>(std::max(stride, 1));
    float* row = QV_ContextWork::reserve(getWork().rowFloats, rowLength);
    applyNoise(pixels, static_cast<size_t>(stride) * height, s_noiseU, s_noiseV, row, rowLength,
               [amount](float r) { return (r - 1.0f) * 2.0f * amount - amount; });
}

void QV_Context::tint(float hueDegrees, float saturationValue)
{
    if (!pixels) return;
    recolourVisiblePixels(pixels, static_cast<size_t>(stride) * height, [&](StraightLanes& c) {
        HsvLanes v = toHsv(c);
        v.hue = splat(hueDegrees);
        v.saturation = splat(saturationValue);
        fromHsv(v, c);
    });
}

void QV_Context::adjustHsv(float hueShift, float saturationFactor, float valueFactor)
{
    if (!pixels) return;
    recolourVisiblePixels(pixels, static_cast<size_t>(stride) * height, [&](StraightLanes& c) {
        HsvLanes v = toHsv(c);
        v.hue += hueShift;
        v.hue = v.hue < 0.0f ? v.hue + 360.0f : v.hue;
        v.hue = v.hue >= 360.0f ? v.hue - 360.0f : v.hue;
        v.saturation = clampUnit(v.saturation * saturationFactor);
        v.value = clampUnit(v.value * valueFactor);
        fromHsv(v, c);
    });
}
