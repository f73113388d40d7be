// The software drawing surface of the editor: a 32-bit premultiplied pixel
// buffer (bytes red, green, blue, alpha; rows top-down; stride = width) with
// its drawing state, and the compositing, polygon fills and image filters that
// work directly on the buffer. The window context derives from it.
//
// Coordinates of drawing operations are logical units: a point p lands on the
// device pixel p * scale + origin. A raw pixel (getPixel/setPixel) is the four
// bytes read as one little-endian word: red in bits 0-7, alpha in 24-31; it is
// not the packed colour 0xRRGGBBAA that setColourPacked takes.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "render/QV_BlendMode.h"
#include "render/QV_Colour.h"
#include "render/QV_Rect.h"

static_assert(std::endian::native == std::endian::little,
              "raw pixels are read as little-endian words (red in the low byte)");

class QV_Font;

// What a context needs of a light control and a shaded primitive: they are
// told when they are registered with a context.
class QV_ContextLight
{
public:
    virtual ~QV_ContextLight() = default;
    virtual void prepareLight() = 0;
};

class QV_ContextPrimitive
{
public:
    virtual ~QV_ContextPrimitive() = default;
    virtual void preparePrimitive() = 0;
};

// Per-pixel colour hook of the fills: the point is the pixel centre in device
// pixels less the origin; the callback may change red, green and blue.
class QV_PixelCallback
{
public:
    virtual ~QV_PixelCallback() = default;
    virtual void processPixel(const QV_Point* pixel, QV_Colour* colour) = 0;
};

// The name the widgets give the per-pixel hook.
using PathShader = QV_PixelCallback;

struct QV_ContextWork; // growable work storage of the fills and filters

// One line of a batch that drawLines draws in order.
struct QV_ColouredLine
{
    QV_Point from;
    QV_Point to;
    QV_Colour* colour; // the paint colour it is drawn in
};

class QV_Context
{
public:
    QV_Context();
    virtual ~QV_Context();

    QV_Context(const QV_Context&) = delete;
    QV_Context& operator=(const QV_Context&) = delete;

    virtual void beginPaint();
    // Called by the view manager at the end of each drawing pass; nothing here.
    virtual void endPaint();
    virtual void resize(int32_t newWidth, int32_t newHeight);

    // 0 is ignored (the stored mode stays).
    virtual void setBlendMode(int32_t mode);
    virtual int32_t getBlendMode() const;
    virtual void setScaleAlgorithm(int32_t code);
    // Compositing of this context (the source) into the target.
    virtual void drawContext(QV_Context* target, const QV_Rect& rect, int32_t mode);
    virtual void blendContext(QV_Context* target, const QV_Rect& rect, int32_t mode);
    virtual void blendContextScaled(QV_Context* target, const QV_Rect& rect, int32_t mode);

    // Paint colour.
    virtual void setColourRgba(const float* rgba);
    virtual QV_Colour* setColour(float r, float g, float b, float a);
    virtual void setColourPacked(uint32_t rgba);
    virtual void setColourAt(const QV_Colour* colour, float position);
    virtual void setPaintColour(QV_Colour* colour);
    virtual void setTintColour(QV_Colour* colour);
    virtual QV_Colour* getTintedColour(const QV_Colour* colour);

    // Polygons and polylines. Nothing is written past the caller's arrays.
    virtual int32_t fillPolygonWith(const QV_Point* points, int32_t count, QV_Colour* colour);
    virtual void drawPolylineWith(const QV_Point* points, int32_t count, float width, bool closed, QV_Colour* colour);
    virtual void drawPolyline(const QV_Point* points, int32_t count, float width, bool closed);
    // Answers the number of pixel rows drawn.
    virtual int32_t fillPolygon(const QV_Point* points, int32_t count, QV_PixelCallback* callback);
    // While on, solid polygon fills (strokes too) keep the source pixels
    // they blend, and the same fill again (points, colour, scale, origin,
    // clip and size) blends those without rasterising: the same bytes, for
    // marks redrawn unchanged over a changing picture. Stroked circles keep
    // their points and outline. Turning it off drops what was not drawn
    // since it was turned on.
    void rememberFills(bool on);
    virtual int32_t fillPolygonSpans(const QV_Point* points, int32_t count, QV_PixelCallback* callback);
    virtual int32_t fillPolygonSpansPresorted(const QV_Point* points, int32_t count, QV_PixelCallback* callback);
    virtual void drawLine(QV_Point from, QV_Point to, float width);
    // The lines in order, each as setPaintColour(colour) and drawLine(from,
    // to, width) draw it; the paint colour stays the last line's. A context
    // may draw many short lines faster so, never differently.
    virtual void drawLines(const QV_ColouredLine* lines, int32_t count, float width);
    virtual void frameRect(const QV_Rect& rect, float width);
    virtual void fillRect(const QV_Rect& rect);
    // clear() and then fillRect(rect), the same pixels.
    virtual void clearAndFillRect(const QV_Rect& rect);
    // Ring segment between the radii; angles in degrees, 0 at twelve o'clock,
    // clockwise. The flag is passed on by the shape drawing.
    virtual void drawArc(QV_Point centre, float innerRadius, float outerRadius, float startAngle, float endAngle,
                         int32_t flag);
    virtual void strokeCircle(QV_Point centre, float radius, float width);
    // Strokes a closed circle of 4 x clamp(int(radius), 1, 64) points around
    // the centre (the caps of cables); answers the number of points.
    int32_t buildQuarterArc(QV_Point centre, float radius, float width);

    // Text.
    virtual void setFont(QV_Font* newFont);
    virtual void setFontSize(float size);
    virtual float getFontPixelSize() const;
    virtual float getTextWidth(const char* text);
    // The text cut to fit maxWidth device pixels; the result lives in the
    // context until the next call.
    virtual const char* fitText(const char* text, float maxWidth);
    virtual void setTextOffset(float x, float y);
    virtual void setTextOversampling(bool on);
    virtual void drawTextIfNoBuffer(const char* text, const QV_Rect& rect, int32_t alignment, int32_t vertical);
    virtual void drawText(const char* text, const QV_Rect& rect, int32_t alignment, int32_t vertical);
    // Word-wrapped lines of lineHeight; answers the height used.
    virtual float drawTextWrapped(const char* text, const QV_Rect& rect, int32_t alignment, float lineHeight);

    // Clip and placement.
    virtual void clipTo(const QV_Rect& rect);
    virtual void pushClip();
    virtual void popClip();
    virtual void setOrigin(float x, float y);
    virtual void blitToWindow(const QV_Rect& rect, bool raw);
    // The window context also resizes to width x height when both are non-zero.
    virtual void setScale(float newScale, float newWidth, float newHeight);
    virtual float getScale() const;
    virtual void clear();

    // Image filters (in place, premultiplied).
    virtual void multiplyAlpha(float opacity);
    virtual void maskWith(QV_Context* mask, float amount, bool invert);
    // maskWith over `rowCount` rows from `firstRow`, by the mask's rows from
    // `maskFirstRow`: a picture remade a band at a time masks that band only.
    void maskRowsWith(QV_Context* mask, float amount, bool invert, int32_t firstRow, int32_t rowCount,
                      int32_t maskFirstRow);
    virtual void alphaToGrey(QV_Context* source);
    virtual void toGrey();
    virtual void alphaFromRed();
    virtual void smooth(float leftToRight, float rightToLeft, float topToBottom, float bottomToTop);
    virtual void smoothGraded(float a, float b, float c, float d, float a2, float b2, float c2, float d2);
    // The name the widgets call smooth by.
    void directionalSmooth(float leftToRight, float rightToLeft, float topToBottom, float bottomToTop)
    {
        smooth(leftToRight, rightToLeft, topToBottom, bottomToTop);
    }
    virtual void blur(float amount, float direction);
    virtual void adjustBrightnessContrast(float brightness, float contrast);
    virtual void applyGamma(float gamma);
    virtual void gaussianBlur(float radius);
    virtual void sharpen(float amount);
    virtual void addNoise(float amount, float seed);
    // Uses the process-wide noise generator (GUI thread only).
    virtual void addRandomNoise(float amount);
    // The process-wide generator of addRandomNoise (tests; GUI thread only).
    static void getRandomNoiseState(uint32_t* u, uint32_t* v);
    static void setRandomNoiseState(uint32_t u, uint32_t v);
    // The next value 0..1 of that generator (the step editors draw from it too).
    static float nextRandomNoise();
    virtual void tint(float hueDegrees, float saturation);
    virtual void adjustHsv(float hueShift, float saturationFactor, float valueFactor);

    // Pixel access.
    virtual uint8_t* getPixels() const;
    virtual int32_t getWidth() const;
    virtual int32_t getStride() const;
    virtual int32_t getHeight() const;
    virtual uint32_t* getPixel(uint32_t* out, int32_t x, int32_t y) const;
    virtual uint32_t* getPixelClamped(uint32_t* out, int32_t x, int32_t y) const;
    virtual void setPixel(int32_t x, int32_t y, uint32_t raw);
    virtual void setOffsetPair(float x, float y);

    // Registries (at most 32 lights, 256 primitives; out of range answers null).
    virtual int32_t getNumLights() const;
    virtual void addLight(QV_ContextLight* light);
    virtual QV_ContextLight* getLight(int32_t index) const;
    virtual void clearLights();
    virtual int32_t getNumPrimitives() const;
    virtual void addPrimitive(QV_ContextPrimitive* primitive);
    virtual QV_ContextPrimitive* getPrimitive(int32_t index) const;
    virtual void clearPrimitives();

    // Non-virtual accessors of the state.
    QV_Colour* getPaintColour() const { return paintColour; }
    QV_Colour* getTintColour() const { return tintColour; }
    QV_Colour* getSolidColour() { return &solidColour; }
    const QV_Rect& getClipRect() const { return clipRect; }
    void setClipRect(const QV_Rect& rect) { clipRect = rect; }
    int32_t getClipDepth() const { return clipDepth; }
    float getOriginX() const { return originX; }
    float getOriginY() const { return originY; }
    int32_t getScaleAlgorithm() const { return scaleAlgorithm; }
    QV_Font* getFont() const { return font; }
    float getFontSize() const { return fontSize; }
    bool getTextOversampling() const { return textOversampling != 0; }
    const char* getName() const { return name; }

    static constexpr int32_t k_maxLights = 32;
    static constexpr int32_t k_maxPrimitives = 256;
    static constexpr int32_t k_pointBufferSize = 4096;
    static constexpr int32_t k_crossingListSize = 4100;
    static constexpr int32_t k_textBufferSize = 256;
    static constexpr int32_t k_initialClipEntries = 8;

    QV_Font* font;
    float fontSize;
    float originX;
    float originY;
    float offsetPairX;
    float offsetPairY;
    char name[32];
    QV_Point pointBuffer[k_pointBufferSize]; // scratch of strokeCircle
    char textBuffer[k_textBufferSize];       // result of fitText
    QV_Colour* paintColour;
    QV_Colour* tintColour;
    QV_Colour solidColour;
    QV_Colour tintedColour;
    int32_t scaleAlgorithm;
    int32_t blendMode;
    uint8_t* pixels; // tracked allocation, 16-byte aligned
    int32_t width;
    int32_t stride;
    int32_t height;
    QV_ContextLight* lights[k_maxLights];
    int32_t numLights;
    QV_ContextPrimitive* primitives[k_maxPrimitives];
    int32_t numPrimitives;
    int32_t clipDepth;
    // Entry 0 is never written by a push; the stack grows past its first
    // seven saved rectangles instead of overflowing.
    std::vector<QV_Rect> clipStack;
    QV_Rect clipRect;
    float scale;
    float textOffsetX;
    float textOffsetY;
    uint8_t textOversampling;

protected:
    // Work storage of the fills, the stroker and the filters: grows on demand
    // and is kept, so steady-state drawing allocates nothing.
    QV_ContextWork* work;

    QV_ContextWork& getWork();
};
