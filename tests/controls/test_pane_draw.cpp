// Pane drawing on small contexts: the background, the off-screen image with
// image workers and surfaces, caching, the second pass, collapsing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PngDump.h"
#include "ViewManFixture.h"
#include "controls/QV_View_Pane.h"
#include "controls/QV_View_Surface.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_BlendMode.h"
#include "render/QV_Colour.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// Packed 0xRRGGBBAA of the raw pixel.
uint32_t pixelAt(const QV_Context* context, int x, int y)
{
    uint32_t raw = 0;
    context->getPixel(&raw, x, y);
    // The raw word holds red in its low byte and alpha in its high byte, and the shifts reverse
    // the four bytes. For example, raw 0xff804020 becomes 0x204080ff: red 0x20, alpha 0xff.
    return ((raw & 0xff) << 24) | (((raw >> 8) & 0xff) << 16) | (((raw >> 16) & 0xff) << 8) | (raw >> 24);
}

// Fills its bounds with its colour; as an image worker it records the pixel
// at its centre of the context it is given before it paints.
class PaintingControl : public QV_ViewControl
{
public:
    PaintingControl(QV_ViewMan* vm, const QV_Rect& r, uint32_t rgba, int32_t flags = 0)
        : QV_ViewControl(vm, r), colour(rgba)
    {
        // The flags go to initControl; the worker test passes 0x8000 this way.
        initControl(flags, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void draw(QV_Context* context) override
    {
        contexts.push_back(context);
        // seen records the centre pixel before this control paints, that is, what earlier drawing
        // left there. Setting paints to false makes the control only look.
        seen.push_back(pixelAt(context, int(bounds.x + bounds.width / 2), int(bounds.y + bounds.height / 2)));
        if (paints) {
            context->setColourPacked(colour);
            context->fillRect(bounds);
        }
    }
    uint32_t colour;
    bool paints = true;
    std::vector<QV_Context*> contexts;
    std::vector<uint32_t> seen;
};

// Each test draws into an 80x60 window filled white, so any untouched pixel reads 0xffffffff.
class PaneDrawTest : public ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        window.reset(viewMan->createOffscreenContext(QV_Rect{0, 0, 80, 60}));
        window->setColourPacked(0xffffffffu);
        window->fillRect(QV_Rect{0, 0, 80, 60});
    }

    QV_View_Pane* addPane(const QV_Rect& r, bool offscreen)
    {
        auto* pane = dynamic_cast<QV_View_Pane*>(addControl("Pane", r));
        // useOffscreen decides whether the pane's children are drawn into an image first.
        pane->useOffscreen = offscreen ? 1 : 0;
        pane->controlFlags &= ~k_ctrlEditMode; // as a loaded skin outside the skin editor
        return pane;
    }
    PaintingControl* addPainter(QV_ViewControl* parent, const QV_Rect& r, uint32_t rgba, int32_t flags = 0)
    {
        return static_cast<PaintingControl*>(adopt(new PaintingControl(viewMan, r, rgba, flags), parent));
    }
    QV_View_Surface* addSurface(QV_ViewControl* parent, int32_t kind, int32_t mode)
    {
        auto* s = dynamic_cast<QV_View_Surface*>(addControl("Surface", {0, 0, 4, 4}, parent));
        s->compositing = kind;
        s->blendMode = mode;
        return s;
    }
    QV_Colour* colour(uint32_t rgba)
    {
        // Registered with the view manager so that the pane can draw with it.
        auto* c = new QV_Colour(viewMan, "test", rgba);
        viewMan->addColour(c);
        return c;
    }
    void drawPane(QV_View_Pane* pane) { pane->drawTree(window.get(), pane->bounds, true, false, false); }

    std::unique_ptr<QV_AGG_Context> window;
};

TEST_F(PaneDrawTest, WithoutWorkersTheImageIsBlendedOnce)
{
    QV_View_Pane* pane = addPane({10, 10, 40, 30}, true);
    PaintingControl* child = addPainter(pane, {20, 20, 10, 10}, 0xff0000ffu);
    drawPane(pane);
    // The first draw creates the image; the child draws into it once, and the image is blended
    // onto the window.
    ASSERT_NE(pane->getOffscreenContext(), nullptr);
    ASSERT_EQ(child->contexts.size(), 1u);
    EXPECT_EQ(child->contexts[0], pane->getOffscreenContext());
    EXPECT_EQ(pixelAt(window.get(), 25, 25), 0xff0000ffu);
    EXPECT_EQ(pixelAt(window.get(), 12, 12), 0xffffffffu) << "transparent parts of the image leave the window";
    EXPECT_EQ(pixelAt(window.get(), 5, 5), 0xffffffffu);
    dumpContext(*window, "pane_no_workers");
}

TEST_F(PaneDrawTest, ChildAtTheTopLeftOfAPaneAwayFromTheOriginIsInTheImage)
{
    // The image is placed over the pane's editor rectangle; its clip must
    // cover the whole image, not start again at the pane's offset.
    QV_View_Pane* pane = addPane({10, 10, 40, 30}, true);
    // The child sits exactly at the pane's top-left corner, 10,10.
    addPainter(pane, {10, 10, 6, 6}, 0x00ff00ffu);
    drawPane(pane);
    EXPECT_EQ(pixelAt(window.get(), 12, 12), 0x00ff00ffu);
    EXPECT_EQ(pixelAt(window.get(), 5, 5), 0xffffffffu);
}

TEST_F(PaneDrawTest, WorkerSeesTheImageAndLaterChildrenGoStraightToTheWindow)
{
    QV_View_Pane* pane = addPane({0, 0, 60, 40}, true);
    PaintingControl* first = addPainter(pane, {5, 5, 10, 10}, 0x00ff00ffu);
    // A worker that only looks, given 0x8000 as its flags. It is drawn into the image after first,
    // so what it sees there has to be first's green.
    PaintingControl* worker = addPainter(pane, {5, 5, 10, 10}, 0, 0x8000);
    worker->paints = false;
    // Children after the worker go straight to the window.
    PaintingControl* last = addPainter(pane, {30, 5, 10, 10}, 0x0000ffffu);
    drawPane(pane);
    ASSERT_EQ(worker->contexts.size(), 1u);
    EXPECT_EQ(worker->contexts[0], pane->getOffscreenContext());
    EXPECT_EQ(worker->seen[0], 0x00ff00ffu) << "the worker works on what the first child painted";
    EXPECT_EQ(first->contexts[0], pane->getOffscreenContext());
    ASSERT_EQ(last->contexts.size(), 1u);
    EXPECT_EQ(last->contexts[0], window.get());
    EXPECT_EQ(pixelAt(window.get(), 10, 10), 0x00ff00ffu);
    EXPECT_EQ(pixelAt(window.get(), 35, 10), 0x0000ffffu);
}

TEST_F(PaneDrawTest, CachedImageHidesChangesUntilUncachedAndEditModeDrawsDirectly)
{
    QV_View_Pane* pane = addPane({0, 0, 40, 40}, true);
    PaintingControl* child = addPainter(pane, {5, 5, 10, 10}, 0xff0000ffu);
    drawPane(pane);
    // After one draw the image is cached. A changed child colour stays hidden, with the child not
    // drawn again, until uncache.
    EXPECT_TRUE(pane->isCached());
    child->colour = 0x00ff00ffu;
    drawPane(pane);
    EXPECT_EQ(child->contexts.size(), 1u) << "not drawn again";
    EXPECT_EQ(pixelAt(window.get(), 10, 10), 0xff0000ffu);
    pane->uncache();
    drawPane(pane);
    EXPECT_EQ(pixelAt(window.get(), 10, 10), 0x00ff00ffu);

    // In edit mode the pane draws its children straight into the window and drops its cache.
    pane->setEditMode(true);
    child->colour = 0x0000ffffu;
    drawPane(pane);
    EXPECT_EQ(child->contexts.back(), window.get());
    EXPECT_FALSE(pane->isCached());
    EXPECT_EQ(pixelAt(window.get(), 10, 10), 0x0000ffffu);
}

TEST_F(PaneDrawTest, RaisedLevelDrawsOnlyInTheSecondPass)
{
    QV_View_Pane* pane = addPane({0, 0, 40, 40}, false);
    PaintingControl* child = addPainter(pane, {5, 5, 10, 10}, 0xff0000ffu);
    drawPane(pane);
    EXPECT_EQ(child->contexts.size(), 1u);
    // Level 3 takes the pane out of the normal pass and into the view manager's top layer, which
    // drawTopLayer draws; level 0 takes it out of that layer again.
    pane->setLevel(3);
    drawPane(pane);
    EXPECT_EQ(child->contexts.size(), 1u) << "not in the normal pass";
    EXPECT_GE(viewMan->getTopLayerIndex(pane), 0);
    pane->drawTopLayer(window.get(), &pane->bounds);
    EXPECT_EQ(child->contexts.size(), 2u);
    pane->setLevel(0);
    drawPane(pane);
    EXPECT_LT(viewMan->getTopLayerIndex(pane), 0);
}

TEST_F(PaneDrawTest, HighlightFillsWithoutRadiusAndStrokesWithOne)
{
    QV_View_Pane* pane = addPane({10, 10, 40, 30}, false);
    // With a highlight colour and a highlighted layer, a radius of 0 fills the pane, while a
    // radius of 6 only strokes a rounded outline.
    pane->setColour(colour(0xff8000ffu), QV_View_Pane::k_colourBackHighlight);
    pane->highlightedLayer = 1;
    pane->radius = 0;
    drawPane(pane);
    EXPECT_EQ(pixelAt(window.get(), 30, 25), 0xff8000ffu);

    window->setColourPacked(0xffffffffu);
    window->fillRect(QV_Rect{0, 0, 80, 60});
    pane->radius = 6;
    drawPane(pane);
    dumpContext(*window, "pane_highlight_outline");
    EXPECT_EQ(pixelAt(window.get(), 30, 25), 0xffffffffu) << "inside stays unfilled";
    EXPECT_EQ(pixelAt(window.get(), 30, 11), 0xff8000ffu) << "the outline along the top";
    EXPECT_NE(pixelAt(window.get(), 11, 11), 0xff8000ffu) << "the corner is curved";
}

TEST_F(PaneDrawTest, BackgroundBorderAndCollapse)
{
    QV_View_Pane* pane = addPane({10, 10, 40, 30}, false);
    pane->setColour(colour(0x204060ffu), QV_View_Pane::k_colourBackground);
    pane->setColour(colour(0x000000ffu), QV_View_Pane::k_colourBorder);
    drawPane(pane);
    EXPECT_EQ(pixelAt(window.get(), 30, 25), 0x204060ffu);
    // x 10 is the pane's left edge column, where the border lies.
    EXPECT_EQ(pixelAt(window.get(), 10, 25), 0x000000ffu);

    window->setColourPacked(0xffffffffu);
    window->fillRect(QV_Rect{0, 0, 80, 60});
    // A collapsed pane draws neither background nor border.
    pane->collapsed = 1;
    drawPane(pane);
    EXPECT_EQ(pixelAt(window.get(), 30, 25), 0xffffffffu);
    EXPECT_EQ(pixelAt(window.get(), 10, 25), 0xffffffffu);
}

TEST_F(PaneDrawTest, SurfaceKindsRouteTheFollowingChildren)
{
    QV_View_Pane* pane = addPane({0, 0, 60, 40}, true);
    addPainter(pane, {0, 0, 60, 40}, 0x808080ffu);
    // Kind 0: the rest is drawn into the image with multiply.
    addSurface(pane, QV_View_Surface::k_switchBlendMode, QV_BLEND_MULTIPLY);
    // Red drawn while multiply is switched on.
    PaintingControl* multiplied = addPainter(pane, {0, 0, 10, 10}, 0xff0000ffu);
    // Kind 1 (keep): its own image, blended with "screen".
    QV_View_Surface* buffer = addSurface(pane, QV_View_Surface::k_offscreenBuffer, QV_BLEND_SCREEN);
    PaintingControl* buffered = addPainter(pane, {20, 0, 10, 10}, 0x0000ffffu);
    // Kind 2: straight into the window.
    addSurface(pane, QV_View_Surface::k_liveDrawing, QV_BLEND_NORMAL);
    PaintingControl* live = addPainter(pane, {40, 0, 10, 10}, 0x00ff00ffu);

    drawPane(pane);
    dumpContext(*window, "pane_surfaces");
    EXPECT_EQ(multiplied->contexts[0], pane->getOffscreenContext());
    ASSERT_NE(buffer->getOffscreenContext(), nullptr);
    EXPECT_EQ(buffered->contexts[0], buffer->getOffscreenContext());
    EXPECT_EQ(live->contexts[0], window.get());
    // Fills paint straight; the switched mode is the image's compositing mode.
    EXPECT_EQ(pane->getOffscreenContext()->getBlendMode(), QV_BLEND_MULTIPLY);
    // The red fill reads pure red because fills paint straight; multiply is the mode the image is
    // composited with.
    EXPECT_EQ(pixelAt(window.get(), 5, 5), 0xff0000ffu);
    // Screen is 1 - (1 - a)(1 - b) per channel. Blue 0x0000ff over grey 0x808080 gives red and
    // green of 1 - 1 × 0.5 = 0x80, and blue of 1, so 0x8080ff.
    EXPECT_EQ(pixelAt(window.get(), 25, 5), 0x8080ffffu) << "blue screened onto grey";
    EXPECT_EQ(pixelAt(window.get(), 45, 5), 0x00ff00ffu);
    // The buffer surface marks itself done after it renders its image.
    EXPECT_TRUE(buffer->done);

    // Cached and done: the kept region image is reused, not drawn again.
    drawPane(pane);
    // The second draw reuses the kept image, so the buffered child is not drawn again, while the
    // live child draws once more.
    EXPECT_EQ(buffered->contexts.size(), 1u);
    EXPECT_EQ(live->contexts.size(), 2u) << "live children draw every time";
    EXPECT_EQ(pixelAt(window.get(), 25, 5), 0x8080ffffu);
}

TEST_F(PaneDrawTest, SurfaceImageFollowsItsParentsSize)
{
    QV_View_Pane* pane = addPane({0, 0, 60, 40}, true);
    QV_View_Surface* surface = addSurface(pane, QV_View_Surface::k_offscreenBuffer, 0);
    // Creates the surface's image up front so that its size can be checked.
    surface->addOffScreenContext();
    ASSERT_NE(surface->getOffscreenContext(), nullptr);
    pane->bounds = QV_Rect{5, 6, 30, 20};
    // After the parent's bounds change, boundsChanged resizes the image to the parent's 30x20 and
    // moves its viewport to the parent's x of 5.
    surface->boundsChanged();
    EXPECT_EQ(surface->getOffscreenContext()->getWidth(), 30);
    EXPECT_EQ(surface->getOffscreenContext()->getHeight(), 20);
    auto* image = dynamic_cast<QV_AGG_Context*>(surface->getOffscreenContext());
    ASSERT_NE(image, nullptr);
    EXPECT_FLOAT_EQ(image->getViewport().x, 5) << "placed over the parent";
}

TEST_F(PaneDrawTest, SurfaceOutsideACompositingPaneOnlyDrawsItsGraphic)
{
    QV_View_Pane* pane = addPane({0, 0, 60, 40}, false);
    QV_View_Surface* surface = addSurface(pane, QV_View_Surface::k_liveDrawing, QV_BLEND_MULTIPLY);
    PaintingControl* after = addPainter(pane, {0, 0, 10, 10}, 0xff0000ffu);
    drawPane(pane);
    // In a pane without an image the surface makes none, and later children draw straight to the
    // window.
    EXPECT_EQ(surface->getOffscreenContext(), nullptr);
    EXPECT_EQ(after->contexts[0], window.get());
    EXPECT_EQ(pixelAt(window.get(), 5, 5), 0xff0000ffu);
}

} // namespace

namespace {

// The edit-mode caption: on a plate of its own in the lower right corner
// (it reads on a light skin as on a dark one, and leaves the top, where
// skins put their captions, alone), at its own size, which it gives back.
TEST_F(PaneDrawTest, EditModeCaptionSitsOnItsPlateAndRestoresTheFontSize)
{
    // The 80x60 pane covers the whole window.
    QV_View_Pane* pane = addPane({0, 0, 80, 60}, false);
    pane->setEditMode(true);
    // The font size is set first, so the check after the draw shows that the overlay restores it.
    window->setFontSize(9.0f);
    pane->drawOverlay(window.get());
    EXPECT_FLOAT_EQ(window->getFontSize(), 9.0f);
    EXPECT_EQ(pixelAt(window.get(), 2, 2), 0xffffffffu) << "the top is left to the skin";
    // The top byte of 0xRRGGBBAA is red, so a value below 0x50 in the corner means a dark plate.
    const uint32_t plate = pixelAt(window.get(), 79, 59);
    EXPECT_LT(plate >> 24, 0x50u) << "dark plate behind the caption";
    bool lightText = false;
    // Rows 44 to 59, the bottom 16 of the window. Any pixel there with red above 0xc0 shows light
    // caption text on the plate.
    for (int x = 0; x < 80; ++x)
        for (int y = 44; y < 60; ++y) lightText = lightText || (pixelAt(window.get(), x, y) >> 24) > 0xc0;
    EXPECT_TRUE(lightText);
}

TEST_F(PaneDrawTest, EmptyPanesDrawNoChildren)
{
    // A pane of no width or height (a broken skin) shows nothing, with or
    // without its image: its children would land outside it, unclipped.
    for (const bool offscreen : {false, true}) {
        // A pane of zero size, one of zero width, and one of negative height.
        for (const QV_Rect bounds : {QV_Rect{0, 0, 0, 0}, QV_Rect{10, 10, 0, 30}, QV_Rect{10, 10, 40, -5}}) {
            SCOPED_TRACE(std::string(offscreen ? "image " : "plain ") + std::to_string(bounds.width));
            window->setColourPacked(0xffffffffu);
            window->fillRect(QV_Rect{0, 0, 80, 60});
            QV_View_Pane* pane = addPane(bounds, offscreen);
            PaintingControl* child = addPainter(pane, {20, 20, 10, 10}, 0xff0000ffu);
            drawPane(pane);
            EXPECT_TRUE(child->contexts.empty());
            EXPECT_EQ(pixelAt(window.get(), 25, 25), 0xffffffffu);
            pane->setVisible(false, k_allLayers, false);
        }
    }
}

} // namespace
