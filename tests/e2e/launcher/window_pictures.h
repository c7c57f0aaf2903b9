// What the launcher's window shows, read back from the screen, and what the painter
// draws for a chosen interface state, so a test can tell which state is on screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "ui/window_view.h"

// Opaque pixels as 0xRRGGBB, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The screen inside `frame` (screen coordinates); empty when it cannot be read.
Picture captureScreen(const Rect& frame);

// Draws the launcher window as its painter does, at the size the tests' screen gives
// it (853 x 480) and with this process's rights, which the launcher shares. Each
// picture starts from a freshly built view: nothing pressed or selected, the play
// button and the repair row disabled, "Initializing..." in the status line, no news.
class ReferencePainter {
public:
    ReferencePainter();
    ReferencePainter(const ReferencePainter&) = delete;
    ReferencePainter& operator=(const ReferencePainter&) = delete;

    // Widget places and layout values, for clicking and for choosing areas.
    const WindowView& layout() const { return *view; }

    // The picture of the state that `setUp` gives the view and the updater's status.
    Picture draw(const std::function<void(WindowView&, UpdateStatus&)>& setUp) const;

private:
    std::unique_ptr<UpdateStatus> status;
    std::unique_ptr<WindowView> view;
};

// How the screen compares with two reference pictures inside an area: of the pixels
// where the references differ, how many the screen shows as in `expected`.
struct Likeness {
    int differing = 0;
    int likeExpected = 0;
    int nearbyExpected = 0;  // pixels whose expected colour the screen shows close by
    int nearerExpected = 0;  // pixels nearer in colour to `expected` than to `other`

    // Most of the differing pixels look like `expected`, and there are enough of them
    // to tell the two apart.
    bool shows() const;
    // Drawn by another system's painter: for most of the differing pixels the screen
    // shows the expected colour within two pixels, or a colour nearer the expected.
    bool resembles() const;
};

// `screen` is the window's picture; all three pictures have the window's size.
Likeness compare(const Picture& screen, const Picture& expected, const Picture& other,
                 const Rect& area);

// Interface states as the frame controller sets them.
// A message in the bottom panel, with the progress bars hidden.
void showMessage(WindowView& view, const std::wstring& text);
// Both progress bars instead of a message.
void showProgress(WindowView& view);
// A run has ended: play and repair usable.
void finishRun(WindowView& view);

// Areas of the window that tell states apart.
// The strip between the two progress bars: shaded behind a message, bare in progress.
Rect barGap(const WindowView& view);
// The drop-down menu with its pointer.
Rect menuArea(const WindowView& view);
// The repair row with its label.
Rect repairRowArea(const WindowView& view);
