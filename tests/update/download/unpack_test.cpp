/*
 * Tests unpacking of gzip data to a file, both from a file on disk with gunzipFile and piece by
 * piece with GzipUnpacker. Both check the result against the listed size and CRC, and their
 * outcome separates damaged data, content other than listed, and local files that cannot be read
 * or written. GzipUnpacker is fed with add in file order and gives its outcome at finish. The CRC
 * arithmetic for joined content is tested on its own at the end.
 */
#include "update/download/unpack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/support/gzip_data.h"
#include "tests/support/temp_dir.h"
#include "update/format/checksums.h"

namespace {

namespace fs = std::filesystem;

UnpackedFile listedAs(const std::string& content) {
    return {static_cast<std::int64_t>(content.size()), crcHexOf(content)};
}

// Takes the bytes by value, so the caller's intact copy can be reused for the next case.
std::string withByte(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

TEST(GunzipFileTest, UnpacksChecksAndTellsDamageFromLocalFaults) {
    TempDir dir;
    const std::string content = sampleContent(200000);
    const std::string copy = gzipMember(content);
    const std::wstring source = (dir.path() / "in.gz").wstring();
    const std::wstring target = (dir.path() / "out").wstring();
    const UnpackedFile expected = listedAs(content);

    dir.write("in.gz", copy);
    EXPECT_EQ(gunzipFile(source, target, expected), UnpackOutcome::Unpacked);
    // Compared inside EXPECT_TRUE so that a failure does not print 200000 bytes.
    EXPECT_TRUE(dir.read("out") == content);

    // Input that is not gzip is passed through unchanged and still checked against its listing.
    const std::string plain = "plain text, not gzip";
    dir.write("in.gz", plain);
    EXPECT_EQ(gunzipFile(source, target, listedAs(plain)), UnpackOutcome::Unpacked);
    EXPECT_EQ(dir.read("out"), plain);

    dir.write("in.gz", copy);
    // The CRC is right and only the size is too small, so the size must decide. Output has to stop
    // within 65536 bytes past the 1000 listed instead of running to all 200000.
    EXPECT_EQ(gunzipFile(source, target, {1000, expected.crc}), UnpackOutcome::NotAsListed);
    EXPECT_LE(fs::file_size(dir.path() / "out"), 1000u + 65536u) << "stopped near the limit";

    dir.write("in.gz", copy.substr(0, copy.size() / 2));
    EXPECT_EQ(gunzipFile(source, target, expected), UnpackOutcome::Broken);

    // A gzip file ends with a four-byte CRC and a four-byte length, so the sixth byte from the end
    // lies in the CRC. The packed data stays intact, and flipping bits with XOR is certain to
    // change the byte; only the check of the stored CRC can notice.
    const std::size_t inStoredCrc = copy.size() - 6;
    dir.write("in.gz", withByte(copy, inStoredCrc, static_cast<char>(copy[inStoredCrc] ^ 0x55)));
    EXPECT_EQ(gunzipFile(source, target, expected), UnpackOutcome::Broken);

    fs::create_directories(dir.path() / "folder");
    // Restores the intact source, leaving the folder in the target's place as the sole reason to
    // fail.
    dir.write("in.gz", copy);
    EXPECT_EQ(gunzipFile(source, (dir.path() / "folder").wstring(), expected),
              UnpackOutcome::TargetNotWritable);

    fs::remove(dir.path() / "in.gz");
    EXPECT_EQ(gunzipFile(source, target, expected), UnpackOutcome::SourceNotReadable);
}

// The rules of gzip files, which unpacking has always followed, for the inputs where a
// gzip reader could choose otherwise. A download is unpacked in the pieces the network
// hands over, so each case must end the same whatever the pieces.
TEST(GzipUnpackerTest, KeepsTheRulesOfGzipFilesInPiecesOfAnySize) {
    // What is listed for a broken file: content it never unpacks to.
    const std::string other = "first member, ";
    TempDir dir;
    const std::wstring source = (dir.path() / "in.gz").wstring();
    const std::wstring target = (dir.path() / "out").wstring();
    for (const GzipFixture& c : gzipFixtures()) {
        SCOPED_TRACE(c.name);
        const std::string listed = c.whole ? c.content : other;
        const UnpackOutcome outcome = c.whole ? UnpackOutcome::Unpacked : UnpackOutcome::Broken;
        dir.write("in.gz", c.file);
        EXPECT_EQ(gunzipFile(source, target, listedAs(listed)), outcome);
        // Single bytes split the header and trailer at every possible place; 5 and 4099 put the
        // borders elsewhere.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4099}}) {
            SCOPED_TRACE(piece);
            // A new unpacker for each piece size, since one carries its state from piece to piece
            // until finish.
            GzipUnpacker unpacker(target, listedAs(listed));
            for (std::size_t at = 0; at < c.file.size(); at += piece) {
                // The last piece may be shorter: 12 bytes in pieces of 5 arrive as 5, 5 and 2.
                unpacker.add(c.file.data() + at, std::min(piece, c.file.size() - at));
            }
            EXPECT_EQ(unpacker.finish(), outcome);
            if (c.whole) {
                EXPECT_TRUE(dir.read("out") == c.content);
            }
        }
    }
}

// The CRC-32 of content of several members is put together from each member's own.
TEST(Crc32Test, CombinedValuesAreThoseOfTheWholeContent) {
    const std::string content = sampleContent(100000);
    // Splits at 0 and 100000 leave one part empty, which must not disturb the combined value.
    for (const std::size_t split : {0, 1, 3, 4, 4096, 99999, 100000}) {
        Crc32 whole;
        whole.add(content.data(), content.size());
        Crc32 first;
        first.add(content.data(), split);
        Crc32 second;
        second.add(content.data() + split, content.size() - split);
        // The second part's length is passed along because its CRC does not tell how many bytes it
        // covers.
        first.addCombined(second.value(), static_cast<std::int64_t>(content.size() - split));
        EXPECT_EQ(first.value(), whole.value()) << split;
        EXPECT_EQ(whole.hex(), crcHexOf(content));
    }
}

}  // namespace
