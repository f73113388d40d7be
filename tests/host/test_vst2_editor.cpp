// The VST2 editor through the fake host's dispatcher: the rectangle, opening
// in a (headless) child of the host's window, the key table, the order of
// gestures and automation the host sees, the two resize paths, and opening
// and closing many times while another thread processes and automates.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/QV_AudioMan.h"
#include "host/vst2/QV_VST_Editor.h"
#include "host/vst2/QV_VST_base.h"
#include "module/params_Info.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "platform/window/QV_MenuPresenter.h"
#include "editor_probe.h"
#include "installed_skin.h"
#include "support/host/FakeVst2Host.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_WindowsWindow.h"
#include "view/QV_X11MenuPresenter.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

using namespace qvst2;

namespace {

std::string g_path;
std::string libraryPath() { return g_path; }

class Vst2Editor : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        g_path = std::string("/usr/lib/vst/") + GetParam();
        QV_VST_base::setLibraryPathSource(&libraryPath);
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        ASSERT_NE(host.load(&VSTPluginMain), nullptr);
        host.start();
    }
    void TearDown() override
    {
        host.close();
        QV_HostWindow::setFactory(nullptr);
        QV_VST_base::setLibraryPathSource(nullptr);
    }
    QV_VST_base* effect() { return static_cast<QV_VST_base*>(AudioEffect::fromEffect(host.effect())); }
    QV_VST_Editor* editor() { return static_cast<QV_VST_Editor*>(effect()->getEditor()); }
    bool open() { return host.dispatch(k_effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x4242})) != 0; }
    EditorRect rect()
    {
        EditorRect* r = nullptr;
        host.dispatch(k_effEditGetRect, 0, 0, &r);
        return r ? *r : EditorRect{-1, -1, -1, -1};
    }
    // The first automatable, non-complex parameter whose range is not empty.
    const params_Info* automatable()
    {
        QV_AudioMan* engine = effect()->getAudioMan();
        for (int32_t i = 0; i < engine->getNumAllParameters(); ++i) {
            const params_Info* p = engine->getParameterInfo(i, false);
            if (p && (p->flags & k_automatable) && paramKind(p->type) != k_complex && p->maxValue > p->minValue)
                return p;
        }
        return nullptr;
    }

    FakeVst2Host host;
};

} // namespace

TEST_P(Vst2Editor, OpensInTheHostWindowReportsItsSizeAndCloses)
{
    ASSERT_NE(host.effect()->flags & k_flagHasEditor, 0);
    // Before opening the rectangle is the size the editor opens at (with no
    // skin installed here, that of its error pane).
    const EditorRect before = rect();
    // Keys and the wheel before opening are not taken.
    EXPECT_EQ(host.dispatch(k_effEditKeyDown, 0, k_vkF3, nullptr, 0.0f), 0);

    ASSERT_TRUE(open());
    ASSERT_TRUE(editor()->isOpen());
    ASSERT_NE(editor()->getWindow(), nullptr);
    ASSERT_TRUE(editor()->getWindow()->isValid());
    EXPECT_EQ(dynamic_cast<QV_X11MenuPresenter*>(QV_MenuPresenter::current()), nullptr)
        << "a headless editor keeps the installed popup menus";
    const EditorRect r = rect();
    EXPECT_EQ(r.right - r.left, editor()->getWindow()->getWidth());
    EXPECT_EQ(r.bottom - r.top, editor()->getWindow()->getHeight());
    EXPECT_EQ(r.right - r.left, before.right - before.left);
    EXPECT_EQ(r.bottom - r.top, before.bottom - before.top);
    // The host was asked for the editor's size.
    ASSERT_FALSE(host.sizeRequests.empty());
    EXPECT_EQ(host.sizeRequests.back(), std::make_pair(int32_t(r.right - r.left), int32_t(r.bottom - r.top)));
    for (int i = 0; i < 3; ++i) host.dispatch(k_effEditIdle);

    host.dispatch(k_effEditClose);
    EXPECT_FALSE(editor()->isOpen());
    EXPECT_EQ(editor()->getViewMan(), nullptr);
    EXPECT_EQ(editor()->getViewInterface(), nullptr);
    EXPECT_EQ(editor()->getWindow(), nullptr);
    // Idle and close again after closing are harmless.
    host.dispatch(k_effEditIdle);
    host.dispatch(k_effEditClose);
}

TEST_P(Vst2Editor, BuildsTheInstalledSkinAtItsSize)
{
    struct Skin
    {
        const char* file;
        int32_t width;
        int32_t height;
    };
    const Skin skins[] = {{"Vellumcrest.so", 720, 420}, {"VellumcrestR9.so", 912, 548}, {"VellumcrestKT.so", 960, 600}};
    const std::string file = GetParam();
    const Skin* skin = nullptr;
    for (const Skin& s : skins)
        if (file == s.file) skin = &s;
    ASSERT_NE(skin, nullptr);
    editortest::installSkin(file.substr(0, file.size() - 3));

    // Hosts ask for the size before they open the editor: the skin's size.
    const EditorRect before = rect();
    EXPECT_EQ(before.right - before.left, skin->width);
    EXPECT_EQ(before.bottom - before.top, skin->height);
    // The skin's controls come from the control library: without its type
    // table the editor would open empty at the default size.
    ASSERT_TRUE(open());
    const EditorRect r = rect();
    EXPECT_EQ(r.right - r.left, skin->width);
    EXPECT_EQ(r.bottom - r.top, skin->height);
    EXPECT_EQ(editor()->getWindow()->getWidth(), skin->width);
    host.dispatch(k_effEditClose);
}

TEST_P(Vst2Editor, KnobGestureReachesTheHostAsBeginAutomateEnd)
{
    ASSERT_TRUE(open());
    const params_Info* p = automatable();
    ASSERT_NE(p, nullptr);
    QV_VST_View_Interface* vi = editor()->getViewInterface();
    ASSERT_NE(vi, nullptr);
    host.edits.clear();
    const float value = p->minValue + 0.25f * (p->maxValue - p->minValue);
    vi->touchParameter(p->ParamID, true);
    vi->setParameterFromView(p->ParamID, &value);
    vi->touchParameter(p->ParamID, false);

    ASSERT_EQ(host.edits.size(), 3u);
    EXPECT_EQ(host.edits[0].kind, 'b');
    EXPECT_EQ(host.edits[1].kind, 'a');
    EXPECT_EQ(host.edits[2].kind, 'e');
    for (const auto& e : host.edits) EXPECT_EQ(e.index, p->publishedIndex);
    EXPECT_NEAR(host.edits[1].value, 0.25f, 1e-4f);
    EXPECT_NEAR(effect()->getAudioMan()->getParameterValue(p->ParamID, false), value,
                1e-3f * (p->maxValue - p->minValue));
    host.dispatch(k_effEditClose);
}

TEST_P(Vst2Editor, ResizesThroughTheHostOrItsOwnWindow)
{
    struct Case
    {
        bool hostCanSize;
        bool hostAgrees;
        bool windowFollows;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, false, true}}) {
        host.canDo = c.hostCanSize ? std::vector<std::string>{"sizeWindow"} : std::vector<std::string>{};
        host.acceptSizeWindow = c.hostAgrees;
        ASSERT_TRUE(open());
        host.sizeRequests.clear();
        const int32_t oldWidth = editor()->getWindow()->getWidth();
        editor()->getViewInterface()->resizeEditor(800, 600);
        EXPECT_EQ(host.sizeRequests.size(), c.hostCanSize ? 1u : 0u);
        EXPECT_EQ(editor()->getWindow()->getWidth(), c.windowFollows ? 800 : oldWidth);
        const EditorRect r = rect();
        EXPECT_EQ(r.right - r.left, 800);
        EXPECT_EQ(r.bottom - r.top, 600);
        host.dispatch(k_effEditClose);
    }
}

TEST_P(Vst2Editor, OpensAndClosesTenTimesWhileAnotherThreadProcessesAndAutomates)
{
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<std::vector<float>> in(host.effect()->numInputs, std::vector<float>(256, 0.1f));
        std::vector<std::vector<float>> out(host.effect()->numOutputs, std::vector<float>(256));
        float v = 0.0f;
        while (!stop.load()) {
            host.process(in, out);
            host.setParameter(0, v);
            v = v > 0.9f ? 0.0f : v + 0.1f;
        }
    });
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(open()) << i;
        for (int k = 0; k < 3; ++k) host.dispatch(k_effEditIdle);
        host.dispatch(k_effEditClose);
    }
    stop = true;
    audio.join();
}

TEST_P(Vst2Editor, FxpRecordHasABigEndianHeaderBeforeTheState)
{
    ASSERT_TRUE(open());
    QV_VST_View_Interface* vi = editor()->getViewInterface();
    int32_t size = 0;
    char* record = vi->makeFxpPreset(nullptr, &size);
    ASSERT_NE(record, nullptr);
    int32_t stateSize = 0;
    const char* state = effect()->getAudioMan()->getStateInfo(&stateSize, 1, nullptr);
    ASSERT_GT(stateSize, 0);
    ASSERT_EQ(size, stateSize + 60);
    const auto* b = reinterpret_cast<const uint8_t*>(record);
    const auto be = [&](int at) {
        return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
    };
    EXPECT_EQ(std::memcmp(record, "CcnK", 4), 0);
    EXPECT_EQ(be(4), uint32_t(stateSize + 52));
    EXPECT_EQ(std::memcmp(record + 8, "FPCh", 4), 0);
    EXPECT_EQ(be(12), 1u);
    EXPECT_EQ(be(16), uint32_t(effect()->getAudioMan()->getEditionCode()));
    EXPECT_EQ(be(24), uint32_t(vi->getNumParameters(true)));
    EXPECT_EQ(record[55], 0);
    EXPECT_EQ(be(56), uint32_t(stateSize));
    EXPECT_EQ(std::memcmp(record + 60, state, size_t(stateSize)), 0);
    QV_FREE(record);
    host.dispatch(k_effEditClose);
}

TEST_P(Vst2Editor, HostProgramNamesAndChunkLoadsReachTheOpenEditor)
{
    QV_AudioMan* engine = effect()->getAudioMan();
    const params_Info* file = engine->findParameter("PCore", "PFile");
    ASSERT_NE(file, nullptr);
    const auto program = [&](const char* preset, const char* name) {
        engine->setParameterValueComplex(file->ParamID, preset, int32_t(std::strlen(preset) + 1));
        std::string text = name;
        host.dispatch(k_effSetProgramName, 0, 0, text.data());
    };
    // A project saved with another program and preset file.
    program("Other.h2p", "Other");
    const std::vector<char> song = host.getChunk();
    program("First.h2p", "First");

    ASSERT_TRUE(open());
    QV_VST_View_Interface* vi = editor()->getViewInterface();
    EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "First");
    {
        editortest::ParameterProbe probe(editor()->getViewMan(), vi, file->ParamID);
        ASSERT_TRUE(probe.connected);

        // The host renames the program while the editor is open.
        std::string renamed = "Renamed";
        host.dispatch(k_effSetProgramName, 0, 0, renamed.data());
        EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "Renamed");

        // The host loads the project: the editor shows its program at once
        // and its texts from the next tick.
        EXPECT_EQ(host.setChunk(song), 1);
        EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "Other");
        editor()->idleTick();
        ASSERT_FALSE(probe.texts.empty());
        EXPECT_EQ(probe.texts.back(), "Other.h2p");

        // The engine's report of a changed text reaches the editor with the text.
        const char report[] = "Report.h2p";
        engine->setParameterValueComplex(file->ParamID, report, int32_t(sizeof report));
        effect()->audioManCallback(1, file->ParamID, nullptr);
        EXPECT_EQ(probe.texts.back(), "Report.h2p");
    }

    // A program named off the editor's thread (a MIDI program change on the
    // audio thread) reaches the editor at its next tick, not on that thread.
    const std::string shown = vi->getCurrentPresetName(nullptr);
    std::thread([&] {
        std::string fourth = "Fourth";
        effect()->setProgramName(fourth.data());
    }).join();
    EXPECT_EQ(vi->getCurrentPresetName(nullptr), shown);
    editor()->idleTick();
    EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "Fourth");
    host.dispatch(k_effEditClose);
}

// The page the user chose travels with the plug-in: the editor reopens on
// it, and a project saved on it opens on it again.
TEST_P(Vst2Editor, ReopensOnThePageTheUserLeftAndOnThePageOfALoadedProject)
{
    const std::string file = GetParam();
    editortest::installSkin(file.substr(0, file.size() - 3));
    const auto pagePane = [&]() -> QV_ViewControl* {
        QV_ViewMan* vm = editor()->getViewMan();
        return vm ? dynamic_cast<QV_ViewControl*>(vm->getRootPane()->findByName("PagePane")) : nullptr;
    };
    // The last page's tab, pressed as the window delivers it.
    const auto pressLastTab = [&] {
        QV_ViewMan* vm = editor()->getViewMan();
        auto* tabs = dynamic_cast<QV_ViewControl*>(vm->getRootPane()->findByName("PageSelector"));
        ASSERT_NE(tabs, nullptr);
        const QV_Point at{tabs->bounds.x + tabs->bounds.width - 4, tabs->bounds.y + tabs->bounds.height / 2};
        vm->handleMouseDown(at, 0);
        vm->handleMouseUp(at);
    };
    ASSERT_TRUE(open());
    ASSERT_NE(pagePane(), nullptr);
    EXPECT_EQ(pagePane()->getCurrentLayer(), 0) << "a new instance opens on the first page";
    pressLastTab();
    const int32_t last = pagePane()->getNumLayers() - 1;
    ASSERT_EQ(pagePane()->getCurrentLayer(), last);
    host.dispatch(k_effEditClose);

    ASSERT_TRUE(open());
    EXPECT_EQ(pagePane()->getCurrentLayer(), last) << "reopened";
    const std::vector<char> song = host.getChunk();
    host.dispatch(k_effEditClose);

    // Another instance loads the project.
    host.close();
    ASSERT_NE(host.load(&VSTPluginMain), nullptr);
    host.start();
    EXPECT_EQ(host.setChunk(song), 1);
    ASSERT_TRUE(open());
    EXPECT_EQ(pagePane()->getCurrentLayer(), last) << "the project's page";
    host.dispatch(k_effEditClose);
}

INSTANTIATE_TEST_SUITE_P(Editions, Vst2Editor,
                         ::testing::Values("Vellumcrest.so", "VellumcrestR9.so", "VellumcrestKT.so"));

TEST(Vst2EditorKeys, VirtualKeysMapToEditorCharacters)
{
    struct Case
    {
        int32_t character;
        uint8_t virt;
        int32_t expected;
    };
    const Case cases[] = {
        {0, k_vkEscape, 27}, {0, k_vkLeft, 28}, {0, k_vkUp, 30},  {0, k_vkRight, 29}, {0, k_vkDown, 31},
        {0, k_vkDelete, 8},  {0, k_vkF1, 'g'},  {0, k_vkF2, 'c'}, {0, k_vkF3, 's'},   {0, k_vkF4, 'i'},
        {0, k_vkF5, 'h'},    {'a', 0, 0}, // a plain letter is not the host's to send
        {'x', 58, 'x'},      {0, 1, 0},         {'q', 57, 0},
    };
    for (const Case& c : cases) {
        KeyCode key{c.character, c.virt, 0};
        EXPECT_EQ(QV_VST_Editor::characterOfKey(key), c.expected) << int(c.virt);
    }
}
