// The editor's fonts: one QV_Font per TrueType file of a font folder, and the
// font lists that the text controls share.
//
// A font list belongs to one font folder; every editor whose font folder it
// is shares it (acquireFontList), and the last one to let it go deletes it
// (releaseFontList). Lists are process-wide state of the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/QV_String.h"
#include "render/QV_GuiObject.h"

class QV_FileObject;

class QV_Font : public QV_GuiObject
{
public:
    // Takes ownership of the file.
    QV_Font(const char* fontName, QV_FileObject* fontFile);
    ~QV_Font() override;

    QV_FileObject* getFile() const { return file; }
    // The file's path as the operating system names it, written into the
    // path buffer on first use; "" without a file.
    const char* getFontPath();
    bool hasPathBuffer() const { return pathBuffer != nullptr; }
    // Whether the font still exists: a drawing context may hold a font of a
    // list that the last control using it has deleted since (GUI thread).
    static bool isLive(const QV_Font* font);

    // Names are 32-character fields; paths fit the 512-byte buffer. Files
    // whose base name or path is longer are not taken into a list.
    static constexpr int32_t k_pathBufferSize = 512;

    QV_FileObject* file;
    char* pathBuffer;
};

struct QV_FontList
{
    std::string folder; // the folder's path, the key of the list
    QV_Font* head;      // the first font; the others are its siblings
    int32_t users;
};

// A new list (no users) of the ".ttf" files (extension in any case) found in
// the folder and up to eight levels of folders below it, sorted by name.
QV_FontList* loadFontList(const QV_String& folder);
// Appends the fonts of one folder to the chain that starts at *head; folders
// are entered while depth < maxDepth.
void scanFontFolder(QV_FileObject* folder, int32_t depth, int32_t maxDepth, QV_Font** head);
// The list of the folder, loaded when no editor holds it yet; one user more.
QV_FontList* acquireFontList(const QV_String& folder);
// One user less; the last one deletes the list and its fonts.
void releaseFontList(QV_FontList* list);
// The number of lists alive (tests).
int32_t getFontListCount();
