/*
 * Puts one question to several servers in parallel and lets the run's thread wait for the best
 * answer. Each question writes its result once into its own slot of `answers` under `mutex` and
 * then signals `changed`; the waiting methods reread the slots whenever they wake. `ended` is the
 * stop flag all questions share and is never cleared, so settle() belongs after the choice of a
 * winner: it cuts off the questions still out.
 */
#include "update/servers/manifest_race.h"

#include <algorithm>
#include <system_error>

#include "network/http_transfer.h"
#include "update/servers/mirror_set.h"

namespace {

// A wait for answers looks at the run's stop request this often.
constexpr std::chrono::milliseconds STOP_LOOK_STEP{50};

}  // namespace

ManifestRace::ManifestRace(std::size_t servers, Ask ask) : ask(std::move(ask)), answers(servers) {
    for (std::size_t server = 0; server < servers; ++server) {
        try {
            askers.emplace_back([this, server] { askServer(server); });
        } catch (const std::system_error&) {
            // Without a thread of its own the server is asked here, before the next.
            askServer(server);
        }
    }
}

ManifestRace::~ManifestRace() {
    end();
}

void ManifestRace::askServer(std::size_t server) {
    HttpConnection connection;
    UpdateManifest manifest;
    const auto begun = std::chrono::steady_clock::now();
    // Asked without the lock, so a slow server holds up neither the other answers nor the waiting
    // run.
    const bool verified = ask(server, connection, &ended, manifest);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun);
    {
        const std::lock_guard<std::mutex> hold(mutex);
        answers[server] = Answer{verified ? State::Verified : State::Failed, manifest, took};
    }
    changed.notify_all();
}

// The caller holds `mutex`, here and in newestSoFar().
bool ManifestRace::anyOut() const {
    return std::any_of(answers.begin(), answers.end(),
                       [](const Answer& answer) { return answer.state == State::Out; });
}

// The verified answer with the highest game version, the fastest among equals.
std::optional<std::size_t> ManifestRace::newestSoFar() const {
    // Version 12 in 300 ms, 11 in 50 ms and 12 in 200 ms give index 2: time decides only between
    // equal versions.
    std::optional<std::size_t> newest;
    for (std::size_t server = 0; server < answers.size(); ++server) {
        const Answer& answer = answers[server];
        if (answer.state != State::Verified) {
            continue;
        }
        if (!newest) {
            newest = server;
            continue;
        }
        const Answer& best = answers[*newest];
        if (answer.manifest.gameVersion > best.manifest.gameVersion ||
            (answer.manifest.gameVersion == best.manifest.gameVersion && answer.time < best.time)) {
            newest = server;
        }
    }
    return newest;
}

std::optional<std::size_t> ManifestRace::newestVerified(const std::atomic<bool>& stop,
                                                        std::chrono::milliseconds grace) {
    std::unique_lock<std::mutex> hold(mutex);
    std::optional<std::chrono::steady_clock::time_point> firstAt;
    while (!stop.load()) {
        const std::optional<std::size_t> newest = newestSoFar();
        const auto now = std::chrono::steady_clock::now();
        // The grace counts from when this loop first sees a verified answer, not from when that
        // answer arrived.
        if (newest && !firstAt) {
            firstAt = now;
        }
        // When every question is over and none verified, `newest` is empty and is returned as
        // none.
        if (!anyOut() || (newest && now - *firstAt >= grace)) {
            return newest;
        }
        // Nothing here signals `changed` when `stop` is set, so the wait is cut into short steps
        // to notice it.
        changed.wait_for(hold, STOP_LOOK_STEP);
    }
    return std::nullopt;
}

UpdateManifest ManifestRace::manifest(std::size_t server) const {
    const std::lock_guard<std::mutex> hold(mutex);
    return answers[server].manifest;
}

std::chrono::milliseconds ManifestRace::time(std::size_t server) const {
    const std::lock_guard<std::mutex> hold(mutex);
    return answers[server].time;
}

void ManifestRace::settle(MirrorSet& mirrors, std::chrono::milliseconds wait,
                          const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> hold(mutex);
    // `wait` runs from the race's construction: called 2200 ms after it with a wait of 3000 ms,
    // this waits about 800 ms more at most.
    while (anyOut() && !stop.load() && std::chrono::steady_clock::now() - start < wait) {
        changed.wait_for(hold, STOP_LOOK_STEP);
    }
    // The questions still out end in the background; the run does not wait for them.
    ended.store(true);
    for (std::size_t server = 0; server < answers.size(); ++server) {
        const Answer& answer = answers[server];
        mirrors.answered(
            server, answer.state == State::Verified ? MirrorAnswer::Answered : MirrorAnswer::Failed,
            answer.time);
    }
}

void ManifestRace::end() {
    // Set before the joins, so that running transfers are told to stop instead of being waited
    // out. The joins are needed because destroying a joinable thread terminates the process.
    ended.store(true);
    for (std::thread& asker : askers) {
        if (asker.joinable()) {
            asker.join();
        }
    }
    askers.clear();
}
