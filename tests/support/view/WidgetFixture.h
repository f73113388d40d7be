// The fixture of the widget tests: a headless editor (ViewManFixture) whose
// fake interface also holds module "WMod" with a parameter of every kind a
// widget binds, input injected through the headless window (so the view
// manager's hit test, gesture brackets and undo steps run), the shared
// scripted menu presenter and typing dialogs, a tick count the test steps
// itself, and readers of what reached the "host".
//
//   class KnobTest : public qv_test::WidgetFixture {};
//   TEST_F(KnobTest, Drags) {
//       QV_ViewControl* knob = addControl("Knob", {100, 100, 28, 28});
//       bind(knob, "Knob Value", "Plain");
//       press(114, 114); drag(114, 104); release(114, 104);
//       EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Parameter"});
//   }
//
// Fixtures of later widgets extend the table by overriding
// extraParameters (calling this one first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptedMenus.h"
#include "TypingDialogs.h"
#include "ViewManFixture.h"

namespace qv_test {

class WidgetFixture : public ViewManFixture
{
public:
    // Module "WMod":
    //   "Plain"  float 0..100, default 50, linear
    //   "Curved" float 0..100, default 50, bent (taper 0.25)
    //   "Small"  float 0..1, default 0.5
    //   "Wide"   float -5000..5000, default 0
    //   "Menu"   integer 0..3 named "Cutoff", "Resonance", "none", "Drive"
    //   "Steps"  integer 0..7, no names
    //   "Text8", "Text64", "Text2048"  text blocks of that many bytes
    //   "Meter"  meter 0..1
    //   "Blob"   binary block (type word 0x104) of 64 bytes
    // Module "PCore" gains "MetaA", "MetaD", "MetaH" (text blocks of 128,
    // 512, 512 bytes: author, description, usage).
    std::vector<FakeParameter> extraParameters() const override;

protected:
    void SetUp() override;
    void TearDown() override;

    // Index of a WMod parameter (-1 when absent) and its record.
    int32_t param(const char* shortName) const;
    params_Info* info(const char* shortName) const;
    // Binds a port of the control to a parameter of WMod (or of the module
    // given); answers whether the port took it.
    bool bind(QV_ViewControl* control, const char* portName, const char* shortName, const char* module = "WMod");

    // Input through the headless window, in editor coordinates; state bits
    // are the window's (QV_WindowState: shift 1, control 4, alt 8).
    void press(int32_t x, int32_t y, uint32_t state = 0, uint32_t button = 1);
    void drag(int32_t x, int32_t y, uint32_t state = 0);
    void release(int32_t x, int32_t y, uint32_t state = 0, uint32_t button = 1);
    void click(int32_t x, int32_t y, uint32_t state = 0, uint32_t button = 1);
    // Two presses within the double-click time (the tick count stands still).
    void doubleClick(int32_t x, int32_t y);
    // direction +1 turns up, -1 down.
    void wheel(int32_t x, int32_t y, int32_t direction, uint32_t state = 0);
    void key(uint32_t keysym, uint32_t state = 0);

    // The tick count every getTickCount answers while the fixture runs.
    void advanceTicks(uint32_t milliseconds) { s_ticks += milliseconds; }
    // The view manager's idle tick, with 25 ms passing each time.
    void pumpIdle(int n = 1);

    // What reached the host: values of one parameter in order, gesture
    // brackets (index, begin), names of the undo steps in the history.
    std::vector<float> hostValues(int32_t index) const;
    const std::vector<FakeViewInterface::TouchCall>& gestures() const { return fake->touchCalls; }
    std::vector<std::string> undoNames() const;
    // The value hint the last change published (tag and text).
    std::string feedbackTag() const;
    std::string feedbackText() const;
    // Forgets host edits, gestures and undo steps recorded so far.
    void clearRecords();
    // The PROPERTY lines the control writes into a setup text.
    std::string propertyLines(QV_ViewControl* control) const;

    // What the control writes into a setup text: its whole setup lines, or
    // its property lines only.
    static std::string setupTextOf(QV_ViewControl* control);
    static std::string propertyLinesOf(QV_ViewControl* control);

    ScriptedMenus menus;
    TypingDialogs dialogs;

private:
    void processEvents();
    static uint32_t tickSource() { return s_ticks; }
    static uint32_t s_ticks;
};

} // namespace qv_test
