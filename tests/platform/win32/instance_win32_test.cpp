// The single-instance rule between real processes: the window probe holds the marker
// or shows a window while the test looks for it.
#include "platform/instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/win32/display_lock.h"

namespace {

using namespace std::chrono_literals;
using platform::InstanceActivation;
using platform::InstanceMarker;

// An instance name no other test uses.
std::string uniqueName() {
    static int counter = 0;
    return "TavrinInstanceTest" + std::to_string(GetCurrentProcessId()) + "x" +
           std::to_string(++counter);
}

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The probe lies in the build tree's test programs, beside the tests' own folder.
std::filesystem::path probe() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path().parent_path() / "test-programs" /
           "window_probe.exe";
}

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The probe running with `arguments`, its output read line by line; it is ended at the
// latest when the object goes.
class Probe {
public:
    explicit Probe(const std::vector<std::string>& arguments) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&output_, &write, &inheritable, 0)) {
            return;
        }
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = write;
        std::wstring commandLine = L"\"" + probe().wstring() + L"\"";
        for (const std::string& argument : arguments) {
            commandLine += L" " + wide(argument);
        }
        PROCESS_INFORMATION process{};
        if (CreateProcessW(probe().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
        CloseHandle(write);
    }
    ~Probe() {
        stop();
        CloseHandle(output_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The next line the probe printed, without its line end; empty when none came in
    // time or the output ended.
    std::string readLine(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (buffered_.find('\n') == std::string::npos) {
            DWORD available = 0;
            if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
                return {};
            }
            if (available == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    return {};
                }
                std::this_thread::sleep_for(10ms);
                continue;
            }
            std::string chunk(available, '\0');
            DWORD read = 0;
            ReadFile(output_, chunk.data(), available, &read, nullptr);
            buffered_.append(chunk, 0, read);
        }
        const std::size_t end = buffered_.find('\n');
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }

    // The exit code once the probe has ended by itself; -1 when it did not in time.
    int exitCode() {
        DWORD code = 0;
        if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_, &code)) {
            return -1;
        }
        return static_cast<int>(code);
    }

    void stop() {
        if (process_ == nullptr) {
            return;
        }
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
        process_ = nullptr;
    }

private:
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
    std::string buffered_;
};

// Each test has the display to itself.
class InstanceTest : public ::testing::Test {
    DisplayLock display_;
};

TEST_F(InstanceTest, MarkerIsSeenByOthersUntilItsHolderEnds) {
    const std::string name = uniqueName();
    Probe holder({"hold", name});
    ASSERT_EQ(holder.readLine(), "acquired");

    EXPECT_EQ(platform::acquireInstanceMarker(wide(name)), InstanceMarker::HeldByAnother);
    // The holder has no window yet: the caller must tell the user to close it.
    EXPECT_EQ(platform::activateInstanceWindow(wide(name)), InstanceActivation::NoWindow);
    Probe second({"hold", name});
    EXPECT_EQ(second.readLine(), "held");

    holder.stop();
    second.stop();
    EXPECT_EQ(platform::acquireInstanceMarker(wide(name)), InstanceMarker::Acquired);
    // Now this process holds it.
    Probe third({"hold", name});
    EXPECT_EQ(third.readLine(), "held");
}

TEST_F(InstanceTest, ProgramsStartedByTheHolderDoNotKeepTheMarker) {
    const std::string name = uniqueName();
    // The probe starts a program that outlives it, then ends.
    Probe starter({"start", name, "\"" + probe().string() + "\""});
    EXPECT_EQ(starter.readLine(), "acquired");
    EXPECT_EQ(starter.exitCode(), 0);
    EXPECT_EQ(platform::acquireInstanceMarker(wide(name)), InstanceMarker::Acquired);
}

TEST_F(InstanceTest, ActivationRestoresTheRunningInstancesMinimisedWindow) {
    const std::string name = uniqueName();
    Probe first({"window", name});
    ASSERT_EQ(first.readLine(), "acquired");
    ASSERT_TRUE(waitUntil([&] { return first.readLine(100ms) == "ready"; }));
    HWND window = FindWindowW(wide(name).c_str(), nullptr);
    ASSERT_NE(window, nullptr);

    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(waitUntil([&] { return IsIconic(window) != FALSE; }));

    EXPECT_EQ(platform::acquireInstanceMarker(wide(name)), InstanceMarker::HeldByAnother);
    EXPECT_EQ(platform::activateInstanceWindow(wide(name)), InstanceActivation::Activated);
    EXPECT_TRUE(waitUntil([&] { return IsIconic(window) == FALSE; }));
    EXPECT_TRUE(waitUntil([&] { return first.readLine(100ms) == "activated"; }));
    EXPECT_EQ(GetForegroundWindow(), window);
}

}  // namespace
