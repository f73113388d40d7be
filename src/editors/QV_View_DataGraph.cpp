/*
 * Plots one of three sources (an oscilloscope byte block, an FFT spectrum block or a block of
 * curves) as a trace in an offscreen picture, and composites it over a background with a border
 * and a frequency and dB scale. timer() sets the pace: on each update renderTrace calls
 * computePoints, which picks the first connected source in round-robin order and fills points. It
 * then fades the previous trace according to graphMode and draws the new polylines over it. draw()
 * composites background, border, scale and trace picture onto the context, but until a trace
 * picture exists it draws straight onto the context instead. graphMode is static, so every graph
 * shares it, and it is refreshed from the "Graph Mode" preference on each render.
 */
#include "editors/QV_View_DataGraph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "render/QV_PropertyDescriptor.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Each port accepts exactly one value kind, given by these one-element lists.
constexpr int32_t k_blockKinds[] = {k_complexBinary};
constexpr int32_t k_meterKinds[] = {k_meter};
constexpr int32_t k_plainComplexKinds[] = {k_complex};
constexpr int32_t k_floatKinds[] = {k_float};
// Port indexes 0..5 here match the range that getPortData accepts.
const QV_PortDefinition k_graphPorts[6] = {
    {0, "DataGraph Value", 1, k_blockKinds},
    {1, "Oscilloscope", 1, k_blockKinds},
    {2, "DoUpdate", 1, k_meterKinds},
    {3, "Plain Spectrum", 1, k_plainComplexKinds},
    {4, "Blur", 1, k_floatKinds},
    {5, "Meter Value", 1, k_meterKinds},
};
// Colour slots are indexed by k_background, k_border and so on. drawCurvesDirect also uses slots
// from 2 upwards as per-curve colours: curve i takes slot 2+i, and slot 3+i after the meter point.
const char k_graphColourNames[6][32] = {"Background", "Border", "Value", "Value2", "Marks", "Grid"};
// Slot 0 is the background image drawn by composeBackground and draw; slot 1 is the mask applied
// in renderTrace.
const char k_graphGraphicNames[2][32] = {"DataGraphBackground", "DataGraphAlphaMask"};

// Mode i becomes menu id 50+i, and performMenu subtracts this base to get the mode back.
constexpr int32_t k_menuModeBase = 50;
// Spectrum marks are spaced one per this many units of width: a width of 230 gives 10 marks,
// capped at k_maxMarks.
constexpr float k_markStep = 23.0f;
constexpr float k_scopeStep = 0.0019569471f; // 1 / 511

// Faults logged once per graph.
enum : uint32_t {
    // Distinct bits, so logOnce can OR them into loggedFaults and test each one separately.
    k_faultScope = 1,
    k_faultSpectrumSize = 2,
    k_faultCurves = 4,
    k_faultSpectrumBins = 8,
};

// The section and name of the process-wide mode, and its definition record:
// the view manager keeps pointers to it, so it lives as long as the process.
QV_PreferenceDefinition s_modeDefinition = {"DataGraph", "Graph Mode", "glow", 0, 0, nullptr, 3};
// Shared by all graphs: only every hundredth out-of-range sample rate is printed, starting with
// the first.
int32_t s_rateLogCount = 0;

// A NaN fails both comparisons and comes back unchanged, which is why callers test isfinite first.
float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Word n starts at byte 4*n. memcpy reads it without assuming the block is aligned for float.
float readFloat(const uint8_t* block, int32_t word)
{
    float f = 0.0f;
    std::memcpy(&f, block + 4 * word, sizeof f);
    return f;
}

// Same layout as readFloat, read as a signed 32-bit integer.
int32_t readInt(const uint8_t* block, int32_t word)
{
    int32_t n = 0;
    std::memcpy(&n, block + 4 * word, sizeof n);
    return n;
}

// Catmull-Rom spline through p1 and p2: at t=0 the terms reduce to p1, and at t=1 they cancel to
// p2.
float catmullRom(float p0, float p1, float p2, float p3, float t)
{
    return 0.5f * ((2.0f * p1) + (-p0 + p2) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t * t * t);
}

// 2, 4, …, 2048 pass; 0, 1, negatives, 1536 and 4096 fail.
bool isPowerOfTwoUpTo2048(int32_t n) { return n >= 2 && n <= 2048 && (n & (n - 1)) == 0; }

} // namespace

// Static, so one mode governs every graph. It indexes k_modeNames, and 2 is "glow".
int32_t QV_View_DataGraph::graphMode = 2;
// Only the first five rows hold names; the mode menu and renderTrace's lookup index this table by
// mode number.
const char QV_View_DataGraph::k_modeNames[10][32] = {"eco", "fast", "glow", "fire", "wind"};

// Registers create as the factory for this control type.
const ControlTypeInfo QV_View_DataGraph::typeInfo = {"DataGraph", 128, 128, 0x1700, &QV_View_DataGraph::create,
                                                     nullptr,     0};

QV_ViewControl* QV_View_DataGraph::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_DataGraph(viewMan, bounds);
}

QV_View_DataGraph::QV_View_DataGraph(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_FontControl(viewMan, rect), source(0), points{},
      numPoints(0), yTable{}, columnDb{}, peakDb{}, peakHold{}, markColumns{}, markFrequencies{}, numMarks(0),
      lowestHz(50.0f), highestHz(21000.0f), meterLevel(-24.0f), meterSplit(0), redrawCountdown(1), updateCountdown(1),
      minDb(-24.0f), rangeDb(48.0f), lineWidthNormal(1.0f), lineWidthThick(1.0f), tracePicture(nullptr),
      backgroundPicture(nullptr), imagePicture(nullptr), maskPicture(nullptr), lastMask(nullptr), portValues{},
      loggedFaults(0)
{
    // Each graph gets a distinct name built from its instance number, which logOnce prints.
    char graphName[k_guiNameSize];
    QV_STD::Snprintf(graphName, sizeof(graphName), "DataGraph %d", instanceNumber);
    setName(graphName);
    creator = &QV_View_DataGraph::create;
    // Registers six ports, six colour slots and two graphic slots from the tables above.
    initControl(0, 6, k_graphPorts, 0, nullptr, 6, k_graphColourNames, 2, k_graphGraphicNames, true);
    // Maps a scope byte to a y coordinate: 0 is the bottom (height) and 255 the top (0). With
    // height 128, byte 128 maps to about 63.75.
    for (int32_t b = 0; b < 256; ++b) yTable[b] = bounds.height - float(b) * bounds.height / 255.0f;
}

QV_View_DataGraph::~QV_View_DataGraph()
{
    // The four pictures are owned here; lastMask only remembers which graphic built maskPicture
    // and is not deleted.
    delete tracePicture;
    delete backgroundPicture;
    delete imagePicture;
    delete maskPicture;
}

const ControlTypeInfo* QV_View_DataGraph::getControlTypeInfo() const { return &typeInfo; }

void* QV_View_DataGraph::getPortData(int32_t port)
{
    // Hands out this graph's own storage for ports 0..5; any other index gets null.
    if (port < 0 || port >= 6) return nullptr;
    return &portValues[port];
}

void QV_View_DataGraph::logOnce(int32_t fault, const char* text)
{
    // The bit is set after the first print, so each fault kind is reported at most once for the
    // life of the graph.
    if (loggedFaults & uint32_t(fault)) return;
    loggedFaults |= uint32_t(fault);
    QV_STD::debugPrint("QV_View_DataGraph %s: %s", name, text);
}

float QV_View_DataGraph::portFloat(int32_t port) const
{
    // Qualified explicitly, so it skips this class's override and reads the base class's data. The
    // const_cast is there because that call is not const. Without data the result is 0.
    const void* data = const_cast<QV_View_DataGraph*>(this)->QV_ViewControl::getPortData(port);
    float v = 0.0f;
    if (data) std::memcpy(&v, data, sizeof v);
    return v;
}

// ---------------------------------------------------------------------------
// Ports, timer, menu and preference
// ---------------------------------------------------------------------------

void QV_View_DataGraph::connectParameterPort(int32_t port, params_Info* parameter)
{
    // A spectrum parameter whose capacity is not exactly k_spectrumBytes is refused. The base
    // connect is never called, so the port stays unconnected, and numPoints is reset.
    if (port == k_spectrum && parameter && parameter->maxValue != float(k_spectrumBytes)) {
        QV_STD::debugPrint("QV_View_DataGraph::connectParameterPort %s Param 3 / %s is wrong type", name,
                           parameter->name);
        numPoints = 0;
        return;
    }
    QV_FontControl::connectParameterPort(port, parameter);
}

void QV_View_DataGraph::timer()
{
    QV_FontControl::timer();
    bool redraw = false;
    // Starting at 1, the countdown reaches -1 on the second tick, so an unconditional repaint is
    // requested every other tick.
    if (--redrawCountdown < 0) {
        redrawCountdown = 1;
        redraw = true;
    }
    // The countdown runs before this test, so a hidden graph keeps the cadence but does no work.
    if (!isVisible(false)) return;
    if (ports[k_meter].parameter) {
        const float v = portFloat(k_meter);
        // A NaN fails this comparison and is ignored. Infinity passes it but fails isfinite below,
        // so the old level stays. Finite values are clamped to -140..40.
        if (std::fabs(v - meterLevel) > 1e-5f) {
            meterLevel = std::isfinite(v) ? clampTo(v, -140.0f, 40.0f) : meterLevel;
            redraw = true;
        }
    }
    // With a DoUpdate port connected, its value alone decides: every tick on which it is nonzero
    // renders a trace.
    if (ports[k_doUpdate].parameter) {
        if (portFloat(k_doUpdate) != 0.0f) {
            renderTrace();
            invalidate();
            return;
        }
    } else if (--updateCountdown < 0) {
        // After a reset to 2 the countdown fires on every third tick in mode 0 ("eco"), and after
        // a reset to 1 on every second tick in the other modes.
        updateCountdown = graphMode == 0 ? 2 : 1;
        renderTrace();
        invalidate();
        return;
    }
    if (redraw) invalidate();
}

// Without a scope connection only the first three modes are offered, because fadeTrail gives modes
// 3 and 4 their own effects only for a scope trace.
int32_t QV_View_DataGraph::numModesOffered() const { return ports[k_scope].parameter ? k_numModes : 3; }

bool QV_View_DataGraph::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // A primary click only repaints. A secondary click opens the mode menu with the current mode
    // checked and preselected. Both return false.
    if (!(modifiers & k_modSecondary)) {
        invalidate();
        return false;
    }
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    vm->beginMenu(this, point, 0);
    for (int32_t i = 0; i < numModesOffered(); ++i) {
        const int32_t item = vm->addMenuItem(0, k_menuModeBase + i, k_modeNames[i], nullptr,
                                             i == graphMode ? k_menuChecked : 0, nullptr);
        if (i == graphMode) vm->preselectMenuItem(item);
    }
    vm->showPopupMenu();
    return false;
}

bool QV_View_DataGraph::createMenu(const QV_Point& point, bool open) { return QV_FontControl::createMenu(point, open); }

bool QV_View_DataGraph::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Only mode items from this graph's own menu are handled here; everything else goes to the
    // base class.
    if (menuValue == 0 && item && item->id >= k_menuModeBase && item->id < k_menuModeBase + k_numModes) {
        // graphMode is shared, and the preference is stored as well, so each graph reads the same
        // name at its next renderTrace.
        graphMode = item->id - k_menuModeBase;
        if (QV_ViewMan* vm = getViewManager())
            vm->setPreference("DataGraph", "Graph Mode", k_modeNames[graphMode], 0, 0, true);
        return true;
    }
    return QV_FontControl::performMenu(position, menuValue, index, item);
}

void QV_View_DataGraph::getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>& list)
{
    // The definition is one process-wide record, so valueCount reflects whichever graph was asked
    // last and whether its scope port was connected.
    s_modeDefinition.valueNames = k_modeNames;
    s_modeDefinition.valueCount = numModesOffered();
    list.push_back(&s_modeDefinition);
}

void QV_View_DataGraph::notifyPreferenceChanged(const char* prefName, const char* value)
{
    // Only logs the change: the mode itself is read back from the preference in renderTrace.
    QV_STD::debugPrint("notifyPreferenceChanged %s, %s", prefName ? prefName : "", value ? value : "");
}

// The view manager asks only about the names this graph defines, so a
// blanket answer registers it for "Graph Mode" alone.
bool QV_View_DataGraph::isPreferenceHandled(const char*) { return true; }

int32_t QV_View_DataGraph::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_FontControl::getPropertyDescriptors(list);
    // The four properties are added all together or not at all, and never when the list is null.
    if (!list || count + 4 > k_maxPropertyDescriptors) return count;
    // Each descriptor points straight at its field, so an edit lands in minDb, rangeDb or a line
    // width, which the next render and scale drawing use.
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "min dB", &minDb, -100, 10, -24, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "range dB", &rangeDb, 6, 120, 48, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "Line Width Normal", &lineWidthNormal, 0.5f, 5, 1, 0.1f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "Line Width Thick", &lineWidthThick, 0.5f, 5, 1, 0.1f);
    return count;
}

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

void QV_View_DataGraph::computePoints()
{
    // Starting at the current source, the loop advances until a source's port is connected. With
    // source 0 and only curves connected it goes 0 to 1 to 2 and stops. With nothing connected,
    // three advances bring it back to the start. At most one compute runs afterwards.
    numPoints = 0;
    for (int32_t tries = 0; tries < 3; ++tries) {
        const int32_t port = source == 0 ? k_scope : (source == 1 ? k_spectrum : k_curves);
        if (ports[port].parameter) break;
        source = (source + 1) % 3;
    }
    if (source == 0 && ports[k_scope].parameter) computeScope();
    if (source == 1 && ports[k_spectrum].parameter) computeSpectrum();
    if (source == 2 && ports[k_curves].parameter) computeCurves();
}

void QV_View_DataGraph::computeScope()
{
    const params_Info* p = ports[k_scope].parameter;
    const auto* block = static_cast<const uint8_t*>(QV_ViewControl::getPortData(k_scope));
    // The block must hold at least k_scopeBytes bytes; otherwise numPoints stays 0 and no trace is
    // drawn.
    if (!block || p->maxValue < float(k_scopeBytes)) {
        logOnce(k_faultScope, "the oscilloscope block holds fewer than 512 bytes");
        return;
    }
    // The 512 samples span x from 2 to width-2 in graph-local units, and y comes from yTable.
    const float step = (bounds.width - 4.0f) * k_scopeStep;
    for (int32_t i = 0; i < k_scopeBytes; ++i) points[i] = {2.0f + float(i) * step, yTable[block[i]]};
    numPoints = k_scopeBytes;
}

float QV_View_DataGraph::powerToDb(float power)
{
    // Works on amplitude (the square root of power); an amplitude below 1e-5, or a NaN, gives the
    // -120 floor.
    const float amplitude = std::sqrt(power);
    if (!(amplitude >= 1e-5f)) return -120.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(amplitude);
    // Approximates log2 from the float's exponent field plus a quadratic in its mantissa m in
    // [1,2). For power 1, amplitude 1 has exponent 127 and m=1, giving log2 0 and 0 dB. For power
    // 4, amplitude 2 gives log2 1, about 6.04 dB.
    const float exponent = float(int32_t((bits >> 23) & 0xff));
    const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
    const float log2 = exponent - 128.0f + (2.0f - m / 3.0f) * m - 2.0f / 3.0f;
    return 6.0377364f * log2;
}

void QV_View_DataGraph::computeSpectrum()
{
    const params_Info* p = ports[k_spectrum].parameter;
    if (p->maxValue < float(k_spectrumBytes)) {
        QV_STD::debugPrint("QV_View_DataGraph %s Param 3 / %s is wrong type", name, p->name);
        return;
    }
    // Column count is clamped so that columnDb, peakDb, peakHold and points stay in range.
    const int32_t width = std::clamp(int32_t(bounds.width), 0, k_maxColumns);
    numMarks = std::clamp(int32_t(bounds.width / k_markStep), 0, k_maxMarks);
    for (int32_t i = 0; i < numMarks; ++i) {
        // Marks sit at the centres of equal slices. With width 230 and 10 marks, columns come out
        // as 12, 35, 58 and so on. Frequencies are reset so that any mark not reached below keeps
        // 0, which drawScale skips.
        markColumns[i] = int32_t(std::floor((float(i) + 0.5f) * bounds.width / float(numMarks) + 0.5f));
        markFrequencies[i] = 0.0f;
    }

    const auto* block = static_cast<const uint8_t*>(QV_ViewControl::getPortData(k_spectrum));
    // Defaults used when the block is missing or invalid: a flat spectrum at 44100 Hz with FFT
    // size 2048.
    float rate = 44100.0f;
    int32_t size = 2048;
    bool flat = true;
    if (!block) {
        QV_STD::debugPrint("Spectrum = NULL");
    } else {
        // Block layout: word 0 holds the FFT size and word 1 the sample rate. For bin k > 0 the
        // real part is at word 2+k and the imaginary part at word 1026+k, and both are divided by
        // 2048.
        const float r = readFloat(block, 1);
        const int32_t n = readInt(block, 0);
        if (!(r >= 10000.0f && r <= 300000.0f)) {
            if (s_rateLogCount++ % 100 == 0)
                QV_STD::debugPrint("sample rate %d in spectrum out of bounds. Set to 44k1 default.",
                                   std::isfinite(r) ? int32_t(clampTo(r, -2e9f, 2e9f)) : 0);
        } else if (!isPowerOfTwoUpTo2048(n)) {
            logOnce(k_faultSpectrumSize, "the spectrum's FFT size is not a power of two up to 2048; flat at 44100 Hz");
        } else {
            rate = r;
            size = n;
            flat = false;
        }
    }
    // Using the minimum means this step can only lower highestHz to the Nyquist frequency: at
    // 32000 Hz it becomes at most 16000.
    highestHz = std::min(highestHz, rate * 0.5f);

    // Powers of the bins the block holds (at most 1024 of them, words 2..2049).
    const int32_t numBins = std::min(size / 2, 1024);
    // Holds up to 1024 bins on the stack, matching the cap on numBins.
    float binDb[1024];
    for (int32_t k = 0; k < numBins; ++k) {
        // A flat spectrum uses power 0.5 in every bin, which powerToDb turns into about -3 dB.
        float power = 0.5f;
        if (!flat) {
            if (k == 0) {
                const float a = readFloat(block, 3) / 2048.0f;
                power = a * a;
            } else {
                const float re = readFloat(block, 2 + k) / 2048.0f;
                const float im = readFloat(block, 1026 + k) / 2048.0f;
                power = re * re + im * im;
            }
        }
        binDb[k] = powerToDb(power);
    }

    // At 44100 Hz and size 2048 a bin is about 21.5 Hz wide, so 50 Hz is bin 2.32 and 21000 Hz is
    // bin 975.
    const float binWidth = rate / float(size);
    const float startBin = lowestHz / binWidth;
    const float endBin = highestHz / binWidth;
    // A start bin outside (0,500], or an end bin below the start, leaves numPoints at 0, so no new
    // trace is drawn.
    if (startBin < 0.0f || startBin > 500.0f || endBin < startBin || startBin <= 0.0f) {
        QV_STD::debugPrint("startBin %f, endBin %f", double(startBin), double(endBin));
        return;
    }
    // Columns are spaced geometrically, giving a logarithmic frequency axis. Bins 2.32 to 975 over
    // width 200 give a ratio of about 1.031 per column.
    const float ratio = std::pow(endBin / startBin, 1.0f / bounds.width);
    const auto binAt = [&](int32_t k) { return binDb[std::clamp(k, 0, numBins - 1)]; };
    bool interpolating = true;
    float position = startBin;
    for (int32_t i = 0; i < width; ++i) {
        const float next = position * ratio;
        // Spacing only grows along the axis, so once a column spans a whole bin, every later
        // column takes the maximum of its bins instead of interpolating.
        if (next - position >= 1.0f) interpolating = false;
        float level = -120.0f;
        if (interpolating) {
            // Capping j at 1021 keeps j+2 within the array, and binAt also clamps each index to
            // the bins actually filled.
            const int32_t j = std::min(int32_t(position), 1021);
            level = catmullRom(binAt(j - 1), binAt(j), binAt(j + 1), binAt(j + 2), position - float(j));
        } else {
            const int32_t from = std::clamp(int32_t(position), 0, numBins - 1);
            const int32_t to = std::clamp(int32_t(next), from, numBins - 1);
            for (int32_t k = from; k <= to; ++k) level = std::max(level, binDb[k]);
        }
        columnDb[i] = level;
        // The peak follows any rise at once; otherwise it holds for about 20 spectrum passes
        // before dropping to the current level.
        if (level >= peakDb[i] || --peakHold[i] < 0) {
            peakDb[i] = level;
            peakHold[i] = 20;
        }
        for (int32_t m = 0; m < numMarks; ++m)
            if (markColumns[m] == i) markFrequencies[m] = position * binWidth;
        const float s = (bounds.height - 9.0f) / rangeDb;
        // Level minDb+rangeDb maps to y = -9 and minDb to height-18. With height 128, min -24 and
        // range 48, 24 dB lands at -9 and -24 dB at 110.
        points[i] = {float(i), s * (minDb + rangeDb - level) - 9.0f};
        position = next;
    }
    numPoints = width;
}

bool QV_View_DataGraph::curvesBlock(const uint8_t** data, int32_t* curves, int32_t* perCurve)
{
    const params_Info* p = ports[k_curves].parameter;
    const auto* block = static_cast<const uint8_t*>(QV_ViewControl::getPortData(k_curves));
    // Capacity comes from the parameter's maxValue; a NaN, infinite or negative capacity counts as
    // 0.
    const int64_t capacity = p && std::isfinite(p->maxValue) ? int64_t(std::max(0.0f, p->maxValue)) : 0;
    if (!block || capacity < 8) {
        logOnce(k_faultCurves, "the curves block is missing or smaller than its header");
        return false;
    }
    // Block layout: word 0 is the curve count, word 1 the points per curve, and the floats follow
    // from byte 8, curve after curve.
    const int64_t c = readInt(block, 0);
    const int64_t n = readInt(block, 1);
    // 64-bit arithmetic keeps c*n from overflowing. For example, 2 curves of 100 points need 200 ≤
    // k_maxPoints and 8+800 = 808 bytes of capacity.
    if (c < 1 || n < 2 || c * n > k_maxPoints || 8 + 4 * c * n > capacity) {
        logOnce(k_faultCurves, "the curves block's counts do not fit (1+ curves of 2+ points, 1024 points, capacity)");
        return false;
    }
    *data = block + 8;
    *curves = int32_t(c);
    *perCurve = int32_t(n);
    return true;
}

void QV_View_DataGraph::computeCurves()
{
    const uint8_t* values = nullptr;
    int32_t c = 0;
    int32_t n = 0;
    if (!curvesBlock(&values, &c, &n)) return;
    // Index where the meter level crosses each curve. With meter 0, min -24, range 48 and n = 100,
    // the ratio is 0.5 and the split 50. The 1e-6 keeps a zero range from dividing by zero.
    meterSplit = int32_t(float(n) * clampTo((meterLevel - minDb) / (rangeDb + 1e-6f), 0.0f, 1.0f));
    // n is at least 2 (checked by curvesBlock), so the divisor is never zero.
    const float xStep = (bounds.width - 1.0f) / float(n - 1);
    for (int32_t curve = 0; curve < c; ++curve)
        for (int32_t k = 0; k < n; ++k) {
            float v = readFloat(values, curve * n + k);
            // Values are 0..1; anything else is held at the graph's edge.
            v = std::isfinite(v) ? clampTo(v, 0.0f, 1.0f) : 0.0f;
            // numPoints was reset by computePoints, and curves are appended one after another with
            // y kept within 0.5..height-0.5.
            points[numPoints++] = {0.5f + float(k) * xStep, 0.5f + (1.0f - v) * (bounds.height - 1.0f)};
        }
}

// ---------------------------------------------------------------------------
// Trace
// ---------------------------------------------------------------------------

QV_AGG_Context* QV_View_DataGraph::makePicture(QV_AGG_Context* existing)
{
    // An existing picture is returned unchanged. A new one is created in device pixels (bounds
    // times the GUI scale), and fitPicture then lets drawing use editor units.
    if (existing) return existing;
    QV_ViewMan* vm = getViewManager();
    if (!vm) return nullptr;
    const float scale = vm->getGuiScale();
    QV_AGG_Context* picture = vm->createOffscreenContext({0, 0, bounds.width * scale, bounds.height * scale});
    if (!picture) return nullptr;
    fitPicture(picture, scale);
    return picture;
}

void QV_View_DataGraph::fitPicture(QV_AGG_Context* picture, float scale)
{
    // Sizing works out the picture's clip in editor units (its pixels over
    // its scale), so the scale goes first: a picture sized under the scale it
    // had before would keep a clip of that scale, and after the editor is
    // made smaller draw only the left part of the trace and its frame.
    picture->setScale(scale, 0, 0);
    picture->resize(int32_t(bounds.width * scale), int32_t(bounds.height * scale)); // cleared
}

void QV_View_DataGraph::fadeTrail(QV_Context* picture, int32_t mode, bool scopeBound)
{
    if (!picture) return;
    // Modes 0 and 1 clear every frame, so no trail remains.
    if (mode < 2) {
        picture->clear();
        return;
    }
    // Without a scope connection every trailing mode just fades alpha to 0.75 and smooths.
    if (!scopeBound) {
        picture->multiplyAlpha(0.75f);
        picture->smooth(0.5f, 0.5f, 0.5f, 0.5f);
        return;
    }
    // For a scope trace, the per-pixel recolour runs first and the graded smoothing that follows
    // differs by mode.
    applyTrailPixels(picture, mode);
    if (mode == 2)
        picture->smoothGraded(0.2f, 0.2f, 0.8f, 0.8f, 0.2f, 0.2f, 0.1f, 0.1f);
    else if (mode == 3)
        picture->smoothGraded(0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.8f, 0.8f);
    else
        picture->smoothGraded(0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f);
}

void QV_View_DataGraph::applyTrailPixels(QV_Context* picture, int32_t mode)
{
    uint8_t* pixels = picture ? picture->getPixels() : nullptr;
    // Only modes 2..4 change pixels here, and only when the picture exposes its pixel memory.
    if (!pixels || mode < 2 || mode > 4) return;
    const int32_t w = picture->getWidth();
    const int32_t h = picture->getHeight();
    const int32_t stride = picture->getStride();
    if (w <= 0 || h <= 0) return;
    const auto at = [&](int32_t x, int32_t y) { return pixels + 4 * (y * stride + x); };
    if (mode == 2 || mode == 3) {
        // Most of a trace is empty, and an empty pixel stays empty.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* px = at(x, y);
                uint32_t word;
                std::memcpy(&word, px, 4);
                if (word == 0) continue;
                // Glow keeps 225/256 of the fourth byte and fire 230/256, so 255 becomes 224 under
                // glow. Byte 0 takes that value, byte 2 an eighth of it, and byte 1 is scaled by
                // 5/8 or 180/256.
                const uint32_t a = (px[3] * (mode == 2 ? 225u : 230u)) >> 8;
                px[0] = uint8_t(a);
                px[1] = uint8_t(mode == 2 ? (px[1] * 5u) >> 3 : (px[1] * 180u) >> 8);
                px[2] = uint8_t(a >> 3);
                px[3] = uint8_t(a);
            }
        return;
    }
    // "wind": the trail drifts up and to the right. Column 1 would read
    // column -1, which does not exist: it takes nothing. Rows go top down,
    // so the row two below is still the old one when it is read.
    for (int32_t y = 0; y <= h - 3; ++y) {
        uint8_t* px = at(0, y);
        const uint8_t* from = at(0, y + 2);
        for (int32_t x = 2; x <= w - 2; ++x) {
            uint8_t* to = px + 4 * x;
            const uint8_t* in = from + 4 * (x - 2);
            // Each moved pixel is faded by 230/256 in bytes 0 and 3 and by 200/256 in byte 1, and
            // its byte 2 is dropped.
            to[0] = uint8_t((in[0] * 230u) >> 8);
            to[1] = uint8_t((in[1] * 200u) >> 8);
            to[2] = 0;
            to[3] = uint8_t((in[3] * 230u) >> 8);
        }
        if (w >= 3) std::memset(at(1, y), 0, 4);
    }
    // The bottom row and column 0 have no source to move from, so they are cleared.
    for (int32_t x = 0; x < w; ++x) std::memset(at(x, h - 1), 0, 4);
    for (int32_t y = 0; y < h; ++y) std::memset(at(0, y), 0, 4);
}

void QV_View_DataGraph::renderTrace()
{
    computePoints();
    // With no points the old trace picture is left as it was.
    if (numPoints <= 0) return;
    tracePicture = makePicture(tracePicture);
    if (!tracePicture) return;
    if (QV_ViewMan* vm = getViewManager()) {
        // The stored preference overrides graphMode on every render; an unknown name leaves the
        // mode unchanged.
        if (const char* mode = vm->getPreference("DataGraph", "Graph Mode", 0))
            for (int32_t i = 0; i < k_numModes; ++i)
                if (std::strcmp(mode, k_modeNames[i]) == 0) graphMode = i;
    }
    // The old trace is faded before the new lines go on top, which is what leaves the trail.
    fadeTrail(tracePicture, graphMode, ports[k_scope].parameter != nullptr);
    tracePicture->setOrigin(0, 0);
    if (colours[k_value]) tracePicture->setPaintColour(colours[k_value]);
    // Curves are drawn one by one (each split at the meter); the other
    // sources are one line.
    int32_t lineLength = numPoints;
    // Curves use lines of n points each. If the block no longer validates here, all points are
    // drawn as one line.
    if (source == 2) {
        const uint8_t* values = nullptr;
        int32_t c = 0;
        int32_t n = 0;
        if (curvesBlock(&values, &c, &n)) lineLength = n;
    }
    for (int32_t first = 0; first < numPoints; first += lineLength) {
        const int32_t count = std::min(lineLength, numPoints - first);
        // With meterSplit 50 and count 100, the first colour covers points 0..49 and the second
        // 49..99.
        const int32_t split = source == 2 ? std::min(meterSplit, count) : count;
        if (colours[k_value2]) {
            if (split > 0) {
                tracePicture->setPaintColour(colours[k_value]);
                tracePicture->drawPolyline(points + first, split, 1.0f, false);
            }
            // The second colour needs at least two points of its own past the split.
            if (split < count - 1) {
                // The second colour starts at the last point of the first.
                const int32_t from = std::max(split - 1, 0);
                tracePicture->setPaintColour(colours[k_value2]);
                tracePicture->drawPolyline(points + first + from, count - from, 1.0f, false);
            }
        } else {
            tracePicture->drawPolyline(points + first, count, 1.0f, false);
        }
    }
    if (QV_Graphic* mask = graphics[1]) {
        // The mask is drawn once into its own picture and reused until the graphic changes or the
        // trace picture's size differs.
        if (mask != lastMask || !maskPicture || maskPicture->getWidth() != tracePicture->getWidth() ||
            maskPicture->getHeight() != tracePicture->getHeight()) {
            delete maskPicture;
            maskPicture = nullptr;
            maskPicture = makePicture(nullptr);
            if (maskPicture) mask->draw(maskPicture, {0, 0, bounds.width, bounds.height});
            lastMask = mask;
        }
        if (maskPicture) tracePicture->maskWith(maskPicture, 1.0f, false);
    }
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_DataGraph::composeBackground(QV_Context* context)
{
    backgroundPicture = makePicture(backgroundPicture);
    if (!backgroundPicture || !context) return;
    // An opaque colour alone repaints the same pixels every time (the rest
    // stays as the new picture was cleared): only an image or a translucent
    // colour needs the picture cleared first.
    const bool plainFill = colours[k_background] && (colours[k_background]->getPacked() & 0xffu) == 0xffu;
    if (graphics[0] || !plainFill) backgroundPicture->clear();
    if (colours[k_background]) {
        backgroundPicture->setPaintColour(colours[k_background]);
        backgroundPicture->fillRect({0, 0, bounds.width, bounds.height});
    }
    if (QV_Graphic* image = graphics[0]) {
        QV_ViewMan* vm = getViewManager();
        const float w = image->getWidth();
        const float h = image->getHeight();
        // Created once, at the image's own size; boundsChanged resizes it.
        if (!imagePicture && vm && w > 0 && h > 0) imagePicture = vm->createOffscreenContext({0, 0, w, h});
        if (imagePicture) {
            imagePicture->clear();
            image->draw(imagePicture, {0, 0, w, h});
            // The blur port value is scaled by 0.1, so 20 blurs with radius 2, and only while that
            // port is connected.
            const float blur = portFloat(k_blur) * 0.1f;
            if (ports[k_blur].parameter && blur > 0.0f) imagePicture->gaussianBlur(blur);
            // The image picture is stretched over the whole background picture.
            imagePicture->drawContext(backgroundPicture, {0, 0, bounds.width, bounds.height}, 1);
        }
    }
    backgroundPicture->drawContext(context, bounds, context->getBlendMode());
}

void QV_View_DataGraph::drawCurvesDirect(QV_Context* context)
{
    const uint8_t* values = nullptr;
    int32_t c = 0;
    int32_t n = 0;
    if (!curvesBlock(&values, &c, &n)) return;
    // Inset by half a unit so that one-unit lines fall on pixel centres.
    const QV_Rect area{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f};
    const float xStep = (bounds.width - 1.0f) / float(n - 1);
    const auto inside = [&](const QV_Point& p) {
        return p.x >= area.x && p.x <= area.x + area.width + 0.5f && p.y >= area.y &&
               p.y <= area.y + area.height + 0.5f;
    };
    for (int32_t curve = 0; curve < c && 2 + curve < numColours; ++curve) {
        if (!colours[2 + curve]) continue;
        // Without a next colour slot, a curve keeps its own colour past the meter point.
        QV_Colour* after = 3 + curve < numColours && colours[3 + curve] ? colours[3 + curve] : colours[2 + curve];
        for (int32_t k = 0; k + 1 < n; ++k) {
            const float v0 = readFloat(values, curve * n + k);
            const float v1 = readFloat(values, curve * n + k + 1);
            const QV_Point a{area.x + float(k) * xStep, bounds.y + (1.0f - v0) * (bounds.height - 1.0f)};
            const QV_Point b{area.x + float(k + 1) * xStep, bounds.y + (1.0f - v1) * (bounds.height - 1.0f)};
            // A segment with an end outside area is skipped, not clipped.
            if (!inside(a) || !inside(b)) continue;
            context->setPaintColour(k < meterSplit ? colours[2 + curve] : after);
            context->drawLine(a, b, lineWidthNormal);
        }
    }
}

void QV_View_DataGraph::draw(QV_Context* context)
{
    if (!context) return;
    if (font) context->setFont(font);
    context->setFontSize(FontSize);
    // The first draw renders a trace but still draws directly this time; later draws composite the
    // pictures.
    const bool hadPicture = tracePicture != nullptr;
    if (!hadPicture) renderTrace();
    if (colours[k_background] || graphics[0]) {
        if (hadPicture) {
            composeBackground(context);
        } else {
            if (colours[k_background]) {
                context->setPaintColour(colours[k_background]);
                context->fillRect(bounds);
            }
            if (graphics[0]) graphics[0]->draw(context, bounds);
        }
    }
    if (colours[k_border]) {
        // With a trace picture the border goes into it in local coordinates, so it is composited
        // along with the trace.
        QV_Context* target = hadPicture ? static_cast<QV_Context*>(tracePicture) : context;
        const QV_Rect frame =
            hadPicture ? QV_Rect{0.5f, 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}
                       : QV_Rect{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f};
        target->setPaintColour(colours[k_border]);
        target->frameRect(frame, 1.0f);
    }
    // The scale goes onto the context before the trace picture, so the trace is drawn over the
    // labels.
    drawScale(context);
    if (!hadPicture) {
        if (colours[k_value] && ports[k_curves].parameter) {
            drawCurvesDirect(context);
        } else if (ports[k_scope].parameter && colours[k_value]) {
            const params_Info* p = ports[k_scope].parameter;
            const auto* block = static_cast<const uint8_t*>(QV_ViewControl::getPortData(k_scope));
            if (!block || p->maxValue < float(k_scopeBytes)) return;
            context->setPaintColour(colours[k_value]);
            // The same layout as computeScope, but in context coordinates offset by bounds.
            const float step = (bounds.width - 4.0f) / 511.0f;
            const auto y = [&](uint8_t b) { return bounds.y + bounds.height - bounds.height * float(b) / 255.0f; };
            for (int32_t i = 0; i + 1 < k_scopeBytes; ++i)
                context->drawLine({bounds.x + 2.0f + float(i) * step, y(block[i])},
                                  {bounds.x + 2.0f + float(i + 1) * step, y(block[i + 1])}, lineWidthNormal);
        }
        return;
    }
    tracePicture->drawContext(context, bounds, context->getBlendMode());
}

void QV_View_DataGraph::drawScale(QV_Context* context)
{
    if (!context || !colours[k_marks] || !ports[k_spectrum].parameter) return;
    const float f = FontSize;
    char text[32];
    for (int32_t i = 0; i < numMarks; ++i) {
        const float hz = markFrequencies[i];
        // Marks not reached by the last spectrum pass (0) are skipped, and so is anything at 20
        // kHz or above.
        if (!(hz > 0.0f) || hz >= 20000.0f) continue;
        // The nearest hertz, or tenth of a kilohertz from where that reaches 1000.
        const int32_t tenths = int32_t(std::lround(hz / 100.0f));
        if (hz < 999.5f)
            QV_STD::Snprintf(text, sizeof text, "%d", int32_t(std::lround(hz)));
        else
            QV_STD::Snprintf(text, sizeof text, "%d.%dk", tenths / 10, tenths % 10);
        const float x = bounds.x + float(markColumns[i]);
        // A label near an edge is moved inwards so that it stays on the graph.
        const float half = std::ceil(context->getTextWidth(text) / 2.0f) + 1.0f;
        // Centre clamped so that the label's half width plus one stays inside the graph.
        const float centre = std::max(bounds.x + half, std::min(x, bounds.x + bounds.width - half));
        const QV_Rect box{centre - 20.0f, bounds.y + bounds.height - f - 1.0f, 40.0f, f};
        context->setPaintColour(colours[k_marks]);
        context->drawText(text, box, 1, 1);
        if (colours[k_grid]) {
            context->setPaintColour(colours[k_grid]);
            context->drawLine({x, bounds.y}, {x, box.y}, 1.0f);
        }
    }
    char labels[9][16];
    float labelWidth = 0.0f;
    for (int32_t r = 0; r < 9; ++r) {
        // Nine labels from +range/2 down to -range/2 in eighths: range 48 gives +24, +18, …, -24.
        // They do not depend on minDb.
        const int32_t db = int32_t(std::lround(rangeDb / 2.0f - float(r) * rangeDb / 8.0f));
        QV_STD::Snprintf(labels[r], sizeof labels[r], db > 0 ? "+%d" : "%d", db);
        labelWidth = std::max(labelWidth, context->getTextWidth(labels[r]));
    }
    // Height 128 with font 12 gives (128-6)/9, truncated to 13.
    const float rowStep = std::trunc((bounds.height - std::trunc(f / 2.0f)) / 9.0f);
    float lastBottom = -1e9f;
    // Only the first eight of the nine labels are drawn.
    for (int32_t r = 0; r < 8; ++r) {
        const float lineY = bounds.y + std::trunc(0.75f * f) + float(r) * rowStep;
        if (colours[k_grid]) {
            context->setPaintColour(colours[k_grid]);
            context->drawLine({bounds.x + 2.0f, lineY}, {bounds.x + bounds.width - 2.0f, lineY}, 1.0f);
        }
        const QV_Rect box{bounds.x + bounds.width - 2.0f - labelWidth, bounds.y + float(r) * rowStep, labelWidth, f};
        // A label that would overlap the previous one drawn is skipped, though its grid line is
        // still drawn.
        if (box.y < lastBottom) continue;
        context->setPaintColour(colours[k_marks]);
        context->drawText(labels[r], box, 2, 1);
        lastBottom = box.y + f;
    }
}

void QV_View_DataGraph::boundsChanged()
{
    QV_FontControl::boundsChanged();
    // Same mapping as in the constructor, for the new height.
    for (int32_t b = 0; b < 256; ++b) yTable[b] = bounds.height - float(b) * bounds.height / 255.0f;
    QV_ViewMan* vm = getViewManager();
    const float scale = vm ? vm->getGuiScale() : 1.0f;
    // Pictures are refitted at the current scale and cleared by the resize.
    for (QV_AGG_Context* picture : {tracePicture, backgroundPicture})
        if (picture) fitPicture(picture, scale);
    // composeBackground clears only for images and translucent colours.
    if (backgroundPicture) backgroundPicture->clear();
    // A trace is rendered again at once so that the picture matches the new size.
    if (tracePicture) renderTrace();
    // The image picture follows the image's own size, not the graph's.
    if (imagePicture && graphics[0])
        imagePicture->resize(int32_t(graphics[0]->getWidth()), int32_t(graphics[0]->getHeight()));
    invalidate();
}
