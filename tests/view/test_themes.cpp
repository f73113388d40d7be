// Themes: installed theme folders become known skins, "default" and the GUI
// file parameter pick the skin, the default-skin file is written and read
// back, a theme replaces the running skin, and the error pane.
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "PngFixture.h"
#include "skin_test_support.h"

using namespace skin_test;
using qv_test::GuiLogCapture;

namespace {

const char k_mainSkin[] = "CONTROL type='Pane' name='Main' bounds='0 0 300 200' parent='root'\n";
const char k_darkSkin[] = "CONTROL type='Pane' name='DarkMain' bounds='40 50 400 250' parent='root'\n";

class ThemesTest : public SkinFixture
{
protected:
    // Two theme folders, only "Dark" with the edition's file; an empty
    // Themes entry that is a file, not a folder.
    void installThemes()
    {
        makeTheme("Dark", k_darkSkin);
        makeTheme("Bare", nullptr);
        qv_test::writeTextFile(supportFolder() + "/Themes/notes.txt", "not a theme");
    }

    void setGFile(const char* name)
    {
        std::vector<char> text(256, 0);
        std::strncpy(text.data(), name, 255);
        fake->setParameterFromView(fake->indexOf("PCore", "GFile"), text.data());
    }

    std::string defaultFile() { return scripts + "/" + edition + "default.txt"; }

    QV_Rect rect{0, 0, 690, 464};
};

} // namespace

TEST_F(ThemesTest, OnlyFoldersWithTheEditionsFileBecomeNumberedThemes)
{
    installThemes();
    makeTheme("Extra", k_darkSkin);
    std::filesystem::path extra = supportFolder() + "/Themes/Extra/Scripts/EditorSetup.txt";
    qv_test::writeTextFile(extra.string(), "");
    writeScript(edition + ".txt", k_mainSkin);
    open();
    viewMan->initialize(&rect);

    // The built-in skin first, then the themes.
    QV_SkinRecord* builtIn = viewMan->getSkin(0);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_STREQ(builtIn->name, "Built-in");
    EXPECT_EQ(builtIn->themeNumber, 0);
    EXPECT_EQ(std::string(builtIn->setupPath), edition + ".txt");
    QV_SkinRecord* dark = viewMan->getSkin(1);
    ASSERT_NE(dark, nullptr);
    EXPECT_STREQ(dark->name, "Dark");
    EXPECT_EQ(dark->themeNumber, 1);
    EXPECT_EQ(dark->editorSetup, 0);
    EXPECT_EQ(std::string(dark->setupPath), supportFolder() + "/Themes/Dark/Scripts/" + edition + ".txt");
    QV_SkinRecord* second = viewMan->getSkin(2);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name, "Extra");
    EXPECT_EQ(second->themeNumber, 2);
    EXPECT_EQ(second->editorSetup, 1);
    EXPECT_EQ(viewMan->getSkin(3), nullptr);
    EXPECT_TRUE(GuiLogCapture::has("ImagePath: " + supportFolder() + "/Themes/Dark/Images/"));

    char path[1024];
    EXPECT_TRUE(viewMan->findScriptPath("Extra", path));
    EXPECT_EQ(std::string(path), second->setupPath);
    EXPECT_FALSE(viewMan->findScriptPath("Bare", path));
    EXPECT_STREQ(path, "");
}

TEST_F(ThemesTest, GuiFileParameterPicksAThemeOrFallsBackToTheDefaultFile)
{
    installThemes();
    writeScript(edition + ".txt", k_mainSkin);
    open();
    viewMan->initialize(&rect);
    struct Case
    {
        const char* gfile;
        int32_t theme;
        std::string path;
    };
    const Case cases[] = {
        {"Dark", 1, supportFolder() + "/Themes/Dark/Scripts/" + edition + ".txt"},
        {"Bare", 0, edition + "default.txt"},
        {"", 0, edition + "default.txt"},
        {"dark", 0, edition + "default.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gfile);
        setGFile(c.gfile);
        char out[1024];
        EXPECT_EQ(viewMan->getSetupFileName(out), c.theme);
        EXPECT_EQ(std::string(out), c.path);
    }

    // "default" through the GUI file loads the theme's own script.
    setGFile("Dark");
    EXPECT_TRUE(viewMan->loadNamedSetup("default"));
    EXPECT_NE(find("DarkMain"), nullptr);
    EXPECT_EQ(viewMan->getCurrentThemeIndex(), 1);
    // Otherwise the default-skin file decides; missing, it is an installation issue.
    setGFile("");
    EXPECT_FALSE(viewMan->loadNamedSetup("default"));
    EXPECT_EQ(labelText("Message"), "Installation Issue: No GUI resources");
}

TEST_F(ThemesTest, DefaultSkinFileFirstLines)
{
    installThemes();
    writeScript(edition + ".txt", k_mainSkin);
    open();
    viewMan->initialize(&rect);
    viewMan->addSkin("Alt.txt", "Alt", 0, 0);
    struct Case
    {
        const char* text; // null: no file
        bool found;
        const char* name;
    };
    const Case cases[] = {
        {"THEME name='Dark'\n", true, "Dark"},
        {"INCLUDE filename='Alt.txt'\r\nCONTROL type='Pane'\n", true, "Alt"},
        {"THEME name='Gone'\n", false, ""},
        {"INCLUDE filename='Other.txt'\n", false, ""},
        {"THEME name='Dark", false, ""},
        {"", false, ""},
        {nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        std::filesystem::remove(defaultFile());
        if (c.text) qv_test::writeTextFile(defaultFile(), c.text);
        char name[32] = "junk";
        EXPECT_EQ(viewMan->readDefaultSetupNameFromDefaultSetupFile(name), c.found);
        EXPECT_STREQ(name, c.name);
    }
}

// "make default" keeps the choice in the DefaultSkin preference (the user's
// data folder), never in a file of the plug-in's own folder, which a user of
// a system-wide install may not write; an editor opened later without a skin
// in its state opens on it.
TEST_F(ThemesTest, MakingTheDefaultStoresThePreferenceForEditorsOpenedLater)
{
    installThemes();
    writeScript(edition + ".txt", k_mainSkin);
    writeScript("Alt.txt", k_mainSkin);
    const auto scriptsFolder = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scripts))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    open();
    viewMan->initialize(&rect);
    viewMan->addSkin("Alt.txt", "Alt", 0, 0);
    const std::vector<std::string> installed = scriptsFolder();

    struct Case
    {
        int32_t shown; // the skin loaded before "make default"
        const char* stored;
    };
    // A theme, an alternative of the built-in skin, the built-in skin (after
    // a theme was the default).
    const Case cases[] = {{1, "Dark"}, {2, "Alt"}, {0, "Built-in"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        viewMan->loadTheme(c.shown);
        viewMan->storedPreferences.clear();
        viewMan->makeDefaultTheme();
        ASSERT_EQ(viewMan->storedPreferences.size(), 1u);
        EXPECT_EQ(viewMan->storedPreferences[0].name, "DefaultSkin");
        EXPECT_EQ(viewMan->storedPreferences[0].value, c.stored);
        EXPECT_TRUE(viewMan->storedPreferences[0].store);
        EXPECT_EQ(scriptsFolder(), installed);
        EXPECT_FALSE(std::filesystem::exists(defaultFile()));
    }
    EXPECT_NE(qv_test::readTextFile(supportFolder() + "/com.tessik." + edition + ".Preferences.txt")
                  .find("AllViews:DefaultSkin:Built-in"),
              std::string::npos);

    // A later editor, no skin in its state, after the default became Dark.
    viewMan->loadTheme(1);
    viewMan->makeDefaultTheme();
    closeEditor(editor);
    open();
    viewMan->initialize(&rect);
    EXPECT_NE(find("DarkMain"), nullptr);
    EXPECT_EQ(viewMan->getCurrentThemeIndex(), 1);
}

TEST_F(ThemesTest, LoadingAThemeReplacesTheSkinAndFitsIt)
{
    installThemes();
    writeScript(edition + ".txt", k_mainSkin);
    open();
    viewMan->initialize(&rect);
    ASSERT_NE(find("Main"), nullptr);

    qv_test::LogCapture log;
    viewMan->scheduleTheme(1);
    tickIdle();
    const std::string printed = log.text();
    EXPECT_EQ(find("Main"), nullptr);
    QV_ViewControl* dark = find("DarkMain");
    ASSERT_NE(dark, nullptr);
    EXPECT_FLOAT_EQ(dark->bounds.x, 0);
    EXPECT_FLOAT_EQ(dark->bounds.y, 0);
    EXPECT_FLOAT_EQ(root()->bounds.width, 400);
    EXPECT_FLOAT_EQ(root()->bounds.height, 250);
    EXPECT_EQ(viewMan->getCurrentThemeIndex(), 1);
    EXPECT_NE(printed.find("done loading"), std::string::npos);
    // The window follows the new skin.
    ASSERT_FALSE(fake->resizeCalls.empty());
    EXPECT_EQ(fake->resizeCalls.back(), std::make_pair(400, 250));

    // No such skin: nothing changes and drawing goes on.
    viewMan->loadTheme(7);
    EXPECT_NE(find("DarkMain"), nullptr);
    EXPECT_FALSE(viewMan->noDrawing);
}

// An installed theme whose file is no skin, or whose image does not decode,
// brings up the error pane naming the file; its files stay as they were,
// and another theme loads cleanly after it.
TEST_F(ThemesTest, DamagedThemeShowsTheErrorPaneAndTheNextThemeLoads)
{
    installThemes();
    makeTheme("Broken", nullptr);
    const std::string brokenFile = supportFolder() + "/Themes/Broken/Scripts/" + edition + ".txt";
    const std::vector<uint8_t> noSkin(5000, 0);
    ASSERT_TRUE(qv_test::writeBytes(brokenFile, noSkin));
    makeTheme("Faded", "CONTROL type='Pane' name='FadedMain' bounds='0 0 320 240' parent='root'\n"
                       "PROPERTY control='FadedMain' name='graphics' id='0' value='Faded.png'\n");
    const std::string fadedImage = supportFolder() + "/Themes/Faded/Images/Faded.png";
    const std::vector<uint8_t> png = qv_test::makePng(qv_test::PngSpec{qv_test::PngKind::rgb, 32, 32});
    const std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
    ASSERT_TRUE(qv_test::writeBytes(fadedImage, cut));
    writeScript(edition + ".txt", k_mainSkin);
    open();
    viewMan->initialize(&rect);
    ASSERT_FALSE(viewMan->isErrorPaneShown());
    const auto themeIndex = [&](const char* name) {
        for (int32_t i = 0; QV_SkinRecord* skin = viewMan->getSkin(i); ++i)
            if (std::strcmp(skin->name, name) == 0) return i;
        return -1;
    };
    const auto loadTheme = [&](const char* name) {
        viewMan->scheduleTheme(themeIndex(name));
        tickIdle(2);
    };

    const struct
    {
        const char* theme;
        const char* named;
    } cases[] = {{"Broken", "'VellumcrestTest.txt' makes no controls"}, {"Faded", "image 'Faded.png' does not load"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        GuiLogCapture::clear();
        loadTheme(c.theme);
        EXPECT_TRUE(viewMan->isErrorPaneShown());
        EXPECT_NE(labelText("SkinProblem1").find(c.named), std::string::npos) << labelText("SkinProblem1");
        EXPECT_TRUE(GuiLogCapture::has(std::string("Skin problem: ") + c.named)) << GuiLogCapture::text();
        EXPECT_FALSE(viewMan->noDrawing);

        // The next theme replaces the pane with its skin.
        loadTheme("Dark");
        EXPECT_NE(find("DarkMain"), nullptr);
        EXPECT_FALSE(viewMan->isErrorPaneShown());
        EXPECT_EQ(find("MsgPane"), nullptr);
    }
    // The damaged theme is found again as it was, not rewritten or removed.
    EXPECT_EQ(qv_test::readTextFile(brokenFile), std::string(noSkin.begin(), noSkin.end()));
    EXPECT_EQ(qv_test::readTextFile(fadedImage), std::string(cut.begin(), cut.end()));
    EXPECT_GE(themeIndex("Broken"), 0);
}

TEST_F(ThemesTest, ErrorPaneTextsAndCentring)
{
    open();
    QV_ViewControl* rootPane = viewMan->createControl("Pane", nullptr);
    *rootPane->getBounds() = QV_Rect{0, 0, 1000, 800};
    viewMan->registerControl(rootPane, false);
    viewMan->createRootView();

    viewMan->showErrorPane("Something is wrong", true);
    QV_ViewControl* pane = find("MsgPane");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->getParentControl(), viewMan->getRootView());
    EXPECT_FLOAT_EQ(pane->bounds.x, 200);
    EXPECT_FLOAT_EQ(pane->bounds.y, 200);
    EXPECT_FLOAT_EQ(pane->bounds.width, 600);
    EXPECT_FLOAT_EQ(find("Message2")->bounds.y, 400); // moved with the pane
    EXPECT_EQ(labelText("Message"), "Something is wrong");
    EXPECT_EQ(labelText("Message3"), edition);
    const std::string support = labelText("Message2");
    EXPECT_NE(support.find("support"), std::string::npos);
    EXPECT_EQ(support.find('@'), std::string::npos); // no address
    ASSERT_NE(viewMan->findColour("defaultBackground"), nullptr);
    EXPECT_FALSE(GuiLogCapture::has("CONSISTENCY ERROR"));

    // Not centred, without a message.
    viewMan->createRootView();
    viewMan->showErrorPane(nullptr, false);
    EXPECT_FLOAT_EQ(find("MsgPane")->bounds.x, 0);
    EXPECT_EQ(labelText("Message"), "unspecified error");
}

// An editor opens with the skin its state names ("GFile": a theme or the
// built-in skin), else the user's default skin, else the built-in one; a
// skin named but not installed opens the built-in one with a log line, and
// a damaged one shows the error pane as when it is picked. Opening never
// writes the state's skin.
TEST_F(ThemesTest, AnOpeningEditorShowsTheSkinItsStateNames)
{
    installThemes();
    makeTheme("Extra", "CONTROL type='Pane' name='ExtraMain' bounds='0 0 200 100' parent='root'\n");
    makeTheme("Broken", nullptr);
    ASSERT_TRUE(qv_test::writeBytes(supportFolder() + "/Themes/Broken/Scripts/" + edition + ".txt",
                                    std::vector<uint8_t>(3000, 0)));
    writeScript(edition + ".txt", k_mainSkin);
    struct Case
    {
        const char* gfile;
        const char* defaultSkin; // the preference file's value (null: none)
        const char* earlierFile; // an earlier version's default-skin file (null: none)
        const char* shown;       // a control of the skin shown (null: the error pane)
        const char* skin;        // the known skin shown
        const char* logged;
    };
    const Case cases[] = {
        {"Dark", nullptr, nullptr, "DarkMain", "Dark", nullptr},
        {"Dark", "Extra", nullptr, "DarkMain", "Dark", nullptr},
        {"Built-in", "Dark", nullptr, "Main", "Built-in", nullptr},
        {"", "Extra", "THEME name='Dark'\n", "ExtraMain", "Extra", nullptr},
        {"", nullptr, "THEME name='Dark'\n", "DarkMain", "Dark", nullptr},
        {"", nullptr, nullptr, "Main", "Built-in", nullptr},
        {"Gone", "Dark", nullptr, "Main", "Built-in", "The skin 'Gone' the state names is not installed"},
        {"", "Gone", nullptr, "Main", "Built-in", "The default skin 'Gone' is not installed"},
        {"Broken", nullptr, nullptr, nullptr, "Broken", "makes no controls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gfile) + " / " + (c.defaultSkin ? c.defaultSkin : "no default"));
        closeEditor(editor);
        writePreferences(c.defaultSkin
                             ? std::string("V_PROPERTY name='Preference' id='0' value='AllViews:DefaultSkin:") +
                                   c.defaultSkin + "'\n"
                             : std::string());
        std::filesystem::remove(defaultFile());
        if (c.earlierFile) qv_test::writeTextFile(defaultFile(), c.earlierFile);
        GuiLogCapture::clear();
        open();
        setGFile(c.gfile);
        fake->clearRecords();
        viewMan->initialize(&rect);
        tickIdle(2);

        if (c.shown) {
            EXPECT_NE(find(c.shown), nullptr);
            EXPECT_FALSE(viewMan->isErrorPaneShown());
        } else {
            EXPECT_TRUE(viewMan->isErrorPaneShown());
            EXPECT_NE(labelText("SkinProblem1").find(c.logged), std::string::npos) << labelText("SkinProblem1");
        }
        if (c.logged) {
            EXPECT_TRUE(GuiLogCapture::has(c.logged)) << GuiLogCapture::text();
        }
        // The menus tick the skin shown, and only that one.
        std::vector<std::string> ticked;
        for (int32_t i = 0; QV_SkinRecord* skin = viewMan->getSkin(i); ++i)
            if (viewMan->isCurrentSkin(skin)) {
                ticked.push_back(skin->name);
                EXPECT_EQ(viewMan->getCurrentThemeIndex(), skin->themeNumber);
            }
        EXPECT_EQ(ticked, std::vector<std::string>{c.skin});
        EXPECT_TRUE(fake->setCallsOf(fake->indexOf("PCore", "GFile")).empty());
        // Without a default the user chose, the default is the one an
        // earlier version's file names, else the built-in skin.
        if (!c.defaultSkin) {
            EXPECT_STREQ(viewMan->getPreference("AllViews", "DefaultSkin", 0), c.earlierFile ? "Dark" : "Built-in");
        }
    }
}

// Another copy's choice of the default skin, taken in by a store of this
// copy, is for editors opened later: the open editor keeps its skin, and its
// state keeps naming it.
TEST_F(ThemesTest, ADefaultSkinChosenElsewhereLeavesAnOpenEditorAsItIs)
{
    installThemes();
    makeTheme("Extra", "CONTROL type='Pane' name='ExtraMain' bounds='0 0 200 100' parent='root'\n");
    writeScript(edition + ".txt", k_mainSkin);
    writePreferences("V_PROPERTY name='Preference' id='0' value='AllViews:DefaultSkin:Dark'\n");
    open();
    setGFile("Dark");
    viewMan->initialize(&rect);
    ASSERT_NE(find("DarkMain"), nullptr);

    // The other copy: a store of its own over the same file.
    const QV_PluginInfo info = qv_test::makeTestPluginInfo(edition.c_str());
    QV_PreferencesView* other = QV_PreferencesView::getInstance("ThemesOtherCopy");
    ASSERT_NE(other, nullptr);
    other->setPreference("AllViews", "DefaultSkin", "Extra", 0, 1, &info, true, false);
    ASSERT_TRUE(other->storePreferences(&info, nullptr));
    QV_PreferencesView::destroy(other);

    fake->clearRecords();
    viewMan->setKeyControlEnabled(true); // this copy's store takes the file's values in
    tickIdle(3);
    EXPECT_STREQ(viewMan->getPreference("AllViews", "DefaultSkin", 0), "Extra");
    EXPECT_NE(find("DarkMain"), nullptr);
    EXPECT_EQ(viewMan->getCurrentThemeIndex(), 1);
    EXPECT_EQ(viewMan->pendingThemeIndex, -1);
    EXPECT_TRUE(fake->setCallsOf(fake->indexOf("PCore", "GFile")).empty());

    // An editor opened now without a skin in its state takes the new default.
    closeEditor(editor);
    open();
    viewMan->initialize(&rect);
    EXPECT_NE(find("ExtraMain"), nullptr);
}

// Another copy makes a theme the default (and picks a size and a gamma) while
// an editor of the edition is open in this process: an editor opened now
// without a skin in its state starts from those values, and the open editor
// keeps its skin and its size.
TEST_F(ThemesTest, AnEditorOpenedWhileAnotherIsOpenTakesTheDefaultsAnotherCopyStoredSince)
{
    installThemes();
    makeTheme("Extra", "CONTROL type='Pane' name='ExtraMain' bounds='0 0 200 100' parent='root'\n");
    writeScript(edition + ".txt", k_mainSkin);
    qv_test::TestViewMan* first = open();
    first->initialize(&rect);
    ASSERT_NE(find("Main"), nullptr);
    ASSERT_EQ(first->getScale(), 1.0f);

    const QV_PluginInfo info = qv_test::makeTestPluginInfo(edition.c_str());
    QV_PreferencesView* other = QV_PreferencesView::getInstance("ThemesOtherCopy");
    ASSERT_NE(other, nullptr);
    other->setPreference("AllViews", "DefaultSkin", "Extra", 0, 1, &info, true, false);
    other->setPreference("AllViews", "DefaultUISize", "150%", 0, 1, &info, true, false);
    other->setPreference("AllViews", "Graphics Gamma", "dark", 0, 1, &info, true, false);
    ASSERT_TRUE(other->storePreferences(&info, nullptr));
    QV_PreferencesView::destroy(other);

    qv_test::TestViewMan* later = open();
    later->initialize(&rect);
    EXPECT_NE(find("ExtraMain"), nullptr) << "the default another copy made";
    EXPECT_EQ(later->getCurrentThemeIndex(), 2);
    EXPECT_EQ(later->getScale(), 1.5f);
    EXPECT_EQ(later->getLoaderGammaLevel(), 3);

    tickIdle(3);
    EXPECT_NE(first->getRootPane()->findByName("Main"), nullptr) << "the open editor keeps its skin";
    EXPECT_EQ(first->getRootPane()->findByName("ExtraMain"), nullptr);
    EXPECT_EQ(first->getCurrentThemeIndex(), 0);
    EXPECT_EQ(first->getScale(), 1.0f);
}
