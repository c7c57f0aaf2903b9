// Stop requests to a real program that watches for them (test-programs/stop_probe),
// whose clean stop takes long: the first is only recorded, and a second one ends the
// program at once with the status of an interrupted command, whichever of Ctrl+C and
// SIGTERM each was.
#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/background_process.h"
#include "tests/support/child_process.h"

namespace {

using namespace std::chrono_literals;

TEST(StopSignalTest, ASecondRequestEndsTheProgramAtOnce) {
    using Ask = bool (BackgroundProcess::*)();
    const struct {
        const char* name;
        Ask first;
        Ask second;
    } cases[] = {
        {"Ctrl+C twice", &BackgroundProcess::interrupt, &BackgroundProcess::interrupt},
        {"SIGTERM twice", &BackgroundProcess::terminate, &BackgroundProcess::terminate},
        {"Ctrl+C, then SIGTERM", &BackgroundProcess::interrupt, &BackgroundProcess::terminate},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        BackgroundProcess probe(builtProgram("test-programs/stop_probe"), {});
        ASSERT_TRUE(probe.started());
        ASSERT_EQ(probe.readLine(10s), "watching");
        ASSERT_TRUE((probe.*each.first)());
        ASSERT_EQ(probe.readLine(10s), "stop seen");
        // The probe would wind down for a minute: the first request did not end it.
        EXPECT_EQ(probe.waitForExit(200ms), std::nullopt);
        ASSERT_TRUE((probe.*each.second)());
        EXPECT_EQ(probe.waitForExit(5s), platform::SECOND_STOP_EXIT_STATUS);
    }
}

}  // namespace
