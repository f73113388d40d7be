// The preset browser over temporary preset trees: the folder tree (visible
// walk, hit test, reveal levels, its menu, new folders, drops that move or
// copy files on the next tick, and drops from outside that must be refused),
// the preset list (current preset, selection, both layouts, keys, columns,
// names, junk, drag data, drops into the folder it shows) and the preset
// saver (browser pane, menus, the scrapbook), plus a load and undo over a
// real engine.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EngineViewInterface.h"
#include "WidgetFixture.h"
#include "controls/QV_View_InfoDisplay.h"
#include "controls/QV_View_Label.h"
#include "editors/QV_View_PresetManager.h"
#include "params/ModulePresetList.h"
#include "params/PresetFolder.h"
#include "params/PresetListItem.h"
#include "platform/dragdrop/QV_DragTransport.h"
#include "platform/dragdrop/QV_DropSource.h"
#include "platform/dragdrop/QV_DropTarget.h"
#include "platform/os/QV_OsFiles.h"
#include "support/EditionHost.h"
#include "support/LogCapture.h"
#include "editors/QV_Editors.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_BaseModalMessageBox.h"

namespace fs = std::filesystem;

namespace {

// Bits of the modifier argument these tests pass to mouse and drop calls; k_right marks a
// right-button press.
constexpr int32_t k_right = 2;
constexpr int32_t k_shift = 1;
constexpr int32_t k_control = 4;
constexpr int32_t k_alt = 8;

void writeFile(const std::string& path, const std::string& text)
{
    // Parent folders are made first, so a path such as "Src/A.h2p" works on an empty root. Binary
    // mode keeps "\r\n" and zero bytes exactly as given.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path)
{
    // Reads the whole file in binary, so zero bytes and line ends come back unchanged; a missing
    // file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> filesIn(const std::string& folder)
{
    std::set<std::string> names;
    // A missing folder gives an empty set, which is what the tests compare with after every file
    // has left a folder.
    if (!fs::is_directory(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Visible by the ancestor rule: no earlier folder that is an ancestor is
// collapsed (the nearest preceding folder of each smaller depth).
std::vector<PresetFolder*> visibleByAncestors(PresetFolder* root)
{
    std::vector<PresetFolder*> out;
    // For each folder the walk goes back through earlier folders. Each one shallower than the
    // depth reached so far is the next ancestor, and the depth drops to it, so siblings in between
    // are skipped. Example: Deep under Bass/Soft meets Soft, Bass and then the root, and is hidden
    // if any of them is collapsed.
    for (PresetFolder* f = root; f; f = f->next) {
        bool hidden = false;
        int32_t depth = f->folderDepth;
        for (PresetFolder* p = f->previous; p && depth > 0; p = p->previous)
            if (p->folderDepth < depth) {
                hidden = hidden || p->collapsed;
                depth = p->folderDepth;
            }
        if (!hidden) out.push_back(f);
    }
    return out;
}

PresetFolder* folderNamed(PresetFolder* root, const char* name)
{
    // Returns the first folder of that name in walk order; with a repeated name, as "Sub" in the
    // reveal test, it is always the first one.
    for (PresetFolder* f = root; f; f = f->next)
        if (std::strcmp(f->name, name) == 0) return f;
    return nullptr;
}

class PresetBrowser : public qv_test::WidgetFixture
{
public:
    // Adds five module parameters to the fixture's own: preset parameters for three modules and,
    // for "Osc", a tuning text and a binary tuning table. The saver tests bind to them by these
    // codes.
    std::vector<qv_test::FakeParameter> extraParameters() const override
    {
        std::vector<qv_test::FakeParameter> rows = WidgetFixture::extraParameters();
        rows.push_back({"AmpE", "MPreset", "Amp Envelope", k_complexText, 0, 64, 0, 0});
        rows.push_back({"ModE", "MPreset", "Mod Envelope", k_complexText, 0, 64, 0, 0});
        rows.push_back({"Filt", "MPreset", "Filter", k_complexText, 0, 64, 0, 0});
        rows.push_back({"Osc", "Tune", "Tuning", k_complexText, 0, 64, 0, 0});
        rows.push_back({"Osc", "MTunT", "Tuning Table", k_complexBinary, 0, 512, 0, 0});
        return rows;
    }

protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        // showJunk is one value for every list of the process, so each test starts with junk
        // hidden and leaves it so.
        QV_View_PresetSelector::showJunk = 0;
    }
    void TearDown() override
    {
        QV_View_PresetSelector::showJunk = 0;
        // Puts back the default file move, which a drop test replaces with one that fails as a
        // move across file systems.
        ModulePresetList::setMoveFunction(nullptr);
        WidgetFixture::TearDown();
    }

    // A control of that type outside edit mode, as in a loaded editor.
    QV_ViewControl* make(const char* type, const QV_Rect& r, QV_ViewControl* parent = nullptr)
    {
        QV_ViewControl* c = addControl(type, r, parent);
        if (c) c->setEditMode(false);
        return c;
    }
    // The module's preset root folder (made by its list), with a '/'.
    std::string rootOf(const char* key)
    {
        // No key: the plug-in's own list.
        fake->addModulePresetList(key ? key : "Presets", key ? 2 : 0);
        // The list registered above made the root. Its path gains a '/' so that relative names can
        // be appended.
        PresetFolder* root = fake->getPresetRootFolder(key);
        EXPECT_NE(root, nullptr);
        std::string path = root ? root->directory->nativePath() : std::string();
        if (!path.empty() && path.back() != '/') path += '/';
        return path;
    }
    // Files (relative to the module's root) written, then the folders rescanned.
    std::string makeTree(const char* key, const std::vector<std::string>& files)
    {
        // Names ending in '/' become folders. The others become files whose text names their own
        // path, which later checks read back to tell moved files apart.
        const std::string root = rootOf(key);
        for (const std::string& f : files) {
            if (f.back() == '/')
                fs::create_directories(root + f);
            else
                writeFile(root + f, "state of " + f);
        }
        // Rescanned so the folders and items match what was just written.
        fake->rescanPresetFolder(key);
        return root;
    }
    QV_View_PresetManager* addTree(const char* key, const QV_Rect& r = {10, 10, 200, 160})
    {
        // The default rectangle puts the first row's top at y 10, with 16-pixel rows, which the
        // hit tests below count with.
        auto* tree = dynamic_cast<QV_View_PresetManager*>(make("PresetManager", r));
        if (tree) tree->setModuleKey(key);
        return tree;
    }
    QV_View_PresetSelector* addList(const char* key, const QV_Rect& r = {220, 10, 216, 160})
    {
        // The list sits right of the default tree, with rows from y 10, 16 pixels apart, as the
        // selection and drag tests assume.
        auto* list = dynamic_cast<QV_View_PresetSelector*>(make("PresetSelector", r));
        if (list) list->setModuleKey(key);
        return list;
    }
    // A list of the 40 presets N100 .. N139 of the filter's folder "P".
    QV_View_PresetSelector* fortyPresetList(const QV_Rect& r)
    {
        std::vector<std::string> files;
        // All forty files go into folder P, which is then made current, so the list shows every
        // one.
        for (int i = 0; i < 40; ++i) files.push_back("P/N" + std::to_string(100 + i) + ".h2p");
        makeTree("Filter", files);
        open("Filter", "P");
        return addList("Filter", r);
    }
    // The current folder of the module, made current by name.
    PresetFolder* open(const char* key, const char* folderName)
    {
        // Found by name across the whole root. An unknown name records a failure and makes a null
        // folder current.
        PresetFolder* f = folderNamed(fake->getPresetRootFolder(key), folderName);
        EXPECT_NE(f, nullptr) << folderName;
        fake->setCurrentPresetFolder(f, key);
        return f;
    }
    std::vector<std::string> listed(const char* key)
    {
        std::vector<std::string> out;
        // Names in list order, the order in which rows are drawn and indexes count.
        for (PresetListItem* i = fake->getFirstPresetItem(key); i; i = i->next) out.push_back(i->name);
        return out;
    }
    PresetListItem* item(const char* key, const char* name)
    {
        for (PresetListItem* i = fake->getFirstPresetItem(key); i; i = i->next)
            if (std::strcmp(i->name, name) == 0) return i;
        return nullptr;
    }
    // Draws the whole editor once (lays the lists out).
    void drawAll()
    {
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 690, 464}));
        // Drawing sets the lists' rowsPerColumn and presetCount, which tests read right after.
        viewMan->getRootPane()->drawAll(context.get(), false);
    }
    int32_t loads() const
    {
        int32_t n = 0;
        // Counts "load" among every call the fake recorded, so the difference between two counts
        // gives the loads of one action.
        for (const std::string& c : fake->presetCalls) n += c == "load" ? 1 : 0;
        return n;
    }
};

// ===========================================================================
// Folder tree
// ===========================================================================

TEST_F(PresetBrowser, VisibleWalkAndHitTestAgreeWithCollapsedBranches)
{
    // Folders nested to various depths. The scan leaves branches collapsed, so the visible walk
    // changes as each is opened.
    makeTree("Filter", {"Bass/Soft/Deep/", "Bass/Hard/", "Lead/Mono/", "Pads/"});
    QV_View_PresetManager* tree = addTree("Filter");
    PresetFolder* root = fake->getPresetRootFolder("Filter");
    // Opened one after the other: each changes which rows are shown.
    for (const char* name : {"", "Bass", "Soft", "Lead"}) {
        SCOPED_TRACE(name);
        // "" opens nothing, so the scanned state is checked first.
        if (name[0]) folderNamed(root, name)->setCollapsed(false);
        const std::vector<PresetFolder*> expected = visibleByAncestors(root);
        // countVisible with false counts the same rows the ancestor rule keeps.
        EXPECT_EQ(PresetFolder::countVisible(root, false), expected.size());
        for (size_t row = 0; row < expected.size(); ++row)
            EXPECT_EQ(tree->folderAtPoint({50, 10.0f + 16.0f * float(row) + 4.0f}), expected[row]) << row;
        // Just below the last row, and just above the top (y 6), nothing is hit.
        EXPECT_EQ(tree->folderAtPoint({50, 10.0f + 16.0f * float(expected.size()) + 4.0f}), nullptr);
        EXPECT_EQ(tree->folderAtPoint({50, 6.0f}), nullptr);
    }

    // A press in a folder's expand-box column toggles it; on the name it
    // becomes the module's current folder.
    folderNamed(root, "Bass")->setCollapsed(true);
    const std::vector<PresetFolder*> rows = visibleByAncestors(root);
    const size_t bassRow = size_t(std::find(rows.begin(), rows.end(), folderNamed(root, "Bass")) - rows.begin());
    const float y = 10.0f + 16.0f * float(bassRow) + 8.0f;
    // x 25 is in the expand-box column: 10 for the tree's left edge, 10 more, then 5 in.
    tree->mouseDown({10 + 10 + 5, y}, 0);
    EXPECT_FALSE(folderNamed(root, "Bass")->collapsed);
    // x 60 is on the name, so a press there makes the folder current.
    tree->mouseDown({10 + 10 + 40, y}, 0);
    EXPECT_EQ(fake->getCurrentPresetFolder("Filter"), folderNamed(root, "Bass"));
    // A double click in the box column toggles too, so the opened branch closes again.
    tree->mouseDoubleClick({10 + 10 + 5, y}, 0);
    EXPECT_TRUE(folderNamed(root, "Bass")->collapsed);
}

TEST_F(PresetBrowser, RevealAppliesTheExpansionLevelOnlyAboveTwentyFolders)
{
    struct Case
    {
        const char* preference; // null: none stored
        int32_t folders;        // folders below "Deep/": a chain of this depth
        int32_t level;
        bool levelApplied;
    };
    // Ten folders stay under the threshold whatever level is stored. With 24 the level applies,
    // and a name that is not a level reads as -1.
    const Case cases[] = {
        {nullptr, 10, 0, false},     {"one down", 10, 1, false}, {"one down", 24, 1, true},
        {"all levels", 24, 4, true}, {"bogus", 24, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preference ? c.preference : "(none)") + " " + std::to_string(c.folders));
        viewMan->setPreference("PresetManager", "Folder Expansion Level", c.preference ? c.preference : "", 1, 1,
                               false);
        const std::string key = "Filter";
        const std::string root = rootOf(key.c_str());
        // The root is emptied so each case counts only its own folders.
        fs::remove_all(root);
        fs::create_directories(root);
        // Side folders to reach the count, and one deep path to the current folder.
        std::vector<std::string> files = {"A/B/C/"};
        // The "A/B/C" chain is three folders, and each pass adds a side folder with a "Sub" in it.
        // For 10: six passes, 12 + 3 = 15 folders below the root. For 24: twenty passes, 40 + 3 =
        // 43, over twenty.
        for (int32_t i = 0; i < c.folders - 4; ++i) files.push_back("Side" + std::to_string(i) + "/Sub/");
        makeTree(key.c_str(), files);
        QV_View_PresetManager* tree = addTree(key.c_str());
        if (!c.preference) tree->expansionLevel = 0; // none stored before this editor
        EXPECT_EQ(tree->expansionLevel, c.level);
        PresetFolder* r = fake->getPresetRootFolder(key.c_str());
        // C is the deepest folder, under collapsed A and B, so only a reveal that opens its
        // ancestors shows it.
        fake->setCurrentPresetFolder(folderNamed(r, "C"), key.c_str());
        // Mark what a reveal must not touch below the threshold.
        folderNamed(r, "Sub")->setCollapsed(false);
        // Below the threshold the reveal must leave every folder as the scan and the test set it.
        tree->revealCurrentFolder();
        if (!c.levelApplied) {
            EXPECT_FALSE(folderNamed(r, "Sub")->collapsed);
            EXPECT_TRUE(folderNamed(r, "B")->collapsed); // scanned collapsed, left so
            EXPECT_FALSE(tree->isCurrentFolderShown());
        } else {
            EXPECT_TRUE(tree->isCurrentFolderShown());
            EXPECT_FALSE(folderNamed(r, "A")->collapsed);
            EXPECT_FALSE(folderNamed(r, "B")->collapsed);
            EXPECT_FALSE(r->collapsed) << "an ancestor of the current folder";
            // Sub lies one level below its side folder, so it opens only at level 2 and above;
            // Side0 opens from level 1. "all levels" (4) opens both and "bogus" (-1) neither,
            // while C's ancestors open in every case where the level is applied.
            EXPECT_EQ(folderNamed(r, "Sub")->collapsed != 0, c.level < 2);
            EXPECT_EQ(folderNamed(r, "Side0")->collapsed != 0, c.level < 1);
        }
        tree->deleteControl();
    }
}

TEST_F(PresetBrowser, FolderMenuOffersCreationToDepthFourAndStoresTheLevel)
{
    // D1 to D5, each inside the one before.
    makeTree("Filter", {"D1/D2/D3/D4/D5/"});
    QV_View_PresetManager* tree = addTree("Filter", {10, 10, 200, 48});
    PresetFolder* root = fake->getPresetRootFolder("Filter");
    for (PresetFolder* f = root; f; f = f->next) {
        SCOPED_TRACE(f->name);
        tree->showFolderMenu({20, 20}, f);
        // Creation is offered for every folder of depth below 5, so D5 has no entry while D4 and
        // the root do.
        EXPECT_EQ(menus.find("create new folder") != nullptr, f->folderDepth < 5);
        EXPECT_NE(menus.find("refresh"), nullptr);
        // The entry says what it does here: the desktop's file manager opens the folder.
        EXPECT_NE(menus.find("open folder in file manager"), nullptr);
    }
    // Scrollbar column: the menu without "create new folder"; below the
    // last row: no menu.
    const int32_t shows = menus.shows;
    // 4 pixels inside the tree's right edge, in the scrollbar column, a menu still opens, but
    // without creation.
    tree->mouseDown({10 + 200 - 4, 20}, k_right);
    EXPECT_EQ(menus.shows, shows + 1);
    EXPECT_EQ(menus.find("create new folder"), nullptr);
    // A 300-pixel tree whose rows end far above y 290: a right press there opens no menu, so shows
    // stays one above its old count.
    QV_View_PresetManager* tall = addTree("Filter", {300, 10, 200, 300});
    tall->mouseDown({320, 290}, k_right);
    EXPECT_EQ(menus.shows, shows + 1);

    // The submenu marks the level; a pick is stored as its name.
    tree->expansionLevel = 2;
    // Five levels; with 2 set, only the third entry is ticked.
    tree->showFolderMenu({20, 20}, nullptr);
    const auto levels = menus.submenu("on open expand to");
    ASSERT_EQ(levels.size(), 5u);
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i].checked, i == 2) << i;
    // Picking "all levels" sets level 4 and stores the level's name, which levelOfName reads back
    // as 4.
    menus.wanted = "all levels";
    tree->showFolderMenu({20, 20}, nullptr);
    EXPECT_EQ(tree->expansionLevel, 4);
    EXPECT_EQ(QV_View_PresetManager::levelOfName(viewMan->getPreference("PresetManager", "Folder Expansion Level", 1)),
              4);
}

TEST_F(PresetBrowser, NewFolderNeedsATypedNameAndEachTreeHasItsOwnBuffer)
{
    const std::string root = makeTree("Filter", {});
    QV_View_PresetManager* tree = addTree("Filter");
    QV_View_PresetManager* other = addTree("Filter", {300, 10, 200, 160});
    // The menu answers with "create new folder", which opens the naming dialog.
    menus.wanted = "create new folder";
    tree->showFolderMenu({20, 20}, fake->getPresetRootFolder("Filter"));
    ASSERT_NE(dialogs.open, nullptr);
    // The window says what to enter.
    EXPECT_EQ(dialogs.open->title, "Name of the new folder");
    EXPECT_EQ(dialogs.open->prompt, "Name of the new folder");
    // The name field is pre-filled with "new" in the tree that opened the dialog only.
    EXPECT_STREQ(tree->folderName, "new");
    EXPECT_STREQ(other->folderName, "");
    // Confirming the pre-filled name creates nothing; only a typed name makes a folder.
    dialogs.type("new");
    EXPECT_FALSE(fs::exists(root + "new"));

    tree->showFolderMenu({20, 20}, fake->getPresetRootFolder("Filter"));
    // A typed name creates the folder under the root, and the other tree's buffer is still
    // untouched.
    dialogs.type("Basses");
    EXPECT_TRUE(fs::is_directory(root + "Basses"));
    EXPECT_STREQ(other->folderName, "");
}

TEST_F(PresetBrowser, ListDragOntoAFolderMovesOnTheNextTickWithTagsAndNumbering)
{
    const std::string root = makeTree("Filter", {"Src/A.h2p", "Src/B.h2p", "Dst/A.h2p"});
    QV_View_PresetManager* tree = addTree("Filter");
    QV_View_PresetSelector* list = addList("Filter");
    open("Filter", "Src");
    ModulePresetList* presets = fake->getModulePresetList("Filter");
    // A's favourite tag must follow the file to its new name.
    presets->setTag(item("Filter", "A"), "Favourites", true);
    for (const char* name : {"A", "B"}) item("Filter", name)->selected = 1;
    uint32_t size = 0;
    // The drag data is the selected items' file paths as text, with its byte count.
    const char* dragged = static_cast<const char*>(list->getDragData(&size, 1));
    const std::string data(dragged, size);

    PresetFolder* dst = folderNamed(fake->getPresetRootFolder("Filter"), "Dst");
    const std::vector<PresetFolder*> rows = visibleByAncestors(fake->getPresetRootFolder("Filter"));
    const size_t dstRow = size_t(std::find(rows.begin(), rows.end(), dst) - rows.begin());
    // The middle of Dst's row, found by the same ancestor walk the tree follows.
    const QV_Point onDst{60, 10.0f + 16.0f * float(dstRow) + 8.0f};
    // dragEnter returns the folder under the point and keeps it as the hover target until the
    // drop.
    EXPECT_EQ(tree->dragEnter(onDst, 0, 1), dst);
    EXPECT_EQ(tree->dropHover, dst);
    // The drop is only queued; the files move on the next idle tick.
    tree->drop(onDst, 0, 1, size, const_cast<char*>(data.data()));
    EXPECT_EQ(tree->dropHover, nullptr);
    EXPECT_EQ(filesIn(root + "Src"), (std::set<std::string>{"A.h2p", "B.h2p"})) << "nothing before the tick";
    tickIdle();
    EXPECT_EQ(filesIn(root + "Src"), std::set<std::string>{});
    // Dst already has an A.h2p, so the moved one is numbered "A 1.h2p", and its text shows it came
    // from Src.
    EXPECT_EQ(filesIn(root + "Dst"), (std::set<std::string>{"A.h2p", "A 1.h2p", "B.h2p"}));
    EXPECT_EQ(readFile(root + "Dst/A 1.h2p"), "state of Src/A.h2p");
    fake->setCurrentPresetFolder(dst, "Filter");
    // The tag went with the file to "A 1"; Dst's own A has none.
    EXPECT_TRUE(item("Filter", "A 1")->isFavourite());
    EXPECT_FALSE(item("Filter", "A")->isFavourite());

    // With control the files are copied back; the originals stay.
    const std::string back = root + "Dst/B.h2p";
    PresetFolder* src = folderNamed(fake->getPresetRootFolder("Filter"), "Src");
    const size_t srcRow = size_t(std::find(rows.begin(), rows.end(), src) - rows.begin());
    // A single path with no line break; the control bit copies instead of moving.
    tree->drop({60, 10.0f + 16.0f * float(srcRow) + 8.0f}, k_control, 1, uint32_t(back.size()),
               const_cast<char*>(back.data()));
    tickIdle();
    EXPECT_EQ(filesIn(root + "Src"), std::set<std::string>{"B.h2p"});
    EXPECT_TRUE(fs::exists(back));
    // A drop beside every folder is discarded.
    tree->drop({60, 165}, 0, 1, uint32_t(back.size()), const_cast<char*>(back.data()));
    EXPECT_FALSE(tree->hasPendingDrop);
}

TEST_F(PresetBrowser, DropsFromOutsideTakeOnlyPresetFilesAndChangeNothingOutsideTheTree)
{
    // A temporary folder outside every preset root.
    qv_test::TempFolder outside("qv_outside_");
    const std::string root = makeTree("Filter", {"Src/Moved.h2p", "Src/Exdev.h2p", "Dst/"});
    writeFile(outside.file("Foreign.h2p"), "foreign");
    writeFile(outside.file("Note.txt"), "text");
    // A folder named like a preset and a link to a preset file; neither may be taken.
    fs::create_directories(outside.file("Folder.h2p"));
    fs::create_symlink(outside.file("Foreign.h2p"), outside.file("Link.h2p"));
    QV_View_PresetManager* tree = addTree("Filter");
    PresetFolder* r = fake->getPresetRootFolder("Filter");
    const std::vector<PresetFolder*> rows = visibleByAncestors(r);
    const size_t dstRow = size_t(std::find(rows.begin(), rows.end(), folderNamed(r, "Dst")) - rows.begin());
    const QV_Point onDst{60, 10.0f + 16.0f * float(dstRow) + 8.0f};

    struct Case
    {
        const char* what;
        std::string line;
        bool exdev;
        std::set<std::string> arrived;
    };
    const std::string longLine = "/" + std::string(600, 'x') + ".h2p";
    // Each line is dropped alone on Dst, and arrived lists the names that must appear there. A
    // preset of the tree moves and one from outside is copied. Folders, links, other extensions,
    // missing files, relative paths, empty lines and overlong lines bring nothing.
    const Case cases[] = {
        {"tree preset: moved", root + "Src/Moved.h2p", false, {"Moved.h2p"}},
        {"outside preset: copied", outside.file("Foreign.h2p"), false, {"Foreign.h2p"}},
        {"folder", outside.file("Folder.h2p"), false, {}},
        {"link", outside.file("Link.h2p"), false, {}},
        {"no preset extension", outside.file("Note.txt"), false, {}},
        {"missing file", outside.file("Gone.h2p"), false, {}},
        {"relative path", "Src/Exdev.h2p", false, {}},
        {"line breaks only", "\r\n", false, {}},
        {"600-character line", longLine, false, {}},
        {"move across file systems: copied", root + "Src/Exdev.h2p", true, {"Exdev.h2p"}},
    };
    ModulePresetList::setMoveFunction(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The move function fails as a rename across file systems does (EXDEV), so the tree's own
        // file must be copied instead and the original kept.
        if (c.exdev)
            ModulePresetList::setMoveFunction(
                [](const std::string&, const std::string&) { return QV_OsFiles::kErrnoBase + EXDEV; });
        const std::set<std::string> before = filesIn(root + "Dst");
        // Each line ends in "\r\n", which must not become part of the path.
        const std::string text = c.line + "\r\n";
        tree->drop(onDst, 0, 1, uint32_t(text.size()), const_cast<char*>(text.data()));
        // The tick carries out the queued drop.
        tickIdle();
        std::set<std::string> arrived;
        // Only names new in Dst count; files from earlier cases stay there.
        for (const std::string& f : filesIn(root + "Dst"))
            if (!before.count(f)) arrived.insert(f);
        EXPECT_EQ(arrived, c.arrived);
        // Restored after each case, so only the EXDEV case has a failing move.
        ModulePresetList::setMoveFunction(nullptr);
    }
    EXPECT_FALSE(fs::exists(root + "Src/Moved.h2p"));
    EXPECT_EQ(readFile(root + "Src/Exdev.h2p"), "state of Src/Exdev.h2p") << "the original is kept";
    // Nothing outside the tree was moved, changed or removed, and the link is still a link.
    EXPECT_EQ(filesIn(outside.path()), (std::set<std::string>{"Foreign.h2p", "Note.txt", "Folder.h2p", "Link.h2p"}));
    EXPECT_EQ(readFile(outside.file("Foreign.h2p")), "foreign");
    EXPECT_TRUE(fs::is_symlink(outside.file("Link.h2p")));

    // One outside line does not turn the tree's later lines into copies.
    writeFile(root + "Src/Later.h2p", "later");
    // The first line is from outside and the second from the tree; the second must still move, not
    // be copied.
    const std::string both = outside.file("Foreign.h2p") + "\n" + root + "Src/Later.h2p";
    fs::remove(root + "Dst/Foreign.h2p");
    tree->drop(onDst, 0, 1, uint32_t(both.size()), const_cast<char*>(both.data()));
    tickIdle();
    EXPECT_TRUE(fs::exists(root + "Dst/Later.h2p"));
    EXPECT_FALSE(fs::exists(root + "Src/Later.h2p"));
}

// ===========================================================================
// Preset list
// ===========================================================================

TEST_F(PresetBrowser, CurrentPresetIsTheExactMatchElseTheNameMatch)
{
    // The plug-in's own list, which holds every preset kind.
    makeTree(nullptr, {"P/Warm.h2p", "P/Warm.fxp", "P/Warm.vstpreset", "P/Cold.h2p"});
    // The plug-in's own list, given no key.
    QV_View_PresetSelector* list = addList(nullptr);
    open(nullptr, "P");
    // The fallback is the last name match of another extension in list order.
    std::string lastOther;
    for (PresetListItem* i = fake->getFirstPresetItem(nullptr); i; i = i->next)
        if (std::strcmp(i->name, "Warm") == 0 && std::strcmp(i->extension, "fxp") != 0) lastOther = i->extension;
    struct Case
    {
        const char* name;
        const char* extension;
        std::string found; // extension of the item found, empty: none
    };
    // An exact name and extension match wins. With none for that extension the name alone decides,
    // and an unknown name finds nothing.
    const Case cases[] = {
        {"Warm", "fxp", "fxp"}, {"Warm", "vstpreset", "vstpreset"}, {"Warm", "aupreset", ""}, {"Nope", "h2p", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "." + c.extension);
        fake->setCurrentPreset(c.name, c.extension, nullptr);
        // Both start at -5, so the checks see that both outputs were written.
        int32_t count = -5, index = -5;
        PresetListItem* found = list->findCurrentItem(&count, &index, true);
        // The count is the four items in P, whatever is found.
        EXPECT_EQ(count, 4);
        std::string want = c.found;
        // No .aupreset file exists, so the expected item is the last "Warm" in list order.
        if (std::strcmp(c.extension, "aupreset") == 0) {
            // No exact match: the last of the three by name.
            want.clear();
            for (PresetListItem* i = fake->getFirstPresetItem(nullptr); i; i = i->next)
                if (std::strcmp(i->name, "Warm") == 0) want = i->extension;
        }
        if (want.empty()) {
            EXPECT_EQ(found, nullptr);
            // No match gives index -1.
            EXPECT_EQ(index, -1);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->extension, want);
        int32_t n = 0, selected = 0;
        for (PresetListItem* i = fake->getFirstPresetItem(nullptr); i; i = i->next, ++n) {
            if (i == found) {
                EXPECT_EQ(n, index);
            }
            selected += i->selected;
        }
        // The call with true leaves the found item as the only selected one, and index is its
        // place in the list.
        EXPECT_EQ(selected, 1);
    }
}

TEST_F(PresetBrowser, SelectionRulesOfClicks)
{
    makeTree("Filter", {"P/A.h2p", "P/B.h2p", "P/C.h2p", "P/D.h2p"});
    QV_View_PresetSelector* list = addList("Filter");
    open("Filter", "P");
    drawAll();
    const std::vector<std::string> names = listed("Filter");
    // The middle of a name's row: list top 10, 16-pixel rows, and x 240 inside the list.
    auto rowOf = [&](const std::string& n) {
        return QV_Point{240, 10.0f + 16.0f * float(std::find(names.begin(), names.end(), n) - names.begin()) + 8.0f};
    };
    auto selection = [&] {
        std::string s;
        for (const std::string& n : names) s += item("Filter", n.c_str())->selected ? n : "";
        return s;
    };
    auto setSelection = [&](const std::string& s) {
        // The names are single letters, so a letter found in the string means that item is
        // selected.
        for (const std::string& n : names) item("Filter", n.c_str())->selected = s.find(n) != std::string::npos;
    };
    struct Case
    {
        const char* before;
        const char* clicked;
        int32_t modifiers;
        const char* after;
        bool loads;
    };
    // names() come in folder order; the cases use positions through rowOf.
    const Case cases[] = {
        {"", "B", 0, "B", true},        {"AC", "D", 0, "D", true},        {"B", "B", 0, "B", true},
        {"AC", "C", 0, "AC", false},    {"AC", "B", k_alt, "ABC", false}, {"AB", "B", k_alt, "A", false},
        {"", "C", k_shift, "C", false},
    };
    // A plain press selects its row alone, unless the row is part of a larger selection, which is
    // then kept with nothing loaded. Alt toggles the row, and shift with nothing selected selects
    // only that row. Loads come only from plain presses that end with one row selected.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " + " + c.clicked);
        setSelection(c.before);
        const int32_t before = loads();
        list->mouseDown(rowOf(c.clicked), c.modifiers);
        std::string want;
        for (const std::string& n : names) want += std::string(c.after).find(n) != std::string::npos ? n : "";
        EXPECT_EQ(selection(), want);
        EXPECT_EQ(loads(), before) << "a press only selects";
        list->mouseUp(rowOf(c.clicked), c.modifiers);
        // The load, if any, comes only with the release.
        EXPECT_EQ(loads() - before, c.loads ? 1 : 0);
    }
    // A press that becomes a drag of the selection loads nothing, also not on
    // the release; a small wobble is still a click.
    for (const float move : {12.0f, 3.0f}) {
        SCOPED_TRACE(move);
        setSelection("");
        const int32_t before = loads();
        // Through the editor's window, as a user's mouse.
        const QV_Point at = rowOf(names[1]);
        const int32_t x = int32_t(at.x), y = int32_t(at.y);
        // The press goes through the window, so drag detection runs as for a real pointer. A move
        // of 12 pixels is a drag and loads nothing; a move of 3 is a wobble and loads on release.
        press(x, y);
        drag(x + int32_t(move), y);
        release(x + int32_t(move), y);
        EXPECT_EQ(selection(), names[1]);
        EXPECT_EQ(loads() - before, move > 5.0f ? 0 : 1);
    }
    // Shift extends from the first selected one before, else to the next after.
    setSelection(names[0]);
    // From A, shift on C selects A to C; from D, shift on B selects B to D.
    list->mouseDown(rowOf(names[2]), k_shift);
    EXPECT_EQ(selection(), names[0] + names[1] + names[2]);
    setSelection(names[3]);
    list->mouseDown(rowOf(names[1]), k_shift);
    EXPECT_EQ(selection(), names[1] + names[2] + names[3]);
    // The selection changes are recorded as an undo step named "preset".
    const std::vector<std::string> steps = undoNames();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "preset"), steps.end());
}

// The desktop's drag, as a window system runs it: it follows the pointer and
// takes the button's release itself, then drops on our own window or
// elsewhere. No release reaches the editor's window.
struct DesktopDrag : QV_DragTransport
{
    // Keeps the window's drop target so runDrag can deliver to it.
    bool registerTarget(QV_DropTarget* t) override
    {
        target = t;
        return true;
    }
    void revokeTarget() override { target = nullptr; }
    // Counts the drag. It then either ends at once with no effect, as a release outside the
    // window, or plays enter, over and drop on the registered target with no modifiers and returns
    // what the drop reports. The button's release is never passed to the editor.
    int32_t runDrag(const QV_DataObject& data, const QV_DropSource&, int32_t allowed) override
    {
        ++drags;
        if (!dropOnUs || !target) return k_dropEffectNone;
        target->dragEnter(&data, 0, allowed);
        target->dragOver(0, allowed);
        return target->drop(&data, 0, allowed);
    }
    QV_DropTarget* target = nullptr;
    // Static, so the test can set and read these without reaching the instance the factory made.
    static inline int32_t drags = 0;
    static inline bool dropOnUs = false;
};

// The factory that PresetDragOut installs; it makes a fresh DesktopDrag for whatever window it is
// given.
std::unique_ptr<QV_DragTransport> makeDesktopDrag(QV_HostWindow*) { return std::make_unique<DesktopDrag>(); }

// A control that counts the presses that reach it (a page tab, say).
class PressCounter : public QV_ViewControl
{
public:
    PressCounter(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        // Initialised with every argument empty, then taken out of edit mode.
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        controlFlags &= ~k_ctrlEditMode;
    }
    bool mouseDown(const QV_Point&, int32_t) override
    {
        // Returns true, so the press counts as taken.
        ++presses;
        return true;
    }
    void mouseUp(const QV_Point&, int32_t) override { ++releases; }
    int32_t presses = 0;
    int32_t releases = 0;
};

class PresetDragOut : public PresetBrowser
{
protected:
    void SetUp() override
    {
        // The factory is set only around the base set-up, so only what that set-up creates gets
        // DesktopDrag.
        QV_DragTransport::setFactory(&makeDesktopDrag);
        PresetBrowser::SetUp();
        QV_DragTransport::setFactory(nullptr);
    }
};

// A preset dragged out of the list and released anywhere: the next click
// reaches the control under it at once, and the editor takes keys again.
TEST_F(PresetDragOut, TheFirstClickAfterTheDragReachesItsControl)
{
    makeTree("Filter", {"P/A.h2p", "P/B.h2p"});
    addList("Filter");
    open("Filter", "P");
    drawAll();
    // A control below the list, covering x 10 to 70 and y 300 to 320.
    auto* tab = new PressCounter(viewMan, QV_Rect{10, 300, 60, 20});
    adopt(tab);
    ASSERT_NE(editor->window->getDragDropHandler(), nullptr);
    for (const bool dropOnUs : {false, true}) {
        SCOPED_TRACE(dropOnUs ? "dropped on our own window" : "released outside");
        DesktopDrag::dropOnUs = dropOnUs;
        DesktopDrag::drags = 0;
        tab->presses = tab->releases = 0;
        // A press on the list's second row (26 is 10 + 16), then 12 pixels right: enough to start
        // the desktop drag, which runs to its end inside drag().
        press(240, 26);
        drag(252, 26);
        EXPECT_EQ(DesktopDrag::drags, 1);
        // When the drag returns, nothing of the press is left: no tracked mouse, no press guard
        // and no capture.
        EXPECT_FALSE(viewMan->isMouseTracked());
        EXPECT_FALSE(editor->window->isPressGuardSet());
        EXPECT_FALSE(editor->hostWindow->hasMouseCapture());
        // A click inside the counter: one press and one release.
        click(40, 310);
        EXPECT_EQ(tab->presses, 1) << "the first click after the drag";
        EXPECT_EQ(tab->releases, 1);
    }
    DesktopDrag::dropOnUs = false;
}

TEST_F(PresetBrowser, ScrolledAndPagedLayoutsHitTestAndBringIntoView)
{
    // 10 rows of 16 pixels.
    QV_View_PresetSelector* list = fortyPresetList({220, 10, 216, 160});
    drawAll();
    // 160 pixels at 16 a row.
    ASSERT_EQ(list->rowsPerColumn, 10);
    ASSERT_EQ(list->presetCount, 40);
    const std::vector<std::string> names = listed("Filter");
    auto nameAt = [&](QV_Point p) {
        PresetListItem* i = list->itemAtPoint(p);
        return i ? std::string(i->name) : std::string("-");
    };
    struct Hit
    {
        int32_t scroll;
        float x, y;
        int32_t index; // -1: nothing
    };
    // Scrolled, the index is row + offset. y 14 is row 0 and y 168 row 9; at offset 5 row 0 is 5,
    // and at offset 30 row 9 (y 160) is 39. x 428, 8 pixels from the list's right edge, hits
    // nothing.
    const Hit scrolled[] = {
        {0, 230, 14, 0}, {0, 230, 170 - 2, 9}, {5, 230, 14, 5}, {30, 230, 160, 39}, {0, 436 - 8, 14, -1}};
    for (const Hit& h : scrolled) {
        SCOPED_TRACE(std::to_string(h.scroll) + " " + std::to_string(h.y));
        list->scrollOffset = h.scroll;
        EXPECT_EQ(nameAt({h.x, h.y}), h.index < 0 ? "-" : names[size_t(h.index)]);
    }
    list->rowsPerColumn = 10;
    list->scrollOffset = 0;
    // 25 lies beyond rows 0 to 9, and the offset becomes 20, whose rows 20 to 29 hold it.
    list->bringIntoView(25);
    EXPECT_EQ(list->scrollOffset, 20);
    list->bringIntoView(3);
    // 3 lies above row 20, so the offset returns to 0.
    EXPECT_EQ(list->scrollOffset, 0);

    // Paged, 3 columns: 40 presets need a scrollbar, so 9 rows a column.
    menus.wanted = "3 Cols";
    list->createMenu({230, 20}, true);
    ASSERT_EQ(list->columns, 3);
    ASSERT_TRUE(list->paged);
    drawAll();
    EXPECT_EQ(list->rowsPerColumn, 9);
    EXPECT_GT(list->thumbStep, 0.0f);
    // Paged, the columns are 216 / 3 = 72 wide and hold 9 each, and the offset counts columns. x
    // 302, y 30 is column 1, row 1: 9 + 1 = 10. Offset 1 shifts by 9. Offset 2, column 2 (x 374),
    // row 2: 9 x 2 + 9 x 2 + 2 = 38.
    const Hit paged[] = {{0, 230, 14, 0}, {0, 230 + 72, 14 + 16, 10}, {1, 230, 14, 9}, {2, 230 + 144, 14 + 32, 38}};
    for (const Hit& h : paged) {
        SCOPED_TRACE(std::to_string(h.scroll) + " paged " + std::to_string(h.x));
        list->scrollOffset = h.scroll;
        EXPECT_EQ(nameAt({h.x, h.y}), h.index < 0 ? "-" : names[size_t(h.index)]);
    }
    list->scrollOffset = 0;
    list->bringIntoView(30);
    // Integer division: (30 - 3 + 1) / 9 = 28 / 9 = 3, so the page starts at preset 27 and shows
    // 30.
    EXPECT_EQ(list->scrollOffset, (30 - 3 + 1) / 9);
    list->bringIntoView(2);
    EXPECT_EQ(list->scrollOffset, 0);
    // The horizontal track: a press right of the thumb scrolls one column.
    list->mouseDown({list->thumbRect.x + list->thumbRect.width + 20, list->trackRect.y + 4}, 0);
    // One column on: offset 1.
    EXPECT_EQ(list->scrollOffset, 1);
}

TEST_F(PresetBrowser, RowsAreCutAtTheListsEdges)
{
    // 170 pixels: the eleventh row starts inside, its band would end below.
    QV_View_PresetSelector* list = fortyPresetList({220, 10, 216, 170});
    QV_Colour band(nullptr, "band", 0x4a6a9affu);
    // Every item is selected below, so each drawn row gets a band in this colour.
    list->setColour(&band, 2);
    for (PresetListItem* i = fake->getFirstPresetItem("Filter"); i; i = i->next) i->selected = true;
    for (bool paged : {false, true}) {
        list->paged = paged;
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 690, 464}));
        // The first draw lays the list out; after clearing, only the second draw's pixels are
        // counted.
        list->draw(context.get());
        context->clear();
        list->draw(context.get());
        // The context's clip takes in the row at the clip's bottom edge (180).
        int32_t below = 0;
        // The list ends at 10 + 170 = 180, so rows 181 to 219 must stay untouched.
        for (int32_t y = 181; y < 220; ++y)
            for (int32_t x = 220; x < 436; ++x) {
                uint32_t pixel = 0;
                if (*context->getPixel(&pixel, x, y) != 0) ++below;
            }
        EXPECT_EQ(below, 0) << (paged ? "paged" : "scrolled");
    }
    // The colour is a local of this test, so the list lets go of it before it is destroyed.
    list->setColour(nullptr, 2);
}

TEST_F(PresetBrowser, KeysColumnsAndTheColumnsProperty)
{
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) files.push_back("P/K" + std::to_string(10 + i) + ".h2p");
    makeTree("Filter", files);
    open("Filter", "P");
    // An 80-pixel list holding twelve presets.
    QV_View_PresetSelector* list = addList("Filter", {220, 10, 216, 80});
    drawAll();
    const std::vector<std::string> names = listed("Filter");
    // The second preset is made current; the keys move from index 1.
    fake->setCurrentPreset(names[1].c_str(), "h2p", "Filter");
    EXPECT_FALSE(list->handleKeyDown(28, 0)) << "left in one column is not handled";
    EXPECT_FALSE(list->handleKeyDown(29, 0));
    // A key the list handles even in one column: it asks the fake for the next preset.
    EXPECT_TRUE(list->handleKeyDown(31, 0));
    EXPECT_EQ(fake->presetCalls.back(), "next");

    menus.wanted = "3 Cols";
    list->createMenu({230, 20}, true);
    drawAll();
    const int32_t r = list->rowsPerColumn;
    const int32_t before = loads();
    EXPECT_TRUE(list->handleKeyDown(29, 0));
    // Right moves one column, from index 1 to 1 + rowsPerColumn.
    EXPECT_EQ(loads(), before + 1) << "right loads the preset one column on (index " << 1 + r << ")";
    EXPECT_TRUE(list->handleKeyDown(28, 0)) << "left from the first column does nothing";
    EXPECT_EQ(loads(), before + 1);

    // "1 Column" after "3 Cols": paged, one column, and never written.
    menus.wanted = "1 Column";
    list->createMenu({230, 20}, true);
    EXPECT_EQ(list->columns, 1);
    EXPECT_TRUE(list->paged);
    EXPECT_FALSE(list->handleKeyDown(29, 0));
    char* text = nullptr;
    size_t size = 0;
    // A memory stream that grows as it is written. Text and size are final after fclose, and the
    // buffer is then released with free.
    FILE* f = open_memstream(&text, &size);
    list->writeSetupText(f);
    std::fclose(f);
    const std::string written(text, size);
    std::free(text);
    // Columns stays out of the written lines, while other properties, such as labelTextSize with
    // two decimals, are written.
    EXPECT_EQ(written.find("'Columns'"), std::string::npos);
    EXPECT_NE(written.find("name='labelTextSize' id='0' value='11.00'"), std::string::npos);
    // The property takes effect at once: 2 columns.
    list->setProperty("Columns", 1, "2");
    EXPECT_EQ(list->columns, 2);
    list->setProperty("Columns", 1, "0");
    EXPECT_EQ(list->columns, 1) << "a count below one would divide by zero";
}

TEST_F(PresetBrowser, ExtensionsAreShownInTheirFormats)
{
    const struct
    {
        const char* file;
        const char* shown;
    } cases[] = {{"A.h2p", "A"},       {"B.aupreset", "B (AU)"}, {"C.vstpreset", "C (VST3)"},
                 {"D.fxp", "D (VST)"}, {"E.tun", "E.tun"},       {"F", "F."}};
    for (const auto& c : cases) {
        // An item for a bare file under "/x/", with no folder given.
        PresetListItem named(new QV_File(QV_FileObject::fromNative(std::string("/x/") + c.file)), nullptr);
        // .h2p is shown bare and the other preset formats gain a suffix naming them. An unknown
        // extension is kept as it is, and a name with no extension gets a trailing dot.
        EXPECT_EQ(QV_View_PresetSelector::displayName(&named), c.shown) << c.file;
    }
}

TEST_F(PresetBrowser, JunkIsHiddenForEveryListOfTheProcess)
{
    makeTree("Filter", {"J/X.h2p", "J/Y.h2p"});
    open("Filter", "J");
    ModulePresetList* presets = fake->getModulePresetList("Filter");
    // Both items are tagged Junk, so with showJunk at 0 neither is listed.
    for (const char* n : {"X", "Y"}) presets->setTag(item("Filter", n), "Junk", true);
    QV_View_PresetSelector* one = addList("Filter");
    QV_View_PresetSelector* two = addList("Filter", {450, 10, 200, 160});
    drawAll();
    EXPECT_EQ(one->presetCount, 0);
    EXPECT_EQ(one->itemAtPoint({240, 18}), nullptr);
    // A right press on the empty list gives a menu without "select all", since nothing is listed.
    one->mouseDown({240, 18}, k_right);
    EXPECT_EQ(menus.find("select all"), nullptr) << "nothing listed, nothing clicked";
    EXPECT_NE(menus.find("show Junk"), nullptr);

    // Starting at 7 shows that the query wrote its answer: 0 while junk is hidden.
    uint8_t answer = 7;
    viewMan->getRootPane()->sendMessage(0, k_msgQueryShowJunk, 0, &answer);
    EXPECT_EQ(answer, 0);
    menus.wanted = "show Junk";
    one->mouseDown({240, 18}, k_right);
    // The choice sets the process-wide value, so the second list, drawn again, lists both items.
    EXPECT_EQ(QV_View_PresetSelector::showJunk, 1);
    drawAll();
    EXPECT_EQ(two->presetCount, 2) << "the other list shows junk too";
    viewMan->getRootPane()->sendMessage(0, k_msgQueryShowJunk, 0, &answer);
    EXPECT_EQ(answer, 1);
    menus.wanted.clear();
    // With menus.wanted cleared, a right press on the other list only shows the menu, which now
    // offers "hide Junk" and "un-junk".
    two->mouseDown({460, 18}, k_right);
    EXPECT_NE(menus.find("hide Junk"), nullptr);
    EXPECT_NE(menus.find("un-junk"), nullptr);
}

TEST_F(PresetBrowser, DragDataLeavesOutNamesWithLineBreaks)
{
    // A file name with a line break in it, between two ordinary names.
    const std::string root = makeTree("Filter", {"D/Good.h2p", "D/Bad\nName.h2p", "D/Also Good.h2p"});
    QV_View_PresetSelector* list = addList("Filter");
    open("Filter", "D");
    for (PresetListItem* i = fake->getFirstPresetItem("Filter"); i; i = i->next) i->selected = 1;
    qv_test::LogCapture log;
    uint32_t size = 0;
    const char* data = static_cast<const char*>(list->getDragData(&size, 1));
    // The data ends in a zero byte, so this string stops just before it.
    const std::string text(data);
    EXPECT_EQ(size, text.size() + 1) << "the size counts the terminator";
    std::set<std::string> lines;
    // Splits on '\n'. The set must hold the two paths and nothing else, so not even an empty line.
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.insert(text.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(lines, (std::set<std::string>{root + "D/Good.h2p", root + "D/Also Good.h2p"}));
    // The left-out name is logged with the words "line break".
    EXPECT_TRUE(log.has("line break"));
    for (PresetListItem* i = fake->getFirstPresetItem("Filter"); i; i = i->next) i->selected = 0;
    list->getDragData(&size, 1);
    // With nothing selected, the size is 0.
    EXPECT_EQ(size, 0u);
}

// ===========================================================================
// Preset saver and scrapbook
// ===========================================================================

TEST_F(PresetBrowser, UnboundSaverSavesForTheWholePlugin)
{
    QV_ViewControl* saver = make("PresetSaver", {10, 300, 60, 14});
    // A plain press on a saver bound to no module opens the save dialog for the whole plug-in; the
    // dialog is cancelled.
    saver->mouseDown({20, 305}, 0);
    ASSERT_NE(dialogs.open, nullptr) << "the save dialog";
    dialogs.open->answer(false);
    fake->presetCalls.clear();
    // Alt with shift saves without asking and then makes the fake's "next" call.
    saver->mouseDown({20, 305}, k_alt | k_shift);
    ASSERT_EQ(fake->presetCalls.size(), 2u);
    EXPECT_EQ(fake->presetCalls[0].rfind("save ", 0), 0u) << "saved without asking";
    EXPECT_EQ(fake->presetCalls[1], "next");
}

TEST_F(PresetBrowser, SaverOpensClosesAndRetargetsTheBrowserPane)
{
    makeTree("Amp Envelope", {"E/Env.h2p"});
    QV_ViewControl* pane = make("Pane", {10, 10, 500, 200});
    ASSERT_NE(pane, nullptr);
    auto* tree = dynamic_cast<QV_View_PresetManager*>(make("PresetManager", {10, 10, 200, 160}, pane));
    auto* list = dynamic_cast<QV_View_PresetSelector*>(make("PresetSelector", {220, 10, 200, 160}, pane));
    auto* type = dynamic_cast<QV_View_Label*>(make("Label", {10, 180, 200, 14}, pane));
    ASSERT_TRUE(tree && list && type);
    // The names the saver looks up inside its client pane; the pane starts hidden.
    tree->setName("_PresetFolders");
    list->setName("_ModulePresets");
    type->setName("_PresetType");
    pane->setName("Browser");
    pane->setVisible(false, k_allLayers, false);
    auto* amp = dynamic_cast<QV_View_PresetSaver*>(make("PresetSaver", {10, 300, 60, 14}));
    auto* filt = dynamic_cast<QV_View_PresetSaver*>(make("PresetSaver", {100, 300, 60, 14}));
    // Each saver is bound to a module's preset parameter: one to the amp envelope, one to the
    // filter.
    ASSERT_TRUE(bind(amp, "MPreset", "MPreset", "AmpE"));
    ASSERT_TRUE(bind(filt, "MPreset", "MPreset", "Filt"));
    amp->setProperty("clientpane", 1, "Browser");
    filt->setProperty("clientpane", 1, "Browser");
    ASSERT_EQ(amp->clientPane, pane);

    // A press shows the pane and points its tree, list and type label at the saver's module.
    amp->mouseDown({20, 305}, 0);
    EXPECT_TRUE(pane->isVisible(true));
    EXPECT_STREQ(tree->getModuleKey(), "Amp Envelope");
    EXPECT_EQ(list->attachedSaver, amp);
    EXPECT_STREQ(type->getText(), "Amp Envelope");
    filt->mouseDown({110, 305}, 0);
    EXPECT_TRUE(pane->isVisible(true)) << "another saver re-targets without closing";
    EXPECT_STREQ(list->getModuleKey(), "Filter");
    // A second press on the saver that opened the pane last hides it.
    filt->mouseDown({110, 305}, 0);
    EXPECT_FALSE(pane->isVisible(true));
    // A double click is two clicks: open and close.
    amp->mouseDoubleClick({20, 305}, 0);
    // Each double click counts as a click, so the pair shows the pane and hides it again.
    amp->mouseDoubleClick({20, 305}, 0);
    EXPECT_FALSE(pane->isVisible(true));

    // The right button gives the menu; loading from it is a "preset" step.
    fake->setCurrentPresetFolder(folderNamed(fake->getPresetRootFolder("Amp Envelope"), "E"), "Amp Envelope");
    menus.wanted = "Env";
    // The right button's menu offers save and copy, and picking "Env" loads it.
    amp->mouseDown({20, 305}, k_right);
    EXPECT_NE(menus.find("save Amp Envelope settings"), nullptr);
    EXPECT_NE(menus.find("copy"), nullptr);
    EXPECT_EQ(fake->presetCalls.back(), "load");
    EXPECT_STREQ(amp->shownText, "Env") << "the name went to the module's preset parameter and back";
    // validateUndo closes the step so undoNames can list it.
    viewMan->validateUndo();
    const std::vector<std::string> steps = undoNames();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "preset"), steps.end());

    // Written with the pane's name, read back by it.
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    amp->writePropertyLines(f);
    std::fclose(f);
    // The pane is written by its name with id 1, the id the property was set with.
    EXPECT_NE(std::string(text, size).find("name='clientpane' id='1' value='Browser'"), std::string::npos);
    std::free(text);
}

TEST_F(PresetBrowser, PasteGoesOnlyToModulesOfTheSameKindWithTheLastCopysSize)
{
    auto* amp = dynamic_cast<QV_View_PresetSaver*>(make("PresetSaver", {10, 300, 60, 14}));
    auto* mod = dynamic_cast<QV_View_PresetSaver*>(make("PresetSaver", {100, 300, 60, 14}));
    auto* filt = dynamic_cast<QV_View_PresetSaver*>(make("PresetSaver", {200, 300, 60, 14}));
    ASSERT_TRUE(bind(amp, "MPreset", "MPreset", "AmpE"));
    ASSERT_TRUE(bind(mod, "MPreset", "MPreset", "ModE"));
    ASSERT_TRUE(bind(filt, "MPreset", "MPreset", "Filt"));
    EXPECT_FALSE(mod->canPaste()) << "nothing copied yet";

    // Two copies are made, 300 bytes and then "short"; only the last one, with its size, is kept.
    fake->stateText = std::string(300, 'L');
    amp->copy();
    fake->stateText = "short";
    amp->copy();
    EXPECT_TRUE(mod->canPaste());
    // The filter is another kind of module than the envelopes, so it may not paste.
    EXPECT_FALSE(filt->canPaste());
    menus.wanted.clear();
    filt->mouseDown({210, 305}, k_right);
    EXPECT_EQ(menus.find("paste"), nullptr);
    // A direct paste is refused as well: no state was set.
    filt->paste();
    EXPECT_TRUE(fake->stateSets.empty());

    menus.wanted = "paste";
    mod->mouseDown({110, 305}, k_right);
    ASSERT_EQ(fake->stateSets.size(), 1u);
    // The short copy went to "Mod Envelope", the module mod is bound to.
    EXPECT_EQ(fake->stateSets[0].data, "short");
    EXPECT_EQ(fake->stateSets[0].moduleName, "Mod Envelope");
    viewMan->validateUndo();
    const std::vector<std::string> steps = undoNames();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "preset"), steps.end());
}

TEST_F(PresetBrowser, TheLastSaverToGoEmptiesTheScrapbook)
{
    // Made with new and deleted by hand, so the scrapbook's lifetime can be followed.
    auto* first = new QV_View_PresetSaver(viewMan, {0, 0, 20, 10});
    auto* second = new QV_View_PresetSaver(viewMan, {0, 0, 20, 10});
    first->copy();
    // The scrapbook is shared by every saver.
    ASSERT_NE(QV_View_PresetSaver::scrapbook.text, nullptr);
    delete first;
    EXPECT_STREQ(QV_View_PresetSaver::scrapbook.text, fake->stateText.c_str()) << "a saver still lives";
    // Deleting the last saver frees the text and sets its size to 0.
    delete second;
    EXPECT_EQ(QV_View_PresetSaver::scrapbook.text, nullptr);
    EXPECT_EQ(QV_View_PresetSaver::scrapbook.size, 0);
}

TEST_F(PresetBrowser, TuningSaverBindsTheTableAndOffersNoSaveEntry)
{
    auto* saver = dynamic_cast<QV_View_PresetSaver*>(make("PresetSaver", {10, 300, 60, 14}));
    // Bound to the Osc tuning parameter, the saver becomes a tuning saver with key "Osc Tuning",
    // and its third port takes the binary tuning table.
    ASSERT_TRUE(bind(saver, "MPreset", "Tune", "Osc"));
    EXPECT_EQ(saver->tuning, 1);
    EXPECT_STREQ(saver->getModuleKey(), "Osc Tuning");
    ASSERT_NE(saver->getPort(2)->parameter, nullptr);
    EXPECT_EQ(saver->getPort(2)->parameter, fake->findParameter("Osc", "MTunT"));
    saver->mouseDown({20, 305}, k_right);
    EXPECT_NE(menus.find("copy"), nullptr);
    // No entry starts with "save ".
    for (const auto& e : menus.entries()) EXPECT_EQ(e.text.rfind("save ", 0), std::string::npos) << e.text;

    // Its browser lists the module's tuning files under the user's name for
    // them, not under the list's key.
    QV_View_PresetManager* tree = addTree("Osc Tuning");
    auto* type = dynamic_cast<QV_View_Label*>(make("Label", {10, 180, 200, 14}));
    ASSERT_TRUE(tree && type);
    tree->setName("_PresetFolders");
    type->setName("_PresetType");
    // A plain press sets the type label to "Tuning", not to the list's key.
    saver->mouseDown({20, 305}, 0);
    EXPECT_STREQ(type->getText(), "Tuning");
}

// ===========================================================================
// Over a real engine
// ===========================================================================

// An edition's engine with an editor interface, a view manager and the
// plug-in's own preset list, in a temporary folder root.
struct EngineBrowser
{
    // Members are built in order: the temporary root first, then the host, whose argument installs
    // every control type before the edition's engine is made. The view interface wraps that
    // engine, and the view manager wraps the interface.
    explicit EngineBrowser(int32_t code)
        : root("qv_browser_engine_"), host((QV_installAllControlTypes(), code)), vi(&host.engine), vm(&vi)
    {
        vi.attachViewMan(&vm);
        // The plug-in's own list under "Presets", as rootOf adds it when given no key.
        vi.addModulePresetList("Presets", 0);
        vi.setSaveOption(1);
    }
    // The first automatable float parameter with a range.
    const params_Info* someParameter()
    {
        for (int32_t i = 0; i < vi.getNumAllParameters(); ++i) {
            const params_Info* r = vi.getParameterInfo(i, false);
            if (r && (r->flags & 0x4) && (r->type & 0xff) == 1 && r->maxValue > r->minValue) return r;
        }
        return nullptr;
    }
    // The list's root folder, native, with a '/'.
    std::string folder()
    {
        std::string path = vi.getPresetRootFolder(nullptr)->directory->nativePath();
        // The path ends in '/' so file names can be appended.
        if (path.back() != '/') path += '/';
        return path;
    }

    qv_test::TempFolderRoot root;
    qv_test::EditionHost host;
    qv_test::EngineViewInterface vi;
    qv_test::TestViewMan vm;
};

TEST(PresetBrowserEngine, AClickedPresetLoadsIntoTheEngineAndUndoRestoresIt)
{
    EngineBrowser b(EQ_AudioMan::k_codeRID9);
    auto& [root, host, vi, vm] = b;
    const params_Info* r = b.someParameter();
    ASSERT_NE(r, nullptr);
    const int32_t p = r->ParamID;
    // A quarter of the range is saved and three quarters set before loading, so both the load and
    // the undo show.
    const float saved = r->minValue + 0.25f * (r->maxValue - r->minValue);
    const float before = r->minValue + 0.75f * (r->maxValue - r->minValue);
    host.engine.setParameter(p, saved, false);
    ASSERT_TRUE(vi.savePreset("Clicked", nullptr, true));
    host.engine.setParameter(p, before, false);

    // A list placed in no pane and never drawn, so rowsPerColumn is set by hand.
    QV_View_PresetSelector list(&vm, {0, 0, 200, 160});
    list.rowsPerColumn = 10;
    PresetListItem* first = vi.getFirstPresetItem(nullptr);
    ASSERT_NE(first, nullptr);
    // The only preset in the folder is "Clicked".
    list.loadItem(first, true);
    // A ten-thousandth of the range.
    const float tolerance = 1e-4f * (r->maxValue - r->minValue);
    EXPECT_NEAR(host.engine.getParameterValue(p, false), saved, tolerance);
    vm.validateUndo();
    // validateUndo closes the load as a step; undo then restores the three-quarter value.
    vm.undo();
    EXPECT_NEAR(host.engine.getParameterValue(p, false), before, tolerance);
}

// A preset saved from the editor is text to its last byte; one with the
// zero bytes that older saves left behind still loads.
TEST(PresetBrowserEngine, SavedPresetsEndWithTheirTextAndOlderOnesStillLoad)
{
    EngineBrowser b(EQ_AudioMan::k_codeQVEQ);
    auto& [root, host, vi, vm] = b;
    const params_Info* r = b.someParameter();
    ASSERT_NE(r, nullptr);
    const float range = r->maxValue - r->minValue;
    const float saved = r->minValue + 0.25f * range;
    host.engine.setParameter(r->ParamID, saved, false);
    ASSERT_TRUE(vi.savePreset("Text", nullptr, true));
    const std::string folder = b.folder();
    const std::string text = readFile(folder + "Text.h2p");
    ASSERT_FALSE(text.empty());
    // The file has no zero byte anywhere and a newline as its last byte.
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // The same text followed by two zero bytes, then a rescan so both files are listed.
    writeFile(folder + "Older.h2p", text + std::string(2, '\0'));
    vi.rescanPresetFolder(nullptr);
    for (const char* name : {"Text", "Older"}) {
        SCOPED_TRACE(name);
        // The parameter is set to its maximum before each load, so the check shows the saved value
        // came from the file.
        host.engine.setParameter(r->ParamID, r->maxValue, false);
        PresetListItem* item = vi.findPresetItem(name, "h2p", nullptr);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(vi.loadPresetFile(item, nullptr));
        EXPECT_NEAR(host.engine.getParameterValue(r->ParamID, false), saved, 1e-4f * range);
    }
}

// The editions share the presets folder: the browser does not list what
// another edition saved, and such a file, loaded anyway, changes nothing
// and tells the user why.
TEST(PresetBrowserEngine, AnotherEditionsPresetsAreNotListedNorLoaded)
{
    EngineBrowser b(EQ_AudioMan::k_codeRID9);
    auto& [root, host, vi, vm] = b;
    qv_test::EditionHost other(EQ_AudioMan::k_codeQVEQ);
    ASSERT_TRUE(vi.savePreset("Mine", nullptr, true));
    const std::string folder = b.folder();
    // The other edition's saved state, written below as preset files.
    const std::string foreign = other.saveState();
    // Long meta texts push the header line beyond the head read first.
    const std::string longMeta = "/*@meta\n\nDescription:\n'" + std::string(9000, 'd') + "'\n\n*/\n\n" + foreign;
    writeFile(folder + "Theirs.h2p", foreign);
    writeFile(folder + "TheirsLong.h2p", longMeta);
    writeFile(folder + "NoName.h2p", "#cm=EQ1\n");
    vi.rescanPresetFolder(nullptr);
    std::vector<std::string> names;
    for (PresetListItem* i = vi.getFirstPresetItem(nullptr); i; i = i->next) names.push_back(i->name);
    // The other edition's files are left out, also when their header follows a long meta block;
    // the one-line NoName file is listed.
    EXPECT_EQ(names, (std::vector<std::string>{"Mine", "NoName"}));

    // The file as a list item (as a stale list or a menu would hold it).
    const std::string currentName = vi.getCurrentPresetName(nullptr);
    const std::string before = host.saveState();
    // The item is built directly, so the load is tried even though the list hides the file.
    PresetListItem theirs(new QV_File(QV_FileObject::fromNative(folder + "Theirs.h2p")), nullptr);
    EXPECT_FALSE(vi.loadPresetFile(&theirs, nullptr));
    // The state and the current preset name stay as they were, and one message box gives the
    // reason.
    EXPECT_EQ(host.saveState(), before);
    EXPECT_EQ(vi.getCurrentPresetName(nullptr), currentName);
    ASSERT_EQ(vm.getMessageBoxQueue().size(), 1u);
    const std::string message = vm.getMessageBoxQueue().front()->getMessage();
    EXPECT_NE(message.find("'Theirs' was saved by Vellumcrest and is not loaded into VellumcrestR9"), std::string::npos)
        << message;
}

// Another edition's preset dropped on the browser or the information display
// is refused as the browser refuses it (it would be hidden there); one of
// the edition's own still moves into a folder.
TEST(PresetBrowserEngine, AnotherEditionsPresetsDroppedOnTheBrowserOrTheDisplayAreRefused)
{
    EngineBrowser b(EQ_AudioMan::k_codeRID9);
    auto& [root, host, vi, vm] = b;
    qv_test::EditionHost other(EQ_AudioMan::k_codeQVEQ);
    qv_test::TempFolder outside("qv_dropped_");
    writeFile(outside.file("Theirs.h2p"), other.saveState());
    writeFile(outside.file("Ours.h2p"), host.saveState());
    const std::string folder = b.folder();

    QV_View_PresetManager tree(&vm, {0, 0, 200, 160});
    QV_View_PresetSelector list(&vm, {200, 0, 200, 160});
    // Three controls, placed in no pane.
    QV_View_InfoDisplay display(&vm, {0, 200, 200, 24});
    const QV_Point onRoot{20, 8};
    struct Case
    {
        const char* what;
        QV_ViewControl* control;
        QV_Point at;
    };
    const Case cases[] = {
        {"folder tree", &tree, onRoot}, {"preset list", &list, {220, 8}}, {"information display", &display, {20, 210}}};
    const std::string theirs = outside.file("Theirs.h2p") + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = vm.getMessageBoxQueue().size();
        // One line naming the other edition's file is dropped inside the control, and then the
        // tree's timer is run.
        c.control->drop(c.at, 0, 1, uint32_t(theirs.size()), const_cast<char*>(theirs.data()));
        tree.timer();
        // Each drop ends in exactly one message.
        ASSERT_EQ(vm.getMessageBoxQueue().size(), before + 1) << "told, not silently ignored";
        const std::string message = vm.getMessageBoxQueue().back()->getMessage();
        EXPECT_NE(message.find("'Theirs' was saved by Vellumcrest and is not loaded into VellumcrestR9"),
                  std::string::npos)
            << message;
        // The file was not taken into the preset folder.
        EXPECT_FALSE(fs::exists(folder + "Theirs.h2p"));
    }
    const size_t before = vm.getMessageBoxQueue().size();
    const std::string ours = outside.file("Ours.h2p");
    // The edition's own preset, dropped without a trailing line break, arrives in the root folder
    // with no message.
    tree.drop(onRoot, 0, 1, uint32_t(ours.size()), const_cast<char*>(ours.data()));
    tree.timer();
    EXPECT_EQ(vm.getMessageBoxQueue().size(), before);
    EXPECT_TRUE(fs::exists(folder + "Ours.h2p"));
}

// A preset of the edition dropped on the list (which has no folder rows) goes
// into the folder the list shows, as a drop on that folder's row would: a
// file from outside is copied, one of the tree moved, and one dragged out of
// the list and dropped back on it stays where it is. Every edition's list.
TEST(PresetBrowserEngine, PresetsDroppedOnTheListGoIntoTheFolderItShows)
{
    // Each pass builds a fresh engine, folder root and list for one edition.
    for (const int32_t code : {EQ_AudioMan::k_codeQVEQ, EQ_AudioMan::k_codeRID9, EQ_AudioMan::k_codeDEZE}) {
        SCOPED_TRACE(code);
        EngineBrowser b(code);
        auto& [root, host, vi, vm] = b;
        const std::string folder = b.folder();
        // A preset of the edition in another folder of the tree, to be moved.
        writeFile(folder + "Elsewhere/Moved.h2p", host.saveState());
        fs::create_directories(folder + "Shown");
        vi.rescanPresetFolder(nullptr);
        PresetFolder* shown = folderNamed(vi.getPresetRootFolder(nullptr), "Shown");
        ASSERT_NE(shown, nullptr);
        // The list shows "Shown", so drops on it go there.
        vi.setCurrentPresetFolder(shown, nullptr);
        qv_test::TempFolder outside("qv_dropped_");
        writeFile(outside.file("Ours.h2p"), host.saveState());

        QV_View_PresetSelector list(&vm, {200, 0, 200, 160});
        // A point below every row; the list holds nothing yet.
        const QV_Point belowTheRows{220, 150};
        const std::string dropped = outside.file("Ours.h2p") + "\n" + folder + "Elsewhere/Moved.h2p\n";
        // Two lines: a file from outside and a file of the tree.
        list.drop(belowTheRows, 0, 1, uint32_t(dropped.size()), const_cast<char*>(dropped.data()));
        EXPECT_EQ(filesIn(folder + "Shown"), std::set<std::string>{}) << "nothing before the tick";
        list.timer();
        EXPECT_EQ(filesIn(folder + "Shown"), (std::set<std::string>{"Ours.h2p", "Moved.h2p"}));
        // The outside file was copied, and the tree's file was moved, leaving Elsewhere empty.
        EXPECT_TRUE(fs::exists(outside.file("Ours.h2p")));
        EXPECT_EQ(filesIn(folder + "Elsewhere"), std::set<std::string>{});
        std::set<std::string> names;
        for (PresetListItem* i = vi.getFirstPresetItem(nullptr); i; i = i->next) names.insert(i->name);
        // After the tick the list shows both.
        EXPECT_EQ(names, (std::set<std::string>{"Ours", "Moved"})) << "the list shows them";
        EXPECT_TRUE(vm.getMessageBoxQueue().empty());

        for (PresetListItem* i = vi.getFirstPresetItem(nullptr); i; i = i->next) i->selected = 1;
        uint32_t size = 0;
        const std::string own(static_cast<const char*>(list.getDragData(&size, 1)), size);
        // The list's own drag data is dropped back on its first row. The files are already in
        // Shown and stay there.
        list.drop({220, 8}, 0, 1, uint32_t(own.size()), const_cast<char*>(own.data()));
        list.timer();
        EXPECT_EQ(filesIn(folder + "Shown"), (std::set<std::string>{"Ours.h2p", "Moved.h2p"}));
    }
}

} // namespace
