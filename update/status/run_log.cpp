#include "update/status/run_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/disk.h"
#include "platform/durable_file.h"
#include "platform/system.h"

namespace {

constexpr const wchar_t* RUN_LOG_NAME = L"TavrinLauncher.log";
// A password alone is masked only from this length on: a shorter one would mask
// ordinary words of the log. The user name and password together always are.
constexpr std::size_t SHORTEST_MASKED_PASSWORD = 4;
constexpr const char* MASK = "***";

// Where the host of `address` starts: after its scheme, if it has one.
std::size_t hostStartOf(const std::string& address) {
    const std::size_t scheme = address.find("://");
    return scheme == std::string::npos ? 0 : scheme + 3;
}

// `address` without its query and fragment, which start at the first `?` or `#` after
// `from`.
std::string withoutQuery(const std::string& address, std::size_t from) {
    const std::size_t query = address.find_first_of("?#", from);
    return query == std::string::npos ? address : address.substr(0, query);
}

// A line break or other control character of an event, as the log writes it.
std::string flattened(const std::string& event) {
    std::string line;
    for (const char c : event) {
        if (c == '\n') {
            line += " | ";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace

std::wstring runLogPath(const std::wstring& gameDir) {
    return gameDir + L"/" + RUN_LOG_NAME;
}

std::wstring olderRunLogPath(const std::wstring& logPath) {
    return logPath + L".1";
}

void RunLog::open(std::wstring logPath) {
    std::lock_guard lock(mutex);
    path = std::move(logPath);
    size = std::max<std::int64_t>(platform::fileSize(path), 0);
}

void RunLog::setRotation(LogRotation allowed) {
    std::lock_guard lock(mutex);
    rotation = allowed;
}

void RunLog::hideCredentialsOf(const std::string& serverAddress) {
    const std::size_t hostStart = hostStartOf(serverAddress);
    const std::size_t at = serverAddress.rfind('@');
    if (at == std::string::npos || at <= hostStart) {
        return;
    }
    const std::string credentials = serverAddress.substr(hostStart, at - hostStart);
    const std::size_t colon = credentials.find(':');
    std::lock_guard lock(mutex);
    secrets.push_back(credentials);
    if (colon != std::string::npos && credentials.size() - colon - 1 >= SHORTEST_MASKED_PASSWORD) {
        secrets.push_back(credentials.substr(colon + 1));
    }
}

// The line with every secret masked, the longest first so that a password inside its
// user name and password is masked with them.
std::string RunLog::masked(std::string line) const {
    std::vector<std::string> longestFirst = secrets;
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : longestFirst) {
        for (std::size_t at = line.find(secret); at != std::string::npos;
             at = line.find(secret, at + std::char_traits<char>::length(MASK))) {
            line.replace(at, secret.size(), MASK);
        }
    }
    return line;
}

void RunLog::rotateFor(std::int64_t lineBytes) {
    if (rotation == LogRotation::Held || size == 0 || size + lineBytes <= RUN_LOG_ROTATE_BYTES) {
        return;
    }
    platform::removeFile(olderRunLogPath(path));
    platform::renameFile(path, olderRunLogPath(path));
    size = 0;
}

void RunLog::note(const std::string& event) {
    std::lock_guard lock(mutex);
    if (path.empty()) {
        return;
    }
    const std::string line =
        logTime(platform::wallClockMs()) + " " + masked(flattened(event)) + "\n";
    rotateFor(static_cast<std::int64_t>(line.size()));
    std::FILE* file = platform::openForAppending(path);
    // A log that is there but cannot be opened as a plain file is left alone.
    if (file == nullptr && platform::fileKind(path) == platform::FileKind::Missing) {
        file = platform::createFreshFile(path);
    }
    if (file == nullptr) {
        return;
    }
    if (std::fwrite(line.data(), 1, line.size(), file) == line.size()) {
        size += static_cast<std::int64_t>(line.size());
    }
    std::fclose(file);
}

std::string RunLog::withoutSecrets(const std::string& address) {
    std::string clean = address;
    const std::size_t hostStart = hostStartOf(clean);
    // The user name and password end at the last `@` before the path; a `?` or `#` in
    // the password belongs to them, so the query is cut only after the host.
    const std::size_t pathStart = clean.find('/', hostStart);
    const std::size_t at =
        clean.rfind('@', pathStart == std::string::npos ? clean.size() : pathStart);
    if (at != std::string::npos && at >= hostStart) {
        clean.erase(hostStart, at + 1 - hostStart);
        return withoutQuery(clean, hostStart);
    }
    return withoutQuery(clean, pathStart == std::string::npos ? hostStart : pathStart);
}

std::string RunLog::serverWithoutSecrets(const std::string& serverAddress) {
    std::string clean = serverAddress;
    const std::size_t hostStart = hostStartOf(clean);
    const std::size_t at = clean.rfind('@');
    if (at != std::string::npos && at >= hostStart) {
        clean.erase(hostStart, at + 1 - hostStart);
    }
    return withoutQuery(clean, hostStart);
}

std::string logTime(std::int64_t ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(ms)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}
