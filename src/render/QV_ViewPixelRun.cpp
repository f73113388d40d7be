/*
 * Stores a picture as horizontal runs of pixels whose alpha is nonzero, and writes those runs back
 * onto a target context at an offset. A build pass scans the source rows, and storeRun adds each
 * run's header to runs and its pixels to the single runPixels block. Only after the whole pass
 * does placeRuns point each header into that block, because adding to it may move it. Runs made
 * this way do not own their pixels, while a run made from a source pointer owns its own copy.
 */
#include "render/QV_ViewPixelRun.h"

#include <algorithm>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Context.h"

QV_ViewPixelRun::QV_ViewPixelRun(int32_t runX, int32_t runY, const uint32_t* source, uint16_t runLength)
    : x(runX), y(runY), pixels(nullptr), length(runLength), owned(true)
{
    // A zero length leaves pixels null, so the destructor's delete[] has nothing to free.
    if (runLength == 0) {
        QV_STD::debugPrint("error: QV_ViewPixelRun::QV_ViewPixelRun -> dataLengthInPixels == 0");
        return;
    }
    pixels = new uint32_t[runLength];
    // A null source gives a run of zero, fully transparent pixels.
    if (source)
        std::memcpy(pixels, source, sizeof(uint32_t) * runLength);
    else
        std::memset(pixels, 0, sizeof(uint32_t) * runLength);
}

QV_ViewPixelRun::QV_ViewPixelRun(int32_t runX, int32_t runY, uint16_t runLength)
    : x(runX), y(runY), pixels(nullptr), length(runLength), owned(false)
{}

// Used when the runs vector grows: the moved-from run loses its pointer and its ownership, so only
// one object ever frees the pixels.
QV_ViewPixelRun::QV_ViewPixelRun(QV_ViewPixelRun&& other) noexcept
    : x(other.x), y(other.y), pixels(other.pixels), length(other.length), owned(other.owned)
{
    other.pixels = nullptr;
    other.owned = false;
}

QV_ViewPixelRun::~QV_ViewPixelRun()
{
    if (owned) delete[] pixels;
}

QV_ViewCompressedImageData::QV_ViewCompressedImageData() : dataFlag(0), paintedFlag(0) {}

QV_ViewCompressedImageData::~QV_ViewCompressedImageData() { clear(); }

void QV_ViewCompressedImageData::storeRun(int32_t runX, int32_t runY, const uint32_t* pixels, size_t length)
{
    // Rows are at most 4096 pixels in the editor; longer runs are split so
    // that each fits its 16-bit length.
    for (size_t done = 0; done < length;) {
        // Example: 70000 pixels become a run of 65535 at runX and a run of 4465 at runX + 65535.
        const size_t part = std::min<size_t>(length - done, 65535);
        runs.emplace_back(runX + static_cast<int32_t>(done), runY, static_cast<uint16_t>(part));
        runPixels.insert(runPixels.end(), pixels + done, pixels + done + part);
        done += part;
    }
}

void QV_ViewCompressedImageData::placeRuns()
{
    size_t at = 0;
    for (QV_ViewPixelRun& run : runs) {
        run.pixels = runPixels.data() + at;
        at += run.length;
    }
}

void QV_ViewCompressedImageData::build(const QV_Context* source, const int32_t* from, const int32_t* to, int32_t height)
{
    const uint8_t* bytes = source ? source->getPixels() : nullptr;
    if (!bytes || !from || !to) return;
    const int32_t w = source->getWidth(), h = std::clamp(height, 0, source->getHeight());
    // Straight from the buffer: pictures are mostly transparent, so the gaps
    // between runs are skipped eight pixels at a time.
    const int32_t stride = source->getStride();
    // Alpha is the top byte of each 32-bit pixel here, so this mask tests both pixels of a 64-bit
    // pair, and four pairs cover eight pixels.
    constexpr uint64_t alphas = 0xff000000ff000000u;
    for (int32_t row = 0; row < h; ++row) {
        const uint32_t* line = reinterpret_cast<const uint32_t*>(bytes) + static_cast<size_t>(row) * stride;
        const int32_t end = std::clamp(to[row], 0, w);
        // Start is kept within 0..end, so a row whose from lies beyond its to is empty.
        int32_t col = std::clamp(from[row], 0, end);
        for (;;) {
            // Example: from 2, to 10, opaque only at 5..7. The block 2..9 has alpha, so this loop
            // stops at 2, the scan below reaches 5, run 5..7 is stored and col becomes 8; fewer
            // than eight remain, so 8..9 are scanned singly and the row ends.
            for (; col + 8 <= end; col += 8) {
                uint64_t pairs[4];
                std::memcpy(pairs, line + col, sizeof pairs);
                if (((pairs[0] | pairs[1] | pairs[2] | pairs[3]) & alphas) != 0) break;
            }
            while (col < end && (line[col] >> 24) == 0) ++col;
            if (col >= end) break;
            int32_t last = col + 1;
            while (last < end && (line[last] >> 24) != 0) ++last;
            storeRun(col, row, line + col, static_cast<size_t>(last - col));
            col = last;
        }
    }
    placeRuns();
    dataFlag = 1;
}

void QV_ViewCompressedImageData::build(const QV_Context* source)
{
    if (source) build(source, source->getWidth(), source->getHeight());
}

void QV_ViewCompressedImageData::build(const QV_Context* source, int32_t width, int32_t height)
{
    if (!source) return;
    const int32_t w = std::clamp(width, 0, source->getWidth()), h = std::clamp(height, 0, source->getHeight());
    if (source->getPixels()) {
        std::vector<int32_t> from(static_cast<size_t>(h), 0), to(static_cast<size_t>(h), w);
        build(source, from.data(), to.data(), h);
        return;
    }
    // A context without a buffer of its own answers pixel by pixel.
    std::vector<uint32_t> current;
    current.reserve(static_cast<size_t>(w));
    auto store = [&](int32_t runX, int32_t runY) {
        storeRun(runX, runY, current.data(), current.size());
        current.clear();
    };
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t col = 0; col < w; ++col) {
            uint32_t p = 0;
            source->getPixel(&p, col, row);
            // A transparent pixel closes the current run, which began size pixels back: with 1..3
            // opaque, col 4 stores a run at x 1.
            if ((p >> 24) != 0)
                current.push_back(p);
            else if (!current.empty())
                store(col - static_cast<int32_t>(current.size()), row);
        }
        // A run that reaches the row's end starts at w minus its length; with w 10 and 6..9 opaque
        // that is x 6.
        if (!current.empty()) store(w - static_cast<int32_t>(current.size()), row);
    }
    placeRuns();
    dataFlag = 1;
}

void QV_ViewCompressedImageData::draw(QV_Context* target, int32_t offsetX, int32_t offsetY)
{
    if (!target) return;
    for (const QV_ViewPixelRun& run : runs)
        for (int32_t i = 0; i < run.length; ++i) target->setPixel(offsetX + run.x + i, offsetY + run.y, run.pixels[i]);
    paintedFlag = 1;
}

void QV_ViewCompressedImageData::clear()
{
    runs.clear();
    runPixels.clear();
    dataFlag = 0;
}

void QV_ViewCompressedImageData::release()
{
    clear();
    // Swapping with empty vectors gives back the capacity that clear keeps.
    std::vector<QV_ViewPixelRun>().swap(runs);
    std::vector<uint32_t>().swap(runPixels);
}
