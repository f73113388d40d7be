// The editor's own child window inside the window a host gives a format
// wrapper. It turns the window's events into calls of the view manager,
// copies the drawing context to the screen when the window is exposed, and
// runs the editor's 25 ms tick from the host's idle call.
//
// The window itself is a platform host window (platform/window: X11, or
// headless for tests and tools); the event handling here is the same for
// both. Nothing here starts a thread: the host's idle call drains the
// window's events without blocking (idle) and every event is handled on the
// calling (GUI) thread. No exception leaves an entry point into the host.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/QV_HostWindow.h"

class QV_AGG_ViewMan;
class QV_DragDropWin;

class QV_WindowsWindow : public QV_HostWindowListener
{
public:
    // A child of width x height in the host's window parent (an X window id)
    // serving the view manager. A null view manager or parent or a size that
    // is not positive is a failed assertion: logged, and no window is made.
    QV_WindowsWindow(int32_t width, int32_t height, void* parent, QV_AGG_ViewMan* viewMan);
    virtual ~QV_WindowsWindow();
    QV_WindowsWindow(const QV_WindowsWindow&) = delete;
    QV_WindowsWindow& operator=(const QV_WindowsWindow&) = delete;

    // Stores the size and resizes the window, keeping its position.
    void setSize(int32_t width, int32_t height);
    // Resizes the window and, where the platform has frames to grow, the
    // windows above it; here only our own window is resized.
    void setSizeWithParents(int32_t width, int32_t height);

    // The host's idle call: delivers the window's waiting events and runs the
    // editor's tick when 25 ms have passed since the last one.
    void idle();
    // Delivers only the window's waiting events, without the tick (a host
    // whose run loop saw the event descriptor become readable).
    void processEvents();
    // The window's event descriptor (QV_HostWindow::getEventFd), or -1.
    int getEventFd() const;

    // One event of the window. Answers 0, or 3840 for a key the editor does
    // not know.
    int32_t windowProc(const QV_WindowEvent& event);
    void handleWindowEvent(const QV_WindowEvent& event) override { windowProc(event); }

    bool isValid() const { return window != nullptr; }
    QV_HostWindow* getHostWindow() const { return window.get(); }
    QV_AGG_ViewMan* getViewMan() const { return viewMan; }
    QV_DragDropWin* getDragDropHandler() const { return dragDropHandler.get(); }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    bool isPressGuardSet() const { return pressGuard; }

    // The window class is registered while any window exists.
    static void registerWindowClass();
    static int32_t getClassRegistrationCount();
    // "<product identifier>.window".
    static const char* getWindowClassName();

    static constexpr uint32_t k_tickMilliseconds = 25;
    static constexpr int32_t k_unhandledKey = 3840;

private:
    int32_t handleEvent(const QV_WindowEvent& event);
    uint32_t dragsRun() const;
    void endPressAfterDrag();
    void unregisterWindowClass();

    std::unique_ptr<QV_HostWindow> window;
    // Made with the window when the platform has a drag transport for it;
    // else null (drags out are only logged).
    std::unique_ptr<QV_DragDropWin> dragDropHandler;
    int32_t width = 0;
    int32_t height = 0;
    QV_AGG_ViewMan* viewMan = nullptr;
    bool registered = false;
    // While a press is tracked further presses are dropped; while a move is
    // handled a nested one is dropped. Kept per window, so that a window
    // closed in the middle of a press cannot block the next editor.
    bool pressGuard = false;
    bool moveGuard = false;
    uint32_t lastTick = 0;
};

// Input state at the time of the call (platform/window QV_Input).
int32_t getModifierKeys();
void getCursorPosition(int32_t* x, int32_t* y);
int32_t getMouseButtonsAndModifiers();
// The editor's character code of a Windows-style virtual-key code, and of an
// X keysym; 0 for keys the editor does not know. Both log the key.
int32_t getCharcodeFromWindowsKey(uint8_t code);
int32_t getCharcodeFromKeysym(uint32_t keysym);
