/*
 * Builds and walks the preset browser's folder list. The constructor fills each folder's name and
 * path, makes the path end in a separator and points relativePath at its last folderDepth
 * components. scanSubfolders appends each subdirectory and then recurses into it, which gives the
 * depth-first order that findByPath and countVisible depend on. scanPresets rebuilds one folder's
 * item chain, and the destructor frees this folder and every folder after it.
 */
#include "params/PresetFolder.h"

#include "core/QV_STD.h"
#include "params/PresetListItem.h"

#include <cstring>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

void toField(const QV_String& text, char* target, size_t capacity)
{
    // Clearing first means an invalid string leaves an empty field rather than stale bytes.
    target[0] = 0;
    if (text.isValid())
        QV_Utf8::toAnsi(text.getWideString(), QV_Utf8::wideLength(text.getWideString()), target, capacity);
}

} // namespace

// A negative depth is clamped to 0, and any folder below the root starts collapsed.
PresetFolder::PresetFolder(QV_FileObject* dir, int32_t depth, const char* givenName)
    : directory(dir), relativePath(nullptr), folderDepth(static_cast<uint8_t>(depth < 0 ? 0 : depth)),
      collapsed(depth > 0 ? 1 : 0), items(nullptr), next(nullptr), previous(nullptr)
{
    name[0] = 0;
    path[0] = 0;
    if (givenName) {
        QV_STD::copyText(name, sizeof(name), givenName);
    } else if (directory) {
        QV_String fileName;
        directory->getName(fileName);
        toField(fileName, name, sizeof(name));
    }
    if (directory) toField(directory->getPathRef(), path, sizeof(path));

    size_t len = std::strlen(path);
    if (len == 0 || !isSeparator(path[len - 1])) {
        // When the path is full (length 511 or more), the separator is written at index 510 and
        // the terminator at 511, which keeps both inside the 512-byte field.
        if (len >= sizeof(path) - 1) {
            // No room for the separator: give up the last character. The
            // folder then keys no real tag entries, which is harmless.
            QV_STD::debugPrint("PresetFolder: path too long, cut: %s", path);
            len = sizeof(path) - 2;
        }
        path[len] = '\\';
        path[len + 1] = 0;
        ++len;
    }

    // Back from the final separator over folderDepth components.
    int32_t p = static_cast<int32_t>(len) - 1;
    // Example: "C:\P\Bass\" at depth 1 starts at the final separator (index 9), steps to 8 and
    // then back to the separator at index 4, so relativePath is "\Bass\". At depth 0 the loop does
    // not run and relativePath is "\".
    for (int32_t level = 0; level < folderDepth && p > 0; ++level) {
        --p;
        while (p > 0 && !isSeparator(path[p])) --p;
    }
    relativePath = path + p;
}

PresetFolder::~PresetFolder()
{
    delete items;
    delete directory;
    // Each following folder is unlinked before it is deleted, so its destructor finds next null
    // and the list is freed in a loop instead of nested destructor calls.
    PresetFolder* rest = next;
    next = nullptr;
    while (rest) {
        PresetFolder* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

void PresetFolder::append(PresetFolder* folder)
{
    if (!folder) return;
    PresetFolder* last = this;
    while (last->next) last = last->next;
    last->next = folder;
    folder->previous = last;
}

PresetFolder* PresetFolder::findByName(const char* wanted)
{
    if (!wanted) return nullptr;
    for (PresetFolder* f = this; f; f = f->next)
        if (std::strcmp(f->name, wanted) == 0) return f;
    return nullptr;
}

PresetFolder* PresetFolder::findByPath(const char* wanted)
{
    if (!wanted) return nullptr;
    char text[257];
    QV_STD::copyText(text, sizeof(text), wanted);

    PresetFolder* position = this;
    int32_t level = 0;
    const char* component = text;
    while (true) {
        const char* end = std::strchr(component, '/');
        const size_t length = end ? static_cast<size_t>(end - component) : std::strlen(component);
        // An empty component, from a leading, doubled or trailing '/', matches nothing.
        if (length == 0) return nullptr;

        PresetFolder* found = nullptr;
        for (PresetFolder* f = position; f; f = f->next) {
            // In depth-first order, reaching a shallower folder means the current parent's
            // sub-tree has ended, so the name cannot be found further on.
            if (f->folderDepth < level) return nullptr;
            if (f->folderDepth == level && std::strlen(f->name) == length &&
                std::strncmp(f->name, component, length) == 0) {
                found = f;
                break;
            }
        }
        if (!found) return nullptr;
        if (!end) return found;
        position = found->next;
        component = end + 1;
        ++level;
    }
}

void PresetFolder::scanSubfolders(QV_FileObject* dir, PresetFolder* list, int32_t depth)
{
    if (!dir) return;
    if (!list) list = this;
    QV_DirectoryIterator iterator(dir, nullptr);
    while (QV_FileObject* entry = iterator.next()) {
        // Kept directories pass to the new folder, which owns them. Plain files and directories at
        // kMaxDepth or deeper are deleted here.
        if (entry->getType() == QV_FileObject::kTypeDirectory && depth < kMaxDepth) {
            PresetFolder* folder = new PresetFolder(entry, depth, nullptr);
            list->append(folder);
            scanSubfolders(folder->directory, list, depth + 1);
        } else {
            delete entry;
        }
    }
}

void PresetFolder::scanPresets(int32_t selector)
{
    // The old items are freed first, so a folder with no directory ends with an empty list.
    delete items;
    items = nullptr;
    if (!directory) return;
    QV_DirectoryIterator iterator(directory, GetFilterFunc(selector));
    PresetListItem* last = nullptr;
    while (QV_FileObject* entry = iterator.next()) {
        PresetListItem* item = new PresetListItem(entry, this);
        if (last)
            last->setNext(item);
        else
            items = item;
        last = item;
    }
}

void PresetFolder::dump()
{
    for (PresetFolder* f = this; f; f = f->next)
        QV_STD::debugPrint("%d - %s", static_cast<int32_t>(f->folderDepth), f->name);
}

void PresetFolder::setCollapsed(bool value) { collapsed = value ? 1 : 0; }

bool PresetFolder::isCollapsed() { return collapsed != 0; }

uint32_t PresetFolder::countVisible(PresetFolder* head, bool all)
{
    uint32_t n = 0;
    PresetFolder* f = head;
    while (f) {
        ++n;
        // Example: A(depth 0, collapsed), B(1), C(1), D(0) counts A and D, giving 2. With all set,
        // it counts 4.
        if (!all && f->collapsed) {
            const uint8_t depth = f->folderDepth;
            f = f->next;
            while (f && f->folderDepth > depth) f = f->next;
        } else {
            f = f->next;
        }
    }
    return n;
}

PresetFolder* PresetFolder::getPrevious(PresetFolder* head, PresetFolder* folder)
{
    if (!folder || folder == head) return nullptr;
    return folder->previous;
}

PresetFolder* PresetFolder::getLast(PresetFolder* head)
{
    PresetFolder* f = head;
    while (f && f->next) f = f->next;
    return f;
}
