// Editors started the way a wrapper starts them, over skins written into the
// test's folder root: a scripts folder, an images folder, the support folder
// with its "Themes".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "GuiLogCapture.h"
#include "ViewManFixture.h"
#include "core/QV_STD.h"
#include "files/QV_SpecialFolders.h"
#include "platform/os/QV_OsFiles.h"
#include "support/TempFolder.h"
#include "view/QV_RootView.h"
#include "view/QV_View_ILabel.h"

namespace skin_test {

class SkinFixture : public qv_test::ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        // The editors of these tests start empty, as a wrapper makes them.
        closeEditor(editor);
        scripts = data.makeFolder("Scripts");
        images = data.makeFolder("Images");
    }

    // The product's support folder (created on the way).
    std::string supportFolder()
    {
        QV_Directory folder;
        getSpecialFolder(8, 0, folder, QV_String(QV_MAKER_FOLDER), QV_String("Vellumcrest"));
        char framework[1024] = {};
        folder.getPathRef().toMultiByte(framework, sizeof framework);
        std::string path = QV_OsFiles::toNative(framework);
        if (!path.empty() && path.back() == '/') path.pop_back();
        return path;
    }

    // A theme folder; with a setup it holds the edition's file.
    void makeTheme(const std::string& name, const char* setup)
    {
        const std::string folder = supportFolder() + "/Themes/" + name;
        std::filesystem::create_directories(folder + "/Scripts");
        std::filesystem::create_directories(folder + "/Images");
        if (setup) qv_test::writeTextFile(folder + "/Scripts/" + edition + ".txt", setup);
    }

    void writeScript(const std::string& fileName, const std::string& text)
    {
        qv_test::writeTextFile(scripts + "/" + fileName, text);
    }

    // The edition's preference file with these lines.
    void writePreferences(const std::string& lines)
    {
        qv_test::writeTextFile(supportFolder() + "/com.tessik." + edition + ".Preferences.txt", lines);
    }

    // A new editor with the folders set, not yet initialised.
    qv_test::TestViewMan* open(bool skinEditor = false)
    {
        Editor* made = openEditor(qv_test::makeTestPluginInfo(edition.c_str(), skinEditor));
        editor = made;
        fake = made->fake.get();
        viewMan = made->viewMan;
        viewMan->setFolder(k_pathScripts, (scripts + "/").c_str());
        viewMan->setFolder(k_pathImages, (images + "/").c_str());
        setGScale(0); // the engine's default: no scale stored in the state
        return viewMan;
    }

    void setGScale(float value) { fake->setFloatSilently(fake->indexOf("PCore", "GScale"), value); }

    QV_ViewControl* find(const char* name)
    {
        return root() ? dynamic_cast<QV_ViewControl*>(root()->findByName(name)) : nullptr;
    }

    std::string labelText(const char* name)
    {
        auto* label = dynamic_cast<QV_View_ILabel*>(find(name));
        return label ? label->getText() : "<none>";
    }

    qv_test::GuiLogCapture log;
    qv_test::TempFolder data{"qv_skin_"};
    std::string edition = "VellumcrestTest";
    std::string scripts;
    std::string images;
};

} // namespace skin_test
