// The three equaliser curve editors driven through the headless window:
// gestures, menus and scrapbooks, layouts by mode, handles and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "editors/QV_GenericEQ_View.h"
#include "editors/QV_View_EQ6_View.h"
#include "editors/QV_View_EQView.h"
#include "platform/window/QV_KeyMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Shape.h"
#include "support/LogCapture.h"

using namespace qv_test;
using namespace QV_EQCurve;

namespace {

// Alt as a modifier flag, passed to click for the alt-press test.
constexpr uint32_t k_alt = QV_WindowState::k_alt;
// Button number of the right button: a right press on a handle drags Q, elsewhere it opens the
// view's menu.
constexpr uint32_t k_rightButton = 3;
// The five names of the four-band module's modes, given to "Md4" and "Md3"; the generic view's
// menu shows parameter names like these, while the fixed four-band view shows its own labels, as
// the menu test expects.
const std::vector<std::string> k_fourBandNames = {"LS-Peak-Peak-HS", "4 Peaks", "LP-BP-BP-HP", "4 Bandpasses",
                                                  "Panned Bandpasses"};

// View at (100, 100): a fixed view's band handle at (110 + 2F, 158 - 2 gain).
constexpr float k_left = 100;
constexpr float k_top = 100;

// Extends the widget fixture's fake host with an equaliser module, and adds helpers that bind a
// view to it, set values and meters, read what the view sent back and draw to offscreen canvases.
class EQViewTest : public WidgetFixture
{
public:
    // Module "EQM": eight bands F1..F8 (0..100, default 50), G1..G8 (-24..24,
    // default 0), Q1..Q8 (0..100, default 30), "Out" (-36..36) and the meter
    // twin of each ("F1M", ..., "OutM"); EQ modes "Md4" (0..4) and "Md3"
    // (0..3), both named by the four-band module's five names, "Md12"
    // (0..11, twelve names), "Md9" (-1..5, unnamed).
    std::vector<FakeParameter> extraParameters() const override
    {
        // Starts from the base fixture's list so its parameters, such as "Plain" that the knob
        // test binds, remain.
        std::vector<FakeParameter> list = WidgetFixture::extraParameters();
        for (const char* word : {"F", "G", "Q"})
            for (int b = 1; b <= 8; ++b) {
                const std::string s = word + std::to_string(b);
                const bool gain = std::strcmp(word, "G") == 0;
                // The first letter tells F from Q for the default, since only G takes the gain
                // range.
                const float lo = gain ? -24 : 0, hi = gain ? 24 : 100, def = gain ? 0 : (*word == 'F' ? 50 : 30);
                list.push_back({"EQM", s, s, k_float, lo, hi, def});
                // Each value's meter twin carries the same range and default and the name with M
                // appended; makeView binds it at the value port's index plus numValuePorts.
                list.push_back({"EQM", s + "M", s + "M", k_meter, lo, hi, def, 0});
            }
        list.push_back({"EQM", "Out", "Output", k_float, -36, 36, 0});
        list.push_back({"EQM", "OutM", "OutputM", k_meter, -36, 36, 0, 0});
        // An equaliser module's own output gain and meter: taken over 40, so
        // they apply half their value in dB.
        list.push_back({"EQM", "OutL", "Output", k_float, -36, 36, 0, k_doubledDecibels});
        list.push_back({"EQM", "OutLM", "OutputM", k_meter, -36, 36, 0, k_doubledDecibels});
        // Both modes carry the same five names, so "Md3", whose range ends at 3, has one name past
        // its top value.
        list.push_back({"EQM", "Md4", "EQ Mode", k_int, 0, 4, 0, k_automatable, k_fourBandNames});
        list.push_back({"EQM", "Md3", "EQ Mode", k_int, 0, 3, 0, k_automatable, k_fourBandNames});
        std::vector<std::string> twelve;
        // Alternating names put "4 Peaks" at every odd index, so a menu pick by that text meets
        // index 1 first.
        for (int i = 0; i < 12; ++i) twelve.push_back(i % 2 ? "4 Peaks" : "LS-P-P-P-P-HS");
        list.push_back({"EQM", "Md12", "EQ Mode", k_int, 0, 11, 0, k_automatable, twelve});
        // No names and a range from -1 to 5, for mode values outside the layouts a fixed view
        // knows.
        list.push_back({"EQM", "Md9", "EQ Mode", k_int, -1, 5, 0});
        return list;
    }

protected:
    // Index of the EQM parameter in the fake host; every set and read helper goes through it.
    int32_t eqParam(const std::string& shortName) const { return fake->indexOf("EQM", shortName.c_str()); }
    params_Info* eqInfo(const std::string& shortName) const
    {
        return fake->getParameterInfo(eqParam(shortName), false);
    }

    // A view of the type at (100, 100) outside edit mode, every band port
    // bound to EQM (meters too) and its mode port to `mode` (none: unbound).
    template <typename View>
    View* makeView(const char* type, const char* mode = nullptr, QV_Rect rect = {k_left, k_top, 221, 117},
                   QV_ViewControl* parent = nullptr)
    {
        auto* view = dynamic_cast<View*>(addControl(type, rect, parent));
        EXPECT_NE(view, nullptr);
        if (!view) return nullptr;
        view->setEditMode(false);
        // group is bandGroup, the number of bands the view has ports for (6, 4 or 8 by type), and
        // count is numValuePorts, the offset from a value port to its meter.
        const int32_t group = view->bandGroup, count = view->numValuePorts();
        for (int32_t j = 0; j < group; ++j) {
            const std::string n = std::to_string(j + 1);
            const std::string names[3] = {"F" + n, "G" + n, "Q" + n};
            for (int32_t k = 0; k < 3; ++k) {
                view->connectParameterPort(j + k * group, eqInfo(names[k]));
                view->connectParameterPort(j + k * group + count, eqInfo(names[k] + "M"));
            }
        }
        view->connectParameterPort(view->outputPort(), eqInfo("Out"));
        view->connectParameterPort(view->outputPort() + count, eqInfo("OutM"));
        // With mode null the mode port stays unbound, which the generic view meets with its
        // six-band fallback.
        if (mode) view->connectParameterPort(view->modePort(), eqInfo(mode));
        viewMan->updateTimerChain();
        // Clearing after binding makes sent() report only what the test's own steps cause.
        clearRecords();
        return view;
    }
    // Handle graphics of 10 x 10 (gain 20 x 20) in a fixed view's slots.
    void giveHandles(QV_View_EQ6_View* view)
    {
        // Slots 1 to numBands take 10 x 10 band handles and slot numBands + 1 the 20 x 20 gain
        // handle; slot 0 is left as it is.
        for (int32_t slot = 1; slot <= view->numBands() + 1; ++slot) {
            auto* shape = new QV_RoundRect(viewMan, 0);
            viewMan->addGraphic(shape);
            const float size = slot == view->numBands() + 1 ? 20.0f : 10.0f;
            shape->setWidth(size);
            shape->setHeight(size);
            view->graphics[slot] = shape;
        }
    }
    QV_Colour* colour(uint32_t rgba)
    {
        auto* c = new QV_Colour(viewMan, "test", rgba);
        viewMan->addColour(c);
        return c;
    }
    // setHost's writes show up in the records, hence the clearRecords after it in many tests;
    // setMeter writes the meter silently for the view's timer to read.
    void setHost(const std::string& shortName, float v) { fake->setParameterFromView(eqParam(shortName), &v); }
    void setMeter(const std::string& shortName, float v) { fake->setFloatSilently(eqParam(shortName), v); }
    std::vector<float> sent(const std::string& shortName) const { return hostValues(eqParam(shortName)); }
    // NaN when nothing was sent, so an EXPECT_FLOAT_EQ against it fails instead of passing on a
    // stale value.
    float lastSent(const std::string& shortName) const
    {
        const std::vector<float> v = sent(shortName);
        return v.empty() ? NAN : v.back();
    }
    // The defaults cover the 690 x 464 root area, so any view placed in it draws fully on the
    // canvas.
    std::unique_ptr<QV_AGG_Context> canvas(float w = 690, float h = 464)
    {
        return std::unique_ptr<QV_AGG_Context>(viewMan->createOffscreenContext({0, 0, w, h}));
    }
    // The low byte is red, then green at shift 8 and blue at 16, as the colour checks in the tests
    // read it.
    static uint32_t pixel(QV_Context* context, int32_t x, int32_t y)
    {
        uint32_t raw = 0;
        context->getPixel(&raw, x, y);
        return raw;
    }
    // The curve the shape functions give for these band types, from the
    // view's own set values.
    std::vector<float> expectedCurve(QV_View_EQBase* view, const std::vector<int32_t>& types, bool filter)
    {
        const Scale s = view->getScale();
        std::vector<QV_Point> points(size_t(s.n));
        const QV_Rect& b = view->bounds;
        resetCurve(points.data(), s.n, b.x + 10 * s.sx, filter ? filterBaseline(b) : eqBaseline(b));
        using Fn = void (*)(const Target&, const Scale&, float, float, float);
        const Fn byType[6] = {addPeakShape,      addBandPassShape, addLowShelfShape,
                              addHighShelfShape, addLowPassShape,  addHighPassShape};
        // Type codes run peak, band pass, low shelf, low pass, high shelf, high pass; e.g. code 3
        // picks index 4, addLowPassShape.
        const int32_t order[6] = {0, 1, 2, 4, 3, 5}; // type code -> index in byType
        for (size_t j = 0; j < types.size(); ++j) {
            const int32_t band = int32_t(j);
            // Only the first types.size() bands are applied, so a four-band layout leaves bands 5
            // and 6 out of the expected curve.
            byType[order[types[j]]](Target{points.data(), s.n, false}, s, view->values[view->freqPort(band)] * s.sx,
                                    2 * view->values[view->gainPort(band)], view->values[view->qPort(band)]);
        }
        std::vector<float> y;
        for (const QV_Point& p : points) y.push_back(p.y);
        return y;
    }
    // The y of each curve point as the last draw left them.
    static std::vector<float> curveOf(const QV_View_EQ6_View* view)
    {
        std::vector<float> y;
        for (const QV_Point& p : view->curve) y.push_back(p.y);
        return y;
    }
};

} // namespace

// Ports are three per band plus the output, each doubled by its meter, plus the mode port last: 6
// bands give 19 + 19 + 1 = 39, 4 give 27, 8 give 51.
TEST_F(EQViewTest, TypesPortsAndSlots)
{
    const struct
    {
        const char* type;
        const char* namePrefix;
        int32_t ports, colours, graphics;
        const char* samplePort;
        int32_t sampleId;
    } cases[] = {
        {"EQ6_View", "EQ6_View ", 39, 4, 8, "S/Q High M", 36},
        {"EQView", "EQView ", 27, 4, 6, "Gain HiShelf", 7},
        {"GenericEQ_View", "EQ_Generic_View ", 51, 13, 1, "Q band8 M", 48},
    };
    for (const auto& c : cases) {
        QV_ViewControl* view = addControl(c.type, {0, 0, 221, 117});
        ASSERT_NE(view, nullptr) << c.type;
        EXPECT_STREQ(view->getControlTypeInfo()->typeName, c.type);
        EXPECT_EQ(std::string(view->getName()).rfind(c.namePrefix, 0), 0u) << view->getName();
        EXPECT_EQ(view->getNumPorts(), c.ports);
        EXPECT_EQ(view->numColours, c.colours);
        EXPECT_EQ(view->numGraphics, c.graphics);
        QV_PortRecord* port = view->findPortByName(c.samplePort);
        ASSERT_NE(port, nullptr) << c.samplePort;
        EXPECT_EQ(port->definition->id, c.sampleId);
        // The mode port's id is always the last one, ports - 1.
        EXPECT_EQ(view->findPortByName("EQ Mode")->definition->id, c.ports - 1);
        EXPECT_TRUE(view->isTimerActive());
    }
    QV_ViewControl* generic = addControl("GenericEQ_View", {0, 0, 221, 117});
    EXPECT_STREQ(generic->getColourSlotName(12), "GainHanlde");
    // The generic view refuses an integer parameter on a band value port, so bind reports failure.
    EXPECT_FALSE(bind(generic, "Freq band1", "Menu")) << "an integer parameter is refused on a value port";
}

TEST_F(EQViewTest, BandDragsClampToTheRanges)
{
    auto* view = makeView<QV_View_EQ6_View>("EQ6_View");
    giveHandles(view);
    // Spreading the bands from F 15 to 90 puts their handles 30 pixels apart, so only band 3,
    // moved to F 50 below, lies under the press at (210, 158).
    for (int b = 1; b <= 6; ++b) setHost("F" + std::to_string(b), 15.0f * b);
    // Band 3 at F 50, gain 0: handle at (210, 158).
    const struct
    {
        int32_t x, y;
        float freq, gain;
    } cases[] = {{600, 0, 100, 24}, {0, 460, 0, -24}, {150, 148, 20, 24 - (148 - 110) * 0.5f}};
    for (const auto& c : cases) {
        setHost("F3", 50);
        setHost("G3", 0);
        clearRecords();
        press(210, 158);
        drag(c.x, c.y);
        release(c.x, c.y);
        EXPECT_FLOAT_EQ(lastSent("F3"), c.freq) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(lastSent("G3"), c.gain) << c.x << "," << c.y;
        // Only the pressed band's ports receive values.
        EXPECT_TRUE(sent("F2").empty());
        EXPECT_EQ(view->selectedHandle, -1) << "the release lets go";
    }
}

TEST_F(EQViewTest, GainHandleMovesHalfADecibelPerPixelAndStopsAtThirtySix)
{
    auto* view = makeView<QV_View_EQ6_View>("EQ6_View");
    giveHandles(view);
    // The gain handle (20 x 20) at the right edge, centred on the baseline.
    press(311, 158);
    drag(311, 148);
    EXPECT_FLOAT_EQ(lastSent("Out"), 5.0f);
    drag(311, 0);
    EXPECT_FLOAT_EQ(lastSent("Out"), 36.0f) << "79 + 5 dB is held at 36";
    release(311, 0);
    clearRecords();
    press(311, 158 - 56); // the handle is drawn and hit at 28 dB
    drag(311, 600);
    release(311, 600);
    EXPECT_FLOAT_EQ(lastSent("Out"), -36.0f);
    EXPECT_TRUE(sent("F6").empty());
}

// Bound to an output gain that applies half its value, the view places the
// gain handle and lowers the meter curve by the level applied (2 pixels per
// dB, as the band gains), and the dragged handle stays under the pointer.
TEST_F(EQViewTest, OutputTakenOverFortyIsPlacedAndDraggedAtTheLevelItApplies)
{
    auto* view = makeView<QV_View_EQ6_View>("EQ6_View");
    giveHandles(view);
    // Rebinds the output and its meter to the parameters flagged k_doubledDecibels, which the view
    // places at half their value in dB.
    view->connectParameterPort(view->outputPort(), eqInfo("OutL"));
    view->connectParameterPort(view->outputPort() + view->numValuePorts(), eqInfo("OutLM"));
    setHost("OutL", -12);
    clearRecords();
    // -12 applies -6 dB: the handle's centre 12 pixels below the baseline (158).
    press(311, 158 + 12 + 9);
    drag(311, 158 + 12 + 9 - 10);
    release(311, 158 + 12 + 9 - 10);
    EXPECT_FLOAT_EQ(lastSent("OutL"), -2.0f) << "10 pixels up are 5 dB more, the value 10 more";
    setHost("OutL", -12);
    clearRecords();
    // At 191 the press lies 21 pixels below the centre at 170, outside the box, so nothing is
    // sent.
    press(311, 158 + 24 + 9); // where a handle at -12 dB would sit
    release(311, 158 + 24 + 9);
    EXPECT_TRUE(sent("OutL").empty());

    // A meter of -12 applies -6 dB, 12 pixels under the baseline at 2 pixels per dB; point 50 is
    // read after a draw with the meter colour set.
    setMeter("OutLM", -12);
    pumpIdle();
    view->colours[3] = colour(0xffffffffu);
    auto context = canvas();
    view->draw(context.get());
    EXPECT_FLOAT_EQ(view->curve[50].y, 158 + 12) << "the meter curve lowered by 6 dB";
}

TEST_F(EQViewTest, RightDragMovesQOnePerPixel)
{
    auto* view = makeView<QV_View_EQView>("EQView");
    giveHandles(view);
    // F2 at 40 puts band 2's handle at 110 + 80 = 190 on the baseline.
    setHost("F2", 40);
    clearRecords();
    press(190, 158, 0, k_rightButton);
    // 7 pixels down lowers Q from its default 30 to 23, one per pixel; the next drag, 158 pixels
    // up, is held at 100.
    drag(190, 165);
    EXPECT_FLOAT_EQ(lastSent("Q2"), 23.0f);
    drag(190, 0);
    release(190, 0);
    EXPECT_FLOAT_EQ(lastSent("Q2"), 100.0f);
    EXPECT_TRUE(sent("F2").empty()) << "the frequency stays";
    // A right press on a handle opens no menu.
    EXPECT_EQ(menus.shows, 0);
}

TEST_F(EQViewTest, AltPressSendsMetersInFixedViewsAndOwnValuesInTheGeneric)
{
    auto* fixed = makeView<QV_View_EQView>("EQView");
    setHost("G1", 3);
    setMeter("G1M", -7);
    setMeter("F4M", 66);
    pumpIdle();
    clearRecords();
    // The Alt press makes the fixed view send each band port the value of its meter: G1 gets -7
    // although it is set to 3, and F4 gets 66.
    click(200, 130, k_alt);
    EXPECT_EQ(sent("G1"), std::vector<float>{-7});
    EXPECT_EQ(sent("F4"), std::vector<float>{66});
    EXPECT_EQ(sent("Out").size(), 1u);
    EXPECT_TRUE(sent("F5").empty()) << "four bands only";

    // Hidden so the generic view made next, at the same place, takes the click.
    fixed->setVisible(false, k_allLayers, false);
    makeView<QV_View_GenericEQ_View>("GenericEQ_View");
    setHost("G1", 3);
    clearRecords();
    click(200, 130, k_alt);
    // The generic view sends its own set values instead, for all eight bands: G1's 3 and F8's
    // default 50.
    EXPECT_EQ(sent("G1"), std::vector<float>{3});
    EXPECT_EQ(sent("F8"), std::vector<float>{50});
}

TEST_F(EQViewTest, CopyPasteAndClearShareAScrapbookPerViewClass)
{
    // The scrapbooks are static per class, so both are zeroed first to keep earlier tests' copies
    // out.
    std::memset(QV_View_EQ6_View::scrapbook, 0, sizeof QV_View_EQ6_View::scrapbook);
    std::memset(QV_View_EQView::scrapbook, 0, sizeof QV_View_EQView::scrapbook);
    auto* six = makeView<QV_View_EQ6_View>("EQ6_View");
    // Paste before any copy: zeros.
    menus.wanted = "paste";
    // A paste before any copy sends the zeroed scrapbook, to value ports only.
    click(150, 200, 0, k_rightButton);
    EXPECT_EQ(sent("F1"), std::vector<float>{0});
    EXPECT_EQ(sent("Out"), std::vector<float>{0});
    EXPECT_EQ(sent("F1M"), std::vector<float>{}) << "meters are no value ports";

    setHost("F2", 77);
    setHost("Out", -5);
    menus.wanted = "copy";
    click(150, 200, 0, k_rightButton);
    // Hidden so the next six-band view, at the same place, takes the clicks.
    six->setVisible(false, k_allLayers, false);

    auto* otherSix = makeView<QV_View_EQ6_View>("EQ6_View");
    menus.wanted = "paste";
    setHost("F2", 10);
    clearRecords();
    click(150, 200, 0, k_rightButton);
    EXPECT_EQ(sent("F2"), std::vector<float>{77}) << "six-band views share one scrapbook";
    EXPECT_EQ(sent("Out"), std::vector<float>{-5});
    otherSix->setVisible(false, k_allLayers, false);

    makeView<QV_View_EQView>("EQView");
    clearRecords();
    // menus.wanted is still "paste"; the four-band view pastes from its own zeroed scrapbook.
    click(150, 200, 0, k_rightButton);
    EXPECT_EQ(sent("F2"), std::vector<float>{0}) << "four-band views have their own";
}

TEST_F(EQViewTest, ClearSetsBoundValuePortsToTheirDefaults)
{
    auto* view = makeView<QV_View_EQ6_View>("EQ6_View");
    // Unbinding band 6's frequency port leaves it out of the clear.
    view->connectParameterPort(view->freqPort(5), nullptr);
    setHost("G2", 9);
    clearRecords();
    menus.wanted = "clear";
    click(150, 200, 0, k_rightButton);
    EXPECT_EQ(sent("G2"), std::vector<float>{0});
    EXPECT_EQ(sent("Q1"), std::vector<float>{30});
    EXPECT_TRUE(sent("F6").empty()) << "unbound";
    EXPECT_TRUE(sent("G2M").empty()) << "meters are left alone";
    ASSERT_FALSE(menus.entries().empty());
    EXPECT_EQ(menus.entries()[0].text, "copy");
    EXPECT_EQ(menus.find("EQ"), nullptr) << "no mode entry without a bound EQ Mode";
}

TEST_F(EQViewTest, SixBandLayoutsByMode)
{
    // "Md9" ranges from -1 to 5, so the cases can reach values beyond the six-band view's layouts.
    auto* view = makeView<QV_View_EQ6_View>("EQ6_View", "Md9");
    view->colours[2] = colour(0xffffffffu);
    for (int b = 1; b <= 6; ++b) {
        setHost("F" + std::to_string(b), 15.0f * b);
        // Alternating gains of 6 and -4 give every band a visible shape to compare.
        setHost("G" + std::to_string(b), b % 2 ? 6.0f : -4.0f);
    }
    const int32_t LS = k_lowShelf, P = k_peak, HS = k_highShelf, LP = k_lowPass, BP = k_bandPass, HP = k_highPass;
    const struct
    {
        float mode;
        std::vector<int32_t> types;
        bool filter;
    } cases[] = {
        {0, {LS, P, P, P, P, HS}, false}, {1, {P, P, P, P}, false},    {2, {LP, BP, BP, HP}, true},
        {3, {BP, BP, BP, BP}, true},      {4, {BP, BP, BP, BP}, true}, {5, {LS, P, P, HS}, false},
        {-1, {LS, P, P, HS}, false},
    };
    auto context = canvas();
    for (const auto& c : cases) {
        // Each mode value is set, drawn and matched exactly against the shapes: 4 draws as 3, and
        // 5 and -1 as the four-band equaliser layout.
        setHost("Md9", c.mode);
        view->draw(context.get());
        EXPECT_EQ(curveOf(view), expectedCurve(view, c.types, c.filter)) << "mode " << c.mode;
    }
}

TEST_F(EQViewTest, SixBandHandlesShowInEveryModeAndNeedAGraphicToBeHit)
{
    auto* view = makeView<QV_View_EQ6_View>("EQ6_View", "Md9");
    giveHandles(view);
    QV_Colour* red = colour(0xff0000ffu);
    // Colour slot 0 of every handle shape becomes red, so a drawn handle shows full red at its
    // centre.
    for (int32_t slot = 1; slot <= 7; ++slot) static_cast<QV_Shape*>(view->graphics[slot])->setColourSlot(0, red);
    // Mode 1 is four peaks, so bands 5 and 6 take no part in the curve; band 5 at F 60, gain 10
    // sits at (230, 138) and band 6 at F 90 at (290, 158).
    setHost("Md9", 1);
    setHost("F5", 60);
    setHost("G5", 10);
    setHost("F6", 90);
    auto context = canvas();
    view->draw(context.get());
    // Bands 5 and 6 add nothing in mode 1, but their handles are drawn.
    EXPECT_EQ(pixel(context.get(), 230, 138) & 0xff, 0xffu);
    EXPECT_EQ(pixel(context.get(), 290, 158) & 0xff, 0xffu);

    // Without band 5's graphic, the press at its position finds no handle.
    view->graphics[5] = nullptr; // band 5 without its graphic
    clearRecords();
    press(230, 138);
    drag(240, 138);
    release(240, 138);
    EXPECT_TRUE(sent("F5").empty());
    press(290, 158);
    drag(280, 158);
    release(280, 158);
    // Dragged 10 pixels left, F 90 falls by 5 to 85.
    EXPECT_FLOAT_EQ(lastSent("F6"), 85.0f);
}

TEST_F(EQViewTest, FourBandModeMenu)
{
    const struct
    {
        const char* mode;
        std::vector<std::string> entries;
    } cases[] = {
        {"Md4", {"EQ", "Peaks", "Filter LP-BP-BP-HP", "Bandpasses", "panned BPs"}},
        {"Md3", {"EQ", "Peaks", "Filter LP-BP-BP-HP", "Bandpasses"}},
    };
    for (const auto& c : cases) {
        auto* view = makeView<QV_View_EQView>("EQView", c.mode);
        // Mode 3 is set, so its entry "Bandpasses" must be the checked one in both cases.
        setHost(c.mode, 3);
        menus.wanted.clear();
        click(150, 200, 0, k_rightButton);
        std::vector<std::string> modes;
        const auto entries = menus.entries();
        // The first five entries are the menu's own commands; the mode labels follow.
        for (size_t i = 5; i < entries.size(); ++i) modes.push_back(entries[i].text);
        // "Md3" gets four labels since its range ends at 3, though its parameter names five modes.
        EXPECT_EQ(modes, c.entries) << c.mode;
        ASSERT_NE(menus.find("Bandpasses"), nullptr);
        EXPECT_TRUE(menus.find("Bandpasses")->checked);
        EXPECT_FALSE(menus.find("EQ")->checked);
        view->setVisible(false, k_allLayers, false);
    }
}

TEST_F(EQViewTest, FourBandPeaksKeepsTheBandsAndModeFourDrawsModeThree)
{
    auto* view = makeView<QV_View_EQView>("EQView", "Md4");
    view->colours[2] = colour(0xffffffffu);
    setHost("Md4", 0);
    clearRecords();
    menus.wanted = "Peaks";
    click(150, 200, 0, k_rightButton);
    // Choosing Peaks sends only mode 1; no band value is rewritten.
    EXPECT_EQ(sent("Md4"), std::vector<float>{1});
    EXPECT_TRUE(sent("F1").empty() && sent("G4").empty() && sent("Q1").empty());
    EXPECT_EQ(view->eqMode, 1);

    auto context = canvas();
    setHost("G2", 5);
    setHost("Md4", 3);
    view->draw(context.get());
    const std::vector<float> three = curveOf(view);
    setHost("Md4", 4);
    view->draw(context.get());
    EXPECT_EQ(curveOf(view), three);
}

TEST_F(EQViewTest, FlatCurveIsOneRowAtTheBaseline)
{
    // Height 118 puts the baseline (y + 58.5) on a pixel centre.
    auto* view = makeView<QV_View_EQ6_View>("EQ6_View", nullptr, {0, 0, 221, 118});
    view->colours[2] = colour(0xffffffffu);
    auto context = canvas(221, 118);
    view->draw(context.get());
    // Columns every 7 pixels from 12 to 208 lie inside the curve's span, and each must be lit at
    // row 58 only.
    for (int32_t x = 12; x < 209; x += 7)
        for (int32_t y = 0; y < 118; ++y) {
            const uint32_t red = pixel(context.get(), x, y) & 0xff;
            if (y == 58)
                EXPECT_GT(red, 200u) << x;
            else
                EXPECT_EQ(red, 0u) << x << "," << y;
        }
}

TEST_F(EQViewTest, GenericPointCountAndHandlesScaleWithTheBounds)
{
    const struct
    {
        float w, h;
        int32_t n;
        int32_t hitX, missX; // band 1 at F 50 (handle box 11.5 x sx wide)
    } cases[] = {{221, 117, 101, 100 + 110 + 5, 100 + 110 + 7}, {442, 234, 202, 100 + 220 + 10, 100 + 220 + 13}};
    for (const auto& c : cases) {
        auto* view = makeView<QV_View_GenericEQ_View>("GenericEQ_View", nullptr, {k_left, k_top, c.w, c.h});
        setHost("F1", 50);
        auto context = canvas();
        view->draw(context.get());
        // 221 wide gives 101 points and 442 gives 202.
        EXPECT_EQ(view->getPointCount(), c.n);
        // Clicks go to the view's mid height, on band 1's handle row while its gain is 0.
        const float y = k_top + c.h / 2;
        clearRecords();
        // Band 1 at F 50 sits at 100 + 110 sx and its box reaches 5.75 sx each side: at sx 1, 215
        // is inside and 217 outside; at sx 2, 330 is inside and 333 past 331.5.
        click(c.missX, int32_t(y));
        EXPECT_TRUE(sent("F1").empty()) << c.w;
        click(c.hitX, int32_t(y));
        EXPECT_FALSE(sent("F1").empty()) << c.w;
        view->setVisible(false, k_allLayers, false);
    }
}

TEST_F(EQViewTest, GenericCurveAndHandlesAreDrawnAndHitAcrossTheBounds)
{
    // Found in the pixels, not in the geometry: the curve (green) runs from
    // 10 sx to the last point across the width, a 12 dB low shelf lifts its
    // plateau by 24 sy, band 1's disc (white) is 10 sy wide, and a press on
    // the disc or on the gain wedge (blue) as drawn takes that handle.
    const struct
    {
        float w, h;
    } sizes[] = {{221, 117}, {442, 234}, {331, 90}};
    for (const auto& size : sizes) {
        auto* view = makeView<QV_View_GenericEQ_View>("GenericEQ_View", nullptr, {k_left, k_top, size.w, size.h});
        view->colours[2] = colour(0x00ff00ffu);
        view->colours[QV_View_GenericEQ_View::k_colourGainHandle] = colour(0x0000ffffu);
        setHost("G1", 12); // band 1 is the low shelf of the six-band layout
        auto context = canvas();
        view->draw(context.get());
        // Scale factors against the 221 x 117 reference size.
        const float sx = size.w / 221, sy = size.h / 117;
        // The baseline: 158 for a height of 117.
        const float baseline = k_top + (size.h - 1) / 2;
        const std::string where = std::to_string(int(size.w)) + " x " + std::to_string(int(size.h));

        const auto channel = [&](int32_t x, int32_t y, int shift) {
            return (pixel(context.get(), x, y) >> shift) & 0xff;
        };
        // Green curve: strong green with little red; white disc: red and green both high; blue
        // wedge: strong blue with little green.
        const auto isCurve = [&](int32_t x, int32_t y) { return channel(x, y, 8) > 60 && channel(x, y, 0) < 40; };
        const auto isDisc = [&](int32_t x, int32_t y) { return channel(x, y, 0) > 200 && channel(x, y, 8) > 200; };
        const auto isWedge = [&](int32_t x, int32_t y) { return channel(x, y, 16) > 128 && channel(x, y, 8) < 40; };
        int32_t left = 690, right = -1;
        for (int32_t y = 0; y < 464; ++y)
            for (int32_t x = 0; x < 690; ++x)
                if (isCurve(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        const int32_t n = view->getPointCount();
        EXPECT_NEAR(left, k_left + 10 * sx, 1.0f) << where;
        // The curve's points are 2 pixels apart at every size, so its last point lies 2 (n - 1)
        // past its first.
        EXPECT_NEAR(right, k_left + 10 * sx + 2 * (n - 1), 1.0f) << where;
        const auto curveRow = [&](int32_t x) {
            for (int32_t y = 0; y < 464; ++y)
                if (isCurve(x, y)) return y;
            return -1;
        };
        // 12 dB on band 1 is 24 pixels at sy 1; 6 pixels into the curve lies on the shelf's
        // plateau.
        EXPECT_NEAR(curveRow(int32_t(k_left + 10 * sx) + 6), baseline - 24 * sy, 1.5f) << where << ": the plateau";
        EXPECT_NEAR(curveRow(right - 3), baseline, 1.5f) << where << ": the flat end";

        // Band 1's disc: the white pixels well above the others at the baseline.
        float sumX = 0, sumY = 0;
        int32_t count = 0, discLeft = 690, discRight = -1;
        // Only rows more than 12 sy above the baseline are scanned, leaving out the other bands'
        // discs, which sit on it at gain 0.
        for (int32_t y = 0; y < int32_t(baseline - 12 * sy); ++y)
            for (int32_t x = 0; x < 690; ++x)
                if (isDisc(x, y)) {
                    sumX += float(x) + 0.5f;
                    sumY += float(y) + 0.5f;
                    ++count;
                    discLeft = std::min(discLeft, x);
                    discRight = std::max(discRight, x);
                }
        ASSERT_GT(count, 0) << where;
        EXPECT_NEAR(float(discRight - discLeft + 1), 10 * sy, 1.5f) << where;
        EXPECT_NEAR(sumX / float(count), k_left + 110 * sx, 1.0f) << where;
        clearRecords();
        // Press, a drag of zero length and release at the disc's centroid; the values sent must
        // map back to band 1's own F 50 and gain 12 within about a pixel.
        press(int32_t(sumX / float(count)), int32_t(sumY / float(count)));
        drag(int32_t(sumX / float(count)), int32_t(sumY / float(count)));
        release(int32_t(sumX / float(count)), int32_t(sumY / float(count)));
        EXPECT_NEAR(lastSent("F1"), 50.0f, 0.75f / sx) << where << ": band 1 taken where it is drawn";
        EXPECT_NEAR(lastSent("G1"), 12.0f, 1.0f / sy) << where;

        // The gain wedge at the right edge.
        sumX = sumY = 0;
        count = 0;
        for (int32_t y = 0; y < 464; ++y)
            for (int32_t x = 0; x < 690; ++x)
                if (isWedge(x, y)) {
                    sumX += float(x) + 0.5f;
                    sumY += float(y) + 0.5f;
                    ++count;
                }
        ASSERT_GT(count, 0) << where;
        clearRecords();
        const int32_t gx = int32_t(sumX / float(count)), gy = int32_t(sumY / float(count));
        press(gx, gy);
        drag(gx, gy - 4);
        release(gx, gy - 4);
        // 4 pixels up is 2 dB at sy 1, so 2 / sy at other heights.
        EXPECT_FLOAT_EQ(lastSent("Out"), 2.0f / sy) << where << ": the wedge taken where it is drawn";
        // Reset, since the next size's view binds the same parameters.
        setHost("Out", 0);
        setHost("G1", 0);
        view->setVisible(false, k_allLayers, false);
    }
}

TEST_F(EQViewTest, GenericModesFallBackToSixBands)
{
    auto* view = makeView<QV_View_GenericEQ_View>("GenericEQ_View");
    EXPECT_EQ(view->numActiveBands(), 6) << "six bands while EQ Mode is unbound";
    auto context = canvas();
    {
        LogCapture log;
        // Drawing with no mode bound logs and leaves the configurations unbuilt; binding "Md4" and
        // drawing again builds its five.
        view->draw(context.get());
        EXPECT_TRUE(log.has("no ports yet?"));
        EXPECT_FALSE(view->areConfigurationsBuilt());
    }
    view->connectParameterPort(view->modePort(), eqInfo("Md4"));
    view->draw(context.get());
    ASSERT_EQ(view->getConfigurations().size(), 5u);
    setHost("Md4", 2);
    EXPECT_EQ(view->numActiveBands(), 4);
    EXPECT_EQ(view->bandType(0), k_lowPass);
    EXPECT_EQ(view->bandType(3), k_highPass);
    {
        LogCapture log;
        // 7 matches no configuration, so the view logs and falls back to the six-band layout.
        view->setEQMode(7);
        EXPECT_TRUE(log.has("no matching filter configuration found for mode: 7. will use 6 band as fallback"));
    }
    EXPECT_EQ(view->numActiveBands(), 6);
    const int32_t six[6] = {k_lowShelf, k_peak, k_peak, k_peak, k_peak, k_highShelf};
    for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(view->bandType(j), six[j]);
}

TEST_F(EQViewTest, GenericMenuChoosesAModeByItsIndexAndKeepsTenModes)
{
    auto* view = makeView<QV_View_GenericEQ_View>("GenericEQ_View", "Md12");
    auto context = canvas();
    LogCapture log;
    view->draw(context.get());
    // Of twelve names only the first ten become configurations, and the menu shows its five
    // commands plus ten modes.
    EXPECT_EQ(view->getConfigurations().size(), 10u);
    EXPECT_TRUE(log.has("EQ Mode has 12 values, only the first 10 are used"));
    menus.wanted.clear();
    click(150, 200, 0, k_rightButton);
    EXPECT_EQ(menus.entries().size(), 5u + 10u);
    for (const auto& entry : menus.entries()) EXPECT_FALSE(entry.checked);

    menus.wanted = "4 Peaks"; // the first of that text is the entry of index 1
    clearRecords();
    click(150, 200, 0, k_rightButton);
    EXPECT_EQ(sent("Md12"), std::vector<float>{1});
    EXPECT_TRUE(log.has("handled perform menue is called. switching eq mode to 1"));
    // Mode 1 is "4 Peaks", so four bands are active.
    EXPECT_EQ(view->numActiveBands(), 4);
}

TEST_F(EQViewTest, GenericGainWedgeShowsAt24AndIsHitAt28)
{
    auto* view = makeView<QV_View_GenericEQ_View>("GenericEQ_View");
    // Out at 30 lies above both the 24 dB the wedge is drawn at and the 28 dB its hit box is
    // centred on.
    setHost("Out", 30);
    QV_Point corners[3];
    view->gainTriangle(corners);
    EXPECT_FLOAT_EQ(corners[0].y, k_top + 58 - 48) << "the wedge's tip at 24 dB";
    EXPECT_FLOAT_EQ(corners[0].x, k_left + 221 - 10);
    // The hit box (20 x 20) is centred at 28 dB: rows 92 .. 112.
    clearRecords();
    // 105 lies inside the box; 10 pixels up adds 5 dB to 30.
    press(315, 105);
    drag(315, 95);
    release(315, 95);
    EXPECT_FLOAT_EQ(lastSent("Out"), 35.0f);
    setHost("Out", 30);
    clearRecords();
    press(315, 114);
    drag(315, 104);
    release(315, 104);
    EXPECT_TRUE(sent("Out").empty()) << "inside the wedge as drawn, below the box";
}

TEST_F(EQViewTest, DegenerateScaledBoundsDrawTheFrameOnlyAndIgnoreDrags)
{
    // One pixel wide, zero high and empty bounds all leave the view degenerate.
    const QV_Rect cases[] = {{k_left, k_top, 1, 117}, {k_left, k_top, 221, 0}, {k_left, k_top, 0, 0}};
    for (const QV_Rect& rect : cases) {
        auto* view = makeView<QV_View_GenericEQ_View>("GenericEQ_View", nullptr, rect);
        view->colours[0] = colour(0x00ff00ffu);
        view->colours[2] = colour(0xffffffffu);
        auto context = canvas();
        view->draw(context.get());
        EXPECT_TRUE(view->isDegenerate());
        // Two rows above the view nothing red is drawn, though the white curve colour is set.
        EXPECT_EQ(pixel(context.get(), int32_t(k_left) + 110, int32_t(k_top) - 2) & 0xff, 0u);
        clearRecords();
        press(int32_t(k_left), int32_t(k_top));
        drag(int32_t(k_left) + 50, int32_t(k_top) - 50);
        release(int32_t(k_left) + 50, int32_t(k_top) - 50);
        // A drag from the view's corner sends no band or output value.
        for (int b = 1; b <= 8; ++b) EXPECT_TRUE(sent("F" + std::to_string(b)).empty());
        EXPECT_TRUE(sent("Out").empty());
        view->setVisible(false, k_allLayers, false);
    }
}

TEST_F(EQViewTest, TimerFollowsTheMeters)
{
    auto* view = makeView<QV_View_EQ6_View>("EQ6_View");
    setMeter("Q3M", 71);
    setMeter("OutM", -3);
    pumpIdle();
    // Meter ports sit 19 after their value ports in the six-band view, here for band 3's Q and the
    // output.
    EXPECT_FLOAT_EQ(view->portValue(view->qPort(2) + 19), 71);
    EXPECT_FLOAT_EQ(view->portValue(view->outputPort() + 19), -3);
    EXPECT_TRUE(fake->setCalls.empty()) << "reading meters sends nothing";
}

TEST_F(EQViewTest, SixBandEQEntryAndTheWheelStaysWithTheView)
{
    // A view inside a knob: a wheel turn passed on to the parent would move
    // the knob's value.
    auto* knob = addControl("Knob", {400, 300, 28, 28});
    knob->setEditMode(false);
    ASSERT_TRUE(bind(knob, "Knob Value", "Plain"));
    // The six-band view is made a child of the knob.
    auto* inner = makeView<QV_View_EQ6_View>("EQ6_View", nullptr, {400, 300, 221, 117}, knob);
    ASSERT_EQ(inner->getParentControl(), knob);
    clearRecords();
    // One wheel step each way; neither may reach the knob's "Plain" parameter.
    inner->mouseWheel(1, 0);
    inner->mouseWheel(-1, 0);
    EXPECT_TRUE(hostValues(param("Plain")).empty());

    auto* view = makeView<QV_View_EQ6_View>("EQ6_View", "Md9");
    setHost("Md9", 3);
    clearRecords();
    // Choosing "EQ" takes the six-band view's mode from 3 to 0, both in the host and in eqMode.
    menus.wanted = "EQ";
    click(150, 200, 0, k_rightButton);
    EXPECT_EQ(sent("Md9"), std::vector<float>{0});
    EXPECT_EQ(view->eqMode, 0);
}

TEST_F(EQViewTest, GenericPropertiesRoundTripThroughTheSetupText)
{
    auto* view = makeView<QV_View_GenericEQ_View>("GenericEQ_View");
    view->fillEQAlpha = 0.5f;
    // tmpfile gives an anonymous file that fclose removes; its text is read back whole after
    // rewinding.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    view->writePropertyLines(file);
    std::string text;
    std::rewind(file);
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file);
    // Each property line carries name, id and value with two decimals; MeterLineWidth shows its
    // value of 1.00, which the test never set.
    EXPECT_NE(text.find("name='FillEQAlpha' id='0' value='0.50'"), std::string::npos) << text;
    EXPECT_NE(text.find("name='MeterLineWidth' id='0' value='1.00'"), std::string::npos) << text;

    auto* other = makeView<QV_View_GenericEQ_View>("GenericEQ_View");
    // setProperty parses the text value, found by name and id.
    other->setProperty("FillEQAlpha", 0, "0.40");
    other->setProperty("MeterLineWidth", 0, "2.50");
    EXPECT_FLOAT_EQ(other->fillEQAlpha, 0.4f);
    EXPECT_FLOAT_EQ(other->meterLineWidth, 2.5f);
}
