// A real program a test starts and keeps running while it acts on it: its output
// is read line by line, and it is killed at the latest when the object goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class BackgroundProcess {
public:
    // Starts `program` with `arguments` and the test's environment plus `environment`.
    BackgroundProcess(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool started() const { return process_ != -1; }

    // The next line the program printed, without its line end; empty when none came
    // within `limit` or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);

    // Kills the program and waits for it.
    void stop();

    // Asks the program to stop as Ctrl+C does; false where the system cannot deliver
    // that to one program.
    bool interrupt();
    // Asks the program to end as the system does (SIGTERM); false where the system has no
    // such request for one program.
    bool terminate();
    // The program's exit status once it ended within `limit`; none while it runs.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
    // The system's handles of the process and of the read end of its output.
    std::intptr_t process_ = -1;
    std::intptr_t output_ = -1;
    std::string buffered_;
};
