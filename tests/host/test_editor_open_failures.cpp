// Opening the editor through each format's entry point while one allocation
// somewhere along the way fails: no exception reaches the host, a failed
// open leaves no half-made editor behind (the host will not close what did
// not open), and the next open works.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aax_test_support.h"
#include "core/QV_STD.h"
#include "host/aax/QV_AAX_EffectGUI_Win.h"
#include "host/vst2/QV_VST_Editor.h"
#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_ViewInterface.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "support/host/FakeVst2Host.h"
#include "view/QV_ViewMan.h"
#include "view/QV_WindowsWindow.h"
#include "vst3_test_support.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);
void vst3CountAllocations(bool on);
int64_t vst3Allocations();
void failAllocationIn(int64_t n);

namespace {

std::string vst2Library() { return "/usr/lib/vst/VellumcrestKT.so"; }

// One format's editor as the host drives it.
struct Format
{
    const char* name;
    std::function<bool()> open; // the entry's own answer
    std::function<void()> close;
    // What is left of the editor: window, view manager, interface.
    std::function<int()> partsLeft;
};

void exercise(const Format& f)
{
    SCOPED_TRACE(f.name);
    vst3CountAllocations(true);
    ASSERT_TRUE(f.open());
    vst3CountAllocations(false);
    const int64_t total = vst3Allocations();
    f.close();
    ASSERT_GT(total, 0);
    ASSERT_EQ(f.partsLeft(), 0);

    // Every allocation of the opening fails once.
    for (int64_t n = 0; n < total; ++n) {
        failAllocationIn(n);
        const bool opened = f.open();
        failAllocationIn(-1);
        if (!opened) {
            EXPECT_EQ(f.partsLeft(), 0) << "allocation " << n << " of " << total;
        }
        f.close();
        EXPECT_EQ(f.partsLeft(), 0) << "allocation " << n << " of " << total;
    }
    ASSERT_TRUE(f.open()) << "the editor opens again after the failures";
    f.close();
}

class EditorOpenFailures : public ::testing::Test
{
protected:
    void SetUp() override { QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory); }
    void TearDown() override
    {
        failAllocationIn(-1);
        // The many opens use up the process's budget of log lines; later
        // tests of the same run read the log.
        QV_STD::debugLogReset();
        QV_HostWindow::setFactory(nullptr);
        QV_VST_base::setLibraryPathSource(nullptr);
    }
};

} // namespace

TEST_F(EditorOpenFailures, NoEntryLetsAnAllocationFailureOutOrLeavesHalfAnEditor)
{
    void* const parent = reinterpret_cast<void*>(uintptr_t{0x4242});

    QV_VST_base::setLibraryPathSource(&vst2Library);
    FakeVst2Host vst2;
    ASSERT_NE(vst2.load(&VSTPluginMain), nullptr);
    vst2.start();
    auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(vst2.effect()));
    auto* editor = static_cast<QV_VST_Editor*>(effect->getEditor());
    exercise(Format{"vst2", [&] { return vst2.dispatch(qvst2::k_effEditOpen, 0, 0, parent) != 0; },
                    [&] { vst2.dispatch(qvst2::k_effEditClose); },
                    [&] {
                        return int(editor->getWindow() != nullptr) + int(editor->getViewMan() != nullptr) +
                               int(editor->getViewInterface() != nullptr);
                    }});

    using namespace vst3test;
    FactoryRef factory;
    fakevst3::Instance vst3(factory.get(), processorCid(k_plugCodeRID9).c_str());
    ASSERT_TRUE(vst3.createController());
    fakevst3::RunLoop loop;
    fakevst3::PlugFrame frame;
    frame.runLoop = &loop;
    qvst3::IPlugView* view = controllerOf(vst3)->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    auto* plug = static_cast<QV_VST3_PlugView*>(view);
    exercise(Format{"vst3", [&] { return view->attached(parent, "X11EmbedWindowID") == qvst3::kResultOk; },
                    [&] { view->removed(); },
                    [&] {
                        return int(plug->getWindow() != nullptr) + int(plug->getViewMan() != nullptr) +
                               int(plug->getViewInterface() != nullptr) + int(!loop.timers.empty()) +
                               int(!loop.handlers.empty());
                    }});
    EXPECT_EQ(loop.unknownRemovals, 0);
    view->setFrame(nullptr);
    view->release();

    auto aax = aaxtest::makeInstance(k_plugCodeQVEQ);
    aax->view.window = 0x4242;
    QV_AAX_EffectGUI_Win* gui = nullptr;
    exercise(Format{"aax",
                    [&] {
                        gui = static_cast<QV_AAX_EffectGUI_Win*>(aax->openEditor());
                        return gui && gui->getWindow() != nullptr;
                    },
                    [&] {
                        aax->closeEditor();
                        gui = nullptr;
                    },
                    [&] {
                        return gui ? int(gui->getWindow() != nullptr) + int(gui->getViewMan() != nullptr) +
                                         int(gui->getViewInterface() != nullptr)
                                   : 0;
                    }});
    // No editor is open any more: a view manager whose construction failed
    // must not stay counted, or the editors' process-wide records (with the
    // preferences read for them) would never be released.
    EXPECT_EQ(QV_ViewMan::getLiveCount(), 0);
}
