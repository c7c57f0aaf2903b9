#include "update/servers/mirror_set.h"

#include <algorithm>
#include <limits>

namespace {

// The order in which mirrors are preferred by their answer: lower first.
int answerRank(MirrorAnswer answer) {
    switch (answer) {
        case MirrorAnswer::Answered:
            return 0;
        case MirrorAnswer::Pending:
            return 1;
        case MirrorAnswer::Failed:
            return 2;
    }
    return 2;
}

// A cap on a mirror's cost, so that doubling it after failures cannot overflow.
constexpr std::int64_t MAX_COST_MS = std::int64_t{1} << 40;

}  // namespace

bool anotherMirrorMayHelp(MirrorResult result) {
    return result != MirrorResult::Served;
}

MirrorSet::MirrorSet(std::vector<std::string> bases) {
    for (std::string& base : bases) {
        mirrors.push_back(Mirror{std::move(base)});
    }
}

void MirrorSet::answered(std::size_t mirror, MirrorAnswer answer, std::chrono::milliseconds time) {
    const std::lock_guard<std::mutex> hold(mutex);
    mirrors[mirror].answer = answer;
    mirrors[mirror].costMs = std::clamp<std::int64_t>(time.count(), 1, MAX_COST_MS);
}

std::optional<std::size_t> MirrorSet::choose(const std::vector<std::size_t>& tried) {
    const std::lock_guard<std::mutex> hold(mutex);
    std::optional<std::size_t> best;
    int bestRank = std::numeric_limits<int>::max();
    std::int64_t bestLoad = std::numeric_limits<std::int64_t>::max();
    for (std::size_t index = 0; index < mirrors.size(); ++index) {
        const Mirror& mirror = mirrors[index];
        if (mirror.dropped || std::find(tried.begin(), tried.end(), index) != tried.end()) {
            continue;
        }
        const int rank = answerRank(mirror.answer);
        const std::int64_t load = (mirror.busy + 1) * mirror.costMs;
        if (rank < bestRank || (rank == bestRank && load < bestLoad)) {
            best = index;
            bestRank = rank;
            bestLoad = load;
        }
    }
    if (best) {
        ++mirrors[*best].busy;
    }
    return best;
}

bool MirrorSet::anyLeftBesides(const std::vector<std::size_t>& tried) {
    const std::lock_guard<std::mutex> hold(mutex);
    for (std::size_t index = 0; index < mirrors.size(); ++index) {
        if (!mirrors[index].dropped &&
            std::find(tried.begin(), tried.end(), index) == tried.end()) {
            return true;
        }
    }
    return false;
}

void MirrorSet::finished(std::size_t mirror, MirrorResult result) {
    const std::lock_guard<std::mutex> hold(mutex);
    Mirror& served = mirrors[mirror];
    --served.busy;
    if (result == MirrorResult::Failed) {
        served.costMs = std::min(served.costMs * 2, MAX_COST_MS);
    }
    if (result == MirrorResult::WrongBytes && usableBesides(mirror)) {
        served.dropped = true;
    }
}

bool MirrorSet::dropped(std::size_t mirror) const {
    const std::lock_guard<std::mutex> hold(mutex);
    return mirrors[mirror].dropped;
}

bool MirrorSet::usableBesides(std::size_t mirror) const {
    for (std::size_t index = 0; index < mirrors.size(); ++index) {
        if (index != mirror && !mirrors[index].dropped) {
            return true;
        }
    }
    return false;
}
