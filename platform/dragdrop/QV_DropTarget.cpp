/*
 * Turns a transport's drag calls into calls on the sink. dragEnter records the data object and
 * decides once whether the drag is accepted; dragOver and drop use that state, and dragLeave or
 * drop clears it. Effects come from QV_DragRules::chooseEffect, given the modifier keys and the
 * effects the source allows, and a drag that is not accepted answers k_dropEffectNone.
 */
#include "platform/dragdrop/QV_DropTarget.h"

#include <cstdio>
#include <vector>

#include "platform/os/QV_Os.h"

namespace {

// The format must take a long and then two ints. The text is cut to 159 characters.
void logLine(const char* format, long a, int b, int c)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    QV_Os::debugOutput(text);
}

} // namespace

int32_t QV_DropTarget::dragEnter(const QV_DataObject* data, int32_t modifiers, int32_t allowed)
{
    dataObject = data;
    accepted = data && QV_DragRules::accepts(*data);
    // The sink takes focus even for a refused drag.
    if (sink) sink->takeDropFocus();
    return accepted ? QV_DragRules::chooseEffect(modifiers, allowed) : k_dropEffectNone;
}

int32_t QV_DropTarget::dragOver(int32_t modifiers, int32_t allowed)
{
    if (!accepted || !dataObject) return k_dropEffectNone;
    // The drag type is worked out again from the data object on every move.
    const int32_t type = QV_DragRules::dragTypeOf(*dataObject);
    logLine("m_pDataObject %lX, type %d dndHandler %d\n", long(reinterpret_cast<uintptr_t>(dataObject)), type,
            sink != nullptr);
    if (sink) sink->handleDragOver(type);
    QV_Os::debugOutput("DONE with handleDragOver\n");
    return QV_DragRules::chooseEffect(modifiers, allowed);
}

void QV_DropTarget::dragLeave()
{
    dataObject = nullptr;
    accepted = false;
    if (sink) sink->handleDragLeave();
}

int32_t QV_DropTarget::drop(const QV_DataObject* data, int32_t modifiers, int32_t allowed)
{
    // A null data keeps the object that dragEnter recorded, so a transport may drop without
    // passing it again.
    if (data) dataObject = data;
    // A drop that came with no accepted enter is still checked with accepts here.
    const bool wasAccepted = accepted || (dataObject && QV_DragRules::accepts(*dataObject));
    const QV_DataObject* object = dataObject;
    // The drag state is cleared before delivery, so after drop the target holds no drag, whether
    // or not anything was delivered.
    accepted = false;
    dataObject = nullptr;
    if (!wasAccepted || !object) return k_dropEffectNone;
    bool delivered = false;
    std::vector<uint8_t> block;
    for (int32_t type = QV_DragDropType_PresetFile; type < Num_QV_DragDropTypes; ++type) {
        const uint32_t format = QV_DragFormats::formatOfType(type);
        if (!object->queryGetData(format) || !object->getData(format, block)) continue;
        if (sink) sink->handleDrop(type, uint32_t(block.size()), block.empty() ? nullptr : block.data());
        delivered = true;
    }
    // The file list is only a fallback, and the sink gets only its first file.
    if (!delivered && object->queryGetData(k_formatFileList) && object->getData(k_formatFileList, block)) {
        const std::vector<std::string> files = QV_DragRules::decodeFileList(block);
        if (!files.empty() && sink) sink->handleDroppedFile(files.front().c_str());
    }
    // An accepted drop answers an effect even when no format yielded data.
    return QV_DragRules::chooseEffect(modifiers, allowed);
}
