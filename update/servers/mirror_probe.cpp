#include "update/servers/mirror_probe.h"

#include <system_error>

#include "network/http_transfer.h"
#include "update/format/server_files.h"
#include "update/servers/mirror_set.h"
#include "update/servers/retry_policy.h"

MirrorProbe::MirrorProbe(MirrorSet& mirrors, const std::string& sampleCopy,
                         std::chrono::milliseconds wait)
    : mirrors(mirrors), wait(wait) {
    for (std::size_t mirror = 0; mirror < mirrors.size(); ++mirror) {
        const std::string address = serverPath({mirrors.base(mirror), sampleCopy});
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

// Fetches the start of the sample: a copy that goes past PROBE_BYTES has delivered them,
// and its transfer ends there. A mirror under the floor rate of the mirrors is cut off
// as a transfer of a file would be, only sooner.
void MirrorProbe::ask(std::size_t mirror, const std::string& address) {
    TransferLimits limits;
    limits.maxTries = 1;
    limits.stop = &ended;
    limits.lowSpeedBytesPerS = MIRROR_FLOOR_BYTES_PER_S;
    limits.lowSpeedWindowS = 1;
    std::string body;
    const auto begun = std::chrono::steady_clock::now();
    const TransferOutcome outcome =
        HttpTransfer::downloadToMemory(
            address, body, TextLimits{static_cast<std::size_t>(PROBE_BYTES), wait.count()}, nullptr,
            limits)
            .outcome;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun);
    const bool delivered =
        outcome == TransferOutcome::Completed || outcome == TransferOutcome::TooLarge;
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
