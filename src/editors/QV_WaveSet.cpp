/*
 * Holds sixteen waves in two forms, a shared point curve and 128-sample rows, and does every edit
 * and render on them. Points are stored per wave, but the count and any insert or remove apply to
 * all waves at once, while the selection belongs to the current wave only. Rendering picks by
 * mode: it reads the sample rows, or it walks the point segments built by segment() and evaluates
 * them with curveLevel(). Whole-wave operations go through inCurrentForm, which reports which
 * block changed. The render buffer and the scrapbook are process-wide statics, so their contents
 * last only until the next render or copy.
 */
#include "editors/QV_WaveSet.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"

namespace {

// The scrapbook of "copy waveset" and "paste waveset", one per process.
struct Scrapbook
{
    // Both blocks travel together, so a paste brings back points and samples of all sixteen waves
    // whatever mode was active when they were copied.
    QV_WaveSetBlock curve;
    QV_WaveSampleBlock samples;
    // Starts false because the static below is zero-initialised; only copyToScrapbook sets it.
    bool filled;
};

// A function-local static, created on first call and shared by every QV_WaveSet in the process.
Scrapbook& scrapbook()
{
    static Scrapbook book{};
    return book;
}

// A NaN fails both comparisons and comes back unchanged.
float clampLevel(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// trunc(256 x position) held to lo..256: a point outside 0..1 (or not a
// number) from a broken block must not make a segment write outside the
// render buffer.
int32_t renderEnd(float position, int32_t lo)
{
    // Example: position 0.1 gives 25.6, which truncates to 25; position 0.5 gives 128.
    const float scaled = position * static_cast<float>(QV_WaveSet::k_renderSize);
    if (!(scaled > static_cast<float>(lo))) return lo;
    if (scaled >= static_cast<float>(QV_WaveSet::k_renderSize)) return QV_WaveSet::k_renderSize;
    return static_cast<int32_t>(scaled);
}

// Moves row from to slot to, and every row in between shifts one place toward from; Row is a whole
// array row, so memcpy stands in for assignment.
template <typename Row>
void moveRow(Row* rows, int32_t from, int32_t to)
{
    Row kept;
    std::memcpy(&kept, &rows[from], sizeof kept);
    // Example: from 2 to 5 moves rows 3..5 down to 2..4, and the kept row lands at 5.
    if (from < to)
        std::memmove(&rows[from], &rows[from + 1], sizeof(Row) * static_cast<size_t>(to - from));
    else
        std::memmove(&rows[to + 1], &rows[to], sizeof(Row) * static_cast<size_t>(from - to));
    std::memcpy(&rows[to], &kept, sizeof kept);
}

// Replaces every row strictly between lo and hi with a linear blend of rows lo and hi; lo and hi
// themselves stay as they are.
template <typename Row>
void morphRows(Row* rows, int32_t lo, int32_t hi)
{
    // The row is treated as a flat run of floats, so this works for 32-point rows and 128-sample
    // rows alike.
    constexpr size_t n = sizeof(Row) / sizeof(float);
    const float* a = reinterpret_cast<const float*>(&rows[lo]);
    const float* b = reinterpret_cast<const float*>(&rows[hi]);
    // Example: lo 0, hi 4 gives step 0.25, so rows 1, 2 and 3 get blend factors 0.25, 0.5 and
    // 0.75.
    const float step = 1.0f / static_cast<float>(hi - lo);
    float f = 0.0f;
    for (int32_t k = lo + 1; k < hi; ++k) {
        f += step;
        float* v = reinterpret_cast<float*>(&rows[k]);
        for (size_t i = 0; i < n; ++i) v[i] = a[i] + (b[i] - a[i]) * f;
    }
}

} // namespace

// Every wave starts with the same four points; curve{} leaves all shapes at 0, which makes
// straight segments.
QV_WaveSet::QV_WaveSet() : curve{}, samples{}, mode(k_closed), currentWave(0), selected{}, numSelected(0)
{
    static const float k_x[4] = {0.0f, 0.1f, 0.5f, 0.9f};
    static const float k_level[4] = {0.0f, 0.5f, 0.0f, -0.5f};
    for (int32_t w = 0; w < k_numWaves; ++w)
        for (int32_t p = 0; p < 4; ++p) {
            curve.pointX[w][p] = k_x[p];
            curve.pointLevel[w][p] = k_level[p];
        }
    curve.pointCount = 4;
}

// ---------------------------------------------------------------------------
// The curve
// ---------------------------------------------------------------------------

float QV_WaveSet::curveLevel(const Segment& s, float t)
{
    // With both shapes 0, m is yB − yA and o is 0, so the cubic reduces to the straight line yA +
    // (yB − yA)·t.
    const float d = s.yA - s.yB;
    const float m = (s.yB - s.yA) - 1.5f * s.shapeA * (s.previous - 2.0f * s.yA + s.yB);
    const float o = d + 1.5f * s.shapeB * (s.next - 2.0f * s.yB + s.yA) + m;
    // At t = 0 this gives yA; at t = 1 the terms cancel to yA − d = yB, so the shapes bend the
    // segment without moving its ends.
    return o * t * t * t - (d + m + o) * t * t + m * t + s.yA;
}

QV_WaveSet::Segment QV_WaveSet::segment(int32_t w, int32_t i, Use use) const
{
    // A bad wave index gives an all-zero segment, which evaluates to a flat 0.
    Segment s{};
    if (!validWave(w)) return s;
    const int32_t n = count();
    // The index is held to 0..count−1, so callers may pass anchors that fall outside it.
    if (i < 0) i = 0;
    if (i > n - 1) i = n - 1;
    const float* x = curve.pointX[w];
    const float* level = curve.pointLevel[w];
    const bool open = mode == k_open;
    // The end point of the open curve: the bottom edge while drawing and
    // rendering, the middle for the levels of inserted points.
    const float openEnd = use == k_insertion ? 0.0f : 1.0f;

    s.xA = x[i];
    s.yA = level[i];
    s.shapeA = curve.exitShape[w][i];
    if (i < n - 1) {
        s.xB = x[i + 1];
        s.yB = level[i + 1];
        s.shapeB = curve.entryShape[w][i + 1];
    } else {
        // The last segment always ends at x = 1, at the open end level or, when closed, at point
        // 0's level so the wave wraps.
        s.xB = 1.0f;
        s.yB = open ? openEnd : level[0];
        s.shapeB = curve.entryShape[w][0];
    }

    // For segment 0, rendering and the closed curve look back to the last point; drawing and
    // inserting on an open curve repeat point 0.
    if (i > 0)
        s.previous = level[i - 1];
    else
        s.previous = (use == k_rendering || !open) ? level[n - 1] : level[0];

    // next is the level two points on; near the end it wraps to point 0 or 1, or takes the open
    // end level, depending on use.
    if (i <= n - 3) {
        s.next = level[i + 2];
    } else if (i == n - 2) {
        // The segment that ends at the last point.
        if (open)
            s.next = openEnd;
        else
            s.next = use == k_drawing ? level[1] : level[0];
    } else {
        // The segment from the last point to the end point.
        if (open)
            s.next = openEnd;
        else
            s.next = use == k_rendering ? 0.0f : level[1];
    }
    return s;
}

namespace {

// The index after which a point at x is inserted: the search runs down from
// the end and never passes point 0.
int32_t insertionAnchor(const float* xs, int32_t n, float x)
{
    // Example: x values {0, 0.1, 0.5, 0.9} and x = 0.3 step at from 4 down to 2, so the result is
    // 1, the segment from 0.1 to 0.5; an x below 0 gives 0.
    int32_t at = n;
    while (at > 1 && x < xs[at - 1]) --at;
    return at - 1;
}

float levelOnSegment(const QV_WaveSet::Segment& s, float x)
{
    // A segment of zero width has no position along it, so its middle is used.
    const float t = s.xA == s.xB ? 0.5f : (x - s.xA) / (s.xB - s.xA);
    return QV_WaveSet::curveLevel(s, t);
}

} // namespace

float QV_WaveSet::levelAt(int32_t w, float x, Use use) const
{
    if (!validWave(w)) return 0.0f;
    // The segment is chosen by the same search that insertPoint uses, so an inserted point lies on
    // the old curve of each other wave.
    return levelOnSegment(segment(w, insertionAnchor(curve.pointX[w], count(), x), use), x);
}

// ---------------------------------------------------------------------------
// Blocks from outside
// ---------------------------------------------------------------------------

void QV_WaveSet::receiveCurve(const void* bytes, int32_t capacity)
{
    if (!bytes || capacity <= 0) return;
    // A short block overwrites only its first capacity bytes; the rest of the curve keeps its old
    // values.
    const size_t n = static_cast<size_t>(capacity) < sizeof curve ? static_cast<size_t>(capacity) : sizeof curve;
    std::memcpy(&curve, bytes, n);
    // The count may be anything in the incoming bytes, so it is held before any loop uses it as a
    // bound.
    if (curve.pointCount < k_minPoints) curve.pointCount = k_minPoints;
    if (curve.pointCount > k_maxPoints) curve.pointCount = k_maxPoints;
    numSelected = 0;
    // Flags beyond the new count are dropped and numSelected is recounted, so the counter matches
    // the flags again.
    for (int32_t i = 0; i < k_maxPoints; ++i) {
        if (i >= curve.pointCount) selected[i] = false;
        if (selected[i]) ++numSelected;
    }
}

void QV_WaveSet::receiveSamples(const void* bytes, int32_t capacity)
{
    if (!bytes || capacity <= 0) return;
    const size_t n = static_cast<size_t>(capacity) < sizeof samples ? static_cast<size_t>(capacity) : sizeof samples;
    std::memcpy(&samples, bytes, n);
    // Stored values lie in -1..+1; a block from outside that holds more (or
    // NaN) would otherwise be drawn and rendered far off the plot.
    for (auto& row : samples.samples)
        for (float& v : row) v = v >= -1.0f ? (v <= 1.0f ? v : 1.0f) : (v < -1.0f ? -1.0f : 0.0f);
}

int32_t QV_WaveSet::modeFromValue(float value)
{
    // Rejects NaN and huge values before the int cast.
    if (!(value > -1e6f && value < 1e6f)) return k_closed;
    // The 0.1 added before truncating lets a value just under a whole number, such as 0.95, still
    // count as 1; a negative value such as −0.5 becomes 0 and falls to closed.
    const auto m = static_cast<int32_t>(value + 0.1f);
    if (m == 1) return k_open;
    if (m == 2 || m == 3) return k_samples;
    return k_closed;
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

float* QV_WaveSet::renderBuffer()
{
    // A single static array: every call, from any wave set, overwrites what the last caller got.
    static float buffer[k_renderSize];
    return buffer;
}

float* QV_WaveSet::renderWave(int32_t w) const
{
    float* out = renderBuffer();
    if (!validWave(w)) {
        QV_STD::debugPrint("QV_WaveSet::renderWave bad wave %d\n", w);
        std::memset(out, 0, sizeof(float) * k_renderSize);
        return out;
    }
    if (mode == k_samples) {
        const float* row = samples.samples[w];
        float position = 0.0f;
        for (int32_t k = 0; k < k_renderSize; ++k) {
            // Index trunc(127·k/256) covers 0..126, so each stored sample fills about two output
            // slots.
            out[k] = row[static_cast<int32_t>(position * 127.0f)];
            position += 1.0f / 256.0f;
        }
        return out;
    }
    const int32_t n = count();
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Each segment fills slots start up to end; the last always runs to 256. Example: x values
        // 0, 0.1, 0.5, 0.9 give the slot ranges 0..25, 25..128, 128..230 and 230..256.
        const int32_t end = i == n - 1 ? k_renderSize : renderEnd(curve.pointX[w][i + 1], start);
        // Points that land on the same slot would give an empty or backward range, so that segment
        // is skipped and start stays put.
        if (end <= start) continue;
        const Segment s = segment(w, i, k_rendering);
        const float dt = 1.0f / static_cast<float>(end - start);
        float t = 0.0f;
        // The curve is linear in its levels: negating the result negates
        // every level of the formula together.
        for (int32_t k = start; k < end; ++k) {
            out[k] = -curveLevel(s, t);
            t += dt;
        }
        start = end;
    }
    return out;
}

float* QV_WaveSet::getWaveSamples(int32_t w, int32_t n) const
{
    float* buffer = renderWave(w);
    // n is held to 1..256, so step is at least 1 and every group holds at least one slot.
    if (n < 1) n = 1;
    if (n > k_renderSize) n = k_renderSize;
    // Example: n = 100 gives step 2.56, so the groups end at slots 2, 5, 7, 10 and so on.
    const float step = static_cast<float>(k_renderSize) / static_cast<float>(n);
    float sum = 0.0f;
    int32_t start = 0;
    for (int32_t j = 0; j < n; ++j) {
        sum += step;
        int32_t end = static_cast<int32_t>(sum);
        if (end > k_renderSize) end = k_renderSize;
        // The entry of largest magnitude wins and keeps its sign, so a negative peak stays
        // negative.
        float best = 0.0f;
        for (int32_t k = start; k < end; ++k)
            if (k == start || std::fabs(buffer[k]) > std::fabs(best)) best = buffer[k];
        // Output j lands at or before the start of its own group, so groups
        // still to come are not overwritten.
        buffer[j] = best;
        // start only moves forward, so an empty group gives 0 and its slots move into the next
        // group.
        if (end > start) start = end;
    }
    return buffer;
}

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

bool QV_WaveSet::insertPoint(float x, float y)
{
    if (!canInsert()) return false;
    // Values above 1 go to 0.999 and below 0 to 0.001; NaN fails both tests and is caught by the
    // isfinite check below as 0.5.
    if (x > 1.0f) x = 0.999f;
    if (x < 0.0f) x = 0.001f;
    if (!std::isfinite(x)) x = 0.5f;
    const int32_t n = count();
    // The levels come from the old curves, before any wave changes.
    float levels[k_numWaves];
    // Computed before pointCount changes, because levelAt reads the curve as it was.
    for (int32_t w = 0; w < k_numWaves; ++w) levels[w] = w == currentWave ? y : levelAt(w, x, k_insertion);

    clearSelection();
    // Selected at the end index; the swaps below move that flag with the point of the current wave
    // to its sorted place.
    select(n);
    curve.pointCount = n + 1;
    for (int32_t w = 0; w < k_numWaves; ++w) {
        curve.pointX[w][n] = x;
        curve.pointLevel[w][n] = levels[w];
        curve.entryShape[w][n] = 0.0f;
        curve.exitShape[w][n] = 0.0f;
        // Bubbles the new point down while its x is smaller; stopping at index 1 keeps point 0
        // first, and an equal x stays after the existing point.
        for (int32_t at = n; at > 1 && x < curve.pointX[w][at - 1]; --at) swapPoints(w, at, at - 1);
    }
    return true;
}

bool QV_WaveSet::removePoint(int32_t i)
{
    const int32_t n = count();
    if (!canRemove() || i < 0 || i >= n) return false;
    // The flag is cleared and counted down first, so the false flag is what travels to the dropped
    // last slot.
    if (selected[i]) {
        selected[i] = false;
        --numSelected;
    }
    // Bubbles point i to the last slot of each wave, keeping the others in order; lowering the
    // count then drops it.
    for (int32_t w = 0; w < k_numWaves; ++w)
        for (int32_t at = i; at < n - 1; ++at) swapPoints(w, at, at + 1);
    curve.pointCount = n - 1;
    return true;
}

void QV_WaveSet::swapPoints(int32_t w, int32_t p, int32_t q)
{
    // Bounded by the array size, not by count, so unused slots may be swapped too.
    if (!validWave(w) || p < 0 || q < 0 || p >= k_maxPoints || q >= k_maxPoints) return;
    auto swapIn = [p, q](float* row) {
        const float kept = row[p];
        row[p] = row[q];
        row[q] = kept;
    };
    swapIn(curve.pointX[w]);
    swapIn(curve.pointLevel[w]);
    swapIn(curve.entryShape[w]);
    swapIn(curve.exitShape[w]);
    if (w == currentWave) {
        const bool kept = selected[p];
        selected[p] = selected[q];
        selected[q] = kept;
    }
}

void QV_WaveSet::setShapes(float v)
{
    if (!validWave(currentWave)) return;
    // All 32 slots are visited, so unused slots past count also change when nothing is selected.
    for (int32_t i = 0; i < k_maxPoints; ++i) {
        if (numSelected > 0 && !selected[i]) continue;
        curve.entryShape[currentWave][i] = v;
        curve.exitShape[currentWave][i] = v;
    }
}

void QV_WaveSet::distribute()
{
    if (!validWave(currentWave)) return;
    const int32_t n = count();
    // Point 0 keeps its x. Example: count 4 puts points 1..3 at 0.25, 0.5 and 0.75.
    for (int32_t i = 1; i < n; ++i) curve.pointX[currentWave][i] = static_cast<float>(i) / static_cast<float>(n);
}

bool QV_WaveSet::clearOrLineUp()
{
    if (!validWave(currentWave)) return false;
    const int32_t n = count();
    float* x = curve.pointX[currentWave];
    float* level = curve.pointLevel[currentWave];
    // Point 0's level is the reference, so point 0 itself is never changed here.
    if (numSelected < 3) {
        for (int32_t i = 1; i < n; ++i) level[i] = level[0];
        return true;
    }
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t i = 0; i < n; ++i)
        if (selected[i]) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) {
        QV_STD::debugPrint("damn, havn't found selected start...\n");
        return false;
    }
    if (last < 0) {
        QV_STD::debugPrint("damn, havn't found selected end...\n");
        return false;
    }
    // When the line starts at point 0, the selected points are set level with it instead of
    // sloping.
    if (first == 0) {
        for (int32_t i = 1; i < n; ++i)
            if (selected[i]) level[i] = level[0];
        return true;
    }
    float span = x[last] - x[first];
    // A zero span would divide by zero, so it is replaced by a tiny value.
    if (span == 0.0f) span = 1e-9f;
    const float rise = level[last] - level[first];
    // Example: first at x 0.2 level 0 and last at x 0.6 level 0.4 put a selected point at x 0.4 at
    // level 0.2; the result is clamped to −1..+1.
    for (int32_t k = first + 1; k < n; ++k)
        if (selected[k]) level[k] = clampLevel(level[first] + (x[k] - x[first]) * rise / span);
    return true;
}

// ---------------------------------------------------------------------------
// Samples
// ---------------------------------------------------------------------------

namespace {

float largestMagnitude(const float* v, int32_t n)
{
    float peak = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        if (std::fabs(v[i]) > peak) peak = std::fabs(v[i]);
    return peak;
}

} // namespace

void QV_WaveSet::filterSamples(float side, float centre)
{
    if (!validWave(currentWave)) return;
    float* v = samples.samples[currentWave];
    // The peak before filtering, used afterward to restore the loudness.
    const float peak0 = largestMagnitude(v, k_numSamples);
    for (int32_t pass = 0; pass < 2; ++pass) {
        float previous[k_numSamples];
        // Each pass reads from an untouched copy, so a value already filtered in this pass does
        // not feed its neighbour; the indices wrap, so sample 0 and 127 are neighbours.
        std::memcpy(previous, v, sizeof previous);
        for (int32_t i = 0; i < k_numSamples; ++i) {
            const float before = previous[(i + k_numSamples - 1) % k_numSamples];
            const float after = previous[(i + 1) % k_numSamples];
            v[i] = side * before + centre * previous[i] + side * after;
        }
    }
    const float peak1 = largestMagnitude(v, k_numSamples);
    // An all-zero result has no peak to scale, so it is left as it is.
    if (peak1 > 0.0f) {
        const float gain = peak0 / peak1;
        for (int32_t i = 0; i < k_numSamples; ++i) v[i] *= gain;
    }
}

// Taps 0.25, 0.5 and 0.25 add up to 1 and average each sample with its neighbours.
void QV_WaveSet::blur() { filterSamples(0.25f, 0.5f); }

// Taps −0.1, 0.8 and −0.1 add up to 0.6; the peak rescaling in filterSamples makes up the lost
// level.
void QV_WaveSet::sharpen() { filterSamples(-0.1f, 0.8f); }

void QV_WaveSet::maximize()
{
    if (!validWave(currentWave)) return;
    float* v = samples.samples[currentWave];
    // Both extremes start at 0, so the stretched range always contains 0. Example: samples
    // 0.1..0.5 give lo 0 and hi 0.5, so 0.1 maps to −0.6 and 0.5 to 1.
    float hi = 0.0f;
    float lo = 0.0f;
    for (int32_t i = 0; i < k_numSamples; ++i) {
        if (v[i] > hi) hi = v[i];
        if (v[i] < lo) lo = v[i];
    }
    // A flat row, or NaN, leaves nothing to stretch.
    if (!(hi - lo > 0.0f)) return;
    const float middle = (hi + lo) / 2.0f;
    const float gain = 2.0f / (hi - lo);
    for (int32_t i = 0; i < k_numSamples; ++i) v[i] = (v[i] - middle) * gain;
}

// ---------------------------------------------------------------------------
// Waves
// ---------------------------------------------------------------------------

template <typename Op>
QV_WaveSet::Changed QV_WaveSet::inCurrentForm(Op op)
{
    // op gets each 2-D array by reference; the generic lambdas passed in are instantiated once per
    // row type.
    if (mode == k_samples) {
        op(samples.samples);
        return k_samplesChanged;
    }
    // All four point arrays get the same operation, so x, level and both shapes of a wave stay
    // together.
    op(curve.pointX);
    op(curve.pointLevel);
    op(curve.entryShape);
    op(curve.exitShape);
    return k_curveChanged;
}

QV_WaveSet::Changed QV_WaveSet::moveWave(int32_t from, int32_t to)
{
    if (!validWave(from) || !validWave(to) || from == to) return k_none;
    // The selection is not moved here; it is kept per point index, not per wave.
    return inCurrentForm([from, to](auto& rows) { moveRow(rows, from, to); });
}

QV_WaveSet::Changed QV_WaveSet::duplicateWave(int32_t from, int32_t to)
{
    if (!validWave(from) || !validWave(to) || from == to) return k_none;
    // sizeof rows[0] is one whole wave row, either 32 or 128 floats.
    return inCurrentForm([from, to](auto& rows) { std::memcpy(rows[to], rows[from], sizeof rows[0]); });
}

QV_WaveSet::Changed QV_WaveSet::morphWaves(int32_t a, int32_t b)
{
    const int32_t lo = a < b ? a : b;
    const int32_t hi = a < b ? b : a;
    // The argument order does not matter; at least one wave must lie between the ends for anything
    // to blend.
    if (!validWave(lo) || !validWave(hi) || hi - lo < 2) return k_none;
    return inCurrentForm([lo, hi](auto& rows) { morphRows(rows, lo, hi); });
}

// ---------------------------------------------------------------------------
// Selection and scrapbook
// ---------------------------------------------------------------------------

void QV_WaveSet::clearSelection()
{
    for (bool& s : selected) s = false;
    numSelected = 0;
}

void QV_WaveSet::toggleSelected(int32_t i)
{
    if (i < 0 || i >= k_maxPoints) return;
    selected[i] = !selected[i];
    // The counter follows the new value of the flag, up or down by one.
    numSelected += selected[i] ? 1 : -1;
}

void QV_WaveSet::select(int32_t i)
{
    // An already selected point is left alone, so numSelected is not counted twice.
    if (i < 0 || i >= k_maxPoints || selected[i]) return;
    selected[i] = true;
    ++numSelected;
}

void QV_WaveSet::copyToScrapbook() const
{
    Scrapbook& book = scrapbook();
    // The mode and current wave are not stored, so a paste keeps the mode of the receiving set.
    book.curve = curve;
    book.samples = samples;
    book.filled = true;
}

bool QV_WaveSet::pasteFromScrapbook()
{
    const Scrapbook& book = scrapbook();
    if (!book.filled) return false;
    // The old flags pointed at points that have just been replaced, so the selection is cleared.
    curve = book.curve;
    samples = book.samples;
    clearSelection();
    return true;
}

bool QV_WaveSet::scrapbookFilled() { return scrapbook().filled; }
