/*
 * Decides which mirror serves the next file and learns from how each file went. A mirror's cost is
 * an estimate in milliseconds, taken from its answer time at first and from measured deliveries
 * later. choose() counts a file onto the mirror it returns and finished() takes it off, so each
 * successful choose() needs exactly one finished(). measure() and usableBesides() take no lock
 * themselves and are called with `mutex` held, which one thread cannot lock twice.
 */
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
// A delivery measures a mirror's rate from this many bytes on, or when it took this long.
constexpr std::int64_t MEASURED_BYTES = 64 * 1024;
constexpr std::int64_t MEASURED_MS = 1000;
// The amount whose delivery time is a measured mirror's cost.
constexpr std::int64_t COST_BYTES = 1024 * 1024;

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
    // An answer time never overwrites a measured rate or the penalty of a failed probe. The cost
    // is at least 1, because at 0 the load in choose() would not show how busy the mirror is.
    if (!mirrors[mirror].measured && !mirrors[mirror].probeFailed) {
        mirrors[mirror].costMs = std::clamp<std::int64_t>(time.count(), 1, MAX_COST_MS);
    }
}

void MirrorSet::probing(std::size_t mirror) {
    const std::lock_guard<std::mutex> hold(mutex);
    mirrors[mirror].probing = true;
}

void MirrorSet::probed(std::size_t mirror, Delivery delivery, ProbeEnd end) {
    const std::lock_guard<std::mutex> hold(mutex);
    Mirror& probed = mirrors[mirror];
    probed.probing = false;
    if (end == ProbeEnd::Stopped) {
        return;
    }
    if (probed.answer == MirrorAnswer::Pending) {
        probed.answer = end == ProbeEnd::Delivered ? MirrorAnswer::Answered : MirrorAnswer::Failed;
    }
    if (end == ProbeEnd::Delivered) {
        measure(probed, delivery);
        return;
    }
    // The mirror can still be chosen as a last resort; if it was never measured, its first
    // measured delivery replaces this cost outright.
    probed.costMs = MAX_COST_MS;
    probed.probeFailed = true;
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
        // The worse of the two counts: a mirror that answered ranks as Pending while its probe is
        // out, and a failed one stays behind both.
        const int rank = std::max(answerRank(mirror.answer),
                                  mirror.probing ? answerRank(MirrorAnswer::Pending) : 0);
        // A mirror at cost 100 with two files in progress has load 300 and loses to an idle one at
        // 250. Equal loads go to the lower index.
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

MirrorStanding MirrorSet::finished(std::size_t mirror, MirrorResult result, Delivery delivery) {
    const std::lock_guard<std::mutex> hold(mutex);
    Mirror& served = mirrors[mirror];
    --served.busy;
    if (delivery.bytes >= MEASURED_BYTES || delivery.elapsedMs >= MEASURED_MS) {
        measure(served, delivery);
    }
    // Doubled after the measurement: a measured cost of 400 and a failed file that brought 1 MiB
    // in 600 ms give 500, then 1000.
    if (result == MirrorResult::Failed) {
        served.costMs = std::min(served.costMs * 2, MAX_COST_MS);
    }
    // The last usable mirror is kept even after wrong bytes, since dropping it would leave
    // choose() nothing to return.
    if (result == MirrorResult::WrongBytes && usableBesides(mirror)) {
        served.dropped = true;
    }
    served.failedInARow = result == MirrorResult::Failed ? served.failedInARow + 1 : 0;
    // Failures in a row drop even the last mirror. GivenUp is returned at most once for each
    // mirror, as `dropped` is not reset here.
    if (served.failedInARow == GIVE_UP_AFTER_FAILED_FILES && !served.dropped) {
        served.dropped = true;
        return MirrorStanding::GivenUp;
    }
    return MirrorStanding::Kept;
}

// The time the mirror takes for a mebibyte at the rate of `delivery`, averaged with
// what it was measured at before.
void MirrorSet::measure(Mirror& mirror, Delivery delivery) {
    // 256 KiB in 500 ms make a cost of 500 * 4 = 2000. Zero bytes count as one, so a delivery of
    // nothing comes out very costly instead of dividing by zero.
    const std::int64_t bytes = std::max<std::int64_t>(delivery.bytes, 1);
    const double perCost = static_cast<double>(std::max<std::int64_t>(delivery.elapsedMs, 1)) *
                           static_cast<double>(COST_BYTES) / static_cast<double>(bytes);
    // Capped before the cast, because converting a double too large for the integer type is
    // undefined.
    const std::int64_t cost =
        static_cast<std::int64_t>(std::min(perCost, static_cast<double>(MAX_COST_MS)));
    mirror.costMs = std::max<std::int64_t>(mirror.measured ? (mirror.costMs + cost) / 2 : cost, 1);
    mirror.measured = true;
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
