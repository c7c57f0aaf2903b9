// Painting one full 1920 x 1080 frame of the launcher window into its back buffer, in
// the busiest states: transfers with three news cards (redrawn many times a second
// while files download) and the problem-report panel over the menu.
#include <benchmark/benchmark.h>

#include "ui/window_view.h"

namespace {

const wchar_t NEWS[] =
    L"Season of Storms begins\nNew islands and a new guild war.\n14.12.2026\nhttps://n.invalid/1\n"
    L"Maintenance on Thursday\nThe servers are down from 06:00 to 09:00.\n12.12.2026\n"
    L"https://n.invalid/2\n"
    L"Зимний фестиваль\nПодарки каждый день до конца месяца.\n10.12.2026\nhttps://n.invalid/3\n";

struct FullHdWindow {
    FullHdWindow() : view(1920, 1080, Elevation::Normal, status) {
        view.loadResources();
        view.computeLayout();
        view.createCanvas();
        status.newsText.set(NEWS);
        view.buildNewsCards();
        view.statusLine.clear();
        for (ProgressBar* bar : {&view.upperBar, &view.lowerBar}) {
            bar->visible = true;
            bar->value = 62;
            bar->maximum = 100;
        }
        view.upperBar.label = L"Updating: data.pak (1.50 MB/s)";
        view.lowerBar.label = L"File 3 of 120 (15 of 250 MB, 4 minutes remaining)";
    }

    UpdateStatus status;
    WindowView view;
};

void paintTransfer(benchmark::State& state) {
    FullHdWindow window;
    for (auto _ : state) {
        window.view.paint();
        benchmark::DoNotOptimize(window.view.frame().pixelData());
    }
}
BENCHMARK(paintTransfer)->Unit(benchmark::kMillisecond);

void paintReportOverMenu(benchmark::State& state) {
    FullHdWindow window;
    window.view.menuOpen = true;
    window.status.reportText.set(
        L"Following files could not be checked:\n\nbin/game.dll (Error: failed to open for "
        L"checking)\n\n... and 2 more.");
    window.view.overlayShown = true;
    window.view.reportShown = true;
    for (auto _ : state) {
        window.view.paint();
        benchmark::DoNotOptimize(window.view.frame().pixelData());
    }
}
BENCHMARK(paintReportOverMenu)->Unit(benchmark::kMillisecond);

}  // namespace
