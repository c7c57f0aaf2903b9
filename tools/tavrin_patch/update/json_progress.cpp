/*
 * Builds the JSON lines for progress, reports and the end of a run by joining strings. `opening`
 * leaves its object open, `field` adds members that start with a comma, and each public function
 * closes the brace; the line feed is left to the caller. Texts and file names go through
 * jsonString, while phase and member names are put in as they stand.
 */
#include "tools/tavrin_patch/update/json_progress.h"

#include <cstdio>

#include "tools/tavrin_patch/update/printable_text.h"

namespace {

// Programs read these names, so changing one breaks them even if the enumerator stays. The switch
// has no default, which lets a compiler warn about a state without a name; "unknown" is for values
// outside the listed states.
const char* phaseName(UpdateState state) {
    switch (state) {
        case UpdateState::Initializing:
            return "initializing";
        case UpdateState::ReadingInstalledVersion:
            return "reading-version";
        case UpdateState::CheckingForUpdates:
            return "connecting";
        case UpdateState::UpdatingLauncher:
            return "updating-launcher";
        case UpdateState::DownloadingPatchInfo:
            return "downloading-file-list";
        case UpdateState::CheckingFiles:
            return "checking-files";
        case UpdateState::UpdatingFiles:
            return "updating-files";
        case UpdateState::Finished:
            return "finished";
        case UpdateState::ServerUnreachable:
            return "server-unreachable";
        case UpdateState::PatchInfoFailed:
            return "file-list-failed";
        case UpdateState::CheckFailed:
            return "check-failed";
        case UpdateState::DownloadFailed:
            return "download-failed";
        case UpdateState::LocalFilesFailed:
            return "local-files-failed";
    }
    return "unknown";
}

// For CheckingFiles this gives {"phase":"checking-files","state":5 with the brace still open.
std::string opening(UpdateState state) {
    return std::string("{\"phase\":\"") + phaseName(state) +
           "\",\"state\":" + std::to_string(static_cast<int>(state));
}

std::string field(const char* name, std::int64_t value) {
    return std::string(",\"") + name + "\":" + std::to_string(value);
}

}  // namespace

std::string progressJson(const ProgressSnapshot& snapshot) {
    // A status text replaces the counters altogether, so a reader can tell the two kinds of line
    // apart by the "text" member.
    if (!snapshot.text.empty()) {
        return opening(snapshot.state) + ",\"text\":" + jsonString(snapshot.text) + "}";
    }
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1f", snapshot.bytesPerSecond);
    return opening(snapshot.state) + ",\"file\":" + jsonString(snapshot.file) +
           field("filesDone", snapshot.filesDone) + field("filesTotal", snapshot.filesTotal) +
           field("bytesDone", snapshot.bytesDone) + field("bytesTotal", snapshot.bytesTotal) +
           field("fileBytesDone", snapshot.fileBytesDone) +
           field("fileBytesTotal", snapshot.fileBytesTotal) + ",\"speed\":" + speed + "}";
}

// The phase is the fixed word "report", so the real state shows only in its number. `answer` is
// not escaped and must be a plain word.
std::string reportJson(UpdateState state, const std::wstring& report, const char* answer) {
    return std::string("{\"phase\":\"report\",\"state\":") +
           std::to_string(static_cast<int>(state)) + ",\"text\":" + jsonString(report) +
           ",\"answer\":\"" + answer + "\"}";
}

std::string finalJson(UpdateState state, const std::wstring& text, std::int64_t bytesSaved) {
    // Left out at zero, so the member appears only when something was spared.
    const std::string saved = bytesSaved > 0 ? field("bytesSaved", bytesSaved) : std::string();
    return opening(state) + ",\"final\":true,\"text\":" + jsonString(text) + saved + "}";
}
