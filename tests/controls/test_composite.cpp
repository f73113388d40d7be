// The composite view on small contexts: layers of solid test controls, alpha,
// hiding, the six mask modes, the effects against the context filters called
// directly, the bump, the published graphic and its redraw message, the
// lifetime links between view and graphic, contexts and the layer cap.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "GuiLogCapture.h"
#include "PngDump.h"
#include "ViewManFixture.h"
#include "controls/QV_CompositeView.h"
#include "controls/QV_ContextPlacement.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Shape.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// Packed 0xRRGGBBAA of the raw (premultiplied) pixel.
uint32_t pixelAt(const QV_Context* context, int x, int y)
{
    uint32_t raw = 0;
    context->getPixel(&raw, x, y);
    return ((raw & 0xff) << 24) | (((raw >> 8) & 0xff) << 16) | (((raw >> 16) & 0xff) << 8) | (raw >> 24);
}

uint32_t alphaOf(uint32_t packed) { return packed & 0xff; }

// Masking scales by (m x 255 + 255) / 65536: a full mask keeps 254 of 255.
bool near(uint32_t actual, uint32_t expected)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xff), e = int((expected >> shift) & 0xff);
        if (a - e > 2 || e - a > 2) return false;
    }
    return true;
}

// Places an image over the view the way the view places its own.
void placeOver(QV_Context* image, const QV_Rect& r)
{
    qvPlaceImage(image, r);
    image->setClipRect({0, 0, float(image->getWidth()), float(image->getHeight())});
}

std::vector<uint8_t> pixelsOf(const QV_Context* c)
{
    const size_t n = static_cast<size_t>(c->getStride()) * c->getHeight() * 4;
    return std::vector<uint8_t>(c->getPixels(), c->getPixels() + n);
}

constexpr uint32_t k_red = 0xff0000ffu;
constexpr uint32_t k_blue = 0x0000ffffu;
constexpr uint32_t k_black = 0x000000ffu;

// Fills its bounds (or a smaller shape inside them) with one colour.
class SolidControl : public QV_ViewControl
{
public:
    SolidControl(QV_ViewMan* vm, const QV_Rect& r, uint32_t rgba) : QV_ViewControl(vm, r), colour(rgba)
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void draw(QV_Context* context) override
    {
        ++draws;
        context->setColourPacked(colour);
        context->fillRect(bounds);
        if (second) {
            context->setColourPacked(secondColour);
            context->fillRect(secondRect);
        }
    }
    uint32_t colour;
    bool second = false;
    uint32_t secondColour = 0;
    QV_Rect secondRect{};
    int draws = 0;
};

// Records the mouse and the messages it is sent.
class RecordingParent : public QV_ViewControl
{
public:
    RecordingParent(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        container = true;
    }
    bool mouseDown(const QV_Point&, int32_t) override
    {
        events.push_back('d');
        return takesMouse;
    }
    void mouseDrag(const QV_Point&, int32_t) override { events.push_back('m'); }
    void mouseUp(const QV_Point&, int32_t) override { events.push_back('u'); }
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        if (message == 44 || message == 35) messages.push_back({message, value, data});
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    struct Message
    {
        int32_t message;
        int32_t value;
        void* data;
    };
    bool takesMouse = true;
    std::string events;
    std::vector<Message> messages;
};

class CompositeTest : public ViewManFixture
{
protected:
    // The view sits away from the editor's origin: children draw in editor
    // coordinates and must land at the view's pixel (0, 0).
    static constexpr float X = 20, Y = 10, W = 40, H = 30;

    void SetUp() override
    {
        ViewManFixture::SetUp();
        window.reset(viewMan->createOffscreenContext(QV_Rect{0, 0, 80, 60}));
        view = dynamic_cast<QV_CompositeView*>(addControl("CompositeView", {X, Y, W, H}));
        ASSERT_NE(view, nullptr);
        view->controlFlags &= ~k_ctrlEditMode;
    }

    // A solid child at view-relative (x, y) on the layers of mask.
    SolidControl* addSolid(float x, float y, float w, float h, uint32_t rgba, int32_t mask)
    {
        auto* c = static_cast<SolidControl*>(adopt(new SolidControl(viewMan, {X + x, Y + y, w, h}, rgba), view));
        c->setLayerMask(mask);
        return c;
    }
    void setLayers(int n)
    {
        while (view->getNumLayers() < n) view->addLayer();
    }
    // Pixel of the composite at view-relative (x, y).
    uint32_t at(int x, int y) const { return pixelAt(view->getCompositeContext(), x, y); }

    std::unique_ptr<QV_AGG_Context> window;
    QV_CompositeView* view = nullptr;
};

TEST_F(CompositeTest, OneLayerShowsItsChildrenExactlyAndOnlyThroughTheLayers)
{
    SolidControl* a = addSolid(5, 5, 10, 10, k_red, 1);
    a->second = true;
    a->secondColour = 0x00ff0080u; // half-transparent green over part of it
    a->secondRect = {X + 10, Y + 8, 20, 12};
    SolidControl* off = addSolid(0, 0, 40, 30, k_blue, 2); // on a layer the view does not have

    // The reference: the child drawn straight into a context of the view's size.
    std::unique_ptr<QV_AGG_Context> reference(viewMan->createOffscreenContext(view->bounds));
    placeOver(reference.get(), view->bounds);
    a->draw(reference.get());

    view->drawTree(window.get(), QV_Rect{0, 0, 80, 60}, true, false, false);
    EXPECT_EQ(pixelsOf(view->getCompositeContext()), pixelsOf(reference.get()));
    EXPECT_EQ(pixelAt(window.get(), int(X) + 7, int(Y) + 7), k_red);
    EXPECT_EQ(pixelAt(window.get(), int(X) + 35, int(Y) + 25), 0u) << "children draw only through their layers";
    EXPECT_EQ(off->draws, 0);
    dumpContext(*view->getCompositeContext(), "composite_one_layer");
}

TEST_F(CompositeTest, DirtyAreaDecidesBetweenComposingAndTheEditorsChildren)
{
    SolidControl* stray = addSolid(-X, -Y, 4, 4, k_blue, 1); // a child lying outside the view
    SolidControl* inside = addSolid(0, 0, 6, 6, k_red, 1);
    const QV_Rect elsewhere{0, 0, 5, 5}; // touches the stray child, not the view
    view->drawTree(window.get(), elsewhere, true, false, false);
    EXPECT_EQ(stray->draws + inside->draws, 0) << "outside the dirty area, out of edit mode: nothing";

    view->controlFlags |= k_ctrlEditMode;
    view->drawTree(window.get(), elsewhere, true, false, true);
    EXPECT_EQ(stray->draws, 1) << "in edit mode the children draw themselves";
    EXPECT_EQ(pixelAt(window.get(), 1, 1), k_blue);
    EXPECT_EQ(inside->draws, 0);

    // A dirty area touching the view's corner composes: the children draw
    // into the layer only.
    view->drawTree(window.get(), QV_Rect{0, 0, X, Y}, true, false, true);
    EXPECT_EQ(stray->draws, 2);
    EXPECT_EQ(inside->draws, 1);
    EXPECT_EQ(at(1, 1), k_red);
}

TEST_F(CompositeTest, AlphaFadesOneLayerAndZeroOrHiddenRemovesIt)
{
    setLayers(2);
    addSolid(0, 0, 10, 10, k_red, 1);
    addSolid(20, 0, 10, 10, k_blue, 2);
    struct Case
    {
        int32_t alpha;
        int32_t hidden;
        uint32_t blueAlpha;
    } cases[] = {{100, 0, 255}, {50, 0, 127}, {0, 0, 0}, {100, 1, 0}};
    for (const Case& c : cases) {
        view->layers[1].alpha = c.alpha;
        view->layers[1].hidden = c.hidden;
        view->compose();
        EXPECT_EQ(at(5, 5), k_red) << "alpha " << c.alpha << " hidden " << c.hidden;
        EXPECT_NEAR(double(alphaOf(at(25, 5))), double(c.blueAlpha), 1.0) << "alpha " << c.alpha;
        EXPECT_EQ(at(25, 5) & 0xffff0000u, 0u) << "no red or green";
        EXPECT_EQ((at(25, 5) >> 8) & 0xff, alphaOf(at(25, 5))) << "premultiplied blue";
    }
}

TEST_F(CompositeTest, MaskModesOnTwoLayers)
{
    setLayers(2);
    addSolid(10, 10, 10, 10, k_red, 1); // the shape of layer 0
    addSolid(0, 0, 40, 30, k_blue, 2);  // layer 1 covers the view
    struct Case
    {
        const char* what;
        int32_t first, second;
        uint32_t inside, outside;
    } cases[] = {
        {"mask only, then masked", QV_CompositeView::k_maskOnly, QV_CompositeView::k_maskMasked, k_blue, 0},
        {"behind", QV_CompositeView::k_maskNormal, QV_CompositeView::k_maskBehind, k_red, k_blue},
        {"intersect", QV_CompositeView::k_maskNormal, QV_CompositeView::k_maskIntersect, k_blue, 0},
        {"cut out", QV_CompositeView::k_maskNormal, QV_CompositeView::k_maskCutOut, k_red, k_blue},
        {"normal", QV_CompositeView::k_maskNormal, QV_CompositeView::k_maskNormal, k_blue, k_blue},
        // The first layer has nothing below to be masked by.
        {"masked first layer", QV_CompositeView::k_maskMasked, QV_CompositeView::k_maskNormal, k_blue, k_blue},
    };
    for (const Case& c : cases) {
        view->layers[0].maskMode = c.first;
        view->layers[1].maskMode = c.second;
        view->compose();
        EXPECT_PRED2(near, at(15, 15), c.inside) << c.what;
        EXPECT_PRED2(near, at(2, 2), c.outside) << c.what;
    }
}

TEST_F(CompositeTest, ShadowLiesTenPixelsRightAndDownOnlyOutsideTheShape)
{
    addSolid(5, 5, 15, 10, k_red, 1);
    auto& layer = view->layers[0];
    layer.effectType[0] = QV_CompositeView::k_fxShadow;
    const int32_t params[4] = {0, 100, 100, 100}; // no blur, offset (1, 1), full alpha
    std::memcpy(layer.effectParam[0], params, sizeof(params));
    view->compose();
    dumpContext(*view->getCompositeContext(), "composite_shadow");

    EXPECT_EQ(at(17, 12), k_red) << "the layer lies over its own shadow";
    EXPECT_PRED2(near, at(22, 17), k_black) << "shadow beyond the shape";
    EXPECT_PRED2(near, at(29, 24), k_black) << "last pixel of the shadow";
    EXPECT_EQ(at(30, 25), 0u);
    EXPECT_EQ(at(12, 17), 0u) << "nothing left of the offset shadow";
    EXPECT_EQ(at(3, 3), 0u) << "nothing above or left of the shape";

    layer.effectParam[0][3] = 50; // alpha halves the shadow only
    view->compose();
    EXPECT_EQ(at(17, 12), k_red);
    EXPECT_NEAR(double(alphaOf(at(22, 17))), 127.0, 3.0);
}

// Each effect equals the context filter called directly on the layer with
// its parameters mapped from 0..100.
TEST_F(CompositeTest, EffectsEqualTheFiltersWithMappedParameters)
{
    SolidControl* a = addSolid(4, 4, 20, 14, 0xc04020ffu, 1);
    a->second = true;
    a->secondColour = 0x20a0e0a0u;
    a->secondRect = {X + 14, Y + 10, 22, 16};
    using Filter = void (*)(QV_Context*);
    struct Case
    {
        const char* what;
        int32_t type;
        int32_t params[4];
        Filter filter;
    } cases[] = {
        {"blur", QV_CompositeView::k_fxBlur, {40, 70, 0, 0}, [](QV_Context* c) { c->blur(0.4f, 0.7f); }},
        {"sharpen", QV_CompositeView::k_fxSharpen, {60, 0, 0, 0}, [](QV_Context* c) { c->sharpen(0.6f); }},
        {"noise", QV_CompositeView::k_fxNoise, {30, 25, 0, 0}, [](QV_Context* c) { c->addNoise(0.3f, 0.25f); }},
        {"tint", QV_CompositeView::k_fxTint, {50, 80, 90, 0}, [](QV_Context* c) { c->tint(180.0f, 0.8f); }},
        {"HSV", QV_CompositeView::k_fxHsv, {25, 30, 75, 0}, [](QV_Context* c) { c->adjustHsv(90.0f, 0.6f, 1.5f); }},
        {"values above 100 are limited",
         QV_CompositeView::k_fxBlur,
         {250, -20, 0, 0},
         [](QV_Context* c) { c->blur(1.0f, 0.0f); }},
    };
    for (const Case& c : cases) {
        auto& layer = view->layers[0];
        std::memset(layer.effectType, 0, sizeof(layer.effectType));
        layer.effectType[2] = c.type; // any slot runs
        std::memcpy(layer.effectParam[2], c.params, sizeof(c.params));
        view->compose();

        std::unique_ptr<QV_AGG_Context> expected(viewMan->createOffscreenContext(view->bounds));
        std::unique_ptr<QV_AGG_Context> layerCopy(viewMan->createOffscreenContext(view->bounds));
        placeOver(layerCopy.get(), view->bounds);
        placeOver(expected.get(), view->bounds);
        a->draw(layerCopy.get());
        c.filter(layerCopy.get());
        qvBlendImage(layerCopy.get(), expected.get(), view->bounds, 0);
        EXPECT_EQ(pixelsOf(view->getCompositeContext()), pixelsOf(expected.get())) << c.what;
    }
}

TEST_F(CompositeTest, BumpLightsTopLeftEdgesShadesBottomRightAndLeavesEdgelessLayersAlone)
{
    auto& layer = view->layers[0];
    layer.effectType[0] = QV_CompositeView::k_fxBump;
    const int32_t params[4] = {50, 30, 100, 0};
    std::memcpy(layer.effectParam[0], params, sizeof(params));

    // Empty layer, and a single pixel whose rising and falling edges cancel:
    // no edge at all, nothing changes (no division by a zero extreme).
    view->compose();
    EXPECT_EQ(pixelsOf(view->getCompositeContext()), std::vector<uint8_t>(W * H * 4, 0));
    addSolid(12, 12, 1, 1, 0x808080ffu, 1);
    view->compose();
    EXPECT_EQ(at(12, 12), 0x808080ffu);

    // A grey square: lighter inside its top-left edge, darker inside its
    // bottom-right edge, nothing outside.
    addSolid(5, 5, 20, 18, 0x808080ffu, 1);
    view->compose();
    dumpContext(*view->getCompositeContext(), "composite_bump");
    const uint32_t lit = at(6, 6), shaded = at(23, 21), outside = at(30, 27);
    EXPECT_GT(lit >> 24, 0x80u);
    EXPECT_LT(shaded >> 24, 0x80u);
    EXPECT_EQ(alphaOf(lit), 255u);
    EXPECT_EQ(alphaOf(shaded), 255u);
    EXPECT_EQ(outside, 0u);

    // Strength 0 changes nothing.
    layer.effectParam[0][2] = 0;
    view->compose();
    EXPECT_EQ(at(6, 6), 0x808080ffu);
    EXPECT_EQ(at(23, 21), 0x808080ffu);
}

TEST_F(CompositeTest, GraphicDrawsTheViewsPictureAndRedrawsFollowADraw)
{
    auto* listener = static_cast<RecordingParent*>(adopt(new RecordingParent(viewMan, {0, 0, 4, 4})));
    addSolid(0, 0, 12, 9, k_red, 1);
    std::strcpy(view->compositeGraphicName, "picture");
    view->attachCompositeGraphic();
    QV_CompositeGraphic* graphic = view->getCompositeGraphic();
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(viewMan->findGraphic("picture"), graphic);
    EXPECT_STREQ(graphic->getTypeName(), "comp");
    EXPECT_EQ(graphic->getWidth(), W);
    EXPECT_EQ(graphic->getHeight(), H);

    view->timer();
    EXPECT_TRUE(listener->messages.empty()) << "no redraw before the view was drawn";
    view->drawTree(window.get(), QV_Rect{0, 0, 80, 60}, true, false, false);
    view->timer();
    ASSERT_EQ(listener->messages.size(), 1u);
    EXPECT_EQ(listener->messages[0].message, 44);
    EXPECT_EQ(listener->messages[0].data, graphic);
    view->timer();
    EXPECT_EQ(listener->messages.size(), 1u) << "one redraw per draw";
    // The editor's timer ticks reach the view.
    view->drawTree(window.get(), QV_Rect{0, 0, 80, 60}, true, false, false);
    viewMan->updateTimerChain();
    tickIdle(3);
    EXPECT_GE(listener->messages.size(), 2u);

    std::unique_ptr<QV_AGG_Context> target(viewMan->createOffscreenContext(QV_Rect{0, 0, 50, 40}));
    graphic->drawFrame(target.get(), QV_Rect{5, 5, W, H}, 0.3f, 90.0f, 0.1f, nullptr, nullptr);
    EXPECT_EQ(pixelAt(target.get(), 5, 5), k_red);
    EXPECT_EQ(pixelAt(target.get(), 16, 13), k_red);
    EXPECT_EQ(pixelAt(target.get(), 17, 14), 0u);

    // A second attach keeps the same graphic.
    view->attachCompositeGraphic();
    EXPECT_EQ(view->getCompositeGraphic(), graphic);
}

TEST_F(CompositeTest, TextInputOnTheGraphicNameCreatesTheGraphic)
{
    view->receiveMessage(nullptr, 55, 0, nullptr);
    EXPECT_EQ(view->getCompositeGraphic(), nullptr) << "another text input";
    std::strcpy(view->compositeGraphicName, "named");
    view->receiveMessage(nullptr, 55, 0, view->compositeGraphicName);
    ASSERT_NE(view->getCompositeGraphic(), nullptr);
    EXPECT_STREQ(view->getCompositeGraphic()->getName(), "named");
}

TEST_F(CompositeTest, AGraphicShowsOneViewAndOtherKindsOfGraphicAreLeftAlone)
{
    auto* shape = new QV_RoundRect(viewMan, 0);
    viewMan->addGraphic(shape);
    shape->setName("a shape");
    std::strcpy(view->compositeGraphicName, "a shape");
    {
        GuiLogCapture log;
        view->attachCompositeGraphic();
        EXPECT_TRUE(GuiLogCapture::has("not a composite graphic"));
    }
    EXPECT_EQ(view->getCompositeGraphic(), nullptr);

    auto* other = new QV_CompositeGraphic(viewMan, 0);
    viewMan->addGraphic(other);
    other->setName("taken");
    // A graphic that shows another view moves over: that view lets go of it.
    auto* second = dynamic_cast<QV_CompositeView*>(addControl("CompositeView", {0, 0, 8, 8}));
    std::strcpy(second->compositeGraphicName, "taken");
    second->attachCompositeGraphic();
    std::strcpy(view->compositeGraphicName, "taken");
    view->attachCompositeGraphic();
    EXPECT_EQ(view->getCompositeGraphic(), other);
    EXPECT_EQ(second->getCompositeGraphic(), nullptr);
    EXPECT_EQ(other->getView(), view);
}

TEST_F(CompositeTest, ViewOrGraphicMayGoFirst)
{
    // The graphic goes first (one outside the editor's list, which deletes
    // its graphics only after the controls): the view keeps drawing and ticking.
    auto* graphic = new QV_CompositeGraphic(viewMan, 0);
    graphic->setView(view);
    view->compositeGraphic = graphic;
    view->drawTree(window.get(), QV_Rect{0, 0, 80, 60}, true, false, false);
    delete graphic;
    EXPECT_EQ(view->getCompositeGraphic(), nullptr);
    view->drawTree(window.get(), QV_Rect{0, 0, 80, 60}, true, false, false);
    view->timer();

    // The view goes first: the graphic (in the editor's list) draws nothing.
    std::strcpy(view->compositeGraphicName, "first");
    view->attachCompositeGraphic();
    graphic = view->getCompositeGraphic();
    ASSERT_NE(graphic, nullptr);
    view->detach();
    delete view;
    view = nullptr;
    EXPECT_EQ(graphic->getView(), nullptr);
    std::unique_ptr<QV_AGG_Context> target(viewMan->createOffscreenContext(QV_Rect{0, 0, 10, 10}));
    graphic->drawFrame(target.get(), QV_Rect{0, 0, 10, 10}, 0, 0, 1, nullptr, nullptr);
    EXPECT_EQ(pixelsOf(target.get()), std::vector<uint8_t>(10 * 10 * 4, 0));
}

TEST_F(CompositeTest, ContextsAreMadeOnceAndResizedOnlyOnWholePixelChanges)
{
    const int made = viewMan->offscreenContextsMade;
    QV_Context* composite = view->getCompositeContext();
    for (int i = 0; i < 3; ++i) view->compose();
    view->bounds.width = W + 0.6f;
    view->boundsChanged();
    EXPECT_EQ(composite->getWidth(), int(W));
    EXPECT_EQ(view->getCompositeGraphic(), nullptr) << "no change, no graphic";

    view->bounds.width = 52;
    view->bounds.height = 21.5f;
    view->boundsChanged();
    EXPECT_EQ(viewMan->offscreenContextsMade, made);
    EXPECT_EQ(view->getCompositeContext(), composite);
    for (QV_Context* c :
         {view->getCompositeContext(), view->getLayerContext(), view->getScratchContext(), view->getMaskContext()}) {
        EXPECT_EQ(c->getWidth(), 52);
        EXPECT_EQ(c->getHeight(), 21);
    }
    // The resize publishes the picture, under an empty name if need be.
    ASSERT_NE(view->getCompositeGraphic(), nullptr);
    EXPECT_EQ(view->getCompositeGraphic()->getWidth(), 52.0f);

    // The bump's edge map follows the larger size.
    addSolid(2, 2, 45, 15, 0x808080ffu, 1);
    view->layers[0].effectType[0] = QV_CompositeView::k_fxBump;
    view->layers[0].effectParam[0][2] = 100;
    view->compose();
    EXPECT_GE(view->bumpBufferSize, 52 * 21);
}

TEST_F(CompositeTest, MouseGoesToTheParentWhileItTakesIt)
{
    auto* parent = static_cast<RecordingParent*>(adopt(new RecordingParent(viewMan, {0, 0, 80, 60})));
    auto* inner = dynamic_cast<QV_CompositeView*>(addControl("CompositeView", {5, 5, 20, 20}, parent));
    const QV_Point p{10, 10};
    EXPECT_TRUE(inner->mouseDown(p, 0));
    inner->mouseDrag(p, 0);
    inner->mouseUp(p, 0);
    inner->mouseDrag(p, 0); // after the mouse-up
    EXPECT_EQ(parent->events, "dmu");

    parent->events.clear();
    parent->takesMouse = false;
    EXPECT_FALSE(inner->mouseDown(p, 0));
    inner->mouseDrag(p, 0);
    inner->mouseUp(p, 0);
    EXPECT_EQ(parent->events, "d");
}

TEST_F(CompositeTest, LayersChildrenAndTheLayerCap)
{
    auto* listener = static_cast<RecordingParent*>(adopt(new RecordingParent(viewMan, {0, 0, 4, 4})));
    view->setLayer(0);
    view->addLayer();
    EXPECT_EQ(view->getNumLayers(), 2);
    EXPECT_EQ(view->getCurrentLayer(), 1);
    ASSERT_FALSE(listener->messages.empty());
    EXPECT_EQ(listener->messages.back().message, 35);
    EXPECT_EQ(listener->messages.back().value, 1);

    // A child added for "every layer" goes on the current one.
    auto* child = new SolidControl(viewMan, {X, Y, 4, 4}, k_red);
    view->addChildControl(child, k_allLayers, false);
    EXPECT_EQ(child->getLayerMask(), 2);
    EXPECT_STREQ(view->getLayerName(1), "Layer 2");

    // 33 more layers: the count stops at 32 with a log line, the records hold.
    std::strcpy(view->compositeGraphicName, "after the records");
    GuiLogCapture log;
    for (int i = 0; i < 33; ++i) view->addLayer();
    EXPECT_EQ(view->getNumLayers(), QV_CompositeView::k_maxLayers);
    EXPECT_EQ(view->getCurrentLayer(), 31);
    EXPECT_STREQ(view->getLayerName(31), "Layer 32");
    EXPECT_EQ(view->layers[31].alpha, 100);
    EXPECT_STREQ(view->compositeGraphicName, "after the records");
    EXPECT_TRUE(GuiLogCapture::has("layers are in use"));
    EXPECT_EQ(view->getLayerName(32), nullptr);
    view->compose(); // every layer renders
}

TEST_F(CompositeTest, RegisteredTypeAndSetUp)
{
    // Until the first compose the picture is a grey "Hello World".
    auto* fresh = dynamic_cast<QV_CompositeView*>(addControl("CompositeView", {0, 0, 200, 60}));
    const std::vector<uint8_t> greeting = pixelsOf(fresh->getCompositeContext());
    int inked = 0;
    for (size_t i = 0; i < greeting.size(); i += 4)
        if (greeting[i + 3]) {
            ++inked;
            EXPECT_EQ(greeting[i], greeting[i + 2]) << "grey";
        }
    EXPECT_GT(inked, 50);
    dumpContext(*fresh->getCompositeContext(), "composite_hello");

    const ControlTypeInfo* type = view->getControlTypeInfo();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->typeName, "CompositeView");
    EXPECT_EQ(std::strncmp(view->getName(), "CompositeView ", 14), 0);
    EXPECT_NE(view->getColour(QV_CompositeView::k_colourText), nullptr) << "Text defaults to black";
    EXPECT_EQ(view->getNumLayers(), 1);
    EXPECT_FALSE(view->handleKeyDown('a', 0));
    EXPECT_NE(view->findPortByName("Anim"), nullptr);

    // The cone renders into the layer context.
    view->renderCone(0.2f, 0.5f);
    EXPECT_NE(pixelAt(view->getLayerContext(), int(W / 2), int(H / 2)), 0u);

    // A duplicate is a composite view of the same size with the same layers
    // (its cloned children keep their layer masks).
    view->addLayer();
    view->layers[1].alpha = 30;
    std::strcpy(view->layers[1].name, "Top");
    auto* copy = dynamic_cast<QV_CompositeView*>(view->duplicate(false, root()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->bounds.width, W);
    EXPECT_EQ(copy->getCompositeContext()->getWidth(), int(W));
    EXPECT_EQ(copy->getNumLayers(), 2);
    EXPECT_EQ(copy->layers[1].alpha, 30);
    EXPECT_STREQ(copy->layers[1].name, "Top");
}

} // namespace

namespace {

TEST_F(CompositeTest, SetupTextMakesTheViewAndItsGraphicType)
{
    const std::string text = "GRAPHIC name='published' path='0' type='comp'\n"
                             "CONTROL type='CompositeView' name='Layers' bounds='5 6 30 20' parent='root'\n";
    viewMan->parseSetupText(text.c_str(), static_cast<int32_t>(text.size()), 1);
    auto* graphic = dynamic_cast<QV_CompositeGraphic*>(viewMan->findGraphic("published"));
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->getView(), nullptr);
    auto* made = dynamic_cast<QV_CompositeView*>(root()->findByName("Layers"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getCompositeContext()->getWidth(), 30);

    // Attaching by name takes the graphic the setup text made.
    std::strcpy(made->compositeGraphicName, "published");
    made->attachCompositeGraphic();
    EXPECT_EQ(made->getCompositeGraphic(), graphic);
    EXPECT_EQ(graphic->getView(), made);
}

} // namespace
