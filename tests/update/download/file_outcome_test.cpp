/*
 * Pins down, through tables of cases, how the end of a file's update is classified and reported.
 * Results of the transfer, the digest check and the unpacking are translated into a FileOutcome by
 * transferOutcome, digestOutcome and unpackOutcome, and verdictFor turns such an outcome into an
 * error text and the side the problem lies on. The tests share nothing but the DIGEST constant, so
 * they can run in any order.
 */
#include "update/download/file_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string DIGEST(64, 'a');

// Every way a file can end reads as the report's text and is counted on one side.
TEST(FileOutcomeTest, EachFailureHasItsTextAndSide) {
    struct Case {
        FileOutcome outcome;
        std::wstring text;
        ProblemSide side;
    };
    // Text and side are independent: DownloadFailed and CopyNotWritable both read "downloading
    // unsuccessful", yet the first counts as Server and the second as Local. Deriving the side
    // from the text would therefore break this table.
    const Case cases[] = {
        {FileOutcome::DownloadFailed, L"downloading unsuccessful", ProblemSide::Server},
        {FileOutcome::CopyNotWritable, L"downloading unsuccessful", ProblemSide::Local},
        {FileOutcome::CopyNotReadable, L"failed to open for verification", ProblemSide::Local},
        {FileOutcome::DigestMismatch, L"verification failed", ProblemSide::Server},
        {FileOutcome::NotAsListed, L"verification failed", ProblemSide::Server},
        {FileOutcome::BrokenArchive, L"failed to decompress", ProblemSide::Server},
        {FileOutcome::NotUnpacked, L"failed to decompress", ProblemSide::Local},
        {FileOutcome::NotReplaced, L"could not replace the installed file", ProblemSide::Local},
        {FileOutcome::InTheWay, L"a file or folder in its place could not be moved away",
         ProblemSide::Local},
    };
    for (const Case& c : cases) {
        const std::optional<FileVerdict> verdict = verdictFor(c.outcome);
        // A fatal check, because the next two lines dereference the optional.
        ASSERT_TRUE(verdict) << static_cast<int>(c.outcome);
        EXPECT_EQ(verdict->errorText, c.text) << static_cast<int>(c.outcome);
        EXPECT_EQ(verdict->side, c.side) << static_cast<int>(c.outcome);
    }
    // Updated yields an empty optional, which is how success is told from failure.
    EXPECT_FALSE(verdictFor(FileOutcome::Updated));
}

TEST(FileOutcomeTest, TransferUnpackAndDigestMapToFileOutcomes) {
    struct TransferCase {
        TransferOutcome transfer;
        FileOutcome file;
    };
    // TooLarge ends as DigestMismatch and so reads "verification failed" on the Server side, while
    // both ways of failing to write end as CopyNotWritable on the Local side.
    const TransferCase transfers[] = {
        {TransferOutcome::Completed, FileOutcome::Updated},
        {TransferOutcome::Failed, FileOutcome::DownloadFailed},
        {TransferOutcome::TooLarge, FileOutcome::DigestMismatch},
        {TransferOutcome::RangeIgnored, FileOutcome::DownloadFailed},
        {TransferOutcome::TargetNotWritable, FileOutcome::CopyNotWritable},
        {TransferOutcome::WriteFailed, FileOutcome::CopyNotWritable},
    };
    for (const TransferCase& c : transfers) {
        EXPECT_EQ(transferOutcome({c.transfer}), c.file) << static_cast<int>(c.transfer);
    }

    struct UnpackCase {
        UnpackOutcome unpack;
        FileOutcome file;
    };
    const UnpackCase unpacks[] = {
        {UnpackOutcome::Unpacked, FileOutcome::Updated},
        {UnpackOutcome::SourceNotReadable, FileOutcome::CopyNotReadable},
        {UnpackOutcome::Broken, FileOutcome::BrokenArchive},
        {UnpackOutcome::NotAsListed, FileOutcome::NotAsListed},
        {UnpackOutcome::TargetNotWritable, FileOutcome::NotUnpacked},
    };
    for (const UnpackCase& c : unpacks) {
        EXPECT_EQ(unpackOutcome(c.unpack), c.file) << static_cast<int>(c.unpack);
    }

    struct DigestCase {
        const char* name;
        std::string listed;
        std::string computed;
        // Empty means only that the digests agree; it is not yet a success, since the unpacking
        // can still fail.
        std::optional<FileOutcome> outcome;
    };
    // The comparison is exact, so case and length count: 64 times 'A' does not match 64 times 'a'.
    // An empty computed digest gives CopyNotReadable instead of a mismatch, which moves the
    // problem from Server to Local.
    const DigestCase digests[] = {
        {"the same digest leaves it to the unpacking", DIGEST, DIGEST, std::nullopt},
        {"another digest", DIGEST, std::string(64, 'b'), FileOutcome::DigestMismatch},
        {"a listed digest in upper case", std::string(64, 'A'), DIGEST,
         FileOutcome::DigestMismatch},
        {"no digest could be made", DIGEST, "", FileOutcome::CopyNotReadable},
        {"a short listed digest", "abc", DIGEST, FileOutcome::DigestMismatch},
    };
    for (const DigestCase& c : digests) {
        EXPECT_EQ(digestOutcome(c.listed, c.computed), c.outcome) << c.name;
    }
}

}  // namespace
