/*
 * Keeps the preset browser state of each module in a singly linked chain, and maps its presets to
 * "Favourites" and "Junk" marks held in two PresetTagger objects. Each mark is keyed by the
 * folder's relative path plus "name.extension". openTaggers needs presetFolders to be set first,
 * and the tagging calls skip any tagger that is still null. setTag keeps the two marks apart,
 * while applyTags rebuilds each item's flags from the taggers. copyPresets reads a
 * newline-separated path list, checks each file, renames it on a clash, moves or copies it, and
 * then moves its marks to the new location.
 */
#include "params/ModulePresetList.h"

#include "core/QV_STD.h"
#include "params/PresetFolder.h"
#include "params/PresetListItem.h"
#include "params/PresetTagger.h"
#include "platform/os/QV_OsFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Static, so one move function is shared by every list; setMoveFunction swaps it and copyPresets
// calls it for every move.
ModulePresetList::MoveFunction ModulePresetList::s_moveFile = &QV_OsFiles::moveFileNoReplace;

namespace {

// getTag returns these very pointers, and applyTags compares the pointer rather than the text, so
// callers must pass the returned value back unchanged.
const char* const kFavourites = "Favourites";
const char* const kJunk = "Junk";
// Presets with longer names are never keyed in the tag files.
constexpr size_t kMaxKeyName = 70;

// Converts in two passes: the first call, with a null buffer, only reports the needed length, and
// the second fills a buffer one byte larger for the terminator, which resize then trims. An
// invalid string gives an empty result.
std::string toAnsi(const QV_String& text)
{
    if (!text.isValid()) return std::string();
    const char16_t* wide = text.getWideString();
    const size_t wideLength = QV_Utf8::wideLength(wide);
    const size_t need = QV_Utf8::toAnsi(wide, wideLength, nullptr, 0);
    std::string out(need + 1, '\0');
    QV_Utf8::toAnsi(wide, wideLength, out.data(), out.size());
    out.resize(need);
    return out;
}

// The tag key of an item: false when none can be formed.
bool presetKey(PresetListItem* item, PresetFolder* fallback, const char*& folderText, std::string& fileText)
{
    // The item's own folder wins over the fallback (the open folder). For example, name "Bass"
    // with extension "fxp" gives the file key "Bass.fxp". A missing folder, a folder with no
    // relative path, or a name over kMaxKeyName characters yields no key.
    if (!item) return false;
    PresetFolder* folder = item->folder ? item->folder : fallback;
    if (!folder || !folder->relativePath) return false;
    if (std::strlen(item->name) > kMaxKeyName) return false;
    folderText = folder->relativePath;
    fileText = std::string(item->name) + "." + item->extension;
    return true;
}

void dropEntry(PresetTagger* tagger, const char* folder, const char* file)
{
    // remove hands back the removed entry, which is deleted here. A null tagger is ignored.
    if (tagger) delete tagger->remove(folder, file);
}

} // namespace

// All pointers start null, so the taggers stay closed until openTaggers runs. The texts are copied
// bounded by each array's size.
ModulePresetList::ModulePresetList(const char* plugin, const char* module, int32_t kind)
    : next(nullptr), presetFolders(nullptr), currentFolder(nullptr), presetList(nullptr), listKind(kind),
      ownerNumber(0), junkTagger(nullptr), faveTagger(nullptr)
{
    QV_STD::copyText(pluginName, sizeof(pluginName), plugin);
    QV_STD::copyText(moduleName, sizeof(moduleName), module);
    QV_STD::copyText(displayText, sizeof(displayText), "...");
    QV_STD::copyText(hostText, sizeof(hostText), "host");
}

ModulePresetList::~ModulePresetList()
{
    // The tagger fields are nulled right after, so a later call cannot reuse them.
    if (junkTagger)
        releasePresetTagger();
    else
        QV_STD::debugPrint("no junk tagger");
    if (faveTagger)
        releasePresetTagger();
    else
        QV_STD::debugPrint("no fave tagger");
    junkTagger = nullptr;
    faveTagger = nullptr;

    // The chain is freed iteratively. Each list's next is cleared before it is deleted, so its
    // destructor does not walk the rest of the chain again and a long chain does not recurse.
    ModulePresetList* rest = next;
    next = nullptr;
    while (rest) {
        ModulePresetList* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
    delete presetFolders;
    delete presetList;
}

void ModulePresetList::append(ModulePresetList* list)
{
    if (!list) return;
    // Walks to the tail each time, so appending costs one step per list already in the chain. A
    // null list leaves the chain as it is.
    ModulePresetList* last = this;
    while (last->next) last = last->next;
    last->next = list;
}

ModulePresetList* ModulePresetList::find(ModulePresetList* head, const char* module)
{
    if (!module) return nullptr;
    // Returns the first list whose module name matches exactly; a null name finds nothing.
    for (ModulePresetList* l = head; l; l = l->next)
        if (std::strcmp(l->moduleName, module) == 0) return l;
    return nullptr;
}

void ModulePresetList::openTaggers()
{
    // Both taggers are opened together, so a set junk tagger means this has already run.
    if (junkTagger) return;
    if (!presetFolders) {
        QV_STD::debugPrint("oh... ModulePresetList::presetFolders still NULL");
        return;
    }
    // The "Presets" module keys its tags by plugin name, and any other module by its own name.
    // Both taggers share that root key.
    const char* rootKey = std::strcmp(moduleName, "Presets") == 0 ? pluginName : moduleName;
    junkTagger = getPresetTagger(rootKey, kJunk, presetFolders);
    faveTagger = getPresetTagger(rootKey, kFavourites, presetFolders);
}

void ModulePresetList::setTag(PresetListItem* item, const char* tagName, bool on)
{
    if (!item || !tagName) return;
    const char* folder = nullptr;
    std::string file;
    if (!presetKey(item, currentFolder, folder, file)) return;
    // Either branch first drops the other mark, whether on is true or false, so clearing a
    // favourite also clears any junk mark. The item's flag is updated even when the matching
    // tagger is missing. Any other tag name changes nothing.
    if (std::strcmp(tagName, kFavourites) == 0) {
        dropEntry(junkTagger, folder, file.c_str());
        if (faveTagger) {
            if (on)
                faveTagger->add(folder, file.c_str(), true);
            else
                dropEntry(faveTagger, folder, file.c_str());
        }
        item->setFavourite(on);
    } else if (std::strcmp(tagName, kJunk) == 0) {
        dropEntry(faveTagger, folder, file.c_str());
        if (junkTagger) {
            if (on)
                junkTagger->add(folder, file.c_str(), true);
            else
                dropEntry(junkTagger, folder, file.c_str());
        }
        item->setJunk(on);
    }
}

void ModulePresetList::tagSelected(const char* tagName, bool on)
{
    if (!presetList) {
        QV_STD::debugPrint("no presets available for tagging");
        return;
    }
    // Applies setTag to each item whose selected flag is set. Items that yield no key are skipped
    // inside setTag.
    for (PresetListItem* item = presetList; item; item = item->next)
        if (item->selected) setTag(item, tagName, on);
}

const char* ModulePresetList::getTag(PresetListItem* item)
{
    const char* folder = nullptr;
    std::string file;
    if (!presetKey(item, currentFolder, folder, file)) return nullptr;
    // Favourites are checked first, so a preset listed in both taggers reports "Favourites".
    if (faveTagger && faveTagger->isTagged(folder, file.c_str())) return kFavourites;
    if (junkTagger && junkTagger->isTagged(folder, file.c_str())) return kJunk;
    return nullptr;
}

void ModulePresetList::applyTags()
{
    for (PresetListItem* item = presetList; item; item = item->next) {
        // The tag bits are cleared first, so items whose marks have gone lose their flags. The
        // other bits of tagFlags are kept.
        item->tagFlags &= static_cast<uint8_t>(~PresetListItem::kTagMask);
        const char* tag = getTag(item);
        if (!tag) continue;
        if (tag == kFavourites)
            item->setFavourite(true);
        else
            item->setJunk(true);
    }
}

void ModulePresetList::copyPresets(const char* pathList, PresetFolder* destination, bool copy)
{
    if (!destination || !destination->directory) {
        QV_STD::debugPrint("couldn't copy files into non-existing directory!");
        return;
    }
    if (!pathList) return;

    QV_Directory target(destination->directory->getPathRef());
    const char* cursor = pathList;
    // Lines end at CR or LF. A CRLF pair therefore yields an empty line, which is skipped.
    while (*cursor) {
        const char* end = cursor;
        while (*end && *end != '\r' && *end != '\n') ++end;
        const std::string lineText(cursor, static_cast<size_t>(end - cursor));
        cursor = *end ? end + 1 : end;
        if (lineText.empty()) continue;
        // A path cut to fit would name some other file: skip it instead.
        if (lineText.size() > 511) {
            QV_STD::debugPrint("path too long, skipped: %s", lineText.substr(0, 80).c_str());
            continue;
        }
        const char* line = lineText.c_str();
        // Drops come from outside too (another instance, a file manager):
        // only an existing plain preset file of this list's kind is taken.
        if (line[0] != '/' || !QV_OsFiles::isRegularFile(line)) {
            QV_STD::debugPrint("not a preset file, skipped: %s", line);
            continue;
        }
        {
            QV_File probe(QV_String(QV_OsFiles::toFramework(line).c_str()));
            // A list kind with no filter accepts every file.
            const QV_DirectoryIterator::FilterFunc isPreset = GetFilterFunc(listKind);
            if (isPreset && !isPreset(&probe)) {
                QV_STD::debugPrint("not a preset of this list, skipped: %s", line);
                continue;
            }
        }
        QV_STD::debugPrint("copying '%s'", line);
        bool copyThis = copy;

        const std::string frameworkPath = QV_OsFiles::toFramework(line);
        QV_File source(QV_String(frameworkPath.c_str()));
        QV_String fileName;
        source.getName(fileName);
        QV_String parentPath;
        source.getParentPath(parentPath);
        const std::string parent = toAnsi(parentPath);

        PresetFolder* sourceFolder = nullptr;
        // The source folder is the tree folder whose path equals the file's parent path. If none
        // matches, the file counts as coming from outside the tree.
        for (PresetFolder* f = presetFolders; f; f = f->next)
            if (parent == f->path) {
                sourceFolder = f;
                break;
            }

        if (sourceFolder == destination && !copyThis) {
            QV_STD::debugPrint("copy within same folder, nothing to do here...");
            continue;
        }

        bool wasJunk = false;
        bool wasFave = false;
        // The key is the text after the last '/' or '\'. For example, "/a/b/Pad.fxp" gives
        // "Pad.fxp", which matches the key form used by presetKey.
        const char* fileKey = line;
        for (const char* p = line; *p; ++p)
            if (*p == '/' || *p == '\\') fileKey = p + 1;
        if (sourceFolder) {
            // The marks are taken off the source before the transfer and re-added afterwards, at
            // either the new or the old location.
            if (junkTagger && junkTagger->isTagged(sourceFolder->relativePath, fileKey)) {
                dropEntry(junkTagger, sourceFolder->relativePath, fileKey);
                wasJunk = true;
            }
            if (faveTagger && faveTagger->isTagged(sourceFolder->relativePath, fileKey)) {
                dropEntry(faveTagger, sourceFolder->relativePath, fileKey);
                wasFave = true;
            }
        } else {
            // Only this file: later lines of the tree still move.
            QV_STD::debugPrint("file comes from outer space - we duplicate anyway!");
            copyThis = true;
        }

        QV_String newName(fileName);
        // On a clash the file is numbered until a free name is found. For example, with "Pad.fxp"
        // taken, it tries "Pad 1.fxp", then "Pad 2.fxp", and so on.
        if (target.contains(fileName)) {
            QV_String base(fileName);
            base.removeExtension();
            QV_String extension;
            const bool hasExtension = fileName.getExtension(extension);
            const std::string baseText = toAnsi(base);
            const std::string extensionText = hasExtension ? toAnsi(extension) : std::string();
            for (int32_t n = 1; n > 0; ++n) {
                const std::string candidate = baseText + " " + std::to_string(n) + "." + extensionText;
                newName = QV_String(candidate.c_str());
                if (!target.contains(newName)) break;
            }
        }

        QV_String destinationPath(target.getPathRef());
        destinationPath.append(newName);
        const std::string from = QV_FileObject::toNative(source.getPathRef());
        const std::string to = QV_FileObject::toNative(destinationPath);
        bool done = true;
        if (!copyThis) {
            // Both the move and the copy refuse to replace an existing file. A zero result means
            // success.
            const QV_OsFiles::FileErr err = s_moveFile(from, to);
            if (err == QV_OsFiles::kErrnoBase + EXDEV) {
                // Across file systems a move would be a copy and a delete:
                // the copy is made and the original kept.
                QV_STD::debugPrint("MoveFileEx says %d, copying instead", err);
                copyThis = true;
            } else if (err) {
                QV_STD::debugPrint("MoveFileEx says %d", err);
                done = false;
            }
        }
        if (copyThis) {
            const QV_OsFiles::FileErr err = QV_OsFiles::copyFileNoReplace(from, to);
            if (err) {
                QV_STD::debugPrint("CopyFile says %d", err);
                done = false;
            }
        }

        // A failed copy or move leaves the marks with the file they belong to.
        const char* markFolder = destination->relativePath;
        // Marks for a transferred file use its new name, copied into a 100-byte buffer, under the
        // destination's relative path.
        char markName[100];
        const std::string newNameText = toAnsi(newName);
        QV_STD::copyText(markName, sizeof(markName), newNameText.c_str());
        const char* markFile = markName;
        if (!done) {
            // An outside file had no marks taken, so there is nothing to restore.
            if (!sourceFolder) continue;
            markFolder = sourceFolder->relativePath;
            markFile = fileKey;
        }
        if (wasJunk && junkTagger) junkTagger->add(markFolder, markFile, true);
        if (wasFave && faveTagger) faveTagger->add(markFolder, markFile, true);
    }
}

// A null argument restores the default no-replace move.
void ModulePresetList::setMoveFunction(MoveFunction move) { s_moveFile = move ? move : &QV_OsFiles::moveFileNoReplace; }
