/*
 * Checks how the size of a partial download, compared with the size of the listed copy, decides
 * between fetching whole, continuing and verifying only.
 */
#include "update/archive_fetch.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveFetchTest, APartialDownloadIsContinuedOnlyWhenItCanBeTheListedCopy) {
    struct Case {
        const char* name;
        std::int64_t partialBytes;
        ResumeStep step;
    };
    const Case cases[] = {
        {"no partial download", -1, ResumeStep::FetchWhole},
        {"an empty partial download", 0, ResumeStep::FetchWhole},
        {"one byte of it", 1, ResumeStep::Continue},
        {"all but one byte", 999, ResumeStep::Continue},
        {"all of it", 1000, ResumeStep::VerifyOnly},
        {"longer than the listed copy", 1001, ResumeStep::FetchWhole},
    };
    for (const Case& c : cases) {
        // The listed copy has 1000 bytes, so 999, 1000 and 1001 test both sides of the limit.
        EXPECT_EQ(resumeStep(c.partialBytes, 1000), c.step) << c.name;
    }
}

}  // namespace
