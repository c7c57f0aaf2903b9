// What the single-instance rule does on Linux beyond the portable contract of
// instance_test.cpp: the marker belongs to one X display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/instance.h"
#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/test_display.h"

namespace {

using namespace std::chrono_literals;

TEST(InstanceTest, MarkerBelongsToOneDisplay) {
    const std::wstring wideName = uniqueClassName();
    const std::string name(wideName.begin(), wideName.end());
    const std::filesystem::path probe = builtProgram("test-programs/window_probe");
    const std::string display = ":" + std::to_string(getpid() % 10000 + 20000);
    BackgroundProcess holder(probe, {"hold", name}, {{"DISPLAY", display}});
    ASSERT_EQ(holder.readLine(10s), "acquired");
    // The same display with a screen number is the same display.
    BackgroundProcess sameDisplay(probe, {"hold", name}, {{"DISPLAY", display + ".0"}});
    EXPECT_EQ(sameDisplay.readLine(10s), "held");
    BackgroundProcess otherDisplay(probe, {"hold", name}, {{"DISPLAY", display + "1"}});
    EXPECT_EQ(otherDisplay.readLine(10s), "acquired");
}

}  // namespace
