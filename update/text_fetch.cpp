#include "update/text_fetch.h"

#include "network/http_transfer.h"
#include "update/format/chunk_list.h"
#include "update/format/file_list.h"
#include "update/format/server_files.h"
#include "update/format/signature.h"
#include "update/servers/retry_policy.h"

std::vector<ListEntry> parseFileList(UpdateStatus& status, const std::string& text) {
    status.bytesDone.store(0);
    status.bytesTotal.store(0);
    std::vector<ListEntry> entries;
    // Every sum of the listed sizes stays within this total, which stays in range.
    std::int64_t listedBytes = 0;
    for (const std::string& line : listLines(text)) {
        std::optional<ListedFile> file = parseUsableListLine(line);
        if (file && file->size + file->compressedSize <= INT64_MAX - listedBytes) {
            listedBytes += file->size + file->compressedSize;
            // The best-case amount of data the local check will read.
            status.bytesTotal.fetch_add(file->size);
            entries.push_back(ListEntry{std::move(*file), false, false, {}});
        }
    }
    return entries;
}

std::string fetchFileList(RunContext& run, const std::string& patchBase) {
    run.status.enter(UpdateState::DownloadingPatchInfo, L"Downloading latest patch info...");
    std::string body;
    if (!downloadTextWithRetries(serverPath({patchBase, FILE_LIST_NAME}), body,
                                 textLimits(LIST_MAX_BYTES), &run.textConnection(),
                                 run.limits.transfer, run.status.runLog)
             .succeeded()) {
        // What arrived before a failure is not a list.
        return {};
    }
    return body;
}

bool signatureAccepted(RunContext& run, HttpConnection& connection, const std::string& textAddress,
                       const std::string& message) {
    return signatureAccepted(run, connection, textAddress, message, run.limits.transfer);
}

bool signatureAccepted(RunContext& run, HttpConnection& connection, const std::string& textAddress,
                       const std::string& message, const TransferLimits& limits) {
    if (run.trustedKeys.empty()) {
        return true;
    }
    std::string signatureText;
    if (!downloadTextWithRetries(signatureName(textAddress), signatureText,
                                 textLimits(SIGNATURE_FILE_LIMIT), &connection, limits,
                                 run.status.runLog)
             .succeeded()) {
        return false;
    }
    return checkSignatures(run.trustedKeys, signatureText, message) == SignatureCheck::Verified;
}

std::vector<ChunkListEntry> fetchChunkList(RunContext& run, const std::string& patchBase,
                                           std::int32_t version) {
    const std::string address = serverPath({patchBase, CHUNK_LIST_NAME});
    std::string text;
    if (!downloadTextWithRetries(address, text, textLimits(CHUNK_LIST_MAX_BYTES),
                                 &run.textConnection(), run.limits.transfer, run.status.runLog)
             .succeeded()) {
        return {};
    }
    const std::string message = signedMessage(SignedRole::ChunkList, version, text);
    if (!signatureAccepted(run, run.textConnection(), address, message)) {
        return {};
    }
    return parseChunkList(text);
}
