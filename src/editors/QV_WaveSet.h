// The data and arithmetic of a set of 16 waves, apart from any view: the two
// parameter blocks (the point form and the sample form), the curve the points
// describe, rendering a wave into 256 values and reducing it, and every point,
// sample and wave operation. The multipoint view edits through it; tests call
// it directly.
//
// The blocks travel between editor, engine, presets and hosts as raw bytes in
// the machine's order; they are laid out for a little-endian machine.
#pragma once

#include <bit>
#include <cstdint>

// The point form of 16 waves (8196 bytes): element (w, p) of each array is
// point p of wave w; pointCount (4..32) is shared by all waves.
struct QV_WaveSetBlock
{
    float pointX[16][32];     // 0..1, sorted per wave; point 0 stays put
    float pointLevel[16][32]; // -1..+1, -1 drawn at the top
    float entryShape[16][32]; // shape of the segment ending at the point
    float exitShape[16][32];  // shape of the segment starting at the point
    int32_t pointCount;
};
static_assert(sizeof(QV_WaveSetBlock) == 8196, "the wave set block is 8196 bytes");

// The sample form of 16 waves (8192 bytes): 128 values -1..+1 per wave.
struct QV_WaveSampleBlock
{
    float samples[16][128];
};
static_assert(sizeof(QV_WaveSampleBlock) == 8192, "the sample block is 8192 bytes");
static_assert(std::endian::native == std::endian::little, "the wave blocks are stored little-endian");

class QV_WaveSet
{
public:
    static constexpr int32_t k_numWaves = 16;
    static constexpr int32_t k_maxPoints = 32;
    static constexpr int32_t k_minPoints = 4;
    static constexpr int32_t k_numSamples = 128;
    static constexpr int32_t k_renderSize = 256;

    // Modes of the view: the point form closed or open at its end, or the
    // sample form.
    enum Mode : int32_t { k_closed = 0, k_open = 1, k_samples = 2 };
    // What the neighbours of a segment are taken for: the levels beyond the
    // first and last point differ between drawing, inserting and rendering.
    enum Use : int32_t { k_drawing = 0, k_insertion = 1, k_rendering = 2 };
    // Which block an operation changed (and so must be sent).
    enum Changed : int32_t { k_none = 0, k_curveChanged = 1, k_samplesChanged = 2 };

    // One segment as the curve formula takes it: ends A and B, the level P
    // before A and N after B, A's exit shape and B's entry shape.
    struct Segment
    {
        float xA, yA, xB, yB, previous, next, shapeA, shapeB;
    };

    QV_WaveSet();

    // The level at t (0..1) of a segment; both shapes 0 give the straight line.
    static float curveLevel(const Segment& s, float t);
    // Segment i (0 .. count-1; the last one runs to the end point at x = 1)
    // of wave w, with the neighbours of that use in the current mode.
    Segment segment(int32_t w, int32_t i, Use use) const;
    // The level of wave w at x on the segment that holds x (the one that
    // starts at the last point whose x is at most x, never before point 0).
    float levelAt(int32_t w, float x, Use use) const;
    // The point count as it is used (the block's count, held to 4..32).
    int32_t count() const { return curve.pointCount; }
    bool isSampleForm() const { return mode == k_samples; }

    // A block that arrived from the engine, a preset or a host: at most as
    // many bytes as the block holds are copied, and the point count is held
    // to 4..32 so that no later loop runs past the arrays.
    void receiveCurve(const void* bytes, int32_t capacity);
    void receiveSamples(const void* bytes, int32_t capacity);
    // Mode from a port value: 0 closed, 1 open, 2 and 3 samples, else closed.
    static int32_t modeFromValue(float value);

    // The 256-value buffer shared by every wave set of the process (GUI
    // thread only); valid until the next rendering by anyone.
    static float* renderBuffer();
    // Renders wave w in the current form into the render buffer.
    float* renderWave(int32_t w) const;
    // Renders wave w and reduces it to n values (1..256), each the value of
    // largest magnitude of its group, at the front of the render buffer.
    float* getWaveSamples(int32_t w, int32_t n) const;

    // --- points (current wave selection; every wave keeps the same count) ---
    bool canInsert() const { return count() <= k_maxPoints - 1; }
    bool canRemove() const { return count() >= k_minPoints + 1; }
    // Inserts a point at x (held to 0.001..0.999), level y in the current
    // wave; the other waves get their own curve's level there. The new point
    // becomes the only selected one. False when 32 points are in use.
    bool insertPoint(float x, float y);
    // Removes point i of every wave; false below 5 points or for a bad index.
    bool removePoint(int32_t i);
    // Exchanges points p and q of wave w (and their selection in the current wave).
    void swapPoints(int32_t w, int32_t p, int32_t q);
    // Both shapes of the selected points (all 32 entries when none is
    // selected) of the current wave become v: 1/3 smooth, 0 linear, -1 peaks.
    void setShapes(float v);
    // Point i (1 .. count-1) of the current wave moves to x = i / count.
    void distribute();
    // Fewer than 3 selected: every point after point 0 takes point 0's level;
    // otherwise the selected points are lined up between the first and the
    // last selected one. False (and a log line) when the selection is broken.
    bool clearOrLineUp();

    // --- samples of the current wave (ends wrap around) ----------------------
    void blur();
    void sharpen();
    void maximize();

    // --- waves, in the current form ------------------------------------------
    // Each answers which block changed (k_none: nothing happened).
    Changed moveWave(int32_t from, int32_t to);
    Changed duplicateWave(int32_t from, int32_t to);
    Changed morphWaves(int32_t a, int32_t b);

    // --- selection of the current wave's points --------------------------------
    void clearSelection();
    void toggleSelected(int32_t i);
    void select(int32_t i);
    bool isSelected(int32_t i) const { return i >= 0 && i < k_maxPoints && selected[i]; }

    // --- the scrapbook shared by every wave set of the process (GUI thread) ---
    void copyToScrapbook() const;
    // Both blocks back from the scrapbook; false when it was never filled.
    bool pasteFromScrapbook();
    static bool scrapbookFilled();

    QV_WaveSetBlock curve;
    QV_WaveSampleBlock samples;
    int32_t mode;
    int32_t currentWave;
    bool selected[k_maxPoints];
    int32_t numSelected;

private:
    void filterSamples(float side, float centre);
    // Runs op on every array of the current form (the samples, or the four
    // point arrays) and answers which block that changed.
    template <typename Op>
    Changed inCurrentForm(Op op);
    bool validWave(int32_t w) const { return w >= 0 && w < k_numWaves; }
};
