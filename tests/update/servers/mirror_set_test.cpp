#include "update/servers/mirror_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "update/download/file_outcome.h"

namespace {

using namespace std::chrono_literals;

constexpr std::optional<std::size_t> NONE = std::nullopt;

// One step of a scenario over a set of three mirrors: a measured answer, a choice
// (with the mirrors the file was tried on and the mirror expected), or the end of a
// file on a mirror.
struct Step {
    enum class Kind { Answer, Choose, Finish } kind;
    std::size_t mirror = 0;
    MirrorAnswer answer = MirrorAnswer::Answered;
    std::chrono::milliseconds time{0};
    std::vector<std::size_t> tried{};
    std::optional<std::size_t> expected{};
    FileOutcome outcome = FileOutcome::Updated;
};

Step answer(std::size_t mirror, MirrorAnswer answer, std::chrono::milliseconds time = 0ms) {
    return {Step::Kind::Answer, mirror, answer, time};
}
Step choose(std::vector<std::size_t> tried, std::optional<std::size_t> expected) {
    return {Step::Kind::Choose, 0, MirrorAnswer::Answered, 0ms, std::move(tried), expected};
}
Step finish(std::size_t mirror, FileOutcome outcome) {
    return {Step::Kind::Finish, mirror, MirrorAnswer::Answered, 0ms, {}, {}, outcome};
}

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::vector<bool> dropped;
};

TEST(MirrorSetTest, ChoosesTheMirrorOfEachFileAsScenariosExpect) {
    const Scenario scenarios[] = {
        {"unmeasured mirrors are taken in their order, the least busy first",
         {choose({}, 0), choose({}, 1), choose({}, 2), choose({}, 0)},
         {false, false, false}},
        {"the fastest takes files until its waiting work outweighs a slower one",
         {answer(0, MirrorAnswer::Answered, 40ms), answer(1, MirrorAnswer::Answered, 10ms),
          answer(2, MirrorAnswer::Answered, 20ms), choose({}, 1), choose({}, 1), choose({}, 2),
          choose({}, 1), choose({}, 0)},
         {false, false, false}},
        {"a finished file frees its mirror for the next",
         {answer(0, MirrorAnswer::Answered, 10ms), answer(1, MirrorAnswer::Answered, 15ms),
          answer(2, MirrorAnswer::Answered, 100ms), choose({}, 0), choose({}, 1),
          finish(0, FileOutcome::Updated), choose({}, 0)},
         {false, false, false}},
        {"a mirror that did not answer is asked only after those that did",
         {answer(0, MirrorAnswer::Failed), answer(1, MirrorAnswer::Answered, 500ms),
          answer(2, MirrorAnswer::Answered, 900ms), choose({}, 1), choose({1}, 2),
          choose({1, 2}, 0), choose({0, 1, 2}, NONE)},
         {false, false, false}},
        {"a mirror still being measured comes after the answered and before the failed",
         {answer(0, MirrorAnswer::Failed), answer(2, MirrorAnswer::Answered, 5ms), choose({2}, 1),
          choose({1, 2}, 0)},
         {false, false, false}},
        {"a wrong digest drops the mirror for the rest of the run",
         {answer(0, MirrorAnswer::Answered, 1ms), answer(1, MirrorAnswer::Answered, 50ms),
          answer(2, MirrorAnswer::Failed), choose({}, 0), finish(0, FileOutcome::DigestMismatch),
          choose({0}, 1), finish(1, FileOutcome::Updated), choose({}, 1)},
         {true, false, false}},
        {"a copy that unpacks wrong or not at all drops its mirror too",
         {answer(0, MirrorAnswer::Answered, 1ms), answer(1, MirrorAnswer::Answered, 2ms),
          answer(2, MirrorAnswer::Answered, 3ms), choose({}, 0),
          finish(0, FileOutcome::NotAsListed), choose({}, 1), finish(1, FileOutcome::BrokenArchive),
          choose({}, 2), finish(2, FileOutcome::DigestMismatch), choose({}, 2)},
         {true, true, false}},
        {"a failed transfer makes the mirror less preferred, not dropped",
         {answer(0, MirrorAnswer::Answered, 10ms), answer(1, MirrorAnswer::Answered, 15ms),
          answer(2, MirrorAnswer::Answered, 100ms), choose({}, 0),
          finish(0, FileOutcome::DownloadFailed), choose({0}, 1), finish(1, FileOutcome::Updated),
          choose({}, 1), finish(1, FileOutcome::Updated), choose({}, 1), choose({}, 0)},
         {false, false, false}},
        {"local failures say nothing about the mirror",
         {answer(0, MirrorAnswer::Answered, 1ms), answer(1, MirrorAnswer::Answered, 2ms),
          choose({}, 0), finish(0, FileOutcome::CopyNotWritable), choose({}, 0),
          finish(0, FileOutcome::NotUnpacked), choose({}, 0)},
         {false, false, false}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        MirrorSet mirrors({"a/patch/5", "b/patch/5", "c/patch/5"});
        for (std::size_t index = 0; index < scenario.steps.size(); ++index) {
            const Step& step = scenario.steps[index];
            if (step.kind == Step::Kind::Answer) {
                mirrors.answered(step.mirror, step.answer, step.time);
            } else if (step.kind == Step::Kind::Choose) {
                EXPECT_EQ(mirrors.choose(step.tried), step.expected) << "step " << index;
            } else {
                mirrors.finished(step.mirror, mirrorResultOf(step.outcome));
            }
        }
        for (std::size_t mirror = 0; mirror < mirrors.size(); ++mirror) {
            EXPECT_EQ(mirrors.dropped(mirror), scenario.dropped[mirror]) << "mirror " << mirror;
        }
    }
}

TEST(MirrorSetTest, TheLastMirrorLeftIsNeverDropped) {
    MirrorSet mirrors({"a/patch/5", "b/patch/5"});
    for (std::size_t mirror : {0, 1}) {
        ASSERT_EQ(mirrors.choose({}), mirror);
        mirrors.finished(mirror, MirrorResult::WrongBytes);
    }
    EXPECT_TRUE(mirrors.dropped(0));
    // Its files fail as they would with one server, but the run still has a server.
    EXPECT_FALSE(mirrors.dropped(1));
    EXPECT_EQ(mirrors.choose({}), 1u);
    EXPECT_EQ(mirrors.base(1), "b/patch/5");
}

// A network gone away fails every file: once a server failed enough of them in a row it
// is given up, the last one too, so the files left fail at once rather than each
// after its retries.
TEST(MirrorSetTest, AServerThatFailsFileAfterFileIsGivenUp) {
    struct Case {
        const char* name;
        bool servedBetween;
        bool givenUp;
    };
    const Case cases[] = {
        {"failures in a row", false, true},
        {"failures with a served file among them", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorSet mirrors({"a/patch/5"});
        std::vector<MirrorStanding> standings;
        for (std::int32_t file = 0; file < GIVE_UP_AFTER_FAILED_FILES; ++file) {
            ASSERT_EQ(mirrors.choose({}), 0u);
            const bool served = c.servedBetween && file == GIVE_UP_AFTER_FAILED_FILES / 2;
            standings.push_back(
                mirrors.finished(0, served ? MirrorResult::Served : MirrorResult::Failed));
        }
        EXPECT_EQ(mirrors.dropped(0), c.givenUp);
        EXPECT_EQ(standings.back() == MirrorStanding::GivenUp, c.givenUp);
        EXPECT_EQ(mirrors.choose({}).has_value(), !c.givenUp);
    }
}

// A mirror that answers at once but delivers at a crawl costs what its delivery took,
// and the one that delivers fast takes the next files though it answered slower.
TEST(MirrorSetTest, MirrorsAreWeighedByWhatTheyDeliver) {
    MirrorSet mirrors({"crawl/patch/5", "fast/patch/5"});
    mirrors.answered(0, MirrorAnswer::Answered, 1ms);
    mirrors.answered(1, MirrorAnswer::Answered, 50ms);
    ASSERT_EQ(mirrors.choose({}), 0u);
    mirrors.finished(0, MirrorResult::Failed, Delivery{20000, 10000});
    ASSERT_EQ(mirrors.choose({}), 1u);
    mirrors.finished(1, MirrorResult::Served, Delivery{4000000, 400});
    for (int file = 0; file < 10; ++file) {
        EXPECT_EQ(mirrors.choose({}), 1u) << "file " << file;
    }
}

// The probes rank the mirrors before their first file: one whose probe is still out
// comes after those that answered, one whose probe failed or was cut off at a crawl
// costs the most, and the manifest's answer time does not undo what a probe measured.
TEST(MirrorSetTest, TheProbeWeighsMirrorsBeforeTheirFirstFile) {
    MirrorSet mirrors({"crawl/patch/5", "fast/patch/5", "late/patch/5"});
    for (std::size_t mirror : {0, 1, 2}) {
        mirrors.probing(mirror);
    }
    mirrors.probed(0, Delivery{}, ProbeEnd::Failed);
    mirrors.answered(0, MirrorAnswer::Answered, 1ms);
    mirrors.probed(1, Delivery{256 * 1024, 20}, ProbeEnd::Delivered);
    mirrors.answered(1, MirrorAnswer::Answered, 50ms);
    for (int file = 0; file < 10; ++file) {
        EXPECT_EQ(mirrors.choose({}), 1u) << "file " << file;
    }
    EXPECT_EQ(mirrors.choose({1}), 0u);
    EXPECT_EQ(mirrors.choose({0, 1}), 2u);
    mirrors.probed(2, Delivery{256 * 1024, 10}, ProbeEnd::Delivered);
    EXPECT_EQ(mirrors.choose({}), 2u);
}

}  // namespace
