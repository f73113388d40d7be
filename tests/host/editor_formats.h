// The formats' editors as the editor tests open them: an edition's instance
// through the VST2 or the VST3 fake host, with its editor attached to a
// headless window, kept open until closeAll. Also the editions' sizes and
// the path of each edition's preference file under the test's folder root.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/QV_Directory.h"
#include "files/QV_SpecialFolders.h"
#include "host/vst2/QV_VST_Editor.h"
#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_ViewInterface.h"
#include "installed_skin.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "support/host/FakeVst2Host.h"
#include "support/view/ScriptedMenus.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_ViewControl.h"
#include "view/QV_WindowsWindow.h"
#include "vst3_test_support.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

namespace editortest {

struct Edition
{
    int32_t code;
    const char* name; // plug-in name: skin, VST2 file and preference file
    int32_t width;    // the built-in skin's size at 100 %
    int32_t height;
};
inline const Edition k_editions[] = {
    {k_plugCodeQVEQ, "Vellumcrest", 720, 420},
    {k_plugCodeRID9, "VellumcrestR9", 912, 548},
    {k_plugCodeDEZE, "VellumcrestKT", 960, 600},
};

inline void* const k_parent = reinterpret_cast<void*>(uintptr_t{0x4242});

inline std::string supportFolder()
{
    QV_Directory folder;
    getSpecialFolder(8, 0, folder, QV_String(QV_MAKER_FOLDER), QV_String("Vellumcrest"));
    char path[1024] = {};
    folder.getPathRef().toMultiByte(path, sizeof path);
    std::string native = QV_OsFiles::toNative(path);
    if (!native.empty() && native.back() == '/') native.pop_back();
    return native;
}

inline std::string preferenceFile(const Edition& e)
{
    return supportFolder() + "/com.tessik." + e.name + ".Preferences.txt";
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An open editor as the test sees it.
struct OpenEditor
{
    float scale = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One host format: opens an edition's editor (the instance stays until
// closeAll) and closes everything it opened.
class Format
{
public:
    virtual ~Format() = default;
    // beforeEditor, when given, runs once the instance (its engine) is made
    // and before its editor opens. project, when given, is a saved state the
    // fresh instance is given first, as a host does when it loads a session.
    virtual OpenEditor open(const Edition& e, const std::function<void()>& beforeEditor = {},
                            const std::vector<char>* project = nullptr) = 0;
    virtual void closeAll() = 0;
    // Closes the i-th editor's window and opens it again on the same
    // instance, as a host does when the user closes and reopens it.
    virtual void reopen(size_t i) = 0;
    // The editor opened i-th: its view manager, and the host's idle call
    // that drives it (the VST2 editor idle, the VST3 run-loop timer).
    virtual QV_AGG_ViewMan* viewMan(size_t i) = 0;
    virtual QV_WindowsWindow* window(size_t i) = 0;
    virtual void idle(size_t i) = 0;
    // The state the host saves with its session for the i-th instance.
    virtual std::vector<char> state(size_t i) = 0;
    // Gives the i-th instance a saved state, its editor open, as a host
    // restores a snapshot.
    virtual void restore(size_t i, const std::vector<char>& saved) = 0;
    // The host renders one block of the i-th instance, switching it on
    // first when it is off.
    virtual void play(size_t i) = 0;
    // The host switches the i-th instance off (VST2 suspend; VST3
    // processing stopped, then deactivated).
    virtual void switchOff(size_t i) = 0;
    // Instances opened from now on process a block of audio before their
    // editor opens, as in a host that plays: the VST3 controller then works
    // on the processor's engine, whose state the host saves.
    void processBeforeEditor(bool on) { processing = on; }
    // Runs in every later open with a project, between the instance's
    // creation and the project's restore, where a host's other work of the
    // load falls (a test moves the plug-in's clock there).
    void duringLoad(std::function<void()> work) { loadWork = std::move(work); }

protected:
    bool processing = false;
    std::function<void()> loadWork;
};

inline std::string g_vst2Path;
inline std::string vst2Path() { return g_vst2Path; }

class Vst2Format : public Format
{
public:
    Vst2Format() { QV_VST_base::setLibraryPathSource(&vst2Path); }
    ~Vst2Format() override
    {
        closeAll();
        QV_VST_base::setLibraryPathSource(nullptr);
    }
    OpenEditor open(const Edition& e, const std::function<void()>& beforeEditor = {},
                    const std::vector<char>* project = nullptr) override
    {
        // The edition follows the file name the library was loaded from.
        g_vst2Path = std::string("/usr/lib/vst/") + e.name + ".so";
        auto host = std::make_unique<FakeVst2Host>();
        OpenEditor result;
        if (!host->load(&VSTPluginMain)) {
            ADD_FAILURE() << "no effect for " << e.name;
            return result;
        }
        host->start();
        if (project) {
            if (loadWork) loadWork();
            host->setChunk(*project);
        }
        if (beforeEditor) beforeEditor();
        // Hosts size their window from the rectangle asked before opening.
        qvst2::EditorRect* before = nullptr;
        host->dispatch(qvst2::k_effEditGetRect, 0, 0, &before);
        if (!before || host->dispatch(qvst2::k_effEditOpen, 0, 0, k_parent) == 0) {
            ADD_FAILURE() << "the editor of " << e.name << " did not open";
            return result;
        }
        const qvst2::EditorRect measured = *before;
        auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host->effect()));
        auto* editor = static_cast<QV_VST_Editor*>(effect->getEditor());
        result.scale = editor->getViewMan()->getScale();
        result.width = editor->getWindow()->getWidth();
        result.height = editor->getWindow()->getHeight();
        EXPECT_EQ(measured.right - measured.left, result.width) << e.name << ": the size asked before opening";
        EXPECT_EQ(measured.bottom - measured.top, result.height) << e.name;
        hosts.push_back(std::move(host));
        return result;
    }
    void closeAll() override
    {
        for (auto& host : hosts) host->dispatch(qvst2::k_effEditClose);
        hosts.clear();
    }
    void reopen(size_t i) override
    {
        if (i >= hosts.size()) return;
        hosts[i]->dispatch(qvst2::k_effEditClose);
        EXPECT_NE(hosts[i]->dispatch(qvst2::k_effEditOpen, 0, 0, k_parent), 0) << "the editor did not open again";
    }
    QV_AGG_ViewMan* viewMan(size_t i) override { return editorOf(i) ? editorOf(i)->getViewMan() : nullptr; }
    QV_WindowsWindow* window(size_t i) override { return editorOf(i) ? editorOf(i)->getWindow() : nullptr; }
    void idle(size_t i) override
    {
        if (i < hosts.size()) hosts[i]->dispatch(qvst2::k_effEditIdle);
    }
    std::vector<char> state(size_t i) override { return i < hosts.size() ? hosts[i]->getChunk() : std::vector<char>{}; }
    void restore(size_t i, const std::vector<char>& saved) override
    {
        if (i < hosts.size()) hosts[i]->setChunk(saved);
    }
    void play(size_t i) override
    {
        if (i >= hosts.size()) return;
        FakeVst2Host& host = *hosts[i];
        auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()));
        if (effect->isSwitchedOff()) host.dispatch(qvst2::k_effMainsChanged, 0, 1);
        std::vector<std::vector<float>> in(size_t(host.effect()->numInputs), std::vector<float>(256)),
            out(size_t(host.effect()->numOutputs), std::vector<float>(256));
        host.process(in, out);
    }
    void switchOff(size_t i) override
    {
        if (i < hosts.size()) hosts[i]->dispatch(qvst2::k_effMainsChanged, 0, 0);
    }

private:
    QV_VST_Editor* editorOf(size_t i)
    {
        if (i >= hosts.size()) return nullptr;
        auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(hosts[i]->effect()));
        return static_cast<QV_VST_Editor*>(effect->getEditor());
    }
    std::vector<std::unique_ptr<FakeVst2Host>> hosts;
};

class Vst3Format : public Format
{
public:
    ~Vst3Format() override { closeAll(); }
    OpenEditor open(const Edition& e, const std::function<void()>& beforeEditor = {},
                    const std::vector<char>* project = nullptr) override
    {
        OpenEditor result;
        auto inst = std::make_unique<fakevst3::Instance>(factory.get(), vst3test::processorCid(e.code).c_str());
        const bool made =
            inst->ok() && (project ? inst->loadProject(std::vector<uint8_t>(project->begin(), project->end()), 48000.0,
                                                       256, loadWork) == qvst3::kResultOk
                                   : inst->createController());
        if (!made) {
            ADD_FAILURE() << "no instance of " << e.name;
            return result;
        }
        // A project's instance is switched on by its load.
        bool on = project != nullptr;
        if (processing) {
            if (!project) {
                inst->setup(48000.0, 256);
                inst->activate(true);
                inst->processing(true);
                on = true;
            }
            render(*inst);
        }
        if (beforeEditor) beforeEditor();
        qvst3::IPlugView* view = vst3test::controllerOf(*inst)->createView("editor");
        if (!view || view->attached(k_parent, "X11EmbedWindowID") != qvst3::kResultOk) {
            ADD_FAILURE() << "the view of " << e.name << " did not attach";
            if (view) view->release();
            return result;
        }
        auto* plug = static_cast<QV_VST3_PlugView*>(view);
        qvst3::ViewRect size{};
        view->getSize(&size);
        result.scale = plug->getViewMan()->getScale();
        result.width = size.right - size.left;
        result.height = size.bottom - size.top;
        EXPECT_EQ(result.width, plug->getWindow()->getWidth()) << e.name;
        views.push_back(view);
        instances.push_back(std::move(inst));
        switchedOn.push_back(on);
        return result;
    }
    void closeAll() override
    {
        for (qvst3::IPlugView* view : views) {
            if (!view) continue;
            view->removed();
            view->release();
        }
        views.clear();
        instances.clear();
        switchedOn.clear();
    }
    void reopen(size_t i) override
    {
        if (i >= views.size()) return;
        views[i]->removed();
        views[i]->release();
        views[i] = vst3test::controllerOf(*instances[i])->createView("editor");
        if (!views[i] || views[i]->attached(k_parent, "X11EmbedWindowID") != qvst3::kResultOk)
            ADD_FAILURE() << "the view did not attach again";
    }
    QV_AGG_ViewMan* viewMan(size_t i) override
    {
        return i < views.size() ? static_cast<QV_VST3_PlugView*>(views[i])->getViewMan() : nullptr;
    }
    QV_WindowsWindow* window(size_t i) override
    {
        return i < views.size() ? static_cast<QV_VST3_PlugView*>(views[i])->getWindow() : nullptr;
    }
    void idle(size_t i) override
    {
        if (i < views.size()) static_cast<QV_VST3_PlugView*>(views[i])->onTimer();
    }
    std::vector<char> state(size_t i) override
    {
        if (i >= instances.size()) return {};
        const std::vector<uint8_t> bytes = instances[i]->getState();
        return std::vector<char>(bytes.begin(), bytes.end());
    }
    void restore(size_t i, const std::vector<char>& saved) override
    {
        if (i >= instances.size()) return;
        EXPECT_EQ(instances[i]->setState(std::vector<uint8_t>(saved.begin(), saved.end())), qvst3::kResultOk);
    }
    void play(size_t i) override
    {
        if (i >= instances.size()) return;
        if (!switchedOn[i]) {
            instances[i]->setup(48000.0, 256);
            instances[i]->activate(true);
            instances[i]->processing(true);
            switchedOn[i] = true;
        }
        render(*instances[i]);
    }
    void switchOff(size_t i) override
    {
        if (i >= instances.size() || !switchedOn[i]) return;
        instances[i]->processing(false);
        instances[i]->activate(false);
        switchedOn[i] = false;
    }

private:
    static void render(fakevst3::Instance& inst)
    {
        std::vector<float> left(256), right(256);
        fakevst3::Instance::Call call;
        call.left = &left;
        call.right = &right;
        inst.process(call);
    }

    vst3test::FactoryRef factory;
    std::vector<std::unique_ptr<fakevst3::Instance>> instances;
    std::vector<qvst3::IPlugView*> views;
    std::vector<bool> switchedOn; // set up, active and processing
};

// The format a test's parameter names ("vst2" or "vst3").
inline std::unique_ptr<Format> makeFormat(const std::string& name)
{
    if (name == "vst2") return std::make_unique<Vst2Format>();
    return std::make_unique<Vst3Format>();
}

// The entries of the title bar's "≡" menu; with choice, that entry (of the
// menu or one of its submenus) is chosen.
inline std::vector<QV_PopupMenu::Entry> switchMenu(QV_ViewMan* vm, const std::string& choice = {})
{
    auto* gswitch = vm ? dynamic_cast<QV_ViewControl*>(vm->getRootPane()->findByName("GuiSwitch")) : nullptr;
    if (!gswitch) {
        ADD_FAILURE() << "no GuiSwitch";
        return {};
    }
    qv_test::ScriptedMenus menus(choice);
    gswitch->mouseDown(QV_Point{gswitch->bounds.x + 4, gswitch->bounds.y + 4}, 0);
    return menus.entries();
}

// Opens the title bar's "≡" menu and chooses its size entry that starts
// with size ("100%" is "100% - 960 x 600" for KT).
inline void chooseSize(QV_ViewMan* vm, const std::string& size)
{
    ASSERT_NE(vm, nullptr);
    auto* gswitch = dynamic_cast<QV_ViewControl*>(vm->getRootPane()->findByName("GuiSwitch"));
    ASSERT_NE(gswitch, nullptr);
    const QV_Point at{gswitch->bounds.x + 4, gswitch->bounds.y + 4};
    qv_test::ScriptedMenus menus;
    gswitch->mouseDown(at, 0);
    for (const auto& entry : menus.entries())
        if (entry.text.rfind(size + " - ", 0) == 0) menus.wanted = entry.text;
    ASSERT_FALSE(menus.wanted.empty()) << "no " << size << " in the menu";
    gswitch->mouseDown(at, 0);
}

// Editors open in headless windows, with every edition's built-in skin
// installed where the plug-ins find it. Base is the test's GoogleTest base.
template <class Base>
class HeadlessEditors : public Base
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        for (const Edition& e : k_editions) installSkin(e.name);
    }
    void TearDown() override { QV_HostWindow::setFactory(nullptr); }
};

} // namespace editortest
