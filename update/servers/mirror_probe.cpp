#include "update/servers/mirror_probe.h"

#include <system_error>

#include "network/http_transfer.h"
#include "update/format/server_files.h"
#include "update/servers/manifest.h"
#include "update/servers/mirror_set.h"

namespace {

void ask(MirrorSet& mirrors, std::size_t mirror, const std::string& address,
         std::chrono::milliseconds wait) {
    const auto start = std::chrono::steady_clock::now();
    std::string body;
    const bool answered =
        HttpTransfer::downloadToMemory(address, body, TextLimits{MANIFEST_MAX_BYTES, wait.count()})
            .succeeded();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    mirrors.answered(mirror, answered ? MirrorAnswer::Answered : MirrorAnswer::Failed, took);
}

}  // namespace

MirrorProbe::MirrorProbe(MirrorSet& mirrors, const std::vector<std::string>& patchRoots,
                         std::size_t firstUnasked, std::chrono::milliseconds wait) {
    for (std::size_t mirror = firstUnasked; mirror < patchRoots.size(); ++mirror) {
        const std::string address = serverPath({patchRoots[mirror], MANIFEST_NAME});
        try {
            askers.emplace_back(
                [&mirrors, mirror, address, wait] { ask(mirrors, mirror, address, wait); });
        } catch (const std::system_error&) {
            // Without a thread the mirror stays unmeasured: it is asked for files last.
            break;
        }
    }
}

MirrorProbe::~MirrorProbe() {
    settle();
}

void MirrorProbe::settle() {
    for (std::thread& asker : askers) {
        asker.join();
    }
    askers.clear();
}
