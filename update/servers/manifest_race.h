// Asking every configured server for the manifest at once. The run takes the newest
// manifest among the answers that verify within a short grace after the first, without
// waiting longer for one that is down or slow: a fast server left on an older version
// does not keep the players from the new one. How long each server took to answer
// tells the mirror set which serve fastest.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "update/servers/manifest.h"

class HttpConnection;
class MirrorSet;

class ManifestRace {
public:
    // Reads the manifest of server `server` over `connection` with transfers that end
    // once `stop` is set; true when the answer verifies.
    using Ask = std::function<bool(std::size_t server, HttpConnection& connection,
                                   const std::atomic<bool>* stop, UpdateManifest& manifest)>;

    // Asks each of `servers` servers at once, each on a thread and a connection of its
    // own.
    ManifestRace(std::size_t servers, Ask ask);
    // Ends the questions still out and waits for their threads.
    ~ManifestRace();
    ManifestRace(const ManifestRace&) = delete;
    ManifestRace& operator=(const ManifestRace&) = delete;

    // The server whose verified answer offers the highest game version (the fastest of
    // those that offer it), once every server answered or `grace` passed after the
    // first verified answer; none when no answer verified, or once `stop` is set.
    std::optional<std::size_t> newestVerified(const std::atomic<bool>& stop,
                                              std::chrono::milliseconds grace);
    // The server's manifest, and how long it took, once newestVerified named it.
    UpdateManifest manifest(std::size_t server) const;
    std::chrono::milliseconds time(std::size_t server) const;

    // Waits for the answers still out until `wait` after the start (or `stop`), ends
    // the questions left then without waiting for their threads, and records how each
    // server answered in `mirrors`, whose first mirrors are the servers in the same
    // order; one still out counts as not answering.
    void settle(MirrorSet& mirrors, std::chrono::milliseconds wait, const std::atomic<bool>& stop);

private:
    enum class State { Out, Verified, Failed };
    struct Answer {
        State state = State::Out;
        UpdateManifest manifest{};
        std::chrono::milliseconds time{0};
    };

    void askServer(std::size_t server);
    bool anyOut() const;
    std::optional<std::size_t> newestSoFar() const;
    void end();

    Ask ask;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<bool> ended{false};
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Answer> answers;
    std::vector<std::thread> askers;
};
