// The single-instance rule between real processes: the window probe holds the marker
// or shows a window while the test looks for it. The same contract on every system.
#include "platform/instance.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/test_display.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using platform::InstanceActivation;
using platform::InstanceMarker;

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

std::filesystem::path probe() {
    return builtProgram("test-programs/window_probe");
}

TEST(InstanceTest, MarkerIsSeenByOthersUntilItsHolderEnds) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    const std::wstring name = uniqueClassName();
    BackgroundProcess holder(probe(), {"hold", narrow(name)});
    ASSERT_EQ(holder.readLine(10s), "acquired");

    EXPECT_EQ(platform::acquireInstanceMarker(name), InstanceMarker::HeldByAnother);
    // The holder has no window yet: the caller must tell the user to close it.
    EXPECT_EQ(platform::activateInstanceWindow(name), InstanceActivation::NoWindow);
    BackgroundProcess second(probe(), {"hold", narrow(name)});
    EXPECT_EQ(second.readLine(10s), "held");

    holder.stop();
    second.stop();
    EXPECT_EQ(platform::acquireInstanceMarker(name), InstanceMarker::Acquired);
    // Now this process holds it.
    BackgroundProcess third(probe(), {"hold", narrow(name)});
    EXPECT_EQ(third.readLine(10s), "held");
}

TEST(InstanceTest, ProgramsStartedByTheHolderDoNotKeepTheMarker) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    const std::wstring name = uniqueClassName();
    // The probe starts a program that outlives it, then ends.
    const ChildResult result = runChild(probe(), {"start", narrow(name), probe().string()});
    EXPECT_EQ(result.output, "acquired\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(platform::acquireInstanceMarker(name), InstanceMarker::Acquired);
}

TEST(InstanceTest, ActivationRestoresTheRunningInstancesMinimisedWindow) {
    TestDisplay display(WindowManager::Openbox);
    REQUIRE_TEST_DISPLAY(display);
    const std::wstring name = uniqueClassName();
    BackgroundProcess first(probe(), {"window", narrow(name)});
    ASSERT_EQ(first.readLine(10s), "acquired");
    ASSERT_TRUE(waitUntil([&] { return first.readLine(100ms) == "ready"; }));
    ASSERT_TRUE(display.find(name));

    display.minimize(name);
    auto minimized = [&] { return display.find(name).value_or(ShownWindow{}).minimized; };
    ASSERT_TRUE(waitUntil(minimized));

    EXPECT_EQ(platform::acquireInstanceMarker(name), InstanceMarker::HeldByAnother);
    EXPECT_EQ(platform::activateInstanceWindow(name), InstanceActivation::Activated);
    EXPECT_TRUE(waitUntil([&] { return !minimized(); }));
    EXPECT_TRUE(waitUntil([&] { return first.readLine(100ms) == "activated"; }));
    EXPECT_TRUE(waitUntil([&] { return display.find(name).value_or(ShownWindow{}).foreground; }));
}

}  // namespace
