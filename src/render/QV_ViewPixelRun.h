// A picture kept as horizontal runs of non-transparent pixels, built from a
// context once and stamped onto other contexts many times (patch cables).
// Transparent pixels are neither stored nor written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class QV_Context;

class QV_ViewPixelRun
{
public:
    // Copies length raw pixels; a run of length 0 is logged.
    QV_ViewPixelRun(int32_t x, int32_t y, const uint32_t* pixels, uint16_t length);
    // A run whose pixels lie in its picture's storage (the picture points
    // them there once it is built).
    QV_ViewPixelRun(int32_t x, int32_t y, uint16_t length);
    QV_ViewPixelRun(QV_ViewPixelRun&& other) noexcept;
    virtual ~QV_ViewPixelRun();

    QV_ViewPixelRun(const QV_ViewPixelRun&) = delete;
    QV_ViewPixelRun& operator=(const QV_ViewPixelRun&) = delete;
    QV_ViewPixelRun& operator=(QV_ViewPixelRun&&) = delete;

    int32_t x;
    int32_t y;
    uint32_t* pixels; // bytes red, green, blue, alpha
    uint16_t length;

private:
    bool owned; // pixels of its own, not the picture's
};

class QV_ViewCompressedImageData
{
public:
    QV_ViewCompressedImageData();
    virtual ~QV_ViewCompressedImageData();

    QV_ViewCompressedImageData(const QV_ViewCompressedImageData&) = delete;
    QV_ViewCompressedImageData& operator=(const QV_ViewCompressedImageData&) = delete;

    // Appends the runs of the context's picture (the list is not emptied).
    void build(const QV_Context* source);
    // The same for the top-left width x height pixels of the context only.
    void build(const QV_Context* source, int32_t width, int32_t height);
    // The same for the columns from[row] .. to[row] - 1 of each of the top
    // `height` rows only (cut to the context), for a picture whose drawn
    // pixels are known to lie there.
    void build(const QV_Context* source, const int32_t* from, const int32_t* to, int32_t height);
    // Writes every run into the target at the offset, unblended.
    void draw(QV_Context* target, int32_t offsetX, int32_t offsetY);
    // Deletes every run; the painted flag stays. The storage is kept for the
    // next build (a picture made anew at the same size allocates nothing).
    void clear();
    // clear() and gives the storage back.
    void release();
    bool hasData() const { return dataFlag != 0; }
    bool isPainted() const { return paintedFlag != 0; }
    int32_t getNumRuns() const { return static_cast<int32_t>(runs.size()); }
    const QV_ViewPixelRun* getRun(int32_t index) const { return &runs[static_cast<size_t>(index)]; }

private:
    void storeRun(int32_t x, int32_t y, const uint32_t* pixels, size_t length);
    // Points every run at its pixels in the storage (after it may have moved).
    void placeRuns();

    // All runs' pixels lie one after the other in one block: a picture is
    // made in two allocations, not two per run.
    std::vector<QV_ViewPixelRun> runs;
    std::vector<uint32_t> runPixels;
    uint8_t dataFlag;
    uint8_t paintedFlag;
};
