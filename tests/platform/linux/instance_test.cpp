/*
 * Tests the single-instance rule between real processes. The window probe takes the marker for a
 * name, or shows a window too, and reports its progress in lines of output; a test waits for the
 * line it needs before it makes its own attempt. Each test uses a fresh name, so markers from
 * different tests cannot collide. Only the activation test starts an X server of its own.
 */
#include "platform/instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/x_server.h"

namespace {

using namespace std::chrono_literals;
using platform::InstanceActivation;
using platform::InstanceMarker;

// An instance name no other test uses; plain letters, since xdotool takes it as a
// pattern.
std::string uniqueName() {
    // The process id separates test processes and the counter separates calls within one: the
    // second call in process 4321 gives TavrinInstanceTest4321x2.
    static int counter = 0;
    return "TavrinInstanceTest" + std::to_string(getpid()) + "x" + std::to_string(++counter);
}

// Widens byte by byte, which is right only for ASCII text such as uniqueName() returns.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::filesystem::path probe() {
    return builtProgram("test-programs/window_probe");
}

TEST(InstanceTest, MarkerIsSeenByOthersUntilItsHolderEnds) {
    const std::string name = uniqueName();
    BackgroundProcess holder(probe(), {"hold", name});
    // Without this wait the test could ask for the marker before the probe has it, and take it
    // itself.
    ASSERT_EQ(holder.readLine(10s), "acquired");

    EXPECT_EQ(platform::acquireInstanceMarker(wide(name)), InstanceMarker::HeldByAnother);
    // The holder has no window yet: the caller must tell the user to close it.
    EXPECT_EQ(platform::activateInstanceWindow(wide(name)), InstanceActivation::NoWindow);
    BackgroundProcess second(probe(), {"hold", name});
    EXPECT_EQ(second.readLine(10s), "held");

    holder.stop();
    second.stop();
    EXPECT_EQ(platform::acquireInstanceMarker(wide(name)), InstanceMarker::Acquired);
}

TEST(InstanceTest, MarkerBelongsToOneDisplay) {
    const std::string name = uniqueName();
    // The number lies between 20000 and 29999: process 4321 gets ":24321". Below, ".0" only adds a
    // screen, while appending "1" gives ":243211", another display.
    const std::string display = ":" + std::to_string(getpid() % 10000 + 20000);
    BackgroundProcess holder(probe(), {"hold", name}, {{"DISPLAY", display}});
    ASSERT_EQ(holder.readLine(10s), "acquired");
    // The same display with a screen number is the same display.
    BackgroundProcess sameDisplay(probe(), {"hold", name}, {{"DISPLAY", display + ".0"}});
    EXPECT_EQ(sameDisplay.readLine(10s), "held");
    BackgroundProcess otherDisplay(probe(), {"hold", name}, {{"DISPLAY", display + "1"}});
    EXPECT_EQ(otherDisplay.readLine(10s), "acquired");
}

TEST(InstanceTest, ProgramsStartedByTheHolderDoNotKeepTheMarker) {
    const std::string name = uniqueName();
    // The probe starts a program that outlives it, then ends.
    ChildResult result = runChild(probe(), {"start", name, probe().string()});
    // Proves that the probe really held the marker; otherwise acquiring it afterwards would show
    // nothing.
    EXPECT_EQ(result.output, "acquired\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(platform::acquireInstanceMarker(wide(name)), InstanceMarker::Acquired);
}

std::string windowState(const std::string& id) {
    return xTool({"xprop", "-id", id, "WM_STATE"});
}

TEST(InstanceTest, ActivationRestoresTheRunningInstancesWindow) {
    // Declared before the probe so that it is destroyed after it. The window manager is there to
    // carry out the minimising and restoring.
    XServer server(1280, 1024, WindowManager::Openbox);
    if (!server.running()) {
        GTEST_SKIP() << "no X server could be started";
    }
    const std::string name = uniqueName();
    BackgroundProcess first(probe(), {"window", name});
    ASSERT_EQ(first.readLine(10s), "acquired");
    ASSERT_TRUE(waitUntil([&] { return first.readLine(100ms) == "ready"; }));
    std::string id = xTool({"xdotool", "search", "--class", name});
    // The search prints one window id per line; the first is kept. Without a newline, find gives
    // npos and the whole text stays.
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());

    xTool({"xdotool", "windowminimize", id});
    // Minimising takes effect with a delay. Going on early could let the later wait for "Normal"
    // succeed on the state from before.
    ASSERT_TRUE(waitUntil([&] { return windowState(id).find("Iconic") != std::string::npos; }));

    EXPECT_EQ(platform::acquireInstanceMarker(wide(name)), InstanceMarker::HeldByAnother);
    EXPECT_EQ(platform::activateInstanceWindow(wide(name)), InstanceActivation::Activated);
    EXPECT_TRUE(waitUntil([&] { return windowState(id).find("Normal") != std::string::npos; }));
    EXPECT_TRUE(waitUntil([&] { return first.readLine(100ms) == "activated"; }));
    EXPECT_NE(xTool({"xdotool", "getactivewindow"}).find(id), std::string::npos);
}

}  // namespace
