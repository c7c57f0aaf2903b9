// The run log: what each update run did, appended to a plain text file a player can
// send to support. One event a line, each with its time (UTC). When the file has grown
// past RUN_LOG_ROTATE_BYTES it becomes the ".1" file (the older one goes), so two are
// kept at most. Addresses are written without user names, passwords or queries.
// Any part of a run may note an event, from any thread; a log that was not opened
// notes nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The size past which the log starts a new file.
constexpr std::int64_t RUN_LOG_ROTATE_BYTES = 1024 * 1024;

// The launcher's run log in `gameDir`, and the older one it rotated away.
std::wstring runLogPath(const std::wstring& gameDir);
std::wstring olderRunLogPath(const std::wstring& logPath);

class RunLog {
public:
    RunLog() = default;
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Appends the events to come to the file at `path`.
    void open(std::wstring path);
    // Appends one event as a line with the time; line breaks in it become " | ".
    void note(const std::string& event);

    // `address` without its user name and password and without its query and fragment.
    static std::string withoutSecrets(const std::string& address);

private:
    void rotateFor(std::int64_t lineBytes);

    std::mutex mutex;
    std::wstring path;
    std::int64_t size = 0;
};

// The time `ms` (milliseconds since 1970) as the log writes it: "2026-01-31 23:59:59.123Z".
std::string logTime(std::int64_t ms);
