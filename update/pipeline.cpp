// One update run: from asking the server what is current to the final message. The run
// is a sequence of steps over one run context; a step either lets the run go on or
// says how it ends, and every ending has one state and one text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "network/server_address.h"
#include "platform/file_lock.h"
#include "platform/system.h"
#include "update/download/free_space.h"
#include "update/format/checksums.h"
#include "update/format/launcher_files.h"
#include "update/format/launcher_version.h"
#include "update/format/mirror_list.h"
#include "update/format/server_files.h"
#include "update/game_dir/accepted_version.h"
#include "update/game_dir/install_record.h"
#include "update/game_dir/installed_version.h"
#include "update/game_dir/staging.h"
#include "update/local_check.h"
#include "update/manifest_fetch.h"
#include "update/problem_report.h"
#include "update/run_context.h"
#include "update/self_update.h"
#include "update/servers/manifest.h"
#include "update/servers/mirror_probe.h"
#include "update/servers/mirror_set.h"
#include "update/servers/retry_policy.h"
#include "update/text_fetch.h"
#include "update/updater.h"

namespace {

// How a run ends.
enum class RunEnd {
    DirectoryBusy,
    UpToDate,
    ManifestNotVerified,
    ManifestExpired,
    OlderVersionOffered,
    ServerUnreachable,
    ListNotVerified,
    ListNotFetched,
    ListCorrupted,
    FilesNotCheckable,
    NothingToUpdateButUnchecked,
    AllChecked,
    NoSpace,
    LocalIssues,
    DownloadIssues,
    Stopped,
    AllUpdated,
};

// Whether an ending records the manifest's game version as installed.
enum class RecordVersion { No, Yes };

// The last line of a run that stopped because it was asked to.
constexpr const wchar_t* STOPPED_TEXT =
    L"The update was stopped. What was downloaded is kept for the next run.";

// The log's line for a run that could not lock the game directory.
constexpr const char* UNLOCKED_RUN_LINE =
    "game directory not locked: the lock file could not be made or locked (a read-only "
    "folder, or a network share without locks); the run goes on, and nothing keeps a "
    "second update of this game out meanwhile";

// What the player reads first when the game was left half updated.
constexpr const wchar_t* NOT_UPDATED = L"The game was not updated and might not work properly:\n";

// The state and the status text of an ending: `heading`, then `text`, then the
// ending's detail, if any.
struct EndingRow {
    RunEnd end;
    UpdateState state;
    const wchar_t* heading;
    const wchar_t* text;
    RecordVersion record;
};

constexpr EndingRow RUN_ENDINGS[] = {
    {RunEnd::DirectoryBusy, UpdateState::LocalFilesFailed, L"", DIRECTORY_BUSY_TEXT,
     RecordVersion::No},
    {RunEnd::UpToDate, UpdateState::Finished, L"", L"У вас установлена последняя версия игры!",
     RecordVersion::No},
    {RunEnd::ManifestNotVerified, UpdateState::ServerUnreachable, L"",
     L"The update server's answer could not be verified!", RecordVersion::No},
    {RunEnd::ManifestExpired, UpdateState::ServerUnreachable, L"",
     L"The update server's answer has expired!", RecordVersion::No},
    {RunEnd::OlderVersionOffered, UpdateState::ServerUnreachable, L"",
     L"The update server offered an older version of the game!", RecordVersion::No},
    {RunEnd::ServerUnreachable, UpdateState::ServerUnreachable, L"",
     L"Ошибка подключения к серверу обновлений!", RecordVersion::No},
    {RunEnd::ListNotVerified, UpdateState::PatchInfoFailed, L"",
     L"The game was not updated:\nThe patch info file could not be verified!", RecordVersion::No},
    {RunEnd::ListNotFetched, UpdateState::PatchInfoFailed, L"",
     L"Игра не обновлена:\nОшибка загрузки файла с контрольными суммами!", RecordVersion::No},
    {RunEnd::ListCorrupted, UpdateState::PatchInfoFailed, NOT_UPDATED,
     L"Corrupted patch info file!", RecordVersion::No},
    {RunEnd::FilesNotCheckable, UpdateState::CheckFailed, NOT_UPDATED,
     L"Some local files could not be checked!", RecordVersion::No},
    {RunEnd::NothingToUpdateButUnchecked, UpdateState::CheckFailed, NOT_UPDATED,
     L"No local files to update, but some could not be checked!", RecordVersion::No},
    {RunEnd::AllChecked, UpdateState::Finished, L"",
     L"All files have been checked and are up to date!", RecordVersion::Yes},
    {RunEnd::NoSpace, UpdateState::LocalFilesFailed, NOT_UPDATED, L"Not enough disk space: ",
     RecordVersion::No},
    {RunEnd::LocalIssues, UpdateState::LocalFilesFailed, NOT_UPDATED,
     L"Some files had local issues. They might be in use or you don't have access to them.",
     RecordVersion::No},
    {RunEnd::DownloadIssues, UpdateState::DownloadFailed, NOT_UPDATED,
     L"Some files had download issues.", RecordVersion::No},
    {RunEnd::Stopped, UpdateState::DownloadFailed, L"", STOPPED_TEXT, RecordVersion::No},
    {RunEnd::AllUpdated, UpdateState::Finished, L"", L"All files have been successfully updated!",
     RecordVersion::Yes},
};

constexpr bool rowsInOrderOfTheEndings() {
    for (std::size_t index = 0; index < std::size(RUN_ENDINGS); ++index) {
        if (static_cast<std::size_t>(RUN_ENDINGS[index].end) != index) {
            return false;
        }
    }
    return std::size(RUN_ENDINGS) == static_cast<std::size_t>(RunEnd::AllUpdated) + 1;
}
static_assert(rowsInOrderOfTheEndings(), "one row for each ending, in the order of RunEnd");

// How a run ends, with the detail its text ends with (the sizes of a space shortage).
struct RunEnding {
    RunEnd end;
    std::wstring detail{};
};

// A step's verdict: none when the run goes on.
using StepEnd = std::optional<RunEnding>;

std::wstring launcherHeading(std::int32_t launcherVersion) {
    char version[32];
    std::snprintf(version, sizeof version, "%.2f", static_cast<float>(launcherVersion) / 100);
    return L"Обновление вашего ланчера до версии " + toWide(version);
}

std::wstring shortageText(const SpaceShortage& shortage) {
    return megabytesText(shortage.neededBytes) + L" needed, " +
           megabytesText(shortage.availableBytes) + L" free.";
}

// The news, or nothing when signatures are asked for and its signature does not hold:
// its links are opened with one click, so unsigned news is not shown.
std::wstring verifiedNews(RunContext& run, const std::string& patchRoot, std::size_t serverCount) {
    const TransferLimits limits =
        triesFor(run.limits.transfer, serverCount > 1 ? OtherServers::Left : OtherServers::None);
    const std::string body = fetchNewsBytes(patchRoot, &run.textConnection(), limits);
    if (body.empty() ||
        !signatureAccepted(run, run.textConnection(), serverPath({patchRoot, NEWS_NAME}),
                           signedMessage(SignedRole::News, 0, body))) {
        return {};
    }
    run.newsSha256 = sha256Hex(body);
    return toWide(body);
}

// Before the first question to the server: a download a killed run left unfinished
// waits for the download phase to go on; the news is fetched once per process.
void prepareRun(RunContext& run) {
    removeStagingLeftovers(run.gameDir, PartialDownloads::Keep, &run.status.runLog);
    if (run.status.newsText.isEmpty()) {
        run.status.newsText.set(verifiedNews(run, run.patchRoot, run.patchRoots.size()));
    }
}

// With signatures, a manifest is refused when it has expired or offers a game version
// older than any this installation accepted or installed; one that passes raises the
// accepted version before anything else happens, so a failed run cannot lower it.
StepEnd refuseStaleManifest(RunContext& run, const UpdateManifest& manifest,
                            std::int32_t floorVersion) {
    switch (freshnessOf(run, manifest, floorVersion)) {
        case Freshness::Expired:
            return RunEnding{RunEnd::ManifestExpired};
        case Freshness::Older:
            return RunEnding{RunEnd::OlderVersionOffered};
        case Freshness::Fresh:
            break;
    }
    if (!run.trustedKeys.empty() && manifest.gameVersion > 0) {
        raiseAcceptedVersion(run.gameDir, manifest.gameVersion);
    }
    return std::nullopt;
}

// Takes the newest manifest of the configured servers that verifies within the race's
// grace (update/manifest_fetch.h); true when one did.
bool fetchFirstManifest(RunContext& run, std::int32_t floorVersion) {
    const ChosenManifest chosen = chooseManifest(run, floorVersion);
    run.manifest = chosen.manifest;
    run.patchRoot = run.patchRoots[chosen.server];
    run.textServer = chosen.server;
    run.manifestTime = chosen.time;
    return chosen.read;
}

// Reads the manifest, replaces the launcher when the manifest offers a newer one and
// the run may, and ends the run when the installed game is current.
StepEnd readManifest(RunContext& run, SelfUpdate selfUpdate, std::int32_t installedVersion) {
    const std::int32_t floorVersion =
        run.trustedKeys.empty() ? 0 : std::max(readAcceptedVersion(run.gameDir), installedVersion);
    const bool read = fetchFirstManifest(run, floorVersion);
    if (run.manifest.signatureRefused) {
        return RunEnding{RunEnd::ManifestNotVerified};
    }
    if (StepEnd refused = refuseStaleManifest(run, run.manifest, floorVersion)) {
        return refused;
    }
    dropUnboundNews(run);
    if (read && selfUpdate == SelfUpdate::Allowed &&
        run.manifest.launcherVersion > LAUNCHER_VERSION) {
        run.status.headerText.set(launcherHeading(run.manifest.launcherVersion));
        updateLauncher(run, run.patchRoot, run.manifest.launcherChecksum);
    }
    if (!read || run.manifest.gameVersion <= 0) {
        return RunEnding{RunEnd::ServerUnreachable};
    }
    if (!run.status.fullCheck.load() && installedVersion >= run.manifest.gameVersion) {
        return RunEnding{RunEnd::UpToDate};
    }
    return std::nullopt;
}

// The patch folder of the server at `address`; an address ending in `/` names the same
// server as one without, so both give the same folder and the server counts once.
std::string patchRootOf(const std::string& address) {
    const std::size_t end = address.find_last_not_of('/');
    return serverPath({address.substr(0, end == std::string::npos ? 0 : end + 1), PATCH_FOLDER});
}

// The addresses of the mirror list beside the manifest; none when there is no list or,
// with keys, its signature does not hold or the manifest was published with another
// list: the run then goes on with the configured servers.
std::vector<std::string> listedMirrors(RunContext& run, HttpConnection& connection,
                                       const std::string& patchRoot) {
    const std::string address = serverPath({patchRoot, MIRRORS_NAME});
    std::string text;
    if (!HttpTransfer::downloadToMemory(address, text, textLimits(MIRROR_LIST_LIMIT), &connection,
                                        run.limits.transfer)
             .succeeded() ||
        !signatureAccepted(run, connection, address, signedMessage(SignedRole::Mirrors, 0, text))) {
        return {};
    }
    if (!boundByManifest(run, run.manifest.mirrorsSha256, text)) {
        run.status.runLog.note(
            "mirror list not used: it is not the one the manifest was "
            "published with");
        return {};
    }
    return parseMirrorList(text);
}

// The sample of each mirror's probe: the largest compressed copy of the list, which
// shows a mirror's rate best.
ProbeSample probeSample(const std::vector<ListEntry>& entries) {
    const auto largest = std::max_element(entries.begin(), entries.end(),
                                          [](const ListEntry& left, const ListEntry& right) {
                                              return left.compressedSize < right.compressedSize;
                                          });
    return {copyAddress(largest->path), largest->compressedSize};
}

// The mirrors the tree lists (`listed`) join the configured servers; when there are
// several, each is asked how fast it delivers while the run checks the local files.
void findMirrors(RunContext& run, const std::vector<std::string>& listed) {
    std::vector<std::string> roots = run.patchRoots;
    for (const std::string& address : listed) {
        const std::string root = patchRootOf(address);
        if (roots.size() < MAX_MIRRORS &&
            std::find(roots.begin(), roots.end(), root) == roots.end()) {
            roots.push_back(root);
        }
    }
    if (roots.size() < 2) {
        return;
    }
    std::vector<std::string> bases;
    for (const std::string& root : roots) {
        bases.push_back(serverPath({root, versionFolderName(run.manifest.gameVersion)}));
    }
    run.mirrors = std::make_unique<MirrorSet>(std::move(bases));
    run.probe.emplace(*run.mirrors, probeSample(run.entries), run.limits.mirrorProbeWait);
}

// Fetches, verifies and parses the file list. Unsigned, the version record is reset
// before the list is fetched; signed, only once the list is verified, so that a
// refused list leaves everything as it was.
StepEnd readFileList(RunContext& run) {
    const bool signedTexts = !run.trustedKeys.empty();
    if (!signedTexts) {
        writeInstalledVersion(run.gameDir, 0);
    }
    run.patchBase = serverPath({run.patchRoot, versionFolderName(run.manifest.gameVersion)});
    std::string listText;
    const TextFetch fetched = fetchFileList(run, run.patchBase, listText);
    if (fetched == TextFetch::Unusable) {
        return RunEnding{RunEnd::ListCorrupted};
    }
    if (signedTexts && !listText.empty()) {
        const std::string message =
            signedMessage(SignedRole::FileList, run.manifest.gameVersion, listText);
        if (!signatureAccepted(run, run.textConnection(),
                               serverPath({run.patchBase, FILE_LIST_NAME}), message)) {
            return RunEnding{RunEnd::ListNotVerified};
        }
        writeInstalledVersion(run.gameDir, 0);
    }
    if (listText.empty()) {
        return RunEnding{RunEnd::ListNotFetched};
    }
    run.entries = parseFileList(run.status, listText);
    std::vector<std::string> paths;
    for (const ListEntry& entry : run.entries) {
        paths.push_back(entry.path);
    }
    writeInstallRecord(run.gameDir, paths);
    if (run.entries.empty()) {
        return RunEnding{RunEnd::ListCorrupted};
    }
    return std::nullopt;
}

// Checks the local files against the list; the run ends here when none is to be
// updated, or when some could not be checked and the player does not go on.
StepEnd checkFiles(RunContext& run) {
    run.check = checkLocalFiles(run.gameDir, run.status, run.entries);
    if (run.status.stopRequested.load()) {
        return RunEnding{RunEnd::Stopped};
    }
    if (run.check.notCheckable != 0 &&
        !reportProblems(run, run.entries, L"Following files could not be checked:\n")) {
        return RunEnding{RunEnd::FilesNotCheckable};
    }
    if (run.check.toUpdate != 0) {
        return std::nullopt;
    }
    removeStagingLeftovers(run.gameDir, PartialDownloads::Remove, &run.status.runLog);
    return RunEnding{run.check.notCheckable != 0 ? RunEnd::NothingToUpdateButUnchecked
                                                 : RunEnd::AllChecked};
}

// Waits for the first answers of the mirrors, or the end of their wait; the server the
// manifest came from answered in the time that took.
void settleMirrors(RunContext& run) {
    if (!run.mirrors) {
        return;
    }
    if (run.race) {
        run.race->settle(*run.mirrors, run.limits.mirrorProbeWait, run.status.stopRequested);
    }
    run.probe->settle();
    run.mirrors->answered(run.textServer, MirrorAnswer::Answered, run.manifestTime);
}

// Downloads the marked files once they fit, and reports those that failed.
RunEnding updateFiles(RunContext& run) {
    run.chunkList = fetchChunkList(run, run.patchBase, run.manifest.gameVersion);
    const KeptBytes kept = settleKeptDownloads(run.gameDir, run.entries);
    // The chunk way keeps old contents only in the room this plan leaves.
    const SpacePlan space = measureSpace(run.gameDir, run.entries, kept);
    if (const std::optional<SpaceShortage> shortage = space.shortage()) {
        return {RunEnd::NoSpace, shortageText(*shortage)};
    }
    settleMirrors(run);
    const DownloadResult download =
        downloadFiles(run.downloadRequest(run.patchBase), run.entries, run.check, space);
    if (run.status.stopRequested.load()) {
        return {RunEnd::Stopped};
    }
    if (download.problems == 0) {
        return {RunEnd::AllUpdated};
    }
    reportProblems(run, run.entries, L"Following files could not be updated:\n");
    return {download.localProblems != 0 ? RunEnd::LocalIssues : RunEnd::DownloadIssues};
}

// Notes where the run starts from in the run's log: each configured server without
// its credentials, which the log masks from then on wherever they would appear.
void noteStart(RunContext& run, const std::string& serverAddress) {
    std::string servers;
    for (const std::string& address : splitServerAddresses(serverAddress)) {
        run.status.runLog.hideCredentialsOf(address);
        servers += (servers.empty() ? "" : ", ") + RunLog::serverWithoutSecrets(address);
    }
    run.status.runLog.note("run started: launcher version " + std::to_string(LAUNCHER_VERSION) +
                           ", server " + servers + ", game directory " +
                           platform::toUtf8(run.gameDir) +
                           (run.status.fullCheck.load() ? ", full check" : ""));
}

RunEnding runSteps(RunContext& run, SelfUpdate selfUpdate) {
    prepareRun(run);
    const std::int32_t installedVersion = readInstalledVersion(run.gameDir, run.status);
    if (StepEnd end = readManifest(run, selfUpdate, installedVersion)) {
        return *end;
    }
    run.status.runLog.note("installed game version " + std::to_string(installedVersion) +
                           ", offered " + std::to_string(run.manifest.gameVersion));
    // Neither the mirror list nor the file list needs the other: the mirror list comes
    // beside the file list over the second connection, which the downloads open later
    // anyway; with only one connection, after the file list.
    const bool beside = run.connections.size() > 1;
    HttpConnection& connection = run.connections.at(beside ? 1 : 0);
    std::future<std::vector<std::string>> listed =
        std::async(beside ? std::launch::async | std::launch::deferred : std::launch::deferred,
                   [&] { return listedMirrors(run, connection, run.patchRoot); });
    if (StepEnd end = readFileList(run)) {
        return *end;
    }
    findMirrors(run, listed.get());
    if (StepEnd end = checkFiles(run)) {
        return *end;
    }
    return updateFiles(run);
}

// The patch folders of the servers an address setting names; a setting that names none
// still gives one, which cannot be reached.
std::vector<std::string> patchRootsOf(const std::string& serverAddress) {
    std::vector<std::string> addresses = splitServerAddresses(serverAddress);
    if (addresses.empty()) {
        addresses.push_back(serverAddress);
    }
    std::vector<std::string> roots;
    for (const std::string& address : addresses) {
        const std::string root = patchRootOf(address);
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
            roots.push_back(root);
        }
    }
    return roots;
}

const EndingRow& rowOf(RunEnd end) {
    return RUN_ENDINGS[static_cast<std::size_t>(end)];
}

// Publishes the ending's state and text; true when the run ended in state Finished.
// The version is recorded only when every listed file was checked: files the player
// went on without stay to be checked by the next run.
bool finishRun(RunContext& run, RunEnding ending) {
    // A stop asked for ends every run that did not finish as a stopped one.
    if (run.status.stopRequested.load() && rowOf(ending.end).state != UpdateState::Finished) {
        ending = RunEnding{RunEnd::Stopped};
    }
    const EndingRow& row = rowOf(ending.end);
    const std::wstring text = row.heading + std::wstring(row.text) + ending.detail;
    run.status.runLog.note("run ended in state " + std::to_string(static_cast<int>(row.state)) +
                           ": " + platform::toUtf8(text));
    run.status.enter(row.state, text);
    if (row.record == RecordVersion::Yes && run.check.notCheckable == 0) {
        writeInstalledVersion(run.gameDir, run.manifest.gameVersion);
    }
    return row.state == UpdateState::Finished;
}

}  // namespace

bool Updater::runUpdate(std::string serverAddress, SelfUpdate selfUpdate) {
    RunContext run = beginRun();
    run.patchRoots = patchRootsOf(serverAddress);
    run.patchRoot = run.patchRoots.front();
    // Held for the whole run; a directory another run holds is left untouched. A lock
    // that cannot be taken (a read-only folder, a network share without locks) does not
    // stop the run: a player on such a share still gets the game updated. The log says
    // that nothing kept a second run out.
    platform::FileLock lock(directoryLockPath(run.gameDir));
    run.directoryLock = &lock;
    // Another process's run is the one writing the log now: this one only adds lines.
    run.status.runLog.setRotation(lock.state() == platform::LockState::Busy ? LogRotation::Held
                                                                            : LogRotation::Allowed);
    noteStart(run, serverAddress);
    if (lock.state() == platform::LockState::Unavailable) {
        run.status.runLog.note(UNLOCKED_RUN_LINE);
    }
    const RunEnding ending = lock.state() == platform::LockState::Busy
                                 ? RunEnding{RunEnd::DirectoryBusy}
                                 : runSteps(run, selfUpdate);
    return finishRun(run, ending);
}
