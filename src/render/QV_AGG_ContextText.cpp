// Text of the window context: font choice, measuring and drawing one line
// through AGG's FreeType engine and glyph cache.
#include <array>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "agg_conv_contour.h"
#include "agg_conv_curve.h"
#include "agg_conv_transform.h"
#include "agg_font_cache_manager.h"
#include "agg_font_freetype.h"
#include "agg_gamma_functions.h"
#include "core/QV_STD.h"
#include "platform/os/QV_OsFiles.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_AGG_Context_Shared.h"
#include "render/QV_Font.h"

struct QV_AGG_TextState
{
    using Engine = agg::font_engine_freetype_int32;
    using Manager = agg::font_cache_manager<Engine>;
    using Curves = agg::conv_curve<Manager::path_adaptor_type>;
    using Contour = agg::conv_contour<Curves>;

    // Up to 32 open faces and 32 cached fonts, so that loading a file again
    // is a cache hit. Both of AGG's pools drop their oldest entry by shifting
    // the rest with an overlapping memcpy, which is undefined: a context that
    // is about to hold one face or one font more than they take starts both
    // afresh instead (see admit).
    static constexpr size_t k_maxFaces = 32;
    static constexpr size_t k_maxFonts = 32;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Manager> manager;
    Curves curves;
    Contour contour;
    // Every face file tried and every font (face, rendering, size, hinting)
    // set since the engine was made: a failed load takes a pool slot too.
    std::unordered_set<std::string> faces;
    std::unordered_set<std::string> fonts;
    // What the engine was last set to: setting a face's size again makes
    // FreeType run its hinting set-up again, so an unchanged font is kept.
    std::string loadedPath;
    agg::glyph_rendering loadedMode = agg::glyph_ren_native_mono;
    double loadedSize = -1.0;
    bool loadedHinting = false;

    // The engine formats its font signature anew on every setting, which
    // costs more than drawing a short label: a setting it has already is
    // not made again (-1: not made yet).
    int8_t flipSet = -1;
    int8_t quarterSet = -1; // the transform: 1 a quarter (oversampled outlines), 0 none
    void flip(bool on)
    {
        if (flipSet == (on ? 1 : 0)) return;
        engine->flip_y(on);
        flipSet = on ? 1 : 0;
    }
    void quarterScale(bool on)
    {
        if (quarterSet == (on ? 1 : 0)) return;
        engine->transform(on ? agg::trans_affine_scaling(0.25) : agg::trans_affine());
        quarterSet = on ? 1 : 0;
    }

    // Emboldened outlines of oversampled glyphs at the origin, per font,
    // size and contour width: the contour is the costly part of drawing
    // them, and it does not depend on where a glyph is placed.
    struct Outlines
    {
        std::string key;
        std::array<std::unique_ptr<agg::path_storage>, 256> glyphs;
    };
    std::deque<Outlines> outlines; // newest last, at most k_maxOutlineFonts
    static constexpr size_t k_maxOutlineFonts = 32;

    Outlines& outlinesFor(double width)
    {
        char suffix[40];
        std::snprintf(suffix, sizeof(suffix), "|%.6f", width);
        const std::string key = std::string(engine->font_signature()) + suffix;
        for (Outlines& o : outlines)
            if (o.key == key) return o;
        if (outlines.size() >= k_maxOutlineFonts) outlines.pop_front();
        outlines.emplace_back();
        outlines.back().key = key;
        return outlines.back();
    }

    // The coverage spans of whole oversampled lines, per font, contour
    // width, text and device start. The rasteriser has no clip or gamma of
    // its own here, so the spans depend only on those; replayed in order
    // through the renderer (which applies the colour and the clip box) they
    // blend exactly as rasterising the glyphs again would.
    struct Span
    {
        int32_t x, y, len; // len < 0: a run of one cover, as AGG's scanlines give it
        uint32_t cover;    // index of the first cover
    };
    struct Line
    {
        std::vector<Span> spans;
        std::vector<uint8_t> covers;
        int32_t missing = 0; // characters without a glyph
    };
    std::unordered_map<std::string, Line> lines;
    static constexpr size_t k_maxLines = 256;
    // Lines are kept from their second drawing on: a value that changes on
    // every redraw is never drawn twice and would only cost the copying.
    std::unordered_set<size_t> seenOnce;
    Line glyphSpans; // one glyph's spans while a line is kept

    // A scanline renderer that keeps the spans instead of blending them.
    struct Recorder
    {
        Line* line = nullptr;
        void prepare() {}
        template <class Scanline>
        void render(const Scanline& sl)
        {
            const int32_t y = sl.y();
            unsigned n = sl.num_spans();
            auto span = sl.begin();
            for (;;) {
                const uint32_t first = static_cast<uint32_t>(line->covers.size());
                const int32_t count = span->len > 0 ? span->len : 1;
                line->covers.insert(line->covers.end(), span->covers, span->covers + count);
                line->spans.push_back({span->x, y, span->len, first});
                if (--n == 0) break;
                ++span;
            }
        }
    };

    template <class Renderer, class Colour>
    static void replay(const Line& line, Renderer& renb, const Colour& colour)
    {
        for (const Span& s : line.spans) {
            const uint8_t* covers = line.covers.data() + s.cover;
            if (s.len > 0)
                renb.blend_solid_hspan(s.x, s.y, static_cast<unsigned>(s.len), colour, covers);
            else
                renb.blend_hline(s.x, s.y, static_cast<unsigned>(s.x - s.len - 1), colour, *covers);
        }
    }

    QV_AGG_TextState()
        : engine(makeEngine()), manager(std::make_unique<Manager>(*engine, k_maxFonts)),
          curves(manager->path_adaptor()), contour(curves)
    {}

    static std::unique_ptr<Engine> makeEngine()
    {
        auto made = std::make_unique<Engine>(k_maxFaces);
        // Coverage gamma 1.3 for glyphs the engine rasterises itself; FreeType
        // renders both glyph kinds used here, so it changes nothing drawn.
        made->gamma(agg::gamma_power(1.3));
        return made;
    }

    // Makes room for the face file and the font key before the engine gets
    // them: when either is new and its pool is full, the engine and its glyph
    // cache are made again (the kept outlines and lines are keyed by font
    // signature and stay valid). Answers whether they were.
    bool admit(const std::string& face, const std::string& font)
    {
        bool madeAgain = false;
        const bool newFace = !faces.count(face), newFont = !font.empty() && !fonts.count(font);
        if ((newFace && faces.size() >= k_maxFaces) || (newFont && fonts.size() >= k_maxFonts)) {
            manager.reset();
            engine = makeEngine();
            manager = std::make_unique<Manager>(*engine, k_maxFonts);
            curves.attach(manager->path_adaptor());
            faces.clear();
            fonts.clear();
            flipSet = -1;
            quarterSet = -1;
            loadedSize = -1.0;
            madeAgain = true;
        }
        faces.insert(face);
        if (!font.empty()) fonts.insert(font);
        return madeAgain;
    }

    bool load(const char* path, agg::glyph_rendering mode, const std::string& font = std::string())
    {
        admit(path, font);
        return engine->load_font(path, 0, mode);
    }
};

void QV_AGG_TextStateDeleter::operator()(QV_AGG_TextState* state) const { delete state; }

namespace {

// Process-wide text state of the GUI thread.
float s_lastFontSize = 9.0f;
bool s_defaultDecided = false;
std::string s_defaultFont;
bool s_systemFontReplaced = false;
std::string s_systemFontReplacement;

constexpr const char* k_systemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font of contexts without one, decided once with the engine given.
const char* decideDefaultFont(QV_AGG_TextState& t, agg::glyph_rendering mode)
{
    if (s_defaultDecided) return s_defaultFont.c_str();
    s_defaultDecided = true;
    const char* chosen = std::getenv("QV_DEFAULT_FONT");
    if (chosen && chosen[0] && t.load(chosen, mode)) {
        s_defaultFont = chosen;
        return s_defaultFont.c_str();
    }
    const std::string system = s_systemFontReplaced ? s_systemFontReplacement : std::string(k_systemFont);
    if (!system.empty() && t.load(system.c_str(), mode)) {
        s_defaultFont = system;
        return s_defaultFont.c_str();
    }
    char vera[QV_AGG_Context::k_fontFolderSize + 16];
    QV_STD::Sprintf(vera, "%s%s", QV_AGG_Context::getFontFolder(), "Vera.ttf");
    s_defaultFont = QV_OsFiles::toNative(vera);
    QV_STD::debugPrint("using VERA!");
    return s_defaultFont.c_str();
}

} // namespace

float QV_AGG_Context::getLastFontSize() { return s_lastFontSize; }

const char* QV_AGG_Context::getDefaultFontPath() { return s_defaultDecided ? s_defaultFont.c_str() : ""; }

void QV_AGG_Context::resetDefaultFont(const char* systemFont)
{
    s_defaultDecided = false;
    s_defaultFont.clear();
    s_systemFontReplaced = systemFont != nullptr;
    s_systemFontReplacement = systemFont ? systemFont : "";
}

QV_AGG_TextState& QV_AGG_Context::textState()
{
    // Made on first use: most off-screen contexts never draw text.
    if (!text) text.reset(new QV_AGG_TextState);
    return *text;
}

void QV_AGG_Context::setFont(QV_Font* newFont)
{
    QV_Context::setFont(QV_Font::isLive(newFont) ? newFont : nullptr);
    if (font) font->getFontPath();
}

void QV_AGG_Context::setFontSize(float size)
{
    QV_Context::setFontSize(size);
    s_lastFontSize = size;
}

bool QV_AGG_Context::prepareFont(double u)
{
    QV_AGG_TextState& t = textState();
    const bool outline = textOversampling != 0;
    const agg::glyph_rendering mode = outline ? agg::glyph_ren_outline : agg::glyph_ren_native_mono;
    t.flip(true);
    t.quarterScale(outline);
    t.curves.approximation_scale(0.1);
    if (font && !QV_Font::isLive(font)) font = nullptr; // its list is gone: the default font
    const char* path = font ? font->getFontPath() : nullptr;
    if (!path || !path[0]) {
        const bool decided = s_defaultDecided;
        path = decideDefaultFont(t, mode);
        if (!decided) t.loadedSize = -1.0; // the decision loaded other faces
    }
    // The engine sets whole pixel sizes on the face, so measuring at u x scale
    // and drawing at its whole part read the same glyphs; both use the whole
    // part, and the engine keeps one font for both.
    const double size = std::trunc(u * scale);
    const bool hinting = hintingOn != 0;
    if (t.loadedSize >= 0.0 && t.loadedMode == mode && t.loadedSize == size && t.loadedHinting == hinting &&
        t.loadedPath == path)
        return true;
    // Each setting makes the engine format its font signature again: a face
    // that is loaded already in the same rendering only changes its size (and
    // its hinting when that changed), the same state a full load ends in.
    const bool sameFace = t.loadedSize >= 0.0 && t.loadedMode == mode && t.loadedPath == path;
    const bool hintingWas = t.loadedHinting;
    t.loadedSize = -1.0;
    char font[48];
    std::snprintf(font, sizeof(font), "|%d|%a|%d", static_cast<int>(mode), size, hinting ? 1 : 0);
    const std::string face = path; // the pools may be made again before the load
    if (sameFace && !t.admit(face, face + font)) {
        if (hinting != hintingWas) t.engine->hinting(hinting);
    } else {
        if (!t.load(face.c_str(), mode, face + font)) return false;
        t.flip(true);
        t.quarterScale(outline);
        t.engine->hinting(hinting);
    }
    t.engine->height(size);
    t.engine->width(size);
    t.loadedPath = face;
    t.loadedMode = mode;
    t.loadedSize = size;
    t.loadedHinting = hinting;
    return true;
}

float QV_AGG_Context::getTextWidth(const char* line)
{
    if (!line) return 0.0f;
    const double u = fontSize * (textOversampling ? 4.0 : 1.0);
    textValue = 0.1f;
    QV_AGG_TextState& t = textState();
    t.contour.width(u * glyphWeight * 0.01);
    if (!prepareFont(u)) return 0.0f;
    double x = 0.0, y = u;
    t.manager->reset_last_glyph();
    for (const char* p = line; *p; ++p) {
        const agg::glyph_cache* glyph = t.manager->glyph(static_cast<unsigned char>(*p));
        if (!glyph) continue;
        if (kerningOn) t.manager->add_kerning(&x, &y);
        x += glyph->advance_x;
        y += glyph->advance_y;
    }
    return static_cast<float>(x);
}

void QV_AGG_Context::drawText(const char* line, const QV_Rect& rect, int32_t alignment, int32_t vertical)
{
    const float left = rect.x - viewport.x;
    const float top = rect.y - viewport.y;
    const float right = left + rect.width;
    const QV_Rect& c = clipRect;
    if (c.x > right || c.x + c.width < left || c.y > top + rect.height || c.y + c.height < top) return;

    QV_AGG_TextState& t = textState();
    // Measuring sets the font up (prepareFont), transform included.
    const char* cut = fitText(line ? line : "", rect.width * scale);
    const float w = getTextWidth(cut) / scale;

    const bool visible = toDeviceRect(clipRect);
    t.flip(true);
    const agg::rgba8 colour(agg::rgba(drawColour[0], drawColour[1], drawColour[2], drawColour[3]));
    agg->renAA.color(colour);
    agg->renBin.color(colour);

    const double u = fontSize * (textOversampling ? 4.0 : 1.0);
    setTextRendering(1.3f, 0.9f, 0.1f, textFlag);
    t.curves.approximation_scale(0.1);
    t.contour.auto_detect_orientation(false);
    t.contour.width(u * 0.9 * 0.01);
    if (!prepareFont(u)) {
        QV_STD::debugPrint("No load font, arrrgh!\n");
        agg->ras.gamma(agg::gamma_none());
        return;
    }

    const double s = fontSize;
    const double y = vertical ? top + (s + rect.height) * 0.5 : top + s;
    double x = left;
    if (alignment == 1)
        x = left + (rect.width - std::trunc(w)) * 0.5;
    else if (alignment == 2)
        x = right - std::trunc(w);
    double dx = std::trunc(x * scale);
    double dy = std::trunc(y * scale);
    // A line that starts this far off (a skin's huge label) cannot reach any
    // context, and the rasterizer's fixed-point coordinates would overflow.
    constexpr double k_textReach = 1 << 22;
    if (!(std::fabs(dx) < k_textReach) || !(std::fabs(dy) < k_textReach)) {
        agg->ras.gamma(agg::gamma_none());
        return;
    }

    const bool bold = std::fabs(glyphWeight) > 0.01;
    QV_AGG_TextState::Outlines* cached = nullptr;
    // An oversampled line drawn before at the same place: its spans again.
    QV_AGG_TextState::Line* recording = nullptr;
    std::string lineKey;
    if (visible && bold && textOversampling && *cut) {
        cached = &t.outlinesFor(t.contour.width());
        char place[64];
        std::snprintf(place, sizeof(place), "|%a|%a|%d|", dx, dy, kerningOn ? 1 : 0);
        lineKey = cached->key + place + cut;
        const auto found = t.lines.find(lineKey);
        if (found != t.lines.end()) {
            for (int32_t i = 0; i < found->second.missing; ++i) QV_STD::debugPrint("no glyph...\n");
            QV_AGG_TextState::replay(found->second, agg->renb, colour);
            agg->ras.gamma(agg::gamma_none());
            return;
        }
        const size_t hash = std::hash<std::string>()(lineKey);
        if (t.seenOnce.erase(hash)) {
            if (t.lines.size() >= QV_AGG_TextState::k_maxLines) t.lines.clear();
            recording = &t.lines[lineKey];
        } else {
            if (t.seenOnce.size() >= 4 * QV_AGG_TextState::k_maxLines) t.seenOnce.clear();
            t.seenOnce.insert(hash);
        }
    }
    QV_AGG_TextState::Recorder recorder;
    recorder.line = recording;
    t.manager->reset_last_glyph();
    for (const char* p = cut; visible && *p; ++p) {
        const agg::glyph_cache* glyph = t.manager->glyph(static_cast<unsigned char>(*p));
        if (!glyph) {
            QV_STD::debugPrint("no glyph...\n");
            if (recording) ++recording->missing;
            continue;
        }
        if (recording && glyph->data_type != agg::glyph_data_outline) {
            // Bitmap glyphs (faces that do not scale) are drawn as they come.
            t.lines.erase(lineKey);
            recording = nullptr;
        }
        if (kerningOn) t.manager->add_kerning(&dx, &dy);
        t.manager->init_embedded_adaptors(glyph, dx, dy);
        switch (glyph->data_type) {
        // A glyph without pixels (a space) has empty bounds whose placing
        // would overflow: there is nothing to draw.
        case agg::glyph_data_mono:
            if (glyph->bounds.x1 <= glyph->bounds.x2)
                agg::render_scanlines(t.manager->mono_adaptor(), t.manager->mono_scanline(), agg->renBin);
            break;
        case agg::glyph_data_gray8:
            if (glyph->bounds.x1 <= glyph->bounds.x2)
                agg::render_scanlines(t.manager->gray8_adaptor(), t.manager->gray8_scanline(), agg->renAA);
            break;
        case agg::glyph_data_outline: {
            agg->ras.reset();
            if (!bold) {
                agg->ras.add_path(t.curves);
                agg::render_scanlines(agg->ras, agg->slU, agg->renAA);
                break;
            }
            if (!cached) cached = &t.outlinesFor(t.contour.width());
            std::unique_ptr<agg::path_storage>& outline = cached->glyphs[static_cast<unsigned char>(*p)];
            if (!outline) {
                outline = std::make_unique<agg::path_storage>();
                t.manager->init_embedded_adaptors(glyph, 0, 0);
                outline->concat_path(t.contour);
            }
            agg::trans_affine_translation place(dx, dy);
            agg::conv_transform<agg::path_storage> placed(*outline, place);
            agg->ras.add_path(placed);
            if (recording) {
                // Kept, then blended glyph by glyph in the same order.
                QV_AGG_TextState::Line& glyphSpans = t.glyphSpans;
                glyphSpans.spans.clear();
                glyphSpans.covers.clear();
                recorder.line = &glyphSpans;
                agg::render_scanlines(agg->ras, agg->slU, recorder);
                QV_AGG_TextState::replay(glyphSpans, agg->renb, colour);
                const uint32_t base = static_cast<uint32_t>(recording->covers.size());
                for (QV_AGG_TextState::Span sp : glyphSpans.spans) {
                    sp.cover += base;
                    recording->spans.push_back(sp);
                }
                recording->covers.insert(recording->covers.end(), glyphSpans.covers.begin(), glyphSpans.covers.end());
            } else {
                agg::render_scanlines(agg->ras, agg->slU, agg->renAA);
            }
            break;
        }
        default: break;
        }
        dx += glyph->advance_x;
        dy += glyph->advance_y;
    }
    agg->ras.gamma(agg::gamma_none());
}
