#include "update/game_dir/install_record.h"

#include <unordered_set>

#include "foundation/paths.h"
#include "platform/durable_file.h"
#include "update/format/launcher_files.h"

namespace {

constexpr char LINE_END[] = "\r\n";

std::vector<std::string> splitLines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string line = content.substr(start, end - start);
        if (end < content.size() && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::wstring installRecordPath(const std::wstring& gameDir) {
    return gameDir + L"/" + INSTALL_RECORD_NAME;
}

std::vector<std::string> readInstallRecord(const std::wstring& gameDir) {
    return splitLines(readWholeFile(installRecordPath(gameDir)));
}

void writeInstallRecord(const std::wstring& gameDir, const std::vector<std::string>& paths) {
    const std::wstring path = installRecordPath(gameDir);
    const std::string content = readWholeFile(path);
    const std::vector<std::string> lines = splitLines(content);
    const std::unordered_set<std::string> recorded(lines.begin(), lines.end());

    std::string written = content;
    // A record whose last line lost its line end (cut short, or edited by hand)
    // would otherwise have the next path glued to that line.
    if (!content.empty() && content.back() != '\n') {
        written += LINE_END;
    }
    for (const std::string& listed : paths) {
        if (!recorded.contains(listed)) {
            written += listed + LINE_END;
        }
    }
    // An empty record is written too: the record then exists, as it did before.
    if (written != content || content.empty()) {
        platform::writeFileDurably(path, written);
    }
}
