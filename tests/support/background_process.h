// A real program a test starts and keeps running while it acts on it: its output
// is read line by line, and it is killed at the latest when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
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

    bool started() const { return pid_ > 0; }

    // The next line the program printed, without its line end; empty when none came
    // within `limit` or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);

    // Kills the program and waits for it.
    void stop();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
};
