// The editor window's part in the desktop's drag and drop. Controls drag a
// preset, a MIDI file or text out of the editor (the view manager starts the
// drag, doDragDrop); drags of those kinds and dropped ".mid" files come in
// through the window's drop target and reach the view manager with the
// pointer position, the modifier keys and the drag type.
//
// Owned by the editor window (QV_WindowsWindow), which also hands it to the
// view manager. The desktop side is a platform transport; the rules of what
// is offered and accepted are platform/dragdrop's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dragdrop/QV_DragData.h"
#include "platform/dragdrop/QV_DropTarget.h"

class QV_DragTransport;
class QV_HostWindow;
class QV_ViewMan;

// The process-wide format number of a drag type; a type outside 0..3 is a
// failed assertion (thrown as its text).
uint32_t getClipboardFormat(int32_t type);

class QV_DragDropWin : public QV_DropSink
{
public:
    // Registers the window's drop target with the transport (may be null: no
    // drags reach the window and drags out do nothing).
    QV_DragDropWin(QV_ViewMan* viewMan, QV_HostWindow* window, std::unique_ptr<QV_DragTransport> transport);
    virtual ~QV_DragDropWin();
    QV_DragDropWin(const QV_DragDropWin&) = delete;
    QV_DragDropWin& operator=(const QV_DragDropWin&) = delete;

    // The data object of a drag of size bytes: the type's format with a copy
    // of the bytes (size + 1, the last one zero); for MIDI also the file list
    // of the temporary MIDI file holding them. Null for a type out of range.
    std::unique_ptr<QV_DataObject> startDrag(int32_t dragType, uint32_t size, const void* data);
    // Runs a drag out (copy only) until it ends. Nothing escapes.
    void doDragDrop(int32_t dragType, uint32_t size, const void* data);

    // The drop target's calls (pointer and modifiers read here).
    void takeDropFocus() override;
    void handleDragOver(int32_t dragType) override;
    void handleDragLeave() override;
    void handleDrop(int32_t dragType, uint32_t size, void* data) override;
    void handleDroppedFile(const char* path) override;

    QV_DropTarget* getDropTarget() { return &dropTarget; }
    QV_DragTransport* getTransport() const { return transport.get(); }
    // The path of the temporary MIDI file of the last MIDI drag ("" for none).
    const std::string& getTempFilePath() const { return tempFilePath; }
    // How many drags out the transport has run. The desktop's drag takes the
    // button's release itself, so the window learns through this that the
    // press which started a drag is over.
    uint32_t getDragsRun() const { return dragsRun; }

    // Dropped files larger than this are refused.
    static constexpr uint64_t k_maxDroppedFileSize = 16u * 1024u * 1024u;

private:
    bool windowPoint(float& x, float& y) const;

    QV_DropTarget dropTarget;
    QV_ViewMan* viewMan;
    QV_HostWindow* window;
    std::unique_ptr<QV_DragTransport> transport;
    std::string tempFilePath;
    uint32_t dragsRun = 0;
};
