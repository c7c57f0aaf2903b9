/*
 * Downloads the texts a run needs after its manifest, checks signatures and turns the lists into
 * entries. Both lists go through fetchGrowingText, which asks for the compressed copy first.
 * fetchChunkList does the whole chain itself: fetch, build the signed message, check it, and only
 * then parse. fetchFileList hands back raw text, so checking and parsing it are separate calls.
 * The checks depend on the run's trusted keys; with none, they accept what came.
 */
#include "update/text_fetch.h"

#include "network/http_transfer.h"
#include "update/format/checksums.h"
#include "update/format/chunk_list.h"
#include "update/format/compressed_text.h"
#include "update/format/file_list.h"
#include "update/format/server_files.h"
#include "update/format/signature.h"
#include "update/servers/retry_policy.h"

namespace {

constexpr std::int32_t HTTP_FORBIDDEN = 403;
constexpr std::int32_t HTTP_NOT_FOUND = 404;
constexpr std::int32_t HTTP_GONE = 410;

// True when the server answered that it has no such file. Object stores that do not
// let anyone list them answer 403 for a missing object.
bool absent(const TransferResult& result) {
    // Any other failure, such as status 500, is not an absence, so fetchGrowingText then gives up
    // instead of asking for the plain text.
    return result.outcome == TransferOutcome::Failed &&
           (result.httpStatus == HTTP_NOT_FOUND || result.httpStatus == HTTP_GONE ||
            result.httpStatus == HTTP_FORBIDDEN);
}

}  // namespace

bool boundByManifest(const RunContext& run, const std::string& boundDigest,
                     const std::string& text) {
    // The digests are compared as text, so both must use the same letter case.
    return run.trustedKeys.empty() || boundDigest.empty() || sha256Hex(text) == boundDigest;
}

void dropUnboundNews(RunContext& run) {
    if (run.trustedKeys.empty() || run.newsSha256.empty() || run.manifest.newsSha256.empty() ||
        run.newsSha256 == run.manifest.newsSha256) {
        return;
    }
    // With the digest empty, a second call returns at the check above and logs nothing more.
    run.newsSha256.clear();
    run.status.newsText.set(L"");
    run.status.runLog.note("news not shown: it is not the news the manifest was published with");
}

std::vector<ListEntry> parseFileList(UpdateStatus& status, const std::string& text) {
    // The loop below adds to the total, so without this reset a second parse would count on top of
    // the first.
    status.bytesDone.store(0);
    status.bytesTotal.store(0);
    std::vector<ListEntry> entries;
    // Every sum of the listed sizes stays within this total, which stays in range.
    std::int64_t listedBytes = 0;
    for (const std::string& line : listLines(text)) {
        std::optional<ListedFile> file = parseUsableListLine(line);
        // Comparing with the room left avoids adding to a sum that might overflow. With 10 bytes
        // left, an entry of 6 + 4 is taken and one of 6 + 5 is skipped; later, smaller entries may
        // still fit.
        if (file && file->size + file->compressedSize <= INT64_MAX - listedBytes) {
            listedBytes += file->size + file->compressedSize;
            // The best-case amount of data the local check will read.
            status.bytesTotal.fetch_add(file->size);
            // The entry takes over the file's contents, so its sizes are read before this.
            entries.push_back(ListEntry{std::move(*file), false, false, {}});
        }
    }
    return entries;
}

TextFetch fetchGrowingText(RunContext& run, const std::string& address, std::size_t maxBytes,
                           std::string& text) {
    // Cleared first, so the caller finds an empty text after every result but Fetched.
    text.clear();
    std::string compressed;
    const TransferResult copy =
        downloadTextWithRetries(compressedTextName(address), compressed, textLimits(maxBytes),
                                &run.textConnection(), run.limits.transfer, run.status.runLog);
    if (copy.succeeded()) {
        // The cap is applied again here because a small compressed copy can unpack to far more.
        UnpackedText unpacked = unpackText(compressed, maxBytes);
        if (unpacked.outcome != TextUnpacking::Unpacked) {
            run.status.runLog.note(
                RunLog::withoutSecrets(compressedTextName(address)) +
                (unpacked.outcome == TextUnpacking::TooLarge
                     ? " unpacks to more than " + std::to_string(maxBytes) + " bytes; refused"
                     : " is not a whole gzip stream; refused"));
            return TextFetch::Unusable;
        }
        text = std::move(unpacked.text);
        return TextFetch::Fetched;
    }
    // Only a missing copy leads to the plain text; a copy that failed with 503, say, ends the
    // fetch.
    if (!absent(copy)) {
        return TextFetch::NotFetched;
    }
    if (!downloadTextWithRetries(address, text, textLimits(maxBytes), &run.textConnection(),
                                 run.limits.transfer, run.status.runLog)
             .succeeded()) {
        // What arrived before a failure is not the text.
        text.clear();
        return TextFetch::NotFetched;
    }
    return TextFetch::Fetched;
}

TextFetch fetchFileList(RunContext& run, const std::string& patchBase, std::string& text) {
    run.status.enter(UpdateState::DownloadingPatchInfo, L"Downloading latest patch info...");
    return fetchGrowingText(run, serverPath({patchBase, FILE_LIST_NAME}), LIST_MAX_BYTES, text);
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
        // With keys, a signature that cannot be fetched counts as a refusal.
        return false;
    }
    return checkSignatures(run.trustedKeys, signatureText, message) == SignatureCheck::Verified;
}

std::vector<ChunkListEntry> fetchChunkList(RunContext& run, const std::string& patchBase,
                                           std::int32_t version) {
    const std::string address = serverPath({patchBase, CHUNK_LIST_NAME});
    std::string text;
    if (fetchGrowingText(run, address, CHUNK_LIST_MAX_BYTES, text) != TextFetch::Fetched) {
        return {};
    }
    // The signature covers role and version along with the text, so the bare text would not
    // verify.
    const std::string message = signedMessage(SignedRole::ChunkList, version, text);
    if (!signatureAccepted(run, run.textConnection(), address, message)) {
        return {};
    }
    return parseChunkList(text);
}
