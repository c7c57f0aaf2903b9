// The servers of one run that hold the same tree: how fast each answered, which still
// serve, and which one a file is fetched from next. The download workers share one set.
//
// A file goes to the mirror that answered and has the least work waiting, weighed by
// its cost: how long it takes to deliver a mebibyte at the rate its probe and then its
// files arrived (how long it took to answer until it delivered anything), so the fast
// ones take most files and a slow or crawling one takes only what it can finish sooner.
// A mirror that never answered, or whose probe is still out, is asked only when every
// one that answered has failed the file. A mirror
// that failed a transfer is preferred less from then on; one that served wrong bytes is
// not used again in the run, unless it is the last one left; one that failed
// GIVE_UP_AFTER_FAILED_FILES files in a row is given up for the run, even the last, so
// a network gone away ends the run in minutes, not a wait for every file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the run knows about a mirror's answer to the first small request.
enum class MirrorAnswer {
    Pending,   // not asked yet
    Answered,  // answered in the time measured
    Failed,    // refused the request, failed it, or gave no answer in time
};

// How many files in a row a mirror may fail before the run gives it up.
constexpr std::int32_t GIVE_UP_AFTER_FAILED_FILES = 8;

// What arrived of a file from a mirror, and how long the mirror took for it.
struct Delivery {
    std::int64_t bytes = 0;
    std::int64_t elapsedMs = 0;
};

// How a mirror's probe ended.
enum class ProbeEnd {
    Delivered,  // the sample arrived, in the time measured
    Failed,     // refused, failed, or cut off under the floor rate or at its wait
    Stopped,    // ended with the run, unmeasured
};

// What the end of a file on a mirror changed of the mirror's standing.
enum class MirrorStanding { Kept, GivenUp };

// What a file's download from a mirror showed of the mirror.
enum class MirrorResult {
    Served,      // it served the file, or the file failed for a reason of this computer
    Failed,      // the download failed: the mirror costs more from now on
    WrongBytes,  // it sent bytes other than the tree's and is dropped while others are left
};

class MirrorSet {
public:
    // `bases` are the mirrors' folders of the run's game version, in the order given.
    explicit MirrorSet(std::vector<std::string> bases);
    MirrorSet(const MirrorSet&) = delete;
    MirrorSet& operator=(const MirrorSet&) = delete;

    std::size_t size() const { return mirrors.size(); }
    const std::string& base(std::size_t mirror) const { return mirrors[mirror].base; }

    // Records how the mirror answered the first small request; `time` counts only
    // when it answered and nothing it delivered was measured yet.
    void answered(std::size_t mirror, MirrorAnswer answer,
                  std::chrono::milliseconds time = std::chrono::milliseconds{0});

    // Marks the mirror's probe as out: until it ends, the mirror is asked for files
    // only like one that has not answered.
    void probing(std::size_t mirror);
    // Records how the mirror's probe ended and what it delivered in what time; a
    // delivery sets the mirror's cost, a failure makes it the highest, and a mirror
    // not answered before counts as answered or failed by it.
    void probed(std::size_t mirror, Delivery delivery, ProbeEnd end);

    // The mirror a file goes to next, the mirrors it was `tried` on left out; none when
    // no mirror is left for it. The mirror counts the file as its work until
    // `finished` is called for it.
    std::optional<std::size_t> choose(const std::vector<std::size_t>& tried);
    // True when a mirror other than the `tried` ones is left for a file.
    bool anyLeftBesides(const std::vector<std::size_t>& tried);

    // What the file `choose` gave to `mirror` showed of it, and what arrived of it;
    // `GivenUp` once, when this file gave the mirror up.
    MirrorStanding finished(std::size_t mirror, MirrorResult result, Delivery delivery = {});

    // True when the mirror is no longer used: it served wrong bytes or was given up.
    bool dropped(std::size_t mirror) const;

private:
    struct Mirror {
        std::string base;
        MirrorAnswer answer = MirrorAnswer::Pending;
        // How long the mirror took to answer, or to deliver a mebibyte once measured,
        // doubled by each failed transfer.
        std::int64_t costMs = 1;
        bool measured = false;
        // The probe is out; its failure keeps the highest cost until a file is measured.
        bool probing = false;
        bool probeFailed = false;
        std::int32_t busy = 0;
        std::int32_t failedInARow = 0;
        bool dropped = false;
    };

    bool usableBesides(std::size_t mirror) const;
    static void measure(Mirror& mirror, Delivery delivery);

    mutable std::mutex mutex;
    std::vector<Mirror> mirrors;
};

// Whether a file's result on one mirror may turn out otherwise on another.
bool anotherMirrorMayHelp(MirrorResult result);
