/*
 * Holds the behaviour every context shares: sizing the pixel buffer, the paint and tint colours,
 * the clip stack, fitting and wrapping text, pixel access, and the light and primitive registries.
 * drawLine, fillRect, drawArc, drawText, getTextWidth and blitToWindow do nothing here, so fitText
 * and drawTextWrapped measure and draw through a derived context's overrides. Each colour setter
 * ends in setColour, which loads solidColour and points paintColour at it. clipTo only narrows the
 * clip, so callers bracket it with pushClip and popClip, as drawTextWrapped does. The work storage
 * is made on the first getWork and freed with the context.
 */
#include "render/QV_Context.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "platform/window/QV_PixelMap.h"
#include "render/QV_ContextWork.h"

// A new context has no pixels and a 0 x 0 size until resize; blending starts as normal and scale
// as 1.
QV_Context::QV_Context()
    : font(nullptr), fontSize(9.0f), originX(0), originY(0), offsetPairX(0), offsetPairY(0), paintColour(nullptr),
      tintColour(nullptr), scaleAlgorithm(0), blendMode(QV_BLEND_NORMAL), pixels(nullptr), width(0), stride(0),
      height(0), numLights(0), numPrimitives(0), clipDepth(0),
      clipStack(k_initialClipEntries, QV_Rect{0, 0, 0, 0}), clipRect{0, 0, 0, 0}, scale(1.0f), textOffsetX(0),
      textOffsetY(0), textOversampling(0), work(nullptr)
{
    std::memset(name, 0, sizeof(name));
    std::strcpy(name, "Context");
    std::memset(pointBuffer, 0, sizeof(pointBuffer));
    std::memset(textBuffer, 0, sizeof(textBuffer));
    std::memset(lights, 0, sizeof(lights));
    std::memset(primitives, 0, sizeof(primitives));
}

QV_Context::~QV_Context()
{
    // The buffer comes from QV_MALLOC in resize, so it is released with QV_FREE.
    if (pixels) QV_FREE(pixels);
    pixels = nullptr;
    delete work;
}

QV_ContextWork& QV_Context::getWork()
{
    // Created on first use, so a context that never fills or filters never allocates it.
    if (!work) work = new QV_ContextWork();
    return *work;
}

void QV_Context::beginPaint() {}
void QV_Context::endPaint() {}

void QV_Context::resize(int32_t newWidth, int32_t newHeight)
{
    if (newWidth < 0) newWidth = 0;
    if (newHeight < 0) newHeight = 0;
    // Negative sizes are already 0, and both are widened to 64 bits before the check.
    if (!pixelMapFits(static_cast<uint64_t>(newWidth), static_cast<uint64_t>(newHeight))) {
        // Sizes come from skins: a context beyond the bounds of any pixel map
        // is refused and left without pixels.
        QV_STD::debugPrint("QV_Context::resize: %d x %d refused (beyond 16384 x 16384 or 256 MB)", newWidth, newHeight);
        newWidth = newHeight = 0;
    }
    // The clip is reset to the whole new surface on every resize, and to an empty rectangle when
    // the size was refused.
    clipRect = QV_Rect{0, 0, static_cast<float>(newWidth), static_cast<float>(newHeight)};
    const int64_t oldPixels = static_cast<int64_t>(height) * stride;
    const int64_t newPixels = static_cast<int64_t>(newWidth) * newHeight;
    width = newWidth;
    stride = newWidth;
    height = newHeight;
    // The buffer only grows. Example: 100 x 100 then 50 x 50 needs 2500 of the 10000 pixels held,
    // so the old bytes stay and are read at the new stride of 50; 200 x 100 needs 20000 and gets a
    // new, zeroed buffer.
    if (newPixels > oldPixels) {
        if (pixels) QV_FREE(pixels);
        pixels = nullptr;
        if (newPixels != 0) {
            // Four bytes per pixel, 16-byte aligned.
            pixels = static_cast<uint8_t*>(QV_MALLOC(static_cast<size_t>(newPixels) * 4, 16));
            if (pixels) std::memset(pixels, 0, static_cast<size_t>(newPixels) * 4);
        }
        // Without pixels the context has no size: its users read width x height bytes.
        if (!pixels) width = stride = height = 0;
    }
    // Otherwise the old buffer stays, neither cleared nor reallocated.
}

void QV_Context::setBlendMode(int32_t mode)
{
    // Mode 0 stands for the target's own mode, so it is never stored as this context's mode.
    if (mode != 0) blendMode = mode;
}

int32_t QV_Context::getBlendMode() const { return blendMode; }

void QV_Context::setScaleAlgorithm(int32_t code) { scaleAlgorithm = code; }

void QV_Context::setColourRgba(const float* rgba)
{
    if (rgba) setColour(rgba[0], rgba[1], rgba[2], rgba[3]);
}

QV_Colour* QV_Context::setColour(float r, float g, float b, float a)
{
    solidColour.setColour(r, g, b, a);
    paintColour = &solidColour;
    return &solidColour;
}

void QV_Context::setColourPacked(uint32_t rgba)
{
    float c[4];
    // Example: 0xFF000080 gives (1, 0, 0, about 0.502).
    c[0] = static_cast<float>((rgba >> 24) & 0xff) / 255.0f;
    c[1] = static_cast<float>((rgba >> 16) & 0xff) / 255.0f;
    c[2] = static_cast<float>((rgba >> 8) & 0xff) / 255.0f;
    c[3] = static_cast<float>(rgba & 0xff) / 255.0f;
    setColourRgba(c);
}

void QV_Context::setColourAt(const QV_Colour* colour, float position)
{
    if (!colour) return;
    QV_Colour c;
    // A gradient is sampled at the position; only the solid result is kept, not the gradient.
    c.evaluateAt(colour, position);
    setColour(c.red, c.green, c.blue, c.alpha);
}

void QV_Context::setPaintColour(QV_Colour* colour)
{
    if (!colour) return;
    QV_Colour c;
    // solidColour takes the colour at position 0 before paintColour is pointed at the colour
    // itself; the order matters, because setColour leaves paintColour on solidColour.
    c.evaluateAt(colour, 0.0f);
    setColour(c.red, c.green, c.blue, c.alpha);
    paintColour = colour;
}

void QV_Context::setTintColour(QV_Colour* colour) { tintColour = colour; }

QV_Colour* QV_Context::getTintedColour(const QV_Colour* colour)
{
    // tintedColour is one shared member, so each call overwrites the last result; a null colour
    // keeps the previous channels and only tints them.
    tintedColour.copyRgba(colour);
    if (tintColour) tintedColour.tintWith(tintColour);
    return &tintedColour;
}

void QV_Context::drawLine(QV_Point, QV_Point, float) {}

void QV_Context::drawLines(const QV_ColouredLine* lines, int32_t count, float lineWidth)
{
    // A null array or a count of 0 or less draws nothing.
    for (int32_t i = 0; lines && i < count; ++i) {
        setPaintColour(lines[i].colour);
        drawLine(lines[i].from, lines[i].to, lineWidth);
    }
}
void QV_Context::fillRect(const QV_Rect&) {}

void QV_Context::clearAndFillRect(const QV_Rect& rect)
{
    clear();
    fillRect(rect);
}
void QV_Context::drawArc(QV_Point, float, float, float, float, int32_t) {}

void QV_Context::setFont(QV_Font* newFont) { font = newFont; }

void QV_Context::setFontSize(float size) { fontSize = size; }

// Example: scale 1.5 and size 9 give 13.5, floored to 13.
float QV_Context::getFontPixelSize() const { return std::floor(scale * fontSize); }

float QV_Context::getTextWidth(const char*) { return 0.0f; }

const char* QV_Context::fitText(const char* text, float maxWidth)
{
    if (!text) text = "";
    const float w = getTextWidth(text);
    constexpr int32_t cap = k_textBufferSize - 1;
    // An 8-pixel slack lets slightly wide text through whole. Otherwise the length is cut in
    // proportion: 40 characters measuring 208 against a maxWidth of 100 keep trunc(40 * 100 / 200)
    // = 20.
    if (w - 8.0f <= maxWidth)
        copyNameBounded(textBuffer, k_textBufferSize, text);
    else {
        const int32_t len = QV_STD::Strlen(text);
        const double n = std::trunc(static_cast<double>(len) * maxWidth / (w - 8.0f));
        // The shortened text must fit the buffer whatever the measured widths say.
        int32_t limit = n < 0 ? 0 : (n > cap ? cap : static_cast<int32_t>(n));
        if (limit < 1)
            textBuffer[0] = 0;
        else if (len <= limit)
            copyNameBounded(textBuffer, k_textBufferSize, text);
        else
            QV_STD::shortenString(textBuffer, text, limit);
    }
    // The buffer is always terminated and zero-filled past the text, so its bytes never depend on
    // earlier calls.
    textBuffer[cap] = 0;
    const size_t used = std::strlen(textBuffer);
    std::memset(textBuffer + used, 0, k_textBufferSize - used);
    return textBuffer;
}

void QV_Context::setTextOffset(float x, float y)
{
    textOffsetX = x;
    textOffsetY = y;
}

void QV_Context::setTextOversampling(bool on) { textOversampling = on ? 1 : 0; }

void QV_Context::drawTextIfNoBuffer(const char* text, const QV_Rect& rect, int32_t alignment, int32_t vertical)
{
    // Only a context without a pixel buffer draws text here.
    if (!pixels) drawText(text, rect, alignment, vertical);
}

void QV_Context::drawText(const char*, const QV_Rect&, int32_t, int32_t) {}

float QV_Context::drawTextWrapped(const char* text, const QV_Rect& rect, int32_t alignment, float lineHeight)
{
    // Only lines starting above half a line short of the bottom are drawn: with y 0, height 40 and
    // lineHeight 16, lines start at 0 and 16 only.
    const float bottom = rect.y + rect.height - lineHeight * 0.5f;
    pushClip();
    clipTo(rect);
    float total = 0.0f;
    if (text && text[0]) {
        constexpr int32_t kLineMax = 127;
        char line[kLineMax + 1];
        const char* pos = text;
        float y = rect.y;
        // getTextWidth measures device pixels, so dividing by the scale compares against the
        // logical rect width; a scale of 0 counts as 1 so nothing divides by zero.
        const float sc = scale != 0.0f ? scale : 1.0f;
        for (int32_t iteration = 0;; ++iteration) {
            // Caps the number of lines so the loop cannot run without end.
            if (iteration >= 2000) {
                QV_STD::debugPrint("lots of iterations...");
                break;
            }
            int32_t n = 0;
            int32_t lastSpace = -1; // index of the last space in line
            const char* afterSpace = nullptr;
            const char* cur = pos;
            bool last = false;
            for (;;) {
                const char ch = *cur;
                // Spaces, carriage returns, line feeds and the terminator are the only break
                // points, and width is measured only there, once per word.
                const bool brk = ch == ' ' || ch == '\r' || ch == '\n' || ch == 0;
                if (!brk) {
                    line[n++] = ch;
                    ++cur;
                    // A run of 127 characters without a break is cut there, so a long word is
                    // split across lines.
                    if (n >= kLineMax) break;
                    continue;
                }
                line[n] = 0;
                const float w = getTextWidth(line) / sc;
                if (w > rect.width) {
                    // Backs up to the last space that fitted: the space and the word after it
                    // leave this line, and the next line starts after that space. With no space
                    // yet, the overlong single word stays on its line.
                    if (lastSpace >= 0) {
                        n = lastSpace;
                        cur = afterSpace;
                    }
                    // else the line ends before the current character
                    break;
                }
                if (ch == 0) {
                    last = true;
                    break;
                }
                if (ch == '\r' || ch == '\n') {
                    const char other = ch == '\r' ? '\n' : '\r';
                    // A CRLF or LFCR pair counts as one line break.
                    cur += (cur[1] == other) ? 2 : 1;
                    break;
                }
                // a space that fits
                if (n >= kLineMax) break;
                lastSpace = n;
                line[n++] = ' ';
                ++cur;
                afterSpace = cur;
                if (n >= kLineMax) break;
            }
            line[n] = 0;
            // Stops when nothing was consumed, which would otherwise loop forever, for example
            // when even an empty line is wider than rect.width.
            if (cur == pos) break;
            // Each line gets its own rectangle of lineHeight and is drawn with vertical alignment
            // 0.
            if (y < bottom) drawText(line, QV_Rect{rect.x, y, rect.width, lineHeight}, alignment, 0);
            y += lineHeight;
            total += lineHeight;
            pos = cur;
            if (y > bottom || last || *pos == 0) break;
        }
    }
    popClip();
    return total;
}

// Intersecting only narrows the clip; widening it again needs popClip or setClipRect.
void QV_Context::clipTo(const QV_Rect& rect) { clipRect.intersect(rect); }

void QV_Context::pushClip()
{
    // Depth rises before the save, so entry 0 is never written. With 8 entries, the push to depth
    // 8 doubles the stack to 16.
    ++clipDepth;
    if (static_cast<size_t>(clipDepth) >= clipStack.size()) clipStack.resize(clipStack.size() * 2, QV_Rect{0, 0, 0, 0});
    clipStack[clipDepth] = clipRect;
}

void QV_Context::popClip()
{
    // An extra pop at depth 0 restores entry 0, which keeps the empty rectangle it was built with.
    clipRect = clipStack[clipDepth];
    if (clipDepth > 0) --clipDepth;
}

void QV_Context::setOrigin(float x, float y)
{
    originX = x;
    originY = y;
}

void QV_Context::blitToWindow(const QV_Rect&, bool) {}

// Only the scale is stored here; the base context ignores the size arguments.
void QV_Context::setScale(float newScale, float, float) { scale = newScale; }

float QV_Context::getScale() const { return scale; }

void QV_Context::clear()
{
    // Clears stride x height x 4 bytes, the size resize set; an empty context clears nothing.
    if (pixels) std::memset(pixels, 0, static_cast<size_t>(stride) * height * 4);
}

uint8_t* QV_Context::getPixels() const { return pixels; }

int32_t QV_Context::getWidth() const { return width; }

int32_t QV_Context::getStride() const { return stride; }

int32_t QV_Context::getHeight() const { return height; }

uint32_t* QV_Context::getPixel(uint32_t* out, int32_t x, int32_t y) const
{
    // Outside the surface, or with no pixels, the result is 0, transparent black.
    if (!pixels || x < 0 || y < 0 || x >= width || y >= height)
        *out = 0;
    else
        std::memcpy(out, pixels + (static_cast<size_t>(y) * stride + x) * 4, 4);
    return out;
}

uint32_t* QV_Context::getPixelClamped(uint32_t* out, int32_t x, int32_t y) const
{
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // For an empty context x becomes -1, so getPixel answers 0.
    if (x >= width) x = width - 1;
    if (y >= height) y = height - 1;
    return getPixel(out, x, y);
}

void QV_Context::setPixel(int32_t x, int32_t y, uint32_t raw)
{
    // Writes outside the surface are ignored.
    if (!pixels || x < 0 || y < 0 || x >= width || y >= height) return;
    std::memcpy(pixels + (static_cast<size_t>(y) * stride + x) * 4, &raw, 4);
}

void QV_Context::setOffsetPair(float x, float y)
{
    offsetPairX = x;
    offsetPairY = y;
}

int32_t QV_Context::getNumLights() const { return numLights; }

void QV_Context::addLight(QV_ContextLight* light)
{
    // A 33rd light is dropped without notice; prepareLight runs once per registration, so a light
    // added twice is listed and prepared twice.
    if (!light || numLights >= k_maxLights) return;
    lights[numLights++] = light;
    light->prepareLight();
}

QV_ContextLight* QV_Context::getLight(int32_t index) const
{
    return (index >= 0 && index < numLights) ? lights[index] : nullptr;
}

// Only the count is reset; the context never deletes its lights or primitives.
void QV_Context::clearLights() { numLights = 0; }

int32_t QV_Context::getNumPrimitives() const { return numPrimitives; }

void QV_Context::addPrimitive(QV_ContextPrimitive* primitive)
{
    // Primitives past 256 are dropped; preparePrimitive runs on each registration.
    if (!primitive || numPrimitives >= k_maxPrimitives) return;
    primitives[numPrimitives++] = primitive;
    primitive->preparePrimitive();
}

QV_ContextPrimitive* QV_Context::getPrimitive(int32_t index) const
{
    return (index >= 0 && index < numPrimitives) ? primitives[index] : nullptr;
}

void QV_Context::clearPrimitives() { numPrimitives = 0; }
