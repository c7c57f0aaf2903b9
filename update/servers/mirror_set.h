// The servers of one run that hold the same tree: how fast each answered, which still
// serve, and which one a file is fetched from next. The download workers share one set.
//
// A file goes to the mirror that answered and has the least work waiting, weighed by
// how long it took to answer, so the fast ones take most files and a slow one takes
// only what it can finish sooner. A mirror that never answered is asked only when
// every one that did has failed the file. A mirror that failed a transfer is preferred
// less from then on; one that served wrong bytes is not used again in the run, unless
// it is the last one left.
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
    // when it answered.
    void answered(std::size_t mirror, MirrorAnswer answer,
                  std::chrono::milliseconds time = std::chrono::milliseconds{0});

    // The mirror a file goes to next, the mirrors it was `tried` on left out; none when
    // no mirror is left for it. The mirror counts the file as its work until
    // `finished` is called for it.
    std::optional<std::size_t> choose(const std::vector<std::size_t>& tried);
    // True when a mirror other than the `tried` ones is left for a file.
    bool anyLeftBesides(const std::vector<std::size_t>& tried);

    // What the file `choose` gave to `mirror` showed of it.
    void finished(std::size_t mirror, MirrorResult result);

    // True when the mirror served wrong bytes and is no longer used.
    bool dropped(std::size_t mirror) const;

private:
    struct Mirror {
        std::string base;
        MirrorAnswer answer = MirrorAnswer::Pending;
        // How long the mirror took to answer, doubled by each failed transfer.
        std::int64_t costMs = 1;
        std::int32_t busy = 0;
        bool dropped = false;
    };

    bool usableBesides(std::size_t mirror) const;

    mutable std::mutex mutex;
    std::vector<Mirror> mirrors;
};

// Whether a file's result on one mirror may turn out otherwise on another.
bool anotherMirrorMayHelp(MirrorResult result);
