/*
 * Holds the publisher's check of a compressed copy to the launcher's own unpacking. Each fixture
 * is written to disk, judged by gunzipFile and by examineCopy with copyProblems, and the two
 * verdicts must be equal. verdictOf translates problem lines into the launcher's outcomes.
 */
#include "tools/tavrin_patch/verify/copy_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gzip_data.h"
#include "tests/support/temp_dir.h"
#include "update/download/unpack.h"
#include "update/format/checksums.h"

namespace {

// What verify makes of a copy, in the launcher's terms.
UnpackOutcome verdictOf(const std::vector<std::string>& problems) {
    if (problems.empty()) {
        return UnpackOutcome::Unpacked;
    }
    // Matches only the start, as the reason follows in brackets, and only the first problem, so
    // copyProblems must put a broken stream first.
    if (problems[0].rfind("not a complete gzip stream", 0) == 0) {
        return UnpackOutcome::Broken;
    }
    return UnpackOutcome::NotAsListed;
}

// What verify accepts is exactly what a launcher accepts: the same files, listed with
// their true content and with other content, end the same for both.
TEST(CopyCheckTest, AgreesWithTheLaunchersUnpackingOnEveryFixture) {
    TempDir dir;
    const std::wstring copy = (dir.path() / "copy.gz").wstring();
    const std::wstring target = (dir.path() / "out").wstring();
    for (const GzipFixture& fixture : gzipFixtures()) {
        dir.write("copy.gz", fixture.file);
        for (const std::string& content : {fixture.content, std::string("other content")}) {
            SCOPED_TRACE(std::string(fixture.name) + " listed as " + content.substr(0, 20));
            // The copy's own size and digest are true in both rounds. gunzipFile is given only the
            // unpacked size and CRC-32, so a false digest would be a problem that the launcher's
            // side could not see.
            const ListedFile listed{"copy", static_cast<std::int64_t>(content.size()),
                                    static_cast<std::int64_t>(fixture.file.size()),
                                    crcHexOf(content), sha256Hex(fixture.file)};
            const UnpackOutcome launcher =
                gunzipFile(copy, target, UnpackedFile{listed.size, listed.crc});
            const ToolResult<CopyFacts> facts = examineCopy(dir.path() / "copy.gz");
            ASSERT_TRUE(facts.ok());
            EXPECT_EQ(verdictOf(copyProblems(*facts, listed)), launcher);
        }
        // Compares with the fixture's own statement, since both sides could agree on the same
        // wrong answer.
        const UnpackOutcome expected =
            fixture.whole ? UnpackOutcome::Unpacked : UnpackOutcome::Broken;
        EXPECT_EQ(verdictOf(copyProblems(*examineCopy(dir.path() / "copy.gz"),
                                         {"copy", static_cast<std::int64_t>(fixture.content.size()),
                                          static_cast<std::int64_t>(fixture.file.size()),
                                          crcHexOf(fixture.content), sha256Hex(fixture.file)})),
                  expected)
            << fixture.name;
    }
}

TEST(CopyCheckTest, AnUnreadableCopyIsAFailure) {
    TempDir dir;
    EXPECT_FALSE(examineCopy(dir.path() / "missing.gz").ok());
}

}  // namespace
