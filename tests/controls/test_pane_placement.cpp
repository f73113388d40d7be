// Drawing into a pane's off-screen image lands on the same window pixels as
// drawing straight into the window, wherever the pane is placed and at GUI
// scales 1 and 2: fills, frames, images at their own size, the filter
// overlay and text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PngDump.h"
#include "PngFixture.h"
#include "ViewManFixture.h"
#include "controls/QV_View_Pane.h"
#include "controls/QV_View_StandardFilter.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_BlendMode.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "support/TempFolder.h"

using namespace qv_test;

namespace {

using DrawOp = std::function<void(QV_Context*, const QV_Rect&)>;

// Draws its operation over its bounds.
class OpControl : public QV_ViewControl
{
public:
    OpControl(QV_ViewMan* vm, const QV_Rect& r, DrawOp op) : QV_ViewControl(vm, r), op(std::move(op))
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        setEditMode(false);
    }
    void draw(QV_Context* context) override { op(context, bounds); }
    DrawOp op;
};

class PanePlacement : public ViewManFixture
{
protected:
    static constexpr int32_t k_width = 100, k_height = 80;

    // The window's pixels after drawing a 40 x 30 pane at (x, y), with or
    // without its off-screen image, whose one child is made by addChild.
    std::vector<uint32_t> drawn(float x, float y, float scale, bool offscreen,
                                const std::function<void(QV_ViewControl* pane)>& addChild)
    {
        viewMan->setScale(scale);
        std::unique_ptr<QV_AGG_Context> window(
            viewMan->createOffscreenContext(QV_Rect{0, 0, k_width * scale, k_height * scale}));
        window->setScale(scale, 0, 0);
        window->setColourPacked(0xffffffffu);
        window->fillRect(QV_Rect{0, 0, float(k_width), float(k_height)});
        auto* pane = dynamic_cast<QV_View_Pane*>(addControl("Pane", QV_Rect{x, y, 40, 30}));
        EXPECT_NE(pane, nullptr);
        if (!pane) return {};
        pane->useOffscreen = offscreen ? 1 : 0;
        pane->controlFlags &= ~k_ctrlEditMode;
        addChild(pane);
        pane->drawTree(window.get(), pane->bounds, true, false, false);
        std::vector<uint32_t> pixels(size_t(window->getWidth()) * size_t(window->getHeight()));
        for (int32_t py = 0; py < window->getHeight(); ++py)
            for (int32_t px = 0; px < window->getWidth(); ++px)
                window->getPixel(&pixels[size_t(py) * size_t(window->getWidth()) + size_t(px)], px, py);
        if (offscreen)
            qv_test::dumpContext(*window, ("pane_placement_" + std::to_string(int(x)) + "_" +
                                           std::to_string(int(scale)) + "_" + currentCase)
                                              .c_str());
        pane->detach();
        delete pane;
        viewMan->setScale(1.0f);
        return pixels;
    }
    // A child drawing op over (pane + dx, pane + dy, w, h).
    std::function<void(QV_ViewControl*)> child(float dx, float dy, float w, float h, DrawOp op)
    {
        return [=, this](QV_ViewControl* pane) {
            const QV_Rect r{pane->bounds.x + dx, pane->bounds.y + dy, w, h};
            adopt(new OpControl(viewMan, r, op), pane);
        };
    }

    std::string currentCase;
    TempFolder images{"qv_pane_images_"};
};

} // namespace

TEST_F(PanePlacement, OperationsInAPaneImageLandWhereTheyWouldInTheWindow)
{
    PngSpec spec;
    spec.width = 8;
    spec.height = 8;
    const std::string png = images.path() + "/sample.png";
    ASSERT_TRUE(writePngFixture(png, spec));
    auto* image = dynamic_cast<QV_PngGraphic*>(viewMan->createGraphic(png.c_str(), "sample.png", 0));
    ASSERT_NE(image, nullptr);
    viewMan->addGraphic(image);
    ASSERT_TRUE(image->ensureLoaded());
    auto* overlay = new QV_Colour(viewMan, "overlay", 0x3080c0ffu);
    viewMan->addColour(overlay);

    struct Case
    {
        const char* name;
        std::function<void(QV_ViewControl*)> add;
        bool scaled = true; // also at GUI scale 2
        // What drawing straight into the window gives, when the operation
        // itself needs an image to work on.
        std::function<void(QV_ViewControl*)> reference = nullptr;
    };
    const Case cases[] = {
        // Inside the pane's right and bottom parts: the part an image placed
        // away from the origin used to lose.
        {"fill", child(30, 20, 8, 8,
                       [](QV_Context* c, const QV_Rect& r) {
                           c->setColourPacked(0xff2000ffu);
                           c->fillRect(r);
                       })},
        {"frame", child(2, 2, 36, 26,
                        [](QV_Context* c, const QV_Rect& r) {
                            c->setColourPacked(0x0000ffffu);
                            c->frameRect(r, 1.0f);
                        })},
        // At GUI scale 2 an image is drawn through a scaled copy: not here.
        {"image", child(28, 18, 8, 8, [image](QV_Context* c, const QV_Rect& r) { image->draw(c, r); }), false},
        {"text", child(4, 14, 34, 14,
                       [](QV_Context* c, const QV_Rect& r) {
                           c->setColourPacked(0x000000ffu);
                           c->drawText("Ag 42", r, 0, 0);
                       })},
        {"filter overlay",
         [&](QV_ViewControl* pane) {
             auto* f = dynamic_cast<QV_View_StandardFilter*>(addControl("StandardFilter", {0, 0, 4, 4}, pane));
             ASSERT_NE(f, nullptr);
             f->setEditMode(false);
             f->setColour(overlay, 0);
             f->blendMode = QV_BLEND_NORMAL;
         },
         true,
         // A filter works on an image only: the overlay covers the pane.
         child(0, 0, 40, 30,
               [](QV_Context* c, const QV_Rect& r) {
                   c->setColourPacked(0x3080c0ffu);
                   c->fillRect(r);
               })},
    };
    for (const Case& c : cases)
        for (const QV_Point at : {QV_Point{0, 0}, QV_Point{20, 20}})
            for (const float scale : {1.0f, 2.0f}) {
                if (scale != 1.0f && !c.scaled) continue;
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(at.x)) + ", scale " +
                             std::to_string(int(scale)));
                currentCase = c.name;
                const std::vector<uint32_t> direct = drawn(at.x, at.y, scale, false, c.reference ? c.reference : c.add);
                const std::vector<uint32_t> placed = drawn(at.x, at.y, scale, true, c.add);
                ASSERT_EQ(direct.size(), placed.size());
                size_t differ = 0, painted = 0;
                for (size_t i = 0; i < direct.size(); ++i) {
                    differ += direct[i] != placed[i];
                    painted += direct[i] != 0xffffffffu;
                }
                EXPECT_GT(painted, 0u) << "the operation draws something";
                EXPECT_EQ(differ, 0u) << "of " << painted << " painted pixels";
            }
}
