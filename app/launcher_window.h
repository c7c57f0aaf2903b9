// The application object of the normal mode: the window, its view and frame
// controller, the updater and the worker that runs updates.
// One per process, created by the entry and never destroyed; everything here runs on
// the user-interface thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/frame_controller.h"
#include "app/game_launch.h"
#include "platform/process.h"
#include "platform/window.h"
#include "ui/window_view.h"
#include "update/update_worker.h"
#include "update/updater.h"

// How long a closed window waits for the run to stop before the process ends anyway.
constexpr std::chrono::milliseconds STOP_WAIT{3000};

// Marks a running launcher: the name of the single-instance marker and the class of
// the launcher's window, so either finds the other.
inline const std::wstring INSTANCE_NAME = L"TavrinLauncher{6B0D4C2E-3F1A-4E8B-9C57-2D9E8A41F0B3}";

class LauncherWindow {
public:
    // Builds the updater, the view and the window and shows it. Throws
    // std::logic_error "Error creating window" when no window can be made, and passes
    // on "No font!" and "No bold font!".
    LauncherWindow();
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    // The main loop runs while this is set.
    bool running = false;
    // Milliseconds per frame, from the display's refresh rate.
    std::int32_t frameInterval = 16;

    // Waits for the next frame while handling window messages: returns once
    // `frameInterval` milliseconds pass without a message, or the window is gone.
    void dispatchUntilNextFrame();
    void handleMessage(const platform::WindowMessage& message);
    void onPointerDown(std::int32_t px, std::int32_t py);
    void onPointerUp(std::int32_t px, std::int32_t py);

    // Once per frame: acts on clicks and shows the updater's progress.
    void runFrame();
    // Starts an update run on the worker thread, after the previous one has ended.
    void startUpdater(FullCheck fullCheck);
    // Asks a run that is going on to stop and waits up to STOP_WAIT for it to end, so
    // that its downloads are kept for the next start and nothing staged is left.
    void stopUpdater();
    // Starts the game client of the selected region.
    void launchGame();

private:
    void onPointerMove(std::int32_t px, std::int32_t py);
    void paint(const platform::WindowRect& area);
    void flushInvalid();
    // Paints what is invalid now rather than at the next paint message.
    void updateWindow();
    void restartElevated();
    void carryOut(const FrameRequests& requests);

    std::wstring gameDir;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<WindowView> view;
    std::unique_ptr<FrameController> controller;
    std::optional<platform::Window> window;
    UpdateWorker worker;
    platform::SharedLibrary authLibrary;
};
