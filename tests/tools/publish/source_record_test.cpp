#include "tools/tavrin_patch/publish/source_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

const std::string DIGEST = std::string(64, 'd');
// The time before which a stamp counts as settled.
constexpr std::int64_t CUTOFF = 5'000'000'000;

// A stamp long settled: both times at the start of the clock.
platform::FileStamp settledStamp() {
    return {1234, 1'000'000'000, 1'000'000'001, 7, 99};
}

TEST(SourceRecordTest, VouchesOnlyForTheExactRecordedStamp) {
    TempDir dir;
    const auto file = dir.path() / "record.txt";
    ASSERT_TRUE(writeSourceRecord(file, {{"data/a.pak", settledStamp(), DIGEST}}, CUTOFF).ok());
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

// A file changed about when the publish began could change again within the same tick
// of the clock without its stamp changing: it is left out and read next time.
TEST(SourceRecordTest, LeavesOutFilesStampedNearThePublish) {
    TempDir dir;
    const auto file = dir.path() / "record.txt";
    struct Case {
        const char* name;
        std::int64_t modifiedNs;
        std::int64_t changedNs;
        bool kept;
    };
    const Case cases[] = {
        {"settled", CUTOFF - 1, CUTOFF - 1, true},
        {"modified at the cutoff", CUTOFF, CUTOFF - 1, false},
        {"status changed at the cutoff", CUTOFF - 1, CUTOFF, false},
        {"modified in the future", INT64_MAX, 0, false},
    };
    for (const Case& c : cases) {
        const platform::FileStamp stamp{10, c.modifiedNs, c.changedNs, 1, 2};
        ASSERT_TRUE(writeSourceRecord(file, {{"a", stamp, DIGEST}}, CUTOFF).ok()) << c.name;
        EXPECT_EQ(SourceRecord::read(file).vouchedDigest("a", stamp).has_value(), c.kept) << c.name;
    }
}

// The clock stamps are compared with: that of the file system, as a new file shows.
TEST(SourceRecordTest, TheFileClockIsTheFileSystems) {
    TempDir dir;
    const std::optional<std::int64_t> before = fileClockNow(dir.path() / "probe");
    dir.write("a", "x");
    const std::optional<std::int64_t> after = fileClockNow(dir.path() / "probe");
    const std::optional<platform::FileStamp> stamp = stampOf(dir.path() / "a");
    ASSERT_TRUE(before && after && stamp);
    EXPECT_LE(*before, stamp->modifiedNs);
    EXPECT_LE(stamp->modifiedNs, *after);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "probe"));
}

TEST(SourceRecordTest, AnUnreadableRecordVouchesForNothing) {
    TempDir dir;
    const auto file = dir.path() / "record.txt";
    ASSERT_TRUE(writeSourceRecord(file, {{"a", settledStamp(), DIGEST}}, CUTOFF).ok());
    const std::string good = dir.read("record.txt");
    const std::pair<const char*, std::string> cases[] = {
        {"missing", ""},
        {"other first line", "tavrin-source-record 2\n" + good.substr(good.find('\n') + 1)},
        {"digest cut short", good.substr(0, good.size() - 2) + "\n"},
        {"a time that is not a number", "tavrin-source-record 1\na\t1234\tx\t1\t7\t99\t" + DIGEST},
    };
    for (const auto& [name, text] : cases) {
        std::filesystem::remove(file);
        if (std::string(name) != "missing") {
            dir.write("record.txt", text);
        }
        EXPECT_EQ(SourceRecord::read(file).vouchedDigest("a", settledStamp()), std::nullopt)
            << name;
    }
}

}  // namespace
