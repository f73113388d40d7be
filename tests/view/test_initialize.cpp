// Editor start-up: the GUI scale from the state or the preferences, the fit
// to the skin, the skin editor's panels, what only the first editor of the
// process does, and a start-up over missing or damaged files.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "PngFixture.h"
#include "skin_test_support.h"

using namespace skin_test;
using qv_test::GuiLogCapture;

namespace {

const char k_skin[] = "CONTROL type='Pane' name='Main' bounds='20 30 300 200' parent='root'\n"
                      "CONTROL type='Label' name='Title' bounds='10 10 100 20' parent='Main'\n";

class InitializeTest : public SkinFixture
{};

} // namespace

TEST_F(InitializeTest, ScaleFromStateOrPreferenceAndFitToSkin)
{
    struct Case
    {
        float gscale;
        const char* preferredSize; // DefaultUISize in the preference file, or none
        float scale;
    };
    const Case cases[] = {
        {2, nullptr, 1.2f},  {-3, nullptr, 0.7f},  {10, nullptr, 2.0f}, {2.9f, nullptr, 1.2f},
        {50, nullptr, 2.0f}, {-50, nullptr, 0.7f}, {0, "150%", 1.5f},   {0, "huge", 1.0f},
        {0, nullptr, 1.0f},  {NAN, nullptr, 1.0f}, {-4, "150%", 1.0f}, // a chosen 100 %, whatever size is preferred
    };
    writeScript(edition + ".txt", k_skin);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "GScale " << c.gscale << " pref "
                                        << (c.preferredSize ? c.preferredSize : "-"));
        if (c.preferredSize)
            writePreferences(std::string("V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:") +
                             c.preferredSize + "'\n");
        else
            std::filesystem::remove(supportFolder() + "/com.tessik." + edition + ".Preferences.txt");
        open();
        setGScale(c.gscale);
        QV_Rect rect{0, 0, 690, 464};
        EXPECT_TRUE(viewMan->initialize(&rect));
        EXPECT_NEAR(viewMan->getScale(), c.scale, 1e-6);
        EXPECT_NEAR(viewMan->getInverseScale(), 1 / c.scale, 1e-5);
        // The skin's top-left corner at the origin, the window the skin's size times the scale.
        QV_ViewControl* main = find("Main");
        ASSERT_NE(main, nullptr);
        EXPECT_FLOAT_EQ(main->bounds.x, 0);
        EXPECT_FLOAT_EQ(main->bounds.y, 0);
        EXPECT_FLOAT_EQ(find("Title")->bounds.x, 10);
        EXPECT_FLOAT_EQ(find("Title")->bounds.y, 10);
        EXPECT_NEAR(rect.width, 300 * c.scale, 1e-3);
        EXPECT_NEAR(rect.height, 200 * c.scale, 1e-3);
        EXPECT_FLOAT_EQ(root()->bounds.width, 300);
        EXPECT_FLOAT_EQ(viewMan->getRootView()->bounds.height, 200);
        closeEditor(editor);
    }
}

TEST_F(InitializeTest, TreeNamesAndPathsOfAPlainEditor)
{
    writeScript(edition + ".txt", k_skin);
    writeScript("EditorSetup.txt", "CONTROL type='Pane' name='EditorPanels' bounds='0 0 50 50'\n");
    open();
    QV_Rect rect{0, 0, 690, 464};
    viewMan->initialize(&rect);
    ASSERT_NE(root(), nullptr);
    EXPECT_STREQ(root()->getName(), "editRootControl");
    ASSERT_NE(viewMan->getRootView(), nullptr);
    EXPECT_EQ(root()->getFirstChildControl(), viewMan->getRootView());
    EXPECT_STREQ(viewMan->getRootView()->getName(), "root");
    EXPECT_TRUE(root()->isVisible());
    EXPECT_FALSE(viewMan->isSkinEditing());
    EXPECT_FALSE(find("Main")->isInEditMode());
    // Without the skin editor its setup is never read.
    EXPECT_EQ(find("EditorPanels"), nullptr);
    EXPECT_FALSE(GuiLogCapture::has("EditorSetup.txt"));
    EXPECT_EQ(std::string(viewMan->getFolder(k_pathEditionSetup)), scripts + "/" + edition + ".txt");
    EXPECT_EQ(std::string(viewMan->getFolder(k_pathInject)), scripts + "/Inject.txt");
    EXPECT_EQ(std::string(viewMan->getFolder(k_pathPreferencesMenu)), scripts + "/PreferencesMenu.txt");
    // An absent gamma preference is stored with its default.
    EXPECT_STREQ(viewMan->getPreference("AllViews", "Graphics Gamma", 0), "neutral");
    EXPECT_TRUE(GuiLogCapture::has("QV_ViewMan::initialize ended"));
}

TEST_F(InitializeTest, SkinEditorLoadsItsPanelsHiddenAndTheSkinEditable)
{
    writeScript(edition + ".txt", k_skin);
    writeScript("EditorSetup.txt", "CONTROL type='Pane' name='EditorPanels' bounds='0 0 50 50'\n");
    open(true);
    QV_Rect rect{0, 0, 690, 464};
    viewMan->initialize(&rect);
    EXPECT_TRUE(viewMan->isSkinEditing());
    EXPECT_TRUE(viewMan->isEditMode());
    QV_ViewControl* panels = find("EditorPanels");
    ASSERT_NE(panels, nullptr);
    EXPECT_FALSE(panels->isVisible());
    ASSERT_NE(find("Main"), nullptr);
    EXPECT_TRUE(find("Main")->isInEditMode());
    // Opened for editing, the skin keeps its place and the window its size.
    EXPECT_FLOAT_EQ(find("Main")->bounds.x, 20);
    EXPECT_FLOAT_EQ(rect.width, 690);
}

// Every editor reads the preference file as it opens (another copy may have
// stored since the first one did); one image loader serves the process.
TEST_F(InitializeTest, EveryEditorReadsThePreferenceFileAndOnlyTheFirstStartsTheLoader)
{
    writeScript(edition + ".txt", k_skin);
    writePreferences("V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:120%'\n");
    open();
    qv_test::TestViewMan* first = viewMan;
    QV_Rect rect{0, 0, 690, 464};
    first->initialize(&rect);
    EXPECT_EQ(GuiLogCapture::count("DEFAULT FILE"), 2); // before and after the skin
    ASSERT_NE(first->imageLoader, nullptr);
    EXPECT_TRUE(first->imageLoaderRunning);

    GuiLogCapture::clear();
    open();
    qv_test::TestViewMan* second = viewMan;
    QV_Rect rect2{0, 0, 690, 464};
    second->initialize(&rect2);
    EXPECT_EQ(GuiLogCapture::count("DEFAULT FILE"), 2);
    EXPECT_EQ(second->imageLoader, nullptr);
    EXPECT_TRUE(GuiLogCapture::has("numInstances 2"));

    first->stopBackgroundThread();
    EXPECT_FALSE(first->imageLoaderRunning);
}

TEST_F(InitializeTest, MissingMainSetupShowsTheErrorPaneAndStartUpGoesOn)
{
    open();
    QV_Rect rect{0, 0, 690, 464};
    EXPECT_TRUE(viewMan->initialize(&rect));
    ASSERT_NE(find("MsgPane"), nullptr);
    EXPECT_EQ(find("MsgPane")->getParentControl(), viewMan->getRootView());
    EXPECT_EQ(labelText("Message"), "Installation Issue: No GUI resources");
    EXPECT_EQ(labelText("Message3"), edition);
    // The window fits the pane and the editor runs.
    EXPECT_FLOAT_EQ(rect.width, 600);
    EXPECT_FLOAT_EQ(rect.height, 400);
    EXPECT_TRUE(GuiLogCapture::has("QV_ViewMan::initialize ended"));
    tickIdle(2);

    // An empty file says so.
    closeEditor(editor);
    writeScript(edition + ".txt", "");
    open();
    QV_Rect again{0, 0, 690, 464};
    viewMan->initialize(&again);
    EXPECT_EQ(labelText("Message"), "Installation Issue: GUI Script empty");
}

// Bytes that are no skin, and an image that does not decode, are faults of
// the installation as a missing file is: the error pane names the file and
// a log line says what is wrong; a whole skin loads as before.
TEST_F(InitializeTest, DamagedSkinFileOrImageShowsTheErrorPaneNamingIt)
{
    const std::string skinFile = edition + ".txt";
    const std::string skin = std::string(k_skin) + "PROPERTY control='Main' name='graphics' id='0' value='Back.png'\n";
    const std::vector<uint8_t> png = qv_test::makePng(qv_test::PngSpec{qv_test::PngKind::rgba, 64, 48});
    std::mt19937 random(104);
    std::string garbage(5000, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    const std::string prose = "# Vellumcrest\n\nAn audio plug-in library: engine, DSP, preferences and a skinnable "
                              "editor.\n\n## Building\n\n    cmake -S . -B build\n";
    const struct
    {
        const char* what;
        std::string setup;
        std::vector<uint8_t> image;
        std::string named; // the file the pane names; empty: no pane
    } cases[] = {
        {"random bytes", garbage, png, skinFile},
        {"NUL bytes", std::string(5000, '\0'), png, skinFile},
        {"a text that is no skin", prose, png, skinFile},
        {"an image of bytes that are no PNG", skin, {'n', 'o', ' ', 'P', 'N', 'G', '\n'}, "Back.png"},
        {"a truncated PNG", skin, std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), "Back.png"},
        {"a whole skin", skin, png, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GuiLogCapture::clear();
        writeScript(skinFile, c.setup);
        ASSERT_TRUE(qv_test::writeBytes(images + "/Back.png", c.image));
        open();
        QV_Rect rect{0, 0, 690, 464};
        EXPECT_TRUE(viewMan->initialize(&rect));
        // The image loader has had its round, the ticks have listed what it found.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!viewMan->imageLoaderDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(viewMan->imageLoaderDone);
        tickIdle(2);
        if (c.named.empty()) {
            EXPECT_FALSE(viewMan->isErrorPaneShown()) << labelText("SkinProblem1");
            EXPECT_FALSE(GuiLogCapture::has("Skin problem")) << GuiLogCapture::text();
            EXPECT_NE(find("Title"), nullptr);
        } else {
            EXPECT_TRUE(viewMan->isErrorPaneShown());
            EXPECT_EQ(labelText("Message2"), "Please reinstall the plug-in or contact our support.");
            EXPECT_NE(labelText("SkinProblem1").find("'" + c.named + "'"), std::string::npos)
                << labelText("SkinProblem1");
            EXPECT_TRUE(GuiLogCapture::has("Skin problem: ")) << GuiLogCapture::text();
            EXPECT_TRUE(GuiLogCapture::has(c.named)) << GuiLogCapture::text();
        }
        closeEditor(editor);
    }
}

TEST_F(InitializeTest, StartingAgainReplacesTheLoaderAfterJoiningIt)
{
    writeScript(edition + ".txt", k_skin);
    open();
    QV_Rect rect{0, 0, 690, 464};
    viewMan->initialize(&rect);
    ASSERT_NE(viewMan->imageLoader, nullptr);
    viewMan->startBackgroundThread();
    ASSERT_NE(viewMan->imageLoader, nullptr);
    EXPECT_TRUE(viewMan->imageLoaderRunning);
    viewMan->stopBackgroundThread();
    viewMan->stopBackgroundThread(); // a second stop is harmless
    EXPECT_FALSE(viewMan->imageLoaderRunning);
}
