/*
 * Implements the skin's colour: float channels nominally 0..1, an HSV copy that computeHsv fills
 * from red, green and blue and applyHsv writes back, and gradients whose stops are the colour
 * itself plus its children, reached through firstChild and nextSibling. evaluateAt interpolates
 * between the stops around a position, and getPremultipliedPixel and getPacked turn the result
 * into bytes. The named constructors take a number from one shared counter for default names.
 * receiveMessage writes the skin line before passing the message on.
 */
#include "render/QV_Colour.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"

namespace {
// Shared by both named constructors; GUI thread only.
int32_t s_colourCounter = 0;

// Keeps a channel within 0..1 before it is scaled to a byte.
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
} // namespace

// Example: 0.5 gives 127.5, truncated to 127; 1.7 clamps to 1 and gives 255.
uint32_t packChannel(float channel)
{
    // NaN also lands on 0.
    const float c = channel > 0.0f ? (channel < 1.0f ? channel : 1.0f) : 0.0f;
    return static_cast<uint32_t>(c * 255.0f);
}

int32_t QV_Colour::getNameCounter() { return s_colourCounter; }

void QV_Colour::setNameCounter(int32_t v) { s_colourCounter = v; }

// Takes no number from the shared counter, so temporaries never shift the default names.
QV_Colour::QV_Colour()
    : QV_GuiObject(nullptr), red(0), green(0), blue(0), alpha(1), hue(0), saturation(0), value(0), location(0),
      isStop(0)
{}

QV_Colour::QV_Colour(QV_GuiOwner* owner, const char* colourName)
    : QV_GuiObject(owner), red(0), green(0), blue(0), alpha(1), hue(0), saturation(0), value(0), location(0), isStop(0)
{
    messageMask |= k_guiFlagColour;
    // The counter advances even when a name is given, so default numbers can skip: after a named
    // colour takes 0, the next unnamed one is "Colour 1".
    const int32_t number = s_colourCounter++;
    char text[32];
    // Only this constructor maps "GRADIENT"; the packed-colour constructor keeps it as a literal
    // name.
    if (colourName && std::strcmp(colourName, "GRADIENT") == 0)
        QV_STD::Sprintf(text, "Gradient %d", number);
    else if (!colourName || !colourName[0])
        QV_STD::Sprintf(text, "Colour %d", number);
    else
        copyNameBounded(text, sizeof(text), colourName);
    setName(text);
}

QV_Colour::QV_Colour(QV_GuiOwner* owner, const char* colourName, uint32_t rgba)
    : QV_GuiObject(owner), red(0), green(0), blue(0), alpha(1), hue(0), saturation(0), value(0), location(0), isStop(0)
{
    messageMask |= k_guiFlagColour;
    const int32_t number = s_colourCounter++;
    char text[32];
    if (!colourName || !colourName[0])
        QV_STD::Sprintf(text, "Colour %d", number);
    else
        copyNameBounded(text, sizeof(text), colourName);
    setName(text);
    // Example: 0xFF000080 is full red at about half alpha.
    setPacked(rgba);
}

void QV_Colour::receiveMessage(QV_Object* sender, int32_t message, int32_t val, void* data)
{
    // The skin line is written before the base class sees the message.
    if (message == k_msgWriteSkin && isMutable()) writeSkinLines(static_cast<FILE*>(data));
    QV_GuiObject::receiveMessage(sender, message, val, data);
}

bool QV_Colour::hasStops() const { return firstChild != nullptr; }

// A plain colour answers 1, since it is its own single stop.
int32_t QV_Colour::getNumStops() const { return getNumChildren() + 1; }

// Index 0 is this colour and index k the k-th child: index 2 steps from firstChild once to its
// next sibling. An index past the children, or a child that is not a colour, answers null.
QV_Colour* QV_Colour::getStop(int32_t index)
{
    if (index < 0) return nullptr;
    if (index == 0) return this;
    QV_Tree* node = firstChild;
    for (int32_t i = 1; node && i < index; ++i) node = node->nextSibling;
    return dynamic_cast<QV_Colour*>(node);
}

void QV_Colour::copyRgba(const QV_Colour* o)
{
    if (!o) return;
    red = o->red;
    green = o->green;
    blue = o->blue;
    alpha = o->alpha;
}

void QV_Colour::evaluateAt(const QV_Colour* source, float x)
{
    if (!source) return;
    if (!source->hasStops()) {
        copyRgba(source);
        return;
    }
    // lower becomes the stop with the highest location at or below x, but only above 0, so stops
    // at 0 never displace the source; upper becomes the stop with the lowest location at or above
    // x, and ties go to the later stop.
    const QV_Colour* lower = source;
    const QV_Colour* upper = source;
    float lowLoc = 0.0f, upLoc = 1.0f;
    const QV_Tree* node = nullptr;
    for (const QV_Colour* stop = source; stop;) {
        const float c = stop->location;
        if (c <= x && c > lowLoc) {
            lower = stop;
            lowLoc = c;
        }
        if (c >= x && c <= upLoc) {
            upper = stop;
            upLoc = c;
        }
        node = (stop == source) ? source->firstChild : stop->nextSibling;
        stop = dynamic_cast<const QV_Colour*>(node);
    }
    // A side that matched no stop still holds the source at another location and takes the other
    // side's stop. Example: x = 1.5 with a child at 1 sets lower to that child, upper falls back
    // to it, and t = 1 gives the child's colour.
    if (upper->location != upLoc) upper = lower;
    if (lower->location != lowLoc) lower = upper;
    // Example: source red at 0, child blue at 1 and x = 0.25 give t = 0.25, so red 0.75 and blue
    // 0.25. Equal locations give t = 1 instead of dividing by zero.
    const float t = (upLoc == lowLoc) ? 1.0f : (x - lowLoc) / (upLoc - lowLoc);
    // lower/upper may be this colour itself: read both before writing.
    const float r = lower->red + (upper->red - lower->red) * t;
    const float g = lower->green + (upper->green - lower->green) * t;
    const float b = lower->blue + (upper->blue - lower->blue) * t;
    const float a = lower->alpha + (upper->alpha - lower->alpha) * t;
    red = r;
    green = g;
    blue = b;
    alpha = a;
}

void QV_Colour::setLocation(float l) { location = l; }

float QV_Colour::getLocation() const { return location; }

// The gradient is evaluated into a temporary, so this colour is unchanged; out must hold four
// bytes.
uint8_t* QV_Colour::getPremultipliedPixel(uint8_t* out, float position)
{
    QV_Colour c;
    c.evaluateAt(this, position);
    // Example: red 1 and alpha 0.5 give A = 127.5, so the red and alpha bytes are both 127.
    const float A = clamp01(c.alpha) * 255.0f;
    out[0] = static_cast<uint8_t>(clamp01(c.red) * A);
    out[1] = static_cast<uint8_t>(clamp01(c.green) * A);
    out[2] = static_cast<uint8_t>(clamp01(c.blue) * A);
    out[3] = static_cast<uint8_t>(A);
    return out;
}

// Hue in degrees, saturation (max - min) / max, value max. Example: (1, 0.5, 0) gives delta 1 and
// h 0.5, so hue 30, saturation 1, value 1. Black returns before a hue is computed; greys get hue
// 0.
float QV_Colour::computeHsv()
{
    const float mx = std::fmax(red, std::fmax(green, blue));
    const float mn = std::fmin(red, std::fmin(green, blue));
    value = mx;
    const float delta = mx - mn;
    if (mx > 0.0f)
        saturation = delta / mx;
    else {
        hue = 0.0f;
        saturation = 0.0f;
        return hue;
    }
    float h;
    if (delta == 0.0f)
        h = 0.0f;
    else if (red == mx)
        h = (green - blue) / delta;
    else if (green == mx)
        h = (blue - red) / delta + 2.0f;
    else
        h = (red - green) / delta + 4.0f;
    h *= 60.0f;
    // Example: (1, 0, 0.5) gives (0 - 0.5) * 60 = -30, which wraps to 330.
    if (h < 0.0f) h += 360.0f;
    hue = h;
    return hue;
}

void QV_Colour::applyHsv()
{
    if (saturation < 0.0f) saturation = 0.0f;
    const float s = saturation, v = value;
    // Hue over 60 gives a sextant: its integer part picks the case and f the place within it.
    // Example: hue 30, s 1, v 1 give i 0, f 0.5, p 0, t 0.5, so (1, 0.5, 0), which reverses the
    // computeHsv example.
    const float h = (hue >= 360.0f ? 0.0f : hue) * 0.016666668f;
    const int32_t i = static_cast<int32_t>(h);
    const float f = h - static_cast<float>(i);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - s * f) * v;
    const float t = (1.0f - s * (1.0f - f)) * v;
    switch (i) {
    case 0: setColour(v, t, p, alpha); break;
    case 1: setColour(q, v, p, alpha); break;
    case 2: setColour(p, v, t, alpha); break;
    case 3: setColour(p, q, v, alpha); break;
    case 4: setColour(t, p, v, alpha); break;
    default: setColour(v, p, q, alpha); break;
    }
}

void QV_Colour::shiftHsv(float hueDelta, float satFactor, float valFactor)
{
    // Only the HSV fields change; red, green and blue follow only after applyHsv. A single wrap
    // keeps hue within 0..360 for deltas of less than one turn.
    hue += hueDelta;
    if (hue < 0.0f) hue += 360.0f;
    if (hue >= 360.0f) hue -= 360.0f;
    saturation = clamp01(saturation * satFactor);
    value = clamp01(value * valFactor);
}

void QV_Colour::tintWith(const QV_Colour* t)
{
    if (!t) return;
    // k rescales the tint to this colour's RGB length so brightness is kept, weighted by the
    // tint's alpha, and m keeps the rest of the original. Example: grey 0.5 tinted by opaque red
    // gives m 0 and k about 0.866, so (0.866, 0, 0). A black tint gives k = 1, and alpha is left
    // unchanged.
    const float L = std::sqrt(t->red * t->red + t->green * t->green + t->blue * t->blue);
    const float own = std::sqrt(red * red + green * green + blue * blue);
    float k = (L == 0.0f) ? 1.0f : own / L;
    k *= t->alpha;
    const float m = 1.0f - t->alpha;
    // Clamped on both sides: a tint alpha above 1 makes m negative, and a
    // negative channel would corrupt the packed form.
    red = clamp01(m * red + k * t->red);
    green = clamp01(m * green + k * t->green);
    blue = clamp01(m * blue + k * t->blue);
}

void QV_Colour::setRgba(int32_t r, int32_t g, int32_t b, int32_t a)
{
    // Only the low byte of each argument counts: 256 reads as 0 and 255 as 1.
    red = static_cast<float>(r & 0xff) / 255.0f;
    green = static_cast<float>(g & 0xff) / 255.0f;
    blue = static_cast<float>(b & 0xff) / 255.0f;
    alpha = static_cast<float>(a & 0xff) / 255.0f;
}

void QV_Colour::setPacked(uint32_t rgba)
{
    // The top byte is red and the low byte alpha; the factor is 1/255.
    red = static_cast<float>((rgba >> 24) & 0xff) * 0.003921569f;
    green = static_cast<float>((rgba >> 16) & 0xff) * 0.003921569f;
    blue = static_cast<float>((rgba >> 8) & 0xff) * 0.003921569f;
    alpha = static_cast<float>(rgba & 0xff) * 0.003921569f;
}

void QV_Colour::unpremultiply()
{
    // Negative and NaN alphas take this branch too.
    if (!(alpha > 0.0f)) {
        // Transparent pixels carry no colour; 1/0 would give NaN.
        setColour(0, 0, 0, 0);
        return;
    }
    const float k = 1.0f / alpha;
    red *= k;
    green *= k;
    blue *= k;
}

uint32_t QV_Colour::getPacked() const
{
    // Example: (1, 0.5, 0, 1) packs to 0xFF7F00FF.
    return (packChannel(red) << 24) | (packChannel(green) << 16) | (packChannel(blue) << 8) | packChannel(alpha);
}

void QV_Colour::writeSkinLines(FILE* stream)
{
    if (!stream) return;
    char line[160];
    const uint32_t packed = getPacked();
    // Locations carry six decimals in skin files (the framework's plain %f
    // would write two), written locale-independently.
    if (isStop) {
        // A stop without a parent writes an empty parent name.
        const char* parentName = parent ? parent->getName() : "";
        QV_STD::Sprintf(line, "\n\nCOL_ELEMENT name='%s' parent='%s' rgba='%x' location='%.6f'", name, parentName,
                        packed, location);
    } else if (location != 0.0f)
        QV_STD::Sprintf(line, "\n\nCOLOUR name='%s' rgba='%x' location='%.6f'", name, packed, location);
    else
        QV_STD::Sprintf(line, "\n\nCOLOUR name='%s' rgba='%x'", name, packed);
    std::fputs(line, stream);
}
