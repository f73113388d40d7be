/*
 * Finds the folders where the plug-in keeps its files. getAltDirString looks beside the plug-in
 * file for the alternate data folder, or a link to it, and records the result in
 * QV_UseAlternateDir and a file-local string. getApplicationFolder then chooses that folder or
 * program files, and getProductFolder and getSpecialFolder enter the maker and product subfolders
 * below it. Because the flag is recomputed on each getAltDirString call, callers read it only
 * after getApplicationFolder has run. The shipped data folder and link resolution use the same
 * module folder and OS helpers.
 */
#include "files/QV_SpecialFolders.h"

#include "core/QV_STD.h"
#include "platform/os/QV_OsFiles.h"

#include <cstring>
#include <string>

// Written only by getAltDirString and resetAlternateDirState; the folder functions read it right
// after getApplicationFolder has refreshed it.
bool QV_UseAlternateDir = false;

namespace {

// The alternate folder found last, and the copy getApplicationFolder keeps.
QV_String& altFound()
{
    // Function-local statics are built on first use, so no other file's static initializer can see
    // them unconstructed.
    static QV_String s;
    return s;
}

QV_String& altCache()
{
    static QV_String s;
    return s;
}

// Gives the framework form exactly one trailing backslash: one is added unless the text already
// ends in one, and an empty path becomes a lone backslash.
QV_String asFolder(const std::string& native)
{
    QV_String s = QV_FileObject::fromNative(native);
    const int32_t len = s.length();
    if (len == 0 || *s.at(len - 1) != u'\\') s.appendChar(u'\\');
    return s;
}

// The folder that holds the plug-in file (native, no trailing '/').
std::string moduleFolder()
{
    const std::string file = QV_OsFiles::getModuleFilePath();
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

// Enters the names in order and stops at the first nonzero error, so the target stays at the last
// folder that was entered.
QV_FileErr enterAll(QV_Directory& target, std::initializer_list<const QV_String*> names)
{
    for (const QV_String* name : names) {
        const QV_FileErr err = target.enterSubdirectory(*name, true);
        if (err != 0) return err;
    }
    return 0;
}

} // namespace

QV_String getAltDirString()
{
    QV_STD::debugPrint("TRYING TO RETRIEVE");
    // The flag is cleared first, so a folder removed since the last call is not used. altFound
    // still holds the old text, and that text is what is returned.
    QV_UseAlternateDir = false;
    const std::string folder = moduleFolder();

    const std::string linkNative = folder + "/" QV_ALT_DATA_FOLDER ".lnk";
    // Anything at the ".lnk" path (a link or any existing entry) is tried, but only a link
    // resolving to a directory enables the folder; otherwise the plain name is checked below.
    if (QV_OsFiles::isLink(linkNative) || QV_OsFiles::probeType(linkNative) != QV_OsFiles::kMissing) {
        const QV_String linkPath = QV_FileObject::fromNative(linkNative);
        QV_STD::debugPrint("Link found, HERE WE GO: %S", linkPath);
        std::string target;
        if (QV_OsFiles::resolveLink(linkNative, target) && QV_OsFiles::probeType(target) == QV_OsFiles::kDirectory) {
            altFound() = asFolder(target);
            QV_STD::debugPrint("%S", altFound());
            QV_UseAlternateDir = true;
        } else {
            QV_STD::debugPrint("WRONG Link %S", linkPath);
        }
    }

    if (!QV_UseAlternateDir) {
        const std::string entry = folder + "/" QV_ALT_DATA_FOLDER;
        // A folder, or a link to one; a dangling link or a plain file is no
        // data folder.
        if (QV_OsFiles::probeType(entry) == QV_OsFiles::kDirectory) {
            altFound() = asFolder(entry);
            QV_STD::debugPrint("ALTERNATE_DIRECTORY, HERE WE GO: %S", altFound());
            QV_STD::debugPrint("using ALTERNATE_DIRECTORY");
            QV_UseAlternateDir = true;
        } else {
            QV_STD::debugPrint("DOESN'T USE ALT LINK");
        }
    }
    return altFound();
}

void resetAlternateDirState()
{
    altFound() = QV_String();
    altCache() = QV_String();
    QV_UseAlternateDir = false;
}

QV_FileErr getShellFolder(QV_FileObject& target, int32_t folderId)
{
    std::string native;
    const QV_FileErr err = QV_OsFiles::getShellFolder(folderId, native);
    if (err != 0) return err;
    target.setPath(asFolder(native));
    return 0;
}

QV_FileErr getApplicationFolder(QV_FileObject& target)
{
    const QV_String alt = getAltDirString();
    QV_STD::debugPrint("SApplicationDir(%s) QV_UseAlternateDir %d getAltDirString() %S", QV_ALT_DATA_FOLDER,
                       QV_UseAlternateDir ? 1 : 0, alt);
    if (QV_UseAlternateDir) {
        // The cache is filled only while it is invalid or shorter than 5 characters. Once filled,
        // it keeps the first folder found, even if a later search finds another.
        if (!altCache().isValid() || altCache().length() < 5) altCache() = altFound();
        target.setPath(altCache());
        return 0;
    }
    return getShellFolder(target, QV_OsFiles::kFolderProgramFiles);
}

QV_FileErr getProductFolder(QV_Directory& target, const QV_String& makerFolder, const QV_String& productFolder)
{
    const QV_FileErr err = getApplicationFolder(target);
    if (err != 0) return err;
    // Under the alternate folder no maker or product level is entered; that folder itself serves
    // as the product folder.
    if (QV_UseAlternateDir) {
        QV_STD::debugPrint("going back from ProductApp Support");
        return 0;
    }
    return enterAll(target, {&makerFolder, &productFolder});
}

QV_FileErr getSpecialFolder(int32_t kind, int32_t userFlag, QV_Directory& target, const QV_String& makerFolder,
                            const QV_String& productFolder)
{
    static const QV_String kData("Data"), kPresets("Presets"), kModules("Modules"), kMeta("MetaAssignment"),
        kTunefiles("Tunefiles"), kCCMaps("CCMaps"), kSupport("Support"), kVST("VST");

    // Below the product folder (alternate \ name, or program files \ maker \ product \ name).
    auto inProduct = [&](const QV_String& name) -> QV_FileErr {
        const QV_FileErr err = getProductFolder(target, makerFolder, productFolder);
        return err != 0 ? err : enterAll(target, {&name});
    };
    // Below the maker folder (alternate \ name, or program files \ maker \ name).
    auto inMaker = [&](const QV_String& name) -> QV_FileErr {
        QV_FileErr err = getApplicationFolder(target);
        if (err != 0) return err;
        if (!QV_UseAlternateDir && (err = enterAll(target, {&makerFolder})) != 0) return err;
        return enterAll(target, {&name});
    };

    // Kind 9 enters VST directly below the application folder, with no maker level even without
    // the alternate folder.
    switch (kind) {
    case 1: return inProduct(kData);
    case 2: return inMaker(kPresets);
    case 3: return inProduct(kModules);
    case 4: return inProduct(kMeta);
    case 5: return inMaker(kTunefiles);
    case 6: return inMaker(kCCMaps);
    case 7:
        // A userFlag of 1 chooses the personal documents folder; any other value chooses the
        // shared documents folder.
        return getShellFolder(target, userFlag == 1 ? QV_OsFiles::kFolderPersonal : QV_OsFiles::kFolderCommonDocuments);
    case 8:
    case 12: return inMaker(kSupport);
    case 9: {
        const QV_FileErr err = getApplicationFolder(target);
        return err != 0 ? err : enterAll(target, {&kVST});
    }
    case 11: return getShellFolder(target, QV_OsFiles::kFolderDesktop);
    default: return 0;
    }
}

bool getShippedDataFolder(QV_Directory& target)
{
    // The loader's name resolved to the real file: a link to the library
    // finds the data of the installation it points into.
    const std::string folder = moduleFolder();
    static const std::string kBundleBinaries = "/Contents/x86_64-linux";
    std::string data;
    // Example: "/p/X.vst3/Contents/x86_64-linux" ends with the bundle suffix, so "/x86_64-linux"
    // is cut and "/Resources/Data" appended, giving "/p/X.vst3/Contents/Resources/Data".
    if (folder.size() > kBundleBinaries.size() &&
        folder.compare(folder.size() - kBundleBinaries.size(), kBundleBinaries.size(), kBundleBinaries) == 0)
        data = folder.substr(0, folder.size() - std::strlen("/x86_64-linux")) + "/Resources/Data";
    else
        data = folder + "/" QV_SHIPPED_RESOURCES_FOLDER "/Data";
    // Only a folder holding a Scripts directory counts; otherwise the target is left as it was.
    if (QV_OsFiles::probeType(data + "/Scripts") != QV_OsFiles::kDirectory) return false;
    target.setPath(asFolder(data));
    return true;
}

bool resolveShortcutPath(char* path, size_t capacity)
{
    if (!path || capacity == 0) return false;
    std::string target;
    if (!QV_OsFiles::resolveLink(QV_OsFiles::toNative(path), target)) return false;
    const std::string framework = QV_OsFiles::toFramework(target);
    // The converted target must fit together with its terminator; on failure path is left
    // unchanged.
    if (framework.size() + 1 > capacity) return false;
    std::memcpy(path, framework.c_str(), framework.size() + 1);
    return true;
}

extern "C" const char* resolveShortcut(const char16_t* path)
{
    // One buffer per thread: callers on different threads never see each
    // other's answers.
    thread_local char result[260];
    result[0] = 0;
    const QV_String link(path ? path : u"");
    QV_STD::debugPrint("Trying to resolve link called %S", link);
    std::string target;
    // A target of 260 bytes or more is not copied, so the caller gets "" just as for a link that
    // does not resolve.
    if (QV_OsFiles::resolveLink(QV_FileObject::toNative(link), target) && target.size() < sizeof result)
        std::memcpy(result, target.c_str(), target.size() + 1);
    const QV_String wide(result);
    QV_STD::debugPrint("What we found was: %S", wide);
    QV_STD::debugPrint("(equally): %s", result);
    return result;
}
