// Drag and drop of an X11 editor window over the XDND protocol (version 5).
//
// Drops in: the window announces itself (the XdndAware property), answers
// the source's enter, position, leave and drop messages with status and
// finished messages, and fetches the dropped data through the XdndSelection
// selection, one type after the other, before handing it to the drop target.
// It understands our own private types (by their format names) and
// text/uri-list, whose file URIs are outside input (QV_FileUri: only regular
// files on this host). Messages are taken only from the source of the drag
// in progress. These events come through the editor window's own draining
// (the host's idle or run-loop call).
//
// Drags out: the drag runs until the button is released or Escape pressed,
// as the desktop's drags do: the pointer is followed, the window under it
// that takes XDND is told, and our selection answers the receiver's request
// (the private type's bytes, text/uri-list for files and preset paths, UTF-8
// for text). While it runs, the other editor windows of the process go on
// answering drags through their filters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dragdrop/QV_DragTransport.h"
#include "platform/window/QV_X11HostWindow.h"

class QV_X11DragTransport : public QV_DragTransport, public QV_X11EventFilter
{
public:
    explicit QV_X11DragTransport(QV_X11HostWindow* window);
    ~QV_X11DragTransport() override;

    // The transport of an X11 host window; null for any other window.
    static std::unique_ptr<QV_DragTransport> factory(QV_HostWindow* window);

    bool registerTarget(QV_DropTarget* target) override;
    void revokeTarget() override;
    int32_t runDrag(const QV_DataObject& data, const QV_DropSource& source, int32_t allowedEffects) override;

    bool filterXEvent(_XEvent& event) override;
    void windowClosing() override;

    // Longest wait for a receiver's answer after the drop, in milliseconds.
    static constexpr int32_t k_finishTimeout = 5000;
    // Largest dropped data taken (bytes).
    static constexpr long k_maxDataBytes = 16L * 1024L * 1024L;

    class Incoming;

private:
    bool handleClientMessage(_XEvent& event);
    void requestNext();
    void selectionArrived(_XEvent& event);
    void deliverDrop();
    void sendStatus(bool accept, int32_t effect);
    void sendFinished(bool accepted, int32_t effect);
    void resetIncoming();

    QV_X11HostWindow* window;
    _XDisplay* display = nullptr;
    QV_DropTarget* target = nullptr;
    std::unique_ptr<Incoming> incoming;
};
