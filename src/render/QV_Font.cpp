/*
 * Loads the TrueType fonts of a font folder into lists that several editors share. acquireFontList
 * looks a folder up in a process-wide registry, keyed by the path QV_Directory gives for it. It
 * then either counts one more user or loads the folder: scanFontFolder chains a QV_Font for each
 * usable ".ttf" file, and loadFontList re-links that chain in name order. releaseFontList counts
 * down and frees the list with its fonts at zero, while a second registry of live fonts lets
 * holders check a font pointer.
 */
#include "render/QV_Font.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "core/QV_STD.h"
#include "files/QV_Directory.h"
#include "files/QV_FileObject.h"

namespace {

// Open lists, one per font folder; GUI thread only.
std::vector<QV_FontList*>& fontLists()
{
    static std::vector<QV_FontList*> lists;
    return lists;
}

std::string toUtf8(const QV_String& text)
{
    if (!text.isValid()) return std::string();
    // Sized at three bytes per character plus one for the terminator.
    std::vector<char> buffer(static_cast<size_t>(text.length()) * 3 + 1);
    text.toMultiByte(buffer.data(), static_cast<int32_t>(buffer.size()));
    return std::string(buffer.data());
}

// A font for one file entry, or null (the entry is then the caller's to
// delete) when it is no ".ttf" file or its name or path does not fit.
QV_Font* makeFont(QV_FileObject* entry)
{
    const QV_String& path = entry->getPathRef();
    QV_String extension;
    if (!path.getExtension(extension) || !extension.equalsIgnoreCase(QV_String("ttf"))) return nullptr;
    QV_String base;
    if (!path.getBaseName(base)) return nullptr;
    const std::string baseText = toUtf8(base);
    // Only the part after the last '/' or '\\' becomes the font name.
    const size_t cut = baseText.find_last_of("/\\");
    const std::string fontName = cut == std::string::npos ? baseText : baseText.substr(cut + 1);
    if (fontName.empty() || fontName.size() >= static_cast<size_t>(k_guiNameSize)) {
        QV_STD::debugPrint("font file skipped, its name does not fit %d characters: %s", k_guiNameSize - 1,
                           toUtf8(path).c_str());
        return nullptr;
    }
    // The path must leave room for its terminator in the buffer that getFontPath fills.
    if (entry->nativePath().size() >= static_cast<size_t>(QV_Font::k_pathBufferSize)) {
        QV_STD::debugPrint("font file skipped, its path is longer than %d bytes: %s", QV_Font::k_pathBufferSize - 1,
                           toUtf8(path).c_str());
        return nullptr;
    }
    return new QV_Font(fontName.c_str(), entry);
}

bool nameBefore(const QV_Font* a, const QV_Font* b)
{
    const int byCase = strcasecmp(a->getName(), b->getName());
    // Names equal but for case fall back to byte order, so the order is fixed: "Arial" comes
    // before "arial" since 'A' is 65 and 'a' 97.
    return byCase != 0 ? byCase < 0 : std::strcmp(a->getName(), b->getName()) < 0;
}

// Every QV_Font alive; GUI thread only.
std::unordered_set<const QV_Font*>& liveFonts()
{
    static std::unordered_set<const QV_Font*> fonts;
    return fonts;
}

QV_String folderKey(const QV_String& folder)
{
    // acquireFontList and loadFontList both key through here, so a lookup compares the same form
    // of the path that a list stores.
    QV_Directory directory(folder); // a folder's path ends in '\\'
    return directory.getPathRef();
}

} // namespace

QV_Font::QV_Font(const char* fontName, QV_FileObject* fontFile)
    : QV_GuiObject(nullptr), file(fontFile), pathBuffer(nullptr)
{
    setName(fontName);
    // Registered so isLive can answer; the destructor removes it before freeing anything.
    liveFonts().insert(this);
}

QV_Font::~QV_Font()
{
    liveFonts().erase(this);
    delete file;
    delete[] pathBuffer;
}

bool QV_Font::isLive(const QV_Font* font) { return font && liveFonts().count(font) != 0; }

const char* QV_Font::getFontPath()
{
    if (!pathBuffer) {
        // Zero-filled, so a font without a file answers "".
        pathBuffer = new char[k_pathBufferSize]();
        if (file) QV_STD::copyText(pathBuffer, k_pathBufferSize, file->nativePath().c_str());
    }
    return pathBuffer;
}

void scanFontFolder(QV_FileObject* folder, int32_t depth, int32_t maxDepth, QV_Font** head)
{
    if (!folder || !head) return;
    QV_DirectoryIterator entries(folder, nullptr);
    while (QV_FileObject* entry = entries.next()) {
        // Below the depth limit a folder is scanned and then deleted; at the limit its entry goes
        // to makeFont like a file. Every entry is either deleted here or owned by the new font.
        if (entry->getType() == QV_FileObject::kTypeDirectory && depth < maxDepth) {
            scanFontFolder(entry, depth + 1, maxDepth, head);
            delete entry;
            continue;
        }
        QV_Font* font = makeFont(entry);
        if (!font) {
            delete entry;
            continue;
        }
        if (*head)
            (*head)->addSibling(font);
        else
            *head = font;
    }
}

QV_FontList* loadFontList(const QV_String& folder)
{
    auto* list = new QV_FontList{toUtf8(folderKey(folder)), nullptr, 0};
    // No folder is no fonts (not the file system's root).
    if (!folder.isValid() || folder.length() == 0) return list;
    QV_Directory directory(folder);
    QV_Font* head = nullptr;
    // Scans the folder and up to eight levels below; the chain comes back in scan order.
    scanFontFolder(&directory, 0, 8, &head);
    // The "Font" menu lists the fonts in this order.
    std::vector<QV_Font*> fonts;
    for (QV_Tree* node = head; node; node = node->nextSibling) fonts.push_back(static_cast<QV_Font*>(node));
    // stable_sort keeps scan order among identical names.
    std::stable_sort(fonts.begin(), fonts.end(), nameBefore);
    for (size_t i = 0; i < fonts.size(); ++i) {
        // The sibling links are rewritten from the sorted vector, so the chain follows sort order.
        fonts[i]->prevSibling = i > 0 ? fonts[i - 1] : nullptr;
        fonts[i]->nextSibling = i + 1 < fonts.size() ? fonts[i + 1] : nullptr;
    }
    list->head = fonts.empty() ? nullptr : fonts.front();
    return list;
}

QV_FontList* acquireFontList(const QV_String& folder)
{
    const std::string key = toUtf8(folderKey(folder));
    for (QV_FontList* list : fontLists())
        if (list->folder == key) {
            ++list->users;
            return list;
        }
    QV_FontList* list = loadFontList(folder);
    // loadFontList makes lists with no users; the caller counts as the first.
    list->users = 1;
    fontLists().push_back(list);
    return list;
}

void releaseFontList(QV_FontList* list)
{
    if (!list) return;
    auto& lists = fontLists();
    // The count drops first; only the last user removes the list from the registry and frees it.
    if (--list->users > 0) return;
    lists.erase(std::remove(lists.begin(), lists.end(), list), lists.end());
    delete list->head; // a font owns the fonts after it
    delete list;
}

int32_t getFontListCount() { return static_cast<int32_t>(fontLists().size()); }
