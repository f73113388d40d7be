// The composite view in the skin editor: its PROPERTY lines written and read
// back, its context menu with the rename and graphic text inputs, and the
// inspector rows bound to its layer records (and released when it goes).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeEditMenus.h"
#include "GuiLogCapture.h"
#include "TypingDialogs.h"
#include "ViewManFixture.h"
#include "controls/QV_CompositeView.h"
#include "platform/window/QV_DialogProvider.h"
#include "ScriptedMenus.h"

using namespace qv_test;

namespace {

using Layer = QV_CompositeView::LayerRecord;

// Writes the control's setup text into a POSIX memory stream, copies it into a string and returns
// it, so tests can compare saved text without touching a file.
std::string setupTextOf(QV_ViewControl* control)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    control->writeSetupText(file);
    // The stream fills buffer and size only when it is flushed or closed, so it must be closed
    // before either is read.
    std::fclose(file);
    std::string text(buffer, size);
    // The buffer that open_memstream allocates belongs to the caller and is released with free.
    std::free(buffer);
    return text;
}

// The view's own PROPERTY lines (not its colour and graphic slots).
std::vector<std::string> compositeLines(QV_ViewControl* control)
{
    // Splits the setup text on newlines and keeps only the lines that start with PROPERTY and do
    // not carry the colour or graphic slots; for "PROPERTY a\nCONTROL b\n" only "PROPERTY a" is
    // kept.
    std::vector<std::string> lines;
    const std::string text = setupTextOf(control);
    size_t start = 0;
    // The bound is <= so that a last line without a newline is still read; when the text ends in a
    // newline, the final pass reads an empty line, which fails the PROPERTY test and is dropped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // rfind starting at position 0 can only match at the very start, so this is a starts-with
        // test.
        if (line.rfind("PROPERTY", 0) == 0 && line.find("name='colours'") == std::string::npos &&
            line.find("name='graphics'") == std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Fixture for the editor-side tests: each test gets named composite views and a log capture that
// lives as long as the test, which log.has and log.clear read.
class CompositeEditTest : public ViewManFixture
{
protected:
    QV_CompositeView* makeView(const char* viewName, QV_ViewControl* parent = nullptr)
    {
        // The view covers x 300..340 and y 20..50; the menu test clicks at (310, 30), which falls
        // inside it.
        auto* view =
            static_cast<QV_CompositeView*>(adopt(QV_CompositeView::create(viewMan, {300, 20, 40, 30}), parent));
        view->setName(viewName);
        return view;
    }
    // Sets one effect slot's type and its first params.size() parameters; the remaining parameters
    // keep their old values, and an empty list sets only the type.
    void setEffect(Layer& layer, int32_t slot, int32_t type, std::vector<int32_t> params)
    {
        layer.effectType[slot] = type;
        for (size_t p = 0; p < params.size(); ++p) layer.effectParam[slot][p] = params[p];
    }
    GuiLogCapture log;
};

} // namespace

// ---------------------------------------------------------------------------
// PROPERTY lines
// ---------------------------------------------------------------------------

TEST_F(CompositeEditTest, LayersWithEffectsAndFlagsReadBackToTheSameLines)
{
    QV_CompositeView* written = makeView("Comp");
    // The layer count is set directly instead of through addLayer, so each of the three records is
    // filled by hand below.
    written->numLayers = 3;
    Layer* l = written->layers;
    std::strcpy(l[0].name, "Base");
    std::strcpy(l[1].name, "Glow");
    std::strcpy(l[2].name, "Cut");
    l[0].blendMode = 3; // screen
    setEffect(l[0], 0, QV_CompositeView::k_fxShadow, {10, 20, 30, 40});
    setEffect(l[0], 2, QV_CompositeView::k_fxBump, {100, 0, 55, 7}); // a 0 parameter and one past the effect's count
    l[1].maskMode = QV_CompositeView::k_maskOnly;
    l[1].rayDepth = 4;
    l[1].oversampling = 2;
    l[1].enable[0] = l[1].enable[5] = 1;
    l[2].blendMode = 10; // the last name of the table
    l[2].maskMode = QV_CompositeView::k_maskCutOut;
    setEffect(l[2], 3, QV_CompositeView::k_fxHsv, {1, 2, 3, 4});
    l[2].enable[1] = 1;
    l[1].alpha = 40; // alpha and eye survive a save as well
    l[2].hidden = 1;
    // The full text is kept so it can be parsed again; the filtered lines are what the round trip
    // is compared on.
    const std::string text = setupTextOf(written);
    const std::vector<std::string> lines = compositeLines(written);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "PROPERTY control='Comp' name='layer' id='0' value='Base'");
    EXPECT_NE(text.find("name='MaskMode' id='1' value='mask only'"), std::string::npos);
    EXPECT_NE(text.find("name='FX_2_type' id='0' value='bump'"), std::string::npos);
    EXPECT_NE(text.find("name='FX_2_param_2' id='0' value='0'"), std::string::npos);
    EXPECT_NE(text.find("name='enable_cast_object_shadow' id='1' value='YES'"), std::string::npos);

    // The same text read into a fresh editor tree.
    written->setName("Old");
    // The written view was just renamed to Old, so findByName("Comp") can only return the control
    // this parse creates, which the ASSERT_NE below confirms.
    viewMan->parseSetupText(text.c_str(), int32_t(text.size()), 1);
    auto* read = dynamic_cast<QV_CompositeView*>(root()->findByName("Comp"));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read, written);
    EXPECT_EQ(read->numLayers, 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(read->layers[i].name, l[i].name) << i;
        EXPECT_EQ(std::memcmp(read->layers[i].effectType, l[i].effectType, sizeof l[i].effectType), 0) << i;
        EXPECT_EQ(std::memcmp(read->layers[i].effectParam, l[i].effectParam, sizeof l[i].effectParam), 0) << i;
        EXPECT_EQ(std::memcmp(read->layers[i].enable, l[i].enable, sizeof l[i].enable), 0) << i;
        EXPECT_EQ(read->layers[i].alpha, l[i].alpha) << i;
        EXPECT_EQ(read->layers[i].hidden, l[i].hidden) << i;
    }
    // Writing the read view must give back the very same PROPERTY lines, so anything lost or
    // changed on reading shows up here.
    EXPECT_EQ(compositeLines(read), lines);
}

TEST_F(CompositeEditTest, PlainLayerWritesOnlyItsLayerLineAndTheGraphicLineAttaches)
{
    QV_CompositeView* view = makeView("Plain");
    // A fresh view with one default layer writes just the line for its layer name and no effect,
    // mask or flag lines.
    EXPECT_EQ(compositeLines(view),
              std::vector<std::string>{"PROPERTY control='Plain' name='layer' id='0' value='Layer 1'"});

    // Setting this property alone is enough to create the graphic, register it under the given
    // name and link it to the view in both directions.
    view->setProperty("CompositeGraphic", 0, "Dial");
    QV_CompositeGraphic* graphic = view->getCompositeGraphic();
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(viewMan->findGraphic("Dial"), graphic);
    EXPECT_EQ(graphic->getView(), view);
    EXPECT_EQ(compositeLines(view).back(), "PROPERTY control='Plain' name='CompositeGraphic' id='0' value='Dial'");
}

// Each case sets one property by name, id and value on a fresh view and then checks the record it
// should touch; ids pick the layer, "FX_n" numbers are slot indices from 0, and "param_n" numbers
// count from 1, so FX_3_param_4 lands in effectParam[3][3].
TEST_F(CompositeEditTest, PropertyLinesSetTheRecordTheyName)
{
    struct Case
    {
        const char* property;
        int32_t id;
        const char* value;
        std::function<void(QV_CompositeView&)> check;
    };
    // Every case starts from two layers, layer 0 blending with "screen".
    const Case cases[] = {
        {"layer", 5, "Top",
         [](QV_CompositeView& v) {
             // Naming layer 5 grows the count to id + 1, which is 6; naming layer 1 of two leaves
             // the count alone.
             EXPECT_EQ(v.numLayers, 6);
             EXPECT_STREQ(v.layers[5].name, "Top");
         }},
        {"layer", 1, "Second", [](QV_CompositeView& v) { EXPECT_EQ(v.numLayers, 2); }},
        {"BlendMode", 0, "selected", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[0].blendMode, 3); }},
        {"BlendMode", 0, "sparkle", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[0].blendMode, 3); }},
        {"BlendMode", 0, "difference", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[0].blendMode, 9); }},
        {"MaskMode", 1, "cut out", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[1].maskMode, 5); }},
        {"enable_diffuse", 1, "NO", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[1].enable[1], 1); }},
        {"rayDepth", 0, "-3", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[0].rayDepth, 0); }},
        {"oversampling", 0, "4", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[0].oversampling, 4); }},
        {"FX_3_type", 1, "noise", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[1].effectType[3], 4); }},
        {"FX_3_param_4", 1, "77", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[1].effectParam[3][3], 77); }},
        {"FX_0_type", 0, "none", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[0].effectType[0], 2); }},
        {"FX_4_type", 0, "blur", [](QV_CompositeView& v) { EXPECT_EQ(v.layers[0].effectType[0], 2); }},
    };
    // Every case works on its own new view, owned here and never adopted into the tree, so no case
    // can see another case's changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.id) + " " + c.value);
        std::unique_ptr<QV_ViewControl> made(QV_CompositeView::create(viewMan, {0, 0, 20, 20}));
        auto& view = static_cast<QV_CompositeView&>(*made);
        view.numLayers = 2;
        view.layers[0].blendMode = 3;
        view.layers[0].effectType[0] = 2;
        view.setProperty(c.property, c.id, c.value);
        c.check(view);
    }
}

TEST_F(CompositeEditTest, OutsideIdsAndLongNamesStayInsideTheRecords)
{
    std::unique_ptr<QV_ViewControl> made(QV_CompositeView::create(viewMan, {0, 0, 20, 20}));
    auto& view = static_cast<QV_CompositeView&>(*made);
    view.numLayers = 2;
    // Takes a snapshot of all k_maxLayers records, including the unused ones, so that any write
    // outside the range is caught by the memcmp below.
    std::vector<Layer> before(view.layers, view.layers + QV_CompositeView::k_maxLayers);
    for (int32_t id : {40, 32, -1})
        for (const char* property : {"layer", "BlendMode", "FX_0_param_1", "enable_opacity", "rayDepth"})
            view.setProperty(property, id, property[0] == 'l' ? "Far" : "multiply");
    EXPECT_EQ(std::memcmp(before.data(), view.layers, sizeof view.layers), 0);
    EXPECT_EQ(view.numLayers, 2);
    // Only the message for id 40 is checked; the messages for 32 and -1 are not looked at.
    EXPECT_TRUE(log.has("layer id 40 ignored"));

    // The last record's name is followed by the graphic's name: a name of
    // 50 characters must stop at 31 in both.
    const std::string fifty(50, 'n');
    // Id 31 is the last record, so the count grows to 32; the 50-character name is cut to 31
    // characters, which leaves room for the terminator in the 32-byte field.
    view.setProperty("layer", 31, fifty.c_str());
    EXPECT_EQ(view.numLayers, 32);
    EXPECT_EQ(std::string(view.layers[31].name), fifty.substr(0, 31));
    // The graphic name is still empty, so the long layer name did not run on into the field that
    // follows it.
    EXPECT_STREQ(view.compositeGraphicName, "");
    const std::string graphicName(50, 'g');
    view.setProperty("CompositeGraphic", 0, graphicName.c_str());
    EXPECT_EQ(std::string(view.compositeGraphicName), graphicName.substr(0, 31));
    // The graphic that gets created carries the same 31-character name.
    ASSERT_NE(view.getCompositeGraphic(), nullptr);
    EXPECT_EQ(std::string(view.getCompositeGraphic()->getName()), graphicName.substr(0, 31));
}

// ---------------------------------------------------------------------------
// Context menu
// ---------------------------------------------------------------------------


TEST_F(CompositeEditTest, MenuRenamesTheCurrentLayerTogglesTheShadowAndCreatesTheGraphic)
{
    QV_CompositeView* view = makeView("Comp");
    view->addLayer(); // the second layer is current
    // ScriptedMenus picks the entry whose text equals wanted, and TypingDialogs answers the text
    // input that the picked entry opens.
    qv_test::ScriptedMenus menu;
    TypingDialogs dialogs;
    const QV_Point at{310, 30};

    // The rename entry includes the current layer's name, so this picks the second layer, the one
    // addLayer made current.
    menu.wanted = "rename Layer 2";
    view->createMenu(at, true);
    ASSERT_FALSE(menu.entries().empty());
    EXPECT_EQ(menu.entries().front().text, "Comp");
    ASSERT_NE(menu.find("hasShadow"), nullptr);
    EXPECT_FALSE(menu.find("hasShadow")->checked);
    EXPECT_NE(menu.find("add Composite Graphic"), nullptr);
    // Typing completes the pending rename, and only the current record takes the new name.
    dialogs.type("Glow");
    EXPECT_STREQ(view->layers[1].name, "Glow");
    EXPECT_STREQ(view->layers[0].name, "Layer 1");

    menu.wanted = "hasShadow";
    view->createMenu(at, true);
    EXPECT_TRUE(view->shadow);
    // An empty wanted opens the menu without picking anything, so its checkmarks and entry texts
    // can be read.
    menu.wanted = "";
    view->createMenu(at, true);
    EXPECT_TRUE(menu.find("hasShadow")->checked);
    EXPECT_NE(menu.find("rename Glow"), nullptr);
    EXPECT_EQ(view->getCompositeGraphic(), nullptr);

    menu.wanted = "add Composite Graphic";
    view->createMenu(at, true);
    EXPECT_EQ(view->getCompositeGraphic(), nullptr); // not before the input completes
    dialogs.type("Knobs");
    ASSERT_NE(view->getCompositeGraphic(), nullptr);
    EXPECT_EQ(viewMan->findGraphic("Knobs"), view->getCompositeGraphic());
    menu.wanted = "";
    view->createMenu(at, true);
    // Once the view has a graphic, the menu no longer offers to add one.
    EXPECT_EQ(menu.find("add Composite Graphic"), nullptr);
}

// ---------------------------------------------------------------------------
// Inspector
// ---------------------------------------------------------------------------

namespace {

// A plain container, clonable with its children.
class TestRow : public QV_ViewControl
{
public:
    // Creator function that lets the clone path build another TestRow.
    static QV_ViewControl* make(QV_ViewMan* vm, const QV_Rect& r) { return new TestRow(vm, r); }
    TestRow(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        // The creator and the container flag together let the view clone this row along with its
        // child widgets.
        creator = &make;
        container = true;
    }
};

// The skin editor's inspector as far as the view uses it: the rack, the
// first layer row with its selector and eye, the current layer's rows and
// the first effect row with its first label and parameter line (spacing 15).
class CompositeInspectorTest : public CompositeEditTest
{
protected:
    void SetUp() override
    {
        CompositeEditTest::SetUp();
        rack = static_cast<FakeRack*>(named(new FakeRack(viewMan, {0, 0, 100, 100}), "*i*Comp_LayerRack"));
        QV_ViewControl* row = named(new TestRow(viewMan, {0, 110, 100, 14}), "*i*CompLayer_Pane1");
        named(new FakeEditMenus(viewMan, {0, 110, 60, 12}), "*i*Comp_LayerSelector1", row);
        named(new FakeEditMenus(viewMan, {60, 110, 12, 12}), "*i*CompLayer_Eye1", row);
        for (const char* rowName : {"*i*CompLayerName", "*i*CompLayerBlend", "*i*CompLayerAlpha", "*i*CompLayerMask"})
            named(new FakeEditMenus(viewMan, {0, 130, 60, 12}), rowName);
        fxPane = named(new TestRow(viewMan, {100, 90, 150, 40}), "FXPane");
        named(new FakeEditMenus(viewMan, {100, 100, 60, 12}), "*i*CompFX1", fxPane);
        named(addControl("Label", {100, 115, 40, 12}, fxPane), "*Label_FX1_1");
        named(new FakeEditMenus(viewMan, {140, 115, 60, 12}), "*i*CompFX1_P1", fxPane);
    }
    // Adopts the control only when it has no parent yet, since addControl has already placed the
    // Label controls inside the FX pane.
    QV_ViewControl* named(QV_ViewControl* c, const char* controlName, QV_ViewControl* parent = nullptr)
    {
        if (c->getParentControl() == nullptr) adopt(c, parent);
        c->setName(controlName);
        return c;
    }
    QV_ViewControl* find(const std::string& controlName)
    {
        return dynamic_cast<QV_ViewControl*>(root()->findByName(controlName.c_str()));
    }
    FakeEditMenus* widget(const std::string& controlName) { return dynamic_cast<FakeEditMenus*>(find(controlName)); }

    FakeRack* rack = nullptr;
    QV_ViewControl* fxPane = nullptr;
};

} // namespace

TEST_F(CompositeInspectorTest, LayerRowsAreClonedNamedAndBoundToTheirRecords)
{
    QV_CompositeView* view = makeView("Comp");
    view->numLayers = 3;
    view->currentLayer = 1;
    view->updateInspector();

    // The rack shows one entry for each of the 32 possible layers, with value 1 for the three
    // layers in use and 0 for the rest.
    ASSERT_EQ(rack->shown.size(), 32u);
    for (int32_t k = 0; k < 32; ++k) {
        EXPECT_EQ(rack->shown[size_t(k)].value, k < 3 ? 1 : 0) << k;
        EXPECT_EQ(rack->shown[size_t(k)].layer, "Rack " + std::to_string(k + 1)) << k;
    }
    for (int32_t k = 0; k < 3; ++k) {
        const std::string n = std::to_string(k + 1);
        SCOPED_TRACE("layer row " + n);
        QV_ViewControl* row = find("*i*CompLayer_Pane" + n);
        ASSERT_NE(row, nullptr);
        // Rows 2 and 3 are clones of the first row: they go on layer 1, keep no prototype link and
        // have their first child renamed with the row's number; row 1 is the original built in
        // SetUp.
        if (k > 0) {
            EXPECT_EQ(row->getLayerMask(), 1);
            EXPECT_EQ(row->getPrototype(), nullptr);
            EXPECT_STREQ(row->getFirstChildControl()->getName(), ("*i*Comp_LayerSelector" + n).c_str());
        }
        FakeEditMenus* selector = widget("*i*Comp_LayerSelector" + n);
        ASSERT_NE(selector, nullptr);
        EXPECT_EQ(selector->binding.kind, FakeEditMenus::Kind::layer);
        EXPECT_EQ(selector->binding.owner, view);
        EXPECT_EQ(selector->binding.layer, k);
        FakeEditMenus* eye = widget("*i*CompLayer_Eye" + n);
        ASSERT_NE(eye, nullptr);
        EXPECT_EQ(eye->binding.value, &view->layers[k].hidden);
        EXPECT_EQ(eye->binding.title, "");
        // The eye edits the record's hidden field directly, through two choices shown as * and -.
        EXPECT_EQ(eye->choiceNames(), (std::vector<std::string>{"*", "-"}));
    }
    EXPECT_EQ(find("*i*CompLayer_Pane4"), nullptr);

    // The current layer's rows write into that layer only.
    FakeEditMenus* nameRow = widget("*i*CompLayerName");
    // The name row writes straight into the current layer's 32-byte name buffer.
    EXPECT_EQ(nameRow->binding.text, view->layers[1].name);
    EXPECT_EQ(nameRow->binding.length, 32);
    FakeEditMenus* blend = widget("*i*CompLayerBlend");
    EXPECT_EQ(blend->binding.title, "TransferMode");
    EXPECT_EQ(blend->choiceNames().size(), 10u);
    EXPECT_EQ(blend->choiceNames().back(), "difference");
    FakeEditMenus* mask = widget("*i*CompLayerMask");
    EXPECT_EQ(mask->binding.title, "Mask");
    EXPECT_EQ(mask->choiceNames().back(), "cut out");
    FakeEditMenus* alpha = widget("*i*CompLayerAlpha");
    EXPECT_EQ(alpha->binding.title, "Alpha");
    EXPECT_EQ(alpha->binding.choices, nullptr);
    // A simulated user edit of the alpha row changes layer 1, the current layer, and leaves layer
    // 0 at its default of 100.
    ASSERT_TRUE(alpha->userSets(40));
    EXPECT_EQ(view->layers[1].alpha, 40);
    EXPECT_EQ(view->layers[0].alpha, 100);
}

TEST_F(CompositeInspectorTest, EffectRowsAndParameterLinesArePlacedUnderEachOther)
{
    QV_CompositeView* view = makeView("Comp");
    Layer& layer = view->layers[0];
    setEffect(layer, 0, QV_CompositeView::k_fxBlur, {});
    setEffect(layer, 2, QV_CompositeView::k_fxShadow, {});
    setEffect(layer, 3, QV_CompositeView::k_fxSharpen, {});
    view->updateInspector();

    // Lines 15 apart from y 100: FX1, its 2 parameters, FX2, FX3, its 4, FX4, its 1.
    struct Expected
    {
        const char* row;
        float y;
    };
    const Expected rows[] = {{"*i*CompFX1", 100}, {"*i*CompFX2", 145}, {"*i*CompFX3", 160}, {"*i*CompFX4", 235}};
    for (int32_t slot = 0; slot < 4; ++slot) {
        FakeEditMenus* row = widget(rows[slot].row);
        ASSERT_NE(row, nullptr) << rows[slot].row;
        EXPECT_FLOAT_EQ(row->bounds.y, rows[slot].y) << rows[slot].row;
        EXPECT_EQ(row->binding.value, &layer.effectType[slot]);
        EXPECT_EQ(row->binding.title, "FX");
        EXPECT_EQ(row->choiceNames().size(), 8u);
        EXPECT_EQ(row->getLayerMask(), 1);
    }
    const Expected params[] = {{"*i*CompFX1_P1", 115},
                               {"*i*CompFX1_P2", 130},
                               {"*i*CompFX3_P1", 175},
                               {"*i*CompFX3_P4", 220},
                               {"*i*CompFX4_P1", 250}};
    for (const Expected& p : params) {
        FakeEditMenus* param = widget(p.row);
        ASSERT_NE(param, nullptr) << p.row;
        EXPECT_FLOAT_EQ(param->bounds.y, p.y) << p.row;
        EXPECT_EQ(param->binding.title, "FXP1");
        EXPECT_EQ(param->binding.maximum, 100);
    }
    // Row and line numbers in widget names count from 1, while slot and parameter indices count
    // from 0.
    EXPECT_EQ(widget("*i*CompFX3_P2")->binding.value, &layer.effectParam[2][1]);
    auto labelText = [&](const char* labelName) { return std::string(find(labelName)->getLabelText()); };
    // The labels carry the effect's own parameter names, here blur's second parameter and shadow's
    // fourth.
    EXPECT_EQ(labelText("*Label_FX1_2"), "direction");
    EXPECT_EQ(labelText("*Label_FX3_4"), "alpha");
    EXPECT_FLOAT_EQ(find("*Label_FX3_4")->bounds.y, 220.0f);
    // No lines are made beyond an effect's parameter count, and an empty slot gets no labels at
    // all.
    EXPECT_EQ(find("*i*CompFX1_P3"), nullptr);
    EXPECT_EQ(find("*Label_FX2_1"), nullptr);
    // The pane is stretched until its bottom lies 28 below the last line's y of 250.
    EXPECT_FLOAT_EQ(fxPane->bounds.y + fxPane->bounds.height, 250.0f + 28.0f);

    // A shorter effect leaves its spare lines on layer 2 only.
    layer.effectType[2] = QV_CompositeView::k_fxSharpen;
    // Slot 3 now holds sharpen with one parameter instead of shadow's four, so its extra lines
    // were made earlier and are no longer needed.
    view->updateInspector();
    EXPECT_EQ(find("*i*CompFX3_P1")->getLayerMask(), 1);
    for (const char* spare : {"*i*CompFX3_P2", "*i*CompFX3_P4", "*Label_FX3_3"})
        EXPECT_EQ(find(spare)->getLayerMask(), 4) << spare;
    // FX4 moves up to 160 + 15 + 15 = 190, since FX3 now has only one line.
    EXPECT_FLOAT_EQ(widget("*i*CompFX4")->bounds.y, 190.0f);
}

TEST_F(CompositeInspectorTest, ClonedRowWithoutASecondEditMenuIsLogged)
{
    QV_ViewControl* firstRow = find("*i*CompLayer_Pane1");
    QV_ViewControl* eye = find("*i*CompLayer_Eye1");
    // With the eye removed, a cloned layer row no longer has a second edit menu after its
    // selector.
    eye->detach();
    delete eye;
    QV_CompositeView* view = makeView("Comp");
    view->numLayers = 2;
    view->updateInspector();
    EXPECT_TRUE(log.has("can't set up next of *i*Comp_LayerSelector2"));
    EXPECT_TRUE(log.has("it's NULL"));

    // A Label now takes the eye's place in the first row, so the clone's next control exists but
    // is of the wrong type.
    named(addControl("Label", {60, 110, 12, 12}, firstRow), "Dot");
    view->numLayers = 3;
    // The log is cleared so that only the messages from setting up the third row are checked.
    log.clear();
    view->updateInspector();
    EXPECT_TRUE(log.has("can't set up next of *i*Comp_LayerSelector3"));
    EXPECT_TRUE(log.has("getControlTypeInfo says Label"));
    // The selector is still bound to its layer even though setting up the next control failed.
    EXPECT_EQ(widget("*i*Comp_LayerSelector3")->binding.layer, 2);
}

TEST_F(CompositeInspectorTest, DeletingTheViewUnbindsEveryWidgetBoundToIt)
{
    QV_CompositeView* gone = makeView("Gone");
    QV_CompositeView* stays = makeView("Stays");
    gone->numLayers = 2;
    setEffect(gone->layers[0], 0, QV_CompositeView::k_fxShadow, {});
    // Gone has two layers and a four-parameter shadow, so its update binds the second layer row
    // and all four FX1 parameter lines.
    gone->updateInspector();
    // The second view takes over the current-layer rows only.
    stays->updateInspector();
    ASSERT_EQ(widget("*i*CompLayerAlpha")->binding.owner, stays);
    // Stays has a single layer, so its update rebinds only the current-layer rows, and the second
    // row and the shadow lines stay bound to gone.
    ASSERT_EQ(widget("*i*CompLayer_Eye2")->binding.owner, gone);
    ASSERT_EQ(widget("*i*CompFX1_P4")->binding.owner, gone);

    // Deleting the view must unbind every widget that still points into its records.
    gone->detach();
    delete gone;
    for (const char* name : {"*i*Comp_LayerSelector2", "*i*CompLayer_Eye2", "*i*CompFX1_P4"}) {
        FakeEditMenus* w = widget(name);
        EXPECT_EQ(w->binding.kind, FakeEditMenus::Kind::none) << name;
        EXPECT_FALSE(w->userSets(1)) << name; // would write freed memory if still bound
    }
    // Widgets bound to the other view keep their binding and can still write into its records.
    EXPECT_EQ(widget("*i*CompLayerAlpha")->binding.owner, stays);
    EXPECT_TRUE(widget("*i*CompLayerAlpha")->userSets(30));
    EXPECT_EQ(stays->layers[0].alpha, 30);
}
