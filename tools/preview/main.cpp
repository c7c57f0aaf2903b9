// tavrin-preview: draws the launcher window in each interface state into PNG files,
// with no display, so the look can be checked at any window height.
//
// Usage: tavrin-preview OUTPUT-DIR [HEIGHT]   (HEIGHT defaults to 1080, at least 480)

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "ui/window_view.h"

namespace {

constexpr int MIN_HEIGHT = 480;

const wchar_t NEWS_TEXT[] =
    L"Season of Storms begins\n"
    L"New islands, a new guild war and twelve quests wait for you on the eastern "
    L"coast.\n"
    L"14.12.2026\n"
    L"https://news.invalid/storms\n"
    L"\n"
    L"Maintenance on Thursday\n"
    L"The servers are down from 06:00 to 09:00 for an update.\n"
    L"12.12.2026\n"
    L"https://news.invalid/maintenance\n"
    L"\n"
    L"Зимний фестиваль\n"
    L"Подарки каждый день до конца месяца.\n"
    L"10.12.2026\n"
    L"https://news.invalid/festival\n";

const wchar_t REPORT_TEXT[] =
    L"Following files could not be checked:\n"
    L"\nbin/game.dll (Error: failed to open for checking)"
    L"\ndata/world.pak (Error: failed to open for checking)"
    L"\ndata/sound.pak (Error: failed to open for checking)"
    L"\n\n... and 2 more.";

// A window after its first update run: play and repair usable, a region chosen.
void finishedRun(WindowView& view) {
    view.statusLine = L"All files have been successfully updated!";
    view.playButton.disabled = false;
    view.repairItem.disabled = false;
    view.ruRegionButton.pressed = true;
}

void showProgress(WindowView& view) {
    view.statusLine.clear();
    view.upperBar.visible = true;
    view.upperBar.label = L"Checking: data.pak (1.50 MB/s)";
    view.upperBar.value = 62;
    view.upperBar.maximum = 100;
    view.lowerBar.visible = true;
    view.lowerBar.label = L"File 3 of 120 (15 of 250 MB, 4 minutes remaining)";
    view.lowerBar.value = 15;
    view.lowerBar.maximum = 250;
}

void initializing(WindowView&, UpdateStatus&) {}

void progress(WindowView& view, UpdateStatus&) {
    showProgress(view);
}

// The launcher replaces itself: a heading above one bar in the lower half.
void launcherUpdate(WindowView& view, UpdateStatus&) {
    view.statusLine.clear();
    view.upperBar.setRect(view.lowerBar.rect());
    view.upperBar.visible = true;
    view.upperBar.label = L"Downloading: TavrinGameLauncher.exe (2.10 MB/s)";
    view.upperBar.value = 700000;
    view.upperBar.maximum = 2000000;
    view.headerShown = true;
    view.headerLine = L"Обновление вашего ланчера до версии 1.02";
}

void menuOpen(WindowView& view, UpdateStatus&) {
    finishedRun(view);
    view.menuOpen = true;
}

void menuRepairing(WindowView& view, UpdateStatus& status) {
    showProgress(view);
    view.ruRegionButton.pressed = true;
    status.fullCheck = true;
    view.menuOpen = true;
}

void report(WindowView& view, UpdateStatus& status) {
    showProgress(view);
    status.reportText.set(REPORT_TEXT);
    view.overlayShown = true;
    view.reportShown = true;
}

void news(WindowView& view, UpdateStatus& status) {
    finishedRun(view);
    status.newsText.set(NEWS_TEXT);
    view.buildNewsCards();
}

// A run in progress with the news arrived: the picture for the documentation.
void overview(WindowView& view, UpdateStatus& status) {
    status.newsText.set(NEWS_TEXT);
    view.buildNewsCards();
    view.ruRegionButton.pressed = true;
    showProgress(view);
}

struct State {
    const char* file;
    Elevation elevation;
    void (*setUp)(WindowView&, UpdateStatus&);
};

const State STATES[] = {
    {"initializing.png", Elevation::Normal, initializing},
    {"progress.png", Elevation::Normal, progress},
    {"launcher-update.png", Elevation::Normal, launcherUpdate},
    {"menu.png", Elevation::Normal, menuOpen},
    {"menu-repairing.png", Elevation::Normal, menuRepairing},
    {"report.png", Elevation::Normal, report},
    {"report-elevated.png", Elevation::Elevated, report},
    {"news.png", Elevation::Normal, news},
    {"overview.png", Elevation::Normal, overview},
};

bool render(const State& state, int height, const std::filesystem::path& directory) {
    const int width = static_cast<int>(height * 1.7777777777777777);
    UpdateStatus status;
    WindowView view(width, height, state.elevation, status);
    view.loadResources();
    view.computeLayout();
    view.createCanvas();
    state.setUp(view, status);
    view.paint();
    const std::filesystem::path file = directory / state.file;
    if (!view.frame().savePng(file.wstring())) {
        std::fprintf(stderr, "tavrin-preview: cannot write %s\n", file.string().c_str());
        return false;
    }
    std::printf("%s\n", file.string().c_str());
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: tavrin-preview OUTPUT-DIR [HEIGHT]   (HEIGHT >= %d)\n",
                 MIN_HEIGHT);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        return usage();
    }
    int height = 1080;
    if (argc == 3) {
        char* end = nullptr;
        const long value = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || value < MIN_HEIGHT || value > 4320) {
            return usage();
        }
        height = static_cast<int>(value);
    }
    const std::filesystem::path directory = argv[1];
    try {
        std::filesystem::create_directories(directory);
        bool ok = true;
        for (const State& state : STATES) {
            ok = render(state, height, directory) && ok;
        }
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavrin-preview: %s\n", error.what());
        return 1;
    }
}
