#include "update/servers/mirror_set.h"

#include <algorithm>
#include <limits>

#include "foundation/text_lines.h"

namespace {

std::string_view trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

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

std::vector<std::string> parseMirrorList(std::string_view text) {
    text = text.substr(0, std::min(text.size(), MIRROR_LIST_LIMIT));
    std::vector<std::string> addresses;
    for (const std::string_view raw : splitLines(text)) {
        if (addresses.size() == MAX_MIRRORS) {
            break;
        }
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (std::find(addresses.begin(), addresses.end(), line) == addresses.end()) {
            addresses.emplace_back(line);
        }
    }
    return addresses;
}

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
