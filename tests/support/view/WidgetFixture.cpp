/*
 * Implements the widget fixture's helpers on top of the headless editor of ViewManFixture. SetUp
 * installs a tick source that reads the static counter s_ticks before the base opens the editor,
 * and TearDown removes it only after the editors are closed, so every editor reads the fixture's
 * clock. The input helpers drive the headless host window, then drain its events, so the effect of
 * each call is complete when it returns. The readers turn the fake interface's records, the undo
 * history, the feedback record and written setup text into plain values for assertions.
 */
#include "WidgetFixture.h"

#include <cstdio>

#include "platform/os/QV_Os.h"
#include "platform/window/QV_KeyMap.h"
#include "render/QV_GuiObject.h"
#include "view/QV_ViewMan.h"

namespace qv_test {

// Static so the plain function tickSource can return it; this file only ever advances it and never
// resets it between tests.
uint32_t WidgetFixture::s_ticks = 100000;

std::vector<FakeParameter> WidgetFixture::extraParameters() const
{
    // Fields in aggregate order: module, short name, name, type, minimum, maximum, default, then
    // flags, value names and taper. For text and binary blocks the maximum is the block's byte
    // size, for example 2048 for Text2048.
    return {
        {"WMod", "Plain", "Plain Level", k_float, 0, 100, 50},
        {"WMod", "Curved", "Curved Level", k_float, 0, 100, 50, k_automatable, {}, 0.25f},
        {"WMod", "Small", "Small Level", k_float, 0, 1, 0.5f},
        {"WMod", "Wide", "Wide Level", k_float, -5000, 5000, 0},
        {"WMod", "Menu", "Knob Choice", k_int, 0, 3, 0, k_automatable, {"Cutoff", "Resonance", "none", "Drive"}},
        {"WMod", "Steps", "Steps", k_int, 0, 7, 0},
        {"WMod", "Text8", "Short Text", k_complexText, 0, 8, 0, 0},
        {"WMod", "Text64", "Long Text", k_complexText, 0, 64, 0, 0},
        {"WMod", "Text2048", "Huge Text", k_complexText, 0, 2048, 0, 0},
        {"WMod", "Meter", "Meter", k_meter, 0, 1, 0, 0},
        {"WMod", "Blob", "Blob", k_complexBinary, 0, 64, 0, 0},
        {"PCore", "MetaA", "Author", k_complexText, 0, 128, 0, 0},
        {"PCore", "MetaD", "Description", k_complexText, 0, 512, 0, 0},
        {"PCore", "MetaH", "Usage", k_complexText, 0, 512, 0, 0},
    };
}

void WidgetFixture::SetUp()
{
    // Installed before the base SetUp, so time read while the editor opens already comes from
    // s_ticks.
    QV_Os::setTickCountSource(&WidgetFixture::tickSource);
    ViewManFixture::SetUp();
}

void WidgetFixture::TearDown()
{
    ViewManFixture::TearDown();
    QV_Os::setTickCountSource(nullptr);
}

int32_t WidgetFixture::param(const char* shortName) const { return fake->indexOf("WMod", shortName); }

params_Info* WidgetFixture::info(const char* shortName) const
{
    return fake->getParameterInfo(param(shortName), false);
}

bool WidgetFixture::bind(QV_ViewControl* control, const char* portName, const char* shortName, const char* module)
{
    if (!control) return false;
    QV_PortRecord* port = control->findPortByName(portName);
    params_Info* p = fake->findParameter(module, shortName);
    if (!port || !p || !port->definition) return false;
    control->connectParameterPort(port->definition->id, p);
    // Success means the port now holds that very record; a missing port, port definition or
    // parameter gives false without connecting anything.
    return port->parameter == p;
}

void WidgetFixture::processEvents() { editor->window->processEvents(); }

void WidgetFixture::press(int32_t x, int32_t y, uint32_t state, uint32_t button)
{
    editor->hostWindow->press(x, y, button, state);
    processEvents();
}

void WidgetFixture::drag(int32_t x, int32_t y, uint32_t state)
{
    // Button 1 is OR-ed into the state, so every move counts as a drag with the primary button
    // held.
    editor->hostWindow->move(x, y, state | QV_WindowState::k_button1);
    processEvents();
}

void WidgetFixture::release(int32_t x, int32_t y, uint32_t state, uint32_t button)
{
    editor->hostWindow->release(x, y, button, state);
    processEvents();
}

void WidgetFixture::click(int32_t x, int32_t y, uint32_t state, uint32_t button)
{
    press(x, y, state, button);
    release(x, y, state, button);
}

void WidgetFixture::doubleClick(int32_t x, int32_t y)
{
    const bool kept = viewMan->detectDoubleClicks;
    viewMan->detectDoubleClicks = true;
    click(x, y);
    click(x, y);
    // The caller's setting is put back afterwards.
    viewMan->detectDoubleClicks = kept;
}

void WidgetFixture::wheel(int32_t x, int32_t y, int32_t direction, uint32_t state)
{
    // A positive direction sends button 4, zero or negative sends button 5, as a press with no
    // release.
    editor->hostWindow->press(x, y, direction > 0 ? 4u : 5u, state);
    processEvents();
}

void WidgetFixture::key(uint32_t keysym, uint32_t state)
{
    editor->hostWindow->key(keysym, state);
    processEvents();
}

void WidgetFixture::pumpIdle(int n)
{
    for (int i = 0; i < n; ++i) {
        // The clock moves 25 ms before each tick, so pumpIdle(4) advances it by 100 ms.
        advanceTicks(25);
        viewMan->idle();
    }
}

std::vector<float> WidgetFixture::hostValues(int32_t index) const
{
    std::vector<float> out;
    for (const auto& call : fake->setCallsOf(index)) out.push_back(call.asFloat());
    return out;
}

std::string WidgetFixture::propertyLines(QV_ViewControl* control) const
{
    std::string text;
    std::FILE* file = std::tmpfile();
    if (!file || !control) return text;
    control->writePropertyLines(file);
    std::rewind(file);
    // Rewound first, then read back byte by byte until EOF.
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file);
    return text;
}

std::vector<std::string> WidgetFixture::undoNames() const
{
    std::vector<std::string> names;
    // Walks the history from its first step along nextSibling.
    for (QV_Tree* step = viewMan->undoHistory; step; step = step->nextSibling) names.push_back(step->getName());
    return names;
}

std::string WidgetFixture::feedbackTag() const
{
    // Only feedback record 0 is read; without it the answer is an empty string.
    QV_FeedbackRecord* fb = viewMan->getFeedbackRecord(0);
    return fb ? fb->tag : "";
}

std::string WidgetFixture::feedbackText() const
{
    QV_FeedbackRecord* fb = viewMan->getFeedbackRecord(0);
    return fb ? fb->text : "";
}

void WidgetFixture::clearRecords()
{
    fake->clearRecords();
    // Emptying the undo history as well makes undoNames start over.
    viewMan->flushUndo();
}

namespace {
// Writes through the callback into an anonymous temporary file and reads all of it back; empty
// when no temporary file can be made.
template <typename Write>
std::string writtenText(Write write)
{
    std::FILE* file = std::tmpfile();
    if (!file) return {};
    write(file);
    std::string text;
    std::rewind(file);
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file);
    return text;
}
} // namespace

std::string WidgetFixture::setupTextOf(QV_ViewControl* control)
{
    // Expects a non-null control.
    return writtenText([control](std::FILE* file) { control->writeSetupText(file); });
}

std::string WidgetFixture::propertyLinesOf(QV_ViewControl* control)
{
    return writtenText([control](std::FILE* file) { control->writePropertyLines(file); });
}

} // namespace qv_test
