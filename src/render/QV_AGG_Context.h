// The drawing context the editor really draws into: a QV_Context whose pixel
// buffer is the bits of a window pixel map, with lines, arcs, rectangles and
// images drawn by Anti-Grain Geometry, and the copy of the finished picture to
// the window.
//
// AGG blends straight (non-premultiplied) colours into the same bytes that
// QV_Context's own compositing reads as premultiplied.
//
// Every drawing operation maps a logical point p to the device pixel
// (p - viewport origin) * scale and limits itself to the current clip
// rectangle (see toDeviceRect).
//
// Text (QV_AGG_ContextText.cpp) comes from FreeType through AGG's font engine:
// one line of 8-bit text (each byte a character code 0..255) in the draw
// colour, hinted and not anti-aliased, or with text oversampling built from
// outlines at four times the size and anti-aliased. A context without a font
// uses the process's default font.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/QV_PixelMap.h"
#include "platform/window/QV_WindowSurface.h"
#include "render/QV_Context.h"

class QV_Graphic;
struct QV_AGG_State;     // the AGG renderers, rasteriser and paths of one context
struct QV_AGG_TextState; // its font engine and glyph cache, made on first use
struct QV_AGG_TextStateDeleter
{
    void operator()(QV_AGG_TextState* state) const;
};
struct QV_AGG_LineWork; // drawLines' cells, made on first use
struct QV_AGG_LineWorkDeleter
{
    void operator()(QV_AGG_LineWork* work) const;
};

class QV_AGG_Context : public QV_Context
{
public:
    // Off-screen: a pixel map of width x height, viewport (0, 0, width, height).
    QV_AGG_Context(int32_t width, int32_t height);
    // For a window: no pixel map until setViewport; the window given here is
    // not used (the view manager calls setWindow).
    explicit QV_AGG_Context(QV_NativeWindow* window);
    ~QV_AGG_Context() override;

    void beginPaint() override;
    // setViewport with the current viewport origin and the new size.
    void resize(int32_t newWidth, int32_t newHeight) override;
    // The rectangle less this context's viewport origin, times the target's
    // scale, then the base compositing.
    void drawContext(QV_Context* target, const QV_Rect& rect, int32_t mode) override;
    // Also keeps the colour as the draw colour of every AGG operation.
    QV_Colour* setColour(float r, float g, float b, float a) override;
    // Empty in the window context.
    int32_t fillPolygonWith(const QV_Point* points, int32_t count, QV_Colour* colour) override;
    // The software fill (polygons, polylines, frames) places points by the
    // origin; here the viewport moves them too, as it moves every AGG
    // operation, so an image placed away from (0, 0) gets them where its
    // other drawing lands.
    int32_t fillPolygon(const QV_Point* points, int32_t count, QV_PixelCallback* callback) override;
    void drawPolylineWith(const QV_Point* points, int32_t count, float width, bool closed, QV_Colour* colour) override;
    // A frame in a gradient goes through drawPolyline with the gradient (the
    // polyline-with-colour slot is empty here); others as in the base.
    void frameRect(const QV_Rect& rect, float width) override;
    void drawLine(QV_Point from, QV_Point to, float width) override;
    // The same pixels as drawing the lines one by one, without AGG's sorted
    // cell list and scanlines per line (QV_AGG_Lines.cpp).
    void drawLines(const QV_ColouredLine* lines, int32_t count, float width) override;
    void fillRect(const QV_Rect& rect) override;
    void clearAndFillRect(const QV_Rect& rect) override;
    void drawArc(QV_Point centre, float innerRadius, float outerRadius, float startAngle, float endAngle,
                 int32_t flag) override;
    void blitToWindow(const QV_Rect& rect, bool raw) override;
    // Null is allowed: the default font is used.
    void setFont(QV_Font* newFont) override;
    // Logical pixels; also kept process-wide (getLastFontSize).
    void setFontSize(float size) override;
    // The advance width in device pixels at this context's size and scale; 0
    // when no font file loads.
    float getTextWidth(const char* text) override;
    // One line cut to the rectangle's width; alignment 0 left, 1 centred, 2
    // right; vertical set centres the line, else the baseline is the
    // rectangle's top plus the size.
    void drawText(const char* text, const QV_Rect& rect, int32_t alignment, int32_t vertical) override;
    // Stores the scale; with both sizes non-zero, resizes to them (rounded up).
    void setScale(float newScale, float newWidth, float newHeight) override;

    // Places and sizes the buffer in the window: a new pixel map when the size
    // changes, the clip becomes the whole viewport, the buffer is cleared to
    // transparent (also when the size stays), the surface is given back.
    virtual void setViewport(const QV_Rect& rect);
    virtual QV_Point getViewportOrigin() const;
    // Places the buffer at another editor point, keeping its size, scale and
    // pixels (setViewport clears them); the clip becomes the whole buffer in
    // its own units, as for an image placed over an editor rectangle.
    virtual void moveViewport(float x, float y);
    // One-device-pixel outline in the draw colour.
    virtual void frameRectPixel(const QV_Rect& rect);
    // The graphic's image scaled into the rectangle and turned by angle
    // degrees about its centre. opacity tints the transparent background
    // (grey) and scales the image's alpha.
    virtual void drawGraphicRotated(QV_Graphic* graphic, const QV_Rect& rect, float angle, float opacity);
    virtual void drawGraphicScaled(QV_Graphic* graphic, const QV_Rect& rect);
    // One image pixel per device pixel, top-left at the rectangle's corner.
    virtual void drawGraphicUnscaled(QV_Graphic* graphic, const QV_Rect& rect);
    // Unblended copies at the rectangle's position taken as device pixels.
    virtual void copyGraphic1x(QV_Graphic* graphic, const QV_Rect& rect);
    virtual void copyGraphic2x(QV_Graphic* graphic, const QV_Rect& rect);
    virtual void copyGraphic2_5x(QV_Graphic* graphic, const QV_Rect& rect);
    virtual void drawPixmapScaled(const QV_PixelMap* map, const QV_Rect& rect);
    // The rectangle in device pixels (scaled, not moved by the viewport
    // origin), cut to the pixel map, becomes the renderers' clip box. False,
    // with an empty clip box, when nothing of it remains.
    virtual bool toDeviceRect(const QV_Rect& rect);
    virtual void setWindow(QV_NativeWindow* window);
    // Process-wide, for all editors; GUI thread only. At most 259 characters.
    virtual void setFontFolder(const char* path);
    virtual void setTextRendering(float gamma, float weight, float value, int32_t flag);

    static const char* getFontFolder();
    static constexpr int32_t k_fontFolderSize = 260;
    // The size most recently set on any context.
    static float getLastFontSize();
    // The font of contexts without one, decided on first use and kept for the
    // process: the file QV_DEFAULT_FONT names when it loads, else DejaVu Sans,
    // else "Vera.ttf" in the font folder ("using VERA!").
    static const char* getDefaultFontPath();
    // Tests: forget the decision; systemFont (null: the installed DejaVu
    // Sans) stands for the system's font in the next one.
    static void resetDefaultFont(const char* systemFont);

    // The ring segment drawArc fills (device pixels, angles in degrees, 0 at
    // twelve o'clock, clockwise): xy pairs into out (room for max points);
    // answers the point count.
    static int32_t buildArcPolygon(double cx, double cy, double innerRadius, double outerRadius, double startAngle,
                                   double endAngle, double* out, int32_t max);

    const QV_PixelMap* getPixelMap() const { return pixelMap.get(); }
    QV_NativeWindow* getWindow() const { return window; }
    QV_WindowSurface* getSurface() const { return surface; }
    const QV_Rect& getViewport() const { return viewport; }
    const double* getDrawColour() const { return drawColour; }
    float getGlyphGamma() const { return glyphGamma; }
    float getGlyphWeight() const { return glyphWeight; }
    float getTextValue() const { return textValue; }
    int32_t getTextFlag() const { return textFlag; }

private:
    void initDefaults();
    // The pixels fillRect(rect) reaches, within the clip: left, top, right,
    // bottom (inclusive); false when none.
    bool barOf(const QV_Rect& rect, int32_t bar[4]);
    // Fills the device rectangle l..r, t..b with the image sampled through
    // the device-to-image matrix (six values of an affine transform).
    void drawImage(const uint8_t* bits, int32_t imageWidth, int32_t imageHeight, int32_t rowBytes,
                   const double* deviceToImage, double l, double t, double r, double b, uint8_t backgroundGrey,
                   float opacity);
    void widenToClip(double x, double y, double w, double h, double* box) const;
    void copyGraphic(QV_Graphic* graphic, const QV_Rect& rect, int32_t numerator, int32_t denominator, bool upward);
    QV_AGG_TextState& textState();
    // Loads the font file into the engine at size u (logical pixels, before
    // the scale and the oversampling transform); false when it does not load.
    bool prepareFont(double u);

    QV_Rect viewport;
    QV_WindowSurface* surface; // taken from the window by beginPaint
    QV_NativeWindow* window;
    double drawColour[4];
    std::unique_ptr<QV_PixelMap> pixelMap;
    std::unique_ptr<QV_AGG_State> agg;
    int32_t kerningOn;
    int32_t hintingOn;
    float glyphGamma;
    float glyphWeight;
    float textValue;
    int32_t textFlag;
    std::unique_ptr<QV_AGG_TextState, QV_AGG_TextStateDeleter> text;
    std::unique_ptr<QV_AGG_LineWork, QV_AGG_LineWorkDeleter> lineWork;
};
