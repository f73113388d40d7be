// The skin editor's shape view: the empty view, previews, parameter cells and
// dragging, making and picking shapes, and the shape's colour slots with the
// inspector's colour views.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editors/QV_View_ColourView.h"
#include "editors/QV_View_ShapeView.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Shape.h"
#include "support/gui/PngDump.h"
#include "support/view/WidgetFixture.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewControl_SkinEdit.h"
#include "view/QV_ViewMan.h"

namespace {

// A shape kind with no parameters at all.
class BareShape : public QV_Shape
{
public:
    explicit BareShape(QV_GuiOwner* owner) : QV_Shape(owner, 0, "bare", 1) {}
    int32_t getNumParameters() override { return 0; }
    void drawFrame(QV_Context*, const QV_Rect&, float, float, float, QV_Colour*, QV_Colour*) override {}
};

class ShapeViewTest : public qv_test::WidgetFixture
{
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        // 300 wide and 116 high: preview squares of 100.
        view = dynamic_cast<QV_View_ShapeView*>(addControl("ShapeEditView", {0, 100, 300, 116}));
        ASSERT_NE(view, nullptr);
        view->setEditMode(false);
        view->addLabel(0x17);
    }
    template <class T>
    T* addShape()
    {
        // The shape is registered with the view manager's graphics, which lets findGraphic find it
        // and the "select shape" submenu list it.
        auto* shape = new T(viewMan, 0);
        viewMan->addGraphic(shape);
        return shape;
    }
    QV_Colour* colour(const char* name, uint32_t rgba)
    {
        // Colours go through addColour so they belong to the skin and can be offered by name in
        // colour menus, as "edge" is below.
        auto* c = new QV_Colour(viewMan, name, rgba);
        viewMan->addColour(c);
        return c;
    }
    // A point 8 pixels into the parameter strip. It is the y of every press meant for a cell, or
    // for the empty view's menu.
    int32_t stripY() const { return static_cast<int32_t>(view->strip.y + 8); }

    QV_View_ShapeView* view = nullptr;
};

TEST_F(ShapeViewTest, WithoutAShapeItSaysSoAndAPressOpensTheMenu)
{
    // The context covers the view's rows 100..216, and row 158 is its vertical middle (100 + 116 /
    // 2). A pixel counts as lit when its top byte, alpha, is non-zero.
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 220}));
    context->clear();
    view->draw(context.get());
    int32_t lit = 0;
    for (int32_t x = 0; x < 300; ++x) {
        uint32_t pixel = 0;
        context->getPixel(&pixel, x, 158);
        if (pixel >> 24) ++lit;
    }
    EXPECT_GT(lit, 20) << "the text runs across the middle";

    // With no shape to edit, a press in the strip selects no cell and opens the menu exactly once.
    click(150, stripY());
    ASSERT_EQ(menus.shows, 1);
    EXPECT_EQ(view->selectedParameter, -1);
    std::vector<std::string> texts;
    for (const auto& e : menus.entries()) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"create new", "select shape", "prefer native drawing"}));
    EXPECT_EQ(menus.submenu("create new").size(), 7u);
}

TEST_F(ShapeViewTest, PreviewFactorsShrinkTheCentrePreviewAndSizeTheShape)
{
    // Listeners 1 and 2 take the preview factors. The cases fit side = 20 + 80 × factor, so 0.5
    // gives 20 + 40 = 60, and the shape takes the same width and height.
    view->editShape(addShape<QV_RoundRect>());
    const struct
    {
        float factor;
        float side;
    } cases[] = {{0.0f, 20.0f}, {0.5f, 60.0f}, {1.0f, 100.0f}};
    for (const auto& k : cases) {
        view->listenerChanged(1, &k.factor);
        view->listenerChanged(2, &k.factor);
        const QV_Rect preview = view->centrePreview();
        EXPECT_FLOAT_EQ(preview.width, k.side) << k.factor;
        EXPECT_FLOAT_EQ(preview.height, k.side) << k.factor;
        EXPECT_FLOAT_EQ(preview.x + preview.width / 2, view->centreSquare.x + 50.0f) << "stays centred";
        EXPECT_FLOAT_EQ(view->getShape()->getWidth(), k.side);
        EXPECT_FLOAT_EQ(view->getShape()->getHeight(), k.side);
    }
}

TEST_F(ShapeViewTest, PressInTheStripPicksACellAndDraggingUpRaisesItsParameter)
{
    QV_LolliRect* shape = addShape<QV_LolliRect>();
    view->editShape(shape);
    // Four parameters share the 300-pixel strip. x 160 is 160 / 75 = 2.13, which is cell 2, and x
    // 299 falls in the last cell, 3.
    ASSERT_EQ(view->parameterCount, 4);
    EXPECT_EQ(view->parameterAt(160), 2) << "75-pixel cells";
    EXPECT_EQ(view->parameterAt(299), 3);

    const float before = *shape->getParameterField(2);
    // A press on a cell only selects it, and the menu stays closed. The drag that follows changes
    // the selected parameter alone, and parameter 1 keeps its starting 0.1.
    press(160, stripY());
    EXPECT_EQ(view->selectedParameter, 2);
    EXPECT_EQ(menus.shows, 0);
    drag(160, stripY() - 10);
    release(160, stripY() - 10);
    EXPECT_NEAR(*shape->getParameterField(2), before + 0.1f, 1e-5f) << "10 up at 0.01 each";
    EXPECT_NEAR(*shape->getParameterField(1), 0.1f, 1e-6f) << "the others stay";
}

TEST_F(ShapeViewTest, AShapeWithoutParametersHasNoCells)
{
    auto* bare = new BareShape(viewMan);
    viewMan->addGraphic(bare);
    view->editShape(bare);
    // parameterAt answers -1 when there are no cells, so the press falls through to the menu. The
    // draw afterwards only has to complete with zero parameters.
    EXPECT_EQ(view->parameterAt(160), -1);
    click(160, stripY());
    EXPECT_EQ(view->selectedParameter, -1);
    EXPECT_EQ(menus.shows, 1) << "the press opens the menu instead";
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 220}));
    view->draw(context.get());
}

TEST_F(ShapeViewTest, MakesAndPicksShapesFromTheMenu)
{
    // menus.wanted names the entry the fake menu picks when the click opens it.
    menus.wanted = "Star Shape";
    click(150, 120);
    // A created shape becomes the edited one, is registered under its own name, and gives the
    // view's label its text.
    auto* made = dynamic_cast<QV_ShapeStar*>(view->getShape());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getPath(), 1);
    EXPECT_EQ(viewMan->findGraphic(made->name), made) << "one of the skin's graphics, found by name";
    EXPECT_STREQ(view->getLabelText(), made->name);

    // A second shape registered directly is picked by name from "select shape". That submenu then
    // lists exactly these two shapes.
    QV_RoundRect* other = addShape<QV_RoundRect>();
    menus.wanted = other->name;
    click(150, 120);
    EXPECT_EQ(view->getShape(), other);
    const auto listed = menus.submenu("select shape");
    EXPECT_EQ(listed.size(), 2u) << "every shape of the skin, nothing else";
}

TEST_F(ShapeViewTest, ColourSlotsFollowTheMenuTheColourViewsAndNoColour)
{
    // The two colour views carry the names that pair the first with slot 0 and the second with
    // slot 1, as the checks after the pick show.
    auto* first = dynamic_cast<QV_View_ColourView*>(addControl("ColourView", {320, 10, 30, 30}));
    auto* second = dynamic_cast<QV_View_ColourView*>(addControl("ColourView", {360, 10, 30, 30}));
    first->setName("*i*Col_Co1");
    second->setName("*i*Col_Co2");
    QV_Colour* fill = colour("fill", 0x204060ffu);
    QV_Colour* edge = colour("edge", 0xffffffffu);
    QV_RoundRect* shape = addShape<QV_RoundRect>();
    shape->setColourSlot(0, fill);
    // The second view is made to inspect edge first. The check below then shows that picking the
    // shape replaces edge with the empty slot 1.
    second->receiveMessage(nullptr, k_msgInspectColour, 0, edge);

    menus.wanted = shape->name;
    click(150, 120);
    EXPECT_EQ(first->getEditedColour(), fill) << "slot 0's colour view shows it";
    EXPECT_EQ(second->getEditedColour(), nullptr) << "slot 1 has none";

    // A pick in a colour view fills the slot it was pointed at, not the
    // shape view's own background.
    QV_Colour* background = view->getColour(0);
    second->setEditMode(false);
    menus.wanted = "edge";
    // Choosing "edge" from that colour view's menu writes the shape's slot 1. The colour 0 read
    // before the click must still be in place afterwards.
    click(370, 20, 1);
    EXPECT_EQ(shape->getColourSlot(1), edge);
    EXPECT_EQ(view->getColour(0), background);

    // "no colour" empties a slot (the first such entry is slot 0's).
    menus.wanted = "no colour";
    // Slot 1 still holds edge afterwards, so the entry clears only its own slot.
    click(150, 120);
    EXPECT_EQ(shape->getColourSlot(0), nullptr);
    EXPECT_EQ(shape->getColourSlot(1), edge);
}

TEST_F(ShapeViewTest, AShapeThatLeavesTheSkinIsDropped)
{
    QV_RoundRect* shape = addShape<QV_RoundRect>();
    view->editShape(shape);
    // The going-away message for the edited shape must drop both the shape and its parameter
    // cells, so nothing keeps pointing at the removed graphic.
    view->receiveMessage(viewMan, k_msgSkinItemGoing, 0, shape);
    EXPECT_EQ(view->getShape(), nullptr);
    EXPECT_EQ(view->parameterCount, 0);
}

TEST_F(ShapeViewTest, DrawsThreePreviewsAndTheParameterStrip)
{
    QV_Colour* fill = colour("star fill", 0xe8a040ffu);
    QV_Colour* back = colour("view back", 0x202428ffu);
    QV_ShapeStar* star = addShape<QV_ShapeStar>();
    star->setColourSlot(0, fill);
    view->editShape(star);
    // The view's colour 0 is the dark background. Listener 0 takes 0.5 and both preview factors
    // are 1, so the centre preview is the full 100-pixel square.
    view->setColour(back, 0);
    const float half = 0.5f, full = 1.0f;
    view->listenerChanged(0, &half);
    view->listenerChanged(1, &full);
    view->listenerChanged(2, &full);
    for (float scale : {1.0f, 2.0f}) {
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 220}));
        // At scale 2 the buffer is 600 × 440, and the same view point (150, 150) is read at (300,
        // 300).
        context->setScale(scale, 300 * scale, 220 * scale);
        context->clear();
        view->draw(context.get());
        qv_test::dumpContext(*context, scale == 1.0f ? "shape-view" : "shape-view@2x");
        uint32_t pixel = 0;
        context->getPixel(&pixel, static_cast<int32_t>(150 * scale), static_cast<int32_t>(150 * scale));
        // getPixel's word holds the bytes in the reverse of QV_Colour's packing. Fill 0xe8a040ff
        // reads back with 0x40a0e8 in its low 24 bits.
        EXPECT_EQ(pixel & 0xffffffu, 0x40a0e8u) << "the star fills the centre preview's middle";
    }
}

} // namespace

namespace {

// What the views edited is the skin's: saved with it and back after a reload.
TEST_F(ShapeViewTest, EditedColoursAndShapesSurviveASaveAndAReload)
{
    // The panel sits under the root view, and the colour view then edits the panel's face colour
    // object in place.
    viewMan->createRootView();
    QV_Colour* faceColour = colour("panel face", 0x000000ffu);
    QV_ViewControl* panel = addControl("Pane", {400, 10, 28, 28}, viewMan->getRootView());
    panel->setColour(faceColour, 0);
    auto* colours = dynamic_cast<QV_View_ColourView*>(addControl("ColourView", {400, 60, 40, 40}));
    colours->receiveMessage(nullptr, k_msgInspectColour, 0, faceColour);
    // Red 1 and green 0.5 turn black into orange. After the reload, green comes back as 0x7f,
    // which is 127 of 255.
    const float red = 1.0f, green = 0.5f;
    colours->listenerChanged(0, &red);
    colours->listenerChanged(1, &green);

    view->setEditMode(false);
    menus.wanted = "Rounded Rect";
    click(150, 120);
    auto* made = dynamic_cast<QV_RoundRect*>(view->getShape());
    ASSERT_NE(made, nullptr);
    made->setColourSlot(0, faceColour);
    // Cell 0 is the round rect's border parameter. Dragging 30 pixels up at 0.01 each lifts it
    // from 0.1 to 0.4.
    press(20, stripY()); // "border"
    drag(20, stripY() - 30);
    release(20, stripY() - 30);
    const std::string shapeName = made->name;
    ASSERT_NEAR(*made->getParameterField(0), 0.4f, 1e-5f);

    view->setEditMode(true);
    const std::string path = folderRoot.file("Edited.txt");
    viewMan->currentSetupPath = path;
    ASSERT_TRUE(viewMan->writeSetupFile());
    const std::string saved = qv_test::readTextFile(path);

    // The second editor gets its own root pane, named, registered and given a root view before
    // loadSetup, so the saved panel can be found under it.
    Editor* second = openEditor(pluginInfo);
    QV_ViewControl* secondRoot = second->viewMan->createControl("Pane", nullptr);
    *secondRoot->getBounds() = QV_Rect{0, 0, 690, 464};
    secondRoot->setName("rootPane");
    second->viewMan->registerControl(secondRoot, false);
    second->viewMan->createRootView();
    ASSERT_TRUE(second->viewMan->loadSetup(path.c_str(), 1, nullptr));
    QV_Colour* reloaded = second->viewMan->findColour("panel face");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->getPacked(), 0xff7f00ffu);
    auto* panelAgain = dynamic_cast<QV_ViewControl*>(secondRoot->findByName(panel->name));
    ASSERT_NE(panelAgain, nullptr) << saved;
    EXPECT_EQ(panelAgain->getColour(0), reloaded) << saved;
    auto* shapeAgain = dynamic_cast<QV_RoundRect*>(second->viewMan->findGraphic(shapeName.c_str()));
    ASSERT_NE(shapeAgain, nullptr);
    EXPECT_NEAR(*shapeAgain->getParameterField(0), 0.4f, 1e-5f);
    // The reloaded shape must point at the reloaded colour object itself, not merely at an equal
    // one.
    EXPECT_EQ(shapeAgain->getColourSlot(0), reloaded);
}

} // namespace
