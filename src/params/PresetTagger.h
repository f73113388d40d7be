// One tag list ("Favourites" or "Junk") of a preset tree, held in memory and
// stored in the tree's root folder as "<tag>.db.txt": a line beginning with
// '/' or '\\' names a folder by its relative path, the lines after it name
// tagged files ("name.ext") of that folder.
#pragma once

#include "files/QV_Directory.h"

#include <cstdint>
#include <string>

class PresetFolder;

struct TagEntry
{
    std::string text;
    bool tagged = false;       // false for folder entries
    TagEntry* next = nullptr;  // same level
    TagEntry* files = nullptr; // folder entries only
};

class PresetTagger
{
public:
    // Loads the tag file from root's folder (when there is one).
    PresetTagger(const char* rootKey, const char* tagName, PresetFolder* root);
    // Saves, frees the entries and deletes the taggers after this one.
    virtual ~PresetTagger();

    // The file entry (an existing equal one is returned unchanged).
    TagEntry* add(const char* folder, const char* file, bool copyTexts);
    // The unlinked file entry (the caller owns it), or null when missing.
    TagEntry* remove(const char* folder, const char* file);
    // The tag name when folder holds file, else null.
    const char* isTagged(const char* folder, const char* file);

    char rootKey[32];
    char tagName[32];
    // The root folder, kept as our own copy: the browser rebuilds its
    // folder tree while the shared tagger lives on.
    QV_Directory* directory;
    QV_File file;
    uint8_t existed;
    uint8_t dirty;
    char* text;
    TagEntry* entries;
    PresetTagger* next;

private:
    void load();
    void save();
    PresetTagger(const PresetTagger&) = delete;
    PresetTagger& operator=(const PresetTagger&) = delete;
};

// The shared tagger for (rootKey, tagName), made on first use; counts one
// more reference.
PresetTagger* getPresetTagger(const char* rootKey, const char* tagName, PresetFolder* root);
// Gives one reference back; the last one deletes (and saves) every tagger.
void releasePresetTagger();
// The head of the process-wide chain (null when none is held).
PresetTagger* presetTaggerChain();
