/*
 * Checks how font lists are built from folders of .ttf files and shared between users.
 * loadFontList walks a folder tree up to eight levels deep, takes files whose extension is .ttf in
 * any case and names each font by its file name without extension. It sorts them by name ignoring
 * case, and the caller then owns and deletes both the head node and the list. acquireFontList
 * hands out one list per folder, counting its users, and releaseFontList drops it from the count
 * once the last user lets go. Each test gets its own temporary folder and captures the GUI log to
 * check skip messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiLogCapture.h"
#include "files/QV_FileObject.h"
#include "render/QV_Font.h"
#include "support/TempFolder.h"

namespace {

std::vector<std::string> namesOf(const QV_FontList* list)
{
    std::vector<std::string> names;
    // Walks the sibling chain from the list's head, and a null list gives no names.
    for (const QV_Tree* node = list ? list->head : nullptr; node; node = node->nextSibling)
        names.push_back(static_cast<const QV_Font*>(node)->getName());
    return names;
}

QV_String frameworkPath(const std::string& native) { return QV_FileObject::fromNative(native); }

class FontListTest : public testing::Test
{
protected:
    // Only the file's name matters to the scan, so the content is a single placeholder character.
    void touch(const std::string& relative) { ASSERT_TRUE(qv_test::writeTextFile(folder.file(relative), "x")); }

    qv_test::TempFolder folder{"qv_fontdir_"};
    qv_test::GuiLogCapture log;
};

TEST_F(FontListTest, TakesTtfFilesInAnyCaseSortedByName)
{
    touch("Zeta.ttf");
    touch("alpha.TTF");
    touch("Mid.TtF");
    // A file named just "ttf" has no extension, so like readme.txt and noextension it is not
    // taken.
    touch("ttf");
    touch("readme.txt");
    touch("noextension");
    folder.makeFolder("sub/deeper");
    touch("sub/Beta.ttf");
    touch("sub/deeper/gamma.ttf");
    QV_FontList* list = loadFontList(frameworkPath(folder.path()));
    ASSERT_NE(list, nullptr);
    // The order is by name ignoring case, with fonts from subfolders mixed into the same sorted
    // list.
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"alpha", "Beta", "gamma", "Mid", "Zeta"}));
    auto* beta = static_cast<QV_Font*>(list->head->findByName("Beta"));
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(std::string(beta->getFontPath()), folder.file("sub/Beta.ttf"));
    EXPECT_TRUE(beta->hasPathBuffer());
    // The loaded list belongs to the caller, who frees its first node and then the list itself.
    delete list->head;
    delete list;

    // A missing or empty folder gives an empty list.
    QV_FontList* none = loadFontList(frameworkPath(folder.file("absent")));
    EXPECT_EQ(none->head, nullptr);
    delete none;
}

TEST_F(FontListTest, FoldersAreEnteredEightLevelsDeep)
{
    std::string path;
    // Nine nested levels each hold one font, and the font at level 9 lies past the depth the scan
    // enters.
    for (int level = 1; level <= 9; ++level) {
        path += "L" + std::to_string(level) + "/";
        folder.makeFolder(path);
        touch(path + "Level" + std::to_string(level) + ".ttf");
    }
    QV_FontList* list = loadFontList(frameworkPath(folder.path()));
    const std::vector<std::string> names = namesOf(list);
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(names.back(), "Level8");
    delete list->head;
    delete list;
}

TEST_F(FontListTest, NamesAndPathsThatDoNotFitAreSkipped)
{
    // A 31-character name fits, while a 32-character name is one too long and is skipped with a
    // log line.
    const std::string name31(31, 'n'), name32(32, 'm');
    touch(name31 + ".ttf");
    touch(name32 + ".ttf");
    // A path of 512 bytes or more does not fit the font's path buffer.
    std::string deep;
    while (folder.path().size() + deep.size() < 520) deep += std::string(60, 'd') + "/";
    folder.makeFolder(deep);
    touch(deep + "Deep.ttf");
    QV_FontList* list = loadFontList(frameworkPath(folder.path()));
    EXPECT_EQ(namesOf(list), std::vector<std::string>{name31});
    EXPECT_TRUE(log.has("font file skipped, its name does not fit 31 characters"));
    EXPECT_TRUE(log.has("font file skipped, its path is longer than 511 bytes"));
    delete list->head;
    delete list;
}

TEST_F(FontListTest, OneListPerFolderSharedByItsUsers)
{
    qv_test::TempFolder other("qv_fontdir2_");
    touch("One.ttf");
    ASSERT_TRUE(qv_test::writeTextFile(other.file("Two.ttf"), "x"));
    const int32_t before = getFontListCount();

    QV_FontList* a = acquireFontList(frameworkPath(folder.path()));
    // A trailing slash names the same folder, so it must give back the same list.
    QV_FontList* b = acquireFontList(frameworkPath(folder.path() + "/"));
    QV_FontList* c = acquireFontList(frameworkPath(other.path()));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->users, 2);
    EXPECT_EQ(namesOf(a), std::vector<std::string>{"One"});
    EXPECT_EQ(namesOf(c), std::vector<std::string>{"Two"});
    EXPECT_EQ(getFontListCount(), before + 2);

    releaseFontList(a);
    // Releasing one of two users keeps the list, and b still reads its fonts.
    EXPECT_EQ(getFontListCount(), before + 2) << "still used";
    EXPECT_EQ(namesOf(b), std::vector<std::string>{"One"});
    releaseFontList(b);
    releaseFontList(c);
    EXPECT_EQ(getFontListCount(), before);
    // Releasing null must do nothing.
    releaseFontList(nullptr);
}

} // namespace
