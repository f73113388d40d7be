/*
 * Keeps a process-wide registry of drag format names, along with the default data object and the
 * drop rules built on it. Names get numbers from 0xC000 in registration order under a mutex. A
 * static object registers the four drag-type names at load, so formatOfType answers from a cached
 * table. The data object searches its entries linearly, and the rules use formatOfType and
 * queryGetData to accept drags, pick an effect and report the drag type. The file-list helpers
 * convert between paths and the zero-separated byte form.
 */
#include "platform/dragdrop/QV_DragData.h"

#include <cstring>
#include <mutex>

namespace {

// Indexed by QV_DragDropType, so the order must match the enum values.
const char* const k_typeNames[Num_QV_DragDropTypes] = {
    "TESSIK_CLIPBOARD_UNKNOWN",
    "TESSIK_CLIPBOARD_PresetFile",
    "TESSIK_CLIPBOARD_MidiFile",
    "TESSIK_CLIPBOARD_Text",
};

constexpr uint32_t k_firstRegisteredFormat = 0xC000;

struct FormatTable
{
    std::mutex lock;
    std::vector<std::string> names; // index + 0xC000 is the number
    // Zero marks a type not yet registered, since registered numbers are never below 0xC000.
    uint32_t typeFormats[Num_QV_DragDropTypes] = {};
};

FormatTable& table()
{
    // Being function-local, the table is constructed on first use, even when g_registerAtLoad's
    // constructor runs first during static initialisation.
    static FormatTable formats;
    return formats;
}

// The four names are registered when the library loads, in type order, so
// that their numbers are known before any window takes part in a drag.
struct RegisterAtLoad
{
    RegisterAtLoad()
    {
        // On an empty table this gives Unknown 0xC000, PresetFile 0xC001, MidiFile 0xC002 and Text
        // 0xC003.
        for (int32_t type = 0; type < Num_QV_DragDropTypes; ++type)
            table().typeFormats[type] = QV_DragFormats::registerFormat(k_typeNames[type]);
    }
} g_registerAtLoad;

} // namespace

namespace QV_DragFormats {

const char* nameOfType(int32_t type)
{
    if (type < 0 || type >= Num_QV_DragDropTypes) return nullptr;
    return k_typeNames[type];
}

uint32_t registerFormat(const char* name)
{
    // A null or empty name yields 0, which no registered format has.
    if (!name || !*name) return 0;
    FormatTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (size_t i = 0; i < t.names.size(); ++i)
        if (t.names[i] == name) return k_firstRegisteredFormat + uint32_t(i);
    t.names.emplace_back(name);
    // A new name takes the next number, so the fifth name registered gets 0xC004.
    return k_firstRegisteredFormat + uint32_t(t.names.size() - 1);
}

uint32_t lookup(const char* name)
{
    if (!name) return 0;
    FormatTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (size_t i = 0; i < t.names.size(); ++i)
        if (t.names[i] == name) return k_firstRegisteredFormat + uint32_t(i);
    return 0;
}

std::string nameOf(uint32_t format)
{
    FormatTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Numbers below 0xC000 or past the last name give ""; the unsigned subtraction is reached only
    // once format is at least 0xC000.
    if (format < k_firstRegisteredFormat || format - k_firstRegisteredFormat >= t.names.size()) return "";
    return t.names[format - k_firstRegisteredFormat];
}

uint32_t formatOfType(int32_t type)
{
    if (type < 0 || type >= Num_QV_DragDropTypes) return 0;
    FormatTable& t = table();
    // The cache is normally filled at load; when it is not, this registers the name, and
    // registerFormat gives the same number for the same name either way.
    if (t.typeFormats[type] == 0) t.typeFormats[type] = registerFormat(k_typeNames[type]);
    return t.typeFormats[type];
}

} // namespace QV_DragFormats

bool QV_DataObject::queryGetData(uint32_t format) const
{
    for (const QV_DragEntry& entry : entries)
        if (entry.format == format) return true;
    return false;
}

bool QV_DataObject::getData(uint32_t format, std::vector<uint8_t>& out) const
{
    for (const QV_DragEntry& entry : entries) {
        if (entry.format != format) continue;
        // Only the first matching entry is copied; later entries of the same format are never
        // returned.
        out = entry.bytes;
        return true;
    }
    return false;
}

std::vector<uint32_t> QV_DataObject::formats() const
{
    std::vector<uint32_t> list;
    for (const QV_DragEntry& entry : entries) list.push_back(entry.format);
    return list;
}

namespace QV_DragRules {

bool accepts(const QV_DataObject& data)
{
    // The loop starts at PresetFile, so the Unknown type's format alone does not make a drag
    // acceptable.
    for (int32_t type = QV_DragDropType_PresetFile; type < Num_QV_DragDropTypes; ++type)
        if (data.queryGetData(QV_DragFormats::formatOfType(type))) return true;
    return data.queryGetData(k_formatFileList);
}

int32_t chooseEffect(int32_t modifiers, int32_t allowed)
{
    int32_t effect = k_dropEffectNone;
    // Example: control held with Copy|Move (3) allowed gives copy (1); control held with only move
    // allowed masks to 0 and falls through to the default, which is move.
    if (modifiers & k_dragModifierControl)
        effect = allowed & k_dropEffectCopy;
    else if (modifiers & k_dragModifierShift)
        effect = allowed & k_dropEffectMove;
    // When no modifier choice applies, move is preferred over copy.
    if (effect == k_dropEffectNone) {
        if (allowed & k_dropEffectMove)
            effect = k_dropEffectMove;
        else if (allowed & k_dropEffectCopy)
            effect = k_dropEffectCopy;
    }
    return effect;
}

int32_t dragTypeOf(const QV_DataObject& data)
{
    // A file list wins over every private format and is reported as a MIDI-file drag.
    if (data.queryGetData(k_formatFileList)) return QV_DragDropType_MidiFile;
    // Searching from Text downwards returns the highest type offered: a drag offering both
    // PresetFile and Text reports Text.
    for (int32_t type = Num_QV_DragDropTypes - 1; type >= QV_DragDropType_PresetFile; --type)
        if (data.queryGetData(QV_DragFormats::formatOfType(type))) return type;
    return QV_DragDropType_Unknown;
}

std::vector<uint8_t> encodeFileList(const std::vector<std::string>& paths)
{
    std::vector<uint8_t> bytes;
    for (const std::string& path : paths) {
        if (path.empty()) continue; // an empty name would end the list early
        bytes.insert(bytes.end(), path.begin(), path.end());
        bytes.push_back(0);
    }
    // The final zero ends the list; with no non-empty paths the bytes are a single zero, which
    // decodes to no paths.
    bytes.push_back(0);
    return bytes;
}

std::vector<std::string> decodeFileList(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> paths;
    size_t start = 0;
    // A zero at the start of a name ends the list, so "a\0\0b\0" decodes to just "a"; a last name
    // without its closing zero is still kept.
    while (start < bytes.size() && bytes[start] != 0) {
        size_t end = start;
        while (end < bytes.size() && bytes[end] != 0) ++end;
        paths.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, end - start);
        start = end + 1;
    }
    return paths;
}

} // namespace QV_DragRules
