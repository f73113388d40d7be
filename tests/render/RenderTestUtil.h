// Small helpers of the drawing tests: raw pixels, a context whose text is
// one pixel per character and records what it draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PngDump.h"
#include "render/QV_Context.h"

namespace render_test {

inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }
inline uint32_t red(uint32_t p) { return p & 0xff; }
inline uint32_t green(uint32_t p) { return (p >> 8) & 0xff; }
inline uint32_t blue(uint32_t p) { return (p >> 16) & 0xff; }
inline uint32_t alpha(uint32_t p) { return p >> 24; }

inline uint32_t pixelAt(const QV_Context& c, int32_t x, int32_t y)
{
    uint32_t p = 0;
    c.getPixel(&p, x, y);
    return p;
}

inline void fillAll(QV_Context& c, uint32_t raw)
{
    for (int32_t y = 0; y < c.getHeight(); ++y)
        for (int32_t x = 0; x < c.getWidth(); ++x) c.setPixel(x, y, raw);
}

struct DrawnLine
{
    std::string text;
    QV_Rect rect;
};

// Text measures one device pixel per character (times the scale).
class TextContext : public QV_Context
{
public:
    float getTextWidth(const char* text) override
    {
        return static_cast<float>(std::string(text ? text : "").size()) * getScale();
    }
    void drawText(const char* text, const QV_Rect& rect, int32_t, int32_t) override
    {
        lines.push_back(DrawnLine{text, rect});
    }
    std::vector<DrawnLine> lines;
};

} // namespace render_test
