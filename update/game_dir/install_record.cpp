#include "update/game_dir/install_record.h"

#include <unordered_set>

#include "foundation/paths.h"
#include "foundation/text_lines.h"
#include "platform/durable_file.h"
#include "update/format/launcher_files.h"

namespace {

constexpr char LINE_END[] = "\r\n";

// The recorded paths. A last line a kill or an editor left without its line end keeps
// a carriage return it ends with: the line end appended before the next path leaves it
// part of that line.
std::vector<std::string> recordedPaths(const std::string& content) {
    const std::vector<std::string_view> lines =
        splitLines(content, {CarriageReturn::DroppedWhenEnded, UnendedLine::Counted});
    return {lines.begin(), lines.end()};
}

}  // namespace

std::wstring installRecordPath(const std::wstring& gameDir) {
    return gameDir + L"/" + INSTALL_RECORD_NAME;
}

std::vector<std::string> readInstallRecord(const std::wstring& gameDir) {
    return recordedPaths(readWholeFile(installRecordPath(gameDir)));
}

void writeInstallRecord(const std::wstring& gameDir, const std::vector<std::string>& paths) {
    const std::wstring path = installRecordPath(gameDir);
    const std::string content = readWholeFile(path);
    const std::vector<std::string> lines = recordedPaths(content);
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
