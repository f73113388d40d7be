// A headless editor over fake parameters for the widget benchmarks: every
// control type installed, debug output discarded, a root pane of the given
// size, a temporary folder root of its own. A benchmark adds its controls,
// then `settle` applies the GUI scale and runs the first idle passes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeViewInterface.h"
#include "ViewManFixture.h"
#include "editors/QV_Editors.h"
#include "platform/os/QV_Os.h"
#include "support/TempFolder.h"

struct BenchEditor
{
    BenchEditor(const char* folderPrefix, std::vector<qv_test::FakeParameter> table, float width = 690,
                float height = 464)
        : folders(folderPrefix)
    {
        QV_Os::setDebugOutputSink(&discard);
        QV_installAllControlTypes();
        fake = std::make_unique<qv_test::FakeViewInterface>(true, std::move(table));
        info = qv_test::makeTestPluginInfo();
        fake->pluginInfo = info;
        vm = std::make_unique<qv_test::TestViewMan>(fake.get());
        vm->setPluginInfo(&info);
        vm->registerDefaults();
        root = vm->createControl("Pane", nullptr);
        *root->getBounds() = QV_Rect{0, 0, width, height};
        root->setName("rootPane");
        vm->registerControl(root, false);
        root->visible = true;
    }

    // A control of the type, in the root pane, shown and out of edit mode.
    QV_ViewControl* add(const char* type, const QV_Rect& bounds)
    {
        QV_ViewControl* control = vm->createControl(type, &bounds);
        root->addChildControl(control, k_allLayers, false);
        control->setVisible(true, k_allLayers, false);
        control->setEditMode(false);
        return control;
    }

    // The GUI scale, then the scale countdown and the first passes.
    void settle(float scale)
    {
        vm->setScale(scale);
        for (int i = 0; i < 10; ++i) vm->idle();
    }

    static void discard(const char*) {}

    qv_test::TempFolderRoot folders;
    QV_PluginInfo info{};
    std::unique_ptr<qv_test::FakeViewInterface> fake;
    std::unique_ptr<qv_test::TestViewMan> vm;
    QV_ViewControl* root = nullptr;
};
