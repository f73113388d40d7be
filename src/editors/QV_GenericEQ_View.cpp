/*
 * Draws the generic equaliser view: up to eight bands, each with a frequency position, a gain and
 * a Q value, plus an output gain, with band shapes chosen by the module's mode parameter.
 * Configurations are built once, on a draw that finds a mode parameter, by matching each mode
 * value's text against a fixed list of names. Before that, and for any unmatched mode, a six-band
 * shelf-and-peak layout is used. Mode values from setParameterValue and the timer end in
 * setEQMode, which swaps the band types. Each draw recomputes the scale, sizes the point buffers,
 * shades each band's shape, then strokes the summed curve, the meter curve and the handles.
 */
#include "editors/QV_GenericEQ_View.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

using namespace QV_EQCurve;

namespace {

// Eight bands with three values each, plus the output gain, give 25 value ports (3 x 8 + 1); the
// total port count is 2 x 25 + 1 = 51.
constexpr int32_t k_bands = 8;
constexpr int32_t k_valuePorts = 3 * k_bands + 1;
constexpr int32_t k_numPorts = 2 * k_valuePorts + 1;
constexpr int32_t k_labelBelowCentre = 23 << 8;
// Handle sizes in pixels at the reference size; band handles grow with the view's scale, while the
// gain handle's hit box uses 20 pixels unscaled.
constexpr float k_handleSize = 10.0f;
constexpr float k_gainHandleSize = 20.0f;

// Thirteen colour slots: indices 4 to 11 are the eight band colours, read as colours[4 + band],
// and the last names the gain handle.
const char k_colourNames[13][32] = {"Background",      "Border",          "Value",           "Meter",
                                    "EQ6_ViewHandle1", "EQ6_ViewHandle2", "EQ6_ViewHandle3", "EQ6_ViewHandle4",
                                    "EQ6_ViewHandle5", "EQ6_ViewHandle6", "EQ6_ViewHandle7", "EQ6_ViewHandle8",
                                    "GainHanlde"};
const char k_graphicNames[1][32] = {"EQ6_ViewBackground"};

// "Freq band1" .. "Q band8", "Output Gain".
const char (&valueNames())[k_valuePorts][32]
{
    // Filled once, on the first call, by the initialised static below; later calls return the same
    // array. Index w x 8 + b names word w of band b + 1, so Gain band3 sits at 1 x 8 + 2 = 10 and
    // Output Gain at 24.
    static char names[k_valuePorts][32];
    static const bool built = [] {
        static const char* const words[3] = {"Freq", "Gain", "Q"};
        for (int32_t w = 0; w < 3; ++w)
            for (int32_t b = 0; b < k_bands; ++b)
                QV_STD::Snprintf(names[w * k_bands + b], 32, "%s band%d", words[w], b + 1);
        QV_STD::copyText(names[k_valuePorts - 1], 32, "Output Gain");
        return true;
    }();
    (void)built;
    return names;
}

const QV_PortDefinition* portTable()
{
    return QV_View_GenericEQ_View::portTableOf<QV_View_GenericEQ_View>(valueNames());
}

// The mode names the view knows, with their bands.
struct KnownMode
{
    const char* name;
    int32_t count;
    // Room for up to six band types; only the first count entries are read.
    int32_t types[6];
};
// Names are compared with the mode parameter's value texts exactly, case and spacing included; a
// text that matches none of them adds no configuration.
const KnownMode k_knownModes[] = {
    {"4 Peaks", 4, {k_peak, k_peak, k_peak, k_peak}},
    {"LS-Peak-Peak-HS", 4, {k_lowShelf, k_peak, k_peak, k_highShelf}},
    {"LS-P-P-P-P-HS", 6, {k_lowShelf, k_peak, k_peak, k_peak, k_peak, k_highShelf}},
    {"LP-BP-BP-HP", 4, {k_lowPass, k_bandPass, k_bandPass, k_highPass}},
    {"4 Bandpasses", 4, {k_bandPass, k_bandPass, k_bandPass, k_bandPass}},
    {"Panned Bandpasses", 4, {k_bandPass, k_bandPass, k_bandPass, k_bandPass}},
};
// Used from construction until configurations exist, and for any mode id that has no
// configuration.
const int32_t k_sixBandFallback[6] = {k_lowShelf, k_peak, k_peak, k_peak, k_peak, k_highShelf};

// The process-wide name tables: the configurations' names, and the menu's
// (their texts outlive the menu that shows them).
char s_configurationNames[QV_View_GenericEQ_View::k_modeNameCount][32];
char s_menuNames[QV_View_GenericEQ_View::k_modeNameCount][32];

bool inside(const QV_Point& p, float x, float y, float w, float h)
{
    return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h;
}

// Turns a float into an int without an undefined cast: non-finite values give 0 and magnitudes
// beyond a million are clamped; otherwise it truncates, so 3.7 gives 3 and -2.5 gives -2.
int32_t truncIndex(float v)
{
    if (!std::isfinite(v)) return 0;
    if (v > 1.0e6f) return 1000000;
    if (v < -1.0e6f) return -1000000;
    return static_cast<int32_t>(v);
}

} // namespace

float QV_View_GenericEQ_View::scrapbook[25] = {};

// ---------------------------------------------------------------------------
// Filter configurations
// ---------------------------------------------------------------------------

FilterConfiguration::FilterConfiguration(int32_t modeId, const int32_t* types, int32_t bandCount)
    : id(modeId), bandTypes(nullptr), count(bandCount < 0 ? 0 : bandCount)
{
    // A negative count has already been raised to 0, so no buffer is allocated and bandTypes stays
    // null; types must hold at least count entries.
    if (count > 0) {
        bandTypes = static_cast<int32_t*>(QV_MALLOC(sizeof(int32_t) * static_cast<size_t>(count), 4));
        for (int32_t i = 0; i < count; ++i) bandTypes[i] = types[i];
    }
}

FilterConfiguration::~FilterConfiguration()
{
    if (bandTypes) QV_FREE(bandTypes);
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

const ControlTypeInfo QV_View_GenericEQ_View::typeInfo = {
    "GenericEQ_View", 221, 117, k_labelBelowCentre, &QV_View_GenericEQ_View::create, nullptr, 0};

QV_ViewControl* QV_View_GenericEQ_View::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_GenericEQ_View(viewMan, bounds);
}

QV_View_GenericEQ_View::QV_View_GenericEQ_View(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_View_EQBase(viewMan, rect, k_bands), meterLineWidth(1.0f), fillEQAlpha(0.25f), bandTypes{}, activeBands(0),
      currentModeId(-1), configurationsBuilt(false), curveBuffer(nullptr), fillBuffer(nullptr), pointCount(0)
{
    char viewName[k_guiNameSize];
    QV_STD::Snprintf(viewName, sizeof(viewName), "EQ_Generic_View %d", instanceNumber);
    setName(viewName);
    creator = &QV_View_GenericEQ_View::create;
    // Registers the 51 ports with their names, the 13 colour slots and the one background graphic.
    initControl(0, k_numPorts, portTable(), 0, nullptr, 13, k_colourNames, 1, k_graphicNames, true);
    for (int32_t port = 0; port < k_numPorts; ++port) QV_STD::debugPrint("info %d: %s", port, portTable()[port].name);
    // Until the mode parameter's configurations exist, the view shows the six-band layout.
    useBandTypes(k_sixBandFallback, 6);
    // Sets the scale for the initial bounds before the first draw recomputes it.
    updateScales();
}

QV_View_GenericEQ_View::~QV_View_GenericEQ_View()
{
    if (curveBuffer) QV_FREE(curveBuffer);
    if (fillBuffer) QV_FREE(fillBuffer);
    // The view owns every configuration created in addFilterConfigurationForName.
    for (FilterConfiguration* configuration : configurations) delete configuration;
}

const ControlTypeInfo* QV_View_GenericEQ_View::getControlTypeInfo() const { return &typeInfo; }

// Recomputed after resizing, after scaling and at the start of every draw, so the scale follows
// the current bounds.
void QV_View_GenericEQ_View::updateScales() { scale = Scale::of(bounds); }

void QV_View_GenericEQ_View::resizeBy(float left, float top, float right, float bottom, bool withSelection)
{
    QV_View_EQBase::resizeBy(left, top, right, bottom, withSelection);
    updateScales();
}

void QV_View_GenericEQ_View::scaleBy(float xFactor, float yFactor, bool withSiblings, bool withSelection)
{
    QV_View_EQBase::scaleBy(xFactor, yFactor, withSiblings, withSelection);
    updateScales();
}

int32_t QV_View_GenericEQ_View::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_View_EQBase::getPropertyDescriptors(list);
    // Both descriptors are appended or neither: with room for fewer than two, the base count is
    // returned unchanged, as it is when list is null.
    if (!list || count + 2 > k_maxPropertyDescriptors) return count;
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_FLOAT, "MeterLineWidth", &meterLineWidth, 0.1f, 10.0f, 0.1f, 0.01f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "FillEQAlpha", &fillEQAlpha, 0.0f, 1.0f, 0.25f, 0.02f);
    return count;
}

void QV_View_GenericEQ_View::copyPropertiesTo(QV_ViewControl* copy)
{
    QV_View_EQBase::copyPropertiesTo(copy);
    // Only a copy of the same class receives the two drawing properties.
    if (auto* other = dynamic_cast<QV_View_GenericEQ_View*>(copy)) {
        other->meterLineWidth = meterLineWidth;
        other->fillEQAlpha = fillEQAlpha;
    }
}

// ---------------------------------------------------------------------------
// Modes
// ---------------------------------------------------------------------------

void QV_View_GenericEQ_View::useBandTypes(const int32_t* types, int32_t count)
{
    // The count is clamped to 0..k_maxBands and the unused slots are set to -1, so bandTypes[band]
    // is set for every band below activeBands; types must hold activeBands entries.
    activeBands = count < 0 ? 0 : (count > k_maxBands ? k_maxBands : count);
    for (int32_t j = 0; j < k_maxBands; ++j) bandTypes[j] = j < activeBands ? types[j] : -1;
}

int32_t QV_View_GenericEQ_View::modeValueCount(const params_Info* parameter) const
{
    const float span = parameter->maxValue - parameter->minValue;
    if (!std::isfinite(span) || span < 0.0f) return 0;
    // The value count includes both ends: minimum 0 and maximum 5 give a span of 5 and 6 values,
    // and a span of 5.9 also gives 6. Huge spans are held at a million before the cap, so the cast
    // stays defined.
    const int32_t count = span >= 1.0e6f ? 1000000 : static_cast<int32_t>(span) + 1;
    if (count > k_modeNameCount) {
        QV_STD::debugPrint("%s: EQ Mode has %d values, only the first %d are used", name, count, k_modeNameCount);
        return k_modeNameCount;
    }
    return count;
}

void QV_View_GenericEQ_View::initializeFilterConfigurations()
{
    QV_STD::debugPrint("called initializeFilterConfigurations");
    const params_Info* parameter = ports[modePort()].parameter;
    // With no parameter on the mode port, setEQMode(-1) returns at once because
    // configurationsBuilt is still false; the flag stays false and the next draw tries again.
    if (!parameter) {
        QV_STD::debugPrint("no ports yet?");
        setEQMode(-1);
        return;
    }
    float start = -1.0f;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // Configurations are keyed by the integer mode value, minimum plus i, not by i. A non-integer
    // parameter or a missing editor interface builds none, and the start mode stays -1.
    if (parameter->type == k_int && vi) {
        const int32_t count = modeValueCount(parameter);
        for (int32_t i = 0; i < count; ++i) {
            const float v = parameter->minValue + static_cast<float>(i);
            char text[64] = {};
            vi->getParameterText(parameter->ParamID, &v, text);
            // The texts go to the process-wide table, so every instance of this view writes the
            // same slots.
            QV_STD::copyText(s_configurationNames[i], 32, text);
            addFilterConfigurationForName(truncIndex(v), s_configurationNames[i]);
        }
        start = parameter->defaultValue;
    }
    // Set before setEQMode, which ignores every call while the flag is false.
    configurationsBuilt = true;
    setEQMode(roundMode(start));
}

void QV_View_GenericEQ_View::addFilterConfigurationForName(int32_t id, const char* modeName)
{
    QV_STD::debugPrint("addFilterConfigurationForName is called with id %d and string %s", id,
                       modeName ? modeName : "");
    // The first known name that matches wins. A null or unknown name only logs, which leaves that
    // mode id to the six-band fallback in setEQMode.
    if (modeName)
        for (const KnownMode& known : k_knownModes)
            if (std::strcmp(modeName, known.name) == 0) {
                QV_STD::debugPrint("adding configuration for id %d, %s", id, modeName);
                configurations.push_back(new FilterConfiguration(id, known.types, known.count));
                return;
            }
    QV_STD::debugPrint("Error: no configuration found for mode: %s.", modeName ? modeName : "");
}

void QV_View_GenericEQ_View::setEQMode(int32_t id)
{
    if (!configurationsBuilt) {
        QV_STD::debugPrint("call ignored, isFilterConfigurationInitialized is false");
        return;
    }
    // Repeating the current id does nothing, so the selected handle is left as it is.
    if (id == currentModeId) return;
    QV_STD::debugPrint("searching eq mode for id %d", id);
    // Read before the band types change, since the gain handle's index moves with the layout.
    const int32_t previousGainHandle = gainHandleIndex();
    bool found = false;
    // The loop does not stop at a match, so with duplicate ids the last matching configuration's
    // bands are kept.
    for (const FilterConfiguration* configuration : configurations)
        if (configuration->id == id) {
            useBandTypes(configuration->bandTypes, configuration->count);
            QV_STD::debugPrint("found eq mode and switched");
            found = true;
        }
    if (!found) {
        QV_STD::debugPrint("no matching filter configuration found for mode: %d. will use 6 band as fallback", id);
        useBandTypes(k_sixBandFallback, 6);
    }
    // The requested id is recorded even when the fallback was used, so the same id is not searched
    // again.
    currentModeId = id;
    // A held gain handle stays held under its new index; a band that left
    // the layout is let go.
    if (selectedHandle == previousGainHandle)
        selectedHandle = gainHandleIndex();
    else if (selectedHandle >= activeBands)
        selectedHandle = -1;
}

void QV_View_GenericEQ_View::setParameterValue(int32_t port, const void* value)
{
    QV_View_EQBase::setParameterValue(port, value);
    // The base class sees every call first; the local copy is taken only for a non-null value on a
    // port in range, read as a float.
    if (!value || port < 0 || port >= numPorts) return;
    std::memcpy(&values[port], value, sizeof(float));
    // A mode value that arrives before the configurations exist is dropped by setEQMode and picked
    // up later by the timer.
    if (port == modePort()) setEQMode(roundMode(values[port]));
}

void QV_View_GenericEQ_View::timer()
{
    QV_View_EQBase::timer();
    // The layout starts at the parameter's default; the mode in use follows
    // at the next tick.
    if (configurationsBuilt && ports[modePort()].parameter && roundMode(values[modePort()]) != currentModeId) {
        // Reached only when the rounded mode value differs from the mode in use, so a steady mode
        // causes no repaint.
        setEQMode(roundMode(values[modePort()]));
        invalidate();
    }
}

// ---------------------------------------------------------------------------
// Handles and gestures
// ---------------------------------------------------------------------------

QV_Point QV_View_GenericEQ_View::bandHandleCentre(int32_t band) const
{
    // With margin 10 and sx 1, a frequency position of 50 puts the centre 10 + 100 = 110 pixels
    // right of the left edge; two pixels per position unit match the curve's point spacing.
    float cx = bounds.x + (margin + 2.0f * values[freqPort(band)]) * scale.sx;
    // Only the last band is pulled in, so its handle stays within the right margin even at the
    // highest positions.
    if (band == activeBands - 1) {
        const float limit = bounds.x + bounds.width - margin * scale.sx - k_handleSize / 2.0f * scale.sx;
        if (cx > limit) cx = limit;
    }
    // Two pixels per dB of gain, measured upwards from the centred baseline.
    return QV_Point{cx, eqBaseline(bounds) - 2.0f * values[gainPort(band)] * scale.sy};
}

void QV_View_GenericEQ_View::gainTriangle(QV_Point* corners) const
{
    // A triangle pointing left, with its tip at the middle of the left edge of a unit box.
    static const QV_Point unit[3] = {{0.0f, 0.5f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    const float G = 2.0f * clampTo(outputLevel(false), -k_maxGain, k_maxGain);
    for (int32_t i = 0; i < 3; ++i) {
        // Corners land between right - 10 sx and right + 10 sx, and within 10 sy of the baseline,
        // raised 2 pixels per dB of output gain clamped to +-24 dB; for example, +6 dB gives G =
        // 12 and lifts the triangle by 12 sy.
        corners[i].x = bounds.x + bounds.width - 20.0f * scale.sx + (20.0f * unit[i].x + 10.0f) * scale.sx;
        corners[i].y = eqBaseline(bounds) - 20.0f * scale.sy + (20.0f * unit[i].y + 10.0f) * scale.sy - G * scale.sy;
    }
}

int32_t QV_View_GenericEQ_View::hitHandle(const QV_Point& point)
{
    // Hit boxes are 15 % larger than the drawn handles; at scale 1 they are 11.5 pixels square.
    const float w = k_handleSize * scale.sx * 1.15f;
    const float h = k_handleSize * scale.sy * 1.15f;
    // Bands are tested in order, so where handles overlap, the lower band wins.
    for (int32_t band = 0; band < activeBands; ++band) {
        float x = bounds.x + margin * scale.sx + 2.0f * values[freqPort(band)] * scale.sx - w / 2.0f;
        if (band == activeBands - 1) {
            // Like the drawn handle, the last band's box is held inside the right margin.
            const float limit = bounds.x + bounds.width - margin * scale.sx - k_handleSize * scale.sx;
            if (x > limit) x = limit;
        }
        const float y = bounds.y + bounds.height / 2.0f - h / 2.0f - 2.0f * values[gainPort(band)] * scale.sy;
        if (inside(point, x, y, w, h)) return band;
    }
    // The gain handle's box is 20 pixels square and unscaled, set against the right edge and
    // centred 2 sy pixels per shown dB above the baseline; beyond +-24 dB it sits at +-28 dB.
    const float gx = bounds.x + bounds.width - k_gainHandleSize;
    const float gy =
        eqBaseline(bounds) - k_gainHandleSize / 2.0f - 2.0f * scale.sy * shownOutputGain(outputLevel(false));
    if (inside(point, gx, gy, k_gainHandleSize, k_gainHandleSize)) return gainHandleIndex();
    return -1;
}

void QV_View_GenericEQ_View::sendAltValues()
{
    // Sends each value port's current value back through changeParameterValue, one call per port.
    for (int32_t port = 0; port < numValuePorts(); ++port) {
        float v = values[port];
        changeParameterValue(port, &v);
    }
}

void QV_View_GenericEQ_View::addModeEntries()
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    const params_Info* parameter = ports[modePort()].parameter;
    // Only an integer mode parameter with at least two values gets menu entries.
    if (!vi || !parameter || parameter->type != k_int) return;
    const int32_t count = modeValueCount(parameter);
    if (count <= 1) return;
    for (int32_t i = 0; i < count; ++i) {
        const float v = parameter->minValue + static_cast<float>(i);
        char text[64] = {};
        vi->getParameterText(parameter->ParamID, &v, text);
        QV_STD::copyText(s_menuNames[i], 32, text);
        // Each item carries its index i as data under the mode command; performModeCommand sends
        // that index as the new mode value.
        vm->addMenuItem(0, (k_commandMode << 16) | 5, s_menuNames[i], reinterpret_cast<void*>(intptr_t(i)), 0, nullptr);
    }
}

void QV_View_GenericEQ_View::performModeCommand(int32_t command, QV_MenuItem* item)
{
    if (command != k_commandMode || !item) return;
    // The index travels in the item's pointer-sized data and is narrowed back to int32_t here.
    const int32_t index = static_cast<int32_t>(reinterpret_cast<intptr_t>(item->data));
    QV_STD::debugPrint("handled perform menue is called. switching eq mode to %d", index);
    float mode = static_cast<float>(index);
    changeParameterValue(modePort(), &mode);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

bool QV_View_GenericEQ_View::ensureBuffers(int32_t n)
{
    // Buffers are reused while the point count stays the same; any change frees both and allocates
    // them again.
    if (n == pointCount && curveBuffer && fillBuffer) return true;
    if (curveBuffer) QV_FREE(curveBuffer);
    if (fillBuffer) QV_FREE(fillBuffer);
    curveBuffer = static_cast<QV_Point*>(QV_MALLOC(sizeof(QV_Point) * static_cast<size_t>(n), 16));
    // Two extra points close the fill polygon along the baseline at both ends.
    fillBuffer = static_cast<QV_Point*>(QV_MALLOC(sizeof(QV_Point) * static_cast<size_t>(n + 2), 16));
    // If either allocation fails, the count drops to 0 and false tells draw to stop.
    pointCount = curveBuffer && fillBuffer ? n : 0;
    return pointCount == n;
}

void QV_View_GenericEQ_View::drawSetCurve(QV_Context* context, float y0)
{
    const int32_t n = pointCount;
    const float x0 = bounds.x + margin * scale.sx;
    // The summed curve starts flat at the baseline, and each band's offsets are added to it.
    resetCurve(curveBuffer, n, x0, y0);
    fillBuffer[0] = QV_Point{x0, y0};
    // The polygon's first and last points sit on the baseline under the curve's ends; with 101
    // points the closing point is at x0 + 200.
    fillBuffer[n + 1] = QV_Point{curveBuffer[n - 1].x, y0};
    const int32_t blend = context->getBlendMode();
    for (int32_t band = 0; band < activeBands; ++band) {
        // The fill buffer's inner n points serve as scratch for one band's shape alone and are
        // reset to zero offsets on each pass.
        QV_Point* offsets = fillBuffer + 1;
        resetCurve(offsets, n, x0, 0.0f);
        // The band's shape is computed by itself so it can be shaded separately while curveBuffer
        // collects the sum.
        addBandShape(offsets, n, values[freqPort(band)] * scale.sx, 2.0f * values[gainPort(band)], values[qPort(band)],
                     bandTypes[band]);
        for (int32_t i = 0; i < n; ++i) curveBuffer[i].y += offsets[i].y;
        QV_Colour* colour = colours[4 + band];
        // A band without a colour still shapes the summed curve but gets no shading.
        if (!colour) continue;
        context->setBlendMode(1);
        context->setColour(colour->red, colour->green, colour->blue, fillEQAlpha);
        // The scratch offsets are shifted to the baseline only after they were added to the sum,
        // so the sum takes y0 just once.
        for (int32_t i = 0; i < n; ++i) offsets[i].y += y0;
        context->fillPolygon(fillBuffer, n + 2, nullptr);
    }
    // The context's blend mode is restored before the summed curve is stroked.
    context->setBlendMode(blend);
    context->setPaintColour(colours[k_colourValue]);
    drawCurve(context, curveBuffer, n, meterLineWidth);
}

void QV_View_GenericEQ_View::drawHandles(QV_Context* context)
{
    for (int32_t band = 0; band < activeBands; ++band) {
        const QV_Point c = bandHandleCentre(band);
        // Handles are sized by the vertical scale alone, so each is drawn with one radius even
        // when the bounds stretch unevenly.
        const float r = k_handleSize / 2.0f * scale.sy;
        if (QV_Colour* colour = colours[4 + band]) {
            context->setPaintColour(colour);
            context->drawArc(c, 0.0f, r, 0.0f, 360.0f, 0);
            // A second arc in 85 % of the band colour at 0.8 alpha, then a faint white spot offset
            // 2 sy up and left.
            context->setColour(colour->red * 0.85f, colour->green * 0.85f, colour->blue * 0.85f, 0.8f);
            context->drawArc(c, 4.5f * scale.sy, r, 0.0f, 360.0f, 0);
            context->setColour(1.0f, 1.0f, 1.0f, 0.1f);
            context->drawArc({c.x - 2.0f * scale.sy, c.y - 2.0f * scale.sy}, 0.0f, 2.0f * scale.sy, 0.0f, 360.0f, 0);
        } else {
            // Without a band colour, the handle is a plain white disc.
            context->setColour(1.0f, 1.0f, 1.0f, 1.0f);
            context->drawArc(c, 0.0f, r, 0.0f, 360.0f, 0);
        }
    }
    // The gain triangle uses its own colour slot, or white when that slot is empty.
    if (QV_Colour* colour = colours[k_colourGainHandle])
        context->setPaintColour(colour);
    else
        context->setColour(1.0f, 1.0f, 1.0f, 1.0f);
    QV_Point corners[3];
    gainTriangle(corners);
    context->fillPolygon(corners, 3, nullptr);
}

void QV_View_GenericEQ_View::draw(QV_Context* context)
{
    if (!context) return;
    // Configurations are built on the first draw that can reach the mode parameter; the call
    // repeats on later draws until a parameter is present.
    if (!configurationsBuilt) initializeFilterConfigurations();
    updateScales();
    // Every return after beginFrame pops the clip, the early one included.
    beginFrame(context, graphics[0]);
    // A degenerate view or a failed allocation draws nothing past beginFrame.
    if (isDegenerate() || !ensureBuffers(scale.n)) {
        context->popClip();
        return;
    }
    // Mode ids above 1 use the filter layout, drawn from the bottom baseline instead of the
    // centre.
    const bool filterLayout = currentModeId > 1;
    const float y0 = filterLayout ? filterBaseline(bounds) : eqBaseline(bounds);
    if (colours[k_colourValue]) drawSetCurve(context, y0);
    if (QV_Colour* meter = colours[k_colourMeter]) {
        // The meter curve is built into curveBuffer after the set curve has been stroked from it,
        // so these two steps must stay in this order.
        buildCurve(curveBuffer, bandTypes, activeBands, true, filterLayout, false);
        context->setPaintColour(meter);
        drawCurve(context, curveBuffer, pointCount, meterLineWidth);
    }
    // Handles are drawn last so they stay above both curves.
    drawHandles(context);
    context->popClip();
}
