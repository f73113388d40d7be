// A headless editor for tests: a temporary folder root, a test plug-in
// identity, the fake editor interface and a window view manager in a
// headless child window (its pictures reach the window's framebuffer), with
// the default colours, control types and formatters registered and a root
// pane in place.
//
//   class MyTest : public qv_test::ViewManFixture {};
//   TEST_F(MyTest, Something) {
//       QV_ViewControl* knob = addControl("Knob", {10, 10, 28, 28});
//       tickIdle();
//   }
//
// More editors (of the same or another edition) can be opened with
// openEditor and closed with closeEditor; TearDown closes what is left.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeViewInterface.h"
#include "support/TempFolder.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_WindowsWindow.h"

class QV_AGG_Context;

namespace qv_test {

// The view manager of the tests: the window view manager, its context sized
// to the editor, and a record of the preferences stored through it.
class TestViewMan : public QV_AGG_ViewMan
{
public:
    TestViewMan(QV_View_Interface* editorInterface, int32_t width = 690, int32_t height = 464);
    ~TestViewMan() override;

    QV_AGG_Context* createOffscreenContext(const QV_Rect& rect) override;
    // Tests press one spot again and again as separate clicks: the window
    // view manager's double-click detection is off unless a test turns it on.
    bool handleMouseDown(const QV_Point& point, int32_t modifiers) override;
    bool detectDoubleClicks = false;
    void storePreference(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                         bool store) override;
    // Recorded, then handled as usual.
    bool handleKeyEvent(int32_t code, int32_t modifiers) override;

    struct StoredPreference
    {
        std::string section;
        std::string name;
        std::string value;
        int32_t id;
        int32_t type;
        bool store;
    };
    std::vector<StoredPreference> storedPreferences;
    struct KeyEvent
    {
        int32_t code;
        int32_t modifiers;
    };
    std::vector<KeyEvent> keyEvents;
    int32_t contextWidth;
    int32_t contextHeight;
    int32_t offscreenContextsMade = 0;
};

// The test plug-in identity (edition name "VellumcrestTest" unless given).
QV_PluginInfo makeTestPluginInfo(const char* editionName = "VellumcrestTest", bool skinEditor = false);

class ViewManFixture : public ::testing::Test
{
public:
    struct Editor
    {
        std::unique_ptr<FakeViewInterface> fake;
        TestViewMan* viewMan = nullptr;
        // The editor's child window (headless) and its platform window.
        std::unique_ptr<QV_WindowsWindow> window;
        QV_HeadlessHostWindow* hostWindow = nullptr;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    // A new editor as a wrapper opens one: interface, view manager, plug-in
    // identity, defaults registered, counted in its edition's record.
    Editor* openEditor(const QV_PluginInfo& info, bool withPCore = true);
    // Deletes the window, the view manager, then its interface (the wrappers' order).
    void closeEditor(Editor* editor);

    // A control of a registered type added under parent (the root pane by
    // default) on all layers and made visible; null for an unknown type.
    QV_ViewControl* addControl(const char* typeName, const QV_Rect& bounds, QV_ViewControl* parent = nullptr);
    // Adds an already made control the same way.
    QV_ViewControl* adopt(QV_ViewControl* control, QV_ViewControl* parent = nullptr);
    // Parameters added to every fake interface this fixture opens (after
    // the standard table), for fixtures of widgets that need more kinds.
    virtual std::vector<FakeParameter> extraParameters() const { return {}; }
    // Runs the view manager's idle tick n times.
    void tickIdle(int n = 1);

    QV_ViewControl* root() const { return viewMan->getRootPane(); }

    TempFolderRoot folderRoot{"qv_view_"};
    QV_PluginInfo pluginInfo{};
    Editor* editor = nullptr;          // the editor SetUp opened
    FakeViewInterface* fake = nullptr; // its interface
    TestViewMan* viewMan = nullptr;    // its view manager
    std::vector<std::unique_ptr<Editor>> editors;
};

} // namespace qv_test
