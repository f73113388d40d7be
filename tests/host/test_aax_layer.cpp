// Our own AAX layer where it does more than forward a call: tapers, value
// texts, typed parameters, the parameter list, host-mediated value changes
// and the editor's container life cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/aax/QV_AaxEffect.h"

using namespace qaax;

// Tapers map a real value onto 0..1 and back and clamp both ways. With -24..24, 0 normalizes to
// 0.5, 48 clamps to 1, -100 clamps to 0, and NaN is expected to give 0. A range with equal ends
// normalizes to 0 and denormalizes to that end.
TEST(AaxLayer, TapersClampAndHandleEmptyRangesAndNonNumbers)
{
    const LinearTaper t(-24.0, 24.0);
    EXPECT_DOUBLE_EQ(t.normalize(0.0), 0.5);
    EXPECT_DOUBLE_EQ(t.normalize(48.0), 1.0);
    EXPECT_DOUBLE_EQ(t.normalize(-100.0), 0.0);
    EXPECT_DOUBLE_EQ(t.normalize(std::numeric_limits<double>::quiet_NaN()), 0.0);
    // 0.25 denormalizes to -24 + 0.25 * 48 = -12. An input of 2 is clamped to 1 and gives the top,
    // 24.
    EXPECT_DOUBLE_EQ(t.denormalize(0.25), -12.0);
    EXPECT_DOUBLE_EQ(t.denormalize(2.0), 24.0);
    const LinearTaper empty(3.0, 3.0);
    EXPECT_DOUBLE_EQ(empty.normalize(3.0), 0.0);
    EXPECT_DOUBLE_EQ(empty.denormalize(0.7), 3.0);
    // The two-state taper is expected to read 0.4 as off and 0.5 as on, so its threshold lies
    // between them.
    const TwoStateTaper two;
    EXPECT_DOUBLE_EQ(two.normalize(0.4), 0.0);
    EXPECT_DOUBLE_EQ(two.denormalize(0.5), 1.0);
}

TEST(AaxLayer, DisplaysAndTypedValues)
{
    // The second argument sets the decimal places. The third is expected to add a trailing space.
    // The first rounds to a whole number, so 2.6 shows as "3".
    EXPECT_EQ(NumberDisplay(false, 2, false).toText(1.005), "1.00");
    EXPECT_EQ(NumberDisplay(false, 2, true).toText(-3.5), "-3.50 ");
    EXPECT_EQ(NumberDisplay(true, 2, false).toText(2.6), "3");
    // An Int32 parameter on 0..3 with default 2. Real values snap to whole numbers, and normalized
    // 0.4 denormalizes to 1.2, which lands on 1.
    Parameter steps("3", "Steps", ValueKind::Int32, 2.0, std::make_unique<LinearTaper>(0, 3),
                    std::make_unique<NumberDisplay>(true, 2, false), true);
    EXPECT_EQ(steps.valueAsInt32(), 2);
    steps.setRealValue(2.6); // integers land on whole values
    EXPECT_EQ(steps.valueAsInt32(), 3);
    EXPECT_DOUBLE_EQ(steps.normalizedValue(), 1.0);
    steps.setNormalizedValue(0.4);
    EXPECT_EQ(steps.valueAsInt32(), 1);
    EXPECT_EQ(steps.valueText(), "1");
    // An infinite normalized value is expected to land on 0, not on the clamped top of 3.
    steps.setNormalizedValue(std::numeric_limits<double>::infinity());
    EXPECT_EQ(steps.valueAsInt32(), 0);
    // A boolean parameter with default 1 reads true and shows the second text of its display.
    Parameter onOff("b", "Bypass", ValueKind::Boolean, 1.0, std::make_unique<TwoStateTaper>(),
                    std::make_unique<TwoStateDisplay>("bypass", "on"), true);
    EXPECT_TRUE(onOff.valueAsBool());
    EXPECT_EQ(onOff.valueText(), "on");
}

namespace {

// Stands in for a listening host. Each callback appends a line to log. requestSetValue hands the
// value back to the effect as automation, and that call is what applies it and produces the
// "shown" entry.
struct Delegate : AutomationDelegate
{
    EffectParameters* effect = nullptr;
    std::vector<std::string> log;
    Result requestSetValue(const char* id, double v) override
    {
        log.push_back(std::string("request ") + id);
        return effect->UpdateParameterNormalizedValue(id, v, UpdateSource::Automation);
    }
    Result touch(const char* id) override
    {
        log.push_back(std::string("touch ") + id);
        return k_success;
    }
    Result release(const char* id) override
    {
        log.push_back(std::string("release ") + id);
        return k_success;
    }
    void valueChanged(const char* id, double) override { log.push_back(std::string("shown ") + id); }
};

// Two float parameters on 0..1 that start at 0. They are added in this order, so "a" is index 0
// and "b" is index 1.
struct TwoParams : EffectParameters
{
    Result EffectInit() override
    {
        addParameter(std::make_unique<Parameter>("a", "A", ValueKind::Float, 0.0, std::make_unique<LinearTaper>(0, 1),
                                                 nullptr, true));
        addParameter(std::make_unique<Parameter>("b", "B", ValueKind::Float, 0.0, std::make_unique<LinearTaper>(0, 1),
                                                 nullptr, true));
        return k_success;
    }
};

} // namespace

TEST(AaxLayer, EditorValueChangesGoThroughTheHostWhenItListens)
{
    TwoParams p;
    Delegate d;
    d.effect = &p;
    // Passing the delegate here makes later value changes from the editor go through it.
    ASSERT_EQ(p.initialize(nullptr, &d), k_success);
    EXPECT_EQ(p.GetNumberOfParameters(), 2);
    // find returns the same pointer that at() gives for that index. An unknown id or a null id
    // gives null.
    EXPECT_EQ(p.parameters().find("b"), p.parameters().at(1));
    EXPECT_EQ(p.parameters().find("c"), nullptr);
    EXPECT_EQ(p.parameters().find(nullptr), nullptr);

    // The expected log shows that a set between touch and release first asks the host. The host
    // calls back to apply the value, and only then is the change shown.
    p.TouchParameter("a");
    EXPECT_EQ(p.SetParameterNormalizedValue("a", 0.5), k_success);
    p.ReleaseParameter("a");
    EXPECT_EQ(d.log, (std::vector<std::string>{"touch a", "request a", "shown a", "release a"}));
    double v = 0.0;
    EXPECT_EQ(p.GetParameterNormalizedValue("a", &v), k_success);
    EXPECT_DOUBLE_EQ(v, 0.5);
    // The one applied change raises the change counter by exactly one.
    EXPECT_EQ(p.changeCounter(), 1);
    EXPECT_EQ(p.SetParameterNormalizedValue("zz", 0.5), k_errInvalidParameterId);
    EXPECT_EQ(p.TouchParameter("zz"), k_errInvalidParameterId);

    // Without a host listening the value applies at once.
    TwoParams alone;
    // With a null delegate, SetParameterNormalizedValue applies the value itself, with no request.
    alone.initialize(nullptr, nullptr);
    EXPECT_EQ(alone.SetParameterNormalizedValue("b", 0.25), k_success);
    alone.GetParameterNormalizedValue("b", &v);
    EXPECT_DOUBLE_EQ(v, 0.25);
}

TEST(AaxLayer, TheEditorContainerOpensAndClosesOnce)
{
    // Records the order of the view hooks so the test can check that contents are made once and
    // each create is matched by a delete.
    struct Gui : EffectGUI
    {
        std::vector<std::string> calls;
        void CreateViewContents() override { calls.push_back("contents"); }
        void CreateViewContainer() override { calls.push_back("create"); }
        void DeleteViewContainer() override { calls.push_back("delete"); }
    } gui;
    // A stub native-window container that answers every query with success and a fixed handle.
    struct Container : ViewContainer
    {
        ViewContainerKind kind() const override { return ViewContainerKind::NativeWindow; }
        uint64_t windowHandle() const override { return 1; }
        Result setViewSize(const Point&) override { return k_success; }
        Result getModifiers(uint32_t* m) override
        {
            *m = 0;
            return k_success;
        }
        Result handleParameterMouseDown(const char*, uint32_t) override { return k_success; }
    } a, b;
    TwoParams p;
    gui.initialize(&p);
    EXPECT_EQ(gui.GetEffectParameters(), &p);
    // The first container triggers contents and then create. A repeat of the same pointer does
    // nothing. A new pointer deletes the old view before creating the next. The second
    // uninitialize adds no call, and afterwards the container is null.
    gui.setViewContainer(&a);
    gui.setViewContainer(&a); // the same container again: nothing
    gui.setViewContainer(&b); // another: the old view closes first
    gui.uninitialize();
    gui.uninitialize();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"contents", "create", "delete", "create", "delete"}));
    EXPECT_EQ(gui.GetViewContainer(), nullptr);
}
