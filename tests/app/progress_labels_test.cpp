/*
 * Checks the texts over the two progress bars and the speed meter whose history feeds the
 * remaining time. Label functions get all their values as arguments, while SpeedMeter keeps state
 * between samples, so the order of calls in its test matters.
 */
#include "app/progress_labels.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressLabelsTest, UpperLabelByState) {
    struct Case {
        UpdateState state;
        std::wstring file;
        double speed;
        std::optional<std::wstring> label;
    };
    // A launcher update shows a fixed program name whatever file is passed, and states without a
    // transfer give no label at all.
    const Case cases[] = {
        {UpdateState::CheckingFiles, L"data\\data.pak", 1.5, L"Checking: data.pak (1.50 MB/s)"},
        {UpdateState::UpdatingFiles, L"a/b/c.bin", 0.0, L"Updating: c.bin (0.00 MB/s)"},
        {UpdateState::UpdatingLauncher, L"Launcher Update", 12.345,
         L"Downloading: TavrinGameLauncher.exe (12.35 MB/s)"},
        {UpdateState::UpdatingFiles, L"dir\\abcdefghijklmnopqrstuvwxyz0123.map", 1.0,
         L"Updating: ...jklmnopqrstuvwxyz0123.map (1.00 MB/s)"},
        {UpdateState::DownloadingPatchInfo, L"x", 1.0, std::nullopt},
        {UpdateState::Finished, L"x", 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upperBarLabel(c.state, c.file, c.speed), c.label);
    }
}

TEST(ProgressLabelsTest, ShortFileNameKeepsTheLast25Characters) {
    const std::wstring thirty = L"abcdefghijklmnopqrstuvwxyz.pak";
    ASSERT_EQ(thirty.size(), 30u);
    EXPECT_EQ(shortFileName(thirty), L"...fghijklmnopqrstuvwxyz.pak");
    // Exactly 25 characters, once the folder is gone, stay whole without the dots.
    EXPECT_EQ(shortFileName(L"d/" + thirty.substr(5)), thirty.substr(5));
}

TEST(ProgressLabelsTest, LowerLabelCountsFilesMegabytesAndMinutes) {
    const std::deque<double> none;
    const std::deque<double> steady(100, 2.5);
    // An int holds products up to 2047 MB, so the larger sizes below need the LL suffix.
    const int MB = 1048576;
    // Ten zero speeds still give a finite time: 235 MB in 78 minutes matches 0.05 MB/s, or 4700
    // seconds. An empty history gives 0 minutes instead.
    EXPECT_EQ(lowerBarLabel(2, 120, 15 * MB + 5, 250 * MB, std::deque<double>(10, 0.0)),
              L"File 3 of 120 (15 of 250 MB, 78 minutes remaining)");
    // The number shown is the files done plus one, but no more than the total.
    EXPECT_EQ(lowerBarLabel(120, 120, 0, 0, none),
              L"File 120 of 120 (0 of 0 MB, 0 minutes remaining)");
    EXPECT_EQ(lowerBarLabel(0, 120, 0, 250 * MB, none),
              L"File 1 of 120 (0 of 250 MB, 0 minutes remaining)");
    // 250 MB at 2.5 MB/s take 100 seconds, cut to 1 whole minute.
    EXPECT_EQ(lowerBarLabel(0, 1, 0, 250 * MB, steady),
              L"File 1 of 1 (0 of 250 MB, 1 minutes remaining)");
    // Phases over 2 GiB keep their megabytes.
    EXPECT_EQ(lowerBarLabel(0, 1, 3072LL * MB, 6144LL * MB, steady),
              L"File 1 of 1 (3072 of 6144 MB, 20 minutes remaining)");
}

TEST(SpeedMeterTest, SamplesEveryHalfSecondAndKeepsAHundred) {
    SpeedMeter meter;
    meter.sample(0, 10000);  // first sample after a start: nothing moved yet
    EXPECT_TRUE(meter.samples().empty());
    meter.sample(1048576, 10400);  // within 500 ms: no sample
    EXPECT_TRUE(meter.samples().empty());
    // The speed is 1.0 only because the ignored call at 10400 left the starting point at 0 bytes
    // and 10000 ms.
    meter.sample(1048576, 11000);  // 1 MB in one second
    ASSERT_EQ(meter.samples().size(), 1u);
    EXPECT_DOUBLE_EQ(meter.currentSpeed(), 1.0);
    meter.sample(100, 12000);  // a new file started: no speed, value kept
    EXPECT_EQ(meter.samples().size(), 1u);
    EXPECT_DOUBLE_EQ(meter.currentSpeed(), 1.0);
    for (int i = 1; i <= 150; ++i) {
        meter.sample(100 + i * 524288, 12000 + i * 1000);
    }
    EXPECT_EQ(meter.samples().size(), SpeedMeter::HISTORY);
    EXPECT_DOUBLE_EQ(meter.samples().back(), 0.5);
    // A restart resets the current speed but keeps the history.
    meter.restart();
    EXPECT_EQ(meter.currentSpeed(), 0.0);
    EXPECT_EQ(meter.samples().size(), SpeedMeter::HISTORY);
}

}  // namespace
