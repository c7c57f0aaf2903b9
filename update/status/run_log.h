// The run log: what each update run did, appended to a plain text file a player can
// send to support. One event a line, each with its time (UTC). When the file has grown
// past RUN_LOG_ROTATE_BYTES it becomes the ".1" file (the older one goes), so two are
// kept at most; only a run that holds the game directory rotates it. Addresses are
// written without user names, passwords or queries, and the credentials of every
// configured server are masked wherever they would appear. A log that cannot be opened
// as a plain file (no rights, a pipe or a folder at its name) is left as it is and
// notes nothing. Any part of a run may note an event, from any thread; a log that was
// not opened notes nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The size past which the log starts a new file.
constexpr std::int64_t RUN_LOG_ROTATE_BYTES = 1024 * 1024;

// Whether noting an event may rotate the log: only a run that holds the game directory
// may, so a second process finding it busy leaves the running one's log alone.
enum class LogRotation { Allowed, Held };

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
    // Appends one event as a line with the time; line breaks in it become " | ", and
    // the credentials of the servers named to `hideCredentialsOf` become "***".
    void note(const std::string& event);
    void setRotation(LogRotation rotation);
    // Masks the user name and password of the configured server `serverAddress` in
    // every event from now on.
    void hideCredentialsOf(const std::string& serverAddress);

    // `address` without its user name and password and without its query and fragment.
    static std::string withoutSecrets(const std::string& address);
    // The configured server `serverAddress` without its credentials: an address with no
    // file name, so everything up to its last `@` is taken as the user and password,
    // whatever characters the password holds.
    static std::string serverWithoutSecrets(const std::string& serverAddress);

private:
    void rotateFor(std::int64_t lineBytes);
    std::string masked(std::string line) const;

    std::mutex mutex;
    std::wstring path;
    std::int64_t size = 0;
    LogRotation rotation = LogRotation::Allowed;
    std::vector<std::string> secrets;
};

// The time `ms` (milliseconds since 1970) as the log writes it: "2026-01-31 23:59:59.123Z".
std::string logTime(std::int64_t ms);
