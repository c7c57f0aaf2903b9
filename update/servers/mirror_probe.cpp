#include "update/servers/mirror_probe.h"

#include <system_error>

#include "network/http_transfer.h"
#include "update/format/server_files.h"
#include "update/servers/mirror_set.h"
#include "update/servers/retry_policy.h"

namespace {

// The first PROBE_BYTES of a larger sample, as a range; `body` takes what arrived.
TransferOutcome fetchStart(const std::string& address, std::int64_t size,
                           const TransferLimits& limits, std::string& body) {
    RangeDownload download;
    download.range = ByteRange{0, PROBE_BYTES - 1};
    download.wholeSize = size;
    download.onStored = [&body](const char* data, std::size_t length) {
        body.append(data, length);
    };
    download.limits = limits;
    return HttpTransfer::downloadRange(address, download).outcome;
}

}  // namespace

MirrorProbe::MirrorProbe(MirrorSet& mirrors, ProbeSample sample, std::chrono::milliseconds wait)
    : mirrors(mirrors), sample(std::move(sample)), wait(wait) {
    for (std::size_t mirror = 0; mirror < mirrors.size(); ++mirror) {
        const std::string address = serverPath({mirrors.base(mirror), this->sample.copy});
        mirrors.probing(mirror);
        {
            const std::lock_guard<std::mutex> hold(mutex);
            ++out;
        }
        try {
            askers.emplace_back([this, mirror, address] { ask(mirror, address); });
        } catch (const std::system_error&) {
            // Without a thread the mirror stays unmeasured, as if it had not answered.
            mirrors.probed(mirror, Delivery{}, ProbeEnd::Stopped);
            const std::lock_guard<std::mutex> hold(mutex);
            --out;
        }
    }
}

MirrorProbe::~MirrorProbe() {
    ended.store(true);
    for (std::thread& asker : askers) {
        asker.join();
    }
}

// Fetches the sample, or the start of a larger one, within the wait. A mirror under the
// floor rate of the mirrors is cut off as a transfer of a file would be, only sooner.
void MirrorProbe::ask(std::size_t mirror, const std::string& address) {
    TransferLimits limits;
    limits.maxTries = 1;
    limits.stop = &ended;
    limits.lowSpeedBytesPerS = MIRROR_FLOOR_BYTES_PER_S;
    limits.lowSpeedWindowS = 1;
    limits.stallLimitMs = wait.count();
    std::string body;
    const auto begun = std::chrono::steady_clock::now();
    const TransferOutcome outcome =
        sample.size > PROBE_BYTES
            ? fetchStart(address, sample.size, limits, body)
            : HttpTransfer::downloadToMemory(
                  address, body, TextLimits{static_cast<std::size_t>(sample.size), wait.count()},
                  nullptr, limits)
                  .outcome;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun);
    const bool delivered = outcome == TransferOutcome::Completed;
    const ProbeEnd end = delivered                             ? ProbeEnd::Delivered
                         : outcome == TransferOutcome::Stopped ? ProbeEnd::Stopped
                                                               : ProbeEnd::Failed;
    mirrors.probed(mirror,
                   Delivery{delivered ? static_cast<std::int64_t>(body.size()) : 0, took.count()},
                   end);
    {
        const std::lock_guard<std::mutex> hold(mutex);
        --out;
        anyDelivered = anyDelivered || delivered;
    }
    changed.notify_all();
}

void MirrorProbe::settle() {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait_until(hold, start + wait, [this] { return anyDelivered || out == 0; });
}
