// The preset browser state of one module: its folder tree, the open folder,
// that folder's presets and the two shared tag lists. Lists are chained.
#pragma once

#include <cstdint>
#include <string>

class PresetFolder;
class PresetListItem;
class PresetTagger;

class ModulePresetList
{
public:
    ModulePresetList(const char* pluginName, const char* moduleName, int32_t kind);
    // Releases the taggers, then deletes the lists after this one, the
    // folder list and the preset list.
    virtual ~ModulePresetList();

    void append(ModulePresetList* list);
    static ModulePresetList* find(ModulePresetList* head, const char* moduleName);

    // Tags (shared per root key; written when the last holder goes away).
    void openTaggers();
    // tagName "Favourites" or "Junk"; a mark of one kind removes the other.
    void setTag(PresetListItem* item, const char* tagName, bool on);
    void tagSelected(const char* tagName, bool on);
    const char* getTag(PresetListItem* item);
    void applyTags();
    // pathList: one full file path a line. Copies (or moves) the files into
    // destination, renaming on a clash, and carries their marks along. A
    // line is taken only when it names an existing plain file (no link,
    // folder or device) of the list's kind; files from outside the tree are
    // always copied, and a move across file systems copies and keeps the
    // original.
    void copyPresets(const char* pathList, PresetFolder* destination, bool copy);

    // The move that copyPresets uses (tests inject failures); null restores
    // the file layer's own.
    typedef int32_t (*MoveFunction)(const std::string& from, const std::string& to);
    static void setMoveFunction(MoveFunction move);

    char pluginName[32];
    char moduleName[32];
    ModulePresetList* next;
    PresetFolder* presetFolders;
    PresetFolder* currentFolder;
    PresetListItem* presetList;
    char displayText[128];
    char hostText[64];
    int32_t listKind;
    int32_t ownerNumber;
    PresetTagger* junkTagger;
    PresetTagger* faveTagger;

private:
    static MoveFunction s_moveFile;
    ModulePresetList(const ModulePresetList&) = delete;
    ModulePresetList& operator=(const ModulePresetList&) = delete;
};
