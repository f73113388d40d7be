#include "view/QV_DragDropWin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "core/QV_STD.h"
#include "core/QV_String.h"
#include "platform/dragdrop/QV_DragTempFile.h"
#include "platform/dragdrop/QV_DragTransport.h"
#include "platform/dragdrop/QV_DropSource.h"
#include "platform/window/QV_HostWindow.h"
#include "platform/window/QV_KeyMap.h"
#include "view/QV_ViewMan.h"

namespace {

// The transport calls in from the window's event handling, inside the host's
// call: an assertion or a failure is logged here and goes no further.
template <class F>
void guarded(const char* what, F&& body)
{
    try {
        body();
    } catch (const char* text) {
        QV_STD::debugPrint("%s failed: %s", what, text);
    } catch (const std::exception& e) {
        QV_STD::debugPrint("%s failed: %s", what, e.what());
    } catch (...) {
        QV_STD::debugPrint("%s failed", what);
    }
}

// The file read whole; false (logged) when it cannot be read or is too large.
bool readWhole(const char* path, std::vector<uint8_t>& bytes)
{
    // Not blocking: a name swapped for a pipe after the check must not hang the editor.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        QV_STD::debugPrint("dropped file %s cannot be opened: %s", path, std::strerror(errno));
        return false;
    }
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        QV_STD::debugPrint("dropped file %s is not a plain file", path);
        ::close(fd);
        return false;
    }
    if (uint64_t(st.st_size) > QV_DragDropWin::k_maxDroppedFileSize) {
        QV_STD::debugPrint("dropped file %s is too large (over %d MiB): not read", path,
                           int32_t(QV_DragDropWin::k_maxDroppedFileSize >> 20));
        ::close(fd);
        return false;
    }
    // One byte more than the file, zero, for readers that look for an end.
    bytes.assign(size_t(st.st_size) + 1, 0);
    size_t got = 0;
    while (got < size_t(st.st_size)) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(st.st_size) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got + 1);
    return true;
}

} // namespace

uint32_t getClipboardFormat(int32_t type)
{
    QV_ASSERT_MSG(type >= QV_DragDropType_Unknown, "type >= QV_DragDropType_Unknown");
    QV_ASSERT_MSG(type < Num_QV_DragDropTypes, "type < Num_QV_DragDropTypes");
    return QV_DragFormats::formatOfType(type);
}

QV_DragDropWin::QV_DragDropWin(QV_ViewMan* manager, QV_HostWindow* hostWindow,
                               std::unique_ptr<QV_DragTransport> dragTransport)
    : dropTarget(this), viewMan(manager), window(hostWindow), transport(std::move(dragTransport))
{
    if (transport && !transport->registerTarget(&dropTarget))
        QV_STD::debugPrint("drag and drop: the window's drop target could not be registered");
}

QV_DragDropWin::~QV_DragDropWin()
{
    if (transport) transport->revokeTarget();
}

std::unique_ptr<QV_DataObject> QV_DragDropWin::startDrag(int32_t dragType, uint32_t size, const void* data)
{
    std::vector<QV_DragEntry> entries;
    QV_DragEntry entry;
    entry.format = getClipboardFormat(dragType);
    entry.bytes.assign(size_t(size) + 1, 0);
    if (size && data) std::memcpy(entry.bytes.data(), data, size);
    entries.push_back(std::move(entry));
    tempFilePath.clear();
    if (dragType == QV_DragDropType_MidiFile) {
        std::string path;
        size_t written = 0;
        if (QV_DragTempFile::writeMidi(data, data ? size : 0, path, written)) {
            try {
                QV_ASSERT_MSG(written == (data ? size : 0), "size == written");
                QV_DragEntry files;
                files.format = k_formatFileList;
                files.bytes = QV_DragRules::encodeFileList({path});
                entries.push_back(std::move(files));
                tempFilePath = path;
            } catch (const char*) {
                // A short file would hand the receiver a broken MIDI file: the
                // drag offers the private format only (the assertion logged).
                ::unlink(path.c_str());
            }
        }
    }
    return std::make_unique<QV_DataObject>(std::move(entries));
}

void QV_DragDropWin::doDragDrop(int32_t dragType, uint32_t size, const void* data)
{
    guarded("doDragDrop", [&] {
        QV_DropSource source;
        std::unique_ptr<QV_DataObject> object = startDrag(dragType, size, data);
        if (!object) return;
        if (!transport) {
            QV_STD::debugPrint("drag and drop: the window takes no part in drags");
            return;
        }
        ++dragsRun;
        transport->runDrag(*object, source, k_dropEffectCopy);
    });
}

bool QV_DragDropWin::windowPoint(float& x, float& y) const
{
    int32_t cx = 0, cy = 0, wx = 0, wy = 0;
    // The transport's own point when its messages carry one, else the pointer.
    if (!dropTarget.getScreenPoint(cx, cy)) QV_Input::getCursorPosition(cx, cy);
    if (window) window->getScreenOrigin(wx, wy);
    x = float(cx - wx);
    y = float(cy - wy);
    return true;
}

void QV_DragDropWin::takeDropFocus()
{
    guarded("DragEnter", [&] {
        if (window) window->takeFocus();
    });
}

void QV_DragDropWin::handleDragOver(int32_t dragType)
{
    guarded("handleDragOver", [&] {
        float x = 0, y = 0;
        windowPoint(x, y);
        const int32_t modifiers = QV_Input::getModifierKeys();
        QV_STD::debugPrint("handleDragOver( %d )", dragType);
        if (viewMan) viewMan->handleDragOver(QV_Point{x, y}, modifiers, dragType);
    });
}

void QV_DragDropWin::handleDragLeave()
{
    guarded("handleDragLeave", [&] {
        if (viewMan) viewMan->handleDragOver(QV_Point{-1, -1}, QV_Input::getModifierKeys(), -1);
    });
}

void QV_DragDropWin::handleDrop(int32_t dragType, uint32_t size, void* data)
{
    guarded("handleDrop", [&] {
        float x = 0, y = 0;
        windowPoint(x, y);
        const int32_t modifiers = QV_Input::getModifierKeys();
        QV_STD::debugPrint("handleDrop( %d )", dragType);
        if (!viewMan) return;
        const QV_Point point{x, y};
        viewMan->handleDrop(point, modifiers, dragType, size, data);
        // The drop ends the mouse interaction.
        viewMan->handleMouseUp(point);
    });
}

void QV_DragDropWin::handleDroppedFile(const char* path)
{
    guarded("handleDroppedFile", [&] {
        if (!path) return;
        QV_STD::debugPrint("GOT FILE %s", path);
        const QV_String name(path);
        // A preset file from the file manager is a drop of its path, as a
        // preset dragged from a browser: the browser copies it in, or tells
        // why it does not.
        for (const char* ending : {".h2p", ".fxp", ".vstpreset", ".aupreset"}) {
            if (!name.endsWithIgnoreCase(QV_String(ending))) continue;
            std::vector<char> line(path, path + std::strlen(path) + 1);
            handleDrop(QV_DragDropType_PresetFile, uint32_t(line.size() - 1), line.data());
            return;
        }
        if (!name.endsWithIgnoreCase(QV_String(".mid"))) return;
        std::vector<uint8_t> bytes;
        if (!readWhole(path, bytes)) return;
        handleDrop(QV_DragDropType_MidiFile, uint32_t(bytes.size() - 1), bytes.data());
    });
}
