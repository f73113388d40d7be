/*
 * Builds and tears down the headless editors of the view tests. SetUp installs the control types,
 * opens one editor through openEditor and adds a root pane to it. Each openEditor pairs a fake
 * interface with a TestViewMan, wraps the view manager in a headless child window and keeps the
 * Editor in `editors`, which owns the record. closeEditor frees the window, the view manager and
 * the interface in that order, and clears the fixture's shortcut pointers when they named the
 * closed editor. addControl and adopt hang controls under a parent, by default the root pane,
 * while TestViewMan records preferences and keys before deferring to its bases.
 */
#include "ViewManFixture.h"

#include "editors/QV_Editors.h"
#include "core/QV_STD.h"
#include "render/QV_AGG_Context.h"

namespace qv_test {

// The three other base arguments are null; the size is kept in contextWidth and contextHeight so
// openEditor can make the window the same size.
TestViewMan::TestViewMan(QV_View_Interface* editorInterface, int32_t width, int32_t height)
    : QV_AGG_ViewMan(editorInterface, nullptr, nullptr, nullptr), contextWidth(width), contextHeight(height)
{
    // The window context as the editor's start-up sizes it.
    drawingRect = QV_Rect{0, 0, float(width), float(height)};
    // Runs after drawingRect is set, so the viewport follows the given size, 690 by 464 with the
    // defaults.
    applyViewport();
}

TestViewMan::~TestViewMan() = default;

QV_AGG_Context* TestViewMan::createOffscreenContext(const QV_Rect& rect)
{
    // Counts every request, including those clamped below.
    ++offscreenContextsMade;
    // At least one pixel; the window view manager refuses sizes beyond its bounds.
    const float width = rect.width > 1 ? rect.width : 1;
    // A width or height of 1 or less becomes 1 (a 0 by 20 rect gives 1 by 20), and the origin is
    // dropped, so the context starts at 0,0.
    const float height = rect.height > 1 ? rect.height : 1;
    return QV_AGG_ViewMan::createOffscreenContext(QV_Rect{0, 0, width, height});
}

bool TestViewMan::handleMouseDown(const QV_Point& point, int32_t modifiers)
{
    // Forgetting the last press makes two presses on one spot count as separate clicks;
    // WidgetFixture::doubleClick sets the flag around its two clicks.
    if (!detectDoubleClicks) hasLastMouseDown = false;
    return QV_AGG_ViewMan::handleMouseDown(point, modifiers);
}

void TestViewMan::storePreference(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                                  bool store)
{
    // Null strings are kept as empty ones, while the base call still gets the pointers as passed.
    storedPreferences.push_back({section ? section : "", name ? name : "", value ? value : "", id, type, store});
    QV_ViewMan::storePreference(section, name, value, id, type, store);
}

bool TestViewMan::handleKeyEvent(int32_t code, int32_t modifiers)
{
    // Recorded before handling, so keys the base rejects are listed too.
    keyEvents.push_back({code, modifiers});
    return QV_ViewMan::handleKeyEvent(code, modifiers);
}

QV_PluginInfo makeTestPluginInfo(const char* editionName, bool skinEditor)
{
    QV_PluginInfo info{};
    QV_STD::copyText(info.title, sizeof(info.title), "Vellumcrest");
    QV_STD::copyText(info.makerCode, sizeof(info.makerCode), "tessik");
    QV_STD::copyText(info.componentName, sizeof(info.componentName), "Vellumcrest");
    QV_STD::copyText(info.pluginName, sizeof(info.pluginName), editionName);
    info.skinEditor = skinEditor;
    // Three byte fields: (1<<16)|(4<<8)|1 is 0x010401, or 66561.
    info.version = (1 << 16) | (4 << 8) | 1;
    return info;
}

void ViewManFixture::SetUp()
{
    QV_installAllControlTypes();
    pluginInfo = makeTestPluginInfo();
    editor = openEditor(pluginInfo);
    // Shortcuts into the first editor; closeEditor nulls them when that editor closes.
    fake = editor->fake.get();
    viewMan = editor->viewMan;
    // The root pane of the skin.
    QV_ViewControl* rootPane = viewMan->createControl("Pane", nullptr);
    // ASSERT_NE returns from SetUp on failure, leaving the editor without a root pane.
    ASSERT_NE(rootPane, nullptr);
    *rootPane->getBounds() = QV_Rect{0, 0, 690, 464};
    rootPane->setName("rootPane");
    viewMan->registerControl(rootPane, false);
    rootPane->visible = true;
}

void ViewManFixture::TearDown()
{
    // The last editor closes last, as when a host closes its editors in turn.
    while (!editors.empty()) closeEditor(editors.back().get());
    editor = nullptr;
    fake = nullptr;
    viewMan = nullptr;
}

ViewManFixture::Editor* ViewManFixture::openEditor(const QV_PluginInfo& info, bool withPCore)
{
    auto made = std::make_unique<Editor>();
    made->fake = std::make_unique<FakeViewInterface>(withPCore, extraParameters());
    made->fake->pluginInfo = info;
    // A raw pointer; closeEditor deletes it by hand.
    made->viewMan = new TestViewMan(made->fake.get());
    made->viewMan->setPluginInfo(&info);
    made->viewMan->registerDefaults();
    made->viewMan->enterInstanceRecord();
    // The child window, as the wrapper opens it after the view manager.
    QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
    static int hostParent = 0; // any non-null parent will do headless
    made->window = std::make_unique<QV_WindowsWindow>(made->viewMan->contextWidth, made->viewMan->contextHeight,
                                                      &hostParent, made->viewMan);
    QV_HostWindow::setFactory(nullptr);
    // The cast relies on the headless factory having been installed while the window was made.
    made->hostWindow = static_cast<QV_HeadlessHostWindow*>(made->window->getHostWindow());
    editors.push_back(std::move(made));
    return editors.back().get();
}

void ViewManFixture::closeEditor(Editor* closing)
{
    // An editor that is not in the list, or was already closed, is ignored.
    for (auto it = editors.begin(); it != editors.end(); ++it) {
        if (it->get() != closing) continue;
        closing->window.reset();
        closing->hostWindow = nullptr;
        delete closing->viewMan;
        closing->viewMan = nullptr;
        closing->fake.reset();
        if (closing == editor) {
            editor = nullptr;
            fake = nullptr;
            viewMan = nullptr;
        }
        // Erasing destroys the Editor record itself, so `closing` is dangling after this line.
        editors.erase(it);
        return;
    }
}

QV_ViewControl* ViewManFixture::addControl(const char* typeName, const QV_Rect& bounds, QV_ViewControl* parent)
{
    // Null once the fixture's own editor has been closed.
    if (!viewMan) return nullptr;
    return adopt(viewMan->createControl(typeName, &bounds), parent);
}

QV_ViewControl* ViewManFixture::adopt(QV_ViewControl* control, QV_ViewControl* parent)
{
    if (!control) return nullptr;
    QV_ViewMan* owner = control->getViewManager();
    if (!parent) parent = owner ? owner->getRootPane() : nullptr;
    // With no parent and no root pane, the control is only registered with its view manager, if it
    // has one.
    if (!parent) {
        if (owner) owner->registerControl(control, false);
    } else {
        parent->addChildControl(control, k_allLayers, false);
        // Containers with layers read -1 as their current layer's bit; the
        // tests' controls stay on every layer unless a test says otherwise.
        control->setLayerMask(k_allLayers);
        if (control->parent != parent) {
            // Linked by hand where the tree operations are not there yet.
            parent->addChild(control);
            control->setLayerMask(k_allLayers);
            if (owner) owner->registerControl(control, true);
        }
    }
    control->visible = true;
    return control;
}

void ViewManFixture::tickIdle(int n)
{
    // viewMan is checked each round, so the loop stops if the editor closes during a tick.
    for (int i = 0; i < n && viewMan; ++i) viewMan->idle();
}

} // namespace qv_test
