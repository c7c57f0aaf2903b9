/*
 * Turns recorded clicks and the updater's shared status into view changes and a list of requests,
 * one frame at a time. A problem report takes over the frame: while its overlay is up, only its
 * answers are handled. Otherwise news clicks come first, then the end of a run, the buttons and
 * the status display. The disabled play button doubles as the mark of a run in progress, so
 * prepareRun has to come before every start. Status fields are read as atomics or through getters,
 * while the view is changed directly.
 */
#include "app/frame_controller.h"

#include <algorithm>

#include "app/news_link.h"
#include "foundation/paths.h"
#include "platform/system.h"

namespace {

// The options program of the region; the Russian one also serves no region.
const wchar_t* optionsProgramName(Region region) {
    switch (region) {
        case Region::China:
            return L"TavrinOptionCN.exe";
        case Region::Korea:
            return L"TavrinOptionKR.exe";
        case Region::Russia:
        case Region::None:
            break;
    }
    return L"TavrinOption.exe";
}

// Clears a button's click and hover; true when it had been clicked.
bool takeClick(Button& button) {
    // The click is consumed here, so one click acts in one frame only. No redraw is requested;
    // that is left to the caller.
    if (!button.clicked) {
        return false;
    }
    button.clicked = false;
    button.hovered = false;
    return true;
}

}  // namespace

FrameRequests FrameController::runFrame(std::optional<platform::WindowPoint> pointer) {
    FrameRequests requests;
    trackPointerOutside(pointer);
    if (view.overlayShown) {
        handleReportAnswer(requests);
        return requests;
    }
    // The acquire load pairs with a release store of the flag, making what was written before that
    // store visible here. The frame ends after opening the overlay, so clicks still recorded on
    // the widgets underneath are not acted on.
    if (status.reportPending.load(std::memory_order_acquire)) {
        view.overlayShown = true;
        view.reportShown = true;
        view.invalid.invalidate(view.clientRect, Erase::Yes);
        return requests;
    }
    handleNewsClicks(requests);
    finishRunIfEnded(requests);
    handleButtonClicks(requests);
    showStatus();
    return requests;
}

// watchesPointer and trackPointerOutside share this list, so a button that causes the pointer to
// be polled is also one that gets reset when the pointer leaves.
std::vector<Button*> FrameController::trackedButtons() const {
    WindowView& v = view;
    std::vector<Button*> buttons{&v.closeButton, &v.menuButton, &v.minimizeButton, &v.playButton};
    if (v.menuOpen) {
        buttons.insert(buttons.end(), {&v.repairItem, &v.optionsItem});
    }
    if (v.reportShown) {
        const std::array<Button*, 3> report = v.reportButtons();
        buttons.insert(buttons.end(), report.begin(), report.end());
    }
    return buttons;
}

bool FrameController::watchesPointer() const {
    const std::vector<Button*> buttons = trackedButtons();
    return std::any_of(buttons.begin(), buttons.end(),
                       [](const Button* button) { return button->hovered || button->pressed; });
}

void FrameController::trackPointerOutside(std::optional<platform::WindowPoint> pointer) {
    const Rect& client = view.clientRect;
    // Right and bottom edges are exclusive: with a client area from 0 to 800, x = 799 is inside
    // and 800 is outside. An unknown position changes nothing.
    if (!pointer || (pointer->x >= client.left && pointer->x < client.right &&
                     pointer->y >= client.top && pointer->y < client.bottom)) {
        return;
    }
    for (Button* button : trackedButtons()) {
        button->track(view.invalid, -1, -1);
    }
}

void FrameController::handleReportAnswer(FrameRequests& requests) {
    WindowView& v = view;
    auto closePanel = [&v] {
        v.reportShown = false;
        v.overlayShown = false;
        v.invalid.invalidate(v.clientRect, Erase::Yes);
    };
    // At most one answer is taken per frame.
    if (takeClick(v.continueAnywaysButton)) {
        // Stored before reportPending is cleared: a thread that sees the cleared flag with an
        // acquire load then also sees this answer. In the reverse order it could miss it.
        status.reportContinue.store(true, std::memory_order_release);
        status.reportPending.store(false, std::memory_order_release);
        closePanel();
        return;
    }
    if (takeClick(v.retryButton)) {
        // If this stayed set, the next frame would open the overlay again.
        status.reportPending.store(false, std::memory_order_release);
        closePanel();
        prepareRun();
        requests.startRun = FullCheck::Yes;
        return;
    }
    // The panel stays open and the report pending, because the restart can fail and the player
    // must still be able to choose another answer.
    if (takeClick(v.retryElevatedButton)) {
        requests.restartElevated = true;
    }
}

void FrameController::handleNewsClicks(FrameRequests& requests) {
    WindowView& v = view;
    // The cards are built once the news text has arrived; as long as the count stays 0, each frame
    // without an overlay tries again.
    if (v.newsCardCount == 0 && !status.newsText.isEmpty()) {
        v.buildNewsCards();
    }
    for (std::int32_t i = 0; i < v.newsCardCount; ++i) {
        // takeClick stands first so that a click on a card whose link is refused is still
        // consumed.
        if (takeClick(v.newsCards[i].button) && isWebLink(v.newsCards[i].link)) {
            requests.openLinks.push_back(v.newsCards[i].link);
        }
    }
}

void FrameController::finishRunIfEnded(FrameRequests& requests) {
    WindowView& v = view;
    // Passes once per run: enabling the play button below makes later frames return here until
    // prepareRun disables it again.
    if (!v.playButton.disabled || !isFinal(status.state.load())) {
        return;
    }
    v.playButton.disabled = false;
    v.invalid.invalidate(v.playButton.rect(), Erase::No);
    requests.flash = true;
    v.repairItem.disabled = false;
    if (v.menuOpen) {
        v.invalid.invalidate(v.repairItem.rect(), Erase::No);
    }
}

void FrameController::handleButtonClicks(FrameRequests& requests) {
    WindowView& v = view;
    requests.close = takeClick(v.closeButton);
    if (takeClick(v.menuButton)) {
        v.menuOpen = !v.menuOpen;
        v.invalid.invalidate(v.newsRect, Erase::Yes);
    }
    requests.minimize = takeClick(v.minimizeButton);
    if (takeClick(v.playButton)) {
        // The region is saved before the request is returned, and so before the window launches
        // the client.
        v.saveRegion();
        requests.launchGame = true;
    }
    if (takeClick(v.repairItem)) {
        // Needed here because the window passes startRun straight to the worker without preparing
        // the view.
        prepareRun();
        requests.startRun = FullCheck::Yes;
        v.menuOpen = false;
        v.invalid.invalidate(v.newsRect, Erase::Yes);
    }
    if (takeClick(v.optionsItem)) {
        v.menuOpen = false;
        requests.startProgram = gameDirectory() + L"\\" + optionsProgramName(v.selectedRegion());
        v.invalid.invalidate(v.clientRect, Erase::Yes);
    }
}

void FrameController::showStatus() {
    WindowView& v = view;
    const std::wstring text = status.statusText.get();
    if (!text.empty()) {
        // A status text replaces the bars, but is redrawn only when it changes. While it is shown,
        // no progress is read and no speed sampled.
        if (text != v.statusLine) {
            v.upperBar.visible = false;
            v.lowerBar.visible = false;
            v.statusLine = text;
            v.invalid.invalidate(v.statusRect, Erase::Yes);
        }
        return;
    }
    // Checked before showProgress, which clears statusLine; afterwards nothing would tell that an
    // old text has to be erased.
    if (!v.statusLine.empty()) {
        v.invalid.invalidate(v.statusRect, Erase::Yes);
    }
    showProgress(status.state.load());
}

void FrameController::showProgress(UpdateState state) {
    WindowView& v = view;
    v.upperBar.visible = true;
    if (state == UpdateState::UpdatingLauncher) {
        // One bar in the lower half of the panel, under the heading.
        v.lowerBar.visible = false;
        // The upper bar borrows the lower bar's place for this state; the other branch puts it
        // back. With a padding of 20 and the play button at x = 600, it then spans 20 to 580.
        v.upperBar.setRect(v.lowerBar.rect());
        v.headerShown = true;
        v.headerLine = status.headerText.get();
    } else {
        v.lowerBar.visible = true;
        v.upperBar.setRect({v.panelPadding, v.bottomPanelTop, v.playButton.x - v.panelPadding,
                            v.bottomPanelTop + v.barHeight});
        v.headerShown = false;
        v.headerLine.clear();
    }
    v.statusLine.clear();

    const std::int64_t fileDone = status.fileBytesDone.load();
    const std::int64_t fileTotal = status.fileBytesTotal.load();
    // The bar's stored numbers serve as the last state shown. The two counters are loaded
    // separately and may not match, but any later difference triggers another redraw.
    if (fileDone != v.upperBar.value || fileTotal != v.upperBar.maximum) {
        speed.sample(fileDone, platform::wallClockMs());
        // The sample is added first so that the label's speed includes it. Without a new label,
        // the old one stays.
        if (auto label = upperBarLabel(state, status.currentFile.get(), speed.currentSpeed())) {
            v.upperBar.label = *label;
        }
        v.upperBar.value = fileDone;
        v.upperBar.maximum = fileTotal;
        v.invalid.invalidate(v.upperBar.widenedRect(), Erase::Yes);
    }
    const std::int64_t bytesDone = status.bytesDone.load();
    const std::int64_t bytesTotal = status.bytesTotal.load();
    // Comes after the upper bar's block, so the label uses samples that include this frame's. The
    // numbers are kept current even while the bar is hidden.
    if (bytesDone != v.lowerBar.value || bytesTotal != v.lowerBar.maximum) {
        v.lowerBar.label = lowerBarLabel(status.filesDone.load(), status.filesTotal.load(),
                                         bytesDone, bytesTotal, speed.samples());
        v.lowerBar.value = bytesDone;
        v.lowerBar.maximum = bytesTotal;
        v.invalid.invalidate(v.lowerBar.widenedRect(), Erase::Yes);
    }
}

// Called for the first run by the window and for later ones by the retry and repair clicks.
// Restarting the speed meter keeps the previous run's samples out of the new one.
void FrameController::prepareRun() {
    WindowView& v = view;
    speed.restart();
    v.repairItem.disabled = true;
    if (v.menuOpen) {
        v.invalid.invalidate(v.repairItem.rect(), Erase::No);
    }
    v.playButton.disabled = true;
    v.invalid.invalidate(v.playButton.rect(), Erase::No);
}
