// A display connection and a small mapped window for the X11 tests. Without a
// display the tests are skipped, unless QV_REQUIRE_X11 is set (CI runs them
// under Xvfb and must not skip them silently).
#pragma once

// gtest first: Xlib defines macros (None, Bool, Status) that its headers use as names.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>

class X11TestDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        // A server that regenerates after its last client left refuses
        // connections for a moment: try a few times.
        for (int attempt = 0; attempt < 20 && !display; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (!display && std::getenv("DISPLAY")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!std::getenv("DISPLAY")) break;
        }
        if (!display) {
            if (std::getenv("QV_REQUIRE_X11")) FAIL() << "no X display, but QV_REQUIRE_X11 is set";
            GTEST_SKIP() << "no X display";
        }
    }
    void TearDown() override
    {
        if (display) {
            if (window) XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }

    // A mapped, viewable top-level window of the default visual.
    Window makeWindow(int width, int height)
    {
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                     BlackPixel(display, screen), BlackPixel(display, screen));
        XSelectInput(display, window, StructureNotifyMask | ExposureMask);
        XMapWindow(display, window);
        XEvent event;
        do XNextEvent(display, &event);
        while (event.type != MapNotify);
        XSync(display, False);
        return window;
    }

    void destroyWindow()
    {
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }

    Display* display = nullptr;
    Window window = 0;
};
