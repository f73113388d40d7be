// The curve editors over real editions, through the engine-backed editor
// interface: a drag reaches the engine and the host, the meters follow, and
// the mode names come from the modules themselves. The instrument's voice
// filter plots its response on a data graph.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EngineViewInterface.h"
#include "ScriptedMenus.h"
#include "ViewManFixture.h"
#include "editors/QV_Editors.h"
#include "editors/QV_GenericEQ_View.h"
#include "editors/QV_View_EQ6_View.h"
#include "editors/QV_View_EQView.h"
#include "editors/QV_View_DataGraph.h"
#include "platform/window/QV_KeyMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Shape.h"
#include "support/EditionHost.h"
#include "support/TempFolder.h"

using namespace qv_test;

namespace {

// Each test calls open with an edition code, which builds a real engine host, an engine-backed
// view interface over it, a view manager, a headless window and a 690 x 464 root pane, in that
// order; TearDown takes them down in reverse.
class EQEngineTest : public ::testing::Test
{
protected:
    void open(int32_t code)
    {
        // Installing all control types comes first, since createControl is asked by type name for
        // the root pane and for every view a test adds.
        QV_installAllControlTypes();
        host = std::make_unique<EditionHost>(code);
        vi = std::make_unique<EngineViewInterface>(&host->engine);
        info = makeTestPluginInfo();
        viewMan = new TestViewMan(vi.get());
        viewMan->setPluginInfo(&info);
        viewMan->registerDefaults();
        viewMan->enterInstanceRecord();
        // The headless factory is set only around the window's construction; the static_cast of
        // getHostWindow below relies on this window's host window having come from it.
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        // Static, so the parent address handed to the window stays valid however long the window
        // lives.
        static int hostParent = 0;
        window =
            std::make_unique<QV_WindowsWindow>(viewMan->contextWidth, viewMan->contextHeight, &hostParent, viewMan);
        QV_HostWindow::setFactory(nullptr);
        hostWindow = static_cast<QV_HeadlessHostWindow*>(window->getHostWindow());
        QV_ViewControl* rootPane = viewMan->createControl("Pane", nullptr);
        ASSERT_NE(rootPane, nullptr);
        *rootPane->getBounds() = QV_Rect{0, 0, 690, 464};
        viewMan->registerControl(rootPane, false);
        rootPane->visible = true;
    }
    // Reverse of creation: the window was given the view manager, the view manager the view
    // interface, and the interface the host's engine, so each goes before what it points at.
    void TearDown() override
    {
        window.reset();
        delete viewMan;
        vi.reset();
        host.reset();
    }

    // Every view sits at (100, 100), 221 x 117, under the root pane on all layers and outside edit
    // mode, so the press coordinates in the tests map onto its handles.
    template <typename View>
    View* addView(const char* type)
    {
        QV_Rect rect{100, 100, 221, 117};
        auto* view = dynamic_cast<View*>(viewMan->createControl(type, &rect));
        // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions
        // returning void; callers get null on a failed cast.
        EXPECT_NE(view, nullptr);
        if (!view) return nullptr;
        viewMan->getRootPane()->addChildControl(view, k_allLayers, false);
        view->visible = true;
        view->setEditMode(false);
        return view;
    }
    // Binds the band ports of a fixed or generic view to the module's
    // snapshot 0 values and their meters.
    void bindBands(QV_View_EQBase* view, int32_t bands)
    {
        // Value ports come first, and each meter port sits numValuePorts after its value port.
        const int32_t count = view->numValuePorts();
        for (int32_t j = 0; j < bands; ++j)
            for (int32_t k = 0; k < 3; ++k) {
                const char letter = "FGQ"[k];
                // Values are bound to the snapshot-0 names ending in "#0" and meters to the names
                // ending in M, e.g. "B3G#0" and "B3GM" for band 3's gain.
                const std::string value = "B" + std::to_string(j + 1) + letter + "#0";
                const std::string meter = "B" + std::to_string(j + 1) + letter + "M";
                view->connectParameterPort(j + k * view->bandGroup, parameter(value));
                view->connectParameterPort(j + k * view->bandGroup + count, parameter(meter));
            }
        view->connectParameterPort(view->outputPort(), parameter("Out#0"));
        view->connectParameterPort(view->outputPort() + count, parameter("OutM"));
        view->connectParameterPort(view->modePort(), parameter("EQMd"));
        viewMan->updateTimerChain();
    }
    params_Info* parameter(const std::string& shortName) { return vi->findParameter("EQ1", shortName.c_str()); }
    // Kind 0 presses, 1 moves with button 1 held, 2 releases; processing the window's events after
    // each step lets the view handle it before the next.
    void mouse(int32_t kind, int32_t x, int32_t y, uint32_t button = 1)
    {
        if (kind == 0) hostWindow->press(x, y, button, 0);
        if (kind == 1) hostWindow->move(x, y, QV_WindowState::k_button1);
        if (kind == 2) hostWindow->release(x, y, button, 0);
        window->processEvents();
    }
    QV_Colour* colour(uint32_t rgba)
    {
        auto* c = new QV_Colour(viewMan, "test", rgba);
        viewMan->addColour(c);
        return c;
    }

    // Declared first, so the temporary folder exists before the other members are built and
    // outlives them all.
    TempFolderRoot folderRoot{"qv_eq_"};
    QV_PluginInfo info{};
    std::unique_ptr<EditionHost> host;
    std::unique_ptr<EngineViewInterface> vi;
    TestViewMan* viewMan = nullptr;
    std::unique_ptr<QV_WindowsWindow> window;
    QV_HeadlessHostWindow* hostWindow = nullptr;
};

// Only the y values of the view's curve, which holds whichever curve the last draw computed.
std::vector<float> ys(const QV_View_EQ6_View* view)
{
    std::vector<float> y;
    for (const QV_Point& p : view->curve) y.push_back(p.y);
    return y;
}

} // namespace

TEST_F(EQEngineTest, DraggingABandOfTheSixBandEditionReachesEngineHostAndMeters)
{
    open(EQ_AudioMan::k_codeRID9);
    auto* view = addView<QV_View_EQ6_View>("EQ6_View");
    bindBands(view, 6);
    // Slots 1 to 6 get 10 x 10 band handles and slot 7 the 20 x 20 gain handle; the views test
    // shows a band without a graphic cannot be hit.
    for (int32_t slot = 1; slot <= 7; ++slot) {
        auto* handle = new QV_RoundRect(viewMan, 0);
        viewMan->addGraphic(handle);
        handle->setWidth(slot == 7 ? 20.0f : 10.0f);
        handle->setHeight(slot == 7 ? 20.0f : 10.0f);
        view->graphics[slot] = handle;
    }
    params_Info* gain = parameter("B3G#0");
    ASSERT_NE(gain, nullptr);
    const float f3 = view->values[view->freqPort(2)];
    // Band 3 (index 2) has its handle at 110 + 2 F across and 158 - 2 gain down: the view's left
    // edge 100 plus a 10 pixel margin, 2 pixels per unit, baseline 158; F 50 and gain 0 give (210,
    // 158).
    const int32_t x = int32_t(110 + 2 * f3), y = int32_t(158 - 2 * view->values[view->gainPort(2)]);
    // Press on the handle, move up 10 and then 20 pixels, release: at 2 pixels per dB the gain
    // rises by 10 dB.
    mouse(0, x, y);
    mouse(1, x, y - 10);
    mouse(1, x, y - 20);
    mouse(2, x, y - 20);
    // Read back from the engine itself, so the drag is shown to have gone through the view
    // interface.
    const float set = host->engine.getParameterValue(gain->ParamID, false);
    EXPECT_NEAR(set, view->values[view->gainPort(2)], 1e-4f);
    EXPECT_GT(set, 8.0f) << "20 pixels up is 10 dB";
    bool recorded = false;
    // Any host edit with the gain's parameter id and exactly the engine's value counts.
    for (const auto& edit : vi->hostEdits) recorded = recorded || (edit.index == gain->ParamID && edit.value == set);
    // The host records edits of automatable parameters; the snapshot values
    // are not published for automation.
    EXPECT_EQ(recorded, (gain->flags & k_automatable) != 0);

    // The module moves towards the new settings while it renders; the
    // meter curve follows on the editor's ticks.
    ASSERT_NE(view->values[view->gainPort(2) + 19], set) << "the meter has not moved yet";
    // Scratch stereo buffers for 256-sample blocks; their contents are not checked.
    std::vector<float> left(256), right(256);
    view->colours[3] = colour(0x808080ffu);
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 690, 464}));
    bool onTheSetCurve = false;
    // At most 40 ticks of four blocks each, stopping once every point of the meter curve lies
    // within half a pixel of the set curve.
    for (int tick = 0; tick < 40 && !onTheSetCurve; ++tick) {
        for (int block = 0; block < 4; ++block) host->renderBlock(nullptr, nullptr, left.data(), right.data(), 256);
        viewMan->idle();
        // With slot 2 empty the draw leaves the meter curve, drawn in slot 3's colour, in
        // view->curve; the second draw, with slot 3 empty and slot 2 set, leaves the set curve,
        // and slot 3 is restored for the next tick.
        view->colours[2] = nullptr;
        view->draw(context.get());
        const std::vector<float> meter = ys(view);
        view->colours[2] = colour(0xffffffffu);
        view->colours[3] = nullptr;
        view->draw(context.get());
        const std::vector<float> setCurve = ys(view);
        view->colours[3] = colour(0x808080ffu);
        onTheSetCurve = true;
        for (size_t i = 0; i < meter.size(); ++i)
            onTheSetCurve = onTheSetCurve && std::fabs(meter[i] - setCurve[i]) < 0.5f;
    }
    EXPECT_TRUE(onTheSetCurve);
    // The meter of band 3's gain is its value port plus 19, the six-band view's value-port count.
    EXPECT_NEAR(view->values[view->gainPort(2) + 19], set, 0.25f);
}

TEST_F(EQEngineTest, GenericViewBuildsTheFourBandModulesModes)
{
    open(EQ_AudioMan::k_codeQVEQ);
    auto* view = addView<QV_View_GenericEQ_View>("GenericEQ_View");
    bindBands(view, 4);
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 690, 464}));
    // Drawing builds the mode configurations from the bound mode parameter, so it must come before
    // the configuration checks.
    view->draw(context.get());
    // The module's five modes become configurations with ids 0 to 4 in order, and mode 0's first
    // band is a low shelf.
    ASSERT_EQ(view->getConfigurations().size(), 5u);
    for (int32_t id = 0; id < 5; ++id) EXPECT_EQ(view->getConfigurations()[size_t(id)]->id, id);
    EXPECT_EQ(view->getCurrentModeId(), 0);
    EXPECT_EQ(view->numActiveBands(), 4);
    EXPECT_EQ(view->bandType(0), QV_EQCurve::k_lowShelf);

    // The scripted menu picks the entry with this text; the right-button press and release inside
    // the view opens it, and the choice reaches the engine as mode value 2.
    ScriptedMenus menus("LP-BP-BP-HP");
    mouse(0, 150, 200, 3);
    mouse(2, 150, 200, 3);
    EXPECT_EQ(host->engine.getParameterValue(parameter("EQMd")->ParamID, false), 2.0f);
    EXPECT_EQ(view->bandType(0), QV_EQCurve::k_lowPass);
    EXPECT_EQ(view->bandType(3), QV_EQCurve::k_highPass);
}

TEST_F(EQEngineTest, FourBandMenuOfTheInstrumentLeavesPannedBandpassesOut)
{
    // The instrument's equaliser names five modes but ranges 0..3.
    open(EQ_AudioMan::k_codeDEZE);
    auto* view = addView<QV_View_EQView>("EQView");
    bindBands(view, 4);
    // Without a bound mode parameter the menu would carry no mode entries at all.
    ASSERT_NE(view->ports[view->modePort()].parameter, nullptr);
    ScriptedMenus menus;
    mouse(0, 150, 200, 3);
    mouse(2, 150, 200, 3);
    EXPECT_NE(menus.find("Bandpasses"), nullptr);
    EXPECT_EQ(menus.find("panned BPs"), nullptr);
    // "EQ" heads the mode list as the entry of value 0, and is the one checked.
    EXPECT_TRUE(menus.find("EQ")->checked);
}

// The voice filter's plot block is computed when the editor reads it: the
// graph's curves follow cutoff and resonance of a silent instrument.
TEST_F(EQEngineTest, DataGraphShowsTheVoiceFiltersResponse)
{
    open(EQ_AudioMan::k_codeDEZE);
    QV_Rect rect{100, 100, 169, 136};
    // Built by hand for its own 169 x 136 bounds rather than through addView.
    auto* graph = dynamic_cast<QV_View_DataGraph*>(viewMan->createControl("DataGraph", &rect));
    ASSERT_NE(graph, nullptr);
    viewMan->getRootPane()->addChildControl(graph, k_allLayers, false);
    graph->visible = true;
    graph->setEditMode(false);
    params_Info* plot = vi->findParameter("VCF1", "Plot");
    params_Info* cutoff = vi->findParameter("VCF1", "Cut");
    params_Info* resonance = vi->findParameter("VCF1", "Res");
    ASSERT_TRUE(plot && cutoff && resonance);
    // The graph reads its curves from the plot parameter alone; cutoff and resonance are set on
    // the engine directly.
    graph->connectParameterPort(QV_View_DataGraph::k_curves, plot);
    graph->colours[QV_View_DataGraph::k_value] = colour(0xffffffffu);

    std::vector<float> left(256), right(256);
    // Each call sets cutoff and resonance on the engine, renders 40 blocks so the glide settles,
    // then has the graph read the plot block and returns the y of all its points, magnitude first
    // and phase after.
    const auto curves = [&](float cut, float res) {
        host->engine.setParameter(cutoff->ParamID, cut, false);
        host->engine.setParameter(resonance->ParamID, res, false);
        // The module glides to new values over a few blocks.
        for (int block = 0; block < 40; ++block) host->renderBlock(nullptr, nullptr, left.data(), right.data(), 256);
        graph->renderTrace();
        std::vector<float> y;
        for (int32_t i = 0; i < graph->numPoints; ++i) y.push_back(graph->points[i].y);
        return y;
    };
    const std::vector<float> closed = curves(40, 0);
    ASSERT_EQ(closed.size(), 128u) << "a magnitude and a phase curve of 64 points";
    const std::vector<float> open = curves(120, 0);
    const std::vector<float> resonant = curves(120, 90);
    // y grows downwards: the magnitude at 4 kHz (point 48) is high only with
    // the filter open, and a resonant filter falls off faster beside its peak.
    EXPECT_GT(closed[48], open[48] + 50.0f);
    float lowest = 1e9f;
    // Only the first 64 points, the magnitude curve; its smallest y is its highest point.
    for (int32_t i = 0; i < 64; ++i) lowest = std::min(lowest, resonant[size_t(i)]);
    EXPECT_LT(lowest, 10.0f) << "the peak reaches the top";
    EXPECT_GT(resonant[10], open[10] + 50.0f) << "the peak makes the pass band low against it";
    // Index 64 + 40 is point 40 of the phase curve.
    EXPECT_NE(closed[64 + 40], open[64 + 40]) << "the phase curve moves too";
}
