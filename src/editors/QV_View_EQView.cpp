/*
 * Sets up the four-band equaliser curve editor on top of the six-band view, supplying the band
 * count, the port, colour and graphic names, its own band layouts and its mode menu. The
 * constructor names the instance and registers everything through initControl. getLayout turns an
 * equaliser mode into one filter type per band for the base view. addModeEntries adds one menu
 * item per mode to the view manager's menu and checks the current eqMode. All four-band views of
 * the process share the single static scrapbook.
 */
#include "editors/QV_View_EQView.h"

#include "core/QV_STD.h"
#include "view/QV_ViewMan.h"

using namespace QV_EQCurve;

namespace {

constexpr int32_t k_bands = 4;
// Three values per band (frequency, gain, Q or slope) plus the output gain gives 13 value ports,
// named in k_valueNames in that order.
constexpr int32_t k_valuePorts = 3 * k_bands + 1;
constexpr int32_t k_labelBelowCentre = 23 << 8;
constexpr int32_t k_stateChecked = 0x40000;

const char k_valueNames[k_valuePorts][32] = {
    "Freq LowShelf", "Freq Mid1", "Freq Mid2", "Freq HiShelf", "Gain LowShelf", "Gain Mid1",  "Gain Mid2",
    "Gain HiShelf",  "S/Q Low",   "Q Mid1",    "Q Mid2",       "S/Q High",      "Output Gain"};
const char k_colourNames[4][32] = {"Background", "Border", "Value", "Meter"};
// One background graphic, one handle per band and one gain handle, hence k_bands + 2 names.
const char k_graphicNames[k_bands + 2][32] = {"EQViewBackground", "EQViewHandle1", "EQViewHandle2",
                                              "EQViewHandle3",    "EQViewHandle4", "EQViewGainHandle"};


// The mode entries: text and mode; "panned BPs" only for a parameter that
// reaches mode 4, and never checked.
struct ModeEntry
{
    const char* text;
    int32_t mode;
};
const ModeEntry k_modeEntries[] = {
    {"EQ", 0}, {"Peaks", 1}, {"Filter LP-BP-BP-HP", 2}, {"Bandpasses", 3}, {"panned BPs", 4}};

} // namespace

float QV_View_EQView::scrapbook[13] = {};

const ControlTypeInfo QV_View_EQView::typeInfo = {"EQView", 221, 117, k_labelBelowCentre, &QV_View_EQView::create,
                                                  nullptr,  0};

QV_ViewControl* QV_View_EQView::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_EQView(viewMan, bounds);
}

QV_View_EQView::QV_View_EQView(QV_ViewMan* viewMan, const QV_Rect& rect) : QV_View_EQ6_View(viewMan, rect, k_bands)
{
    char viewName[k_guiNameSize];
    QV_STD::Snprintf(viewName, sizeof(viewName), "EQView %d", instanceNumber);
    setName(viewName);
    creator = &QV_View_EQView::create;
    logSetPoints = true;
    // The port count passed here is 2 * 13 + 1 = 27, while k_valueNames names the 13 value ports.
    initControl(0, 2 * k_valuePorts + 1, portTableOf<QV_View_EQView>(k_valueNames), 0, nullptr, 4, k_colourNames,
                k_bands + 2, k_graphicNames, true);
}

const ControlTypeInfo* QV_View_EQView::getControlTypeInfo() const { return &typeInfo; }

bool QV_View_EQView::getLayout(int32_t mode, int32_t* types) const
{
    static const int32_t layouts[4][k_bands] = {{k_lowShelf, k_peak, k_peak, k_highShelf},
                                                {k_peak, k_peak, k_peak, k_peak},
                                                {k_lowPass, k_bandPass, k_bandPass, k_highPass},
                                                {k_bandPass, k_bandPass, k_bandPass, k_bandPass}};
    // Modes 1 to 3 use their own rows, and mode 4 ("panned BPs") reuses the bandpass row 3. Every
    // other value, including 0 and negative modes, falls back to the EQ row; for example, mode 7
    // gives row 0.
    const int32_t row = mode >= 1 && mode <= 3 ? mode : (mode == 4 ? 3 : 0);
    // types must hold k_maxBands entries, and every slot past the fourth band is set to -1.
    for (int32_t j = 0; j < k_maxBands; ++j) types[j] = j < k_bands ? layouts[row][j] : -1;
    // The result is true for the filter layout and both bandpass layouts, so mode 4 answers true
    // as well.
    return row >= 2;
}

void QV_View_EQView::addModeEntries()
{
    QV_ViewMan* vm = getViewManager();
    const params_Info* parameter = ports[modePort()].parameter;
    if (!vm || !parameter) return;
    for (const ModeEntry& entry : k_modeEntries) {
        const bool panned = entry.mode == 4;
        // The negated comparison also skips the panned entry when maxValue is NaN.
        if (panned && !(parameter->maxValue >= 4.0f)) continue;
        const int32_t state = !panned && eqMode == entry.mode ? k_stateChecked : 0;
        // The mode's command number, k_commandMode + mode, goes into the upper 16 bits of the item
        // code.
        vm->addMenuItem(0, ((k_commandMode + entry.mode) << 16) | 5, entry.text, nullptr, state, nullptr);
    }
}
