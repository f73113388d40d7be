// Preset browser data: filters, list items, the flat folder tree, the shared
// tag files and copying or moving presets with their marks.
#include "files/QV_Directory.h"
#include "params/ModulePresetList.h"
#include "params/PresetFolder.h"
#include "params/PresetListItem.h"
#include "params/PresetTagger.h"
#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The mutex and the captured text are function-local statics, built on first use, so the debug
// sink can run whenever output arrives; the mutex guards that text between captureLog and log().
std::mutex& logLock()
{
    static std::mutex m;
    return m;
}
std::string& logText()
{
    static std::string s;
    return s;
}
// The debug-output sink installed in SetUp: it appends each message to the shared text, and a null
// message adds nothing.
void captureLog(const char* text)
{
    std::lock_guard<std::mutex> lock(logLock());
    logText() += text ? text : "";
}

// Turns a native path into the framework's form through QV_OsFiles::toFramework, which is the form
// the directory and file classes take.
QV_String fw(const std::string& native) { return QV_String(QV_OsFiles::toFramework(native).c_str()); }

// Reads in binary mode so "\r\n" and zero bytes come back unchanged; the tag-file checks compare
// exact bytes.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first, so a test can write straight into a sub-folder such as
// "f/Pad.H2P"; trunc replaces any earlier content.
void writeAll(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The text of a tag file up to its first zero byte.
std::string tagText(const std::string& path)
{
    // find gives npos when there is no zero byte, and substr(0, npos) then keeps the whole text;
    // for example "\\\nPad.h2p\n" followed by two zeros gives "\\\nPad.h2p\n".
    const std::string all = readAll(path);
    return all.substr(0, all.find('\0'));
}

// Each test gets a fresh temporary root, exported as QV_FOLDER_ROOT, with the presets folder at
// root/tessik/Presets; debug output is captured for log(), and TearDown checks that every tagger
// was released.
class PresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/qv_presets_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("QV_FOLDER_ROOT", root.c_str(), 1);
        // The folder scanned as "Local"; the tag files these tests read and write, such as
        // Favourites.db.txt, live here.
        presets = root + "/tessik/Presets";
        fs::create_directories(presets);
        QV_STD::debugLogReset();
        {
            std::lock_guard<std::mutex> lock(logLock());
            // The text is cleared under the lock so that the log() searches only see this test's
            // messages.
            logText().clear();
        }
        QV_Os::setDebugOutputSink(&captureLog);
    }
    void TearDown() override
    {
        // The sink is detached before the files are removed, so nothing writes into the capture
        // after the test ends.
        QV_Os::setDebugOutputSink(nullptr);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing inside TearDown.
        fs::remove_all(root, ec);
        ::unsetenv("QV_FOLDER_ROOT");
        // The chain is empty only when each getPresetTagger call has been matched by a
        // releasePresetTagger call, as TagFileLoadsLinesAndIgnoresUnfinishedOne counts: three gets
        // need three releases.
        EXPECT_EQ(presetTaggerChain(), nullptr) << "a test left taggers behind";
    }

    std::string log()
    {
        std::lock_guard<std::mutex> lock(logLock());
        return logText();
    }

    // The root "Local" of the presets folder with its whole sub-tree.
    PresetFolder* scanTree(const std::string& folder)
    {
        // The head has depth 0 and the name "Local", which is the first segment every findByPath
        // path starts with.
        PresetFolder* head = new PresetFolder(new QV_Directory(fw(folder)), 0, "Local");
        // Children are scanned starting at depth 1; FolderTreeIsFlatDepthFirstWithRelativePaths
        // shows that folders deeper than 7 are not listed.
        head->scanSubfolders(head->directory, nullptr, 1);
        return head;
    }

    // A list for the plug-in's presets over `folder`, taggers open, current
    // folder `current` (path under Local) with its presets listed.
    std::unique_ptr<ModulePresetList> openList(const std::string& folder, const char* current = "Local")
    {
        // List kind 0 is the plug-in preset kind, whose filter accepts the .h2p, fxp and
        // .vstpreset endings.
        auto list = std::make_unique<ModulePresetList>("Vellum", "Presets", 0);
        // presetFolders must be set before openTaggers; with it still null, openTaggers only logs,
        // as TagSelectedMarksOnlySelectedItems checks.
        list->presetFolders = scanTree(folder);
        list->openTaggers();
        list->currentFolder = list->presetFolders->findByPath(current);
        rescan(*list);
        return list;
    }

    // Builds the item chain of the current folder the way the list would: the old chain is freed,
    // the folder is walked with the filter of the list's kind, items are appended in iterator
    // order, and tags are applied last.
    void rescan(ModulePresetList& list)
    {
        // Deleting the head frees the whole chain; the pointer is cleared so a directory without
        // matching entries leaves an empty list.
        delete list.presetList;
        list.presetList = nullptr;
        PresetListItem* last = nullptr;
        QV_DirectoryIterator it(list.currentFolder->directory, GetFilterFunc(list.listKind));
        while (QV_FileObject* entry = it.next()) {
            auto* item = new PresetListItem(entry, list.currentFolder);
            if (last)
                last->setNext(item);
            else
                list.presetList = item;
            last = item;
        }
        // Copies the marks from the shared taggers onto the items; this is how a second list sees
        // a junk mark that another list set.
        list.applyTags();
    }

    // A linear search by the name without its extension, such as "Pad" for Pad.h2p.
    static PresetListItem* itemNamed(ModulePresetList& list, const char* name)
    {
        for (PresetListItem* i = list.presetList; i; i = i->next)
            if (std::strcmp(i->name, name) == 0) return i;
        return nullptr;
    }

    std::string root;
    std::string presets;
};

// Items made in memory, named, in order; index i is junk when junk[i].
struct ItemChain
{
    // Builds in-memory items named i0.h2p, i1.h2p and so on, with no folder and no files on disk;
    // head owns the chain and items gives indexed access.
    explicit ItemChain(const std::vector<bool>& junk)
    {
        PresetListItem* last = nullptr;
        for (size_t i = 0; i < junk.size(); ++i) {
            auto* item =
                new PresetListItem(new QV_File(QV_String(("\\p\\i" + std::to_string(i) + ".h2p").c_str())), nullptr);
            // Junk is set before linking, so each item starts in the state the vector asks for.
            item->setJunk(junk[i]);
            if (last)
                last->setNext(item);
            else
                head = item;
            items.push_back(item);
            last = item;
        }
    }
    // Deleting the head frees every linked item, so the vector must not be used to delete them.
    ~ItemChain() { delete head; }
    PresetListItem* head = nullptr;
    std::vector<PresetListItem*> items;
};

} // namespace

// Selectors 0 and 1 accept every plug-in ending, 2 only .h2p, and 4 only .tun; the endings match
// without regard to case, and the "myfxp" case shows the plug-in filters match fxp with no dot
// before it.
TEST_F(PresetTest, FiltersAcceptNameEndingsOfEachKind)
{
    writeAll(presets + "/f/Pad.H2P", "x");
    writeAll(presets + "/f/myfxp", "x");
    writeAll(presets + "/f/Bank.vstpreset", "x");
    writeAll(presets + "/f/Just.tun", "x");
    writeAll(presets + "/f/notes.txt", "x");
    // A folder given a preset-like name shows that the filters reject directories.
    fs::create_directories(presets + "/f/x.h2p");

    struct Case
    {
        const char* name;
        bool plugin, module, tuning;
    } cases[] = {
        {"Pad.H2P", true, true, false},   {"myfxp", true, false, false},      {"Bank.vstpreset", true, false, false},
        {"Just.tun", false, false, true}, {"notes.txt", false, false, false}, {"x.h2p", false, false, false},
    };
    for (const Case& c : cases) {
        const std::string native = presets + "/f/" + c.name;
        // The folder case gets a QV_Directory, so the filter sees the kind of the entry and not
        // just its name.
        std::unique_ptr<QV_FileObject> entry(fs::is_directory(native)
                                                 ? static_cast<QV_FileObject*>(new QV_Directory(fw(native)))
                                                 : new QV_File(fw(native)));
        EXPECT_EQ(GetFilterFunc(0)(entry.get()), c.plugin) << c.name;
        EXPECT_EQ(GetFilterFunc(1)(entry.get()), c.plugin) << c.name;
        EXPECT_EQ(GetFilterFunc(2)(entry.get()), c.module) << c.name;
        EXPECT_EQ(GetFilterFunc(4)(entry.get()), c.tuning) << c.name;
    }

    // An unknown selector alerts and lists every entry, folders included.
    PresetFolder folder(new QV_Directory(fw(presets + "/f")), 0, "Local");
    // Selector 3 is none of the kinds tested above, so the filter falls back to accepting
    // everything after logging an alert.
    folder.scanPresets(3);
    EXPECT_NE(log().find("ALERT: QV_DirectoryIterator::FilterFunc GetFilterFunc called with unexpected selector 3"),
              std::string::npos);
    ASSERT_NE(folder.items, nullptr);
    // Six entries: the five files plus the x.h2p folder.
    EXPECT_EQ(folder.items->count(true), 6u);
    folder.scanPresets(2);
    ASSERT_NE(folder.items, nullptr);
    // Selector 2 keeps only Pad.H2P; the item is named without its extension and points back at
    // the folder that scanned it.
    EXPECT_EQ(folder.items->count(true), 1u);
    EXPECT_STREQ(folder.items->name, "Pad");
    EXPECT_EQ(folder.items->folder, &folder);
}

TEST(PresetListItem, SplitsNameAndExtension)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* extension;
    } cases[] = {
        {"\\p\\Lead", "Lead", ""},
        {"\\p\\Lead.Soft.h2p", "Lead.Soft", "h2p"},
        {"\\p\\Pad.fxp", "Pad", "fxp"},
        {"\\p\\Over.waylongextension", "Over", "waylongexte"},
    };
    // The name is split at the last dot, a name with no dot has an empty extension, and the
    // extension is cut to 11 characters, so "waylongextension" becomes "waylongexte".
    for (const Case& c : cases) {
        PresetListItem item(new QV_File(QV_String(c.path)), nullptr);
        EXPECT_STREQ(item.name, c.name) << c.path;
        EXPECT_STREQ(item.extension, c.extension) << c.path;
        EXPECT_EQ(item.tagFlags, 0);
        EXPECT_EQ(item.selected, 0);
    }
}

TEST(PresetListItem, TagsAndSelectionRespectJunk)
{
    ItemChain chain({false, true, false});
    PresetListItem* a = chain.items[0];
    PresetListItem* junk = chain.items[1];

    // Called on the head, selection runs along the chain; with the second argument false, junk
    // items are skipped.
    chain.head->setSelected(true, false);
    EXPECT_EQ(a->selected, 1);
    EXPECT_EQ(junk->selected, 0) << "junk stays unselected unless asked";
    chain.head->setSelected(true, true);
    EXPECT_EQ(junk->selected, 1);
    junk->setJunk(true);
    EXPECT_EQ(junk->selected, 0) << "marking junk deselects";

    // count(false) leaves out the junk item, and count(true) counts all three.
    EXPECT_EQ(chain.head->count(false), 2u);
    EXPECT_EQ(chain.head->count(true), 3u);

    a->setFavourite(true);
    EXPECT_TRUE(a->isFavourite());
    // Favourite and junk exclude each other: setting one clears the other.
    a->setJunk(true);
    EXPECT_TRUE(a->isJunk());
    EXPECT_FALSE(a->isFavourite()) << "never both marks";
    a->setFavourite(false);
    EXPECT_FALSE(a->isJunk()) << "clearing the favourite also clears junk";
    EXPECT_FALSE(a->isFavourite());
}

// getNext skips junk items unless asked for all; getPrevious walks from the head and gives null
// for the head itself and for an item that is not in the chain.
TEST(PresetListItem, WalksSkippingJunkUnlessAll)
{
    ItemChain chain({false, true, true, false});
    const auto& it = chain.items;
    EXPECT_EQ(it[0]->getNext(false), it[3]);
    EXPECT_EQ(it[0]->getNext(true), it[1]);
    EXPECT_EQ(it[3]->getNext(true), nullptr);

    EXPECT_EQ(PresetListItem::getPrevious(chain.head, it[0], true), nullptr) << "head has no previous";
    EXPECT_EQ(PresetListItem::getPrevious(chain.head, it[3], false), it[0]);
    EXPECT_EQ(PresetListItem::getPrevious(chain.head, it[3], true), it[2]);
    PresetListItem stranger(new QV_File(QV_String("\\p\\s.h2p")), nullptr);
    EXPECT_EQ(PresetListItem::getPrevious(chain.head, &stranger, true), nullptr);

    EXPECT_EQ(PresetListItem::getLast(chain.head), it[3]);
    EXPECT_EQ(PresetListItem::getLast(nullptr), nullptr);
}

TEST(PresetListItem, DeletingALongChainDoesNotRecurse)
{
    PresetListItem* head = new PresetListItem(nullptr, nullptr);
    PresetListItem* last = head;
    // 300000 items make a chain long enough that destroying it one nested destructor per item
    // would risk exhausting the stack.
    for (int i = 0; i < 300000; ++i) {
        auto* item = new PresetListItem(nullptr, nullptr);
        last->setNext(item);
        last = item;
    }
    EXPECT_EQ(head->count(true), 300001u);
    delete head;
}

// The folders form one flat list in depth-first order, with previous links; only the root starts
// expanded, and each relative path is built from backslash-separated names under the root.
TEST_F(PresetTest, FolderTreeIsFlatDepthFirstWithRelativePaths)
{
    fs::create_directories(presets + "/Bass/Soft");
    fs::create_directories(presets + "/Keys");
    std::string deep = presets + "/Deep";
    // The folders are named after their depth, Deep being 1 and L2 to L9 being 2 to 9, so the
    // cut-off shows in the names.
    for (int level = 2; level <= 9; ++level) deep += "/L" + std::to_string(level);
    fs::create_directories(deep);
    // A file inside Bass shows that files never become folder entries.
    writeAll(presets + "/Bass/file.h2p", "x");

    std::unique_ptr<PresetFolder> head(scanTree(presets));
    std::vector<std::string> seen;
    for (PresetFolder* f = head.get(); f; f = f->next) {
        seen.push_back(std::to_string(f->folderDepth) + ":" + f->name + ":" + f->relativePath);
        EXPECT_EQ(f->isCollapsed(), f->folderDepth > 0) << f->name;
        if (f->next) {
            EXPECT_EQ(f->next->previous, f);
            EXPECT_LE(f->next->folderDepth, f->folderDepth + 1) << "depth grows one level at a time";
        }
    }
    // Sibling order follows the folder iterator; check the parts that do not.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "0:Local:\\");
    auto at = [&](const std::string& s) { return std::find(seen.begin(), seen.end(), s) - seen.begin(); };
    const long bass = at("1:Bass:\\Bass\\");
    ASSERT_LT(bass, (long)seen.size());
    EXPECT_EQ(seen[bass + 1], "2:Soft:\\Bass\\Soft\\") << "a folder is followed by its sub-folders";
    EXPECT_LT(at("7:L7:\\Deep\\L2\\L3\\L4\\L5\\L6\\L7\\"), (long)seen.size());
    EXPECT_EQ(at("8:L8:\\Deep\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\"), (long)seen.size()) << "depth 8 is not listed";
    // Local, then Bass and Soft, then Keys, then Deep and L2 to L7: 1 + 2 + 1 + 7 = 11 entries.
    EXPECT_EQ(seen.size(), 1u + 2u + 1u + 7u);
    std::string path = head->path;
    EXPECT_EQ(path.back(), '\\');
    EXPECT_EQ(path, QV_OsFiles::toFramework(presets) + "\\");

    head->dump();
    EXPECT_NE(log().find("2 - Soft"), std::string::npos);
}

// findByPath matches whole names, one per segment, from "Local" down, with single '/' separators;
// a partial name, a doubled or leading slash, a skipped level or an empty path all give null.
TEST_F(PresetTest, FindByPathAndCountVisible)
{
    fs::create_directories(presets + "/Bass/Soft");
    std::unique_ptr<PresetFolder> head(scanTree(presets));
    PresetFolder* bass = head->findByName("Bass");
    PresetFolder* soft = head->findByName("Soft");
    ASSERT_TRUE(bass && soft);

    struct Case
    {
        const char* path;
        PresetFolder* expected;
    } cases[] = {
        {"Local", head.get()},   {"Local/Bass", bass},     {"Local/Bass/Soft", soft},
        {"Bass", nullptr},       {"Local//Bass", nullptr}, {"/Local", nullptr},
        {"Local/Soft", nullptr}, {"Local/Bas", nullptr},   {"", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(head->findByPath(c.path), c.expected) << c.path;

    // With true, every folder is counted whatever its collapse state; with false, the children of
    // a collapsed folder are skipped.
    EXPECT_EQ(PresetFolder::countVisible(head.get(), true), 3u);
    head->setCollapsed(true);
    EXPECT_EQ(PresetFolder::countVisible(head.get(), false), 1u);
    head->setCollapsed(false);
    bass->setCollapsed(true);
    // Only Soft lies under Bass, so collapsing Bass brings the count from 3 to 2.
    EXPECT_EQ(PresetFolder::countVisible(head.get(), false), 2u) << "Soft hides under collapsed Bass";
    bass->setCollapsed(false);
    EXPECT_EQ(PresetFolder::countVisible(head.get(), false), 3u);

    EXPECT_EQ(PresetFolder::getPrevious(head.get(), head.get()), nullptr);
    EXPECT_EQ(PresetFolder::getPrevious(head.get(), soft), bass);
    EXPECT_EQ(PresetFolder::getLast(head.get()), soft);
    EXPECT_EQ(PresetFolder::getLast(nullptr), nullptr);
}

// Lists are chained and looked up by module name; append adds at the end, so find reaches the
// later lists through the chain.
TEST(ModulePresetList, ChainFindsByModuleName)
{
    auto* head = new ModulePresetList("Vellum", "Presets", 0);
    head->append(new ModulePresetList("Vellum", "LFO", 2));
    head->append(new ModulePresetList("Vellum", "LFO Tuning", 4));
    EXPECT_EQ(ModulePresetList::find(head, "Presets"), head);
    ASSERT_NE(ModulePresetList::find(head, "LFO Tuning"), nullptr);
    EXPECT_EQ(ModulePresetList::find(head, "LFO Tuning")->listKind, 4);
    // The lookup is case-sensitive: "lfo" matches neither "LFO" nor "LFO Tuning".
    EXPECT_EQ(ModulePresetList::find(head, "lfo"), nullptr);
    EXPECT_STREQ(head->displayText, "...");
    EXPECT_STREQ(head->hostText, "host");
    delete head; // deletes the whole chain
}

// A tag file lists a folder line starting with a backslash, then the file names in that folder,
// one per line; lines before the first folder line are ignored, empty lines are skipped, and a
// last line without a newline is dropped.
TEST_F(PresetTest, TagFileLoadsLinesAndIgnoresUnfinishedOne)
{
    // Traced: "stray.h2p" comes before any folder and is ignored; "\\\r" is the root folder (the
    // carriage return is logged); A.h2p is under the root; the empty line is skipped; B.h2p is
    // under \Bass\; Lost.h2p has no newline and is dropped.
    writeAll(presets + "/Favourites.db.txt", "stray.h2p\n\\\r\nA.h2p\n\n\\Bass\\\nB.h2p\nLost.h2p");
    fs::create_directories(presets + "/Bass");
    std::unique_ptr<PresetFolder> head(scanTree(presets));
    PresetTagger* tagger = getPresetTagger("Vellum", "Favourites", head.get());
    EXPECT_TRUE(tagger->existed);
    EXPECT_FALSE(tagger->dirty);
    EXPECT_STREQ(tagger->isTagged("\\", "A.h2p"), "Favourites");
    EXPECT_STREQ(tagger->isTagged("\\Bass\\", "B.h2p"), "Favourites");
    EXPECT_EQ(tagger->isTagged("\\Bass\\", "Lost.h2p"), nullptr) << "a line without end is dropped";
    EXPECT_EQ(tagger->isTagged("\\", "stray.h2p"), nullptr) << "lines before a folder are ignored";
    EXPECT_NE(log().find("Found carriare return at \nA.h2p"), std::string::npos);

    // The tagger is shared per root key and tag name, and each call adds one hold that a
    // releasePresetTagger call must match.
    EXPECT_EQ(getPresetTagger("Vellum", "Favourites", head.get()), tagger) << "shared per root key and tag";
    EXPECT_NE(getPresetTagger("Other", "Favourites", head.get()), tagger);

    // Adding twice changes nothing; removing what is missing keeps it clean.
    EXPECT_EQ(tagger->add("\\", "A.h2p", true), tagger->add("\\", "A.h2p", true));
    EXPECT_FALSE(tagger->dirty);
    EXPECT_EQ(tagger->remove("\\", "Nope.h2p"), nullptr);
    EXPECT_EQ(tagger->remove("\\Nope\\", "A.h2p"), nullptr);
    EXPECT_FALSE(tagger->dirty);

    // Three holds were taken, at 435, 444 and 445, so the chain empties only at the third release.
    releasePresetTagger();
    releasePresetTagger();
    EXPECT_NE(presetTaggerChain(), nullptr);
    releasePresetTagger();
    EXPECT_EQ(presetTaggerChain(), nullptr);
    // The tagger was never dirty, so the file keeps its original bytes, the unfinished line
    // included.
    EXPECT_EQ(readAll(presets + "/Favourites.db.txt"), "stray.h2p\n\\\r\nA.h2p\n\n\\Bass\\\nB.h2p\nLost.h2p")
        << "an unchanged file is not rewritten";
    releasePresetTagger();
    EXPECT_NE(log().find("deleting non-exitent taglist"), std::string::npos);
}

// Two lists share the same taggers; moving a mark from Favourites to Junk removes it from the
// favourite tagger, and the files are written only when the last holder releases them.
TEST_F(PresetTest, MarksSwitchBetweenTagsAndAreWrittenByTheLastHolder)
{
    writeAll(presets + "/Pad.h2p", "pad");
    writeAll(presets + "/Lead.h2p", "lead");
    auto list = openList(presets);
    auto second = openList(presets);
    EXPECT_EQ(second->faveTagger, list->faveTagger);
    PresetListItem* pad = itemNamed(*list, "Pad");
    ASSERT_NE(pad, nullptr);

    // setTag first marks the item and then files it under its folder in the tagger for that tag.
    list->setTag(pad, "Favourites", true);
    EXPECT_TRUE(pad->isFavourite());
    EXPECT_STREQ(list->getTag(pad), "Favourites");
    list->setTag(pad, "Junk", true);
    EXPECT_TRUE(pad->isJunk());
    EXPECT_STREQ(list->getTag(pad), "Junk");
    EXPECT_EQ(list->faveTagger->isTagged("\\", "Pad.h2p"), nullptr);

    // The other list sees the shared mark after applying tags.
    rescan(*second);
    EXPECT_TRUE(itemNamed(*second, "Pad")->isJunk());
    // "Other" names neither tag, so setTag leaves no mark.
    list->setTag(itemNamed(*list, "Lead"), "Other", true);
    EXPECT_EQ(list->getTag(itemNamed(*list, "Lead")), nullptr);

    list.reset();
    // The second list still holds the taggers, so nothing is written yet.
    EXPECT_FALSE(fs::exists(presets + "/Junk.db.txt")) << "written only when the last holder goes";
    second.reset();
    EXPECT_EQ(tagText(presets + "/Junk.db.txt"), "\\\nPad.h2p\n");
    EXPECT_NE(log().find("creating tag file"), std::string::npos);
    // Favourites had a folder entry whose only file went: nothing to write.
    EXPECT_EQ(tagText(presets + "/Favourites.db.txt"), "");

    // Reopened, the mark comes back; switched back to favourite, the junk
    // file is rewritten in place with zeros over the old text.
    auto again = openList(presets);
    EXPECT_TRUE(itemNamed(*again, "Pad")->isJunk());
    again->setTag(itemNamed(*again, "Pad"), "Favourites", true);
    again.reset();
    const std::string junk = readAll(presets + "/Junk.db.txt");
    // Ten zero bytes, one for each byte of the old "\\\nPad.h2p\n" text.
    EXPECT_EQ(junk, std::string(std::strlen("\\\nPad.h2p\n"), '\0')) << "not shortened, zero-filled";
    EXPECT_EQ(tagText(presets + "/Favourites.db.txt"), "\\\nPad.h2p\n");
}

// A junk file holding only a folder line has no folder-and-file pair and is deleted on release; a
// preset name of 70 characters can be marked, while one of 71 never is.
TEST_F(PresetTest, TagFileWithoutPairsIsDeletedAndLongNamesAreNeverMarked)
{
    writeAll(presets + "/Junk.db.txt", "\\\n");
    // The two names differ by one character, so they sit on either side of the 70-character limit.
    const std::string name70(70, 'n');
    const std::string name71(71, 'n');
    writeAll(presets + "/" + name70 + ".h2p", "x");
    writeAll(presets + "/" + name71 + ".h2p", "x");
    writeAll(presets + "/Plain.h2p", "x");
    auto list = openList(presets);
    PresetListItem* ok = itemNamed(*list, name70.c_str());
    PresetListItem* tooLong = itemNamed(*list, name71.c_str());
    ASSERT_TRUE(ok && tooLong);

    list->setTag(tooLong, "Favourites", true);
    EXPECT_FALSE(tooLong->isFavourite());
    EXPECT_EQ(list->getTag(tooLong), nullptr);
    list->setTag(ok, "Favourites", true);
    EXPECT_TRUE(ok->isFavourite());

    // Unmarking what was never marked keeps the tagger clean.
    list->setTag(itemNamed(*list, "Plain"), "Junk", false);
    EXPECT_FALSE(list->junkTagger->dirty);
    EXPECT_TRUE(ok->isFavourite());

    list.reset();
    // Junk was loaded but never dirtied, and it is still removed because it holds no pair.
    EXPECT_FALSE(fs::exists(presets + "/Junk.db.txt")) << "no folder-and-file pair: deleted";
    EXPECT_NE(log().find("deleting tag file"), std::string::npos);
    EXPECT_EQ(tagText(presets + "/Favourites.db.txt"), "\\\n" + name70 + ".h2p\n");
}

// tagSelected marks only the selected items and then clears their selection; with no presets it
// only logs.
TEST_F(PresetTest, TagSelectedMarksOnlySelectedItems)
{
    writeAll(presets + "/A.h2p", "a");
    writeAll(presets + "/B.h2p", "b");
    auto list = openList(presets);
    itemNamed(*list, "A")->selected = 1;
    list->tagSelected("Junk", true);
    EXPECT_TRUE(itemNamed(*list, "A")->isJunk());
    EXPECT_FALSE(itemNamed(*list, "B")->isJunk());
    // The selection is cleared once the mark is set.
    EXPECT_EQ(itemNamed(*list, "A")->selected, 0);

    ModulePresetList empty("Vellum", "Presets", 0);
    empty.tagSelected("Junk", true);
    EXPECT_NE(log().find("no presets available for tagging"), std::string::npos);
    // Opening taggers before presetFolders is set only logs, so the list remains usable.
    empty.openTaggers();
    EXPECT_NE(log().find("oh... ModulePresetList::presetFolders still NULL"), std::string::npos);
}

// The first argument is a newline-separated list of native paths; copying into the same folder
// picks the first free numbered name, and the mark moves to the copy.
TEST_F(PresetTest, CopyWithinFolderRenamesAndCarriesTheMark)
{
    writeAll(presets + "/Pad.h2p", "pad");
    writeAll(presets + "/Pad 1.h2p", "taken");
    writeAll(presets + "/Lead", "lead");
    auto list = openList(presets);
    list->setTag(itemNamed(*list, "Pad"), "Favourites", true);

    // "Pad 1" is taken, so the copy becomes "Pad 2"; Lead has no preset ending and is skipped with
    // a log.
    list->copyPresets((presets + "/Pad.h2p\n" + presets + "/Lead\n").c_str(), list->presetFolders, true);
    EXPECT_EQ(readAll(presets + "/Pad 2.h2p"), "pad");
    EXPECT_EQ(readAll(presets + "/Pad 1.h2p"), "taken") << "an existing file is never replaced";
    EXPECT_EQ(readAll(presets + "/Pad.h2p"), "pad");
    EXPECT_FALSE(fs::exists(presets + "/Lead 1.")) << "a file of no preset kind is not taken";
    EXPECT_NE(log().find("not a preset of this list, skipped"), std::string::npos);
    EXPECT_STREQ(list->faveTagger->isTagged("\\", "Pad 2.h2p"), "Favourites");
    EXPECT_EQ(list->faveTagger->isTagged("\\", "Pad.h2p"), nullptr) << "the copied-from file loses the mark";

    // Without copy, the same folder is nothing to do.
    list->copyPresets((presets + "/Pad.h2p").c_str(), list->presetFolders, false);
    EXPECT_NE(log().find("copy within same folder, nothing to do here..."), std::string::npos);
    EXPECT_FALSE(fs::exists(presets + "/Pad 3.h2p"));
}

// Moving into another folder carries the junk mark to the new folder path; when the source file is
// missing, the move is skipped and the mark stays where it was.
TEST_F(PresetTest, MoveCarriesJunkAndFailuresKeepMarks)
{
    writeAll(presets + "/Noise.h2p", "noise");
    writeAll(presets + "/Gone.h2p", "gone");
    fs::create_directories(presets + "/Bin");
    auto list = openList(presets);
    list->setTag(itemNamed(*list, "Noise"), "Junk", true);
    list->setTag(itemNamed(*list, "Gone"), "Junk", true);
    fs::remove(presets + "/Gone.h2p"); // the move of this one will fail
    PresetFolder* bin = list->presetFolders->findByPath("Local/Bin");
    ASSERT_NE(bin, nullptr);

    // The paths are separated by "\r\n" here, and both separators are accepted.
    list->copyPresets((presets + "/Noise.h2p\r\n" + presets + "/Gone.h2p").c_str(), bin, false);
    EXPECT_FALSE(fs::exists(presets + "/Noise.h2p"));
    EXPECT_EQ(readAll(presets + "/Bin/Noise.h2p"), "noise");
    EXPECT_STREQ(list->junkTagger->isTagged("\\Bin\\", "Noise.h2p"), "Junk");
    EXPECT_EQ(list->junkTagger->isTagged("\\", "Noise.h2p"), nullptr);
    EXPECT_NE(log().find("not a preset file, skipped"), std::string::npos);
    EXPECT_STREQ(list->junkTagger->isTagged("\\", "Gone.h2p"), "Junk") << "a failed move keeps its mark";
    EXPECT_EQ(list->junkTagger->isTagged("\\Bin\\", "Gone.h2p"), nullptr);

    // The list itself is not rescanned by the copy.
    EXPECT_NE(itemNamed(*list, "Noise"), nullptr);
}

// Files from outside the presets folder are copied even when copy is false; a destination without
// a directory stops the whole call, and an over-long path is skipped with a log.
TEST_F(PresetTest, CopyFromOutsideDuplicatesAndBadDestinationStops)
{
    const std::string outside = root + "/outside";
    writeAll(outside + "/Far.h2p", "far");
    writeAll(outside + "/Near.h2p", "near");
    auto list = openList(presets);
    list->copyPresets((outside + "/Far.h2p\n" + outside + "/Near.h2p\n").c_str(), list->presetFolders, false);
    EXPECT_NE(log().find("file comes from outer space - we duplicate anyway!"), std::string::npos);
    EXPECT_EQ(readAll(presets + "/Far.h2p"), "far");
    EXPECT_EQ(readAll(presets + "/Near.h2p"), "near");
    EXPECT_TRUE(fs::exists(outside + "/Far.h2p")) << "outside files are copied, never moved";
    EXPECT_TRUE(fs::exists(outside + "/Near.h2p"));

    // A folder with no directory stands for a destination that does not exist.
    PresetFolder nowhere(nullptr, 1, "Nowhere");
    list->copyPresets((outside + "/Far.h2p").c_str(), &nowhere, true);
    EXPECT_NE(log().find("couldn't copy files into non-existing directory!"), std::string::npos);

    // The name alone is 600 characters, more than the path length copyPresets accepts.
    const std::string longPath = outside + "/" + std::string(600, 'a') + ".h2p";
    list->copyPresets(longPath.c_str(), list->presetFolders, true);
    EXPECT_NE(log().find("path too long, skipped"), std::string::npos);
}
