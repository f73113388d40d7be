// Each edition's editor opened and closed ten times in a row inside a real X
// window (Xvfb in CI), through both effect formats' entry points, while
// another thread processes audio and the host changes parameters from there:
// the editor's child window lives in the host's window and goes with it, the
// drawn popup menus are installed, the component format's run loop watches the
// X connection only while attached, and nothing of the editor is reached from
// the audio thread except the queue of parameter changes.
#include "window/X11TestDisplay.h"

#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/QV_AudioMan.h"
#include "host/vst2/QV_VST_Editor.h"
#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_ViewInterface.h"
#include "module/params_Info.h"
#include "platform/window/QV_HostWindow.h"
#include "platform/window/QV_MenuPresenter.h"
#include "platform/window/QV_X11Display.h"
#include "support/host/FakeVst2Host.h"
#include "view/QV_WindowsWindow.h"
#include "view/QV_X11MenuPresenter.h"
#include "vst3_test_support.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

namespace {

struct Edition
{
    const char* file;
    int32_t code;
};
constexpr Edition k_editions[] = {
    {"Vellumcrest.so", k_plugCodeQVEQ}, {"VellumcrestR9.so", k_plugCodeRID9}, {"VellumcrestKT.so", k_plugCodeDEZE}};
constexpr int k_rounds = 10;

std::string g_libraryPath;
std::string libraryPath() { return g_libraryPath; }

class EditorOpenCloseX11Concurrency : public X11TestDisplay
{
protected:
    void SetUp() override
    {
        X11TestDisplay::SetUp();
        if (!display) return;
        QV_HostWindow::setFactory(nullptr); // real X11 child windows
        QV_MenuPresenter::install(nullptr);
        parent = makeWindow(900, 700);
    }
    void TearDown() override
    {
        QV_MenuPresenter::install(nullptr);
        X11TestDisplay::TearDown();
    }

    // The windows directly inside the host's window.
    std::vector<Window> childrenOfParent()
    {
        XSync(display, False);
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, parent, &root, &up, &children, &count) != 0) result.assign(children, children + count);
        if (children) XFree(children);
        return result;
    }

    void expectEditorInParent(const QV_WindowsWindow* window, const char* what, int round)
    {
        ASSERT_NE(window, nullptr) << what << " round " << round;
        ASSERT_TRUE(window->isValid()) << what << " round " << round;
        const std::vector<Window> children = childrenOfParent();
        ASSERT_EQ(children.size(), 1u) << what << " round " << round;
        EXPECT_EQ(children[0], window->getHostWindow()->getHandle());
        EXPECT_NE(dynamic_cast<QV_X11MenuPresenter*>(QV_MenuPresenter::current()), nullptr)
            << "an X11 editor draws its own popup menus";
    }

    Window parent = 0;
};

} // namespace

TEST_F(EditorOpenCloseX11Concurrency, Vst2EditorOfEachEditionOpensTenTimesWhileTheAudioThreadAutomates)
{
    for (const Edition& edition : k_editions) {
        SCOPED_TRACE(edition.file);
        g_libraryPath = std::string("/usr/lib/vst/") + edition.file;
        QV_VST_base::setLibraryPathSource(&libraryPath);
        FakeVst2Host host;
        ASSERT_NE(host.load(&VSTPluginMain), nullptr);
        host.start();
        auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()));
        const int32_t published = effect->getAudioMan()->getNumParameters(true);
        ASSERT_GT(published, 0);

        // The host's audio thread: blocks, and automation of every published
        // parameter in turn (the effect's setParameter entry, as hosts call it).
        std::atomic<bool> stop{false};
        std::atomic<int64_t> blocks{0};
        std::thread audio([&] {
            std::vector<std::vector<float>> in(host.effect()->numInputs, std::vector<float>(256, 0.1f));
            std::vector<std::vector<float>> out(host.effect()->numOutputs, std::vector<float>(256));
            int32_t index = 0;
            float v = 0.0f;
            while (!stop.load()) {
                host.process(in, out);
                host.effect()->setParameter(host.effect(), index, v);
                index = (index + 1) % published;
                v = v > 0.9f ? 0.0f : v + 0.05f;
                blocks.fetch_add(1);
            }
        });
        for (int round = 0; round < k_rounds; ++round) {
            ASSERT_NE(host.dispatch(qvst2::k_effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))), 0)
                << round;
            auto* editor = static_cast<QV_VST_Editor*>(effect->getEditor());
            expectEditorInParent(editor->getWindow(), "vst2", round);
            // Idle across a few editor ticks: the queued changes reach the
            // controls. On until the audio thread ran a block meanwhile (a
            // busy machine may hold it off for a while).
            const int64_t seen = blocks.load();
            for (int k = 0; k < 3 || (blocks.load() == seen && k < 2000); ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                host.dispatch(qvst2::k_effEditIdle);
            }
            EXPECT_GT(blocks.load(), seen) << "the audio thread ran while the editor was open";
            host.dispatch(qvst2::k_effEditClose);
            EXPECT_TRUE(childrenOfParent().empty()) << "the editor's window goes with it, round " << round;
        }
        stop = true;
        audio.join();
        host.close();
        QV_VST_base::setLibraryPathSource(nullptr);
    }
}

TEST_F(EditorOpenCloseX11Concurrency, Vst3ViewOfEachEditionAttachesTenTimesWhileTheAudioThreadProcesses)
{
    using namespace vst3test;
    FactoryRef factory;
    for (const Edition& edition : k_editions) {
        SCOPED_TRACE(edition.file);
        fakevst3::Instance inst(factory.get(), processorCid(edition.code).c_str());
        ASSERT_TRUE(inst.ok());
        ASSERT_TRUE(inst.createController());
        ASSERT_EQ(inst.setup(48000.0, 256), qvst3::kResultOk);
        ASSERT_EQ(inst.activate(true), qvst3::kResultOk);
        ASSERT_EQ(inst.processing(true), qvst3::kResultOk);
        QV_VST3_Controller* controller = controllerOf(inst);
        const int32_t published = controller->getAudioMan()->getNumParameters(true);
        ASSERT_GT(published, 0);

        // The audio thread: blocks carrying parameter changes from the host.
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::vector<float> left(256, 0.1f);
            std::vector<float> right(256, 0.1f);
            uint32_t id = 0;
            double v = 0.0;
            while (!stop.load()) {
                qvst3::ParameterChanges changes;
                addPoint(changes, id, 0, v);
                fakevst3::Instance::Call call;
                call.left = &left;
                call.right = &right;
                call.inChanges = &changes;
                inst.process(call);
                id = (id + 1) % static_cast<uint32_t>(published);
                v = v > 0.9 ? 0.0 : v + 0.05;
            }
        });

        fakevst3::RunLoop loop;
        fakevst3::PlugFrame frame;
        frame.runLoop = &loop;
        for (int round = 0; round < k_rounds; ++round) {
            qvst3::IPlugView* view = controller->createView("editor");
            ASSERT_NE(view, nullptr);
            view->setFrame(&frame);
            ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), "X11EmbedWindowID"), qvst3::kResultOk);
            auto* plug = static_cast<QV_VST3_PlugView*>(view);
            expectEditorInParent(plug->getWindow(), "vst3", round);

            // The run loop watches the shared X connection.
            _XDisplay* shared = QV_X11Display::current();
            ASSERT_NE(shared, nullptr);
            ASSERT_EQ(loop.handlers.size(), 1u);
            EXPECT_EQ(loop.fds[0], ConnectionNumber(shared));
            ASSERT_EQ(loop.timers.size(), 1u);

            // An event sent to the editor's window makes the descriptor
            // readable; the handler takes it off the connection.
            XEvent expose{};
            expose.xexpose.type = Expose;
            expose.xexpose.window = plug->getWindow()->getHostWindow()->getHandle();
            expose.xexpose.width = 10;
            expose.xexpose.height = 10;
            XSendEvent(display, expose.xexpose.window, False, ExposureMask, &expose);
            XSync(display, False);
            pollfd watched{ConnectionNumber(shared), POLLIN, 0};
            EXPECT_EQ(poll(&watched, 1, 60000), 1) << "round " << round;
            loop.fireHandlers();
            EXPECT_EQ(XEventsQueued(shared, QueuedAlready), 0) << "round " << round;

            // The host's own (GUI-thread) changes and the timer's ticks.
            fakevst3::call<int32_t>(inst.controller, fakevst3::slot::setParamNormalized, uint32_t(round % published),
                                    0.5);
            for (int k = 0; k < 3; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                loop.fireTimers();
            }

            ASSERT_EQ(view->removed(), qvst3::kResultOk);
            EXPECT_TRUE(loop.handlers.empty());
            EXPECT_TRUE(loop.timers.empty());
            EXPECT_EQ(loop.unknownRemovals, 0);
            EXPECT_TRUE(childrenOfParent().empty()) << "round " << round;
            view->setFrame(nullptr);
            EXPECT_EQ(view->release(), 0u);
        }
        stop = true;
        audio.join();
        inst.processing(false);
        inst.activate(false);
    }
}
