// The skin editor's colour view: components from listeners, the hint text,
// views following a choice, gradients with the main view's field rows, and
// colours, stops and requesters that go away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editors/QV_View_ColourView.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/gui/PngDump.h"
#include "support/view/WidgetFixture.h"
#include "view/QV_ViewControl_SkinEdit.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_IEditMenus.h"

namespace {

// An inspector field that records the colour component it was bound to.
class ComponentField : public QV_ViewControl, public QV_View_IEditMenus
{
public:
    // A static factory with the creator signature; the constructor stores it as creator, so the
    // control reports how another field like it is made.
    static QV_ViewControl* make(QV_ViewMan* vm, const QV_Rect& r) { return new ComponentField(vm, r); }
    ComponentField(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r) { creator = &make; }

    // Only colour components matter to these tests, so the other edit requests of the interface
    // are accepted and ignored.
    void editValue(QV_ViewControl*, const char*, int32_t*, const char (*)[32], int32_t, int32_t) override {}
    void editText(QV_ViewControl*, char*, int32_t, const char*) override {}
    void editLayer(QV_ViewControl*, int32_t) override {}
    // Each call overwrites owner, colour and component, so the fields always show the latest
    // binding; the gradient test reads them to see which stop and which component every row field
    // was given.
    void editColourComponent(QV_ViewControl* newOwner, QV_Colour* newColour, int32_t newComponent) override
    {
        owner = newOwner;
        colour = newColour;
        component = newComponent;
    }
    // The binding is dropped only when the control going away is the one that bound this field;
    // component keeps its last value.
    void unbind(QV_ViewControl* going) override
    {
        if (owner == going) owner = nullptr, colour = nullptr;
    }

    QV_ViewControl* owner = nullptr;
    QV_Colour* colour = nullptr;
    // -1 marks a field that was never given a component.
    int32_t component = -1;
};

// A slider's stand-in: one float port that records what it is shown.
class ComponentSource : public QV_ViewControl
{
public:
    ComponentSource(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        // Declares the single port described by k_ports, so a colour view's listener can connect
        // to getPort(0).
        initControl(0, 1, k_ports, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    // Every non-null value is appended to shown before the base class handles it, so a test can
    // count what the view pushed. Calling this directly still reaches the base class, which the
    // listener test uses as the source's own edit.
    void setParameterValue(int32_t port, const void* value) override
    {
        if (value) shown.push_back(*static_cast<const float*>(value));
        QV_ViewControl::setParameterValue(port, value);
    }
    std::vector<float> shown;

private:
    // Port 0 accepts float values only.
    static constexpr int32_t k_kinds[] = {k_float};
    static constexpr QV_PortDefinition k_ports[1] = {{0, "Value", 1, k_kinds}};
};

class ColourViewTest : public qv_test::WidgetFixture
{
protected:
    // Feedback record 1 carries the colour view's hint: its text holds the packed value and its
    // tag the colour's name.
    std::string hintText() const { return viewMan->getFeedbackRecord(1)->text; }
    std::string hintTag() const { return viewMan->getFeedbackRecord(1)->tag; }
    // The cast yields nullptr if the registered type is not a colour view; edit mode is turned off
    // before any test uses the view.
    QV_View_ColourView* addView(const QV_Rect& r, QV_ViewControl* parent = nullptr)
    {
        auto* view = dynamic_cast<QV_View_ColourView*>(addControl("ColourView", r, parent));
        if (view) view->setEditMode(false);
        return view;
    }
    // The colour is added to the view manager, where menus, lookups by name and wheel stepping
    // find it.
    QV_Colour* colour(const char* name, uint32_t rgba)
    {
        auto* c = new QV_Colour(viewMan, name, rgba);
        viewMan->addColour(c);
        return c;
    }
    // Connects the view's listener k to a port of a source control, as the
    // skin editor's "Listeners" menu does.
    void attach(QV_View_ColourView* view, int32_t k, QV_ViewControl* source)
    {
        // Only port 0 of the source is used, since ComponentSource has no other.
        view->connectListener(k, source->getPort(0));
    }
    // Sends the inspect message as the skin editor does: sender is the requester (null for none),
    // index picks the behaviour (the tests use -1, 0 and 1), and c may be null.
    static void select(QV_ViewControl* view, QV_Object* sender, int32_t index, QV_Colour* c)
    {
        view->receiveMessage(sender, k_msgInspectColour, index, c);
    }
};

// Each case drives the listeners in the order r, g, b, a and reads the hint afterwards. For the
// first case green 0.5 gives 7F, so 127.5 is not rounded up; in the second, 1.5 clamps red to FF,
// -0.25 clamps green to 00 and 7.0 clamps alpha to FF. An all-zero colour prints as a bare 0.
TEST_F(ColourViewTest, ListenerComponentsEditTheColourClampedAndShowItsPackedValue)
{
    QV_View_ColourView* view = addView({100, 100, 60, 60});
    ASSERT_NE(view, nullptr);
    QV_Colour* c = colour("swatch", 0x000000ffu);
    select(view, nullptr, 0, c);
    ASSERT_EQ(view->getEditedColour(), c);

    const struct
    {
        float r, g, b, a;
        const char* hint;
    } cases[] = {
        {1.0f, 0.5f, 0.0f, 1.0f, "RGBA: FF7F00FF"},
        // Out-of-range listener values stay within the channel.
        {1.5f, -0.25f, 0.0f, 7.0f, "RGBA: FF0000FF"},
        {0.0f, 0.0f, 0.0f, 0.0f, "RGBA: 0"},
    };
    for (const auto& k : cases) {
        const float values[4] = {k.r, k.g, k.b, k.a};
        for (int32_t i = 0; i < 4; ++i) view->listenerChanged(i, &values[i]);
        EXPECT_EQ(hintText(), k.hint);
        EXPECT_EQ(hintTag(), "swatch");
        EXPECT_GE(c->red, 0.0f);
        EXPECT_LE(c->alpha, 1.0f);
    }

    // The information display reads the hint's source: a deleted view is
    // no source any more.
    EXPECT_EQ(viewMan->getFeedbackRecord(1)->source, view);
    // The view is removed in the same order the editor uses: announce, detach, delete; the hint
    // record must then stop naming it as its source.
    view->announceGoing();
    view->detach();
    delete view;
    EXPECT_EQ(viewMan->getFeedbackRecord(1)->source, nullptr);
}

// Attaching needs listener 0; the alpha listener alone is not enough. Selecting a colour then
// sends each channel to its source as byte/255, for example 0x20 gives about 0.1255, and these
// echoes must not change the colour.
TEST_F(ColourViewTest, ListenerSourcesShowTheChosenColour)
{
    QV_View_ColourView* view = addView({100, 100, 60, 60});
    auto* red = static_cast<ComponentSource*>(adopt(new ComponentSource(viewMan, {200, 100, 20, 20})));
    auto* alpha = static_cast<ComponentSource*>(adopt(new ComponentSource(viewMan, {230, 100, 20, 20})));
    attach(view, 3, alpha);
    EXPECT_FALSE(view->isAttached()) << "only the red listener attaches";
    attach(view, 0, red);
    EXPECT_TRUE(view->isAttached());
    select(view, nullptr, 0, colour("leaf", 0x20c04080u));
    ASSERT_EQ(red->shown.size(), 1u);
    EXPECT_NEAR(red->shown[0], 0x20 / 255.0f, 0.001f);
    ASSERT_EQ(alpha->shown.size(), 1u);
    EXPECT_NEAR(alpha->shown[0], 0x80 / 255.0f, 0.001f);
    EXPECT_EQ(view->getEditedColour()->getPacked(), 0x20c04080u) << "the sources' echoes edit nothing";

    // The source's own change is an edit.
    const float full = 1.0f;
    // The source's own value 1.0 turns red into FF, the top byte: 0x20c04080 becomes 0xffc04080.
    red->setParameterValue(0, &full);
    EXPECT_EQ(view->getEditedColour()->getPacked(), 0xffc04080u);
}

TEST_F(ColourViewTest, PlainClickOnAStandaloneViewMakesAttachedAndMainViewsFollow)
{
    QV_View_ColourView* standalone = addView({10, 10, 40, 40});
    QV_View_ColourView* attached = addView({60, 10, 40, 40});
    QV_View_ColourView* mainView = addView({110, 10, 40, 40});
    QV_View_ColourView* other = addView({160, 10, 40, 40});
    QV_ViewControl* knob = addControl("Knob", {300, 10, 28, 28});
    attach(attached, 0, knob);
    mainView->mainEditor = true;
    QV_Colour* c = colour("picked", 0x336699ffu);
    select(standalone, nullptr, 0, c);

    // (30, 30) lies inside the standalone view at (10, 10, 40, 40); a plain click passes its
    // colour to views that have a listener attached and to the main editor, without opening a
    // menu.
    click(30, 30);
    EXPECT_EQ(attached->getEditedColour(), c);
    EXPECT_EQ(mainView->getEditedColour(), c);
    EXPECT_EQ(other->getEditedColour(), nullptr) << "an unattached view keeps its own colour";
    EXPECT_EQ(menus.shows, 0);

    // State 1 is shift; with it the same click opens the menu instead.
    click(30, 30, 1); // shift
    EXPECT_EQ(menus.shows, 1) << "with a modifier the menu opens";
    EXPECT_NE(menus.find("create new Colour"), nullptr);
    EXPECT_NE(menus.find("Rename picked"), nullptr);
    EXPECT_NE(menus.find("picked"), nullptr) << "the skin's colours list themselves";
}

TEST_F(ColourViewTest, NewGradientGivesTheMainViewTwoRowsOfComponentFields)
{
    QV_ViewControl* pane = addControl("Pane", {300, 40, 200, 200});
    QV_View_ColourView* view = addView({456, 40, 40, 40}, pane);
    view->mainEditor = true;
    auto* model = new ComponentField(viewMan, {300, 40, 150, 16});
    model->setName("*i*ColSlider_1_1");
    adopt(model, pane);

    // The fake menu picks the entry named in menus.wanted; the click at (470, 60) lands inside the
    // view.
    menus.wanted = "create new Gradient";
    click(470, 60);
    QV_Colour* gradient = view->getEditedColour();
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->getPacked(), 0xffffffffu) << "white, opaque";
    ASSERT_EQ(gradient->getNumStops(), 2);
    EXPECT_FLOAT_EQ(gradient->getStop(1)->getLocation(), 1.0f);
    EXPECT_TRUE(gradient->getStop(1)->isStopColour());

    // Each of the two stops gets a row of five fields for components 0 to 4, shown on layer mask
    // 1. Second-row fields stack at 18-pixel steps below the view: the first at 40 + 40 = 80, the
    // fifth at 80 + 4 * 18 = 152.
    for (int32_t row = 1; row <= 2; ++row)
        for (int32_t c = 1; c <= 5; ++c) {
            const std::string fieldName = "*i*ColSlider_" + std::to_string(row) + "_" + std::to_string(c);
            auto* field = dynamic_cast<ComponentField*>(root()->findByName(fieldName.c_str()));
            ASSERT_NE(field, nullptr) << fieldName;
            EXPECT_EQ(field->owner, view);
            EXPECT_EQ(field->colour, gradient->getStop(row - 1)) << fieldName;
            EXPECT_EQ(field->component, c - 1);
            EXPECT_EQ(field->getLayerMask(), 1);
            if (row == 2) {
                EXPECT_FLOAT_EQ(field->bounds.y, 40.0f + 40.0f + (c - 1) * 18.0f) << fieldName;
            }
        }
    // The pane widens to the view's 40 plus 156 for the fields and grows to two rows of 40 plus
    // 48; the view itself doubles to 80 high.
    EXPECT_FLOAT_EQ(pane->bounds.width, 40.0f + 156.0f);
    EXPECT_FLOAT_EQ(pane->bounds.height, 2 * 40.0f + 48.0f);
    EXPECT_FLOAT_EQ(view->bounds.height, 80.0f);

    // Back to a plain colour: the second row lets go of the stop and hides.
    select(view, nullptr, 0, colour("plain", 0x808080ffu));
    // After a plain colour is chosen, a second-row field holds no stop and sits on layer mask 4.
    auto* second = dynamic_cast<ComponentField*>(root()->findByName("*i*ColSlider_2_3"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->colour, nullptr);
    EXPECT_EQ(second->getLayerMask(), 4);
}

TEST_F(ColourViewTest, SelectMessageWithoutColourClearsOnlyForIndexOne)
{
    QV_View_ColourView* view = addView({100, 100, 60, 60});
    // The label lets the test read "no colour". With a null colour, index 0 keeps what is being
    // edited and only index 1 clears it.
    view->addLabel(0x17);
    QV_Colour* c = colour("kept", 0x112233ffu);
    select(view, nullptr, 0, c);
    select(view, nullptr, 0, nullptr);
    EXPECT_EQ(view->getEditedColour(), c);
    select(view, nullptr, 1, nullptr);
    EXPECT_EQ(view->getEditedColour(), nullptr);
    EXPECT_STREQ(view->getLabelText(), "no colour");
}

TEST_F(ColourViewTest, ABroadcastPassesViewsThatFollowNothing)
{
    QV_View_ColourView* view = addView({100, 100, 60, 60});
    // Index -1 is a broadcast; a view following no colour ignores it.
    select(view, nullptr, -1, colour("ignored", 0x112233ffu));
    EXPECT_EQ(view->getEditedColour(), nullptr);
}

TEST_F(ColourViewTest, APickGoesToTheRequesterAsItsSlotColour)
{
    QV_View_ColourView* view = addView({100, 100, 60, 60});
    QV_View_ColourView* requester = addView({200, 100, 60, 60});
    colour("wanted", 0xff0000ffu);
    // The sender becomes the requester: the colour picked next from the shift-click menu is
    // written into the requester's slot 0.
    select(view, requester, 0, nullptr); // the requester's slot 0 shows no colour yet
    menus.wanted = "wanted";
    click(120, 120, 1);
    ASSERT_NE(requester->getColour(0), nullptr);
    EXPECT_STREQ(requester->getColour(0)->name, "wanted");
}

TEST_F(ColourViewTest, ColoursStopsAndRequestersThatGoAreDropped)
{
    QV_View_ColourView* view = addView({100, 100, 60, 60});
    auto* gradient = new QV_Colour(viewMan, "GRADIENT");
    auto* stop = new QV_Colour(viewMan, "stop");
    stop->setStopFlag(true);
    gradient->addChild(stop);
    viewMan->addColour(gradient);

    // A stop belongs to its gradient, so the gradient's going message makes a view editing the
    // stop drop it.
    select(view, nullptr, 0, stop);
    view->receiveMessage(viewMan, k_msgSkinItemGoing, 0, gradient);
    EXPECT_EQ(view->getEditedColour(), nullptr) << "a stop goes with its gradient";

    // A requester deleted before the pick is not answered.
    QV_ViewControl* knob = addControl("Knob", {200, 100, 28, 28});
    select(view, knob, 0, gradient);
    // The requester is deleted before the pick; the menu action still creates a colour, but no
    // answer goes to the deleted knob.
    knob->announceGoing();
    knob->detach();
    delete knob;
    menus.wanted = "create new Colour";
    click(120, 120, 1);
    EXPECT_NE(view->getEditedColour(), nullptr);
}

// +1 steps to the next colour in the manager's list, -1 to the previous one. Only a standalone
// view steps, and the main editor follows it.
TEST_F(ColourViewTest, TheWheelStepsThroughTheSkinsColoursOnAStandaloneViewOnly)
{
    QV_View_ColourView* standalone = addView({10, 10, 40, 40});
    QV_View_ColourView* mainView = addView({60, 10, 40, 40});
    mainView->mainEditor = true;
    QV_Colour* a = colour("wheel a", 0x111111ffu);
    QV_Colour* b = colour("wheel b", 0x222222ffu);
    select(standalone, nullptr, 0, a);
    standalone->mouseWheel(1, 0);
    EXPECT_EQ(standalone->getEditedColour(), b);
    EXPECT_EQ(mainView->getEditedColour(), b) << "the main view follows the step";
    standalone->mouseWheel(-1, 0);
    EXPECT_EQ(standalone->getEditedColour(), a);
    mainView->mouseWheel(1, 0);
    EXPECT_EQ(mainView->getEditedColour(), a) << "the main view's wheel does nothing";

    // Past either end of the list the view edits no colour; the next turn
    // comes back in from that end.
    QV_Colour* first = viewMan->coloursHead;
    standalone->addLabel(0x17);
    standalone->mouseWheel(1, 0);
    ASSERT_EQ(standalone->getEditedColour(), b) << "the last colour";
    // Past the end the view edits nothing and its label reads "no colour"; a step back comes in
    // from that end, and likewise before the first colour.
    standalone->mouseWheel(1, 0);
    EXPECT_EQ(standalone->getEditedColour(), nullptr);
    EXPECT_STREQ(standalone->getLabelText(), "no colour");
    standalone->mouseWheel(-1, 0);
    EXPECT_EQ(standalone->getEditedColour(), b);
    select(standalone, nullptr, 0, first);
    standalone->mouseWheel(-1, 0);
    EXPECT_EQ(standalone->getEditedColour(), nullptr);
    standalone->mouseWheel(1, 0);
    EXPECT_EQ(standalone->getEditedColour(), first);
}

TEST_F(ColourViewTest, RenamingKeepsNamesUnique)
{
    QV_View_ColourView* view = addView({100, 100, 60, 60});
    QV_Colour* c = colour("old name", 0x123456ffu);
    colour("taken", 0x654321ffu);
    select(view, nullptr, 0, c);
    // The Rename entry is named after the current name, so it is rebuilt each round. Typing
    // "taken" must never make c the colour found by that name, and the last typed name is the one
    // that stays.
    for (const char* typed : {"taken", "", "new name"}) {
        menus.wanted = "Rename " + std::string(c->name);
        click(120, 120, 1);
        dialogs.type(typed);
    }
    EXPECT_STREQ(c->name, "new name");
    EXPECT_EQ(viewMan->findColour("taken") == c, false);
}

TEST_F(ColourViewTest, TheEditModeMenuTogglesMainEditor)
{
    QV_View_ColourView* view = addView({100, 100, 60, 60});
    menus.wanted = "MainEditor";
    // The edit-mode menu offers MainEditor as a toggle, so picking it twice turns the flag back
    // off.
    view->createMenu({110, 110}, true);
    EXPECT_TRUE(view->mainEditor);
    view->createMenu({110, 110}, true);
    EXPECT_FALSE(view->mainEditor);
}

TEST_F(ColourViewTest, SetupTextKeepsTheColourAndTheMainFlag)
{
    QV_View_ColourView* view = addView({100, 100, 60, 60});
    colour("stored", 0x445566ffu);
    // Any value sets MainEditor, which the setup text stores as YES; an editColour naming no
    // colour leaves the view editing none.
    view->setProperty("editColour", 0, "stored");
    view->setProperty("MainEditor", 0, "anything");
    const std::string text = setupTextOf(view);
    EXPECT_NE(text.find("name='editColour' id='0' value='stored'"), std::string::npos) << text;
    EXPECT_NE(text.find("name='MainEditor' id='0' value='YES'"), std::string::npos) << text;
    view->setProperty("editColour", 0, "no such colour");
    EXPECT_EQ(view->getEditedColour(), nullptr);
}

TEST_F(ColourViewTest, DrawsTheColourOverACheckerboard)
{
    QV_View_ColourView* view = addView({0, 0, 40, 40});
    select(view, nullptr, 0, colour("half red", 0xff000080u));
    // The view is drawn at scales 1 and 2, and sample points scale with the context: (30, 10)
    // falls on a dark checker cell and (10, 10) on a light one. Alpha 0x80 is about one half, so
    // half red over black gives red near 128, and over white gives green near 127 with red full.
    for (float scale : {1.0f, 2.0f}) {
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 40, 40}));
        context->setScale(scale, 40 * scale, 40 * scale);
        context->clear();
        view->draw(context.get());
        qv_test::dumpContext(*context, scale == 1.0f ? "colour-view" : "colour-view@2x");
        uint32_t dark = 0, light = 0;
        context->getPixel(&dark, static_cast<int32_t>(30 * scale), static_cast<int32_t>(10 * scale));
        context->getPixel(&light, static_cast<int32_t>(10 * scale), static_cast<int32_t>(10 * scale));
        // Half red over black, and over white (bytes red, green, blue).
        EXPECT_NEAR(static_cast<int>(dark & 0xff), 128, 3);
        EXPECT_EQ((dark >> 8) & 0xff, 0u);
        EXPECT_EQ(light & 0xff, 0xffu);
        EXPECT_NEAR(static_cast<int>((light >> 8) & 0xff), 127, 3);
    }
}

} // namespace
