// Building the launcher window and routing its messages to the widgets. Input only
// sets the widgets' flags; the frame controller acts on them.
#include "app/launcher_window.h"

#include <stdexcept>

#include "app/startup_trace.h"
#include "app/tamper_check.h"
#include "app/window_geometry.h"
#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "network/server_address.h"
#include "platform/system.h"
#include "update/game_dir/rate_setting.h"
#include "update/self_update.h"
#include "update/status/run_log.h"

namespace {

// Where administrator mode cannot open a window, this launcher stays and says why.
const wchar_t* NO_ELEVATION_TEXT =
    L"Administrator mode cannot be started here: this system offers no graphical way to "
    L"ask for administrator rights (pkexec) or has no display for it. Start the launcher "
    L"as administrator yourself.";

// Prepares everything a run depends on before the updater is handed out: the transfer library, the
// signing keys, the log, and the optional connection count and rate limit. A setting that is
// absent leaves the updater as constructed.
std::unique_ptr<Updater> createUpdater(const std::wstring& gameDir) {
    // Transfers need the library set up for the whole process first.
    HttpTransfer::initialise();
    // The build checks the setting's form; a key that still does not decode must not
    // leave the launcher running unsigned updates.
    const std::optional<TrustedKeys> keys = parseTrustedKeys(TAVRIN_UPDATE_PUBLIC_KEY);
    if (!keys) {
        // Leaves the window's constructor as well and ends in applicationMain's handler, which
        // shows the text; no update run has started by then.
        throw std::logic_error("Invalid update signing key");
    }
    auto updater = std::make_unique<Updater>(gameDir, *keys);
    updater->status.runLog.open(runLogPath(gameDir));
    if (const std::optional<std::int32_t> connections = connectionsFromEnvironment()) {
        updater->setConnections(*connections);
    }
    if (const std::optional<std::int64_t> rate = rateLimitSetting(gameDir)) {
        limitRuns(*updater, *rate);
    }
    return updater;
}

platform::WindowRect toWindowRect(const Rect& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// Even-odd test of a point against the menu outline, in single precision.
bool insideOutline(const std::array<platform::PointF, MENU_SHAPE_POINTS>& shape, float px,
                   float py) {
    bool inside = false;
    // Index j trails i and starts at the last point, so the closing edge is tested too.
    for (std::size_t i = 0, j = shape.size() - 1; i < shape.size(); j = i++) {
        const platform::PointF& a = shape[i];
        const platform::PointF& b = shape[j];
        // For a square from (0,0) to (10,10) and the point (4,5), only the right edge crosses to
        // the right of the point: one flip, inside. From (12,5) no edge does: outside. The first
        // condition also rules out a.y == b.y, and with it a division by zero.
        if ((a.y > py) != (b.y > py) && (py - a.y) * (b.x - a.x) / (b.y - a.y) + a.x > px) {
            inside = !inside;
        }
    }
    return inside;
}

}  // namespace

// Sets up in dependency order: updater, display measurements, view, controller, window, first
// frame. Members are initialised in the order of their declaration, so gameDir has to stay
// declared before updater, and updater before worker. A failure is thrown, since runWindow uses
// the object right after construction.
LauncherWindow::LauncherWindow()
    : gameDir(gameDirectory()),
      updater(createUpdater(gameDir)),
      worker(*updater, updateServerAddress(), SelfUpdate::Allowed) {
    // One connection to the display for measuring it and for the window. It comes
    // before the resources' threads: connecting may fork a helper (the desktop bus's
    // autolaunch), and a child forked while another thread holds a lock it needs (the
    // address sanitizer's allocator) hangs, and the start with it.
    const platform::DisplayConnection connection;
    const std::optional<platform::DisplayMode> display = platform::primaryDisplayMode();
    traceStartup("display measured");
    // Without a display mode, the rate here and the size below are passed as 0.
    frameInterval = frameIntervalMs(display ? display->refreshRate : 0);
    const WindowGeometry geometry =
        windowGeometry(display ? display->width : 0, display ? display->height : 0);
    const Elevation elevation = platform::isElevated() ? Elevation::Elevated : Elevation::Normal;
    view =
        std::make_unique<WindowView>(geometry.width, geometry.height, elevation, updater->status);
    view->loadResources();
    traceStartup("resources loaded");
    view->computeLayout();
    view->createCanvas();
    // The controller keeps references to the view and the status, so neither object may be
    // replaced from here on.
    controller = std::make_unique<FrameController>(*view, updater->status);
    if (tamperingToolLoaded()) {
        // Ends before a window exists, without a message and with the exit code of success.
        // std::exit does not unwind the stack, so the destructors of locals such as connection do
        // not run.
        std::exit(0);
    }
    // The rectangle takes edges, not a size: a window of 800x600 at (560,240) is passed as {560,
    // 240, 1360, 840}.
    window = platform::Window::create(
        INSTANCE_NAME, view->resources.title,
        {geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height});
    if (!window) {
        throw std::logic_error("Error creating window");
    }
    traceStartup("window created");
    // runWindow's frame loop and dispatchUntilNextFrame both run only while this is set.
    running = true;
    // The first frame, before the first update run starts and competes with it.
    updateWindow();
    traceStartup("first frame shown");
    // Only a launcher that has shown its window lets the previous one go.
    removeLauncherBackup(gameDir);
}

// Handles messages until a wait times out, which is the signal for the next frame. Running is
// tested before each wait, so after Destroyed the window is not waited on again.
void LauncherWindow::dispatchUntilNextFrame() {
    while (running) {
        const platform::WindowMessage message = window->waitMessage(frameInterval);
        if (message.kind == platform::MessageKind::Timeout) {
            return;
        }
        handleMessage(message);
    }
}

void LauncherWindow::handleMessage(const platform::WindowMessage& message) {
    switch (message.kind) {
        case platform::MessageKind::Destroyed:
            // Only ends the loops; runWindow stops the updater once they are left.
            running = false;
            break;
        case platform::MessageKind::Paint:
            paint(message.area);
            break;
        case platform::MessageKind::PointerMove:
            onPointerMove(message.x, message.y);
            break;
        case platform::MessageKind::PointerDown:
            onPointerDown(message.x, message.y);
            break;
        case platform::MessageKind::PointerUp:
            onPointerUp(message.x, message.y);
            break;
        case platform::MessageKind::Timeout:
        case platform::MessageKind::Activated:
            break;
    }
    // Handlers merely record what needs redrawing in the view. Passing it on after each message
    // lets the window repaint without waiting for the next frame.
    flushInvalid();
}

void LauncherWindow::runFrame() {
    std::optional<platform::WindowPoint> pointer;
    // An empty pointer makes the controller leave hover and press as they are, which is right when
    // no tracked button shows either.
    if (controller->watchesPointer()) {
        pointer = window->pointerPosition();
    }
    carryOut(controller->runFrame(pointer));
    flushInvalid();
}

// Used for the first run. Later runs go through carryOut, where the controller has already
// prepared the view.
void LauncherWindow::startUpdater(FullCheck fullCheck) {
    controller->prepareRun();
    worker.start(fullCheck);
}

void LauncherWindow::stopUpdater() {
    // Set before the wait, so that the worker can learn of the stop while this thread waits for
    // it.
    updater->status.stopRequested.store(true);
    updater->status.runLog.note("stop requested: the window was closed");
    worker.waitForEnd(STOP_WAIT);
}

// Requests are independent, and several can come from one frame. Close only clears running, so
// those after it are still carried out before the loop ends.
void LauncherWindow::carryOut(const FrameRequests& requests) {
    for (const std::wstring& link : requests.openLinks) {
        platform::openWebLink(link);
    }
    if (requests.restartElevated) {
        restartElevated();
    }
    if (requests.flash) {
        window->flashUntilActivated();
    }
    if (requests.close) {
        running = false;
    }
    if (requests.minimize) {
        window->minimize();
        // Paints what is still invalid at once rather than at the next Paint message.
        updateWindow();
    }
    if (requests.launchGame) {
        launchGame();
    }
    if (requests.startRun) {
        worker.start(*requests.startRun);
    }
    if (!requests.startProgram.empty()) {
        shellExecute(requests.startProgram, L"");
    }
}

void LauncherWindow::restartElevated() {
    if (!platform::canRestartElevated()) {
        platform::showMessageBox(NO_ELEVATION_TEXT, L"Error!");
        return;
    }
    // This process still holds the instance marker when the new one starts. Without the switch,
    // the new launcher would find the marker taken and quit. Only a successful restart ends this
    // one; otherwise the report panel stays usable.
    if (platform::restartElevated(L"-ignoreinstances")) {
        running = false;
    }
}

// The invalid area is ignored: the whole frame is drawn and presented each time. The stride goes
// along because a bitmap row can occupy more bytes than its pixels need.
void LauncherWindow::paint(const platform::WindowRect&) {
    view->paint();
    const platform::Bitmap& frame = view->frame();
    window->present(frame.pixelData(), frame.width(), frame.height(), frame.stride());
}

void LauncherWindow::updateWindow() {
    // Areas recorded by the widgets have to reach the window first, or takeInvalidArea would not
    // include them.
    flushInvalid();
    if (std::optional<platform::WindowRect> area = window->takeInvalidArea()) {
        paint(*area);
    }
}

void LauncherWindow::flushInvalid() {
    for (const InvalidRegion::Entry& entry : view->invalid.take()) {
        // Only the rectangle is passed on; the Erase choice made by the widgets does not reach the
        // window here.
        window->invalidate(toWindowRect(entry.rect));
    }
}

void LauncherWindow::onPointerMove(std::int32_t px, std::int32_t py) {
    WindowView& v = *view;
    InvalidRegion& region = v.invalid;
    // With the overlay up, the widgets beneath it get no pointer events; the press and release
    // handlers follow the same rule.
    if (v.overlayShown) {
        for (Button* button : v.reportButtons()) {
            button->track(region, px, py);
        }
        window->setCursor(v.canvas.arrowCursor);
        return;
    }
    for (Button* button : {&v.closeButton, &v.menuButton, &v.minimizeButton, &v.playButton}) {
        button->track(region, px, py);
    }
    for (NewsCard& card : v.newsCards) {
        card.button.track(region, px, py);
    }
    if (v.menuOpen) {
        v.repairItem.track(region, px, py);
        v.optionsItem.track(region, px, py);
    }
    // Only filled news cards open links, so only they show the hand.
    bool overCard = false;
    for (std::int32_t i = 0; i < v.newsCardCount; ++i) {
        overCard = overCard || v.newsCards[i].button.hovered;
    }
    window->setCursor(overCard ? v.canvas.handCursor : v.canvas.arrowCursor);
}

void LauncherWindow::onPointerDown(std::int32_t px, std::int32_t py) {
    WindowView& v = *view;
    InvalidRegion& region = v.invalid;
    // The drag area stops short of the caption buttons. With the minimize button at x = 700 and an
    // inset of 10, a press at 689 drags and one at 690 does not. Under the overlay those buttons
    // take no presses, so the full width drags.
    const std::int32_t dragLimit =
        v.overlayShown ? v.windowWidth : v.minimizeButton.x - v.captionInset;
    if (py < v.titleBarHeight && px < dragLimit) {
        window->dragByPointer({px, py});
    }
    if (v.overlayShown) {
        for (Button* button : v.reportButtons()) {
            button->press(region, px, py);
        }
        return;
    }
    for (Button* button : {&v.closeButton, &v.menuButton, &v.minimizeButton}) {
        button->press(region, px, py);
    }
    // The region flags are a radio group: the one pressed becomes the selection.
    Button* regions[] = {&v.ruRegionButton, &v.krRegionButton, &v.cnRegionButton};
    for (Button* selected : regions) {
        if (!selected->press(region, px, py)) {
            continue;
        }
        // For the flags, pressed means selected and outlasts the click, so the others have to be
        // cleared by hand.
        for (Button* other : regions) {
            if (other != selected) {
                other->pressed = false;
                region.invalidate(other->rect(), Erase::No);
            }
        }
    }
    v.playButton.press(region, px, py);
    for (NewsCard& card : v.newsCards) {
        card.button.press(region, px, py);
    }
    if (v.menuOpen) {
        v.repairItem.press(region, px, py);
        v.optionsItem.press(region, px, py);
    }
}

void LauncherWindow::onPointerUp(std::int32_t px, std::int32_t py) {
    WindowView& v = *view;
    InvalidRegion& region = v.invalid;
    if (v.overlayShown) {
        for (Button* button : v.reportButtons()) {
            button->release(region, px, py);
        }
        return;
    }
    for (Button* button : {&v.closeButton, &v.menuButton, &v.minimizeButton}) {
        button->release(region, px, py);
    }
    for (Button* button : {&v.ruRegionButton, &v.cnRegionButton, &v.krRegionButton}) {
        // The selected flag gets no release, as its pressed state is the selection itself.
        if (!button->pressed) {
            button->release(region, px, py);
        }
    }
    v.playButton.release(region, px, py);
    for (NewsCard& card : v.newsCards) {
        card.button.release(region, px, py);
    }
    // A click on the menu button is left to the controller, which toggles the menu in the next
    // frame. Closing it here too would make that toggle open it again. Any other release outside
    // the outline closes the menu.
    if (!v.menuButton.clicked &&
        !insideOutline(v.menuShape, static_cast<float>(px), static_cast<float>(py))) {
        v.menuOpen = false;
        region.invalidate(v.newsRect, Erase::Yes);
    }
    // Tested after the closing above, so a release outside the outline does not reach the menu
    // items.
    if (v.menuOpen) {
        v.repairItem.release(region, px, py);
        v.optionsItem.release(region, px, py);
    }
}
