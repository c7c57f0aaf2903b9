/*
 * Checks that a digest kept from an earlier run is given back only for the same path with the very
 * same file stamp. The tests write a record with writeSourceRecord, load it with
 * SourceRecord::read and ask vouchedDigest, where an empty answer means the file must be read
 * again. Doubt is settled towards reading again: a stamp too fresh to rely on is not recorded, and
 * a record that cannot be parsed counts as empty.
 */
#include "tools/tavrin_patch/source_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

const std::string DIGEST = std::string(64, 'd');

// A stamp long settled: both times at the start of the clock.
platform::FileStamp settledStamp() {
    // The two times differ by one nanosecond, so a record that mixed them up would not match.
    return {1234, 1'000'000'000, 1'000'000'001, 7, 99};
}

TEST(SourceRecordTest, VouchesOnlyForTheExactRecordedStamp) {
    TempDir dir;
    const auto file = dir.path() / "record.txt";
    ASSERT_TRUE(writeSourceRecord(file, {{"data/a.pak", settledStamp(), DIGEST}}).ok());
    const SourceRecord record = SourceRecord::read(file);
    EXPECT_EQ(record.vouchedDigest("data/a.pak", settledStamp()), DIGEST);
    EXPECT_EQ(record.vouchedDigest("data/b.pak", settledStamp()), std::nullopt);
    // Any field that differs means the file may have changed: it is read again.
    const std::pair<const char*, std::function<void(platform::FileStamp&)>> changes[] = {
        {"size", [](platform::FileStamp& s) { s.size += 1; }},
        {"modified", [](platform::FileStamp& s) { s.modifiedNs += 1; }},
        {"changed", [](platform::FileStamp& s) { s.changedNs += 1; }},
        {"device", [](platform::FileStamp& s) { s.device += 1; }},
        {"identity", [](platform::FileStamp& s) { s.fileId += 1; }},
    };
    for (const auto& [name, change] : changes) {
        platform::FileStamp now = settledStamp();
        change(now);
        EXPECT_EQ(record.vouchedDigest("data/a.pak", now), std::nullopt) << name;
    }
}

// A file stamped about when the record is written could still change within the same
// tick of the clock without its stamp changing: it is left out and read next time.
TEST(SourceRecordTest, LeavesOutFilesStampedNearItsWriting) {
    TempDir dir;
    const auto file = dir.path() / "record.txt";
    dir.write("probe", "");
    // The time comes from a file just created, so it is what the file system itself stamps now.
    const std::optional<platform::FileStamp> probe = stampOf(dir.path() / "probe");
    ASSERT_TRUE(probe);
    const std::int64_t recent = probe->modifiedNs;
    // Half the maximum is about 146 years after 1970 in nanoseconds, far ahead of now yet with
    // room to add to it without overflow.
    const std::int64_t future = std::numeric_limits<std::int64_t>::max() / 2;
    struct Case {
        const char* name;
        std::int64_t modifiedNs;
        std::int64_t changedNs;
        bool kept;
    };
    const Case cases[] = {
        {"long settled", 1'000'000'000, 1'000'000'000, true},
        {"modified just now", recent, 1'000'000'000, false},
        {"status changed just now", 1'000'000'000, recent, false},
        {"modified in the future", future, 1'000'000'000, false},
    };
    for (const Case& c : cases) {
        // The same stamp is written and looked up, so an empty answer can only mean that the
        // writer left the entry out.
        const platform::FileStamp stamp{10, c.modifiedNs, c.changedNs, 1, 2};
        ASSERT_TRUE(writeSourceRecord(file, {{"a", stamp, DIGEST}}).ok()) << c.name;
        EXPECT_EQ(SourceRecord::read(file).vouchedDigest("a", stamp).has_value(), c.kept) << c.name;
    }
}

TEST(SourceRecordTest, AnUnreadableRecordVouchesForNothing) {
    TempDir dir;
    const auto file = dir.path() / "record.txt";
    ASSERT_TRUE(writeSourceRecord(file, {{"a", settledStamp(), DIGEST}}).ok());
    const std::string good = dir.read("record.txt");
    // The cut digest loses its last digit and keeps its line end, leaving 63 digits. Under another
    // first line even sound rows are ignored.
    const std::pair<const char*, std::string> cases[] = {
        {"missing", ""},
        {"other first line", "tavrin-source-record 2\n" + good.substr(good.find('\n') + 1)},
        {"digest cut short", good.substr(0, good.size() - 2) + "\n"},
        {"a time that is not a number", "tavrin-source-record 1\na\t1234\tx\t1\t7\t99\t" + DIGEST},
    };
    for (const auto& [name, text] : cases) {
        std::filesystem::remove(file);
        // For this case the file stays removed and the text is unused.
        if (std::string(name) != "missing") {
            dir.write("record.txt", text);
        }
        EXPECT_EQ(SourceRecord::read(file).vouchedDigest("a", settledStamp()), std::nullopt)
            << name;
    }
}

}  // namespace
