/*
 * Keeps tag lists of preset files in memory, one PresetTagger per root key and tag name, each
 * loaded from and saved to a text file in its root folder. The taggers form one process-wide chain
 * that shares a single reference count. getPresetTagger finds or appends a tagger and counts a
 * reference, and releasePresetTagger gives one back. The last release deletes the head, whose
 * destructor saves and deletes every tagger behind it. Entries are a two-level list: folder
 * entries, each holding its own list of file entries.
 */
#include "params/PresetTagger.h"

#include "core/QV_STD.h"
#include "params/PresetFolder.h"

#include <cstring>
#include <vector>

namespace {

// Shared by all callers: the count covers every tagger together, not each one separately.
PresetTagger* chainHead = nullptr;
int32_t referenceCount = 0;

void deleteFileEntries(TagEntry* entry)
{
    while (entry) {
        TagEntry* after = entry->next;
        delete entry;
        entry = after;
    }
}

} // namespace

PresetTagger::PresetTagger(const char* key, const char* tag, PresetFolder* root)
    : directory(nullptr), existed(0), dirty(0), text(nullptr), entries(nullptr), next(nullptr)
{
    QV_STD::copyText(rootKey, sizeof(rootKey), key);
    QV_STD::copyText(tagName, sizeof(tagName), tag);
    if (root && root->directory) directory = new QV_Directory(root->directory->getPathRef());
    load();
}

PresetTagger::~PresetTagger()
{
    // Saving comes first, while the entries it writes still exist; file entries are freed list by
    // list before their folder entry.
    save();
    for (TagEntry* folder = entries; folder;) {
        TagEntry* after = folder->next;
        deleteFileEntries(folder->files);
        delete folder;
        folder = after;
    }
    entries = nullptr;
    delete[] text;
    delete directory;
    // Deletes the taggers behind this one in a loop, unlinking each first so that its own
    // destructor finds no chain to walk.
    PresetTagger* rest = next;
    next = nullptr;
    while (rest) {
        PresetTagger* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

void PresetTagger::load()
{
    QV_String fileName(tagName);
    fileName.appendAnsi(".db.txt");
    // A missing file, or a tagger without a directory, leaves text null and the list empty; a
    // failed open only logs.
    if (directory && directory->contains(fileName)) {
        QV_FileErr err = directory->openFile(fileName, file, false);
        if (err == 0) err = file.open(0);
        if (err != 0) {
            QV_STD::debugPrint("PresetTagger e: %d", err);
        } else {
            existed = 1;
            int64_t size = 0;
            file.size(&size);
            // An empty file reads nothing. text is sized one past the file so that the terminating
            // zero fits, even when fewer bytes come back.
            if (size > 0 && size < INT32_MAX) {
                text = new char[static_cast<size_t>(size) + 1];
                uint32_t got = 0;
                file.readBytes(text, static_cast<uint32_t>(size), &got);
                text[got] = 0;
            }
            file.close();
        }
    }

    if (text) {
        std::string folder;
        bool haveFolder = false;
        const char* line = text;
        const char* p = text;
        // The scan also ends at the first zero byte, so the zero padding that save leaves after a
        // shorter text is never parsed.
        while (*p) {
            if (*p != '\r' && *p != '\n') {
                ++p;
                continue;
            }
            const std::string content(line, static_cast<size_t>(p - line));
            // A carriage return followed by a line feed counts as one line end; either character
            // alone also ends a line, and empty lines are skipped.
            if (p[0] == '\r' && p[1] == '\n') {
                QV_STD::debugPrint("Found carriare return at %s", p + 1);
                ++p;
            }
            ++p;
            line = p;
            if (content.empty()) continue;
            if (content[0] == '/' || content[0] == '\\') {
                folder = content;
                haveFolder = true;
            } else if (haveFolder) {
                // File lines that come before the first folder line have no folder and are
                // dropped.
                add(folder.c_str(), content.c_str(), false);
            }
        }
        // Whatever follows the last line end is an unfinished line: dropped.
    }
    // add marks the tagger dirty for every line it takes in; clearing the flag here keeps a fresh
    // load from being written straight back.
    dirty = 0;
}

void PresetTagger::save()
{
    QV_String fileName(tagName);
    fileName.appendAnsi(".db.txt");
    if (entries && directory) {
        if (!existed) {
            QV_STD::debugPrint("creating tag file");
            // On failure dirty is cleared, so the write below is skipped.
            const QV_FileErr err = directory->createFile(fileName, file, false);
            if (err != 0) {
                QV_STD::debugPrint("PresetTagger couldn't create file e: %d", err);
                dirty = 0;
            }
        }
        if (dirty) {
            const QV_FileErr err = file.open(1);
            if (err != 0) {
                QV_STD::debugPrint("PresetTagger couldn't write to file e: %d", err);
            } else {
                std::string out;
                for (TagEntry* folder = entries; folder; folder = folder->next) {
                    // Folders emptied by remove stay in entries but write nothing.
                    if (!folder->files) continue;
                    out += folder->text;
                    out += '\n';
                    for (TagEntry* f = folder->files; f; f = f->next) {
                        out += f->text;
                        out += '\n';
                    }
                }
                int64_t oldSize = 0;
                file.size(&oldSize);
                // The file is rewritten in place and never shortened: a
                // shorter text is followed by zeros, where reading stops.
                if (oldSize >= static_cast<int64_t>(out.size()) + 2) out.resize(static_cast<size_t>(oldSize), '\0');
                file.seek(0, 0);
                uint32_t written = 0;
                const QV_FileErr werr = file.writeBytes(out.data(), static_cast<uint32_t>(out.size()), &written);
                if (werr != 0) QV_STD::debugPrint("PresetTagger couldn't write to file e: %d", werr);
                file.close();
            }
            dirty = 0;
        }
    } else if (!entries && existed) {
        // Reached only when no entry was ever added, for example when a tag file read at load time
        // held no folder with files.
        QV_STD::debugPrint("deleting tag file");
        file.remove();
        existed = 0;
    }
}

TagEntry* PresetTagger::add(const char* folderText, const char* fileText, bool /*copyTexts*/)
{
    // Entries always keep their own copy of the text, so the copy request
    // of the callers needs no separate handling here.
    if (!folderText || !fileText) return nullptr;
    TagEntry* folder = entries;
    TagEntry* lastFolder = nullptr;
    for (; folder; folder = folder->next) {
        // Matching is exact and case-sensitive on the whole text.
        if (folder->text == folderText) break;
        lastFolder = folder;
    }
    if (!folder) {
        folder = new TagEntry;
        folder->text = folderText;
        if (lastFolder)
            lastFolder->next = folder;
        else
            entries = folder;
    }
    TagEntry* lastFile = nullptr;
    for (TagEntry* f = folder->files; f; f = f->next) {
        // A duplicate returns the existing entry without marking the tagger dirty.
        if (f->text == fileText) return f;
        lastFile = f;
    }
    TagEntry* entry = new TagEntry;
    entry->text = fileText;
    entry->tagged = true;
    if (lastFile)
        lastFile->next = entry;
    else
        folder->files = entry;
    dirty = 1;
    return entry;
}

TagEntry* PresetTagger::remove(const char* folderText, const char* fileText)
{
    if (!folderText || !fileText) return nullptr;
    for (TagEntry* folder = entries; folder; folder = folder->next) {
        if (folder->text != folderText) continue;
        TagEntry* before = nullptr;
        for (TagEntry* f = folder->files; f; f = f->next) {
            if (f->text == fileText) {
                if (before)
                    before->next = f->next;
                else
                    folder->files = f->next;
                // The unlinked entry is left for the caller to delete; the folder entry stays even
                // when this was its last file.
                f->next = nullptr;
                dirty = 1;
                return f;
            }
            before = f;
        }
        return nullptr;
    }
    return nullptr;
}

const char* PresetTagger::isTagged(const char* folderText, const char* fileText)
{
    if (!folderText || !fileText) return nullptr;
    for (TagEntry* folder = entries; folder; folder = folder->next) {
        if (folder->text != folderText) continue;
        // The pointer returned is the tagger's own tagName field, valid for as long as the tagger
        // lives.
        for (TagEntry* f = folder->files; f; f = f->next)
            if (f->text == fileText) return tagName;
        return nullptr;
    }
    return nullptr;
}

PresetTagger* getPresetTagger(const char* rootKey, const char* tagName, PresetFolder* root)
{
    // Every call counts a reference, even one that finds an existing tagger, so each call needs
    // its own release.
    ++referenceCount;
    PresetTagger* last = nullptr;
    for (PresetTagger* t = chainHead; t; t = t->next) {
        // Null keys compare as empty strings.
        if (std::strcmp(t->rootKey, rootKey ? rootKey : "") == 0 &&
            std::strcmp(t->tagName, tagName ? tagName : "") == 0)
            return t;
        last = t;
    }
    PresetTagger* tagger = new PresetTagger(rootKey, tagName, root);
    if (last)
        last->next = tagger;
    else
        chainHead = tagger;
    return tagger;
}

void releasePresetTagger()
{
    // Calls beyond the count keep it at zero; with no chain left, they only log.
    if (referenceCount > 0) --referenceCount;
    if (referenceCount != 0) return;
    if (!chainHead) {
        QV_STD::debugPrint("deleting non-exitent taglist");
        return;
    }
    PresetTagger* head = chainHead;
    chainHead = nullptr;
    delete head;
}

PresetTagger* presetTaggerChain() { return chainHead; }
