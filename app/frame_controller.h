// The frame controller: once per frame it acts on the clicks that the input handlers
// recorded and shows how the update run stands. It works on the window view and the
// updater's status alone, so it needs no display; what only the window, the worker or
// the system can do, it asks for in its result, and the window carries that out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/progress_labels.h"
#include "platform/window.h"
#include "ui/window_view.h"
#include "update/status/update_status.h"
#include "update/update_worker.h"

// What one frame asks the window to do, in the order the window does it.
struct FrameRequests {
    std::vector<std::wstring> openLinks;  // news links: web addresses, for the browser
    bool restartElevated = false;         // and end the loop when that succeeds
    bool flash = false;                   // until the window is activated
    bool close = false;                   // end the main loop
    bool minimize = false;
    bool launchGame = false;            // the selected region's client; region saved
    std::optional<FullCheck> startRun;  // the view is already prepared for it
    std::wstring startProgram;          // the options program, or empty
};

class FrameController {
public:
    FrameController(WindowView& view, UpdateStatus& status) : view(view), status(status) {}

    // One frame. `pointer` is where the pointer is, relative to the window, when the
    // system can tell.
    FrameRequests runFrame(std::optional<platform::WindowPoint> pointer);
    // Whether the next frame needs to know where the pointer is: only while a button
    // shows the pointer over it or is held down, which a pointer that has left the
    // window must end. Asking the system costs a round trip, which an idle window
    // should not pay every frame.
    bool watchesPointer() const;
    // Before a run starts: play and repair are disabled until it ends, and the speed
    // is measured afresh.
    void prepareRun();

private:
    // The buttons that hover and press follow: those the pointer can reach now.
    std::vector<Button*> trackedButtons() const;
    void trackPointerOutside(std::optional<platform::WindowPoint> pointer);
    void handleReportAnswer(FrameRequests& requests);
    void handleNewsClicks(FrameRequests& requests);
    void finishRunIfEnded(FrameRequests& requests);
    void handleButtonClicks(FrameRequests& requests);
    void showStatus();
    void showProgress(UpdateState state);

    WindowView& view;
    UpdateStatus& status;
    SpeedMeter speed;
};
