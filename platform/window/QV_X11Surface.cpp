/*
 * Wraps an X11 window as a window surface that takes copies only for a true-colour visual at 32
 * bits per pixel whose red, green and blue masks each fill one byte. The constructor reads the
 * window's attributes and creates a GC under an error trap, then derives the channel layout from
 * the mask shifts. Callers fill the buffer from stagingBuffer, then call present with a target of
 * the same size; present wraps that buffer in an XImage and sends it with XPutImage. A BadWindow
 * or BadDrawable error marks the window gone, after which isUsable is false and staging and
 * presenting both refuse work. Unsupported visuals, vanished windows and copy errors are each
 * logged at most once.
 */
#include "platform/window/QV_X11Surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/os/QV_Os.h"
#include "platform/window/QV_X11Display.h"

namespace {

// One line to the debug output.
[[gnu::format(printf, 1, 2)]] void logLine(const char* format, ...)
{
    // The text is cut to fit the 256-byte buffer, leaving room for strncat to still append the
    // newline.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    std::strncat(line, "\n", sizeof(line) - std::strlen(line) - 1);
    QV_Os::debugOutput(line);
}

// The shift of an 8-bit channel mask, or -1 when the mask is not one whole byte.
int byteShift(unsigned long mask)
{
    // A zero mask has no shift, and a mask wider than 32 bits cannot be one byte of a 32-bit
    // pixel.
    if (mask == 0 || mask > 0xffffffffu) return -1;
    const int shift = std::countr_zero(mask);
    // The mask must start on a byte boundary and span exactly eight bits. 0xff0000 gives 16, while
    // 0x0ff000 (shift 12) and 0x7f0000 both give -1.
    if (shift % 8 != 0 || (mask >> shift) != 0xffu) return -1;
    return shift;
}

} // namespace

QV_X11Surface::QV_X11Surface(unsigned long xwindow, _XDisplay* xdisplay) : window(xwindow)
{
    // A display passed in is borrowed. Only one obtained from acquire is marked owned, so the
    // destructor releases exactly what this constructor acquired.
    if (xdisplay) {
        display = xdisplay;
    } else {
        display = QV_X11Display::acquire();
        ownsDisplay = display != nullptr;
        if (!display) {
            logLine("X11 surface: cannot open the display; nothing will be copied");
            return;
        }
    }

    XWindowAttributes attributes{};
    int error = 0;
    Status status = 0;
    {
        // The trap's sync collects any X error the requests raised, so a stale window id shows up
        // here as an error code.
        QV_X11ErrorTrap trap(display);
        status = XGetWindowAttributes(display, window, &attributes);
        error = trap.sync();
        if (status && !error) {
            // The GC is created only after the attributes were read without error, and the second
            // sync catches a failure of XCreateGC itself.
            gc = XCreateGC(display, window, 0, nullptr);
            error = trap.sync();
        }
    }
    // Either failure marks the window gone, and nothing resets that flag, so isUsable stays false
    // for the life of the surface.
    if (!status || error) {
        windowVanished(error);
        return;
    }
    visual = attributes.visual;
    depth = attributes.depth;

    Visual* v = attributes.visual;
    // Pixels are packed from the visual's channel masks, so any class other than TrueColor leaves
    // supported false.
    if (!v || v->c_class != TrueColor) {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "not a true-colour visual, class %d, depth %d", v ? v->c_class : -1,
                      depth);
        logUnsupported(reason);
        return;
    }
    int bitsPerPixel = 0;
    int formatCount = 0;
    // The bits per pixel come from the pixmap format matching the window depth. If several match,
    // the last one wins; if none match, the value stays 0 and is rejected below.
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount)) {
        for (int i = 0; i < formatCount; ++i)
            if (formats[i].depth == depth) bitsPerPixel = formats[i].bits_per_pixel;
        XFree(formats);
    }
    if (bitsPerPixel != 32) {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "%d bits per pixel at depth %d", bitsPerPixel, depth);
        logUnsupported(reason);
        return;
    }
    const int r = byteShift(v->red_mask), g = byteShift(v->green_mask), b = byteShift(v->blue_mask);
    if (r < 0 || g < 0 || b < 0) {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "channel masks that are not whole bytes (red mask 0x%lx, depth %d)",
                      v->red_mask, depth);
        logUnsupported(reason);
        return;
    }
    // The byte no colour channel uses carries alpha (ignored at depth 24).
    const int a = 48 - r - g - b;
    // The byte shifts 0, 8, 16 and 24 sum to 48, so subtracting the three colour shifts leaves the
    // fourth. With red at 16, green at 8 and blue at 0, alpha gets 24.
    layout = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
    // Every early return above leaves supported false, so copies become possible only here.
    supported = true;
}

QV_X11Surface::~QV_X11Surface()
{
    if (display) {
        // The GC is freed under an error trap, and before an owned display is released, since
        // freeing it needs the connection.
        if (gc) {
            QV_X11ErrorTrap trap(display);
            XFreeGC(display, static_cast<GC>(gc));
        }
        if (ownsDisplay) QV_X11Display::release(display);
    }
}

void QV_X11Surface::logUnsupported(const char* reason)
{
    // Several checks can fail, but the surface is reported at most once.
    if (loggedUnsupported) return;
    loggedUnsupported = true;
    logLine("X11 surface: window 0x%lx has an unsupported visual (%s); nothing will be copied", window, reason);
}

void QV_X11Surface::windowVanished(int32_t errorCode)
{
    // Later errors on a gone window add no further log lines.
    if (windowGone) return;
    windowGone = true;
    logLine("X11 surface: window 0x%lx is gone (X error %d); copies to it are dropped", window, int(errorCode));
}

uint32_t* QV_X11Surface::stagingBuffer(int32_t width, int32_t height)
{
    // Returns null while the surface cannot copy or for an empty size, so callers must check the
    // pointer before writing.
    if (!isUsable() || width <= 0 || height <= 0) return nullptr;
    const size_t need = size_t(width) * size_t(height);
    // The vector only grows. Staging 10 x 10 after 100 x 100 keeps the 10,000-word allocation and
    // hands out its first 100 words.
    if (staging.size() < need) staging.resize(need);
    // present compares the copy target against this staged size.
    stagedWidth = width;
    stagedHeight = height;
    return staging.data();
}

bool QV_X11Surface::present(const QV_SurfaceCopy& copy)
{
    if (!isUsable()) return false;
    const QV_PixelRect& t = copy.target;
    // The target must match the last staged size exactly. Staging 64 x 32 and presenting a 64 x 30
    // target is refused without sending anything.
    if (t.width() != stagedWidth || t.height() != stagedHeight || stagedWidth <= 0) return false;

    // The image borrows the staging words without copying them, at 32 bits per pixel with a row
    // pitch of width times four bytes.
    XImage* image = XCreateImage(display, static_cast<Visual*>(visual), static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(staging.data()), static_cast<unsigned>(stagedWidth),
                                 static_cast<unsigned>(stagedHeight), 32, stagedWidth * 4);
    if (!image) {
        logLine("X11 surface: XCreateImage failed for %d x %d", int(stagedWidth), int(stagedHeight));
        return false;
    }
    // The staged words are in this machine's byte order; Xlib converts for the server.
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    int error = 0;
    {
        QV_X11ErrorTrap trap(display);
        // The image is drawn from its origin (0, 0) to the target's top-left corner in the window.
        XPutImage(display, window, static_cast<GC>(gc), image, 0, 0, t.left, t.top, static_cast<unsigned>(stagedWidth),
                  static_cast<unsigned>(stagedHeight));
        error = trap.sync();
    }
    // XDestroyImage frees a non-null data pointer, so the pointer is cleared first.
    image->data = nullptr; // the staging buffer is ours
    XDestroyImage(image);
    // These two errors mean the window id is no longer valid, so the surface stops copying for
    // good. Any other error drops only this copy.
    if (error == BadWindow || error == BadDrawable) {
        windowVanished(error);
        return false;
    }
    if (error) {
        // Other errors are logged once for the surface's life, but each one is still returned as a
        // failure.
        if (!loggedCopyError)
            logLine("X11 surface: XPutImage to window 0x%lx failed (X error %d); copy dropped", window, error);
        loggedCopyError = true;
        return false;
    }
    return true;
}

QV_WindowSurface* QV_X11Window::acquireSurface()
{
    // The surface is created on the first request and kept, so later calls return the same object,
    // even one that proved unusable.
    if (!surface) surface = std::make_unique<QV_X11Surface>(xid, xdisplay);
    return surface.get();
}
