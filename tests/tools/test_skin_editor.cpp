// The skin editor end to end, on a real engine and a copy of a built-in skin
// with the editor's own setup: a knob selected, moved through the transform
// fields, the skin saved and opened again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Snapshot.h"
#include "controls/QV_View_EditMenus.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_MenuCommands.h"
#include "view/QV_RootView.h"

namespace {

template <typename T>
T* find(QV_AGG_ViewMan* vm, const char* name)
{
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    return root ? dynamic_cast<T*>(root->findByName(name)) : nullptr;
}

// The edition's skin folder and the editor's setup, copied so that saving
// leaves the tree alone.
std::string copySkin(const qv_test::TempFolder& folder, const char* edition)
{
    namespace fs = std::filesystem;
    const std::string target = folder.path() + "/skins";
    fs::create_directories(target);
    fs::copy(std::string(QV_SKINS_DIR) + "/" + edition, target + "/" + edition, fs::copy_options::recursive);
    fs::copy_file(std::string(QV_SKINS_DIR) + "/EditorSetup.txt", target + "/EditorSetup.txt");
    return target;
}

TEST(SkinEditor, AKnobMovedInTheFieldsComesBackWhereItWasEditedAfterSaving)
{
    qv_test::TempFolderRoot folders("qv_skin_editor_");
    qv_test::TempFolder data("qv_skin_editor_data_");
    SnapshotOptions options;
    options.edition = "QVEQ";
    options.skinFolder = copySkin(data, "Vellumcrest");
    options.editMode = true;

    std::string knobName;
    float editedX = 0;
    {
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(options, error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        ASSERT_TRUE(vm->isEditMode());
        ASSERT_NE(find<QV_ViewControl>(vm, "*i*Inspector"), nullptr);

        std::vector<QV_ViewControl*> knobs;
        vm->getRootView()->getFirstChildControl()->findControlsOfType("Knob", knobs);
        ASSERT_FALSE(knobs.empty());
        QV_ViewControl* knob = knobs.front();
        knobName = knob->getName();
        vm->selectControl(knob, true);
        knob->updateInspector();
        auto* nameField = find<QV_View_EditMenus>(vm, "*i*CtrlName");
        ASSERT_NE(nameField, nullptr);
        EXPECT_EQ(nameField->getEditedControl(), knob);
        EXPECT_EQ(std::string(nameField->getShownText()), knobName);
        // The rows of the knob's graphic slots and ports are bound to them.
        auto* graphicRow = find<QV_View_EditMenus>(vm, "*i*CtrlGraphic2");
        ASSERT_NE(graphicRow, nullptr) << "cloned from the first row";
        EXPECT_EQ(graphicRow->getKind(), QV_View_EditMenus::k_kindGraphicSlot);
        EXPECT_EQ(graphicRow->getEditedControl(), knob);
        auto* portRow = find<QV_View_EditMenus>(vm, "*i*CtrlParam0");
        ASSERT_NE(portRow, nullptr);
        EXPECT_EQ(portRow->getKind(), QV_View_EditMenus::k_kindParameterPort);

        // Ten steps up in "move x", then the transform command.
        auto* moveX = find<QV_View_EditMenus>(vm, "*i*TF_x");
        ASSERT_NE(moveX, nullptr);
        const QV_Point at{moveX->bounds.x + 5, moveX->bounds.y + 5};
        EXPECT_TRUE(moveX->mouseDown(at, 0));
        moveX->mouseDrag({at.x, at.y - 50}, 0);
        EXPECT_EQ(vm->getRootView()->transformX, 10);
        const float before = knob->bounds.x;
        vm->performMenuCommand(qvFourCC("xfrm"), nullptr, nullptr);
        editedX = knob->bounds.x;
        EXPECT_FLOAT_EQ(editedX, before + 10);
        ASSERT_TRUE(vm->writeSetupFile());
    }

    SnapshotEditor again;
    std::string error;
    ASSERT_TRUE(again.open(options, error)) << error;
    auto* knob = find<QV_ViewControl>(again.getViewMan(), knobName.c_str());
    ASSERT_NE(knob, nullptr) << knobName;
    EXPECT_FLOAT_EQ(knob->bounds.x, editedX);
    // The editor's own panels were not written into the skin.
    const std::string skin = options.skinFolder + "/Vellumcrest/Scripts/Vellumcrest.txt";
    std::ifstream in(skin);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("*i*"), std::string::npos);
    EXPECT_EQ(text.find("edPanel"), std::string::npos);
}

} // namespace
