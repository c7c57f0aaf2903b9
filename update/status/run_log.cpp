#include "update/status/run_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/disk.h"
#include "platform/durable_file.h"
#include "platform/system.h"

namespace {

constexpr const wchar_t* RUN_LOG_NAME = L"TavrinLauncher.log";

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

void RunLog::rotateFor(std::int64_t lineBytes) {
    if (size == 0 || size + lineBytes <= RUN_LOG_ROTATE_BYTES) {
        return;
    }
    platform::removeFile(olderRunLogPath(path));
    platform::renameFile(path, olderRunLogPath(path));
    size = 0;
}

void RunLog::note(const std::string& event) {
    const std::string line = logTime(platform::wallClockMs()) + " " + flattened(event) + "\n";
    std::lock_guard lock(mutex);
    if (path.empty()) {
        return;
    }
    rotateFor(static_cast<std::int64_t>(line.size()));
    std::FILE* file = platform::openForAppending(path);
    if (file == nullptr) {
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
    std::string clean = address.substr(0, address.find_first_of("?#"));
    const std::size_t scheme = clean.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t hostEnd = clean.find('/', hostStart);
    const std::size_t at = clean.rfind('@', hostEnd == std::string::npos ? clean.size() : hostEnd);
    if (at != std::string::npos && at >= hostStart) {
        clean.erase(hostStart, at + 1 - hostStart);
    }
    return clean;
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
