// The generic module panel: one plain control per parameter of one module,
// laid out in rows inside a container. The widget library does not exist yet,
// so the tests register one-port stand-ins for "Knob", "Display" and
// "Button On-Off" ahead of the default type table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ViewManFixture.h"
#include "controls/QV_View_DefaultControls.h"
#include "module/params_Info.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ControlsRegistrar.h"

namespace {

const int32_t k_panelKinds[] = {k_int, k_float, k_floatTable};
const QV_PortDefinition k_panelPorts[1] = {{0, "Value", 3, k_panelKinds}};

class StandIn : public QV_ViewControl
{
public:
    StandIn(QV_ViewMan* vm, const QV_Rect& r, const char* kind, QV_ControlFactory factory)
        : QV_ViewControl(vm, r), kind(kind)
    {
        initControl(0, 1, k_panelPorts, 0, nullptr, 0, nullptr, 0, nullptr, false);
        creator = factory;
    }
    params_Info* boundParameter() const { return ports[0].parameter; }
    std::string kind;
};

QV_ViewControl* makeKnob(QV_ViewMan* vm, const QV_Rect& r) { return new StandIn(vm, r, "Knob", &makeKnob); }
QV_ViewControl* makeDisplay(QV_ViewMan* vm, const QV_Rect& r) { return new StandIn(vm, r, "Display", &makeDisplay); }
QV_ViewControl* makeButton(QV_ViewMan* vm, const QV_Rect& r)
{
    return new StandIn(vm, r, "Button On-Off", &makeButton);
}

constexpr int32_t k_labelBelow = 23 << 8;

void registerStandIns(QV_View_ControlsRegistrar* registrar)
{
    const ControlTypeInfo types[] = {
        {"Knob", 28, 28, k_labelBelow, &makeKnob, nullptr, 0},
        {"Display", 64, 12, k_labelBelow, &makeDisplay, nullptr, 0},
        {"Button On-Off", 26, 12, k_labelBelow, &makeButton, nullptr, 0},
    };
    for (const ControlTypeInfo& type : types) registrar->registerControlType(&type, sizeof(StandIn));
    // The default table follows; its records of these names are refused.
    QV_View_registerDefaultControls(registrar);
}

params_Info record(int32_t id, const char* shortName, int32_t type, float lo, float hi, int32_t module,
                   uint32_t flags = 0)
{
    params_Info info{};
    info.ParamID = id;
    std::snprintf(info.shortName, sizeof info.shortName, "%s", shortName);
    std::snprintf(info.name, sizeof info.name, "%s", shortName);
    info.type = type;
    info.minValue = lo;
    info.maxValue = hi;
    info.flags = flags;
    info.moduleID = module;
    return info;
}

// An editor interface whose parameter table the test chooses.
class PanelInterface : public qv_test::FakeViewInterface
{
public:
    PanelInterface() : FakeViewInterface(false) {}
    params_Info* getParameterInfo(int32_t index, bool) override
    {
        return index >= 0 && size_t(index) < table.size() ? &table[size_t(index)] : nullptr;
    }
    int32_t getNumParameters(bool) override { return int32_t(table.size()); }
    int32_t getNumAllParameters() override { return int32_t(table.size()); }
    void* getParameterValue(int32_t) override { return &value; }
    std::vector<params_Info> table;
    float value = 0.0f;
};

class GenericPanel : public qv_test::ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        if (HasFatalFailure()) return;
        // Reopen the editor with the stand-ins registered before the defaults
        // (the registry lives while any editor does).
        closeEditor(editor);
        QV_View_ControlsRegistrar::setDefaultsInstaller(&registerStandIns);
        editor = openEditor(pluginInfo);
        fake = editor->fake.get();
        viewMan = editor->viewMan;
        QV_ViewControl* rootPane = viewMan->createControl("Pane", nullptr);
        ASSERT_NE(rootPane, nullptr);
        *rootPane->getBounds() = QV_Rect{0, 0, 690, 464};
        viewMan->registerControl(rootPane, false);
        rootPane->visible = true;
        container = addControl("Pane", {0, 0, 100, 200});
        ASSERT_NE(container, nullptr);
        saved = viewMan->editorInterface;
        viewMan->editorInterface = &panel;
    }
    void TearDown() override
    {
        if (viewMan && saved) viewMan->editorInterface = saved;
        ViewManFixture::TearDown();
        QV_View_installDefaultControls();
    }
    std::vector<StandIn*> built() const
    {
        std::vector<StandIn*> list;
        for (QV_ViewControl* c = container->getFirstChildControl(); c; c = c->getNextSiblingControl())
            list.push_back(dynamic_cast<StandIn*>(c));
        return list;
    }

    PanelInterface panel;
    QV_View_Interface* saved = nullptr;
    QV_ViewControl* container = nullptr;
};

TEST_F(GenericPanel, ThreeFloatsFillTwoRowsOfKnobsBoundAndInEditMode)
{
    panel.table = {record(0, "A", k_float, 0, 1, 3), record(1, "Other", k_float, 0, 1, 4),
                   record(2, "B", k_floatTable, 0, 1, 3), record(3, "C", k_float, 0, 1, 3)};
    viewMan->buildGenericEditor(container, 3);
    const std::vector<StandIn*> list = built();
    ASSERT_EQ(list.size(), 3u);
    const float expected[3][2] = {{12, 12}, {52, 12}, {12, 64}};
    const int32_t ids[3] = {0, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_NE(list[i], nullptr);
        EXPECT_EQ(list[i]->kind, "Knob");
        EXPECT_FLOAT_EQ(list[i]->getRelativeX(), expected[i][0]) << i;
        EXPECT_FLOAT_EQ(list[i]->getRelativeY(), expected[i][1]) << i;
        ASSERT_NE(list[i]->boundParameter(), nullptr);
        EXPECT_EQ(list[i]->boundParameter()->ParamID, ids[i]);
        EXPECT_NE(list[i]->getControlFlags() & k_ctrlEditMode, 0) << i;
        EXPECT_TRUE(list[i]->isVisible()) << i;
        // Every knob carries its label: the first from the factory, the later
        // ones as part of the clone.
        const QV_ViewControl* label = list[i]->getFirstChildControl();
        ASSERT_NE(label, nullptr) << i;
        // The label sits centred below its knob, not on top of it.
        const QV_Rect knob = *list[i]->getBounds(), under = *const_cast<QV_ViewControl*>(label)->getBounds();
        EXPECT_FLOAT_EQ(under.y, knob.y + knob.height) << i;
        EXPECT_FLOAT_EQ(under.x + under.width / 2, knob.x + knob.width / 2) << i;
    }
    // The first comes from the factory; each later one clones the one before.
    EXPECT_EQ(list[0]->getPrototype(), nullptr);
    EXPECT_EQ(list[1]->getPrototype(), list[0]);
    EXPECT_EQ(list[2]->getPrototype(), list[1]);
}

TEST_F(GenericPanel, IntegerRangeChoosesButtonOrDisplayAndOtherKindsAreSkipped)
{
    panel.table = {
        record(0, "OnOff", k_int, 0, 1, 2),
        record(1, "Steps", k_int, 0, 2, 2),
        record(2, "Signed", k_int, -1, 1, 2),
        record(3, "Meter", k_meter, 0, 1, 2),
        record(4, "Hidden", k_float, 0, 1, 2, k_control),
    };
    viewMan->buildGenericEditor(container, 2);
    const std::vector<StandIn*> list = built();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->kind, "Button On-Off");
    EXPECT_EQ(list[1]->kind, "Display");
    EXPECT_EQ(list[2]->kind, "Display");
    // In 100 units (88 usable) a display never fits beside another control:
    // each starts a row, spaced by the tallest control so far (12 + 24).
    const float expected[3][2] = {{12, 12}, {12, 48}, {12, 84}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(list[i]->getRelativeX(), expected[i][0]) << i;
        EXPECT_FLOAT_EQ(list[i]->getRelativeY(), expected[i][1]) << i;
    }
    EXPECT_EQ(list[2]->getPrototype(), list[1]);
}

TEST_F(GenericPanel, AModuleWithoutParametersAddsNothing)
{
    panel.table = {record(0, "A", k_float, 0, 1, 3)};
    viewMan->buildGenericEditor(container, 9);
    EXPECT_TRUE(built().empty());
    panel.table.clear();
    viewMan->buildGenericEditor(container, 3);
    EXPECT_TRUE(built().empty());
}

} // namespace
