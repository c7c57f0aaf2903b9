/*
 * Checks the arithmetic that decides whether a run has enough disk space. A SpacePlan is built
 * from demands keyed by file system, and shortage, filesAtOnce and spareBytes are then asked of
 * that same plan, so one table row fixes all three answers together. The wording of byte counts by
 * megabytesText is tested apart.
 */
#include "update/download/free_space.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr std::int64_t MB = 1024 * 1024;

// What the plan decides from what each file system has to hold: whether the run may
// start, and how many files it may download at once.
TEST(SpacePlanTest, ShortageAndFilesAtOnceFollowTheDemands) {
    struct Case {
        const char* name;
        std::map<std::uint64_t, SpaceDemand> demands;
        std::optional<SpaceShortage> shortage;
        std::int32_t atOnceOfEight;
        std::int64_t spareOfTwo;  // beside two files at once
    };
    // With 13 MB available and 10 MB of growth, 3 MB remain: the largest entry fits alone, but the
    // two largest need 3 + 2 MB, so one file runs at once and the spare room is 0, not negative.
    // In the two-system case the second allows two files (2 + 2 of 5 MB) and leaves 1 MB, which
    // overrides the roomier first. Even with a shortage filesAtOnce stays at 1, so callers must
    // ask shortage to learn that the run may not start.
    const Case cases[] = {
        {"no file system could be told", {}, std::nullopt, 8, INT64_MAX},
        {"plenty of room",
         {{1, {100 * MB, 10 * MB, {MB, 2 * MB, 3 * MB}}}},
         std::nullopt,
         3,
         85 * MB},
        {"room for the growth and the largest pair only",
         {{1, {13 * MB, 10 * MB, {MB, 3 * MB, 2 * MB}}}},
         std::nullopt,
         1,
         0},
        {"room for the two largest pairs",
         {{1, {15 * MB, 10 * MB, {MB, 3 * MB, 2 * MB}}}},
         std::nullopt,
         2,
         0},
        {"one byte short of the largest pair",
         {{1, {13 * MB - 1, 10 * MB, {3 * MB, MB}}}},
         SpaceShortage{13 * MB, 13 * MB - 1},
         1,
         0},
        {"the tightest file system decides",
         {{1, {100 * MB, 0, {MB, MB, MB, MB}}}, {2, {5 * MB, 0, {2 * MB, 2 * MB, 2 * MB}}}},
         std::nullopt,
         2,
         MB},
        {"the first file system short is told",
         {{1, {MB, 0, {2 * MB}}}, {2, {MB, 0, {3 * MB}}}},
         SpaceShortage{2 * MB, MB},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpacePlan plan(c.demands);
        const std::optional<SpaceShortage> shortage = plan.shortage();
        // Fatal on a difference, so that below both optionals are known to be filled.
        ASSERT_EQ(shortage.has_value(), c.shortage.has_value());
        if (shortage) {
            EXPECT_EQ(shortage->neededBytes, c.shortage->neededBytes);
            EXPECT_EQ(shortage->availableBytes, c.shortage->availableBytes);
        }
        EXPECT_EQ(plan.filesAtOnce(8), c.atOnceOfEight);
        EXPECT_EQ(plan.spareBytes(2), c.spareOfTwo);
    }
    const SpacePlan roomy({{1, {100 * MB, 0, {MB, MB, MB}}}});
    EXPECT_EQ(roomy.filesAtOnce(2), 2) << "never more than wanted";
}

TEST(SpacePlanTest, MegabytesHaveOneDecimal) {
    EXPECT_EQ(megabytesText(0), L"0.0 MB");
    EXPECT_EQ(megabytesText(MB + MB / 2), L"1.5 MB");
    // One byte under 3 MB rounds up to 3.0 instead of being cut to 2.9.
    EXPECT_EQ(megabytesText(3 * MB - 1), L"3.0 MB");
}

}  // namespace
