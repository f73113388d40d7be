// Files, folders, the folder iterator, link resolution and the special-folder
// layout on a real (temporary) disk tree.
#include "test_files_env.h"

#include "files/QV_Directory.h"
#include "files/QV_SpecialFolders.h"
#include "support/TempFolder.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <set>
#include <thread>

using namespace files_test;
namespace bfs = boost::filesystem;

namespace {

class FileObjects : public FilesEnv
{};

std::string specialFolder(int kind, int userFlag = 0, QV_FileErr* errOut = nullptr)
{
    QV_Directory dir(QV_String("\\unchanged\\"));
    const QV_FileErr err = getSpecialFolder(kind, userFlag, dir, QV_String(QV_MAKER_FOLDER), QV_String("Vellumcrest"));
    if (errOut) *errOut = err;
    return ansi(dir.getPathRef());
}

} // namespace

TEST_F(FileObjects, SpecialFolderKindsWithoutAlternateFolder)
{
    const struct
    {
        int kind;
        std::string below; // below the folder root, '/' form, trailing '/'
    } cases[] = {
        {1, "tessik/Vellumcrest/Data/"},
        {2, "tessik/Presets/"},
        {3, "tessik/Vellumcrest/Modules/"},
        {4, "tessik/Vellumcrest/MetaAssignment/"},
        {5, "tessik/Tunefiles/"},
        {6, "tessik/CCMaps/"},
        {8, "tessik/Support/"},
        {12, "tessik/Support/"},
        {9, "VST/"},
        {7, "Documents/"},
        {11, "Desktop/"},
    };
    for (const auto& c : cases) {
        QV_FileErr err = -1;
        const std::string got = specialFolder(c.kind, 1, &err);
        EXPECT_EQ(err, 0) << "kind " << c.kind;
        EXPECT_EQ(got, root + "/" + c.below) << "kind " << c.kind;
        EXPECT_TRUE(bfs::is_directory(got)) << "kind " << c.kind << " must be created";
    }
    EXPECT_EQ(specialFolder(7, 0), root + "/Shared Documents/");
    QV_FileErr err = -1;
    EXPECT_EQ(specialFolder(10, 0, &err), "/unchanged/");
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(QV_UseAlternateDir);
}

TEST_F(FileObjects, SpecialFolderKindsWithAlternateFolder)
{
    const std::string alt = pluginDir + "/" QV_ALT_DATA_FOLDER;
    bfs::create_directories(alt);
    const struct
    {
        int kind;
        std::string expected;
    } cases[] = {
        {1, alt + "/Data/"},      {2, alt + "/Presets/"},   {3, alt + "/Modules/"}, {4, alt + "/MetaAssignment/"},
        {5, alt + "/Tunefiles/"}, {6, alt + "/CCMaps/"},    {8, alt + "/Support/"}, {12, alt + "/Support/"},
        {9, alt + "/VST/"},       {11, root + "/Desktop/"},
    };
    for (const auto& c : cases) {
        QV_FileErr err = -1;
        EXPECT_EQ(specialFolder(c.kind, 0, &err), c.expected) << "kind " << c.kind;
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(QV_UseAlternateDir);
    }
    EXPECT_FALSE(bfs::exists(root + "/tessik")) << "no maker folder under program files";
    EXPECT_NE(captured().log.find("using ALTERNATE_DIRECTORY"), std::string::npos);
}

// The alternate folder may be a link; one that points nowhere is ignored in
// favour of the plain folder, or of the usual location.
TEST_F(FileObjects, AlternateFolderLinks)
{
    const std::string elsewhere = root + "/elsewhere";
    bfs::create_directories(elsewhere);
    const std::string lnk = pluginDir + "/" QV_ALT_DATA_FOLDER ".lnk";
    const std::string plain = pluginDir + "/" QV_ALT_DATA_FOLDER;

    // A link named like the folder itself.
    ASSERT_EQ(::symlink(elsewhere.c_str(), plain.c_str()), 0);
    EXPECT_EQ(specialFolder(2), plain + "/Presets/"); // through the link, as named
    EXPECT_TRUE(bfs::is_directory(elsewhere + "/Presets"));
    bfs::remove(plain);

    // A ".lnk" link is resolved to its target.
    ASSERT_EQ(::symlink(elsewhere.c_str(), lnk.c_str()), 0);
    resetAlternateDirState();
    EXPECT_EQ(ansi(getAltDirString()), elsewhere + "/");
    EXPECT_TRUE(QV_UseAlternateDir);
    bfs::remove(lnk);

    // A dangling ".lnk" falls back to the folder beside it...
    ASSERT_EQ(::symlink((root + "/gone").c_str(), lnk.c_str()), 0);
    bfs::create_directories(plain);
    resetAlternateDirState();
    EXPECT_EQ(ansi(getAltDirString()), plain + "/");
    EXPECT_NE(captured().log.find("WRONG Link"), std::string::npos);
    // ...and without that folder to the usual location.
    bfs::remove(plain);
    resetAlternateDirState();
    EXPECT_EQ(specialFolder(2), root + "/tessik/Presets/");
    EXPECT_FALSE(QV_UseAlternateDir);
    // A plain file of that name is no data folder either.
    writeAll(plain, "x");
    EXPECT_EQ(specialFolder(2), root + "/tessik/Presets/");
}

// The skins installed with the plug-in: inside a component bundle, or beside
// the effect-format files; the per-user folders stay where they were.
TEST_F(FileObjects, ShippedDataFolderBesideThePluginFile)
{
    struct Case
    {
        const char* library;  // below root
        const char* scripts;  // the Scripts folder made, below root ("" none)
        const char* expected; // the Data folder found, below root ("" none)
    };
    const Case cases[] = {
        {"/b/X.vst3/Contents/x86_64-linux/X.so", "/b/X.vst3/Contents/Resources/Data/Scripts",
         "/b/X.vst3/Contents/Resources/Data/"},
        {"/v/R9.so", "/v/" QV_SHIPPED_RESOURCES_FOLDER "/Data/Scripts", "/v/" QV_SHIPPED_RESOURCES_FOLDER "/Data/"},
        // A bundle looks only in its own Resources.
        {"/c/Y.vst3/Contents/x86_64-linux/Y.so",
         "/c/Y.vst3/Contents/x86_64-linux/" QV_SHIPPED_RESOURCES_FOLDER "/Data/Scripts", ""},
        // A Data folder without Scripts is no skin.
        {"/d/KT.so", "/d/" QV_SHIPPED_RESOURCES_FOLDER "/Data/Images", ""},
        {"/e/KT.so", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        if (c.scripts[0]) bfs::create_directories(root + c.scripts);
        QV_OsFiles::setModuleFilePathOverride(root + c.library);
        QV_Directory data{QV_String("unchanged")};
        const std::string before = ansi(data.getPathRef());
        const bool found = getShippedDataFolder(data);
        EXPECT_EQ(found, c.expected[0] != 0);
        EXPECT_EQ(ansi(data.getPathRef()), c.expected[0] ? root + c.expected : before);
        // Presets and the rest never move there.
        EXPECT_EQ(specialFolder(2), root + "/tessik/Presets/");
    }
}

TEST_F(FileObjects, FailedFolderCreationStopsTheWalk)
{
    bfs::create_directories(root + "/tessik");
    writeAll(root + "/tessik/Presets", "a file, not a folder");
    QV_FileErr err = 0;
    EXPECT_EQ(specialFolder(2, 0, &err), root + "/tessik/");
    EXPECT_EQ(err, 80);
}

TEST_F(FileObjects, EnterSubdirectory)
{
    bfs::create_directories(root + "/a/sub");
    writeAll(root + "/a/file", "x");
    QV_Directory dir(fw(root + "/a"));
    const std::string start = root + "/a/";
    EXPECT_EQ(ansi(dir.getPathRef()), start);

    EXPECT_EQ(dir.enterSubdirectory(QV_String("file"), true), 80);
    EXPECT_EQ(ansi(dir.getPathRef()), start);
    EXPECT_EQ(dir.enterSubdirectory(QV_String("missing"), false), 2);
    EXPECT_EQ(ansi(dir.getPathRef()), start);
    EXPECT_FALSE(bfs::exists(root + "/a/missing"));

    EXPECT_EQ(dir.enterSubdirectory(QV_String("sub"), false), 0);
    EXPECT_EQ(ansi(dir.getPathRef()), root + "/a/sub/");
    EXPECT_EQ(dir.enterSubdirectory(QV_String("new"), true), 0);
    EXPECT_TRUE(bfs::is_directory(root + "/a/sub/new"));
    dir.moveToParent();
    dir.moveToParent();
    EXPECT_EQ(ansi(dir.getPathRef()), start);
}

TEST_F(FileObjects, PathPieces)
{
    const struct
    {
        const char* path;
        int type;
        const char* parent; // "" when the target stays unchanged
        const char* name;
    } cases[] = {
        {"\\x\\y\\file.txt", 1, "\\x\\y\\", "file.txt"},
        {"\\x\\y\\", 2, "\\x\\", "y"},
        {"file.txt", 1, "", "file.txt"},
    };
    for (const auto& c : cases) {
        QV_FileObject obj(QV_String(c.path), c.type);
        QV_String parent("unchanged");
        EXPECT_EQ(obj.getParentPath(parent), 0);
        QV_String name;
        obj.getName(name);
        EXPECT_EQ(ansi(parent), ansi(QV_String(*c.parent ? c.parent : "unchanged"))) << c.path;
        EXPECT_EQ(ansi(name), c.name) << c.path;
    }
}

TEST_F(FileObjects, ReadWriteSeekAndSize)
{
    QV_Directory dir(fw(root));
    QV_File file;
    ASSERT_EQ(dir.createFile(QV_String("data.bin"), file, false), 0);
    ASSERT_EQ(file.open(2), 0);
    uint32_t n = 0;
    EXPECT_EQ(file.writeBytes("hello world", 11, &n), 0);
    EXPECT_EQ(n, 11u);
    int64_t pos = 0, size = 0;
    EXPECT_EQ(file.seek(-5, 1), 0); // from the end
    EXPECT_EQ(file.tell(&pos), 0);
    EXPECT_EQ(pos, 6);
    char buf[16] = {};
    EXPECT_EQ(file.readBytes(buf, 10, &n), 0);
    EXPECT_EQ(std::string(buf, n), "world");
    EXPECT_EQ(file.seek(2, 7), 0); // unknown origin counts from the beginning
    EXPECT_EQ(file.readBytes(buf, 3, &n), 0);
    EXPECT_EQ(std::string(buf, n), "llo");
    EXPECT_EQ(file.size(&size), 0);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(file.close(), 0);
    EXPECT_NE(file.readBytes(buf, 1, &n), 0);
    EXPECT_EQ(n, 0u);

    // Creating again: refused without overwrite (content kept), emptied with it.
    QV_File again;
    EXPECT_EQ(dir.createFile(QV_String("data.bin"), again, false), 5);
    EXPECT_EQ(readAll(root + "/data.bin"), "hello world");
    EXPECT_EQ(dir.createFile(QV_String("data.bin"), again, true), 0);
    EXPECT_EQ(readAll(root + "/data.bin"), "");

    // openFile: a folder is no file; create makes a missing one.
    bfs::create_directories(root + "/folder");
    EXPECT_EQ(dir.openFile(QV_String("folder"), again, true), 2);
    EXPECT_EQ(dir.openFile(QV_String("nope.txt"), again, false), 2);
    EXPECT_EQ(dir.openFile(QV_String("nope.txt"), again, true), 0);
    EXPECT_TRUE(bfs::is_regular_file(root + "/nope.txt"));
}

TEST_F(FileObjects, ModificationDateAndExists)
{
    QV_File missing(fw(root + "/missing.txt"));
    EXPECT_EQ(missing.getModificationDate(), 1);
    EXPECT_FALSE(missing.exists());
    EXPECT_NE(captured().log.find("INVALID_HANDLE_VALUE: 2"), std::string::npos);

    writeAll(root + "/here.txt", "x");
    QV_File here(fw(root + "/here.txt"));
    const time_t now = std::time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    const int32_t today = ((utc.tm_year + 1900) << 16) | ((utc.tm_mon + 1) << 8) | utc.tm_mday;
    const int32_t date = here.getModificationDate();
    // The probe may straddle midnight.
    EXPECT_TRUE(date == today || date + 1 == today || (date >> 16) + 1 == (today >> 16)) << date;
    EXPECT_TRUE(here.exists());
    // A later open does not change the answer.
    ASSERT_EQ(here.open(1), 0);
    EXPECT_TRUE(here.exists());
}

// A file open in one QV_File cannot be opened by another; the permission
// alert shows only for the first failure of the process.
// Opens of one file share it for reading; a write waits for the readers and
// then gives up, which is the file being in use, not a permissions problem.
// The permissions boxes come once each.
TEST_F(FileObjects, SharedReadsWaitedWritesAndOneTimeAlerts)
{
    writeAll(root + "/locked.txt", "keep me");
    QV_File first(fw(root + "/locked.txt"));
    ASSERT_EQ(first.open(0), 0);

    QV_File second(fw(root + "/locked.txt"));
    EXPECT_EQ(second.open(0), 0) << "readers share the file";
    EXPECT_EQ(second.close(), 0);
    EXPECT_EQ(second.open(1), 32);
    EXPECT_NE(captured().log.find(
                  "locked.txt is in use by another process (held beyond the wait of up to 2000 ms): not written"),
              std::string::npos)
        << captured().log;
    // Overwriting a file someone holds open is refused and keeps its content.
    QV_Directory dir(fw(root));
    QV_File target;
    EXPECT_EQ(dir.createFile(QV_String("locked.txt"), target, true), 32);
    EXPECT_EQ(readAll(root + "/locked.txt"), "keep me");
    EXPECT_TRUE(captured().alertTitles.empty());

    // A folder is no file to open: that is refused as an access problem.
    bfs::create_directories(root + "/folder");
    QV_File folder(fw(root + "/folder"));
    EXPECT_EQ(folder.open(0), 5);
    EXPECT_EQ(folder.open(1), 5);
    QV_File third(fw(root + "/missing.txt"));
    EXPECT_EQ(third.open(2), 2);
    ASSERT_EQ(captured().alertTitles.size(), 1u);
    EXPECT_EQ(captured().alertTitles[0], "tessik Error 3");
    EXPECT_EQ(captured().alertTexts[0].rfind("file couldn't be opened " + root + "/folder", 0), std::string::npos)
        << "paths are shown in the framework form";
    EXPECT_NE(captured().alertTexts[0].find("file couldn't be opened "), std::string::npos);
    EXPECT_NE(captured().alertTexts[0].find("folder - this is a problem with file permissions."), std::string::npos);

    QV_Directory gone(fw(root + "/no/such/folder"));
    EXPECT_EQ(gone.createFile(QV_String("x.txt"), target, false), 5);
    ASSERT_EQ(captured().alertTitles.size(), 2u);
    EXPECT_EQ(captured().alertTitles[1], "tessik Error 1");
    EXPECT_NE(captured().alertTexts[1].find("file couldn't be created to "), std::string::npos);

    // Closed, it opens again.
    EXPECT_EQ(first.close(), 0);
    EXPECT_EQ(second.open(2), 0);
}

// A named pipe where a file is expected (a preset, a favourites list, a
// preference file) is neither there nor opened: both answers come at once,
// with a log line and without the permissions box; a missing file is logged
// as missing.
TEST_F(FileObjects, NamedPipeIsNoFileAndMissingIsNoPermissionProblem)
{
    const std::string pipe = root + "/Favourites.db.txt";
    ASSERT_TRUE(qv_test::makeFifo(pipe));
    QV_File file(fw(pipe));
    bool exists = true;
    QV_FileErr opened = 0;
    ASSERT_TRUE(qv_test::endsPromptly(pipe, [&] {
        exists = file.exists();
        opened = file.open(0);
    }));
    EXPECT_FALSE(exists);
    EXPECT_EQ(opened, QV_OsFiles::kErrNotRegular);
    EXPECT_NE(captured().log.find("Favourites.db.txt: not a regular file"), std::string::npos) << captured().log;

    QV_File missing(fw(root + "/missing.txt"));
    EXPECT_EQ(missing.open(0), 2);
    EXPECT_NE(captured().log.find("missing.txt: no such file"), std::string::npos) << captured().log;
    EXPECT_TRUE(captured().alertTitles.empty());
}

TEST_F(FileObjects, IteratorListsEntriesAndFollowsLinks)
{
    const std::string dir = root + "/list";
    bfs::create_directories(dir + "/sub");
    bfs::create_directories(root + "/target");
    writeAll(dir + "/a.txt", "a");
    writeAll(dir + "/b.H2P", "b");
    ASSERT_EQ(::symlink((root + "/target").c_str(), (dir + "/toFolder").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/target").c_str(), (dir + "/short.LNK").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/gone").c_str(), (dir + "/dangling").c_str()), 0);
    writeAll(dir + "/back\\slash", "x");

    QV_Directory folder(fw(dir));
    QV_DirectoryIterator it(&folder, nullptr);
    std::set<std::string> seen;
    while (QV_FileObject* entry = it.next()) {
        std::unique_ptr<QV_FileObject> owned(entry);
        seen.insert(std::string(entry->getTypeName()) + " " + ansi(entry->getPathRef()));
    }
    EXPECT_EQ(it.next(), nullptr);
    const std::set<std::string> expected = {
        "File " + dir + "/a.txt",         "File " + dir + "/b.H2P",
        "Directory " + dir + "/sub/",     "Directory " + dir + "/toFolder/",
        "Directory " + root + "/target/", // the ".lnk" link comes back as its target
        "File " + dir + "/dangling",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_NE(captured().log.find("back\\slash"), std::string::npos);

    // A filter keeps only what it accepts.
    QV_DirectoryIterator filtered(folder, [](QV_FileObject* e) { return e->getType() == 1; });
    int files = 0;
    while (QV_FileObject* entry = filtered.next()) {
        EXPECT_STREQ(entry->getTypeName(), "File");
        delete entry;
        ++files;
    }
    EXPECT_EQ(files, 3); // a.txt, b.H2P and the dangling link

    QV_Directory none(fw(root + "/none"));
    QV_DirectoryIterator empty(&none, nullptr);
    EXPECT_EQ(empty.next(), nullptr);
}

TEST_F(FileObjects, ContainsAndLinkRetry)
{
    bfs::create_directories(root + "/c/folder");
    writeAll(root + "/c/file.txt", "x");
    ASSERT_EQ(::symlink((root + "/c/folder").c_str(), (root + "/c/alias.lnk").c_str()), 0);
    QV_Directory dir(fw(root + "/c"));
    bool isFolder = true;
    EXPECT_TRUE(dir.contains(QV_String("file.txt"), &isFolder));
    EXPECT_FALSE(isFolder);
    EXPECT_TRUE(dir.contains(QV_String("folder"), &isFolder));
    EXPECT_TRUE(isFolder);
    EXPECT_TRUE(dir.contains(QV_String("alias"), &isFolder)); // found as alias.lnk
    EXPECT_FALSE(isFolder);
    EXPECT_FALSE(dir.contains(QV_String("other"), &isFolder));
    EXPECT_FALSE(dir.contains(QV_String("alias.txt"), &isFolder));
}

TEST_F(FileObjects, ResolveShortcut)
{
    bfs::create_directories(root + "/real");
    const std::string link = root + "/link.lnk";
    ASSERT_EQ(::symlink((root + "/real").c_str(), link.c_str()), 0);
    writeAll(root + "/plain", "x");

    char buffer[260];
    std::snprintf(buffer, sizeof buffer, "%s", QV_OsFiles::toFramework(link).c_str());
    EXPECT_TRUE(resolveShortcutPath(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), QV_OsFiles::toFramework(root + "/real"));
    char tiny[8] = "x";
    std::snprintf(tiny, sizeof tiny, "%s", "/tmp/x");
    EXPECT_FALSE(resolveShortcutPath(tiny, sizeof tiny));

    const QV_String wideLink(link.c_str());
    EXPECT_EQ(std::string(resolveShortcut(wideLink.getWideString())), root + "/real");
    const QV_String plain((root + "/plain").c_str());
    EXPECT_EQ(std::string(resolveShortcut(plain.getWideString())), "");
    EXPECT_NE(captured().log.find("Trying to resolve link called"), std::string::npos);
}

// Each thread keeps its own answer buffer.
class ShortcutConcurrency : public FilesEnv
{};

TEST_F(ShortcutConcurrency, EachThreadGetsItsOwnAnswer)
{
    std::vector<std::string> links;
    for (int i = 0; i < 2; ++i) {
        const std::string target = root + "/t" + std::to_string(i);
        bfs::create_directories(target);
        links.push_back(root + "/l" + std::to_string(i) + ".lnk");
        ASSERT_EQ(::symlink(target.c_str(), links.back().c_str()), 0);
    }
    QV_Os::setDebugOutputSink([](const char*) {});
    std::vector<std::string> results(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            const QV_String wide(links[i].c_str());
            const char* answer = nullptr;
            for (int round = 0; round < 200; ++round) answer = resolveShortcut(wide.getWideString());
            results[i] = answer;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(results[0], root + "/t0");
    EXPECT_EQ(results[1], root + "/t1");
}

TEST_F(FileObjects, ReplaceFileSwapsInTheNewBytesOrKeepsTheOld)
{
    QV_Directory dir(fw(root));
    writeAll(root + "/prefs.txt", "old preferences that are longer");
    EXPECT_EQ(dir.replaceFile(QV_String("prefs.txt"), "new", 3), 0);
    EXPECT_EQ(readAll(root + "/prefs.txt"), "new");
    EXPECT_EQ(dir.replaceFile(QV_String("fresh.txt"), "", 0), 0);
    EXPECT_TRUE(bfs::is_regular_file(root + "/fresh.txt"));

    // The rename cannot replace a folder: nothing is lost, nothing is left over.
    bfs::create_directories(root + "/taken/inside");
    EXPECT_NE(dir.replaceFile(QV_String("taken"), "x", 1), 0);
    EXPECT_TRUE(bfs::is_directory(root + "/taken/inside"));
    int entries = 0;
    for (bfs::directory_iterator it(root), end; it != end; ++it) entries += it->path().extension() == ".tmp";
    EXPECT_EQ(entries, 0);
}

// A user's link stays a link, and the file it leads to gets the new bytes
// with the permissions the user gave it.
TEST_F(FileObjects, ReplaceFileKeepsALinkAndTheFilesMode)
{
    bfs::create_directories(root + "/elsewhere");
    writeAll(root + "/elsewhere/prefs.txt", "old");
    ASSERT_EQ(::chmod((root + "/elsewhere/prefs.txt").c_str(), 0640), 0);
    bfs::create_symlink(root + "/elsewhere/prefs.txt", root + "/prefs.txt");
    QV_Directory dir(fw(root));
    EXPECT_EQ(dir.replaceFile(QV_String("prefs.txt"), "new", 3), 0);
    EXPECT_TRUE(bfs::is_symlink(root + "/prefs.txt"));
    EXPECT_EQ(readAll(root + "/elsewhere/prefs.txt"), "new");
    struct stat st
    {};
    ASSERT_EQ(::stat((root + "/elsewhere/prefs.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
