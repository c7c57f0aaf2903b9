// Once per frame the window acts on the clicks its input handlers recorded and shows
// how the update run stands.
#include "app/launcher_window.h"
#include "foundation/paths.h"
#include "platform/process.h"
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
    if (!button.clicked) {
        return false;
    }
    button.clicked = false;
    button.hovered = false;
    return true;
}

}  // namespace

void LauncherWindow::runFrame() {
    trackPointerOutside();
    if (view->overlayShown) {
        handleReportAnswer();
        flushInvalid();
        return;
    }
    if (updater->status.reportPending.load(std::memory_order_acquire)) {
        view->overlayShown = true;
        view->reportShown = true;
        view->invalid.invalidate(view->clientRect, Erase::Yes);
        flushInvalid();
        return;
    }
    handleNewsClicks();
    finishRunIfEnded();
    handleButtonClicks();
    showStatus();
    flushInvalid();
}

void LauncherWindow::trackPointerOutside() {
    const std::optional<platform::WindowPoint> pointer = window->pointerPosition();
    const Rect& client = view->clientRect;
    if (!pointer || (pointer->x >= client.left && pointer->x < client.right &&
                     pointer->y >= client.top && pointer->y < client.bottom)) {
        return;
    }
    WindowView& v = *view;
    std::vector<Button*> buttons{&v.closeButton, &v.menuButton, &v.minimizeButton, &v.playButton};
    if (v.menuOpen) {
        buttons.insert(buttons.end(), {&v.repairItem, &v.optionsItem});
    }
    if (v.reportShown) {
        const std::array<Button*, 3> report = v.reportButtons();
        buttons.insert(buttons.end(), report.begin(), report.end());
    }
    for (Button* button : buttons) {
        button->track(v.invalid, -1, -1);
    }
}

bool LauncherWindow::handleReportAnswer() {
    WindowView& v = *view;
    UpdateStatus& status = updater->status;
    auto closePanel = [&v] {
        v.reportShown = false;
        v.overlayShown = false;
        v.invalid.invalidate(v.clientRect, Erase::Yes);
    };
    if (takeClick(v.continueAnywaysButton)) {
        status.reportContinue.store(true, std::memory_order_release);
        status.reportPending.store(false, std::memory_order_release);
        closePanel();
        return true;
    }
    if (takeClick(v.retryButton)) {
        status.reportPending.store(false, std::memory_order_release);
        closePanel();
        startUpdater(FullCheck::Yes);
        return true;
    }
    if (takeClick(v.retryElevatedButton)) {
        if (platform::restartElevated(L"-ignoreinstances")) {
            running = false;
        }
        return true;
    }
    return false;
}

void LauncherWindow::handleNewsClicks() {
    WindowView& v = *view;
    if (v.newsCardCount == 0 && !updater->status.newsText.isEmpty()) {
        v.buildNewsCards();
    }
    for (std::int32_t i = 0; i < v.newsCardCount; ++i) {
        if (takeClick(v.newsCards[i].button)) {
            platform::openWithDefaultAction(v.newsCards[i].link, L"");
        }
    }
}

void LauncherWindow::finishRunIfEnded() {
    WindowView& v = *view;
    if (!v.playButton.disabled || !isFinal(updater->status.state.load())) {
        return;
    }
    v.playButton.disabled = false;
    v.invalid.invalidate(v.playButton.rect(), Erase::No);
    window->flashUntilActivated();
    v.repairItem.disabled = false;
    if (v.menuOpen) {
        v.invalid.invalidate(v.repairItem.rect(), Erase::No);
    }
}

void LauncherWindow::handleButtonClicks() {
    WindowView& v = *view;
    if (takeClick(v.closeButton)) {
        running = false;
    }
    if (takeClick(v.menuButton)) {
        v.menuOpen = !v.menuOpen;
        v.invalid.invalidate(v.newsRect, Erase::Yes);
    }
    if (takeClick(v.minimizeButton)) {
        window->minimize();
    }
    if (takeClick(v.playButton)) {
        v.saveRegion();
        launchGame();
    }
    if (takeClick(v.repairItem)) {
        startUpdater(FullCheck::Yes);
        v.menuOpen = false;
        v.invalid.invalidate(v.newsRect, Erase::Yes);
    }
    if (takeClick(v.optionsItem)) {
        v.menuOpen = false;
        startOptionsProgram();
        v.invalid.invalidate(v.clientRect, Erase::Yes);
    }
}

void LauncherWindow::startOptionsProgram() {
    shellExecute(gameDirectory() + L"\\" + optionsProgramName(view->selectedRegion()), L"");
}

void LauncherWindow::showStatus() {
    WindowView& v = *view;
    const std::wstring text = updater->status.statusText.get();
    if (!text.empty()) {
        if (text != v.statusLine) {
            v.upperBar.visible = false;
            v.lowerBar.visible = false;
            v.statusLine = text;
            v.invalid.invalidate(v.statusRect, Erase::Yes);
        }
        return;
    }
    if (!v.statusLine.empty()) {
        v.invalid.invalidate(v.statusRect, Erase::Yes);
    }
    showProgress(updater->status.state.load());
}

void LauncherWindow::showProgress(UpdateState state) {
    WindowView& v = *view;
    UpdateStatus& status = updater->status;
    v.upperBar.visible = true;
    if (state == UpdateState::UpdatingLauncher) {
        // One bar in the lower half of the panel, under the heading.
        v.lowerBar.visible = false;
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

    const std::int32_t fileDone = status.fileBytesDone.load();
    const std::int32_t fileTotal = status.fileBytesTotal.load();
    if (fileDone != v.upperBar.value || fileTotal != v.upperBar.maximum) {
        speed.sample(fileDone, platform::wallClockMs());
        if (auto label = upperBarLabel(state, status.currentFile.get(), speed.currentSpeed())) {
            v.upperBar.label = *label;
        }
        v.upperBar.value = fileDone;
        v.upperBar.maximum = fileTotal;
        v.invalid.invalidate(v.upperBar.widenedRect(), Erase::Yes);
    }
    const std::int32_t bytesDone = status.bytesDone.load();
    const std::int32_t bytesTotal = status.bytesTotal.load();
    if (bytesDone != v.lowerBar.value || bytesTotal != v.lowerBar.maximum) {
        v.lowerBar.label = lowerBarLabel(status.filesDone.load(), status.filesTotal.load(),
                                         bytesDone, bytesTotal, speed.samples());
        v.lowerBar.value = bytesDone;
        v.lowerBar.maximum = bytesTotal;
        v.invalid.invalidate(v.lowerBar.widenedRect(), Erase::Yes);
    }
}

void LauncherWindow::startUpdater(FullCheck fullCheck) {
    WindowView& v = *view;
    speed.restart();
    v.repairItem.disabled = true;
    if (v.menuOpen) {
        v.invalid.invalidate(v.repairItem.rect(), Erase::No);
    }
    v.playButton.disabled = true;
    v.invalid.invalidate(v.playButton.rect(), Erase::No);
    worker.start(fullCheck);
}
