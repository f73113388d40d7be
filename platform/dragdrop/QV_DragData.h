// The data that drag and drop moves, in platform-neutral form: the four
// private drag types and their format names, the process's format numbers,
// the data object a drag offers (entries of one format each), and the rules
// a drop target applies (which drags it accepts, which effect it answers,
// which drag type a drag-over reports).
//
// A native drag transport (platform/dragdrop/QV_DragTransport.h) carries
// these objects between windows; the core itself needs no window system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Drag types (int32).
enum QV_DragDropType : int32_t {
    QV_DragDropType_Unknown = 0,
    QV_DragDropType_PresetFile = 1,
    QV_DragDropType_MidiFile = 2,
    QV_DragDropType_Text = 3,
    Num_QV_DragDropTypes = 4
};

// Effects of a drag (bit set).
constexpr int32_t k_dropEffectNone = 0;
constexpr int32_t k_dropEffectCopy = 1;
constexpr int32_t k_dropEffectMove = 2;

// Modifier flags of the editor (shift 1, control 4).
constexpr int32_t k_dragModifierShift = 1;
constexpr int32_t k_dragModifierControl = 4;

// The format number of a list of files (the role the shell's file-drop
// format plays elsewhere). Registered formats start at 0xC000.
constexpr uint32_t k_formatFileList = 15;

namespace QV_DragFormats {

// "TESSIK_CLIPBOARD_UNKNOWN", "TESSIK_CLIPBOARD_PresetFile",
// "TESSIK_CLIPBOARD_MidiFile", "TESSIK_CLIPBOARD_Text"; null outside 0..3.
const char* nameOfType(int32_t type);
// The process-wide number of a format name: the same number for the same
// name for the life of the process, from 0xC000 up. The four type names are
// registered at load, in type order.
uint32_t registerFormat(const char* name);
// The registered number of a name; 0 when not registered.
uint32_t lookup(const char* name);
// The name of a registered number ("" for none).
std::string nameOf(uint32_t format);
// The format number of a drag type, unchecked (the caller checks the range).
uint32_t formatOfType(int32_t type);

} // namespace QV_DragFormats

// One entry of a data object: a format and its bytes. A private format's
// bytes are the dragged data followed by one zero byte; a file list's bytes
// are the native paths, each ended by a zero byte, and one more zero byte.
struct QV_DragEntry
{
    uint32_t format = 0;
    std::vector<uint8_t> bytes;
};

// What a drag offers. Incoming drags from other programs may offer their data
// lazily (a transport derives from this); our own drags hold it all.
class QV_DataObject
{
public:
    QV_DataObject() = default;
    explicit QV_DataObject(std::vector<QV_DragEntry> entries) : entries(std::move(entries)) {}
    virtual ~QV_DataObject() = default;

    // True when an entry of the format exists.
    virtual bool queryGetData(uint32_t format) const;
    // A copy of the first entry of the format; false when there is none.
    virtual bool getData(uint32_t format, std::vector<uint8_t>& out) const;
    // The formats offered, in entry order.
    virtual std::vector<uint32_t> formats() const;

    const std::vector<QV_DragEntry>& getEntries() const { return entries; }
    size_t size() const { return entries.size(); }

protected:
    std::vector<QV_DragEntry> entries;
};

namespace QV_DragRules {

// A drag is accepted when it offers the format of type 1, 2 or 3, or a file list.
bool accepts(const QV_DataObject& data);
// With control held copy if allowed, with shift move if allowed; when that
// gives none, move if allowed, else copy if allowed, else none.
int32_t chooseEffect(int32_t modifiers, int32_t allowedEffects);
// 2 when a file list is offered, else the highest of the types 1 to 3
// offered, 0 when none.
int32_t dragTypeOf(const QV_DataObject& data);

// The bytes of a file-list entry for the paths, and back.
std::vector<uint8_t> encodeFileList(const std::vector<std::string>& paths);
std::vector<std::string> decodeFileList(const std::vector<uint8_t>& bytes);

} // namespace QV_DragRules
