// Tests of KT instances whose editors open in headless windows; a VST2
// effect loads as KT (the library's file name chooses the edition).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_ViewInterface.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "vst3_test_support.h"

namespace kt_test {

inline std::string ktLibrary() { return "/usr/lib/vst/VellumcrestKT.so"; }

class HeadlessKtEditors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        QV_VST_base::setLibraryPathSource(&ktLibrary);
    }
    void TearDown() override
    {
        QV_VST_base::setLibraryPathSource(nullptr);
        QV_HostWindow::setFactory(nullptr);
    }
};

// A VST3 instance's editor, open in a headless window while it lives.
struct Vst3Editor
{
    explicit Vst3Editor(fakevst3::Instance& inst)
    {
        view = vst3test::controllerOf(inst)->createView("editor");
        if (view && view->attached(reinterpret_cast<void*>(uintptr_t{0x4242}), "X11EmbedWindowID") == qvst3::kResultOk)
            vi = static_cast<QV_VST3_PlugView*>(view)->getViewInterface();
    }
    ~Vst3Editor()
    {
        if (!view) return;
        view->removed();
        view->release();
    }
    Vst3Editor(const Vst3Editor&) = delete;
    Vst3Editor& operator=(const Vst3Editor&) = delete;
    // A knob turn in the editor: the gesture with its edit.
    void turn(const params_Info& p, float value)
    {
        vi->touchParameter(p.ParamID, true);
        vi->setParameterFromView(p.ParamID, &value);
        vi->touchParameter(p.ParamID, false);
    }
    qvst3::IPlugView* view = nullptr;
    QV_VST3_ViewInterface* vi = nullptr;
};

} // namespace kt_test
