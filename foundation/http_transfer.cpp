#include "foundation/http_transfer.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>

#include "foundation/paths.h"
#include "platform/system.h"

std::atomic<bool> HttpTransfer::localWriteFailed{false};
std::atomic<std::int64_t> HttpTransfer::stallLimitMs{STALL_LIMIT_MS};

namespace {

// The longest text of the write error box, as its fixed-size buffer allows.
constexpr std::size_t MAX_MESSAGE_LENGTH = 511;

std::size_t appendToString(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// A short write makes the library end the transfer with an error.
std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

int progressCallback(void* progress, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    bool goOn =
        static_cast<TransferProgress*>(progress)->onProgress(received, platform::wallClockMs());
    return goOn ? 0 : 1;
}

// Runs one GET with the options every download sets, then releases the handle.
// True when the transfer completed and the final response code is 200.
bool perform(CURL* handle, const std::string& address, curl_write_callback write, void* writeData,
             TransferProgress& progress) {
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, writeData);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    CURLcode result = curl_easy_perform(handle);
    long responseCode = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode);
    curl_easy_cleanup(handle);
    return result == CURLE_OK && responseCode == 200;
}

std::wstring openErrorMessage(int error, const std::wstring& target) {
    std::wstring message =
        L"Ошибка открытия файла на запись: " + std::to_wstring(error) + L" (" + target + L")";
    if (message.size() > MAX_MESSAGE_LENGTH) {
        message.resize(MAX_MESSAGE_LENGTH);
    }
    return message;
}

}  // namespace

bool TransferProgress::onProgress(std::int64_t receivedTotal, std::int64_t nowMs) {
    // Counts are 32-bit: the low 32 bits of the library's total.
    auto now = static_cast<std::int32_t>(static_cast<std::uint32_t>(receivedTotal));
    auto delta = static_cast<std::int32_t>(static_cast<std::int64_t>(now) - lastReceived);
    if (delta > 0) {
        lastProgressMs = nowMs;
    }
    if (nowMs - lastProgressMs > HttpTransfer::stallLimitMs.load()) {
        return false;
    }
    lastReceived = now;
    if (fileCounter != nullptr) {
        fileCounter->store(now);
    }
    // Also a negative change, so that a count that starts again (after a redirect)
    // takes back what it added.
    if (phaseCounter != nullptr) {
        phaseCounter->fetch_add(delta);
    }
    return true;
}

void HttpTransfer::initialise() {
    curl_global_init(CURL_GLOBAL_ALL);
}

bool HttpTransfer::downloadToMemory(std::string address, std::string& body) {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        return false;
    }
    TransferProgress progress{nullptr, nullptr, 0, platform::wallClockMs()};
    return perform(handle, address, appendToString, &body, progress);
}

bool HttpTransfer::downloadToFile(std::string address, std::wstring target,
                                  std::atomic<std::int32_t>* fileCounter,
                                  std::atomic<std::int32_t>* phaseCounter) {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        platform::showMessageBox(L"curl_easy_init() error", target);
        localWriteFailed.store(false);
        return false;
    }
    createDirectories(target);
    address = replaceAll(address, " ", "%20");
    std::FILE* file = platform::openFile(target, "wb");
    if (file == nullptr) {
        int error = errno;
        platform::showMessageBox(openErrorMessage(error, target), L"Критическая ошибка",
                                 platform::MessageBoxIcon::Error);
        curl_easy_cleanup(handle);
        localWriteFailed.store(true);
        return false;
    }
    TransferProgress progress{fileCounter, phaseCounter, 0, platform::wallClockMs()};
    bool succeeded = perform(handle, address, writeToFile, file, progress);
    // A body that cannot be flushed to the disk was not written.
    succeeded = std::fclose(file) == 0 && succeeded;
    if (!succeeded) {
        localWriteFailed.store(false);
    }
    return succeeded;
}
