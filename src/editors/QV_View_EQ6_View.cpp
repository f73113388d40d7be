/*
 * Implements the six-band equaliser editor on QV_View_EQBase. The constructor registers 39 ports
 * (19 value ports, their meter twins, then the mode port), four colour slots and eight graphic
 * slots. setParameterValue stores each incoming float and keeps eqMode in step with the mode port.
 * draw takes the band types of eqMode from getLayout, then builds and draws the meter curve and
 * the set curve through the base's buildCurve. It places the handles with the same corner
 * functions that hitHandle tests.
 */
#include "editors/QV_View_EQ6_View.h"

#include <cstring>
#include <initializer_list>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"

using namespace QV_EQCurve;

namespace {

constexpr int32_t k_bands = 6;
constexpr int32_t k_valuePorts = 3 * k_bands + 1;
constexpr int32_t k_labelBelowCentre = 23 << 8;

// The order must match the port helpers: freqPort(b) = b, gainPort(b) = b + 6, qPort(b) = b + 12
// and outputPort() = 18.
const char k_valueNames[k_valuePorts][32] = {"Freq LowShelf", "Freq Mid1",     "Freq Mid2", "Freq Mid3",  "Freq Mid4",
                                             "Freq HiShelf",  "Gain LowShelf", "Gain Mid1", "Gain Mid2",  "Gain Mid3",
                                             "Gain Mid4",     "Gain HiShelf",  "S/Q Low",   "Q Mid1",     "Q Mid2",
                                             "Q Mid3",        "Q Mid4",        "S/Q High",  "Output Gain"};
const char k_colourNames[4][32] = {"Background", "Border", "Value", "Meter"};
// Slot 0 is the frame background; bandGraphic(b) reads slot 1 + b and gainGraphic reads slot 7.
const char k_graphicNames[k_bands + 2][32] = {"EQ6_ViewBackground", "EQ6_ViewHandle1",   "EQ6_ViewHandle2",
                                              "EQ6_ViewHandle3",    "EQ6_ViewHandle4",   "EQ6_ViewHandle5",
                                              "EQ6_ViewHandle6",    "EQ6_ViewGainHandle"};


// Inclusive on all four edges, so a point on a handle's right or bottom border still hits it.
bool inside(const QV_Point& p, const QV_Point& corner, float w, float h)
{
    return p.x >= corner.x && p.x <= corner.x + w && p.y >= corner.y && p.y <= corner.y + h;
}

} // namespace

// Shared by every six-band view, so a copy in one instance can be pasted into another; it holds
// zeros until the first copy.
float QV_View_EQ6_View::scrapbook[19] = {};

const ControlTypeInfo QV_View_EQ6_View::typeInfo = {"EQ6_View", 221, 117, k_labelBelowCentre, &QV_View_EQ6_View::create,
                                                    nullptr,    0};

QV_ViewControl* QV_View_EQ6_View::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_EQ6_View(viewMan, bounds);
}

QV_View_EQ6_View::QV_View_EQ6_View(QV_ViewMan* viewMan, const QV_Rect& rect, int32_t bands)
    : QV_View_EQBase(viewMan, rect, bands), curve{}
{}

QV_View_EQ6_View::QV_View_EQ6_View(QV_ViewMan* viewMan, const QV_Rect& rect) : QV_View_EQ6_View(viewMan, rect, k_bands)
{
    char viewName[k_guiNameSize];
    QV_STD::Snprintf(viewName, sizeof(viewName), "EQ6_View %d", instanceNumber);
    setName(viewName);
    creator = &QV_View_EQ6_View::create;
    // 2 x 19 + 1 = 39 ports, so modePort() is 38.
    initControl(0, 2 * k_valuePorts + 1, portTableOf<QV_View_EQ6_View>(k_valueNames), 0, nullptr, 4, k_colourNames,
                k_bands + 2, k_graphicNames, true);
}

const ControlTypeInfo* QV_View_EQ6_View::getControlTypeInfo() const { return &typeInfo; }

bool QV_View_EQ6_View::getLayout(int32_t mode, int32_t* types) const
{
    // All k_maxBands entries start at -1, so bands past a shorter list add nothing; the caller's
    // array must hold k_maxBands ints.
    for (int32_t j = 0; j < k_maxBands; ++j) types[j] = -1;
    auto set = [types](std::initializer_list<int32_t> list) {
        int32_t j = 0;
        for (int32_t t : list) types[j++] = t;
    };
    // Mode 1 gives four peaks and -1 for bands 4 and 5, which drops those bands from the curve.
    // Modes 2 to 4 return true and select the filter baseline. Any other mode, including -1 from
    // roundMode, takes the default shelf layout.
    switch (mode) {
    case 0: set({k_lowShelf, k_peak, k_peak, k_peak, k_peak, k_highShelf}); return false;
    case 1: set({k_peak, k_peak, k_peak, k_peak}); return false;
    case 2: set({k_lowPass, k_bandPass, k_bandPass, k_highPass}); return true;
    case 3:
    case 4: set({k_bandPass, k_bandPass, k_bandPass, k_bandPass}); return true;
    default: set({k_lowShelf, k_peak, k_peak, k_highShelf}); return false;
    }
}

void QV_View_EQ6_View::setParameterValue(int32_t port, const void* value)
{
    if (value && port >= 0 && port < numPorts) {
        std::memcpy(&values[port], value, sizeof(float));
        // Example: a mode value of 2.6 rounds to 3. The base call below runs even when the value
        // was rejected here.
        if (port == modePort()) eqMode = roundMode(values[port]);
    }
    QV_ViewControl::setParameterValue(port, value);
}

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

QV_Point QV_View_EQ6_View::bandHandleCorner(int32_t band, float w, float h, bool forHit) const
{
    // Hit testing centres on height / 2 and drawing on (height - 1) / 2, so the hit box sits half
    // a pixel below the drawn one.
    const float centreY = forHit ? bounds.height / 2.0f : (bounds.height - 1.0f) / 2.0f;
    // The centre moves 2 px per frequency unit to the right and 2 px per gain unit upward.
    // Example: frequency 50 with a 10 px wide graphic puts the left edge at bounds.x + margin +
    // 95.
    return QV_Point{bounds.x + margin + 2.0f * values[freqPort(band)] - w / 2.0f,
                    bounds.y + centreY - h / 2.0f - 2.0f * values[gainPort(band)]};
}

QV_Point QV_View_EQ6_View::gainHandleCorner(float w, float h) const
{
    return QV_Point{bounds.x + bounds.width - w,
                    eqBaseline(bounds) - h / 2.0f - 2.0f * shownOutputGain(outputLevel(false))};
}

int32_t QV_View_EQ6_View::hitHandle(const QV_Point& point)
{
    // Bands are tested first and in order, so where boxes overlap the lower band wins over higher
    // bands and over the gain handle.
    for (int32_t band = 0; band < bandGroup; ++band) {
        QV_Graphic* g = bandGraphic(band);
        if (!g) continue;
        const float w = g->getWidth();
        const float h = g->getHeight();
        if (inside(point, bandHandleCorner(band, w, h, true), w, h)) return band;
    }
    if (QV_Graphic* g = gainGraphic()) {
        const float w = g->getWidth();
        const float h = g->getHeight();
        if (inside(point, gainHandleCorner(w, h), w, h)) return gainHandleIndex();
    }
    return -1;
}

void QV_View_EQ6_View::sendAltValues()
{
    // The module's current state becomes the set state.
    const int32_t count = numValuePorts();
    for (int32_t port = 0; port < count; ++port) {
        // With 19 value ports, meter twin 25 is copied into port 6, the low-shelf gain.
        float v = values[port + count];
        changeParameterValue(port, &v);
    }
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

void QV_View_EQ6_View::addModeEntries()
{
    // The code carries k_commandMode in the high bits and kind 5 in the low bits, so the base's
    // performMenu passes it to performModeCommand, which maps it to mode 0.
    if (QV_ViewMan* vm = getViewManager()) vm->addMenuItem(0, (k_commandMode << 16) | 5, "EQ", nullptr, 0, nullptr);
}

void QV_View_EQ6_View::performModeCommand(int32_t command, QV_MenuItem* /*item*/)
{
    // Only commands k_commandMode to k_commandMode + 7 become modes 0 to 7. eqMode itself changes
    // only in setParameterValue.
    if (command < k_commandMode || command > k_commandMode + 7) return;
    float mode = static_cast<float>(command - k_commandMode);
    changeParameterValue(modePort(), &mode);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_EQ6_View::draw(QV_Context* context)
{
    if (!context) return;
    // Pushes the clip that popClip restores at the end; the null check above returns before
    // anything is pushed.
    beginFrame(context, graphics[0]);
    int32_t types[k_maxBands];
    const bool filter = getLayout(eqMode, types);
    if (QV_Colour* meter = colours[k_colourMeter]) {
        // The meter curve is drawn first so the set curve covers it. Both curves reuse one buffer,
        // which ends up holding the last curve built.
        buildCurve(curve, types, bandGroup, true, filter, true);
        context->setPaintColour(meter);
        drawCurve(context, curve, scale.n, 1.0f);
    }
    if (QV_Colour* value = colours[k_colourValue]) {
        buildCurve(curve, types, bandGroup, false, filter, false);
        context->setPaintColour(value);
        drawCurve(context, curve, scale.n, 1.0f);
    }
    // Every band's handle shows, also those the mode leaves out of the curve.
    for (int32_t band = 0; band < bandGroup; ++band) {
        QV_Graphic* g = bandGraphic(band);
        if (!g) continue;
        const float w = g->getWidth();
        const float h = g->getHeight();
        const QV_Point corner = bandHandleCorner(band, w, h, false);
        g->drawFrame(context, {corner.x, corner.y, w, h}, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
    }
    if (QV_Graphic* g = gainGraphic()) {
        const float w = g->getWidth();
        const float h = g->getHeight();
        const QV_Point corner = gainHandleCorner(w, h);
        g->drawFrame(context, {corner.x, corner.y, w, h}, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
    }
    context->popClip();
}
