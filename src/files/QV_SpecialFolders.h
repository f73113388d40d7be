// The per-maker folder tree (presets, support files, data, tuning files,
// controller maps), the alternate data folder beside the plug-in file, and
// link ("shortcut") resolution.
#pragma once

#include "files/QV_Directory.h"

#include <cstddef>

// The maker folder that the system's callers pass.
#define QV_MAKER_FOLDER "tessik"
// The alternate data folder's name beside the plug-in file (a folder or a
// link to one).
#define QV_ALT_DATA_FOLDER "Vellumcrest.data"

// The folder beside the effect-format files that holds the data shipped with
// them (inside a component bundle the data lives in Contents/Resources).
#define QV_SHIPPED_RESOURCES_FOLDER "Vellumcrest.resources"

// Set by getAltDirString when the alternate folder is in use.
extern bool QV_UseAlternateDir;

// Looks for the alternate data folder again and returns the one found last
// (framework form with trailing '\\'; empty when none was ever found).
QV_String getAltDirString();
// Forgets the alternate folder found and its cached copy (tests).
void resetAlternateDirState();

// Sets the target's path to a system folder (QV_OsFiles folder ids: 5
// documents, 16 desktop, 38 program files, 46 shared documents), creating it.
QV_FileErr getShellFolder(QV_FileObject& target, int32_t folderId);
// The alternate folder when in use, else program files.
QV_FileErr getApplicationFolder(QV_FileObject& target);
// The application folder, and without the alternate folder maker \ product
// below it (created when missing).
QV_FileErr getProductFolder(QV_Directory& target, const QV_String& makerFolder, const QV_String& productFolder);
// The folder of that kind (1 Data, 2 Presets, 3 Modules, 4 MetaAssignment,
// 5 Tunefiles, 6 CCMaps, 7 documents, 8 and 12 Support, 9 VST, 11 desktop),
// creating missing folders. 0 or the first error (the target then keeps the
// part built so far). Other kinds leave the target unchanged.
QV_FileErr getSpecialFolder(int32_t kind, int32_t userFlag, QV_Directory& target, const QV_String& makerFolder,
                            const QV_String& productFolder);

// The Data folder that was installed with the plug-in file (the built-in
// skins: Scripts, Images): Contents/Resources/Data of the bundle when the file
// sits in a component bundle's Contents/x86_64-linux, else
// Vellumcrest.resources/Data beside the file. Only a folder that holds
// Scripts counts; false (target unchanged) when there is none, and the
// per-user Data folder serves instead.
bool getShippedDataFolder(QV_Directory& target);

// Resolves the link named in path (8-bit, either separator) in place: true
// and the target (framework form) in path when it resolves. capacity is the
// buffer's size; a target that does not fit fails.
bool resolveShortcutPath(char* path, size_t capacity = 260);

extern "C" {
// The link's target as a native 8-bit path (a per-thread buffer of 260
// bytes, valid until the thread's next call), or "" when it does not resolve.
__attribute__((visibility("default"))) const char* resolveShortcut(const char16_t* path);
}
