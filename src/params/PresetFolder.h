// The browser's preset folder tree, kept as one flat doubly linked list in
// depth-first order: every folder is followed by its whole sub-tree before
// its next sibling.
#pragma once

#include "files/QV_Directory.h"

#include <cstdint>

class PresetListItem;

class PresetFolder
{
public:
    // Folders this deep or deeper are not listed by scanSubfolders.
    static constexpr int32_t kMaxDepth = 8;

    // Takes ownership of directory. name null: the folder's own file name.
    PresetFolder(QV_FileObject* directory, int32_t depth, const char* name);
    // Deletes every folder after this one, and the items of each.
    virtual ~PresetFolder();

    // Appends folder at the end of the list.
    virtual void append(PresetFolder* folder);
    // The first folder from this one on whose name equals name exactly.
    virtual PresetFolder* findByName(const char* name);
    // A '/'-separated path of folder names from the root ("Local/Bass/Soft").
    virtual PresetFolder* findByPath(const char* path);
    // Adds the folders below directory (depth `depth` for its children) to
    // list, or to this folder's list when list is null.
    virtual void scanSubfolders(QV_FileObject* directory, PresetFolder* list, int32_t depth);
    // Lists the folder's files anew through GetFilterFunc(selector).
    virtual void scanPresets(int32_t selector);
    // "%d - %s" (depth, name) for this folder and every following one.
    virtual void dump();
    virtual void setCollapsed(bool value);
    virtual bool isCollapsed();

    // All folders with all; otherwise the sub-trees of collapsed folders
    // are left out.
    static uint32_t countVisible(PresetFolder* head, bool all);
    static PresetFolder* getPrevious(PresetFolder* head, PresetFolder* folder);
    static PresetFolder* getLast(PresetFolder* head);

    QV_FileObject* directory;
    char name[64];
    char path[512];           // always ends in a separator
    const char* relativePath; // tail of path: "\\" for the root, "\\Bass\\" one level down
    uint8_t folderDepth;
    uint8_t collapsed;
    PresetListItem* items;
    PresetFolder* next;
    PresetFolder* previous;

private:
    PresetFolder(const PresetFolder&) = delete;
    PresetFolder& operator=(const PresetFolder&) = delete;
};
