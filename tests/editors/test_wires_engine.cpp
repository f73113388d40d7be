// Patch cables over a real edition: the selectors' value texts name the
// skins' "Wire@" source sockets.
#include <gtest/gtest.h>

#include <memory>

#include "EngineViewInterface.h"
#include "ViewManFixture.h"
#include "editions/EQ_AudioMan.h"
#include "editors/QV_Editors.h"
#include "editors/QV_View_Wires.h"
#include "support/EditionHost.h"

using namespace qv_test;

namespace {

// Builds a real edition's engine, a view manager over it and a root pane, then checks that a Wire
// In bound to a selector parameter finds its Wire Out through the selector's value text.
TEST(WiresEngine, ModulationSourceValueTextsNameTheSourceSockets)
{
    // Installed first, so that the control names "Pane", "Wire Out" and "Wire In" given to
    // createControl below resolve.
    QV_installAllControlTypes();
    EditionHost host(EQ_AudioMan::k_codeQVEQ);
    EngineViewInterface vi(&host.engine);
    QV_PluginInfo info = makeTestPluginInfo();
    auto viewMan = std::make_unique<TestViewMan>(&vi);
    viewMan->setPluginInfo(&info);
    viewMan->registerDefaults();
    QV_ViewControl* rootPane = viewMan->createControl("Pane", nullptr);
    ASSERT_NE(rootPane, nullptr);
    *rootPane->getBounds() = QV_Rect{0, 0, 690, 464};
    viewMan->registerControl(rootPane, false);
    rootPane->visible = true;

    const QV_Rect outBounds{10, 10, 24, 24}, inBounds{200, 200, 24, 24};
    QV_ViewControl* out = viewMan->createControl("Wire Out", &outBounds);
    rootPane->addChildControl(out, k_allLayers, false);
    // The name is set after the control joins the pane; the part after "Wire@" is what the
    // selector's value text must equal for the two to pair.
    out->setName("Wire@LFO1");
    auto* in = dynamic_cast<QV_View_WireIn*>(viewMan->createControl("Wire In", &inBounds));
    ASSERT_NE(in, nullptr);
    rootPane->addChildControl(in, k_allLayers, false);
    params_Info* selector = vi.findParameter("SVF1", "FS1");
    ASSERT_NE(selector, nullptr);
    // Port 0 ties the Wire In to the selector; hasTable then shows it took over the parameter's
    // value texts.
    in->connectParameterPort(0, selector);
    ASSERT_TRUE(in->hasTable());

    // Value 9 is the entry whose text is "LFO1", the socket named on the Wire Out above.
    const float lfo1 = 9;
    vi.setParameterFromView(selector->ParamID, &lfo1);
    EXPECT_STREQ(in->valueText(9), "LFO1");
    EXPECT_EQ(in->getSource(), out);
    // A found source puts the Wire In on a layer (index 0 or more); value 0 names no socket, so
    // the manager then reports -1.
    EXPECT_GE(viewMan->getTopLayerIndex(in), 0);
    const float none = 0;
    vi.setParameterFromView(selector->ParamID, &none);
    EXPECT_EQ(viewMan->getTopLayerIndex(in), -1);
}

} // namespace
