// The mounted virtual file system, its virtual files and the standard mounts.
#include "test_files_env.h"

#include "files/QV_Filesystem.h"
#include "files/QV_FilesystemFactory.h"

#include <unistd.h>

#include <algorithm>
#include <functional>

using namespace files_test;
namespace bfs = boost::filesystem;

namespace {

// Serves nothing, but records the paths it was asked about.
class RecordingFilesystem : public QV_Filesystem
{
public:
    explicit RecordingFilesystem(std::vector<std::string>* log, const char* tag) : log(log), tag(tag) {}

protected:
    bool existsHere(const QV_Path& path) override
    {
        log->push_back(std::string(tag) + ":" + path.c_str());
        return true;
    }

private:
    std::vector<std::string>* log;
    const char* tag;
};

std::vector<std::string> texts(const std::vector<QV_Path>& paths)
{
    std::vector<std::string> out;
    for (const QV_Path& p : paths) out.push_back(p.c_str());
    return out;
}

class Vfs : public FilesEnv
{
protected:
    QV_FilesystemPtr standard()
    {
        QV_FilesystemFactory factory;
        return buildMountedFilesystem(factory, QV_String("Vellumcrest"), QV_String("Vellumcrest EQ"));
    }
    std::string presets() const { return root + "/tessik/Presets"; }
    std::string support() const { return root + "/tessik/Support"; }
    std::string data() const { return root + "/tessik/Vellumcrest/Data"; }
};

} // namespace

TEST_F(Vfs, NestedMountIsStoredInsideAndServesItsPaths)
{
    std::vector<std::string> asked;
    QV_Filesystem root;
    QV_FilesystemPtr patches(new RecordingFilesystem(&asked, "patches"));
    QV_FilesystemPtr programs(new RecordingFilesystem(&asked, "programs"));
    root.mount("/patches", patches);
    root.mount("/patches/MIDI Programs", programs);
    ASSERT_EQ(root.getMounts().size(), 1u);
    EXPECT_STREQ(root.getMounts()[0].path.c_str(), "\\patches");
    ASSERT_EQ(patches->getMounts().size(), 1u);
    EXPECT_STREQ(patches->getMounts()[0].path.c_str(), "MIDI Programs");

    EXPECT_TRUE(root.exists(QV_Path("/patches/MIDI Programs/Bank 1/a.txt")));
    EXPECT_TRUE(root.exists(QV_Path("/patches/MIDI Programmes/a.txt")));
    EXPECT_TRUE(root.exists(QV_Path("/patches")));
    EXPECT_FALSE(root.exists(QV_Path("/elsewhere"))); // the root itself serves nothing
    const std::vector<std::string> expected = {"programs:Bank 1\\a.txt", "patches:MIDI Programmes\\a.txt", "patches:"};
    EXPECT_EQ(asked, expected);
}

TEST_F(Vfs, EqualComponentCountsKeepTheEarlierMount)
{
    std::vector<std::string> asked;
    QV_Filesystem root;
    QV_FilesystemPtr first(new RecordingFilesystem(&asked, "first"));
    QV_FilesystemPtr second(new RecordingFilesystem(&asked, "second"));
    QV_FilesystemPtr deeper(new RecordingFilesystem(&asked, "deeper"));
    // Mounted directly into the table (a mount at an existing point would
    // go inside that one).
    root.mount("/a", first);
    root.mount("/b", second);
    root.mount("/b/c/d", deeper); // goes inside "second" at c\d
    QV_Path mountPath, remainder;
    EXPECT_EQ(root.resolveMount(QV_Path("/a/x"), mountPath, remainder), first);
    EXPECT_STREQ(remainder.c_str(), "x");
    EXPECT_EQ(root.resolveMount(QV_Path("/ab"), mountPath, remainder), QV_FilesystemPtr());
    EXPECT_EQ(root.resolveMount(QV_Path("/b/c/d/e"), mountPath, remainder), second);
    EXPECT_STREQ(remainder.c_str(), "c\\d\\e");

    // Two entries of equal length in one table: the earlier wins.
    std::vector<std::string> asked2;
    struct Table : QV_Filesystem
    {
        void add(const char* p, QV_FilesystemPtr fs) { mounts.push_back(MountEntry{QV_Path(p), fs}); }
    } table;
    QV_FilesystemPtr early(new RecordingFilesystem(&asked2, "early"));
    QV_FilesystemPtr late(new RecordingFilesystem(&asked2, "late"));
    table.add("/same", early);
    table.add("/same", late);
    table.add("/same/more", deeper);
    EXPECT_EQ(table.resolveMount(QV_Path("/same/x"), mountPath, remainder), early);
    EXPECT_EQ(table.resolveMount(QV_Path("/same/more/x"), mountPath, remainder), deeper);
}

TEST_F(Vfs, ListingTheRootShowsEachMountPointOnce)
{
    QV_FilesystemPtr fs = standard();
    std::vector<std::string> listed = texts(fs->listDirectory("/"));
    std::sort(listed.begin(), listed.end());
    const std::vector<std::string> expected = {"\\data", "\\module-patches", "\\patches", "\\support"};
    EXPECT_EQ(listed, expected);
}

TEST_F(Vfs, ListingPatchesGivesFullPathsAndHidesSvn)
{
    QV_FilesystemPtr fs = standard();
    ASSERT_TRUE(bfs::is_directory(presets() + "/MIDI Programs"));
    bfs::create_directories(presets() + "/.svn");
    bfs::create_directories(presets() + "/Bass/.svn");
    writeAll(presets() + "/Bass/one.h2p", "x");
    writeAll(presets() + "/default.h2p", "x");

    std::vector<std::string> listed = texts(fs->listDirectory("/patches"));
    std::sort(listed.begin(), listed.end());
    const std::vector<std::string> expected = {"\\patches\\Bass", "\\patches\\MIDI Programs", "\\patches\\default.h2p"};
    EXPECT_EQ(listed, expected);
    std::vector<std::string> bass = texts(fs->listDirectory("/patches/Bass"));
    EXPECT_EQ(bass, std::vector<std::string>{"\\patches\\Bass\\one.h2p"});

    EXPECT_TRUE(fs->exists(QV_Path("/patches/default.h2p")));
    EXPECT_TRUE(fs->isDirectory(QV_Path("/patches/Bass")));
    EXPECT_FALSE(fs->isDirectory(QV_Path("/patches/default.h2p")));
    EXPECT_FALSE(fs->exists(QV_Path("/patches/.svn")));
    EXPECT_THROW(fs->openFile("/patches/.svn", 0), const char*);
}

TEST_F(Vfs, ErrorFileOperationsAssert)
{
    QV_FilesystemPtr fs = standard();
    QV_VirtualFilePtr file = fs->openFile("/nowhere/x.txt", 0);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->hasError());
    EXPECT_FALSE(file->prepareRead());
    EXPECT_FALSE(file->prepareWrite());
    EXPECT_EQ(file->getByte(0), 0);
    file->printf(100, "%d", 5); // nothing happens with an error

    // Each operation names its own line, so a log tells which was misused.
    const std::vector<std::pair<int, std::function<void()>>> operations = {
        {143, [&] { file->getSize(); }},     {144, [&] { file->getModificationDate(0); }},
        {146, [&] { file->seek(0, 0); }},    {147, [&] { file->tell(); }},
        {149, [&] { file->write("x", 1); }}, {150, [&] { file->getContent(); }},
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        try {
            operations[i].second();
            ADD_FAILURE() << "operation " << i << " did not throw";
        } catch (const char* text) {
            const std::string expected = "line " + std::to_string(operations[i].first) + ": \"!hasError()\"";
            EXPECT_NE(std::string(text).find(expected), std::string::npos) << text;
        }
    }
    // A missing file under a real mount is an error file too.
    EXPECT_TRUE(fs->openFile("/data/missing.txt", 0)->hasError());
    EXPECT_NE(captured().log.find("Failed to open file"), std::string::npos);
}

TEST_F(Vfs, DotDotIsRefused)
{
    QV_FilesystemPtr fs = standard();
    writeAll(root + "/tessik/Vellumcrest/secret.txt", "secret");
    for (const char* path : {"/data/../secret.txt", "/data/sub/../../secret.txt"}) {
        EXPECT_FALSE(fs->exists(QV_Path(path))) << path;
        QV_VirtualFilePtr read = fs->openFile(path, 0);
        EXPECT_TRUE(read->hasError()) << path;
        QV_VirtualFilePtr write = fs->openFile(path, 1);
        EXPECT_TRUE(write->hasError()) << path;
    }
    EXPECT_TRUE(fs->listDirectory("/data/..").empty());
    EXPECT_EQ(readAll(root + "/tessik/Vellumcrest/secret.txt"), "secret");
    EXPECT_NE(captured().log.find("refusing the path"), std::string::npos);
}

TEST_F(Vfs, MissingPresetsFolderLeavesPatchesEmpty)
{
    bfs::create_directories(root + "/tessik");
    writeAll(root + "/tessik/Presets", "a file where the folder should be");
    QV_FilesystemPtr fs = standard();
    EXPECT_FALSE(fs->exists(QV_Path("/patches")));
    EXPECT_FALSE(fs->exists(QV_Path("/patches/default.h2p")));
    EXPECT_TRUE(fs->listDirectory("/patches").empty());
    EXPECT_TRUE(fs->openFile("/patches/x.txt", 1)->hasError());

    // The other mounts still work.
    {
        QV_VirtualFilePtr out = fs->openFile("/support/prefs.txt", 1);
        ASSERT_FALSE(out->hasError());
        EXPECT_TRUE(out->prepareWrite());
        out->printf(64, "value=%d\n", 42);
    }
    EXPECT_EQ(readAll(support() + "/prefs.txt"), "value=42\n");
    EXPECT_TRUE(fs->exists(QV_Path("/module-patches/prefs.txt"))); // same folder, second mount
    EXPECT_TRUE(fs->isDirectory(QV_Path("/data")));
    EXPECT_EQ(texts(fs->listDirectory("/support")), std::vector<std::string>{"\\support\\prefs.txt"});
}

TEST_F(Vfs, ListingAMissingFolderGivesAnEmptyList)
{
    QV_FilesystemPtr fs = standard();
    std::vector<QV_Path> listed;
    EXPECT_NO_THROW(listed = fs->listDirectory("/data/no such folder"));
    EXPECT_TRUE(listed.empty());
    EXPECT_NE(captured().log.find("listDirectory"), std::string::npos);
}

TEST_F(Vfs, ReadingContentBytesAndPositions)
{
    QV_FilesystemPtr fs = standard();
    writeAll(data() + "/table.txt", "abcdef");
    QV_VirtualFilePtr file = fs->openFile("/data/table.txt", 0);
    ASSERT_FALSE(file->hasError());
    EXPECT_TRUE(file->prepareRead());
    EXPECT_FALSE(file->prepareWrite()); // opened for reading
    EXPECT_EQ(file->getSize(), 6);
    EXPECT_STREQ(file->getContent(), "abcdef");
    EXPECT_EQ(file->getByte(0), 'a');
    EXPECT_EQ(file->getByte(-1), 'f');
    EXPECT_EQ(file->getByte(6), 0); // outside: 0, not a read past the buffer
    EXPECT_EQ(file->getByte(-7), 0);
    EXPECT_GT(file->getModificationDate(0), 1);
    EXPECT_EQ(file->getModificationDate(1), 0);
    EXPECT_FALSE(file->seek(2, 0));
    EXPECT_EQ(file->tell(), 2);
    EXPECT_FALSE(file->seek(-1, 1));
    EXPECT_EQ(file->tell(), 5);
    // A failing platform call sets the sticky error.
    EXPECT_TRUE(file->seek(-100, 0));
    EXPECT_TRUE(file->hasError());
    EXPECT_EQ(file->getSize(), 0);
    EXPECT_EQ(file->getContent(), nullptr);
    EXPECT_TRUE(file->seek(0, 0));
    EXPECT_FALSE(file->prepareRead());
}

TEST_F(Vfs, WriteReplacesTheOldFileOnlyWhenDone)
{
    QV_FilesystemPtr fs = standard();
    const std::string target = support() + "/map.txt";
    writeAll(target, "old content");
    {
        QV_VirtualFilePtr out = fs->openFile("/support/map.txt", 1);
        ASSERT_FALSE(out->hasError());
        EXPECT_TRUE(out->prepareWrite());
        EXPECT_EQ(out->write("new", 3), 3);
        EXPECT_EQ(readAll(target), "old content") << "the old file stays until the writer is done";
        // The content follows the writes.
        EXPECT_STREQ(out->getContent(), "new");
        EXPECT_FALSE(out->seek(0, 0));
        out->printf(64, " %s", "text");
        EXPECT_EQ(out->getSize(), 5);
    }
    EXPECT_EQ(readAll(target), " text");

    // A writer that fails keeps the old file and leaves no temporary behind.
    {
        QV_VirtualFilePtr out = fs->openFile("/support/map.txt", 1);
        out->write("half", 4);
        EXPECT_TRUE(out->seek(-100, 0));
    }
    EXPECT_EQ(readAll(target), " text");
    std::vector<std::string> names;
    for (bfs::directory_iterator it(support()), end; it != end; ++it) names.push_back(it->path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"map.txt"});
}

TEST_F(Vfs, PrintIsBoundedByItsMaximum)
{
    QV_FilesystemPtr fs = standard();
    {
        QV_VirtualFilePtr out = fs->openFile("/data/print.txt", 1);
        ASSERT_TRUE(out->prepareWrite());
        out->printf(8, "%s-%d", "abcdefghijklmnop", 12345);
        out->printf(8, "|%d|", 7);
    }
    EXPECT_EQ(readAll(data() + "/print.txt"), "abcdefg|7|");
    EXPECT_NE(captured().log.find("fprintv: length exceeded maxLen!: 8 >= 8"), std::string::npos);
}
