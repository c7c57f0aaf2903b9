// A private X server for one window test, so tests never share a pointer, a focus
// or a screen, and can run side by side. DISPLAY names it while the object lives.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_display.h"
#include "tests/support/wait_until.h"

class XServer {
public:
    // Starts Xvfb with one screen of `width` x `height` pixels, and the window manager.
    XServer(int width, int height, WindowManager manager = WindowManager::None);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // False when the server (or the window manager) could not be started.
    bool running() const { return running_; }

private:
    // Starts Xvfb on `display`; its number once it accepts clients, else empty.
    std::string startServer(int display, int width, int height);

    int server_ = -1;  // process ids
    int manager_ = -1;
    bool running_ = false;
    std::string previousDisplay_;
};

// Runs an X tool (xdotool, xprop, xwininfo, import) on the display and returns what
// it printed; empty when it failed.
std::string xTool(const std::vector<std::string>& arguments);
