// Menus and menu commands: building, showing through the menu presenter,
// dispatching the choice, and the standard commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ViewManFixture.h"
#include "platform/window/QV_MenuPresenter.h"
#include "ScriptedMenus.h"
#include "platform/window/QV_ShellOpen.h"
#include "RecordingGraphic.h"
#include "platform/os/QV_OsFiles.h"
#include "support/LogCapture.h"
#include "view/QV_MenuCommands.h"
#include "view/QV_View_BaseModalMessageBox.h"
#if __has_include("view/QV_RootView.h")
#include "view/QV_RootView.h"
// Defined only when the root-view header is present, so the clone-array test at the end of this
// file is compiled only in builds that have a root view.
#define QV_TEST_ROOT_VIEW 1
#endif

namespace {

// A control that records the menu choices it is given.
class MenuControl : public QV_ViewControl
{
public:
    // `takes` sets the value `performMenu` returns. The dispatch tests use it to see whether a
    // choice counts as taken by at least one control.
    MenuControl(QV_ViewMan* viewMan, const QV_Rect& bounds, bool takes = true)
        : QV_ViewControl(viewMan, bounds), takesChoice(takes)
    {}
    // Records every call it receives, including ones sent on behalf of the selection. The last
    // field is the item's id, or -1 when no item is given.
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override
    {
        choices.push_back({position, menuValue, index, item ? item->id : -1});
        return takesChoice;
    }
    // A copy beside this control, as the skin editor's clone makes it: the
    // copy takes over the selection and remembers its prototype.
    QV_ViewControl* clone(bool, QV_ViewControl*, float dx, float dy) override
    {
        // The copy gets this control's size, moved by dx and dy, and joins the same parent.
        // `ArrayOfClones` reads its x positions back in sibling order.
        auto* copy = new MenuControl(getViewManager(), {bounds.x + dx, bounds.y + dy, bounds.width, bounds.height});
        parent->addChild(copy);
        // The original's flags go to the copy first, including the selected flag. Only then is the
        // flag cleared on the original, so the selection moves to the newest copy.
        copy->setControlFlags(getControlFlags());
        // Linking the copy to this control as its prototype lets the next clone step measure its
        // offset from the pair.
        copy->setPrototype(this);
        setControlFlags(getControlFlags() & ~k_ctrlSelected);
        ++clones;
        return copy;
    }
    // One recorded `performMenu` call, kept in arrival order in `choices`.
    struct Choice
    {
        QV_Point position;
        int32_t menuValue;
        int32_t index;
        int32_t id;
    };
    std::vector<Choice> choices;
    bool takesChoice;
    // Counts `clone` calls on this control only. It is not reset anywhere in this file.
    int32_t clones = 0;
};

using ScriptedPresenter = qv_test::ScriptedMenus;


class Menus : public qv_test::ViewManFixture
{
protected:
    // The control is passed to the fixture's `adopt` and returned for the test to inspect.
    MenuControl* make(const QV_Rect& bounds, bool takes = true)
    {
        auto* c = new MenuControl(viewMan, bounds, takes);
        adopt(c);
        return c;
    }
    // Marks the controls selected and links them as the selection list.
    void select(const std::vector<QV_ViewControl*>& controls)
    {
        // Each control gets the selected flag and a link to the next one in the vector; the last
        // link is null. The view manager's selection list then walks the controls in the given
        // order.
        for (size_t i = 0; i < controls.size(); ++i) {
            controls[i]->setControlFlags(controls[i]->getControlFlags() | k_ctrlSelected);
            controls[i]->nextSelected = i + 1 < controls.size() ? controls[i + 1] : nullptr;
        }
        // An empty vector leaves no selection at all, because the list head is cleared too.
        viewMan->firstSelected = controls.empty() ? nullptr : controls[0];
    }
};

} // namespace

TEST_F(Menus, BuildShowAndChoose)
{
    // Item indices here count every entry in the whole item array, not the position inside one
    // submenu.
    MenuControl* owner = make({10, 10, 20, 20});
    ScriptedPresenter presenter;
    // The third argument is handed back untouched as `menuValue` to the owner's `performMenu`, as
    // checked further down. The position is handed back the same way.
    viewMan->beginMenu(owner, {12, 14}, 0x7fffffff);
    EXPECT_EQ(viewMan->addMenuItem(0, 5, "-", nullptr, k_menuSeparator, nullptr), 0); // nothing to separate yet
    // Slot 0 is never an item, so the first accepted item gets index 1. The separator above was
    // refused with 0 because there was nothing before it.
    EXPECT_EQ(viewMan->addMenuItem(0, 5, "first", nullptr, 0, nullptr), 1);
    EXPECT_EQ(viewMan->addMenuItem(0, 5, "-", nullptr, k_menuSeparator, nullptr), 2);
    EXPECT_EQ(viewMan->addMenuItem(0, 5, "-", nullptr, k_menuSeparator, nullptr), 0); // two in a row
    // A submenu also takes a slot in the item array. "sub" takes slot 3, which is why "inner"
    // below lands at 4.
    EXPECT_EQ(viewMan->addSubMenu(0, "sub", nullptr), 1);                             // the first submenu is 1
    // The id keeps its full value, 7 + 3 * 65536, through dispatch. The presenter, however, is
    // given the item's index as its command.
    EXPECT_EQ(viewMan->addMenuItem(1, 7 + 3 * 65536, "inner", nullptr, k_menuChecked, nullptr), 4);
    // "deeper" takes slot 5 and becomes submenu 2. That puts "deepest" at 6 and "last" at 7.
    EXPECT_EQ(viewMan->addSubMenu(1, "deeper", nullptr), 2);
    EXPECT_EQ(viewMan->addMenuItem(2, 9, "deepest", nullptr, 0, nullptr), 6);
    EXPECT_EQ(viewMan->addMenuItem(0, 8, "last", nullptr, 0, nullptr), 7);

    presenter.answer = 4; // the chosen item's identifier is its index in the whole item array
    // The call returns false even though the chosen item is dispatched and the owner reports the
    // choice as taken.
    EXPECT_FALSE(viewMan->showPopupMenu());
    ASSERT_EQ(presenter.shows, 1);
    EXPECT_EQ(presenter.shownOwner, editor->hostWindow);
    const auto& menus = presenter.shown.menus;
    // One list per menu, indexed by submenu number: the top menu first, then submenus 1 and 2.
    ASSERT_EQ(menus.size(), 3u);
    ASSERT_EQ(menus[0].size(), 4u);
    EXPECT_EQ(menus[0][0].text, "first");
    // The presenter's command is the item's array index; for "first" that is 1.
    EXPECT_EQ(menus[0][0].command, 1);
    EXPECT_TRUE(menus[0][1].separator);
    EXPECT_EQ(menus[0][2].text, "sub");
    EXPECT_EQ(menus[0][2].submenu, 1);
    // "last" has id 8 but is presented with command 7, its index.
    EXPECT_EQ(menus[0][3].command, 7);
    ASSERT_EQ(menus[1].size(), 2u);
    EXPECT_EQ(menus[1][0].text, "inner");
    EXPECT_TRUE(menus[1][0].checked);
    EXPECT_FALSE(menus[0][0].checked);
    EXPECT_EQ(menus[1][1].submenu, 2);
    ASSERT_EQ(menus[2].size(), 1u);
    // "deepest" is presented with its index 6, not its id 9.
    EXPECT_EQ(menus[2][0].command, 6);

    ASSERT_EQ(owner->choices.size(), 1u);
    // Answer 4 selects the item in slot 4, "inner". The owner therefore receives index 4 and that
    // item's full id.
    EXPECT_EQ(owner->choices[0].index, 4);
    EXPECT_EQ(owner->choices[0].id, 7 + 3 * 65536);
    EXPECT_EQ(owner->choices[0].menuValue, 0x7fffffff);
    EXPECT_EQ(owner->choices[0].position.x, 12);
    EXPECT_EQ(owner->choices[0].position.y, 14);

    // Dismissed, or an answer that names no item: nothing is dispatched.
    for (int32_t answer : {0, -1, 8, 100000}) {
        // 0 means dismissed and -1 is below the range. 8 is one past the last index, 7, and 100000
        // is far outside. None of them may reach the owner.
        presenter.answer = answer;
        viewMan->showPopupMenu();
    }
    EXPECT_EQ(owner->choices.size(), 1u);

    // Without a presenter of its own the process's default shows nothing and answers 0.
    QV_MenuPresenter::install(nullptr);
    // After the presenter is uninstalled, showing the menu must not dispatch anything.
    viewMan->showPopupMenu();
    EXPECT_EQ(owner->choices.size(), 1u);
}

TEST_F(Menus, CapsKeepTheLastEntry)
{
    MenuControl* owner = make({0, 0, 5, 5});
    qv_test::LogCapture log;
    // Adding 300 submenus shows where the submenu cap stops counting.
    viewMan->beginMenu(owner, {0, 0}, 0);
    for (int32_t i = 0; i < 300; ++i) viewMan->addSubMenu(0, "s", nullptr);
    // Submenu numbers stop at 255, and the cap is logged as a warning.
    EXPECT_EQ(viewMan->subMenuCount, 255);
    EXPECT_TRUE(qv_test::LogCapture::has("WARNING: more than max SubMenus!"));
    int32_t last = 0;
    // Once the item array is full, every further add reports the last slot, 8191, instead of
    // failing.
    for (int32_t i = 0; i < 9000; ++i) last = viewMan->addMenuItem(0, i, "x", nullptr, 0, nullptr);
    EXPECT_EQ(last, 8191);
    EXPECT_EQ(viewMan->menuItemCount, 8191);
    // The last slot ends up holding the final call's id, 8999, because each later entry overwrote
    // the one before.
    EXPECT_EQ(viewMan->menuItems[8191].id, 8999); // later entries overwrite the last one
    EXPECT_TRUE(qv_test::LogCapture::has("WARNING: more than max MenuItems!"));
    // A new menu starts empty.
    viewMan->beginMenu(owner, {0, 0}, 3);
    // `beginMenu` resets both counters, so submenu numbering restarts at 1. Slot 0 then carries
    // the value passed to `beginMenu`, as the next check shows.
    EXPECT_EQ(viewMan->addSubMenu(0, "s", nullptr), 1);
    EXPECT_EQ(viewMan->menuItems[0].id, 3);
}

// An item flagged for the selection reaches every selected control.
TEST_F(Menus, ChoiceForTheSelection)
{
    // Only b takes choices. A true result below means at least one receiving control took the
    // choice.
    MenuControl* a = make({0, 0, 5, 5}, false);
    MenuControl* b = make({10, 0, 5, 5}, true);
    MenuControl* c = make({20, 0, 5, 5}, false);
    MenuControl* alone = make({30, 0, 5, 5}, false);
    select({a, b, c});
    // The fields are the text, the flags, the id and two null pointers. Only the
    // `k_menuForSelection` flag separates this item from the plain one below.
    QV_MenuItem item{"x", k_menuForSelection, 5, nullptr, nullptr};
    // Every selected control receives the choice, the owner included. The call returns true
    // because b took it, although a and c did not.
    EXPECT_TRUE(viewMan->dispatchMenuItem(a, {1, 1}, 0, 3, &item));
    EXPECT_EQ(a->choices.size(), 1u);
    EXPECT_EQ(b->choices.size(), 1u);
    EXPECT_EQ(c->choices.size(), 1u);
    EXPECT_TRUE(alone->choices.empty());

    // Without the flag only the owner.
    QV_MenuItem plain{"y", 0, 6, nullptr, nullptr};
    // Without the flag only a receives the choice. a refuses it, so the result is false.
    EXPECT_FALSE(viewMan->dispatchMenuItem(a, {1, 1}, 0, 4, &plain));
    EXPECT_EQ(a->choices.size(), 2u);
    EXPECT_EQ(b->choices.size(), 1u);
    // An owner that is not selected keeps the choice to itself.
    EXPECT_FALSE(viewMan->dispatchMenuItem(alone, {1, 1}, 0, 3, &item));
    EXPECT_EQ(alone->choices.size(), 1u);
    EXPECT_EQ(b->choices.size(), 1u);
}

TEST_F(Menus, StandardItemsAndGraphicPaths)
{
    MenuControl* owner = make({0, 0, 5, 5});
    viewMan->beginMenu(owner, {0, 0}, 0);
    // Fifteen items are added after slot 0, each with the id given here. Each item's target points
    // at its row in the standard command table.
    viewMan->addStandardMenuItems(0, 42);
    const char* texts[] = {"next preset",
                           "prev preset",
                           "undo",
                           "redo",
                           "transform",
                           "array",
                           "align top",
                           "align left",
                           "align right",
                           "align bottom",
                           "go website",
                           "clear all MIDI assigns",
                           "message box confirm",
                           "message box abort",
                           "message box disagree"};
    const char* codes[] = {"nepr", "pvpr", "undo", "redo", "xfrm", "xarr", "alnt", "alnl",
                           "alnr", "alnb", "_web", "rmaM", "mmCC", "mmDC", "mmAC"};
    ASSERT_EQ(viewMan->menuItemCount, 15);
    for (int32_t i = 0; i < 15; ++i) {
        const QV_MenuItem& item = viewMan->menuItems[i + 1];
        EXPECT_STREQ(item.text, texts[i]);
        EXPECT_EQ(item.id, 42);
        // The item's target is its row in the standard command table, so the command's code is
        // read from that row.
        const auto* row = static_cast<const QV_StandardMenuCommand*>(item.target);
        ASSERT_NE(row, nullptr);
        const char* c = codes[i];
        // The code is built from a null-terminated copy of the four characters, the same form
        // `qvFourCC` takes from a literal.
        EXPECT_EQ(row->code, qvFourCC({c[0], c[1], c[2], c[3], 0})) << texts[i];
    }
    // The table has one more row after the fifteen commands: code 0 with the text "EOL".
    EXPECT_EQ(qvStandardMenuCommands()[15].code, 0u);
    EXPECT_STREQ(qvStandardMenuCommands()[15].text, "EOL");
    EXPECT_EQ(qvFourCC("nepr"), 0x6e657072u);

    // There are eight graphic paths, and index 0 is "no path". Looking up a name returns its
    // index.
    EXPECT_EQ(viewMan->getNumGraphicPaths(), 8);
    const char* paths[] = {"no path", "Shapes", "Controls", "Panes", "Animations", "Icons", "Stickers", "Other"};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(viewMan->getGraphicPathName(i), paths[i]);
        EXPECT_EQ(viewMan->findGraphicPath(paths[i]), i);
    }
    // An index past the last path reads as "no path". An unknown name or a null name both give
    // index 0.
    EXPECT_STREQ(viewMan->getGraphicPathName(8), "no path");
    EXPECT_EQ(viewMan->findGraphicPath("Knobs"), 0);
    EXPECT_EQ(viewMan->findGraphicPath(nullptr), 0);

    // The graphics menu: seven submenus after the parent, each listed graphic in its path's.
    std::vector<RecordingGraphic::Call> calls;
    // Paths 0 and 9 have no submenu of their own, so those graphics fall back to the parent. The
    // graphic whose editor flags are cleared is not listed at all.
    const struct
    {
        const char* name;
        int32_t path;
        bool listed;
    } graphics[] = {
        {"shape", 1, true}, {"sticker", 6, true}, {"loose", 0, true}, {"odd", 9, true}, {"hidden", 2, false}};
    for (const auto& g : graphics) {
        auto* graphic = new RecordingGraphic(&calls, g.name);
        graphic->setPath(g.path);
        if (!g.listed) graphic->setEditorFlags(false, false, false);
        viewMan->addGraphic(graphic);
    }
    viewMan->beginMenu(owner, {0, 0}, 0);
    const int32_t parent = viewMan->addSubMenu(0, "graphics", nullptr);
    // The graphics menu adds seven submenus, one per path from 1 to 7, numbered parent + 1 to
    // parent + 7. Each listed graphic then becomes an item with id 9.
    viewMan->addGraphicsMenu(parent, 9);
    std::vector<std::pair<std::string, int32_t>> placed;
    for (int32_t i = 1; i <= viewMan->menuItemCount; ++i) {
        const QV_MenuItem& item = viewMan->menuItems[i];
        // Submenu entries are skipped. For the other items, the low byte of `parentFlags` is the
        // number of the submenu the item sits in.
        if (!(item.parentFlags & k_menuSubMenu)) {
            EXPECT_EQ(item.id, 9);
            placed.emplace_back(item.text, item.parentFlags & 0xff);
        }
    }
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"shape", parent + 1}, {"sticker", parent + 6}, {"loose", parent}, {"odd", parent}};
    EXPECT_EQ(placed, expected);
    // Slot 2 is the first path submenu. Its id holds the submenu number it opens, parent + 1.
    EXPECT_STREQ(viewMan->menuItems[2].text, "Shapes");
    EXPECT_EQ(viewMan->menuItems[2].id, parent + 1);
}

TEST_F(Menus, AlignNeedsTwoSelectedControls)
{
    MenuControl* a = make({10, 20, 5, 5});
    select({a});
    // With only one control selected, the align command changes nothing, yet it still returns
    // true.
    EXPECT_TRUE(viewMan->performMenuCommand(qvFourCC("alnl"), nullptr, nullptr));
    EXPECT_EQ(a->getBounds()->x, 10);
    EXPECT_EQ(a->getBounds()->y, 20);
}

// Alt on a next-preset button steps once now and leaves 100 for the idle ticks.
TEST_F(Menus, PresetSteps)
{
    // Per the comment above, a modifier value of 8 triggers the long step: one step runs now and
    // 100 are left pending.
    viewMan->lastModifiers = 8;
    EXPECT_TRUE(viewMan->performMenuCommand(qvFourCC("nepr"), nullptr, nullptr));
    EXPECT_EQ(fake->presetCalls, (std::vector<std::string>{"next"}));
    EXPECT_EQ(viewMan->pendingPresetSteps, 100);

    fake->presetCalls.clear();
    viewMan->pendingPresetSteps = 0;
    // Without 8 in the modifiers, a single step runs and nothing is left pending.
    viewMan->lastModifiers = 1;
    viewMan->performMenuCommand(qvFourCC("pvpr"), nullptr, nullptr);
    EXPECT_EQ(fake->presetCalls, (std::vector<std::string>{"previous"}));
    EXPECT_EQ(viewMan->pendingPresetSteps, 0);
    // Going backwards stores the pending count negated, so the sign gives the direction for the
    // idle ticks.
    viewMan->lastModifiers = 8 | 4;
    viewMan->performMenuCommand(qvFourCC("pvpr"), nullptr, nullptr);
    EXPECT_EQ(viewMan->pendingPresetSteps, -100);
}

namespace {
// Collects the names of the handlers that ran, in order, so a test can compare the whole sequence
// as one string.
class RecordingBox : public QV_View_BaseModalMessageBox
{
public:
    explicit RecordingBox(QV_ViewMan* viewMan) : QV_View_BaseModalMessageBox("h", "m", "OK", &k_options, viewMan) {}
    void onConfirmButtonClicked() override { handled += "confirm "; }
    void onDisagreeButtonClicked() override { handled += "disagree "; }
    void onAbortButtonClicked() override { handled += "abort "; }
    // Appends "close " and then runs the base class's close, so the box still closes as usual.
    void close() override
    {
        handled += "close ";
        QV_View_BaseModalMessageBox::close();
    }
    // Both flags are false and the setup text is empty. Only the handler overrides of this box are
    // exercised.
    static constexpr QV_ModalMessageBoxOptions k_options{false, false, ""};
    std::string handled;
};
} // namespace

// 'mmDC' runs the disagree handler although its row reads "message box abort".
TEST_F(Menus, MessageBoxAnswers)
{
    // No box is shown, so the command returns true without calling anything.
    EXPECT_TRUE(viewMan->performMenuCommand(qvFourCC("mmDC"), nullptr, nullptr)); // no box: nothing
    RecordingBox box(viewMan);
    // The box is installed directly, without queueing. It lives on the stack, so the pointer is
    // cleared at the end before the box goes out of scope.
    viewMan->shownMessageBox = &box;
    const struct
    {
        const char* code;
        const char* handled;
    } cases[] = {{"mmCC", "confirm close "}, {"mmDC", "disagree close "}, {"mmAC", "abort close "}};
    for (const auto& c : cases) {
        box.handled.clear();
        // Each box command must run its own handler first and then close the box.
        viewMan->performMenuCommand(qvFourCC({c.code[0], c.code[1], c.code[2], c.code[3], 0}), nullptr, nullptr);
        EXPECT_EQ(box.handled, c.handled) << c.code;
    }
    viewMan->shownMessageBox = nullptr;
}

namespace {
// A function-local static, so the capture-less `recordLaunch` can reach the list through a plain
// function pointer.
std::vector<std::vector<std::string>>& launched()
{
    static std::vector<std::vector<std::string>> calls;
    return calls;
}
// Always reports success, so the commands never take their failure path here.
bool recordLaunch(const std::vector<std::string>& argv)
{
    launched().push_back(argv);
    return true;
}
} // namespace

// Skin-given links and folders reach the opener as one argument, and only
// web addresses and folders that exist.
TEST_F(Menus, LinksAndFolders)
{
    // Every opening goes through the recording launcher until the launcher is reset at the end of
    // the test.
    launched().clear();
    QV_ShellOpen::setLauncher(recordLaunch);
    const std::filesystem::path folder = std::filesystem::path(folderRoot.path()) / "Manuals";
    std::filesystem::create_directories(folder);
    // Folder texts are given in the framework's path form with a trailing backslash, the form that
    // `_dir` commands read.
    const std::string frameworkFolder = QV_OsFiles::toFramework(folder.string()) + "\\";
    const struct
    {
        const char* code;
        std::string text;
        bool opened;
    } cases[] = {
        {"_web", "https://example.org/help", true},
        {"_lnk", "http://example.org", true},
        {"_web", "javascript:alert(1)", false},
        {"_lnk", "file:///etc/passwd", false},
        {"_lnk", "; rm -rf /", false},
        {"_dir", frameworkFolder, true},
        {"_dir", frameworkFolder + "missing\\", false},
        {"_dir", "https://example.org", false}, // a folder command opens folders only
        {"_dir", "", false},
        {"_web", "", false}, // the maker's address is not set: logged only
    };
    // Each case starts with an empty launch list and a fresh log capture. The command itself
    // returns true whether or not anything was opened.
    for (const auto& c : cases) {
        launched().clear();
        qv_test::LogCapture log;
        EXPECT_TRUE(viewMan->performMenuCommand(qvFourCC({c.code[0], c.code[1], c.code[2], c.code[3], 0}),
                                                c.text.c_str(), nullptr));
        // Refused texts must not reach the opener at all. Only web addresses and folders that
        // exist are opened.
        ASSERT_EQ(launched().size(), c.opened ? 1u : 0u) << c.code << " " << c.text;
        if (c.opened) {
            // The opener receives the program name and the target as two separate arguments. The
            // target is never split or passed through a shell.
            ASSERT_EQ(launched()[0].size(), 2u);
            EXPECT_EQ(launched()[0][0], "xdg-open");
            if (std::string(c.code) == "_dir")
                EXPECT_EQ(launched()[0][1], std::filesystem::canonical(folder).string());
            else
                EXPECT_EQ(launched()[0][1], c.text);
        }
    }
    launched().clear();
    qv_test::LogCapture log;
    // A null text for `_web` launches nothing and only logs the missing address.
    viewMan->performMenuCommand(qvFourCC("_web"), nullptr, nullptr);
    EXPECT_TRUE(launched().empty());
    EXPECT_TRUE(qv_test::LogCapture::has("no web address to open"));
    // Resetting the launcher keeps later tests from recording into this test's list.
    QV_ShellOpen::setLauncher(nullptr);
}

#ifdef QV_TEST_ROOT_VIEW
// 'xarr' with an array of 4: a prototype at 10 and its copy at 30 gain
// copies at 50 and 70.
TEST_F(Menus, ArrayOfClones)
{
    // The array count of 4 is read from the root view. The root view is set on the view manager
    // for this test only and cleared at the end.
    auto* rootView = new QV_RootView(viewMan, {0, 0, 690, 464});
    adopt(rootView);
    viewMan->rootView = rootView;
    rootView->cloneArrayCount = 4;
    auto* prototype = new MenuControl(viewMan, {10, 5, 10, 10});
    auto* copy = new MenuControl(viewMan, {30, 5, 10, 10});
    adopt(prototype, rootView);
    adopt(copy, rootView);
    // The prototype link gives the clone step the offset between the pair: 30 - 10 = 20. Copies
    // are then added at 50 and 70 until four controls stand in the row.
    copy->setPrototype(prototype);
    select({copy});
    qv_test::LogCapture log;
    viewMan->performMenuCommand(qvFourCC("xarr"), nullptr, nullptr);
    EXPECT_TRUE(qv_test::LogCapture::has("doing 4 clones now..."));
    std::vector<float> xs;
    for (QV_Tree* n = rootView->firstChild; n; n = n->nextSibling)
        xs.push_back(static_cast<QV_ViewControl*>(n)->getBounds()->x);
    EXPECT_EQ(xs, (std::vector<float>{10, 30, 50, 70}));
    ASSERT_NE(viewMan->getFocusControl(), nullptr);
    // Focus ends on the last copy made, at x = 70.
    EXPECT_EQ(viewMan->getFocusControl()->getBounds()->x, 70);
    viewMan->rootView = nullptr;
}
#endif
