// The preset half of the editor interface: the per-module preset lists and
// their folder trees, next and previous preset, loading preset files into the
// engine, saving presets with backups, the ".fxp" program record, the patch
// export and the bounds-checked reading of ".fxp" and ".vstpreset" files.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "core/QV_TuneFile.h"
#include "engine/QV_AudioMan.h"
#include "files/QV_SpecialFolders.h"
#include "params/ModulePresetList.h"
#include "params/PresetFolder.h"
#include "params/PresetListItem.h"
#include "params/QV_PresetOrigin.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_ShellOpen.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_BaseModalMessageBox.h"
#include "view/QV_View_Interface.h"

namespace {

// Lists, steps through, loads and saves the presets of each module of the editor, and reads and
// writes the binary preset records that carry the engine's state. Each ModulePresetList in the
// presetLists chain holds a folder tree (presetFolders), the open folder (currentFolder), that
// folder's sorted items (presetList) and the shown name and extension (displayText, hostText);
// setCurrentPresetFolder always rebuilds the item list, so item pointers die with each folder
// change or rescan. Loading goes file to bytes to a bounds-checked state range to setStateInfo,
// then names the preset, stores the view state and broadcasts. Saving goes the other way: content
// first, then replaceFile, rescan and host notice. Work on the lists runs under the recursive
// presetLock; 60 is the .fxp header size.
constexpr int32_t k_fxpHeaderSize = 60;

// Writes v most significant byte first: 0x01020304 becomes the bytes 01 02 03 04 at p[0..3].
void putBigEndian(char* p, uint32_t v)
{
    p[0] = static_cast<char>((v >> 24) & 0xFF);
    p[1] = static_cast<char>((v >> 16) & 0xFF);
    p[2] = static_cast<char>((v >> 8) & 0xFF);
    p[3] = static_cast<char>(v & 0xFF);
}

// Inverse of putBigEndian: the bytes 01 02 03 04 read back as 0x01020304.
uint32_t getBigEndian(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Builds the value from p[7] down to p[0], so p[0] ends as the lowest byte; bytes 10 00 00 00 00
// 00 00 00 read as 16.
int64_t getLittle64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

// Little-endian 32-bit read, as getLittle64 but for four bytes; bytes FF FF FF FF give -1.
int32_t getLittle32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

} // namespace

// Builds a 60-byte big-endian header ("CcnK", byte count after byte 8, "FPCh", 1, the edition
// code, 1, the parameter count, a 28-byte name field, the state length) followed by the engine's
// state. The block comes from QV_MALLOC and the caller releases it with QV_FREE, as savePreset
// does; *size is 0 whenever nullptr is returned.
char* QV_View_Interface::makeFxpPreset(QV_File*, int32_t* size)
{
    if (size) *size = 0;
    QV_AudioMan* engine = getAudioMan();
    if (!engine) return nullptr;
    int32_t length = 0;
    const char* state = engine->getStateInfo(&length, 1, nullptr);
    // The upper limit keeps length + 60 from overflowing int32_t in the header fields and in
    // *size.
    if (!state || length <= 0 || length > INT32_MAX - k_fxpHeaderSize) return nullptr;

    char* record = static_cast<char*>(QV_MALLOC(static_cast<size_t>(length) + k_fxpHeaderSize, 1));
    std::memset(record, 0, k_fxpHeaderSize);
    std::memcpy(record + 0, "CcnK", 4);
    // The count excludes the first eight bytes (tag and count): a 100-byte state gives 100 + 60 -
    // 8 = 152.
    putBigEndian(record + 4, static_cast<uint32_t>(length + k_fxpHeaderSize - 8));
    std::memcpy(record + 8, "FPCh", 4);
    putBigEndian(record + 12, 1);
    putBigEndian(record + 16, static_cast<uint32_t>(engine->getEditionCode()));
    putBigEndian(record + 20, 1);
    putBigEndian(record + 24, static_cast<uint32_t>(getNumParameters(true)));
    const char* name = getCurrentPresetName(nullptr);
    if (!name || !*name) name = "init";
    // At most 27 name bytes land in bytes 28..54 over the zeroed header, so the name field is
    // always zero-terminated and shorter names are zero-padded.
    std::memcpy(record + 28, name, strnlen(name, 27)); // byte 55 stays 0
    putBigEndian(record + 56, static_cast<uint32_t>(length));
    std::memcpy(record + k_fxpHeaderSize, state, static_cast<size_t>(length));
    if (size) *size = length + k_fxpHeaderSize;
    return record;
}

// Finds where the engine state lies inside an .fxp: after the 60-byte header, up to the end of the
// file or the length stored at byte 56, whichever is shorter. Writes offset and length only on
// success.
bool QV_View_Interface::fxpStateRange(const uint8_t* data, int64_t size, int64_t* offset, int64_t* length)
{
    if (!data || size < k_fxpHeaderSize) {
        QV_STD::debugPrint("preset file refused: an .fxp of %d bytes is shorter than its header",
                           static_cast<int32_t>(size));
        return false;
    }
    if (size > k_maxPresetFileSize) {
        QV_STD::debugPrint("preset file refused: larger than %d bytes", static_cast<int32_t>(k_maxPresetFileSize));
        return false;
    }
    // Another file named .fxp is refused rather than read as a state: its
    // bytes would replace the current sound with whatever the state reader
    // makes of them.
    if (std::memcmp(data, "CcnK", 4) != 0) {
        QV_STD::debugPrint("preset file refused: not an .fxp program");
        return false;
    }
    *offset = k_fxpHeaderSize;
    *length = size - k_fxpHeaderSize;
    // The program's chunk ends where its size says (bytes after it are not
    // state); a size beyond the file is not trusted.
    const int64_t declared = getBigEndian(data + 56);
    // Example: a 200-byte file leaves 140 bytes; a declared 100 gives length 100, a declared 500
    // keeps 140.
    if (declared < *length) *length = declared;
    return true;
}

// Finds the component state in a .vstpreset: a 48-byte header whose bytes 40..47 hold the
// little-endian offset of a "List" chunk, then count entries of 20 bytes (4-byte id, 8-byte
// offset, 8-byte size). The first "Comp" entry that lies inside the file gives the range; outputs
// are written only on success.
bool QV_View_Interface::vstPresetStateRange(const uint8_t* data, int64_t size, int64_t* offset, int64_t* length)
{
    constexpr int64_t k_header = 48;
    if (!data || size < k_header || std::memcmp(data, "VST3", 4) != 0) {
        QV_STD::debugPrint("preset file refused: not a .vstpreset");
        return false;
    }
    if (size > k_maxPresetFileSize) {
        QV_STD::debugPrint("preset file refused: larger than %d bytes", static_cast<int32_t>(k_maxPresetFileSize));
        return false;
    }
    const int64_t list = getLittle64(data + 40);
    // The list needs room for its "List" tag and 4-byte count, hence size - 8; comparing before
    // adding keeps a huge offset from wrapping.
    if (list < k_header || list > size - 8 || std::memcmp(data + list, "List", 4) != 0) {
        QV_STD::debugPrint("preset file refused: the .vstpreset chunk list lies outside the file");
        return false;
    }
    const int32_t count = getLittle32(data + list + 4);
    // A negative count runs no pass, and a count larger than the file holds stops at the bounds
    // check below rather than reading past the end.
    for (int32_t i = 0; i < count; ++i) {
        // Example: a list at 1000 puts entry 0 at 1008 and entry 1 at 1028.
        const int64_t entry = list + 8 + int64_t(i) * 20;
        if (entry < 0 || entry > size - 20) break;
        if (std::memcmp(data + entry, "Comp", 4) != 0) continue;
        const int64_t at = getLittle64(data + entry + 4);
        const int64_t bytes = getLittle64(data + entry + 12);
        // bytes is compared with size - at, not at + bytes with size, so two large values cannot
        // overflow past the check.
        if (at < 0 || bytes < 0 || at > size || bytes > size - at) break;
        // A chunk that starts with "VstW" skips 176 bytes before the state, any other only 4; a
        // chunk shorter than its skip ends the search.
        const int64_t skip = (bytes >= 4 && std::memcmp(data + at, "VstW", 4) == 0) ? 176 : 4;
        if (bytes < skip) break;
        *offset = at + skip;
        *length = bytes - skip;
        return true;
    }
    QV_STD::debugPrint("preset file refused: the .vstpreset component chunk lies outside the file");
    return false;
}

// ===========================================================================
// Preset lists, folders and items
// ===========================================================================

namespace {

// Messages of the preset browser: a preset was loaded or saved (58), the
// open folder changed (59), next/previous asks whether junk counts (95).
constexpr int32_t k_msgPresetStep = 95;

// List kinds held in ModulePresetList::listKind: main list, module list and tuning list.
constexpr int32_t k_kindMain = 0;
constexpr int32_t k_kindModule = 2;
constexpr int32_t k_kindTuning = 4;
// The value of saveOption that makes savePreset write a ".repatch" export.
constexpr int32_t k_saveOptionPatch = 45;
// Longest preset name kept, so name buffers take 127 bytes with the terminating zero.
constexpr size_t k_maxNameLength = 126;
// Longest extension kept in hostText, plus its zero.
constexpr size_t k_maxExtensionLength = 62;
constexpr size_t k_maxFolderPathText = 255;

// Characters no preset or folder name may hold: they would leave the folder,
// or cannot stand in a file name on some systems. Returns how many became '_'.
int32_t sanitizeName(char* name)
{
    // Slashes and backslashes are among these, so a sanitized name never names a subfolder.
    static const char* const k_forbidden = "?\"*/\\':<>|";
    int32_t changed = 0;
    for (char* c = name; *c; ++c)
        if (std::strchr(k_forbidden, *c)) {
            *c = '_';
            ++changed;
        }
    return changed;
}

// A null module name counts as the main list, as it does in getModulePresetList.
bool isMainModule(const char* moduleName) { return !moduleName || std::strcmp(moduleName, "Presets") == 0; }

// The folder's path below the root ("Bass/Soft"), the root's own name for
// the root; a component is added only while the text stays below 255.
std::string folderPathText(PresetFolder* root, PresetFolder* folder)
{
    if (!folder) return std::string();
    if (folder == root || folder->folderDepth == 0) return folder->name;
    std::vector<const char*> names{folder->name};
    int32_t depth = folder->folderDepth;
    // Folders form one flat chain in tree order, each with its depth; walking back, the first
    // folder one level shallower is the parent. Example: Local(0), Bass(1), Soft(2): from Soft the
    // walk finds Bass and stops at depth 1, so the text is "Bass/Soft" without the root's name.
    for (PresetFolder* f = folder->previous; f && depth > 1; f = f->previous)
        if (f->folderDepth == depth - 1) {
            names.push_back(f->name);
            depth = f->folderDepth;
        }
    std::string text;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const size_t add = std::strlen(*it) + (text.empty() ? 0 : 1);
        // A component that would bring the text to 255 characters or more ends the text there.
        if (text.size() + add >= k_maxFolderPathText) break;
        if (!text.empty()) text += '/';
        text += *it;
    }
    return text;
}

// Compares the path text of each folder in turn and returns the first match; a null root or empty
// text finds nothing.
PresetFolder* findFolderByPathText(PresetFolder* root, const std::string& text)
{
    if (!root || text.empty()) return nullptr;
    for (PresetFolder* f = root; f; f = f->next)
        if (folderPathText(root, f) == text) return f;
    return nullptr;
}

// Case-insensitive order of the preset names, then byte order.
bool itemBefore(const PresetListItem* a, const PresetListItem* b)
{
    // Example: "bass" and "Bass" tie without case, then byte order puts "Bass" ('B' is 66) before
    // "bass" ('b' is 98); equal names fall back to the extension, "fxp" before "h2p".
    const int c = strcasecmp(a->name, b->name);
    if (c != 0) return c < 0;
    const int n = std::strcmp(a->name, b->name);
    return n != 0 ? n < 0 : std::strcmp(a->extension, b->extension) < 0;
}

// Whether the file is a preset that another edition saved, by its head.
bool isOtherEditionsFile(QV_AudioMan* engine, const std::string& path, char* product = nullptr)
{
    std::vector<char> head;
    // A file whose head cannot be read is treated as not from another edition.
    if (!engine || !QV_PresetOrigin::readHead(path, head)) return false;
    return engine->isOtherEditionsPreset(head.data(), static_cast<int64_t>(head.size()), product);
}

// The text of a text parameter, cut to what its block holds.
void setTextParameter(QV_View_Interface* editorInterface, params_Info* record, const std::string& text)
{
    // maxValue is taken as the block size when it is at least 1; the copy leaves the last byte
    // zero. Example: maxValue 8 and "Bass/Soft" store "Bass/So".
    const size_t capacity = record->maxValue >= 1 ? static_cast<size_t>(record->maxValue) : text.size() + 1;
    std::vector<char> block(std::max(capacity, size_t(1)), 0);
    std::memcpy(block.data(), text.data(), std::min(text.size(), block.size() - 1));
    editorInterface->setParameterFromView(record->ParamID, block.data());
}

// A text parameter's current text (empty when it has none).
std::string textParameter(QV_View_Interface* editorInterface, params_Info* record)
{
    const char* value = static_cast<const char*>(editorInterface->getParameterValue(record->ParamID));
    if (!value) return std::string();
    // Without a positive maxValue, at most 256 characters are read.
    const size_t capacity = record->maxValue >= 1 ? static_cast<size_t>(record->maxValue) : 256;
    return std::string(value, strnlen(value, capacity));
}

// Sends the message from the root pane with the module name as its data; without a view manager or
// root pane nothing is sent.
void broadcastFromRoot(QV_ViewMan* viewMan, int32_t message, const char* moduleName)
{
    if (!viewMan) return;
    if (QV_ViewControl* root = viewMan->getRootPane()) root->sendMessage(0, message, 0, const_cast<char*>(moduleName));
}

} // namespace

// Turns a module path into the key of its preset list, in a static buffer that the next call
// overwrites, so callers copy it. The part before a slash is kept unless the slash is the last
// character, trailing characters below 'A' (digits, spaces, slashes) are dropped while more than
// three remain, and both envelope names share "Envelope". Example: "Osc 1/Bass" gives "Osc 1",
// then "Osc ", then "Osc".
const char* presetFolderNameOfModule(const char* moduleName)
{
    static char buffer[64];
    if (!moduleName) return nullptr;
    QV_STD::copyText(buffer, sizeof(buffer), moduleName);
    int32_t length = static_cast<int32_t>(std::strlen(buffer));
    if (char* slash = std::strchr(buffer, '/'); slash && slash - buffer < length - 1) {
        *slash = 0;
        length = static_cast<int32_t>(slash - buffer);
    }
    // Read as signed, bytes of 128 and above count as below 'A'.
    while (length - 1 > 2 && static_cast<signed char>(buffer[length - 1]) < 'A') buffer[--length] = 0;
    if (std::strcmp(buffer, "Amp Envelope") == 0 || std::strcmp(buffer, "Mod Envelope") == 0)
        QV_STD::copyText(buffer, sizeof(buffer), "Envelope");
    return buffer;
}

// Creates the list for a module once, keyed by its folder name cut to 31 characters, scans its
// folders and opens a folder: for the main list the one stored in the PFold parameter, otherwise
// or when that is not found, the root.
void QV_View_Interface::addModulePresetList(const char* moduleName, int32_t kind)
{
    char name[32];
    QV_STD::copyText(name, sizeof(name), presetFolderNameOfModule(moduleName));
    if (ModulePresetList::find(presetLists, name)) return;

    QV_PluginInfo info{};
    if (viewMan)
        info = viewMan->getPluginInfo();
    else
        getPluginInfo(&info);
    ModulePresetList* list = new ModulePresetList(info.pluginName, name, kind);
    if (presetLists)
        presetLists->append(list);
    else
        presetLists = list;

    // The module name maps back to the same key through presetFolderNameOfModule, so the scan
    // fills the list just appended.
    scanPresetFolders(moduleName);
    if (!list->presetFolders) {
        QV_STD::debugPrint("Can't access any Patch Location for '%s'", name);
        return;
    }
    if (kind == k_kindMain) {
        if (params_Info* folderParameter = findParameter("PCore", "PFold")) {
            const std::string path = textParameter(this, folderParameter);
            // A stored path of one character or none is not looked up.
            if (path.size() > 1)
                if (PresetFolder* folder = findFolderByPathText(list->presetFolders, path))
                    setCurrentPresetFolder(folder, moduleName);
        }
    }
    // Only when no folder became current; a failed scan returned above.
    if (!list->currentFolder) setCurrentPresetFolder(list->presetFolders, moduleName);
}

// Makes or reuses the tuning list of the parameter's module and returns its key, or "not
// applicable" when there is no module or no folder; the folders are rescanned on each call.
const char* QV_View_Interface::addTuningPresetList(params_Info* tuningParameter)
{
    if (!tuningParameter) return "not applicable";
    QV_ModuleEntry* module = getModuleInfo(tuningParameter->moduleID);
    if (!module) return "not applicable";
    // longName may fill its array without a terminating zero, so it is copied into a buffer one
    // byte larger and ended there.
    char longName[sizeof(module->longName) + 1];
    std::memcpy(longName, module->longName, sizeof(module->longName));
    longName[sizeof(module->longName)] = 0;
    char listName[64];
    QV_STD::Snprintf(listName, sizeof(listName), "%s Tuning", longName);
    // The list's key is what every later look-up of this name finds.
    char key[32];
    QV_STD::copyText(key, sizeof(key), presetFolderNameOfModule(listName));

    ModulePresetList* list = ModulePresetList::find(presetLists, key);
    if (!list) {
        QV_PluginInfo info{};
        if (viewMan)
            info = viewMan->getPluginInfo();
        else
            getPluginInfo(&info);
        list = new ModulePresetList(info.pluginName, key, k_kindTuning);
        if (presetLists)
            presetLists->append(list);
        else
            presetLists = list;
    }
    scanPresetFolders(key);
    if (!list->presetFolders) return "not applicable";
    // Stored one above the ParamID so 0 means no owner; loadPresetFile subtracts the 1 again.
    list->ownerNumber = tuningParameter->ParamID + 1;
    return list->moduleName;
}

// Clears the selection first so a failed look-up leaves none. The module is found by the full
// name, but the name kept is the part before any slash, in a static buffer that selectedModuleName
// keeps pointing to until the next call.
void QV_View_Interface::selectModule(const char* name)
{
    static char cut[64];
    selectedModule = -1;
    selectedModuleName = nullptr;
    if (!name) return;
    QV_STD::copyText(cut, sizeof(cut), name);
    if (char* slash = std::strchr(cut, '/')) *slash = 0;
    QV_ModuleEntry* module = findModuleByPath(name);
    if (!module) return;
    QV_STD::debugPrint("module selected: %s as %s", name, static_cast<const char*>(cut));
    selectedModule = module->moduleIndex;
    selectedModuleName = cut;
}

ModulePresetList* QV_View_Interface::getModulePresetList(const char* moduleName)
{
    // A null name gives the head of the chain, the list added first.
    if (!moduleName) return presetLists;
    return ModulePresetList::find(presetLists, presetFolderNameOfModule(moduleName));
}

PresetFolder* QV_View_Interface::getPresetRootFolder(const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    return list ? list->presetFolders : nullptr;
}

PresetFolder* QV_View_Interface::getCurrentPresetFolder(const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    return list ? list->currentFolder : nullptr;
}

void QV_View_Interface::setCurrentPresetFolder(PresetFolder* folder, const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    if (!list) return;
    // A null folder opens the root; the item list is rebuilt at once and views are told of the
    // folder change.
    list->currentFolder = folder ? folder : list->presetFolders;
    scanPresetList(moduleName);
    broadcastFromRoot(viewMan, k_msgPresetFolder, moduleName);
}

PresetListItem* QV_View_Interface::getFirstPresetItem(const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    return list ? list->presetList : nullptr;
}

// Replaces a placeholder name ("..." or "initialize") with the file name stored in the state's
// PFile parameter, cut to the part after the last slash or backslash and shown with ".h2p"; any
// other name is left alone.
void QV_View_Interface::presentPresetChanged()
{
    const char* current = getCurrentPresetName(nullptr);
    if (!current) {
        QV_STD::debugPrint("QV_View_Interface::presentPresetChanged - NULL");
        return;
    }
    const std::string name = current;
    QV_STD::debugPrint("QV_View_Interface::presentPresetChanged - '%s'", name.c_str());
    // Only a placeholder name is replaced by the one the state remembers.
    if (name != "..." && name != "initialize") return;
    char stored[256] = {};
    getPresetnameFromState(stored, false);
    if (!stored[0]) return;
    QV_STD::debugPrint("QV_View_Interface::presentPresetChanged stored preset: '%s'", static_cast<const char*>(stored));
    if (std::strcmp(stored, "initialize") == 0) {
        QV_STD::debugPrint("would normally return here... wrong?");
        return;
    }
    const char* base = stored;
    for (const char* c = stored; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    // Example: a stored "Bass/Soft.h2p" arrives as "Bass/Soft" without its extension, and "Soft"
    // is shown.
    setCurrentPreset(base, ".h2p", nullptr);
    QV_STD::debugPrint("QV_View_Interface::presentPresetChanged settingpreset to '%s'", base);
}

// Copies name and extension into the list, clipped to 127 and 63 bytes. When a caller passes the
// list's own buffers back, the copy onto itself is skipped.
void QV_View_Interface::setCurrentPreset(const char* name, const char* extension, const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    if (!list) return;
    if (name != list->displayText)
        QV_STD::copyText(list->displayText, std::min(sizeof(list->displayText), k_maxNameLength + 1), name);
    if (extension != list->hostText)
        QV_STD::copyText(list->hostText, std::min(sizeof(list->hostText), k_maxExtensionLength + 1), extension);
}

const char* QV_View_Interface::getCurrentPresetName(const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    return list ? list->displayText : nullptr;
}

const char* QV_View_Interface::getCurrentPresetExtension(const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    return list ? list->hostText : nullptr;
}

// Fills a 256-byte buffer with the PFile text and, unless keepExtension is set, cuts it at the
// last dot. Example: "Soft.h2p" becomes "Soft"; texts of four characters or fewer and names whose
// only dot is the first character stay whole. Without the parameter the buffer is left untouched.
void QV_View_Interface::getPresetnameFromState(char* buffer, bool keepExtension)
{
    if (!buffer) return;
    params_Info* fileParameter = findParameter("PCore", "PFile");
    if (!fileParameter) return;
    // Callers pass 256 bytes; the parameter's text is shorter.
    const std::string text = textParameter(this, fileParameter).substr(0, 255);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    QV_STD::debugPrint("QV_View_Interface::getPresetnameFromState %s", static_cast<const char*>(buffer));
    if (keepExtension || text.size() <= 4) return;
    char* dot = std::strrchr(buffer, '.');
    if (dot && dot > buffer) *dot = 0;
}

// Searches the open folder's items: a match in name and extension wins at once, a null extension
// takes the first name match, and otherwise the last item with the same name but another extension
// is returned.
PresetListItem* QV_View_Interface::findPresetItem(const char* name, const char* extension, const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    if (!list || !name) return nullptr;
    PresetListItem* candidate = nullptr;
    for (PresetListItem* item = list->presetList; item; item = item->next) {
        if (std::strcmp(item->name, name) != 0) continue;
        if (!extension) {
            QV_STD::debugPrint("QV_View_Interface::doesPresetExist inSuffix is NULL");
            return item;
        }
        if (std::strcmp(item->extension, extension) == 0) return item;
        candidate = item;
    }
    return candidate;
}

bool QV_View_Interface::doesPresetExist(const char* name, const char* extension, const char* moduleName)
{
    return findPresetItem(name, extension, moduleName) != nullptr;
}

namespace {

// Moves to the next or previous folder of the chain and wraps at both ends; with no folder it
// gives the root.
PresetFolder* neighbourFolder(PresetFolder* root, PresetFolder* folder, bool forward)
{
    if (!folder) return root;
    if (forward) return folder->next ? folder->next : root;
    PresetFolder* before = PresetFolder::getPrevious(root, folder);
    return before ? before : PresetFolder::getLast(root);
}

} // namespace

bool QV_View_Interface::goNextPreset(const char* moduleName) { return stepPreset(moduleName, true); }

bool QV_View_Interface::goPreviousPreset(const char* moduleName) { return stepPreset(moduleName, false); }

// Loads the neighbouring preset, moving into further folders when the open one has none left. The
// recursive lock lets loadPresetFile and scanPresetList lock again on this thread; the message
// lets a view set includeJunk to make junk items count.
bool QV_View_Interface::stepPreset(const char* moduleName, bool forward)
{
    std::lock_guard<std::recursive_mutex> lock(presetLock);
    uint8_t includeJunk = 0;
    if (viewMan) viewMan->sendMessage(0, k_msgPresetStep, 0, &includeJunk);
    const bool all = includeJunk != 0;

    ModulePresetList* list = getModulePresetList(moduleName);
    if (!list || !list->presetFolders) return false;
    PresetFolder* root = list->presetFolders;
    // Copies, because loading a preset rewrites displayText and hostText.
    const std::string name = list->displayText;
    const std::string extension = list->hostText;
    if (forward) {
        if (name.empty())
            QV_STD::debugPrint("QV_View_Interface::goNextPreset currentPresetName == NULL");
        else
            QV_STD::debugPrint("QV_View_Interface::goNextPreset looking for %s - %s", name.c_str(), extension.c_str());
    }
    PresetListItem* current = name.empty() ? nullptr : findPresetItem(name.c_str(), extension.c_str(), moduleName);

    // Records an undo step of the state before the preset replaces it, then shows the name and
    // loads the file.
    auto load = [&](PresetListItem* item) {
        if (viewMan) viewMan->addUndoObject(new QV_ViewControl_StateUndo(viewMan, "preset", nullptr));
        setCurrentPreset(item->name, item->extension, moduleName);
        loadPresetFile(item, moduleName);
        return true;
    };

    if (current) {
        if (forward) QV_STD::debugPrint("QV_View_Interface::goNextPreset currentPresetLi is set");
        PresetListItem* candidate =
            forward ? current->getNext(all) : PresetListItem::getPrevious(list->presetList, current, all);
        if (candidate) return load(candidate);
    } else if (forward) {
        QV_STD::debugPrint("QV_View_Interface::goNextPreset currentPresetLi not set");
    }

    // Each folder change rebuilds the item list: current is gone from here on.
    const bool hadCurrent = current != nullptr;
    current = nullptr;
    // One pass per visible folder, so a full round ends with false when no folder has a usable
    // preset.
    const uint32_t passes = PresetFolder::countVisible(root, true);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        PresetFolder* folder = list->currentFolder ? list->currentFolder : root;
        // Without a current preset the first item of the open folder is loaded; an empty folder
        // passes on to its neighbour.
        if (!hadCurrent) {
            // Nothing playing from this list yet: the first preset anywhere.
            if (list->presetList) return load(list->presetList);
            setCurrentPresetFolder(neighbourFolder(root, folder, forward), moduleName);
            continue;
        }
        setCurrentPresetFolder(neighbourFolder(root, folder, forward), moduleName);
        PresetListItem* first = list->presetList;
        // Forward starts at the folder's first item, backward at its last; a junk item there is
        // passed over unless junk counts.
        PresetListItem* candidate = forward ? first : PresetListItem::getLast(first);
        if (candidate && !all && candidate->isJunk())
            candidate = forward ? candidate->getNext(false) : PresetListItem::getPrevious(first, candidate, false);
        if (candidate) return load(candidate);
    }
    return false;
}

bool QV_View_Interface::savePresetOfSelectedModule(const char* name, bool dontAsk)
{
    return savePreset(name, selectedModuleName, dontAsk);
}

// Writes the head list's folder path into PFold and "name.extension" into PFile, so a reloaded
// state finds folder and preset again. Example: "Soft" with hostText "h2p" or ".h2p" stores
// "Soft.h2p".
void QV_View_Interface::storeViewState()
{
    ModulePresetList* list = presetLists;
    if (!list) return;
    if (params_Info* folderParameter = findParameter("PCore", "PFold"))
        setTextParameter(this, folderParameter, folderPathText(list->presetFolders, list->currentFolder));
    if (params_Info* fileParameter = findParameter("PCore", "PFile")) {
        const char* extension = list->hostText[0] == '.' ? list->hostText + 1 : list->hostText;
        const std::string text = std::string(list->displayText) + "." + extension;
        setTextParameter(this, fileParameter, text);
        QV_STD::debugPrint("QV_View_Interface::storeViewState() %s", text.c_str());
    }
}

// Rebuilds the folder tree and reopens the folder by its path text; when it no longer exists, the
// null result opens the root.
void QV_View_Interface::rescanPresetFolder(const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    if (!list) {
        QV_STD::debugPrint("no ModulePresetList to rescan...");
        return;
    }
    const std::string path = folderPathText(list->presetFolders, list->currentFolder);
    scanPresetFolders(moduleName);
    setCurrentPresetFolder(findFolderByPathText(list->presetFolders, path), moduleName);
}

// Makes a subfolder of the open folder with a sanitized name and rescans; a folder that already
// exists counts as success. Fails without a list, an open folder or a name.
bool QV_View_Interface::createPresetFolder(const char* folderName, const char* moduleName)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    if (!list) {
        QV_STD::debugPrint("no ModulePresetList to craete new folder into...");
        return false;
    }
    if (!list->currentFolder || !list->currentFolder->directory || !folderName) return false;
    char name[256];
    QV_STD::copyText(name, sizeof(name), folderName);
    if (const int32_t changed = sanitizeName(name))
        QV_STD::debugPrint("Changed %d characters to '_': %s", changed, static_cast<const char*>(name));
    // A folder always stays inside the preset tree.
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        QV_STD::debugPrint("not a folder name: '%s'", static_cast<const char*>(name));
        return false;
    }
    QV_Directory directory(list->currentFolder->directory->getPathRef());
    const QV_String folder(name);
    if (!directory.contains(folder)) {
        const QV_FileErr err = directory.createSubdirectory(folder);
        if (err != 0) {
            QV_STD::debugPrint("QV_FileErr %d creating preset folder %s", err, static_cast<const char*>(name));
            return false;
        }
    }
    rescanPresetFolder(moduleName);
    return true;
}

void QV_View_Interface::refreshCurrentPresetFolder(const char* moduleName)
{
    setCurrentPresetFolder(getCurrentPresetFolder(moduleName), moduleName);
}

// Drops the item list and folder tree, then finds the list's base folder and scans it again. A
// module name with a slash after its first character picks the text after the slash as product
// with folder kind 2; a module list without one uses the component name with kind 3 plus a
// subfolder named after the list, made if needed; a tuning list uses the component name with kind
// 5; the main list uses the plugin name with kind 2.
void QV_View_Interface::scanPresetFolders(const char* moduleName)
{
    QV_PluginInfo info{};
    getPluginInfo(&info);
    ModulePresetList* list = getModulePresetList(moduleName);
    if (!list) return;
    std::lock_guard<std::recursive_mutex> lock(presetLock);
    delete list->presetList;
    list->presetList = nullptr;
    list->currentFolder = nullptr;
    delete list->presetFolders;
    list->presetFolders = nullptr;

    const char* slash = moduleName ? std::strchr(moduleName, '/') : nullptr;
    // A slash in first place does not split the name.
    if (slash == moduleName) slash = nullptr;
    int32_t kind = 2;
    std::string product = info.pluginName;
    if (list->listKind == k_kindModule && slash) {
        product = slash + 1;
    } else if (list->listKind == k_kindModule) {
        kind = 3;
        product = info.componentName;
    } else if (list->listKind == k_kindTuning) {
        kind = 5;
        product = info.componentName;
    }
    const char* maker = info.makerCode[0] ? info.makerCode : QV_MAKER_FOLDER;

    QV_Directory directory;
    QV_FileErr err = getSpecialFolder(kind, 2, directory, QV_String(maker), QV_String(product.c_str()));
    if (err == 0 && list->listKind == k_kindModule && !slash)
        err = directory.enterSubdirectory(QV_String(list->moduleName), true);
    if (err != 0) {
        QV_STD::debugPrint("QV_FileErr %d QV_View_Interface::scanPresetFolders local", err);
        return;
    }
    // The root is the "Local" folder at depth 0; its subfolders are scanned from depth 1 into the
    // same chain.
    PresetFolder* root = new PresetFolder(new QV_Directory(directory.getPathRef()), 0, "Local");
    root->scanSubfolders(root->directory, root, 1);
    list->presetFolders = root;
    // The tag files are opened before setCurrentPresetFolder below scans the items and applies
    // their tags.
    list->openTaggers();
    setCurrentPresetFolder(root, moduleName);
}

// Lists the files of the open folder that the filter of the list's kind accepts, leaves out other
// editions' presets (never for tuning lists), sorts them by itemBefore and links them into
// presetList. An open folder without a directory leaves an empty list.
void QV_View_Interface::scanPresetList(const char* moduleName)
{
    std::lock_guard<std::recursive_mutex> lock(presetLock);
    ModulePresetList* list = getModulePresetList(moduleName);
    if (!list) return;
    delete list->presetList;
    list->presetList = nullptr;
    if (!list->currentFolder || !list->currentFolder->directory) return;

    std::vector<PresetListItem*> items;
    QV_DirectoryIterator iterator(list->currentFolder->directory, GetFilterFunc(list->listKind));
    // The editions share the presets folder; the presets another edition
    // saved are not listed, since they are never applied here.
    QV_AudioMan* engine = list->listKind == k_kindTuning ? nullptr : getAudioMan();
    int32_t hidden = 0;
    while (QV_FileObject* entry = iterator.next()) {
        if (engine && isOtherEditionsFile(engine, entry->nativePath())) {
            delete entry;
            ++hidden;
            continue;
        }
        items.push_back(new PresetListItem(entry, list->currentFolder));
    }
    if (hidden > 0) QV_STD::debugPrint("%d presets of other editions not listed", hidden);
    // The folder listing comes in no particular order; users expect names in order.
    std::stable_sort(items.begin(), items.end(), itemBefore);
    // Links each item to the one after it in sorted order.
    for (size_t i = 0; i + 1 < items.size(); ++i) items[i]->setNext(items[i + 1]);
    list->presetList = items.empty() ? nullptr : items.front();
    list->applyTags();
}

// ===========================================================================
// Loading and saving
// ===========================================================================

bool QV_View_Interface::loadPresetFile(PresetListItem* item, const char* moduleName)
{
    // Reads the whole file and applies it by extension: tuning files set the owning parameter,
    // ".h2p" goes to setStateInfo whole, ".fxp" and ".vstpreset" only within their checked state
    // range. Then the name is shown, the main list stores its view state and tells the host, and
    // views are told of the load. Any read or range failure returns false before anything is
    // applied.
    std::lock_guard<std::recursive_mutex> lock(presetLock);
    if (!item || !item->file) return false;
    // The item may go away with a rescan that the calls below cause.
    const std::string itemName = item->name;
    const std::string itemExtension = item->extension;

    QV_File file(item->file->getPathRef());
    if (file.open(0) != 0) {
        QV_STD::debugPrint("Eeek, QV_FileErr occurred on QV_File->open()\n");
        return false;
    }
    int64_t size = 0;
    if (file.size(&size) != 0 || size < 0) {
        QV_STD::debugPrint("Eeek, QV_FileErr occurred on QV_File->size()\n");
        return false;
    }
    if (size > k_maxPresetFileSize) {
        QV_STD::debugPrint("preset file refused: larger than %d bytes", static_cast<int32_t>(k_maxPresetFileSize));
        return false;
    }
    // Four zero bytes after the data: readers of the text always find its end.
    std::vector<char> data;
    try {
        // size stays below k_maxPresetFileSize, checked above, so it fits the uint32_t that
        // readBytes takes.
        data.assign(static_cast<size_t>(size) + 4, 0);
    } catch (const std::bad_alloc&) {
        QV_STD::debugPrint("Eeek, couldn't allocate enough memory for File\n");
        return false;
    }
    uint32_t read = 0;
    if (file.readBytes(data.data(), static_cast<uint32_t>(size), &read) != 0 || read != static_cast<uint32_t>(size)) {
        QV_STD::debugPrint("Eeek, QV_FileErr occurred on QV_File->readBytes()\n");
        return false;
    }
    file.close();

    ModulePresetList* list = moduleName ? getModulePresetList(moduleName) : nullptr;
    std::string name = itemName;
    bool setName = true;
    const char* extension = itemExtension.c_str();
    char product[QV_PresetOrigin::k_nameCapacity];
    QV_AudioMan* engine = getAudioMan();
    // Tuning files skip the edition check; any other file from another edition is refused before
    // its bytes reach the engine.
    if (!QV_TuneFile::isExtensionSupported(extension) && engine &&
        engine->isOtherEditionsPreset(data.data(), size, product)) {
        refuseOtherEditionsPreset(itemName.c_str(), product);
        return false;
    }
    if (QV_TuneFile::isExtensionSupported(extension)) {
        // The loaded table's entries are replaced in turn by their note pitches before the table
        // is set.
        std::vector<float> table(QV_TuneFile::k_numNotes);
        QV_TuneFile::load(table.data(), extension, data.data());
        for (int32_t note = 0; note < QV_TuneFile::k_numNotes; ++note)
            table[static_cast<size_t>(note)] = QV_TuneFile::getNotePitch(table.data(), note);
        // Without an owner parameter the table is read but not applied.
        if (list && list->ownerNumber > 0) {
            setParameterFromView(list->ownerNumber - 1, table.data());
            QV_STD::debugPrint("tuning successfully set!\n");
        }
    } else {
        // Read before the state is applied, since the state can change the name shown.
        const std::string remembered = getCurrentPresetName(moduleName) ? getCurrentPresetName(moduleName) : "";
        // The applied bytes always go through a copy with four zero bytes behind.
        auto apply = [&](int64_t offset, int64_t length) {
            std::vector<char> copy(static_cast<size_t>(length) + 4, 0);
            std::memcpy(copy.data(), data.data() + offset, static_cast<size_t>(length));
            // setStateInfo gets the length without the four trailing zeros.
            setStateInfo(copy.data(), static_cast<int32_t>(length), moduleName, item);
        };
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
        int64_t offset = 0;
        int64_t length = 0;
        if (strcasecmp(extension, "h2p") == 0) {
            setStateInfo(data.data(), static_cast<int32_t>(size), moduleName, item);
            if (list && list->listKind == k_kindModule) {
                char cut[64];
                QV_STD::copyText(cut, sizeof(cut), moduleName);
                if (char* slash = std::strchr(cut, '/')) *slash = 0;
                QV_STD::debugPrint("getModuleInfoL( inModuleName ) - %s", static_cast<const char*>(cut));
                // Module lists refresh the parameters of the module named by the full path.
                if (QV_ModuleEntry* module = findModuleByPath(moduleName)) refreshModuleParameters(module->moduleIndex);
            } else if (params_Info* named = findParameter("PCore", "PName")) {
                // A state that does not name the preset keeps the name shown.
                float value = 0;
                if (const void* v = getParameterValue(named->ParamID)) std::memcpy(&value, v, sizeof value);
                // A NaN value fails this test too, so it also keeps the name shown.
                if (!(value > 0.0f)) {
                    setName = false;
                    name = remembered;
                }
            }
        } else if (strcasecmp(extension, "fxp") == 0) {
            if (!fxpStateRange(bytes, size, &offset, &length)) return false;
            apply(offset, length);
        } else if (strcasecmp(extension, "vstpreset") == 0) {
            QV_STD::debugPrint("loading .vstpreset...");
            if (!vstPresetStateRange(bytes, size, &offset, &length)) {
                QV_STD::debugPrint("loading failed obviously.");
                return false;
            }
            QV_STD::debugPrint("loading kComponentState...");
            QV_STD::debugPrint("size: %d", static_cast<int32_t>(length));
            apply(offset, length);
        } else {
            QV_STD::debugPrint("nothing to load from a .%s file", extension);
        }
    }
    if (setName) setCurrentPreset(itemName.c_str(), itemExtension.c_str(), moduleName);
    if (isMainModule(moduleName)) {
        storeViewState();
        nativePresetChanged(name.c_str());
    }
    broadcastFromRoot(viewMan, k_msgPresetLoaded, moduleName);
    return true;
}

// Splits the dropped text at each CR or LF (a CR LF pair leaves an empty line that is skipped) and
// refuses at the first file another edition saved, naming it by its file name without folder or
// extension. Example: "/x/Soft.h2p" is named "Soft". Returns whether a drop was refused.
bool QV_View_Interface::refuseOtherEditionsDrop(const char* pathLines, uint32_t size)
{
    QV_AudioMan* engine = getAudioMan();
    if (!engine || !pathLines) return false;
    const std::string text(pathLines, strnlen(pathLines, size));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string path = text.substr(start, end - start);
        start = end + 1;
        char product[QV_PresetOrigin::k_nameCapacity];
        if (path.empty() || !isOtherEditionsFile(engine, path, product)) continue;
        std::string name = path.substr(path.find_last_of('/') + 1);
        if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
        refuseOtherEditionsPreset(name.c_str(), product);
        return true;
    }
    return false;
}

// Writes the refusal to the debug log and, when there is a view manager, queues a notice box with
// it.
void QV_View_Interface::refuseOtherEditionsPreset(const char* presetName, const char* product)
{
    QV_PluginInfo info{};
    getPluginInfo(&info);
    char text[512];
    QV_STD::Snprintf(text, sizeof text,
                     "The preset '%s' was saved by %s and is not loaded into %s: the settings of one edition do not "
                     "fit another. Nothing was changed.",
                     presetName ? presetName : "", product ? product : "", info.pluginName);
    QV_STD::debugPrint("%s", static_cast<const char*>(text));
    if (viewMan) viewMan->queueMessageBox(new QV_View_NoticeMessageBox(viewMan, "Preset not loaded", text));
}

// Saves under a sanitized name into the open folder of the module's list. The list kind and
// saveOption choose the content and extension, an existing file is only overwritten after asking
// unless dontAsk is set, and the names shown change before writing and return when nothing is
// written.
bool QV_View_Interface::savePreset(const char* presetName, const char* moduleName, bool dontAsk)
{
    if (!presetName) return false;
    char name[k_maxNameLength + 1];
    QV_STD::copyText(name, sizeof(name), presetName);
    if (const int32_t changed = sanitizeName(name))
        QV_STD::debugPrint("Changed %d characters to '_': %s", changed, static_cast<const char*>(name));

    ModulePresetList* list = getModulePresetList(moduleName);
    PresetFolder* folder = list ? list->currentFolder : nullptr;
    if (!folder || !folder->directory) {
        QV_STD::debugPrint("Can't save to non-existing preset folder...");
        return false;
    }

    // Module lists save their state as ".h2p"; tuning lists choose "tun" with no content, so they
    // write nothing and return false; the patch option writes ".repatch" without touching the
    // list; a saveOption of 0 or less writes an .fxp program under defaultPresetExtension; any
    // other option saves the state as ".h2p".
    enum class Content { State, None, Patch, Program } content = Content::State;
    char extension[64] = "h2p";
    bool updateList = true;
    if (list->listKind == k_kindModule) {
        content = Content::State;
    } else if (list->listKind == k_kindTuning) {
        QV_STD::copyText(extension, sizeof(extension), "tun");
        content = Content::None;
    } else if (saveOption == k_saveOptionPatch) {
        QV_STD::copyText(extension, sizeof(extension), "repatch");
        content = Content::Patch;
        updateList = false;
    } else if (saveOption <= 0) {
        QV_STD::copyText(extension, sizeof(extension), defaultPresetExtension);
        content = Content::Program;
    }

    const std::string folderPath = folder->directory->nativePath();
    if (QV_OsFiles::probeType(folderPath) != QV_OsFiles::kDirectory) {
        QV_STD::debugPrint("No permission to save in preset directory: %S", folder->directory->getPathRef());
        return false;
    }
    QV_Directory directory(folder->directory->getPathRef());
    const std::string fileNameText = std::string(name) + "." + extension;
    const QV_String fileName(fileNameText.c_str());

    // A file made since the last scan counts as existing too: it is never
    // overwritten unasked.
    const bool exists = findPresetItem(name, extension, moduleName) || directory.contains(fileName);
    if (exists && !dontAsk) {
        // 0 cancels, 1 first copies the old file to "name.ext.bakN" with the lowest free N, any
        // other answer overwrites without a copy. Example: with "Soft.h2p.bak0" present the copy
        // is "Soft.h2p.bak1".
        const int32_t answer = viewMan ? viewMan->askPresetExistsFor(name, moduleName) : 0;
        if (answer == 0) return false;
        if (answer == 1) {
            std::string backup;
            for (int32_t n = 0; n < 100000; ++n) {
                const std::string candidate = fileNameText + ".bak" + std::to_string(n);
                if (!directory.contains(QV_String(candidate.c_str()))) {
                    backup = candidate;
                    break;
                }
            }
            // When none of the 100000 names is free, the backup counts as failed; the save goes on
            // either way.
            const QV_OsFiles::FileErr err =
                backup.empty() ? QV_OsFiles::kErrAccess
                               : QV_OsFiles::copyFileNoReplace(folderPath + fileNameText, folderPath + backup);
            if (err != 0) QV_STD::debugPrint("backup of %s failed (%d); saving anyway", fileNameText.c_str(), err);
        }
    }

    // The names shown before, given back when nothing gets written.
    const std::string oldName = list->displayText;
    const std::string oldExtension = list->hostText;
    // Only main lists (neither module nor tuning) report the saved name to the host.
    const bool tellsHost = list->listKind != k_kindModule && list->listKind != k_kindTuning;
    if (updateList) setCurrentPreset(name, extension, moduleName);
    auto undoNames = [&]() {
        if (updateList) setCurrentPreset(oldName.c_str(), oldExtension.c_str(), moduleName);
    };

    // The content first: a failed export or an empty state leaves no file.
    char* bytes = nullptr;
    int32_t size = 0;
    switch (content) {
    case Content::State:
        bytes = getStateInfo(moduleName, &size);
        // A state's size takes in its terminating zero bytes; a preset file
        // is text and ends with its text.
        while (bytes && size > 0 && bytes[size - 1] == 0) --size;
        break;
    case Content::Patch: bytes = exportJukeboxPatch(&size); break;
    case Content::Program: bytes = makeFxpPreset(nullptr, &size); break;
    case Content::None: break;
    }
    if (!bytes || size <= 0) {
        if (bytes) QV_FREE(bytes);
        QV_STD::debugPrint("don't save anything for %s\n", static_cast<const char*>(extension));
        undoNames();
        return false;
    }
    // Written beside the old file and swapped in: a failed write keeps the old preset.
    const QV_FileErr err = directory.replaceFile(fileName, bytes, static_cast<uint32_t>(size));
    QV_FREE(bytes);
    if (err != 0) {
        QV_STD::debugPrint("Eeek, QV_FileErr occurred on QV_Directory->createFile( NameString, NewPreset, true )\n");
        undoNames();
        return false;
    }

    // The rescan picks up the new file; views hear of both the folder change and the load.
    if (updateList) {
        scanPresetList(moduleName);
        broadcastFromRoot(viewMan, k_msgPresetFolder, moduleName);
        broadcastFromRoot(viewMan, k_msgPresetLoaded, moduleName);
        if (isMainModule(moduleName)) storeViewState();
    }
    // Last: host and display read the name from the preset just written
    // (some from the state's preset file name, which storeViewState sets).
    if (tellsHost) nativePresetChanged(name);
    return true;
}

// Opens the file manager on the folder holding the file; a folder that is empty or fails
// checkFolder logs and opens nothing.
void QV_View_Interface::revealPresetFile(QV_File* file)
{
    if (!file) return;
    QV_String parent;
    file->getParentPath(parent);
    const std::string folder = QV_FileObject::toNative(parent);
    const std::string path = file->nativePath();
    // The file manager shows the folder that holds the file; the path is one
    // argument of the opener, never shell text.
    std::string resolved;
    if (folder.empty() || !QV_ShellOpen::checkFolder(folder, resolved)) {
        QV_STD::debugPrint("Error %d revealing file %s", 666, path.c_str());
        return;
    }
    if (!QV_ShellOpen::openFolder(resolved)) QV_STD::debugPrint("Error %d revealing file %s", 1, path.c_str());
}

// ===========================================================================
// Patch export
// ===========================================================================

namespace {

// One exported property: the module and parameter looked up, and the property name written.
struct PatchRow
{
    char module[8];
    char parameter[8];
    char property[32];
};

// Device properties of the patch document; the table ends at the first row
// without a module.
const PatchRow k_patchRows[] = {
    {"JBox", "Vol", "master_volume"},
    {"JBox", "Pan", "master_pan"},
    {"", "", ""},
};

} // namespace

// Builds the patch document as text: each row's parameter value is written as a number, then the
// text goes into a QV_MALLOC block with a terminating zero that the caller frees with QV_FREE;
// *size excludes the zero. A row whose parameter is not found ends the export with nullptr and
// *size 0.
char* QV_View_Interface::exportJukeboxPatch(int32_t* size)
{
    if (size) *size = 0;
    const int32_t numParameters = getNumAllParameters();
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<JukeboxPatch version=\"1.0\" >\n"
                       "\t<DeviceNameTag>Vellumcrest</DeviceNameTag>\n"
                       "\t<ProductIdentifier>com.tessik.vellumcrest</ProductIdentifier>\n"
                       "\t<Properties>\n"
                       "\t\t<Object name=\"custom_properties\" >\n";
    char line[256];
    int32_t rows = 0;
    for (const PatchRow& row : k_patchRows) {
        // Stops at the end row, and after as many rows as there are parameters.
        if (!row.module[0] || rows >= numParameters) break;
        ++rows;
        params_Info* p = findParameter(row.module, row.parameter);
        if (!p) {
            QV_STD::debugPrint("can't find %s:%s", row.module, row.parameter);
            return nullptr;
        }
        float value = 0;
        if (const void* v = getParameterValue(p->ParamID)) std::memcpy(&value, v, sizeof value);
        // Kind 0 writes the whole-number distance from the minimum, the 0.1 lifting values just
        // below a whole number: 2.9999 with minimum 0 writes 3. Kind 1 writes the position within
        // the range: minimum 0, maximum 10, value 2.5 writes 0.250000. Other kinds write nothing.
        const int32_t kind = p->type & 0xff;
        if (kind == 0) {
            QV_STD::Snprintf(line, sizeof(line),
                             "\t\t\t<Value property=\"%s\"  type=\"number\" >\n\t\t\t\t%d\n\t\t\t</Value>\n",
                             row.property, static_cast<int32_t>(value + 0.1f - p->minValue));
            text += line;
        } else if (kind == 1) {
            const float range = p->maxValue - p->minValue;
            const double normal = range != 0.0f ? (value - p->minValue) / range : 0.0;
            QV_STD::Snprintf(line, sizeof(line),
                             "\t\t\t<Value property=\"%s\"  type=\"number\" >\n\t\t\t\t%.6f\n\t\t\t</Value>\n",
                             row.property, normal);
            text += line;
        }
    }
    text += "\t\t</Object>\n\t</Properties>\n</JukeboxPatch>";
    QV_STD::debugPrint("%s", text.c_str());
    char* block = static_cast<char*>(QV_MALLOC(text.size() + 1, 1));
    std::memcpy(block, text.c_str(), text.size() + 1);
    if (size) *size = static_cast<int32_t>(text.size());
    return block;
}
