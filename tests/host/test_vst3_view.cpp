// The component format's editor view through its method table: one shared
// view per controller with reference counts, the platform type, attaching
// in a (headless) child of the host's window with the run loop's timer,
// unregistering everything on removed, keys, resizing through the frame,
// and the editor's gestures and edits reaching the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/QV_View_InfoDisplay.h"
#include "host/vst3/QV_VST3_ViewInterface.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_WindowsWindow.h"
#include "editor_probe.h"
#include "installed_skin.h"
#include "vst3_test_support.h"

using namespace vst3test;
using fakevst3::call;

namespace {

void* const k_parent = reinterpret_cast<void*>(uintptr_t{0x4242});

class Vst3View : public ::testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        inst = std::make_unique<fakevst3::Instance>(factory.get(), processorCid(GetParam()).c_str());
        ASSERT_TRUE(inst->ok());
        ASSERT_TRUE(inst->createController());
        frame.runLoop = &loop;
    }
    void TearDown() override
    {
        inst.reset();
        QV_HostWindow::setFactory(nullptr);
    }
    qvst3::IPlugView* create(const char* name = "editor") { return controllerOf(*inst)->createView(name); }

    FactoryRef factory;
    std::unique_ptr<fakevst3::Instance> inst;
    fakevst3::RunLoop loop;
    fakevst3::PlugFrame frame;
};

} // namespace

TEST_P(Vst3View, OneSharedViewCountedAndFreedOnLastRelease)
{
    EXPECT_EQ(create("other"), nullptr);
    EXPECT_EQ(create(nullptr), nullptr);
    qvst3::IPlugView* a = create();
    ASSERT_NE(a, nullptr);
    qvst3::IPlugView* b = create();
    EXPECT_EQ(a, b);
    EXPECT_EQ(controllerOf(*inst)->getView(), a);
    void* unknown = nullptr;
    EXPECT_EQ(a->queryInterface(reinterpret_cast<const char*>(qvst3::IPlugView::iid.bytes), &unknown),
              qvst3::kResultOk);
    EXPECT_EQ(unknown, a);
    EXPECT_NE(a->queryInterface(reinterpret_cast<const char*>(qvst3::ITimerHandler::iid.bytes), &unknown),
              qvst3::kResultOk);
    EXPECT_EQ(a->release(), 2u);
    EXPECT_EQ(b->release(), 1u);
    EXPECT_EQ(a->release(), 0u);
    EXPECT_EQ(controllerOf(*inst)->getView(), nullptr);
    // A new view after the last release.
    qvst3::IPlugView* c = create();
    ASSERT_NE(c, nullptr);
    c->release();
}

TEST_P(Vst3View, AttachRegistersOnTheRunLoopAndRemovedUnregisters)
{
    qvst3::IPlugView* view = create();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), qvst3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("NSView"), qvst3::kResultFalse);
    EXPECT_EQ(view->attached(k_parent, "NSView"), qvst3::kResultFalse);

    ASSERT_EQ(view->setFrame(&frame), qvst3::kResultOk);
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    auto* plug = static_cast<QV_VST3_PlugView*>(view);
    ASSERT_NE(plug->getWindow(), nullptr);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_TRUE(loop.handlers.empty()) << "a window without a display has no descriptor to watch";
    qvst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), qvst3::kResultOk);
    EXPECT_EQ(size.right - size.left, plug->getWindow()->getWidth());
    EXPECT_EQ(size.bottom - size.top, plug->getWindow()->getHeight());
    loop.fireTimers();

    // A second attach frees the first editor and registers once.
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    EXPECT_EQ(loop.timers.size(), 1u);

    ASSERT_EQ(view->removed(), qvst3::kResultOk);
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_EQ(loop.unknownRemovals, 0);
    EXPECT_EQ(plug->getViewInterface(), nullptr);
    // Host changes after removed reach no deleted editor.
    call<int32_t>(inst->controller, fakevst3::slot::setParamNormalized, uint32_t{0}, 0.5);
    view->setFrame(nullptr);
    view->release();
}

namespace {

constexpr int k_fakeFd = 77;

std::unique_ptr<QV_HostWindow> windowWithDescriptor(unsigned long parent, int32_t width, int32_t height)
{
    auto window = std::make_unique<QV_HeadlessHostWindow>(parent, width, height);
    window->eventFd = k_fakeFd;
    return window;
}

} // namespace

TEST_P(Vst3View, WatchesTheWindowsEventDescriptorOnlyWhileAttached)
{
    QV_HostWindow::setFactory(windowWithDescriptor);
    qvst3::IPlugView* view = create();
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    // Removed before any attach asks the run loop for nothing.
    EXPECT_EQ(view->removed(), qvst3::kResultOk);
    EXPECT_EQ(loop.unknownRemovals, 0);

    for (int round = 0; round < 2; ++round) {
        // A second attach replaces the first registration rather than adding one.
        ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
        ASSERT_EQ(loop.handlers.size(), 1u) << round;
        EXPECT_EQ(loop.fds[0], k_fakeFd);
        EXPECT_EQ(loop.timers.size(), 1u);
    }
    auto* plug = static_cast<QV_VST3_PlugView*>(view);
    auto* window = static_cast<QV_HeadlessHostWindow*>(plug->getWindow()->getHostWindow());
    window->move(10, 10);
    window->expose(QV_PixelRect{0, 0, 20, 20});
    ASSERT_EQ(window->pending(), 2u);
    loop.fireHandlers();
    EXPECT_EQ(window->pending(), 0u) << "the descriptor handler delivers the waiting events";

    EXPECT_EQ(view->removed(), qvst3::kResultOk);
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(view->removed(), qvst3::kResultOk);
    EXPECT_EQ(loop.unknownRemovals, 0) << "only what was registered is unregistered";
    view->setFrame(nullptr);
    view->release();
}

TEST_P(Vst3View, KeysResizeAndGesturesReachTheHost)
{
    qvst3::IPlugView* view = create();
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    auto* plug = static_cast<QV_VST3_PlugView*>(view);

    // A plain character without a virtual key is not taken.
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), qvst3::kResultFalse);
    EXPECT_EQ(view->onKeyUp(0, 42, 0), qvst3::kResultFalse);

    // Resizing goes through the frame, which answers with onSize.
    plug->getViewInterface()->resizeEditor(800, 600);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(plug->getWindow()->getWidth(), 800);
    EXPECT_EQ(plug->getWindow()->getHeight(), 600);
    frame.refuse = true;
    plug->getViewInterface()->resizeEditor(700, 500);
    EXPECT_EQ(plug->getWindow()->getWidth(), 700) << "without the host our window still follows";

    // An automatable knob: begin, perform with the normalised value, end.
    QV_AudioMan* engine = controllerOf(*inst)->getAudioMan();
    const params_Info* p = nullptr;
    for (int32_t i = 0; i < engine->getNumAllParameters() && !p; ++i) {
        const params_Info* r = engine->getParameterInfo(i, false);
        if (r && (r->flags & k_automatable) && paramKind(r->type) != k_complex && r->maxValue > r->minValue) p = r;
    }
    ASSERT_NE(p, nullptr);
    inst->handlerLog.edits.clear();
    const float value = p->minValue + 0.5f * (p->maxValue - p->minValue);
    QV_VST3_ViewInterface* vi = plug->getViewInterface();
    vi->touchParameter(p->ParamID, true);
    vi->setParameterFromView(p->ParamID, &value);
    vi->touchParameter(p->ParamID, false);
    ASSERT_EQ(inst->handlerLog.edits.size(), 3u);
    EXPECT_EQ(inst->handlerLog.edits[0].kind, 0);
    EXPECT_EQ(inst->handlerLog.edits[1].kind, 1);
    EXPECT_EQ(inst->handlerLog.edits[2].kind, 2);
    for (const auto& e : inst->handlerLog.edits) EXPECT_EQ(e.id, tessikParameterId(*p));

    view->removed();
    view->setFrame(nullptr);
    view->release();
}

TEST_P(Vst3View, EditorEditsReachTheEngineOnlyThroughTheProcessor)
{
    // The processor hands its engine to the controller when activated.
    ASSERT_EQ(inst->setup(48000.0, 256), qvst3::kResultOk);
    ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
    qvst3::IPlugView* view = create();
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    QV_VST3_ViewInterface* vi = static_cast<QV_VST3_PlugView*>(view)->getViewInterface();
    QV_AudioMan* engine = controllerOf(*inst)->getAudioMan();
    // The last automatable float: a module's, which presets carry (the
    // first ones belong to the core, whose output level a preset keeps).
    const params_Info* p = nullptr;
    for (int32_t i = 0; i < engine->getNumAllParameters(); ++i) {
        const params_Info* r = engine->getParameterInfo(i, false);
        if (r && (r->flags & k_automatable) && !(r->flags & (0x100 | 0x400 | 0x10000000)) &&
            paramKind(r->type) == k_float && r->maxValue > r->minValue)
            p = r;
    }
    ASSERT_NE(p, nullptr);
    const float before = engine->getParameterValue(p->ParamID, false);
    const float range = p->maxValue - p->minValue;
    const float value = std::fabs(before - (p->minValue + 0.25f * range)) > 0.1f * range ? p->minValue + 0.25f * range
                                                                                         : p->minValue + 0.75f * range;
    inst->handlerLog.edits.clear();
    vi->setParameterFromView(p->ParamID, &value);
    EXPECT_EQ(engine->getParameterValue(p->ParamID, false), before) << "the edit went past the host";
    const auto shown = [&] { return *static_cast<const float*>(vi->getParameterValue(p->ParamID)); };
    // Meanwhile the editor reads its own edit: a dragged knob must not fall
    // back to the engine's older value at every step.
    EXPECT_NEAR(shown(), value, 1e-4f * range);
    ASSERT_EQ(inst->handlerLog.edits.size(), 1u);
    const auto edit = inst->handlerLog.edits[0];
    EXPECT_EQ(edit.kind, 1);
    EXPECT_EQ(edit.id, tessikParameterId(*p));

    // The host hands the edit to the processor.
    std::vector<float> left(256), right(256);
    qvst3::ParameterChanges changes;
    addPoint(changes, edit.id, 0, edit.value);
    fakevst3::Instance::Call c;
    c.left = &left;
    c.right = &right;
    c.inChanges = &changes;
    ASSERT_EQ(inst->process(c), qvst3::kResultOk);
    EXPECT_NEAR(engine->getParameterValue(p->ParamID, false), value, 1e-4f * range);
    EXPECT_NEAR(shown(), value, 1e-4f * range);

    // A value the host sends while an edit travels (its automation, say)
    // is the one the processor gets next: the editor shows that one.
    const float edited = p->minValue + 0.1f * range;
    const float hosts = p->minValue + 0.9f * range;
    vi->setParameterFromView(p->ParamID, &edited);
    EXPECT_NEAR(shown(), edited, 1e-4f * range);
    controllerOf(*inst)->setParamNormalized(edit.id, TessikParameter(*p).toNormalized(hosts));
    EXPECT_NEAR(shown(), hosts, 1e-4f * range);
    qvst3::ParameterChanges hostChanges;
    addPoint(hostChanges, edit.id, 0, TessikParameter(*p).toNormalized(hosts));
    c.inChanges = &hostChanges;
    ASSERT_EQ(inst->process(c), qvst3::kResultOk);
    EXPECT_NEAR(shown(), engine->getParameterValue(p->ParamID, false), 1e-6f);

    // A preset the editor loads goes straight to the engine, no edit to the
    // host; the controls show the loaded values.
    int32_t size = 0;
    const char* text = engine->getStateInfo(&size, 1, nullptr);
    ASSERT_GT(size, 0);
    const std::string preset(text, size_t(size));
    const float other = p->minValue + 0.5f * range;
    engine->setParameter(p->ParamID, other, false);
    {
        editortest::ParameterProbe probe(static_cast<QV_VST3_PlugView*>(view)->getViewMan(), vi, p->ParamID);
        inst->handlerLog.edits.clear();
        vi->setStateInfo(preset.data(), size, nullptr, nullptr);
        EXPECT_TRUE(inst->handlerLog.edits.empty());
        ASSERT_FALSE(probe.values.empty());
        EXPECT_EQ(probe.values.back(), engine->getParameterValue(p->ParamID, false));
    }

    view->removed();
    view->release();
}

TEST_P(Vst3View, EditsOfParametersTheHostDoesNotListGoStraightToTheEngine)
{
    // Hosts list (and route back to the processor) only what they may
    // automate: the equaliser's band values, say, are not among them.
    ASSERT_EQ(inst->setup(48000.0, 256), qvst3::kResultOk);
    ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
    qvst3::IPlugView* view = create();
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    QV_VST3_ViewInterface* vi = static_cast<QV_VST3_PlugView*>(view)->getViewInterface();
    QV_AudioMan* engine = controllerOf(*inst)->getAudioMan();
    const params_Info* p = nullptr;
    for (int32_t i = 0; i < engine->getNumAllParameters() && !p; ++i) {
        const params_Info* r = engine->getParameterInfo(i, false);
        if (r && !(r->flags & (k_automatable | 0x100 | 0x400)) && paramKind(r->type) == k_float &&
            r->maxValue > r->minValue)
            p = r;
    }
    ASSERT_NE(p, nullptr);
    const float value = p->minValue + 0.75f * (p->maxValue - p->minValue);
    inst->handlerLog.edits.clear();
    vi->touchParameter(p->ParamID, true);
    vi->setParameterFromView(p->ParamID, &value);
    vi->touchParameter(p->ParamID, false);
    EXPECT_TRUE(inst->handlerLog.edits.empty()) << "no edit for a parameter the host does not list";
    EXPECT_NEAR(engine->getParameterValue(p->ParamID, false), value, 1e-4f * (p->maxValue - p->minValue));
    EXPECT_NEAR(*static_cast<const float*>(vi->getParameterValue(p->ParamID)), value,
                1e-4f * (p->maxValue - p->minValue));
    view->removed();
    view->release();
}

TEST_P(Vst3View, StateLoadsShowTheirPresetNameAndTexts)
{
    ASSERT_EQ(inst->setup(48000.0, 256), qvst3::kResultOk);
    ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
    QV_AudioMan* engine = controllerOf(*inst)->getAudioMan();
    const params_Info* file = engine->findParameter("PCore", "PFile");
    ASSERT_NE(file, nullptr);
    const auto presetFile = [&](const char* name) {
        engine->setParameterValueComplex(file->ParamID, name, int32_t(std::strlen(name) + 1));
    };
    presetFile("Other.h2p");
    const std::vector<uint8_t> song = inst->getState();
    presetFile("First.h2p");

    qvst3::IPlugView* view = create();
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    auto* plug = static_cast<QV_VST3_PlugView*>(view);
    QV_VST3_ViewInterface* vi = plug->getViewInterface();
    EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "First");
    EXPECT_STREQ(vi->getCurrentPresetExtension(nullptr), "h2p");
    {
        editortest::ParameterProbe probe(plug->getViewMan(), vi, file->ParamID);
        ASSERT_TRUE(probe.connected);
        // The host loads a project: processor state, then the controller's.
        ASSERT_EQ(inst->setState(song), qvst3::kResultOk);
        EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "Other");
        ASSERT_FALSE(probe.texts.empty());
        EXPECT_EQ(probe.texts.back(), "Other.h2p");
    }

    // The controller's own state names the preset from PFile, without its
    // extension.
    presetFile("Third.h2p");
    auto* stream = new qvst3::MemoryStream;
    EXPECT_EQ(call<int32_t>(inst->controller, fakevst3::slot::ctrlSetState, static_cast<qvst3::IBStream*>(stream)),
              qvst3::kResultOk);
    stream->release();
    EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "Third");

    view->removed();
    view->release();
}

// The page the user chose travels with the plug-in: the view reopens on it,
// and a project saved on it opens on it again in another instance.
TEST_P(Vst3View, ReopensOnThePageTheUserLeftAndOnThePageOfALoadedProject)
{
    const int32_t code = GetParam();
    editortest::installSkin(code == k_plugCodeQVEQ   ? "Vellumcrest"
                            : code == k_plugCodeRID9 ? "VellumcrestR9"
                                                     : "VellumcrestKT");
    qvst3::IPlugView* view = nullptr;
    const auto openView = [&](fakevst3::Instance& on) {
        view = controllerOf(on)->createView("editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    };
    const auto closeView = [&] {
        view->removed();
        view->release();
    };
    const auto find = [&](const char* name) {
        QV_ViewMan* vm = static_cast<QV_VST3_PlugView*>(view)->getViewMan();
        return dynamic_cast<QV_ViewControl*>(vm->getRootPane()->findByName(name));
    };
    ASSERT_EQ(inst->setup(48000.0, 256), qvst3::kResultOk);
    ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
    openView(*inst);
    ASSERT_TRUE(find("PagePane") && find("PageSelector"));
    EXPECT_EQ(find("PagePane")->getCurrentLayer(), 0) << "a new instance opens on the first page";
    // The last page's tab, pressed as the window delivers it.
    const QV_Rect tabs = find("PageSelector")->bounds;
    const QV_Point at{tabs.x + tabs.width - 4, tabs.y + tabs.height / 2};
    QV_ViewMan* vm = static_cast<QV_VST3_PlugView*>(view)->getViewMan();
    vm->handleMouseDown(at, 0);
    vm->handleMouseUp(at);
    const int32_t last = find("PagePane")->getNumLayers() - 1;
    ASSERT_EQ(find("PagePane")->getCurrentLayer(), last);
    closeView();

    openView(*inst);
    EXPECT_EQ(find("PagePane")->getCurrentLayer(), last) << "reopened";
    closeView();
    const std::vector<uint8_t> song = inst->getState();

    // Another instance loads the project as Ardour 7 does (set up and
    // activated first, the state restored after) and its view opens. The
    // host's load takes long enough to cross a wall-clock second between the
    // engine's creation and the restore: the page is the project's all the
    // same, and the next save keeps it.
    struct MovingClock
    {
        static int64_t& second()
        {
            static int64_t s = 1000;
            return s;
        }
        static int64_t read() { return second(); }
        MovingClock() { QV_VST3_Processor::setClock(&read); }
        ~MovingClock() { QV_VST3_Processor::setClock(nullptr); }
    } clock;
    MovingClock::second() = 1000;
    fakevst3::Instance other(factory.get(), processorCid(code).c_str());
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.loadProject(song, 48000.0, 256, [] { ++MovingClock::second(); }), qvst3::kResultOk);
    openView(other);
    EXPECT_EQ(find("PagePane")->getCurrentLayer(), last) << "the project's page";
    closeView();
    const std::vector<uint8_t> saved = other.getState();
    const std::string text(saved.begin(), saved.end());
    EXPECT_NE(text.find("\nPAGE=" + std::to_string(last) + "\n"), std::string::npos) << "saved again";
}

TEST_P(Vst3View, TheInformationDisplayShowsTheNameJustSaved)
{
    ASSERT_EQ(inst->setup(48000.0, 256), qvst3::kResultOk);
    qvst3::IPlugView* view = create();
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    auto* plug = static_cast<QV_VST3_PlugView*>(view);
    QV_VST3_ViewInterface* vi = plug->getViewInterface();
    QV_ViewControl* root = plug->getViewMan()->getRootPane();
    ASSERT_NE(root, nullptr);
    // The information display of the skin, or one put in (a test skin may have none).
    auto* display = dynamic_cast<QV_View_InfoDisplay*>(root->findByName("InfoDisplay"));
    if (!display) {
        display = new QV_View_InfoDisplay(plug->getViewMan(), QV_Rect{0, 0, 230, 18});
        root->addChildControl(display, k_allLayers, false);
        plug->getViewMan()->updateDisplayChain();
    }
    vi->addModulePresetList("Presets", 0);
    vi->setSaveOption(1);
    for (const char* name : {"FirstSave", "SecondSave"}) {
        ASSERT_TRUE(vi->savePreset(name, nullptr, true));
        EXPECT_STREQ(display->presetName, name);
        EXPECT_STREQ(vi->getCurrentPresetName(nullptr), name);
    }
    view->removed();
    view->release();
}

TEST(Vst3ViewKeys, KeyCodesMapToEditorCharacters)
{
    struct Case
    {
        int32_t code;
        int32_t character;
    } cases[] = {{6, 27},   {7, ' '},  {11, 28}, {12, 30}, {13, 29},   {14, 31},   {22, 0},
                 {40, 'g'}, {44, 'h'}, {0, 0},   {58, 0},  {128, '0'}, {137, '9'}, {0x183, '3'}};
    for (const Case& c : cases) EXPECT_EQ(QV_VST3_ViewInterface::characterOfKeyCode(c.code), c.character) << c.code;
}

TEST_P(Vst3View, ALearntControllerReachesTheHostAndTheEditorWhereOnlyTheViewGetsARunLoop)
{
    // The host answers the run loop only while an editor with a frame is
    // open (as Ardour 7 does): the controller's own request at initialise
    // and setComponentHandler comes away empty.
    ASSERT_EQ(inst->setup(48000.0, 256), qvst3::kResultOk);
    ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
    EQ_AudioMan* engine = processorOf(*inst)->getAudioMan();
    const params_Info* mode = engine->findParameter("PCore", "MidiL");
    const params_Info* type = engine->findParameter("PCore", "MidiT");
    ASSERT_TRUE(mode && type);
    const params_Info* p = nullptr;
    for (int32_t i = 0; i < engine->getNumParameters(true) && !p; ++i) {
        const params_Info* r = engine->getParameterInfo(i, true);
        if (r && paramKind(r->type) == k_float && r->maxValue > r->minValue) p = r;
    }
    ASSERT_NE(p, nullptr);
    const qvst3::ParamID id = tessikParameterId(*p);
    const float range = p->maxValue - p->minValue;

    // Controller 21 of channel 3, where the host's mapping says; the output
    // changes of each call are kept.
    std::vector<float> l(256), r(256);
    qvst3::ParameterChanges out;
    auto sendController = [&](double value) {
        uint32_t cc = 0;
        ASSERT_TRUE(inst->mapController(3, 21, cc));
        qvst3::ParameterChanges changes;
        addPoint(changes, cc, 0, value);
        out.clear();
        fakevst3::Instance::Call c;
        c.left = &l;
        c.right = &r;
        c.inChanges = &changes;
        c.outChanges = &out;
        ASSERT_EQ(inst->process(c), qvst3::kResultOk);
    };
    auto reported = [&]() -> double {
        for (int32_t i = 0; i < out.getParameterCount(); ++i) {
            qvst3::IParamValueQueue* q = out.getParameterData(i);
            int32_t offset = 0;
            double v = -1.0;
            if (q->getParameterId() == id && q->getPointCount() > 0 &&
                q->getPoint(q->getPointCount() - 1, offset, v) == qvst3::kResultOk)
                return v;
        }
        return -1.0;
    };
    engine->setParameter(mode->ParamID, 1.0f, false); // normal
    engine->setParameter(type->ParamID, 2.0f, false); // continuous, 7 bit
    ASSERT_TRUE(engine->setMidiLearnParameter(p->ParamID));
    sendController(0.5); // learnt
    sendController(1.0);
    ASSERT_NEAR(engine->getParameterValue(p->ParamID, false), p->maxValue, 1e-4f * range);

    // No editor: the processor's output changes are how the host hears of it.
    EXPECT_NEAR(reported(), 1.0, 1e-6) << "the learnt change is among the processor's output changes";
    EXPECT_TRUE(loop.timers.empty());

    // Editor open: the view's timer delivers the change as the host's own
    // gesture and to the controls, within one tick.
    inst->handlerLog.edits.clear();
    void* opened = inst->openEditor(frame, k_parent);
    ASSERT_NE(opened, nullptr);
    auto* plug = static_cast<QV_VST3_PlugView*>(static_cast<qvst3::IPlugView*>(opened));
    QV_VST3_ViewInterface* vi = plug->getViewInterface();
    auto probeHolder = std::make_unique<editortest::ParameterProbe>(plug->getViewMan(), vi, p->ParamID);
    editortest::ParameterProbe& probe = *probeHolder;
    ASSERT_TRUE(probe.connected);
    inst->handlerLog.edits.clear();
    sendController(0.0);
    EXPECT_NEAR(reported(), 0.0, 1e-6);
    loop.fireTimers();
    std::vector<int> kinds;
    double performed = -1.0;
    for (const auto& e : inst->handlerLog.edits)
        if (e.id == id) {
            kinds.push_back(e.kind);
            if (e.kind == 1) performed = e.value;
        }
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2})) << "begin, perform and end edit";
    EXPECT_NEAR(performed, 0.0, 1e-6);
    ASSERT_FALSE(probe.values.empty()) << "the editor's control heard of the change";
    EXPECT_NEAR(probe.values.back(), p->minValue, 1e-4f * range);

    // A value the host hands back (its echo of the edit) changes nothing more.
    inst->handlerLog.edits.clear();
    qvst3::ParameterChanges echo;
    addPoint(echo, id, 0, performed);
    fakevst3::Instance::Call c;
    c.left = &l;
    c.right = &r;
    c.inChanges = &echo;
    out.clear();
    c.outChanges = &out;
    ASSERT_EQ(inst->process(c), qvst3::kResultOk);
    loop.fireTimers();
    EXPECT_EQ(reported(), -1.0);
    EXPECT_TRUE(inst->handlerLog.edits.empty());

    probeHolder.reset();
    inst->closeEditor();
    EXPECT_TRUE(loop.timers.empty());
    engine->removeMidiAssignment(p->ParamID);
}

INSTANTIATE_TEST_SUITE_P(Editions, Vst3View, ::testing::Values(k_plugCodeQVEQ, k_plugCodeRID9, k_plugCodeDEZE));
