#include "update/download.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/http_transfer.h"
#include "foundation/paths.h"
#include "platform/system.h"
#include "update/updater.h"

namespace {

// Hashing and unpacking work in blocks of this size, so memory use does not grow
// with the file size.
constexpr std::size_t BLOCK_SIZE = 65536;
constexpr std::size_t SHA256_HEX_LENGTH = 64;

// How updating one file ended.
enum class FileOutcome {
    Updated,
    DownloadFailed,
    CopyNotWritable,
    CopyNotReadable,
    DigestMismatch,
    NotUnpacked,
};

struct FailureRow {
    FileOutcome outcome;
    const wchar_t* errorText;
    bool local;  // caused on this computer rather than by the server or the network
};

constexpr FailureRow FAILURES[] = {
    {FileOutcome::DownloadFailed, L"downloading unsuccessful", false},
    {FileOutcome::CopyNotWritable, L"downloading unsuccessful", true},
    {FileOutcome::CopyNotReadable, L"failed to open for verification", true},
    {FileOutcome::DigestMismatch, L"verification failed", false},
    {FileOutcome::NotUnpacked, L"failed to decompress", true},
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::string toHex(const unsigned char* bytes, unsigned int count) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < count; ++i) {
        hex.push_back(DIGITS[bytes[i] >> 4]);
        hex.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    return hex;
}

// Fetches, verifies and unpacks one listed file over its target.
FileOutcome updateFile(UpdateStatus& status, const std::wstring& gameDir,
                       const std::string& patchBase, const PatchEntry& entry) {
    const std::string address = patchBase + "/files/" + entry.path + ".gz";
    const std::wstring target = gameDir + L"/" + toWide(entry.path);
    const std::wstring compressed = target + L".gz";

    if (!HttpTransfer::downloadToFile(address, compressed, &status.fileBytesDone,
                                      &status.bytesDone)) {
        return HttpTransfer::localWriteFailed ? FileOutcome::CopyNotWritable
                                              : FileOutcome::DownloadFailed;
    }
    // The digest is taken over the compressed copy, so a corrupt download is never
    // unpacked over a game file. The listed digest must be lower case.
    const std::string digest = fileSha256Hex(compressed);
    if (digest.size() != SHA256_HEX_LENGTH) {
        return FileOutcome::CopyNotReadable;
    }
    if (entry.sha256 != digest) {
        return FileOutcome::DigestMismatch;
    }
    if (!gunzipFile(compressed, target)) {
        return FileOutcome::NotUnpacked;
    }
    platform::removeFile(compressed);
    return FileOutcome::Updated;
}

}  // namespace

std::string fileSha256Hex(const std::wstring& path) {
    FileHandle file(platform::openFile(path, "rb"));
    if (!file) {
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return {};
    }
    std::vector<unsigned char> block(BLOCK_SIZE);
    std::size_t count = 0;
    while ((count = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
        EVP_DigestUpdate(context.get(), block.data(), count);
    }
    // A digest of a file read only in part would blame the server for a local fault.
    if (std::ferror(file.get())) {
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return {};
    }
    return toHex(digest, length);
}

bool gunzipFile(const std::wstring& compressed, const std::wstring& target) {
    FileHandle output(platform::openFile(target, "wb"));
    if (!output) {
        return false;
    }
    const int descriptor = platform::openReadDescriptor(compressed);
    if (descriptor < 0) {
        return false;
    }
    gzFile input = gzdopen(descriptor, "rb");
    if (input == nullptr) {
        platform::closeDescriptor(descriptor);
        return false;
    }
    // A larger input buffer than zlib's default saves read calls on big files.
    gzbuffer(input, 2 * BLOCK_SIZE);
    std::vector<char> block(BLOCK_SIZE);
    bool written = true;
    int count = 0;
    while ((count = gzread(input, block.data(), static_cast<unsigned>(block.size()))) > 0) {
        if (std::fwrite(block.data(), 1, static_cast<std::size_t>(count), output.get()) !=
            static_cast<std::size_t>(count)) {
            written = false;
            break;
        }
    }
    // A stream that ends early is reported only when it is closed.
    bool complete = gzclose(input) == Z_OK && count == 0;
    // A target that cannot be flushed to the disk was not written either.
    bool closed = std::fclose(output.release()) == 0;
    return complete && written && closed;
}

DownloadResult Updater::downloadFiles(const std::wstring& gameDir, const std::string& patchBase,
                                      std::vector<PatchEntry>& entries, std::int32_t toUpdate,
                                      std::int32_t bytesToDownload) {
    status.filesDone = 0;
    status.filesTotal = toUpdate;
    status.bytesDone = 0;
    status.bytesTotal = bytesToDownload;
    status.state = UpdateState::UpdatingFiles;
    DownloadResult result;
    for (PatchEntry& entry : entries) {
        entry.failed = false;
        if (!entry.needsUpdate) {
            continue;
        }
        status.fileBytesDone = 0;
        status.fileBytesTotal = entry.compressedSize;
        status.currentFile.set(toWide(entry.path));
        FileOutcome outcome = updateFile(status, gameDir, patchBase, entry);
        if (outcome == FileOutcome::Updated) {
            ++status.filesDone;
            continue;
        }
        for (const FailureRow& row : FAILURES) {
            if (row.outcome == outcome) {
                entry.failed = true;
                entry.errorText = row.errorText;
                ++result.problems;
                result.localProblems += row.local ? 1 : 0;
            }
        }
    }
    return result;
}
